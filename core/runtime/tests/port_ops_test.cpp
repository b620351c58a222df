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

}  // namespace
}  // namespace kip
