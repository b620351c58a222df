// The path builder on installed fonts against fontTools' RecordingPen
// (tests/data/outline_oracle.py, one cached run per font): segments,
// stems of the desubroutinised programs and hmtx widths; and the
// interpreter's bounds on hostile charstrings through the outline sink.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/postscript/cff_reader.h"
#include "kip/otf/cff_table.h"
#include "kip/otf/path_builder.h"
#include "kip/otf/streams.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"

namespace otf {
namespace {

const char* const kScript = "tests/data/outline_oracle.py";

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Oracle(const std::vector<std::string>& arguments, const std::string& input) {
  std::string command = std::string("'") + kip::testing::Python() + "' " + kScript;
  for (const std::string& a : arguments) command += " '" + a + "'";
  std::string output, error;
  EXPECT_TRUE(kip::testing::CachedOracleRun(command, {input, kScript}, &output, &error)) << error;
  return output;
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

std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string p, q;
  for (int line = 1;; ++line) {
    const bool more = bool(std::getline(x, p)), more2 = bool(std::getline(y, q));
    if (!more && !more2) return "";
    if (p != q || more != more2) return "line " + std::to_string(line) + ":\n  ours:   " + p + "\n  theirs: " + q;
  }
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3]
                            : 0u;
}

bool ReadCff(IOStream& stream, const std::vector<uint8_t>& bytes, uint32_t start, CFFTable& table) {
  const uint32_t count = start + 6 <= bytes.size() ? (uint32_t{bytes[start + 4]} << 8) | bytes[start + 5] : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t record = start + 12 + 16 * size_t{i};
    if (U32(bytes, record) != TagOf("CFF ")) continue;
    table.SetEntry(U32(bytes, record + 4), U32(bytes, record + 8), U32(bytes, record + 12));
    return table.Read(stream);
  }
  return false;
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
    const uint32_t start = spec.find('#') != std::string::npos ? U32(bytes, 12) : 0;
    IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    CFFTable table;
    ASSERT_TRUE(ReadCff(stream, bytes, start, table));
    PathBuilder builder(stream, *table.FontAt(0));
    const std::string expected = Oracle({"outlines", spec, std::to_string(step)}, path);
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
