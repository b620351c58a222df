// Automatic spacing: options, the run, the per-glyph widths and the dialog.
#include "kip/metrics/auto_space.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kip/metrics/auto_kern.h"
#include "kip/metrics/glyph_set.h"
#include "kip/metrics/glyph_step.h"
#include "kip/metrics/kern_zone.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

std::string RecordText(const uint8_t* slot, size_t size);
void PutRecordText(uint8_t* slot, size_t size, const std::string& text);

namespace {

constexpr size_t kOffWeight = 0, kOffThreshold = 4, kOffMode = 8, kOffTab = 10, kOffFirst = 12, kOffSecond = 14,
                 kOffTechnique = 16, kOffDirection = 18, kOffAmount = 20, kOffMono = 22, kOffFirstText = 23,
                 kOffSecondText = 283, kOffAdjustLSB = 543, kOffAllowNegative = 544;
constexpr int kProgressDialog = 146;
constexpr int kAutoSpaceTemplate = 151;
constexpr uint16_t kAutoSpaceCommandNumber = 540;  // Metrics > Auto space...
constexpr Fixed kMarginFactor = 0x1111;  // 1/15

int16_t Clamp16(int16_t v, int16_t lo, int16_t hi, int16_t fallback) { return v < lo || v > hi ? fallback : v; }
bool IsDigit(int32_t c) { return c >= 48 && c <= 57; }
bool Empty(const FixRect& r) { return r.right < r.left || r.top < r.bottom; }
Fixed Half(Fixed v) { return v >> 1; }  // shifted right with sign

// The nearest whole user unit, in internal units: widths and moves are
// what the user could have typed.
Fixed WholeUserUnits(Fixed value) { return EmScaleFromUser(FixedFromInt(EmScaleToUserRounded(value))); }

void SetWidth(Obj glyph, Fixed width) {
  width = WholeUserUnits(width);
  TagDictPutMReal(glyph, tag::width, 0, width);
  Send<sel::TagDictChanged_t>(glyph, tag::width);
}

// Moves the outline right by shift; false when the move is within a user
// unit (nothing done).
bool MoveOutline(Obj glyph, Fixed shift) {
  shift = WholeUserUnits(shift);
  const Fixed unit = EmScaleGetRatio();
  if ((shift < 0 ? -static_cast<int64_t>(shift) : shift) <= unit) return false;
  Obj path = TagDictGet(glyph, tag::path);
  if (!path) return false;
  Send<sel::Translate_t>(path, shift, 0);
  Send<sel::TagDictChanged_t>(glyph, tag::path);
  return true;
}

Obj CharOf(Obj font, int32_t code) { return font && code >= 0 && code <= 0xFFFF ? FontGetChar(font, code, nullptr, 0) : nullptr; }

// The characters of a set, in order.
std::vector<Obj> SetMembers(Obj font, GlyphSetMode mode, const std::string& text) {
  GlyphSet set;
  set.mode = mode;
  set.font = font;
  std::vector<Obj> out;
  GlyphSetStart(&set, text, true);
  while (GlyphSetNext(&set))
    if (set.character) out.push_back(set.character);
  GlyphSetEnd(&set);
  return out;
}

// The pass's store: every measured pair, 0 included, kept in order.  The
// numbers are checked as the pair dictionary checks them.
void CollectPair(AutoKernContext* c, GlyphSet* l, GlyphSet* r, Fixed value) {
  int32_t key = 0;
  if (!KernPairKey(l->resolved, r->resolved, &key)) RaiseFailure(kFailNoMemory, 0);
  c->measured.push_back({l->resolved & 0xFFFF, r->resolved, value});
}

// Fits the width of every first glyph of the measured pairs, in order of
// glyph number, from the values of its pairs in order of the second glyph:
// where a pair was measured more than once its last value counts, and
// values of 0 are left out (a pair dictionary keeps no 0).
void FitMeasuredWidths(AutoKernContext* c) {
  // The pairs in order of first then second glyph, the measures of one
  // pair in the order measured: a stable radix sort of the keys
  // first * 65536 + second (both numbers lie within 0..0xFFFF, as the
  // store checked), a byte at a time.
  struct Keyed {
    uint32_t key;
    Fixed value;
  };
  const size_t n = c->measured.size();
  std::vector<Keyed> m(n), spare(n);
  for (size_t i = 0; i < n; ++i) {
    const MeasuredPair& p = c->measured[i];
    m[i] = {static_cast<uint32_t>(p.first) << 16 | static_cast<uint32_t>(p.second), p.value};
  }
  for (int shift = 0; shift < 32; shift += 8) {
    size_t at[257] = {};
    for (const Keyed& e : m) ++at[((e.key >> shift) & 0xFF) + 1];
    if (std::find(std::begin(at), std::end(at), n) != std::end(at)) continue;  // one byte value: no move
    for (int d = 0; d < 256; ++d) at[d + 1] += at[d];
    for (const Keyed& e : m) spare[at[(e.key >> shift) & 0xFF]++] = e;
    m.swap(spare);
  }
  std::vector<Fixed> values;
  for (size_t i = 0; i < n;) {
    const uint32_t first = m[i].key >> 16;
    values.clear();
    for (; i < n && m[i].key >> 16 == first; ++i) {
      const bool repeated = i + 1 < n && m[i + 1].key == m[i].key;
      if (!repeated && m[i].value != 0) values.push_back(m[i].value);
    }
    if (!values.empty()) AutoSpaceFitWidth(static_cast<int32_t>(first), values, c);
  }
}

// Clears every mark of the font; answers the number of glyphs announced.
int32_t AnnounceAll(AutoKernContext* c) {
  Obj chars = c->font ? TagDictGet(c->font, tag::chars) : nullptr;
  if (!chars) return 0;
  std::vector<Obj> all;
  Send<sel::LODictForAll_t>(
      chars, [](int32_t, Obj ch, intptr_t arg, Obj) { reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
      reinterpret_cast<intptr_t>(&all), false);
  int32_t n = 0;
  for (Obj ch : all)
    if (ch && AnnounceGlyphChange(ch, c)) ++n;
  return n;
}

}  // namespace

void AutoSpaceDefaults(AutoSpaceOptions* options) { *options = AutoSpaceOptions{}; }

void AutoSpaceOptionsRead(const uint8_t* r, size_t size, AutoSpaceOptions* o) {
  AutoSpaceDefaults(o);
  if (!r || size < kAutoSpaceRecordSize) return;
  auto s16 = [&](size_t at) { return GetField<int16_t>(r, at); };
  o->weight = std::clamp<Fixed>(GetField<Fixed>(r, kOffWeight), 0, 100 * kFixedOne);
  o->threshold = std::clamp<Fixed>(GetField<Fixed>(r, kOffThreshold), 0, 16384 * kFixedOne);
  o->mode = Clamp16(s16(kOffMode), 5, 6, 5);
  o->tab = Clamp16(s16(kOffTab), 1, 3, 2);
  o->first = Clamp16(s16(kOffFirst), 10, 13, 11);
  o->second = Clamp16(s16(kOffSecond), 16, 19, 17);
  o->technique = Clamp16(s16(kOffTechnique), 1, 3, 2);
  o->direction = Clamp16(s16(kOffDirection), 1, 3, 3);
  o->amount = std::clamp<int16_t>(s16(kOffAmount), 0, 200);
  o->monospaceNumerals = r[kOffMono] ? 1 : 0;
  o->firstText = RecordText(r + kOffFirstText, kGlyphTextSlot);
  o->secondText = RecordText(r + kOffSecondText, kGlyphTextSlot);
  o->adjustLSB = r[kOffAdjustLSB] ? 1 : 0;
  o->allowNegativeRSB = r[kOffAllowNegative] ? 1 : 0;
}

void AutoSpaceOptionsWrite(const AutoSpaceOptions& o, uint8_t* r, size_t size) {
  if (!r || size < kAutoSpaceRecordSize) return;
  std::memset(r, 0, kAutoSpaceRecordSize);
  SetField<Fixed>(r, kOffWeight, o.weight);
  SetField<Fixed>(r, kOffThreshold, o.threshold);
  SetField<int16_t>(r, kOffMode, o.mode);
  SetField<int16_t>(r, kOffTab, o.tab);
  SetField<int16_t>(r, kOffFirst, o.first);
  SetField<int16_t>(r, kOffSecond, o.second);
  SetField<int16_t>(r, kOffTechnique, o.technique);
  SetField<int16_t>(r, kOffDirection, o.direction);
  SetField<int16_t>(r, kOffAmount, o.amount);
  r[kOffMono] = o.monospaceNumerals ? 1 : 0;
  PutRecordText(r + kOffFirstText, kGlyphTextSlot, o.firstText);
  PutRecordText(r + kOffSecondText, kGlyphTextSlot, o.secondText);
  r[kOffAdjustLSB] = o.adjustLSB ? 1 : 0;
  r[kOffAllowNegative] = o.allowNegativeRSB ? 1 : 0;
}

void AutoSpaceRecordCheck(uint8_t* record, size_t size) {
  if (!record || size < kAutoSpaceRecordSize) return;
  AutoSpaceOptions o;
  AutoSpaceOptionsRead(record, size, &o);
  AutoSpaceOptionsWrite(o, record, size);
}

void AutoSpaceOptionsToContext(const AutoSpaceOptions& o, AutoKernContext* c) {
  c->importantFirst = c->keepExisting = c->limitOn = c->keepLargest = false;
  c->noLowerUpper = c->autoSpace = c->cacheZones = true;
  c->target = AutoKernTarget(c->em, o.amount);
  c->limit = 100000;
  c->minChange = EmScaleFromUser(o.threshold);
  c->numerals = o.monospaceNumerals != 0;
  c->allowNegativeRSB = o.allowNegativeRSB != 0;
  c->allowTighten = o.direction != 1;
  c->allowSpread = o.direction != 2;
  const Fixed percent = o.technique == 1 ? 0 : o.technique == 2 ? 20 * kFixedOne : o.weight;
  c->weight = FixedDiv(percent, 100 * kFixedOne);
}

void MarkGlyphChanged(Obj glyph) {
  if (glyph) TagDictPutLong(glyph, tag::flags, kTagOpOr, static_cast<int32_t>(kCharEquivalenceMark));
}

bool AnnounceGlyphChange(Obj glyph, AutoKernContext* c) {
  if (!glyph || !TagDictKnown(glyph, tag::flags)) return false;
  if (!(static_cast<uint32_t>(TagDictGetLong(glyph, tag::flags)) & kCharEquivalenceMark)) return false;
  TagDictPutLong(glyph, tag::flags, kTagOpAnd, static_cast<int32_t>(~kCharEquivalenceMark));
  if (c && c->docManager) Send<sel::DMDictChanged_t>(c->docManager, glyph, TagNameOf(tag::width), 0);
  return true;
}

void AutoSpaceGlyph(Obj glyph, AutoKernContext* c, const AutoSpaceOptions& o) {
  FixRect b;
  CharGetBBox(glyph, &b);
  if (Empty(b)) return;
  Obj zone = ObjectRetain(BuildKernZone(glyph));
  HeldRef keep(zone);
  ObjectRelease(zone);
  KZFillConcavities(zone);
  const Fixed ink = b.right - b.left;
  const Fixed avg = KZAverageWidth(zone);
  Fixed now = ink - ((ink - avg) >> 2) + AutoKernTarget(c->em, o.amount);
  if (!c->allowNegativeRSB && now < ink) now = ink;
  now = WholeUserUnits(now);
  const Fixed old = TagDictGetMReal(glyph, tag::width);
  if ((now > old && !c->allowSpread) || (now < old && !c->allowTighten)) now = old;
  const bool moved = MoveOutline(glyph, Half(now - b.right - b.left));
  if (now != old) SetWidth(glyph, now);
  if (moved || now != old) MarkGlyphChanged(glyph);
}

namespace {
// The histogram of a glyph's pair values: each value k with k - t (flag 2),
// k (flag 0) and k + t (flag 1), in order of value.  When no two records of
// one value differ (no value of one stream equals a value of another),
// that order is the only one, which any sort finds, so the values are
// sorted once and the three shifted streams merged.  Otherwise (false)
// the order of the records of one value is the quicksort's
// (FLSortRecords), which only running it gives.
bool MergedHistogram(const std::vector<Fixed>& values, Fixed t, std::vector<FLRecord>* out) {
  if (values.empty() || t <= 0) return values.empty();
  std::vector<Fixed> k(values);
  std::sort(k.begin(), k.end());
  if (static_cast<int64_t>(k.front()) - t < INT32_MIN || static_cast<int64_t>(k.back()) + t > INT32_MAX) return false;
  const size_t n = k.size();
  out->clear();
  out->reserve(n * 3);
  // Heads of the streams k - t, k and k + t.
  size_t at[3] = {0, 0, 0};
  const Fixed shift[3] = {-t, 0, t};
  const int32_t flag[3] = {2, 0, 1};
  for (size_t left = n * 3; left > 0; --left) {
    int best = -1;
    Fixed v = 0;
    for (int s = 0; s < 3; ++s) {
      if (at[s] == n) continue;
      const Fixed w = k[at[s]] + shift[s];
      if (best >= 0 && w == v) return false;
      if (best < 0 || w < v) {
        best = s;
        v = w;
      }
    }
    ++at[best];
    out->push_back(FLRecord{v, v, v, 0, 0, flag[best]});
  }
  return true;
}
}  // namespace

void AutoSpaceFitWidth(int32_t first, const std::vector<Fixed>& values, AutoKernContext* c) {
  Progress().ProgressAdvance(0, 1);
  Obj glyph = CharOf(c->font, first);
  if (!glyph) return;
  const Fixed t = c->minChange;
  std::vector<FLRecord> histogram;
  if (!MergedHistogram(values, t, &histogram)) {
    histogram.clear();
    histogram.reserve(values.size() * 3);
    for (Fixed k : values) {
      histogram.push_back(FLRecord{k - t, k - t, k - t, 0, 0, 2});
      histogram.push_back(FLRecord{k, k, k, 0, 0, 0});
      histogram.push_back(FLRecord{k + t, k + t, k + t, 0, 0, 1});
    }
    FLSortRecords(&histogram, 0);
  }
  FLFrequencyRecords(&histogram, t);
  FixRect b;
  CharGetBBox(glyph, &b);
  if (Empty(b)) b = FixRect{0, 0, 0, 0};
  const Fixed width = TagDictGetMReal(glyph, tag::width);
  Fixed change = 0;
  const Fixed now =
      FLSortAndChooseRecord(&histogram, t, width, b.right, &change, c->allowNegativeRSB ? kMarginFactor : 0);
  if (change != 0 && WholeUserUnits(now) != width) {
    SetWidth(glyph, now);
    MarkGlyphChanged(glyph);
  }
}

AutoSpaceOutcome AutoSpaceRun(AutoKernContext* c, const AutoSpaceOptions& given) {
  AutoSpaceOptions o = given;
  if (given.mode != 6) {
    AutoSpaceDefaults(&o);
    o.first = 10;
    o.amount = given.amount;
  }
  AutoSpaceOptionsToContext(o, c);
  const auto firstMode = static_cast<GlyphSetMode>(std::clamp(o.first - 10, 0, 3));
  const int16_t secondMode = static_cast<int16_t>(std::clamp(o.second - 16, 0, 3));
  AutoSpaceOutcome outcome;
  const KernStoreProc store = c->store;
  c->store = &CollectPair;
  c->measured.clear();
  Progress().ProgressBegin(kProgressDialog, 0);
  Progress().ProgressSetLocText("Auto spacing font...");
  const CaughtFailure failure = CatchFailure([&] {
    const std::vector<Obj> firsts = SetMembers(c->font, firstMode, o.firstText);
    int32_t digits = 0;
    for (Obj g : firsts) {
      Progress().ProgressAdvance(0, 1);
      if (o.adjustLSB) AutoSpaceGlyph(g, c, o);
      if (IsDigit(TagDictGetLong(g, tag::charNum))) ++digits;
    }
    const Fixed minChange = c->minChange;
    const bool numerals = c->numerals;
    c->minChange = 0;
    c->numerals = false;
    try {
      FailFrame frame;
      AutoKernPass(o.firstText, o.secondText, c, static_cast<int16_t>(firstMode), secondMode);
    } catch (const Failure&) {
      c->minChange = minChange;
      c->numerals = numerals;
      throw;
    }
    c->minChange = minChange;
    c->numerals = numerals;
    FitMeasuredWidths(c);
    if (c->numerals && digits > 1) {
      Fixed largest = 0;
      for (Obj g : firsts) {
        Progress().ProgressAdvance(0, 1);
        if (IsDigit(TagDictGetLong(g, tag::charNum))) largest = std::max(largest, TagDictGetMReal(g, tag::width));
      }
      for (Obj g : firsts) {
        Progress().ProgressAdvance(0, 1);
        if (!IsDigit(TagDictGetLong(g, tag::charNum))) continue;
        const Fixed old = TagDictGetMReal(g, tag::width);
        FixRect b;
        CharGetBBox(g, &b);
        if (old != largest) SetWidth(g, largest);
        if (Empty(b)) {
          if (old != largest) MarkGlyphChanged(g);
          continue;
        }
        const bool moved = MoveOutline(g, Half(largest - b.right - b.left));
        if (moved || old != largest) MarkGlyphChanged(g);
      }
    }
    Fixed inkless = c->em / 3;
    if (Obj n = CharOf(c->font, 110)) inkless = TagDictGetMReal(n, tag::width) / 2;
    else if (Obj i = CharOf(c->font, 105)) inkless = TagDictGetMReal(i, tag::width);
    inkless = WholeUserUnits(inkless);
    for (Obj g : firsts) {
      FixRect b;
      CharGetBBox(g, &b);
      if (b.left < b.right) continue;
      if (TagDictGetMReal(g, tag::width) == inkless) continue;
      SetWidth(g, inkless);
      MarkGlyphChanged(g);
    }
  });
  // In every case: the marks cleared and each changed glyph announced.
  outcome.changed = AnnounceAll(c);
  if (outcome.changed > 0 && c->document) DocMakeDirty(c->document, true);
  if (!failure.failed) {
    const KerningEquivalenceAppliers& a = GetKerningEquivalenceAppliers();
    if (a.applyMetric && c->document)
      a.applyMetric(TagDictGet(c->document, tag::MetEqu), c->font, c->docManager, -1);
  }
  c->store = store;
  c->measured = {};
  KernContextFree(c, true);
  Progress().ProgressEnd();
  if (failure.failed) {
    if (failure.code == kFailStop) {
      outcome.cancelled = true;
    } else {
      RaiseFailure(failure.code, failure.value);
    }
  }
  return outcome;
}

// ---- the dialog ----
namespace {

constexpr int kTabs = 7;
bool gShownAdvanced = false;  // the mode the dialog shows (one dialog at a time)

void AutoSpaceDialogUpdate(int event, int item) {
  const bool advanced = DItemGetValue(5) == 6;
  if (event == kDIEventUsed) {
    switch (item) {
      case 21: case 22: case 23: {
        const int v = item == 21 ? 0 : item == 22 ? 100 : 200;
        DItemSliderSetPos(24, v);
        DItemSetValue(25, v);
        DItemSelectAllText(25);
        return;
      }
      case 24:
        DItemSetValue(25, DItemSliderGetPos(24));
        DItemSelectAllText(25);
        return;
      case 25:
        DItemSliderSetPos(24, std::clamp<int32_t>(DItemGetEnteredValue(25), 0, 200));
        return;
      case 14: DItemSetRadio(12); break;
      case 20: DItemSetRadio(18); break;
      default: break;
    }
  }
  // Easy mode shows the first page alone, without the tabs; a change of
  // mode starts again on the first tab.
  if (advanced != gShownAdvanced) {
    gShownAdvanced = advanced;
    DItemSelectTab(kTabs, 1);
  }
  DItemShow(kTabs, advanced);
  const int tab = advanced ? std::max(1, DItemTabGetSelection(kTabs)) : 1;
  DItemShowRange(!advanced || tab == 1, 21, 27);
  DItemShowRange(advanced && tab == 2, 9, 20);
  DItemShowRange(advanced && tab == 3, 28, 39);
  DItemShow(50, advanced && tab == 3);
  DItemShow(51, advanced && tab == 3);
  const bool weighted = advanced && tab == 3 && DItemPopupGetSelection(35) == 3;
  DItemEnableRange(weighted, 37, 39);
  DItemEnable(51, weighted);
  DItemEnable(14, advanced && tab == 2 && DItemGetValue(10) == 12);
  DItemEnable(20, advanced && tab == 2 && DItemGetValue(16) == 18);
  if (event == kDIEventUsed && item == 35 && weighted) DItemFocus(38);
}

}  // namespace

bool AutoSpaceDialog(AutoSpaceOptions* o, Obj font) {
  const int32_t upm = font && TagDictKnown(font, tag::UserEm) ? (TagDictGetMReal(font, tag::UserEm) >> 16) : 1000;
  DlgBegin(1, 2);
  int closed = 2;
  try {
    FailFrame frame;
    DItemDefineRadios(5, 6, o->mode);
    // Easy mode shows the first page alone: the dialog opens on it, and
    // the Advanced tab last used is kept for the next Advanced run.
    DlgSetupTabControl(kTabs, o->mode == 6 ? o->tab : 1, "AutoSpaceTabControl", {230, 231, 232});
    gShownAdvanced = o->mode == 6;
    DItemDefineButton(21);
    DItemDefineButton(22);
    DItemDefineButton(23);
    DItemDefineSlider(24, o->amount, 0, 200, 10);
    DItemDefineInteger(25, o->amount, 0, 200);
    DItemDefineRadios(10, 13, o->first);
    DItemDefineEditMax(14, o->firstText, static_cast<int>(kGlyphTextSlot - 1));
    DItemDefineRadios(16, 19, o->second);
    DItemDefineEditMax(20, o->secondText, static_cast<int>(kGlyphTextSlot - 1));
    DItemDefineCheck(28, o->monospaceNumerals);
    DItemDefineCheck(29, o->adjustLSB);
    DItemDefineCheck(30, o->allowNegativeRSB);
    DItemDefineFixedPlaces(32, o->threshold, 0, FixedFromInt(std::max(upm, 1)), 0);
    DItemDefineSpin(50, 32);
    DItemDefinePopupRes(33, 168, o->direction);
    DItemDefinePopupRes(35, 167, o->technique);
    DItemDefineFixedPlaces(38, o->weight, 0, 100 * kFixedOne, 0);
    DItemDefineSpin(51, 38);
    DItemSetAction(&AutoSpaceDialogUpdate, {5, 6, 7, 10, 11, 12, 13, 16, 17, 18, 19, 21, 22, 23, 24, 25, 35, 14, 20});
    closed = DlgRunModal(kAutoSpaceTemplate);
    if (closed == 1) {
      o->mode = DItemGetValue(5) == 6 ? 6 : 5;
      if (o->mode == 6) o->tab = static_cast<int16_t>(std::clamp(DItemTabGetSelection(kTabs), 1, 3));
      o->amount = static_cast<int16_t>(std::clamp<int32_t>(DItemGetValue(25), 0, 200));
      o->first = static_cast<int16_t>(DItemGetValue(10));
      o->second = static_cast<int16_t>(DItemGetValue(16));
      o->firstText = NormalizeGlyphText(DItemGetString(14), font);
      o->secondText = NormalizeGlyphText(DItemGetString(20), font);
      o->monospaceNumerals = DItemGetCheck(28) ? 1 : 0;
      o->adjustLSB = DItemGetCheck(29) ? 1 : 0;
      o->allowNegativeRSB = DItemGetCheck(30) ? 1 : 0;
      o->threshold = DItemGetValue(32);
      o->direction = static_cast<int16_t>(DItemPopupGetSelection(33));
      o->technique = static_cast<int16_t>(DItemPopupGetSelection(35));
      o->weight = DItemGetValue(38);
    }
  } catch (const Failure&) {
    DlgCancelEnd();
    throw;
  }
  DlgEnd();
  uint8_t record[kAutoSpaceRecordSize];
  AutoSpaceOptionsWrite(*o, record, sizeof record);
  AutoSpaceOptionsRead(record, sizeof record, o);
  return closed == 1;
}

bool AutoSpaceCommand(Obj font, AutoSpaceOptions* options, bool keep) {
  if (!font) {
    SysBeep();
    return false;
  }
  HeldRef hold(font);
  FontEmScope em(font);
  AutoKernContext context;
  AutoKernContextInit(&context, font);
  if (!keep) AutoSpaceDefaults(options);
  bool spaced = false;
  const CaughtFailure f = CatchFailure([&] {
    if (AutoSpaceDialog(options, font)) {
      // The run, and the metric equivalences it applies, are one step of
      // the font's history, also when it is stopped part way.
      GlyphChangeStep step(font);
      const CaughtFailure run = CatchFailure([&] { AutoSpaceRun(&context, *options); });
      step.Record(context.docManager, kAutoSpaceCommandNumber);
      if (run.failed) RaiseFailure(run.code, run.value);
      spaced = true;
    }
  });
  // The metrics file chosen in the Auto Kern dialog is forgotten.
  AutoKernSetChosenFile(std::string());
  if (f.failed) RaiseFailure(f.code, f.value);
  return spaced;
}

}  // namespace kip
