// The licence abstract dialog offscreen with QTest: the mappings and the
// password checks as tables; the dialog on a font without abstract filled
// as a user would (conversion "Allowed" with two rows and a German
// translation, 25 users, 30 days, two equal bundles) and saved into the
// font, exported as ".epar" and XML; a protected abstract opens locked, the
// lock asks for the password, a changed password reaches the abstract,
// Cancel leaves the font as it was.
#include "dialogs_fixture.h"
#include "kip/dialogs/eula_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <filesystem>

#include "kip/app/alerts.h"
#include "kip/app/win_table_view.h"
#include "kip/epar/manager.h"
#include "kip/formats/epar_data_sources.h"
#include "kip/formats/epar_font_data.h"
#include "kip/formats/epar_warnings.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

namespace k = epar::kind;
namespace v = epar::value;
constexpr uint32_t P(uint16_t kind) { return epar::MakeKey(epar::kPermissions, kind); }

class EULADialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::PrepareShippedEncodings(); }
  void SetUp() override {
    testing::EnsureApplication(&app_, "eula_dialog_test");
    SetAlertAnswerHook([this](const AlertContent& c) {
      alerts_.push_back(c.message);
      return 1;
    });
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
  }
  void TearDown() override {
    SetAlertAnswerHook(nullptr);
    SetPasswordDialogDriver(nullptr);
    EPARWorkingDocument() = nullptr;
    ForgetWarnedFont(font_);
    ObjectRelease(doc_);
    app_.reset();
  }
  // Runs the dialog for the font; drive gets it once shown.
  void Run(std::function<void(EULADialog*)> drive) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<EULADialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      ran = true;
      drive(d);
    });
    OpenEULADialog(font_);
    EXPECT_TRUE(ran);
  }
  // A new row through "Add" (its cell opens for editing), its text put
  // through the page's data source as the table's editor commits it.
  static void AddRow(EULADialog* d, int32_t base, const char* text) {
    const int page = base == 1050 ? 9 : 1;
    d->itemAs<QListWidget>(3)->setCurrentRow(page);
    auto* table = d->itemAs<WinTableView>(base + 1);
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(d->itemAs<QPushButton>(base + 2), Qt::LeftButton);
    const int row = table->EditRow();
    ASSERT_GE(row, 0) << "the new row's cell opens for editing";
    table->EndCellEdit();
    SetText(d->source(base), row, text);
    table->Reload();
    table->SelectRow(-1);
    table->SelectRow(row);
  }
  static void SetText(EPARLocaleDataSource* source, int row, const char* text) {
    TableCellValue value(kTableCellText);
    value.text = text;
    EXPECT_TRUE(source->SetCell(row, 0, &value));
  }

  static std::unique_ptr<QApplication> app_;
  FailFrame frame_;
  Obj doc_ = nullptr, font_ = nullptr;
  std::vector<std::string> alerts_;
};
std::unique_ptr<QApplication> EULADialogTest::app_;

TEST(EULAMappings, UnitsEmbeddingsAndTheirWayBack) {
  const std::vector<std::tuple<int32_t, int32_t, int32_t>> units = {{0, 1, 1}, {-1, 3, 1}, {25, 2, 25}, {1, 2, 1}};
  for (const auto& [number, choice, quantity] : units) {
    int32_t c = 0, q = 0;
    UnitsNumberToChoice(number, &c, &q);
    EXPECT_EQ(c, choice) << number;
    EXPECT_EQ(q, quantity) << number;
    EXPECT_EQ(UnitsChoiceToNumber(c, q), number);
  }
  EXPECT_EQ(EmbeddingValueToChoice(v::EMBED_INSTALLABLE), 2);
  EXPECT_EQ(EmbeddingValueToChoice(v::EMBED_PRINT_AND_DISPLAY), 4);
  EXPECT_EQ(EmbeddingValueToChoice(v::NONE), 1);
  EXPECT_EQ(EmbeddingChoiceToValue(k::DOCUMENT_EMBEDDING, 4), v::EMBED_PRINT_AND_REVIEW);
  EXPECT_EQ(EmbeddingChoiceToValue(k::VIDEO_EMBEDDING, 4), v::EMBED_DISPLAY);
  EXPECT_EQ(EmbeddingChoiceToValue(k::APPLICATION_EMBEDDING, 4), v::EMBED_PRINT_AND_DISPLAY);
  EXPECT_EQ(EmbeddingChoiceToValue(k::APPLICATION_EMBEDDING, 1), v::NONE);
}

TEST_F(EULADialogTest, PasswordsAreCheckedAgainstTheStoredHash) {
  EPARWorkingDocumentScope scope;
  EPARWorkingDocument() = epar::Document::Create();
  // Unprotected: only an empty entry opens it; any new password is taken.
  EXPECT_TRUE(CheckEnteredPassword(""));
  EXPECT_FALSE(CheckEnteredPassword("x"));
  EXPECT_TRUE(CheckChangedPassword("", "secret", "secret"));
  ApplyChangedPassword("secret");
  auto hash = EPARWorkingDocument()->GetSection(epar::kPasswordKey, 0)->GetString(epar::kEnglish);
  ASSERT_TRUE(hash);
  EXPECT_STREQ(hash->Utf8(), "09433e1853385270") << "MD5 of the UTF-16LE units, first 8 bytes";
  // Protected.
  EXPECT_TRUE(CheckEnteredPassword("secret"));
  EXPECT_FALSE(CheckEnteredPassword(""));
  EXPECT_FALSE(CheckChangedPassword("wrong", "a", "a"));
  EXPECT_FALSE(CheckChangedPassword("secret", "new", "New")) << "case counts";
  EXPECT_EQ(alerts_.size(), 4u);
  EXPECT_EQ(alerts_.back(), "The passwords you typed do not match. Please retype the new password.");
  EXPECT_TRUE(CheckChangedPassword("secret", "", ""));
  ApplyChangedPassword("");
  EXPECT_FALSE(EPARWorkingDocument()->GetSection(epar::kPasswordKey, 0)) << "an empty password removes it";
}

TEST_F(EULADialogTest, AFilledDialogIsSavedIntoTheFontAndExportsEqual) {
  Run([](EULADialog* d) {
    EXPECT_FALSE(d->locked());
    for (int32_t popup : {5, 6, 7, 8, 9}) EXPECT_EQ(d->itemAs<QComboBox>(popup)->currentIndex(), 0);
    EXPECT_EQ(d->itemAs<QLineEdit>(85)->text(), "");
    // Units: users limited to 25.
    d->itemAs<QComboBox>(5)->setCurrentIndex(1);
    EXPECT_TRUE(d->item(13)->isVisibleTo(d->item(206)));
    d->itemAs<QSpinBox>(13)->setValue(25);
    // Conversion "Allowed" with two rows and a German translation.
    d->itemAs<QComboBox>(1000)->setCurrentIndex(3);
    AddRow(d, 1000, "Type 1");
    AddRow(d, 1000, "bitmaps");
    EPARLocaleDataSource* conversion = d->source(1000);
    ASSERT_EQ(conversion->RowCount(), 2);
    auto* language = d->itemAs<QComboBox>(1004);
    const int german = language->findData(1031);
    ASSERT_GE(german, 0);
    language->setCurrentIndex(german);
    EXPECT_EQ(conversion->CurrentLanguage(), 1031);
    EXPECT_FALSE(d->item(1002)->isEnabled()) << "rows are added in the base language only";
    SetText(conversion, 0, "Typ 1");
    SetText(conversion, 1, "Bitmaps");
    language->setCurrentIndex(0);
    // Time limit: 30 days.
    d->itemAs<QCheckBox>(40)->setChecked(true);
    d->itemAs<QComboBox>(42)->setCurrentIndex(1);
    d->itemAs<QSpinBox>(41)->setValue(30);
    // Two equal bundles: red, the duplicates label shows.
    d->itemAs<QCheckBox>(1050)->setChecked(true);
    AddRow(d, 1050, "X");
    AddRow(d, 1050, "X");
    EXPECT_TRUE(d->source(1050)->HasDuplicates());
    TableCellValue colour(kTableCellColour);
    EXPECT_TRUE(d->source(1050)->GetCell(0, 0, &colour));
    EXPECT_EQ(colour.colour[0], 1.0f);
    EXPECT_TRUE(d->item(1056)->isVisibleTo(d->item(215)));
    d->itemAs<QLineEdit>(85)->setText("https://example.org/eula");
    QTest::mouseClick(d->itemAs<QPushButton>(1), Qt::LeftButton);
  });
  ASSERT_TRUE(TagDictKnown(font_, tag::EPAR));
  EXPECT_TRUE(DocIsDirty(doc_));
  auto saved = LoadEPARDocumentRaw(font_);
  ASSERT_EQ(saved->CountSections(P(k::CONVERSION)), 2u);
  auto first = saved->GetSection(P(k::CONVERSION), 0);
  EXPECT_EQ(first->GetValue(), v::ALLOWED_COND);
  EXPECT_STREQ(first->GetString(epar::kEnglish)->Utf8(), "Type 1");
  ASSERT_TRUE(first->GetString(1031));
  EXPECT_STREQ(first->GetString(1031)->Utf8(), "Typ 1");
  auto users = saved->FindSection(P(k::LICENSING_UNITS), v::UNIT_USERS, nullptr);
  ASSERT_TRUE(users);
  EXPECT_EQ(users->GetNumber(), 25u);
  auto days = saved->FindSection(P(k::METER), v::METER_DAY, nullptr);
  ASSERT_TRUE(days);
  EXPECT_EQ(days->GetNumber(), 30u);
  EXPECT_FALSE(saved->FindSection(P(k::METER), v::METER_HOUR, nullptr));
  EXPECT_FALSE(saved->FindSection(P(k::METER), v::METER_YEAR, nullptr));
  EXPECT_EQ(saved->CountSections(P(k::BUNDLE)), 1u) << "one of two equal bundles";

  // Export EPAR reads back equal; the XML export is well formed.
  char pattern[] = "/tmp/kipeulaXXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  SaveEPARFromFont(font_, dir + "/out.epar");
  epar::SmartPtr<epar::Document> back;
  ASSERT_EQ(epar::EPARManager::Instance().ImportFile((dir + "/out.epar").c_str(), &back), epar::kSuccess);
  EXPECT_EQ(back->CountAllSections(), saved->CountAllSections());
  ASSERT_EQ(epar::EPARManager::Instance().ExportXML((dir + "/out.xml").c_str(), saved), epar::kSuccess);
  std::string xmllint;
  KIP_REQUIRE_TOOL(xmllint, "xmllint");
  bool wellFormed = false;
  testing::RunCommand(xmllint + " --noout '" + dir + "/out.xml'", &wellFormed);
  EXPECT_TRUE(wellFormed);
  std::filesystem::remove_all(dir);
}

TEST_F(EULADialogTest, AProtectedAbstractOpensLockedAndCancelKeepsTheFont) {
  auto abstract = epar::Document::Create();
  auto units = epar::Section::CreateWithKey(P(k::LICENSING_UNITS));
  units->SetValue(v::UNIT_USERS);
  units->SetNumber(5);
  abstract->AddSection(units);
  StoreEPARDocument(abstract, font_);
  {
    EPARWorkingDocumentScope scope;
    EPARWorkingDocument() = LoadEPARDocumentRaw(font_);
    ApplyChangedPassword("secret");
    StoreEPARDocument(EPARWorkingDocument(), font_);
  }
  static std::vector<std::string> typed;
  typed = {"wrong", "secret"};
  SetPasswordDialogDriver([](QDialog* dialog) {
    auto* field = dialog->findChild<QLineEdit*>("5603");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    for (const std::string& t : typed) {
      QTest::keyClicks(field, QString::fromStdString(t));
      QTest::keyClick(field, Qt::Key_Return);
      EXPECT_EQ(field->text(), "") << "the field is emptied";
    }
  });
  Run([this](EULADialog* d) {
    EXPECT_TRUE(d->locked());
    EXPECT_FALSE(d->item(206)->isEnabled());
    EXPECT_FALSE(d->item(5102)->isEnabled());
    EXPECT_EQ(d->itemAs<QComboBox>(5)->currentIndex(), 1);
    EXPECT_EQ(d->itemAs<QSpinBox>(13)->value(), 5);
    QTest::mouseClick(d->itemAs<QPushButton>(5100), Qt::LeftButton);
    EXPECT_EQ(alerts_.size(), 1u) << "the wrong password first";
    EXPECT_FALSE(d->locked());
    EXPECT_TRUE(d->item(206)->isEnabled());
    QTest::mouseClick(d->itemAs<QPushButton>(5102), Qt::LeftButton);  // Clear all fields
    EXPECT_EQ(d->itemAs<QComboBox>(5)->currentIndex(), 0);
    QTest::mouseClick(d->itemAs<QPushButton>(2), Qt::LeftButton);
  });
  auto kept = LoadEPARDocumentRaw(font_);
  EXPECT_EQ(kept->CountAllSections(), 2u) << "Cancel keeps the abstract";
  EXPECT_FALSE(DocIsDirty(doc_));
}

}  // namespace
}  // namespace kip
