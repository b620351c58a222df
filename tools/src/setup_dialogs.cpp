// The set-up dialogs of the construction tools, opened by a double click on
// their palette cells (ToolEditParms): "Perspective Setup", "Rounded Corner
// Rectangle Tool Setup", "Arc Tool Setup", "Multigon Tool Setup" and
// "Dizezevo Tool Setup".  Each reads its preference record (reset to the
// defaults first when general preference 12 is off) and writes it back
// only on OK.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "construction_internal.h"
#include "kip/app/preferences.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/fixed.h"

namespace kip {
namespace tools_detail {
namespace {


// When this is false, each set-up function stores the defaults before its dialog opens. A later
// Cancel then leaves those defaults in the record, not the values that were there before.
bool KeepSettings() { return PrefGetValue(12) != 0; }

// Ties OK to accept and Cancel to reject, so exec() returns Accepted for OK, and callers treat any
// other result, such as Escape, as a cancel. The box is a child of the dialog and is deleted with
// it.
QDialogButtonBox* Buttons(QDialog* d) {
  auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  b->setObjectName("buttons");
  QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return b;
}

// With no active window this is null, and the dialog opens as a top-level window without a parent.
QWidget* Parent() { return QApplication::activeWindow(); }

// A picture shown in a label (the previews).
class Preview : public QLabel {
 public:
  explicit Preview(QWidget* parent) : QLabel(parent) { setObjectName("preview"); }
  // Keeps the QImage beside the pixmap, so Image() gives back the pixels as drawn, with no
  // conversion from the pixmap. Image() returns a reference to the member, so what it refers to
  // changes with the next Show.
  void Show(const QImage& image) {
    image_ = image;
    setPixmap(QPixmap::fromImage(image));
  }
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

QImage Frame(QSize size) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  // The pen is 2 pixels wide and centred on a rectangle set in by 1, so the border covers the
  // outer 2 pixels of the picture.
  p.setPen(QPen(QColor(236, 233, 216), 2));
  p.drawRect(QRectF(1, 1, size.width() - 2, size.height() - 2));
  return img;
}

}  // namespace

// ---- Perspective ----
int32_t PerspectiveSetup() {
  if (!KeepSettings()) StorePerspectivePrefs(PerspectivePrefs{});
  PerspectivePrefs prefs = LoadPerspectivePrefs();
  QDialog d(Parent());
  d.setObjectName("PerspectiveSetup");
  d.setWindowTitle("Perspective Setup");
  auto* grid = new QGridLayout(&d);
  auto* distance = new QDoubleSpinBox(&d);
  distance->setObjectName("distance");
  distance->setDecimals(2);
  const double userEm = FixedToDouble(EmScaleGetUserEm());
  // The range has to come before the value: a QDoubleSpinBox starts out with 0 to 99.99 and would
  // cut a larger distance down. With a user em of 1000 the limits are 125 and 4000. A stored
  // distance outside them shows as the nearest limit, and OK then stores that limit.
  distance->setRange(userEm / 8, userEm * 4);
  distance->setValue(FixedToDouble(EmScaleToUser(prefs.distance)));
  auto* label = new QLabel("Distance:", &d);
  label->setBuddy(distance);
  grid->addWidget(label, 0, 0);
  grid->addWidget(distance, 0, 1);
  grid->addWidget(new QLabel("em", &d), 0, 2);
  auto* mode = new QComboBox(&d);
  mode->setObjectName("point");
  for (const char* s : {"Basepoint", "Center of selection", "Glyph origin", "Last mouse click"}) mode->addItem(s);
  // The record counts modes from 1, the combo box from 0. Clamping turns a stored 0 into 1 and a 9
  // into 4, so an entry is selected whatever the record holds.
  mode->setCurrentIndex(std::clamp<int>(prefs.mode, 1, 4) - 1);
  grid->addWidget(new QLabel("Point:", &d), 1, 0);
  grid->addWidget(mode, 1, 1, 1, 2);
  grid->addWidget(Buttons(&d), 2, 0, 1, 3);
  if (d.exec() != QDialog::Accepted) return 0;
  prefs.mode = static_cast<int16_t>(mode->currentIndex() + 1);
  // Reverses the EmScaleToUser conversion that filled the field; the record does not hold user
  // units.
  prefs.distance = EmScaleFromUser(DoubleToFixed(distance->value()));
  StorePerspectivePrefs(prefs);
  return 1;
}

// ---- Rounded rectangle ----
namespace {
QImage RoundRectPreview(QSize size, double radius) {
  QImage img = Frame(size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  // A quarter of the radius in whole pixels: 50 gives 12, and a radius below 4 gives square
  // corners. In a picture of 160 by 100 the rectangle is 146 by 58.
  const int k = static_cast<int>(radius) / 4;
  const QRectF r(7, 21, size.width() - 14, size.height() - 42);
  p.drawRoundedRect(r, k, k);
  return img;
}
}  // namespace

int32_t RoundRectSetup() {
  if (!KeepSettings()) StoreRoundRectRadius(0);
  const Fixed radius = LoadRoundRectRadius();
  QDialog d(Parent());
  d.setObjectName("RoundRectSetup");
  d.setWindowTitle("Rounded Corner Rectangle Tool Setup");
  auto* v = new QVBoxLayout(&d);
  v->addWidget(new QLabel("Corner radius:", &d));
  auto* row = new QHBoxLayout;
  auto* slider = new QSlider(Qt::Horizontal, &d);
  slider->setObjectName("slider");
  slider->setRange(0, 300);
  slider->setTickInterval(25);
  slider->setTickPosition(QSlider::TicksBelow);
  // The slider takes the rounded radius while the field keeps two decimals, so 12.4 stands at 12
  // on the slider. Both are filled before their signals are connected, so no handler runs yet.
  slider->setValue(FixedRound(radius));
  auto* field = new QDoubleSpinBox(&d);
  field->setObjectName("radius");
  field->setDecimals(2);
  field->setRange(0, 300);
  field->setValue(FixedToDouble(radius));
  row->addWidget(slider);
  row->addWidget(field);
  row->addWidget(new QLabel("em", &d));
  v->addLayout(row);
  auto* preview = new Preview(&d);
  v->addWidget(preview);
  v->addWidget(Buttons(&d));
  // Captures the pointers by value, because copies of this lambda are kept in the two connections
  // below, each inside another lambda.
  auto redraw = [preview, field] { preview->Show(RoundRectPreview(QSize(160, 100), field->value())); };
  QObject::connect(slider, &QSlider::valueChanged, &d, [field, redraw](int value) {
    // The test leaves a fraction in the field alone if it already rounds to the slider's value.
    // Otherwise setValue runs the field's handler, which blocks the slider's signals, so the two
    // handlers do not call each other in circles.
    if (std::lround(field->value()) != value) field->setValue(value);
    field->selectAll();
    redraw();
  });
  QObject::connect(field, &QDoubleSpinBox::valueChanged, &d, [slider, redraw](double value) {
    // Without the blocker, typing 12.4 would move the slider to 12, and the slider's handler would
    // select the whole text, so the next key would replace it.
    const QSignalBlocker block(slider);
    slider->setValue(static_cast<int>(std::lround(value)));
    redraw();
  });
  redraw();
  if (d.exec() != QDialog::Accepted) return 0;
  // The field is stored, not the slider, so the decimals are kept.
  StoreRoundRectRadius(DoubleToFixed(field->value()));
  return 1;
}

// ---- Arc ----
namespace {
// The picture of an arc variant, 14 pixels square.
QIcon ArcIcon(int32_t variant) {
  QPixmap pm(14, 14);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  QPainterPath path;
  QPointF a(2, 12), b(12, 2);
  // Bit 2 swaps the ends, so the curve bulges towards the lower right instead of the upper left.
  if (variant & 2) std::swap(a, b);
  const double k = 0.55228;
  path.moveTo(a);
  // The curve leaves a vertically and reaches b horizontally, with handles 0.55228 of the side
  // long, the usual cubic approximation of a quarter circle. For variant 0 it runs from (2, 12) by
  // the control points (2, 6.48) and (6.48, 2) to (12, 2).
  path.cubicTo(QPointF(a.x(), a.y() + k * (b.y() - a.y())), QPointF(b.x() - k * (b.x() - a.x()), b.y()), b);
  // Bit 4 is tested first, so it closes the path even if bit 1 is set. It goes by way of the
  // corner on the bulging side, (2, 2) for variant 4, which gives a concave piece. Without bits 4
  // and 1 the path closes through the arc's centre, (12, 12) for variant 0, as a quarter disc. Bit
  // 1 alone leaves the curve open.
  if (variant & 4) {
    path.lineTo(a.x(), b.y());
    path.closeSubpath();
  } else if (!(variant & 1)) {
    path.lineTo(b.x(), a.y());
    path.closeSubpath();
  }
  p.drawPath(path);
  return QIcon(pm);
}
// Laid out in two columns, the rows are closed, open and concave, with the swapped twin on the
// right. The values also serve as button ids and in the object names.
constexpr int32_t kArcRadioVariants[6] = {0, 2, 1, 3, 4, 6};  // items 1005-1010
}  // namespace

int32_t ArcSetup() {
  if (!KeepSettings()) StoreArcVariant(0);
  int32_t variant = LoadArcVariant();
  // Bit 1 makes no difference to the picture once bit 4 is set, so 5 and 7 have no button of their
  // own. Without this folding no button would be checked for them.
  if (variant == 5) variant = 4;
  if (variant == 7) variant = 6;
  QDialog d(Parent());
  d.setObjectName("ArcSetup");
  d.setWindowTitle("Arc Tool Setup");
  auto* v = new QVBoxLayout(&d);
  v->addWidget(new QLabel("Default arc type:", &d));
  auto* group = new QButtonGroup(&d);
  auto* grid = new QGridLayout;
  for (int i = 0; i < 6; ++i) {
    auto* r = new QRadioButton(&d);
    r->setObjectName(QString("arc%1").arg(kArcRadioVariants[i]));
    r->setIcon(ArcIcon(kArcRadioVariants[i]));
    r->setChecked(kArcRadioVariants[i] == variant);
    group->addButton(r, kArcRadioVariants[i]);
    grid->addWidget(r, i / 2, i % 2);
  }
  v->addLayout(grid);
  v->addWidget(new QLabel("Spacebar: Open/Close the Arc\nAlt: Flip the Arc\nCaps Lock: Create the Concave/Convex Arc", &d));
  v->addWidget(Buttons(&d));
  if (d.exec() != QDialog::Accepted) return 0;
  // The id is the variant itself. It is -1 when no button is checked, as after loading a variant
  // outside 0 to 7, and the record then stays as it is.
  if (group->checkedId() >= 0) StoreArcVariant(group->checkedId());
  return 1;
}

// ---- Multigon ----
namespace {
QImage MultigonPreview(QSize size, const MultigonPrefs& m) {
  QImage img = Frame(size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  const double cx = size.width() / 2.0, cy = size.height() / 2.0;
  const int outer = static_cast<int>(size.width() / 2.3);
  const bool star = m.polygon == 0;
  const int sides = std::clamp<int>(m.sides, 3, 100);
  // A star of 5 points has 10 vertices, 36 degrees apart, the even ones on the outer radius and
  // the odd ones on the inner. In a picture 120 wide the outer radius is 52, and a ratio of 0.5
  // makes the inner one 26.
  const int n = star ? 2 * sides : sides;
  const double inner = std::round(outer * FixedToDouble(MultigonStarRatio(m.autoRatio != 0, m.ratio, sides)));
  const double step = 360.0 / n;
  // Stars and odd polygons start with a vertex at the top. An even polygon is turned by half a
  // step so that a flat side lies on top: a square has step 90 and starts at 45.
  const double first = (star || (n & 1)) ? 0 : step / 2;
  QPointF prev;
  // Runs up to n inclusive, to come back to vertex 0 and close the outline. For a star n is even,
  // so the last point is on the outer radius again.
  for (int i = 0; i <= n; ++i) {
    const double th = (first + i * step) * M_PI / 180;
    const double rho = (star && (i & 1)) ? inner : outer;
    // The angle runs clockwise from the top; the cosine is subtracted because y grows downwards in
    // the image.
    const QPointF q(std::round(cx + rho * std::sin(th)), std::round(cy - rho * std::cos(th)));
    if (i > 0) p.drawLine(prev, q);
    prev = q;
  }
  return img;
}
}  // namespace

int32_t MultigonSetup() {
  if (!KeepSettings()) StoreMultigonPrefs(MultigonPrefs{});
  MultigonPrefs m = LoadMultigonPrefs();
  // The ratio slider is filled from m.ratio, so for a star the ratio in force is worked out first.
  // A polygon keeps the stored one.
  if (m.polygon == 0) m.ratio = MultigonStarRatio(m.autoRatio != 0, m.ratio, m.sides);
  QDialog d(Parent());
  d.setObjectName("MultigonSetup");
  d.setWindowTitle("Multigon Tool Setup");
  auto* v = new QVBoxLayout(&d);
  auto* shapeRow = new QHBoxLayout;
  auto* polygon = new QRadioButton("Polygon", &d);
  polygon->setObjectName("polygon");
  auto* star = new QRadioButton("Star", &d);
  star->setObjectName("star");
  (m.polygon ? polygon : star)->setChecked(true);
  shapeRow->addWidget(polygon);
  shapeRow->addWidget(star);
  v->addLayout(shapeRow);
  auto* sidesLabel = new QLabel(&d);
  auto* sides = new QSpinBox(&d);
  sides->setObjectName("sides");
  sides->setRange(3, 100);
  sides->setValue(m.sides);
  auto* sidesSlider = new QSlider(Qt::Horizontal, &d);
  sidesSlider->setObjectName("sidesSlider");
  sidesSlider->setRange(3, 100);
  sidesSlider->setTickInterval(10);
  sidesSlider->setValue(m.sides);
  auto* sidesRow = new QHBoxLayout;
  sidesRow->addWidget(sidesLabel);
  sidesRow->addWidget(sides);
  sidesRow->addWidget(sidesSlider);
  v->addLayout(sidesRow);
  // Radio buttons with the same parent exclude each other. The frame gives Automatically and
  // Manually a parent of their own, apart from Polygon and Star, and lets refresh hide all the
  // star items at once.
  auto* starBox = new QFrame(&d);
  starBox->setObjectName("starItems");
  auto* sv = new QVBoxLayout(starBox);
  sv->addWidget(new QLabel("Set star points:", starBox));
  auto* automatic = new QRadioButton("Automatically", starBox);
  automatic->setObjectName("automatic");
  auto* manual = new QRadioButton("Manually", starBox);
  manual->setObjectName("manual");
  (m.autoRatio ? automatic : manual)->setChecked(true);
  auto* ratioRow = new QHBoxLayout;
  auto* ratio = new QSlider(Qt::Horizontal, starBox);
  ratio->setObjectName("ratio");
  ratio->setRange(0, 100);
  ratio->setTickInterval(10);
  ratio->setValue(static_cast<int>(std::lround(100 * FixedToDouble(m.ratio))));
  ratioRow->addWidget(new QLabel("Acute", starBox));
  ratioRow->addWidget(ratio);
  ratioRow->addWidget(new QLabel("Obtuse", starBox));
  sv->addWidget(automatic);
  sv->addWidget(manual);
  sv->addLayout(ratioRow);
  v->addWidget(starBox);
  auto* preview = new Preview(&d);
  v->addWidget(preview);
  auto* line = new QFrame(&d);
  line->setFrameShape(QFrame::HLine);
  v->addWidget(line);
  v->addWidget(Buttons(&d));
  // Copies the widgets into m, then brings the ratio slider, label, window size and preview into
  // line. It captures locals by reference, which works because the handlers run inside exec(),
  // before this function returns.
  auto refresh = [&] {
    const bool isStar = star->isChecked();
    m.polygon = isStar ? 0 : 1;
    m.sides = static_cast<uint16_t>(sides->value());
    m.autoRatio = automatic->isChecked() ? 1 : 0;
    if (m.autoRatio) m.ratio = MultigonStarRatio(true, m.ratio, m.sides);
    {
      // Without the blocker, showing the automatic ratio would run the slider's own handler, which
      // switches to Manually.
      const QSignalBlocker block(ratio);
      ratio->setValue(static_cast<int>(std::lround(100 * FixedToDouble(m.ratio))));
    }
    sidesLabel->setText(isStar ? "Number of points:" : "Number of sides:");
    starBox->setVisible(isStar);
    d.setFixedSize(405, isStar ? 267 : 215);
    preview->Show(MultigonPreview(QSize(120, 90), m));
  };
  // Connecting one button is enough: choosing Polygon unchecks Star, and toggled fires both ways.
  QObject::connect(star, &QRadioButton::toggled, &d, [&](bool) { refresh(); });
  QObject::connect(sides, &QSpinBox::valueChanged, &d, [&](int value) {
    const QSignalBlocker block(sidesSlider);
    sidesSlider->setValue(value);
    refresh();
  });
  QObject::connect(sidesSlider, &QSlider::valueChanged, &d, [&](int value) {
    // The spin box's handler does the refresh. It sets this slider with signals blocked, so the
    // exchange ends there.
    sides->setValue(value);
    sides->selectAll();
  });
  QObject::connect(automatic, &QRadioButton::toggled, &d, [&](bool) { refresh(); });
  QObject::connect(ratio, &QSlider::valueChanged, &d, [&](int value) {
    // Multiplies before dividing, as 50 / 100 in whole numbers would be 0. This must come before
    // the button changes: unchecking automatic runs refresh, which sets the slider back from
    // m.ratio and would undo the move if that still held the old ratio.
    m.ratio = value * kFixedOne / 100;
    {
      const QSignalBlocker block(manual);
      manual->setChecked(true);
    }
    m.autoRatio = 0;
    preview->Show(MultigonPreview(QSize(120, 90), m));
  });
  refresh();
  if (d.exec() != QDialog::Accepted) return 0;
  m.polygon = star->isChecked() ? 0 : 1;
  m.sides = static_cast<uint16_t>(sides->value());
  m.autoRatio = automatic->isChecked() ? 1 : 0;
  // Read from the slider, so the stored ratio is in whole hundredths, also in automatic mode:
  // 0.382 is stored as 0.38.
  m.ratio = ratio->value() * kFixedOne / 100;
  StoreMultigonPrefs(m);
  return 1;
}

// ---- Dizezevo ----
int32_t DizezevoSetup() {
  if (!KeepSettings()) StoreDizezevoPrefs(DizezevoPrefs{});
  DizezevoPrefs p = LoadDizezevoPrefs();
  QDialog d(Parent());
  d.setObjectName("DizezevoSetup");
  d.setWindowTitle("Dizezevo Tool Setup");
  auto* g = new QGridLayout(&d);
  auto check = [&](const char* name, const char* text, bool on, int row) {
    auto* c = new QCheckBox(text, &d);
    c->setObjectName(name);
    c->setChecked(on);
    g->addWidget(c, row, 0, 1, 3);
    return c;
  };
  auto number = [&](const char* name, const char* label, double lo, double hi, double value, const char* unit,
                    int row) {
    auto* f = new QDoubleSpinBox(&d);
    f->setObjectName(name);
    f->setDecimals(2);
    f->setRange(lo, hi);
    f->setValue(value);
    g->addWidget(new QLabel(label, &d), row, 0);
    g->addWidget(f, row, 1);
    g->addWidget(new QLabel(unit, &d), row, 2);
    return f;
  };
  auto* tight = check("tight", "Tight curve fit", p.tightFit > 0, 0);
  auto* dotted = check("dotted", "Draw dotted line", p.dottedTrail != 0, 1);
  auto* pressure = check("pressure", "Pressure sensitive:", p.variableWeight != 0, 2);
  const double mn = FixedToDouble(p.minWidth);
  auto* minW = number("minWidth", "Minimum:", 1, 999, mn, "units", 3);
  // The limits follow the stored minimum: 10 allows 11 to 1010. A stored maximum outside them is
  // moved to the nearest limit.
  auto* maxW = number("maxWidth", "Maximum:", mn + 1, mn + 1000, FixedToDouble(p.maxWidth), "units", 4);
  // The cap and join buttons all have the dialog as parent, so without the two groups choosing a
  // join would uncheck the cap. The ids 1 to 3 are the values stored in the record.
  auto* caps = new QButtonGroup(&d);
  auto* joins = new QButtonGroup(&d);
  auto* capRow = new QHBoxLayout;
  auto* joinRow = new QHBoxLayout;
  const char* capNames[3] = {"butt", "round", "square"};
  const char* joinNames[3] = {"miter", "roundJoin", "bevel"};
  for (int i = 0; i < 3; ++i) {
    auto* c = new QRadioButton(capNames[i], &d);
    c->setObjectName(capNames[i]);
    c->setChecked(p.cap == i + 1);
    caps->addButton(c, i + 1);
    capRow->addWidget(c);
    auto* j = new QRadioButton(joinNames[i], &d);
    j->setObjectName(joinNames[i]);
    j->setChecked(p.join == i + 1);
    joins->addButton(j, i + 1);
    joinRow->addWidget(j);
  }
  g->addWidget(new QLabel("Cap:", &d), 5, 0);
  g->addLayout(capRow, 5, 1, 1, 2);
  g->addWidget(new QLabel("Join:", &d), 6, 0);
  g->addLayout(joinRow, 6, 1, 1, 2);
  auto* calligraphic = check("calligraphic", "Calligraphic pen:", p.calligraphic != 0, 7);
  auto* penW = number("penWidth", "Width:", 1, 999, FixedToDouble(p.penWidth), "units", 8);
  auto* angle = number("penAngle", "Angle:", -360, 360, FixedToDouble(p.penAngle), "\u00B0", 9);
  g->addWidget(Buttons(&d), 10, 0, 1, 3);
  // Disabled fields keep their values, and OK stores them all the same.
  auto enable = [&] {
    const bool on = pressure->isChecked();
    minW->setEnabled(on);
    maxW->setEnabled(on);
    for (auto* b : caps->buttons()) b->setEnabled(on);
    for (auto* b : joins->buttons()) b->setEnabled(on);
    penW->setEnabled(calligraphic->isChecked());
    angle->setEnabled(calligraphic->isChecked());
  };
  QObject::connect(pressure, &QCheckBox::toggled, &d, enable);
  QObject::connect(calligraphic, &QCheckBox::toggled, &d, enable);
  // The maximum stays between the minimum plus 1 and plus 1000.
  QObject::connect(minW, &QDoubleSpinBox::valueChanged, &d, [maxW](double value) {
    // Narrowing the range also moves the value: with a maximum of 20, raising the minimum from 10
    // to 50 makes the maximum 51.
    maxW->setRange(value + 1, value + 1000);
  });
  // The handlers run on a change, so the first state has to be set by hand.
  enable();
  if (d.exec() != QDialog::Accepted) return 0;
  p.tightFit = tight->isChecked() ? 1 : 0;
  p.dottedTrail = dotted->isChecked() ? 1 : 0;
  p.variableWeight = pressure->isChecked() ? 1 : 0;
  p.minWidth = DoubleToFixed(minW->value());
  p.maxWidth = DoubleToFixed(maxW->value());
  // checkedId is -1 when the loaded value was not 1 to 3; the first choice, butt or miter, is
  // stored then.
  p.cap = static_cast<int16_t>(std::max(caps->checkedId(), 1));
  p.join = static_cast<int16_t>(std::max(joins->checkedId(), 1));
  p.calligraphic = calligraphic->isChecked() ? 1 : 0;
  p.penWidth = DoubleToFixed(penW->value());
  p.penAngle = DoubleToFixed(angle->value());
  StoreDizezevoPrefs(p);
  return 1;
}

}  // namespace tools_detail
}  // namespace kip
