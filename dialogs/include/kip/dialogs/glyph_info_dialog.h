// Glyph Information (dialog 128 for one named glyph, 173 for several or an
// unnamed one): the glyph's name and Unicode value with the "Unicode",
// "Encoding" and "Name" derivations, the name rules and the two conflict
// alerts; for several glyphs, the choice of deriving the names from the
// Unicode values or the values from the names.  Installed as views'
// FontCommandDialogs::glyphInfo (Element > Selection info..., Ctrl+I, with
// nothing inside a glyph selected); the command applies the answer to each
// glyph as one undo step.  UI thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"
#include "kip/views/font_commands.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kip {

// ".notdef", or 1 to 30 characters: an ASCII letter or "_" first, then
// letters, digits, "." and "_".
bool GlyphNameValid(const std::string& name);
// The hexadecimal Unicode field: empty gives -1; false for anything not a
// hexadecimal number within 0..0x10FFFF ("110000", "-2", "zz").
bool ParseUnicodeField(const std::string& text, int32_t* value);

class GlyphInfoWindow : public QDialog {
 public:
  // glyph: the first selected glyph; several: the selection holds more
  // than one glyph (dialog 173).
  GlyphInfoWindow(Obj glyph, bool several, QWidget* parent = nullptr);
  bool several() const { return several_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* unicodeField() const { return unicode_; }
  QLabel* unicodeName() const { return unicodeName_; }
  QPushButton* fromUnicode() const { return fromUnicode_; }
  QPushButton* fromEncoding() const { return fromEncoding_; }
  QPushButton* fromName() const { return fromName_; }
  GlyphInfoAnswer answer() const;
  void done(int r) override;

 private:
  void showUnicode(int32_t value);
  bool checkOk();
  Obj glyph_ = nullptr;
  bool several_ = false;
  std::string original_;
  QLineEdit* name_ = nullptr;
  QLineEdit* unicode_ = nullptr;
  QLabel* unicodeName_ = nullptr;
  QPushButton* fromUnicode_ = nullptr;
  QPushButton* fromEncoding_ = nullptr;
  QPushButton* fromName_ = nullptr;
};

bool GlyphInfoDialog(Obj glyph, GlyphInfoAnswer* answer);
void InstallGlyphInfoDialog();

}  // namespace kip
