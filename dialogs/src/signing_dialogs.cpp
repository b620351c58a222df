// Dialogs 420 (key password) and 425 (outline set).
#include "kip/dialogs/signing_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kip/app/frame_handle.h"
#include "kip/app/signing_setup.h"
#include "kip/postscript/font_read.h"

namespace kip {
namespace {

// Runs two modal Qt dialogs, one asking for the password of a key file and one asking which of a
// font's two outline sets to use, and plugs both into the code that needs the answers. Each dialog
// function builds its window as a local, runs it with exec and copies the result out after OK, so
// a cancel returns false and leaves the caller's output untouched. InstallSigningDialogs registers
// the password function directly and wraps the outline one in a lambda that folds cancel and
// choice into one number.
QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Counts UTF-16 units, not bytes. One unit can take three bytes in UTF-8, so the password handed
// out can reach 3 x 259 = 777 bytes.
constexpr int kMaxPassword = 259;

}  // namespace

KeyPasswordWindow::KeyPasswordWindow(const std::string& keyPath, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Enter Password"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Please enter the password for the private key file:"), this));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("item4"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(kMaxPassword);
  layout->addWidget(password_);
  layout->addWidget(new QLabel(QStringLiteral("Currently selected private key file"), this));
  keyPath_ = new QLineEdit(QString::fromUtf8(keyPath.c_str()), this);
  keyPath_->setObjectName(QStringLiteral("item5"));
  keyPath_->setReadOnly(true);
  layout->addWidget(keyPath_);
  layout->addWidget(OkCancel(this));
  password_->setFocus();
  password_->selectAll();
}

KeyPasswordWindow::~KeyPasswordWindow() {
  // The typed text leaves no copy in the field's buffer.
  if (password_ != nullptr) password_->setText(QString(password_->text().size(), QLatin1Char(' ')));
}

// A null output returns false before any window opens, so a caller cannot tell that case from a
// cancel.
bool KeyPasswordDialog(const std::string& keyPath, std::string* password) {
  if (password == nullptr) return false;
  KeyPasswordWindow window(keyPath, Parent());
  if (window.exec() != QDialog::Accepted) return false;
  QByteArray typed = window.passwordField()->text().left(kMaxPassword).toUtf8();
  password->assign(typed.constData(), static_cast<size_t>(typed.size()));
  typed.fill('\0');
  return true;
}

OutlineSetWindow::OutlineSetWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Choose Glyph Outlines"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* about = new QLabel(QStringLiteral("This font contains two sets of glyph outlines: one for use with low "
                                          "resolution device, and one for high resolution devices."),
                           this);
  about->setWordWrap(true);
  layout->addWidget(about);
  layout->addWidget(new QLabel(QStringLiteral("Which glyph outlines do you want to use?"), this));
  auto* group = new QButtonGroup(this);
  low_ = new QRadioButton(QStringLiteral("Low resolution"), this);
  high_ = new QRadioButton(QStringLiteral("High resolution"), this);
  group->addButton(low_);
  group->addButton(high_);
  // One button starts checked, so OK without a click means low resolution and OutlineSetDialog
  // stores 0.
  low_->setChecked(true);
  layout->addWidget(low_);
  layout->addWidget(high_);
  layout->addWidget(OkCancel(this));
}

bool OutlineSetDialog(int* highResolution) {
  OutlineSetWindow window(Parent());
  if (window.exec() != QDialog::Accepted) return false;
  // With a null pointer the dialog still runs and the return value still tells OK from cancel;
  // just the choice is dropped.
  if (highResolution != nullptr) *highResolution = window.lowButton()->isChecked() ? 0 : 1;
  return true;
}

void InstallSigningDialogs() {
  InstallSigningServices(&KeyPasswordDialog);
  // The returned set is put back below with chooseOutlines replaced, so its other members pass
  // through unchanged.
  PSReadChoices choices = SetPSReadChoices({});
  choices.chooseOutlines = [] {
    // Gives 0 for cancel, 1 for low and 2 for high resolution. The shift by one keeps a low
    // choice, stored as 0, apart from a cancel.
    int high = 0;
    if (!OutlineSetDialog(&high)) return 0;
    return high != 0 ? 2 : 1;
  };
  SetPSReadChoices(choices);
}

}  // namespace kip
