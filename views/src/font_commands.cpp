// VNView's font, element, metrics, window, import and export commands.
#include "kip/views/font_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPainter>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kip/app/alerts.h"
#include "kip/app/class_setup.h"
#include "kip/metrics/kerning_pairs.h"
#include "kip/app/file_prompts.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/app/progress.h"
#include "kip/formats/afm_metrics.h"
#include "kip/formats/metrics_files.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/geometry/stroke/char_stroke.h"
#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/hint_edit.h"
#include "kip/views/outline_interaction.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/model/style.h"
#include "kip/platform/application.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/glyph_preview.h"
#include "kip/views/kerning_commands.h"
#include "kip/views/layers.h"

namespace kip {
namespace {

// Performs the font window's menu commands on the current font or the selected glyphs: widths,
// centring, base points, path and stroke edits, kerning, metrics import, encoding export,
// information dialogs and font generation. Install binds the methods to the view class through
// InstallFontCommands, which has to run before a menu can reach them. A typical command gathers
// settings from a dialog in gDialogs, packs them into a record on its stack and hands a routine
// ending in One to ViewDoCharCommand, which passes the record back as an integer. Other commands
// build a command object for each glyph through EachGlyphCommand. Edits of the font itself are
// followed by a DictChanged fact and often by marking the document dirty.
FontCommandDialogs gDialogs;
GeneratePromptFn gGeneratePrompt = nullptr;

constexpr int kGridPreference = 3;
constexpr int kPrefKeepSettings = 12;  // keep dialog settings
// Base points are held within 1000 units either side of zero, in 16.16 fixed point. The dialog is
// given this limit and the answer is clamped to it again afterwards.
constexpr Fixed kBasePointLimit = FixedFromInt(1000);

uint32_t ViewFlags(Obj view) { return GetUserFlags(view); }
bool WholeGlyphs(Obj view) { return (ViewFlags(view) & kViewWholeGlyphs) != 0; }
Obj ManagerOf(Obj view) { return DVGetDocMan(view); }

// The fact name posted after a change to a font or its kerning. It is interned on first use and
// kept for the life of the process; Install asks for it once so that it exists before a command
// runs.
Obj DictChangedName() {
  static Obj n = nullptr;
  if (!n) n = InternMName("DictChanged");
  return n;
}

// Shows the busy cursor for as long as the object lives, so early returns turn it off too. Copying
// is forbidden because a copy's destructor would turn the cursor off a second time.
struct BusyCursorScope {
  BusyCursorScope() { SetBusyCursor(true); }
  ~BusyCursorScope() { SetBusyCursor(false); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};

// A null list counts as empty, so callers can test for zero without checking the selection for
// null first.
int32_t SelectionSize(Obj list) { return list ? MListSize(list) : 0; }

Matrix Translation(Fixed dx, Fixed dy) {
  Matrix m = MatrixFixedIdentity();
  MatrixSetTranslate(&m, dx, dy);
  return m;
}

// The grid of preference 3 (16.16 font units) in internal units.
double GridSpacing() { return EmScaleFromUserDouble(static_cast<Fixed>(PrefGetValue(kGridPreference))); }

// Whether the view (or a view class above it) performs the command.
bool CommandAvailable(Obj view, int32_t number) {
  // The number is turned into a selector by way of the menu bindings, and the first binding with
  // that number decides. A null view, a number without a binding or a selector name that was never
  // registered all count as not available.
  if (!view) return false;
  for (const MenuBinding& b : MenuBindings()) {
    if (b.command != number) continue;
    const Selector s = SelectorByName(std::string(b.selector).c_str());
    return s >= 0 && ObjectRespondsTo(view, s);
  }
  return false;
}

// ---- per-glyph routines of the runner ----
struct WidthRun {
  // What SetWidthOne needs for each glyph. Like the other run records it lives on the stack of the
  // method that starts the runner, so the pointer inside the integer is good only until that
  // method returns.
  SetWidthAnswer answer;
  Fixed limit = 0;
};
void SetWidthOne(Obj command, intptr_t data, int32_t) {
  const auto* run = reinterpret_cast<const WidthRun*>(data);
  const Fixed old = TagDictGetMReal(command, tag::width);
  const Fixed now = SetWidthResult(old, run->answer, run->limit);
  // An unchanged width writes nothing to the command and sends no notice.
  if (now == old) return;
  Obj glyph = EditCommandDictionary(command);
  // Bitmap glyphs store their advance as a whole number, so the result is rounded: 8.5 becomes 9.
  // Outline glyphs keep the fraction as a fixed value.
  if (glyph && ObjectIsKindOf(glyph, kClass_BitmapCharacter)) {
    TagDictPutLong(command, tag::width, 0, static_cast<int32_t>(std::lround(FixedToDouble(now))));
  } else {
    TagDictPutMReal(command, tag::width, 0, now);
  }
  Send<sel::TagDictChanged_t>(command, tag::width);
}

void AlignWidthOne(Obj command, intptr_t data, int32_t) {
  CharAlignWidthToGrid(command, *reinterpret_cast<const double*>(data));
}
void AlignPointsOne(Obj command, intptr_t data, int32_t) {
  CharSnapToGrid(command, *reinterpret_cast<const CharGridRecord*>(data));
}
void CorrectDirectionOne(Obj command, intptr_t data, int32_t) {
  // Here the data is the modifier bits themselves and not a pointer to a record, so it must not be
  // dereferenced.
  CharCorrectDirection(command, static_cast<uint32_t>(data));
}
// Shared by setting and resetting the base point. Writes through the command and then tells it
// which tag changed.
void PutBasePointOne(Obj command, intptr_t data, int32_t) {
  const auto* p = reinterpret_cast<const FixPoint*>(data);
  FixPoint old{};
  const bool had = TagDictGetPoint(command, tag::basePoint, &old);
  if (had && old.x == p->x && old.y == p->y) return;
  // A glyph without a base point is treated as having it at the origin, so a reset leaves such a
  // glyph untouched.
  if (!had && p->x == 0 && p->y == 0) return;
  TagDictPutPoint(command, tag::basePoint, 0, *p);
  Send<sel::TagDictChanged_t>(command, tag::basePoint);
}

// ---- commands ----
void DoSetWidthMethod(Obj view, int32_t, int16_t) {
  // The dialog is shown the first glyph's width and the range over the whole selection, while the
  // answer is worked out anew for each glyph by SetWidthOne.
  Obj list = CurrentCharSelection();
  Obj font = CurrentFont();
  if (SelectionSize(list) == 0 || !font || !gDialogs.setWidth) return;
  Obj first = MListAt(list, 0);
  Obj firstFont = first ? TagDictGet(first, tag::font) : nullptr;
  WidthRun run;
  // One limit serves the whole run. It comes from the em of the first glyph's font, or of the
  // current font when the first entry gives none.
  run.limit = SetWidthLimit(TagDictGetLong(firstFont ? firstFont : font, tag::em));
  // The starting values are the wrong way round on purpose, so the first width read replaces both.
  // The largest starts at the negative of 0x7FFFFFFF.
  Fixed smallest = 0x7FFFFFFF, largest = static_cast<Fixed>(0x80000001);
  for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
    if (Obj g = MListAt(list, i)) {
      const Fixed w = TagDictGetMReal(g, tag::width);
      smallest = std::min(smallest, w);
      largest = std::max(largest, w);
    }
  }
  if (!gDialogs.setWidth(first ? TagDictGetMReal(first, tag::width) : 0, smallest, largest, run.limit, &run.answer))
    return;
  ViewDoCharCommand(view, &SetWidthOne, reinterpret_cast<intptr_t>(&run), kCmdSetWidth);
}

void DoAlignWidthToGridMethod(Obj view, int32_t, int16_t) {
  const double grid = GridSpacing();
  ViewDoCharCommand(view, &AlignWidthOne, reinterpret_cast<intptr_t>(&grid), kCmdAlignPointsToGrid);
}

void DoAlignToGridMethod(Obj view, int32_t, int16_t modifiers) {
  CharGridRecord grid;
  // The record carries the grid in internal units, the modifier keys as the option bits, and
  // whether whole glyphs or just the selected parts are to be snapped.
  grid.grid = GridSpacing();
  grid.option = static_cast<uint16_t>(modifiers);
  grid.all = WholeGlyphs(view) ? 1 : 0;
  ViewDoCharCommand(view, &AlignPointsOne, reinterpret_cast<intptr_t>(&grid), kCmdAlignPointsToGrid);
}

void DoCorrectDirectionMethod(Obj view, int32_t, int16_t modifiers) {
  // Going through uint16_t keeps a modifier value with its top bit set from being sign-extended
  // when it is widened to the integer the runner passes on.
  ViewDoCharCommand(view, &CorrectDirectionOne, static_cast<uint16_t>(modifiers), kCmdCorrectDirection);
}

// Runs build(glyph) for each selected glyph and performs the command it
// answers (null: nothing to do), under a progress window.
template <typename Build>
void EachGlyphCommand(Obj view, int32_t number, const char* text, Build build) {
  Obj list = CurrentCharSelection();
  const int32_t n = SelectionSize(list);
  if (n == 0) return;
  // The list is held for the whole loop because performing commands may change the current
  // selection while the loop still reads from it.
  HeldRef holdList(list);
  Obj manager = ManagerOf(view);
  ProgressBegin(kProgressDialogId, n == 1 ? kProgressMarquee : 1, n, 0, 0, false);
  if (text) ProgressSetText(text);
  else ShowCommandProgressText(number);
  // A failure ends the loop, but it is caught here so that the progress window is closed and the
  // busy cursor cleared before it is raised again. Glyphs already performed stay changed.
  const CaughtFailure f = CatchFailure([&] {
    for (int32_t i = 0; i < n; ++i) {
      ProgressSetValue(0, i);
      Obj glyph = MListAt(list, i);
      if (!glyph) continue;
      if (Obj command = build(glyph, manager)) ViewPerformCharCommand(manager, command, glyph);
    }
  });
  ProgressEnd();
  SetBusyCursor(false);
  if (f.failed) RaiseFailure(f.code, f.value);
}

void DoRemoveOverlapMethod(Obj view, int32_t, int16_t) {
  // The flag is read once before the loop, so all the glyphs are treated alike: whole outlines, or
  // just what is selected inside them.
  const uint8_t whole = WholeGlyphs(view) ? 1 : 0;
  EachGlyphCommand(view, kCmdRemoveOverlap, "Removing overlap...",
                   [&](Obj glyph, Obj manager) { return CharRemoveOverlapCmd(glyph, manager, whole); });
}

// Hints > Autohint (920) in the font window: the item's check, as the
// menu toggled it, for each selected glyph: on remakes its hints from the
// outline through the installed autohinter, off marks them edited; one
// undo step per glyph that changes.
void DoAutoHintMethod(Obj view, int32_t, int16_t) {
  FontWaitForHints(CurrentFont());  // the open's own hints come first
  // Without an active menu, or without the item in it, the value stays 0 and the command acts as
  // if the check were off.
  int32_t value = 0;
  if (MMenu* m = ActiveMenu())
    for (const MenuElement& e : m->Elements())
      if (e.number == kCmdAutohint) value = e.value;
  EachGlyphCommand(view, kCmdAutohint, "Autohinting...",
                   [&](Obj glyph, Obj manager) { return HintCommand(nullptr, glyph, manager, kCmdAutohint, value); });
}

// Clean up paths (420): the dialog's settings, then each selected glyph
// cleaned through the model's command (one undo step per glyph) under a
// progress window whose Cancel stops the engine between runs.
void DoSimplifyPathsMethod(Obj view, int32_t, int16_t) {
  // With no dialog installed the command goes straight on; with one, a false answer cancels before
  // anything is touched.
  if (gDialogs.cleanUpPaths && !gDialogs.cleanUpPaths()) return;
  const uint8_t whole = WholeGlyphs(view) ? 1 : 0;
  EachGlyphCommand(view, kCmdCleanUpPaths, "Cleaning up paths...",
                   [&](Obj glyph, Obj manager) { return CharCleanUpPathsCmd(glyph, manager, whole); });
}

// Change weight (390): the Change Weight dialog, then each selected glyph
// through the runner (one undo step per glyph).
struct WeightRun {
  // Points at the parameters the dialog hands to its callback. It is null until the callback sets
  // it, so the runner may be started only from inside that callback.
  const ChangeWeightParams* params = nullptr;
  bool whole = false;
};
void ChangeWeightOne(Obj command, intptr_t data, int32_t) {
  const auto* run = reinterpret_cast<const WeightRun*>(data);
  ChangeWeightApply(command, *run->params, run->whole);
}
void DoChangeWeightMethod(Obj view, int32_t, int16_t) {
  // Kept between calls so the dialog can open with the former settings; the preference passed
  // along tells it whether to do so.
  static ChangeWeightParams params;
  WeightRun run;
  run.whole = WholeGlyphs(view);
  // The glyphs are changed from within the dialog's callback, while the parameters it refers to
  // are still alive.
  ChangeWeightDialog(&params, PrefGetValue(kPrefKeepSettings) != 0, [&](const ChangeWeightParams& p) {
    run.params = &p;
    ViewDoCharCommand(view, &ChangeWeightOne, reinterpret_cast<intptr_t>(&run), kCmdChangeWeight);
  });
}

// Expand stroke (400): the dialog's options, then each selected glyph.
struct StrokeRun {
  // The dialog's answer and the selection mode, passed unchanged to ExpandStrokeChar for each
  // glyph.
  ExpandStrokeAnswer answer;
  bool whole = false;
};
void ExpandStrokeOne(Obj command, intptr_t data, int32_t) {
  const auto* run = reinterpret_cast<const StrokeRun*>(data);
  ExpandStrokeChar(command, run->answer, run->whole);
}
void DoExpandStrokeMethod(Obj view, int32_t, int16_t) {
  static ExpandStrokeAnswer last;
  // With the preference off, the remembered answer is reset to the defaults before the dialog
  // opens.
  if (!PrefGetValue(kPrefKeepSettings)) last = ExpandStrokeAnswer{};
  StrokeRun run;
  run.answer = last;
  if (gDialogs.expandStroke && !gDialogs.expandStroke(&run.answer)) return;
  // Stored after the dialog was accepted, so a cancelled dialog does not alter the remembered
  // settings.
  last = run.answer;
  run.whole = WholeGlyphs(view);
  BusyCursorScope busy;
  ViewDoCharCommand(view, &ExpandStrokeOne, reinterpret_cast<intptr_t>(&run), kCmdExpandStroke);
}

// With alt set the advance is changed and the outline stays; otherwise the outline is moved inside
// its advance. The whole flag chooses between the entire glyph and the selected parts, and has no
// effect in the alt case.
struct CenterRun {
  bool alt = false;
  bool whole = false;
};
// One glyph centred between its sidebearings: the outline (with what moves
// along with it) moved on a deep copy whose parts are then written through
// the command, or (Alt) the advance moved.
void CenterOne(Obj command, intptr_t data, int32_t) {
  const auto* run = reinterpret_cast<const CenterRun*>(data);
  Obj glyph = EditCommandDictionary(command);
  if (!glyph) return;
  FixRect bbox = kFixRectEmpty;
  CharGetBBox(glyph, &bbox);
  if (bbox.right < bbox.left) return;  // no contour
  const Fixed width = TagDictGetMReal(glyph, tag::width);
  if (run->alt) {
    // The new advance becomes left plus right, which makes both sidebearings equal. With a width
    // of 600 and a box from 50 to 450 the change is -100, giving 500 with 50 on each side. A
    // negative result is stored as 0.
    const Fixed change = CenterWidthChange(width, bbox);
    if (change == 0) return;
    TagDictPutMReal(command, tag::width, 0, std::max<Fixed>(0, width + change));
    Send<sel::TagDictChanged_t>(command, tag::width);
    return;
  }
  FixRect box = bbox;
  // The box to be centred is that of the selected points, components and bitmaps. A glyph with
  // none of these selected is left alone, even when others in the run are changed.
  if (!run->whole) {
    SelectionSummary summary;
    if (CharGetSelectionBounds(glyph, &summary, kSelectPoints | kSelectComponents | kSelectBitmaps) <= 0) return;
    box = summary.overall;
    if (box.right < box.left) return;
  }
  // With a width of 600 and a box from 50 to 450 the move is 50, so the box ends at 100 to 500
  // with 100 on either side.
  const Fixed move = CenterMove(width, box);
  if (move == 0) return;
  // The transform works on a deep copy so the glyph itself stays as it was until the parts are put
  // through the command; moving the original directly would bypass the command.
  Obj copy = CharCloneDeep(glyph);
  HeldRef holdCopy(copy);
  // The whole glyph moves but its advance stays: the copy's width is set
  // back by the move the transform adds to it.
  TagDictPutMReal(copy, tag::width, 0, width - move);
  CharTransformLayer(copy, run->whole ? kLayerWhole : kLayerSelection, 0, Translation(move, 0), nullptr);
  // The width is not in this list, so the glyph's advance is not written by the move. Tags missing
  // from the copy are skipped.
  for (uint16_t t : {tag::path, tag::bits, tag::hints, tag::guidelines}) {
    if (Obj value = TagDictGet(copy, t)) {
      TagDictPutObj(command, t, 0, value);
      Send<sel::TagDictChanged_t>(command, t);
    }
  }
  // The base point follows the outline when the whole glyph moves, and stays when just a selection
  // does.
  FixPoint base{};
  if (run->whole && TagDictGetPoint(copy, tag::basePoint, &base)) {
    TagDictPutPoint(command, tag::basePoint, 0, base);
    Send<sel::TagDictChanged_t>(command, tag::basePoint);
  }
}

void DoCenterCharMethod(Obj view, int32_t, int16_t modifiers) {
  CenterRun run;
  run.alt = (modifiers & kModAlt) != 0;
  run.whole = WholeGlyphs(view);
  ViewDoCharCommand(view, &CenterOne, reinterpret_cast<intptr_t>(&run), kCmdCenterChar);
}

// One glyph with points selected in an outline view takes the middle of those points and asks
// nothing. In the other cases the dialog asks, starting from the first glyph's base point or the
// origin.
void DoSetBasepointMethod(Obj view, int32_t, int16_t) {
  Obj list = CurrentCharSelection();
  const int32_t n = SelectionSize(list);
  if (n == 0) return;
  Obj first = MListAt(list, 0);
  FixPoint point{};
  if (first) TagDictGetPoint(first, tag::basePoint, &point);
  bool chosen = false;
  if (n == 1 && first && ObjectIsKindOf(view, kClass_OutlineView)) {
    SelectionSummary summary;
    // A box whose left lies beyond its right is empty and gives no middle, so the dialog is used
    // instead.
    if (CharGetSelectionBounds(first, &summary, kSelectPoints) > 0 && summary.points.left <= summary.points.right) {
      // The sum is made in 64 bits because two large 16.16 coordinates can overflow 32. Points
      // from x 100 to x 300 give 200. The result is clamped below as well, so a middle at 1200
      // becomes 1000.
      point.x = static_cast<Fixed>((static_cast<int64_t>(summary.points.left) + summary.points.right) / 2);
      point.y = static_cast<Fixed>((static_cast<int64_t>(summary.points.bottom) + summary.points.top) / 2);
      chosen = true;
    }
  }
  if (!chosen) {
    if (!gDialogs.setBasepoint || !gDialogs.setBasepoint(&point, kBasePointLimit)) return;
  }
  // The dialog's limits hold whatever it answers.
  point.x = std::clamp(point.x, -kBasePointLimit, kBasePointLimit);
  point.y = std::clamp(point.y, -kBasePointLimit, kBasePointLimit);
  BusyCursorScope busy;
  ViewDoCharCommand(view, &PutBasePointOne, reinterpret_cast<intptr_t>(&point), kCmdSetBasepoint);
}

void DoResetBasepointMethod(Obj view, int32_t, int16_t) {
  // The reset is a plain base point of zero given to PutBasePointOne, under the same command
  // number as setting one.
  const FixPoint origin{};
  BusyCursorScope busy;
  ViewDoCharCommand(view, &PutBasePointOne, reinterpret_cast<intptr_t>(&origin), kCmdSetBasepoint);
}

void DoNewMetricsMethod(Obj view, int32_t, int16_t) {
  Obj window = Send<sel::MViewGetWindow_t>(view);
  if (!gDialogs.newMetricsWindow) return;
  Obj list = CurrentCharSelection();
  // The window gets a list of its own, so later changes to the selection's list do not alter what
  // it was given.
  Obj copy = Send<sel::NewMList_t>(kClass_MList);
  HeldRef hold(copy);
  // At most the first 100 glyphs are taken. An empty selection still opens the window, with an
  // empty list.
  for (int32_t i = 0, n = std::min<int32_t>(SelectionSize(list), 100); i < n; ++i)
    if (Obj g = MListAt(list, i)) MListInsLast(copy, g);
  BusyCursorScope busy;
  Obj fontWindow = window ? WinGetTopParent(window, kClass_FontWin) : nullptr;
  gDialogs.newMetricsWindow(fontWindow, copy);
}

// The Kerning Pairs preview's painting: glyphs drawn by DrawCharInRect on
// the dialog's painter.  One above the other, a glyph's baseline sits its
// ascent below its start.
bool PreviewMeasure(Obj c, double left, double top, double right, double bottom, bool vertical, double* advance) {
  // The advance is written only on success, so a caller must not read it after a false answer.
  // Vertical setting takes the downward measure, horizontal the one across.
  int32_t across = 0, down = 0;
  if (!MeasureCharInRect(c, left, top, right, bottom, vertical, &across, &down)) return false;
  *advance = vertical ? down : across;
  return true;
}
void PreviewFillWhite(void* context, double left, double top, double right, double bottom) {
  // Qt's rectangle takes a width and a height, so the right and bottom edges are converted. A null
  // painter draws nothing.
  if (auto* p = static_cast<QPainter*>(context)) p->fillRect(QRectF(left, top, right - left, bottom - top), Qt::white);
}
void PreviewGlyph(void* context, Obj c, double left, double top, double right, double bottom, bool vertical,
                  double grey) {
  auto* p = static_cast<QPainter*>(context);
  if (!p) return;
  if (!vertical) {
    DrawCharInRect(c, p, left, top, right, bottom, false, false, grey, false);
    return;
  }
  CharPlacement place;
  Obj font = TagDictGet(c, tag::font);
  // The placement is worked out just for its scale, which turns the font's ascent into painter
  // units. Without a font or a placement the glyph is not drawn.
  if (!font || !CharPlacementInRect(c, left, top, right, bottom, false, false, true, &place)) return;
  // An ascent of 800 at a scale of 0.05 moves the rectangle down by 40, so the top of the glyph's
  // ascent meets the start position.
  const double ascent = FixedToDouble(TagDictGetMReal(font, tag::ascent)) * place.scale;
  DrawCharInRect(c, p, left, top + ascent, right, bottom + ascent, false, false, grey, true);
}
// Draws a grey frame and a white one shifted by one pixel, which together look engraved. A
// one-pixel Qt outline covers one pixel more than its given size, so the size less 2 keeps both
// frames inside the box.
void PreviewFrame(void* context, const DlgRect& box) {
  auto* p = static_cast<QPainter*>(context);
  if (!p || box.width < 2 || box.height < 2) return;
  // Pen, brush and render hints are restored at the end, since the painter belongs to the caller
  // and is used for the glyphs too.
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setBrush(Qt::NoBrush);
  p->setPen(QColor(160, 160, 160));
  p->drawRect(box.x, box.y, box.width - 2, box.height - 2);
  p->setPen(Qt::white);
  p->drawRect(box.x + 1, box.y + 1, box.width - 2, box.height - 2);
  p->restore();
}

// Metrics > Edit kerning...: the Kerning Pairs dialog on the current font.
// OK writes the pairs, marks the document changed and posts the change.
void DoEditKerningMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font) return;
  HeldRef hold(font);
  EditKerningPairs(font);
  // The menu states and previews are refreshed whether or not the dialog changed something, since
  // its outcome is not looked at here.
  if (Obj doc = TagDictGet(font, tag::document)) DocUpdateMenuStates(doc);
  FontViewMarkPreviewsStale(font, false);
}

void DoClearKerningMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font) return;
  SysBeep();
  const std::string remove = "Remove", cancel = "Cancel";
  const std::string explanation =
      "This will remove all the kerning pairs in this font. Click Remove to remove the kerning pairs, or click Cancel "
      "to leave the font unchanged.";
  // Warning icon, the second button the default.
  if (AlertShow(0x21 | 0x100, &remove, &cancel, nullptr, "Do you really wish to remove all kerning pairs in this font?",
                &explanation) != kAlertIdOK)
    return;
  // Both directions are replaced by new, empty kerning objects instead of being emptied in place.
  // The adopt flag hands the new reference to the dictionary, so nothing is released here.
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
  TagDictPutObj(font, tag::vertKernPairs, kTagPutAdopt, NewKerning());
  PostFact(DictChangedName(), TagDictGet(font, tag::vertKernPairs));
  if (Obj doc = TagDictGet(font, tag::document)) {
    DocMakeDirty(doc, true);
    DocUpdateMenuStates(doc);
  }
}

// The reader flags of the import's include choice.
int32_t ImportFlags(int16_t include) {
  switch (include) {
    case 1: return kMetricsKerning;
    case 2: return kMetricsWidths;
    case 3: return kMetricsWidths | kMetricsKerning;
    case 4: return kMetricsHeader;
    default: return 0;
  }
}

void DoImportMetricsMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font) return;
  int16_t include = 0;
  std::string path;
  // An installed dialog supplies both the path and the include choice; otherwise the built-in
  // prompt does, starting from the stored options. An empty path means the user cancelled.
  if (gDialogs.importMetrics) {
    path = gDialogs.importMetrics(&include);
  } else {
    MetricsImportOptions options = LoadMetricsImportOptions();
    path = PromptImportMetrics(&include, &options, true);
  }
  const int32_t flags = ImportFlags(include);
  if (path.empty() || flags == 0) return;
  HeldRef hold(font);
  // Facts are not routed while the reader changes the font, so views are not redrawn from a
  // half-read state. Routing has to be back on before changed() posts, and before a failure leaves
  // this method.
  SetFactRouting(false);
  bool ok = false;
  const CaughtFailure f = CatchFailure([&] { ok = FMRW::FMRead(font, path, flags); });
  SetFactRouting(true);
  // Announces just the parts the flags asked for: kerning by its own dictionary, widths and header
  // by the font. The document is then marked dirty and the previews stale.
  const auto changed = [&] {
    if (flags & kMetricsKerning) PostFact(DictChangedName(), TagDictGet(font, tag::kernPairs));
    if (flags & (kMetricsWidths | kMetricsHeader)) PostFact(DictChangedName(), font);
    if (Obj doc = TagDictGet(font, tag::document)) DocMakeDirty(doc, true);
    FontViewMarkPreviewsStale(font, true);
  };
  if (f.failed) {
    // A Stop (or running out of memory) in a text file keeps what was read
    // before it: the views and the document are told of it.
    if (f.code == kFailStop || f.code == kFailNoMemory) changed();
    RaiseFailure(f.code, f.value);
  }
  // The reader returned without a failure but did not accept the file, so it is reported as an
  // unknown format and no change is announced.
  if (!ok) RaiseFailure(kFailUnknownFormat, 0);
  changed();
}

// A save prompt with the filter text ("label|patterns|").
std::string SavePrompt(const std::string& proposed, const std::string& filter) {
  // An installed hook replaces the prompt altogether. Either way an empty string stands for a
  // cancelled prompt, and callers stop on it.
  if (gDialogs.savePath) return gDialogs.savePath(proposed, filter);
  FilePromptDialog dialog(true, QString(), ParseFileFilter(filter), 0);
  dialog.SetApplyExtension(true);
  if (!proposed.empty()) dialog.SetTypedName(proposed);
  if (!RunFilePrompt(&dialog)) return {};
  return dialog.ChosenPath();
}

void ReportWriteFailure(const std::string& path, const std::string& reason) {
  // The two placeholders are filled in order from the list passed to the alert: first the path,
  // then the reason.
  const std::string explanation = "The file %S could not be written: %S";
  AlertShow(0x20, nullptr, nullptr, nullptr, "Cannot export the file.", &explanation, {path, reason});
}

void DoExportEncodingMethod(Obj, int32_t, int16_t modifiers) {
  Obj font = CurrentFont();
  Obj glyphs = nullptr;
  // With Alt held the export covers the selected glyphs and takes the font of the first of them.
  // Otherwise the glyph list stays null, which EncodingExportText reads as the whole encoding.
  if (modifiers & kModAlt) {
    glyphs = CurrentCharSelection();
    if (SelectionSize(glyphs) == 0) return;
    if (Obj first = MListAt(glyphs, 0)) font = TagDictGet(first, tag::font);
  }
  if (!font) return;
  const std::string path = SavePrompt("", "Text files (*.txt)|*.txt|All files (*.*)|*.*|");
  if (path.empty()) return;
  const std::string text = EncodingExportText(font, glyphs);
  std::string error;
  if (!WriteFileReplacing(path, text, &error)) ReportWriteFailure(path, error);
}

// ---- Selection information ----
// Gives the glyph (its command) a name: a name the font's encoding does not
// hold is written at the glyph's code; one another code holds swaps the two
// entries.  The encoding is the glyph's font's own, per call.
void RenameGlyph(Obj command, Obj font, const std::string& text) {
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  if (!vector || text.empty()) return;
  Obj name = InternMName(text.c_str());  // retained for this call; the encoding keeps its own
  HeldRef hold(name);
  // The held reference now keeps the name alive for this call, so the one that came with interning
  // is given back here; without this release the count would stay one too high.
  ObjectRelease(name);
  const int32_t code = TagDictGetLong(command, tag::charNum);
  const int32_t other = EncodingFindName(name, vector);
  if (other == code) return;
  // A glyph whose code lies outside the encoding has no entry to write, so neither branch renames
  // it.
  if (other < 0) {
    if (code < 0 || code >= PsOpLength(vector)) return;
    Send<sel::CmdPsOpPut_t>(command, vector, code, name);
  } else {
    if (code < 0 || code >= PsOpLength(vector)) return;
    // Swapping keeps a name from standing at two codes. Giving the glyph at 65 the name held at 66
    // leaves that name at 65 and the former name of 65 at 66.
    Send<sel::CmdPsOpSwap_t>(command, vector, code, other);
  }
  // The notice goes to the font and not to the glyph's command, because the encoding is the
  // font's.
  Send<sel::TagDictChanged_t>(font, tag::Encoding);
}

// Sets another glyph's Unicode value (-1 removes it) as its own undo step.
void SetOtherUnicode(Obj manager, Obj glyph, int32_t value) {
  // The command is retained for the time it is filled and performed. A failure on the way is
  // caught so that the reference is released before the failure is raised again.
  Obj command = ObjectRetain(NewECharCmd(glyph, manager, static_cast<uint16_t>(kCmdElementInfo)));
  const CaughtFailure f = CatchFailure([&] {
    if (value < 0) {
      Send<sel::TagDictRemove_t>(command, tag::Unicode);
    } else {
      TagDictPutLong(command, tag::Unicode, 0, value);
    }
    Send<sel::TagDictChanged_t>(command, tag::Unicode);
    Send<sel::PerformIt_t>(command);
  });
  ObjectRelease(command);
  if (f.failed) RaiseFailure(f.code, f.value);
}

struct InfoRun {
  // The dialog's answer is shared by all glyphs of the run; the manager is needed to make the
  // separate command for another glyph that gives up its Unicode value.
  GlyphInfoAnswer answer;
  Obj manager = nullptr;
};
// The order matters: the style, the given name and the given Unicode value go in first, and then
// mode 1 derives the name from the Unicode value or mode 3 the value from the name. Other modes
// derive nothing.
void ApplyGlyphInfoOne(Obj command, intptr_t data, int32_t) {
  const auto* run = reinterpret_cast<const InfoRun*>(data);
  Obj glyph = EditCommandDictionary(command);
  Obj font = TagDictGet(command, tag::font);
  if (!glyph || !font) return;
  const GlyphInfoAnswer& a = run->answer;
  if (a.style) {
    // The Type 3 style on a copy of the glyph's own (a new one when it has
    // none), stored only when it differs.
    Obj old = TagDictGet(command, tag::style);
    Obj style = old && ObjectIsKindOf(old, kClass_KipStyle) ? Send<sel::Clone_t>(old)
                                                             : NewStyleOf(0, 0, false, 0, 0, 0, 0);
    HeldRef holdStyle(style);
    const int32_t flags = TagDictGetLong(style, tag::flags);
    // The dialog governs the low seven bits and the higher ones are kept. Flags of 0x183 with an
    // answer of 0x05 give 0x185.
    const int32_t now = (flags & ~0x7F) | (a.styleFlags & 0x7F);
    // A glyph without a style gets the new one stored even if the values match its defaults,
    // because a missing style counts as a difference.
    const bool differs = !old || flags != now || TagDictGetMReal(style, tag::fillGray) != a.fillGray ||
                         TagDictGetMReal(style, tag::lineGray) != a.lineGray ||
                         TagDictGetMReal(style, tag::strokeWidth) != a.strokeWidth;
    if (differs) {
      TagDictPutLong(style, tag::flags, 0, now);
      TagDictPutMReal(style, tag::fillGray, 0, a.fillGray);
      TagDictPutMReal(style, tag::lineGray, 0, a.lineGray);
      TagDictPutMReal(style, tag::strokeWidth, 0, a.strokeWidth);
      TagDictPutObj(command, tag::style, 0, style);
      Send<sel::TagDictChanged_t>(command, tag::style);
    }
  }
  if (!a.name.empty()) RenameGlyph(command, font, a.name);
  // A value of -2 leaves the Unicode value alone, other negative values remove it, and the rest
  // set it. The former value is -1 when the glyph had none.
  if (a.unicode != -2) {
    const int32_t former = TagDictKnown(command, tag::Unicode) ? TagDictGetLong(command, tag::Unicode) : -1;
    if (a.unicode < 0) {
      if (former >= 0) {
        Send<sel::TagDictRemove_t>(command, tag::Unicode);
        Send<sel::TagDictChanged_t>(command, tag::Unicode);
      }
    } else if (a.unicode != former) {
      // Another glyph holding the value takes this one's former value.
      const int32_t holder = FontCharNumForUnicode(font, a.unicode);
      const int32_t self = TagDictGetLong(command, tag::charNum);
      if (holder >= 0 && holder != self)
        if (Obj other = FontGetChar(font, holder, nullptr, 0)) SetOtherUnicode(run->manager, other, former);
      TagDictPutLong(command, tag::Unicode, 0, a.unicode);
      Send<sel::TagDictChanged_t>(command, tag::Unicode);
    }
  }
  if (a.mode == 1) {
    if (TagDictKnown(command, tag::Unicode)) {
      const std::string name = UnicodeToGlyphName(TagDictGetLong(command, tag::Unicode));
      if (!name.empty()) RenameGlyph(command, font, name);
    }
  } else if (a.mode == 3) {
    const int32_t code = TagDictGetLong(command, tag::charNum);
    Obj vector = TagDictGet(font, tag::Encoding);
    Obj name = vector ? EncodingObjGetName(vector, code) : nullptr;
    const int32_t derived = name ? GlyphNameToUnicode(name) : -1;
    const int32_t former = TagDictKnown(command, tag::Unicode) ? TagDictGetLong(command, tag::Unicode) : -1;
    if (derived != former) {
      const int32_t holder = derived >= 0 ? FontCharNumForUnicode(font, derived) : -1;
      // A derived value is taken when no other glyph holds it. Unlike a typed value it does not
      // push another glyph aside: if it is in use elsewhere, or the name yields none, this glyph's
      // former value is removed.
      if (derived >= 0 && (holder < 0 || holder == code)) {
        TagDictPutLong(command, tag::Unicode, 0, derived);
      } else if (former >= 0) {
        Send<sel::TagDictRemove_t>(command, tag::Unicode);
      }
      Send<sel::TagDictChanged_t>(command, tag::Unicode);
    }
  }
}

// ---- the selection summary and the information dialogs ----
struct SelectionInfo {
  bool whole = false;   // whole glyphs: the view's flag, or nothing selected inside the one glyph
  Obj list = nullptr;
  int32_t count = 0;
  SelectionSummary inside;  // only with exactly one glyph selected
  int32_t total = 0;
  bool onePoint = false, oneComponent = false, oneBitmap = false;
};

// The summary of the view's selection; false without a selected glyph.
bool SummariseSelection(Obj view, SelectionInfo* s) {
  s->list = CurrentCharSelection();
  s->count = SelectionSize(s->list);
  if (s->count == 0) return false;
  s->whole = WholeGlyphs(view);
  if (s->count == 1) {
    if (Obj glyph = MListAt(s->list, 0)) {
      s->total = CharGetSelectionBounds(glyph, &s->inside,
                                        kSelectPoints | kSelectComponents | kSelectBitmaps | kSelectZones | kHintKinds);
      // A negative answer is counted as nothing selected.
      s->total = std::max(s->total, 0);
    }
    // One glyph with nothing selected inside it is handled as a whole glyph, whatever the view's
    // flag says.
    if (s->total == 0) s->whole = true;
    // With a single item selected, at most one of these flags comes out true; a selected zone or
    // hint sets none of them.
    if (s->total == 1) {
      s->onePoint = s->inside.pointCount == 1;
      s->oneComponent = s->inside.componentCount == 1;
      s->oneBitmap = s->inside.bitmapCount == 1;
    }
  }
  return true;
}

int32_t SelectedLayer() {
  static Obj n = nullptr;
  if (!n) n = InternMName("SelectedLayer");
  // The layer is read from the blackboard, where it is posted as a fact, and not from the view.
  return PeekFactInteger(n);
}

// Whether the view shows its hints layer (layer 3), by its layer hook.
bool HintsLayerShown(Obj view) {
  // The hook receives the address of the flags as an integer, and the flags count only when its
  // answer is not zero.
  uint32_t flags = 0;
  return Send<sel::ViewGetSetLayerInfo_t>(view, 3, reinterpret_cast<intptr_t>(&flags)) != 0 &&
         (flags & kLayerFlagVisible) != 0;
}

// The kind of a glyph's hint set: 1 for the ordinary set, 0 for none.
int32_t CharHintsKind(Obj hints) { return hints && ObjectIsKindOf(hints, kClass_CharHint) ? 1 : 0; }

// The tests run from the most specific case to the general one, and the first that fits wins. On
// layer 0, one selected point together with one component is neither a point nor a composite case,
// so it falls through to the hints or glyph dialog.
ElementInfoDialog Choose(Obj view, const SelectionInfo& s) {
  Obj first = MListAt(s.list, 0);
  if (!first) return ElementInfoDialog::kNone;
  if (!s.whole) {
    const int32_t layer = SelectedLayer();
    const SelectionSummary& in = s.inside;
    // When more than one thing is selected, the layer settles whether a single point is meant:
    // layer 0 requires that no component is selected too, layer 1 no bitmap, and layer 2 accepts
    // the point regardless.
    const bool pointByLayer = in.pointCount == 1 && ((layer == 0 && in.componentCount == 0) ||
                                                     (layer == 1 && in.bitmapCount == 0) || layer == 2);
    if (s.onePoint || pointByLayer) return ElementInfoDialog::kPoint;
    if (layer == 3 && in.zoneCount > 0) return ElementInfoDialog::kZones;
    if (s.oneComponent || (layer == 0 && in.componentCount == 1 && in.pointCount == 0))
      return ElementInfoDialog::kComposite;
    if (HintsLayerShown(view) && CharHintsKind(TagDictGet(first, tag::hints)) == 1) return ElementInfoDialog::kHints;
  }
  return ElementInfoDialog::kGlyph;
}

// Runs dialog() with a stand-in in the owner's tag; the original is put
// back when it ends, also when it fails (the failure is raised again).
template <typename Dialog>
bool WithStandIn(Obj owner, uint16_t t, Obj standIn, Dialog dialog) {
  Obj saved = TagDictGet(owner, t);
  HeldRef holdSaved(saved);
  HeldRef holdStandIn(standIn);
  TagDictPutObj(owner, t, 0, standIn);
  bool ok = false;
  const CaughtFailure f = CatchFailure([&] { ok = dialog(); });
  // The original goes back after OK as well; the caller then stores the edited value in its own
  // way. A failure while restoring is caught separately so it does not replace the dialog's own
  // failure.
  CatchFailure([&] {
    if (saved) {
      TagDictPutObj(owner, t, 0, saved);
    } else {
      TagDictRemove(owner, t);
    }
  });
  if (f.failed) RaiseFailure(f.code, f.value);
  return ok;
}

// A cancelled dialog: the view shows the restored state again.
void Redisplay(Obj view) {
  if (!view) return;
  Send<sel::MViewInvalidate_t>(view, nullptr);
  // Not every view answers this message, so it is asked first. Where it is answered, it follows
  // the invalidation.
  if (ObjectRespondsTo(view, sel::ApexViewUpdate)) Send<sel::ApexViewUpdate_t>(view);
}

struct TagRun {
  uint16_t tag = 0;
  Obj value = nullptr;
};
// The dialog's result (a copy of it) into the tag of one glyph.
void ApplyTagOne(Obj command, intptr_t data, int32_t) {
  const auto* run = reinterpret_cast<const TagRun*>(data);
  // Each glyph receives a clone of its own. Storing the same object in several glyphs would make a
  // later edit of one show in all of them.
  Obj copy = Send<sel::Clone_t>(run->value);
  HeldRef hold(copy);
  TagDictPutObj(command, run->tag, 0, copy);
  Send<sel::TagDictChanged_t>(command, run->tag);
}

// A glyph's tag ("path" or "hints") edited on a copy by a dialog, then
// applied to every selected glyph as one step each.
void EditGlyphTag(Obj view, Obj glyph, uint16_t t, bool standIn, bool (*dialog)(Obj, Obj)) {
  // With standIn set, the glyph holds the copy while the dialog runs, so views drawing the glyph
  // see the edits; otherwise the copy is edited apart from it. A glyph without the tag, or a
  // dialog that is not installed, ends the command quietly.
  Obj original = TagDictGet(glyph, t);
  if (!original || !dialog) return;
  Obj copy = Send<sel::Clone_t>(original);
  HeldRef hold(copy);
  const bool ok = standIn ? WithStandIn(glyph, t, copy, [&] { return dialog(glyph, copy); }) : dialog(glyph, copy);
  if (!ok) {
    Redisplay(view);
    return;
  }
  // By now the glyph holds its original value again, so the runner's commands start from the state
  // before the dialog.
  TagRun run{t, copy};
  ViewDoCharCommand(view, &ApplyTagOne, reinterpret_cast<intptr_t>(&run), kCmdElementInfo);
}

// The font's zones edited by the dialog on a copy standing in "yZones";
// OK stores the edited zones and announces the font.
void EditFontZones(Obj view, Obj font) {
  if (!font || !gDialogs.alignmentZones) return;
  FontWaitForHints(font);  // the zones the open's pass makes come first
  Obj original = TagDictGet(font, tag::yZones);
  // A font without zones starts from a new, empty set, which is stored only if the dialog is
  // accepted.
  Obj copy = original ? Send<sel::Clone_t>(original) : NewBlueZone();
  HeldRef hold(copy);
  if (!WithStandIn(font, tag::yZones, copy, [&] { return gDialogs.alignmentZones(font, copy); })) {
    Redisplay(view);
    return;
  }
  TagDictPutObj(font, tag::yZones, 0, copy);
  PostFact(DictChangedName(), font);
}

void GlyphInfo(Obj view, Obj list, Obj first) {
  if (!gDialogs.glyphInfo) return;
  InfoRun run;
  // ApplyGlyphInfoOne needs the manager to build a command for a glyph outside the run.
  run.manager = ManagerOf(view);
  if (!gDialogs.glyphInfo(first, &run.answer)) return;
  // A name given to several glyphs would swap them round in turn: only the
  // first takes it.
  if (SelectionSize(list) > 1) run.answer.name.clear();
  ViewDoCharCommand(view, &ApplyGlyphInfoOne, reinterpret_cast<intptr_t>(&run), kCmdElementInfo);
  // The font is announced once after the whole run, since names and Unicode values can affect more
  // than the selected glyphs.
  if (Obj font = TagDictGet(first, tag::font)) PostFact(DictChangedName(), font);
}

void DoElementInfoMethod(Obj view, int32_t, int16_t) {
  SelectionInfo s;
  if (!SummariseSelection(view, &s)) return;
  Obj first = MListAt(s.list, 0);
  if (!first) return;
  // The list and the first glyph are held while a dialog runs, because the selection may change in
  // the meantime.
  HeldRef holdList(s.list);
  HeldRef holdFirst(first);
  switch (Choose(view, s)) {
    case ElementInfoDialog::kPoint: return EditGlyphTag(view, first, tag::path, true, gDialogs.pointInfo);
    case ElementInfoDialog::kZones: return EditFontZones(view, TagDictGet(first, tag::font));
    case ElementInfoDialog::kComposite: return EditGlyphTag(view, first, tag::path, false, gDialogs.compositeInfo);
    case ElementInfoDialog::kHints: return EditGlyphTag(view, first, tag::hints, true, gDialogs.hintInfo);
    case ElementInfoDialog::kGlyph: return GlyphInfo(view, s.list, first);
    case ElementInfoDialog::kNone: return;
  }
}

// Alignment zones: the dialog edits the font's own zones; Cancel puts the
// copy made first back.
void DoBlueZonesMethod(Obj view, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font || !gDialogs.alignmentZones) return;
  HeldRef holdFont(font);
  FontWaitForHints(font);  // the zones the open's pass makes come first
  Obj zones = TagDictGet(font, tag::yZones);
  const bool had = zones != nullptr;
  // The dialog works on the zones object inside the font, so a copy has to be made beforehand;
  // there would be nothing to go back to on Cancel otherwise.
  Obj copy = had ? Send<sel::Clone_t>(zones) : nullptr;
  HeldRef holdCopy(copy);
  // A font without zones gets a new set for the dialog to edit. On Cancel the tag is removed
  // again, which leaves the font without zones as before.
  if (!had) {
    zones = NewBlueZone();
    TagDictPutObj(font, tag::yZones, kTagPutAdopt, zones);
  }
  bool ok = false;
  const CaughtFailure f = CatchFailure([&] { ok = gDialogs.alignmentZones(font, zones); });
  // Cancel and failure share the restoring step. The failure is raised after it, and only a plain
  // Cancel redraws the view.
  if (f.failed || !ok) {
    CatchFailure([&] {
      if (had) {
        TagDictPutObj(font, tag::yZones, 0, copy);
      } else {
        TagDictRemove(font, tag::yZones);
      }
    });
    if (f.failed) RaiseFailure(f.code, f.value);
    Redisplay(view);
    return;
  }
  PostFact(DictChangedName(), font);
}

// Whether the font's document has a bitmap strike.
bool HasStrikes(Obj font) {
  Obj doc = font ? TagDictGet(font, tag::document) : nullptr;
  Obj strikes = doc ? TagDictGet(doc, tag::bitmapFonts) : nullptr;
  return strikes && ObjectIsKindOf(strikes, kClass_MList) && MListSize(strikes) > 0;
}

// Open bitmap window: one per selected glyph through the font window,
// offering to make strikes first when the font has none.
void DoNewBitmapMethod(Obj view, int32_t, int16_t) {
  Obj window = Send<sel::MViewGetWindow_t>(view);
  if (window && ObjectIsKindOf(window, kClass_BitmapWin)) return;
  Obj list = CurrentCharSelection();
  const int32_t n = SelectionSize(list);
  if (n == 0) return;
  HeldRef holdList(list);
  Obj first = MListAt(list, 0);
  Obj font = first ? TagDictGet(first, tag::font) : CurrentFont();
  if (!font) return;
  if (!HasStrikes(font)) {
    const std::string create = "Create", cancel = "Cancel";
    const std::string explanation = "This font doesn't have any bitmaps yet. Would you like to create some bitmaps now?";
    if (AlertShow(0x31, &create, &cancel, nullptr, "Font doesn't have bitmaps", &explanation) != kAlertIdOK) return;
    if (gDialogs.bitmapInfo) gDialogs.bitmapInfo(font);
    // The dialog may have been closed without making a strike, so the check is repeated before a
    // window is opened.
    if (!HasStrikes(font)) return;
  }
  if (!AskBeforeOpeningWindows(n)) return;
  Obj fontWindow = window ? WinGetTopParent(window, kClass_FontWin) : nullptr;
  // The font window opens the bitmap windows, so without one nothing happens.
  if (!fontWindow) return;
  BusyCursorScope busy;
  for (int32_t i = 0; i < n; ++i)
    if (Obj g = MListAt(list, i)) Send<sel::DoOpenBitmapChar_t>(fontWindow, TagDictGetLong(g, tag::charNum));
}

void DoFontInfoMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  // The zone fields show the font's zones: hints still being made first.
  FontWaitForHints(font);
  if (font && gDialogs.fontInfo) gDialogs.fontInfo(font);
}

// Generate's minimal prompt: the save prompt with the two formats.
bool DefaultGeneratePrompt(Obj font, int* format, std::string* path) {
  std::string fontName;
  if (font) {
    // A negative length, as for a missing name, is taken as 0. The two extra bytes leave room for
    // the terminator, and reading back through c_str drops the unused rest.
    const int32_t length = std::max(TagDictGetStrLength(font, tag::name), 0);
    std::string buffer(static_cast<size_t>(length) + 2, '\0');
    if (TagDictGetStrN(font, tag::name, buffer.data(), static_cast<int32_t>(buffer.size())))
      fontName = buffer.c_str();
  }
  const std::vector<FileFilter> filters = ParseFileFilter("TrueType font (*.ttf)|*.ttf|OpenType font (*.otf)|*.otf|");
  // The hook returns just a path, so the format is read from its ending: one ending in .otf with
  // something before it gives format 1, and the rest give 0, TrueType. With the built-in prompt
  // the chosen filter decides instead.
  if (gDialogs.savePath) {
    *path = gDialogs.savePath(SafeProposedFileName(fontName, ".ttf"),
                              "TrueType font (*.ttf)|*.ttf|OpenType font (*.otf)|*.otf|");
    *format = path->size() > 4 && path->compare(path->size() - 4, 4, ".otf") == 0 ? 1 : 0;
    return !path->empty();
  }
  FilePromptDialog dialog(true, QString::fromUtf8("Generate font files"), filters, 0);
  dialog.SetApplyExtension(true);
  dialog.SetExtensionSync(true);
  dialog.SetTypedName(SafeProposedFileName(fontName, ".ttf"));
  if (!RunFilePrompt(&dialog)) return false;
  *path = dialog.ChosenPath();
  *format = dialog.SelectedFilterIndex() == 1 ? 1 : 0;
  return !path->empty();
}

void DoGenerateFontsMethod(Obj, int32_t, int16_t) {
  Obj font = CurrentFont();
  if (!font) return;
  HeldRef hold(font);
  FontWaitForHints(font);  // generated with the hints the open makes
  // An installed dialog takes over the whole command, after the hints are finished.
  if (gDialogs.generateFonts) return gDialogs.generateFonts(font);
  int format = 0;
  std::string path;
  if (!(gGeneratePrompt ? gGeneratePrompt : &DefaultGeneratePrompt)(font, &format, &path)) return;
  GenerationRequest request;
  request.targetPath = path;
  // The results are told once the busy cursor is gone.
  GenerationAlertsHeld results;
  const CaughtFailure caught = CatchFailure([&] {
    // The cursor scope sits inside the caught block so that it has ended before the results are
    // shown. A failure is raised after the results, so both reach the user.
    BusyCursorScope busy;
    if (format == 1) {
      OpenType::GenerateFont(font, request);
    } else {
      request.flags = kGenerateTrueTypeName;
      TrueType::GenerateFont(font, request);
    }
  });
  results.Show();
  if (caught.failed) RaiseFailure(caught.code, caught.value);
}

// Fills the method table of the view class. It is called through InstallFontCommands, which sees
// to it that this happens once per process.
void Install() {
  const ClassIndex c = kClass_VNView;
  SetMethod<sel::DoGenerateFonts_t>(c, &DoGenerateFontsMethod);
  SetMethod<sel::DoSetWidth_t>(c, &DoSetWidthMethod);
  SetMethod<sel::DoAlignWidthToGrid_t>(c, &DoAlignWidthToGridMethod);
  SetMethod<sel::DoCenterChar_t>(c, &DoCenterCharMethod);
  SetMethod<sel::DoSetBasepoint_t>(c, &DoSetBasepointMethod);
  SetMethod<sel::DoResetBasepoint_t>(c, &DoResetBasepointMethod);
  SetMethod<sel::DoRemoveOverlap_t>(c, &DoRemoveOverlapMethod);
  SetMethod<sel::DoSimplifyPaths_t>(c, &DoSimplifyPathsMethod);
  SetMethod<sel::DoChangeWeight_t>(c, &DoChangeWeightMethod);
  SetMethod<sel::DoExpandStroke_t>(c, &DoExpandStrokeMethod);
  InstallAutoTraceCommand();
  SetMethod<sel::DoCorrectDirection_t>(c, &DoCorrectDirectionMethod);
  SetMethod<sel::DoAutoHint_t>(c, &DoAutoHintMethod);
  SetMethod<sel::DoAlignToGrid_t>(c, &DoAlignToGridMethod);
  SetMethod<sel::DoNewMetrics_t>(c, &DoNewMetricsMethod);
  SetMethod<sel::DoClearKerning_t>(c, &DoClearKerningMethod);
  SetMethod<sel::DoEditKerning_t>(c, &DoEditKerningMethod);
  // Gives the Kerning Pairs dialog its drawing routines, so the preview draws glyphs without that
  // dialog depending on the painting code here.
  KerningPairs::SetPreviewPainter({&PreviewMeasure, &PreviewFillWhite, &PreviewGlyph, &PreviewFrame});
  SetMethod<sel::DoImportMetrics_t>(c, &DoImportMetricsMethod);
  SetMethod<sel::DoExportEncoding_t>(c, &DoExportEncodingMethod);
  SetMethod<sel::DoFontInfo_t>(c, &DoFontInfoMethod);
  SetMethod<sel::DoElementInfo_t>(c, &DoElementInfoMethod);
  InstallFontExports();
  SetMethod<sel::DoBlueZones_t>(c, &DoBlueZonesMethod);
  SetMethod<sel::DoNewBitmap_t>(c, &DoNewBitmapMethod);
  DictChangedName();
}

}  // namespace

// Copies the whole table over the former one, so an entry left empty switches that dialog off.
// Commands test the entries they need before calling them.
void SetFontCommandDialogs(const FontCommandDialogs& dialogs) { gDialogs = dialogs; }

// Maps the stored choice, counted from 1, to a code counted from 0: 1 gives 0, 2 gives 1 and 3
// gives 2. Values outside that range also give 0.
int16_t StrokeCapCode(int16_t stored) { return stored == 2 ? 1 : stored == 3 ? 2 : 0; }
int16_t StrokeJoinCode(int16_t stored) { return stored == 2 ? 1 : stored == 3 ? 2 : 0; }

namespace {
// A width in the glyph's font's user units as internal units (the font's em
// over its user em), whatever font the em scale was last set for.
Fixed FontUnitsFromUser(Obj glyph, double user) {
  Obj font = TagDictGet(glyph, tag::font);
  // With an em of 2048 and a user em of 1000, a width of 50 becomes 102.4. Without a font, or with
  // an em that is not positive, the width is taken as it is.
  const double em = font ? FixedToDouble(TagDictGetMReal(font, tag::em)) : 0;
  const double userEm = font && TagDictKnown(font, tag::UserEm) ? FixedToDouble(TagDictGetMReal(font, tag::UserEm)) : em;
  const double scale = em > 0 && userEm > 0 ? em / userEm : 1.0;
  // The clamp keeps the result inside what a 16.16 value can hold, which ends just below 32768.
  return DoubleToFixed(std::clamp(user * scale, -30000.0, 30000.0));
}
}  // namespace

// Answers whether the outline changed. A width of zero does nothing, and an unchanged glyph leaves
// before its style or path is written.
bool ExpandStrokeChar(Obj command, const ExpandStrokeAnswer& answer, bool whole) {
  bool changed = false;
  if (answer.calligraphic) {
    const Fixed width = FontUnitsFromUser(command, answer.calligraphicWidth);
    if (width != 0) changed = CharCalligraphicStroke(command, DoubleToFixed(answer.angle), width, whole);
  } else {
    const Fixed width = FontUnitsFromUser(command, answer.width);
    if (width != 0)
      changed = CharExpandStroke(command, width, StrokeCapCode(answer.cap), StrokeJoinCode(answer.join), whole);
  }
  if (!changed) return false;
  // The outline fills: a style that did not fill now fills, unstroked.
  if (Obj style = TagDictGet(command, tag::style)) {
    const int32_t flags = TagDictGetLong(style, tag::flags);
    // Clears bit 0x40, then clears the low two bits if they read 2. Flags of 0x42 become 0x02 and
    // then 0, while 0x41 becomes 0x01.
    int32_t now = flags & ~0x40;
    if ((now & 3) == 2) now &= ~3;
    if (now != flags) {
      // The style is cloned and the clone stored through the command, so the object the glyph held
      // before is not altered.
      Obj copy = Send<sel::Clone_t>(style);
      HeldRef hold(copy);
      TagDictPutLong(copy, tag::flags, 0, now);
      TagDictPutObj(command, tag::style, 0, copy);
    }
  }
  TagDictPutObj(command, tag::path, 0, TagDictGet(command, tag::path));
  Send<sel::TagDictChanged_t>(command, tag::path);
  return true;
}
std::string ExportSavePrompt(const std::string& proposed, const std::string& filter) {
  return SavePrompt(proposed, filter);
}
void ReportExportFailure(const std::string& path, const std::string& reason) { ReportWriteFailure(path, reason); }
const FontCommandDialogs& GetFontCommandDialogs() { return gDialogs; }
// Passing null brings DefaultGeneratePrompt back.
void SetGeneratePromptForTesting(GeneratePromptFn fn) { gGeneratePrompt = fn; }

void InstallFontCommands() {
  // Makes repeated calls harmless, also from several threads: later callers wait for the first to
  // finish and then do nothing.
  static std::once_flag once;
  std::call_once(once, Install);
}

bool AskBeforeOpeningWindows(int32_t count) {
  // Up to 10 windows open without a question. Beyond that the user is asked, and any answer but
  // Cancel goes on.
  if (count <= 10) return true;
  const std::string explanation =
      "You are going to open too many windows. Click Continue to open these windows or click Cancel to avoid "
      "doing so.";
  const std::string cont = "Continue";
  return AlertShow(0x21, &cont, nullptr, nullptr, "Are you sure you want to open more than 10 windows?",
                   &explanation) != kAlertIdCancel;
}

// The answer tells whether the command was dealt with here, not whether something changed: without
// a selected glyph it is true and no dialog opens. It is false when the first responder is not a
// VNView or no dialog is installed.
bool DoTransformCommand() {
  Obj window = AppKeyWindow();
  Obj view = window ? Send<sel::MWinGetFirstResponder_t>(window) : nullptr;
  if (!view || !ObjectIsKindOf(view, kClass_VNView) || !gDialogs.transform) return false;
  if (SelectionSize(CurrentCharSelection()) == 0) return true;
  // The view is held because its window could be closed while the dialog is up.
  HeldRef hold(view);
  gDialogs.transform(view, WholeGlyphs(view));
  return true;
}

ElementInfoDialog ChooseElementInfoDialog(Obj view) {
  // Uses the same summary and choice as the Element info command but opens nothing, so the two
  // agree on the dialog.
  SelectionInfo s;
  if (!SummariseSelection(view, &s)) return ElementInfoDialog::kNone;
  return Choose(view, s);
}

void FontCommandsMenuState(MMenu& menu, Obj view, bool anySelected) {
  // Items whose dialog is an optional entry of gDialogs are enabled only while that entry is set;
  // those that act on glyphs need a selection as well.
  menu.SetEnable(575, anySelected && gDialogs.setWidth != nullptr);
  menu.SetEnable(610, anySelected && gDialogs.newMetricsWindow != nullptr);
  menu.SetEnable(350, gDialogs.fontInfo != nullptr);
  menu.SetEnable(360, anySelected && gDialogs.glyphInfo != nullptr);
  menu.SetEnable(80, true);
  menu.SetEnable(670, true);
  menu.SetEnable(915, gDialogs.alignmentZones != nullptr);
  // Bitmap windows need the bitmap window of the build (none yet: off).
  menu.SetEnable(600, anySelected && BitmapWindowInstalled());
  menu.SetEnable(340, anySelected && gDialogs.transform != nullptr && view && ObjectIsKindOf(view, kClass_VNView));
  menu.SetEnable(380, anySelected && gDialogs.autoTrace != nullptr && view && ObjectIsKindOf(view, kClass_VNView));
  // The commands whose dialogs or operations are not in this build.
  for (int32_t number : {370, 390, 400, 405, 420, 530, 540, 550, 560, 570, 584, 685, 775, 780, 781,
                         782, 785, 910, 915})
    if (!CommandAvailable(view, number)) menu.SetEnable(number, false);
  FontExportsMenuState(menu, view, anySelected);
}

// The limit is eight ems less one unit: an em of 1000 allows 7999 and one of 4000 allows 31999.
// Larger ems get a flat 32000, since eight times their size would not fit in 16.16. An em of zero
// or less counts as 1, giving 7.
Fixed SetWidthLimit(int32_t em) {
  if (em > 4000) return FixedFromInt(32000);
  return FixedFromInt(std::max(em, 1) * 8 - 1);
}

Fixed SetWidthResult(Fixed old, const SetWidthAnswer& answer, Fixed limit) {
  const double o = FixedToDouble(old);
  double v = o;
  // Mode 0 sets the value, mode 1 adds it and mode 2 adds a percentage: a width of 500 with 10
  // gives 10, 510 and 550. An unknown mode keeps the old width.
  switch (answer.mode) {
    case 0: v = answer.value; break;
    case 1: v = o + answer.value; break;
    case 2: v = o + o * answer.value / 100.0; break;
    default: return old;
  }
  // An infinite or undefined result must be caught before the clamp, which does not turn an
  // undefined number into a usable one.
  if (!std::isfinite(v)) return old;
  // Adding -600 to a width of 500 gives -100, which is stored as 0; widths above the limit stop at
  // the limit.
  v = std::clamp(v, 0.0, FixedToDouble(limit));
  return DoubleToFixed(v);
}

Fixed CenterMove(Fixed width, const FixRect& box) {
  // Twice the distance from the box's middle to the advance's middle, in 64 bits so the sum cannot
  // overflow. Half of it makes the sidebearings equal, to within the smallest fixed-point step, as
  // the division drops an odd remainder.
  const int64_t doubled = static_cast<int64_t>(width) - (static_cast<int64_t>(box.left) + box.right);
  return static_cast<Fixed>(std::clamp<int64_t>(doubled / 2, -0x7FFFFFFF, 0x7FFFFFFF));
}

Fixed CenterWidthChange(Fixed width, const FixRect& box) {
  // The advance that gives equal sidebearings is left plus right, so this is how far the present
  // one is from it. A box from 50 to 450 with a width of 600 gives -100.
  const int64_t change = static_cast<int64_t>(box.left) + box.right - width;
  return static_cast<Fixed>(std::clamp<int64_t>(change, -0x7FFFFFFF, 0x7FFFFFFF));
}

// Turns a font name into a single file name: "..My/Font.." with ".ttf" becomes "My_Font.ttf". The
// extension is added last, so neither the trimming nor the length limit can cut it.
std::string SafeProposedFileName(const std::string& fontName, const std::string& extension) {
  std::string out;
  // The bytes are read as unsigned because the parts of a UTF-8 character would be negative as
  // signed characters and be dropped as control characters.
  for (unsigned char ch : fontName) {
    if (ch < 0x20 || ch == 0x7F) continue;             // NUL and control characters
    if (ch == '/' || ch == '\\' || ch == ':') ch = '_';  // no folder can be named
    out += static_cast<char>(ch);
  }
  // No "..": runs of dots become one, and no leading dot hides the file.
  std::string cleaned;
  for (char ch : out) {
    if (ch == '.' && (cleaned.empty() || cleaned.back() == '.')) continue;
    cleaned += ch;
  }
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
  while (!cleaned.empty() && cleaned.front() == ' ') cleaned.erase(cleaned.begin());
  // The limit of 200 is in bytes and does not count the extension.
  if (cleaned.size() > 200) cleaned.resize(200);
  if (cleaned.empty()) cleaned = "Untitled";
  return cleaned + extension;
}

// Writes the name, a tab, a space and two lower-case hexadecimal numbers of at least four digits,
// ended by a carriage return. For "A" with 65 twice the numbers read 0041 0041.
std::string EncodingExportLine(const std::string& name, int64_t unicodeCode, int64_t value) {
  char numbers[48];
  // Narrowing to 32 bits first limits a negative value to eight digits: -1 prints as ffffffff,
  // also where a long has 64 bits.
  std::snprintf(numbers, sizeof numbers, "%04lx %04lx", static_cast<unsigned long>(static_cast<uint32_t>(unicodeCode)),
                static_cast<unsigned long>(static_cast<uint32_t>(value)));
  return name + "\t " + numbers + "\r";
}

std::string EncodingExportText(Obj font, Obj glyphs) {
  std::string text;
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  // An encoding that cannot tell its length yields empty text, and so does a missing font.
  if (!vector || !ObjectRespondsTo(vector, sel::PsOpLength)) return text;
  auto line = [&](int32_t code) {
    Obj name = EncodingObjGetName(vector, code);
    if (!name) return;
    // The first number comes from the name alone. The second is the glyph's own Unicode value when
    // it has one and repeats the first otherwise. Codes without a name give no line.
    const int32_t unicode = GlyphNameToUnicode(name);
    int64_t value = unicode;
    if (Obj ch = FontGetChar(font, code, nullptr, 0); ch && TagDictKnown(ch, tag::Unicode))
      value = TagDictGetLong(ch, tag::Unicode);
    text += EncodingExportLine(std::string(MStrView(name)), unicode, value);
  };
  if (glyphs) {
    for (int32_t i = 0, n = SelectionSize(glyphs); i < n; ++i)
      if (Obj g = MListAt(glyphs, i)) line(TagDictGetLong(g, tag::charNum));
  } else {
    for (int32_t code = 0, n = PsOpLength(vector); code < n; ++code) line(code);
  }
  return text;
}

// The bytes go to a temporary file beside the target, which is then renamed over it, so a failure
// on the way leaves the old file as it was. On failure the reason goes into error, which may be
// null.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // The system calls stop reading a path at a NUL, so a path containing one would name a different
  // file than the string does.
  if (path.empty() || path.find('\0') != std::string::npos) return fail("no file name");
  // A link is followed: the file it names is replaced, the link stays.
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    // A link whose target does not exist is refused here, as realpath cannot resolve it.
    if (!real) return fail("the link names no file");
    target = real;
    std::free(real);
  }
  // Only a regular file is ever replaced: never a folder, a device or a pipe.
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return fail("the name is a folder");
  if (exists && !S_ISREG(st.st_mode)) return fail("the name is not a regular file");
  // The mask keeps the permission bits and the set-id and sticky bits, and leaves out the file
  // type.
  const mode_t mode = exists ? (st.st_mode & 07777) : 0644;
  // The temporary file stands in the target's own folder because rename cannot move a file between
  // file systems. mkstemp replaces the six X characters in this string, which later names the file
  // to rename or remove.
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(std::strerror(errno));
  bool ok = true;
  std::string why;
  size_t done = 0;
  // A write may take fewer bytes than offered, so the loop goes on from where it stopped: after
  // 4096 of 10000 bytes the next call offers 5904. An interrupted call is simply repeated.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      why = std::strerror(errno);
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // The data is forced to disk before the rename, so that after a crash the name does not point at
  // a file whose contents never arrived.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  // An existing file keeps its permissions; a new one gets the usual.
  if (ok) ::fchmod(fd, mode);
  // The descriptor is closed in all cases, and close can still report a write error. An earlier
  // error keeps its reason, as it is the cause.
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  // The rename replaces the target in one step, so another program sees either the old file or the
  // complete new one.
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  // Whatever went wrong, the temporary file is removed so none is left beside the target.
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(why);
  }
  return true;
}

}  // namespace kip
