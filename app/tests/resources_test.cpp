// The STRINGS parser, the resource look-ups and the program's own tables.
#include "kip/app/resources.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <cstring>
#include <set>

#include "kip/app/text_convert.h"
#include "kip/runtime/error_report.h"

namespace kip {
namespace {

// A STRINGS resource from UTF-8 source text: UTF-16LE, with the mark.
std::vector<uint8_t> StringsBytes(const std::string& text, bool mark = true) {
  // Going through UTF-16 units makes a character outside the basic plane two units, as in a real
  // resource.
  std::u16string wide;
  EXPECT_TRUE(Utf8ToWide(text, wide));
  if (mark) wide.insert(wide.begin(), 0xFEFF);
  std::vector<uint8_t> bytes;
  for (char16_t u : wide) {
    // Low byte first: U+20AC becomes AC 20, and the mark FEFF becomes FF FE.
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  return bytes;
}

// Parses and turns the result back into UTF-8, so that the tests can compare and print plain
// strings. A text that does not convert fails the test.
std::map<std::string, std::string> Parsed(const std::vector<uint8_t>& bytes) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : ParseStringsTable(bytes)) {
    std::string key, value;
    EXPECT_TRUE(WideToUtf8(k, key));
    EXPECT_TRUE(WideToUtf8(v, value));
    out[key] = value;
  }
  return out;
}

using Table = std::map<std::string, std::string>;

TEST(ParseStringsTable, Cases) {
  // A syntax error is not reported: the parse stops there and keeps the entries completed before
  // it. An entry is complete at its semicolon, so in the "missing ;" case "b" is dropped although
  // its value was read.
  struct Case {
    const char* name;
    std::string source;
    Table expected;
  } cases[] = {
      {"plain entries", "\"a\" = \"1\";\n\"b\"=\"2\";", {{"a", "1"}, {"b", "2"}}},
      {"blank, tab, CR and LF between tokens", "\t\"a\"\r\n=\t\"1\"\n ;", {{"a", "1"}}},
      {"line and block comments", "// x \"no\" = \"no\";\n\"a\" = \"1\"; /* \"b\" = \"2\"; */ \"c\" = \"3\";",
       {{"a", "1"}, {"c", "3"}}},
      {"comment ended by CR", "// one\r\"a\" = \"1\";", {{"a", "1"}}},
      {"escapes", R"("k\"q" = "line\none\ttab\rcr \\ \"quoted\" \x";)",
       {{"k\"q", "line\none\ttab\rcr \\ \"quoted\" x"}}},
      {"a repeated key keeps its last value", "\"a\" = \"1\"; \"a\" = \"2\";", {{"a", "2"}}},
      {"missing ; keeps the entries before it", "\"a\" = \"1\"; \"b\" = \"2\" \"c\" = \"3\";", {{"a", "1"}}},
      {"missing =", "\"a\" = \"1\"; \"b\" \"2\";", {{"a", "1"}}},
      {"value without its opening quote", "\"a\" = \"1\"; \"b\" = 2;", {{"a", "1"}}},
      {"unterminated quote", "\"a\" = \"1\"; \"b\" = \"2;", {{"a", "1"}}},
      {"backslash at the very end", "\"a\" = \"1\"; \"b\" = \"\\", {{"a", "1"}}},
      {"unterminated block comment", "\"a\" = \"1\"; /* \"b\" = \"2\";", {{"a", "1"}}},
      {"a lone slash ends the parse", "\"a\" = \"1\"; / \"b\" = \"2\";", {{"a", "1"}}},
      {"a stray token ends the parse", "\"a\" = \"1\"; x \"b\" = \"2\";", {{"a", "1"}}},
      {"end of text inside an entry", "\"a\" = \"1\"; \"b\" =", {{"a", "1"}}},
      {"non-ASCII text", "\"Untitled\" = \"Sans titre \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\";",
       {{"Untitled", "Sans titre \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}}},
      {"empty key and value", "\"\" = \"\";", {{"", ""}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(StringsBytes(c.source)), c.expected) << c.name;
}

TEST(ParseStringsTable, MarkAndLength) {
  // The same text with its mark gives one entry, as the next check shows, so the missing mark
  // alone empties the table.
  EXPECT_TRUE(Parsed(StringsBytes("\"a\" = \"1\";", false)).empty()) << "no byte-order mark";
  auto odd = StringsBytes("\"a\" = \"1\";");
  odd.push_back(0x41);  // an odd byte length is rounded down
  EXPECT_EQ(Parsed(odd), (Table{{"a", "1"}}));
  const std::vector<uint8_t> big = {0xFE, 0xFF, 0, '"', 0, 'a', 0, '"'};  // big-endian is not taken
  EXPECT_TRUE(ParseStringsTable(big).empty());
  EXPECT_TRUE(ParseStringsTable({}).empty());
  EXPECT_TRUE(ParseStringsTable(std::vector<uint8_t>{0xFF}).empty());
}

TEST(StringsCache, MissingTablesAreAskedAgainAndTablesParsedOnce) {
  // Counts calls of the loader, which shows what the cache remembers.
  int loads = 0;
  StringsCache cache([&](std::u16string_view table) -> std::optional<std::vector<uint8_t>> {
    ++loads;
    // The cache asks for names in upper case, so "" (taken as Localizable) and "localizable" lead
    // to the same table.
    if (table == u"LOCALIZABLE") return StringsBytes("\"Untitled\" = \"Sans titre\";");
    return std::nullopt;
  });
  std::u16string out = u"unchanged";
  EXPECT_FALSE(cache.Lookup(u"Nope", u"k", out));
  EXPECT_EQ(out, u"unchanged");
  EXPECT_FALSE(cache.Lookup(u"Nope", u"k", out));
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(cache.Lookup(u"", u"Untitled", out));  // empty name: "Localizable"
  EXPECT_EQ(out, u"Sans titre");
  // A missing key in a table that exists succeeds and answers the key itself, whereas a missing
  // table fails and leaves out alone.
  EXPECT_TRUE(cache.Lookup(u"localizable", u"Missing key", out));
  EXPECT_EQ(out, u"Missing key");
  // Two loads for the absent table, which is not remembered as absent, and one for the table used
  // twice.
  EXPECT_EQ(loads, 3);
}

TEST(Resources, NamedLoadIgnoresCaseAndTakesBlanksAsUnderscores) {
  size_t size = 0;
  ResHandle h = ResLoadNamed("text", "Adobe Standard", &size);
  ASSERT_TRUE(h);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(ResLock(h), "enc", 3), 0);
  EXPECT_EQ(ResError(), kResNoError);
  ResFree(h);
  // ResFree also empties the caller's handle.
  EXPECT_FALSE(h);

  EXPECT_FALSE(ResLoadNamed("TEXT", "Adobe Expert"));
  EXPECT_EQ(ResError(), kResNotFound);
  // h is empty since ResFree; locking it gives null and sets an error of its own.
  EXPECT_EQ(ResLock(h), nullptr);
  EXPECT_EQ(ResError(), kResLockFailed);
  ResClearError();
  // STR 9001 does exist, as the next test shows, so a name must not work as a path.
  EXPECT_FALSE(ResLoadNamed("TEXT", "../STR/9001"));
  EXPECT_FALSE(ResLoadNamed("", "x"));
}

TEST(Resources, NumberedLoadAndSize) {
  EXPECT_TRUE(ResLoad("STR ", 9001));  // the type is four characters, blanks dropped
  // Cut to four characters the type is "strX", which is not STR.
  EXPECT_TRUE(ResLoad("strXYZ", 9001).get() == nullptr);
  EXPECT_FALSE(ResLoad("STR", 0));
  EXPECT_EQ(ResError(), kResNotFound);
  // 20 is what "one", "two", "three", an empty string and "four" take with a NUL each: 4 + 4 + 6 +
  // 1 + 5.
  EXPECT_EQ(ResGetSize("STR", 9001), 20u);
  // A missing resource has size 0, so the error code is what tells it from an empty one.
  EXPECT_EQ(ResGetSize("STR", 4242), 0u);
  EXPECT_EQ(ResError(), kResNotFound);
  EXPECT_EQ(ResGetSize("STR", 105), 51u);
}

TEST(Resources, ListLinesCountOnlyNonEmptyLines) {
  // "first", "", "third" CR LF, "fourth" CR, "fifth" without an end.
  const char* expected[] = {"", "first", "third", "fourth", "fifth", ""};
  // Lines are numbered from 1; 0 and numbers past the last line give an empty string.
  for (int n = 0; n <= 5; ++n) EXPECT_EQ(ResListLine("Test List", n), expected[n]) << n;
  EXPECT_EQ(ResListLine("test_list", -3), "");
  char buf[4];
  ResListString(buf, sizeof buf, "TEST_LIST", 3);
  EXPECT_STREQ(buf, "fou");  // cut to the buffer
  ResListString(buf, sizeof buf, "NO_SUCH_LIST", 1);
  EXPECT_STREQ(buf, "");
  // A single line reads the same for an empty and a missing list. LoadListLines tells them apart:
  // an empty vector against no value.
  EXPECT_EQ(ResListLine("EMPTY_LIST", 1), "");

  auto text = LoadListResource("test_list");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, std::string("first\n\nthird\r\nfourth\rfifth"));
  auto lines = LoadListLines("TEST_LIST");
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{"first", "third", "fourth", "fifth"}));
  EXPECT_FALSE(LoadListResource("NO_SUCH_LIST"));
  EXPECT_FALSE(LoadListLines("NO_SUCH_LIST"));
  lines = LoadListLines("EMPTY_LIST");
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
}

TEST(Resources, NumberedStringsResumeAndEndAtAnEmptyString) {
  // Rising numbers let a look-up go on from where the last one ended; the later return to 1 checks
  // that a lower number starts over.
  EXPECT_EQ(ResIndString(9001, 1), "one");
  EXPECT_EQ(ResIndString(9001, 2), "two");
  EXPECT_EQ(ResIndString(9001, 3), "three");
  EXPECT_EQ(ResIndString(9001, 4), "");  // "four" lies after the empty string
  EXPECT_EQ(ResError(), kResNotFound);
  EXPECT_EQ(ResIndString(9001, 1), "one");  // from the start again
  EXPECT_EQ(ResIndString(9001, 3), "three");
  EXPECT_EQ(ResIndString(9002, 1), "solo");  // the last string needs no NUL
  EXPECT_EQ(ResIndString(9002, 2), "");
  EXPECT_EQ(ResIndString(9001, 0), "");
  EXPECT_EQ(ResIndString(4242, 1), "");
  EXPECT_EQ(ResError(), kResNotFound);
  char buf[3];
  // Two characters and the NUL fill the three bytes.
  ResGetIndString(buf, sizeof buf, 9001, 3);
  EXPECT_STREQ(buf, "th");

  // Resuming gives what a scan from the start gives.
  const std::vector<uint8_t> bytes = {'a', 0, 'b', 'b', 0, 'c', 0, 0};
  auto second = FindIndString(bytes, 1, 0, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, "bb");
  // The second half of a result is the offset of the string after it, here 5, and goes back in
  // together with that string's number, 3.
  auto third = FindIndString(bytes, 3, second->second, 3);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->first, "c");
  EXPECT_FALSE(FindIndString(bytes, 1, 0, 4));
  // The start offset lies beyond the 8 bytes, which gives no result.
  EXPECT_FALSE(FindIndString(bytes, 1, 99, 1));
}

TEST(LocalizedStrings, LookupsOverTheCompiledTables) {
  char buf[256];
  LocStringCopyUTF8(buf, sizeof buf, "TestTable", "Greeting");
  EXPECT_STREQ(buf, "Hello again");
  LocStringCopyUTF8(buf, sizeof buf, "TestTable", "Quote");
  EXPECT_STREQ(buf, "say \"hi\"");
  LocStringCopyUTF8(buf, sizeof buf, "TestTable", "Not there");
  EXPECT_STREQ(buf, "Not there");
  // Old contents must not survive: for a missing table the copy functions write an empty string,
  // while LocStringLookup below leaves its output as it was.
  std::strcpy(buf, "junk");
  LocStringCopyUTF8(buf, sizeof buf, "No Such Table", "Greeting");
  EXPECT_STREQ(buf, "");
  LocStringCopyUTF8(buf, sizeof buf, "NoBom", "A");
  EXPECT_STREQ(buf, "A") << "a table without its mark is empty, but exists";

  std::u16string out = u"kept";
  EXPECT_FALSE(LocStringLookup(u"No Such Table", u"x", out));
  EXPECT_EQ(out, u"kept");
  EXPECT_TRUE(LocStringLookup(u"", u"Kipwriter.log", out));
  // The answer equals the key, so it is the true result that shows the empty name found a table.
  EXPECT_EQ(out, u"Kipwriter.log");

  EXPECT_FALSE(LocStringDup(u"Alerts", nullptr));
  EXPECT_FALSE(LocStringDup(u"No Such Table", u"OK"));
  auto dup = LocStringDup(u"Alerts", u"AppName");
  ASSERT_TRUE(dup);
  EXPECT_EQ(std::u16string(dup.get()), u"Kipwriter");

  char16_t wide[6];
  // The size counts char16_t units with the terminator, so 6 leaves room for five characters.
  LocStringCopyW(wide, 6, u"Alerts", u"AppName");
  EXPECT_EQ(std::u16string(wide), u"Kipwr");
  LocStringCopyW(wide, 6, u"Alerts", nullptr);
  EXPECT_EQ(wide[0], 0);
  char small[5];
  LocStringCopyUTF8(small, sizeof small, u"TestTable", u"Greeting");
  EXPECT_STREQ(small, "Hell");
}

TEST(LocalizedStrings, AlertsHoldEveryFailureReportText) {
  // A missing key would answer itself too, so look at the parsed table.
  ResHandle h = ResLoadNamed("STRINGS", "Alerts");
  ASSERT_TRUE(h);
  const StringsTable table = ParseStringsTable(h->bytes());
  auto has = [&](const char* text) {
    std::u16string key;
    return Utf8ToWide(text, key) && table.count(key) == 1;
  };
  for (const char* m : {kMessageWithAction, kMessageWithoutAction, kMessageWithCommand, "AppName", "OK", "Cancel"})
    EXPECT_TRUE(has(m)) << m;
  std::set<const ErrorTextRow*> rows;
  // Tries each 16-bit code. The counter is an int because an int16_t could never exceed 32767 and
  // the loop would not end. The set merges codes that share a row.
  for (int code = -32768; code <= 32767; ++code) rows.insert(ErrorRowForCode(static_cast<int16_t>(code)));
  // Codes without a row put one null into the set.
  rows.erase(nullptr);
  EXPECT_EQ(rows.size(), 54u);
  for (const ErrorTextRow* row : rows) {
    EXPECT_TRUE(has(row->reason)) << row->reason;
    if (row->explanation) {
      EXPECT_TRUE(has(row->explanation)) << row->explanation;
    }
  }
  for (int action = 1; action < 9; ++action) EXPECT_TRUE(has(ErrorActionText(0x10000 + action))) << action;
}

TEST(LocalizedStrings, EveryProgramTableParsesWhole) {
  for (const char* name : {"Localizable", "Alerts", "Help"}) {
    ResHandle h = ResLoadNamed("STRINGS", name);
    ASSERT_TRUE(h) << name;
    // Each entry sits on its own line: the parse must reach the last one.
    const StringsTable table = ParseStringsTable(h->bytes());
    std::string text;
    ASSERT_TRUE(DecodeTextToUtf8(h->bytes(), text));
    size_t entries = 0;
    // Counts each quote that directly follows a line feed. A parse that stopped early would hold
    // fewer entries, and so would a table with a repeated key, since the later value replaces the
    // earlier one.
    for (size_t p = text.find("\n\""); p != std::string::npos; p = text.find("\n\"", p + 1)) ++entries;
    EXPECT_EQ(table.size(), entries) << name;
    EXPECT_GT(entries, 10u) << name;
  }
}

TEST(Resources, EveryCompiledResourceNameIsUpperCase) {
  QDirIterator it(QStringLiteral(":/resources"), QDir::Files, QDirIterator::Subdirectories);
  int count = 0;
  while (it.hasNext()) {
    const std::string name = it.next().mid(QStringLiteral(":/resources/").size()).toStdString();
    // Look-ups ignore case but Qt resource paths do not, so a file with lower-case letters in its
    // name could not be found.
    EXPECT_EQ(name, QString::fromStdString(name).toUpper().toStdString());
    ++count;
  }
  // Keeps the test from passing on a walk that finds nothing.
  EXPECT_GE(count, 4);
}

}  // namespace
}  // namespace kip
