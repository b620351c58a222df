// Encodings, the name table and the naming rules of Unicode names.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "font_oracles.h"
#include "kip/engine/font/encoding.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

// Checks the translation between glyph names and Unicode values, from parsing a single name up to
// whole encodings. A name table is read from text, keeps its entries sorted by code and answers in
// both directions, and an encoding gets the codes for its slot names from such a table. Tests that
// need the Adobe Glyph List load their own copy through LoadAgl, so no table is shared between
// them. Expected answers come from a data file, from fontTools or from short texts written in the
// tests.
const std::string kDataEncoding = KIP_TEST_DATA_DIR;

TEST(ParseUniName, Cases) {
  struct Case {
    const char* name;
    int32_t value;
  };
  // After "uni" exactly four hex digits are accepted, after "u" four to eight, in either case. The
  // parser sets no limit at 0x10FFFF, so "u12345678" gives 0x12345678, and callers must check the
  // range themselves.
  const Case cases[] = {{"uni0041", 0x41},   {"u0041", 0x41},        {"uni00410042", -1}, {"u1F600", 0x1F600},
                        {"uniXYZW", -1},     {"u123", -1},           {"uni004g", -1},     {"u10FFFF", 0x10FFFF},
                        {"uniabcd", 0xABCD}, {"u12345678", 0x12345678}, {"u123456789", -1}, {"A", -1},
                        {"", -1},            {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(ParseUniName(c.name), c.value) << (c.name ? c.name : "null");
}

TEST(StringList, EmptySlotsNeverMatch) {
  STRINGLIST list;
  list.SetName(3, "a");
  // Setting slot 5 grows the list to six, and the slots left unset read as null.
  list.SetName(5, "b");
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.NameAt(0), nullptr);
  EXPECT_EQ(list.IndexOf("b"), 5);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  EXPECT_EQ(list.IndexOf(""), -1);
  int position = 3;
  EXPECT_EQ(list.FindNext("a", &position), 0);  // the slot it holds is skipped
  EXPECT_EQ(position, -1);
  list.SetName(5, "  \t");  // trims to nothing: the slot empties
  // The trailing tab is cut but the spaces stay, so this slot still has a text. Below, a tab and a
  // newline leave nothing and the slot becomes null.
  EXPECT_STREQ(list.NameAt(5), "  ");
  list.SetName(5, "\t\n");
  EXPECT_EQ(list.NameAt(5), nullptr);
}

TEST(Strings, AssignTrimsAndSameCompares) {
  char* p = nullptr;
  AssignString(&p, "name\r\n");
  EXPECT_STREQ(p, "name");
  // The source lies inside the text being replaced, so it has to be copied before that memory is
  // released.
  AssignString(&p, p + 1);  // from its own text
  EXPECT_STREQ(p, "ame");
  AssignString(&p, "\n");
  // Text that trims to nothing is stored as null, not as an empty string, which also leaves
  // nothing to free at the end.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(SameText(nullptr, nullptr), 1);
  EXPECT_EQ(SameText("a", nullptr), 0);
  // Null differs from a real text even when both lengths are 0.
  EXPECT_EQ(SameBytes(nullptr, "x", 0, 0), 0);
  EXPECT_EQ(SameBytes("ab", "ac", 1, 1), 1);
  EXPECT_EQ(MatchTextNoCase("Bold", "bOLD", 1), 1);
  // The last argument decides the answer for a null first text: no match with 1, a match with 0.
  EXPECT_EQ(MatchTextNoCase(nullptr, "x", 1), 0);
  EXPECT_EQ(MatchTextNoCase(nullptr, "x", 0), 1);
}

NAMETABLE LoadAgl() {
  NAMETABLE table;
  // EXPECT is used because gtest's ASSERT macros need a function that returns void; a failed read
  // is reported and the test goes on.
  EXPECT_EQ(table.Read((kDataEncoding + "/agl.nam").c_str()), 1);
  return table;
}

// The table written from fontTools' AGL answers both ways as the AGL says:
// every name gives all its codes, every code its primary name, secondary
// names are reached by name only.
TEST(NameTable, AdobeGlyphListBothWays) {
  const NAMETABLE table = LoadAgl();
  std::ifstream expect(kDataEncoding + "/agl_expect.txt");
  ASSERT_TRUE(expect.good());
  std::string line;
  int names = 0;
  int codes = 0;
  std::set<std::string> primaries;
  while (std::getline(expect, line)) {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "N") {
      std::string name;
      l >> name;
      // A multiset ignores the order of the codes but still notices a missing or repeated one.
      std::multiset<int32_t> want;
      int32_t c;
      while (l >> c) want.insert(c);
      std::vector<int32_t> got;
      table.CodesForName(name.c_str(), &got);
      EXPECT_EQ(std::multiset<int32_t>(got.begin(), got.end()), want) << name;
      ++names;
    } else if (kind == "U") {
      uint32_t code;
      std::string name;
      l >> code >> name;
      EXPECT_EQ(table.NameForUnicode(code), name) << code;
      primaries.insert(name);
      ++codes;
    }
  }
  // These lower bounds catch a short or empty data file, with which the loop above would pass
  // having checked little.
  EXPECT_GT(names, 4000);
  EXPECT_GT(codes, 3000);
  // A secondary name maps to its code, the code never back to it.
  for (int i = 0; i < table.Count(); ++i) {
    const NAMEENTRY& e = table.Entry(i);
    if (e.flags & NAMETABLE::kSecondary) EXPECT_NE(table.NameForUnicode(static_cast<uint32_t>(e.code)), e.name);
  }
}

TEST(NameTable, NameForUnicodeOfUnlistedCodes) {
  const NAMETABLE table = LoadAgl();
  // A code without a listed name gets a generated one: "uni" with four digits up to 0xFFFF and "u"
  // with more digits above. 0xFFFF itself and values over 0x10FFFF give an empty name.
  EXPECT_EQ(table.NameForUnicode(0xFFFF), "");
  EXPECT_EQ(table.NameForUnicode(0xE000), "uniE000");
  EXPECT_EQ(table.NameForUnicode(0x1F600), "u1F600");
  EXPECT_EQ(table.NameForUnicode(0x110000), "");
  EXPECT_EQ(table.NameForUnicode(0xFFFFFFFFu), "");
  EXPECT_EQ(table.NameForUnicode(0x41), "A");
  EXPECT_EQ(table.CodeForName("uni0416"), 0x416);
  EXPECT_EQ(table.CodeForName("nosuchname"), -1);
  EXPECT_EQ(table.CodeForName(nullptr), -1);
}

TEST(NameTable, FileGrammarAndHostileLines) {
  NAMETABLE table;
  // The line is far longer than a real entry and has no space; the entry for C after it must still
  // be read.
  const std::string longName(5000, 'x');
  const std::string text =
      "%%BREVANT NAMETABLE 2\r\n"
      "% a comment\r\n"
      "0x00A0 !space\r\n"  // secondary: by name only
      "32 space\n"
      "010 backspace8\n"  // octal
      "-5 negative\n"
      "0x110000 toohigh\n"
      "99999999999999999999 huge\n"
      "65 !\n"           // a name of only "!"
      "66\n"             // no name
      "nonsense line\n"
      "0x41 A\n0x41 A\n"  // repeated
      "0x42 B extra tokens\n"
      "0x1F600 grinning\n" +
      longName + "\n" + "0x43 C\n";  // an over-long line ends nothing
  // Bad lines are dropped one by one and the read still succeeds. Numbers follow C notation, so
  // 010 is octal 8.
  EXPECT_EQ(table.ReadText(text), 1);
  std::vector<int32_t> codes;
  // Both 0xA0 and 32 are found by name, but 0xA0 is secondary and so gets the generated "uni00A0"
  // in the other direction.
  EXPECT_EQ(table.CodesForName("space", &codes), 2);
  EXPECT_EQ(table.NameForUnicode(0xA0), "uni00A0");
  EXPECT_EQ(table.NameForUnicode(32), "space");
  EXPECT_EQ(table.CodeForName("backspace8"), 8);
  EXPECT_EQ(table.CodeForName("negative"), -1);
  EXPECT_EQ(table.CodeForName("toohigh"), -1);
  EXPECT_EQ(table.CodeForName("huge"), -1);
  // Repeated lines are kept as separate entries, so the count is 2 for a single code.
  EXPECT_EQ(table.CodesForName("A", &codes), 2);
  EXPECT_EQ(table.NameForUnicode(0x41), "A");
  EXPECT_EQ(table.CodeForName("B"), 0x42);
  EXPECT_EQ(table.NameForUnicode(0x1F600), "grinning");
  EXPECT_EQ(table.CodeForName("C"), 0x43);

  // A refused text also empties the table, so entries from an earlier successful read don't
  // survive it.
  EXPECT_EQ(table.ReadText(""), 0);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.ReadText("%%BREVANT ENCODING: 1; x\n0x41 A\n"), 0);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.Read("/nonexistent/file.nam"), 0);
  EXPECT_EQ(table.Read(nullptr), 0);
}

TEST(NameTable, TwoPrimariesForOneCodeMapBackToTheFirst) {
  NAMETABLE table;
  // Alphabetical order would put Abc first, so this shows that names don't decide between equal
  // codes.
  ASSERT_EQ(table.ReadText("%%BREVANT NAMETABLE\n0x41 Alpha\n0x41 Abc\n"), 1);
  EXPECT_EQ(table.NameForUnicode(0x41), "Alpha");  // file order among equals
  EXPECT_EQ(table.CodeForName("Abc"), 0x41);
}

// The lookup by name answers, for every name, the entry the sorted name
// index meets first (the lowest entry of that name), in a copy too, and a
// name added since the last Rebuild stays unknown until the next.
TEST(NameTable, SearchByNameAnswersTheNameIndexsFirstEntry) {
  const NAMETABLE agl = LoadAgl();
  const NAMETABLE copy = agl;
  std::vector<int32_t> all;
  for (int i = 0; i < agl.Count(); ++i) {
    const char* name = agl.Entry(i).name.c_str();
    ASSERT_GT(agl.FindAllByName(name, &all), 0) << name;
    EXPECT_EQ(agl.SearchNameIndex(name), all.front()) << name;
    // The copy is searched without a Rebuild, so copying has to bring along a working name index.
    EXPECT_EQ(copy.SearchNameIndex(name), all.front()) << name;
  }
  EXPECT_EQ(agl.SearchNameIndex("nosuchname"), -1);
  EXPECT_EQ(agl.SearchNameIndex(""), -1);
  // Shares its beginning with the listed name "A", so a match on the prefix alone would fail here.
  EXPECT_EQ(agl.SearchNameIndex("A\x01"), -1);

  NAMETABLE table;
  // The lowest code, 0x41, is written second and marked secondary. It still comes first, because
  // entries sort by code and the name index takes secondary names too.
  ASSERT_EQ(table.ReadText("%%BREVANT NAMETABLE\n0x43 dup\n0x41 !dup\n0x42 dup\n0x44 other\n"), 1);
  ASSERT_EQ(table.FindAllByName("dup", &all), 3);
  EXPECT_EQ(table.SearchNameIndex("dup"), all.front());
  EXPECT_EQ(table.Entry(table.SearchNameIndex("dup")).code, 0x41);  // entries sort by code
  EXPECT_EQ(table.Entry(table.SearchNameIndex("other")).code, 0x44);
  // Adding an entry leaves the name index as it was: older names are still found, the new one only
  // after Rebuild.
  ASSERT_TRUE(table.Add("late", 0x45, 0));
  EXPECT_EQ(table.SearchNameIndex("late"), -1);
  EXPECT_EQ(table.Entry(table.SearchNameIndex("other")).code, 0x44);
  table.Rebuild();
  EXPECT_EQ(table.Entry(table.SearchNameIndex("late")).code, 0x45);
  EXPECT_EQ(table.Entry(table.SearchNameIndex("dup")).code, 0x41);
}

TEST(Encoding, ClearDefaultsAssignAndSameNames) {
  ENCODING e;
  e.Clear();
  EXPECT_EQ(e.names.Count(), 256);
  EXPECT_EQ(e.CodeAt(0), -1);
  // A slot past the end gives 0xFFFF, which tells it apart from an existing slot without a code,
  // -1.
  EXPECT_EQ(e.CodeAt(300), 0xFFFF);
  e.FillDefaultNames();
  EXPECT_STREQ(e.NameAt(7), "_0007");

  ENCODING big;
  big.Clear();
  big.SetName(299, "far");
  big.SetName(65, "A");
  *big.codes.At(299) = 1234;
  ENCODING copy;
  EXPECT_EQ(copy.Assign(nullptr), 0);
  EXPECT_EQ(copy.Assign(&big), 1);
  EXPECT_EQ(copy.names.Count(), 256);  // names of slots 0 .. 255 only
  EXPECT_STREQ(copy.NameAt(65), "A");
  EXPECT_STREQ(copy.NameAt(66), "_0066");
  EXPECT_EQ(copy.CodeAt(299), 1234);  // the whole code list
  EXPECT_EQ(copy.HasName("A"), 1);
  EXPECT_EQ(copy.HasName("far"), 0);

  STRINGLIST list;
  list.SetName(65, "A");
  // The copy's other slots have default names such as "_0066" and the list has none there, so
  // default names count as empty. A real name "B" against "_0066" is a difference.
  EXPECT_EQ(copy.SameNames(list), 1);
  list.SetName(66, "B");
  EXPECT_EQ(copy.SameNames(list), 0);
}

// The built-in StandardEncoding against fontTools' table of the
// PostScript language's StandardEncoding.
TEST(Encoding, StandardEncodingAgreesWithFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string out = testsupport::RunPython(
      "from fontTools.encodings.StandardEncoding import StandardEncoding as S\n"
      "print('\\n'.join(S))\n",
      {});
  std::istringstream in(out);
  std::string name;
  int code = 0;
  const NAMETABLE table = LoadAgl();
  ENCODING e;
  EXPECT_EQ(ENCODINGFILELIST().LoadEncoding(&e, 2, 0, &table), 1);
  int named = 0;
  while (std::getline(in, name)) {
    if (name == ".notdef") {
      EXPECT_EQ(StandardEncodingName(code), nullptr) << code;
      char placeholder[8];
      // Default names use four decimal digits, so the longest here, "_0255", fits the buffer with
      // its terminator.
      std::snprintf(placeholder, sizeof placeholder, "_%04d", code);
      EXPECT_STREQ(e.NameAt(code), placeholder);
      EXPECT_EQ(e.CodeAt(code), -1);
    } else {
      EXPECT_STREQ(StandardEncodingName(code), name.c_str()) << code;
      EXPECT_STREQ(e.NameAt(code), name.c_str());
      EXPECT_EQ(e.CodeAt(code), table.CodeForName(name.c_str()));
      ++named;
    }
    // Counts the ".notdef" lines too, since the line number is the character code.
    ++code;
  }
  // The two totals catch missing Python output, with which the loop would check nothing.
  EXPECT_EQ(code, 256);
  EXPECT_EQ(named, 149);
  // Codes 39 and 96 are curly quotes in StandardEncoding, unlike ASCII, so a table filled from
  // ASCII would fail here.
  EXPECT_STREQ(e.NameAt(39), "quoteright");
  EXPECT_STREQ(e.NameAt(96), "quoteleft");
  EXPECT_STREQ(e.NameAt(174), "fi");
  EXPECT_STREQ(e.NameAt(128), "_0128");
}

TEST(Encoding, UnknownIdsAndPlatforms) {
  ENCODING e;
  e.SetName(3, "x");
  EXPECT_EQ(ENCODINGFILELIST().LoadEncoding(&e, 1, 0), 0);
  EXPECT_STREQ(e.NameAt(3), "x");  // unchanged without fillWhenMissing
  // The result is still 0, but the default names have replaced the old content, "x" included.
  EXPECT_EQ(ENCODINGFILELIST().LoadEncoding(&e, 1, 1), 0);
  EXPECT_STREQ(e.NameAt(3), "_0003");
  EXPECT_STREQ(e.NameAt(255), "_0255");
  EXPECT_EQ(PlatformOfEncodingName("Adobe Standard"), 0);
  EXPECT_EQ(PlatformOfEncodingName("Macintosh Roman"), 1);
  EXPECT_EQ(PlatformOfEncodingName("Windows 1252"), 2);
  EXPECT_EQ(PlatformOfEncodingName("windows"), -1);
  EXPECT_EQ(PlatformOfEncodingName(nullptr), -1);
}

TEST(Encoding, UpdateCodesNeedsATable) {
  ENCODING e;
  e.Clear();
  e.SetName(65, "A");
  // Setting a name doesn't set its code. Without a table the update leaves -1 in place, and with
  // one just the named slot gets a code.
  e.UpdateCodes(nullptr);
  EXPECT_EQ(e.CodeAt(65), -1);
  const NAMETABLE table = LoadAgl();
  e.UpdateCodes(&table);
  EXPECT_EQ(e.CodeAt(65), 0x41);
  EXPECT_EQ(e.CodeAt(66), -1);
}

}  // namespace
}  // namespace eng
