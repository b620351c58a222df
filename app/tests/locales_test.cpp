/*
 * Checks the language list, which maps hexadecimal ids to a first and second name read from
 * tab-separated lines. The first test goes through the global functions with no list loaded, where
 * lookups must give 0 or null and the default language must still be 0x409. The others use their
 * own Storage, filled from text or from a file, so they leave the global list empty.
 */
#include "kip/app/locales.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace kip {
namespace {

using Locales::Storage;

TEST(Locales, DefaultWithNoList) {
  EXPECT_EQ(LocalesDefaultLanguage(), 0x409u);
  EXPECT_EQ(LocalesCount(), 0u);
  EXPECT_EQ(LocalesIdAt(0), 0u);
  EXPECT_EQ(LocalesFirstName(0x409), nullptr);
  EXPECT_EQ(LocalesIdForName("English"), 0u);
  EXPECT_EQ(LocalesIdForName(nullptr), 0u);
  LocalesLoad(nullptr);
  LocalesLoad("/no/such/list");
  EXPECT_EQ(LocalesCount(), 0u);
}

TEST(Locales, ListLines) {
  Storage s;
  s.LoadText(
      "0409\tEnglish\tUnited States\n"
      "40c\tFrench\tFrance\r\n"
      "0\tNobody\tNowhere\n"        // id 0: skipped
      "xyz\tBad\tId\n"              // not hexadecimal: skipped
      "1FFFFFFFF\tHuge\tId\n"       // over 32 bits: skipped
      "407\t\tGermany\n"            // no first name: skipped
      "\n"
      "419\tRussian\tRussia\tExtra\n"
      "40c\tFran\xC3\xA7" "ais\tFrance again\n"  // a later duplicate id replaces the earlier
      "411\tJapanese\tJapan");                  // no final LF: no second name
  // Counts accepted lines, not distinct ids: 409, 40c, 419, 40c again and 411. The repeated id
  // takes a place of its own, so index 5 is the first past the end and gives 0.
  EXPECT_EQ(s.count(), 5u);
  EXPECT_EQ(s.idAt(0), 0x409u);
  EXPECT_EQ(s.idAt(5), 0u);
  ASSERT_TRUE(s.find(0x409));
  EXPECT_EQ(s.find(0x409)->firstName(), "English");
  EXPECT_EQ(s.find(0x409)->secondName(), "United States");
  EXPECT_EQ(s.find(0x40c)->firstName(), "Fran\xC3\xA7" "ais");
  EXPECT_EQ(s.idForName("French"), 0x40cu);  // its name entry stays
  EXPECT_EQ(s.find(0x419)->secondName(), "Russia");
  EXPECT_EQ(s.find(0x411)->firstName(), "Japanese");
  EXPECT_EQ(s.find(0x411)->secondName(), "");
  EXPECT_EQ(s.idForName("Nobody"), 0u);
  EXPECT_EQ(s.defaultLanguage(), 0x409u);
}

TEST(Locales, OverLongLinesAreSkippedWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("languages.txt").toStdString();
  {
    std::ofstream out(path, std::ios::binary);
    out << "409\tEnglish\tUS\n";
    out << "40c\tFrench\t" << std::string(1100, 'x') << "\n";  // its tail must not become a line
    out << "407\tGerman\tGermany\n";
    // The longest line accepted: 12 bytes up to the second tab, 1010 of 'y' and the LF make 1023.
    out << "410\tItalian\t" << std::string(1023 - 13, 'y') << "\n";  // 1023 bytes with its LF
  }
  Storage s;
  s.Load(path.c_str());
  EXPECT_EQ(s.count(), 3u);
  EXPECT_FALSE(s.find(0x40c));
  ASSERT_TRUE(s.find(0x407));
  EXPECT_EQ(s.find(0x407)->secondName(), "Germany");
  ASSERT_TRUE(s.find(0x410));
  EXPECT_EQ(s.find(0x410)->secondName().size(), 1023u - 13);
}

}  // namespace
}  // namespace kip
