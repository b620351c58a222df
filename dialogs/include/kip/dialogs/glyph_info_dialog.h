// Glyph Information (dialog 128 for one named glyph, 173 for several or an
// unnamed one): the glyph's name and Unicode value with the "Unicode",
// "Encoding" and "Name" derivations, the name rules and the two conflict
// alerts; for several glyphs, the choice of deriving the names from the
// Unicode values or the values from the names.  Installed as views'
// FontCommandDialogs::glyphInfo (Element > Selection info..., Ctrl+I, with
// nothing inside a glyph selected); the command applies the answer to each
// glyph as one undo step.  Both forms carry the Type 3 section ("Contour
// and fill properties (Type 3 fonts)", collapsed at first): fill and stroke
// of the glyph's style with tints, fill type, weight, cap and join, and the
// two warning texts shown only while the settings differ from a plain
// filled outline.  UI thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"
#include "kip/views/font_commands.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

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
  // The Type 3 section.
  QCheckBox* type3() const { return type3_; }
  QCheckBox* fill() const { return fill_; }
  QDoubleSpinBox* fillTint() const { return fillTint_; }  // percent
  QComboBox* fillType() const { return fillType_; }        // Normal, Even/odd
  QCheckBox* stroke() const { return stroke_; }
  QDoubleSpinBox* strokeTint() const { return strokeTint_; }
  QDoubleSpinBox* weight() const { return weight_; }  // user units
  QRadioButton* cap(int i) const { return caps_[i]; }
  QRadioButton* join(int i) const { return joins_[i]; }
  QLabel* warning() const { return warning_; }
  QLabel* advice() const { return advice_; }
  // 0 collapsed, 1 expanded without the two texts, 2 expanded with them.
  int sectionState() const;
  GlyphInfoAnswer answer() const;
  void done(int r) override;

 private:
  void showUnicode(int32_t value);
  void buildStyleSection(QLayout* layout);
  void updateSection();
  bool plainStyle() const;
  int32_t styleFlags() const;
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
  QCheckBox* type3_ = nullptr;
  QWidget* section_ = nullptr;
  QCheckBox* fill_ = nullptr;
  QDoubleSpinBox* fillTint_ = nullptr;
  QComboBox* fillType_ = nullptr;
  QCheckBox* stroke_ = nullptr;
  QDoubleSpinBox* strokeTint_ = nullptr;
  QDoubleSpinBox* weight_ = nullptr;
  QRadioButton* caps_[3] = {};
  QRadioButton* joins_[3] = {};
  QLabel* warning_ = nullptr;
  QLabel* advice_ = nullptr;
  // The style as the dialog opened on it (to tell a change).
  Fixed fillGray_ = 0, lineGray_ = 0, strokeWidth_ = 0;
  int32_t flags_ = 0;
  double userPerInternal_ = 1;
};

bool GlyphInfoDialog(Obj glyph, GlyphInfoAnswer* answer);
void InstallGlyphInfoDialog();

}  // namespace kip
