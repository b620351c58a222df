// Hints > Autohint in the real program, offscreen, on Nimbus Sans (Type 1):
// for H, n and o a double click opens the outline window, where the file's
// hints count as edited (Autohint unchecked); Ctrl+Shift+A makes them again
// from the outline through the installed autohinter (psautohint, the
// default method) and checks Autohint, and one Edit > Undo gives the file's
// hints back.  The stems made are those t1disasm reads from the same file,
// within 3 units, and the outline is left as it was.  Alignment zones...
// shows the file's zones, every BlueValues pair (one listed out of order
// too); with its zones emptied, Recalculate measures them again from the
// outlines: the file's baseline and x-height zones come back within 3
// units, and the tops and bottoms of H, x and o each lie in a zone.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/menus.h"
#include "kip/app/shell.h"
#include "kip/dialogs/zones_dialog.h"
#include "kip/model/clusters.h"
#include "kip/model/hint_edit.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/responder.h"
#include "kip/platform/window.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"

namespace kip::testing {
namespace {

struct Stem {
  bool vertical = false;
  int lo = 0, width = 0;  // the smaller edge and the width, user units
};

struct AutohintRun {
  std::string font;
  std::map<std::string, std::vector<Stem>> fileStems;  // t1disasm's, ghosts left out
  std::vector<std::pair<int, int>> fileBlues;           // fontTools' BlueValues pairs, sorted
  bool finished = false;
};
AutohintRun* gRun = nullptr;

// The outline's points (anchors and handles) in order.
std::vector<Fixed> Points(Obj glyph) {
  std::vector<Fixed> out;
  Obj comp = TagDictGet(glyph, tag::path);
  Obj list = comp ? Send<sel::GetPathList_t>(comp) : nullptr;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj contour = MListAt(list, i);
    for (int32_t k = 0, n = Send<sel::PathCountTriples_t>(contour); k < n; ++k) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(contour, k, &t);
      out.insert(out.end(), {t.in.x, t.in.y, t.anchor.x, t.anchor.y, t.out.x, t.out.y});
    }
    out.push_back(-1);  // the end of a contour
  }
  return out;
}

// The glyph's stems (lists 0 and 1) in user units.
std::vector<Stem> GlyphStems(Obj glyph) {
  std::vector<Stem> out;
  Obj hints = CharGetHints(glyph);
  for (int32_t type : {kHintVStem, kHintHStem}) {
    Obj list = hints ? CharHintList(hints, type) : nullptr;
    for (int32_t i = 0; i < HintListCount(list); ++i) {
      const StemRecord r = StemAt(list, i);
      const double a = FixedToDouble(EmScaleToUser(r.e1)), b = FixedToDouble(EmScaleToUser(r.e2));
      out.push_back({type == kHintVStem, static_cast<int>(std::lround(std::min(a, b))),
                     static_cast<int>(std::lround(std::abs(a - b)))});
    }
  }
  return out;
}

// The lowest and highest on-curve heights of the glyph, user units.
std::pair<int, int> AnchorHeights(Obj glyph) {
  double low = 1e9, high = -1e9;
  Obj comp = TagDictGet(glyph, tag::path);
  Obj list = comp ? Send<sel::GetPathList_t>(comp) : nullptr;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj contour = MListAt(list, i);
    for (int32_t k = 0, n = Send<sel::PathCountTriples_t>(contour); k < n; ++k) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(contour, k, &t);
      const double y = FixedToDouble(EmScaleToUser(t.anchor.y));
      low = std::min(low, y);
      high = std::max(high, y);
    }
  }
  return {static_cast<int>(std::lround(low)), static_cast<int>(std::lround(high))};
}

std::string Describe(const std::vector<Stem>& stems) {
  std::string s;
  for (const Stem& st : stems)
    s += std::string(st.vertical ? " V" : " H") + std::to_string(st.lo) + "/" + std::to_string(st.width);
  return s.empty() ? " none" : s;
}

// A double click on the glyph's cell; the outline window showing it.
Obj OpenOutline(Obj fontWin, int32_t code, Obj glyph) {
  Obj fv = FontWinView(fontWin);
  FontViewScrollToCell(fv, code);
  FixRect cell;
  if (!FontViewCellRect(fv, code, &cell)) return nullptr;
  FixPoint wp;
  Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
  QWidget* host = WindowHost(fontWin);
  if (!host) return nullptr;
  QTest::mouseDClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
  QApplication::processEvents();
  for (Obj w : WindowsOf(kClass_OutlineWin))
    if (OLViewCharacter(OutlineWinView(w)) == glyph) return w;
  return nullptr;
}

// The window becomes the active (key) window, as a click on it makes it.
void MakeKey(Application* app, Obj w) {
  QMdiArea* mdi = app->Frame() ? app->Frame()->Mdi() : nullptr;
  auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(w));
  if (mdi && sub) mdi->setActiveSubWindow(sub);
  QApplication::processEvents();
  if (AppKeyWindow() != w) Send<sel::_MAppSetKeyWindow_t>(ApplicationObject(), w);
}

// A command key as the user types it with window w in front.
void PressKey(Application* app, Obj w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  app->Frame()->activateWindow();
  QApplication::setActiveWindow(app->Frame());
  QApplication::processEvents();
  MakeKey(app, w);
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app->Frame());
  QTest::keyClick(target, key, modifiers);
  QApplication::processEvents();
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fontWin = fonts.front();
  Obj font = FontWinFont(fontWin);
  for (const char c : std::string("Hno")) {
    SCOPED_TRACE(std::string("glyph ") + c);
    const std::vector<Stem>& want = gRun->fileStems[std::string(1, c)];
    ASSERT_FALSE(want.empty()) << "t1disasm reads stems of " << c;
    const int32_t code = FontCharNumForUnicode(font, c);
    ASSERT_GE(code, 0);
    Obj glyph = FontGetChar(font, code, nullptr, 0);
    ASSERT_NE(glyph, nullptr);
    HeldRef holdGlyph(glyph);
    Obj outlineWin = OpenOutline(fontWin, code, glyph);
    ASSERT_NE(outlineWin, nullptr) << "a double click opens the outline window";
    const std::vector<Fixed> outline = Points(glyph);
    ASSERT_FALSE(outline.empty());

    // The file's hints, as the Type 1 file gives them, count as edited:
    // Autohint shows unchecked.
    const std::vector<Stem> fileHints = GlyphStems(glyph);
    ASSERT_NE(CharGetHints(glyph), nullptr);
    EXPECT_EQ(CharHintState(CharGetHints(glyph)), kHintStateEdited);
    ASSERT_NE(ActiveMenu(), nullptr);
    EXPECT_EQ(ActiveMenu()->GetValue(920), 0) << "Autohint is unchecked for the file's hints";

    PressKey(app, outlineWin, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    const std::vector<Stem> made = GlyphStems(glyph);
    ASSERT_NE(CharGetHints(glyph), nullptr);
    EXPECT_EQ(CharHintState(CharGetHints(glyph)), kHintStateFromOutline) << "Ctrl+Shift+A autohints";
    EXPECT_EQ(ActiveMenu()->GetValue(920), 1) << "and checks Autohint";
    for (const Stem& s : want) {
      const bool found = std::any_of(made.begin(), made.end(), [&](const Stem& m) {
        return m.vertical == s.vertical && std::abs(m.lo - s.lo) <= 3 && std::abs(m.width - s.width) <= 3;
      });
      EXPECT_TRUE(found) << "t1disasm's" << Describe({s}) << " among the autohinted" << Describe(made);
    }
    EXPECT_EQ(Points(glyph), outline) << "autohinting leaves the outline";

    // One Undo (Ctrl+Z) gives the file's hints back.
    PressKey(app, outlineWin, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Describe(GlyphStems(glyph)), Describe(fileHints)) << "after Undo";
    ASSERT_NE(CharGetHints(glyph), nullptr);
    EXPECT_EQ(CharHintState(CharGetHints(glyph)), kHintStateEdited);
    EXPECT_EQ(Points(glyph), outline);
  }

  // In the font window, Autohint runs over the selected glyphs: H clicked,
  // Ctrl+Shift+A; Undo in H's outline window.
  {
    const int32_t code = FontCharNumForUnicode(font, 'H');
    Obj glyph = FontGetChar(font, code, nullptr, 0);
    ASSERT_NE(glyph, nullptr);
    Obj fv = FontWinView(fontWin);
    MakeKey(app, fontWin);
    FontViewScrollToCell(fv, code);
    FixRect cell;
    ASSERT_TRUE(FontViewCellRect(fv, code, &cell));
    FixPoint wp;
    Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
    QWidget* host = WindowHost(fontWin);
    ASSERT_NE(host, nullptr);
    QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(wp.x >> 16, host->height() - (wp.y >> 16)));
    QApplication::processEvents();
    ASSERT_NE(CharGetHints(glyph), nullptr);
    ASSERT_EQ(CharHintState(CharGetHints(glyph)), kHintStateEdited);
    const std::vector<Fixed> outline = Points(glyph);
    PressKey(app, fontWin, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(CharHintState(CharGetHints(glyph)), kHintStateFromOutline) << "Autohint in the font window";
    EXPECT_EQ(Points(glyph), outline);
    // The step is on the glyph's own history: Ctrl+Z in H's outline window
    // takes it back.
    Obj outlineWin = nullptr;
    for (Obj w : WindowsOf(kClass_OutlineWin))
      if (OLViewCharacter(OutlineWinView(w)) == glyph) outlineWin = w;
    ASSERT_NE(outlineWin, nullptr);
    PressKey(app, outlineWin, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CharHintState(CharGetHints(glyph)), kHintStateEdited) << "Undo on the glyph's history";
  }

  // Alignment zones... (915): an edited baseline row enables Recalculate,
  // which measures the font again and fills the rows; OK keeps the rebuilt
  // zones.
  {
    auto userZones = [&] {
      std::vector<std::pair<int, int>> out;
      Obj zones = TagDictGet(font, tag::yZones);
      for (int32_t i = 0; zones && i < BlueZoneCount(zones); ++i) {
        const BlueZoneRecord z = BlueZoneAt(zones, i);
        out.emplace_back(static_cast<int>(std::lround(FixedToDouble(EmScaleToUser(z.bottom)))),
                         static_cast<int>(std::lround(FixedToDouble(EmScaleToUser(z.top)))));
      }
      return out;
    };
    auto describe = [](const std::vector<std::pair<int, int>>& zones) {
      std::string s;
      for (const auto& [lo, hi] : zones) s += " " + std::to_string(lo) + ".." + std::to_string(hi);
      return s;
    };
    const std::vector<std::pair<int, int>> fileZones = userZones();
    ASSERT_GE(fileZones.size(), 2u) << "the file's baseline and x-height zones";
    // As opened: every BlueValues pair of the file, in order of height
    // (the file lists 729..741 before 709..723; both are kept).
    EXPECT_EQ(fileZones, gRun->fileBlues) << describe(fileZones);
    // Emptied first, so that only Recalculate can bring them back.
    Obj zones = TagDictGet(font, tag::yZones);
    ArrayRemoveRange(zones, 0, BlueZoneCount(zones));
    bool shown = false, enabledByEdit = false, offAfterRecalculate = false;
    MakeKey(app, fontWin);
    // Polls until the dialog shows (it runs its own event loop), then
    // answers it; gives up after 60 s, closing any dialog it finds.
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (++tries > 600) {
        poll.stop();
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        return;
      }
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<AlignmentZonesWindow*>(w); d && d->isVisible()) {
          poll.stop();
          shown = true;
          d->field(6)->setValue(-10);
          d->field(7)->setValue(0);
          QApplication::processEvents();
          enabledByEdit = d->recalculateButton()->isEnabled();
          d->recalculateButton()->click();
          offAfterRecalculate = !d->recalculateButton()->isEnabled();
          d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
          return;
        }
    });
    poll.start(100);
    app->PerformAction("DoBlueZones", 915);
    poll.stop();
    QApplication::processEvents();
    EXPECT_TRUE(shown) << "Alignment zones... shows its dialog";
    EXPECT_TRUE(enabledByEdit) << "an edited row enables Recalculate";
    EXPECT_TRUE(offAfterRecalculate) << "Recalculate turns itself off";
    const std::vector<std::pair<int, int>> made = userZones();
    std::printf("[ zones ] file:%s; recalculated:%s\n", describe(fileZones).c_str(), describe(made).c_str());
    // The baseline and x-height zones come back within 3 units; the
    // letters' flat and round tops and bottoms each lie in a zone.
    for (const std::pair<int, int>& want : {fileZones[0], fileZones[1]}) {
      const bool found = std::any_of(made.begin(), made.end(), [&](const std::pair<int, int>& z) {
        return std::abs(z.first - want.first) <= 3 && std::abs(z.second - want.second) <= 3;
      });
      EXPECT_TRUE(found) << "the file's zone " << want.first << ".." << want.second << " among" << describe(made);
    }
    for (const char c : std::string("Hxo")) {
      Obj glyph = FontGetChar(font, FontCharNumForUnicode(font, c), nullptr, 0);
      ASSERT_NE(glyph, nullptr);
      const auto [low, high] = AnchorHeights(glyph);
      for (const int y : {low, high}) {
        const bool inside = std::any_of(made.begin(), made.end(), [&](const std::pair<int, int>& z) {
          return z.first <= y && y <= z.second;
        });
        EXPECT_TRUE(inside) << c << "'s height " << y << " in none of" << describe(made);
      }
    }
  }
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterAutohint, HintsAutohintGivesTheStemsT1disasmReadsAndUndoTakesThemBack) {
  KIP_REQUIRE_PYTHON_MODULE("psautohint");
  std::string t1, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  AutohintRun run;
  run.font = t1;
  // The oracle prints "G name", then "H position width" and "V position
  // width" for each stem of the glyph; widths 20 and 21 are ghosts.
  bool ran = false;
  const std::string text = RunPythonScript(
      "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
      {KIP_T1_HINTS_ORACLE, disasm, t1}, &ran);
  ASSERT_TRUE(ran) << text;
  std::istringstream in(text);
  std::string line, glyph;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    int p = 0, w = 0;
    l >> tag;
    if (tag == "G") l >> glyph;
    if (!((tag == "H" || tag == "V") && l >> p >> w) || std::abs(w) == 20 || std::abs(w) == 21) continue;
    // A stem of a later hint set that overlaps an earlier one of its
    // direction is a replacement; the editor keeps one hint set.
    const Stem st{tag == "V", std::min(p, p + w), std::abs(w)};
    std::vector<Stem>& kept = run.fileStems[glyph];
    if (std::none_of(kept.begin(), kept.end(), [&](const Stem& k) {
          return k.vertical == st.vertical && k.lo <= st.lo + st.width && st.lo <= k.lo + k.width;
        }))
      kept.push_back(st);
  }
  const std::string blues = RunPythonScript(
      "import sys\nfrom fontTools.t1Lib import T1Font\nf = T1Font(sys.argv[1]); f.parse()\n"
      "print(' '.join(str(v) for v in f.font['Private']['BlueValues']))\n",
      {t1}, &ran);
  ASSERT_TRUE(ran) << blues;
  std::istringstream pairs(blues);
  for (int a = 0, b = 0; pairs >> a >> b;) run.fileBlues.emplace_back(std::min(a, b), std::max(a, b));
  std::sort(run.fileBlues.begin(), run.fileBlues.end());
  const std::string dir = MakeProgramFolders("kipautohint");
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_AUTOHINT_KEEP", "autohint"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
