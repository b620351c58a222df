// The vendor list: the file's rules and the process-wide look-ups.
#include "kip/encodings/vendor_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kip/encodings/encodings.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

TEST(VendorList, LinesLookUpsAndFolding) {
  CVendorInfo list;
  list.AddText(
      "% a comment\n"
      "ABCD  Example Foundry\r\n"
      "abcd\tLower Case Foundry\n"
      "noblank\n"
      "EMPT   \n"
      "DUPE  example foundry\n"
      "STRA  Straße Fonts\n"
      "XXXX  " + std::string(1100, 'n') + "\n"
      "LAST\t\tTabbed Name");
  ASSERT_NE(list.NameForCode("abcd"), nullptr);
  EXPECT_EQ(*list.NameForCode("abcd"), "Example Foundry");
  EXPECT_EQ(*list.NameForCode("ABCD"), "Example Foundry");
  for (const char* q : {"example foundry", "EXAMPLE FOUNDRY", "Example Foundry"}) {
    ASSERT_NE(list.CodeForName(q), nullptr) << q;
    EXPECT_EQ(*list.CodeForName(q), "ABCD") << q;
  }
  // A lower-case identifier is never found by identifier, only by name.
  EXPECT_EQ(list.NameForCode("Abcd") ? *list.NameForCode("Abcd") : "", "Example Foundry");
  ASSERT_NE(list.CodeForName("lower case foundry"), nullptr);
  EXPECT_EQ(*list.CodeForName("lower case foundry"), "abcd");
  // "ß" folds to "SS".
  ASSERT_NE(list.CodeForName("STRASSE FONTS"), nullptr);
  EXPECT_EQ(*list.CodeForName("straße fonts"), "STRA");
  ASSERT_NE(list.NameForCode("last"), nullptr);
  EXPECT_EQ(*list.NameForCode("last"), "Tabbed Name");
  // Comments, lines without a name and lines over 1,023 bytes add nothing;
  // names that differ only in case are listed once (the first line wins).
  EXPECT_EQ(list.NameForCode("NOBLANK"), nullptr);
  EXPECT_EQ(list.NameForCode("EMPT"), nullptr);
  EXPECT_EQ(list.NameForCode("XXXX"), nullptr);
  std::vector<std::pair<std::string, std::string>> seen;
  EXPECT_TRUE(list.Enumerate([&](const std::string& n, const std::string& c) {
    seen.emplace_back(n, c);
    return true;
  }));
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Example Foundry", "ABCD"}, {"Lower Case Foundry", "abcd"}, {"Straße Fonts", "STRA"}, {"Tabbed Name", "LAST"}};
  EXPECT_EQ(seen, expected);
  // Stopping early, and a callback that throws.
  int calls = 0;
  EXPECT_TRUE(list.Enumerate([&](const std::string&, const std::string&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(list.Enumerate([](const std::string&, const std::string&) -> bool { throw 1; }));
}

TEST(VendorList, JunkAndLongFiles) {
  CVendorInfo junk;
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) & 0xFF);
  junk.AddText(bytes);
  junk.Enumerate([&](const std::string& n, const std::string&) { return junk.CodeForName(n) != nullptr; });
  CVendorInfo many;
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "V" + std::to_string(i) + " Vendor " + std::to_string(i) + "\n";
  many.AddText(text);
  EXPECT_EQ(many.size(), 100000u);
  ASSERT_NE(many.NameForCode("v99999"), nullptr);
  EXPECT_EQ(*many.NameForCode("v99999"), "Vendor 99999");
}

TEST(VendorList, ProcessListUserFileWinsAndNoFile) {
  const fs::path root = fs::temp_directory_path() / ("kip_vendor_" + std::to_string(::getpid()));
  fs::create_directories(root / "user" / "Data");
  std::ofstream(root / "user" / "Data" / "vendor.dat") << "ABCD  Example Foundry\n";
  SetVendorListRoots({(root / "none").string()});
  EXPECT_EQ(VendorNameForCode("ADBE"), nullptr);
  EXPECT_EQ(VendorCodeForName("Adobe Systems"), nullptr);
  EXPECT_TRUE(VendorEnumerate([](const std::string&, const std::string&) -> bool { ADD_FAILURE(); return true; }));
  EXPECT_STREQ(VendorDefaultCode(), "BRVN");
  SetVendorListRoots({(root / "user").string(), ShippedEncodingDataDir()});
  ASSERT_NE(VendorNameForCode("abcd"), nullptr);
  EXPECT_EQ(VendorNameForCode("ADBE"), nullptr);  // the user's file wins whole
  SetVendorListRoots({ShippedEncodingDataDir()});
  ASSERT_NE(VendorNameForCode("adbe"), nullptr);
  EXPECT_EQ(*VendorNameForCode("adbe"), "Adobe Systems");
  SetVendorListRoots({});
  fs::remove_all(root);
}

}  // namespace
}  // namespace kip
