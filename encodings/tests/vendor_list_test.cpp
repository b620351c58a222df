// The vendor list: "vendor.dat" lines into look-ups by identifier and by
// name in any case, the process-wide list with and without a file.
#include "kip/encodings/vendor_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"

namespace kip {
namespace {

std::vector<std::pair<std::string, std::string>> All(const CVendorInfo& list) {
  std::vector<std::pair<std::string, std::string>> out;
  list.Enumerate([&](const std::string& name, const std::string& code) {
    out.emplace_back(name, code);
    return true;
  });
  return out;
}

TEST(VendorListTest, LooksUpByIdentifierAndByNameInAnyCase) {
  CVendorInfo list;
  list.Load(
      "% a comment\n"
      "ABCD  Example Foundry\n"
      "NOBLANK\n"
      "EMPT \t \n"
      "abcx\tLower Foundry\r\n"
      "ZZZZ\tEXAMPLE foundry\n"
      "STR1\tStra\xC3\x9F" "e Type\n"
      "\tNo identifier\n");
  for (const char* code : {"ABCD", "abcd", "AbCd"}) {
    ASSERT_NE(list.NameForCode(code), nullptr) << code;
    EXPECT_EQ(*list.NameForCode(code), "Example Foundry");
  }
  for (const char* name : {"example foundry", "EXAMPLE FOUNDRY", "Example Foundry"}) {
    ASSERT_NE(list.CodeForName(name), nullptr) << name;
    EXPECT_EQ(*list.CodeForName(name), "ABCD");
  }
  // A lower-case identifier is never found by identifier, still by name.
  EXPECT_EQ(list.NameForCode("abcx"), nullptr);
  EXPECT_EQ(list.NameForCode("ABCX"), nullptr);
  ASSERT_NE(list.CodeForName("lower foundry"), nullptr);
  EXPECT_EQ(*list.CodeForName("lower foundry"), "abcx");
  // "ß" folds to "SS" through ICU.
  ASSERT_NE(list.CodeForName("STRASSE TYPE"), nullptr);
  EXPECT_EQ(*list.CodeForName("STRASSE TYPE"), "STR1");
  // Names that differ only in case collapse (the first line wins); lines
  // without a name or identifier add nothing.
  const auto all = All(list);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (std::pair<std::string, std::string>{"Example Foundry", "ABCD"}));
  EXPECT_EQ(all[1], (std::pair<std::string, std::string>{"Lower Foundry", "abcx"}));
  EXPECT_EQ(list.NameForCode("EMPT"), nullptr);
  EXPECT_EQ(list.NameForCode("NOBLANK"), nullptr);
}

TEST(VendorListTest, JunkAndOverlongLinesAddNothing) {
  CVendorInfo list;
  std::string text = "LONG " + std::string(2000, 'x') + "\n";
  text += std::string("\0\xFF\xFE junk\n", 10);
  text += "BAD\t\xC3\x28 invalid\n";
  for (int i = 0; i < 100000; ++i) text += "V" + std::to_string(i) + " Vendor " + std::to_string(i) + "\n";
  list.Load(text);
  EXPECT_EQ(list.NameForCode("LONG"), nullptr);
  EXPECT_EQ(list.NameForCode("BAD"), nullptr);
  EXPECT_EQ(list.Size(), 100000u);
  ASSERT_NE(list.NameForCode("V99999"), nullptr);
  EXPECT_EQ(*list.NameForCode("V99999"), "Vendor 99999");
}

TEST(VendorListTest, TheProcessListReadsTheFirstFileFound) {
  SetVendorListFolders({});
  EXPECT_EQ(VendorNameForCode("ADBE"), "");
  EXPECT_EQ(VendorCodeForName("Adobe Systems"), "");
  int calls = 0;
  EXPECT_TRUE(VendorEnumerate([&](const std::string&, const std::string&) { return ++calls, true; }));
  EXPECT_EQ(calls, 0);
  EXPECT_STREQ(VendorDefaultCode(), "BRVN");

  // A user's file wins over the shipped one.
  char folder[] = "/tmp/kip-vendor-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string user = folder;
  std::ofstream(user + "/vendor.dat") << "ADBE\tMy Adobe\n";
  SetVendorListFolders({user, ShippedEncodingDataDir() + "/Data"});
  EXPECT_EQ(VendorNameForCode("adbe"), "My Adobe");
  SetVendorListFolders({user + "/none", ShippedEncodingDataDir() + "/Data"});
  EXPECT_EQ(VendorNameForCode("adbe"), "Adobe Systems");
  EXPECT_EQ(VendorCodeForName("GOOGLE"), "GOOG");
  EXPECT_FALSE(VendorEnumerate([](const std::string&, const std::string&) -> bool { throw 1; }));
  SetVendorListFolders({});
  std::remove((user + "/vendor.dat").c_str());
  std::remove(user.c_str());
}

}  // namespace
}  // namespace kip
