// OTF_READER::Import and the GDEF import: small fixtures with known values
// (tests/data/import_fixtures.py), broken copies of them, and installed
// fonts against fontTools (tests/data/import_oracle.py).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/otf_reader.h"
#include "kip/engine/simple_iterator.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"
#include "support/oracle_run.h"

namespace eng {
namespace {

const std::string kData = KIP_TEST_DATA_DIR;

std::vector<uint8_t> Fixture(const char* name) { return testing::ReadAll(kData + "/" + name); }

struct Imported {
  std::unique_ptr<FONT> font;
  std::unique_ptr<OT_DATA> data;
  std::vector<std::string> warnings;
  bool hadKern = false;
  int answer = 0;
};

Imported ImportBytes(std::vector<uint8_t> bytes, uint32_t flags, uint32_t fontOffset = 0, bool layout = true) {
  Imported out;
  out.font = std::make_unique<FONT>(1);
  if (layout) out.data = std::make_unique<OT_DATA>();
  TTF_FILE_RAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
  OTF_READER reader(out.data.get());
  reader.fontOffset = fontOffset;
  out.answer = reader.Import(&stream, out.font.get(), nullptr, 0, flags);
  out.warnings = reader.warnings;
  out.hadKern = reader.hadKernTable;
  return out;
}

int WarningsAbout(const Imported& r, const char* table) {
  const std::string key = std::string("'") + table + "'";
  int n = 0;
  for (const std::string& w : r.warnings)
    if (w.rfind(key, 0) == 0) ++n;
  return n;
}

GLYPH* Named(FONT* font, const char* name) {
  int index = -1;
  return font->FindGlyphByName(name, &index, 0) ? font->GetGlyph(index) : nullptr;
}

// The directory entry of a table: its position in bytes (-1 when absent).
long Entry(const std::vector<uint8_t>& b, const char* tag, uint32_t fontOffset = 0) {
  const int n = (b[fontOffset + 4] << 8) | b[fontOffset + 5];
  for (int i = 0; i < n; ++i) {
    const size_t at = fontOffset + 12 + 16 * static_cast<size_t>(i);
    if (std::memcmp(&b[at], tag, 4) == 0) return static_cast<long>(at);
  }
  return -1;
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*b)[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
void Put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
uint32_t TableOffset(const std::vector<uint8_t>& b, const char* tag) { return Get32(b, Entry(b, tag) + 8); }
void SetTableLength(std::vector<uint8_t>* b, const char* tag, uint32_t length) {
  Put32(b, Entry(*b, tag) + 12, length);
}

// --- fixtures ------------------------------------------------------------------------

TEST(OtfImport, GdefClassesAnchorsAndCaretsAtTrueTypePoints) {
  for (uint32_t flags : {uint32_t{kImportOpenFlags}, uint32_t{kImportOutlineFlags}}) {
    SCOPED_TRACE(flags);
    Imported r = ImportBytes(Fixture("import_tt.ttf"), flags);
    ASSERT_EQ(r.answer, 0);
    FONT* font = r.font.get();
    ASSERT_EQ(font->GlyphCount(), 6);
    const std::map<std::string, int> classes = {{"A", 1}, {"B", 1}, {"f_i", 2}, {"acutecomb", 3}, {"C", 0}};
    for (const auto& [name, value] : classes) {
      GLYPH* g = Named(font, name.c_str());
      ASSERT_NE(g, nullptr) << name;
      EXPECT_EQ(g->anchors != nullptr ? g->anchors->glyphClass : 0, value) << name;
    }
    // A has 10 points: x3 on the outline, x10 the origin and x11 the
    // advance phantom point.
    GLYPH* a = Named(font, "A");
    ASSERT_EQ(a->anchors->anchorList.Count(), 3);
    const int expected[3][3] = {{3, 150, 0}, {10, 0, 0}, {11, 600, 0}};
    for (int i = 0; i < 3; ++i) {
      const ANCHOR& anchor = *a->anchors->anchorList.At(i);
      EXPECT_EQ(std::string(anchor.name), "x" + std::to_string(expected[i][0]));
      EXPECT_EQ(anchor.positions[0][0], expected[i][1]);
      EXPECT_EQ(anchor.positions[0][1], expected[i][2]);
    }
    // B's point 2 lies in its component (A moved by 20, 10); B keeps the
    // component.
    GLYPH* b = Named(font, "B");
    ASSERT_EQ(b->anchors->anchorList.Count(), 1);
    EXPECT_EQ(b->anchors->anchorList.At(0)->positions[0][0], 170);
    EXPECT_EQ(b->anchors->anchorList.At(0)->positions[0][1], 710);
    EXPECT_NE(b->HasParts(kPartComponents), 0);
    // Carets: a coordinate, a point, a point the glyph lacks, a coordinate
    // with a device table.
    GLYPH* lig = Named(font, "f_i");
    ASSERT_EQ(lig->anchors->carets.Count(), 4);
    const int carets[4][2] = {{300, -1}, {860, 2}, {0, 77}, {450, -1}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(lig->anchors->carets.At(i)->value, carets[i][0]) << i;
      EXPECT_EQ(lig->anchors->carets.At(i)->index, carets[i][1]) << i;
    }
    EXPECT_TRUE(r.hadKern);
  }
}

TEST(OtfImport, NodesStandForPointsWithoutTrueTypeOutlines) {
  // A glyph of 4 line nodes and a component: points past its nodes are
  // found in a merged copy; the phantom points follow the nodes.
  FONT font(1);
  auto* base = new GLYPH(1);
  {
    SIMPLE_ITERATOR pen(base);
    const IPOINT p[4] = {IPOINT(10, 20), IPOINT(10, 80), IPOINT(90, 80), IPOINT(90, 20)};
    pen.MoveTo(&p[0], 0);
    for (int i = 1; i < 4; ++i) pen.LineTo(&p[i]);
    pen.ClosePath();
  }
  base->Metrics(0).x = 100;
  font.AppendGlyph(base);
  auto* composite = new GLYPH(1);
  composite->Metrics(0).x = 300;
  ASSERT_EQ(composite->AddComponent(nullptr, 0, font.glyphs.Data(), font.GlyphCount(), nullptr, 0), 1);
  font.AppendGlyph(composite);
  // GDEF: AttachList for glyphs 0 and 1, points {1, 4, 5} and {2}.
  const std::vector<uint8_t> gdef = {
      0, 1, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0,          // header: AttachList at 12
      0, 20, 0, 2, 0, 8, 0, 16,                      // coverage at +20, 2 glyphs, points at +8, +16
      0, 3, 0, 1, 0, 4, 0, 5,                        // glyph 0: 3 points
      0, 1, 0, 2,                                    // glyph 1: point 2 (of the merged copy)
      0, 1, 0, 2, 0, 0, 0, 1};                       // coverage format 1: glyphs 0, 1
  OT_BUFFER in(gdef.data(), static_cast<uint32_t>(gdef.size()));
  ImportGdef(in, &font, GdefPointSource());
  ASSERT_NE(font.GetGlyph(0)->anchors, nullptr);
  const MMDATA& d0 = *font.GetGlyph(0)->anchors;
  ASSERT_EQ(d0.anchorList.Count(), 3);
  EXPECT_EQ(d0.anchorList.At(0)->positions[0][0], 10);
  EXPECT_EQ(d0.anchorList.At(0)->positions[0][1], 80);
  EXPECT_EQ(d0.anchorList.At(1)->positions[0][0], 0);  // origin
  EXPECT_EQ(d0.anchorList.At(2)->positions[0][0], 100);  // advance
  const MMDATA& d1 = *font.GetGlyph(1)->anchors;
  ASSERT_EQ(d1.anchorList.Count(), 1);
  EXPECT_EQ(d1.anchorList.At(0)->positions[0][0], 90);
  EXPECT_EQ(d1.anchorList.At(0)->positions[0][1], 80);
  EXPECT_NE(font.GetGlyph(1)->HasParts(kPartComponents), 0);
}

TEST(OtfImport, GlyphClassesFromBothFormatsStayInsideTheFont) {
  FONT font(1);
  for (int i = 0; i < 9; ++i) font.AppendGlyph(new GLYPH(1));
  // Format 1 from glyph 5: 1, 0, 3, 2, 2 (glyphs 9 and 10 do not exist).
  const std::vector<uint8_t> one = {0, 1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0,
                                    0, 1, 0, 5, 0, 5, 0, 1, 0, 0, 0, 3, 0, 2, 0, 2};
  OT_BUFFER a(one.data(), static_cast<uint32_t>(one.size()));
  ImportGdef(a, &font, GdefPointSource());
  EXPECT_EQ(font.GetGlyph(5)->anchors->glyphClass, 1);
  EXPECT_EQ(font.GetGlyph(6)->anchors, nullptr);
  EXPECT_EQ(font.GetGlyph(7)->anchors->glyphClass, 3);
  EXPECT_EQ(font.GetGlyph(8)->anchors->glyphClass, 2);
  // Format 2: a range from 1 to 65,535 of class 4.
  const std::vector<uint8_t> two = {0, 1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 0xFF, 0xFF, 0, 4};
  OT_BUFFER b(two.data(), static_cast<uint32_t>(two.size()));
  ImportGdef(b, &font, GdefPointSource());
  for (int g = 1; g < 9; ++g) EXPECT_EQ(font.GetGlyph(g)->anchors->glyphClass, 4) << g;
  EXPECT_EQ(font.GetGlyph(0)->anchors, nullptr);
}

TEST(OtfImport, CffOutlinesWithVerticalMetricsAndNoLayout) {
  for (uint32_t flags : {uint32_t{kImportOpenFlags}, uint32_t{kImportOutlineFlags}}) {
    SCOPED_TRACE(flags);
    Imported r = ImportBytes(Fixture("import_cff.otf"), flags);
    ASSERT_EQ(r.answer, 0);
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    FONT* font = r.font.get();
    ASSERT_EQ(font->GlyphCount(), 5);
    EXPECT_EQ(font->FindGlyphByUnicode(0x42), 2);
    GLYPH* b = Named(font, "B");
    GLYPH* c = Named(font, "C");
    GLYPH* a = Named(font, "A");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->Count(), 4);
    EXPECT_EQ(b->Metrics(0).x, 500);
    // B: tsb 250 + yMax 650, advance height 900.
    EXPECT_EQ(b->Metrics(0).y, 900);
    EXPECT_EQ(b->VerticalEnd(0), 0);
    // C, past the two long metrics... of three: its own 900 and tsb 120.
    EXPECT_EQ(c->Metrics(0).y, 720);
    EXPECT_EQ(c->VerticalEnd(0), -180);
    // A has advance height 0.
    EXPECT_EQ(a->Metrics(0).y, 0);
    EXPECT_EQ(a->VerticalEnd(0), 0);
    // No layout tables: no feature infos, so the dispatcher drops the data.
    EXPECT_EQ(r.data->FeatureInfoCount(), 0);
  }
}

TEST(OtfImport, GlyphsPastTheLongMetricsKeepTheLastAdvanceHeight) {
  // With two long metrics glyph 2 (B) reads only a side bearing and keeps
  // glyph 1's advance height, 0: its vertical origin is 0.
  std::vector<uint8_t> bytes = Fixture("import_cff.otf");
  Put16(&bytes, TableOffset(bytes, "vhea") + 34, 2);
  Imported r = ImportBytes(bytes, kImportOpenFlags);
  ASSERT_EQ(r.answer, 0);
  EXPECT_EQ(Named(r.font.get(), "B")->Metrics(0).y, 0);
  EXPECT_EQ(Named(r.font.get(), "B")->VerticalEnd(0), 0);
}

TEST(OtfImport, BrokenTablesAreSkippedWithOneWarningEach) {
  // GDEF with its AttachList past the table: the classes stay.
  {
    std::vector<uint8_t> bytes = Fixture("import_tt.ttf");
    Put16(&bytes, TableOffset(bytes, "GDEF") + 6, 0xFFF0);
    Imported r = ImportBytes(bytes, kImportOpenFlags);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(WarningsAbout(r, "GDEF"), 1);
    EXPECT_EQ(Named(r.font.get(), "f_i")->anchors->glyphClass, 2);
    EXPECT_EQ(r.font->GlyphCount(), 6);
    EXPECT_TRUE(r.hadKern);  // the tables after GDEF were still read
  }
  // GPOS and GSUB under 10 bytes.
  for (const char* tag : {"GPOS", "GSUB"}) {
    std::vector<uint8_t> bytes = Fixture("import_tt.ttf");
    SetTableLength(&bytes, tag, 8);
    Imported r = ImportBytes(bytes, kImportOpenFlags);
    EXPECT_EQ(r.answer, 0) << tag;
    EXPECT_EQ(WarningsAbout(r, tag), 1) << tag;
    EXPECT_EQ(Named(r.font.get(), "A")->anchors->anchorList.Count(), 3) << tag;
  }
  // vhea under 36 bytes; vmtx ending inside a glyph's two values.
  {
    std::vector<uint8_t> bytes = Fixture("import_cff.otf");
    SetTableLength(&bytes, "vhea", 30);
    Imported r = ImportBytes(bytes, kImportOpenFlags);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(WarningsAbout(r, "vhea"), 1);
    EXPECT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(Named(r.font.get(), "C")->Count(), 4);
  }
  {
    std::vector<uint8_t> bytes = Fixture("import_cff.otf");
    SetTableLength(&bytes, "vmtx", 4 * 2 + 2);
    Imported r = ImportBytes(bytes, kImportOpenFlags);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(WarningsAbout(r, "vmtx"), 1);
    EXPECT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(Named(r.font.get(), "B")->Metrics(0).y, 0);  // not reached
    EXPECT_EQ(Named(r.font.get(), "C")->Count(), 4);
  }
  // A 'gvar' whose axis count differs from 'fvar''s: the axes stay, the
  // masters are not built.
  {
    std::vector<uint8_t> bytes = Fixture("variations.ttf");
    Put16(&bytes, TableOffset(bytes, "gvar") + 4, 3);
    Imported r = ImportBytes(bytes, kImportOutlineFlags);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(WarningsAbout(r, "gvar"), 1);
    EXPECT_EQ(r.font->design->AxisCount(), 2);
    EXPECT_GT(r.font->GlyphCount(), 1);
  }
}

TEST(OtfImport, VariationFontMastersOnlyFromTheFontsOwnOutlines) {
  const std::vector<uint8_t> bytes = Fixture("variations.ttf");
  Imported open = ImportBytes(bytes, kImportOpenFlags);
  ASSERT_EQ(open.answer, 0);
  EXPECT_EQ(open.font->design->AxisCount(), 2);
  EXPECT_EQ(open.font->MasterCount(), 1);
  Imported outlines = ImportBytes(bytes, kImportOutlineFlags, 0, false);
  ASSERT_EQ(outlines.answer, 0);
  EXPECT_EQ(outlines.font->design->AxisCount(), 2);
  EXPECT_EQ(outlines.font->MasterCount(), 4);
}

// A stream that fails on its second rewind: the directory reads, the
// converter finds the stream unusable.
class FailingSecondRewind : public TTF_FILE_RAM {
 public:
  using TTF_FILE_RAM::TTF_FILE_RAM;
  int64_t Seek(int64_t offset, int origin) override {
    if (offset == 0 && origin == kSeekSet && ++rewinds_ == 2) state = -1;
    return TTF_FILE_RAM::Seek(offset, origin);
  }

 private:
  int rewinds_ = 0;
};

TEST(OtfImport, FailuresEndTheImportWithACode) {
  std::vector<uint8_t> bytes = Fixture("import_tt.ttf");
  {
    FailingSecondRewind stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    FONT font(1);
    OT_DATA data;
    OTF_READER reader(&data);
    EXPECT_EQ(reader.Import(&stream, &font, nullptr, 0, kImportOpenFlags), kImportNoOutlines);
  }
  // A bad directory (no tables) answers 1.
  std::vector<uint8_t> empty = bytes;
  Put16(&empty, 4, 0);
  EXPECT_EQ(ImportBytes(empty, kImportOpenFlags).answer, 1);
  // A collection member past the file.
  EXPECT_EQ(ImportBytes(bytes, kImportOpenFlags, 0x7FFFFFF0).answer, 1);
  // No FONT.
  OTF_READER reader(nullptr);
  TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(reader.Import(&stream, nullptr, nullptr, 0, kImportOpenFlags), kImportFailed);
}

TEST(OtfImport, GposWithKernEndsWithEmptyListsAndItsFeatureInfos) {
  Imported r = ImportBytes(Fixture("import_tt.ttf"), kImportOpenFlags);
  ASSERT_EQ(r.answer, 0);
  EXPECT_EQ(r.data->lookups.Count(), 0);
  EXPECT_EQ(r.data->features.Count(), 0);
  EXPECT_EQ(r.data->scripts.Count(), 0);
  ASSERT_EQ(r.data->FeatureInfoCount(), 2);
  EXPECT_EQ(r.data->FeatureInfoTag(0), "kern");
  EXPECT_EQ(r.data->FeatureInfoTag(1), "liga");
  Imported without = ImportBytes(Fixture("import_tt_nokern.ttf"), kImportOpenFlags);
  ASSERT_EQ(without.answer, 0);
  EXPECT_GT(without.data->lookups.Count(), 0);
  EXPECT_NE(without.data->prologText, nullptr);
  const std::string prolog = without.data->prologText.get();
  EXPECT_NE(prolog.find("languagesystem latn TRK;"), std::string::npos);
  // The glyph classes and the ligature carets of GDEF, stated again: f_i's
  // carets are of formats 1, 2, 2 and 3, so all go by position (point 2 at
  // x 860; point 77, which the glyph lacks, at 0).
  EXPECT_NE(prolog.find("table GDEF {\n  GlyphClassDef [A B], [f_i], [acutecomb], ;\n"
                        "  LigatureCaretByPos f_i 300 860 0 450;\n} GDEF;\n"),
            std::string::npos)
      << prolog;
  // feaLib compiles the prolog onto the font.
  if (!kip::testing::HavePythonModule("fontTools")) return;
  const std::string folder = testing::MakeTempFolder();
  {
    std::ofstream(folder + "/prolog.fea", std::ios::binary) << prolog;
  }
  int status = 0;
  const std::string answer = testing::Run(
      std::string(kip::testing::Python()) +
          " -c \"import sys; from fontTools.ttLib import TTFont; from fontTools.feaLib.builder import "
          "addOpenTypeFeatures; f = TTFont(sys.argv[1]); addOpenTypeFeatures(f, sys.argv[2]); print('ok')\" " +
          testing::Quote(kData + "/import_tt_nokern.ttf") + " " + testing::Quote(folder + "/prolog.fea") + " 2>&1",
      &status);
  testing::RemoveTree(folder);
  EXPECT_EQ(answer, "ok\n");
}

// --- installed fonts against fontTools ---------------------------------------------------

struct FontCase {
  const char* file;
  int face;
  bool layoutRead;  // feature infos compared
};

// The converter names the 'post' table's standard glyphs with the engine's
// own spellings of the Macintosh list (and numbers a name a glyph already
// has); every other name is the font's.
bool SameGlyphName(const char* ours, const std::string& theirs) {
  if (ours == nullptr) return false;
  static const std::map<std::string, std::string> kStandard = {
      {".null", "NULL"},         {"nonmarkingreturn", "CR"},  {"periodcentered", "middot"},
      {"macron", "overscore"},   {"dcroat", "dslash"},        {"Idotaccent", "Idot"},
      {"nonbreakingspace", "nbspace"}, {"Delta", "increment"}};
  std::string name = ours;
  const auto it = kStandard.find(theirs);
  if (it == kStandard.end()) return name == theirs;
  return name == theirs || name.rfind(it->second, 0) == 0;
}

class ImportFonts : public ::testing::TestWithParam<FontCase> {};

TEST_P(ImportFonts, GlyphsGdefAndVerticalOriginsEqualFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const FontCase c = GetParam();
  std::string path;
  if (std::strncmp(c.file, "Inter", 5) == 0) {
    std::string folder;
    KIP_REQUIRE_FONT_FOLDER(folder, "inter-variable");
    path = folder + "/" + c.file;
  } else {
    KIP_REQUIRE_FONT(path, c.file);
  }
  int status = 0;
  const std::string expected = testing::Run(std::string(kip::testing::Python()) + " " + kData +
                                                "/import_oracle.py " + testing::Quote(path) + " " +
                                                std::to_string(c.face),
                                            &status);
  ASSERT_EQ(status, 0) << expected;
  std::vector<uint8_t> bytes = testing::ReadAll(path);
  ASSERT_FALSE(bytes.empty());
  uint32_t offset = 0;
  if (std::memcmp(bytes.data(), "ttcf", 4) == 0) offset = Get32(bytes, 12 + 4 * static_cast<size_t>(c.face));
  // A font with CFF outlines reads the same with both flag sets (only the
  // TrueType side's 0x0280 bits reach it, and it has no 'gvar'): once is
  // enough.
  const bool cff = Entry(bytes, "CFF ", offset) >= 0;
  std::vector<uint32_t> flagSets = {kImportOpenFlags};
  if (!cff) flagSets.push_back(kImportOutlineFlags);
  for (uint32_t flags : flagSets) {
    SCOPED_TRACE(flags);
    Imported r = ImportBytes(bytes, flags, offset);
    ASSERT_EQ(r.answer, 0);
    FONT* font = r.font.get();
    std::istringstream in(expected);
    std::string kind;
    std::map<int, int> classes;
    std::map<int, std::vector<std::pair<int, int>>> carets;
    std::map<int, std::vector<std::string>> anchors;
    std::vector<std::string> features;
    int names = 0, advances = 0, origins = 0;
    while (in >> kind) {
      if (kind == "glyphs") {
        int n = 0;
        in >> n;
        ASSERT_EQ(font->GlyphCount(), n);
      } else if (kind == "g") {
        int i = 0, advance = 0;
        std::string name;
        in >> i >> name >> advance;
        const GLYPH* g = font->GetGlyph(i);
        ASSERT_NE(g, nullptr) << i;
        if (!SameGlyphName(g->GetName(), name) && ++names <= 3)
          ADD_FAILURE() << "glyph " << i << " is " << (g->GetName() ? g->GetName() : "(null)") << ", not " << name;
        if (g->Metrics(0).x != advance) ++advances;
      } else if (kind == "class") {
        int i = 0, v = 0;
        in >> i >> v;
        classes[i] = v;
      } else if (kind == "caret") {
        int i = 0, v = 0, p = 0;
        in >> i >> v >> p;
        carets[i].emplace_back(v, p);
      } else if (kind == "anchor") {
        int i = 0, x = 0, y = 0;
        std::string name;
        in >> i >> name >> x >> y;
        anchors[i].push_back(name + " " + std::to_string(x) + " " + std::to_string(y));
      } else if (kind == "feature") {
        std::string tag;
        in >> tag;
        features.push_back(tag);
      } else if (kind == "vorigin") {
        int i = 0, y = 0;
        in >> i >> y;
        if (std::abs(font->GetGlyph(i)->Metrics(0).y - y) > 1) ++origins;
      }
    }
    EXPECT_EQ(names, 0);
    EXPECT_EQ(advances, 0);
    EXPECT_EQ(origins, 0);
    int classErrors = 0, caretErrors = 0, anchorErrors = 0;
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const GLYPH* glyph = font->GetGlyph(g);
      const MMDATA* d = glyph != nullptr ? glyph->anchors : nullptr;
      const int want = classes.count(g) ? classes[g] : 0;
      if ((d != nullptr ? d->glyphClass : 0) != want) ++classErrors;
      std::vector<std::pair<int, int>> gotCarets;
      std::vector<std::string> gotAnchors;
      if (d != nullptr) {
        for (int k = 0; k < d->carets.Count(); ++k) gotCarets.emplace_back(d->carets.At(k)->value, d->carets.At(k)->index);
        for (int k = 0; k < d->anchorList.Count(); ++k) {
          const ANCHOR& a = *d->anchorList.At(k);
          if (a.name[0] == 'x')
            gotAnchors.push_back(std::string(a.name) + " " + std::to_string(a.positions[0][0]) + " " +
                                 std::to_string(a.positions[0][1]));
        }
      }
      if (gotCarets != carets[g]) ++caretErrors;
      if (gotAnchors != anchors[g] && ++anchorErrors == 1)
        ADD_FAILURE() << "glyph " << g << " anchors " << gotAnchors.size() << " want " << anchors[g].size()
                      << (anchors[g].empty() ? std::string() : " first " + anchors[g][0])
                      << (gotAnchors.empty() ? std::string() : " got " + gotAnchors[0]);
    }
    EXPECT_EQ(classErrors, 0);
    EXPECT_EQ(caretErrors, 0);
    EXPECT_EQ(anchorErrors, 0);
    // The kerning the layout gave stays within the 65,535 pairs of the first
    // master.
    EXPECT_LE(font->CountKerningPairs(0), 65535);
    if (c.layoutRead && flags == kImportOpenFlags) {
      // The same tags; the feature reader orders features by their lowest
      // lookup, so the order is not compared.  Tags lose their padding.
      auto trimmed = [](std::string tag) {
        tag.erase(0, tag.find_first_not_of(' '));
        tag.erase(tag.find_last_not_of(' ') + 1);
        return tag;
      };
      std::set<std::string> got, want;
      for (int i = 0; i < r.data->FeatureInfoCount(); ++i) got.insert(trimmed(r.data->FeatureInfoTag(i)));
      for (const std::string& tag : features) want.insert(trimmed(tag));
      EXPECT_EQ(got, want);
      EXPECT_EQ(static_cast<size_t>(r.data->FeatureInfoCount()), got.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Installed, ImportFonts,
    ::testing::Values(FontCase{"DejaVuSans.ttf", 0, true}, FontCase{"LiberationSans-Regular.ttf", 0, true},
                      FontCase{"NotoSans-Regular.ttf", 0, true}, FontCase{"NotoNastaliqUrdu-Regular.ttf", 0, true},
                      FontCase{"NimbusSans-Regular.otf", 0, true}, FontCase{"NotoSansCJK-Regular.ttc", 0, true},
                      FontCase{"NotoSansCJK-Regular.ttc", 5, true}, FontCase{"Inter-roman.var.ttf", 0, true}),
    [](const ::testing::TestParamInfo<FontCase>& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name + "_" + std::to_string(info.param.face);
    });

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// Seeded byte flips inside GDEF, GSUB, GPOS and 'kern' of the fixtures and
// of subsets of installed fonts: every import answers (0, or a code), never
// crashes, and keeps the glyphs.
TEST(OtfImportFlips, DamagedLayoutTablesNeverBreakTheImport) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::vector<std::string> fonts = {kData + "/import_tt.ttf", kData + "/import_cff.otf"};
  const std::string folder = testing::MakeTempFolder();
  std::string command = std::string(kip::testing::Python()) + " " + kData + "/flip_subsets.py " + testing::Quote(folder);
  std::vector<std::string> installed;
  for (const char* file : {"DejaVuSans.ttf", "NotoNastaliqUrdu-Regular.ttf", "NimbusSans-Regular.otf",
                           "LiberationSans-Regular.ttf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    command += " " + testing::Quote(path);
    fonts.push_back(folder + "/" + file);
  }
  int status = 0;
  const std::string listing = testing::Run(command + " 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << listing;
  uint32_t seed = 20261215u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int imports = 0;
  for (const std::string& path : fonts) {
    const std::vector<uint8_t> original = testing::ReadAll(path);
    ASSERT_FALSE(original.empty()) << path;
    const size_t glyphs = static_cast<size_t>(ImportBytes(original, kImportOutlineFlags).font->GlyphCount());
    for (const char* tag : {"GDEF", "GSUB", "GPOS", "kern"}) {
      const long entry = Entry(original, tag);
      if (entry < 0) continue;
      const uint32_t offset = Get32(original, static_cast<size_t>(entry) + 8);
      const uint32_t length = Get32(original, static_cast<size_t>(entry) + 12);
      if (length == 0) continue;
      for (int round = 0; round < 6; ++round) {
        std::vector<uint8_t> bytes = original;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < flips; ++k) bytes[offset + next() % length] ^= static_cast<uint8_t>(1 + next() % 255);
        const uint32_t flags = round % 2 == 0 ? kImportOpenFlags : kImportOutlineFlags;
        Imported r = ImportBytes(bytes, flags);
        ++imports;
        EXPECT_EQ(r.answer, 0) << path << " " << tag << " round " << round;
        EXPECT_EQ(static_cast<size_t>(r.font->GlyphCount()), glyphs) << path << " " << tag;
      }
    }
  }
  testing::RemoveTree(folder);
  EXPECT_GT(imports, 50);
}

}  // namespace
}  // namespace eng
