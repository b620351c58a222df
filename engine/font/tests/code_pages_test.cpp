// The standard code pages against Python's codecs, the coverage rule on
// installed fonts against the same rule over fontTools' cmap, and the
// registry's answers while it is empty.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "font_oracles.h"
#include "kip/engine/font/code_pages.h"
#include "support/test_font.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

using testsupport::RunPython;

// Compares the engine's code-page tables with answers worked out independently in Python. The
// index into this codec list is the engine's page index, and OwnPositions and the script's output
// lines use the same numbering, so entries can't be reordered in one place alone. The coverage
// test then feeds the engine's own tables to its script, so it relies on the table test to show
// that those values are right. The registry test loads no pages and checks what the lookups return
// when there is nothing to find.
constexpr const char* kCodecs[27] = {"cp1252", "cp1250", "cp1251", "cp1253", "cp1254", "cp1255", "cp1256",
                                     "cp1257", "cp1258", "mac_roman", "koi8_r", "iso8859_2", "cp437", "cp500",
                                     "cp737", "cp775", "cp850", "cp852", "cp855", "cp857", "cp860", "cp861",
                                     "cp863", "cp865", "cp866", "cp869", "cp875"};

// The positions where a table keeps its own value: -2 means "the code
// itself".
std::map<int, std::map<int, int>> OwnPositions() {
  // The mark differs from -1, which the Python script prints for a byte its codec can't decode, so
  // the two can't be confused.
  constexpr int kSelf = -2;
  std::map<int, std::map<int, int>> own;
  auto self = [&](int page, std::initializer_list<int> codes) {
    for (int c : codes) own[page][c] = kSelf;
  };
  auto selfRange = [&](int page, int a, int b) {
    for (int c = a; c <= b; ++c) own[page][c] = kSelf;
  };
  self(0, {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E});
  self(1, {0x81, 0x83, 0x88, 0x90, 0x98});
  self(2, {0x98});
  self(3, {0x81, 0x88, 0x8A, 0x98, 0x9A});
  selfRange(3, 0x8C, 0x90);
  selfRange(3, 0x9C, 0x9F);
  // These values lie in Unicode's private use area, so the bytes still get distinct values where
  // the codec defines none.
  own[3][0xAA] = 0xF8F9, own[3][0xD2] = 0xF8FA, own[3][0xFF] = 0xF8FB;
  self(4, {0x81, 0x9D, 0x9E});
  selfRange(4, 0x8D, 0x90);
  self(5, {0x80, 0x81, 0x8A, 0x9A, 0xA4});
  selfRange(5, 0x8C, 0x90);
  selfRange(5, 0x9C, 0x9F);
  own[5][0xCA] = 0x05BA;
  // Bytes 0xD4 to 0xDF take twelve consecutive values, 0xF888 to 0xF893, so 0xD6 gets 0xF88A. The
  // next line carries on from 0xF894.
  for (int i = 0; i < 12; ++i) own[5][0xD4 + i] = 0xF888 + i;
  own[5][0xFB] = 0xF894, own[5][0xFC] = 0xF895, own[5][0xFF] = 0xF896;
  self(6, {0x8A, 0x8F, 0x98, 0x9A, 0x9F});
  own[6][0xAA] = 0xF897, own[6][0xC0] = 0xF898, own[6][0xFF] = 0xF899;
  self(7, {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F});
  own[7][0xA1] = 0xF8FC, own[7][0xA5] = 0xF8FD;
  self(8, {0x81, 0x8A, 0x9A, 0x9D, 0x9E});
  selfRange(8, 0x8D, 0x90);
  // The table has the ohm sign here, while Python's codec gives the Greek capital omega, U+03A9.
  own[9][0xBD] = 0x2126;
  own[19][0xD5] = 0xF8BB, own[19][0xE7] = 0xF8BC, own[19][0xF2] = 0xF8BD;
  selfRange(25, 0x80, 0x85);
  self(25, {0x87, 0x93, 0x94});
  // The marks are resolved last, when all pages are filled in: position 0x81 of page 0 changes
  // from -2 to 0x81.
  for (auto& [page, positions] : own) {
    for (auto& [code, value] : positions) {
      if (value == kSelf) value = code;
    }
  }
  return own;
}

TEST(CodePages, TablesEqualPythonCodecsButForTheirOwnPositions) {
  // Prints one line of 256 numbers for each codec, in argument order, with -1 for an undefined
  // byte.
  std::string script = "import sys\nfor n in sys.argv[1:]:\n  out = []\n  for c in range(256):\n"
                       "    try: out.append(ord(bytes([c]).decode(n)))\n    except UnicodeDecodeError: out.append(-1)\n"
                       "  print(' '.join(map(str, out)))\n";
  const std::string text = RunPython(script, std::vector<std::string>(std::begin(kCodecs), std::end(kCodecs)));
  ASSERT_FALSE(text.empty()) << kip::testing::MissingText("python3", "python3");
  std::istringstream in(text);
  const auto own = OwnPositions();
  for (int page = 0; page < 27; ++page) {
    const STDCODEPAGE* table = GetStandardCodePage(page);
    ASSERT_NE(table, nullptr);
    const auto found = own.find(page);
    for (int c = 0; c < 256; ++c) {
      // Read even when the position has its own value, because a skipped number would shift every
      // later comparison.
      int codec = 0;
      in >> codec;
      if (found != own.end() && found->second.count(c) != 0) {
        EXPECT_EQ(table->unicode[c], found->second.at(c)) << kCodecs[page] << " " << c;
      } else {
        EXPECT_EQ(table->unicode[c], codec) << kCodecs[page] << " " << c;
      }
    }
  }
  // Page 27 has no codec in the list; it maps each byte into the private use area, so 0x41 becomes
  // 0xF041.
  const STDCODEPAGE* symbol = GetStandardCodePage(27);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(symbol->unicode[c], 0xF000 + c);
  EXPECT_EQ(GetStandardCodePage(28), nullptr);
  EXPECT_EQ(GetStandardCodePage(-1), nullptr);
}

// The value 0xFFFF stands for a page without a range bit, such as indexes 10 and 11, while index
// 12 (cp437) has bit 63.
TEST(CodePages, Os2BitsAndNames) {
  // The OS/2 code-page range bits of the OpenType specification.
  const int bits[28] = {0,      1,      2,  3,      4,  5,  6,  7,  8,  29, 0xFFFF, 0xFFFF, 63, 0xFFFF,
                        60,     59,     62, 58,     57, 56, 55, 54, 52, 50, 49,     48,     0xFFFF, 0xFFFF};
  for (int i = 0; i < 28; ++i) EXPECT_EQ(GetStandardCodePage(i)->os2Bit, bits[i]) << i;
  EXPECT_EQ(GetStandardCodePage(9)->unicode[0x80], 0x00C4);
  EXPECT_EQ(GetStandardCodePage(0)->unicode[0x80], 0x20AC);
  // Python's cp1252 decodes 0x8E as U+017D, so a table's own positions aren't limited to bytes the
  // codec leaves undefined.
  EXPECT_EQ(GetStandardCodePage(0)->unicode[0x8E], 0x008E);
  EXPECT_STREQ(StandardCodePageName(0), "MS Windows 1252 Latin 1");
  // Page 10 has a table but no name, so callers must be ready for a null name even at a valid
  // index.
  EXPECT_EQ(StandardCodePageName(10), nullptr);
}

TEST(CodePages, EmptyRegistry) {
  EXPECT_EQ(CodePageCount(), 0);
  EXPECT_EQ(CodePageAt(0), nullptr);
  EXPECT_EQ(CodePageGroupAt(0), nullptr);
  EXPECT_EQ(CodePageTable(0, 1), nullptr);
  // The failure value is -1 because 0 is a valid index.
  EXPECT_EQ(CodePageForWindowsCodePage(1252), -1);
  EXPECT_EQ(FindCodePage("MS Windows 1252 Latin 1", 0), -1);
  struct {
    const char* text;
    int group;
  } groups[] = {{"Custom x", 0}, {"MS Windows", 1}, {"MS DOS 437", 2}, {"IBM", 3}, {"ISO 8859", 4},
                {"MacOS", 5},    {"OS/2", 6},       {"ms windows", -1}, {"", -1}};
  // The group is found from the start of the text, so "MS DOS 437" gives 2. Case matters: "ms
  // windows" gives -1, as does empty text.
  for (const auto& g : groups) EXPECT_EQ(CodePageGroupIndex(g.text), g.group) << g.text;
  CODEPAGE a, b, c;
  std::strcpy(a.group, "MS Windows");
  std::strcpy(b.group, "MS Windows");
  std::strcpy(a.name, "MS Windows 1252 Latin 1");
  std::strcpy(b.name, "MS Windows 1250 Eastern European");
  // Both share a group, and alphabetical order would put 1250 first, so the expected sign shows
  // that names within a group aren't simply compared as text.
  EXPECT_LT(CompareCodePages(a, b), 0);
  EXPECT_GT(CompareCodePages(c, a), 0);  // no group sorts last
  const STDCODEPAGE* two[2] = {GetStandardCodePage(0), GetStandardCodePage(27)};
  const auto merged = MergeCodeTables(2, two);
  EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end()));
  // Looking at neighbours finds all duplicates only because the list was just shown to be sorted.
  EXPECT_EQ(std::adjacent_find(merged.begin(), merged.end()), merged.end());
  // The pages share no value and neither repeats one, so nothing is merged away: 256 + 256 = 512.
  EXPECT_EQ(merged.size(), 512u);
}

TEST(CodePages, CoverageOfInstalledFontsFollowsTheRuleOverFontToolsCmap) {
  const char* files[] = {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NotoNaskhArabic-Regular.ttf"};
  // The rule over fontTools' best cmap, each page's values read from the
  // engine's own tables (their equality with the codecs is tested above).
  std::string tables;
  for (int p = 0; p < kStandardCodePageCount; ++p) {
    for (int c = 0; c < 256; ++c) tables += std::to_string(GetStandardCodePage(p)->unicode[c]) + (c == 255 ? "\n" : " ");
  }
  // Control codes and the two separators count neither for nor against a page. The hits are
  // distinct values while the total includes repeats, so a page that repeats a counted value stays
  // below 100 percent. The limit itself passes: 96 hits of 192 meet the 50 percent rule.
  const std::string script = R"(
import sys
from fontTools.ttLib import TTFont
pages = [list(map(int, l.split())) for l in open(sys.argv[2])]
cmap = set(TTFont(sys.argv[1], lazy=True)["cmap"].getBestCmap().keys())
ignored = lambda v: v <= 0x1F or 0x7F <= v <= 0x9F or v in (0x2028, 0x2029)
for values in pages:
    counted = [v for v in values if v not in (0xFFFF, -1) and not ignored(v)]
    hits = len(set(counted) & cmap)
    total = len(counted)
    print(int(total > 0 and 0.5 <= hits / total), int(total > 0 and 1.0 <= hits / total))
)";
  std::string pathPattern = ::kip::testing::TempBase() + "/kip_code_pages_XXXXXX";
  // mkstemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  char* path = pathPattern.data();
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(path) << tables;
  for (const char* file : files) {
    std::string package;
    const std::string fontPath = kip::testing::FindFont(file, &package);
    if (fontPath.empty()) {
      if (kip::testing::OraclesRequired()) ADD_FAILURE() << kip::testing::MissingText(file, package);
      continue;
    }
    auto font = testsupport::LoadTestFont(fontPath, 0, 0);
    ASSERT_NE(font, nullptr) << file;
    std::istringstream expected(RunPython(script, {fontPath, path}));
    for (int p = 0; p < kStandardCodePageCount; ++p) {
      // If the script prints nothing, both stay -1, which is neither of its answers, and the
      // comparisons can't pass by chance.
      int half = -1, full = -1;
      expected >> half >> full;
      EXPECT_EQ(FontCoversCodePage(p, font.get(), 50), half) << file << " page " << p;
      EXPECT_EQ(FontCoversCodePage(p, font.get(), 100), full) << file << " page " << p;
    }
  }
  std::remove(path);
  EXPECT_EQ(FontCoversCodePage(0, nullptr, 50), 0);
}

}  // namespace
}  // namespace eng
