// FontView: the grid of a font's codes, its selection and marks, drawing,
// mouse and keys, the search filter and the screen cache of previews.
#include <QImage>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "font_internal.h"
#include "kip/app/alerts.h"
#include "kip/app/glyph_lookup.h"
#include "kip/app/keystroke_text.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/model/encoding.h"
#include "kip/model/hint_edit.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/strike_raster.h"
#include "kip/model/paths.h"
#include "kip/model/reencode.h"
#include "kip/model/unicode_names.h"
#include "kip/platform/application.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/view.h"
#include "kip/runtime/array.h"
#include "kip/runtime/bit_array.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/glyph_preview.h"
#include "kip/views/glyph_search.h"

namespace kip {


using namespace fontwin;

namespace {

// The shift rounds towards minus infinity, so -0.5 becomes -1 and not 0.
int FixedToInt(Fixed f) { return f >> 16; }  // floor
// Bit of the kRedraw field: set by Invalidate and by layout changes, cleared when Draw starts.
constexpr int32_t kRedrawBit = 1;
constexpr int32_t kScreenCacheSize = 24;
// Set on a cached character when its outline changes (Receive, FontViewMarkPreviewsStale);
// PreviewOf then makes the strike bitmap again from the glyph.
constexpr int32_t kBitmapStaleFlag = 0x8;
// A glyph whose flags lack this bit gets label tile 4 in DrawLabel.
constexpr int32_t kCharWrittenFlag = 0x1;
constexpr int32_t kUnicodeLimit = 0x110000;
// The failure code treated as out of memory: DrawGlyphArea empties the preview cache and tries
// again, and Draw goes over to its low-memory text if the code reaches it.
constexpr int16_t kFailNoMemory = -108;

// A scope guard, so the busy cursor is also taken back when a failure leaves the scope early.
struct BusyCursorScope {
  BusyCursorScope() { SetBusyCursor(true); }
  ~BusyCursorScope() { SetBusyCursor(false); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};

// These accessors answer borrowed objects; the view's fields keep the references.
Obj Font(Obj v) { return O(v, kFont); }
Obj Sel(Obj v) { return O(v, kSelection); }
Obj Marks(Obj v) { return O(v, kMarks); }
Obj Doc(Obj font) { return font ? TagDictGet(font, tag::document) : nullptr; }
// The kind check makes an object that is not a TagDict count as a font without characters.
Obj Chars(Obj font) { return font && ObjectIsKindOf(font, kClass_TagDict) ? TagDictGet(font, tag::chars) : nullptr; }
// Looks a code up without making a character, unlike FontGetChar called with 1 as in
// BuildSelection. Null means that the code is empty.
Obj CharOf(Obj font, int32_t code) {
  Obj chars = Chars(font);
  return chars ? Send<sel::LODictGet_t>(chars, code) : nullptr;
}

// Bit access within the array's storage (counts checked).
bool Bit(Obj a, int32_t i) {
  // A missing array or an index out of range reads as a clear bit, so callers may pass the -1 that
  // stands for no anchor or no current cell.
  if (!a || i < 0 || i >= BitArrayGetCount(a)) return false;
  return BitsTest(ObjectGetElements(a), i);
}
// An index outside the array is ignored. FontViewRemapSelection relies on this for codes beyond
// the grid.
void SetBit(Obj a, int32_t i, bool on) {
  if (!a || i < 0 || i >= BitArrayGetCount(a)) return;
  if (on)
    BitsSet(ObjectGetElements(a), i);
  else
    BitsClear(ObjectGetElements(a), i);
}
// Both ends are included, so first == last changes one bit. Callers put the ends in order with min
// and max; a reversed range does nothing.
void SetRange(Obj a, int32_t first, int32_t last, bool on) {
  if (!a || first > last) return;
  if (on)
    Send<sel::SetBits_t>(a, first, last);
  else
    Send<sel::ClearBits_t>(a, first, last);
}

// Cell numbers are the font's codes, so the grid's count is the limit for both.
bool IsCell(Obj v, int32_t cell) { return cell >= 0 && cell < I(v, kCount); }

std::string NameText(Obj font, int32_t code) {
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  Obj name = vector ? EncodingObjGetName(vector, code) : nullptr;
  return name ? std::string(MStrView(name)) : std::string();
}

// The Unicode value of a code: the character's "Unicode", else the value
// of the encoding's glyph name; -1 when none.
int32_t CodeUnicode(Obj font, int32_t code) {
  // A stored value is returned even if it is negative, without trying the glyph name, so callers
  // still test for u < 0.
  if (Obj ch = CharOf(font, code); ch && TagDictKnown(ch, tag::Unicode)) return TagDictGetLong(ch, tag::Unicode);
  Obj vector = font ? TagDictGet(font, tag::Encoding) : nullptr;
  Obj name = vector ? EncodingObjGetName(vector, code) : nullptr;
  return name ? GlyphNameToUnicode(name) : -1;
}

// Encodes one code point. Surrogates and values outside Unicode give an empty string, since UTF-8
// has no form for them. For 0x20AC the three-byte branch yields E2 82 AC.
std::string Utf8Of(int32_t u) {
  std::string out;
  if (u < 0 || u >= kUnicodeLimit || (u >= 0xD800 && u <= 0xDFFF)) return out;
  const auto c = static_cast<uint32_t>(u);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The format must take exactly one double; text beyond 63 characters is cut.
std::string Printf(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}
// Four digits are the minimum: 65 gives "0041", 0x1F600 gives "1F600".
std::string Hex4(int32_t v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4lX", static_cast<unsigned long>(static_cast<uint32_t>(v)));
  return buffer;
}

// Internal units to the font's user units (its "UserEm" over "em").
double ToUser(Obj font, Fixed v) {
  // With em 1000 and UserEm 2048, a value of 500 becomes 1024. Without a UserEm the two are equal
  // and the value stays. If either is zero or negative the value is returned unscaled, which also
  // keeps the division from meeting a zero.
  const double em = FixedToDouble(TagDictGetMReal(font, tag::em));
  const double user = TagDictKnown(font, tag::UserEm) ? FixedToDouble(TagDictGetMReal(font, tag::UserEm)) : em;
  if (!(em > 0) || !(user > 0)) return FixedToDouble(v);
  return FixedToDouble(v) * user / em;
}

// The y axis points up, so a box with any area has bottom below top. A box of zero width or
// height, such as the zeroed one callers start with, counts as empty.
bool BBoxEmpty(const FixRect& b) { return !(b.left < b.right && b.bottom < b.top); }

// The glyph passed in is asked for its own Unicode value first; CodeUnicode fills in from the
// font. When neither gives a value in range, k.unicode keeps its default and the text is made from
// the code.
std::string KeystrokeText(Obj font, Obj glyph, int32_t code) {
  KeystrokeCharacter k;
  k.charNum = code;
  const int32_t u = glyph && TagDictKnown(glyph, tag::Unicode) ? TagDictGetLong(glyph, tag::Unicode)
                                                                 : CodeUnicode(font, code);
  if (u >= 0 && u < kUnicodeLimit) k.unicode = static_cast<char32_t>(u);
  char buffer[64] = {};
  GlyphKeystrokeText(&k, code, buffer, sizeof buffer);
  return buffer;
}

// kind says how the value is read: 0 fill tint, 1 stroke tint, 2 stroke weight. Both stroke kinds
// need flag 0x40, otherwise "**" is shown even if a number is stored.
std::string StyleValueText(Obj font, Obj glyph, uint16_t which, int kind) {
  Obj style = glyph ? TagDictGet(glyph, tag::style) : nullptr;
  if (!style || !TagDictKnown(style, which)) return "**";
  const int32_t flags = TagDictKnown(style, tag::flags) ? TagDictGetLong(style, tag::flags) : 0;
  const Fixed v = TagDictGetMReal(style, which);
  if (kind == 2) {  // stroke weight, user units
    if (!(flags & 0x40)) return "**";
    return Printf("%.0f", ToUser(font, v));
  }
  if (kind == 1 && !(flags & 0x40)) return "**";  // stroke tint
  if (kind == 0 && (flags & 3) == 2) return "**";  // no fill
  // The stored value is a grey level where 1 is white, while the label shows ink: 0.25 gives 75.
  return Printf("%.0f", (1.0 - FixedToDouble(v)) * 100.0);
}

// ---- the screen cache ----
Obj ScreenCacheFont(Obj font, bool create) {
  // A font that belongs to no document has no cache, so null is an ordinary answer. With create
  // false, as FontPurgeBitmaps asks, no cache is requested just to be emptied.
  Obj doc = Doc(font);
  return doc ? KipDocGetBMFont(doc, tag::screenCache, kScreenCacheSize, create, 2) : nullptr;
}
Obj ScreenCacheChar(Obj font, int32_t code, bool create) {
  Obj cache = ScreenCacheFont(font, create);
  if (!cache) return nullptr;
  bool created = false;
  return FontGetChar(cache, code, &created, create ? 1 : 0);
}

// The preview of a code, rendered again when stale.
const QImage* PreviewOf(Obj font, int32_t code, Obj glyph) {
  // Gets the cached character for the code, brings its strike bitmap up to date, then its preview.
  // The image belongs to the cached character and must not be kept past the next purge or
  // rendering. Failures, out of memory among them, go to the caller.
  Obj holder = ScreenCacheChar(font, code, true);
  if (!holder) return nullptr;
  // The flags are read before CharToBitmapStrike runs, so the preview test below still sees a
  // stale bit that was set on entry.
  const int32_t flags = TagDictKnown(holder, tag::flags) ? TagDictGetLong(holder, tag::flags) : 0;
  // The cached strike bitmap follows the outline (clearing the stale flag).
  if ((flags & kBitmapStaleFlag) && glyph) CharToBitmapStrike(holder, glyph, 0);
  const QImage* image = CharPreviewImage(holder);
  if (!image || (flags & kPreviewStaleFlag)) {
    CharRenderPreviewBitmap(holder, glyph);
    // Fetched again because the pointer from before the rendering may be null or outdated.
    image = CharPreviewImage(holder);
  }
  return image;
}

// ---- tiles ----
const QImage& Tile(int index) {
  // Tiles are built at first use and kept for the run. 0 to 2 are as high as the glyph area, 3 to
  // 6 as high as the label strip. The index goes straight into the array, so it must be in 0..6.
  static QImage tiles[7];
  QImage& t = tiles[index];
  if (t.isNull()) {
    const TileColours c = CellTile(index);
    const int h = index <= 2 ? kGlyphAreaHeight : kLabelHeight;
    t = QImage(kCellWidth, h, QImage::Format_RGB32);
    t.fill(QColor::fromRgb(c.fill));
    // The edge colour goes on the right column and the bottom row alone; the left and upper lines
    // of a cell are those of its neighbours.
    for (int y = 0; y < h; ++y) t.setPixel(kCellWidth - 1, y, 0xFF000000u | c.edge);
    for (int x = 0; x < kCellWidth; ++x) t.setPixel(x, h - 1, 0xFF000000u | c.edge);
  }
  return t;
}

// ---- geometry ----
FixRect Bounds(Obj v) { return MViewBounds(v); }
// Counts a partly shown last row, for drawing and hit areas: a height of two and a half cells
// gives 3. At least 1, even for a view without height.
int32_t VisibleRows(Obj v) {
  const FixRect b = Bounds(v);
  const int32_t h = FixedToInt(b.top - b.bottom);
  return std::max(1, (h + kCellHeight - 1) / kCellHeight);
}
// Counts whole rows, for scrolling: two and a half cells give 2. Scrolling by VisibleRows instead
// would skip the row that is cut off.
int32_t FullRows(Obj v) {
  const FixRect b = Bounds(v);
  return std::max(1, FixedToInt(b.top - b.bottom) / kCellHeight);
}
// With 10 rows and 4 whole ones in view the last top row is 6; a grid that fits entirely gives 0.
int32_t MaxTopRow(Obj v) { return std::max(0, I(v, kRows) - FullRows(v)); }

void SyncBar(Obj v) {
  Obj w = FontWinOfView(v);
  QScrollBar* bar = w ? FontWinScrollBar(w) : nullptr;
  if (!bar) return;
  // Signals are blocked because setRange and setValue would otherwise report a change of value as
  // if the user had scrolled. The view's kTopRow is the authority and the bar follows it.
  const QSignalBlocker block(bar);
  bar->setRange(0, MaxTopRow(v));
  bar->setPageStep(FullRows(v));
  bar->setSingleStep(1);
  bar->setValue(I(v, kTopRow));
}

// Sets the redraw flag and asks for a repaint of the whole view; the painting happens later in
// Draw.
void Invalidate(Obj v) {
  FontViewAddMiscFlag(v, kRedrawBit);
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

// ---- the selection list ----
Obj BuildSelection(Obj v, int invalidate) {
  // Turns the selection bits into a list of characters in code order and keeps it in
  // kSelectionList. The caller gets a borrowed list: the next build replaces it, so whoever needs
  // it longer must retain it.
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  HeldRef hold(list);
  Obj font = Font(v), selection = Sel(v);
  const int32_t n = I(v, kCount);
  for (int32_t i = 0; i < n; ++i) {
    if (!Bit(selection, i)) continue;
    bool created = false;
    // The 1 asks for the character to be made if the code is empty, so selecting an empty cell
    // gives the font a character there.
    Obj ch = FontGetChar(font, i, &created, 1);
    if (ch) MListInsLast(list, ch);
  }
  (void)invalidate;
  Obj old = O(v, kSelectionList);
  SetObjField(v->data, kSelectionList, ObjectRetain(list));
  // Released last, after the field already points at the new list.
  ObjectRelease(old);
  return list;
}

// ---- drawing ----
void DrawLabel(QPainter* p, int x, int y, Obj font, int32_t code, int32_t mode, bool marked) {
  // A mark from the search wins over the glyph's state: tile 6 for marked, 4 for a glyph without
  // the written flag, 3 for the rest, empty codes included.
  Obj glyph = CharOf(font, code);
  int tile = 3;
  if (marked)
    tile = 6;
  else if (glyph && !(TagDictGetLong(glyph, tag::flags) & kCharWrittenFlag))
    tile = 4;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->drawImage(x, y, Tile(tile));
  const QString text = FontViewCellLabel(font, code, mode);
  if (text.isEmpty()) return;
  p->setFont(FontViewLabelFont());
  p->setPen(Qt::black);
  // One pixel less each way keeps the text off the tile's right and bottom edge lines.
  p->drawText(QRect(x, y, kCellWidth - 1, kLabelHeight - 1), Qt::AlignCenter, text);
}

// During a press the dragged range is not in the selection bits yet; MouseUp puts it there. Until
// then the cells between anchor and current are shown as selected from here: anchor 70 and current
// 66 light up 66 to 70. A drag that deselects (mode 0) shows no change before the release.
bool HighlightOf(Obj v, int32_t cell) {
  if (Bit(Sel(v), cell)) return true;
  const int32_t a = I(v, kAnchor), c = I(v, kCurrent);
  if (a >= 0 && c >= 0 && GetField<uint8_t>(v->data, kDragMode) == 1 && PressTracking()) {
    return cell >= std::min(a, c) && cell <= std::max(a, c);
  }
  return false;
}

void DrawGlyphArea(QPainter* p, int x, int y, Obj v, int32_t cell) {
  Obj font = Font(v);
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(QRect(x, y, kCellWidth, kGlyphAreaHeight), Qt::white);
  Obj glyph = CharOf(font, cell);
  if (glyph) {
    FixRect b{};
    CharGetBBox(glyph, &b);
    // A glyph with an empty box gets no preview, so blank glyphs such as a space take no room in
    // the cache.
    if (!BBoxEmpty(b)) {
      const QImage* image = nullptr;
      const CaughtFailure f = CatchFailure([&] { image = PreviewOf(font, cell, glyph); });
      if (f.failed && f.code == kFailNoMemory) {
        // Out of memory: empty the cache and try once more.
        FontPurgeBitmaps(font, true);
        // The result of the second try is dropped on purpose: if it fails too, image stays null
        // and the cell is drawn without a preview.
        CatchFailure([&] { image = PreviewOf(font, cell, glyph); });
      } else if (f.failed) {
        RaiseFailure(f.code, f.value);
      }
      if (image) p->drawImage(x, y, *image);
    }
  }
  // Selected (1) goes before marked (2), and plain (0) is left.
  const int tile = HighlightOf(v, cell) ? 0 + 1 : Bit(Marks(v), cell) ? 2 : 0;
  // The tile is combined with the preview by a bitwise AND: white pixels take the tile's colour
  // and black ones stay black. That is why the area is filled with white first and the tile comes
  // last.
  p->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  p->drawImage(x, y, Tile(tile));
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Draw(Obj v, const FixRect* rects, int16_t count) {
  if (!(I(v, kRedraw) & kRedrawBit) && count > 0) {
    // Redraws asked for by the framework always paint: the canvas may hold
    // other pixels.
  }
  SetI(v, kRedraw, I(v, kRedraw) & ~kRedrawBit);
  Obj canvas = PortGetCanvas();
  if (!canvas) return;
  PortSync();
  QPainter* p = CanvasPainter(canvas);
  if (!p) return;
  const FixRect b = Bounds(v);
  FixPoint origin;
  PortUserToDevice(b.left, b.top, &origin);
  const int ox = FixedRound(origin.x), oy = FixedRound(origin.y);
  FixPoint corner;
  PortUserToDevice(b.right, b.bottom, &corner);
  const QRect area(ox, oy, FixedRound(corner.x) - ox, FixedRound(corner.y) - oy);
  QRect clip;
  if (rects && count > 0) {
    for (int16_t i = 0; i < count; ++i) {
      FixPoint a, c;
      PortUserToDevice(rects[i].left, rects[i].top, &a);
      PortUserToDevice(rects[i].right, rects[i].bottom, &c);
      // Widened by a pixel on each side, because FixedToInt cuts off fractions and a cell's edge
      // line could otherwise miss the repaint.
      clip |= QRect(QPoint(FixedToInt(a.x) - 1, FixedToInt(a.y) - 1), QPoint(FixedToInt(c.x) + 1, FixedToInt(c.y) + 1));
    }
    clip &= area;
  } else {
    clip = area;
  }
  if (clip.isEmpty()) return;
  p->save();
  p->setClipRect(clip);
  p->fillRect(clip, Qt::white);
  Obj font = Font(v);
  const int32_t mode = FontWinDocLabelMode(Doc(font));
  const int32_t columns = std::max(1, I(v, kColumns)), n = I(v, kCount), top = I(v, kTopRow);
  const int32_t rows = VisibleRows(v);
  bool lowMemory = false;
  for (int32_t r = 0; r < rows; ++r) {
    // 64 bits, so that row times columns cannot overflow for positions past the end of a large
    // grid.
    const int64_t row = static_cast<int64_t>(top) + r;
    const int y = oy + r * kCellHeight;
    if (y > clip.bottom() || y + kCellHeight < clip.top()) continue;
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t cell64 = row * columns + c;
      const int x = ox + c * kCellWidth;
      if (x > clip.right() || x + kCellWidth < clip.left()) continue;
      // With 10 cells in 4 columns, positions 10 and 11 complete the row of cells 8 and 9 and get
      // frame lines; position 12 starts a new row and stays white.
      if (cell64 >= n) {
        // Positions after the last cell on its row: frame lines only.
        if (cell64 - n < columns && (cell64 / columns) == (static_cast<int64_t>(n) - 1) / columns && n > 0) {
          p->setPen(Qt::black);
          p->drawLine(x + kCellWidth - 1, y, x + kCellWidth - 1, y + kCellHeight - 1);
          p->drawLine(x, y + kLabelHeight - 1, x + kCellWidth - 1, y + kLabelHeight - 1);
          p->drawLine(x, y + kCellHeight - 1, x + kCellWidth - 1, y + kCellHeight - 1);
        }
        continue;
      }
      const auto cell = static_cast<int32_t>(cell64);
      DrawLabel(p, x, y, font, cell, mode, Bit(Marks(v), cell));
      // After one out-of-memory failure the remaining cells of this pass try no previews. They
      // keep their labels, and codes in use show LOW MEM instead of a glyph.
      if (lowMemory) {
        p->setPen(Qt::black);
        if (Obj g = CharOf(font, cell); g && CharIsUsed(g, nullptr)) {
          p->drawText(QRect(x, y + kCellHeight - 16, kCellWidth, 13), Qt::AlignCenter, "MEM");
          p->drawText(QRect(x, y + kCellHeight - 29, kCellWidth, 13), Qt::AlignCenter, "LOW");
        }
        continue;
      }
      const CaughtFailure f = CatchFailure([&] { DrawGlyphArea(p, x, y + kLabelHeight, v, cell); });
      if (f.failed) {
        // A failure of another kind goes on to the caller, but the painter is shared with the
        // canvas, so its saved state is restored first.
        if (f.code != 0 && f.code != kFailNoMemory) {
          p->restore();
          RaiseFailure(f.code, f.value);
        }
        lowMemory = true;
      }
    }
  }
  p->restore();
}

// ---- opening ----
void OpenSelection(Obj v) {
  // The codes are gathered before a window opens, so the number the user agrees to is the number
  // opened, even if opening changes the selection. The busy cursor comes after the question.
  Obj w = FontWinOfView(v);
  if (!w) return;
  std::vector<int32_t> cells;
  for (int32_t i = 0, n = I(v, kCount); i < n; ++i)
    if (Bit(Sel(v), i)) cells.push_back(i);
  if (!AskBeforeOpeningWindows(static_cast<int32_t>(cells.size()))) return;
  BusyCursorScope busy;
  for (int32_t cell : cells) DoOpenOutlineChar(w, cell);
}

// ---- mouse ----
int32_t MouseDown(Obj v, MouseEvent* e) {
  // Starts a click or drag. Apart from clearing the old selection, the bits are left alone here:
  // anchor, current and drag mode describe the range, HighlightOf shows it, and MouseUp writes it.
  // A press outside the cells changes nothing.
  FixPoint pt{e->x, e->y};
  Send<sel::MViewPointFromView_t>(v, nullptr, e->x, e->y, &pt);
  const int32_t cell = FontViewCellAt(v, pt.x, pt.y);
  if (cell < 0) return 0;
  const uint16_t mods = e->modifiers;
  // A double click opens the code's window and leaves anchor, current and bits as the first click
  // set them.
  if (e->kind == 2) {
    if (mods & kModAlt) {
      // The bitmap window of the code; fails clearly while none can be made.
      if (Obj w = FontWinOfView(v)) Send<sel::DoOpenBitmapChar_t>(w, cell);
      return 0;
    }
    if (Obj w = FontWinOfView(v)) DoOpenOutlineChar(w, cell);
    return 0;
  }
  uint8_t dragMode = 1;
  // Control adds to the selection, or takes away from it when the press starts on a selected cell;
  // the cell where the press starts decides for the whole drag.
  if (mods & kModControl) dragMode = Bit(Sel(v), cell) ? 0 : 1;
  SetField<uint8_t>(v->data, kDragMode, dragMode);
  // Control and Shift both keep what is selected; a press without them starts afresh.
  if (!(mods & kModControl) && !(mods & kModShift)) Send<sel::ClearAllBits_t>(Sel(v));
  // Shift leaves the anchor where it is and moves the current cell: with anchor 65, a Shift click
  // on 70 makes the release select 65 to 70. Without an anchor the clicked cell becomes one. Mode
  // 1 is set again because Control held as well may have chosen 0.
  if (mods & kModShift) {
    if (I(v, kAnchor) < 0) SetI(v, kAnchor, cell);
    SetI(v, kCurrent, cell);
    SetField<uint8_t>(v->data, kDragMode, 1);
  } else {
    SetI(v, kAnchor, cell);
    SetI(v, kCurrent, cell);
  }
  SetI(v, kDragCount, 1);
  Invalidate(v);
  return 0;
}

void MouseMoved(Obj v, int16_t kind, Fixed x, Fixed y) {
  // Moves without a pressed button are ignored.
  if (kind != kMouseMoved || !PressTracking()) return;
  FixPoint pt{x, y};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &pt);
  int32_t cell = FontViewCellAt(v, pt.x, pt.y);
  if (cell < 0) {
    // Outside the grid: scroll along and take the nearest row's cell.
    const FixRect b = Bounds(v);
    // One row per call, and y grows upwards: a point above the top edge scrolls back, one below
    // the bottom scrolls on.
    if (pt.y > b.top && I(v, kTopRow) > 0) FontViewSetTopRow(v, I(v, kTopRow) - 1);
    if (pt.y < b.bottom && I(v, kTopRow) < MaxTopRow(v)) FontViewSetTopRow(v, I(v, kTopRow) + 1);
    cell = I(v, kCurrent);
  }
  if (I(v, kAnchor) < 0) SetI(v, kAnchor, cell);
  if (I(v, kCurrent) < 0) SetI(v, kCurrent, cell);
  // Still on the same cell: the readouts and the grid are already right.
  if (cell < 0 || cell == I(v, kCurrent)) return;
  const int32_t a = I(v, kAnchor);
  // Both ends count, so anchor 65 and cell 70 give 6.
  SetI(v, kDragCount, std::max(a, cell) - std::min(a, cell) + 1);
  SetI(v, kCurrent, cell);
  WindowSelectionChanged(v);
  Invalidate(v);
}

void MouseUp(Obj v, Fixed, Fixed) {
  // Here the range reaches the selection bits: mode 1 sets it, mode 0 clears it. A plain click has
  // anchor and current on the same cell and so selects that one. Both must be cells of the grid,
  // since either can still be -1.
  const int32_t a = I(v, kAnchor), c = I(v, kCurrent);
  if (IsCell(v, a) && IsCell(v, c))
    SetRange(Sel(v), std::min(a, c), std::max(a, c), GetField<uint8_t>(v->data, kDragMode) == 1);
  // The selection is a fact of the key window. When the press opened a
  // window that took the key (a double click opening a glyph), the posted
  // selection would land on that window's board and stand in for what it
  // edits: the view keeps its selection and posts it when it is key again.
  Obj key = MDictGet(AppBaseBlackBoard(), NameOf("KeyView"));
  if (key && key != v) {
    // The list is rebuilt even when it is not posted, because FontViewGetSelection answers the
    // stored list and would otherwise return the selection from before the click.
    BuildSelection(v, 0);
    WindowSelectionChanged(v);
  } else {
    FontViewPostSelection(v, 0);
  }
  Invalidate(v);
}

// ---- keys ----
void KeyDown(Obj v, int32_t key) {
  const uint16_t mods = AppModifiers();
  // Reduced to three modifiers, so that other bits in mods do not upset the comparisons with 0 and
  // kModShift.
  const uint16_t held = mods & (kModShift | kModAlt | kModControl);
  const int32_t columns = std::max(1, I(v, kColumns));
  // Arrow keys move the selection when pressed alone and extend it with Shift; with Alt or Control
  // they do nothing.
  auto arrows = [&](int32_t delta) {
    if (held != 0 && held != kModShift) return;
    BusyCursorScope busy;
    FontViewMoveSelection(v, delta, held == kModShift);
  };
  switch (key) {
    case 0x100D:
    case 0x100A:
      if (held == 0) OpenSelection(v);
      return;
    case 0x1025: return arrows(-1);
    case 0x1027: return arrows(1);
    case 0x1026: return arrows(-columns);
    case 0x1028: return arrows(columns);
    // This key and the next one scroll to the first and last cell without touching the selection.
    // An empty font asks for cell 0.
    case 0x1024:
      FontViewScrollToCell(v, 0);
      Invalidate(v);
      return;
    case 0x1023:
      FontViewScrollToCell(v, std::max(0, I(v, kCount) - 1));
      Invalidate(v);
      return;
    case 0x1021:
      // Pages by whole rows, so a row that was cut off at the bottom comes into full view.
      // FontViewSetTopRow limits the result at both ends.
      FontViewSetTopRow(v, I(v, kTopRow) - FullRows(v));
      return;
    case 0x1022:
      FontViewSetTopRow(v, I(v, kTopRow) + FullRows(v));
      return;
    default: break;
  }
  if (key >= 0x1000 && key < 0x2000) return;  // other special keys
  if (held == kModControl && (key == 'F' || key == 'f')) {
    if (Obj w = FontWinOfView(v)) FontWinFocusSearch(w);
    return;
  }
  // Other Control combinations are not typed text. Alt is let through to the type-ahead.
  if (mods & kModControl) return;
  // The type-ahead turns what is typed into a code; an answer outside the grid leaves the
  // selection as it was.
  const int32_t code = TypeAheadGlyph(v, static_cast<char32_t>(key), Font(v));
  if (!IsCell(v, code)) return;
  FontViewSelectOnly(v, code);
  FontViewScrollToCell(v, code);
  FontViewPostSelection(v, 0);
  Invalidate(v);
}

// ---- facts ----
void Receive(Obj v, Obj name, Obj value) {
  // Names are interned, so comparing pointers is enough. The two statics save looking them up for
  // each fact.
  static Obj selectionName = NameOf("CharSelection");
  static Obj changedName = NameOf("DictChanged");
  Obj font = Font(v);
  if (name == selectionName) {
    WindowSelectionChanged(v);
    return;
  }
  if (name != changedName || !value) return;
  // A character of this font changed. Its copies in the document's strikes and in the screen cache
  // are marked stale where they exist; the new bitmaps are made when PreviewOf next needs them. A
  // character of another font is ignored here.
  if (ObjectIsKindOf(value, kClass_GenericCharacter) && TagDictGet(value, tag::font) == font) {
    const int32_t code = TagDictGetLong(value, tag::charNum);
    Obj doc = Doc(font);
    for (uint16_t list : {tag::bitmapFonts, tag::screenCache}) {
      Obj fonts = doc ? TagDictGet(doc, list) : nullptr;
      if (!fonts || !ObjectIsKindOf(fonts, kClass_MList)) continue;
      for (int32_t i = 0, n = MListSize(fonts); i < n; ++i)
        if (Obj bm = MListAt(fonts, i))
          if (Obj ch = CharOf(bm, code))
            TagDictPutLong(ch, tag::flags, kTagOpOr, kBitmapStaleFlag | kPreviewStaleFlag);
    }
    // With flag 0x20 on the character the view is redrawn but the document is not marked as
    // changed.
    if (!(TagDictGetLong(value, tag::flags) & 0x20) && doc) DocMakeDirty(doc, true);
    Invalidate(v);
  } else if (value == font) {
    if (Obj w = FontWinOfView(v)) FontWinUpdateTitle(w);
    if (Obj doc = Doc(font)) DocMakeDirty(doc, true);
  } else if (ObjectIsKindOf(value, kClass_KipDoc) && value == Doc(font)) {
    DocMakeDirty(value, true);
  }
}

void SetDocMan(Obj v, Obj manager) {
  // The old font blackboard is let go before the inherited method runs, because DVGetDocMan must
  // still answer the old manager for the detach. The registration bit tells whether there is a
  // request to remove. A null manager stops after the detaching, which is how FreeView uses this.
  if (Obj bb = O(v, kFontBB)) {
    if (I(v, kRegistration) & kRegDictChanged) BBRequestRemove(bb, NameOf("DictChanged"), v);
    SetI(v, kRegistration, I(v, kRegistration) & ~kRegDictChanged);
    if (Obj old = DVGetDocMan(v)) Send<sel::DMDetachFontBB_t>(old);
    SetObjField(v->data, kFontBB, nullptr);
    ObjectRelease(bb);
  }
  SendAs<sel::DVSetDocMan_t>(kClass_VNView, v, manager);
  if (!manager) return;
  Obj bb = Send<sel::DMAttachFontBB_t>(manager);
  if (!bb) return;
  // The view holds its own reference to the board and notes its request in kRegistration, so the
  // next change of manager undoes exactly what was done here.
  SetObjField(v->data, kFontBB, ObjectRetain(bb));
  BBRequestAdd(bb, NameOf("DictChanged"), v, sel::BBReceiver);
  SetI(v, kRegistration, I(v, kRegistration) | kRegDictChanged);
}

void BecomeKey(Obj v) {
  // The font's board is pushed before the facts are posted, so that the font and the selection
  // land on it and not on the board of the window that was key before. The bit keeps a second call
  // from pushing it twice.
  if (Obj bb = O(v, kFontBB)) {
    if (!(I(v, kRegistration) & kRegPushed)) {
      AppPushBB(bb);
      SetI(v, kRegistration, I(v, kRegistration) | kRegPushed);
    }
  }
  SetFactRouting(true);
  PostFactTop(NameOf("Font"), Font(v));
  // MouseUp compares itself with this entry to decide whether its selection may be posted.
  MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), v);
  FontViewPostSelection(v, 0);
  FontViewMenuState(v, true);
}
void ResignKey(Obj v) {
  if (I(v, kRegistration) & kRegPushed) {
    // Popped only while it is on top: if another window has pushed its own board meanwhile, a pop
    // would take that one away.
    if (AppTopBlackBoard() == O(v, kFontBB)) AppPopBB();
    SetI(v, kRegistration, I(v, kRegistration) & ~kRegPushed);
  }
  PostFactTop(NameOf("Font"), nullptr);
  // A window that became key first keeps its view as the key view.
  if (MDictGet(AppBaseBlackBoard(), NameOf("KeyView")) == v) MDictPut(AppBaseBlackBoard(), NameOf("KeyView"), nullptr);
}

void FreeView(Obj v) {
  // Failures in the clean-up are caught, so the references below are still released and the
  // inherited Free still runs.
  CatchFailure([&] { SetDocMan(v, nullptr); });
  if (I(v, kRegistration) & kRegPushed) CatchFailure([&] { ResignKey(v); });
  TypeAheadForget(v);
  for (size_t off : {kSelectionList, kFont, kSelection, kMarks}) {
    Obj o = O(v, off);
    // The field is emptied before the release, so nothing that runs during it can find the dying
    // object through the view.
    SetObjField(v->data, off, nullptr);
    ObjectRelease(o);
  }
  SendAs<sel::Free_t>(kClass_VNView, v);
}

void CoordsChanged(Obj v, const FixPoint*, const FixPoint*, const FixPoint* size) {
  // Without a size the layout does not depend on the change.
  if (!size) return;
  const int32_t columns = std::max(1, FontViewColumnsFor(FixedToInt(size->x)));
  SetI(v, kColumns, columns);
  // Rounded up, so a partly filled last row counts: 256 cells in 10 columns make 26 rows. The sum
  // is done in 64 bits to avoid overflow.
  SetI(v, kRows, static_cast<int32_t>((static_cast<int64_t>(I(v, kCount)) + columns - 1) / columns));
  // Sets the same row again for its side effects: it is limited to the new number of rows, and the
  // scroll bar gets its new range and page.
  FontViewSetTopRow(v, I(v, kTopRow));
  FontViewAddMiscFlag(v, kRedrawBit);
}

// ---- commands ----
void CmdSelectAll(Obj v, int32_t, int16_t) {
  // With Alt held the whole grid is selected, otherwise the codes that have characters.
  const CaughtFailure f =
      CatchFailure([&] { FontViewSelectAll(v, (AppModifiers() & kModAlt) != 0); });
  if (f.failed) RaiseFailure(f.code, f.value);
}
void CmdSelectSearchResults(Obj v, int32_t, int16_t) { FontViewSelectSearchResults(v); }
void CmdNext(Obj v, int32_t, int16_t) {
  BusyCursorScope busy;
  FontViewMoveSelection(v, 1, false);
}
void CmdPrev(Obj v, int32_t, int16_t) {
  BusyCursorScope busy;
  FontViewMoveSelection(v, -1, false);
}
void CmdNewOutline(Obj v, int32_t, int16_t) { OpenSelection(v); }

// Paste: with more clipboard glyphs than selected ones (one selected, or
// Alt), the selection first grows over the codes that follow.
int32_t PasteCharOf(Obj v, Obj source, Obj target);
void CmdPaste(Obj v, int32_t argument, int16_t modifiers) {
  BusyCursorScope busy;
  SendAs<sel::DoPaste_t>(kClass_VNView, v, argument, modifiers);
}
// Copies one glyph onto another. With a path, the outline, style and width are taken over; without
// one, just the width. Path and style are cloned, so later edits of the target leave the source
// alone.
int32_t PasteCharOf(Obj, Obj source, Obj target) {
  Obj path = TagDictGet(source, tag::path);
  bool outline = false;
  if (path) {
    Obj copy = Send<sel::Clone_t>(path);
    HeldRef hold(copy);
    TagDictPutObj(target, tag::path, 0x2000, copy);
    if (Obj style = TagDictGet(source, tag::style)) {
      Obj styleCopy = Send<sel::Clone_t>(style);
      HeldRef holdStyle(styleCopy);
      TagDictPutObj(target, tag::style, 0x2000, styleCopy);
    }
    TagDictPutMReal(target, tag::width, 0, TagDictGetMReal(source, tag::width));
    // Announced after path, style and width are in place, so whoever listens does not see a
    // half-pasted glyph.
    Send<sel::TagDictChanged_t>(target, tag::path);
    outline = true;
  }
  if (TagDictKnown(source, tag::bits) && !TagDictKnown(target, tag::bits)) {
    // A glyph that cannot take a bitmap: a distinct failure, not memory.
    RaiseFailure(kFailNoBitmapTarget, 0);
  }
  // The outline branch has already copied the width, so this is for sources without a path.
  if (!outline && TagDictKnown(source, tag::width)) {
    TagDictPutMReal(target, tag::width, 0, TagDictGetMReal(source, tag::width));
    Send<sel::TagDictChanged_t>(target, tag::width);
  }
  return 0;
}

void Install() {
  InstallDocumentViewClasses();
  InstallBitArrayClass();
  const ClassIndex c = kClass_FontView;
  SetMethod<sel::Free_t>(c, &FreeView);
  SetMethod<sel::MViewDraw_t>(c, &Draw);
  SetMethod<sel::MRespMouseDown_t>(c, &MouseDown);
  SetMethod<sel::MRespMouseMoved_t>(c, &MouseMoved);
  SetMethod<sel::MRespMouseUp_t>(c, &MouseUp);
  // Keeps a drag scrolling while the pointer rests outside the visible part, where no further move
  // events arrive. Inside it, MouseMoved needs no help.
  SetMethod<sel::MRespMouseIdle_t>(c, [](Obj v, Fixed x, Fixed y) {
    FixRect vis;
    Send<sel::MViewGetVisibleRect_t>(v, &vis);
    if (!FixRectContainsPoint(vis, x, y)) MouseMoved(v, kMouseMoved, x, y);
  });
  SetMethod<sel::MRespKeyDown_t>(c, &KeyDown);
  SetNullMethod<sel::MRespIdle_t>(c);
  SetMethod<sel::MRespAcceptsFirstResponder_t>(c, [](Obj) { return true; });
  SetMethod<sel::MViewBecomeKey_t>(c, &BecomeKey);
  SetMethod<sel::MViewResignKey_t>(c, &ResignKey);
  SetMethod<sel::DVSetDocMan_t>(c, &SetDocMan);
  SetMethod<sel::BBReceiver_t>(c, &Receive);
  SetMethod<sel::AVCoordsChanged_t>(c, &CoordsChanged);
  SetMethod<sel::AVScrollUpdate_t>(c, [](Obj v, Fixed, Fixed) -> int32_t {
    FontViewAddMiscFlag(v, kRedrawBit);
    return 1;
  });
  SetMethod<sel::DoSelectAll_t>(c, &CmdSelectAll);
  SetMethod<sel::DoSelectSearchResults_t>(c, &CmdSelectSearchResults);
  SetMethod<sel::DoNextChar_t>(c, &CmdNext);
  SetMethod<sel::DoPrevChar_t>(c, &CmdPrev);
  SetMethod<sel::DoNewOutline_t>(c, &CmdNewOutline);
  SetMethod<sel::DoPaste_t>(c, &CmdPaste);
  SetMethod<sel::PasteChar_t>(c, &PasteCharOf);
}

}  // namespace

namespace fontwin {
Obj NameOf(const char* text) {
  // Interned names live for the run (as the program's other fact names).
  return Send<sel::FindMName_t>(kClass_MName, text);
}
void InstallFontViewClass() {
  static bool done = false;
  if (done) return;
  // Set before Install runs, so a nested call returns at once.
  done = true;
  Install();
}
// Builds the view with empty selection and marks; FontViewSetup picks the first glyph afterwards.
// Without a font the grid has no cells, and a maxChars below zero or above what a bit array holds
// is brought into range.
Obj NewFontView(const FixRect& frame, Obj font) {
  InstallFontViewClass();
  Obj v = NewDocumentView(kClass_FontView, frame);
  try {
    FailFrame ff;
    const int32_t count = std::clamp(font ? TagDictGetLong(font, tag::maxChars) : 0, 0, kBitArrayMaxBits);
    const int32_t columns = std::max(1, FontViewColumnsFor(FixedToInt(frame.right - frame.left)));
    SetUserFlags(v, kViewWholeGlyphs);
    SetObjField(v->data, kFont, ObjectRetain(font));
    // Selection and marks have one bit for each cell; FontViewRecount must keep both in step with
    // kCount.
    SetObjField(v->data, kSelection, ObjectRetain(Send<sel::NewBitArray_t>(kClass_BitArray, count)));
    SetObjField(v->data, kMarks, ObjectRetain(Send<sel::NewBitArray_t>(kClass_BitArray, count)));
    SetI(v, kCount, count);
    SetI(v, kColumns, columns);
    SetI(v, kRows, static_cast<int32_t>((static_cast<int64_t>(count) + columns - 1) / columns));
    // -1 means no anchor or current cell yet; MouseDown and HighlightOf test for it.
    SetI(v, kAnchor, -1);
    SetI(v, kCurrent, -1);
    SetI(v, kRegistration, 0);
    SetI(v, kTopRow, 0);
    SetI(v, kRedraw, kRedrawBit);
  } catch (const Failure&) {
    // Frees the half-built view together with whatever its fields already hold, then passes the
    // failure on.
    ObjectFree(v);
    throw;
  }
  return v;
}

// The first glyph the grid selects: the first character at or after
// min(count - 1, 65), else the last one before it; an empty font selects
// that code.
void FontViewSetup(Obj v) {
  const int32_t n = I(v, kCount);
  if (n <= 0) return;
  // With 256 cells and characters at 32 and 97 the search from 65 finds 97; with characters at 32
  // and 48 nothing follows and 48 is taken. A font of 20 cells starts looking at 19.
  int32_t first = std::min(n - 1, 65);
  Obj chars = Chars(Font(v));
  if (chars && Send<sel::DictGetCount_t>(chars) > 0) {
    int32_t key = first;
    Obj value = nullptr;
    if (Send<sel::LODictSearch_t>(chars, &key, &value, kSearchAtOrAfter) && key < n) {
      first = key;
    } else {
      // The first search may have moved key to a code beyond the grid, so it is put back before
      // looking downwards.
      key = first;
      if (Send<sel::LODictSearch_t>(chars, &key, &value, kSearchAtOrBefore) && key >= 0 && key < n) first = key;
    }
  }
  // Bits, anchor and scroll position are set, but nothing is posted: BecomeKey posts the selection
  // when the view becomes key.
  FontViewScrollToCell(v, first);
  FontViewSelectOnly(v, first);
}
}  // namespace fontwin

// ---- public ----
int32_t FontViewColumnsFor(int32_t width) { return std::max(0, (width + 1) / kCellWidth); }

// Pairs of fill and edge colour. 0 to 2 are the glyph area when plain, selected and marked; among
// the label strips 3 is plain, 4 a glyph without the written flag and 6 marked. An index out of
// range is brought to the nearest end.
TileColours CellTile(int index) {
  static const TileColours tiles[7] = {{0xFFFFFF, 0xD1D1D1}, {0xCCDCFF, 0xA7B4D1}, {0xCCFFD2, 0x89AB8D},
                                       {0xF5F5F5, 0xC8C8C8}, {0x95AEDD, 0x7A8FB5}, {0xFFFFFF, 0xD1D1D1},
                                       {0x95DD9E, 0x64946A}};
  return tiles[std::clamp(index, 0, 6)];
}

int32_t FontViewCellCount(Obj v) { return I(v, kCount); }
int32_t FontViewColumns(Obj v) { return I(v, kColumns); }
int32_t FontViewRows(Obj v) { return I(v, kRows); }
int32_t FontViewTopRow(Obj v) { return I(v, kTopRow); }
int32_t FontViewVisibleRows(Obj v) { return VisibleRows(v); }
int32_t FontViewAnchor(Obj v) { return I(v, kAnchor); }
int32_t FontViewCurrent(Obj v) { return I(v, kCurrent); }
int32_t FontViewDragCount(Obj v) { return I(v, kDragCount); }
bool FontViewIsSelected(Obj v, int32_t cell) { return Bit(Sel(v), cell); }
bool FontViewIsMarked(Obj v, int32_t cell) { return Bit(Marks(v), cell); }
int32_t FontViewSelectedCount(Obj v) {
  int32_t n = 0;
  for (int32_t i = 0, c = I(v, kCount); i < c; ++i) n += Bit(Sel(v), i) ? 1 : 0;
  return n;
}
// Stops at the second set bit, which makes it cheaper than FontViewSelectedCount on a large
// selection.
bool FontViewIsSingleSelection(Obj v) {
  int32_t n = 0;
  for (int32_t i = 0, c = I(v, kCount); i < c && n < 2; ++i) n += Bit(Sel(v), i) ? 1 : 0;
  return n == 1;
}
// Sets the bits without asking for a repaint; callers that want one invalidate the view as well.
void FontViewAddMiscFlag(Obj v, int32_t bits) { SetI(v, kRedraw, I(v, kRedraw) | bits); }

int32_t FontViewCellAt(Obj v, Fixed x, Fixed y) {
  // Turns a point in view coordinates into a code, or -1. Distances run from the upper left corner
  // and the top row is added afterwards: with 3 columns and top row 2, a point in the second cell
  // of the first visible row gives 2 * 3 + 1 = 7. The differences are 64-bit because two Fixed
  // values can lie further apart than 32 bits hold.
  const FixRect b = Bounds(v);
  const int32_t columns = I(v, kColumns);
  if (columns <= 0) return -1;
  const int64_t dx = static_cast<int64_t>(x) - b.left, dy = static_cast<int64_t>(b.top) - y;
  // Only points inside the grid's cells: not left of it, not right of the
  // last column, not above the top, not below the bottom.
  if (dx < 0 || dy < 0 || y < b.bottom) return -1;
  const int64_t column = dx / (static_cast<int64_t>(kCellWidth) << 16);
  if (column >= columns) return -1;
  const int64_t row = I(v, kTopRow) + dy / (static_cast<int64_t>(kCellHeight) << 16);
  const int64_t cell = row * columns + column;
  return cell < I(v, kCount) ? static_cast<int32_t>(cell) : -1;
}

// The reverse of FontViewCellAt. Cells scrolled out of view give false and leave out untouched;
// one in a row cut off at the bottom still gets its full rectangle. With 10 columns and top row 1,
// cell 25 is in visible row 1, column 5.
bool FontViewCellRect(Obj v, int32_t cell, FixRect* out) {
  const int32_t columns = I(v, kColumns);
  if (!IsCell(v, cell) || columns <= 0) return false;
  const int64_t r = cell / columns - static_cast<int64_t>(I(v, kTopRow));
  if (r < 0 || r >= VisibleRows(v)) return false;
  const FixRect b = Bounds(v);
  const Fixed top = b.top - FixedFromInt(static_cast<int32_t>(r) * kCellHeight);
  const Fixed left = b.left + FixedFromInt((cell % columns) * kCellWidth);
  *out = FixRect{left, top - FixedFromInt(kCellHeight), left + FixedFromInt(kCellWidth), top};
  return true;
}

void FontViewSetTopRow(Obj v, int32_t row) {
  // Callers may pass rows beyond either end, as the paging keys do.
  row = std::clamp(row, 0, MaxTopRow(v));
  if (row != I(v, kTopRow)) {
    SetI(v, kTopRow, row);
    Invalidate(v);
  }
  // Done even when the row stays the same, because the number of rows or the view's height may
  // have changed the bar's range.
  SyncBar(v);
}

// Scrolls no further than needed. With top row 0 and 5 whole rows, a cell in row 7 sets the top to
// 7 - 5 + 1 = 3, which makes its row the last whole one. A cell already in view just brings the
// bar up to date.
void FontViewScrollToCell(Obj v, int32_t cell) {
  const int32_t columns = std::max(1, I(v, kColumns));
  if (cell < 0) cell = 0;
  const int32_t row = cell / columns, top = I(v, kTopRow), full = FullRows(v);
  if (row < top)
    FontViewSetTopRow(v, row);
  else if (row >= top + full)
    FontViewSetTopRow(v, row - full + 1);
  else
    SyncBar(v);
}

// Changes the bits and the two end points, nothing more. The caller posts the selection and
// invalidates the view, and checks beforehand that the cell is in the grid, since anchor and
// current take it as given.
void FontViewSelectOnly(Obj v, int32_t cell) {
  Send<sel::ClearAllBits_t>(Sel(v));
  SetBit(Sel(v), cell, true);
  SetI(v, kAnchor, cell);
  SetI(v, kCurrent, cell);
}

// Moves the selected cells by delta or, with extend, moves the current end of the range while the
// anchor stays. The result is scrolled into view, posted and redrawn.
void FontViewMoveSelection(Obj v, int32_t delta, bool extend) {
  if (delta == 0) return;
  Obj s = Sel(v);
  const int32_t current = I(v, kCurrent), anchor = I(v, kAnchor);
  bool moved = false;
  if (extend) {
    // Extending needs a selected current cell and a target in the grid; otherwise nothing happens,
    // not even a post.
    if (!Bit(s, current) || !IsCell(v, current + delta)) return;
    const bool towardsAnchor = (anchor < current && delta < 0) || (current < anchor && delta > 0);
    if (std::abs(delta) > 1) {
      // Going back towards the anchor clears the old range before the new one is set, or the cells
      // left behind would stay selected. Anchor 10, current 30 and delta -10 clear 10 to 30 and
      // set 10 to 20. It also holds when the step passes the anchor: from 30 with anchor 28 the
      // new range is 20 to 28.
      if (towardsAnchor) SetRange(s, std::min(current, anchor), std::max(current, anchor), false);
      SetRange(s, std::min(anchor, current + delta), std::max(anchor, current + delta), true);
    } else {
      if (towardsAnchor) SetBit(s, current, false);
      SetBit(s, current + delta, true);
    }
    SetI(v, kCurrent, current + delta);
    moved = true;
  } else {
    const int32_t n = I(v, kCount);
    int32_t firstTarget = -1;
    auto visit = [&](int32_t i) {
      // A bit whose target lies outside the grid stays where it is, so moving left from cell 0
      // keeps cell 0 selected.
      if (!Bit(s, i) || !IsCell(v, i + delta)) return;
      SetBit(s, i, false);
      SetBit(s, i + delta, true);
      if (firstTarget < 0) firstTarget = i + delta;
    };
    // Bits are visited so that a moved one lands on a cell already passed. Going upwards with
    // delta 1, the bit moved from 5 to 6 would be met again at 6 and carried on to the end of the
    // grid.
    if (delta < 0) {
      for (int32_t i = 0; i < n; ++i) visit(i);
    } else {
      for (int32_t i = n - 1; i >= 0; --i) visit(i);
    }
    if (firstTarget >= 0) {
      // The current cell moves along if it can, else it goes to the first cell moved. The anchor
      // is shifted by the same distance: 10 and 12 become 11 and 13.
      const int32_t next = IsCell(v, current + delta) ? current + delta : firstTarget;
      SetI(v, kAnchor, anchor >= 0 ? anchor + (next - current) : next);
      SetI(v, kCurrent, next);
      moved = true;
    }
  }
  if (moved) FontViewScrollToCell(v, I(v, kCurrent));
  FontViewPostSelection(v, 1);
  Invalidate(v);
}

// Builds the list from the bits, makes it the current character selection and refreshes the
// window's readouts. Call it after the bits are final; the returned list is borrowed from the
// view.
Obj FontViewPostSelection(Obj v, int invalidate) {
  Obj list = BuildSelection(v, invalidate);
  PostCharSelection(list);
  WindowSelectionChanged(v);
  return list;
}

Obj FontViewGetSelection(Obj v) {
  // Answers the list of the last build. Changes to the bits do not show here until
  // FontViewPostSelection or MouseUp builds it anew.
  if (Obj list = O(v, kSelectionList)) return list;
  return BuildSelection(v, 0);
}

// Adds to the selection either the whole grid or the codes with a character in the font or its
// background. Both ways check the limit before a bit is set, so too many glyphs raise a failure
// with the bits unchanged.
void FontViewSelectAll(Obj v, bool all) {
  const int32_t n = I(v, kCount);
  Obj font = Font(v);
  std::vector<int32_t> codes;
  if (all) {
    if (n > kSelectAllLimit) RaiseFailure(kFailTooManyGlyphs, n);
  } else {
    PostCharSelection(nullptr);
    auto collect = [&](Obj chars) {
      if (!chars) return;
      // The callback is a plain function without captures, so the vector's address travels in the
      // integer argument.
      Send<sel::LODictForAll_t>(
          chars, [](int32_t key, Obj, intptr_t arg, Obj) { reinterpret_cast<std::vector<int32_t>*>(arg)->push_back(key); },
          reinterpret_cast<intptr_t>(&codes), false);
    };
    collect(Chars(font));
    // The background: a font of its own, or its characters by code.
    if (Obj doc = Doc(font))
      if (Obj bg = TagDictGet(doc, tag::background)) {
        if (ObjectIsKindOf(bg, kClass_LODict))
          collect(bg);
        else if (ObjectIsKindOf(bg, kClass_TagDict))
          collect(Chars(bg));
      }
    // Font and background often share codes. Sorting brings equal ones together for std::unique,
    // so a code in both counts once against the limit.
    std::erase_if(codes, [&](int32_t c) { return !IsCell(v, c); });
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    if (static_cast<int32_t>(codes.size()) > kSelectAllLimit)
      RaiseFailure(kFailTooManyGlyphs, static_cast<int32_t>(codes.size()));
  }
  BusyCursorScope busy;
  if (all) {
    Send<sel::SetAllBits_t>(Sel(v));
  } else {
    for (int32_t c : codes) SetBit(Sel(v), c, true);
  }
  FontViewPostSelection(v, 1);
  Invalidate(v);
}

// Replaces the selection with the marked cells. Anchor and current become the first and last
// match, or -1 without any.
void FontViewSelectSearchResults(Obj v) {
  Obj s = Sel(v), m = Marks(v);
  Send<sel::ClearAllBits_t>(s);
  int32_t first = -1, last = -1;
  for (int32_t i = 0, n = I(v, kCount); i < n; ++i) {
    if (!Bit(m, i)) continue;
    SetBit(s, i, true);
    if (first < 0) first = i;
    last = i;
  }
  SetI(v, kAnchor, first);
  SetI(v, kCurrent, last);
  // Anchor and current now enclose cells that did not match; mode 0 keeps HighlightOf from showing
  // them as a dragged range.
  SetField<uint8_t>(v->data, kDragMode, 0);
  Invalidate(v);
  FontViewPostSelection(v, 2);
}

// The text a search compares for one code: mode 0 the glyph name, 1 the Unicode value in hex, any
// other the Unicode character name. It is empty when the code has no Unicode value.
std::string FontViewSearchText(Obj font, int32_t code, int mode) {
  if (mode == 0) return NameText(font, code);
  const int32_t u = CodeUnicode(font, code);
  if (u < 0) return {};
  if (mode == 1) return Hex4(u);
  std::string name = UnicodeCharName(u);
  return std::string(Utf8Prefix(name, kSearchTextMax));
}

// Marks the cells that fit the search field. Value 0 reads the text as a list of glyphs; 0x10000,
// 0x20000 and 0x30000 search by glyph name, hex value and character name. The old marks go first,
// so empty text, a pattern that does not compile or another value leaves none.
void FontViewSetFilter(Obj v, int32_t value, const std::string& rawText) {
  Obj m = Marks(v);
  Send<sel::ClearAllBits_t>(m);
  const std::string text(Utf8Prefix(rawText, kSearchPatternMax));
  if (value == 0) {
    size_t a = text.find_first_not_of(' ');
    // Spaces at both ends go: "  A B " becomes "A B". The last position exists whenever the first
    // one was found.
    const std::string trimmed = a == std::string::npos ? std::string() : text.substr(a, text.find_last_not_of(' ') - a + 1);
    if (!trimmed.empty()) {
      struct Ctx {
        Obj v;
        int32_t index = 0;
      } ctx{v};
      ParseGlyphText(
          trimmed,
          [](int32_t glyph, size_t, size_t, void* data) {
            auto* c = static_cast<Ctx*>(data);
            // Counts parsed glyphs, including those outside the grid. If the first one named is a
            // cell it is scrolled to and selected; the others are just marked.
            const int32_t index = c->index++;
            if (!IsCell(c->v, glyph)) return;
            SetBit(Marks(c->v), glyph, true);
            if (index == 0) {
              FontViewScrollToCell(c->v, glyph);
              FontViewSelectOnly(c->v, glyph);
              FontViewPostSelection(c->v, 0);
            }
          },
          Font(v), &ctx);
    }
  } else if (value == 0x10000 || value == 0x20000 || value == 0x30000) {
    SearchExpression e;
    e.text = text;
    // 0x10000 gives mode 0, 0x20000 mode 1 and 0x30000 mode 2, the modes of FontViewSearchText.
    e.mode = value / 0x10000 - 1;
    if (SearchCompile(e)) {
      Obj font = Font(v);
      int32_t first = -1, count = 0;
      struct Ctx {
        Obj font;
        int32_t code;
      } ctx{font, 0};
      for (int32_t i = 0, n = I(v, kCount); i < n; ++i) {
        ctx.code = i;
        // The matcher fetches the text through the callback, with the mode it asks for; ctx.code
        // tells which cell is meant.
        if (!SearchMatch(
                [](const void* c, int mode, std::string* out) {
                  auto* x = static_cast<const Ctx*>(c);
                  *out = FontViewSearchText(x->font, x->code, mode);
                },
                &ctx, e))
          continue;
        SetBit(m, i, true);
        if (first < 0) first = i;
        ++count;
      }
      if (first >= 0) FontViewScrollToCell(v, first);
      // One match is selected at once. With several, the selection stays and
      // FontViewSelectSearchResults can take over the marks.
      if (count == 1) {
        FontViewSelectOnly(v, first);
        FontViewPostSelection(v, 0);
      }
    }
    SearchFree(e);
  }
  Invalidate(v);
}

// Fits the grid to the font's present size. With checkChars, characters beyond maxChars are given
// cells too: with maxChars 256 and a last code of 300 the count is 301.
void FontViewRecount(Obj v, bool checkChars) {
  Obj font = Font(v);
  int32_t n = std::clamp(TagDictGetLong(font, tag::maxChars), 0, kBitArrayMaxBits);
  Obj chars = Chars(font);
  if (checkChars && chars && Send<sel::DictGetCount_t>(chars) > 0) {
    int32_t key = 0;
    Obj value = nullptr;
    if (Send<sel::LODictSearch_t>(chars, &key, &value, kSearchLast) && key + 1 > n)
      n = std::min(key + 1, kBitArrayMaxBits);
  }
  if (n == I(v, kCount)) return;
  // Both bit arrays get the new count together with kCount, since cells and bits share their
  // numbers.
  for (size_t off : {kSelection, kMarks}) Send<sel::GetSetBitCount_t>(O(v, off), &n, false);
  SetI(v, kCount, n);
  const int32_t columns = std::max(1, I(v, kColumns));
  SetI(v, kRows, static_cast<int32_t>((static_cast<int64_t>(n) + columns - 1) / columns));
  // Fewer rows may leave the old top row past the end; setting it again limits it and updates the
  // bar.
  FontViewSetTopRow(v, I(v, kTopRow));
  Invalidate(v);
}

// Carries selection and marks to the codes their glyph names have in the new encoding: a name at
// 65 before and at 33 now moves its bit to 33. It must run while the font still holds the old
// encoding, which it reads from there. The selection list is not rebuilt, so the caller posts
// afterwards.
void FontViewRemapSelection(Obj v, Obj newEncoding) {
  Obj font = Font(v);
  Obj oldEncoding = TagDictGet(font, tag::Encoding);
  if (!oldEncoding || !newEncoding) return;
  const int32_t n = I(v, kCount);
  for (size_t off : {kSelection, kMarks}) {
    Obj a = O(v, off);
    // The old bits are collected before any are set; changing them in place could take a moved bit
    // for an old one.
    std::vector<int32_t> set;
    for (int32_t i = 0; i < n; ++i)
      if (Bit(a, i)) set.push_back(i);
    Send<sel::ClearAllBits_t>(a);
    for (int32_t i : set) {
      Obj name = EncodingObjGetName(oldEncoding, i);
      const int32_t code = name ? EncodingFindName(name, newEncoding) : -1;
      // Code 0 is a code like any other: only codes that are missing drop.
      if (code >= 0) SetBit(a, code, true);
    }
  }
  Invalidate(v);
}

// Measuring in FontViewCellLabel and painting in DrawLabel share this font, so the shortened text
// really fits.
QFont FontViewLabelFont() {
  static const QFont font = [] {
    QFont f("Arial");
    f.setPixelSize(11);
    return f;
  }();
  return font;
}

QString FontViewCellLabel(Obj font, int32_t code, int32_t mode) {
  // DrawLabel's text rectangle is kCellWidth - 1 wide; less two pixels on each side leaves
  // kCellWidth - 5.
  const std::string text = FontViewLabelText(font, code, mode);
  // Two pixels of the strip stay clear on each side.
  return QFontMetrics(FontViewLabelFont())
      .elidedText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), Qt::ElideRight, kCellWidth - 5);
}

// The full text of a label for a display mode. "**" stands for a value the glyph lacks; a mode not
// handled here gives an empty text, and DrawLabel then draws the bare tile.
std::string FontViewLabelText(Obj font, int32_t code, int32_t mode) {
  Obj glyph = CharOf(font, code);
  FixRect box{};
  bool boxEmpty = true;
  if (glyph) {
    CharGetBBox(glyph, &box);
    boxEmpty = BBoxEmpty(box);
  }
  switch (mode) {
    case 1: {
      // A name stored in the glyph goes before the one the encoding has for the code.
      if (glyph && TagDictKnown(glyph, tag::name)) {
        Obj n = TagDictGet(glyph, tag::name);
        if (n && ObjectIsKindOf(n, kClass_MString)) return std::string(MStrView(n));
      }
      std::string n = NameText(font, code);
      return n.empty() ? "**" : n;
    }
    case 2: {
      if (code <= 0) return {};
      int32_t u = glyph && TagDictKnown(glyph, tag::Unicode) ? TagDictGetLong(glyph, tag::Unicode) : -1;
      if (u < 0) u = CodeUnicode(font, code);
      // What one label character cannot show becomes "**": no value, 0xE000 to 0xF8E4, surrogates
      // and anything above 0xFFFF.
      if (u < 0 || (u >= 0xE000 && u <= 0xF8E4) || u > 0xFFFF || (u >= 0xD800 && u <= 0xDFFF)) return "**";
      // The fraction slash is shown as the division slash.
      if (u == 0x2044) u = 0x2215;
      if (u < 0x20 || u == 0x7F) return "**";
      return Utf8Of(u);
    }
    case 3: return KeystrokeText(font, glyph, code);
    case 4: {
      // Shows the value stored in the glyph alone; unlike mode 2 it derives none from the glyph
      // name.
      if (!glyph || !TagDictKnown(glyph, tag::Unicode)) return "**";
      const int32_t u = TagDictGetLong(glyph, tag::Unicode);
      return u < 0 || u >= kUnicodeLimit ? "**" : Hex4(u);
    }
    case 6: return std::to_string(code);
    case 7: {
      char b[32];
      // Code 65 shows as $41 here and as o101 in the octal mode below.
      std::snprintf(b, sizeof b, "$%X", static_cast<unsigned>(code));
      return b;
    }
    case 8: {
      char b[32];
      std::snprintf(b, sizeof b, "o%o", static_cast<unsigned>(code));
      return b;
    }
    case 10: return glyph ? Printf("%.0f", ToUser(font, TagDictGetMReal(glyph, tag::width))) : "**";
    case 11: return glyph && !boxEmpty ? Printf("%.0f", ToUser(font, box.left)) : "**";
    // The right side bearing: advance width less the right edge of the box, so 600 and 550 give
    // 50. An empty box has no edges to measure from.
    case 12:
      return glyph && !boxEmpty ? Printf("%.0f", ToUser(font, TagDictGetMReal(glyph, tag::width) - box.right))
                                : "**";
    case 14: return StyleValueText(font, glyph, tag::fillGray, 0);
    case 15: return StyleValueText(font, glyph, tag::lineGray, 1);
    case 16: return StyleValueText(font, glyph, tag::strokeWidth, 2);
    default: return {};
  }
}

// Values for the information displays, such as FWInfoText. The mode numbers are its own: keystroke
// text is 2 here but 3 in FontViewLabelText.
std::string SelectionInfoValue(Obj font, Obj glyph, int32_t mode) {
  const int32_t code = glyph ? TagDictGetLong(glyph, tag::charNum) : -1;
  FixRect box{};
  if (glyph) CharGetBBox(glyph, &box);
  switch (mode) {
    case 1: {
      std::string n = NameText(font, code);
      // When the encoding has no name for the code, one is made from the glyph's Unicode value.
      if (n.empty() && glyph && TagDictKnown(glyph, tag::Unicode)) n = UnicodeToGlyphName(TagDictGetLong(glyph, tag::Unicode));
      return n.empty() ? "**" : n;
    }
    case 2: return KeystrokeText(font, glyph, code);
    case 3: {
      if (!glyph || !TagDictKnown(glyph, tag::Unicode)) return "**";
      const int32_t u = TagDictGetLong(glyph, tag::Unicode);
      return u < 0 || u >= kUnicodeLimit ? "**" : Hex4(u);
    }
    case 4: return std::to_string(static_cast<uint32_t>(code));
    case 5: {
      char b[32];
      std::snprintf(b, sizeof b, "%X", static_cast<unsigned>(code));
      return b;
    }
    case 6: {
      if (code <= 0) return {};
      int32_t u = glyph && TagDictKnown(glyph, tag::Unicode) ? TagDictGetLong(glyph, tag::Unicode) : -1;
      if (u < 0) u = CodeUnicode(font, code);
      // The same limits as label mode 2, except that control characters are passed on instead of
      // becoming "**".
      if (u < 0 || (u >= 0xE000 && u <= 0xF8E4) || u >= 0x10000 || (u >= 0xD800 && u <= 0xDFFF)) return "**";
      if (u == 0x2044) u = 0x2215;
      return Utf8Of(u);
    }
    case 7: return glyph ? Printf("%.0f", ToUser(font, TagDictGetMReal(glyph, tag::width))) : "**";
    case 8: return glyph && !BBoxEmpty(box) ? Printf("%.0f", ToUser(font, box.left)) : "**";
    case 9:
      return glyph && !BBoxEmpty(box) ? Printf("%.0f", ToUser(font, TagDictGetMReal(glyph, tag::width) - box.right))
                                      : "**";
    case 10: {
      const int32_t u = code > 0 ? CodeUnicode(font, code) : -1;
      return std::string(Utf8Prefix(UnicodeCharName(u), 259));
    }
    default: return {};
  }
}

// Drops the cached previews of the font's characters, by CharFreePreviewBitmap or
// CharForgetPreviewBitmap as free says. Only characters already in the cache are touched; the next
// Draw renders again what it needs.
void FontPurgeBitmaps(Obj font, bool free) {
  Obj chars = Chars(font);
  Obj cache = ScreenCacheFont(font, false);
  if (!chars || !cache) return;
  struct Ctx {
    Obj cache;
    bool free;
  } ctx{cache, free};
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t key, Obj, intptr_t arg, Obj) {
        auto* c = reinterpret_cast<Ctx*>(arg);
        if (Obj holder = CharOf(c->cache, key)) {
          if (c->free)
            CharFreePreviewBitmap(holder);
          else
            CharForgetPreviewBitmap(holder);
        }
      },
      reinterpret_cast<intptr_t>(&ctx), true);
}

// Marks the previews of glyphs with an outline for rebuilding. Nothing is rendered here; PreviewOf
// does that when a cell is drawn.
void FontViewMarkPreviewsStale(Obj font, bool redraw) {
  Obj v = FindFontWinOfDoc(font);
  Obj chars = Chars(font);
  if (chars) {
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t key, Obj ch, intptr_t arg, Obj) {
          FixRect b{};
          CharGetBBox(ch, &b);
          // Blank glyphs are skipped, since DrawGlyphArea asks for no preview of them and a cache
          // entry would be wasted.
          if (BBoxEmpty(b)) return;
          if (Obj holder = ScreenCacheChar(reinterpret_cast<Obj>(arg), key, true))
            TagDictPutLong(holder, tag::flags, kTagOpOr, kBitmapStaleFlag | kPreviewStaleFlag);
        },
        reinterpret_cast<intptr_t>(font), true);
  }
  // Without an open view the flags still stand, and a later one finds its previews stale.
  if (!v) return;
  FontViewAddMiscFlag(v, kRedrawBit);
  Send<sel::MViewInvalidate_t>(v, nullptr);
  // Paints at once instead of waiting for the next update.
  if (redraw) Send<sel::MViewDisplay_t>(v, nullptr, 0);
}

// Sets the menus for this view. Later calls override earlier ones, so the order matters: key
// window items, then those that need a selection, then FontCommandsMenuState. In MenuEnableItems
// -1 turns items on and 0 turns them off.
void FontViewMenuState(Obj v, bool keyOnly) {
  MMenu* menu = ActiveMenu();
  if (!v || !menu) return;
  if (keyOnly) {
    MenuEnableItems(*menu, 0, {220, 230, 630, 620, 690, 700, 470, 500, 490, 460, 480, 510, 250, 272, 300, 830, 840,
                               850, 860, 880, 890, 900, 440, 450, 271, 295, 310, 320, 330, 790, 800, 810, 820, 260,
                               274, 290});
    // 660, 680 and 600 are turned off again below when nothing is selected.
    MenuEnableItems(*menu, -1, {770, 660, 680, 610, 600});
    // The key font window shows its font's history (its blackboard is on
    // top): the font-wide commands (Auto space, Set metrics, Auto kern) and
    // the metrics window's edits, which Edit > Undo takes back from here.
    ShowUndoRedo(DVGetDocMan(v));
  }
  // Export BDF wants bitmap strikes: FontCommandsMenuState turns it on
  // when the document has one.
  menu->SetEnable(775, false);
  if (Obj w = FontWinOfView(v)) DocUpdateMenuStates(FontWinDoc(w));
  Obj list = FontViewGetSelection(v);
  const bool any = list && MListSize(list) > 0;
  menu->SetEnable(160, true);
  menu->SetEnable(190, any);
  MenuEnableItems(*menu, any ? -1 : 0, {140, 150, 160, 180, 170, 360, 410, 400, 200, 430, 590, 340, 380, 420, 390,
                                        576, 580, 465, 520, 522, 920, 680, 660, 600, 270, 280});
  menu->SetEnable(210, true);
  // Item 215 needs a marked cell; the loop ends at the first one.
  bool marked = false;
  for (int32_t i = 0; i < I(v, kCount) && !marked; ++i) marked = FontViewIsMarked(v, i);
  menu->SetEnable(215, marked);
  // The check mark follows the first selected character: set when its flags lack 0x400. Testing
  // any first keeps MListAt off an empty list.
  const bool autohinted = any && !(CharSelectionFlags(MListAt(list, 0)) & 0x400);
  menu->SetValue(920, autohinted ? 1 : 0);
  FontCommandsMenuState(*menu, v, any);
  menu->Update();
}

}  // namespace kip
