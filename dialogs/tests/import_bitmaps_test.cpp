// File > Import > Bitmaps... past its prompt: a ".fon" of DejaVu Sans's
// 12- and 16-pixel strikes chosen whole in Choose Font into a document's
// strikes and template layer; FNT 3.00 files refused with nothing changed.
#include "kip/dialogs/import_bitmaps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dialogs_fixture.h"
#include "kip/dialogs/format_dialogs.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/formats/fon_file.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

// Makes its own input: one load of a font gets strikes and is written out as a bitmap file, then a
// second load of the same font receives that file, so the strikes cannot be the ones generated in
// the first. The import blocks in a modal window, so the answers are queued on a zero timer before
// the call and run inside the window's own event loop. A last import that must fail is compared
// with what the first one left behind.
bool No(void*) { return false; }

class ImportBitmapsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareShippedEncodings(); }
  void SetUp() override { EnsureApplication(&app_, "import_bitmaps_test"); }
  // Answers Choose Font with `steps` once its loop runs.
  static void WhenChoosing(std::function<void(ChooseFontWindow*)> steps) {
    // Copied by value, since the timer fires after this function has returned.
    QTimer::singleShot(0, [steps] {
      auto* window = dynamic_cast<ChooseFontWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(window, nullptr) << "no Choose Font";
      steps(window);
    });
  }
  std::unique_ptr<QApplication> app_;
  FailFrame frame_;
};

TEST_F(ImportBitmapsTest, ChosenFontsFillStrikesAndTemplatesFnt3IsRefused) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, wine;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(wine, "sserife.fon");
  std::string error;
  Obj source = LoadFontDocument(path, 0, 300, &error, true);
  ASSERT_TRUE(source) << error;
  // These sizes must match the list given to WriteFonFile below, which writes the strikes made
  // here.
  ApplyBitmapSizes("12,16", TagDictGet(source, tag::font), true, &No, nullptr);
  const ::kip::testing::TempFolder temp("kip-import-");
  ASSERT_TRUE(temp.ok());
  const std::string file = temp.File("import.fon");
  WriteFonFile(TagDictGet(source, tag::font), {12, 16}, file);

  Obj doc = LoadFontDocument(path, 0, 300, &error, true);
  ASSERT_TRUE(doc) << error;
  Obj font = TagDictGet(doc, tag::font);
  // The first argument works as bits: 3 asks for strikes and templates, 2 for templates alone. The
  // second adds overwriting.
  EXPECT_EQ(ImportBitmapsFlags(3, 1), kFonImportOverwrite | kFonImportStrike | kFonImportTemplate);
  EXPECT_EQ(ImportBitmapsFlags(2, 0), kFonImportTemplate);
  std::vector<std::string> rows;
  // Capturing rows by reference works because the import returns only after the window has closed.
  WhenChoosing([&](ChooseFontWindow* w) {
    for (int i = 0; i < w->list()->count(); ++i) rows.push_back(w->list()->item(i)->text().toStdString());
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text().contains("Select All")) QTest::mouseClick(b, Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_Return);
  });
  ImportFonBitmaps(file, doc, ImportBitmapsFlags(3, 1));
  EXPECT_EQ(rows, (std::vector<std::string>{"DejaVu Sans - 12", "DejaVu Sans - 16"}));
  EXPECT_EQ(FormatStrikeSizes(font), "12,16");
  // The size list alone could name an empty strike, so one glyph is checked for pixels.
  Obj a = FontGetChar(KipDocGetBMFont(doc, tag::bitmapFonts, 16, false, 2), 'a', nullptr, 0);
  ASSERT_TRUE(a);
  EXPECT_FALSE(IsBMEmpty(TagDictGet(a, tag::bits)));
  Obj templateA = BGGetChar(TagDictGet(doc, tag::background), 'a', font);
  ASSERT_TRUE(templateA);
  // With overwrite each font's image replaces the one before.
  EXPECT_EQ(MListSize(TagDictGet(templateA, tag::bits)), 1);

  // sserife.fon holds FNT 3.00 fonts only: 12030, nothing imported.
  WhenChoosing([](ChooseFontWindow* w) { QTest::keyClick(w, Qt::Key_Return); });
  const CaughtFailure refused = CatchFailure([&] { ImportFonBitmaps(wine, doc, ImportBitmapsFlags(1, 1)); });
  EXPECT_EQ(refused.code, kFailNoBitmapFonts);
  // The list still reads as the first import left it.
  EXPECT_EQ(FormatStrikeSizes(font), "12,16");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace kip::testing
