// Multiple-master fonts: the master set object, its set-up record and text,
// and the blended values of the default instance.
#include "kip/postscript/multi_master.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "kip/encodings/font_names.h"
#include "kip/model/clusters.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/output_scale.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// Builds, reads, writes and holds the set-up of a multiple-master font. MMBuildSetup makes a
// set-up from chosen fonts and MMLoadSetup from a text parsed by MMReadSetup; both pass
// MMValidateSetup, then tie the master fonts together through one object stored in their
// documents' tag dictionaries. MultiMasterOutputSetup later blends zones, stems and boxes of the
// masters into that object's record. Errors go to the log as readable text before a failure is
// raised, so the log routine should be set beforehand if the messages are to be shown directly.
const char* const kMMLogOpening =
    "\n>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<\n>>>>>>>>MultiMaster setup data "
    "follows<<<<<<<<\n>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<\n\n";
const char* const kMMLogClosing =
    "\n>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<\n>>>>>>>>>>MultiMaster setup "
    "complete<<<<<<<<<<\n>>>>>>>>>>>>>>>>>>>>>><<<<<<<<<<<<<<<<<<<<<<<<\n\n";

namespace {

MMLogRoutine gLog = nullptr;
// Collects log text while no routine is set, until MMTakeLog hands it over.
std::string gKeptLog;
MMOpenFontRoutine gOpenFont = nullptr;

// The object's record: the instance holds its address after the class word.
struct MMObject {
  // Each entry carries a reference taken in NewMultiMaster and given back in MultiMasterFree.
  std::vector<Obj> masters;
  MMSetup setup;
  int16_t masterCount = 0;
  // Number of incompatible glyphs noted since the last MMTakeIncompatible; it stops at INT16_MAX
  // instead of wrapping.
  int16_t incompatible = 0;
  std::string firstReason;  // what the first incompatible glyph differs in
  // Bit 1 asks for point insertion and bit 2 for direction correction, as MMBuildSetup packs them.
  uint32_t matchFlags = 0;
};
constexpr size_t kRecordField = 2;
// Two bytes before the record's address plus eight for a 64-bit pointer make 10. Record refuses a
// smaller instance, because reading the field would run past its data.
constexpr int32_t kInstanceSize = 10;

// The gate for the functions below: null, another class or an undersized instance all answer null,
// which they turn into 0, an empty result or no action.
MMObject* Record(Obj mm) {
  if (!mm || !ObjectIsKindOf(mm, kClass_multmast) || ObjectGetSize(mm) < kInstanceSize) return nullptr;
  return GetField<MMObject*>(mm->data, kRecordField);
}

void MultiMasterFree(Obj mm) {
  if (ObjectGetSize(mm) >= kInstanceSize) {
    MMObject* r = GetField<MMObject*>(mm->data, kRecordField);
    // The field is cleared before the masters are released, so code reached through a release
    // finds no record instead of one half torn down.
    SetField<MMObject*>(mm->data, kRecordField, nullptr);
    if (r)
      for (Obj f : r->masters) ObjectRelease(f);
    delete r;
  }
  ObjectDispose(mm);
}

// Logs first because RaiseFailure does not come back. Callers rely on that and carry on without a
// return after Fail.
void Fail(const char* message) {
  MMLog(message);
  RaiseFailure(kFailMMSetup, 0);
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output is cut at 511 characters. A decimal comma from the locale is turned into a point, so 0,5
// becomes 0.5 and can be read back; this is done when the format has no comma of its own, and it
// would also change commas in a string argument.
std::string Printf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  for (char* p = text; *p; ++p)
    if (*p == ',' && std::strchr(format, ',') == nullptr) *p = '.';
  return text;
}

std::string Text(Obj font, uint16_t t) {
  const char* s = font ? TagDictGetCStr(font, t) : nullptr;
  return s ? std::string(s) : std::string();
}

// ---- the set-up text ----

struct Lines {
  std::string_view text;
  size_t at = 0;
  // The next line that is neither empty nor a "%" comment; false at the end.
  bool Next(std::string_view* line) {
    while (at < text.size()) {
      size_t end = at;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
      std::string_view l = text.substr(at, end - at);
      // One terminator is stepped over at a time. For a CR LF pair the LF then yields an empty
      // line, which is skipped, so the three line-ending styles read alike.
      at = end < text.size() ? end + 1 : end;
      if (l.empty() || l[0] == '%') continue;
      if (l.find_first_not_of(" \t") == std::string_view::npos) continue;
      // Tested after comments and blank lines have been passed over, so those may be of any
      // length.
      if (l.size() > 1024) Fail("**** Line too long above ****\n");
      *line = l;
      return true;
    }
    return false;
  }
};

// For lines the format requires. The view points into the text being parsed and is valid as long
// as that text is.
std::string_view NeedLine(Lines& lines) {
  std::string_view l;
  if (!lines.Next(&l)) Fail("**** Unexpected end of the setup data ****\n");
  return l;
}

// The text between the first double quote at or after `start` and the next
// one (or the line's end); answers the position after it.
size_t ReadQuoted(std::string_view line, size_t start, char (&out)[64]) {
  // Emptied first, so a line without an opening quote yields an empty string and a position at the
  // line's end. From "Weight" "wt" the first call returns the position just after Weight's closing
  // quote, where the next call starts.
  out[0] = 0;
  const size_t open = line.find('"', std::min(start, line.size()));
  if (open == std::string_view::npos) return line.size();
  size_t close = line.find('"', open + 1);
  const size_t end = close == std::string_view::npos ? line.size() : close;
  MMCopyText(out, line.substr(open + 1, end - open - 1));
  return close == std::string_view::npos ? line.size() : close + 1;
}

// Commas count as blanks, so [0 1] and [0,1] read the same.
size_t SkipBlanks(std::string_view line, size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == ',')) ++at;
  return at;
}

// A finite number; false when none can be read there.
bool ReadNumber(std::string_view line, size_t* at, double* out) {
  size_t p = SkipBlanks(line, *at);
  // from_chars does not accept a leading plus sign, so it is stepped over here.
  if (p < line.size() && line[p] == '+') ++p;
  double v = 0;
  const auto r = std::from_chars(line.data() + p, line.data() + line.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  *out = v;
  *at = static_cast<size_t>(r.ptr - line.data());
  return true;
}

bool ReadDesign(std::string_view line, size_t* at, int16_t* out) {
  double v = 0;
  // The range is checked while the value is still a double, since converting one that does not fit
  // int16_t is undefined. The fraction is dropped towards zero: 400.7 gives 400.
  if (!ReadNumber(line, at, &v) || v < -32768.0 || v >= 32768.0) return false;
  *out = static_cast<int16_t>(std::trunc(v));
  return true;
}

// The second number of a map pair: an axis's normalized coordinate, or a
// style's design step, which the set-up text writes back as a whole number.
// Both are held within the range of a design coordinate, so the float kept
// stays finite and the step written as an int reads back.
constexpr double kMapValueLow = -32768.0;
constexpr double kMapValueHigh = 32767.0;

// n numbers after the next "[", then "]"; answers the position after the
// bracket, or 0 when they cannot be read.
size_t ReadNumbers(std::string_view line, size_t start, double* values, int n) {
  size_t at = line.find('[', std::min(start, line.size()));
  if (at == std::string_view::npos) return 0;
  ++at;
  for (int i = 0; i < n; ++i)
    if (!ReadNumber(line, &at, &values[i])) return 0;
  at = SkipBlanks(line, at);
  // A surplus number stands where the bracket should be, so a list that is too long fails just
  // like one that is too short. 0 can mean failure because a success is at least one past a
  // bracket.
  if (at >= line.size() || line[at] != ']') return 0;
  return at + 1;
}

// "[" then up to `most` pairs "[design value]" then "]"; -1 when malformed,
// kMapOutOfRange when a value lies outside [kMapValueLow, kMapValueHigh].
constexpr int kMapOutOfRange = -2;
// Returns the number of pairs stored: 2 for [[200 0][900 1]] and 0 for []. Callers must test for
// kMapOutOfRange before their general range test if they want the more exact message.
int ReadMap(std::string_view line, size_t start, MMMapPoint* out, int most) {
  size_t at = line.find('[', std::min(start, line.size()));
  if (at == std::string_view::npos) return -1;
  ++at;
  int n = 0;
  for (;;) {
    at = SkipBlanks(line, at);
    if (at >= line.size()) return -1;
    if (line[at] == ']') return n;
    if (line[at] != '[') return -1;
    ++at;
    int16_t design = 0;
    double norm = 0;
    if (!ReadDesign(line, &at, &design) || !ReadNumber(line, &at, &norm)) return -1;
    if (norm < kMapValueLow || norm > kMapValueHigh) return kMapOutOfRange;
    at = SkipBlanks(line, at);
    if (at >= line.size() || line[at] != ']') return -1;
    ++at;
    // A further pair is reported as most + 1 without being stored, so out needs room for just most
    // entries and the caller sees a count above its limit.
    if (n == most) return most + 1;
    out[n].design = design;
    out[n].norm = static_cast<float>(norm);
    ++n;
  }
}

// The leading integer of a count line, within [low, high].
int ReadCount(std::string_view line, int low, int high, const char* what) {
  // Text after the number is not looked at, which lets "2 axes" read as 2.
  size_t at = SkipBlanks(line, 0);
  int v = 0;
  const auto r = std::from_chars(line.data() + at, line.data() + line.size(), v);
  if (r.ec != std::errc() || v < low || v > high) {
    MMLog(Printf("**** Bad %s count above (%d to %d) ****\n", what, low, high));
    RaiseFailure(kFailMMSetup, 0);
  }
  return v;
}

bool EndsWithUnderscore(const char* s) {
  const size_t n = std::strlen(s);
  return n > 0 && s[n - 1] == '_';
}

// A master's file name stays inside the parameter file's folder.
bool SafeFileName(std::string_view name) {
  if (name.empty()) return true;  // a built set-up's unnamed font; a loaded one is refused when opened
  if (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string_view::npos) return false;
  size_t at = 0;
  while (at <= name.size()) {
    size_t end = name.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = name.size();
    // Compares whole path parts: a/../b is refused, while a name such as a..b passes.
    if (name.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

// Uses the output service's cleaner when one is set. Otherwise letters, digits and hyphens are
// kept and a first lowercase letter is raised, so "my font_2" becomes "Myfont2".
std::string CleanToken(const std::string& name) {
  if (GetPSOutputServices().cleanNameToken) return GetPSOutputServices().cleanNameToken(name);
  std::string kept;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool junk = c <= 32 || (c >= 33 && c <= 47 && c != '-') || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                      c > 122;
    if (!junk) kept += ch;
  }
  if (!kept.empty() && kept[0] >= 'a' && kept[0] <= 'z') kept[0] = static_cast<char>(kept[0] - 32);
  return kept;
}

}  // namespace

void MMCopyText(char (&out)[64], std::string_view text) {
  // kMMMaxText must stay below 64, or the closing zero would be written outside out. Longer text
  // is cut without a message.
  const size_t n = std::min<size_t>(text.size(), kMMMaxText);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// ---------------------------------------------------------------------------
// The log

void SetMMLogRoutine(MMLogRoutine routine) { gLog = routine; }
// The size is tested before appending, so the kept log can pass one mebibyte by the last text
// added; later texts are dropped until MMTakeLog empties it.
void MMLog(std::string_view text) {
  if (gLog) {
    gLog(text);
  } else if (gKeptLog.size() < (1u << 20)) {
    gKeptLog.append(text);
  }
}
std::string MMTakeLog() { return std::exchange(gKeptLog, {}); }

// ---------------------------------------------------------------------------
// The object

void InstallMultiMasterClass() { SetMethod<sel::Free_t>(kClass_multmast, &MultiMasterFree); }

Obj NewMultiMaster(const std::vector<Obj>& masters, const MMSetup& setup, uint32_t matchFlags) {
  Obj mm = ObjectNew(kClass_multmast, 0);
  // The instance has to be large enough before the record's address is stored in it.
  if (ObjectGetSize(mm) < kInstanceSize) ObjectSetSize(mm, kInstanceSize);
  auto* r = new (std::nothrow) MMObject;
  if (!r) {
    ObjectDispose(mm);
    RaiseFailure(kFailNoMemory, 0);
  }
  r->setup = setup;
  // The object takes its own references, so the caller's list and references stay the caller's.
  for (Obj f : masters) r->masters.push_back(ObjectRetain(f));
  r->masterCount = static_cast<int16_t>(masters.size());
  r->matchFlags = matchFlags;
  SetField<MMObject*>(mm->data, kRecordField, r);
  return mm;
}

int32_t MMGetMasterCount(Obj mm) {
  const MMObject* r = Record(mm);
  return r ? r->masterCount : 0;
}
int32_t MMGetAxisCount(Obj mm) {
  const MMObject* r = Record(mm);
  return r ? r->setup.axisCount : 0;
}
std::vector<Obj> MMGetMasters(Obj mm) {
  const MMObject* r = Record(mm);
  return r ? r->masters : std::vector<Obj>{};
}
// Points into the live record: changes through it take effect at once, and it must not be used
// after the object is freed.
MMSetup* MMGetSetup(Obj mm) {
  MMObject* r = Record(mm);
  return r ? &r->setup : nullptr;
}
uint32_t MMGetMatchFlags(Obj mm) {
  const MMObject* r = Record(mm);
  return r ? r->matchFlags : 0;
}
std::string MultiMasterGetName(Obj mm) {
  const MMObject* r = Record(mm);
  return r && r->masterCount ? std::string(r->setup.fontName) : std::string();
}
void MMNoteIncompatible(Obj mm, const std::string& reason) {
  MMObject* r = Record(mm);
  if (!r) return;
  // Just the first reason is kept; later glyphs only raise the count.
  if (r->incompatible == 0) r->firstReason = reason;
  if (r->incompatible < INT16_MAX) ++r->incompatible;
}
// Reads and resets in one go, so a second call answers false. With three glyphs noted, the text is
// the first reason followed by " (and 2 other glyphs)".
bool MMTakeIncompatible(Obj mm, std::string* reason) {
  MMObject* r = Record(mm);
  if (!r) return false;
  const bool any = r->incompatible > 0;
  if (reason) {
    *reason = r->firstReason;
    if (r->incompatible > 1)
      *reason += " (and " + std::to_string(r->incompatible - 1) + (r->incompatible == 2 ? " other glyph)" : " other glyphs)");
  }
  r->incompatible = 0;
  r->firstReason.clear();
  return any;
}

void MMDetach(Obj mm) {
  MMObject* r = Record(mm);
  if (!r) return;
  // Removing the last document entry could free the object, and with it the master list this loop
  // is walking, so it is held until the loop ends.
  HeldRef hold(mm);
  for (Obj f : r->masters) {
    Obj doc = TagDictGet(f, tag::document);
    // A document may meanwhile belong to another set; its entry is removed only when it still
    // names this object.
    if (doc && TagDictGet(doc, tag::MultiMaster) == mm) TagDictRemove(doc, tag::MultiMaster);
  }
}

// Dissolves the whole set, not just this document's share, so no other master's document keeps
// pointing to it.
void MMDetachDocument(Obj doc) {
  Obj mm = doc ? TagDictGet(doc, tag::MultiMaster) : nullptr;
  if (!mm) return;
  if (Record(mm)) {
    MMDetach(mm);
  }
  // Looked up again because MMDetach normally removes the entry already. It remains when the
  // stored object has no record or when this document is not among its masters.
  if (TagDictGet(doc, tag::MultiMaster)) TagDictRemove(doc, tag::MultiMaster);
}

void MMAttach(Obj mm) {
  MMObject* r = Record(mm);
  if (!r) return;
  for (Obj f : r->masters) {
    Obj doc = TagDictGet(f, tag::document);
    if (doc) TagDictPutObj(doc, tag::MultiMaster, 0, mm);
  }
}

void MultiMasterOutputBLND(Obj, Obj) {}
void MultiMasterOutputBitmaps(Obj) { RaiseFailure(10009, 0); }

// ---------------------------------------------------------------------------
// Set-up values

double MMMapDesign(const MMMapPoint* map, double v, int count) {
  if (!map || count < 1) return 0;
  if (count == 1) return map[0].norm;
  int i = 0;
  while (i < count - 2 && map[i + 1].design < v) ++i;
  const double x0 = map[i].design, x1 = map[i + 1].design;
  const double y0 = map[i].norm, y1 = map[i + 1].norm;
  if (x1 == x0) return y0;
  return y0 + (y1 - y0) * (v - x0) / (x1 - x0);
}

// The weight of a master is the product of one factor per axis. At norm 0.25 and 0.5 the four
// corners get 0.375, 0.125, 0.375 and 0.125, which add up to 1.
void MMWeightsAt(const MMSetup& s, const float* norm, float* weights) {
  const int M = std::clamp<int>(s.masterCount, 0, kMMMaxSetupMasters);
  const int A = std::clamp<int>(s.axisCount, 0, kMMMaxSetupAxes);
  for (int m = 0; m < M; ++m) {
    float w = 1;
    for (int a = 0; a < A; ++a) {
      // A master sharing master 0's position on an axis is taken to sit at the low end. This holds
      // because MMValidateSetup demands master 0 at the origin.
      const float f = s.masters[m].position[a] == s.masters[0].position[a] ? 1.0f - norm[a] : norm[a];
      w *= f;
    }
    weights[m] = w;
  }
}

float MMWeightedSum(const float* weights, const float* values, int n) {
  float sum = 0;
  for (int i = 0; i < n; ++i) sum += weights[i] * values[i];
  return sum;
}

// Returns only for a set-up the rest of the code can index by its counts. The axis count is
// checked first, since the shift and the loops after it depend on it.
void MMValidateSetup(const MMSetup& s) {
  if (s.axisCount < 1 || s.axisCount > kMMMaxSetupAxes) Fail("**** Bad axis count ****\n");
  if (s.masterCount != (1 << s.axisCount))
    Fail("**** The masters must be the corners of the design space: 2, 4, 8 or 16 for 1 to 4 axes ****\n");
  for (int a = 0; a < s.axisCount; ++a) {
    const MMAxis& x = s.axes[a];
    if (x.mapCount < 2 || x.mapCount > kMMMaxMapPoints) Fail("**** Bad design map ****\n");
    // Strictly rising designs keep MMMapDesign from meeting a zero-width segment. The negated
    // comparison also turns away a NaN.
    for (int i = 1; i < x.mapCount; ++i)
      if (!(x.map[i].design > x.map[i - 1].design) || !(x.map[i].norm > x.map[i - 1].norm))
        Fail("**** Design map values must rise ****\n");
  }
  for (int m = 0; m < s.masterCount; ++m) {
    // Bit a of the master's number is its position on axis a: master 2, binary 10, lies at 0 on
    // the first axis and 1 on the second.
    for (int a = 0; a < s.axisCount; ++a)
      if (s.masters[m].position[a] != static_cast<float>((m >> a) & 1))
        Fail("**** Master design positions must be the corners in master order ****\n");
    if (!SafeFileName(s.masters[m].fileName)) Fail("**** Bad master file name ****\n");
  }
  if (s.styleCount < 0 || s.styleCount > kMMMaxStyles) Fail("**** Bad style count ****\n");
  for (int i = 0; i < s.styleCount; ++i)
    if (s.styles[i].pointCount < 0 || s.styles[i].pointCount > 2) Fail("**** Bad style map ****\n");
  if (s.primaryCount < 1 || s.primaryCount > kMMMaxPrimaries) Fail("**** Bad primary count ****\n");
  if (!s.fontName[0]) Fail("**** Missing font name ****\n");
  // MMReadSetup makes the same test early, right after the line concerned; this one covers set-ups
  // built from a request.
  if (!EndsWithUnderscore(s.prefix)) Fail("**** Bad prefix name above - should end with underscore ****\n");
}

// k counts edges, two per zone: even is the bottom and odd the top, so k = 3 is the top of the
// second matching zone. Kind 0 picks zones with either of the low two kind bits set, other kinds
// those with neither. An edge the font lacks answers 0.
float MMMasterZoneEdge(Obj font, int k, int kind) {
  Obj zones = font ? TagDictGet(font, tag::yZones) : nullptr;
  if (!zones || k < 0) return 0;
  int seen = 0;
  for (int32_t i = 0, n = BlueZoneCount(zones); i < n; ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    const bool blue = (z.kind & 3) != 0;
    if ((kind == 0) != blue) continue;
    if (seen == k / 2) return static_cast<float>((k % 2 ? z.top : z.bottom) / 65536.0);
    ++seen;
  }
  return 0;
}

namespace {

// Must sort zones by the same bit test as MMMasterZoneEdge, because its count decides which edges
// are asked for there.
int CountKind(Obj font, int kind) {
  Obj zones = font ? TagDictGet(font, tag::yZones) : nullptr;
  int n = 0;
  for (int32_t i = 0, c = zones ? BlueZoneCount(zones) : 0; i < c; ++i) {
    const bool blue = (BlueZoneAt(zones, i).kind & 3) != 0;
    if ((kind == 0) == blue) ++n;
  }
  return n;
}

Fixed UserStemAt(Obj font, uint16_t t, int i) {
  Obj a = TagDictGet(font, t);
  if (!a || !ObjectIsKindOf(a, kClass_MRealArray) || ArrayGetCount(a) <= i) return 0;
  return MRealArrayGet(a, i);
}

}  // namespace

// The master's dominant stem of a direction in internal units (the value
// its own single-master program would write); 0 when the master has no
// stems of that direction (no hints and no stems of the user's).
float MMMasterStdStem(Obj font, bool horizontal) {
  const uint16_t t = horizontal ? tag::UserStemSnapH : tag::UserStemSnapV;
  // The user's list wins as soon as the key is there, even if it is empty; the measured clusters
  // are then not consulted. Negative and zero values both come out as 0, meaning no stem.
  const Fixed v = TagDictKnown(font, t) ? UserStemAt(font, t, 0) : FontClusterValue(font, horizontal ? 1 : 0, 0);
  return v > 0 ? static_cast<float>(v / 65536.0) : 0.0f;
}

// Entry d of the master's stem-snap list of a direction (internal units);
// 0 when it has none.
float MMMasterStemSnap(Obj font, bool horizontal, int d) {
  const uint16_t t = horizontal ? tag::UserStemSnapH : tag::UserStemSnapV;
  const Fixed v = TagDictKnown(font, t) ? UserStemAt(font, t, d) : FontClusterValue(font, horizontal ? 1 : 0, d);
  return v > 0 ? static_cast<float>(v / 65536.0) : 0.0f;
}

// A negative d asks for the dominant stem, otherwise it is the snap-list index. Masters without a
// stem take the mean of those that have one: 80, 0 and 100 become 80, 90 and 100. False means no
// master has one. out needs room for a value per master considered.
bool MMMasterStems(const std::vector<Obj>& masters, int count, bool horizontal, int d, float* out) {
  const int M = std::min<int>(count, static_cast<int>(masters.size()));
  double sum = 0;
  int known = 0;
  for (int m = 0; m < M; ++m) {
    out[m] = d < 0 ? MMMasterStdStem(masters[m], horizontal) : MMMasterStemSnap(masters[m], horizontal, d);
    if (out[m] > 0) {
      sum += out[m];
      ++known;
    }
  }
  if (known == 0) return false;
  for (int m = 0; m < M; ++m)
    if (out[m] <= 0) out[m] = static_cast<float>(sum / known);
  return true;
}

// Fills the blended part of the record from the masters as they are now, so it has to run again
// after a master's zones, stems or outline change. Glyph data is not touched.
void MultiMasterOutputSetup(Obj mm) {
  MMObject* r = Record(mm);
  if (!r || r->masters.empty()) return;
  MMSetup& s = r->setup;
  const int M = std::min<int>(static_cast<int>(r->masters.size()), s.masterCount);
  // The weights come first: every sum below uses them, the zones and stems with those of primary
  // 0.
  for (int p = 0; p < s.primaryCount; ++p) MMWeightsAt(s, s.primaries[p].norm, s.primaries[p].weights);
  const float* w = s.primaries[0].weights;
  float values[kMMMaxSetupMasters] = {};
  Obj first = r->masters[0];
  // Master 0 decides how many zones there are. Another master with fewer contributes 0 for the
  // edges it lacks, so the masters should have matching zones.
  const auto blendZones = [&](int kind, float* out, int most, int16_t* count) {
    int zones = CountKind(first, kind);
    if (zones * 2 > most) {
      // The record keeps the first zones; the others are left out.
      MMLog(Printf("Master 0 has %d %s zones; only the first %d are written\n", zones,
                   kind == 0 ? "blue" : "other blue", most / 2));
      // A zone takes two values, so the limit is halved, and the count stored stays even.
      zones = most / 2;
    }
    *count = static_cast<int16_t>(zones * 2);
    for (int k = 0; k < *count; ++k) {
      for (int m = 0; m < M; ++m) values[m] = MMMasterZoneEdge(r->masters[m], k, kind);
      out[k] = MMWeightedSum(w, values, M);
    }
  };
  blendZones(0, s.blueValues, kMMMaxBlueValues, &s.blueCount);
  blendZones(1, s.otherBlues, kMMMaxOtherBlues, &s.otherBlueCount);
  // Stems no master has stay 0 (their entries are left out of the
  // program); a master without one takes the mean of the others'.
  const auto blendStems = [&](bool horizontal, int d) {
    return MMMasterStems(r->masters, M, horizontal, d, values) ? MMWeightedSum(w, values, M) : 0.0f;
  };
  s.stdHW = blendStems(true, -1);
  s.stdVW = blendStems(false, -1);
  for (int d = 0; d < 2; ++d) {
    s.stemSnapH[d] = blendStems(true, d);
    s.stemSnapV[d] = blendStems(false, d);
  }
  // The values blended into zoneHeight are the masters' BlueScale entries.
  for (int m = 0; m < M; ++m) values[m] = static_cast<float>(TagDictGetMReal(r->masters[m], tag::BlueScale) / 65536.0);
  s.zoneHeight = MMWeightedSum(w, values, M);
  FixRect boxes[kMMMaxSetupMasters] = {};
  // The boxes are fetched once per master and reused for each primary below.
  for (int m = 0; m < M; ++m) FontGetBBox(r->masters[m], &boxes[m]);
  for (int p = 0; p < s.primaryCount; ++p) {
    // Unlike the zones and stems, a box is blended with the weights of its own primary, in the
    // order bottom, left, top, right.
    const float* pw = s.primaries[p].weights;
    float v[4][kMMMaxSetupMasters] = {};
    for (int m = 0; m < M; ++m) {
      v[0][m] = static_cast<float>(boxes[m].bottom / 65536.0);
      v[1][m] = static_cast<float>(boxes[m].left / 65536.0);
      v[2][m] = static_cast<float>(boxes[m].top / 65536.0);
      v[3][m] = static_cast<float>(boxes[m].right / 65536.0);
    }
    for (int k = 0; k < 4; ++k) s.primaries[p].blendedBBox[k] = MMWeightedSum(pw, v[k], M);
  }
}

// ---------------------------------------------------------------------------
// The set-up text

void MMReadSetup(std::string_view text, MMSetup* out, bool* flags) {
  // Parsed into a local record that is copied to out at the very end, so a failure on the way
  // leaves the caller's set-up and flag as they were.
  MMSetup s;
  Lines lines{text};
  std::string_view l = NeedLine(lines);
  size_t at = ReadQuoted(l, 0, s.fontName);
  // The second name is optional; without more quotes on the line it comes out empty.
  ReadQuoted(l, at, s.secondName);
  l = NeedLine(lines);
  ReadQuoted(l, 0, s.prefix);
  if (!EndsWithUnderscore(s.prefix)) Fail("**** Bad prefix name above - should end with underscore ****\n");
  s.axisCount = static_cast<int16_t>(ReadCount(NeedLine(lines), 1, kMMMaxSetupAxes, "axis"));
  for (int a = 0; a < s.axisCount; ++a) {
    MMAxis& x = s.axes[a];
    l = NeedLine(lines);
    at = ReadQuoted(l, 0, x.type);
    at = ReadQuoted(l, at, x.label);
    at = ReadQuoted(l, at, x.nameLabel);
    // Starting after the third quoted text keeps a bracket inside a label from being taken for the
    // map.
    const int n = ReadMap(l, at, x.map, kMMMaxMapPoints);
    if (n == kMapOutOfRange) Fail("**** Design map value above out of range (-32768 to 32767) ****\n");
    // Two points are the least that span an axis. A map longer than the array also ends up here,
    // since ReadMap then answers one above the limit.
    if (n < 2 || n > kMMMaxMapPoints) Fail("**** Bad design map above (2 to 8 points) ****\n");
    x.mapCount = static_cast<int16_t>(n);
    x.nonlinear = n > 2 ? 1 : 0;
    x.designMin = x.map[0].design;
    x.designMax = x.map[n - 1].design;
    // Only a warning: such a map is still accepted as long as its values rise.
    if (x.map[n - 1].norm != 1.0f) MMLog("**** WARNING: final normalized coordinate for axis should be 1 ***\n");
  }
  s.masterCount = static_cast<int16_t>(ReadCount(NeedLine(lines), 2, kMMMaxSetupMasters, "master"));
  for (int m = 0; m < s.masterCount; ++m) {
    l = NeedLine(lines);
    char name[64];
    at = ReadQuoted(l, 0, name);
    std::memcpy(s.masters[m].fileName, name, sizeof name);
    double v[kMMMaxSetupAxes] = {};
    if (!ReadNumbers(l, at, v, s.axisCount)) Fail("**** Bad design coordinate values above ****\n");
    for (int a = 0; a < s.axisCount; ++a) s.masters[m].position[a] = static_cast<float>(v[a]);
  }
  s.styleCount = static_cast<int16_t>(ReadCount(NeedLine(lines), 0, kMMMaxStyles, "style"));
  for (int i = 0; i < s.styleCount; ++i) {
    l = NeedLine(lines);
    size_t p = 0;
    double v[3] = {};
    // The range is checked before the casts to int32_t below, where a larger double would be
    // undefined. Only the low byte of each number is then kept.
    for (double& d : v)
      if (!ReadNumber(l, &p, &d) || d < -2147483648.0 || d > 2147483647.0) Fail("**** Bad style values above ****\n");
    MMStyle& st = s.styles[i];
    st.first = static_cast<uint8_t>(static_cast<int32_t>(v[0]) & 0xFF);
    st.second = static_cast<uint8_t>(static_cast<int32_t>(v[1]) & 0xFF);
    st.axis = static_cast<int16_t>(static_cast<int32_t>(v[2]) & 0xFF);
    const int n = ReadMap(l, 0, st.points, 2);
    if (n == kMapOutOfRange) Fail("**** Style map value above out of range (-32768 to 32767) ****\n");
    if (n < 0 || n > 2) Fail("**** Bad style map above (at most 2 points) ****\n");
    st.pointCount = static_cast<int16_t>(n);
  }
  s.primaryCount = static_cast<int16_t>(ReadCount(NeedLine(lines), 1, kMMMaxPrimaries, "primary"));
  for (int p = 0; p < s.primaryCount; ++p) {
    l = NeedLine(lines);
    MMPrimary& pr = s.primaries[p];
    at = ReadQuoted(l, 0, pr.instanceName);
    double v[kMMMaxSetupAxes] = {};
    const size_t after = ReadNumbers(l, at, v, s.axisCount);
    if (!after) Fail("**** Bad user coordinate values above ****\n");
    for (int a = 0; a < s.axisCount; ++a) {
      if (v[a] < -32768.0 || v[a] >= 32768.0) Fail("**** Bad user coordinate values above ****\n");
      pr.user[a] = static_cast<int16_t>(std::trunc(v[a]));
      // The file gives user coordinates and the normalised ones are derived from them, so the axis
      // maps must have been read already.
      pr.norm[a] = static_cast<float>(MMMapDesign(s.axes[a].map, pr.user[a], s.axes[a].mapCount));
    }
    // The bitmap name is optional and is looked for behind the coordinate list.
    if (l.find('"', after) != std::string_view::npos) ReadQuoted(l, after, pr.bitmapFile);
  }
  bool wanted = false;
  std::string_view last;
  // One more line may follow the primaries. The flags are wanted if it contains the word in any
  // mix of cases; without such a line the answer is false.
  if (lines.Next(&last)) {
    std::string upper(last);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    wanted = upper.find("FLAGS") != std::string::npos;
  }
  MMValidateSetup(s);
  if (flags) *flags = wanted;
  *out = s;
}

// Writes the sections in the order MMReadSetup expects them. Names are joined in directly instead
// of going through Printf, which would cut them at its buffer and could change their commas.
std::string MMWriteSetupText(const MMSetup& s) {
  std::string t;
  t += "\"" + std::string(s.fontName) + "\"";
  if (s.secondName[0]) t += " \"" + std::string(s.secondName) + "\"";
  t += "\n\"" + std::string(s.prefix) + "\"\n";
  t += Printf("%d axes\n", s.axisCount);
  for (int a = 0; a < s.axisCount; ++a) {
    const MMAxis& x = s.axes[a];
    t += "\"" + std::string(x.type) + "\" \"" + x.label + "\" \"" + x.nameLabel + "\" [";
    for (int i = 0; i < x.mapCount; ++i) {
      // Nine significant digits are enough for a float to read back as the same value.
      std::string norm = Printf("%.9g", static_cast<double>(x.map[i].norm));
      t += Printf("[%d ", x.map[i].design) + norm + "]";
    }
    t += "]\n";
  }
  t += Printf("%d masters\n", s.masterCount);
  for (int m = 0; m < s.masterCount; ++m) {
    t += "\"" + std::string(s.masters[m].fileName) + "\" [";
    for (int a = 0; a < s.axisCount; ++a)
      t += Printf(a ? " %d" : "%d", static_cast<int>(s.masters[m].position[a]));
    t += "]\n";
  }
  t += Printf("%d styles\n", s.styleCount);
  for (int i = 0; i < s.styleCount; ++i) {
    const MMStyle& st = s.styles[i];
    t += Printf("%d %d %d [[%d %d]]\n", st.first, st.second, st.axis, st.points[0].design,
                static_cast<int>(st.points[0].norm));
  }
  t += Printf("%d primaries\n", s.primaryCount);
  for (int p = 0; p < s.primaryCount; ++p) {
    t += "\"" + std::string(s.primaries[p].instanceName) + "\" [";
    for (int a = 0; a < s.axisCount; ++a) t += Printf(a ? " %d" : "%d", s.primaries[p].user[a]);
    t += "]\n";
  }
  return t;
}

// Entries other than 4 and 5 get the weight texts. The last three strings are the labels for the
// minimum, regular and maximum settings.
MMAxisTexts MMBuiltInAxisTexts(int entry) {
  switch (entry) {
    case 4: return {"Width", "Width", "wd", "CN", "NO", "EX"};
    case 5: return {"Optical Size", "Optical", "op", "OP", "OP", "OP"};
    default: return {"Weight", "Weight", "wt", "LT", "RG", "BL"};
  }
}

namespace {

// Old sets are dissolved completely before the new object is attached, because a master may have
// belonged to a set with other fonts. The new object is held until the documents have taken it.
void ReplaceObjects(const std::vector<Obj>& masters, const MMSetup& s, uint32_t matchFlags) {
  for (Obj f : masters) {
    Obj doc = TagDictGet(f, tag::document);
    if (doc) MMDetachDocument(doc);
  }
  Obj mm = NewMultiMaster(masters, s, matchFlags);
  HeldRef hold(mm);
  MMAttach(mm);
}

}  // namespace

// Makes a set-up from two or four open fonts and attaches it to them. The log and the documents
// are touched only after validation, apart from the error text, so a bad request leaves an
// existing set in place.
MMSetup MMBuildSetup(const MMBuildRequest& q) {
  const int d = q.dimensions;
  if (d < 1 || d > 2) Fail("**** Set parameters takes one or two axes ****\n");
  MMSetup s;
  s.axisCount = static_cast<int16_t>(d);
  // For one or two axes twice the axis count equals the number of corners that MMValidateSetup
  // requires. The extra primary is the middle instance, placed before the corners.
  s.masterCount = static_cast<int16_t>(2 * d);
  s.primaryCount = static_cast<int16_t>(s.masterCount + 1);
  for (int m = 0; m < s.masterCount; ++m) {
    if (!q.masters[m]) Fail("**** A master font is missing ****\n");
    for (int k = 0; k < m; ++k)
      if (q.masters[k] == q.masters[m]) Fail("**** Each master must be another font ****\n");
  }
  std::string family = Text(q.masters[0], tag::FamilyName);
  if (family.empty()) family = Text(q.masters[0], tag::name);
  const std::string fontName = CleanToken(family) + "MM";
  MMCopyText(s.fontName, fontName);
  // The underscore is appended here because validation refuses a prefix without it.
  MMCopyText(s.prefix, MacFileNameAbbrev(s.fontName) + "_");
  for (int a = 0; a < d; ++a) {
    MMAxis& x = s.axes[a];
    if (q.from[a] >= q.to[a]) Fail("**** The axis range must rise (From below To) ****\n");
    x.designMin = q.from[a];
    x.designMax = q.to[a];
    MMCopyText(x.type, q.axes[a].type);
    MMCopyText(x.label, q.axes[a].label);
    MMCopyText(x.nameLabel, " " + q.axes[a].shortLabel + (a + 1 < d ? " " : ""));
    x.mapCount = 2;
    // Two points give a straight map from 0 at From to 1 at To, which is why the middle primary
    // can take 0.5 directly.
    x.map[0] = {x.designMin, 0};
    x.map[1] = {x.designMax, 1};
  }
  for (int m = 0; m < s.masterCount; ++m) {
    const std::string& n = q.masterNames[m];
    std::memcpy(s.masters[m].fileName, n.data(), std::min<size_t>(n.size(), kMMMaxText));
    // The remainder and the quotient by 2 are the two bits of m, so masters 0 to 3 lie at (0,0),
    // (1,0), (0,1) and (1,1), the order validation demands.
    s.masters[m].position[0] = static_cast<float>(m % 2);
    if (d == 2) s.masters[m].position[1] = static_cast<float>(m / 2);
  }
  int styleAxis = 0;
  // The style axis counts from 1, and 0 means that neither axis is a weight axis; the style count
  // is then 0.
  if (q.axes[0].type == "Weight") {
    styleAxis = 1;
  } else if (d == 2 && q.axes[1].type == "Weight") {
    styleAxis = 2;
  }
  s.styleCount = styleAxis ? 1 : 0;
  const MMAxis& sx = s.axes[styleAxis ? styleAxis - 1 : 0];
  // The style's value is a fifth of the axis range in whole numbers: an axis from 200 to 700 gives
  // 100.
  s.styles[0] = {1, 0, static_cast<int16_t>(styleAxis), 1, {{sx.designMin, static_cast<float>((sx.designMax - sx.designMin) / 5)}, {}}};
  // Joins value and label per axis. For the middle of 200 to 700 on a weight axis it gives "450
  // RG", with a second axis added after a blank.
  const auto name = [&](const MMPrimary& p, int which) {
    // which: -1 regular; else by the norm.
    std::string n;
    for (int a = 0; a < d; ++a) {
      const MMAxisTexts& t = q.axes[a];
      const std::string& label = which < 0 ? t.regular : p.norm[a] == 0 ? t.minimum : t.maximum;
      n += (a ? " " : "") + std::to_string(p.user[a]) + " " + label;
    }
    return n;
  };
  MMPrimary& p0 = s.primaries[0];
  for (int a = 0; a < d; ++a) {
    // The sum is formed as int, so two large int16_t limits cannot overflow before the halving.
    p0.user[a] = static_cast<int16_t>((s.axes[a].designMin + s.axes[a].designMax) / 2);
    p0.norm[a] = 0.5f;
  }
  MMCopyText(p0.instanceName, name(p0, -1));
  for (int m = 0; m < s.masterCount; ++m) {
    MMPrimary& p = s.primaries[m + 1];
    for (int a = 0; a < d; ++a) {
      // A corner primary has its master's position as norm, so its user value is exactly one end
      // of the axis.
      p.norm[a] = s.masters[m].position[a];
      p.user[a] = p.norm[a] == 0 ? s.axes[a].designMin : s.axes[a].designMax;
    }
    MMCopyText(p.instanceName, name(p, 0));
  }
  MMValidateSetup(s);
  MMLog(kMMLogOpening);
  MMLog(MMWriteSetupText(s));
  MMLog(kMMLogClosing);
  std::vector<Obj> masters(q.masters, q.masters + s.masterCount);
  ReplaceObjects(masters, s, (q.insertPoints ? 1u : 0u) + (q.correctDirection ? 2u : 0u));
  return s;
}

void SetMMOpenFontRoutine(MMOpenFontRoutine routine) { gOpenFont = routine; }

// Reads the text, opens the fonts it names and attaches the set. The set is replaced only after
// all masters have been opened, so a failure before that leaves the documents' earlier sets alone.
MMSetup MMLoadSetup(const std::string& path, bool* flags) {
  namespace fs = std::filesystem;
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFailure(-43, 0);  // file not found
  std::string text;
  text.resize(1 << 20);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cut to what was really read. A file above one mebibyte is parsed up to that point, without a
  // message of its own.
  text.resize(static_cast<size_t>(in.gcount()));
  MMLog(kMMLogOpening);
  MMSetup s;
  bool wanted = false;
  MMReadSetup(text, &s, &wanted);
  // Without an opening routine no master can be loaded, so SetMMOpenFontRoutine must have been
  // called before.
  if (!gOpenFont) RaiseFailure(10009, 0);
  const fs::path folder = fs::path(path).parent_path();
  std::vector<Obj> masters;
  for (int m = 0; m < s.masterCount; ++m) {
    // An empty name passes validation for the sake of built set-ups, but here it would name the
    // folder itself.
    if (!s.masters[m].fileName[0]) Fail("**** Bad master file name ****\n");
    fs::path file = folder / s.masters[m].fileName;
    std::error_code ec;
    // The name is tried as written first; only when no such file exists is the extension added.
    if (!fs::exists(file, ec)) file += ".kip";
    Obj font = gOpenFont(file.string());
    if (!font) RaiseFailure(-43, 0);
    masters.push_back(font);
    if (s.primaries[m].bitmapFile[0] && m < s.primaryCount) MMLog("Unable to read in optional bitmap file\n");
  }
  // The one flag in the text turns on both matching options, so it becomes 3 or 0.
  ReplaceObjects(masters, s, wanted ? 3u : 0u);
  MMLog(kMMLogClosing);
  if (flags) *flags = wanted;
  return s;
}

}  // namespace kip
