// The busy cursor and icons.
#include "kip/views/busy_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <cstring>
#include <mutex>

#include "kip/model/bitmap_objects.h"
#include "kip/model/model.h"
#include "kip/platform/application.h"
#include "kip/platform/cursor.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"

namespace kip {
namespace {

// Shows a busy cursor while work runs and gives icons their creation and highlight methods.
// SetBusyCursor makes the cursor object on first use, then keeps Qt's override cursor and the
// gOverride flag in step, so calls do not nest: one off ends any number of ons. The icon functions
// are reached by message only after InstallIconClass has registered them.
uint32_t gBusy = 0;       // the busy cursor object (kept for the run)
bool gOverride = false;   // our one override is in place

Obj BusyCursor() {
  if (Obj c = ObjectFromHandle(gBusy)) return c;
  InstallCursorClass();
  const QCursor shape(Qt::BusyCursor);
  Obj c = Send<sel::_NewMCursorData_t>(kClass_MCursor, &shape);
  // A permanent count keeps ordinary releases from freeing the shared cursor.
  c->count = kPermanentCount;
  gBusy = ObjectHandle(c);
  return c;
}

Obj IconNew(ClassIndex cls, int32_t rows, int32_t columns, const uint8_t* data, size_t size) {
  if (rows < 0 || columns < 0 || (rows > 0 && columns > 0 && !data)) RaiseFailure(kFailNoMemory, 0);
  // Source rows are padded to whole bytes: 10 columns take (10 + 7) / 8 = 2, so 3 rows need at
  // least 6 bytes.
  const size_t packed = (static_cast<size_t>(columns) + 7) / 8;
  if (size < packed * static_cast<size_t>(rows)) RaiseFailure(kFailNoMemory, 0);
  // The last column and row are inclusive, so 10 columns end at 9.
  const FixRect bounds{0, 0, FixedFromInt(columns - 1), FixedFromInt(rows - 1)};
  Obj icon = Send<sel::NewBitmap_t>(cls, rows > 0 && columns > 0 ? &bounds : nullptr);
  try {
    const int32_t rowBytes = BitmapRowBytes(icon);
    uint8_t* pixels = ObjectGetElements(icon);
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(pixels + static_cast<size_t>(r) * rowBytes, data + static_cast<size_t>(r) * packed, packed);
  } catch (...) {
    ObjectFree(icon);
    throw;
  }
  return icon;
}

void IconHilite(Obj icon, bool on) {
  const uint16_t flags = GetField<uint16_t>(icon->data, kIconFlagsOffset);
  // Inverting twice would restore the picture, so nothing happens when bit 0 already matches the
  // request.
  if (((flags & 1) != 0) == on) return;
  SetField<uint16_t>(icon->data, kIconFlagsOffset, static_cast<uint16_t>(on ? flags | 1 : flags & ~1));
  BMInvert(icon);
}

}  // namespace

void SetBusyCursor(bool on) {
  if (!QGuiApplication::instance()) return;
  Obj app = ApplicationObject();
  if (!app) return;
  if (on) {
    Obj busy = BusyCursor();
    Send<sel::MCursorSet_t>(busy);
    // Qt stacks override cursors, so a second push would need a second restore.
    if (!gOverride) {
      QGuiApplication::setOverrideCursor(CursorShape(busy));
      gOverride = true;
    }
    return;
  }
  if (gOverride) {
    QGuiApplication::restoreOverrideCursor();
    gOverride = false;
  }
  if (Obj cursor = Send<sel::MAppDefaultCursor_t>(app)) Send<sel::MCursorSet_t>(cursor);
}

bool BusyCursorShown() { return gOverride; }

void InstallIconClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallModelClasses();
    SetMethod<sel::NewIcon_t>(kClass_Icon, &IconNew);
    SetMethod<sel::HiliteIcon_t>(kClass_Icon, &IconHilite);
  });
}

bool IconIsHighlighted(const ObjectRec* icon) { return (GetField<uint16_t>(icon->data, kIconFlagsOffset) & 1) != 0; }

}  // namespace kip
