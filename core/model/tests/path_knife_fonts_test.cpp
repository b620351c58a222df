// The knife through every DejaVu Sans glyph at half the x-height: as many
// crossings per contour as fontTools.misc.bezierTools finds, as many open
// pieces as crossings for each crossed closed contour, and every anchor of
// the pieces on the original outline.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/path_knife.h"
#include "kip/model/paths.h"
#include "model_fixture.h"
#include "path_structure_test_support.h"

namespace kip::testing {
namespace {

class PathKnifeFontsTest : public ModelTest {};

TEST_F(PathKnifeFontsTest, HalfXHeightCutAgainstFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  std::string text, error;
  ASSERT_TRUE(RunModelScript("knife_crossings.py", path, &text, &error)) << error;
  double y = 0;
  std::map<std::string, std::vector<int>> peer;
  {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::string kind, name;
    int contour = 0, count = 0;
    in >> kind >> y;
    while (in >> kind >> name >> contour >> count) peer[name].push_back(count);
  }
  LoadedFont font;
  ASSERT_TRUE(LoadFont(path, &font, &error)) << error;
  const Fixed knifeY = DoubleToFixed(y * font.unit);

  int compared = 0, crossed = 0, touching = 0, countDiffers = 0, piecesDiffer = 0, offOutline = 0;
  for (const auto& [name, ch] : font.chars) {
    const std::vector<Obj> contours = OwnContours(TagDictGet(ch, tag::path));
    const std::vector<int>& counts = peer[name];
    ASSERT_EQ(contours.size(), counts.size()) << name;
    for (size_t i = 0; i < contours.size(); ++i) {
      Obj contour = contours[i];
      // A contour with an anchor on the knife's line is touched there:
      // where the crossing is counted (one segment, both, or neither) is a
      // matter of rounding for both sides, so only its pieces are checked.
      bool onLine = false;
      for (const auto& a : AnchorsOf(contour)) onLine = onLine || a.second == knifeY;
      touching += onLine ? 1 : 0;
      Obj outline = ObjectRetain(NewCompPathObject());
      CompPathAppend(outline, Send<sel::Clone_t>(contour));
      Obj knife = NewCubicPath();
      Send<sel::Moveto_t>(knife, DoubleToFixed(-1000), knifeY);
      Send<sel::Lineto_t>(knife, DoubleToFixed(1000), knifeY);
      Send<sel::PathCleanup_t>(knife);
      HeldRef holdKnife(knife);
      int32_t found = 0;
      CompPathCut(outline, knife, DoubleToFixed(0.01 * font.unit), &found);
      compared += onLine ? 0 : 1;
      if (!onLine && found != counts[i] && ++countDiffers <= 5) {
        ADD_FAILURE() << name << " contour " << i << ": " << found << " crossings, fontTools " << counts[i];
      }
      Obj list = Send<sel::GetPathList_t>(outline);
      if (found > 0 && !onLine) {
        ++crossed;
        if (Send<sel::IsClosed_t>(contour) && MListSize(list) != found && ++piecesDiffer <= 5) {
          ADD_FAILURE() << name << " contour " << i << ": " << MListSize(list) << " pieces of " << found;
        }
      }
      for (int32_t p = 0; p < MListSize(list); ++p) {
        for (const auto& [ax, ay] : AnchorsOf(MListAt(list, p))) {
          const double d = DistanceToContour(contour, FixedToDouble(ax), FixedToDouble(ay));
          if (d > 0.01 * font.unit && ++offOutline <= 5) {
            ADD_FAILURE() << name << ": anchor " << d / font.unit << " units off the outline";
          }
        }
      }
      ObjectRelease(outline);
    }
  }
  std::printf("knife at y %g: %d contours compared, %d crossed, %d touched at an anchor\n", y, compared, crossed,
              touching);
  EXPECT_GT(crossed, 1000);
  EXPECT_EQ(countDiffers, 0);
  EXPECT_EQ(piecesDiffer, 0);
  EXPECT_EQ(offOutline, 0);
  ObjectRelease(font.doc);
}

}  // namespace
}  // namespace kip::testing
