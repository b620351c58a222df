// The current port's state: stack, colours, caps and joins, the device
// mirror and the error word.
#include <gtest/gtest.h>

#include "kip/platform/clip_font.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class PortStateTest : public testing::PortTest {};

TEST_F(PortStateTest, StackHoldsThirtyOneSavesAndRefusesMore) {
  PortSetLineWidth(F(3));
  for (int i = 0; i < 31; ++i) PortSave();
  EXPECT_EQ(PortGetError(), 0);
  EXPECT_EQ(PortDepth(), 31);
  // The 32nd save is refused with an error and leaves the depth at 31, so the 31 restores below
  // still match the saves that succeeded.
  PortSave();
  EXPECT_EQ(PortGetError(), kPortStackFull);
  EXPECT_EQ(PortDepth(), 31);
  // Painting at a full stack still works and leaves the stack alone.
  PortMoveTo(0, 0);
  PortLineTo(F(10), F(10));
  PortStroke();
  EXPECT_EQ(PortDepth(), 31);
  for (int i = 0; i < 31; ++i) PortRestore();
  EXPECT_EQ(PortGetError(), 0);
  EXPECT_EQ(PortGetLineWidth(), F(3));
  // One restore too many reports an error and keeps the current state, including line width and
  // canvas.
  PortRestore();
  EXPECT_EQ(PortGetError(), kPortNothingSaved);
  EXPECT_EQ(PortDepth(), 0);
  EXPECT_EQ(PortGetLineWidth(), F(3));
  EXPECT_EQ(PortGetCanvas(), canvas_);
}

TEST_F(PortStateTest, SavedStateComesBackUnchanged) {
  PortSetLineWidth(F(2));
  PortSetForeGray(F(0.5));
  PortMoveTo(F(1), F(1));
  PortLineTo(F(5), F(1));
  Obj before = PortCurrent().path;
  // The size is kept as well as the object, because drawing after the save could add to the same
  // path without replacing it.
  const uint32_t used = MPathUsedBytes(before);
  PortSave();
  // A fresh path after a save: the first move does not continue the saved one.
  PortMoveTo(F(50), F(50));
  EXPECT_NE(PortCurrent().path, before);
  // The new path holds its single move and nothing copied from the saved one.
  EXPECT_EQ(MPathUsedBytes(PortCurrent().path), 10u);
  PortSetLineWidth(F(7));
  PortTranslate(F(3), F(3));
  PortRestore();
  EXPECT_EQ(PortCurrent().path, before);
  EXPECT_EQ(MPathUsedBytes(before), used);
  EXPECT_EQ(PortGetLineWidth(), F(2));
  EXPECT_EQ(PortGetForeColor().red, 0x8000);
  PortNewPath();
}

TEST_F(PortStateTest, CapsAndJoinsOutOfRangeAreRefused) {
  struct Case {
    bool join;
    int16_t value;
    bool accepted;
  };
  const Case cases[] = {{true, 3, false}, {false, -1, false}, {true, 2, true},  {false, 2, true},
                        {true, -1, false}, {false, 3, false}, {true, 0, true}, {false, 1, true}};
  for (const Case& c : cases) {
    // Both start from 1, so a refused value shows up as 1 still being set. Accepted values run
    // from 0 to 2.
    PortSetLineCap(1);
    PortSetLineJoin(1);
    c.join ? PortSetLineJoin(c.value) : PortSetLineCap(c.value);
    const int16_t now = c.join ? PortGetLineJoin() : PortGetLineCap();
    EXPECT_EQ(now, c.accepted ? c.value : 1) << c.join << " " << c.value;
    EXPECT_EQ(PortGetError(), c.accepted ? 0 : kPortBadCapOrJoin);
  }
}

TEST_F(PortStateTest, ColoursConvertByRounding) {
  struct Gray {
    Fixed level;
    uint16_t out;
  };
  // Levels are 16.16 and are held to 0 through 1: 0x18000 is 1.5 and gives full white, -5 gives
  // black, and 0x8000 is one half.
  for (const Gray g : {Gray{0x18000, 0xFFFF}, Gray{-5, 0}, Gray{0x10000, 0xFFFF}, Gray{0x8000, 0x8000}}) {
    PortSetForeGray(g.level);
    const PortColor c = PortGetForeColor();
    EXPECT_EQ(c.red, g.out);
    EXPECT_EQ(c.blue, g.out);
    EXPECT_EQ(c.alpha, 0xFFFF);
  }
  // White stays 255 in 8 bits.
  PortSetForeColor(PortColor{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  EXPECT_EQ(PortGetForeColorRef(), 0xFFFFFFu);
  PortSetForeColorRef(0xFF8000);  // red 0, green 128, blue 255
  // Widening multiplies by 257, so 128 becomes 32896 and 255 becomes 0xFFFF.
  EXPECT_EQ(PortGetForeColor(), (PortColor{0, 32896, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(PortGetForeColorRef(), 0xFF8000u);
  // Narrowing goes to the nearest value: 0x80FF / 257 is about 128.49 and 0x8000 / 257 about
  // 127.502, so both give 128.
  EXPECT_EQ(ColorTo8(0x80FF), 0x80);
  EXPECT_EQ(ColorTo8(0x8000), 128);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(ColorTo8(ColorTo16(static_cast<uint8_t>(c))), c);
  PortSetCMYKColor(PortCMYK{0, 0, 0, 0xFFFF});
  EXPECT_EQ(PortGetForeColorRef(), 0u);
}

TEST_F(PortStateTest, MirrorIsDirtyOnlyAgainstWhatTheDeviceHas) {
  PortSetForeColor(PortColor{0x1000, 0x2000, 0x3000, 0xFFFF});
  PortSync();  // applies it
  EXPECT_EQ(PortMirror().flags & kParamsDirty, 0);
  PortSetForeColor(PortColor{0x1000, 0x2000, 0x3000, 0xFFFF});
  EXPECT_EQ(PortMirror().flags & kParamsDirty, 0);
  // One step of 16-bit red is enough, even though both values narrow to the same 8-bit 16: the
  // comparison uses the full colour.
  PortSetForeColor(PortColor{0x1001, 0x2000, 0x3000, 0xFFFF});
  EXPECT_NE(PortMirror().flags & kParamsDirty, 0);
  // Back to what the device has: still dirty until the next update.
  PortSetForeColor(PortColor{0x1000, 0x2000, 0x3000, 0xFFFF});
  EXPECT_NE(PortMirror().flags & kParamsDirty, 0);
  // Taking the focus brings the device up to date just as PortSync does, which clears the flag.
  PortFocus(true);
  EXPECT_EQ(PortMirror().flags & kParamsDirty, 0);
  PortSetPenMode(1);
  EXPECT_NE(PortMirror().flags & kParamsDirty, 0);
  PortFocus(true);
  EXPECT_EQ(PortMirror().mode, 1);
  PortSetPenMode(0);
}

TEST_F(PortStateTest, ErrorWordIsReadOnce) {
  PortNewPath();
  // Sets the no-current-point error, which the bad join below then replaces before anything reads
  // it.
  PortLineTo(F(1), F(1));
  PortSetLineJoin(9);  // the most recent code wins
  EXPECT_EQ(PortGetError(), kPortBadCapOrJoin);
  EXPECT_EQ(PortGetError(), 0);
  PortSetError(0);
  EXPECT_EQ(PortGetError(), 0);
}

TEST_F(PortStateTest, TransformsAndInverse) {
  PortSetMatrix(MatrixFixedIdentity());
  PortTranslate(F(10), F(20));
  PortScale(F(2), F(2));
  FixPoint p;
  PortUserToDevice(F(1), F(1), &p);
  // The later scale acts on the point first: 1 * 2 + 10 = 12 and 1 * 2 + 20 = 22. In the other
  // order the result would be (22, 42).
  EXPECT_EQ(p, (FixPoint{F(12), F(22)}));
  PortDeviceToUser(F(12), F(22), &p);
  EXPECT_EQ(p, (FixPoint{F(1), F(1)}));
  // A delta takes the scale but not the translation.
  PortUserToDeviceDelta(F(1), F(1), &p);
  EXPECT_EQ(p, (FixPoint{F(2), F(2)}));
  // A singular transform has no inverse: the error word says so.
  PortScale(0, F(1));
  PortDeviceToUser(F(1), F(1), &p);
  EXPECT_EQ(PortGetError(), kFailOutOfRange);
  PortInitMatrix();
  Matrix m;
  PortGetMatrix(&m);
  PortUserToDevice(0, 0, &p);
  EXPECT_EQ(p, (FixPoint{0, F(200)}));  // the canvas's bottom left
}

TEST_F(PortStateTest, HideAndShowAnswerWhetherTheyChangedTheBit) {
  EXPECT_TRUE(PortHideDrawing());
  EXPECT_FALSE(PortHideDrawing());
  EXPECT_TRUE(PortShowDrawing());
  EXPECT_FALSE(PortShowDrawing());
  // Unlike hide and show, these two setters answer with the setting as it was before the call:
  // device line width was off and smoothing was on. Each pair ends where it began.
  EXPECT_FALSE(PortSetDeviceLineWidth(true));
  EXPECT_TRUE(PortSetDeviceLineWidth(false));
  EXPECT_TRUE(PortSetAntialias(false));
  EXPECT_FALSE(PortSetAntialias(true));
}

TEST_F(PortStateTest, SettingACanvasTakesItsMatrixAndClip) {
  QWidget other;
  other.resize(50, 80);
  Obj canvas = ObjectRetain(NewWindowCanvas(&other));
  PortSave();
  PortSetCanvas(canvas);
  FixPoint p;
  PortUserToDevice(0, 0, &p);
  // The user origin is the canvas's bottom left, so its device y equals the new canvas's height of
  // 80.
  EXPECT_EQ(p.y, F(80));
  EXPECT_EQ(PortCurrent().clip, Send<sel::MCanvasGetClipPath_t>(canvas));
  EXPECT_EQ(MClipRegion(PortCurrent().clip)->boundingRect(), QRect(0, 0, 50, 80));
  PortRestore();
  EXPECT_EQ(PortGetCanvas(), canvas_);
  // Released only after the restore has made the first canvas current again.
  ObjectRelease(canvas);
}

}  // namespace
}  // namespace kip
