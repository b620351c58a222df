// The port's path queries: the current point, the path's bounds, and the
// flattened polyline with its length (against fontTools' PerimeterPen on
// every glyph of two fonts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/testing/oracles.h"
#include "support/glyph_outlines.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;
using testing::GlyphElement;

class FlattenTest : public testing::PortTest {
 protected:
  static int Separators(const FlatPath& f) {
    int n = 0;
    for (const FixPoint& p : f.points) n += p.x == kFlatSeparator && p.y == kFlatSeparator;
    return n;
  }
};

TEST_F(FlattenTest, CurrentPointAndBoundsInUserCoordinates) {
  FixPoint p{1, 1};
  PortNewPath();
  PortCurrentPoint(&p);
  EXPECT_EQ(p, (FixPoint{0, 0}));
  EXPECT_EQ(PortGetError(), kPortNoCurrentPoint);
  FixRect b;
  PortPathBounds(&b);
  EXPECT_EQ(std::vector<Fixed>({b.left, b.bottom, b.right, b.top}),
            std::vector<Fixed>({F(32767), F(32767), F(-32767), F(-32767)}));

  PortScale(F(2), F(3));
  PortMoveTo(F(10), F(20));
  PortLineTo(F(0), F(40));
  PortLineTo(F(30), F(50));
  PortLineTo(F(25), F(5));
  // Back through the inverse transform, within its rounding.
  PortCurrentPoint(&p);
  EXPECT_NEAR(p.x, F(25), 300);
  EXPECT_NEAR(p.y, F(5), 300);
  PortPathBounds(&b);
  const Fixed want[4] = {0, F(5), F(30), F(50)};
  const Fixed got[4] = {b.left, b.bottom, b.right, b.top};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 300) << i;
  PortNewPath();
}

TEST_F(FlattenTest, PolylinesOfTheEdgeCases) {
  // A straight line of length 5: two points, length 5.
  PortMoveTo(F(1), F(1));
  PortLineTo(F(4), F(5));
  std::unique_ptr<FlatPath> f = PortFlattenPath();
  EXPECT_EQ(f->points.size(), 2u);
  EXPECT_EQ(f->length, F(5));
  EXPECT_FALSE(f->closed);
  EXPECT_EQ(f->lastPoint, f->firstPoint);

  // Two closed sub-paths: one separator, adding nothing; a close adds the
  // start.
  PortNewPath();
  testing::PortSquare(0, 0, 10, 10);
  PortMoveTo(F(50), F(50));
  PortLineTo(F(53), F(54));
  f = PortFlattenPath();
  EXPECT_EQ(Separators(*f), 1);
  EXPECT_EQ(f->points.size(), 5u + 1 + 2);
  EXPECT_EQ(f->length, F(40 + 5));
  EXPECT_TRUE(f->closed);

  // A curve: at most 64 pieces; its end point last.
  PortNewPath();
  PortMoveTo(F(0), F(0));
  PortCurveTo(F(0), F(3000), F(3000), F(-3000), F(3000), F(0));
  f = PortFlattenPath();
  EXPECT_LE(f->points.size(), 65u);
  EXPECT_GT(f->points.size(), 8u);
  FixPoint end;
  PortUserToDevice(F(3000), 0, &end);
  EXPECT_EQ(f->points.back(), end);

  // A curve collapsed onto the device origin ends, giving its end point.
  PortNewPath();
  PortSetMatrix(MatrixFixedIdentity());
  PortMoveTo(0, 0);
  PortCurveTo(0, 0, 0, 0, 0, 0);
  f = PortFlattenPath();
  EXPECT_EQ(f->points.size(), 2u);
  EXPECT_EQ(f->length, 0);

  // No path, no points; a huge path keeps a 32-bit count.
  PortNewPath();
  EXPECT_TRUE(PortFlattenPath()->points.empty());
  PortMoveTo(0, 0);
  for (int i = 1; i <= 100000; ++i) PortLineTo(F(i % 2 ? 100 : 0), F(i * 0.01));
  f = PortFlattenPath();
  EXPECT_EQ(f->points.size(), 100001u);
  // Lengths past the 16.16 range are held at 32767.
  EXPECT_EQ(f->length, 0x7FFF0000);
  PortNewPath();
  EXPECT_EQ(PortDepth(), 0);
}

// Lengths of every glyph of a font, flattened, against the fixture.
void CheckFont(const std::string& path, const char* fixture, int* glyphs, double* worst) {
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/" + fixture);
  ASSERT_TRUE(in) << fixture;
  std::map<int, double> expected;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int gid;
    double length;
    fields >> gid >> length;
    expected[gid] = length;
  }
  testing::GlyphFont font(path);
  ASSERT_TRUE(font.ok());
  ASSERT_EQ(font.GlyphCount() > 0, true);
  std::vector<GlyphElement> outline;
  // At half size: the longest outlines pass 32767 units, which a 16.16
  // length cannot hold.
  Matrix half;
  MatrixSetScale(&half, F(0.5), F(0.5));
  PortSetMatrix(half);
  for (const auto& [gid, length] : expected) {
    ASSERT_TRUE(font.Outline(gid, &outline)) << gid;
    PortNewPath();
    testing::PortPathSink sink;
    testing::SendOutline(outline, &sink);
    const std::unique_ptr<FlatPath> f = PortFlattenPath();
    const double ours = 2 * FixedToDouble(f->length);
    const double error = std::abs(ours - length) / length;
    *worst = std::max(*worst, error);
    EXPECT_LE(error, 0.005) << fixture << " glyph " << gid << ": " << ours << " against " << length;
    ++*glyphs;
  }
  PortNewPath();
}

TEST_F(FlattenTest, LengthsMatchFontToolsPerimeters) {
  std::string dejavu, nimbus;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  int glyphs = 0;
  double worst = 0;
  CheckFont(dejavu, "dejavu_sans_perimeters.txt", &glyphs, &worst);
  CheckFont(nimbus, "nimbus_sans_perimeters.txt", &glyphs, &worst);
  std::printf("flattened lengths of %d glyphs, worst relative difference %.5f%%\n", glyphs, 100 * worst);
  EXPECT_GT(glyphs, 6000);
}

}  // namespace
}  // namespace kip
