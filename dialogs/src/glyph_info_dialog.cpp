// Dialogs 128 and 173 "Glyph Information".
#include "kip/dialogs/glyph_info_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "kip/app/alerts.h"
#include "kip/app/frame_handle.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/style.h"
#include "kip/model/unicode_names.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/document_view.h"

namespace kip {
namespace {

// Prefers the main frame as owner and falls back to whatever window is active. Both can be null,
// in which case the dialog opens without a parent.
QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

// Compares against plain ranges instead of calling isalpha, so the result doesn't depend on the
// locale and the bytes of accented letters never pass.
bool AsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Goes from the glyph to its font, from the font to its encoding, and looks up the glyph's charNum
// there. A break anywhere in that chain gives an empty string, so callers see "no name" and "no
// font" alike.
std::string GlyphNameOf(Obj glyph) {
  Obj font = glyph ? TagDictGet(glyph, tag::font) : nullptr;
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  if (!vector) return {};
  Obj name = EncodingObjGetName(vector, TagDictGetLong(glyph, tag::charNum));
  const char* text = name ? MStrText(name) : nullptr;
  return text ? std::string(text) : std::string();
}

// Tests that the key exists before reading it, so a glyph with no codepoint gives -1 and stays
// distinct from one mapped to 0. The rest of the dialog uses -1 for "none".
int32_t UnicodeOf(Obj glyph) {
  return glyph && TagDictKnown(glyph, tag::Unicode) ? TagDictGetLong(glyph, tag::Unicode) : -1;
}

// The values a style shows, rounded as the fields round them.
double TintOf(Fixed grey) { return std::round(std::clamp(100.0 - FixedToDouble(grey) * 100.0, 0.0, 100.0) * 100) / 100; }
// Turns an internal width into user units, limits it to the field's 0 to 1000 and rounds to two
// decimals. With a scale of 0.5, a width of 40 shows as 20.00. answer() calls this again to tell
// whether the user changed the field.
double WeightOf(Fixed width, double userPerInternal) {
  return std::round(std::clamp(std::max(0.0, FixedToDouble(width)) * userPerInternal, 0.0, 1000.0) * 100) / 100;
}

// Pads to at least four digits: 65 gives "0041" and 0x1F600 gives "1F600". A negative value gives
// an empty string, which ParseUnicodeField reads back as -1. A 32-bit value needs at most eight
// digits, so the buffer is large enough.
std::string Hex(int32_t value) {
  if (value < 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

// Accepts names such as "A", "_x" and "a.alt", and rejects "1a" because of its leading digit.
bool GlyphNameValid(const std::string& name) {
  // Needs its own test because the leading period would fail the first-character rule below.
  if (name == ".notdef") return true;
  if (name.empty() || name.size() > 30) return false;
  if (!AsciiLetter(name[0]) && name[0] != '_') return false;
  // The first character has already been checked and the name is known not to be empty, so
  // substr(1) is valid even for a one-letter name.
  for (char c : name.substr(1))
    if (!AsciiLetter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_') return false;
  return true;
}

// Reads hexadecimal without a prefix, in either letter case: "0041" gives 65, while "110000" is
// refused as above 0x10FFFF. Empty text succeeds with -1, meaning no codepoint. On failure *value
// is left as it was, so callers must look at the result first.
bool ParseUnicodeField(const std::string& text, int32_t* value) {
  if (text.empty()) {
    *value = -1;
    return true;
  }
  // Eight hex digits fit easily in the 64-bit accumulator, so the loop can't overflow before the
  // range test.
  if (text.size() > 8) return false;
  int64_t v = 0;
  for (char c : text) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                              : -1;
    if (d < 0) return false;
    v = v * 16 + d;
  }
  if (v > 0x10FFFF) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Builds one of two layouts. For a single glyph it has editable name and codepoint fields with
// buttons that derive one from the other; for several it has just two toggle buttons that choose a
// derivation. Both share the style section and the OK and Cancel buttons. Nothing here writes to
// the glyph; the result is collected by answer().
GlyphInfoWindow::GlyphInfoWindow(Obj glyph, bool several, QWidget* parent)
    : QDialog(parent), glyph_(glyph), several_(several) {
  setWindowTitle(QStringLiteral("Glyph Information"));
  setModal(true);
  // Kept unchanged for the dialog's lifetime: the "Encoding" button restores it, checkOk() decides
  // from it whether the name rules apply, and answer() compares against it.
  original_ = GlyphNameOf(glyph);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  if (!several_) {
    grid->addWidget(new QLabel(QStringLiteral("Glyph name:"), this), 0, 0);
    // A glyph without an encoded name starts with the one its codepoint suggests. As original_
    // stays empty, answer() then reports that suggestion as a new name even if the user types
    // nothing.
    name_ = new QLineEdit(QString::fromStdString(original_.empty() ? UnicodeToGlyphName(UnicodeOf(glyph))
                                                                   : original_),
                          this);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Unicode index:"), this), 1, 0);
    unicode_ = new QLineEdit(QString::fromStdString(Hex(UnicodeOf(glyph))), this);
    grid->addWidget(unicode_, 1, 1);
    unicodeName_ = new QLabel(this);
    grid->addWidget(unicodeName_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Get from:"), this), 3, 0);
    fromUnicode_ = new QPushButton(QStringLiteral("Unicode"), this);
    fromEncoding_ = new QPushButton(QStringLiteral("Encoding"), this);
    fromName_ = new QPushButton(QStringLiteral("Name"), this);
    // Push buttons in a dialog are auto-default otherwise, and Enter could trigger one of these
    // instead of OK.
    for (QPushButton* b : {fromUnicode_, fromEncoding_, fromName_}) b->setAutoDefault(false);
    grid->addWidget(fromUnicode_, 3, 1);
    grid->addWidget(fromEncoding_, 3, 2);
    grid->addWidget(fromName_, 1, 2);
    showUnicode(UnicodeOf(glyph));
    // "Unicode": the name the value gives; a value outside 0..0x10FFFF
    // clears the field and its name.
    connect(fromUnicode_, &QPushButton::clicked, this, [this] {
      int32_t v = -1;
      // Empty text parses successfully as -1, so the sign has to be tested as well as the result.
      if (!ParseUnicodeField(unicode_->text().toStdString(), &v) || v < 0) {
        unicode_->clear();
        unicodeName_->clear();
        return;
      }
      name_->setText(QString::fromStdString(UnicodeToGlyphName(v)));
      showUnicode(v);
    });
    connect(fromEncoding_, &QPushButton::clicked, this,
            [this] { name_->setText(QString::fromStdString(original_)); });
    // "Name": the value the name gives.
    connect(fromName_, &QPushButton::clicked, this, [this] {
      const std::string text = name_->text().toStdString();
      const int32_t v = text.empty() ? -1 : GlyphNameTextToUnicode(text.c_str());
      if (v < 0 || v > 0x10FFFF) {
        unicode_->clear();
        unicodeName_->clear();
        return;
      }
      unicode_->setText(QString::fromStdString(Hex(v)));
      showUnicode(v);
    });
  } else {
    // The two derivations exclude each other.
    fromUnicode_ = new QPushButton(QStringLiteral("Unicode"), this);
    fromName_ = new QPushButton(QStringLiteral("Name"), this);
    for (QPushButton* b : {fromUnicode_, fromName_}) {
      b->setCheckable(true);
      b->setAutoDefault(false);
    }
    grid->addWidget(new QLabel(QStringLiteral("Get glyph names from:"), this), 0, 0);
    grid->addWidget(fromUnicode_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Get Unicode codepoints from:"), this), 1, 0);
    grid->addWidget(fromName_, 1, 1);
    // Unchecking the other button fires its own toggled signal with false, which its handler
    // ignores, so the two don't call each other endlessly. Both may be off at once, and answer()
    // reports that as mode 0.
    connect(fromUnicode_, &QPushButton::toggled, this, [this](bool on) {
      if (on) fromName_->setChecked(false);
    });
    connect(fromName_, &QPushButton::toggled, this, [this](bool on) {
      if (on) fromUnicode_->setChecked(false);
    });
  }
  layout->addLayout(grid);
  buildStyleSection(layout);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// ---- the Type 3 section ----

void GlyphInfoWindow::buildStyleSection(QLayout* layout) {
  // Builds the style controls from the glyph's style and keeps the raw values in members, so that
  // answer() can later compare the fields with what they first showed.
  Obj style = glyph_ ? TagDictGet(glyph_, tag::style) : nullptr;
  // An object of another class under this key is treated as no style, and the members keep the
  // values they already had.
  if (style && !ObjectIsKindOf(style, kClass_KipStyle)) style = nullptr;
  if (style) {
    fillGray_ = TagDictGetMReal(style, tag::fillGray);
    lineGray_ = TagDictGetMReal(style, tag::lineGray);
    strokeWidth_ = TagDictGetMReal(style, tag::strokeWidth);
    flags_ = TagDictGetLong(style, tag::flags);
  }
  Obj font = glyph_ ? TagDictGet(glyph_, tag::font) : nullptr;
  const double em = font ? FixedToDouble(TagDictGetMReal(font, tag::em)) : 0;
  const double userEm =
      font && TagDictKnown(font, tag::UserEm) ? FixedToDouble(TagDictGetMReal(font, tag::UserEm)) : em;
  // Scale from internal units to the user's em: an em of 2000 with a UserEm of 1000 gives 0.5. It
  // falls back to 1.0 if either is not positive, which also keeps the division in answer() away
  // from zero.
  userPerInternal_ = em > 0 && userEm > 0 ? userEm / em : 1.0;

  type3_ = new QCheckBox(QStringLiteral("Contour and fill properties (Type 3 fonts)"), this);
  layout->addWidget(type3_);
  section_ = new QWidget(this);
  auto* grid = new QGridLayout(section_);
  grid->setContentsMargins(0, 0, 0, 0);
  // The fields show ink coverage, the reverse of the stored grey: grey 0 shows as 100 % and grey 1
  // as 0 %.
  auto tint = [this](Fixed grey) {
    auto* f = new QDoubleSpinBox(section_);
    f->setDecimals(2);
    f->setRange(0, 100);
    f->setSuffix(QStringLiteral(" %"));
    f->setValue(TintOf(grey));
    return f;
  };
  grid->addWidget(new QLabel(QStringLiteral("Graphics:"), section_), 0, 0);
  fill_ = new QCheckBox(QStringLiteral("Fill outline"), section_);
  fill_->setChecked((flags_ & kStyleFillMask) < kStyleNoFill);
  fillTint_ = tint(fillGray_);
  fillType_ = new QComboBox(section_);
  fillType_->addItems({QStringLiteral("Normal"), QStringLiteral("Even/odd")});
  fillType_->setCurrentIndex((flags_ & kStyleFillMask) == kStyleFillEvenOdd ? 1 : 0);
  grid->addWidget(fill_, 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("Tint:"), section_), 1, 1);
  grid->addWidget(fillTint_, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Type:"), section_), 1, 3);
  grid->addWidget(fillType_, 1, 4);
  stroke_ = new QCheckBox(QStringLiteral("Stroke outline"), section_);
  stroke_->setChecked((flags_ & kStyleStroke) != 0);
  strokeTint_ = tint(lineGray_);
  weight_ = new QDoubleSpinBox(section_);
  weight_->setDecimals(2);
  weight_->setRange(0, 1000);
  weight_->setValue(WeightOf(strokeWidth_, userPerInternal_));
  grid->addWidget(stroke_, 2, 0);
  grid->addWidget(new QLabel(QStringLiteral("Tint:"), section_), 2, 1);
  grid->addWidget(strokeTint_, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("Weight:"), section_), 2, 3);
  grid->addWidget(weight_, 2, 4);
  grid->addWidget(new QLabel(QStringLiteral("units"), section_), 2, 5);
  const QString capTexts[3] = {QStringLiteral("Butt"), QStringLiteral("Round"), QStringLiteral("Square")};
  const QString joinTexts[3] = {QStringLiteral("Miter"), QStringLiteral("Round"), QStringLiteral("Bevel")};
  // All six radio buttons have the same parent, so without separate groups Qt would make them
  // exclusive as one set, and choosing a join would clear the cap.
  auto* capGroup = new QButtonGroup(section_);
  auto* joinGroup = new QButtonGroup(section_);
  grid->addWidget(new QLabel(QStringLiteral("Cap:"), section_), 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Join:"), section_), 4, 1);
  for (int i = 0; i < 3; ++i) {
    caps_[i] = new QRadioButton(capTexts[i], section_);
    joins_[i] = new QRadioButton(joinTexts[i], section_);
    capGroup->addButton(caps_[i]);
    joinGroup->addButton(joins_[i]);
    grid->addWidget(caps_[i], 3, 2 + i);
    grid->addWidget(joins_[i], 4, 2 + i);
  }
  // The cap sits in bits 2 and 3 and the join in bits 4 and 5. Two bits can hold 3, but there are
  // three buttons, so the clamp keeps the index inside the array.
  caps_[std::clamp((flags_ >> 2) & 3, 0, 2)]->setChecked(true);
  joins_[std::clamp((flags_ >> 4) & 3, 0, 2)]->setChecked(true);
  warning_ = new QLabel(QStringLiteral("Warning: This glyph will only be rendered correctly if it is used in a "
                                       "PostScript Type 3 font, in a system that supports that font format."),
                        section_);
  advice_ = new QLabel(QStringLiteral("To have this glyph displayed correctly in other font formats, make sure that "
                                      "the \"Fill outline\" option is selected, set its Tint value to 100%, choose "
                                      "Normal from the Type popup menu, and disable the \"Stroke outline\" option."),
                       section_);
  for (QLabel* l : {warning_, advice_}) l->setWordWrap(true);
  grid->addWidget(warning_, 5, 0, 1, 6);
  grid->addWidget(advice_, 6, 0, 1, 6);
  layout->addWidget(section_);
  // Connected only after the controls have their first values and the labels exist, because
  // updateSection() uses them all. The direct call at the end then sets the opening state.
  connect(type3_, &QCheckBox::toggled, this, [this] { updateSection(); });
  for (QCheckBox* b : {fill_, stroke_}) connect(b, &QCheckBox::toggled, this, [this] { updateSection(); });
  for (QDoubleSpinBox* f : {fillTint_, strokeTint_, weight_})
    connect(f, &QDoubleSpinBox::valueChanged, this, [this] { updateSection(); });
  connect(fillType_, &QComboBox::currentIndexChanged, this, [this] { updateSection(); });
  updateSection();
}

// A plain filled outline: fill on, tint 100, type Normal, no stroke.
bool GlyphInfoWindow::plainStyle() const {
  // The exact comparison with 100 works because the field holds two decimals and 100 is its upper
  // limit; 99.99 already counts as not plain.
  return fill_->isChecked() && fillTint_->value() == 100 && fillType_->currentIndex() == 0 && !stroke_->isChecked();
}

// The section's enabling and its three states; the window keeps to what it
// shows.
void GlyphInfoWindow::updateSection() {
  const bool fill = fill_->isChecked(), stroke = stroke_->isChecked();
  fillTint_->setEnabled(fill);
  fillType_->setEnabled(fill);
  strokeTint_->setEnabled(stroke);
  weight_->setEnabled(stroke);
  for (int i = 0; i < 3; ++i) {
    caps_[i]->setEnabled(stroke);
    joins_[i]->setEnabled(stroke);
  }
  section_->setVisible(type3_->isChecked());
  const bool texts = !plainStyle();
  warning_->setVisible(texts);
  advice_->setVisible(texts);
  // Hiding the section or the two texts leaves spare room, so the window is fitted again to what
  // remains visible.
  adjustSize();
}

// Gives 0 when the section is closed, 1 when it is open with a plain style, and 2 when it is open
// with the warning texts.
int GlyphInfoWindow::sectionState() const {
  if (!type3_->isChecked()) return 0;
  // isVisibleTo() asks whether the label would show if the section did, so the answer holds even
  // while the dialog itself is not on screen.
  return warning_->isVisibleTo(section_) ? 2 : 1;
}

// Packs the controls into the layout that buildStyleSection() unpacks. Even/odd (1), a round cap
// (1 << 2 = 4) and a bevel join (2 << 4 = 32) give 37, plus the stroke flag if set. Cap and join
// are kept even when stroking is off.
int32_t GlyphInfoWindow::styleFlags() const {
  int32_t flags = fill_->isChecked() ? fillType_->currentIndex() : kStyleNoFill;
  for (int i = 0; i < 3; ++i) {
    if (caps_[i]->isChecked()) flags |= i << 2;
    if (joins_[i]->isChecked()) flags |= i << 4;
  }
  if (stroke_->isChecked()) flags |= kStyleStroke;
  return flags;
}

void GlyphInfoWindow::showUnicode(int32_t value) {
  if (unicodeName_) unicodeName_->setText(QString::fromStdString(value >= 0 ? UnicodeCharName(value) : ""));
}

// Decides whether OK may close the dialog. Bad input puts the focus back in the field at fault
// with its text selected; a clash with another glyph is left to the user to settle.
bool GlyphInfoWindow::checkOk() {
  // The layout for several glyphs has no name or codepoint fields, so there is nothing to read or
  // check.
  if (several_) return true;
  int32_t unicode = -1;
  if (!ParseUnicodeField(unicode_->text().toStdString(), &unicode)) {
    AlertShow(0x10, nullptr, nullptr, nullptr, "The value was out of bounds.", nullptr);
    unicode_->setFocus();
    unicode_->selectAll();
    return false;
  }
  // A glyph without a name, or whose name began with "0", takes any name.
  if (original_.empty() || original_[0] == '0') return true;
  const std::string name = name_->text().toStdString();
  if (!GlyphNameValid(name)) {
    const std::string why =
        "The glyph name must be 30 characters or less and be alpha-numeric. Also, the first letter must be a "
        "character.";
    AlertShow(0x20, nullptr, nullptr, nullptr, "Cannot use glyph name", &why);
    name_->setFocus();
    name_->selectAll();
    return false;
  }
  Obj font = TagDictGet(glyph_, tag::font);
  const int32_t self = TagDictGetLong(glyph_, tag::charNum);
  bool nameConflict = false;
  // .notdef is left out of the duplicate search.
  if (name != ".notdef") {
    Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
    const CaughtFailure f = CatchFailure([&] {
      Obj interned = InternMName(name.c_str());
      HeldRef hold(interned);
      ObjectRelease(interned);
      const int32_t code = vector ? EncodingFindName(interned, vector) : -1;
      // Finding the name at this glyph's own charNum is no conflict, so pressing OK without
      // changes passes.
      nameConflict = code >= 0 && code != self;
    });
    // If the lookup fails, the name counts as taken, so the user is asked rather than the name
    // accepted unchecked.
    if (f.failed) nameConflict = true;
  }
  const int32_t holder = unicode >= 0 && font ? FontCharNumForUnicode(font, unicode) : -1;
  const bool unicodeConflict = holder >= 0 && holder != self;
  if (!nameConflict && !unicodeConflict) return true;
  const char* message = nameConflict && unicodeConflict ? "Two glyphs share the same name and unicode codepoint"
                        : nameConflict                  ? "Two glyphs share the same name"
                                                        : "Two glyphs share the same unicode codepoint";
  const std::string why =
      "A glyph with the name and unicode codepoint that you have entered already exists. Click Cancel to enter a "
      "different name and unicode codepoint for the glyph you are currently editing. Click OK to exchange the "
      "current names and unicode codepoints of these two glyphs.";
  // OK exchanges the two glyphs' names and values (the command does it);
  // Cancel keeps the dialog open.
  return AlertShow(0x21, nullptr, nullptr, nullptr, message, &why) != kAlertIdCancel;
}

void GlyphInfoWindow::done(int r) {
  // accept() ends up here, so this is where OK can be refused: returning without calling the base
  // class keeps the dialog open. Cancel skips the checks.
  if (r == QDialog::Accepted && !checkOk()) return;
  QDialog::done(r);
}

// Reads the controls into a plain result. The style fields are filled in whether or not the
// section is open, and a.style says whether they differ from the glyph's own.
GlyphInfoAnswer GlyphInfoWindow::answer() const {
  GlyphInfoAnswer a;
  // The style goes to the glyphs only when the section now shows other
  // values than the glyph's style gave it.
  a.fillGray = DoubleToFixed((100.0 - fillTint_->value()) / 100.0);
  a.lineGray = DoubleToFixed((100.0 - strokeTint_->value()) / 100.0);
  a.strokeWidth = DoubleToFixed(weight_->value() / userPerInternal_);
  a.styleFlags = styleFlags();
  // Compares with the rounded display values, not the stored ones. A grey of one third shows as
  // 66.67 %, which converts back to 0.3333, so comparing raw values would report an edit nobody
  // made.
  a.style = (a.styleFlags & 0x7F) != (flags_ & 0x7F) || fillTint_->value() != TintOf(fillGray_) ||
            strokeTint_->value() != TintOf(lineGray_) || weight_->value() != WeightOf(strokeWidth_, userPerInternal_);
  if (several_) {
    // 1 means names come from codepoints, 3 means codepoints come from names, and 0 means neither
    // was chosen.
    a.mode = fromUnicode_->isChecked() ? 1 : fromName_->isChecked() ? 3 : 0;
    return a;
  }
  const std::string name = name_->text().toStdString();
  if (name != original_) a.name = name;
  int32_t unicode = -1;
  // -1 stands for an emptied field and -2 for text that can't be read. After an accepted dialog -2
  // can't occur here, since checkOk() has already refused such text.
  a.unicode = ParseUnicodeField(unicode_->text().toStdString(), &unicode) ? unicode : -2;
  return a;
}

// Runs the dialog modally and returns true only if it was accepted. With a null glyph or on
// Cancel, *answer is not touched.
bool GlyphInfoDialog(Obj glyph, GlyphInfoAnswer* answer) {
  if (!glyph) return false;
  Obj list = CurrentCharSelection();
  // The layout without text fields is also used for a single glyph when neither its encoding nor
  // its codepoint yields a name.
  const bool several = (list && MListSize(list) > 1) ||
                       (GlyphNameOf(glyph).empty() && UnicodeToGlyphName(UnicodeOf(glyph)).empty());
  GlyphInfoWindow w(glyph, several, Parent());
  if (w.exec() != QDialog::Accepted) return false;
  *answer = w.answer();
  return true;
}

// Reads the whole table, replaces one entry and writes it back, so the other dialogs registered
// there stay in place.
void InstallGlyphInfoDialog() {
  FontCommandDialogs d = GetFontCommandDialogs();
  d.glyphInfo = &GlyphInfoDialog;
  SetFontCommandDialogs(d);
}

}  // namespace kip
