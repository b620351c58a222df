// The URW base 35 fonts: the eexec part decrypted by the filter against
// fontTools' t1Lib (PFA, PFB and t1ascii's PFAs with LF and CR LF), and each
// .t1 run by a reading executive against fontTools' own parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/postscript/eexec.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

Obj HeapOf(const std::string& bytes) {
  Obj heap = Send<sel::New_t>(kClass_HeapStream);
  int32_t n = static_cast<int32_t>(bytes.size());
  StreamWrite(heap, &n, bytes.data());
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}

// The cipher part of a font file: after "eexec" in a PFA, the binary
// segment of a PFB.
std::string CipherOf(const std::string& file) {
  if (!file.empty() && static_cast<unsigned char>(file[0]) == 0x80) {
    size_t at = 0;
    while (at + 6 <= file.size() && static_cast<unsigned char>(file[at]) == 0x80 && file[at + 1] != 3) {
      const uint32_t length = static_cast<unsigned char>(file[at + 2]) | (static_cast<unsigned char>(file[at + 3]) << 8) |
                              (static_cast<unsigned char>(file[at + 4]) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(file[at + 5])) << 24);
      if (file[at + 1] == 2) return file.substr(at + 6, length);
      at += 6 + length;
    }
    return {};
  }
  const size_t e = file.find("eexec");
  return e == std::string::npos ? std::string() : file.substr(e + 5);
}

std::string Decrypt(const std::string& cipher, size_t length) {
  FailFrame frame;
  Obj heap = ObjectRetain(HeapOf(cipher));
  Obj filter = ObjectRetain(NewEexec(heap));
  std::string plain(length, '\0');
  int32_t n = static_cast<int32_t>(length);
  StreamRead(filter, &n, plain.data());
  plain.resize(static_cast<size_t>(n));
  ObjectRelease(filter);
  ObjectRelease(heap);
  return plain;
}

struct Expected {
  size_t length;
  uint32_t crc;
  int charStrings;
};

class UrwFontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallPostScriptClasses(); }

  std::map<std::string, Expected> Oracle(const std::vector<std::string>& paths) {
    std::string command = std::string(testing::Python()) + " " KIP_SOURCE_DIR "/postscript/tests/support/t1_oracle.py";
    for (const std::string& p : paths) command += " '" + p + "'";
    std::map<std::string, Expected> result;
    std::istringstream lines(RunCommand(command));
    for (std::string line; std::getline(lines, line);) {
      char path[1024];
      size_t length = 0;
      unsigned crc = 0;
      int count = 0;
      if (std::sscanf(line.c_str(), "%1023[^\t]\t%zu\t%x\t%d", path, &length, &crc, &count) == 4) {
        result[path] = {length, crc, count};
      }
    }
    return result;
  }
};

// Another package's Type 1 fonts in the shared X11 folder (Debian's
// lmodern puts 21 there) join no test's set: the files are the package's
// own list.  A font root holding the URW files and two strangers shows it.
TEST(UrwFontFiles, OtherPackagesFontsInTheSharedFolderAreNotPicked) {
  std::string pfb;
  KIP_REQUIRE_FONT(pfb, "NimbusSans-Regular.pfb");
  std::string t1;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  // The root is a folder this test makes; the strangers are new files in
  // it, never links (lmodern's own lmr10.pfb is in the X11 folder, and a
  // write through its link would replace the package's file).
  char pattern[] = "/tmp/kip_font_root_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const std::map<fs::path, std::string> strangers = {{"X11/Type1/lmr10.pfb", "stranger"},
                                                     {"type1/urw-base35/lmr10.t1", "stranger"}};
  for (const auto& [sample, folder] : {std::pair{pfb, fs::path("X11/Type1")}, std::pair{t1, fs::path("type1/urw-base35")}}) {
    fs::create_directories(root / folder);
    for (const auto& e : fs::directory_iterator(fs::path(sample).parent_path())) {
      if (strangers.count(folder / e.path().filename()) == 0)
        fs::create_symlink(e.path(), root / folder / e.path().filename());
    }
  }
  for (const auto& [name, bytes] : strangers) {
    std::FILE* f = std::fopen((root / name).c_str(), "wx");  // a new file, never through a link
    ASSERT_NE(f, nullptr) << name;
    std::fputs(bytes.c_str(), f);
    std::fclose(f);
  }
  const char* old = std::getenv("KIP_FONT_ROOT");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("KIP_FONT_ROOT", root.c_str(), 1);
  const std::vector<std::string> pfbs = testing::FamilyFontFiles("urw-base35-pfb", {".PFB"});
  const std::vector<std::string> t1s = testing::FamilyFontFiles("urw-base35-type1", {".t1"});
  if (old != nullptr) {
    ::setenv("KIP_FONT_ROOT", saved.c_str(), 1);
  } else {
    ::unsetenv("KIP_FONT_ROOT");
  }
  fs::remove_all(root);
  EXPECT_EQ(pfbs.size(), 35u);
  EXPECT_EQ(t1s.size(), 35u);
  ASSERT_FALSE(pfbs.empty());
  EXPECT_EQ(pfbs.front(), (root / "X11/Type1/C059-BdIta.pfb").string());
  for (const std::string& path : pfbs) EXPECT_EQ(path.find("lmr10"), std::string::npos);
  for (const std::string& path : t1s) EXPECT_EQ(path.find("lmr10"), std::string::npos);
}

// The fonts of one seventh of the package (the oracle is slow in Python), and
// for share 0 t1ascii's PFAs with LF and CR LF line ends.
class UrwEexecTest : public UrwFontsTest, public ::testing::WithParamInterface<int> {};

TEST_P(UrwEexecTest, EexecPartsDecryptAsFontToolsDoes) {
  std::string sample;
  KIP_REQUIRE_FONT(sample, "NimbusSans-Regular.t1");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string t1ascii;
  KIP_REQUIRE_TOOL(t1ascii, "t1ascii");
  std::string pfbSample;
  KIP_REQUIRE_FONT(pfbSample, "NimbusSans-Regular.pfb");
  const fs::path pfbFolder = fs::path(pfbSample).parent_path();
  // The package's own files: the shared X11 folder may hold other
  // packages' Type 1 fonts.
  std::vector<std::string> all = ::kip::testing::FamilyFontFiles("urw-base35-type1", {".t1"});
  ASSERT_EQ(all.size(), 35u);
  const std::vector<std::string> pfbs = ::kip::testing::FamilyFontFiles("urw-base35-pfb", {".pfb"});
  ASSERT_EQ(pfbs.size(), 35u);
  all.insert(all.end(), pfbs.begin(), pfbs.end());
  std::sort(all.begin(), all.end());
  std::vector<std::string> paths;
  for (size_t i = 0; i < all.size(); ++i) {
    if (static_cast<int>(i % 7) == GetParam()) paths.push_back(all[i]);
  }
  const ::kip::testing::TempFolder folder("kip_eexec_");
  ASSERT_TRUE(folder.ok());
  const fs::path temp = folder.path();
  std::string lf;
  std::string crlf;
  if (GetParam() == 0) {
    lf = (temp / "lf.pfa").string();
    crlf = (temp / "crlf.pfa").string();
    RunCommand(t1ascii + " '" + (pfbFolder / "NimbusSans-Regular.pfb").string() + "' '" + lf + "'");
    std::string converted;
    for (char c : ReadAll(lf)) {
      if (c == '\n') converted += '\r';
      converted += c;
    }
    std::ofstream(crlf, std::ios::binary) << converted;
    paths.push_back(lf);
  }
  auto expected = Oracle(paths);
  ASSERT_EQ(expected.size(), paths.size());
  if (!crlf.empty()) {
    // fontTools finds no end of the eexec part in CR LF text; the bytes
    // decrypted are those of the LF copy.
    expected[crlf] = expected.at(lf);
    paths.push_back(crlf);
  }
  for (const std::string& path : paths) {
    const Expected& e = expected.at(path);
    const std::string plain = Decrypt(CipherOf(ReadAll(path)), e.length);
    EXPECT_EQ(plain.size(), e.length) << path;
    EXPECT_EQ(Crc32(plain), e.crc) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, UrwEexecTest, ::testing::Range(0, 7));

// Runs a font program through a reading executive; answers the defined font.
Obj RunFont(Obj x, const std::string& path) {
  Obj stream = ObjectRetain(NewFileStreamForPath(path));
  Send<sel::MStreamOpen_t>(stream, kOpenRead);
  Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, stream));
  XBatch(x, filter);
  Send<sel::MStreamClose_t>(stream);
  XSetCurrentFile(x, nullptr);
  ObjectRelease(filter);
  ObjectRelease(stream);
  return XLastDefinedFont(x);
}

Obj Get(Obj dict, const char* key) {
  Obj name = InternMName(key);
  Obj v = dict ? MDictGet(dict, name) : nullptr;
  ObjectRelease(name);
  return v;
}

std::string Numbers(Obj array) {
  std::string text;
  for (int32_t i = 0; array && i < PsOpLength(array); ++i) {
    if (!text.empty()) text += ' ';
    text += XObjText(PsOpGet(array, i), false);
  }
  return text;
}

// Half of the 35 programs each.
class UrwProgramTest : public UrwFontsTest, public ::testing::WithParamInterface<int> {};

TEST_P(UrwProgramTest, EveryFontProgramDefinesItsFont) {
  std::string sample;
  KIP_REQUIRE_FONT(sample, "NimbusSans-Regular.t1");
  std::string t1disasm;
  KIP_REQUIRE_TOOL(t1disasm, "t1disasm");
  std::vector<std::string> paths = ::kip::testing::FamilyFontFiles("urw-base35-type1", {".t1"});
  ASSERT_EQ(paths.size(), 35u);
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> mine;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (static_cast<int>(i % 2) == GetParam() || fs::path(paths[i]).filename() == "NimbusSans-Regular.t1") {
      mine.push_back(paths[i]);
    }
  }
  paths = mine;
  // The size t1disasm gives the CharStrings dictionary, per font (its list
  // of glyph programs goes astray in some fonts whose binary charstrings it
  // misreads, so the declared size is the figure compared).
  std::string command;
  for (const std::string& p : paths) {
    command += t1disasm + " '" + p + "' | grep -a -m1 -o '/CharStrings [0-9]*' | awk '{print $2+0}';";
  }
  std::map<std::string, int> counts;
  {
    std::istringstream lines(RunCommand(command));
    for (const std::string& p : paths) {
      std::string line;
      std::getline(lines, line);
      counts[p] = std::atoi(line.c_str());
    }
  }
  FailFrame frame;
  for (const std::string& path : paths) {
    Obj x = ObjectRetain(NewXecutive());
    Obj font = RunFont(x, path);
    ASSERT_NE(font, nullptr) << path;
    Obj charStrings = Get(font, "CharStrings");
    ASSERT_NE(charStrings, nullptr) << path;
    EXPECT_EQ(Send<sel::DictGetCount_t>(charStrings), counts.at(path)) << path;
    EXPECT_GT(counts.at(path), 0) << path;
    if (fs::path(path).filename() == "NimbusSans-Regular.t1") {
      Obj priv = Get(font, "Private");
      EXPECT_EQ(Numbers(Get(priv, "BlueValues")), "-23 0 524 539 729 741 709 723");
      EXPECT_EQ(Numbers(Get(priv, "StdHW")), "81");
      EXPECT_EQ(Numbers(Get(priv, "StemSnapH")), "78 81");
    }
    ObjectRelease(x);
  }
}

INSTANTIATE_TEST_SUITE_P(Halves, UrwProgramTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace kip
