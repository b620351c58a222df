// FWInfo: the glyph-information header over a font's selection (name, key,
// hex, decimal and Unicode of the one selected glyph).
#include "device_paint.h"
#include "kip/views/font_info_header.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <cmath>
#include <cstdio>

#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/views/document_view.h"
#include "kip/views/font_window.h"

namespace kip {
namespace {

// Fields after ApexView's 100 bytes.
constexpr size_t kInfoChar = 100;      // the one selected character (counted)
constexpr size_t kInfoEncoding = 104;  // its font's encoding (counted)
constexpr size_t kInfoCount = 108;     // u16: characters selected

// Items 1..5 of dialog 1400 in dialog units: left, top, width, height.
constexpr int kLabelUnits[5][4] = {{12, 5, 198, 8}, {12, 17, 38, 8}, {170, 17, 45, 8}, {120, 17, 45, 8}, {54, 17, 62, 8}};
// Entry item - 1 belongs to the same entry of kLabelUnits. By the left units there, the second row
// reads Key, Unicode, Dec, Hex from left to right, not in item order.
constexpr const char* kLabels[5] = {"Name:", "Key:", "Hex:", "Dec:", "Unicode:"};
// Dialog units of the dialog's font ("MS Shell Dlg" 8): 6 x 13 pixel base units.
constexpr double kUnitX = 6.0 / 4, kUnitY = 13.0 / 8;

// The answer is borrowed: the view's field still owns the reference.
Obj Held(Obj v, size_t off) { return GetObjField(v->data, off); }
// The new object is retained before the old one is released, so storing the object already held
// cannot drop its last reference in between. Null clears the field.
void Keep(Obj v, size_t off, Obj o) {
  Obj old = Held(v, off);
  SetObjField(v->data, off, ObjectRetain(o));
  ObjectRelease(old);
}

// The two counted references live in v's own data, so they are given up before the inherited Free
// ends the object.
void FreeInfo(Obj v) {
  Keep(v, kInfoChar, nullptr);
  Keep(v, kInfoEncoding, nullptr);
  SendAs<sel::Free_t>(kClass_ApexView, v);
}

// The label texts, values joined when exactly one character is selected.
void Paint(Obj v) {
  QRect area;
  QPainter* p = ViewDevicePainter(v, &area);
  if (!p) return;
  const QPalette palette = QGuiApplication::palette();
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(area, palette.color(QPalette::Button));
  p->setPen(QPen(palette.color(QPalette::Dark), 0));
  // QRect::bottom() is the last row inside the rectangle, so this line lies on the row above it:
  // with top 0 and height 35, bottom() is 34 and the line is at 33.
  p->drawLine(area.left(), area.bottom() - 1, area.right(), area.bottom() - 1);
  QFont font(QStringLiteral("Arial"));
  // 13 pixels is also the height of a label rectangle (8 units times 13/8).
  font.setPixelSize(13);
  p->setFont(font);
  p->setPen(palette.color(QPalette::WindowText));
  for (int i = 0; i < 5; ++i) {
    const QRect r = FWInfoLabelRect(i + 1).translated(area.topLeft());
    p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(FWInfoText(v, i + 1)));
  }
  p->restore();
}

// The damaged rectangles are ignored. ApexViewUpdate is bound to Paint, which repaints the whole
// header.
void DrawInfo(Obj v, const FixRect*, int16_t) { Send<sel::ApexViewUpdate_t>(v); }

// The text is static because the caller gets a bare pointer into it.
const char16_t* HelpString(Obj, Fixed, Fixed) {
  static const std::u16string text = u"This area displays information about the selected glyph.";
  return text.c_str();
}

}  // namespace

// Dialog units become pixels with rounding, relative to the header's own corner. Item 2 is {12,
// 17, 38, 8}: 12 * 1.5 = 18, 17 * 1.625 = 27.6 rounded to 28, 38 * 1.5 = 57 and 8 * 1.625 = 13. An
// item outside 1..5 gives an empty rectangle.
QRect FWInfoLabelRect(int item) {
  if (item < 1 || item > 5) return {};
  const int* u = kLabelUnits[item - 1];
  return QRect(static_cast<int>(std::lround(u[0] * kUnitX)), static_cast<int>(std::lround(u[1] * kUnitY)),
               static_cast<int>(std::lround(u[2] * kUnitX)), static_cast<int>(std::lround(u[3] * kUnitY)));
}

// Copies what the header shows out of the current selection, so it must be called again after the
// selection changes. The character and its encoding are kept for a selection of exactly one;
// otherwise both are cleared and FWInfoText falls back to the bare labels.
void FWInfoSetSelection(Obj v) {
  if (!v || !ObjectIsKindOf(v, kClass_FWInfo)) return;
  Obj list = CurrentCharSelection();
  const int32_t n = list && ObjectIsKindOf(list, kClass_MList) ? MListSize(list) : 0;
  Obj character = n == 1 ? MListAt(list, 0) : nullptr;
  if (character && !ObjectIsKindOf(character, kClass_TagDict)) character = nullptr;
  Obj font = character ? TagDictGet(character, tag::font) : nullptr;
  Obj encoding = font ? TagDictGet(font, tag::Encoding) : nullptr;
  Keep(v, kInfoChar, character);
  Keep(v, kInfoEncoding, encoding);
  // The field has 16 bits. Without the cap 65537 selected characters would be stored as 1 and look
  // like a single selection.
  SetField<uint16_t>(v->data, kInfoCount, static_cast<uint16_t>(std::min<int32_t>(n, 0xFFFF)));
  Send<sel::MViewInvalidate_t>(v, nullptr);
}

Obj FWInfoCharacter(Obj v) { return Held(v, kInfoChar); }
int32_t FWInfoCount(Obj v) { return GetField<uint16_t>(v->data, kInfoCount); }

// Gives the bare label unless one character is selected and held. A value that cannot be found
// shows as "**".
std::string FWInfoText(Obj v, int item) {
  if (item < 1 || item > 5) return {};
  std::string text = kLabels[item - 1];
  Obj character = Held(v, kInfoChar);
  if (FWInfoCount(v) != 1 || !character) return text;
  const int32_t code = TagDictGetLong(character, tag::charNum);
  Obj font = TagDictGet(character, tag::font);
  char buffer[64];
  switch (item) {
    case 1: {
      Obj encoding = Held(v, kInfoEncoding);
      Obj name = encoding ? EncodingObjGetName(encoding, code) : nullptr;
      return text + " " + (name ? std::string(MStrView(name)) : std::string("**"));
    }
    case 2: return text + " " + SelectionInfoValue(font, character, 2);
    // The code passes through uint32_t so that a negative one is not sign-extended where unsigned
    // long has 64 bits. Code 65 gives "Hex: 41".
    case 3: std::snprintf(buffer, sizeof buffer, "%s %lX", text.c_str(), static_cast<unsigned long>(static_cast<uint32_t>(code))); return buffer;
    case 4: std::snprintf(buffer, sizeof buffer, "%s %lu", text.c_str(), static_cast<unsigned long>(static_cast<uint32_t>(code))); return buffer;
    default: {
      // The character's own Unicode value comes first; when it is absent or negative, the value is
      // derived from the glyph name the encoding has for the code.
      int32_t u = TagDictKnown(character, tag::Unicode) ? TagDictGetLong(character, tag::Unicode) : -1;
      if (u < 0) {
        Obj encoding = Held(v, kInfoEncoding);
        Obj name = encoding ? EncodingObjGetName(encoding, code) : nullptr;
        u = name ? GlyphNameToUnicode(name) : -1;
      }
      if (u < 0 || u >= 0x110000) return text + " **";
      // At least four digits: 65 prints as 0041, 0x1F600 as 1F600.
      std::snprintf(buffer, sizeof buffer, "%s %.4lX", text.c_str(), static_cast<unsigned long>(u));
      return buffer;
    }
  }
}

Obj NewFWInfo(const FixRect& frame) { return NewMViewWith(static_cast<ClassIndex>(kClass_FWInfo), frame); }

void InstallFWInfoClass() {
  InstallScrollViewClasses();
  const ClassIndex c = kClass_FWInfo;
  SetMethod<sel::Free_t>(c, &FreeInfo);
  SetMethod<sel::MViewDraw_t>(c, &DrawInfo);
  SetMethod<sel::ApexViewUpdate_t>(c, &Paint);
  // A click on the header does nothing; the event is answered with 0.
  SetMethod<sel::MRespMouseDown_t>(c, [](Obj, MouseEvent*) { return int32_t{0}; });
  SetMethod<sel::GetHelpString_t>(c, &HelpString);
}

}  // namespace kip
