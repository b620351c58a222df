// WriteTrueTypeFont: the editor's own TrueType writer.  The glyph set, its
// order, every table's values, the names and the code maps come from the
// editor font; the file itself (directory, table order, checksums and the
// checksum adjustment) is laid out by engine/truetype's TTF, each table
// handed over as its finished bytes.
#include "writer_services.h"
#include "kip/formats/direct_truetype.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "kip/engine/errors.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/post.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/truetype.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/glyph_forms.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "kip/model/tt_instructions.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_pair_scope.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/list.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

using Bytes = std::vector<uint8_t>;

// Notes of the latest write, shared by the whole module. WriteTrueTypeFontBytes clears them at the
// start and they outlast a failure, so the caller can still read the reason through
// LastDirectWriteReport.
DirectWriteReport gReport;
DirectTrueTypeServices gServices;

// Appends the high byte first, as sfnt tables are big-endian: 0x1234 gives 12 34. Bits above the
// low 16 are dropped, so callers clamp or cast beforehand.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
// Saturates where a plain cast would wrap: 40000 becomes 32767, not -25536.
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

std::string AppNameAndVersion() { return writer_services::AppNameAndVersion(gServices); }
std::string UserName() { return writer_services::UserName(gServices); }
std::string ShortDate() { return writer_services::ShortDate(gServices); }
std::string Localized(const std::string& key) { return writer_services::Localized(gServices, key); }

std::string CStr(Obj dict, uint16_t t) {
  const char* s = TagDictGetCStr(dict, t);
  return s ? s : "";
}
// A null object and a null text both come back as an empty string, so callers need to test only
// for emptiness.
std::string Text(Obj str) {
  const char* s = str ? MStrText(str) : nullptr;
  return s ? s : "";
}

// Internal 16.16 values to rounded user units.
struct Units {
  Fixed em = 0;
  int32_t userEm = 1000;
  // With an em of 1000 and a userEm of 2048, the value 500 gives 1024; halves round away from
  // zero. The em must not be 0, which BuildFont ensures before the first call.
  int64_t Rounded(Fixed v) const {
    return static_cast<int64_t>(std::llround(FixedToDouble(v) * userEm / FixedToDouble(em)));
  }
};

// The font's encoding registered as 1000 while the writer runs.
struct EncodingScope {
  // The vector registered so far is retained before it is replaced, so it is still alive when the
  // destructor registers it again. It may be null, and then null is put back.
  explicit EncodingScope(Obj vector) : saved(EncodingGet(kSampleEncodingId)) {
    if (saved) ObjectRetain(saved);
    EncodingRegister(kSampleEncodingId, vector);
  }
  ~EncodingScope() {
    EncodingRegister(kSampleEncodingId, saved);
    if (saved) ObjectRelease(saved);
  }
  Obj saved;
};

// The pairs of the substitution groups: the second value takes the first's
// glyph when it has none, and the other way round.
constexpr uint16_t kSubstitutionGroups[][2] = {
    {0x2212, 0x00AD}, {0x02C9, 0x00AF}, {0x2010, 0x002D}, {0x03BC, 0x00B5}, {0x00B7, 0x2219},
    {0x0398, 0x0472}, {0x03A8, 0x0470}, {0x03A9, 0x2126}, {0x03B8, 0x0473}, {0x0394, 0x2206},
    {0x03C8, 0x0471}, {0x210A, 0x22F4}, {0x2225, 0x22F3}, {0x22F2, 0x2248}, {0x22F5, 0x2127}};

// The weights of xAvgCharWidth for 'a' to 'z' and the space.
constexpr int32_t kAvgWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                     56, 17, 4,  49, 56, 71, 31, 10, 18, 3,  18, 2, 166};

// The state of one run. The arrays hmtx, postIndices and loca are indexed by glyph, so whoever
// adds a glyph must push one entry to each of them. The size of hmtx is the glyph count and
// therefore also the index the next glyph will get.
struct Writer {
  Obj font = nullptr;
  Obj chars = nullptr;
  Obj encoding = nullptr;
  int32_t options = 0;
  Units units;
  bool symbol = false;

  std::map<int32_t, int32_t> charToGlyph;   // character code -> glyph index
  // The ordered map matters: CmapTable walks it in ascending code order to find runs.
  std::map<uint32_t, int32_t> unicodeToGlyph;
  // Start of each glyph's data in the glyf stream, plus one closing entry that BuildFont adds for
  // the end of the last glyph.
  std::vector<uint32_t> loca;
  std::vector<TrueTypeMetric> hmtx;
  // A value below 258 names a glyph of the standard Macintosh list; 258 + n names postNames[n].
  std::vector<uint16_t> postIndices;
  std::vector<std::string> postNames;
  uint32_t firstChar = 0xFFFF, lastChar = 0;
  Obj glyf = nullptr;  // HeapStream
  TrueTypeState state;

  // head, hhea, maxp values gathered per glyph.
  int32_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
  uint16_t advanceWidthMax = 0;
  int32_t minLsb = 32767, minRsb = 32767, xMaxExtent = 0;
  // The starting values 8 and 2 are the points and contours of the .notdef glyph, which
  // WriteNotdef does not count itself.
  uint16_t maxPoints = 8, maxContours = 2, maxComponentElements = 0, maxComponentDepth = 0;
  int32_t spaceAdvance = 0;

  // A missing encoding or a code outside the vector gives an empty name.
  std::string Name(int32_t code) const {
    if (!encoding || code < 0 || code >= PsOpLength(encoding)) return {};
    return Text(PsOpGet(encoding, code));
  }
  int32_t GlyphCount() const { return static_cast<int32_t>(hmtx.size()); }
  void Note(const std::string& line) { gReport.lines.push_back(line); }
};

// Callback for the glyph forms, handed over in state.glyphOf. The context must be the Writer of
// the running build; a character without a glyph gives 0, the .notdef glyph.
int32_t GlyphOfChar(TrueTypeState* state, int32_t number) {
  auto* w = static_cast<Writer*>(state->context);
  auto it = w->charToGlyph.find(number);
  return it == w->charToGlyph.end() ? 0 : it->second;
}

void PadGlyf(Writer& w) {
  // Keeps glyph starts on even offsets: a stream of 37 bytes gets one zero and grows to 38. It has
  // to run before an offset is noted in loca, or the offset would point at the padding.
  const int32_t size = HeapStreamSize(w.glyf);
  if (size & 1) {
    const uint8_t zero = 0;
    int32_t one = 1;
    Send<sel::MStreamWrite_t>(w.glyf, &one, &zero);
  }
}

// Glyph 0: an outer and an inner rectangle, d = w / 8 apart.
void WriteNotdef(Writer& w, int32_t width) {
  const int32_t a = static_cast<int32_t>(w.units.Rounded(TagDictGetMReal(w.font, tag::ascent)));
  const int32_t d = width / 8;
  // The first four points run clockwise and the last four the other way, so the inner rectangle is
  // a hole under the nonzero winding rule. For a width of 500, d is 62: the outer x values are 62
  // and 438, the inner ones 124 and 376.
  const int32_t pts[8][2] = {{d, 0},           {d, a},         {width - d, a},     {width - d, 0},
                             {2 * d, d},       {width - 2 * d, d}, {width - 2 * d, a - d}, {2 * d, a - d}};
  Bytes g;
  // A negative ascent would turn the shape upside down; taking the minimum and maximum keeps the
  // box ordered.
  const int32_t x0 = std::min(d, width - d), x1 = std::max(d, width - d);
  const int32_t y0 = std::min(0, a), y1 = std::max(0, a);
  Put16(g, 2);
  for (int32_t v : {x0, y0, x1, y1}) Put16(g, static_cast<uint16_t>(Clamp16(v)));
  // The end points are the index of the last point in each contour, 3 and 7 for two contours of
  // four points.
  Put16(g, 3);
  Put16(g, 7);
  Put16(g, 0);  // no instructions
  // Flag 1 means on the curve with neither the short nor the repeat bit set, so each coordinate
  // below has to take two bytes.
  for (int i = 0; i < 8; ++i) g.push_back(1);
  // Coordinates are stored as steps from the previous point, and the steps run on from the first
  // contour into the second. For a width of 500 the x steps are 62, 0, 376, 0, -314, 252, 0, -252.
  // The x values come before the y values.
  int32_t px = 0, py = 0;
  for (auto& p : pts) {
    Put16(g, static_cast<uint16_t>(Clamp16(p[0] - px)));
    px = p[0];
  }
  for (auto& p : pts) {
    Put16(g, static_cast<uint16_t>(Clamp16(p[1] - py)));
    py = p[1];
  }
  // The offset is a fixed 0, so this glyph must be the first thing written to the stream.
  w.loca.push_back(0);
  int32_t count = static_cast<int32_t>(g.size());
  Send<sel::MStreamWrite_t>(w.glyf, &count, g.data());
  w.hmtx.push_back({static_cast<uint16_t>(std::clamp(width, 0, 65535)), Clamp16(x0)});
  w.postIndices.push_back(0);
  w.xMin = std::min(w.xMin, x0);
  w.yMin = std::min(w.yMin, y0);
  w.xMax = std::max(w.xMax, x1);
  w.yMax = std::max(w.yMax, y1);
}

// Only components, each without a scale (to the hundredth).
bool TranslatedComponentsOnly(Obj ch) {
  Obj list = CharPathList(ch);
  // An empty path list is not a composite.
  if (!list || MListSize(list) == 0) return false;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    if (!m || !ObjectIsKindOf(m, kClass_CharCompPath)) return false;
    Matrix mx;
    Send<sel::GetMatrix_t>(m, &mx, nullptr);
    // The four scale entries must round to the identity in hundredths: 1.004 passes as 1, 1.006
    // does not. The offset is not tested.
    const double want[4] = {1, 0, 0, 1};
    for (int k = 0; k < 4; ++k)
      if (std::lround(mx.real(k) * 100) != std::lround(want[k] * 100)) return false;
  }
  return true;
}

// Nested CompPath members count here too, while TranslatedComponentsOnly refuses them, so a
// character holding one is converted through DecomposedGlyph.
bool HasComponents(Obj ch) {
  Obj list = CharPathList(ch);
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    if (m && (ObjectIsKindOf(m, kClass_CharCompPath) || ObjectIsKindOf(m, kClass_CompPath))) return true;
  }
  return false;
}

// A component naming a character the font lacks, or the character itself.
bool BadComponent(Writer& w, Obj ch, int32_t number) {
  Obj list = CharPathList(ch);
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    if (!m || !ObjectIsKindOf(m, kClass_CharCompPath)) continue;
    // Members of other classes were passed over above; the first bad target settles the answer.
    // The chars dictionary must exist, which holds because BuildFont writes characters only when
    // it does.
    const int32_t target = Send<sel::GetCharNum_t>(m);
    if (target == number || !LODictKnown(w.chars, target)) return true;
  }
  return false;
}

// The glyph of a character whose components become contours: its path is
// replaced by a decomposed copy for the conversion and put back after.
Obj DecomposedGlyph(Writer& w, Obj ch) {
  Obj original = TagDictGet(ch, tag::path);
  if (!original) return nullptr;
  // Putting the copy into the dictionary may drop the dictionary's reference to the original, so
  // one is held here until it is back.
  ObjectRetain(original);
  Obj copy = nullptr;
  Obj g = nullptr;
  // The failure is held back so that the original path is in place again before it is raised
  // further down. Without this a failed conversion would leave the user's character decomposed.
  const CaughtFailure caught = CatchFailure([&] {
    copy = ObjectRetain(Send<sel::Clone_t>(original));
    bool all = true;
    PathDecomposeComponents(copy, &all);
    TagDictPutObj(ch, tag::path, 0, copy);
    g = Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &w.state);
    // The extra reference passes to the caller, which has to release the glyph.
    if (g) ObjectRetain(g);
  });
  TagDictPutObj(ch, tag::path, 0, original);
  ObjectRelease(original);
  if (copy) ObjectRelease(copy);
  if (caught.failed) RaiseFailure(caught.code, caught.value);
  return g;
}

// Gives the cmap code of a character, with 0xFFFFFFFF standing for none. The character's own
// Unicode entry comes before the one derived from its glyph name.
uint32_t UnicodeOf(Writer& w, int32_t code, Obj ch) {
  // Symbol fonts put their codes in the private range from 0xF000: code 65 becomes 0xF041. Codes
  // below 32 get no entry.
  if (w.symbol) return code >= 32 ? 0xF000u + static_cast<uint32_t>(code) : 0xFFFFFFFFu;
  if (TagDictKnown(ch, tag::Unicode)) {
    const int32_t u = TagDictGetLong(ch, tag::Unicode);
    if (u >= 0 && u <= 0xFFFF) return static_cast<uint32_t>(u);
    // The cmap written here holds 16-bit codes, so a larger value means no entry and the name is
    // not tried. A negative value does fall through to the name.
    if (u > 0xFFFF) return 0xFFFFFFFFu;
  }
  if (!w.encoding || code < 0 || code >= PsOpLength(w.encoding)) return 0xFFFFFFFFu;
  Obj name = PsOpGet(w.encoding, code);
  const int32_t u = name ? GlyphNameToUnicode(name) : -1;
  return u >= 0 && u <= 0xFFFF ? static_cast<uint32_t>(u) : 0xFFFFFFFFu;
}

// Appends one glyph: converts the character, gives it the next index, then records codes, name,
// metrics and data in step. A character that cannot be converted still gets a glyph, an empty one
// with its width, so the indexes stay in order.
void WriteCharGlyph(Writer& w, int32_t code, Obj ch) {
  // Lets BuildFont offer characters twice, first in Macintosh order and then by number. It also
  // passes over the codes BuildFont has already tied to the fixed glyphs, such as 32.
  if (w.charToGlyph.count(code)) return;
  // Glyph counts and indexes are 16-bit in the file.
  if (w.GlyphCount() >= 65535) RaiseFailure(kFailDirectWrite, 0);
  Progress().ProgressAdvance(0, 1);
  w.state.glyphCount = static_cast<uint16_t>(w.GlyphCount());
  w.state.currentSimple = w.state.currentComposite = nullptr;
  Obj g = nullptr;
  bool composite = false;
  const CaughtFailure caught = CatchFailure([&] {
    // Four ways to convert: no components gives a simple glyph, a bad component gives nothing,
    // purely shifted components stay a composite, and the rest are turned into contours.
    if (!HasComponents(ch)) {
      g = Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &w.state);
      if (g) ObjectRetain(g);
    } else if (BadComponent(w, ch, code)) {
      w.Note("Character " + std::to_string(code) + " names a missing character or itself as a component; it was written empty.");
    } else if (TranslatedComponentsOnly(ch)) {
      g = Send<sel::CharToGlyph_t>(kClass_CompGlyph, ch, &w.state);
      if (g) {
        ObjectRetain(g);
        composite = true;
      } else {
        // When no composite glyph comes back, the character is converted as contours instead.
        g = DecomposedGlyph(w, ch);
      }
    } else {
      g = DecomposedGlyph(w, ch);
    }
  });
  if (caught.failed) {
    // Running out of memory or a stop ends the whole write; other failures cost only this
    // character's outline.
    if (IsMemoryErrorCode(caught.code) || caught.code == kFailStop) RaiseFailure(caught.code, caught.value);
    w.Note("Character " + std::to_string(code) + " could not be converted; it was written empty.");
    g = nullptr;
    composite = false;
  }
  // The index is the glyph count as it stands now. It must be read before the hmtx entry is
  // pushed, since that push raises the count.
  w.charToGlyph[code] = w.GlyphCount();
  std::vector<uint32_t> codes = {UnicodeOf(w, code, ch)};
  // The glyph's further codes (one glyph, several cmap entries); a code
  // another character holds as its own stays with that character.
  if (!w.symbol)
    for (const int32_t more : CharMoreUnicodes(ch))
      if (more <= 0xFFFF && FontCharNumForUnicode(w.font, more) < 0) codes.push_back(static_cast<uint32_t>(more));
  for (const uint32_t u : codes) {
    // A code already taken stays with the glyph that claimed it first, so the order in which
    // characters are written decides between two claimants.
    if (u == 0xFFFFFFFFu || w.unicodeToGlyph.count(u)) continue;
    w.unicodeToGlyph[u] = w.GlyphCount();
    w.firstChar = std::min(w.firstChar, u);
    w.lastChar = std::max(w.lastChar, u);
  }
  // The post name: its standard index, else a name of its own.
  std::string name = w.Name(code);
  // A character without a usable name is called after its number, for example "c65".
  if (name.empty() || name == ".notdef") name = "c" + std::to_string(code);
  std::string printable;
  for (char c : name)
    if (c > 32 && c < 127) printable += c;
  if (printable.size() > 63) printable.resize(63);
  if (printable.empty()) printable = "c" + std::to_string(code);
  const int32_t standard = eng::FindStandardGlyphName(printable.c_str());
  // Index 0 is .notdef and does not count as a match. Otherwise the name is stored in postNames,
  // and its index is computed before the push, so the first such name gets 258.
  if (standard > 0) {
    w.postIndices.push_back(static_cast<uint16_t>(standard));
  } else {
    w.postIndices.push_back(static_cast<uint16_t>(258 + w.postNames.size()));
    w.postNames.push_back(printable);
  }
  // Metrics and the box.
  const int64_t advance = std::clamp<int64_t>(w.units.Rounded(TagDictGetMReal(ch, tag::width)), 0, 65535);
  // As used below, the slots are the contour count followed by left, bottom, right and top of the
  // box.
  int16_t info[5] = {0, 0, 0, 0, 0};
  if (g) Send<sel::GetGlyphInfo_t>(g, info);
  // The count is tested against 0 rather than for being positive, because a composite glyph
  // carries a negative count. A glyph that fails the test gets a zero box and no data.
  const bool inked = g && (info[0] != 0) && info[3] >= info[1];
  if (!inked) info[1] = info[2] = info[3] = info[4] = 0;
  w.hmtx.push_back({static_cast<uint16_t>(advance), info[1]});
  w.xMin = std::min<int32_t>(w.xMin, info[1]);
  w.yMin = std::min<int32_t>(w.yMin, info[2]);
  w.xMax = std::max<int32_t>(w.xMax, info[3]);
  w.yMax = std::max<int32_t>(w.yMax, info[4]);
  w.advanceWidthMax = std::max(w.advanceWidthMax, static_cast<uint16_t>(advance));
  w.minLsb = std::min<int32_t>(w.minLsb, info[1]);
  // The right bearing is the advance less the right edge: 600 and 550 give 50.
  w.minRsb = std::min<int32_t>(w.minRsb, static_cast<int32_t>(advance) - info[3]);
  // The extent is the left bearing plus the box width. The bearing equals the left edge here, so
  // edges of 20 and 550 give 550.
  w.xMaxExtent = std::max<int32_t>(w.xMaxExtent, info[1] + info[3] - info[1]);
  // The glyph data.
  PadGlyf(w);
  // Noted after the padding and before the data. A glyph that writes nothing shares its offset
  // with the next entry, which is how loca marks an empty glyph.
  w.loca.push_back(static_cast<uint32_t>(HeapStreamSize(w.glyf)));
  if (g && inked) {
    if (composite) {
      w.maxComponentElements = std::max<uint16_t>(w.maxComponentElements, static_cast<uint16_t>(CompGlyphCount(g)));
      w.maxComponentDepth = 1;
    } else {
      w.maxContours = std::max<uint16_t>(w.maxContours, static_cast<uint16_t>(std::max<int16_t>(info[0], 0)));
      int16_t end = 0;
      // The end point of the last contour is the index of the last point, so one more is the
      // number of points.
      if (info[0] > 0 && Send<sel::GetNdxEndPt_t>(g, info[0] - 1, &end))
        w.maxPoints = std::max<uint16_t>(w.maxPoints, static_cast<uint16_t>(end + 1));
    }
    // The failure is caught so that the glyph can be released before it is raised again.
    const CaughtFailure written = CatchFailure([&] { Send<sel::WriteObject_t>(g, w.glyf); });
    ObjectRelease(g);
    if (written.failed) RaiseFailure(written.code, written.value);
  } else if (g) {
    // A glyph without ink writes nothing but still holds the reference taken above.
    ObjectRelease(g);
  }
}

// Builds the Mac Roman bytes of a UTF-8 text ('?' for what it lacks).
std::string MacRoman(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(utf8.size() * 2 + 4, '\0');
  const int32_t n = ucnv_convert("macintosh", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &status);
  // When the conversion as a whole fails, the result has one '?' for each UTF-8 byte, not for each
  // character.
  if (U_FAILURE(status)) return std::string(utf8.size(), '?');
  out.resize(static_cast<size_t>(n));
  return out;
}
Bytes Utf16(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  // An ASCII byte grows to two bytes, so four per input byte leave room. Naming the byte order in
  // the converter keeps a byte order mark out of the result, which the name table does not want.
  std::string out(utf8.size() * 4 + 4, '\0');
  const int32_t n = ucnv_convert("UTF-16BE", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return {};
  return Bytes(out.begin(), out.begin() + n);
}

// Drops the four separators and then trims spaces at both ends: "Semi-Bold " becomes "SemiBold".
// Text made of nothing else comes back empty, which makes NameTable use its defaults.
std::string WithoutSeparators(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '-' && c != '/' && c != ':' && c != '\\') out += c;
  const size_t a = out.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return out.substr(a, out.find_last_not_of(' ') - a + 1);
}

// Builds the texts by name id, stores their bytes in both encodings, and then writes 39 records,
// one for each of 13 ids on three platforms.
Bytes NameTable(Writer& w) {
  std::string family = WithoutSeparators(CStr(w.font, tag::FamilyName));
  if (family.empty()) family = "GenericFont";
  const std::string regular = Localized("Regular");
  std::string style = WithoutSeparators(CStr(w.font, tag::StyleName));
  if (style.empty()) style = regular;
  // The regular style is left out of the full name: family "Foo" gives "Foo" for it and "Foo Bold"
  // for Bold. The comparison is with the localized word, so a style spelled otherwise is kept.
  const std::string full = style == regular ? family : family + " " + style;
  std::string ps;
  for (char c : full) {
    const auto u = static_cast<unsigned char>(c);
    // Drops spaces, control characters, non-ASCII bytes and punctuation other than the hyphen, so
    // "Foo Bold" becomes "FooBold".
    if (u <= 32 || u >= 127 || (std::ispunct(u) && c != '-')) continue;
    ps += c;
  }
  if (!ps.empty()) ps[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ps[0])));
  if (ps.size() > 63) ps.resize(63);
  Obj copyright = TagDictGet(w.font, tag::Copyright);
  auto entry = [&](int32_t i) -> std::string {
    if (!copyright || !ObjectIsKindOf(copyright, kClass_LODict) || !LODictKnown(copyright, i)) return {};
    return Text(LODictGet(copyright, i));
  };
  std::string notice = entry(2);
  if (notice.empty()) notice = CStr(w.font, tag::Notice);
  if (notice.empty()) notice = "Generated by " + AppNameAndVersion();
  std::map<int, std::string> texts;
  texts[0] = notice;
  texts[1] = family;
  texts[2] = style;
  texts[3] = AppNameAndVersion() + " " + full;
  texts[4] = full;
  texts[5] = AppNameAndVersion() + " " + ShortDate() + " " + UserName();
  texts[6] = ps;
  if (std::string designer = entry(0); !designer.empty()) texts[8] = designer;

  struct Record {
    uint16_t length = 0, offset = 0;
  };
  // An id without text keeps its zero length and offset, and its record is still written.
  Record mac[13], uni[13];
  Bytes strings;
  // The order decides who gets space first. The notice, id 0, comes last, so a very long one
  // cannot crowd out the family or style name.
  for (int id : {1, 2, 4, 3, 5, 6, 8, 0}) {
    auto it = texts.find(id);
    if (it == texts.end()) continue;
    std::string m = MacRoman(it->second);
    Bytes u = Utf16(it->second);
    if (m.size() > 0x7FFF) m.resize(0x7FFF);
    // The limit is even, so the cut does not split a UTF-16 unit.
    if (u.size() > 0x7FFE) u.resize(0x7FFE);
    // Record offsets are 16-bit. A text that would pass 65,535 bytes is skipped in both encodings,
    // while a shorter one after it may still fit.
    if (strings.size() + m.size() + u.size() > 0xFFFF) continue;
    mac[id] = {static_cast<uint16_t>(m.size()), static_cast<uint16_t>(strings.size())};
    strings.insert(strings.end(), m.begin(), m.end());
    uni[id] = {static_cast<uint16_t>(u.size()), static_cast<uint16_t>(strings.size())};
    strings.insert(strings.end(), u.begin(), u.end());
  }
  Bytes b;
  Put16(b, 0);
  Put16(b, 39);
  // The strings start after the 6-byte header and 39 records of 12 bytes, at byte 474.
  Put16(b, 6 + 39 * 12);
  // The records must be sorted by platform and then by name id, which these two loops give.
  // Platforms 0 and 3 point at the same UTF-16 bytes; platform 1 uses the Mac Roman ones.
  const uint16_t platforms[3][3] = {{0, 0, 0}, {1, 0, 0}, {3, static_cast<uint16_t>(w.symbol ? 0 : 1), 0x0409}};
  for (auto& p : platforms)
    for (int id = 0; id <= 12; ++id) {
      const Record& r = p[0] == 1 ? mac[id] : uni[id];
      for (uint16_t v : {p[0], p[1], p[2], static_cast<uint16_t>(id), r.length, r.offset}) Put16(b, v);
    }
  b.insert(b.end(), strings.begin(), strings.end());
  return b;
}

// The control values in their groups, each group's start in the state's
// bounds (the font program and the pre-program read them): zones below
// the baseline, zones above it (each zone's middle), vertical and
// horizontal stem snaps (the font's own, else the two commonest widths),
// diagonal widths, vertical and horizontal serif widths.
void BuildCvtGroups(Writer& w, std::vector<uint16_t>& cvt) {
  auto user = [&](Fixed v) { return static_cast<uint16_t>(Clamp16(w.units.Rounded(v))); };
  int group = 0;
  // Group n runs from bound n up to bound n + 1, so an empty group has two equal bounds. Eight
  // marks frame the seven groups; leaving one out would shift the groups after it.
  auto mark = [&] { w.state.cvtBounds[group++] = static_cast<int16_t>(cvt.size()); };
  Obj zones = TagDictGet(w.font, tag::yZones);
  // Zones of another class count as absent, but both zone groups are still marked below.
  if (zones && !ObjectIsKindOf(zones, kClass_BlueZone)) zones = nullptr;
  for (uint32_t above = 0; above < 2; ++above) {
    mark();
    for (int32_t i = 0; zones && i < BlueZoneCount(zones); ++i) {
      const BlueZoneRecord z = BlueZoneAt(zones, i);
      // Each edge is halved before the addition, since the sum of two large Fixed values could
      // overflow. A zone from -20 to 0 gives -10.
      if ((z.kind & 1) == above) cvt.push_back(user(z.bottom / 2 + z.top / 2));
    }
  }
  auto clusterValues = [&](int32_t type, int32_t most) {
    for (int32_t i = 0; i < most; ++i) {
      const Fixed v = FontClusterValue(w.font, type, i);
      // The first negative value ends the list.
      if (v < 0) break;
      cvt.push_back(user(v));
    }
  };
  for (auto [snapTag, type] : {std::pair<uint16_t, int32_t>{tag::UserStemSnapV, kStatVStem}, {tag::UserStemSnapH, kStatHStem}}) {
    mark();
    Obj snaps = TagDictGet(w.font, snapTag);
    // An array in the font, even an empty one, rules out the measured widths. At most its first
    // two entries are looked at, and those not above 0 are skipped.
    if (snaps && ObjectIsKindOf(snaps, kClass_MRealArray)) {
      for (int32_t i = 0; i < std::min<int32_t>(2, ObjectGetCount(snaps)); ++i)
        if (const Fixed v = MRealArrayGet(snaps, i); v > 0) cvt.push_back(user(v));
    } else {
      clusterValues(type, 2);
    }
  }
  mark();
  clusterValues(kStatDiagonal, 4);
  mark();
  clusterValues(kStatVSerif, 64);
  mark();
  clusterValues(kStatHSerif, 64);
  // Closes the last group.
  mark();
  // The state gets the control values without the provenance words, which BuildFont appends to its
  // own list later.
  w.state.cvt = cvt;
}

// The provenance block: the trail's strings and the notice, keyed.
void AppendProvenance(Writer& w, std::vector<uint16_t>& cvt) {
  std::vector<std::string> strings;
  Obj trail = TagDictGet(w.font, tag::NoticeTrail);
  if (trail && ObjectIsKindOf(trail, kClass_OidArray))
    for (int32_t i = 0; i < ArrayGetCount(trail); ++i) {
      const std::string s = Text(OidArrayGet(trail, i));
      if (!s.empty()) strings.push_back(s);
    }
  const std::string notice = CStr(w.font, tag::Notice);
  // A notice the trail already holds is not stored a second time.
  if (!notice.empty() && std::find(strings.begin(), strings.end(), notice) == strings.end()) strings.push_back(notice);
  if (strings.empty()) return;
  std::vector<uint16_t> block;
  auto pushText = [&](const std::string& s) {
    // Packs two characters into a word, the first in the high byte, and fills an odd end with 0:
    // "abc" gives 0x6162 and 0x6300.
    for (size_t i = 0; i < s.size(); i += 2) {
      const uint8_t hi = static_cast<uint8_t>(s[i]);
      const uint8_t lo = i + 1 < s.size() ? static_cast<uint8_t>(s[i + 1]) : 0;
      block.push_back(static_cast<uint16_t>(hi << 8 | lo));
    }
  };
  size_t kept = 0;
  for (const std::string& s : strings) {
    // A string holds no 0 byte (it would end early on reading).
    const std::string text(s.c_str());
    // Keeps the control values and the block near 30,000 words, with 16 to spare. The first string
    // that does not fit ends the list, even if a later one would.
    if (block.size() + text.size() / 2 + 16 + cvt.size() > 30000) break;
    pushText(text);
    // A zero word ends the string, also when its last character word is already padded.
    block.push_back(0);
    ++kept;
  }
  pushText(kProvenanceMarker);
  // The length includes the two words added after the loop: a block of 10 words gives 12.
  const uint16_t words = static_cast<uint16_t>(block.size() + 2);
  const uint16_t count = static_cast<uint16_t>(kept);
  uint16_t key = static_cast<uint16_t>(words * count + kProvenanceSeed);
  // The key for a word depends on the plain words before it, so the block can only be read from
  // front to back. The arithmetic wraps at 16 bits, and a reader has to do the same.
  for (uint16_t& v : block) {
    const uint16_t plain = v;
    v = static_cast<uint16_t>(v ^ key);
    key = static_cast<uint16_t>(key + plain);
  }
  // The count and the length stay unkeyed at the very end, because the starting key is computed
  // from them.
  block.push_back(count);
  block.push_back(words);
  cvt.insert(cvt.end(), block.begin(), block.end());
}

// Must run after the last glyph is written, since it reads both code maps and adds to
// unicodeToGlyph. One format 4 subtable serves the Unicode and the Windows record; the Macintosh
// record has a subtable of its own.
Bytes CmapTable(Writer& w) {
  // The substitution groups fill the members without a glyph.
  for (const auto& g : kSubstitutionGroups) {
    // Both lookups are made before either insertion, so at most one of the two lines below acts. A
    // font with 0x2126 but not 0x03A9 ends up with both codes on one glyph.
    auto a = w.unicodeToGlyph.find(g[0]), b = w.unicodeToGlyph.find(g[1]);
    if (a != w.unicodeToGlyph.end() && b == w.unicodeToGlyph.end()) w.unicodeToGlyph[g[1]] = a->second;
    if (a == w.unicodeToGlyph.end() && b != w.unicodeToGlyph.end()) w.unicodeToGlyph[g[0]] = b->second;
  }
  // Format 4 must end with a segment for 0xFFFF. Any glyph on that code is replaced, and the loop
  // below stops there because the closing segment is written separately.
  w.unicodeToGlyph[0xFFFF] = 0;
  // Format 4: one segment per run of consecutive codes, glyphs through the
  // glyph array.
  struct Segment {
    uint16_t start, end;
    size_t arrayAt;
  };
  std::vector<Segment> segments;
  std::vector<uint16_t> glyphs;
  // Starting at -2 makes code 0 open a segment. With -1 it would look like the continuation of a
  // run, and there would be no segment to extend.
  int64_t previous = -2;
  for (const auto& [code, glyph] : w.unicodeToGlyph) {
    if (code == 0xFFFF) break;
    // Codes 65, 66, 67 and 97 give the segments 65 to 67, starting at glyph array entry 0, and 97
    // to 97, starting at entry 3.
    if (static_cast<int64_t>(code) != previous + 1) segments.push_back({static_cast<uint16_t>(code), 0, glyphs.size()});
    segments.back().end = static_cast<uint16_t>(code);
    glyphs.push_back(static_cast<uint16_t>(glyph));
    previous = code;
  }
  const size_t segCount = segments.size() + 1;
  Bytes f4;
  // 14 bytes of header and 2 of padding between the arrays, four 16-bit arrays with one entry per
  // segment, and the glyph array. Three segments and four glyphs take 16 + 24 + 8 = 48 bytes.
  const size_t length4 = 16 + 8 * segCount + 2 * glyphs.size();
  // The header's binary search values come from the largest power of two not above the segment
  // count. Three segments give power 2 and selector 1, so a search range of 4 and a range shift of
  // 2.
  uint32_t power = 1, selector = 0;
  while (power * 2 <= segCount) power *= 2, ++selector;
  Put16(f4, 4);
  Put16(f4, static_cast<uint32_t>(std::min<size_t>(length4, 0xFFFF)));
  Put16(f4, 0);
  Put16(f4, static_cast<uint32_t>(segCount * 2));
  Put16(f4, power * 2);
  Put16(f4, selector);
  Put16(f4, static_cast<uint32_t>(segCount * 2 - power * 2));
  for (const Segment& s : segments) Put16(f4, s.end);
  Put16(f4, 0xFFFF);
  Put16(f4, 0);
  for (const Segment& s : segments) Put16(f4, s.start);
  Put16(f4, 0xFFFF);
  // Deltas of 0 leave the glyph array's values as they are. The closing segment has no array
  // entry, so its delta of 1 wraps 0xFFFF round to glyph 0.
  for (size_t i = 0; i < segments.size(); ++i) Put16(f4, 0);
  Put16(f4, 1);
  // A range offset counts bytes from its own slot: the slots left in this array, then the entries
  // before the segment's first glyph. With three segments, the one at index 1 starting at entry 3
  // gets 2 * (3 - 1 + 3) = 10.
  for (size_t i = 0; i < segments.size(); ++i) Put16(f4, static_cast<uint32_t>(2 * (segCount - i + segments[i].arrayAt)));
  Put16(f4, 0);
  for (uint16_t g : glyphs) Put16(f4, g);

  // The Macintosh subtable: format 0, or 6 with option 0x80.
  auto glyphAt = [&](int32_t code) -> uint16_t {
    auto it = w.charToGlyph.find(code);
    return it == w.charToGlyph.end() ? 0 : static_cast<uint16_t>(it->second);
  };
  Bytes mac;
  if (w.options & kDirectNoMacOrder) {
    // The line below lowers n to the highest code that has a glyph, so the table carries no tail
    // of missing entries. It covers 0 to n, which is n + 1 entries.
    int32_t n = std::min<int32_t>(TagDictGetLong(w.font, tag::maxChars), 0xFFFE);
    while (n > 0 && !w.charToGlyph.count(n)) --n;
    Put16(mac, 6);
    // 10 bytes of header and 2 for each of the n + 1 entries.
    Put16(mac, static_cast<uint32_t>(2 * n + 12));
    Put16(mac, 0);
    Put16(mac, 0);
    Put16(mac, static_cast<uint32_t>(n + 1));
    for (int32_t c = 0; c <= n; ++c) Put16(mac, glyphAt(c));
  } else {
    Put16(mac, 0);
    Put16(mac, 262);
    Put16(mac, 0);
    for (int32_t c = 0; c < 256; ++c) {
      const uint16_t g = glyphAt(c);
      // Format 0 has one byte per code, so a glyph index above 255 cannot be stored and the code
      // reads as missing.
      mac.push_back(static_cast<uint8_t>(g > 255 ? 0 : g));
    }
  }
  while (mac.size() % 4) mac.push_back(0);
  Bytes b;
  Put16(b, 0);
  Put16(b, 3);
  // The subtables start after the 4-byte header and three records of 8 bytes, at byte 28. The
  // Macintosh one was padded to a multiple of four, so the next is aligned as well.
  const uint32_t macAt = 4 + 3 * 8;
  const uint32_t f4At = macAt + static_cast<uint32_t>(mac.size());
  for (auto [p, e, at] : {std::tuple<uint16_t, uint16_t, uint32_t>{0, 3, f4At}, {1, 0, macAt},
                          {3, static_cast<uint16_t>(w.symbol ? 0 : 1), f4At}}) {
    Put16(b, p);
    Put16(b, e);
    Put32(b, at);
  }
  b.insert(b.end(), mac.begin(), mac.end());
  b.insert(b.end(), f4.begin(), f4.end());
  return b;
}

// Translates the font's character pairs into glyph pairs. An empty result makes PutTable leave the
// table out.
Bytes KernTable(Writer& w) {
  Obj kerning = TagDictGet(w.font, tag::kernPairs);
  if (!kerning || !ObjectIsKindOf(kerning, kClass_Kerning)) return {};
  struct Walk {
    Writer* w;
    std::map<std::pair<uint16_t, uint16_t>, int16_t> pairs;
  } walk{&w, {}};
  Send<sel::PairForAll_t>(
      kerning,
      [](int32_t first, int32_t second, Fixed value, void* data, Obj) {
        auto* k = static_cast<Walk*>(data);
        // Character numbers above 32767 arrive as negative 16-bit values: -536 stands for 65000.
        const int32_t a = first < 0 ? first + 0x10000 : first;
        const int32_t b = second < 0 ? second + 0x10000 : second;
        auto l = k->w->charToGlyph.find(a), r = k->w->charToGlyph.find(b);
        if (l == k->w->charToGlyph.end() || r == k->w->charToGlyph.end()) return;
        // Characters that share a glyph fall on the same key, and the pair visited last wins. The
        // map keeps the pairs sorted by left and then right glyph, which readers need for their
        // binary search.
        k->pairs[{static_cast<uint16_t>(l->second), static_cast<uint16_t>(r->second)}] =
            Clamp16(k->w->units.Rounded(value));
      },
      &walk, true);
  if (walk.pairs.empty()) return {};
  const size_t n = std::min<size_t>(walk.pairs.size(), 10920);  // the subtable length stays within 16 bits
  // Ten pairs give power 8 and e 3, so a search range of 48 and a range shift of 12.
  uint32_t power = 1, e = 0;
  while (power * 2 <= n) power *= 2, ++e;
  Bytes b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(6 * n + 14));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(n));
  Put16(b, 6 * power);
  Put16(b, e);
  Put16(b, static_cast<uint32_t>(6 * n - 6 * power));
  size_t i = 0;
  for (const auto& [pair, value] : walk.pairs) {
    // Past the limit, the pairs with the highest glyph indexes are the ones left out.
    if (i++ == n) break;
    Put16(b, pair.first);
    Put16(b, pair.second);
    Put16(b, static_cast<uint16_t>(value));
  }
  return b;
}

Bytes PostTable(Writer& w) {
  const int32_t count = w.GlyphCount();
  // Version 1 carries no names, so it is right only when the glyphs are exactly the 258 standard
  // ones in their standard order. In other cases version 2 lists an index for each glyph, followed
  // by the names outside the standard list.
  bool standard = count == 258 && !(w.options & kDirectNoMacOrder);
  for (int32_t i = 0; standard && i < count; ++i) standard = w.postIndices[static_cast<size_t>(i)] == i;
  Bytes b;
  Put32(b, standard ? 0x00010000 : 0x00020000);
  // The angle goes out unconverted, because the field is 16.16 like the stored value.
  Put32(b, static_cast<uint32_t>(TagDictGetMReal(w.font, tag::ItalicAngle)));
  Put16(b, static_cast<uint16_t>(Clamp16(w.units.Rounded(TagDictGetMReal(w.font, tag::UnderlinePosition)))));
  Put16(b, static_cast<uint16_t>(Clamp16(w.units.Rounded(TagDictGetMReal(w.font, tag::UnderlineThickness)))));
  Put32(b, FontIsMonospaced(w.font) ? 1 : 0);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  if (standard) return b;
  Put16(b, static_cast<uint32_t>(count));
  for (uint16_t v : w.postIndices) Put16(b, v);
  for (const std::string& s : w.postNames) {
    // Names are stored with a length byte in front. WriteCharGlyph cut them to 63 characters, so
    // the length fits.
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}

Bytes HdmxTable(Writer& w, uint32_t upem) {
  const uint32_t count = static_cast<uint32_t>(w.GlyphCount());
  // A record holds the size, the widest advance and one byte per glyph, rounded up to a multiple
  // of four: 260 glyphs need 262 bytes and take 264.
  const uint32_t size = (count + 2 + 3) & ~3u;
  Bytes b;
  Put16(b, 0);
  Put16(b, 16);
  Put32(b, size);
  // The 16 sizes from 9 to 24 must match the record count written above.
  for (uint32_t ppem = 9; ppem <= 24; ++ppem) {
    Bytes widths;
    uint8_t widest = 0;
    for (const TrueTypeMetric& m : w.hmtx) {
      // Adding half the em rounds to the nearest pixel: 600 units at 12 pixels in an em of 1000
      // give 7700 / 1000 = 7. CheckFont has ruled out an em of 0.
      const uint8_t v = static_cast<uint8_t>((m.advance * ppem + upem / 2) / upem);
      widths.push_back(v);
      widest = std::max(widest, v);
    }
    b.push_back(static_cast<uint8_t>(ppem));
    b.push_back(widest);
    b.insert(b.end(), widths.begin(), widths.end());
    for (uint32_t k = count + 2; k < size; ++k) b.push_back(0);
  }
  return b;
}

Bytes OS2Table(Writer& w, uint32_t upem, int16_t ascender, int16_t descender, int16_t lineGap, uint16_t macStyle) {
  // The constants passed in are for an em of 2048: 1434 becomes 700 in an em of 1000.
  auto scaled = [&](int32_t v) { return static_cast<uint16_t>(Clamp16(std::lround(static_cast<double>(v) * upem / 2048.0))); };
  int64_t sum = 0;
  bool all = true;
  for (int i = 0; i < 27 && all; ++i) {
    const int32_t code = i < 26 ? 'a' + i : 32;
    auto it = w.charToGlyph.find(code);
    // One missing letter makes the weighted average meaningless, so the field is then written as
    // 0.
    if (it == w.charToGlyph.end()) {
      all = false;
      break;
    }
    sum += static_cast<int64_t>(kAvgWeights[i]) * w.hmtx[static_cast<size_t>(it->second)].advance;
  }
  const int32_t weight = TagDictKnown(w.font, tag::Weight) ? TagDictGetLong(w.font, tag::Weight) : 400;
  uint16_t fsType = 0;
  if (TagDictKnown(w.font, tag::Embedding)) {
    fsType = static_cast<uint16_t>(TagDictGetLong(w.font, tag::Embedding));
  } else {
    const std::string notice = CStr(w.font, tag::Notice);
    const std::string end = notice.size() >= 3 ? notice.substr(notice.size() - 3) : "";
    // Without an Embedding entry the last three letters of the notice choose the permission bits.
    // An unknown ending gives 0, the value for no restriction.
    fsType = end == "ROE" ? 4 : end == "RWE" ? 8 : end == "NOE" ? 2 : 0;
  }
  Bytes b;
  Put16(b, 0);
  // The 27 weights add up to 1000, hence the division: if all these advances are 500, the average
  // is 500.
  Put16(b, all ? static_cast<uint32_t>(Clamp16(sum / 1000)) : 0);
  Put16(b, static_cast<uint32_t>(std::clamp(weight, 1, 1000)));
  Put16(b, 5);
  Put16(b, fsType);
  for (int32_t v : {1434, 1331, 0, 293, 1434, 1331, 0, 928, 102, 530}) Put16(b, scaled(v));
  Put16(b, 0);  // sFamilyClass
  // The third digit is the weight in hundreds, rounded: 400 gives 4 and 650 gives 7.
  const uint8_t panose[10] = {0, 0, static_cast<uint8_t>(std::clamp((weight + 50) / 100, 0, 255)),
                              static_cast<uint8_t>(FontIsMonospaced(w.font) ? 9 : 0), 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), panose, panose + 10);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  // The font's vendor tag, else the project's.
  std::string vendor = CStr(w.font, tag::Vendor);
  if (vendor.empty()) vendor = eng::kDefaultVendorID;
  // The field is exactly four bytes: "AB" is filled with two spaces, and a longer tag is cut.
  vendor.resize(4, ' ');
  for (char c : vendor) b.push_back(static_cast<uint8_t>(c > 32 && c < 127 ? c : ' '));
  // The same two styles sit on other bits here: bold moves from bit 0 to bit 5, italic from bit 1
  // to bit 0. With neither set, bit 6 marks the font as regular.
  uint16_t fsSelection = static_cast<uint16_t>((macStyle & 1 ? 32 : 0) | (macStyle & 2 ? 1 : 0));
  if (fsSelection == 0) fsSelection = 64;
  Put16(b, fsSelection);
  Put16(b, w.firstChar > 0xFFFF ? 0 : w.firstChar);
  Put16(b, w.lastChar > 0xFFFF ? 0 : w.lastChar);
  Put16(b, static_cast<uint16_t>(ascender));
  Put16(b, static_cast<uint16_t>(descender));
  Put16(b, static_cast<uint16_t>(lineGap));
  Put16(b, static_cast<uint16_t>(std::clamp<int32_t>(w.yMax, 0, 65535)));
  // The lower extent is stored as a distance below the baseline, so a yMin of -210 is written as
  // 210. Version 0 of the table ends here.
  Put16(b, static_cast<uint16_t>(std::clamp<int32_t>(-w.yMin, 0, 65535)));
  return b;
}

// Refusals before anything is built.
void CheckFont(Writer& w) {
  // The head table allows an em from 16 to 16,384 units. This also keeps later divisions by the em
  // away from 0.
  if (w.units.userEm < 16 || w.units.userEm > 16384) {
    w.Note("The font's em of " + std::to_string(w.units.userEm) + " units lies outside 16 to 16,384.");
    RaiseFailure(kFailDirectWrite, 0);
  }
  const int64_t count = w.chars ? ArrayGetCount(w.chars) : 0;
  if (count + 4 > 65535) {
    w.Note("The font has " + std::to_string(count) + " characters; with the four fixed glyphs a TrueType font holds at most 65,535.");
    RaiseFailure(kFailDirectWrite, 0);
  }
  struct Check {
    const Units* units;
    int32_t outside = -1;
  } check{&w.units};
  if (w.chars)
    Send<sel::LODictForAll_t>(w.chars, [](int32_t number, Obj ch, intptr_t arg, Obj) {
      auto* c = reinterpret_cast<Check*>(arg);
      // Once a character has failed, the rest are passed over, so the note names the first one
      // found.
      if (c->outside >= 0 || !ch) return;
      FixRect box{};
      CharGetBBox(ch, &box);
      const int64_t width = c->units->Rounded(TagDictGetMReal(ch, tag::width));
      if (width < 0 || width > 65535) c->outside = number;
      // An empty box has nothing to check. The width was tested before this return, so it counts
      // for characters without an outline too.
      if (box.right <= box.left && box.top <= box.bottom) return;
      for (Fixed v : {box.left, box.right, box.bottom, box.top}) {
        const int64_t u = c->units->Rounded(v);
        if (u < -32768 || u > 32767) c->outside = number;
      }
    }, reinterpret_cast<intptr_t>(&check), false);
  if (check.outside >= 0) {
    w.Note("Character " + std::to_string(check.outside) + " has coordinates beyond the 16 bits a TrueType font holds.");
    RaiseFailure(kFailDirectWrite, 0);
  }
}

// The kept tables: records past the stored words are left out.
void AddKeptTables(Writer& w, eng::TTF& ttf, std::set<uint32_t>& tags) {
  Obj dir = TagDictGet(w.font, tag::TrueTypeTagTable);
  Obj data = TagDictGet(w.font, tag::TrueTypeTables);
  if (!dir || !data || !ObjectIsKindOf(dir, kClass_ULArray) || !ObjectIsKindOf(data, kClass_ULArray)) return;
  const int64_t words = ArrayGetCount(data);
  // The directory holds four values per table; the tag, the offset and the length are read here.
  // An incomplete group at the end is ignored.
  for (int32_t i = 0; i + 3 < ArrayGetCount(dir); i += 4) {
    const uint32_t tag = ArrayGetLong(dir, i);
    const uint32_t offset = ArrayGetLong(dir, i + 2), length = ArrayGetLong(dir, i + 3);
    // The editor's own records ("kip" and a letter: the layout texts, the
    // source's layout tables) stay with the font, never in a font file.
    if ((tag >> 8) == 0x6B6970u) continue;
    // Leaves out a table that starts off a word boundary, runs past the data, repeats a tag or is
    // of a kind the container knows. The length is rounded up to whole words, so 10 bytes need 3,
    // and the 64-bit sum cannot wrap.
    if (offset % 4 != 0 || static_cast<int64_t>(offset / 4) + (int64_t{length} + 3) / 4 > words || tags.count(tag) ||
        eng::TableKindOfTag(tag) >= 0) {
      w.Note("The kept table '" + SfntTagText(tag) + "' lies outside the stored data and was left out.");
      continue;
    }
    Bytes bytes;
    // The words are unpacked high byte first, and the resize then cuts the surplus bytes of the
    // last word.
    for (uint32_t k = 0; k < (length + 3) / 4; ++k) Put32(bytes, ArrayGetLong(data, static_cast<int32_t>(offset / 4 + k)));
    bytes.resize(length);
    auto* table = new (std::nothrow) eng::TTF_TABLE(tag, &ttf, 0, 0, 0);
    if (!table) RaiseFailure(-108, 0);
    // Until the container has accepted the table, it is still this function's to delete.
    if (!table->SetRawData(bytes.data(), length) || ttf.AddChild(table) == 0) {
      delete table;
      RaiseFailure(-108, 0);
    }
    tags.insert(tag);
  }
}

// The reference to an array of five holds callers to four-character tags at compile time, so "cvt
// " needs its space. Empty bytes mean that the font has no such table, and one already there is
// removed.
void PutTable(eng::TTF& ttf, const char (&tag)[5], const Bytes& bytes) {
  const int32_t kind = eng::TableKindOfTag(eng::TTTag(tag));
  if (bytes.empty()) {
    if (ttf.GetTable(kind)) ttf.RemoveTable(kind);
    return;
  }
  eng::TTF_TABLE* table = ttf.GetTable(kind);
  if (!table) {
    table = new (std::nothrow) eng::TTF_TABLE(eng::TTTag(tag), &ttf, 0, 0, 0);
    if (!table) RaiseFailure(-108, 0);
    if (ttf.AddTable(kind, table) == 0) {
      delete table;
      RaiseFailure(-108, 0);
    }
  }
  if (!table->SetRawData(bytes.data(), static_cast<uint32_t>(bytes.size()))) RaiseFailure(-108, 0);
}

Bytes ProgramBytes(Obj program) {
  if (!program) return {};
  // The program is held only while its bytes are read; releasing it afterwards lets go of one that
  // nobody else holds.
  ObjectRetain(program);
  std::vector<uint8_t> bytes = GlyphInstructionsBytes(program);
  ObjectRelease(program);
  return bytes;
}

// The order is binding: the font is checked, the glyphs are written, composite references are
// resolved, and only then are the tables built from the gathered values. The container lays out
// the file last.
Bytes BuildFont(Obj font, int32_t options) {
  Writer w;
  w.font = font;
  w.options = options;
  w.symbol = (options & kDirectSymbol) != 0;
  w.chars = TagDictGet(font, tag::chars);
  // A dictionary of the wrong class counts as none. The font then consists of the four fixed
  // glyphs.
  if (w.chars && !ObjectIsKindOf(w.chars, kClass_LODict)) w.chars = nullptr;
  w.encoding = TagDictGet(font, tag::Encoding);
  if (w.encoding && PsOpLength(w.encoding) < 0) w.encoding = nullptr;
  w.units.em = TagDictGetMReal(font, tag::em);
  // Units::Rounded divides by the em, so a missing or negative one is replaced before anything is
  // measured.
  if (w.units.em <= 0) w.units.em = FixedFromInt(1000);
  // Without a UserEm entry the whole part of the internal em is used.
  w.units.userEm = TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : w.units.em >> 16;
  CheckFont(w);
  // The em pair of the font for the glyph forms.
  EmPairScope em(w.units.em, FixedFromInt(w.units.userEm));
  EncodingScope registered(w.encoding);
  const uint32_t upem = static_cast<uint32_t>(w.units.userEm);

  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  w.glyf = heap;
  struct Release {
    Obj o;
    // Drops the reference taken above when BuildFont returns, so the stream lives as long as the
    // state that points to it.
    ~Release() { ObjectRelease(o); }
  } releaseHeap{heap};
  w.state.font = font;
  w.state.stream = heap;
  w.state.glyphOf = &GlyphOfChar;
  // The state points at the local Writer, so neither may be used after this call.
  w.state.context = &w;
  w.state.spaceCharNum = -1;

  // The common advance: every character's width when they share one.
  struct Widths {
    const Units* u;
    // -1 means that no width has been seen yet. It stays so in a font without characters.
    int64_t common = -1;
    bool equal = true;
  } widths{&w.units};
  if (w.chars)
    Send<sel::LODictForAll_t>(w.chars, [](int32_t, Obj ch, intptr_t arg, Obj) {
      auto* s = reinterpret_cast<Widths*>(arg);
      if (!ch) return;
      const int64_t v = s->u->Rounded(TagDictGetMReal(ch, tag::width));
      if (s->common < 0) s->common = v;
      else if (s->common != v) s->equal = false;
    }, reinterpret_cast<intptr_t>(&widths), false);
  const int64_t common = widths.common;
  const bool allEqual = widths.equal;
  // A font without characters: half the em (not the -1 of an empty test).
  const int32_t notdefWidth = allEqual && common >= 0 ? static_cast<int32_t>(common) : static_cast<int32_t>(upem / 2);

  Obj space = w.chars && LODictKnown(w.chars, 32) ? LODictGet(w.chars, 32) : nullptr;
  w.spaceAdvance = space ? static_cast<int32_t>(std::clamp<int64_t>(w.units.Rounded(TagDictGetMReal(space, tag::width)), 0, 65535))
                         : static_cast<int32_t>(upem / 2);

  Progress().ProgressSetMax(0, (w.chars ? ArrayGetCount(w.chars) : 0) + 1, true);
  WriteNotdef(w, notdefWidth);
  // Glyphs 1 to 3 have no outline, only an advance, so they share the offset at the end of
  // .notdef, byte 56. Their index is also their standard name index.
  for (int i = 1; i <= 3; ++i) {
    w.loca.push_back(static_cast<uint32_t>(HeapStreamSize(heap)));
    w.hmtx.push_back({static_cast<uint16_t>(i == 1 ? 0 : w.spaceAdvance), 0});
    w.postIndices.push_back(static_cast<uint16_t>(i));
  }
  // Entering these codes now also keeps WriteCharGlyph from making glyphs for them, so a character
  // stored under 32 gives only its width.
  for (int32_t c : {0, 8, 29}) w.charToGlyph[c] = 1;
  w.charToGlyph[13] = 2;
  w.charToGlyph[9] = 3;
  w.charToGlyph[32] = 3;
  {
    // The space claims its code before other characters do, and the range of codes starts from it.
    // A stored value beyond 16 bits is ignored in favour of 32.
    uint32_t u = 32;
    if (w.symbol) u = 0xF020;
    else if (space && TagDictKnown(space, tag::Unicode) && TagDictGetLong(space, tag::Unicode) >= 0 &&
             TagDictGetLong(space, tag::Unicode) <= 0xFFFF)
      u = static_cast<uint32_t>(TagDictGetLong(space, tag::Unicode));
    w.unicodeToGlyph[u] = 3;
    w.firstChar = w.lastChar = u;
  }
  // The standard Macintosh order first, then every other character.
  if (!(options & kDirectNoMacOrder) && w.encoding && w.chars) {
    std::map<std::string, int32_t> codeOfName;
    // Counting down lets the lowest code win when a name occurs more than once.
    for (int32_t code = PsOpLength(w.encoding) - 1; code >= 0; --code) {
      const std::string n = Text(PsOpGet(w.encoding, code));
      if (!n.empty() && n != ".notdef") codeOfName[n] = code;
    }
    // Starts at 4 because the first four standard glyphs are already written. Names the font lacks
    // are skipped, so the indexes match the standard list only as long as there is no gap.
    for (int32_t i = 4; i < eng::kStandardGlyphNameCount; ++i) {
      auto it = codeOfName.find(eng::MacintoshGlyphName(i));
      if (it == codeOfName.end() || !LODictKnown(w.chars, it->second)) continue;
      if (Obj ch = LODictGet(w.chars, it->second)) WriteCharGlyph(w, it->second, ch);
    }
  }
  if (w.chars) {
    // The characters are collected first and written after the walk, so no conversion runs while
    // the dictionary is being walked. Those written in the Macintosh pass return at once.
    std::vector<std::pair<int32_t, Obj>> all;
    Send<sel::LODictForAll_t>(w.chars, [](int32_t number, Obj ch, intptr_t arg, Obj) {
      if (ch) reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(number, ch);
    }, reinterpret_cast<intptr_t>(&all), false);
    for (auto& [number, ch] : all) WriteCharGlyph(w, number, ch);
  }
  PadGlyf(w);
  // The closing entry gives loca one more value than there are glyphs, so the last glyph has an
  // end.
  w.loca.push_back(static_cast<uint32_t>(HeapStreamSize(heap)));
  // Composites: character numbers become glyph indexes.
  w.state.loca = w.loca;
  w.state.glyfStart = 0;
  w.state.glyphCount = static_cast<uint16_t>(w.GlyphCount());
  // A component may name a character written after its own glyph, so this must wait until
  // charToGlyph is complete.
  CompGlyphResolve(&w.state);
  w.maxComponentElements = std::max(w.maxComponentElements, w.state.maxComponentElements);

  const int32_t count = w.GlyphCount();
  // Taken after the resolving step, so the table holds glyph indexes and not character numbers.
  Bytes glyf(HeapStreamBytes(heap), HeapStreamBytes(heap) + HeapStreamSize(heap));
  if (glyf.empty()) glyf.assign(2, 0);  // never an empty 'glyf'
  Bytes loca;
  // Offsets are written as 32 bits, which has to agree with the loca format of 1 in the head
  // table.
  for (uint32_t v : w.loca) Put32(loca, v);
  Bytes hmtx;
  for (const TrueTypeMetric& m : w.hmtx) {
    Put16(hmtx, m.advance);
    Put16(hmtx, static_cast<uint16_t>(m.lsb));
  }
  if (w.xMin > w.xMax) w.xMin = w.yMin = w.xMax = w.yMax = 0;

  // Font-wide values.
  const int32_t weight = TagDictKnown(font, tag::Weight) ? TagDictGetLong(font, tag::Weight) : 400;
  const bool italic = TagDictKnown(font, tag::ItalicAngle) && TagDictGetMReal(font, tag::ItalicAngle) != 0;
  // Bit 0 is bold, from a weight of 600 up, and bit 1 is italic, for an angle other than 0.
  // OS2Table derives its own style bits from these.
  const uint16_t macStyle = static_cast<uint16_t>((italic ? 2 : 0) | (weight >= 600 ? 1 : 0));
  int32_t ascender = Clamp16(w.units.Rounded(TagDictGetMReal(font, tag::ascent)));
  int32_t descender = Clamp16(-w.units.Rounded(TagDictGetMReal(font, tag::descent)));
  const int16_t lineGap = Clamp16(w.units.Rounded(TagDictGetMReal(font, tag::leading)));
  // When ascent and descent together make up exactly the em, they are widened to cover the glyphs
  // unless the option forbids it. With 800 and -200 in an em of 1000, a yMax of 950 raises the
  // ascender to 950.
  if (!(options & kDirectKeepAscent) && ((ascender - descender) & 0x1FFFF) == (static_cast<int32_t>(upem) & 0x1FFFF)) {
    ascender = std::max(ascender, w.yMax);
    descender = std::min(descender, w.yMin);
  }

  Bytes head;
  Put32(head, 0x00010000);
  Put32(head, 0x00010000);
  // The checksum adjustment stays 0 here; the container fills it in when it lays out the file.
  Put32(head, 0);
  Put32(head, 0x5F0F3CF5);
  Put16(head, 0);
  Put16(head, upem);
  // The table counts seconds from 1904 and the clock from 1970; the constant is the difference.
  // The same moment is written twice, as creation and as modification time.
  const int64_t now = (gServices.clock ? gServices.clock() : static_cast<int64_t>(std::time(nullptr))) + 2082844800LL;
  for (int i = 0; i < 2; ++i) {
    Put32(head, static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32));
    Put32(head, static_cast<uint32_t>(now));
  }
  for (int32_t v : {w.xMin, w.yMin, w.xMax, w.yMax}) Put16(head, static_cast<uint16_t>(Clamp16(v)));
  Put16(head, macStyle);
  Put16(head, 3);
  Put16(head, 2);
  // 1 selects the 32-bit loca written above; with 0 a reader would take each offset for two.
  Put16(head, 1);
  Put16(head, 0);

  Bytes hhea;
  Put32(hhea, 0x00010000);
  Put16(hhea, static_cast<uint16_t>(Clamp16(ascender)));
  Put16(hhea, static_cast<uint16_t>(Clamp16(descender)));
  Put16(hhea, static_cast<uint16_t>(lineGap));
  Put16(hhea, w.advanceWidthMax);
  Put16(hhea, static_cast<uint16_t>(Clamp16(w.minLsb)));
  Put16(hhea, static_cast<uint16_t>(Clamp16(w.minRsb)));
  Put16(hhea, static_cast<uint16_t>(Clamp16(w.xMaxExtent)));
  // A rise of 1 with a run of 0 describes an upright caret.
  Put16(hhea, 1);
  for (int i = 0; i < 6; ++i) Put16(hhea, 0);
  Put16(hhea, 0);
  // As many metrics as glyphs, because hmtx holds a full pair for each of them.
  Put16(hhea, static_cast<uint32_t>(count));

  std::vector<uint16_t> cvtValues;
  // Must come before the two programs, which read the group bounds it sets.
  BuildCvtGroups(w, cvtValues);
  Bytes fpgm = ProgramBytes(FontProgram(&w.state));
  w.state.options = static_cast<uint32_t>(options & (kTTInstructGlyphs | kTTScanDropoutOnly));
  Bytes prep = (options & (0x1 | 0x8)) ? ProgramBytes(PreProgram(&w.state)) : Bytes{};

  Bytes maxp;
  Put32(maxp, 0x00010000);
  // The stack and instruction sizes come from the state, so this table is built after both
  // programs. The stack depth is at least 64.
  for (uint32_t v : {static_cast<uint32_t>(count), uint32_t{w.maxPoints}, uint32_t{w.maxContours},
                     uint32_t{w.state.maxCompositePoints}, uint32_t{w.state.maxCompositeContours}, 2u, 8u, 64u,
                     10u, 0u, std::max<uint32_t>(64, w.state.maxStackElements), uint32_t{w.state.maxSizeOfInstructions},
                     uint32_t{w.maxComponentElements}, uint32_t{w.maxComponentDepth}})
    Put16(maxp, v);

  // Added after the programs are built and behind the control values, so the indexes of those
  // values do not move.
  AppendProvenance(w, cvtValues);
  Bytes cvt;
  for (uint16_t v : cvtValues) Put16(cvt, v);

  Bytes post = PostTable(w);
  Bytes cmap = CmapTable(w);
  Bytes kern = KernTable(w);
  Bytes hdmx = HdmxTable(w, upem);
  Bytes name = NameTable(w);
  Bytes os2 = OS2Table(w, upem, Clamp16(ascender), Clamp16(descender), lineGap, macStyle);

  eng::TTF ttf(eng::TTF::kLoadRawTables);
  // The default tables of a new container: only those written here stay.
  for (int32_t kind = 0; kind < eng::kTableKindCount; ++kind)
    if (ttf.GetTable(kind)) ttf.RemoveTable(kind);
  std::set<uint32_t> tags;
  // The kept tables go in first; a tag of a kind the container knows was refused there, so they
  // cannot collide with the tables put in below.
  if (options & kDirectKeepTables) AddKeptTables(w, ttf, tags);
  PutTable(ttf, "name", name);
  PutTable(ttf, "fpgm", fpgm);
  PutTable(ttf, "cvt ", cvt);
  PutTable(ttf, "prep", prep);
  PutTable(ttf, "glyf", glyf);
  PutTable(ttf, "loca", loca);
  PutTable(ttf, "hmtx", hmtx);
  PutTable(ttf, "post", post);
  PutTable(ttf, "cmap", cmap);
  PutTable(ttf, "kern", kern);
  PutTable(ttf, "hdmx", hdmx);
  PutTable(ttf, "OS/2", os2);
  PutTable(ttf, "head", head);
  PutTable(ttf, "hhea", hhea);
  PutTable(ttf, "maxp", maxp);

  eng::TTF_FILE_RAM out;
  ttf.WriteTo(&out);
  // WriteTo reports trouble through errorCode, so the output must not be read before this test.
  if (ttf.errorCode != eng::kTTNoError) {
    w.Note(std::string("The font could not be laid out: ") +
           (eng::TTErrorName(ttf.errorCode) ? eng::TTErrorName(ttf.errorCode) : "failure") + ".");
    RaiseFailure(ttf.errorCode == eng::kTTNoMemory ? -108 : kFailDirectWrite, 0);
  }
  // The bytes are copied into the result because the buffer belongs to the local file object.
  const auto* data = static_cast<const uint8_t*>(out.Data());
  return Bytes(data, data + out.Size());
}

}  // namespace

const DirectWriteReport& LastDirectWriteReport() { return gReport; }
void SetDirectTrueTypeServices(const DirectTrueTypeServices& services) { gServices = services; }

std::vector<uint8_t> WriteTrueTypeFontBytes(Obj font, int32_t options) {
  // Cleared before the null test, so a refused call does not show the notes of the write before
  // it.
  gReport.lines.clear();
  if (!font) RaiseFailure(kFailDirectWrite, 0);
  return BuildFont(font, options);
}

void WriteTrueTypeFont(Obj font, Obj stream, int32_t options) {
  // The font is finished in memory before the stream is touched, so a failed build writes nothing
  // to it.
  const std::vector<uint8_t> bytes = WriteTrueTypeFontBytes(font, options);
  int32_t count = static_cast<int32_t>(bytes.size());
  Send<sel::MStreamWrite_t>(stream, &count, bytes.data());
  // The stream hands back the number of bytes it took; a short write counts as a failure.
  if (count != static_cast<int32_t>(bytes.size())) RaiseFailure(kFailAccessDenied, 0);
}

}  // namespace kip
