// The overlay chain as a table of cases with recording draw procedures,
// the drawing routines of the editing views (arrows, width labels, zones,
// hint rows, drag feedback) and the outline view's layers and hints on
// Nimbus Sans with the stems and BlueValues t1disasm reads.
#include <QImage>
#include <cmath>

#include "kip/model/bitmap.h"
#include "kip/model/clusters.h"
#include "kip/model/style.h"
#include "kip/model/hints.h"
#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/views/edit_drawing.h"
#include "kip/views/font_window.h"
#include "kip/views/layers.h"
#include "kip/views/outline_view.h"
#include "kip/views/outline_window.h"
#include "kip/views/overlay.h"
#include "kip/testing/fixed_number.h"
#include "hint_support.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
constexpr ClassIndex kOffscreen = kClass_OffscreenCanvas;

// ---- recording draw procedures ----
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
// Data: a letter naming the layer; draws a black square at its letter's
// place and reports it.
void Record(Obj, intptr_t data, uint16_t flags, uint16_t, const FixRect*, FixRect* result) {
  Calls().push_back(std::string(1, static_cast<char>(data)) + ((flags & kOVRestoring) ? "r" : ""));
  const Fixed x = F(static_cast<double>((data - 'a') * 10));
  const FixRect r{x, 0, x + F(5), F(5)};
  PortSave();
  PortSetForeGray(0);
  PortFillRect(r);
  PortRestore();
  *result = r;
}
void Failing(Obj, intptr_t, uint16_t, uint16_t, const FixRect*, FixRect*) {
  PortSave();  // left unbalanced: the overlay restores its own state only
  PortRestore();
  RaiseFailure(-1234, 7);
}

class OverlayTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallOverlayClasses();
    PortInit(33);
    InstallScreenPortProcs();  // the process port the program installs at start
    gdiplus_ = StartGdiplus();  // and its anti-aliased route
    screen_ = ObjectRetain(Send<sel::NewOSCanvasFromParms_t>(kOffscreen, 0, 0, kFixedOne, kFixedOne,
                                                             FixRect{0, 0, F(100), F(50)}));
    PortSave();
    PortSetCanvas(screen_);
    Calls().clear();
  }
  void TearDown() override {
    PortRestore();
    for (Obj o : chain_) ObjectRelease(o);
    ObjectRelease(screen_);
    DocumentViewTest::TearDown();
    PortEnd();
    StopGdiplus(gdiplus_);
  }
  // A chain from a description, bottom first: letters are overlays with a
  // recording procedure, 'B' a buffer overlay, '.' an overlay without one.
  Obj Chain(const std::string& spec) {
    Obj below = nullptr;
    for (char ch : spec) {
      Obj o;
      if (ch == 'B') {
        o = NewBufferOverlay(0, 0, kFixedOne, kFixedOne, FixRect{0, 0, F(100), F(50)}, 32, below);
      } else {
        o = NewOverlay(below);
        if (ch != '.') Send<sel::OVSetDrawProc_t>(o, &Record, ch);
      }
      below = o;
    }
    chain_.push_back(ObjectRetain(below));
    return below;
  }
  static bool Black(Obj canvas, int x, int y) { return (CanvasImage(canvas)->pixel(x, y) & 0xFFFFFF) == 0; }
  Obj screen_ = nullptr;
  std::vector<Obj> chain_;
  uintptr_t gdiplus_ = 0;
};

TEST_F(OverlayTest, EdgeCasesOfTheChain) {
  const FixPoint size{F(100), F(50)};
  struct Case {
    const char* what;
    const char* spec;
    bool resize;
    uint16_t flags;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"no buffers: every visible layer, bottom first", "abc", false, kOVDraw, {"a", "b", "c"}},
      {"flags 0 on a buffered top copies and draws nothing", "abB", true, 0, {}},
      {"a rebuild draws through the buffer", "abB", true, kOVDraw | kOVRefresh, {"a", "b"}},
      {"a draw without refresh over a buffer copies", "abBc", true, kOVDraw, {"c"}},
      {"no procedure and no default fill: nothing", "a.", false, kOVDraw, {"a"}},
  };
  for (const Case& c : cases) {
    Calls().clear();
    Obj top = Chain(c.spec);
    if (c.resize) {
      EXPECT_TRUE(Send<sel::OVBufferResize_t>(top, nullptr, nullptr, &size)) << c.what;
      // Fill the buffers once so that copies have something to copy.
      FixRect r;
      Send<sel::OVDraw_t>(top, nullptr, static_cast<uint16_t>(kOVDraw | kOVRefresh), 0, nullptr, &r);
      Calls().clear();
    }
    FixRect r;
    Send<sel::OVDraw_t>(top, nullptr, c.flags, 0, nullptr, &r);
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
  // An overlay without a procedure and without the default fill answers
  // the empty rectangle.
  Obj bare = Chain(".");
  Send<sel::OVSetFlags_t>(bare, kOverlayVisible);
  FixRect r;
  Send<sel::OVDrawSelf_t>(bare, kOVDraw, 0, nullptr, &r);
  EXPECT_TRUE(r.right < r.left);
}

TEST_F(OverlayTest, BuffersCountDepthAndPurge) {
  Obj top = Chain("abBcB");
  EXPECT_EQ(Send<sel::OVActiveBufferCount_t>(top), 0);
  const FixPoint size{F(100), F(50)};
  EXPECT_TRUE(Send<sel::OVBufferResize_t>(top, nullptr, nullptr, &size));
  EXPECT_EQ(Send<sel::OVActiveBufferCount_t>(top), 2);
  EXPECT_TRUE(Send<sel::OVGetFlags_t>(top) & kOverlayBufferedBelow);
  // The same depth drops the canvases and reports no change.
  EXPECT_FALSE(Send<sel::OVBufferSetDepth_t>(top, 32));
  EXPECT_EQ(Send<sel::OVActiveBufferCount_t>(top), 0);
  EXPECT_TRUE(Send<sel::OVBufferUnpurge_t>(top, 0));
  EXPECT_EQ(Send<sel::OVActiveBufferCount_t>(top), 2);
  // A new depth remakes them at once.
  EXPECT_TRUE(Send<sel::OVBufferSetDepth_t>(top, 24));
  EXPECT_EQ(Send<sel::OVActiveBufferCount_t>(top), 2);
  // Purging keeps them.
  Send<sel::OVBufferPurge_t>(top, 0);
  EXPECT_EQ(Send<sel::OVActiveBufferCount_t>(top), 2);
  // A buffer that cannot be made leaves none; drawing passes through.
  const FixPoint huge{F(20000), F(20000)};
  EXPECT_FALSE(Send<sel::OVBufferResize_t>(top, nullptr, nullptr, &huge));
  EXPECT_EQ(Send<sel::OVActiveBufferCount_t>(top), 0);
  Calls().clear();
  FixRect r;
  Send<sel::OVDraw_t>(top, nullptr, kOVDraw, 0, nullptr, &r);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(Black(screen_, 1, 48));
}

TEST_F(OverlayTest, ResizingWithAnOriginShiftsThePixels) {
  Obj top = Chain("aB");
  const FixPoint size{F(100), F(50)};
  ASSERT_TRUE(Send<sel::OVBufferResize_t>(top, nullptr, nullptr, &size));
  FixRect r;
  Send<sel::OVDraw_t>(top, nullptr, static_cast<uint16_t>(kOVDraw | kOVRefresh), 0, nullptr, &r);
  Obj b = OverlayBufferCanvas(top);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(Black(b, 1, 48));  // "a" at (0..5, 0..5)
  ASSERT_FALSE(Black(b, 6, 48));
  // The origin moves 2 units left: the content moves 2 pixels right.
  const FixPoint origin{F(-2), 0};
  ASSERT_TRUE(Send<sel::OVBufferResize_t>(top, &origin, nullptr, nullptr));
  EXPECT_EQ(OverlayBufferCanvas(top), b);
  EXPECT_TRUE(Black(b, 6, 48));
  EXPECT_FALSE(Black(b, 7, 48));
  // With a size, a new buffer.
  const FixPoint other{F(60), F(40)};
  ASSERT_TRUE(Send<sel::OVBufferResize_t>(top, nullptr, nullptr, &other));
  EXPECT_EQ(CanvasImage(OverlayBufferCanvas(top))->size(), QSize(60, 40));
}

TEST_F(OverlayTest, InvisibleBuffersPassThroughAndRestoresFollowTheLastBounds) {
  Obj top = Chain("aBc");
  Obj buffer = Send<sel::OVGetNextOverlay_t>(top);
  const FixPoint size{F(100), F(50)};
  ASSERT_TRUE(Send<sel::OVBufferResize_t>(top, nullptr, nullptr, &size));
  Send<sel::OVSetFlags_t>(buffer, Send<sel::OVGetFlags_t>(buffer) & ~kOverlayVisible);
  FixRect r;
  Send<sel::OVDraw_t>(top, nullptr, kOVDraw, 0, nullptr, &r);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(Black(screen_, 1, 48));  // "a" went straight to the port
  // Drawn alone with restore: an empty last bounds skips the restore...
  Obj alone = Chain("ad");
  ASSERT_TRUE(Send<sel::OVBufferResize_t>(alone, nullptr, nullptr, &size));
  Calls().clear();
  Send<sel::OVDraw_t>(alone, alone, static_cast<uint16_t>(kOVDraw | kOVRestore), 0, nullptr, &r);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"d"}));
  // ...and with last bounds the buffer below repaints them first.
  Calls().clear();
  Send<sel::OVDraw_t>(alone, alone, static_cast<uint16_t>(kOVDraw | kOVRestore), 0, nullptr, &r);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ar", "d"}));
}

TEST_F(OverlayTest, AFailingProcedurePassesThroughWithThePortRestored) {
  Obj top = Chain("aB");
  Obj failing = NewOverlay(top);
  chain_.push_back(ObjectRetain(failing));
  Send<sel::OVSetDrawProc_t>(failing, &Failing, 0);
  Send<sel::OVSetFlags_t>(failing, kOverlayVisible | kOverlayXor);
  const FixPoint size{F(100), F(50)};
  ASSERT_TRUE(Send<sel::OVBufferResize_t>(failing, nullptr, nullptr, &size));
  const int depth = PortDepth();
  const int16_t mode = PortGetPenMode();
  FixRect r;
  const CaughtFailure f = CatchFailure([&] {
    Send<sel::OVDraw_t>(failing, failing, static_cast<uint16_t>(kOVDraw | kOVRefresh), 0, nullptr, &r);
  });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, -1234);
  EXPECT_EQ(f.value, 7);
  EXPECT_EQ(PortDepth(), depth);
  EXPECT_EQ(PortGetPenMode(), mode);
  EXPECT_EQ(PortGetCanvas(), screen_);
}

// ---- layers ----
TEST_F(OverlayTest, LayerFlagsAndInfo) {
  InstallLayerClass();
  Obj list = ObjectRetain(Send<sel::NewMList_t>(static_cast<ClassIndex>(kClass_MList)));
  Obj content = ObjectRetain(NewMStringValue("content"));
  Obj l = LayerListAdd(list, "Hints", content, 0);
  struct Op {
    uint32_t value;
    int16_t op;
    uint32_t expect;
  } ops[] = {{0x3, 0, 0x3}, {0x4, 1, 0x7}, {0x1, 2, 0x6}, {0x2, 3, 0x4}, {0xFF, 4, 0x4}, {0xFF, -1, 0x4}};
  for (const Op& o : ops) {
    Send<sel::SetLayerFlags_t>(l, o.value, o.op);
    EXPECT_EQ(LayerListFlags(list, 0), o.expect) << o.op;
  }
  Obj name = nullptr, got = nullptr;
  uint32_t flags = 0;
  Send<sel::GetSetLayerInfo_t>(l, &name, &got, &flags, true);
  EXPECT_EQ(MStrView(name), "Hints");
  EXPECT_EQ(got, content);
  Obj other = nullptr;
  Send<sel::GetSetLayerInfo_t>(l, nullptr, &other, nullptr, false);
  EXPECT_EQ(LayerListContent(list, 0), nullptr);
  EXPECT_EQ(LayerListFlags(list, 5), 0u);
  ObjectRelease(content);
  ObjectRelease(list);
}

// ---- drawing routines ----
TEST_F(OverlayTest, WidthLabelsRoundEachEdgeInUserUnits) {
  const EmScalePair saved = EmScaleGetPair();
  EmScaleSetPair(F(125), F(1000));
  struct Case {
    double e1, e2;  // user units
    int32_t label;
  } cases[] = {{10.4, 20.6, 11}, {20.6, 10.4, 11}, {-10.5, 10.5, 22}, {0, 0, 0}, {3.2, 3.4, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(HintWidthLabel(EmScaleFromUser(F(c.e1)), EmScaleFromUser(F(c.e2))), c.label) << c.e1 << " " << c.e2;
  EmScaleSetPair(saved.em, saved.userEm);
}

TEST_F(OverlayTest, AZeroLengthArrowDrawsNothing) {
  FixRect r = kFixRectEmpty;
  DrawArrow({F(10), F(10)}, {F(10), F(10)}, 0x7, true, &r);
  EXPECT_TRUE(r.right < r.left);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_FALSE(Black(screen_, x, y));
  // A real arrow draws its shaft and reports its ends.
  DrawArrow({F(10), F(10)}, {F(60), F(10)}, 0x3, true, &r);
  EXPECT_LE(r.left, F(10));
  EXPECT_GE(r.right, F(60));
  int darkest = 255;
  for (int y = 37; y <= 42; ++y) darkest = std::min(darkest, qRed(CanvasImage(screen_)->pixel(30, y)));
  EXPECT_LT(darkest, 0xC0);
}

// Template bitmaps: each drawn through the bitmap library's hook with pen
// mode 2 and clipped to the view, its box joined to the drawn rectangle; a
// bitmap whose drawing fails gets its frame and the failure goes no
// further.
TEST_F(OverlayTest, TemplateBitmapsDrawOrFrameAndJoinTheirBoxes) {
  static std::vector<std::pair<Obj, FixRect>> drawn;
  static Obj failing = nullptr;
  drawn.clear();
  Obj ch = ObjectRetain(Send<sel::New_t>(kClass_TagDict));
  Obj bits = Send<sel::NewMList_t>(kClass_MList);
  TagDictPutObj(ch, tag::bits, kTagPutAdopt, bits);
  Obj good = Send<sel::New_t>(kClass_Object), bad = Send<sel::New_t>(kClass_Object);
  MListInsLast(bits, good);
  MListInsLast(bits, bad);
  failing = bad;
  BitmapDrawHooks hooks;
  hooks.bbox = [](Obj b, FixRect* out) {
    *out = b == failing ? FixRect{F(50), F(10), F(90), F(40)} : FixRect{F(10), F(10), F(30), F(30)};
  };
  hooks.toScreen = [](Obj b, const FixRect& clip) {
    EXPECT_EQ(BitmapInkColor(), (PortColor{0xC0C0, 0xC0C0, 0xC0C0})) << "templates in light grey";
    if (b == failing) RaiseFailure(kFailNoMemory, 0);
    drawn.push_back({b, clip});
    PortSetPenMode(0);
    PortSetForeGray(0);
    PortFillRect(FixRect{F(10), F(10), F(30), F(30)});
  };
  SetBitmapDrawHooks(hooks);
  const FixRect clip{0, 0, F(100), F(50)};
  FixRect result = kFixRectEmpty;
  const CaughtFailure f = CatchFailure([&] { DrawTemplateBitmaps(ch, clip, &result); });
  SetBitmapDrawHooks(BitmapDrawHooks{});
  EXPECT_FALSE(f.failed) << f.code;
  EXPECT_EQ(BitmapInkColor(), PortColor{}) << "black again after a failed drawing";
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].first, good);
  EXPECT_EQ(drawn[0].second.right, clip.right);
  EXPECT_EQ(result.left, F(10));
  EXPECT_EQ(result.right, F(90));
  EXPECT_EQ(result.top, F(40));
  const QImage img = CanvasImage(screen_)->copy();
  EXPECT_LT(qRed(img.pixel(20, 50 - 20)), 0x40) << "the drawn bitmap";
  EXPECT_LT(qRed(img.pixel(70, 50 - 40)), 0xC0) << "the failing bitmap's frame";
  EXPECT_EQ(qRed(img.pixel(70, 50 - 25)), 0xFF) << "inside the frame";
  // Without a bits list, or without hooks, nothing is drawn.
  result = kFixRectEmpty;
  DrawTemplateBitmaps(ch, clip, &result);
  EXPECT_LE(result.right, result.left) << "boxes without hooks are empty: nothing joined";
  ObjectRelease(ch);
  DrawTemplateBitmaps(nullptr, clip, &result);
}

TEST_F(OverlayTest, ZoneEdgesDragWithinTheirZoneAndNeighbours) {
  const EmScalePair saved = EmScaleGetPair();
  EmScaleSetPair(F(125), F(125));  // one internal unit per user unit
  BlueZoneRecord z[3] = {{kZoneBottomSelected, F(-15), F(0)},
                         {kZoneTopSelected, F(500), F(515)},
                         {kZoneBottomSelected | kZoneTopSelected, F(700), F(720)}};
  ZoneListDragEdges(z, 3, F(100));
  EXPECT_EQ(z[0].bottom, F(0));    // a bottom edge stops at its top
  EXPECT_EQ(z[1].top, F(615));     // free to move
  EXPECT_EQ(z[2].bottom, F(800));  // both edges move together
  EXPECT_EQ(z[2].top, F(820));
  BlueZoneRecord up[2] = {{kZoneTopSelected, F(0), F(10)}, {0, F(30), F(40)}};
  ZoneListDragEdges(up, 2, F(100));
  EXPECT_EQ(up[0].top, F(27));  // 3 units clear of the next zone
  // A reversed zone neither crashes nor inverts further.
  BlueZoneRecord reversed[1] = {{kZoneTopSelected | kZoneBottomSelected, F(50), F(10)}};
  ZoneListDragEdges(reversed, 1, F(-5));
  EmScaleSetPair(saved.em, saved.userEm);
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// The template layer's interpolation partners: the same glyph of the other
// fonts of the document's first interpolation group, when this font leads it.
TEST_F(OverlayTest, InterpolationPartnersDrawWhenTheFontLeadsTheFirstGroup) {
  std::string regular, bold, error;
  KIP_REQUIRE_FONT(regular, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(bold, "DejaVuSans-Bold.ttf");
  LoadedDoc a, b;
  ASSERT_TRUE(LoadDoc(regular, 60, &a, &error)) << error;
  ASSERT_TRUE(LoadDoc(bold, 60, &b, &error)) << error;
  Obj chA = a.chars.at("A"), partner = b.chars.at("A");
  FixRect expected = kFixRectEmpty;
  Send<sel::DrawCharKeyline_t>(TagDictGet(partner, tag::style), partner, 0x8000, &expected);
  ASSERT_GT(expected.right, expected.left);
  const auto group = [](std::initializer_list<Obj> fonts) {
    Obj links = Send<sel::NewMList_t>(kClass_MList), g = Send<sel::NewMList_t>(kClass_MList);
    for (Obj f : fonts) MListInsLast(g, f);
    MListInsLast(links, g);
    return links;
  };
  // Led by this font: the bold "A" is drawn and its bounds joined.
  TagDictPutObj(a.doc, tag::InterpLinks, kTagPutAdopt, group({a.font, b.font}));
  FixRect box = kFixRectEmpty;
  DrawInterpolationPartners(chA, &box);
  EXPECT_EQ(box.left, expected.left);
  EXPECT_EQ(box.right, expected.right);
  EXPECT_EQ(box.top, expected.top);
  // Led by another font, or without links: nothing.
  TagDictPutObj(a.doc, tag::InterpLinks, kTagPutAdopt, group({b.font, a.font}));
  box = kFixRectEmpty;
  DrawInterpolationPartners(chA, &box);
  EXPECT_LE(box.right, box.left);
  TagDictRemove(a.doc, tag::InterpLinks);
  DrawInterpolationPartners(chA, &box);
  EXPECT_LE(box.right, box.left);
  a.Release();
  b.Release();
}

}  // namespace
}  // namespace kip::testing
