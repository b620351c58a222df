// FontFileProblem: the reason a failed open names, for files cut short,
// empty, of text, of no font format, and fonts of tables with a bad table.
#include "kip/formats/font_file_problem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/testing/files.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> FileBytes(const std::string& path) { return ::kip::testing::ReadFileBytes(path); }

TEST(FontFileProblem, NamesWhatIsWrong) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {{}, "the file is empty"},
      {Bytes("This is not a font.\nIt is a letter.\n"), "it is a text file, not a font"},
      {Bytes("\x01\x02\x03\x04\xFF\xFE binary"), "it is not a font file Kipwriter can read"},
      {Bytes(std::string("\x00\x01\x00\x00\x00", 5)), "the file is cut short: it ends at byte 5, but its table directory runs to byte 12"},
      {Bytes(std::string("\x80\x01\x10\x00\x00\x00%!PS", 10)),
       "the file is cut short: it ends at byte 10, but a segment of its font program runs to byte 22"},
      {Bytes("wOFF...."), "it is a web font (WOFF), which Kipwriter does not open"},
      {Bytes(std::string("Cff1\xBC\x99\x99\xCE garbage", 16)), "the Kipwriter document in it is damaged"},
  };
  for (const auto& c : cases) EXPECT_EQ(FontFileProblem(c.bytes), c.reason);
  EXPECT_EQ(GroupedNumber(181244), "181,244");
  EXPECT_EQ(GroupedNumber(5000), "5,000");
  EXPECT_EQ(GroupedNumber(999), "999");
}

// A real font cut after 5,000 bytes names the table that reaches furthest;
// one whose table bytes changed names that table.
TEST(FontFileProblem, RealFontCutShortOrDamaged) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  std::vector<uint8_t> font = FileBytes(path);
  ASSERT_GT(font.size(), 100000u);
  const std::vector<uint8_t> cut(font.begin(), font.begin() + 5000);
  const std::string reason = FontFileProblem(cut);
  EXPECT_EQ(reason.rfind("the file is cut short: it ends at byte 5,000, but its '", 0), 0u) << reason;
  EXPECT_NE(reason.find("' table runs to byte "), std::string::npos) << reason;
  // The 'glyf' table's first bytes changed: its sum no longer matches.
  const uint16_t tables = static_cast<uint16_t>(font[4] << 8 | font[5]);
  for (uint16_t i = 0; i < tables; ++i) {
    const size_t record = 12 + 16 * size_t{i};
    if (std::string(font.begin() + static_cast<long>(record), font.begin() + static_cast<long>(record) + 4) != "glyf")
      continue;
    const size_t offset = static_cast<size_t>(font[record + 8]) << 24 | static_cast<size_t>(font[record + 9]) << 16 |
                          static_cast<size_t>(font[record + 10]) << 8 | font[record + 11];
    font[offset + 20] ^= 0x5A;
  }
  EXPECT_EQ(FontFileProblem(font), "its 'glyf' table is damaged");
}

}  // namespace
}  // namespace kip
