// Element > Auto trace... (380): the settings' mapping onto the fitter's
// block and the per-glyph step that traces a glyph's template bitmaps into
// its outline, one undo step per glyph under the runner's progress window.
#include <algorithm>
#include <cmath>

#include "kip/app/progress.h"
#include "kip/geometry/fitting/autotrace.h"
#include "kip/geometry/fitting/cfit.h"
#include "kip/model/char_edit.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/responder.h"
#include "kip/platform/window.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"
#include "kip/views/font_commands.h"

namespace kip {
namespace {

void PutWord(uint8_t* block, int offset, int32_t value) {
  const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767)));
  block[offset] = static_cast<uint8_t>(v & 0xFF);
  block[offset + 1] = static_cast<uint8_t>(v >> 8);
}

struct BusyCursorScope {
  BusyCursorScope() { SetBusyCursor(true); }
  ~BusyCursorScope() { SetBusyCursor(false); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};

struct TraceRun {
  AutoTraceOptions options;
  bool replace = false;
};

void AutoTraceOne(Obj command, intptr_t data, int32_t) {
  const auto* run = reinterpret_cast<const TraceRun*>(data);
  AutoTraceChar(command, run->options, run->replace);
}

void DoAutotraceMethod(Obj view, int32_t, int16_t) {
  const FontCommandDialogs& dialogs = GetFontCommandDialogs();
  if (!dialogs.autoTrace) return;
  Obj selection = CurrentCharSelection();
  if (!selection || MListSize(selection) == 0) return;
  TraceRun run;
  if (!dialogs.autoTrace(&run.options)) return;
  // The font window replaces each glyph's outline; an outline window adds
  // the traced contours to the glyph it shows.
  run.replace = (GetUserFlags(view) & kViewWholeGlyphs) != 0;
  BusyCursorScope busy;
  ViewDoCharCommand(view, &AutoTraceOne, reinterpret_cast<intptr_t>(&run), kCmdAutoTrace);
}

// The tracer's row poll: the progress window's Stop raises the silent
// cancel from inside the trace.
bool PollStop(void*) {
  ProgressCheckCancel();
  return false;
}

// The template bitmaps of a template character: a list of Bitmaps or one.
std::vector<Obj> TemplateBitmaps(Obj tmpl) {
  std::vector<Obj> out;
  Obj bits = tmpl ? TagDictGet(tmpl, tag::bits) : nullptr;
  if (!bits) return out;
  if (ObjectIsKindOf(bits, kClass_Bitmap)) {
    out.push_back(bits);
  } else if (ObjectIsKindOf(bits, kClass_MList)) {
    for (int32_t i = 0, n = MListSize(bits); i < n; ++i)
      if (Obj b = MListAt(bits, i); b && ObjectIsKindOf(b, kClass_Bitmap)) out.push_back(b);
  }
  return out;
}

}  // namespace

int32_t AutoTraceScale(int32_t lo, int32_t hi, int32_t v) {
  return static_cast<int32_t>(lo + 0.5 + (v - 1) * static_cast<double>(hi - lo) / 9.0);
}

AutoTraceOptions AutoTracePreset(uint16_t preset, const AutoTraceOptions& options) {
  struct Values {
    uint16_t errors, balance, closePoints, straightLines, cusps;
    uint8_t flatAsLines, extrema;
  };
  static constexpr Values kPresets[3] = {{10, 1, 6, 3, 3, 1, 0}, {6, 1, 4, 3, 3, 1, 1}, {1, 1, 1, 3, 3, 1, 1}};
  AutoTraceOptions o = options;
  if (preset < 1 || preset > 3) return o;
  const Values& v = kPresets[preset - 1];
  o.errors = v.errors;
  o.balance = v.balance;
  o.closePoints = v.closePoints;
  o.straightLines = v.straightLines;
  o.cusps = v.cusps;
  o.flatAsLines = v.flatAsLines;
  o.extrema = v.extrema;
  return o;
}

void AutoTraceApplyParams(uint8_t block[34], const AutoTraceOptions& options) {
  auto clampValue = [](uint16_t v) { return std::clamp<int32_t>(v, 1, 10); };
  if (options.mode != 5) {
    const int32_t c = clampValue(options.curveFit);
    if (c == 1) block[27] = 0;
    if (c == 10) block[28] = 1;
    const int32_t a = AutoTraceScale(9, 36, c);
    PutWord(block, 0, 45 - a);
    PutWord(block, 16, 45 - a);
    PutWord(block, 14, 67);
    return;
  }
  if (options.preset != 5 && (options.preset < 1 || options.preset > 3)) return;  // the separator
  const AutoTraceOptions v = AutoTracePreset(options.preset, options);
  PutWord(block, 0, AutoTraceScale(9, 36, clampValue(v.errors)));
  PutWord(block, 24, AutoTraceScale(0, 45, clampValue(v.balance)));
  PutWord(block, 16, AutoTraceScale(9, 54, clampValue(v.closePoints)));
  PutWord(block, 2, AutoTraceScale(0, 11, clampValue(v.straightLines)));
  PutWord(block, 14, 114 - AutoTraceScale(39, 75, clampValue(v.cusps)));
  block[27] = v.extrema ? 1 : 0;
  block[32] = v.flatAsLines ? 1 : 0;
}

Obj TemplateCharacterOf(Obj glyph) {
  Obj font = glyph ? TagDictGet(glyph, tag::font) : nullptr;
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  Obj bg = doc ? TagDictGet(doc, tag::background) : nullptr;
  if (!bg) return nullptr;
  const int32_t number = TagDictGetLong(glyph, tag::charNum);
  // The background is a dictionary of characters by number, or a font of
  // its own with such a dictionary under "chars".
  Obj chars = ObjectIsKindOf(bg, kClass_LODict)  ? bg
              : ObjectIsKindOf(bg, kClass_TagDict) ? TagDictGet(bg, tag::chars)
                                                   : nullptr;
  if (!chars || !ObjectIsKindOf(chars, kClass_LODict) || !LODictKnown(chars, number)) return nullptr;
  Obj ch = LODictGet(chars, number);
  return ch && ObjectIsKindOf(ch, kClass_GenericCharacter) ? ch : nullptr;
}

bool AutoTraceChar(Obj command, const AutoTraceOptions& options, bool replace) {
  Obj glyph = EditCommandDictionary(command);
  if (!glyph) return false;
  const std::vector<Obj> bitmaps = TemplateBitmaps(TemplateCharacterOf(glyph));
  if (bitmaps.empty()) return false;
  Obj font = TagDictGet(glyph, tag::font);
  if (!font) return false;
  // Samples in the font's user units (pixel x UserEm / em); the matrix
  // takes the traced contours back to internal units.
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  const double userEm = TagDictKnown(font, tag::UserEm) ? FixedToDouble(TagDictGetMReal(font, tag::UserEm)) : em;
  const auto num = static_cast<uint16_t>(std::clamp<long>(std::lround(userEm), 1, 65535));
  const auto den = static_cast<uint16_t>(std::clamp<long>(std::lround(em), 1, 65535));
  const uint32_t pair = AutotraceScalePair(num, den);
  Matrix back;
  const Fixed d = DoubleToFixed(static_cast<double>(den) / num);
  MatrixSetScale(&back, d, d);
  MatrixSetFlags(&back, true);
  // The fitter's auto-trace set, scaled to the font, with the settings.
  int32_t size = 0;
  const uint8_t* resource = CFitResource(1001, &size);
  if (!resource || size < 34) RaiseFailure(kFailNotAvailable, 1001);
  uint8_t block[34];
  CFitParamsToBytes(CFitScaleParams(CFitParamsFromBytes(resource, 34), pair), block);
  AutoTraceApplyParams(block, options);
  const CFitParams params = CFitParamsFromBytes(block, 34);

  Obj old = TagDictGet(command, tag::path);
  Obj outline = replace || !old ? NewCompPathObject() : Send<sel::Clone_t>(old);
  HeldRef hold(outline);
  bool traced = false;
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    traced |= AutotraceBitmap(bitmaps[i], params, outline, pair, back, &PollStop, nullptr);
    ProgressSetFraction(0, static_cast<double>(i + 1), static_cast<double>(bitmaps.size()));
  }
  // Nothing traced: the glyph keeps its outline (the font window's
  // replacing never empties a glyph for a blank template).
  if (!traced) return false;
  TagDictPutObj(command, tag::path, 0, outline);
  Send<sel::TagDictChanged_t>(command, tag::path);
  return true;
}

bool DoAutotraceCommand() {
  Obj window = AppKeyWindow();
  Obj view = window ? Send<sel::MWinGetFirstResponder_t>(window) : nullptr;
  if (!view || !ObjectIsKindOf(view, kClass_VNView) || !GetFontCommandDialogs().autoTrace) return false;
  HeldRef hold(view);
  Send<sel::DoAutotrace_t>(view, kCmdAutoTrace, 0);
  return true;
}

void InstallAutoTraceCommand() { SetMethod<sel::DoAutotrace_t>(kClass_VNView, &DoAutotraceMethod); }

}  // namespace kip
