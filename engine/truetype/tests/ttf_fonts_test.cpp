// The sfnt container on installed fonts, with fontTools and OTS as oracles:
// the directory as fontTools reads it, and a raw round trip that keeps
// every table's bytes and lays the file out by the rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/truetype/ttf.h"
#include "kip/testing/oracles.h"
#include "support/capture.h"
#include "support/sfnt_checks.h"

namespace eng {
namespace {

struct FontCase {
  const char* file;
  int member;  // index in a collection, 0 for a font file
};

// Each entry becomes one instance of every SfntFonts test, named after its file at the end of this
// file.
const FontCase kFonts[] = {
    {"DejaVuSans.ttf", 0},
    {"LiberationSans-Regular.ttf", 0},
    {"NimbusSans-Regular.otf", 0},
    {"NotoSansCJK-Regular.ttc", 0},
};

using testing::Capture;

// The arguments go through a shell, so callers put paths in single quotes. Standard error is
// merged in, so a Python traceback lands in the compared text and fails the test visibly.
std::string Oracle(const std::string& args) {
  return Capture(std::string(::kip::testing::Python()) + " " KIP_TEST_DATA_DIR "/sfnt_oracle.py " + args + " 2>&1");
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SfntFonts : public ::testing::TestWithParam<FontCase> {
 protected:
  void SetUp() override {
    KIP_REQUIRE_FONT(path_, GetParam().file);
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    stream_ = std::make_unique<TTF_FILE_BUFFERED>(path_.c_str(), kOpenRead);
    ASSERT_TRUE(stream_->Good());
    uint32_t offsets[16];
    // 0 means a plain font file, whose fontOffset stays as constructed; a negative result means a
    // damaged collection header.
    const int32_t members = ReadCollectionOffsets(stream_.get(), offsets, 16);
    ASSERT_GE(members, 0);
    if (members > 0) {
      ASSERT_LT(GetParam().member, members);
      font_.fontOffset = offsets[GetParam().member];
    }
  }
  // work_ is empty unless WorkFile ran, and then there is nothing to remove.
  void TearDown() override {
    if (!work_.empty()) std::system(("rm -rf '" + work_ + "'").c_str());
  }
  // The directory is made on the first call and shared by later ones. mkdtemp rewrites the X's in
  // place, so the pattern has to be a writable array.
  std::string WorkFile(const std::string& name) {
    if (work_.empty()) {
      char pattern[] = "/tmp/kip_sfnt_XXXXXX";
      work_ = ::mkdtemp(pattern);
    }
    return work_ + "/" + name;
  }

  std::string path_, work_;
  // Declared before font_, so the font is destroyed while its stream still exists.
  std::unique_ptr<TTF_FILE_BUFFERED> stream_;
  TTF font_{TTF::kLoadRawTables};
};

TEST_P(SfntFonts, DirectoryAsFontToolsReadsIt) {
  ASSERT_EQ(font_.ReadDirectory(stream_.get(), 0), 1);
  std::ostringstream ours;
  for (int32_t i = 0; i < font_.childCount; ++i) {
    const TTF_TABLE* t = font_.Table(i);
    char tag[5];
    TTTagText(t->tag, tag);
    // Fields are separated by spaces, so a padded tag such as "cvt " has to print as "cvt_".
    for (char& c : tag)
      if (c == ' ') c = '_';
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", t->fileChecksum);
    ours << tag << ' ' << t->fileOffset << ' ' << t->fileLength << ' ' << checksum << '\n';
  }
  // fontTools lists the tables in its own order: compare sorted lines.
  auto sorted = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> ourLines = sorted(ours.str());
  // More than eight lines are required, so two empty listings cannot pass as equal.
  EXPECT_GT(ourLines.size(), 8u);
  EXPECT_EQ(ourLines, sorted(Oracle("directory '" + path_ + "' " + std::to_string(GetParam().member))));
}

TEST_P(SfntFonts, RawRoundTripKeepsEveryTable) {
  ASSERT_EQ(font_.ReadFrom(stream_.get()), 1);
  const std::string out = WorkFile("out.otf");
  ASSERT_EQ(WriteFontFile(&font_, out.c_str()), kTTNoError);

  const testing::WrittenSfnt w = testing::InspectWrittenSfnt(FileBytes(out));
  EXPECT_EQ(w.problem, "");
  EXPECT_EQ(static_cast<int32_t>(w.directory.size()), font_.childCount);
  EXPECT_EQ(Oracle("compare '" + path_ + "' " + std::to_string(GetParam().member) + " '" + out + "'"), "ok\n");

  std::string ots;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  // The verdict is read from the captured text: the phrase "exit status not 0" in it is what fails
  // the test.
  const std::string report = Capture("'" + ots + "' '" + out + "' 2>&1");
  EXPECT_EQ(report.find("exit status not 0"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Installed, SfntFonts, ::testing::ValuesIn(kFonts), [](const auto& info) {
  // Test names may hold no dots or hyphens: "LiberationSans-Regular.ttf" becomes
  // "LiberationSansRegular". They must also be unique, so listing a second member of the same
  // collection would need the member index in the name.
  std::string name = info.param.file;
  name = name.substr(0, name.find('.'));
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  return name;
});

}  // namespace
}  // namespace eng
