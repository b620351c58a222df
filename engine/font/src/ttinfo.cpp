// TTINFO: defaults, comparison, stems and zones, records, rescaling,
// copying and the stream forms.
#include "kip/engine/font/ttinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Keeps a font's TrueType settings: builds defaults for an em size, edits and compares the lists,
// converts measures to another em and moves everything through byte streams. Most measures are in
// em units, so unitsPerEm must change together with them. Each Write method has a Read partner
// that depends on the same field order. The list readers collect into local vectors and replace
// the members only after the stream read well, while ReadTaggedBlock stores straight into the
// fields. Some stem forms carry only part of a stem, so the stems they refine have to be in the
// lists first.
constexpr uint8_t kDefaultSizes[TTINFO::kSizeCount] = {9,  10, 11, 12, 13, 15, 16, 17, 19, 21, 24, 27,
                                                       29, 32, 33, 37, 42, 46, 50, 54, 58, 67, 75};

// The whole array is zeroed first because the equality operators compare names with memcmp over
// all 64 bytes; leftovers behind the terminator would make equal names differ. At most 63 bytes
// are copied, so the last byte stays zero. Null gives an empty name.
void CopyName(char (&dst)[64], const char* text) {
  std::memset(dst, 0, sizeof dst);
  if (text != nullptr) std::strncpy(dst, text, sizeof dst - 1);
}

// The cast drops the fraction towards zero: 2048 * 0.009 = 18.432 gives 18, and 2048 * 0.7 =
// 1433.6 gives 1433, not 1434.
int Truncated(int em, double factor) { return static_cast<int>(em * factor); }

int16_t Scale16(double c, double v) { return static_cast<int16_t>(RoundToInt(c * v)); }

// A count read from a stream, refused (-1) when negative or when the bytes
// left cannot hold that many records of at least minBytes each.
int32_t CountFor(BYTESTREAM* s, int minBytes, int32_t limit = INT32_MAX) {
  const int32_t n = s->GetInt();
  // The product is taken in 64 bits so that a huge count cannot overflow and slip under the limit.
  // With 10 bytes left and minBytes 3, a count of 3 passes and 4 is refused, which also bounds
  // what callers reserve.
  if (s->Failed() || n < 0 || n > limit || static_cast<int64_t>(n) * minBytes > s->Remaining()) return -1;
  return n;
}

int Done(const BYTESTREAM* s) { return s->Failed() ? 0 : 1; }

template <typename T>
void Assign(DYNARRAY<T>* list, const std::vector<T>& items) {
  // The list is emptied before the append, so the items replace the old contents. An empty vector
  // skips Append and leaves the list empty.
  list->SetCount(0);
  if (!items.empty()) list->Append(items.data(), static_cast<int>(items.size()));
}

template <typename T>
std::vector<T> Items(const DYNARRAY<T>& list) {
  return std::vector<T>(list.Elements().begin(), list.Elements().end());
}

}  // namespace

// --- TTSTEM and ZONE -------------------------------------------------------------------

TTSTEM::TTSTEM(int w, int em) {
  // Complete fills only thresholds that are 0, so they must be zeroed before it runs.
  for (int16_t& t : thresholds) t = 0;
  Complete(w, em);
}

// Threshold k is the smallest size at which width * size / em reaches k + 1.5. For width 100 and
// em 2048, k = 0 gives 3 * 2048 / 200 = 30.72, so 31, and k = 1 gives 51.2, so 52. Thresholds that
// are already set are kept, so a caller can supply some and have the rest derived.
void TTSTEM::Complete(int w, int em) {
  width = static_cast<uint16_t>(w);
  for (int k = 0; k < 5; ++k) {
    if (thresholds[k] != 0) continue;
    // A zero width would divide by zero below, so its unset thresholds stay 0.
    if (width == 0) continue;
    const double t = std::ceil((2.0 * k + 3.0) * em / (2.0 * width));
    // A narrow stem in a large em can pass the 16-bit range, so the value is clamped before the
    // cast: width 1 and em 32000 give 48000 for k = 0, stored as 32767.
    thresholds[k] = static_cast<int16_t>(t > 32767 ? 32767 : (t < -32768 ? -32768 : t));
  }
}

void TTSTEM::SetName(const char* text) { CopyName(name, text); }

bool TTSTEM::operator==(const TTSTEM& o) const {
  // The name comparison covers the bytes behind the terminator too, so names have to be written
  // with a zeroed tail, as SetName and ReadNamedStems do.
  return width == o.width && value == o.value && std::memcmp(thresholds, o.thresholds, sizeof thresholds) == 0 &&
         std::memcmp(name, o.name, sizeof name) == 0;
}

void ZONE::SetName(const char* text) { CopyName(name, text); }

// Two zones are equal when their hints agree as they stand or after the other one is reversed, so
// one zone described from either end still matches. The names must agree in both cases.
bool ZONE::operator==(const ZONE& o) const {
  const bool same = hint.position == o.hint.position && hint.width == o.hint.width;
  HINT reversed = o.hint;
  reversed.Reverse();
  const bool matches = same || (hint.position == reversed.position && hint.width == reversed.width);
  return matches && std::memcmp(name, o.name, sizeof name) == 0;
}

int NearestDistance(const int32_t* values, int count, int32_t target) {
  // With nothing to measure against, the answer is the fixed distance 65536 and not an error code.
  if (values == nullptr || count <= 0) return 65536;
  int64_t best = INT64_MAX;
  // Subtracting in 64 bits keeps extreme values from overflowing, and the final minimum brings the
  // result back into int range. For values 10 and 50 and target 42 the result is 8.
  for (int i = 0; i < count; ++i) best = std::min<int64_t>(best, std::llabs(static_cast<int64_t>(values[i]) - target));
  return static_cast<int>(std::min<int64_t>(best, INT32_MAX));
}

// --- NAMERECORD and CMAPRECORD ----------------------------------------------------------

bool NAMERECORD::Matches(int platform, int encoding, int language, int id) const {
  // A negative platform, encoding or language matches any value; nameId has no such wildcard and
  // must be equal.
  return nameId == id && (platform < 0 || platform == platformId) && (encoding < 0 || encoding == encodingId) &&
         (language < 0 || language == languageId);
}

namespace {

// The escaped-text decoder of both text widths: escapes of `digits` hex
// digits; an escape cut short by the end is dropped.
template <typename At>
std::u16string DecodeEscaped(At at, int digits) {
  // Reads units until a zero one. A doubled backslash gives one backslash, and a single one starts
  // a hex escape: with two digits \41 gives the unit 0x41, and with four digits the same unit is
  // written \0041.
  std::u16string out;
  for (size_t i = 0; at(i) != 0;) {
    const uint16_t c = at(i);
    if (c != '\\') {
      out.push_back(static_cast<char16_t>(c & (sizeof(c) == 2 ? 0xFFFF : 0xFF)));
      ++i;
      continue;
    }
    if (at(i + 1) == '\\') {
      out.push_back(u'\\');
      i += 2;
      continue;
    }
    // Room for the longest escape of four digits plus a terminator for strtoul. Only the low byte
    // of each unit is kept, and the loop stops at the end of the text so that nothing behind the
    // zero unit is read.
    char hex[5] = {};
    int n = 0;
    for (; n < digits && at(i + 1 + n) != 0; ++n) hex[n] = static_cast<char>(at(i + 1 + n) & 0xFF);
    i += 1 + n;
    if (n < digits) break;
    char* end = nullptr;
    const unsigned long v = std::strtoul(hex, &end, 16);
    // If strtoul finds no number, end still points at hex and no unit is added, although the
    // characters of the escape have already been skipped.
    if (end != hex) out.push_back(static_cast<char16_t>(v));
  }
  return out;
}

}  // namespace

// platformId decides how many digits an escape has, two for platform 1 and four otherwise, so it
// must be set before the text. The old text is dropped first, even when the new one is null.
void NAMERECORD::SetTextFromEscaped(const char* escaped) {
  text.reset();
  if (escaped == nullptr) return;
  std::u16string t = DecodeEscaped(
      [escaped](size_t i) { return static_cast<uint16_t>(static_cast<unsigned char>(escaped[i])); },
      platformId == 1 ? 2 : 4);
  // A text that decodes to nothing leaves the member unset instead of holding an empty string;
  // SetNameRecord relies on this to see that there is nothing to store.
  if (!t.empty()) text = std::move(t);
}

void NAMERECORD::SetTextFromEscapedUtf16(const uint16_t* escaped) {
  text.reset();
  if (escaped == nullptr) return;
  // Each unit counts as one character; digits come from their low bytes.
  std::u16string t = DecodeEscaped([escaped](size_t i) { return escaped[i]; }, platformId == 1 ? 2 : 4);
  if (!t.empty()) text = std::move(t);
}

// ASCII other than the backslash passes unchanged and the rest becomes a hex escape in the width
// that SetTextFromEscaped expects for this platform: 0x00E9 becomes \E9 on platform 1 and \00E9
// elsewhere. The backslash itself goes out as \5C or \005C. A zero unit adds nothing and returns
// 0.
int NAMERECORD::EscapeChar(std::string* out, uint16_t unit, bool append) const {
  char piece[8];
  if (unit < 128 && unit != '\\') {
    piece[0] = static_cast<char>(unit);
    piece[1] = 0;
  } else if (platformId == 1) {
    std::snprintf(piece, sizeof piece, "\\%.2X", unit & 0xFF);
  } else {
    std::snprintf(piece, sizeof piece, "\\%.4X", unit);
  }
  if (append) {
    out->append(piece);
  } else {
    out->assign(piece);
  }
  return static_cast<int>(std::strlen(piece));
}

std::string NAMERECORD::GetEscapedText(int room) const {
  std::string out;
  if (!text) return out;
  for (char16_t u : *text) {
    // One unit takes up to five characters, so the loop stops while a full escape still fits and
    // never cuts one in half. With room 10 it may add to a text of 4 characters and end at 9,
    // which leaves a place for a terminator; a room of 5 or less gives an empty string.
    if (static_cast<int>(out.size()) >= room - 5) break;
    EscapeChar(&out, static_cast<uint16_t>(u), true);
  }
  return out;
}

// room counts units including the terminator, so at most room - 1 units are copied and longer text
// is cut. Unset text gives an empty string, and with a room of 0 or less nothing is written.
void NAMERECORD::GetText(uint16_t* out, int room) const {
  if (out == nullptr) return;
  if (!text || room <= 0) {
    if (room > 0) out[0] = 0;
    return;
  }
  const size_t n = std::min(static_cast<size_t>(room - 1), text->size());
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>((*text)[i]);
  out[n] = 0;
}

bool NAMERECORD::operator==(const NAMERECORD& o) const {
  if (!Matches(o.platformId, o.encodingId, o.languageId, o.nameId)) return false;
  const std::u16string empty;
  // Unset and empty text count as equal. WriteNameRecords stores both as length 0 and
  // ReadNameRecords returns an empty string, so a record without text still equals its copy after
  // a round trip.
  return (text ? *text : empty) == (o.text ? *o.text : empty);
}

// Negative platform, encoding and language are wildcards as for name records, but the source kind
// must be equal.
bool CMAPRECORD::Matches(int platform, int encoding, int language, int kind) const {
  return sourceKind == kind && (platform < 0 || platform == platformId) && (encoding < 0 || encoding == encodingId) &&
         (language < 0 || language == languageId);
}

// Ids, source kind and source name decide equality; format and tableValue take no part, so
// TTINFO::Equals does not notice a change in them either.
bool CMAPRECORD::operator==(const CMAPRECORD& o) const {
  return Matches(o.platformId, o.encodingId, o.languageId, o.sourceKind) &&
         std::memcmp(sourceName, o.sourceName, sizeof sourceName) == 0;
}

std::string CMAPRECORD::GetSourceLabel() const {
  switch (sourceKind) {
    case 0: return "[Unicode]";
    // Only kind 1 uses the stored name. strnlen bounds the length in case all bytes of the array
    // are in use.
    case 1: return std::string(sourceName, strnlen(sourceName, sizeof sourceName));
    case 2: return "[Font window]";
    default: return {};
  }
}

void CMAPRECORD::SetSourceName(const char* text) { CopyName(sourceName, text); }

// --- TTINFO ------------------------------------------------------------------------------

TTINFO::TTINFO() { SetDefaults(2048); }

// The order of this table is part of the stream form: entry i travels under the tag 'A' + i in the
// tagged block. Moving an entry would make older streams load into the wrong fields. The index is
// not checked and must be 0 to 9.
int32_t* TTINFO::ScriptValue(int i) {
  int32_t* values[10] = {&subscriptXSize,     &subscriptYSize,     &subscriptXOffset,   &subscriptYOffset,
                         &superscriptXSize,   &superscriptYSize,   &superscriptXOffset, &superscriptYOffset,
                         &strikeoutSize,      &strikeoutPosition};
  return values[i];
}

// Measures are fractions of em, cut towards zero: for 2048 the typo ascender is 1536 and the
// descender -512. nameRecords, cmapRecords and zoneDeltas are not touched, so calling this on a
// record in use keeps them.
void TTINFO::SetDefaults(int em) {
  stemsH.SetCount(0);
  stemsV.SetCount(0);
  topZones.SetCount(0);
  bottomZones.SetCount(0);
  ppemRanges.SetCount(0);
  for (auto& p : programs) p.clear();
  std::memset(headerInts, 0, sizeof headerInts);
  // The engine preferences carry no switch for bit 0x00040000 yet.
  flags = 0x00020000;
  unitsPerEm = static_cast<uint16_t>(em);
  headFlags = 0;
  headValue1 = 68;
  headValue2 = 48;
  headValue3 = 0;
  headValue4 = 255;
  lowestRecPpem = 9;
  fontDirectionHint = 2;
  SetMacTime(created, EngineNow());
  hheaLineGap = static_cast<int16_t>(Truncated(em, 0.009));
  weightClass = 400;
  widthClass = 5;
  // The engine preferences carry no default embedding bits yet.
  embedding = 0;
  superscriptXSize = Truncated(em, 0.7);
  superscriptYSize = Truncated(em, 0.65);
  superscriptXOffset = 0;
  superscriptYOffset = Truncated(em, 0.477);
  // The subscript sizes copy the superscript ones, which therefore have to be set first.
  subscriptXSize = superscriptXSize;
  subscriptYSize = superscriptYSize;
  subscriptXOffset = 0;
  subscriptYOffset = Truncated(em, 0.14);
  strikeoutSize = Truncated(em, 0.05);
  strikeoutPosition = Truncated(em, 0.25);
  familyClass = 0;
  osValue1 = osValue2 = 0;
  std::memset(unicodeRanges, 0, sizeof unicodeRanges);
  std::memset(osBytes, 0, sizeof osBytes);
  typoAscender = Truncated(em, 0.75);
  typoDescender = Truncated(em, -0.25);
  typoLineGap = 0;
  // The hhea pair starts equal to the typo pair, so these lines must follow the typo assignments.
  hheaAscender = static_cast<int16_t>(typoAscender);
  hheaDescender = static_cast<int16_t>(typoDescender);
  osValue3 = 0;
  osValue4 = 0;
  winAscent = winDescent = 0;
  // Fresh size lists each time: the old ones are released by assignment.
  sizeListA.assign(std::begin(kDefaultSizes), std::end(kDefaultSizes));
  sizeListB = sizeListA;
  extraValues.clear();
  extraTriples.clear();
}

// Returns the index of the first entry for this zone and size, or -1 when there is none.
int TTINFO::FindZoneDelta(int zone, int size) const {
  for (size_t i = 0; i < zoneDeltas.size(); ++i) {
    if (zoneDeltas[i].zone == zone && zoneDeltas[i].size == size) return static_cast<int>(i);
  }
  return -1;
}

// Empties the records, programs, size lists and extra lists only. Stems, zones, ranges and the
// scalar fields keep their values; SetDefaults is the call that sets those again.
void TTINFO::Reset() {
  nameRecords.clear();
  cmapRecords.clear();
  for (auto& p : programs) p.clear();
  sizeListA.clear();
  sizeListB.clear();
  extraValues.clear();
  extraTriples.clear();
}

bool TTINFO::Equals(const TTINFO& o) const {
  // Lists are compared position by position after their counts, so the same stems in another order
  // are unequal. Zones go through ZONE's own operator and may match reversed.
  auto sameList = [](const auto& a, const auto& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i) {
      if (!(*a.At(i) == *b.At(i))) return false;
    }
    return true;
  };
  if (!sameList(stemsH, o.stemsH) || !sameList(stemsV, o.stemsV) || !sameList(topZones, o.topZones) ||
      !sameList(bottomZones, o.bottomZones) || !sameList(ppemRanges, o.ppemRanges) || zoneDeltas != o.zoneDeltas) {
    return false;
  }
  if (nameRecords != o.nameRecords || cmapRecords != o.cmapRecords) return false;
  for (int i = 0; i < 3; ++i) {
    if (programs[i] != o.programs[i]) return false;
  }
  if (sizeListA != o.sizeListA || sizeListB != o.sizeListB || extraValues != o.extraValues ||
      extraTriples != o.extraTriples) {
    return false;
  }
  return std::memcmp(headerInts, o.headerInts, sizeof headerInts) == 0 && flags == o.flags &&
         unitsPerEm == o.unitsPerEm && headFlags == o.headFlags && headValue1 == o.headValue1 &&
         headValue2 == o.headValue2 && headValue3 == o.headValue3 && headValue4 == o.headValue4 &&
         hheaLineGap == o.hheaLineGap && hheaAscender == o.hheaAscender && hheaDescender == o.hheaDescender &&
         lowestRecPpem == o.lowestRecPpem && fontDirectionHint == o.fontDirectionHint &&
         created[0] == o.created[0] && created[1] == o.created[1] && weightClass == o.weightClass &&
         widthClass == o.widthClass && embedding == o.embedding && subscriptXSize == o.subscriptXSize &&
         subscriptYSize == o.subscriptYSize && subscriptXOffset == o.subscriptXOffset &&
         subscriptYOffset == o.subscriptYOffset && superscriptXSize == o.superscriptXSize &&
         superscriptYSize == o.superscriptYSize && superscriptXOffset == o.superscriptXOffset &&
         superscriptYOffset == o.superscriptYOffset && strikeoutSize == o.strikeoutSize &&
         strikeoutPosition == o.strikeoutPosition && familyClass == o.familyClass && osValue1 == o.osValue1 &&
         osValue2 == o.osValue2 && std::memcmp(unicodeRanges, o.unicodeRanges, sizeof unicodeRanges) == 0 &&
         std::memcmp(osBytes, o.osBytes, sizeof osBytes) == 0 && typoAscender == o.typoAscender &&
         typoDescender == o.typoDescender && typoLineGap == o.typoLineGap && osValue3 == o.osValue3 &&
         osValue4 == o.osValue4 && winAscent == o.winAscent && winDescent == o.winDescent;
}

// --- stems --------------------------------------------------------------------------------

int TTINFO::FindFirstByWidth(int width) const {
  // Searches stemsH and returns the lowest index when several stems share the width, or -1.
  for (int i = 0; i < stemsH.Count(); ++i) {
    if (stemsH.At(i)->width == width) return i;
  }
  return -1;
}

int TTINFO::FindSecondByWidth(int width) const {
  // The same search over stemsV; its result is an index into that list and not into stemsH.
  for (int i = 0; i < stemsV.Count(); ++i) {
    if (stemsV.At(i)->width == width) return i;
  }
  return -1;
}

// Evens out thresholds that lie close together, over both stem lists at once and separately for
// each of the first four thresholds; the fifth is left alone. Values are sorted, cut into groups,
// and each group takes its root mean square. For k = 0 and values 30, 40 and 50, the first two
// become 35 and 50 stays.
void TTINFO::Cluster() {
  struct Entry {
    int value;
    // Points into the live lists, so neither list may grow or shrink until the values have been
    // written back.
    TTSTEM* stem;
  };
  if (stemsH.Count() == 0 && stemsV.Count() == 0) return;
  for (int k = 0; k < 4; ++k) {
    std::vector<Entry> entries;
    for (DYNARRAY<TTSTEM>* list : {&stemsH, &stemsV}) {
      for (int i = 0; i < list->Count(); ++i) entries.push_back({list->At(i)->thresholds[k], list->At(i)});
    }
    if (entries.empty()) return;
    // The scan below compares each value with the smallest of its group and needs them in
    // ascending order, with each group in one run.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.value < b.value; });
    auto close = [&](size_t s, size_t e, int64_t q) {
      const int64_t n = static_cast<int64_t>(e - s);
      if (n < 2) return;
      // q is the sum of squares of the group, divided by n as integers before the root: for 30 and
      // 40, (900 + 1600) / 2 = 1250, whose root 35.36 rounds to 35. A group of one returns earlier
      // and keeps its value.
      const int16_t v = static_cast<int16_t>(RoundToInt(std::sqrt(static_cast<double>(q / n))));
      for (size_t j = s; j < e; ++j) entries[j].value = v;
    };
    size_t s = 0;
    int c = entries[0].value;
    int64_t q = static_cast<int64_t>(c) * c;
    for (size_t j = 1; j < entries.size(); ++j) {
      const int v = entries[j].value;
      // c stays the first and smallest value of the group, so a chain of small steps cannot
      // stretch it without end. The allowed gap narrows with k: from 30 it is 15 for k = 0 but 30
      // / 5 = 6 for k = 3. So 40 joins 30 at k = 0, while 50 starts a new group.
      if (v - c > c / (k + 2)) {
        close(s, j, q);
        s = j;
        c = v;
        q = static_cast<int64_t>(v) * v;
      } else {
        q += static_cast<int64_t>(v) * v;
      }
    }
    // No larger value comes after the last group to close it, so it is closed here.
    close(s, entries.size(), q);
    for (const Entry& e : entries) e.stem->thresholds[k] = static_cast<int16_t>(e.value);
  }
}

// --- records ---------------------------------------------------------------------------------

int TTINFO::FindNameRecord(int platform, int encoding, int language, int nameId) const {
  // Negative platform, encoding or language act as wildcards through Matches; the first hit wins
  // and -1 means none.
  for (size_t i = 0; i < nameRecords.size(); ++i) {
    if (nameRecords[i].Matches(platform, encoding, language, nameId)) return static_cast<int>(i);
  }
  return -1;
}

// Replaces the matching record in place, so its index stays valid, or appends a new one, and
// returns the index used. The ids are filled in before the text because the platform sets the
// escape width.
int TTINFO::SetNameRecord(int platform, int encoding, int language, int nameId, const char* escapedText) {
  NAMERECORD r;
  r.platformId = static_cast<uint16_t>(platform);
  r.encodingId = static_cast<uint16_t>(encoding);
  r.languageId = static_cast<uint16_t>(language);
  r.nameId = static_cast<uint16_t>(nameId);
  r.SetTextFromEscaped(escapedText);
  // Text that is null or decodes to nothing changes no record, not even an existing one for these
  // ids. The result is then the last index, or -1 for an empty list.
  if (!r.text) return static_cast<int>(nameRecords.size()) - 1;
  const int found = FindNameRecord(platform, encoding, language, nameId);
  if (found >= 0) {
    nameRecords[static_cast<size_t>(found)] = std::move(r);
    return found;
  }
  nameRecords.push_back(std::move(r));
  return static_cast<int>(nameRecords.size()) - 1;
}

// Both ends must be equal; a range that merely contains or overlaps the pair is not found.
int TTINFO::FindRange(int first, int second) const {
  for (int i = 0; i < ppemRanges.Count(); ++i) {
    const PPEMRANGE* r = ppemRanges.At(i);
    if (r->first == first && r->second == second) return i;
  }
  return -1;
}

// A value of 0 means no entry: it deletes an existing range and adds nothing for a new one. New
// ranges go to the end, so the order holds only until the next insertion and SortRanges has to be
// called again.
void TTINFO::SetRange(int first, int second, int value) {
  const int i = FindRange(first, second);
  if (i >= 0) {
    if (value == 0) {
      ppemRanges.Delete(i);
    } else {
      ppemRanges.At(i)->value = static_cast<int16_t>(value);
    }
  } else if (value != 0) {
    const PPEMRANGE r{static_cast<int16_t>(first), static_cast<int16_t>(second), static_cast<int16_t>(value)};
    ppemRanges.Append(&r);
  }
}

void TTINFO::SortRanges() {
  // Sorts a copy by first and then second, and puts it back: (20,5), (10,9), (10,3) becomes
  // (10,3), (10,9), (20,5). Entries with the same pair keep their relative order.
  std::vector<PPEMRANGE> items = Items(ppemRanges);
  std::stable_sort(items.begin(), items.end(), [](const PPEMRANGE& a, const PPEMRANGE& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  Assign(&ppemRanges, items);
}

// --- whole record ----------------------------------------------------------------------------

bool TTINFO::HasTrueTypeData() const {
  // One non-empty program is enough. Failing that, headerInts[0] counts only when positive, the
  // entries 1, 3, 4 and 5 when they are not 0, and entry 2 is not looked at.
  for (const auto& p : programs) {
    if (!p.empty()) return true;
  }
  return headerInts[0] > 0 || headerInts[1] != 0 || headerInts[3] != 0 || headerInts[4] != 0 ||
         headerInts[5] != 0 || !extraTriples.empty();
}

// Converts the measures by the ratio of the new em to the old: from 2048 to 1000 a typo ascender
// of 1536 becomes 750. Programs and extraTriples are dropped, not converted. An unchanged em
// returns at once and keeps them.
void TTINFO::RescaleToEm(int newEm) {
  if (newEm == unitsPerEm) return;
  // The factor needs the old em, so it is taken before unitsPerEm is overwritten. An old em of 0
  // gives the factor 1, which keeps the measures and avoids a division by zero.
  const double c = unitsPerEm == 0 ? 1.0 : static_cast<double>(newEm) / unitsPerEm;
  for (int i = 0; i < 10; ++i) *ScriptValue(i) = RoundToInt(c * *ScriptValue(i));
  typoAscender = RoundToInt(c * typoAscender);
  typoDescender = RoundToInt(c * typoDescender);
  typoLineGap = RoundToInt(c * typoLineGap);
  osValue3 = static_cast<uint32_t>(RoundToInt(c * osValue3));
  winAscent = Scale16(c, winAscent);
  winDescent = Scale16(c, winDescent);
  unitsPerEm = static_cast<uint16_t>(newEm);
  for (auto& p : programs) p.clear();
  extraTriples.clear();
}

// Has no early return, so programs and headerInts are cleared even when the em stays the same. It
// also scales the hhea ascender and descender and puts headFlags, lowestRecPpem and
// fontDirectionHint back to their defaults.
void TTINFO::ResetForEm(int newEm) {
  for (auto& p : programs) p.clear();
  std::memset(headerInts, 0, sizeof headerInts);
  const double c = unitsPerEm == 0 ? 1.0 : static_cast<double>(newEm) / unitsPerEm;
  for (int i = 0; i < 10; ++i) *ScriptValue(i) = RoundToInt(c * *ScriptValue(i));
  typoAscender = RoundToInt(c * typoAscender);
  typoDescender = RoundToInt(c * typoDescender);
  typoLineGap = RoundToInt(c * typoLineGap);
  hheaAscender = Scale16(c, hheaAscender);
  hheaDescender = Scale16(c, hheaDescender);
  osValue3 = static_cast<uint32_t>(RoundToInt(c * osValue3));
  // The stored bits are read as unsigned before scaling: a value held as -25536 counts as 40000,
  // and halving the em gives 20000.
  winAscent = Scale16(c, static_cast<uint16_t>(winAscent));
  winDescent = Scale16(c, static_cast<uint16_t>(winDescent));
  unitsPerEm = static_cast<uint16_t>(newEm);
  headFlags = 0;
  lowestRecPpem = 9;
  fontDirectionHint = 2;
}

// Each bit of parts selects one group, and groups that are not selected keep their contents.
// Nothing is rescaled: bit 0x80 brings measures in the source's em, while unitsPerEm comes with
// 0x100, so copying one without the other is right only when both records share an em.
void TTINFO::CopyFrom(const TTINFO& o, int parts) {
  if (&o == this) return;
  if (parts & 4) nameRecords = o.nameRecords;
  if (parts & 8) cmapRecords = o.cmapRecords;
  if (parts & 2) {
    for (int i = 0; i < 3; ++i) programs[i] = o.programs[i];
    std::memcpy(headerInts, o.headerInts, sizeof headerInts);
  }
  if (parts & 0x10) {
    sizeListA = o.sizeListA;
    sizeListB = o.sizeListB;
  }
  if (parts & 0x40) extraValues = o.extraValues;
  if (parts & 0x20) extraTriples = o.extraTriples;
  if (parts & 1) {
    stemsH = o.stemsH;
    stemsV = o.stemsV;
    topZones = o.topZones;
    bottomZones = o.bottomZones;
    zoneDeltas = o.zoneDeltas;
    ppemRanges = o.ppemRanges;
    headValue1 = o.headValue1;
    headValue2 = o.headValue2;
    headValue3 = o.headValue3;
    headValue4 = o.headValue4;
  }
  if (parts & 0x80) {
    hheaLineGap = o.hheaLineGap;
    hheaAscender = o.hheaAscender;
    hheaDescender = o.hheaDescender;
    weightClass = o.weightClass;
    widthClass = o.widthClass;
    embedding = o.embedding;
    // ScriptValue is not const, so the cast is needed to reach the source's values; they are only
    // read.
    for (int i = 0; i < 10; ++i) *ScriptValue(i) = *const_cast<TTINFO&>(o).ScriptValue(i);
    typoAscender = o.typoAscender;
    typoDescender = o.typoDescender;
    typoLineGap = o.typoLineGap;
    osValue3 = o.osValue3;
    osValue4 = o.osValue4;
    winAscent = o.winAscent;
    winDescent = o.winDescent;
  }
  if (parts & 0x100) {
    created[0] = o.created[0];
    created[1] = o.created[1];
    familyClass = o.familyClass;
    osValue1 = o.osValue1;
    osValue2 = o.osValue2;
    std::memcpy(unicodeRanges, o.unicodeRanges, sizeof unicodeRanges);
    std::memcpy(osBytes, o.osBytes, sizeof osBytes);
    flags = o.flags;
    unitsPerEm = o.unitsPerEm;
    headFlags = o.headFlags;
    lowestRecPpem = o.lowestRecPpem;
    fontDirectionHint = o.fontDirectionHint;
  }
}

// Returns 1 when this record holds the same programs and headerInts as the other at the end,
// either because it had none and took them over or because they already agreed. It returns 0 for
// null, another em or a difference, and then changes nothing.
int TTINFO::AdoptPrograms(const TTINFO* o) {
  if (o == nullptr || o->unitsPerEm != unitsPerEm) return 0;
  const bool none = programs[0].empty() && programs[1].empty() && programs[2].empty();
  // headerInts[3] and [4] must be 0 as well before the record counts as having nothing of its own;
  // the whole array is overwritten below.
  if (none && headerInts[3] == 0 && headerInts[4] == 0) {
    for (int i = 0; i < 3; ++i) {
      if (!o->programs[i].empty()) programs[i] = o->programs[i];
    }
    // The size list is emptied here, not taken from the other record.
    sizeListA.clear();
    std::memcpy(headerInts, o->headerInts, sizeof headerInts);
    headValue1 = o->headValue1;
    headValue2 = o->headValue2;
    headValue3 = o->headValue3;
    headValue4 = o->headValue4;
    return 1;
  }
  // Sizes are compared before contents, so most differences show without walking through the
  // bytes.
  for (int i = 0; i < 3; ++i) {
    if (programs[i].size() != o->programs[i].size()) return 0;
  }
  if (std::memcmp(headerInts, o->headerInts, sizeof headerInts) != 0) return 0;
  for (int i = 0; i < 3; ++i) {
    if (programs[i] != o->programs[i]) return 0;
  }
  return 1;
}

// --- stream forms -------------------------------------------------------------------------------

int TTINFO::WriteTaggedBlock(BYTESTREAM* s) const {
  // Writes a tag byte and an integer for each plain field and closes with the tag '2'. The hhea
  // fields, headValue1 to headValue4 and unicodeRanges are not part of this form, so a record that
  // reads it back keeps its own values for them.
  auto put = [s](int tag, int32_t v) {
    s->PutByte(tag);
    s->PutInt(v);
  };
  for (int i = 0; i < 6; ++i) put('3' + i, headerInts[i]);
  put('9', static_cast<int32_t>(flags));
  put(':', unitsPerEm);
  put(';', headFlags);
  put('<', lowestRecPpem);
  put('V', static_cast<int32_t>(created[0]));
  put('W', static_cast<int32_t>(created[1]));
  put('=', fontDirectionHint);
  put('>', weightClass);
  put('?', widthClass);
  put(0x40, embedding);
  for (int i = 0; i < 10; ++i) put('A' + i, *const_cast<TTINFO*>(this)->ScriptValue(i));
  put('K', familyClass);
  // Raw bytes without a length in front: ReadTaggedBlock takes exactly ten, so the size of osBytes
  // cannot change on its own.
  s->PutByte('L');
  s->PutBytes(osBytes, sizeof osBytes);
  put('M', typoAscender);
  put('N', typoDescender);
  put('O', typoLineGap);
  put('P', osValue4);
  put('Q', winAscent);
  put('R', winDescent);
  put('\\', static_cast<int32_t>(osValue3));
  for (const auto& [tag, list] : {std::pair<int, const std::vector<uint8_t>*>{'S', &sizeListA}, {'X', &sizeListB}}) {
    // The reader refuses a count above 255, so a longer list is cut to its first 255 entries.
    const int n = static_cast<int>(std::min<size_t>(list->size(), 255));
    put(tag, n);
    s->PutBytes(list->data(), n);
  }
  // This tag covers two integers; the second has no tag of its own and must follow directly.
  put('T', osValue1);
  s->PutInt(osValue2);
  s->PutByte('2');
  return Done(s);
}

// Takes the tags in whatever order they come and stores each value at once. When it returns 0, the
// fields read before the failure are already changed, so a caller that needs the old state must
// keep a copy.
int TTINFO::ReadTaggedBlock(BYTESTREAM* s) {
  for (;;) {
    const int tag = s->GetByte();
    // A value cut short by the end of the stream is noticed here, once the next tag has been asked
    // for.
    if (s->Failed()) return 0;
    if (tag == '2') return 1;
    if (tag >= '3' && tag <= '8') {
      headerInts[tag - '3'] = s->GetInt();
    } else if (tag >= 'A' && tag <= 'J') {
      *ScriptValue(tag - 'A') = s->GetInt();
    } else if (tag == 'L') {
      uint8_t bytes[10];
      s->GetBytes(bytes, sizeof bytes);
      // The bytes go through a local buffer so that a short read leaves osBytes as it was.
      if (!s->Failed()) std::memcpy(osBytes, bytes, sizeof bytes);
    } else if (tag == 'S' || tag == 'X') {
      // The limit of 255 and the check against the bytes left come before the resize, so a damaged
      // count cannot cause a large allocation.
      const int32_t n = CountFor(s, 1, 255);
      if (n < 0) return 0;
      std::vector<uint8_t>& list = tag == 'S' ? sizeListA : sizeListB;
      list.resize(static_cast<size_t>(n));
      s->GetBytes(list.data(), n);
    } else if (tag == 'T') {
      osValue1 = s->GetInt();
      osValue2 = s->GetInt();
    } else {
      int32_t v = 0;
      // This switch only decides whether a tag carries one integer, and the next one stores it. A
      // new plain field needs its case in both: missing here it ends the block, missing below its
      // value is dropped.
      switch (tag) {
        case '9': case ':': case ';': case '<': case 'V': case 'W': case '=': case '>': case '?': case 0x40:
        case 'K': case 'M': case 'N': case 'O': case 'P': case 'Q': case 'R': case '\\':
          v = s->GetInt();
          break;
        default:
          return 1;  // an unknown tag ends the block with what was read
      }
      switch (tag) {
        case '9': flags = static_cast<uint32_t>(v); break;
        case ':': unitsPerEm = static_cast<uint16_t>(v); break;
        case ';': headFlags = static_cast<uint16_t>(v); break;
        case '<': lowestRecPpem = v; break;
        case 'V': created[0] = static_cast<uint32_t>(v); break;
        case 'W': created[1] = static_cast<uint32_t>(v); break;
        case '=': fontDirectionHint = v; break;
        case '>': weightClass = static_cast<uint16_t>(v); break;
        case '?': widthClass = static_cast<uint16_t>(v); break;
        case 0x40:
          // Of the bits 8, 4 and 2 only the highest one set is kept, and of the others only those
          // in 0xF00 pass. For example 0x206 becomes 4 + 0x200 = 0x204, and 0x10E becomes 0x108.
          embedding = ((v & 8) ? 8 : (v & 4) ? 4 : (v & 2) ? 2 : 0) + (v & 0xF00);
          break;
        case 'K': familyClass = v; break;
        case 'M': typoAscender = v; break;
        case 'N': typoDescender = v; break;
        case 'O': typoLineGap = v; break;
        case 'P': osValue4 = static_cast<uint16_t>(v); break;
        case 'Q': winAscent = static_cast<int16_t>(v); break;
        case 'R': winDescent = static_cast<int16_t>(v); break;
        case '\\': osValue3 = static_cast<uint32_t>(v); break;
        default: break;
      }
    }
  }
}

// Writes no counts: the values of stemsH and then stemsV follow one another, and the reader has to
// know how many there are.
int TTINFO::WriteStemValues(BYTESTREAM* s) const {
  for (const DYNARRAY<TTSTEM>* list : {&stemsH, &stemsV}) {
    for (const TTSTEM& t : list->Elements()) s->PutInt(t.value);
  }
  return Done(s);
}

// The current list counts decide how many integers are read, so the same stems must be loaded
// before this call. Values are stored only after all of them were read, so a short stream changes
// nothing.
int TTINFO::ReadStemValues(BYTESTREAM* s) {
  std::vector<int16_t> values;
  for (const DYNARRAY<TTSTEM>* list : {&stemsH, &stemsV}) {
    for (int i = 0; i < list->Count(); ++i) values.push_back(static_cast<int16_t>(s->GetInt()));
  }
  if (s->Failed()) return 0;
  // k runs on across both lists, because the values were gathered in one row, stemsH first.
  size_t k = 0;
  for (DYNARRAY<TTSTEM>* list : {&stemsH, &stemsV}) {
    for (TTSTEM& t : list->Elements()) t.value = values[k++];
  }
  return 1;
}

namespace {

// The frame the three stem forms share: for stemsH then stemsV a count,
// then one record per stem.
template <typename WriteOne>
int WriteStemLists(BYTESTREAM* s, const DYNARRAY<TTSTEM>& h, const DYNARRAY<TTSTEM>& v, WriteOne writeOne) {
  for (const DYNARRAY<TTSTEM>* list : {&h, &v}) {
    s->PutInt(list->Count());
    for (const TTSTEM& t : list->Elements()) writeOne(t);
  }
  return Done(s);
}

// Reads both lists (each count refused beyond `limit` or the bytes left at
// minBytes a stem) and replaces them only when the whole stream read well.
// Stem i starts as the list's stem i when keepExisting, else cleared.
template <typename ReadOne>
int ReadStemLists(BYTESTREAM* s, DYNARRAY<TTSTEM>* h, DYNARRAY<TTSTEM>* v, int minBytes, int32_t limit,
                  bool keepExisting, ReadOne readOne) {
  DYNARRAY<TTSTEM>* lists[2] = {h, v};
  std::vector<TTSTEM> read[2];
  for (int l = 0; l < 2; ++l) {
    const int32_t n = CountFor(s, minBytes, limit);
    if (n < 0) return 0;
    for (int i = 0; i < n && !s->Failed(); ++i) {
      // Starting from the existing stem keeps the fields that a form does not carry. Stems beyond
      // the old count start cleared, and when the stream holds fewer stems the list shrinks to
      // that number.
      TTSTEM t = keepExisting && i < lists[l]->Count() ? *lists[l]->At(i) : TTSTEM();
      readOne(l, i, &t);
      read[l].push_back(t);
    }
  }
  if (s->Failed()) return 0;
  // Both lists are replaced together and only at this point, since the loop above still copies
  // from the old stems.
  Assign(h, read[0]);
  Assign(v, read[1]);
  return 1;
}

}  // namespace

int TTINFO::WriteNamedStems(BYTESTREAM* s) const {
  return WriteStemLists(s, stemsH, stemsV, [s](const TTSTEM& t) {
    // The length is capped at 63, which fits the single length byte and leaves the reader a place
    // for the terminator.
    const int n = static_cast<int>(strnlen(t.name, 63));
    s->PutInt(t.width);
    s->PutByte(n);
    s->PutBytes(t.name, n);
    s->PutInt(t.thresholds[4]);
  });
}

int TTINFO::ReadNamedStems(BYTESTREAM* s) {
  // A stem takes at least three bytes here: width, name length and fifth threshold. Its other
  // thresholds and its value come from the stem already at that position.
  return ReadStemLists(s, &stemsH, &stemsV, 3, INT32_MAX, true, [s](int, int, TTSTEM* t) {
    t->width = static_cast<uint16_t>(s->GetInt());
    const int len = s->GetByte();
    // A length byte can ask for up to 255 bytes. All are read so that the stream stands at the
    // next field, though only the first 63 are kept.
    char name[256] = {};
    s->GetBytes(name, len);
    std::memset(t->name, 0, sizeof t->name);
    std::memcpy(t->name, name, static_cast<size_t>(std::min(len, 63)));
    t->thresholds[4] = static_cast<int16_t>(s->GetInt());
  });
}

int TTINFO::WriteStemThresholds(BYTESTREAM* s) const {
  // The fifth threshold is not written; ReadStemThresholds derives it from the width.
  return WriteStemLists(s, stemsH, stemsV, [s](const TTSTEM& t) {
    for (int k = 0; k < 4; ++k) s->PutInt(t.thresholds[k]);
  });
}

int TTINFO::ReadStemThresholds(BYTESTREAM* s, const MASTERINFO& master0, int em) {
  // A stem takes its width from the master's 12 stem-snap values: more
  // stems than that are refused.
  return ReadStemLists(s, &stemsH, &stemsV, 4, 12, false, [s, &master0, em](int l, int i, TTSTEM* t) {
    // The limit of 12 passed above keeps i inside the stem-snap arrays. The master's values must
    // be loaded already, as the stream holds no widths.
    const int32_t width = (l == 0 ? master0.stemSnapH : master0.stemSnapV)[i];
    char name[64];
    std::snprintf(name, sizeof name, l == 0 ? "X: %d" : "Y: %d", width);
    t->SetName(name);
    for (int k = 0; k < 4; ++k) t->thresholds[k] = static_cast<int16_t>(s->GetInt());
    // Comes after the four stored thresholds, because it fills only those that are 0: a threshold
    // stored as 0 is worked out from the width, as is the fifth.
    t->Complete(width, em);
  });
}

int TTINFO::WriteThresholdPairs(BYTESTREAM* s) const {
  return WriteStemLists(s, stemsH, stemsV, [s](const TTSTEM& t) {
    s->PutInt(t.thresholds[0]);
    s->PutInt(t.thresholds[1]);
  });
}

int TTINFO::ReadThresholdPairs(BYTESTREAM* s) {
  // Only the first two thresholds change; width, name and the later thresholds stay with stems
  // that already exist.
  return ReadStemLists(s, &stemsH, &stemsV, 2, INT32_MAX, true, [s](int, int, TTSTEM* t) {
    t->thresholds[0] = static_cast<int16_t>(s->GetInt());
    t->thresholds[1] = static_cast<int16_t>(s->GetInt());
  });
}

int TTINFO::WriteZones(BYTESTREAM* s) const {
  for (const DYNARRAY<ZONE>* list : {&topZones, &bottomZones}) {
    s->PutInt(list->Count());
    for (const ZONE& z : list->Elements()) {
      s->PutInt(z.hint.position);
      s->PutInt(z.hint.width);
      // The zeroed buffer is longer than the 63 bytes copied, so the string is terminated even if
      // the zone's own name is not.
      char name[65] = {};
      std::memcpy(name, z.name, 63);
      s->PutString(name);
    }
  }
  return Done(s);
}

int TTINFO::ReadZones(BYTESTREAM* s) {
  std::vector<ZONE> read[2];
  for (int l = 0; l < 2; ++l) {
    // A zone takes at least three bytes: position, width and the name string.
    const int32_t n = CountFor(s, 3);
    if (n < 0) return 0;
    for (int i = 0; i < n && !s->Failed(); ++i) {
      ZONE z;
      z.hint.position = static_cast<int16_t>(s->GetInt());
      z.hint.width = static_cast<int16_t>(s->GetInt());
      s->GetString(z.name, 63);
      read[l].push_back(z);
    }
  }
  // Both zone lists are replaced or neither is. zoneDeltas is not part of this form and stays as
  // it is.
  if (s->Failed()) return 0;
  Assign(&topZones, read[0]);
  Assign(&bottomZones, read[1]);
  return 1;
}

int TTINFO::WriteNameRecords(BYTESTREAM* s) const {
  s->PutInt(static_cast<int32_t>(nameRecords.size()));
  for (const NAMERECORD& r : nameRecords) {
    s->PutInt(r.nameId);
    s->PutInt(r.platformId);
    s->PutInt(r.encodingId);
    s->PutInt(r.languageId);
    // Unset text is written as length 0, the same as empty text, so the difference is lost in the
    // stream.
    const size_t n = r.text ? std::min<size_t>(r.text->size(), INT32_MAX) : 0;
    s->PutInt(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) s->PutInt((*r.text)[i]);
  }
  return Done(s);
}

int TTINFO::ReadNameRecords(BYTESTREAM* s) {
  const int32_t n = CountFor(s, 5);
  if (n < 0) return 0;
  std::vector<NAMERECORD> read;
  for (int i = 0; i < n && !s->Failed(); ++i) {
    NAMERECORD r;
    r.nameId = static_cast<uint16_t>(s->GetInt());
    r.platformId = static_cast<uint16_t>(s->GetInt());
    r.encodingId = static_cast<uint16_t>(s->GetInt());
    r.languageId = static_cast<uint16_t>(s->GetInt());
    // The length is checked against the bytes left before the reserve, at one byte or more for
    // each unit, so a false length is refused before memory is taken for it.
    const int32_t length = CountFor(s, 1);
    if (length < 0) return 0;
    std::u16string text;
    text.reserve(static_cast<size_t>(length));
    for (int k = 0; k < length; ++k) text.push_back(static_cast<char16_t>(s->GetInt()));
    r.text = std::move(text);
    read.push_back(std::move(r));
  }
  if (s->Failed()) return 0;
  nameRecords = std::move(read);
  return 1;
}

int TTINFO::WriteCmapRecords(BYTESTREAM* s) const {
  s->PutInt(static_cast<int32_t>(cmapRecords.size()));
  for (const CMAPRECORD& r : cmapRecords) {
    s->PutInt(r.tableValue);
    s->PutInt(r.platformId);
    s->PutInt(r.encodingId);
    s->PutInt(r.format);
    s->PutInt(r.sourceKind);
    char name[65] = {};
    std::memcpy(name, r.sourceName, 63);
    s->PutString(name);
  }
  return Done(s);
}

int TTINFO::ReadCmapRecords(BYTESTREAM* s) {
  // A record takes at least six bytes: five integers and the name string.
  const int32_t n = CountFor(s, 6);
  if (n < 0) return 0;
  std::vector<CMAPRECORD> read;
  for (int i = 0; i < n && !s->Failed(); ++i) {
    CMAPRECORD r;
    r.tableValue = static_cast<uint16_t>(s->GetInt());
    r.platformId = static_cast<uint16_t>(s->GetInt());
    r.encodingId = static_cast<uint16_t>(s->GetInt());
    r.format = static_cast<uint16_t>(s->GetInt());
    r.sourceKind = s->GetInt();
    s->GetString(r.sourceName, 63);
    read.push_back(r);
  }
  if (s->Failed()) return 0;
  cmapRecords = std::move(read);
  return 1;
}

namespace {

// One layout serves both ppemRanges and extraTriples: a count, then first, second and value of
// each entry.
void WriteTriples(BYTESTREAM* s, std::span<const PPEMRANGE> items) {
  s->PutInt(static_cast<int32_t>(items.size()));
  for (const PPEMRANGE& r : items) {
    s->PutInt(r.first);
    s->PutInt(r.second);
    s->PutInt(r.value);
  }
}

// Appends to out as it goes, so on false out may hold part of the entries. Callers pass a local
// vector and use it only on true.
bool ReadTriples(BYTESTREAM* s, std::vector<PPEMRANGE>* out) {
  const int32_t n = CountFor(s, 3);
  if (n < 0) return false;
  for (int i = 0; i < n && !s->Failed(); ++i) {
    PPEMRANGE r;
    r.first = static_cast<int16_t>(s->GetInt());
    r.second = static_cast<int16_t>(s->GetInt());
    r.value = static_cast<int16_t>(s->GetInt());
    out->push_back(r);
  }
  return !s->Failed();
}

}  // namespace

int TTINFO::WriteRanges(BYTESTREAM* s) const {
  WriteTriples(s, ppemRanges.Elements());
  return Done(s);
}

int TTINFO::ReadRanges(BYTESTREAM* s) {
  std::vector<PPEMRANGE> read;
  if (!ReadTriples(s, &read)) return 0;
  // Entries keep their stream order and are not sorted or checked for duplicate pairs; SortRanges
  // is a separate step.
  Assign(&ppemRanges, read);
  return 1;
}

int TTINFO::WriteExtraTriples(BYTESTREAM* s) const {
  WriteTriples(s, extraTriples);
  return Done(s);
}

int TTINFO::ReadExtraTriples(BYTESTREAM* s) {
  std::vector<PPEMRANGE> read;
  if (!ReadTriples(s, &read)) return 0;
  // Reached only after a complete read, so a failed stream leaves the old triples in place.
  extraTriples = std::move(read);
  return 1;
}

}  // namespace eng
