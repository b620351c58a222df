// Auto kern, Auto space and Set metrics in the real program, offscreen, on
// Nimbus Sans (Type 1) with its kerning removed: Auto kern's dialog driven
// (Advanced: typed glyphs both sides, then selected glyphs with nothing
// selected, then classes by classes through its tabs; each run says what it
// did), the font generated as TrueType and
// "AVATAR To" shaped by hb-shape against the widths plus the pairs
// computed, and an open metrics window's line against FreeType's glyphs
// of the generated font at hb-shape's positions, and the generated font's
// pairs as fontTools reads them; then Set metrics (A-Z left sidebearings =
// H's + 10) and Auto space (Easy) through their dialogs.  Each of the three
// commands is one step of the font window's Edit > Undo, named there: Undo
// gives back every pair, width and outline exactly, Redo does it again.
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "kip/app/alerts.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/menus.h"
#include "kip/app/shell.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/app/preferences.h"
#include "kip/metrics/kern_zone.h"
#include "kip/metrics/set_metrics.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "kip/views/kerning_commands.h"
#include "kip/views/metrics_window.h"
#include "kip/views/text_edit.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "support/shaping.h"

namespace kip::testing {
namespace {

struct KerningRun {
  std::string font, dir;
  bool finished = false;
  std::string told;  // what Auto kern said last
};
KerningRun* gRun = nullptr;

template <typename T>
T* Item(int id) {
  return qobject_cast<T*>(DialogItemWidget(id));
}

// Runs a command whose modal dialog `answer` fills in and closes.
bool WithDescribedDialog(const std::function<void()>& command, const std::function<void()>& answer) {
  bool answered = false;
  QTimer::singleShot(0, [&] {
    answered = DialogItemWidget(1) != nullptr;
    answer();
  });
  command();
  QApplication::processEvents();
  return answered;
}

// Every glyph's width and box, by code: what Undo must give back exactly.
struct GlyphMetric {
  Fixed width = 0;
  Fixed left = 0, bottom = 0, right = 0, top = 0;
  bool operator==(const GlyphMetric&) const = default;
};
using FontMetrics = std::map<int32_t, GlyphMetric>;
FontMetrics MetricsOf(Obj font) {
  FontMetrics out;
  Send<sel::LODictForAll_t>(
      TagDictGet(font, tag::chars),
      [](int32_t code, Obj ch, intptr_t arg, Obj) {
        if (!ch) return;
        FixRect b;
        CharGetBBox(ch, &b);
        (*reinterpret_cast<FontMetrics*>(arg))[code] = {TagDictGetMReal(ch, tag::width), b.left, b.bottom, b.right,
                                                        b.top};
      },
      reinterpret_cast<intptr_t>(&out), false);
  return out;
}
size_t Differing(const FontMetrics& a, const FontMetrics& b) {
  size_t n = a.size() == b.size() ? 0 : 1;
  for (const auto& [code, m] : a)
    if (auto it = b.find(code); it == b.end() || !(it->second == m)) ++n;
  return n;
}

using Pairs = std::map<std::pair<int32_t, int32_t>, Fixed>;
Pairs PairsOf(Obj kerning) {
  Pairs out;
  if (!kerning) return out;
  Send<sel::PairForAll_t>(
      kerning,
      [](int32_t first, int32_t second, Fixed value, void* data, Obj) {
        (*static_cast<Pairs*>(data))[{first & 0xFFFF, second & 0xFFFF}] = value;
      },
      &out, false);
  return out;
}

std::string MenuText(int item) {
  MMenu* m = ActiveMenu();
  return m ? m->GetText(item, 0) : std::string();
}
bool MenuEnabled(int item) {
  MMenu* m = ActiveMenu();
  return m && m->IsEnabled(item);
}

// Edit > Undo in the font window names the command and takes back exactly
// what it did (`undone` is then true), Redo names it and does it again
// (`redone`); the items' texts and states follow each step.
void CheckUndoRedo(const std::string& name, const std::function<bool()>& undone, const std::function<bool()>& redone) {
  Application* app = Application::Instance();
  EXPECT_EQ(MenuText(120).rfind("Undo " + name + "\t", 0), 0u) << MenuText(120);
  EXPECT_TRUE(MenuEnabled(120)) << name;
  EXPECT_EQ(MenuText(130).rfind("Can't Redo", 0), 0u) << MenuText(130);
  EXPECT_FALSE(MenuEnabled(130)) << name;
  EXPECT_TRUE(app->PerformAction("DoUndo", 120)) << name;
  EXPECT_TRUE(undone()) << "Undo " << name;
  EXPECT_EQ(MenuText(130).rfind("Redo " + name + "\t", 0), 0u) << MenuText(130);
  EXPECT_TRUE(MenuEnabled(130)) << name;
  EXPECT_TRUE(app->PerformAction("DoRedo", 130)) << name;
  EXPECT_TRUE(redone()) << "Redo " << name;
  EXPECT_EQ(MenuText(120).rfind("Undo " + name + "\t", 0), 0u) << MenuText(120);
  EXPECT_FALSE(MenuEnabled(130)) << name;
}

// The pairs fontTools reads in a generated TrueType font's 'kern' table, by
// glyph names.
std::map<std::pair<std::string, std::string>, int> FontToolsPairs(const std::string& font) {
  std::ifstream script(KIP_ROAD_DIR "/kern_pairs_oracle.py");
  std::stringstream text;
  text << script.rdbuf();
  const std::string listing = gRun->dir + "/pairs.txt";
  bool ok = false;
  const std::string printed = RunPythonScript(text.str(), {font, listing}, &ok);
  EXPECT_TRUE(ok) << printed;
  std::map<std::pair<std::string, std::string>, int> out;
  std::ifstream in(listing);
  std::string first, second;
  int value = 0;
  while (in >> first >> second >> value) out[{first, second}] = value;
  return out;
}

void Click(int id) {
  if (auto* b = Item<QAbstractButton>(id)) b->click();
  else ADD_FAILURE() << "no button " << id;
}

// Ctrl+K on the selected glyph opens the metrics window; with "text" typed
// as its sample, kerning on, the line is set as hb-shape sets the generated
// font, and drawn as FreeType draws that font's glyphs there.
void CheckMetricsWindowLine(Obj fw, int32_t glyph, const std::string& generated, const std::string& text,
                            double upem, double em) {
  Application* app = Application::Instance();
  ASSERT_TRUE(ClickGlyphCell(fw, glyph));
  app->Frame()->activateWindow();
  QApplication::setActiveWindow(app->Frame());
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(app->Frame());
  QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier);
  const std::vector<Obj> metrics = WindowsOf(kClass_MetricsWin);
  ASSERT_EQ(metrics.size(), 1u) << "Ctrl+K opens the metrics window";
  Obj w = metrics.front();
  Obj tv = MetricsWinGetAView(w, 2);
  Obj field = tv ? TEViewControl(tv) : nullptr;
  ASSERT_NE(field, nullptr) << "the sample-text line has its field";
  QLineEdit* edit = MTEField(field);
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromStdString(text));
  ASSERT_EQ(MListSize(MetricsWinGlyphList(w)), static_cast<int32_t>(text.size())) << MetricsTextViewText(tv);
  Send<sel::MWinSetSize_t>(w, FixedFromInt(1600), FixedFromInt(600));
  MetricsWinSetKerning(w, true);
  Obj v = MetricsWinGetAView(w, 0);
  const ShapedLine hb = ShapeWithHarfBuzz(generated, text, true);
  ASSERT_EQ(hb.pen.size(), text.size());
  // The line starts 20 internal units in.
  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_NEAR((FixedToDouble(MetricsOLViewGlyphX(v, static_cast<int32_t>(i))) - 20) * upem / em, hb.pen[i], 1.0)
        << "glyph " << i << " in the metrics window";
  FreeTypeFace face(generated);
  ASSERT_TRUE(face.ok());
  MetricsOLViewZoom(v, 8.0, 0, 40);
  FixRect vis;
  Send<sel::MViewGetVisibleRect_t>(v, &vis);
  const QImage img = MetricsOLViewRender(v, false);
  ASSERT_FALSE(img.isNull());
  const double s = MetricsOLViewScale(v);
  std::vector<double> ox;
  for (double pen : hb.pen) ox.push_back((20 + pen * em / upem - FixedToDouble(vis.left)) * s);
  const double iou = LineInkIoU(img, face, hb.ids, ox, -FixedToDouble(vis.bottom) * s, s * em / upem);
  std::printf("metrics window line of the kerned font against FreeType: InkIoU %.4f\n", iou);
  EXPECT_GE(iou, 0.98);
  CatchFailure([&] { Send<sel::MWinClose_t>(w); });
  EXPECT_TRUE(WindowsOf(kClass_MetricsWin).empty());
  // The font window is the key window again for the commands that follow.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(ClickGlyphCell(fw, glyph));
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj font = FontWinFont(fw);
  Obj fv = FontWinView(fw);
  const double upem = TagDictGetLong(font, tag::UserEm);
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  auto user = [&](Fixed v) { return FixedToDouble(v) * upem / em; };
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
  const int32_t a = FontCharNumForUnicode(font, 'A');
  ASSERT_GE(a, 0);
  ASSERT_TRUE(ClickGlyphCell(fw, a));
  ASSERT_TRUE(ObjectRespondsTo(fv, sel::DoAutoKern)) << "the font view performs Auto kern";
  const int32_t v = FontCharNumForUnicode(font, 'V');

  // Auto kern, Advanced: typed glyphs against typed glyphs; the run says
  // what it added.
  auto glyphsPage = [&](int firstRadio, int secondRadio) {
    Click(6);
    if (auto* bar = Item<QTabBar>(7)) bar->setCurrentIndex(1);
    Click(firstRadio);
    Click(secondRadio);
    if (auto* e = Item<QLineEdit>(30)) e->setText("AVTo");
    if (auto* e = Item<QLineEdit>(36)) e->setText("AVTo");
    Click(1);
  };
  EXPECT_TRUE(WithDescribedDialog([&] { Send<sel::DoAutoKern_t>(fv, 530, 0); }, [&] { glyphsPage(28, 34); }));
  {
    Obj pairs = TagDictGet(font, tag::kernPairs);
    EXPECT_GT(KerningPairCount(pairs), 0);
    EXPECT_LT(Send<sel::GetPair_t>(pairs, a, v), 0) << "A V tightened";
    EXPECT_NE(gRun->told.find("Auto kern added"), std::string::npos) << gRun->told;
    // Selected glyphs with nothing selected: said, and the pairs stay.
    FontViewSelectOnly(fv, -1);
    FontViewPostSelection(fv, 1);
    const int32_t count = KerningPairCount(pairs);
    gRun->told.clear();
    EXPECT_TRUE(WithDescribedDialog([&] { Send<sel::DoAutoKern_t>(fv, 530, 0); }, [&] { glyphsPage(29, 34); }));
    EXPECT_NE(gRun->told.find("no glyph is selected"), std::string::npos) << gRun->told;
    EXPECT_EQ(KerningPairCount(pairs), count);
  }
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
  ASSERT_TRUE(ClickGlyphCell(fw, a));

  // Auto kern: Advanced, each tab shown, classes by classes, Kern.
  int tabs = 0;
  EXPECT_TRUE(WithDescribedDialog([&] { Send<sel::DoAutoKern_t>(fv, 530, 0); },
                                  [&] {
                                    Click(6);
                                    auto* bar = Item<QTabBar>(7);
                                    ASSERT_NE(bar, nullptr);
                                    tabs = bar->count();
                                    bar->setCurrentIndex(1);
                                    Click(27);
                                    Click(33);
                                    for (int t : {2, 3, 0}) bar->setCurrentIndex(t);
                                    Click(1);
                                  }))
      << "Auto kern opens its dialog";
  EXPECT_EQ(tabs, 4);
  Obj pairs = TagDictGet(font, tag::kernPairs);
  EXPECT_GT(KerningPairCount(pairs), 100);
  EXPECT_NE(gRun->told.find("Auto kern added"), std::string::npos) << gRun->told;
  EXPECT_LT(Send<sel::GetPair_t>(pairs, a, v), 0) << "A V tightened";
  EXPECT_TRUE(DocIsDirty(TagDictGet(font, tag::document)));
  {
    const Pairs kerned = PairsOf(pairs);
    CheckUndoRedo(
        "Auto kern", [&] { return KerningPairCount(pairs) == 0; }, [&] { return PairsOf(pairs) == kerned; });
  }

  // The generated font kerns "AVATAR To" as the pairs say.
  GenerationRequest request;
  request.targetPath = gRun->dir + "/kerned.ttf";
  request.flags = kGenerateTrueTypeName;
  const CaughtFailure f = CatchFailure([&] { TrueType::GenerateFont(font, request); });
  ASSERT_FALSE(f.failed) << f.code;
  const std::string text = "AVATAR To";
  const ShapedLine hb = ShapeWithHarfBuzz(request.targetPath, text, true);
  ASSERT_EQ(hb.pen.size(), text.size());
  double x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int32_t code = FontCharNumForUnicode(font, static_cast<unsigned char>(text[i]));
    if (i > 0) {
      const int32_t prev = FontCharNumForUnicode(font, static_cast<unsigned char>(text[i - 1]));
      x += std::round(user(Send<sel::GetPair_t>(pairs, prev, code)));
    }
    EXPECT_NEAR(hb.pen[i], x, 1.0) << "glyph " << i;
    x += std::round(user(TagDictGetMReal(FontGetChar(font, code, nullptr, 0), tag::width)));
  }
  // fontTools reads every pair of the font from the generated 'kern' table,
  // in whole units.
  {
    const auto read = FontToolsPairs(request.targetPath);
    int32_t nonzero = 0;
    for (const auto& [pair, value] : PairsOf(pairs))
      if (std::lround(user(value)) != 0) ++nonzero;
    EXPECT_EQ(static_cast<int32_t>(read.size()), nonzero);
    const auto av = read.find({"A", "V"});
    ASSERT_NE(av, read.end()) << "A V in the generated font";
    EXPECT_EQ(av->second, std::lround(user(Send<sel::GetPair_t>(pairs, a, v))));
  }
  CheckMetricsWindowLine(fw, a, request.targetPath, text, upem, em);
  // Key again after the metrics window, the font window shows its font's
  // history: Auto kern is still the step to undo.
  EXPECT_EQ(MenuText(120).rfind("Undo Auto kern\t", 0), 0u) << MenuText(120);
  EXPECT_TRUE(MenuEnabled(120));

  // Set metrics: A-Z left sidebearings equal H's plus 10.
  Obj h = FontGetChar(font, FontCharNumForUnicode(font, 'H'), nullptr, 0);
  FixRect hb0;
  CharGetBBox(h, &hb0);
  const FontMetrics beforeSetMetrics = MetricsOf(font);
  EXPECT_TRUE(WithDescribedDialog([&] { Send<sel::DoSetMetrics_t>(fv, 570, 0); },
                                  [&] {
                                    Click(4);
                                    Click(16);
                                    if (auto* b = Item<QAbstractButton>(7); b && !b->isChecked()) Click(7);
                                    EXPECT_TRUE(Item<QAbstractButton>(7)->isChecked()) << "A-Z ticked";
                                    if (auto* b = Item<QAbstractButton>(13); b && b->isChecked()) Click(13);
                                    Item<QLineEdit>(20)->setText("H");
                                    Item<QLineEdit>(22)->setText("10");
                                    Click(1);
                                  }))
      << "Set metrics opens its dialog";
  {
    SetMetricsOptions kept;
    SetMetricsOptionsRead(PrefGetPtr(kSetMetricsRecord), kSetMetricsRecordSize, &kept);
    EXPECT_EQ(kept.groups[0], 1);
    EXPECT_EQ(kept.groups[6], 0);
    EXPECT_EQ(kept.metric, 4);
    EXPECT_EQ(kept.mode, 16);
    EXPECT_EQ(kept.source, 1);
    EXPECT_EQ(kept.equalText, "H");
    EXPECT_EQ(kept.offset, FixedFromInt(10));
    EXPECT_EQ(SetMetricsGlyphs(font, kept).size(), 26u);
  }
  for (char c = 'A'; c <= 'Z'; ++c) {
    Obj g = FontGetChar(font, FontCharNumForUnicode(font, c), nullptr, 0);
    FixRect b;
    CharGetBBox(g, &b);
    EXPECT_NEAR(user(b.left), user(hb0.left) + 10, 0.01) << c;
  }
  const FontMetrics setMetrics = MetricsOf(font);
  EXPECT_GE(Differing(beforeSetMetrics, setMetrics), 20u);
  CheckUndoRedo(
      "Set metrics", [&] { return MetricsOf(font) == beforeSetMetrics; }, [&] { return MetricsOf(font) == setMetrics; });

  // Auto space, Easy: the digits end with one width.
  EXPECT_TRUE(WithDescribedDialog([&] { Send<sel::DoAutoSpace_t>(fv, 540, 0); }, [&] { Click(1); }))
      << "Auto space opens its dialog";
  const Fixed zero = TagDictGetMReal(FontGetChar(font, FontCharNumForUnicode(font, '0'), nullptr, 0), tag::width);
  for (char c = '1'; c <= '9'; ++c)
    EXPECT_EQ(TagDictGetMReal(FontGetChar(font, FontCharNumForUnicode(font, c), nullptr, 0), tag::width), zero) << c;
  // One step: Undo gives every width and outline back exactly, below it
  // Set metrics' step waits; Redo spaces again.
  const FontMetrics spaced = MetricsOf(font);
  std::printf("Auto space changed %zu glyphs\n", Differing(setMetrics, spaced));
  EXPECT_GE(Differing(setMetrics, spaced), 10u);
  for (const auto& [code, m] : spaced)
    EXPECT_EQ(std::fmod(user(m.width), 1.0), 0.0) << "whole width of " << code << ": " << user(m.width);
  CheckUndoRedo(
      "Auto space", [&] { return MetricsOf(font) == setMetrics && MenuText(120).rfind("Undo Set metrics", 0) == 0; },
      [&] { return MetricsOf(font) == spaced; });
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    // Generating from the Type 1 font reports its warnings; the commands
    // themselves raise no alert.
    SetAlertAnswerHook([](const AlertContent& c) {
      if (c.message.find("Auto kern") != std::string::npos) {
        gRun->told = c.message + " " + c.explanation;
        return 1;
      }
      if (c.message.find("was generated with") == std::string::npos) ADD_FAILURE() << "alert: " << c.message;
      return 1;
    });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterKerning, AutoKernSetMetricsAndAutoSpaceThroughTheirDialogs) {
  std::string font, shape;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  KerningRun run{font, {}, false, {}};
  gRun = &run;
  run.dir = MakeProgramFolders("kipkerning");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(run.dir, &Start, "KIP_KERNING_KEEP", "kerning"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
