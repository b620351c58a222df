// MetricsDataView and MetricsInfoView: the metric table under the metrics
// window's glyph line and its row labels.
#include "kip/views/metrics_table.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device_paint.h"
#include "metrics_fields.h"
#include "kip/app/alerts.h"
#include "kip/app/resources.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/metrics/glyph_text.h"
#include "kip/metrics/metrics_line.h"
#include "kip/model/char_ops.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/glyph_text.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/value_commands.h"
#include "kip/platform/application.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "kip/views/document_view.h"
#include "kip/views/document_window.h"
#include "kip/views/font_window.h"
#include "kip/views/metrics_window.h"
#include "kip/views/overlay.h"
#include "kip/views/text_edit.h"

namespace kip {
namespace {

constexpr size_t kFont = kTextEditViewSize, kFontBB = 132, kManager = 136, kBuffer = 140, kState = 144, kCount = 148,
                 kSelX = 152, kSel = 156, kList = 160, kRecv = 164, kVertical = 168, kWindow = 172;
constexpr uint32_t kDirty = 0x1;
// These bits record which blackboard requests are registered, so that each is removed once and not
// added twice. The window's facts are followed while the window is key, "DictChanged" for as long
// as a document manager is attached.
constexpr int32_t kRecvKernFacts = 0x1, kRecvDictChanged = 0x2;
// The window's facts the table follows while its window is key.
constexpr const char* kTableFacts[] = {"KernSelection", "KernSelectedXPos", "UpdateMenus",
                                       "KernChars",     "UseKerning",       "VerticalMode"};

// Receive compares names by identity, which works because interning gives one object per text. The
// map spares interning the same text again on every fact.
Obj NameOf(const char* text) {
  static std::map<std::string, Obj> kept;
  auto it = kept.find(text);
  if (it == kept.end()) it = kept.emplace(text, InternMName(text)).first;
  return it->second;
}

using metrics_fields::Hold;
using metrics_fields::I;
using metrics_fields::O;
using metrics_fields::SetI;
using metrics_fields::SetO;

Fixed Sat(int64_t v) { return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Whole pixels of a 16.16 length (views stay far below 32767 pixels).
int PixelsOf(Fixed f) { return static_cast<int>(f >> 16); }

bool IsTable(Obj v) { return v && ObjectIsKindOf(v, kClass_MetricsDataView); }

// State that does not fit in the instance data. It is kept by object handle and dropped in
// FreeTable.
struct TableExtra {
  std::vector<MetricColumn> columns;
  int64_t paints = 0;
  std::string shown;  // the cell text as last set (what "unchanged" means)
  std::string typed;  // typed before the field exists
  bool hasTyped = false;
};
std::map<uint32_t, TableExtra>& Extras() {
  static std::map<uint32_t, TableExtra> extras;
  return extras;
}
// Looking up a table without an entry creates an empty one, so this must not be called for a table
// that has already been freed.
TableExtra& ExtraOf(Obj v) { return Extras()[ObjectHandle(v)]; }

Obj WindowOf(Obj v) {
  Obj w = O(v, kWindow);
  return w && ObjectIsKindOf(w, kClass_MetricsWin) ? w : nullptr;
}
Obj FontOf(Obj v) { return O(v, kFont); }
bool Vertical(Obj v) { return GetField<uint8_t>(v->data, kVertical) != 0; }
// The table's copy of the window's selection word (fact "KernSelection").
int32_t Selection(Obj v) { return I(v, kSel); }
int32_t SelColumn(Obj v) { return static_cast<int16_t>(static_cast<uint32_t>(Selection(v)) >> 16); }
int32_t SelRow(Obj v) { return Selection(v) & 0xFFFF; }
bool UsesKerning(Obj v) {
  Obj w = WindowOf(v);
  return w && MetricsWinUsesKerning(w);
}
void MarkDirty(Obj v) { SetI(v, kState, I(v, kState) | static_cast<int32_t>(kDirty)); }

// ---- column values ----

FixRect InkBox(Obj ch, Fixed advance, bool vertical, Obj font, bool zeroHeight) {
  FixRect b = kFixRectEmpty;
  CharGetBBox(ch, &b);
  if (b.left > b.right) {
    b.left = 0;
    b.right = advance;
  }
  if (b.bottom > b.top) {
    b.bottom = 0;
    b.top = vertical && !zeroHeight ? TagDictGetMReal(font, tag::ascent) : 0;
  }
  return b;
}

// Makes one column from a glyph and the number of the glyph before it. In vertical mode left and
// right hold the top and bottom sidebearings, so the rest of the table can treat both modes alike.
MetricColumn ColumnFor(Obj ch, int32_t previous, Obj kern, Obj font, bool vertical) {
  MetricColumn c;
  c.character = ch;
  c.number = TagDictGetLong(ch, tag::charNum);
  FixRect b = kFixRectEmpty;
  CharGetBBox(ch, &b);
  const bool empty = b.left > b.right;
  if (!vertical) {
    c.advance = TagDictGetMReal(ch, tag::width);
    c.left = empty ? 0 : b.left;
    // An advance of 600 and an outline from 50 to 520 give left 50 and right 80. A glyph without
    // an outline has left 0, and its right sidebearing is the whole advance.
    c.right = c.advance - (empty ? 0 : b.right);
  } else {
    c.advance = CharVertAdvance(ch);
    const Fixed top = b.bottom > b.top ? TagDictGetMReal(font, tag::ascent) : b.top;
    const Fixed bottom = b.bottom > b.top ? 0 : b.bottom;
    c.left = CharVertTop(ch) - top;
    c.right = bottom - CharVertBottom(ch);
  }
  // Pair values are asked for only when the pair is known; otherwise the column keeps its initial
  // kerning.
  if (previous >= 0 && kern && Send<sel::PairKnown_t>(kern, previous, c.number))
    c.kerning = Send<sel::GetPair_t>(kern, previous, c.number);
  return c;
}

// The columns of the table's glyph list (fact "KernChars").
void Load(Obj v) {
  Obj list = O(v, kList);
  const int32_t n = list ? MListSize(list) : 0;
  SetField<uint16_t>(v->data, kCount, static_cast<uint16_t>(std::min(n, 0xFFFF)));
  Obj font = FontOf(v);
  Obj kern = MetricsKerning(font, Vertical(v));
  auto& columns = ExtraOf(v).columns;
  columns.assign(static_cast<size_t>(n), MetricColumn{});
  int32_t previous = -1;
  for (int32_t i = 0; i < n; ++i) {
    Obj ch = MListAt(list, i);
    // An empty entry keeps a blank column so that indexes still match the list. The previous
    // number is not changed, so the next glyph is kerned against the last real one.
    if (!ch) continue;
    columns[static_cast<size_t>(i)] = ColumnFor(ch, previous, kern, font, Vertical(v));
    previous = columns[static_cast<size_t>(i)].number;
  }
  MarkDirty(v);
}

// ---- formatting ----

std::string FormatInUser(Fixed user) {
  char buffer[48];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, FixedToDouble(user), std::chars_format::fixed, 3);
  std::string text(buffer, r.ptr);
  TextTrimLeadingSpaces(text);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A tiny negative value such as -0.0001 is rounded to -0.000 and trimmed to -0.
  if (text == "-0") text = "0";
  // The user's decimal mark goes in last, because the trimming above looks for a point.
  TextToUserDecimal(text);
  return text;
}

std::string GlyphToken(Obj font, int32_t number) {
  std::string t;
  GlyphTextToken(number, font, &t);
  return t;
}

// The same text is painted in the cell and stored as the field's starting text. An untouched field
// therefore compares equal in Accept, whatever rounding the format made. A column or row out of
// range gives an empty text.
std::string CellTextOf(Obj v, int32_t column, int32_t row) {
  const auto& columns = ExtraOf(v).columns;
  if (column < 0 || column >= static_cast<int32_t>(columns.size())) return {};
  const MetricColumn& c = columns[static_cast<size_t>(column)];
  switch (row) {
    // The cut matches the 255 that SetCellText sets as the field's greatest length; a longer token
    // would otherwise differ from what the field can hold.
    case kRowGlyph: return GlyphToken(FontOf(v), c.number).substr(0, 255);
    case kRowAdvance: return MetricsFormatValue(FontOf(v), c.advance);
    case kRowLeft: return MetricsFormatValue(FontOf(v), c.left);
    case kRowRight: return MetricsFormatValue(FontOf(v), c.right);
    case kRowKerning: return MetricsFormatValue(FontOf(v), c.kerning);
    default: return {};
  }
}

// ---- the edit field ----

FixRect Bounds(Obj v) { return MViewBounds(v); }

// Lays the edit field over the selected cell, or parks it below the view when no cell is selected.
// It must run again whenever the selection, the x or the bounds change.
void PlaceEditor(Obj v) {
  const int32_t row = SelRow(v), column = SelColumn(v);
  const FixRect b = Bounds(v);
  // A field of one unit square, 50 units under the bottom edge, so it is out of sight but still
  // exists.
  FixRect r{b.left, b.bottom - 50 * kFixedOne, b.left + kFixedOne, b.bottom - 49 * kFixedOne};
  if (column >= 0 && row >= kRowGlyph && row <= kRowKerning) {
    const Fixed x = b.left + I(v, kSelX);
    // y grows upwards and row 1 is at the top: row 1 starts four row heights above the bottom, row
    // 5 at the bottom itself.
    const Fixed y = b.bottom + (5 - row) * kMetricRowHeight * kFixedOne;
    // The kerning row begins 61 units in, leaving room for the names of the pair that drawColumn
    // paints there.
    r = FixRect{x + (row == kRowKerning ? 61 * kFixedOne : kFixedOne), y, x + (kMetricColumnWidth - 1) * kFixedOne,
                y + kMetricRowHeight * kFixedOne - kFixedOne / 16};
  }
  Send<sel::TEViewSetEditBounds_t>(v, &r);
  uint32_t flags = Send<sel::TEViewGetFlags_t>(v) & ~(kTEDigitsOnly | kTEAlignMask);
  // The glyph row takes free text, centred; the others take numbers, aligned right. The old bits
  // were cleared above so that they do not mix with the new ones.
  flags |= row == kRowGlyph ? kTECenter : (kTERight | kTEDigitsOnly);
  Send<sel::TEViewSetFlags_t>(v, flags);
  Send<sel::TEViewSetJustify_t>(v, row == kRowGlyph ? kTECenter : kTERight);
}

// Loads the field from the columns and makes that text the new base for "unchanged". Whatever was
// typed is lost, so callers that want to keep it must accept the cell first.
void SetCellText(Obj v, bool selectAll) {
  const int32_t row = SelRow(v);
  std::string text = (SelColumn(v) >= 0 && row >= 1 && row <= 5) ? CellTextOf(v, SelColumn(v), row) : std::string();
  ExtraOf(v).shown = text;
  ExtraOf(v).hasTyped = false;
  Send<sel::TEViewSetMaxLen_t>(v, row == kRowGlyph ? 255 : 9);
  Send<sel::TEViewSetText_t>(v, text.c_str(), true);
  if (selectAll) Send<sel::TEViewSetSelection_t>(v, 0, 32767);
  PlaceEditor(v);
}

// Without a live control the text is what MetricsTableType left, or else the text last set. In the
// latter case it equals the shown text, and Accept finds nothing to do.
std::string EditText(Obj v) {
  if (TEViewControl(v)) return TEViewText(v);
  return ExtraOf(v).hasTyped ? ExtraOf(v).typed : ExtraOf(v).shown;
}

// ---- drawing ----

void PaintTable(Obj v, QPainter* p, const QRect& area) {
  p->save();
  // The port's transfer mode may be any: the table is painted over.
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->setRenderHint(QPainter::Antialiasing, false);
  p->fillRect(area, Qt::white);
  const int32_t selected = SelColumn(v);
  const auto& columns = ExtraOf(v).columns;
  const int32_t n = static_cast<int32_t>(columns.size());
  // Positions are counted from the selected column, so without a valid one the table stays white.
  if (selected >= 0 && selected < n) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    p->setFont(font);
    const double rowH = area.height() / 5.0;
    const int selX = PixelsOf(I(v, kSelX));
    auto drawColumn = [&](int32_t c, bool highlighted) {
      // With column 3 selected at x 200, column 5 starts at 200 plus two column widths.
      int left = area.left() + selX + (c - selected) * kMetricColumnWidth;
      const int right = left + kMetricColumnWidth;
      // Columns draw a line at their right side only, so the first one needs its own at the left
      // when it stands clear of the edge.
      if (c == 0 && left > area.left()) {
        --left;
        p->setPen(QPen(Qt::black, 0));
        p->drawLine(left, area.top(), left, area.bottom());
      }
      const int glyphBottom = area.top() + static_cast<int>(std::lround(rowH));
      if (highlighted) p->fillRect(QRect(QPoint(left, glyphBottom), QPoint(right - 1, area.bottom())), QColor(0xCC, 0xDC, 0xFF));
      p->fillRect(QRect(QPoint(left, area.top()), QPoint(right - 1, glyphBottom - 1)),
                  highlighted ? QColor(0x95, 0xAE, 0xDD) : QColor(0xD5, 0xD5, 0xD5));
      p->setPen(QPen(Qt::black, 0));
      p->drawLine(left, area.top(), right - 1, area.top());
      p->drawLine(right - 1, area.top(), right - 1, area.bottom());
      const MetricColumn& col = columns[static_cast<size_t>(c)];
      for (int32_t row = 1; row <= 5; ++row) {
        // Each edge is rounded from the full height, not added up from rounded rows. The bottom of
        // one row is then exactly the top of the next, with no gaps.
        const int top = area.top() + static_cast<int>(std::lround((row - 1) * rowH));
        const int bottom = area.top() + static_cast<int>(std::lround(row * rowH));
        const QRect text(left + 3, top + 1, kMetricColumnWidth - 7, bottom - top - 1);
        const QString value = QString::fromStdString(CellTextOf(v, c, row));
        if (row == kRowGlyph) {
          p->drawText(text, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, value);
        } else if (row == kRowKerning) {
          if (c > 0) {
            const std::string pair = GlyphToken(FontOf(v), columns[static_cast<size_t>(c) - 1].number) +
                                     GlyphToken(FontOf(v), col.number);
            p->drawText(QRect(left + 3, top + 1, 57, bottom - top - 1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        QString::fromStdString(pair));
            p->drawText(QRect(left + 64, top + 1, kMetricColumnWidth - 68, bottom - top - 1),
                        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, value);
          }
        } else {
          p->drawText(text, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, value);
        }
        p->drawLine(left, bottom - 1, right - 2, bottom - 1);
      }
    };
    // Only the columns near the visible area are drawn.
    for (int32_t c = selected - 1; c >= 0; --c) {
      if (area.left() + selX + (c - selected) * kMetricColumnWidth < area.left() - 120) break;
      drawColumn(c, false);
    }
    for (int32_t c = selected + 1; c < n; ++c) {
      if (area.left() + selX + (c - selected + 1) * kMetricColumnWidth > area.right() + 121) break;
      drawColumn(c, false);
    }
    // Drawn last, so that its highlight and lines lie over its neighbours.
    drawColumn(selected, true);
  }
  p->restore();
}

// The selected column scrolled into the visible area (the new x is posted).
void ScrollSelectedIntoView(Obj v) {
  const FixRect b = Bounds(v);
  const Fixed width = b.right - b.left;
  Fixed x = I(v, kSelX);
  // A column past the right edge is moved until it just fits. In a view narrower than a column
  // that would be negative, so 0 is used and the column's left part shows.
  if (x < 0) x = 0;
  else if (x + kMetricColumnWidth * kFixedOne > width) x = std::max<Fixed>(0, width - kMetricColumnWidth * kFixedOne);
  if (x != I(v, kSelX)) MetricsTableSetSelectedX(v, x);
}

// The drawing buffer: a buffer overlay over the layer that paints the
// table.  Its canvas covers the view's bounds at one pixel per unit.
void PaintLayer(Obj, intptr_t data, uint16_t, uint16_t, const FixRect*, FixRect* result) {
  Obj v = ObjectFromHandle(static_cast<uint32_t>(data));
  if (!IsTable(v)) return;
  QRect area;
  QPainter* p = ViewDevicePainter(v, &area);
  if (!p || area.width() <= 0 || area.height() <= 0) return;
  PaintTable(v, p, area);
  ++ExtraOf(v).paints;
  *result = Bounds(v);
}

// The buffer starts at one unit square; SizeBuffer gives it its real size before it is first used.
Obj NewDrawingBuffer(Obj v) {
  InstallOverlayClasses();
  Obj layer = NewOverlay(nullptr);
  HeldRef hold(layer);
  Send<sel::OVSetDrawProc_t>(layer, &PaintLayer, static_cast<intptr_t>(ObjectHandle(v)));
  const FixRect unit{0, 0, kFixedOne, kFixedOne};
  return NewBufferOverlay(0, 0, kFixedOne, kFixedOne, unit, 32, layer);
}

// The buffer follows the view's bounds; false when it cannot.
bool SizeBuffer(Obj v) {
  Obj buffer = O(v, kBuffer);
  if (!buffer) return false;
  // An empty or inverted view still gets one pixel each way, and 32767 is the largest whole number
  // that 16.16 can hold.
  const FixRect b = Bounds(v);
  const FixPoint size{FixedFromInt(std::clamp(PixelsOf(b.right - b.left), 1, 32767)),
                      FixedFromInt(std::clamp(PixelsOf(b.top - b.bottom), 1, 32767))};
  const FixPoint origin{b.left, b.bottom}, scale{kFixedOne, kFixedOne};
  Obj canvas = OverlayBufferCanvas(buffer);
  FixPoint co{}, cs{};
  FixRect pr{}, cb{};
  if (canvas) Send<sel::MCanvasGetParms_t>(canvas, &co, &cs, &pr, &cb);
  // Same size and same origin: the canvas and its pixels are kept. This is the usual case, since
  // the check runs at every paint.
  if (canvas && pr.right == size.x && pr.top == size.y && co.x == origin.x && co.y == origin.y) return true;
  // Marked before the resize, since the pixels drawn for the old size or place no longer fit.
  MarkDirty(v);
  // The buffer draws in colour as the view's own canvas does (an offscreen
  // canvas takes the colour of the port's canvas when it is made).
  bool ok = false;
  PortSave();
  // A failure is caught so that the port saved above is restored in any event, and is then raised
  // again.
  const CaughtFailure f = CatchFailure([&] {
    if (Obj own = Send<sel::_MViewGetCanvas_t>(v)) PortSetCanvas(own);
    ok = Send<sel::OVBufferResize_t>(buffer, &origin, &scale, &size) && OverlayBufferCanvas(buffer);
  });
  PortRestore();
  if (f.failed) RaiseFailure(f.code, f.value);
  return ok;
}

// Paints the table into the buffer (nothing is copied to the screen).
void RepaintBuffer(Obj v) {
  if (!SizeBuffer(v)) RaiseFailure(kFailNoMemory, 0);
  // Scrolling comes before the drawing because the columns are placed from the selected x. The
  // dirty bit is cleared at the end, so a mark set by the scroll itself is covered by this paint.
  ScrollSelectedIntoView(v);
  const FixRect b = Bounds(v);
  FixRect r;
  Send<sel::OVDraw_t>(O(v, kBuffer), nullptr, static_cast<uint16_t>(kOVDraw | kOVRefresh | kOVSkipSelf), 1, &b, &r);
  SetI(v, kState, I(v, kState) & ~static_cast<int32_t>(kDirty));
}

// A paint copies the buffer; it is painted again first only when something
// changed.
void DrawTable(Obj v, const FixRect* rect, int16_t) {
  if (!SizeBuffer(v)) return;  // no buffer: nothing to show
  if (I(v, kState) & kDirty) RepaintBuffer(v);
  const FixRect area = rect ? *rect : Bounds(v);
  FixRect r;
  Send<sel::OVDraw_t>(O(v, kBuffer), nullptr, static_cast<uint16_t>(kOVDraw | kOVRestoring), 1, &area, &r);
  // The paint may follow a move or a resize, so the field is laid over its cell again.
  PlaceEditor(v);
}

// Brings the buffer up to date and has the screen copy it (the view's own
// invalidation would mark the buffer out of date again).
void UpdateTable(Obj v) {
  if (I(v, kState) & kDirty) RepaintBuffer(v);
  SendAs<sel::MViewInvalidate_t>(kClass_TextEditView, v, nullptr);
}

void InvalidateLine(Obj v) {
  if (Obj w = WindowOf(v)) Send<sel::WinInvalidate_t>(w);
}

// ---- alerts ----

bool Refuse(const char* key, const char* explanation = nullptr) {
  const std::string k = key;
  if (explanation) {
    const std::string e = explanation;
    AlertShow(0x30, nullptr, nullptr, nullptr, k, &e);
  } else {
    AlertShow(0x30, nullptr, nullptr, nullptr, k, nullptr);
  }
  return false;
}
bool Bad() { return Refuse("The value is bad."); }
bool OutOfRange() { return Refuse("Cannot use this value", "The value is out of range. Enter another value and try again."); }

// ---- performing ----

Obj ManagerOf(Obj v) {
  if (Obj m = O(v, kManager)) return m;
  Obj w = WindowOf(v);
  Obj line = w ? MetricsWinGetAView(w, 0) : nullptr;
  return line ? DVGetDocMan(line) : nullptr;
}

// The command is released on both paths: a failure is caught, the reference given up, and the
// failure raised again.
void Perform(Obj manager, Obj command) {
  if (!command) return;
  ObjectRetain(command);
  const CaughtFailure f =
      CatchFailure([&] { MetricsInFontHistory(manager, [&] { Send<sel::DMPerformCommand_t>(manager, command); }); });
  ObjectRelease(command);
  if (f.failed) RaiseFailure(f.code, f.value);
}

Matrix Move(Fixed dx, Fixed dy) {
  Matrix m = MatrixFixedIdentity();
  MatrixSetTranslate(&m, dx, dy);
  return m;
}

// Width edits: the advance (or vertWidth) put with its change record.
void PutMetric(Obj command, Obj ch, uint16_t t, Fixed value) {
  Send<sel::TDCPutMReal_t>(command, ch, t, 0, value);
  Send<sel::TDCDictChanged_t>(command, ch, t);
}

}  // namespace

// ---- shared with the keys and the tool ----


void MetricsInFontHistory(Obj manager, const std::function<void()>& fn) {
  Obj bb = manager ? Send<sel::DMAttachFontBB_t>(manager) : nullptr;
  const bool push = bb && AppTopBlackBoard() != bb;
  if (push) AppPushBB(bb);
  const CaughtFailure f = CatchFailure(fn);
  // The pop is made only if the blackboard is still on top, so that something fn left above it is
  // not removed in its place. The detach balances the attach even after a failure.
  if (push && AppTopBlackBoard() == bb) AppPopBB();
  if (bb) Send<sel::DMDetachFontBB_t>(manager);
  if (f.failed) RaiseFailure(f.code, f.value);
}

Obj MetricsWinUndoCommand(Obj w, bool redo) {
  Obj line = w ? MetricsWinGetAView(w, 0) : nullptr;
  Obj manager = line ? DVGetDocMan(line) : nullptr;
  if (!manager) return nullptr;
  Obj command = nullptr;
  MetricsInFontHistory(manager, [&] {
    command = redo ? Send<sel::DMCmdStkGetRedoCmd_t>(manager) : Send<sel::DMCmdStkGetUndoCmd_t>(manager);
  });
  return command;
}

// Takes a difference, not a new value, and adds it to what the glyph holds now: width 500 with 20
// gives 520. The command numbers 575 and 577 are among those MetricsUndoableNumber accepts.
void MetricsChangeAdvance(Obj manager, Obj ch, Fixed d, bool vertical) {
  if (!ch || d == 0) return;
  Obj cmd = NewCommand(kClass_TDictCmd, manager, vertical ? 577 : 575);
  const uint16_t t = vertical ? tag::vertWidth : tag::width;
  PutMetric(cmd, ch, t, TagDictGetMReal(ch, t) + d);
  Perform(manager, cmd);
}

// Changes the left or top sidebearing and keeps the opposite one by changing the advance by the
// same amount. With advance 600, an outline from 50 to 520 and d 10, the outline moves to 60 to
// 530 and the advance becomes 610: left 60, right still 80.
void MetricsChangeLeft(Obj manager, Obj ch, Fixed d, bool vertical) {
  if (!ch || d == 0) return;
  if (vertical) {
    Obj cmd = NewCommand(kClass_TDictCmd, manager, 1005);
    PutMetric(cmd, ch, tag::vertWidth, TagDictGetMReal(ch, tag::vertWidth) + d);
    PutMetric(cmd, ch, tag::vertOrigin, TagDictGetMReal(ch, tag::vertOrigin) + d);
    Perform(manager, cmd);
    return;
  }
  Obj cmd = CharApplyEdit(ch, nullptr, LayerPath(), 0x08000000u, Move(d, 0), kNoJoin, manager, nullptr, 1005);
  // When the edit yields no command, a plain one is made so that the width still changes.
  // Otherwise the width joins the outline's command, and one undo takes back both.
  if (!cmd) cmd = NewCommand(kClass_TDictCmd, manager, 1005);
  PutMetric(cmd, ch, tag::width, TagDictGetMReal(ch, tag::width) + d);
  Perform(manager, cmd);
}

void MetricsChangeVerticalTop(Obj manager, Obj ch, Fixed d) {
  if (!ch || d == 0) return;
  Obj cmd = NewCommand(kClass_TDictCmd, manager, 577);
  // Added in 64 bits and held to the 32-bit range, so a large d cannot wrap round.
  PutMetric(cmd, ch, tag::vertWidth, Sat(int64_t{TagDictGetMReal(ch, tag::vertWidth)} + d));
  PutMetric(cmd, ch, tag::vertOrigin, Sat(int64_t{TagDictGetMReal(ch, tag::vertOrigin)} + d));
  Perform(manager, cmd);
}

// Unlike the functions above, this takes the new kerning itself and not a difference. A null
// kerning table is ignored.
void MetricsChangeKerning(Obj manager, Obj kern, int32_t first, int32_t second, Fixed value) {
  if (!kern) return;
  Obj cmd = NewCommand(kClass_MDictCmd, manager, 1021);
  HeldRef hold(cmd);
  CmdPutKernPair(cmd, kern, first, second, value);
  CmdKernPairChanged(cmd, kern, first, second);
  MetricsInFontHistory(manager, [&] { Send<sel::DMPerformCommand_t>(manager, cmd); });
}

namespace {

// Applies the field's text to the selected cell. True means done or nothing to do, including no
// cell, no window or unchanged text; false means that the value was refused and an alert shown.
// Nothing is changed in that case, as the checks come before the command.
bool Accept(Obj v) {
  const int32_t column = SelColumn(v), row = SelRow(v);
  const auto& columns = ExtraOf(v).columns;
  if (column < 0 || column >= static_cast<int32_t>(columns.size()) || row < 1 || row > 5) return true;
  const std::string text = EditText(v);
  if (text == ExtraOf(v).shown) return true;
  Obj w = WindowOf(v);
  Obj font = FontOf(v);
  if (!w || !font) return true;
  // A copy, not a reference: performing a command can bring a change fact back to Receive, which
  // reloads the columns while c is still in use.
  const MetricColumn c = columns[static_cast<size_t>(column)];
  const bool vertical = Vertical(v);
  Obj manager = ManagerOf(v);
  bool ok = true;
  if (row == kRowGlyph) {
    const int32_t maxChars = TagDictGetLong(font, tag::maxChars);
    struct Found {
      int32_t glyph = -1;
      bool seen = false;
    } found;
    ParseGlyphTextWithSource(
        text,
        [](int32_t glyph, std::u16string_view, size_t position, size_t, void* data) {
          auto* f = static_cast<Found*>(data);
          // The parser reports glyph after glyph, and the first report decides. It counts only if
          // it starts at position 0, so text that begins with something else is out of range.
          if (f->seen) return;
          f->seen = true;
          if (position == 0) f->glyph = glyph;
        },
        font, &found);
    int32_t number = found.glyph;
    if (number < 0 || number >= maxChars) number = -1;
    if (number == c.number) return true;
    if (number < 0) return OutOfRange();
    Obj ch = FontGetChar(font, number, nullptr, 1);
    if (!ch) return OutOfRange();
    Obj list = MetricsWinGlyphList(w);
    Obj copy = Send<sel::NewMList_t>(kClass_MList);
    HeldRef hold(copy);
    for (int32_t i = 0, n = list ? MListSize(list) : 0; i < n; ++i) MListInsLast(copy, i == column ? ch : MListAt(list, i));
    MetricsWinReplaceGlyphList(w, copy, Selection(v));
    return true;
  }
  Fixed value = 0;
  if (!MetricsParseValue(font, text, &value)) return Bad();
  switch (row) {
    case kRowAdvance:
      if (value < 0 || value > kMetricLimit) return OutOfRange();
      // Text such as 500.0 differs from the shown 500 but gives the same value; no command is made
      // for it. The command takes a difference, hence the subtraction.
      if (value != c.advance) MetricsChangeAdvance(manager, c.character, value - c.advance, vertical);
      break;
    case kRowLeft:
    case kRowRight: {
      const FixRect box = InkBox(c.character, c.advance, vertical, font, true);
      const Fixed extent = vertical ? box.top - box.bottom : box.right - box.left;
      const Fixed left = row == kRowLeft ? value : c.left, right = row == kRowRight ? value : c.right;
      // The advance this edit would give, in 64 bits. With left 50, outline 470 and right 80 it is
      // 600; typing -560 for left would give -10, which is refused.
      const int64_t advance = int64_t{left} + extent + right;
      if (value < -kMetricLimit || int64_t{value} > int64_t{kMetricLimit} - extent || advance < 0 || advance > kMetricLimit)
        return OutOfRange();
      // A new left side moves the outline along with the advance, while a new right side changes
      // the advance alone.
      if (row == kRowLeft && value != c.left) MetricsChangeLeft(manager, c.character, value - c.left, vertical);
      if (row == kRowRight && value != c.right) MetricsChangeAdvance(manager, c.character, value - c.right, vertical);
      break;
    }
    case kRowKerning: {
      if (value < -kMetricLimit || value > kMetricLimit) return OutOfRange();
      // The first column has no pair; what was typed there is dropped when the cell is reloaded
      // below.
      if (column == 0 || value == c.kerning) break;
      MetricsChangeKerning(manager, MetricsKerning(font, vertical), columns[static_cast<size_t>(column) - 1].number,
                           c.number, value);
      break;
    }
    default: break;
  }
  // The facts of the change reload the columns; the cell shows the result.
  Load(v);
  SetCellText(v, false);
  InvalidateLine(v);
  UpdateTable(v);
  MetricsMenuState(w, false);
  return ok;
}

// After a refusal the table gets the keys back, so the user can correct the value; callers must
// not move the selection when this returns false.
bool AcceptOrRefocus(Obj v) {
  const bool ok = Accept(v);
  if (!ok) {
    if (Obj w = WindowOf(v)) Send<sel::MWinSetFirstResponder_t>(w, v);
  }
  return ok;
}

// Column 2 and row 4 are packed as 0x00020004; the mask keeps the row out of the column's half.
// The table's own copy is not touched here but follows from the window's fact.
void PostSelection(Obj v, int32_t column, int32_t row) {
  Obj w = WindowOf(v);
  if (!w) return;
  MetricsWinSetSelection(w, static_cast<int32_t>((static_cast<uint32_t>(column) << 16) | (static_cast<uint32_t>(row) & 0xFFFF)));
}

void MoveCell(Obj v, int32_t dc, int32_t dr) {
  const int32_t n = MetricsTableColumnCount(v);
  if (n == 0 || SelColumn(v) < 0) return;
  int32_t column = SelColumn(v) + dc, row = SelRow(v);
  // With no row selected, down starts from 0 and reaches row 1, and up starts from 6 and reaches
  // row 5. A sideways move keeps -1, which is posted as no row.
  if (row < 1 || row > 5) row = dr != 0 ? (dr > 0 ? 0 : 6) : -1;
  row += dr;
  if (dr != 0) {
    if (row < 1) row = 5;
    if (row > 5) row = 1;
  }
  // With kerning off, row 5 is skipped: down from 4 goes to 1, and up from 1 goes to 4.
  if (!UsesKerning(v) && row == kRowKerning) row = dr > 0 ? 1 : dr < 0 ? 4 : -1;
  if (column < 0) column = n - 1;
  if (column >= n) column = 0;
  // The difference is taken before the new selection is posted, while SelColumn still gives the
  // old column.
  MetricsTableSetSelectedX(v, I(v, kSelX) + (column - SelColumn(v)) * kMetricColumnWidth * kFixedOne);
  PostSelection(v, column, row < 0 ? static_cast<int32_t>(kNoRow) : row);
  SetCellText(v, true);
  UpdateTable(v);
  InvalidateLine(v);
}

// The field's key reaches the table once through the field's forwarding
// and may come again as the host's own key event right after the first
// was handled: the same key within a few milliseconds of the end of its
// handling is one press (a key's auto-repeat is far slower).
struct LastKey {
  uint32_t view = 0;
  int32_t key = 0;
  uint16_t mods = 0;
  std::chrono::steady_clock::time_point done;
};
LastKey gLastKey;
bool RepeatedDelivery(Obj v, int32_t key, uint16_t mods) {
  return gLastKey.view == ObjectHandle(v) && gLastKey.key == key && gLastKey.mods == mods &&
         std::chrono::steady_clock::now() - gLastKey.done < std::chrono::milliseconds(5);
}
void KeyHandled(Obj v, int32_t key, uint16_t mods) {
  gLastKey = LastKey{ObjectHandle(v), key, mods, std::chrono::steady_clock::now()};
}

void HandleKey(Obj v, int32_t key, uint16_t mods);

void KeyDown(Obj v, int32_t key) {
  if (MetricsTableColumnCount(v) == 0) return;
  const uint16_t mods = AppModifiers();
  // Character keys are let through, so a letter typed twice in quick succession is not lost.
  if (key >= 0x1000 && RepeatedDelivery(v, key, mods)) return;
  HandleKey(v, key, mods);
  // The time is taken after the handling, so a slow repaint does not use up the few milliseconds
  // in which a second delivery is recognised.
  KeyHandled(v, key, mods);
}

void HandleKey(Obj v, int32_t key, uint16_t mods) {
  const bool arrow = key >= 0x1025 && key <= 0x1028;
  // With Alt, the arrows change the value in place: up and right raise it, down and left lower it.
  // The field is then loaded afresh from the columns.
  if (arrow && (mods & kModAlt)) {
    int32_t amount = (key == 0x1026 || key == 0x1027) ? 1 : -1;
    if (mods & kModShift) amount *= 10;
    if (SelColumn(v) >= 0 && SelRow(v) >= 1 && SelRow(v) <= 5)
      if (Obj w = WindowOf(v)) MetricsNudgeValue(w, SelColumn(v), SelRow(v), amount);
    SetCellText(v, true);
    UpdateTable(v);
    return;
  }
  switch (key) {
    case 0x1026:  // up
    case 0x1028:  // down
      if (AcceptOrRefocus(v)) MoveCell(v, 0, key == 0x1026 ? -1 : 1);
      return;
    case 0x1009:  // Tab
      if (AcceptOrRefocus(v)) MoveCell(v, (mods & kModShift) ? -1 : 1, 0);
      return;
    case 0x100D:  // Return
    case 0x1003:  // Enter
      // The cell stays selected and its whole text is marked, so the next number typed replaces
      // it.
      if (AcceptOrRefocus(v)) Send<sel::TEViewSetSelection_t>(v, 0, 32767);
      return;
    default: return;  // the field has it
  }
}

int32_t MouseDown(Obj v, MouseEvent* e) {
  if (SelColumn(v) < 0) return 0;
  FixPoint pt{e->x, e->y};
  Send<sel::MViewPointFromView_t>(v, nullptr, e->x, e->y, &pt);
  const FixRect b = Bounds(v);
  const double dx = FixedToDouble(pt.x - b.left - I(v, kSelX));
  // Rounds down rather than towards zero: a click 10 units left of the selected column gives -1
  // and finds the neighbour, where a plain cast would give 0.
  const int32_t column = SelColumn(v) + static_cast<int32_t>(std::floor(dx / kMetricColumnWidth));
  const int32_t n = MetricsTableColumnCount(v);
  if (column < 0 || column >= n) {
    // A click beside the columns accepts the cell and then leaves the row, but keeps the column.
    if (AcceptOrRefocus(v)) PostSelection(v, SelColumn(v), kNoRow);
    return 1;
  }
  const double rowH = FixedToDouble(b.top - b.bottom) / 5;
  // Counted from the bottom: with rows of 14, a click 30 above the bottom is in band 2, so row 3.
  // The clamp takes care of the top edge, where the result would be 0.
  const int32_t row = std::clamp(5 - static_cast<int32_t>(std::floor(FixedToDouble(pt.y - b.bottom) / rowH)), 1, 5);
  MetricsTableSelectCell(v, column, row);
  return 1;
}

// The columns, selection and mode from the window's facts.
void Receive(Obj v, Obj name, Obj value) {
  Obj w = WindowOf(v);
  const bool rowSelected = SelRow(v) >= kRowGlyph && SelRow(v) <= kRowKerning;
  if (name == NameOf("KernChars")) {
    Hold(v, kList, value && ObjectIsKindOf(value, kClass_MList) ? value : nullptr);
    Load(v);
    if (rowSelected) SetCellText(v, true);
  } else if (name == NameOf("KernSelection")) {
    SetI(v, kSel, NumberGetInteger(value));
    SetCellText(v, true);
    MarkDirty(v);
  } else if (name == NameOf("KernSelectedXPos")) {
    SetI(v, kSelX, NumberGetReal(value));
    MarkDirty(v);
    PlaceEditor(v);
  } else if (name == NameOf("UseKerning")) {
    // Kerning off: the kerning cell is left (its edit accepted first).
    if (SelRow(v) == kRowKerning && value != NameOf("Yes")) {
      // A failure is swallowed here, so the kerning cell is left whether or not its edit could be
      // applied.
      CatchFailure([&] { Accept(v); });
      PostSelection(v, SelColumn(v), kNoRow);
    }
    MarkDirty(v);
  } else if (name == NameOf("VerticalMode")) {
    SetField<uint8_t>(v->data, kVertical, value == NameOf("Yes") ? 1 : 0);
    Load(v);
    if (rowSelected) SetCellText(v, false);
  } else if (name == NameOf("UpdateMenus")) {
    if (w) MetricsMenuState(w, false);
    return;
  } else {
    // "DictChanged": a glyph of the table, its font or kerning changed.
    Obj font = FontOf(v);
    if (!value) return;
    bool mine = value == font || value == MetricsKerning(font, Vertical(v));
    if (!mine && ObjectIsKindOf(value, kClass_GenericCharacter)) {
      // The same glyph may stand in several columns or in none; a change to a glyph outside the
      // table is ignored.
      for (const MetricColumn& c : ExtraOf(v).columns) mine = mine || c.character == value;
    }
    if (!mine) return;
    // Checked before the reload. Text still being typed is kept when the font changes underneath
    // it, and only an untouched field takes the new value.
    const bool typing = EditText(v) != ExtraOf(v).shown;
    Load(v);
    if (!typing && rowSelected) SetCellText(v, false);
  }
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

// The bit in kRecv makes repeated calls harmless: requests are added or removed only when the
// state really changes. Without a blackboard nothing is done and the bit stays as it is.
void ListenToFacts(Obj v, bool on) {
  Obj fbb = O(v, kFontBB);
  const bool listening = (I(v, kRecv) & kRecvKernFacts) != 0;
  if (!fbb || on == listening) return;
  for (const char* fact : kTableFacts) {
    if (on) BBRequestAdd(fbb, NameOf(fact), v, sel::BBReceiver);
    else BBRequestRemove(fbb, NameOf(fact), v);
  }
  SetI(v, kRecv, on ? (I(v, kRecv) | kRecvKernFacts) : (I(v, kRecv) & ~kRecvKernFacts));
}

// Becoming key: the selected column's x is posted, the table listens to the
// window's facts, the Magnification menu takes the metrics rows and the
// window's first menu pass runs.
void BecomeKey(Obj v) {
  SendAs<sel::MViewBecomeKey_t>(kClass_TextEditView, v);
  Obj w = WindowOf(v);
  if (w) {
    // Whatever changed while another window was key.
    Hold(v, kList, MetricsWinGlyphList(w));
    SetI(v, kSel, MetricsWinSelection(w));
    SetField<uint8_t>(v->data, kVertical, MetricsWinVertical(w) ? 1 : 0);
    Load(v);
  }
  ListenToFacts(v, true);
  // Posted after the listening has begun, so that the fact comes back to this table.
  MetricsTableSetSelectedX(v, I(v, kSelX));
  if (MMenu* menu = ActiveMenu()) {
    // Emptied first, or the rows would be added again each time the window becomes key.
    menu->DeleteAll(700);
    VNMenuInsStrMenu(*menu, 700, "MetricsMagnifyMenu");
    Obj line = w ? MetricsWinGetAView(w, 0) : nullptr;
    if (line) menu->SetValue(700, MetricsMagnifyIndex(MetricsOLViewScale(line)));
  }
  if (w) MetricsMenuState(w, true);
  SetCellText(v, false);
}

void ResignKey(Obj v) {
  // The "DictChanged" request is kept, so glyph edits made in other windows still reach the table.
  ListenToFacts(v, false);
  SendAs<sel::MViewResignKey_t>(kClass_TextEditView, v);
}

void SetDocMan(Obj v, Obj manager) {
  // The old manager is let go in reverse order: requests removed, blackboard detached, pointer
  // cleared. This happens before Hold takes the new manager, while the old one is still held and
  // can be sent the detach.
  if (Obj old = O(v, kManager)) {
    if (Obj fbb = O(v, kFontBB)) {
      ListenToFacts(v, false);
      if (I(v, kRecv) & kRecvDictChanged) BBRequestRemove(fbb, InternMName("DictChanged"), v);
      SetI(v, kRecv, I(v, kRecv) & ~kRecvDictChanged);
      Send<sel::DMDetachFontBB_t>(old);
      SetO(v, kFontBB, nullptr);
    }
  }
  Hold(v, kManager, manager);
  if (!manager) return;
  if (Obj fbb = Send<sel::DMAttachFontBB_t>(manager)) {
    SetO(v, kFontBB, fbb);
    BBRequestAdd(fbb, InternMName("DictChanged"), v, sel::BBReceiver);
    SetI(v, kRecv, I(v, kRecv) | kRecvDictChanged);
  }
}

void FreeTable(Obj v) {
  // Goes first, while the font blackboard and the manager are still in their fields. A failure is
  // swallowed so that the rest is still given up.
  CatchFailure([&] { SetDocMan(v, nullptr); });
  Hold(v, kBuffer, nullptr);
  Hold(v, kList, nullptr);
  Hold(v, kFont, nullptr);
  // The window is stored without a reference, so it is just cleared, unlike the fields set through
  // Hold.
  SetO(v, kWindow, nullptr);
  Extras().erase(ObjectHandle(v));
  SendAs<sel::Free_t>(kClass_TextEditView, v);
}

Obj NewTable(ClassIndex cls, const FixRect* frame, Obj window, Obj font) {
  const FixRect f = *frame;
  const FixRect empty{0, 0, 0, 0};
  Obj v = SendAs<sel::NewTextEditView_t>(kClass_TextEditView, cls, &f, &empty, 0x8Au);
  SetO(v, kWindow, window);
  Hold(v, kFont, font);
  // Vertical mode starts as the window's (which opens as preference 25 says).
  SetField<uint8_t>(v->data, kVertical, window && MetricsWinVertical(window) ? 1 : 0);
  SetI(v, kSelX, 0);
  // Without a window the selection starts as column -1, row 0: nothing selected.
  SetI(v, kSel, window ? MetricsWinSelection(window) : static_cast<int32_t>(0xFFFF0000u));
  SetI(v, kState, static_cast<int32_t>(kDirty));
  Hold(v, kBuffer, NewDrawingBuffer(v));
  Hold(v, kList, window ? MetricsWinGlyphList(window) : nullptr);
  // Needs the font, list and mode set above. The window's facts are not followed yet; that begins
  // when the view becomes key.
  Load(v);
  return v;
}

// ---- the row labels ----

// The window of each row-label view (MView's instance data is full).
std::map<uint32_t, uint32_t>& InfoWindows() {
  static std::map<uint32_t, uint32_t> windows;
  return windows;
}

void DrawLabels(Obj v, const FixRect*, int16_t) {
  QRect area;
  QPainter* p = ViewDevicePainter(v, &area);
  if (!p) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->fillRect(area, QColor(0xD5, 0xD5, 0xD5));
  p->setPen(QPen(Qt::black, 0));
  p->drawLine(area.left(), area.top(), area.right() - 2, area.top());
  p->drawLine(area.right(), area.top(), area.right(), area.top() + 70);
  for (int y : {14, 28, 42, 56, 70}) p->drawLine(area.left(), area.top() + y - 1, area.right() - 3, area.top() + y - 1);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(13);
  p->setFont(font);
  const auto it = InfoWindows().find(ObjectHandle(v));
  // The window is kept by handle and its class checked before use; if it is not a metrics window,
  // the horizontal labels are shown.
  Obj w = it == InfoWindows().end() ? nullptr : ObjectFromHandle(it->second);
  const bool vertical = w && ObjectIsKindOf(w, kClass_MetricsWin) && MetricsWinVertical(w);
  const char* labels[5] = {"Glyph:", vertical ? "Height:" : "Width:", vertical ? "Top:" : "Left:",
                           vertical ? "Bottom:" : "Right:", "Kerning:"};
  for (int i = 0; i < 5; ++i) {
    std::string text = LocStringUtf8("Metrics", labels[i]);
    if (text.empty()) text = labels[i];
    p->drawText(QRect(area.left() + 8, area.top() + i * kMetricRowHeight, area.width() - 8, kMetricRowHeight),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(text));
  }
  p->restore();
}

// The table's tooltip: what the cells are for, and when a change applies.
const char16_t* HelpString(Obj, Fixed, Fixed) {
  // Built at the first call and kept, so the pointer returned stays valid. The language is also
  // fixed at that moment.
  static const std::u16string text = [] {
    auto localized = [](const char* key) {
      std::string t = LocStringUtf8("Help", key);
      return t.empty() ? std::string(key) : t;
    };
    const std::string help = localized("Enter numbers into these cells to exactly specify metrics values.");
    const std::string hint = localized("Hint: In some cases, changes may not take effect until you press Return.");
    return QString::fromStdString(help + "\n" + hint).toStdU16String();
  }();
  return text.c_str();
}

void Install() {
  InstallTextEditClasses();
  const ClassIndex c = kClass_MetricsDataView;
  SetMethod<sel::NewMetricsDataView_t>(c, &NewTable);
  SetMethod<sel::MetricsDataViewSetup_t>(c, [](Obj v) {
    MarkDirty(v);
    // A table that cannot get its buffer fails here, at setup, rather than staying blank later.
    if (!SizeBuffer(v)) RaiseFailure(kFailNoMemory, 0);
    UpdateTable(v);
  });
  SetMethod<sel::DVSetDocMan_t>(c, &SetDocMan);
  SetMethod<sel::MetricsSetData_t>(c, [](Obj v, int32_t column, const MetricColumn* d) {
    auto& columns = ExtraOf(v).columns;
    const int32_t n = static_cast<int32_t>(columns.size());
    if (!d || column < 0 || column >= n) return;
    const int32_t previous = column > 0 ? columns[static_cast<size_t>(column) - 1].number : -1;
    // The metrics belong to the glyph, so they go to every column that shows it. Kerning belongs
    // to the pair: in A V A V, setting column 1 also sets the kerning of column 3, where V again
    // follows A.
    for (int32_t i = 0; i < n; ++i) {
      MetricColumn& c = columns[static_cast<size_t>(i)];
      if (c.number == d->number) {
        c.character = d->character;
        c.advance = d->advance;
        c.left = d->left;
        c.right = d->right;
      }
    }
    if (column > 0)
      for (int32_t i = 1; i < n; ++i)
        if (columns[static_cast<size_t>(i)].number == d->number && columns[static_cast<size_t>(i) - 1].number == previous)
          columns[static_cast<size_t>(i)].kerning = d->kerning;
    MarkDirty(v);
  });
  SetMethod<sel::MetricsGetData_t>(c, [](Obj v, int32_t column, MetricColumn* out) {
    const auto& columns = ExtraOf(v).columns;
    if (column < 0 || column >= static_cast<int32_t>(columns.size())) return false;
    // A null out asks only whether the column exists.
    if (out) {
      *out = columns[static_cast<size_t>(column)];
      // The number is read again from the glyph, in case it was renumbered after the columns were
      // loaded.
      if (out->character && TagDictKnown(out->character, tag::charNum))
        out->number = TagDictGetLong(out->character, tag::charNum);
    }
    return true;
  });
  SetMethod<sel::MetricsAcceptCell_t>(c, &Accept);
  SetMethod<sel::MetricsForceUpdate_t>(c, &MarkDirty);
  SetMethod<sel::ApexViewUpdate_t>(c, &UpdateTable);
  SetMethod<sel::MViewDraw_t>(c, &DrawTable);
  // An invalidated table is painted again, not copied.
  SetMethod<sel::MViewInvalidate_t>(c, [](Obj v, const FixRect* r) {
    MarkDirty(v);
    SendAs<sel::MViewInvalidate_t>(kClass_TextEditView, v, r);
  });
  SetMethod<sel::MViewSizeTo_t>(c, [](Obj v, Fixed w, Fixed h) {
    SendAs<sel::MViewSizeTo_t>(kClass_TextEditView, v, w, h);
    MarkDirty(v);
  });
  SetMethod<sel::MRespMouseDown_t>(c, &MouseDown);
  SetMethod<sel::MRespKeyDown_t>(c, &KeyDown);
  SetMethod<sel::BBReceiver_t>(c, &Receive);
  SetMethod<sel::MRespResignFirstResponder_t>(c, [](Obj v) {
    // Giving up the keys applies the edit, but neither a refusal nor a failure holds it back.
    CatchFailure([&] { Accept(v); });
    return SendAs<sel::MRespResignFirstResponder_t>(kClass_TextEditView, v);
  });
  SetMethod<sel::MViewBecomeKey_t>(c, &BecomeKey);
  SetMethod<sel::MViewResignKey_t>(c, &ResignKey);
  // Leaving the window: the cell is accepted (a refused value keeps the
  // window key) and no row stays selected.
  SetMethod<sel::MViewCanResignKey_t>(c, [](Obj v) {
    bool ok = true;
    // If Accept raises a failure, ok stays true and the window may lose key; only a refused value
    // keeps it.
    CatchFailure([&] { ok = Accept(v); });
    if (ok && SelColumn(v) >= 0 && SelRow(v) != static_cast<int32_t>(kNoRow)) PostSelection(v, SelColumn(v), kNoRow);
    return ok;
  });
  SetMethod<sel::MRespModifiersChanged_t>(c, [](Obj v, uint16_t mods) {
    if (Obj w = WindowOf(v)) MetricsWinSelectTool(w, mods);
  });
  SetMethod<sel::GetHelpString_t>(c, &HelpString);
  SetMethod<sel::GetHelpString_t>(kClass_MetricsInfoView, [](Obj, Fixed, Fixed) -> const char16_t* { return nullptr; });
  SetMethod<sel::DoCut_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::TEViewCut_t>(v); });
  SetMethod<sel::DoCopy_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::TEViewCopy_t>(v); });
  SetMethod<sel::DoPaste_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::TEViewPaste_t>(v); });
  SetMethod<sel::DoClear_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::TEViewDelete_t>(v); });
  SetMethod<sel::Free_t>(c, &FreeTable);
  SetMethod<sel::MViewDraw_t>(kClass_MetricsInfoView, &DrawLabels);
  SetMethod<sel::Free_t>(kClass_MetricsInfoView, [](Obj v) {
    InfoWindows().erase(ObjectHandle(v));
    SendAs<sel::Free_t>(kClass_MView, v);
  });
}

}  // namespace

void InstallMetricsTableClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

Obj NewMetricsInfoView(const FixRect& frame, Obj window) {
  InstallMetricsTableClasses();
  Obj v = NewMViewWith(kClass_MetricsInfoView, frame);
  InfoWindows()[ObjectHandle(v)] = window ? ObjectHandle(window) : 0;
  return v;
}

// Takes everything from the window anew, including the mode and selection, for changes that did
// not come in as facts. A selected kerning row is left if kerning is off, and the cell text is set
// after that.
void MetricsTableLoad(Obj v) {
  if (!IsTable(v)) return;
  Obj w = WindowOf(v);
  SetField<uint8_t>(v->data, kVertical, w && MetricsWinVertical(w) ? 1 : 0);
  if (w) {
    Hold(v, kList, MetricsWinGlyphList(w));
    SetI(v, kSel, MetricsWinSelection(w));
  }
  Load(v);
  if (SelRow(v) == kRowKerning && !UsesKerning(v)) PostSelection(v, SelColumn(v), kNoRow);
  SetCellText(v, SelRow(v) >= 1 && SelRow(v) <= 5);
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

void MetricsTableSelectionChanged(Obj v) {
  if (!IsTable(v)) return;
  if (Obj w = WindowOf(v)) SetI(v, kSel, MetricsWinSelection(w));
  // The field is reloaded without accepting, so an edit in the former cell must have been applied
  // before.
  SetCellText(v, true);
  MarkDirty(v);
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

int32_t MetricsTableColumnCount(Obj v) { return IsTable(v) ? static_cast<int32_t>(ExtraOf(v).columns.size()) : 0; }
Fixed MetricsTableSelectedX(Obj v) { return IsTable(v) ? I(v, kSelX) : 0; }
void MetricsTableSetSelectedX(Obj v, Fixed x) {
  if (!IsTable(v)) return;
  // Posted as the window's fact "KernSelectedXPos"; the table takes it back.
  if (Obj w = WindowOf(v)) return MetricsWinPostFact(w, "KernSelectedXPos", NewMRealValue(x));
  SetI(v, kSelX, x);
  MarkDirty(v);
  PlaceEditor(v);
}

bool MetricsTableListening(Obj v) { return IsTable(v) && (I(v, kRecv) & kRecvKernFacts) != 0; }
std::string MetricsTableCellText(Obj v) { return IsTable(v) ? CellTextOf(v, SelColumn(v), SelRow(v)) : std::string(); }
std::string MetricsTableEditText(Obj v) { return IsTable(v) ? EditText(v) : std::string(); }
void MetricsTableType(Obj v, const std::string& text) {
  if (!IsTable(v)) return;
  Send<sel::TEViewSetText_t>(v, text.c_str(), true);
  // Also remembered beside the field, because EditText falls back to it as long as no control
  // exists.
  ExtraOf(v).typed = text;
  ExtraOf(v).hasTyped = true;
}

void MetricsTableSelectCell(Obj v, int32_t column, int32_t row) {
  if (!IsTable(v) || column < 0 || column >= MetricsTableColumnCount(v)) return;
  // The table takes the keys, as a click in it gives them.
  if (Obj w = WindowOf(v); w && Send<sel::MWinGetFirstResponder_t>(w) != v) Send<sel::MWinSetFirstResponder_t>(w, v);
  // The keys were taken above even if the cell is the same; an edit in progress there is left
  // alone.
  if (column == SelColumn(v) && row == SelRow(v)) return;
  if (row == kRowKerning && !UsesKerning(v)) return;
  // The old cell is settled before x and selection move, since Accept works on the selected cell.
  if (!AcceptOrRefocus(v)) return;
  MetricsTableSetSelectedX(v, I(v, kSelX) + (column - SelColumn(v)) * kMetricColumnWidth * kFixedOne);
  PostSelection(v, column, row);
  SetCellText(v, true);
  UpdateTable(v);
  InvalidateLine(v);
}

std::string MetricsFormatValue(Obj font, Fixed value) {
  FontEmScope scope(font);
  return FormatInUser(EmScaleToUser(value));
}

bool MetricsParseValue(Obj font, const std::string& text, Fixed* out) {
  // Blanks are ignored; a sign only first; one decimal mark with up to six
  // decimals; a whole part up to 32767.  Anything else is not a number.
  std::string plain;
  for (char c : text)
    if (c != ' ') plain += c;
  // The user's decimal mark becomes a point, and a remaining comma is then read as one too: 1,5 is
  // 1.5, never a thousands separator.
  TextFromUserDecimal(plain);
  for (char& c : plain)
    if (c == ',') c = '.';
  size_t i = 0;
  bool negative = false;
  if (i < plain.size() && (plain[i] == '+' || plain[i] == '-')) negative = plain[i++] == '-';
  int64_t whole = 0;
  size_t digits = 0, decimals = 0;
  int64_t fraction = 0;
  for (; i < plain.size() && plain[i] >= '0' && plain[i] <= '9'; ++i, ++digits) {
    whole = whole * 10 + (plain[i] - '0');
    // Stopping here also keeps the sum small however many digits follow; leading zeros are
    // accepted.
    if (whole > 32767) return false;
  }
  if (i < plain.size() && plain[i] == '.') {
    for (++i; i < plain.size() && plain[i] >= '0' && plain[i] <= '9'; ++i, ++decimals) {
      // A seventh decimal is refused, not rounded away.
      if (decimals >= 6) return false;
      fraction = fraction * 10 + (plain[i] - '0');
    }
  }
  // The whole text must be used up and hold at least one digit: .5 and 5. are numbers, while a
  // lone sign or point and 1.2.3 are not. The result is left unwritten on failure.
  if (i != plain.size() || digits + decimals == 0) return false;
  // For -12.5 the whole part is 12, the fraction 5 with one decimal, so 12 + 5 / 10, and the sign
  // goes on last. That way -0.5 keeps its sign although its whole part is 0.
  double value = static_cast<double>(whole) + static_cast<double>(fraction) / std::pow(10.0, static_cast<double>(decimals));
  if (negative) value = -value;
  FontEmScope scope(font);
  *out = EmScaleFromUser(DoubleToFixed(value));
  return true;
}

QImage MetricsTableRender(Obj v) {
  if (!IsTable(v)) return {};
  // Forces a fresh paint even when the buffer is up to date, which raises the paint count as well.
  MarkDirty(v);
  RepaintBuffer(v);
  Obj canvas = OverlayBufferCanvas(O(v, kBuffer));
  const QImage* image = canvas ? CanvasImage(canvas) : nullptr;
  // A deep copy, so the picture returned does not change when the buffer is painted again.
  return image ? image->copy() : QImage();
}

int64_t MetricsTableBufferPaints(Obj v) { return IsTable(v) ? ExtraOf(v).paints : 0; }

}  // namespace kip
