// printf-style formatting that cannot read past its arguments.
//
// Format texts often come from the localized tables, so a directive in a
// format never decides what is read: every argument travels with its type in
// a FormatArg, a directive without an argument left prints nothing, and a
// directive whose argument has another type prints that argument in its own
// natural form.  Numbers never depend on the process locale ('.' is the
// decimal point).
//
// Directives: %[flags][width][.precision][length]conversion with the flags
// "-+ #0", a width and precision of at most 1024 (larger ones are cut to
// 1024), the length letters h, l, ll, z, j, t and L (accepted and ignored:
// the argument's own type decides), and the conversions d i u o x X c s f F
// e E g G and "%@" (a text argument, as in the alert texts).  "%c" of a
// value below 256 writes that byte, of a larger one its UTF-8 form.  "%%" prints
// "%".  An unknown conversion is printed as it stands.  '*' is not taken.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace kip {

class FormatArg {
 public:
  enum class Kind : uint8_t { Signed, Unsigned, Real, Text };

  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Signed), i_(v) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(char c) : kind_(Kind::Signed), i_(static_cast<unsigned char>(c)) {}
  FormatArg(double v) : kind_(Kind::Real), d_(v) {}
  FormatArg(float v) : kind_(Kind::Real), d_(v) {}
  // A null text prints as "(null)".
  FormatArg(const char* s) : kind_(Kind::Text), s_(s ? std::string_view(s) : std::string_view("(null)")) {}
  FormatArg(std::string_view s) : kind_(Kind::Text), s_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::Text), s_(s) {}

  Kind kind() const { return kind_; }
  int64_t AsSigned() const;
  uint64_t AsUnsigned() const;
  double AsReal() const;
  std::string_view text() const { return s_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  std::string_view s_;
};

// The formatted text.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);
// The same, with the arguments given as a range.
std::string FormatTextArgs(std::string_view format, const FormatArg* args, size_t count);

}  // namespace kip
