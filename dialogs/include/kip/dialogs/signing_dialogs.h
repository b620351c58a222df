// Dialog 420 "Enter Password" (the private key's password, asked by the
// signing of generated fonts) and dialog 425 "Choose Glyph Outlines" (the
// outline set of a PostScript font that holds two).  Modal over the main
// frame; UI thread only.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QRadioButton;

namespace kip {

class KeyPasswordWindow : public QDialog {
 public:
  explicit KeyPasswordWindow(const std::string& keyPath, QWidget* parent = nullptr);
  ~KeyPasswordWindow() override;
  QLineEdit* passwordField() const { return password_; }
  QLineEdit* keyPathField() const { return keyPath_; }

 private:
  QLineEdit* password_ = nullptr;
  QLineEdit* keyPath_ = nullptr;
};

// True on OK with the typed text (at most 259 characters, exactly as
// typed) in *password; false on Cancel or without a place for it.
bool KeyPasswordDialog(const std::string& keyPath, std::string* password);

class OutlineSetWindow : public QDialog {
 public:
  explicit OutlineSetWindow(QWidget* parent = nullptr);
  QRadioButton* lowButton() const { return low_; }
  QRadioButton* highButton() const { return high_; }

 private:
  QRadioButton* low_ = nullptr;
  QRadioButton* high_ = nullptr;
};

// True on OK; *highResolution (when given) 1 for "High resolution", 0 for
// "Low resolution".
bool OutlineSetDialog(int* highResolution);

// Installs dialog 420 into the signing services and dialog 425 into the
// PostScript reader's choices.
void InstallSigningDialogs();

}  // namespace kip
