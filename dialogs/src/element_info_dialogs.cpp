// Dialogs 131 "Point Information" and 129 "Composite Information".
#include "kip/dialogs/element_info_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "kip/app/alerts.h"
#include "kip/app/frame_handle.h"
#include "kip/model/encoding.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/model.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/font_commands.h"

namespace kip {
namespace {

QWidget* Parent() {
  if (QWidget* frame = MainFrameWidget()) return frame;
  return QApplication::activeWindow();
}

Fixed FromUser(double v) { return EmScaleFromUser(DoubleToFixed(v)); }

Obj FontOf(Obj glyph) { return glyph ? TagDictGet(glyph, tag::font) : nullptr; }

// Gives null for a missing font, a missing entry or one of another class, so callers need just one
// test.
Obj CharsOf(Obj font) {
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  return chars && ObjectIsKindOf(chars, kClass_LODict) ? chars : nullptr;
}

// Asks whether the number is known before fetching it. Null therefore covers a missing font, a
// negative number and an empty slot alike.
Obj GlyphAt(Obj font, int32_t number) {
  Obj chars = CharsOf(font);
  return chars && number >= 0 && LODictKnown(chars, number) ? LODictGet(chars, number) : nullptr;
}

// Gives the parts of a group of paths. A CharCompPath, a reference to another glyph, is refused,
// so a caller that wants to follow one must go through its glyph number.
Obj PathListOf(Obj path) {
  if (!path || !ObjectIsKindOf(path, kClass_GenericCompPath) || ObjectIsKindOf(path, kClass_CharCompPath))
    return nullptr;
  Obj list = Send<sel::GetPathList_t>(path);
  return list && ObjectIsKindOf(list, kClass_MList) ? list : nullptr;
}

// The glyph's windows redraw on this fact.
void Announce(Obj glyph) {
  static Obj name = InternMName("DictChanged");
  if (glyph) PostFact(name, glyph);
}

// Compares the coordinates and leaves out the flags, so a change of selection alone does not count
// as an edit.
bool SameCoordinates(const PathTriple& a, const PathTriple& b) {
  return a.in.x == b.in.x && a.in.y == b.in.y && a.anchor.x == b.anchor.x && a.anchor.y == b.anchor.y &&
         a.out.x == b.out.x && a.out.y == b.out.y;
}

// The contours of the outline (component references are not contours).
int32_t ContourCount(Obj path) {
  // Counts just the direct members of the list and does not go down into nested groups. A path
  // that has no list gives 0.
  Obj list = PathListOf(path);
  int32_t n = 0;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj p = MListAt(list, i);
    if (p && !ObjectIsKindOf(p, kClass_GenericCompPath) && ObjectRespondsTo(p, sel::PathCountTriples)) ++n;
  }
  return n;
}

// A missing encoding, name or text gives an empty string, so the result can be shown without a
// test.
std::string GlyphNameOf(Obj font, int32_t number) {
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  Obj name = vector ? EncodingObjGetName(vector, number) : nullptr;
  const char* text = name ? MStrText(name) : nullptr;
  return text ? std::string(text) : std::string();
}

// Searches depth first and returns the first reference whose lowest flag bit is set. The reference
// test must come before the group test, because PathListOf() gives no list for a CharCompPath.
Obj FindSelectedComponent(Obj path, int depth) {
  Obj list = PathListOf(path);
  if (!list || depth > kMaxComponentDepth) return nullptr;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj p = MListAt(list, i);
    if (!p) continue;
    if (ObjectIsKindOf(p, kClass_CharCompPath)) {
      if (Send<sel::GetUserPathFlags_t>(p) & 0x1) return p;
    } else if (ObjectIsKindOf(p, kClass_GenericCompPath)) {
      if (Obj found = FindSelectedComponent(p, depth + 1)) return found;
    }
  }
  return nullptr;
}

constexpr int kCycleDepth = 16;

// Whether the outline reaches glyph target through its references.
bool PathLeadsTo(Obj font, Obj path, int32_t target, std::set<int32_t>* visited, int depth);

// Finding the target ends the search with true, and so does going too deep. The visited set is
// shared by the whole search: a glyph met again has already been followed without success, and
// loops that bypass the target still end.
bool GlyphLeadsTo(Obj font, int32_t number, int32_t target, std::set<int32_t>* visited, int depth) {
  if (number == target) return true;
  if (depth > kCycleDepth) return true;  // deeper than any real composite: refused
  if (!visited->insert(number).second) return false;
  Obj glyph = GlyphAt(font, number);
  if (!glyph || !ObjectIsKindOf(glyph, kClass_TagDict)) return false;
  return PathLeadsTo(font, TagDictGet(glyph, tag::path), target, visited, depth);
}

bool PathLeadsTo(Obj font, Obj path, int32_t target, std::set<int32_t>* visited, int depth) {
  Obj list = PathListOf(path);
  if (!list) return false;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj p = MListAt(list, i);
    if (!p) continue;
    // References are followed through the font by number, nested groups directly. Both add one to
    // the depth, which also bounds groups that have no glyph number for the visited set.
    if (ObjectIsKindOf(p, kClass_CharCompPath)) {
      if (GlyphLeadsTo(font, Send<sel::GetCharNum_t>(p), target, visited, depth + 1)) return true;
    } else if (ObjectIsKindOf(p, kClass_GenericCompPath)) {
      if (depth > kCycleDepth) return true;
      if (PathLeadsTo(font, p, target, visited, depth + 1)) return true;
    }
  }
  return false;
}

QDoubleSpinBox* CoordinateField(QWidget* parent, double limit, int item) {
  auto* f = new QDoubleSpinBox(parent);
  f->setObjectName(QStringLiteral("item%1").arg(item));
  f->setDecimals(2);
  // The C locale keeps the decimal point a period, whatever the system's language settings are.
  f->setLocale(QLocale::c());
  f->setRange(-limit, limit);
  // Each keystroke then reports a new value, which is what lets the point window restart its
  // one-second timer while the user types.
  f->setKeyboardTracking(true);
  return f;
}

}  // namespace

std::string FormatCountOf(int32_t n, int32_t m) {
  // Two 32-bit numbers take at most 11 characters each, and " of " adds 4. With the closing zero
  // that is 27, well inside the 48. A call with 3 and 12 gives "3 of 12".
  char text[48];
  std::snprintf(text, sizeof text, "%ld of %ld", static_cast<long>(n), static_cast<long>(m));
  return text;
}

PathTriple PathTripleToUser(const PathTriple& t) {
  // Starts from a copy so that the flags, the selection among them, pass through unchanged while
  // the six coordinates are scaled.
  PathTriple u = t;
  for (PathPoint* p : {&u.in, &u.anchor, &u.out}) {
    p->x = EmScaleToUser(p->x);
    p->y = EmScaleToUser(p->y);
  }
  return u;
}

PathTriple PathTripleFromUser(const PathTriple& t) {
  PathTriple u = t;
  for (PathPoint* p : {&u.in, &u.anchor, &u.out}) {
    p->x = EmScaleFromUser(p->x);
    p->y = EmScaleFromUser(p->y);
  }
  return u;
}

// ---- dialog 131 ----

PointInfoWindow::PointInfoWindow(Obj glyph, Obj path, QWidget* parent)
    : QDialog(parent), glyph_(glyph), path_(path) {
  setWindowTitle(QStringLiteral("Point Information"));
  setModal(true);
  const double userEm = FixedToDouble(EmScaleGetPair().userEm);
  // Eight ems, held within 32767: an em of 1000 allows -8000 to 8000. From 4095 on the fixed limit
  // is used, since eight times 4096 would already be 32768.
  const double limit = userEm < 4095.0 ? 8 * userEm : 32767.0;
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  previous_ = new QPushButton(QStringLiteral("<"), this);
  next_ = new QPushButton(QStringLiteral(">"), this);
  // Takes these buttons out of the contest for the Enter key, which would otherwise press
  // whichever of them had the focus instead of OK.
  for (QPushButton* b : {previous_, next_}) b->setAutoDefault(false);
  grid->addWidget(previous_, 0, 0);
  grid->addWidget(next_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Point:"), this), 0, 2);
  pointLabel_ = new QLabel(this);
  grid->addWidget(pointLabel_, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Path:"), this), 1, 2);
  pathLabel_ = new QLabel(this);
  grid->addWidget(pathLabel_, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Horizontal"), this), 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Vertical"), this), 2, 2);
  // Item numbers in the order anchor, in, out, each as x then y. Fill(), FromFields() and field()
  // use the same indexes 0 to 5.
  const int items[6] = {10, 11, 13, 14, 17, 18};
  for (int i = 0; i < 6; ++i) {
    fields_[static_cast<size_t>(i)] = CoordinateField(this, limit, items[i]);
    connect(fields_[static_cast<size_t>(i)], &QDoubleSpinBox::valueChanged, this, [this] { Edited(); });
  }
  makeFirst_ = new QPushButton(QStringLiteral("Make it first"), this);
  makeFirst_->setAutoDefault(false);
  grid->addWidget(fields_[0], 3, 1);
  grid->addWidget(fields_[1], 3, 2);
  grid->addWidget(makeFirst_, 3, 3);
  grid->addWidget(new QLabel(QStringLiteral("In Bezier Control Point:"), this), 4, 0, 1, 3);
  grid->addWidget(fields_[2], 5, 1);
  grid->addWidget(fields_[3], 5, 2);
  inOnPoint_ = new QCheckBox(QStringLiteral("On point"), this);
  grid->addWidget(inOnPoint_, 5, 3);
  grid->addWidget(new QLabel(QStringLiteral("Out Bezier Control Point:"), this), 6, 0, 1, 3);
  grid->addWidget(fields_[4], 7, 1);
  grid->addWidget(fields_[5], 7, 2);
  outOnPoint_ = new QCheckBox(QStringLiteral("On point"), this);
  grid->addWidget(outOnPoint_, 7, 3);
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(next_, &QPushButton::clicked, this, [this] { Step(+1); });
  connect(previous_, &QPushButton::clicked, this, [this] { Step(-1); });
  connect(makeFirst_, &QPushButton::clicked, this, [this] { MakeFirst(); });
  // Uses clicked rather than toggled, because UpdateChecks() sets these boxes from code and must
  // not move the control points by doing so.
  connect(inOnPoint_, &QCheckBox::clicked, this, [this](bool on) { OnPoint(true, on); });
  connect(outOnPoint_, &QCheckBox::clicked, this, [this](bool on) { OnPoint(false, on); });
  // Single shot with a restart at each edit: Store() runs one second after the last change, not
  // once for each key.
  live_.setSingleShot(true);
  live_.setInterval(1000);
  connect(&live_, &QTimer::timeout, this, [this] { Store(); });

  // The first point whose anchor is selected.
  struct First {
    int32_t index = -1;
  } first;
  if (path_ && ObjectRespondsTo(path_, sel::PathTripleForAll)) {
    // The callback returns true to end the walk at the first selected anchor. If none is found the
    // index stays -1, and Load() leaves the window without a valid point.
    Send<sel::PathTripleForAll_t>(
        path_,
        [](TripleVisit* v, void* data) {
          if (!(v->triple.anchor.flags & kPointSelected)) return false;
          static_cast<First*>(data)->index = v->index;
          return true;
        },
        &first);
  }
  // Must be set before Load(), which shows it as the total in the path label.
  contours_ = ContourCount(path_);
  Load(first.index);
}

QDoubleSpinBox* PointInfoWindow::field(int item) const {
  switch (item) {
    case 10: return fields_[0];
    case 11: return fields_[1];
    case 13: return fields_[2];
    case 14: return fields_[3];
    case 17: return fields_[4];
    case 18: return fields_[5];
    default: return nullptr;
  }
}

// Makes a point the current one. The index is reset first and taken over only when the path knows
// the point, so after a failed lookup the fields show 0 and the controls are disabled.
void PointInfoWindow::Load(int32_t index) {
  index_ = -1;
  where_ = TripleLocation{};
  if (index >= 0 && Send<sel::PathTripleInfo_t>(path_, index, &where_)) {
    index_ = index;
    Send<sel::PathGetTriple_t>(path_, index, &triple_);
  }
  for (QWidget* w : {static_cast<QWidget*>(next_), static_cast<QWidget*>(previous_)}) w->setEnabled(valid());
  makeFirst_->setEnabled(valid() && where_.contour && Send<sel::IsClosed_t>(where_.contour));
  // Positions count from 0 inside and from 1 on screen: index 2 of 12 points reads "3 of 12".
  pointLabel_->setText(valid() ? QString::fromStdString(FormatCountOf(where_.index + 1, where_.tripleCount))
                               : QString());
  pathLabel_->setText(valid() ? QString::fromStdString(FormatCountOf(where_.ordinal + 1, contours_)) : QString());
  Fill();
  // Taken after Fill(), so clearing "On point" has a position to go back to even if the box was
  // already on when the point was loaded.
  rememberedIn_ = {fields_[2]->value(), fields_[3]->value()};
  rememberedOut_ = {fields_[4]->value(), fields_[5]->value()};
  UpdateChecks();
}

void PointInfoWindow::Fill() {
  // Edited() returns at once while this is set. Without it, filling the fields would start the
  // timer and store the point again with no change by the user.
  filling_ = true;
  const PathTriple u = PathTripleToUser(triple_);
  const Fixed values[6] = {u.anchor.x, u.anchor.y, u.in.x, u.in.y, u.out.x, u.out.y};
  for (size_t i = 0; i < 6; ++i) {
    fields_[i]->setValue(valid() ? FixedToDouble(values[i]) : 0.0);
    fields_[i]->setEnabled(valid());
  }
  filling_ = false;
}

PathTriple PointInfoWindow::FromFields() const {
  // Starts from the held triple to keep its flags, and replaces just the coordinates with those in
  // the fields.
  PathTriple t = triple_;
  auto at = [&](size_t i) { return FromUser(fields_[i]->value()); };
  t.anchor.x = at(0);
  t.anchor.y = at(1);
  t.in.x = at(2);
  t.in.y = at(3);
  t.out.x = at(4);
  t.out.y = at(5);
  return t;
}

void PointInfoWindow::UpdateChecks() {
  // Compares what the fields show, in user units with two decimals, so a box is on when its
  // control point and the anchor read the same.
  const auto same = [&](size_t a, size_t b) {
    return fields_[a]->value() == fields_[0]->value() && fields_[b]->value() == fields_[1]->value();
  };
  inOnPoint_->setChecked(valid() && same(2, 3));
  outOnPoint_->setChecked(valid() && same(4, 5));
}

void PointInfoWindow::Redraw() { Announce(glyph_); }

void PointInfoWindow::Edited() {
  if (filling_) return;
  UpdateChecks();
  live_.start();
}

void PointInfoWindow::Store() {
  // Also called directly, so a waiting timer is stopped to avoid storing the same values a second
  // time.
  live_.stop();
  if (!valid()) return;
  PathTriple t = FromFields();
  // Has to be compared before triple_ is overwritten, or the difference would be lost.
  if (!SameCoordinates(t, triple_)) changed_ = true;
  triple_ = t;
  Send<sel::PathSetTriple_t>(path_, index_, &triple_);
  Redraw();
}

void PointInfoWindow::OnPoint(bool incoming, bool on) {
  if (!valid()) return;
  std::array<double, 2>& remembered = incoming ? rememberedIn_ : rememberedOut_;
  const size_t fx = incoming ? 2 : 4;
  // Two fields change here. Holding back Edited() keeps the timer out of it, and the one Store()
  // below writes both together.
  filling_ = true;
  if (on) {
    // Keeps the position the control point has just before it jumps to the anchor. With the
    // control point at (120, 40) and the anchor at (100, 0), clearing the box brings back (120,
    // 40).
    remembered = {fields_[fx]->value(), fields_[fx + 1]->value()};
    fields_[fx]->setValue(fields_[0]->value());
    fields_[fx + 1]->setValue(fields_[1]->value());
  } else {
    fields_[fx]->setValue(remembered[0]);
    fields_[fx + 1]->setValue(remembered[1]);
  }
  filling_ = false;
  Store();
  if (on) changed_ = true;
  // Needed because the boxes may not match the click: if the remembered position is the anchor
  // itself, clearing the box leaves the point there and the box goes on again.
  UpdateChecks();
}

void PointInfoWindow::Step(int32_t direction) {
  if (!valid()) return;
  // The fields are written by hand below. A timer firing later would do so for the wrong moment,
  // when another point may be loaded.
  live_.stop();
  PathTriple t = FromFields();
  PathTriple held;
  Send<sel::PathGetTriple_t>(path_, index_, &held);
  if (!SameCoordinates(t, held)) changed_ = true;
  // The old point is stored without its selection before the next one is sought, so the selection
  // moves along instead of growing. The cast is there because ~ works on an int.
  t.anchor.flags &= static_cast<uint16_t>(~kPointSelected);
  Send<sel::PathSetTriple_t>(path_, index_, &t);
  PathTriple n;
  const int32_t next = Send<sel::PathNextTriple_t>(path_, index_, direction, &n);
  if (next >= 0) {
    n.anchor.flags |= kPointSelected;
    Send<sel::PathSetTriple_t>(path_, next, &n);
  }
  // With no next point the same one is loaded again, now unselected, and the block below selects
  // it once more.
  Load(next >= 0 ? next : index_);
  if (next < 0 && valid()) {
    // Nothing to step to: the point keeps its selection.
    triple_.anchor.flags |= kPointSelected;
    Send<sel::PathSetTriple_t>(path_, index_, &triple_);
  }
  Redraw();
}

void PointInfoWindow::MakeFirst() {
  if (!valid() || !where_.contour || !Send<sel::IsClosed_t>(where_.contour)) return;
  if (where_.index == 0) return;  // already first
  // Writes what the fields show first, since the renumbering is followed by a Load() that refills
  // them.
  Store();
  const int32_t shift = where_.index;
  if (!Send<sel::PathSetFirstTriple_t>(where_.contour, shift, nullptr)) return;
  // The point becomes number 0 of its contour, so its number in the whole path drops by its old
  // place there. Point 7 of the path, at place 3 of its contour, becomes point 4.
  Load(index_ - shift);
  changed_ = true;
  Redraw();
}

void PointInfoWindow::done(int r) {
  // OK keeps what the fields show, also a value typed less than a second
  // before it (the live update had not yet run).
  if (r == QDialog::Accepted && valid()) {
    PathTriple held;
    Send<sel::PathGetTriple_t>(path_, index_, &held);
    // Stores if something changed earlier or if the fields differ from the path now. Otherwise OK
    // leaves the path alone and no redraw is announced.
    if (changed_ || !SameCoordinates(FromFields(), held)) Store();
  }
  live_.stop();
  QDialog::done(r);
}

bool PointInfoDialog(Obj glyph, Obj path) {
  if (!glyph || !path) return false;
  // Set up before the window because its constructor already converts units, and kept until the
  // end because storing on OK converts them back.
  FontEmScope em(FontOf(glyph));
  PointInfoWindow w(glyph, path, Parent());
  if (!w.valid()) return false;
  return w.exec() == QDialog::Accepted;
}

// ---- dialog 129 ----

Obj SelectedComponentOf(Obj path) { return FindSelectedComponent(path, 0); }

// Starts with an empty visited set for each question. A glyph asked about itself gives true at
// once, so a glyph cannot be its own base.
bool ComponentLeadsTo(Obj font, int32_t number, int32_t target) {
  std::set<int32_t> visited;
  return GlyphLeadsTo(font, number, target, &visited, 0);
}

CompositeInfoWindow::CompositeInfoWindow(Obj glyph, Obj component, QWidget* parent)
    : QDialog(parent), glyph_(glyph), font_(FontOf(glyph)), component_(component) {
  setWindowTitle(QStringLiteral("Composite Information"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Font name:"), this), 0, 0);
  Obj name = font_ ? TagDictGet(font_, tag::name) : nullptr;
  const char* fontText = name && ObjectIsKindOf(name, kClass_MString) ? MStrText(name) : nullptr;
  fontName_ = new QLabel(QString::fromUtf8(fontText ? fontText : ""), this);
  grid->addWidget(fontName_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Glyph name:"), this), 1, 0);
  glyphName_ = new QLabel(
      QString::fromStdString(GlyphNameOf(font_, glyph ? TagDictGetLong(glyph, tag::charNum) : -1)), this);
  grid->addWidget(glyphName_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Decimal number:"), this), 2, 0);
  base_ = new QSpinBox(this);
  base_->setObjectName(QStringLiteral("item9"));
  // A font without the entry allows numbers up to 32767, and a larger or negative entry is brought
  // into 0 to 32767.
  const int32_t maxChars = font_ && TagDictKnown(font_, tag::maxChars) ? TagDictGetLong(font_, tag::maxChars) : 32767;
  base_->setRange(0, std::clamp<int32_t>(maxChars, 0, 32767));
  base_->setValue(component_ ? Send<sel::GetCharNum_t>(component_) : 0);
  grid->addWidget(base_, 2, 1);
  Matrix m;
  if (component_) Send<sel::GetMatrix_t>(component_, &m, nullptr);
  // The offset as it was on opening, in user units. ApplyPosition() measures the move against it,
  // so it must stay unchanged while the window is open.
  x0_ = FixedToDouble(EmScaleToUser(DoubleToFixed(m.real(kMtx))));
  y0_ = FixedToDouble(EmScaleToUser(DoubleToFixed(m.real(kMty))));
  grid->addWidget(new QLabel(QStringLiteral("X:"), this), 3, 0);
  x_ = CoordinateField(this, 8000, 11);
  x_->setValue(x0_);
  grid->addWidget(x_, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Y: "), this), 4, 0);
  y_ = CoordinateField(this, 8000, 13);
  y_->setValue(y0_);
  grid->addWidget(y_, 4, 1);
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// True lets the dialog close. False keeps it open with a corrected number in the field, so the
// user can look at it and press OK again.
bool CompositeInfoWindow::CheckBase() {
  if (!component_ || !font_) return true;
  const int32_t n = base_->value();
  const int32_t b = Send<sel::GetCharNum_t>(component_);
  const int32_t self = glyph_ ? TagDictGetLong(glyph_, tag::charNum) : -1;
  // A base that is the glyph itself or leads back to it: the field goes
  // back, without an alert.
  if (ComponentLeadsTo(font_, n, self)) {
    base_->setValue(b);
    return false;
  }
  Send<sel::PutCharNum_t>(component_, n);
  if (GlyphAt(font_, n)) return true;
  AlertShow(0x10, nullptr, nullptr, nullptr, "The value was out of bounds.", nullptr);
  int32_t found = -1;
  // Looks outward from the wanted number, the higher neighbour first. For 40 with glyphs at 38 and
  // 43, distance 1 finds nothing and distance 2 tries 42, then 38. Glyphs that lead back to this
  // one are passed over.
  for (int32_t d = 1; found < 0; ++d) {
    const bool up = n + d <= 32767, down = n - d >= 0;
    if (!up && !down) break;
    for (int32_t c : {up ? n + d : -1, down ? n - d : -1}) {
      if (c >= 0 && GlyphAt(font_, c) && !ComponentLeadsTo(font_, c, self)) {
        found = c;
        break;
      }
    }
  }
  // The component already holds the missing number at this point, so it must be given another: the
  // neighbour found, or its former base if there was none.
  const int32_t now = found >= 0 ? found : b;
  Send<sel::PutCharNum_t>(component_, now);
  base_->setValue(now);
  return false;
}

void CompositeInfoWindow::ApplyPosition() {
  if (!component_) return;
  // Works with the difference, not the new position: an X changed from 100 to 130 sends a shift of
  // 30 user units. If neither differs, the component gets no message.
  const double dx = x_->value() - x0_, dy = y_->value() - y0_;
  if (dx == 0 && dy == 0) return;
  Matrix m;
  MatrixSetTranslate(&m, FromUser(dx), FromUser(dy));
  Send<sel::Transform_t>(component_, &m);
}

void CompositeInfoWindow::done(int r) {
  if (r == QDialog::Accepted) {
    // Returning without QDialog::done() keeps the window open. The base is settled first, so a
    // refused one leaves the position unapplied until the next OK.
    if (!CheckBase()) return;
    ApplyPosition();
  }
  QDialog::done(r);
}

bool CompositeInfoDialog(Obj glyph, Obj path) {
  if (!glyph || !path) return false;
  // Looked up before the window is built, so without a selected component no dialog appears and
  // the result is false, the same as for Cancel.
  Obj component = SelectedComponentOf(path);
  if (!component) return false;
  FontEmScope em(FontOf(glyph));
  CompositeInfoWindow w(glyph, component, Parent());
  return w.exec() == QDialog::Accepted;
}

void InstallElementInfoDialogs() {
  // Fetches the present table and changes two entries, so dialogs installed earlier by other code
  // stay in place.
  FontCommandDialogs d = GetFontCommandDialogs();
  d.pointInfo = &PointInfoDialog;
  d.compositeInfo = &CompositeInfoDialog;
  SetFontCommandDialogs(d);
}

}  // namespace kip
