// The licence abstract dialog's list data sources: languages follow the
// rows, the hint and duplicates are never written, conditions stated as ALL
// or NONE load no rows, not allowed writes DISALLOWED_COND, the site source
// has its seven fixed rows.
#include <gtest/gtest.h>

#include "kip/formats/epar_data_sources.h"

namespace kip::testing {
namespace {

namespace k = epar::kind;
namespace v = epar::value;
constexpr uint32_t kConversion = epar::MakeKey(epar::kPermissions, k::CONVERSION);
constexpr uint32_t kSite = epar::MakeKey(epar::kPermissions, k::SITE);

void Set(TableDataSource* s, int row, int column, const char* text) {
  TableCellValue value(kTableCellText);
  value.text = text;
  EXPECT_TRUE(s->SetCell(row, column, &value));
}

std::string Text(TableDataSource* s, int row, int column) {
  TableCellValue value(kTableCellText);
  if (!s->GetCell(row, column, &value) || !value.text) return "";
  return value.text;
}

TEST(EPARDataSources, ConditionRowsTheirTranslationsAndWhatIsWritten) {
  auto doc = epar::Document::Create();
  auto source = NewEPARDataSource(doc, kConversion, epar::kEnglish, "Type conversion condition here");
  EXPECT_EQ(source->RowCount(), 0);
  for (int i = 0; i < 3; ++i) source->InsertRow(-1);
  Set(source.get(), 0, 0, "Type 1");
  Set(source.get(), 1, 0, "Type conversion condition here");  // the hint: not written
  Set(source.get(), 2, 0, "Type 1");                          // a duplicate: red, not written
  EXPECT_TRUE(source->HasDuplicates());
  TableCellValue colour(kTableCellColour);
  EXPECT_TRUE(source->GetCell(2, 0, &colour));
  EXPECT_EQ(colour.colour[0], 1.0f);
  source->SelectLanguage(1031);
  EXPECT_EQ(source->LanguageCount(), 2);
  EXPECT_EQ(Text(source.get(), 0, 0), "Type 1") << "an untranslated row shows its base text";
  Set(source.get(), 0, 0, "Typ 1");
  source->InsertRow(0);  // the translations follow the rows
  EXPECT_EQ(Text(source.get(), 1, 0), "Typ 1");
  source->SelectLanguage(epar::kEnglish);
  Set(source.get(), 0, 0, "bitmaps");
  source->RemoveLanguage(epar::kEnglish);
  EXPECT_TRUE(source->HasLanguage(epar::kEnglish)) << "the base language stays";
  source->SetAllowed(false);
  source->WriteToDocument(doc);
  ASSERT_EQ(doc->CountSections(kConversion), 2u);
  auto second = doc->GetSection(kConversion, 1);
  EXPECT_EQ(second->GetValue(), v::DISALLOWED_COND);
  EXPECT_STREQ(second->GetString(1031)->Utf8(), "Typ 1");
  // Read again: the rows and their German texts come back.
  auto again = NewEPARDataSource(doc, kConversion, epar::kEnglish, "hint");
  EXPECT_EQ(again->RowCount(), 2);
  EXPECT_TRUE(again->HasLanguage(1031));
  again->RemoveLanguage(1031);
  EXPECT_FALSE(again->HasLanguage(1031));
  // A permission stated without conditions loads no rows.
  doc->RemoveAllSections(kConversion);
  auto none = epar::Section::CreateWithKey(kConversion);
  none->SetValue(v::NONE);
  doc->AddSection(none);
  EXPECT_EQ(NewEPARDataSource(doc, kConversion, epar::kEnglish, "hint")->RowCount(), 0);
}

TEST(EPARDataSources, TheSiteHasSevenFixedRows) {
  auto doc = epar::Document::Create();
  auto org = epar::Section::CreateWithKey(kSite);
  org->SetValue(v::SITE_ORGANIZATION);
  org->SetString(epar::UString::FromUtf8("O"), epar::kEnglish);
  doc->AddSection(org);
  std::vector<SiteRow> rows;
  for (uint16_t value : {v::SITE_ADDRESS, v::SITE_COUNTRY, v::SITE_ORGANIZATION, v::SITE_BACKUP, v::SITE_LAN,
                         v::SITE_WAN, v::SITE_WWW})
    rows.push_back({value, "Title", "Type here"});
  auto site = NewEPARSiteDataSource(doc, kSite, epar::kEnglish, rows);
  EXPECT_EQ(site->RowCount(), 7);
  EXPECT_EQ(Text(site.get(), 2, 1), "O");
  EXPECT_EQ(Text(site.get(), 0, 0), "Title");
  TableCellValue hint(kTableCellPlaceholder);
  EXPECT_TRUE(site->GetCell(0, 1, &hint));
  EXPECT_STREQ(hint.text, "Type here");
  TableCellValue colour(kTableCellColour);
  EXPECT_FALSE(site->GetCell(0, 1, &colour));
  Set(site.get(), 0, 1, "Main Street");
  Set(site.get(), 3, 1, "Type here");
  site->WriteToDocument(doc);
  EXPECT_EQ(doc->CountSections(kSite), 2u);
  EXPECT_TRUE(doc->FindSection(kSite, v::SITE_ADDRESS, nullptr));
}

}  // namespace
}  // namespace kip::testing
