// The port's further entries the core draws and asks through: hit tests,
// path bounds in user coordinates and the whole transform, and the screen
// tables that PortProcsInit puts back.
#include <gtest/gtest.h>

#include "kip/platform/port.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

class PortExtraTest : public testing::PortTest {
 protected:
  void TearDown() override {
    ProcessPortOps() = PortOps{};
    ProcessPortExtraOps() = PortExtraOps{};
    SetPortProcsInitRoutine(nullptr);
    testing::PortTest::TearDown();
  }
};

TEST_F(PortExtraTest, QuestionsAnswerInUserCoordinates) {
  PortExtraOps extra;
  FillPortExtraOps(&extra);
  FixRect bounds;
  PortPathBounds(&bounds);
  EXPECT_TRUE(FixRectEqual(bounds, kFixRectEmpty));  // no path yet
  PortScale(F(2), F(2));
  PortMoveTo(F(10), F(10));
  PortLineTo(F(10), F(40));
  PortLineTo(F(40), F(40));
  PortLineTo(F(40), F(10));
  PortClosePath();
  PortPathBounds(&bounds);
  EXPECT_NEAR(FixedToDouble(bounds.left), 10, 0.01);
  EXPECT_NEAR(FixedToDouble(bounds.top), 40, 0.01);
  EXPECT_TRUE(extra.hitFill(F(20), F(20)));
  EXPECT_TRUE(extra.hitEOFill(F(20), F(20)));
  EXPECT_FALSE(extra.hitFill(F(50), F(20)));
  EXPECT_TRUE(extra.hitStroke(F(10), F(25)));
  // The whole transform: the path stays where it was drawn on the device
  // (x 20..80, y 120..180 from the top of the 200-pixel client); points are
  // then given in device pixels.
  Matrix identity;
  extra.setMatrix(identity);
  EXPECT_TRUE(extra.hitFill(F(50), F(150)));
  EXPECT_FALSE(extra.hitFill(F(50), F(50)));
  PortNewPath();
}

TEST_F(PortExtraTest, PortProcsInitPutsTheScreenBack) {
  InstallScreenPortProcs();
  ProcessPortOps().fill = nullptr;  // an output writer's own table
  ProcessPortExtraOps().hitFill = nullptr;
  PortProcsInit();
  ASSERT_NE(ProcessPortOps().fill, nullptr);
  ASSERT_NE(ProcessPortExtraOps().hitFill, nullptr);
  // Painting through the table reaches the canvas.
  Clear();
  ProcessPortOps().setForeGray(0);
  ProcessPortOps().moveTo(F(20), F(20));
  ProcessPortOps().lineTo(F(20), F(60));
  ProcessPortOps().lineTo(F(60), F(60));
  ProcessPortOps().closePath();
  ProcessPortOps().fill();
  EXPECT_GT(Ink(), 500);
}

}  // namespace
}  // namespace kip
