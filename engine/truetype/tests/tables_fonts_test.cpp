// The outline and metrics tables on installed fonts, with fontTools, OTS
// and FreeType as oracles: every glyph and metric as fontTools reads it,
// flattened composites, maxp's recomputation, and a written font that
// keeps its outlines, metrics and the tables it must keep byte for byte.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/device_tables.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/testing/oracles.h"
#include "support/capture.h"
#include "support/sfnt_checks.h"

namespace eng {
namespace {

using testing::Capture;

// Error output is merged into the result, so a script that fails shows its message in the failed
// comparison. The path stands in single quotes for the shell and must not contain one itself.
std::string Oracle(const std::string& command, const std::string& path, int member) {
  return Capture(std::string(::kip::testing::Python()) + " " KIP_TEST_DATA_DIR "/tables_oracle.py " + command + " '" +
                 path + "' " + std::to_string(member) + " 2>&1");
}

// A file that cannot be opened gives an empty vector, which InspectWrittenSfnt then reports as
// having no offset table.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A newline at the end of the text adds no empty line, so the number of lines equals the number of
// records printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two lower-case digits per byte without separators; with n = 0 the pointer is never read, so a
// glyph without instructions gives an empty string.
std::string Hex(const uint8_t* p, uint32_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// A constant time makes the modified date of a written head predictable, so the test can check it
// to the byte.
int64_t FixedClock() { return 1700000000; }

// A font file's name as a test name: its stem with '_' for other characters.
std::string TestName(std::string file) {
  // Cuts at the first dot: "DejaVuSans-ExtraLight.ttf" becomes "DejaVuSans_ExtraLight". GoogleTest
  // accepts only letters, digits and underscores in parameter names.
  file = file.substr(0, file.find('.'));
  for (char& c : file)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return file;
}

// A font file (or collection member) read into a container.
struct OpenFont {
  // Declared before font so that it is destroyed after it; the container never outlives the stream
  // it was read from.
  std::unique_ptr<TTF_FILE_BUFFERED> stream;
  std::unique_ptr<TTF> font;
  // Returns what ReadFrom answers, which the tests expect to be 1. Opening again replaces the
  // earlier stream and container.
  int32_t Open(const std::string& path, int member, int32_t flags = 0) {
    stream = std::make_unique<TTF_FILE_BUFFERED>(path.c_str(), kOpenRead);
    font = std::make_unique<TTF>(flags);
    uint32_t offsets[16];
    // The offset is set only when the count exceeds member. A count of 0 leaves fontOffset alone,
    // and the file is read as a single font.
    if (ReadCollectionOffsets(stream.get(), offsets, 16) > member) font->fontOffset = offsets[member];
    const int32_t result = font->ReadFrom(stream.get());
    // Replaces the clock after reading, in time for a later write. The cast also covers a head
    // that is absent or held as another type.
    if (auto* head = dynamic_cast<headTABLE*>(font->head())) head->clock = FixedClock;
    return result;
  }
};

// The glyph as the oracle prints it.
std::string DescribeGlyph(TTGLYPH* g, int32_t i) {
  // A glyph that is neither resident nor loaded is loaded just for this description and unloaded
  // before returning, so a lazy run holds few glyphs at a time. The points, components and
  // instructions may be used only in between.
  const bool lazy = !g->resident && !g->loaded;
  if (lazy) EXPECT_EQ(g->Load(true), 0) << i;
  std::ostringstream out;
  out << i << " ";
  // A simple glyph with zero contours is described like one without data, so both forms compare
  // equal.
  if (g->kind == TTGLYPH::kEmpty || (g->kind == TTGLYPH::kSimple && g->contourCount == 0)) {
    out << "empty";
  } else if (g->kind == TTGLYPH::kComposite) {
    out << "composite ";
    for (int32_t k = 0; k < g->componentCount; ++k) {
      const TTCOMPONENT& c = g->components[k];
      // Starts as the identity in 2.14 fixed point, where 0x4000 is 1.0. A component without a
      // scale therefore prints 16384,0,0,16384, and a uniform scale sets both diagonal values.
      int32_t m[4] = {0x4000, 0, 0, 0x4000};
      if (c.flags & kHaveScale) {
        m[0] = m[3] = c.scale;
      } else if (c.flags & kHaveXYScale) {
        m[0] = c.xScale, m[3] = c.yScale;
      } else if (c.flags & kHaveTwoByTwo) {
        m[0] = c.xScale, m[1] = c.scale01, m[2] = c.scale10, m[3] = c.yScale;
      }
      // The letter tells whether the arguments are offsets (x) or point numbers (p). Of the flags
      // only 0x0004 (round to grid) and 0x0200 (use my metrics) are printed; the others describe
      // the encoding, which the remaining fields already reflect or which need not match.
      out << (k ? " " : "") << ((c.flags & kArgsAreXY) ? "x" : "p") << (c.flags & 0x0204) << ":" << c.glyphIndex << ":" << c.argument1 << ":" << c.argument2
          << ":" << m[0] << "," << m[1] << "," << m[2] << "," << m[3];
    }
    out << " | " << Hex(g->instructions, g->instructionLength);
  } else {
    out << "simple " << g->contourCount << " ";
    for (int32_t c = 0; c < g->contourCount; ++c) out << (c ? " " : "") << g->endPoints[c];
    out << " | ";
    // Bit 0 marks a point on the curve, giving one digit per point: "101" is on, off, on.
    for (int32_t p = 0; p < g->pointCount; ++p) out << (g->points[p].flags & 1);
    out << " |";
    for (int32_t p = 0; p < g->pointCount; ++p) out << " " << g->points[p].x << "," << g->points[p].y;
    out << " | " << Hex(g->instructions, g->instructionLength);
  }
  if (lazy) g->Unload();
  return out.str();
}

// Each font runs twice, once with all glyphs read at once and once with only their headers, and
// both runs must give the same descriptions.
struct OutlineCase {
  const char* file;
  bool lazy;
};

// Opens the font in the mode the parameter asks for and keeps it open for the test body, since
// lazy glyphs are still loaded from the stream there.
class OutlineFonts : public ::testing::TestWithParam<OutlineCase> {
 protected:
  void SetUp() override {
    KIP_REQUIRE_FONT(path_, GetParam().file);
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use glyf_
    // without checking it again.
    ASSERT_EQ(f_.Open(path_, 0, GetParam().lazy ? TTF::kLoadGlyphHeaders : 0), 1);
    glyf_ = dynamic_cast<glyfTABLE*>(f_.font->glyf());
    ASSERT_NE(glyf_, nullptr);
    ASSERT_TRUE(glyf_->parsed);
  }
  std::string path_;
  OpenFont f_;
  glyfTABLE* glyf_ = nullptr;
};

// The oracle prints one line per glyph in index order and then a line with the locations. The loop
// compares the glyph lines and builds our version of the location line on the way.
TEST_P(OutlineFonts, EveryGlyphAndLocationAsFontToolsReadsThem) {
  const std::string& path = path_;
  glyfTABLE* glyf = glyf_;
  const std::vector<std::string> expected = Lines(Oracle("glyphs", path, 0));
  ASSERT_EQ(expected.size(), size_t(glyf->childCount) + 1) << expected.back();
  std::string loca = "loca";
  for (int32_t i = 0; i < glyf->childCount; ++i) {
    TTGLYPH* g = glyf->Glyph(i);
    // Checked before DescribeGlyph, which may load the glyph, to prove that the requested mode was
    // really in effect.
    EXPECT_EQ(g->resident, GetParam().lazy ? 0 : 1);
    EXPECT_EQ(DescribeGlyph(g, i), expected[i]);
    loca += " " + std::to_string(g->offset);
  }
  const TTGLYPH* last = glyf->Glyph(glyf->childCount - 1);
  // There is one more location than glyphs: the last is the end of the last glyph. An offset of
  // 100 with length 40 gives 140.
  loca += " " + std::to_string(last->offset + last->length);
  EXPECT_EQ(loca, expected.back());
}

// Each oracle line holds a glyph index, a flag for transformed components, the contour end points,
// a bar and then the x,y pairs. Flatten has to give the same contours, exactly for untransformed
// glyphs and within one unit otherwise.
TEST_P(OutlineFonts, FlattenedCompositesEqualFontToolsDecomposition) {
  const std::string& path = path_;
  glyfTABLE* glyf = glyf_;
  int checked = 0;
  for (const std::string& line : Lines(Oracle("flat", path, 0))) {
    std::istringstream in(line);
    int32_t index, transformed;
    in >> index >> transformed;
    std::vector<int32_t> ends;
    std::string word;
    while (in >> word && word != "|") ends.push_back(std::stoi(word));
    std::vector<std::pair<int32_t, int32_t>> coords;
    while (in >> word) {
      const size_t comma = word.find(',');
      coords.emplace_back(std::stoi(word.substr(0, comma)), std::stoi(word.substr(comma + 1)));
    }
    // Flatten allocates both arrays and the caller owns them; they go back through MemFree at the
    // end of the loop.
    TTPOINT* points = nullptr;
    uint16_t* endPoints = nullptr;
    int32_t np = 0, nc = 0;
    ASSERT_EQ(glyf->Glyph(index)->Flatten(&points, &np, &endPoints, &nc), 1);
    // End points and point count must match before the coordinates are compared, because the loops
    // below index coords with our end points.
    ASSERT_EQ(std::vector<int32_t>(endPoints, endPoints + nc), ends) << index;
    ASSERT_EQ(size_t(np), coords.size()) << index;
    // Scaled components round in 2.14 where fontTools rounds floats, and a
    // mirrored component's contours come out reversed.
    const int32_t tolerance = transformed ? 1 : 0;
    // The step reads endPoints[c] before c moves on. With end points 3 and 7 the contours cover
    // points 0 to 3 and 4 to 7.
    for (int32_t c = 0, first = 0; c < nc; first = endPoints[c] + 1, ++c) {
      // Both directions are tried in one pass, but backward starts false for an untransformed
      // glyph, which must keep its point order.
      bool forward = true, backward = transformed != 0;
      for (int32_t p = first; p <= endPoints[c]; ++p) {
        const auto& a = coords[p];
        // Pairs from the other end: in the contour 4 to 7, point 4 meets 7 and point 5 meets 6.
        const auto& b = coords[endPoints[c] - (p - first)];
        forward = forward && std::abs(points[p].x - a.first) <= tolerance && std::abs(points[p].y - a.second) <= tolerance;
        backward = backward && std::abs(points[p].x - b.first) <= tolerance && std::abs(points[p].y - b.second) <= tolerance;
      }
      EXPECT_TRUE(forward || backward) << "glyph " << index << " contour " << c;
    }
    MemFree(points);
    MemFree(endPoints);
    ++checked;
  }
  // Without this the test would pass if the oracle printed no lines at all.
  EXPECT_GT(checked, 0);
}

// Compares the maxima after Compute with values the oracle recalculates. Both sides are one line
// of text including its newline, so the order of the fields matters.
TEST_P(OutlineFonts, MaxpComputeEqualsFontToolsRecalculation) {
  const std::string& path = path_;
  auto* maxp = dynamic_cast<maxpTABLE*>(f_.font->maxp());
  ASSERT_NE(maxp, nullptr);
  ASSERT_GT(maxp->Compute(), 0);
  std::ostringstream ours;
  ours << maxp->maxPoints << " " << maxp->maxContours << " " << maxp->maxCompositePoints << " "
       << maxp->maxCompositeContours << " " << maxp->maxComponentElements << " " << maxp->maxComponentDepth << "\n";
  EXPECT_EQ(ours.str(), Oracle("maxp", path, 0));
}

// The suffix keeps the names unique, which GoogleTest demands, as each font appears twice.
INSTANTIATE_TEST_SUITE_P(Installed, OutlineFonts,
                         ::testing::Values(OutlineCase{"DejaVuSans.ttf", false}, OutlineCase{"DejaVuSans.ttf", true},
                                           OutlineCase{"LiberationSans-Regular.ttf", false},
                                           OutlineCase{"LiberationSans-Regular.ttf", true}),
                         [](const auto& info) {
                           return TestName(info.param.file) + (info.param.lazy ? "_lazy" : "_eager");
                         });

// ---------------------------------------------------------------------------
// Metrics and the smaller tables

struct MetricsCase {
  const char* file;
  // The index within a collection, 0 for a file with a single font.
  int member;
};

// The metrics and fields as the oracle prints them.
std::string DescribeMetrics(const TTF& font) {
  // Lines come in a fixed order that must match the oracle's text exactly. The font must have
  // head, hhea and maxp; vertical metrics and the smaller tables are left out when absent.
  std::ostringstream out;
  // Glyphs are reached through their owner rather than through glyf, because a font with another
  // outline format has no glyf table.
  const TTObject* owner = GlyphOwner(&font);
  for (int32_t i = 0; i < GlyphTotal(owner); ++i)
    out << "h " << GlyphAt(owner, i)->advanceWidth << " " << GlyphAt(owner, i)->leftSideBearing << "\n";
  if (font.vmtx() != nullptr)
    for (int32_t i = 0; i < GlyphTotal(owner); ++i)
      out << "v " << GlyphAt(owner, i)->advanceHeight << " " << GlyphAt(owner, i)->topSideBearing << "\n";
  const auto* head = dynamic_cast<const headTABLE*>(font.head());
  out << "head " << head->unitsPerEm << " " << head->created << " " << head->xMin << " " << head->yMin << " "
      << head->xMax << " " << head->yMax << " " << head->indexToLocFormat << " " << head->macStyle << " "
      << head->lowestRecPPEM << " " << head->flags << "\n";
  const auto* hhea = dynamic_cast<const hheaTABLE*>(font.hhea());
  out << "hhea " << hhea->ascender << " " << hhea->descender << " " << hhea->lineGap << " " << hhea->advanceWidthMax
      << " " << hhea->minLeftSideBearing << " " << hhea->minRightSideBearing << " " << hhea->xMaxExtent << " "
      << hhea->numberOfHMetrics << "\n";
  const auto* maxp = dynamic_cast<const maxpTABLE*>(font.maxp());
  out << "maxp " << maxp->numGlyphs;
  // Version 1.0 carries the other maxima; a version 0.5 table has only the glyph count.
  if (maxp->version == 0x00010000)
    for (uint16_t v : {maxp->maxPoints, maxp->maxContours, maxp->maxCompositePoints, maxp->maxCompositeContours,
                       maxp->maxZones, maxp->maxTwilightPoints, maxp->maxStorage, maxp->maxFunctionDefs,
                       maxp->maxInstructionDefs, maxp->maxStackElements, maxp->maxSizeOfInstructions,
                       maxp->maxComponentElements, maxp->maxComponentDepth})
      out << " " << v;
  out << "\n";
  if (const auto* v = dynamic_cast<const vheaTABLE*>(font.vhea()))
    out << "vhea " << v->vertTypoAscender << " " << v->vertTypoDescender << " " << v->vertTypoLineGap << " "
        << v->advanceHeightMax << " " << v->minTopSideBearing << " " << v->minBottomSideBearing << " "
        << v->yMaxExtent << " " << v->numOfLongVerMetrics << "\n";
  // The casts to int make the one-byte fields print as numbers instead of characters.
  if (const auto* p = dynamic_cast<const pcltTABLE*>(font.GetTable(kKindPCLT)))
    out << "PCLT " << p->fontNumber << " " << p->pitch << " " << p->xHeight << " " << p->style << " "
        << p->typeFamily << " " << p->capHeight << " " << p->symbolSet << " " << int(p->strokeWeight) << " "
        << int(p->widthType) << " " << int(p->serifStyle) << "\n";
  if (const auto* g = dynamic_cast<const gaspTABLE*>(font.gasp())) {
    out << "gasp";
    for (uint16_t r = 0; r < g->rangeCount; ++r)
      out << " " << g->ranges[r].rangeMaxPPEM << ":" << g->ranges[r].rangeGaspBehavior;
    out << "\n";
  }
  if (const auto* c = dynamic_cast<const cvtTABLE*>(font.cvt())) {
    const int16_t* values;
    // Data points values at the entries and returns how many there are; with none, only the word
    // cvt is printed.
    const uint32_t n = c->Data(&values);
    out << "cvt";
    for (uint32_t i = 0; i < n; ++i) out << " " << values[i];
    out << "\n";
  }
  // Pointer identity picks the label, so one loop serves both programs and skips a missing one.
  for (const TTF_TABLE* program : {font.fpgm(), font.prep()})
    if (program != nullptr) out << (program == font.fpgm() ? "fpgm " : "prep ") << Hex(program->rawData, program->rawLength) << "\n";
  return out.str();
}

class MetricsFonts : public ::testing::TestWithParam<MetricsCase> {};

// Member indexes go to both readers, so a collection is compared member for member.
TEST_P(MetricsFonts, MetricsAndFieldsAsFontToolsReadsThem) {
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam().file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  OpenFont f;
  ASSERT_EQ(f.Open(path, GetParam().member), 1);
  ASSERT_GT(f.font->GlyphCount(), 0);
  EXPECT_EQ(DescribeMetrics(*f.font), Oracle("metrics", path, GetParam().member));
}

INSTANTIATE_TEST_SUITE_P(Installed, MetricsFonts,
                         ::testing::Values(MetricsCase{"DejaVuSans.ttf", 0}, MetricsCase{"LiberationSans-Regular.ttf", 0},
                                           MetricsCase{"NimbusSans-Regular.otf", 0},
                                           MetricsCase{"NotoSansCJK-Regular.ttc", 0}),
                         [](const auto& info) { return TestName(info.param.file); });

// ---------------------------------------------------------------------------
// Writing back

// Hinted renderings of the first glyphs at a few sizes, one digest each.
std::vector<uint64_t> Renderings(const std::string& path, int glyphs) {
  // Digests are ordered by size, then glyph index, so two lists can be compared element by
  // element. If FreeType cannot start or open the face, the list is empty.
  std::vector<uint64_t> digests;
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return digests;
  FT_Face face;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
    for (int ppem : {12, 24, 64}) {
      FT_Set_Pixel_Sizes(face, 0, ppem);
      for (int g = 0; g < glyphs && g < face->num_glyphs; ++g) {
        // A glyph that fails to load still adds this starting value, which keeps later positions
        // aligned between two fonts.
        uint64_t h = 1469598103934665603ull;
        if (FT_Load_Glyph(face, g, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
          const FT_Bitmap& b = face->glyph->bitmap;
          // Mixes in the dimensions and the advance first, so blank glyphs of different widths
          // still differ in what is hashed.
          h = (h ^ b.rows ^ (uint64_t(b.width) << 20) ^ (uint64_t(face->glyph->advance.x) << 40)) * 1099511628211ull;
          for (unsigned r = 0; r < b.rows; ++r)
            for (int c = 0; c < std::abs(b.pitch); ++c) h = (h ^ b.buffer[r * b.pitch + c]) * 1099511628211ull;
        }
        digests.push_back(h);
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return digests;
}

// The work folder is created on the first call of WorkFile and shared by later ones. TearDown
// removes it with its contents, even after a failed assertion.
class WrittenFonts : public ::testing::TestWithParam<MetricsCase> {
 protected:
  void TearDown() override {
    // A test that stopped before asking for a file has no folder, and rm must not run with an
    // empty path.
    if (!work_.empty()) std::system(("rm -rf '" + work_ + "'").c_str());
  }
  std::string WorkFile(const std::string& name) {
    if (work_.empty()) {
      char pattern[] = "/tmp/kip_tables_XXXXXX";
      work_ = ::mkdtemp(pattern);
    }
    return work_ + "/" + name;
  }
  std::string work_;
};

// Reads a font, writes it out and compares the result with the source in stages: file layout,
// tables that must stay identical, head, what fontTools reads, acceptance by OTS, and for glyf
// fonts the rendered pixels.
TEST_P(WrittenFonts, KeepOutlinesMetricsAndTheBytesTheyMust) {
  std::string path, ots;
  KIP_REQUIRE_FONT(path, GetParam().file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  const int member = GetParam().member;
  OpenFont f;
  ASSERT_EQ(f.Open(path, member), 1);
  const std::string written = WorkFile("written.ttf");
  ASSERT_EQ(WriteFontFile(f.font.get(), written.c_str()), 0);

  // The original tables' bytes, read without decoding.
  OpenFont raw;
  // Opened a second time with raw loading so that the expected bytes come from the source file and
  // not from tables the first container decoded.
  ASSERT_EQ(raw.Open(path, member, TTF::kLoadRawTables), 1);
  const testing::WrittenSfnt w = testing::InspectWrittenSfnt(FileBytes(written));
  // Stops here on any layout problem, because the checks below look tables up in w.
  ASSERT_EQ(w.problem, "");
  const bool outlines = raw.font->glyf() != nullptr;
  std::vector<std::string> same = {"maxp", "gasp", "cvt ", "fpgm", "prep", "PCLT"};
  // Without glyf the horizontal and vertical metrics must also stay byte for byte the same. With
  // glyf they are compared only by value, through the metrics text further down.
  if (!outlines) same.insert(same.end(), {"hmtx", "vhea", "vmtx", "hhea"});
  for (const std::string& tag : same) {
    char text[5];
    const TTF_TABLE* original = nullptr;
    for (int32_t i = 0; i < raw.font->childCount && original == nullptr; ++i) {
      TTTagText(raw.font->Table(i)->tag, text);
      if (tag == text) original = raw.font->Table(i);
    }
    // A table the source lacks is not demanded; one that only the written font lacks fails on the
    // next line.
    if (original == nullptr) continue;
    ASSERT_TRUE(w.tables.count(tag)) << tag;
    EXPECT_EQ(w.tables.at(tag), std::vector<uint8_t>(original->rawData, original->rawData + original->rawLength)) << tag;
  }
  // head: only modified and the checksum adjustment change.
  std::vector<uint8_t> head = testing::WithoutAdjustment(
      std::vector<uint8_t>(raw.font->head()->rawData, raw.font->head()->rawData + raw.font->head()->rawLength));
  std::vector<uint8_t> newHead = w.tables.at("head");
  ASSERT_EQ(newHead.size(), head.size());
  // The date comes from the same fixed clock that Open gave to head. It is stored as eight
  // big-endian bytes at offset 28, so i = 0 checks the top byte with a shift of 56.
  const uint64_t modified = uint64_t(ToMacDate(FixedClock()));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(newHead[28 + i], uint8_t(modified >> (56 - 8 * i)));
  // Puts the old date back so that all the other bytes can be compared at once.
  std::copy(head.begin() + 28, head.begin() + 36, newHead.begin() + 28);
  EXPECT_EQ(newHead, head);

  // fontTools reads the same outlines, metrics and maxima.
  if (outlines) {
    // The source is read at its member index but the output at 0, because the written file holds a
    // single font.
    std::vector<std::string> before = Lines(Oracle("glyphs", path, member));
    std::vector<std::string> after = Lines(Oracle("glyphs", written, 0));
    before.pop_back();  // the locations move
    after.pop_back();
    EXPECT_EQ(after, before);
  }
  // The head line of this text has the creation date but not the modified one, so both texts can
  // be equal although the write changed head.
  EXPECT_EQ(Oracle("metrics", written, 0), Oracle("metrics", path, member));

  // Only the exit status counts: 0 means the sanitizer accepted the font.
  EXPECT_EQ(std::system(("'" + ots + "' '" + written + "' > /dev/null 2>&1").c_str()), 0);
  if (outlines) {
    const std::vector<uint64_t> original = Renderings(path, 500);
    // Three sizes times 500 glyphs make 1500 digests. The count also keeps two empty lists from
    // passing as equal, and it means each glyf font here needs at least 500 glyphs.
    ASSERT_EQ(original.size(), 1500u);
    // The renderings are hinted, so this also exercises the font programs, control values and
    // glyph instructions of the written file.
    EXPECT_EQ(Renderings(written, 500), original);
  }
}

// The cases cover fonts with and without glyf and a collection, so both branches on outlines run.
INSTANTIATE_TEST_SUITE_P(Installed, WrittenFonts,
                         ::testing::Values(MetricsCase{"DejaVuSans.ttf", 0}, MetricsCase{"LiberationSans-Regular.ttf", 0},
                                           MetricsCase{"NimbusSans-Regular.otf", 0},
                                           MetricsCase{"NotoSansCJK-Regular.ttc", 0},
                                           MetricsCase{"DejaVuSans-ExtraLight.ttf", 0}),
                         [](const auto& info) { return TestName(info.param.file); });

}  // namespace
}  // namespace eng
