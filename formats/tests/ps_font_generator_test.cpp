// The PostScript generator: DejaVuSans as a compressed Type 3 program drawn
// by Ghostscript against FreeType's rendering of the source (codes of 256
// and up through re-encoded slices of Encoding1), the multiple-master kinds
// refused without a multiple-master object, a failed write keeping the
// earlier file, and the non-breaking space of the output set-up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "kip/engine/font/font.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/ps_font_generator.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/font_write.h"
#include "kip/postscript/multi_master.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip {
namespace {

namespace fs = std::filesystem;
using testing::FontFilesTest;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PSFontGeneratorTest : public FontFilesTest {
 protected:
  static void SetUpTestSuite() {
    FontFilesTest::SetUpTestSuite();
    InstallPSFontGenerator();
  }
  // The font of a file, in a new document (held in doc_).
  Obj Open(const std::string& path) {
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
    Obj opened = nullptr;
    const CaughtFailure f = CatchFailure([&] { opened = FontRW::FontOpen(doc_, file); });
    ObjectRelease(file);
    EXPECT_FALSE(f.failed) << f.code;
    return opened;
  }
  void CloseDoc(Obj font) {
    if (Obj d = font ? TagDictGet(font, tag::document) : nullptr; d && d != doc_) ObjectRelease(d);
    ObjectRelease(doc_);
    doc_ = nullptr;
  }
  Obj doc_ = nullptr;
};

TEST_F(PSFontGeneratorTest, DejaVuSansAsCompressedType3DrawsAsTheSource) {
  std::string source;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  std::string gs;
  KIP_REQUIRE_TOOL(gs, "gs");
  checkLeaks_ = false;
  Obj font = Open(source);
  ASSERT_NE(font, nullptr);
  GenerationRequest request;
  request.targetPath = dir_ + "/DejaVuSans.ps";
  request.flags = static_cast<int32_t>(kPSType3Dialog);
  const CaughtFailure f = CatchFailure([&] { PSFontGeneratorGenerateFont(font, request); });
  ASSERT_FALSE(f.failed) << f.code;
  const std::string program = Slurp(request.targetPath);
  EXPECT_NE(program.find("/Encoding1 exch def"), std::string::npos);
  EXPECT_NE(program.find(" load def"), std::string::npos);  // the "c" names of codes of 256 and up
  // The names written, from the run's name table.
  std::vector<std::string> names;
  for (const auto& [num, name] : PSOutput().names)
    if (name != ".notdef" && CharIsUsed(LODictGet(TagDictGet(font, tag::chars), num), nullptr)) names.push_back(name);
  CloseDoc(font);
  ASSERT_GT(names.size(), 3000u);
  const std::string list = request.targetPath + ".names";
  {
    std::ofstream out(list);
    for (const std::string& n : names) out << n << "\n";
  }
  const std::string script = KIP_SOURCE_DIR "/postscript/tests/support/gs_glyphs.py";
  std::string text, error;
  ASSERT_TRUE(testing::CachedOracleRun(std::string(testing::Python()) + " " + script + " '" + request.targetPath +
                                           "' '" + list + "'",
                                       {script, request.targetPath, list}, &text, &error))
      << error;
  testing::FreeTypeArea area(source);
  ASSERT_TRUE(area.ok());
  std::map<std::string, int> indexOf;
  for (int i = 0; i < area.GlyphCount(); ++i) indexOf[area.GlyphName(i)] = i;
  std::istringstream lines(text);
  int compared = 0, below = 0;
  double sum = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || !indexOf.count(line.substr(0, tab))) continue;
    std::vector<uint8_t> cover;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      const char c = line[i];
      cover.push_back(static_cast<uint8_t>((c == 'g' ? 16 : c >= 'a' ? c - 'a' + 10 : c - '0') * 255 / 16));
    }
    const double iou = testing::InkIoU(
        area.Render(indexOf[line.substr(0, tab)], 48.0 / area.UnitsPerEm(), 8, 16, 80, 80), cover);
    sum += iou;
    if (iou < 0.9) ++below;
    ++compared;
  }
  EXPECT_GE(compared, static_cast<int>(names.size()) * 9 / 10);
  ASSERT_GT(compared, 0);
  EXPECT_GE(sum / compared, 0.97);
  EXPECT_LE(below, compared / 100) << "glyphs below 0.9";
}

TEST_F(PSFontGeneratorTest, MultipleMasterKindsNeedAMultipleMasterObjectAndFailedWritesKeepTheEarlierFile) {
  checkLeaks_ = false;
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  const std::string target = dir_ + "/Font.pfb";
  std::ofstream(target) << "earlier";
  for (uint32_t kind : {kPSKindMMPfb, kPSKindMMRaw}) {
    GenerationRequest request;
    request.targetPath = target;
    request.flags = static_cast<int32_t>(kind);
    const CaughtFailure f = CatchFailure([&] { PSFontGeneratorGenerateFont(font, request); });
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, kFailNoMultipleMaster);
    EXPECT_EQ(Slurp(target), "earlier");
  }
  // A folder that cannot be written: failure 5, the earlier file whole and
  // no temporary file left beside it.
  ::chmod(dir_.c_str(), 0500);
  if (::access(dir_.c_str(), W_OK) != 0) {
    GenerationRequest request;
    request.targetPath = target;
    request.flags = static_cast<int32_t>(kPSType3Dialog);
    const CaughtFailure f = CatchFailure([&] { PSFontGeneratorGenerateFont(font, request); });
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, 5);
    EXPECT_EQ(Slurp(target), "earlier");
  }
  ::chmod(dir_.c_str(), 0700);
  // A target that is not a regular file (a device) is never replaced.
  {
    const CaughtFailure f = CatchFailure([&] { WriteFileBeside("/dev/null", "x"); });
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, 5);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);
  ObjectRelease(doc);
}

// "Windows Multiple Master" with "Create PFM file": the ".mmm" file beside
// the font with the design and each master's metrics, which the engine's
// reader takes back; without the choice there is none.
TEST_F(PSFontGeneratorTest, MultipleMasterFontWritesItsMetricsFileWhenAsked) {
  checkLeaks_ = false;
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  InstallMultiMasterClass();
  std::vector<Obj> docs;
  const auto master = [&](float sx) {
    Obj stream = ObjectRetain(NewFileStreamForPath(source));
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    Obj font = PSFontRead(stream);
    Send<sel::MStreamClose_t>(stream);
    ObjectRelease(stream);
    docs.push_back(ObjectRetain(NewDocument(font)));
    Matrix m;
    MatrixSetScaleFloat(&m, sx, 1);
    if (sx != 1) Send<sel::Transform_t>(font, &m);
    return font;
  };
  MMBuildRequest q;
  q.axes[0] = MMBuiltInAxisTexts(3);
  q.masters[0] = master(1);
  q.masters[1] = master(1.25f);
  MMBuildSetup(q);
  MMTakeLog();
  const std::string target = dir_ + "/NimbusMM.pfb", metrics = dir_ + "/NimbusMM.mmm";
  const auto generate = [&](int32_t companions) {
    GenerationRequest request;
    request.targetPath = target;
    request.flags = static_cast<int32_t>(kPSKindMMPfb);
    request.type1Companions = companions;
    const CaughtFailure f = CatchFailure([&] { PSFontGeneratorGenerateFont(q.masters[0], request); });
    EXPECT_FALSE(f.failed) << f.code << " " << MMTakeLog();
  };
  generate(0);
  EXPECT_FALSE(fs::exists(metrics));
  generate(kType1CompanionPfm);
  const std::string bytes = Slurp(metrics);
  ASSERT_GT(bytes.size(), eng::mmm::kHeaderSize);
  const auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(u16(0), eng::mmm::kVersion);
  EXPECT_EQ(u16(196), 1u);  // axes
  EXPECT_EQ(u16(198), 2u);  // masters
  // Each master's average width: the wide master's is the regular's by 1.25.
  const size_t masters = u32(344);
  ASSERT_LT(masters + 8, bytes.size());
  const size_t first = masters + u32(masters), second = masters + u32(masters + 4);
  ASSERT_LT(second + eng::mmm::kMasterRecordSize, bytes.size());
  const double regularAverage = u16(first + 38), wideAverage = u16(second + 38);
  EXPECT_GT(regularAverage, 200);
  EXPECT_NEAR(wideAverage / regularAverage, 1.25, 0.02);
  // The engine opens the font with its metrics file.
  eng::T1READER reader(target.c_str());
  eng::FONT* raw = new eng::FONT(1);
  EXPECT_EQ(reader.ReadFont(&raw, nullptr, 0), 1);
  std::unique_ptr<eng::FONT> font(raw);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->MasterCount(), 2);
  EXPECT_EQ(eng::ReadMMM(font.get(), metrics.c_str(), eng::mmm::kPartNames | eng::mmm::kPartKerning), 0);
  for (Obj d : docs) {
    MMDetachDocument(d);
    ObjectRelease(d);
  }
}

TEST_F(PSFontGeneratorTest, NonBreakingSpaceTakesTheSpacesWidth) {
  checkLeaks_ = false;
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  Obj chars = TagDictGet(font, tag::chars);
  // No space: both made, the non-breaking space as wide as the new space.
  int32_t space = -2, nbsp = -2;
  EnsureNonBreakingSpace(font, &space, &nbsp);
  ASSERT_GE(space, 0);
  EXPECT_TRUE(LODictKnown(chars, space));
  if (nbsp >= 0) {
    ASSERT_TRUE(LODictKnown(chars, nbsp));
    EXPECT_EQ(TagDictGetMReal(LODictGet(chars, nbsp), tag::width), TagDictGetMReal(LODictGet(chars, space), tag::width));
    // A space of its own width: a new non-breaking space copies it; an
    // existing one stays.
    Send<sel::LODictRemove_t>(chars, nbsp);
    TagDictPutMReal(LODictGet(chars, space), tag::width, 0, 40 * 65536);
    EnsureNonBreakingSpace(font, &space, &nbsp);
    EXPECT_EQ(TagDictGetMReal(LODictGet(chars, nbsp), tag::width), 40 * 65536);
    TagDictPutMReal(LODictGet(chars, space), tag::width, 0, 50 * 65536);
    EnsureNonBreakingSpace(font, &space, &nbsp);
    EXPECT_EQ(TagDictGetMReal(LODictGet(chars, nbsp), tag::width), 40 * 65536);
  }
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip
