// FontXecutive and PSFontRead: running a font program and fetching the
// font dictionary it defines, with the comment conventions of the editor's
// own output ("% ADL:", "% Notices", "%StemSnapH") and the outline choice
// of "defaultmatrix".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "font_read_private.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/value_classes.h"
#include "postscript_private.h"

namespace kip {

namespace {

// The reading state of one XReadFonts.
struct ReadState {
  // Set once an "% ADL:" line has parsed in full; only then does XReadFonts write the three metric
  // keys into the font.
  bool metrics = false;
  int16_t ascent = 0, descent = 0, leading = 0;
  // Counts the comments still to be taken as notice lines, whatever they look like, unless they
  // start with one of the two prefixes tested earlier.
  int16_t noticesPending = 0;
  std::vector<std::string> notices;
  // Kept apart from the list itself, so a font that announced notices gets a NoticeTrail array
  // even if no line followed.
  bool haveNotices = false;
  bool skipping = false;
  bool outlinesAsked = false;
};

// One state serves the whole process. XReadFonts resets it at its start, so a read begun inside
// another would wipe the outer one's state.
ReadState& State() {
  static ReadState s;
  return s;
}

int64_t gReadBudget = 50'000'000;

PSReadChoices& Choices() {
  static PSReadChoices c;
  return c;
}

Matrix UniformScale(Fixed s) {
  Matrix m;
  MatrixSetScale(&m, s, s);
  return m;
}

// Setting bit 0x20 folds capitals onto small letters: 'B' (66) becomes 98, and 98 - 87 = 11.
// Characters that are not hex digits are not rejected; DecodeNoticeLine masks the result to a
// byte.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  int u = static_cast<uint8_t>(c);
  if (u >= 'A') u |= 0x20;
  return u - 87;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

void Comment(std::string_view text) {
  ReadState& s = State();
  // The text may come with or without its leading '%'. It is put back here so that the prefixes
  // below, and the substr(1) for notice lines, fit both forms.
  std::string full = text.empty() || text.front() != '%' ? "%" + std::string(text) : std::string(text);
  std::string_view t = full;
  if (StartsWith(t, "% ADL:")) {
    const std::string rest(SkipBlanks(t.substr(6)));
    float a = 0, d = 0, l = 0;
    // All three numbers must be there, finite and below 32000 in size, or the line is ignored. The
    // bound keeps the casts to 16 bits in range.
    if (std::sscanf(rest.c_str(), "%f %f %f", &a, &d, &l) == 3 && std::isfinite(a) && std::isfinite(d) &&
        std::isfinite(l) && std::fabs(a) < 32000 && std::fabs(d) < 32000 && std::fabs(l) < 32000) {
      s.metrics = true;
      s.ascent = static_cast<int16_t>(std::trunc(a + 0.5));
      // Descent is the rounded total less the rounded ascent, so the two add up to the rounded
      // height. With 750.4 and 250.3, ascent is 750 and descent 1001 - 750 = 251, though 250.3
      // alone would round to 250.
      s.descent = static_cast<int16_t>(std::trunc(a + d + 0.5) - s.ascent);
      s.leading = static_cast<int16_t>(std::trunc(l + 0.5));
    }
  } else if (StartsWith(t, "% Notices")) {
    const std::string rest(SkipBlanks(t.substr(9)));
    short n = 0;
    if (std::sscanf(rest.c_str(), "%hd", &n) == 1 && n > 0) {
      s.noticesPending = n;
      s.haveNotices = true;
    }
  } else if (s.noticesPending > 0) {
    const std::string line = DecodeNoticeLine(t.substr(1));
    bool known = false;
    for (const std::string& e : s.notices) known = known || e == line;
    if (!known) s.notices.push_back(line);
    // A repeated line is not stored but still counts, because the announced number is of lines and
    // not of distinct notices.
    --s.noticesPending;
  } else if (StartsWith(t, "%StemSnapH")) {
    s.skipping = true;
  }
}

void FontTokenHandler(PSToken* token, intptr_t context) {
  ReadState& s = State();
  const std::string_view text(token->text ? token->text : "", token->text ? token->length : 0);
  // Comments are handled before the skip test, so metrics and notices are picked up even inside a
  // skipped stretch.
  if (token->kind == kTokComment) {
    Comment(text);
    return;
  }
  if (s.skipping) {
    if (token->kind == kTokLiteral && (text == "BlueScale" || text == "Subrs" || text == "/BlueScale" || text == "/Subrs")) {
      // The literal that ends the skip is not dropped: it falls through to XTokenHandler, which
      // needs it as the key of the entry that follows.
      s.skipping = false;
    } else {
      return;
    }
  }
  if (token->kind == kTokName && text == "defaultmatrix" && !s.outlinesAsked) {
    // The outline choice comes once per read, however often the program
    // asks for the default matrix.
    s.outlinesAsked = true;
    // With no callback the answer is 1. Zero stops the read with a failure that PSFontRead passes
    // on, 2 takes the high scale, and any other answer takes the low one. The token itself still
    // goes to XTokenHandler below.
    const int answer = Choices().chooseOutlines ? Choices().chooseOutlines() : 1;
    if (answer == 0) RaiseFailure(kFailStop, 0x10000);
    MGSetReadTransform(UniformScale(answer == 2 ? kReadScaleHigh : kReadScaleLow));
  }
  XTokenHandler(token, context);
}

void PutInt(Obj dict, const char* key, int32_t v) {
  Obj name = InternMName(key);
  HeldObj held(name);
  MDictPut(dict, name, NewXIntegerValue(v));
}

}  // namespace

void InstallFontXecutiveClass() {}

// Hands back the choices that were in force, so a caller can restore them afterwards.
PSReadChoices SetPSReadChoices(PSReadChoices choices) {
  PSReadChoices old = std::move(Choices());
  Choices() = std::move(choices);
  return old;
}

// The budget is copied into the options of each new Xecutive, so a change takes effect from the
// next PSFontRead.
int64_t SetPSFontReadBudget(int64_t budget) {
  const int64_t old = gReadBudget;
  gReadBudget = budget;
  return old;
}

// Each byte is XORed with a running key that starts from the line's length and grows by each plain
// byte: if the first key is k and the first byte decodes to 65, the next key is k + 65, modulo
// 256. An odd digit at the end is ignored.
std::string DecodeNoticeLine(std::string_view hex) {
  const size_t n = hex.size() / 2;
  uint8_t key = static_cast<uint8_t>(n + kNoticeKeyOffset);
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const int byte = (HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1])) & 0xFF;
    const uint8_t plain = static_cast<uint8_t>(byte ^ key);
    key = static_cast<uint8_t>(key + plain);
    out += static_cast<char>(plain);
  }
  return out;
}

std::string EncodeNoticeLine(std::string_view text) {
  // The decoder finds the same starting key from half the number of hex digits, so exactly two
  // digits must be written per byte.
  uint8_t key = static_cast<uint8_t>(text.size() + kNoticeKeyOffset);
  std::string out;
  char buffer[3];
  for (const char c : text) {
    const uint8_t plain = static_cast<uint8_t>(c);
    std::snprintf(buffer, sizeof buffer, "%.2X", static_cast<unsigned>(plain ^ key));
    out += buffer;
    key = static_cast<uint8_t>(key + plain);
  }
  return out;
}

// Returns null for a file that looks like TrueType, and otherwise the font with one reference that
// the caller must release.
Obj XReadFonts(Obj x, Obj stream) {
  XSetErrorLimit(x, 100);
  State() = ReadState{};
  // The high scale holds until a "defaultmatrix" token makes FontTokenHandler set the chosen one.
  MGBeginRead(UniformScale(kReadScaleHigh));
  // The destructor undoes MGBeginRead on each way out: the early null return, a failure and the
  // normal end.
  struct EndRead {
    ~EndRead() {
      MGRestoreAll();
      State().notices.clear();
    }
  } endRead;
  // A TrueType (or similar) file: the first two big-endian words are 0 or
  // 1, then 0 or 256.
  uint8_t head[4] = {};
  int32_t got = 4;
  Send<sel::MStreamSetPosition_t>(stream, 0);
  // A failure here does not end the read; the tests below go by the count in got and the zeroed
  // buffer.
  CatchFailure([&] { StreamRead(stream, &got, head); });
  const int w0 = head[0] << 8 | head[1];
  const int w1 = head[2] << 8 | head[3];
  if (got == 4 && (w0 == 0 || w0 == 1) && (w1 == 0 || w1 == 256)) return nullptr;
  Send<sel::MStreamSetPosition_t>(stream, 0);
  // A PFB is read through its segment reader with a plain filter above it,
  // so eexec places its filter between the two.
  Obj below = stream;
  Obj segments = nullptr;
  if (got >= 1 && (head[0] == 0x80 || head[0] == 0x82)) {
    segments = ObjectRetain(NewFilterOn(kClass_PCFontFilter, stream));
    below = segments;
  }
  HeldObj heldSegments(segments);
  Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, below));
  HeldObj heldFilter(filter);
  try {
    XBatch(x, filter, &FontTokenHandler);
  } catch (...) {
    // The interpreter must not keep the filter as its current file, since this function gives up
    // its hold on the filter when it leaves.
    XSetCurrentFile(x, nullptr);
    throw;
  }
  XSetCurrentFile(x, nullptr);
  Obj font = XLastDefinedFont(x);
  // A program that ran to its end without defining a font counts as a failure, which PSFontRead
  // reports as an unknown format.
  if (!font) RaiseFailure(kXStackUnderflow, 0);
  ObjectRetain(font);
  HeldObj held(font);
  ReadState& s = State();
  if (s.metrics) {
    PutInt(font, "ascent", s.ascent);
    PutInt(font, "descent", s.descent);
    PutInt(font, "leading", s.leading);
  }
  if (s.haveNotices) {
    Obj list = ObjectRetain(NewOidArray(0));
    HeldObj heldList(list);
    for (const std::string& notice : s.notices) {
      Obj text = ObjectRetain(NewMStringValue(notice.c_str()));
      HeldObj heldText(text);
      OidArrayAppend(list, text);
    }
    Obj name = InternMName("NoticeTrail");
    HeldObj heldName(name);
    MDictPut(font, name, list);
  }
  return held.release();
}

// The result is null without a failure when XReadFonts declined the file; otherwise it comes back
// with no reference held for the caller.
Obj PSFontRead(Obj stream) {
  InstallFontReadClasses();
  Obj font = nullptr;
  const CaughtFailure caught = CatchFailure([&] {
    XecutiveOptions options;
    options.budget = gReadBudget;
    Obj x = ObjectRetain(NewXecutive(kClass_FontXecutive, options));
    HeldObj heldX(x);
    Obj dict = XReadFonts(x, stream);
    if (!dict) return;
    HeldObj heldDict(dict);
    // This extra reference keeps the document alive while the holders of the dictionary and the
    // interpreter unwind.
    font = ObjectRetain(PSFontToDocument(dict));
  });
  if (caught.failed) {
    // The user's cancel and memory pass on; anything else is a font this
    // reader cannot take.
    if (caught.code == kFailStop || caught.code == kFailNoMemory) RaiseFailure(caught.code, caught.value);
    RaiseFailure(kFailUnknownFormat, 0);
  }
  // The count is lowered directly because ObjectRelease could destroy the object at zero; the
  // caller takes it from there.
  if (font) --font->count;
  return font;
}

}  // namespace kip
