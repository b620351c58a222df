// PSFontToDocument: the font dictionary a font program defined, turned into
// an editor font at the font's own em (the open path scales it afterwards).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "font_read_private.h"
#include "kip/encodings/encodings.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/font_info.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/ps_string.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "postscript_private.h"

namespace kip {

namespace {

// The size of the buffer in Hints. For a multiple-master font it bounds values times masters, so 4
// masters allow 65 values.
constexpr int32_t kMaxBlendBuffer = 260;

// Null counts as no kind at all, so the results of lookups can be tested without a null check.
bool IsKind(Obj o, ClassIndex cls) { return o && ObjectIsKindOf(o, cls); }
bool IsArray(Obj o) { return IsKind(o, kClass_SharedArray) || IsKind(o, kClass_PSArray); }
bool IsString(Obj o) { return IsKind(o, kClass_SharedString) || IsKind(o, kClass_PSString); }

// The value under a key, or null.
Obj DictLookup(Obj dict, const char* key) {
  // Anything but a dictionary, null included, gives null, so lookups can be chained without a test
  // in between.
  if (!IsKind(dict, kClass_OODict)) return nullptr;
  Obj name = InternMName(key);
  HeldObj held(name);
  return MDictKnown(dict, name) ? MDictGet(dict, name) : nullptr;
}

// On false, *out is untouched and the caller's default stands. Missing keys, values that are no
// number, NaN and sizes beyond 32767 all count as absent.
bool DictGetShort(Obj dict, const char* key, int32_t* out) {
  Obj v = DictLookup(dict, key);
  if (!IsKind(v, kClass_XNumber)) return false;
  const double d = Send<sel::XNumGetReal_t>(v);
  if (!std::isfinite(d) || std::fabs(d) > 32767) return false;
  *out = static_cast<int32_t>(Send<sel::XNumGetInteger_t>(v));
  return true;
}

bool DictGetMReal(Obj dict, const char* key, Fixed* out) {
  Obj v = DictLookup(dict, key);
  if (!IsKind(v, kClass_XNumber)) return false;
  *out = Send<sel::XNumGetMReal_t>(v);
  return true;
}

// A name or text value as text; false for anything else.
bool TextOf(Obj v, std::string* out) {
  if (!v) return false;
  Obj key = ObjectKeyOrSelf(v);
  if (IsKind(key, kClass_MString)) {
    *out = std::string(MStrView(key));
    return true;
  }
  if (IsString(v)) {
    *out = PSStringText(v);
    return true;
  }
  return false;
}

// A missing key or a value that is no text leaves the tag as it was, so defaults can be written
// before the copy.
void DictCopyText(Obj dict, const char* key, Obj target, uint16_t t) {
  std::string text;
  if (!TextOf(DictLookup(dict, key), &text)) return;
  if (text.size() > 65535) text.resize(65535);
  TagDictPutPSString(target, t, 0, text.c_str());
}

void DictCopyNumberToTag(Obj dict, const char* key, Obj target, uint16_t t) {
  Fixed v = 0;
  if (DictGetMReal(dict, key, &v)) TagDictPutMReal(target, t, 0, v);
}

// Works in thousandths: the usual 0.001 comes out as 1. Elements beyond the end or not numeric
// count as 0.
double FontMatrixElement(Obj array, int32_t i) {
  if (i >= PsOpLength(array)) return 0;
  Obj e = PsOpGet(array, i);
  if (!IsKind(e, kClass_XNumber)) return 0;
  const double d = Send<sel::XNumGetReal_t>(e) * 1000;
  return std::isfinite(d) ? d : 0;
}

// Clears *ok on a bad element and never sets it, so one flag can cover a whole loop.
Fixed NumberOf(Obj e, bool* ok) {
  if (!IsKind(e, kClass_XNumber)) {
    *ok = false;
    return 0;
  }
  return Send<sel::XNumGetMReal_t>(e);
}

// Reads a private-dictionary array into at most 260 blended values; 0 for
// an array that counts as absent (arrays over the buffer are refused).
int32_t BlendedNumbers(Obj array, int32_t masters, const Fixed* weights, Fixed* out, bool perMaster) {
  // Reads three layouts. Without masters the array is flat. Otherwise each element holds one value
  // per master, or, with perMaster, each master has a list of its own. The weights turn the
  // masters' values into one: 10 and 20 at weights 0.25 and 0.75 give 17.5.
  if (!IsArray(array)) return 0;
  const int32_t n = PsOpLength(array);
  bool ok = true;
  if (masters <= 0) {
    if (n > kMaxBlendBuffer) return 0;
    for (int32_t i = 0; i < n; ++i) out[i] = NumberOf(PsOpGet(array, i), &ok);
    return ok ? n : 0;
  }
  if (!perMaster) {
    if (static_cast<int64_t>(n) * masters > kMaxBlendBuffer) return 0;
    for (int32_t i = 0; i < n; ++i) {
      Obj e = PsOpGet(array, i);
      // One element of the wrong shape makes the whole array count as absent; a flat array in a
      // multiple-master font ends here too.
      if (!IsArray(e) || PsOpLength(e) != masters) return 0;
      Fixed sum = 0;
      for (int32_t j = 0; j < masters; ++j) sum += FixedMul(NumberOf(PsOpGet(e, j), &ok), weights[j]);
      out[i] = sum;
    }
    return ok ? n : 0;
  }
  if (n != masters) return 0;
  Obj first = PsOpGet(array, 0);
  if (!IsArray(first)) return 0;
  const int32_t values = PsOpLength(first);
  if (static_cast<int64_t>(values) * masters > kMaxBlendBuffer) return 0;
  int32_t complete = values;
  for (int32_t i = 0; i < values; ++i) out[i] = 0;
  for (int32_t j = 0; j < masters; ++j) {
    Obj m = PsOpGet(array, j);
    if (!IsArray(m)) return 0;
    // Lists of unequal length are cut to the shortest, since later values would lack a master's
    // share: lengths 4 and 3 give 3 values.
    complete = std::min(complete, PsOpLength(m));
    for (int32_t i = 0; i < std::min(values, PsOpLength(m)); ++i)
      out[i] += FixedMul(NumberOf(PsOpGet(m, i), &ok), weights[j]);
  }
  return ok ? complete : 0;
}

// The character's path tidied as the editor keeps paths (components
// checked, the closing point merged, point types assigned) without moving
// a control point: the outlines stay those of the font file.
void TidyKeepingPoints(Obj path, Obj font) {
  PathCheckComponents(path, font);
  if (ObjectRespondsTo(path, sel::PathCleanup)) Send<sel::PathCleanup_t>(path);
  PathAssignPointTypes(path);
  if (ObjectRespondsTo(path, sel::PathCleanup)) Send<sel::PathCleanup_t>(path);
}

struct Glyph {
  Obj key;    // interned name
  Obj value;  // the glyph program
  // Set as soon as a conversion is tried or the glyph is given up, so the later passes leave it
  // alone.
  bool done = false;
};

// The conversion of one font.
class Converter {
 public:
  explicit Converter(Obj dict) : d_(dict), c_(std::make_unique<PSGlyphContext>()) {}
  Obj Run();

 private:
  void CollectGlyphs(Obj glyphDict);
  void ConvertGlyph(Glyph& g, int32_t code);
  void ConvertGlyphAtCode(Glyph& g, int32_t code);
  bool HasChar(int32_t code) const { return used_.count(code) != 0; }
  void FinishCharacters();
  void Hints();
  void SetEncodingName(int32_t code, Obj name);
  // Drops the converter's own references. The list is emptied too, so a second call from the
  // failure path releases nothing twice.
  void ReleaseMade() {
    for (Obj ch : made_) ObjectRelease(ch);
    made_.clear();
  }

  Obj d_;
  std::unique_ptr<PSGlyphContext> c_;
  Obj font_ = nullptr;
  Obj chars_ = nullptr;
  // The characters made, added to the font in one sorted pass at the end.
  std::vector<Obj> made_;
  // Codes that really got a character; a glyph whose program failed is not in it.
  std::set<int32_t> used_;
  std::vector<Glyph> glyphs_;
  // Holds positions in glyphs_, which stay right while the vector grows.
  std::unordered_map<Obj, size_t> glyphIndex_;
  std::vector<Obj> encoding_;                // names (interned) or null
  // Built from the font's Encoding without .notdef. Codes given out later by ConvertGlyphAtCode
  // are not added.
  std::unordered_map<Obj, int32_t> nameCodes_;
  int32_t fontType_ = 1;
};

// Lists the glyphs in the order the dictionary yields them. Keys are reduced to their name
// objects, because the encoding's names are matched with them by pointer.
void Converter::CollectGlyphs(Obj glyphDict) {
  struct Walk {
    static void Each(Obj key, Obj value, intptr_t argument, Obj) {
      auto* self = reinterpret_cast<Converter*>(argument);
      Obj k = ObjectKeyOrSelf(key);
      self->glyphIndex_[k] = self->glyphs_.size();
      self->glyphs_.push_back({k, value});
    }
  };
  Send<sel::MDictForAll_t>(glyphDict, &Walk::Each, reinterpret_cast<intptr_t>(this), false);
}

// Makes one character from a glyph program and keeps it in made_ until the bulk add. A program
// that fails costs its own glyph, not the font.
void Converter::ConvertGlyph(Glyph& g, int32_t code) {
  if (g.done) return;
  Obj program = g.value;
  // The program may be wrapped in arrays, with the text as first element. The bound of 16 ends the
  // loop for an array that contains itself; what is left then is no string and is dropped.
  for (int guard = 0; guard < 16 && IsArray(program); ++guard) program = PsOpLength(program) > 0 ? PsOpGet(program, 0) : nullptr;
  g.done = true;
  Progress().ProgressAdvance(0, 1);
  if (!IsString(program) || code < 0 || code > kMaxCharNumber) return;
  const std::string bytes = PSStringText(program);
  Obj ch = nullptr;
  const CaughtFailure caught = CatchFailure([&] { ch = ObjectRetain(GlyphToCharacter(c_.get(), bytes, code)); });
  if (caught.failed) {
    // A glyph program that fails loses its glyph; the user's cancel and
    // memory end the read.
    if (caught.code == kFailStop || caught.code == kFailNoMemory) RaiseFailure(caught.code, caught.value);
    PSFontReadLog("glyph /" + std::string(MStrView(g.key)) + " dropped (failure " + std::to_string(caught.code) + ")");
    return;
  }
  HeldObj held(ch);
  // Coordinates are scaled or slanted here if the font matrix asks for it; a plain matrix gives
  // the identity and costs nothing.
  if (!c_->transform.isIdentity()) Send<sel::Transform_t>(ch, &c_->transform);
  // held gives its reference back at the end of the scope, so the list takes one of its own.
  made_.push_back(ObjectRetain(ch));
  // Reached only on success, so the code of a failed glyph still counts as free.
  used_.insert(code);
}

void Converter::SetEncodingName(int32_t code, Obj name) {
  if (code < 0 || code > kMaxCharNumber) return;
  // Beyond the end the encoding grows to the code, so every name stays at
  // its character's code.
  if (static_cast<size_t>(code) >= encoding_.size()) encoding_.resize(static_cast<size_t>(code) + 1, nullptr);
  encoding_[static_cast<size_t>(code)] = name;
}

// For glyphs the encoding does not place. The name goes into the encoding at the same code, so
// character and name stay together.
void Converter::ConvertGlyphAtCode(Glyph& g, int32_t code) {
  if (g.done) return;
  ConvertGlyph(g, code);
  SetEncodingName(code, g.key);
}

// Runs once the font holds all its characters, because a component is checked against the codes
// that were really made. It settles the components, tidies each path and finds the highest code.
void Converter::FinishCharacters() {
  int32_t next = 255;
  std::vector<std::pair<int32_t, Obj>> all;
  struct Walk {
    static void Each(int32_t key, Obj value, intptr_t argument, Obj) {
      reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(argument)->push_back({key, value});
    }
  };
  // The characters are copied to a list first, so the paths are not changed from inside the
  // dictionary walk.
  Send<sel::LODictForAll_t>(chars_, &Walk::Each, reinterpret_cast<intptr_t>(&all), false);
  for (const auto& [code, ch] : all) {
    Progress().ProgressAdvance(0, 1);
    Obj path = TagDictGet(ch, tag::path);
    Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
    // Goes from the end, so deleting a component does not shift those still to be visited.
    for (int32_t i = list ? MListSize(list) - 1 : -1; i >= 0; --i) {
      Obj e = MListAt(list, i);
      if (!IsKind(e, kClass_CharCompPath)) continue;
      bool keep = true;
      if (fontType_ == 1) {
        // Type 1 accents name their parts by StandardEncoding codes, which this font may use
        // otherwise. The way leads from the code to the name to the font's own code: A is 65
        // there, and becomes 200 if this font's encoding has A at 200.
        const int32_t standard = Send<sel::GetCharNum_t>(e);
        Obj name = EncodingGetName(EncIdStandard(), standard);
        auto found = name ? nameCodes_.find(name) : nameCodes_.end();
        if (!name || MStrView(name) == ".notdef" || found == nameCodes_.end()) {
          keep = false;
        } else {
          Send<sel::PutCharNum_t>(e, found->second);
        }
      }
      // A component stays only if its character exists and is not the one that contains it. Longer
      // circles show up in the tidying below.
      if (keep) keep = HasChar(Send<sel::GetCharNum_t>(e)) && Send<sel::GetCharNum_t>(e) != code;
      if (!keep) Send<sel::MListDelIndex_t>(list, i);
    }
    if (path) {
      // Only a self reference is mended, by taking out the components and tidying again; other
      // failures go on to the caller.
      const CaughtFailure tidy = CatchFailure([&] { TidyKeepingPoints(path, font_); });
      if (tidy.failed && tidy.code == kFailSelfReference) {
        // Components that lead back to their own character are dropped.
        for (int32_t i = list ? MListSize(list) - 1 : -1; i >= 0; --i)
          if (IsKind(MListAt(list, i), kClass_CharCompPath)) Send<sel::MListDelIndex_t>(list, i);
        PSFontReadLog("components of code " + std::to_string(code) + " dropped: they lead back to it");
        TidyKeepingPoints(path, font_);
      } else if (tidy.failed) {
        RaiseFailure(tidy.code, tidy.value);
      }
    }
    next = std::max(next, code);
  }
  // One more than the highest code and at least 256: a font whose last character is 300 gets 301.
  TagDictPutLong(font_, tag::maxChars, 0, std::max(next + 1, 256));
}

// Fills the alignment zones and stem widths from the Private dictionary. Needs the weights, so it
// must follow the choice of the instance in step 9.
void Converter::Hints() {
  Obj priv = nullptr;
  if (fontType_ == 1) priv = DictLookup(d_, "Blend");
  // A Type 1 font with a Blend keeps the per-master values in the Private inside it; where that is
  // lacking, the plain Private is used.
  if (priv) priv = DictLookup(priv, "Private");
  if (!priv) priv = DictLookup(d_, "Private");
  if (!IsKind(priv, kClass_OODict)) return;
  const int32_t m = c_->masters;
  const Fixed* w = c_->weights.data();
  Fixed v[kMaxBlendBuffer];
  int32_t n = BlendedNumbers(DictLookup(priv, "BlueValues"), m, w, v, false);
  if (n > 0) {
    Obj zones = TagDictGet(font_, tag::yZones);
    if (!IsKind(zones, kClass_BlueZone)) {
      TagDictPutObj(font_, tag::yZones, kTagPutAdopt, NewBlueZone());
      zones = TagDictGet(font_, tag::yZones);
    }
    // Zones the font already has are cleared, so only those of the font program remain.
    Send<sel::AtomSetSize_t>(zones, 0);
    // Values go in pairs, and an odd last one is ignored: five values give two zones. The first
    // pair gets kind 2 and later ones 1; OtherBlues below get 0.
    for (int32_t i = 0; i + 1 < n; i += 2) {
      BlueZoneRecord z{static_cast<uint32_t>(i == 0 ? 2 : 1), v[i], v[i + 1]};
      ZoneListAdd(zones, &z);
    }
    // Reuses the buffer and n. OtherBlues are read only if BlueValues gave something.
    n = BlendedNumbers(DictLookup(priv, "OtherBlues"), m, w, v, false);
    for (int32_t i = 0; i + 1 < n; i += 2) {
      BlueZoneRecord z{0, v[i], v[i + 1]};
      ZoneListAdd(zones, &z);
    }
    Send<sel::SetFlags_t>(zones, Send<sel::GetFlags_t>(zones) | 1);
  }
  Fixed stems[2][2] = {};
  const char* stdKeys[2] = {"StdHW", "StdVW"};
  const char* snapKeys[2] = {"StemSnapH", "StemSnapV"};
  for (int k = 0; k < 2; ++k) {
    if (BlendedNumbers(DictLookup(priv, stdKeys[k]), m, w, v, false) > 0) stems[k][0] = v[0];
    // The snap lists are read with one list per master, while the standard widths above have one
    // value per master inside each element.
    n = BlendedNumbers(DictLookup(priv, snapKeys[k]), m, w, v, true);
    for (int32_t i = 0; i < n; ++i) {
      // Keeps the standard width and the first snap width that differs from it: 50 with snaps 48
      // 50 55 gives 50 and 48. Without a standard width the same snaps give 48 and 50.
      if (stems[k][0] == 0) {
        stems[k][0] = v[i];
      } else if (v[i] != stems[k][0]) {
        stems[k][1] = v[i];
        break;
      }
    }
  }
  // If either direction has a width, both arrays are written; the other one then holds zeros.
  if (stems[0][0] != 0 || stems[1][0] != 0) {
    const uint16_t tags[2] = {tag::UserStemSnapH, tag::UserStemSnapV};
    for (int k = 0; k < 2; ++k) {
      Obj a = TagDictGet(font_, tags[k]);
      if (!IsKind(a, kClass_MRealArray)) {
        TagDictPutObj(font_, tags[k], kTagPutAdopt, NewMRealArray());
        a = TagDictGet(font_, tags[k]);
      }
      while (ArrayGetCount(a) < 2) MRealArrayAppend(a, 0);
      SetField<Fixed>(ArrayElementAt(a, 0), 0, stems[k][0]);
      SetField<Fixed>(ArrayElementAt(a, 1), 0, stems[k][1]);
    }
  }
}

// Converts the font in numbered steps whose order matters: metrics and weights come before the
// glyphs, characters before components, and zones before the blue scale. Returns the font with one
// reference held for the caller.
Obj Converter::Run() {
  // 1. The parts every font needs.
  Obj encoding = DictLookup(d_, "Encoding1");
  // Encoding1 and CharDefs win over the standard names when a font has both.
  if (!encoding) encoding = DictLookup(d_, "Encoding");
  Obj matrix = DictLookup(d_, "FontMatrix");
  Obj glyphDict = DictLookup(d_, "CharDefs");
  if (!glyphDict) glyphDict = DictLookup(d_, "CharStrings");
  Obj type = DictLookup(d_, "FontType");
  // Nothing can be built without these four, so a missing or wrong one ends the read before a font
  // is made.
  if (!IsArray(encoding) || !IsArray(matrix) || !IsKind(glyphDict, kClass_OODict) || !IsKind(type, kClass_XNumber))
    RaiseFailure(kXType, 0);
  // 2-4. The em from the matrix, the transform, default metrics.
  double mm[6];
  for (int32_t i = 0; i < 6; ++i) mm[i] = FontMatrixElement(matrix, i);
  const double det = mm[0] * mm[3] - mm[1] * mm[2];
  if (det == 0 || !std::isfinite(det)) RaiseFailure(kFailUnknownFormat, 0);
  // The square root of the determinant is the matrix's scale. 0.001 gives 1 and an em of 1000;
  // 0.0005 gives 0.5 and an em of 2000. A mirrored matrix has a negative determinant and gets
  // 1000.
  const double g = det > 0 ? std::sqrt(det) : 0;
  const double units = g > 0 ? 1000 / g : 1000;
  // Written as a negated range, so NaN would be refused as well.
  if (!(units >= 16 && units <= 16384)) RaiseFailure(kFailUnknownFormat, 0);
  Matrix t = MatrixFloatIdentity();
  // The scale is taken out again: 0.5 * 2000 / 1000 = 1. What remains is slant, stretch or
  // mirroring, and for a plain font the identity.
  for (int i = 0; i < 6; ++i) t.setFl(i, static_cast<float>(mm[i] * units / 1000));
  MatrixSetFlags(&t, true);
  c_->transform = t;
  // Defaults of four fifths and one fifth of the em, rounded: 800 and 200 for 1000. Step 7 may
  // replace them.
  int32_t ascent = static_cast<int32_t>(std::trunc(100 * units / 125 + 0.5));
  int32_t descent = static_cast<int32_t>(std::trunc(25 * units / 125 + 0.5));
  int32_t em = static_cast<int32_t>(std::trunc(units + 0.5));
  // 5-6. The font type and its glyph programs.
  fontType_ = Send<sel::XNumGetInteger_t>(type);
  CollectGlyphs(glyphDict);
  Progress().ProgressSetLocText("Interpreting PostScript font...");
  // Each glyph can advance the progress twice, once when converted and once when its character is
  // finished.
  Progress().ProgressSetMax(0, static_cast<int32_t>(std::min<size_t>(glyphs_.size() * 2, 0x7FFFFFFF)), true);
  if (fontType_ == 1) {
    // Version 5 stands for Type 1 from here on; step 16 tests it to leave those fonts alone.
    c_->version = 5;
    c_->lenIV = 4;
    if (Obj priv = DictLookup(d_, "Private"); IsKind(priv, kClass_OODict)) {
      int32_t lenIV = 4;
      if (DictGetShort(priv, "lenIV", &lenIV)) c_->lenIV = lenIV;
      if (Obj subrs = DictLookup(priv, "Subrs"); IsArray(subrs)) {
        const int32_t n = PsOpLength(subrs);
        c_->subrs.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
          Obj s = PsOpGet(subrs, i);
          // An entry that is no string becomes an empty subroutine, so the ones after it keep
          // their numbers.
          c_->subrs.push_back(IsString(s) ? DecryptCharstring(PSStringText(s), c_->lenIV) : std::string());
        }
      }
    }
  } else {
    Obj build = DictLookup(d_, "BuildChar");
    if (!IsArray(build)) RaiseFailure(kXType, 0);
    std::string runtime;
    // The first element of BuildChar names the runtime, and this decides how the glyph programs
    // are read. Without a name, BuildCharVersion falls back to 2.
    if (PsOpLength(build) > 0) TextOf(PsOpGet(build, 0), &runtime);
    c_->version = BuildCharVersion(runtime, &c_->absolute);
  }
  // 7-8. Metrics.
  Obj info = DictLookup(d_, "FontInfo");
  if (!IsKind(info, kClass_OODict)) info = nullptr;
  bool haveEm = false, haveAscent = false, haveDescent = false, haveLeading = false;
  int32_t leading = 0;
  Fixed italic = 0;
  int32_t value = 0;
  // FontInfo is asked before the font dictionary, and the first usable value of each metric is
  // kept.
  for (Obj from : {info, d_}) {
    if (!from) continue;
    if (!haveEm && DictGetShort(from, "em", &value) && value > 0) em = value, haveEm = true;
    if (!haveAscent && DictGetShort(from, "ascent", &value)) ascent = value, haveAscent = true;
    if (!haveDescent && DictGetShort(from, "descent", &value)) descent = value, haveDescent = true;
    if (!haveLeading && DictGetShort(from, "leading", &value)) leading = value, haveLeading = true;
  }
  if (!(info && DictGetMReal(info, "ItalicAngle", &italic))) DictGetMReal(d_, "ItalicAngle", &italic);
  bool boxMetrics = false;
  // Two given values settle the third: ascent 750 and descent 250 make the em 1000. With fewer
  // than two, ascent and descent are taken from the box in step 21. Three given values are used as
  // they are.
  if (!(haveAscent && haveDescent && haveEm)) {
    if (haveAscent && haveDescent) {
      em = ascent + descent;
    } else if (haveAscent && haveEm) {
      descent = em - ascent;
    } else if (haveDescent && haveEm) {
      ascent = em - descent;
    } else {
      boxMetrics = true;
    }
  }
  if (em <= 0 || em > 16384) RaiseFailure(kFailUnknownFormat, 0);
  // 9. The instance of a multiple-master font.
  if (Obj vector = DictLookup(d_, "WeightVector"); IsArray(vector) && fontType_ == 1) {
    const int32_t masters = PsOpLength(vector);
    if (masters < 1 || masters > kMaxMasters) RaiseFailure(kFailUnknownFormat, 0);
    c_->masters = masters;
    // The choices can only be read by swapping them, so an empty set goes in for a moment and the
    // old one is put straight back.
    const PSReadChoices choices = SetPSReadChoices({});
    SetPSReadChoices(choices);
    if (choices.multipleMaster) {
      // A chooser that returns false stops the whole read, as a cancel does.
      if (!choices.multipleMaster(d_, masters, c_->weights.data())) RaiseFailure(kFailStop, 0x10000);
    } else {
      bool ok = true;
      for (int32_t j = 0; j < masters; ++j) c_->weights[static_cast<size_t>(j)] = NumberOf(PsOpGet(vector, j), &ok);
    }
  }
  // 10. The font.
  font_ = ObjectRetain(NewFontOf(kClass_OutlineFont, "", ascent, descent, em, 256));
  HeldObj heldFont(font_);
  try {
    // The glyph programs are read with this font as their context, so it must be set before step
    // 15.
    c_->font = font_;
    TagDictPutMReal(font_, tag::ItalicAngle, 0, italic);
    chars_ = TagDictGet(font_, tag::chars);
    // The font's encoding is made in step 19; without one a new character
    // neither looks its code up nor names it in the encoding.
    TagDictRemove(font_, tag::Encoding);
    // 11. Names.
    DictCopyText(d_, "FontName", font_, tag::name);
    // The font name serves as family name until FontInfo gives a better one just below.
    if (const char* name = TagDictGetCStr(font_, tag::name); name && *name) TagDictPutPSString(font_, tag::FamilyName, 0, name);
    if (info) {
      DictCopyText(info, "FamilyName", font_, tag::FamilyName);
      DictCopyNumberToTag(info, "UnderlinePosition", font_, tag::UnderlinePosition);
      DictCopyNumberToTag(info, "UnderlineThickness", font_, tag::UnderlineThickness);
      DictCopyText(info, "Weight", font_, tag::StyleName);
      DictCopyText(info, "Notice", font_, tag::Notice);
    }
    // 12. The notice trail.
    {
      std::string text;
      const char* notice = TagDictGetCStr(font_, tag::Notice);
      if (notice && *notice) {
        std::string user, name, org;
        const PSReadChoices choices = SetPSReadChoices({});
        SetPSReadChoices(choices);
        if (choices.userTexts) choices.userTexts(&user, &name, &org);
        const char* fontName = TagDictGetCStr(font_, tag::name);
        // The new trail entry is written only for a font with a notice; otherwise the text stays
        // empty and just the font's old trail is passed on.
        text = user + " %Name: " + name + " %Org: " + org + " %Font: " + (fontName ? fontName : "") + " %Notice: " + notice;
      }
      Obj trail = DictLookup(d_, "NoticeTrail");
      FontAddNoticeTrail(font_, IsKind(trail, kClass_OidArray) ? trail : nullptr, text.c_str());
    }
    // 13.
    if (haveLeading) TagDictPutLong(font_, tag::leading, 0, leading);
    // 14. The encoding's names and their codes (a later index wins).
    const int32_t encodingLength = std::min(PsOpLength(encoding), kMaxCharNumber + 1);
    encoding_.assign(static_cast<size_t>(encodingLength), nullptr);
    Obj notdef = InternMName(".notdef");
    HeldObj heldNotdef(notdef);
    for (int32_t i = 0; i < encodingLength; ++i) {
      Obj key = ObjectKeyOrSelf(PsOpGet(encoding, i));
      if (!IsKind(key, kClass_MName)) continue;
      encoding_[static_cast<size_t>(i)] = key;
      // With a name at 32 and again at 160, its glyph goes to 160, while both places in the
      // encoding keep the name.
      if (key != notdef) nameCodes_[key] = i;
    }
    // 15. Encoded glyphs, .notdef first when the encoding starts with it.
    if (!encoding_.empty() && encoding_[0] == notdef)
      if (auto it = glyphIndex_.find(notdef); it != glyphIndex_.end()) ConvertGlyph(glyphs_[it->second], 0);
    // nameCodes_ has no useful order, so it is turned round into a sorted map and the glyphs are
    // converted by rising code.
    std::map<int32_t, Obj> byCode;
    for (const auto& [name, code] : nameCodes_) byCode[code] = name;
    for (const auto& [code, name] : byCode)
      if (auto it = glyphIndex_.find(name); it != glyphIndex_.end()) ConvertGlyph(glyphs_[it->second], code);
    // 16. Numbered glyphs (c300 and the like) of the legacy Type 3
    // generations, whose writers name glyphs past 255 by their codes; a
    // Type 1 font's names (H18533) are names, never codes.
    int32_t next = encodingLength;
    for (Glyph& g : glyphs_) {
      if (g.done || c_->version == 5) continue;
      const std::string_view name = MStrView(g.key);
      // The second character must be a digit; the number starts there and ends at the first
      // character that is none, so c300 gives 300.
      if (name.size() < 2 || name[1] < '0' || name[1] > '9') continue;
      const std::string digits(name.substr(1, 12));
      const long code = std::strtol(digits.c_str(), nullptr, 10);
      // A code the encoding expressly gives to .notdef is not taken by a numbered glyph.
      const bool blocked = code < encodingLength && code >= 0 && encoding_[static_cast<size_t>(code)] == notdef;
      if (code >= 0 && code < kMaxCharNumber && !HasChar(static_cast<int32_t>(code)) && !blocked) {
        ConvertGlyphAtCode(g, static_cast<int32_t>(code));
        next = std::max<int32_t>(next, static_cast<int32_t>(code));
      } else if (c_->version == 4) {
        g.done = true;
      }
    }
    // 17. The rest, from a running cursor (never past 0xFFFE).
    int32_t cursor = next;
    // The cursor starts at the end of the encoding or at the highest numbered glyph, and passes
    // over 9, 13, 127 and codes in use.
    for (Glyph& g : glyphs_) {
      if (g.done) continue;
      while (cursor < kMaxCharNumber && (cursor == 9 || cursor == 13 || cursor == 127 || HasChar(cursor))) ++cursor;
      // The codes have run out: this glyph and those after it are logged and left out, and the
      // font is still made.
      if (cursor >= kMaxCharNumber) {
        g.done = true;
        PSFontReadLog("glyph /" + std::string(MStrView(g.key)) + " dropped: no free code");
        continue;
      }
      ConvertGlyphAtCode(g, cursor);
      ++cursor;
    }
    // 18. The characters in one pass; components resolved, paths tidied,
    // the highest code.
    FontAddCharsBulk(font_, made_);
    // The font holds the characters now, so the converter lets go of its own references.
    ReleaseMade();
    chars_ = TagDictGet(font_, tag::chars);
    FinishCharacters();
    // 19. The font's encoding and its original.
    Obj names = ObjectRetain(NewPSArray(static_cast<int32_t>(encoding_.size())));
    HeldObj heldNames(names);
    // Empty places are written as .notdef, so the finished encoding has a name at each code.
    for (size_t i = 0; i < encoding_.size(); ++i) PsOpPut(names, static_cast<int32_t>(i), encoding_[i] ? encoding_[i] : notdef);
    TagDictPutObj(font_, tag::Encoding, 0, names);
    // A copy, so later changes to the encoding leave the original as it was read.
    TagDictPutObj(font_, tag::OriginalEncoding, kTagPutAdopt, Send<sel::Clone_t>(names));
    // 20. Zones and stems.
    Hints();
    // 21. Metrics from the box when nothing gave them.
    if (boxMetrics) {
      FixRect box{};
      FontGetBBox(font_, &box);
      // An empty font's box may hold its sentinels: only a real height counts.
      const int64_t wide = static_cast<int64_t>(box.top) - box.bottom;
      const Fixed height = wide > 0 && wide <= 0x7FFFFFFF ? static_cast<Fixed>(wide) : 0;
      if (height > 0 && box.top >= 0) {
        // The em is split as the box is split by the baseline: top 900 and bottom -300 at em 1000
        // give 900 / 1200, so ascent 750 and descent 250. A box wholly above the baseline would
        // give more than the em and is clamped.
        const int32_t a = FixedRound(FixedMul(FixedFromInt(em), FixedDiv(box.top, height)));
        const int32_t clamped = std::clamp(a, 0, em);
        TagDictPutLong(font_, tag::ascent, 0, clamped);
        TagDictPutLong(font_, tag::descent, 0, em - clamped);
      }
    }
    // 22.
    if (Obj zones = TagDictGet(font_, tag::yZones)) FontUpdateBlueScale(font_, zones);
  } catch (...) {
    ReleaseMade();
    // Clearing up may fail in turn; that failure is swallowed so that the first one reaches the
    // caller.
    CatchFailure([&] { TagDictRemove(font_, tag::chars); });
    throw;
  }
  return heldFont.release();
}

// One list for the process, filled during reads and emptied by PSFontReadTakeLog.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

}  // namespace

void PSFontReadLog(const std::string& line) {
  // Lines beyond the first 1000 are dropped until the log is taken, so a bad font cannot fill the
  // memory.
  if (Log().size() < 1000) Log().push_back(line);
}

std::vector<std::string> PSFontReadTakeLog() {
  std::vector<std::string> out;
  // The swap hands over the lines and leaves an empty log.
  out.swap(Log());
  return out;
}

// The name must match an entry exactly; unknown or empty names give version 2. *absolute becomes
// true only for the version 4 names with an A, Kip4.0A and Kip4.0AU, and the pointer may be null.
int32_t BuildCharVersion(std::string_view name, bool* absolute) {
  static const struct {
    const char* name;
    int32_t version;
  } kVersions[] = {{"CrvRT2", 1},   {"CrvRT3", 1},   {"CrvRT4", 1},    {"CrvRT5", 1},     {"CrvRT6", 1},
                   {"Kip3.0", 2},   {"Kip3.1", 2},   {"Kip3.0NQ", 3},  {"Kip3.1NQ", 3},   {"Kip4.0", 4},
                   {"Kip4.0A", 4},  {"Kip4.0U", 4},  {"Kip4.0AU", 4}};
  if (absolute) *absolute = false;
  for (const auto& v : kVersions) {
    if (name != v.name) continue;
    if (absolute && v.version == 4 && std::strchr(v.name, 'A')) *absolute = true;
    return v.version;
  }
  return 2;
}

Obj PSFontToDocument(Obj fontDict) {
  InstallFontReadClasses();
  Converter converter(fontDict);
  Obj font = converter.Run();
  // The count is lowered directly and not through ObjectRelease, which would destroy a font nobody
  // else holds. The caller has to retain the result to keep it.
  --font->count;
  return font;
}

}  // namespace kip
