// Real glyph rasters: DejaVu Sans rendered by FreeType in mono mode at sizes
// from 9 to 48 pixels, loaded into IMAGEs, must survive packing and
// unpacking unchanged, and InkBounds must equal the bitmap's own ink box.
#include <gtest/gtest.h>

#include <algorithm>

#include "kip/engine/image.h"
#include "kip/testing/oracles.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

TEST(FreeTypeRasters, PackUnpackAndInkBoundsOfDejaVuSans) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  testsupport::FreeTypeFace face(path);
  ASSERT_TRUE(face.ok()) << path;
  const int glyphs = face.GlyphCount();
  ASSERT_GT(glyphs, 1000);
  int checked = 0;
  int inked = 0;
  for (int pixels : {9, 12, 16, 23, 32, 48}) {
    // Every third glyph at each size, offset per size so that all glyphs
    // are met across the sizes.
    for (int g = pixels % 3; g < glyphs; g += 3) {
      testsupport::MonoGlyph mono;
      ASSERT_TRUE(face.RenderMono(g, pixels, &mono)) << g << " at " << pixels;
      IMAGE image;
      image.Allocate(mono.width, mono.rows);
      image.Fill(1);  // background; ink is 0
      int left = 0x7FFF, top = 0x7FFF, right = -0x7FFF, bottom = -0x7FFF;
      for (int y = 0; y < mono.rows; ++y) {
        for (int x = 0; x < mono.width; ++x) {
          if (!mono.Ink(x, y)) continue;
          image.SetPixel(x, y, 0);
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      PACKEDIMAGE packed(&image);
      IMAGE back;
      packed.UnpackTo(&back);
      ASSERT_EQ(back.Size(), image.Size()) << g << " at " << pixels;
      if (image.Size() > 0) {
        ASSERT_TRUE(std::equal(back.Bits(), back.Bits() + back.Size(), image.Bits()))
            << "glyph " << g << " at " << pixels;
      }
      int l, t, r, b;
      const bool ink = image.InkBounds(&l, &t, &r, &b);
      ASSERT_EQ(ink, left != 0x7FFF) << g << " at " << pixels;
      EXPECT_EQ(l, left) << g << " at " << pixels;
      EXPECT_EQ(t, top) << g << " at " << pixels;
      EXPECT_EQ(r, right) << g << " at " << pixels;
      EXPECT_EQ(b, bottom) << g << " at " << pixels;
      ++checked;
      inked += ink;
    }
  }
  EXPECT_GT(inked, checked / 2);
}

}  // namespace
}  // namespace eng
