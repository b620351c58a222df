// The converter on installed TrueType fonts, with fontTools and FreeType as
// oracles: names, advances, every (3,1)/(3,10) mapping on its glyph, every
// kern pair, outlines raised exactly to cubic (within 1 unit), components
// as the glyf table holds them, and FreeType's ink of our cubic outline
// against the file's glyph at 64 ppem.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/processors.h"
#include "kip/engine/truetype/post.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/ttf_converter.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "kip/testing/processors.h"
#include "support/converter_checks.h"

namespace eng {
namespace {

using testing::OracleFont;

struct Case {
  const char* file;
  int kernPairs;  // -1: whatever fontTools finds
};

std::string FontOrSkip(const char* file) {
  std::string package;
  const std::string path = ::kip::testing::FindFont(file, &package);
  if (path.empty() && ::kip::testing::OraclesRequired()) ADD_FAILURE() << ::kip::testing::MissingText(file, package);
  return path;
}

class ConverterFonts : public ::testing::TestWithParam<Case> {};

TEST_P(ConverterFonts, MatchesFontToolsAndFreeType) {
  const std::string path = FontOrSkip(GetParam().file);
  if (path.empty()) GTEST_SKIP() << GetParam().file << " is not installed";
  if (!::kip::testing::HavePythonModule("fontTools")) {
    if (::kip::testing::OraclesRequired()) FAIL() << "fontTools is missing";
    GTEST_SKIP();
  }
  OracleFont oracle;
  std::string error;
  ASSERT_TRUE(testing::ReadOracleFont(path, 0, &oracle, &error)) << error;

  TTF_CONVERTER converter(path.c_str());
  ASSERT_EQ(converter.status, 0);
  FONT* raw = nullptr;
  ASSERT_EQ(converter.Convert(&raw, kConvertToCubic), 0);
  std::unique_ptr<FONT> font(raw);
  ASSERT_EQ(font->GlyphCount(), static_cast<int>(oracle.glyphs.size()));

  // Names.
  EXPECT_STREQ(font->info.familyName, oracle.names[1].c_str());
  EXPECT_STREQ(font->info.styleName, oracle.names[2].c_str());
  EXPECT_STREQ(font->info.fontName, oracle.names[6].c_str());
  EXPECT_EQ(font->info.unitsPerEm, oracle.Value("unitsPerEm"));
  EXPECT_EQ(font->tt.hheaAscender, oracle.Value("hheaAscender"));
  EXPECT_EQ(font->tt.typoAscender, oracle.Value("typoAscender"));
  EXPECT_EQ(font->tt.weightClass, oracle.Value("weightClass"));
  EXPECT_EQ(font->info.versionMajor, oracle.Value("fontRevision") >> 16);

  int kernPairs = 0;
  std::set<std::pair<int, int>> seenPairs;
  for (const auto& [left, right, value] : oracle.kerning) {
    if (value == 0 || !seenPairs.insert({left, right}).second) continue;
    ++kernPairs;
    const GLYPH* g = font->GetGlyph(left);
    ASSERT_NE(g, nullptr);
    const int pair = g->FindKernPair(right);
    ASSERT_GE(pair, 0) << left << " " << right;
    EXPECT_EQ(g->GetKernValue(pair, 0), value) << left << " " << right;
  }
  if (GetParam().kernPairs >= 0) EXPECT_EQ(kernPairs, GetParam().kernPairs);

  int outlineFailures = 0, inkFailures = 0, nameFailures = 0, belowGoal = 0;
  for (int gid = 0; gid < font->GlyphCount(); ++gid) {
    const GLYPH* glyph = font->GetGlyph(gid);
    const testing::OracleGlyph& want = oracle.glyphs[static_cast<size_t>(gid)];
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->Metrics(0).x, want.advance) << gid;
    // fontTools renames repeated names with "#n"; other names are the
    // cleaned post names.
    // fontTools renames repeats with "#n"; a post name "null" is replaced by
    // a default name (checked on the fixture).
    if (want.name.find('#') == std::string::npos && gid > 0 && want.standard != 0) {
      // Standard names keep their published spelling (".null",
      // "nonmarkingreturn", "macron"), as the font stores them.
      std::string expected = want.standard > 0 ? MacintoshGlyphName(want.standard) : want.name;
      for (char& c : expected)
        if (std::string("-= \\/()[],:;`\"'%$!<>|").find(c) != std::string::npos) c = '_';
      if (!expected.empty() && std::isdigit(static_cast<unsigned char>(expected[0]))) expected = "_" + expected;
      if (glyph->GetName() == nullptr || expected != glyph->GetName()) {
        if (++nameFailures <= 5) ADD_FAILURE() << gid << ": " << (glyph->GetName() ? glyph->GetName() : "(none)") << " vs " << expected;
      }
    }
    for (uint32_t u : want.unicodes) EXPECT_GE(glyph->FindUnicode(u), 0) << gid << " U+" << std::hex << u;
    if (!want.components.empty()) {
      const bool decomposed = glyph->components == nullptr;
      if (!decomposed) {
        ASSERT_EQ(glyph->components->Count(), static_cast<int>(want.components.size())) << gid;
        for (int c = 0; c < glyph->components->Count(); ++c) {
          const COMPONENT* ours = glyph->components->At(c);
          const auto& theirs = want.components[static_cast<size_t>(c)];
          EXPECT_EQ(ours->glyph, theirs.glyph) << gid;
          EXPECT_EQ(ours->offset[0].x, theirs.dx) << gid;
          EXPECT_EQ(ours->offset[0].y, theirs.dy) << gid;
          EXPECT_NEAR(ours->scale[0][0], theirs.sx, 1e-4) << gid;
          EXPECT_NEAR(ours->scale[0][1], theirs.sy, 1e-4) << gid;
        }
      }
    } else if (!want.outline.empty()) {
      const std::string diff =
          testing::CompareSegments(testing::GlyphSegments(*glyph), testing::ParseSegments(want.outline), 1.0);
      if (!diff.empty() && ++outlineFailures <= 5) ADD_FAILURE() << "glyph " << gid << ": " << diff;
    }
    // Engine coordinates are whole units: raised controls and implied
    // on-curve points round, which costs a small glyph at 64 ppem up to
    // about half a percent of its ink, a thin one (a breve) a percent.
    // A composite's components are read moved as FreeType draws it.
    const double iou = testing::InkIoU(path, 0, *font, gid, 64, 0);
    if (iou < 0.995) ++belowGoal;
    if (iou < 0.985 && ++inkFailures <= 5) ADD_FAILURE() << "glyph " << gid << " ink IoU " << iou;
  }
  EXPECT_EQ(outlineFailures, 0);
  EXPECT_EQ(inkFailures, 0);
  EXPECT_LE(belowGoal, font->GlyphCount() / 50) << "glyphs below an ink IoU of 0.995";
  std::printf("%s: %d of %d glyphs below an ink IoU of 0.995\n", GetParam().file, belowGoal, font->GlyphCount());
  EXPECT_EQ(nameFailures, 0);
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// Flag 0x0001: the programs, the maxp limits, gasp, and each glyph's points
// and instructions as fontTools reads them.
TEST(ConverterHinting, DejaVuSansProgramsPointsAndInstructions) {
  const std::string path = FontOrSkip("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP();
  OracleFont oracle;
  std::string error;
  ASSERT_TRUE(testing::ReadOracleFont(path, 0, &oracle, &error)) << error;
  TTF_CONVERTER converter(path.c_str());
  FONT* raw = nullptr;
  ASSERT_EQ(converter.Convert(&raw, kConvertHinting), 0);
  std::unique_ptr<FONT> font(raw);
  const TTINFO& tt = font->tt;
  EXPECT_EQ(Hex(tt.programs[2].data(), tt.programs[2].size()), oracle.values["cvtHex"]);
  EXPECT_EQ(Hex(tt.programs[1].data(), tt.programs[1].size()), oracle.values["fpgmHex"]);
  EXPECT_EQ(Hex(tt.programs[0].data(), tt.programs[0].size()), oracle.values["prepHex"]);
  const char* const keys[] = {"maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                              "maxStackElements"};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(tt.headerInts[k], oracle.Value(keys[k])) << keys[k];
  std::string gasp;
  for (int r = 0; r < tt.ppemRanges.Count(); ++r)
    gasp += (r ? "," : "") + std::to_string(static_cast<uint16_t>(tt.ppemRanges.At(r)->first)) + ":" + std::to_string(tt.ppemRanges.At(r)->value);
  EXPECT_EQ(gasp, oracle.values["gasp"]);
  int failures = 0;
  for (int gid = 0; gid < font->GlyphCount(); ++gid) {
    const testing::OracleGlyph& want = oracle.glyphs[static_cast<size_t>(gid)];
    const GLYPHTTDATA* data = font->GetGlyph(gid)->ttData;
    if (want.instructions.empty()) continue;
    ASSERT_NE(data, nullptr) << gid;
    const std::string ours = data->instructionLength > 0 ? Hex(data->instructions, static_cast<size_t>(data->instructionLength)) : "-";
    if (ours != want.instructions && ++failures <= 5) ADD_FAILURE() << "glyph " << gid << " instructions";
    if (!want.points.empty()) {
      std::string points;
      int32_t first = 0;
      for (int c = 0; c < data->endPointCount; ++c) {
        if (c > 0) points += " | ";
        for (int32_t i = first; i <= data->endPoints[c]; ++i)
          points += (i > first ? " " : "") + std::to_string(data->points[i].x) + "," + std::to_string(data->points[i].y) +
                    "," + std::to_string(data->points[i].flags & 1);
        first = data->endPoints[c] + 1;
      }
      if (points != want.points && ++failures <= 5) ADD_FAILURE() << "glyph " << gid << " points " << points;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Flag 0x0008 with the open dispatcher's flags: DejaVuSans at 1,000 units,
// advances and kerning rounded half down from 1000 / 2048.
TEST(ConverterScaled, DejaVuSansAtThousandUnits) {
  const std::string path = FontOrSkip("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP();
  OracleFont oracle;
  std::string error;
  ASSERT_TRUE(testing::ReadOracleFont(path, 0, &oracle, &error)) << error;
  TTF_CONVERTER converter(path.c_str());
  FONT* raw = nullptr;
  ASSERT_EQ(converter.Convert(&raw, 0x2AE2 | kConvertTo1000), 0);
  std::unique_ptr<FONT> font(raw);
  EXPECT_EQ(font->info.unitsPerEm, 1000);
  EXPECT_DOUBLE_EQ(converter.scale, 0.48828125);
  for (int gid = 0; gid < font->GlyphCount(); ++gid)
    ASSERT_EQ(font->GetGlyph(gid)->Metrics(0).x,
              static_cast<int>(std::ceil(oracle.glyphs[static_cast<size_t>(gid)].advance * 0.48828125 - 0.5)))
        << gid;
  const auto& [left, right, value] = oracle.kerning.front();
  const GLYPH* g = font->GetGlyph(left);
  EXPECT_EQ(g->GetKernValue(g->FindKernPair(right), 0), static_cast<int>(std::ceil(value * 0.48828125 - 0.5)));
  // The steps that need services not installed here are noted, not failed.
  EXPECT_FALSE(converter.notes.empty());
}

// Every node of every glyph (header and points), as one text.
std::string OutlineText(const FONT& font) {
  std::ostringstream out;
  for (int gid = 0; gid < font.GlyphCount(); ++gid) {
    const GLYPH* g = font.GetGlyph(gid);
    out << gid << ':';
    for (int i = 0; g != nullptr && i < g->Count(); ++i) {
      const NODE* n = g->GetNode(i);
      out << ' ' << n->header;
      for (int k = 0; k < n->PointCount(); ++k) out << ',' << n->PointAt(1, 0, k)->x << ',' << n->PointAt(1, 0, k)->y;
    }
    out << '\n';
  }
  return out.str();
}

// A font of many glyphs has its outlines finished (smooth marks, outer
// direction) on a second thread while the next glyphs convert: the
// outlines are the same as when the process has one processor and the
// converting thread finishes each glyph itself.
TEST(ConverterThreads, OutlinesFinishedBesideTheLoopAsInline) {
  const std::string path = FontOrSkip("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP();
  const auto convert = [&] {
    TTF_CONVERTER converter(path.c_str());
    FONT* raw = nullptr;
    EXPECT_EQ(converter.Convert(&raw, 0x2AE2 & ~kConvertAutohint), 0);
    std::unique_ptr<FONT> font(raw);
    return font ? OutlineText(*font) : std::string();
  };
  ::kip::testing::OneProcessorScope one;
  ASSERT_TRUE(one.Narrowed());
  ASSERT_EQ(UsableProcessorCount(), 1);
  const std::string inline_ = convert();
  ASSERT_TRUE(one.Release());
  if (UsableProcessorCount() < 2) std::printf("one processor only: both conversions finished inline\n");
  const std::string beside = convert();
  EXPECT_GT(inline_.size(), 100000u);
  EXPECT_TRUE(inline_ == beside);
}

// What a conversion leaves: every glyph of the font (name, status,
// metrics, components, nodes, TrueType data), the converter's notes and
// point maps, and the fields of the container's glyphs (what later reads
// of the container find), as one text.
std::string ConversionText(TTF_CONVERTER& converter, const FONT& font) {
  std::ostringstream out;
  out << OutlineText(font);
  for (int gid = 0; gid < font.GlyphCount(); ++gid) {
    const GLYPH* g = font.GetGlyph(gid);
    out << gid << ' ' << (g->GetName() != nullptr ? g->GetName() : "-") << ' ' << g->status << ' '
        << g->Metrics(0).x << ',' << g->Metrics(0).y << ',' << const_cast<GLYPH*>(g)->VerticalEnd(0);
    for (int k = 0; g->components != nullptr && k < g->components->Count(); ++k) {
      const COMPONENT& c = *g->components->At(k);
      out << " c" << c.glyph << ',' << c.scale[0][0] << ',' << c.scale[0][1] << ',' << c.offset[0].x << ','
          << c.offset[0].y;
    }
    if (g->ttData != nullptr) {
      BYTESTREAM bytes(16);
      bytes.SetGrowable(true);
      g->ttData->Save(&bytes);
      out << " tt" << std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Tell()))
          << ',' << int{g->ttData->extraLength};
    }
    out << '\n';
  }
  for (const std::string& note : converter.notes) out << "note " << note << '\n';
  for (const TTPointMap& map : converter.pointMaps) {
    out << "map";
    for (int32_t node : map.nodeOfPoint) out << ' ' << node;
    for (int32_t end : map.contourEnds) out << " e" << end;
    out << '\n';
  }
  const TTF* container = converter.Container();
  for (int32_t i = 0; container != nullptr && i < container->GlyphCount(); ++i) {
    const auto* g = static_cast<const TTGLYPH*>(container->Glyph(i));
    out << "tt " << g->kind << ' ' << g->resident << ' ' << g->loaded << ' ' << g->status << ' ' << g->errorCode << ' '
        << g->pointCount << ' ' << g->contourCount << ' ' << g->instructionLength << ' ' << g->componentCount << ' '
        << (g->points != nullptr) << (g->input != nullptr) << '\n';
  }
  return out.str();
}

// A large font's simple glyphs are converted ahead of the glyph loop on
// several threads, the composites by the loop: the font, the notes, the
// point maps and the container's glyphs are what one processor makes
// converting every glyph in order.  Cases: the open's flags with the
// TrueType data, a file in memory (the open reads files whole), a
// conversion stopped by its progress callback halfway (the glyphs after
// the stop are left as they were), and the edge fixtures (contours without
// on-curve points, cycles, rotated and point-matched components, with
// their notes) with the spread brought down to two glyphs.
TEST(ConverterThreads, GlyphsConvertedAheadAsInTheLoop) {
  struct Spread {
    explicit Spread(size_t from) { SetSpreadGlyphsFrom(from); }
    ~Spread() { SetSpreadGlyphsFrom(0); }
  };
  struct Run {
    std::string path;
    uint32_t flags;
    bool inMemory;
    int stopAt;  // the glyph whose progress call stops the loop (-1 none)
    size_t spreadFrom;
  };
  const std::string dejaVu = FontOrSkip("DejaVuSans.ttf");
  const std::string data = KIP_TEST_DATA_DIR;
  std::vector<Run> runs = {
      {data + "/converter_edges.ttf", 0x2AC2 | kConvertHinting, false, -1, 2},
      {data + "/converter_edges.ttf", kConvertDropEmpty, false, -1, 2},
      {data + "/converter_symbol.ttf", 0x2AC2, false, -1, 2},
  };
  if (!dejaVu.empty()) {
    runs.push_back({dejaVu, 0x2AC2 | kConvertHinting, false, -1, 0});
    runs.push_back({dejaVu, 0x2AC2, true, -1, 0});
    runs.push_back({dejaVu, 0x2AC2, true, 3000, 0});
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.path + " flags " + std::to_string(run.flags) + (run.inMemory ? " in memory" : "") +
                 " stop " + std::to_string(run.stopAt));
    const Spread spread(run.spreadFrom);
    std::vector<uint8_t> bytes;
    if (run.inMemory) {
      std::ifstream in(run.path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      ASSERT_FALSE(bytes.empty());
    }
    const auto convert = [&] {
      TTF_FILE_RAM ram(bytes.data(), static_cast<int64_t>(bytes.size()));
      auto converter = run.inMemory ? std::make_unique<TTF_CONVERTER>(&ram) : std::make_unique<TTF_CONVERTER>(run.path.c_str());
      const TTProgress stop = [](void* client, int kind, intptr_t value) -> int {
        return kind == 1 && value >= *static_cast<const int*>(client) ? 1 : 0;
      };
      int stopAt = run.stopAt;
      FONT* raw = nullptr;
      const int result = converter->Convert(&raw, run.stopAt >= 0 ? stop : nullptr, &stopAt, run.flags);
      std::unique_ptr<FONT> font(raw);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(converter->status, run.stopAt >= 0 ? 2 : 0);
      return font ? ConversionText(*converter, *font) : std::string();
    };
    ::kip::testing::OneProcessorScope one;
    ASSERT_TRUE(one.Narrowed());
    ASSERT_FALSE(SpreadGlyphs(100000));
    const std::string inOrder = convert();
    ASSERT_TRUE(one.Release());
    if (!SpreadGlyphs(SpreadGlyphsFrom())) std::printf("one processor only: both conversions in order\n");
    const std::string ahead = convert();
    EXPECT_GT(inOrder.size(), 100u);
    EXPECT_TRUE(inOrder == ahead);
  }
}

// Every member of the CJK collection: its display name and notice as the
// open dialog shows them, looked up as fontTools finds them; member 0's
// TrueType side (the CFF outlines are another reader's) converts with the
// advances FreeType reports.
TEST(ConverterCollection, NotoSansCJKMembers) {
  const std::string path = FontOrSkip("NotoSansCJK-Regular.ttc");
  if (path.empty()) GTEST_SKIP() << "NotoSansCJK-Regular.ttc is not installed";
  const std::string script = KIP_TEST_DATA_DIR "/converter_oracle.py";
  std::string text, error;
  ASSERT_TRUE(::kip::testing::CachedOracleRun(
      std::string(::kip::testing::Python()) + " " + script + " members '" + path + "'", {script, path}, &text, &error))
      << error;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(2));
  ASSERT_EQ(lines.size(), 20u);

  TTF_FILE_BUFFERED stream(path.c_str(), kOpenRead);
  uint32_t offsets[256];
  ASSERT_EQ(ReadCollectionOffsets(&stream, offsets, 256), 10);
  for (int m = 0; m < 10; ++m) {
    TTF_CONVERTER converter(path.c_str());
    converter.font_offset = offsets[m];
    char buffer[256];
    ASSERT_EQ(converter.GetDisplayName(buffer, sizeof buffer), 1) << m;
    EXPECT_EQ(std::string(buffer), lines[static_cast<size_t>(2 * m)]) << m;
    ASSERT_EQ(converter.GetNoticeText(buffer, sizeof buffer), 1) << m;
    EXPECT_EQ(std::string(buffer), lines[static_cast<size_t>(2 * m + 1)]) << m;
  }

}

TEST(ConverterCollection, NotoSansCJKTrueTypeSide) {
  const std::string path = FontOrSkip("NotoSansCJK-Regular.ttc");
  if (path.empty()) GTEST_SKIP() << "NotoSansCJK-Regular.ttc is not installed";
  TTF_FILE_BUFFERED stream(path.c_str(), kOpenRead);
  uint32_t offsets[256];
  ASSERT_EQ(ReadCollectionOffsets(&stream, offsets, 256), 10);
  TTF_CONVERTER converter(path.c_str());
  converter.font_offset = offsets[0];
  FONT* raw = nullptr;
  ASSERT_EQ(converter.Convert(&raw, 0x0280 | 0x0400), 0);
  std::unique_ptr<FONT> font(raw);
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  EXPECT_EQ(font->GlyphCount(), face->num_glyphs);
  int differing = 0;
  for (int gid = 0; gid < font->GlyphCount(); gid += 97) {
    ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE), 0);
    if (font->GetGlyph(gid)->Metrics(0).x != face->glyph->metrics.horiAdvance) ++differing;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_STREQ(font->info.familyName, "Noto Sans CJK JP");
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

INSTANTIATE_TEST_SUITE_P(Fonts, ConverterFonts,
                         ::testing::Values(Case{"DejaVuSans.ttf", 2727}, Case{"LiberationSans-Regular.ttf", -1},
                                           Case{"DejaVuMathTeXGyre.ttf", -1}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           n = n.substr(0, n.find('.'));
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace eng
