// The engine-to-editor receiver, the answerer of the reader thread and the
// one translation of engine failures into editor failures.
#include "kip/formats/engine_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "kip/engine/errors.h"
#include "kip/engine/font/transfer.h"
#include "kip/formats/engine_receiver.h"
#include "kip/formats/source_layout.h"
#include "kip/formats/truetype.h"
#include "kip/model/bitmap_objects.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/guidelines.h"
#include "kip/model/hints.h"
#include "kip/model/kerning.h"
#include "kip/model/model_arrays.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/reencode.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_pair_scope.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_dict.h"
#include "read_tidy.h"

namespace kip {

namespace {

// Seconds in a day: the creation date keeps its day only (UTC).
constexpr int64_t kSecondsPerDay = 86400;


// Registry keys of the standard and Windows encodings of the encoding
// list (their slots depend on the list's order), and the working slot that
// holds a font's original encoding.
constexpr int32_t kStandardEncodingKey = 2;
constexpr int32_t kWindowsEncodingKey = 8;
constexpr int32_t kOriginalEncodingId = 996;

Obj CopyVector(Obj vector) {
  const int32_t n = vector ? PsOpLength(vector) : 0;
  Obj out = NewPSArray(n);
  for (int32_t i = 0; i < n; ++i) {
    if (Obj e = PsOpGet(vector, i)) PsOpPut(out, i, e);
  }
  return out;
}

Obj KerningOf(Obj font, uint16_t t) {
  Obj k = TagDictGet(font, t);
  if (!k || !ObjectIsKindOf(k, kClass_Kerning)) {
    TagDictPutObj(font, t, kTagPutAdopt, NewKerning());
    k = TagDictGet(font, t);
  }
  return k;
}

// Lets go of a document this bridge made.  The program gives every new
// document a manager that holds it back: the manager is taken away first,
// or the pair would keep each other alive.
void ReleaseDocument(Obj doc) {
  if (!doc) return;
  if (TagDictKnown(doc, tag::DocMan)) TagDictRemove(doc, tag::DocMan);
  ObjectRelease(doc);
}

}  // namespace

const char* OpenKindMessage(int32_t kind) {
  switch (kind) {
    case 7: return "Reading OpenType font...";
    case 4:
    case 10: return "Reading TrueType font...";
    case 2:
    case 3:
    // The Macintosh kinds: an LWFN printer font (15) and the suitcases
    // (11, 17, 18).
    case 11:
    case 15:
    case 17:
    case 18: return "Reading file...";
    case 1: return "Reading Brevant BVT file...";
    default: return nullptr;
  }
}

void RaiseEngineFailure(int engineCode, int32_t value) {
  switch (engineCode) {
    case eng::kErrCancelled: RaiseFailure(kFailStop, 0x10000);
    case eng::kErrNotAvailable: RaiseFailure(static_cast<int16_t>(eng::kErrNotAvailable), value);
    case eng::kErrNoMemory:
    case eng::kErrImageBits:
    case eng::kErrPoolExhausted:
    case eng::kErrPointStackFull:
    case eng::kErrListFull: RaiseFailure(kFailNoMemory, value);
    default: RaiseFailure(kFailUnknownFormat, value);
  }
}

void RaiseEngineFailure(int engineCode, EngineWork work) {
  switch (work) {
    case EngineWork::kRead: RaiseEngineFailure(engineCode, FailureValueForAction(kActionReadFile));
    case EngineWork::kConvert: RaiseEngineFailure(engineCode, FailureValueForAction(kActionConvertFile));
    case EngineWork::kGenerate:
      if (engineCode == eng::kErrRange || engineCode == eng::kErrDegenerate) RaiseFailure(kFailOutOfRange, 0);
      RaiseEngineFailure(engineCode, 0);
  }
  RaiseEngineFailure(engineCode, 0);
}

// ---------------------------------------------------------------------------
// BV2KipTransfer

BV2KipTransfer::BV2KipTransfer() : impl_(std::make_unique<_Impl>(this)) {}

BV2KipTransfer::~BV2KipTransfer() { Reset(); }

void BV2KipTransfer::Reset() {
  status = eng::kTransferOk;
  impl_->Reset();
  if (doc_ && !kept_) ReleaseDocument(doc_);
  doc_ = font_ = character_ = path_ = maskPath_ = hstems_ = vstems_ = kerning_ = vkerning_ = nullptr;
  kept_ = refused_ = false;
  for (Obj d : documents_) ReleaseDocument(d);
  documents_.clear();
  glyphNames_.clear();
  fontsBegun_ = 0;
  fileKind_ = 0;
  fontType_ = 10;
}

Obj BV2KipTransfer::GetResult() {
  if (doc_ && !kept_ && !refused_) KeepFont();
  if (documents_.empty()) return nullptr;
  Obj result = nullptr;
  if (documents_.size() == 1) {
    result = TagDictGet(documents_[0], tag::font);
  } else {
    result = ObjectRetain(NewPSArray(static_cast<int32_t>(documents_.size())));
    for (size_t i = 0; i < documents_.size(); ++i) {
      PsOpPut(result, static_cast<int32_t>(i), TagDictGet(documents_[i], tag::font));
    }
  }
  // The documents pass to the caller with their references.
  documents_.clear();
  doc_ = font_ = character_ = path_ = nullptr;
  impl_->font = impl_->outline = nullptr;
  kept_ = false;
  return result;
}

void ReleaseOpenResult(Obj result) {
  if (!result) return;
  auto releaseDocOf = [](Obj font) {
    if (!font) return;
    if (Obj doc = TagDictGet(font, tag::document)) ReleaseDocument(doc);
  };
  if (ObjectIsKindOf(result, kClass_OidArray)) {
    // The array holds the fonts while their documents go; then the array.
    for (int32_t i = 0, n = PsOpLength(result); i < n; ++i) releaseDocOf(PsOpGet(result, i));
    ObjectRelease(result);
    return;
  }
  releaseDocOf(result);
}

Fixed BV2KipTransfer::Scale(double value) const {
  const double internal = value * 65536.0 * kDefaultEm / static_cast<double>(userEm_);
  const double r = std::floor(internal + 0.5);
  return static_cast<Fixed>(std::clamp(r, -2147483648.0, 2147483647.0));
}

bool BV2KipTransfer::begin_reading(int32_t kind) {
  fileKind_ = kind;
  return OpenKindMessage(kind) != nullptr;
}

bool BV2KipTransfer::choice(int32_t) { return true; }

void BV2KipTransfer::DropFont() {
  glyphNames_.clear();
  impl_->pathOpen = false;
  impl_->points.Clear();
  impl_->outline = impl_->font = nullptr;
  if (doc_ && !kept_) ReleaseDocument(doc_);
  doc_ = font_ = character_ = path_ = maskPath_ = hstems_ = vstems_ = kerning_ = vkerning_ = nullptr;
  kept_ = false;
}

void BV2KipTransfer::KeepFont() {
  if (!doc_ || kept_) return;
  documents_.push_back(doc_);
  kept_ = true;
}

void BV2KipTransfer::begin_font(const char* name) {
  // A font still open (no end_font) is finished as it stands.
  if (doc_ && !refused_) KeepFont();
  DropFont();
  refused_ = false;
  ++fontsBegun_;
  userEm_ = 1000;
  glyphCounter_ = 0;
  fontType_ = 10;
  stemSnapH_ = stemSnapV_ = 0;
  zoneOpen_ = false;
  blueZones_ = 0;
  dateHigh_ = dateLow_ = 0;
  layout_ = LayoutTexts();

  Obj font = NewDefaultFont(kClass_OutlineFont);
  HeldRef hold(font);
  for (uint16_t t : {tag::FamilyName, tag::StyleName, tag::Notice, tag::StylingGroupName, tag::name,
                     tag::PostScriptFontName, tag::Vendor, tag::Copyright}) {
    TagDictRemove(font, t);
  }
  doc_ = ObjectRetain(NewDocument(font));
  font_ = font;
  impl_->font = font;
  if (name && *name) TagDictPutPSString(font, tag::name, 0, name);
  TagDictPutObj(font, tag::Encoding, kTagPutAdopt, NewPSArray(0));
  // The font's own encoding comes only from what the sender says of it
  // (set_font_type, set_encoding_name); without it characters keep the
  // glyph order as their numbers.
  TagDictRemove(font, tag::OriginalEncoding);
  TagDictPutLong(font, tag::UserEm, 0, userEm_);
  kerning_ = KerningOf(font, tag::kernPairs);
  vkerning_ = KerningOf(font, tag::vertKernPairs);
}

void BV2KipTransfer::set_name(int32_t kind, const char* text) {
  if (!font_ || refused_) return;
  impl_->SetNameText(kind, text);
}

void BV2KipTransfer::set_metric(int32_t kind, double value) {
  if (!font_ || !std::isfinite(value)) return;
  const auto truncated = [&] { return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0)); };
  switch (kind) {
    case 1: {
      // Units per em the editor can hold (16..16384 as a 16.16 value).
      const int32_t em = truncated();
      if (em < 16 || em > 16384) return;
      userEm_ = em;
      TagDictPutLong(font_, tag::UserEm, 0, em);
      TagDictPutLong(font_, tag::em, 0, kDefaultEm);
      break;
    }
    case 2: TagDictPutMReal(font_, tag::ascent, 0, Scale(value)); break;
    case 3: TagDictPutMReal(font_, tag::descent, 0, Scale(-value)); break;
    case 4: TagDictPutMReal(font_, tag::leading, 0, Scale(value)); break;
    case 5: TagDictPutMReal(font_, tag::ItalicAngle, 0, Scale(value)); break;
    case 6: TagDictPutLong(font_, tag::Weight, 0, truncated()); break;
    case 7: TagDictPutMReal(font_, tag::UnderlinePosition, 0, Scale(value)); break;
    case 8: TagDictPutMReal(font_, tag::UnderlineThickness, 0, Scale(value)); break;
    case 9: TagDictPutMReal(font_, tag::SaveZoneTop, 0, Scale(value)); break;
    case 10: TagDictPutMReal(font_, tag::SaveZoneBottom, 0, Scale(-value)); break;
    // The file's hhea line metrics, kept apart from ascent, descent and
    // leading so that generation writes them back as they were read.
    case 32: TagDictPutMReal(font_, tag::HheaAscent, 0, Scale(value)); break;
    case 33: TagDictPutMReal(font_, tag::HheaDescent, 0, Scale(value)); break;
    case 34: TagDictPutMReal(font_, tag::HheaLineGap, 0, Scale(value)); break;
    case 11: TagDictPutMReal(font_, tag::XHeight, 0, Scale(value)); break;
    case 12: TagDictPutMReal(font_, tag::CapsHeight, 0, Scale(value)); break;
    case 13:
    case 14: {
      // Zone edges arrive in pairs (bottom, top): the first blue-value zone
      // is the baseline zone, later ones lie above it, other blues below.
      if (!zoneOpen_ || zoneKind_ != kind) {
        zoneOpen_ = true;
        zoneKind_ = kind;
        zoneBottom_ = Scale(value);
        return;
      }
      zoneOpen_ = false;
      Obj zones = TagDictGet(font_, tag::yZones);
      if (!zones || !ObjectIsKindOf(zones, kClass_BlueZone)) {
        TagDictPutObj(font_, tag::yZones, kTagPutAdopt, NewBlueZone());
        zones = TagDictGet(font_, tag::yZones);
      }
      BlueZoneRecord z;
      z.kind = kind == 14 ? kZoneBelow : (blueZones_++ == 0 ? kZoneBaseline : kZoneAbove);
      z.bottom = std::min(zoneBottom_, Scale(value));
      z.top = std::max(zoneBottom_, Scale(value));
      {
        // The gap kept between neighbouring zones is 3 of the font's own
        // units: the em pair is the font's while the zone goes in, not the
        // open's working pair (at which 3 units are 24 of a 1000-unit font,
        // enough to refuse NimbusSans' 729..741 beside its 709..723).
        EmPairScope fontEm(FixedFromInt(kDefaultEm), FixedFromInt(userEm_));
        ZoneListAdd(zones, &z);
      }
      break;
    }
    case 21: TagDictPutLong(font_, tag::OS2_usWidthClass, 0, truncated()); break;
    // The date's halves: kind 22 is the high half, kind 23 the low half.
    case 22: dateHigh_ = static_cast<uint32_t>(static_cast<int64_t>(value)); break;
    case 23: dateLow_ = static_cast<uint32_t>(static_cast<int64_t>(value)); break;
    case 24: TagDictPutLong(font_, tag::FontVersion, 0, truncated()); break;
    default: break;
  }
}

void BV2KipTransfer::set_flag(int32_t kind, int32_t value) {
  if (!font_) return;
  switch (kind) {
    case 1: TagDictPutLong(font_, tag::Embedding, 0, value); break;
    case 2: TagDictPutLong(font_, tag::IsFixedWidth, 0, value); break;
    // The style bits as the font's fsSelection has them (italic, bold,
    // regular, typographic metrics, oblique ...), so that they come back.
    case 3: TagDictPutLong(font_, tag::StylingLinkValue, 0, value & 0x3FF); break;
    case 4:
      if (value != 0) {
        TagDictPutLong(font_, tag::flags, kTagOpOr, kFontFlagVerticalMetrics);
      } else {
        TagDictPutLong(font_, tag::flags, kTagOpAnd, ~kFontFlagVerticalMetrics);
      }
      break;
    default: break;
  }
}

void BV2KipTransfer::set_font_type(int32_t type) {
  if (!font_) return;
  fontType_ = type;
  // The font's own encoding: filled by set_encoding_name, applied at end_font.
  if (type == 0) TagDictPutObj(font_, tag::OriginalEncoding, kTagPutAdopt, CopyVector(TagDictGet(font_, tag::Encoding)));
}

void BV2KipTransfer::set_encoding_name(int32_t code, const char* name) {
  if (!font_ || refused_ || code < 0 || code >= 256 || !name || !*name) return;
  Obj encoding = TagDictGet(font_, tag::Encoding);
  if (!encoding) return;
  Obj n = InternMName(std::string(name, strnlen(name, 255)).c_str());
  // Only names of glyphs the font holds take a code.
  if (glyphNames_.count(n) != 0) {
    Obj original = TagDictGet(font_, tag::OriginalEncoding);
    if (!original) {
      TagDictPutObj(font_, tag::OriginalEncoding, kTagPutAdopt, NewPSArray(0));
      original = TagDictGet(font_, tag::OriginalEncoding);
    }
    Send<sel::PsOpPutMakeRoom_t>(original, code, n);
    if (fontType_ != 1 && fontType_ != 2) fontType_ = 0;
  }
  ObjectRelease(n);
}

bool BV2KipTransfer::reserve_glyphs(int32_t count) {
  if (!font_) return false;
  if (count < 0 || count > kMaxOpenGlyphs) {
    // Nothing is kept of a refused font: its document was never handed out.
    DropFont();
    refused_ = true;
    status = eng::kTransferGlyphCountRefused;
    return false;
  }
  KeepFont();
  glyphNames_.reserve(static_cast<size_t>(count));  // one name a glyph: no rehashing while they come
  return true;
}

void BV2KipTransfer::begin_glyph(const char* name, const int32_t* values, int32_t count, int32_t advance,
                                 int32_t top, int32_t bottom) {
  if (!font_) return;
  if (character_) end_glyph();  // a glyph left open is finished first
  maskPath_ = nullptr;
  const int32_t g = glyphCounter_;
  if (g >= kMaxOpenGlyphs) return;  // more glyphs than announced: dropped
  Obj encoding = TagDictGet(font_, tag::Encoding);

  std::string glyphName = name ? std::string(name, strnlen(name, 255)) : std::string();
  if (glyphName.empty() && values && count > 0) {
    char buffer[16];
    const auto u = static_cast<uint32_t>(values[0]);
    std::snprintf(buffer, sizeof buffer, u > 0xFFFF ? "u%.5X" : "uni%.4X", u);
    glyphName = buffer;
  }
  if (!glyphName.empty() && encoding) {
    Obj n = InternMName(glyphName.c_str());
    Send<sel::PsOpPutMakeRoom_t>(encoding, g, n);
    glyphNames_.insert(n);
    ObjectRelease(n);
  }

  Obj ch = NewCharOf(kClass_OutlineCharacter, g, font_);
  LODictPutAdopt(TagDictGet(font_, tag::chars), g, ch);
  character_ = ch;
  if (glyphChars_ && fontsBegun_ == 1 && glyphChars_->size() == static_cast<size_t>(g))
    glyphChars_->push_back(ObjectRetain(ch));
  // The first code is the character's Unicode, the others stay beside it
  // (one glyph, several cmap entries); none clears what the name implied.
  if (values && count > 0) {
    // A character whose glyph name gave it this very value holds it
    // already, and so does the font's Unicode index: the put would change
    // nothing.
    if (!TagDictKnown(ch, tag::Unicode) || TagDictGetLong(ch, tag::Unicode) != values[0])
      TagDictPutLong(ch, tag::Unicode, 0, values[0]);
    std::vector<int32_t> more;
    for (int32_t i = 1; i < count && i < kMaxMoreUnicodes + 1; ++i)
      if (values[i] >= 0 && values[i] <= 0x10FFFF && values[i] != values[0]) more.push_back(values[i]);
    SetCharMoreUnicodes(ch, more);
    // A look-up index made already finds the glyph by them too.
    if (Obj index = TagDictGet(font_, tag::UnicodeToCharNumDict))
      for (const int32_t c : more)
        if (!LLDictKnown(index, c)) LLDictPut(index, c, g);
  } else if (TagDictKnown(ch, tag::Unicode)) {
    TagDictRemove(ch, tag::Unicode);
  }

  // In 64 bits, saturated: the metrics may be anything a file holds.
  const auto saturated = [](int64_t x) {
    return static_cast<Fixed>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  };
  const int64_t a = TagDictGetMReal(font_, tag::ascent);
  const int64_t d = -int64_t{TagDictGetMReal(font_, tag::descent)};
  TagDictPutMReal(ch, tag::width, 0, Scale(advance));
  const int64_t v = top != 0 ? Scale(top) - a : 0;
  const int64_t w = bottom != 0 ? d - Scale(bottom) : 0;
  TagDictPutMReal(ch, tag::vertOrigin, 0, saturated(v));
  TagDictPutMReal(ch, tag::vertWidth, 0, saturated(saturated(v) + w));

  if (Obj hints = TagDictGet(ch, tag::hints)) {
    Send<sel::SetCharHintDefaults_t>(hints, kDefaultHintDefaults);
    Send<sel::SetCharHintFlags_t>(hints, static_cast<uint16_t>(fileKind_ == 4 || fileKind_ == 10 ? 1 : 2));
  }
  hstems_ = vstems_ = nullptr;
  path_ = impl_->outline = TagDictGet(ch, tag::path);
  glyphCounter_ = g + 1;
}

void BV2KipTransfer::move_to(int32_t x, int32_t y, int32_t open) {
  if (!path_) return;
  impl_->outline = path_;
  impl_->BeginPath(x, y, open != 0);
}

void BV2KipTransfer::line_to(int32_t x, int32_t y) {
  if (!impl_->pathOpen) return;
  impl_->points.Lineto(Scale(x), Scale(y));
  impl_->SetCurrentPoint(x, y);
}

void BV2KipTransfer::curve_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
  if (!impl_->pathOpen) return;
  impl_->points.Curveto(Scale(x1), Scale(y1), Scale(x2), Scale(y2), Scale(x), Scale(y));
  impl_->SetCurrentPoint(x, y);
}

void BV2KipTransfer::move_to_exact(double x, double y, int32_t open) {
  if (!path_) return;
  impl_->outline = path_;
  impl_->BeginPath(x, y, open != 0);
}

void BV2KipTransfer::line_to_exact(double x, double y) {
  if (!impl_->pathOpen) return;
  impl_->points.Lineto(Scale(x), Scale(y));
  impl_->SetCurrentPoint(x, y);
}

void BV2KipTransfer::curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) {
  if (!impl_->pathOpen) return;
  impl_->points.Curveto(Scale(x1), Scale(y1), Scale(x2), Scale(y2), Scale(x), Scale(y));
  impl_->SetCurrentPoint(x, y);
}

void BV2KipTransfer::end_outline() { impl_->EndPath(); }

void BV2KipTransfer::begin_mask() {
  impl_->EndPath();
  path_ = impl_->outline = nullptr;
  // A glyph's mask outline goes to its background character; a font-level
  // mask (outside a glyph) is not kept.
  if (!character_ || !doc_) return;
  Obj background = TagDictGet(doc_, tag::background);
  if (!background) return;
  Obj bg = BGGetChar(background, TagDictGetLong(character_, tag::charNum), font_);
  TagDictPutObj(bg, tag::path, kTagPutAdopt, Send<sel::New_t>(kClass_CompPath));
  maskPath_ = path_ = impl_->outline = TagDictGet(bg, tag::path);
}

void BV2KipTransfer::add_bitmap(const eng::TRANSFER_IMAGE* image, int32_t ppem, int32_t x, int32_t y,
                                int32_t advance) {
  if (!character_ || !doc_ || !image || ppem < 1 || ppem > 32767) return;
  try {
    eng::CheckTransferImage(*image);
  } catch (const eng::Error&) {
    return;  // an image the record cannot describe: not kept
  }
  const int32_t w = image->width, h = image->height;
  if (w > 32767 || h > 32767 || std::abs(x) > 32767 || std::abs(y) > 32767 || std::abs(advance) > 32767) return;
  Obj strike = KipDocGetBMFont(doc_, tag::bitmapFonts, ppem, true, 2);
  if (!strike) return;
  bool created = false;
  Obj bch = FontGetChar(strike, TagDictGetLong(character_, tag::charNum), &created, 1);
  if (!bch) return;
  // Inclusive pixel bounds: columns x .. x + w - 1, rows y .. y + h - 1
  // (y is the bottom row's).
  FixRect bounds;
  bounds.left = FixedFromInt(x);
  bounds.bottom = FixedFromInt(y);
  bounds.right = FixedFromInt(x + w - 1);
  bounds.top = FixedFromInt(y + h - 1);
  Obj bitmap = Send<sel::NewBitmap_t>(kClass_VNBitmap, w > 0 && h > 0 ? &bounds : nullptr);
  HeldRef hold(bitmap);
  const int32_t rowBytes = BitmapRowBytes(bitmap);
  uint8_t* rows = ObjectGetElements(bitmap);
  const int32_t copy = std::min(rowBytes, (w + 7) / 8);
  // The engine keeps the bottom row first; the editor the top row.  An
  // image of no columns (its bits may be null) copies nothing.
  for (int32_t r = 0; r < h && rowBytes > 0 && copy > 0; ++r) {
    std::memcpy(rows + static_cast<size_t>(r) * rowBytes, image->bits + static_cast<size_t>(h - 1 - r) * image->bytesPerRow,
                static_cast<size_t>(copy));
  }
  // Bits past the last column of a row are no pixels.
  if (w % 8 != 0 && rowBytes > 0)
    for (int32_t r = 0; r < h; ++r) rows[static_cast<size_t>(r) * rowBytes + w / 8] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
  TagDictPutObj(bch, tag::bits, 0, bitmap);
  TagDictPutMReal(bch, tag::width, 0, FixedFromInt(advance));
}

void BV2KipTransfer::add_hguide(int32_t position) { AddGuide(position, true); }
void BV2KipTransfer::add_vguide(int32_t position) { AddGuide(position, false); }

void BV2KipTransfer::AddGuide(int32_t position, bool horizontal) {
  if (!doc_ || !font_ || refused_) return;
  Obj guides = TagDictGet(doc_, tag::guides);
  Obj lines = guides ? TagDictGet(guides, tag::guidelines) : nullptr;
  if (!lines || !ObjectIsKindOf(lines, kClass_Guidelines)) return;
  // A full direction (65,535 guides) keeps what it has.
  if ((horizontal ? GLHCount(lines) : GLVCount(lines)) >= 0xFFFF) return;
  GLAdd(lines, Scale(position), horizontal);
  if (!horizontal) TagDictPutObj(guides, tag::font, kTagWeak, font_);
}

void BV2KipTransfer::set_background(const eng::TRANSFER_IMAGE* image, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1) {
  if (!character_ || !doc_ || !image) return;
  try {
    eng::CheckTransferImage(*image);
  } catch (const eng::Error&) {
    return;  // an image the record cannot describe: not kept
  }
  const int64_t columns = int64_t{x1} - x0, rows = int64_t{y1} - y0;
  constexpr int64_t kMaxSide = 4096;
  if (image->width < 1 || image->height < 1 || columns < 1 || rows < 1 || columns > kMaxSide || rows > kMaxSide)
    return;
  Obj background = TagDictGet(doc_, tag::background);
  if (!background) return;
  Obj bg = BGGetChar(background, TagDictGetLong(character_, tag::charNum), font_);
  Obj bits = bg ? TagDictGet(bg, tag::bits) : nullptr;
  if (!bits || !ObjectIsKindOf(bits, kClass_MList)) return;
  FixRect bounds;
  bounds.left = Scale(x0);
  bounds.bottom = Scale(y0);
  bounds.right = Scale(x1);
  bounds.top = Scale(y1);
  const int32_t w = static_cast<int32_t>(columns), h = static_cast<int32_t>(rows);
  Obj bitmap = BMNewInBox(kClass_Bitmap, bounds, h, w);
  HeldRef hold(bitmap);
  const int32_t rowBytes = BitmapRowBytes(bitmap);
  uint8_t* out = ObjectGetElements(bitmap);
  // Nearest pixel of the image for each unit cell; the engine keeps the
  // bottom row first, the editor the top row.
  for (int32_t r = 0; r < h; ++r) {
    const int64_t fromRow = image->height - 1 - (int64_t{r} * image->height / h);
    const uint8_t* src = image->bits + static_cast<size_t>(fromRow) * image->bytesPerRow;
    uint8_t* dst = out + static_cast<size_t>(r) * rowBytes;
    for (int32_t c = 0; c < w; ++c) {
      const int64_t fromColumn = int64_t{c} * image->width / w;
      if ((src[fromColumn >> 3] & (0x80 >> (fromColumn & 7))) != 0) dst[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
    }
  }
  Send<sel::MListInsLast_t>(bits, bitmap);
}

void BV2KipTransfer::end_glyph() {
  if (!character_) return;
  impl_->EndPath();
  for (Obj path : {TagDictGet(character_, tag::path), maskPath_}) {
    if (!path) continue;
    // Tidied as read: the outline stays as the engine sent it (the full
    // tidying would re-aim controls and line up those of curve points).
    TidyReadPath(path, font_);
    // The editor's contours run the other way round from the engine's.
    Send<sel::Reverse_t>(path);
  }
  maskPath_ = nullptr;
  Send<sel::PreWrite_t>(character_);
  character_ = path_ = hstems_ = vstems_ = nullptr;
  impl_->outline = nullptr;
}

void BV2KipTransfer::AddStem(int32_t type, uint16_t flags, int32_t position, int32_t width) {
  if (!character_) return;
  Obj hints = TagDictGet(character_, tag::hints);
  if (!hints) return;
  Obj& list = type == 1 ? hstems_ : vstems_;
  if (!list) list = Send<sel::GetHintOfType_t>(hints, type, 0);
  if (!list) return;
  StemRecord r;
  r.flags = flags;
  r.e1 = Scale(position);
  r.e2 = Scale(static_cast<double>(position) + width);
  uint8_t packed[kStemRecordSize];
  PackStem(r, packed);
  Send<sel::AppendHint_t>(list, packed);
}

void BV2KipTransfer::ApplyHintPass(Obj font, const std::vector<Obj>& glyphChars, const HintPassResult& pass) {
  if (!font) return;
  // The em pair File > Open reads under (the editor's internal em), as
  // while the hinted open built the same stems and zones.
  EmPairScope em(FixedFromInt(kDefaultEm), FixedFromInt(kDefaultEm));
  BV2KipTransfer r;
  r.font_ = font;
  r.userEm_ = TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : 1000;
  // The zones as set_metric takes them while a font is built (a read
  // without the pass sent none of its own for a TrueType-outline font).
  for (const auto& [kind, value] : pass.zones) r.set_metric(kind, value);
  const size_t n = std::min(pass.glyphs.size(), glyphChars.size());
  for (size_t g = 0; g < n; ++g) {
    if (!glyphChars[g]) continue;
    r.character_ = glyphChars[g];
    r.hstems_ = r.vstems_ = nullptr;
    for (const auto& [position, width] : pass.glyphs[g].hstems) r.add_hstem(position, width);
    for (const auto& [position, width] : pass.glyphs[g].vstems) r.add_vstem(position, width);
  }
  // Nothing of the font belongs to this receiver.
  r.font_ = r.character_ = r.hstems_ = r.vstems_ = nullptr;
}

void BV2KipTransfer::add_hstem(int32_t position, int32_t width) { AddStem(1, 4, position, width); }
void BV2KipTransfer::add_vstem(int32_t position, int32_t width) { AddStem(0, 2, position, width); }

void BV2KipTransfer::add_component(int32_t index, int32_t dx, int32_t dy, double sx, double sy) {
  if (!character_ || !path_ || index < 0 || index >= kMaxOpenGlyphs) return;
  if (!std::isfinite(sx) || !std::isfinite(sy)) return;
  Obj chars = TagDictGet(font_, tag::chars);
  // A component naming this glyph, or a glyph whose components lead back to
  // it, would make a cycle that the path checks refuse (11202) at the end of
  // the glyph: the component is refused and the glyph goes on without it.
  if (index == TagDictGetLong(character_, tag::charNum)) return;
  if (LODictKnown(chars, index)) {
    struct Search {
      Obj target;
      bool found = false;
    } search{character_};
    Obj part = LODictGet(chars, index);
    if (part == character_) return;
    ForAllComps(
        part, [](Obj reached, void* data) {
          auto* s = static_cast<Search*>(data);
          if (reached == s->target) s->found = true;
        },
        &search);
    if (search.found) return;
  }
  if (!LODictKnown(chars, index)) {
    // A part not yet sent gets the placeholder name a new character takes
    // ("_<number>"), put at its slot here: the encoding holds only this
    // font's glyph names and the placeholders of other numbers, so the
    // name is unused unless a glyph has it, and the character need not
    // search the whole encoding for it.
    Obj encoding = TagDictGet(font_, tag::Encoding);
    if (encoding && !EncodingObjGetName(encoding, index)) {
      Obj n = InternMName(("_" + std::to_string(index)).c_str());
      if (glyphNames_.count(n) == 0) Send<sel::PsOpPutMakeRoom_t>(encoding, index, n);
      ObjectRelease(n);
    }
    LODictPutAdopt(chars, index, NewCharOf(kClass_OutlineCharacter, index, font_));
  }
  Matrix m;
  MatrixSetScale(&m, DoubleToFixed(std::clamp(sx, -32767.0, 32767.0)), DoubleToFixed(std::clamp(sy, -32767.0, 32767.0)));
  // The part is scaled about its own origin, then moved: the offset is
  // where the part's origin lands, never scaled with it (the engine's
  // reading of TrueType components without a scaled-offset flag).
  Matrix t;
  MatrixSetTranslate(&t, Scale(dx), Scale(dy));
  MatrixConcat(m, &t);
  CompPathAppend(path_, NewCharCompPath(font_, t, index));
}

void BV2KipTransfer::add_kerning(int32_t left, int32_t right, int32_t value) {
  if (!kerning_ || left < 0 || right < 0 || left > kMaxCharNumber || right > kMaxCharNumber) return;
  Send<sel::PutPair_t>(kerning_, left, right, Scale(value));
}

void BV2KipTransfer::add_vkerning(int32_t first, int32_t second, int32_t value) {
  if (!vkerning_ || first < 0 || second < 0 || first > kMaxCharNumber || second > kMaxCharNumber) return;
  Send<sel::PutPair_t>(vkerning_, first, second, Scale(value));
}

void BV2KipTransfer::add_class(const char* text) {
  if (!font_ || refused_ || text == nullptr || text[0] == 0) return;
  layout_.classes.emplace_back(text);
}

void BV2KipTransfer::add_feature(const char* tag, const char* text) {
  if (!font_ || refused_ || tag == nullptr || text == nullptr) return;
  if (tag[0] == 0)
    layout_.prolog = text;
  else
    layout_.features.emplace_back(std::string(tag).substr(0, 4), text);
}

// ---- the font file's name records ---------------------------------------------

namespace {

// Name texts are kept as UTF-8 through ICU's code-point macros; a lone
// surrogate (a damaged font's record) is kept as its own three bytes both
// ways, so the record comes back as it was read.
std::string Utf16ToUtf8Kept(const std::u16string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return out;
}

std::u16string Utf8ToUtf16Kept(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      // A surrogate's own three bytes (ED A0..BF 80..BF), else the byte as it is.
      if (s[start] == 0xED && start + 3 <= length && (s[start + 1] & 0xE0) == 0xA0 && (s[start + 2] & 0xC0) == 0x80) {
        i = start;
        U8_NEXT_UNSAFE(s, i, c);
      } else {
        i = start + 1;
        c = s[start];
      }
    }
    char16_t units[U16_MAX_LENGTH];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    out.append(units, static_cast<size_t>(n));
  }
  return out;
}

std::string TextOr(Obj font, uint16_t tg) {
  const char* s = TagDictGetCStr(font, tg);
  return s ? s : "";
}

// The names a record's ID follows: family (1, 16), style (2, 17), full (4),
// PostScript (6); -1 for the others.
int NameFieldOf(int32_t nameId) {
  switch (nameId) {
    case 1:
    case 16: return 0;
    case 2:
    case 17: return 1;
    case 4: return 2;
    case 6: return 3;
    default: return -1;
  }
}

// Records that name the font beside those built from its names: the
// unique ID (3), the compatible full name (18), the WWS family and style
// (21, 22) and the variations' PostScript prefix (25).  A renamed font's
// old names in them become the new ones; notices (copyright, trademark,
// description ...) are the font's own words and stay.
bool NamesTheFont(int32_t nameId) {
  return nameId == 3 || nameId == 18 || nameId == 21 || nameId == 22 || nameId == 25;
}

// The text with each old name (in the order given) replaced by its new
// one, in one pass: a replaced part is not looked at again.
std::u16string Renamed(const std::u16string& text,
                       const std::vector<std::pair<std::u16string, std::u16string>>& renames) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [was, now] : renames) {
      if (text.compare(i, was.size(), was) != 0) continue;
      out += now;
      i += was.size();
      replaced = true;
      break;
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

std::string KeptNameRecordLine(const KeptNameRecord& r) {
  return "R " + std::to_string(r.platform) + " " + std::to_string(r.encoding) + " " + std::to_string(r.language) +
         " " + std::to_string(r.nameId) + " " + Utf16ToUtf8Kept(r.text);
}

bool ParseKeptNameRecordLine(const std::string& line, KeptNameRecord* r) {
  if (line.size() < 2 || line[0] != 'R' || line[1] != ' ') return false;
  size_t at = 2;
  int32_t v[4];
  for (int k = 0; k < 4; ++k) {
    const size_t space = line.find(' ', at);
    if (space == std::string::npos || space == at || space - at > 5) return false;
    int32_t n = 0;
    for (size_t i = at; i < space; ++i) {
      if (line[i] < '0' || line[i] > '9') return false;
      n = n * 10 + (line[i] - '0');
    }
    if (n > 0xFFFF) return false;
    v[k] = n;
    at = space + 1;
  }
  r->platform = v[0];
  r->encoding = v[1];
  r->language = v[2];
  r->nameId = v[3];
  r->text = Utf8ToUtf16Kept(line.substr(at));
  return true;
}

std::vector<KeptNameRecord> KeptNameRecordsToWrite(Obj font) {
  std::vector<KeptNameRecord> out;
  Obj list = font ? TagDictGet(font, tag::NameRecords) : nullptr;
  if (!list || !ObjectIsKindOf(list, kClass_OidArray)) return out;
  bool renamed[4] = {false, false, false, false};
  const uint16_t fields[4] = {tag::FamilyName, tag::StyleName, tag::name, tag::PostScriptFontName};
  // The names as read and as they are now, for the renamed ones.
  std::vector<std::pair<std::u16string, std::u16string>> renames;
  const int32_t n = ObjectGetCount(list);
  for (int32_t i = 0; i < n; ++i) {
    Obj s = OidArrayGet(list, i);
    const std::string line = s && ObjectIsKindOf(s, kClass_MString) ? MStrText(s) : "";
    if (line.empty() || line[0] != 'S') continue;
    size_t at = 1;
    for (int k = 0; k < 4; ++k) {
      const size_t tab = line.find('\t', at);
      const std::string was = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
      const std::string now = TextOr(font, fields[k]);
      renamed[k] = was != now;
      if (renamed[k] && !was.empty()) renames.emplace_back(Utf8ToUtf16Kept(was), Utf8ToUtf16Kept(now));
      at = tab == std::string::npos ? line.size() : tab + 1;
    }
  }
  // Longer names first, so that a full name is taken whole before the
  // family inside it.
  std::stable_sort(renames.begin(), renames.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (int32_t i = 0; i < n; ++i) {
    Obj s = OidArrayGet(list, i);
    KeptNameRecord r;
    if (!s || !ObjectIsKindOf(s, kClass_MString) || !ParseKeptNameRecordLine(MStrText(s), &r)) continue;
    const int field = NameFieldOf(r.nameId);
    if (field >= 0 && renamed[field]) continue;
    if (!renames.empty() && NamesTheFont(r.nameId)) r.text = Renamed(r.text, renames);
    out.push_back(std::move(r));
  }
  return out;
}

void BV2KipTransfer::add_name_record(int32_t nameId, const char16_t* text, int32_t language) {
  if (!font_ || refused_ || text == nullptr || nameId < 0 || nameId > 0xFFFF) return;
  KeptNameRecord r;
  eng::NameRecordUnkey(language, &r.platform, &r.encoding, &r.language);
  r.nameId = nameId;
  r.text = text;
  Obj list = TagDictGet(font_, tag::NameRecords);
  if (!list || !ObjectIsKindOf(list, kClass_OidArray)) {
    Obj made = ObjectRetain(NewOidArray(0));
    TagDictPutObj(font_, tag::NameRecords, 0, made);
    ObjectRelease(made);
    list = TagDictGet(font_, tag::NameRecords);
  }
  Obj s = ObjectRetain(NewMStringValue(KeptNameRecordLine(r).c_str()));
  OidArrayAppend(list, s);
  ObjectRelease(s);
}

void BV2KipTransfer::end_font() {
  if (!font_) return;
  if (character_) end_glyph();
  // The names as read, to tell a later rename from them.
  if (Obj list = TagDictGet(font_, tag::NameRecords); list && ObjectIsKindOf(list, kClass_OidArray)) {
    const std::string line = "S" + TextOr(font_, tag::FamilyName) + "\t" + TextOr(font_, tag::StyleName) + "\t" +
                             TextOr(font_, tag::name) + "\t" + TextOr(font_, tag::PostScriptFontName);
    Obj s = ObjectRetain(NewMStringValue(line.c_str()));
    OidArrayAppend(list, s);
    ObjectRelease(s);
  }
  if (Obj encoding = TagDictGet(font_, tag::Encoding)) TagDictPutLong(font_, tag::maxChars, 0, PsOpLength(encoding));
  // The creation date, cut to the start of its day (UTC), high half first.
  const int64_t seconds = (static_cast<int64_t>(dateHigh_) << 32) | dateLow_;
  const int64_t day = seconds - seconds % kSecondsPerDay;
  FixPoint date;
  date.x = static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(day) >> 32));
  date.y = static_cast<Fixed>(static_cast<uint32_t>(day));
  TagDictPutPoint(font_, tag::CreationDate, 0, date);
  // The source's glyph names in its glyph order (each glyph's name sits at
  // its index until the encoding below moves them), for the open to keep
  // the source's own tables with where the layout model cannot hold them,
  // and for every sfnt (kinds 4 and 7) the tables it keeps whatever the
  // layout (gasp, MATH, the TrueType programs).
  if (!layout_.Empty() || fileKind_ == 4 || fileKind_ == 7) {
    SourceLayout source;
    if (Obj encoding = TagDictGet(font_, tag::Encoding)) {
      const int32_t n = std::min(glyphCounter_, PsOpLength(encoding));
      for (int32_t g = 0; g < n; ++g) {
        Obj name = PsOpGet(encoding, g);
        const char* text = name ? MStrText(name) : nullptr;
        source.glyphNames.emplace_back(text ? text : "");
      }
    }
    FontSetSourceLayout(font_, source);
  }
  // Characters take the codes of the font's encoding (those without one
  // follow after its last code); standard fonts take the registry's
  // standard (Type 1 files) or Windows encoding.
  if (fontType_ == 1 || fontType_ == 2) {
    const int32_t id = EncodingFindByKey(fileKind_ == 2 || fileKind_ == 3 ? kStandardEncodingKey : kWindowsEncodingKey);
    if (EncodingHasVector(id)) {
      TagDictPutObj(font_, tag::OriginalEncoding, kTagPutAdopt, EncodingCopy(id));
      FontChangeEncoding(font_, id);
    }
  } else if (Obj original = TagDictGet(font_, tag::OriginalEncoding); original && PsOpLength(original) > 0) {
    EncodingRegister(kOriginalEncodingId, original);
    FontChangeEncoding(font_, kOriginalEncodingId);
    EncodingRegister(kOriginalEncodingId, nullptr);
  }
  if (Obj encoding = TagDictGet(font_, tag::Encoding)) TagDictPutLong(font_, tag::maxChars, 0, PsOpLength(encoding));
  // What the sender left unsaid (the names were cleared so that only its
  // own come in) takes the defaults every editor font carries, as a read
  // document's font gets them: saved and reopened, the font is the one
  // that was saved.
  Send<sel::DictInit_t>(font_);
  // The layout, with the digest of the pairs as they were read.
  if (!layout_.Empty()) {
    layout_.kerningDigest = KerningDigest(font_);
    FontSetLayoutTexts(font_, layout_);
  }
  layout_ = LayoutTexts();
  KeepFont();
  DropFont();
}

// ---------------------------------------------------------------------------
// OpenAnswerer

OpenAnswerer::OpenAnswerer(bool direct) : direct_(direct) {}
OpenAnswerer::~OpenAnswerer() = default;

void OpenAnswerer::Attach(BV2KipTransfer* receiver, TransferUICalls* ui) {
  impl_ = receiver ? &receiver->Impl() : nullptr;
  ui_ = ui;
}

bool OpenAnswerer::begin_reading(int32_t kind) {
  kind_ = kind;
  const bool ok = OpenKindMessage(kind) != nullptr;
  if (!ok) kindRefused_ = true;
  return ok;
}

bool OpenAnswerer::reserve_glyphs(int32_t count) {
  announced_ = count;
  return count >= 0 && count <= kMaxOpenGlyphs;
}

void OpenAnswerer::add_axis(const char* name, double minimum, double maximum) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!impl_) {
    own_ = std::make_unique<BV2KipTransfer>();
    impl_ = &own_->Impl();
  }
  impl_->AddAxis(name, minimum, maximum);
}

void OpenAnswerer::set_design(const double* values) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (impl_) impl_->SetDesign(values, impl_->axisValues3.size());
}

bool OpenAnswerer::get_design(double* values) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!impl_) return false;
  const bool chosen = impl_->DesignChosen(values, impl_->axisValues3.size());
  // The axes are forgotten once the user has chosen.
  impl_->axisNames.clear();
  impl_->axisValues1.clear();
  impl_->axisValues2.clear();
  impl_->axisValues3.clear();
  impl_->designChosen = false;
  return chosen;
}

void OpenAnswerer::offer_choices(int32_t count, const char* names) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!impl_) {
    own_ = std::make_unique<BV2KipTransfer>();
    impl_ = &own_->Impl();
  }
  BV2KipTransfer::_Impl* impl = impl_;
  impl->SetOffer(count, names);
  if (!impl->NeedsChoice()) {
    impl->PushSingleChoice();
    return;
  }
  if (cancelled_) {
    impl->PushNoChoice();
    return;
  }
  if (direct_) {
    lock.unlock();
    impl->ChooseFonts();
    return;
  }
  if (ui_) {
    // The reader waits once per dialog while the UI thread runs it.
    lock.unlock();
    ui_->CallAndWait(impl, &BV2KipTransfer::_Impl::ChooseFonts);
    return;
  }
  pending_ = true;
  wake_.wait(lock, [&] { return !pending_; });
}

bool OpenAnswerer::choice(int32_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return impl_ && impl_->Chosen(index);
}

bool OpenAnswerer::RunPendingChoice() {
  BV2KipTransfer::_Impl* impl = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_ || choosing_) return false;
    choosing_ = true;
    impl = impl_;
  }
  // The reader waits meanwhile: the record is this thread's.  A stop
  // while the dialog runs only marks the record; ChooseFonts then chooses
  // nothing.
  impl->ChooseFonts();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    choosing_ = false;
    pending_ = false;
  }
  wake_.notify_all();
  return true;
}

void OpenAnswerer::CancelChoices() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (impl_) impl_->stopped = true;
    if (pending_ && !choosing_) {
      impl_->PushNoChoice();
      pending_ = false;
    }
  }
  wake_.notify_all();
}

}  // namespace kip
