// The assistance dialogs' data sources, the rows' conversions to and from
// the document's lists, and the ".meq" / ".keq" files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>

#include "kip/metrics/auto_kern.h"
#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalences.h"
#include "equivalence_internal.h"
#include "kip/metrics/glyph_text.h"
#include "kip/metrics/glyph_unicode.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/glyph_text.h"
#include "kip/model/model.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/pslex.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"

namespace kip {
namespace {

// Equivalence files are text: anything larger is refused.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr int32_t kFailUnreadable = 12050;

bool IsList(Obj o) { return o && ObjectRespondsTo(o, sel::MListSize); }
bool IsTagDict(Obj o) { return o && ObjectRespondsTo(o, sel::TagDictKnown); }
using text::AppendUtf8;
using text::DecodeUtf8At;

// Null when the font is null, has no document, or holds something there that is not a dictionary.
// ListOf accepts that null in turn, so callers can chain the two.
Obj Document(Obj font) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  return doc && IsTagDict(doc) ? doc : nullptr;
}

Obj ListOf(Obj doc, uint16_t t) {
  Obj o = doc ? TagDictGet(doc, t) : nullptr;
  return IsList(o) ? o : nullptr;
}

// The list under the tag, made (empty) and stored when missing.
Obj EnsureList(Obj doc, uint16_t t, bool items) {
  if (Obj list = ListOf(doc, t)) return list;
  Obj list = items ? NewEquivalenceList() : Send<sel::NewMList_t>(kClass_MList);
  TagDictPutObj(doc, t, kTagPutAdopt, list);
  // The list is fetched again after the dictionary adopted it, so the caller gets the object the
  // document holds. It carries no reference of the caller's own.
  return TagDictGet(doc, t);
}

// The index is not checked here; the LoadRows functions compare the list sizes first.
std::string StringAt(Obj list, int32_t i) {
  Obj s = MListAt(list, i);
  if (!s || !ObjectIsKindOf(s, kClass_MString)) return {};
  const char* text = MStrText(s);
  return text ? text : "";
}

// Entry k of the list replaced by obj (adopted), or obj inserted at k.
void PutAt(Obj list, int32_t k, Obj obj) {
  // The caller's reference to obj is used up on each path. k may be at most the list's size; the
  // StoreRows functions count it up from 0, so it either hits an old entry or appends.
  if (k < MListSize(list)) {
    Obj old = MListAt(list, k);
    if (old) {
      Send<sel::MListReplaceItem_t>(list, old, obj);
      ObjectRelease(obj);
      return;
    }
    // A null slot offers no old item to replace, so it is removed and the insertion below takes
    // its place.
    Send<sel::MListDelIndex_t>(list, k);
  }
  Send<sel::MListInsItem_t>(list, k, obj);
  ObjectRelease(obj);
}

void TrimTo(Obj list, int32_t n) {
  while (MListSize(list) > n) MListDelIndex(list, MListSize(list) - 1);  // the list lets go of it
}

// The new string is retained once for PutAt, which releases that reference.
void PutString(Obj list, int32_t k, const std::string& text) {
  Obj s = ObjectRetain(NewMStringValue(text.c_str()));
  PutAt(list, k, s);
}

// The UTF-8 form of a code's character (nothing when it has none).
std::string CharacterText(Obj font, int32_t code) {
  std::string out;
  const int32_t u = GlyphUnicode(font, code);
  if (u > 0) AppendUtf8(out, static_cast<char32_t>(u));
  return out;
}

// The glyphs of typed text with a code above 0 other than the blank, each
// with the exact text typed for it.
struct TypedGlyph {
  int32_t code;
  std::string text;
};
// Shared by the walkers of both dialogs and, through GlyphsOf, by the row windows. Characters the
// parser gives no positive code for are missing from the result, so joining the texts yields just
// what the font could resolve.
std::vector<TypedGlyph> TypedGlyphs(const std::string& text, Obj font) {
  std::vector<TypedGlyph> out;
  ParseGlyphTextWithSource(
      text,
      [](int32_t glyph, std::u16string_view source, size_t position, size_t length, void* data) {
        // The position test keeps substr from throwing. Too great a length needs no test, since
        // substr shortens it.
        if (glyph <= 0 || glyph == 32 || position > source.size()) return;
        std::u16string piece(source.substr(position, length));
        std::string utf8;
        for (size_t i = 0; i < piece.size(); ++i) {
          char32_t c = piece[i];
          // A surrogate pair is joined into one character before it is encoded: D83D DE00 gives
          // 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step skips the second half.
          if (c >= 0xD800 && c < 0xDC00 && i + 1 < piece.size() && piece[i + 1] >= 0xDC00 && piece[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (piece[i + 1] - 0xDC00);
            ++i;
          }
          AppendUtf8(utf8, c);
        }
        static_cast<std::vector<TypedGlyph>*>(data)->push_back({glyph, utf8});
      },
      font, &out);
  return out;
}

// ---- writing ----
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The text is written between parentheses, where a bare one or a backslash would be read as
    // syntax: "a(b" becomes "a\(b".
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Real6(double v) {
  char buffer[64];
  // Infinities and NaN have no form as a number token, so 0 is written for them.
  if (!std::isfinite(v)) v = 0;
  // to_chars ignores the locale, so the decimal point stays a point: 12.5 gives "12.500000".
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
  return std::string(buffer, r.ptr);
}

// Beside the target, then renamed over it.
void WriteReplacing(const std::string& path, const std::string& bytes) {
  // The temporary file lies in the target's directory so the rename stays within one file system.
  // mkstemp replaces the X characters in this very string, which is then the name used for the
  // rename or the removal.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) RaiseFailure(kFailAccessDenied, 0);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The call stands before "&& ok" so that it runs even after a failed write; the same order below
  // makes sure the descriptor is closed.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ::chmod(temp.c_str(), 0644);
  // The target is replaced only after the bytes were written, flushed and closed without error.
  // Otherwise the temporary file is removed and the old target remains as it was.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    RaiseFailure(kFailAccessDenied, 0);
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFailure(kFailFileNotFound, 0);
  std::string bytes;
  char buffer[65536];
  // The last block is usually short and makes read fail, but gcount still tells how many bytes
  // came, so they are kept.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    // Tested after each block, so an oversized file is given up about 64 KB past the limit instead
    // of being loaded whole.
    if (bytes.size() > kMaxFileBytes) RaiseFailure(kFailUnreadable, 0);
  }
  return bytes;
}

// ---- reading ----
// A number token's value; integers must fit 32 bits to count as integers.
std::optional<double> Number(const PSToken* t) {
  double v = 0;
  const char* end = t->text + t->length;
  const auto r = std::from_chars(t->text, end, v);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}
std::optional<int32_t> Integer(const PSToken* t) {
  // A real is refused even when its value is whole: flags written as "3.0" make the row bad.
  if (t->kind != kTokInteger) return std::nullopt;
  int64_t v = 0;
  const char* text = t->text;
  const char* end = text + t->length;
  if (text < end && *text == '+') ++text;
  // The full token must be used up, and the value is parsed in 64 bits so the 32-bit range can be
  // tested afterwards.
  const auto r = std::from_chars(text, end, v);
  if (r.ec != std::errc() || r.ptr != end || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(v);
}
bool IsName(const PSToken* t, const char* name) {
  // The whole name is compared, so "MetricEquDataEnd" does not pass for "MetricEquData".
  return t->kind == kTokName && std::string_view(t->text, t->length) == name;
}
std::string Text(const PSToken* t) { return std::string(t->text, t->length); }
// The string is judged as a whole: one invalid sequence makes the complete text be read as Mac OS
// Roman.
std::string AsUtf8(const std::string& text) { return IsValidUtf8Text(text) ? text : MacRomanToUtf8(text); }

// Reader must offer a static Token(PSToken*, intptr_t), which is called with the reader's address
// as the client value. The reader needs to live just until this returns.
template <typename Reader>
void RunLexer(std::string_view bytes, Reader* reader) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Obj lex = ObjectRetain(NewPSLex());
  // Failures are caught so that both objects are released before one is passed on.
  const CaughtFailure f = CatchFailure([&] {
    auto n = static_cast<int32_t>(bytes.size());
    if (n > 0) StreamWrite(heap, &n, bytes.data());
    // Writing leaves the stream at its end; it must go back to 0 for the scanner to see the bytes.
    Send<sel::MStreamSetPosition_t>(heap, 0);
    Send<sel::InitStates_t>(lex, &Reader::Token, reinterpret_cast<intptr_t>(reader));
    Send<sel::Analyze_t>(lex, heap);
  });
  ObjectRelease(lex);
  ObjectRelease(heap);
  // The scanner's own complaints (an unclosed string, an oversized token)
  // end the file: the rows read so far stay.
  if (f.failed && f.code != 11200) RaiseFailure(f.code, f.value);
}

struct MetricReader {
  MetricsEquivalence::DataSource* source;
  Obj font;
  // 0 waits for the block name, 1 for a row or the end of the block, 2 for the offset, 3 for the
  // flags, 4 for the members and 5 for NewEquItem; 6 is finished. A token that does not suit the
  // state is ignored and the state stays.
  int state = 0;
  // A bad row is still read to its NewEquItem, so the next row starts in step, and Commit then
  // drops it.
  bool bad = false;
  std::string base, members;
  double offset = 0;
  int32_t flags = 0;

  static void Token(PSToken* t, intptr_t client) { reinterpret_cast<MetricReader*>(client)->On(t); }
  void On(const PSToken* t) {
    switch (state) {
      case 0:
        if (IsName(t, "MetricEquData")) state = 1;
        break;
      case 1:
        bad = false;
        if (t->kind == kTokString) {
          base = Text(t);
          state = 2;
        } else if (t->kind == kTokInteger) {
          // The older form's base code in the reading font.
          const auto code = Integer(t);
          base.clear();
          // The code must fit 16 bits and have a text form in this font; rows are kept as text,
          // not as codes.
          if (!code || *code < 0 || *code > 0xFFFF || !GlyphTextToken(*code, font, &base)) bad = true;
          state = 2;
        } else if (IsName(t, "MetricEquDataEnd")) {
          // Nothing leaves state 6, so whatever follows the first block is ignored.
          state = 6;
        }
        break;
      case 2:
        if (t->kind == kTokInteger || t->kind == kTokReal) {
          const auto v = Number(t);
          if (!v || std::fabs(*v) > 32767) bad = true;
          offset = v.value_or(0);
          state = 3;
        }
        break;
      case 3:
        if (t->kind == kTokInteger || t->kind == kTokReal) {
          const auto v = Integer(t);
          if (!v) bad = true;
          flags = v.value_or(0);
          state = 4;
        }
        break;
      case 4:
        if (t->kind == kTokString) {
          members = Text(t);
          state = 5;
        }
        break;
      case 5:
        if (IsName(t, "NewEquItem")) {
          Commit();
          state = 1;
        }
        break;
      default:
        break;
    }
  }
  void Commit() {
    if (bad || base.empty() || members.empty()) return;
    if (static_cast<uint32_t>(flags) & ~static_cast<uint32_t>(kMEFileFlagsMask)) return;
    double value = offset;
    // The file holds units in the font's em while the rows show user units. A percentage is taken
    // over unchanged. The conversion relies on the em scope opened by ReadBytes.
    if (flags & kMEOffsetUnits) value = FixedToDouble(EmScaleToUser(DoubleToFixed(offset)));
    source->AddRow(source->RowCount(), flags, AsUtf8(base).c_str(), AsUtf8(members).c_str(), value);
  }
};

// Reads the two blocks of a kerning file in turn. The first block adds a row per item with its
// first side filled; the second goes over those rows again in order and fills in the second side.
// Item i of one block therefore belongs to item i of the other.
struct KernReader {
  KerningEquivalence::DataSource* source;
  int state = 0;
  bool firstBlock = true;
  bool bad = false;
  int32_t flags = 0;
  std::string text;
  // cursor is the row waiting for its second side and rows the end of those added here. Both start
  // at the source's row count, so rows present before the reading are not touched.
  int rows = 0, cursor = 0;

  static void Token(PSToken* t, intptr_t client) { reinterpret_cast<KernReader*>(client)->On(t); }
  void On(const PSToken* t) {
    switch (state) {
      case 0:
        if (IsName(t, "KernEquData1")) state = 2;
        break;
      case 1:
        if (IsName(t, "KernEquData2")) state = 2;
        break;
      case 2:
        bad = false;
        if (t->kind == kTokInteger || t->kind == kTokString) {
          state = 3;
        } else if (firstBlock && IsName(t, "KernEquData1End")) {
          // The same states serve both blocks; firstBlock decides which closing name is accepted
          // and what Commit does.
          firstBlock = false;
          state = 1;
        } else if (!firstBlock && IsName(t, "KernEquData2End")) {
          state = 7;
        }
        break;
      case 3:
        // States 3 and 4 step over the base code and the offset, which kerning rows do not use. A
        // base given as a string has been accepted in state 2 as well.
        if (t->kind == kTokInteger || t->kind == kTokReal) state = 4;
        break;
      case 4:
        if (t->kind == kTokInteger || t->kind == kTokReal) {
          const auto v = Integer(t);
          if (!v) bad = true;
          flags = v.value_or(0);
          state = 5;
        }
        break;
      case 5:
        if (t->kind == kTokString) {
          text = Text(t);
          state = 6;
        }
        break;
      case 6:
        if (IsName(t, "NewEquItem")) {
          Commit();
          state = 2;
        }
        break;
      default:
        break;
    }
  }
  // Of the flags, only the link-all bit is allowed in a kerning row.
  bool Good() const { return !bad && !text.empty() && (static_cast<uint32_t>(flags) & ~uint32_t{kMELinkAll}) == 0; }
  void Commit() {
    if (firstBlock) {
      // A bad first side still adds a row, an empty one. Leaving it out would pair the later
      // second sides with the wrong rows; the empty row is removed when its partner arrives.
      if (Good())
        source->AddRow(source->RowCount(), flags, AsUtf8(text).c_str(), 0, nullptr);
      else
        source->AddRow(source->RowCount(), 0, nullptr, 0, nullptr);  // keeps the pairing
      ++rows;
      return;
    }
    // Items of the second block beyond the rows added by the first are ignored.
    if (cursor >= rows || cursor >= source->RowCount()) return;
    const bool firstValid = (static_cast<uint32_t>(source->GetFlags(cursor, true)) & ~uint32_t{kMELinkAll}) == 0 &&
                            !source->GetText(cursor, true).empty();
    if (Good() && firstValid) {
      source->SetFlags(cursor, flags, false);
      source->SetText(cursor, AsUtf8(text).c_str(), false);
      ++cursor;
    } else {
      // The cursor stays, because the next row moves into its place. With rows 0 to 2 and a bad
      // second side for row 1, the old row 2 becomes row 1 and takes the third item.
      source->RemoveRow(cursor);
      --rows;
    }
  }
};

// Mac OS Roman's upper half.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

std::string MacRomanToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    // Bytes below 0x80 are the same in ASCII; the others index the table from its start, 0x80
    // being entry 0.
    AppendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kMacRoman[b - 0x80]});
  }
  return out;
}

bool IsValidUtf8Text(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const int n = DecodeUtf8At(bytes, i, cp);
    // U+FFFD counts as a decoding error, so a text that really contains that character is refused
    // too. An empty text is valid.
    if (n <= 0 || cp == 0xFFFD) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

// ======== Metrics Assistance ========
namespace MetricsEquivalence {

DataSource& Source() {
  static auto* source = new DataSource;  // lives until exit
  return *source;
}

void DataSource::SetPlaceholder(int column, const char* text) {
  if (column >= 0 && column < kColumnCount) placeholders_[column] = text ? text : "";
}

// The type in value works both ways: the caller sets kTableCellPlaceholder to ask for the column's
// placeholder, otherwise the method writes the type of the cell. Text pointers lead into the row
// or the placeholder itself and hold only until that string changes or the rows move.
bool DataSource::GetCell(int row, int column, TableCellValue* value) {
  if (!Valid(row) || column < 0 || column >= kColumnCount || !value) return false;
  if (value->type == kTableCellPlaceholder) {
    value->text = placeholders_[column].c_str();
    return true;
  }
  const Row& r = At(row);
  switch (column) {
    case 0:
    case 4:
      value->type = kTableCellText;
      value->text = column == 0 ? r.base.c_str() : r.members.c_str();
      return true;
    case 5:
      value->type = kTableCellNumber;
      value->real = r.offset;
      return true;
    case 6:
      value->type = kTableCellChoice;
      // The choice index is 0 for units and 1 for percent, the order SetCell expects back.
      value->choice = (r.flags & kMEOffsetUnits) ? 0 : 1;
      return true;
    default: {
      // Indexed by column. The zeros are the columns handled by the cases above, so the table and
      // the column order have to change together.
      static constexpr uint32_t kBits[kColumnCount] = {0, kMELeftSidebearing, kMERightSidebearing, kMEWidth, 0, 0, 0,
                                                       kMELinkToBase, kMELinkAll};
      value->type = kTableCellCheck;
      value->flag = (static_cast<uint32_t>(r.flags) & kBits[column]) ? 1 : 0;
      return true;
    }
  }
}

bool DataSource::SetCell(int row, int column, const TableCellValue* value) {
  if (!Valid(row) || column < 0 || column >= kColumnCount || !value) return false;
  Row& r = rows_[static_cast<size_t>(row)];
  switch (column) {
    case 0: r.base = value->text ? value->text : ""; return true;
    case 4: r.members = value->text ? value->text : ""; return true;
    case 5: r.offset = value->real; return true;
    // The low byte holds the kind of offset and is replaced as a whole; the side and link bits
    // above it are kept.
    case 6: r.flags = (r.flags & ~0xFF) | (value->choice != 0 ? kMEOffsetPercent : kMEOffsetUnits); return true;
    default: break;
  }
  static constexpr uint32_t kBits[kColumnCount] = {0, kMELeftSidebearing, kMERightSidebearing, kMEWidth, 0, 0, 0,
                                                   kMELinkToBase, kMELinkAll};
  const uint32_t bit = kBits[column];
  auto flags = static_cast<uint32_t>(r.flags);
  flags = value->flag ? (flags | bit) : (flags & ~bit);
  // At most two of left, right and width.
  constexpr uint32_t kAll = kMELeftSidebearing | kMERightSidebearing | kMEWidth;
  // The side just switched on stays. As the third one, Left drops Right, Right drops Width and
  // Width drops Left.
  if (value->flag && (flags & kAll) == kAll) {
    if (column == 1) flags &= ~uint32_t{kMERightSidebearing};
    if (column == 2) flags &= ~uint32_t{kMEWidth};
    if (column == 3) flags &= ~uint32_t{kMELeftSidebearing};
  }
  r.flags = static_cast<int32_t>(flags);
  return true;
}

int DataSource::AddRow(int after, int32_t flags, const char* base, const char* members, double offset) {
  const int n = RowCount();
  // A negative after puts the row first, and a value at or past the last row appends it. With
  // three rows, 0 gives index 1 and 3 gives min(4, 3) = 3, which is why callers pass RowCount() to
  // append.
  const int at = after < 0 ? 0 : std::min(after + 1, n);
  rows_.insert(rows_.begin() + at, Row{flags, base ? base : "", members ? members : "", offset});
  return at;
}

void DataSource::RemoveRow(int row) {
  if (Valid(row)) rows_.erase(rows_.begin() + row);
}

// Turns the typed rows into glyph codes for storing and writing. Rows without a usable base or
// member are left out, so the result's indexes need not match those of the source.
std::vector<WalkedRow> WalkRows(Obj font, const DataSource& source) {
  std::vector<WalkedRow> out;
  // Needed by the EmScaleFromUser call in the loop.
  FontEmScope em(font);
  for (int i = 0; i < static_cast<int>(const_cast<DataSource&>(source).RowCount()); ++i) {
    const Row& r = source.At(i);
    if (r.base.empty() || r.members.empty()) continue;
    const auto bases = TypedGlyphs(r.base, font);
    if (bases.empty()) continue;
    WalkedRow w;
    w.flags = r.flags;
    // Only the first glyph of the base text counts; the text kept with it is cut to that glyph.
    w.base = bases.front().code;
    w.baseText = bases.front().text;
    // The limit keeps the value within what Fixed can hold: 40000 becomes 32767, and a value that
    // is not finite becomes 0.
    const double offset = std::isfinite(r.offset) ? std::clamp(r.offset, -32767.0, 32767.0) : 0;
    w.offset = DoubleToFixed(offset);
    if (r.flags & kMEOffsetUnits) w.offset = EmScaleFromUser(w.offset);
    for (const TypedGlyph& g : TypedGlyphs(r.members, font)) {
      w.members.push_back(g.code);
      // The text is rebuilt from the accepted pieces, so it names exactly the codes in members.
      w.memberText += g.text;
    }
    if (w.members.empty()) continue;
    out.push_back(std::move(w));
  }
  return out;
}

// Appends the document's rows to the source without clearing it. Without an item list nothing is
// added.
void LoadRows(Obj font, DataSource* source) {
  Obj doc = Document(font);
  Obj items = ListOf(doc, tag::MetEqu);
  if (!items) return;
  Obj bases = ListOf(doc, tag::MetricsEquivalenceBaseGlyphStringsList);
  Obj members = ListOf(doc, tag::MetEquString);
  const int32_t n = MListSize(items);
  // A text list that does not match is left out: the texts come from the
  // items instead.
  if (bases && MListSize(bases) != n) bases = nullptr;
  if (members && MListSize(members) != n) members = nullptr;
  FontEmScope em(font);
  for (int32_t i = 0; i < n; ++i) {
    Obj item = MListAt(items, i);
    if (!item || !ObjectIsKindOf(item, kClass_MEItem)) continue;
    // The visited mark is working state and is not carried into the rows.
    const int32_t code = MEBase(item) & 0xFFFF, flags = MEFlags(item) & ~static_cast<int32_t>(kMEVisited);
    const Fixed offset = MEOffset(item);
    const double shown = FixedToDouble((flags & kMEOffsetUnits) ? EmScaleToUser(offset) : offset);
    std::string baseText = bases ? StringAt(bases, i) : CharacterText(font, code);
    // A base without a character, or with an empty stored string, is shown in its token form so
    // the row does not lose its base.
    if (baseText.empty()) GlyphTextToken(code, font, &baseText);
    const int row = source->AddRow(source->RowCount(), flags, baseText.c_str(), "", shown);
    if (members) {
      source->SetMemberText(row, StringAt(members, i).c_str());
    } else {
      std::string text;
      Send<sel::MEGetCharString_t>(item, font, &text);
      source->AppendMemberText(row, text);
    }
  }
}

// Rewrites the document's three parallel lists in place from the complete rows. Old entries are
// replaced one after another, and what remains past the new count is cut off.
void StoreRows(Obj font, const DataSource& source) {
  Obj doc = Document(font);
  if (!doc) return;
  // The rows are resolved before the lists are fetched or created, so the list work below starts
  // from finished data.
  const std::vector<WalkedRow> rows = WalkRows(font, source);
  Obj items = EnsureList(doc, tag::MetEqu, true);
  Obj bases = EnsureList(doc, tag::MetricsEquivalenceBaseGlyphStringsList, false);
  Obj members = EnsureList(doc, tag::MetEquString, false);
  int32_t k = 0;
  for (const WalkedRow& w : rows) {
    Obj item = ObjectRetain(NewEquivalenceItem(w.base, w.offset, w.flags));
    // Until PutAt takes the item over, this function owns the reference and must release it if
    // adding a member fails.
    const CaughtFailure f = CatchFailure([&] {
      for (int32_t c : w.members) Send<sel::MEAddChar_t>(item, c);
    });
    if (f.failed) {
      ObjectRelease(item);
      RaiseFailure(f.code, f.value);
    }
    // The three lists get their entry at the same k. LoadRows relies on this when it matches them
    // by index and size.
    PutAt(items, k, item);
    PutString(bases, k, w.baseText);
    PutString(members, k, w.memberText);
    ++k;
  }
  // With five old entries and three new rows, k is 3 and the entries at 4 and 3 are removed.
  for (Obj list : {items, bases, members}) TrimTo(list, k);
}

void WriteFile(const std::string& path, const DataSource& source, Obj font) {
  std::string out = "MetricEquData\n";
  for (const WalkedRow& w : WalkRows(font, source)) {
    // The base is written as text, not as a code. The offset comes from WalkRows in the font's em,
    // and MetricReader turns it back into user units when the file is read.
    out += "(" + Escaped(w.baseText) + ") " + Real6(FixedToDouble(w.offset)) + " " +
           std::to_string(static_cast<long>(w.flags)) + " (" + Escaped(w.memberText) + ") NewEquItem\n";
  }
  out += "MetricEquDataEnd\n\n";
  WriteReplacing(path, out);
}

void ReadBytes(std::string_view bytes, DataSource* source, Obj font) {
  // Must outlive the lexer run, since MetricReader::Commit converts offsets while tokens arrive.
  FontEmScope em(font);
  MetricReader reader{source, font, 0, false, {}, {}, 0, 0};
  RunLexer(bytes, &reader);
}

void ReadFile(const std::string& path, DataSource* source, Obj font) { ReadBytes(ReadWhole(path), source, font); }

}  // namespace MetricsEquivalence

// ======== Kerning Assistance ========
namespace KerningEquivalence {

DataSource& Source() {
  static auto* source = new DataSource;  // lives until exit
  return *source;
}

void DataSource::SetPlaceholder(int column, const char* text) {
  if (column >= 0 && column < kColumnCount) placeholders_[column] = text ? text : "";
}

bool DataSource::GetCell(int row, int column, TableCellValue* value) {
  if (!Valid(row) || column < 0 || column >= kColumnCount || !value) return false;
  const Row& r = rows_[static_cast<size_t>(row)];
  // Check columns are answered before the placeholder request is looked at, so they give their
  // state even then. column / 2 is the side: columns 0 and 1 are side 0, columns 2 and 3 side 1.
  if (column == 1 || column == 3) {
    value->type = kTableCellCheck;
    value->flag = (r.flags[column / 2] & kMELinkAll) ? 1 : 0;
    return true;
  }
  if (value->type == kTableCellPlaceholder) {
    value->text = placeholders_[column].c_str();
    return true;
  }
  value->type = kTableCellText;
  value->text = r.text[column / 2].c_str();
  return true;
}

bool DataSource::SetCell(int row, int column, const TableCellValue* value) {
  if (!Valid(row) || column < 0 || column >= kColumnCount || !value) return false;
  Row& r = rows_[static_cast<size_t>(row)];
  if (column == 1 || column == 3) {
    int32_t& f = r.flags[column / 2];
    // Only the link-all bit changes; other flag bits of that side are kept.
    f = value->flag ? (f | kMELinkAll) : (f & ~static_cast<int32_t>(kMELinkAll));
  } else {
    r.text[column / 2] = value->text ? value->text : "";
  }
  return true;
}

int DataSource::AddRow(int after, int32_t firstFlags, const char* firstText, int32_t secondFlags,
                       const char* secondText) {
  const int n = RowCount();
  // The position rule is the one of the metrics source: negative inserts first, values past the
  // end append.
  const int at = after < 0 ? 0 : std::min(after + 1, n);
  Row r;
  r.flags[0] = firstFlags;
  r.flags[1] = secondFlags;
  r.text[0] = firstText ? firstText : "";
  r.text[1] = secondText ? secondText : "";
  rows_.insert(rows_.begin() + at, std::move(r));
  return at;
}

void DataSource::RemoveRow(int row) {
  if (Valid(row)) rows_.erase(rows_.begin() + row);
}

std::vector<WalkedRow> WalkRows(Obj font, const DataSource& source) {
  std::vector<WalkedRow> out;
  auto& s = const_cast<DataSource&>(source);
  for (int i = 0; i < s.RowCount(); ++i) {
    if (s.GetText(i, true).empty() || s.GetText(i, false).empty()) continue;
    WalkedRow w;
    bool complete = true;
    // Both sides need at least one glyph the font knows. The loop stops at the first side without
    // one and the pair is left out, since half a pair cannot be stored.
    for (int side = 0; side < 2 && complete; ++side) {
      w.flags[side] = s.GetFlags(i, side == 0);
      for (const TypedGlyph& g : TypedGlyphs(s.GetText(i, side == 0), font)) {
        w.members[side].push_back(g.code);
        w.text[side] += g.text;
      }
      complete = !w.members[side].empty();
    }
    if (complete) out.push_back(std::move(w));
  }
  return out;
}

void LoadRows(Obj font, DataSource* source) {
  Obj doc = Document(font);
  Obj items[2] = {ListOf(doc, tag::KernEqu1), ListOf(doc, tag::KernEqu2)};
  if (!items[0] || !items[1]) return;
  const int32_t n = MListSize(items[0]);
  // The two lists are paired by index, so lists of different length load nothing at all.
  if (MListSize(items[1]) != n) return;
  Obj texts[2] = {ListOf(doc, tag::KernEqu1StringsList), ListOf(doc, tag::KernEqu2StringsList)};
  for (Obj& t : texts)
    if (t && MListSize(t) != n) t = nullptr;  // rebuilt from the items
  for (int32_t i = 0; i < n; ++i) {
    Obj a = MListAt(items[0], i), b = MListAt(items[1], i);
    // One unusable half skips the pair; the source then has fewer rows than the lists.
    if (!a || !b || !ObjectIsKindOf(a, kClass_MEItem) || !ObjectIsKindOf(b, kClass_MEItem)) continue;
    // The row is added with empty texts first, because the texts are then set or appended by its
    // index.
    const int row = source->AddRow(source->RowCount(), MEFlags(a), "", MEFlags(b), "");
    for (int side = 0; side < 2; ++side) {
      if (texts[side]) {
        source->SetText(row, StringAt(texts[side], i).c_str(), side == 0);
      } else {
        std::string text;
        Send<sel::MEGetCharString_t>(side == 0 ? a : b, font, &text);
        source->AppendText(row, text, side == 0);
      }
    }
  }
}

void StoreRows(Obj font, const DataSource& source) {
  Obj doc = Document(font);
  if (!doc) return;
  const std::vector<WalkedRow> rows = WalkRows(font, source);
  Obj items[2] = {EnsureList(doc, tag::KernEqu1, true), EnsureList(doc, tag::KernEqu2, true)};
  Obj texts[2] = {EnsureList(doc, tag::KernEqu1StringsList, false), EnsureList(doc, tag::KernEqu2StringsList, false)};
  int32_t k = 0;
  for (const WalkedRow& w : rows) {
    for (int side = 0; side < 2; ++side) {
      // Kerning items carry no base and no offset, so both are 0; flags and members are what
      // counts.
      Obj item = ObjectRetain(NewEquivalenceItem(0, 0, w.flags[side]));
      const CaughtFailure f = CatchFailure([&] {
        for (int32_t c : w.members[side]) Send<sel::MEAddChar_t>(item, c);
      });
      if (f.failed) {
        ObjectRelease(item);
        RaiseFailure(f.code, f.value);
      }
      // Both sides of a pair are stored at the same k before k moves on, which keeps the four
      // lists aligned for LoadRows.
      PutAt(items[side], k, item);
      PutString(texts[side], k, w.text[side]);
    }
    ++k;
  }
  for (Obj list : {items[0], items[1], texts[0], texts[1]}) TrimTo(list, k);
}

void WriteFile(const std::string& path, const DataSource& source, Obj font) {
  // Walked once for both blocks, so they have the same number of items in the same order, as
  // KernReader's pairing requires.
  const std::vector<WalkedRow> rows = WalkRows(font, source);
  std::string out;
  for (int side = 0; side < 2; ++side) {
    const std::string block = side == 0 ? "KernEquData1" : "KernEquData2";
    out += block + "\n";
    for (const WalkedRow& w : rows)
      out += "0 0 " + std::to_string(static_cast<long>(w.flags[side])) + " (" + Escaped(w.text[side]) + ") NewEquItem\n";
    out += block + "End\n\n";
  }
  WriteReplacing(path, out);
}

void ReadBytes(std::string_view bytes, DataSource* source, Obj) {
  KernReader reader{source, 0, true, false, 0, {}, 0, 0};
  // Starting at the present row count makes a second file add rows behind the first instead of
  // filling in earlier ones.
  reader.rows = reader.cursor = source->RowCount();
  RunLexer(bytes, &reader);
}

void ReadFile(const std::string& path, DataSource* source, Obj font) { ReadBytes(ReadWhole(path), source, font); }

}  // namespace KerningEquivalence
}  // namespace kip

namespace kip::equ_detail {

std::vector<Glyph> GlyphsOf(const std::string& text, Obj font) {
  std::vector<Glyph> out;
  // The walker's result is a temporary, so the texts can be moved out of it.
  for (TypedGlyph& g : TypedGlyphs(text, font)) out.push_back({g.code, std::move(g.text)});
  return out;
}
// This and the next three functions lend the private helpers above to the row windows, so both
// dialogs share one way of escaping, formatting and file access.
std::string EscapeText(const std::string& text) { return Escaped(text); }
std::string FormatReal6(double v) { return Real6(v); }
void WriteFileReplacing(const std::string& path, const std::string& bytes) { WriteReplacing(path, bytes); }
std::string ReadFileWhole(const std::string& path) { return ReadWhole(path); }

void LexBytes(std::string_view bytes, PSTokenRoutine routine, intptr_t client) {
  // RunLexer expects a type with a static Token. The relay wraps a plain routine and its client
  // value in that shape; it can live on the stack because the scan is finished when RunLexer
  // returns.
  struct Relay {
    PSTokenRoutine routine;
    intptr_t client;
    static void Token(PSToken* t, intptr_t self) {
      auto* r = reinterpret_cast<Relay*>(self);
      r->routine(t, r->client);
    }
  } relay{routine, client};
  RunLexer(bytes, &relay);
}

}  // namespace kip::equ_detail
