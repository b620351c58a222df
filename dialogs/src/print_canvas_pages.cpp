// The sample pages drawn through the print canvas: the page header, running
// text (all glyphs, selected glyphs, a typed text, a text file), the key
// map, the kerning table and the single-glyph pages.  User units are
// points, y up, from the lower-left corner of the printable area.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include "kip/app/glyph_lookup.h"
#include "kip/app/printing.h"
#include "kip/app/progress.h"
#include "kip/app/text_convert.h"
#include "kip/dialogs/print_sample.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/style.h"
#include "kip/platform/canvas.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/number_date_text.h"
#include "kip/platform/port.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"
#include "kip/views/document_view.h"

namespace kip {

// The sizes CanvasPrintGlyphPage sets one glyph at in mode 1, from large to small. Its progress
// fraction divides by a literal 23, so a change in the count has to be made there as well.
const std::array<int, 23> kAssortedSizes = {288, 216, 144, 96, 74, 60, 48, 36, 28, 24, 20, 18,
                                            16,  14,  12,  11, 10, 9,  8,  7,  6,  5,  4};

namespace {

// Points to 16.16 fixed point, rounded to the nearest unit: 0.5 becomes 32768. Plain truncation
// would pull coordinates toward zero, in opposite directions on either side of the origin.
Fixed P(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }
double D(Fixed v) { return FixedToDouble(v); }

std::string Localized(const std::string& key) { return TextConventions().LocString("Localizable", key); }

// The margin is used three times down the page: above the header, between header and body, and
// below the body.
constexpr double kMargin = 9;
// Holds four 11-point field rows that start 13 points below the top: 13 + 4 x 11 = 57, which
// leaves 10 points below the last row.
constexpr double kHeaderHeight = 67;

struct Box {
  double left = 0, bottom = 0, right = 0, top = 0;
  double width() const { return right - left; }
  double height() const { return top - bottom; }
};

// The size is asked for at each call, so the boxes derived from it follow the page in force
// instead of one remembered from an earlier job.
Box PageBox() {
  Fixed w = 0, h = 0;
  PrintGetPageSize(&w, &h);
  return {0, 0, D(w), D(h)};
}
Box HeaderBox() {
  const Box p = PageBox();
  return {kMargin, p.top - kMargin - kHeaderHeight, p.right - kMargin, p.top - kMargin};
}
// On a 612 x 792 page the header spans 716 to 783, so the body runs from 9 to 707 vertically and
// from 9 to 603 across: 594 wide and 698 high.
Box BodyBox() {
  const Box p = PageBox();
  const Box h = HeaderBox();
  return {kMargin, kMargin, p.right - kMargin, h.bottom - kMargin};
}

double LineHeight(double size) { return size * 1.1; }

// The port is saved for a drawing routine and put back however it ends.
struct PortScope {
  PortScope() { PortSave(); }
  ~PortScope() { PortRestore(); }
  PortScope(const PortScope&) = delete;
  PortScope& operator=(const PortScope&) = delete;
};

// ---- drawing pieces ----

Obj FaceAt(double size) {
  // Both statics live as long as the program. Each face is retained once when it is stored, so
  // callers use the result without retaining or releasing it.
  static Obj base = nullptr;
  static std::map<int, Obj> sized;
  if (!base) {
    // When the face is not found, base stays null: text calls then draw nothing and measure 0, and
    // the lookup is tried again at the next call.
    base = Send<sel::FindMFont_t>(static_cast<ClassIndex>(kClass_MFont), Localized("Helvetica").c_str());
    if (!base) return nullptr;
    ObjectRetain(base);
  }
  // Faces are shared per hundredth of a point, so 12.5 has the key 1250, and 7 and 7.004 use the
  // same one.
  const int key = static_cast<int>(std::lround(size * 100));
  auto it = sized.find(key);
  if (it != sized.end()) return it->second;
  Obj f = ObjectRetain(PortScaleFont(base, P(size)));
  sized[key] = f;
  return f;
}

void SetGray(double g) { PortSetForeGray(P(g)); }

// The gray stays set in the port afterwards, and DrawText and Line use whatever gray is current. A
// caller that draws text after a light fill has to call SetGray again first.
void FillBox(const Box& b, double gray) {
  SetGray(gray);
  PortFillRect(FixRect{P(b.left), P(b.bottom), P(b.right), P(b.top)});
}
void FrameBox(const Box& b, double gray, double width) {
  SetGray(gray);
  PortSetLineWidth(P(width));
  PortFrameRect(FixRect{P(b.left), P(b.bottom), P(b.right), P(b.top)});
}
// Strokes with the port's current gray and line width, so both have to be set beforehand.
void Line(double x0, double y0, double x1, double y1) {
  PortNewPath();
  PortMoveTo(P(x0), P(y0));
  PortLineTo(P(x1), P(y1));
  PortStroke();
}

// Leaves the measuring face set in the port. That does not disturb DrawText, which sets its own
// face, but other text drawing must not count on the earlier one.
double TextWidth(double size, const std::string& text) {
  Obj face = FaceAt(size);
  if (!face || text.empty()) return 0;
  PortSetFont(face);
  FixPoint w{};
  PortStringWidth(text.c_str(), &w, true);
  return D(w.x);
}

// The position is the left end of the baseline. With turned the text runs upward from that point,
// as the labels beside a key map cell do.
void DrawText(double size, double x, double y, const std::string& text, bool turned = false) {
  Obj face = FaceAt(size);
  if (!face || text.empty()) return;
  PortScope port;
  if (turned) {
    // The origin moves to the text position before the rotation. Rotated first, x and y would be
    // measured along the turned axes and the text would land elsewhere.
    PortTranslate(P(x), P(y));
    PortRotate(P(90));
    x = y = 0;
  }
  PortSetFont(face);
  PortNewPath();
  PortMoveTo(P(x), P(y));
  PortShowText(0, 0, 0, text.c_str());
}

// Text wrapped at blanks into the box, one line every 1.1 x size; lines
// below the box are left out.
void DrawTextInBox(double size, const Box& box, const std::string& text) {
  const double lh = LineHeight(size);
  // The first baseline lies one full size below the top, so the letters hang inside the box.
  double y = box.top - size;
  std::string line;
  size_t i = 0;
  auto flush = [&] {
    // The tolerance absorbs rounding in the box arithmetic. A size 10 box of height 22 has
    // baselines 10 and 21 below its top, both drawn; the next, at 32, is dropped. The baseline
    // still moves on for dropped lines.
    if (y >= box.bottom - 0.01) DrawText(size, box.left, y, line);
    y -= lh;
    line.clear();
  };
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(i, end - i);
    const std::string tried = line.empty() ? word : line + " " + word;
    // A line is broken only when it already holds something, so a single word wider than the box
    // is drawn whole and runs past the right edge.
    if (!line.empty() && TextWidth(size, tried) > box.width()) {
      flush();
      line = word;
    } else {
      line = tried;
    }
    // Skips the one blank that ended the word. A second blank yields an empty word, which adds a
    // blank to a line already begun and is lost at the start of a line.
    i = end + 1;
  }
  if (!line.empty()) flush();
}

// ---- the font ----

struct FontMetrics {
  // The metrics stay in the font's internal units; ToUser turns them into the numbers printed for
  // the reader, and size / em turns them into points.
  Obj font = nullptr;
  double em = 1000;       // internal units
  double userEm = 1000;
  double ascent = 800, descent = 200;  // internal units
  double gap = 500;  // the advance of a missing glyph (.notdef's, else half the em), internal units
  std::string name;
  std::string notice;
};

FontMetrics MetricsOf(Obj font) {
  FontMetrics m;
  m.font = font;
  const double em = D(TagDictGetMReal(font, tag::em));
  // The default of 1000 stays when the font gives no positive em, because every scale in these
  // pages divides by it.
  if (em > 0) m.em = em;
  const int32_t userEm = TagDictGetLong(font, tag::UserEm);
  // Without a user em the two units are the same and ToUser returns its argument unchanged.
  m.userEm = userEm > 0 ? userEm : m.em;
  m.ascent = D(TagDictGetMReal(font, tag::ascent));
  // Kept as a positive distance below the baseline whichever sign the font stores, so callers
  // subtract it or negate it themselves.
  m.descent = std::abs(D(TagDictGetMReal(font, tag::descent)));
  // The guess applies only when neither value is usable: an em of 1000 gives 800 and 200. A font
  // with just one of them keeps what it has.
  if (m.ascent <= 0 && m.descent <= 0) m.ascent = m.em * 0.8, m.descent = m.em * 0.2;
  // Looked up once: a page of many missing codes would search the encoding
  // for ".notdef" at each.
  m.gap = m.em / 2;
  Obj vector = TagDictGet(font, tag::Encoding);
  const int32_t at = vector ? EncodingFindName(EncodingNotdef(), vector) : -1;
  if (Obj notdef = at >= 0 && at <= 0xFFFF ? FontGetChar(font, at, nullptr, 0) : nullptr)
    m.gap = D(TagDictGetMReal(notdef, tag::width));
  if (const char* n = TagDictGetCStr(font, tag::name)) m.name = n;
  Obj copyright = TagDictGet(font, tag::Copyright);
  const char* c = copyright ? LODictGetCStr(copyright, 2) : nullptr;
  if (c && *c) {
    m.notice = c;
  } else if (const char* n = TagDictGetCStr(font, tag::Notice)) {
    m.notice = n;
  }
  return m;
}

// With an em of 1000 and a user em of 2048, an internal 500 becomes 1024.
double ToUser(const FontMetrics& m, double internal) { return internal * m.userEm / m.em; }

// Codes outside 16 bits, including the -1 of a failed lookup, give null without asking the font.
Obj CharAt(Obj font, int32_t code) { return code >= 0 && code <= 0xFFFF ? FontGetChar(font, code, nullptr, 0) : nullptr; }

// Made on first use, retained and then shared by each glyph that carries no style of its own.
Obj DefaultStyle() {
  static Obj style = ObjectRetain(NewStyleOf(kStyleFillWinding, 0, false, 0, 0, 0, kStyleKeepWidth));
  return style;
}
Obj StyleOf(Obj ch) {
  Obj s = ch ? TagDictGet(ch, tag::style) : nullptr;
  return s ? s : DefaultStyle();
}

// The advance of a character at a size; none: the .notdef glyph's, else
// half the em.
double AdvanceOf(const FontMetrics& m, Obj ch, double size) {
  const double scale = size / m.em;
  return (ch ? D(TagDictGetMReal(ch, tag::width)) : m.gap) * scale;
}

// A scale of 1 keeps the box in internal units, as the header and the fitting code need it; size /
// em gives it in points relative to the glyph's origin.
Box GlyphBounds(Obj ch, double scale) {
  FixRect r{};
  CharGetBBox(ch, &r);
  return {D(r.left) * scale, D(r.bottom) * scale, D(r.right) * scale, D(r.top) * scale};
}

// The port is moved and then scaled, so the style draws in the glyph's own internal units with the
// glyph origin at x, y. The scope undoes both before the caller's next piece, which is laid out in
// points.
void DrawGlyph(const FontMetrics& m, Obj ch, double x, double y, double size, bool filled) {
  PortScope port;
  const double scale = size / m.em;
  PortTranslate(P(x), P(y));
  PortScale(P(scale), P(scale));
  SetGray(0);
  if (filled) {
    Send<sel::DrawCharWithStyle_t>(StyleOf(ch), ch, nullptr, false);
  } else {
    // A width of 0 does not grow or shrink with the scale set above, so outlines look alike at
    // different glyph sizes.
    PortSetLineWidth(0);
    Send<sel::DrawCharKeyline_t>(StyleOf(ch), ch, 0, nullptr);
  }
}

// The character's points: anchors as squares, control points as crosses
// tied to their anchor, the origin, ascent, descent and advance as pluses;
// with coordinates each marked point is labelled in user units.
void DrawGlyphPoints(const FontMetrics& m, Obj ch, double x, double y, double size, bool coordinates) {
  const double scale = size / m.em;
  // Marks are placed in page points, not through a scaled port, so squares, crosses and labels
  // keep their size however large the glyph is drawn.
  auto at = [&](double px, double py) { return std::pair<double, double>{x + px * scale, y + py * scale}; };
  // Labels are drawn in the current gray, so the marks below set it to black before asking for
  // one.
  auto label = [&](double px, double py) {
    if (!coordinates) return;
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d)", static_cast<int>(std::lround(ToUser(m, px))),
                  static_cast<int>(std::lround(ToUser(m, py))));
    const auto [dx, dy] = at(px, py);
    DrawText(5, dx + 3, dy + 2, text);
  };
  PortScope port;
  PortSetLineWidth(0);
  Obj path = TagDictGet(ch, tag::path);
  // A path that cannot count its triples gets no point marks; the origin and the metric pluses are
  // still drawn.
  const bool walkable = path && ObjectRespondsTo(path, sel::PathCountTriples);
  const int32_t triples = walkable ? Send<sel::PathCountTriples_t>(path) : 0;
  for (int32_t i = 0; i < triples; ++i) {
    PathTriple t{};
    Send<sel::PathGetTriple_t>(path, i, &t);
    const auto [ax, ay] = at(D(t.anchor.x), D(t.anchor.y));
    for (const PathPoint& c : {t.in, t.out}) {
      // A control point lying on its anchor means there is no handle on that side, so neither
      // cross nor label is drawn for it.
      if (c.x == t.anchor.x && c.y == t.anchor.y) continue;
      const auto [cx, cy] = at(D(c.x), D(c.y));
      SetGray(0.5);
      Line(ax, ay, cx, cy);
      SetGray(0);
      Line(cx - 1, cy - 1, cx + 1, cy + 1);
      Line(cx - 1, cy + 1, cx + 1, cy - 1);
      label(D(c.x), D(c.y));
    }
    // Drawn after the handles, so the square covers the ends of the lines that meet at the anchor.
    FillBox({ax - 1, ay - 1, ax + 1, ay + 1}, 0);
    label(D(t.anchor.x), D(t.anchor.y));
  }
  const double width = D(TagDictGetMReal(ch, tag::width));
  const auto [ox, oy] = at(0, 0);
  SetGray(0);
  Line(ox - 5, oy, ox + 5, oy);
  Line(ox, oy - 5, ox, oy + 5);
  // The descent is held as a positive distance, hence the minus sign. Each of the three points is
  // tied to the origin by a gray line before its black plus is drawn.
  for (const auto& [px, py] : {std::pair<double, double>{0, m.ascent}, {0, -m.descent}, {width, 0}}) {
    const auto [qx, qy] = at(px, py);
    SetGray(0.5);
    Line(ox, oy, qx, qy);
    SetGray(0);
    Line(qx - 5, qy, qx + 5, qy);
    Line(qx, qy - 5, qx, qy + 5);
    label(px, py);
  }
}

// A code without a name in the encoding, or with an empty one, reads like "c65" for code 65.
std::string GlyphNameOrCode(Obj font, int32_t code) {
  Obj vector = TagDictGet(font, tag::Encoding);
  Obj name = vector ? EncodingObjGetName(vector, code) : nullptr;
  if (name && MStrView(name).size() > 0) return std::string(MStrView(name));
  return "c" + std::to_string(code);
}

// ---- the page header ----

void HeaderField(const std::string& label, const std::string& value, int column, int row, int lines) {
  const Box h = HeaderBox();
  const double top = h.top - 13 - row * LineHeight(10);
  const double bottom = lines > 0 ? top - lines * LineHeight(10) : h.bottom + 9;
  DrawTextInBox(10, {h.left + 189 + column * 90, bottom, h.right - 9, top}, Localized(label) + " " + value);
}

// Kinds 0 to 5 take their title from the table below; kind 6 is the single-glyph page and is
// titled with the glyph. The caller's gray, line width and font come back when the scope ends.
void PageHeader(const FontMetrics& m, int kind, Obj ch, double size, const std::string& text) {
  PortScope port;
  const Box h = HeaderBox();
  // The grey box, the bevelled information area and the raised title button.
  FillBox(h, 0.75);
  FrameBox(h, 0, 0.5);
  const Box info{h.left + 180, h.bottom + 7, h.right - 7, h.top - 7};
  FillBox(info, 0);
  // The white area is set in by 2 points at the left and top only, so the black beneath remains
  // there as a shadow and the area looks sunken.
  FillBox({info.left + 2, info.bottom, info.right, info.top - 2}, 1);
  const Box button{h.left + 7, info.bottom, h.left + 173, info.top};
  // White first, then a black angle along the bottom and right edges, then the gray face. What
  // stays visible of the white is the lit left and top edge, so the order of the three fills
  // matters.
  FillBox(button, 1);
  SetGray(0);
  PortNewPath();
  PortMoveTo(P(button.left), P(button.bottom));
  PortLineTo(P(button.right), P(button.bottom));
  PortLineTo(P(button.right), P(button.top));
  PortLineTo(P(button.right - 2), P(button.top - 2));
  PortLineTo(P(button.right - 2), P(button.bottom + 2));
  PortLineTo(P(button.left + 2), P(button.bottom + 2));
  PortClosePath();
  PortFill();
  FillBox({button.left + 2, button.bottom + 2, button.right - 2, button.top - 2}, 0.75);
  // The title.
  static const char* const kTitles[] = {"All Chars", "Key Map", "Selected", "Sample", "Text File", "Kerning"};
  const int32_t code = ch ? TagDictGetLong(ch, tag::charNum) : 0;
  // The kind is clamped, so an unknown one takes the nearest title instead of reading past the
  // table.
  const std::string title = kind == 6 ? GlyphNameOrCode(m.font, code) : Localized(kTitles[std::clamp(kind, 0, 5)]);
  // Measured at the size it is drawn in, so that the title can be centred in the 180 points left
  // of the information area.
  const double tw = TextWidth(20, title);
  SetGray(0);
  DrawText(20, h.left + (180 - tw) / 2, (h.top + h.bottom) / 2 - 7, title);
  // The fields.
  const std::string sizeText = std::to_string(static_cast<long>(size));
  switch (kind) {
    case 0:
    case 1:
      HeaderField("Size:", sizeText, 0, 0, 1);
      HeaderField("Font:", m.name, 1, 0, 1);
      HeaderField("Notice:", m.notice, 0, 1, 2);
      break;
    case 2:
    case 3:
      HeaderField("Size:", sizeText, 0, 0, 1);
      HeaderField("Font:", m.name, 1, 0, 1);
      // A longer text is left out altogether, not cut short. CanvasPrintGlyphs stops collecting
      // once it is past this length, so a large selection shows no text field.
      if (text.size() <= 256) HeaderField("Text:", text, 0, 1, 2);
      break;
    case 4:
      HeaderField("Size:", sizeText, 0, 0, 1);
      HeaderField("Font:", m.name, 1, 0, 1);
      HeaderField("File:", text, 0, 1, 2);
      break;
    case 5:
      HeaderField("Font:", m.name, 0, 0, 1);
      HeaderField("Notice:", m.notice, 0, 1, 2);
      break;
    case 6:
      if (ch) {
        // Scale 1 gives internal units, which is what ToUser expects; the bounds are not in points
        // here.
        const Box b = GlyphBounds(ch, 1);
        auto user = [&](double v) { return std::to_string(std::lround(ToUser(m, v))); };
        HeaderField("Width:", user(D(TagDictGetMReal(ch, tag::width))), 0, 0, 1);
        HeaderField("Font:", m.name, 1, 0, 1);
        HeaderField("Left:", user(b.left), 0, 1, 1);
        HeaderField("Bottom:", user(b.bottom), 1, 1, 1);
        HeaderField("Right:", user(b.right), 2, 1, 1);
        HeaderField("Top:", user(b.top), 3, 1, 1);
        char hex[16], oct[16];
        // The same code appears in three bases: 65 prints as 65, 41 and 101.
        std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(code));
        std::snprintf(oct, sizeof oct, "%lo", static_cast<unsigned long>(code));
        HeaderField("Key:", CodeText(m.font, code), 0, 2, 1);
        HeaderField("Decimal:", std::to_string(code), 1, 2, 1);
        HeaderField("Hex:", hex, 2, 2, 1);
        HeaderField("Octal:", oct, 3, 2, 1);
      }
      break;
    default:
      break;
  }
  HeaderField("Printed by Kipwriter 5.0 on ", FormatNowDateTime(), 0, 3, 1);
}

// ---- running text ----

struct Flow {
  FontMetrics m;
  int kind = 0;
  std::string text;
  double headerSize = 0;
  // The baseline position where the next glyph goes, in points.
  double x = 0, y = 0;
  // Glyphs and gaps placed since the line or page began. Zero means the next one is placed even if
  // it does not fit, which keeps an oversized glyph from breaking lines or pages again and again.
  int onLine = 0, onPage = 0;
  // The code of the last thing placed, for kerning; 0 stands for none.
  int32_t previous = 0;
  // The deepest descent on the current line, in points. NewLine needs it because the sizes on one
  // line can differ.
  double largestDescent = 0;

  // The width of glyphs [from, to) set together, kerned as Place kerns
  // them (missing glyphs take no room).
  double Width(const std::vector<Obj>& glyphs, size_t from, size_t to, double size) const {
    const double scale = size / m.em;
    Obj pairs = TagDictGet(m.font, tag::kernPairs);
    double w = 0;
    int32_t last = -1;
    for (size_t k = from; k < to; ++k) {
      Obj ch = glyphs[k];
      if (!ch) continue;
      const int32_t code = TagDictGetLong(ch, tag::charNum);
      // The pair is looked up left code first. The kern is in internal units, so it is scaled like
      // the widths.
      if (last >= 0 && pairs && Send<sel::PairKnown_t>(pairs, last, code))
        w += D(Send<sel::GetPair_t>(pairs, last, code)) * scale;
      w += AdvanceOf(m, ch, size);
      last = code;
    }
    return w;
  }

  void NewLine(double ascent) {
    // At size 12 with an ascent of 0.8 and a descent of 0.2 em, the baseline drops 9.6 + 2 x 2.4 =
    // 14.4 points. A line with nothing on it has no descent and drops only 9.6.
    y -= ascent + 2 * largestDescent;
    x = BodyBox().left;
    // Also switches kerning off for the next glyph, although previous still holds the last code of
    // the old line.
    onLine = 0;
    largestDescent = 0;
  }

  // Places one glyph (or the gap of a missing one) at a size.
  void Place(Obj ch, double size, bool first, bool outline, bool coordinates, bool centre, bool newline) {
    const Box body = BodyBox();
    const double scale = size / m.em;
    const double ascent = m.ascent * scale, descent = m.descent * scale;
    const double advance = AdvanceOf(m, ch, size);
    if (first) {
      onLine = onPage = 0;
      previous = 0;
      largestDescent = 0;
      x = body.left;
      // Centres the drawn shape, not the advance. In a body from 9 to 603, bounds from 20 to 320
      // give x = 136, so the shape covers 156 to 456 with 147 points free on each side.
      if (centre) {
        const Box b = ch ? GlyphBounds(ch, scale) : Box{};
        if (b.width() > 0 || b.height() > 0) {
          x = body.left + (body.width() - b.width()) / 2 - b.left;
          y = body.bottom + (body.height() - b.height()) / 2 - b.bottom;
        } else {
          // A glyph without extent, such as a space, has nothing to centre and is put at the left,
          // its descent resting on the bottom of the body.
          y = body.bottom + descent;
        }
      } else {
        y = body.top - ascent;
      }
    }
    // Moves the pen and places nothing. Whether the page is full is tested only when the next
    // glyph arrives.
    if (newline) {
      NewLine(ascent);
      return;
    }
    // A gap is remembered as code 32, so the glyph after it is looked up for kerning against that
    // code.
    const int32_t code = ch ? TagDictGetLong(ch, tag::charNum) : 32;
    double kern = 0;
    Obj pairs = TagDictGet(m.font, tag::kernPairs);
    if (previous && onLine > 0 && pairs && ch && Send<sel::PairKnown_t>(pairs, previous, code))
      kern = D(Send<sel::GetPair_t>(pairs, previous, code)) * scale;
    // Three passes are enough in the worst case: the first ends the line, the second finds the
    // page full and starts another, and the third draws because onPage is then 0.
    for (int tries = 0; tries < 3; ++tries) {
      if (onLine > 0 && x + advance + kern >= body.right) {
        NewLine(ascent);
        // The glyph now opens a line, so the kern to its former neighbour no longer applies.
        kern = 0;
        continue;
      }
      if (onPage == 0 || y - descent > body.bottom) {
        // A negative kern may pull the glyph back over its neighbour but not past the left margin.
        x = std::max(body.left, x + kern);
        if (ch) {
          DrawGlyph(m, ch, x, y, size, !outline);
          if (outline) DrawGlyphPoints(m, ch, x, y, size, coordinates);
        }
        largestDescent = std::max(largestDescent, descent);
        x += advance;
        ++onLine;
        ++onPage;
        previous = code;
        return;
      }
      // The page is full.
      PrintEndPage();
      PageHeader(m, kind, ch, headerSize, text);
      y = body.top - ascent;
      x = body.left;
      onLine = onPage = 0;
      largestDescent = 0;
      kern = 0;
    }
  }
};

// The running text as text the PDF can give back (for search, copy and
// text extraction): each word written invisibly over its glyphs, in the
// program's own face stretched to the word's width.
struct TextLayer {
  std::u32string word;
  double left = 0, right = 0, y = 0, size = 0;

  // The first character fixes the left edge, baseline and size of the word; later ones only move
  // the right edge.
  void Add(char32_t c, double glyphLeft, double glyphRight, double baseline, double fontSize) {
    if (word.empty()) {
      left = glyphLeft;
      y = baseline;
      size = fontSize;
    }
    word += c;
    right = glyphRight;
  }
  // With no word pending this does nothing, so it may be called at each possible word end.
  void Flush() {
    if (!word.empty()) Draw();
    word.clear();
  }
  void Draw() const {
    Obj canvas = PortGetCanvas();
    // A port without a canvas or painter has no text layer to write to, and the visible glyphs are
    // unaffected.
    QPainter* painter = canvas ? CanvasPainter(canvas) : nullptr;
    if (!painter || right <= left) return;
    FixPoint a{}, b{};
    // Both corners are converted here because the painter's own transform is switched off below.
    PortUserToDevice(P(left), P(y), &a);
    PortUserToDevice(P(right), P(y + size), &b);
    // Device y may run opposite to user y, so the height is taken as an absolute difference.
    const double width = D(b.x) - D(a.x), height = std::fabs(D(a.y) - D(b.y));
    if (width <= 0 || height <= 0) return;
    const QString text = QString::fromUcs4(word.data(), static_cast<qsizetype>(word.size()));
    QFont face = QApplication::font();
    // Qt needs a pixel size above 0, so small heights are raised to 1.
    face.setPixelSize(std::max(1, static_cast<int>(std::lround(height))));
    const double natural = QFontMetricsF(face).horizontalAdvance(text);
    if (natural <= 0) return;
    painter->save();
    painter->resetTransform();
    // The clip set for visible drawing would otherwise also apply to the hidden words.
    painter->setClipping(false);
    painter->translate(D(a.x), D(a.y));
    // Only the width is stretched: a word 120 device units wide whose natural width is 100 is
    // scaled by 1.2, so a selection in a viewer covers the printed glyphs.
    painter->scale(width / natural, 1);
    painter->setFont(face);
    painter->setPen(QColor(0, 0, 0, 0));
    painter->drawText(QPointF(0, 0), text);
    painter->restore();
  }
};

// The em state follows the font while a page kind runs.
struct EmScope {
  // These hold the values in force before the font's, read ahead of any change, and go back when
  // the page routine returns by any path.
  Fixed em, userEm;
  explicit EmScope(Obj font) : em(EmScaleGetEm()), userEm(EmScaleGetUserEm()) {
    const Fixed userEmFont = FixedFromInt(TagDictGetLong(font, tag::UserEm));
    const Fixed fontEm = TagDictGetMReal(font, tag::em);
    // A missing or zero value leaves the current setting in place.
    if (userEmFont > 0) EmScaleSetUserEm(userEmFont);
    if (fontEm > 0) EmScaleSetEm(fontEm);
  }
  ~EmScope() {
    EmScaleSetUserEm(userEm);
    EmScaleSetEm(em);
  }
};

}  // namespace

// ---- shared helpers ----

std::vector<Obj> SelectedCharacters() {
  std::vector<Obj> out;
  Obj selection = CurrentCharSelection();
  if (!selection) return out;
  for (int32_t i = 0; i < MListSize(selection); ++i)
    if (Obj ch = MListAt(selection, i)) out.push_back(ch);
  // The selection's own order is not kept: glyphs print by character number, and equal numbers
  // stay in the order they were selected.
  std::stable_sort(out.begin(), out.end(), [](Obj a, Obj b) {
    return TagDictGetLong(a, tag::charNum) < TagDictGetLong(b, tag::charNum);
  });
  return out;
}

std::string CodeText(Obj font, int32_t code) {
  Obj ch = CharAt(font, code);
  // The glyph's own Unicode value comes first; only when it has none, or a negative one, is the
  // value worked out from its name in the encoding.
  int32_t u = ch && TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1;
  if (u < 0) {
    Obj vector = TagDictGet(font, tag::Encoding);
    Obj name = vector ? EncodingObjGetName(vector, code) : nullptr;
    u = name ? GlyphNameToUnicode(name) : -1;
  }
  // Control characters and non-characters print as the glyph's name.
  if (u > 0x20 && u <= 0x10FFFF && u != 0x7F && u != 0xFFFF && !(u >= 0xD800 && u <= 0xDFFF) &&
      !(u >= 0x80 && u < 0xA0)) {
    std::string out;
    text::AppendUtf8(out, static_cast<char32_t>(u));
    return out;
  }
  // A space ends up here too, since 0x20 is not above the lower limit, and prints as its glyph
  // name.
  return GlyphNameOrCode(font, code);
}

// A cell takes the glyph size plus 27 points for its side labels. In a 594-point body, size 36
// gives a pitch of 63 and 9 columns. CanvasPrintKeyMap steps by the same size + 27, so the two
// have to change together.
int KeyMapColumns(double bodyWidth, double size) {
  const double pitch = size + 27;
  return pitch > 0 ? std::max(1, static_cast<int>(bodyWidth / pitch)) : 1;
}
// The 76 is also the row step in CanvasPrintKeyMap. A body 698 points high holds 9 rows, and a
// very low one still gets 1, so the slots per page are never 0.
int KeyMapRows(double bodyHeight) { return std::max(1, static_cast<int>(bodyHeight / 76)); }

// ---- page kinds ----

void CanvasPrintGlyphs(Obj font, double size, bool selectedOnly) {
  const EmScope em(font);
  Flow flow;
  flow.m = MetricsOf(font);
  flow.headerSize = size;
  if (selectedOnly) {
    const std::vector<Obj> chars = SelectedCharacters();
    // Returns before the header, so an empty selection puts nothing on the page.
    if (chars.empty()) return;
    std::string text;
    for (Obj ch : chars) {
      if (text.size() > 256) break;
      text += CodeText(font, TagDictGetLong(ch, tag::charNum));
    }
    flow.kind = 2;
    // Kept in the flow as well, because Place repeats the header on later pages.
    flow.text = text;
    PageHeader(flow.m, 2, nullptr, size, text);
    ProgressSetMax(0, static_cast<int32_t>(chars.size()), true);
    bool first = true;
    for (Obj ch : chars) {
      flow.Place(ch, size, first, false, false, false, false);
      first = false;
      ProgressAdvance(0, 1);
    }
    return;
  }
  flow.kind = 0;
  PageHeader(flow.m, 0, nullptr, size, "");
  // Limits the walk to 16-bit codes; a negative count gives a page with only its header.
  const int32_t count = std::clamp(TagDictGetLong(font, tag::maxChars), 0, 0x10000);
  ProgressSetMax(0, count, true);
  for (int32_t code = 0; code < count; ++code) {
    // Codes without a glyph are placed too and show as a gap of the .notdef width.
    flow.Place(CharAt(font, code), size, code == 0, false, false, false, false);
    ProgressAdvance(0, 1);
  }
}

void CanvasPrintText(Obj font, double size, const std::string& text, const std::string& headerText) {
  const EmScope em(font);
  Flow flow;
  flow.m = MetricsOf(font);
  flow.kind = 3;
  flow.text = text;
  flow.headerSize = size;
  PageHeader(flow.m, 3, nullptr, size, headerText);
  std::u32string chars;
  text::Utf8ToUtf32(text, chars);
  ProgressSetMax(0, static_cast<int32_t>(chars.size()), true);
  // The glyph of each character (characters the font lacks leave no gap).
  std::vector<Obj> glyphs(chars.size(), nullptr);
  for (size_t i = 0; i < chars.size(); ++i) {
    const int32_t code = FontGetCharNumByUnicode(font, static_cast<int32_t>(chars[i]));
    glyphs[i] = code >= 0 ? CharAt(font, code) : nullptr;
  }
  const auto blank = [&](size_t i) { return chars[i] == U' ' || chars[i] == U'\t' || chars[i] == U'\u00A0'; };
  // In points at this size, as the direct NewLine calls below need it.
  const double ascent = flow.m.ascent * size / flow.m.em;
  bool first = true;
  TextLayer layer;
  for (size_t i = 0; i < chars.size();) {
    ProgressSetValue(0, static_cast<int32_t>(i));
    if (blank(i)) {
      // A blank that does not fit ends the line and is not carried over.
      if (glyphs[i]) {
        if (!first && flow.onLine > 0 && flow.x + AdvanceOf(flow.m, glyphs[i], size) >= BodyBox().right) {
          flow.NewLine(ascent);
        } else if (!first || flow.onLine > 0) {
          // Blanks ahead of the first printed glyph are dropped, because first stays true until
          // something has been placed.
          flow.Place(glyphs[i], size, first, false, false, false, false);
          first = false;
        }
      }
      ++i;
      continue;
    }
    // A word goes to the next line whole when it would not end on this
    // one; only a word longer than a line is broken.
    size_t end = i;
    while (end < chars.size() && !blank(end)) ++end;
    // With the right edge at 603 and the pen at 560, a 50-point word would reach 610 and moves
    // down. A 700-point word is wider than the 594-point body, so it starts where it is and Place
    // breaks it.
    if (!first && flow.onLine > 0 && flow.x + flow.Width(glyphs, i, end, size) >= BodyBox().right &&
        flow.Width(glyphs, i, end, size) <= BodyBox().width())
      flow.NewLine(ascent);
    for (size_t k = i; k < end; ++k) {
      if (!glyphs[k]) continue;
      const double before = flow.y;
      flow.Place(glyphs[k], size, first, false, false, false, false);
      first = false;
      if (flow.y != before) layer.Flush();
      const double advance = AdvanceOf(flow.m, glyphs[k], size);
      // Place has already moved x past the glyph, so its left edge is one advance back. Reading it
      // afterwards takes in any kern or line break.
      layer.Add(chars[k], flow.x - advance, flow.x, flow.y, size);
    }
    layer.Flush();
    i = end;
  }
}

bool ReadPrintTextFile(const std::string& path, std::string* utf8, std::string* message) {
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  if (ec) {
    *message = "The file cannot be read.";
    return false;
  }
  // Checked on the size alone, before memory for the whole file is set aside.
  if (length > static_cast<uintmax_t>(kPrintTextFileLimit)) {
    *message = "The text file is too large to print (at most 16 MB).";
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  std::ifstream in(path, std::ios::binary);
  // An empty file skips the read and is accepted; a file that yields fewer bytes than its reported
  // size fails.
  if (!in || (length > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length)))) {
    *message = "The file cannot be read.";
    return false;
  }
  return DecodePrintText(std::span<const uint8_t>(bytes.data(), bytes.size()), utf8, message);
}

bool DecodePrintText(std::span<const uint8_t> bytes, std::string* utf8, std::string* message) {
  // Cleared first, so an early refusal leaves no text from a previous call.
  utf8->clear();
  // The limit is tested again because this function can be called with bytes that did not come
  // through ReadPrintTextFile.
  if (bytes.size() > static_cast<size_t>(kPrintTextFileLimit)) {
    *message = "The text file is too large to print (at most 16 MB).";
    return false;
  }
  // FF FE and FE FF are the two byte-order marks of UTF-16. They have to be recognised before the
  // NUL test, since plain Latin letters in UTF-16 contain NUL bytes.
  const bool utf16 = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
  // Without a UTF-16 mark a NUL byte means the file is not text.
  if (!utf16 && std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) {
    *message = "The file is not a text file.";
    return false;
  }
  if (!DecodeTextToUtf8(bytes, *utf8)) {
    *message = "The text file cannot be decoded.";
    return false;
  }
  return true;
}

void CanvasPrintTextFile(Obj font, const std::string& path, double size) {
  std::string text, message;
  // The file is read and decoded in full before anything is drawn, so a failure shows the message
  // and leaves the page untouched.
  if (!ReadPrintTextFile(path, &text, &message)) {
    Alerts().AlertShow(kAlertQuestion, {}, message, nullptr, {});
    return;
  }
  CanvasPrintDecodedTextFile(font, path, text, size);
}

void CanvasPrintDecodedTextFile(Obj font, const std::string& path, const std::string& text, double size) {
  const EmScope em(font);
  Flow flow;
  flow.m = MetricsOf(font);
  flow.kind = 4;
  // The path stands in for the text here, and the header prints it in its file field on each page.
  flow.text = path;
  flow.headerSize = size;
  PageHeader(flow.m, 4, nullptr, size, path);
  std::u32string chars;
  text::Utf8ToUtf32(text, chars);
  ProgressSetMax(0, static_cast<int32_t>(std::min<size_t>(chars.size(), INT32_MAX)), true);
  bool first = true;
  for (size_t i = 0; i < chars.size(); ++i) {
    // The display is updated once every 64 characters, as a text may run to millions.
    if ((i & 63) == 0) ProgressSetValue(0, static_cast<int32_t>(i));
    const char32_t c = chars[i];
    if (c == 13 || c == 10) {
      // When the text opens with a line end, the pen still has to be set to the top of the body
      // before it moves down, hence first is passed as true.
      if (first) flow.Place(nullptr, size, true, false, false, false, true), first = false;
      else flow.Place(nullptr, size, false, false, false, false, true);
      continue;
    }
    const int32_t code = FontGetCharNumByUnicode(font, static_cast<int32_t>(c));
    // Unlike CanvasPrintText, a character the font lacks leaves a gap here, and lines break at
    // whichever glyph reaches the right edge, not at words.
    flow.Place(code >= 0 ? CharAt(font, code) : nullptr, size, first, false, false, false, false);
    first = false;
  }
}

namespace {

// Points right, with its tip at tipX: a 3-point stem followed by a 3-point head.
void DrawOffsetArrow(double tipX, double midY) {
  SetGray(0);
  FillBox({tipX - 6, midY - 1, tipX - 3, midY + 1}, 0);
  PortNewPath();
  PortMoveTo(P(tipX), P(midY));
  PortLineTo(P(tipX - 3), P(midY + 3));
  PortLineTo(P(tipX - 3), P(midY - 3));
  PortClosePath();
  PortFill();
}

// The y passed in is the top of the cell, and x is 7.7 points left of it, which leaves room for
// the turned offset label. A null ch draws the undefined form.
void KeyMapCell(const FontMetrics& m, Obj ch, int32_t code, double x, double y, double size, int base) {
  PortScope port;
  const double scale = size / m.em;
  const double ascent = m.ascent * scale, descent = m.descent * scale;
  const bool used = ch && CharIsUsed(ch, nullptr);
  const std::string codeText = NumToBaseString(code, base);
  // A square with sides of ascent plus descent, so 36 points at size 36 when the two add up to one
  // em.
  const Box cell{x + 7.7, y - ascent - descent, x + 7.7 + ascent + descent, y};
  SetGray(0.5);
  PortSetLineWidth(0);
  PortFrameRect(FixRect{P(cell.left), P(cell.bottom), P(cell.right), P(cell.top)});
  if (used) {
    const Box b = GlyphBounds(ch, scale);
    double shift = 0;
    // A glyph reaching left of its origin is moved right until it starts at the cell edge, and the
    // arrow marks that it was moved. A left bound of -50 in an em of 1000 at size 36 shifts it by
    // 1.8 points.
    if (b.left < 0) {
      shift = -b.left;
      DrawOffsetArrow(cell.left - 7.7, (cell.top + cell.bottom) / 2);
    }
    const double advance = AdvanceOf(m, ch, size);
    SetGray(0.5);
    // The advance line is left out when it would fall on or beyond the cell's right edge.
    if (cell.left + advance + shift < cell.right) Line(cell.left + advance + shift, cell.bottom, cell.left + advance + shift, cell.top);
    Line(cell.left, cell.bottom + descent, cell.right, cell.bottom + descent);
    {
      // Tall glyphs are cut at the header's lower edge. The inner scope ends the clip before the
      // labels are drawn.
      PortScope clip;
      const Box body = BodyBox();
      PortClipRect(FixRect{P(0), P(0), P(PageBox().right), P(body.top + kMargin)});
      DrawGlyph(m, ch, cell.left + shift, cell.bottom + descent, size, true);
    }
    SetGray(0);
    DrawText(7, cell.left, cell.bottom - 7.7, " " + CodeText(m.font, code) + " (" + codeText + ")");
    char text[64];
    // Taken from the unscaled bounds, so the label gives the font's own offset and not the shift
    // on paper.
    std::snprintf(text, sizeof text, "Offset: %d", static_cast<int>(std::lround(ToUser(m, GlyphBounds(ch, 1).left))));
    DrawText(7, cell.left - 2, cell.bottom, text, true);
    std::snprintf(text, sizeof text, "Width: %d",
                  static_cast<int>(std::lround(ToUser(m, D(TagDictGetMReal(ch, tag::width))))));
    DrawText(7, cell.right + 7.7, cell.bottom, text, true);
  } else {
    FillBox(cell, 0.5);
    SetGray(0);
    DrawText(7, cell.left, cell.bottom - 7.7, codeText + " " + Localized("Undefined"));
  }
}

}  // namespace

void CanvasPrintKeyMap(Obj font, int base, double size, bool selectedOnly, bool printUndefined) {
  const EmScope em(font);
  const FontMetrics m = MetricsOf(font);
  const Box body = BodyBox();
  const int columns = KeyMapColumns(body.width(), size), rows = KeyMapRows(body.height());
  const double pitch = size + 27;
  std::vector<std::pair<int32_t, Obj>> cells;
  if (selectedOnly) {
    for (Obj ch : SelectedCharacters()) cells.emplace_back(TagDictGetLong(ch, tag::charNum), ch);
    if (cells.empty()) return;
  } else {
    const int32_t count = std::clamp(TagDictGetLong(font, tag::maxChars), 0, 0x10000);
    for (int32_t code = 0; code < count; ++code) cells.emplace_back(code, CharAt(font, code));
  }
  PageHeader(m, 1, nullptr, size, "");
  ProgressSetMax(0, static_cast<int32_t>(cells.size()), true);
  int drawn = 0;
  for (const auto& [code, ch] : cells) {
    ProgressAdvance(0, 1);
    // A glyph that exists but is not in use counts as undefined and is passed on as null.
    const bool used = ch && CharIsUsed(ch, nullptr);
    if (!used && !printUndefined) continue;
    // Counts drawn cells, not codes, so skipped codes leave no holes in the grid.
    int slot = drawn % (columns * rows);
    // A page is ended only when another cell needs room, so a grid that exactly fills a page is
    // not followed by a blank one.
    if (drawn > 0 && slot == 0) {
      PrintEndPage();
      PageHeader(m, 1, nullptr, size, "");
    }
    // Cells fill row by row: with 9 columns, slot 20 is column 2 of row 2.
    const int c = slot % columns, r = slot / columns;
    KeyMapCell(m, used ? ch : nullptr, code, body.left + c * pitch + 36, body.top - r * 76 - 36, size, base);
    ++drawn;
  }
}

void CanvasPrintKerning(Obj font, bool withExample, double size) {
  const EmScope em(font);
  const FontMetrics m = MetricsOf(font);
  const Box body = BodyBox();
  const double columnWidth = body.width() / 4;
  const double lh = withExample ? LineHeight(size) : LineHeight(8);
  const int columns = withExample ? 1 : 4;
  // One line height is kept back for the column titles. At 8.8 points a row, a 698-point body
  // takes 78 pairs per column.
  const int rowsPerColumn = std::max(1, static_cast<int>((body.height() - lh) / lh));
  Obj pairs = TagDictGet(font, tag::kernPairs);
  std::vector<std::pair<int32_t, int32_t>> list;
  int32_t l = 0, r = 0;
  if (pairs && Send<sel::GetFirstPair_t>(pairs, &l, &r)) {
    // The pairs are gathered before drawing, which gives the total for the progress display and
    // lets the loops below go on from next across columns and pages.
    do list.emplace_back(l, r);
    while (Send<sel::GetNextPair_t>(pairs, &l, &r));
  }
  PageHeader(m, 5, nullptr, size, "");
  if (list.empty()) {
    SetGray(0);
    DrawText(8, body.left, body.top - 2 * lh, Localized("No kerning pairs in this font"));
    return;
  }
  ProgressSetMax(0, static_cast<int32_t>(list.size()), true);
  size_t next = 0;
  while (next < list.size()) {
    for (int column = 0; column < columns && next < list.size(); ++column) {
      const double left = body.left + column * columnWidth;
      PortSetLineWidth(P(0.5));
      SetGray(0);
      // With examples there is one table column in the left quarter, and this outer frame takes in
      // the example area beside it.
      if (withExample) FrameBox(body, 0, 0.5);
      FrameBox({left, body.bottom, left + columnWidth, body.top}, 0, 0.5);
      Line(left, body.top - 9.8, withExample ? body.right : left + columnWidth, body.top - 9.8);
      DrawText(8, left + 9, body.top - 7.8, Localized("Pair"));
      DrawText(8, left + 54, body.top - 7.8, Localized("Units"));
      DrawText(8, left + 99, body.top - 7.8, Localized("% of em"));
      if (withExample) DrawText(8, body.left + columnWidth + 36, body.top - 7.8, Localized("Example of kerned pair"));
      for (int row = 0; row < rowsPerColumn && next < list.size(); ++row, ++next) {
        ProgressAdvance(0, 1);
        const auto [a, b] = list[next];
        const double value = D(Send<sel::GetPair_t>(pairs, a, b));
        // The first row lies one line height plus 8.8 points below the body's top, which puts it
        // under the title rule at 9.8.
        const double y = body.top - (row + 1) * lh - 8.8;
        char units[32], percent[32];
        std::snprintf(units, sizeof units, "%.3f", ToUser(m, value));
        // Relative to the internal em, as the value is internal: -50 in an em of 1000 is -5.000,
        // whatever the user em.
        std::snprintf(percent, sizeof percent, "%.3f", value * 100 / m.em);
        SetGray(0);
        DrawText(8, left + 9, y, CodeText(font, a) + CodeText(font, b));
        DrawText(8, left + 54, y, units);
        DrawText(8, left + 99, y, percent);
        if (withExample) {
          Obj first = CharAt(font, a), second = CharAt(font, b);
          const double x = body.left + columnWidth + 36;
          if (first) DrawGlyph(m, first, x, y, size, true);
          // The second glyph starts after the first one's advance plus the kern. With a width of
          // 600, a kern of -50 and size 24 in an em of 1000, that is 14.4 - 1.2 = 13.2 points to
          // the right.
          if (second) DrawGlyph(m, second, x + AdvanceOf(m, first, size) + value * size / m.em, y, size, true);
        }
      }
    }
    if (next < list.size()) {
      PrintEndPage();
      PageHeader(m, 5, nullptr, size, "");
    }
  }
}

// Mode 0 fits and centres the filled glyph, 1 runs it through the assorted sizes, 2 draws the
// outline with its points, and 3 adds their coordinates. A code without a glyph prints nothing.
void CanvasPrintGlyphPage(Obj font, int32_t code, int mode) {
  Obj ch = CharAt(font, code);
  if (!ch) return;
  const EmScope em(font);
  Flow flow;
  flow.m = MetricsOf(font);
  flow.kind = 6;
  const Box body = BodyBox();
  double size = 576;
  if (mode == 0 || mode == 2 || mode == 3) {
    Box b = GlyphBounds(ch, 1);
    // The outline modes also mark origin, advance, ascent and descent, so these have to fit on the
    // page with the shape.
    if (mode != 0) {
      const double width = D(TagDictGetMReal(ch, tag::width));
      b.left = std::min({b.left, 0.0});
      b.right = std::max({b.right, width, 0.0});
      b.bottom = std::min(b.bottom, -flow.m.descent);
      b.top = std::max(b.top, flow.m.ascent);
    }
    if (b.width() > 0 && b.height() > 0)
      size = 0.95 * std::min(body.width() * flow.m.em / b.width(), body.height() * flow.m.em / b.height());
  } else if (PrintIsLandscape()) {
    size /= 2;
  }
  flow.headerSize = size;
  PageHeader(flow.m, 6, ch, size, "");
  if (mode == 1) {
    for (size_t i = 0; i < kAssortedSizes.size(); ++i) {
      // Sizes follow one another on a line as long as they fit; Place breaks lines and pages
      // between them and repeats the glyph header.
      flow.Place(ch, kAssortedSizes[i], i == 0, false, false, false, false);
      ProgressSetFraction(0, static_cast<double>(i), 23.0);
    }
    return;
  }
  if (mode == 0) {
    flow.Place(ch, size, true, false, false, true, false);
    return;
  }
  // The outline with its points, centred on the bounds that include the
  // origin, the advance, the ascent and the descent.
  const double scale = size / flow.m.em;
  const double width = D(TagDictGetMReal(ch, tag::width));
  // The same widened bounds as in the fit above, now in points, so that the position matches the
  // size chosen there.
  Box b = GlyphBounds(ch, scale);
  b.left = std::min(b.left, 0.0);
  b.right = std::max({b.right, width * scale, 0.0});
  b.bottom = std::min(b.bottom, -flow.m.descent * scale);
  b.top = std::max(b.top, flow.m.ascent * scale);
  // Gives the glyph origin, not the left edge: subtracting b.left allows for whatever lies left of
  // the origin.
  const double x = body.left + (body.width() - b.width()) / 2 - b.left;
  const double y = body.bottom + (body.height() - b.height()) / 2 - b.bottom;
  // The outline goes first so that the point marks and labels lie on top of it.
  DrawGlyph(flow.m, ch, x, y, size, false);
  DrawGlyphPoints(flow.m, ch, x, y, size, mode == 3);
}

}  // namespace kip
