// Selecting, dropping floating bits, and the bitmap clipboard commands.
#include "kip/bitmaps/bitmap_select.h"

#include <algorithm>

#include "kip/app/scrap.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/value_commands.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"

namespace kip {
namespace {

// A value under the bits tag that is not a bitmap counts as no bits, so callers need only test for
// null.
Obj Bits(Obj c) {
  Obj b = c ? TagDictGet(c, tag::bits) : nullptr;
  return b && ObjectIsKindOf(b, kClass_Bitmap) ? b : nullptr;
}
Obj Floating(Obj c) {
  Obj f = c && TagDictKnown(c, tag::pasteBits) ? TagDictGet(c, tag::pasteBits) : nullptr;
  return f && ObjectIsKindOf(f, kClass_Bitmap) ? f : nullptr;
}
FixRect ExactBox(Obj b) {
  FixRect r = kFixRectEmpty;
  if (b) BMGetBBox(b, &r, false, true);
  return r;
}
FixRect Selected(Obj b) {
  // A null bitmap gives the empty rectangle, which lets callers chain this with Bits for a
  // character that has no bits.
  FixRect r = kFixRectEmpty;
  if (b) BMGetSelectedRect(b, &r);
  return r;
}
// Held for the run: a name only a receiver list holds would go with it.
Obj DictChangedName() {
  static Obj kept = InternMName("DictChanged");
  return kept;
}

// The busy cursor for one scope, also while a failure passes.
struct BusyCursorScope {
  BusyCursorScope() { SetBusyCursor(true); }
  ~BusyCursorScope() { SetBusyCursor(false); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};

// Performs a built command with the character's blackboard pushed; a
// command that fails before it is performed is freed.
void Perform(Obj dm, Obj cmd, Obj c) {
  // Without a document view the command is dropped unperformed and the character keeps its old
  // bits. Otherwise the command is handed over and must not be freed here.
  if (!dm) {
    Send<sel::Free_t>(cmd);
    return;
  }
  ViewPerformCharCommand(dm, cmd, c);
}

template <typename Fn>
void Build(Obj cmd, Fn&& fn) {
  // Meant for filling a command before it is performed: on a failure nobody else holds the command
  // yet, so it is freed here and the failure goes on to the caller.
  const CaughtFailure f = CatchFailure(fn);
  if (f.failed) {
    Send<sel::Free_t>(cmd);
    RaiseFailure(f.code, f.value);
  }
}

// Runs fn holding o (retained by the caller), released also when a failure
// passes.
template <typename Fn>
void Holding(Obj o, Fn&& fn) {
  const CaughtFailure f = CatchFailure(fn);
  ObjectRelease(o);
  if (f.failed) RaiseFailure(f.code, f.value);
}

}  // namespace

FixRect BMEditableArea(Obj c) {
  Obj strike = c ? TagDictGet(c, tag::font) : nullptr;
  if (!strike) return kFixRectEmpty;
  // The area is in inclusive pixels, hence the ones taken off at the right and the top. An em of
  // 16 with ascent 12 and descent 4 gives x from -128 to 127 and y from -4 to 11.
  const int64_t size = TagDictGetLong(strike, tag::em);
  const int64_t ascent = TagDictGetLong(strike, tag::maxAscent), descent = TagDictGetLong(strike, tag::maxDescent);
  // Clamped before the conversion because a 16.16 value cannot hold a larger whole part: an em of
  // 5000 would ask for -40000 and gets -32767.
  auto fx = [](int64_t v) { return FixedFromInt(static_cast<int>(std::clamp<int64_t>(v, -32767, 32767))); };
  return FixRect{fx(-8 * size), fx(-descent), fx(8 * size - 1), fx(ascent - 1)};
}

bool BMCharHasSelection(Obj c) { return Floating(c) || !BitmapRectEmpty(Selected(Bits(c))); }

// Works in two ways. With a work bitmap it changes that bitmap alone and leaves the character's
// tags as they are; without one it changes the character, through a command when floating pixels
// must drop. A null area means the whole editable area.
void BMCharSelect(Obj c, Obj dm, bool selectAll, Obj work, const FixRect* area, FixRect* out) {
  if (!c) return;
  FixRect a = area ? *area : BMEditableArea(c);
  FixRect local;
  FixRect& o = out ? *out : local;
  Obj floating = Floating(c);
  if (work) {
    o = kFixRectEmpty;
    if (floating) {
      o = ExactBox(floating);
      FixRect part;
      if (FixRectIntersect(a, o, &part)) BMCopyBits(floating, work, part, part, kRasterOr);
    } else {
      // The old selection is reported, so it has to be read before the call below replaces it.
      o = Selected(work);
    }
    BMSetSelectedRect(work, selectAll ? ExactBox(work) : kFixRectEmpty);
    return;
  }
  Obj bits = Bits(c);
  if (floating) {
    // Dropped as one undoable step: the floating pixels inside the editable
    // area ORed into a copy of the bits (new bits when there were none).
    Obj cmd = NewCommand(kClass_TDictCmd, dm, kCmdBitmapDrop);
    // Declared outside the build step because the reference taken there has to last until the
    // command has been performed.
    Obj copy = nullptr;
    Build(cmd, [&] {
      o = ExactBox(floating);
      copy = ObjectRetain(bits ? Send<sel::Clone_t>(bits) : Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr));
      FixRect part;
      // Floating pixels outside the area are not copied, and the command removes their tag as
      // well, so they leave the character with this step.
      if (FixRectIntersect(o, a, &part)) BMCopyBits(floating, copy, part, part, kRasterOr);
      o = part;
      Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, copy);
      Send<sel::TDCRemove_t>(cmd, c, tag::pasteBits);
      BMMinimize(copy);
      o = selectAll ? ExactBox(copy) : kFixRectEmpty;
      CmdPutRect(cmd, copy, tag::selectedRect, o);
      Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
    });
    const CaughtFailure f = CatchFailure([&] { Perform(dm, cmd, c); });
    // Released before the failure is passed on, so that both outcomes give up the reference.
    ObjectRelease(copy);
    if (f.failed) RaiseFailure(f.code, f.value);
    return;
  }
  // With nothing floating the selection is set directly, without a command, so it adds no step to
  // the history. The fact posted below tells listeners of the change.
  o = selectAll ? ExactBox(bits) : kFixRectEmpty;
  if (bits) BMSetSelectedRect(bits, o);
  PostFact(DictChangedName(), c);
}

// Floating pixels go before the selection, and with neither the clipboard keeps what it had.
void BMCharCopy(Obj c) {
  if (Obj floating = Floating(c)) {
    Obj clone = ObjectRetain(Send<sel::Clone_t>(floating));
    Holding(clone, [&] { ClipboardPutObject(kClipboardReplaceScrap, clone); });
    return;
  }
  Obj bits = Bits(c);
  const FixRect s = Selected(bits);
  if (BitmapRectEmpty(s)) return;
  BusyCursorScope busy;
  Obj n = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, &s));
  Holding(n, [&] {
    // The same rectangle serves as source and target, so the copied pixels keep their coordinates.
    BMCopyBits(bits, n, s, s, kRasterCopy);
    ClipboardPutObject(kClipboardReplaceScrap, n);
  });
}

void BMCharClear(Obj c, Obj dm, uint16_t number) {
  if (!c) return;
  // Clearing floating pixels removes just their tag; the bits beneath and their selection stay.
  if (Floating(c)) {
    BusyCursorScope busy;
    Obj cmd = NewCommand(kClass_TDictCmd, dm, number);
    Build(cmd, [&] {
      Send<sel::TDCRemove_t>(cmd, c, tag::pasteBits);
      Send<sel::TDCDictChanged_t>(cmd, c, tag::pasteBits);
    });
    Perform(dm, cmd, c);
    return;
  }
  Obj bits = Bits(c);
  const FixRect erased = Selected(bits);
  if (BitmapRectEmpty(erased)) return;
  BusyCursorScope busy;
  // The erasing is done on a clone, so the character's own bits stay whole until the command puts
  // the clone in their place.
  Obj copy = ObjectRetain(Send<sel::Clone_t>(bits));
  Holding(copy, [&] {
    BMFillRect(copy, erased, kBitmapModeErase);
    BMMinimize(copy);
    BMSetSelectedRect(copy, kFixRectEmpty);
    Obj cmd = NewCommand(kClass_TDictCmd, dm, number);
    Build(cmd, [&] {
      Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, copy);
      Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
    });
    Perform(dm, cmd, c);
  });
}

// The pasted image becomes the character's floating pixels and is not merged into its bits;
// BMCharSelect or a tool's drag does that later.
void BMCharPaste(Obj c, Obj dm, int32_t pointSize, Obj outlineChar) {
  if (!c) return;
  Obj list = ClipboardGetObject(kClipboardKindBitmap, 0);
  if (!list) return;
  Obj o = ObjectIsKindOf(list, kClass_MList) ? MListAt(list, 0) : list;
  if (!o) return;
  Obj image = nullptr;
  bool scaled = false;
  if (ObjectIsKindOf(o, kClass_GenericCharacter)) {
    // A pasteBits value of -1 on the clipboard's character is a mark, not a bitmap: it says that
    // the image is in outline units.
    scaled = TagDictKnown(o, tag::pasteBits) && TagDictGetLong(o, tag::pasteBits) == -1;
    Obj b = TagDictKnown(o, tag::bits) ? TagDictGet(o, tag::bits) : nullptr;
    if (b && ObjectIsKindOf(b, kClass_Bitmap)) image = b;
    else if (b && ObjectIsKindOf(b, kClass_MList) && MListSize(b) > 0) image = MListAt(b, 0);
    if (image && !ObjectIsKindOf(image, kClass_Bitmap)) image = nullptr;
  } else if (ObjectIsKindOf(o, kClass_Bitmap)) {
    image = o;
  }
  if (!image) return;
  // The scrap keeps its own; an outline-sized image is scaled to the strike.
  Obj mine = ObjectRetain(Send<sel::Clone_t>(image));
  const CaughtFailure f = CatchFailure([&] {
    Obj outlineFont = outlineChar ? TagDictGet(outlineChar, tag::font) : nullptr;
    const Fixed em = outlineFont ? TagDictGetMReal(outlineFont, tag::em) : 0;
    if (scaled && em > 0 && pointSize > 0) {
      Matrix m;
      // A strike of 24 pixels and an em of 1000 give a factor near 0.024, so an image 500 units
      // wide comes out about 12 pixels wide.
      const Fixed s = FixedDiv(FixedFromInt(pointSize), em);
      MatrixSetScale(&m, s, s);
      BitmapTransform(mine, m);
      if (Obj t = BMTransformedCopy(mine)) {
        // Retained before mine is released, because the transformed copy was made from mine.
        Obj flat = ObjectRetain(Send<sel::Clone_t>(t));
        ObjectRelease(mine);
        mine = flat;
      }
    }
    Obj bits = Bits(c);
    const FixRect s = Selected(bits);
    const FixRect p = ExactBox(mine);
    // The image is stretched to the selection in each direction separately: 10 by 5 pixels pasted
    // on a 20 by 20 selection fill it whole, without keeping the proportions.
    if (!BitmapRectEmpty(s) && !BitmapRectEmpty(p)) {
      // Scaled to fill the selection.
      Obj n = ObjectRetain(Send<sel::NewBitmap_t>(kClass_VNBitmap, &s));
      const CaughtFailure g = CatchFailure([&] { BMCopyBits(mine, n, p, s, kRasterCopy); });
      ObjectRelease(mine);
      // Replaced before the failure is raised again, so that the release at the end meets the one
      // bitmap still held.
      mine = n;
      if (g.failed) RaiseFailure(g.code, g.value);
    }
    Obj cmd = NewCommand(kClass_TDictCmd, dm, kCmdBitmapPaste);
    Build(cmd, [&] {
      if (bits) {
        CmdPutRect(cmd, bits, tag::selectedRect, kFixRectEmpty);
      } else {
        // No bits yet: empty ones, so that the floating bits can drop.
        Obj fresh = Send<sel::NewBitmap_t>(kClass_VNBitmap, nullptr);
        Send<sel::TDCPutObj_t>(cmd, c, tag::bits, kTagTypeObj, fresh);
      }
      Send<sel::TDCDictChanged_t>(cmd, c, tag::bits);
      Send<sel::TDCPutObj_t>(cmd, c, tag::pasteBits, kTagTypeObj, mine);
      Send<sel::TDCDictChanged_t>(cmd, c, tag::pasteBits);
    });
    Perform(dm, cmd, c);
  });
  ObjectRelease(mine);
  if (f.failed) RaiseFailure(f.code, f.value);
}

}  // namespace kip
