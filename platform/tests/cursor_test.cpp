// The program's named cursors.
#include "kip/platform/cursor.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QPoint>

#include "support/port_fixture.h"

namespace kip {
namespace {

TEST(CursorTest, EveryNameHasAnImageWithItsHotSpotInside) {
  testing::EnsureQtApp();
  for (const char* name : kCursorNames) {
    QPoint hot(-1, -1);
    const QImage image = CursorImage(name, &hot);
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(image.rect().contains(hot)) << name;
    // Counts pixels that are more than half opaque. More than 20 are wanted, so an image that has
    // a size but is blank or nearly transparent fails here, although it is not null.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y)) > 128;
    EXPECT_GT(ink, 20) << name;
  }
  // The eight busy frames differ.
  EXPECT_NE(CursorImage("BUSY0", nullptr), CursorImage("BUSY1", nullptr));
  EXPECT_TRUE(CursorImage("nonesuch", nullptr).isNull());
  EXPECT_TRUE(CursorImage(nullptr, nullptr).isNull());
}

TEST(CursorTest, LookupsAreCaseBlindAndLoadOnce) {
  testing::EnsureQtApp();
  InstallCursorClass();
  Obj cross = FindMCursorNamed("cross");
  ASSERT_NE(cross, nullptr);
  // The count is taken after the first lookup. The lookups in other cases must then return the
  // same object and leave the count as it was.
  const int made = CursorImagesMade();
  EXPECT_EQ(FindMCursorNamed("CROSS"), cross);
  EXPECT_EQ(FindMCursorNamed("Cross"), cross);
  EXPECT_EQ(CursorImagesMade(), made);
  EXPECT_EQ(Send<sel::_GetMacCursor_t>(cross), 0);
  EXPECT_EQ(Send<sel::_GetThemeCursor_t>(cross), 0);
  EXPECT_EQ(CursorShape(cross).hotSpot(), QPoint(16, 16));
  EXPECT_EQ(FindMCursorNamed("nonesuch"), nullptr);
  EXPECT_EQ(CursorShape(nullptr).shape(), Qt::ArrowCursor);
  // Made with 0, this cursor reports theme number -1 and falls back to the arrow shape, as a null
  // cursor does. It has no name, so the test frees it itself.
  Obj arrow = Send<sel::_NewMCursor_t>(kClass_MCursor, 0);
  EXPECT_EQ(Send<sel::_GetThemeCursor_t>(arrow), -1);
  EXPECT_EQ(CursorShape(arrow).shape(), Qt::ArrowCursor);
  ObjectFree(arrow);
}

TEST(CursorTest, MadeCursorsCanBeNamed) {
  testing::EnsureQtApp();
  InstallCursorClass();
  const QCursor shape(Qt::SizeAllCursor);
  Obj made = Send<sel::_NewMCursorData_t>(kClass_MCursor, &shape);
  // A cursor made from a QCursor reports 0xFFFF and -1, where the named cross reports 0 for both.
  EXPECT_EQ(Send<sel::_GetMacCursor_t>(made), 0xFFFF);
  EXPECT_EQ(Send<sel::_GetThemeCursor_t>(made), -1);
  EXPECT_EQ(CursorShape(made).shape(), Qt::SizeAllCursor);
  // Named, it is found in any case and stays for the run.
  Send<sel::_SetName_t>(made, "Grabber");
  EXPECT_EQ(FindMCursorNamed("GRABBER"), made);
  EXPECT_EQ(FindMCursorNamed("grabber"), made);
}

}  // namespace
}  // namespace kip
