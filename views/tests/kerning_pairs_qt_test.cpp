// The Kerning Pairs dialog under the application's Qt dialogs (template
// 5000): the table lists the pairs, typing the offset and Add insert a
// pair, a selected row is removed, OK writes the font's kerning and Cancel
// leaves it alone.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>

#include "kip/app/dialog_widgets.h"
#include "kip/app/win_table_view.h"
#include "kip/metrics/kerning_pairs.h"
#include "kip/model/kerning.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/ps_array.h"
#include "kip/views/font_commands.h"
#include "kip/views/glyph_preview.h"
#include "support/font_fixture.h"
#include "support/freetype_render.h"

namespace kip::testing {
namespace {

namespace kerning_pairs_qt_test {
using namespace KerningPairs;

// Runs the modal kerning editor on a font and drives it from zero-delay timers queued before each
// blocking EditKerningPairs call. The first test uses the small font made in SetUp and compares
// the pairs stored in it before and after OK and Cancel. The second loads DejaVu Sans and compares
// a grab of the preview widget with an image composed from FreeType bitmaps. Both set a flag
// inside the callback, so a dialog that never came up can't pass unnoticed.
class KerningPairsQtTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallQtDialogs();
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
    TagDictPutLong(font_, tag::em, 0, 1000);
    TagDictPutLong(font_, tag::UserEm, 0, 1000);
    Obj encoding = TagDictGet(font_, tag::Encoding);
    // Each code needs both a glyph and an encoding entry, since the dialog shows pairs by glyph
    // name. Only the first element spells out std::pair; the others take their type from it.
    for (auto [code, name] : {std::pair{65, "A"}, {86, "V"}, {87, "W"}, {84, "T"}}) {
      FontGetChar(font_, code, nullptr, 1);
      PsOpPut(encoding, code, InternMName(name));
    }
    Obj kern = NewKerning();
    TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, kern);
    // In the table's name order these become row 0 A/V, row 1 T/A and row 2 V/A, which the row
    // numbers used below rely on.
    Send<sel::PutPair_t>(kern, 65, 86, FixedFromInt(-80));
    Send<sel::PutPair_t>(kern, 84, 65, FixedFromInt(-60));
    Send<sel::PutPair_t>(kern, 86, 65, FixedFromInt(-70));
  }
  void TearDown() override {
    ObjectRelease(doc_);
    DocumentViewTest::TearDown();
  }
  // Copies the font's stored pairs into a sorted map, so comparisons don't depend on the order of
  // the walk. The callback captures nothing and gets the map through its data pointer; the mask
  // keeps the low 16 bits of each code.
  std::map<std::pair<int, int>, Fixed> Pairs() {
    std::map<std::pair<int, int>, Fixed> out;
    Send<sel::PairForAll_t>(
        TagDictGet(font_, tag::kernPairs),
        [](int32_t a, int32_t b, Fixed v, void* data, Obj) {
          (*static_cast<std::map<std::pair<int, int>, Fixed>*>(data))[{a & 0xFFFF, b & 0xFFFF}] = v;
        },
        &out, false);
    return out;
  }
  Obj doc_ = nullptr;
  Obj font_ = nullptr;
};

TEST_F(KerningPairsQtTest, AddRemoveOkWritesTheFontCancelDoesNot) {
  const auto before = Pairs();
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    auto* table = dynamic_cast<WinTableView*>(DialogTable(kItemTable));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RowCount(), 3);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "A");
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), "-80.00");
    EXPECT_EQ(table->SelectedRow(), 0);
    auto* first = qobject_cast<QComboBox*>(DialogItemWidget(kItemFirstPopup));
    auto* second = qobject_cast<QComboBox*>(DialogItemWidget(kItemSecondPopup));
    auto* offset = qobject_cast<QLineEdit*>(DialogItemWidget(kItemOffset));
    auto* add = qobject_cast<QPushButton*>(DialogItemWidget(kItemAdd));
    ASSERT_TRUE(first && second && offset && add);
    // The selected row shows in the popups and the offset.
    EXPECT_EQ(first->currentText(), "A");
    EXPECT_EQ(second->currentText(), "V");
    EXPECT_EQ(offset->text(), "-80");
    // A/W at 0: refused; at -50: added in name order and selected.
    second->setCurrentIndex(second->findText("W"));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it to make the dialog take up the new glyph.
    emit second->activated(second->currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(table->SelectedRow(), -1);
    // Selecting the whole text first makes the typed keys replace the old offset instead of
    // extending it.
    offset->selectAll();
    QTest::keyClicks(offset, "0");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(DItemGetString(kItemStatus), "Kerning pair cannot have zero offset");
    offset->selectAll();
    QTest::keyClicks(offset, "-50");
    EXPECT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(table->RowCount(), 4);
    // A/W sorts right after A/V and takes row 1, which pushes T/A to row 2 and V/A to row 3.
    EXPECT_EQ(table->SelectedRow(), 1);
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), "W");
    EXPECT_EQ(DItemGetString(kItemTotal), "4");
    // Remove T/A (row 2) and V/A (row 3) together.
    table->SelectRow(2);
    // Select without Clear adds row 3 to the selection and keeps row 2 in it. With two rows
    // selected there is no single first glyph to count, and the item shows a dash.
    table->selectionModel()->select(table->model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->PostPendingNotifications();
    EXPECT_EQ(DItemGetString(kItemFirstCount), "-");
    QTest::mouseClick(qobject_cast<QPushButton*>(DialogItemWidget(kItemRemove)), Qt::LeftButton);
    EXPECT_EQ(table->RowCount(), 2);
    DlgCommand(1);
  });
  EditKerningPairs(font_);
  ASSERT_TRUE(ran);
  // Three pairs plus A/W less the two removed leaves two, both starting with A (65).
  std::map<std::pair<int, int>, Fixed> expected = {{{65, 86}, FixedFromInt(-80)}, {{65, 87}, FixedFromInt(-50)}};
  EXPECT_EQ(Pairs(), expected);
  EXPECT_NE(Pairs(), before);

  const auto kept = Pairs();
  // The removal here changes only what the dialog holds; command 2 drops it, so the font must
  // still have both pairs.
  QTimer::singleShot(0, [&] {
    auto* table = dynamic_cast<WinTableView*>(DialogTable(kItemTable));
    ASSERT_NE(table, nullptr);
    table->SelectRow(0);
    QTest::mouseClick(qobject_cast<QPushButton*>(DialogItemWidget(kItemRemove)), Qt::LeftButton);
    DlgCommand(2);
  });
  EditKerningPairs(font_);
  EXPECT_EQ(Pairs(), kept);
}

// The preview of DejaVu Sans' A V at -50 font units against FreeType's
// rendering of both glyphs placed by the preview's rule; a pair that is not
// listed is drawn in grey 0.7.
TEST_F(KerningPairsQtTest, PreviewDrawsThePairAsFreeTypeDoes) {
  InstallFontCommands();  // the preview's painter
  LoadedDoc* d = Load(120);
  ASSERT_NE(d, nullptr);
  for (const char* n : {"A", "V", "W"}) ASSERT_TRUE(d->chars.count(n)) << n;
  FreeTypeFace face(FindFont("DejaVuSans.ttf"));
  ASSERT_TRUE(face.ok());
  Obj kern = NewKerning();
  TagDictPutObj(d->font, tag::kernPairs, kTagPutAdopt, kern);
  auto num = [&](const char* n) { return TagDictGetLong(d->chars.at(n), tag::charNum); };
  Send<sel::PutPair_t>(kern, num("A"), num("V"), DoubleToFixed(-50 * d->unit));
  // The preview's ink (0 white .. 255 black) inside its etched edge.
  auto ink = [](const QImage& img, int x0, int y0, int x1, int y1) {
    // Collects inverted grey values row by row; x1 and y1 are exclusive, so both images give
    // vectors of equal length when called with the same box.
    std::vector<uint8_t> out;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) out.push_back(static_cast<uint8_t>(255 - qGray(img.pixel(x, y))));
    return out;
  };
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    QWidget* preview = DialogItemWidget(kItemPreview);
    ASSERT_NE(preview, nullptr);
    // The table's first row is A V: both popups and the offset follow it.
    const QImage img = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.width(), preview->width());
    const double left = kPreviewEdge, top = kPreviewEdge;
    const double right = img.width() - kPreviewEdge, bottom = img.height() - kPreviewEdge;
    Obj glyphs[2] = {d->chars.at("A"), d->chars.at("V")};
    PreviewPlacement place;
    // Repeats the preview's own layout with the same box, offset and font metrics. The callback
    // measures glyph 0 (A) or 1 (V) and hands back its advance, which the layout needs to place
    // the second glyph after the first.
    ASSERT_TRUE(PlacePreviewPair(
        left, top, right, bottom, false, -50 * d->unit, FixedToDouble(TagDictGetMReal(d->font, tag::ascent)),
        FixedToDouble(TagDictGetMReal(d->font, tag::descent)), 0, 0,
        [&](int g, double l, double t, double r, double b, double* advance) {
          int32_t a = 0;
          const bool ok = MeasureCharInRect(glyphs[g], l, t, r, b, false, &a, nullptr);
          *advance = a;
          return ok;
        },
        &place));
    EXPECT_LT(place.firstStart, place.secondStart);
    const int w = img.width(), h = img.height();
    std::vector<uint8_t> want(static_cast<size_t>(w * h), 0);
    for (int g = 0; g < 2; ++g) {
      CharPlacement cp;
      ASSERT_TRUE(CharPlacementInRect(glyphs[g], g == 0 ? place.firstStart : place.secondStart, place.top,
                                      place.right, place.bottom, false, false, false, &cp));
      // Both glyphs are rendered on a canvas of the widget's full size, so they can be added pixel
      // by pixel without shifting. The vertical origin is passed as h - cp.originY, measured from
      // the opposite edge.
      const std::vector<uint8_t> one =
          face.Render(face.GlyphOf(g == 0 ? 'A' : 'V'), cp.scale * d->unit, cp.originX, h - cp.originY, w, h);
      // Capped at 255, because the sum of two antialiased edges could otherwise wrap round in a
      // byte and turn dark pixels light.
      for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<uint8_t>(std::min(255, want[i] + one[i]));
    }
    QImage wantImg(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int g = 255 - want[static_cast<size_t>(y * w + x)];
        wantImg.setPixel(x, y, qRgb(g, g, g));
      }
    const int e = kPreviewEdge;
    // The margin is left out of both images, as the composed one has no etched edge. The inked
    // areas must then overlap by at least 97 percent.
    EXPECT_GE(InkIoU(ink(img, e, e, w - e, h - e), ink(wantImg, e, e, w - e, h - e)), 0.97);
    auto darkest = [&](const QImage& im) {
      int lo = 255;
      for (int y = e; y < h - e; ++y)
        for (int x = e; x < w - e; ++x) lo = std::min(lo, qGray(im.pixel(x, y)));
      return lo;
    };
    EXPECT_EQ(darkest(img), 0);
    // A W is not listed: the same offset draws grey.
    auto* second = qobject_cast<QComboBox*>(DialogItemWidget(kItemSecondPopup));
    ASSERT_NE(second, nullptr);
    second->setCurrentIndex(second->findText("W"));
    emit second->activated(second->currentIndex());
    QApplication::processEvents();
    // Changing to an unlisted pair leaves the offset as it was, so only the colour of the drawing
    // is in question.
    EXPECT_EQ(DItemGetString(kItemOffset), "-50");
    const QImage grey = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Grey 0.7 is 0.7 x 255 = 178.5, hence 179 with one level of tolerance.
    EXPECT_NEAR(darkest(grey), 179, 1);
    DlgCommand(2);
  });
  EditKerningPairs(d->font);
  ASSERT_TRUE(ran);
}

}  // namespace kerning_pairs_qt_test
}  // namespace
}  // namespace kip::testing
