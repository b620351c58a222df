// The font window and its glyph overview on documents from the model's
// test loader: labels against fontTools (glyph_oracle.py, run once per
// font), previews against FreeType's grey rendering at the same scale and
// origin, tiles, selection by mouse and keys, readouts, searches, edits and
// closing.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_GLYPH_H

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <numeric>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "kip/app/controls.h"
#include "kip/app/glyph_lookup.h"
#include "kip/app/link_control.h"
#include "kip/app/shell.h"
#include <QMdiArea>
#include "kip/model/font_file_hooks.h"
#include "kip/model/reencode.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/bit_array.h"
#include "kip/runtime/stream.h"
#include "kip/app/class_setup.h"
#include "kip/views/font_info_header.h"
#include "kip/views/font_window.h"
#include "kip/views/glyph_preview.h"
#include "kip/views/glyph_search.h"
#include "kip/testing/fixed_number.h"
#include "support/font_fixture.h"
#include "support/freetype_render.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

int FixedToInt(Fixed f) { return f >> 16; }  // floor
using ::kip::testing::F;

// ---- the pattern language ----

struct MatchCase {
  int mode;
  const char* pattern;
  const char* text;
  bool match;
};

TEST(GlyphSearch, PatternsMatchAsTheLanguageSays) {
  const MatchCase cases[] = {
      {0, "a*", "a", true},          {0, "a*", "aacute", true},     {0, "a*", "A", false},
      {0, "a b", "b", true},         {0, "a b", "ab", false},       {0, "ab*cd", "ab", false},
      {0, "ab*cd", "abxcd", true},   {0, "ab*cd", "abcd", true},    {0, "*AA", "AAA", false},
      {0, "*AA", "AAAA", true},      {0, "*a", "banana", true},     {1, "41", "0041", false},
      {1, "*41", "0041", true},      {1, "*41", "1041", true},      {1, "00*", "00FF", true},
      {1, "00*", "0100", false},     {1, "*e9", "00E9", true},      {2, "\"capital letter a\"", "LATIN CAPITAL LETTER A", true},
      {2, "\"capital letter a\"", "LATIN CAPITAL LETTER AE", false},
      {2, "letter", "LATIN SMALL LETTER A", true},                   {2, "lett*", "LATIN SMALL LETTER A", true},
      {2, "lett", "LATIN SMALL LETTER A", false},                     {0, "\"a b\"", "a b", false},
      {2, "\"letter a\" digit", "DIGIT ONE", true},                   {0, "\\\"x\\\"", "\"x\"", true},
      {0, "a\\\\b", "a\\b", true},   {0, "a", "", false},          {2, "a", "   ", false},
  };
  for (const MatchCase& c : cases) {
    SearchExpression e;
    e.text = c.pattern;
    e.mode = c.mode;
    ASSERT_TRUE(SearchCompile(e)) << c.pattern;
    EXPECT_EQ(SearchMatchText(c.text, e), c.match) << c.mode << " " << c.pattern << " / " << c.text;
  }
}

TEST(GlyphSearch, PatternsThatVanishCompileToNothing) {
  for (const char* p : {"", "   ", "\"\"", "\"", "\"\"\"\"", "  \"  \"  ", "\x01"}) {
    SearchExpression e;
    e.text = p;
    EXPECT_FALSE(SearchCompile(e)) << p;
  }
  // Asterisks and backslashes alone are patterns (any word; a backslash).
  SearchExpression stars;
  stars.text = "***";
  ASSERT_TRUE(SearchCompile(stars));
  EXPECT_TRUE(SearchMatchText("anything", stars));
  SearchExpression slashes;
  slashes.text = "\\\\\\";
  ASSERT_TRUE(SearchCompile(slashes));
  EXPECT_TRUE(SearchMatchText("\\\\", slashes));
  // An open quote is dropped; the words inside become alternatives.
  SearchExpression open;
  open.text = "\"ab cd";
  ASSERT_TRUE(SearchCompile(open));
  EXPECT_EQ(open.alternatives.size(), 2u);
}

TEST(GlyphSearch, LongTextsAreCutAtCharacterBoundaries) {
  std::string e2;
  for (int i = 0; i < 600; ++i) e2 += "\xC3\xA9";  // 1,200 bytes of two-byte characters
  EXPECT_EQ(Utf8Prefix(e2, 260).size(), 260u);
  EXPECT_EQ(Utf8Prefix(e2, 259).size(), 258u);
  EXPECT_EQ(Utf8Prefix(e2, kSearchTextMax).size(), 1000u);
  const std::string e3 = std::string(998, 'a') + "\xE2\x82\xAC";  // a three-byte character across 1,000
  EXPECT_EQ(Utf8Prefix(e3, kSearchTextMax).size(), 998u);
  const std::string bad = std::string(999, 'a') + "\x80\x80";  // continuation bytes without a lead
  EXPECT_EQ(Utf8Prefix(bad, kSearchTextMax).size(), 1000u);
  // A 260-byte pattern of "é" compiles to whole characters.
  SearchExpression e;
  e.text = e2;
  ASSERT_TRUE(SearchCompile(e));
  EXPECT_EQ(e.text.size(), 260u);
  EXPECT_TRUE(SearchMatchText(e2.substr(0, 260), e));
}

// ---- sizes and modes ----

TEST(FontWindowSizes, GridSnapsToWholeCellsWithoutAColumnFloor) {
  const int sb = 16;
  GridSize g = FontWinSnapSize(256, 720 + sb, 399, sb);
  EXPECT_EQ(g.columns, 16);
  EXPECT_EQ(g.rows, 6);
  EXPECT_EQ(g.height, 6 * 59 + 45);
  g = FontWinSnapSize(256, 2000, 399, sb);
  EXPECT_EQ(g.columns, 32);
  EXPECT_EQ(g.width, 1440 + sb - 1);
  // 65,536 cells lay out in as few columns as the window is wide.
  g = FontWinSnapSize(65536, 720 + sb, 399, sb);
  EXPECT_EQ(g.columns, 16);
  // No cells, tiny sizes: one cell at least.
  g = FontWinSnapSize(0, 10, 10, sb);
  EXPECT_EQ(g.columns, 1);
  EXPECT_EQ(g.rows, 1);
}

TEST(FontWindowModes, ReadoutLabels) {
  EXPECT_EQ(InfoItemShortLabel(1), "N.");
  EXPECT_EQ(InfoItemShortLabel(8), "L.S.B.");
  EXPECT_EQ(InfoItemShortLabel(10), "U.N.");
  EXPECT_EQ(InfoItemLongLabel(7), "Width:");
  EXPECT_STREQ(SelectionInfoText(12), "Remove item");
  EXPECT_STREQ(LabelModeText(11), "Left sidebearing");
  EXPECT_STREQ(LabelModeText(5), "");
}

// ---- windows on real fonts ----

struct OracleGlyph {
  std::string name;
  int32_t code;
  int32_t advance;
  std::string lsb, rsb, uniName;
};

struct FontCase {
  bool ok = false;
  std::string error, path;
  FontDump dump;
  std::vector<OracleGlyph> oracle;
};

const FontCase& LoadCase(const char* file, int limit = kMaxFontGlyphs) {
  static std::map<std::string, FontCase> cache;
  FontCase& c = cache[std::string(file) + "/" + std::to_string(limit)];
  if (c.ok || !c.error.empty()) return c;
  c.path = FindFont(file);
  if (c.path.empty()) {
    c.error = MissingText(file, "fonts");
    return c;
  }
  FailFrame frame;
  if (!DumpFont(c.path, 0, limit, &c.dump, &c.error, true, false)) return c;
  std::string outPattern = ::kip::testing::TempBase() + "/kip_glyph_oracle_XXXXXX";
  char* out = outPattern.data();
  const int fd = mkstemp(out);
  if (fd < 0) {
    c.error = "no temporary file";
    return c;
  }
  close(fd);
  const std::string command =
      std::string(Python()) + " " + KIP_VIEWS_TEST_DIR + "/data/glyph_oracle.py " + c.path + " " + out + " " +
      std::to_string(limit) + " 2>&1";
  if (std::system(command.c_str()) != 0) {
    c.error = "glyph_oracle.py failed: " + command;
    return c;
  }
  std::ifstream in(out);
  OracleGlyph g;
  while (in >> g.name >> g.code >> g.advance >> g.lsb >> g.rsb >> g.uniName) {
    std::replace(g.uniName.begin(), g.uniName.end(), '_', ' ');
    if (g.uniName == "-") g.uniName.clear();
    c.oracle.push_back(g);
  }
  std::remove(out);
  c.ok = c.oracle.size() == c.dump.glyphs.size();
  if (!c.ok) c.error = "the oracle and the dump disagree on the glyph count";
  return c;
}

std::vector<uint8_t> CoverageOf(const QImage& image, int x0, int y0, QRgb tile) {
  std::vector<uint8_t> out(kPreviewWidth * kPreviewHeight, 0);
  const int tileRed = qRed(tile);
  for (int y = 0; y < kPreviewHeight; ++y)
    for (int x = 0; x < kPreviewWidth; ++x) {
      const int red = qRed(image.pixel(x0 + x, y0 + y));
      // The tile was ANDed over white-based grey: grey = red / tile red.
      const double grey = tileRed ? std::min(1.0, static_cast<double>(red) / tileRed) : 0;
      out[static_cast<size_t>(y * kPreviewWidth + x)] = static_cast<uint8_t>(std::lround((1 - grey) * 255));
    }
  return out;
}

class FontWindowTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallFontWindowClasses();
    PortInit(33);  // the drawing port the program sets up at start
    PrefGetPtr(57)[0] = 0xFF;  // never set
    PrefSetValue(63, 2);
    PrefSetValue(64, 2);
  }
  void TearDown() override {
    SetOutlineWindowMaker(nullptr);
    // Documents left changed would ask before their windows close.
    for (int32_t i = 0; i < MListSize(DocWindowList()); ++i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_FontWin))
        if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
    DocumentViewTest::TearDown();
    PortEnd();
  }
  LoadedDoc* Load(const FontCase& c) {
    loaded_.push_back(std::make_unique<LoadedDoc>());
    LoadedDoc* d = loaded_.back().get();
    BuildLoadedDoc(c.dump, d);
    DocSetDM(d->doc, d->manager);
    return d;
  }
  Obj Open(LoadedDoc* d) {
    Obj w = FontWinOpenDocument(d->doc);
    view_ = nullptr;
    return w;
  }
  static QImage Paint(Obj w) {
    const CaughtFailure f = CatchFailure([&] { Send<sel::MViewDisplay_t>(FontWinView(w), nullptr, 0); });
    EXPECT_FALSE(f.failed) << f.code << " " << f.value;
    return CanvasImage(Send<sel::MWinGetCanvas_t>(w))->copy();
  }
  // The device pixel of the top-left corner of a visible cell.
  static QPoint CellPixel(Obj w, int32_t cell) {
    Obj v = FontWinView(w);
    const int32_t cols = FontViewColumns(v);
    const int32_t r = cell / cols - FontViewTopRow(v);
    return QPoint((cell % cols) * kCellWidth, kToolbarHeight + r * kCellHeight);
  }
  static void Click(Obj v, int32_t cell, uint16_t modifiers, int16_t kind = 1) {
    FixRect r{};
    ASSERT_TRUE(FontViewCellRect(v, cell, &r)) << cell;
    MouseEvent e;
    e.x = r.left + F(10);
    e.y = r.top - F(30);
    e.modifiers = modifiers;
    e.kind = kind;
    Send<sel::MRespMouseDown_t>(v, &e);
    Send<sel::MRespMouseUp_t>(v, e.x, e.y);
  }
  static std::vector<int32_t> Marked(Obj v) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < FontViewCellCount(v); ++i)
      if (FontViewIsMarked(v, i)) out.push_back(i);
    return out;
  }
  static std::vector<int32_t> Selected(Obj v) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < FontViewCellCount(v); ++i)
      if (FontViewIsSelected(v, i)) out.push_back(i);
    return out;
  }
};

#define LOAD_OR_FAIL(var, ...)                  \
  const FontCase& var = LoadCase(__VA_ARGS__);  \
  if (!var.ok) {                         \
    if (OraclesRequired()) FAIL() << var.error; \
    GTEST_SKIP() << var.error;           \
  }

TEST_F(FontWindowTest, LabelsAndReadoutsAgreeWithFontTools) {
  // Noto Sans CJK (member 0) by its first 3,000 glyphs.
  const std::pair<const char*, int> fonts[] = {
      {"DejaVuSans.ttf", kMaxFontGlyphs}, {"NimbusSans-Regular.otf", kMaxFontGlyphs}, {"NotoSansCJK-Regular.ttc", 3000}};
  for (const auto& [fontFile, limit] : fonts) {
    const char* file = fontFile;
    LOAD_OR_FAIL(c, file, limit);
    LoadedDoc* d = Load(c);
    Obj w = Open(d);
    Obj v = FontWinView(w);
    EXPECT_EQ(FontViewCellCount(v), TagDictGetLong(d->font, tag::maxChars)) << file;
    int checked = 0;
    for (size_t i = 0; i < c.dump.glyphs.size(); ++i) {
      const DumpGlyph& g = c.dump.glyphs[i];
      const OracleGlyph& o = c.oracle[i];
      ASSERT_EQ(g.name, o.name);
      const int32_t code = g.number;
      EXPECT_EQ(FontViewLabelText(d->font, code, 1), o.name) << file << " " << code;
      EXPECT_EQ(FontViewLabelText(d->font, code, 6), std::to_string(code));
      if (o.code >= 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%.4X", o.code);
        EXPECT_EQ(FontViewLabelText(d->font, code, 4), hex) << o.name;
        EXPECT_EQ(FontViewSearchText(d->font, code, 2), o.uniName) << o.name;
      }
      EXPECT_EQ(FontViewLabelText(d->font, code, 10), std::to_string(o.advance)) << o.name;
      EXPECT_EQ(FontViewLabelText(d->font, code, 11), o.lsb) << file << " " << o.name;
      EXPECT_EQ(FontViewLabelText(d->font, code, 12), o.rsb) << file << " " << o.name;
      Obj glyph = d->chars.at(g.name);
      EXPECT_EQ(SelectionInfoValue(d->font, glyph, 7), std::to_string(o.advance)) << o.name;
      EXPECT_EQ(SelectionInfoValue(d->font, glyph, 8), o.lsb) << o.name;
      ++checked;
    }
    EXPECT_GT(checked, 800) << file;
    Send<sel::MWinClose_t>(w);
  }
}

TEST_F(FontWindowTest, PreviewsMatchFreeTypeGreyRendering) {
  for (const char* file : {"DejaVuSans.ttf", "NimbusSans-Regular.otf"}) {
    LOAD_OR_FAIL(c, file);
    LoadedDoc* d = Load(c);
    FreeTypeFace face(c.path);
    ASSERT_TRUE(face.ok());
    const double unitsPerInternal = c.dump.unitsPerEm / 125.0;
    Obj holder = ObjectRetain(NewCharOf(kClass_GenericCharacter, 0, d->font));
    std::vector<std::pair<double, std::string>> outliers;
    int compared = 0, good = 0;
    for (size_t i = 0; i < c.dump.glyphs.size(); ++i) {
      Obj glyph = d->chars.at(c.dump.glyphs[i].name);
      CharRenderPreviewBitmap(holder, glyph);
      const QImage* image = CharPreviewImage(holder);
      ASSERT_NE(image, nullptr);
      CharPlacement place;
      ASSERT_TRUE(CharPlacementInRect(glyph, 0, kPreviewMargin, kPreviewWidth, kPreviewHeight - kPreviewMargin, true,
                                      false, false, &place));
      const std::vector<uint8_t> ft =
          face.Render(static_cast<int>(i), place.scale / unitsPerInternal, place.originX,
                      kPreviewHeight - place.originY, kPreviewWidth, kPreviewHeight);
      const std::vector<uint8_t> ours = CoverageOf(*image, 0, 0, 0xFFFFFFFF);
      if (std::all_of(ft.begin(), ft.end(), [](uint8_t p) { return p == 0; }) &&
          std::all_of(ours.begin(), ours.end(), [](uint8_t p) { return p == 0; }))
        continue;
      ++compared;
      const double iou = InkIoU(ours, ft);
      if (iou >= 0.97)
        ++good;
      else
        outliers.push_back({iou, c.dump.glyphs[i].name});
    }
    CharFreePreviewBitmap(holder);
    ObjectRelease(holder);
    std::sort(outliers.begin(), outliers.end());
    std::string list;
    for (size_t k = 0; k < outliers.size() && k < 20; ++k)
      list += outliers[k].second + "=" + std::to_string(outliers[k].first) + " ";
    // The previews flatten curves to 1/16 pixel before Qt fills them;
    // left to Qt's own flattening, 2 % of DejaVu Sans (thin rings and
    // dots: uni263D, openbullet, uni06BC.medi) fell below 0.97.  What is
    // left are the two rasterizers' differences on thin line-art (and
    // FreeType's coarser flattening of the cubics of Nimbus Sans).
    std::printf("%s: %d of %d previews at coverage IoU >= 0.97; lowest: %s\n", file, good, compared, list.c_str());
    EXPECT_GE(good, compared * 99 / 100) << file << ": " << compared - good << " of " << compared << " below 0.97: " << list;
    if (!outliers.empty()) {
      EXPECT_GE(outliers.front().first, 0.90) << file << ": " << list;
    }
  }
}

// A stroked style drawn in a box against FreeType's stroker on the same
// outline at the same scale: round cap and join, then flat cap and bevel
// join, each at coverage IoU >= 0.97 for nearly every simple glyph (the
// composites' components may lie past the glyphs loaded); measuring gives
// the advance at the drawing's scale.
TEST_F(FontWindowTest, StrokedStylesMatchFreeTypesStroker) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf", 400);
  LoadedDoc* d = Load(c);
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, c.path.c_str(), 0, &face), 0);
  FT_Stroker stroker = nullptr;
  ASSERT_EQ(FT_Stroker_New(lib, &stroker), 0);
  constexpr int kSize = 120;
  const double unitsPerInternal = c.dump.unitsPerEm / 125.0;
  struct Look {
    int32_t flags;  // style: no fill, stroke, cap (bits 2-3), join (bits 4-5)
    FT_Stroker_LineCap cap;
    FT_Stroker_LineJoin join;
  } looks[] = {{2 | 0x40 | (1 << 2) | (1 << 4), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND},
               {2 | 0x40 | (0 << 2) | (2 << 4), FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_BEVEL}};
  const double strokeUnits = 3.0;  // internal units: 3 of 125
  for (const Look& look : looks) {
    Obj style = ObjectRetain(Send<sel::New_t>(kClass_KipStyle));
    TagDictPutLong(style, tag::flags, 0, look.flags);
    TagDictPutMReal(style, tag::strokeWidth, 0, DoubleToFixed(strokeUnits));
    int compared = 0, good = 0, composites = 0;
    std::string low;
    for (size_t i = 0; i < c.dump.glyphs.size(); ++i) {
      const FT_UInt gi = static_cast<FT_UInt>(i);
      if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) != 0) continue;
      if (face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE) {
        ++composites;
        continue;
      }
      Obj glyph = d->chars.at(c.dump.glyphs[i].name);
      Obj saved = TagDictGet(glyph, tag::style);
      if (saved) ObjectRetain(saved);
      TagDictPutObj(glyph, tag::style, 0, style);
      QImage image(kSize, kSize, QImage::Format_RGB32);
      image.fill(Qt::white);
      CharPlacement place;
      bool placed = CharPlacementInRect(glyph, 0, 10, kSize, kSize - 10, true, false, false, &place);
      {
        QPainter p(&image);
        CharInRectPaint paint;
        paint.stroke = true;
        paint.strokeGrey = 0;
        placed = placed && DrawCharInRectStyled(glyph, &p, 0, 10, kSize, kSize - 10, true, false, false, paint);
      }
      if (saved) {
        TagDictPutObj(glyph, tag::style, 0, saved);
        ObjectRelease(saved);
      } else {
        TagDictRemove(glyph, tag::style);
      }
      if (!placed) continue;
      // FreeType: the outline in font units scaled and placed the same way,
      // stroked with half the pen width as radius.
      if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
          face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0)
        continue;
      const double s = place.scale / unitsPerInternal;
      FT_Matrix m{static_cast<FT_Fixed>(std::lround(s * 64 * 65536)), 0, 0, static_cast<FT_Fixed>(std::lround(s * 64 * 65536))};
      FT_Outline_Transform(&face->glyph->outline, &m);
      FT_Outline_Translate(&face->glyph->outline, std::lround(place.originX * 64), std::lround((kSize - place.originY) * 64));
      FT_Glyph g = nullptr;
      if (FT_Get_Glyph(face->glyph, &g)) continue;
      FT_Stroker_Set(stroker, std::lround(strokeUnits * place.scale / 2 * 64), look.cap, look.join, 4 << 16);
      std::vector<uint8_t> ft(kSize * kSize, 0);
      if (!FT_Glyph_Stroke(&g, stroker, 1)) {
        FT_Bitmap bm{};
        bm.rows = kSize;
        bm.width = kSize;
        bm.pitch = kSize;
        bm.pixel_mode = FT_PIXEL_MODE_GRAY;
        bm.num_grays = 256;
        bm.buffer = ft.data();
        FT_Outline_Get_Bitmap(lib, &reinterpret_cast<FT_OutlineGlyph>(g)->outline, &bm);
      }
      FT_Done_Glyph(g);
      std::vector<uint8_t> ours(kSize * kSize, 0);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          ours[static_cast<size_t>(y * kSize + x)] = static_cast<uint8_t>(255 - qRed(image.pixel(x, y)));
      if (std::all_of(ft.begin(), ft.end(), [](uint8_t v) { return v == 0; })) continue;
      ++compared;
      const double iou = InkIoU(ours, ft);
      if (iou >= 0.97) ++good;
      else if (low.size() < 300) low += c.dump.glyphs[i].name + "=" + std::to_string(iou) + " ";
    }
    ObjectRelease(style);
    std::printf("DejaVuSans.ttf stroked (flags 0x%X): %d of %d at coverage IoU >= 0.97 (%d composites left out); "
                "lower: %s\n", look.flags, good, compared, composites, low.c_str());
    EXPECT_GT(compared, 150);
    EXPECT_GE(good, compared * 95 / 100) << low;
  }
  FT_Stroker_Done(stroker);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  // Measuring: the advance at the scale the box gives.
  Obj a = d->chars.at("a");
  int32_t advance = 0, vertical = 0;
  ASSERT_TRUE(MeasureCharInRect(a, 0, 0, 44, 42, false, &advance, &vertical));
  CharPlacement place;
  ASSERT_TRUE(CharPlacementInRect(a, 0, 0, 44, 42, false, false, false, &place));
  EXPECT_EQ(advance, std::lround(FixedToDouble(TagDictGetMReal(a, tag::width)) * place.scale));
}

// The glyph-information header: the one selected glyph's name, keystroke,
// codes and Unicode beside the labels, the labels alone otherwise; drawn on
// the button face; registered as a start-up initialiser (with the outline
// window's information bar).
TEST_F(FontWindowTest, TheInformationHeaderShowsTheOneSelectedGlyph) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  InstallFWInfoClass();
  const int width = FWInfoLabelRect(3).right() + 8, height = 48;
  Obj content = Send<sel::MWinGetContentView_t>(w);
  const FixRect frame = MViewFrame(content);
  Obj info = NewFWInfo(FixRect{frame.left, frame.top - F(height), frame.left + F(width), frame.top});
  MViewAddSubview(content, info);
  FontViewSelectOnly(v, 'A');
  FontViewPostSelection(v, 0);
  FWInfoSetSelection(info);
  EXPECT_EQ(FWInfoCount(info), 1);
  EXPECT_EQ(FWInfoCharacter(info), d->chars.at("A"));
  EXPECT_EQ(FWInfoText(info, 1), "Name: A");
  EXPECT_EQ(FWInfoText(info, 2), "Key: " + SelectionInfoValue(d->font, d->chars.at("A"), 2));
  EXPECT_EQ(FWInfoText(info, 3), "Hex: 41");
  EXPECT_EQ(FWInfoText(info, 4), "Dec: 65");
  EXPECT_EQ(FWInfoText(info, 5), "Unicode: 0041");
  // Drawn: the button face, text in the first label's rectangle.
  const CaughtFailure f = CatchFailure([&] { Send<sel::MViewDisplay_t>(info, nullptr, 0); });
  ASSERT_FALSE(f.failed) << f.code;
  const QImage image = CanvasImage(Send<sel::MWinGetCanvas_t>(w))->copy();
  const QRgb face = QGuiApplication::palette().color(QPalette::Button).rgb() & 0xFFFFFF;
  EXPECT_EQ(image.pixel(width - 2, 2) & 0xFFFFFF, face);
  int ink = 0;
  const QRect r1 = FWInfoLabelRect(1);
  for (int y = r1.top(); y <= r1.bottom(); ++y)
    for (int x = r1.left(); x <= r1.right(); ++x) ink += (image.pixel(x, y) & 0xFFFFFF) != face;
  EXPECT_GT(ink, 20);
  // A glyph without a Unicode value or name in the encoding; two glyphs.
  Obj none = d->chars.at(c.dump.glyphs[0].name);  // .notdef
  FontViewSelectOnly(v, TagDictGetLong(none, tag::charNum));
  FontViewPostSelection(v, 0);
  FWInfoSetSelection(info);
  EXPECT_EQ(FWInfoText(info, 5), "Unicode: **");
  FontViewSelectOnly(v, 'A');
  Click(v, 'B', kModShift);
  FontViewPostSelection(v, 0);
  FWInfoSetSelection(info);
  EXPECT_EQ(FWInfoCount(info), 2);
  EXPECT_EQ(FWInfoCharacter(info), nullptr);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(FWInfoText(info, i).find(' '), std::string::npos) << FWInfoText(info, i);
  EXPECT_EQ(FWInfoText(info, 0), "");
  EXPECT_EQ(FWInfoText(info, 6), "");
  // The rectangles of dialog 1400's items at 6 x 13 base units.
  EXPECT_EQ(FWInfoLabelRect(1), QRect(18, 8, 297, 13));
  EXPECT_EQ(FWInfoLabelRect(5), QRect(81, 28, 93, 13));
  RegisterFontWindowInitializers();
  const std::vector<std::string> left = UnregisteredClassInitializers();
  for (const char* name : {"FWInfo", "InfoView", "FontView", "OutlineView"})
    EXPECT_EQ(std::count(left.begin(), left.end(), name), 0) << name;
}

TEST_F(FontWindowTest, OpeningShowsTheGridTilesAndTheFirstSelection) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  // 16 columns by default; "A" (65) is the first selection.
  EXPECT_EQ(FontViewColumns(v), 16);
  EXPECT_EQ(Selected(v), std::vector<int32_t>{65});
  EXPECT_EQ(FontViewAnchor(v), 65);
  // Readouts Name and Unicode from a never-set preference record 57.
  std::vector<InfoItem> r = FontWinReadouts(w);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].mode, 1);
  EXPECT_EQ(r[1].mode, 3);
  EXPECT_EQ(r[0].text, "A");
  EXPECT_EQ(r[1].text, "0041");
  EXPECT_EQ(PrefGetPtr(57)[0], 1);
  EXPECT_EQ(PrefGetPtr(57)[1], 3);

  // Tiles: a plain, a selected and a found cell; the label strips.
  SetSearchFilter(w, 1, "B");  // one match: marked and selected
  EXPECT_EQ(Marked(v), std::vector<int32_t>{66});
  EXPECT_EQ(Selected(v), std::vector<int32_t>{66});
  FontViewSelectOnly(v, 65);
  QImage image = Paint(w);
  auto areaPixel = [&](int32_t cell) {  // a ground pixel of the glyph area
    const QPoint p = CellPixel(w, cell);
    return image.pixel(p.x() + 1, p.y() + kLabelHeight + 1) & 0xFFFFFF;
  };
  auto stripPixel = [&](int32_t cell) {
    const QPoint p = CellPixel(w, cell);
    return image.pixel(p.x() + 1, p.y() + 1) & 0xFFFFFF;
  };
  EXPECT_EQ(areaPixel(65), 0xCCDCFFu);  // selected
  EXPECT_EQ(areaPixel(66), 0xCCFFD2u);  // found
  EXPECT_EQ(areaPixel(67), 0xFFFFFFu);  // plain
  EXPECT_EQ(stripPixel(66), 0x95DD9Eu);
  EXPECT_EQ(stripPixel(67), 0x95AEDDu);  // changed since the last save (never saved)
  TagDictPutLong(d->chars.at("C"), tag::flags, kTagOpOr, 1);
  TagDictPutLong(d->chars.at("D"), tag::flags, kTagOpOr, 1);
  image = Paint(w);
  EXPECT_EQ(stripPixel(67), 0xF5F5F5u);
  // The right and bottom edges of a plain glyph area are darker.
  const QPoint p = CellPixel(w, 68);
  EXPECT_EQ(image.pixel(p.x() + kCellWidth - 1, p.y() + kLabelHeight + 5) & 0xFFFFFF, 0xD1D1D1u);

  // Every visible cell's glyph area is its preview (the one FreeType
  // agrees with, checked in bulk above) combined with its tile by AND.
  Obj cache = KipDocGetBMFont(d->doc, tag::screenCache, 24, false, 2);
  ASSERT_NE(cache, nullptr);
  int cells = 0;
  for (int32_t cell = FontViewTopRow(v) * 16; cell < (FontViewTopRow(v) + 6) * 16; ++cell) {
    Obj holder = Send<sel::LODictGet_t>(TagDictGet(cache, tag::chars), cell);
    const QImage* preview = holder ? CharPreviewImage(holder) : nullptr;
    if (!preview) continue;
    const QPoint at = CellPixel(w, cell) + QPoint(0, kLabelHeight);
    const QRgb tile = cell == 65 ? 0xCCDCFF : cell == 66 ? 0xCCFFD2 : 0xFFFFFF;
    int differing = 0;
    for (int y = 0; y < kPreviewHeight; ++y)
      for (int x = 0; x < kPreviewWidth; ++x)
        differing += (image.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) != (preview->pixel(x, y) & tile) ? 1 : 0;
    EXPECT_EQ(differing, 0) << cell;
    ++cells;
  }
  EXPECT_GT(cells, 60);
}

TEST_F(FontWindowTest, MouseKeysAndTypeAhead) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  Click(v, 66, 0);
  EXPECT_EQ(Selected(v), std::vector<int32_t>{66});
  Click(v, 69, kModShift);
  EXPECT_EQ(Selected(v), (std::vector<int32_t>{66, 67, 68, 69}));
  Click(v, 67, kModControl);
  EXPECT_EQ(Selected(v), (std::vector<int32_t>{66, 68, 69}));
  EXPECT_EQ(FontWinSummary(w).text, "Selected 3 of " + std::to_string(c.dump.glyphs.size()) + " glyphs");
  EXPECT_TRUE(FontWinSummary(w).visible);
  EXPECT_FALSE(FontWinReadouts(w)[0].visible);
  // A row drag: press on one cell, move over two rows, release.
  FixRect a{}, b{};
  ASSERT_TRUE(FontViewCellRect(v, 80, &a));
  ASSERT_TRUE(FontViewCellRect(v, 50, &b));
  // Through the window's host with QTest: press on 80, move up to 50 (two
  // rows), release: the range 50..80 is selected.
  QWidget* host = WindowHost(w);
  const int hostHeight = host->height();
  const QPoint from(FixedToInt(a.left) + 5, hostHeight - FixedToInt(a.top) + 30);
  const QPoint to(FixedToInt(b.left) + 5, hostHeight - FixedToInt(b.top) + 30);
  QTest::mousePress(host, Qt::LeftButton, {}, from);
  EXPECT_EQ(FontViewAnchor(v), 80);
  EXPECT_EQ(FontViewCurrent(v), 80);
  QTest::mouseMove(host, to);
  EXPECT_EQ(FontViewCurrent(v), 50);
  EXPECT_EQ(FontViewDragCount(v), 31);
  QTest::mouseRelease(host, Qt::LeftButton, {}, to);
  std::vector<int32_t> range;
  for (int32_t i = 50; i <= 80; ++i) range.push_back(i);
  EXPECT_EQ(Selected(v), range);
  FontViewSelectOnly(v, 80);
  // Arrows: Right moves, Shift+Right extends, Shift+Left takes it back.
  TestModifiers() = 0;
  Send<sel::MRespKeyDown_t>(v, 0x1027);
  EXPECT_EQ(Selected(v), std::vector<int32_t>{81});
  TestModifiers() = kModShift;
  Send<sel::MRespKeyDown_t>(v, 0x1027);
  EXPECT_EQ(Selected(v), (std::vector<int32_t>{81, 82}));
  Send<sel::MRespKeyDown_t>(v, 0x1025);
  EXPECT_EQ(Selected(v), std::vector<int32_t>{81});
  TestModifiers() = 0;
  Send<sel::MRespKeyDown_t>(v, 0x1028);  // Down: one row
  EXPECT_EQ(Selected(v), std::vector<int32_t>{97});
  TestModifiers() = kModAlt;  // other modifiers: arrows do nothing
  Send<sel::MRespKeyDown_t>(v, 0x1028);
  EXPECT_EQ(Selected(v), std::vector<int32_t>{97});
  TestModifiers() = 0;
  // End scrolls to the last cell (DejaVu's codes reach U+FFFD), Home back.
  Send<sel::MRespKeyDown_t>(v, 0x1023);
  const int32_t last = FontViewCellCount(v) - 1;
  FixRect lr{};
  EXPECT_TRUE(FontViewCellRect(v, last, &lr));
  EXPECT_GT(last, 0xFFF0);
  EXPECT_EQ(FontWinScrollBar(w)->value(), FontViewTopRow(v));
  Send<sel::MRespKeyDown_t>(v, 0x1024);
  EXPECT_EQ(FontViewTopRow(v), 0);
  // Type-ahead: a letter selects its glyph alone.
  Send<sel::MRespKeyDown_t>(v, 'g');
  EXPECT_EQ(Selected(v), std::vector<int32_t>{'g'});
  // Clicks off the grid find no cell.
  Obj content = Send<sel::MWinGetContentView_t>(w);
  (void)content;
  const FixRect bounds = MViewBounds(v);
  const Fixed right = F(16 * kCellWidth);
  EXPECT_EQ(FontViewCellAt(v, right - F(1), bounds.top - F(10)), FontViewTopRow(v) * 16 + 15);
  EXPECT_EQ(FontViewCellAt(v, right, bounds.top - F(10)), -1);
  EXPECT_EQ(FontViewCellAt(v, right + F(1), bounds.top - F(10)), -1);
  EXPECT_EQ(FontViewCellAt(v, F(-1), bounds.top - F(10)), -1);
  EXPECT_EQ(FontViewCellAt(v, F(5), bounds.top + F(1)), -1);
  EXPECT_EQ(FontViewCellAt(v, F(5), bounds.bottom - F(1)), -1);
}

TEST_F(FontWindowTest, OpeningGlyphWindows) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  {
    const CaughtFailure dbg = CatchFailure([&] { Click(v, 65, 0, 2); });
    ASSERT_FALSE(dbg.failed) << dbg.code << " " << dbg.value;
  }
  ASSERT_EQ(MListSize(WinChildren(w)), 1);
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(MListAt(WinChildren(w), 0)), Send<sel::MWinGetTitle_t>(w) + ":A");
  // Alt+double click opens the bitmap window: a clear failure while no
  // bitmap window can be made, the installed routine's window otherwise.
  const CaughtFailure noBitmaps = CatchFailure([&] { Click(v, 66, kModAlt, 2); });
  EXPECT_TRUE(noBitmaps.failed);
  EXPECT_EQ(noBitmaps.code, kFailNoBitmapWindow);
  EXPECT_EQ(noBitmaps.value, 66);
  SetBitmapWindowMaker([](Obj fontWindow, int32_t code) -> Obj {
    Obj child = NewDocumentWindow(kClass_VNWindow);
    WinSetParent(child, fontWindow);
    std::string title = "bitmap " + std::to_string(code);
    Send<sel::MWinSetTitle_t>(child, &title);
    return child;
  });
  const CaughtFailure opened = CatchFailure([&] { Click(v, 66, kModAlt, 2); });
  SetBitmapWindowMaker(nullptr);
  ASSERT_FALSE(opened.failed) << opened.code;
  ASSERT_EQ(MListSize(WinChildren(w)), 2);
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(MListAt(WinChildren(w), 1)), "bitmap 66");
  Send<sel::MWinClose_t>(MListAt(WinChildren(w), 1));
  ASSERT_EQ(MListSize(WinChildren(w)), 1);
  // Return opens the selection; above ten windows it asks first.
  FontViewSelectOnly(v, 66);
  {
    const CaughtFailure dbg = CatchFailure([&] { Send<sel::MRespKeyDown_t>(v, 0x100D); });
    ASSERT_FALSE(dbg.failed) << dbg.code << " " << dbg.value;
  }
  EXPECT_EQ(MListSize(WinChildren(w)), 2);
  {
    const CaughtFailure dbg = CatchFailure([&] { Send<sel::DoSelectAll_t>(v, 210, 0); });
    ASSERT_FALSE(dbg.failed) << dbg.code << " " << dbg.value;
  }
  answer_ = kAlertIdCancel;
  alerts_.clear();
  Send<sel::MRespKeyDown_t>(v, 0x100D);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "Are you sure you want to open more than 10 windows?");
  EXPECT_EQ(MListSize(WinChildren(w)), 2);
  // Closing the font window closes its glyph windows.
  answer_ = kAlertIdNo;
  Send<sel::MWinClose_t>(w);
  EXPECT_EQ(MListSize(DocWindowList()), 0);
}

TEST_F(FontWindowTest, SearchesMarkWhatTheOraclesFind) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  std::vector<int32_t> names, low, capitalA;
  for (size_t i = 0; i < c.oracle.size(); ++i) {
    const OracleGlyph& o = c.oracle[i];
    const int32_t code = c.dump.glyphs[i].number;
    if (!o.name.empty() && o.name[0] == 'a') names.push_back(code);
    if (o.code >= 0 && o.code <= 0xFF) low.push_back(code);
    if (o.uniName.find("CAPITAL LETTER A") != std::string::npos) {
      // Words in a row: the phrase ends at a word's end.
      const size_t at = o.uniName.find("CAPITAL LETTER A");
      const size_t end = at + 16;
      if ((at == 0 || o.uniName[at - 1] == ' ') && (end == o.uniName.size() || o.uniName[end] == ' '))
        capitalA.push_back(code);
    }
  }
  std::sort(names.begin(), names.end());
  std::sort(low.begin(), low.end());
  std::sort(capitalA.begin(), capitalA.end());
  SetSearchFilter(w, 1, "a*");
  EXPECT_EQ(Marked(v), names);
  SetSearchFilter(w, 2, "00*");
  EXPECT_EQ(Marked(v), low);
  SetSearchFilter(w, 3, "\"capital letter a\"");
  EXPECT_EQ(Marked(v), capitalA);
  EXPECT_GT(capitalA.size(), 5u);
  // Select search results makes exactly the marks the selection.
  Send<sel::DoSelectSearchResults_t>(v, 215, 0);
  EXPECT_EQ(Selected(v), capitalA);
  // Typed text: H, e, l, o marked; H selected.
  SetSearchFilter(w, 0, "  Hello ");
  EXPECT_EQ(Marked(v), (std::vector<int32_t>{'H', 'e', 'l', 'o'}));
  EXPECT_EQ(Selected(v), std::vector<int32_t>{'H'});
  // Patterns that name nothing, or vanish, clear the marks.
  for (const char* p : {"ab*cd", "\"\"", "***zzzz", "\xff\xfe"}) {
    SetSearchFilter(w, 1, p);
    EXPECT_TRUE(Marked(v).empty()) << p;
  }
}

TEST_F(FontWindowTest, LabelModeTitleAndReadOnly) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  const std::pair<int32_t, int32_t> cases[] = {{5, 6}, {9, 10}, {0, 1}, {-3, 1}, {17, 2}, {11, 11}};
  for (const auto& [stored, shown] : cases) {
    TagDictPutLong(d->doc, tag::fontWindowViewBy, 0, stored);
    EXPECT_EQ(FontWinDocLabelMode(d->doc), shown) << stored;
    EXPECT_EQ(TagDictGetLong(d->doc, tag::fontWindowViewBy), stored > 16 ? stored : shown) << stored;
  }
  Obj w = Open(d);
  const std::string fontName = Send<sel::MWinGetTitle_t>(w);
  EXPECT_EQ(fontName, "DejaVu Sans");
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/DejaVu.kip";
  std::ofstream(path) << "x";
  Obj file = Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr);
  TagDictPutObj(d->doc, tag::file, kTagTransient, file);
  FontWinUpdateTitle(w);
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(w), "DejaVu Sans \u2014 DejaVu.kip");
  chmod(path.c_str(), 0444);
  FontWinUpdateTitle(w);
  // The super-user may write any file, so access(2) only shows the mark to
  // other users; a path service answering from the mode bits shows it to
  // everyone, and shows that the title asks the installed service.
  if (getuid() != 0) {
    EXPECT_EQ(Send<sel::MWinGetTitle_t>(w), "DejaVu Sans \u2014 DejaVu.kip (Read-Only)");
  }
  struct ModeBitsPaths : PathService {
    bool PathAccessCheck(const std::string& p, PathAccess access) override {
      struct stat st {};
      if (stat(p.c_str(), &st) != 0) return false;
      if ((access & kPathRead) && !(st.st_mode & S_IRUSR)) return false;
      return !((access & kPathWrite) && !(st.st_mode & S_IWUSR));
    }
  } modeBits;
  PathService* before = &Paths();
  SetPathService(&modeBits);
  FontWinUpdateTitle(w);
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(w), "DejaVu Sans \u2014 DejaVu.kip (Read-Only)");
  chmod(path.c_str(), 0644);
  FontWinUpdateTitle(w);
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(w), "DejaVu Sans \u2014 DejaVu.kip");
  SetPathService(before);
  TagDictRemove(d->doc, tag::file);
}

TEST_F(FontWindowTest, ReadoutsAreAddedChangedAndRemoved) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  // A document list of 1,000 modes, most of them bad, keeps the good ones
  // up to 259.
  Obj modes = Send<sel::New_t>(kClass_ULArray);
  HeldRef hold(modes);
  for (int i = 0; i < 1000; ++i) ULArrayInsert(modes, i, static_cast<uint32_t>(i % 13 == 0 ? 7 : 99 + i));
  TagDictPutObj(d->doc, 112, 0x2000, modes);
  Obj w = Open(d);
  EXPECT_EQ(FontWinReadouts(w).size(), 20u);  // the good ones of the first 259
  for (const InfoItem& r : FontWinReadouts(w)) EXPECT_EQ(r.mode, 7);
  while (!FontWinReadouts(w).empty()) SetSelectionInfoMode(w, 0, 12);
  AddSelectionInfo(w, 10);
  AddSelectionInfo(w, 11);  // not a mode
  ASSERT_EQ(FontWinReadouts(w).size(), 1u);
  EXPECT_EQ(FontWinReadouts(w)[0].text, "LATIN CAPITAL LETTER A");
  EXPECT_TRUE(FontWinShrinkPending(w));  // 22 characters is wider than 13
  FontWinShrinkInfoItems(w);
  EXPECT_EQ(ULArrayGet(TagDictGet(d->doc, 112), 0), 10u);
  EXPECT_EQ(PrefGetPtr(57)[0], 10);
  EXPECT_EQ(PrefGetPtr(57)[1], 0);
  SetSelectionInfoMode(w, 0, 4);
  EXPECT_EQ(FontWinReadouts(w)[0].text, "65");
}

// The toolbar's real controls, driven as the user does: View By's menu, the
// plus button's menu, a readout's "Remove item", Ctrl+F and typing into the
// search field in its glyph-name mode.
TEST_F(FontWindowTest, ToolbarControlsDriveTheWindow) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  FontWinToolbarItems items = FontWinToolbar(w);
  ASSERT_NE(items.toolbar, nullptr);
  ASSERT_NE(items.viewBy, nullptr);
  ASSERT_NE(items.search, nullptr);
  ASSERT_EQ(items.readouts.size(), 2u);  // Name and Unicode by default
  EXPECT_EQ(ControlWidget(items.viewBy)->parentWidget(), ControlWidget(items.toolbar));
  EXPECT_EQ(ControlWidget(items.toolbar)->geometry(), QRect(0, 0, WindowHost(w)->width(), kToolbarHeight));
  FontViewSelectOnly(v, 'A');
  FontViewPostSelection(v, 0);
  EXPECT_EQ(LinkValueValueLink(items.readouts[0])->text(), "A");
  EXPECT_EQ(LinkValueValueLink(items.readouts[1])->text(), "0041");
  EXPECT_EQ(LinkValueLabelLink(items.readouts[1])->text(), "Unicode:");
  EXPECT_FALSE(Send<sel::MViewIsVisible_t>(items.summary));
  // Chooses item `index` (from 0, separators counted) of a link value's menu.
  auto choose = [](Obj control, int index) {
    LinkControl* label = LinkValueLabelLink(control);
    ASSERT_NE(label, nullptr);
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(2, 2));
    QMenu* menu = label->LCM_GETMENU();
    ASSERT_NE(menu, nullptr);
    ASSERT_LT(index, menu->actions().size());
    menu->actions()[index]->trigger();
    menu->hide();
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(2, 2));
  };
  // View By: Character (2) to Unicode (4).
  EXPECT_EQ(LinkValueValueLink(items.viewBy)->text(), "Character");
  choose(items.viewBy, 3);
  EXPECT_EQ(FontWinDocLabelMode(d->doc), 4);
  EXPECT_EQ(TagDictGetLong(d->doc, tag::fontWindowViewBy), 4);
  EXPECT_EQ(LinkValueValueLink(items.viewBy)->text(), "Unicode");
  // The plus button adds a Unicode-name readout before itself.
  ASSERT_EQ(LinkValueGetItemText(items.plus, 10), "UniName");
  choose(items.plus, 9);
  items = FontWinToolbar(w);
  ASSERT_EQ(items.readouts.size(), 3u);
  EXPECT_EQ(LinkValueValueLink(items.readouts[2])->text(), "LATIN CAPITAL LETTER A");
  Obj subs = Send<sel::MViewGetSubviews_t>(items.toolbar);
  ASSERT_EQ(MListSize(subs), 7);
  EXPECT_EQ(MListAt(subs, 4), items.readouts[2]);
  EXPECT_EQ(MListAt(subs, 5), items.plus);
  // "Remove item" on the Name readout.
  choose(items.readouts[0], 11);
  items = FontWinToolbar(w);
  ASSERT_EQ(items.readouts.size(), 2u);
  EXPECT_EQ(MListSize(Send<sel::MViewGetSubviews_t>(items.toolbar)), 6);
  ASSERT_EQ(FontWinReadouts(w).size(), 2u);
  EXPECT_EQ(FontWinReadouts(w)[0].mode, 3);
  EXPECT_EQ(FontWinReadouts(w)[1].mode, 10);
  EXPECT_EQ(LinkValueLabelLink(items.readouts[0])->text(), "Unicode:");
  EXPECT_EQ(LinkValueValueLink(items.readouts[1])->text(), "LATIN CAPITAL LETTER A");
  Obj stored = TagDictGet(d->doc, 112);
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(ArrayGetCount(stored), 2);
  EXPECT_EQ(ULArrayGet(stored, 0), 3u);
  EXPECT_EQ(ULArrayGet(stored, 1), 10u);
  // Ctrl+F gives the search field the focus; a name search typed into it
  // marks the glyphs whose names start with "a".
  QWidget* host = WindowHost(w);
  host->window()->show();
  host->window()->activateWindow();
  QApplication::setActiveWindow(host->window());
  QLineEdit* edit = SearchFieldEdit(items.search);
  ASSERT_NE(edit, nullptr);
  TestModifiers() = kModControl;
  Send<sel::MRespKeyDown_t>(v, 'F');
  TestModifiers() = 0;
  EXPECT_EQ(QApplication::focusWidget(), edit);
  QMenu* modes = SearchFieldOpenMenu(items.search);
  ASSERT_NE(modes, nullptr);
  for (QAction* a : modes->actions())
    if (a->data().toInt() == 40001) a->trigger();
  modes->hide();
  QTest::keyClicks(edit, "a*");
  std::vector<int32_t> names;
  for (size_t i = 0; i < c.oracle.size(); ++i)
    if (!c.oracle[i].name.empty() && c.oracle[i].name[0] == 'a') names.push_back(c.dump.glyphs[i].number);
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(Marked(v), names);
  // The found cells show the found tile on the canvas.
  FontViewScrollToCell(v, names[0]);
  const QImage scrolled = Paint(w);
  const QPoint at = CellPixel(w, names[0]) + QPoint(2, kLabelHeight + 40);
  EXPECT_EQ(scrolled.pixel(at) & 0xFFFFFF, CellTile(2).fill) << at.x() << "," << at.y();
  // Clearing the field clears the marks.
  SearchFieldClickClear(items.search);
  EXPECT_TRUE(Marked(v).empty());
}

TEST_F(FontWindowTest, MenuStateFollowsSelectionAndMarks) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  FontViewSelectOnly(v, 'A');
  FontViewPostSelection(v, 0);
  SetSearchFilter(w, 1, "zzzz*");
  FontViewMenuState(v, true);
  for (int outlineOnly : {220, 630, 440, 290}) EXPECT_FALSE(menu_->IsEnabled(outlineOnly)) << outlineOnly;
  for (int always : {210, 160}) EXPECT_TRUE(menu_->IsEnabled(always)) << always;
  // EPS export and import wait for their hooks in the commands' dialog table.
  for (int hooked : {770, 660}) EXPECT_FALSE(menu_->IsEnabled(hooked)) << hooked;
  // Open bitmap window waits for the bitmap window of the build.
  EXPECT_FALSE(menu_->IsEnabled(600));
  SetBitmapWindowMaker([](Obj, int32_t) -> Obj { return nullptr; });
  FontViewMenuState(v, true);
  SetBitmapWindowMaker(nullptr);
  EXPECT_TRUE(menu_->IsEnabled(600));
  for (int withSelection : {140, 190, 270, 280, 920}) EXPECT_TRUE(menu_->IsEnabled(withSelection)) << withSelection;
  EXPECT_FALSE(menu_->IsEnabled(215));  // nothing found
  SetSearchFilter(w, 1, "a*");
  // An empty selection: the selection's commands go grey.
  Obj list = FontViewGetSelection(v);
  ASSERT_NE(list, nullptr);
  Send<sel::MListDelAll_t>(list);
  FontViewMenuState(v, false);
  EXPECT_TRUE(menu_->IsEnabled(215));
  for (int withSelection : {140, 190, 270, 280}) EXPECT_FALSE(menu_->IsEnabled(withSelection)) << withSelection;
  EXPECT_TRUE(menu_->IsEnabled(210));
}

TEST_F(FontWindowTest, PreferenceRecordWithoutItsZero) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  std::memset(PrefGetPtr(57), 4, 260);
  Obj w = Open(d);
  EXPECT_EQ(FontWinReadouts(w).size(), 259u);
}

TEST_F(FontWindowTest, SelectAllAndItsLimit) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  Send<sel::DoSelectAll_t>(v, 210, 0);
  EXPECT_EQ(static_cast<size_t>(FontViewSelectedCount(v)), c.dump.glyphs.size());
  // Alt: every cell, but DejaVu's 65,534 cells pass the 32,767-glyph limit.
  Send<sel::ClearAllBits_t>(GetObjField(v->data, 112));
  TestModifiers() = kModAlt;
  const CaughtFailure f = CatchFailure([&] { Send<sel::DoSelectAll_t>(v, 210, 0); });
  TestModifiers() = 0;
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailTooManyGlyphs);
  EXPECT_EQ(FontViewSelectedCount(v), 0);
}

TEST_F(FontWindowTest, AnEditRedrawsItsCellAndUndoRestoresIt) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  FontViewSelectOnly(v, 0);
  const QImage before = Paint(w);
  const QPoint at = CellPixel(w, 65) + QPoint(0, kLabelHeight);
  const QImage cellBefore = before.copy(at.x(), at.y(), kPreviewWidth, kPreviewHeight);
  // "A" becomes "B"'s outline through a glyph command on A's history.
  Obj glyphA = d->chars.at("A"), glyphB = d->chars.at("B");
  Obj command = ObjectRetain(NewECharCmd(glyphA, d->manager, 160));
  Obj copy = Send<sel::Clone_t>(TagDictGet(glyphB, tag::path));
  TagDictPutObj(command, tag::path, 0, copy);
  Send<sel::TagDictChanged_t>(command, tag::path);
  ViewPerformCharCommand(d->manager, command, glyphA);
  ObjectRelease(command);
  const QImage edited = Paint(w);
  const QImage cellEdited = edited.copy(at.x(), at.y(), kPreviewWidth, kPreviewHeight);
  EXPECT_NE(cellEdited, cellBefore);
  // The cell shows what FreeType renders of B's outline at A's place.
  FreeTypeFace face(c.path);
  CharPlacement place;
  ASSERT_TRUE(CharPlacementInRect(glyphA, 0, kPreviewMargin, kPreviewWidth, kPreviewHeight - kPreviewMargin, true,
                                  false, false, &place));
  int indexB = 0;
  for (size_t i = 0; i < c.dump.glyphs.size(); ++i)
    if (c.dump.glyphs[i].name == "B") indexB = static_cast<int>(i);
  const std::vector<uint8_t> ft = face.Render(indexB, place.scale * 125.0 / c.dump.unitsPerEm, place.originX,
                                                kPreviewHeight - place.originY, kPreviewWidth, kPreviewHeight);
  const std::vector<uint8_t> shownCoverage = CoverageOf(cellEdited, 0, 0, 0xFFFFFFFF);
  EXPECT_GE(InkIoU(shownCoverage, ft), 0.97) << indexB << " " << std::accumulate(ft.begin(), ft.end(), 0) << " "
                                                   << std::accumulate(shownCoverage.begin(), shownCoverage.end(), 0);
  // Undo on A's history brings the pixels back.
  Send<sel::DMAttachCharBB_t>(d->manager, glyphA);
  Send<sel::DMCharBBsPush_t>(d->manager, glyphA);
  Send<sel::DoUndo_t>(v, 120, 0);
  Send<sel::DMCharBBsPop_t>(d->manager, glyphA);
  Send<sel::DMDetachCharBB_t>(d->manager, glyphA);
  const QImage undone = Paint(w);
  EXPECT_EQ(undone.copy(at.x(), at.y(), kPreviewWidth, kPreviewHeight), cellBefore);
}

// Closing: an unsaved document asks Save / Don't Save / Cancel whatever
// failure was raised before; Cancel (and a dismissed alert) keeps the
// window; a failed save keeps it too; memory relief's path is separate.
TEST_F(FontWindowTest, ClosingAsksAndKeepsTheWindowWhenItShould) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  for (int answer : {static_cast<int>(kAlertIdCancel), 0}) {
    LoadedDoc* d = Load(c);
    Obj w = Open(d);
    DocMakeDirty(d->doc, true);
    CatchFailure([] { RaiseFailure(-37, 0); });  // a stale failure code
    answer_ = answer;
    alerts_.clear();
    const CaughtFailure f = CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0], "Do you want to save the changes you made in the document \"DejaVu Sans\"?");
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, 0);
    EXPECT_GE(MListIndex(DocWindowList(), w), 0) << answer;
    DocMakeDirty(d->doc, false);
    Send<sel::MWinClose_t>(w);
  }
  // A failed save (no writer installed) keeps the window.
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  DocMakeDirty(d->doc, true);
  answer_ = kAlertIdYes;
  const CaughtFailure f = CatchFailure([&] { Send<sel::MWinClose_t>(w); });
  EXPECT_TRUE(f.failed);
  EXPECT_GE(MListIndex(DocWindowList(), w), 0);
  // The low-memory close: Escape keeps the window, No closes it.
  answer_ = 0;
  EXPECT_FALSE(FontWinCloseForLowMemory(w));
  EXPECT_GE(MListIndex(DocWindowList(), w), 0);
  answer_ = kAlertIdNo;
  EXPECT_TRUE(FontWinCloseForLowMemory(w));
  EXPECT_LT(MListIndex(DocWindowList(), w), 0);
  // The document no longer holds its manager.
  EXPECT_EQ(KipDocDM(d->doc), nullptr);
}

TEST_F(FontWindowTest, FontsWithoutCellsAndHostileOutlines) {
  // An empty font of 0 cells, and one of 65,536.
  for (int32_t count : {0, 65536}) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    TagDictPutLong(TagDictGet(doc, tag::font), tag::maxChars, 0, count);
    Obj w = FontWinOpenDocument(doc);
    Obj v = FontWinView(w);
    EXPECT_EQ(FontViewCellCount(v), count);
    EXPECT_EQ(FontViewColumns(v), 16);
    Paint(w);
    EXPECT_EQ(FontViewCellAt(v, F(5), MViewBounds(v).top - F(5)), count ? 0 : -1);
    if (count) {
      Send<sel::MRespKeyDown_t>(v, 0x1023);
      EXPECT_EQ(FontViewTopRow(v), FontViewRows(v) - (FontViewVisibleRows(v) - (FixedToInt(MViewBounds(v).top) % kCellHeight ? 1 : 0)));
      EXPECT_EQ(Selected(v), std::vector<int32_t>{65});  // an empty font selects 65
    }
    Send<sel::MWinClose_t>(w);
    ObjectRelease(doc);
  }
}

TEST_F(FontWindowTest, HostileOutlinesRenderInBoundedTime) {
  // A glyph of 10,000 points and one of +-32,767 units render in bounded
  // time and stay inside the preview.  (Making a contour grows it one point
  // at a time, which is what limits the count here, not the preview.)
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  bool created = false;
  Obj ch = FontGetChar(font, 65, &created, 1);
  Obj holder = ObjectRetain(NewCharOf(kClass_GenericCharacter, 0, font));
  // Contours made point by point (no tidying, which is not what is timed).
  auto contour = [](int n, auto point) {
    Obj o = NewCompPathObject();
    Obj p = NewCubicPath();
    CompPathAppend(o, p);
    const auto [x0, y0] = point(0);
    Send<sel::Moveto_t>(p, x0, y0);
    for (int i = 1; i < n; ++i) {
      const auto [x, y] = point(i);
      Send<sel::Lineto_t>(p, x, y);
    }
    Send<sel::Close_t>(p);
    return o;
  };
  Obj big = ObjectRetain(contour(10000, [](int i) {
    return std::pair{F(10 + 80.0 * std::cos(i * 0.01)), F(40 + 80.0 * std::sin(i * 0.011))};
  }));
  Obj wide = ObjectRetain(contour(3, [](int i) {
    const Fixed e = FixedFromInt(32767);
    return i == 0 ? std::pair{-e, -e} : i == 1 ? std::pair{e, -e} : std::pair{e, e};
  }));
  for (Obj outline : {big, wide}) {
    TagDictPutObj(ch, tag::path, 0, outline);
    TagDictRemove(ch, tag::bboxFlags);
    CharRenderPreviewBitmap(holder, ch);
    ASSERT_NE(CharPreviewImage(holder), nullptr);
    EXPECT_EQ(CharPreviewImage(holder)->size(), QSize(kPreviewWidth, kPreviewHeight));
  }
  ObjectRelease(big);
  ObjectRelease(wide);
  CharFreePreviewBitmap(holder);
  EXPECT_EQ(CharPreviewImage(holder), nullptr);
  EXPECT_TRUE(TagDictGetLong(holder, tag::flags) & kPreviewStaleFlag);
  ObjectRelease(holder);
  ObjectRelease(doc);
}

TEST_F(FontWindowTest, BadCodesInReadoutsAndLabels) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  bool created = false;
  Obj ch = FontGetChar(font, 66, &created, 1);
  for (int32_t u : {-5, 0x110000, 0xD800, 0xDFFF}) {
    TagDictPutLong(ch, tag::Unicode, 0, u);
    EXPECT_EQ(SelectionInfoValue(font, ch, 3), u < 0 || u >= 0x110000 ? "**" : (u == 0xD800 ? "D800" : "DFFF")) << u;
    EXPECT_EQ(FontViewLabelText(font, 66, 2), "**") << u;
    EXPECT_EQ(SelectionInfoValue(font, ch, 6), "**") << u;
  }
  // Names with control characters and invalid UTF-8 search without harm.
  EXPECT_EQ(FontViewSearchText(font, -1, 0), "");
  EXPECT_EQ(FontViewSearchText(font, 70000, 2), "");
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// File > New of the shell makes a new document in a font window inside the
// frame's MDI area; the shell's unsaved count reads the font windows.
TEST_F(FontWindowTest, FileNewOpensAFontWindow) {
  InstallFontWindowServices();
  SetModelServices(&services_);  // the fixture's recording services again
  {
    Application application;
    WindowAppHooks hooks = CurrentWindowAppHooks();
    hooks.mdiArea = []() -> QWidget* { return Application::Instance()->Frame()->Mdi(); };
    SetWindowAppHooks(hooks);
    application.PerformAction("DoNewDoc", 0);
    ASSERT_EQ(MListSize(DocWindowList()), 1);
    Obj w = MListAt(DocWindowList(), 0);
    ASSERT_TRUE(ObjectIsKindOf(w, kClass_FontWin));
    EXPECT_EQ(application.Frame()->Mdi()->subWindowList().size(), 1);
    EXPECT_EQ(FontViewCellCount(FontWinView(w)), TagDictGetLong(FontWinFont(w), tag::maxChars));
    DocMakeDirty(FontWinDoc(w), false);
    Send<sel::MWinClose_t>(w);
    EXPECT_EQ(MListSize(DocWindowList()), 0);
    hooks.mdiArea = nullptr;
    SetWindowAppHooks(hooks);
  }
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// Moving the selection to another encoding keeps every code the names have
// there, code 0 (.notdef) included.
TEST_F(FontWindowTest, RemappingKeepsCodeZero) {
  LOAD_OR_FAIL(c, "DejaVuSans.ttf");
  LoadedDoc* d = Load(c);
  Obj w = Open(d);
  Obj v = FontWinView(w);
  FontViewSelectOnly(v, 0);
  Send<sel::SetBits_t>(GetObjField(v->data, 112), 65, 66);
  FontViewRemapSelection(v, TagDictGet(d->font, tag::Encoding));
  EXPECT_EQ(Selected(v), (std::vector<int32_t>{0, 65, 66}));
}

}  // namespace
}  // namespace kip::testing
