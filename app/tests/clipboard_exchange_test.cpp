// The clipboard exchange over QClipboard (offscreen): the text and EPS
// exports, the external-change mark, the placement of pasted pictures, EPS
// preferred to an image, and each paste of another program's picture
// giving a new glyph.
#include "kip/app/clipboard_exchange.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>

#include <string>

#include "kip/app/frame_proc.h"
#include "kip/app/scrap.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/eps_generator.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/pict_generator.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

class ClipboardExchangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
  }
  void SetUp() override {
    InstallClipboardExchange();
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &app, [] { ClipboardChanged(); });
    font_ = ObjectRetain(NewFontOf(kClass_OutlineFont, "Exchange Test", 800, 200, 1000, 256));
    fontName_ = InternMName("Font");
    PostFact(fontName_, font_);
    list_ = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  }
  void TearDown() override {
    ClipboardEmptyScrap();
    PostFact(fontName_, nullptr);
    ObjectRelease(fontName_);
    ObjectRelease(list_);
    ObjectRelease(font_);
  }
  // A glyph with a triangle of the given height.
  Obj Glyph(int32_t code, int height) {
    Obj g = FontGetChar(font_, code, nullptr, 1);
    TagDictPutMReal(g, tag::width, 0, 500 << 16);
    Obj path = NewCompPathObject();
    TagDictPutObj(g, tag::path, 0, path);
    Obj c = NewCubicPath();
    CompPathAppend(path, c);
    Send<sel::Moveto_t>(c, 0, 0);
    Send<sel::Lineto_t>(c, 400 << 16, 0);
    Send<sel::Lineto_t>(c, 200 << 16, height << 16);
    Send<sel::SetClosed_t>(c, true);
    return g;
  }
  // Another program puts data on the clipboard.
  static void Offer(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }

  int argc = 1;
  char name[24] = "clipboard_exchange";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  FailFrame frame;
  Obj font_ = nullptr;
  Obj fontName_ = nullptr;
  Obj list_ = nullptr;
};

TEST_F(ClipboardExchangeTest, CopyPutsTextAndAltCopyTheEPSOfTheRunAtAThousandPoints) {
  MListInsLast(list_, Glyph('A', 700));
  // A glyph outside the font's numbers: no character, no name.
  Obj loose = NewCharOf(kClass_OutlineCharacter, -1, font_);
  MListInsLast(list_, loose);
  MListInsLast(list_, Glyph('B', 700));
  ClipboardPutObject(kClipboardReplaceScrap | kClipboardExport | kClipboardKindTextFlag, list_);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "A B");
  // A glyph without a character goes by its name.
  Obj named = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  MListInsLast(named, Glyph(5000, 10));
  EXPECT_EQ(ClipboardTextOfGlyphs(named), "/_5000");
  ObjectRelease(named);
  EXPECT_EQ(ClipboardScrap(), list_);
  // The editor's own copy does not make the system clipboard current.
  EXPECT_FALSE(ClipboardExternalChangeMark());

  ClipboardPutObject(kClipboardExport | kClipboardKindEPSFlag, list_);
  EPSWriteOptions options;
  options.useCharacters = true;
  for (int32_t i = 0; i < 3; ++i) options.characters.push_back(MListAt(list_, i));
  options.pointSize = 1000 << 16;
  const std::string eps = EPSFontText(font_, options);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  for (const char* type : {"application/postscript", "image/x-eps", "application/illustrator"})
    EXPECT_EQ(data->data(type).toStdString(), eps) << type;
  EXPECT_TRUE(data->hasFormat("image/svg+xml"));
  EXPECT_TRUE(data->hasFormat("image/png"));
  // The export leaves a picture: the next paste reads the drawing back.
  EXPECT_TRUE(ClipboardExternalChangeMark());
  EXPECT_EQ(ClipboardScrap(), list_);  // Alt+Copy leaves the scrap alone

  // Text is doubled where it would read as a name.
  Obj slash = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  MListInsLast(slash, Glyph('/', 10));
  MListInsLast(slash, Glyph('\\', 10));
  EXPECT_EQ(ClipboardTextOfGlyphs(slash), "//\\\\");
  ObjectRelease(slash);
}

TEST_F(ClipboardExchangeTest, PicturesArePlacedOnTheFontsHeight) {
  // 200 x 100 pixels: {0, 0, 199, 99}.
  const FixRect r = ClipboardPlacementRect(font_, FixRect{0, 0, 199 << 16, 99 << 16}, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, -(200 << 16));
  EXPECT_EQ(r.top, 800 << 16);
  EXPECT_EQ(r.right, static_cast<Fixed>((int64_t{199} << 16) * (int64_t{1000} << 16) / (int64_t{99} << 16)));
  const FixRect shiftAlt = ClipboardPlacementRect(font_, FixRect{0, 0, 199 << 16, 99 << 16}, 0x03);
  EXPECT_EQ(shiftAlt.bottom, 0);
  EXPECT_EQ(shiftAlt.top, 800 << 16);
  // A picture one pixel high keeps its width: no division by zero.
  const FixRect flat = ClipboardPlacementRect(font_, FixRect{0, 0, 5 << 16, 0}, 0);
  EXPECT_EQ(flat.right, 5 << 16);
  // Alt alone keeps pixels as units at 100 %, and the picture's size on
  // screen at other scales (each value over the pixels a unit takes).
  const FixRect alt = ClipboardPlacementRect(font_, FixRect{0, 0, 5 << 16, 7 << 16}, 0x02);
  EXPECT_EQ(alt.top, 7 << 16);
  EXPECT_EQ(alt.bottom, 0);
  const FixRect zoomed = ClipboardPlacementRect(font_, FixRect{0, -(4 << 16), 5 << 16, 7 << 16}, 0x02, 2 << 16);
  EXPECT_EQ(zoomed.right, 5 << 15);
  EXPECT_EQ(zoomed.top, 7 << 15);
  EXPECT_EQ(zoomed.bottom, -(2 << 16)) << "every value, the bottom too";
  const FixRect small = ClipboardPlacementRect(font_, FixRect{0, 0, 5 << 16, 8 << 16}, 0x02, 1 << 14);
  EXPECT_EQ(small.top, 32 << 16) << "at 25 %";
  const FixRect ignored = ClipboardPlacementRect(font_, FixRect{0, 0, 199 << 16, 99 << 16}, 0, 2 << 16);
  EXPECT_EQ(ignored.top, 800 << 16) << "the scale matters to Alt alone";

  QImage dot(1, 1, QImage::Format_RGB32);
  dot.fill(Qt::black);
  Obj one = ClipboardGlyphFromImage(font_, dot, 0);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(TagDictKnown(one, tag::bits));
  QImage thin(1, 30000, QImage::Format_Grayscale8);
  thin.fill(Qt::black);
  EXPECT_NE(ClipboardGlyphFromImage(font_, thin, 0), nullptr);
  EXPECT_EQ(ClipboardGlyphFromImage(font_, QImage(1, 100000, QImage::Format_Grayscale8), 0), nullptr);
  EXPECT_EQ(ClipboardGlyphFromImage(font_, QImage(5000, 5000, QImage::Format_Grayscale8), 0), nullptr);
  EXPECT_EQ(ClipboardGlyphFromImage(font_, QImage(), 0), nullptr);
}

TEST_F(ClipboardExchangeTest, AnotherProgramsPictureIsPastedAsNewGlyphsEPSFirst) {
  MListInsLast(list_, Glyph('A', 700));
  ClipboardPutObject(kClipboardReplaceScrap, list_);
  // Text alone from another program leaves the scrap current.
  auto* text = new QMimeData;
  text->setText("hello");
  Offer(text);
  EXPECT_FALSE(ClipboardExternalChangeMark());
  EXPECT_EQ(ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList), list_);

  // An EPS drawing and an image: the drawing is read.
  auto* both = new QMimeData;
  both->setData("application/postscript", "%!PS-Adobe-3.0 EPSF-3.0\n%%EndSetup\n0 0 m 50 0 l 25 100 l h f\n");
  QImage image(200, 100, QImage::Format_Grayscale8);
  image.fill(Qt::black);
  both->setImageData(image);
  Offer(both);
  EXPECT_TRUE(ClipboardExternalChangeMark());
  Obj first = ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(MListSize(first), 1);
  Obj glyph1 = MListAt(first, 0);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(TagDictGet(glyph1, tag::path)), 3);
  EXPECT_FALSE(TagDictKnown(glyph1, tag::bits));
  // Scaled to the full height: 1000 units high, so 500 wide.
  EXPECT_EQ(TagDictGetMReal(glyph1, tag::width), 500 << 16);
  // A second paste imports again: another glyph.
  Obj second = ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(MListAt(second, 0), glyph1);

  // An image alone becomes a glyph with a bitmap.
  auto* picture = new QMimeData;
  picture->setImageData(image);
  Offer(picture);
  Obj bitmapGlyph = MListAt(ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList), 0);
  ASSERT_NE(bitmapGlyph, nullptr);
  EXPECT_TRUE(TagDictKnown(bitmapGlyph, tag::bits));
  EXPECT_FALSE(TagDictKnown(bitmapGlyph, tag::path));

  // Copying inside the editor makes the scrap current again.
  ClipboardPutObject(kClipboardReplaceScrap, list_);
  EXPECT_FALSE(ClipboardExternalChangeMark());
  EXPECT_EQ(ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList), list_);
}

TEST_F(ClipboardExchangeTest, BadDrawingsAndBigTextsPasteNothingAndCopyWhole) {
  auto* junk = new QMimeData;
  junk->setData("image/x-eps", QByteArray("\x80\x81%%EndSetup\n10 10 l\n", 22));
  Offer(junk);
  EXPECT_TRUE(ClipboardExternalChangeMark());
  EXPECT_EQ(ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList), nullptr);
  auto* empty = new QMimeData;
  empty->setData("application/illustrator", QByteArray());
  Offer(empty);
  EXPECT_EQ(ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList), nullptr);
  // 40,000 glyphs as text.
  Obj many = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  Obj a = Glyph('A', 10);
  for (int i = 0; i < 40000; ++i) MListInsLast(many, a);
  EXPECT_EQ(ClipboardTextOfGlyphs(many).size(), 40000u);
  ObjectRelease(many);
}

// Ink (0 none, 255 full) of a black-on-white image.
std::vector<uint8_t> InkOf(const QImage& image) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  std::vector<uint8_t> ink;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) ink.push_back(static_cast<uint8_t>(255 - row[x]));
  }
  return ink;
}

// FreeType's glyphs of the characters at pens (pixels from the left and
// the bottom) on a w x h page, coverage added.
std::vector<uint8_t> FreeTypePage(testing::FreeTypeArea* ft, const std::vector<std::pair<int32_t, std::pair<double, double>>>& pens,
                                  double scale, int w, int h) {
  std::vector<uint8_t> page(static_cast<size_t>(w) * h, 0);
  for (const auto& [unicode, pen] : pens) {
    const std::vector<uint8_t> one = ft->Render(ft->GlyphOf(static_cast<unsigned long>(unicode)), scale, pen.first, pen.second, w, h);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(std::min(255, page[i] + one[i]));
  }
  return page;
}

TEST_F(ClipboardExchangeTest, TheSVGAndThePNGOfAltCopyDrawFreeTypesGlyphs) {
  std::string source;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  InstallFontFileClasses();
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
  Obj font = FontRW::FontOpen(doc, file);
  ObjectRelease(file);
  ASSERT_NE(font, nullptr);
  PostFact(fontName_, font);
  const std::u32string text = U"Hamb";
  for (const char32_t u : text) MListInsLast(list_, FontGetChar(font, FontCharNumForUnicode(font, static_cast<int32_t>(u)), nullptr, 0));
  ClipboardPutObject(kClipboardExport | kClipboardKindEPSFlag, list_);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const std::string eps = data->data("application/postscript").toStdString();
  testing::FreeTypeArea ft(source);
  ASSERT_TRUE(ft.ok());

  // The SVG at a quarter of a pixel a point, against FreeType at the notes' pens.
  QSvgRenderer svg(data->data("image/svg+xml"));
  ASSERT_TRUE(svg.isValid());
  const EPSRunDrawing run = EPSRunOutlines(eps);
  const double k = 0.25;
  const int w = static_cast<int>(std::ceil((run.right - run.left) * k)), h = static_cast<int>(std::ceil((run.top - run.bottom) * k));
  QImage drawn(w, h, QImage::Format_Grayscale8);
  drawn.fill(Qt::white);
  {
    QPainter painter(&drawn);
    svg.render(&painter, QRectF(0, 0, (run.right - run.left) * k, (run.top - run.bottom) * k));
  }
  std::vector<std::pair<int32_t, std::pair<double, double>>> pens;
  for (const EPSGroupNote& n : EPSGroupNotes(eps)) pens.push_back({n.unicode, {(n.x - run.left) * k, h - (run.top - n.y) * k}});
  ASSERT_EQ(pens.size(), 4u);
  const double svgIoU = testing::InkIoU(InkOf(drawn), FreeTypePage(&ft, pens, 1000.0 * k / ft.UnitsPerEm(), w, h));
  EXPECT_GE(svgIoU, 0.98);

  // The PNG: the picture layout at 200 pixels an em.
  QImage png;
  ASSERT_TRUE(png.loadFromData(data->data("image/png"), "PNG"));
  PictureOptions options;
  options.useCharacters = true;
  for (int32_t i = 0; i < MListSize(list_); ++i) options.characters.push_back(MListAt(list_, i));
  options.size = static_cast<Fixed>(kClipboardPictureSize * 65536);
  const PictureLayout layout = PICTLayout(font, options);
  pens.clear();
  for (size_t i = 0; i < layout.glyphs.size(); ++i) pens.push_back({static_cast<int32_t>(text[i]), {layout.glyphs[i].x, png.height() + layout.glyphs[i].y}});
  const double pngIoU = testing::InkIoU(InkOf(png), FreeTypePage(&ft, pens, kClipboardPictureSize / ft.UnitsPerEm(), png.width(), png.height()));
  EXPECT_GE(pngIoU, 0.98);
  std::printf("Alt+Copy of Hamb: SVG ink IoU %.4f, PNG ink IoU %.4f\n", svgIoU, pngIoU);
  PostFact(fontName_, font_);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip
