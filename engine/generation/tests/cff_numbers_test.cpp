// The CFF number writers: the fixed cases, then many values written here
// and decoded by fontTools' DICT and Type 2 readers in one run.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/generation/kit.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

std::vector<uint8_t> Integer(int32_t v) {
  std::vector<uint8_t> b;
  AppendCffInteger(&b, v);
  return b;
}
std::vector<uint8_t> Real(double v) {
  std::vector<uint8_t> b;
  AppendCffReal(&b, v);
  return b;
}
// A refused value is reported as a failed expectation together with the value, and whatever bytes
// there are still go back to the caller.
std::vector<uint8_t> Type2(double v) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(AppendType2Number(&b, v)) << v;
  return b;
}
using B = std::vector<uint8_t>;

TEST(CffNumbers, FixedCases) {
  // One byte holds -107 to 107 as v + 139, so 107 gives 246 = 0xF6 and 108 is the first value to
  // need two bytes.
  EXPECT_EQ(Integer(107), (B{0xF6}));
  EXPECT_EQ(Integer(108), (B{0xF7, 0x00}));
  // The last two-byte negative: -(0xFE - 251) * 256 - 0xFF - 108 = -768 - 255 - 108 = -1131.
  EXPECT_EQ(Integer(-1131), (B{0xFE, 0xFF}));
  // One past the 16-bit range, so the prefix is 0x1D with four bytes; -32768 on the next line
  // still fits 0x1C with two.
  EXPECT_EQ(Integer(32768), (B{0x1D, 0x00, 0x00, 0x80, 0x00}));
  EXPECT_EQ(Integer(-32768), (B{0x1C, 0x80, 0x00}));
  // After 0x1E each half byte is a character: A is the point, E the minus and F the end, which
  // also fills up the last byte. So 0.5 is written as ".5" without its leading zero.
  EXPECT_EQ(Real(0.5), (B{0x1E, 0xA5, 0xFF}));
  EXPECT_EQ(Real(-2.25), (B{0x1E, 0xE2, 0xA2, 0x5F}));
  // A whole value takes the shorter integer form: 2 + 139 = 0x8D.
  EXPECT_EQ(Real(2.0), (B{0x8D}));
  // 0xFF starts a 16.16 number: 1.5 * 65536 = 98304 = 0x00018000.
  EXPECT_EQ(Type2(1.5), (B{0xFF, 0x00, 0x01, 0x80, 0x00}));
  EXPECT_EQ(Type2(3.0), (B{0x8E}));
  // Beyond 16 bits a charstring has no integer form (29 is callgsubr):
  // the 16.16 form carries what it can, the rest is refused.
  EXPECT_EQ(Type2(-32768.0), (B{0x1C, 0x80, 0x00}));
  EXPECT_EQ(Type2(32767.5), (B{0xFF, 0x7F, 0xFF, 0x80, 0x00}));
  std::vector<uint8_t> b;
  EXPECT_FALSE(AppendType2Number(&b, 32768.0 * 65536.0));
  EXPECT_FALSE(AppendType2Number(&b, 1e300));
  // Both refusals must leave the vector as it was, with no prefix byte already appended.
  EXPECT_TRUE(b.empty());
  // Reals never follow the locale's decimal comma.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the next setlocale call may overwrite the text behind the returned pointer.
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr) {
    EXPECT_EQ(Real(0.5), (B{0x1E, 0xA5, 0xFF}));
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CffNumbers, FontToolsDecodesWhatIsWritten) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const double reals[] = {0.5, -2.25, 1e-05, 0.001, -0.75, 3.25e7, 0.039625, 123.456789, -1e-20, 6.02e23, 0.0001234};
  // Values on both sides of each change of form. The smallest one is written as a difference
  // because 2147483648 does not fit an int.
  const int32_t ints[] = {0, 1, -1, 107, -107, 108, -108, 1131, -1131, 1132, -1132, 32767, -32768, 32768, -32769,
                          2147483647, -2147483647 - 1};
  // Each value is a multiple of 1/65536, the last being exactly that step, so 16.16 can hold them
  // without rounding and the comparison below allows no tolerance.
  const double type2[] = {0.25, -0.5, 100.125, -32768.0, 32767.0, 1000.0, -1234.5, 0.0000152587890625};
  std::ostringstream hex;
  auto put = [&hex](const char* kind, const std::vector<uint8_t>& bytes) {
    hex << kind << ' ';
    for (uint8_t c : bytes) {
      char t[3];
      std::snprintf(t, sizeof t, "%02x", c);
      hex << t;
    }
    hex << '\n';
  };
  for (double v : reals) put("dict", Real(v));
  for (int32_t v : ints) put("dict", Integer(v));
  for (double v : type2) put("t2", Type2(v));
  // The first byte selects fontTools' operand reader, and the second printed word tells whether
  // all bytes were used. For Type 2, byte 14 (endchar) is appended, so a clean decode is a program
  // of two items.
  const char* script = R"(
import sys
from fontTools.misc import psCharStrings as p
for line in open(sys.argv[1]):
    kind, h = line.split()
    b = bytes.fromhex(h)
    if kind == 'dict':
        d = p.DictDecompiler(b'')
        v, i = d.operandEncoding[b[0]](d, b[0], b, 1)
        print(repr(float(v)), i == len(b))
    else:
        c = p.T2CharString(bytecode=b + bytes([14]))
        c.decompile()
        print(repr(float(c.program[0])), len(c.program) == 2)
)";
  std::string pathPattern = ::kip::testing::TempBase() + "/kip_cffnum_XXXXXX";
  char* path = pathPattern.data();
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = hex.str();
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  bool ok = false;
  const std::string out = kip::testing::RunPythonScript(script, {path}, &ok);
  std::remove(path);
  ASSERT_TRUE(ok) << out;
  std::istringstream in(out);
  // Results carry no names and are matched by order alone, so the three loops below must run in
  // the order of the three that wrote the lines.
  auto next = [&in](double expected, double tolerance) {
    std::string value, whole;
    ASSERT_TRUE(static_cast<bool>(in >> value >> whole));
    EXPECT_EQ(whole, "True") << expected;
    EXPECT_NEAR(std::stod(value), expected, tolerance) << expected;
  };
  // Reals may be off by a relative 5e-6, about 0.0006 for 123.456789; the other two kinds must
  // match exactly.
  for (double v : reals) next(v, std::abs(v) * 5e-6);
  for (int32_t v : ints) next(v, 0);
  for (double v : type2) next(v, 0);
}

}  // namespace
}  // namespace eng
