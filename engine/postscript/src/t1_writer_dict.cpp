// The Type 1 writer's dictionaries (FontInfo, font dictionary, Encoding,
// Private), glyph preparation, names, Subrs and CharStrings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>
#include <unordered_set>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/fix_directions.h"
#include "kip/engine/font/autohint_hooks.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/numeric.h"
#include "kip/engine/processors.h"
#include "t1_writer_impl.h"

namespace eng {

namespace {

bool EqualsNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

bool Empty(const char* t) { return t == nullptr || *t == 0; }

// Sorts the first n entries of a list ascending.
void SortList(int32_t* v, int n) { std::sort(v, v + n); }

// Drops from a stem-snap list (per master, count n) every value that is 0
// in some master or equal to the previous value in some master; the kept
// values of every master move down together.  Answers the count kept.
int DedupeSnaps(MASTERINFO_TABLE* t, int masters, int n, bool horizontal) {
  auto list = [&](int m) { return horizontal ? t->Get(m).stemSnapH : t->Get(m).stemSnapV; };
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    bool drop = false;
    for (int m = 0; m < masters && !drop; ++m) {
      const int32_t v = list(m)[i];
      if (v == 0 || (kept > 0 && v == list(m)[kept - 1])) drop = true;
    }
    if (drop) continue;
    for (int m = 0; m < masters; ++m) list(m)[kept] = list(m)[i];
    ++kept;
  }
  return kept;
}

}  // namespace

// --- master information ------------------------------------------------------------

void T1ESTREAM::Impl::LoadMasterInfo() {
  try {
    // Font units, never thousandths, and the glyphs' own extent.
    font->ComputeBoundingBox(-1, 0, 0);
  } catch (const Error& e) {
    if (e.code() != kErrNotAvailable) throw;
    Report(kMessageInfo, "the font box was not recomputed (not available): the stored box is written");
  }
  mi = font->masters;
  const FONTINFO& info = font->info;
  hCount = std::clamp<int>(info.stemSnapHCount, 0, 12);
  vCount = std::clamp<int>(info.stemSnapVCount, 0, 12);
  for (int m = 0; m < fontMasters; ++m) {
    MASTERINFO& v = mi.Get(m);
    SortList(v.stemSnapH, hCount);
    SortList(v.stemSnapV, vCount);
    SortList(v.familyBlues, std::clamp<int>(info.familyBlueCount, 0, 14));
    SortList(v.familyOtherBlues, std::clamp<int>(info.familyOtherBlueCount, 0, 10));
    SortList(v.blueValues, std::clamp<int>(info.blueValueCount, 0, 14));
    SortList(v.otherBlues, std::clamp<int>(info.otherBlueCount, 0, 10));
  }
  hCount = DedupeSnaps(&mi, fontMasters, hCount, true);
  vCount = DedupeSnaps(&mi, fontMasters, vCount, false);
}

void T1ESTREAM::Impl::CurrentInfo(MASTERINFO* v, const MASTERINFO_TABLE& table) const {
  if (fontMasters > 1) {
    table.Blend(v, blend);
  } else {
    *v = table.Get(0);
  }
}

// --- texts ---------------------------------------------------------------------------

std::string T1ESTREAM::Impl::FamilyText() const {
  const FONTINFO& i = font->info;
  const char* f = nullptr;
  if ((opt & T1_ALT_FAMILY) && !Empty(i.preferredFamily)) f = i.preferredFamily;
  if (f == nullptr && !Empty(i.familyName)) f = i.familyName;
  if (f == nullptr && !Empty(i.preferredFamily)) f = i.preferredFamily;
  return f != nullptr ? f : "Untitled";
}

std::string T1ESTREAM::Impl::WeightText() const {
  const char* wt = font->info.weightName;
  if (Empty(wt) || EqualsNoCase(wt, "all")) return font->masters.BlendForceBold(blend) ? "Bold" : "Roman";
  return wt;
}

std::string T1ESTREAM::Impl::FontNameText() const {
  std::string name = T1NameCharacters(font->info.fontName);
  if (name.empty()) name = "Untitled";
  if (!mm && fontMasters > 1 && !(opt & (T1_STANDARD_NAMES | T1_NO_INSTANCE_NAME)) && font->design) {
    name = T1NameCharacters(font->design->InstanceName(name.c_str(), blend, "_").c_str());
  }
  return name;
}

void T1ESTREAM::Impl::WriteHeaderAndFontInfo() {
  const FONTINFO& info = font->info;
  std::string version = (opt & T1_FIXED_VERSION) ? "001.000" : (info.version ? info.version : "");
  // A comment line holds no line end.
  for (char& c : version) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
  }
  Line("%!PS-AdobeFont-1.0: " + FontNameText() + " " + version);
  const time_t now = static_cast<time_t>(EngineNow());
  struct tm t {};
  gmtime_r(&now, &t);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[64];
  std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  Line(std::string("%%CreationDate: ") + date);
  Line("%%VMusage: 120000 150000");
  Line(mm ? "17 dict begin" : "11 dict begin");
  Line("/FontInfo 15 dict dup begin");

  const char* versionText = ((opt & T1_FIXED_VERSION) || info.version == nullptr) ? "001.001" : info.version;
  StringDef("/version", versionText);
  if (!Empty(info.copyright) && !(opt & T1_STANDARD_NAMES)) StringDef("/Copyright", info.copyright);
  if (!Empty(info.notice) && !(opt & T1_STANDARD_NAMES)) StringDef("/Notice", info.notice);
  const std::string family = FamilyText();
  if (!(opt & T1_STANDARD_NAMES)) {
    std::string full;
    if (!Empty(info.fullName)) {
      full = info.fullName;
      if (!mm && fontMasters > 1 && !(opt & T1_NO_INSTANCE_NAME) && font->design) {
        full = font->design->InstanceName(full.c_str(), blend, " ");
      }
    } else {
      full = family + " " + (mm ? std::string("All") : WeightText());
    }
    StringDef("/FullName", full.c_str());
  }
  StringDef("/FamilyName", family.c_str());
  Key(36, false);
  double angle = info.italicAngle;
  if (!std::isfinite(angle)) {
    Report(kMessageWarning, "an italic angle that is not a number was written as 0");
    angle = 0;
  }
  Real(angle, 'f', 2, false);
  Key(48, true);
  Key(41, false);
  Bool(info.isFixedPitch != 0, false);
  Key(48, true);
  Key(42, false);
  ClampedInt(info.underlinePosition, -2000, 2000, false);
  Key(48, true);
  Key(43, false);
  ClampedInt(info.underlineThickness, -2000, 2000, false);
  Key(48, true);
  if (opt & T1_FSTYPE) {
    Key(90, false);
    Int(font->tt.embedding & 0x030E, false);
    Key(48, true);
  }
  if (!mm) StringDef("/Weight", WeightText().c_str());
}

void T1ESTREAM::Impl::WriteFontDict() {
  WriteHeaderAndFontInfo();
  Line("end readonly def");
  Put("/FontName /");
  Put(FontNameText());
  Token(" def", true);
  WriteEncoding();
  Line("/PaintType 0 def");
  Line("/FontType 1 def");
  WriteFontMatrix();
  MASTERINFO v;
  CurrentInfo(&v, mi);
  if (v.bbox.IsEmpty()) v.bbox.Set(0, 0, 0, 0);  // a font without outlines
  Put("/FontBBox {");
  Int(v.bbox.min.x, false);
  Int(v.bbox.min.y, false);
  Int(v.bbox.max.x, false);
  Put(std::to_string(v.bbox.max.y));
  Token("} readonly def", true);
  EndClearText();
}

void T1ESTREAM::Impl::WriteFontMatrix() {
  const FONTINFO& info = font->info;
  const int precision = (opt & T1_PRECISE_MATRIX) ? 10 : 7;
  const double s = 1.0 / upm;
  double k = 0;
  double angle = info.reservedAngle;
  if (!std::isfinite(angle) || std::fabs(angle) >= 89.0) {
    if (angle != 0) Report(kMessageWarning, "a slant that is not a number or too steep was written as 0");
    angle = 0;
  }
  if (angle != 0) k = std::tan(angle * M_PI / 180.0) / upm;
  Put("/FontMatrix [");
  Token("", false);
  Real(s, 'g', precision, false);
  Int(0, false);
  Real(k, 'g', precision, false);
  Real(s, 'g', precision, false);
  Int(0, false);
  Int(0, false);
  Token("] readonly def", true);
  if (info.uniqueId > 0 && !(opt & T1_STANDARD_NAMES)) {
    Key(24, false);
    Int(info.uniqueId, false);
    Key(48, true);
  }
  const int xuidCount = std::clamp<int>(info.reservedVersion, 0, 20);
  if (xuidCount > 0) {
    Put("/XUID [ ");
    for (int i = 0; i < xuidCount; ++i) Int(info.idValues[i], false);
    Token("] def", true);
  }
}

void T1ESTREAM::Impl::WriteEncoding() {
  const int choice = static_cast<int>(opt & T1_ENCODING_MASK);
  const int kind = font->encodingId;
  bool standardEnc = false;
  if (kind == 1) standardEnc = !(opt & T1_ENCODING_SWAP);
  else if (kind == 2) standardEnc = true;
  else if (kind == 4) standardEnc = (opt & T1_ENCODING_SWAP) != 0;
  const bool byCodes = choice == 3 || font->codeMapKind == kCodeMapUnicode || font->codeMapKind == kCodeMapCodePage;
  // The font model answers no alternate encoding word yet: 0.
  const int alternateWord = 0;
  if (byCodes || alternateWord != 0) {
    standardEnc = false;
  } else if (choice == 1) {
    standardEnc = true;
  } else if (choice == 0) {
    standardEnc = false;
  }
  if (opt & T1_FIXED_VERSION) standardEnc = true;
  if ((opt & T1_STANDARD_NAMES) || standardEnc) {
    Line("/Encoding StandardEncoding def");
    return;
  }
  Line("/Encoding 256 array");
  Line("0 1 255 {1 index exch /.notdef put } for");
  // Codes whose glyph is written get its written name; names are assigned
  // before the font dictionary is written (AssignNames runs early for this).
  auto writtenName = [&](int g) -> const std::string* {
    if (g < 0 || g >= static_cast<int>(names.size()) || names[static_cast<size_t>(g)].empty()) return nullptr;
    return &names[static_cast<size_t>(g)];
  };
  for (int code = 0; code < 256; ++code) {
    int g = -1;
    if (byCodes) {
      g = font->GlyphForCode(static_cast<uint32_t>(code));
      if (g < 0 || g == 0xFFFF) continue;
      const GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->GetName() == nullptr || std::strcmp(glyph->GetName(), ".notdef") == 0) continue;
    } else {
      const char* name = font->encoding ? font->encoding->NameAt(code) : nullptr;
      char fallback[16];
      if (name == nullptr) {
        std::snprintf(fallback, sizeof fallback, "_%04i", code);
        name = fallback;
      }
      if (!font->FindGlyphByName(name, &g, 0)) continue;
    }
    const std::string* written = writtenName(g);
    if (written == nullptr || *written == ".notdef") continue;
    Put("dup ");
    Int(code, false);
    Put("/");
    Put(*written);
    Token(" put", true);
  }
  Line("readonly def");
}

void T1ESTREAM::Impl::WritePrivate() {
  const FONTINFO& info = font->info;
  MASTERINFO v;
  CurrentInfo(&v, mi);
  MASTERINFO own;
  CurrentInfo(&own, font->masters);
  Line(mm ? "dup /Private 22 dict dup begin" : "dup /Private 18 dict dup begin");
  Line("/RD {string currentfile exch readstring pop} executeonly def");
  Line("/ND {noaccess def} executeonly def");
  Line("/NP {noaccess put} executeonly def");
  const struct {
    int key;
    int count;
    const int32_t* values;
  } zones[] = {{6, std::clamp<int>(info.blueValueCount, 0, 14), v.blueValues},
               {7, std::clamp<int>(info.otherBlueCount, 0, 10), v.otherBlues},
               {8, std::clamp<int>(info.familyBlueCount, 0, 14), v.familyBlues},
               {9, std::clamp<int>(info.familyOtherBlueCount, 0, 10), v.familyOtherBlues}};
  for (const auto& z : zones) {
    if (z.count <= 0) continue;
    Key(z.key, false);
    Token("[", false);
    for (int i = 0; i < z.count; ++i) ClampedInt(z.values[i], -4000, 4000, false);
    Token("] ND", true);
  }
  Key(10, false);
  Real(v.blueScale, 'g', 15, false, 0.039625);
  Key(48, true);
  Key(11, false);
  ClampedInt(v.blueShift, 0, 100, false);
  Key(48, true);
  Key(12, false);
  ClampedInt(v.blueFuzz, 0, 100, false);
  Key(48, true);
  Line("/MinFeature {16 16} ND");
  if (hCount > 0) {
    Key(13, false);
    Token("[", false);
    ClampedInt(own.stemSnapH[0], 0, 1000, false);
    Token("] ND", true);
  }
  if (vCount > 0) {
    Key(14, false);
    Token("[", false);
    ClampedInt(own.stemSnapV[0], 0, 1000, false);
    Token("] ND", true);
  }
  Key(17, false);
  Bool(v.forceBold != 0, false);
  Key(48, true);
  Line("/password 5839 def");
  if (info.uniqueId > 0 && !(opt & T1_STANDARD_NAMES)) {
    Key(24, false);
    Int(info.uniqueId, false);
    Key(48, true);
  }
  const struct {
    int key;
    int count;
    const int32_t* values;
  } snaps[] = {{15, hCount, v.stemSnapH}, {16, vCount, v.stemSnapV}};
  for (const auto& s : snaps) {
    if (s.count <= 1) continue;
    Key(s.key, false);
    Token("[", false);
    for (int i = 0; i < s.count; ++i) ClampedInt(s.values[i], -4000, 4000, false);
    Token("] ND", true);
  }
}

void T1ESTREAM::Impl::WriteOtherSubrs() {
  FixedText(kTextOtherSubrsHeading);
  FixedText((opt & T1_FULL_OTHERSUBRS) ? kTextFullOtherSubrs : kTextMinimalOtherSubrs);
}

// --- glyph choice and preparation -----------------------------------------------------

void T1ESTREAM::Impl::ChoosePositions() {
  const int count = font->GlyphCount();
  positions.clear();
  if (w.hasSelection_) {
    std::vector<uint8_t> seen(static_cast<size_t>(count), 0);
    int refused = 0;
    for (int32_t g : w.selection_) {
      if (g < 0 || g >= count || seen[static_cast<size_t>(g)]) {
        ++refused;
        continue;
      }
      seen[static_cast<size_t>(g)] = 1;
      positions.push_back(g);
    }
    if (refused > 0) {
      Report(kMessageWarning, std::to_string(refused) + " selected glyph indices outside the font or repeated were skipped");
    }
  } else {
    for (int g = 0; g < count; ++g) positions.push_back(g);
  }
  prepared.assign(static_cast<size_t>(count), nullptr);
  scratch.assign(static_cast<size_t>(count), GLYPHSCRATCH{});
  names.assign(static_cast<size_t>(count), std::string());
  if (positions.empty()) Report(kMessageWarning, "no glyphs to write: the font gets .notdef only");
  // Names are needed by the Encoding, which comes before the glyphs.
  if ((opt & T1_SORT_GLYPHS) && !w.hasSelection_) {
    const ENCODING* enc = (opt & T1_STANDARD_NAMES) ? &standard : font->encoding.get();
    struct Key {
      int rank;  // 0 .notdef, 1 space, 2 encoded, 3 the rest, 4 unnamed, 5 missing
      int code;
      int index;
    };
    std::vector<Key> keys(static_cast<size_t>(count));
    for (int g = 0; g < count; ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      Key k{3, 0, g};
      if (glyph == nullptr) {
        k.rank = 5;
      } else if (glyph->GetName() == nullptr) {
        k.rank = 4;
      } else if (std::strcmp(glyph->GetName(), ".notdef") == 0) {
        k.rank = 0;
      } else if (std::strcmp(glyph->GetName(), "space") == 0) {
        k.rank = 1;
      } else if (enc != nullptr) {
        const int code = enc->names.IndexOf(glyph->GetName());
        if (code >= 0) k = Key{2, code, g};
      }
      keys[static_cast<size_t>(g)] = k;
    }
    std::stable_sort(positions.begin(), positions.end(), [&](int32_t a, int32_t b) {
      const Key& x = keys[static_cast<size_t>(a)];
      const Key& y = keys[static_cast<size_t>(b)];
      if (x.rank != y.rank) return x.rank < y.rank;
      if (x.rank == 2 && x.code != y.code) return x.code < y.code;
      return x.index < y.index;
    });
  }
  AssignNames();
}

void T1ESTREAM::Impl::AssignNames() {
  if (!names.empty() && std::any_of(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); })) {
    return;  // already assigned
  }
  std::unordered_set<std::string> taken;
  standardNamed.assign(positions.size(), 0);
  for (size_t p = 0; p < positions.size(); ++p) {
    const int g = positions[p];
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    std::string name;
    if (opt & T1_STANDARD_NAMES) {
      if (p == 0) {
        name = ".notdef";
      } else {
        const char* s = StandardEncodingName(static_cast<int>(p) + 62);
        if (s == nullptr) {
          GlyphReport(kMessageWarning, g, "no standard name for its position: left out");
          continue;
        }
        name = s;
      }
      standardNamed[p] = 1;
    } else {
      name = T1CutGlyphName(glyph->GetName());
      if (name.empty()) {
        name = "_" + std::to_string(g);
        GlyphReport(kMessageWarning, g, "a name without PostScript name characters: written as " + name);
      } else if (glyph->GetName() == nullptr || name != glyph->GetName()) {
        GlyphReport(kMessageWarning, g, "name cut to " + name);
      }
    }
    if (taken.count(name) != 0) {
      const std::string base = name.substr(0, kMaxNameLength - 8);
      for (int k = 1;; ++k) {
        std::string candidate = base + "." + std::to_string(k);
        if (taken.count(candidate) == 0) {
          name = candidate;
          break;
        }
      }
      GlyphReport(kMessageWarning, g, "a name another glyph has: written as " + name);
    }
    taken.insert(name);
    names[static_cast<size_t>(g)] = name;
  }
  makeNotdef = taken.count(".notdef") == 0;
}

bool T1ESTREAM::Impl::SeacApplies(const GLYPH* g) const {
  if (g->components == nullptr || g->components->Count() != 2) return false;
  if (g->Count() > 0) return false;
  if (opt & (T1_DECOMPOSE | T1_STANDARD_NAMES)) return false;
  if (w.hasSelection_) return false;
  // The single-master writer draws an instance: composites of several
  // masters are decomposed there.
  if (!mm && fontMasters > 1) return false;
  const COMPONENT* base = g->components->At(0);
  const COMPONENT* accent = g->components->At(1);
  const GLYPH* baseGlyph = font->GetGlyph(base->glyph);
  const GLYPH* accentGlyph = font->GetGlyph(accent->glyph);
  if (baseGlyph == nullptr || accentGlyph == nullptr) return false;
  if (baseGlyph == g || accentGlyph == g) return false;
  // Both components are drawn from their own outlines by name: they must
  // be written under their standard names, without components of their own.
  if (baseGlyph->components != nullptr && baseGlyph->components->Count() > 0) return false;
  if (accentGlyph->components != nullptr && accentGlyph->components->Count() > 0) return false;
  if (baseGlyph->Masters() != g->Masters() || accentGlyph->Masters() != g->Masters()) return false;
  for (const GLYPH* c : {baseGlyph, accentGlyph}) {
    const char* n = c->GetName();
    if (n == nullptr || StandardCode(n) < 0) return false;
    const int idx = c == baseGlyph ? base->glyph : accent->glyph;
    if (names[static_cast<size_t>(idx)] != n) return false;
  }
  for (int m = 0; m < g->Masters(); ++m) {
    if (base->scale[m][0] != 1.0 || base->scale[m][1] != 1.0) return false;
    if (base->offset[m].x != 0 || base->offset[m].y != 0) return false;
    if (accent->scale[m][0] != 1.0 || accent->scale[m][1] != 1.0) return false;
    if (g->Metrics(m).x != baseGlyph->Metrics(m).x) return false;
  }
  return true;
}

namespace {

// A glyph prepared in part before the preparation loop: its contour
// directions measured (it runs the right way, or `work` is the copy that
// turns it), a composite first decomposed into `work`, and whether the
// hints of what it became overlap.
struct PreparedAhead {
  enum State : uint8_t { kNotDone, kRight, kWork };
  State state = kNotDone;
  bool decomposed = false;
  bool leftOut = false;  // components that could not be drawn were left out
  bool overlaps = false;  // its hints overlap (GLYPH::HintsOverlap)
  std::unique_ptr<GLYPH> work;
};

bool HintsOverlapIn(const GLYPH& glyph) { return glyph.hints != nullptr && glyph.HintsOverlap() != 0; }

// The part of the preparation that needs no report and no service, done for
// several glyphs at once: the directions of the glyphs that stand in the
// font as they are prepared (no components, no mask shown, no quadratic
// curves), and the decomposition and directions of the composites the loop
// decomposes (`decompose`, chosen by the calling thread) that show no mask
// and come out without quadratic curves, each with the overlap test of its
// hints (which the loop takes unless it autohints the glyph).  Every
// glyph's node index is built first, so that a thread only reads the
// font's glyphs (a composite reads its components); each thread writes only
// the slots of its own positions.
// A glyph not done here (or whose work fails) is left to the loop, which
// prepares it in its turn as it would anyway.  Empty when the font is too
// small to gain, one processor runs or an index could not be built.
std::vector<PreparedAhead> PrepareAhead(const FONT& font, const std::vector<int32_t>& positions,
                                        const std::vector<uint8_t>& decompose) {
  std::vector<PreparedAhead> ahead;
  if (!SpreadGlyphs(positions.size()) || !font.IndexEveryGlyph()) return ahead;
  ahead.resize(positions.size());
  GLYPH* const* list = font.glyphs.Data();
  const int count = font.GlyphCount();
  RunInParallel(positions.size(), 16, [&](size_t from, size_t to) {
    for (size_t p = from; p < to; ++p) {
      const GLYPH* glyph = font.GetGlyph(positions[p]);
      if (glyph == nullptr || glyph->maskShown) continue;
      PreparedAhead& a = ahead[p];
      try {
        if (decompose[p] != 0) {
          auto work = std::make_unique<GLYPH>(glyph->Masters());
          work->Assign(glyph);
          work->DecomposeComponents(list, count, 7);
          if (work->components != nullptr && work->components->Count() > 0) {
            delete work->components;
            work->components = nullptr;
            a.leftOut = true;
          }
          if (work->maskShown || work->HasQuadraticPoints()) {
            a = PreparedAhead{};
            continue;
          }
          if (work->Count() > 0) {
            const ContourDirections directions(*work, work->ExactPoints());
            if (directions.WrongCount() > 0) FixDirections(work.get(), directions);
          }
          a.overlaps = HintsOverlapIn(*work);
          a.work = std::move(work);
          a.decomposed = true;
          a.state = PreparedAhead::kWork;
          continue;
        }
        if (glyph->Count() == 0 || (glyph->components != nullptr && glyph->components->Count() > 0) ||
            glyph->HasQuadraticPoints())
          continue;
        const ContourDirections directions(*glyph, glyph->ExactPoints());
        if (directions.WrongCount() == 0) {
          a.overlaps = HintsOverlapIn(*glyph);
          a.state = PreparedAhead::kRight;
          continue;
        }
        auto turned = std::make_unique<GLYPH>(glyph->Masters());
        turned->Assign(glyph);
        FixDirections(turned.get(), directions);
        a.overlaps = HintsOverlapIn(*turned);
        a.work = std::move(turned);
        a.state = PreparedAhead::kWork;
      } catch (...) {
        a = PreparedAhead{};
      }
    }
  });
  return ahead;
}

}  // namespace

void T1ESTREAM::Impl::PrepareGlyphs() {
  // First, before anything else reads the glyphs on another thread.
  std::vector<uint8_t> decompose(positions.size(), 0);
  for (size_t p = 0; p < positions.size(); ++p) {
    const GLYPH* glyph = font->GetGlyph(positions[p]);
    decompose[p] = glyph != nullptr && glyph->components != nullptr && glyph->components->Count() > 0 &&
                   !SeacApplies(glyph);
  }
  std::vector<PreparedAhead> ahead = PrepareAhead(*font, positions, decompose);
  FONTINFO& info = font->info;
  const bool autohint = (opt & T1_AUTOHINT) != 0;
  bool zonesMade = false;
  if (autohint && info.blueValueCount == 0 && info.otherBlueCount == 0) {
    try {
      font->AutoAlignmentZones();
      zonesMade = true;
    } catch (const Error& e) {
      if (e.code() != kErrNotAvailable) throw;
    }
  }
  // One autohint run for the whole font (one psautohint helper).
  std::unique_ptr<GlyphAutoHintRun> hinter =
      autohint ? StartGlyphAutoHintRun(font, [this](int level, const std::string& text) {
        Report(level >= 2 ? kMessageError : kMessageWarning, text);
      })
               : nullptr;
  const FixHintOverlapsHook fixOverlaps = GetFixHintOverlapsHook();
  GLYPH* const* list = font->glyphs.Data();
  const int count = font->GlyphCount();
  for (size_t p = 0; p < positions.size(); ++p) {
    if (p % 10 == 0 && !Poll(1, static_cast<int64_t>(p), 0)) break;
    const int g = positions[p];
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    GLYPH* work = glyph;
    auto copy = [&]() {
      if (work == glyph) {
        owned.push_back(std::make_unique<GLYPH>(glyph->Masters()));
        owned.back()->Assign(glyph);
        work = owned.back().get();
      }
    };
    PreparedAhead* done = p < ahead.size() && ahead[p].state != PreparedAhead::kNotDone ? &ahead[p] : nullptr;
    if (done != nullptr && done->decomposed) {
      // Decomposed and its directions set: the mask and the curves were
      // found to need nothing.
      owned.push_back(std::move(done->work));
      work = owned.back().get();
      if (done->leftOut) GlyphReport(kMessageWarning, g, "components that could not be drawn were left out");
      ++decomposedCount;
    } else if (decompose[p] != 0) {
      copy();
      work->DecomposeComponents(list, count, 7);
      if (work->components != nullptr && work->components->Count() > 0) {
        delete work->components;
        work->components = nullptr;
        GlyphReport(kMessageWarning, g, "components that could not be drawn were left out");
      }
      ++decomposedCount;
    }
    if (work->maskShown) {
      copy();
      work->SwapAlternateOutline(0);
    }
    if (work->HasQuadraticPoints()) {
      copy();
      const int code = work->ConvertToCubic();
      if (code != 0) GlyphReport(kMessageWarning, g, "quadratic curves could not be converted: engine code " + std::to_string(code));
      work->OutlineChanged();
    }
    // Every sub-contour by its nesting depth (the outer contour's turn alone
    // misses flat tops and wrong inner contours); a copy only when one
    // runs the wrong way.
    if (done != nullptr && !done->decomposed) {
      if (done->state == PreparedAhead::kWork) {
        owned.push_back(std::move(done->work));
        work = owned.back().get();
      }
    } else if (done == nullptr && work->Count() > 0) {
      const ContourDirections directions(*work, work->ExactPoints());
      if (directions.WrongCount() > 0) {
        copy();
        FixDirections(work, directions);
      }
    }
    bool hinted = false;  // the hints differ from those measured ahead
    if (autohint && !work->HasParts(kPartHorizontalStems | kPartVerticalStems | kPartHorizontalLinks |
                                    kPartVerticalLinks | kPartTrueTypeProgram) && work->Count() > 0) {
      if (hinter != nullptr) {
        hinted = true;
        copy();
        if (hinter->HintGlyph(work, 0, EnginePrefs().autohintParameters) != 0)
          GlyphReport(kMessageWarning, g, "autohinting failed: it is written without hints");
      } else {
        ++autohintSkipped;
      }
    }
    if (done != nullptr && !hinted ? done->overlaps : HintsOverlapIn(*work)) {
      // Overlapping stems get a replacement program when the builder is
      // installed; otherwise they are counted and reported.
      if (fixOverlaps != nullptr) {
        copy();
        fixOverlaps(work);
      }
      if (work->HintsOverlap()) ++overlapCount;
    }
    prepared[static_cast<size_t>(g)] = work;
  }
  if (zonesMade) {
    info.blueValueCount = 0;
    info.otherBlueCount = 0;
  }
}

// --- Subrs and CharStrings -------------------------------------------------------------

void T1ESTREAM::Impl::WriteSubrs() {
  Key(26, false);
  Int(static_cast<int64_t>(subrs.size()), false);
  Token("array", true);
  for (size_t i = 0; i < subrs.size(); ++i) {
    Put("dup ");
    Int(static_cast<int64_t>(i), false);
    Int(static_cast<int64_t>(subrs[i].size()), false);
    Put("RD ");
    PutBytes(subrs[i].data(), subrs[i].size());
    Token(" NP", true);
  }
  Line("ND");
}

void T1ESTREAM::Impl::WriteCharStrings() {
  int total = 0;
  for (int g : positions) total += names[static_cast<size_t>(g)].empty() ? 0 : 1;
  // The output grows by about a charstring's worth per glyph: room for
  // all of them at once (generously: pages never written cost nothing)
  // rather than a copy of the whole output at every doubling.
  size_t estimate = 0;
  for (const GLYPH* g : prepared) estimate += g != nullptr ? 2 * static_cast<size_t>(g->Used()) + 96 : 0;
  if (eexec && w.flavour_ != kT1Pfb) estimate *= 2;  // hexadecimal
  if (mode == 0 && out.capacity() < out.size() + estimate) out.reserve(out.size() + estimate);
  Put("2 index /CharStrings ");
  Int(total + (makeNotdef ? 1 : 0), false);
  Token("dict dup begin", true);
  // The charstrings drawn from a glyph's own outline alone (no components,
  // so nothing of another glyph is read; each glyph its own prepared copy
  // and scratch) are made and encrypted several at once first; the loop
  // below writes them in order and makes the others itself.  One that
  // fails to be made here is made again there, in its turn.
  std::vector<std::vector<uint8_t>> made;
  std::vector<uint8_t> madeTooLong;  // written empty: reported in its turn
  if (!mm && SpreadGlyphs(positions.size())) {
    made.resize(positions.size());
    madeTooLong.assign(positions.size(), 0);
    RunInParallel(positions.size(), 16, [&](size_t from, size_t to) {
      for (size_t p = from; p < to; ++p) {
        const int g = positions[p];
        const GLYPH* pg = prepared[static_cast<size_t>(g)];
        if (names[static_cast<size_t>(g)].empty() || pg == nullptr || pg->Count() == 0 ||
            (pg->components != nullptr && pg->components->Count() > 0) || ((opt & T1_STANDARD_NAMES) && p == 0))
          continue;
        try {
          bool tooLong = false;
          std::vector<uint8_t> bytes = MakeCharString(g, &tooLong);
          EncryptCharString(&bytes);
          made[p] = std::move(bytes);
          madeTooLong[p] = tooLong ? 1 : 0;
        } catch (...) {
          made[p].clear();
        }
      }
    });
  }
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    Put("/");
    Put(name);
    Put(" ");
    Int(static_cast<int64_t>(bytes.size()), false);
    Put("RD ");
    PutBytes(bytes.data(), bytes.size());
    Token(" ND", true);
    ++w.writtenCount_;
  };
  auto entry = [&](const std::string& name, std::vector<uint8_t> bytes) {
    EncryptCharString(&bytes);
    put(name, bytes);
  };
  if (makeNotdef) entry(".notdef", MakeEmptyCharString(static_cast<int32_t>(RoundHalfDown(upm / 2.0))));
  const int64_t n = static_cast<int64_t>(positions.size());
  for (size_t p = 0; p < positions.size(); ++p) {
    if (p % 10 == 0 && !Poll(1, n + static_cast<int64_t>(p) + 20, 0)) return;
    const int g = positions[p];
    const std::string& name = names[static_cast<size_t>(g)];
    if (name.empty() || prepared[static_cast<size_t>(g)] == nullptr) continue;
    if ((opt & T1_STANDARD_NAMES) && p == 0) {
      entry(name, MakeEmptyCharString(static_cast<int32_t>(RoundHalfDown(upm / 2.0))));
      continue;
    }
    if (p < made.size() && !made[p].empty()) {
      if (madeTooLong[p] != 0) ReportTooLong(g);
      put(name, made[p]);
      std::vector<uint8_t>().swap(made[p]);
    } else {
      entry(name, mm ? MakeMMCharString(g) : MakeCharString(g));
    }
  }
}

}  // namespace eng
