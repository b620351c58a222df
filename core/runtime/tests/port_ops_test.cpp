// The recording port that core tests draw through in place of the screen.
#include <gtest/gtest.h>

#include <cmath>

#include "kip/runtime/port_ops.h"

namespace kip {
namespace {

TEST(RecordingPort, RecordsAndMeasuresWhatIsPainted) {
  PortOps ops;
  FillRecordingPortOps(&ops);
  const auto* entries = reinterpret_cast<void (*const*)()>(&ops);
  for (int i = 0; i < kPortOpsSlots; ++i) EXPECT_NE(entries[i], nullptr) << i;
  RecordingPortReset();

  ops.save();
  ops.scale(DoubleToFixed(2), DoubleToFixed(2));
  ops.moveTo(0, 0);
  ops.lineTo(DoubleToFixed(3), 0);
  ops.rLineTo(0, DoubleToFixed(4));
  ops.closePath();
  ops.stroke();
  ops.restore();
  // A quarter circle of radius 10 through the flattener.
  ops.moveTo(DoubleToFixed(10), 0);
  ops.curveTo(DoubleToFixed(10), DoubleToFixed(5.523), DoubleToFixed(5.523), DoubleToFixed(10), 0,
              DoubleToFixed(10));
  ops.fill();
  ops.lineTo(DoubleToFixed(1), 0);  // no current point after painting

  const RecordingPortStats& s = RecordingPortResult();
  EXPECT_EQ(s.strokes, 1);
  EXPECT_EQ(s.fills, 1);
  EXPECT_EQ(s.subpaths, 2);
  EXPECT_EQ(s.errors, 1);
  // The triangle 6-8-10 at scale 2, then the arc, about 15.7 long.
  EXPECT_NEAR(s.length, 24 + 10 * M_PI / 2, 0.1);  // chords run a little short
  EXPECT_GT(s.points, 4 + 4);
  EXPECT_EQ(s.bounds.right, DoubleToFixed(10));
  EXPECT_EQ(s.bounds.top, DoubleToFixed(10));
}


TEST(RecordingPort, KeepsThePathAcrossSavesAndAnswersQuestions) {
  PortOps ops;
  PortExtraOps extra;
  FillRecordingPortOps(&ops);
  FillRecordingPortExtraOps(&extra);
  RecordingPortReset();
  const auto F = [](double v) { return DoubleToFixed(v); };
  // A square with a square hole of the same direction.
  for (double s : {0.0, 25.0}) {
    ops.moveTo(F(s), F(s));
    ops.lineTo(F(s), F(100 - s));
    ops.lineTo(F(100 - s), F(100 - s));
    ops.lineTo(F(100 - s), F(s));
    ops.closePath();
  }
  ops.save();
  ops.scale(F(2), F(2));
  ops.newPath();
  ops.restore();  // the path and transform come back
  EXPECT_TRUE(extra.hitFill(F(50), F(50)));
  EXPECT_FALSE(extra.hitEOFill(F(50), F(50)));
  EXPECT_TRUE(extra.hitEOFill(F(10), F(50)));
  EXPECT_FALSE(extra.hitFill(F(150), F(50)));
  ops.setLineWidth(F(4));
  EXPECT_TRUE(extra.hitStroke(F(1.9), F(50)));
  EXPECT_FALSE(extra.hitStroke(F(2.1), F(50)));
  FixRect bounds;
  ops.pathBounds(&bounds);
  EXPECT_EQ(bounds.right, F(100));
  Matrix twice;
  MatrixSetScale(&twice, F(2), F(2));
  extra.setMatrix(twice);  // the path stays; points are mapped anew
  EXPECT_TRUE(extra.hitFill(F(20), F(20)));
  EXPECT_FALSE(extra.hitFill(F(60), F(20)));
  const std::vector<RecordedCall>& calls = RecordingPortCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().call, PortCall::kMove);
  EXPECT_EQ(calls.back().call, PortCall::kLineWidth);
  EXPECT_EQ(calls.back().value, F(4));
  RecordingPortReset();
  EXPECT_TRUE(RecordingPortCalls().empty());
  ops.pathBounds(&bounds);
  EXPECT_TRUE(FixRectEqual(bounds, kFixRectEmpty));
}

}  // namespace
}  // namespace kip
