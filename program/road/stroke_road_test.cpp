// Change weight and Expand stroke in the real program, offscreen, on
// Liberation Sans: l, H and o selected in the font window (a click and two
// Ctrl+clicks), Element > Change weight... (Ctrl+Shift+Y) with 10 in its
// Amount field and OK.  Each glyph's box grows by 10 units either way, each
// drawing matches FreeType's emboldening of the source glyph by the same
// amount, and each glyph is one undo step: three Undos give the points back
// exactly.  Then Change weight again, Expand stroke... (Ctrl+Shift+E) with
// the calligraphic nib on o, File > Save As, close, File > Open of the
// document (the changed outlines come back), and Generate Font Files with
// the built-in TrueType writer: FreeType draws the generated l like the
// emboldened source.  Last, the dizezevo pen's variable-weight and
// calligraphic modes in the outline window of the space glyph.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kip/app/dialog_widgets.h"
#include "kip/dialogs/command_dialogs.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/stroke_service.h"
#include "kip/platform/application.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/tools/construction.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/tool_protocol.h"
#include "road/character_render.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "road/generate_drive.h"

namespace kip::testing {
namespace {

struct StrokeRun {
  std::string work, font, ots;
  bool finished = false;
};
StrokeRun* gRun = nullptr;

constexpr double kPpem = 128;
constexpr int kBox = 260;
constexpr double kOrigin = 60;

// Every triple of every contour of the glyph, in order.
std::vector<PathTriple> Triples(Obj glyph) {
  std::vector<PathTriple> out;
  Obj path = TagDictGet(glyph, tag::path);
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    if (!c || !ObjectRespondsTo(c, sel::PathCountTriples)) continue;
    for (int32_t k = 0, n = Send<sel::PathCountTriples_t>(c); k < n; ++k) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(c, k, &t);
      out.push_back(t);
    }
  }
  return out;
}

bool SamePoints(const std::vector<PathTriple>& a, const std::vector<PathTriple>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    for (auto [p, q] : {std::pair{a[i].in, b[i].in}, {a[i].anchor, b[i].anchor}, {a[i].out, b[i].out}})
      if (p.x != q.x || p.y != q.y) return false;
  }
  return true;
}

// The width of the glyph's contours' box, in the font's units.
double BoxWidth(Obj glyph, double unitsPerInternal) {
  FixRect box = kFixRectEmpty;
  Obj list = Send<sel::GetPathList_t>(TagDictGet(glyph, tag::path));
  for (int32_t i = 0; i < MListSize(list); ++i) {
    FixRect r = kFixRectEmpty;
    PathBBoxCalc(MListAt(list, i), &r);
    FixRectUnion(box, r, &box);
  }
  return FixedToDouble(box.right - box.left) * unitsPerInternal;
}

// FreeType's drawing of the source font's glyph (unhinted, at kPpem),
// emboldened by `units` font units in all (half on each side; FreeType's
// shift of the lower left corner taken back), in the frame of
// RenderCharacterContours.
std::vector<uint8_t> EmboldenedSource(const std::string& file, uint32_t code, double units) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kBox * kBox), 0);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, file.c_str(), 0, &face)) return pixels;
  const double scale = kPpem / face->units_per_EM;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
    FT_Outline& o = face->glyph->outline;
    for (int i = 0; i < o.n_points; ++i) {
      o.points[i].x = std::lround((o.points[i].x * scale + kOrigin) * 64);
      o.points[i].y = std::lround((o.points[i].y * scale + kOrigin) * 64);
    }
    const FT_Pos s = std::lround(units * scale * 64);
    FT_Outline_EmboldenXY(&o, s, s);
    FT_Outline_Translate(&o, -s / 2, -s / 2);
    pixels = RenderOutlineGrey(lib, &o, kBox, kBox);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return pixels;
}

// Edit > Undo in an outline window.
void UndoIn(Obj window) {
  Obj view = OutlineWinView(window);
  Obj glyph = OLViewCharacter(view);
  Obj manager = DVGetDocMan(view);
  Send<sel::DMAttachCharBB_t>(manager, glyph);
  Send<sel::DMCharBBsPush_t>(manager, glyph);
  Send<sel::DoUndo_t>(view, 120, 0);
  Send<sel::DMCharBBsPop_t>(manager, glyph);
  Send<sel::DMDetachCharBB_t>(manager, glyph);
  QApplication::processEvents();
}

// Edit > Undo in the glyph's outline window (a double click on its cell
// opens it; closed afterwards), `times` times.
void UndoInOutlineWindow(Obj fontWindow, int32_t charNum, int times) {
  Obj window = DoubleClickGlyphCell(fontWindow, charNum);
  ASSERT_NE(window, nullptr) << "a double click opens the outline window";
  for (int i = 0; i < times; ++i) UndoIn(window);
  Send<sel::MWinClose_t>(window);
  QApplication::processEvents();
}

// Element > Change weight... through its key, the amount typed and OK.
bool ChangeWeight(Application* app, const char* amount) {
  bool answered = false;
  QTimer::singleShot(0, [&] {
    QWidget* edit = DialogItemWidget(5);
    auto* field = qobject_cast<QLineEdit*>(edit);
    if (!CurrentQtDialog() || !field) return;
    answered = true;
    field->setText(QString::fromUtf8(amount));
    QTest::keyClick(CurrentQtDialog(), Qt::Key_Return);
  });
  PressFrameKey(app, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::processEvents();
  return answered;
}

void Generate(const std::string& folder) {
  // Cross-platform, OpenType TT / Windows TrueType (.ttf), the built-in writer.
  GenerateThroughDialog({.folder = folder, .platform = 0, .format = 1, .builtInWriter = true});
}

// The stroke service as the program installed it, and the last request
// the pen gave it.
PathStrokeService gService = nullptr;
StrokeRequest gRequest;
Obj RecordingService(const StrokeRequest& request) {
  gRequest = request;
  return gService(request);
}

struct CurvePoint {
  double x, y;  // glyph units
};

// Points at most `step` glyph units apart along every contour of a list of
// paths (each triple's anchor and controls as a cubic).
std::vector<CurvePoint> Along(Obj list, double step) {
  std::vector<CurvePoint> out;
  auto D = [](Fixed v) { return FixedToDouble(v); };
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    const int32_t n = Send<sel::PathCountTriples_t>(c);
    const int32_t pieces = Send<sel::IsClosed_t>(c) ? n : n - 1;
    for (int32_t k = 0; k < pieces; ++k) {
      PathTriple a, b;
      Send<sel::PathGetTriple_t>(c, k, &a);
      Send<sel::PathGetTriple_t>(c, (k + 1) % n, &b);
      const double px[4] = {D(a.anchor.x), D(a.out.x), D(b.in.x), D(b.anchor.x)};
      const double py[4] = {D(a.anchor.y), D(a.out.y), D(b.in.y), D(b.anchor.y)};
      double hull = 0;
      for (int j = 0; j < 3; ++j) hull += std::hypot(px[j + 1] - px[j], py[j + 1] - py[j]);
      const int parts = std::max(1, static_cast<int>(std::ceil(hull / step)));
      for (int j = 0; j <= parts; ++j) {
        const double t = static_cast<double>(j) / parts, u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        out.push_back({w0 * px[0] + w1 * px[1] + w2 * px[2] + w3 * px[3], w0 * py[0] + w1 * py[1] + w2 * py[2] + w3 * py[3]});
      }
    }
  }
  return out;
}

// What a nib covers swept densely along a curve, as grey coverage (4 x 4
// samples a pixel) in the frame of RenderCharacterContours.  A round nib:
// a disc of the width at each point; a flat nib (half-vector h): the
// parallelogram between its places at neighbouring points.
std::vector<uint8_t> NibSweep(const std::vector<CurvePoint>& curve, const std::vector<double>& widths, const CurvePoint* h,
                              double s, double ox, double oy, int w, int hgt) {
  constexpr int kSub = 4;
  const int sw = w * kSub, sh = hgt * kSub;
  std::vector<uint8_t> hit(static_cast<size_t>(sw) * static_cast<size_t>(sh), 0);
  // Sample (i, j): x = (i + 0.5) / kSub pixels, y up from the bottom.
  auto mark = [&](double x0, double y0, double x1, double y1, auto inside) {
    const int i0 = std::max(0, static_cast<int>(std::floor(x0 * kSub))), i1 = std::min(sw - 1, static_cast<int>(std::ceil(x1 * kSub)));
    const int j0 = std::max(0, static_cast<int>(std::floor(y0 * kSub))), j1 = std::min(sh - 1, static_cast<int>(std::ceil(y1 * kSub)));
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i)
        if (inside((i + 0.5) / kSub, (j + 0.5) / kSub)) hit[static_cast<size_t>(sh - 1 - j) * sw + i] = 1;
  };
  auto px = [&](const CurvePoint& p) { return CurvePoint{p.x * s + ox, p.y * s + oy}; };
  for (size_t k = 0; k < curve.size(); ++k) {
    const CurvePoint p = px(curve[k]);
    if (!h) {
      const double r = widths[k] / 2 * s;
      mark(p.x - r, p.y - r, p.x + r, p.y + r, [&](double x, double y) { return std::hypot(x - p.x, y - p.y) <= r; });
      continue;
    }
    if (k + 1 == curve.size()) break;
    const CurvePoint q = px(curve[k + 1]);
    const CurvePoint a{p.x - h->x * s, p.y - h->y * s}, e{2 * h->x * s, 2 * h->y * s}, d{q.x - p.x, q.y - p.y};
    const double det = e.x * d.y - e.y * d.x;
    if (std::fabs(det) < 1e-9) continue;  // moving along the nib: no area
    const double lx = std::min({a.x, a.x + e.x, a.x + d.x, a.x + e.x + d.x}), hx = std::max({a.x, a.x + e.x, a.x + d.x, a.x + e.x + d.x});
    const double ly = std::min({a.y, a.y + e.y, a.y + d.y, a.y + e.y + d.y}), hy = std::max({a.y, a.y + e.y, a.y + d.y, a.y + e.y + d.y});
    mark(lx, ly, hx, hy, [&](double x, double y) {
      const double rx = x - a.x, ry = y - a.y;
      const double u = (rx * d.y - ry * d.x) / det, v = (e.x * ry - e.y * rx) / det;
      return u >= 0 && u <= 1 && v >= 0 && v <= 1;
    });
  }
  std::vector<uint8_t> grey(static_cast<size_t>(w) * static_cast<size_t>(hgt), 0);
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      int n = 0;
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) n += hit[static_cast<size_t>(y * kSub + j) * sw + x * kSub + i];
      grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(n * 255 / (kSub * kSub));
    }
  return grey;
}

// The dizezevo pen in the outline window of the (empty) space glyph: an S
// dragged with the variable-weight pen (2 held for its first part, 1 near
// its end) and with the calligraphic one.  Each drag is one command giving
// one closed contour, which covers what the pen's nib covers swept along
// the curve the stroke service fits to the same samples (a round nib of
// the nearest sample's width, or the flat nib), and is undone.
void DrawWithThePens(Obj fontWin) {
  Obj font = FontWinFont(fontWin);
  const int32_t space = FontCharNumForUnicode(font, ' ');
  Obj glyph = FontGetChar(font, space, nullptr, 0);
  ASSERT_NE(glyph, nullptr);
  auto contours = [&] {
    Obj path = TagDictGet(glyph, tag::path);
    Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
    return list ? MListSize(list) : 0;
  };
  ASSERT_EQ(contours(), 0);
  Obj window = DoubleClickGlyphCell(fontWin, space);
  ASSERT_NE(window, nullptr) << "a double click opens the outline window";
  QWidget* host = WindowHost(window);
  ASSERT_NE(host, nullptr);
  const DizezevoPrefs saved = LoadDizezevoPrefs();
  gService = SetPathStrokeService(&RecordingService);
  ASSERT_NE(gService, nullptr);
  Send<sel::AAppSetTool_t>(ApplicationObject(), ToolOfId(kToolIdDizezevo));
  const int r = std::min(host->width(), host->height()) / 5;
  const QPoint centre(host->width() / 2, host->height() / 2);
  std::vector<QPoint> trail;
  for (int i = 0; i <= 60; ++i) {
    const double t = i / 60.0;
    trail.push_back(centre + QPoint(static_cast<int>(std::lround(0.6 * r * std::sin(2 * M_PI * t))),
                                    static_cast<int>(std::lround(r * (2 * t - 1)))));
  }
  for (const bool calligraphic : {false, true}) {
    SCOPED_TRACE(calligraphic ? "calligraphic" : "variable weight");
    DizezevoPrefs prefs = saved;
    prefs.variableWeight = calligraphic ? 0 : 1;
    prefs.calligraphic = calligraphic ? 1 : 0;
    prefs.penAngle = 30 * 65536;
    prefs.penWidth = 300 * 65536;
    prefs.minWidth = 150 * 65536;
    prefs.maxWidth = 450 * 65536;
    StoreDizezevoPrefs(prefs);
    DizezevoSetPressure(0);
    gRequest = StrokeRequest{};
    QTest::mousePress(host, Qt::LeftButton, Qt::NoModifier, trail.front());
    for (size_t i = 1; i < trail.size(); ++i) {
      if (!calligraphic && i == 2) QTest::keyPress(host, Qt::Key_2);
      if (!calligraphic && i == 26) QTest::keyRelease(host, Qt::Key_2);
      if (!calligraphic && i == 44) QTest::keyPress(host, Qt::Key_1);
      if (!calligraphic && i == 54) QTest::keyRelease(host, Qt::Key_1);
      QTest::mouseMove(host, trail[i]);
    }
    QTest::mouseRelease(host, Qt::LeftButton, Qt::NoModifier, trail.back());
    QApplication::processEvents();
    ASSERT_EQ(gRequest.mode, calligraphic ? 2 : 1) << "the drag reached the stroke service";
    ASSERT_EQ(contours(), 1) << "one outline";
    Obj list = Send<sel::GetPathList_t>(TagDictGet(glyph, tag::path));
    EXPECT_TRUE(Send<sel::IsClosed_t>(MListAt(list, 0)));
    uint16_t least = UINT16_MAX, most = 0;
    for (const auto& sample : gRequest.samples) least = std::min(least, sample.width), most = std::max(most, sample.width);
    if (!calligraphic) EXPECT_GE(most, least * 3 / 2) << "2 held widens the pen";
    // The curve fitted to the same samples, and the nib swept along it.
    StrokeRequest plain = gRequest;
    plain.mode = 0;
    Obj fitted = gService(plain);
    ASSERT_NE(fitted, nullptr);
    const std::vector<CurvePoint> curve = Along(fitted, 0.25);
    ObjectFree(fitted);
    std::vector<double> widths;
    for (const CurvePoint& p : curve) {
      double best = 1e300, width = 0;
      for (const auto& sample : gRequest.samples) {
        const double d = std::hypot(sample.x / 8.0 - p.x, sample.y / 8.0 - p.y);
        if (d < best) best = d, width = sample.width / 8.0;
      }
      widths.push_back(width);
    }
    FixRect box = kFixRectEmpty;
    PathBBoxCalc(MListAt(list, 0), &box);
    const double extent = std::max(FixedToDouble(box.right - box.left), FixedToDouble(box.top - box.bottom));
    const double s = (kBox - 40) / extent, ox = 20 - FixedToDouble(box.left) * s, oy = 20 - FixedToDouble(box.bottom) * s;
    const CurvePoint nib{FixedToDouble(gRequest.nib.x), FixedToDouble(gRequest.nib.y)};
    const std::vector<uint8_t> ours = RenderCharacterContours(glyph, s, ox, oy, kBox, kBox);
    const std::vector<uint8_t> swept = NibSweep(curve, widths, calligraphic ? &nib : nullptr, s, ox, oy, kBox, kBox);
    const double iou = InkIoU(ours, swept);
    std::fprintf(stderr, "stroke road: the %s pen's outline against its swept nib: IoU %.4f (widths %.1f-%.1f, extent %.0f)\n",
                 calligraphic ? "calligraphic" : "variable-weight", iou, least / 8.0, most / 8.0, extent);
    // The drag's size in em units follows the outline window's laid-out
    // size; the variable-weight outline agrees to about 0.970 at the
    // window's default size (0.971 when the view kept a stale, taller size).
    EXPECT_GE(iou, 0.965);
    UndoIn(window);
    EXPECT_EQ(contours(), 0) << "Undo takes the outline away";
  }
  SetPathStrokeService(gService);
  Send<sel::AAppSetTool_t>(ApplicationObject(), ToolOfId(kToolIdSelect));
  StoreDizezevoPrefs(saved);
  Send<sel::MWinClose_t>(window);
  QApplication::processEvents();
}

void Drive() {
  Application* app = Application::Instance();
  std::vector<Obj> windows = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(windows.size(), 1u);
  Obj fontWin = windows.front();
  Obj font = FontWinFont(fontWin);
  const double internalEm = FixedToDouble(TagDictGetMReal(font, tag::em));
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, gRun->font.c_str(), 0, &face), 0);
  const double upem = face->units_per_EM;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  const double unitsPerInternal = upem / internalEm;

  const uint32_t codes[3] = {'l', 'H', 'o'};
  Obj glyphs[3];
  std::vector<PathTriple> before[3];
  double widths[3];
  for (int i = 0; i < 3; ++i) {
    const int32_t n = FontCharNumForUnicode(font, codes[i]);
    glyphs[i] = FontGetChar(font, n, nullptr, 0);
    ASSERT_NE(glyphs[i], nullptr);
    before[i] = Triples(glyphs[i]);
    widths[i] = BoxWidth(glyphs[i], unitsPerInternal);
    ASSERT_TRUE(ClickGlyphCell(fontWin, n, i == 0 ? Qt::NoModifier : Qt::ControlModifier));
  }
  ASSERT_EQ(FontViewSelectedCount(FontWinView(fontWin)), 3);
  ASSERT_TRUE(ChangeWeight(app, "10")) << "Ctrl+Shift+Y opens Change Weight";
  const double s = kPpem / internalEm;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(static_cast<char>(codes[i]));
    EXPECT_NEAR(BoxWidth(glyphs[i], unitsPerInternal) - widths[i], 10, 0.5) << "5 units on each side";
    const double iou = InkIoU(RenderCharacterContours(glyphs[i], s, kOrigin, kOrigin, kBox, kBox),
                              EmboldenedSource(gRun->font, codes[i], 10));
    EXPECT_GE(iou, 0.97);
  }
  // One undo step per glyph: Undo in l's outline window gives l's points
  // back and leaves H and o alone; a second Undo there changes nothing;
  // then H and o.
  const std::vector<PathTriple> heavyH = Triples(glyphs[1]);
  UndoInOutlineWindow(fontWin, FontCharNumForUnicode(font, 'l'), 1);
  EXPECT_TRUE(SamePoints(Triples(glyphs[0]), before[0])) << "l restored";
  EXPECT_TRUE(SamePoints(Triples(glyphs[1]), heavyH)) << "H untouched by l's Undo";
  UndoInOutlineWindow(fontWin, FontCharNumForUnicode(font, 'l'), 1);
  EXPECT_TRUE(SamePoints(Triples(glyphs[0]), before[0])) << "one step for l";
  UndoInOutlineWindow(fontWin, FontCharNumForUnicode(font, 'H'), 1);
  UndoInOutlineWindow(fontWin, FontCharNumForUnicode(font, 'o'), 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePoints(Triples(glyphs[i]), before[i])) << codes[i];
  // The same three selected again.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(ClickGlyphCell(fontWin, FontCharNumForUnicode(font, codes[i]), i == 0 ? Qt::NoModifier : Qt::ControlModifier));

  // Thicker again, o stroked with the calligraphic nib, then saved.
  ASSERT_TRUE(ChangeWeight(app, "10"));
  const std::vector<PathTriple> weighted = Triples(glyphs[0]);
  ASSERT_TRUE(ClickGlyphCell(fontWin, FontCharNumForUnicode(font, 'o'), Qt::NoModifier));
  ASSERT_TRUE(WithDialog<ExpandStrokeWindow>(app, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier,
                                             [](ExpandStrokeWindow* d) {
                                               d->calligraphic()->setChecked(true);
                                               d->penWidth()->setValue(40);
                                               d->angle()->setValue(30);
                                               QTest::keyClick(d, Qt::Key_Return);
                                             }))
      << "Ctrl+Shift+E opens Expand Stroke";
  const int32_t oContours = MListSize(Send<sel::GetPathList_t>(TagDictGet(glyphs[2], tag::path)));
  EXPECT_EQ(oContours, 4) << "each of o's two contours gives a ring of two";

  const std::string kip = gRun->work + "/Weighted.kip";
  SetFilePromptDriver([kip](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(kip));
    d->accept();
  });
  Send<sel::MWinOrderFront_t>(fontWin);
  app->PerformAction("DoSaveAs", 50);
  SetFilePromptDriver(nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(kip.c_str(), &st), 0) << "File > Save As wrote " << kip;
  Send<sel::MWinClose_t>(fontWin);
  ASSERT_TRUE(WindowsOf(kClass_FontWin).empty());
  windows = OpenFontThroughPrompt(app, kip);
  ASSERT_EQ(windows.size(), 1u) << "the saved document opens";
  fontWin = windows.front();
  font = FontWinFont(fontWin);
  Obj l = FontGetChar(font, FontCharNumForUnicode(font, 'l'), nullptr, 0);
  Obj o = FontGetChar(font, FontCharNumForUnicode(font, 'o'), nullptr, 0);
  ASSERT_TRUE(l && o);
  EXPECT_TRUE(SamePoints(Triples(l), weighted)) << "l comes back as saved";
  EXPECT_EQ(MListSize(Send<sel::GetPathList_t>(TagDictGet(o, tag::path))), oContours);

  const std::string out = gRun->work + "/generated";
  Generate(out);
  std::string ttf;
  for (const QFileInfo& f : QDir(QString::fromStdString(out)).entryInfoList(QDir::Files))
    if (f.fileName().endsWith(".ttf")) ttf = f.absoluteFilePath().toStdString();
  ASSERT_FALSE(ttf.empty()) << "Generate wrote the font";
  EXPECT_EQ(std::system((gRun->ots + " '" + ttf + "' > /dev/null 2>&1").c_str()), 0) << "ots-sanitize accepts it";
  FreeTypeArea written(ttf);
  ASSERT_TRUE(written.ok());
  int index = -1;
  for (int i = 0; i < written.GlyphCount(); ++i)
    if (written.GlyphName(i) == "l") index = i;
  ASSERT_GE(index, 0);
  EXPECT_GE(InkIoU(written.Render(index, kPpem / written.UnitsPerEm(), kOrigin, kOrigin, kBox, kBox),
                   EmboldenedSource(gRun->font, 'l', 10)),
            0.97)
      << "the generated l is the emboldened one";
  DrawWithThePens(fontWin);
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterStroke, ChangeWeightAndExpandStrokeUndoSaveReopenGenerate) {
  StrokeRun run;
  KIP_REQUIRE_FONT(run.font, "LiberationSans-Regular.ttf");
  run.ots = FindTool("ots-sanitize");
  ASSERT_FALSE(run.ots.empty()) << MissingText("ots-sanitize", "opentype-sanitizer");
  const std::string dir = MakeProgramFolders("kipstroke");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  run.work = dir + "/work";
  gRun = &run;
  const int status = RunKipwriterIn(dir, &Start, "KIP_STROKE_KEEP", "stroke");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
