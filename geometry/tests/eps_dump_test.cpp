// The debug dump: what it writes, and the reader taking it back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "geom_test_util.h"
#include "kip/geometry/engine/eps_dump.h"
#include "kip/testing/temp_folder.h"

namespace kip::geomtest {
namespace {

// A file in a folder this program made for its run.
std::string TempName(const char* tag) {
  // Static, so the first call makes the folder and later calls reuse it; two tests passing the
  // same tag would share one file.
  static const ::kip::testing::TempFolder folder("kip_geom_dump_");
  return folder.File(std::string(tag) + ".eps");
}

std::string Slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using EpsDumpTest = EngineTest;

TEST_F(EpsDumpTest, PathDumpReadsBackToFourDecimals) {
  Run([] {
    const std::string name = TempName("path");
    GeomPath* p = NewGeomPath();
    AddRect(p, 0, 0, 10.25, 10, false);
    GeomPathMoveTo(p, 20, 0);
    // 5.12345 is the one coordinate here that four decimals cannot hold; it comes back up to 5e-5
    // off, half a unit of the fourth decimal, which is the tolerance below.
    GeomPathCurveTo(p, 20, 5.12345, 25, 10, 30, 10);
    GeomPathLineTo(p, 30, 0);  // open: written with S
    ASSERT_TRUE(Apu88Open(name.c_str()));
    Apu88DumpPath(p, 0.5);
    // Close before reading, since the text must already end in the trailer, whose five characters
    // are checked below.
    Apu88Close();
    EXPECT_FALSE(Apu88IsOpen());
    const std::string text = Slurp(name);
    EXPECT_NE(text.find("*u\n0 0 0 0.500000 k\n0 0 0 0.500000 K\n"), std::string::npos);
    EXPECT_NE(text.find("\nf\n"), std::string::npos);
    EXPECT_NE(text.find("\nS\n"), std::string::npos);  // the open contour
    EXPECT_NE(text.find("\nf\n*U\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "%%EOF");
    GeomPath* back = NewGeomPath();
    ASSERT_TRUE(Apu88Input(name.c_str(), back));
    ASSERT_EQ(back->contourCount, 2);
    for (int i = 0; i < 2; ++i) {
      // The dump lists contours newest first, so the order comes back reversed.
      const GeomContour* a = GeomPathContourAt(p, i);
      // With two contours, i = 0 pairs p's index 0 with back's index 1.
      const GeomContour* b = GeomPathContourAt(back, back->contourCount - 1 - i);
      ASSERT_EQ(a->segmentCount, b->segmentCount) << i;
      // Testing s alone is enough, because the segment counts were just found equal.
      for (const GeomSegment *s = a->first, *t = b->first; s; s = s->next, t = t->next) {
        for (auto [u, v] : {std::pair{s->c1, t->c1}, {s->c2, t->c2}, {s->end, t->end}}) {
          EXPECT_NEAR(u.x, v.x, 5e-5);
          EXPECT_NEAR(u.y, v.y, 5e-5);
        }
      }
    }
    std::remove(name.c_str());
  });
}

TEST_F(EpsDumpTest, ShapesAndReopening) {
  const std::string first = TempName("one"), second = TempName("two");
  ASSERT_TRUE(Apu88Open(first.c_str()));
  // A grey of -1 leaves that paint out: (-1, 0.5) sets only the fill grey and ends in f, (-1, -1)
  // ends in n, and the marker with both greys ends in b.
  Apu88DumpRect({0, 0, 10, 10}, -1, 0.5);
  Apu88DumpRect({0, 0, 10, 10}, -1, -1);
  Apu88DumpMarker({5, 5}, 0.25, 0.75);
  Apu88DumpLineWidth(2.5);
  // A second dump finishes the first with its trailer.
  ASSERT_TRUE(Apu88Open(second.c_str()));
  const std::string text = Slurp(first);
  EXPECT_NE(text.find("0 0 0 0.5000 k\n0.0000 0.0000 m\n0.0000 10.0000 L\n10.0000 10.0000 L\n"
                      "10.0000 0.0000 L\n0.0000 0.0000 L\nf\n"),
            std::string::npos);
  EXPECT_NE(text.find("L\nn\n"), std::string::npos);
  // The marker's corner lies 1.5 from its centre on both axes: 5 - 1.5 = 3.5.
  EXPECT_NE(text.find("3.5000 3.5000 L\nb\n"), std::string::npos);
  EXPECT_NE(text.find("\n2.50 w\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 5), "%%EOF");
  Apu88Close();
  // Locale-independent numbers.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    ASSERT_TRUE(Apu88Open(first.c_str()));
    Apu88DumpLine({0.5, 1}, {2, 3}, 0);
    Apu88Close();
    // A number printed by the German locale's rules would read 0,5000 and the search would miss
    // it.
    EXPECT_NE(Slurp(first).find("0.5000 1.0000 m"), std::string::npos);
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_NUMERIC, "C");
  }
  std::remove(first.c_str());
  std::remove(second.c_str());
  EXPECT_FALSE(Apu88Open("/nonexistent-dir/x.eps"));
  EXPECT_FALSE(Apu88IsOpen());
}

TEST_F(EpsDumpTest, ReaderIgnoresBadLines) {
  Run([] {
    GeomPath* p = NewGeomPath();
    const std::string long9(3000, '9');
    // The move before %%EndSetup, the operators without numbers, the overflowing values and the
    // non-number must all add nothing, and the line holding one space must not end the body.
    const std::string text =
        "%!PS\n1 1 m\n%%EndSetup\nm\nL\n \n" + long9 + " 1 m\n1e999 2 m\nx 3 m\n"
        "0 0 m\n0 10 L\n10 10 L\n10 0 L\nS\n"  // S does not close
        "20 0 m\n20 10 l\n25 12 30 10 v\n31 5 30 0 y\n20 0 l\nf\n"
        "\n40 0 m\n";  // an empty line ends the body
    Apu88InputText(text.data(), text.size(), p);
    ASSERT_EQ(p->contourCount, 2);
    const GeomContour* open = GeomPathContourAt(p, 0);
    const GeomContour* closed = GeomPathContourAt(p, 1);
    // The move counts as a segment: one m and three L make 4.
    EXPECT_EQ(open->segmentCount, 4);
    EXPECT_FALSE(open->last->end == open->first->end);
    EXPECT_TRUE(closed->last->end == closed->first->end);
    // m, l, v, y and l make 5; the last l already returns to 20 0, so f adds no closing segment.
    EXPECT_EQ(closed->segmentCount, 5);
    GeomPath* q = NewGeomPath();
    EXPECT_FALSE(Apu88Input("/nonexistent-dir/x.eps", q));
    EXPECT_EQ(q->contourCount, 0);
  });
}

}  // namespace
}  // namespace kip::geomtest
