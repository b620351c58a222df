// Master matching on two pairs of real masters (DejaVu Sans and its bold,
// Nimbus Sans and its bold), glyph by glyph and contour by contour where
// both have the same number of contours and no components: pairs that
// fontTools.varLib.interpolatable finds compatible get no new point; the
// others end with equal triple counts, every inserted point within one unit
// of its outline, or, where the matcher refuses, are equalised by length to
// n + m - 2 triples each.  Unrelated contours matched three at a time end
// with equal counts too.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/path_match.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "model_fixture.h"
#include "path_structure_test_support.h"

namespace kip::testing {
namespace {

struct Masters {
  const char* a;
  const char* b;
};

class PathMatchFontsTest : public ModelTest, public ::testing::WithParamInterface<Masters> {};

// The anchors of `changed` that are none of `original`'s, each farther than
// limit from `original`'s outline.
int FarInsertedPoints(Obj changed, Obj original, double limit) {
  auto known = AnchorsOf(original);
  std::sort(known.begin(), known.end());
  int far = 0;
  for (const auto& a : AnchorsOf(changed)) {
    if (std::binary_search(known.begin(), known.end(), a)) continue;
    if (DistanceToContour(original, FixedToDouble(a.first), FixedToDouble(a.second)) > limit) ++far;
  }
  return far;
}

TEST_P(PathMatchFontsTest, MatchingAgainstInterpolatable) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string pathA, pathB, text, error;
  KIP_REQUIRE_FONT(pathA, GetParam().a);
  KIP_REQUIRE_FONT(pathB, GetParam().b);
  ASSERT_TRUE(RunModelScript("match_peer.py", pathA + " " + pathB, &text, &error)) << error;
  LoadedFont fa, fb;
  ASSERT_TRUE(LoadFont(pathA, &fa, &error)) << error;
  ASSERT_TRUE(LoadFont(pathB, &fb, &error)) << error;
  std::map<std::string, Obj> byNameA(fa.chars.begin(), fa.chars.end()), byNameB(fb.chars.begin(), fb.chars.end());

  int compatible = 0, compatibleChanged = 0, matched = 0, unequal = 0, far = 0, refused = 0, equalisedWrong = 0,
      failed = 0, otherContours = 0, modelDiffers = 0;
  std::istringstream in(text);
  std::string kind, name, bits;
  while (in >> kind >> name >> bits) {
    if (!byNameA.count(name) || !byNameB.count(name)) continue;
    const std::vector<Obj> ca = OwnContours(TagDictGet(byNameA[name], tag::path));
    const std::vector<Obj> cb = OwnContours(TagDictGet(byNameB[name], tag::path));
    if (ca.size() != bits.size() || cb.size() != bits.size()) {
      ++otherContours;  // the loader keeps lone points fontTools draws as no contour
      continue;
    }
    for (size_t i = 0; i < bits.size(); ++i) {
      const int32_t n = Send<sel::PathCountTriples_t>(ca[i]), m = Send<sel::PathCountTriples_t>(cb[i]);
      Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
      Obj a = Send<sel::Clone_t>(ca[i]), b = Send<sel::Clone_t>(cb[i]);
      MListInsLast(list, a);
      MListInsLast(list, b);
      bool ran = false;
      if (CatchFailure([&] { ran = MatchMasterContours(list, nullptr); }).failed) ++failed;
      const int32_t na = Send<sel::PathCountTriples_t>(a), nb = Send<sel::PathCountTriples_t>(b);
      if (bits[i] == '1' && n != m) {
        ++modelDiffers;  // an explicit closing line in one master only
      } else if (bits[i] == '1') {
        ++compatible;
        if ((!ran || na != n || nb != m) && ++compatibleChanged <= 5) {
          ADD_FAILURE() << name << " contour " << i << ": " << n << "/" << m << " became " << na << "/" << nb;
        }
      } else if (ran) {
        ++matched;
        if (na != nb && ++unequal <= 5) ADD_FAILURE() << name << " contour " << i << ": " << na << " vs " << nb;
        far += FarInsertedPoints(a, ca[i], fa.unit) + FarInsertedPoints(b, cb[i], fb.unit);
      } else {
        ++refused;
      }
      ObjectRelease(list);
      // The fallback on every incompatible pair of unequal counts.
      if (bits[i] == '0' && n != m) {
        Obj ea = ObjectRetain(Send<sel::Clone_t>(ca[i])), eb = ObjectRetain(Send<sel::Clone_t>(cb[i]));
        ContoursEqualizeByLength(ea, eb);
        const int32_t want = n == 1 || m == 1 ? n + m - 1 : n + m - 2;
        if ((Send<sel::PathCountTriples_t>(ea) != want || Send<sel::PathCountTriples_t>(eb) != want) &&
            ++equalisedWrong <= 5) {
          ADD_FAILURE() << name << " contour " << i << ": equalised counts wrong";
        }
        ObjectRelease(ea);
        ObjectRelease(eb);
      }
    }
  }
  // Unrelated shapes: each glyph's first contour against the next glyph's
  // in the other master, three masters at a time.
  int strangers = 0, strangersUnequal = 0;
  std::vector<Obj> firsts;
  for (const auto& [n, ch] : fb.chars) {
    const std::vector<Obj> c = OwnContours(TagDictGet(ch, tag::path));
    if (!c.empty()) firsts.push_back(c[0]);
  }
  for (size_t k = 0; k + 2 < firsts.size() && k < 600; ++k) {
    Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    for (size_t j = 0; j < 3; ++j) MListInsLast(list, Send<sel::Clone_t>(firsts[k + j]));
    bool ran = false;
    if (CatchFailure([&] { ran = MatchMasterContours(list, nullptr); }).failed) ++failed;
    if (ran) {
      ++strangers;
      const int32_t n0 = Send<sel::PathCountTriples_t>(MListAt(list, 0));
      for (int32_t j = 1; j < 3; ++j) {
        if (Send<sel::PathCountTriples_t>(MListAt(list, j)) != n0 && ++strangersUnequal <= 5) {
          ADD_FAILURE() << "unrelated contours " << k << ": counts differ";
        }
      }
      for (int32_t j = 0; j < 3; ++j) far += FarInsertedPoints(MListAt(list, j), firsts[k + j], fb.unit);
    }
    ObjectRelease(list);
  }
  EXPECT_GT(strangers, 100);
  EXPECT_EQ(strangersUnequal, 0);
  std::printf("%s / %s: %d compatible pairs, %d matched, %d refused; %d glyphs of other contours, %d pairs of "
              "other counts in the model\n",
              GetParam().a, GetParam().b, compatible, matched, refused, otherContours, modelDiffers);
  EXPECT_GT(compatible, 100);
  EXPECT_GT(matched, 10);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(compatibleChanged, 0);
  EXPECT_EQ(unequal, 0);
  EXPECT_EQ(far, 0);
  EXPECT_EQ(equalisedWrong, 0);
  ObjectRelease(fa.doc);
  ObjectRelease(fb.doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, PathMatchFontsTest,
                         ::testing::Values(Masters{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
                                           Masters{"NimbusSans-Regular.otf", "NimbusSans-Bold.otf"}),
                         [](const auto& info) {
                           std::string n = info.param.a;
                           return n.substr(0, n.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
