// The metrics window in the real program, offscreen: File > Open on DejaVu
// Sans, a click on A, Ctrl+K, "AVATAR To" typed into the sample-text line;
// every glyph's pen position against hb-shape's with and without kerning,
// and the line drawn at 100 % and 800 % against FreeType's glyphs at
// hb-shape's positions.  Then the editing: V's kerning typed into its cell
// and undone through Edit > Undo, an Alt+Shift+Left nudge, V's left
// sidebearing typed, Ctrl+= with and without Alt, and the font generated as
// TrueType, whose hb-shape positions are the window's.  On the way: the
// application's tool while the window is key, the hand with Space, and
// View > Magnification's metrics rows.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QAbstractButton>

#include <array>
#include <cstdio>
#include <sstream>

#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/controls.h"
#include "kip/app/file_prompts.h"
#include "kip/app/shell.h"
#include "kip/model/model.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_window.h"
#include "kip/views/document_view.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/metrics_table.h"
#include "kip/app/resources.h"
#include "kip/views/metrics_window.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/app/menus.h"
#include "kip/platform/application.h"
#include "kip/model/kerning.h"
#include "kip/model/paths.h"
#include "kip/views/text_edit.h"
#include "kip/views/tool_protocol.h"
#include "kip/platform/responder.h"
#include "kip/runtime/blackboard.h"
#include "support/freetype_render.h"
#include "support/shaping.h"

namespace kip::testing {
namespace {

struct MetricsRun {
  std::string font, dir;
  bool finished = false;
};
MetricsRun* gRun = nullptr;

// Types text into the table's field and presses Return, as the user does.
void TypeIntoCell(Obj table, int32_t column, int32_t row, const char* text) {
  MetricsTableSelectCell(table, column, row);
  Obj field = TEViewControl(table);
  ASSERT_NE(field, nullptr) << "the metric table has its field";
  QLineEdit* edit = MTEField(field);
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// A menu command as its shortcut gives it, to the key window's responders.
void Command(const char* selector, uint16_t modifiers) {
  (void)modifiers;
  EXPECT_TRUE(PerformResponderAction(selector, 0)) << selector;
}

void Edit(Obj w, Obj font, double upem) {
  Obj table = MetricsWinGetAView(w, 1);
  Obj kern = TagDictGet(font, tag::kernPairs);
  ASSERT_NE(kern, nullptr);
  const int32_t a = FontCharNumForUnicode(font, 'A'), v = FontCharNumForUnicode(font, 'V');
  Obj vch = FontGetChar(font, v, nullptr, 0);
  auto user = [&](Fixed internal) { return FixedToDouble(internal) * upem / 125.0; };
  const Fixed own = Send<sel::GetPair_t>(kern, a, v);
  TypeIntoCell(table, 1, kRowKerning, "-50");
  EXPECT_NEAR(user(Send<sel::GetPair_t>(kern, a, v)), -50, 0.01);
  MMenu* menu = ActiveMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(menu->GetText(120, 0).find("Change kerning"), std::string::npos) << menu->GetText(120, 0);
  EXPECT_TRUE(menu->IsEnabled(120));
  Command("DoUndo", 0);
  EXPECT_EQ(Send<sel::GetPair_t>(kern, a, v), own) << "Edit > Undo restores the pair";
  // Alt+Shift+Left in the cell lowers the kerning by 10.
  MetricsTableSelectCell(table, 1, kRowKerning);
  QTest::keyClick(MTEField(TEViewControl(table)), Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_NEAR(user(Send<sel::GetPair_t>(kern, a, v)), user(own) - 10, 0.02);
  // V's left sidebearing typed: the outline moves, the right one stays.
  FixRect box = kFixRectEmpty;
  CharGetBBox(vch, &box);
  const double rsb = user(TagDictGetMReal(vch, tag::width) - box.right);
  TypeIntoCell(table, 1, kRowLeft, "20");
  CharGetBBox(vch, &box);
  EXPECT_NEAR(user(box.left), 20, 0.01);
  EXPECT_NEAR(user(TagDictGetMReal(vch, tag::width) - box.right), rsb, 0.01);
  // Ctrl+= centres V between lsb 10 and rsb 30; with Alt the advance moves.
  TypeIntoCell(table, 1, kRowLeft, "10");
  TypeIntoCell(table, 1, kRowRight, "30");
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Application::Instance()->Frame();
  QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier);
  CharGetBBox(vch, &box);
  EXPECT_NEAR(user(box.left), 20, 0.02);
  EXPECT_NEAR(user(TagDictGetMReal(vch, tag::width) - box.right), 20, 0.02);
  EXPECT_NE(menu->GetText(120, 0).find("Equalize sidebearings"), std::string::npos) << menu->GetText(120, 0);
  Command("DoUndo", 0);
  QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier);
  CharGetBBox(vch, &box);
  EXPECT_NEAR(user(box.left), 10, 0.02);
  EXPECT_NEAR(user(TagDictGetMReal(vch, tag::width) - box.right), 10, 0.02);
  // The generated font sets the line as the window does.
  std::string shape;
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  GenerationRequest request;
  request.targetPath = gRun->dir + "/edited.ttf";
  request.flags = kGenerateTrueTypeName;
  const CaughtFailure f = CatchFailure([&] { TrueType::GenerateFont(font, request); });
  ASSERT_FALSE(f.failed) << f.code;
  const ShapedLine hb = ShapeWithHarfBuzz(request.targetPath, "AVATAR To", true);
  ASSERT_EQ(hb.pen.size(), 9u);
  Obj line = MetricsWinGetAView(w, 0);
  for (int32_t i = 0; i < 9; ++i)
    EXPECT_NEAR((FixedToDouble(MetricsOLViewGlyphX(line, i)) - 20) * upem / 125.0, hb.pen[static_cast<size_t>(i)], 1.0)
        << "glyph " << i << " of the generated font";
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj font = FontWinFont(fw);
  const double upem = TagDictGetLong(font, tag::UserEm);
  const int32_t a = FontCharNumForUnicode(font, 'A');
  ASSERT_GE(a, 0);
  // A click on A's cell selects it; Ctrl+K opens its metrics window.
  ASSERT_TRUE(ClickGlyphCell(fw, a));
  EXPECT_NE(GetFontCommandDialogs().newMetricsWindow, nullptr) << "the program has the metrics window maker";
  Obj selection = CurrentCharSelection();
  ASSERT_EQ(selection ? MListSize(selection) : 0, 1) << "the click selects A";
  // Offscreen nothing is active until asked: the frame is made the active
  // window so that its key bindings answer.
  app->Frame()->activateWindow();
  QApplication::setActiveWindow(app->Frame());
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app->Frame());
  QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier);
  const std::vector<Obj> metrics = WindowsOf(kClass_MetricsWin);
  ASSERT_EQ(metrics.size(), 1u) << "Ctrl+K opens the metrics window";
  Obj w = metrics.front();
  Obj glyphs = MetricsWinGlyphList(w);
  ASSERT_EQ(MListSize(glyphs), 1);
  EXPECT_EQ(TagDictGetLong(MListAt(glyphs, 0), tag::charNum), a);
  // The sample text typed into its field.
  Obj tv = MetricsWinGetAView(w, 2);
  Obj field = tv ? TEViewControl(tv) : nullptr;
  ASSERT_NE(field, nullptr) << "the sample-text line has its field";
  QLineEdit* edit = MTEField(field);
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, "AVATAR To");
  ASSERT_EQ(MListSize(MetricsWinGlyphList(w)), 9) << MetricsTextViewText(tv);
  Send<sel::MWinSetSize_t>(w, FixedFromInt(1600), FixedFromInt(600));
  Obj v = MetricsWinGetAView(w, 0);
  // The key window's line works with the application's tools: the metric
  // tool, the hand while Space is down.
  Obj tool = PeekFact(CurToolFactName());
  EXPECT_TRUE(tool && ObjectIsKindOf(tool, kClass_MetricTool)) << "the metric tool is the application's tool";
  Send<sel::MRespModifiersChanged_t>(v, kModSpace);
  EXPECT_EQ(PeekFact(CurToolFactName()), ToolOfId(kToolIdHand));
  Send<sel::MRespModifiersChanged_t>(v, 0);
  EXPECT_EQ(PeekFact(CurToolFactName()), tool);
  // View > Magnification holds the metrics rows; 800 % is 64 pixels a unit.
  MMenu* menu = ActiveMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetItemCount(700), 12);
  EXPECT_EQ(menu->GetText(700, 8), "1600%");
  menu->SetValue(700, 7);
  EXPECT_TRUE(PerformResponderAction("DoMagnify", 0));
  EXPECT_EQ(MetricsOLViewScale(v), 64);
  FreeTypeFace face(gRun->font);
  ASSERT_TRUE(face.ok());
  for (bool kern : {true, false}) {
    MetricsWinSetKerning(w, kern);
    const ShapedLine hb = ShapeWithHarfBuzz(gRun->font, "AVATAR To", kern);
    ASSERT_EQ(hb.pen.size(), 9u);
    for (int32_t i = 0; i < 9; ++i)
      EXPECT_NEAR((FixedToDouble(MetricsOLViewGlyphX(v, i)) - 20) * upem / 125.0, hb.pen[static_cast<size_t>(i)], 1.0)
          << "glyph " << i << (kern ? " kerned" : "");
    for (double scale : {8.0, 64.0}) {
      MetricsOLViewZoom(v, scale, 0, 40);
      FixRect vis;
      Send<sel::MViewGetVisibleRect_t>(v, &vis);
      const QImage img = MetricsOLViewRender(v, false);
      ASSERT_FALSE(img.isNull());
      const double s = MetricsOLViewScale(v);
      std::vector<double> ox;
      for (double pen : hb.pen) ox.push_back((20 + pen * 125.0 / upem - FixedToDouble(vis.left)) * s);
      EXPECT_GE(LineInkIoU(img, face, hb.ids, ox, -FixedToDouble(vis.bottom) * s, s * 125.0 / upem), 0.98)
          << "scale " << scale << (kern ? " kerned" : "");
    }
  }
  MetricsWinSetKerning(w, true);
  // The markers are the program's images: 13-pixel triangles, the top
  // marker pointing right (the origin) and, in vertical mode, down.
  for (const char* name : {"MetricMarkerL", "MetricMarkerR", "MetricMarkerK", "MetricMarkerT", "MetricMarkerB",
                           "UpDownMetricUp", "UpDownMetricDown"}) {
    ResHandle res = ResLoadNamed(std::string_view("PNG"), name);
    ASSERT_TRUE(res) << name;
    QImage image;
    ASSERT_TRUE(image.loadFromData(res->data(), static_cast<int>(res->size()), "PNG")) << name;
    EXPECT_EQ(image.size(), QSize(kMetricMarkerSize, kMetricMarkerSize)) << name;
  }
  {
    MetricsOLViewZoom(v, 1.0, 0, 40);
    MetricsWinSetSelection(w, 0);
    const auto topMarker = [&] {
      FixRect vis;
      Send<sel::MViewGetVisibleRect_t>(v, &vis);
      const int x = static_cast<int>(
          std::round((FixedToDouble(MetricsOLViewGlyphX(v, 0)) - FixedToDouble(vis.left)) * MetricsOLViewScale(v)));
      return MetricsOLViewRenderWithMarkers(v).copy(x - 6, 4, kMetricMarkerSize, kMetricMarkerSize);
    };
    // Ink of the marker's left and right halves, and of its top and bottom.
    const auto halves = [](const QImage& m) {
      int left = 0, right = 0, top = 0, bottom = 0;
      for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) {
          const int ink = 255 - qRed(m.pixel(x, y));
          (x < 6 ? left : x > 6 ? right : left) += x == 6 ? 0 : ink;
          (y < 6 ? top : y > 6 ? bottom : top) += y == 6 ? 0 : ink;
        }
      return std::array<int, 4>{left, right, top, bottom};
    };
    const auto across = halves(topMarker());
    EXPECT_GT(across[0], across[1] * 2);  // L: wide at the line, its point to the right
    MetricsWinSetVertical(w, true);
    const auto down = halves(topMarker());
    EXPECT_GT(down[2], down[3] * 2);  // T: wide at the top, its point down
    MetricsWinSetVertical(w, false);
  }
  Edit(w, font, upem);
  CatchFailure([&] { Send<sel::MWinClose_t>(w); });
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent&) { return 1; });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterMetrics, CtrlKOpensTheLineAndAvatarFollowsHarfBuzzAndFreeType) {
  std::string font, shape;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  MetricsRun run{font, {}};
  gRun = &run;
  const std::string dir = MakeProgramFolders("kipmetrics");
  run.dir = dir;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_METRICS_KEEP", "metrics"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
