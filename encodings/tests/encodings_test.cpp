// The encoding loader: the file reader's state machine, folder trees, list
// resources and the shipped data against fontTools and Python's codecs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

// Runs the encoding loader on small file trees and list resources written to a temporary folder,
// then on the shipped data. A test writes its files, sets the roots and the list reader, and calls
// InitEncodings, which fills the registry that the Encoding and EncId functions read. Roots,
// reader and log are global, so TearDown resets them after each test. The parser is also tested
// alone, on strings, without the registry. The last test compares the shipped vectors and glyph
// names with the output of a Python script.
std::string NameAt(int32_t id, int32_t code) {
  Obj name = PsOpGet(EncodingGet(id), code);
  return name ? std::string(MStrView(name)) : std::string();
}

class EncodingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    InstallEncodingLoader();
    ASSERT_TRUE(made_.ok());
    temp_ = made_.path();
    // The callback captures the fixture, so TearDown has to remove it before the fixture and its
    // log_ are destroyed.
    SetEncodingLog([this](const std::string& text) { log_ += text; });
  }
  void TearDown() override {
    SetEncodingRoots({});
    SetResListReader(nullptr);
    SetEncodingLog(nullptr);
  }
  void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Loads the encoding files under the roots (no list resources).
  void Load(std::vector<std::string> roots) {
    SetEncodingRoots(std::move(roots));
    SetResListReader(nullptr);
    InitEncodings();
  }
  // Searches the ids below the .notdef encoding's id, where the loaded encodings lie. The
  // comparison is exact, so "mixed" does not find "MIXED"; -1 means no such name.
  int32_t FindNamed(const std::string& name) {
    for (int32_t id = 0; id < EncIdNotdef(); ++id) {
      char buffer[256];
      EncodingGetNameText(id, buffer);
      if (name == buffer) return id;
    }
    return -1;
  }

  const ::kip::testing::TempFolder made_{"kip_enc_"};
  fs::path temp_;
  std::string log_;
  // Lives as long as the fixture, so it spans SetUp, the test body and TearDown.
  FailFrame frame_;
};

TEST_F(EncodingsTest, FileReaderFollowsItsStates) {
  struct Case {
    const char* text;
    const char* name;
    int32_t number;
    const char* group;
    std::map<int, std::string> glyphs;
    size_t size;
  };
  // A glyph without a code takes the one after the previous glyph: after "A 65", B gets 66. A code
  // that would go backwards is ignored, so in "C 5", "D 3" D lands on 6. The name ends at a tab,
  // the group keeps its trailing spaces, and a header without a semicolon leaves name and number
  // unset. The table has at least 256 entries and grows for higher codes, so "Z 300" makes 301.
  const Case cases[] = {
      {"A\nB\n", "", 0, "UndefinedGroup", {{0, "A"}, {1, "B"}}, 256},
      {"%%BREVANT ENCODING: 7; My Enc\tjunk\nspace 32\nA 65\nB\n", "My Enc", 7, "UndefinedGroup",
       {{32, "space"}, {33, ""}, {64, ""}, {65, "A"}, {66, "B"}}, 256},
      {"%%GROUP:Zeta  \nX%comment\nY\n", "", 0, "Zeta  ", {{0, "X"}, {1, "Y"}}, 256},
      {"%%GROUP:\nX\n", "", 0, "UndefinedGroup", {{0, "X"}}, 256},
      {"%!BREVANT ENCODING: 3; L1\r\nQ 0\r\n", "L1", 3, "UndefinedGroup", {{0, "Q"}}, 256},
      {"% just a comment\n%%Other: 5\nZ 300\n", "", 0, "UndefinedGroup", {{300, "Z"}}, 301},
      {"C 5\nD 3\n", "", 0, "UndefinedGroup", {{5, "C"}, {6, "D"}}, 256},
      {"%%BREVANT ENCODING: 9 no semicolon\nE\n", "", 0, "UndefinedGroup", {{0, "E"}}, 256},
  };
  for (const Case& c : cases) {
    const EncodingFileData data = ParseEncodingFile(c.text);
    EXPECT_EQ(data.name, c.name) << c.text;
    EXPECT_EQ(data.number, c.number) << c.text;
    EXPECT_EQ(data.group, c.group) << c.text;
    EXPECT_EQ(data.glyphs.size(), c.size) << c.text;
    for (const auto& [code, glyph] : c.glyphs) {
      // Stops the test before the next line would index past the end of a table that came out too
      // short.
      ASSERT_LT(static_cast<size_t>(code), data.glyphs.size()) << c.text;
      EXPECT_EQ(data.glyphs[static_cast<size_t>(code)], glyph) << c.text << " code " << code;
    }
  }
  // A token longer than 259 bytes keeps its first 259.
  EXPECT_EQ(ParseEncodingFile(std::string(400, 'n') + "\n").glyphs[0].size(), 259u);
  // Binary junk never stops the reader.
  std::string junk;
  // 131 is odd, so i * 131 runs through all 256 byte values in every 256 steps; the string holds
  // each value 16 times.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131) & 0xFF);
  EXPECT_GE(ParseEncodingFile(junk).glyphs.size(), 256u);
}

TEST_F(EncodingsTest, TreesGroupsAndOverrides) {
  const fs::path common = temp_ / "common";
  const fs::path user = temp_ / "user";
  Write(common / "Encoding" / "a.enc", "%%BREVANT ENCODING: 20; Alpha One\n%%GROUP:Alpha\nA\n");
  Write(common / "Encoding" / "same.enc", "%%BREVANT ENCODING: 21; Common\n%%GROUP:Zeta\nC\n");
  // Has the same file name as the common one but lies in a subfolder and under a later root. It
  // replaces the common file, so a match goes by file name and not by relative path.
  Write(user / "Encoding" / "sub" / "same.enc", "%%BREVANT ENCODING: 22; User\n%%GROUP:Zeta\nU\n");
  Write(user / "Encoding" / "o.enc", "%%BREVANT ENCODING: 23; Open\n%%GROUP:OpenType\nO\n");
  Write(common / "Encoding" / "b.enc", "%%BREVANT ENCODING: 26; Basic\n%%GROUP:Type 1 Basic\nB\n");
  // Number 1 is not accepted from a file: "Dropped" must not be found below.
  Write(user / "Encoding" / "one.enc", "%%BREVANT ENCODING: 1; Dropped\nD\n");
  // The extension is matched with its case, so .ENC is not loaded.
  Write(user / "Encoding" / "upper.ENC", "%%BREVANT ENCODING: 24; Upper\nX\n");
  Write(user / "Encoding" / ".hidden" / "h.enc", "%%BREVANT ENCODING: 25; Hidden\nH\n");
  Write(user / "Encoding" / "empty.enc", "");
  std::error_code ec;
  // The link points back to its own parent folder; a walk that followed it without a check would
  // not end. The error code overload keeps a file system without links from throwing here.
  fs::create_directory_symlink(user / "Encoding", user / "Encoding" / "loop", ec);
  // The last root does not exist and must be passed over without disturbing the other two.
  Load({common.string(), user.string(), (temp_ / "missing").string()});
  const int32_t open = FindNamed("Open");
  const int32_t alpha = FindNamed("Alpha One");
  const int32_t zeta = FindNamed("User");
  ASSERT_GE(open, 0);
  ASSERT_GE(alpha, 0);
  ASSERT_GE(zeta, 0);
  EXPECT_EQ(FindNamed("Common"), -1);
  EXPECT_EQ(FindNamed("Dropped"), -1);
  EXPECT_EQ(FindNamed("Upper"), -1);
  EXPECT_EQ(FindNamed("Hidden"), -1);
  // "OpenType", then "Type 1 Basic", then the rest by name.
  const int32_t basic = FindNamed("Basic");
  ASSERT_GE(basic, 0);
  EXPECT_EQ(EncodingGetGroup(open), 1);
  EXPECT_EQ(EncodingGetGroup(basic), 2);
  EXPECT_EQ(EncodingGetGroup(alpha), 3);
  EXPECT_EQ(EncodingGetGroup(zeta), 4);
  EXPECT_LT(open, basic);
  EXPECT_LT(basic, alpha);
  EXPECT_LT(open, alpha);
  EXPECT_LT(alpha, zeta);
  EXPECT_EQ(EncodingFindByNumber(22), zeta);
  EXPECT_EQ(NameAt(zeta, 0), "U");
  // No standard encoding among them: the well-known id is the .notdef one.
  EXPECT_EQ(EncIdStandard(), EncIdNotdef());
  EXPECT_EQ(NameAt(EncIdNotdef(), 200), ".notdef");
  // Code 200 holds the same name, yet the look-up by name answers 255, the last code of the
  // vector.
  EXPECT_EQ(EncodingGetCode(EncodingNotdef(), EncIdNotdef()), 255);
}

TEST_F(EncodingsTest, CaseVariantsReplaceEachOther) {
  const fs::path root = temp_ / "root";
  Write(root / "Encoding" / "1.enc", "%%BREVANT ENCODING: 30; mixed\n%%GROUP:G\nFirst\n");
  // The names differ just in case, so the second file takes the first one's place, and its number
  // 31 finds the encoding that is left.
  Write(root / "Encoding" / "2.enc", "%%BREVANT ENCODING: 31; MIXED\n%%GROUP:G\nSecond\n");
  Load({root.string()});
  const int32_t id = FindNamed("MIXED");
  ASSERT_GE(id, 0);
  EXPECT_EQ(FindNamed("mixed"), -1);
  EXPECT_EQ(NameAt(id, 0), "Second");
  EXPECT_EQ(EncodingFindByNumber(31), id);
}

TEST_F(EncodingsTest, TooManyEncodingsStopBeforeTheWorkingSlots) {
  const fs::path root = temp_ / "many";
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    // Four digits with leading zeros make the order of the file names agree with the order of the
    // numbers.
    std::snprintf(name, sizeof name, "e%04d.enc", i);
    Write(root / "Encoding" / name, "%%BREVANT ENCODING: " + std::to_string(100 + i) + "; E" + std::to_string(i) + "\nA\n");
  }
  Load({root.string()});
  // Ids 0 to 995 go to files and the .notdef encoding takes 996, so the last four of the 1000
  // files find no slot.
  EXPECT_EQ(EncIdNotdef(), 996);
  EXPECT_NE(log_.find("996"), std::string::npos);
  // Number 1099 belongs to the last file, which was not loaded; an unknown number gives the
  // .notdef id, not -1.
  EXPECT_EQ(EncodingFindByNumber(1099), EncIdNotdef());
}

TEST_F(EncodingsTest, RangedListWithoutEndMarkerStopsAtItsEnd) {
  const fs::path lists = temp_ / "lists";
  Write(lists / "ENCODINGLISTNC.lst", "1\n0\n-1\nMy Ranged\n1\n");
  // The list's name, "My Ranged", becomes the file name MY_RANGED. Each range is a first and a
  // last code in hexadecimal, then one line per code: 41 to 43 gives A, undef and C. The second
  // range promises two names, but the text ends after the first, so 1F601 stays empty.
  Write(lists / "MY_RANGED.lst", "41\n43\nA alpha\nundef\nC\n1f600\n1f601\nu1F600\n");
  SetEncodingRoots({});
  SetResListReader(FolderListReader(lists.string()));
  InitEncodings();
  const int32_t id = EncIdUnicode();
  ASSERT_NE(id, EncIdNotdef());
  EXPECT_EQ(NameAt(id, 0x41), "A");
  EXPECT_EQ(NameAt(id, 0x42), "");
  EXPECT_EQ(NameAt(id, 0x1F600), "u1F600");
  EXPECT_EQ(NameAt(id, 0x1F601), "");
  // The second word on the line "A alpha" is a further name for the same code, 0x41.
  EXPECT_EQ(GlyphNameTextToUnicode("alpha"), 0x41);
  EXPECT_EQ(EncodingGetFlags(id), 1);
}

TEST_F(EncodingsTest, ShippedDataMatchesFontToolsAndTheCodecs) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string data = ShippedEncodingDataDir();
  SetEncodingRoots({data, (temp_ / "user").string()});
  SetResListReader(FolderListReader(data + "/lists"));
  InitEncodings();
  ASSERT_NE(EncIdStandard(), EncIdNotdef());
  ASSERT_NE(EncIdWindows(), EncIdNotdef());
  ASSERT_NE(EncIdMacintosh(), EncIdNotdef());
  ASSERT_NE(EncIdISOLatin1(), EncIdNotdef());
  ASSERT_NE(EncIdUnicode(), EncIdNotdef());
  // Without flag bit 0 the Unicode encoding stays out of the popup.
  EXPECT_EQ(EncodingGetFlags(EncIdUnicode()), 0);
  // The literals around KIP_SOURCE_DIR are joined at compile time, so the macro has to be a string
  // literal itself.
  const std::string command =
      std::string(testing::Python()) + " " KIP_SOURCE_DIR "/encodings/tests/support/encoding_oracle.py";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  std::map<int, std::map<int, std::string>> vectors;
  int agl = 0;
  std::istringstream lines(out);
  // The first word of a record tells how many fields follow: number, code and name for "vector",
  // name and value for "agl", value and name for "preferred". Fields are split at white space.
  // Vectors are collected for the comparison below, while the other two kinds are checked at once.
  for (std::string kind; lines >> kind;) {
    if (kind == "vector") {
      int number = 0, code = 0;
      std::string name;
      lines >> number >> code >> name;
      vectors[number][code] = name;
    } else if (kind == "agl") {
      std::string name;
      int value = 0;
      lines >> name >> value;
      EXPECT_EQ(GlyphNameTextToUnicode(name.c_str()), value) << name;
      ++agl;
    } else if (kind == "preferred") {
      int value = 0;
      std::string name;
      lines >> value >> name;
      EXPECT_EQ(UnicodeToGlyphName(value), name) << value;
    }
  }
  // Guards against a script that printed little or nothing, since the loop above would then pass
  // without checking much.
  EXPECT_GT(agl, 4000);
  const std::map<int, int32_t> ids = {{2, EncIdStandard()}, {4, EncIdMacintosh()}, {8, EncIdWindows()}};
  for (const auto& [number, id] : ids) {
    for (int code = 0; code < 256; ++code) {
      // A code the script did not print must be empty in the registry too, so surplus names are
      // caught as well as missing ones.
      const auto it = vectors[number].find(code);
      EXPECT_EQ(NameAt(id, code), it == vectors[number].end() ? "" : it->second) << number << " code " << code;
    }
  }
  EXPECT_EQ(UnicodeToGlyphName(0x4E00), "uni4E00");
  EXPECT_EQ(UnicodeToGlyphName(0x20AC), "Euro");
}

}  // namespace
}  // namespace kip
