// The outline window and view on documents from the model's test loader:
// glyphs against FreeType's grey rendering at the same scale and origin,
// metric lines and fitting against fontTools (outline_oracle.py, once per
// font), point markers against the model's points, Nimbus Sans hints from
// t1disasm, edits and undo, the overlay chain as a table of cases with
// recording draw procedures, the drawing routines and hostile inputs.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "kip/model/clusters.h"
#include "kip/model/feedback.h"
#include "kip/model/guidelines.h"
#include "kip/model/hints.h"
#include "kip/model/paths.h"
#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/runtime/object_trace.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/value_classes.h"
#include "kip/views/edit_drawing.h"
#include "kip/app/controls.h"
#include "kip/views/font_window.h"
#include "kip/views/info_view.h"
#include "kip/views/layer_window.h"
#include "kip/views/layers.h"
#include "kip/views/lock_view.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/overlay.h"
#include "kip/views/tool_protocol.h"
#include "kip/testing/fixed_number.h"
#include "hint_support.h"
#include "support/font_fixture.h"
#include "support/freetype_render.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
double D(Fixed f) { return FixedToDouble(f); }

// ---- fonts and fontTools' metrics ----
struct OracleBox {
  int advance = 0;
  bool hasBox = false;
  double box[4] = {0, 0, 0, 0};
};
struct OutlineCase {
  bool ok = false;
  std::string error, path;
  FontDump dump;
  std::map<std::string, OracleBox> oracle;
};

const OutlineCase& LoadOutlineCase(const char* file, int member = 0, int limit = kMaxFontGlyphs) {
  static std::map<std::string, OutlineCase> cache;
  OutlineCase& c = cache[file];
  if (c.ok || !c.error.empty()) return c;
  c.path = FindFont(file);
  if (c.path.empty()) {
    c.error = MissingText(file, "fonts");
    return c;
  }
  FailFrame frame;
  if (!DumpFont(c.path, member, limit, &c.dump, &c.error, true, false)) return c;
  std::string outPattern = ::kip::testing::TempBase() + "/kip_outline_oracle_XXXXXX";
  char* out = outPattern.data();
  const int fd = mkstemp(out);
  if (fd < 0) {
    c.error = "no temporary file";
    return c;
  }
  close(fd);
  const std::string command = std::string(Python()) + " " + KIP_VIEWS_TEST_DIR + "/data/outline_oracle.py " + c.path +
                              " " + std::to_string(member) + " " + out + " " + std::to_string(limit) + " 2>&1";
  if (std::system(command.c_str()) != 0) {
    c.error = "outline_oracle.py failed: " + command;
    return c;
  }
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    ls.imbue(std::locale::classic());
    std::string name, b[4];
    OracleBox o;
    ls >> name >> o.advance >> b[0] >> b[1] >> b[2] >> b[3];
    if (b[0] != "-") {
      o.hasBox = true;
      for (int i = 0; i < 4; ++i) o.box[i] = std::stod(b[i]);
    }
    c.oracle[name] = o;
  }
  std::remove(out);
  c.ok = !c.oracle.empty();
  if (!c.ok) c.error = "outline_oracle.py wrote nothing";
  return c;
}

#define LOAD_OUTLINE_OR_FAIL(var, ...)             \
  const OutlineCase& var = LoadOutlineCase(__VA_ARGS__); \
  if (!var.ok) {                                   \
    if (OraclesRequired()) FAIL() << var.error;    \
    GTEST_SKIP() << var.error;                     \
  }

// ---- pictures ----
FixRect Visible(Obj v) {
  FixRect r;
  Send<sel::MViewGetVisibleRect_t>(v, &r);
  return r;
}
// Draws the view whole and answers the root buffer's pixels.
QImage Picture(Obj v) {
  OLViewSetFlags(v, kOLDirty, 0);
  const CaughtFailure f = CatchFailure([&] { Send<sel::MViewDisplay_t>(v, nullptr, 0); });
  EXPECT_FALSE(f.failed) << f.code << " " << f.value;
  Obj b = OverlayBufferCanvas(OLViewRootOverlay(v));
  if (!b) return QImage();
  return CanvasImage(b)->copy();
}
// Pixel (column, row from the top) of a view point in the picture.
QPointF PixelOf(Obj v, const QImage& img, Fixed x, Fixed y) {
  const FixRect vis = Visible(v);
  const double s = D(OLViewScale(v));
  return QPointF((D(x) - D(vis.left)) * s, img.height() - (D(y) - D(vis.bottom)) * s);
}

class OutlineTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallFontWindowClasses();
    InstallOutlineWindowClasses();
    PortInit(33);
    InstallScreenPortProcs();  // the process port the program installs at start
    gdiplus_ = StartGdiplus();  // and its anti-aliased route
    PrefGetPtr(57)[0] = 0xFF;
    PrefSetValue(63, 2);
    PrefSetValue(64, 2);
    PrefGetPtr(47)[18] = 1;  // antialiased glyphs
  }
  void TearDown() override {
    // Glyph windows close before their font windows (a child closed with
    // its parent gives its handle back at once).
    for (int32_t i = MListSize(DocWindowList()) - 1; i >= 0; --i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_OutlineWin))
        CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    for (int32_t i = 0; i < MListSize(DocWindowList()); ++i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_FontWin))
        if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
    DocumentViewTest::TearDown();
    PortEnd();
    StopGdiplus(gdiplus_);
  }
  LoadedDoc* Load(const OutlineCase& c) {
    loaded_.push_back(std::make_unique<LoadedDoc>());
    LoadedDoc* d = loaded_.back().get();
    BuildLoadedDoc(c.dump, d);
    DocSetDM(d->doc, d->manager);
    return d;
  }
  // Opens the font window and the outline window of the code, sized w x h.
  Obj OpenGlyph(LoadedDoc* d, int32_t code, int w = 400, int h = 380) {
    font_ = FontWinOpenDocument(d->doc);
    view_ = nullptr;
    Obj ow = nullptr;
    const CaughtFailure f = CatchFailure([&] { ow = DoOpenOutlineChar(font_, code); });
    EXPECT_FALSE(f.failed) << "opening failed: " << f.code << " " << f.value;
    if (!ow) return nullptr;
    Send<sel::MWinSetSize_t>(ow, FixedFromInt(w), FixedFromInt(h));
    Obj v = OutlineWinView(ow);
    Send<sel::DoFitInWindow_t>(v, 0, 0);
    return ow;
  }
  Obj font_ = nullptr;
  uintptr_t gdiplus_ = 0;
};

#define OPEN_OR_FAIL(ow) \
  ASSERT_NE(ow, nullptr) << "no outline window";

std::vector<uint8_t> InkOf(const QImage& img) {
  std::vector<uint8_t> out(static_cast<size_t>(img.width() * img.height()));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) out[static_cast<size_t>(y * img.width() + x)] = 255 - qRed(img.pixel(x, y));
  return out;
}
// FreeType's rows run from the bottom of its bitmap in the coordinates we
// gave it, its buffer from the top: the same orientation as the picture.
std::vector<uint8_t> FreeTypeOf(FreeTypeFace& face, int index, Obj v, const QImage& img, int32_t upem) {
  const FixRect vis = Visible(v);
  const double s = D(OLViewScale(v));
  const double perUnit = s * 125.0 / upem;
  return face.Render(index, perUnit, -D(vis.left) * s, -D(vis.bottom) * s, img.width(), img.height());
}

// ---- opening, titles, keys ----

TEST_F(OutlineTest, DoubleClickOpensTheGlyphTitledWithNameAndUnicode) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj g = d->chars.at("g");
  const int32_t code = TagDictGetLong(g, tag::charNum);
  // As in the program: the windows live in the frame's MDI area, and the
  // program is active, so a window shown becomes key at once.
  static QMdiArea* area = nullptr;
  QMdiArea frame;
  area = &frame;
  const WindowAppHooks saved = CurrentWindowAppHooks();
  WindowAppHooks hooks = saved;
  hooks.mdiArea = [] { return static_cast<QWidget*>(area); };
  SetWindowAppHooks(hooks);
  frame.show();
  Obj app = ApplicationObject();
  Send<sel::MAppBecomeActive_t>(app);
  struct Restore {  // the windows close before the area goes
    Obj app;
    WindowAppHooks hooks;
    ~Restore() {
      for (int32_t i = MListSize(DocWindowList()) - 1; i >= 0; --i)
        if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_OutlineWin))
          CatchFailure([&] { Send<sel::MWinClose_t>(w); });
      for (int32_t i = MListSize(DocWindowList()) - 1; i >= 0; --i)
        if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_FontWin)) {
          if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
          CatchFailure([&] { Send<sel::MWinClose_t>(w); });
        }
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      Send<sel::MAppResignActive_t>(app);
      SetWindowAppHooks(hooks);
    }
  } restore{app, saved};
  Obj fw = FontWinOpenDocument(d->doc);
  // A double click on the glyph's cell opens it.
  Obj fv = FontWinView(fw);
  FontViewScrollToCell(fv, code);
  FixRect cell;
  ASSERT_TRUE(FontViewCellRect(fv, code, &cell));
  FixPoint wp;
  Send<sel::MViewPointToView_t>(fv, nullptr, (cell.left + cell.right) / 2, (cell.bottom + cell.top) / 2, &wp);
  QWidget* host = WindowHost(fw);
  ASSERT_NE(host, nullptr);
  const QPoint at(wp.x >> 16, host->height() - (wp.y >> 16));
  const int32_t before = MListSize(DocWindowList());
  QTest::mouseDClick(host, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(MListSize(DocWindowList()), before + 1);
  Obj ow = MListAt(DocWindowList(), before);
  ASSERT_TRUE(ObjectIsKindOf(ow, kClass_OutlineWin));
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(ow), Send<sel::MWinGetTitle_t>(fw) + ": g[0067]");
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(fw), "DejaVu Sans");
  EXPECT_EQ(OLViewCharacter(OutlineWinView(ow)), g);
  EXPECT_EQ(WinGetParent(ow), fw);
  // The opened window is key, and the characters its tools edit are its
  // glyph: the release of the double click does not post the font
  // window's selection over them.
  ASSERT_EQ(MDictGet(AppBaseBlackBoard(), InternMName("KeyView")), OutlineWinView(ow));
  Obj editing = CurrentCharSelection();
  ASSERT_NE(editing, nullptr);
  ASSERT_EQ(MListSize(editing), 1);
  EXPECT_EQ(MListAt(editing, 0), OLViewEditObject(OutlineWinView(ow)));
  // A glyph whose name implies nothing and has no Unicode: two asterisks.
  Obj ch = d->chars.at(".notdef");
  EXPECT_EQ(OutlineWindowTitle("DejaVu Sans", ch), "DejaVu Sans: .notdef[**]");
  // Titles are whole strings, however long.
  const std::string longTitle(10000, 'x');
  EXPECT_EQ(OutlineWindowTitle(longTitle, g), longTitle + ": g[0067]");
}

TEST_F(OutlineTest, ArrowKeysReachTheViewAndNeverScroll) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, TagDictGetLong(d->chars.at("g"), tag::charNum));
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  static std::vector<int32_t> keys;
  keys.clear();
  SetMethod<sel::MRespKeyDown_t>(kClass_OutlineView, [](Obj, int32_t key) { keys.push_back(key); });
  const FixRect before = Visible(v);
  QWidget* host = WindowHost(ow);
  for (Qt::Key k : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}) QTest::keyClick(host, k);
  EXPECT_EQ(keys, (std::vector<int32_t>{0x1025, 0x1026, 0x1027, 0x1028}));
  EXPECT_EQ(Visible(v).left, before.left);
  EXPECT_EQ(Visible(v).bottom, before.bottom);
  ClassSetMethodRaw(kClass_OutlineView, sel::MRespKeyDown, nullptr, MethodKind::None);
  ClassSetMethodRaw(kClass_OutlineView, sel::MRespKeyDown, ClassMethodAt(kClass_VNView, sel::MRespKeyDown),
                    ClassMethodKind(kClass_VNView, sel::MRespKeyDown));
}

TEST_F(OutlineTest, CtrlWheelZoomsBySummedNotchesAndTheWheelAloneScrolls) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, TagDictGetLong(d->chars.at("o"), tag::charNum));
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  QWidget* host = WindowHost(ow);
  const Fixed s0 = OLViewScale(v);
  const QPoint centre(host->width() / 2, host->height() / 2);
  auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent e(centre, host->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(host, &e);
  };
  wheel(60, Qt::ControlModifier);  // half a notch: nothing yet
  EXPECT_EQ(OLViewScale(v), s0);
  wheel(60, Qt::ControlModifier);  // the second half completes it
  EXPECT_NEAR(D(OLViewScale(v)) / D(s0), 1.25, 0.01);
  const Fixed s1 = OLViewScale(v);
  wheel(-120, Qt::ControlModifier);
  EXPECT_NEAR(D(OLViewScale(v)) / D(s1), 0.8, 0.01);
  // The wheel alone scrolls and keeps the scale.
  const Fixed s2 = OLViewScale(v);
  const FixRect before = Visible(v);
  wheel(-120, Qt::NoModifier);
  EXPECT_EQ(OLViewScale(v), s2);
  EXPECT_NE(Visible(v).bottom, before.bottom);
}

// ---- what the view shows ----

// Every glyph with an outline among the first 200: filled (preview) at
// fit, 25 % and 100 % against FreeType at the same scale and origin.
void ComparePreviews(const OutlineCase& c, int member, LoadedDoc* d, Obj v, int count, int mode, size_t first = 0) {
  FreeTypeFace face(c.path, member);
  ASSERT_TRUE(face.ok());
  OLViewSetLayerVisible(v, kLayerGuides, false);
  OLViewSetLayerVisible(v, kLayerTemplate, false);
  OLViewSetFlags(v, kOLPreview, kOLShowPoints);
  // The platform moves straight edges onto whole pixels to draw them crisp;
  // the geometry is compared without that.
  const int32_t snapping = std::exchange(GdiPathSnapping, 0);
  int checked = 0;
  for (size_t i = first; i < c.dump.glyphs.size() && checked < count; ++i) {
    const std::string& name = c.dump.glyphs[i].name;
    auto it = c.oracle.find(name);
    if (it == c.oracle.end() || !it->second.hasBox || !d->chars.count(name)) continue;
    ++checked;
    Send<sel::OLViewSwitchChar_t>(v, d->chars.at(name));
    {
      Send<sel::DoFitInWindow_t>(v, 0, 0);
      if (mode > 0) {
        const Fixed scale = Send<sel::OLViewMagnifyScale_t>(v, mode == 1 ? 2 : 4);
        const OracleBox& o = it->second;
        const double unit = 125.0 / c.dump.unitsPerEm;
        Send<sel::ApexViewZoom_t>(v, scale, F((o.box[0] + o.box[2]) / 2 * unit), F((o.box[1] + o.box[3]) / 2 * unit));
      }
      const QImage img = Picture(v);
      ASSERT_FALSE(img.isNull());
      const double iou = InkIoU(InkOf(img), FreeTypeOf(face, static_cast<int>(i), v, img, c.dump.unitsPerEm));
      EXPECT_GE(iou, 0.98) << name << " mode " << mode;
    }
  }
  GdiPathSnapping = snapping;
  EXPECT_EQ(checked, count);
}

TEST_F(OutlineTest, PreviewsMatchFreeTypeAtFit) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, 'A', 240, 240);
  OPEN_OR_FAIL(ow);
  ComparePreviews(c, 0, d, OutlineWinView(ow), 200, 0);
}

TEST_F(OutlineTest, PreviewsMatchFreeTypeAtAQuarter) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, 'A', 240, 240);
  OPEN_OR_FAIL(ow);
  ComparePreviews(c, 0, d, OutlineWinView(ow), 200, 1);
}

TEST_F(OutlineTest, PreviewsMatchFreeTypeAtFullSize) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, 'A', 240, 240);
  OPEN_OR_FAIL(ow);
  ComparePreviews(c, 0, d, OutlineWinView(ow), 200, 2);
}

// Noto Sans CJK (member 0 of the collection), its first 1,400 glyphs: 60
// ideographic glyphs from glyph 1,200 on at fit against FreeType, and a
// marker on every anchor of the glyph with most points.
TEST_F(OutlineTest, CjkGlyphsMatchFreeTypeAndShowEveryPoint) {
  LOAD_OUTLINE_OR_FAIL(c, "NotoSansCJK-Regular.ttc", 0, 1400);
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, 'A', 300, 300);
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  ComparePreviews(c, 0, d, v, 60, 0, 1200);
  auto anchorsOf = [](Obj ch) {
    int32_t n = 0;
    Obj path = TagDictGet(ch, tag::path);
    Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
    for (int32_t i = 0; list && i < MListSize(list); ++i)
      if (Obj m = MListAt(list, i); m && ObjectIsKindOf(m, kClass_CubicPath)) n += Send<sel::PathCountTriples_t>(m);
    return n;
  };
  std::string most;
  int32_t anchors = 0;
  for (const auto& [name, ch] : d->chars) {
    const int32_t n = anchorsOf(ch);
    if (n > anchors) {
      anchors = n;
      most = name;
    }
  }
  ASSERT_FALSE(most.empty());
  OLViewSetFlags(v, kOLShowPoints, kOLPreview);
  Send<sel::OLViewSwitchChar_t>(v, d->chars.at(most));
  Send<sel::DoFitInWindow_t>(v, 0, 0);
  static int32_t markers;
  markers = 0;
  FeedbackHooks saved = SetFeedbackHooks(FeedbackHooks{});
  FeedbackHooks rec = saved;
  rec.pointMarker = [](int kind, Fixed x, Fixed y, bool border) {
    if (kind != 8) ++markers;
    DrawPointMarker(kind, x, y, border);
  };
  SetFeedbackHooks(rec);
  Picture(v);
  SetFeedbackHooks(saved);
  EXPECT_GT(anchors, 100) << most;
  EXPECT_EQ(markers, anchors) << most;
}

TEST_F(OutlineTest, MetricLinesAndFittingFollowFontTools) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, TagDictGetLong(d->chars.at("g"), tag::charNum), 500, 420);
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  const double unit = 125.0 / c.dump.unitsPerEm;
  const OracleBox& o = c.oracle.at("g");
  const double ascent = D(TagDictGetMReal(d->font, tag::ascent)), descent = D(TagDictGetMReal(d->font, tag::descent));
  // The fitted box: the glyph's box joined with x 0..advance, y 0..ascent,
  // widened by a tenth.
  double l = std::min(0.0, o.box[0] * unit), r = std::max(o.advance * unit, o.box[2] * unit);
  double b = std::min(0.0, o.box[1] * unit), tp = std::max(ascent, o.box[3] * unit);
  const double dw = (r - l) / 10, dh = (tp - b) / 10;
  l -= dw, r += dw, b -= dh, tp += dh;
  const FixRect vis = Visible(v);
  const double s = D(OLViewScale(v));
  Obj clip = Send<sel::MViewGetSuperview_t>(v);
  const FixRect cf = MViewFrame(clip);
  EXPECT_NEAR(s, std::min(D(cf.right - cf.left) / (r - l), D(cf.top - cf.bottom) / (tp - b)), 1e-3);
  // The box is centred and inside the visible area, within a pixel.
  EXPECT_NEAR((D(vis.left) + D(vis.right)) / 2, (l + r) / 2, 1.0 / s);
  EXPECT_NEAR((D(vis.bottom) + D(vis.top)) / 2, (b + tp) / 2, 1.0 / s);
  // Dashed grey lines at x = 0, x = advance, y = 0, ascent and -descent.
  const QImage img = Picture(v);
  auto greyOnColumn = [&](double x) {
    const int px = static_cast<int>(std::floor(PixelOf(v, img, F(x), 0).x()));
    int grey = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int dx = -1; dx <= 1; ++dx)
        if (px + dx >= 0 && px + dx < img.width() && qRed(img.pixel(px + dx, y)) == 0x80 &&
            qGreen(img.pixel(px + dx, y)) == 0x80) {
          ++grey;
          break;
        }
    return grey;
  };
  auto greyOnRow = [&](double y) {
    const int py = static_cast<int>(std::floor(PixelOf(v, img, 0, F(y)).y()));
    int grey = 0;
    for (int x = 0; x < img.width(); ++x)
      for (int dy = -1; dy <= 1; ++dy)
        if (py + dy >= 0 && py + dy < img.height() && qRed(img.pixel(x, py + dy)) == 0x80 &&
            qBlue(img.pixel(x, py + dy)) == 0x80) {
          ++grey;
          break;
        }
    return grey;
  };
  for (double x : {0.0, o.advance * unit}) EXPECT_GT(greyOnColumn(x), img.height() / 4) << x;
  for (double y : {0.0, ascent, -descent}) EXPECT_GT(greyOnRow(y), img.width() / 4) << y;
  // A column between the lines has none.
  EXPECT_LT(greyOnColumn(o.advance * unit / 2 + 0.37), img.height() / 8);
}

TEST_F(OutlineTest, AnEmptyGlyphFitsItsAdvanceAndTheFontsHeight) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, TagDictGetLong(d->chars.at("space"), tag::charNum), 500, 420);
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  // Guides hidden: no extents join the empty box.
  OLViewSetLayerVisible(v, kLayerGuides, false);
  Send<sel::DoFitInWindow_t>(v, 0, 0);
  const double w = D(TagDictGetMReal(d->chars.at("space"), tag::width));
  const double a = D(TagDictGetMReal(d->font, tag::ascent)), de = D(TagDictGetMReal(d->font, tag::descent));
  const double l = -w / 10, r = w + w / 10, b = -(a + de) / 10 - de, tp = a + (a + de) / 10;
  const FixRect cf = MViewFrame(Send<sel::MViewGetSuperview_t>(v));
  EXPECT_NEAR(D(OLViewScale(v)), std::min(D(cf.right - cf.left) / (r - l), D(cf.top - cf.bottom) / (tp - b)), 1e-3);
}

// With points shown, a marker at every point of the outline, none
// elsewhere: the recording marker hook sees exactly the model's anchors.
TEST_F(OutlineTest, PointMarkersSitOnEveryAnchor) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj ow = OpenGlyph(d, TagDictGetLong(d->chars.at("g"), tag::charNum));
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  OLViewSetFlags(v, kOLShowPoints, 0);
  static std::vector<FixPoint> markers;
  markers.clear();
  FeedbackHooks saved = SetFeedbackHooks(FeedbackHooks{});
  FeedbackHooks rec = saved;
  rec.pointMarker = [](int kind, Fixed x, Fixed y, bool border) {
    if (kind != 8) markers.push_back({x, y});
    DrawPointMarker(kind, x, y, border);
  };
  SetFeedbackHooks(rec);
  const QImage img = Picture(v);
  SetFeedbackHooks(saved);
  // The model's anchors (base point left aside).
  std::vector<FixPoint> anchors;
  Obj comp = TagDictGet(d->chars.at("g"), tag::path);
  Obj list = Send<sel::GetPathList_t>(comp);
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj contour = MListAt(list, i);
    for (int32_t k = 0, n = Send<sel::PathCountTriples_t>(contour); k < n; ++k) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(contour, k, &t);
      anchors.push_back({t.anchor.x, t.anchor.y});
    }
  }
  ASSERT_FALSE(anchors.empty());
  EXPECT_EQ(markers.size(), anchors.size());
  for (const FixPoint& p : anchors) {
    const QPointF want = PixelOf(v, img, p.x, p.y);
    bool found = false;
    for (const FixPoint& m : markers) {
      const QPointF got = PixelOf(v, img, m.x, m.y);
      if (std::hypot(got.x() - want.x(), got.y() - want.y()) <= 0.5) found = true;
    }
    EXPECT_TRUE(found) << D(p.x) << "," << D(p.y);
  }
  // Every marker is drawn: dark pixels at each anchor.
  int dark = 0;
  for (const FixPoint& p : anchors) {
    const QPointF q = PixelOf(v, img, p.x, p.y);
    if (q.x() < 1 || q.y() < 1 || q.x() >= img.width() - 1 || q.y() >= img.height() - 1) continue;
    if (qRed(img.pixel(static_cast<int>(q.x()), static_cast<int>(q.y()))) < 0xC0) ++dark;
  }
  EXPECT_GT(dark, static_cast<int>(anchors.size()) / 2);
}

// An edit through a glyph command redraws; Undo brings the same pixels back.
TEST_F(OutlineTest, AnEditRedrawsAndUndoRestoresThePixelsExactly) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj g = d->chars.at("g");
  Obj ow = OpenGlyph(d, TagDictGetLong(g, tag::charNum));
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  // The glyph's history shows, as while its window is key.
  Send<sel::DMCharBBsPush_t>(d->manager, g);
  const QImage before = Picture(v);
  Obj command = ObjectRetain(NewECharCmd(g, d->manager, 160));
  Obj copy = Send<sel::Clone_t>(TagDictGet(d->chars.at("o"), tag::path));
  TagDictPutObj(command, tag::path, 0, copy);
  Send<sel::TagDictChanged_t>(command, tag::path);
  ViewPerformCharCommand(d->manager, command, g);
  ObjectRelease(command);
  // The model's change reached the view: its picture is dirty.
  EXPECT_TRUE(OLViewFlags(v) & kOLDirty);
  Send<sel::ApexViewUpdate_t>(v);
  const QImage edited = CanvasImage(OverlayBufferCanvas(OLViewRootOverlay(v)))->copy();
  EXPECT_NE(edited, before);
  EXPECT_NE(Picture(v), before) << "a whole redraw";
  Send<sel::DoUndo_t>(v, 120, 0);
  EXPECT_TRUE(OLViewFlags(v) & kOLDirty);
  Send<sel::ApexViewUpdate_t>(v);
  const QImage undone = CanvasImage(OverlayBufferCanvas(OLViewRootOverlay(v)))->copy();
  EXPECT_EQ(undone, before);
  Send<sel::DMCharBBsPop_t>(d->manager, g);
}


// ---- hints on Nimbus Sans ----

// The grey of a colour drawn at an opacity over white.
int OverWhite(int c, double alpha) { return static_cast<int>(std::lround(255 - alpha * (255 - c))); }

TEST_F(OutlineTest, NimbusSansHintsShowAsBandsArrowsAndZones) {
  LOAD_OUTLINE_OR_FAIL(c, "NimbusSans-Regular.otf");
  std::string t1, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  Type1Hints hints;
  std::string error;
  ASSERT_TRUE(ReadType1Hints(disasm, t1, &hints, &error)) << error;
  LoadedDoc* d = Load(c);
  EmScaleSetPair(FixedFromInt(125), FixedFromInt(c.dump.unitsPerEm));
  const double unit = 125.0 / c.dump.unitsPerEm;
  // The font's zones are its BlueValues.
  Obj zones = ObjectRetain(NewBlueZone());
  for (size_t i = 0; i + 1 < hints.blueValues.size(); i += 2) {
    BlueZoneRecord z{i == 0 ? kZoneBelow : kZoneAbove, F(hints.blueValues[i] * unit), F(hints.blueValues[i + 1] * unit)};
    ZoneListAdd(zones, &z);
  }
  TagDictPutObj(d->font, tag::yZones, 0, zones);
  ObjectRelease(zones);
  for (const char* name : {"H", "m", "O"}) PutType1Hints(d->chars.at(name), hints.glyphs.at(name));
  // Every glyph's hints count as current, so showing the layer rebuilds
  // none of them from the outline.
  for (auto& [n, ch] : d->chars) TagDictPutLong(ch, tag::flags, kTagOpOr, kCharHintsCurrent);
  Obj ow = OpenGlyph(d, TagDictGetLong(d->chars.at("H"), tag::charNum), 560, 460);
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  OLViewSetLayerVisible(v, kLayerGuides, false);
  for (const char* name : {"H", "m", "O"}) {
    SCOPED_TRACE(name);
    Obj ch = d->chars.at(name);
    Send<sel::OLViewSwitchChar_t>(v, ch);
      // Hidden and not current: no bands, arrows or markers.
    OLViewSetLayerVisible(v, kLayerHints, false);
      Send<sel::DoFitInWindow_t>(v, 0, 0);
    const QImage plain = Picture(v);
    OLViewSetLayerVisible(v, kLayerHints, true);
    Send<sel::DoFitInWindow_t>(v, 0, 0);
    const QImage img = Picture(v);
    const FixRect vis = Visible(v);
    Obj vstems = CharHintList(CharGetHints(ch), kHintVStem), hstems = CharHintList(CharGetHints(ch), kHintHStem);
    const FixRect box = [&] {
      FixRect b;
      CharGetBBox(ch, &b);
      return b;
    }();
    // A vertical band at each t1disasm stem, seen below the glyph where
    // nothing else is drawn: 0xC0C0 grey at opacity 0x3333.
    int vcount = 0;
    for (const Type1Stem& st : hints.glyphs.at(name)) {
      if (st.kind != 'v') continue;
      ++vcount;
      const double x = (st.e1 + st.e2) / 2 * unit;
      // Below the glyph and the lowest zone.
      const double y = D(box.bottom) - 0.45 * (D(box.bottom) - D(vis.bottom));
      const QPointF p = PixelOf(v, img, F(x), F(y));
      const QRgb px = img.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
      // One band, or two where hint replacement repeats a stem.
      const int one = OverWhite(0xC0, 0.2), two = 255 - static_cast<int>(std::lround(0.36 * (255 - 0xC0)));
      EXPECT_TRUE(std::abs(qRed(px) - one) <= 2 || std::abs(qRed(px) - two) <= 2) << x << " " << qRed(px);
      EXPECT_EQ(qRed(px), qGreen(px));
      const QRgb before = plain.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
      EXPECT_EQ(qRed(before), 255) << "no band while the layer is hidden";
    }
    EXPECT_EQ(HintListCount(vstems), vcount);
    // Zone bands right of the glyph, between its advance and the view's edge.
    const double zx = (std::max(D(TagDictGetMReal(ch, tag::width)), D(box.right)) + D(vis.right)) / 2;
    Obj fz = TagDictGet(d->font, tag::yZones);
    for (int32_t i = 0; i < BlueZoneCount(fz); ++i) {
      const BlueZoneRecord z = BlueZoneAt(fz, i);
      bool onStem = false;
      for (int32_t k = 0; k < HintListCount(hstems); ++k) {
        const StemRecord st = StemAt(hstems, k);
        if (std::max(st.e1, st.e2) >= z.bottom && std::min(st.e1, st.e2) <= z.top) onStem = true;
      }
      if (onStem) continue;  // a horizontal band lies over it
      const QPointF p = PixelOf(v, img, F(zx), (z.bottom + z.top) / 2);
      if (p.y() < 0 || p.y() >= img.height()) continue;
      const QRgb px = img.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
      EXPECT_NEAR(qRed(px), OverWhite(0, 0.2), 2) << i;
      EXPECT_NEAR(qGreen(px), OverWhite((z.kind & 1) ? 0xBF : 0xA9, 0.2), 2) << i;
      EXPECT_EQ(qRed(plain.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()))), 255);
    }
    // Arrow rows of the vertical stems, 8 pixels apart, above the glyph.
    std::vector<int> rows;
    if (HintListCount(vstems) >= 1) {
      const StemRecord st = StemAt(vstems, 0);
      const int px = static_cast<int>(PixelOf(v, img, (st.e1 + st.e2) / 2, 0).x());
      const int top = static_cast<int>(PixelOf(v, img, 0, std::max(box.top, TagDictGetMReal(d->font, tag::ascent))).y());
      for (int y = top - 4; y >= 0; --y)
        if (qRed(img.pixel(px, y)) < 0x80 && (rows.empty() || rows.back() - y > 2)) rows.push_back(y);
      ASSERT_GE(rows.size(), 1u);
      EXPECT_NEAR(top - rows[0], 16, 1.5) << "the first row is two steps above";
    }
    if (HintListCount(vstems) >= 2) {
      const StemRecord st = StemAt(vstems, 1);
      const int px = static_cast<int>(PixelOf(v, img, (st.e1 + st.e2) / 2, 0).x());
      int found = -1;
      for (int y = rows[0] - 4; y >= rows[0] - 12 && y >= 0; --y)
        if (qRed(img.pixel(px, y)) < 0x80) found = y;
      EXPECT_NEAR(rows[0] - found, 8, 1.5);
    }
    // A selected hint's label is |e2 - e1| in font units.
    for (const Type1Stem& st : hints.glyphs.at(name))
      EXPECT_EQ(HintWidthLabel(F(st.e1 * unit), F(st.e2 * unit)), std::lround(std::abs(st.e2 - st.e1)));
  }
}

// ---- the bars and the layers palette on real fonts ----

// A grey pixel of the dashed guide pen (0x8000 grey, not antialiased).
bool GuideGrey(QRgb px) {
  return std::abs(qRed(px) - 0x80) <= 2 && qRed(px) == qGreen(px) && qGreen(px) == qBlue(px);
}

TEST_F(OutlineTest, GuidesOfTheDocumentAreDashedGreyLinesOnTheirDeviceRows) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj h = d->chars.at("H");
  Obj ow = OpenGlyph(d, TagDictGetLong(h, tag::charNum), 560, 460);
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  const QImage plain = Picture(v);
  Obj guidesChar = TagDictGet(d->doc, tag::guides);
  ASSERT_NE(guidesChar, nullptr);
  Obj guides = TagDictGet(guidesChar, tag::guidelines);
  ASSERT_NE(guides, nullptr);
  GLAdd(guides, F(100 * d->unit), true);
  GLAdd(guides, F(700 * d->unit), true);
  const QImage img = Picture(v);
  ASSERT_EQ(img.size(), plain.size());
  // Columns right of the glyph and its advance line, inside the picture.
  FixRect box;
  CharGetBBox(h, &box);
  const Fixed right = std::max(box.right, TagDictGetMReal(h, tag::width));
  const int x0 = static_cast<int>(PixelOf(v, img, right, 0).x()) + 3, x1 = img.width() - 2;
  ASSERT_GT(x1 - x0, 20) << "room right of the glyph";
  const auto greys = [&](const QImage& im, int row) {
    int n = 0;
    if (row < 0 || row >= im.height()) return 0;
    for (int x = x0; x < x1; ++x) n += GuideGrey(im.pixel(x, row)) ? 1 : 0;
    return n;
  };
  for (double units : {100.0, 700.0}) {
    SCOPED_TRACE(units);
    const double py = PixelOf(v, img, 0, F(units * d->unit)).y();
    int row = -1, best = 0;
    for (int r = static_cast<int>(std::floor(py)) - 1; r <= static_cast<int>(std::floor(py)) + 1; ++r)
      if (greys(img, r) > best) best = greys(img, r), row = r;
    ASSERT_GE(row, 0) << "no grey line near row " << py;
    EXPECT_NEAR(row, py, 1.0);
    EXPECT_EQ(greys(plain, row), 0) << "nothing there without the guide";
    // Dashed: about half of the row grey, switching every two pixels.
    const int span = x1 - x0;
    EXPECT_GT(best, span * 3 / 10);
    EXPECT_LT(best, span * 7 / 10);
    int switches = 0;
    for (int x = x0 + 1; x < x1; ++x)
      switches += GuideGrey(img.pixel(x, row)) != GuideGrey(img.pixel(x - 1, row)) ? 1 : 0;
    EXPECT_GE(switches, span / 2 - 4);
    // One pixel thick.
    EXPECT_EQ(greys(img, row - 2), 0);
    EXPECT_EQ(greys(img, row + 2), 0);
  }
}

TEST_F(OutlineTest, ThePalettesHintsBoxShowsNimbusSansStemsAndKeepsTheFocus) {
  LOAD_OUTLINE_OR_FAIL(c, "NimbusSans-Regular.otf");
  std::string t1, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  Type1Hints hints;
  std::string error;
  ASSERT_TRUE(ReadType1Hints(disasm, t1, &hints, &error)) << error;
  LoadedDoc* d = Load(c);
  EmScaleSetPair(FixedFromInt(125), FixedFromInt(c.dump.unitsPerEm));
  const double unit = 125.0 / c.dump.unitsPerEm;
  Obj h = d->chars.at("H");
  PutType1Hints(h, hints.glyphs.at("H"));
  for (auto& [n, ch] : d->chars) TagDictPutLong(ch, tag::flags, kTagOpOr, kCharHintsCurrent);
  QWidget frame;
  frame.show();
  frame.activateWindow();
  frame.setFocus();
  Obj palette = NewLayerWindows();
  QWidget* outer = WindowOuter(palette);
  ASSERT_NE(outer, nullptr);
  Obj ow = OpenGlyph(d, TagDictGetLong(h, tag::charNum), 560, 460);
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  Send<sel::MViewBecomeKey_t>(v);
  EXPECT_TRUE(outer->isVisible()) << "an outline view is key";
  Obj lv = LayerWinView(palette);
  ASSERT_NE(lv, nullptr);
  EXPECT_EQ(LayerViewLayers(lv), OLViewLayerList(v)) << "the palette lists the key view's layers";
  QTreeWidget* t = Send<sel::MLCGetList_t>(lv);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->topLevelItemCount(), 4);
  QTreeWidgetItem* hintsRow = t->topLevelItem(kLayerHints);
  t->topLevelItem(kLayerGuides)->setCheckState(0, Qt::Unchecked);
  hintsRow->setCheckState(0, Qt::Unchecked);
  Send<sel::DoFitInWindow_t>(v, 0, 0);
  const QImage plain = Picture(v);
  hintsRow->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(LayerListFlags(OLViewLayerList(v), kLayerHints) & kLayerFlagVisible);
  Send<sel::DoFitInWindow_t>(v, 0, 0);
  const QImage img = Picture(v);
  const FixRect vis = Visible(v);
  FixRect box;
  CharGetBBox(h, &box);
  int stems = 0;
  for (const Type1Stem& st : hints.glyphs.at("H")) {
    if (st.kind != 'v') continue;
    ++stems;
    // Below the glyph, where only the band is drawn.
    const QPointF p = PixelOf(v, img, F((st.e1 + st.e2) / 2 * unit), box.bottom - (box.bottom - vis.bottom) / 2);
    const QRgb px = img.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
    EXPECT_NEAR(qRed(px), OverWhite(0xC0, 0.2), 2) << st.e1 << " " << st.e2;
    EXPECT_EQ(qRed(plain.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()))), 255) << "no band while unchecked";
  }
  EXPECT_EQ(stems, 2) << "the two stems of H";
  // A click on the name makes the Hints layer the view's active layer.
  const QRect r = t->visualItemRect(hintsRow);
  const int nameX = std::min(r.right(), t->viewport()->width() - 1) - 10;  // right of the check box
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(nameX, r.center().y()));
  EXPECT_EQ(PeekFactInteger(InternMName("SelectedLayer")), kLayerHints);
  EXPECT_EQ(OLViewCurrentLayer(v), kLayerHints);
  EXPECT_TRUE(LayerListFlags(OLViewLayerList(v), kLayerHints) & kLayerFlagActive);
  EXPECT_FALSE(LayerListFlags(OLViewLayerList(v), kLayerOutline) & kLayerFlagActive);
  EXPECT_NE(QApplication::focusWidget(), t);
  EXPECT_FALSE(outer->isActiveWindow());
  // Closing the palette hides it and posts "No"; a font view as key view
  // keeps it hidden even with "Yes".
  Send<sel::MWinClose_t>(palette);
  EXPECT_EQ(PeekFact(InternMName("LayerWinVisible")), InternMName("No"));
  EXPECT_FALSE(outer->isVisible());
  PostFact(InternMName("KeyViewType"), InternMName("FontView"));
  PostFact(InternMName("LayerWinVisible"), InternMName("Yes"));
  EXPECT_FALSE(outer->isVisible());
  PostFact(InternMName("LayerWin"), nullptr);
  ObjectFree(palette);
}

// The information bar of a real window: fontTools' on-curve count, the one
// selected point in font units, blanks for several; the lock bar's
// direction; hiding and showing the bar.
TEST_F(OutlineTest, TheInfoBarCountsTheSegmentEndsOfFontToolsAndShowsOnePoint) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  std::string outPattern = ::kip::testing::TempBase() + "/kip_segment_ends_XXXXXX";
  char* out = outPattern.data();
  const int fd = mkstemp(out);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string command = std::string(Python()) + " " + KIP_VIEWS_TEST_DIR + "/data/segment_ends.py " + c.path +
                              " O " + out + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  in.imbue(std::locale::classic());
  int count = 0;
  in >> count;
  std::set<std::string> points;
  for (double x, y; in >> x >> y;) points.insert(InfoFormatNumber(x) + ", " + InfoFormatNumber(y));
  std::remove(out);
  ASSERT_GT(count, 0);
  LoadedDoc* d = Load(c);
  Obj o = d->chars.at("O");
  Obj ow = OpenGlyph(d, TagDictGetLong(o, tag::charNum), 560, 460);
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  Send<sel::MViewBecomeKey_t>(v);  // the font's em for the readouts
  Obj info = OutlineWinInfoView(ow), lock = OutlineWinLockView(ow);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(LockViewIcon(lock, 1), 309) << "a new window starts locked";
  EXPECT_EQ(LockViewIcon(lock, 2), 311) << "with its information bar";
  const auto update = [&] {
    OLViewSetFlags(v, kOLReadoutsDirty, 0);
    Send<sel::ApexViewUpdate_t>(v);
  };
  Send<sel::OLViewSelectAll_t>(v, false);
  update();
  EXPECT_EQ(InfoViewFieldText(info, 23), std::to_string(count));
  EXPECT_EQ(InfoViewFieldText(info, 24), "0");
  EXPECT_EQ(LockViewIcon(lock, 0), 308) << "no direction without a selection";
  // One point: its position in font units, as fontTools reads it.
  Send<sel::DoNextPoint_t>(v, 0, 0);
  update();
  EXPECT_EQ(InfoViewFieldText(info, 24), "1");
  EXPECT_EQ(points.count(InfoViewFieldText(info, 19)), 1u) << InfoViewFieldText(info, 19);
  EXPECT_NE(InfoViewFieldText(info, 20), "");
  EXPECT_NE(LockViewIcon(lock, 0), 308) << "one contour holds the selection";
  // Every point: the count again, no single point, no one direction.
  Send<sel::OLViewSelectAll_t>(v, true);
  update();
  EXPECT_EQ(InfoViewFieldText(info, 24), std::to_string(count));
  for (int f : {19, 20, 21}) EXPECT_EQ(InfoViewFieldText(info, f), "") << f;
  EXPECT_EQ(LockViewIcon(lock, 0), 308);
  // The lock follows the view.
  Send<sel::DoToggleLock_t>(v, 0, 0);
  EXPECT_EQ(LockViewIcon(lock, 1), 310);
  Send<sel::DoToggleLock_t>(v, 0, 0);
  EXPECT_EQ(LockViewIcon(lock, 1), 309);
  // Hiding the bar gives its rows to the scroll view; showing takes them back.
  Obj clip = Send<sel::MViewGetSuperview_t>(v);
  Obj scroll = Send<sel::MViewGetSuperview_t>(clip);
  const FixRect before = MViewFrame(scroll);
  // The glyph keeps its place in the window.
  const auto placeOfOrigin = [&] {
    FixPoint wp;
    Send<sel::MViewPointToView_t>(v, nullptr, 0, 0, &wp);
    QWidget* host = WindowHost(ow);
    return QPointF(D(wp.x), host->height() - D(wp.y));
  };
  const QPointF origin = placeOfOrigin();
  // Without preference 0 (on for a first run: the glyph is fitted again).
  PrefGetPtr(47)[20] = 0;
  Send<sel::DoToggleInfoVisible_t>(v, 0, 0);
  EXPECT_NEAR(placeOfOrigin().x(), origin.x(), 1.0);
  EXPECT_NEAR(placeOfOrigin().y(), origin.y(), 1.0);
  EXPECT_EQ(Send<sel::MViewGetSuperview_t>(info), nullptr);
  EXPECT_EQ(LockViewIcon(lock, 2), 312);
  EXPECT_FALSE(OLViewFlags(v) & kOLInfoShown);
  EXPECT_EQ(MViewFrame(scroll).top - MViewFrame(scroll).bottom, before.top - before.bottom + kInfoBarHeight * 65536);
  EXPECT_FALSE(CatchFailure([&] { Picture(v); }).failed);
  Send<sel::DoToggleInfoVisible_t>(v, 0, 0);
  PrefGetPtr(47)[20] = 1;
  EXPECT_NEAR(placeOfOrigin().y(), origin.y(), 1.0);
  EXPECT_NE(Send<sel::MViewGetSuperview_t>(info), nullptr);
  EXPECT_EQ(LockViewIcon(lock, 2), 311);
  EXPECT_EQ(MViewFrame(scroll).top, before.top);
  EXPECT_EQ(MViewFrame(scroll).bottom, before.bottom);
  update();
  EXPECT_EQ(InfoViewFieldText(info, 23), std::to_string(count));
}

// ---- hostile inputs ----

TEST_F(OutlineTest, AnEmptyWindowAndAWindowCanvasGiveDefinedResults) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj g = d->chars.at("g");
  Obj ow = OpenGlyph(d, TagDictGetLong(g, tag::charNum));
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  // A window of 0 x 0: no buffer can be made and nothing is drawn; then
  // a usable size again.
  for (int side : {0, 400}) {
    Send<sel::MWinSetSize_t>(ow, FixedFromInt(side), FixedFromInt(side));
    const CaughtFailure f = CatchFailure([&] {
      OLViewSetFlags(v, kOLDirty, 0);
      Send<sel::MViewDisplay_t>(v, nullptr, 0);
    });
    EXPECT_FALSE(f.failed) << side << ": " << f.code;
  }
  // A draw procedure on a canvas that is not offscreen: its own failure.
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::MViewFocus_t>(v);
    FixRect r;
    const CaughtFailure inner = CatchFailure([&] {
      Send<sel::OVDraw_t>(OLViewTopOverlay(v), OLViewTopOverlay(v), kOVDraw, 0, nullptr, &r);
    });
    Send<sel::MViewUnfocus_t>(v);
    if (inner.failed) RaiseFailure(inner.code, inner.value);
  });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailDrawNotOffscreen);
}

// Drag feedback of DejaVu Sans "O" with one contour selected (its second,
// the outer one): that contour is drawn moved by the drag, nothing of the
// other.
TEST_F(OutlineTest, DragFeedbackDrawsTheSelectedContourMoved) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj o = d->chars.at("O");
  std::vector<Obj> contours;
  ForAllCompPaths(o, [](Obj contour, const Matrix&, void* data) { static_cast<std::vector<Obj>*>(data)->push_back(contour); },
                  &contours);
  ASSERT_EQ(contours.size(), 2u);
  auto anchors = [](Obj contour) {
    std::vector<FixPoint> out;
    const PathPoint* r = PointArrayRecords(contour);
    for (int32_t i = 0; i < PointArrayCount(contour); ++i)
      if (r[i].kind == kPointAnchor) out.push_back({r[i].x, r[i].y});
    return out;
  };
  for (int32_t i = 0; i < PointArrayCount(contours[1]); ++i)
    const_cast<PathPoint*>(PointArrayRecords(contours[1]))[i].flags |= kPointSelected;
  // Drawn on an offscreen canvas of 800 x 800 at 4 pixels a unit, origin (-20, -40).
  const double s = 4, ox = -20, oy = -40;
  const int side = 800;
  Obj canvas = ObjectRetain(Send<sel::NewOSCanvasFromParms_t>(static_cast<ClassIndex>(kClass_OffscreenCanvas), F(ox),
                                                              F(oy), F(s), F(s), FixRect{0, 0, F(side), F(side)}));
  ASSERT_NE(canvas, nullptr);
  Obj before = PortGetCanvas();
  PortSetCanvas(canvas);
  Matrix m;
  MatrixSetTranslate(&m, F(30), F(20));
  FixRect r{};
  DrawPathDragFeedback(TagDictGet(o, tag::path), kDragPoints, kDetailNoFrame, m, false, &r, nullptr);
  PortSetCanvas(before);
  const QImage img = CanvasImage(canvas)->copy();
  ObjectRelease(canvas);
  // Ink within a pixel of a point moved by the drag.
  auto inked = [&](const FixPoint& p) {
    const int px = static_cast<int>(std::lround((D(p.x) + 30 - ox) * s));
    const int py = static_cast<int>(std::lround(side - (D(p.y) + 20 - oy) * s));
    for (int y = py - 1; y <= py + 1; ++y)
      for (int x = px - 1; x <= px + 1; ++x)
        if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && qRed(img.pixel(x, y)) < 0xF0) return true;
    return false;
  };
  const std::vector<FixPoint> chosen = anchors(contours[1]), other = anchors(contours[0]);
  for (const FixPoint& p : chosen) EXPECT_TRUE(inked(p)) << "selected " << D(p.x) << "," << D(p.y);
  int otherInked = 0;
  for (const FixPoint& p : other) otherInked += inked(p);
  EXPECT_EQ(otherInked, 0) << "the contour not selected is not dragged";
  EXPECT_LT(r.left, r.right);
}

// Hostile glyphs, names and sizes: defined results, no failure, bounded
// time.  A glyph of 100,000 points with its markers; coordinates at
// +-32,767 font units at 1600 %; a component that refers to its own glyph;
// an empty glyph; a window of 20,000 pixels (its buffers may not be made:
// the picture passes through).
TEST_F(OutlineTest, HostileGlyphsAndSizesGiveDefinedResults) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  const double unit = 125.0 / c.dump.unitsPerEm;
  Obj g = d->chars.at("g");
  Obj ow = OpenGlyph(d, TagDictGetLong(g, tag::charNum), 300, 300);
  OPEN_OR_FAIL(ow);
  Obj v = OutlineWinView(ow);
  OLViewSetFlags(v, kOLShowPoints, 0);
  auto replace = [&](Obj path) {
    TagDictPutObj(g, tag::path, kTagPutAdopt, path);
    Send<sel::TagDictChanged_t>(g, tag::path);
    Send<sel::OLViewSwitchChar_t>(v, g);
  };
  auto draws = [&](const char* what) {
    const CaughtFailure f = CatchFailure([&] {
      Send<sel::DoFitInWindow_t>(v, 0, 0);
      OLViewSetFlags(v, kOLDirty, 0);
      Send<sel::MViewDisplay_t>(v, nullptr, 0);
    });
    EXPECT_FALSE(f.failed) << what << ": " << f.code << " " << f.value;
  };
  {  // 100,000 points: 100 zigzag contours of 1,000
    Obj outline = NewCompPathObject();
    for (int k = 0; k < 100; ++k) {
      Obj contour = NewCubicPath();
      CompPathAppend(outline, contour);
      Send<sel::Moveto_t>(contour, 0, F(k));
      for (int i = 1; i < 1000; ++i) Send<sel::Lineto_t>(contour, F(i * 0.1), F(k + (i & 1) * 50.0));
      Send<sel::Close_t>(contour);
    }
    replace(outline);
    draws("100,000 points");
  }
  {  // +-32,767 font units at 1600 %
    Obj outline = NewCompPathObject();
    Obj contour = NewCubicPath();
    CompPathAppend(outline, contour);
    const Fixed far = F(32767 * unit);
    Send<sel::Moveto_t>(contour, -far, -far);
    Send<sel::Curveto_t>(contour, far, -far, far, far, -far, far);
    Send<sel::Close_t>(contour);
    replace(outline);
    draws("far coordinates");
    for (Fixed at : {far, -far, Fixed{0}}) {
      const CaughtFailure f = CatchFailure([&] {
        Send<sel::ApexViewZoom_t>(v, Send<sel::OLViewMagnifyScale_t>(v, 8), at, at);
        OLViewSetFlags(v, kOLDirty, 0);
        Send<sel::MViewDisplay_t>(v, nullptr, 0);
      });
      EXPECT_FALSE(f.failed) << "1600 % at " << D(at) << ": " << f.code;
    }
  }
  {  // a component of its own glyph: drawn once, no recursion
    Obj outline = NewCompPathObject();
    Matrix m;
    MatrixSetTranslate(&m, F(10), 0);
    CompPathAppend(outline, NewCharCompPath(d->font, m, TagDictGetLong(g, tag::charNum)));
    replace(outline);
    draws("component cycle");
  }
  replace(NewCompPathObject());
  draws("empty glyph");
  // A window canvas of 20,000 pixels a side cannot be made: the window
  // whose resize fails closes and the failure (its own code) passes on.
  for (int side : {1, 400, 20000}) {
    const uint32_t handle = ObjectHandle(ow);
    const CaughtFailure f = CatchFailure([&] {
      Send<sel::MWinSetSize_t>(ow, FixedFromInt(side), FixedFromInt(side));
      OLViewSetFlags(v, kOLDirty, 0);
      Send<sel::MViewDisplay_t>(v, nullptr, 0);
    });
    if (side == 20000 && f.failed) {
      EXPECT_EQ(f.code, kFailCanvasBitmap);
      EXPECT_EQ(ObjectFromHandle(handle) == ow && MListIndex(DocWindowList(), ow) >= 0, false) << "closed";
    } else {
      EXPECT_FALSE(f.failed) << side << " px: " << f.code;
    }
  }
}

// Titles are whole strings: a glyph name of 10,000 bytes and one of
// invalid UTF-8 reach the title as they are.
TEST_F(OutlineTest, LongAndInvalidGlyphNamesMakeWholeTitles) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj g = d->chars.at("g");
  const int32_t code = TagDictGetLong(g, tag::charNum);
  Obj encoding = TagDictGet(d->font, tag::Encoding);
  ASSERT_NE(encoding, nullptr);
  for (const std::string& name : {std::string(10000, 'n'), std::string("bad\xC3\x28\xFF")}) {
    Obj interned = InternMName(name.c_str());
    Send<sel::PsOpPut_t>(encoding, code, interned);
    ObjectRelease(interned);
    const std::string title = OutlineWindowTitle("DejaVu Sans", g);
    EXPECT_EQ(title, "DejaVu Sans: " + name + "[0067]");
    Obj ow = nullptr;
    const CaughtFailure f = CatchFailure([&] { ow = OpenGlyph(d, code); });
    EXPECT_FALSE(f.failed) << f.code;
    ASSERT_NE(ow, nullptr);
    // The window shows valid UTF-8 (bytes that are not taken in code page
    // 1252), the name whole.
    const std::string shown = Send<sel::MWinGetTitle_t>(ow);
    EXPECT_EQ(QString::fromUtf8(shown.data(), static_cast<int>(shown.size())).toStdString(), shown);
    EXPECT_GE(shown.size(), Send<sel::MWinGetTitle_t>(font_).size() + 2 + name.size() + 6);
    EXPECT_EQ(shown.substr(shown.size() - 6), "[0067]");
    Send<sel::MWinClose_t>(ow);
    Send<sel::MWinClose_t>(font_);
  }
}

// Closing glyph and font windows releases nothing it no longer holds: a
// window is freed by the framework's close whatever its count, so a hold
// released after it would free the record's next object (seen as the fact
// buffers, made again by the last close, freed under the blackboard).
TEST_F(OutlineTest, ClosingWindowsReleasesNoFreedRecord) {
  LOAD_OUTLINE_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  const int32_t g = TagDictGetLong(d->chars.at("g"), tag::charNum);
  ObjectTraceStale(true);
  struct Off {
    ~Off() { ObjectTraceStale(false); }
  } off;
  // The glyph window alone, then the font window with a glyph window open.
  Obj ow = OpenGlyph(d, g);
  OPEN_OR_FAIL(ow);
  EXPECT_FALSE(CatchFailure([&] { Send<sel::MWinClose_t>(ow); }).failed);
  EXPECT_EQ(ObjectStaleUses(), 0u) << "closing the glyph window";
  EXPECT_FALSE(CatchFailure([&] { Send<sel::MWinClose_t>(font_); }).failed);
  EXPECT_EQ(ObjectStaleUses(), 0u) << "closing the font window";
  ASSERT_NE(OpenGlyph(d, g), nullptr);
  EXPECT_FALSE(CatchFailure([&] { Send<sel::MWinClose_t>(font_); }).failed);
  EXPECT_EQ(MListSize(DocWindowList()), 0);
  EXPECT_EQ(ObjectStaleUses(), 0u) << "closing the font window with its glyph window";
  // The low-memory close of a changed document, saved or not.
  ASSERT_NE(OpenGlyph(d, g), nullptr);
  DocMakeDirty(d->doc, true);
  answer_ = kAlertIdNo;
  EXPECT_TRUE(FontWinCloseForLowMemory(font_));
  EXPECT_EQ(ObjectStaleUses(), 0u) << "the low-memory close";
  // The main window held on the board when the routing goes off (its key
  // window resigned) and the window then closes: the board lets go of it
  // before the window is freed.
  ASSERT_NE(OpenGlyph(d, g), nullptr);
  Send<sel::MWinBecomeMain_t>(font_);
  SetFactRouting(false);
  EXPECT_FALSE(CatchFailure([&] { Send<sel::MWinClose_t>(font_); }).failed);
  EXPECT_EQ(ObjectStaleUses(), 0u) << "closing the main font window while routing is off";
  // Facts buffered while routing is off still arrive once it is on again.
  ASSERT_NE(OpenGlyph(d, g), nullptr);
  EXPECT_FALSE(CatchFailure([&] { Send<sel::MWinClose_t>(font_); }).failed);
  SetFactRouting(false);
  Obj name = ObjectRetain(InternMName("WindowList"));
  PostFact(name, nullptr);
  SetFactRouting(true);
  ObjectRelease(name);
  EXPECT_EQ(ObjectStaleUses(), 0u);
}

}  // namespace
}  // namespace kip::testing
