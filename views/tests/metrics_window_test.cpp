// The metrics window on DejaVu Sans: opening, the sample-text line against
// hb-shape's positions and FreeType's rendering, sample-text files, the
// text line's syntax and rebuilding, zoom and hostile input.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "kip/metrics/metrics_line.h"
#include "kip/model/kerning.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/mstring.h"
#include "kip/views/font_window.h"
#include "kip/views/metrics_window.h"
#include "support/font_fixture.h"
#include "support/metrics_fixture.h"
#include "support/freetype_render.h"
#include "support/shaping.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

TEST_F(MetricsWindowTest, AvatarLineFollowsHarfBuzzAndFreeType) {
  std::string shape;
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj w = Open({"A"});
  ASSERT_NE(w, nullptr);
  Send<sel::MWinSetSize_t>(w, FixedFromInt(1600), FixedFromInt(600));
  Obj v = MetricsWinGetAView(w, 0), tv = MetricsWinGetAView(w, 2);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(tv, nullptr);
  EXPECT_EQ(MetricsWinGetAView(w, 3), nullptr);
  EXPECT_EQ(Numbers(w), std::vector<int32_t>{Num("A")});
  MetricsTextViewType(tv, "AVATAR To");
  ASSERT_EQ(Numbers(w).size(), 9u);
  FreeTypeFace face(FindFont("DejaVuSans.ttf"));
  ASSERT_TRUE(face.ok());
  for (bool kern : {true, false}) {
    MetricsWinSetKerning(w, kern);
    const ShapedLine hb = ShapeWithHarfBuzz(FindFont("DejaVuSans.ttf"), "AVATAR To", kern);
    ASSERT_EQ(hb.pen.size(), 9u);
    for (int32_t i = 0; i < 9; ++i) {
      const double x = (FixedToDouble(MetricsOLViewGlyphX(v, i)) - 20) / d_->unit;
      EXPECT_NEAR(x, hb.pen[static_cast<size_t>(i)], 1.0) << i << (kern ? " kerned" : "");
    }
    // The line as drawn against FreeType's glyphs at hb-shape's places.
    for (double scale : {8.0, 64.0}) {
      MetricsOLViewZoom(v, scale, 0, 40);
      FixRect vis;
      Send<sel::MViewGetVisibleRect_t>(v, &vis);
      const QImage img = MetricsOLViewRender(v, false);
      ASSERT_FALSE(img.isNull());
      const double s = MetricsOLViewScale(v);
      std::vector<double> ox;
      for (double pen : hb.pen) ox.push_back((20 + pen * d_->unit - FixedToDouble(vis.left)) * s);
      EXPECT_GE(LineInkIoU(img, face, hb.ids, ox, -FixedToDouble(vis.bottom) * s, s * d_->unit), 0.98)
          << "scale " << scale << (kern ? " kerned" : "");
    }
  }
}

// The selected glyph's markers: 13-pixel images centred on the origin,
// the advance and (kerning shown, not the first glyph) the mid-advance,
// 4 pixels inside the top and bottom, with dotted lines between; with the
// lines off only the images.
TEST_F(MetricsWindowTest, MarkersSitOnTheOriginAdvanceAndMidAdvance) {
  Obj w = Open({"H", "O", "H"});
  ASSERT_NE(w, nullptr);
  Send<sel::MWinSetSize_t>(w, FixedFromInt(1200), FixedFromInt(600));
  Obj v = MetricsWinGetAView(w, 0);
  MetricsOLViewZoom(v, 1.0, 0, 40);
  const auto grey = [](QRgb c) { return qRed(c) > 0x40 && qRed(c) < 0xC0 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); };
  // The middle of the grey pixels' extent in rows [y0, y1) within 12
  // pixels of x (-1 when there are none).
  const auto centre = [&](const QImage& img, double x, int y0, int y1) {
    int lo = 1 << 30, hi = -1;
    for (int y = y0; y < y1; ++y)
      for (int px = static_cast<int>(x) - 12; px <= static_cast<int>(x) + 12; ++px)
        if (px >= 0 && px < img.width() && grey(img.pixel(px, y))) lo = std::min(lo, px), hi = std::max(hi, px);
    return hi < 0 ? -1.0 : (lo + hi + 1) / 2.0;
  };
  // Grey pixels of the most inked column of x - 1 .. x + 1 in rows [y0, y1).
  const auto column = [&](const QImage& img, int x, int y0, int y1) {
    int most = 0;
    for (int c = x - 1; c <= x + 1; ++c) {
      int n = 0;
      for (int y = y0; y < y1; ++y) n += c >= 0 && c < img.width() && grey(img.pixel(c, y)) ? 1 : 0;
      most = std::max(most, n);
    }
    return most;
  };
  for (int32_t selected : {0, 1}) {
    MetricsWinSetSelection(w, selected << 16);
    FixRect vis;
    Send<sel::MViewGetVisibleRect_t>(v, &vis);
    const double s = MetricsOLViewScale(v);
    const double origin = (FixedToDouble(MetricsOLViewGlyphX(v, selected)) - FixedToDouble(vis.left)) * s;
    const double advance = FixedToDouble(MetricsOLViewGlyphX(v, selected + 1) - MetricsOLViewGlyphX(v, selected)) * s;
    const QImage img = MetricsOLViewRenderWithMarkers(v);
    const int h = img.height();
    std::vector<double> lines{origin, origin + advance};
    if (selected == 1) lines.push_back(origin + advance / 2);
    for (double x : lines) {
      SCOPED_TRACE(x);
      EXPECT_NEAR(centre(img, std::round(x), 4, 4 + kMetricMarkerSize), std::round(x) + 0.5, 1.0);
      EXPECT_NEAR(centre(img, std::round(x), h - 4 - kMetricMarkerSize, h - 4), std::round(x) + 0.5, 1.0);
      EXPECT_GT(column(img, static_cast<int>(std::round(x)), 4 + kMetricMarkerSize, h / 3), 10);  // dotted line
    }
    // The kerning marker only where kerning applies.
    if (selected == 0) EXPECT_LT(centre(img, std::round(origin + advance / 2), 4, 4 + kMetricMarkerSize), 0.0);
  }
  // Lines off: the images stay, no dotted line.
  MetricsOLViewToggleFlags(v, 8);
  MetricsWinSetSelection(w, 0);
  {
    FixRect vis;
    Send<sel::MViewGetVisibleRect_t>(v, &vis);
    const double origin = (FixedToDouble(MetricsOLViewGlyphX(v, 0)) - FixedToDouble(vis.left)) * MetricsOLViewScale(v);
    const QImage img = MetricsOLViewRenderWithMarkers(v);
    EXPECT_NEAR(centre(img, std::round(origin), 4, 4 + kMetricMarkerSize), std::round(origin) + 0.5, 1.0);
    EXPECT_EQ(column(img, static_cast<int>(std::round(origin)), 4 + kMetricMarkerSize, img.height() / 3), 0);
  }
}

// The line is kept in two buffers: a drag step paints the selected glyph
// and its markers again over the buffered glyphs, not the glyphs; a scroll
// step paints only the strip that came into view.  Either way the picture
// equals the line painted whole.
TEST_F(MetricsWindowTest, DragAndScrollStepsPaintOnlyWhatChanged) {
  Obj w = Open({"H", "O", "A", "V", "H", "O"});
  ASSERT_NE(w, nullptr);
  Send<sel::MWinSetSize_t>(w, FixedFromInt(1200), FixedFromInt(600));
  Obj v = MetricsWinGetAView(w, 0);
  MetricsOLViewZoom(v, 4.0, 0, 40);
  MetricsWinSetSelection(w, 1 << 16);
  const auto whole = [&](bool markers) {
    MetricsOLViewToggleFlags(v, 0);  // marks the whole line stale
    return markers ? MetricsOLViewRenderWithMarkers(v) : MetricsOLViewRender(v, true);
  };
  const QImage rest = whole(true);
  const MetricsLinePaints before = MetricsOLViewLayerPaints(v);
  // Glyph 1 and its right marker follow a drag by 40 units.
  MetricsOLViewSetFeedback(v, 1, 40 * kFixedOne, 0, 0x80 | 0x20);
  const QImage step = MetricsOLViewRenderWithMarkers(v);
  const MetricsLinePaints after = MetricsOLViewLayerPaints(v);
  EXPECT_EQ(after.glyph, before.glyph);
  EXPECT_GT(after.selection, before.selection);
  EXPECT_NE(step, rest);
  EXPECT_EQ(step, whole(true));
  MetricsOLViewSetFeedback(v, 1, 0, 0, 0);
  const MetricsLinePaints ended = MetricsOLViewLayerPaints(v);
  EXPECT_EQ(MetricsOLViewRenderWithMarkers(v), rest);
  EXPECT_EQ(MetricsOLViewLayerPaints(v).glyph, ended.glyph);
  // Scrolling by 40 pixels right and back: at most the two glyphs that
  // reach into the new strip are filled again.
  for (double pixels : {40.0, -40.0}) {
    SCOPED_TRACE(pixels);
    (void)MetricsOLViewRender(v, true);
    const int64_t filled = MetricsOLViewLayerPaints(v).glyphsFilled;
    Send<sel::ApexViewScroll_t>(v, DoubleToFixed(pixels / MetricsOLViewScale(v)), 0);
    const QImage scrolled = MetricsOLViewRender(v, true);
    EXPECT_LE(MetricsOLViewLayerPaints(v).glyphsFilled - filled, 2);
    const int64_t beforeWhole = MetricsOLViewLayerPaints(v).glyphsFilled;
    EXPECT_EQ(scrolled, whole(false));
    EXPECT_GE(MetricsOLViewLayerPaints(v).glyphsFilled - beforeWhole, 3);
  }
}

TEST_F(MetricsWindowTest, OpensWithTheFirstHundredGlyphsAndEmptyLines) {
  d_ = Load(400);
  ASSERT_NE(d_, nullptr);
  fw_ = FontWinOpenDocument(d_->doc);
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  HeldRef hold(list);
  for (size_t i = 0; i < 150; ++i) MListInsLast(list, d_->chars.at(d_->order[i]));
  Obj w = OpenMetricsWindow(fw_, list);
  EXPECT_EQ(MListSize(MetricsWinGlyphList(w)), 100);
  EXPECT_EQ(MetricsWinSelection(w) >> 16, 0);
  // An empty list: no selection, and only the ground and metric lines drawn.
  Obj empty = OpenMetricsWindow(fw_, nullptr);
  EXPECT_EQ(MListSize(MetricsWinGlyphList(empty)), 0);
  EXPECT_EQ(static_cast<int16_t>(MetricsWinSelection(empty) >> 16), -1);
  Obj v = MetricsWinGetAView(empty, 0);
  const QImage lines = MetricsOLViewRender(v, true), bare = MetricsOLViewRender(v, false);
  int64_t ink = 0, lineInk = 0;
  for (int y = 0; y < bare.height(); ++y)
    for (int x = 0; x < bare.width(); ++x) {
      ink += 255 - qRed(bare.pixel(x, y));
      lineInk += lines.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    }
  EXPECT_EQ(ink, 0);
  EXPECT_GT(lineInk, 0);
  // The view is at least as wide as what its clip view shows.
  FixRect vis;
  Send<sel::MViewGetVisibleRect_t>(v, &vis);
  EXPECT_GE(MViewFrame(v).right - MViewFrame(v).left, vis.right - vis.left);
}

TEST_F(MetricsWindowTest, SampleFilesDecodeSplitAndStep) {
  Obj w = Open({"A"});
  ASSERT_NE(w, nullptr);
  const ::kip::testing::TempFolder temp("kip_metrics_");
  ASSERT_TRUE(temp.ok());
  const std::string& folder = temp.path();
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF, a blank line and LF", "A\r\n\r\nB\n", {"A", "B"}},
      {"UTF-16LE with its mark", std::string("\xFF\xFE" "A\0\n\0B\0", 8), {"A", "B"}},
      {"UTF-16BE with its mark", std::string("\xFE\xFF\0A\0\r\0B", 8), {"A", "B"}},
      {"CR line ends", "A\rB\r", {"A", "B"}},
      {"code page 1252", "caf\xE9\n", {"caf\xC3\xA9"}},
      {"only breaks", "\r\n\r\n", {""}},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/sample.txt";
    std::ofstream(path, std::ios::binary) << c.bytes;
    const CaughtFailure f = CatchFailure([&] { MetricsWinLoadSampleFile(w, path); });
    ASSERT_FALSE(f.failed) << c.what;
    EXPECT_EQ(MetricsWinLines(w), c.lines) << c.what;
    EXPECT_EQ(MetricsWinCurrentLine(w), 0) << c.what;
    EXPECT_FALSE(MetricsWinLineButtonEnabled(w, false)) << c.what;
    EXPECT_EQ(MetricsWinLineButtonEnabled(w, true), c.lines.size() > 1) << c.what;
  }
  // Stepping: the line's text becomes the glyphs; the ends disable.
  std::ofstream(folder + "/steps.txt", std::ios::binary) << "A\nV\nT\n";
  MetricsWinLoadSampleFile(w, folder + "/steps.txt");
  EXPECT_EQ(Numbers(w), std::vector<int32_t>{Num("A")});
  MetricsWinShowLine(w, 2);
  EXPECT_EQ(Numbers(w), std::vector<int32_t>{Num("T")});
  EXPECT_TRUE(MetricsWinLineButtonEnabled(w, false));
  EXPECT_FALSE(MetricsWinLineButtonEnabled(w, true));
  // Refused and unreadable files change nothing.
  const std::string big = folder + "/big.txt";
  std::ofstream(big, std::ios::binary) << "x";
  std::filesystem::resize_file(big, (size_t{16} << 20) + 1);
  EXPECT_EQ(CatchFailure([&] { MetricsWinLoadSampleFile(w, big); }).code, kFailNoMemory);
  EXPECT_TRUE(CatchFailure([&] { MetricsWinLoadSampleFile(w, folder + "/absent.txt"); }).failed);
  EXPECT_EQ(MetricsWinLines(w).size(), 3u);
  // Binary bytes and odd-length UTF-16 load without harm.
  std::ofstream(folder + "/binary.txt", std::ios::binary) << std::string("\0\x01\xFF\xFE\x80\n\x7F", 7);
  EXPECT_FALSE(CatchFailure([&] { MetricsWinLoadSampleFile(w, folder + "/binary.txt"); }).failed);
  std::ofstream(folder + "/odd.txt", std::ios::binary) << std::string("\xFF\xFE" "A\0B", 5);
  EXPECT_FALSE(CatchFailure([&] { MetricsWinLoadSampleFile(w, folder + "/odd.txt"); }).failed);
}

TEST_F(MetricsWindowTest, TextLineSyntaxAndRebuilding) {
  Obj w = Open({"A"});
  ASSERT_NE(w, nullptr);
  Obj tv = MetricsWinGetAView(w, 2);
  struct Case {
    const char* text;
    std::vector<std::string> glyphs;
  };
  const Case cases[] = {
      {"//", {"slash"}},
      {"/a b", {"a", "b"}},
      {"/a/b", {"a", "b"}},
      {"\\41", {"A"}},
      {"\\u41", {"A"}},
      {"\\\\", {"backslash"}},
      {"/unknownname A", {"A"}},
      {"\\110000A", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    MetricsTextViewType(tv, c.text);
    std::vector<int32_t> want;
    for (const std::string& g : c.glyphs) want.push_back(Num(g));
    EXPECT_EQ(Numbers(w), want) << c.text;
  }
  // Typing that names no other glyph (an unknown name between letters)
  // leaves the list and the selection alone.
  MetricsTextViewType(tv, "AV");
  MetricsWinSetSelection(w, 1 << 16);
  Obj before = MetricsWinGlyphList(w);
  MetricsTextViewType(tv, "A/zzz V");
  EXPECT_EQ(MetricsWinGlyphList(w), before);
  EXPECT_EQ(MetricsWinSelection(w) >> 16, 1);
  // A glyph replaced from elsewhere keeps the user's other text (the
  // replaced glyph's own typing goes); a name written before a plain
  // character gets its blank.
  MetricsTextViewType(tv, "x/A b");
  Obj old = ObjectRetain(MetricsWinGlyphList(w));
  Obj replaced = Send<sel::NewMList_t>(kClass_MList);
  HeldRef hold(replaced);
  MListInsLast(replaced, d_->chars.at("x"));
  MListInsLast(replaced, d_->chars.at("nonbreakingspace"));
  MListInsLast(replaced, d_->chars.at("b"));
  MetricsTextViewShowList(tv, old, replaced);
  EXPECT_EQ(MetricsTextViewText(tv), "x/nonbreakingspace b");
  ObjectRelease(old);
  EXPECT_EQ(MetricsGlyphListText(d_->font, replaced), "x/nonbreakingspace b");
  // Read back, the rebuilt text names the same glyphs.
  MetricsTextViewType(tv, MetricsGlyphListText(d_->font, replaced));
  EXPECT_EQ(Numbers(w), (std::vector<int32_t>{Num("x"), Num("nonbreakingspace"), Num("b")}));
}

TEST_F(MetricsWindowTest, ZoomLimitsFitAndWheel) {
  Obj w = Open({"A", "V"});
  ASSERT_NE(w, nullptr);
  Obj v = MetricsWinGetAView(w, 0);
  auto step = [](const char* what, auto&& fn) {
    const CaughtFailure f = CatchFailure(fn);
    EXPECT_FALSE(f.failed) << what << ": " << f.code << " " << f.value;
  };
  step("zoom in past the limit", [&] { MetricsOLViewZoom(v, 1000, 0, 0); });
  EXPECT_EQ(MetricsOLViewScale(v), 128);
  step("zoom out past the limit", [&] { MetricsOLViewZoom(v, 0.01, 0, 0); });
  EXPECT_EQ(MetricsOLViewScale(v), 0.5);
  step("fit", [&] { MetricsOLViewFit(v); });
  EXPECT_GE(MetricsOLViewScale(v), 0.5);
  step("zoom to 2", [&] { MetricsOLViewZoom(v, 2, 0, 0); });
  // Deltas of 1 sum to a notch only at 120; two notches give 2.25 times.
  for (int i = 0; i < 119; ++i) EXPECT_EQ(MetricsOLViewWheelNotches(v, 1), 0);
  EXPECT_EQ(MetricsOLViewWheelNotches(v, 1), 1);
  step("wheel", [&] { MetricsOLViewWheelZoom(v, MetricsOLViewWheelNotches(v, 240)); });
  EXPECT_NEAR(MetricsOLViewScale(v), 4.5, 1e-3);
  // A 16,000-pixel-wide window draws; 20,000 pixels pass the platform's
  // canvas limit and are refused with its code.
  step("a wide window", [&] { Send<sel::MWinSetSize_t>(w, FixedFromInt(16000), FixedFromInt(200)); });
  step("drawing it", [&] { EXPECT_FALSE(MetricsOLViewRender(v, true).isNull()); });
  EXPECT_EQ(CatchFailure([&] { Send<sel::MWinSetSize_t>(w, FixedFromInt(20000), FixedFromInt(200)); }).code,
            kFailCanvasBitmap);
}

// The button bar (class 193): a file's lines posted as "KernString" one
// at a time, stepping round in both directions (blank lines kept, CR LF
// as LF), the arrows enabled only with text, oversized files refused.
TEST_F(MetricsWindowTest, ButtonBarPostsLinesAndWrapsAround) {
  Obj w = Open({"A"});
  ASSERT_NE(w, nullptr);
  Obj bar = NewMetricsFileView(FixRect{0, 0, FixedFromInt(400), FixedFromInt(60)});
  ASSERT_NE(bar, nullptr);
  HeldRef hold(bar);
  const ::kip::testing::TempFolder temp("kip_bar_");
  ASSERT_TRUE(temp.ok());
  const std::string& folder = temp.path();
  Obj name = InternMName("KernString");
  HeldRef holdName(name);
  const auto posted = [&] {
    Obj v = PeekFact(name);
    return v && ObjectIsKindOf(v, kClass_MString) ? std::string(MStrText(v)) : std::string("<none>");
  };
  for (const char* bytes : {"A\r\n\r\nB\r\n", "A\n\nB\n"}) {
    SCOPED_TRACE(bytes);
    std::ofstream(folder + "/lines.txt", std::ios::binary) << bytes;
    MetricsFileViewLoad(bar, folder + "/lines.txt");
    EXPECT_TRUE(MetricsFileViewCanStep(bar));
    EXPECT_EQ(posted(), "A");
    std::vector<std::string> forward, backward;
    for (int i = 0; i < 4; ++i) MetricsFileViewStep(bar, false), forward.push_back(posted());
    EXPECT_EQ(forward, (std::vector<std::string>{"", "B", "A", ""}));
    MetricsFileViewLoad(bar, folder + "/lines.txt");
    for (int i = 0; i < 3; ++i) MetricsFileViewStep(bar, true), backward.push_back(posted());
    EXPECT_EQ(backward, (std::vector<std::string>{"B", "", "A"}));
  }
  // A long line is posted cut to 259 bytes on a character.
  std::ofstream(folder + "/long.txt", std::ios::binary) << std::string(258, 'a') << "\xC3\xA9tail\n";
  MetricsFileViewLoad(bar, folder + "/long.txt");
  EXPECT_EQ(posted(), std::string(258, 'a'));
  // An empty file leaves the arrows off; an oversized one is refused and
  // changes nothing.
  Obj fresh = NewMetricsFileView(FixRect{0, 0, FixedFromInt(400), FixedFromInt(60)});
  HeldRef holdFresh(fresh);
  std::ofstream(folder + "/empty.txt", std::ios::binary) << "";
  MetricsFileViewLoad(fresh, folder + "/empty.txt");
  EXPECT_FALSE(MetricsFileViewCanStep(fresh));
  const std::string big = folder + "/big.txt";
  std::ofstream(big, std::ios::binary) << "x";
  std::filesystem::resize_file(big, (size_t{16} << 20) + 1);
  EXPECT_EQ(CatchFailure([&] { MetricsFileViewLoad(fresh, big); }).code, kFailNoMemory);
  EXPECT_FALSE(MetricsFileViewCanStep(fresh));
}

}  // namespace
}  // namespace kip::testing
