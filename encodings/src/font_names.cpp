// Font names: naming tables, composed names, automatic font information and
// file names.
#include "kip/encodings/font_names.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

#include "kip/encodings/encodings.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// ---- the tables ----
struct TableSlot {
  // Name of the list that EncodingResListString() is asked for.
  const char* resource;
  bool width;     // rows carry a seventh line, the monospaced flag
  bool optical;   // -1 stands for the lowest (value 1) or highest (value 2) integer
  // Null until Load() has read the whole list. It then stays until ResetNamingTables().
  std::unique_ptr<NamingTable> table;
};
TableSlot gWeight{"FontInfoWeightTable", false, false, nullptr};
TableSlot gWidth{"FontInfoWidthTable", true, false, nullptr};
TableSlot gSlope{"FontInfoSlopeTable", false, false, nullptr};
TableSlot gOptical{"FontInfoOpticalTable", false, true, nullptr};

FontNamingServices gServices;

// Leaves *out alone on failure, that is on empty text, text without leading digits and values
// beyond 32 bits. Text after the digits is ignored, so "12abc" gives 12.
bool ParseInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// A lone "-" stands for an empty field, because the folder reader does not count empty lines and a
// blank one would shift all that follow.
std::string Field(const std::string& line) { return line == "-" ? std::string() : line; }

// Builds the table aside and installs it only when all rows were read, so no caller sees half a
// table. After a failure the slot stays empty and the next call tries again.
bool Load(TableSlot& slot) {
  if (slot.table) return true;
  int32_t line = 1;
  int32_t count = 0;
  // The first line is the row count. Zero, a negative number or more than 4096 counts as a damaged
  // list.
  if (!ParseInt(EncodingResListString(slot.resource, line++), &count) || count <= 0 || count > 4096) return false;
  auto table = std::make_unique<NamingTable>();
  table->rows.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const std::string first = EncodingResListString(slot.resource, line++);
    NamingRow row;
    // A separator takes one line where a normal row takes six, or seven in the width table, so
    // reading on here would misplace the rows after it.
    if (first == "%-%") {
      row.flags = kNamingSeparator;
      row.name = "%-%";
      table->rows.push_back(std::move(row));
      continue;
    }
    int32_t flags = 0;
    if (!ParseInt(first, &flags)) return false;  // a damaged resource loads nothing
    row.flags = static_cast<uint32_t>(flags);
    row.name = Field(EncodingResListString(slot.resource, line++));
    row.abbreviation = Field(EncodingResListString(slot.resource, line++));
    row.shortAbbreviation = Field(EncodingResListString(slot.resource, line++));
    if (!ParseInt(EncodingResListString(slot.resource, line++), &row.value1) ||
        !ParseInt(EncodingResListString(slot.resource, line++), &row.value2))
      return false;
    if (slot.width) {
      const std::string mono = EncodingResListString(slot.resource, line++);
      row.monospaced = !mono.empty() && mono[0] != '0';
    }
    if (slot.optical) {
      // Replaces the open ends by the limits of the type, so OpticalFindBySize() can compare all
      // rows in the same way.
      if (row.value1 == -1) row.value1 = std::numeric_limits<int32_t>::min();
      if (row.value2 == -1) row.value2 = std::numeric_limits<int32_t>::max();
    }
    // The row is appended just below, so the present size is the index it will get. If several
    // rows carry the flag, the last one counts.
    if (row.flags & kNamingDefault) table->defaultIndex = static_cast<int32_t>(table->rows.size());
    table->rows.push_back(std::move(row));
  }
  slot.table = std::move(table);
  return true;
}

const NamingTable* Loaded(TableSlot& slot) { return Load(slot) ? slot.table.get() : nullptr; }

// A matching row with the preferred flag wins at once; otherwise the first match is taken. If rows
// 2 and 5 match and 5 is preferred, the result is 5. It is -1 when nothing matches or the table
// can't be loaded.
template <typename Match>
int32_t FindByValue(TableSlot& slot, Match match) {
  const NamingTable* t = Loaded(slot);
  if (!t) return -1;
  int32_t first = -1;
  for (size_t i = 0; i < t->rows.size(); ++i) {
    const NamingRow& r = t->rows[i];
    if ((r.flags & kNamingSeparator) || !match(r)) continue;
    if (r.flags & kNamingPreferred) return static_cast<int32_t>(i);
    if (first < 0) first = static_cast<int32_t>(i);
  }
  return first;
}

bool NameMatches(const NamingRow& r, const std::string& text) {
  // Any of the three spellings will do. An empty text matches a row with an empty abbreviation, so
  // callers for whom a missing name differs from an empty one must test for that themselves.
  return r.name == text || r.abbreviation == text || r.shortAbbreviation == text;
}

// Returns the first match in table order; the preferred flag plays no part here.
int32_t FindByName(TableSlot& slot, const std::string& text) {
  const NamingTable* t = Loaded(slot);
  if (!t) return -1;
  for (size_t i = 0; i < t->rows.size(); ++i) {
    const NamingRow& r = t->rows[i];
    if (!(r.flags & kNamingSeparator) && NameMatches(r, text)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Writes one line per table row, separators included, so a line's position equals the row's index.
// Neutral rows appear in parentheses, which OpticalFindByName() knows how to take off again. The
// result is null if the table can't be loaded.
Obj PopupText(TableSlot& slot) {
  const NamingTable* t = Loaded(slot);
  if (!t) return nullptr;
  std::string text;
  for (const NamingRow& r : t->rows) {
    if (r.flags & kNamingSeparator)
      text += "%-%";
    else if (r.Neutral())
      text += "(" + r.name + ")";
    else
      text += r.name;
    text += '\n';
  }
  text += '\n';
  return NewMStringValue(text.c_str());
}

// Null covers a missing table, an index out of range such as -1, and a separator row, so callers
// need to test just the pointer.
const NamingRow* RowOf(TableSlot& slot, int32_t index) {
  const NamingTable* t = Loaded(slot);
  return t ? t->Row(index) : nullptr;
}

// The limits on names below count UTF-8 bytes, not characters.
int32_t ByteLength(const std::string& s) { return static_cast<int32_t>(s.size()); }

}  // namespace

// ---- rows and tables ----
const std::string& NamingRow::Text(int level) const {
  // Level 1 is the full name, 2 the abbreviation, and 3 or more the short abbreviation. The
  // builders below step through them until a name fits.
  return level <= 1 ? name : level == 2 ? abbreviation : shortAbbreviation;
}
const NamingRow* NamingTable::Row(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= rows.size()) return nullptr;
  const NamingRow& r = rows[static_cast<size_t>(index)];
  return (r.flags & kNamingSeparator) ? nullptr : &r;
}

bool LoadWeightTable() { return Load(gWeight); }
bool LoadWidthTable() { return Load(gWidth); }
bool LoadSlopeTable() { return Load(gSlope); }
bool LoadOpticalTable() { return Load(gOptical); }
// These four do not load anything and return null until the matching load call has succeeded. Code
// that follows them directly must have called NamingTablesReady() or the load functions first.
const NamingTable* WeightTable() { return gWeight.table.get(); }
const NamingTable* WidthTable() { return gWidth.table.get(); }
const NamingTable* SlopeTable() { return gSlope.table.get(); }
const NamingTable* OpticalTable() { return gOptical.table.get(); }

// All four tables have to load, since the callers use their default rows without a further test.
// The record is cleared and initialised only on success; on failure it is left as it was.
bool NamingTablesReady(FontInfoRec* record) {
  if (!LoadWidthTable() || !LoadWeightTable() || !LoadSlopeTable() || !LoadOpticalTable()) return false;
  if (record) {
    *record = FontInfoRec{};
    FontInfoRecInit(record);
  }
  return true;
}

// Frees the tables, so pointers to tables or rows obtained earlier are no longer valid. The next
// search loads them again through the reader then installed.
void ResetNamingTables() {
  for (TableSlot* s : {&gWeight, &gWidth, &gSlope, &gOptical}) s->table.reset();
}

int32_t WeightFindByClass(int32_t c) {
  // Negative values are turned away before the search, so a row that holds -1 in this column is
  // not found by it.
  if (c < 0) return -1;
  return FindByValue(gWeight, [c](const NamingRow& r) { return r.value1 == c; });
}
int32_t WeightFindByValue2(int32_t v) {
  if (v < 0) return -1;
  return FindByValue(gWeight, [v](const NamingRow& r) { return r.value2 == v; });
}
int32_t WeightFindByName(const std::string& text) { return FindByName(gWeight, text); }
// A class of -1 means any class, with the monospaced flag as the one condition. Smaller values
// find nothing.
int32_t WidthFindByClass(int32_t c, bool mono) {
  if (c < -1) return -1;
  return FindByValue(gWidth, [c, mono](const NamingRow& r) { return r.monospaced == mono && (c == -1 || r.value1 == c); });
}
int32_t WidthFindByStyleBit(int32_t bit, bool mono) {
  if (bit < 0) return -1;
  return FindByValue(gWidth, [bit, mono](const NamingRow& r) { return r.value2 == bit && r.monospaced == mono; });
}
int32_t WidthFindByName(const std::string& text) { return FindByName(gWidth, text); }
int32_t WidthClassByName(const std::string& text) {
  const NamingRow* r = RowOf(gWidth, WidthFindByName(text));
  // The table's class is returned, not the row index; -1 means the name is unknown.
  return r ? r->value1 : -1;
}
// Slope rows hold the selection bit in value1 and the italic flag in value2, which is what sets
// this search apart from the next.
int32_t SlopeFindBySelectionBit(int32_t bit) {
  if (bit < 0) return -1;
  return FindByValue(gSlope, [bit](const NamingRow& r) { return r.value1 == bit; });
}
int32_t SlopeFindByItalicFlag(int32_t flag) {
  if (flag < 0) return -1;
  return FindByValue(gSlope, [flag](const NamingRow& r) { return r.value2 == flag; });
}
int32_t SlopeFindByName(const std::string& text) { return FindByName(gSlope, text); }
int32_t OpticalFindBySize(int32_t size) {
  if (size < 0) return -1;
  // The lower bound belongs to the row and the upper does not. With rows for 60 to 80 and 80 to
  // 120, size 80 falls into the second, so adjacent rows do not both match.
  return FindByValue(gOptical, [size](const NamingRow& r) { return r.value1 <= size && r.value2 > size; });
}
int32_t OpticalFindByName(const std::string& text) {
  const NamingTable* t = Loaded(gOptical);
  if (!t) return -1;
  // "(All)", the popup's form of a neutral row, finds that row: at the first
  // row the text does not match as it stands, a parenthesised text is
  // compared once without its parentheses.
  bool stripped = false;
  for (size_t i = 0; i < t->rows.size(); ++i) {
    const NamingRow& r = t->rows[i];
    if (r.flags & kNamingSeparator) continue;
    if (NameMatches(r, text)) return static_cast<int32_t>(i);
    if (!stripped) {
      stripped = true;
      std::string inner = text;
      if (StripParentheses(&inner) && NameMatches(r, inner)) return static_cast<int32_t>(i);
    }
  }
  return -1;
}
Obj WeightPopupText() { return PopupText(gWeight); }
Obj WidthPopupText() { return PopupText(gWidth); }
Obj SlopePopupText() { return PopupText(gSlope); }
Obj OpticalPopupText() { return PopupText(gOptical); }

// ---- composed names ----
std::string CutUtf8(const std::string& text, int32_t limit) {
  // Cuts to a number of bytes without splitting a character. "Aé" has three bytes; with a limit of
  // 2 the cut would fall inside the é, so the end moves back to 1 and "A" is left. A limit of zero
  // or less gives an empty text, which the name builders rely on when no room remains.
  if (limit <= 0) return {};
  if (ByteLength(text) <= limit) return text;
  size_t end = static_cast<size_t>(limit);
  // Back off over continuation bytes to the start of the character cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void PostScriptNameFilter(std::string* text) {
  std::string out;
  for (char c : *text) {
    const auto u = static_cast<unsigned char>(c);
    // Drops spaces, digits and all bytes outside ASCII: "Neue 55 Bold" becomes "NeueBold". A name
    // without other characters ends up empty.
    if (c == ' ' || (c >= '0' && c <= '9') || u >= 0x80) continue;
    out += c;
  }
  *text = out;
}

// Puts the style together in the order weight, width, slope, optical, at one level of
// abbreviation. Neutral rows add nothing, so a weight "Bold" and a slope "Italic" give "Bold
// Italic" when spaced and "BoldItalic" when not.
std::string ComposeStyleText(int32_t width, int32_t weight, int32_t slope, const std::string& other, int level,
                             bool spaced) {
  const NamingRow* wd = RowOf(gWidth, width);
  const NamingRow* wt = RowOf(gWeight, weight);
  const NamingRow* sl = RowOf(gSlope, slope);
  const int32_t opticalIndex = OpticalFindByName(other);
  const NamingRow* op = RowOf(gOptical, opticalIndex);
  auto part = [level](const NamingRow* r) { return r && !r->Neutral() ? r->Text(level) : std::string(); };
  // A text found in the optical table is abbreviated with the level. Any other text is used as the
  // user wrote it, at all levels.
  std::string optical = op ? part(op) : other;
  std::string widthPart = part(wd), weightPart = part(wt), slopePart = part(sl);
  if (optical.empty() && widthPart.empty() && weightPart.empty() && slopePart.empty()) {
    auto standIn = [level](const NamingRow* r) {
      return r && (r->flags & kNamingStandIn) ? r->Text(level) : std::string();
    };
    widthPart = standIn(wd);
    weightPart = standIn(wt);
    slopePart = standIn(sl);
    if (level >= 2 && op) optical = standIn(op);
  }
  std::string result;
  for (const std::string* p : {&weightPart, &widthPart, &slopePart, &optical}) {
    if (p->empty()) continue;
    if (!result.empty() && spaced) result += ' ';
    result += *p;
  }
  // The parts can contain spaces themselves, so leaving out the separators is not enough.
  if (!spaced) std::erase(result, ' ');
  return result;
}

// Names a group of linked styles and therefore takes no slope and ignores weights 400 and 700:
// regular, bold and their slanted forms come out under one name. The style link value tells them
// apart.
std::string ComposeGroupStyleText(int32_t width, int32_t weight, const std::string& other, int level) {
  const NamingRow* wd = RowOf(gWidth, width);
  const NamingRow* wt = RowOf(gWeight, weight);
  const NamingRow* op = RowOf(gOptical, OpticalFindByName(other));
  const std::string weightPart = wt && wt->value1 != 400 && wt->value1 != 700 ? wt->Text(level) : std::string();
  const std::string widthPart = wd && wd->name != "Normal" ? wd->Text(level) : std::string();
  const std::string optical = op ? (op->Neutral() ? std::string() : op->Text(level)) : other;
  std::string result;
  for (const std::string* p : {&weightPart, &widthPart, &optical}) {
    if (p->empty()) continue;
    if (!result.empty()) result += ' ';
    result += *p;
  }
  return result;
}

// Tries the three levels from long to short and returns the first below 32 bytes. If even the
// shortest is too long, it is cut to 31.
std::string BuildStyleName(int32_t width, int32_t weight, int32_t slope, const std::string& other) {
  std::string s;
  for (int level = 1; level <= 3; ++level) {
    s = ComposeStyleText(width, weight, slope, other, level, true);
    if (ByteLength(s) < 32) return s;
  }
  return CutUtf8(s, 31);
}

namespace {
std::string Join(const std::string& family, const char* separator, const std::string& style) {
  // The separator is written only between two non-empty parts, so a missing family or style leaves
  // no stray space or hyphen.
  if (family.empty() || style.empty()) return family + style;
  return family + separator + style;
}
}  // namespace

// Works like BuildStyleName(), but the limit of 63 bytes applies to family and style together. The
// family is shortened only when abbreviating the style was not enough.
std::string BuildFullName(int32_t width, int32_t weight, int32_t slope, const std::string& other,
                          const std::string& family) {
  std::string style, result;
  for (int level = 1; level <= 3; ++level) {
    style = ComposeStyleText(width, weight, slope, other, level, true);
    result = Join(family, " ", style);
    if (ByteLength(result) < 64) return result;
  }
  // The style keeps up to 31 bytes and the family gets what is left: with a style of 31 bytes the
  // family has 62 - 31 = 31, and with the space the total is 63.
  style = CutUtf8(style, 31);
  return Join(CutUtf8(family, 62 - ByteLength(style)), " ", style);
}

std::string BuildPostScriptName(int32_t width, int32_t weight, int32_t slope, const std::string& other,
                                const std::string& familyIn) {
  std::string family = familyIn;
  // Filtering comes before the length tests, since it can shorten both parts enough to fit.
  PostScriptNameFilter(&family);
  std::string style, result;
  for (int level = 1; level <= 3; ++level) {
    style = ComposeStyleText(width, weight, slope, other, level, false);
    PostScriptNameFilter(&style);
    result = Join(family, "-", style);
    if (ByteLength(result) < 30) return result;
  }
  // The limit is 29 bytes. A style of 20 leaves 8 for the family and 1 for the hyphen. A style of
  // 29 leaves -1, which cuts the family to nothing, and Join() then drops the hyphen as well.
  style = CutUtf8(style, 29);
  return Join(CutUtf8(family, 28 - ByteLength(style)), "-", style);
}

// Starts with abbreviations, not full names, and allows 31 bytes. What doesn't fit at the short
// level is made to fit by cutting the family.
std::string BuildMenuName(int32_t width, int32_t weight, const std::string& other, const std::string& family) {
  std::string style = ComposeGroupStyleText(width, weight, other, 2);
  std::string result = Join(family, " ", style);
  if (ByteLength(result) <= 31) return result;
  style = ComposeGroupStyleText(width, weight, other, 3);
  result = Join(family, " ", style);
  if (ByteLength(result) <= 31) return result;
  // One of the 31 bytes is reserved for the space between the parts.
  const int32_t room = 30 - ByteLength(style);
  if (room > 0) return Join(CutUtf8(family, room), " ", style);
  // The style alone fills the name, so the family is cut to one byte and the style to 29. A family
  // that starts with a character of several bytes vanishes here, because CutUtf8() does not split
  // it.
  if (!family.empty()) return Join(CutUtf8(family, 1), " ", CutUtf8(style, 29));
  return CutUtf8(result, 31);
}

// Passes full names to StyleLinkValue(), with an empty text for a row that doesn't exist.
int32_t StylingLinkFromRows(int32_t weight, int32_t slope) {
  const NamingRow* wt = RowOf(gWeight, weight);
  const NamingRow* sl = RowOf(gSlope, slope);
  return StyleLinkValue(wt ? wt->name : std::string(), sl ? sl->name : std::string());
}

// ---- automatic font information ----
namespace {

// Each service is optional. Without one, a key stands for itself, the time comes from the system
// clock and the user name is empty.
std::string Localized(const std::string& key) { return gServices.localized ? gServices.localized(key) : key; }
int64_t Now() {
  if (gServices.now) return gServices.now();
  return static_cast<int64_t>(std::time(nullptr));
}
std::string UserName() {
  if (gServices.userName) return gServices.userName();
  return {};
}

// The flag separates a missing entry from an empty text, as both return an empty string. Callers
// reuse a single flag, so its value holds only until the next call.
std::string Text(Obj dict, uint16_t tag, bool* present = nullptr) {
  const char* t = TagDictGetCStr(dict, tag);
  if (present) *present = t != nullptr;
  return t ? std::string(t) : std::string();
}
void PutText(Obj dict, uint16_t tag, const std::string& text) { TagDictPutPSString(dict, tag, 0, text.c_str()); }

bool Has(Obj dict, uint16_t tag) { return TagDictKnown(dict, tag); }
bool Switch(Obj font, uint16_t tag, bool fallback) {
  // The fallback counts only when the entry is missing; a stored 0 means off even where the
  // default is on.
  return TagDictKnown(font, tag) ? TagDictGetLong(font, tag) != 0 : fallback;
}

// Returns the font's dictionary. With create set, a missing entry or one of another kind is
// replaced by a new dictionary; without it the answer is null.
Obj CopyrightDict(Obj font, bool create) {
  Obj d = TagDictGet(font, tag::Copyright);
  if (d && ObjectIsKindOf(d, kClass_LODict)) return d;
  if (!create) return nullptr;
  TagDictPutObj(font, tag::Copyright, kTagPutAdopt, Send<sel::New_t>(kClass_LODict));
  // Fetched again from the font, so the caller works with the object the font now holds.
  return TagDictGet(font, tag::Copyright);
}
std::string Entry(Obj dict, int32_t key) {
  if (!dict) return {};
  Obj s = LODictGet(dict, key);
  return s && ObjectIsKindOf(s, kClass_MString) ? std::string(MStrView(s)) : std::string();
}
// Tells a missing entry from an empty one, which Entry() can't.
bool HasEntry(Obj dict, int32_t key) { return dict && LODictGet(dict, key) != nullptr; }
void PutEntry(Obj dict, int32_t key, const std::string& text) { LODictPutAdopt(dict, key, NewMStringValue(text.c_str())); }

// Keeps one decimal, so 119.96 becomes 120.0.
double RoundTenth(double v) { return std::round(v * 10.0) / 10.0; }

// The font's value in user units, rounded to a whole unit.
double UserValue(Obj font, uint16_t tag) {
  return static_cast<double>(EmScaleToUserRounded(TagDictGetMReal(font, tag)));
}
void PutUserValue(Obj font, uint16_t tag, double value) {
  TagDictPutMReal(font, tag, 0, EmScaleFromUser(DoubleToFixed(value)));
}

void PutDate(Obj font, int64_t seconds) {
  const auto u = static_cast<uint64_t>(seconds);
  // The 64-bit time is stored as a point: the upper 32 bits in x and the lower in y. The value
  // 0x100000005 gives x = 1 and y = 5.
  FixPoint p{static_cast<Fixed>(static_cast<uint32_t>(u >> 32)), static_cast<Fixed>(static_cast<uint32_t>(u))};
  TagDictPutPoint(font, tag::CreationDate, 0, p);
}
bool GetDate(Obj font, int64_t* seconds) {
  FixPoint p;
  // Without a stored date *seconds keeps its value. When the halves are joined, each goes through
  // an unsigned type, or a low half with its top bit set would spread ones into the upper half.
  if (!TagDictGetPoint(font, tag::CreationDate, &p)) return false;
  *seconds = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32 |
                                  static_cast<uint32_t>(p.y));
  return true;
}


double UserEmOf(Obj font) {
  const double e = FixedToDouble(TagDictGetMReal(font, tag::UserEm));
  // Fonts without a usable em size count as 1000 units, which also keeps the line height's
  // division below away from zero.
  return e > 0 ? e : 1000.0;
}

// Measuring has to come first, because the steps after it get no font and work on the record
// alone. Callers set the em size, and the mode, before calling.
void ComputeDims(Obj font, FontDimensions* d) {
  FontDimsMeasure(font, d);
  FontDimsCalcAscent(d, false);
  FontDimsCalcDescent(d, false);
  FontDimsCalcLeading(d);
  FontDimsCalcSafeZoneTop(d);
  FontDimsCalcSafeZoneBottom(d);
  FontDimsCalcCapsHeight(d);
  FontDimsCalcXHeight(d);
  FontDimsClearItalicAngle(d);
  FontDimsDefaultUnderline(d);
}

void WriteDims(Obj font, const FontDimensions& d) {
  PutUserValue(font, tag::ascent, d.ascent);
  // The record holds the descent and the lower zone with the opposite sign to the font: -200 in
  // the record is stored as 200. FontInfoNormalize() turns the sign back when it reads them.
  PutUserValue(font, tag::descent, -d.descent);
  PutUserValue(font, tag::leading, d.leading);
  PutUserValue(font, tag::SaveZoneTop, d.safeTop);
  PutUserValue(font, tag::SaveZoneBottom, -d.safeBottom);
  PutUserValue(font, tag::CapsHeight, d.capsHeight);
  PutUserValue(font, tag::XHeight, d.xHeight);
  // An angle does not depend on the em size, so it is written without the unit conversion used for
  // the others.
  TagDictPutMReal(font, tag::ItalicAngle, 0, DoubleToFixed(d.italicAngle));
  PutUserValue(font, tag::UnderlinePosition, d.underlinePosition);
  PutUserValue(font, tag::UnderlineThickness, d.underlineThickness);
}

int32_t MetricsMode() { return gServices.metricsCalcMode ? gServices.metricsCalcMode() : 0; }

uint32_t VersionOf(Obj font, bool isNew) {
  // The version's 16.16 bits as stored, whether the entry is a number or
  // the readers' long (read as a number, a long would be scaled by 65536).
  if (Has(font, tag::FontVersion)) return static_cast<uint32_t>(Send<sel::TagDictGetNOID_t>(font, tag::FontVersion));
  // The older entry holds the whole version number, which goes into the upper half: 2 becomes
  // 0x20000. With neither entry the version is 1.0.
  if (isNew || Has(font, tag::version)) {
    const int32_t major = Has(font, tag::version) ? TagDictGetLong(font, tag::version) : 1;
    return static_cast<uint32_t>(major) << 16;
  }
  return 0x10000;
}

}  // namespace

// Keeps a copy, so the caller's structure may go away, but whatever its callbacks refer to has to
// stay alive.
void SetFontNamingServices(const FontNamingServices& services) { gServices = services; }

Obj FontCopyrightDict(Obj font, bool create) { return CopyrightDict(font, create); }
std::string FontCopyrightEntry(Obj dict, int32_t key) { return Entry(dict, key); }
void FontCopyrightPut(Obj dict, int32_t key, const std::string& text) { PutEntry(dict, key, text); }
bool FontGetCreationDate(Obj font, int64_t* seconds) { return GetDate(font, seconds); }
void FontPutCreationDate(Obj font, int64_t seconds) { PutDate(font, seconds); }

// Completes a font's information. It reads what is stored, fills the gaps with defaults, rebuilds
// what the automatic switches ask for and writes the whole set back. A new font, one from a file
// and one without a file get different defaults. Nothing changes if the font is null or a naming
// table is missing.
void FontInfoNormalize(Obj font, bool isNew) {
  FontInfoRec rec;
  if (!font || !NamingTablesReady(&rec)) return;
  // Opened before any dimension is read and kept until the write-back, so reading and writing
  // convert units under the same em size.
  FontEmScope scope(font);
  const bool fromFile = !FontHasNoFile(font);
  FontDimensions& d = rec.dims;
  d.em = UserEmOf(font);
  // Em size and mode must be set before ComputeDims() or the measuring below.
  d.mode = MetricsMode();

  // Line height.
  if (Has(font, tag::LineHeight)) {
    d.lineHeightPercent = RoundTenth(FixedToDouble(TagDictGetMReal(font, tag::LineHeight)));
  } else if (isNew || fromFile) {
    d.lineHeightPercent = 120;
  } else {
    // An older font has its line height worked out from its metrics: ascent 800, descent 200 and
    // leading 200 in an em of 1000 make 1200 * 100 / 1000 = 120 percent.
    const double sum = UserValue(font, tag::ascent) + UserValue(font, tag::descent) + UserValue(font, tag::leading);
    d.lineHeightPercent = RoundTenth(sum * 100.0 / d.em);
  }

  // Switches.
  const bool autoDims = Switch(font, tag::AutocalculateFontDimensions, isNew);
  const bool retain = Switch(font, tag::RetainPathCoordinates, false);
  const bool autoStyle = Switch(font, tag::BuildTypographicStyleNameAutomaticaly, isNew);
  // The one switch that is also on by default for a font from a file, so its group, full and
  // PostScript names are rebuilt unless the font says otherwise.
  const bool autoOther = Switch(font, tag::BuildOtherNamesAutomaticaly, isNew || fromFile);
  const bool autoCredits = Switch(font, tag::BuildCreditsAutomaticaly, isNew);
  const bool layout = Switch(font, tag::GenerateLayoutFeature, false);
  const int32_t glyphNames =
      TagDictKnown(font, tag::GlyphNamesGenerationMode) ? TagDictGetLong(font, tag::GlyphNamesGenerationMode) : 3;

  // Dimensions.
  if (autoDims) {
    ComputeDims(font, &d);
  } else {
    d.ascent = UserValue(font, tag::ascent);
    d.descent = -UserValue(font, tag::descent);
    d.leading = UserValue(font, tag::leading);
    d.underlinePosition = UserValue(font, tag::UnderlinePosition);
    d.underlineThickness = UserValue(font, tag::UnderlineThickness);
    // Measuring serves just the values that have to be calculated, so it is skipped when all four
    // are stored.
    const bool missing = !Has(font, tag::SaveZoneTop) || !Has(font, tag::SaveZoneBottom) ||
                         !Has(font, tag::CapsHeight) || !Has(font, tag::XHeight);
    if (missing) FontDimsMeasure(font, &d);
    if (Has(font, tag::SaveZoneTop)) d.safeTop = UserValue(font, tag::SaveZoneTop); else FontDimsCalcSafeZoneTop(&d);
    if (Has(font, tag::SaveZoneBottom)) d.safeBottom = -UserValue(font, tag::SaveZoneBottom);
    else FontDimsCalcSafeZoneBottom(&d);
    if (Has(font, tag::CapsHeight)) d.capsHeight = UserValue(font, tag::CapsHeight); else FontDimsCalcCapsHeight(&d);
    if (Has(font, tag::XHeight)) d.xHeight = UserValue(font, tag::XHeight); else FontDimsCalcXHeight(&d);
    d.italicAngle = std::round(FixedToDouble(TagDictGetMReal(font, tag::ItalicAngle)));
  }

  // Default names.
  std::string family = Localized("Untitled");
  std::string style = Localized("Regular");
  bool present = false;
  if (std::string f = Text(font, tag::FamilyName, &present); present) {
    family = CutUtf8(f, 31);
  } else if (fromFile) {
    // A font from a file may carry a full name but no family; the full name then serves as the
    // family.
    if (std::string n = Text(font, tag::name, &present); present) family = CutUtf8(n, 31);
  }
  if (std::string s = Text(font, tag::StyleName, &present); present) {
    TrimHyphens(&s);
    style = CutUtf8(s, 31);
  }
  // Provisional: the stored names replace these below, and the automatic ones replace those in
  // turn.
  std::string fullName = family + " " + style;
  std::string psName = family + "-" + style;

  // Style rows.
  int32_t width = -1, weight = -1, slope = -1;
  // Class numbers are consulted just for a font that is neither new nor from a file. The others go
  // by the stored row names or the default rows.
  if (!isNew && !fromFile) {
    const int32_t widthClass = Has(font, tag::OS2_usWidthClass) ? FixedTrunc(TagDictGetMReal(font, tag::OS2_usWidthClass)) : -1;
    const bool mono = Has(font, tag::IsFixedWidth) && TagDictGetLong(font, tag::IsFixedWidth) != 0;
    // Without a width class, -1 would match every row and make a
    // proportional font UltraCondensed: such a font takes the default row;
    // a monospaced one still finds "Monospaced".
    if (widthClass >= 0 || mono) width = WidthFindByClass(widthClass, mono);
    if (Has(font, tag::Weight)) weight = WeightFindByClass(FixedTrunc(TagDictGetMReal(font, tag::Weight)));
  }
  // A stored name overrides the class even when the table doesn't know it. The search then gives
  // -1 and the next line picks the default row.
  if (std::string n = Text(font, tag::NameWidth, &present); present) width = WidthFindByName(n);
  if (width < 0) width = WidthTable()->defaultIndex;
  if (std::string n = Text(font, tag::NameWeight, &present); present) weight = WeightFindByName(n);
  if (weight < 0) weight = WeightTable()->defaultIndex;
  if (!isNew) {
    if (Has(font, tag::StylingLinkValue)) {
      const int32_t link = TagDictGetLong(font, tag::StylingLinkValue);
      // The oblique bit is tested before the italic one, so a link value with both set gives
      // Oblique.
      if (link & 0x200) slope = SlopeFindByName("Oblique");
      else if (link & 0x1) slope = SlopeFindByName("Italic");
    }
    // With no answer from the link value, any slant at all counts as Italic.
    if (slope < 0 && d.italicAngle != 0) slope = SlopeFindByName("Italic");
  }
  if (std::string n = Text(font, tag::NameSlope, &present); present) slope = SlopeFindByName(n);
  // From here on all three row indexes come from a search or a default, as the builders expect.
  if (slope < 0) slope = SlopeTable()->defaultIndex;

  const std::string other = Text(font, tag::NameOther);
  std::string groupName = Text(font, tag::StylingGroupName);
  int32_t link = Has(font, tag::StylingLinkValue) ? TagDictGetLong(font, tag::StylingLinkValue) : 0;
  if (std::string n = Text(font, tag::name, &present); present) fullName = n;
  if (std::string n = Text(font, tag::PostScriptFontName, &present); present) psName = n;

  if (autoStyle) style = BuildStyleName(width, weight, slope, other);
  // Runs after the family and the rows are settled, since all four results are made from them. The
  // family itself is an input and is not rebuilt.
  if (autoOther) {
    groupName = BuildMenuName(width, weight, other, family);
    link = StylingLinkFromRows(weight, slope);
    fullName = BuildFullName(width, weight, slope, other, family);
    psName = BuildPostScriptName(width, weight, slope, other, family);
  }

  const uint32_t version = VersionOf(font, isNew);

  Obj copyright = CopyrightDict(font, true);
  std::string designer = Entry(copyright, 4);
  // The user's name is filled in for a new font without a designer entry. An entry that exists but
  // is empty stays empty.
  if (!HasEntry(copyright, 4) && isNew) designer = UserName();
  std::string vendorName = Entry(copyright, 0);

  std::string vendor = Text(font, tag::Vendor, &present);
  // Code and name of the vendor complete each other. A missing code is looked up from the name,
  // and once the code is settled and cut to four bytes, a missing name is looked up from the code.
  if (!present && gServices.vendorIdForName) vendor = gServices.vendorIdForName(vendorName);
  if (vendor.empty() && isNew) vendor = "BRVN";
  vendor = CutUtf8(vendor, 4);
  if (!vendor.empty() && vendorName.empty() && gServices.vendorNameForId) vendorName = gServices.vendorNameForId(vendor);

  rec.familyName = family;
  rec.fullName = fullName;
  rec.manufacturer.text = vendorName;
  rec.designer.text = designer;
  rec.version = version;
  if (autoCredits) {
    // Notices the font or the user wrote stay; empty ones and those still
    // holding what the font's earlier values made are made anew.
    FontInfoRec previous;
    // Has to read the font before the write-back below, because it describes the state in which
    // the present notices were made.
    previous.familyName = CutUtf8(Text(font, tag::FamilyName), 31);
    previous.fullName = Text(font, tag::name);
    previous.manufacturer.text = Entry(copyright, 0);
    previous.designer.text = Entry(copyright, 4);
    previous.version = version;
    // The earlier notices can be reproduced only with their own date, so without one none are made
    // for comparison.
    if (GetDate(font, &previous.creationDate)) FontInfoRecFormatNotices(&previous);
    rec.versionText.text = Text(font, tag::FontVersionRecord);
    rec.copyright.text = Entry(copyright, 2);
    rec.trademark.text = Entry(copyright, 3);
    rec.description.text = Text(font, tag::Notice);
    rec.creationDate = Now();
    // Compares the texts just loaded with those made from the earlier values, so the current
    // notices must already be in rec at this point.
    FontInfoRecRefreshNotices(&rec, previous);
    FontInfoRecFree(&previous);
  } else {
    // Without automatic credits a stored date is kept, and the present time fills in just for a
    // font that has none.
    if (!GetDate(font, &rec.creationDate)) rec.creationDate = Now();
    rec.versionText.text = Text(font, tag::FontVersionRecord);
    rec.copyright.text = Entry(copyright, 2);
    rec.trademark.text = Entry(copyright, 3);
    rec.description.text = Text(font, tag::Notice);
  }

  // Write back.
  TagDictPutLong(font, tag::AutocalculateFontDimensions, 0, autoDims);
  TagDictPutLong(font, tag::RetainPathCoordinates, 0, retain);
  TagDictPutMReal(font, tag::LineHeight, 0, DoubleToFixed(d.lineHeightPercent));
  WriteDims(font, d);
  TagDictPutLong(font, tag::BuildTypographicStyleNameAutomaticaly, 0, autoStyle);
  TagDictPutLong(font, tag::BuildOtherNamesAutomaticaly, 0, autoOther);
  PutText(font, tag::FamilyName, family);
  PutText(font, tag::StyleName, CutUtf8(style, 31));
  // If the table has no usable row for the index, the font's entries stay as they are.
  if (const NamingRow* r = RowOf(gWidth, width)) {
    PutText(font, tag::NameWidth, r->name);
    TagDictPutLong(font, tag::IsFixedWidth, 0, r->monospaced);
  }
  if (const NamingRow* r = RowOf(gWeight, weight)) PutText(font, tag::NameWeight, r->name);
  if (const NamingRow* r = RowOf(gSlope, slope)) PutText(font, tag::NameSlope, r->name);
  PutText(font, tag::StylingGroupName, CutUtf8(groupName, 31));
  TagDictPutLong(font, tag::StylingLinkValue, 0, link);
  // Names built above already fit these limits; the cut is for names taken over from the font.
  PutText(font, tag::name, CutUtf8(fullName, 63));
  PutText(font, tag::PostScriptFontName, CutUtf8(psName, 29));
  TagDictPutLong(font, tag::GlyphNamesGenerationMode, 0, glyphNames);
  TagDictPutLong(font, tag::GenerateLayoutFeature, 0, layout);
  PutEntry(copyright, 0, vendorName);
  PutText(font, tag::Vendor, vendor);
  PutEntry(copyright, 4, designer);
  TagDictPutMReal(font, tag::FontVersion, 0, static_cast<Fixed>(version));
  // The older entry can hold just the whole part: version 0x18000, which is 1.5, is stored there
  // as 1.
  TagDictPutLong(font, tag::version, 0, static_cast<int32_t>(version >> 16));
  TagDictPutLong(font, tag::BuildCreditsAutomaticaly, 0, autoCredits);
  PutDate(font, rec.creationDate);
  PutText(font, tag::FontVersionRecord, rec.versionText.text);
  PutEntry(copyright, 2, rec.copyright.text);
  PutEntry(copyright, 3, rec.trademark.text);
  PutText(font, tag::Notice, rec.description.text);
  FontInfoRecFree(&rec);
}

// Redoes the automatic parts of a font, without the defaults of FontInfoNormalize(): a missing
// switch counts as off. The result says whether the font and the tables were usable, not whether
// anything changed.
bool FontInfoApplyAuto(Obj font) {
  FontInfoRec rec;
  if (!font || !NamingTablesReady(&rec)) return false;
  if (Switch(font, tag::AutocalculateFontDimensions, false)) {
    FontDimensions& d = rec.dims;
    d.em = UserEmOf(font);
    d.lineHeightPercent = RoundTenth(FixedToDouble(TagDictGetMReal(font, tag::LineHeight)));
    d.mode = MetricsMode();
    // Must be open while the dimensions are measured and written, as both depend on the font's em
    // size.
    FontEmScope scope(font);
    ComputeDims(font, &d);
    WriteDims(font, d);
  }
  if (Switch(font, tag::BuildCreditsAutomaticaly, false)) {
    Obj copyright = CopyrightDict(font, true);
    // Cut to the lengths FontInfoNormalize() stores, so that both make the same notices from the
    // same font.
    rec.familyName = CutUtf8(Text(font, tag::FamilyName), 31);
    rec.fullName = CutUtf8(Text(font, tag::name), 63);
    rec.manufacturer.text = Entry(copyright, 0);
    rec.designer.text = Entry(copyright, 4);
    rec.version = VersionOf(font, false);
    // The notices as they stand; those still holding what the font's
    // values made (or empty) follow them to today, the others stay.
    rec.versionText.text = Text(font, tag::FontVersionRecord);
    rec.copyright.text = Entry(copyright, 2);
    rec.trademark.text = Entry(copyright, 3);
    rec.description.text = Text(font, tag::Notice);
    FontInfoRec previous;
    // Names, people and version are the same in both records and only the date differs. A notice
    // made at the last refresh is thereby recognised and moved to today's date.
    previous.familyName = rec.familyName;
    previous.fullName = rec.fullName;
    previous.manufacturer.text = rec.manufacturer.text;
    previous.designer.text = rec.designer.text;
    previous.version = rec.version;
    const bool dated = GetDate(font, &previous.creationDate);
    if (dated) FontInfoRecFormatNotices(&previous);
    rec.creationDate = Now();
    // With nothing refreshed the stored date stays too, so date and notices keep matching. A font
    // without a date gets one in any case.
    if (FontInfoRecRefreshNotices(&rec, previous) > 0 || !dated) {
      PutEntry(copyright, 2, rec.copyright.text);
      PutEntry(copyright, 3, rec.trademark.text);
      PutDate(font, rec.creationDate);
      PutText(font, tag::FontVersionRecord, rec.versionText.text);
      PutText(font, tag::Notice, rec.description.text);
    }
    FontInfoRecFree(&previous);
  }
  FontInfoRecFree(&rec);
  return true;
}

// ---- file names ----
namespace {

struct TypeRow {
  int32_t format;
  const char* extension;  // without the "."; null: none
  // When true, the file type alone doesn't settle the format and the name has to contain the
  // extension.
  bool required;
  const char* creator;
  const char* fileType;
};

// Per scheme (0 cross-platform, 1 Macintosh, 2 Unix, 3 PC).  Rows whose
// extension is not required to recognise the format carry required false.
const std::vector<TypeRow>& Rows(int32_t scheme) {
  // Several formats share a file type such as "TEXT", which is why their rows require the
  // extension.
  static const std::array<std::vector<TypeRow>, 4> rows = {{
      {{26, "otf", true, "KIPW", "OTF "},
       {3, "ttf", true, "KIPW", "sfnt"},
       {19, "bas", false, "KIPW", "BASE"},
       {25, nullptr, false, "KIPW", "BDF "},
       {27, "bvt", true, "KIPW", "BVTF"}},
      {{0, nullptr, false, "KIPW", "LWFN"},
       {1, "pfa", true, "KIPW", "TEXT"},
       {23, "abs", true, "KIPW", "TEXT"},
       {32, "suit", false, "movr", "FFIL"},
       {3, "ttf", true, "KIPW", "sfnt"},
       {26, "otf", true, "KIPW", "OTF "},
       {4, "afm", true, "KIPW", "TEXT"},
       {5, "eps", false, "KIPW", "EPSF"},
       {6, "pict", false, "KIPW", "PICT"},
       {7, "kip", false, "KIPW", "KIPD"},
       {8, "kip", false, "KIPW", "KIPD"},
       {22, "log", true, "KIPW", "TEXT"},
       {12, "bmap", false, "KIPW", "BMAP"},
       {21, "mmbm", false, "KIPW", "MMBM"},
       {13, "met", true, "KIPW", "TEXT"},
       {14, "meq", true, "KIPW", "TEXT"},
       {15, "keq", true, "KIPW", "TEXT"},
       {16, "suit", false, "movr", "FFIL"},
       {17, nullptr, false, "KIPW", "FFIL"},
       {18, nullptr, false, "KIPW", "FFIL"},
       {19, "bass", false, "KIPW", "BASE"},
       {25, "bdf", false, "KIPW", "BDF "}},
      {{26, "otf", true, "KIPW", "OTF "},
       {3, "ttf", true, "KIPW", "sfnt"},
       {0, "pfa", true, "KIPW", "TEXT"},
       {4, "afm", true, "KIPW", "TEXT"},
       {25, nullptr, false, "KIPW", "BDF "}},
      {{0, "pfb", true, "KIPW", "LWFN"},
       {1, "pfa", true, "KIPW", "TEXT"},
       {23, "abs", true, "KIPW", "TEXT"},
       {2, "pfm", true, "KIPW", "PFM "},
       {3, "ttf", true, "KIPW", "sfnt"},
       {26, "otf", true, "KIPW", "OTF "},
       {4, "afm", true, "KIPW", "TEXT"},
       {20, "inf", true, "KIPW", "TEXT"},
       {25, nullptr, false, "KIPW", "BDF "},
       {19, "bas", false, "KIPW", "BASE"},
       {24, "fon", false, "KIPW", "FON "},
       {8, "kip", false, "KIPW", "KIPD"},
       {5, "eps", false, "KIPW", "EPSF"},
       {13, "met", true, "KIPW", "TEXT"},
       {14, "meq", true, "KIPW", "TEXT"},
       {15, "keq", true, "KIPW", "TEXT"}},
  }};
  static const std::vector<TypeRow> none;
  // An unknown scheme gets an empty list, so searches find nothing and need no range test of their
  // own.
  if (scheme < 0 || scheme > 3) return none;
  return rows[static_cast<size_t>(scheme)];
}

std::string Upper(std::string s) {
  // Changes ASCII letters only, which leaves the bytes of other UTF-8 characters intact.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

FileTypeRow FileTypeLookup(int32_t scheme, int32_t format) {
  // Scheme 6 uses the rows of scheme 3.
  if (scheme == 6) scheme = 3;
  for (const TypeRow& r : Rows(scheme)) {
    if (r.format != format) continue;
    FileTypeRow out;
    out.found = true;
    // The table holds extensions without the dot and the result includes it, so it can be appended
    // as it is. A format without an extension gives an empty text.
    out.extension = r.extension ? std::string(".") + r.extension : std::string();
    out.required = r.required;
    out.creator = r.creator;
    out.fileType = r.fileType;
    return out;
  }
  return {};
}

// Shortens a name to five characters of the first word and three of each further one, a capital
// letter starting a new word. "Garamond-BoldItalic" becomes "GaramBolIta". A leading "ITC-" is
// skipped, and a dot ends the name.
std::string MacFileNameAbbrev(const std::string& name) {
  size_t i = name.rfind("ITC-", 0) == 0 ? 4 : 0;
  std::string out;
  if (i >= name.size()) return out;
  out += name[i++];
  int left = 4;  // of the first word, four more characters (five in all)
  for (; i < name.size() && name[i] != '.'; ++i) {
    const char c = name[i];
    if (c == ' ' || c == '-') continue;
    if (c >= 'A' && c <= 'Z') left = 3;  // a new word: three characters
    if (left > 0) {
      out += c;
      --left;
    }
  }
  return out;
}

// Keeps name and suffix within 31 bytes together. With ".otf" the base may have 27. A longer base
// is first abbreviated, unless truncateOnly is set, and then cut if it is still too long.
std::string AppendFileSuffix(const std::string& name, const std::string& suffix, bool truncateOnly) {
  const int32_t limit = std::max(0, 31 - ByteLength(suffix));  // never below 0 for long suffixes
  std::string base = name;
  if (ByteLength(base) > limit) {
    if (!truncateOnly) base = MacFileNameAbbrev(base);
    base = CutUtf8(base, limit);
  }
  // The larger of the two limits keeps a suffix of more than 31 bytes whole; the base is empty in
  // that case.
  return CutUtf8(base + suffix, std::max<int32_t>(31, ByteLength(suffix)));
}

std::string MakeFontFileName(const std::string& base, int32_t scheme, int32_t format) {
  if (scheme == 6) scheme = 3;
  const std::string extension = FileTypeLookup(scheme, format).extension;
  if (scheme == 1) {
    // These two formats take the abbreviated name even when the full one would fit. The other
    // formats of this scheme abbreviate only when the name is too long.
    if (format == 0 || format == 21) {
      std::string clean = gServices.cleanNameToken ? gServices.cleanNameToken(base) : base;
      return AppendFileSuffix(MacFileNameAbbrev(clean), extension, true);
    }
    return AppendFileSuffix(base, extension, false);
  }
  if (scheme == 3) return AppendFileSuffix(base, extension, false);
  // The remaining schemes cut an overlong name at its end and do not abbreviate it.
  return AppendFileSuffix(base, extension, true);
}

// Returns the name unchanged if it is free in the folder, and otherwise puts a number before the
// extension: "Name.otf" is followed by "Name 2.otf" and "Name 3.otf". An empty folder means the
// current directory.
std::string MakeUniqueFileName(const std::string& name, const std::string& folder) {
  std::string out = name;
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  auto exists = [&folder](const std::string& n) {
    struct stat st {};
    // Folders count as existing too, since stat() succeeds for them.
    return ::stat((folder.empty() ? n : folder + "/" + n).c_str(), &st) == 0;
  };
  for (int32_t counter = 1; exists(out) && counter < 1000000; ) {
    // Raised before use, so the first number tried is 2.
    ++counter;
    const std::string number = " " + std::to_string(counter);
    out = base + number + extension;
    if (ByteLength(out) >= 31) {
      // The base gives way so that number and extension stay whole: " 2" and ".otf" leave it 31 -
      // 2 - 4 = 25 bytes.
      const int32_t room = 31 - ByteLength(number) - ByteLength(extension);
      out = CutUtf8(base, std::max(0, room)) + number + extension;
    }
  }
  return out;
}

// Looks through all four schemes, as a file may come from any platform. The file type has to be
// equal; the extension is tested only where the row requires one, without regard to case and
// anywhere in the name.
bool FileNameMatchesFormat(int32_t format, const std::string& fileType, const std::string& fileName) {
  const std::string upperName = Upper(fileName);
  for (int32_t scheme = 0; scheme <= 3; ++scheme) {
    for (const TypeRow& r : Rows(scheme)) {
      if (r.format != format || fileType != r.fileType) continue;
      if (!r.required || !r.extension) return true;
      if (upperName.find(Upper(std::string(".") + r.extension)) != std::string::npos) return true;
    }
  }
  return false;
}

std::string FontGetBaseFileName(Obj font) {
  // A stored PostScript name is used as it stands. Only a missing or empty one leads to a name
  // built from the rows.
  if (const char* ps = TagDictGetCStr(font, tag::PostScriptFontName); ps && *ps) return ps;
  if (!LoadWidthTable() || !LoadWeightTable() || !LoadSlopeTable() || !LoadOpticalTable()) return {};
  int32_t width = WidthFindByName(Text(font, tag::NameWidth));
  // The extra test for a missing entry is needed because Text() turns it into an empty string, and
  // that can match a row with an empty abbreviation. The default row is wanted instead.
  if (!TagDictGetCStr(font, tag::NameWidth) || width < 0) width = WidthTable()->defaultIndex;
  int32_t weight = WeightFindByName(Text(font, tag::NameWeight));
  if (!TagDictGetCStr(font, tag::NameWeight) || weight < 0) weight = WeightTable()->defaultIndex;
  int32_t slope = SlopeFindByName(Text(font, tag::NameSlope));
  if (!TagDictGetCStr(font, tag::NameSlope) || slope < 0) slope = SlopeTable()->defaultIndex;
  return BuildPostScriptName(width, weight, slope, Text(font, tag::NameOther), Text(font, tag::FamilyName));
}

}  // namespace kip
