// MetricsFileView (class 193, an ApexView): a button bar that loads a text
// file of sample lines, steps through them and switches kerning.  Each
// line it shows is posted as "KernString", which the metrics window's
// sample-text line takes over as its text.  The metrics window builds its
// own toolbar with the same jobs; this view stands on its own.
#include "device_paint.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kip/app/class_setup.h"
#include "kip/app/controls.h"
#include "kip/app/file_prompts.h"
#include "kip/app/resources.h"
#include "kip/metrics/sample_lines.h"
#include "kip/model/encoding.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/busy_cursor.h"
#include "kip/views/metrics_window.h"

namespace kip {
namespace {

// Instance data after ApexView's 100 bytes: the current line's offset in
// the text (bytes), the text's size (bytes), the next-line and the
// previous-line buttons (handles).
constexpr size_t kOffset = 100, kSize = 104, kNext = 108, kPrevious = 112;

int32_t Field(Obj v, size_t at) { return GetField<int32_t>(v->data, at); }
void SetField32(Obj v, size_t at, int32_t value) { SetField<int32_t>(v->data, at, value); }
Obj Button(Obj v, size_t at) { return ObjectFromHandle(static_cast<uint32_t>(Field(v, at))); }

// The loaded text: its lines, each ended by one zero byte.
std::map<uint32_t, std::string>& Texts() {
  static std::map<uint32_t, std::string> texts;
  return texts;
}

struct BusyCursorScope {
  BusyCursorScope() { SetBusyCursor(true); }
  ~BusyCursorScope() { SetBusyCursor(false); }
  BusyCursorScope(const BusyCursorScope&) = delete;
  BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};

std::string Label(const char* key) {
  const std::string_view text = ViewLabel(193, key);
  return text.empty() ? std::string(key) : std::string(text);
}

Obj NameOf(const char* text) {
  static std::map<std::string, Obj> kept;
  auto it = kept.find(text);
  if (it == kept.end()) it = kept.emplace(text, InternMName(text)).first;
  return it->second;
}

// The line at offset, at most kMetricsFileLineBytes bytes, cut on a
// character.
std::string LineAt(Obj v, int32_t offset) {
  const std::string& text = Texts()[ObjectHandle(v)];
  if (offset < 0 || static_cast<size_t>(offset) >= text.size()) return {};
  const size_t end = text.find('\0', static_cast<size_t>(offset));
  std::string line = text.substr(static_cast<size_t>(offset), (end == std::string::npos ? text.size() : end) -
                                                                  static_cast<size_t>(offset));
  if (line.size() > kMetricsFileLineBytes) {
    size_t cut = kMetricsFileLineBytes;
    while (cut > 0 && (static_cast<uint8_t>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  return line;
}

// Posts the current line as "KernString" and gives the glyph line the keys.
void PostLine(Obj v) {
  Obj line = NewMStringValue(LineAt(v, Field(v, kOffset)).c_str());
  HeldRef hold(line);
  PostFact(NameOf("KernString"), line);
  Send<sel::MViewInvalidate_t>(v, nullptr);
  Obj w = Send<sel::MViewGetWindow_t>(v);
  if (Obj line0 = w ? MetricsWinGetAView(w, 0) : nullptr) Send<sel::MWinSetFirstResponder_t>(w, line0);
}

void Draw(Obj v, const FixRect*, int16_t) {
  QRect area;
  QPainter* p = ViewDevicePainter(v, &area);
  if (!p) return;
  const QPalette palette = QGuiApplication::palette();
  p->save();
  p->fillRect(area, palette.color(QPalette::Button));
  p->setPen(QPen(palette.color(QPalette::Dark), 0));
  p->drawLine(area.left(), area.bottom() - 1, area.right(), area.bottom() - 1);
  p->restore();
}

const char16_t* HelpString(Obj, Fixed, Fixed) {
  static std::u16string text;
  if (text.empty()) {
    std::string t = LocStringUtf8("Help", "Kerning will be displayed in this window when the Kerning checkbox is checked.");
    if (t.empty()) t = "Kerning will be displayed in this window when the Kerning checkbox is checked.";
    text = QString::fromStdString(t).toStdU16String();
  }
  return text.c_str();
}

void FreeView(Obj v) {
  Texts().erase(ObjectHandle(v));
  SendAs<sel::Free_t>(kClass_ApexView, v);
}

Obj NewView(ClassIndex cls, const FixRect* frame) {
  Obj v = SendAs<sel::NewMView_t>(kClass_ApexView, cls, frame);
  const CaughtFailure f = CatchFailure([&] {
    const FixRect b = MViewBounds(v);
    // Each control is 23 pixels high, centred 31.5 pixels above the bottom.
    const Fixed mid = b.bottom + DoubleToFixed(31.5);
    const auto at = [&](int left, int right) {
      return FixRect{b.left + FixedFromInt(left), mid - DoubleToFixed(11.5), b.left + FixedFromInt(right),
                     mid + DoubleToFixed(11.5)};
    };
    const auto add = [&](Obj control, auto action) {
      Send<sel::MCtrlSetTarget_t>(control, v);
      Send<sel::MCtrlSetAction_t>(control, action);
      MViewAddSubview(v, control);
      return control;
    };
    add(NewMButtonWith(at(72, 147), kButtonPush, Label("Text:").c_str()), sel::DoMetricsFileButton);
    Obj previous = add(NewMButtonWith(at(7, 32), kButtonImage, "UpDownMetricUp"), sel::DoMetricsNextPrevButton);
    Obj next = add(NewMButtonWith(at(38, 63), kButtonImage, "UpDownMetricDown"), sel::DoMetricsNextPrevButton);
    Obj kern = add(NewMButtonWith(at(167, 302), kButtonCheck, Label("Show kerning").c_str()), sel::DoMetricsKernButton);
    Send<sel::MCtrlSetEnabled_t>(previous, false);
    Send<sel::MCtrlSetEnabled_t>(next, false);
    Send<sel::MCtrlSetValue_t>(kern, 1);
    SetField32(v, kPrevious, static_cast<int32_t>(ObjectHandle(previous)));
    SetField32(v, kNext, static_cast<int32_t>(ObjectHandle(next)));
    SetField32(v, kOffset, 0);
    SetField32(v, kSize, 0);
  });
  if (f.failed) {
    CatchFailure([&] { ObjectFree(v); });
    RaiseFailure(f.code, f.value);
  }
  return v;
}

void FileButton(Obj v, int32_t, int16_t) {
  const std::string path = PromptOpenTextFile();
  if (path.empty()) return;
  BusyCursorScope busy;
  MetricsFileViewLoad(v, path);
}

void NextPrevButton(Obj v, int32_t argument, int16_t) {
  Obj sender = ObjectFromHandle(static_cast<uint32_t>(argument));
  MetricsFileViewStep(v, sender != nullptr && sender == Button(v, kPrevious));
}

void KernButton(Obj v, int32_t argument, int16_t) {
  Obj sender = ObjectFromHandle(static_cast<uint32_t>(argument));
  const bool on = sender && Send<sel::MCtrlGetValue_t>(sender) != 0;
  PostFact(NameOf("UseKerning"), NameOf(on ? "Yes" : "No"));
  Obj w = Send<sel::MViewGetWindow_t>(v);
  if (Obj line = w ? MetricsWinGetAView(w, 0) : nullptr) Send<sel::MViewInvalidate_t>(line, nullptr);
}

void Install() {
  const ClassIndex c = kClass_MetricsFileView;
  SetMethod<sel::NewMView_t>(c, &NewView);
  SetMethod<sel::Free_t>(c, &FreeView);
  SetMethod<sel::MViewDraw_t>(c, &Draw);
  SetMethod<sel::MRespMouseDown_t>(c, [](Obj, MouseEvent*) { return int32_t{0}; });
  SetMethod<sel::MRespMouseUp_t>(c, [](Obj, Fixed, Fixed) {});
  SetMethod<sel::MRespMouseMoved_t>(c, [](Obj, int16_t, Fixed, Fixed) {});
  SetMethod<sel::MRespMouseIdle_t>(c, [](Obj, Fixed, Fixed) {});
  SetMethod<sel::GetHelpString_t>(c, &HelpString);
  SetMethod<sel::DoMetricsFileButton_t>(c, &FileButton);
  SetMethod<sel::DoMetricsNextPrevButton_t>(c, &NextPrevButton);
  SetMethod<sel::DoMetricsKernButton_t>(c, &KernButton);
}

}  // namespace

Obj NewMetricsFileView(const FixRect& frame) {
  static std::once_flag once;
  std::call_once(once, &Install);
  return Send<sel::NewMView_t>(kClass_MetricsFileView, &frame);
}

void MetricsFileViewLoad(Obj v, const std::string& path) {
  if (!v || !ObjectIsKindOf(v, kClass_MetricsFileView)) return;
  const std::string decoded = ReadSampleFileText(path);
  // Every line end (CR LF, CR or LF) becomes one zero byte; the text's size
  // is that of the decoded text so split.
  std::string text;
  text.reserve(decoded.size() + 1);
  for (size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] == '\r') {
      if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
      text.push_back('\0');
    } else if (decoded[i] == '\n') {
      text.push_back('\0');
    } else {
      text.push_back(decoded[i]);
    }
  }
  Texts()[ObjectHandle(v)] = text;
  SetField32(v, kSize, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
  SetField32(v, kOffset, 0);
  const bool any = !text.empty();
  if (Obj b = Button(v, kPrevious)) Send<sel::MCtrlSetEnabled_t>(b, any);
  if (Obj b = Button(v, kNext)) Send<sel::MCtrlSetEnabled_t>(b, any);
  if (any) PostLine(v);
}

void MetricsFileViewStep(Obj v, bool previous) {
  if (!v || !ObjectIsKindOf(v, kClass_MetricsFileView)) return;
  const std::string& text = Texts()[ObjectHandle(v)];
  const auto size = static_cast<int32_t>(text.size());
  if (size == 0) return;
  int32_t offset = std::clamp(Field(v, kOffset), 0, size);
  if (previous) {
    // From the first line to the text's end, then back to the start of the
    // line before.
    if (offset == 0) offset = size;
    int32_t at = offset - 1;  // the zero byte that ends the line before
    while (at > 0 && text[static_cast<size_t>(at - 1)] != '\0') --at;
    offset = std::max(at, 0);
  } else {
    const size_t end = text.find('\0', static_cast<size_t>(offset));
    offset = end == std::string::npos || static_cast<int32_t>(end) + 1 >= size ? 0 : static_cast<int32_t>(end) + 1;
  }
  SetField32(v, kOffset, offset);
  PostLine(v);
}

std::string MetricsFileViewLine(Obj v) {
  return v && ObjectIsKindOf(v, kClass_MetricsFileView) ? LineAt(v, Field(v, kOffset)) : std::string();
}

bool MetricsFileViewCanStep(Obj v) {
  Obj b = v && ObjectIsKindOf(v, kClass_MetricsFileView) ? Button(v, kNext) : nullptr;
  return b && Send<sel::MCtrlIsEnabled_t>(b);
}

}  // namespace kip
