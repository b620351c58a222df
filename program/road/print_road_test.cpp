// File > Print... in the real program, offscreen: DejaVu Sans opened, Ctrl+P,
// the Print Sample dialog driven with QTest, the print dialog answered with
// a PDF file (Letter, no margins), Ghostscript rendering the pages at 144
// dpi (576 averaged).  The glyph pages and a line of text against FreeType's glyphs at
// hb-shape's positions, the page counts of the key map, the kerning table
// and the glyph pages, a UTF-16 text file with CR LF, and Stop; a printer
// that speaks PostScript (the raw job taken by a file sink) for six glyph
// pages (and a page range of them), a key map and a PostScript file page,
// run by Ghostscript.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/app/printing.h"
#include "kip/app/shell.h"
#include "kip/dialogs/print_sample.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "road/support/sampled_render.h"
#include "support/freetype_render.h"
#include "support/shaping.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kDpi = 144, kPx = kDpi / 72;  // pixels a point

struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;  // 255: black
  uint8_t at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

bool ReadPgm(const std::string& path, Grey* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic;
  while (in >> std::ws && in.peek() == '#') in.ignore(1 << 16, '\n');
  in >> out->width >> out->height >> maxval;
  in.get();
  if (magic != "P5" || maxval != 255) return false;
  out->ink.resize(static_cast<size_t>(out->width) * out->height);
  in.read(reinterpret_cast<char*>(out->ink.data()), static_cast<std::streamsize>(out->ink.size()));
  if (!in) return false;
  // Down to 144 dpi: each pixel the mean of a 4 x 4 block.
  Grey small;
  small.width = out->width / 4;
  small.height = out->height / 4;
  small.ink.resize(static_cast<size_t>(small.width) * small.height);
  // Raw pointers: this file builds unoptimised, and a page holds millions
  // of pixels.
  const uint8_t* const big = out->ink.data();
  uint8_t* const to = small.ink.data();
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x) {
      int sum = 0;
      for (int j = 0; j < 4; ++j) {
        const uint8_t* row = big + static_cast<size_t>(4 * y + j) * out->width + 4 * x;
        sum += 4 * 255 - row[0] - row[1] - row[2] - row[3];
      }
      to[static_cast<size_t>(y) * small.width + x] = static_cast<uint8_t>((sum + 8) / 16);
    }
  *out = std::move(small);
  return true;
}

struct Box {
  int x0, y0, x1, y1;  // inclusive pixels, y from the top
};

// Ink regions (grey >= 128, eight-connected) below the header, their boxes
// merged where they overlap, in reading order.
std::vector<Box> InkRegions(const Grey& g) {
  const int top = static_cast<int>(85 * kPx) + 2;
  std::vector<uint8_t> seen(g.ink.size(), 0);
  std::vector<Box> boxes;
  std::vector<std::pair<int, int>> stack;
  for (int y = top; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const size_t i = static_cast<size_t>(y) * g.width + x;
      if (seen[i] || g.ink[i] < 128) continue;
      Box b{x, y, x, y};
      stack.assign(1, {x, y});
      seen[i] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        b.x0 = std::min(b.x0, px), b.x1 = std::max(b.x1, px), b.y0 = std::min(b.y0, py), b.y1 = std::max(b.y1, py);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < top || nx >= g.width || ny >= g.height) continue;
            const size_t k = static_cast<size_t>(ny) * g.width + nx;
            if (!seen[k] && g.ink[k] >= 128) seen[k] = 1, stack.push_back({nx, ny});
          }
      }
      boxes.push_back(b);
    }
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < boxes.size() && !merged; ++i)
      for (size_t j = i + 1; j < boxes.size() && !merged; ++j) {
        Box& a = boxes[i];
        const Box& c = boxes[j];
        if (a.x0 <= c.x1 && c.x0 <= a.x1 && a.y0 <= c.y1 && c.y0 <= a.y1) {
          a = {std::min(a.x0, c.x0), std::min(a.y0, c.y0), std::max(a.x1, c.x1), std::max(a.y1, c.y1)};
          boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
  }
  return boxes;
}

// The grey overlap of a region with FreeType's glyph at perUnit pixels a
// font unit, FreeType's ink box put on the region's and then moved by up to
// a pixel in eighth steps for the best fit.

double GlyphIoU(const Grey& g, const Box& b, FreeTypeFace& face, FT_Face ft, int gid, double perUnit,
                const std::vector<Box>& others = {}) {
  constexpr int pad = 3;
  // A pixel belongs to the nearest region.
  auto distance = [](const Box& r, int x, int y) {
    const int dx = std::max({r.x0 - x, 0, x - r.x1}), dy = std::max({r.y0 - y, 0, y - r.y1});
    return dx * dx + dy * dy;
  };
  const int w = b.x1 - b.x0 + 1 + 2 * pad, h = b.y1 - b.y0 + 1 + 2 * pad;
  std::vector<uint8_t> crop(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = b.x0 - pad + x, sy = b.y0 - pad + y;
      if (sx < 0 || sy < 0 || sx >= g.width || sy >= g.height) continue;
      const int own = distance(b, sx, sy);
      if (std::any_of(others.begin(), others.end(), [&](const Box& o) { return distance(o, sx, sy) < own; })) continue;
      crop[static_cast<size_t>(y) * w + x] = g.at(sx, sy);
    }
  FT_Load_Glyph(ft, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
  FT_BBox cbox;
  FT_Outline_Get_CBox(&ft->glyph->outline, &cbox);
  double best = 0;
  // A large glyph needs no fine search (and each try renders it whole);
  // there the exact coverage stands for the page's sampling, which loses
  // well under a percent at that size.
  const bool large = w * h > 100000;
  const int reach = large ? 2 : 8;
  const auto tryAt = [&](double dx, double dy) {
    const double ox = pad + dx - cbox.xMin * perUnit, oy = h - pad + dy - cbox.yMax * perUnit;
    return InkIoU(crop, large ? face.Render(gid, perUnit, ox, oy, w, h) : RenderSampled(ft, gid, perUnit, ox, oy, w, h));
  };
  double bx = 0, by = 0;
  for (int i = -reach; i <= reach; ++i)
    for (int j = -reach; j <= reach; ++j) {
      const double iou = tryAt(i * 0.125, j * 0.125);
      if (iou > best) best = iou, bx = i * 0.125, by = j * 0.125;
    }
  // Sampling at points is sensitive to the last fraction of a pixel: the
  // best place is refined to 1/32 pixel.
  if (!large)
    for (int i = -3; i <= 3; ++i)
      for (int j = -3; j <= 3; ++j) best = std::max(best, tryAt(bx + i / 32.0, by + j / 32.0));
  return best;
}

struct PrintRun {
  std::string font, nimbus, work;
  bool finished = false;
};
PrintRun* gRun = nullptr;
std::string gPdf;
std::string gRawJob;             // a PostScript printer's job, when one took it
bool gPostScriptPrinter = false; // the printer speaks PostScript (the job goes to a file)
bool gRefuse = false;            // that printer refuses the job
int gFrom = 0, gTo = 0;          // a page range chosen in the print dialog (0: all pages)
std::vector<std::string> gAlerts;
std::string gProposed;           // the file the print dialog proposed for the last job

// Ctrl+P with the dialog set up by `setup` and accepted; the print dialog
// answers with a PDF file.  Answers the rendered pages (none when no file).
// With countOnly the pages are rendered coarsely (72 dpi), for counting.
std::vector<Grey> PrintWith(const std::string& name, const std::function<void(PrintSampleWindow*)>& setup,
                            const std::function<void()>& during = {}, bool countOnly = false) {
  gPdf = gRun->work + "/" + name + ".pdf";
  fs::remove(gPdf);
  gRawJob = gRun->work + "/" + name + ".ps";
  fs::remove(gRawJob);
  if (gPostScriptPrinter) {
    SetPrintRawSink([](const std::string&, const std::string& bytes) {
      if (gRefuse) return false;
      std::ofstream(gRawJob, std::ios::binary) << bytes;
      return true;
    });
  }
  SetPrintDialogHook([](QPrinter* p, bool setup) {
    if (setup) return true;
    gProposed = PrintProposedFile(p->docName().toStdString());
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(QString::fromStdString(gPdf));
    p->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    if (gFrom > 0) p->setFromTo(gFrom, gTo);
    return true;
  });
  bool driven = false;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    auto* w = dynamic_cast<PrintSampleWindow*>(QApplication::activeModalWidget());
    if (!w) return;
    poll->stop();
    poll->deleteLater();
    setup(w);
    driven = true;
    if (during) during();
    QTest::mouseClick(w->printButton(), Qt::LeftButton);
  });
  poll->start(10);
  Application* app = Application::Instance();
  PressFrameKey(app, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(driven) << name << ": Ctrl+P opens the Print Sample dialog";
  SetPrintDialogHook(nullptr);
  SetPrintRawSink(nullptr);
  std::vector<Grey> pages;
  const bool raw = fs::exists(gRawJob);
  if (raw) gPdf = gRawJob;
  if (!fs::exists(gPdf)) return pages;
  const std::string dir = gRun->work + "/" + name + ".pages";
  fs::create_directories(dir);
  bool ok = false;
  // 576 dpi without anti-aliasing or fill adjustment, averaged over 4 x 4
  // pixels: the area each 144-dpi pixel has covered, as FreeType measures.
  RunCommand(FindTool("gs") + " -dSAFER -dBATCH -dNOPAUSE -q -sDEVICE=pgmraw -sPAPERSIZE=letter -r" +
                 (countOnly ? "72" : "576") + " -o '" + dir +
                 "/p%03d.pgm' -c '0 0 .setfilladjust2' -f '" + gPdf + "'",
             &ok);
  EXPECT_TRUE(ok) << name;
  for (int i = 1;; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "/p%03d.pgm", i);
    Grey g;
    if (!ReadPgm(dir + file, &g)) break;
    pages.push_back(std::move(g));
  }
  return pages;
}

void Kind(PrintSampleWindow* w, int kind) { w->kindPopup()->setCurrentIndex(kind - 1); }

void SelectCodes(Obj fw, int32_t first, int32_t count) {
  Obj fv = FontWinView(fw);
  FontViewSelectOnly(fv, first);
  if (count > 1) FontViewMoveSelection(fv, count - 1, true);
  FontViewPostSelection(fv, 0);
}

void Drive() {
  Application* app = Application::Instance();
  SetFilePromptDriver([](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(gRun->font));
    d->accept();
  });
  app->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
  Obj fw = nullptr;
  Obj list = DocWindowList();
  for (int32_t i = 0; i < MListSize(list); ++i)
    if (Obj w = MListAt(list, i); w && ObjectIsKindOf(w, kClass_FontWin)) fw = w;
  ASSERT_NE(fw, nullptr);
  Obj font = FontWinFont(fw);
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  FreeTypeFace face(gRun->font);
  FT_Library lib;
  FT_Face ft;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, gRun->font.c_str(), 0, &ft), 0);
  const double upem = ft->units_per_EM;

  // Job names and the sample text's escapes.
  const std::string name = TagDictGetCStr(font, tag::name);
  EXPECT_EQ(PrintSampleJobName(font, 6), name + ": ");
  EXPECT_EQ(PrintSampleJobName(font, 4), name + ": Key Map");
  EXPECT_EQ(PrintSampleJobName(font, 1), name + ": Text Sample");
  EXPECT_EQ(SampleTextParse(font, "/A B").printable, "AB");
  EXPECT_EQ(SampleTextParse(font, "/A /B").printable, "A B");
  EXPECT_EQ(SampleTextParse(font, "/A B").typed, "/A B");
  EXPECT_EQ(SampleTextToPrint(font, "Notices"), "Notices");
  // Codes in the key map and kerning table: the UTF-8 of the whole value
  // (the euro sign at code 128 of the font's Windows encoding), never the
  // code's own byte.
  const int32_t euro = FontCharNumForUnicode(font, 0x20AC);
  EXPECT_GE(euro, 128);
  EXPECT_EQ(CodeText(font, euro), "\xE2\x82\xAC");
  EXPECT_EQ(CodeText(font, FontCharNumForUnicode(font, 'A')), "A");

  const int32_t g = FontCharNumForUnicode(font, 'g');
  ASSERT_GE(g, 0);
  const int gid = face.GlyphOf('g');

  // Sample glyphs, full page: one page, the glyph against FreeType.
  SelectCodes(fw, g, 1);
  {
    const std::vector<Grey> pages = PrintWith("full", [](PrintSampleWindow* w) {
      Kind(w, 6);
      w->radio(42)->click();
    });
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<Box> ink = InkRegions(pages[0]);
    ASSERT_EQ(ink.size(), 1u);
    // The size that fills 95 % of the body (612 x 792 points, margins 9).
    FT_Load_Glyph(ft, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE);
    FT_BBox cbox;
    FT_Outline_Get_CBox(&ft->glyph->outline, &cbox);
    const double size = 0.95 * std::min(594.0 * upem / (cbox.xMax - cbox.xMin), 698.0 * upem / (cbox.yMax - cbox.yMin));
    EXPECT_GE(GlyphIoU(pages[0], ink[0], face, ft, gid, size * kPx / upem), 0.97);
  }
  // Assorted sizes: 23 glyphs from 288 points down to 4.
  {
    const std::vector<Grey> pages = PrintWith("sizes", [](PrintSampleWindow* w) {
      Kind(w, 6);
      w->radio(44)->click();
    });
    ASSERT_FALSE(pages.empty());
    struct Found {
      const Grey* page;
      Box box;
      std::vector<Box> others;
    };
    std::vector<Found> glyphs;
    for (const Grey& p : pages) {
      const std::vector<Box> regions = InkRegions(p);
      for (const Box& b : regions) glyphs.push_back({&p, b, regions});
    }
    ASSERT_EQ(glyphs.size(), kAssortedSizes.size());
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) {
      return a.box.y1 - a.box.y0 > b.box.y1 - b.box.y0;
    });
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const Found& f = glyphs[i];
      const double iou = GlyphIoU(*f.page, f.box, face, ft, gid, kAssortedSizes[i] * kPx / upem, f.others);
      // Below 16 points the glyph is a few pixels tall and a sixteenth of a
      // pixel moves whole samples.
      const int size = kAssortedSizes[i];
      EXPECT_GE(iou, size >= 16 ? 0.97 : size >= 9 ? 0.96 : 0.93) << size << " points";
    }
  }
  // The fox at 18 points: one line, kerned as hb-shape kerns it.
  {
    const std::string fox = "The quick brown fox jumps over the lazy dog.";
    const std::vector<Grey> pages = PrintWith("fox", [&](PrintSampleWindow* w) {
      Kind(w, 1);
      w->radio(10)->click();
      w->textEdit()->setText(QString::fromStdString(fox));
      w->sizeField(13)->setValue(18);
    });
    ASSERT_EQ(pages.size(), 1u);
    const Grey& p = pages[0];
    const ShapedLine hb = ShapeWithHarfBuzz(gRun->font, fox, true);
    ASSERT_EQ(hb.ids.size(), fox.size());
    const double ascent = FixedToDouble(TagDictGetMReal(font, tag::ascent)) * 18 / em;
    const double baselineFromTop = (85 + ascent) * kPx;
    // The band of the line below the header: its ink against FreeType's
    // glyphs, the pen starting at the body's left edge.
    const int top = static_cast<int>(85 * kPx) + 2, bottom = static_cast<int>(baselineFromTop + 12 * kPx);
    QImage band(p.width, bottom - top, QImage::Format_RGB32);
    for (int y = 0; y < band.height(); ++y)
      for (int x = 0; x < p.width; ++x) {
        const int v = 255 - p.at(x, y + top);
        band.setPixel(x, y, qRgb(v, v, v));
      }
    std::vector<double> ox;
    for (double pen : hb.pen) ox.push_back(9 * kPx + pen * 18 * kPx / upem);
    EXPECT_GE(LineInkIoU(band, face, hb.ids, ox, bottom - baselineFromTop, 18 * kPx / upem), 0.95);
    // Nothing below the line.
    int below = 0;
    for (int y = bottom; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) below += p.at(x, y) >= 64;
    EXPECT_EQ(below, 0);
  }
  // The fox at 60 points wraps between words: pdftotext reads the words
  // back, each line whole words in the sentence's order.  The print dialog
  // proposes a PDF named after the job, without a colon, beside the font
  // (or in the documents folder when the font's folder cannot be written).
  {
    std::string pdftotext;
    KIP_REQUIRE_TOOL(pdftotext, "pdftotext");
    const std::string fox = "The quick brown fox jumps over the lazy dog.";
    const std::vector<Grey> pages = PrintWith("wrapped", [&](PrintSampleWindow* w) {
      Kind(w, 1);
      w->radio(10)->click();
      w->textEdit()->setText(QString::fromStdString(fox));
      w->sizeField(13)->setValue(60);
    }, {}, true);
    ASSERT_EQ(pages.size(), 1u);
    bool ok = false;
    const std::string text = RunCommand(pdftotext + " -enc UTF-8 '" + gPdf + "' -", &ok);
    ASSERT_TRUE(ok) << text;
    std::vector<std::string> words;
    {
      std::istringstream in(fox);
      for (std::string word; in >> word;) words.push_back(word);
    }
    // The body's lines: those made only of the sentence's words (the
    // header's lines hold labels).  Broken words would leave pieces out,
    // so together they give the sentence back only when every line breaks
    // between words.
    std::vector<std::string> joined;
    int bodyLines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::istringstream l(line);
      std::vector<std::string> tokens;
      for (std::string token; l >> token;) tokens.push_back(token);
      const bool body = !tokens.empty() && std::all_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
        return std::find(words.begin(), words.end(), t) != words.end();
      });
      if (!body) continue;
      ++bodyLines;
      joined.insert(joined.end(), tokens.begin(), tokens.end());
    }
    EXPECT_GE(bodyLines, 2) << "the sentence takes several lines:\n" << text;
    EXPECT_EQ(joined, words) << "the lines break between words:\n" << text;
    const fs::path proposed(gProposed);
    EXPECT_EQ(proposed.filename().string(), TagDictGetCStr(font, tag::name) + std::string(" Text Sample.pdf"));
    EXPECT_EQ(gProposed.find(':'), std::string::npos) << gProposed;
    EXPECT_TRUE(proposed.parent_path() == fs::path(gRun->font).parent_path() ||
                proposed.parent_path() == fs::path(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()))
        << gProposed;
  }
  // The print dialog itself (not the test's stand-in) offers that file.
  {
    std::string shown;
    bool sample = false, cancelled = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* w = dynamic_cast<PrintSampleWindow*>(modal); w && !sample) {
        sample = true;
        Kind(w, 1);
        QTest::mouseClick(w->printButton(), Qt::LeftButton);
      } else if (auto* d = qobject_cast<QPrintDialog*>(modal); d && !cancelled) {
        cancelled = true;
        if (auto* file = d->findChild<QLineEdit*>(QStringLiteral("filename"))) shown = file->text().toStdString();
        d->reject();
      }
    });
    poll.start();
    PressFrameKey(Application::Instance(), Qt::Key_P, Qt::ControlModifier);
    poll.stop();
    EXPECT_TRUE(cancelled) << "the print dialog showed";
    EXPECT_EQ(shown, gProposed) << "the dialog's file";
  }
  // The key map of 100 selected glyphs at 36 points: 9 columns of 63
  // points, 9 rows of 76: two pages.
  const int32_t a = FontCharNumForUnicode(font, 'A');
  SelectCodes(fw, a, 100);
  ASSERT_EQ(MListSize(CurrentCharSelection()), 100);
  {
    const std::vector<Grey> pages = PrintWith("keymap", [](PrintSampleWindow* w) {
      Kind(w, 4);
      w->radio(29)->click();
      w->radio(33)->click();
    }, {}, true);
    EXPECT_EQ(pages.size(), static_cast<size_t>((100 + 80) / 81));
  }
  // Six selected glyphs, six pages.
  SelectCodes(fw, a, 6);
  {
    const std::vector<Grey> pages = PrintWith("six", [](PrintSampleWindow* w) {
      Kind(w, 6);
      w->radio(42)->click();
    }, {}, true);
    EXPECT_EQ(pages.size(), 6u);
  }
  // A PostScript printer: the six glyph pages are six programs, the first
  // downloading TestFont with the six glyphs and the others reusing it, the key map of 100 glyphs has 64 cells a page, a
  // PostScript file prints its own pages under the header; a sample text
  // is still drawn.
  gPostScriptPrinter = true;
  {
    const std::vector<Grey> pages = PrintWith("six_ps", [](PrintSampleWindow* w) {
      Kind(w, 6);
      w->radio(42)->click();
    }, {}, true);
    EXPECT_EQ(pages.size(), 6u);
    std::ifstream job(gRawJob, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(job)), std::istreambuf_iterator<char>());
    size_t fonts = 0;
    for (size_t at = text.find("%%BeginDocument"); at != std::string::npos; at = text.find("%%BeginDocument", at + 1))
      ++fonts;
    EXPECT_EQ(fonts, 6u);
    // TestFont holds the job's glyphs and .notdef: the job grows with its
    // pages, not with pages times the font.
    EXPECT_LT(text.size(), 6u * 60000u) << text.size() << " bytes";
    // Pages 2 to 3 chosen in the print dialog: those two pages of the six.
    gFrom = 2, gTo = 3;
    const std::vector<Grey> range = PrintWith("six_ps_2_3", [](PrintSampleWindow* w) {
      Kind(w, 6);
      w->radio(42)->click();
    }, {}, true);
    gFrom = gTo = 0;
    PrintRunPrinter()->setFromTo(1, 0xFFFF);
    // Below the header (whose date may have moved on).
    const auto body = [](const Grey& g) {
      return std::vector<uint8_t>(g.ink.begin() + static_cast<ptrdiff_t>(g.height / 8) * g.width, g.ink.end());
    };
    EXPECT_EQ(range.size(), 2u);
    if (range.size() == 2 && pages.size() == 6) {
      EXPECT_NE(body(pages[1]), body(pages[2]));
      EXPECT_TRUE(body(range[0]) == body(pages[1]) && body(range[1]) == body(pages[2]));
    }
  }
  SelectCodes(fw, a, 100);
  {
    const std::vector<Grey> pages = PrintWith("keymap_ps", [](PrintSampleWindow* w) {
      Kind(w, 4);
      w->radio(29)->click();
    }, {}, true);
    EXPECT_TRUE(fs::exists(gRawJob));
    EXPECT_EQ(pages.size(), 2u);
  }
  {
    const std::string file = gRun->work + "/page.ps";
    std::ofstream(file) << "%!PS\n/Helvetica findfont 30 scalefont setfont 72 300 moveto (file) show showpage\n";
    PrintSamplePostScriptFile() = file;
    const std::vector<Grey> pages = PrintWith("psfile", [](PrintSampleWindow* w) { Kind(w, 3); }, {}, true);
    EXPECT_TRUE(fs::exists(gRawJob));
    EXPECT_EQ(pages.size(), 1u);
    // A printer that refuses the job: why, in an alert.
    gAlerts.clear();
    gRefuse = true;
    EXPECT_TRUE(PrintWith("refused", [](PrintSampleWindow* w) { Kind(w, 3); }, {}, true).empty());
    gRefuse = false;
    EXPECT_NE(std::find(gAlerts.begin(), gAlerts.end(), "The printer did not take the job."), gAlerts.end());
  }
  gPostScriptPrinter = false;
  // On a printer that does not speak PostScript the PostScript file page
  // only says so.
  {
    gAlerts.clear();
    PrintWith("psfile_pdf", [](PrintSampleWindow* w) { Kind(w, 3); }, {}, true);
    EXPECT_FALSE(fs::exists(gRawJob));
    EXPECT_NE(std::find(gAlerts.begin(), gAlerts.end(), "Selected printer does not support PostScript."),
              gAlerts.end());
  }
  // The kerning table without examples: four columns of 8.8-point rows.
  {
    Obj pairs = TagDictGet(font, tag::kernPairs);
    const int32_t count = pairs ? KerningPairCount(pairs) : 0;
    if (count > 0 && count < 6000) {
      const std::vector<Grey> pages = PrintWith("kerning", [](PrintSampleWindow* w) {
        Kind(w, 5);
        w->radio(39)->click();
      }, {}, true);
      const int rows = static_cast<int>((698 - 8.8) / 8.8);
      EXPECT_EQ(pages.size(), static_cast<size_t>((count + 4 * rows - 1) / (4 * rows))) << count << " pairs";
    }
  }
  // A UTF-16 file with CR LF: an empty line between its lines.
  {
    auto linesApart = [&](const std::string& file, const std::string& bytes) {
      const std::string path = gRun->work + "/" + file;
      std::ofstream(path, std::ios::binary) << bytes;
      PrintSampleTextFile() = path;
      const std::vector<Grey> pages = PrintWith(file, [](PrintSampleWindow* w) { Kind(w, 2); });
      EXPECT_EQ(pages.size(), 1u) << file;
      if (pages.empty()) return 0;
      const std::vector<Box> ink = InkRegions(pages[0]);
      EXPECT_EQ(ink.size(), 2u) << file;
      return ink.size() == 2 ? ink[1].y1 - ink[0].y1 : 0;
    };
    const int lf = linesApart("lf.txt", "H\nH");
    const int crlf = linesApart("crlf.txt", std::string("\xFF\xFEH\0\r\0\n\0H\0", 10));
    EXPECT_GT(lf, 0);
    // The empty line between CR and LF is as high as the font's ascent.
    const double ascent = FixedToDouble(TagDictGetMReal(font, tag::ascent)) * 36 / em * kPx;
    EXPECT_NEAR(crlf - lf, ascent, 2);
    // A binary file is refused before the job: the reason, no file.
    gAlerts.clear();
    const std::string binary = gRun->work + "/binary.txt";
    std::ofstream(binary, std::ios::binary) << std::string("\x7F" "ELF\0\1\0", 7);
    PrintSampleTextFile() = binary;
    EXPECT_TRUE(PrintWith("binary", [](PrintSampleWindow* w) { Kind(w, 2); }).empty());
    EXPECT_NE(std::find(gAlerts.begin(), gAlerts.end(), "The file is not a text file."), gAlerts.end());
  }
  // Stop during a job of six pages: the alert, and no file left.
  SelectCodes(fw, a, 6);
  {
    gAlerts.clear();
    auto* stopper = new QTimer(qApp);
    QObject::connect(stopper, &QTimer::timeout, [] { PrintCancel(); });
    const std::vector<Grey> pages = PrintWith(
        "stopped", [](PrintSampleWindow* w) {
          Kind(w, 6);
          w->radio(46)->click();
        },
        [stopper] { stopper->start(1); });
    stopper->stop();
    stopper->deleteLater();
    EXPECT_TRUE(pages.empty());
    EXPECT_FALSE(fs::exists(gPdf));
    EXPECT_NE(std::find(gAlerts.begin(), gAlerts.end(), "Printing was canceled."), gAlerts.end());
  }
  FT_Done_Face(ft);
  FT_Done_FreeType(lib);
  gRun->finished = true;
}

// A font without kerning pairs prints one page saying so.
void DriveNoKerning() {
  Application* app = Application::Instance();
  SetFilePromptDriver([](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(gRun->nimbus));
    d->accept();
  });
  app->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
  const std::vector<Grey> pages = PrintWith("nokern", [](PrintSampleWindow* w) {
    Kind(w, 5);
    w->radio(38)->click();
  });
  EXPECT_EQ(pages.size(), 1u);
  if (!pages.empty()) EXPECT_FALSE(InkRegions(pages[0]).empty()) << "the message is printed";
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent& c) {
      gAlerts.push_back(c.message);
      return 1;
    });
    const CaughtFailure f = CatchFailure([] {
      Drive();
      if (!gRun->nimbus.empty()) DriveNoKerning();
    });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterPrinting, SamplePagesToPdfAgainstFreeType) {
  std::string font, nimbus, gs, shape;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(nimbus, "NimbusMonoPS-Regular.otf");
  KIP_REQUIRE_TOOL(gs, "gs");
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  const std::string dir = MakeProgramFolders("kipprint");
  PrintRun run{font, nimbus, dir + "/work"};
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_PRINT_KEEP", "printing"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
