// Code pages and text-file decoding against Python's codecs (run from
// tests/data/text_oracle.py).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kip/testing/oracles.h"
#include "kip/app/text_convert.h"

namespace kip {
namespace {


std::string Oracle() { return std::string(KIP_TEST_DATA_DIR) + "/text_oracle.py"; }

// True only if the script exits with 0. The arguments go to the shell as given, so callers put
// quotes around their own paths.
bool RunOracle(const std::string& args) {
  const std::string command = std::string(kip::testing::Python()) + " '" + Oracle() + "' " + args;
  return std::system(command.c_str()) == 0;
}

// Two digits make one byte, so "c3a9" gives C3 A9; an odd last digit is ignored, and text that is
// not hexadecimal makes stoi throw.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Lowercase, two digits a byte, because the result is compared as text with the script's fields.
// Reading the bytes as unsigned keeps the shift within the digit table: C3 gives 12 and 3, "c3".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string ReadFile(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, so callers that need its contents must check for
  // that.
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = f.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

struct CodePageCase {
  int index;
  const char* codec;
  // Guards against a short or empty table, which would otherwise pass with no errors counted.
  size_t minimum;  // characters the code page surely defines
};

// GoogleTest finds this by argument-dependent lookup and shows the codec's name in place of the
// struct's raw bytes.
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.codec; }

class CodePageOracle : public ::testing::TestWithParam<CodePageCase> {};

// The script writes one line per character: its bytes in the code page, the character in UTF-8,
// and the bytes Python encodes it to, all in hexadecimal. Each line is decoded and compared, then
// encoded and decoded again.
TEST_P(CodePageOracle, DecodesAndEncodesAsPython) {
  const CodePageCase c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string table = dir.filePath("table.txt").toStdString();
  ASSERT_TRUE(RunOracle(std::string("codepage ") + c.codec + " '" + table + "'")) << c.codec;
  std::ifstream in(table);
  std::string line;
  size_t count = 0, decodeErrors = 0, encodeErrors = 0, otherCode = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string bytesHex, charHex, encodedHex;
    fields >> bytesHex >> charHex >> encodedHex;
    // Windows' code page 950 puts the rows C6A1-C8FE (an ETEN extension that
    // Python's codec maps to kana and Cyrillic) in the private use area.
    if (c.index == kEncTradChinese && bytesHex >= "c6a1" && bytesHex <= "c8fe" && bytesHex.size() == 4) continue;
    // Counted after the skip above, so the minimum covers only the characters really compared.
    ++count;
    const std::string bytes = FromHex(bytesHex);
    const std::string utf8 = FromHex(charHex);
    std::string decoded, encoded;
    if (!ConvertText(bytes, c.index, kEncUtf8, decoded) || decoded != utf8) {
      // Only the first five mismatches are printed, since a wrong table could give thousands; the
      // totals are checked after the loop.
      if (++decodeErrors <= 5) ADD_FAILURE() << c.codec << " decodes " << bytesHex << " as " << Hex(decoded) << ", not " << charHex;
    }
    // Where a character has two codes (the NEC and IBM rows of 932), Python
    // may pick the other one: the code must still read back as the character.
    std::string back;
    // Encoding passes if the bytes read back as the same character. Bytes that differ from
    // Python's choice are then only counted, not reported as errors.
    if (!ConvertText(utf8, kEncUtf8, c.index, encoded) || !ConvertText(encoded, c.index, kEncUtf8, back) ||
        back != utf8) {
      if (++encodeErrors <= 5) ADD_FAILURE() << c.codec << " encodes " << charHex << " as " << Hex(encoded) << ", not " << encodedHex;
    } else if (Hex(encoded) != encodedHex) {
      ++otherCode;
    }
  }
  EXPECT_GE(count, c.minimum) << c.codec;
  EXPECT_EQ(decodeErrors, 0u) << c.codec;
  EXPECT_EQ(encodeErrors, 0u) << c.codec;
  // Only 932 has such pairs (its NEC-selected IBM rows and NEC row 13).
  if (c.index != kEncJapanese) EXPECT_EQ(otherCode, 0u) << c.codec;
  else EXPECT_LT(otherCode, 800u);
}

// The codec doubles as the test's name, which GoogleTest requires to be unique and made of
// letters, digits and underscores. A minimum follows from the table: code page 1252 has 256 bytes,
// five of them open in Python, which leaves 251.
INSTANTIATE_TEST_SUITE_P(AllListed, CodePageOracle,
                         ::testing::Values(CodePageCase{kEncMacRoman, "mac_roman", 256},
                                           CodePageCase{kEncWestern, "cp1252", 251},
                                           CodePageCase{kEncJapanese, "cp932", 7000},
                                           CodePageCase{kEncTradChinese, "cp950", 13000},
                                           CodePageCase{kEncSimpChinese, "cp936", 21000},
                                           CodePageCase{kEncKorean, "cp949", 17000},
                                           CodePageCase{kEncArabic, "cp1256", 256},
                                           CodePageCase{kEncHebrew, "cp1255", 220},
                                           CodePageCase{kEncGreek, "cp1253", 230},
                                           CodePageCase{kEncCyrillic, "cp1251", 250},
                                           CodePageCase{kEncThai, "cp874", 220}),
                         [](const auto& info) { return std::string(info.param.codec); });

TEST(CodePages, WindowsBytesPythonLeavesOpen) {
  // Code page 1252 keeps its five open bytes as C1 controls both ways, and
  // 932 its single bytes 0x80, 0xA0 and 0xFD-0xFF.
  std::string utf8, back;
  ASSERT_TRUE(ConvertText("\x81\x8D\x8F\x90\x9D", kEncWestern, kEncUtf8, utf8));
  EXPECT_EQ(utf8, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  ASSERT_TRUE(ConvertText(utf8, kEncUtf8, kEncWestern, back));
  EXPECT_EQ(back, "\x81\x8D\x8F\x90\x9D");
  // The last two bytes are one double-byte character, あ. A0 is thus tried both alone, where it
  // maps to the private use area, and as a trail byte, where it must not be split off.
  ASSERT_TRUE(ConvertText("\x80\xA0\xFD\x82\xA0", kEncJapanese, kEncUtf8, utf8));
  EXPECT_EQ(utf8, "\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB1\xE3\x81\x82");
  ASSERT_TRUE(ConvertText(utf8, kEncUtf8, kEncJapanese, back));
  EXPECT_EQ(back, "\x80\xA0\xFD\x82\xA0");
}

TEST(DecodeTextToUtf8, UrwMetricsFilesReadAsPythonReadsThem) {
  std::string urwDir;
  KIP_REQUIRE_FONT_FOLDER(urwDir, "urw-base35-type1");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The script fills the folder with pairs of files, a .input to decode and a .expected with
  // Python's reading of it in UTF-8.
  ASSERT_TRUE(RunOracle("textfiles '" + urwDir + "' '" + dir.path().toStdString() + "'"));
  const QStringList inputs = QDir(dir.path()).entryList({"*.input"}, QDir::Files, QDir::Name);
  EXPECT_GE(inputs.size(), 35 + 12);
  int utf16 = 0, western = 0;
  for (const QString& name : inputs) {
    const std::string input = ReadFile(dir.filePath(name));
    QString expectedName = name;
    expectedName.replace(".input", ".expected");
    const std::string expected = ReadFile(dir.filePath(expectedName));
    // Catches an unreadable file too, since ReadFile gives an empty string for it.
    ASSERT_FALSE(input.empty()) << name.toStdString();
    std::string text;
    EXPECT_TRUE(DecodeTextToUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()), text))
        << name.toStdString();
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of two whole
    // files.
    EXPECT_TRUE(text == expected) << name.toStdString() << ": " << text.size() << " bytes, expected " << expected.size();
    if (name.contains("utf16")) ++utf16;
    if (name.contains("cp1252")) ++western;
  }
  // Exact counts make sure that the UTF-16 and Western samples were really among the inputs, not
  // just the plain files.
  EXPECT_EQ(utf16, 6);
  EXPECT_EQ(western, 3);
}

}  // namespace
}  // namespace kip
