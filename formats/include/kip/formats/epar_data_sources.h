// The list pages of the licence abstract dialog as table data sources: one
// base-language (English, 1033) text per row and, for further languages, a
// translation per row.  Each loads its rows from the abstract when made and
// writes them back, replacing the sections of its key, when the dialog is
// saved; duplicate rows answer red, empty cells a hint.  Texts are compared
// byte for byte; a row showing the hint counts as empty.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kip/epar/document.h"
#include "kip/runtime/table_view.h"

namespace kip {

class EPARLocaleDataSource : public TableDataSource {
 public:
  EPARLocaleDataSource(uint32_t key, uint16_t baseLanguage) : current_(baseLanguage), base_(baseLanguage), key_(key) {}

  int RowCount() override = 0;
  // The current language's translation of a row (false for the base).
  bool GetCell(int row, int column, TableCellValue* value) override;
  bool SetCell(int row, int column, const TableCellValue* value) override;

  void SetBaseLanguage(uint16_t language) { base_ = language; }
  uint16_t SelectLanguage(uint16_t language);
  void RemoveLanguage(uint16_t language);
  bool HasLanguage(uint16_t language) const;
  int LanguageCount() const { return static_cast<int>(languages_.size()) + 1; }
  virtual void InsertRow(int row);
  virtual void DeleteRow(int row);
  virtual void WriteToDocument(const epar::SmartPtr<epar::Document>& document) = 0;
  virtual void SetAllowed(bool) {}
  bool HasDuplicates() const { return hasDuplicates_; }
  bool LanguageAt(int index, uint16_t* language) const;
  uint16_t CurrentLanguage() const { return current_; }
  uint16_t BaseLanguage() const { return base_; }
  uint32_t Key() const { return key_; }

 protected:
  void StoreTranslations(const epar::SmartPtr<epar::Section>& section, int row) const;
  void LoadTranslations(const epar::Section* section, int row);
  uint16_t current_, base_;
  std::map<uint16_t, std::vector<std::string>> translations_;
  std::vector<uint16_t> languages_;
  uint32_t key_;
  bool hasDuplicates_ = false;
  std::string cell_;  // the text last handed out
};

struct SiteRow {
  uint16_t value;
  std::string title, hint;
};

class EPARSiteDataSource : public EPARLocaleDataSource {
 public:
  EPARSiteDataSource(uint32_t key, uint16_t baseLanguage, std::vector<SiteRow> rows)
      : EPARLocaleDataSource(key, baseLanguage), rows_(std::move(rows)) {}
  int RowCount() override { return static_cast<int>(texts_.size()); }
  bool GetCell(int row, int column, TableCellValue* value) override;
  bool SetCell(int row, int column, const TableCellValue* value) override;
  void WriteToDocument(const epar::SmartPtr<epar::Document>& document) override;
  void LoadFromDocument(const epar::SmartPtr<epar::Document>& document);

 private:
  std::vector<std::string> texts_;
  std::vector<SiteRow> rows_;
};

// Bundle names (include kind) and conditions of one permission.
class EPARListDataSource : public EPARLocaleDataSource {
 public:
  EPARListDataSource(uint32_t key, uint16_t baseLanguage, std::string hint, bool conditions)
      : EPARLocaleDataSource(key, baseLanguage), hint_(std::move(hint)), conditions_(conditions) {}
  int RowCount() override { return static_cast<int>(texts_.size()); }
  bool GetCell(int row, int column, TableCellValue* value) override;
  bool SetCell(int row, int column, const TableCellValue* value) override;
  void InsertRow(int row) override;
  void DeleteRow(int row) override;
  void WriteToDocument(const epar::SmartPtr<epar::Document>& document) override;
  void SetAllowed(bool allowed) override { allowed_ = allowed; }
  bool IsAllowed() const { return allowed_; }
  void LoadFromDocument(const epar::SmartPtr<epar::Document>& document);
  const std::string& BaseText(int row) const { return texts_.at(static_cast<size_t>(row)); }

 private:
  void CheckDuplicates();
  bool IsDuplicate(int row) const;
  std::vector<std::string> texts_;
  std::string hint_;
  bool conditions_;
  bool allowed_ = true;
};

// The bundle names of the Bundle page: written with value ALLOWED_COND.
class EPARBundleDataSource : public EPARListDataSource {
 public:
  EPARBundleDataSource(uint32_t key, uint16_t baseLanguage, std::string hint)
      : EPARListDataSource(key, baseLanguage, std::move(hint), false) {}
};

// The conditions of one permission: written with ALLOWED_COND, or
// DISALLOWED_COND when not allowed; a document stating ALL or NONE loads no
// rows.
class EPARDataSource : public EPARListDataSource {
 public:
  EPARDataSource(uint32_t key, uint16_t baseLanguage, std::string hint)
      : EPARListDataSource(key, baseLanguage, std::move(hint), true) {}
};

// The factories: made, loaded from the document, owned by the caller.
std::unique_ptr<EPARSiteDataSource> NewEPARSiteDataSource(const epar::SmartPtr<epar::Document>& document,
                                                          uint32_t key, uint16_t baseLanguage,
                                                          const std::vector<SiteRow>& rows);
std::unique_ptr<EPARListDataSource> NewEPARBundleDataSource(const epar::SmartPtr<epar::Document>& document,
                                                            uint32_t key, uint16_t baseLanguage,
                                                            const std::string& hint);
std::unique_ptr<EPARListDataSource> NewEPARDataSource(const epar::SmartPtr<epar::Document>& document,
                                                      uint32_t key, uint16_t baseLanguage, const std::string& hint);

}  // namespace kip
