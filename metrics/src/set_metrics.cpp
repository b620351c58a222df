// Set Metrics: options, glyph groups, the per-glyph change and the dialog.
#include "kip/metrics/set_metrics.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "kip/metrics/auto_kern.h"
#include "kip/metrics/glyph_set.h"
#include "kip/model/char_edit.h"
#include "kip/model/encoding.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/glyph_text.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// Sets the left sidebearing, right sidebearing or width of a group of glyphs, either to a
// reference value or by adjusting what each glyph has. RunSetMetrics shows the dialog, whose check
// also looks up the reference glyph, passes the choices through the fixed record layout and hands
// them to SetMetricsApply. That collects the glyphs, builds one command per glyph with
// SetMetricsChange, does it, and records them all as a single history step. Lengths typed by the
// user are in user units and are converted with the em scale, so the em scope must be open while
// they are read and applied.
std::string RecordText(const uint8_t* slot, size_t size);
void PutRecordText(uint8_t* slot, size_t size, const std::string& text);

// This table and the next serve twice in SetMetricsGlyphs: they list the codes of their own
// groups, and they are left out of the group of remaining glyphs. A code added here therefore
// moves from one group to the other.
const uint8_t kSetMetricsPunctuation[17] = {0x21, 0x22, 0x27, 0x2C, 0x2D, 0x2E, 0x28, 0x29, 0x2F,
                                            0x3A, 0x3B, 0x3F, 0x5C, 0xD2, 0xD3, 0xD4, 0xD5};
const uint8_t kSetMetricsAccents[58] = {
    0x05, 0x06, 0x07, 0x08, 0x0E, 0x0F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xCB, 0xCC, 0xCD, 0xD8, 0xD9, 0xE5, 0xE6,
    0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF1, 0xF2, 0xF3, 0xF4};

namespace {

// Byte offsets in the stored record: seven 16-bit choices, two Fixed values, seven group bytes,
// then two text slots. The Fixed values at 14 and 18 are not on multiples of four, hence the
// access through GetField and SetField. The text slots start 260 bytes apart, so kGlyphTextSlot
// cannot grow beyond that without overlapping.
constexpr size_t kOffMetric = 0, kOffMode = 2, kOffSource = 4, kOffSign = 6, kOffOffsetUnit = 8, kOffAmountUnit = 10,
                 kOffDirection = 12, kOffOffset = 14, kOffAmount = 18, kOffGroups = 22, kOffEqualText = 29,
                 kOffGlyphText = 289;
constexpr Fixed kFieldLimit = 8000 * kFixedOne;
constexpr int kProgressDialog = 146;

// An out-of-range choice becomes the fallback, not the nearest bound: a metric of 9 reads as 4,
// not 6.
int16_t Clamp16(int16_t v, int16_t lo, int16_t hi, int16_t fallback) { return v < lo || v > hi ? fallback : v; }
bool Empty(const FixRect& r) { return r.right < r.left || r.top < r.bottom; }

// The glyph of a code of a registry encoding found through its Unicode
// value (its name in that encoding), else by the name in the font's own
// encoding; -1 when the font has none.
int32_t FontCharOfRegistryCode(Obj font, int32_t key, int32_t code) {
  const int32_t id = EncodingFindByKey(key);
  if (id >= 0 && id != EncodingNotFoundId() && EncodingHasVector(id)) {
    if (Obj name = EncodingGetName(id, code)) {
      const int32_t unicode = EncodingGetCode(name, EncodingUnicodeId());
      if (unicode > 0) {
        const int32_t n = FontGetCharNumByUnicode(font, unicode);
        if (n >= 0) return n;
      }
      if (Obj vector = TagDictGet(font, tag::Encoding)) {
        const int32_t n = EncodingFindName(name, vector);
        if (n >= 0 && FontGetChar(font, n, nullptr, 0)) return n;
      }
    }
    // Once the registry encoding is there, a failed lookup ends here and does not fall through to
    // the plain ASCII rule below.
    return -1;
  }
  // Without the registry's encodings the plain ASCII codes stand for their
  // Unicode values.
  return code >= 0x20 && code < 0x7F ? FontGetCharNumByUnicode(font, code) : -1;
}

// The lower bound is -0x7FFFFFFF, so a saturated value can be negated without overflow.
Fixed Saturate(int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF)); }

std::string FormatLimit(Fixed value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", FixedToDouble(value));
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The zeros are stripped only as far as the point, so 1000.000 becomes 1000 and keeps its own
  // zeros, while 62.500 becomes 62.5.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

void SetMetricsOptionsDefaults(SetMetricsOptions* options) { *options = SetMetricsOptions{}; }

// The defaults go in first, so a null or short record leaves a complete set of options. Bad
// choices fall back to their default, while the two lengths are moved to the nearest limit.
void SetMetricsOptionsRead(const uint8_t* r, size_t size, SetMetricsOptions* o) {
  SetMetricsOptionsDefaults(o);
  if (!r || size < kSetMetricsRecordSize) return;
  auto s16 = [&](size_t at) { return GetField<int16_t>(r, at); };
  o->metric = Clamp16(s16(kOffMetric), 4, 6, 4);
  o->mode = Clamp16(s16(kOffMode), 16, 17, 16);
  o->source = Clamp16(s16(kOffSource), 1, 2, 1);
  o->sign = Clamp16(s16(kOffSign), 1, 2, 1);
  o->offsetUnit = Clamp16(s16(kOffOffsetUnit), 1, 2, 1);
  o->amountUnit = Clamp16(s16(kOffAmountUnit), 1, 2, 1);
  o->direction = Clamp16(s16(kOffDirection), 1, 2, 1);
  o->offset = std::clamp<Fixed>(GetField<Fixed>(r, kOffOffset), -kFieldLimit, kFieldLimit);
  o->amount = std::clamp<Fixed>(GetField<Fixed>(r, kOffAmount), -kFieldLimit, kFieldLimit);
  for (size_t i = 0; i < 7; ++i) o->groups[i] = r[kOffGroups + i] ? 1 : 0;
  o->equalText = RecordText(r + kOffEqualText, kGlyphTextSlot);
  o->glyphText = RecordText(r + kOffGlyphText, kGlyphTextSlot);
}

void SetMetricsOptionsWrite(const SetMetricsOptions& o, uint8_t* r, size_t size) {
  if (!r || size < kSetMetricsRecordSize) return;
  std::memset(r, 0, kSetMetricsRecordSize);
  SetField<int16_t>(r, kOffMetric, o.metric);
  SetField<int16_t>(r, kOffMode, o.mode);
  SetField<int16_t>(r, kOffSource, o.source);
  SetField<int16_t>(r, kOffSign, o.sign);
  SetField<int16_t>(r, kOffOffsetUnit, o.offsetUnit);
  SetField<int16_t>(r, kOffAmountUnit, o.amountUnit);
  SetField<int16_t>(r, kOffDirection, o.direction);
  SetField<Fixed>(r, kOffOffset, o.offset);
  SetField<Fixed>(r, kOffAmount, o.amount);
  for (size_t i = 0; i < 7; ++i) r[kOffGroups + i] = o.groups[i] ? 1 : 0;
  PutRecordText(r + kOffEqualText, kGlyphTextSlot, o.equalText);
  PutRecordText(r + kOffGlyphText, kGlyphTextSlot, o.glyphText);
}

// Reading and writing back normalises the record in place: a mode of 99 is stored again as 16. A
// record that is too short is left as it is.
void SetMetricsRecordCheck(uint8_t* record, size_t size) {
  if (!record || size < kSetMetricsRecordSize) return;
  SetMetricsOptions o;
  SetMetricsOptionsRead(record, size, &o);
  SetMetricsOptionsWrite(o, record, size);
}

std::string SetMetricsFilterGlyphText(const std::string& text, Obj font) { return NormalizeGlyphText(text, font); }

// Only the last glyph is kept, which is enough because SetMetricsFindReference accepts a text only
// when the count is 1.
void CountGlyphCallback(int32_t glyph, size_t, size_t, void* data) {
  auto* c = static_cast<GlyphCount*>(data);
  ++c->count;
  c->last = glyph;
}

// Takes an optional sign, digits and one point or comma, with blanks around the number or after
// the sign. " -12,5 " gives -12.5, while "1 2" fails because a blank after the first digit ends
// the number, and "." fails for want of a digit.
bool ParseSetMetricsNumber(const std::string& text, double* out) {
  std::string digits;
  bool sign = false, point = false, any = false, negative = false, ended = false;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') {
      if (any || point) ended = true;
      continue;
    }
    if (ended) return false;
    if ((ch == '-' || ch == '+') && !sign && !any && !point) {
      sign = true;
      negative = ch == '-';
    } else if ((ch == '.' || ch == ',') && !point) {
      point = true;
      digits += '.';
    } else if (ch >= '0' && ch <= '9') {
      any = true;
      digits += ch;
    } else {
      return false;
    }
  }
  if (!any) return false;
  const double v = std::strtod(digits.c_str(), nullptr);
  *out = negative ? -v : v;
  return std::isfinite(*out);
}

// Succeeds only when the text names exactly one glyph that the font has. The count is reported on
// failure too, so that the dialog can tell too many glyphs from a missing one; the reference is
// written only on success.
bool SetMetricsFindReference(Obj font, const std::string& text, SetMetricsReference* reference, int32_t* count) {
  GlyphCount c;
  ParseGlyphText(text, &CountGlyphCallback, font, &c);
  if (count) *count = c.count;
  if (c.count != 1) return false;
  Obj glyph = c.last >= 0 && c.last <= 0xFFFF ? FontGetChar(font, c.last, nullptr, 0) : nullptr;
  if (!glyph) return false;
  FixRect b;
  CharGetBBox(glyph, &b);
  reference->valid = true;
  reference->width = TagDictGetMReal(glyph, tag::width);
  // With right equal to the width, both sidebearings of a glyph without ink come out as 0.
  if (Empty(b)) {
    reference->left = 0;
    reference->right = reference->width;
  } else {
    reference->left = b.left;
    reference->right = b.right;
  }
  return true;
}

// Gathers the glyphs of all ticked groups and of the typed text, in the order the groups are
// handled below. Each glyph object is listed once however many groups name it; in mode 17 the
// change builds on the glyph's own metric, so a second entry would apply it twice.
std::vector<Obj> SetMetricsGlyphs(Obj font, const SetMetricsOptions& o) {
  std::vector<Obj> out;
  std::unordered_set<Obj> seen;
  auto add = [&](Obj g) {
    if (g && seen.insert(g).second) out.push_back(g);
  };
  auto addNumber = [&](int32_t n) {
    if (n >= 0 && n <= 0xFFFF) add(FontGetChar(font, n, nullptr, 0));
  };
  if (!font) return out;
  const std::pair<int, int> ranges[3] = {{0x41, 0x5A}, {0x61, 0x7A}, {0x30, 0x39}};
  for (int g = 0; g < 3; ++g)
    if (o.groups[static_cast<size_t>(g)])
      for (int code = ranges[g].first; code <= ranges[g].second; ++code) addNumber(FontCharOfRegistryCode(font, 8, code));
  // The parser takes a plain function pointer, so addNumber travels through the data argument and
  // is called from a lambda without captures.
  if (!o.glyphText.empty())
    ParseGlyphText(
        o.glyphText, [](int32_t glyph, size_t, size_t, void* data) { (*static_cast<decltype(addNumber)*>(data))(glyph); },
        font, &addNumber);
  // Punctuation and accents: the glyph found by the code's Unicode value is
  // the one set.
  if (o.groups[3])
    for (uint8_t code : kSetMetricsPunctuation) addNumber(FontCharOfRegistryCode(font, 4, code));
  if (o.groups[4])
    for (uint8_t code : kSetMetricsAccents) addNumber(FontCharOfRegistryCode(font, 4, code));
  if (o.groups[6]) {
    GlyphSet selected;
    selected.mode = kGlyphSetSelected;
    selected.font = font;
    GlyphSetStart(&selected, std::string(), false);
    while (GlyphSetNext(&selected)) add(selected.character);
    GlyphSetEnd(&selected);
  }
  // The remaining glyphs are picked by the font's own codes, leaving out the codes of the five
  // groups above whether or not those groups are ticked.
  if (o.groups[5]) {
    std::unordered_set<int32_t> grouped;
    for (int g = 0; g < 3; ++g)
      for (int code = ranges[g].first; code <= ranges[g].second; ++code) grouped.insert(code);
    for (uint8_t code : kSetMetricsPunctuation) grouped.insert(code);
    for (uint8_t code : kSetMetricsAccents) grouped.insert(code);
    const int32_t maxChars = std::min<int32_t>(TagDictGetLong(font, tag::maxChars), 0x10000);
    Obj vector = TagDictGet(font, tag::Encoding);
    for (int32_t k = 0; k < maxChars; ++k) {
      if (grouped.count(k)) continue;
      Obj g = FontGetChar(font, k, nullptr, 0);
      if (!g) {
        // A code the font's encoding names gets its glyph.
        Obj name = vector ? EncodingObjGetName(vector, k) : nullptr;
        // Codes without a name, or named notdef, are passed over, so only named codes go on to the
        // second FontGetChar call.
        if (!name || name == EncodingNotdef()) continue;
        g = FontGetChar(font, k, nullptr, 1);
      }
      add(g);
    }
  }
  return out;
}

namespace {

// The glyph's new metric as a dictionary command of the new values, not yet
// done (retained); null when the glyph keeps its metric.
Obj SetMetricsChange(Obj glyph, Obj manager, const SetMetricsOptions& o, const SetMetricsReference& ref) {
  // Comes before the null test, so every glyph tried moves the progress on, changed or not.
  Progress().ProgressAdvance(0, 1);
  if (!glyph) return nullptr;
  Obj font = TagDictGet(glyph, tag::font);
  Obj command = NewCommand(kClass_TDictCmd, manager, kCmdSetMetrics);
  HeldRef hold(command);
  FixRect b;
  CharGetBBox(glyph, &b);
  const Fixed w = TagDictGetMReal(glyph, tag::width);
  // A glyph without outline has no sidebearings: both count as 0, and its
  // ink ends at 0, so a right sidebearing of 20 makes it 20 wide.
  const bool inkless = Empty(b);
  if (inkless) b = FixRect{0, 0, 0, font ? TagDictGetMReal(font, tag::ascent) : 0};
  int64_t t = 0;
  double value = 0;
  // The typed number is in user units. The clamp keeps it within what DoubleToFixed is given, and
  // a text that is no number leaves the target at 0.
  if (o.source == 2 && ParseSetMetricsNumber(o.equalText, &value))
    t = EmScaleFromUser(DoubleToFixed(std::clamp(value, -32767.0, 32767.0)));
  const int64_t ownLeft = b.left, ownRight = inkless ? 0 : static_cast<int64_t>(w) - b.right;
  // The metric is 4 for the left sidebearing, 5 for the right one and the width otherwise. A
  // reference 600 wide whose ink ends at 550 gives a right sidebearing of 50.
  if (o.mode == 16 && o.source == 1) {
    t = o.metric == 4 ? ref.left : o.metric == 5 ? static_cast<int64_t>(ref.width) - ref.right : ref.width;
  } else if (o.mode == 17) {
    t = o.metric == 4 ? ownLeft : o.metric == 5 ? ownRight : w;
  }
  Fixed d = o.mode == 16 ? o.offset : o.amount;
  const bool negate = o.mode == 16 ? o.sign == 2 : o.direction == 2;
  if (negate) d = -d;
  const int16_t unit = o.mode == 16 ? o.offsetUnit : o.amountUnit;
  const Fixed target = Saturate(t);
  // Unit 2 is a percentage of the target: 200 with 10 gives 220, or 180 when negated. A target of
  // 0 therefore stays 0 whatever the percentage. In the other unit d is a length in user units and
  // is converted before it is added.
  const Fixed value16 = unit == 2 ? Saturate(static_cast<int64_t>(target) + FixedMulDiv(target, d, 100 * kFixedOne))
                                  : Saturate(static_cast<int64_t>(target) + EmScaleFromUser(d));
  bool changed = false;
  switch (o.metric) {
    case 4:
      if (value16 != b.left) {
        // Outline and width move by the same amount, which keeps the right sidebearing. Ink from
        // 30 to 500 in a width of 560, set to a left of 50, moves by 20 to 50 and 520 in 580, and
        // the right side stays 60.
        const Fixed move = Saturate(static_cast<int64_t>(value16) - b.left);
        if (Obj path = TagDictGet(glyph, tag::path)) {
          // The move is made on a copy, because the command is not done yet and the glyph must
          // keep its present outline until then.
          Obj moved = Send<sel::Clone_t>(path);
          HeldRef holdMoved(moved);
          Send<sel::Translate_t>(moved, move, 0);
          Send<sel::TDCPutObj_t>(command, glyph, tag::path, 0, moved);
          Send<sel::TDCDictChanged_t>(command, glyph, tag::path);
        }
        Send<sel::TDCPutMReal_t>(command, glyph, tag::width, 0, Saturate(static_cast<int64_t>(w) + move));
        changed = true;
      }
      break;
    case 5:
      if (value16 != ownRight) {
        // The ink stays put and only the width follows: ink ending at 500 with a wanted value of
        // 40 gives a width of 540.
        Send<sel::TDCPutMReal_t>(command, glyph, tag::width, 0, Saturate(static_cast<int64_t>(b.right) + value16));
        changed = true;
      }
      break;
    default:
      if (value16 != w) {
        Send<sel::TDCPutMReal_t>(command, glyph, tag::width, 0, value16);
        changed = true;
      }
      break;
  }
  // A glyph that already has the value yields no command, so it adds nothing to the history or to
  // the count of changes.
  if (!changed) return nullptr;
  Send<sel::TDCDictChanged_t>(command, glyph, tag::width);
  return ObjectRetain(command);
}

}  // namespace

// Changes one glyph and records it as a history step of its own, whereas SetMetricsApply gathers
// its changes into one.
bool SetMetricsOfGlyph(Obj glyph, Obj manager, const SetMetricsOptions& o, const SetMetricsReference& ref) {
  Obj command = SetMetricsChange(glyph, manager, o, ref);
  if (!command) return false;
  HeldRef hold(command);
  // SetMetricsChange returns the command retained. That reference is given back only after hold
  // keeps the command, so the two lines must stay in this order.
  ObjectRelease(command);
  Send<sel::DoIt_t>(command);
  DocManRecordFontStep(manager, command);
  return true;
}

int32_t SetMetricsApply(Obj font, const SetMetricsOptions& o, const SetMetricsReference& ref) {
  if (!font) return 0;
  Obj doc = TagDictGet(font, tag::document);
  Obj manager = doc ? KipDocDM(doc) : nullptr;
  Progress().ProgressBegin(kProgressDialog, 0);
  Progress().ProgressSetLocText("Setting metrics...");
  int32_t changed = 0;
  // Every glyph's change is a part of one step of the font's history.
  Obj step = NewCommand(kClass_MultiCommand, manager, kCmdSetMetrics);
  HeldRef holdStep(step);
  // A failure midway is held back until the glyphs already changed are recorded and the progress
  // is ended, and is then raised again. Without this those changes would stand in the font with no
  // step in its history.
  const CaughtFailure f = CatchFailure([&] {
    for (Obj g : SetMetricsGlyphs(font, o)) {
      Obj command = SetMetricsChange(g, manager, o, ref);
      if (!command) continue;
      HeldRef hold(command);
      ObjectRelease(command);
      // Each command is done before it joins the step, and the step itself is only recorded below,
      // not done again.
      Send<sel::DoIt_t>(command);
      Send<sel::AddCommand_t>(step, command);
      ++changed;
    }
  });
  if (changed > 0) DocManRecordFontStep(manager, step);
  Progress().ProgressEnd();
  if (f.failed) RaiseFailure(f.code, f.value);
  return changed;
}

// ---- the dialog ----
namespace {

// Item 15 follows its check box 14. Items 18 to 23 belong to mode 16 and items 24 to 27 to mode
// 17, so one of the two ranges is enabled at a time.
void SetMetricsAction(int, int) {
  DItemEnable(15, DItemGetCheck(14) != 0);
  const bool equal = DItemGetValue(16) == 16;
  DItemEnableRange(equal, 18, 23);
  DItemEnableRange(!equal, 24, 27);
}

}  // namespace

bool RunSetMetrics(Obj font, SetMetricsOptions* o, bool keep) {
  if (!font) {
    SysBeep();
    return false;
  }
  HeldRef hold(font);
  // Must come before the limit below is converted and last until SetMetricsApply has run, since
  // both use the em scale.
  FontEmScope em(font);
  if (!keep) SetMetricsOptionsDefaults(o);
  SetMetricsReference reference;
  const Fixed limit = EmScaleToUser(1000 * kFixedOne);
  // Besides checking the fields, this fills reference, which SetMetricsApply uses after the dialog
  // has closed. It is filled only for mode 16 with a glyph as source, the one case in which
  // SetMetricsChange reads it.
  auto validate = [&]() -> bool {
    const bool equal = DItemGetValue(16) == 16;
    if (equal) {
      const std::string text = DItemGetString(20);
      if (DItemPopupGetSelection(18) == 1) {
        int32_t count = 0;
        reference = SetMetricsReference{};
        if (!SetMetricsFindReference(font, text, &reference, &count)) {
          DItemSelectAllText(20);
          if (count > 1) DlgAlertBadValue(kStatusBadValue);
          else Alerts().AlertShow(kAlertCaution, {}, "Set equal glyph does not exist in font.", nullptr, {});
          return false;
        }
      } else {
        double v = 0;
        if (!ParseSetMetricsNumber(text, &v)) {
          DItemSelectAllText(20);
          DlgAlertBadValue(kStatusBadValue);
          return false;
        }
        const double lim = FixedToDouble(limit);
        if (v < -lim || v > lim) {
          // An out-of-range number is replaced in the field by the limit on its side before the
          // alert appears.
          DItemSetText(20, FormatLimit(v < 0 ? -limit : limit));
          DItemSelectAllText(20);
          DlgAlertBadValue(kStatusOutOfBounds);
          return false;
        }
      }
    }
    // The fields are defined with the wide limit of 8000; the real range depends on the unit
    // chosen, so it is set here: 100 either way for a percentage, else the em-based limit.
    const int field = equal ? 22 : 26, unit = equal ? 23 : 27;
    if (DItemPopupGetSelection(unit) == 2) DItemSetRangeFixed(field, -100 * kFixedOne, 100 * kFixedOne);
    else DItemSetRangeFixed(field, -limit, limit);
    return true;
  };
  DlgBegin(1, 2);
  int closed = 2;
  try {
    FailFrame frame;
    DItemDefineRadios(4, 6, o->metric);
    for (int i = 0; i < 7; ++i) DItemDefineCheck(7 + i, o->groups[static_cast<size_t>(i)]);
    DItemDefineEditMax(15, o->glyphText, static_cast<int>(kGlyphTextSlot - 1));
    DItemDefineRadios(16, 17, o->mode);
    DItemDefineCheck(14, o->glyphText.empty() ? 0 : 1);
    DItemDefinePopupRes(18, 80, o->source);
    DItemDefineLabel(19);
    DItemDefineEditMax(20, o->equalText, static_cast<int>(kGlyphTextSlot - 1));
    DItemDefinePopupRes(21, 81, o->sign);
    DItemDefineFixedPlaces(22, o->offset, -kFieldLimit, kFieldLimit, 2);
    DItemDefinePopupRes(23, 82, o->offsetUnit);
    DItemDefinePopupRes(24, 83, o->direction);
    DItemDefineLabel(25);
    DItemDefineFixedPlaces(26, o->amount, -kFieldLimit, kFieldLimit, 2);
    DItemDefinePopupRes(27, 82, o->amountUnit);
    DItemSetAction(&SetMetricsAction, {14, 16, 17});
    closed = DlgRunModal(kSetMetricsTemplate, validate);
    // The items are read while the dialog is still open, and only when it closed with item 1; any
    // other way out leaves the options as they were set up.
    if (closed == 1) {
      o->metric = static_cast<int16_t>(DItemGetValue(4));
      for (int i = 0; i < 7; ++i) o->groups[static_cast<size_t>(i)] = DItemGetCheck(7 + i) ? 1 : 0;
      o->glyphText = DItemGetCheck(14) ? CutUtf8(DItemGetString(15), 255) : std::string();
      o->mode = static_cast<int16_t>(DItemGetValue(16));
      o->source = static_cast<int16_t>(DItemPopupGetSelection(18));
      o->equalText = CutUtf8(DItemGetString(20), 255);
      o->sign = static_cast<int16_t>(DItemPopupGetSelection(21));
      o->offset = DItemGetValue(22);
      o->offsetUnit = static_cast<int16_t>(DItemPopupGetSelection(23));
      o->direction = static_cast<int16_t>(DItemPopupGetSelection(24));
      o->amount = DItemGetValue(26);
      o->amountUnit = static_cast<int16_t>(DItemPopupGetSelection(27));
    }
  } catch (const Failure&) {
    // A failure inside the dialog must still end it before the failure travels on to the caller.
    DlgCancelEnd();
    throw;
  }
  DlgEnd();
  if (closed != 1) return false;
  uint8_t record[kSetMetricsRecordSize];
  // The round trip through the record puts the options through the same limits and fallbacks as
  // stored ones before they are applied.
  SetMetricsOptionsWrite(*o, record, sizeof record);
  SetMetricsOptionsRead(record, sizeof record, o);
  SetMetricsApply(font, *o, reference);
  // The typed glyphs are kept as the pieces the font knows.
  o->glyphText = SetMetricsFilterGlyphText(o->glyphText, font);
  return true;
}

}  // namespace kip
