// Printing to PDF: DejaVu Sans "g" at 200 points on a Letter page, drawn
// through the print canvas, rasterized by Ghostscript at 144 dpi and
// compared with FreeType's rendering at 400 pixels an em; the job state,
// the dialogs' answers and Stop.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <memory>

#include "kip/app/printing.h"
#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

Fixed Pt(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 255 ink
};

// A binary PGM ("P5") as ink values.
bool ReadPgm(const std::string& path, Grey* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic;
  // Comment lines may follow the magic number.
  while (in >> std::ws && in.peek() == '#') in.ignore(1 << 16, '\n');
  in >> out->width >> out->height >> maxval;
  in.get();
  if (magic != "P5" || maxval != 255) return false;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  in.read(reinterpret_cast<char*>(out->pixels.data()), static_cast<std::streamsize>(out->pixels.size()));
  for (uint8_t& p : out->pixels) p = static_cast<uint8_t>(255 - p);
  return static_cast<bool>(in);
}

// Ink at half coverage, cut to its bounding box.
std::vector<std::vector<bool>> Ink(const Grey& g) {
  int x0 = g.width, y0 = g.height, x1 = -1, y1 = -1;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.pixels[static_cast<size_t>(y) * g.width + x] >= 128) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  std::vector<std::vector<bool>> out;
  for (int y = y0; y <= y1; ++y) {
    out.emplace_back();
    for (int x = x0; x <= x1; ++x) out.back().push_back(g.pixels[static_cast<size_t>(y) * g.width + x] >= 128);
  }
  return out;
}

double IoU(const std::vector<std::vector<bool>>& a, const std::vector<std::vector<bool>>& b) {
  const size_t h = std::max(a.size(), b.size());
  size_t inter = 0, uni = 0;
  for (size_t y = 0; y < h; ++y) {
    const size_t w = std::max(y < a.size() ? a[y].size() : 0, y < b.size() ? b[y].size() : 0);
    for (size_t x = 0; x < w; ++x) {
      const bool p = y < a.size() && x < a[y].size() && a[y][x];
      const bool q = y < b.size() && x < b[y].size() && b[y][x];
      inter += p && q;
      uni += p || q;
    }
  }
  return uni ? static_cast<double>(inter) / uni : 0;
}

// Draws the glyph's outline through the port: its em at `size` points, the
// origin at (x, y) points.
struct DrawCtx {
  double scale, x, y;
  FT_Vector last;
};
int MoveTo(const FT_Vector* to, void* u) {
  auto* c = static_cast<DrawCtx*>(u);
  if (c->last.x != INT32_MIN) PortClosePath();
  PortMoveTo(Pt(c->x + to->x * c->scale), Pt(c->y + to->y * c->scale));
  c->last = *to;
  return 0;
}
int LineTo(const FT_Vector* to, void* u) {
  auto* c = static_cast<DrawCtx*>(u);
  PortLineTo(Pt(c->x + to->x * c->scale), Pt(c->y + to->y * c->scale));
  c->last = *to;
  return 0;
}
int CubicTo(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
  auto* c = static_cast<DrawCtx*>(u);
  auto X = [c](const FT_Vector* v) { return Pt(c->x + v->x * c->scale); };
  auto Y = [c](const FT_Vector* v) { return Pt(c->y + v->y * c->scale); };
  PortCurveTo(X(a), Y(a), X(b), Y(b), X(to), Y(to));
  c->last = *to;
  return 0;
}
int ConicTo(const FT_Vector* ctrl, const FT_Vector* to, void* u) {
  auto* c = static_cast<DrawCtx*>(u);
  const FT_Vector p0 = c->last;
  const FT_Vector a{p0.x + 2 * (ctrl->x - p0.x) / 3, p0.y + 2 * (ctrl->y - p0.y) / 3};
  const FT_Vector b{to->x + 2 * (ctrl->x - to->x) / 3, to->y + 2 * (ctrl->y - to->y) / 3};
  return CubicTo(&a, &b, to, u);
}

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "printing_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    PortInit(32);
    window_ = std::make_unique<QWidget>();
    window_->resize(100, 100);
    canvas_ = ObjectRetain(NewWindowCanvas(window_.get()));
    PortSetCanvas(canvas_);
    PortSync();
    pdf_ = dir_.filePath("page.pdf").toStdString();
    SetPrintDialogHook([this](QPrinter* p, bool setup) {
      ++dialogs_;
      if (setup) return true;
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(QString::fromStdString(pdf_));
      p->setPageSize(QPageSize(QPageSize::Letter));
      return answer_;
    });
  }
  void TearDown() override {
    PrintEndDoc(nullptr, true);
    SetPrintDialogHook(nullptr);
    PortEnd();
    ObjectRelease(canvas_);
    window_.reset();
  }
  // The glyph "g" of the font at 200 points, its origin at (100, 300).
  static void DrawG(FT_Face face) {
    FT_Load_Char(face, 'g', FT_LOAD_NO_SCALE);
    DrawCtx ctx{200.0 / face->units_per_EM, 100, 300, {INT32_MIN, 0}};
    FT_Outline_Funcs funcs{&MoveTo, &LineTo, &ConicTo, &CubicTo, 0, 0};
    PortNewPath();
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &ctx);
    PortClosePath();
    PortFill();
  }

  std::unique_ptr<QApplication> app_;
  FailFrame frame_;
  QTemporaryDir dir_;
  std::string pdf_;
  std::unique_ptr<QWidget> window_;
  Obj canvas_ = nullptr;
  int dialogs_ = 0;
  bool answer_ = true;
};

TEST_F(PrintingTest, AGlyphPrintedToPdfMatchesFreeType) {
  std::string font, gs;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_TOOL(gs, "gs");
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, font.c_str(), 0, &face), 0);

  EXPECT_EQ(PrintGetScale(), 0x10000);
  ASSERT_TRUE(PrintBeginDoc(nullptr, "g", true));
  EXPECT_EQ(PrintGetScale(), 910222);  // 1000/72 in 16.16
  EXPECT_FALSE(PrintUsesPassThrough());
  EXPECT_TRUE(PrintBeginDoc(nullptr, "again", false));  // open: nothing changes
  EXPECT_FALSE(PrintSetupDialog());
  EXPECT_EQ(dialogs_, 1);
  Fixed w = 0, h = 0;
  PrintGetPageSize(&w, &h);
  EXPECT_LE(w, Pt(612));
  EXPECT_GT(w, Pt(500));
  EXPECT_LE(h, Pt(792));
  EXPECT_GT(h, Pt(650));
  int32_t zero = 0;
  PrintPassThroughBytes(nullptr, &zero);  // 0 bytes: nothing, no failure
  DrawG(face);
  PrintEndDoc(nullptr, false);
  EXPECT_FALSE(PrintIsOpen());

  const std::string pgm = dir_.filePath("page.pgm").toStdString();
  const std::string command = gs + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r144 -dTextAlphaBits=1 "
                              "-dGraphicsAlphaBits=1 -o " + pgm + " " + pdf_;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  Grey page;
  ASSERT_TRUE(ReadPgm(pgm, &page)) << pgm;
  EXPECT_EQ(page.width, 612 * 2);  // Letter, 612 x 792 points
  EXPECT_EQ(page.height, 792 * 2);

  FT_Set_Pixel_Sizes(face, 0, 400);
  FT_Load_Char(face, 'g', FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
  const FT_Bitmap& bm = face->glyph->bitmap;
  Grey ft;
  ft.width = static_cast<int>(bm.width);
  ft.height = static_cast<int>(bm.rows);
  for (unsigned y = 0; y < bm.rows; ++y)
    for (unsigned x = 0; x < bm.width; ++x) ft.pixels.push_back(bm.buffer[y * bm.pitch + x]);
  const double iou = IoU(Ink(page), Ink(ft));
  EXPECT_GT(iou, 0.97);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST_F(PrintingTest, StopIsAQuietCancelThatLeavesNoFile) {
  ASSERT_TRUE(PrintBeginDoc(nullptr, "stopped", false));
  PortNewPath();
  PortMoveTo(Pt(10), Pt(10));
  PortLineTo(Pt(100), Pt(10));
  PortLineTo(Pt(10), Pt(100));
  PortClosePath();
  PortFill();
  PrintCancel();
  const CaughtFailure f = CatchFailure([] { PrintEndPage(); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  PrintEndDoc(nullptr, true);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf_)));
  // A cancelled print dialog opens nothing; ending a page needs a document.
  answer_ = false;
  EXPECT_FALSE(PrintBeginDoc(nullptr, "cancelled", false));
  EXPECT_FALSE(PrintIsOpen());
  EXPECT_EQ(CatchFailure([] { PrintEndPage(); }).code, -1);
  EXPECT_TRUE(PrintSetupDialog());
}

}  // namespace
}  // namespace kip
