// The CFF font builder on Nimbus Sans and DejaVu Sans opened as documents: every
// character encoded, the CFF table written into the source font in place
// of its own, and fontTools (support/cff_builder_oracle.py) decompiling
// each charstring to the source glyph's points within 1 unit, widths equal
// hmtx, no operator over 48 operands, names and FontBBox as the
// document's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/formats/cff_font_builder.h"
#include "kip/formats/cff_outline.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/otf/cff_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/files.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

int32_t Dispatch(int32_t flags, const char* path, int32_t length, OpenProgressProc, eng::bv2kip_transfer* receiver) {
  return eng::LoadFontFile(flags, path, length, nullptr, receiver, StandardEngineNameTable());
}

std::string Oracle(const std::vector<std::string>& arguments, const std::vector<std::string>& inputs) {
  const std::string script = std::string(KIP_FORMATS_TEST_SUPPORT) + "/cff_builder_oracle.py";
  std::string command = std::string("'") + Python() + "' '" + script + "'";
  for (const std::string& a : arguments) command += " '" + a + "'";
  std::vector<std::string> all = inputs;
  all.push_back(script);
  std::string output, error;
  EXPECT_TRUE(CachedOracleRun(command, all, &output, &error)) << error;
  return output;
}

std::string Line(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

class CffFontBuilderTest : public FormatsTest {
 protected:
  // The engine runs as in the program, its autohinting installed, whichever
  // tests ran before in this process (an open through the engine gives
  // TrueType glyphs their stems only with it).
  static void SetUpTestSuite() {
    FormatsTest::SetUpTestSuite();
    FailFrame frame;
    InstallFontFileClasses();
    InitDocumentFiler();
  }
  void SetUp() override {
    FormatsTest::SetUp();
    checkLeaks_ = false;
    SetLoadFontFile(&Dispatch);
    ASSERT_TRUE(temp_.ok());
    folder_ = temp_.path();
  }
  void TearDown() override {
    SetLoadFontFile(nullptr);
    FormatsTest::TearDown();
  }
  const ::kip::testing::TempFolder temp_{"kip_cff_builder_"};
  fs::path folder_;
};

std::string DocumentOutlines(Obj font);

// Every character of the document at `source` encoded (and .notdef first),
// the CFF table written into a copy of the source font at `written`; the
// oracle's answer on the two.
struct BuiltFont {
  uint32_t glyphs = 0;
  int failed = 0;
  int maxOperands = 0;
  std::vector<std::string> report;
  std::string writeProblem;
  std::string answer;
};

void BuildAndCompare(Obj font, const std::string& source, const std::string& name, const std::string& written,
                     BuiltFont* built, const std::string& outlines = "") {
  auto table = std::make_unique<otf::CFFTable>();
  auto cff = std::make_unique<otf::CFFFont>(name);
  cff->SetTopDict(std::make_unique<otf::TopDict>());
  {
    CFFFontBuilder builder(*table, font, *cff);
    ASSERT_TRUE(builder.EncodeGlyph(nullptr));
    struct Walk {
      CFFFontBuilder* builder;
      int failed;
    } walk{&builder, 0};
    Send<sel::LODictForAll_t>(TagDictGet(font, tag::chars), [](int32_t, Obj ch, intptr_t arg, Obj) {
      auto* w = reinterpret_cast<Walk*>(arg);
      if (!w->builder->EncodeGlyph(ch)) ++w->failed;
    }, reinterpret_cast<intptr_t>(&walk), false);
    builder.Finish();
    built->failed = walk.failed;
    built->glyphs = builder.GlyphCount();
    built->report = builder.Report();
    built->maxOperands = builder.MaxOperands();
  }
  built->writeProblem = cff->WriteProblem();
  table->AddFont(std::move(cff));
  {
    const std::vector<uint8_t> bytes = ::kip::testing::ReadFileBytes(source);
    otf::IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    otf::OpenTypeFont sfnt;
    ASSERT_TRUE(sfnt.ReadRaw(stream));
    sfnt.Factory().Remove(otf::TagOf("CFF "));
    sfnt.Factory().Insert(std::move(table));
    otf::IORamStream out;
    ASSERT_TRUE(sfnt.Write(out));
    std::ofstream(written, std::ios::binary).write(reinterpret_cast<const char*>(out.Data()), out.Size());
  }
  if (outlines.empty()) {
    built->answer = Oracle({"compare", source, written}, {source, written});
  } else {
    std::ofstream(outlines) << DocumentOutlines(font);
    built->answer = Oracle({"compare", source, written, outlines}, {source, written, outlines});
  }
}

// The document's outlines as the builder walks them (cubic, in user
// units, unrounded; "|" before each contour): one line per character in the order of the font's
// character list, which is the charset's order after .notdef.
struct Dump {
  double scale = 1;
  std::ostringstream out;
};

void put(PathProcs* p, Fixed x, Fixed y) {
  auto* d = static_cast<Dump*>(p->data);
  d->out << ' ' << FixedToDouble(x) * d->scale << ' ' << FixedToDouble(y) * d->scale;
}

std::string DocumentOutlines(Obj font) {
  Dump dump;
  dump.out.precision(10);
  dump.scale = static_cast<double>(TagDictGetLong(font, tag::UserEm)) / FixedToDouble(TagDictGetMReal(font, tag::em));
  Send<sel::LODictForAll_t>(TagDictGet(font, tag::chars), [](int32_t, Obj ch, intptr_t arg, Obj) {
    auto* d = reinterpret_cast<Dump*>(arg);
    d->out << "c";
    if (Obj path = TagDictGet(ch, tag::path)) {
      PathProcs procs;
      PathIterInit(path, &procs, nullptr);
      Send<sel::ToCubicProcs_t>(path, &procs);
      procs.data = d;
      procs.move = [](Fixed x, Fixed y, PathProcs* p) {
        static_cast<Dump*>(p->data)->out << " |";
        put(p, x, y);
      };
      procs.line = [](Fixed x, Fixed y, PathProcs* p) { put(p, x, y); };
      procs.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
        put(p, x1, y1), put(p, x2, y2), put(p, x3, y3);
      };
      procs.close = [](PathProcs*) {};
      Send<sel::PathForAll_t>(path, &procs);
    }
    d->out << "\n";
  }, reinterpret_cast<intptr_t>(&dump), false);
  return dump.out.str();
}

std::vector<int> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> out;
  for (int v; in >> v;) out.push_back(v);
  return out;
}

TEST_F(CffFontBuilderTest, NimbusSansDocumentDecompilesToItsOutlines) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(source, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(font);
  BuiltFont built;
  BuildAndCompare(font, source, "NimbusSans-Regular", (folder_ / "built.otf").string(), &built);
  EXPECT_EQ(built.failed, 0);
  EXPECT_EQ(built.glyphs, static_cast<uint32_t>(ArrayGetCount(TagDictGet(font, tag::chars)) + 1));
  EXPECT_TRUE(built.report.empty()) << built.report.front();
  EXPECT_LE(built.maxOperands, 48);
  EXPECT_EQ(built.writeProblem, "");
  const std::string& answer = built.answer;
  EXPECT_EQ(Line(answer, "glyphs"), std::to_string(built.glyphs));
  EXPECT_EQ(Line(answer, "mismatches").substr(0, 2), "0 ") << answer;
  // The document's own .notdef character cannot take glyph 0's name.
  EXPECT_EQ(Line(answer, "renamed"), "1 undefined0");
  EXPECT_LE(std::stoi("0" + Line(answer, "maxoperands")), 48);
  EXPECT_EQ(Line(answer, "bbox"), Line(answer, "sourcebbox"));
  EXPECT_EQ(Line(answer, "fullname"), TagDictGetCStr(font, tag::name));
  EXPECT_EQ(Line(answer, "familyname"), TagDictGetCStr(font, tag::FamilyName) ? TagDictGetCStr(font, tag::FamilyName) : "");
  ReleaseOpenResult(font);
}

// DejaVu Sans opened as a document: its quadratic outlines reach the builder
// as cubics in an em of 125 for 2,048 user units, so every point goes
// through a scaling and a truncation.  Each decompiled charstring lies
// within 1 unit of the document's outline (walked here as the builder walks
// it, unrounded), along the longest contours as well (no drift), and
// FontBBox is the box of the document's points.
TEST_F(CffFontBuilderTest, DejaVuSansDocumentDecompilesToItsOutlines) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string source;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(source, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(font);
  BuiltFont built;
  BuildAndCompare(font, source, "DejaVuSans", (folder_ / "dejavu.otf").string(), &built,
                  (folder_ / "dejavu_outlines.txt").string());
  EXPECT_EQ(built.failed, 0);
  EXPECT_EQ(built.glyphs, static_cast<uint32_t>(ArrayGetCount(TagDictGet(font, tag::chars)) + 1));
  // The stems the autohinter gives: three glyphs have more than a charstring
  // operator can take, and only their surplus is dropped, each reported.
  EXPECT_EQ(built.report,
            (std::vector<std::string>{
                "15 vertical stems of glyph 3498 dropped: a charstring operator takes 48 operands.",
                "3 vertical stems of glyph 3804 dropped: a charstring operator takes 48 operands.",
                "3 vertical stems of glyph 3833 dropped: a charstring operator takes 48 operands."}));
  EXPECT_LE(built.maxOperands, 48);
  EXPECT_EQ(built.writeProblem, "");
  const std::string& answer = built.answer;
  EXPECT_EQ(Line(answer, "glyphs"), std::to_string(built.glyphs));
  EXPECT_EQ(Line(answer, "mismatches").substr(0, 2), "0 ") << answer;
  EXPECT_LE(std::stod("0" + Line(answer, "worst")), 1.0001) << answer;
  // The longest contour compared is a long one (DejaVu's have hundreds of points).
  EXPECT_GE(std::stoi("0" + Line(answer, "longest")), 100) << answer;
  EXPECT_EQ(Line(answer, "renamed"), "1 undefined0");
  EXPECT_LE(std::stoi("0" + Line(answer, "maxoperands")), 48);
  const std::vector<int> box = Numbers(Line(answer, "bbox")), sourceBox = Numbers(Line(answer, "sourcebbox"));
  ASSERT_EQ(box.size(), 4u) << answer;
  ASSERT_EQ(sourceBox.size(), 4u) << answer;
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], sourceBox[i], 1) << answer;
  EXPECT_EQ(Line(answer, "fullname"), TagDictGetCStr(font, tag::name));
  EXPECT_EQ(Line(answer, "familyname"), TagDictGetCStr(font, tag::FamilyName) ? TagDictGetCStr(font, tag::FamilyName) : "");
  ReleaseOpenResult(font);
}

// "A" of the document with 30 horizontal stems given out of order: they go
// out sorted within 48 operands (7 dropped with a report line).  Then the
// font's strings are filled up: "Amacron" can get no name and leaves no token
// and no charset entry behind.
TEST_F(CffFontBuilderTest, StemsPastTheStackAndACharacterWithoutAName) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(source, &status);
  ASSERT_EQ(status, 0);
  Obj chars = TagDictGet(font, tag::chars);
  Obj a = LODictGet(chars, FontCharNumForUnicode(font, 'A'));
  Obj b = LODictGet(chars, FontCharNumForUnicode(font, 0x0100));  // Amacron: not a standard string
  ASSERT_TRUE(a && b);
  Obj hints = NewCharHintObject();
  TagDictPutObj(a, tag::hints, kTagTypeObj, hints);
  Obj list = Send<sel::GetHintOfType_t>(hints, 1, 0);
  ASSERT_TRUE(list);
  const Fixed em = TagDictGetMReal(font, tag::em);
  const int32_t userEm = TagDictGetLong(font, tag::UserEm);
  auto internal = [&](int32_t user) { return static_cast<Fixed>(int64_t{user} * em / userEm); };
  uint8_t record[kStemRecordSize];
  for (int i = 29; i >= 0; --i) {
    PackStem(StemRecord{4, internal(i * 24), internal(i * 24 + 16)}, record);
    Send<sel::AppendHint_t>(list, record);
  }

  otf::CFFTable table;
  otf::CFFFont cff("Test");
  cff.SetTopDict(std::make_unique<otf::TopDict>());
  CFFFontBuilder builder(table, font, cff);
  ASSERT_TRUE(builder.EncodeGlyph(nullptr));
  ASSERT_TRUE(builder.EncodeGlyph(a));
  uint32_t sid = 0;
  for (int i = 0; table.AddString("filler" + std::to_string(i), sid) && i < 70000; ++i) {
  }
  ASSERT_EQ(sid, 0u);
  EXPECT_FALSE(builder.EncodeGlyph(b));
  builder.Finish();
  EXPECT_EQ(builder.GlyphCount(), 2u);
  EXPECT_LE(builder.MaxOperands(), 48);
  ASSERT_EQ(builder.Report().size(), 2u);
  EXPECT_NE(builder.Report()[0].find("7 horizontal stems"), std::string::npos) << builder.Report()[0];
  EXPECT_NE(builder.Report()[1].find("left out"), std::string::npos) << builder.Report()[1];
  // endchar, then "A": its width, 23 stems from 0 ascending, hstem.
  const std::deque<otf::CharstringToken>& tokens = cff.Tokens();
  ASSERT_GT(tokens.size(), 49u);
  EXPECT_EQ(tokens[0].code, 14u);
  EXPECT_EQ(tokens[2].operand.AsInteger(false), 0);   // first low edge - 0
  EXPECT_EQ(tokens[3].operand.AsInteger(false), 16);  // its width
  EXPECT_EQ(tokens[4].operand.AsInteger(false), 8);   // next low - previous high
  EXPECT_EQ(tokens[48].code, 1u);                     // hstem after 1 + 46 operands
  int endchars = 0;
  for (const otf::CharstringToken& t : tokens) endchars += t.code == 14;
  EXPECT_EQ(endchars, 2);
  EXPECT_EQ(cff.GetCharset().SIDs(), (std::vector<uint16_t>{34}));  // "A", a standard string
  EXPECT_EQ(cff.WriteProblem(), "");
  ReleaseOpenResult(font);
}

// The path builder's outline of Nimbus Sans "O" (two
// closed contours, curves) and its stems as editor objects.
TEST_F(CffFontBuilderTest, NeutralOutlineBecomesEditorPathsAndHints) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  const std::vector<uint8_t> bytes = ::kip::testing::ReadFileBytes(source);
  otf::IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  otf::OpenTypeFont sfnt;
  ASSERT_TRUE(sfnt.Read(stream));
  auto* cff = sfnt.Factory().FindAs<otf::CFFTable>(otf::TagOf("CFF "));
  ASSERT_TRUE(cff);
  otf::PathBuilder builder(stream, *cff->FontAt(0));
  uint32_t glyph = 0;
  std::string name;
  while (glyph < builder.GlyphCount() && !(cff->FontAt(0)->GlyphName(glyph, name) && name == "O")) ++glyph;
  otf::GlyphOutline outline;
  ASSERT_TRUE(builder.Build(glyph, outline));
  ASSERT_EQ(outline.contours.size(), 2u);
  Obj hints = nullptr;
  Obj path = OutlineToCompPath(outline, 1.0, &hints);
  Obj list = Send<sel::GetPathList_t>(path);
  ASSERT_EQ(MListSize(list), 2);
  for (int32_t i = 0; i < 2; ++i) {
    Obj contour = MListAt(list, i);
    EXPECT_TRUE(ObjectIsKindOf(contour, kClass_CubicPath));
    EXPECT_TRUE(Send<sel::IsClosed_t>(contour));
    size_t curves = 0;
    for (const otf::OutlineSegment& s : outline.contours[static_cast<size_t>(i)].segments) curves += s.kind == otf::OutlineSegment::kCurve;
    EXPECT_GT(curves, 0u);
  }
  ASSERT_TRUE(hints);
  Obj h = Send<sel::GetHintOfType_t>(hints, 1, 1);
  Obj v = Send<sel::GetHintOfType_t>(hints, 0, 1);
  EXPECT_EQ(HintListCount(h), static_cast<int32_t>(outline.hStems.size()));
  EXPECT_EQ(HintListCount(v), static_cast<int32_t>(outline.vStems.size()));
  if (!outline.hStems.empty()) {
    const StemRecord first = StemAt(h, 0);
    EXPECT_EQ(first.e1, DoubleToFixed(outline.hStems[0].low));
    EXPECT_EQ(first.e2, DoubleToFixed(outline.hStems[0].high));
  }
  ObjectFree(hints);
  ObjectFree(path);
}

}  // namespace
}  // namespace kip::testing
