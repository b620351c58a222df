// The engine font builder and the stem collector (transfer_builder.h).
#include "kip/engine/font/transfer_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/layout.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/weight_width.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Builds a FONT in memory from a stream of calls and passes nearly every call on to a chained
// receiver, next_, when there is one. begin_font opens the font, begin_glyph opens a glyph that
// the outline, hint, image and component calls fill, and end_glyph hands it to the font. Between
// begin_mask and end_outline, outline nodes go to mask_ instead of the glyph. Names, line metrics
// and by-name references that depend on the whole font are held back and settled in end_font, so
// it has to come last. A separate collector counts stem widths and picks the commonest as stem
// snaps. Numbers bound for 16-bit fields are range-checked and throw kErrRange rather than wrap.
int16_t Field16(int64_t v) {
  if (v < INT16_MIN || v > INT16_MAX) Throw(kErrRange);
  return static_cast<int16_t>(v);
}

// The unsigned counterpart of Field16: -1 throws here instead of turning into 65535.
uint16_t FieldU16(int64_t v) {
  if (v < 0 || v > UINT16_MAX) Throw(kErrRange);
  return static_cast<uint16_t>(v);
}

// Null and "" count alike as no text, so set_name leaves an earlier value in place when it is sent
// an empty one.
bool Empty(const char* text) { return text == nullptr || text[0] == 0; }

// The FONT's naming text of an sfnt name ID (0 .. 18 without 15), or null.
char** NameField(FONTINFO& info, int32_t id) {
  // Returns the address of the pointer so that AssignString can replace the text in place. ID 15
  // falls to the default, and set_name uses the null result to go on to its own kinds, 20 and 23
  // to 31.
  switch (id) {
    case 0: return &info.copyright;
    case 1: return &info.familyName;
    case 2: return &info.styleName;
    case 3: return &info.uniqueName;
    case 4: return &info.fullName;
    case 5: return &info.version;
    case 6: return &info.fontName;
    case 7: return &info.trademark;
    case 8: return &info.manufacturer;
    case 9: return &info.designer;
    case 10: return &info.notice;
    case 11: return &info.vendorUrl;
    case 12: return &info.designerUrl;
    case 13: return &info.license;
    case 14: return &info.licenseUrl;
    case 16: return &info.preferredFamily;
    case 17: return &info.preferredStyle;
    case 18: return &info.compatibleFullName;
    default: return nullptr;
  }
}

// Copies an image record row by row into an engine image, each row at the
// image's own row size (short source rows are refused before).
void FillImage(IMAGE* out, const TRANSFER_IMAGE& in) {
  CheckTransferImage(in);
  out->Allocate(in.width, in.height);
  if (out->Size() == 0) return;
  // The two row sizes may differ, so only the shorter is copied. With 4 source bytes and an engine
  // row of 2, two bytes are copied and two skipped; with 1 source byte and an engine row of 2, the
  // second byte is filled with 0xFF.
  const int row = std::min(in.bytesPerRow, out->RowBytes());
  uint8_t* dst = out->Bits();
  for (int y = 0; y < in.height; ++y) {
    // The cast comes before the multiplication so that the offset of a late row in a large image
    // is computed in size_t, not int.
    uint8_t* d = dst + static_cast<size_t>(y) * out->RowBytes();
    std::memcpy(d, in.bits + static_cast<size_t>(y) * in.bytesPerRow, static_cast<size_t>(row));
    // Padding past the source row reads as background.
    if (row < out->RowBytes()) std::memset(d + row, 0xFF, static_cast<size_t>(out->RowBytes() - row));
  }
}

}  // namespace

bv2kip_transfer_send::bv2kip_transfer_send() = default;
bv2kip_transfer_send::~bv2kip_transfer_send() = default;

// --- font header ---------------------------------------------------------------------

void bv2kip_transfer_send::begin_font(const char* name) {
  // The chained receiver is told first, here and in most other methods, so it has already had the
  // call when a range check further down throws.
  if (next_) next_->begin_font(name);
  glyph_.reset();
  mask_.reset();
  font_.reset();
  // Code points are unique per font, so the record of those in use starts empty with each one.
  given_.reset();
  font_ = std::make_unique<FONT>(1, nameTable);
  AssignString(&font_->info.fontName, name);
}

// Kinds that are name IDs go straight into the font. Kinds 23 to 31 wait in names_ at kind - 23
// (25 lands in names_[2]) because end_font decides their effect from which of them arrived.
void bv2kip_transfer_send::set_name(int32_t kind, const char* text) {
  if (next_) next_->set_name(kind, text);
  if (Empty(text) || !font_) return;
  if (char** field = NameField(font_->info, kind)) {
    AssignString(field, text);
  } else if (kind == 20) {
    // Cleared first so that a text shorter than four bytes leaves zeros behind it and nothing of
    // an earlier ID. A longer text is cut to its first four bytes, without a terminator.
    std::memset(font_->info.vendorId, 0, sizeof font_->info.vendorId);
    std::memcpy(font_->info.vendorId, text, std::min<size_t>(std::strlen(text), 4));
  } else if (kind >= 23 && kind <= 31) {
    names_[kind - 23] = text;
  }
}

void bv2kip_transfer_send::add_name_record(int32_t nameId, const char16_t* text, int32_t language) {
  if (next_) next_->add_name_record(nameId, text, language);
  if (text == nullptr || text[0] == 0 || !font_) return;
  NAMERECORD r;
  // Starting values handed to NameRecordUnkey; in the sfnt name table, platform 3 with encoding 1
  // is Windows Unicode BMP.
  int32_t platform = 3, encoding = 1, lang = 0;
  NameRecordUnkey(language, &platform, &encoding, &lang);
  // The range checks run before the record is appended, so a refused one leaves the list as it
  // was.
  r.nameId = FieldU16(nameId);
  r.platformId = static_cast<uint16_t>(platform);
  r.encodingId = static_cast<uint16_t>(encoding);
  r.languageId = FieldU16(lang);
  r.text = std::u16string(text);
  font_->tt.nameRecords.push_back(std::move(r));
}

void bv2kip_transfer_send::set_metric(int32_t kind, double value) {
  if (next_) next_->set_metric(kind, value);
  if (!font_) return;
  const double rounded = RoundHalfDown(value);
  // Written as a negated "in range" test so that NaN, which fails both comparisons, throws too.
  // Kind 5, the italic angle, is exempt because it is stored as a double.
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX) && kind != 5) Throw(kErrRange);
  // For kind 5 the integer is not used; 0 avoids casting a double that was not range-checked.
  const int32_t n = kind == 5 ? 0 : static_cast<int32_t>(rounded);
  MASTERINFO& m0 = font_->masters.Get(0);
  FONTINFO& info = font_->info;
  // Values arrive one per call. The numbers live in master 0 while their count lives in FONTINFO,
  // and a value beyond the limit is dropped silently: a 15th blue value changes nothing.
  auto append = [n](int32_t* list, int32_t* count, int limit) {
    if (*count < limit) list[(*count)++] = n;
  };
  switch (kind) {
    case 1:
      if (n < 1 || n > UINT16_MAX) Throw(kErrRange);
      // The em size is kept in two places, which must stay equal.
      info.unitsPerEm = static_cast<uint16_t>(n);
      font_->tt.unitsPerEm = static_cast<uint16_t>(n);
      break;
    // The line metrics are only held here. end_font combines them, so they may arrive in any
    // order.
    case 2: heldAscender_ = n; break;
    case 3: heldDescender_ = n; break;
    case 4: heldLineGap_ = n; break;
    case 9: heldWinAscent_ = n; break;
    case 10: heldWinDescent_ = n; break;
    case 32:
      // Any one of kinds 32 to 34 sets heldHhea_, and end_font then takes all three hhea fields
      // from the held values, not only the one sent.
      heldHheaAscender_ = n;
      heldHhea_ = true;
      break;
    case 33:
      heldHheaDescender_ = n;
      heldHhea_ = true;
      break;
    case 34:
      heldHheaLineGap_ = n;
      heldHhea_ = true;
      break;
    case 5: info.italicAngle = value; break;
    case 6: info.weightClass = n; break;
    case 7: info.underlinePosition = Field16(n); break;
    case 8: info.underlineThickness = Field16(n); break;
    case 11: m0.xHeight = n; break;
    case 12: m0.capHeight = n; break;
    case 13: append(m0.blueValues, &info.blueValueCount, 14); break;
    case 14: append(m0.otherBlues, &info.otherBlueCount, 10); break;
    case 15: append(m0.familyBlues, &info.familyBlueCount, 14); break;
    case 16: append(m0.familyOtherBlues, &info.familyOtherBlueCount, 10); break;
    case 17: m0.stdHW = n; break;
    case 18: m0.stdVW = n; break;
    case 19: append(m0.stemSnapH, &info.stemSnapHCount, 12); break;
    case 20: append(m0.stemSnapV, &info.stemSnapVCount, 12); break;
    case 21: AssignString(&info.widthName, WidthClassName(n)); break;
    // The protocol's 22 is the date's high word, 23 its low word.
    case 22: font_->tt.created[1] = static_cast<uint32_t>(n); break;
    case 23: font_->tt.created[0] = static_cast<uint32_t>(n); break;
    case 27: font_->encodingKind = FieldU16(n); break;
    default: break;
  }
}

void bv2kip_transfer_send::set_value(int32_t kind, int32_t value) {
  // Passed on only through set_metric (not at all for kinds 22 .. 24).
  switch (kind) {
    case 22:  // the date's high word
      // A date word with its top bit set arrives as a negative int32; the cast restores the bits,
      // so -1 becomes 0xFFFFFFFF.
      if (font_) font_->tt.created[1] = static_cast<uint32_t>(value);
      break;
    case 23:  // its low word
      if (font_) font_->tt.created[0] = static_cast<uint32_t>(value);
      break;
    case 24:
      if (font_) {
        // Major and minor are packed in one word: 0x00020005 gives 2 and 5. The shift is done
        // unsigned so that a set top bit is not smeared into the result.
        font_->info.versionMajor = static_cast<int16_t>(static_cast<uint32_t>(value) >> 16);
        font_->info.versionMinor = static_cast<int16_t>(value & 0xFFFF);
      }
      break;
    default:
      set_metric(kind, value);
      break;
  }
}

void bv2kip_transfer_send::set_flag(int32_t kind, int32_t value) {
  if (next_) next_->set_flag(kind, value);
  if (!font_) return;
  FONTINFO& info = font_->info;
  switch (kind) {
    case 1: font_->tt.embedding = value; break;
    case 2:
      info.isFixedPitch = value;
      if (value != 0) {
        uint8_t* p = info.panose;
        // A fixed-pitch font must say so in its PANOSE digits too. Family type 0 (any) becomes 2
        // (Latin text), and the fourth digit gets that family's monospaced value: 9 for types 2
        // and 4, 3 for types 3 and 5. Other family types are left alone, and clearing the flag
        // does not undo the change.
        if (p[0] == 0) p[0] = 2;
        if (p[0] >= 2 && p[0] <= 5) p[3] = (p[0] == 3 || p[0] == 5) ? 3 : 9;
      }
      break;
    case 3: info.styleFlags = FieldU16(value); break;
    case 4:
      if (value != 0) {
        font_->tt.flags |= kTtHasVerticalMetrics;
      } else {
        font_->tt.flags &= ~kTtHasVerticalMetrics;
      }
      break;
    default: break;
  }
}

void bv2kip_transfer_send::reserved14(int32_t value) {
  // Nothing of this value is kept in the font being built.
  if (next_) next_->reserved14(value);
}

void bv2kip_transfer_send::reserved16(int32_t value) {
  if (next_) next_->reserved16(value);
}

void bv2kip_transfer_send::add_class(const char* text) {
  if (next_) next_->add_class(text);
  // The font's class texts ("name: a b' c"): the layout features it
  // carries name their classes from here.
  if (font_ && text != nullptr && text[0] != 0) font_->classes.emplace_back(text);
}

void bv2kip_transfer_send::add_feature(const char* tag, const char* text) {
  if (next_) next_->add_feature(tag, text);
  if (!font_ || tag == nullptr) return;
  // The layout data is created by the first feature or prolog, so a font that is sent neither
  // keeps a null layout.
  if (!font_->layout) font_->layout = NewLayoutData();
  if (tag[0] == 0) {
    font_->layout->SetPrologText(text);  // the empty tag carries the prolog
    return;
  }
  // One byte more than is copied, all zero, so the tag stays terminated even when strncpy fills
  // four bytes: "kerning" is stored as "kern".
  char four[5] = {};
  std::strncpy(four, tag, 4);
  font_->layout->AddFeatureInfo(four, text != nullptr ? text : "");
}

void bv2kip_transfer_send::set_font_type(int32_t type) {
  if (next_) next_->set_font_type(type);
  if (!font_) return;
  font_->fontType = type;
  // Type 7 also sets the encoding kind, which metric 27 writes as well; whichever call comes later
  // decides.
  if (type == 7) font_->encodingKind = 2;
}

void bv2kip_transfer_send::set_encoding_name(int32_t code, const char* name) {
  if (next_) next_->set_encoding_name(code, name);
  // A negative code is ignored, while one above 0xFFFF is an error.
  if (!font_ || code < 0) return;
  if (code > 0xFFFF) Throw(kErrRange);
  if (!font_->encoding) font_->encoding = std::make_unique<ENCODING>();
  font_->encoding->SetName(code, name);
}

bool bv2kip_transfer_send::reserve_glyphs(int32_t count) {
  if (next_ && !next_->reserve_glyphs(count)) {
    // The chained receiver's refusal is not ours; keep building.
  }
  // The result depends on the count alone: with no font open, a count in range still returns true
  // and reserves nothing.
  if (count < 0 || count > FONT::kMaxGlyphs) return false;
  if (font_) font_->glyphs.Reserve(count);
  return true;
}

// --- glyphs ----------------------------------------------------------------------------

void bv2kip_transfer_send::begin_glyph(const char* name, const int32_t* values, int32_t count, int32_t advance,
                                       int32_t top, int32_t bottom) {
  // Here the checks come before the chained receiver is called, so a refused glyph reaches neither
  // side and the glyph now open is kept.
  if (count < 0 || (count > 0 && values == nullptr)) Throw(kErrRange);
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] < -1 || values[i] > 0x10FFFF) Throw(kErrRange);
  }
  const int16_t a = Field16(advance), t = Field16(top), b = Field16(bottom);
  if (next_) {
    // The number of finished glyphs is the index this glyph will take, since it joins the font
    // only in end_glyph.
    next_->glyph_index(font_ ? font_->GlyphCount() : 0);
    next_->begin_glyph(name, values, count, advance, top, bottom);
  }
  // A glyph still open from an earlier begin_glyph is discarded, not added to the font.
  glyph_.reset();
  mask_.reset();
  if (!font_) return;
  glyph_ = std::make_unique<GLYPH>(1);
  glyph_->SetName(name, 1);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = values[i];
    // Both values stand for "no code point" and add nothing; the glyph is still built.
    if (v == 0xFFFF || v == -1) continue;
    if (v > 0xFFFF) {
      // Code points above 0xFFFF are added without the duplicate test, which covers 16-bit values
      // only.
      glyph_->AddUnicode(static_cast<uint32_t>(v));
    } else if (given_.test(static_cast<size_t>(v))) {
      // The first glyph to claim a code keeps it. A later one is still built, but without that
      // code: a second 0x41 only sends "ERROR: duplicated Unicode index 0041" to the sink, if one
      // is set.
      char line[64];
      std::snprintf(line, sizeof line, "ERROR: duplicated Unicode index %.4x\n", static_cast<unsigned>(v));
      if (sink_ != nullptr) sink_(sinkContext_, line);
    } else {
      glyph_->AddUnicode(static_cast<uint32_t>(v));
      given_.set(static_cast<size_t>(v));
    }
  }
  glyph_->Metrics(0) = SPOINT{a, t};
  glyph_->VerticalEnd(0) = b;
}

void bv2kip_transfer_send::end_glyph() {
  if (next_) next_->end_glyph();
  // A mask that was begun but not closed by end_outline is dropped here.
  mask_.reset();
  if (!glyph_ || !font_) {
    glyph_.reset();
    return;
  }
  // The hint status and node flags are worked out once the hints and outline are complete, and
  // before the font takes ownership of the glyph.
  glyph_->UpdateHintStatus();
  glyph_->RecalcNodeFlags(nullptr);
  font_->AddGlyph(glyph_.release());
}

void bv2kip_transfer_send::begin_mask() {
  if (next_) next_->begin_mask();
  // From here until end_outline, Target sends nodes to this contour. No open glyph is needed;
  // without one the mask becomes the font's own.
  mask_ = std::make_unique<CONTOUR>(1);
}

CONTOUR* bv2kip_transfer_send::Target() {
  // An open mask takes precedence over the glyph. With neither open the result is null and
  // AppendNode ignores the node.
  if (mask_) return mask_.get();
  return glyph_.get();
}

// Adds one node to the open mask or glyph; points[0] is the node's end point, followed by a
// curve's two control points. It also maintains exactPoints, which stays empty while a glyph has
// only whole coordinates and, from the first fractional node on, holds one entry per point in node
// order. Masks and glyphs with more than one master get no exact points.
void bv2kip_transfer_send::AppendNode(int header, const SPOINT* points, int count, const DPOINT* exact) {
  CONTOUR* target = Target();
  if (target == nullptr) return;
  if (glyph_ && target == glyph_.get() && glyph_->Masters() == 1 && (exact != nullptr || !glyph_->exactPoints.empty())) {
    std::vector<DPOINT>& kept = glyph_->exactPoints;
    if (kept.empty()) {
      // The points sent in whole units before the first fractional one.
      for (int i = 0; i < glyph_->Count(); ++i) {
        // After move_to and curve_to, a first line_to_exact copies 1 + 3 earlier points here and
        // then adds its own, making five.
        const NODE* before = glyph_->GetNode(i);
        for (int k = 0; before != nullptr && k < before->PointCount(); ++k)
          kept.push_back(DPOINT(*before->PointAt(1, 0, k)));
      }
    }
    // Whole-unit nodes sent after a fractional one are recorded too; skipping them would shift
    // every later exact point against its node.
    for (int k = 0; k < count; ++k) kept.push_back(exact != nullptr ? exact[k] : DPOINT(points[k]));
  }
  NODE node(1, header, nullptr);
  for (int k = 0; k < count; ++k) node.SetPoint(1, points[k], 0, k);
  if (target->AppendNode(&node) == nullptr) Throw(kErrNoMemory);
}

void bv2kip_transfer_send::move_to(int32_t x, int32_t y, int32_t open) {
  if (next_) next_->move_to(x, y, open);
  // The coordinates are checked even when no glyph or mask is open, so bad input throws either
  // way.
  const SPOINT p{Field16(x), Field16(y)};
  AppendNode(kNodeMove | (open != 0 ? kNodeFlag : 0), &p, 1);
}

void bv2kip_transfer_send::line_to(int32_t x, int32_t y) {
  if (next_) next_->line_to(x, y);
  const SPOINT p{Field16(x), Field16(y)};
  AppendNode(kNodeLine, &p, 1);
}

void bv2kip_transfer_send::curve_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
  if (next_) next_->curve_to(x1, y1, x2, y2, x, y);
  // The end point goes first and the control points after it, unlike the order of the parameters;
  // curve_to_exact must use the same order for both of its arrays.
  const SPOINT p[3] = {{Field16(x), Field16(y)}, {Field16(x1), Field16(y1)}, {Field16(x2), Field16(y2)}};
  AppendNode(kNodeCurve, p, 3);
}

namespace {
int16_t Whole16(double v) {
  // NaN becomes 0. Anything else is clamped to the int32 range, which keeps the cast defined, and
  // Field16 then decides: 40000.0 or infinity throws rather than becoming 32767.
  if (!(v == v)) return 0;  // NaN
  return Field16(static_cast<int64_t>(std::clamp(RoundHalfDown(v), -2147483648.0, 2147483647.0)));
}
}  // namespace

void bv2kip_transfer_send::move_to_exact(double x, double y, int32_t open) {
  if (next_) next_->move_to_exact(x, y, open);
  // The node itself holds rounded coordinates; the fractional ones survive only in the glyph's
  // exactPoints.
  const SPOINT p{Whole16(x), Whole16(y)};
  const DPOINT e{x, y};
  AppendNode(kNodeMove | (open != 0 ? kNodeFlag : 0), &p, 1, &e);
}

void bv2kip_transfer_send::line_to_exact(double x, double y) {
  if (next_) next_->line_to_exact(x, y);
  const SPOINT p{Whole16(x), Whole16(y)};
  const DPOINT e{x, y};
  AppendNode(kNodeLine, &p, 1, &e);
}

void bv2kip_transfer_send::curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) {
  if (next_) next_->curve_to_exact(x1, y1, x2, y2, x, y);
  const SPOINT p[3] = {{Whole16(x), Whole16(y)}, {Whole16(x1), Whole16(y1)}, {Whole16(x2), Whole16(y2)}};
  const DPOINT e[3] = {{x, y}, {x1, y1}, {x2, y2}};
  AppendNode(kNodeCurve, p, 3, e);
}

void bv2kip_transfer_send::end_outline() {
  if (next_) next_->end_outline();
  // Without an open mask this ends an ordinary glyph outline, whose nodes are already in place.
  if (!mask_) return;
  if (glyph_) {
    // The glyph owns its mask through a raw pointer, so an earlier mask must be freed before a
    // second one replaces it.
    delete glyph_->mask;
    glyph_->mask = mask_.release();
  } else if (font_) {
    font_->fontMask = std::move(mask_);
  }
  mask_.reset();
}

void bv2kip_transfer_send::add_hstem(int32_t position, int32_t width) {
  if (next_) next_->add_hstem(position, width);
  const HINT h{Field16(position), Field16(width)};
  if (!glyph_) return;
  // The hint lists are created on first use, so a glyph that was sent no hint data keeps a null
  // pointer.
  if (glyph_->hints == nullptr) glyph_->hints = new GLYPHHINTS(1);
  glyph_->hints->Horizontal().Append(&h);
}

void bv2kip_transfer_send::add_vstem(int32_t position, int32_t width) {
  if (next_) next_->add_vstem(position, width);
  const HINT h{Field16(position), Field16(width)};
  if (!glyph_) return;
  if (glyph_->hints == nullptr) glyph_->hints = new GLYPHHINTS(1);
  glyph_->hints->Vertical().Append(&h);
}

void bv2kip_transfer_send::add_hint_replacement(int32_t kind, int32_t value) {
  if (next_) next_->add_hint_replacement(kind, value);
  if (!glyph_) return;
  if (kind == -1) {
    // An announcement of the entries to come: room only, bounded by what a
    // glyph's program can hold.
    if (value < 0 || value > 0xFFFF) Throw(kErrRange);
    if (glyph_->hints == nullptr) glyph_->hints = new GLYPHHINTS(1);
    // Reserve is given a total, so the entries already present are added in: with 3 stored and 5
    // announced it asks for 8.
    glyph_->hints->Replacement().Reserve(glyph_->hints->Replacement().Count() + value);
    return;
  }
  const HINTREPL e{Field16(kind), value};
  if (glyph_->hints == nullptr) glyph_->hints = new GLYPHHINTS(1);
  glyph_->hints->Replacement().Append(&e);
}

void bv2kip_transfer_send::add_hguide(int32_t position) {
  if (next_) next_->add_hguide(position);
  // A guide is stored as a stem of width 0, in the guides list and apart from the hints.
  const HINT g{Field16(position), 0};
  if (!glyph_) return;
  if (glyph_->guides == nullptr) glyph_->guides = new GLYPHSTEMS(1);
  glyph_->guides->Horizontal().Append(&g);
}

void bv2kip_transfer_send::add_vguide(int32_t position) {
  if (next_) next_->add_vguide(position);
  const HINT g{Field16(position), 0};
  if (!glyph_) return;
  if (glyph_->guides == nullptr) glyph_->guides = new GLYPHSTEMS(1);
  glyph_->guides->Vertical().Append(&g);
}

void bv2kip_transfer_send::set_background(const TRANSFER_IMAGE* image, int32_t x0, int32_t y0, int32_t x1,
                                          int32_t y1) {
  if (next_) next_->set_background(image, x0, y0, x1, y1);
  if (image == nullptr) Throw(kErrRange);
  CheckTransferImage(*image);
  // The box is range-checked before the glyph is touched, so a bad corner leaves the previous
  // background and box intact.
  SRECT box;
  box.min = SPOINT{Field16(x0), Field16(y0)};
  box.max = SPOINT{Field16(x1), Field16(y1)};
  if (!glyph_) return;
  FillImage(&glyph_->background, *image);
  glyph_->backgroundBox = box;
}

void bv2kip_transfer_send::add_bitmap(const TRANSFER_IMAGE* image, int32_t ppem, int32_t x, int32_t y,
                                      int32_t advance) {
  if (next_) next_->add_bitmap(image, ppem, x, y, advance);
  if (image == nullptr) Throw(kErrRange);
  CheckTransferImage(*image);
  GLYPHBITMAP b;
  b.size = Field16(ppem);
  b.offset = SPOINT{Field16(x), Field16(y)};
  b.advance = SPOINT{Field16(advance), 0};
  if (!glyph_) return;
  // The unique_ptr owns the image until Append has returned, so a throw from FillImage or Append
  // frees it. Afterwards the glyph's list holds the pointer, and both picture and the local record
  // let go of it.
  auto picture = std::make_unique<IMAGE>();
  FillImage(picture.get(), *image);
  b.image = picture.get();
  glyph_->bitmaps.Append(&b);
  picture.release();
  b.image = nullptr;
}

void bv2kip_transfer_send::add_component(int32_t index, int32_t dx, int32_t dy, double sx, double sy) {
  if (next_) next_->add_component(index, dx, dy, sx, sy);
  const SPOINT offset{Field16(dx), Field16(dy)};
  // An index may refer to a glyph that has not been sent yet, so it is not compared with the
  // current glyph count. DropBadComponents removes those that still name no glyph at the end.
  if (!glyph_ || index < 0 || index > FONT::kMaxGlyphs) return;
  // Every component sent is kept, a glyph's repeated one too (a composite
  // may place the same part twice); the by-name echo of a component sent
  // by index is skipped where it is resolved (end_font).
  if (glyph_->components == nullptr) glyph_->components = new COMPONENTLIST;
  COMPONENT c;
  c.glyph = index;
  c.offset[0] = offset;
  c.scale[0][0] = sx;
  c.scale[0][1] = sy;
  glyph_->components->Append(&c);
}

void bv2kip_transfer_send::add_component_by_name(const char* name, int32_t dx, int32_t dy, double sx, double sy) {
  // Not passed on: the chained receiver has had the by-index form.
  Field16(dx);
  Field16(dy);
  if (name == nullptr) return;
  // The owner is recorded as the index the open glyph will get: with 12 glyphs finished it is 12.
  // The name is looked up in end_font, when the glyphs it may refer to have all arrived.
  pendingComponents_.push_back({font_ ? font_->GlyphCount() : -1, name, dx, dy, sx, sy});
}

void bv2kip_transfer_send::add_kerning(int32_t left, int32_t right, int32_t value) {
  if (next_) next_->add_kerning(left, right, value);
  const int16_t v = Field16(value);
  // Both glyphs of a by-index pair must already be in the font, so kerning has to follow the
  // glyphs; a pair naming a later right glyph is skipped.
  if (!font_ || right < 0 || right >= font_->GlyphCount()) return;
  if (GLYPH* g = font_->GetGlyph(left)) g->SetKernPair(right, v, 0, 0);
}

void bv2kip_transfer_send::add_vkerning(int32_t first, int32_t second, int32_t value) {
  if (next_) next_->add_vkerning(first, second, value);
  const int16_t v = Field16(value);
  if (!font_ || second < 0 || second >= font_->GlyphCount()) return;
  if (GLYPH* g = font_->GetGlyph(first)) g->SetKernPair2(second, v, 0, 0);
}

void bv2kip_transfer_send::add_kerning_by_name(const char* left, const char* right, int32_t value) {
  if (next_) next_->add_kerning_by_name(left, right, value);
  Field16(value);
  if (left == nullptr || right == nullptr) return;
  // Held until end_font, which uses these pairs only if the font got no horizontal kerning by
  // index.
  pendingKerning_.push_back({left, right, value});
}

void bv2kip_transfer_send::add_vkerning_by_name(const char* first, const char* second, int32_t value) {
  if (next_) next_->add_vkerning_by_name(first, second, value);
  Field16(value);
  if (first == nullptr || second == nullptr) return;
  pendingVKerning_.push_back({first, second, value});
}

// --- end of the font -----------------------------------------------------------------------

bool bv2kip_transfer_send::Reaches(int32_t from, int32_t to) const {
  // A glyph that places no components (most bases) reaches only itself.
  if (from == to) return true;
  const GLYPH* start = from >= 0 && from < font_->GlyphCount() ? font_->GetGlyph(from) : nullptr;
  if (start == nullptr || start->components == nullptr) return false;
  // Depth-first over the component graph, each glyph visited once.
  std::vector<int32_t> stack{from};
  // The visited marks also make the walk end when the graph already contains a cycle, which
  // by-index components can form before DropBadComponents has run.
  std::vector<bool> seen(static_cast<size_t>(font_->GlyphCount()), false);
  while (!stack.empty()) {
    const int32_t g = stack.back();
    stack.pop_back();
    if (g == to) return true;
    if (g < 0 || g >= font_->GlyphCount() || seen[static_cast<size_t>(g)]) continue;
    seen[static_cast<size_t>(g)] = true;
    const GLYPH* glyph = font_->GetGlyph(g);
    if (glyph == nullptr || glyph->components == nullptr) continue;
    for (int i = 0; i < glyph->components->Count(); ++i) stack.push_back(glyph->components->At(i)->glyph);
  }
  return false;
}

void bv2kip_transfer_send::DropBadComponents() {
  // Components naming no glyph of the list, or closing a cycle, go.
  const int n = font_->GlyphCount();
  // Each removal takes effect at once, so a cycle loses only the link that is met first. If glyph
  // 0 places 1 and 1 places 0, glyph 0 loses its component; when glyph 1 is checked, 0 no longer
  // leads back and its component stays.
  for (int g = 0; g < n; ++g) {
    GLYPH* glyph = font_->GetGlyph(g);
    if (glyph == nullptr || glyph->components == nullptr) continue;
    COMPONENTLIST* list = glyph->components;
    // The index advances only when an entry is kept, because a deletion moves the next entry into
    // position i.
    for (int i = 0; i < list->Count();) {
      const int32_t base = list->At(i)->glyph;
      bool bad = base < 0 || base >= n || font_->GetGlyph(base) == nullptr || base == g;
      if (!bad) {
        // Closing a cycle: the base leads back to this glyph.
        bad = Reaches(base, g);
      }
      if (bad) {
        list->Delete(i, 1);
      } else {
        ++i;
      }
    }
    if (list->Count() == 0) {
      // An emptied list is removed so that a null pointer again marks a glyph without components,
      // which Reaches uses as its shortcut.
      delete list;
      glyph->components = nullptr;
    }
  }
}

void bv2kip_transfer_send::end_font() {
  // The steps below depend on their order: by-name components are added before bad ones are
  // dropped, and by-name kerning is considered only after the by-index pairs are in.
  if (next_) next_->end_font();
  // An unended glyph or mask is dropped.
  glyph_.reset();
  mask_.reset();
  if (!font_) {
    pendingComponents_.clear();
    pendingKerning_.clear();
    pendingVKerning_.clear();
    return;
  }
  FONTINFO& info = font_->info;
  // Lets the code below use the protocol's kind numbers: text(25) reads names_[2].
  auto text = [this](int kind) -> const std::string& { return names_[kind - 23]; };
  // 1. Derived names.
  if (!text(23).empty()) {
    AssignString(&info.preferredFamily, text(23).c_str());
    // The preferred family stands in as family name only when there is no other source; if kind 25
    // was sent, it sets the family name just below.
    if (Empty(info.familyName) && text(25).empty()) AssignString(&info.familyName, text(23).c_str());
  }
  if (!text(24).empty()) AssignString(&info.preferredStyle, text(24).c_str());
  if (!text(25).empty()) {
    AssignString(&info.menuName, text(25).c_str());
    AssignString(&info.familyName, text(25).c_str());
    AssignString(&info.macName, text(25).c_str());
  }
  // The style from the style bits names a font that has no style name of
  // its own; a stored one ("Book", "Condensed Light") is kept.
  if (!text(26).empty() && Empty(info.styleName)) AssignString(&info.styleName, text(26).c_str());
  if (!text(27).empty()) AssignString(&info.fullName, text(27).c_str());
  if (!text(28).empty()) AssignString(&info.fontName, text(28).c_str());
  if (!text(29).empty()) AssignString(&font_->sourcePath, text(29).c_str());
  if (!text(31).empty()) AssignString(&info.compatibleFullName, text(31).c_str());
  // Must stay after the block for kind 25, which also writes macName: when both were sent, kind 30
  // wins.
  if (!text(30).empty()) AssignString(&info.macName, text(30).c_str());

  // 2. Line metrics.
  TTINFO& tt = font_->tt;
  tt.typoAscender = heldAscender_;
  tt.typoDescender = heldDescender_;
  tt.typoLineGap = heldLineGap_;
  font_->masters.Get(0).ascender = heldAscender_;
  font_->masters.Get(0).descender = heldDescender_;
  tt.winAscent = Field16(std::max(heldWinAscent_, 0));
  // The held descent is a signed y value, while winDescent is a distance below the baseline: -250
  // becomes 250, and a positive value becomes 0. Negating in 64 bits keeps INT32_MIN from
  // overflowing.
  tt.winDescent = Field16(std::max(-static_cast<int64_t>(heldWinDescent_), int64_t{0}));
  tt.hheaLineGap = 0;
  if (heldHhea_) {
    // The font file's own hhea values, as read.
    tt.hheaAscender = Field16(heldHheaAscender_);
    tt.hheaDescender = Field16(heldHheaDescender_);
    tt.hheaLineGap = Field16(heldHheaLineGap_);
  } else if (use_windows_line_metrics == 0) {
    // The line gap is folded into ascender and descender, and hheaLineGap stays 0. With 800, -200
    // and a gap of 91, the ascender gains 45 and the descender takes the other 46, giving 845 and
    // -246, so the odd unit is not lost. The 64-bit copy keeps the sums from overflowing before
    // Field16 checks them.
    const int64_t g = heldLineGap_;
    tt.hheaAscender = Field16(heldAscender_ + g / 2);
    tt.hheaDescender = Field16(heldDescender_ - (g - g / 2));
  } else {
    tt.hheaAscender = tt.winAscent;
    // winDescent is a positive distance, but the hhea descender is a signed coordinate, hence the
    // negation.
    tt.hheaDescender = static_cast<int16_t>(-tt.winDescent);
  }

  // 3. Pending components (a cycle-closing one is dropped).  A sender that
  // sends each component by index and then by name gives the glyph its
  // by-index components first: each by-name record takes the first equal
  // one of those not yet taken and adds nothing (the chained receiver has
  // had it); a record without one is added.  So a part a glyph places
  // twice stays twice, and one sent in both forms is kept once.
  std::map<int32_t, std::vector<bool>> taken;  // owner -> its by-index components taken
  for (const PendingComponent& p : pendingComponents_) {
    GLYPH* owner = font_->GetGlyph(p.owner);
    int found = -1;
    // Records whose owner or named glyph cannot be found, and those naming their own glyph, are
    // skipped without an error.
    if (owner == nullptr || !font_->FindGlyphByName(p.name.c_str(), &found, 1) || found == p.owner) continue;
    // Tested against the graph as it stands now, including components added by earlier records, so
    // two by-name records cannot close a cycle between them.
    if (Reaches(found, p.owner)) continue;
    // The size is fixed at the owner's first record, before any by-name component is added, so
    // only by-index components can be matched. If glyph 5 was sent once by index and twice by
    // name, the first record takes the by-index entry and the second is added after it, beyond the
    // reach of byIndex.
    auto [slot, first] = taken.try_emplace(p.owner);
    std::vector<bool>& byIndex = slot->second;
    if (first && owner->components != nullptr) byIndex.assign(static_cast<size_t>(owner->components->Count()), false);
    const SPOINT offset{static_cast<int16_t>(p.dx), static_cast<int16_t>(p.dy)};
    bool echo = false;
    for (size_t i = 0; i < byIndex.size() && !echo; ++i) {
      const COMPONENT* c = owner->components->At(static_cast<int>(i));
      // The scales are compared exactly: a record differing in offset or scale by any amount is a
      // component of its own.
      echo = !byIndex[i] && c->glyph == found && c->offset[0].x == offset.x && c->offset[0].y == offset.y &&
             c->scale[0][0] == p.sx && c->scale[0][1] == p.sy;
      if (echo) byIndex[i] = true;
    }
    if (echo) continue;
    // add_component works on glyph_, so the owner is lent to it although the font still owns it.
    // It must be released on the normal path and on a throw alike, or glyph_ would delete a glyph
    // the font still holds.
    glyph_.reset(owner);
    try {
      add_component(found, p.dx, p.dy, p.sx, p.sy);
    } catch (...) {
      (void)glyph_.release();
      throw;
    }
    (void)glyph_.release();
  }
  // Cleared so that these records, whose owners are indexes into this font, cannot be applied to
  // the next one.
  pendingComponents_.clear();
  DropBadComponents();

  // 4. By-name kerning, only for a direction without by-index kerning.
  if (!font_->HasKerning()) {
    // HasKerning was asked once, before the loop, so the first pair added here does not shut out
    // the rest.
    for (const PendingPair& p : pendingKerning_) {
      int l = -1, r = -1;
      if (font_->FindGlyphByName(p.left.c_str(), &l, 1) && font_->FindGlyphByName(p.right.c_str(), &r, 1)) {
        // Going through add_kerning also passes the resolved pair on to the chained receiver by
        // index.
        add_kerning(l, r, p.value);
      }
    }
  }
  if (!font_->HasSecondKerning()) {
    // Vertical pairs are decided on their own, so a font may take one direction by index and the
    // other by name.
    for (const PendingPair& p : pendingVKerning_) {
      int l = -1, r = -1;
      if (font_->FindGlyphByName(p.left.c_str(), &l, 1) && font_->FindGlyphByName(p.right.c_str(), &r, 1)) {
        add_vkerning(l, r, p.value);
      }
    }
  }
  pendingKerning_.clear();
  pendingVKerning_.clear();
}

// --- the stem collector --------------------------------------------------------------------

void bv2kip_transfer_stems::Count(std::vector<Entry>* list, int32_t width) {
  // The sign is dropped, so -80 and 80 share one entry. The callers filter out INT32_MIN, which
  // cannot be negated.
  const int32_t w = width < 0 ? -width : width;
  for (Entry& e : *list) {
    if (e.width == w) {
      ++e.count;
      return;
    }
  }
  // Once the list is full, new widths are dropped while known ones keep counting. The caller's
  // total still includes the dropped stems.
  if (list->size() < static_cast<size_t>(kCapacity)) list->push_back({1, w});
}

void bv2kip_transfer_stems::add_hstem(int32_t, int32_t width) {
  // 0, and the ghost widths -20 and -21, are not stems.
  if (width == 0 || width == -20 || width == -21) return;
  if (width == INT32_MIN) return;
  ++totalH_;
  Count(&h_, width);
}

void bv2kip_transfer_stems::add_vstem(int32_t, int32_t width) {
  // Only horizontal stems have the ghost widths, so a vertical width of -20 is counted here as 20.
  if (width == 0 || width == INT32_MIN) return;
  ++totalV_;
  Count(&v_, width);
}

int bv2kip_transfer_stems::Pick(const std::vector<Entry>& list, int total, int wanted, int32_t* out) {
  // The threshold applies to stems counted, not distinct widths: up to 16 stems are too few and
  // yield no snaps.
  if (total <= 16 || list.empty() || wanted <= 0) return 0;
  std::vector<Entry> sorted = list;
  // The sort is stable, so equally common widths keep the order in which they were first seen and
  // the result is repeatable.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.count > b.count; });
  // Widths this close to one already kept are treated as the same stem: a commonest width of 90
  // gives 6, and thin stems get at least 1.
  const int32_t tolerance = std::max<int32_t>(sorted[0].width / 15, 1);
  // At least one width: a font whose stems all share one width still has
  // that width as its snap.
  const int take = std::max(1, std::min<int>(wanted, static_cast<int>(sorted.size()) / 5));
  // The number of candidates is a fifth of the distinct widths, capped by wanted: 23 widths with
  // 12 wanted give 4. Since wanted is at least 1 here, out never needs room for more than wanted
  // values.
  int kept = 0;
  for (int i = 0; i < take && i < static_cast<int>(sorted.size()); ++i) {
    int32_t nearest = 0x10000;
    // With 90 kept and a tolerance of 6, 95 is 5 away and is skipped, while 97 is 7 away and is
    // kept. A skipped width still uses up its turn, so fewer than take may come back.
    for (int k = 0; k < kept; ++k) nearest = std::min<int32_t>(nearest, std::abs(out[k] - sorted[i].width));
    if (kept == 0 || nearest > tolerance) out[kept++] = sorted[i].width;
  }
  // The commonest width stays first and only the ones after it are put in ascending order.
  if (kept > 2) std::sort(out + 1, out + kept);
  return kept;
}

// Each array must have room for the number wanted in its direction. A null array leaves that
// direction out with a count of 0, and either count pointer may be null.
int bv2kip_transfer_stems::GetStemSnaps(int32_t* horizontal, int* horizontalCount, int32_t* vertical,
                                        int* verticalCount) const {
  const int h = horizontal != nullptr ? Pick(h_, totalH_, wantedH_, horizontal) : 0;
  const int v = vertical != nullptr ? Pick(v_, totalV_, wantedV_, vertical) : 0;
  if (horizontalCount != nullptr) *horizontalCount = h;
  if (verticalCount != nullptr) *verticalCount = v;
  return h + v;
}

}  // namespace eng
