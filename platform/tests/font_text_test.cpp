// Font objects: face names, sizes, widths against the hmtx advances of the
// face fontconfig picks for "Arial", text drawn against FreeType's render,
// and text that is long, not UTF-8 or holds a NUL.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kip/platform/clip_font.h"
#include "kip/platform/port.h"
#include "kip/testing/oracles.h"
#include "support/glyph_outlines.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

constexpr const char* kText = "Hamburgefonts";

class FontTextTest : public testing::PortTest {
 protected:
  void SetUp() override {
    Open(420, 120);
    std::string path;
    KIP_REQUIRE_FONT(path, "LiberationSans-Regular.ttf");
    liberation_ = path;
    base_ = ObjectRetain(Send<sel::FindMFont_t>(static_cast<ClassIndex>(kClass_MFont), "Arial"));
    ASSERT_NE(base_, nullptr);
  }
  void TearDown() override {
    for (Obj f : made_) ObjectRelease(f);
    ObjectRelease(base_);
    MFontSetFaceNames("Arial", "Arial");
    testing::PortTest::TearDown();
  }
  Obj Sized(double px) {
    Obj f = ObjectRetain(PortScaleFont(base_, F(px)));
    made_.push_back(f);
    return f;
  }
  static double Width(Obj font, const char* text, int32_t length = -1) {
    FixPoint w;
    Send<sel::MFontStringWidth_t>(font, length < 0 ? static_cast<int32_t>(std::strlen(text)) : length, text, &w);
    EXPECT_EQ(w.y, 0);
    return FixedToDouble(w.x);
  }
  // Pixels of the client area inked at least half way.
  std::vector<bool> InkMap() const {
    std::vector<bool> ink(static_cast<size_t>(window_->width()) * window_->height());
    for (int y = 0; y < window_->height(); ++y)
      for (int x = 0; x < window_->width(); ++x) ink[static_cast<size_t>(y) * window_->width() + x] = qRed(Pixel(x, y)) < 128;
    return ink;
  }

  std::string liberation_;
  Obj base_ = nullptr;
  std::vector<Obj> made_;
};

TEST_F(FontTextTest, WidthsAreTheHmtxAdvancesOfTheFaceFontconfigChose) {
  std::ifstream in(KIP_TEST_DATA_DIR "/liberation_sans_advances.txt");
  ASSERT_TRUE(in);
  int upem = 0, total = 0;
  std::string line, key;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    f >> key;
    if (key == "unitsPerEm") f >> upem;
    if (key == "total") f >> total;
  }
  ASSERT_GT(upem, 0);
  EXPECT_EQ(QFontInfo(MFontQtFont(base_)).family(), QString("Liberation Sans"));
  for (const double px : {9.0, 12.0, 24.0, 96.0}) {
    Obj font = Sized(px);
    EXPECT_EQ(MFontQtFont(font).pixelSize(), static_cast<int>(px));
    EXPECT_NEAR(Width(font, kText), total * px / upem, 1.0) << px << " px";
  }
  // The port's measure: user units by default, device units on request.
  PortSetFont(Sized(24));
  PortScale(F(2), F(2));
  FixPoint user, device;
  PortStringWidth(kText, &user, true);
  PortStringWidth(kText, &device, false);
  EXPECT_NEAR(FixedToDouble(user.x), total * 24.0 / upem / 2, 1.0);
  EXPECT_NEAR(FixedToDouble(device.x), total * 24.0 / upem, 1.0);
  // A quarter turn (whose a term is 0) measures the same text as upright.
  PortRotate(F(90));
  PortStringWidth(kText, &user, true);
  EXPECT_NEAR(FixedToDouble(user.x), total * 24.0 / upem / 2, 1.0);
}

TEST_F(FontTextTest, SizesAndFaceNames) {
  // A font matrix a of 12 on a canvas of scale y 2 is 24 pixels tall.
  Obj twelve = Sized(12);
  FixRect pr;
  Send<sel::MCanvasGetParms_t>(canvas_, nullptr, nullptr, &pr, nullptr);
  Send<sel::MCanvasSetParms_t>(canvas_, 0, 0, F(2), F(2), pr, pr);
  EXPECT_EQ(MFontQtFont(twelve).pixelSize(), 24);
  Send<sel::MCanvasSetParms_t>(canvas_, 0, 0, F(1), F(1), pr, pr);
  EXPECT_EQ(Send<sel::MFontGetAscent_t>(twelve), 0);
  EXPECT_EQ(Send<sel::MFontGetDescent_t>(twelve), 0);

  // Another face name applies to fonts made before it; the same name
  // changes nothing.
  const double arial = Width(twelve, kText);
  Obj other = Send<sel::MakeMFont_t>(static_cast<ClassIndex>(kClass_MFont), "DejaVu Sans");
  ASSERT_NE(other, nullptr);
  ObjectRelease(ObjectRetain(other));
  EXPECT_EQ(MFontFaceName(), "DejaVu Sans");
  EXPECT_GT(std::abs(Width(twelve, kText) - arial), 1.0);
  ObjectRelease(ObjectRetain(Send<sel::MakeMFont_t>(static_cast<ClassIndex>(kClass_MFont), "Arial")));
  EXPECT_EQ(Width(twelve, kText), arial);

  // A face without a name is no face: the default font stands in; with no
  // usable name at all the default font cannot be made (-1300).
  EXPECT_EQ(Send<sel::MakeMFont_t>(static_cast<ClassIndex>(kClass_MFont), ""), nullptr);
  Obj fallback = Send<sel::FindMFont_t>(static_cast<ClassIndex>(kClass_MFont), "");
  EXPECT_EQ(fallback, Send<sel::DefaultMFont_t>(static_cast<ClassIndex>(kClass_MFont)));
  EXPECT_EQ(MFontFaceName(), "Arial");
  MFontSetFaceNames("", "");
  MFontReleaseDefault();
  const CaughtFailure f = CatchFailure([] { Send<sel::DefaultMFont_t>(static_cast<ClassIndex>(kClass_MFont)); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailNoDefaultFont);
  MFontSetFaceNames("", "Arial");
  EXPECT_NE(Send<sel::DefaultMFont_t>(static_cast<ClassIndex>(kClass_MFont)), nullptr);
}

// Measured and drawn texts are the same decoded text: invalid UTF-8 is code
// page 1252, a NUL ends the text, and long texts are neither cut nor
// wrapped.
TEST_F(FontTextTest, TextsAreDecodedOnceWhateverTheirLength) {
  Obj font = Sized(20);
  EXPECT_NEAR(Width(font, "caf\xE9"), Width(font, "caf\xC3\xA9"), 1e-3);
  EXPECT_NEAR(Width(font, "\x80"), Width(font, "\xE2\x82\xAC"), 1e-3);  // the euro sign
  EXPECT_NEAR(Width(font, "Ham\0burg", 8), Width(font, "Ham"), 1e-3);
  std::string many;
  for (int i = 0; i < 300; ++i) many += "\xC3\xA9";
  EXPECT_NEAR(Width(font, many.c_str()), 300 * Width(font, "\xC3\xA9"), 0.05);
  const std::string huge(4000, 'i');
  EXPECT_NEAR(Width(font, huge.c_str()), 4000 * Width(font, "i"), 1.0);
  EXPECT_EQ(Width(font, std::string(40000, 'i').c_str()), 32767.0);  // held, not wrapped
  EXPECT_EQ(Width(font, ""), 0);
  EXPECT_EQ(Width(font, nullptr, 5), 0);

  // The same long text drawn: ink, and from the decoded characters (a
  // text drawn as bytes would differ from the one drawn as UTF-8).
  PortSetFont(font);
  Clear();
  PortMoveTo(F(2), F(40));
  PortShowText(0, 0, 0, many.c_str());
  const int decoded = Ink();
  Clear();
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += "\xE9";
  PortMoveTo(F(2), F(40));
  PortShowText(0, 0, 0, bytes.c_str());
  EXPECT_GT(decoded, 0);
  EXPECT_EQ(Ink(), decoded);
  // Nothing for an empty text or a zero length.
  Clear();
  PortShowText(0, 0, 0, "");
  Send<sel::MFontAWidthShow_t>(font, 0, 0, 0, F(10), F(50), 0, "Ham");
  EXPECT_EQ(Ink(), 0);
}

// "Hamburgefonts" at 48 pixels drawn at the current point covers FreeType's
// render of the same glyphs at the same baseline; the current point stays.
// A turning transform draws the text turned by 90 degrees.
TEST_F(FontTextTest, DrawnTextCoversFreeTypesRender) {
  testing::GlyphFont ft(liberation_);
  ASSERT_TRUE(ft.ok());
  Obj font = Sized(48);
  PortSetFont(font);
  PortSetForeGray(0);
  Clear();
  PortMoveTo(F(10), F(40));
  PortShowText(0, 0, 0, kText);
  FixPoint at;
  PortCurrentPoint(&at);
  EXPECT_NEAR(at.x, F(10), 300);
  EXPECT_NEAR(at.y, F(40), 300);
  const std::vector<bool> ours = InkMap();

  const int w = window_->width(), h = window_->height();
  const double scale = 48.0 / ft.UnitsPerEm();
  std::vector<uint8_t> cover(static_cast<size_t>(w) * h, 0), glyph;
  double pen = 10;
  for (const char* c = kText; *c; ++c) {
    const int gid = ft.GlyphIndex(static_cast<char32_t>(*c));
    ASSERT_TRUE(ft.Render(gid, scale, pen, 40, w, h, false, &glyph));
    for (size_t i = 0; i < cover.size(); ++i) cover[i] = std::max(cover[i], glyph[i]);
    pen += ft.Advance(gid) * scale;
  }
  int both = 0, theirs = 0, mine = 0;
  for (size_t i = 0; i < cover.size(); ++i) {
    const bool t = cover[i] >= 128;
    theirs += t;
    mine += ours[i];
    both += t && ours[i];
  }
  std::printf("text at 48 px: %d pixels of ink, FreeType %d, %d in common\n", mine, theirs, both);
  ASSERT_GT(theirs, 1000);
  EXPECT_GE(both, 0.95 * theirs);
  EXPECT_GE(both, 0.95 * mine);

  // The stroke form draws the same text and leaves the current point.
  Clear();
  Send<sel::MFontAWidthStroke_t>(font, 0, 0, 0, F(10), F(120 - 40), 13, kText);
  EXPECT_GE(Ink(), mine * 9 / 10);
  PortCurrentPoint(&at);
  EXPECT_NEAR(at.x, F(10), 300);
  EXPECT_EQ(PortGetError(), 0);

  // Turned: a short text runs down the canvas from its point.
  Clear();
  PortSetFont(Sized(24));
  PortRotate(F(30));
  PortMoveTo(F(60), F(100));
  PortShowText(0, 0, 0, "Hamb");
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (qRed(Pixel(x, y)) < 128) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, left);
  EXPECT_GT(bottom - top, 2 * (right - left));
  PortNewPath();
}

}  // namespace
}  // namespace kip
