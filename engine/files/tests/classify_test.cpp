// Classifying by ending and MacBinary type, and sniffing Type 3 programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"

namespace eng {
namespace {

std::vector<uint8_t> MacBinaryHead(const char type[4]) {
  std::vector<uint8_t> head(128, 0);
  std::memcpy(&head[65], type, 4);
  std::memcpy(&head[69], "ABCD", 4);
  return head;
}

TEST(Classify, ByEndingThenMacBinaryType) {
  struct Case {
    const char* name;
    const char* type;  // null: no header bytes
    int32_t kind;
  };
  const Case cases[] = {
      {"FONT.TTF", nullptr, 4},
      {"X.PFB", nullptr, 2},
      {"a.b.otf", nullptr, 7},
      {"NimbusSans-Regular.t1", nullptr, 3},
      {"terminus-normal.otb", nullptr, 4},
      {"x.ps", nullptr, 3},
      {"x.bak", nullptr, 1},
      {"x.ttc", nullptr, 10},
      {"x.cid", nullptr, 6},
      // ".dfont" is never recognised by its ending; the type decides.
      {"x.dfont", "DFON", 18},
      {"x.dfont", nullptr, -1},
      {"Times", "LWFN", 15},
      {"Times.bin", "FFIL", 17},
      {"Times", "ffil", 17},
      {"Times", "\0\0\0\0", 12},
      {"Times", "Last", 20},
      {"Times", "TEXT", -1},
      // A dot in a folder name is no ending.
      {"dir.ttf/font", nullptr, -1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> head;
    if (c.type != nullptr) head = MacBinaryHead(c.type);
    EXPECT_EQ(ClassifyFontName(c.name, head.data(), head.size()), c.kind) << c.name;
  }
  // A header shorter than the creator field classifies as unknown.
  std::vector<uint8_t> shortHead = MacBinaryHead("FFIL");
  EXPECT_EQ(ClassifyFontName("Times", shortHead.data(), 72), -1);
  EXPECT_EQ(ClassifyFontFile("/nonexistent/Times"), -1);
  EXPECT_EQ(ClassifyFontFile("/nonexistent/Times.pfa"), 3);
}

TEST(Classify, SniffsType3AcrossLineEnds) {
  struct Case {
    const char* text;
    bool type3;
  };
  const Case cases[] = {
      {"%!PS-AdobeFont-1.0: X\n/FontType 3 def\n", true},
      {"%!PS-AdobeFont-1.0: X\r/FontType 3 def\r", true},
      {"%!PS-AdobeFont-1.0: X\r\n/FontType 3 def\r\n", true},
      {"%!PS-AdobeFont-1.0: X\n/FontType 1 def\n/Encoding StandardEncoding def\n", false},
      {"%!PS-AdobeFont-1.0: X\n/Encoding 256 array\n/FontType 3 def\n", false},
      {"%!PS-AdobeFont-1.0: X\n/FontType /x def\n", false},
      {"%!FontType1\n/FontType 3 def\n", false},
      {"%!PS-Adobe-3.0", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SniffPostScriptBytes(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.type3)
        << c.text;
  // A 10,000-byte line before the key is read whole.
  std::string text = "%!PS-Adobe-3.0\n%" + std::string(10000, 'x') + "\n/FontType 3 def\n";
  EXPECT_TRUE(SniffPostScriptBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // A PFB segment header is not a PostScript text.
  const uint8_t pfb[] = {0x80, 0x01, 4, 0, 0, 0, '%', '!', 'P', 'S'};
  EXPECT_FALSE(SniffPostScriptBytes(pfb, sizeof pfb));

  // From a file: the header decides before anything else is read.
  const std::string path = ::testing::TempDir() + "sniff_type3.ps";
  const std::pair<std::string, bool> files[] = {
      {"%!PS-AdobeFont-1.0: X\n/FontType 3 def\n", true},
      {"%!PS-Adobe", false},  // the header alone
      {"%!PS-Adob", false},   // shorter than the header
      {std::string("\0\1\0\0\0\x12\1\0", 8) + std::string(5000, 'x') + "\n/FontType 3 def\n", false},
  };
  for (const auto& [content, type3] : files) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    EXPECT_EQ(SniffPostScriptFont(path.c_str()), type3) << content.substr(0, 20);
  }
  std::remove(path.c_str());
  EXPECT_FALSE(SniffPostScriptFont("/nonexistent/font.ps"));
}

}  // namespace
}  // namespace eng
