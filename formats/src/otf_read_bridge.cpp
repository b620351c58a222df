// ReadOpenTypeFont: an OpenType-CFF font through the table library into a
// new editor font.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/formats/cff_outline.h"
#include "kip/formats/otf_bridges.h"
#include "kip/formats/otf_editor.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/hints.h"
#include "kip/model/kerning.h"
#include "kip/model/model_arrays.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/otf/cff_table.h"
#include "kip/otf/cmap_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/kern_table.h"
#include "kip/otf/layout_tables.h"
#include "kip/otf/name_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/os2_table.h"
#include "kip/otf/path_builder.h"
#include "kip/otf/post_table.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "otf_bridge_common.h"
#include "read_tidy.h"

namespace kip {

namespace {

using otf::TagOf;

// Preference 10: keep the glyph order as the character numbers.
constexpr int kPrefKeepGlyphOrder = 10;
// The most characters the editor opens.
constexpr int64_t kMaxCharacters = 32767;

// Top DICT operators.
constexpr uint32_t kNotice = 1, kFullName = 2, kFamilyName = 3, kWeight = 4, kFontBBox = 5, kUniqueID = 13;
// An escaped operator is kept with its escape byte 12 on top: 12 2 becomes 0x0C02.
constexpr uint32_t kItalicAngle = 0x0C02, kUnderlinePosition = 0x0C03, kUnderlineThickness = 0x0C04;
// Private DICT operators.
constexpr uint32_t kBlueValues = 6, kOtherBlues = 7, kStdHW = 10, kStdVW = 11, kBlueScale = 0x0C09,
                   kStemSnapH = 0x0C0C, kStemSnapV = 0x0C0D;
// The value the table library gives StdHW and StdVW when the font has none.
constexpr double kLibraryStemPlaceholder = 1000;

// Infinities and NaN become 0 before the clamp sees them, and the rest is held to the range: 40000
// becomes 32767.
Fixed FixedOf(double v) { return DoubleToFixed(std::isfinite(v) ? std::clamp(v, -32767.0, 32767.0) : 0.0); }

// The array type accepts just four-character tags, so a short one keeps its padding, as in "CFF ".
// The answer is null when the font has no such table, which callers test.
template <typename T>
T* Table(otf::OpenTypeFont& sfnt, const char (&tag)[5]) {
  return sfnt.Factory().FindAs<T>(TagOf(tag));
}

void PutText(Obj font, uint16_t t, const std::string& text) { TagDictPutPSString(font, t, 0, text.c_str()); }

// An entry that is present but empty counts as no text, so a later source may still fill it.
bool HasText(Obj font, uint16_t t) {
  const char* s = TagDictGetCStr(font, t);
  return s != nullptr && *s != '\0';
}

// ---- font-wide values ----

void ReadFontWideInfo(otf::OpenTypeFont& sfnt, Obj font) {
  // Values stay in the font's units: the em and the user em are both
  // unitsPerEm (opening scales the font to the editor's em afterwards).
  if (auto* head = Table<otf::HEADTable>(sfnt, "head")) {
    TagDictPutLong(font, tag::em, 0, head->UnitsPerEm());
    TagDictPutLong(font, tag::UserEm, 0, head->UnitsPerEm());
  }
  if (auto* hhea = Table<otf::HHEATable>(sfnt, "hhea")) {
    TagDictPutLong(font, tag::ascent, 0, hhea->Ascender());
    // Stored as a depth below the baseline, with the sign turned: a Descender of -200 is kept as
    // 200.
    TagDictPutLong(font, tag::descent, 0, -int32_t{hhea->Descender()});
    TagDictPutLong(font, tag::leading, 0, hhea->LineGap());
  }
  if (auto* post = Table<otf::POSTTable>(sfnt, "post")) {
    // Provisional values: ReadCffDicts runs later and replaces them when the Top DICT states its
    // own.
    TagDictPutMReal(font, tag::UnderlinePosition, 0, FixedFromInt(post->GetUnderlinePosition()));
    TagDictPutMReal(font, tag::UnderlineThickness, 0, FixedFromInt(post->GetUnderlineThickness()));
  }
  if (auto* os2 = Table<otf::OS2Table>(sfnt, "OS/2")) TagDictPutLong(font, tag::Weight, 0, os2->WeightClass());
  if (auto* name = Table<otf::NAMETable>(sfnt, "name")) {
    std::string text;
    if (name->GetName(0, text) && !text.empty()) PutText(font, tag::Notice, text);
    if (name->GetName(1, text) && !text.empty()) PutText(font, tag::FamilyName, text);
    if (name->GetName(6, text) && !text.empty()) PutText(font, tag::name, FontNameFromPostScriptName(text));
  }
}

// The running sums of a delta-coded array.
std::vector<double> Decoded(const std::vector<otf::DictOperand>* values) {
  std::vector<double> out;
  if (values == nullptr) return out;
  // The operands -10 10 470 15 come out as -10, 0, 470, 485.
  double sum = 0;
  for (const otf::DictOperand& v : *values) out.push_back(sum += v.AsReal());
  return out;
}

void AddZones(Obj zones, const std::vector<double>& edges, bool blue) {
  // Edges are taken two at a time and an odd last one is dropped. Adding 1 to i, rather than
  // taking 1 from the size, keeps an empty list from wrapping round.
  for (size_t i = 0; i + 1 < edges.size(); i += 2) {
    BlueZoneRecord z;
    // In BlueValues the first pair is the baseline zone and later pairs lie above: -10, 0, 470,
    // 485 make a baseline zone from -10 to 0 and an upper one from 470 to 485. Pairs from
    // OtherBlues become zones below.
    z.kind = !blue ? kZoneBelow : (i == 0 ? kZoneBaseline : kZoneAbove);
    z.bottom = FixedOf(std::min(edges[i], edges[i + 1]));
    z.top = FixedOf(std::max(edges[i], edges[i + 1]));
    ZoneListAdd(zones, &z);
  }
}

// Primary and second width of one direction: the standard width (else the
// first snap width), then the first snap width that differs from it.
bool StemPair(const otf::PrivateDict& p, uint32_t stdCode, uint32_t snapCode, double* primary, double* second) {
  // With a standard width of 80 and snap widths 80 and 92 the result is 80 and 92; without the
  // standard width, 80 is taken from the snaps and 92 still follows. With neither, the answer is
  // false and the outputs are left as they were.
  const std::vector<double> snaps = Decoded(p.GetAll(snapCode));
  const otf::DictOperand* std = p.Get(stdCode);
  const bool hasStd = std != nullptr && std->AsReal() != kLibraryStemPlaceholder;
  if (!hasStd && snaps.empty()) return false;
  *primary = hasStd ? std->AsReal() : snaps.front();
  *second = 0;
  // Stops at the first width unlike the primary; when there is none, the second width stays 0.
  for (double s : snaps)
    if (s != *primary) {
      *second = s;
      break;
    }
  return true;
}

void PutFixedPair(Obj font, uint16_t t, double a, double b) {
  Obj array = NewMRealArray();
  MRealArrayAppend(array, FixedOf(a));
  MRealArrayAppend(array, FixedOf(b));
  // The dictionary adopts the array, so it is not released here.
  TagDictPutObj(font, t, kTagPutAdopt, array);
}

void ReadCffDicts(const otf::CFFTable& table, const otf::CFFFont& cff, Obj font) {
  const otf::TopDict* top = cff.TopDict();
  if (top == nullptr) return;
  // These operands hold string numbers, not text. On false the text may be left from an earlier
  // call, so it is used just after a true answer.
  auto string = [&](uint32_t code, std::string* text) {
    const otf::DictOperand* sid = top->Get(code);
    return sid != nullptr && cff.GetString(static_cast<uint32_t>(sid->AsInteger(false)), *text) && !text->empty();
  };
  (void)table;
  if (const otf::DictOperand* v = top->Get(kUnderlinePosition)) TagDictPutMReal(font, tag::UnderlinePosition, 0, FixedOf(v->AsReal()));
  if (const otf::DictOperand* v = top->Get(kUnderlineThickness)) TagDictPutMReal(font, tag::UnderlineThickness, 0, FixedOf(v->AsReal()));
  std::string text;
  // The name table's PostScript name comes first, then the Top DICT's FullName, then the name the
  // CFF font itself is stored under.
  if (!HasText(font, tag::name)) PutText(font, tag::name, string(kFullName, &text) ? text : cff.Name());
  // Asked even when the family is already known, because the split at the hyphen below also
  // depends on the answer.
  const bool topFamily = string(kFamilyName, &text);
  if (topFamily && !HasText(font, tag::FamilyName)) PutText(font, tag::FamilyName, text);
  if (string(kWeight, &text)) {
    PutText(font, tag::StyleName, text);
  } else if (const size_t dash = cff.Name().find('-'); dash != std::string::npos) {
    if (!HasText(font, tag::FamilyName) && !topFamily) PutText(font, tag::FamilyName, cff.Name().substr(0, dash));
    PutText(font, tag::StyleName, cff.Name().substr(dash + 1));
  }
  if (const otf::DictOperand* v = top->Get(kItalicAngle)) TagDictPutMReal(font, tag::ItalicAngle, 0, FixedOf(v->AsReal()));
  if (const otf::DictOperand* v = top->Get(kUniqueID)) TagDictPutLong(font, tag::UniqueID, 0, v->AsInteger(false));
  // The operands come as left, bottom, right, top; a box with another number of them is ignored.
  if (const std::vector<otf::DictOperand>* box = top->GetAll(kFontBBox); box != nullptr && box->size() == 4) {
    FixRect r;
    r.left = FixedOf((*box)[0].AsReal());
    r.bottom = FixedOf((*box)[1].AsReal());
    r.right = FixedOf((*box)[2].AsReal());
    r.top = FixedOf((*box)[3].AsReal());
    TagDictPutRect(font, tag::bbox, 0, r);
  }
  (void)kNotice;

  const otf::PrivateDict* p = cff.PrivateDict();
  // A CID-keyed font keeps its Private DICTs per font DICT; the first one stands for the whole
  // font here.
  if (p == nullptr && cff.IsCIDKeyed()) p = cff.FDPrivateDict(0);
  if (p == nullptr) return;
  if (const otf::DictOperand* v = p->Get(kBlueScale)) TagDictPutMReal(font, tag::BlueScale, 0, FixedOf(v->AsReal()));
  // OtherBlues is read just when BlueValues is present; without BlueValues the font gets no zones
  // from this function.
  if (p->GetAll(kBlueValues) != nullptr) {
    Obj zones = TagDictGet(font, tag::yZones);
    // An entry of another class is replaced, since the calls below treat it as a zone list.
    if (!zones || !ObjectIsKindOf(zones, kClass_BlueZone)) {
      TagDictPutObj(font, tag::yZones, kTagPutAdopt, NewBlueZone());
      zones = TagDictGet(font, tag::yZones);
    }
    // Emptied first, so the list ends up with the font's zones alone.
    if (const int32_t n = BlueZoneCount(zones); n > 0) ArrayRemoveRange(zones, 0, n);
    AddZones(zones, Decoded(p->GetAll(kBlueValues)), true);
    AtomSetFlags(zones, static_cast<uint16_t>(AtomGetFlags(zones) | 1));
    AddZones(zones, Decoded(p->GetAll(kOtherBlues)), false);
    FontUpdateBlueScale(font, zones);
  }
  double h1 = 0, h2 = 0, v1 = 0, v2 = 0;
  const bool h = StemPair(*p, kStdHW, kStemSnapH, &h1, &h2);
  const bool v = StemPair(*p, kStdVW, kStemSnapV, &v1, &v2);
  // Both pairs are written when either direction has widths; the direction without any is stored
  // as 0 and 0.
  if (h || v) {
    PutFixedPair(font, tag::UserStemSnapH, h1, h2);
    PutFixedPair(font, tag::UserStemSnapV, v1, v2);
  }
}

// ---- glyphs ----

struct Queued {
  // The queue owns one reference, dropped by the Release guard in ReadGlyphs. A glyph with several
  // codes has one entry for each.
  Obj character;
  // Leads back to the glyph for its name and for the entry in glyphChars.
  uint32_t glyph;
};

// The cmap subtable whose codes become Unicode values: (3,10), else a
// Unicode platform subtable, else (3,1), else what the table made current.
void ChooseUnicodeSubtable(otf::CMAPTable& cmap) {
  // The order of the list is the order of preference, and the first subtable found ends the
  // search.
  for (auto [p, e] : {std::pair<uint16_t, uint16_t>{3, 10}, {0, 6}, {0, 4}, {0, 3}, {0, otf::kCmapAny}, {3, 1}}) {
    const int32_t at = cmap.FindSubtable(p, e);
    if (at >= 0) {
      cmap.SetCurrentSubtable(at);
      return;
    }
  }
}

std::string UnicodeName(int32_t value) {
  char buffer[16];
  // 0x41 gives uni0041, 0x1F600 gives u1F600, and the 0 of a character without Unicode gives
  // uni0000.
  std::snprintf(buffer, sizeof buffer, value > 0xFFFF ? "u%X" : "uni%04X", static_cast<unsigned>(value));
  return buffer;
}

// The glyphs' characters: glyph to character numbers in glyphChars.
void ReadGlyphs(otf::OpenTypeFont& sfnt, otf::CFFFont& cff, otf::IOStream& stream, Obj font, bool reencode,
                std::vector<std::vector<int32_t>>* glyphChars) {
  auto* maxp = Table<otf::MAXPTable>(sfnt, "maxp");
  auto* cmap = Table<otf::CMAPTable>(sfnt, "cmap");
  // The smaller of the two counts, so a glyph number stays within both tables. Without maxp it is
  // 0 and no glyph is read.
  const uint32_t count = std::min<uint32_t>(maxp ? maxp->NumGlyphs() : 0, cff.CharStrings().Count());
  if (cmap) ChooseUnicodeSubtable(*cmap);

  // The codes of every glyph, and the character count they make.
  std::vector<std::vector<uint32_t>> codes(count);
  int64_t total = 0;
  for (uint32_t g = 0; g < count; ++g) {
    if (cmap) cmap->CodesForGlyph(static_cast<uint16_t>(g), codes[g]);
    // Glyph 0 makes a single character, however many codes lead to it.
    if (g == 0 && codes[g].size() > 1) codes[g].resize(1);
    // A glyph with three codes counts three and one without a code still counts one, matching the
    // characters made below.
    total += std::max<size_t>(codes[g].size(), 1);
  }
  // Checked before the first character is made: 32767 still opens, 32768 does not.
  if (total > kMaxCharacters) {
    const std::string explanation = "This font has more than 32,767 glyphs, which this program cannot open.";
    Alerts().AlertShow(kAlertNote, {}, "Cannot open font", &explanation, {});
    RaiseFailure(kFailStop, kBridgeCancelValue);
  }

  // The builder turns a Unicode value into a glyph through the subtable chosen above; without a
  // cmap the answer is glyph 0.
  otf::PathBuilder builder(stream, cff, StandardCodeLookup([cmap](uint32_t u) -> uint32_t {
                             return cmap ? cmap->GlyphForCode(u) : 0;
                           }));
  Obj encoding = TagDictGet(font, tag::Encoding);
  // The copy must be taken before the next statement replaces the encoding, because the numbering
  // below reads the names from it.
  TagDictPutObj(font, tag::OriginalEncoding, kTagPutAdopt, encoding ? Send<sel::Clone_t>(encoding) : NewPSArray(0));
  TagDictPutObj(font, tag::Encoding, kTagPutAdopt, NewPSArray(0));
  // Fetched again, since the earlier pointer is to the encoding that was just replaced.
  encoding = TagDictGet(font, tag::Encoding);
  EncodingRegister(kSampleEncodingId, encoding);

  std::vector<Queued> queue;
  // Runs on return and when a cancel or failure leaves the function. It is declared after the
  // queue and so is destroyed before it, while the entries are still there.
  struct Release {
    std::vector<Queued>& q;
    ~Release() {
      EncodingRegister(kSampleEncodingId, nullptr);
      for (Queued& e : q) ObjectRelease(e.character);
    }
  } release{queue};

  Progress().ProgressSetText("Reading OpenType font...");
  Progress().ProgressSetMax(0, static_cast<int32_t>(count), true);
  // A provisional number; the final one is stored once the names are known.
  int32_t number = 0;
  for (uint32_t g = 0; g < count; ++g) {
    Progress().ProgressAdvance(0, 1);
    // Looked at on glyphs 0, 64, 128 and so on, to spare a check for each glyph.
    if ((g & 63) == 0) Progress().ProgressCheckCancel();
    otf::GlyphOutline outline;
    // A glyph that cannot be built makes no character. Its list in glyphChars stays empty, so
    // kerning passes over it.
    if (!builder.Build(g, outline)) continue;
    Obj hints = nullptr;
    // The outline yields both the path and, through the last argument, the hints; the scale of 1.0
    // keeps the font's units.
    Obj path = OutlineToCompPath(outline, 1.0, &hints);
    // The glyph's stem widths join the font's statistics once, however
    // many characters it gives (they feed the stem snaps and zones the
    // editor suggests, as a hinted character's do).
    FontStatsAddHints(font, hints);
    std::vector<uint32_t>& list = codes[g];
    const size_t n = std::max<size_t>(list.size(), 1);
    for (size_t k = 0; k < n; ++k) {
      // Retained for the queue, whose guard releases it at the end.
      Obj ch = ObjectRetain(NewCharOf(kClass_OutlineCharacter, number++, font));
      queue.push_back({ch, g});
      const uint32_t code = k < list.size() ? list[k] : 0;
      // Code 0 stands for no code, and a Unicode value the new character already carries is left
      // alone.
      if (code != 0 && !TagDictKnown(ch, tag::Unicode)) TagDictPutLong(ch, tag::Unicode, 0, static_cast<int32_t>(code));
      if (Obj style = TagDictGet(ch, tag::style)) {
        for (uint16_t t : {tag::flags, tag::strokeWidth, tag::fillGray, tag::lineGray}) TagDictPutLong(style, t, 0, 0);
      }
      Obj own = k == 0 ? path : Send<sel::Clone_t>(path);
      TagDictPutObj(ch, tag::path, kTagPutAdopt, own);
      TidyReadPath(own, font);
      Send<sel::Reverse_t>(own);
      Obj h = k == 0 ? hints : Send<sel::Clone_t>(hints);
      TagDictPutObj(ch, tag::hints, kTagPutAdopt, h);
      // The charstring's width (defaultWidthX when it gives none), zero
      // included: a mark of no advance keeps none.
      TagDictPutMReal(ch, tag::width, 0, FixedOf(outline.width));
    }
  }

  for (const std::string& w : builder.Warnings()) MutableOpenTypeBridgeReport().lines.push_back(w);

  // Names, made unique in queue order.
  glyphChars->assign(count, {});
  // Runs parallel to the queue: entry i names queue entry i.
  std::vector<std::string> charNames(queue.size());
  {
    // The empty string counts as taken from the start, so a name that is still empty is given a
    // suffix like a duplicate.
    std::unordered_set<std::string> names{std::string()};
    std::unordered_map<std::string, int> nextSuffix;
    for (size_t i = 0; i < queue.size(); ++i) {
      Obj ch = queue[i].character;
      const uint32_t g = queue[i].glyph;
      const int32_t unicode = TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : 0;
      std::string name;
      cff.GlyphName(g, name);
      // The glyphs of a CID-keyed font are identified by number, so their names are made from
      // Unicode instead; glyph 0 keeps what the font gave.
      if (cff.IsCIDKeyed() && g != 0) name.clear();
      if (name.empty() && unicode > 0) name = UnicodeToGlyphName(unicode);
      // Reached when there is neither a font name nor a known Unicode name. Glyphs without Unicode
      // start out as uni0000 here and are told apart by the suffix.
      if (name.empty() && g != 0) name = UnicodeName(unicode);
      // A name taken gets ".002", ".003" ...: the next suffix of each name
      // is remembered, so a name repeated thousands of times costs one
      // look-up a glyph (every suffix below it is taken already).
      const std::string first = name;
      // The suffixed name is tested as well: glyphs named a, a.002 and a come out as a, a.002 and
      // a.003.
      for (int& suffix = nextSuffix.try_emplace(first, 2).first->second; names.count(name) != 0; ++suffix) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, ".%03d", suffix);
        name = first + buffer;
      }
      names.insert(name);
      charNames[i] = name;
    }
  }

  // Numbers: with the re-encoding, a character whose name the font's
  // original encoding holds takes that code (the first character of the
  // name), every other one the next free number after that encoding;
  // without it, the queue order.  Numbering here, before any character is
  // in the font, keeps every character (two of them never meet on a code).
  std::vector<int32_t> numbers(queue.size(), -1);
  int32_t next = 0;
  if (reencode) {
    Obj original = TagDictGet(font, tag::OriginalEncoding);
    const int32_t length = original ? PsOpLength(original) : 0;
    std::unordered_map<std::string, int32_t> codeOfName;
    // Walked from the end so that the lowest code is written last and wins: a name at both 65 and
    // 200 gets 65.
    for (int32_t c = length - 1; c >= 0; --c)
      if (Obj n = PsOpGet(original, c)) codeOfName[MStrText(n)] = c;
    // .notdef usually fills many unused codes, so it must not claim one as its place.
    codeOfName.erase(".notdef");
    for (size_t i = 0; i < queue.size(); ++i) {
      auto it = codeOfName.find(charNames[i]);
      if (it == codeOfName.end()) continue;
      numbers[i] = it->second;
      // A code is given away once.
      codeOfName.erase(it);
    }
    // With an original encoding of 256 entries the unmatched characters get 256, 257 and so on,
    // clear of the codes that were matched.
    next = length;
  }
  std::vector<Obj> characters;
  characters.reserve(queue.size());
  for (size_t i = 0; i < queue.size(); ++i) {
    Obj ch = queue[i].character;
    const int32_t charNum = numbers[i] >= 0 ? numbers[i] : next++;
    Obj n = InternMName(charNames[i].c_str());
    // The encoding may still be shorter than the number, so this call makes room as it puts the
    // name in. The reference from interning is dropped afterwards.
    Send<sel::PsOpPutMakeRoom_t>(encoding, charNum, n);
    ObjectRelease(n);
    TagDictPutLong(ch, tag::charNum, 0, charNum);
    characters.push_back(ch);
    (*glyphChars)[queue[i].glyph].push_back(charNum);
  }
  FontAddCharsBulk(font, characters);
}

// ---- kerning ----

Obj NewKernEquList() {
  Obj list = Send<sel::NewMList_t>(kClass_MListExt);
  MListSetClass(list, kClass_MEItem);
  return list;
}

Obj NewKernEquItem(const std::vector<int32_t>& members) {
  // The item is keyed by its first member, or by 0 when the class has none.
  Obj item = Send<sel::NewMetricEqu_t>(kClass_MEItem, members.empty() ? 0 : members.front(), 0, 0);
  for (int32_t m : members) {
    // The count before growing is the index of the new element.
    const int32_t n = ArrayGetCount(item);
    ArrayEnsureIndex(item, n);
    // The number goes into the low 16 bits and the high half is written as zero.
    SetField<uint32_t>(ArrayElementAt(item, n), 0, static_cast<uint32_t>(m) & 0xFFFF);
  }
  return item;
}

void ReadKerning(otf::OpenTypeFont& sfnt, Obj font, const std::vector<std::vector<int32_t>>& glyphChars,
                 OpenTypeBridgeReport* report) {
  Obj kerning = TagDictGet(font, tag::kernPairs);
  auto put = [&](const otf::KernPair& p) {
    // A pair naming a glyph beyond those read is dropped.
    if (p.Left() >= glyphChars.size() || p.Right() >= glyphChars.size()) return;
    // The value goes to each combination of characters: a left glyph with two and a right glyph
    // with three make six pairs.
    for (int32_t a : glyphChars[p.Left()])
      for (int32_t b : glyphChars[p.Right()]) {
        // Made when the first pair arrives, so a font without pairs does not get a kerning object
        // from here.
        if (!kerning || !ObjectIsKindOf(kerning, kClass_Kerning)) {
          TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
          kerning = TagDictGet(font, tag::kernPairs);
        }
        Send<sel::PutPair_t>(kerning, a, b, FixedFromInt(p.Value()));
      }
  };
  // Turns glyphs into the character numbers they were given; glyphs that made no character add
  // nothing.
  auto members = [&](const std::vector<uint16_t>& glyphs) {
    std::vector<int32_t> out;
    for (uint16_t g : glyphs)
      if (g < glyphChars.size()) out.insert(out.end(), glyphChars[g].begin(), glyphChars[g].end());
    return out;
  };
  if (auto* gpos = Table<otf::GPOSTable>(sfnt, "GPOS")) {
    for (const otf::KernPair& p : gpos->KerningPairs()) put(p);
    const std::vector<otf::ClassPairRecord> classes = gpos->KerningClassPairs();
    Obj equ1 = nullptr, equ2 = nullptr;
    int64_t expanded = 0;
    size_t kept = 0;
    for (const otf::ClassPairRecord& c : classes) {
      const std::vector<int32_t> first = members(c.firstGlyphs), second = members(c.secondGlyphs);
      // Classes of 30 and 20 characters stand for 600 pairs. The product is taken in 64 bits so
      // that large classes cannot overflow it.
      const int64_t pairs = static_cast<int64_t>(first.size()) * static_cast<int64_t>(second.size());
      // The first class pair that would pass the limit ends the reading, so smaller ones after it
      // are left out too and the kept ones are an unbroken start of the list.
      if (expanded + pairs > kMaxReadClassPairs) break;
      expanded += pairs;
      // Both lists are made together, at the first class pair kept.
      if (!equ1) {
        equ1 = NewKernEquList();
        equ2 = NewKernEquList();
        TagDictPutObj(font, tag::KernEqu1, kTagPutAdopt, equ1);
        TagDictPutObj(font, tag::KernEqu2, kTagPutAdopt, equ2);
      }
      // One item goes into each list every time, so equal positions in the two lists belong to the
      // same class pair.
      MListInsLast(equ1, NewKernEquItem(first));
      MListInsLast(equ2, NewKernEquItem(second));
      ++kept;
    }
    if (kept < classes.size())
      report->lines.push_back(std::to_string(classes.size() - kept) +
                              " kerning class pairs were left out: the classes kept already stand for " +
                              std::to_string(expanded) + " character pairs, and at most 65,535 are read.");
  }
  // Read after GPOS through the same put, so a pair found in both tables is put a second time with
  // the value from kern.
  if (auto* kern = Table<otf::KERNTable>(sfnt, "kern"))
    for (const otf::KernPair& p : kern->Pairs()) put(p);
}

void ReadCopyright(otf::OpenTypeFont& sfnt, Obj font) {
  Obj copyright = TagDictGet(font, tag::Copyright);
  if (!copyright || !ObjectIsKindOf(copyright, kClass_LODict)) {
    TagDictPutObj(font, tag::Copyright, kTagPutAdopt, Send<sel::New_t>(kClass_LODict));
    copyright = TagDictGet(font, tag::Copyright);
  }
  auto* name = Table<otf::NAMETable>(sfnt, "name");
  // Without a name table the answer is an empty string, so the dictionary still gets its entries.
  auto text = [&](uint16_t id) {
    std::string s;
    if (name) name->GetName(id, s);
    return s;
  };
  const std::string entries[7] = {text(8), FormatCurrentYear(), text(0), text(7), text(9), text(12), text(11)};
  for (int i = 0; i < 7; ++i) {
    Obj s = ObjectRetain(NewMStringValue(entries[i].c_str()));
    LODictPut(copyright, i, s);
    // Drops the reference taken two lines above, once the dictionary has been given the string.
    ObjectRelease(s);
  }
}

}  // namespace

std::string FontNameFromPostScriptName(const std::string& psName) {
  std::string out;
  for (char c : psName) {
    // std::ispunct is undefined for negative values, hence the unsigned byte. Bytes from 0x80 up
    // are kept, so text beyond ASCII survives.
    const auto u = static_cast<unsigned char>(c);
    // My_Font-Bold becomes MyFont-Bold.
    if (u < 0x80 && std::ispunct(u) && c != '-' && c != '.') continue;
    out += c;
  }
  static const std::string regular = "Regular";
  // SansRegular becomes Sans, but a name that is just Regular stays, as removing it would leave
  // nothing.
  if (out.size() > regular.size() && out.compare(out.size() - regular.size(), regular.size(), regular) == 0)
    out.erase(out.size() - regular.size());
  return out;
}

Obj ReadOpenTypeFontFrom(otf::IOStream& input) {
  OpenTypeBridgeReport& report = MutableOpenTypeBridgeReport();
  // Emptied before the first return, so a failed read does not show the lines of an earlier one.
  report.lines.clear();
  // The whole file in memory: the charstrings are read per glyph.
  otf::IORamStream stream;
  // The copy leaves the memory stream at its end, so it is rewound before the tables are read.
  if (!input.Seek(0) || !input.CopyTo(&stream) || !stream.Seek(0)) return nullptr;
  // Must stand before Read, so that the table library's progress reaches the window and Stop comes
  // back as its cancel error.
  otf::EditorProgressScope progress;
  Progress().ProgressSetText("Reading OpenType font...");
  auto sfnt = std::make_unique<otf::OpenTypeFont>();
  try {
    if (!sfnt->Read(stream)) return nullptr;
  } catch (const eng::Error& e) {
    // The library's cancel becomes the editor's silent one. Another engine error at this stage
    // means that the font cannot be read, and the answer is null.
    if (e.code() == eng::kErrCancelled) RaiseFailure(kFailStop, kBridgeCancelValue);
    return nullptr;
  }
  // A font whose tables the glyphs need is not an OpenType-CFF font here.
  auto* cffTable = Table<otf::CFFTable>(*sfnt, "CFF ");
  // Tested before the font object exists, so there is nothing to release on this return.
  if (!cffTable || !Table<otf::MAXPTable>(*sfnt, "maxp") || !Table<otf::HMTXTable>(*sfnt, "hmtx") ||
      !Table<otf::HEADTable>(*sfnt, "head"))
    return nullptr;

  // The reference taken here passes to the caller on success; both handlers below drop it on
  // failure.
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  try {
    // The default font brings texts of its own. They go first, because HasText would take them for
    // the file's and keep the CFF names out.
    for (uint16_t t : {tag::FamilyName, tag::StyleName, tag::Notice, tag::name, tag::Copyright}) TagDictRemove(font, t);
    // Removed so that a font without BlueValues does not end up with the default zones.
    TagDictRemove(font, tag::yZones);
    ReadFontWideInfo(*sfnt, font);
    std::vector<std::vector<int32_t>> glyphChars;
    // Just the first font of the CFF table is read. If there is none, glyphChars stays empty and
    // ReadKerning drops the pairs.
    if (otf::CFFFont* cff = cffTable->FontAt(0)) {
      ReadCffDicts(*cffTable, *cff, font);
      // Unless preference 10 keeps the glyph order, characters take the
      // codes of the font's original encoding.
      ReadGlyphs(*sfnt, *cff, stream, font, Preferences().PrefGetValue(kPrefKeepGlyphOrder) == 0, &glyphChars);
    }
    // Comes after the glyphs because it needs the final character numbers.
    ReadKerning(*sfnt, font, glyphChars, &report);
    // No trimming of the font's dictionary here: it drops empty characters
    // whose width is the em (an em quad, an em space) as if they were
    // defaults.
    if (Obj encoding = TagDictGet(font, tag::Encoding)) TagDictPutLong(font, tag::maxChars, 0, PsOpLength(encoding));
    if (auto* os2 = Table<otf::OS2Table>(*sfnt, "OS/2")) TagDictPutLong(font, tag::Embedding, 0, os2->FsType());
    ReadCopyright(*sfnt, font);
  } catch (const eng::Error& e) {
    ObjectRelease(font);
    if (e.code() == eng::kErrCancelled) RaiseFailure(kFailStop, kBridgeCancelValue);
    // Unlike the handler around Read, this one passes other engine errors on instead of answering
    // null.
    throw;
  } catch (...) {
    // Also the way out for a cancel or the character limit, which are raised as editor failures.
    ObjectRelease(font);
    throw;
  }
  return font;
}

Obj ReadOpenTypeFont(Obj stream) {
  // The destructor closes the progress window when the read raises as well as when it returns.
  struct Window {
    Window() { Progress().ProgressBegin(146, 0); }
    ~Window() { Progress().ProgressEnd(); }
  } window;
  otf::IOMStream in(stream);
  return ReadOpenTypeFontFrom(in);
}

}  // namespace kip
