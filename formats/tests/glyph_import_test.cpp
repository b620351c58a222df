// One glyph of an installed TrueType font imported into a character: the
// family found through fontconfig, the outline against fontTools, the width
// rule, undo, the provenance notice and the refusals.
#include "kip/formats/glyph_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "kip/model/font_file_hooks.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace kip::testing {
namespace {

class DepthPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 10 : 0; }
};

class RecordingAlerts : public AlertService {
 public:
  int AlertShow(AlertFlags, const std::vector<std::string>&, const std::string& key, const std::string*,
                const std::vector<std::string>&) override {
    shown.push_back(key);
    return 1;
  }
  std::vector<std::string> shown;
};

// fontTools' contours of a glyph at em 1000: one line per contour, its
// points as "x,y,on" rounded to whole units.
std::vector<std::string> FontToolsContours(const std::string& path, const std::string& glyph) {
  static const char* kScript = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import RecordingPen
f = TTFont(sys.argv[1])
scale = 1000.0 / f['head'].unitsPerEm
pen = RecordingPen()
f.getGlyphSet()[sys.argv[2]].draw(pen)
line = []
for op, args in pen.value:
    if op == 'moveTo' or op == 'lineTo':
        line.append('%d,%d' % (round(args[0][0] * scale), round(args[0][1] * scale)))
    elif op == 'closePath':
        print(' '.join(line)); line = []
)";
  bool ok = false;
  std::istringstream out(RunPythonScript(kScript, {path, glyph}, &ok));
  EXPECT_TRUE(ok);
  std::vector<std::string> contours;
  for (std::string line; std::getline(out, line);) contours.push_back(line);
  return contours;
}

// Our contours the same way (DejaVu's "A" has straight segments only).
std::vector<std::string> OurContours(Obj character) {
  std::vector<std::string> contours;
  Obj list = CharPathList(character);
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj contour = MListAt(list, i);
    const PathPoint* p = PointArrayRecords(contour);
    std::string line;
    for (int32_t j = 0; j < PointArrayCount(contour); ++j) {
      if (p[j].kind != kPointAnchor) continue;
      if (!line.empty()) line += ' ';
      line += std::to_string(static_cast<int>(std::lround(p[j].x / 65536.0))) + ',' +
              std::to_string(static_cast<int>(std::lround(p[j].y / 65536.0)));
    }
    contours.push_back(line);
  }
  return contours;
}

class GlyphImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FailFrame frame;
    InstallModelClasses();
    InstallKipDocMan();
    SetPreferenceService(&prefs_);
    SetAlertService(&alerts_);
    AppBaseBlackBoard();
    ObjectRelease(InternMName("CmdStack"));
    font_ = NewFontOf(kClass_OutlineFont, "Target", 800, 200, 1000, 256);
    doc_ = ObjectRetain(NewDocument(font_));
    man_ = ObjectRetain(NewKipDocMan(doc_));
  }
  void TearDown() override {
    ObjectRelease(man_);
    ObjectRelease(doc_);
    SetAlertService(nullptr);
    SetPreferenceService(nullptr);
  }
  // An import on the character's history, as its window runs it.
  bool Import(Obj ch, bool replace, const GlyphImportChoice& choice) {
    Send<sel::DMAttachCharBB_t>(man_, ch);
    Send<sel::DMCharBBsPush_t>(man_, ch);
    bool imported = false;
    const CaughtFailure f = CatchFailure([&] { imported = ImportGlyphFromInstalledFont(ch, replace, man_, choice); });
    Send<sel::DMCharBBsPop_t>(man_, ch);
    Send<sel::DMDetachCharBB_t>(man_, ch);
    if (f.failed) RaiseFailure(f.code, f.value);
    return imported;
  }
  void Undo(Obj ch) {
    Send<sel::DMAttachCharBB_t>(man_, ch);
    Send<sel::DMCharBBsPush_t>(man_, ch);
    Send<sel::DMCmdUndoIt_t>(man_);
    Send<sel::DMCharBBsPop_t>(man_, ch);
    Send<sel::DMDetachCharBB_t>(man_, ch);
  }
  static GlyphImportChoice Choice(int32_t code) {
    GlyphImportChoice c;
    c.family = "DejaVu Sans";
    c.code = code;
    c.userText = "kim";
    c.userName = "Kim Lee";
    c.organisation = "Type Co";
    return c;
  }

  FailFrame frame_;
  DepthPrefs prefs_;
  RecordingAlerts alerts_;
  Obj font_ = nullptr, doc_ = nullptr, man_ = nullptr;
};

TEST_F(GlyphImportTest, OutlineWidthUndoAndNotice) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string found;
  int32_t member = -1;
  ASSERT_TRUE(FindInstalledFamily("DejaVu Sans", &found, &member));
  EXPECT_EQ(member, 0);
  EXPECT_NE(found.find("DejaVuSans.ttf"), std::string::npos) << found;  // the upright regular face

  Obj a = FontGetChar(font_, 'A', nullptr, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(Import(a, false, Choice('A')));
  // Into an empty character: fontTools' contours and advance at em 1000.
  EXPECT_EQ(OurContours(a), FontToolsContours(path, "A"));
  EXPECT_NEAR(TagDictGetMReal(a, tag::width) / 65536.0, 1401 * 1000.0 / 2048, 1.0);
  // The notice: the owner texts, the unique identifier (name ID 3), the
  // copyright, in that order, whole.
  Obj trail = TagDictGet(font_, tag::NoticeTrail);
  ASSERT_NE(trail, nullptr);
  bool noticed = false;
  for (int32_t i = 0; i < ObjectGetCount(trail); ++i) {
    const std::string s = std::string(MStrView(OidArrayGet(trail, i)));
    if (s.rfind("kim %Name: Kim Lee %Org: Type Co %Font: DejaVu Sans %Notice: Copyright", 0) == 0) noticed = true;
  }
  EXPECT_TRUE(noticed);

  // Adding to a character with contours keeps its width and contours.
  TagDictPutMReal(a, tag::width, 0, 777 * 65536);
  ASSERT_TRUE(Import(a, false, Choice('B')));
  EXPECT_EQ(MListSize(CharPathList(a)), 5);
  EXPECT_EQ(TagDictGetMReal(a, tag::width), 777 * 65536);
  // Undo gives the outline back as it was.
  Undo(a);
  EXPECT_EQ(OurContours(a), FontToolsContours(path, "A"));
  // Replacing sets the width again.
  ASSERT_TRUE(Import(a, true, Choice('B')));
  EXPECT_EQ(MListSize(CharPathList(a)), 3);
  EXPECT_NEAR(TagDictGetMReal(a, tag::width) / 65536.0, 1405 * 1000.0 / 2048, 1.0);
}

TEST_F(GlyphImportTest, NothingToImportAndRefusals) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  Obj ch = FontGetChar(font_, 'A', nullptr, 1);
  // A space and an unmapped code: no command, no notice.
  EXPECT_FALSE(Import(ch, false, Choice(' ')));
  EXPECT_FALSE(Import(ch, false, Choice(0xE000)));
  EXPECT_EQ(MListSize(CharPathList(ch)), 0);
  EXPECT_EQ(TagDictGet(font_, tag::NoticeTrail), nullptr);
  EXPECT_EQ(Send<sel::DMCmdStkGetUndoCmd_t>(man_), nullptr);
  // A family nobody installed: the alert, nothing changed, nothing raised.
  GlyphImportChoice missing = Choice('A');
  missing.family = "No Such Family";
  EXPECT_FALSE(Import(ch, false, missing));
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0], "File of the imported font not found");
  // A character outside the basic plane (𝐀, U+1D400) or half a surrogate.
  for (int32_t code : {0x1D400, 0xD835, 0xDC00, -1}) {
    const CaughtFailure f = CatchFailure([&] { Import(ch, false, Choice(code)); });
    EXPECT_EQ(f.code, kFailOutOfRange) << code;
  }
  EXPECT_EQ(MListSize(CharPathList(ch)), 0);
  // The command without a dialog fails clearly; a cancel answers false.
  const CaughtFailure none = CatchFailure([&] { TrueTypeCharRead(ch, man_, 0); });
  EXPECT_EQ(none.code, kFailNotAvailable);
  SetImportGlyphDialog([](GlyphImportChoice*) { return false; });
  EXPECT_FALSE(TrueTypeCharRead(ch, man_, 0));
  SetImportGlyphDialog(nullptr);
}

TEST_F(GlyphImportTest, NothingLeaksWithOrWithoutAManager) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  const size_t live = ObjectLiveCount();
  {
    Obj font = NewFontOf(kClass_OutlineFont, "Other", 800, 200, 1000, 256);
    HeldRef doc(NewDocument(font));
    Obj ch = FontGetChar(font, 'A', nullptr, 1);
    for (bool replace : {false, false, true}) EXPECT_TRUE(ImportGlyphFromInstalledFont(ch, replace, nullptr, Choice('B')));
    EXPECT_EQ(MListSize(CharPathList(ch)), 3);
  }
  EXPECT_EQ(ObjectLiveCount(), live);
  Obj a = FontGetChar(font_, 'A', nullptr, 1);
  for (bool replace : {false, true}) ASSERT_TRUE(Import(a, replace, Choice('B')));
  Undo(a);
  Undo(a);
  EXPECT_EQ(MListSize(CharPathList(a)), 0);
}

TEST(ImportNoticeTextTest, PiecesInOrderAndWhole) {
  GlyphImportChoice c;
  c.userText = std::string(259, 'u');
  c.userName = std::string(259, 'n');
  c.organisation = std::string(259, 'o');
  const std::string text = ImportNoticeText(c, std::string(259, 'f'), std::string(259, 'c'));
  EXPECT_EQ(text.size(), 5u * 259 + std::string(" %Name:  %Org:  %Font:  %Notice: ").size());
  EXPECT_EQ(text.substr(259, 8), " %Name: ");
  EXPECT_EQ(text.substr(text.size() - 259 - 10, 10), " %Notice: ");
}

}  // namespace
}  // namespace kip::testing
