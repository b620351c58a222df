// The Type 1 writer on real fonts: the 35 fonts of fonts-urw-base35 read by
// the Type 1 reader, written as PFB and PFA and read back (every value the
// reader keeps equal), FreeType's unscaled outlines of the written program
// equal to the source's, t1disasm's one text for both flavours, tx's paths
// and hints; DejaVuSans (a TrueType font) with PostScript orientation and
// seac for the composites the rule picks.
#include <algorithm>
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "kip/engine/font/text_rules.h"
#include "support/test_font.h"
#include "t1_support.h"
#include "t1_writer_support.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

// The text with every CR made LF: a PFA's lines end with LF, a PFB's with
// CR (the same bytes of a charstring change alike on both sides).
template <typename Text>
Text Lfs(Text t) {
  std::replace(t.begin(), t.end(), static_cast<typename Text::value_type>('\r'),
               static_cast<typename Text::value_type>('\n'));
  return t;
}

using namespace t1test;
using t1wtest::CharString;
using t1wtest::Decode;
using t1wtest::Disassemble;
using t1wtest::WriteToMemory;

int64_t FixedClock() { return 1700000000; }

struct ClockScope {
  ClockScope() { SetEngineClock(&FixedClock); }
  ~ClockScope() { SetEngineClock(nullptr); }
};

// A file in a folder this program made for its run.
std::string TempPath(const std::string& name) {
  static const ::kip::testing::TempFolder folder("kip_t1w_");
  return folder.File(name);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// FreeType's unscaled outline of every glyph, by glyph name: the points and
// tags of each contour as one text.
std::map<std::string, std::string> FreeTypeOutlines(const std::vector<uint8_t>& bytes, std::vector<std::string>* wrongWay = nullptr) {
  std::map<std::string, std::string> out;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return out;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      char name[256] = {};
      FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name);
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) {
        out[name] = "error";
        continue;
      }
      const FT_Outline& o = face->glyph->outline;
      std::string text = std::to_string(face->glyph->metrics.horiAdvance) + ":";
      for (int i = 0; i < o.n_points; ++i) {
        text += " " + std::to_string(o.points[i].x) + "," + std::to_string(o.points[i].y) +
                (FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON ? "" : "c");
      }
      for (int c = 0; c < o.n_contours; ++c) text += " |" + std::to_string(o.contours[c]);
      if (wrongWay != nullptr && o.n_contours > 0 &&
          FT_Outline_Get_Orientation(&face->glyph->outline) != FT_ORIENTATION_POSTSCRIPT) {
        wrongWay->push_back(name);
      }
      out[name] = text;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return out;
}

class UrwWrite : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { KIP_REQUIRE_FONT(t1Path_, std::string(GetParam()) + ".t1"); }
  std::string t1Path_;
};

// Read, write as PFB and PFA, read back: the reader's view of the font is
// unchanged, FreeType draws the same outlines, the two flavours carry one
// program.
TEST_P(UrwWrite, RoundTripsThroughBothFlavours) {
  ClockScope clock;
  ReadResult source = ReadPath(t1Path_);
  ASSERT_EQ(source.result, 1);
  const uint32_t options = T1_FULL_OTHERSUBRS | 2;  // encoding by the font's kind
  const auto pfb = WriteToMemory(source.font.get(), options, kT1Pfb);
  const auto pfa = WriteToMemory(source.font.get(), options, kT1Pfa);
  ASSERT_EQ(pfb.result, 1);
  ASSERT_EQ(pfa.result, 1);
  // A font whose standard stems are 0 (D050000L) loses them: the writer
  // drops zero stems.  Its written form is compared with its rewritten
  // form instead.
  const FONTINFO& info = source.font->info;
  const bool zeroStems = (info.stemSnapHCount == 1 && source.font->masters.Get(0).stemSnapH[0] == 0) ||
                         (info.stemSnapVCount == 1 && source.font->masters.Get(0).stemSnapV[0] == 0);
  for (const auto* w : {&pfb, &pfa}) {
    ReadResult back = ReadBytes(w->bytes);
    ASSERT_EQ(back.result, 1) << "error " << back.error;
    if (!zeroStems) {
      ExpectSameFont(*source.font, *back.font, w == &pfb ? "PFB" : "PFA");
      continue;
    }
    const auto again = WriteToMemory(back.font.get(), options, kT1Pfb);
    ReadResult twice = ReadBytes(again.bytes);
    ASSERT_EQ(twice.result, 1);
    ExpectSameFont(*back.font, *twice.font, "rewritten");
  }
  // The same program, the PFA's lines ended with LF, the PFB's with CR.
  const auto a = Decode(pfb.bytes, kT1Pfb);
  const auto b = Decode(pfa.bytes, kT1Pfa);
  EXPECT_EQ(Lfs(a.clear), Lfs(b.clear));
  EXPECT_EQ(Lfs(a.priv), Lfs(b.priv));
  const auto original = FreeTypeOutlines(FileBytes(t1Path_));
  const auto written = FreeTypeOutlines(pfb.bytes);
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(original.size(), written.size());
  int differ = 0;
  for (const auto& [name, text] : original) {
    auto it = written.find(name);
    if (it == written.end() || it->second != text) {
      if (++differ <= 3) ADD_FAILURE() << name << "\n source  " << text << "\n written " << (it == written.end() ? "none" : it->second);
    }
  }
  EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(Urw, UrwWrite, ::testing::ValuesIn(kUrwFonts));

// t1disasm gives one text for both flavours; tx sees the source's paths,
// stems and hint replacements in the written font.
TEST(T1WriterTools, DisassemblersAgree) {
  ClockScope clock;
  std::string t1Path, t1disasm, tx;
  KIP_REQUIRE_FONT(t1Path, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(t1disasm, "t1disasm");
  KIP_REQUIRE_TOOL(tx, "tx");
  ReadResult source = ReadPath(t1Path);
  ASSERT_EQ(source.result, 1);
  const auto pfb = WriteToMemory(source.font.get(), T1_FULL_OTHERSUBRS, kT1Pfb);
  const auto pfa = WriteToMemory(source.font.get(), T1_FULL_OTHERSUBRS, kT1Pfa);
  const std::string pfbPath = TempPath("n.pfb"), pfaPath = TempPath("n.pfa");
  WriteFile(pfbPath, pfb.bytes);
  WriteFile(pfaPath, pfa.bytes);
  const std::string textB = RunCommand(t1disasm + " '" + pfbPath + "'");
  const std::string textA = RunCommand(t1disasm + " '" + pfaPath + "'");
  EXPECT_GT(textB.size(), 10000u);
  EXPECT_EQ(Lfs(textA) == Lfs(textB), true);
  EXPECT_NE(textB.find("/CharStrings"), std::string::npos);
  // tx -6: the glyph programs (paths and hints) of every glyph.
  auto glyphs = [&](const std::string& path) {
    std::map<std::string, std::string> out;
    std::istringstream in(RunCommand(tx + " -6 '" + path + "'"));
    std::string line, name, body;
    while (std::getline(in, line)) {
      if (line.rfind("glyph[", 0) == 0) {
        if (!name.empty()) out[name] = body;
        name = line.substr(line.find('{') + 1);
        name = name.substr(0, name.find(','));
        body.clear();
        continue;
      }
      // hstem3 and vstem3 show as their three stems: the writer may form
      // them where the source wrote three single stems.
      for (const char* three : {"hstem3", "vstem3"}) {
        const size_t at = line.find(three);
        if (at != std::string::npos) line.erase(at + 5, 1);
      }
      if (!name.empty()) body += line + "\n";
    }
    if (!name.empty()) out[name] = body;
    return out;
  };
  const auto want = glyphs(t1Path);
  const auto got = glyphs(pfbPath);
  ASSERT_GT(want.size(), 800u);
  EXPECT_EQ(want.size(), got.size());
  int differ = 0;
  for (const auto& [name, body] : want) {
    auto it = got.find(name);
    if (it == got.end() || it->second != body) {
      if (++differ <= 3) ADD_FAILURE() << name << "\n" << body << "---\n" << (it == got.end() ? "none" : it->second);
    }
  }
  EXPECT_EQ(differ, 0);
  std::remove(pfbPath.c_str());
  std::remove(pfaPath.c_str());
}

// A seac composite whose accent reaches left of its base (idieresis of
// DejaVu Sans: the dieresis starts 12 units left of the origin) keeps its
// base's sidebearing: the kit builds the composite from that sidebearing
// point, and drew the stem 205 units left when it was the composite's own.
TEST(T1WriterTools, SeacKeepsItsBaseWhenTheAccentReachesLeft) {
  ClockScope clock;
  std::string tx;
  KIP_REQUIRE_TOOL(tx, "tx");
  auto f = t1wtest::MakeFont(2048);
  t1wtest::AddPolygon(f.get(), "dotlessi", 569, {{SPOINT(193, 0), SPOINT(377, 0), SPOINT(377, 1120), SPOINT(193, 1120)}});
  t1wtest::AddPolygon(f.get(), "dieresis", 1024,
                      {{SPOINT(215, 1350), SPOINT(418, 1350), SPOINT(418, 1552), SPOINT(215, 1552)},
                       {SPOINT(606, 1350), SPOINT(809, 1350), SPOINT(809, 1552), SPOINT(606, 1552)}});
  auto* comp = new GLYPH(1);
  comp->SetName("idieresis", 0);
  comp->Metrics(0).x = 569;
  comp->components = new COMPONENTLIST();
  COMPONENT base, accent;
  base.glyph = 0;
  accent.glyph = 1;
  accent.offset[0] = SPOINT(-227, 0);
  comp->components->Append(&base);
  comp->components->Append(&accent);
  f->AppendGlyph(comp);
  const auto w = WriteToMemory(f.get(), 0);
  ASSERT_EQ(w.result, 1);
  // The base's sidebearing 193; adx = offset + asb - sidebearing.
  EXPECT_EQ(Disassemble(CharString(Decode(w.bytes, kT1Pfb), "idieresis")), "193 569 hsbw 215 -205 0 245 200 seac");
  // What the kit reads: the stem where dotlessi has it, the dots moved by
  // the component offset.
  const std::string pfb = TempPath("seac.pfb"), cff = TempPath("seac.cff");
  WriteFile(pfb, w.bytes);
  RunCommand(tx + " -cff -o '" + cff + "' '" + pfb + "' 2>&1");
  std::ifstream in(cff, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto outlines = FreeTypeOutlines(bytes);
  ASSERT_EQ(outlines.count("idieresis"), 1u) << "tx wrote no idieresis";
  EXPECT_EQ(outlines.at("idieresis"),
            "569: -12,1350 191,1350 191,1552 -12,1552 379,1350 582,1350 582,1552 379,1552 "
            "193,0 377,0 377,1120 193,1120 |3 |7 |11");
  std::remove(pfb.c_str());
  std::remove(cff.c_str());
}

// The OpenType-CFF export's options: precise matrix, FSType, fixed
// version, full OtherSubrs.
constexpr uint32_t kExportOptions = T1_PRECISE_MATRIX | T1_FSTYPE | T1_FIXED_VERSION | T1_ALT_COPYRIGHT |
                                    T1_FULL_OTHERSUBRS;

// The kit's compiler makes an OpenType font of the written PFB, the
// sanitizer passes it, and fontTools finds every written name.
void ExpectKitCompiles(const t1wtest::Written& w, const std::string& tag) {
  std::string makeotf, ots;
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  ASSERT_EQ(w.result, 1);
  const std::string pfb = TempPath(tag + ".pfb"), otf = TempPath(tag + ".otf"), clean = TempPath(tag + "_ots.otf");
  WriteFile(pfb, w.bytes);
  RunCommand(makeotf + " -f '" + pfb + "' -o '" + otf + "'");
  ASSERT_TRUE(std::filesystem::exists(otf)) << tag;
  const std::string sanitized = RunCommand(ots + " '" + otf + "' '" + clean + "'; echo rc=$?");
  EXPECT_NE(sanitized.find("rc=0"), std::string::npos) << sanitized;
  const std::string order = RunCommand(std::string(::kip::testing::Python()) +
                                       " -c 'import sys; from fontTools.ttLib import TTFont; "
                                       "print(\"\\n\".join(TTFont(sys.argv[1]).getGlyphOrder()))' '" + otf + "'");
  std::set<std::string> got;
  std::istringstream in(order);
  for (std::string name; std::getline(in, name);) got.insert(name);
  std::set<std::string> want = {".notdef"};
  for (const std::string& name : w.names) {
    if (!name.empty()) want.insert(name);
  }
  EXPECT_EQ(got, want) << tag;
  for (const std::string& f : {pfb, otf, clean}) std::remove(f.c_str());
}

TEST(T1WriterKit, NimbusSansCompiles) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.t1");
  ReadResult source = ReadPath(path);
  ASSERT_EQ(source.result, 1);
  ExpectKitCompiles(WriteToMemory(source.font.get(), kExportOptions, kT1Pfb), "nimbus");
}

// FreeType's unscaled points of one glyph by name (empty when missing).
std::vector<std::pair<long, long>> Points(FT_Face face, const std::string& name) {
  const FT_UInt g = FT_Get_Name_Index(face, name.c_str());
  if (g == 0 || FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return {};
  const FT_Outline& o = face->glyph->outline;
  std::vector<std::pair<long, long>> out;
  for (int i = 0; i < o.n_points; ++i) out.emplace_back(o.points[i].x, o.points[i].y);
  return out;
}

// DejaVuSans, a TrueType font, loaded and written once for the tests
// below as the OpenType-CFF export writes it.
class DejaVuWrite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = ::kip::testing::FindFont("DejaVuSans.ttf");
    if (path_.empty() || !::kip::testing::HavePythonModule("fontTools")) return;
    ClockScope clock;
    facts_ = new testsupport::TestFontFacts;
    font_ = testsupport::LoadTestFont(path_, 0, testsupport::kWithOutlines, facts_).release();
    if (font_ != nullptr) written_ = new t1wtest::Written(WriteToMemory(font_, kExportOptions, kT1Pfb));
  }
  static void TearDownTestSuite() {
    delete written_;
    delete font_;
    delete facts_;
    written_ = nullptr;
    font_ = nullptr;
    facts_ = nullptr;
  }
  void SetUp() override {
    std::string path;
    KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    ASSERT_NE(font_, nullptr);
    ASSERT_EQ(written_->result, 1);
  }
  static std::string path_;
  static testsupport::TestFontFacts* facts_;
  static FONT* font_;
  static t1wtest::Written* written_;
};
std::string DejaVuWrite::path_;
testsupport::TestFontFacts* DejaVuWrite::facts_ = nullptr;
FONT* DejaVuWrite::font_ = nullptr;
t1wtest::Written* DejaVuWrite::written_ = nullptr;

// Every glyph has PostScript orientation in FreeType.
TEST_F(DejaVuWrite, PostScriptOrientation) {
  std::vector<std::string> wrongWay;
  const auto written = FreeTypeOutlines(written_->bytes, &wrongWay);
  EXPECT_EQ(wrongWay, std::vector<std::string>{});
  EXPECT_GE(written.size(), static_cast<size_t>(font_->GlyphCount()));
}

// Exactly the composites that the seac rule picks (tests/data/seac_rule.py
// on fontTools' reading) become seac, and FreeType draws each as its base
// plus its accent at the TrueType component offset.
TEST_F(DejaVuWrite, SeacForTheRulesComposites) {
  const std::string expected = RunFixtureScript("seac_rule.py", {path_});
  std::set<std::string> want;
  std::istringstream in(expected);
  for (std::string name; in >> name;) want.insert(name);
  EXPECT_EQ(want.size(), 74u);
  const auto charStrings = t1wtest::AllCharStrings(Decode(written_->bytes, kT1Pfb));
  std::set<std::string> got;
  for (const auto& [name, bytes] : charStrings) {
    if (bytes.size() >= 2 && bytes[bytes.size() - 2] == 12 && bytes.back() == 6) got.insert(name);
  }
  EXPECT_EQ(got, want);
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face t1 = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, written_->bytes.data(), static_cast<FT_Long>(written_->bytes.size()), 0, &t1), 0);
  for (int g = 0; g < font_->GlyphCount(); ++g) {
    const std::string& name = facts_->names[static_cast<size_t>(g)];
    if (got.count(name) == 0) continue;
    const auto& comps = facts_->components[static_cast<size_t>(g)];
    EXPECT_EQ(comps.size(), 2u) << name;
    if (comps.size() != 2) continue;
    auto expect = Points(t1, facts_->names[static_cast<size_t>(comps[0][0])]);
    for (auto [x, y] : Points(t1, facts_->names[static_cast<size_t>(comps[1][0])])) {
      expect.emplace_back(x + comps[1][1], y + comps[1][2]);
    }
    EXPECT_EQ(Points(t1, name), expect) << name;
  }
  FT_Done_Face(t1);
  FT_Done_FreeType(lib);
}

TEST_F(DejaVuWrite, KitCompiles) { ExpectKitCompiles(*written_, "dejavu"); }

}  // namespace
}  // namespace eng
