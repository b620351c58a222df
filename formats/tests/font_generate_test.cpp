// TrueType::GenerateFont and OpenType::GenerateFont: a real TrueType font
// from an opened DejaVu Sans read back by FreeType and OTS, the request
// reaching the engine (sizes, formats, feature words), engine statuses as
// failures, and a failed run leaving an earlier file of the name alone.
// What generation keeps of the outlines: every glyph of DejaVu Sans and
// Nimbus Sans, opened through the engine and the transfer bridge and
// generated as TrueType and OpenType-CFF, drawn by FreeType at 64 ppem
// against the same glyph (by name) of the source.  The drawings are of the
// exact areas (kip/testing/freetype_area.h), so quadratic and cubic
// outlines of one shape agree; a glyph that loses or moves a piece, or
// whose curves are re-aimed on the way, falls below the line.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/postscript/pfm.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/model_services.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/ps_array.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "recording_services.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

std::string SlurpFontGenerate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the engine was asked, and what it answers.
struct SaveLog {
  int calls = 0;
  EngineSaveRequest last;
  int32_t answer = 0;
  bool writeFirst = false;  // the engine writes the target, then fails
};
SaveLog gSave;

int32_t RecordingSave(const EngineSaveRequest& request, eng::bv2kip_transfer*) {
  ++gSave.calls;
  gSave.last = request;
  if (gSave.writeFirst) std::ofstream(request.path, std::ios::binary) << "partial";
  return gSave.answer;
}

// Every glyph of `output` (by name) against `source`'s at 64 ppem: ink IoU
// at least 0.99.  Only invisible glyphs may go by another name (the
// generators give the required null and carriage-return glyphs theirs).
void ExpectEveryGlyphKept(const std::string& source, const std::string& output) {
  SCOPED_TRACE(output);
  constexpr double kLine = 0.99;
  FreeTypeArea src(source), out(output);
  ASSERT_TRUE(src.ok() && out.ok());
  std::map<std::string, int> byName;
  for (int i = 0; i < out.GlyphCount(); ++i) byName.emplace(out.GlyphName(i), i);
  const double srcScale = 64.0 / src.UnitsPerEm(), outScale = 64.0 / out.UnitsPerEm();
  int below = 0, lost = 0;
  double lowest = 1;
  std::string worst;
  for (int i = 0; i < src.GlyphCount(); ++i) {
    const std::string name = src.GlyphName(i);
    const std::vector<uint8_t> want = src.Render(i, srcScale, 64, 64, 256, 192);
    auto it = byName.find(name);
    if (it == byName.end()) {
      if (InkIoU(want, std::vector<uint8_t>(want.size(), 0)) < 1 && ++lost <= 10)
        ADD_FAILURE() << name << " is missing from the output";
      continue;
    }
    const double iou = InkIoU(out.Render(it->second, outScale, 64, 64, 256, 192), want);
    lowest = std::min(lowest, iou);
    if (iou < kLine && ++below <= 10) worst += name + "=" + std::to_string(iou) + " ";
  }
  EXPECT_EQ(below, 0) << "glyphs below an ink IoU of " << kLine << " at 64 ppem: " << worst;
  std::printf("%s: lowest ink IoU %.4f over %d glyphs\n", output.c_str(), lowest, src.GlyphCount());
}

class GenerateTest : public FontFilesTest {
 protected:
  void SetUp() override {
    FontFilesTest::SetUp();
    gSave = SaveLog{};
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
    for (int32_t code : {65, 66}) FontGetChar(font_, code, nullptr, 1);
  }
  void TearDown() override {
    SetEngineSaveRoutineForTesting(nullptr);
    SetFontFileHooks({});
    ObjectRelease(doc_);
    FontFilesTest::TearDown();
  }
  template <typename F>
  static CaughtFailure Run(F&& f) {
    return CatchFailure(f);
  }
  // Opens `source` through FontOpen and generates it into the work folder
  // as TrueType and/or OpenType-CFF; answers the files written.
  std::vector<std::string> OpenAndGenerate(const std::string& source, bool trueType, bool openType,
                                           bool glyphNameLayout = false) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
    Obj font = nullptr;
    const CaughtFailure f = Run([&] { font = FontRW::FontOpen(doc, file); });
    ObjectRelease(file);
    EXPECT_FALSE(f.failed) << f.code;
    std::vector<std::string> written;
    for (const bool asOpenType : {false, true}) {
      if (f.failed || (asOpenType ? !openType : !trueType)) continue;
      GenerationRequest request;
      request.targetPath = dir_ + (asOpenType ? "/Generated.otf" : "/Generated.ttf");
      request.flags = asOpenType ? 0 : kGenerateTrueTypeName;
      request.glyphNameLayout = glyphNameLayout;
      const CaughtFailure g = Run([&] {
        if (asOpenType)
          OpenType::GenerateFont(font, request);
        else
          TrueType::GenerateFont(font, request);
      });
      EXPECT_FALSE(g.failed) << request.targetPath << ": " << g.code;
      if (!g.failed) written.push_back(request.targetPath);
    }
    if (!f.failed)
      if (Obj opened = TagDictGet(font, tag::document); opened != doc) ObjectRelease(opened);
    ObjectRelease(doc);
    return written;
  }

  RecordingServices services_;
  Obj doc_ = nullptr;
  Obj font_ = nullptr;
};

// "Generate OpenType Layout code automatically" for TrueType: Liberation
// Sans's superior and inferior figures come from their names, compiled into
// the font's GSUB; the work file is gone afterwards.
TEST_F(GenerateTest, TrueTypeTakesTheGlyphNameLayout) {
  std::string source;
  KIP_REQUIRE_FONT(source, "LiberationSans-Regular.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  checkLeaks_ = false;  // the loader interns names for the program
  const std::vector<std::string> outputs = OpenAndGenerate(source, true, false, true);
  ASSERT_EQ(outputs.size(), 1u);
  bool ok = false;
  const std::string printed = RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\ng = TTFont(sys.argv[1])['GSUB'].table\n"
      "m = {}\nfor r in g.FeatureList.FeatureRecord:\n"
      "    for i in r.Feature.LookupListIndex:\n"
      "        for st in g.LookupList.Lookup[i].SubTable:\n"
      "            for a, b in getattr(st, 'mapping', {}).items():\n"
      "                m.setdefault(r.FeatureTag, {})[a] = b\n"
      "print(m['sups']['four'], m['subs']['four'])\n",
      {outputs[0]}, &ok);
  EXPECT_TRUE(ok) << printed;
  EXPECT_NE(printed.find("four.sups four.subs"), std::string::npos) << printed;
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".~fea") << e.path();
}

TEST_F(GenerateTest, TheRequestReachesTheEngineAndItsStatusComesBackWithValueZero) {
  SetEngineSaveRoutineForTesting(&RecordingSave);
  GenerationRequest request;
  request.targetPath = dir_ + "/" + std::string(300, 'n') + ".ttf";  // paths of any length
  for (int i = 0; i < 60; ++i) request.sizes.push_back(static_cast<int16_t>(8 + i));
  request.flags = kGenerateTrueTypeName;
  CaughtFailure f = Run([&] { TrueType::GenerateFont(font_, request); });
  EXPECT_FALSE(f.failed) << f.code;
  ASSERT_EQ(gSave.calls, 1);
  EXPECT_EQ(gSave.last.path, request.targetPath);
  EXPECT_EQ(gSave.last.format, 4);
  ASSERT_EQ(gSave.last.sizes.size(), 48u) << "more than 48 sizes pass 48";
  EXPECT_EQ(gSave.last.sizes.front(), 8);
  EXPECT_EQ(gSave.last.sizes.back(), 55);

  gSave.answer = 5100;
  request.sizes.clear();
  f = Run([&] { OpenType::GenerateFont(font_, request); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 5100);
  EXPECT_EQ(f.value, 0);
  EXPECT_EQ(gSave.last.format, 7);
  EXPECT_EQ(gSave.last.runPrePass, 1);
  EXPECT_EQ(gSave.last.hasFeatureFile + gSave.last.noFeatureFile, 1);

  // The engine's cancel is the silent cancel; its memory codes -108;
  // geometry it cannot take (-2, 10006) 12060.
  for (const auto& [status, code, value] :
       std::vector<std::tuple<int32_t, int16_t, int32_t>>{{eng::kErrCancelled, 0, 0x10000},
                                                          {eng::kErrPoolExhausted, -108, 0},
                                                          {eng::kErrNotAvailable, 10009, 0},
                                                          {-2, 12060, 0}}) {
    gSave.answer = status;
    f = Run([&] { TrueType::GenerateFont(font_, request); });
    EXPECT_EQ(f.code, code) << status;
    EXPECT_EQ(f.value, value) << status;
  }
}

// A status the error texts do not name (the TrueType build's refusal, 3)
// is the generation's own failure, and the errors of the report beside the
// target reach the user.
TEST_F(GenerateTest, AnUnnamedStatusFailsAsNotGeneratedAndShowsTheReportedCause) {
  SetEngineSaveRoutineForTesting(&RecordingSave);
  GenerationRequest request;
  request.targetPath = dir_ + "/Refused.ttf";
  std::ofstream(dir_ + "/Refused.ttf.problems.txt", std::ios::binary)
      << "[WARNING] a note\r\n[ERROR] \"NameMe.154\": its advance width leaves 16 bits after scaling\r\n";
  gSave.answer = 3;
  CaughtFailure f = Run([&] { TrueType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, kFailNotGenerated);
  ASSERT_EQ(services_.alerts.size(), 1u);
  ASSERT_EQ(services_.alerts[0].arguments.size(), 1u);
  EXPECT_EQ(services_.alerts[0].arguments[0],
            "The font could not be generated: \"NameMe.154\": its advance width leaves 16 bits after scaling");
  EXPECT_EQ(services_.alerts[0].flags, 0x30u) << "the error icon";
  // Named statuses keep their code; without a report nothing is shown.
  std::remove((dir_ + "/Refused.ttf.problems.txt").c_str());
  gSave.answer = 5101;
  f = Run([&] { OpenType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, 5101);
  EXPECT_EQ(services_.alerts.size(), 1u);
}

// The report's errors ([ERROR], [FATAL]) and warnings are counted apart,
// a group counting its times; the message names only what is there.
TEST_F(GenerateTest, TheReportCountsErrorsAndWarningsApart) {
  const GenerationReportSummary s = SummarizeGenerationReport(
      "[NOTE] kept\n[WARNING] one\n[WARNING] many (3 times: a, b, c)\n[ERROR] bad <x>\n[FATAL] worse\n");
  EXPECT_EQ(s.errors, 2);
  EXPECT_EQ(s.warnings, 4);
  EXPECT_EQ(GenerationReportMessage(s, "A.otf"), "\"A.otf\" was generated with 2 errors and 4 warnings.");
  const struct {
    int64_t errors, warnings;
    const char* message;
  } cases[] = {{0, 1, "\"A.otf\" was generated with 1 warning."},
               {1, 0, "\"A.otf\" was generated with 1 error."},
               {0, 0, "\"A.otf\" was generated."}};
  for (const auto& c : cases) {
    GenerationReportSummary one;
    one.errors = c.errors;
    one.warnings = c.warnings;
    EXPECT_EQ(GenerationReportMessage(one, "A.otf"), c.message);
  }
}

// While held (the progress window is up) the generation's alerts wait, and
// Show tells them in order.
TEST_F(GenerateTest, HeldAlertsWaitForShow) {
  SetEngineSaveRoutineForTesting(&RecordingSave);
  GenerationRequest request;
  request.targetPath = dir_ + "/Held.ttf";
  std::ofstream(request.targetPath + ".problems.txt", std::ios::binary) << "[ERROR] the cause\n";
  gSave.answer = 3;
  GenerationAlertsHeld held;
  const CaughtFailure f = Run([&] { TrueType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, kFailNotGenerated);
  EXPECT_TRUE(services_.alerts.empty()) << "nothing shows while held";
  held.Show();
  ASSERT_EQ(services_.alerts.size(), 1u);
  EXPECT_EQ(services_.alerts[0].arguments.at(0), "The font could not be generated: the cause");
  held.Show();
  EXPECT_EQ(services_.alerts.size(), 1u) << "each once";
}

TEST_F(GenerateTest, AFailedOpenTypeRunKeepsAnEarlierFileAndTakesAwayOnlyItsOwn) {
  SetEngineSaveRoutineForTesting(&RecordingSave);
  GenerationRequest request;
  request.targetPath = dir_ + "/Sample.otf";
  std::ofstream(request.targetPath, std::ios::binary) << "earlier";
  gSave.answer = eng::kErrNotAvailable;
  CaughtFailure f = Run([&] { OpenType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, 10009);
  EXPECT_EQ(SlurpFontGenerate(request.targetPath), "earlier");

  // A run that wrote the file itself and then failed leaves nothing.
  fs::remove(request.targetPath);
  gSave.writeFirst = true;
  gSave.answer = 5101;
  f = Run([&] { OpenType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, 5101);
  EXPECT_FALSE(fs::exists(request.targetPath));
}

TEST_F(GenerateTest, SigningAskedWithoutASignerFailsBeforeWritingAndLicenceGoesToTheNewFile) {
  SetEngineSaveRoutineForTesting(&RecordingSave);
  GenerationRequest request;
  request.targetPath = dir_ + "/Signed.ttf";
  services_.preferences[kPrefSignGeneratedFonts] = 1;
  CaughtFailure f = Run([&] { TrueType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, 10009);
  EXPECT_EQ(gSave.calls, 0);
  f = Run([&] { OpenType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, 10009);
  EXPECT_EQ(gSave.calls, 0);

  static std::vector<std::string> touched;
  touched.clear();
  FontFileHooks hooks;
  hooks.saveEPARFromFont = [](Obj, const std::string& path) { touched.push_back("epar " + path); };
  hooks.signFontFile = [](Obj, const std::string& path) -> int32_t {
    touched.push_back("sign " + path);
    return 5004;
  };
  SetFontFileHooks(hooks);
  f = Run([&] { TrueType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, 5004) << "never an unsigned success";
  EXPECT_EQ(touched, (std::vector<std::string>{"epar " + request.targetPath, "sign " + request.targetPath}));
  // A complete OpenType font whose signing failed stays, unsigned, as the
  // TrueType one does; the failure is still raised.
  gSave.writeFirst = true;
  gSave.answer = 0;
  request.targetPath = dir_ + "/Signed.otf";
  f = Run([&] { OpenType::GenerateFont(font_, request); });
  EXPECT_EQ(f.code, 5004);
  EXPECT_TRUE(fs::exists(request.targetPath)) << "the unsigned font is kept";
}

// A feature work file that cannot be made beside the target: the
// transfer is not built, the engine is not called, nothing is touched.
TEST_F(GenerateTest, ATransferThatCannotBeBuiltRaisesAndTouchesNothing) {
  SetEngineSaveRoutineForTesting(&RecordingSave);
  static int eparCalls = 0;
  eparCalls = 0;
  FontFileHooks hooks;
  hooks.saveEPARFromFont = [](Obj, const std::string&) { ++eparCalls; };
  SetFontFileHooks(hooks);
  GenerationRequest request;
  request.targetPath = dir_ + "/Blocked.otf";
  request.glyphNameLayout = true;
  std::ofstream(request.targetPath, std::ios::binary) << "earlier";
  std::ofstream(request.targetPath + ".~fea") << "in the way";
  const CaughtFailure f = Run([&] { OpenType::GenerateFont(font_, request); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(gSave.calls, 0);
  EXPECT_EQ(eparCalls, 0) << "no licence data into a file this run did not write";
  EXPECT_EQ(SlurpFontGenerate(request.targetPath), "earlier");
}

// The least file naming: the font's file name beside its document; a
// folder that cannot be written is failure 5.
class ReadOnlyFolders : public DefaultPathService {
 public:
  bool PathAccessCheck(const std::string& path, PathAccess access) override {
    if ((access & kPathWrite) && path.rfind(denied, 0) == 0) return false;
    return DefaultPathService::PathAccessCheck(path, access);
  }
  std::string denied = "/nowhere";
};

TEST_F(GenerateTest, WithoutATargetTheFileGoesBesideTheDocument) {
  SetEngineSaveRoutineForTesting(&RecordingSave);
  TagDictPutPSString(font_, tag::PostScriptFontName, 0, "Sample-Bold");
  TagDictPutObj(doc_, tag::file, kTagPutAdopt,
                Send<sel::NewMFile_t>(kClass_MFile, (dir_ + "/Sample.kip").c_str(), nullptr));
  CaughtFailure f = Run([&] { TrueType::GenerateFont(font_, GenerationRequest{}); });
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_EQ(gSave.last.path.rfind(dir_ + "/", 0), 0u) << gSave.last.path;
  EXPECT_EQ(fs::path(gSave.last.path).extension(), ".ttf");

  ReadOnlyFolders readOnly;
  readOnly.denied = dir_;
  SetPathService(&readOnly);
  gSave.calls = 0;
  f = Run([&] { OpenType::GenerateFont(font_, GenerationRequest{}); });
  SetPathService(&services_);
  EXPECT_EQ(f.code, kFailAccessDenied);
  EXPECT_EQ(gSave.calls, 0);
}

// The real engine: DejaVu Sans opened, generated as TrueType, read back.
TEST_F(GenerateTest, DejaVuSansGeneratesATrueTypeFontOthersRead) {
  std::string source, ots;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
  Obj font = nullptr;
  CaughtFailure f = Run([&] { font = FontRW::FontOpen(doc, file); });
  ObjectRelease(file);
  ASSERT_FALSE(f.failed) << f.code;
  Obj opened = TagDictGet(font, tag::document);
  GenerationRequest request;
  request.targetPath = dir_ + "/DejaVuSans-Generated.ttf";
  request.flags = kGenerateTrueTypeName;
  f = Run([&] { TrueType::GenerateFont(font, request); });
  EXPECT_FALSE(f.failed) << f.code;
  const int32_t chars = PsOpLength(TagDictGet(font, tag::chars));
  if (opened != doc) ObjectRelease(opened);
  ObjectRelease(doc);
  ASSERT_FALSE(f.failed);

  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, request.targetPath.c_str(), 0, &face), 0);
  EXPECT_GE(face->num_glyphs, chars);
  EXPECT_NE(FT_Get_Char_Index(face, 'a'), 0u);
  EXPECT_NE(FT_Get_Char_Index(face, 0xC5), 0u);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  const std::string command = ots + " '" + request.targetPath + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "ots-sanitize refuses the generated font";
  ExpectEveryGlyphKept(source, request.targetPath);
}

TEST_F(GenerateTest, DejaVuSansKeepsEveryGlyphInOpenType) {
  std::string source;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  for (const std::string& output : OpenAndGenerate(source, false, true)) ExpectEveryGlyphKept(source, output);
}

TEST_F(GenerateTest, NimbusSansKeepsEveryGlyphInTrueTypeAndOpenType) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  const std::vector<std::string> outputs = OpenAndGenerate(source, true, true);
  EXPECT_EQ(outputs.size(), 2u);
  for (const std::string& output : outputs) ExpectEveryGlyphKept(source, output);
}

// The sfnt tags of a font file's table directory.
std::vector<std::string> TableTags(const std::string& path) {
  const std::string bytes = SlurpFontGenerate(path);
  std::vector<std::string> tags;
  if (bytes.size() < 12) return tags;
  const size_t tables = (static_cast<uint8_t>(bytes[4]) << 8) | static_cast<uint8_t>(bytes[5]);
  for (size_t i = 0; i < tables && 12 + 16 * i + 4 <= bytes.size(); ++i) tags.push_back(bytes.substr(12 + 16 * i, 4));
  return tags;
}

// A vertical font (a CJK font's way) whose glyphs all share one vertical
// metric: origin 880, advance height 1000, each glyph's top side bearing
// taking up its own height.  Written by fontTools as TrueType or CFF.
constexpr const char* kVerticalFontScript = R"(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
path, cff = sys.argv[1], sys.argv[2] == "cff"
names = [".notdef", "uni4E00", "uni4E8C"]
tops = {".notdef": 700, "uni4E00": 500, "uni4E8C": 820}
fb = FontBuilder(1000, isTTF=not cff)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({0x4E00: "uni4E00", 0x4E8C: "uni4E8C"})
def draw(pen, top):
    pen.moveTo((100, 0)); pen.lineTo((100, top)); pen.lineTo((900, top)); pen.lineTo((900, 0)); pen.closePath()
if cff:
    glyphs = {}
    for n in names:
        pen = T2CharStringPen(1000, None)
        draw(pen, tops[n])
        glyphs[n] = pen.getCharString()
    fb.setupCFF("KipVertical-Regular", {"FullName": "Kip Vertical"}, glyphs, {})
else:
    glyphs = {}
    for n in names:
        pen = TTGlyphPen(None)
        draw(pen, tops[n])
        glyphs[n] = pen.glyph()
    fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({n: (1000, 100) for n in names})
fb.setupHorizontalHeader(ascent=880, descent=-120)
fb.setupVerticalMetrics({n: (1000, 880 - tops[n]) for n in names})
fb.setupVerticalHeader(ascent=500, descent=-500)
if cff:
    fb.setupVerticalOrigins({}, 880)
fb.setupNameTable({"familyName": "Kip Vertical", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
fb.setupPost()
fb.save(path)
)";

// The reader's vertical flag goes through the transfer: a font whose
// glyphs all share one vertical metric keeps vhea and vmtx (and VORG in
// OpenType-CFF) without the save option, whatever its outlines.
TEST_F(GenerateTest, AVerticalFontWithOneSharedMetricKeepsItsVerticalTables) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  for (const char* flavour : {"ttf", "cff"}) {
    SCOPED_TRACE(flavour);
    const std::string source = dir_ + "/Vertical-" + flavour + (std::string(flavour) == "cff" ? ".otf" : ".ttf");
    bool ok = false;
    const std::string printed = RunPythonScript(kVerticalFontScript, {source, flavour}, &ok);
    ASSERT_TRUE(ok) << printed;
    const std::vector<std::string> outputs = OpenAndGenerate(source, true, true);
    ASSERT_EQ(outputs.size(), 2u);
    for (const std::string& output : outputs) {
      SCOPED_TRACE(output);
      const std::vector<std::string> tags = TableTags(output);
      auto has = [&](const char* tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); };
      EXPECT_TRUE(has("vhea"));
      EXPECT_TRUE(has("vmtx"));
      if (output.ends_with(".otf")) EXPECT_TRUE(has("VORG"));
      // The metric itself: advance height 1000 for the source's glyphs
      // (the generators' own added glyphs have none).
      if (has("vmtx")) {
        const std::string dump = RunPythonScript(
            "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
            "m = f['vmtx'].metrics\nprint([m[n][0] for n in ('uni4E00', 'uni4E8C')])\n",
            {output});
        EXPECT_EQ(dump, "[1000, 1000]\n");
      }
      std::remove(output.c_str());
    }
  }
}

// Components turned, flipped and scaled under each offset flag: opened
// and generated both ways, each glyph is drawn where FreeType draws the
// source's.
TEST_F(GenerateTest, TransformedComponentsKeepTheirPlaceInTrueTypeAndOpenType) {
  const std::string source = std::string(KIP_TEST_DATA_DIR) + "/tt_offsets.ttf";
  const std::vector<std::string> outputs = OpenAndGenerate(source, true, true);
  EXPECT_EQ(outputs.size(), 2u);
  for (const std::string& output : outputs) ExpectEveryGlyphKept(source, output);
}

// OpenType through the kit: a finished font OTS accepts, or (while the
// kit cannot run) a failure that leaves the earlier file as it was.
TEST_F(GenerateTest, OpenTypeThroughTheKitWritesAFontOrLeavesTheEarlierFile) {
  std::string ots;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  GenerationRequest request;
  request.targetPath = dir_ + "/Sample.otf";
  std::ofstream(request.targetPath, std::ios::binary) << "earlier";
  const CaughtFailure f = Run([&] { OpenType::GenerateFont(font_, request); });
  if (f.failed) {
    EXPECT_EQ(SlurpFontGenerate(request.targetPath), "earlier") << f.code;
  } else {
    const std::string command = ots + " '" + request.targetPath + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // A font without vertical metrics of its own gets no vertical tables:
    // every glyph comes from the editor at the font's ascent and descent.
    const std::string bytes = SlurpFontGenerate(request.targetPath);
    ASSERT_GE(bytes.size(), 12u);
    const size_t tables = (static_cast<uint8_t>(bytes[4]) << 8) | static_cast<uint8_t>(bytes[5]);
    for (size_t i = 0; i < tables && 12 + 16 * i + 4 <= bytes.size(); ++i) {
      const std::string tag = bytes.substr(12 + 16 * i, 4);
      EXPECT_TRUE(tag != "vhea" && tag != "vmtx" && tag != "VORG") << tag;
    }
  }
}

// Windows Type 1 with AFM, PFM and INF: NimbusSans-Regular.t1 opened and
// generated through the engine's Type 1 driver; t1disasm reads the font,
// afmLib the AFM, the engine's reader the PFM.  A companion that cannot be
// written fails the generation with 5 and leaves older companions whole.
TEST_F(GenerateTest, WindowsType1WritesItsMetricsFilesBesideTheFont) {
  std::string source, t1disasm;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(t1disasm, "t1disasm");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
  Obj font = nullptr;
  CaughtFailure f = Run([&] { font = FontRW::FontOpen(doc, file); });
  ObjectRelease(file);
  ASSERT_FALSE(f.failed) << f.code;
  Obj opened = TagDictGet(font, tag::document);
  GenerationRequest request;
  request.targetPath = dir_ + "/Book.pfb";
  request.flags = 0x82;
  request.type1Companions = kType1CompanionAfm | kType1CompanionPfm | kType1CompanionInf;
  f = Run([&] { GenerateType1ThroughEngine(font, request); });
  ASSERT_FALSE(f.failed) << f.code;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Overlapping hints get replacement programs: the run has nothing to
  // report.
  EXPECT_EQ(names, (std::vector<std::string>{"Book.afm", "Book.inf", "Book.pfb", "Book.pfm"}));
  bool ok = false;
  const std::string program = RunCommand("'" + t1disasm + "' '" + dir_ + "/Book.pfb'", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(program.find("/FontName /NimbusSans-Regular def"), std::string::npos) << program.substr(0, 500);
  const std::string afm = RunPythonScript(R"(
import sys
from fontTools import afmLib
f = afmLib.AFM(sys.argv[1])
print(f.FontName, len(f.chars()), len(f.kernpairs()), f["A"][1])
print(f.FullName + "|" + f.FamilyName)
)",
                                          {dir_ + "/Book.afm"});
  EXPECT_EQ(afm.rfind("NimbusSans-Regular ", 0), 0u) << afm;
  EXPECT_NE(afm.find("\nNimbus Sans Regular|Nimbus Sans\n"), std::string::npos) << "names keep their spaces: " << afm;
  EXPECT_NE(afm.find(" 667\n"), std::string::npos) << afm;
  eng::FONTINFO info;
  info.encoding = std::make_unique<eng::ENCODING>();
  info.encoding->SetName(65, "A");
  ASSERT_EQ(eng::ReadPFM(&info, (dir_ + "/Book.pfm").c_str()), 0);
  ASSERT_NE(info.fontName, nullptr);
  EXPECT_STREQ(info.fontName, "NimbusSans-Regular");
  std::ifstream inf(dir_ + "/Book.inf", std::ios::binary);
  std::string infText((std::istreambuf_iterator<char>(inf)), std::istreambuf_iterator<char>());
  EXPECT_EQ(infText.rfind("FontName (NimbusSans-Regular)\n", 0), 0u) << infText;
  EXPECT_EQ(infText.find('\r'), std::string::npos) << "LF line ends";

  // ASCII Type 1 with the AFM only: a PFA beside it.
  request.targetPath = dir_ + "/Ascii.pfa";
  request.flags = 0x83;
  request.type1Companions = kType1CompanionAfm;
  f = Run([&] { GenerateType1ThroughEngine(font, request); });
  EXPECT_FALSE(f.failed) << f.code;
  EXPECT_TRUE(fs::exists(dir_ + "/Ascii.afm"));
  EXPECT_FALSE(fs::exists(dir_ + "/Ascii.pfm"));

  // The AFM cannot be written (a folder holds its name): failure 5, the
  // older INF and PFM stay byte for byte.
  fs::remove(dir_ + "/Book.afm");
  fs::create_directory(dir_ + "/Book.afm");
  {
    std::ofstream older(dir_ + "/Book.inf", std::ios::binary);
    older << "older";
  }
  request.targetPath = dir_ + "/Book.pfb";
  request.flags = 0x82;
  const std::string pfmBefore = [&] {
    std::ifstream in(dir_ + "/Book.pfm", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  request.type1Companions = kType1CompanionAfm;
  f = Run([&] { GenerateType1ThroughEngine(font, request); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailAccessDenied);
  std::ifstream older(dir_ + "/Book.inf", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(older)), std::istreambuf_iterator<char>()), "older");
  std::ifstream pfm(dir_ + "/Book.pfm", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(pfm)), std::istreambuf_iterator<char>()), pfmBefore);
  // Other PostScript outputs are not this road's.
  request.flags = 0x84;
  f = Run([&] { GenerateType1ThroughEngine(font, request); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, static_cast<int16_t>(eng::kErrNotAvailable));
  if (opened != doc) ObjectRelease(opened);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
