// Multiple-master designs read from font dictionaries and their weights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/postscript/mm_design.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/value_classes.h"
#include "kip/testing/fixed_number.h"

namespace kip {
namespace {

// "mark key value ... D" makes a dictionary of the pairs (the reading
// executive has no << >>).
const char kDictProc[] = "/D { counttomark 2 idiv dup dict begin { def } repeat pop currentdict end } def\n";

class MMDesignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPostScriptClasses();
    XSetOutput([](std::string_view) {});
  }
  void TearDown() override { XSetOutput(nullptr); }
  // The dictionary the text leaves on the stack, read as a design.
  int32_t Read(const std::string& text, MMDesign* d) {
    Obj x = ObjectRetain(NewXecutive(kClass_Xecutive, {}));
    int32_t code = -1;
    const CaughtFailure caught = CatchFailure([&] {
      XBatchText(x, std::string(kDictProc) + text);
      Obj dict = XPopAny(x);
      code = MMDesignRead(dict, d);
      ObjectRelease(dict);
    });
    ObjectRelease(x);
    EXPECT_FALSE(caught.failed) << caught.code;
    return code;
  }
};

// Two axes, four masters at the corners (the layout of the font the
// writer makes from Nimbus Sans for the dialog tests).
const char* kTwoAxes =
    "mark /WeightVector [0.25 0.25 0.25 0.24] /FontInfo mark /BlendAxisTypes [/Weight /Width]"
    " /BlendDesignMap [[[100 0] [400 0.4] [900 1]] [[300 0] [700 1]]]"
    " /BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] D D";

using ::kip::testing::F;

TEST_F(MMDesignTest, ReadsAxesAndMendsTheWeightSum) {
  MMDesign d;
  ASSERT_EQ(Read(kTwoAxes, &d), 0);
  EXPECT_EQ(d.masters, 4);
  EXPECT_EQ(d.axes, 2);
  // 0.98 in all: the last weight takes the missing 0.02.
  int64_t sum = 0;
  for (Fixed w : d.weights) sum += w;
  EXPECT_EQ(sum, 0x10000);
  EXPECT_EQ(d.weights[3], 0x10000 - 3 * F(0.25));
  EXPECT_EQ(d.rows[0].name, "Weight");
  EXPECT_EQ(d.rows[0].userMin, 100);
  EXPECT_EQ(d.rows[0].userMax, 900);
  EXPECT_EQ(d.rows[1].userCurrent, 300);
  EXPECT_EQ(d.positions[3][0], 0x10000);
}

TEST_F(MMDesignTest, WeightsOfMastersAndDesigns) {
  MMDesign d;
  ASSERT_EQ(Read(kTwoAxes, &d), 0);
  Fixed w[4] = {9, 9, 9, 9};
  MMMasterWeights(4, 2, w);
  EXPECT_EQ(std::vector<Fixed>(w, w + 4), (std::vector<Fixed>{0, 0x10000, 0, 0}));
  // Both axes at their maximum: the master at (1, 1) alone.
  int32_t top[2] = {900, 700};
  ASSERT_TRUE(MMDesignWeights(d, top, w));
  EXPECT_EQ(std::vector<Fixed>(w, w + 4), (std::vector<Fixed>{0, 0, 0, 0x10000}));
  // 400 is 0.4 through the map's first segment, 500 the middle of the second axis.
  int32_t mid[2] = {400, 500};
  ASSERT_TRUE(MMDesignWeights(d, mid, w));
  EXPECT_NEAR(w[0], F(0.6 * 0.5), 2);
  EXPECT_NEAR(w[1], F(0.4 * 0.5), 2);
  EXPECT_NEAR(w[2], F(0.6 * 0.5), 2);
  EXPECT_NEAR(w[3], F(0.4 * 0.5), 2);
  // The second segment, and the ends outside the map.
  EXPECT_EQ(MMAxisNormalize(d.rows[0], 650), F(0.4) + (F(1) - F(0.4)) / 2);
  EXPECT_EQ(MMAxisNormalize(d.rows[0], 50), 0);
  EXPECT_EQ(MMAxisNormalize(d.rows[0], 5000), 0x10000);
}

struct BadCase {
  const char* text;
  int32_t code;
  int32_t masters;
  int32_t axes;
};

TEST_F(MMDesignTest, HostileDictionariesAreHeldOrRefused) {
  const BadCase cases[] = {
      {"mark D", kFailUnknownFormat, 0, 0},
      {"mark /WeightVector [] D", kFailUnknownFormat, 0, 0},
      {"mark /WeightVector [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1] D", kFailUnknownFormat, 0, 0},
      {"mark /WeightVector [0.5 /x (y)] D", 0, 3, 0},
      {"mark /WeightVector [1 0] /FontInfo mark /BlendAxisTypes [/a /b /c /d /e] D D", 0, 2, 0},
      {"mark /WeightVector [1 0] /FontInfo mark /BlendDesignMap [[[100 0]]] D D", 0, 2, 1},
      {"mark /WeightVector [1 0] /FontInfo mark /BlendDesignMap [[[100 0] [100 1] 7 [(a) 2]]] D D", 0, 2, 1},
      {"mark /WeightVector [1 0] /FontInfo mark /BlendDesignMap [[[0 0] [1000 1]]] /BlendDesignPositions [[1]] D D",
       0, 2, 1},
  };
  for (const BadCase& c : cases) {
    MMDesign d;
    EXPECT_EQ(Read(c.text, &d), c.code) << c.text;
    EXPECT_EQ(d.masters, c.masters) << c.text;
    EXPECT_EQ(d.axes, c.axes) << c.text;
    std::vector<Fixed> w(16, 0);
    int32_t user[4] = {100, 100, 100, 100};
    if (d.axes > 0) {
      ASSERT_TRUE(MMDesignWeights(d, user, w.data())) << c.text;
    } else {
      EXPECT_FALSE(MMDesignWeights(d, user, w.data())) << c.text;
    }
  }
  // One pair; two pairs of zero width then none: never a division by zero.
  MMDesign d;
  ASSERT_EQ(Read("mark /WeightVector [1 0] /FontInfo mark /BlendDesignMap [[[100 0.3]]] D D", &d), 0);
  EXPECT_NEAR(MMAxisNormalize(d.rows[0], 700), F(0.3), 1);
  ASSERT_EQ(Read("mark /WeightVector [1 0] /FontInfo mark /BlendDesignMap [[[100 0] [100 1]]] D D", &d), 0);
  EXPECT_EQ(MMAxisNormalize(d.rows[0], 100), 0);
  // Masters outside the range change nothing.
  Fixed w[2] = {7, 7};
  MMMasterWeights(2, 0, w);
  MMMasterWeights(2, 3, w);
  MMMasterWeights(0, 1, w);
  EXPECT_EQ(w[0], 7);
}

TEST_F(MMDesignTest, DictionaryPutsHoldTheirValue) {
  Obj dict = ObjectRetain(Send<sel::New_t>(kClass_OODict));
  Obj key = InternMName("Count");
  XDictPutInteger(dict, key, 42);
  EXPECT_EQ(Send<sel::XNumGetInteger_t>(MDictGet(dict, key)), 42);
  Obj other = InternMName("Other");
  XDictPutRetained(dict, other, key);
  EXPECT_EQ(MDictGet(dict, other), key);
  ObjectRelease(key);
  ObjectRelease(other);
  ObjectRelease(dict);
}

}  // namespace
}  // namespace kip
