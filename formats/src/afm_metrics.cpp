// The AFM keyword reader: a small state machine over PSLex's tokens that
// picks widths, kerning pairs, ascender and descender out of metrics text.
#include "kip/formats/afm_metrics.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Reads metrics text and puts its widths, kerning pairs, ascent and descent into an open font.
// AFMReadMetrics fills one MetricsReadState and runs the lexer, which hands each token and that
// state to MetricsTokenReader. A name token may set the pending keyword, and AFMDispatchState then
// takes the arguments, with count telling which one is due. The word KipMetricsFile switches the
// lexer to NativeMetricsToken, where operands come before their word. Widths and pairs are put
// during the reading, so the scale and the name table must be ready before it starts.
bool Is(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

// The words that never skip their line at the top level.
bool KeepsLine(const char* t) {
  // Flushing at KipMetricsFile would lose native tokens on the same line. The End words reach the
  // top level when their section was not wanted and so never opened.
  return Is(t, "KipMetricsFile") || Is(t, "StartFontMetrics") || Is(t, "EndCharMetrics") ||
         Is(t, "StartKernData") || Is(t, "EndKernPairs") || Is(t, "EndKernData") || Is(t, "EndFontMetrics");
}

int16_t KernKeyword(const char* t) {
  if (Is(t, "KP")) return kMKKP;
  if (Is(t, "KPX")) return kMKKPX;
  if (Is(t, "KPH")) return kMKKPH;
  if (Is(t, "EndKernPairs")) return kMKEndKernPairs;
  return kMKNone;
}

int16_t CharKeyword(const char* t) {
  static const struct {
    const char* word;
    int16_t state;
  } kTable[] = {{"C", kMKC},   {"WX", kMKWX},   {"N", kMKN},     {"B", kMKB},   {"CH", kMKCH},
                {"W0X", kMKW0X}, {"W1X", kMKW1X}, {"W", kMKW},   {"W0", kMKW0}, {"W1", kMKW1},
                {"VV", kMKVV},  {"L", kMKL},     {"EndCharMetrics", kMKEndCharMetrics}};
  for (const auto& row : kTable)
    if (Is(t, row.word)) return row.state;
  return kMKNone;
}

// A whole number: optional sign and leading decimal digits, 0 when there
// are none; saturated far outside every code.
int32_t TextWholeNumber(const char* text) {
  // No digit is added once the value has nine significant ones, so "12345678901" gives 123456789
  // and the result fits 32 bits. Reading stops at the first other character: "16#41" gives 16.
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 100000000) v = v * 10 + (*p - '0');
    ++p;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

int32_t CodeOfName(const MetricsReadState& s, const char* text) {
  auto it = s.codes.find(text);
  return it == s.codes.end() ? -1 : it->second;
}

Obj DictChangedName() {
  static Obj n = nullptr;
  if (!n) n = InternMName("DictChanged");
  return n;
}

// Expects the codes in slots 1 and 2 and the unscaled x value in slot 3. A glyph the encoding does
// not name has code -1, and its pair is dropped uncounted.
void PutPair(MetricsReadState& s) {
  const double left = s.window[1], right = s.window[2];
  if (left < 0 || right < 0 || left > 0xFFFF || right > 0xFFFF || !s.kernPairs) return;
  Send<sel::PutPair_t>(s.kernPairs, static_cast<int32_t>(left), static_cast<int32_t>(right),
                       MetricsScaleIn(s, s.window[3]));
  ++s.pairCount;
}

// KP and KPX: arguments 1 and 2 are glyph names (their codes go straight
// into slots 1 and 2), 3 the x value; KP's fourth (y) completes it.
void KernPairArgument(MetricsReadState& s, int16_t last) {
  // The keyword token came through with count 0 and took the last branch, so the first name finds
  // 1. "KPX A V -70" stores two codes, then puts the pair at count 3; "KP A V -70 0" waits for the
  // fourth argument, whose value is ignored.
  if (s.count == 1 || s.count == 2) {
    s.window[s.count] = CodeOfName(s, s.text);
    ++s.count;
  } else if (s.count == 3) {
    s.window[3] = MetricsTextNumber(s.text);
    if (last == 3) {
      PutPair(s);
      MetricsStateReset(s);
    } else {
      ++s.count;
    }
  } else if (s.count == 4) {
    PutPair(s);
    MetricsStateReset(s);
  } else {
    ++s.count;
  }
}

// The pending glyph record goes to its glyph: the name, when given, wins
// over the "C" number.
void ApplyCharMetric(MetricsReadState& s) {
  int32_t code = s.code;
  // With a name the C number plays no part: "C 65 ; WX 722 ; N A" sets the glyph the font's
  // encoding calls A, whatever its code. A name the encoding lacks gives -1 and the width is
  // dropped.
  if (s.nameSet) code = CodeOfName(s, s.name.c_str());
  if (code >= 0 && code < s.maxChars && s.widthSeen) {
    if (Obj ch = FontGetChar(s.font, code, nullptr, 1)) {
      TagDictPutMReal(ch, tag::width, 0, MetricsScaleIn(s, s.pendingWidth));
      ++s.widthCount;
      GetModelServices().PostFact(DictChangedName(), ch);
    }
  }
  s.nameSet = false;
  s.widthSeen = false;
  s.haveCode = false;
  s.name.clear();
}

void ReadAscentDescent(MetricsReadState& s, Fixed* target) {
  if (s.count == 1) {
    *target = MetricsScaleIn(s, MetricsTextNumber(s.text));
    (target == &s.ascent ? s.ascentSeen : s.descentSeen) = true;
    MetricsStateReset(s);
  } else {
    s.count = 1;
  }
}

// The font's encoding as a name-to-code table (a later code wins).
void LoadCodes(MetricsReadState& s) {
  // Without a usable encoding the table stays empty, and AFM pairs and named width records are
  // then all dropped.
  Obj vector = TagDictGet(s.font, tag::Encoding);
  if (!vector || !ObjectRespondsTo(vector, sel::PsOpLength)) return;
  const int32_t n = PsOpLength(vector);
  for (int32_t code = 0; code < n; ++code) {
    Obj name = EncodingObjGetName(vector, code);
    if (!name) continue;
    s.codes[std::string(MStrView(name))] = code;
  }
}

}  // namespace

// Ends the pending keyword only. The window, the section flags and the half-read glyph record
// stay, since one record spans several keywords.
void MetricsStateReset(MetricsReadState& s) {
  s.keyword = kMKNone;
  s.count = 0;
}

void MetricsPushNumber(MetricsReadState& s, double value) {
  s.window[0] = s.window[1];
  s.window[1] = s.window[2];
  s.window[2] = s.window[3];
  s.window[3] = value;
}

// Passes over limit arguments. With limit 2 the keyword token raises count to 1, the first
// argument to 2, and the second finds the limit and clears the keyword.
void AFMCountArguments(MetricsReadState& s, int16_t limit) {
  if (s.count == limit) {
    MetricsStateReset(s);
  } else {
    ++s.count;
  }
}

void AFMReadWidth(MetricsReadState& s) {
  if (s.count == 1) {
    s.pendingWidth = MetricsTextNumber(s.text);
    s.widthSeen = true;
    MetricsStateReset(s);
  } else {
    ++s.count;
  }
}

namespace {
// A section keyword with one count argument: the keyword sets the section's
// flag, its argument ends it.
void BeginSection(MetricsReadState& s, bool MetricsReadState::*section) {
  // The flag is set by the keyword token, so the section is open even when its count is absent.
  // The count's value is not used.
  if (s.count == 0) {
    s.*section = true;
    s.recognised = 1;
    s.count = 1;
  } else if (s.count == 1) {
    MetricsStateReset(s);
  } else {
    ++s.count;
  }
}
}  // namespace

void AFMBeginCharMetrics(MetricsReadState& s) { BeginSection(s, &MetricsReadState::inCharMetrics); }

void AFMBeginKernPairs(MetricsReadState& s) { BeginSection(s, &MetricsReadState::inKernPairs); }

void AFMEndKernPairs(MetricsReadState& s) {
  MetricsStateReset(s);
  s.inKernPairs = false;
}

void AFMSkipKeywordLine(MetricsReadState& s) {
  if (s.lexer) Send<sel::FlushToEOL_t>(s.lexer);
  MetricsStateReset(s);
}

// Answers the keyword in force after this token: a new one, or else the one already pending, so
// that a plain name is dispatched as an argument of that keyword. This is how the two glyph names
// after L are counted.
int16_t AFMRecogniseKeyword(MetricsReadState& s, const char* t) {
  // A glyph name argument is a name whatever it spells: "N N ;" names the
  // glyph N, "KPX C KP -20" kerns C with KP.
  if ((s.keyword == kMKN && s.count == 1) || ((s.keyword == kMKKP || s.keyword == kMKKPX) && (s.count == 1 || s.count == 2)))
    return s.keyword;
  int16_t found = kMKNone;
  if (s.wantKerning) {
    if (s.inKernPairs) {
      found = KernKeyword(t);
    } else if (std::strncmp(t, "StartKernPairs", 14) == 0) {
      if (t[14] == '\0') found = kMKStartKernPairs;
      else if (Is(t + 14, "0")) found = kMKStartKernPairs0;
      else if (Is(t + 14, "1")) found = kMKStartKernPairs1;
    }
  }
  if (found == kMKNone && s.wantWidths) {
    if (s.inCharMetrics) {
      found = CharKeyword(t);
    } else if (Is(t, "StartCharMetrics")) {
      found = kMKStartCharMetrics;
    }
  }
  if (found == kMKNone) {
    if (Is(t, "StartFontMetrics")) {
      s.recognised = 1;
    } else if (Is(t, "Ascender")) {
      found = kMKAscender;
    } else if (Is(t, "Descender")) {
      found = kMKDescender;
    } else if (s.keyword == kMKNone && !s.inCharMetrics && !s.inKernPairs && !KeepsLine(t)) {
      // Inside a section an unknown word must not flush its line, because the keywords of a glyph
      // record share one line. A pending keyword prevents it too, as its argument is still to
      // come.
      found = kMKSkipLine;
    }
  }
  if (found != kMKNone) {
    // Each keyword counts its own arguments from its own token.
    s.keyword = found;
    s.count = 0;
  }
  return s.keyword;
}

void AFMDispatchState(MetricsReadState& s) {
  switch (s.keyword) {
    case kMKStartKernPairs:
    case kMKStartKernPairs0:
    case kMKStartKernPairs1:
      AFMBeginKernPairs(s);
      break;
    case kMKKP:
      KernPairArgument(s, 4);
      break;
    case kMKKPX:
      KernPairArgument(s, 3);
      break;
    case kMKKPH:
    case kMKCH:
    case kMKW0X:
    case kMKW1X:
      AFMCountArguments(s, 1);
      break;
    case kMKEndKernPairs:
      AFMEndKernPairs(s);
      break;
    case kMKStartCharMetrics:
      AFMBeginCharMetrics(s);
      break;
    case kMKC:
      if (s.count == 1) {
        // A new C closes the record before it. The name may follow the width, so a record can't be
        // put until the next one starts or the section ends.
        if (s.haveCode) ApplyCharMetric(s);
        s.code = TextWholeNumber(s.text);
        s.haveCode = true;
        MetricsStateReset(s);
      } else {
        ++s.count;
      }
      break;
    case kMKWX:
      AFMReadWidth(s);
      break;
    case kMKW:
    case kMKW0:
    case kMKW1:
    case kMKVV:
    case kMKL:
      AFMCountArguments(s, 2);
      break;
    case kMKN:
      if (s.count == 1) {
        s.name = s.text;
        s.nameSet = true;
        MetricsStateReset(s);
      } else {
        ++s.count;
      }
      break;
    case kMKB:
      // Three counted: the box's fourth value finds no keyword pending.
      AFMCountArguments(s, 3);
      break;
    case kMKEndCharMetrics:
      if (s.haveCode && s.widthSeen) ApplyCharMetric(s);
      MetricsStateReset(s);
      s.inCharMetrics = false;
      break;
    case kMKAscender:
      ReadAscentDescent(s, &s.ascent);
      break;
    case kMKDescender:
      ReadAscentDescent(s, &s.descent);
      break;
    case kMKSkipLine:
      AFMSkipKeywordLine(s);
      break;
    default:
      MetricsStateReset(s);
      break;
  }
}

void MetricsTokenReader(PSToken* token, intptr_t clientValue) {
  auto& s = *reinterpret_cast<MetricsReadState*>(clientValue);
  if (!token || !token->text) return;
  // Borrowed for this call only; it is set back to "" at the end so that no pointer into the token
  // is kept.
  s.text = token->text;
  if (token->kind == kTokInteger || token->kind == kTokReal) {
    if (s.keyword != kMKNone) AFMDispatchState(s);
  } else if (token->kind == kTokName) {
    if (AFMRecogniseKeyword(s, token->text) != kMKNone) AFMDispatchState(s);
    if (s.keyword == kMKNone && Is(token->text, "KipMetricsFile")) {
      s.recognised = 1;
      if (s.lexer) Send<sel::InitStates_t>(s.lexer, &NativeMetricsToken, clientValue);
      MetricsStateReset(s);
    } else if (Is(token->text, "StartFontMetrics")) {
      s.recognised = 1;
      MetricsStateReset(s);
    }
  }
  s.text = "";
}

double MetricsTextNumber(const char* text) {
  if (!text) return 0;
  const char* p = text;
  if (*p == '+') ++p;
  // Only what a number may start with: no "nan", "inf" or hexadecimal.
  const char* digits = *p == '-' ? p + 1 : p;
  if (!((*digits >= '0' && *digits <= '9') || *digits == '.')) return 0;
  double v = 0;
  // from_chars accepts no leading plus, hence the skip above, and ignores the locale. Trailing
  // text is passed over ("12ab" gives 12); a lone "." or an out-of-range 1e999 gives 0.
  const auto result = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

Fixed MetricsScaleIn(const MetricsReadState& s, double value) {
  if (!std::isfinite(value)) return 0;
  const double limit = 32767.0;
  // Clamped before the conversion because 16.16 cannot hold 32768 or more.
  value = std::fmax(-limit, std::fmin(limit, value));
  return FixedMul(DoubleToFixed(value), s.scale);
}

void FontSetAscentDescent(Obj font, Fixed ascent, Fixed descent, bool report) {
  const double a = FixedToDouble(ascent), d = FixedToDouble(descent);
  const double sum = a + d;
  // Both ends of the sum are exclusive: 750 and 249 pass, 750 and 250 do not.
  if (!(sum > 12.5 && sum < 1000.0 && a < 1000.0 && d < 1000.0)) {
    if (report) RaiseFailure(kFailAscentDescentRange, 0);
    return;
  }
  if (a >= 0) TagDictPutMReal(font, tag::ascent, 0, ascent);
  TagDictPutMReal(font, tag::descent, 0, descent);
}

bool AFMReadMetrics(Obj font, Obj stream, int32_t flags, MetricsReadState* out) {
  MetricsReadState s;
  if (!font || !stream) return false;
  Obj lex = nullptr;
  bool readFailed = false;
  // The state and the lexer pointer live outside the guarded block, so the lexer is freed and out
  // is filled after a failure too. Widths and pairs already put stay in the font.
  const CaughtFailure caught = CatchFailure([&] {
    s.font = font;
    s.wantWidths = (flags & kMetricsWidths) != 0;
    s.wantKerning = (flags & kMetricsKerning) != 0;
    if (s.wantKerning) {
      Obj pairs = TagDictGet(font, tag::kernPairs);
      if (!pairs || !ObjectIsKindOf(pairs, kClass_Kerning)) {
        TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
        pairs = TagDictGet(font, tag::kernPairs);
      }
      s.kernPairs = pairs;
    }
    const int64_t em = TagDictGetLong(font, tag::em);
    if (em <= 0 || em > 32767) RaiseFailure(4, 0);
    // AFM values are thousandths of the em. An em of 2048 gives 134217, about 2.048 in 16.16, so a
    // width of 500 becomes just under 1024.
    s.scale = static_cast<Fixed>(em * 65536 / 1000);
    s.maxChars = TagDictGetLong(font, tag::maxChars);
    LoadCodes(s);
    lex = NewPSLex();
    s.lexer = lex;
    Send<sel::InitStates_t>(lex, &MetricsTokenReader, reinterpret_cast<intptr_t>(&s));
    // Caught here so that readFailed can tell a failure of the reading from one of the ascent and
    // descent check below; it is then raised again for the outer catch.
    const CaughtFailure inner = CatchFailure([&] { Send<sel::Analyze_t>(lex, stream); });
    ObjectFree(lex);
    lex = nullptr;
    s.lexer = nullptr;
    if (inner.failed) {
      readFailed = true;
      s.recognised = 0;
      RaiseFailure(inner.code, inner.value);
    }
    // AFM gives the descender as a negative height, while the range check adds a positive depth:
    // -207 becomes 207, and with an ascender of 718 the sum is 925.
    s.descent = -s.descent;
    // Missing or out-of-range values are a failure only when neither widths nor kerning was asked
    // for; otherwise they are passed over quietly.
    if (flags & kMetricsHeader) MetricsApplyAscentDescent(font, s, !(s.wantWidths || s.wantKerning));
    if (s.pairCount > 0) GetModelServices().PostFact(DictChangedName(), s.kernPairs);
  });
  if (lex) ObjectFree(lex);
  s.lexer = nullptr;
  if (out) {
    *out = s;
    out->font = out->kernPairs = nullptr;
  }
  if (caught.failed) {
    // The user's cancel and memory exhaustion pass; so does the range
    // failure the ascent/descent import reports.  Anything else ends the
    // read as not metrics text.
    if ((caught.code == kFailStop && caught.value == 0x10000) || caught.code == kFailNoMemory ||
        (!readFailed && caught.code == kFailAscentDescentRange)) {
      RaiseFailure(caught.code, caught.value);
    }
    if (out) out->recognised = 0;
    return false;
  }
  return s.recognised != 0;
}

void MetricsApplyAscentDescent(Obj font, const MetricsReadState& s, bool report) {
  if (!s.ascentSeen && !s.descentSeen) {
    if (report) RaiseFailure(kFailAscentDescentRange, 0);
    return;
  }
  // A value the text lacks is taken from the font for the range check only; just the values read
  // are written.
  const Fixed ascent = s.ascentSeen ? s.ascent : TagDictGetMReal(font, tag::ascent);
  const Fixed descent = s.descentSeen ? s.descent : TagDictGetMReal(font, tag::descent);
  const double a = FixedToDouble(ascent), d = FixedToDouble(descent);
  const double sum = a + d;
  if (!(sum > 12.5 && sum < 1000.0 && a < 1000.0 && d < 1000.0) || (s.ascentSeen && a < 0)) {
    if (report) RaiseFailure(kFailAscentDescentRange, 0);
    return;
  }
  if (s.ascentSeen) TagDictPutMReal(font, tag::ascent, 0, ascent);
  if (s.descentSeen) TagDictPutMReal(font, tag::descent, 0, descent);
}

namespace {
// A window value as a character code: -1 outside 0..0xFFFF.
int32_t WindowCode(double v) {
  // Tested before the cast, since converting a double beyond the integer's range is undefined.
  // Fractions are cut off: 65.9 gives 65.
  if (!std::isfinite(v) || v < 0 || v > 0xFFFF) return -1;
  return static_cast<int32_t>(v);
}

void NativePutPair(MetricsReadState& s, double left, double right, Fixed value) {
  const int32_t l = WindowCode(left), r = WindowCode(right);
  if (l < 0 || r < 0 || !s.kernPairs) return;
  Send<sel::PutPair_t>(s.kernPairs, l, r, value);
  ++s.pairCount;
}
}  // namespace

// Numbers are pushed until a word uses them, the newest in slot 3. "65 500 width" finds 65 and 500
// in slots 2 and 3; "65 86 -70 kern" finds its operands in slots 1 to 3. The window is not cleared
// after use.
void NativeMetricsToken(PSToken* token, intptr_t clientValue) {
  auto& s = *reinterpret_cast<MetricsReadState*>(clientValue);
  if (!token || !token->text) return;
  const char* t = token->text;
  switch (token->kind) {
    case kTokInteger:
    case kTokReal:
      MetricsPushNumber(s, MetricsTextNumber(t));
      return;
    case kTokRadix: {
      // base#digits
      const char* hash = std::strchr(t, '#');
      double v = 0;
      if (hash) {
        const int base = static_cast<int>(TextWholeNumber(t));
        // from_chars requires a base of 2 to 36. "16#41" gives 65; a bad base or an overflow still
        // pushes 0, so the other operands keep their places.
        if (base >= 2 && base <= 36) {
          int64_t n = 0;
          const auto r = std::from_chars(hash + 1, t + std::strlen(t), n, base);
          if (r.ec == std::errc()) v = static_cast<double>(n);
        }
      }
      MetricsPushNumber(s, v);
      return;
    }
    case kTokComment:
      return;
    default:
      break;
  }
  if (token->kind == kTokName) {
    bool consumed = false, acted = false;
    if (Is(t, "width") && s.wantWidths) {
      const int32_t code = WindowCode(s.window[2]);
      if (code >= 0 && code < s.maxChars) {
        if (Obj ch = FontGetChar(s.font, code, nullptr, 1)) {
          TagDictPutMReal(ch, tag::width, 0, MetricsScaleIn(s, s.window[3]));
          ++s.widthCount;
          GetModelServices().PostFact(DictChangedName(), ch);
        }
      }
      consumed = acted = true;
    } else if (Is(t, "kern") && s.wantKerning) {
      NativePutPair(s, s.window[1], s.window[2], MetricsScaleIn(s, s.window[3]));
      consumed = acted = true;
    } else if (Is(t, "akern") && s.wantKerning) {
      // This word has no value operand: its codes are the last two numbers, and the value is a
      // fixed 1.0 in 16.16, unscaled.
      NativePutPair(s, s.window[2], s.window[3], 0x10000);
      acted = true;
    }
    if (!acted && Is(t, "emsquare")) {
      // A square of 0, a negative one or one beyond 16.16 keeps the scale.
      const double square = s.window[3];
      if (std::isfinite(square) && square >= 1.0 && square <= 32767.0) {
        const int64_t em = TagDictGetLong(s.font, tag::em);
        // Later values are scaled by em / square: with an em of 1000 and a square of 2048, 1024
        // becomes 500. Values already put do not change. The em limit keeps em x 65536 within 32
        // bits.
        if (em > 0 && em <= 32767) s.scale = FixedDiv(static_cast<Fixed>(em * 65536), DoubleToFixed(square));
      }
      consumed = true;
    } else if (!acted && Is(t, "ascent")) {
      s.ascent = MetricsScaleIn(s, s.window[3]);
      s.ascentSeen = true;
    } else if (!acted && Is(t, "descent")) {
      s.descent = MetricsScaleIn(s, s.window[3]);
      s.descentSeen = true;
    }
    if (consumed) return;
  }
  // Any other token is a code made of its text: one byte itself, more the
  // last byte x 256 + the byte before it.
  const size_t n = token->length;
  if (n == 0) return;
  const auto* b = reinterpret_cast<const unsigned char*>(t);
  // "A" pushes 65 and "AB" pushes 66 x 256 + 65 = 16961, so text can stand where a code is
  // expected.
  MetricsPushNumber(s, n == 1 ? b[0] : b[n - 1] * 256.0 + b[n - 2]);
}

}  // namespace kip
