// Element > Transform... in the real program, offscreen, over every glyph
// of NimbusSans-Regular.otf: Select All in the font window, then Ctrl+\
// with the dialog driven as a user drives it.  First Rotate 15 degrees
// alone about the glyph origin: every width stays as the font has it; then
// Rotate 15 degrees and Scale uniformly 80 %: every width becomes the x of
// (width, 0) under that run's transform, 0.8 cos 15 degrees of the font's.
// After each run every glyph is compared with fontTools' TransformPen
// drawing of the source glyph under the steps so far (transform_oracle.py):
// the same contours, and each point within a unit of one of the other
// drawing.  The edit sets the controls of the font's nearly smooth points
// (within the model's smooth tolerance, about 5 degrees) in line, so a
// glyph may instead keep every anchor within a unit with its other
// controls turned about their anchors at their lengths by no more than
// that tolerance; the ink of such a glyph at 64 pixels to the em keeps an
// IoU of at least 0.97 with the pen's (0.978 is the least: the thin arcs
// of the box-drawing corners).
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTest>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <map>
#include <fstream>
#include <sstream>
#include <array>
#include <string>
#include <vector>

#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "kip/dialogs/transform_dialog.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/character_outline.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct TransformRun {
  std::string font, work;
  int glyphs = 0;
  bool finished = false;
};
TransformRun* gRun = nullptr;

// Every named glyph of the font as text for the oracle: "G name width",
// then per contour "C" and one "P" line of in, anchor and out points, all
// in font units.
std::string DumpGlyphs(Obj font, int* count) {
  const double internalEm = FixedToDouble(TagDictGetMReal(font, tag::em));
  const double userEm = TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : internalEm;
  const double k = userEm / internalEm;
  auto u = [k](Fixed v) { return FixedToDouble(v) * k; };
  Obj encoding = TagDictGet(font, tag::Encoding);
  std::ostringstream out;
  out.precision(10);
  *count = 0;
  const int32_t maxChars = TagDictGetLong(font, tag::maxChars);
  for (int32_t n = 0; n < maxChars; ++n) {
    Obj ch = FontGetChar(font, n, nullptr, 0);
    Obj name = ch && encoding ? EncodingObjGetName(encoding, n) : nullptr;
    if (!ch || !name) continue;
    ++*count;
    out << "G " << MStrView(name) << " " << u(TagDictGetMReal(ch, tag::width)) << "\n";
    Obj comp = TagDictGet(ch, tag::path);
    Obj list = comp ? Send<sel::GetPathList_t>(comp) : nullptr;
    for (int32_t i = 0; list && i < MListSize(list); ++i) {
      Obj contour = MListAt(list, i);
      if (!contour || ObjectIsKindOf(contour, kClass_GenericCompPath)) continue;
      out << "C\n";
      for (int32_t t = 0, m = Send<sel::PathCountTriples_t>(contour); t < m; ++t) {
        PathTriple p;
        Send<sel::PathGetTriple_t>(contour, t, &p);
        out << "P " << u(p.in.x) << " " << u(p.in.y) << " " << u(p.anchor.x) << " " << u(p.anchor.y) << " "
            << u(p.out.x) << " " << u(p.out.y) << "\n";
      }
    }
  }
  return out.str();
}

// Ctrl+\ with the dialog set to the steps: about the glyph origin, Rotate
// 15 degrees, then (scale) Scale uniformly 80 %, the other rows Do nothing.
bool TransformThroughDialog(Application* app, bool scale) {
  return WithDialog<TransformWindow>(app, Qt::Key_Backslash, Qt::ControlModifier, [scale](TransformWindow* d) {
    d->centre()->setCurrentIndex(kCentreOrigin - 1);
    for (int i = 0; i < 4; ++i) d->kind(i)->setCurrentIndex(kTransformNothing - 1);
    d->kind(0)->setCurrentIndex(kTransformRotate - 1);
    d->field(0, 0)->setValue(15);
    if (scale) {
      d->kind(1)->setCurrentIndex(kTransformScaleUniform - 1);
      d->field(1, 0)->setValue(80);
    }
    QTest::keyClick(d, Qt::Key_Return);
  });
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A dump's glyphs by name: contours of (in, anchor, out) points.
using Drawing = std::vector<std::vector<std::array<double, 6>>>;
std::map<std::string, Drawing> ReadDrawings(const std::string& path) {
  std::map<std::string, Drawing> out;
  std::ifstream in(path);
  std::string line;
  Drawing* current = nullptr;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "G") {
      std::string name;
      words >> name;
      current = &out[name];
    } else if (kind == "C" && current) {
      current->emplace_back();
    } else if (kind == "P" && current && !current->empty()) {
      std::array<double, 6> p{};
      for (double& v : p) words >> v;
      current->back().push_back(p);
    }
  }
  return out;
}

// The drawing's ink at 64 pixels to the 1000-unit em, its origin 64 pixels
// from the left and bottom of a 192-pixel box.
std::vector<uint8_t> Ink64(FT_Library lib, const Drawing& d) {
  CharacterOutline o;
  auto add = [&](double x, double y, char tag) {
    o.points.push_back(
        FT_Vector{FT_Pos(std::lround((x * 0.064 + 64) * 64)), FT_Pos(std::lround((y * 0.064 + 64) * 64))});
    o.tags.push_back(tag);
  };
  for (const auto& contour : d) {
    for (size_t k = 0; k < contour.size(); ++k) {
      const auto& t = contour[k];
      const auto& next = contour[(k + 1) % contour.size()];
      add(t[2], t[3], FT_CURVE_TAG_ON);
      add(t[4], t[5], FT_CURVE_TAG_CUBIC);
      add(next[0], next[1], FT_CURVE_TAG_CUBIC);
    }
    if (!contour.empty()) o.ends.push_back(short(o.points.size() - 1));
  }
  if (o.points.empty()) return std::vector<uint8_t>(192 * 192, 0);
  FT_Outline outline = o.Outline();
  return RenderOutlineGrey(lib, &outline, 192, 192);
}

// The glyphs the oracle named NEAR for a dump (the lines before the dump's
// summary "DUMP: ..."), each drawn by the program and by the pen, compared
// by ink (IoU at least 0.97): answers the smallest IoU (1 for none) and
// counts them.
double SmallestNearIoU(const std::string& report, const std::string& dump, int* count) {
  std::vector<std::string> pending, near;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("NEAR ", 0) == 0) {
      std::istringstream words(line.substr(5));
      std::string name;
      words >> name;
      pending.push_back(name);
    } else if (line.rfind(dump + ": ", 0) == 0) {
      near = pending;
      break;
    } else if (line.find(" within a unit") != std::string::npos) {
      pending.clear();
    }
  }
  *count = static_cast<int>(near.size());
  const std::map<std::string, Drawing> ours = ReadDrawings(dump), pens = ReadDrawings(dump + ".pen");
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return 0;
  double smallest = 1;
  for (const std::string& name : near) {
    const auto a = ours.find(name), b = pens.find(name);
    const double iou = a == ours.end() || b == pens.end() ? 0 : InkIoU(Ink64(lib, a->second), Ink64(lib, b->second));
    EXPECT_GE(iou, 0.97) << name << " in " << dump;
    smallest = std::min(smallest, iou);
  }
  FT_Done_FreeType(lib);
  return smallest;
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> windows = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(windows.size(), 1u);
  Obj fw = windows.front();
  Obj font = FontWinFont(fw);
  ASSERT_TRUE(ClickGlyphCell(fw, FontCharNumForUnicode(font, 'A')));
  app->PerformAction("DoSelectAll", 210);
  Obj selection = CurrentCharSelection();
  int glyphs = 0;
  DumpGlyphs(font, &glyphs);
  ASSERT_GT(glyphs, 800);
  ASSERT_EQ(selection ? MListSize(selection) : 0, glyphs) << "Select All selects every glyph";

  Write(gRun->work + "/opened.txt", DumpGlyphs(font, &glyphs));
  ASSERT_TRUE(TransformThroughDialog(app, false)) << "Ctrl+\\ opens Transform";
  Write(gRun->work + "/rotate.txt", DumpGlyphs(font, &glyphs));
  ASSERT_TRUE(TransformThroughDialog(app, true));
  Write(gRun->work + "/rotate_scale.txt", DumpGlyphs(font, &glyphs));
  gRun->glyphs = glyphs;
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterTransform, EveryGlyphRotatedAndScaledAsTransformPenDrawsIt) {
  std::string font;
  KIP_REQUIRE_FONT(font, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string dir = MakeProgramFolders("kiptransform");
  TransformRun run{font, dir + "/work"};
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string report;
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_TRANSFORM_KEEP", "transform",
                           [&] {
                             if (!run.finished) return;
                             std::ifstream script(KIP_ROAD_DIR "/transform_oracle.py");
                             std::stringstream text;
                             text << script.rdbuf();
                             bool ran = false;
                             // As opened; the first run: Rotate 15 alone; the
                             // second on top of it: Rotate 15, Scale 80 %.
                             const std::string scaled = std::to_string(0.8 * std::cos(15 * M_PI / 180));
                             report = RunPythonScript(text.str(),
                                                      {font, run.work + "/opened.txt", "0", "1", "1",
                                                       run.work + "/rotate.txt", "15", "1", "1",
                                                       run.work + "/rotate_scale.txt", "30", "0.8", scaled},
                                                      &ran);
                             EXPECT_TRUE(ran) << report;
                             for (const char* dump : {"/opened.txt", "/rotate.txt", "/rotate_scale.txt"}) {
                               int near = 0;
                               const double iou = SmallestNearIoU(report, run.work + dump, &near);
                               std::printf("[ transform ] %s: %d glyphs beyond a unit, their smallest ink IoU %.4f\n",
                                           dump + 1, near, iou);
                             }
                           }),
            0);
  EXPECT_TRUE(run.finished);
  std::printf("%s", report.c_str());
  EXPECT_NE(report.find("compared " + std::to_string(run.glyphs) + " glyphs"), std::string::npos) << report;
  EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
}

}  // namespace
}  // namespace kip::testing
