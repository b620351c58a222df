// Hand-made CFF tables for the case tests: charstrings written as Type 2
// text ("10 20 rmoveto endchar") and a table builder that lays out the
// header, the four leading INDEXes, charset, encoding, CharStrings, the
// Private DICTs and their subroutines, with the Top DICT offsets in 5-byte
// form so their size is fixed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace eng::cfftest {

using Bytes = std::vector<uint8_t>;

// Type 2 text: integers (−32768 .. 32767), reals with a '.' (16.16),
// operator names, "x:HH" for a raw byte.
inline Bytes T2(const std::string& text) {
  static const std::map<std::string, int> ops = {
      {"hstem", 1}, {"vstem", 3}, {"vmoveto", 4}, {"rlineto", 5}, {"hlineto", 6}, {"vlineto", 7},
      {"rrcurveto", 8}, {"callsubr", 10}, {"return", 11}, {"endchar", 14}, {"blend", 16}, {"hstemhm", 18},
      {"hintmask", 19}, {"cntrmask", 20}, {"rmoveto", 21}, {"hmoveto", 22}, {"vstemhm", 23}, {"rcurveline", 24},
      {"rlinecurve", 25}, {"vvcurveto", 26}, {"hhcurveto", 27}, {"callgsubr", 29}, {"vhcurveto", 30},
      {"hvcurveto", 31}, {"and", 1003}, {"or", 1004}, {"not", 1005}, {"abs", 1009}, {"add", 1010}, {"sub", 1011},
      {"div", 1012}, {"neg", 1014}, {"eq", 1015}, {"drop", 1018}, {"put", 1020}, {"get", 1021}, {"ifelse", 1022},
      {"random", 1023}, {"store", 1008}, {"load", 1013}, {"mul", 1024}, {"sqrt", 1026}, {"dup", 1027}, {"exch", 1028}, {"index", 1029},
      {"roll", 1030}, {"hflex", 1034}, {"flex", 1035}, {"hflex1", 1036}, {"flex1", 1037}};
  Bytes out;
  std::stringstream in(text);
  for (std::string t; in >> t;) {
    auto op = ops.find(t);
    if (op != ops.end()) {
      if (op->second >= 1000) out.push_back(12);
      out.push_back(static_cast<uint8_t>(op->second % 1000));
    } else if (t.rfind("x:", 0) == 0) {
      out.push_back(static_cast<uint8_t>(std::strtol(t.c_str() + 2, nullptr, 16)));
    } else if (t.find('.') != std::string::npos) {
      const int32_t v = static_cast<int32_t>(std::strtod(t.c_str(), nullptr) * 65536.0);
      out.push_back(255);
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    } else {
      const int v = std::atoi(t.c_str());
      out.push_back(28);
      out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
  }
  return out;
}

// A DICT integer in the 5-byte form.
inline Bytes DictInt(int32_t v) {
  return {29, static_cast<uint8_t>(static_cast<uint32_t>(v) >> 24), static_cast<uint8_t>(static_cast<uint32_t>(v) >> 16),
          static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8), static_cast<uint8_t>(v)};
}

// A DICT entry: integers then the operator (1000 + x for 12 x).
inline Bytes Dict(std::initializer_list<int32_t> operands, int op) {
  Bytes out;
  for (int32_t v : operands) {
    Bytes b = DictInt(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  if (op >= 1000) out.push_back(12);
  out.push_back(static_cast<uint8_t>(op % 1000));
  return out;
}

inline void Append(Bytes* out, const Bytes& b) { out->insert(out->end(), b.begin(), b.end()); }

inline Bytes Index(const std::vector<Bytes>& items) {
  Bytes out{static_cast<uint8_t>(items.size() >> 8), static_cast<uint8_t>(items.size())};
  if (items.empty()) return out;
  out.push_back(4);
  uint32_t offset = 1;
  auto put = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  put(offset);
  for (const Bytes& b : items) put(offset += static_cast<uint32_t>(b.size()));
  for (const Bytes& b : items) Append(&out, b);
  return out;
}

struct CffSpec {
  std::vector<std::string> names{"TestFont"};
  Bytes topExtra;                  // Top DICT entries besides the offsets
  std::vector<std::string> strings;
  std::vector<Bytes> globalSubrs;
  std::vector<Bytes> charStrings;  // glyph 0 first
  int32_t predefinedCharset = -1;  // 0, 1, 2, or -1 for `charset`
  Bytes charset;                   // format byte and data (empty: format 0 of SIDs 391 + i)
  Bytes encoding;                  // format byte and data (empty: standard encoding)
  // Private DICTs: one for a name-keyed font, one per FD with fdSelect.
  std::vector<Bytes> privates{Bytes{}};
  std::vector<std::vector<Bytes>> localSubrs{{}};
  Bytes fdSelect;                  // format byte and data: makes the font CID-keyed
  int32_t privateOffset = -1;      // a Private DICT offset in place of the real one
};

inline Bytes BuildCff(const CffSpec& s) {
  const bool cid = !s.fdSelect.empty();
  std::vector<Bytes> names;
  for (const std::string& n : s.names) names.emplace_back(n.begin(), n.end());
  std::vector<Bytes> strings;
  for (const std::string& n : s.strings) strings.emplace_back(n.begin(), n.end());
  Bytes charset = s.charset;
  if (charset.empty() && s.predefinedCharset < 0) {
    charset.push_back(0);
    for (size_t g = 1; g < s.charStrings.size(); ++g) {
      const int sid = cid ? static_cast<int>(g) : 391 + static_cast<int>(g - 1);
      charset.push_back(static_cast<uint8_t>(sid >> 8));
      charset.push_back(static_cast<uint8_t>(sid));
    }
  }
  // The Top DICT size does not depend on the offsets (5-byte integers).
  auto top = [&](int32_t charsetAt, int32_t encodingAt, int32_t charStringsAt, int32_t privateAt, int32_t fdArrayAt,
                 int32_t fdSelectAt) {
    Bytes t;
    if (cid) Append(&t, Dict({391, 392, 0}, 1030));
    Append(&t, s.topExtra);
    Append(&t, Dict({s.predefinedCharset >= 0 ? s.predefinedCharset : charsetAt}, 15));
    if (!s.encoding.empty()) Append(&t, Dict({encodingAt}, 16));
    Append(&t, Dict({charStringsAt}, 17));
    if (cid) {
      Append(&t, Dict({fdArrayAt}, 1036));
      Append(&t, Dict({fdSelectAt}, 1037));
    } else {
      Append(&t, Dict({static_cast<int32_t>(s.privates[0].size()) + 6 * !s.localSubrs[0].empty(),
                       s.privateOffset >= 0 ? s.privateOffset : privateAt},
                      18));
    }
    return t;
  };
  Bytes head{1, 0, 4, 4};
  Append(&head, Index(names));
  const size_t topSize = Index({top(0, 0, 0, 0, 0, 0)}).size();
  Bytes tail;  // strings and global subrs
  Append(&tail, Index(strings));
  Append(&tail, Index(s.globalSubrs));
  const int32_t base = static_cast<int32_t>(head.size() + topSize + tail.size());
  Bytes body;
  const int32_t charsetAt = base;
  Append(&body, charset);
  const int32_t encodingAt = base + static_cast<int32_t>(body.size());
  Append(&body, s.encoding);
  const int32_t fdSelectAt = base + static_cast<int32_t>(body.size());
  Append(&body, s.fdSelect);
  const int32_t charStringsAt = base + static_cast<int32_t>(body.size());
  Append(&body, Index(s.charStrings));
  // Private DICTs, each followed by its subroutines (Subrs = its own size).
  std::vector<int32_t> privateAt, privateSize;
  for (size_t i = 0; i < s.privates.size(); ++i) {
    Bytes p = s.privates[i];
    const bool subrs = i < s.localSubrs.size() && !s.localSubrs[i].empty();
    if (subrs) Append(&p, Dict({static_cast<int32_t>(p.size()) + 6}, 19));
    privateAt.push_back(base + static_cast<int32_t>(body.size()));
    privateSize.push_back(static_cast<int32_t>(p.size()));
    Append(&body, p);
    if (subrs) Append(&body, Index(s.localSubrs[i]));
  }
  int32_t fdArrayAt = 0;
  if (cid) {
    std::vector<Bytes> fds;
    for (size_t i = 0; i < s.privates.size(); ++i) fds.push_back(Dict({privateSize[i], privateAt[i]}, 18));
    fdArrayAt = base + static_cast<int32_t>(body.size());
    Append(&body, Index(fds));
  }
  Bytes out = head;
  Append(&out, Index({top(charsetAt, encodingAt, charStringsAt, privateAt[0], fdArrayAt, fdSelectAt)}));
  Append(&out, tail);
  Append(&out, body);
  return out;
}

}  // namespace eng::cfftest
