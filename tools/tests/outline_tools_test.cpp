// The tools in the outline window, offscreen: QTest drags with the select
// tool on DejaVu Sans, the knife across "O" against fontTools'
// intersections, Ctrl fine tracking, temporary tools, zoom steps, glyph
// stepping, the menu state, the failure paths of a release and the tool
// palettes.
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>

#include "kip/model/char_edit.h"
#include "kip/model/char_ops.h"
#include "kip/model/kip_docman.h"
#include "kip/runtime/dict.h"
#include "kip/model/hint_edit.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/cursor.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/runtime/value_classes.h"
#include "kip/tools/palettes.h"
#include "kip/tools/tools.h"
#include "kip/views/info_view.h"
#include "kip/views/font_window.h"
#include "kip/views/layers.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/overlay.h"
#include "kip/views/tool_protocol.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/scrap.h"
#include "kip/app/shell.h"
#include "support/font_fixture.h"
#include "support/freetype_render.h"
#include "support/tools_fixture.h"

namespace kip::testing {
namespace {

// Works on a whole outline, where the count runs over its contours, and equally on one entry of
// the path list, where it is the size of that contour alone. The tests use both, the second to
// find how many leading points belong to contour 0.
int32_t TripleCount(Obj path) { return Send<sel::PathCountTriples_t>(path); }

class ToolsTest : public ToolWindowTest {
 protected:
  void SetUp() override {
    ToolWindowTest::SetUp();
    // The distances these tests were written for (a first run has a nudge
    // of ten units, a second distance of one and a pick distance of four).
    PrefsPutField<int32_t>(PrefGetPtr(47), 0, 0x10000);
    // These are 16.16 numbers: 0x10000 is 1.0 and 0xA0000 is 10.0. The nudge test relies on them
    // as the plain and the Shift distance, and the snapping test on the 3 at offset 14 as the
    // reach in pixels, so changing one here changes what those tests must expect.
    PrefsPutField<int32_t>(PrefGetPtr(47), 4, 0xA0000);
    PrefsPutField<uint16_t>(PrefGetPtr(47), 14, 3);
    // The token has to survive until StopGdiplus, which comes last in TearDown, after the windows
    // that may still draw are gone.
    gdiplus_ = StartGdiplus();
    select_ = ToolOfId(kToolIdSelect);
    knife_ = ToolOfId(kToolIdKnife);
  }
  void TearDown() override {
    // Walks from the end so that a window leaving the list as it closes does not shift the indices
    // still to be visited. CatchFailure keeps a failing close from cutting the rest of the
    // teardown short.
    for (int32_t i = MListSize(DocWindowList()) - 1; i >= 0; --i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_OutlineWin))
        CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    // The id goes back to no tool at all, not to one registered before, so StandIn suits ids that
    // are otherwise empty.
    for (int32_t id : stand_ins_) SetToolOfId(id, nullptr);
    ToolWindowTest::TearDown();
    for (Obj t : held_) ObjectRelease(t);
    StopGdiplus(gdiplus_);
  }
  // A plain tool object standing in for a tool another library builds.
  Obj StandIn(int32_t id) {
    // The retain gives the fixture a reference of its own. It is dropped through held_ at the very
    // end, while the id in stand_ins_ lets TearDown clear the registration first.
    Obj t = ObjectRetain(NewToolOf(kClass_KipTool, FindMCursorNamed("cross")));
    SetToolOfId(id, t);
    held_.push_back(t);
    stand_ins_.push_back(id);
    return t;
  }
  std::vector<int32_t> stand_ins_;
  std::vector<Obj> held_;
  // Looked up by id and not retained, so they are left out of held_ and must not be released by a
  // test.
  Obj select_ = nullptr, knife_ = nullptr;
  // Zero until SetUp stores the token that StopGdiplus takes back.
  uintptr_t gdiplus_ = 0;
};

// ---- the select tool's drag (the acceptance road) ----

TEST_F(ToolsTest, DraggingAnAnchorOfAMovesItWithItsHandlesAndUndoRestoresEveryPoint) {
  // The 200 limits how many glyphs are loaded, so a glyph a test asks for by name has to be among
  // the first 200 of the font.
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj a = d->chars.at("a");
  Obj ow = Open(d, "a");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  // At 100 % a pixel is one font unit, which is why the drag of 40 pixels can be checked as 40
  // units below.
  ZoomTo(v, 1.0, 30, 30);
  EXPECT_EQ(PeekFact(CurToolFactName()), select_) << "the select tool is the default tool";
  Obj path = TagDictGet(a, tag::path);
  const std::vector<PathTriple> before = Triples(path);
  // An on-curve point away from its neighbours.
  int32_t k = -1;
  // Takes the first point whose two handles both stand off the anchor, skipping the first and last
  // records. With a handle lying on its anchor, the later check that the handles travelled along
  // would prove little.
  for (int32_t i = 1; i + 1 < static_cast<int32_t>(before.size()) && k < 0; ++i)
    if ((before[i].in.x != before[i].anchor.x || before[i].in.y != before[i].anchor.y) &&
        (before[i].out.x != before[i].anchor.x || before[i].out.y != before[i].anchor.y))
      k = i;
  ASSERT_GE(k, 0);
  const double unit = d->unit;
  const QPoint from = PixelOf(ow, v, before[k].anchor.x, before[k].anchor.y);
  // Widget y grows downwards and glyph y upwards, so -25 pixels here becomes +25 units in the
  // check on dy.
  const QPoint to = from + QPoint(40, -25);
  QWidget* host = WindowHost(ow);
  QTest::mousePress(host, Qt::LeftButton, {}, from);
  // The halfway step shows that a move is measured from the press and not added to the last one:
  // adding would carry the point 60 units right where 40 are expected.
  QTest::mouseMove(host, from + QPoint(20, -12));
  QTest::mouseMove(host, to);
  QTest::mouseRelease(host, Qt::LeftButton, {}, to);
  // The path is fetched from the glyph again instead of reusing the earlier pointer, so the check
  // holds even if the edit put another path object in its place.
  path = TagDictGet(a, tag::path);
  const std::vector<PathTriple> after = Triples(path);
  ASSERT_EQ(after.size(), before.size());
  // Dividing by the document's unit turns internal coordinates into font units. The tolerance of
  // 1.0 below allows for the pointer sitting on whole pixels.
  const double dx = D(after[k].anchor.x - before[k].anchor.x) / unit;
  const double dy = D(after[k].anchor.y - before[k].anchor.y) / unit;
  EXPECT_NEAR(dx, 40, 1.0);
  EXPECT_NEAR(dy, 25, 1.0);
  // The handles went with it; nothing else moved.
  EXPECT_EQ(after[k].in.x - before[k].in.x, after[k].anchor.x - before[k].anchor.x);
  // Exact equality, unlike the tolerance for the anchor: whatever rounding the drag had, handle
  // and anchor must receive the very same offset or the curve's shape changes slightly. The x is
  // tested on the incoming handle and the y on the outgoing one.
  EXPECT_EQ(after[k].out.y - before[k].out.y, after[k].anchor.y - before[k].anchor.y);
  for (size_t i = 0; i < after.size(); ++i)
    if (static_cast<int32_t>(i) != k) {
      EXPECT_EQ(after[i].anchor.x, before[i].anchor.x) << i;
      EXPECT_EQ(after[i].anchor.y, before[i].anchor.y) << i;
    }
  Send<sel::DoUndo_t>(v, 120, 0);
  const std::vector<PathTriple> undone = Triples(TagDictGet(a, tag::path));
  ASSERT_EQ(undone.size(), before.size());
  // Every point back where it was (the click left the point selected).
  for (size_t i = 0; i < undone.size(); ++i)
    for (auto part : {&PathTriple::in, &PathTriple::anchor, &PathTriple::out}) {
      // Coordinates are compared one by one and not the whole records, since the selection flag
      // set by the click would make the records differ.
      EXPECT_EQ((undone[i].*part).x, (before[i].*part).x) << i;
      EXPECT_EQ((undone[i].*part).y, (before[i].*part).y) << i;
    }
}


// Drags the first point of "O" three times with Shift held and undoes each drag, so that the same
// starting point serves for each row of the table.
TEST_F(ToolsTest, ShiftDragsKeepTheAxisOrGoDiagonal) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  const double u = d->unit;
  Obj manager = DVGetDocMan(v);
  // Matched by the pop with the same glyph at the end. The edits and undos in between belong to
  // this pair, so a new early exit should keep the two balanced.
  Send<sel::DMCharBBsPush_t>(manager, o);
  const struct {
    // Pixels with y up, then the font units expected. A smaller part of 30 against 100 is a ratio
    // of 0.3 and is dropped to zero, while 40 against 100 is 0.4 and is raised to the full 100.
    // The turning point, about 0.383, lies between the two.
    double dx, dy, wantX, wantY;
  } drags[] = {{100, 30, 100, 0}, {100, 40, 100, 100}, {-30, 100, 0, 100}};
  for (const auto& g : drags) {
    const PathTriple t = Triples(TagDictGet(o, tag::path))[0];
    // Centres the point before its pixel is asked for, so the press lands inside the window
    // whichever point record comes first.
    ZoomTo(v, 1.0, D(t.anchor.x), D(t.anchor.y));
    const QPoint from = PixelOf(ow, v, t.anchor.x, t.anchor.y);
    QWidget* host = WindowHost(ow);
    // Shift goes down after the press (a Shift-click would toggle the
    // point's selection instead).
    QTest::mousePress(host, Qt::LeftButton, {}, from);
    TestModifiers() = kModShift;
    const QPoint to = from + QPoint(static_cast<int>(g.dx), -static_cast<int>(g.dy));
    QTest::mouseMove(host, to);
    QTest::mouseRelease(host, Qt::LeftButton, Qt::ShiftModifier, to);
    // Cleared before the next pass, whose press would otherwise count as a Shift-click and toggle
    // the selection.
    TestModifiers() = 0;
    const PathTriple moved = Triples(TagDictGet(o, tag::path))[0];
    EXPECT_NEAR(D(moved.anchor.x - t.anchor.x) / u, g.wantX, 1.0) << g.dx << "," << g.dy;
    EXPECT_NEAR(D(moved.anchor.y - t.anchor.y) / u, g.wantY, 1.0) << g.dx << "," << g.dy;
    // Brings the point back for the next row, which reads its start position afresh.
    Send<sel::DoUndo_t>(v, 120, 0);
  }
  Send<sel::DMCharBBsPop_t>(manager, o);
}

// A corner handle of a component's box: a plain drag scales each direction
// on its own, Shift keeps the proportions (the corner slides along the line
// from the opposite corner), Shift with Alt holds the corner's offset from
// the opposite corner to the axes and diagonals instead (free of the
// proportions); the
// opposite corner stays, and each drag is one undo step that gives the
// component's matrix and the outline back byte for byte.
TEST_F(ToolsTest, BoxHandlesScaleFreelyProportionallyWithShiftAndByTheAxisRuleWithAlt) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  const double u = d->unit;
  // A composite glyph whose first component has a box of some size.
  std::string name;
  for (const char* n : {"Aacute", "Agrave", "Adieresis", "Aring", "Eacute", "Ccedilla"}) {
    auto it = d->chars.find(n);
    if (it == d->chars.end()) continue;
    // Simple glyphs have no component 0 and are passed over, as are names that did not make it
    // into the loaded part of the font.
    Obj comp = PathComponentAt(TagDictGet(it->second, tag::path), 0);
    if (!comp) continue;
    FixRect own, box;
    Send<sel::FindCompBBox_t>(comp, &own, &box);
    // Asks for more than 300 font units both ways, so that a drag of 40 or 60 pixels scales the
    // box moderately. Of the two boxes filled in, the second is the one used here and in the
    // snapshots.
    if (box.right - box.left > F(300 * u) && box.top - box.bottom > F(300 * u)) {
      name = n;
      break;
    }
  }
  ASSERT_FALSE(name.empty()) << "no composite glyph among the first 200 of DejaVu Sans";
  Obj ch = d->chars.at(name);
  Obj ow = Open(d, name.c_str(), 700, 700);
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  Send<sel::DMCharBBsPush_t>(manager, ch);
  // What a drag may change, held by value so that it outlives the edit. The boxes serve for
  // measuring; the matrices and point records are what undo has to give back.
  struct Snapshot {
    std::vector<Matrix> matrices;
    std::vector<FixRect> boxes;
    std::vector<PathTriple> triples;
  };
  const auto snapshot = [&] {
    Snapshot out;
    Obj path = TagDictGet(ch, tag::path);
    // The loop has no count to go by and stops at the first index for which no component comes
    // back.
    for (int32_t i = 0; Obj comp = PathComponentAt(path, i); ++i) {
      Matrix m;
      Send<sel::GetMatrix_t>(comp, &m, nullptr);
      FixRect own, box;
      Send<sel::FindCompBBox_t>(comp, &own, &box);
      out.matrices.push_back(m);
      out.boxes.push_back(box);
    }
    out.triples = Triples(path);
    return out;
  };
  // Compares raw bytes, so selection flags inside the point records count as well. That is why the
  // drag loop deselects everything before both of the snapshots compared here.
  const auto sameBytes = [](const Snapshot& a, const Snapshot& b) {
    if (a.matrices.size() != b.matrices.size() || a.triples.size() != b.triples.size()) return false;
    for (size_t i = 0; i < a.matrices.size(); ++i)
      if (std::memcmp(&a.matrices[i], &b.matrices[i], sizeof(Matrix)) != 0) return false;
    for (size_t i = 0; i < a.triples.size(); ++i)
      if (std::memcmp(&a.triples[i], &b.triples[i], sizeof(PathTriple)) != 0) return false;
    return true;
  };
  const struct {
    uint16_t mods;
    int dx, dy;  // pixels at 100 %, y up
    const char* rule;
  } drags[] = {{0, 40, 10, "free"}, {kModShift, 60, 10, "proportional"}, {kModShift | kModAlt, 40, 10, "axis"}};
  for (const auto& g : drags) {
    SCOPED_TRACE(g.rule);
    // The previous pass or the press can leave a selection behind. Clearing it gives this snapshot
    // the same flags as the one taken after the undo.
    Send<sel::OLViewSelectAll_t>(v, false);
    const Snapshot before = snapshot();
    const FixRect box = before.boxes[0];
    ZoomTo(v, 1.0, D(box.right), D(box.top));
    QWidget* host = WindowHost(ow);
    const QPoint from = PixelOf(ow, v, box.right, box.top);
    // Kept as a marker. The command on top must differ after the drag and be this very one again
    // after a single undo.
    Obj undoBefore = Send<sel::DMCmdStkGetUndoCmd_t>(manager);
    QTest::mousePress(host, Qt::LeftButton, {}, from);
    // Read between press and first move, because what was grabbed is decided by the press alone.
    const SelectToolState st = SelectToolGetState(select_);
    ASSERT_TRUE(st.hitIndex & 0x8000) << "a box handle is grabbed";
    ASSERT_LE(st.hitPart, 3);
    // The top bit marks a box handle and the lower 15 bits give the component, so 0x8001 means
    // component 1. The index is taken from the tool and not assumed to be 0, since boxes of two
    // components can share a corner; the box to measure is then read again for that index.
    const size_t k = st.hitIndex & 0x7FFF;
    ASSERT_LT(k, before.boxes.size());
    const FixRect b = before.boxes[k];
    // The reference is the opposite corner.
    EXPECT_EQ(st.reference.x, b.left);
    EXPECT_EQ(st.reference.y, b.bottom);
    TestModifiers() = g.mods;  // after the press, as a user holds them
    const QPoint to = from + QPoint(g.dx, -g.dy);
    // An intermediate move, as in a real drag. The scale has to follow from the press and the last
    // position, not build up from step to step.
    QTest::mouseMove(host, from + QPoint(g.dx / 2, -g.dy / 2));
    QTest::mouseMove(host, to);
    QTest::mouseRelease(host, Qt::LeftButton, {}, to);
    TestModifiers() = 0;
    const Snapshot after = snapshot();
    ASSERT_EQ(after.boxes.size(), before.boxes.size());
    const FixRect a = after.boxes[k];
    const double w0 = D(b.right - b.left), h0 = D(b.top - b.bottom);
    // New size over old size per direction. Equal factors mean the proportions were kept, which is
    // what separates the three rules below.
    const double sx = D(a.right - a.left) / w0, sy = D(a.top - a.bottom) / h0;
    // The opposite corner stays.
    EXPECT_NEAR(D(a.left), D(b.left), 0.5 * u);
    EXPECT_NEAR(D(a.bottom), D(b.bottom), 0.5 * u);
    if (std::string(g.rule) == "free") {
      EXPECT_NEAR(D(a.right - b.right) / u, g.dx, 1.0);
      EXPECT_NEAR(D(a.top - b.top) / u, g.dy, 1.0);
      // A drag of 40 by 10 on a box of 500 by 500 gives 1.08 and 1.02, so the factors differ by
      // 0.06 and pass.
      EXPECT_GT(std::abs(sx - sy), 0.02) << "each direction on its own";
    } else if (std::string(g.rule) == "proportional") {
      // Example for a box of 700 by 1000 units: the pointer ends at (760, 1010) from the fixed
      // corner, a distance of 1264 against the old diagonal of 1220.7. Both factors are then about
      // 1.036 and the box becomes roughly 725 by 1036.
      EXPECT_NEAR(sx, sy, 0.01);
      EXPECT_GT(sx, 1.02);
      // At the pointer's distance from the opposite corner.
      const double pd = std::hypot(w0 + g.dx * u, h0 + g.dy * u), nd = std::hypot(sx * w0, sy * h0);
      EXPECT_NEAR(nd, pd, 1.5 * u);
    } else {
      // The pointer's offset from the opposite corner held to the axes or
      // the diagonals (the 0.38269 rule): not proportional for a box that
      // is not square.
      double ox = w0 + g.dx * u, oy = h0 + g.dy * u;
      // 25080 / 65536 is 0.38269. A smaller part beyond that share of the larger one takes its
      // full length and keeps its own sign; otherwise it becomes zero.
      const auto hold = [](double major, double* minor) {
        *minor = std::abs(*minor) > 25080.0 / 65536 * std::abs(major) ? std::copysign(std::abs(major), *minor) : 0;
      };
      // The larger part of the offset leads. From a box of 700 by 1000, the pointer at (740, 1010)
      // has a ratio of 0.73, so x is raised to 1010 and the box ends up square: 1.44 wide against
      // 1.01 high.
      if (std::abs(oy) < std::abs(ox)) hold(ox, &oy);
      else hold(oy, &ox);
      EXPECT_NEAR(D(a.right - a.left), ox, 1.0 * u);
      EXPECT_NEAR(D(a.top - a.bottom), oy, 1.0 * u);
      EXPECT_GT(std::abs(sx - sy), 0.02);
    }
    // Other components did not move.
    for (size_t i = 0; i < before.boxes.size(); ++i)
      if (i != k) EXPECT_EQ(std::memcmp(&after.matrices[i], &before.matrices[i], sizeof(Matrix)), 0) << i;
    // Compared by identity, so a drag that recorded nothing would fail here.
    EXPECT_NE(Send<sel::DMCmdStkGetUndoCmd_t>(manager), undoBefore) << "one undo step";
    Send<sel::DoUndo_t>(v, 120, 0);
    // One undo must expose the earlier command again. Had the two moves been recorded separately,
    // a second command of this drag would still be on top.
    EXPECT_EQ(Send<sel::DMCmdStkGetUndoCmd_t>(manager), undoBefore);
    Send<sel::OLViewSelectAll_t>(v, false);
    EXPECT_TRUE(sameBytes(snapshot(), before)) << "undo gives the component back byte for byte";
  }
  Send<sel::DMCharBBsPop_t>(manager, ch);
}

// Select all in "O", Shift+Right: every point 10 user units right, the
// preview's ink as FreeType's rendering moved 10 units, and Undo gives the
// point records back byte for byte.
void NudgeO(ToolsTest* t, const Font& f, LoadedDoc* d, Obj ow) {
  Obj o = d->chars.at("O");
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  Send<sel::DMCharBBsPush_t>(manager, o);
  const double u = d->unit;
  const std::vector<PathTriple> before = Triples(TagDictGet(o, tag::path));
  // Goes through the menu command and not through the path, so the selection is made the way the
  // user makes it.
  Send<sel::DoSelectAll_t>(v, 210, 0);
  // Undo restores the records as they were just before the nudge, with the points already
  // selected. The byte comparison at the end therefore needs this copy; the one taken before the
  // selection would differ in its flags.
  const std::vector<PathTriple> selected = Triples(TagDictGet(o, tag::path));
  TestModifiers() = kModShift;
  // The key code is the right arrow. The modifier comes from the test's own state and has to be
  // set around the key, then cleared.
  Send<sel::MRespKeyDown_t>(v, 0x1027);
  TestModifiers() = 0;
  const std::vector<PathTriple> after = Triples(TagDictGet(o, tag::path));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_NEAR(D(after[i].anchor.x - before[i].anchor.x) / u, 10, 0.01) << i;
    EXPECT_EQ(after[i].anchor.y, before[i].anchor.y) << i;
  }
  // The preview against FreeType with the glyph origin 10 units right.
  size_t index = 0;
  while (index < d->order.size() && d->order[index] != "O") ++index;
  // The position found in the glyph order is handed to FreeType as the glyph index, so that list
  // has to follow the font's own numbering. If FreeType cannot open the font, the picture is
  // skipped and the record checks still run.
  FreeTypeFace face(f.path);
  if (face.ok()) {
    // Points, handles and guides would count as ink in the comparison, so just the filled preview
    // is left on.
    OLViewSetFlags(v, kOLPreview, kOLShowPoints);
    OLViewSetLayerVisible(v, kLayerGuides, false);
    // Straight edges are moved onto whole pixels to draw them crisp; the
    // geometry is compared without that.
    const int32_t snapping = std::exchange(GdiPathSnapping, 0);
    // Raised before the display call so that the buffer is drawn anew with the nudged outline and
    // without the snapping; an earlier drawing would make the comparison meaningless.
    OLViewSetFlags(v, kOLDirty, 0);
    Send<sel::MViewDisplay_t>(v, nullptr, 0);
    // The setting is global, so it is put back as soon as the drawing is done and before a check
    // can fail.
    GdiPathSnapping = snapping;
    const QImage img = CanvasImage(OverlayBufferCanvas(OLViewRootOverlay(v)))->copy();
    // One byte per pixel, row by row from the top. The image is dark on light, so 255 minus the
    // red value gives full ink for black and none for white, the sense in which the reference is
    // compared.
    std::vector<uint8_t> ink(static_cast<size_t>(img.width() * img.height()));
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) ink[static_cast<size_t>(y * img.width() + x)] = 255 - qRed(img.pixel(x, y));
    FixRect vis;
    Send<sel::MViewGetVisibleRect_t>(v, &vis);
    const double s = D(OLViewScale(v));
    // The view scale is pixels per internal unit; times the document's unit it becomes pixels per
    // font unit, the size FreeType renders at.
    const double perUnit = s * u;
    // Places the glyph origin in pixels from the left edge of the view. With the visible area
    // starting at -50 font units, the origin is 50 units in, and the nudge makes it 60 before
    // scaling. The vertical origin has no such addition.
    const std::vector<uint8_t> ref = face.Render(static_cast<int>(index), perUnit, (-D(vis.left) + 10 * u) * s,
                                                 -D(vis.bottom) * s, img.width(), img.height());
    // Shared ink over combined ink. Two rasterisers smooth edges differently, so 0.97 is asked for
    // and not identity.
    EXPECT_GE(InkIoU(ink, ref), 0.97);
  }
  Send<sel::DoUndo_t>(v, 120, 0);
  const std::vector<PathTriple> undone = Triples(TagDictGet(o, tag::path));
  ASSERT_EQ(undone.size(), selected.size());
  for (size_t i = 0; i < undone.size(); ++i)
    EXPECT_EQ(std::memcmp(&undone[i], &selected[i], sizeof(PathTriple)), 0) << i;
  Send<sel::DMCharBBsPop_t>(manager, o);
  (void)t;
}

TEST_F(ToolsTest, ShiftRightMovesEveryPointOfOTenUnitsAndUndoRestoresTheRecords) {
  // NudgeO is a plain function, so a failing ASSERT in it returns from that call and not from the
  // test body.
  OnBothFonts("O", [&](const Font& f, LoadedDoc* d, Obj ow) { NudgeO(this, f, d, ow); });
}

TEST_F(ToolsTest, NudgesFollowShiftAndCapsLockAndNothingSelectedRecordsNothing) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  Send<sel::DMCharBBsPush_t>(manager, o);
  const double u = d->unit;
  // Nothing selected: no command.
  Send<sel::OLViewSelectAll_t>(v, false);
  // The left arrow. A freshly loaded document has no command yet, so the null below shows that an
  // empty selection does not leave an empty undo step.
  Send<sel::MRespKeyDown_t>(v, 0x1025);
  EXPECT_EQ(Send<sel::DMCmdStkGetUndoCmd_t>(manager), nullptr);
  Send<sel::OLViewSelectAll_t>(v, true);
  const struct {
    // Signs follow the arrows, with y up. The amounts come from the distances of SetUp: 1 plain
    // and 10 with Shift, while Caps Lock takes a tenth, so 0.1 alone and 10 / 10 = 1 together with
    // Shift.
    int32_t key;
    uint16_t mods;
    double dx, dy;
  } nudges[] = {{0x1025, 0, -1, 0}, {0x1026, kModShift, 0, 10}, {0x1027, kModCapsLock, 0.1, 0},
                {0x1028, kModShift | kModCapsLock, 0, -1}};
  for (const auto& n : nudges) {
    // One point stands for the rest, as the whole outline is selected. It is read again on each
    // pass because the nudges are not undone and add up.
    const PathTriple before = Triples(TagDictGet(o, tag::path))[0];
    TestModifiers() = n.mods;
    Send<sel::MRespKeyDown_t>(v, n.key);
    TestModifiers() = 0;
    const PathTriple after = Triples(TagDictGet(o, tag::path))[0];
    EXPECT_NEAR(D(after.anchor.x - before.anchor.x) / u, n.dx, 0.01) << n.key;
    EXPECT_NEAR(D(after.anchor.y - before.anchor.y) / u, n.dy, 0.01) << n.key;
    Obj undo = Send<sel::DMCmdStkGetUndoCmd_t>(manager);
    ASSERT_NE(undo, nullptr);
    // The four nudges share one command number, whatever the key or modifier.
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 1016);
  }
  // Delete removes the selection as command 170.
  Send<sel::MRespKeyDown_t>(v, 0x102E);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(Send<sel::DMCmdStkGetUndoCmd_t>(manager)), 170);
  // The select-all made before the nudges is still in force, so deleting leaves no point at all.
  EXPECT_EQ(TripleCount(TagDictGet(o, tag::path)), 0);
  Send<sel::DMCharBBsPop_t>(manager, o);
  // Command 577 has an Undo name of its own.
  MenuSetUndoRedo(*ActiveMenu(), 577, 120);
  EXPECT_NE(ActiveMenu()->GetText(120, 0).find("Change vertical metrics"), std::string::npos);
}

TEST_F(ToolsTest, SnappingTakesTheGridFloorThenTheFirstAnchorThenGuides) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  const double u = d->unit;
  ZoomTo(v, 1.0, 700 * u, 700 * u);  // 3 pixels: 3 font units
  // Static so that the hook, a lambda without captures, can reach it. It outlives the test body
  // and is therefore emptied before use.
  static std::vector<int32_t> sounds;
  sounds.clear();
  SetSnapSoundHook([](int32_t kind) { sounds.push_back(kind); });
  PrefGetPtr(47)[17] = 1;  // snap sounds on
  // Takes and returns font units. The view changes the point in place, so the result is read back
  // from the same variable.
  auto snap = [&](double x, double y, bool sound) {
    FixPoint p{F(x * u), F(y * u)};
    Send<sel::OLViewSnapPoint_t>(v, &p, sound);
    return std::pair<double, double>(D(p.x) / u, D(p.y) / u);
  };
  // The grid (10 units) takes the line at or below.
  OLViewSetFlags(v, kOLSnapGrid, kOLSnapPoints | kOLSnapGuides);
  // 19 goes down to 10 where rounding to the nearest line would give 20, and -1 goes down to -10
  // where cutting off towards zero would give 0.
  EXPECT_NEAR(snap(19, -1, true).first, 10, 0.01);
  EXPECT_NEAR(snap(19, -1, true).second, -10, 0.01);
  EXPECT_TRUE(sounds.empty()) << "the grid plays nothing";
  // Anchors before guides: an anchor 1 unit off, on the baseline's band.
  OLViewSetFlags(v, kOLSnapPoints | kOLSnapGuides, kOLSnapGrid);
  const std::vector<PathTriple> t = Triples(TagDictGet(o, tag::path));
  // The lowest anchor sits close to the baseline, where a guide competes for the point. Landing on
  // the anchor in both directions then shows that anchors are tried first.
  PathTriple low = t[0];
  for (const PathTriple& p : t)
    if (p.anchor.y < low.anchor.y) low = p;
  const double ax = D(low.anchor.x) / u, ay = D(low.anchor.y) / u;
  auto got = snap(ax + 1, ay + 1, true);
  EXPECT_NEAR(got.first, ax, 0.01);
  EXPECT_NEAR(got.second, ay, 0.01);
  // Kind 1 is heard for an anchor, and kind 2 further down for a guide.
  EXPECT_EQ(sounds, std::vector<int32_t>{1});
  snap(ax + 1.5, ay + 0.5, true);
  EXPECT_EQ(sounds, std::vector<int32_t>{1}) << "the same kind of target plays once";
  // Far from anchors, near the advance line: a guide.
  const double width = D(TagDictGetMReal(o, tag::width)) / u;
  // At a height of 1400 the point is one unit left of the advance line. Just x is checked, since a
  // vertical guide says nothing about y.
  got = snap(width - 1, 1400, true);
  EXPECT_NEAR(got.first, width, 0.01);
  EXPECT_EQ(sounds, (std::vector<int32_t>{1, 2}));
  // A hover (no sound) forgets the last target.
  snap(width - 1, 1400, false);
  EXPECT_EQ(OLViewLastSnapResult(), -1);
  // Nothing snaps for the dizezevo tool.
  Obj dizezevo = ObjectRetain(ObjectNew(kDizezevoToolClass, 0));
  Send<sel::AAppSetTool_t>(ApplicationObject(), dizezevo);
  // The snap options are still on and the position is the one that snapped before, so an unchanged
  // x is due to the current tool alone.
  got = snap(ax + 1, ay + 1, true);
  EXPECT_NEAR(got.first, ax + 1, 0.01);
  // The select tool becomes current again before the reference is dropped, so the application is
  // not left with a tool that may be freed.
  Send<sel::AAppSetTool_t>(ApplicationObject(), select_);
  ObjectRelease(dizezevo);
  // The hook is global, and later tests would otherwise go on filling this list.
  SetSnapSoundHook(nullptr);
}

TEST_F(ToolsTest, PastedContoursJoinTheOutlineAndBitmapsWithoutATemplateListFailClearly) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj a = d->chars.at("a");
  Obj ow = Open(d, "a");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  const int32_t before = TripleCount(TagDictGet(a, tag::path));
  // A deep copy, so that selecting its points and later removing its path leaves the loaded "O"
  // untouched.
  Obj pasted = ObjectRetain(CharCloneDeep(d->chars.at("O")));
  // A copy on the clipboard has every point selected.
  PointEditResult all;
  PathSelectAt(TagDictGet(pasted, tag::path), kFixRectEmpty, 0, 2, 0, &all);
  // The glyph's own points start out selected as well. The paste has to deselect them, or the
  // count below would be all points and not just the added ones.
  PathSelectAt(TagDictGet(a, tag::path), kFixRectEmpty, 0, 2, 0, &all);
  EXPECT_EQ(Send<sel::PasteChar_t>(v, pasted, a), 0);
  Obj path = TagDictGet(a, tag::path);
  const int32_t added = TripleCount(TagDictGet(pasted, tag::path));
  // Checked before the flags are counted: the contours were added to those of the glyph and did
  // not replace them.
  ASSERT_EQ(TripleCount(path), before + added);
  const std::vector<PathTriple> t = Triples(path);
  int32_t selected = 0;
  for (const PathTriple& p : t) selected += (p.anchor.flags & kPointSelected) ? 1 : 0;
  EXPECT_EQ(selected, added) << "the pasted contours arrive selected, the glyph's own do not";
  // Bitmaps with no template bitmap list: a failure that says so.
  Obj bits = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  TagDictPutObj(pasted, tag::bits, 0, bits);
  // With the outline gone, the paste has nothing but the bitmaps to deal with, so the failure must
  // come from there.
  TagDictRemove(pasted, tag::path);
  // Run inside CatchFailure so that the raised failure can be inspected by its code and the
  // clean-up below still happens.
  const CaughtFailure fail = CatchFailure([&] { Send<sel::PasteChar_t>(v, pasted, a); });
  EXPECT_TRUE(fail.failed);
  EXPECT_EQ(fail.code, kFailPasteNoBitmapList);
  EXPECT_NE(fail.code, -108);
  // Balances the retain made here; the clone's own release follows.
  ObjectRelease(bits);
  ObjectRelease(pasted);
}

TEST_F(ToolsTest, DraggingTheBowlOfDBendsItThroughThePointer) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj g = d->chars.at("D");
  Obj ow = Open(d, "D");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  Send<sel::DMCharBBsPush_t>(manager, g);
  const double u = d->unit;
  // Preference 8 = 2: a plain drag on a segment reshapes it.
  const int32_t reshapeByDrag = 2;
  // Writes the four bytes at offset 40 with memcpy, which does not ask for an address aligned for
  // an int32_t.
  std::memcpy(PrefGetPtr(47) + 40, &reshapeByDrag, 4);
  Obj path = TagDictGet(g, tag::path);
  const std::vector<PathTriple> before = Triples(path);
  // The longest curved segment of the outline: the bowl.
  int32_t k = -1;
  double longest = 0;
  PathTriple a{}, b{};
  for (int32_t i = 0; i < static_cast<int32_t>(before.size()); ++i) {
    PathTriple next;
    // Asks the path for the connected neighbour instead of taking i + 1, which at the end of a
    // contour would belong to the next one. A negative result means there is none, and the point
    // is skipped.
    if (Send<sel::PathNextConnectedTriple_t>(path, i, +1, &next) < 0) continue;
    const PathTriple& cur = before[i];
    // An outgoing handle on its anchor marks a segment that does not leave in a curve, so the
    // straight stem cannot win.
    if (cur.out.x == cur.anchor.x && cur.out.y == cur.anchor.y) continue;
    // The distance between the two anchors, not the length along the curve; that is enough to tell
    // the bowl from the shorter segments.
    const double len = std::hypot(D(next.anchor.x - cur.anchor.x), D(next.anchor.y - cur.anchor.y));
    if (len > longest) {
      longest = len;
      k = i;
      a = cur;
      b = next;
    }
  }
  ASSERT_GE(k, 0);
  // A point of the cubic from p to q, one axis at a time. At t = 0.5 the anchors weigh 1/8 each
  // and the two handles 3/8 each. It finds the place to grab and later tests the result.
  auto eval = [](const PathTriple& p, const PathTriple& q, double t, int axis) {
    auto c = [&](const PathPoint& pt) { return axis == 0 ? D(pt.x) : D(pt.y); };
    const double w = 1 - t;
    return w * w * w * c(p.anchor) + 3 * w * w * t * c(p.out) + 3 * w * t * t * c(q.in) + t * t * t * c(q.anchor);
  };
  const double mx = eval(a, b, 0.5, 0), my = eval(a, b, 0.5, 1);
  ZoomTo(v, 1.0, mx, my);
  QWidget* host = WindowHost(ow);
  const QPoint from = PixelOf(ow, v, F(mx), F(my));
  const QPoint to = from + QPoint(15, -10);
  QTest::mousePress(host, Qt::LeftButton, {}, from);
  // Reshaping is settled by the press, before there is a move: the pointer is on the segment, and
  // the preference set above gives a plain drag that meaning.
  EXPECT_TRUE(SelectToolGetState(select_).reshaping);
  QTest::mouseMove(host, from + QPoint(8, -5));
  QTest::mouseMove(host, to);
  QTest::mouseRelease(host, Qt::LeftButton, {}, to);
  ASSERT_NE(Send<sel::DMCmdStkGetUndoCmd_t>(manager), nullptr);
  path = TagDictGet(g, tag::path);
  PathTriple na, nb;
  // The same index still names the segment's start, as reshaping moves handles and adds no point.
  Send<sel::PathGetTriple_t>(path, k, &na);
  ASSERT_GE(Send<sel::PathNextConnectedTriple_t>(path, k, +1, &nb), 0);
  // The pointer, in glyph units, lies on the new curve (within a unit).
  FixPoint target;
  // The widget counts y from the top and the window from the bottom, hence the subtraction. The
  // target is worked out from the pixel and not from the curve's middle plus 15, because the press
  // was already rounded to a whole pixel.
  FixPoint wp{F(to.x()), F(host->height() - to.y())};
  Send<sel::MViewPointFromView_t>(v, nullptr, wp.x, wp.y, &target);
  double nearest = 1e9;
  // Samples the new curve at 2001 parameters and keeps the smallest distance to the pointer, since
  // the drag does not promise that the touched spot stays at t = 0.5.
  for (int i = 0; i <= 2000; ++i) {
    const double t = i / 2000.0;
    nearest = std::min(nearest, std::hypot(eval(na, nb, t, 0) - D(target.x), eval(na, nb, t, 1) - D(target.y)));
  }
  EXPECT_LT(nearest / u, 1.0);
  // Each handle changed by at most four times the drag.
  const double drag = std::hypot(15.0, 10.0) * u;
  // The drag of 15 by 10 pixels is about 18.03 units, so a handle may move by up to 72.1 units.
  // The bound catches solutions that pass through the pointer with wildly long handles.
  EXPECT_LE(std::hypot(D(na.out.x - a.out.x), D(na.out.y - a.out.y)), 4 * drag + 1e-3);
  EXPECT_LE(std::hypot(D(nb.in.x - b.in.x), D(nb.in.y - b.in.y)), 4 * drag + 1e-3);
  // The ends of the segment stay; bending is done by the handles.
  EXPECT_EQ(na.anchor.x, a.anchor.x);
  EXPECT_EQ(nb.anchor.y, b.anchor.y);
  Send<sel::DoUndo_t>(v, 120, 0);
  const std::vector<PathTriple> undone = Triples(TagDictGet(g, tag::path));
  ASSERT_EQ(undone.size(), before.size());
  for (size_t i = 0; i < undone.size(); ++i) {
    EXPECT_EQ(undone[i].out.x, before[i].out.x) << i;
    EXPECT_EQ(undone[i].in.y, before[i].in.y) << i;
  }
  Send<sel::DMCharBBsPop_t>(manager, g);
}

TEST_F(ToolsTest, AlignCloneDuplicateAndCopyFollowTheSelection) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  Send<sel::DMCharBBsPush_t>(manager, o);
  Obj path = TagDictGet(o, tag::path);
  // Two points of the inner contour, 100 wide and 300 tall: a common x at
  // the left edge, with Alt the right edge.
  const std::vector<PathTriple> t = Triples(path);
  const int32_t n = static_cast<int32_t>(t.size());
  // Selection lives in the flags of the anchors. A triple is read into a local copy, so it must be
  // written back with PathSetTriple to take effect. Everything else is deselected first.
  auto selectOnly = [&](std::initializer_list<int32_t> which) {
    Send<sel::OLViewSelectAll_t>(v, false);
    Obj p = TagDictGet(o, tag::path);
    for (int32_t i : which) {
      PathTriple tr;
      Send<sel::PathGetTriple_t>(p, i, &tr);
      tr.anchor.flags |= kPointSelected;
      Send<sel::PathSetTriple_t>(p, i, &tr);
    }
  };
  // The modifiers are passed along with the command as its last argument, so TestModifiers stays
  // untouched here.
  for (uint16_t mods : {uint16_t{0}, uint16_t{kModAlt}}) {
    selectOnly({0, n / 2});
    const std::vector<PathTriple> b = Triples(TagDictGet(o, tag::path));
    const Fixed lo = std::min(b[0].anchor.x, b[n / 2].anchor.x), hi = std::max(b[0].anchor.x, b[n / 2].anchor.x);
    Send<sel::DoAlignPoints_t>(v, 460, static_cast<int16_t>(mods));
    const std::vector<PathTriple> a = Triples(TagDictGet(o, tag::path));
    // The points are brought together on the axis where they are closer, and a tie goes to x. Two
    // points 100 apart in x and 300 apart in y get a common x: the smaller one plainly, the larger
    // one with Alt.
    const bool onX = (hi - lo) <= std::abs(b[0].anchor.y - b[n / 2].anchor.y);
    if (onX) {
      EXPECT_EQ(a[0].anchor.x, mods ? hi : lo);
      EXPECT_EQ(a[n / 2].anchor.x, mods ? hi : lo);
    } else {
      EXPECT_EQ(a[0].anchor.y, a[n / 2].anchor.y);
    }
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(Send<sel::DMCmdStkGetUndoCmd_t>(manager)), 460);
    // Both passes must start from the same two positions.
    Send<sel::DoUndo_t>(v, 120, 0);
  }
  // Clone: the copy lies exactly on the selected contour; the copy is
  // selected, the source is not.
  Obj list = Send<sel::GetPathList_t>(TagDictGet(o, tag::path));
  const int32_t contours = MListSize(list);
  // Values copied before the clone, so they can be compared with the new contour and also tell how
  // many points it has.
  const std::vector<PathTriple> first = Triples(MListAt(list, 0));
  Send<sel::OLViewSelectAll_t>(v, false);
  // Points are numbered through the contours in order, so the first contour's own indices are also
  // valid on the whole path.
  for (int32_t i = 0; i < static_cast<int32_t>(first.size()); ++i) {
    Obj p = TagDictGet(o, tag::path);
    PathTriple tr;
    Send<sel::PathGetTriple_t>(p, i, &tr);
    tr.anchor.flags |= kPointSelected;
    Send<sel::PathSetTriple_t>(p, i, &tr);
  }
  Send<sel::DoClone_t>(v, 230, 0);
  list = Send<sel::GetPathList_t>(TagDictGet(o, tag::path));
  ASSERT_EQ(MListSize(list), contours + 1);
  // The clone is appended, so the old number of contours is its index. The same holds for the
  // duplicate one place further on.
  const std::vector<PathTriple> copy = Triples(MListAt(list, contours));
  ASSERT_EQ(copy.size(), first.size());
  for (size_t i = 0; i < copy.size(); ++i) {
    EXPECT_EQ(copy[i].anchor.x, first[i].anchor.x);
    EXPECT_EQ(copy[i].anchor.y, first[i].anchor.y);
  }
  int32_t selectedInSource = 0;
  for (const PathTriple& p : Triples(MListAt(list, 0))) selectedInSource += (p.anchor.flags & kPointSelected) ? 1 : 0;
  EXPECT_EQ(selectedInSource, 0);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(Send<sel::DMCmdStkGetUndoCmd_t>(manager)), 230);
  // Right after a clone, Duplicate repeats its (identity) offset; after a
  // deselection the offset is the default (5, -5).
  Send<sel::OLViewSelectAll_t>(v, false);
  {
    Obj p = TagDictGet(o, tag::path);
    // The clone's points are the last ones of the path. With 42 points in all and 12 in the clone,
    // indices 30 to 41 are selected.
    const int32_t total = TripleCount(p);
    for (int32_t i = total - static_cast<int32_t>(first.size()); i < total; ++i) {
      PathTriple tr;
      Send<sel::PathGetTriple_t>(p, i, &tr);
      tr.anchor.flags |= kPointSelected;
      Send<sel::PathSetTriple_t>(p, i, &tr);
    }
  }
  Send<sel::DoDuplicate_t>(v, 220, 0);
  list = Send<sel::GetPathList_t>(TagDictGet(o, tag::path));
  ASSERT_EQ(MListSize(list), contours + 2);
  const std::vector<PathTriple> dup = Triples(MListAt(list, contours + 1));
  ASSERT_EQ(dup.size(), first.size());
  // The offset is a bare 5 in internal units, not multiplied by the document's unit as other
  // distances in these tests are.
  EXPECT_EQ(dup[0].anchor.x - copy[0].anchor.x, F(5));
  EXPECT_EQ(dup[0].anchor.y - copy[0].anchor.y, F(-5));
  // Copy: the selected contour alone, with pasteBits -1 and no hints.
  Send<sel::DoCopy_t>(v, 150, 0);
  Obj clip = ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList);
  ASSERT_NE(clip, nullptr);
  // The clipboard may hold a list of glyphs or a single glyph; both are accepted.
  Obj glyph = ObjectIsKindOf(clip, kClass_MList) ? MListAt(clip, 0) : clip;
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(TagDictGetLong(glyph, tag::pasteBits), -1);
  EXPECT_EQ(TripleCount(TagDictGet(glyph, tag::path)), static_cast<int32_t>(first.size()));
  Send<sel::DMCharBBsPop_t>(manager, o);
}

TEST_F(ToolsTest, PointAndContourCommandsAreOneNamedUndoStepEach) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  Send<sel::DMCharBBsPush_t>(manager, o);
  // Restores the same selection for each command, since commands and undos may leave another one.
  // The first n indices of the path are those of contour 0.
  auto selectContour0 = [&] {
    Send<sel::OLViewSelectAll_t>(v, false);
    Obj p = TagDictGet(o, tag::path);
    const int32_t n = TripleCount(MListAt(Send<sel::GetPathList_t>(p), 0));
    for (int32_t i = 0; i < n; ++i) {
      PathTriple tr;
      Send<sel::PathGetTriple_t>(p, i, &tr);
      tr.anchor.flags |= kPointSelected;
      Send<sel::PathSetTriple_t>(p, i, &tr);
    }
  };
  const std::vector<PathTriple> before = Triples(TagDictGet(o, tag::path));
  const struct {
    // The recorded number need not be the menu's: items 440 and 450 both record 1006 and item 510
    // records 1007, while the other three keep their own. The lambdas capture nothing and so
    // convert to plain function pointers.
    const char* what;
    void (*run)(Obj);
    uint16_t number;
  } steps[] = {
      {"clockwise", [](Obj x) { Send<sel::DoClockwise_t>(x, 440, 0); }, 1006},
      {"counterclockwise", [](Obj x) { Send<sel::DoCounterClockwise_t>(x, 450, 0); }, 1006},
      {"point type", [](Obj x) { Send<sel::DoPointType_t>(x, 510, 0); }, 1007},
      {"retract", [](Obj x) { Send<sel::DoRetractBCPs_t>(x, 480, 0); }, 480},
      {"merge", [](Obj x) { Send<sel::DoMergePoints_t>(x, 470, 0); }, 470},
      {"split", [](Obj x) { Send<sel::DoSplitPoints_t>(x, 490, 0); }, 490},
  };
  for (const auto& s : steps) {
    selectContour0();
    Obj was = Send<sel::DMCmdStkGetUndoCmd_t>(manager);
    s.run(v);
    Obj cmd = Send<sel::DMCmdStkGetUndoCmd_t>(manager);
    // A contour that already runs in the asked direction, for example, gives the command nothing
    // to do. Skipping then also avoids undoing an older step.
    if (cmd == was) continue;  // nothing to change for this outline
    ASSERT_NE(cmd, nullptr) << s.what;
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(cmd), s.number) << s.what;
    if (s.number == 490) {
      // Every selected anchor opened the first contour: only open pieces
      // where it was, the second contour untouched and closed.
      Obj list = Send<sel::GetPathList_t>(TagDictGet(o, tag::path));
      ASSERT_GT(MListSize(list), 2);
      // Stops one short of the end: the last entry is the second contour, which had no selected
      // point and is checked for being closed on the next line.
      for (int32_t i = 0; i + 1 < MListSize(list); ++i) EXPECT_FALSE(Send<sel::IsClosed_t>(MListAt(list, i))) << i;
      EXPECT_TRUE(Send<sel::IsClosed_t>(MListAt(list, MListSize(list) - 1)));
    }
    // One undo must be enough for each command, and it also hands the next one an unchanged
    // outline.
    Send<sel::DoUndo_t>(v, 120, 0);
    const std::vector<PathTriple> undone = Triples(TagDictGet(o, tag::path));
    ASSERT_EQ(undone.size(), before.size()) << s.what;
    for (size_t i = 0; i < undone.size(); ++i) {
      EXPECT_EQ(undone[i].anchor.x, before[i].anchor.x) << s.what << " " << i;
      EXPECT_EQ(undone[i].anchor.y, before[i].anchor.y) << s.what << " " << i;
    }
  }
  // Commands that need a selection do nothing without one.
  Send<sel::OLViewSelectAll_t>(v, false);
  Obj was = Send<sel::DMCmdStkGetUndoCmd_t>(manager);
  for (const auto& s : steps) s.run(v);
  Send<sel::DoDuplicate_t>(v, 220, 0);
  Send<sel::DoAlignPoints_t>(v, 460, 0);
  // The eight commands sent without a selection leave the same command on top.
  EXPECT_EQ(Send<sel::DMCmdStkGetUndoCmd_t>(manager), was);
  Send<sel::DMCharBBsPop_t>(manager, o);
}

TEST_F(ToolsTest, AMarqueeFromEmptySpaceSelectsTheAnchorsInside) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  OLViewSetFlags(v, kOLShowPoints, 0);
  const double u = d->unit;
  // Starts empty and is filled by the glyph's bounding box, from which the view's centre and both
  // ends of the marquee are worked out.
  FixRect box = kFixRectEmpty;
  CharGetBBox(o, &box);
  // The view at 25 %, centred on the glyph: the whole "O" is visible.
  ZoomTo(v, 0.25, D(box.left / 2 + box.right / 2), D(box.bottom / 2 + box.top / 2));
  // From below-left of the glyph to its middle: the anchors of the
  // lower-left quarter.
  const Fixed midX = box.left / 2 + box.right / 2, midY = box.bottom / 2 + box.top / 2;
  QWidget* host = WindowHost(ow);
  // 40 units outside the box are 10 pixels at 25 %, more than the pick distance of 3 pixels set in
  // SetUp, so the press cannot grab a point or an edge.
  const QPoint from = PixelOf(ow, v, box.left - F(40 * u), box.bottom - F(40 * u));
  const QPoint to = PixelOf(ow, v, midX, midY);
  QTest::mousePress(host, Qt::LeftButton, {}, from);
  EXPECT_EQ(SelectToolGetState(select_).hitKind, -1) << "nothing grabbed";
  QTest::mouseMove(host, (from + to) / 2);
  QTest::mouseMove(host, to);
  // The information bar follows the marquee: the pointer's position (its
  // size beside it), and the position alone once the button is up.
  Obj info = OutlineWinInfoView(ow);
  ASSERT_NE(info, nullptr);
  // Taken while the button is down. After the release the information bar must still show this
  // position.
  FixPoint current;
  Send<sel::ToolGetPosition_t>(select_, &current);
  Send<sel::ToolInfoFeedback_t>(select_, info, nullptr);
  EXPECT_EQ(InfoViewPosition(info).x, current.x);
  EXPECT_EQ(InfoViewPosition(info).y, current.y);
  QTest::mouseRelease(host, Qt::LeftButton, {}, to);
  Send<sel::ToolInfoFeedback_t>(select_, info, Send<sel::FindMName_t>(kClass_MName, "TrackUp"));
  EXPECT_EQ(InfoViewPosition(info).x, current.x);
  FixPoint corner;
  // Converted back from the pixel of the release, so the corner carries the same rounding as the
  // marquee itself.
  Send<sel::MViewPointFromView_t>(v, nullptr, F(to.x()), F(host->height() - to.y()), &corner);
  int32_t inside = 0, selected = 0, wrong = 0;
  for (const PathTriple& t : Triples(TagDictGet(o, tag::path))) {
    // Testing against the right and top sides is enough, because the drag began below and left of
    // the whole glyph.
    const bool in = t.anchor.x <= corner.x && t.anchor.y <= corner.y;
    const bool sel = (t.anchor.flags & kPointSelected) != 0;
    inside += in ? 1 : 0;
    selected += sel ? 1 : 0;
    // Counts mismatches point by point. Equal totals alone would pass if one anchor inside were
    // missed and one outside taken instead.
    wrong += in != sel ? 1 : 0;
  }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(selected, inside);
  EXPECT_EQ(wrong, 0);
  // The release has to end the tracking state, or the view would go on treating moves as part of a
  // drag.
  EXPECT_FALSE(OLViewFlags(v) & kOLTracking);
}

// ---- the knife ----

const char* const kKnifeOracle = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.basePen import BasePen
from fontTools.misc.bezierTools import curveLineIntersections, lineLineIntersections
font = TTFont(sys.argv[1])
line = ((float(sys.argv[3]), float(sys.argv[4])), (float(sys.argv[5]), float(sys.argv[6])))
class Cut(BasePen):
    def __init__(self, gs):
        super().__init__(gs)
        self.hits = []
        self.start = None
    def _moveTo(self, p):
        self.start = p
    def _lineTo(self, p):
        for i in lineLineIntersections(self._getCurrentPoint(), p, *line):
            if 0 <= i.t1 <= 1 and 0 <= i.t2 <= 1:
                self.hits.append(i.pt)
    def _curveToOne(self, a, b, c):
        for i in curveLineIntersections((self._getCurrentPoint(), a, b, c), line):
            self.hits.append(i.pt)
    def _closePath(self):
        if self._getCurrentPoint() != self.start:
            self._lineTo(self.start)
gs = font.getGlyphSet()
pen = Cut(gs)
gs[sys.argv[2]].draw(pen)
for x, y in pen.hits:
    print("%.4f %.4f" % (x, y))
)";

// The crossings are computed independently by fontTools from the font file and compared with the
// ends of the pieces the knife leaves, so both the cutting points and the conversion from font to
// internal units are tested.
TEST_F(ToolsTest, TheKnifeCutsOAtFontToolsCrossingsInOneUndoStep) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  // A horizontal knife through the middle of the bowl, in font units.
  const double y = 1000.5, x0 = -100, x1 = 1700;
  bool ran = false;
  const std::string out = RunPythonScript(kKnifeOracle,
                                          {f.path, "O", std::to_string(x0), std::to_string(y), std::to_string(x1),
                                           std::to_string(y)},
                                          &ran);
  ASSERT_TRUE(ran) << out;
  std::istringstream in(out);
  // The script prints a point as decimal mark; the classic locale reads it that way whatever the
  // global locale is.
  in.imbue(std::locale::classic());
  std::vector<std::pair<double, double>> expected;
  double px, py;
  while (in >> px >> py) expected.emplace_back(px, py);
  // The line meets the outer and the inner contour twice each.
  ASSERT_EQ(expected.size(), 4u) << out;
  const std::vector<PathTriple> before = Triples(TagDictGet(o, tag::path));
  const int32_t contoursBefore = MListSize(Send<sel::GetPathList_t>(TagDictGet(o, tag::path)));
  ASSERT_EQ(contoursBefore, 2);
  // The knife cuts the characters in the posted selection, so the glyph has to be posted although
  // its window is open.
  PostCharSelection(o);
  Obj manager = DVGetDocMan(v);
  const double u = d->unit;
  // At 400 % the knife's tolerance (3 pixels) is under a font unit.
  ZoomTo(v, 4.0, 700 * u, y * u);
  Send<sel::DMCharBBsPush_t>(manager, o);
  Send<sel::MViewFocus_t>(v);
  // The tool is called directly with glyph coordinates. Mouse events would round to whole pixels,
  // a quarter of a unit at 400 %, and miss the tolerance of 0.01 below. The calls stand between
  // focusing and unfocusing the view.
  Send<sel::ToolBegin_t>(knife_, F(x0 * u), F(y * u), manager, 1);
  Send<sel::ToolMoved_t>(knife_, F(x1 * u), F(y * u), manager);
  Send<sel::ToolEnd_t>(knife_, manager);
  Send<sel::MViewUnfocus_t>(v);
  Obj path = TagDictGet(o, tag::path);
  Obj list = Send<sel::GetPathList_t>(path);
  ASSERT_EQ(MListSize(list), 4) << "two open pieces per crossed contour";
  std::vector<std::pair<double, double>> ends;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj piece = MListAt(list, i);
    EXPECT_FALSE(Send<sel::IsClosed_t>(piece));
    const std::vector<PathTriple> t = Triples(piece);
    ASSERT_GE(t.size(), 2u);
    // The first and last record of an open piece are its two ends, so four pieces give eight ends
    // for the four crossings.
    for (const PathTriple* e : {&t.front(), &t.back()}) {
      ends.emplace_back(D(e->anchor.x) / u, D(e->anchor.y) / u);
      EXPECT_FALSE(e->anchor.flags & kPointSelected);
    }
  }
  for (const auto& [ex, ey] : expected) {
    int found = 0;
    for (const auto& [x, yy] : ends)
      if (std::hypot(x - ex, yy - ey) <= 0.01) ++found;
    std::string all;
    for (const auto& [x, yy] : ends) all += " " + std::to_string(x) + "," + std::to_string(yy);
    // Exactly two: a cut makes one end for each of the pieces that part there. The list of ends is
    // built for the message.
    EXPECT_EQ(found, 2) << "both pieces end at the crossing " << ex << "," << ey << ":" << all;
  }
  // One undo step, named 1002, brings the two closed contours back.
  Obj undoCmd = Send<sel::DMCmdStkGetUndoCmd_t>(manager);
  ASSERT_NE(undoCmd, nullptr);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(undoCmd), 1002);
  Send<sel::DoUndo_t>(v, 120, 0);
  path = TagDictGet(o, tag::path);
  EXPECT_EQ(MListSize(Send<sel::GetPathList_t>(path)), 2);
  const std::vector<PathTriple> undone = Triples(path);
  ASSERT_EQ(undone.size(), before.size());
  for (size_t i = 0; i < undone.size(); ++i) EXPECT_TRUE(undone[i].anchor == before[i].anchor) << i;
  Send<sel::DMCharBBsPop_t>(manager, o);
}

TEST_F(ToolsTest, AltKnifeRemovesTheConnectionsAndAClickCutsAtTheNearestCurvePoint) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  const double u = d->unit;
  PostCharSelection(o);
  Obj manager = DVGetDocMan(v);
  ZoomTo(v, 4.0, 700 * u, 1000 * u);
  Send<sel::DMCharBBsPush_t>(manager, o);
  // The number to compare with after the Alt cut, where no point is added or lost.
  const size_t anchorsBefore = Triples(TagDictGet(o, tag::path)).size();
  // Alt: the crossed segments go; the pieces end at anchors the glyph had.
  TestModifiers() = kModAlt;
  Send<sel::MViewFocus_t>(v);
  Send<sel::ToolBegin_t>(knife_, F(-100 * u), F(1000.5 * u), manager, 1);
  Send<sel::ToolMoved_t>(knife_, F(1700 * u), F(1000.5 * u), manager);
  Send<sel::ToolEnd_t>(knife_, manager);
  Send<sel::MViewUnfocus_t>(v);
  TestModifiers() = 0;
  Obj list = Send<sel::GetPathList_t>(TagDictGet(o, tag::path));
  // Two crossed segments removed from a closed contour leave two open pieces, and there are two
  // contours.
  ASSERT_EQ(MListSize(list), 4);
  size_t anchors = 0;
  for (int32_t i = 0; i < MListSize(list); ++i) anchors += Triples(MListAt(list, i)).size();
  // A plain cut would add two ends at each of the four crossings. Here the pieces stop at points
  // that were there before, so the total stays as it was.
  EXPECT_EQ(anchors, anchorsBefore) << "no anchor made at the crossings";
  Send<sel::DoUndo_t>(v, 120, 0);
  // A click on the outer contour's left side cuts it there: one open piece.
  const std::vector<PathTriple> t = Triples(MListAt(Send<sel::GetPathList_t>(TagDictGet(o, tag::path)), 0));
  FixRect box = kFixRectEmpty;
  // The anchors alone are enough for the box, since "O" has points at its extremes.
  for (const PathTriple& p : t) FixRectExtendPoint(&box, p.anchor.x, p.anchor.y);
  const Fixed cx = box.left, cy = (box.bottom + box.top) / 2;
  Send<sel::MViewFocus_t>(v);
  // Pressing 0.3 units beside the curve stays within the knife's reach: 3 pixels at 400 % are 0.75
  // units. A press followed by the end without a move is a click.
  Send<sel::ToolBegin_t>(knife_, cx + F(0.3 * u), cy, manager, 1);
  Send<sel::ToolEnd_t>(knife_, manager);
  Send<sel::MViewUnfocus_t>(v);
  list = Send<sel::GetPathList_t>(TagDictGet(o, tag::path));
  // Opening a contour at one place does not divide it, so the number of contours stays at two.
  ASSERT_EQ(MListSize(list), 2);
  int open = 0;
  for (int32_t i = 0; i < MListSize(list); ++i) open += Send<sel::IsClosed_t>(MListAt(list, i)) ? 0 : 1;
  EXPECT_EQ(open, 1);
  // A click on empty space cuts nothing and records nothing.
  Obj undo = Send<sel::DMCmdStkGetUndoCmd_t>(manager);
  Send<sel::MViewFocus_t>(v);
  // This is x = 500, y = -300, below the glyph and far outside the knife's reach.
  Send<sel::ToolBegin_t>(knife_, F(5000 * u / 10), F(-300 * u), manager, 1);
  Send<sel::ToolEnd_t>(knife_, manager);
  Send<sel::MViewUnfocus_t>(v);
  EXPECT_EQ(Send<sel::DMCmdStkGetUndoCmd_t>(manager), undo);
  Send<sel::DMCharBBsPop_t>(manager, o);
}

// ---- the view's side of tracking ----

TEST_F(ToolsTest, AReleaseRaisingTheSilentCancelRedrawsAndClearsTracking) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Send<sel::AAppSetTool_t>(ApplicationObject(), knife_);
  // No characters to cut: the knife raises the silent cancel at release.
  PostCharSelection(nullptr);
  MouseEvent ev;
  FixPoint wp;
  // Converts the glyph origin to window coordinates, the form in which the view receives its mouse
  // events.
  Send<sel::MViewPointToView_t>(v, nullptr, 0, 0, &wp);
  ev.x = wp.x;
  ev.y = wp.y;
  Send<sel::MRespMouseDown_t>(v, &ev);
  EXPECT_TRUE(OLViewFlags(v) & kOLTracking);
  // CatchFailure would report a cancel that got past the view, so an unset result means the view
  // handled it itself.
  const CaughtFailure fail = CatchFailure([&] { Send<sel::MRespMouseUp_t>(v, wp.x, wp.y); });
  EXPECT_FALSE(fail.failed) << "the cancel is not passed on";
  EXPECT_FALSE(OLViewFlags(v) & kOLTracking);
  Send<sel::AAppSetTool_t>(ApplicationObject(), select_);
}

TEST_F(ToolsTest, CtrlMovesOneUnitPerTwoPixelsAtAnyZoom) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  Obj manager = DVGetDocMan(v);
  for (double m : {0.25, 4.0}) {
    ZoomTo(v, m, 500 * d->unit, 700 * d->unit);
    // At 25 % a pixel covers 4 font units and at 400 % a quarter of one. The ten pixels with Ctrl
    // below must still give 5 units at both, where a plain drag would give 40 and 2.5.
    const double perPixel = d->unit / m;  // internal units per pixel
    const Fixed x0 = F(600 * d->unit), y0 = F(700 * d->unit);
    TestModifiers() = 0;
    Send<sel::MViewFocus_t>(v);
    Send<sel::ToolBegin_t>(knife_, x0, y0, manager, 1);
    // Set from the press until the pointer really moves; the check after the fine moves expects it
    // cleared.
    EXPECT_TRUE(Send<sel::ToolGetFlags_t>(knife_) & kToolPressedNoMove);
    // Ctrl pressed mid-drag: no jump, the anchor is the pointer.
    TestModifiers() = kModControl;
    // The first move with Ctrl held still lands on the pointer and becomes the base from which the
    // fine moves are measured.
    Send<sel::ToolMoved_t>(knife_, x0 + F(4 * perPixel), y0, manager);
    const FixPoint anchored = ToolCurrent(knife_);
    EXPECT_EQ(anchored.x, x0 + F(4 * perPixel));
    Send<sel::ToolMoved_t>(knife_, anchored.x + F(10 * perPixel), anchored.y - F(10 * perPixel), manager);
    const FixPoint fine = ToolCurrent(knife_);
    EXPECT_NEAR(D(fine.x - anchored.x) / d->unit, 5, 0.01) << m;
    EXPECT_NEAR(D(fine.y - anchored.y) / d->unit, -5, 0.01) << m;
    EXPECT_FALSE(Send<sel::ToolGetFlags_t>(knife_) & kToolPressedNoMove);
    // Ctrl released: the point follows the pointer at once.
    TestModifiers() = 0;
    // Back to 30 pixels from the press, with nothing left over from the fine moves.
    Send<sel::ToolMoved_t>(knife_, x0 + F(30 * perPixel), y0, manager);
    EXPECT_EQ(ToolCurrent(knife_).x, x0 + F(30 * perPixel));
    Send<sel::MViewUnfocus_t>(v);
  }
}

TEST_F(ToolsTest, TemporaryToolsFollowTheHeldModifiers) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  // Registered under the ids by which the view looks up its temporary tools, so the rows below can
  // compare by identity.
  Obj hand = StandIn(kToolIdHand), plus = StandIn(kToolIdMagnifyPlus), minus = StandIn(kToolIdMagnifyMinus);
  Send<sel::AAppSetTool_t>(ApplicationObject(), knife_);
  auto current = [] { return PeekFact(CurToolFactName()); };
  const struct {
    // The complete set of modifiers held after the change, not the key that changed. The rows form
    // one sequence, and each relies on the tool state the row before it left.
    uint16_t mods;
    Obj want;
  } steps[] = {
      {kModControl, select_},                       // Ctrl alone: select
      {kModControl | kModSpace, plus},              // Ctrl+Space: zoom in
      {kModControl | kModSpace | kModAlt, minus},   // and Alt: zoom out
      {kModSpace, hand},                            // Ctrl let go, Space held: hand
      {0, knife_},                                  // all let go: the tool before Ctrl
      {kModSpace, hand},
      {0, knife_},
  };
  for (const auto& s : steps) {
    Send<sel::MRespModifiersChanged_t>(v, s.mods);
    EXPECT_EQ(current(), s.want) << s.mods;
  }
  // A modifier while a magnifier is the tool: Alt gives zoom out.
  Send<sel::AAppSetTool_t>(ApplicationObject(), plus);
  Send<sel::MRespModifiersChanged_t>(v, kModAlt);
  EXPECT_EQ(current(), minus);
  Send<sel::MRespModifiersChanged_t>(v, 0);
  EXPECT_EQ(current(), plus);
  // Digits choose tools while the view is locked; the grave accent the
  // select tool.
  Send<sel::AAppSetTool_t>(ApplicationObject(), select_);
  OLViewSetFlags(v, 0, kOLUnlocked);
  Send<sel::MRespKeyDown_t>(v, '7');
  EXPECT_EQ(current(), knife_);
  Send<sel::MRespKeyDown_t>(v, '`');
  EXPECT_EQ(current(), select_);
  TestModifiers() = kModCapsLock;
  Send<sel::MRespKeyDown_t>(v, '7');
  EXPECT_EQ(current(), select_) << "Caps Lock turns digits off";
  TestModifiers() = 0;
  // Layer keys: h selects the Hints layer; with Caps Lock, t shows or hides
  // the template.
  Send<sel::MRespKeyDown_t>(v, 'h');
  EXPECT_EQ(OLViewCurrentLayer(v), kLayerHints);
  Send<sel::MRespKeyDown_t>(v, 'o');
  EXPECT_EQ(OLViewCurrentLayer(v), kLayerOutline);
  // Visibility is one bit per layer. The state is remembered so that the check asks for a change
  // and does not depend on how the layer starts.
  const bool shown = OLViewVisibleLayers(v) & (1u << kLayerTemplate);
  TestModifiers() = kModCapsLock;
  Send<sel::MRespKeyDown_t>(v, 't');
  TestModifiers() = 0;
  EXPECT_NE((OLViewVisibleLayers(v) & (1u << kLayerTemplate)) != 0, shown);
}

TEST_F(ToolsTest, ZoomStepsWheelNotchesAndGlyphSteppingWrap) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  // Puts the row into menu item 700 and then sends its command, as a choice in the menu would,
  // because the command takes the row from the menu.
  auto magnifyRow = [&](int row) {
    ActiveMenu()->SetValue(700, row);
    Send<sel::DoMagnify_t>(v, 700, 0);
    return D(OLViewMagnification(v));
  };
  const struct {
    // Row 10 goes to the next larger step and row 11 to the next smaller one, so 1.5 becomes 2 or
    // 1. At 16 and at 0.0625 they stay put. Row 6 is the fixed step of 400 %.
    double from;
    int row;
    double want;
  } zooms[] = {{1.0, 10, 2.0}, {1.5, 10, 2.0}, {16.0, 10, 16.0}, {0.0625, 11, 0.0625}, {1.5, 11, 1.0}, {3, 6, 4}};
  for (const auto& z : zooms) {
    ZoomTo(v, z.from, 0, 0);
    ASSERT_NEAR(D(OLViewMagnification(v)), z.from, 1e-3);
    EXPECT_NEAR(magnifyRow(z.row), z.want, 1e-3) << z.from << " row " << z.row;
  }
  ZoomTo(v, 1.5, 0, 0);
  EXPECT_EQ(ActiveMenu()->GetValue(700), 0xFFFF) << "no row for a magnification between the steps";
  const struct {
    // The factors fit 1 + n / 4: one notch gives 1.25 and four give 2. Twenty would give 6 but are
    // held at 5. Turning back gives the reciprocal, 1 / 2 for four notches.
    int notches;
    double factor;
  } wheel[] = {{1, 1.25}, {4, 2.0}, {20, 5.0}, {-4, 0.5}};
  for (const auto& w : wheel) {
    ZoomTo(v, 1.0, 0, 0);
    Send<sel::OLViewWheelZoom_t>(v, w.notches);
    EXPECT_NEAR(D(OLViewMagnification(v)), w.factor, 1e-3) << w.notches;
  }
  // The next glyph after the font's last number is number 0.
  Obj font = d->font;
  // Glyph numbers run from 0 to this value less one, so stepping on from the last must wrap to 0
  // and stepping back from 0 must wrap to the last.
  const int32_t max = TagDictGetLong(font, tag::maxChars);
  Obj last = FontGetChar(font, max - 1, nullptr, 1);
  Send<sel::OLViewSwitchChar_t>(v, last);
  Send<sel::DoNextChar_t>(v, 270, 0);
  EXPECT_EQ(TagDictGetLong(OLViewCharacter(v), tag::charNum), 0);
  Send<sel::DoPrevChar_t>(v, 280, 0);
  EXPECT_EQ(TagDictGetLong(OLViewCharacter(v), tag::charNum), max - 1);
}

TEST_F(ToolsTest, ViewOptionsFollowTheMenuAndStayInThePreferences) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  const struct {
    // Ties together the menu item that is switched, the preference that remembers it and the view
    // flag it controls.
    int item, pref;
    uint32_t flag;
    void (*send)(Obj);
  } options[] = {
      {250, 18, kOLPreview, [](Obj x) { Send<sel::DoPreview_t>(x, 250, 0); }},
      {260, 19, kOLShowPoints, [](Obj x) { Send<sel::DoShowPoints_t>(x, 260, 0); }},
      {310, 22, kOLSnapPoints, [](Obj x) { Send<sel::DoSnapToPoint_t>(x, 310, 0); }},
      {320, 21, kOLSnapGuides, [](Obj x) { Send<sel::DoSnapToGuides_t>(x, 320, 0); }},
      {330, 20, kOLSnapGrid, [](Obj x) { Send<sel::DoSnapToGrid_t>(x, 330, 0); }},
  };
  for (const auto& o : options)
    for (int value : {1, 0}) {
      // The handler reads the new state from the menu item, so the value is set before the command
      // is sent. Testing 1 and then 0 shows that it follows the menu in both directions.
      ActiveMenu()->SetValue(o.item, value);
      o.send(v);
      EXPECT_EQ((OLViewFlags(v) & o.flag) != 0, value == 1) << o.item;
      EXPECT_EQ(PrefGetValue(o.pref), value) << o.item;
    }
  // The lock toggles with Return.
  const bool unlocked = OLViewFlags(v) & kOLUnlocked;
  Send<sel::MRespKeyDown_t>(v, 0x100D);
  EXPECT_NE((OLViewFlags(v) & kOLUnlocked) != 0, unlocked);
}

TEST_F(ToolsTest, TheMenuFollowsTheSelection) {
  LOAD_FONT_OR_FAIL(f, "DejaVuSans.ttf", 200);
  LoadedDoc* d = Load(f);
  Obj o = d->chars.at("O");
  Obj ow = Open(d, "O");
  ASSERT_NE(ow, nullptr);
  Obj v = OutlineWinView(ow);
  // Menus are updated on behalf of the key view, so the view has to be put there before the first
  // update.
  MDictPut(AppBaseBlackBoard(), InternMName("KeyView"), v);
  Obj path = TagDictGet(o, tag::path);
  PointEditResult r;
  // With 0 as the fourth argument the points are deselected; the paste test passes 2 there to
  // select them.
  PathSelectAt(path, kFixRectEmpty, 0, 0, 0, &r);
  Send<sel::OLViewUpdateMenus_t>(v, true);
  MMenu* m = ActiveMenu();
  EXPECT_TRUE(m->IsEnabled(150)) << "copy with content";
  EXPECT_FALSE(m->IsEnabled(170)) << "clear needs a selection";
  for (int item : {440, 460, 470, 480, 490, 220, 230, 790}) EXPECT_FALSE(m->IsEnabled(item)) << item;
  EXPECT_FALSE(m->IsEnabled(272));
  EXPECT_FALSE(m->IsEnabled(590));
  EXPECT_TRUE(m->IsEnabled(690));
  EXPECT_TRUE(m->IsEnabled(271)) << "next point with nothing selected";
  // Two points selected.
  for (int32_t i : {0, 1}) {
    // The flags are written straight into the path, which does not touch the menu. The items
    // change with the update sent after the loop.
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, i, &t);
    t.anchor.flags |= kPointSelected;
    Send<sel::PathSetTriple_t>(path, i, &t);
  }
  Send<sel::OLViewUpdateMenus_t>(v, false);
  for (int item : {170, 440, 460, 470, 480, 490, 220, 230, 790, 510}) EXPECT_TRUE(m->IsEnabled(item)) << item;
  EXPECT_FALSE(m->IsEnabled(271)) << "next point with two selected";
  // A view that is not the key view leaves the menu alone.
  MDictPut(AppBaseBlackBoard(), InternMName("KeyView"), nullptr);
  PathSelectAt(path, kFixRectEmpty, 0, 0, 0, &r);
  Send<sel::OLViewUpdateMenus_t>(v, false);
  // The selection is gone, so an update would have switched this item off. Its staying on proves
  // that the menu was not touched.
  EXPECT_TRUE(m->IsEnabled(170));
}

// ---- palettes ----

TEST_F(ToolsTest, PalettesChooseOnReleaseAndKeepTheirOwnToolPerKeyViewType) {
  // Put under their ids before the palettes are made, so that the cells for these tools have
  // something to choose.
  Obj rotate = StandIn(112), scale = StandIn(114), pencil = StandIn(129);
  NewToolWindows();
  ASSERT_EQ(ToolWindows().size(), 2u);
  Obj outline = ToolWindows()[0], bitmap = ToolWindows()[1];
  EXPECT_EQ(PeekFact(CurToolFactName()), select_);
  PostFact(InternMName("ToolWinVisible"), InternMName("Yes"));
  PostFact(InternMName("KeyViewType"), InternMName("OutlineView"));
  EXPECT_EQ(PeekFact(InternMName("ToolWin")), outline);
  QWidget* host = WindowHost(outline);
  ASSERT_NE(host, nullptr);
  // Keeps a click in the palette from taking the keyboard away from the outline window.
  EXPECT_TRUE(host->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  // Two columns at 27 pixels less the last one make 53, and ten rows less the last pixel make 269.
  EXPECT_EQ(host->width(), 53);
  EXPECT_EQ(host->height(), 269);
  Obj palette = ToolWinPalette(outline);
  EXPECT_EQ(ToolViewId(PaletteHighlighted(palette)), 100) << "the select tool's cell";
  // Cells: (column, row) at 27-pixel pitch; Rotate is row 6 left, Scale row 7 left.
  auto cellPoint = [](int column, int row) { return QPoint(27 * column + 13, 27 * row + 13); };
  // Pressed on Rotate in row 6 and released on Scale in row 7, the points (13, 175) and (13, 202).
  // The tool under the pointer at the release wins.
  QTest::mousePress(host, Qt::LeftButton, {}, cellPoint(0, 6));
  QTest::mouseMove(host, cellPoint(0, 7));
  QTest::mouseRelease(host, Qt::LeftButton, {}, cellPoint(0, 7));
  EXPECT_EQ(PeekFact(CurToolFactName()), scale);
  EXPECT_NE(PeekFact(CurToolFactName()), rotate);
  // A bitmap view becomes key: the bitmap palette and its own tool.
  Obj bitmapPalette = ToolWinPalette(bitmap);
  Send<sel::HiliteTool_t>(bitmapPalette, PaletteCellAt(bitmapPalette, 2));  // the pencil
  PostFact(InternMName("KeyViewType"), InternMName("BitmapView"));
  EXPECT_EQ(PeekFact(InternMName("ToolWin")), bitmap);
  EXPECT_EQ(PeekFact(CurToolFactName()), pencil);
  // Back: the outline palette's tool again.
  PostFact(InternMName("KeyViewType"), InternMName("OutlineView"));
  // The pencil chosen in the bitmap palette has not replaced what the outline palette remembers.
  EXPECT_EQ(PeekFact(CurToolFactName()), scale);
  // A click on the arc's cell chooses the arc tool.
  QTest::mouseClick(host, Qt::LeftButton, {}, cellPoint(1, 9));
  EXPECT_EQ(PeekFact(CurToolFactName()), ToolOfId(141));
  EXPECT_EQ(ToolViewId(PaletteHighlighted(palette)), 141);
  // The palettes step aside while the about box is up.
  host->show();
  bool hiddenDuringBox = false;
  // ShowAboutBox comes back after the box has gone, so the state during it has to be sampled by a
  // timer that fires while the box runs its events.
  QTimer::singleShot(20, [&] { hiddenDuringBox = !host->isVisible(); });
  ShowAboutBox(80);
  EXPECT_TRUE(hiddenDuringBox);
  EXPECT_TRUE(host->isVisible());
  // Closing a palette only hides the palettes.
  Send<sel::MWinClose_t>(outline);
  // The windows still exist after the close and just the visibility fact has changed;
  // FreeToolWindows is what removes them.
  EXPECT_EQ(PeekFact(InternMName("ToolWinVisible")), InternMName("No"));
  FreeToolWindows();
  EXPECT_TRUE(ToolWindows().empty());
}

}  // namespace
}  // namespace kip::testing
