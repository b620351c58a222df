// Multiple-master programs: the fragments, the blended charstrings, and
// whole fonts made from NimbusSans masters scaled in x and y, opened by
// FreeType as multiple masters and drawn at instances against the source
// drawn scaled, run by Ghostscript through the font's own findfont, and
// decoded by t1disasm.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/encodings/encodings.h"
#include "kip/model/char_edit.h"
#include "kip/model/clusters.h"
#include "kip/model/encoding.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/font_write.h"
#include "kip/postscript/multi_master.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "pfb_segments.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

std::vector<MMRecord> Records(std::initializer_list<std::pair<int, std::vector<int16_t>>> list) {
  std::vector<MMRecord> out;
  for (const auto& [op, operands] : list) out.push_back({static_cast<int16_t>(op), operands});
  return out;
}

// The numbers and commands of a plain charstring as text.
std::string Disassemble(const std::string& plain) {
  static const char* const kNames[25] = {"rlineto", "rrcurveto", "hstem", "vstem", "vmoveto", "hlineto",
                                         "vlineto", "closepath", "callsubr", "return", "hsbw", "endchar",
                                         "rmoveto", "hmoveto", "vhcurveto", "hvcurveto", "dotsection",
                                         "vstem3", "hstem3", "seac", "sbw", "div", "callothersubr", "pop",
                                         "setcurrentpoint"};
  std::string t;
  for (const MMRecord& r : MMDecodeCharString(plain)) {
    for (int16_t v : r.operands) t += std::to_string(v) + " ";
    t += r.op >= 0 ? kNames[r.op] : "?";
    t += " ";
  }
  if (!t.empty()) t.pop_back();
  return t;
}

TEST(MultiMasterCharStrings, MergedOperationsBlendWhatDiffers) {
  struct Case {
    std::vector<std::vector<MMRecord>> streams;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{Records({{10, {0, 500}}}), Records({{10, {0, 600}}})}, "0 500 0 100 8 callsubr hsbw"},
      {{Records({{2, {10, 50}}}), Records({{2, {10, 50}}})}, "10 50 hstem"},
      // A line as a curve with its controls on its ends: horizontal when
      // no master moves up or down.
      {{Records({{1, {0, 0, 40, 0, 0, 0}}}), Records({{1, {0, 0, 50, 0, 0, 0}}})}, "40 10 7 callsubr hlineto"},
      {{Records({{1, {0, 0, 0, -30, 0, 0}}}), Records({{1, {0, 0, 0, -30, 0, 0}}})}, "-30 vlineto"},
      {{Records({{1, {0, 10, 20, 30, 40, 0}}}), Records({{1, {0, 11, 20, 30, 44, 0}}})},
       "10 20 30 40 1 0 0 4 10 callsubr vhcurveto"},
      {{Records({{1, {5, 0, 20, 30, 0, 7}}}), Records({{1, {5, 0, 20, 30, 0, 7}}})}, "5 20 30 7 hvcurveto"},
      {{Records({{12, {3, 4}}, {7, {}}, {11, {}}}), Records({{12, {3, 5}}, {7, {}}, {11, {}}})},
       "3 4 0 1 8 callsubr rmoveto closepath endchar"},
  };
  for (const Case& c : cases) EXPECT_EQ(Disassemble(MMMergeStreams(c.streams)), c.text) << c.text;
  // Sixteen masters blend one value a call: Subr 7 only.
  std::vector<std::vector<MMRecord>> sixteen;
  for (int m = 0; m < 16; ++m)
    sixteen.push_back(Records({{1, {static_cast<int16_t>(m), 1, 2, 3, 4, static_cast<int16_t>(m)}}, {10, {0, static_cast<int16_t>(500 + m)}}}));
  const std::string merged = Disassemble(MMMergeStreams(sixteen));
  for (const char* call : {" 8 callsubr", " 9 callsubr", " 10 callsubr"}) EXPECT_EQ(merged.find(call), std::string::npos);
  EXPECT_NE(merged.find(" 7 callsubr"), std::string::npos);
  // A hint replacement one master lacks: the first master that differs,
  // and both streams side by side in the dump.
  const std::vector<std::vector<MMRecord>> differ = {Records({{10, {0, 500}}, {8, {4}}, {11, {}}}),
                                                     Records({{10, {0, 600}}, {11, {}}})};
  EXPECT_EQ(MMCompareStreams(differ), 1);
  const std::string dump = MMDumpStreams(differ, 65, "A", 1);
  EXPECT_EQ(dump,
            "Character 65 (A) failed compatibility check in font 2 (Check your hinting)\n"
            "hsbw 0 500 \nhsbw 0 600 \n-----\ncallsubr 4 \nendchar \n-----\n");
  // An operation the table does not know fails with 12000.
  const std::vector<std::vector<MMRecord>> unknown = {Records({{20, {1, 2, 3, 4}}}), Records({{20, {1, 2, 3, 4}}})};
  EXPECT_EQ(CatchFailure([&] { MMMergeStreams(unknown); }).code, kFailMMIncompatible);
}

// The text parts of a Type 1 program file: a PFB's text segments, or the
// text before the binary encrypted part (with the line end after "eexec")
// and the trailer from its zeros on.
std::string Type1TextParts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  if (!bytes.empty() && static_cast<uint8_t>(bytes[0]) == 0x80) {
    size_t at = 0;
    while (at + 6 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == 0x80 && bytes[at + 1] != 3) {
      size_t n = 0;
      for (int k = 3; k >= 0; --k) n = n << 8 | static_cast<uint8_t>(bytes[at + 2 + static_cast<size_t>(k)]);
      if (bytes[at + 1] == 1) text += bytes.substr(at + 6, n);
      at += 6 + n;
    }
    return text;
  }
  const size_t eexec = bytes.find("currentfile eexec");
  if (eexec == std::string::npos) return bytes;
  const size_t zeros = bytes.find(std::string(64, '0'), eexec);
  text = bytes.substr(0, std::min(bytes.size(), eexec + 18));
  if (zeros != std::string::npos) text += bytes.substr(zeros);
  return text;
}

class MultiMasterFontTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
    InstallMultiMasterClass();
    MStreamSetLineEnd(kLineEndLF);
    char pattern[] = "/tmp/kip_mm_font_XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  static void TearDownTestSuite() {
    if (std::getenv("KIP_KEEP_TEST_OUTPUT")) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // NimbusSans scaled in x and y, in a document of its own.
  static Obj Master(const std::string& source, float sx, float sy, const char* style) {
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] {
      Obj stream = ObjectRetain(NewFileStreamForPath(source));
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      font = PSFontRead(stream);
      Send<sel::MStreamClose_t>(stream);
      ObjectRelease(stream);
    });
    EXPECT_FALSE(caught.failed) << caught.code;
    if (!font) return nullptr;
    ObjectRetain(NewDocument(font));
    if (sx != 1 || sy != 1) {
      Matrix m;
      MatrixSetScaleFloat(&m, sx, sy);
      Send<sel::Transform_t>(font, &m);
    }
    TagDictPutPSString(font, tag::StyleName, 0, style);
    return font;
  }
  static void Drop(Obj font) {
    if (!font) return;
    Obj doc = TagDictGet(font, tag::document);
    MMDetachDocument(doc);
    ObjectRelease(doc);
  }

  static std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // t1disasm's listing of the program at path.  A raw program (text, then
  // binary eexec, then the zeros) is given to t1disasm as PFB segments:
  // read as a text font, t1disasm ends the encrypted part at the first line
  // of the binary that holds only '0' bytes (taking it for the trailer).
  // The font's UniqueID comes from the model clock, so under load the
  // encrypted bytes change from run to run, and about one program in
  // twenty holds such a line.
  static std::string Disassemble(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string target = path;
    size_t start = bytes.find("eexec");
    while (start != std::string::npos && start + 5 < bytes.size() && bytes[start + 5] != '\r' && bytes[start + 5] != '\n')
      start = bytes.find("eexec", start + 1);
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) != 0x80 && start != std::string::npos &&
        start + 5 < bytes.size()) {
      start += bytes.compare(start + 5, 2, "\r\n") == 0 ? 7 : 6;
      const auto hex = [&](size_t i) { return i < bytes.size() && std::isxdigit(static_cast<unsigned char>(bytes[i])); };
      const size_t zeros = bytes.find(std::string(64, '0'), start);
      if (zeros != std::string::npos && !(hex(start) && hex(start + 1) && hex(start + 2) && hex(start + 3))) {
        // The binary ends at the line break before the first line of zeros.
        const size_t end = zeros > start && (bytes[zeros - 1] == '\n' || bytes[zeros - 1] == '\r') ? zeros - 1 : zeros;
        target = path + ".pfb";
        std::ofstream(target, std::ios::binary) << PfbSegment(1, bytes.substr(0, start))
                                                << PfbSegment(2, bytes.substr(start, end - start))
                                                << PfbSegment(1, bytes.substr(end)) << PfbSegment(3, "");
      }
    }
    return testing::RunCommand("t1disasm '" + target + "' 2>&1", ok);
  }

  static std::string Generate(Obj font, uint32_t kind, const std::string& name) {
    std::string program;
    const CaughtFailure caught = CatchFailure([&] {
      PSFontOutputSetup(font, 1000, kind);
      program = PSFontProgram(font, kind);
    });
    EXPECT_FALSE(caught.failed) << caught.code;
    return Write(name, program);
  }

  // The program's instance at the design coordinates drawn by FreeType
  // against the source drawn scaled: the worst glyph's ink IoU.
  struct Agreement {
    double worst = 0, mean = 0;
    std::string worstName;
  };
  static Agreement AgainstScaled(const std::string& program, const std::string& source,
                                 const std::vector<FT_Long>& design, double sx, double sy) {
    Agreement a;
    std::string* worstName = &a.worstName;
    double sum = 0;
    FT_Library lib = nullptr;
    FT_Init_FreeType(&lib);
    FT_Face mm = nullptr, src = nullptr;
    double worst = 0;
    if (FT_New_Face(lib, program.c_str(), 0, &mm) == 0 && FT_New_Face(lib, source.c_str(), 0, &src) == 0) {
      std::vector<FT_Long> coords = design;
      // -1: the coordinates are those the font starts at.
      EXPECT_LE(FT_Set_MM_Design_Coordinates(mm, static_cast<FT_UInt>(coords.size()), coords.data()), 0);
      // Outlines at 48 pixels in 26.6 units: the blend keeps its fractions
      // (outlines in font units are cut to whole units).
      FT_Set_Pixel_Sizes(mm, 0, 48);
      FT_Set_Pixel_Sizes(src, 0, 48);
      std::map<std::string, FT_UInt> srcIndex;
      char name[128];
      for (FT_Long i = 0; i < src->num_glyphs; ++i)
        if (FT_Get_Glyph_Name(src, static_cast<FT_UInt>(i), name, sizeof name) == 0) srcIndex[name] = static_cast<FT_UInt>(i);
      worst = 1;
      int compared = 0;
      for (FT_Long i = 0; i < mm->num_glyphs; ++i) {
        if (FT_Get_Glyph_Name(mm, static_cast<FT_UInt>(i), name, sizeof name) != 0) continue;
        const auto it = srcIndex.find(name);
        if (it == srcIndex.end() || std::string(name) == ".notdef") continue;
        constexpr FT_Int32 kLoad = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
        if (FT_Load_Glyph(mm, static_cast<FT_UInt>(i), kLoad) != 0) {
          worst = 0;
          *worstName = name;
          continue;
        }
        const auto mine = testing::RenderOutlineArea(lib, &mm->glyph->outline, 1.0 / 64, 8, 16, 80, 80);
        if (FT_Load_Glyph(src, it->second, kLoad) != 0) continue;
        FT_Matrix m{static_cast<FT_Fixed>(std::lround(sx * 65536)), 0, 0, static_cast<FT_Fixed>(std::lround(sy * 65536))};
        FT_Outline_Transform(&src->glyph->outline, &m);
        const auto theirs = testing::RenderOutlineArea(lib, &src->glyph->outline, 1.0 / 64, 8, 16, 80, 80);
        const double iou = testing::InkIoU(mine, theirs);
        ++compared;
        sum += iou;
        if (iou < worst) {
          worst = iou;
          *worstName = name;
        }
      }
      EXPECT_GT(compared, 300);
      a.mean = compared ? sum / compared : 0;
    }
    if (mm) FT_Done_Face(mm);
    if (src) FT_Done_Face(src);
    FT_Done_FreeType(lib);
    a.worst = worst;
    return a;
  }

  static std::string folder_;
};
std::string MultiMasterFontTest::folder_;

TEST_F(MultiMasterFontTest, OneAxisFontOpensAsMultipleMasterAndDrawsItsInstances) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  Obj regular = Master(source, 1, 1, "Regular"), wide = Master(source, 1.25f, 1, "Bold Wide");
  ASSERT_TRUE(regular && wide);
  MMBuildRequest q;
  q.axes[0] = MMBuiltInAxisTexts(3);
  q.masters[0] = regular;
  q.masters[1] = wide;
  q.masterNames[0] = "NimbusSans Regular";
  q.masterNames[1] = "NimbusSans Wide";
  const MMSetup setup = MMBuildSetup(q);
  MMTakeLog();
  Obj mm = TagDictGet(TagDictGet(wide, tag::document), tag::MultiMaster);
  ASSERT_NE(mm, nullptr);
  // The fragments of one axis.
  PSFontOutputSetup(wide, 1000, kPSKindMMRaw);
  // Whole numbers as integers (Ghostscript takes these as integers only).
  EXPECT_EQ(MMWriteDesignPositions(mm), "[0 ][1 ]");
  EXPECT_EQ(MMWriteDesignMap(mm), "[[0 0][1000 1]]");
  EXPECT_EQ(MMWriteAxisTypes(mm), "/Weight ");
  EXPECT_EQ(MMWriteNormalizeProc(mm), "0 sub 1000 div\n");
  EXPECT_EQ(MMWriteConvertProc(mm), "0 index exch\npop \n0 1 1 1 {index add} for 1 exch sub 2 1 roll\n");
  EXPECT_EQ(MMWriteWeightVector(mm), "0.500 0.500 ");
  EXPECT_EQ(MMWriteForceBold(mm), "false true ");
  EXPECT_EQ(MMWriteBlendProc(mm), "0.500 mul add");
  // The blended stems and zones lie between the masters'.
  EXPECT_GT(MMGetSetup(mm)->blueCount, 0);
  EXPECT_GT(MMGetSetup(mm)->stdVW, 0);
  // Vertical stems are widths: the wide master's are the regular's by 1.25,
  // its horizontal stems the regular's, and the blend lies halfway.
  const auto two = [](const std::string& t) {
    double a = 0, b = 0;
    EXPECT_EQ(std::sscanf(t.c_str(), "[%lf %lf", &a, &b), 2) << t;
    return std::pair{a, b};
  };
  const std::string perMasterVW = MMWriteStdStem(mm, false, true), perMasterSnapV = MMWriteStemSnap(mm, false, true);
  for (const std::string& t : {perMasterVW, perMasterSnapV}) {
    const auto [regularVW, wideVW] = two(t);
    EXPECT_GT(regularVW, 50) << t;
    EXPECT_NEAR(wideVW, regularVW * 1.25, 1) << t;
  }
  for (const std::string& t : {MMWriteStdStem(mm, true, true), MMWriteStemSnap(mm, true, true)}) {
    const auto [regularHW, wideHW] = two(t);
    EXPECT_EQ(regularHW, wideHW) << t;
  }
  const std::string blendedVW = MMWriteStdStem(mm, false, false);
  EXPECT_NEAR(std::stod(blendedVW), (two(perMasterVW).first + two(perMasterVW).second) / 2, 1) << blendedVW;
  EXPECT_NEAR(std::stod(MMWriteStemSnap(mm, false, false)), std::stod(blendedVW), 1);
  // Whole programs in both multiple-master forms.
  for (uint32_t kind : {kPSKindMMRaw, kPSKindMMPfb}) {
    const std::string path = Generate(wide, kind, "nimbus_mm_" + std::to_string(kind) + (kind == kPSKindMMPfb ? ".pfb" : ".pfa"));
    EXPECT_FALSE(MMTakeIncompatible(mm)) << MMTakeLog().substr(0, 2000);
    // The text parts end their lines as the program's line-end mode says
    // (LF here, as in the program): no CR, not even after "eexec".
    const std::string parts = Type1TextParts(path);
    EXPECT_NE(parts.find("currentfile eexec\n"), std::string::npos) << kind;
    EXPECT_NE(parts.find("cleartomark"), std::string::npos) << kind;
    EXPECT_EQ(parts.find('\r'), std::string::npos) << kind;
    bool ok = false;
    const std::string text = Disassemble(path, &ok);
    EXPECT_TRUE(ok) << text.substr(0, 400);
    EXPECT_NE(text.find("/WeightVector[0.500 0.500 ]def"), std::string::npos);
    EXPECT_NE(text.find("8 callsubr"), std::string::npos);
    EXPECT_NE(text.find("/FontName /NimbusSansMM def"), std::string::npos);
    for (const std::string& line : {"/StdVW[" + perMasterVW + "]def", "/StemSnapV[" + perMasterSnapV + "]def",
                                    "/StdVW[" + blendedVW + "]def"})
      EXPECT_NE(text.find(line), std::string::npos) << line;
    // FreeType: one axis, its map, and instances equal to the source
    // widened by the design.
    FT_Library lib = nullptr;
    FT_Init_FreeType(&lib);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
    EXPECT_TRUE(FT_HAS_MULTIPLE_MASTERS(face));
    FT_Multi_Master master{};
    ASSERT_EQ(FT_Get_Multi_Master(face, &master), 0);
    EXPECT_EQ(master.num_axis, 1u);
    EXPECT_EQ(master.num_designs, 2u);
    EXPECT_STREQ(master.axis[0].name, "Weight");
    EXPECT_EQ(master.axis[0].minimum, 0);
    EXPECT_EQ(master.axis[0].maximum, 1000);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    // The reader takes the default instance (half of each master) back.
    Obj back = nullptr;
    const CaughtFailure read = CatchFailure([&] {
      Obj stream = ObjectRetain(NewFileStreamForPath(path));
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      back = PSFontRead(stream);
      Send<sel::MStreamClose_t>(stream);
      ObjectRelease(stream);
    });
    ASSERT_FALSE(read.failed) << read.code;
    ASSERT_NE(back, nullptr);
    ObjectRetain(back);
    const auto width = [](Obj font, int32_t code) {
      return TagDictGetMReal(LODictGet(TagDictGet(font, tag::chars), code), tag::width) / 65536.0;
    };
    for (int32_t code : {'W', 'a', 'o'})
      EXPECT_NEAR(width(back, code), (width(regular, code) + width(wide, code)) / 2, 0.51) << code;
    ObjectRelease(back);
    for (const auto& [design, scale] : std::vector<std::pair<FT_Long, double>>{{0, 1}, {250, 1.0625}, {500, 1.125}, {1000, 1.25}}) {
      // The masters' coordinates are whole units, and FreeType cuts each
      // blended value to a whole unit: a thin stem (67 units) may lose
      // nearly a unit on either side against the exact scaling.
      const Agreement a = AgainstScaled(path, source, {design}, scale, 1);
      EXPECT_GE(a.worst, 0.97) << design << " " << a.worstName;
      EXPECT_GE(a.mean, 0.99) << design;
    }
  }
  (void)setup;
  Drop(regular);
  Drop(wide);
}

TEST_F(MultiMasterFontTest, EightBlueZonesKeepSevenAndAMissingCharacterIsLeftOut) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  Obj regular = Master(source, 1, 1, "Regular"), wide = Master(source, 1.25f, 1, "Wide");
  ASSERT_TRUE(regular && wide);
  // Master 0 with eight blue zones (and the baseline zone its own).
  Obj zones = ObjectRetain(NewBlueZone());
  for (int k = 0; k < 8; ++k) {
    BlueZoneRecord z;
    z.kind = 1;
    z.bottom = (100 * k) << 16;
    z.top = (100 * k + 20) << 16;
    ASSERT_TRUE(ZoneListAdd(zones, &z));
  }
  Send<sel::SetFlags_t>(zones, kZonesSetByUser);
  TagDictPutObj(regular, tag::yZones, 0, zones);
  ObjectRelease(zones);
  // One character that the wide master lacks.
  const int32_t lost = 'Q';
  LODictRemove(TagDictGet(wide, tag::chars), lost);
  MMBuildRequest q;
  q.axes[0] = MMBuiltInAxisTexts(4);
  q.masters[0] = regular;
  q.masters[1] = wide;
  MMBuildSetup(q);
  MMTakeLog();
  Obj mm = TagDictGet(TagDictGet(regular, tag::document), tag::MultiMaster);
  const std::string path = Generate(regular, kPSKindMMRaw, "nimbus_mm_zones.pfa");
  EXPECT_EQ(MMGetSetup(mm)->blueCount, 14);
  const std::string log = MMTakeLog();
  EXPECT_NE(log.find("Master 0 has 8 blue zones; only the first 7 are written"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to find character 81 of font 1"), std::string::npos) << log;
  // The report names the glyph and why.
  std::string why;
  EXPECT_TRUE(MMTakeIncompatible(mm, &why));
  EXPECT_EQ(why, "glyph \"Q\" is missing from master 2");
  bool ok = false;
  const std::string text = Disassemble(path, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(text.find("/Q {"), std::string::npos) << "the character is left out";
  EXPECT_NE(text.find("/R {"), std::string::npos);
  Drop(regular);
  Drop(wide);
}

// Masters whose outlines agree but whose hints do not: the glyph is written
// without hints (logged), the others keep theirs.
TEST_F(MultiMasterFontTest, DifferingHintsAreLeftOutOfTheGlyph) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  Obj regular = Master(source, 1, 1, "Regular"), wide = Master(source, 1.25f, 1, "Wide");
  ASSERT_TRUE(regular && wide);
  MMBuildRequest q;
  q.axes[0] = MMBuiltInAxisTexts(3);
  q.masters[0] = regular;
  q.masters[1] = wide;
  MMBuildSetup(q);
  MMTakeLog();
  Obj mm = TagDictGet(TagDictGet(regular, tag::document), tag::MultiMaster);
  int32_t before = 0;
  const CaughtFailure cut = CatchFailure([&] {
    PSFontOutputSetup(regular, 1000, kPSKindMMRaw);  // the hints brought up to date first
    Obj hints = CharGetHints(LODictGet(TagDictGet(wide, tag::chars), 'H'));
    Obj stems = hints ? CharHintList(hints, kHintVStem) : nullptr;
    before = stems ? ArrayGetCount(stems) : 0;
    if (before > 1) Send<sel::ArrayDelete_t>(stems, before - 1, 1);
  });
  ASSERT_FALSE(cut.failed) << cut.code;
  ASSERT_GT(before, 1);
  const std::string path = Generate(regular, kPSKindMMRaw | kPSType1Hints, "nimbus_mm_hints.pfa");
  PSOutput().flags &= ~kPSType1Hints;  // the later tests write without hints
  std::string why;
  EXPECT_FALSE(MMTakeIncompatible(mm, &why)) << why;
  const std::string log = MMTakeLog();
  EXPECT_NE(log.find("Character 72 (H): the masters' hints differ (master 2); it is written without hints."),
            std::string::npos)
      << log.substr(0, 2000);
  bool ok = false;
  const std::string text = Disassemble(path, &ok);
  ASSERT_TRUE(ok);
  const auto glyph = [&](const std::string& name) {
    const size_t at = text.find("/" + name + " {");
    return at == std::string::npos ? std::string() : text.substr(at, text.find("endchar", at) - at);
  };
  EXPECT_FALSE(glyph("H").empty());
  EXPECT_EQ(glyph("H").find("stem"), std::string::npos) << glyph("H");
  EXPECT_NE(glyph("I").find("stem"), std::string::npos) << glyph("I");
  Drop(regular);
  Drop(wide);
}

// The outline check runs on copies: a character with another number of
// paths and one with another number of points are logged and left out;
// inserting points matches the second and writes it, and the master's own
// outline stays as it was.
TEST_F(MultiMasterFontTest, OutlinesAreMatchedOnCopiesAndMismatchesLeftOut) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  Obj regular = Master(source, 1, 1, "Regular"), wide = Master(source, 1.25f, 1, "Wide");
  ASSERT_TRUE(regular && wide);
  Obj chars = TagDictGet(wide, tag::chars);
  const auto borrow = [&](int32_t to, int32_t from) {
    Obj copy = ObjectRetain(CharCloneDeep(LODictGet(chars, from)));
    TagDictPutObj(LODictGet(chars, to), tag::path, 0, TagDictGet(copy, tag::path));
    ObjectRelease(copy);
  };
  borrow('A', 'B');  // two paths against three
  borrow('I', 'L');  // one path of four points against six
  // 'O' drawn the other way round in the wide master: corrected, written.
  Obj wideO = LODictGet(chars, 'O');
  Obj contours = Send<sel::GetPathList_t>(TagDictGet(wideO, tag::path));
  for (int32_t k = 0; k < MListSize(contours); ++k) Send<sel::Reverse_t>(MListAt(contours, k));
  const std::string wideO0 = BuildType1CharString(wideO);
  const auto run = [&](bool insertPoints, const std::string& name) {
    MMBuildRequest q;
    q.axes[0] = MMBuiltInAxisTexts(4);
    q.masters[0] = regular;
    q.masters[1] = wide;
    q.insertPoints = insertPoints;
    MMBuildSetup(q);
    MMTakeLog();
    const std::string path = Generate(regular, kPSKindMMRaw, name);
    bool ok = false;
    const std::string text = Disassemble(path, &ok);
    EXPECT_TRUE(ok);
    return std::pair{MMTakeLog(), text};
  };
  const auto [log, text] = run(false, "nimbus_mm_mismatch.pfa");
  const std::string wideI = BuildType1CharString(LODictGet(chars, 'I'));
  EXPECT_NE(log.find("Character 65 in font 1 has a different number of paths than the other fonts.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Path 1 of character 73 in font 1 has a different # of points.\n"), std::string::npos) << log;
  EXPECT_EQ(text.find("/A {"), std::string::npos);
  EXPECT_EQ(text.find("/I {"), std::string::npos);
  // What t1disasm listed, shown when a glyph is missing from it.
  const auto listed = [](const std::string& t) {
    std::string names;
    int count = 0;
    for (size_t at = t.find("\n/"); at != std::string::npos; at = t.find("\n/", at + 1)) {
      const size_t end = t.find(" {", at);
      if (end == std::string::npos || end - at > 40 || t.find('\n', at + 1) < end) continue;
      if (++count <= 12) names += t.substr(at + 1, end - at - 1) + " ";
    }
    return std::to_string(count) + " glyphs (" + names + "...), " + std::to_string(t.size()) + " bytes: " +
           t.substr(0, 400);
  };
  EXPECT_NE(text.find("/B {"), std::string::npos) << listed(text) << "\nlog: " << log;
  EXPECT_NE(text.find("/O {"), std::string::npos) << listed(text);
  EXPECT_EQ(log.find("character 79"), std::string::npos) << log;
  EXPECT_EQ(log.find("(O)"), std::string::npos) << log;
  const auto [logMatched, textMatched] = run(true, "nimbus_mm_matched.pfa");
  EXPECT_EQ(logMatched.find("character 73"), std::string::npos) << logMatched;
  EXPECT_NE(textMatched.find("/I {"), std::string::npos) << listed(textMatched) << "\nlog: " << logMatched;
  EXPECT_EQ(textMatched.find("/A {"), std::string::npos);
  EXPECT_EQ(BuildType1CharString(LODictGet(chars, 'I')), wideI) << "the master's outline is unchanged";
  EXPECT_EQ(BuildType1CharString(wideO), wideO0);
  Drop(regular);
  Drop(wide);
}

// Ghostscript's coverage of the named glyphs of the font a findfont name
// gives after the program has run (0-255 a pixel; one run per program and
// name, cached).
std::map<std::string, std::vector<uint8_t>> GhostscriptInstance(const std::string& program, const std::string& font,
                                                                const std::vector<std::string>& names,
                                                                const std::string& option = {}) {
  std::map<std::string, std::vector<uint8_t>> out;
  const std::string list = program + "." + font + ".names";
  {
    std::ofstream f(list);
    f << "#font " << font << "\n";
    if (!option.empty()) f << "#gs " << option << "\n";
    for (const std::string& n : names) f << n << "\n";
  }
  const std::string script = KIP_SOURCE_DIR "/postscript/tests/support/gs_glyphs.py";
  std::string text, error;
  const bool ok = testing::CachedOracleRun(std::string(testing::Python()) + " " + script + " '" + program + "' '" +
                                               list + "'",
                                           {script, program, list}, &text, &error);
  EXPECT_TRUE(ok) << error;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<uint8_t> cover;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      const char c = line[i];
      const int v = c == 'g' ? 16 : (c >= 'a' ? c - 'a' + 10 : c - '0');
      cover.push_back(static_cast<uint8_t>(v * 255 / 16));
    }
    out[line.substr(0, tab)] = cover;
  }
  return out;
}

TEST_F(MultiMasterFontTest, TwoAxesFourMastersBlendBilinearly) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  Obj regular = Master(source, 1, 1, "Regular"), wide = Master(source, 1.25f, 1, "Wide"),
      tall = Master(source, 1, 1.2f, "Tall"), both = Master(source, 1.25f, 1.2f, "Wide Tall");
  ASSERT_TRUE(regular && wide && tall && both);
  MMBuildRequest q;
  q.dimensions = 2;
  q.axes[0] = MMBuiltInAxisTexts(4);
  q.axes[1] = MMBuiltInAxisTexts(5);
  const Obj masters[4] = {regular, wide, tall, both};
  for (int m = 0; m < 4; ++m) {
    q.masters[m] = masters[m];
    q.masterNames[m] = "Master " + std::to_string(m);
  }
  const MMSetup setup = MMBuildSetup(q);
  MMTakeLog();
  Obj mm = TagDictGet(TagDictGet(regular, tag::document), tag::MultiMaster);
  PSFontOutputSetup(regular, 1000, kPSKindMMPfb);
  // Two axes: each weight is the product of the axes' factors.
  EXPECT_EQ(MMWriteConvertProc(mm),
            "1 index 1 2 index sub mul 3 1 roll\n1 2 index sub 1 index mul 3 1 roll\n"
            "1 index 1 index mul 3 1 roll\npop pop \n0 1 1 3 {index add} for 1 exch sub 4 1 roll\n");
  const std::string path = Generate(regular, kPSKindMMRaw, "nimbus_mm_two_axes.pfa");
  EXPECT_FALSE(MMTakeIncompatible(mm)) << MMTakeLog().substr(0, 2000);
  const Agreement a = AgainstScaled(path, source, {500, 500}, 1.125, 1.1);
  EXPECT_GE(a.worst, 0.97) << a.worstName;
  EXPECT_GE(a.mean, 0.99);
  // The procedures of the program run by the interpreter give the weights.
  Obj x = ObjectRetain(NewXecutive(kClass_Xecutive, XecutiveOptions{}));
  XBatchText(x, "250 750 {" + MMWriteNormalizeProc(mm) + "} exec {" + MMWriteConvertProc(mm) + "} exec");
  std::vector<double> weights;
  while (XStackDepth(XOperandStack(x)) > 0) weights.insert(weights.begin(), XPopReal(x));
  ObjectRelease(x);
  ASSERT_EQ(weights.size(), 4u);
  const double expected[4] = {0.75 * 0.25, 0.25 * 0.25, 0.75 * 0.75, 0.25 * 0.75};
  for (int m = 0; m < 4; ++m) EXPECT_NEAR(weights[m], expected[m], 1e-6) << m;
  // Ghostscript makes the instance that the prefix and the design name
  // through the font's own findfont; it draws as FreeType draws it.  Its
  // default path (the font handed to FreeType) takes four masters.
  if (testing::FindTool("gs").empty()) KIP_ORACLE_MISSING("gs", "ghostscript");
  const std::vector<std::string> names = {"A", "B", "O", "a", "g", "W", "ampersand", "percent", "five"};
  const auto drawn = GhostscriptInstance(path, std::string(setup.prefix) + "500_500", names);
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  FT_Long coords[2] = {500, 500};
  FT_Set_MM_Design_Coordinates(face, 2, coords);
  FT_Set_Pixel_Sizes(face, 0, 48);
  double sum = 0;
  for (const std::string& n : names) {
    const auto it = drawn.find(n);
    ASSERT_NE(it, drawn.end()) << n;
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Name_Index(face, n.c_str()), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    const double iou = testing::InkIoU(testing::RenderOutlineArea(lib, &face->glyph->outline, 1.0 / 64, 8, 16, 80, 80),
                                       it->second);
    EXPECT_GE(iou, 0.95) << n;
    sum += iou;
  }
  EXPECT_GE(sum / static_cast<double>(names.size()), 0.97);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  for (Obj f : masters) Drop(f);
}

// Two masters: Ghostscript makes the instances of two designs through the
// font's own findfont (makeblendedfont and the weight vector) and draws them
// as FreeType draws them.  Its default path hands Type 1 fonts to FreeType
// through a serializer that writes the Blend dictionary's FontBBox with four
// values a row, which FreeType takes only from a font of four masters
// (TwoAxesFourMastersBlendBilinearly draws through it); its own renderer is
// used here.
TEST_F(MultiMasterFontTest, TwoMastersDrawInGhostscriptAsFreeTypeAtTwoDesigns) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.t1");
  if (testing::FindTool("gs").empty()) KIP_ORACLE_MISSING("gs", "ghostscript");
  Obj regular = Master(source, 1, 1, "Regular"), wide = Master(source, 1.25f, 1, "Wide");
  ASSERT_TRUE(regular && wide);
  MMBuildRequest q;
  q.axes[0] = MMBuiltInAxisTexts(3);
  q.masters[0] = regular;
  q.masters[1] = wide;
  const MMSetup setup = MMBuildSetup(q);
  MMTakeLog();
  Obj mm = TagDictGet(TagDictGet(regular, tag::document), tag::MultiMaster);
  const std::string path = Generate(regular, kPSKindMMRaw, "nimbus_mm_two_masters.pfa");
  EXPECT_FALSE(MMTakeIncompatible(mm));
  const std::vector<std::string> names = {"A", "O", "a", "g", "W", "ampersand"};
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, 48);
  for (FT_Long design : {200, 900}) {
    const auto drawn =
        GhostscriptInstance(path, std::string(setup.prefix) + std::to_string(design), names, "-dDisableFAPI=true");
    FT_Set_MM_Design_Coordinates(face, 1, &design);
    for (const std::string& n : names) {
      const auto it = drawn.find(n);
      ASSERT_NE(it, drawn.end()) << n;
      ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Name_Index(face, n.c_str()), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      const double iou = testing::InkIoU(
          testing::RenderOutlineArea(lib, &face->glyph->outline, 1.0 / 64, 8, 16, 80, 80), it->second);
      EXPECT_GE(iou, 0.95) << design << " " << n;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  Drop(regular);
  Drop(wide);
}

}  // namespace
}  // namespace kip
