// Reads arbitrary bytes as a document and draws its outline characters (at
// most 48) into strikes of 1, 16 and 255 pixels with every flag of the
// rasteriser (hints made by a stand-in autohinter from the character's
// number), then works the stored strike bitmaps: minimize, pack, unpack,
// pixel tests, a turn and a copy.  Contours, hints, components and stored
// bitmaps may be anything a file holds: failures are core failures, never
// crashes, and nothing may be left behind.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/model/autohint.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/model/strike_raster.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "support/document_filer.h"
#include "support/model_document.h"

namespace {

using namespace kip;

class NumberStems : public Autohinter {
 public:
  bool FindStems(Obj character, std::vector<AutohintStem>* out, AutohintRefusal*) override {
    const int32_t n = TagDictGetLong(character, tag::charNum);
    out->push_back({true, n % 97, 20 + n % 13});
    out->push_back({false, n % 89, 5 + n % 7});
    out->push_back({false, n % 500, -(n % 17)});
    return true;
  }
};

void WorkBitmap(Obj bits, int32_t position) {
  if (!bits || !ObjectIsKindOf(bits, kClass_Bitmap)) return;
  CatchFailure([&] {
    const FixRect b = BitmapGetBounds(bits);
    auto fix = [](int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, -kFixedMax, kFixedMax)); };
    BMTestPixel(bits, FixPoint{fix(int64_t{b.left} + position * 4096), fix(int64_t{b.top} - position * 8192)}, false,
                false);
    BMTestPixel(bits, FixPoint{b.left, b.bottom}, true, true);
    IsBMEmpty(bits);
    BMPack(bits);
    BMTestPixel(bits, FixPoint{b.right, b.top}, false, false);
    BMUnpack(bits, false);
    BMMinimize(bits);
  });
  CatchFailure([&] {
    Obj copy = ObjectRetain(Send<sel::Clone_t>(bits));
    Matrix turn;
    MatrixSetRotate(&turn, FixedFromInt(90 * (position % 4)));
    CatchFailure([&] {
      BitmapTransform(copy, turn);
      FixRect box;
      BMGetBBox(copy, &box, true, false);
      BMTestPixel(copy, FixPoint{box.left, box.top}, true, false);
      BMCopyBits(bits, copy, BitmapGetBounds(bits), BitmapGetBounds(copy), position % 5);
    });
    ObjectRelease(copy);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (InstallModelClasses(), true);
  (void)installed;
  static NumberStems stems;
  Autohinter* previous = SetAutohinter(&stems);
  Obj filer = fuzzing::DocumentFiler();
  if (size > (1u << 20)) return 0;
  FailFrame frame;
  const size_t live = ObjectLiveCount();
  Obj root = fuzzing::ReadModelDocument(filer, data, size);
  if (root && ObjectIsKindOf(root, kClass_KipDoc)) {
    // The stored strikes' bitmaps as they were read.
    if (Obj list = TagDictGet(root, tag::bitmapFonts); list && ObjectIsKindOf(list, kClass_MList))
      for (int32_t i = 0; i < MListSize(list) && i < 4; ++i)
        for (Obj ch : fuzzing::OutlineCharacters(root, 16))
          CatchFailure([&] {
            Obj strike = MListAt(list, i);
            Obj sc = strike ? FontGetChar(strike, TagDictGetLong(ch, tag::charNum), nullptr, 0) : nullptr;
            if (sc) WorkBitmap(TagDictGet(sc, tag::bits), i);
          });
    const std::vector<Obj> chars = fuzzing::OutlineCharacters(root, 48);
    int32_t position = 0;
    for (int32_t ppem : {1, 16, 255}) {
      Obj strike = nullptr;
      CatchFailure([&] { strike = KipDocGetBMFont(root, tag::bitmapFonts, ppem, true, 2); });
      if (!strike) continue;
      for (Obj ch : chars) {
        const int32_t flags = (position % 4 == 0 ? kStrikePlainScale : 0) | (position % 3 == 0 ? kStrikeFitLines : 0) |
                              (position % 2 == 0 ? kStrikeEnsureHints : 0);
        CatchFailure([&] {
          bool created = false;
          Obj sc = FontGetChar(strike, TagDictGetLong(ch, tag::charNum), &created, 1);
          if (!sc) return;
          CharToBitmapStrike(sc, ch, flags);
          if (ppem == 16) WorkBitmap(TagDictGet(sc, tag::bits), position);
        });
        ++position;
      }
    }
  }
  ObjectRelease(root);
  SetAutohinter(previous);
  if (ObjectLiveCount() != live) std::abort();  // something was left behind
  return 0;
}
