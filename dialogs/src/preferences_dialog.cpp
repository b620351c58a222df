// Dialog 142 "Preferences" over record 47.
#include "kip/dialogs/preferences_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kip/app/frame_handle.h"
#include "kip/app/preferences.h"
#include "kip/app/shell.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/mstring.h"
#include "kip/views/app_commands.h"
#include "kip/views/document_view.h"

namespace kip {

namespace {

QWidget* DialogParent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

template <typename T>
T Get(const uint8_t* r, size_t at) {
  return PrefsField<T>(r, at);
}
template <typename T>
void Put(uint8_t* r, size_t at, T v) {
  PrefsPutField<T>(r, at, v);
}

QString Text(const uint8_t* r, size_t at) {
  return QString::fromStdString(PrefsGetText(std::span<const uint8_t>(r + at, kGPPathSize)));
}
// A path or password into its slot, cut to 259 bytes on a character boundary.
void PutText(uint8_t* r, size_t at, const QString& text) {
  std::string s = text.toStdString();
  if (s.size() > kGPPathSize - 1) {
    size_t n = kGPPathSize - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  }
  std::memset(r + at, 0, kGPPathSize);
  std::memcpy(r + at, s.data(), s.size());
}

QCheckBox* Check(int number, const QString& label, QWidget* parent) {
  auto* c = new QCheckBox(label, parent);
  c->setObjectName(QStringLiteral("item%1").arg(number));
  return c;
}

QRadioButton* Radio(int number, const QString& label, QButtonGroup* group, QWidget* parent) {
  auto* r = new QRadioButton(label, parent);
  r->setObjectName(QStringLiteral("item%1").arg(number));
  group->addButton(r, number);
  return r;
}

QComboBox* PointPopup(int number, QWidget* parent) {
  auto* p = new QComboBox(parent);
  p->setObjectName(QStringLiteral("item%1").arg(number));
  // STR 77: entry 3 is a separator.
  p->addItem(QStringLiteral("All"), 1);
  p->addItem(QStringLiteral("None"), 2);
  p->insertSeparator(2);
  p->addItem(QStringLiteral("Selected points"), 4);
  p->addItem(QStringLiteral("Bezier Control Points (BCPs)"), 5);
  p->addItem(QStringLiteral("Selected points and BCPs"), 6);
  return p;
}
int PopupEntry(const QComboBox* p) { return p->currentData().toInt(); }
void SetPopupEntry(QComboBox* p, int entry) { p->setCurrentIndex(std::max(0, p->findData(entry))); }

// The point preview (item 53): sample points and labels as the chosen
// display flags show them.
class PointPreview : public QWidget {
 public:
  explicit PointPreview(PreferencesWindow* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("item53"));
    setMinimumSize(220, 120);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setPen(palette().color(QPalette::Button));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    auto checked = [&](int n) {
      auto* c = qobject_cast<QCheckBox*>(window_->item(n));
      return c && c->isChecked();
    };
    auto* a = qobject_cast<QComboBox*>(window_->item(50));
    auto* b = qobject_cast<QComboBox*>(window_->item(52));
    const uint16_t flags = static_cast<uint16_t>((a ? PointPopup50ToFlags(PopupEntry(a)) : 0) |
                                                 (b ? PointPopup52ToFlags(PopupEntry(b)) : 0));
    const bool none = flags == 0;
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(palette().color(QPalette::Text));
    // A curve with one anchor and its two control points.
    const QPointF anchor(width() * 0.5, height() * 0.6), in(width() * 0.2, height() * 0.3),
        out(width() * 0.8, height() * 0.3);
    p.drawLine(in, anchor);
    p.drawLine(anchor, out);
    if (!none) {
      p.drawRect(QRectF(anchor.x() - 3, anchor.y() - 3, 6, 6));
      if (checked(44)) p.drawEllipse(in, 3, 3);
      if (checked(44)) p.drawEllipse(out, 3, 3);
    }
    const bool number = checked(42), coords = checked(43);
    if (number || coords) {
      p.drawText(anchor + QPointF(6, 14), QString::fromStdString(FormatPointLabel(0, 1, number, coords, 250, 120)));
      if (checked(45)) {
        p.drawText(in + QPointF(4, -4), QString::fromStdString(FormatPointLabel(1, 1, number, coords, 100, 400)));
        p.drawText(out + QPointF(-60, -4), QString::fromStdString(FormatPointLabel(2, 1, number, coords, 400, 400)));
      }
    }
  }

 private:
  PreferencesWindow* window_;
};

QSpinBox* IntField(int number, int low, int high, QWidget* parent) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QStringLiteral("item%1").arg(number));
  s->setRange(low, high);
  return s;
}

QDoubleSpinBox* UnitField(int number, QWidget* parent) {
  auto* s = new QDoubleSpinBox(parent);
  s->setObjectName(QStringLiteral("item%1").arg(number));
  s->setDecimals(2);
  s->setRange(0.1, 1000.0);
  return s;
}

}  // namespace

std::string FormatPointLabel(int kind, int number, bool showNumber, bool showCoordinates, double x, double y) {
  char text[96];
  if (!showCoordinates) {
    if (!showNumber) return std::string();
    std::snprintf(text, sizeof text, kind == 1 ? "a" : kind == 2 ? "b" : "%d", number);
  } else if (!showNumber) {
    std::snprintf(text, sizeof text, "(%.1f,%.1f)", x, y);
  } else if (kind == 1) {
    std::snprintf(text, sizeof text, "a: (%.1f,%.1f)", x, y);
  } else if (kind == 2) {
    std::snprintf(text, sizeof text, "b: (%.1f,%.1f)", x, y);
  } else {
    std::snprintf(text, sizeof text, "%d: (%.1f,%.1f)", number, x, y);
  }
  // '.' whatever the locale: the numbers' own separators are the only
  // commas a locale could add between the digits.
  std::string s = text;
  return s;
}

PreferencesWindow::PreferencesWindow(uint8_t* record, QWidget* parent) : QDialog(parent), record_(record) {
  std::memcpy(saved_.data(), record_, saved_.size());
  setWindowTitle(QStringLiteral("Preferences"));
  setObjectName(QStringLiteral("preferences"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("item6"));
  layout->addWidget(tabs_);

  // Page 200: General.
  auto* general = new QWidget;
  general->setObjectName(QStringLiteral("page200"));
  {
    auto* f = new QFormLayout(general);
    check9_ = Check(9, QStringLiteral("Show the typographic metrics choice and fill outlines in preview"), general);
    undo_ = IntField(94, 1, 256, general);
    check95_ = Check(95, QStringLiteral("Play sounds when snapping"), general);
    check97_ = Check(97, QStringLiteral("Autosave every"), general);
    minutes_ = IntField(99, 1, 1000, general);
    minutes_->setSuffix(QStringLiteral(" minutes"));
    auto* label98 = new QLabel(QStringLiteral("Interval:"), general);
    label98->setObjectName(QStringLiteral("item98"));
    f->addRow(check9_);
    f->addRow(QStringLiteral("Undo steps:"), undo_);
    f->addRow(check95_);
    f->addRow(check97_);
    f->addRow(label98, minutes_);
  }
  // Page 201: Fonts.
  auto* fonts = new QWidget;
  fonts->setObjectName(QStringLiteral("page201"));
  {
    auto* v = new QVBoxLayout(fonts);
    encoding_ = new QButtonGroup(fonts);
    v->addWidget(Radio(18, QStringLiteral("Re-encode OpenType fonts to their original encoding"), encoding_, fonts));
    v->addWidget(Radio(19, QStringLiteral("Keep the encoding OpenType fonts are read with"), encoding_, fonts));
    metrics_ = new QButtonGroup(fonts);
    v->addWidget(Radio(200, QStringLiteral("Measure font dimensions from the glyphs"), metrics_, fonts));
    v->addWidget(Radio(201, QStringLiteral("Take font dimensions from the font's values"), metrics_, fonts));
    v->addWidget(Radio(202, QStringLiteral("Typographic defaults"), metrics_, fonts));
    v->addStretch();
  }
  // Page 202: Editing.
  auto* editing = new QWidget;
  editing->setObjectName(QStringLiteral("page202"));
  {
    auto* f = new QFormLayout(editing);
    nudge_ = UnitField(91, editing);
    step_ = UnitField(92, editing);
    pick_ = IntField(93, 1, 50, editing);
    check96_ = Check(96, QStringLiteral("Antialiased glyphs"), editing);
    f->addRow(QStringLiteral("Arrow keys move by:"), nudge_);
    f->addRow(QStringLiteral("Transform step:"), step_);
    f->addRow(QStringLiteral("Pick distance (pixels):"), pick_);
    f->addRow(check96_);
    radio33_ = new QButtonGroup(editing);
    f->addRow(Radio(33, QStringLiteral("Drag points freely"), radio33_, editing));
    f->addRow(Radio(34, QStringLiteral("Keep control points with their anchor"), radio33_, editing));
    radio37_ = new QButtonGroup(editing);
    f->addRow(Radio(37, QStringLiteral("Reshape off"), radio37_, editing));
    f->addRow(Radio(38, QStringLiteral("Reshape by click"), radio37_, editing));
    f->addRow(Radio(39, QStringLiteral("Reshape by drag"), radio37_, editing));
  }
  // Page 203: Points.
  auto* points = new QWidget;
  points->setObjectName(QStringLiteral("page203"));
  {
    auto* v = new QVBoxLayout(points);
    const char* labels[6] = {"Point numbers", "Coordinates", "Control point markers", "Control point labels",
                             "Labels on top", "Direction marks"};
    const int order[6] = {42, 43, 44, 45, 46, 47};
    for (int i = 0; i < 6; ++i) {
      points_[i] = Check(order[i], QString::fromUtf8(labels[i]), points);
      v->addWidget(points_[i]);
    }
    check48_ = Check(48, QStringLiteral("Show the selection's feedback"), points);
    v->addWidget(check48_);
    auto* f = new QFormLayout;
    popup50_ = PointPopup(50, points);
    popup52_ = PointPopup(52, points);
    f->addRow(QStringLiteral("Point labels:"), popup50_);
    f->addRow(QStringLiteral("Control point labels:"), popup52_);
    v->addLayout(f);
    preview_ = new PointPreview(this);
    preview_->setParent(points);
    v->addWidget(preview_);
  }
  // Page 204: Windows.
  auto* windows = new QWidget;
  windows->setObjectName(QStringLiteral("page204"));
  {
    auto* f = new QFormLayout(windows);
    check70_ = Check(70, QStringLiteral("Remember palette positions"), windows);
    check69_ = Check(69, QStringLiteral("Show the information bar"), windows);
    check73_ = Check(73, QStringLiteral("Return and Escape answer dialogs"), windows);
    check74_ = Check(74, QStringLiteral("Keep dialog settings between uses"), windows);
    title_ = new QComboBox(windows);
    title_->setObjectName(QStringLiteral("item77"));
    title_->addItems({QStringLiteral("Font name"), QStringLiteral("File name"), QStringLiteral("Both")});
    for (QCheckBox* c : {check70_, check69_, check73_, check74_}) f->addRow(c);
    f->addRow(QStringLiteral("Window titles:"), title_);
  }
  // Page 205: DSIG.
  auto* dsig = new QWidget;
  dsig->setObjectName(QStringLiteral("page205"));
  {
    auto* f = new QFormLayout(dsig);
    check110_ = Check(110, QStringLiteral("Sign generated OpenType and TrueType fonts"), dsig);
    f->addRow(check110_);
    auto fileRow = [&](int editNumber, int buttonNumber, QLineEdit** field, const QString& label,
                       const QString& filter) {
      auto* row = new QHBoxLayout;
      *field = new QLineEdit(dsig);
      (*field)->setObjectName(QStringLiteral("item%1").arg(editNumber));
      (*field)->setMaxLength(static_cast<int>(kGPPathSize - 1));
      auto* browse = new QPushButton(QStringLiteral("Browse..."), dsig);
      browse->setObjectName(QStringLiteral("item%1").arg(buttonNumber));
      row->addWidget(*field);
      row->addWidget(browse);
      f->addRow(label, row);
      QLineEdit* target = *field;
      connect(browse, &QPushButton::clicked, this, [this, target, filter] { ChooseFile(target, filter); });
    };
    fileRow(112, 113, &certificate_, QStringLiteral("Certificate:"),
            QStringLiteral("Certificate Files (*.spc *.cer);;All Files (*)"));
    fileRow(115, 116, &privateKey_, QStringLiteral("Private key:"),
            QStringLiteral("Private Key Files (*.pvk);;All Files (*)"));
    password117_ = new QButtonGroup(dsig);
    f->addRow(Radio(117, QStringLiteral("Ask for the private key's password"), password117_, dsig));
    f->addRow(Radio(118, QStringLiteral("Use this password:"), password117_, dsig));
    password_ = new QLineEdit(dsig);
    password_->setObjectName(QStringLiteral("item119"));
    password_->setMaxLength(static_cast<int>(kGPPathSize - 1));
    // The password never shows, whatever check 120 says.
    password_->setEchoMode(QLineEdit::Password);
    f->addRow(QStringLiteral("Password:"), password_);
    check120_ = Check(120, QStringLiteral("Hide the password"), dsig);
    check121_ = Check(121, QStringLiteral("Add a time stamp to signatures"), dsig);
    f->addRow(check120_);
    f->addRow(check121_);
  }
  tabs_->addTab(general, QStringLiteral("General"));
  tabs_->addTab(fonts, QStringLiteral("Fonts"));
  tabs_->addTab(editing, QStringLiteral("Editing"));
  tabs_->addTab(points, QStringLiteral("Points"));
  tabs_->addTab(windows, QStringLiteral("Windows"));
  tabs_->addTab(dsig, QStringLiteral("DSIG"));

  auto* bottom = new QHBoxLayout;
  restore_ = new QPushButton(QStringLiteral("Restore Defaults"), this);
  restore_->setObjectName(QStringLiteral("item5"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  bottom->addWidget(restore_);
  bottom->addStretch();
  bottom->addWidget(buttons);
  layout->addLayout(bottom);

  for (int page = 1; page <= 6; ++page) ShowPage(page);
  tabs_->setCurrentIndex(std::clamp<int>(Get<uint16_t>(record_, kGPTab), 1, 6) - 1);

  connect(restore_, &QPushButton::clicked, this, [this] { RestoreTab(); });
  for (QCheckBox* c : {check9_, check97_, check110_, check120_}) connect(c, &QCheckBox::toggled, this, [this] { Update(); });
  for (QCheckBox* c : points_) connect(c, &QCheckBox::toggled, this, [this] { preview_->update(); });
  for (QComboBox* c : {popup50_, popup52_})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { preview_->update(); });
  connect(password117_, &QButtonGroup::idToggled, this, [this] { Update(); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { Update(); });
  Update();
}

PreferencesWindow::~PreferencesWindow() {
  // The dialog's copy of the password goes with it.
  if (password_) password_->clear();
}

QWidget* PreferencesWindow::item(int number) const {
  return findChild<QWidget*>(QStringLiteral("item%1").arg(number));
}

void PreferencesWindow::ShowPage(int page) {
  const uint8_t* r = record_;
  switch (page) {
    case 1:
      check9_->setChecked(r[kGPOutlineFlag] != 0);
      undo_->setValue(Get<uint16_t>(r, kGPUndoSteps));
      check95_->setChecked(r[kGPSnapSounds] != 0);
      check97_->setChecked(r[kGPAutosave] != 0);
      minutes_->setValue(static_cast<int>(std::min<uint32_t>(Get<uint32_t>(r, kGPAutosaveMinutes), 1000)));
      break;
    case 2:
      encoding_->button(r[kGPKeepEncoding] ? 19 : 18)->setChecked(true);
      metrics_->button(200 + std::min<int>(Get<uint16_t>(r, kGPMetricsMode), 2))->setChecked(true);
      break;
    case 3:
      nudge_->setValue(Get<int32_t>(r, kGPNudge) / 65536.0);
      step_->setValue(Get<int32_t>(r, kGPSecondStep) / 65536.0);
      pick_->setValue(Get<uint16_t>(r, kGPPickPixels));
      check96_->setChecked(r[kGPAntialias] != 0);
      radio33_->button(Get<uint32_t>(r, kGPRadio33) == 1 ? 34 : 33)->setChecked(true);
      radio37_->button(37 + static_cast<int>(std::min<uint32_t>(Get<uint32_t>(r, kGPRadio37), 2)))->setChecked(true);
      break;
    case 4: {
      const uint16_t flags = Get<uint16_t>(r, kGPPointFlags);
      const uint16_t bits[6] = {0x1, 0x2, 0x8, 0x400, 0x800, 0x4};  // checks 42 .. 47
      for (int i = 0; i < 6; ++i) points_[i]->setChecked((flags & bits[i]) != 0);
      SetPopupEntry(popup50_, PointFlagsToPopup50(flags));
      SetPopupEntry(popup52_, PointFlagsToPopup52(flags));
      check48_->setChecked(r[kGPSelectionFeedback] != 0);
      break;
    }
    case 5:
      check70_->setChecked(r[kGPRememberPalettes] != 0);
      check69_->setChecked(r[kGPInfoVisible] != 0);
      check73_->setChecked(r[kGPDialogKeys] != 0);
      check74_->setChecked(r[kGPKeepSettings] != 0);
      title_->setCurrentIndex(static_cast<int>(std::min<uint32_t>(Get<uint32_t>(r, kGPTitleMode), 2)));
      break;
    case 6:
      check110_->setChecked(r[kGPSignFonts] != 0);
      certificate_->setText(Text(r, kGPCertificate));
      privateKey_->setText(Text(r, kGPPrivateKey));
      password117_->button(r[kGPAskPassword] ? 117 : 118)->setChecked(true);
      password_->setText(Text(r, kGPPassword));
      check120_->setChecked(r[kGPMaskPassword] != 0);
      check121_->setChecked(r[kGPTimeStamp] != 0);
      break;
    default: break;
  }
  Update();
}

void PreferencesWindow::Update() {
  // General: the interval only with autosave.
  minutes_->setEnabled(check97_->isChecked());
  if (QWidget* label = item(98)) label->setEnabled(check97_->isChecked());
  // Fonts: the third metrics choice only while check 9 is on; hiding it
  // moves its selection to the first.
  QAbstractButton* third = metrics_->button(202);
  third->setVisible(check9_->isChecked());
  if (!check9_->isChecked() && third->isChecked()) metrics_->button(200)->setChecked(true);
  // DSIG: everything under the signing check; the password only with 118.
  const bool sign = check110_->isChecked();
  for (int n : {112, 113, 115, 116, 117, 118, 121})
    if (QWidget* w = item(n)) w->setEnabled(sign);
  const bool stored = sign && password117_->checkedId() == 118;
  password_->setEnabled(stored);
  check120_->setEnabled(stored);
  if (!sign) password_->clear();
  preview_->update();
}

void PreferencesWindow::RestoreTab() {
  const int page = tabs_->currentIndex() + 1;
  PrefsResetPage(page, record_);
  ShowPage(page);
}

void PreferencesWindow::ChooseFile(QLineEdit* field, const QString& filter) {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), field->text(), filter);
  if (!path.isEmpty()) field->setText(path);
}

void PreferencesWindow::ReadItems() {
  uint8_t* r = record_;
  r[kGPOutlineFlag] = check9_->isChecked();
  Put<uint16_t>(r, kGPUndoSteps, static_cast<uint16_t>(undo_->value()));
  r[kGPSnapSounds] = check95_->isChecked();
  r[kGPAutosave] = check97_->isChecked();
  Put<uint32_t>(r, kGPAutosaveMinutes, static_cast<uint32_t>(minutes_->value()));
  r[kGPKeepEncoding] = encoding_->checkedId() == 19 ? 1 : 0;
  Put<uint16_t>(r, kGPMetricsMode, static_cast<uint16_t>(std::max(0, metrics_->checkedId() - 200)));
  Put<int32_t>(r, kGPNudge, static_cast<int32_t>(nudge_->value() * 65536.0 + 0.5));
  Put<int32_t>(r, kGPSecondStep, static_cast<int32_t>(step_->value() * 65536.0 + 0.5));
  Put<uint16_t>(r, kGPPickPixels, static_cast<uint16_t>(pick_->value()));
  r[kGPAntialias] = check96_->isChecked();
  Put<uint32_t>(r, kGPRadio33, radio33_->checkedId() == 34 ? 1 : 0);
  Put<uint32_t>(r, kGPRadio37, static_cast<uint32_t>(std::clamp(radio37_->checkedId() - 37, 0, 2)));
  uint16_t flags = static_cast<uint16_t>(PointPopup50ToFlags(PopupEntry(popup50_)) |
                                         PointPopup52ToFlags(PopupEntry(popup52_)));
  const uint16_t bits[6] = {0x1, 0x2, 0x8, 0x400, 0x800, 0x4};
  for (int i = 0; i < 6; ++i)
    if (points_[i]->isChecked()) flags |= bits[i];
  Put<uint16_t>(r, kGPPointFlags, flags);
  r[kGPSelectionFeedback] = check48_->isChecked();
  r[kGPRememberPalettes] = check70_->isChecked();
  r[kGPInfoVisible] = check69_->isChecked();
  r[kGPDialogKeys] = check73_->isChecked();
  r[kGPKeepSettings] = check74_->isChecked();
  Put<uint32_t>(r, kGPTitleMode, static_cast<uint32_t>(title_->currentIndex()));
  r[kGPSignFonts] = check110_->isChecked();
  PutText(r, kGPCertificate, certificate_->text());
  PutText(r, kGPPrivateKey, privateKey_->text());
  r[kGPMaskPassword] = check120_->isChecked();
  r[kGPTimeStamp] = check121_->isChecked();
  Put<uint16_t>(r, kGPTab, static_cast<uint16_t>(tabs_->currentIndex() + 1));
  // With 117, or 118 without a password, the password is asked for.
  if (password117_->checkedId() == 117 || password_->text().isEmpty()) {
    r[kGPAskPassword] = 1;
    std::memset(r + kGPPassword, 0, kGPPathSize);
  } else {
    r[kGPAskPassword] = 0;
    PutText(r, kGPPassword, password_->text());
  }
  password_->clear();
}

void PreferencesWindow::reject() {
  // Cancel leaves the record as it was when the dialog opened.
  std::memcpy(record_, saved_.data(), saved_.size());
  password_->clear();
  QDialog::reject();
}

void PrefsApplyChanges(const uint8_t* saved, const uint8_t* record) {
  if (Application* app = Application::Instance()) app->AutosaveTimerArm();
  const bool redraw = Get<uint16_t>(saved, kGPPointFlags) != Get<uint16_t>(record, kGPPointFlags) ||
                      saved[kGPAntialias] != record[kGPAntialias] ||
                      Get<uint16_t>(saved, kGPPickPixels) != Get<uint16_t>(record, kGPPickPixels) ||
                      saved[kGPOutlineFlag] != record[kGPOutlineFlag];
  if (redraw)
    for (QWidget* w : QApplication::topLevelWidgets()) w->update();
  if (Obj font = CurrentFont()) {
    static Obj name = InternMName("DictChanged");
    PostFact(name, font);
  }
  if (Get<uint32_t>(saved, kGPTitleMode) != Get<uint32_t>(record, kGPTitleMode)) RetitleFontWindows();
}

bool RunPreferencesDialog(uint8_t* record) {
  if (!record) return false;
  GeneralPrefsRecord saved{};
  std::memcpy(saved.data(), record, saved.size());
  PreferencesWindow window(record, DialogParent());
  if (window.exec() != QDialog::Accepted) return false;
  window.ReadItems();
  PrefsApplyChanges(saved.data(), record);
  return true;
}

void InstallPreferencesDialog() {
  SetPreferencesRoutine([] { return RunPreferencesDialog(PrefGetPtr(kRecGeneralPrefs)); });
}

}  // namespace kip
