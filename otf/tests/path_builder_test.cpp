// The path builder on installed fonts against fontTools' RecordingPen
// (tests/data/outline_oracle.py, one cached run per font): segments,
// stems of the desubroutinised programs and hmtx widths; and the
// interpreter's bounds on hostile charstrings through the outline sink.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kip/engine/postscript/cff_reader.h"
#include "kip/otf/cff_table.h"
#include "kip/otf/path_builder.h"
#include "kip/otf/streams.h"
#include "font_files.h"
#include "kip/testing/oracles.h"

namespace otf {
namespace {

const char* const kScriptPathBuilder = "tests/data/outline_oracle.py";

using testing::FileBytes;
using testing::FirstDifference;

std::string OraclePathBuilder(const std::vector<std::string>& arguments, const std::string& input) {
  return testing::RunOracle(kScriptPathBuilder, arguments, {input});
}

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// The glyph in the oracle's form (the width line is added by the caller).
void Lines(const GlyphOutline& outline, std::string& out) {
  auto contours = [&](const std::vector<OutlineContour>& list) {
    for (const OutlineContour& c : list) {
      out += "m " + Num(c.startX) + " " + Num(c.startY) + "\n";
      for (const OutlineSegment& s : c.segments) {
        if (s.kind == OutlineSegment::kLine) {
          out += "l " + Num(s.x) + " " + Num(s.y) + "\n";
        } else {
          out += "c " + Num(s.x1) + " " + Num(s.y1) + " " + Num(s.x2) + " " + Num(s.y2) + " " + Num(s.x) + " " +
                 Num(s.y) + "\n";
        }
      }
    }
  };
  contours(outline.contours);
  for (const OutlineComponent& c : outline.components) contours(c.contours);
  // The oracle lists stems in program order; hstems come before vstems in
  // every charstring (the format's order).
  for (const OutlineStem& s : outline.hStems) out += "h " + Num(s.low) + " " + Num(s.high) + "\n";
  for (const OutlineStem& s : outline.vStems) out += "v " + Num(s.low) + " " + Num(s.high) + "\n";
}

bool ReadCff(IOStream& stream, const std::vector<uint8_t>& bytes, uint32_t start, CFFTable& table) {
  TableEntry entry;
  if (!testing::FindEntry(bytes, start, TagOf("CFF "), &entry)) return false;
  table.SetEntry(entry.checksum, entry.offset, entry.length);
  return table.Read(stream);
}

TEST(PathBuilderFonts, SegmentsStemsAndWidthsEqualFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string sans, roman, cjk;
  KIP_REQUIRE_FONT(sans, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(roman, "NimbusRoman-Italic.otf");
  KIP_REQUIRE_FONT(cjk, "NotoSansCJK-Regular.ttc");
  const std::pair<std::string, int> cases[] = {{sans, 1}, {roman, 1}, {cjk + "#0", 32}};
  for (const auto& [spec, step] : cases) {
    SCOPED_TRACE(spec);
    const std::string path = spec.substr(0, spec.find('#'));
    const std::vector<uint8_t> bytes = FileBytes(path);
    const uint32_t start = testing::SfntStart(bytes);
    IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    CFFTable table;
    ASSERT_TRUE(ReadCff(stream, bytes, start, table));
    PathBuilder builder(stream, *table.FontAt(0));
    const std::string expected = OraclePathBuilder({"outlines", spec, std::to_string(step)}, path);
    std::string ours;
    GlyphOutline outline;
    for (uint32_t g = 0; g < builder.GlyphCount(); g += static_cast<uint32_t>(step)) {
      EXPECT_TRUE(builder.Build(g, outline)) << g;
      ours += "g " + std::to_string(g) + " " + std::to_string(static_cast<int>(outline.width)) + "\n";
      Lines(outline, ours);
    }
    EXPECT_TRUE(ours == expected) << FirstDifference(ours, expected);
    EXPECT_TRUE(builder.Warnings().empty());
  }
}

// A fontTools-built font of endchar accents (tests/data/make_accents.py):
// four and five operands, a base absent from the font, an accent that
// refers to its own glyph and a component that is itself accented.
TEST(PathBuilderAccents, ComponentsOneLevelDeepAndCyclesRefused) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string path = ::testing::TempDir() + "kip_accents_" + std::to_string(::getpid()) + ".otf";
  const std::string command = std::string("'") + kip::testing::Python() + "' tests/data/make_accents.py '" + path +
                              "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> bytes = FileBytes(path);
  std::remove(path.c_str());
  IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  CFFTable table;
  ASSERT_TRUE(ReadCff(stream, bytes, 0, table));
  // Standard codes: 65 A, 194 acute, 197 the accented Aacute, 200 the
  // self-referring glyph; 66 (B) has no glyph.
  PathBuilder builder(stream, *table.FontAt(0), [](int code) -> uint32_t {
    switch (code) {
      case 65: return 1;
      case 194: return 2;
      case 197: return 3;
      case 200: return 6;
      default: return 0;
    }
  });
  GlyphOutline o;
  ASSERT_TRUE(builder.Build(3, o));  // 50 120 65 194 endchar
  EXPECT_EQ(o.width, 500);
  ASSERT_EQ(o.components.size(), 2u);
  EXPECT_EQ(o.components[0].glyph, 1u);
  EXPECT_EQ(o.components[1].glyph, 2u);
  ASSERT_EQ(o.components[1].contours.size(), 1u);
  EXPECT_EQ(o.components[1].contours[0].startX, 150);  // offset by (50, 120)
  EXPECT_EQ(o.components[1].contours[0].startY, 920);
  ASSERT_EQ(o.hStems.size(), 1u);  // the accent's stem, unshifted
  EXPECT_EQ(o.hStems[0].low, 0);
  EXPECT_EQ(o.hStems[0].high, 20);

  ASSERT_TRUE(builder.Build(4, o));  // 600 10 20 65 194 endchar
  EXPECT_EQ(o.width, 600);
  EXPECT_EQ(o.components[1].contours[0].startX, 110);

  ASSERT_TRUE(builder.Build(5, o));  // base B absent: the accent alone
  ASSERT_EQ(o.components.size(), 1u);
  EXPECT_EQ(o.components[0].glyph, 2u);

  const size_t warnings = builder.Warnings().size();
  EXPECT_FALSE(builder.Build(6, o));  // its accent is itself
  EXPECT_FALSE(builder.Build(7, o));  // its base is accented
  EXPECT_TRUE(o.contours.empty() && o.components.empty());
  EXPECT_EQ(builder.Warnings().size(), warnings + 2);
}

// Records what the interpreter delivers.
struct Recorder : eng::Type2OutlineSink {
  std::string text;
  void MoveTo(double x, double y) override { text += "m" + Num(x) + "," + Num(y) + " "; }
  void LineTo(double x, double y) override { text += "l" + Num(x) + "," + Num(y) + " "; }
  void CurveTo(double, double, double, double, double x, double y) override { text += "c" + Num(x) + "," + Num(y) + " "; }
  void Stem(bool h, double low, double high) override { text += std::string(h ? "h" : "v") + Num(low) + "," + Num(high) + " "; }
  void Width(double w) override { text += "w" + Num(w) + " "; }
  void Accent(double x, double y, int b, int a) override {
    text += "a" + Num(x) + "," + Num(y) + "," + std::to_string(b) + "," + std::to_string(a) + " ";
  }
  void EndChar() override { text += "e"; }
};

// Type 2 numbers: -107 .. 107 as one byte.
uint8_t N(int v) { return static_cast<uint8_t>(v + 139); }

TEST(PathBuilderInterpreter, OperatorsAndBounds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> program;
    int result;  // < 0: the code refused; else the delivered text
    const char* text;
  };
  std::vector<uint8_t> pushes(49, N(1));
  pushes.push_back(14);
  const std::vector<Case> cases = {
      {"width, stems, hintmask bytes and a closing line",
       {N(50), N(0), N(10), N(20), N(5), 1, N(3), N(4), 19, 0xC0, N(10), N(10), 21, N(20), 6, N(20), 7, 14},
       0,
       "h0.000,10.000 h30.000,35.000 w50.000 v3.000,7.000 m10.000,10.000 l30.000,10.000 l30.000,30.000 e"},
      {"accent with five operands: the first is the width", {N(7), N(1), N(2), N(65), N(66), 14}, 0,
       "a1.000,2.000,65,66 w7.000 e"},
      {"div", {N(3), N(4), 12, 12, N(0), 21, 14}, 0, "m0.750,0.000 e"},
      {"exch", {N(3), N(4), 12, 28, 21, 14}, 0, "m4.000,3.000 e"},
      {"49 pushes", pushes, eng::kCffStackOverflow, ""},
      {"no endchar", {N(1), N(1), 21}, eng::kCffEnd, ""},
      {"hintmask past the data", {N(0), N(1), 1, 19}, eng::kCffEnd, ""},
      {"subroutine out of range", {N(5), 10, 14}, eng::kCffBadSubr, ""},
      {"self-calling subroutine", {N(-107), 10, 14}, eng::kCffSubrDepth, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eng::CFF_READER reader;
    const double nominal[eng::CFF_READER::kMaxMasters] = {0};
    reader.SetWidths(0, nominal, nominal);
    reader.SetLocalSubrs(0, {{N(-107), 10, 11}});  // subroutine 0 calls itself
    Recorder sink;
    const int r = reader.RunOutline(&sink, 0, c.program.data(), c.program.size());
    if (c.result < 0) {
      EXPECT_EQ(r, c.result);
    } else {
      EXPECT_GE(r, 0);
      EXPECT_EQ(sink.text, c.text);
    }
  }
}

}  // namespace
}  // namespace otf
