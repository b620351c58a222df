// What the Type 1 writer tests share: writing a font to memory, taking a
// written program apart (PFB segments, PFA lines, eexec) and finding
// charstrings in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/postscript/t1_writer.h"

namespace eng::t1wtest {

// The outcome of one write. Bytes and messages are filled while the writer runs, the stop code and
// the names are read from it afterwards.
struct Written {
  int result = 0;
  int16_t stop = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::string> messages;
  std::vector<std::string> names;  // by glyph index
};

// The flag mm chooses between WriteMMFont and WriteFont. An empty selection is not passed on, so
// the writer keeps its default.
inline Written WriteToMemory(FONT* font, uint32_t options, int flavour = kT1Pfb, bool mm = false,
                             std::vector<int32_t> selection = {}, T1WriterProgress progress = nullptr) {
  Written w;
  T1ESTREAM s(&w.bytes, flavour);
  // The sink holds a reference to w, which is declared before the stream and so outlives it.
  s.SetMessageSink([&](const std::string& context, int level, const std::string& text) {
    w.messages.push_back(context + ": " + std::to_string(level) + ": " + text);
  });
  if (!selection.empty()) s.SetSelection(selection);
  w.result = mm ? s.WriteMMFont(font, options, progress) : s.WriteFont(font, options, progress);
  w.stop = s.StopCode();
  // The names can be asked for only while the stream exists, and a null font has no glyph count to
  // loop over.
  if (font != nullptr) {
    for (int g = 0; g < font->GlyphCount(); ++g) w.names.push_back(s.WrittenName(g));
  }
  return w;
}

// A written program taken apart: the clear text and the decrypted private
// part (the four leading bytes removed).
struct Program {
  std::string clear;
  std::vector<uint8_t> priv;
  std::string trailer;
  // For a PFB, true only if exactly three segments are followed by the end marker and nothing
  // after it. The other fields may be partly filled when this is false.
  bool ok = false;
};

// The Type 1 cipher, used for both the eexec part and charstrings, with r as the starting key.
// With key 55665 (0xD971) the first byte is XORed with 0xD9.
inline void Decrypt(std::vector<uint8_t>* bytes, uint16_t r) {
  for (uint8_t& c : *bytes) {
    const uint8_t p = static_cast<uint8_t>(c ^ (r >> 8));
    // The next key depends on the encrypted byte, so it has to be computed before c is
    // overwritten. The cast keeps it at 16 bits.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    c = p;
  }
}

inline Program Decode(const std::vector<uint8_t>& bytes, int flavour) {
  Program p;
  std::vector<uint8_t> encrypted;
  if (flavour == kT1Pfb) {
    size_t pos = 0;
    int segment = 0;
    while (pos + 2 <= bytes.size() && bytes[pos] == 0x80) {
      const int type = bytes[pos + 1];
      if (type == 3) {
        // The end marker is two bytes with no length, so it is handled before the check for a
        // six-byte header.
        p.ok = segment == 3 && pos + 2 == bytes.size();
        break;
      }
      if (pos + 6 > bytes.size()) return p;
      // The length is stored low byte first: 00 02 00 00 is 512. The top byte is made unsigned
      // before the shift so that it cannot run into a sign bit.
      const uint32_t len = bytes[pos + 2] | bytes[pos + 3] << 8 | bytes[pos + 4] << 16 |
                           static_cast<uint32_t>(bytes[pos + 5]) << 24;
      pos += 6;
      if (pos + len > bytes.size()) return p;
      // Segments are told apart by their order and not by their type byte: clear text, encrypted
      // part, trailer.
      if (segment == 0) p.clear.assign(bytes.begin() + pos, bytes.begin() + pos + len);
      if (segment == 1) encrypted.assign(bytes.begin() + pos, bytes.begin() + pos + len);
      if (segment == 2) p.trailer.assign(bytes.begin() + pos, bytes.begin() + pos + len);
      pos += len;
      ++segment;
    }
  } else {
    const std::string text(bytes.begin(), bytes.end());
    const std::string marker = "currentfile eexec\n";  // a PFA ends its lines with LF
    const size_t at = text.find(marker);
    if (at == std::string::npos) return p;
    p.clear = text.substr(0, at + marker.size());
    // The first run of 64 zeros ends the hex data and starts the trailer, which keeps the zeros.
    const size_t zeros = text.find(std::string(64, '0'), at);
    if (zeros == std::string::npos) return p;
    const std::string hex = text.substr(at + marker.size(), zeros - at - marker.size());
    // Works for 0 to 9 and lower-case a to f only, so line ends are removed first.
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string digits;
    for (char c : hex) {
      if (c != '\n') digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
      encrypted.push_back(static_cast<uint8_t>(digit(digits[i]) * 16 + digit(digits[i + 1])));
    }
    p.trailer = text.substr(zeros);
    p.ok = true;
  }
  Decrypt(&encrypted, 55665);
  // The four leading bytes are filler of the encryption. Input too short to hold them gives an
  // empty Program with ok false.
  if (encrypted.size() < 4) return Program{};
  p.priv.assign(encrypted.begin() + 4, encrypted.end());
  return p;
}

inline std::string PrivateText(const Program& p) { return std::string(p.priv.begin(), p.priv.end()); }

// The decrypted charstring of /name (lenIV bytes removed); empty when none.
inline std::vector<uint8_t> CharString(const Program& p, const std::string& name) {
  const std::string text = PrivateText(p);
  const size_t cs = text.find("/CharStrings");
  if (cs == std::string::npos) return {};
  // Lines end CR (a single-master PFB) or LF (a PFA, a multiple-master
  // program).
  const char eol = text.find("begin\n", cs) != std::string::npos ? '\n' : '\r';
  // The line end before the name and the space after it make this match a whole name at the start
  // of a line, so /A does not find /AE.
  const std::string key = eol + ("/" + name + " ");
  size_t at = text.find(key, cs);
  if (at == std::string::npos) {
    const std::string first = "begin" + key;
    at = text.find(first, cs);
    if (at == std::string::npos) return {};
    at += 5;
  }
  at += key.size();
  const size_t rd = text.find(" RD ", at);
  if (rd == std::string::npos) return {};
  const int len = std::stoi(text.substr(at, rd - at));
  // PrivateText keeps every byte, so a position in the text is also a position in priv. The data
  // is binary and is cut by its length, not by a search for its end.
  std::vector<uint8_t> bytes(p.priv.begin() + static_cast<long>(rd + 4), p.priv.begin() + static_cast<long>(rd + 4 + len));
  Decrypt(&bytes, 4330);
  if (bytes.size() < 4) return {};
  return {bytes.begin() + 4, bytes.end()};
}

// Every charstring of the program by name (decrypted, lenIV bytes removed).
inline std::map<std::string, std::vector<uint8_t>> AllCharStrings(const Program& p) {
  std::map<std::string, std::vector<uint8_t>> out;
  const std::string text = PrivateText(p);
  size_t at = text.find("/CharStrings");
  if (at == std::string::npos) return out;
  // The line end that does not occur gives npos, the largest value, so min picks the other. The 6
  // added below skips "begin" and that line end.
  at = std::min(text.find("begin\r", at), text.find("begin\n", at));
  if (at == std::string::npos) return out;
  at += 6;
  // Each turn starts at the beginning of a line, and the first line without a slash ends the list.
  // A repeated name keeps its last charstring.
  while (at < text.size() && text[at] == '/') {
    const size_t space = text.find(' ', at);
    const size_t rd = text.find(" RD ", space);
    if (space == std::string::npos || rd == std::string::npos) break;
    const std::string name = text.substr(at + 1, space - at - 1);
    const size_t len = std::stoul(text.substr(space + 1, rd - space - 1));
    if (rd + 4 + len > p.priv.size()) break;
    std::vector<uint8_t> bytes(p.priv.begin() + static_cast<long>(rd + 4), p.priv.begin() + static_cast<long>(rd + 4 + len));
    Decrypt(&bytes, 4330);
    if (bytes.size() >= 4) out[name] = std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
    // The search starts behind the binary data, which may itself contain CR or LF bytes.
    at = text.find_first_of("\r\n", rd + 4 + len);
    if (at == std::string::npos) break;
    ++at;
  }
  return out;
}

// Charstring bytes as text: numbers and operator names.
inline std::string Disassemble(const std::vector<uint8_t>& b) {
  // Indexed by the byte value below 32. Unassigned codes get a question mark and their number, so
  // they stay visible in the text.
  static const char* const kOps[32] = {"?0",        "hstem",     "?2",      "vstem",    "vmoveto", "rlineto",
                                       "hlineto",   "vlineto",   "rrcurveto", "closepath", "callsubr", "return",
                                       "esc",       "hsbw",      "endchar", "?15",      "?16",     "?17",
                                       "?18",       "?19",       "?20",     "rmoveto",  "hmoveto", "?23",
                                       "?24",       "?25",       "?26",     "?27",      "?28",     "?29",
                                       "vhcurveto", "hvcurveto"};
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    const int v = b[i];
    std::string tok;
    if (v >= 32 && v <= 246) {
      // One byte covers -107 to 107: 32 gives -107, 139 gives 0 and 246 gives 107.
      tok = std::to_string(v - 139);
    } else if (v >= 247 && v <= 250 && i + 1 < b.size()) {
      // Two bytes cover 108 to 1131: 247 0 gives 108 and 250 255 gives 1131. The next branch
      // mirrors this for -108 to -1131.
      tok = std::to_string((v - 247) * 256 + b[++i] + 108);
    } else if (v >= 251 && v <= 254 && i + 1 < b.size()) {
      tok = std::to_string(-(v - 251) * 256 - b[++i] - 108);
    } else if (v == 255 && i + 4 < b.size()) {
      // The prefix 255 is followed by a signed 32-bit number, high byte first.
      const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(b[i + 1]) << 24 | b[i + 2] << 16 | b[i + 3] << 8 | b[i + 4]);
      tok = std::to_string(x);
      i += 4;
    } else if (v == 12 && i + 1 < b.size()) {
      const int e = b[++i];
      // The byte after 12 selects an escaped operator; one without a name here is written as esc
      // and its number.
      tok = e == 1 ? "vstem3" : e == 2 ? "hstem3" : e == 6 ? "seac" : e == 12 ? "div" : e == 16 ? "callothersubr"
          : e == 17 ? "pop" : e == 33 ? "setcurrentpoint" : "esc" + std::to_string(e);
    } else {
      tok = kOps[v];
    }
    if (!out.empty()) out += " ";
    out += tok;
  }
  return out;
}

// A one-master font of the given glyphs (the font owns them).
inline std::unique_ptr<FONT> MakeFont(int upm = 1000) {
  auto f = std::make_unique<FONT>(1);
  f->info.unitsPerEm = static_cast<uint16_t>(upm);
  f->info.fontName = nullptr;
  return f;
}

inline GLYPH* AddPolygon(FONT* f, const char* name, int width, const std::vector<std::vector<SPOINT>>& contours) {
  auto* g = new GLYPH(1);
  g->SetName(name, 0);
  g->Metrics(0).x = static_cast<int16_t>(width);
  for (const auto& c : contours) {
    for (size_t i = 0; i < c.size(); ++i) {
      // The first point of a contour is a move and the others are lines. No closing line is added,
      // so a triangle of three points becomes one move and two lines.
      NODE n(1, i == 0 ? kNodeMove : kNodeLine, &c[i]);
      g->AppendNode(&n);
    }
  }
  f->AppendGlyph(g);
  // The pointer is for further changes by the caller; the glyph still belongs to the font and must
  // not be deleted.
  return g;
}

}  // namespace eng::t1wtest
