/*
 * Builds glyph references and the ordered lists made of them: coverages, and class definitions
 * that pair each reference with a class value. Table reads check the size against a limit and
 * reserve room before they append. Resolving a reference takes its name from the font, and gives
 * the glyph a name there if it has none, so it can change the font. References are compared by
 * name, not by glyph index, so after a renaming the lists must be resolved again. A memo shortens
 * repeated resolving of the same glyphs.
 */
#include "kip/engine/opentype/ot_coverage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "kip/engine/font/encoding.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"

namespace eng {

namespace {

// The last glyph index a range may reach: the font's last glyph, or 65,535
// without a font.
int LastGlyph(const FONT* font) {
  if (font == nullptr) return 0xFFFF;
  const int n = font->GlyphCount();
  // A font of 100 glyphs gives 99. A font without glyphs gives -1, which makes every clamped range
  // empty.
  return n > 0 ? (n - 1 < 0xFFFF ? n - 1 : 0xFFFF) : -1;
}

// Whether the glyph's reference is made from its own name (else resolving
// gives the glyph a name first).
bool NamesItself(const GLYPH* g) {
  const char* own = g->GetName();
  // Any name that merely starts with "null", such as "null12", counts as no name.
  return own != nullptr && own[0] != '\0' && std::strncmp(own, "null", 4) != 0;
}

bool NameTaken(FONT* font, const std::string& name) {
  int index = -1;
  return font->FindGlyphByName(name.c_str(), &index, 0) != 0;
}

// `total` plus the references of the `ranges` range records (start, end,
// value) at the buffer's position, with each end clamped to `last`; the
// buffer is left at the first record.  A sum over kMaxReferences is malformed
// input, refused before anything is appended.
int64_t RangesTotal(OT_BUFFER& buffer, uint32_t ranges, int last, int64_t total) {
  const uint32_t first = buffer.Position();
  for (uint32_t r = 0; r < ranges; ++r) {
    const int start = static_cast<int>(buffer.ReadU16());
    const int end = std::min(static_cast<int>(buffer.ReadU16()), last);
    buffer.ReadU16();
    // With last = 15 a range from 10 to 20 counts 6 references; a range whose end lies before its
    // start counts none.
    if (end >= start) total += end - start + 1;
    if (total > OT_COVERAGE::kMaxReferences) Throw(kErrRange);
  }
  buffer.Seek(first);
  return total;
}

}  // namespace

// --- OT_GLYPHREF --------------------------------------------------------------

void OT_GLYPHREF::SetName(const char* text, const NAMETABLE* table) {
  // A null text leaves the earlier name and name index in place.
  if (text == nullptr) return;
  std::strncpy(name, text, kNameBytes - 1);
  // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
  // Longer names are cut, and the table search below sees the cut form.
  name[kNameBytes - 1] = '\0';
  const int entry = table != nullptr ? table->SearchNameIndex(name) : -1;
  // An entry that does not fit the signed 16-bit field is treated as not found, and comparison
  // then falls back to the text.
  nameIndex = entry >= 0 && entry <= 0x7FFF ? static_cast<int16_t>(entry) : -1;
}

void OT_GLYPHREF::Clear() {
  glyphIndex = 0xFFFF;
  nameIndex = -1;
  name[0] = '\0';
}

// Rebuilds the reference from a glyph index. Without a font only the index is set and the name
// stays empty.
void OT_GLYPHREF::Resolve(FONT* font, int glyph) {
  Clear();
  glyphIndex = static_cast<uint16_t>(glyph);
  if (font == nullptr) return;
  GLYPH* g = font->GetGlyph(glyph);
  glyphClass = g != nullptr && g->anchors != nullptr ? g->anchors->glyphClass : 0;
  char text[32];
  // An index with no glyph behind it still gets a name, "_<index>", but only in the reference; the
  // font is not touched.
  if (g == nullptr) {
    std::snprintf(text, sizeof text, "_%d", glyph);
    SetName(text, font->nameTable);
    return;
  }
  if (NamesItself(g)) {
    SetName(g->GetName(), font->nameTable);
    return;
  }
  // The glyph gets a name in the font: the standard name of the first of
  // its Unicode values whose name no glyph of the font has yet (with one
  // value too, so that two glyphs never share a name), else "_<index>".
  std::string chosen;
  const NAMETABLE* table = font->nameTable;
  const int n = g->GetUnicodeCount();
  for (int i = 0; i < n && chosen.empty(); ++i) {
    const uint32_t value = g->GetUnicode(i);
    std::string candidate;
    if (table != nullptr) {
      candidate = table->NameForUnicode(value);
    } else if (value != 0xFFFF && value <= 0x10FFFF) {
      // Without a name table, 0x41 becomes "uni0041" and 0x1F600 becomes "u1F600".
      std::snprintf(text, sizeof text, value > 0xFFFF ? "u%X" : "uni%04X", static_cast<unsigned>(value));
      candidate = text;
    }
    // A name that is already taken sends the loop on to the glyph's next Unicode value.
    if (!candidate.empty() && !NameTaken(font, candidate)) chosen = candidate;
  }
  if (chosen.empty()) {
    // IsAutoGlyphName recognises this form, so the naming passes for substitutions can replace it
    // later.
    std::snprintf(text, sizeof text, "_%d", glyph);
    chosen = text;
  }
  // The name is stored in the font as well, so that resolving this glyph again finds it instead of
  // choosing another.
  g->SetName(chosen.c_str(), 1);
  SetName(chosen.c_str(), font->nameTable);
}

bool OT_GLYPHREF::NameEquals(const char* text) const { return text != nullptr && std::strcmp(name, text) == 0; }

bool OT_GLYPHREF::operator==(const OT_GLYPHREF& other) const {
  // Name indices decide only when both sides have one; otherwise the texts are compared, even if
  // one side has an index.
  if (nameIndex >= 0 && other.nameIndex >= 0) return nameIndex == other.nameIndex;
  return std::strcmp(name, other.name) == 0;
}

// Searches for the glyph this reference names and stores its index. codes, if given, must hold an
// entry for each glyph of the font. After a search without a match glyphIndex is 0 and the result
// is -1, so the result is what tells success.
int OT_GLYPHREF::FindInFont(const FONT* font, const int16_t* codes) {
  if (font == nullptr) return -1;
  glyphIndex = 0;
  for (int i = 0; i < font->GlyphCount(); ++i) {
    if (codes != nullptr && codes[i] >= 0) {
      if (codes[i] == nameIndex) {
        glyphIndex = static_cast<uint16_t>(i);
        return i;
      }
      continue;
    }
    // This glyph has no code although the reference has a name index, so the two cannot match and
    // the text comparison is skipped.
    if (codes != nullptr && codes[i] < 0 && nameIndex >= 0) continue;
    const GLYPH* g = font->GetGlyph(i);
    const char* own = g != nullptr ? g->GetName() : nullptr;
    if (own != nullptr && std::strcmp(own, name) == 0) {
      glyphIndex = static_cast<uint16_t>(i);
      return i;
    }
  }
  return -1;
}

// --- OT_COVERAGE ----------------------------------------------------------------

OT_COVERAGE::OT_COVERAGE(const char* text) {
  glyphs.Default() = OT_GLYPHREF();
  if (text == nullptr) return;
  std::string piece;
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c == '\0' || c == ' ' || c == ',' || c == '\n' || c == '\t') {
      // Runs of separators give no empty references: in "A, B" the comma closes "A" and the space
      // finds nothing to add. The terminating zero closes the last piece.
      if (!piece.empty()) Append(OT_GLYPHREF(piece.c_str()));
      piece.clear();
      if (c == '\0') break;
    } else {
      piece += c;
    }
  }
}

// The base is constructed afresh, so a name set on the other object is not carried over.
// Assignment likewise leaves the target's own name alone.
OT_COVERAGE::OT_COVERAGE(const OT_COVERAGE& other)
    : OT_OBJECT(), glyphs(other.glyphs), classIndex(other.classIndex), groupIndex(other.groupIndex) {}

OT_COVERAGE& OT_COVERAGE::operator=(const OT_COVERAGE& other) {
  if (this != &other) {
    glyphs = other.glyphs;
    classIndex = other.classIndex;
    groupIndex = other.groupIndex;
  }
  return *this;
}

// A linear search by name; OT_COVERAGE_INDEX answers the same kind of question from a map when
// many lookups are made.
int OT_COVERAGE::Find(const OT_GLYPHREF& ref) const {
  for (int i = 0; i < Count(); ++i)
    if (At(i) == ref) return i;
  return -1;
}

int OT_COVERAGE::FindGlyph(int glyph) const {
  // The argument is cut to 16 bits, so -1 finds an entry with index 0xFFFF, the value of a cleared
  // reference.
  for (int i = 0; i < Count(); ++i)
    if (At(i).glyphIndex == static_cast<uint16_t>(glyph)) return i;
  return -1;
}

// Compares the first count entries with the run from position on. The coverage may be longer than
// count, a run that is too short fails, and a count of 0 matches.
int OT_COVERAGE::MatchesRunAt(const OT_COVERAGE& run, int position, int count) const {
  if (Count() < count) return 0;
  for (int i = 0; i < count; ++i) {
    if (position + i >= run.Count() || position + i < 0) return 0;
    if (At(i) != run.At(position + i)) return 0;
  }
  return 1;
}

int OT_COVERAGE::SameGlyphs(const OT_COVERAGE& other) const {
  if (Count() != other.Count()) return 0;
  for (int i = 0; i < Count(); ++i)
    if (At(i) != other.At(i)) return 0;
  return 1;
}

// Appends to the references already present, so the limit applies to old and new ones together.
void OT_COVERAGE::Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) {
  const uint32_t format = buffer.ReadU16(offset);
  if (format == 1) {
    const uint32_t count = buffer.ReadU16();
    buffer.Need(uint64_t{count} * 2);
    if (Count() + static_cast<int64_t>(count) > kMaxReferences) Throw(kErrRange);
    buffer.Spend(count);
    glyphs.Reserve(Count() + static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) Append(OT_GLYPHREF(font, static_cast<int>(buffer.ReadU16())));
    return;
  }
  if (format != 2) Throw(kErrFormat);
  const uint32_t ranges = buffer.ReadU16();
  buffer.Need(uint64_t{ranges} * 6);
  const int last = LastGlyph(font);
  // First pass: the total, so that a hostile table fails before anything
  // is appended.
  const int64_t total = RangesTotal(buffer, ranges, last, Count());
  // total started from the present count, so the difference is just what this table adds.
  buffer.Spend(static_cast<uint64_t>(total - Count()));
  glyphs.Reserve(static_cast<int>(total));
  for (uint32_t r = 0; r < ranges; ++r) {
    const int start = static_cast<int>(buffer.ReadU16());
    // Must clamp exactly as RangesTotal does, or the number appended would differ from the number
    // checked and reserved.
    const int end = std::min(static_cast<int>(buffer.ReadU16()), last);
    buffer.ReadU16();  // StartCoverageIndex: the order gives it
    // g is an int, so the loop also ends for a range that reaches 65,535, where a 16-bit counter
    // would wrap.
    for (int g = start; g <= end; ++g) Append(OT_GLYPHREF(font, g));
  }
}

void OT_COVERAGE::Resolve(FONT* font) {
  for (int i = 0; i < Count(); ++i) {
    OT_GLYPHREF* ref = glyphs.At(i);
    // The index is passed by value, so the Clear inside Resolve cannot lose it.
    ref->Resolve(font, ref->glyphIndex);
  }
}

void OT_COVERAGE::Resolve(OT_GLYPHREF_MEMO& memo) {
  for (int i = 0; i < Count(); ++i) {
    OT_GLYPHREF* ref = glyphs.At(i);
    memo.Resolve(ref, ref->glyphIndex);
  }
}

// --- OT_GLYPHREF_MEMO -------------------------------------------------------

void OT_GLYPHREF_MEMO::Resolve(OT_GLYPHREF* ref, int glyph) {
  if (const auto found = known_.find(glyph); found != known_.end()) {
    *ref = found->second;
    return;
  }
  ref->Resolve(font_, glyph);
  const GLYPH* g = font_ != nullptr ? font_->GetGlyph(glyph) : nullptr;
  // Tested after resolving, so a glyph that has just been given its name qualifies. Missing
  // glyphs, and all glyphs when there is no font, are resolved anew each time.
  if (g != nullptr && NamesItself(g)) known_.emplace(glyph, *ref);
}

// --- OT_CLASSDEFINITION -----------------------------------------------------------

void OT_CLASSDEFINITION::Add(FONT* font, int glyph, uint16_t value) {
  const OT_GLYPHREF ref(font, glyph);
  glyphs.Append(&ref);
  classes.Append(&value);
}

void OT_CLASSDEFINITION::Read(OT_BUFFER& buffer, uint32_t offset, FONT* font) {
  const uint32_t format = buffer.ReadU16(offset);
  if (format == 1) {
    const uint32_t startGlyph = buffer.ReadU16();
    uint32_t count = buffer.ReadU16();
    buffer.Need(uint64_t{count} * 2);
    // Glyph indices stop at 65,535 rather than wrap to 0.
    if (startGlyph + count > 0x10000) count = 0x10000 - startGlyph;
    if (Count() + static_cast<int64_t>(count) > OT_COVERAGE::kMaxReferences) Throw(kErrRange);
    buffer.Spend(count);
    glyphs.Reserve(Count() + static_cast<int>(count));
    classes.Reserve(Count() + static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
      Add(font, static_cast<int>(startGlyph + i), static_cast<uint16_t>(buffer.ReadU16()));
    return;
  }
  if (format != 2) Throw(kErrFormat);
  const uint32_t ranges = buffer.ReadU16();
  buffer.Need(uint64_t{ranges} * 6);
  const int last = LastGlyph(font);
  const int total = static_cast<int>(RangesTotal(buffer, ranges, last, Count()));
  buffer.Spend(static_cast<uint64_t>(total - Count()));
  glyphs.Reserve(total);
  classes.Reserve(total);
  for (uint32_t r = 0; r < ranges; ++r) {
    const int start = static_cast<int>(buffer.ReadU16());
    const int end = std::min(static_cast<int>(buffer.ReadU16()), last);
    const uint16_t value = static_cast<uint16_t>(buffer.ReadU16());
    for (int g = start; g <= end; ++g) Add(font, g, value);
  }
}

// Appends the matching glyphs to whatever the coverage already holds and returns how many were
// added. Glyphs the definition does not list are not reported, even for value 0.
int OT_CLASSDEFINITION::CollectClass(OT_COVERAGE* coverage, int value) const {
  int n = 0;
  for (int i = 0; i < Count(); ++i) {
    if (*classes.At(i) == static_cast<uint16_t>(value)) {
      coverage->Append(*glyphs.At(i));
      ++n;
    }
  }
  return n;
}

// An empty definition gives 0, the same as one that lists only class 0.
int OT_CLASSDEFINITION::MaxClass() const {
  int most = 0;
  for (int i = 0; i < classes.Count(); ++i)
    if (*classes.At(i) > most) most = *classes.At(i);
  return most;
}

// Counts the values that occur, not the range they span: classes 1, 1 and 3 give 2, while MaxClass
// gives 3. Class 0 counts only if it is listed.
int OT_CLASSDEFINITION::DistinctClassCount() const {
  std::set<uint16_t> seen;
  for (int i = 0; i < classes.Count(); ++i) seen.insert(*classes.At(i));
  return static_cast<int>(seen.size());
}

void OT_CLASSDEFINITION::Resolve(FONT* font) {
  for (int i = 0; i < Count(); ++i) {
    OT_GLYPHREF* ref = glyphs.At(i);
    ref->Resolve(font, ref->glyphIndex);
  }
}

// --- OT_VALUE -------------------------------------------------------------------

void OT_VALUE::Read(OT_BUFFER& buffer, uint32_t position, uint32_t format) {
  // Fields whose format bit is clear are not stored in the table, so they must start out at zero.
  ClearValues();
  if (position != NO_SEEK) buffer.Seek(position);
  buffer.Need(Size(format));
  // Stored values follow the order of the bits, lowest first. Format 0x0005 takes two values from
  // the buffer, the first for bit 0 and the second for bit 2.
  for (int bit = 0; bit < kFieldCount; ++bit)
    if (format & (1u << bit)) values[bit] = buffer.ReadS16();
}

// Two bytes for each of the low twelve bits that is set; higher bits add nothing, so 0x0005 and
// 0x1005 both give 4.
uint32_t OT_VALUE::Size(uint32_t format) {
  return 2 * static_cast<uint32_t>(__builtin_popcount(format & 0x0FFFu));
}

}  // namespace eng
