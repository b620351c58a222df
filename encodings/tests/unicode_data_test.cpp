// The Unicode data store and its names: the unicode-data package's file
// against Python's unicodedata, and hostile files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

#include <unistd.h>

#include "kip/encodings/unicode_data.h"
#include "kip/model/unicode_names.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

// Checks the store that parses semicolon-separated character records, first directly and then
// through the process-wide copy that the name functions read. The early tests parse short literal
// texts and query them with Lookup, either for an exact code or for the nearest record below it.
// Names are then derived from such records, with pairs of First and Last records standing for
// whole ranges. The last tests load a file into the process-wide store, so a load has to come
// before the queries and an unload after them. The final test walks the code points one by one and
// compares their names with Python's.
UnicodeDataStore StoreOf(const std::string& text) {
  UnicodeDataStore s;
  s.Parse(text);
  return s;
}

// Field 0 is the column after the code, so "Lu" is field 1 and "0061" is field 12. With the last
// argument true only a record for that very code answers. With false, 0x42 falls back to the
// record at 0x41, but only while a record also exists above the code.
TEST(UnicodeDataStore, FieldsAndTheNearestRecord) {
  const UnicodeDataStore s = StoreOf(
      "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
      "0043;LATIN CAPITAL LETTER C;Lu;0;L;;;;;N;;;;0063;\n");
  EXPECT_EQ(s.Lookup(0x41, 0, true), "LATIN CAPITAL LETTER A");
  EXPECT_EQ(s.Lookup(0x41, 1, true), "Lu");
  EXPECT_EQ(s.Lookup(0x41, 12, true), "0061");
  EXPECT_EQ(s.Lookup(0x41, 13, true), "");   // after the last ";": not a field
  EXPECT_EQ(s.Lookup(0x41, 14, true), "");
  EXPECT_EQ(s.Lookup(0x41, -1, true), "");
  EXPECT_EQ(s.Lookup(0x42, 0, true), "");
  EXPECT_EQ(s.Lookup(0x42, 0, false), "LATIN CAPITAL LETTER A");
  EXPECT_EQ(s.Lookup(0x44, 0, false), "");   // no record above
  EXPECT_EQ(s.Lookup(0x40, 0, false), "");   // no record below
  EXPECT_EQ(s.Lookup(0x110000, 0, false), "");
}

// Each case pairs one malformed or unusual text with an exact look-up that shows what survived. A
// bad line must cost only itself: the good line next to it still has to be found.
TEST(UnicodeDataStore, HostileTextIsReadWithoutFailing) {
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
    int field;
    const char* expected;
  };
  // A field counts only once a ";" ends it: in "0041;A;Lu;0;L" field 2 is "0", while the "L" of
  // field 3 is dropped. "0000041" has the value 0x41, so that case shows the digit count alone
  // rejects a line.
  const Case cases[] = {
      {"truncated mid-line keeps the ended fields", "0041;A;Lu;0;L", 0x41, 2, "0"},
      {"truncated mid-line drops the unended one", "0041;A;Lu;0;L", 0x41, 3, ""},
      {"non-hex first column skipped", "00G1;BAD;Lu;\n0042;B;Lu;\n", 0x42, 0, "B"},
      {"seven digits skipped", "0000041;BAD;Lu;\n", 0x41, 0, ""},
      {"above 0x10FFFF skipped", "110000;BAD;Lu;\n10FFFF;LAST;Co;\n", 0x10FFFF, 0, "LAST"},
      {"empty first column skipped", ";X;Lu;\n0041;A;Lu;\n", 0x41, 0, "A"},
      {"no semicolon at all", "0041 LATIN\n", 0x41, 0, ""},
      {"CR line ends", "0041;A;Lu;\r0042;B;Ll;\r", 0x42, 1, "Ll"},
      {"CR LF line ends", "0041;A;Lu;\r\n0042;B;Ll;\r\n", 0x41, 1, "Lu"},
      {"out of order", "0050;P;Lu;\n0041;A;Lu;\n0045;E;Lu;\n", 0x46, 0, ""},
      {"a later record replaces", "0041;OLD;Lu;\n0042;B;Lu;\n0041;NEW;Lu;\n", 0x41, 0, "NEW"},
      {"a short line", "0041;\n", 0x41, 0, ""},
  };
  for (const Case& c : cases) {
    const UnicodeDataStore s = StoreOf(c.text);
    EXPECT_EQ(s.Lookup(c.code, c.field, true), c.expected) << c.what;
  }
  // Nearest look-up needs the records in code order, whatever the order of the lines: 0x46 lies
  // between 0x45 and 0x50 and must give "E".
  const UnicodeDataStore unordered = StoreOf("0050;P;Lu;\n0041;A;Lu;\n0045;E;Lu;\n");
  EXPECT_EQ(unordered.Lookup(0x46, 0, false), "E");
  EXPECT_EQ(unordered.RecordCount(), 3u);
}

TEST(UnicodeDataNames, RulesOverASmallFile) {
  // The 0080 line stands before 0041 on purpose or not, yet the names below must come out as if
  // the lines were sorted.
  const UnicodeDataStore s = StoreOf(
      "0000;<control>;Cc;0;BN;;;;;N;NULL;;;;\n"
      "0080;<control>;Cc;0;BN;;;;;N;;;;;\n"
      "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
      "4E00;<CJK Ideograph, First>;Lo;0;L;;;;;N;;;;;\n"
      "9FFF;<CJK Ideograph, Last>;Lo;0;L;;;;;N;;;;;\n"
      "A000;YI SYLLABLE IT;Lo;0;L;;;;;N;;;;;\n"
      "A010;<Lonely, First>;Lo;0;L;;;;;N;;;;;\n"
      "A020;YI SYLLABLE X;Lo;0;L;;;;;N;;;;;\n"
      "B000;<Odd, Last>;Lo;0;L;;;;;N;;;;;\n"
      "B100;LAST ONE;Lo;0;L;;;;;N;;;;;\n");
  // A code without its own record is named by its neighbours. 0x4E01 lies between a First and a
  // Last record and takes the range's label; 0xA011 follows a First record, but the next record,
  // A020, is an ordinary one, so it is reserved.
  struct Case {
    int32_t code;
    const char* name;
  } const cases[] = {
      {0x0000, "NULL"},                  // the Unicode 1.0 name first
      {0x0080, "<control>"},             // no 1.0 name: the label itself
      {0x0041, "LATIN CAPITAL LETTER A"},
      {0x0042, "<reserved>"},            // after an ordinary character
      {0x4E00, "<CJK Ideograph>"},       // a range's own first record
      {0x4E01, "<CJK Ideograph>"},
      {0x9FFF, "<CJK Ideograph>"},
      {0x9FFE, "<CJK Ideograph>"},
      {0xA011, "<reserved>"},            // a first record that no last record closes
      {0xB001, "<reserved>"},            // after a range's last record
      {0xB101, ""},                      // above the last record
      {-1, ""},
      {0x110000, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnicodeStoreCharName(s, c.code), c.name) << std::hex << c.code;
  EXPECT_EQ(UnicodeStoreCharName(UnicodeDataStore(), 0x41), "");
}

class LoadedUnicodeDataTest : public ::testing::Test {
 protected:
  // The loaded data outlives a test, so it is dropped here; gtest runs TearDown after a failed
  // ASSERT as well.
  void TearDown() override { UnloadUnicodeData(); }
};

TEST_F(LoadedUnicodeDataTest, MissingFileLeavesEveryNameEmpty) {
  EXPECT_EQ(LoadUnicodeData("/nonexistent/UnicodeData.txt"), -1);
  EXPECT_FALSE(UnicodeDataLoaded());
  EXPECT_EQ(UnicodeDataCharName(0x41), "");
  EXPECT_EQ(UnicodeCharName(0x41), "");
  EXPECT_EQ(UnicodeCharField(0x41, 1, true), "");
  EXPECT_EQ(UnicodeDataGeneralCategory(0x41), "");
}

// Every code point's name from the unicode-data package's file: the names
// Python knows are the file's (names never change between versions), the
// code points the file leaves unassigned are unknown to Python as well.
TEST_F(LoadedUnicodeDataTest, EveryCodePointOfThePackagesFileAgainstPython) {
  const std::string path = SystemUnicodeDataPath();
  if (!fs::exists(path)) KIP_ORACLE_MISSING("UnicodeData.txt", "unicode-data");
  const std::string script = std::string(KIP_SOURCE_DIR) + "/encodings/tests/support/unicode_names.py";
  std::string answer, error;
  ASSERT_TRUE(testing::CachedOracleRun(std::string(testing::Python()) + " " + script, {script, path}, &answer, &error))
      << error;
  std::unordered_map<int32_t, std::string> python;
  std::istringstream lines(answer);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    // The script's answer is one "hex code, tab, name" line per character; a line whose first
    // column is exactly "version" is not a character and would make stoul throw.
    if (tab == std::string::npos || line.compare(0, tab, "version") == 0) continue;
    python.emplace(static_cast<int32_t>(std::stoul(line.substr(0, tab), nullptr, 16)), line.substr(tab + 1));
  }
  // An empty or short answer would let the loop below skip nearly every comparison and still pass.
  ASSERT_GT(python.size(), 100000u);

  ASSERT_EQ(LoadUnicodeData(path), 0);
  const UnicodeDataStore& store = LoadedUnicodeData();
  int32_t compared = 0, reserved = 0;
  for (int32_t c = 0; c <= kUnicodeLast; ++c) {
    const std::string name = UnicodeDataCharName(c);
    const auto known = python.find(c);
    // This test has to precede the '<' test below, which would also skip "<reserved>", and it
    // keeps name.front() away from an empty string.
    if (name == "<reserved>" || name.empty()) {
      ++reserved;
      // The streamed text is evaluated only on failure, when known is a real entry, so the end
      // iterator is never dereferenced.
      ASSERT_TRUE(known == python.end()) << std::hex << c << " " << known->second;
      continue;
    }
    if (known == python.end()) continue;  // newer than Python's data
    // Field 9 holds the Unicode 1.0 name, which is preferred over the current name that Python
    // reports; labels in angle brackets are not character names. Neither can be compared.
    if (!store.Lookup(c, 9, true).empty() || name.front() == '<') continue;
    ASSERT_EQ(name, known->second) << std::hex << c;
    ++compared;
  }
  // Lower bounds on both counters prove that the loop really compared names and met unassigned
  // codes.
  EXPECT_GT(compared, 30000);
  EXPECT_GT(reserved, 800000);
  EXPECT_EQ(UnicodeCharName(0x0000), "NULL");
  EXPECT_EQ(UnicodeCharName(0x4E00), "<CJK Ideograph>");
  EXPECT_EQ(UnicodeCharName(0xAC01), "<Hangul Syllable>");
  EXPECT_EQ(UnicodeCharName(0xD7A4), "<reserved>");  // just after the Hangul range
  EXPECT_EQ(UnicodeCharName(0x0378), "<reserved>");
  EXPECT_EQ(UnicodeCharName(0x00C5), "LATIN CAPITAL LETTER A RING");  // its Unicode 1.0 name
  EXPECT_EQ(UnicodeCharName(0x110000), "");
  EXPECT_EQ(UnicodeCharField(0x41, 1, true), "Lu");
  // 0xAC01 has no record of its own and takes the category of its range; the unassigned 0x0378
  // gives "Cn".
  EXPECT_EQ(UnicodeDataGeneralCategory(0xAC01), "Lo");
  EXPECT_EQ(UnicodeDataGeneralCategory(0x0378), "Cn");
  EXPECT_EQ(UnicodeDataGeneralCategory(0x0300), "Mn");
}

}  // namespace
}  // namespace kip
