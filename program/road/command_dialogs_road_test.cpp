// The element and metrics command dialogs in the real program, offscreen,
// on DejaVu Sans: a click on A, then through their keys Set Width
// (Ctrl+Alt+M), Transform (Ctrl+\), Clean Up Paths (Ctrl+Shift+C) and
// Expand Stroke (Ctrl+Shift+E), each one undo step that Undo takes back;
// then Selection info... (Ctrl+I) on the glyph, on a point of "a" and on
// the component of "Aacute" in their outline windows; Auto trace
// (Ctrl+Shift+T) of FreeType's 400-pixel "a" placed as the template of "a",
// in the font window (replacing) and in the outline window (adding).
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "road/character_render.h"
#include "road/font_window_drive.h"
#include "road/program_run.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/app/progress.h"
#include "kip/app/shell.h"
#include "kip/dialogs/command_dialogs.h"
#include "kip/dialogs/element_info_dialogs.h"
#include "kip/dialogs/glyph_info_dialog.h"
#include "kip/dialogs/transform_dialog.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/tool_protocol.h"
#include "kip/tools/tools.h"

namespace kip::testing {
namespace {

struct RoadRun {
  std::string font;
  bool finished = false;
};
RoadRun* gRun = nullptr;
std::vector<std::string> gAlerts;

// Undo on the glyph's own history (where each glyph's steps go, as its
// outline window would undo them).
Obj gView = nullptr;
Obj gGlyph = nullptr;
void Undo(Application*) {
  Obj manager = DVGetDocMan(gView);
  Send<sel::DMAttachCharBB_t>(manager, gGlyph);
  Send<sel::DMCharBBsPush_t>(manager, gGlyph);
  Send<sel::DoUndo_t>(gView, 120, 0);
  Send<sel::DMCharBBsPop_t>(manager, gGlyph);
  Send<sel::DMDetachCharBB_t>(manager, gGlyph);
  QApplication::processEvents();
}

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

FixRect BBox(Obj glyph) {
  FixRect r = kFixRectEmpty;
  CharGetBBox(glyph, &r);
  return r;
}

// The contours of the glyph's outline (component references left out).
std::vector<Obj> ContoursOf(Obj glyph) {
  std::vector<Obj> out;
  Obj list = Send<sel::GetPathList_t>(TagDictGet(glyph, tag::path));
  for (int32_t i = 0; list && i < MListSize(list); ++i)
    if (Obj p = MListAt(list, i); p && !ObjectIsKindOf(p, kClass_GenericCompPath)) out.push_back(p);
  return out;
}

Obj GlyphOfNumber(Obj font, int32_t number) {
  Obj chars = TagDictGet(font, tag::chars);
  return chars && LODictKnown(chars, number) ? LODictGet(chars, number) : nullptr;
}

double UserOf(Obj font, Fixed internal) {
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  const double user = TagDictKnown(font, tag::UserEm) ? FixedToDouble(TagDictGetMReal(font, tag::UserEm)) : em;
  return FixedToDouble(internal) * user / em;
}

// fontTools' view of DejaVu Sans: "P x y" for the on-curve points of "a"
// (the implied ones between two off-curve points included), "C x y" for the offsets of Aacute's components.
constexpr const char* kElementOracle = R"PY(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
glyf = f['glyf']
cmap = f.getBestCmap()
g = glyf[cmap[ord('a')]]
coords, ends, flags = g.getCoordinates(glyf)
start = 0
for end in ends:
    pts = list(zip(coords, flags))[start:end + 1]
    start = end + 1
    n = len(pts)
    for i, ((x, y), on) in enumerate(pts):
        if on & 1:
            print("P", x, y)
        else:
            (nx, ny), non = pts[(i + 1) % n]
            if not non & 1:
                print("P", (x + nx) / 2, (y + ny) / 2)
c = glyf[cmap[0xC1]]
for comp in getattr(c, 'components', []):
    print("C", comp.x, comp.y)
)PY";

struct ElementOracle {
  std::vector<std::pair<double, double>> points;
  std::vector<std::pair<double, double>> offsets;
};
ElementOracle RunElementOracle(const std::string& font) {
  ElementOracle o;
  bool ran = false;
  std::istringstream lines(RunPythonScript(kElementOracle, {font}, &ran));
  std::string kind;
  double x = 0, y = 0;
  while (lines >> kind >> x >> y) (kind == "P" ? o.points : o.offsets).emplace_back(x, y);
  EXPECT_TRUE(ran) << "fontTools oracle";
  return o;
}

bool Near(const std::vector<std::pair<double, double>>& set, double x, double y) {
  return std::any_of(set.begin(), set.end(),
                     [&](const auto& p) { return std::abs(p.first - x) < 0.01 && std::abs(p.second - y) < 0.01; });
}

// Point Information on a point of "a" and Composite Information on the
// component of "Aacute", each in its outline window through Ctrl+I.
void DriveElementInfo(Application* app, Obj fw, Obj font) {
  const ElementOracle oracle = RunElementOracle(gRun->font);
  ASSERT_FALSE(oracle.points.empty());
  const int32_t a = FontCharNumForUnicode(font, 'a');
  ASSERT_GE(a, 0);
  Obj ow = DoubleClickGlyphCell(fw, a);
  ASSERT_NE(ow, nullptr) << "a double click on a opens its outline window";
  Obj ov = OutlineWinView(ow);
  Obj glyph = OLViewCharacter(ov);
  ASSERT_NE(glyph, nullptr);
  gView = ov;
  gGlyph = glyph;
  std::vector<Obj> contours = ContoursOf(glyph);
  ASSERT_EQ(contours.size(), 2u) << "a has two contours";
  const int32_t n0 = Send<sel::PathCountTriples_t>(contours[0]);
  ASSERT_GE(n0, 4);
  // The third point of the first contour selected.
  PathTriple t;
  Send<sel::PathGetTriple_t>(contours[0], 2, &t);
  t.anchor.flags |= kPointSelected;
  Send<sel::PathSetTriple_t>(contours[0], 2, &t);
  const std::vector<Fixed> before = Points(glyph);
  const QString of = QStringLiteral(" of %1").arg(n0);
  bool shown = WithDialog<PointInfoWindow>(app, Qt::Key_I, Qt::ControlModifier, [&](PointInfoWindow* d) {
    EXPECT_EQ(d->pointLabel()->text(), QStringLiteral("3") + of);
    EXPECT_EQ(d->pathLabel()->text(), QStringLiteral("1 of 2"));
    EXPECT_NEAR(d->field(10)->value(), UserOf(font, t.anchor.x), 0.006);
    EXPECT_NEAR(d->field(11)->value(), UserOf(font, t.anchor.y), 0.006);
    EXPECT_NEAR(d->field(17)->value(), UserOf(font, t.out.x), 0.006);
    EXPECT_TRUE(Near(oracle.points, d->field(10)->value(), d->field(11)->value()))
        << "fontTools has the point " << d->field(10)->value() << " " << d->field(11)->value();
    d->next()->click();
    EXPECT_EQ(d->pointLabel()->text(), QStringLiteral("4") + of);
    d->previous()->click();
    EXPECT_EQ(d->pointLabel()->text(), QStringLiteral("3") + of);
    // "On point" puts the control on the anchor; off again, it goes back.
    const double inX = d->field(13)->value(), inY = d->field(14)->value();
    const bool wasOn = d->inOnPoint()->isChecked();
    if (!wasOn) {
      d->inOnPoint()->click();
      EXPECT_EQ(d->field(13)->value(), d->field(10)->value());
      EXPECT_EQ(d->field(14)->value(), d->field(11)->value());
      d->inOnPoint()->click();
      EXPECT_EQ(d->field(13)->value(), inX);
      EXPECT_EQ(d->field(14)->value(), inY);
    }
    // Typing the anchor into the outgoing control checks its box.
    const double outX = d->field(17)->value(), outY = d->field(18)->value();
    d->field(17)->setValue(d->field(10)->value());
    d->field(18)->setValue(d->field(11)->value());
    EXPECT_TRUE(d->outOnPoint()->isChecked());
    d->field(17)->setValue(outX);
    d->field(18)->setValue(outY);
    // The contour is closed: the point becomes its first.
    ASSERT_TRUE(d->makeFirst()->isEnabled());
    d->makeFirst()->click();
    EXPECT_EQ(d->pointLabel()->text(), QStringLiteral("1") + of);
    // A value typed just before OK is kept.
    d->field(10)->setValue(d->field(10)->value() + 10);
    QTest::keyClick(d, Qt::Key_Return);
  });
  EXPECT_TRUE(shown) << "Ctrl+I with one point selected opens Point Information";
  contours = ContoursOf(glyph);
  ASSERT_EQ(contours.size(), 2u);
  PathTriple first;
  Send<sel::PathGetTriple_t>(contours[0], 0, &first);
  EXPECT_NEAR(UserOf(font, first.anchor.x), UserOf(font, t.anchor.x) + 10, 0.01) << "moved and made first";
  EXPECT_EQ(first.anchor.y, t.anchor.y);
  Undo(app);
  EXPECT_TRUE(before == Points(glyph)) << "Undo gives the path back";
  // Cancel leaves the outline as it was.
  WithDialog<PointInfoWindow>(app, Qt::Key_I, Qt::ControlModifier, [&](PointInfoWindow* d) {
    d->field(11)->setValue(d->field(11)->value() - 50);
    d->Store();
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_TRUE(before == Points(glyph)) << "Cancel";

  // Composite Information on Aacute's accent (or its first component).
  const int32_t aacute = FontCharNumForUnicode(font, 0xC1);
  ASSERT_GE(aacute, 0);
  Obj cw = DoubleClickGlyphCell(fw, aacute);
  ASSERT_NE(cw, nullptr);
  Obj cv = OutlineWinView(cw);
  Obj composite = OLViewCharacter(cv);
  gView = cv;
  gGlyph = composite;
  Obj list = Send<sel::GetPathList_t>(TagDictGet(composite, tag::path));
  Obj component = nullptr;
  for (int32_t i = 0; list && i < MListSize(list) && !component; ++i)
    if (Obj p = MListAt(list, i); p && ObjectIsKindOf(p, kClass_CharCompPath)) component = p;
  ASSERT_NE(component, nullptr) << "Aacute is a composite";
  Send<sel::SetUserPathFlags_t>(component, Send<sel::GetUserPathFlags_t>(component) | 0x1);
  const int32_t base = Send<sel::GetCharNum_t>(component);
  Matrix m;
  Send<sel::GetMatrix_t>(component, &m, nullptr);
  const double x0 = UserOf(font, DoubleToFixed(m.real(kMtx)));
  // A number with no glyph, when the font leaves one free.
  Obj chars = TagDictGet(font, tag::chars);
  int32_t missing = -1;
  for (int32_t k = 1; k < 32767 && missing < 0; ++k)
    if (!LODictKnown(chars, k)) missing = k;
  gAlerts.clear();
  std::vector<std::string> seen;
  shown = WithDialog<CompositeInfoWindow>(app, Qt::Key_I, Qt::ControlModifier, [&](CompositeInfoWindow* d) {
    EXPECT_EQ(d->base()->value(), base);
    EXPECT_NEAR(d->x()->value(), x0, 0.01);
    EXPECT_TRUE(Near(oracle.offsets, d->x()->value(), d->y()->value()))
        << "fontTools' offset " << d->x()->value() << " " << d->y()->value();
    // Its own number: the field goes back, silently, the dialog stays.
    d->base()->setValue(aacute);
    d->accept();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->base()->value(), base);
    EXPECT_TRUE(gAlerts.empty());
    if (missing >= 0 && missing <= d->base()->maximum()) {
      d->base()->setValue(missing);
      d->accept();
      EXPECT_TRUE(d->isVisible());
      EXPECT_NE(d->base()->value(), missing) << "the nearest glyph replaces a missing one";
      EXPECT_TRUE(LODictKnown(chars, d->base()->value()));
      seen = gAlerts;
    }
    d->base()->setValue(base);
    d->x()->setValue(d->x()->value() + 10);
    QTest::keyClick(d, Qt::Key_Return);
  });
  EXPECT_TRUE(shown) << "Ctrl+I with one component selected opens Composite Information";
  if (missing >= 0) {
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("The value was out of bounds.", 0), 0u);
  }
  list = Send<sel::GetPathList_t>(TagDictGet(composite, tag::path));
  Obj moved = nullptr;
  for (int32_t i = 0; list && i < MListSize(list) && !moved; ++i)
    if (Obj p = MListAt(list, i); p && ObjectIsKindOf(p, kClass_CharCompPath)) moved = p;
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(Send<sel::GetCharNum_t>(moved), base);
  Send<sel::GetMatrix_t>(moved, &m, nullptr);
  EXPECT_NEAR(UserOf(font, DoubleToFixed(m.real(kMtx))), x0 + 10, 0.01) << "X + 10";
  Undo(app);
  list = Send<sel::GetPathList_t>(TagDictGet(composite, tag::path));
  for (int32_t i = 0; list && i < MListSize(list); ++i)
    if (Obj p = MListAt(list, i); p && ObjectIsKindOf(p, kClass_CharCompPath)) {
      Send<sel::GetMatrix_t>(p, &m, nullptr);
      EXPECT_NEAR(UserOf(font, DoubleToFixed(m.real(kMtx))), x0, 0.01) << "Undo";
      break;
    }

  // Hostile references (as a .kip could hold them): B and C use each
  // other, and D..Y chain each to the next.  The base check ends on the
  // loop, and a chain deeper than 16 counts as leading back.
  auto refer = [&](int32_t from, int32_t to) {
    Obj g = GlyphOfNumber(font, from);
    ASSERT_NE(g, nullptr);
    Obj comp = NewCharCompPath(font, MatrixFixedIdentity(), to);
    CompPathAppend(TagDictGet(g, tag::path), comp);  // the list holds the new reference
  };
  auto num = [&](char c) { return FontCharNumForUnicode(font, static_cast<unsigned char>(c)); };
  refer(num('B'), num('C'));
  refer(num('C'), num('B'));
  EXPECT_FALSE(ComponentLeadsTo(font, num('B'), aacute)) << "a loop elsewhere ends the walk";
  EXPECT_TRUE(ComponentLeadsTo(font, num('B'), num('C')));
  for (char c = 'D'; c < 'Y'; ++c) refer(num(c), num(static_cast<char>(c + 1)));
  EXPECT_FALSE(ComponentLeadsTo(font, num('T'), aacute)) << "five steps";
  EXPECT_TRUE(ComponentLeadsTo(font, num('D'), aacute)) << "21 steps: deeper than 16";
}

// FreeType's mono rendering of a character: rows top first, one byte a
// pixel (0 or 255), with the left column's x and the bottom row's y.
struct MonoGlyph {
  int w = 0, h = 0, left = 0, bottom = 0;
  std::vector<uint8_t> ink;
};
MonoGlyph RenderMono(const std::string& file, unsigned long character, int ppem) {
  MonoGlyph g;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return g;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, file.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, ppem) == 0 &&
      FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
    const FT_Bitmap& bm = face->glyph->bitmap;
    g.w = static_cast<int>(bm.width);
    g.h = static_cast<int>(bm.rows);
    g.left = face->glyph->bitmap_left;
    g.bottom = face->glyph->bitmap_top - g.h;
    g.ink.resize(static_cast<size_t>(g.w) * g.h);
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x)
        g.ink[static_cast<size_t>(y) * g.w + x] = (bm.buffer[y * bm.pitch + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return g;
}

// The mono rendering as the template of the glyph: one Bitmap whose pixels
// span ppem to the em, in the document's background character.
void PlaceTemplate(Obj font, Obj glyph, const MonoGlyph& g, int ppem) {
  const FixRect bounds{FixedFromInt(g.left), FixedFromInt(g.bottom), FixedFromInt(g.left + g.w - 1),
                       FixedFromInt(g.bottom + g.h - 1)};
  Obj bitmap = Send<sel::NewBitmap_t>(kClass_Bitmap, &bounds);
  HeldRef holdBitmap(bitmap);
  for (int r = 0; r < g.h; ++r) {
    const int y = g.bottom + g.h - 1 - r;
    for (int x = 0; x < g.w;) {
      if (!g.ink[static_cast<size_t>(r) * g.w + x]) {
        ++x;
        continue;
      }
      int end = x;
      while (end + 1 < g.w && g.ink[static_cast<size_t>(r) * g.w + end + 1]) ++end;
      BMFillRect(bitmap, FixRect{FixedFromInt(g.left + x), FixedFromInt(y), FixedFromInt(g.left + end), FixedFromInt(y)},
                 kBitmapModeInk);
      x = end + 1;
    }
  }
  const Fixed d = FixedDiv(TagDictGetMReal(font, tag::em), FixedFromInt(ppem));
  Matrix m;
  MatrixSetScale(&m, d, d);
  MatrixSetFlags(&m, true);
  BMSetMatrix(bitmap, m);
  Obj doc = TagDictGet(font, tag::document);
  ASSERT_NE(doc, nullptr);
  Obj tmpl = BGGetChar(TagDictGet(doc, tag::background), TagDictGetLong(glyph, tag::charNum), font);
  Obj list = Send<sel::NewMList_t>(kClass_MListExt);
  MListSetClass(list, kClass_Bitmap);
  TagDictPutObj(tmpl, tag::bits, kTagPutAdopt, list);
  MListInsLast(list, bitmap);
}

// Auto trace of "a" from FreeType's 400-pixel mono rendering placed as its
// template: in the font window the outline is replaced (its drawing at that
// size against the template: ink IoU >= 0.95), in the outline window the
// traced contours are added; each one undo step; Stop in the progress
// window leaves the glyph as it was.
constexpr int kTracePpem = 400;
MonoGlyph gTemplate;

// The template goes in before any window of "a" opens (a window finds its
// glyph's template as it opens).
void PlaceTemplateOfA(Obj font) {
  const int32_t a = FontCharNumForUnicode(font, 'a');
  ASSERT_GE(a, 0);
  Obj glyph = GlyphOfNumber(font, a);
  ASSERT_NE(glyph, nullptr);
  gTemplate = RenderMono(gRun->font, 'a', kTracePpem);
  ASSERT_GT(gTemplate.w, 0);
  PlaceTemplate(font, glyph, gTemplate, kTracePpem);
}

void DriveAutoTrace(Application* app, Obj fw, Obj font) {
  constexpr int kPpem = kTracePpem;
  const MonoGlyph& mono = gTemplate;
  const int32_t a = FontCharNumForUnicode(font, 'a');
  Obj glyph = GlyphOfNumber(font, a);
  ASSERT_NE(glyph, nullptr);
  // The outline window of "a" (Selection info opened it).
  Obj ow = nullptr;
  for (Obj w : WindowsOf(kClass_OutlineWin))
    if (OLViewCharacter(OutlineWinView(w)) == glyph) ow = w;
  ASSERT_NE(ow, nullptr);
  Send<sel::MWinOrderFront_t>(fw);
  ASSERT_TRUE(ClickGlyphCell(fw, a));
  gView = FontWinView(fw);
  gGlyph = glyph;
  const std::vector<Fixed> before = Points(glyph);
  auto trace = [&](std::function<void(AutoTraceWindow*)> drive) {
    return WithDialog<AutoTraceWindow>(app, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, std::move(drive));
  };
  EXPECT_TRUE(trace([](AutoTraceWindow* d) {
    d->easy()->setChecked(true);
    d->curveFitField()->setValue(5);
    QTest::keyClick(d, Qt::Key_Return);
  })) << "Ctrl+Shift+T opens Auto Trace";
  ASSERT_EQ(ContoursOf(glyph).size(), 2u) << "the outline replaced by the traced a";
  const double s = kPpem / FixedToDouble(TagDictGetMReal(font, tag::em));
  std::vector<uint8_t> drawn = RenderCharacterContours(glyph, s, -mono.left, -mono.bottom, mono.w, mono.h);
  for (uint8_t& v : drawn) v = v >= 128 ? 255 : 0;
  const double iou = InkIoU(drawn, mono.ink);
  std::fprintf(stderr, "auto trace of a at %d px: ink IoU %.4f\n", kPpem, iou);
  EXPECT_GE(iou, 0.95);
  Undo(app);
  EXPECT_TRUE(before == Points(glyph)) << "one undo step gives the outline back";

  // Stop in the progress window during the trace: the glyph is unchanged
  // and the stop is silent.  The clock runs fast so that every poll pumps.
  int64_t fake = 0;
  SetProgressClock([&fake] { return fake += 40; });
  int pumps = 0;
  auto* stopper = new QTimer(qApp);
  QObject::connect(stopper, &QTimer::timeout, [&] {
    if (!ProgressIsOpen() || ++pumps != 3) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(ProgressDialog(), &press);
  });
  const size_t alerts = gAlerts.size();
  trace([stopper](AutoTraceWindow* d) {
    stopper->start(0);
    QTest::keyClick(d, Qt::Key_Return);
  });
  stopper->stop();
  delete stopper;
  SetProgressClock(nullptr);
  EXPECT_GE(pumps, 3) << "the trace polls its progress window";
  EXPECT_TRUE(before == Points(glyph)) << "stopped: unchanged";
  EXPECT_EQ(gAlerts.size(), alerts) << "the stop is silent";

  // The outline window adds the traced contours to the glyph's own.
  // It becomes the key window as a click on it makes it.
  QMdiArea* mdi = app->Frame() ? app->Frame()->Mdi() : nullptr;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(WindowOuter(ow)); mdi && sub) mdi->setActiveSubWindow(sub);
  QApplication::processEvents();
  if (AppKeyWindow() != ow) Send<sel::_MAppSetKeyWindow_t>(ApplicationObject(), ow);
  gView = OutlineWinView(ow);
  ASSERT_NE(OLViewTemplate(gView), nullptr) << "the outline window shows the template";
  EXPECT_TRUE(trace([](AutoTraceWindow* d) { QTest::keyClick(d, Qt::Key_Return); }))
      << "Ctrl+Shift+T in the outline window";
  EXPECT_EQ(ContoursOf(glyph).size(), 4u) << "added to the outline";
  Undo(app);
  EXPECT_TRUE(before == Points(glyph)) << "Undo in the outline window";
}

void Drive() {
  Application* app = Application::Instance();
  const std::vector<Obj> fonts = OpenFontThroughPrompt(app, gRun->font);
  ASSERT_EQ(fonts.size(), 1u);
  Obj fw = fonts.front();
  Obj font = FontWinFont(fw);
  const int32_t a = FontCharNumForUnicode(font, 'A');
  ASSERT_GE(a, 0);
  Obj fv = FontWinView(fw);
  ASSERT_TRUE(ClickGlyphCell(fw, a));
  Obj selection = CurrentCharSelection();
  ASSERT_EQ(selection ? MListSize(selection) : 0, 1) << "the click selects A";
  Obj glyph = MListAt(selection, 0);
  HeldRef holdGlyph(glyph);
  PlaceTemplateOfA(font);
  if (::testing::Test::HasFatalFailure()) return;
  gView = fv;
  gGlyph = glyph;

  // Set Width: change by 10 units, then Undo.
  const Fixed width = TagDictGetMReal(glyph, tag::width);
  EXPECT_TRUE(WithDialog<SetWidthWindow>(app, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier,
                                         [](SetWidthWindow* d) {
                                           d->field(1)->setValue(10);
                                           QTest::keyClick(d, Qt::Key_Return);
                                         }))
      << "Ctrl+Alt+M opens Set Width";
  EXPECT_EQ(TagDictGetMReal(glyph, tag::width), width + EmScaleFromUser(FixedFromInt(10)));
  Undo(app);
  EXPECT_EQ(TagDictGetMReal(glyph, tag::width), width);

  // Transform: flip horizontally about the glyph origin mirrors at x = 0;
  // the width stays (no scale step); Undo gives the outline back.
  const std::vector<Fixed> before = Points(glyph);
  ASSERT_FALSE(before.empty());
  const FixRect box = BBox(glyph);
  EXPECT_TRUE(WithDialog<TransformWindow>(app, Qt::Key_Backslash, Qt::ControlModifier, [](TransformWindow* d) {
    d->centre()->setCurrentIndex(kCentreOrigin - 1);
    d->kind(0)->setCurrentIndex(kTransformFlip - 1);
    d->flip(0, 0)->setChecked(true);
    QTest::keyClick(d, Qt::Key_Return);
  })) << "Ctrl+\\ opens Transform";
  const FixRect flipped = BBox(glyph);
  EXPECT_NEAR(FixedToDouble(flipped.left), -FixedToDouble(box.right), 0.01);
  EXPECT_NEAR(FixedToDouble(flipped.right), -FixedToDouble(box.left), 0.01);
  EXPECT_EQ(TagDictGetMReal(glyph, tag::width), width);
  Undo(app);
  const FixRect undone = BBox(glyph);
  EXPECT_EQ(undone.left, box.left);
  EXPECT_EQ(undone.right, box.right);
  EXPECT_TRUE(before == Points(glyph)) << "Undo restores the outline";

  // A 3D rotation in the XY plane maps the outline as the plane rotation
  // does; a perspective step after a turn about the x axis foreshortens it
  // (width kept); each one undo step.
  auto transformWith = [&](uint16_t kind, double value, double yz = 0, bool perspective = false) {
    return WithDialog<TransformWindow>(app, Qt::Key_Backslash, Qt::ControlModifier, [=](TransformWindow* d) {
      d->centre()->setCurrentIndex(kCentreOrigin - 1);
      for (int i = 1; i < 4; ++i) d->kind(i)->setCurrentIndex(kTransformNothing - 1);
      d->kind(0)->setCurrentIndex(kind - 1);
      d->field(0, 0)->setValue(value);
      if (kind == kTransformRotate3D) {
        d->field(0, 1)->setValue(0);
        d->field(0, 2)->setValue(yz);
      }
      if (perspective) {
        d->kind(1)->setCurrentIndex(kTransformPerspective - 1);
        d->field(1, 0)->setValue(1000);
        d->point(1)->setCurrentIndex(kCentreSelection - 1);
      }
      QTest::keyClick(d, Qt::Key_Return);
    });
  };
  ASSERT_TRUE(transformWith(kTransformRotate, 90));
  const std::vector<Fixed> plane = Points(glyph);
  Undo(app);
  ASSERT_TRUE(transformWith(kTransformRotate3D, 90));
  const std::vector<Fixed> spatial = Points(glyph);
  ASSERT_EQ(plane.size(), spatial.size());
  ASSERT_FALSE(plane == before);
  double worst = 0;
  for (size_t i = 0; i < plane.size(); ++i) worst = std::max(worst, std::abs(FixedToDouble(plane[i] - spatial[i])));
  EXPECT_LT(worst, 0.01) << "3D Rotate XY 90 against Rotate 90";
  Undo(app);
  EXPECT_TRUE(before == Points(glyph));
  ASSERT_TRUE(transformWith(kTransformRotate3D, 0, 40));
  const std::vector<Fixed> turned = Points(glyph);
  EXPECT_FALSE(before == turned) << "turned about the x axis";
  Undo(app);
  ASSERT_TRUE(transformWith(kTransformRotate3D, 0, 40, true));
  const std::vector<Fixed> foreshortened = Points(glyph);
  EXPECT_FALSE(before == foreshortened);
  EXPECT_FALSE(turned == foreshortened) << "the perspective foreshortens";
  EXPECT_EQ(TagDictGetMReal(glyph, tag::width), width);
  Undo(app);
  EXPECT_TRUE(before == Points(glyph)) << "Undo after the perspective";

  // The Scale tool's set-up opens Transform with Scale first; a uniform
  // scale of 8000 % pushes A past 8 ems: failure 12060 is reported and the
  // glyph keeps its outline and width.
  Obj scaleTool = NewToolOf(kClass_ScaleTool, nullptr);
  bool scaleFirst = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<TransformWindow*>(w); d && d->isVisible()) {
        scaleFirst = d->kind(0)->currentIndex() + 1 == kTransformScale;
        d->kind(0)->setCurrentIndex(kTransformScaleUniform - 1);
        d->field(0, 0)->setValue(8000);
        d->centre()->setCurrentIndex(kCentreOrigin - 1);
        QTest::keyClick(d, Qt::Key_Return);
      }
  });
  gAlerts.clear();
  const CaughtFailure pushed = CatchFailure([&] { Send<sel::ToolEditParms_t>(scaleTool); });
  ObjectRelease(scaleTool);
  EXPECT_TRUE(scaleFirst) << "the Scale tool presets Scale";
  const bool reported = pushed.code == 12060 ||
                        std::any_of(gAlerts.begin(), gAlerts.end(), [](const std::string& a) {
                          return a.find("outside the bounds of the edit area") != std::string::npos;
                        });
  EXPECT_TRUE(reported) << "failure " << pushed.code;
  EXPECT_TRUE(before == Points(glyph));
  EXPECT_EQ(TagDictGetMReal(glyph, tag::width), width);

  // Expand Stroke: a width of 0 changes nothing (no undo step); 20 does.
  EXPECT_TRUE(WithDialog<ExpandStrokeWindow>(app, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier,
                                             [](ExpandStrokeWindow* d) {
                                               d->normal()->setChecked(true);
                                               d->width()->setValue(0);
                                               QTest::keyClick(d, Qt::Key_Return);
                                             }))
      << "Ctrl+Shift+E opens Expand Stroke";
  EXPECT_TRUE(before == Points(glyph));
  WithDialog<ExpandStrokeWindow>(app, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, [](ExpandStrokeWindow* d) {
    d->width()->setValue(20);
    QTest::keyClick(d, Qt::Key_Return);
  });
  EXPECT_FALSE(before == Points(glyph)) << "stroked";
  Undo(app);
  EXPECT_TRUE(before == Points(glyph)) << "one undo step";

  // Clean Up Paths: the dialog's OK runs the clean-up; Undo restores.
  EXPECT_TRUE(WithDialog<CleanUpWindow>(app, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier,
                                        [](CleanUpWindow* d) {
                                          d->extrema()->setChecked(true);
                                          d->simplify()->setChecked(true);
                                          d->slider()->setValue(5);
                                          QTest::keyClick(d, Qt::Key_Return);
                                        }))
      << "Ctrl+Shift+C opens Clean Up Paths";
  if (before != Points(glyph)) Undo(app);
  EXPECT_TRUE(before == Points(glyph));
  // Glyph Information (Ctrl+I with nothing inside A selected): the name
  // and Unicode value as the font has them; a bad name, a bad value and a
  // name another glyph has (Cancel on its alert) keep the dialog open.
  gAlerts.clear();
  std::vector<std::string> seen;
  EXPECT_TRUE(WithDialog<GlyphInfoWindow>(app, Qt::Key_I, Qt::ControlModifier, [&](GlyphInfoWindow* d) {
    ASSERT_FALSE(d->several());
    EXPECT_EQ(d->nameField()->text(), QStringLiteral("A"));
    EXPECT_EQ(d->unicodeField()->text(), QStringLiteral("0041"));
    for (const char* name : {"1abc", "a-b", "B"}) {
      d->nameField()->setText(QString::fromUtf8(name));
      d->accept();
      EXPECT_TRUE(d->isVisible()) << name;
    }
    d->nameField()->setText(QStringLiteral("A"));
    for (const char* value : {"110000", "zz"}) {
      d->unicodeField()->setText(QString::fromUtf8(value));
      d->accept();
      EXPECT_TRUE(d->isVisible()) << value;
    }
    d->unicodeField()->setText(QStringLiteral("0041"));
    d->fromName()->click();
    EXPECT_EQ(d->unicodeField()->text(), QStringLiteral("0041")) << "agl: A is U+0041";
    seen = gAlerts;
    QTest::keyClick(d, Qt::Key_Escape);
  })) << "Ctrl+I opens Glyph Information";
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].rfind("Cannot use glyph name", 0), 0u);
  EXPECT_EQ(seen[1].rfind("Cannot use glyph name", 0), 0u);
  EXPECT_EQ(seen[2].rfind("Two glyphs share the same name", 0), 0u);
  EXPECT_EQ(seen[3].rfind("The value was out of bounds.", 0), 0u);

  // The Type 3 section: collapsed at first; open, plain (no warning texts);
  // a stroke brings the texts; OK gives A a stroked style, Undo takes it
  // back.
  Obj styleBefore = TagDictGet(glyph, tag::style);
  const int32_t flagsBefore = styleBefore ? TagDictGetLong(styleBefore, tag::flags) : 0;
  EXPECT_TRUE(WithDialog<GlyphInfoWindow>(app, Qt::Key_I, Qt::ControlModifier, [&](GlyphInfoWindow* d) {
    EXPECT_EQ(d->sectionState(), 0);
    EXPECT_FALSE(d->fill()->isVisible());
    d->type3()->setChecked(true);
    EXPECT_TRUE(d->fill()->isVisible());
    ASSERT_TRUE(d->fill()->isChecked());
    EXPECT_EQ(d->sectionState(), 1) << "a plain filled outline shows no warning";
    EXPECT_FALSE(d->weight()->isEnabled());
    d->stroke()->setChecked(true);
    EXPECT_EQ(d->sectionState(), 2);
    EXPECT_TRUE(d->weight()->isEnabled());
    d->weight()->setValue(10);
    d->cap(1)->setChecked(true);
    d->join(2)->setChecked(true);
    d->type3()->setChecked(false);
    EXPECT_EQ(d->sectionState(), 0) << "collapsed again";
    QTest::keyClick(d, Qt::Key_Return);
  }));
  Obj stroked = TagDictGet(glyph, tag::style);
  ASSERT_NE(stroked, nullptr);
  EXPECT_EQ(TagDictGetLong(stroked, tag::flags) & 0x7F, 0x40 | (1 << 2) | (2 << 4));
  EXPECT_NEAR(UserOf(TagDictGet(glyph, tag::font), TagDictGetMReal(stroked, tag::strokeWidth)), 10, 0.01);
  Undo(app);
  Obj styleAfter = TagDictGet(glyph, tag::style);
  EXPECT_EQ(styleAfter ? TagDictGetLong(styleAfter, tag::flags) : 0, flagsBefore) << "Undo restores the style";
  DriveElementInfo(app, fw, font);
  if (::testing::Test::HasFatalFailure()) return;
  DriveAutoTrace(app, fw, font);
  if (::testing::Test::HasFatalFailure()) return;
  gRun->finished = true;
}

void Start() {
  WhenProgramIdle([](Application* app) {
    SetAlertAnswerHook([](const AlertContent& c) {
      gAlerts.push_back(c.message + " " + c.explanation);
      // Cancel on the conflict alerts keeps the glyph as it is.
      return c.message.rfind("Two glyphs", 0) == 0 ? static_cast<int>(kAlertIdCancel) : 1;
    });
    const CaughtFailure f = CatchFailure([] { Drive(); });
    EXPECT_FALSE(f.failed) << "failure " << f.code << " " << f.value;
    SetAlertAnswerHook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QuitDiscardingFontChanges(app);
  });
}

TEST(KipwriterCommandDialogs, SetWidthTransformStrokeAndCleanUpThroughTheirKeys) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  RoadRun run{font};
  gRun = &run;
  const std::string dir = MakeProgramFolders("kipcmddlg");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_CMDDLG_KEEP", "command dialogs"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
