// The licence abstract dialog (template 411, "Electronic EULA Abstract")
// with its pages 206-216, and the password dialogs 413 ("Enter Password")
// and 412 ("Change Password").  It edits the working abstract
// (epar_font_data.h) filled from the font when it opens; Save writes every
// page back and stores the abstract in the font, Cancel leaves the font as
// it was.  Reached from Element > Font info... > Licensing > "Advanced
// Licensing...".  A protected abstract opens locked: the lock asks for the
// password first.  Typed passwords are wiped once used, never stored or
// logged; only their hashes reach the abstract.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace kip {

class EPARLocaleDataSource;
class WinTableView;

// Number of units <-> popup choice and quantity: 0 is "Not Applicable", -1
// "Unlimited", anything else "Limited" with that quantity.
void UnitsNumberToChoice(int32_t number, int32_t* choice, int32_t* quantity);
int32_t UnitsChoiceToNumber(int32_t choice, int32_t quantity);
// Embedding values <-> the embedding popups' choices (1 "Not Allowed",
// 2 "Installable", 3 "Editable", 4 the kind's display level).
int32_t EmbeddingValueToChoice(uint16_t value);
uint16_t EmbeddingChoiceToValue(uint16_t kind, int32_t choice);

// The password checks over the working abstract (false: the alert is
// shown).  The typed texts are the caller's and wiped by it.
bool CheckEnteredPassword(const std::string& typed);
bool CheckChangedPassword(const std::string& old, const std::string& typed, const std::string& verify);
// Sets (or, empty, removes) the working abstract's password.
void ApplyChangedPassword(const std::string& password);

class EULADialog : public QDialog {
 public:
  EULADialog(Obj font, QWidget* parent = nullptr);
  ~EULADialog() override;
  QWidget* item(int32_t number) const;
  template <typename T>
  T* itemAs(int32_t number) const {
    return dynamic_cast<T*>(item(number));
  }
  bool locked() const { return locked_; }
  EPARLocaleDataSource* source(int32_t base) const;
  // Writes every page into the working abstract.
  void ReadEULADialog();
  void ToggleLock();
  void ClearAll();
  // The password dialogs, run over this dialog (a test may answer them).
  void OpenEnterPassword();
  void OpenChangePassword();

 private:
  struct ListPage;
  void Build();
  void BuildPages();
  QWidget* BuildUnits();
  QWidget* BuildEmbeddings();
  QWidget* BuildMeter();
  QWidget* BuildEULA();
  QWidget* BuildListPage(const ListPage& page);
  void RefreshLocked();
  void RefreshListPage(int32_t base);
  void Put(int32_t number, QWidget* w) { items_[number] = w; }

  Obj font_;
  bool locked_ = false;
  QListWidget* list_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  std::map<int32_t, QWidget*> items_;
  std::map<int32_t, std::unique_ptr<EPARLocaleDataSource>> sources_;
};

// Opens the dialog for the font (modal); Save stores the abstract and marks
// the font's document changed.
void OpenEULADialog(Obj font);
// A test's hand in the nested password dialogs: called with each once it
// is shown (null: they run for the user).
void SetPasswordDialogDriver(std::function<void(QDialog*)> driver);
// Installs the dialog behind the Font Information dialog's "Advanced
// Licensing..." button.
void InstallEULADialog();

}  // namespace kip
