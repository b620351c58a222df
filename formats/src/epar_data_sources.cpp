// The licence abstract dialog's list data sources.
#include "kip/formats/epar_data_sources.h"

#include <algorithm>

namespace kip {
namespace {

// A null cell and a cell whose text pointer is null both become an empty string, so callers never
// build a std::string from a null pointer.
std::string TextOf(const TableCellValue* value) { return value && value->text ? std::string(value->text) : std::string(); }

// Missing English text and a null UTF-8 pointer both come back as an empty string. The section
// itself is dereferenced unchecked and must not be null.
std::string EnglishOf(const epar::Section* section) {
  auto text = section->GetString(epar::kEnglish);
  const char* utf8 = text ? text->Utf8() : nullptr;
  return utf8 ? std::string(utf8) : std::string();
}

}  // namespace

// ---- translations ----

bool EPARLocaleDataSource::GetCell(int row, int, TableCellValue* value) {
  // False here means "no translation to show", not an error: the derived GetCell methods then fall
  // back to the base text.
  if (translations_.empty() || current_ == base_) return false;
  auto it = translations_.find(current_);
  if (it == translations_.end() || row < 0 || row >= static_cast<int>(it->second.size())) return false;
  // An untranslated row counts as missing, so the base text shows through instead of a blank cell.
  if (it->second[static_cast<size_t>(row)].empty()) return false;
  // The cell hands out a raw pointer, so the text is copied into a member that outlives this call.
  // The next successful lookup overwrites it, so the caller must use or copy the text before then.
  cell_ = it->second[static_cast<size_t>(row)];
  value->type = kTableCellText;
  value->text = cell_.c_str();
  return true;
}

bool EPARLocaleDataSource::SetCell(int row, int, const TableCellValue* value) {
  // With the base language selected nothing is stored and false is returned, which tells a derived
  // SetCell that the edit may belong in its own base texts.
  if (translations_.empty() || current_ == base_) return false;
  auto it = translations_.find(current_);
  if (it == translations_.end() || row < 0 || row >= static_cast<int>(it->second.size())) return false;
  if (!value || value->type != kTableCellText) return false;
  it->second[static_cast<size_t>(row)] = TextOf(value);
  return true;
}

// Selecting a new language creates its column on demand with one empty string per row: with 3 rows
// it gets 3 blanks. With no rows no column is made, yet the language still becomes current.
uint16_t EPARLocaleDataSource::SelectLanguage(uint16_t language) {
  if (language != base_ && !translations_.count(language) && RowCount() != 0) {
    translations_[language] = std::vector<std::string>(static_cast<size_t>(RowCount()));
    languages_.push_back(language);
  }
  current_ = language;
  return language;
}

// The base language cannot be removed. Any other is erased from both the map and the ordered list,
// which have to name the same languages.
void EPARLocaleDataSource::RemoveLanguage(uint16_t language) {
  if (language == base_) return;
  translations_.erase(language);
  languages_.erase(std::remove(languages_.begin(), languages_.end(), language), languages_.end());
}

bool EPARLocaleDataSource::HasLanguage(uint16_t language) const {
  return language == base_ || translations_.count(language) != 0;
}

// Every language gets a blank at the same position so that its rows stay aligned with the base
// texts. An out-of-range row appends: in a column of 3, row 1 inserts at index 1, while -1 or 7
// inserts at index 3.
void EPARLocaleDataSource::InsertRow(int row) {
  for (auto& [language, texts] : translations_) {
    const size_t at = row < 0 || static_cast<size_t>(row) > texts.size() ? texts.size() : static_cast<size_t>(row);
    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), std::string());
  }
}

void EPARLocaleDataSource::DeleteRow(int row) {
  for (auto& [language, texts] : translations_)
    if (row >= 0 && static_cast<size_t>(row) < texts.size()) texts.erase(texts.begin() + row);
}

// Index 0 is the base language and the added ones follow, shifted by one. With two added
// languages, 1 and 2 map to entries 0 and 1, and 3 fails without touching the output.
bool EPARLocaleDataSource::LanguageAt(int index, uint16_t* language) const {
  if (index == 0) {
    *language = base_;
    return true;
  }
  if (index < 0 || static_cast<size_t>(index) > languages_.size()) return false;
  *language = languages_[static_cast<size_t>(index) - 1];
  return true;
}

// Blank translations are skipped, so the section gets strings only for languages in which this row
// was filled in.
void EPARLocaleDataSource::StoreTranslations(const epar::SmartPtr<epar::Section>& section, int row) const {
  for (const auto& [language, texts] : translations_)
    if (row >= 0 && static_cast<size_t>(row) < texts.size() && !texts[static_cast<size_t>(row)].empty())
      section->SetString(epar::UString::FromUtf8(texts[static_cast<size_t>(row)].c_str()), language);
}

// The row count must already be final when this runs, because a language met for the first time
// gets a column sized from RowCount(). Text for a row outside that column is dropped.
void EPARLocaleDataSource::LoadTranslations(const epar::Section* section, int row) {
  for (const auto& [language, text] : section->Strings()) {
    if (language == base_ || !text) continue;
    const char* utf8 = text->Utf8();
    if (!utf8 || !*utf8) continue;
    if (!translations_.count(language)) SelectLanguage(language);
    auto& texts = translations_[language];
    if (row >= 0 && static_cast<size_t>(row) < texts.size()) texts[static_cast<size_t>(row)] = utf8;
  }
  // Creating columns above goes through SelectLanguage, which changes the current language, so the
  // selection is put back to base.
  SelectLanguage(base_);
}

// ---- site ----

bool EPARSiteDataSource::GetCell(int row, int column, TableCellValue* value) {
  if (row < 0 || row >= RowCount()) return false;
  // The incoming type says what the caller is asking for. These rows have no colour, and only
  // column 1 has a placeholder.
  if (value->type == kTableCellColour) return false;
  const size_t r = static_cast<size_t>(row);
  if (value->type == kTableCellPlaceholder) {
    if (column != 1) return false;
    value->text = rows_[r].hint.c_str();
    return true;
  }
  value->type = kTableCellText;
  if (column == 1) {
    // The translation is tried first and the base text is the fallback. The type is set again
    // before the fallback is filled in.
    if (EPARLocaleDataSource::GetCell(row, column, value)) return true;
    value->type = kTableCellText;
    value->text = texts_[r].c_str();
  } else {
    value->text = rows_[r].title.c_str();
  }
  return true;
}

bool EPARSiteDataSource::SetCell(int row, int column, const TableCellValue* value) {
  if (row < 0 || row >= RowCount()) return false;
  // Edits outside column 1 are reported as accepted but change nothing.
  if (column != 1) return true;
  if (EPARLocaleDataSource::SetCell(row, column, value)) return true;
  if (!value || value->type != kTableCellText) return true;
  texts_[static_cast<size_t>(row)] = TextOf(value);
  return true;
}

void EPARSiteDataSource::WriteToDocument(const epar::SmartPtr<epar::Document>& document) {
  // Old sections under this key go first, so writing twice does not pile up copies.
  document->RemoveAllSections(key_);
  for (size_t r = 0; r < texts_.size(); ++r) {
    // A row that is blank or still equals its hint is not written, and its translations are left
    // out with it.
    if (texts_[r].empty() || texts_[r] == rows_[r].hint) continue;
    auto section = epar::Section::CreateWithKey(key_);
    section->SetString(epar::UString::FromUtf8(texts_[r].c_str()), epar::kEnglish);
    // This value is what LoadFromDocument later uses to find the section for the row.
    section->SetValue(rows_[r].value);
    document->AddSection(section);
    StoreTranslations(section, static_cast<int>(r));
  }
}

void EPARSiteDataSource::LoadFromDocument(const epar::SmartPtr<epar::Document>& document) {
  // Rows are matched by value, not by position, so a row without a section simply stays blank.
  texts_.assign(rows_.size(), std::string());
  for (size_t r = 0; r < rows_.size(); ++r) {
    auto section = document->FindSection(key_, rows_[r].value, nullptr);
    if (!section) continue;
    const std::string text = EnglishOf(section.Get());
    // Without English text the row stays blank and its translations are not loaded either.
    if (text.empty()) continue;
    texts_[r] = text;
    LoadTranslations(section.Get(), static_cast<int>(r));
  }
}

// ---- bundles and conditions ----

bool EPARListDataSource::IsDuplicate(int row) const {
  // The row is not range-checked here. Comparison is exact and covers base texts only; blank rows
  // never count as duplicates.
  const std::string& text = texts_[static_cast<size_t>(row)];
  if (text.empty()) return false;
  for (size_t i = 0; i < texts_.size(); ++i)
    if (static_cast<int>(i) != row && texts_[i] == text) return true;
  return false;
}

bool EPARListDataSource::GetCell(int row, int column, TableCellValue* value) {
  if (row < 0 || row >= RowCount()) return false;
  // Other columns succeed with the value left as the caller passed it.
  if (conditions_ && column != 0) return true;
  if (value->type == kTableCellColour) {
    // Only duplicates get a colour; false leaves the rest without one. The test uses base texts
    // even while a translation is shown.
    if (!IsDuplicate(row)) return false;
    value->colour[0] = 1, value->colour[1] = 0, value->colour[2] = 0, value->colour[3] = 1;
    return true;
  }
  if (value->type == kTableCellPlaceholder) {
    value->text = hint_.c_str();
    return true;
  }
  if (EPARLocaleDataSource::GetCell(row, column, value)) return true;
  value->type = kTableCellText;
  const std::string& text = texts_[static_cast<size_t>(row)];
  value->text = text.empty() ? nullptr : text.c_str();
  return true;
}

bool EPARListDataSource::SetCell(int row, int column, const TableCellValue* value) {
  if (row < 0 || row >= RowCount()) return false;
  // With conditions, a translated edit that cannot be stored is dropped. Without them, it falls
  // through to the base text.
  if (conditions_) {
    if (column == 0 && value && value->type == kTableCellText) {
      if (current_ == base_)
        texts_[static_cast<size_t>(row)] = TextOf(value);
      else
        EPARLocaleDataSource::SetCell(row, column, value);
    }
  } else if (!EPARLocaleDataSource::SetCell(row, column, value) && value && value->type == kTableCellText) {
    texts_[static_cast<size_t>(row)] = TextOf(value);
  }
  CheckDuplicates();
  return true;
}

void EPARListDataSource::InsertRow(int row) {
  // This clamps the same way as the base class, so an out-of-range row is appended in both. No
  // duplicate check is needed, since a blank row cannot be one.
  const size_t at = row < 0 || static_cast<size_t>(row) > texts_.size() ? texts_.size() : static_cast<size_t>(row);
  texts_.insert(texts_.begin() + static_cast<std::ptrdiff_t>(at), std::string());
  EPARLocaleDataSource::InsertRow(row);
}

void EPARListDataSource::DeleteRow(int row) {
  if (row >= 0 && static_cast<size_t>(row) < texts_.size()) texts_.erase(texts_.begin() + row);
  // Removing one of two equal rows can clear the duplicate flag, so it is worked out again.
  CheckDuplicates();
  EPARLocaleDataSource::DeleteRow(row);
}

void EPARListDataSource::CheckDuplicates() {
  hasDuplicates_ = false;
  // The scan stops at the first duplicate found.
  for (int r = 0; r < RowCount() && !hasDuplicates_; ++r) hasDuplicates_ = IsDuplicate(r);
}

void EPARListDataSource::WriteToDocument(const epar::SmartPtr<epar::Document>& document) {
  document->RemoveAllSections(key_);
  std::vector<std::string> written;
  // One value applies to the whole list: disallowed only for conditions with allowed_ unset,
  // allowed otherwise.
  const uint16_t value = conditions_ && !allowed_ ? epar::value::DISALLOWED_COND : epar::value::ALLOWED_COND;
  for (size_t r = 0; r < texts_.size(); ++r) {
    const std::string& text = texts_[r];
    // The first of several equal texts wins, and later copies lose their translations too. Rows
    // "A", "", "A", "B" write just "A" and "B".
    if (text.empty() || text == hint_ || std::find(written.begin(), written.end(), text) != written.end()) continue;
    written.push_back(text);
    auto section = epar::Section::CreateWithKey(key_);
    section->SetString(epar::UString::FromUtf8(text.c_str()), epar::kEnglish);
    section->SetValue(value);
    document->AddSection(section);
    StoreTranslations(section, static_cast<int>(r));
  }
}

void EPARListDataSource::LoadFromDocument(const epar::SmartPtr<epar::Document>& document) {
  // The list is sized before any translation is loaded, because new language columns take their
  // length from the row count.
  texts_.assign(document->CountSections(key_), std::string());
  if (const auto* sections = document->KeySections(key_)) {
    int k = 0;
    for (const epar::Section* section : *sections) {
      // An ALL or NONE value leaves the list empty, so rows and translations already read from
      // earlier sections are discarded as well.
      if (conditions_ && (section->GetValue() == epar::value::ALL || section->GetValue() == epar::value::NONE)) {
        texts_.clear();
        translations_.clear();
        languages_.clear();
        break;
      }
      texts_[static_cast<size_t>(k)] = EnglishOf(section);
      LoadTranslations(section, k);
      ++k;
    }
  }
  CheckDuplicates();
}

// The source is loaded before it is returned, so the caller receives it already filled from the
// document.
std::unique_ptr<EPARSiteDataSource> NewEPARSiteDataSource(const epar::SmartPtr<epar::Document>& document,
                                                          uint32_t key, uint16_t baseLanguage,
                                                          const std::vector<SiteRow>& rows) {
  auto source = std::make_unique<EPARSiteDataSource>(key, baseLanguage, rows);
  source->LoadFromDocument(document);
  return source;
}

// The concrete class is chosen here and returned through the list base type, so callers work with
// both kinds of list alike.
std::unique_ptr<EPARListDataSource> NewEPARBundleDataSource(const epar::SmartPtr<epar::Document>& document,
                                                            uint32_t key, uint16_t baseLanguage,
                                                            const std::string& hint) {
  auto source = std::make_unique<EPARBundleDataSource>(key, baseLanguage, hint);
  source->LoadFromDocument(document);
  return source;
}

std::unique_ptr<EPARListDataSource> NewEPARDataSource(const epar::SmartPtr<epar::Document>& document,
                                                      uint32_t key, uint16_t baseLanguage, const std::string& hint) {
  auto source = std::make_unique<EPARDataSource>(key, baseLanguage, hint);
  source->LoadFromDocument(document);
  return source;
}

}  // namespace kip
