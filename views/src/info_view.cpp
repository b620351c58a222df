// InfoView: the outline window's readout bar (positions, distances, counts
// and the readouts of the dragging tool).
#include "device_paint.h"
#include "kip/views/info_view.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "kip/app/class_setup.h"
#include "kip/app/resources.h"
#include "kip/platform/canvas.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/mstring.h"
#include "kip/views/outline_window.h"
#include "kip/views/tool_protocol.h"

namespace kip {
namespace {

// Byte offsets into the view's data. Points take eight bytes, x then y, and the items are one
// 32-bit value per field, so field f sits at kItems + 4 * f. The static_assert in Install ties the
// end of the items to kInfoViewSize.
constexpr size_t kFlags = 100, kShown = 104, kChanged = 108, kPointCount = 112, kSelCount = 114, kSelPoint = 116,
                 kBasePoint = 124, kPosition = 132, kCentre = 140, kItems = 148;
constexpr int16_t kInfoViewSize = 272;

// The built-in copy of INFO 1300 (left, bottom, right, top, kind).
constexpr InfoField kDefaultLayout[kInfoFields] = {
    {133, 25, 164, 40, 2}, {227, 25, 258, 40, 2}, {39, 25, 70, 40, 2},   {133, 25, 164, 40, 2},
    {227, 25, 258, 40, 2}, {321, 25, 352, 40, 2}, {415, 25, 446, 40, 2}, {486, 25, 517, 40, 2},
    {534, 25, 565, 40, 2}, {486, 25, 517, 40, 2}, {534, 25, 565, 40, 2}, {133, 25, 164, 40, 2},
    {227, 25, 258, 40, 2}, {321, 25, 352, 40, 2}, {133, 25, 164, 40, 2}, {227, 25, 258, 40, 2},
    {0, 8, 94, 19, 6},     {0, 8, 94, 19, 6},     {0, 8, 94, 19, 4},     {0, 8, 94, 19, 4},
    {0, 8, 94, 19, 4},     {0, 8, 94, 19, 4},     {0, 8, 94, 19, 4},     {0, 8, 48, 19, 5},
    {0, 8, 48, 19, 5},     {0, 8, 48, 19, 6},     {0, 8, 48, 19, 5},     {0, 8, 94, 19, 4},
    {0, 8, 94, 19, 5},     {0, 8, 94, 19, 5},     {0, 0, 2048, 1, 3}};
// Items of fields 0 to 15, counted from kInfoIconBase. Field 2 starts at 0, and the centre
// readouts may switch it to 8, which is why the other readouts set it back.
constexpr int32_t kInitialIcons[16] = {14, 15, 0, 1, 2, 4, 3, 5, 6, 9, 10, 11, 12, 13, 16, 17};

// One bit per field number, so Mask({2, 3}) is 4 + 8 = 12. The 31 fields fit in the 32 bits.
constexpr uint32_t Mask(std::initializer_list<int> fields) {
  uint32_t m = 0;
  for (int f : fields) m |= 1u << f;
  return m;
}
// Icons 2 to 8 with their values 18 to 24; a value's number is its icon's plus 16.
constexpr uint32_t kPositionMask = Mask({2, 3, 4, 5, 6, 7, 8, 18, 19, 20, 21, 22, 23, 24});

std::atomic<int64_t> gPaints{0};

FixPoint Pt(Obj v, size_t off) { return {GetField<Fixed>(v->data, off), GetField<Fixed>(v->data, off + 4)}; }
void PutPt(Obj v, size_t off, Fixed x, Fixed y) {
  SetField<Fixed>(v->data, off, x);
  SetField<Fixed>(v->data, off + 4, y);
}
void SetItem(Obj v, int f, int32_t value) { SetField<int32_t>(v->data, kItems + 4 * f, value); }
// The clamp comes before the conversion because a larger number would not fit the 16.16 format.
Fixed Sat(double d) { return DoubleToFixed(std::clamp(d, -32767.0, 32767.0)); }

// Sets the readout's fields, remembers what to repaint and repaints.
void Show(Obj v, uint32_t mask) {
  const uint32_t old = GetField<uint32_t>(v->data, kShown);
  SetField<uint32_t>(v->data, kShown, mask);
  // Fields that go away count as changed along with those that appear. The bits gather over
  // several calls until PaintBar clears them.
  SetField<uint32_t>(v->data, kChanged, GetField<uint32_t>(v->data, kChanged) | old | mask);
  // The new mask is stored even while the bar is switched off, so switching it on later shows the
  // latest readout at the next paint.
  if (GetField<uint32_t>(v->data, kFlags) & 1) Send<sel::MViewInvalidate_t>(v, nullptr);
}
// kInfoNoPosition in x keeps the last stored position; y is not looked at.
void SetPosition(Obj v, Fixed x, Fixed y) {
  if (x != kInfoNoPosition) PutPt(v, kPosition, x, y);
}

void ShowPosition(Obj v, Fixed x, Fixed y) {
  SetPosition(v, x, y);
  SetItem(v, 2, 0);
  Show(v, kPositionMask);
}
// Goes through ShowPosition with the no-position value, so the bar returns to its standard fields
// and still shows the last position.
void ShowNothing(Obj v) { Send<sel::TIShowPosition_t>(v, kInfoNoPosition, kInfoNoPosition); }

double Length(Fixed x, Fixed y, Fixed x0, Fixed y0) {
  return std::hypot(FixedToDouble(x) - FixedToDouble(x0), FixedToDouble(y) - FixedToDouble(y0));
}
void ShowPositionDist(Obj v, Fixed x, Fixed y, Fixed x0, Fixed y0) {
  SetPosition(v, x, y);
  // Reads the position back instead of using x and y, since those may be kInfoNoPosition.
  const FixPoint p = Pt(v, kPosition);
  double d = Length(p.x, p.y, x0, y0);
  // The distance turns negative when the position lies left of or below the start: from (0, 0),
  // the point (3, 4) gives 5 and (-3, 4) gives -5.
  if (p.x < x0 || p.y < y0) d = -d;
  SetItem(v, 25, Sat(d));
  SetItem(v, 2, 0);
  Show(v, Mask({2, 3, 4, 5, 6, 9, 18, 19, 20, 21, 22, 25}));
}
void ShowPositionDistAngle(Obj v, Fixed x, Fixed y, Fixed x0, Fixed y0) {
  SetPosition(v, x, y);
  const FixPoint p = Pt(v, kPosition);
  const double dx = FixedToDouble(p.x) - FixedToDouble(x0), dy = FixedToDouble(p.y) - FixedToDouble(y0);
  SetItem(v, 25, Sat(std::hypot(dx, dy)));
  // The angle is in degrees from -180 to 180, counter-clockwise from the positive x axis, so dx 0
  // and dy 10 give 90. A zero distance shows 0.
  SetItem(v, 26, Sat(dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx) * 180.0 / std::numbers::pi));
  SetItem(v, 2, 0);
  Show(v, Mask({2, 3, 4, 5, 6, 9, 10, 18, 19, 20, 21, 22, 25, 26}));
}
void ShowPositionSize(Obj v, Fixed x, Fixed y, Fixed w, Fixed h) {
  PutPt(v, kPosition, x, y);
  SetItem(v, 16, w);
  SetItem(v, 17, h);
  Show(v, Mask({0, 1, 2, 16, 17, 18}));
}
// The first point is ignored, and b goes to field 16 while a goes to 17. Icons 14 and 15 have the
// same places as 0 and 1 in the built-in layout, so these two values stand under them.
void ShowDoubleAngle(Obj v, Fixed, Fixed, Fixed x, Fixed y, Fixed a, Fixed b) {
  PutPt(v, kPosition, x, y);
  SetItem(v, 16, b);
  SetItem(v, 17, a);
  Show(v, Mask({2, 14, 15, 16, 17, 18}));
}
void ShowCenterScale(Obj v, Fixed cx, Fixed cy, Fixed x, Fixed y, Fixed sx, Fixed sy, bool flag) {
  PutPt(v, kCentre, cx, cy);
  PutPt(v, kPosition, x, y);
  SetItem(v, 28, sx);
  SetItem(v, 29, sy);
  SetItem(v, 2, flag ? 8 : 0);
  Show(v, Mask({2, 11, 12, 13, 18, 27, 28, 29}));
}
void ShowCenterAngle(Obj v, Fixed cx, Fixed cy, Fixed x, Fixed y, Fixed angle) {
  PutPt(v, kCentre, cx, cy);
  PutPt(v, kPosition, x, y);
  SetItem(v, 26, angle);
  SetItem(v, 2, 8);
  Show(v, Mask({2, 10, 11, 18, 26, 27}));
}

// Stores without repainting; the new counts and points appear at the next paint. Note that the
// selected count comes before the total.
void StoreSelInfo(Obj v, int16_t selected, int16_t points, Fixed x, Fixed y, Fixed bx, Fixed by) {
  SetField<int16_t>(v->data, kSelCount, selected);
  SetField<int16_t>(v->data, kPointCount, points);
  PutPt(v, kSelPoint, x, y);
  PutPt(v, kBasePoint, bx, by);
}

// Changes bit 0 and leaves the other flags alone. It does not repaint, and it decides whether a
// later RequestAdd registers the view.
void ShowBar(Obj v, bool on) {
  uint32_t f = GetField<uint32_t>(v->data, kFlags);
  SetField<uint32_t>(v->data, kFlags, on ? f | 1u : f & ~1u);
}

// Keeps the interned name for each text, so repeated calls return the same object. The lock covers
// both the search and the insertion.
Obj FactName(const char* text) {
  static std::mutex m;
  static std::vector<std::pair<std::string, Obj>> kept;
  std::lock_guard lock(m);
  for (auto& [t, o] : kept)
    if (t == text) return o;
  kept.emplace_back(text, InternMName(text));
  return kept.back().second;
}
constexpr const char* kTrackFacts[] = {"TrackBegin", "TrackMoved", "TrackEnd", "TrackUp"};

// Registers the view for the four tracking facts, with Receiver as the method they reach. A bar
// that is switched off does not register.
void RequestAdd(Obj v, Obj manager, Obj character) {
  if (!manager || !character || !(GetField<uint32_t>(v->data, kFlags) & 1)) return;
  for (const char* n : kTrackFacts) Send<sel::DMCharBBsRequestAdd_t>(manager, character, 0, FactName(n), v, sel::InfoReceiver);
}
// Removing does not depend on the bar being shown: a bar hidden after it
// registered must still leave the blackboards.
void RequestRemove(Obj v, Obj manager, Obj character) {
  if (!manager || !character) return;
  for (const char* n : kTrackFacts) Send<sel::DMCharBBsRequestRemove_t>(manager, character, 0, FactName(n), v);
}
// A tool that answers ToolInfoFeedback is given the view and the fact. The repaint follows whether
// or not there was such a tool.
void Receiver(Obj v, Obj fact, Obj tool) {
  if (tool && ObjectRespondsTo(tool, sel::ToolInfoFeedback)) Send<sel::ToolInfoFeedback_t>(tool, v, fact);
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

// ---- values and texts ----
FixPoint Minus(FixPoint a, FixPoint b) { return {Sat(FixedToDouble(a.x) - FixedToDouble(b.x)), Sat(FixedToDouble(a.y) - FixedToDouble(b.y))}; }

char32_t DecimalSeparator() {
  const QString d = QLocale().decimalPoint();
  return d.isEmpty() ? U'.' : static_cast<char32_t>(d.at(0).unicode());
}

std::string Utf8(char32_t c) {
  return QString::fromUcs4(&c, 1).toStdString();
}

std::string Text(Obj v, int f) {
  const InfoField& k = InfoViewLayout()[f];
  const bool one = GetField<int16_t>(v->data, kSelCount) == 1;
  // These three fields refer to the selected point, which is meaningful only when exactly one is
  // selected; otherwise their text is empty.
  if ((f == 19 || f == 20 || f == 21) && !one) return {};
  const char32_t dec = DecimalSeparator();
  // Coordinates and lengths go through EmScaleToUser; counts, angles and scale factors are printed
  // as stored.
  const auto number = [&](Fixed value, bool units) {
    return InfoFormatNumber(FixedToDouble(units ? EmScaleToUser(value) : value), dec);
  };
  FixPoint p{};
  switch (f) {
    case 18: p = Pt(v, kPosition); break;
    case 19: p = Pt(v, kSelPoint); break;
    case 20: p = Minus(Pt(v, kPosition), Pt(v, kSelPoint)); break;
    case 21: p = Minus(Pt(v, kSelPoint), Pt(v, kBasePoint)); break;
    case 22: p = Minus(Pt(v, kPosition), Pt(v, kBasePoint)); break;
    case 27: p = Pt(v, kCentre); break;
    case 23: return number(FixedFromInt(GetField<int16_t>(v->data, kPointCount)), false);
    case 24: return number(FixedFromInt(GetField<int16_t>(v->data, kSelCount)), false);
    default: return number(InfoViewItem(v, f), k.kind == kInfoUnits);
  }
  // "889.5, 1352.7": the list separator and a space; where the decimal
  // separator is a comma, a semicolon ("889,5; 1352,7").
  std::string comma = LocStringUtf8("Localizable", ",");
  if (comma.empty() || (dec == U',' && comma == ",")) comma = dec == U',' ? ";" : ",";
  return number(p.x, true) + comma + " " + number(p.y, true);
}

// ---- painting ----
// The icons the resources lack, drawn in code on magenta (transparent).
QImage CodeIcon(int id, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(0xFF, 0x00, 0xFF));
  QPainter p(&img);
  p.setPen(Qt::black);
  static const char* const kMarks[] = {"+",  "•",  "↔",  "⌖",  "↕",  "⇄",  "#",  "✓",  "⊕",  "|d|",
                                       "∠", "⊙",  "sx", "sy", "W",  "H",  "∠1", "∠2"};
  // n is the field's item value again, the base having been added in PaintBar. Values outside the
  // table draw a question mark.
  const int n = id - kInfoIconBase;
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  p.setFont(font);
  p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QString::fromUtf8(n >= 0 && n < 18 ? kMarks[n] : "?"));
  return img;
}

void PaintBar(Obj v) {
  QRect area;
  QPainter* p = ViewDevicePainter(v, &area);
  if (!p) return;
  ++gPaints;
  const QPalette palette = QGuiApplication::palette();
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(area, palette.color(QPalette::Button));
  // A bar that is switched off still gets its background and bottom line, but no fields.
  const uint32_t shown = (GetField<uint32_t>(v->data, kFlags) & 1) ? GetField<uint32_t>(v->data, kShown) : 0;
  QFont font = QGuiApplication::font();
  font.setPixelSize(13);
  p->setFont(font);
  const InfoLayout& layout = InfoViewLayout();
  for (int f = 0; f < kInfoFields; ++f) {
    if (!(shown & (1u << f))) continue;
    // In a bar whose rows run from 0 to 43, an icon with bottom 25 and top 40 starts at row 43 + 1
    // - 40 = 4 and is 15 rows high.
    const InfoField& k = layout[f];
    // y up from the bar's bottom left to device rows.
    const QRect r(area.left() + k.left, area.bottom() + 1 - k.top, k.right - k.left, k.top - k.bottom);
    if (k.kind == kInfoIcon) {
      const int id = InfoViewItem(v, f) + kInfoIconBase;
      // The resource icon comes first and the drawn one is the fallback. QRect's right and bottom
      // are the last pixels inside, hence the + 1 for the outer edges.
      if (!DrawIconResource(id, r.left(), r.top(), r.right() + 1, r.bottom() + 1))
        DrawBitmapTransparent(CodeIcon(id, r.width(), r.height()), r.left(), r.top(), r.right() + 1, r.bottom() + 1,
                              0xFF00FF);
    } else if (k.kind == kInfoGreyBar) {
      p->fillRect(r, QColor(0x80, 0x80, 0x80));
    } else {
      p->fillRect(r, palette.color(QPalette::Button));
      p->setPen(palette.color(QPalette::WindowText));
      p->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(Text(v, f)));
    }
  }
  p->setPen(QPen(palette.color(QPalette::Dark), 0));
  p->drawLine(area.left(), area.bottom() - 1, area.right(), area.bottom() - 1);
  p->restore();
  SetField<uint32_t>(v->data, kChanged, 0);
}

void DrawBar(Obj v, const FixRect*, int16_t) { Send<sel::ApexViewUpdate_t>(v); }

// After the inherited sizing, the readout of a running tool gives way to the standard fields, and
// the bar is repainted at its new size.
void SizeTo(Obj v, Fixed w, Fixed h) {
  SendAs<sel::MViewSizeTo_t>(kClass_ApexView, v, w, h);
  Send<sel::TIShowNothing_t>(v);
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

// Help texts of icons 2 to 8 (each rectangle reaching 13 pixels lower to
// cover its value).
constexpr const char* kHelpKeys[7] = {
    "Displays the cursor location, with respect to the origin.",
    "Displays the location of the selected point, with respect to the origin.",
    "Displays the distance between the selected point and the cursor.",
    "Displays the distance between the selected point and the basepoint.",
    "Displays the distance between the basepoint and the cursor.",
    "Displays the number of control points in this glyph.",
    "Displays the number of selected control points."};

int HelpIndex(Obj v, Fixed x, Fixed y) {
  const FixRect b = MViewBounds(v);
  // Widening to 64 bits keeps the subtraction from overflowing, and the shift drops the fraction.
  // The result is in whole units from the view's lower left corner, as in the layout.
  const int64_t px = (static_cast<int64_t>(x) - b.left) >> 16, py = (static_cast<int64_t>(y) - b.bottom) >> 16;
  const InfoLayout& layout = InfoViewLayout();
  for (int i = 0; i < 7; ++i) {
    const InfoField& k = layout[2 + i];
    // For field 2 of the built-in layout (39 to 70, 25 to 40) this accepts x from 39 to 69 and y
    // from 12 to 39.
    if (px >= k.left && px < k.right && py >= k.bottom - 13 && py < k.top) return i;
  }
  return -1;
}
const char16_t* HelpString(Obj v, Fixed x, Fixed y) {
  static std::u16string texts[7];
  const int i = HelpIndex(v, x, y);
  if (i < 0) return nullptr;
  // Each text is looked up at its first use and then kept, so the returned pointer stays valid.
  // Without a translation the English key itself is shown.
  if (texts[i].empty()) {
    std::string t = LocStringUtf8("Help", kHelpKeys[i]);
    if (t.empty()) t = kHelpKeys[i];
    texts[i] = QString::fromStdString(t).toStdU16String();
  }
  return texts[i].c_str();
}

Obj NewInfo(ClassIndex cls, const FixRect* frame) {
  Obj v = SendAs<sel::NewMView_t>(kClass_ApexView, cls, frame);
  // The bar starts switched on. Only the icon fields get items here; the values come from the Show
  // methods.
  SetField<uint32_t>(v->data, kFlags, 1);
  for (int i = 0; i < 16; ++i) SetItem(v, i, kInitialIcons[i]);
  return v;
}

void Install() {
  InstallScrollViewClasses();
  const ClassIndex c = kClass_InfoView;
  SetMethod<sel::NewMView_t>(c, &NewInfo);
  SetMethod<sel::MViewDraw_t>(c, &DrawBar);
  SetMethod<sel::ApexViewUpdate_t>(c, &PaintBar);
  SetMethod<sel::MViewSizeTo_t>(c, &SizeTo);
  SetMethod<sel::MRespMouseDown_t>(c, [](Obj, MouseEvent*) { return int32_t{0}; });
  SetMethod<sel::GetHelpString_t>(c, &HelpString);
  SetMethod<sel::TIShowPosition_t>(c, &ShowPosition);
  SetMethod<sel::TIShowNothing_t>(c, &ShowNothing);
  SetMethod<sel::TIShowPositionDist_t>(c, &ShowPositionDist);
  SetMethod<sel::TIShowPositionDistAngle_t>(c, &ShowPositionDistAngle);
  SetMethod<sel::TIShowPositionSize_t>(c, &ShowPositionSize);
  SetMethod<sel::TIShowDoubleAngle_t>(c, &ShowDoubleAngle);
  SetMethod<sel::TIShowCenterScale_t>(c, &ShowCenterScale);
  SetMethod<sel::TIShowCenterAngle_t>(c, &ShowCenterAngle);
  SetMethod<sel::InfoViewStoreSelInfo_t>(c, &StoreSelInfo);
  SetMethod<sel::InfoViewShow_t>(c, &ShowBar);
  SetMethod<sel::InfoRequestAdd_t>(c, &RequestAdd);
  SetMethod<sel::InfoRequestRemove_t>(c, &RequestRemove);
  SetMethod<sel::InfoReceiver_t>(c, &Receiver);
  static_assert(kInfoViewSize == kItems + 4 * kInfoFields);
}

}  // namespace

// A record is five big-endian 16-bit numbers: left, bottom, right, top and kind. Too few bytes or
// an unknown kind return false and leave *out untouched; bytes past the last record are ignored.
bool InfoParseLayout(std::span<const uint8_t> bytes, InfoLayout* out) {
  if (bytes.size() < static_cast<size_t>(kInfoFields) * 10) return false;
  InfoLayout l;
  for (int i = 0; i < kInfoFields; ++i) {
    int16_t v[5];
    for (int j = 0; j < 5; ++j)
      v[j] = static_cast<int16_t>((bytes[i * 10 + j * 2] << 8) | bytes[i * 10 + j * 2 + 1]);
    if (v[4] < kInfoIcon || v[4] > kInfoUnits) return false;
    l[i] = {v[0], v[1], v[2], v[3], v[4]};
  }
  // Value fields take their place from the icon 16 records before them.
  for (int i = 16; i < kInfoFields; ++i) {
    InfoField& f = l[i];
    if (f.kind < kInfoPair) continue;
    const InfoField& icon = l[i - 16];
    const int width = f.right - f.left;
    // Centres the value under its icon and keeps its width. Field 18 is 94 wide and icon 2 spans
    // 39 to 70, so left is 54 - 47 = 7 and right becomes 101.
    const int left = (icon.left + icon.right) / 2 - width / 2;
    // The upper limit leaves room for the width, so right still fits in 16 bits.
    f.left = static_cast<int16_t>(std::clamp(left, -32768, 32767 - width));
    f.right = static_cast<int16_t>(f.left + width);
  }
  *out = l;
  return true;
}

// Writes the built-in table in the format InfoParseLayout reads, so the defaults get the same
// centring of values as the resource does.
std::array<uint8_t, kInfoFields * 10> InfoDefaultLayoutBytes() {
  std::array<uint8_t, kInfoFields * 10> out{};
  for (int i = 0; i < kInfoFields; ++i) {
    const InfoField& f = kDefaultLayout[i];
    const int16_t v[5] = {f.left, f.bottom, f.right, f.top, f.kind};
    for (int j = 0; j < 5; ++j) {
      out[i * 10 + j * 2] = static_cast<uint8_t>(static_cast<uint16_t>(v[j]) >> 8);
      out[i * 10 + j * 2 + 1] = static_cast<uint8_t>(v[j]);
    }
  }
  return out;
}

// Built once, at the first call, and kept for the life of the program. A missing INFO resource or
// one that fails to parse gives the built-in layout.
const InfoLayout& InfoViewLayout() {
  static const InfoLayout layout = [] {
    InfoLayout l;
    ResHandle r = ResLoad("INFO", 1300);
    if (r && InfoParseLayout(r->bytes(), &l)) return l;
    const auto bytes = InfoDefaultLayoutBytes();
    InfoParseLayout(bytes, &l);
    return l;
  }();
  return layout;
}

// One decimal at most, without trailing zeros: 889.5 stays, 1352.0 becomes "1352", and -0.04 first
// gives "-0.0" and ends as "0". Values that are not finite show as 0.
std::string InfoFormatNumber(double value, char32_t decimal) {
  if (!std::isfinite(value)) value = 0;
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  std::string s(buffer, r.ptr);
  if (s == "-0.0") s = "0.0";
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  // to_chars writes a point whatever the locale, so the user's separator is put in last, after the
  // steps above have looked for the point.
  if (decimal != U'.') {
    const size_t at = s.find('.');
    if (at != std::string::npos) s.replace(at, 1, Utf8(decimal));
  }
  return s;
}

uint32_t InfoViewFlags(Obj v) { return GetField<uint32_t>(v->data, kFlags); }
uint32_t InfoViewShown(Obj v) { return GetField<uint32_t>(v->data, kShown); }
int32_t InfoViewItem(Obj v, int f) { return f >= 0 && f < kInfoFields ? GetField<int32_t>(v->data, kItems + 4 * f) : 0; }
FixPoint InfoViewPosition(Obj v) { return Pt(v, kPosition); }
std::string InfoViewFieldText(Obj v, int f) {
  // Limited to the value fields 16 to 29 in the current mask; icons, the grey bar and fields not
  // shown give an empty text.
  if (f < 16 || f > 29 || !(InfoViewShown(v) & (1u << f))) return {};
  return Text(v, f);
}
int64_t InfoViewPaintCount() { return gPaints.load(); }

void InstallInfoViewClass() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

}  // namespace kip
