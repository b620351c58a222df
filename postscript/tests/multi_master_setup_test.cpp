// Multiple-master set-ups: the map, the weights, the text the builder
// writes and the reader takes back, and the set-ups refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/model/model.h"
#include "kip/postscript/multi_master.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Exercises multiple-master set-ups from the arithmetic up to whole texts. The fixture installs
// the classes and encodings once for the suite, and empties the log before each test so that a
// check on log text sees only that test's output. The tests go from design maps and corner
// weights, through the builder's text and the reader taking it back, to texts that must be
// refused. Most reading goes through ReadCode, which turns a failure into a number that can be
// compared.
class MultiMasterSetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    InstallMultiMasterClass();
  }
  void SetUp() override { MMTakeLog(); }
};

// A font of a family and style in a document of its own.
Obj NewFont(const char* family, const char* style) {
  // This retain keeps the document, and so the returned font, alive for the test. The caller gives
  // it back by releasing the font's tag::document entry, as the builder test does at its end.
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  TagDictPutPSString(font, tag::FamilyName, 0, family);
  TagDictPutPSString(font, tag::StyleName, 0, style);
  return font;
}

// Runs the reader inside CatchFailure and returns the failure code, or 0 when the reading
// completes. A caller that only wants the code may leave out the set-up, and a scratch one is
// filled instead.
int32_t ReadCode(std::string_view text, MMSetup* s = nullptr, bool* flags = nullptr) {
  MMSetup scratch;
  const CaughtFailure caught = CatchFailure([&] { MMReadSetup(text, s ? s : &scratch, flags); });
  return caught.failed ? caught.code : 0;
}

TEST_F(MultiMasterSetupTest, MapDesignInterpolatesAndExtrapolates) {
  const MMMapPoint linear[] = {{0, 0}, {1000, 1}};
  EXPECT_DOUBLE_EQ(MMMapDesign(linear, 250, 2), 0.25);
  EXPECT_DOUBLE_EQ(MMMapDesign(linear, 1500, 2), 1.5);
  EXPECT_DOUBLE_EQ(MMMapDesign(linear, -100, 2), -0.1);
  // Between points the map is linear: 200 gives 0.6 * 200 / 400 = 0.3, and 700 gives 0.6 + 0.4 *
  // 300 / 600 = 0.8. Below the first point the first segment's slope carries on, so -400 gives
  // -0.6. The tolerance is needed because 0.6f is not exactly 0.6 as a double.
  const MMMapPoint bent[] = {{0, 0}, {400, 0.6f}, {1000, 1}};
  EXPECT_NEAR(MMMapDesign(bent, 200, 3), 0.3, 1e-6);
  EXPECT_NEAR(MMMapDesign(bent, 700, 3), 0.8, 1e-6);
  EXPECT_NEAR(MMMapDesign(bent, -400, 3), -0.6, 1e-6);
}

TEST_F(MultiMasterSetupTest, WeightsAreMultilinearOverTheCorners) {
  MMSetup one;
  one.axisCount = 1;
  one.masterCount = 2;
  // Only master 1 is placed; master 0 relies on a fresh MMSetup having position 0.
  one.masters[1].position[0] = 1;
  float w[16] = {};
  const float quarter[4] = {0.25f};
  MMWeightsAt(one, quarter, w);
  EXPECT_FLOAT_EQ(w[0], 0.75f);
  EXPECT_FLOAT_EQ(w[1], 0.25f);
  MMSetup two;
  two.axisCount = 2;
  two.masterCount = 4;
  // Bit 0 of the master's index is its place on axis 0 and bit 1 its place on axis 1, so master 1
  // sits at (1, 0) and master 2 at (0, 1).
  for (int m = 0; m < 4; ++m) {
    two.masters[m].position[0] = static_cast<float>(m & 1);
    two.masters[m].position[1] = static_cast<float>(m >> 1);
  }
  const float half[4] = {0.5f, 0.5f};
  MMWeightsAt(two, half, w);
  for (int m = 0; m < 4; ++m) EXPECT_FLOAT_EQ(w[m], 0.25f);
  // Unequal coordinates would expose swapped axes. The weights are 0.24, 0.06, 0.56 and 0.14,
  // which add up to 1; with the axes exchanged, masters 1 and 2 would trade values.
  const float corner[4] = {0.2f, 0.7f};
  MMWeightsAt(two, corner, w);
  EXPECT_FLOAT_EQ(w[0], 0.8f * 0.3f);
  EXPECT_FLOAT_EQ(w[1], 0.2f * 0.3f);
  EXPECT_FLOAT_EQ(w[2], 0.8f * 0.7f);
  EXPECT_FLOAT_EQ(w[3], 0.2f * 0.7f);
}

TEST_F(MultiMasterSetupTest, BuilderWritesTheWeightExampleAndReadsItBack) {
  Obj light = NewFont("Foo", "Light"), bold = NewFont("Foo", "Bold");
  MMBuildRequest q;
  q.axes[0] = MMBuiltInAxisTexts(3);
  q.masters[0] = light;
  q.masters[1] = bold;
  q.masterNames[0] = "Foo Light";
  q.masterNames[1] = "Foo Bold";
  const MMSetup built = MMBuildSetup(q);
  const std::string log = MMTakeLog();
  // The prefix is taken from the built set-up and spliced into the expected text, so the test
  // fixes only that it is not empty and ends in an underscore. The emptiness check must come first
  // and stop the test, since back() on an empty string is undefined.
  const std::string prefix = built.prefix;
  ASSERT_FALSE(prefix.empty());
  EXPECT_EQ(prefix.back(), '_');
  const std::string expected = "\"FooMM\"\n\"" + prefix +
                               "\"\n1 axes\n\"Weight\" \"Weight\" \" wt\" [[0 0][1000 1]]\n2 masters\n"
                               "\"Foo Light\" [0]\n\"Foo Bold\" [1]\n1 styles\n1 0 1 [[0 200]]\n3 primaries\n"
                               "\"500 RG\" [500]\n\"0 LT\" [0]\n\"1000 BL\" [1000]\n";
  EXPECT_EQ(log, std::string(kMMLogOpening) + expected + kMMLogClosing);
  // Both masters' documents hold one object naming the set.
  Obj mm = TagDictGet(TagDictGet(light, tag::document), tag::MultiMaster);
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(TagDictGet(TagDictGet(bold, tag::document), tag::MultiMaster), mm);
  EXPECT_EQ(MultiMasterGetName(mm), "FooMM");
  EXPECT_EQ(MMGetMatchFlags(mm), 3u);
  EXPECT_EQ(MultiMasterGetName(nullptr), "");
  // The text read again gives the same set-up.
  MMSetup again;
  // Starts as true so that the check below proves the reader clears it when the text has no flags
  // line.
  bool flags = true;
  ASSERT_EQ(ReadCode(expected, &again, &flags), 0) << MMTakeLog();
  EXPECT_FALSE(flags);
  EXPECT_EQ(MMWriteSetupText(again), expected);
  EXPECT_EQ(std::string(again.fontName), "FooMM");
  // The user coordinates pass through the axis map [[0 0][1000 1]], so 500 becomes 0.5 and 1000
  // becomes 1.
  EXPECT_FLOAT_EQ(again.primaries[0].norm[0], 0.5f);
  EXPECT_FLOAT_EQ(again.primaries[2].norm[0], 1.0f);
  // A new set-up of the same masters replaces the object; detaching
  // leaves no document holding it.
  MMBuildSetup(q);
  Obj replaced = TagDictGet(TagDictGet(light, tag::document), tag::MultiMaster);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(TagDictGet(TagDictGet(bold, tag::document), tag::MultiMaster), replaced);
  // Only the bold document is detached, yet the light one must lose its entry too.
  MMDetachDocument(TagDictGet(bold, tag::document));
  EXPECT_EQ(TagDictGet(TagDictGet(light, tag::document), tag::MultiMaster), nullptr);
  // Incompatibility is reported once.
  Obj counted = NewMultiMaster({light, bold}, again, 0);
  ObjectRetain(counted);
  // Noted twice but taken once: the first take returns true and clears the note, so the second
  // returns false.
  MMNoteIncompatible(counted);
  MMNoteIncompatible(counted);
  EXPECT_TRUE(MMTakeIncompatible(counted));
  EXPECT_FALSE(MMTakeIncompatible(counted));
  EXPECT_EQ(CatchFailure([&] { MultiMasterOutputBitmaps(counted); }).code, 10009);
  ObjectRelease(counted);
  // From = To is refused before anything is made.
  q.to[0] = 0;
  const CaughtFailure same = CatchFailure([&] { MMBuildSetup(q); });
  EXPECT_EQ(same.code, kFailMMSetup);
  // Balances the retains made in NewFont. The fonts must not be used after this.
  ObjectRelease(TagDictGet(light, tag::document));
  ObjectRelease(TagDictGet(bold, tag::document));
}

// A valid text with two axes and a master at each of the four corners. It mixes in a comment line,
// a CR LF ending, a blank line, an indented flags line, and a second name and bitmap file that
// other lines go without. The tests edit it by searching for exact pieces, so a change here can
// break those searches or make them hit another place.
const char kTwoAxesMultiMasterSetup[] =
    "% a comment\n\"TestMM\" \"Second\"\r\n\"TstMM_\"\n2 axes\n"
    "\"Weight\" \"Weight\" \" wt \" [[100 0][400 0.5][900 1]]\n"
    "\"Width\" \"Width\" \" wd\" [[0 0][1000 1]]\n4 masters\n"
    "\"a\" [0 0]\n\"b\" [1 0]\n\"c\" [0 1]\n\"d\" [1 1]\n0 styles\n2 primaries\n"
    "\"650 wt 250 wd\" [650 250] \"bitmaps.fon\"\n\"100 wt 0 wd\" [100.7 0]\n\n  flags please\n";

TEST_F(MultiMasterSetupTest, ReaderTakesMapsPrefixesCoordinatesAndFlags) {
  MMSetup s;
  bool flags = false;
  ASSERT_EQ(ReadCode(kTwoAxesMultiMasterSetup, &s, &flags), 0) << MMTakeLog();
  EXPECT_TRUE(flags);
  EXPECT_STREQ(s.secondName, "Second");
  EXPECT_EQ(s.axes[0].mapCount, 3);
  EXPECT_EQ(s.axes[0].nonlinear, 1);
  EXPECT_EQ(s.axes[0].designMin, 100);
  EXPECT_EQ(s.axes[0].designMax, 900);
  EXPECT_STREQ(s.axes[0].nameLabel, " wt ");
  // 650 lies halfway between the map points 400 (0.5) and 900 (1), which gives 0.75. On the
  // straight second axis 250 gives 0.25.
  EXPECT_NEAR(s.primaries[0].norm[0], 0.75, 1e-6);
  EXPECT_NEAR(s.primaries[0].norm[1], 0.25, 1e-6);
  EXPECT_STREQ(s.primaries[0].bitmapFile, "bitmaps.fon");
  // The text says 100.7; the fraction is dropped, not rounded.
  EXPECT_EQ(s.primaries[1].user[0], 100);
  // A map ending below 1 warns and is kept.
  std::string warned = kTwoAxesMultiMasterSetup;
  warned.replace(warned.find("[1000 1]"), 8, "[1000 0.9]");
  ASSERT_EQ(ReadCode(warned, &s), 0);
  EXPECT_NE(MMTakeLog().find("final normalized coordinate for axis should be 1"), std::string::npos);
  EXPECT_FLOAT_EQ(s.axes[1].map[1].norm, 0.9f);
  // Texts are cut to 63 characters.
  // Map values at both ends of their range are written so they read back.
  std::string edges = kTwoAxesMultiMasterSetup;
  // Both edits land on the second axis, whose map becomes [[0 -32768][1000 32767]]. These ends are
  // still accepted; the refusal test tries one step beyond, with -32769 and 32768.
  edges.replace(edges.find("[1000 1]"), 8, "[1000 32767]");
  edges.replace(edges.find("[[0 0]"), 6, "[[0 -32768]");
  edges.replace(edges.find("0 styles"), 8, "2 styles\n1 0 1 [[0 -32768]]\n1 0 2 [[0 32767]]");
  ASSERT_EQ(ReadCode(edges, &s), 0) << MMTakeLog();
  const std::string written = MMWriteSetupText(s);
  EXPECT_NE(written.find("[[0 -32768][1000 32767]]"), std::string::npos) << written;
  EXPECT_NE(written.find("1 0 1 [[0 -32768]]\n1 0 2 [[0 32767]]"), std::string::npos) << written;
  MMSetup again;
  ASSERT_EQ(ReadCode(written, &again), 0) << MMTakeLog();
  EXPECT_EQ(MMWriteSetupText(again), written);
  std::string longName = kTwoAxesMultiMasterSetup;
  longName.replace(longName.find("TestMM"), 6, std::string(200, 'N'));
  ASSERT_EQ(ReadCode(longName, &s), 0);
  EXPECT_EQ(std::string(s.fontName), std::string(63, 'N'));
}

TEST_F(MultiMasterSetupTest, BadParameterFilesAreRefused) {
  // Changes the first occurrence only. A piece that is not found is reported by name before
  // replace throws out_of_range for the bad position.
  const auto replaced = [](const std::string& what, const std::string& with) {
    std::string t = kTwoAxesMultiMasterSetup;
    const size_t at = t.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return t.replace(at, what.size(), with);
  };
  // One refused text and a piece of the message it must log. All the refusals share kFailMMSetup,
  // so the message is what shows that the text failed for the intended reason.
  struct Case {
    std::string text;
    const char* logged;
  };
  std::string sixteen = "\"X\"\n\"X_\"\n4 axes\n";
  // The four axes are valid, so reading gets as far as the master count. Four axes have 2^4 = 16
  // corners, and 17 is one too many.
  for (int a = 0; a < 4; ++a) sixteen += "\"t\" \"t\" \"t\" [[0 0][1 1]]\n";
  sixteen += "17 masters\n";
  // Apart from the 17-master text, each case spoils the valid text in one place. 1e999 overflows
  // even a double and counts as a bad map, while 1e39 fits a double but not a float and gets the
  // range message. Two axes need 2^2 = 4 corners, so three masters are refused, and so is moving
  // "b" to [0 1], which doubles one corner and leaves [1 0] empty. The last text stops just before
  // the first master line.
  const std::vector<Case> cases = {
      {replaced("\"TstMM_\"", "\"TstMM\""), "should end with underscore"},
      {replaced("2 axes", "5 axes"), "Bad axis count"},
      {sixteen, "Bad master count"},
      {replaced("[[0 0][1000 1]]", "[[0 0][1 .1][2 .2][3 .3][4 .4][5 .5][6 .6][7 .7][1000 1]]"), "Bad design map"},
      {replaced("[[0 0][1000 1]]", "[[0 0][0 1]]"), "must rise"},
      {replaced("[[0 0][1000 1]]", "[[0 1][1000 0]]"), "must rise"},
      {replaced("[[0 0][1000 1]]", "[[0 0][1000 1e999]]"), "Bad design map"},
      // Map values stay within a design coordinate's range: beyond float
      // (1e39) or int (9999999992) they could not be written back.
      {replaced("[[0 0][1000 1]]", "[[0 0][1000 1e39]]"), "Design map value above out of range"},
      {replaced("[[0 0][1000 1]]", "[[0 -32769][1000 1]]"), "Design map value above out of range"},
      {replaced("0 styles", "1 styles\n1 0 1 [[0 9999999992]]"), "Style map value above out of range"},
      {replaced("0 styles", "1 styles\n1 0 1 [[0 32768]]"), "Style map value above out of range"},
      {replaced("4 masters\n\"a\" [0 0]", "3 masters"), "corners"},
      {replaced("\"b\" [1 0]", "\"b\" [0 1]"), "corners"},
      {replaced("\"b\" [1 0]", "\"b\" [1]"), "Bad design coordinate values above"},
      {replaced("\"b\" [1 0]", "\"../b\" [1 0]"), "Bad master file name"},
      {replaced("\"b\" [1 0]", "\"/etc/b\" [1 0]"), "Bad master file name"},
      {replaced("0 styles", "1 styles\n1 0 1 [[0 1][2 3][4 5]]"), "Bad style map"},
      {replaced("2 primaries", "17 primaries"), "Bad primary count"},
      {replaced("[100.7 0]", "[100.7 0"), "Bad user coordinate values above"},
      {replaced("[100.7 0]", "[1e999 0]"), "Bad user coordinate values above"},
      {replaced("\"d\" [1 1]", "\"d\" [1 1]\n" + std::string(10000, 'x')), "Line too long"},
      {std::string(kTwoAxesMultiMasterSetup).substr(0, std::string(kTwoAxesMultiMasterSetup).find("\"a\"")), "Unexpected end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadCode(c.text), kFailMMSetup) << c.logged;
    // Taking the log also empties it, so a message from one case cannot satisfy the next.
    EXPECT_NE(MMTakeLog().find(c.logged), std::string::npos) << c.logged;
  }
  // An unclosed quote takes the rest of the line.
  MMSetup s;
  // The coordinates end up inside the quoted name, so none are left to read and the line is
  // refused. The next line does the same to a primary.
  ASSERT_EQ(ReadCode(replaced("\"a\" [0 0]", "\"a [0 0]"), &s), kFailMMSetup);
  ASSERT_EQ(ReadCode(replaced("\"650 wt 250 wd\"", "\"650 wt"), &s), kFailMMSetup);
}

}  // namespace
}  // namespace kip
