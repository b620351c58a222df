// printf-style formatting over typed arguments.
#include "kip/platform/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kip/runtime/utf.h"

namespace kip {

namespace {

// Formats text printf-style from arguments that carry their own kind, so a directive that does not
// match its argument converts it or prints its text. FormatTextArgs scans the format, fills a Spec
// for each directive and takes the next argument; FormatInteger, FormatReal or NaturalForm makes
// the body and Pad brings it to the width. Width and precision are both capped at kMaxField, which
// bounds the padding and the buffer for real numbers.
constexpr int kMaxField = 1024;

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  // -1 means none was given, which differs from 0: reals then get 6 decimals, and text is not cut.
  int precision = -1;
  char conv = 0;
};

void Pad(std::string& out, const std::string& body, const Spec& spec, bool numeric) {
  // Width counts bytes, so UTF-8 text with multi-byte characters gets less fill than its visible
  // length suggests.
  const int fill = spec.width - static_cast<int>(body.size());
  if (fill <= 0) {
    out += body;
    return;
  }
  if (spec.left) {
    out += body;
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    // Zeros go after the sign and any base prefix.
    size_t head = 0;
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) head = 1;
    if (body.size() >= head + 2 && body[head] == '0' && (body[head + 1] == 'x' || body[head + 1] == 'X'))
      head += 2;
    // "+42" at width 6 becomes "+00042", and "0x1f" at width 8 becomes "0x00001f".
    out.append(body, 0, head);
    out.append(fill, '0');
    out.append(body, head, std::string::npos);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string Digits(uint64_t v, int base, bool upper) {
  // Ample for the bases used here: the longest result is 22 octal digits.
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  if (upper) std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return s;
}

std::string FormatInteger(const FormatArg& a, const Spec& spec) {
  const char c = spec.conv;
  const char* sign = "";
  std::string digits;
  if (c == 'd' || c == 'i') {
    const int64_t v = a.AsSigned();
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (v < 0) sign = "-";
    else if (spec.plus) sign = "+";
    else if (spec.space) sign = " ";
    digits = Digits(mag, 10, false);
  } else {
    // The full 64 bits are printed whatever length modifier was written: -1 under "%u" gives
    // 18446744073709551615. Plus and space flags have no effect here.
    const uint64_t v = a.AsUnsigned();
    const int base = c == 'o' ? 8 : (c == 'u' ? 10 : 16);
    digits = Digits(v, base, c == 'X');
    // Zero gets no prefix, as in printf.
    if (spec.alt && v != 0) {
      if (c == 'x') sign = "0x";
      else if (c == 'X') sign = "0X";
      else if (c == 'o') digits.insert(digits.begin(), '0');
    }
  }
  // Precision is the least number of digits: 42 under "%.5d" gives "00042". A sign or 0x is not
  // counted, as it is added afterwards, but the octal 0 is: 8 under "%#.3o" gives "010". Zero at
  // precision 0 has no digits at all.
  if (spec.precision >= 0) {
    if (spec.precision == 0 && digits == "0") digits.clear();
    if (static_cast<int>(digits.size()) < spec.precision)
      digits.insert(0, spec.precision - digits.size(), '0');
  }
  std::string out(sign);
  out += digits;
  return out;
}

std::string FormatReal(double v, const Spec& spec) {
  const char c = spec.conv;
  const bool upper = c == 'F' || c == 'E' || c == 'G';
  const char* sign = "";
  // signbit also catches -0.0, which a test for v < 0 would miss. With v made positive, to_chars
  // writes no minus of its own and the sign is put in front once.
  if (std::signbit(v) && !std::isnan(v)) {
    sign = "-";
    v = -v;
  } else if (spec.plus) {
    sign = "+";
  } else if (spec.space) {
    sign = " ";
  }
  std::string body;
  if (std::isnan(v)) {
    body.assign(upper ? "NAN" : "nan", 3);
  } else if (std::isinf(v)) {
    body.assign(upper ? "INF" : "inf", 3);
  } else {
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    std::chars_format fmt = std::chars_format::fixed;
    if (c == 'e' || c == 'E') fmt = std::chars_format::scientific;
    if (c == 'g' || c == 'G') fmt = std::chars_format::general;
    // A fixed-form number of 1e308 with 1024 decimals needs about 1,350 bytes.
    char buf[1500];
    auto r = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
    // A number that does not fit the buffer prints as its sign and a question mark.
    if (r.ec != std::errc()) return std::string(sign) + '?';
    body.assign(buf, r.ptr);
    if (fmt == std::chars_format::general && spec.alt && body.find('.') == std::string::npos &&
        body.find('e') == std::string::npos)
      body += '.';
    // Only the exponent letter needs raising; inf and nan were handled above.
    if (upper) std::transform(body.begin(), body.end(), body.begin(), [](char ch) { return ch == 'e' ? 'E' : ch; });
  }
  std::string out(sign);
  out += body;
  return out;
}

// Appends a text argument's natural form for a directive that asked for
// something else, and a number's natural form for "%s".
std::string NaturalForm(const FormatArg& a) {
  // A fresh Spec keeps the directive's flags and precision away from the number; the caller
  // applies the width.
  Spec spec;
  switch (a.kind()) {
    case FormatArg::Kind::Signed:
      spec.conv = 'd';
      return FormatInteger(a, spec);
    case FormatArg::Kind::Unsigned:
      spec.conv = 'u';
      return FormatInteger(a, spec);
    case FormatArg::Kind::Real:
      spec.conv = 'g';
      return FormatReal(a.AsReal(), spec);
    case FormatArg::Kind::Text:
      break;
  }
  return std::string(a.text());
}

}  // namespace

int64_t FormatArg::AsSigned() const {
  switch (kind_) {
    case Kind::Signed:
      return i_;
    case Kind::Unsigned:
      return static_cast<int64_t>(u_);
    case Kind::Real:
      // NaN is the one value unequal to itself. It and the two bounds are dealt with first because
      // converting a double outside the int64_t range is undefined. The bounds lie a little inside
      // the true limit of about 9.223e18, so values in between also go to the limit.
      if (!(d_ == d_)) return 0;
      if (d_ >= 9.2e18) return std::numeric_limits<int64_t>::max();
      if (d_ <= -9.2e18) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(d_);
    case Kind::Text:
      break;
  }
  return 0;
}

uint64_t FormatArg::AsUnsigned() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<uint64_t>(i_);
    case Kind::Unsigned:
      return u_;
    case Kind::Real:
      // Goes through the signed form so that negative reals are defined: -1.5 becomes -1, then
      // 2^64 - 1. Large positive values therefore stop at the int64_t maximum.
      return static_cast<uint64_t>(AsSigned());
    case Kind::Text:
      break;
  }
  return 0;
}

double FormatArg::AsReal() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<double>(i_);
    case Kind::Unsigned:
      return static_cast<double>(u_);
    case Kind::Real:
      return d_;
    case Kind::Text:
      break;
  }
  return 0;
}

std::string FormatTextArgs(std::string_view format, const FormatArg* args, size_t count) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char ch = format[i];
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    // Remembers the percent sign, so that an unknown or cut-off directive can be copied out whole.
    const size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Spec spec;
    // Flags may come in any order. A 0 counts as a flag only here: in "%010d" the first 0 is the
    // flag and 10 the width.
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '-') spec.left = true;
      else if (f == '+') spec.plus = true;
      else if (f == ' ') spec.space = true;
      else if (f == '#') spec.alt = true;
      else if (f == '0') spec.zero = true;
      else break;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      // Capped at each digit, so a long run of digits cannot overflow the int.
      spec.width = std::min(kMaxField, spec.width * 10 + (format[i] - '0'));
      ++i;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point with no digits after it means precision 0.
      spec.precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        spec.precision = std::min(kMaxField, spec.precision * 10 + (format[i] - '0'));
        ++i;
      }
    }
    while (i < format.size() && std::string_view("hlzjtLq").find(format[i]) != std::string_view::npos) ++i;
    if (i >= format.size()) {
      out.append(format.substr(start));  // a directive cut short prints as it stands
      break;
    }
    spec.conv = format[i++];
    const std::string_view known = "diuoxXcsfFeEgG@";
    if (known.find(spec.conv) == std::string_view::npos) {
      // An unknown directive uses up no argument. This includes a star for the width: "%*d" prints
      // as it stands.
      out.append(format.substr(start, i - start));
      continue;
    }
    if (next >= count) continue;  // no argument left: the directive prints nothing
    const FormatArg& a = args[next++];
    switch (spec.conv) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        // Text under a numeric directive prints as it is, padded with spaces even if the zero flag
        // is set.
        if (a.kind() == FormatArg::Kind::Text) Pad(out, std::string(a.text()), spec, false);
        else Pad(out, FormatInteger(a, spec), spec, true);
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        if (a.kind() == FormatArg::Kind::Text) Pad(out, std::string(a.text()), spec, false);
        else Pad(out, FormatReal(a.AsReal(), spec), spec, true);
        break;
      case 'c': {
        std::string body;
        if (a.kind() == FormatArg::Kind::Text) {
          // Takes the first byte; empty text gives an empty body, which is still padded.
          body = std::string(a.text().substr(0, 1));
        } else {
          const uint64_t v = a.AsUnsigned();
          // Surrogates and values above 0x10FFFF are not characters, so they print as a question
          // mark.
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) body.push_back('?');
          else if (v < 0x100) body += static_cast<char>(v);  // a byte of 8-bit text, as printf
          else text::AppendUtf8(body, static_cast<char32_t>(v));
        }
        Pad(out, body, spec, false);
        break;
      }
      default: {  // 's' and '@'
        std::string body = NaturalForm(a);
        // Precision cuts text only, in bytes: 12345 under "%.2s" keeps all its digits.
        if (spec.precision >= 0 && a.kind() == FormatArg::Kind::Text && body.size() > static_cast<size_t>(spec.precision))
          body.resize(spec.precision);
        Pad(out, body, spec, false);
        break;
      }
    }
  }
  return out;
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
  return FormatTextArgs(format, args.begin(), args.size());
}

}  // namespace kip
