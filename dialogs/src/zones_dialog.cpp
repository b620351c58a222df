// Dialog 156: the font's alignment zones.
#include "kip/dialogs/zones_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kip/app/frame_handle.h"
#include "kip/model/clusters.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/font_commands.h"

namespace kip {
namespace {

QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

double ToUser(Fixed v) { return FixedToDouble(EmScaleToUser(v)); }
Fixed FromUser(double v) { return EmScaleFromUser(DoubleToFixed(v)); }

void Redraw(Obj font) {
  static Obj name = InternMName("DictChanged");
  PostFact(name, font);
}

}  // namespace

ZoneRange ZoneBounds(Obj zones, int32_t index) {
  const Fixed em = EmScaleGetEm();
  const Fixed gap = EmScaleFromUser(FixedFromInt(3));
  const int32_t count = BlueZoneCount(zones);
  ZoneRange r;
  r.low = index > 0 && index <= count ? BlueZoneAt(zones, index - 1).top + gap : -em;
  r.high = index + 1 < count ? BlueZoneAt(zones, index + 1).bottom - gap : 2 * em;
  return r;
}

AlignmentZonesWindow::AlignmentZonesWindow(Obj font, Obj zones, QWidget* parent)
    : QDialog(parent), font_(font), zones_(zones) {
  setWindowTitle(QStringLiteral("Vertical Alignment Zones"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Blue zone values"), this));
  auto* help = new QLabel(QStringLiteral("Blue zones are applied to the entire font.\n\nTo remove a zone, enter \"0\" "
                                         "as both the low and high value of that zone. To create a new zone, find a "
                                         "zone that has values of zero and enter new values."),
                          this);
  help->setWordWrap(true);
  layout->addWidget(help);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Baseline and top zones:"), this), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Low"), this), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("High"), this), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Bottom zones:"), this), kTopRows + 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("Low"), this), kTopRows + 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("High"), this), kTopRows + 1, 2);
  for (int i = 0; i < 2 * kRows; ++i) {
    auto* f = new QDoubleSpinBox(this);
    f->setObjectName(QStringLiteral("item%1").arg(6 + i));
    f->setDecimals(2);
    f->setLocale(QLocale::c());
    f->setKeyboardTracking(true);
    const int row = i / 2;
    grid->addWidget(f, row < kTopRows ? row + 1 : row + 2, 1 + i % 2);
    connect(f, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
    fields_[static_cast<size_t>(i)] = f;
  }
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  recalculate_ = buttons->addButton(QStringLiteral("Recalculate"), QDialogButtonBox::ActionRole);
  connect(recalculate_, &QPushButton::clicked, this, [this] { Recalculate(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  live_.setSingleShot(true);
  live_.setInterval(1000);
  connect(&live_, &QTimer::timeout, this, [this] {
    ReadIntoList();
    Redraw(font_);
  });
  Fill();
  recalculate_->setEnabled((Send<sel::GetFlags_t>(zones_) & 1) != 0);
}

QDoubleSpinBox* AlignmentZonesWindow::field(int item) const {
  if (item < 6 || item >= 6 + 2 * kRows) return nullptr;
  return fields_[static_cast<size_t>(item - 6)];
}

void AlignmentZonesWindow::Fill() {
  filling_ = true;
  const Fixed em = EmScaleGetEm();
  auto show = [&](int row, int zone) {
    QDoubleSpinBox* low = fields_[static_cast<size_t>(2 * row)];
    QDoubleSpinBox* high = fields_[static_cast<size_t>(2 * row + 1)];
    ZoneRange r{-em, 2 * em};
    BlueZoneRecord z;
    if (zone >= 0) {
      r = ZoneBounds(zones_, zone);
      z = BlueZoneAt(zones_, zone);
    }
    for (QDoubleSpinBox* f : {low, high}) f->setRange(std::min(ToUser(r.low), 0.0), std::max(ToUser(r.high), 0.0));
    low->setValue(zone >= 0 ? ToUser(z.bottom) : 0);
    high->setValue(zone >= 0 ? ToUser(z.top) : 0);
  };
  const int32_t count = BlueZoneCount(zones_);
  int baseline = -1;
  for (int32_t i = 0; i < count && baseline < 0; ++i)
    if (BlueZoneAt(zones_, i).kind & kZoneBaseline) baseline = i;
  show(0, baseline);
  int top = 1, bottom = kTopRows;
  for (int32_t i = 0; i < count; ++i) {
    if (i == baseline) continue;
    const uint32_t kind = BlueZoneAt(zones_, i).kind;
    if (kind & kZoneAbove) {
      if (top < kTopRows) show(top++, i);
    } else if (!(kind & kZoneBaseline)) {
      if (bottom < kRows) show(bottom++, i);
    }
  }
  while (top < kTopRows) show(top++, -1);
  while (bottom < kRows) show(bottom++, -1);
  filling_ = false;
}

bool AlignmentZonesWindow::DiffersFromList() const {
  std::vector<std::pair<Fixed, Fixed>> entered;
  for (int row = 0; row < kRows; ++row) {
    const Fixed low = FromUser(fields_[static_cast<size_t>(2 * row)]->value());
    const Fixed high = FromUser(fields_[static_cast<size_t>(2 * row + 1)]->value());
    if (low != 0 || high != 0) entered.emplace_back(low, high);
  }
  const int32_t count = BlueZoneCount(zones_);
  if (static_cast<int32_t>(entered.size()) != count) return true;
  for (const auto& [low, high] : entered) {
    bool found = false;
    for (int32_t i = 0; i < count && !found; ++i) {
      const BlueZoneRecord z = BlueZoneAt(zones_, i);
      found = std::abs(z.bottom - low) <= 1 && std::abs(z.top - high) <= 1;
    }
    if (!found) return true;
  }
  return false;
}

void AlignmentZonesWindow::Changed() {
  if (filling_) return;
  const int32_t flags = Send<sel::GetFlags_t>(zones_);
  const bool byHand = DiffersFromList();
  Send<sel::SetFlags_t>(zones_, byHand ? (flags | 1) : (flags & ~1));
  recalculate_->setEnabled(byHand);
  live_.start();
}

void AlignmentZonesWindow::ReadIntoList() {
  const int32_t flags = Send<sel::GetFlags_t>(zones_);
  // Zeros in both edges remove a zone, the baseline's too (the help text
  // says so, and a font without a baseline zone stays without one).
  std::vector<BlueZoneRecord> rows;
  for (int row = 0; row < kRows; ++row) {
    const Fixed low = FromUser(fields_[static_cast<size_t>(2 * row)]->value());
    const Fixed high = FromUser(fields_[static_cast<size_t>(2 * row + 1)]->value());
    if (low == 0 && high == 0) continue;
    rows.push_back({row == 0 ? kZoneBaseline : row < kTopRows ? kZoneAbove : 0u, low, high});
  }
  ArrayRemoveRange(zones_, 0, BlueZoneCount(zones_));
  for (BlueZoneRecord& z : rows) ZoneListAdd(zones_, &z);
  Send<sel::SetFlags_t>(zones_, flags);
}

void AlignmentZonesWindow::Recalculate() {
  live_.stop();
  FontUpdateAllHints(font_, kUpdateHintsRemeasure);
  Obj zones = zones_;
  ZonesFromClusters(font_, &zones);
  Fill();
  Send<sel::SetFlags_t>(zones_, Send<sel::GetFlags_t>(zones_) & ~1);
  recalculate_->setEnabled(false);
  if (QPushButton* ok = findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)) ok->setFocus();
  Redraw(font_);
}

bool AlignmentZonesDialog(Obj font, Obj zones) {
  if (!font || !zones) return false;
  FontEmScope em(font);
  Obj doc = TagDictGet(font, tag::document);
  const bool wasDirty = doc != nullptr && DocIsDirty(doc);
  AlignmentZonesWindow window(font, zones, Parent());
  if (window.exec() != QDialog::Accepted) {
    // The live update may have marked the document; the caller puts the
    // zones back.
    if (doc != nullptr && !wasDirty) DocMakeDirty(doc, false);
    return false;
  }
  window.ReadIntoList();
  FontUpdateBlueScale(font, zones);
  return true;
}

void InstallZonesDialog() {
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.alignmentZones = &AlignmentZonesDialog;
  SetFontCommandDialogs(dialogs);
}

}  // namespace kip
