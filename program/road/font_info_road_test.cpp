// Element > Font info... in the real program, offscreen, on DejaVu Sans:
// Ctrl+Alt+F with keep-settings off opens Advanced on Names with the focus
// in the family name; the names, UPM, vendor, fsType and version are those
// fontTools reads in the file and the dimension fields the font's tags in
// user units; Cancel leaves the font as it opened; OK with an ascender of
// 9000 substitutes 8000 on the Dimensions tab; "Editing" without subsetting
// and a UPM of 1000 with "Retain" reach the font.  Then File > Open of a
// 2-axis, 4-master Type 1 font (assembled by t1asm) asks "Open Multiple
// Master" (the engine's reader hands the masters over through the
// transfer): the slider follows the field, and the second master opens;
// opened again with an intermediate design, its "H" is FreeType's outline
// at those design coordinates within a unit.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/preferences.h"
#include "kip/app/shell.h"
#include "kip/dialogs/font_info_dialog.h"
#include "kip/dialogs/mm_instance_dialog.h"
#include "kip/formats/epar_font_data.h"
#include "kip/formats/font_files.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct RoadRun {
  std::string font;
  std::string multipleMaster;  // the assembled font, empty without t1asm
  std::string designCopy;      // the same font under another name
  std::vector<std::pair<double, double>> freeTypeH;  // its "H" at kDesign
  std::map<std::string, std::string> oracle;
  bool finished = false;
};
RoadRun* gRun = nullptr;
std::vector<std::string> gAlerts;

const char kOracle[] =
    "import sys\n"
    "from fontTools.ttLib import TTFont\n"
    "f = TTFont(sys.argv[1])\n"
    "n = f['name']\n"
    "def name(i):\n"
    "    r = n.getName(i, 3, 1, 0x409) or n.getName(i, 1, 0, 0)\n"
    "    return r.toUnicode() if r else ''\n"
    "print('family=' + (name(16) or name(1)))\n"
    "print('full=' + name(4))\n"
    "print('postscript=' + name(6))\n"
    "print('upm=%d' % f['head'].unitsPerEm)\n"
    "print('vendor=' + f['OS/2'].achVendID.strip())\n"
    "print('fsType=%d' % f['OS/2'].fsType)\n"
    "print('major=%d' % int(f['head'].fontRevision))\n";

// The intermediate design opened through "Open Multiple Master".
constexpr int32_t kDesign[2] = {333, 611};

// The anchors of the glyph's one contour in font units, the closing repeat
// of the first left out.
std::vector<std::pair<double, double>> EditorContour(Obj font, int32_t unicode) {
  std::vector<std::pair<double, double>> points;
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  const double toUser = em > 0 ? FixedToDouble(TagDictGetMReal(font, tag::UserEm)) / em : 1.0;
  const int32_t code = FontCharNumForUnicode(font, unicode);
  bool created = false;
  Obj glyph = code >= 0 ? FontGetChar(font, code, &created, 0) : nullptr;
  Obj path = glyph ? TagDictGet(glyph, tag::path) : nullptr;
  if (!path || !ObjectRespondsTo(path, sel::GetPathList)) return points;
  Obj contours = Send<sel::GetPathList_t>(path);
  if (!contours || MListSize(contours) != 1) return points;
  Obj contour = MListAt(contours, 0);
  for (int32_t i = 0, n = Send<sel::PathCountTriples_t>(contour); i < n; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(contour, i, &t);
    points.emplace_back(FixedToDouble(t.anchor.x) * toUser, FixedToDouble(t.anchor.y) * toUser);
  }
  if (points.size() > 1 && std::abs(points.back().first - points.front().first) < 0.01 &&
      std::abs(points.back().second - points.front().second) < 0.01)
    points.pop_back();
  return points;
}

// A closed contour's points in one direction (counter-clockwise) from its
// lowest-leftmost point, so that two readers that start or turn it
// differently compare point by point.
std::vector<std::pair<double, double>> Canonical(std::vector<std::pair<double, double>> points) {
  if (points.size() < 3) return points;
  double area = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    area += a.first * b.second - b.first * a.second;
  }
  if (area < 0) std::reverse(points.begin(), points.end());
  const auto first = std::min_element(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  std::rotate(points.begin(), first, points.end());
  return points;
}

// FreeType's "H" of the font at the design coordinates, in font units.
std::vector<std::pair<double, double>> FreeTypeH(const std::string& path) {
  std::vector<std::pair<double, double>> points;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return points;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
    FT_Long coords[2] = {kDesign[0], kDesign[1]};
    if (FT_Set_MM_Design_Coordinates(face, 2, coords) == 0 &&
        FT_Load_Glyph(face, FT_Get_Char_Index(face, 'H'), FT_LOAD_NO_SCALE) == 0) {
      const FT_Outline& o = face->glyph->outline;
      for (int i = 0; i < o.n_points; ++i) points.emplace_back(double(o.points[i].x), double(o.points[i].y));
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return points;
}

// Ctrl+Alt+F, the Font Information window driven once it shows.
bool WithFontInfo(Application* app, std::function<void(FontInfoWindow*)> drive) {
  return WithDialog<FontInfoWindow>(app, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier, std::move(drive));
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj font = FontWinFont(fonts.front());
  PrefSetValue(12, 0);  // keep dialog settings off
  auto& o = gRun->oracle;
  std::string nameBefore;
  if (const char* n = TagDictGetCStr(font, tag::FamilyName)) nameBefore = n;
  // 1. What it shows; Cancel.
  ASSERT_TRUE(WithFontInfo(app, [&](FontInfoWindow* d) {
    EXPECT_FALSE(d->easy());
    EXPECT_EQ(d->tabs()->currentIndex(), 0);
    EXPECT_EQ(d->focusWidget(), d->item(6200));
    EXPECT_EQ(d->itemAs<QLineEdit>(6200)->text().toStdString(), o["family"]);
    EXPECT_EQ(d->itemAs<QLineEdit>(6211)->text().toStdString(), o["full"]);
    EXPECT_EQ(d->itemAs<QLineEdit>(6212)->text().toStdString(), o["postscript"]);
    EXPECT_EQ(std::to_string(d->itemAs<QSpinBox>(300)->value()), o["upm"]);
    EXPECT_EQ(d->itemAs<QLineEdit>(501)->text().toStdString(), o["vendor"]);
    EXPECT_EQ(d->itemAs<QComboBox>(602)->currentIndex() + 1, EmbeddingEntryFromFsType(std::stoi(o["fsType"])));
    EXPECT_EQ(std::to_string(d->itemAs<QSpinBox>(506)->value()), o["major"]);
    // The dimensions: the font's tags in user units.
    const EmScalePair saved = EmScaleGetPair();
    EmScaleSetPair(TagDictGetMReal(font, tag::em), TagDictGetMReal(font, tag::UserEm));
    EXPECT_EQ(d->itemAs<QSpinBox>(304)->value(), EmScaleToUserRounded(TagDictGetMReal(font, tag::ascent)));
    EXPECT_EQ(d->itemAs<QSpinBox>(306)->value(), -EmScaleToUserRounded(TagDictGetMReal(font, tag::descent)));
    EXPECT_EQ(d->itemAs<QSpinBox>(314)->value(), EmScaleToUserRounded(TagDictGetMReal(font, tag::CapsHeight)));
    EmScaleSetPair(saved.em, saved.userEm);
    d->itemAs<QLineEdit>(6200)->setText(QStringLiteral("Changed"));
    QTest::keyClick(d, Qt::Key_Escape);
  })) << "Ctrl+Alt+F opens Font Information";
  EXPECT_EQ(std::string(TagDictGetCStr(font, tag::FamilyName)), nameBefore) << "Cancel leaves the font";
  // 2. OK with an ascender of 9000; then Editing without subsetting, UPM 1000 retained.
  gAlerts.clear();
  ASSERT_TRUE(WithFontInfo(app, [&](FontInfoWindow* d) {
    d->itemAs<QCheckBox>(302)->setChecked(false);
    d->itemAs<QSpinBox>(304)->setValue(9000);
    QTest::keyClick(d, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->itemAs<QSpinBox>(304)->value(), 8000);
    EXPECT_EQ(d->tabs()->currentIndex(), 1);
    d->itemAs<QSpinBox>(304)->setValue(1556);
    d->itemAs<QSpinBox>(300)->setValue(1000);
    d->itemAs<QRadioButton>(323)->setChecked(true);
    d->itemAs<QComboBox>(602)->setCurrentIndex(1);
    d->itemAs<QCheckBox>(603)->setChecked(false);
    QTest::keyClick(d, Qt::Key_Return);
    EXPECT_FALSE(d->isVisible());
  }));
  ASSERT_FALSE(gAlerts.empty());
  EXPECT_EQ(gAlerts[0], "Value has been substituted.");
  EXPECT_EQ(FixedRound(TagDictGetMReal(font, tag::UserEm)), 1000);
  EXPECT_EQ(TagDictGetLong(font, tag::Embedding), 0x108);
  // The generators put the font's licence abstract into what they write.
  EXPECT_EQ(GetFontFileHooks().saveEPARFromFont, &SaveEPARFromFont);
  // 3. A multiple-master font through File > Open.
  bool asked = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<MMInstanceWindow*>(w); d && d->isVisible()) {
        poll.stop();
        asked = true;
        EXPECT_EQ(d->axisCount(), 2u);
        EXPECT_EQ(d->fonts()->count(), 4);
        if (d->axisCount() > 0) {
          d->axisField(0)->setValue(d->axisField(0)->minimum() + 1);
          EXPECT_EQ(d->axisSlider(0)->value(), d->axisField(0)->value());
        }
        if (d->fonts()->count() > 1) d->fonts()->item(1)->setSelected(true);
        QTest::keyClick(d, Qt::Key_Return);
        return;
      }
  });
  poll.start(20);
  const size_t before = WindowsOf(kClass_FontWin).size();
  const std::vector<Obj> after = OpenFontThroughPrompt(app, gRun->multipleMaster);
  poll.stop();
  EXPECT_TRUE(asked) << "Open Multiple Master shown";
  EXPECT_EQ(after.size(), before + 1) << "the chosen master opened";
  // 4. The same font with an intermediate design: its "H" is FreeType's.
  asked = false;
  QObject::disconnect(&poll, &QTimer::timeout, nullptr, nullptr);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<MMInstanceWindow*>(w); d && d->isVisible() && !asked) {
        poll.stop();
        asked = true;
        d->designBox()->setChecked(true);
        for (size_t a = 0; a < 2 && a < d->axisCount(); ++a) d->axisField(a)->setValue(kDesign[a]);
        QTest::keyClick(d, Qt::Key_Return);
        return;
      }
  });
  poll.start(20);
  const std::vector<Obj> withDesign = OpenFontThroughPrompt(app, gRun->designCopy);
  poll.stop();
  EXPECT_TRUE(asked) << "Open Multiple Master shown again";
  Obj designWindow = nullptr;
  for (Obj w : withDesign)
    if (std::find(after.begin(), after.end(), w) == after.end()) designWindow = w;
  ASSERT_NE(designWindow, nullptr) << "the design opened";
  const auto ours = Canonical(EditorContour(FontWinFont(designWindow), 'H'));
  const auto& theirs = gRun->freeTypeH;
  ASSERT_EQ(theirs.size(), 12u);
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_NEAR(ours[i].first, theirs[i].first, 1.0) << "point " << i;
    EXPECT_NEAR(ours[i].second, theirs[i].second, 1.0) << "point " << i;
  }
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent& c) {
      gAlerts.push_back(c.message);
      return 1;
    });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterFontInfo, CtrlAltFShowsTheFontAndWritesItBack) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string t1asm;
  KIP_REQUIRE_TOOL(t1asm, "t1asm");
  RoadRun run;
  run.font = font;
  bool ran = false;
  std::istringstream lines(RunPythonScript(kOracle, {font}, &ran));
  ASSERT_TRUE(ran);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) run.oracle[line.substr(0, eq)] = line.substr(eq + 1);
  }
  gRun = &run;
  const std::string dir = MakeProgramFolders("kipfontinfo");
  run.multipleMaster = dir + "/TestMM.pfa";
  RunCommand(t1asm + " -a '" KIP_SOURCE_DIR "/postscript/tests/data/two_axis_mm.txt' '" + run.multipleMaster + "'");
  run.designCopy = dir + "/TestMMDesign.pfa";
  RunCommand("cp '" + run.multipleMaster + "' '" + run.designCopy + "'");
  run.freeTypeH = Canonical(FreeTypeH(run.multipleMaster));
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_FONTINFO_KEEP", "font information"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
