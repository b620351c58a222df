// The kept-table store of an editor font and the layout record in it.
#include "kip/formats/kept_tables.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_dict.h"
#include "fnv_digest.h"

namespace kip {

namespace {

// The 32-bit words of a ULArray, read in place: its count kept within what
// its block holds (a damaged document never reads past it).
struct StoredWords {
  const uint8_t* base = nullptr;
  int64_t count = 0;
  uint32_t At(int64_t i) const {
    uint32_t w = 0;
    std::memcpy(&w, base + 4 * i, 4);
    return w;
  }
};

bool WordsOf(Obj array, StoredWords* words) {
  if (!array || !ObjectIsKindOf(array, kClass_ULArray) || ClassElementSize(array->classIndex) != 4) return false;
  words->base = ObjectGetElements(array);
  words->count = ArrayLiveCount(array);
  return true;
}

// Walks the kept-table records whose bytes lie within the stored data, in
// stored order, until visit answers false.  Each record is {tag, unused,
// byte offset (word-aligned), length}; the bytes are the words' big-endian
// bytes.
template <typename Visit>
void WalkKeptTables(Obj font, Visit visit) {
  StoredWords directory, data;
  if (!font || !WordsOf(TagDictGet(font, tag::TrueTypeTagTable), &directory) ||
      !WordsOf(TagDictGet(font, tag::TrueTypeTables), &data))
    return;
  for (int64_t i = 0; i + 3 < directory.count; i += 4) {
    const uint32_t tableTag = directory.At(i), offset = directory.At(i + 2), length = directory.At(i + 3);
    if (offset % 4 != 0 || int64_t{offset / 4} + (int64_t{length} + 3) / 4 > data.count) continue;
    auto bytes = [&data, offset, length](std::vector<uint8_t>* out) {
      out->resize(length);
      uint8_t* o = out->data();
      // Whole words four bytes at a time, then the last word's first bytes.
      const uint32_t whole = length & ~3u;
      for (uint32_t b = 0; b < whole; b += 4) {
        const uint32_t w = data.At(offset / 4 + b / 4);
        o[b] = static_cast<uint8_t>(w >> 24);
        o[b + 1] = static_cast<uint8_t>(w >> 16);
        o[b + 2] = static_cast<uint8_t>(w >> 8);
        o[b + 3] = static_cast<uint8_t>(w);
      }
      if (whole < length) {
        const uint32_t w = data.At(offset / 4 + whole / 4);
        for (uint32_t k = 0; whole + k < length; ++k) o[whole + k] = static_cast<uint8_t>(w >> (24 - 8 * k));
      }
    };
    if (!visit(tableTag, bytes)) return;
  }
}

}  // namespace

std::vector<KeptTable> FontKeptTables(Obj font) {
  std::vector<KeptTable> tables;
  WalkKeptTables(font, [&tables](uint32_t tableTag, const auto& bytes) {
    KeptTable table;
    table.tag = tableTag;
    bytes(&table.bytes);
    tables.push_back(std::move(table));
    return true;
  });
  return tables;
}

bool FontKeptTable(Obj font, uint32_t tableTag, std::vector<uint8_t>* out) {
  bool found = false;
  WalkKeptTables(font, [&](uint32_t t, const auto& bytes) {
    if (t != tableTag) return true;
    bytes(out);
    found = true;
    return false;
  });
  return found;
}

namespace {

// A record to store: its bytes, or the words of a record already stored
// (from word `word` of the stored data).
struct StoredRecord {
  uint32_t tag = 0;
  uint32_t length = 0;
  const std::vector<uint8_t>* bytes = nullptr;
  int64_t word = 0;
};

// Stores the records, in order, as the font's kept tables: the directory
// {tag, 0, byte offset, length} and the bytes as big-endian words, the
// last word of each record padded with zeros.  None removes both tags.
void StoreKeptRecords(Obj font, const std::vector<StoredRecord>& records) {
  if (records.empty()) {
    TagDictRemove(font, tag::TrueTypeTagTable);
    TagDictRemove(font, tag::TrueTypeTables);
    return;
  }
  Obj dirArray = ObjectRetain(Send<sel::New_t>(kClass_ULArray));
  Obj dataArray = ObjectRetain(Send<sel::New_t>(kClass_ULArray));
  try {
    // The directory's words are made first; each array is sized once, and
    // the records' bytes go straight into the data array.
    std::vector<uint32_t> directory;
    directory.reserve(4 * records.size());
    size_t words = 0;
    uint32_t stored = 0;
    for (const StoredRecord& r : records) {
      directory.insert(directory.end(), {r.tag, 0, stored, r.length});
      words += (size_t{r.length} + 3) / 4;
      stored += static_cast<uint32_t>((size_t{r.length} + 3) & ~size_t{3});
    }
    if (directory.size() > static_cast<size_t>(INT32_MAX / 4) || words > static_cast<size_t>(INT32_MAX / 4))
      RaiseFailure(kFailNoMemory, 0);
    ArrayEnsureIndex(dirArray, static_cast<int32_t>(directory.size()) - 1);
    std::memcpy(ArrayElementAt(dirArray, 0), directory.data(), directory.size() * 4);
    if (words > 0) {
      ArrayEnsureIndex(dataArray, static_cast<int32_t>(words) - 1);
      // The stored words are found after the new arrays are made.
      StoredWords old;
      WordsOf(TagDictGet(font, tag::TrueTypeTables), &old);
      uint8_t* out = ArrayElementAt(dataArray, 0);
      for (const StoredRecord& r : records) {
        const size_t n = r.length, whole = n & ~size_t{3};
        if (r.bytes == nullptr) {
          // Copied word for word; the last word keeps only its record's bytes.
          const size_t count = (n + 3) / 4;
          if (count == 0) continue;
          std::memcpy(out, old.base + 4 * r.word, 4 * count);
          out += 4 * count;
          if (whole < n) {
            uint32_t w = 0;
            std::memcpy(&w, out - 4, 4);
            w &= ~uint32_t{0} << (8 * (4 - (n - whole)));
            std::memcpy(out - 4, &w, 4);
          }
          continue;
        }
        const uint8_t* b = r.bytes->data();
        for (size_t i = 0; i < whole; i += 4, out += 4) {
          const uint32_t w = uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3];
          std::memcpy(out, &w, 4);
        }
        if (whole < n) {
          uint32_t w = 0;
          for (size_t k = 0; k < 4; ++k) w = w << 8 | (whole + k < n ? b[whole + k] : 0);
          std::memcpy(out, &w, 4);
          out += 4;
        }
      }
    }
    TagDictPutObj(font, tag::TrueTypeTagTable, 0, dirArray);
    TagDictPutObj(font, tag::TrueTypeTables, 0, dataArray);
  } catch (...) {
    ObjectRelease(dirArray);
    ObjectRelease(dataArray);
    throw;
  }
  ObjectRelease(dirArray);
  ObjectRelease(dataArray);
}

}  // namespace

void FontSetKeptTables(Obj font, const std::vector<KeptTable>& tables) {
  if (!font) return;
  std::vector<StoredRecord> records;
  records.reserve(tables.size());
  for (const KeptTable& t : tables) records.push_back({t.tag, static_cast<uint32_t>(t.bytes.size()), &t.bytes, 0});
  StoreKeptRecords(font, records);
}

void FontReplaceKeptTable(Obj font, uint32_t tableTag, const std::vector<uint8_t>* bytes) {
  if (!font) return;
  // The records kept are those FontKeptTables reads, without their bytes.
  std::vector<StoredRecord> records;
  StoredWords directory, data;
  if (WordsOf(TagDictGet(font, tag::TrueTypeTagTable), &directory) &&
      WordsOf(TagDictGet(font, tag::TrueTypeTables), &data)) {
    for (int64_t i = 0; i + 3 < directory.count; i += 4) {
      const uint32_t t = directory.At(i), offset = directory.At(i + 2), length = directory.At(i + 3);
      if (offset % 4 != 0 || int64_t{offset / 4} + (int64_t{length} + 3) / 4 > data.count) continue;
      if (t != tableTag) records.push_back({t, length, nullptr, int64_t{offset / 4}});
    }
  }
  if (bytes != nullptr) records.push_back({tableTag, static_cast<uint32_t>(bytes->size()), bytes, 0});
  StoreKeptRecords(font, records);
}

namespace {

void PutText(std::vector<uint8_t>* out, char kind, const char* tag, const std::string& text) {
  out->push_back(static_cast<uint8_t>(kind));
  if (tag != nullptr)
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(tag[i]));
  const auto n = static_cast<uint32_t>(text.size());
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(n >> s));
  out->insert(out->end(), text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> EncodeLayoutTexts(const LayoutTexts& texts) {
  std::vector<uint8_t> out = {'K', 'P', 'L', '1'};
  if (!texts.prolog.empty()) PutText(&out, 'P', nullptr, texts.prolog);
  for (const std::string& c : texts.classes) PutText(&out, 'C', nullptr, c);
  if (!texts.kerningDigest.empty()) PutText(&out, 'K', nullptr, texts.kerningDigest);
  for (const auto& [tagText, text] : texts.features) {
    char tag[4] = {' ', ' ', ' ', ' '};
    std::copy_n(tagText.begin(), std::min<size_t>(4, tagText.size()), tag);
    PutText(&out, 'F', tag, text);
  }
  return out;
}

bool DecodeLayoutTexts(const uint8_t* data, size_t size, LayoutTexts* out) {
  LayoutTexts texts;
  if (out != nullptr) *out = LayoutTexts();
  if (data == nullptr || size < 4 || data[0] != 'K' || data[1] != 'P' || data[2] != 'L' || data[3] != '1') return false;
  size_t at = 4;
  while (at < size) {
    const char kind = static_cast<char>(data[at++]);
    std::string tag;
    if (kind == 'F') {
      if (size - at < 4) return false;
      tag.assign(reinterpret_cast<const char*>(data + at), 4);
      while (!tag.empty() && tag.back() == ' ') tag.pop_back();
      at += 4;
    } else if (kind != 'P' && kind != 'C' && kind != 'K') {
      return false;
    }
    if (size - at < 4) return false;
    const uint32_t n = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    at += 4;
    if (n > size - at) return false;
    std::string text(reinterpret_cast<const char*>(data + at), n);
    at += n;
    if (kind == 'P')
      texts.prolog = std::move(text);
    else if (kind == 'C')
      texts.classes.push_back(std::move(text));
    else if (kind == 'K')
      texts.kerningDigest = std::move(text);
    else
      texts.features.emplace_back(std::move(tag), std::move(text));
  }
  if (out != nullptr) *out = std::move(texts);
  return true;
}

bool FontLayoutTexts(Obj font, LayoutTexts* out) {
  std::vector<uint8_t> bytes;
  if (!FontKeptTable(font, kLayoutTextsTag, &bytes)) return false;
  return DecodeLayoutTexts(bytes.data(), bytes.size(), out) && !out->Empty();
}

void FontSetLayoutTexts(Obj font, const LayoutTexts& texts) {
  if (texts.Empty()) {
    FontReplaceKeptTable(font, kLayoutTextsTag, nullptr);
    return;
  }
  const std::vector<uint8_t> record = EncodeLayoutTexts(texts);
  FontReplaceKeptTable(font, kLayoutTextsTag, &record);
}

namespace {
// Puts the lines "left right value" of the kerning digest in the order of
// their texts by their names' ranks (two numbers to compare rather than
// two texts), then their values' texts.  That is the texts' own order
// while every name's bytes lie above the space that ends it: a name that
// is the start of another then comes first in both.  False (the lines as
// they were) for a name with a space or a control character, or a
// character number past 16 bits.
template <typename Line, typename NameOf>
bool SortLinesByNames(std::vector<Line>* lines, const std::string& text, NameOf nameOf) {
  int32_t highest = 0;
  for (const Line& line : *lines) {
    if (line.left < 0 || line.left > 0xFFFF || line.right < 0 || line.right > 0xFFFF) return false;
    highest = std::max({highest, line.left, line.right});
  }
  std::vector<int32_t> rank(static_cast<size_t>(highest) + 1, -1);  // -1: a code no line names
  for (const Line& line : *lines) rank[static_cast<size_t>(line.left)] = rank[static_cast<size_t>(line.right)] = 0;
  std::vector<std::pair<std::string, int32_t>> named;  // each named code's name
  for (int32_t code = 0; code <= highest; ++code) {
    if (rank[static_cast<size_t>(code)] < 0) continue;
    named.emplace_back(nameOf(code), code);
    for (const char c : named.back().first) {
      if (static_cast<unsigned char>(c) <= ' ') return false;
    }
  }
  std::sort(named.begin(), named.end());
  int32_t r = 0;
  for (size_t i = 0; i < named.size(); ++i) {
    if (i > 0 && named[i].first != named[i - 1].first) ++r;
    rank[static_cast<size_t>(named[i].second)] = r;
  }
  const auto valueOf = [&](const Line& line) {
    return std::string_view(text).substr(line.value, line.start + line.length - line.value);
  };
  std::sort(lines->begin(), lines->end(), [&](const Line& a, const Line& b) {
    const int32_t la = rank[static_cast<size_t>(a.left)], lb = rank[static_cast<size_t>(b.left)];
    if (la != lb) return la < lb;
    const int32_t ra = rank[static_cast<size_t>(a.right)], rb = rank[static_cast<size_t>(b.right)];
    if (ra != rb) return ra < rb;
    return valueOf(a) < valueOf(b);
  });
  return true;
}
}  // namespace

std::string KerningDigest(Obj font) {
  Obj pairs = font ? TagDictGet(font, tag::kernPairs) : nullptr;
  Obj encoding = font ? TagDictGet(font, tag::Encoding) : nullptr;
  if (!pairs || !encoding || !ObjectIsKindOf(pairs, kClass_Kerning)) return "";
  // Each code's name is looked up once: a font's pairs name the same few
  // hundred characters over and over.  The lines are written one after
  // another into one text and sorted as views of it (no string of its own
  // for each pair to make and move).
  struct Walk {
    Obj encoding;
    std::vector<std::string> names;
    std::vector<bool> named;
    std::string text;
    struct Line {
      size_t start, length;  // in text
      size_t value;          // where its number starts in text
      int32_t left, right;   // its characters
    };
    std::vector<Line> lines;
    const std::string& Name(int32_t code) {
      if (code < 0 || code >= PsOpLength(encoding)) {
        spare = "#" + std::to_string(code);
        return spare;
      }
      const size_t at = static_cast<size_t>(code);
      if (at >= names.size()) {
        names.resize(at + 1);
        named.resize(at + 1, false);
      }
      if (!named[at]) {
        Obj n = PsOpGet(encoding, code);
        const char* s = n ? MStrText(n) : nullptr;
        names[at] = s ? s : "#" + std::to_string(code);
        named[at] = true;
      }
      return names[at];
    }
    std::string spare;
  } walk{encoding, {}, {}, {}, {}, {}};
  Send<sel::PairForAll_t>(pairs, [](int32_t l, int32_t r, Fixed v, void* d, Obj) {
    l &= 0xFFFF;  // first characters from 0x8000 arrive sign-extended
    auto* w = static_cast<Walk*>(d);
    const size_t start = w->text.size();
    w->text += w->Name(l);
    w->text += ' ';
    w->text += w->Name(r);
    w->text += ' ';
    const size_t value = w->text.size();
    char number[16];
    const auto written = std::to_chars(number, number + sizeof number, v);
    w->text.append(number, written.ptr);
    w->lines.push_back({start, w->text.size() - start, value, l, r});
  }, &walk, false);
  if (walk.lines.empty()) return "";
  std::vector<std::string_view> lines;
  lines.reserve(walk.lines.size());
  const bool sorted = SortLinesByNames(&walk.lines, walk.text, [&](int32_t code) { return walk.Name(code); });
  for (const auto& line : walk.lines) lines.emplace_back(walk.text.data() + line.start, line.length);
  if (!sorted) std::sort(lines.begin(), lines.end());  // a name with a space or a control character
  // FNV-1a, 64 bits, over the sorted lines (each ended by a newline); the
  // count beside it.
  uint64_t h = kFnvOffset;
  for (const std::string_view line : lines) {
    h = FnvMix(h, line.data(), line.size());
    h = FnvMix(h, "\n", 1);
  }
  char text[48];
  std::snprintf(text, sizeof text, "%zu:%016llx", walk.lines.size(), static_cast<unsigned long long>(h));
  return text;
}

}  // namespace kip
