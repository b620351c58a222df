// Font Information (dialog 2000): the window, its item actions, the OK
// check and the command.
#include "kip/dialogs/font_info_dialog.h"

#include "kip/encodings/vendor_list.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "kip/app/alerts.h"
#include "kip/app/frame_handle.h"
#include "kip/app/preferences.h"
#include "kip/encodings/encoding_menu.h"
#include "kip/encodings/font_names.h"
#include "kip/model/font_info.h"
#include "kip/model/model.h"
#include "kip/model/font_repertoire.h"
#include "kip/model/reencode.h"
#include "kip/runtime/em_pair_scope.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"

namespace kip {

namespace {

// Shows a font's information in a modal window, as one Easy page or six Advanced tabs, and writes
// the entries back after OK. FontInfoDialog reads the font into a FontInfoValues, opens
// FontInfoWindow on it and hands FontInfoApply both the new and the opened values. Items are found
// by number through items_. The Advanced items are the main store: SetMode copies the shared ones
// to and from Easy, and values() reads those from the page on show. building_ keeps handlers quiet
// during construction; gServices and gRecommendationRow outlive a window.
constexpr int kPrefKeepSettings = 12;
constexpr int kRecGeneral = 47;

FontInfoServices gServices;
int gRecommendationRow = 0;  // the list entry shown last, kept for the next opening

QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// The general preferences' metrics-calculation mode (0..2).
int32_t MetricsCalcMode() {
  // A missing record or a value outside 0..2, say 5, counts as mode 0. Mode 2 hides the line
  // height, Calc All and the Calc buttons on the Dimensions page.
  const uint8_t* r = PrefGetPtr(kRecGeneral);
  const int32_t m = r ? PrefsField<int16_t>(r, 34) : 0;
  return m >= 0 && m <= 2 ? m : 0;
}

// An unset service gives an empty list here and an empty code in VendorCode, so the vendor boxes
// still work as plain text fields.
std::vector<std::string> Vendors() { return gServices.vendorEnumerate ? gServices.vendorEnumerate() : std::vector<std::string>{}; }
std::string VendorCode(const std::string& name) {
  return gServices.vendorCodeForName ? gServices.vendorCodeForName(name) : std::string();
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. Negative values are
// mirrored first because floor(v + 0.5) alone would turn -2.5 into -2.
int32_t Round(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// A popup over a naming table: the row index of each entry as its data.
QComboBox* NamingPopup(QWidget* parent, const NamingTable* table, int32_t selected, bool editable) {
  auto* c = new QComboBox(parent);
  c->setEditable(editable);
  if (!table) return c;
  // Separators take a place in the popup but carry no row number, so code must go through the
  // entry's data (RowOf, SelectRow) to get a table row.
  for (size_t i = 0; i < table->rows.size(); ++i) {
    const NamingRow& r = table->rows[i];
    if (r.flags & kNamingSeparator) {
      c->insertSeparator(c->count());
      continue;
    }
    // A neutral row is shown in parentheses. values() has to accept both spellings when it
    // compares the shown text with the row's name.
    c->addItem(Q(r.Neutral() ? "(" + r.name + ")" : r.name), static_cast<int>(i));
  }
  // An unknown row, such as the -1 that BuildEasy passes, leaves the popup on the entry Qt
  // selected when the first one was added.
  const int at = c->findData(selected);
  if (at >= 0) c->setCurrentIndex(at);
  return c;
}
// Gives -1 for a null popup, for no current entry and for an entry without data. The naming
// functions and values() receive that -1 as it is.
int32_t RowOf(const QComboBox* c) {
  const QVariant d = c ? c->currentData() : QVariant();
  return d.isValid() ? d.toInt() : -1;
}
// Leaves the selection alone when no entry holds the row, so a -1 from RowOf changes nothing.
void SelectRow(QComboBox* c, int32_t row) {
  const int at = c->findData(row);
  if (at >= 0) c->setCurrentIndex(at);
}

QSpinBox* Spin(QWidget* parent, int32_t low, int32_t high, int32_t value) {
  auto* s = new QSpinBox(parent);
  // Wide limits: the OK check holds the entered values to the item ranges.
  s->setRange(std::min(low, -32768), std::max(high, 65535));
  // Must follow setRange: a new QSpinBox ends at 99 and would cut a value such as 1000 down to
  // that.
  s->setValue(value);
  s->setProperty("low", low);
  s->setProperty("high", high);
  return s;
}

}  // namespace

// Replaces the whole set. InstallFontInfoDialog fills in only the vendor functions that are unset,
// so calling this afterwards with empty ones would drop those defaults again.
void SetFontInfoServices(const FontInfoServices& services) { gServices = services; }
const FontInfoServices& GetFontInfoServices() { return gServices; }

// ---- the window ----

FontInfoWindow::FontInfoWindow(Obj font, const FontInfoValues& v, const FontInfoDialogState& state, QWidget* parent)
    : QDialog(parent), font_(font), opened_(v) {
  setWindowTitle(QStringLiteral("Font Information"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* modeRow = new QHBoxLayout;
  modeRow->addWidget(new QLabel(QStringLiteral("Mode:"), this));
  easyRadio_ = new QRadioButton(QStringLiteral("Easy"), this);
  advancedRadio_ = new QRadioButton(QStringLiteral("Advanced"), this);
  // The group makes the two modes exclude each other, so easy() needs to look at one button only.
  auto* modes = new QButtonGroup(this);
  modes->addButton(easyRadio_);
  modes->addButton(advancedRadio_);
  modeRow->addWidget(easyRadio_);
  modeRow->addWidget(advancedRadio_);
  modeRow->addStretch();
  layout->addLayout(modeRow);
  Put(6005, easyRadio_);
  Put(6006, advancedRadio_);

  tabs_ = new QTabWidget(this);
  Put(4, tabs_);
  const char* titles[6] = {"Names", "Dimensions", "Encoding", "Credits", "Licensing", "Recommendations"};
  // The order of titles, of these pages and of the Build calls must agree. CheckOK also picks tabs
  // by index: 1 Dimensions, 2 Encoding, 3 Credits.
  QWidget* pages[6];
  for (int i = 0; i < 6; ++i) {
    pages[i] = new QWidget(tabs_);
    tabs_->addTab(pages[i], QString::fromLatin1(titles[i]));
  }
  BuildNames(pages[0]);
  BuildDimensions(pages[1]);
  BuildEncoding(pages[2]);
  BuildCredits(pages[3]);
  BuildLicensing(pages[4]);
  BuildRecommendations(pages[5]);
  layout->addWidget(tabs_);
  // Built after the six tabs because BuildEasy copies the entries of the Advanced encoding popup,
  // item 402, which must exist by then.
  easyPage_ = new QWidget(this);
  BuildEasy(easyPage_);
  layout->addWidget(easyPage_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // Qt's accept and reject both end in done(), so the OK check and the storing of the state live
  // there and not in these connections.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Set-up: the stored tab and mode.
  tabs_->setCurrentIndex(std::clamp(state.tab, 1, 6) - 1);
  // setCurrentIndex counts from 0 while the stored tab counts from 1, and the clamp brings a
  // stored 9 to the last tab. The mode goes through the radio's item number, with 6005 standing
  // for Easy.
  const bool easy = FontInfoRadioFromMode(state.mode) == 6005;
  (easy ? easyRadio_ : advancedRadio_)->setChecked(true);
  // The Advanced items hold the font's values: Easy copies them.
  easyShown_ = false;
  easyPage_->hide();
  // For Easy this fills the page from the Advanced items and swaps the two. For Advanced it
  // returns at once, since easyShown_ is already false and the tabs already hold the values.
  SetMode(easy, true);
  // One handler serves both directions, because checking Advanced unchecks Easy and toggled(false)
  // follows. It is connected after the set-up so that restoring the stored mode doesn't run it.
  connect(easyRadio_, &QRadioButton::toggled, this, [this](bool on) {
    if (building_) return;
    SetMode(on, false);
    QWidget* first = item(FontInfoFirstItem(on ? 6005 : 6006, tabs_->currentIndex() + 1));
    if (first) {
      first->setFocus();
      if (auto* e = dynamic_cast<QLineEdit*>(first)) e->selectAll();
    }
  });
  // Needs the items of all the pages, so it can run only once every Build call is done.
  EnableAutoItems();
  CheckAscDesc();
  // Cleared last. From here on the handlers that test it treat a changed item as an edit and
  // recalculate or rebuild what depends on it.
  building_ = false;
  // The focus (when shown): the first item of the stored mode and tab.
  firstItem_ = FontInfoFirstItem(easy ? 6005 : 6006, state.tab);
}

// The focus is set here and not in the constructor, so that the window is already being shown when
// the item takes it. A text item is also selected, so typing replaces its content.
void FontInfoWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* first = item(firstItem_)) {
    first->setFocus();
    if (auto* e = dynamic_cast<QLineEdit*>(first)) e->selectAll();
  }
}

// Registers a widget under its item number; the same number put twice would make the later widget
// the one found. The object name follows the number, so item 300 is called "item300".
void FontInfoWindow::Put(int32_t number, QWidget* w) {
  items_[number] = w;
  w->setObjectName(QStringLiteral("item%1").arg(number));
}

// Gives null for a number that was not put. Callers that skip the null test rely on the Build
// methods having registered the item.
QWidget* FontInfoWindow::item(int32_t number) const {
  const auto it = items_.find(number);
  return it == items_.end() ? nullptr : it->second;
}

// The result depends on the widget: a spin box gives its value, a decimal one tenths (120.5 gives
// 1205), a popup its entry counted from 1, and a text its number or 0 if it does not parse. An
// unknown item also gives 0.
int32_t FontInfoWindow::Int(int32_t number) const {
  if (auto* s = itemAs<QSpinBox>(number)) return s->value();
  if (auto* d = itemAs<QDoubleSpinBox>(number)) return Round(d->value() * 10);
  if (auto* c = itemAs<QComboBox>(number)) return c->currentIndex() + 1;
  if (auto* e = itemAs<QLineEdit>(number)) return e->text().toInt();
  return 0;
}
// Only whole-number spin boxes are set; any other widget is left alone. That is why CheckOK sets
// the line height, a decimal box, directly.
void FontInfoWindow::SetInt(int32_t number, int32_t v) {
  if (auto* s = itemAs<QSpinBox>(number)) s->setValue(v);
}
QString FontInfoWindow::Text(int32_t number) const {
  if (auto* e = itemAs<QLineEdit>(number)) return e->text();
  if (auto* c = itemAs<QComboBox>(number)) return c->currentText();
  return {};
}
// Works for check boxes, radio buttons and push buttons alike; a missing item counts as unchecked.
bool FontInfoWindow::Checked(int32_t number) const {
  auto* b = itemAs<QAbstractButton>(number);
  return b && b->isChecked();
}

bool FontInfoWindow::easy() const { return easyRadio_->isChecked(); }

void FontInfoWindow::BuildNames(QWidget* page) {
  auto* form = new QFormLayout(page);
  // Builds a text row whose filter runs on each edit. textEdited comes from typing, not from
  // setText, so writing the filtered text back does not start the handler again.
  auto text = [&](int32_t n, const std::string& value, const char* label, int max, bool ps) {
    auto* e = new QLineEdit(Q(value), page);
    e->setMaxLength(max);
    Put(n, e);
    form->addRow(QString::fromLatin1(label), e);
    connect(e, &QLineEdit::textEdited, this, [e, ps](const QString& t) {
      std::string s = S(t);
      int caret = e->cursorPosition();
      // PostScriptNameFilter is given the caret and can move it. FontNameFilter isn't, so for that
      // one the caret is only held within the new length below.
      const std::string kept = ps ? PostScriptNameFilter(s, &caret) : FontNameFilter(s);
      if (kept != s) {
        if (!ps) caret = std::min(caret, static_cast<int>(kept.size()));
        e->setText(Q(kept));
        e->setCursorPosition(caret);
      }
    });
    return e;
  };
  auto* family = text(6200, opened_.family, "Typographic family name", 31, false);
  // Connected after the filter in text(). Qt runs the slots in the order of connection, so the
  // rebuilds read the family name as already filtered.
  connect(family, &QLineEdit::textEdited, this, [this] {
    if (Checked(6207)) RebuildNames(false, true);
    if (Checked(516)) BuildCredits();
  });
  auto* style = text(6201, opened_.style, "Typographic style name", 31, false);
  (void)style;
  auto* autoStyle = new QCheckBox(QStringLiteral("Auto"), page);
  autoStyle->setChecked(opened_.autoStyle);
  Put(6202, autoStyle);
  form->addRow(QString(), autoStyle);
  // toggled also follows changes made by code and so keeps the enabled items right; clicked comes
  // from the user alone and starts the rebuild. SetMode depends on this split: it checks the boxes
  // and then rebuilds once by itself.
  connect(autoStyle, &QCheckBox::toggled, this, [this] { EnableAutoItems(); });
  connect(autoStyle, &QCheckBox::clicked, this, [this](bool on) {
    if (on) RebuildNames(true, false);
  });
  const int32_t rows[4] = {opened_.width, opened_.weight, opened_.slope, opened_.optical};
  const NamingTable* tables[4] = {WidthTable(), WeightTable(), SlopeTable(), OpticalTable()};
  const char* labels[4] = {"Width", "Weight", "Slope", "Other"};
  for (int i = 0; i < 4; ++i) {
    // Only the fourth popup is editable. Its typed text is set after the row has been selected,
    // because selecting an entry would overwrite the text.
    QComboBox* c = NamingPopup(page, tables[i], rows[i], i == 3);
    if (i == 3) c->setEditText(Q(opened_.other));
    if (i == 3 && c->lineEdit()) c->lineEdit()->setMaxLength(63);
    Put(6203 + i, c);
    form->addRow(QString::fromLatin1(labels[i]), c);
    // activated comes only from the user's choice, so the index copies in SetMode do not rebuild
    // the names one popup at a time.
    connect(c, QOverload<int>::of(&QComboBox::activated), this, [this, i] {
      if (Checked(6202)) RebuildNames(true, false);
      if (Checked(6207)) {
        RebuildNames(false, true);
        // Only weight and slope decide the styling link; width and the other name don't touch it.
        // StylingLinkEntry counts from 1, hence the minus 1 for the popup index.
        if (i == 1 || i == 2) {
          itemAs<QComboBox>(6210)->setCurrentIndex(
              StylingLinkEntry(StylingLinkFromRows(RowOf(itemAs<QComboBox>(6204)), RowOf(itemAs<QComboBox>(6205)))) - 1);
        }
      }
    });
    // Typing in the editable popup doesn't send activated with each key, so the line edit gets its
    // own handler to keep the names in step with the text.
    if (i == 3 && c->lineEdit()) {
      connect(c->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (Checked(6202)) RebuildNames(true, false);
        if (Checked(6207)) RebuildNames(false, true);
      });
    }
  }
  auto* autoOther = new QCheckBox(QStringLiteral("Build other names automatically"), page);
  autoOther->setChecked(opened_.autoOther);
  Put(6207, autoOther);
  form->addRow(QString(), autoOther);
  auto* buildAll = new QPushButton(QStringLiteral("Build All"), page);
  Put(6208, buildAll);
  form->addRow(QString(), buildAll);
  text(6209, opened_.groupName, "Styling group name", 31, false);
  auto* link = new QComboBox(page);
  link->addItems({QStringLiteral("Regular"), QStringLiteral("Italic"), QStringLiteral("Bold"), QStringLiteral("Bold Italic")});
  link->setCurrentIndex(opened_.linkEntry - 1);
  Put(6210, link);
  form->addRow(QStringLiteral("Styling link name"), link);
  text(6211, opened_.fullName, "Full font name", 63, false);
  text(6212, opened_.psName, "PostScript font name", 29, true);
  // Shared by Build All and by switching the check box on: it rebuilds the four names and then
  // sets the link from the Advanced weight and slope.
  auto all = [this] {
    RebuildNames(false, true);
    itemAs<QComboBox>(6210)->setCurrentIndex(
        StylingLinkEntry(StylingLinkFromRows(RowOf(itemAs<QComboBox>(6204)), RowOf(itemAs<QComboBox>(6205)))) - 1);
  };
  connect(autoOther, &QCheckBox::toggled, this, [this] { EnableAutoItems(); });
  connect(autoOther, &QCheckBox::clicked, this, [all](bool on) {
    if (on) all();
  });
  connect(buildAll, &QPushButton::clicked, this, all);
}

// Takes its input from the page on show but writes to the Advanced items in either mode, since
// Easy has no items for the built names. style fills the style name; others fills the full,
// PostScript and styling group names.
void FontInfoWindow::RebuildNames(bool style, bool others) {
  const bool e = easy();
  auto* width = itemAs<QComboBox>(e ? 103 : 6203);
  auto* weight = itemAs<QComboBox>(e ? 104 : 6204);
  auto* slope = itemAs<QComboBox>(e ? 105 : 6205);
  auto* other = itemAs<QComboBox>(e ? 106 : 6206);
  const std::string family = S(Text(e ? 100 : 6200));
  const std::string otherText = S(other->currentText());
  if (style) itemAs<QLineEdit>(6201)->setText(Q(BuildStyleName(RowOf(width), RowOf(weight), RowOf(slope), otherText)));
  if (others) {
    itemAs<QLineEdit>(6211)->setText(Q(BuildFullName(RowOf(width), RowOf(weight), RowOf(slope), otherText, family)));
    itemAs<QLineEdit>(6212)->setText(Q(BuildPostScriptName(RowOf(width), RowOf(weight), RowOf(slope), otherText, family)));
    // The slope is left out here, so fonts that differ only in slope get the same group name.
    itemAs<QLineEdit>(6209)->setText(Q(BuildMenuName(RowOf(width), RowOf(weight), otherText, family)));
  }
}

// Derives the enabled state of the items from the check boxes and popups that control them. It
// uses items of several pages without a null test, so the Build methods set their start values
// before connecting the signals that lead here; otherwise an early signal would find items that
// are not there yet.
void FontInfoWindow::EnableAutoItems() {
  item(6201)->setEnabled(!Checked(6202));
  for (int32_t n = 6208; n <= 6212; ++n) item(n)->setEnabled(!Checked(6207));
  const bool autoDims = Checked(302);
  // 319, the Calc button of the italic angle, stays disabled whatever the check box says. The UPM,
  // the line height and the two path radios lie outside 303..322 and stay usable.
  for (int32_t n = 303; n <= 322; ++n) {
    if (QWidget* w = item(n)) w->setEnabled(!autoDims && n != 319);
  }
  const bool autoCredits = Checked(516);
  for (int32_t n = 510; n <= 514; ++n) {
    if (QWidget* w = item(n)) w->setEnabled(!autoCredits);
  }
  // The creation date sits outside the 510..514 run but follows the same check box.
  item(505)->setEnabled(!autoCredits);
  const bool external = Checked(405);
  item(407)->setEnabled(external);
  item(408)->setEnabled(external);
  // With the third entry, the installable mode, the subsetting and bitmap boxes have no effect to
  // choose and are disabled. They keep their check marks.
  const bool limited = itemAs<QComboBox>(602)->currentIndex() + 1 != 3;
  item(603)->setEnabled(limited);
  item(604)->setEnabled(limited);
}

void FontInfoWindow::BuildDimensions(QWidget* page) {
  const int32_t mode = MetricsCalcMode();
  auto* grid = new QGridLayout(page);
  int row = 0;
  grid->addWidget(new QLabel(QStringLiteral("UPM size (em square)"), page), row, 0);
  // 100..8000 is not enforced while typing, since Spin widens the limits. CheckOK holds the value
  // to the range of item 300.
  auto* upm = Spin(page, 100, 8000, opened_.upm);
  Put(300, upm);
  grid->addWidget(upm, row, 1);
  auto* upmList = new QComboBox(page);
  upmList->addItems({QStringLiteral("1000"), QStringLiteral("2000"), QStringLiteral("2048")});
  // No entry is selected at first: the list is a shortcut that writes its number into the UPM box
  // and does not show the current size.
  upmList->setCurrentIndex(-1);
  grid->addWidget(upmList, row++, 2);
  connect(upmList, QOverload<int>::of(&QComboBox::activated), this,
          [upm, upmList](int i) { upm->setValue(upmList->itemText(i).toInt()); });
  auto* retain = new QRadioButton(QStringLiteral("Retain path coordinates when changing UPM size"), page);
  auto* scale = new QRadioButton(QStringLiteral("Scale all glyphs according to UPM size change"), page);
  auto* retainGroup = new QButtonGroup(page);
  retainGroup->addButton(retain);
  retainGroup->addButton(scale);
  (opened_.retain ? retain : scale)->setChecked(true);
  Put(323, retain);
  Put(324, scale);
  grid->addWidget(retain, row++, 0, 1, 3);
  grid->addWidget(scale, row++, 0, 1, 3);
  auto* autoDims = new QCheckBox(mode == 2 ? QStringLiteral("Calculate all values") : QStringLiteral("Calculate all values at:"), page);
  autoDims->setChecked(opened_.autoDims);
  Put(302, autoDims);
  grid->addWidget(autoDims, row, 0);
  auto* lineHeight = new QDoubleSpinBox(page);
  lineHeight->setDecimals(1);
  // setDecimals and setRange come before setValue, because QDoubleSpinBox rounds and clamps the
  // value with the settings it has at that moment.
  lineHeight->setRange(0, 1000);
  lineHeight->setSuffix(QStringLiteral("%"));
  lineHeight->setValue(opened_.lineHeight);
  Put(326, lineHeight);
  // In mode 2 the box is hidden but still exists and still feeds CalcAll and values() with its
  // percentage.
  lineHeight->setVisible(mode != 2);
  grid->addWidget(lineHeight, row++, 1);
  auto* calcAll = new QPushButton(QStringLiteral("Calc All"), page);
  Put(303, calcAll);
  calcAll->setVisible(mode != 2);
  grid->addWidget(calcAll, row++, 2);
  struct Field {
    int32_t item;
    const char* label;
    int32_t value;
  };
  // The item numbers are even, so the Calc button of each field takes the odd number after it: 304
  // goes with 305.
  const Field fields[] = {{304, "Ascender", opened_.ascender},        {306, "Descender", opened_.descender},
                          {308, "Line gap", opened_.lineGap},          {310, "Safe zone top", opened_.safeTop},
                          {312, "Safe zone bottom", opened_.safeBottom}, {314, "Caps height", opened_.caps},
                          {316, "x height", opened_.xHeight},          {318, "Italic angle", opened_.italic},
                          {320, "Underline position", opened_.ulPosition}, {322, "Underline width", opened_.ulWidth}};
  for (const Field& f : fields) {
    int32_t low = 0, high = 0;
    FontInfoItemRange(f.item, &low, &high);
    grid->addWidget(new QLabel(QString::fromLatin1(f.label), page), row, 0);
    auto* s = Spin(page, low, high, f.value);
    Put(f.item, s);
    grid->addWidget(s, row, 1);
    // Calc 305..321 beside 304..320; 321 also gives the underline width.
    if (f.item == 322) {
      ++row;
      continue;
    }
    const int32_t button = f.item + 1;
    auto* calc = new QPushButton(QStringLiteral("Calc"), page);
    Put(button, calc);
    calc->setVisible(mode != 2 && button != 319);
    grid->addWidget(calc, row++, 2);
    // button is captured by value, so each Calc button keeps its own number after the loop moves
    // on.
    connect(calc, &QPushButton::clicked, this, [this, button] { Calc(button); });
  }
  auto* warning = new QLabel(QStringLiteral("Warning: The ascender and descender do not add up to the UPM size."), page);
  warning->setWordWrap(true);
  Put(325, warning);
  grid->addWidget(warning, row++, 0, 1, 3);
  connect(calcAll, &QPushButton::clicked, this, &FontInfoWindow::CalcAll);
  connect(autoDims, &QCheckBox::toggled, this, [this] { EnableAutoItems(); });
  connect(autoDims, &QCheckBox::clicked, this, [this](bool on) {
    if (on) CalcAll();
  });
  // A new UPM changes what the calculators give, so with "Calculate all values" on they all run
  // again. The warning is checked in either case, as it compares the ascender and descender with
  // the UPM.
  connect(upm, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
    if (building_) return;
    if (Checked(302)) CalcAll();
    CheckAscDesc();
  });
  connect(lineHeight, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
    if (!building_ && MetricsCalcMode() != 2 && Checked(302)) CalcAll();
  });
  // These are the two fields the warning depends on besides the UPM, so each change to them checks
  // it again.
  for (int32_t n : {304, 306}) {
    connect(itemAs<QSpinBox>(n), QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
      if (!building_) CheckAscDesc();
    });
  }
}

namespace {
// The record the calculators work in: the UPM and line height of the
// items, the font's measured proportions.
FontDimensions Measured(Obj font, int32_t upm, double lineHeight) {
  // With no font the record keeps its defaults apart from the UPM, line height and mode set here.
  FontDimensions d;
  d.em = upm;
  d.lineHeightPercent = lineHeight;
  d.mode = 0;
  if (font) FontDimsMeasure(font, &d);
  // Set again after the measuring, which gets the record by pointer, so that the values entered in
  // the window are the ones the calculators see.
  d.em = upm;
  d.lineHeightPercent = lineHeight;
  return d;
}
}  // namespace

// Recalculates the ten fields from the font's measured proportions, the entered UPM and the line
// height. Nothing is read from the ten fields, so hand-entered values in them are lost.
void FontInfoWindow::CalcAll() {
  const double lineHeight = itemAs<QDoubleSpinBox>(326)->value();
  FontDimensions family = Measured(font_, Int(300), lineHeight);
  FontDimsCalcAscent(&family, false);
  FontDimsCalcDescent(&family, false);
  FontDimsCalcLeading(&family);
  FontDimsCalcSafeZoneTop(&family);
  FontDimsCalcSafeZoneBottom(&family);
  // A second, fresh record: heights, italic angle and underline start from the measurement alone,
  // untouched by the ascent, descent, leading and safe zone steps done on the first.
  FontDimensions single = Measured(font_, Int(300), lineHeight);
  FontDimsCalcCapsHeight(&single);
  FontDimsCalcXHeight(&single);
  FontDimsClearItalicAngle(&single);
  FontDimsDefaultUnderline(&single);
  // Results are rounded only here, so the calculators pass unrounded values to one another within
  // a record.
  SetInt(304, Round(family.ascent));
  SetInt(306, Round(family.descent));
  SetInt(308, Round(family.leading));
  SetInt(310, Round(family.safeTop));
  SetInt(312, Round(family.safeBottom));
  SetInt(314, Round(single.capsHeight));
  SetInt(316, Round(single.xHeight));
  SetInt(318, Round(single.italicAngle));
  SetInt(320, Round(single.underlinePosition));
  SetInt(322, Round(single.underlineThickness));
  CheckAscDesc();
}

// Recalculates one field. Unlike CalcAll it loads the entered ascender, descender and line gap
// over the measured ones first, so the calculation starts from what the user sees.
void FontInfoWindow::Calc(int32_t button) {
  FontDimensions d = Measured(font_, Int(300), itemAs<QDoubleSpinBox>(326)->value());
  d.ascent = Int(304);
  d.descent = Int(306);
  d.leading = Int(308);
  switch (button) {
    case 305:
      FontDimsCalcAscent(&d, true);
      SetInt(304, Round(d.ascent));
      CheckAscDesc();
      break;
    case 307:
      FontDimsCalcDescent(&d, true);
      SetInt(306, Round(d.descent));
      CheckAscDesc();
      break;
    case 309: FontDimsCalcLeading(&d), SetInt(308, Round(d.leading)); break;
    case 311: FontDimsCalcSafeZoneTop(&d), SetInt(310, Round(d.safeTop)); break;
    case 313: FontDimsCalcSafeZoneBottom(&d), SetInt(312, Round(d.safeBottom)); break;
    case 315: FontDimsCalcCapsHeight(&d), SetInt(314, Round(d.capsHeight)); break;
    case 317: FontDimsCalcXHeight(&d), SetInt(316, Round(d.xHeight)); break;
    case 319: SetInt(318, 0); break;
    // The underline has one button for two fields: position and width come from the same
    // calculation.
    case 321:
      FontDimsDefaultUnderline(&d);
      SetInt(320, Round(d.underlinePosition));
      SetInt(322, Round(d.underlineThickness));
      break;
    default: break;
  }
}

// The label is hidden or shown but keeps its place in items_, so this can run at any time after
// the Dimensions page is built.
void FontInfoWindow::CheckAscDesc() {
  if (QWidget* w = item(325)) w->setVisible(FontInfoAscDescWarning(Int(300), Int(304), Int(306)));
}

void FontInfoWindow::BuildEncoding(QWidget* page) {
  auto* form = new QFormLayout(page);
  int32_t low = 0, high = 0;
  FontInfoItemRange(400, &low, &high);
  auto* repertoire = Spin(page, low, high, opened_.repertoire);
  Put(400, repertoire);
  form->addRow(QStringLiteral("Glyph repertoire"), repertoire);
  auto* encoding = new QComboBox(page);
  encoding->addItem(QStringLiteral("Custom"));
  encoding->addItem(QStringLiteral("Original"));
  // encodingIds_ runs parallel to the popup: entry 0 is Custom, 1 is Original and the menu's
  // encodings follow from 2. An entry added to one must be added to the other at the same place.
  encodingIds_ = {kCustomEncodingItemId, kOriginalEncodingItemId};
  for (const auto& [id, name] : EncodingMenuNumbering()) {
    encoding->addItem(Q(name));
    encodingIds_.push_back(id);
  }
  const auto at = std::find(encodingIds_.begin(), encodingIds_.end(), opened_.encodingId);
  // An id that isn't in the list shows as Custom, the first entry. values() then reports the
  // Custom id and not the one the font was opened with.
  encoding->setCurrentIndex(at == encodingIds_.end() ? 0 : static_cast<int>(at - encodingIds_.begin()));
  Put(402, encoding);
  form->addRow(QStringLiteral("Encoding"), encoding);
  connect(encoding, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { EncodingChosen(i + 1); });
  auto* names = new QComboBox(page);
  names->addItems({QStringLiteral("Make PDF-compatible glyph names"), QStringLiteral("Keep glyph names as they are")});
  // Stored choices count from 1 and popup entries from 0, so values() adds the 1 back.
  names->setCurrentIndex(opened_.glyphNames - 1);
  Put(403, names);
  form->addRow(QStringLiteral("Glyph names"), names);
  auto* external = new QRadioButton(QStringLiteral("Use external file (AFDKO .fea syntax)"), page);
  auto* none = new QRadioButton(QStringLiteral("Do not generate OpenType Layout code"), page);
  auto* group = new QButtonGroup(page);
  group->addButton(external);
  group->addButton(none);
  Put(405, external);
  Put(406, none);
  form->addRow(QString(), external);
  auto* pathRow = new QHBoxLayout;
  auto* path = new QLineEdit(Q(opened_.feaPath), page);
  Put(407, path);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), page);
  Put(408, browse);
  pathRow->addWidget(path);
  pathRow->addWidget(browse);
  form->addRow(pathRow);
  form->addRow(QString(), none);
  // Set-up: an external file only when one is known (the stored path, else
  // a ".fea" beside the document that exists).
  QString fea = path->text();
  if (fea.isEmpty() && font_) {
    Obj doc = TagDictGet(font_, tag::document);
    Obj file = doc ? TagDictGet(doc, tag::file) : nullptr;
    if (file) {
      const QFileInfo info(Q(Send<sel::MFileGetPathname_t>(file)));
      // completeBaseName drops only the last suffix: a document "Demo.Bold.x" leads to
      // "Demo.Bold.fea" in the same folder. The path is used only if that file exists.
      const QString beside = info.path() + "/" + info.completeBaseName() + ".fea";
      if (QFileInfo::exists(beside)) fea = beside;
    }
  }
  path->setText(fea);
  (opened_.externalFea && !fea.isEmpty() ? external : none)->setChecked(true);
  // Connected after the radios have their start values: the licensing items that EnableAutoItems
  // needs are not built yet.
  connect(external, &QRadioButton::toggled, this, [this] { EnableAutoItems(); });
  connect(browse, &QPushButton::clicked, this, [this, path] {
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Feature file"), path->text(),
                                                        QStringLiteral("OpenType Layout (*.fea)"));
    // A cancelled file dialog gives an empty string, and the old path then stays.
    if (!chosen.isEmpty()) path->setText(chosen);
  });
}

// Takes the entry counted from 1 and sets the repertoire to the number of slots the encoding needs
// in this font. Both encoding popups come here, which works because they have the same entries. An
// entry out of range changes nothing.
void FontInfoWindow::EncodingChosen(int32_t popupItem) {
  const int32_t index = popupItem - 1;
  if (index < 0 || index >= static_cast<int32_t>(encodingIds_.size())) return;
  SetInt(400, FontSlotsForEncoding(font_, encodingIds_[static_cast<size_t>(index)]));
}

void FontInfoWindow::BuildCredits(QWidget* page) {
  auto* form = new QFormLayout(page);
  auto* vendor = new QComboBox(page);
  vendor->setEditable(true);
  // Adding entries makes the first vendor current, so the font's own vendor name is set after the
  // loop, and the handler is connected later still.
  for (const std::string& n : Vendors()) vendor->addItem(Q(n));
  vendor->setEditText(Q(opened_.vendorName));
  Put(500, vendor);
  form->addRow(QStringLiteral("Font vendor"), vendor);
  auto* id = new QLineEdit(Q(opened_.vendorId), page);
  id->setMaxLength(4);
  Put(501, id);
  form->addRow(QString(), id);
  // currentTextChanged covers both picking and typing, so the vendor id follows each key.
  connect(vendor, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    if (!building_) VendorChosen(t);
  });
  auto line = [&](int32_t n, const std::string& value, const char* label) {
    auto* e = new QLineEdit(Q(value), page);
    Put(n, e);
    form->addRow(QString::fromLatin1(label), e);
    return e;
  };
  line(502, opened_.vendorUrl, "Vendor URL");
  auto* designer = line(503, opened_.designer, "Designer");
  line(504, opened_.designerUrl, "Designer URL");
  auto* date = new QDateTimeEdit(QDateTime::fromSecsSinceEpoch(opened_.creationDate), page);
  Put(505, date);
  form->addRow(QStringLiteral("Creation date"), date);
  auto* versionRow = new QHBoxLayout;
  auto* major = Spin(page, 1, 65534, opened_.versionMajor);
  auto* minor = Spin(page, 0, 999, opened_.versionMinor);
  Put(506, major);
  Put(508, minor);
  versionRow->addWidget(major);
  versionRow->addWidget(new QLabel(QStringLiteral("."), page));
  versionRow->addWidget(minor);
  form->addRow(QStringLiteral("Font version"), versionRow);
  auto* autoCredits = new QCheckBox(QStringLiteral("Build other credits automatically"), page);
  autoCredits->setChecked(opened_.autoCredits);
  Put(516, autoCredits);
  form->addRow(QString(), autoCredits);
  auto* buildAll = new QPushButton(QStringLiteral("Build All"), page);
  Put(510, buildAll);
  form->addRow(QString(), buildAll);
  line(511, opened_.versionRecord, "Version record");
  line(512, opened_.copyright, "Copyright");
  line(513, opened_.trademark, "Trademark");
  line(514, opened_.description, "Description");
  // Used by the items that go into the notices. The building_ test keeps them from being rebuilt
  // while the window is still being put together.
  auto rebuild = [this] {
    if (!building_ && Checked(516)) BuildCredits();
  };
  connect(designer, &QLineEdit::textEdited, this, rebuild);
  connect(date, &QDateTimeEdit::dateTimeChanged, this, rebuild);
  connect(major, QOverload<int>::of(&QSpinBox::valueChanged), this, rebuild);
  connect(minor, QOverload<int>::of(&QSpinBox::valueChanged), this, rebuild);
  // Passing true makes Build All start without the notices that are in the items now; the other
  // callers hand those over.
  connect(buildAll, &QPushButton::clicked, this, [this] { BuildCredits(true); });
  connect(autoCredits, &QCheckBox::toggled, this, [this] { EnableAutoItems(); });
  connect(autoCredits, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) return;
    // Setting the time already leads to a rebuild through dateTimeChanged when the value differs.
    // The call after it covers the case where it doesn't.
    itemAs<QDateTimeEdit>(505)->setDateTime(QDateTime::currentDateTime());
    BuildCredits();
  });
}

// Fills in the id that belongs to a vendor name. A name without a known code gets back the id the
// font was opened with if it is the font's own vendor; any other clears the field. Codes are cut
// to four characters.
void FontInfoWindow::VendorChosen(const QString& text) {
  const std::string name = S(text);
  std::string code = VendorCode(name);
  if (code.empty()) code = name == opened_.vendorName ? opened_.vendorId : std::string();
  itemAs<QLineEdit>(501)->setText(Q(code.substr(0, 4)));
  if (Checked(516)) BuildCredits();
}

void FontInfoWindow::BuildCredits(bool all) {
  FontInfoRec previous;
  FontInfoRecInit(&previous);
  if (lastAutoNotices_.size() == 4) {
    previous.versionText.text = lastAutoNotices_[0];
    previous.copyright.text = lastAutoNotices_[1];
    previous.trademark.text = lastAutoNotices_[2];
    previous.description.text = lastAutoNotices_[3];
  } else {
    // What the values the dialog opened with make.
    previous.familyName = opened_.family;
    previous.fullName = opened_.fullName;
    previous.manufacturer.text = opened_.vendorName;
    previous.designer.text = opened_.designer;
    // Major goes into the upper 16 bits and minor into the lower: 2 and 10 give 2 * 65536 + 10 =
    // 131082.
    previous.version = static_cast<uint32_t>(opened_.versionMajor) << 16 | static_cast<uint32_t>(opened_.versionMinor);
    previous.creationDate = opened_.creationDate;
    FontInfoRecFormatNotices(&previous);
  }
  FontInfoRec rec;
  FontInfoRecInit(&rec);
  // Family, vendor and designer exist on both pages and come from the one on show. The rest have
  // only an Advanced item.
  rec.familyName = S(Text(easy() ? 100 : 6200));
  rec.fullName = S(Text(6211));
  rec.manufacturer.text = S(Text(easy() ? 101 : 500));
  rec.designer.text = S(Text(easy() ? 102 : 503));
  rec.version = static_cast<uint32_t>(Int(506)) << 16 | static_cast<uint32_t>(Int(508));
  rec.creationDate = itemAs<QDateTimeEdit>(505)->dateTime().toSecsSinceEpoch();
  // Without all, the texts now in the items go along in rec. With all they stay as FontInfoRecInit
  // left them.
  if (!all) {
    rec.versionText.text = S(Text(511));
    rec.copyright.text = S(Text(512));
    rec.trademark.text = S(Text(513));
    rec.description.text = S(Text(514));
  }
  FontInfoRecRefreshNotices(&rec, previous);
  FontInfoRecFree(&previous);
  // What these values make is the automatic text from now on.
  FontInfoRec made;
  FontInfoRecInit(&made);
  made.familyName = rec.familyName;
  made.fullName = rec.fullName;
  made.manufacturer.text = rec.manufacturer.text;
  made.designer.text = rec.designer.text;
  made.version = rec.version;
  made.creationDate = rec.creationDate;
  FontInfoRecFormatNotices(&made);
  // Made from a separate record, because rec may hold text the user typed. Storing that here would
  // pass it off as automatic text the next time.
  lastAutoNotices_ = {made.versionText.text, made.copyright.text, made.trademark.text, made.description.text};
  FontInfoRecFree(&made);
  itemAs<QLineEdit>(511)->setText(Q(rec.versionText.text));
  itemAs<QLineEdit>(512)->setText(Q(rec.copyright.text));
  itemAs<QLineEdit>(513)->setText(Q(rec.trademark.text));
  itemAs<QLineEdit>(514)->setText(Q(rec.description.text));
  FontInfoRecFree(&rec);
}

void FontInfoWindow::BuildLicensing(QWidget* page) {
  auto* form = new QFormLayout(page);
  auto* licence = new QLineEdit(Q(opened_.licence), page);
  Put(600, licence);
  form->addRow(QStringLiteral("Full license text"), licence);
  auto* url = new QLineEdit(Q(opened_.licenceUrl), page);
  Put(601, url);
  form->addRow(QStringLiteral("License URL"), url);
  auto* embedding = new QComboBox(page);
  embedding->addItems({QStringLiteral("Only printing and previewing is allowed"),
                       QStringLiteral("Editing of the document is allowed"),
                       QStringLiteral("Everything is allowed (installable mode)"),
                       QStringLiteral("Embedding of this font is not allowed")});
  // The stored embedding counts from 1; its value 3 is the entry that EnableAutoItems tests for.
  embedding->setCurrentIndex(opened_.embedding - 1);
  Put(602, embedding);
  form->addRow(QStringLiteral("Embedding"), embedding);
  auto* subset = new QCheckBox(QStringLiteral("Allow subsetting"), page);
  subset->setChecked(opened_.allowSubsetting);
  Put(603, subset);
  form->addRow(QString(), subset);
  auto* bitmap = new QCheckBox(QStringLiteral("Bitmap embedding only"), page);
  bitmap->setChecked(opened_.bitmapOnly);
  Put(604, bitmap);
  form->addRow(QString(), bitmap);
  auto* advanced = new QPushButton(QStringLiteral("Advanced Licensing..."), page);
  // The service may be unset, and the button is then disabled. The handler tests it again because
  // gServices can be replaced while the window exists.
  advanced->setEnabled(gServices.openEULADialog != nullptr);
  Put(605, advanced);
  form->addRow(QString(), advanced);
  connect(embedding, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { EnableAutoItems(); });
  connect(advanced, &QPushButton::clicked, this, [this] {
    if (gServices.openEULADialog) gServices.openEULADialog(font_);
  });
}

void FontInfoWindow::BuildRecommendations(QWidget* page) {
  auto* row = new QHBoxLayout(page);
  auto* list = new QListWidget(page);
  Put(700, list);
  recPages_ = new QStackedWidget(page);
  Put(701, recPages_);
  row->addWidget(list);
  row->addWidget(recPages_, 1);
  // The list and the stacked pages are filled in the same pass, so a list row is also the index of
  // its page.
  for (const RecommendationPage& p : RecommendationPages()) {
    list->addItem(QString::fromLatin1(p.name));
    auto* w = new QWidget(recPages_);
    Put(p.page, w);
    auto* form = new QFormLayout(w);
    auto* popup = new QComboBox(w);
    popup->addItems({QStringLiteral("No recommendation"), QStringLiteral("Not recommended"), QStringLiteral("Recommended")});
    const auto st = opened_.recState.find(p.kind);
    // States are 1 to 3 and popup entries 0 to 2. A kind the font has no state for opens as 1, "No
    // recommendation".
    popup->setCurrentIndex((st == opened_.recState.end() ? 1 : st->second) - 1);
    Put(p.popup, popup);
    form->addRow(popup);
    std::vector<QWidget*> values;
    QButtonGroup* radios = nullptr;
    for (const RecommendationItem& it : p.items) {
      const auto n = opened_.recNumber.find(it.item);
      const int32_t number = n == opened_.recNumber.end() ? 0 : n->second;
      const QString label = QStringLiteral("Value %1").arg(it.value);
      int32_t low = 0, high = 0, ignored = 0;
      // With a null first argument the call is used for the limits alone. They come as fixed-point
      // numbers with 16 fraction bits.
      RecommendationNumber(nullptr, p.kind, it.value, &ignored, &low, &high);
      if (it.kind == 't') {
        auto* e = new QLineEdit(Q(opened_.recText.count(it.item) ? opened_.recText.at(it.item) : std::string()), w);
        e->setMaxLength(259);
        Put(it.item, e);
        form->addRow(label, e);
        values.push_back(e);
      } else if (it.kind == 'c') {
        auto* c = new QCheckBox(label, w);
        c->setChecked(number != 0);
        Put(it.item, c);
        form->addRow(c);
        values.push_back(c);
      } else if (it.kind == 'r') {
        // The three buttons take the numbers 841..843 and not the item's own, and values() reads
        // them there. A second item of this kind would take the same numbers and replace them in
        // items_.
        radios = new QButtonGroup(w);
        for (int k = 1; k <= 3; ++k) {
          auto* r = new QRadioButton(QStringLiteral("%1").arg(k), w);
          radios->addButton(r, k);
          Put(840 + k, r);
          form->addRow(r);
          values.push_back(r);
        }
        // A missing number or one outside 1..3 selects the first button, so one of the three is on
        // from the start.
        const int chosen = number >= 1 && number <= 3 ? number : 1;
        radios->button(chosen)->setChecked(true);
      } else if (it.kind == 'f') {
        auto* d = new QDoubleSpinBox(w);
        d->setDecimals(2);
        // Low and high both at -1 mean no limits, and the full 16-bit range applies.
        const bool ranged = low != -1 || high != -1;
        d->setRange(ranged ? low / 65536.0 : -32768, ranged ? high / 65536.0 : 32767);
        // Stored as fixed-point: 98304 / 65536 shows as 1.5, and DoubleToFixed turns it back in
        // values().
        d->setValue(number / 65536.0);
        Put(it.item, d);
        form->addRow(label, d);
        values.push_back(d);
      } else {
        const bool ranged = (low != -1 || high != -1) && !(low == 0 && high == 0);
        auto* s = new QSpinBox(w);
        // The shift drops the fraction bits of a limit: 65536000 >> 16 is 1000. The number itself
        // is a plain integer here and isn't shifted.
        s->setRange(ranged ? low >> 16 : -32768, ranged ? high >> 16 : 32767);
        s->setValue(number);
        Put(it.item, s);
        form->addRow(label, s);
        values.push_back(s);
      }
    }
    // Values can be edited only under "Recommended", entry 2. The lambda copies the list of
    // widgets, since the local one is gone when the popup changes later. Disabled values keep
    // their content and are still returned by values().
    auto enable = [popup, values] {
      for (QWidget* v : values) v->setEnabled(popup->currentIndex() == 2);
    };
    enable();
    connect(popup, QOverload<int>::of(&QComboBox::currentIndexChanged), w, enable);
    recPages_->addWidget(w);
  }
  connect(list, &QListWidget::currentRowChanged, this, [this](int r) { ShowRecommendationPage(r); });
  // The remembered row is clamped to the list. The direct call after it sets the page even if
  // setCurrentRow sends no change.
  list->setCurrentRow(std::clamp(gRecommendationRow, 0, list->count() - 1));
  ShowRecommendationPage(list->currentRow());
}

// Qt reports -1 when no row is current; that shows the first page. The row is remembered for the
// next window.
void FontInfoWindow::ShowRecommendationPage(int row) {
  if (row < 0) row = 0;
  gRecommendationRow = row;
  recPages_->setCurrentIndex(row);
}

// Builds the short page with the entries most often needed, mostly empty: SetMode fills it from
// the Advanced items each time Easy comes up. The names, dimensions and credits it leads to are
// still written to Advanced items.
void FontInfoWindow::BuildEasy(QWidget* page) {
  auto* form = new QFormLayout(page);
  auto* family = new QLineEdit(page);
  family->setMaxLength(31);
  Put(100, family);
  form->addRow(QStringLiteral("Typographic family name"), family);
  // Filtering and rebuilding share one handler, so the names are always built from the filtered
  // family name.
  connect(family, &QLineEdit::textEdited, this, [this, family](const QString& t) {
    const std::string kept = FontNameFilter(S(t));
    if (kept != S(t)) family->setText(Q(kept));
    if (Checked(6207)) RebuildNames(false, true);
  });
  auto* vendor = new QComboBox(page);
  vendor->setEditable(true);
  for (const std::string& n : Vendors()) vendor->addItem(Q(n));
  Put(101, vendor);
  form->addRow(QStringLiteral("Font vendor"), vendor);
  connect(vendor, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    // easy() is tested as well, so a change to this box while Advanced is on show cannot overwrite
    // the vendor id.
    if (!building_ && easy()) VendorChosen(t);
  });
  auto* designer = new QLineEdit(page);
  Put(102, designer);
  form->addRow(QStringLiteral("Designer"), designer);
  const NamingTable* tables[4] = {WidthTable(), WeightTable(), SlopeTable(), OpticalTable()};
  const char* labels[4] = {"Width", "Weight", "Slope", "Other"};
  for (int i = 0; i < 4; ++i) {
    QComboBox* c = NamingPopup(page, tables[i], -1, i == 3);
    Put(103 + i, c);
    form->addRow(QString::fromLatin1(labels[i]), c);
    connect(c, QOverload<int>::of(&QComboBox::activated), this, [this] {
      if (Checked(6202)) RebuildNames(true, false);
      if (Checked(6207)) RebuildNames(false, true);
    });
  }
  auto* encoding = new QComboBox(page);
  // Copied entry by entry from item 402, so one encodingIds_ serves both popups and SetMode can
  // copy the plain index.
  for (int i = 0; i < itemAs<QComboBox>(402)->count(); ++i) encoding->addItem(itemAs<QComboBox>(402)->itemText(i));
  Put(107, encoding);
  form->addRow(QStringLiteral("Encoding"), encoding);
  connect(encoding, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { EncodingChosen(i + 1); });
  // This box has no handler of its own. SetMode sums the four automatic boxes up in it and spreads
  // it back over them, and values() reads it directly while Easy is on show.
  auto* autoAll = new QCheckBox(QStringLiteral("Build other values automatically"), page);
  Put(108, autoAll);
  form->addRow(QString(), autoAll);
}

// Moves the shared entries to the page about to be shown and swaps the pages. easyShown_ tells
// which one is up, so a repeated call for the same mode copies nothing and can't overwrite newer
// entries with older ones.
void FontInfoWindow::SetMode(bool toEasy, bool atSetUp) {
  if (easyShown_ == toEasy) return;
  auto copyCombo = [this](int32_t from, int32_t to) {
    auto* a = itemAs<QComboBox>(from);
    auto* b = itemAs<QComboBox>(to);
    if (a->isEditable()) {
      b->setEditText(a->currentText());
    } else {
      // A plain index is enough because both popups are filled from the same table in the same
      // order.
      b->setCurrentIndex(a->currentIndex());
    }
    if (a->isEditable() && a->currentIndex() >= 0 && a->itemText(a->currentIndex()) == a->currentText()) {
      b->setCurrentIndex(a->currentIndex());
    }
  };
  auto* check = itemAs<QCheckBox>(108);
  const int32_t autoItems[4] = {6202, 6207, 302, 516};
  if (toEasy) {
    itemAs<QLineEdit>(100)->setText(Text(6200));
    copyCombo(402, 107);
    for (int i = 0; i < 3; ++i) copyCombo(6203 + i, 103 + i);
    // The row goes first and the text second: selecting an entry puts its own name into the edit
    // field and would wipe out a typed one.
    SelectRow(itemAs<QComboBox>(106), RowOf(itemAs<QComboBox>(6206)));
    itemAs<QComboBox>(106)->setEditText(itemAs<QComboBox>(6206)->currentText());
    itemAs<QLineEdit>(102)->setText(Text(503));
    itemAs<QComboBox>(101)->setEditText(Text(500));
    int on = 0;
    for (int32_t n : autoItems) on += Checked(n) ? 1 : 0;
    // All four on shows as checked, none as unchecked and a mixture, say three of four, as partly
    // checked. The third state is offered only in the mixed case, where it means "leave the four
    // as they are".
    if (on == 4) {
      check->setTristate(false);
      check->setCheckState(Qt::Checked);
    } else if (on > 0) {
      check->setTristate(true);
      check->setCheckState(Qt::PartiallyChecked);
    } else {
      check->setTristate(false);
      check->setCheckState(Qt::Unchecked);
    }
    easyPage_->show();
    tabs_->hide();
  } else {
    itemAs<QLineEdit>(6200)->setText(Text(100));
    copyCombo(107, 402);
    for (int i = 0; i < 3; ++i) copyCombo(103 + i, 6203 + i);
    SelectRow(itemAs<QComboBox>(6206), RowOf(itemAs<QComboBox>(106)));
    itemAs<QComboBox>(6206)->setEditText(itemAs<QComboBox>(106)->currentText());
    itemAs<QLineEdit>(503)->setText(Text(102));
    itemAs<QComboBox>(500)->setEditText(Text(101));
    // A partly checked box leaves the four Advanced boxes alone. Otherwise all four take its
    // state.
    if (!atSetUp && check->checkState() != Qt::PartiallyChecked) {
      const bool on = check->checkState() == Qt::Checked;
      for (int32_t n : autoItems) itemAs<QCheckBox>(n)->setChecked(on);
      EnableAutoItems();
      // Runs after the shared entries have been copied. easy() is already false here, so the
      // rebuilds read the Advanced items that were just filled.
      if (on) {
        itemAs<QDateTimeEdit>(505)->setDateTime(QDateTime::currentDateTime());
        RebuildNames(true, true);
        CalcAll();
        BuildCredits();
      }
    }
    easyPage_->hide();
    tabs_->show();
  }
  easyShown_ = toEasy;
  // The two pages differ in size, so the window is fitted again after a swap.
  if (!atSetUp) adjustSize();
}

// Tab and mode in the stored form: tabs count from 1, mode is 1 for Easy and 2 for Advanced. The
// checks in InstallFontInfoDialog accept just these values.
FontInfoDialogState FontInfoWindow::state() const {
  return {tabs_->currentIndex() + 1, easy() ? 1 : 2};
}

FontInfoValues FontInfoWindow::values() const {
  // Starting from the opened values keeps whatever the items don't cover.
  FontInfoValues v = opened_;
  const bool e = easy();
  v.family = S(Text(e ? 100 : 6200));
  v.width = RowOf(itemAs<QComboBox>(e ? 103 : 6203));
  v.weight = RowOf(itemAs<QComboBox>(e ? 104 : 6204));
  v.slope = RowOf(itemAs<QComboBox>(e ? 105 : 6205));
  v.optical = RowOf(itemAs<QComboBox>(e ? 106 : 6206));
  v.other = S(itemAs<QComboBox>(e ? 106 : 6206)->currentText());
  if (const NamingTable* t = OpticalTable(); t && v.optical >= 0) {
    // The typed text is the other name only when it is not the entry's own.
    if (const NamingRow* r = t->Row(v.optical); r && (v.other == r->name || v.other == "(" + r->name + ")")) v.other = opened_.other;
  }
  // No selection gives -1, which must not be used as an index, and counts as Custom.
  const int encodingIndex = itemAs<QComboBox>(e ? 107 : 402)->currentIndex();
  v.encodingId = encodingIndex >= 0 && encodingIndex < static_cast<int>(encodingIds_.size())
                     ? encodingIds_[static_cast<size_t>(encodingIndex)]
                     : kCustomEncodingItemId;
  v.vendorName = S(Text(e ? 101 : 500));
  v.designer = S(Text(e ? 102 : 503));
  v.style = S(Text(6201));
  const Qt::CheckState all = itemAs<QCheckBox>(108)->checkState();
  // In Easy a box that is fully on or off decides for all four, as the Advanced boxes learn of it
  // only when the mode changes. Partly checked means each of the four still speaks for itself.
  if (e && all != Qt::PartiallyChecked) {
    v.autoStyle = v.autoOther = v.autoDims = v.autoCredits = all == Qt::Checked;
  } else {
    v.autoStyle = Checked(6202);
    v.autoOther = Checked(6207);
    v.autoDims = Checked(302);
    v.autoCredits = Checked(516);
  }
  v.groupName = S(Text(6209));
  v.linkEntry = itemAs<QComboBox>(6210)->currentIndex() + 1;
  v.fullName = S(Text(6211));
  v.psName = S(Text(6212));
  v.upm = Int(300);
  v.retain = Checked(323);
  v.lineHeight = itemAs<QDoubleSpinBox>(326)->value();
  v.ascender = Int(304);
  v.descender = Int(306);
  v.lineGap = Int(308);
  v.safeTop = Int(310);
  v.safeBottom = Int(312);
  v.caps = Int(314);
  v.xHeight = Int(316);
  v.italic = Int(318);
  v.ulPosition = Int(320);
  v.ulWidth = Int(322);
  v.repertoire = Int(400);
  v.glyphNames = itemAs<QComboBox>(403)->currentIndex() + 1;
  v.externalFea = Checked(405);
  v.feaPath = S(Text(407));
  v.vendorId = S(Text(501));
  v.vendorUrl = S(Text(502));
  v.designerUrl = S(Text(504));
  // With everything automatic the font is dated now, at the moment the values are read; otherwise
  // the date item counts, even if only one of the four is off.
  const bool allAuto = e ? all == Qt::Checked : (v.autoStyle && v.autoOther && v.autoDims && v.autoCredits);
  v.creationDate = allAuto ? QDateTime::currentSecsSinceEpoch() : itemAs<QDateTimeEdit>(505)->dateTime().toSecsSinceEpoch();
  v.versionMajor = Int(506);
  v.versionMinor = Int(508);
  v.versionRecord = S(Text(511));
  v.copyright = S(Text(512));
  v.trademark = S(Text(513));
  v.description = S(Text(514));
  v.licence = S(Text(600));
  v.licenceUrl = S(Text(601));
  v.embedding = itemAs<QComboBox>(602)->currentIndex() + 1;
  v.allowSubsetting = Checked(603);
  v.bitmapOnly = Checked(604);
  for (const RecommendationPage& p : RecommendationPages()) {
    v.recState[p.kind] = itemAs<QComboBox>(p.popup)->currentIndex() + 1;
    for (const RecommendationItem& it : p.items) {
      switch (it.kind) {
        case 't': v.recText[it.item] = S(Text(it.item)); break;
        case 'c': v.recNumber[it.item] = Checked(it.item) ? 1 : 0; break;
        case 'f': v.recNumber[it.item] = DoubleToFixed(itemAs<QDoubleSpinBox>(it.item)->value()); break;
        case 'r': {
          int chosen = 1;
          // Reads the numbers 841..843 given out in BuildRecommendations; the default of 1 matches
          // the button chosen there.
          for (int k = 1; k <= 3; ++k)
            if (Checked(840 + k)) chosen = k;
          v.recNumber[it.item] = chosen;
          break;
        }
        default: v.recNumber[it.item] = Int(it.item); break;
      }
    }
  }
  return v;
}

// Corrects what is out of range and returns true only if nothing had to be corrected. Any
// correction keeps the window open, shows the item concerned and explains it, so the user sees the
// new values before pressing OK again.
bool FontInfoWindow::CheckOK() {
  int failures = 0;
  int32_t show = 0;
  int32_t rank = 99;
  // Lower rank shows first: 508, 506, 400, the last failing 304..322, 326, 300, the family name.
  auto consider = [&](int32_t n, int32_t r) {
    ++failures;
    if (r <= rank) rank = r, show = n;
  };
  const int32_t familyItem = easy() ? 100 : 6200;
  bool familyFailed = false;
  if (Text(familyItem).isEmpty()) {
    std::vector<std::string> taken;
    Obj list = DocWindowList();
    // Collects the family names of the other open fonts for the proposal. The font being edited is
    // skipped so that its own name does not count as taken.
    for (int32_t i = 0; list && i < MListSize(list); ++i) {
      Obj w = MListAt(list, i);
      if (!w || !ObjectIsKindOf(w, kClass_FontWin)) continue;
      Obj f = FontWinFont(w);
      if (!f || f == font_) continue;
      if (const char* n = TagDictGetCStr(f, tag::FamilyName)) taken.emplace_back(n);
    }
    const std::string base = "Untitled";
    const char* own = font_ ? TagDictGetCStr(font_, tag::FamilyName) : nullptr;
    // A font already called "Untitled" gets that name back; any other gets a proposal made with
    // the taken names in view.
    const std::string proposal = own && base == own ? base : FontInfoProposeFamily(base, taken);
    itemAs<QLineEdit>(familyItem)->setText(Q(proposal));
    consider(familyItem, 7);
    familyFailed = true;
  }
  auto clampItem = [&](int32_t n, int32_t r) {
    int32_t low = 0, high = 0;
    // An item without a known range is not checked.
    if (!FontInfoItemRange(n, &low, &high)) return;
    const int32_t v = Int(n);
    if (v >= low && v <= high) return;
    const int32_t fixed = std::clamp(v, low, high);
    if (auto* d = itemAs<QDoubleSpinBox>(n)) {
      // Int gave the line height in tenths and its range is in tenths too, so a clamped 1500 goes
      // back as 150.0.
      d->setValue(fixed / 10.0);
    } else {
      SetInt(n, fixed);
    }
    consider(n, r);
  };
  // UPM and line height go first. Correcting them can start CalcAll through their handlers, and
  // the fields below are then checked with their recalculated values.
  clampItem(300, 6);
  clampItem(326, 5);
  // Steps over the even numbers only; the odd ones are the Calc buttons. As they share a rank, a
  // later failing field replaces an earlier one: with 304 and 314 both wrong, 314 is shown.
  for (int32_t n = 304; n <= 322; n += 2) clampItem(n, 4);
  clampItem(400, 3);
  clampItem(506, 2);
  clampItem(508, 1);
  if (failures == 0) return true;
  // A missing family name by itself gets its own message. Together with other failures it is still
  // filled in, but the general message below appears.
  if (failures == 1 && familyFailed) {
    if (!easy()) tabs_->setCurrentIndex(0);
    auto* e = itemAs<QLineEdit>(familyItem);
    e->setFocus();
    e->selectAll();
    const std::string why =
        "You must input a family name. This is the name which will appear in the font menu after your font is installed.";
    AlertShow(32, nullptr, nullptr, nullptr, "Typographic family name is missing", &why);
    return false;
  }
  if (show == familyItem) {
    if (!easy()) tabs_->setCurrentIndex(0);
  } else {
    // Checking the radio runs SetMode through its handler, so the Advanced items take over the
    // Easy entries before the tab is chosen.
    if (easy()) advancedRadio_->setChecked(true);
    tabs_->setCurrentIndex(show == 400 ? 2 : (show == 506 || show == 508) ? 3 : 1);
  }
  if (QWidget* w = item(show)) {
    w->setFocus();
    // The common base class covers whole-number and decimal boxes, so the line height is selected
    // too.
    if (auto* s = dynamic_cast<QAbstractSpinBox*>(w)) s->selectAll();
  }
  if (failures == 1) {
    const std::string why =
        "Value that you have entered were not valid and have been substituted with the previous or closest possible value.";
    AlertShow(0, nullptr, nullptr, nullptr, "Value has been substituted.", &why);
  } else {
    const std::string why =
        "Some values that you have entered were not valid and have been substituted with the previous or closest possible value.";
    AlertShow(0, nullptr, nullptr, nullptr, "Values have been substituted.", &why);
  }
  return false;
}

// Both OK and Cancel come through here. An OK that fails the check returns without calling
// QDialog::done, which leaves the window and its event loop running.
void FontInfoWindow::done(int r) {
  if (r == QDialog::Accepted && !CheckOK()) return;
  // The mode and tab are kept however the dialog ends.
  StoreFontInfoState(state());
  QDialog::done(r);
}

// ---- the command ----

void FontInfoDialog(Obj font) {
  if (!font) return;
  FontInfoDialogState state = LoadFontInfoState();
  // When settings are not to be kept, the loaded tab and mode are reset before use, though done()
  // still stores the new ones.
  if (PrefGetValue(kPrefKeepSettings) == 0) FontInfoStateReset(&state);
  // Must come before FontInfoReadFont, so that the opened values already contain what it changes
  // in the font.
  FontInfoApplyAuto(font);
  // Opening stores "no layout file" in a font that has no choice yet.
  if (!TagDictKnown(font, tag::GenerateLayoutFeature)) TagDictPutLong(font, tag::GenerateLayoutFeature, 0, 0);
  const FontInfoValues opened = FontInfoReadFont(font);
  FontInfoWindow window(font, opened, state, Parent());
  int result = 0;
  {
    const EmPairScope em;  // the window sets the font's pair while it is open
    result = window.exec();
  }
  if (result != QDialog::Accepted) return;
  // The window is closed but still exists, so its items can be read. The opened values go along as
  // the state to compare with or fall back on.
  FontInfoApply(font, window.values(), opened);
}

void InstallFontInfoDialog() {
  // The record holds the tab at offset 0 and the mode at offset 4, each a 32-bit number. The
  // default is the first tab in Advanced mode.
  SetPrefsRecordDefaults(kRecFontInfoState, [](uint8_t* r, size_t) {
    PrefsPutField<int32_t>(r, 0, 1);
    PrefsPutField<int32_t>(r, 4, 2);
  });
  SetPrefsRecordCheck(kRecFontInfoState, [](uint8_t* r, size_t) {
    const int32_t tab = PrefsField<int32_t>(r, 0), mode = PrefsField<int32_t>(r, 4);
    // One bad field resets both: tab 7 with mode 1 becomes tab 1 with mode 2.
    if (tab < 1 || tab > 6 || (mode != 1 && mode != 2)) {
      PrefsPutField<int32_t>(r, 0, 1);
      PrefsPutField<int32_t>(r, 4, 2);
    }
  });
  // The vendor combo boxes from the vendor list, unless a caller gave others.
  if (!gServices.vendorEnumerate)
    gServices.vendorEnumerate = [] {
      std::vector<std::string> names;
      VendorEnumerate([&](const std::string& name, const std::string&) {
        names.push_back(name);
        return true;
      });
      return names;
    };
  if (!gServices.vendorCodeForName)
    gServices.vendorCodeForName = [](const std::string& name) { return VendorCodeForName(name); };
  // The current set is read first and written back with one entry changed, so dialogs registered
  // by others stay in place.
  FontCommandDialogs d = GetFontCommandDialogs();
  d.fontInfo = &FontInfoDialog;
  SetFontCommandDialogs(d);
}

}  // namespace kip
