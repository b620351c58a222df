// The metrics window's glyph line commands and keys: replacing the
// selected glyph, stepping through kerning pairs, nudging metrics,
// equalising sidebearings, snapping and the menu states of the window.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "kip/app/glyph_lookup.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/metrics/metrics_line.h"
#include "kip/model/char_ops.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/metrics_table.h"
#include "kip/views/metrics_window.h"
#include "kip/views/outline_interaction.h"

namespace kip {
namespace {


// The selection word packs the column in its high 16 bits and the row in its low 16. The cast to
// int16_t restores the sign, so 0x00020003 gives column 2 and 0xFFFF0000 gives -1, no column.
int32_t SelIndex(Obj w) { return static_cast<int16_t>(static_cast<uint32_t>(MetricsWinSelection(w)) >> 16); }
// The row is read unsigned: 0xFFFF comes out as 65535, not -1, and callers must compare it that
// way.
int32_t SelRow(Obj w) { return MetricsWinSelection(w) & 0xFFFF; }
int32_t ListSize(Obj list) { return list ? MListSize(list) : 0; }
Obj Table(Obj w) { return MetricsWinGetAView(w, 1); }
Obj Line(Obj w) { return MetricsWinGetAView(w, 0); }
Obj Manager(Obj w) {
  Obj line = Line(w);
  return line ? DVGetDocMan(line) : nullptr;
}
// Applies a value still being typed in the table before the line is changed. The answer is
// dropped, so a refused value does not stop the caller.
void Commit(Obj w) {
  if (Obj t = Table(w)) Send<sel::MetricsAcceptCell_t>(t);
}
int32_t NumberOf(Obj ch) { return ch ? TagDictGetLong(ch, tag::charNum) : -1; }

Matrix Move(Fixed dx, Fixed dy) {
  Matrix m = MatrixFixedIdentity();
  MatrixSetTranslate(&m, dx, dy);
  return m;
}

// A null command means there is nothing to do. The reference is held across the perform, which
// runs with the font's blackboard on top so that the command lands in the font's history.
void PerformHeld(Obj manager, Obj command) {
  if (!command) return;
  HeldRef hold(command);
  MetricsInFontHistory(manager, [&] { Send<sel::DMPerformCommand_t>(manager, command); });
}

// The line's list with some entries changed: a copy the window takes.
Obj CopyOf(Obj list) {
  Obj copy = Send<sel::NewMList_t>(kClass_MList);
  // A null list counts as empty here, so the caller gets an empty copy rather than a failure.
  for (int32_t i = 0, n = ListSize(list); i < n; ++i) MListInsLast(copy, MListAt(list, i));
  return copy;
}

// The order matters: the first message marks the table's buffer out of date, and the second
// repaints it only if that mark is set. The line and the menu states follow, since both depend on
// what was changed.
void Updated(Obj w) {
  if (Obj t = Table(w)) {
    Send<sel::MetricsForceUpdate_t>(t);
    Send<sel::ApexViewUpdate_t>(t);
  }
  Send<sel::WinInvalidate_t>(w);
  MetricsMenuState(w, false);
}

// The glyph line knows its own window. Another view is looked up among the document windows as the
// table (view 1) of a metrics window; null means that it belongs to none.
Obj WindowOfView(Obj v) {
  if (v && ObjectIsKindOf(v, kClass_MetricsOutlineView)) return MetricsOLViewWindow(v);
  Obj list = DocWindowList();
  for (int32_t i = 0, n = ListSize(list); i < n; ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_MetricsWin) && MetricsWinGetAView(w, 1) == v) return w;
  return nullptr;
}

void LineCommand(Obj v, void (*fn)(Obj w, int16_t modifiers), int16_t modifiers) {
  if (Obj w = WindowOfView(v)) fn(w, modifiers);
}

}  // namespace

// The command numbers whose undo and redo the metrics window offers. MetricsMenuState treats other
// numbers as no command and disables the item, so a new kind of metrics edit needs its number here
// as well.
bool MetricsUndoableNumber(int32_t number) {
  switch (number) {
    case 530: case 540: case 570: case 575: case 577: case 580: case 1005: case 1021: case 1022: return true;
    default: return false;
  }
}

void MetricsReplaceSelectedGlyph(Obj w, int32_t step) {
  if (!w) return;
  // Accepting a glyph cell can replace the window's list, so the list and the index are read after
  // this.
  Commit(w);
  Obj list = MetricsWinGlyphList(w);
  Obj font = MetricsWinFont(w);
  const int32_t index = SelIndex(w);
  if (ListSize(list) == 0 || !font || index < 0 || index >= ListSize(list)) return;
  const int64_t m = TagDictGetLong(font, tag::maxChars);
  if (m <= 0) return;
  // The sum is made in 64 bits so that a large step cannot overflow. An empty entry counts as -1,
  // which makes a step of 1 land on glyph 0.
  int64_t n = int64_t{NumberOf(MListAt(list, index))} + step;
  // The remainder keeps the sign of n in C++, hence the second addition. With 256 glyphs, glyph 0
  // and step -1 give -1, then 255; glyph 255 and step 1 give 256, then 0.
  n = ((n % m) + m) % m;
  Obj ch = FontGetChar(font, static_cast<int32_t>(n), nullptr, 1);
  if (!ch) return;
  Obj copy = CopyOf(list);
  HeldRef hold(copy);
  Send<sel::MListSetEntry_t>(copy, index, ch);
  MetricsWinReplaceGlyphList(w, copy, MetricsWinSelection(w));
  Updated(w);
}

// The amount is in user units for the metric rows and in glyph numbers for the glyph row. The
// change is cut to the permitted range rather than refused, unlike a value typed into a cell.
void MetricsNudgeValue(Obj w, int32_t index, int32_t row, int32_t amount) {
  if (!w) return;
  if (row == kRowGlyph) {
    MetricsReplaceSelectedGlyph(w, amount);
    return;
  }
  Obj table = Table(w);
  Obj font = MetricsWinFont(w);
  MetricColumn c;
  if (!table || !font || index < 0 || !Send<sel::MetricsGetData_t>(table, index, &c) || !c.character) return;
  const bool vertical = MetricsWinVertical(w);
  Fixed d = 0;
  {
    FontEmScope scope(font);
    // The clamp keeps the product inside 32 bits: 32767 * 65536 is 2147418112. The conversion
    // needs the font's em scope, which ends with this block, before a command is performed.
    d = EmScaleFromUser(static_cast<Fixed>(std::clamp<int32_t>(amount, -32767, 32767) * kFixedOne));
  }
  Obj manager = Manager(w);
  if (row >= kRowAdvance && row <= kRowRight) {
    const Fixed width = c.advance;
    // The advance is kept from 0 to kMetricLimit by shortening the step. An advance of 10 with a
    // step of -25 uses -10 and ends at 0; a further step down is 0 and makes no command. The left
    // row is bound by the same test because moving the left side changes the advance by the same
    // amount.
    if (int64_t{width} + d < 0) d = -width;
    if (int64_t{width} + d > kMetricLimit) d = kMetricLimit - width;
    if (d == 0) return;
    if (row == kRowLeft) MetricsChangeLeft(manager, c.character, d, vertical);
    else MetricsChangeAdvance(manager, c.character, d, vertical);
  } else if (row == kRowKerning) {
    // Kerning belongs to the pair made with the glyph before, which the first column does not
    // have.
    if (index <= 0) return;
    MetricColumn previous;
    if (!Send<sel::MetricsGetData_t>(table, index - 1, &previous)) return;
    const Fixed k = static_cast<Fixed>(std::clamp<int64_t>(int64_t{c.kerning} + d, -kMetricLimit, kMetricLimit));
    if (k == c.kerning) return;
    MetricsChangeKerning(manager, MetricsKerning(font, vertical), previous.number, c.number, k);
  } else {
    return;
  }
  Updated(w);
}

// The selected glyph and the one before it form the current pair, and the neighbouring pair in the
// kerning table takes their two places. With column 0 or no column selected there is no current
// pair, so the first pair is put at the start of the line and the direction is not used.
void MetricsGotoKerningPair(Obj w, bool backwards) {
  if (!w) return;
  Commit(w);
  Obj list = MetricsWinGlyphList(w);
  Obj font = MetricsWinFont(w);
  if (!list || !font) return;
  Obj kern = MetricsKerning(font, MetricsWinVertical(w));
  if (!kern) return;
  const int32_t index = SelIndex(w);
  int32_t first = 0, second = 0;
  bool found = false;
  if (index <= 0) {
    found = Send<sel::GetFirstPair_t>(kern, &first, &second);
  } else {
    if (index >= ListSize(list)) return;
    first = NumberOf(MListAt(list, index - 1));
    second = NumberOf(MListAt(list, index));
    if (backwards) {
      found = Send<sel::GetPrevPair_t>(kern, &first, &second);
      // Past the first pair the search wraps to the last one, and going forwards it wraps the
      // other way. A table with a single pair therefore finds that pair again.
      if (!found) found = Send<sel::GetLastPair_t>(kern, &first, &second);
    } else {
      found = Send<sel::GetNextPair_t>(kern, &first, &second);
      if (!found) found = Send<sel::GetFirstPair_t>(kern, &first, &second);
    }
  }
  if (!found) return;
  // Both glyphs are fetched before the list is copied, so a missing one leaves the line as it was.
  Obj a = FontGetChar(font, first, nullptr, 1), b = FontGetChar(font, second, nullptr, 1);
  if (!a || !b) return;
  Obj copy = CopyOf(list);
  HeldRef hold(copy);
  // With column 0 selected in X Y, X is replaced and the line becomes a b Y. With no column
  // selected nothing is replaced and it becomes a b X Y.
  if (index <= 0) {
    if (index < 0 || ListSize(copy) == 0) {
      MListInsFirst(copy, b);
    } else {
      Send<sel::MListSetEntry_t>(copy, 0, b);
    }
    MListInsFirst(copy, a);
    Obj table = Table(w);
    const Fixed x = table ? MetricsTableSelectedX(table) : 0;
    const int32_t row = index < 0 ? 0 : SelRow(w);
    // The second glyph of the pair, column 1, becomes the selected one. A row of 0xFFFF is turned
    // into 0 here.
    MetricsWinReplaceGlyphList(w, copy, static_cast<int32_t>((1u << 16) | static_cast<uint32_t>(row == 0xFFFF ? 0 : row)));
    // The selection went one column to the right, so its x does too; column 0 then stays where it
    // stood.
    if (table) MetricsTableSetSelectedX(table, x + kMetricColumnWidth * kFixedOne);
  } else {
    Send<sel::MListSetEntry_t>(copy, index - 1, a);
    Send<sel::MListSetEntry_t>(copy, index, b);
    MetricsWinReplaceGlyphList(w, copy, MetricsWinSelection(w));
  }
  Updated(w);
}

// Without Alt the outline moves and the advance stays. With Alt the advance changes and the
// outline stays.
void MetricsCenterSelected(Obj w, bool alt) {
  if (!w) return;
  Obj list = MetricsWinGlyphList(w);
  const int32_t index = SelIndex(w);
  if (index < 0 || index >= ListSize(list)) return;
  Obj ch = MListAt(list, index);
  if (!ch) return;
  FixRect box = kFixRectEmpty;
  CharGetBBox(ch, &box);
  if (box.left > box.right) return;  // no outline
  const Fixed width = TagDictGetMReal(ch, tag::width);
  Obj manager = Manager(w);
  if (alt) {
    // The advance moved: the right sidebearing becomes the left one.
    const Fixed advance = static_cast<Fixed>(std::clamp<int64_t>(int64_t{box.left} + box.right, 0, INT32_MAX));
    if (advance == width) return;
    Obj cmd = NewCommand(kClass_TDictCmd, manager, kCmdCenterChar);
    Send<sel::TDCPutMReal_t>(cmd, ch, tag::width, 0, advance);
    Send<sel::TDCDictChanged_t>(cmd, ch, tag::width);
    PerformHeld(manager, cmd);
  } else {
    // With width 600 and an outline from 50 to 450 the move is 300 - 250 = 50, giving 100 to 500
    // and 100 on both sides.
    const Fixed move = static_cast<Fixed>(width / 2 - (int64_t{box.left} + box.right) / 2);
    if (move == 0) return;
    PerformHeld(manager, CharApplyEdit(ch, nullptr, LayerPath(), 0x08000000u, Move(move, 0), kNoJoin, manager, nullptr,
                                       kCmdCenterChar));
  }
  Updated(w);
}

void MetricsLineKey(Obj w, int32_t key, uint16_t mods) {
  if (!w) return;
  Obj list = MetricsWinGlyphList(w);
  const int32_t n = ListSize(list);
  if (n == 0) return;
  Obj line = Line(w);
  const int32_t low = key & 0xFF;
  const bool gh = key < 0x1000 && (low == 0x47 || low == 0x48 || low == 0x67 || low == 0x68);
  const uint32_t lineBit = (low == 0x47 || low == 0x67) ? 4u : 8u;
  if ((mods & kModCapsLock) && gh) {
    MetricsOLViewToggleFlags(line, lineBit);
    return;
  }
  bool handled = true;
  if (mods & kModAlt) {
    if (gh) MetricsOLViewToggleFlags(line, lineBit);
    else if (key >= 0x1025 && key <= 0x1028) {
      int32_t amount = (key == 0x1025 || key == 0x1028) ? -1 : 1;
      if (mods & kModShift) amount *= 10;
      MetricsNudgeValue(w, SelIndex(w), kRowKerning, amount);
    } else {
      handled = false;
    }
  } else {
    const int32_t old = SelIndex(w);
    int32_t now = old;
    switch (key) {
      case 0x1009: now = (mods & kModShift) ? old - 1 : old + 1; break;
      case 0x1027: now = old + 1; break;
      case 0x1025: now = old - 1; break;
      case 0x100D: case 0x100A: case 0x1020: return;
      case 0x1026: case 0x1028: break;
      default: handled = false; break;
    }
    if (handled && now != old) {
      // Stepping off one end goes on at the other. The x below uses the wrapped index: from 4 to 0
      // in a line of five it moves back four column widths, so the columns keep their places.
      if (now >= n) now = 0;
      if (now < 0) now = n - 1;
      if (Obj t = Table(w)) MetricsTableSetSelectedX(t, MetricsTableSelectedX(t) + (now - old) * kMetricColumnWidth * kFixedOne);
      MetricsWinSetSelection(w, static_cast<int32_t>((static_cast<uint32_t>(now) << 16) | static_cast<uint32_t>(SelRow(w))));
      Updated(w);
    }
  }
  if (!handled && key > 0 && key < 0x1000) {
    Obj font = MetricsWinFont(w);
    const int32_t index = SelIndex(w);
    if (font && index >= 0 && index < n) {
      const int32_t g = TypeAheadGlyph(line, static_cast<char32_t>(key), font);
      // The target is passed as a step from the present glyph: from 36 to 40 is 4, and a smaller
      // target gives a negative step.
      if (g > 0) MetricsReplaceSelectedGlyph(w, g - NumberOf(MListAt(list, index)));
    }
  }
  Send<sel::WinInvalidate_t>(w);
}

void MetricsMenuState(Obj w, bool firstPass) {
  MMenu* menu = ActiveMenu();
  if (!menu || !w) return;
  // These states are set once, when the window becomes key. What follows depends on the selection,
  // the kerning and the history and is set again after each change.
  if (firstPass) {
    MenuEnableItems(*menu, 0, {660, 680, 220, 230, 190, 250, 271, 272, 295, 300, 310, 320, 790, 800, 810, 820, 360, 410,
                               400, 215, 200, 430, 610, 630, 620, 470, 520, 522, 500, 490, 460, 480, 510, 340, 380, 260,
                               420, 390, 830, 840, 850, 860, 880, 890, 900});
    MenuEnableItems(*menu, -1, {770, 590, 600, 690, 700, 330});
    menu->SetValue(330, PrefGetValue(20) != 0 ? 1 : 0);
  }
  menu->SetEnable(775, false);
  const bool selected = SelIndex(w) >= 0 && SelIndex(w) < ListSize(MetricsWinGlyphList(w));
  MenuEnableItems(*menu, selected ? -1 : 0, {576, 580, 465, 590, 600, 270, 280});
  Obj kern = MetricsKerning(MetricsWinFont(w), MetricsWinVertical(w));
  const bool pairs = kern && KerningPairCount(kern) > 0;
  MenuEnableItems(*menu, pairs ? -1 : 0, {274, 290});
  Obj fontWindow = WinGetParent(w);
  // This runs before the undo and redo items are set below, so the metrics window's own choice for
  // them comes last.
  if (fontWindow && fontWindow != w) DocUpdateMenuStates(FontWinDoc(fontWindow));
  Obj undo = MetricsWinUndoCommand(w, false);
  Obj redo = MetricsWinUndoCommand(w, true);
  const int32_t u = undo ? Send<sel::CmdGetNumber_t>(undo) : 0, r = redo ? Send<sel::CmdGetNumber_t>(redo) : 0;
  MenuSetUndoRedo(*menu, MetricsUndoableNumber(u) ? u : 0, kUndoItem);
  MenuSetUndoRedo(*menu, MetricsUndoableNumber(r) ? r : 0, kRedoItem);
  menu->SetEnable(kUndoItem, MetricsUndoableNumber(u));
  menu->SetEnable(kRedoItem, MetricsUndoableNumber(r));
  MenuEnableItems(*menu, -1, {140, 150, 180, 160, 170});
  if (selected) {
    menu->SetEnable(920, true);
    Obj ch = MListAt(MetricsWinGlyphList(w), SelIndex(w));
    menu->SetValue(920, ch && !(CharSelectionFlags(ch) & 0x400) ? 1 : 0);
  } else {
    menu->SetEnable(920, false);
  }
  menu->Update();
}

void InstallMetricsKeys() {
  static std::once_flag once;
  std::call_once(once, [] {
    const ClassIndex l = kClass_MetricsOutlineView;
    SetMethod<sel::MRespKeyDown_t>(l, [](Obj v, int32_t key) {
      if (Obj w = WindowOfView(v)) MetricsLineKey(w, key, AppModifiers());
    });
    SetMethod<sel::DoNextChar_t>(l, [](Obj v, int32_t, int16_t m) {
      LineCommand(v, [](Obj w, int16_t) {
        MetricsReplaceSelectedGlyph(w, 1);
        if (Obj fw = WinGetParent(w); fw && fw != w) Send<sel::WinInvalidate_t>(fw);
      }, m);
    });
    SetMethod<sel::DoPrevChar_t>(l, [](Obj v, int32_t, int16_t m) {
      LineCommand(v, [](Obj w, int16_t) {
        MetricsReplaceSelectedGlyph(w, -1);
        if (Obj fw = WinGetParent(w); fw && fw != w) Send<sel::WinInvalidate_t>(fw);
      }, m);
    });
    SetMethod<sel::DoNextKerningPair_t>(l, [](Obj v, int32_t, int16_t m) {
      LineCommand(v, [](Obj w, int16_t) { MetricsGotoKerningPair(w, false); }, m);
    });
    SetMethod<sel::DoPrevKerningPair_t>(l, [](Obj v, int32_t, int16_t m) {
      LineCommand(v, [](Obj w, int16_t) { MetricsGotoKerningPair(w, true); }, m);
    });
    SetMethod<sel::DoCenterChar_t>(l, [](Obj v, int32_t, int16_t m) {
      LineCommand(v, [](Obj w, int16_t mods) { MetricsCenterSelected(w, (mods & kModAlt) != 0); }, m);
    });
    SetMethod<sel::DoSnapToGrid_t>(l, [](Obj v, int32_t, int16_t) {
      MMenu* menu = ActiveMenu();
      // With a menu, the item's present value is taken as the wanted state; without one, the
      // preference is flipped.
      const bool on = menu ? menu->GetValue(330) != 0 : PrefGetValue(20) == 0;
      MetricsOLViewSetSnap(v, on);
      PrefSetValue(20, on ? 1 : 0);
    });
    SetMethod<sel::DoUndo_t>(l, [](Obj v, int32_t a, int16_t m) {
      Obj w = WindowOfView(v);
      // A typed value is accepted first and so becomes a command of its own, which is then the one
      // undone. The inherited undo runs with the font's blackboard on top, where the metrics
      // commands are kept.
      if (w) Commit(w);
      MetricsInFontHistory(DVGetDocMan(v), [&] { SendAs<sel::DoUndo_t>(kClass_VNView, v, a, m); });
      if (w) Updated(w);
    });
    SetMethod<sel::DoRedo_t>(l, [](Obj v, int32_t a, int16_t m) {
      Obj w = WindowOfView(v);
      if (w) Commit(w);
      MetricsInFontHistory(DVGetDocMan(v), [&] { SendAs<sel::DoRedo_t>(kClass_VNView, v, a, m); });
      if (w) Updated(w);
    });
  });
}

}  // namespace kip
