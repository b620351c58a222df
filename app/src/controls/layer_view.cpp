// LayerView (class 251): the layers palette's list of a glyph's layers.
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "controls/control_internal.h"
#include "kip/app/preferences.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

// Shows a glyph's layers as rows with check boxes and keeps them in step with facts posted on the
// blackboard. NewLayerView makes the list control and subscribes it to three facts, and LVInit
// fills the rows. Receiver then takes in a new layer list and fits the palette to it, or updates
// flags and lets MatchRows carry them to the rows. Layers are read and changed through the hooks
// in gAccess, which all views share, and each view retains its list in the field at kLayers.
constexpr size_t kLayers = kControlSize + 12;
// The dialog frame's thickness added to the palette's height.
constexpr int kDialogFrame = 3;

// Any hook may be empty and is tested before use. Without the count and at hooks the layers are
// read as an MList, and any other object counts as empty.
LayerAccess gAccess;

Obj Layers(Obj v) { return GetObjField(v->data, kLayers); }
int32_t Count(Obj layers) {
  if (!layers) return 0;
  if (gAccess.count) return gAccess.count(layers);
  return ObjectIsKindOf(layers, kClass_MList) ? MListSize(layers) : 0;
}
Obj At(Obj layers, int32_t i) {
  if (!layers) return nullptr;
  if (gAccess.at) return gAccess.at(layers, i);
  return ObjectIsKindOf(layers, kClass_MList) ? MListAt(layers, i) : nullptr;
}
// Without the hook each layer reads as unchecked and not active.
uint32_t GetFlags(Obj layer) { return layer && gAccess.getFlags ? gAccess.getFlags(layer) : 0; }

Obj Fact(const char* name) { return InternMName(name); }

void SetLayers(Obj v, Obj layers) {
  Obj old = Layers(v);
  // Retained before the old list is released, since both may be the same object.
  if (layers) ObjectRetain(layers);
  SetObjField(v->data, kLayers, layers);
  if (old) ObjectRelease(old);
}

// Makes row i's check box and selection match the layer's flags.
void MatchRows(Obj v) {
  QTreeWidget* t = Send<sel::MLCGetList_t>(v);
  Obj layers = Layers(v);
  for (int32_t i = 0, n = Count(layers); i < n && t; ++i) {
    const uint32_t flags = GetFlags(At(layers, i));
    // Bit 1 of the flags is the check box and bit 2 the active layer, so flags of 3 mean a checked
    // and selected row. Check and selection are written only where they differ, which leaves rows
    // that already match untouched.
    if (Send<sel::MLCGetCheck_t>(v, i) != static_cast<int32_t>(flags & 1)) Send<sel::MLCSetCheck_t>(v, i, (flags & 1) != 0);
    if (QTreeWidgetItem* item = t->topLevelItem(i)) {
      const bool active = (flags & 2) != 0;
      if (item->isSelected() != active) {
        item->setSelected(active);
        if (active) t->setCurrentItem(item);
      }
    }
  }
}

void Receiver(Obj v, Obj fact, Obj value) {
  // Interned names are compared by pointer, since equal names give the same object.
  if (fact == Fact("LayerList")) {
    const int32_t count = Count(value);
    SetLayers(v, value);
    // An empty or null list is still stored, but the palette keeps its size.
    if (count < 1) return;
    QTreeWidget* t = Send<sel::MLCGetList_t>(v);
    // The palette shows every layer whole, without scrolling: the list is
    // as tall as its rows and as wide as its widest name, and the palette
    // is as large as the list (nothing blank beside it).
    int rowHeight = 0, width = 90, edges = 2 * kDialogFrame;
    if (t) {
      t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edges = 2 * t->frameWidth();
      for (int i = 0; i < t->topLevelItemCount(); ++i)
        rowHeight = std::max(rowHeight, t->visualItemRect(t->topLevelItem(i)).height());
      // Rows that are not laid out yet have an empty rectangle, so the height comes from the size
      // hint or the font instead.
      if (rowHeight <= 0) rowHeight = std::max(t->sizeHintForRow(0), t->fontMetrics().height() + 2);
      width = std::max(width, static_cast<QAbstractItemView*>(t)->sizeHintForColumn(0));
      t->setColumnWidth(0, width);
    }
    // Four rows of 18 pixels in a list with a frame of 1 give 4 * 18 + 2 = 74, and a widest name
    // of 120 gives a width of 122. Without a widget the row height is 0 and edges stays at 6.
    const Fixed height = FixedFromInt(rowHeight * count + edges);
    Obj window = Send<sel::MViewGetWindow_t>(v);
    Fixed frameWidth = FixedFromInt(width + edges);
    if (window) {
      Send<sel::MWinSetSize_t>(window, frameWidth, height);
      FixRect frame;
      Send<sel::MWinGetFrame_t>(window, &frame);
      if (uint8_t* record = PrefGetPtr(6)) {
        int32_t first = 0;
        std::memcpy(&first, record, 4);
        // The stored value is replaced only while it still equals this one number; the new one is
        // the window's width, negated. memcpy is used because the record is raw bytes that need
        // not be aligned.
        if (first == 0x5A0000) {
          const int32_t replaced = -(frame.right - frame.left);
          std::memcpy(record, &replaced, 4);
        }
      }
    }
    Send<sel::MViewSizeTo_t>(v, frameWidth, height);
    Send<sel::MViewMoveTo_t>(v, Fixed{0}, Fixed{0});
    return;
  }
  const bool selected = fact == Fact("SelectedLayer");
  if (!selected && fact != Fact("LayerInfoChanged")) return;
  Obj layers = Layers(v);
  // Without a list widget the fact is dropped, and the layers' flags stay as they are.
  if (!Send<sel::MLCGetList_t>(v)) return;
  if (selected) {
    const int32_t active = NumberGetInteger(value);
    for (int32_t i = 0, n = Count(layers); i < n; ++i) {
      Obj layer = At(layers, i);
      if (!layer || !gAccess.setFlags) continue;
      const uint32_t flags = GetFlags(layer);
      // Only the layer at the given index keeps the active bit. With index 1 of three layers, 0
      // and 2 lose it; an index outside the list clears it everywhere.
      gAccess.setFlags(layer, i == active ? (flags | 2) : (flags & ~2u), 0);
    }
  }
  MatchRows(v);
}

void LayerViewFree(Obj v) {
  // The requests are withdrawn first, so the blackboard cannot call a view that is half taken
  // down.
  BBRequestRemove(AppBaseBlackBoard(), nullptr, v);
  SetLayers(v, nullptr);
  ControlFree(v);
}

}  // namespace

void SetLayerAccess(const LayerAccess& access) { gAccess = access; }
LayerAccess CurrentLayerAccess() { return gAccess; }

Obj NewLayerView(ClassIndex cls, const FixRect& frame, Obj layers) {
  InstallControlClasses();
  Obj v = Send<sel::NewMListControl_t>(cls, &frame,
                                       uint32_t{kListReport | kListSingleSel | kListShowSelAlways | kListNoHeader},
                                       uint32_t{kListExFullRow | kListExCheckBoxes}, int32_t{200});
  try {
    Obj bb = AppBaseBlackBoard();
    for (const char* name : {"LayerList", "LayerInfoChanged", "SelectedLayer"})
      BBRequestAdd(bb, Fact(name), v, sel::LayerReceiver);
  } catch (...) {
    // Freeing the view also withdraws the requests that were added before the failure.
    ObjectFree(v);
    throw;
  }
  SetLayers(v, layers);
  return v;
}

int32_t LVInit(Obj v) {
  Send<sel::MLCInsertColumn_t>(v, int32_t{0}, "", int32_t{0}, int32_t{90});
  Obj layers = Layers(v);
  const int32_t n = Count(layers);
  for (int32_t i = 0; i < n; ++i) {
    // Row i always stands for layer i; MatchRows and LVSetLayerFlags depend on this order.
    Obj layer = At(layers, i);
    const std::string name = layer && gAccess.name ? gAccess.name(layer) : std::string();
    Send<sel::MLCInsertItem_t>(v, i, name.c_str());
    const uint32_t flags = GetFlags(layer);
    Send<sel::MLCSetCheck_t>(v, i, (flags & 1) != 0);
    if (flags & 2) Send<sel::MLCSetSelectionMark_t>(v, i);
  }
  return n;
}

void LVSetLayerFlags(Obj v, int32_t row, uint32_t bits, int16_t mode) {
  if (row < 0 || !gAccess.setFlags) return;
  Obj layers = Layers(v);
  // Rows outside the current list are ignored, as the list may have become shorter than the rows.
  if (row >= Count(layers)) return;
  if (Obj layer = At(layers, row)) gAccess.setFlags(layer, bits, mode);
}

Obj LayerViewLayers(Obj v) { return Layers(v); }

void InstallLayerViewClass() {
  const ClassIndex c = kClass_LayerView;
  SetMethod<sel::LayerReceiver_t>(c, &Receiver);
  SetMethod<sel::Free_t>(c, &LayerViewFree);
}

}  // namespace kip
