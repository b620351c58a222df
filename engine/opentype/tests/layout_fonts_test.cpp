// The layout readers on real fonts against fontTools (structure and
// contents), hb-shape (application), and the kerning passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/kern_table.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "kip/testing/oracles.h"
#include "support/layout_dump.h"
#include "support/oracle_run.h"

namespace eng {
namespace {

// The members are destroyed in reverse order, so data goes first, while the font and the table
// bytes handed to it still exist. Keep data last when adding members.
struct Face {
  std::string path;
  std::string oracle;  // layout_oracle.py's output
  std::unique_ptr<FONT> font;
  std::vector<uint8_t> gpos, gsub, kern;
  OT_DATA data;
};

// Runs the oracle once and reads GPOS then GSUB into the face's layout.
void LoadFace(Face* face, const std::string& file, bool kern = false, bool unnamed = false) {
  // The skip and the ASSERT below end only this function, not the test that called it. That is why
  // each caller checks HasFatalFailure() || IsSkipped() before touching the face.
  KIP_REQUIRE_FONT(face->path, file);
  int status = 0;
  // KIP_TEST_DATA_DIR is joined to its neighbours as a string literal, so it has to stay a literal
  // macro. The extra "kern" argument is passed only for the test that reads the "kern0 " and "gpos
  // " lines.
  face->oracle = testing::Run(std::string(kip::testing::Python()) + " " KIP_TEST_DATA_DIR "/layout_oracle.py " +
                                  testing::Quote(face->path) + " 0" + (kern ? " kern" : ""),
                              &status);
  ASSERT_EQ(status, 0) << face->oracle.substr(0, 2000);
  std::istringstream in(face->oracle);
  face->font = testing::FontFromOracle(in, unnamed);
  // Both copies of the units per em get the same fixed 1000, whatever the face itself declares.
  face->font->info.unitsPerEm = 1000;
  face->font->tt.unitsPerEm = 1000;
  face->gpos = testing::FontTable(face->path, 0, "GPOS");
  face->gsub = testing::FontTable(face->path, 0, "GSUB");
  face->kern = testing::FontTable(face->path, 0, "kern");
  // A face without the table gives an empty vector and the read is skipped, so its part of the
  // layout stays empty instead of failing the load. ReadLayoutTable's first argument selects the
  // table: 1 for GPOS here, 2 for GSUB below.
  if (!face->gpos.empty()) {
    face->data.Attach(face->gpos.data(), static_cast<uint32_t>(face->gpos.size()));
    EXPECT_EQ(face->data.ReadLayoutTable(1, face->font.get()), 0);
  }
  if (!face->gsub.empty()) {
    face->data.Attach(face->gsub.data(), static_cast<uint32_t>(face->gsub.size()));
    EXPECT_EQ(face->data.ReadLayoutTable(2, face->font.get()), 0);
  }
}

// The oracle's lines with the names the engine gave glyphs while reading
// (a glyph named "null..." is named after its Unicode value, else
// "_<index>").
std::vector<std::string> WithEngineNames(const std::vector<std::string>& lines, const std::string& oracle,
                                         const FONT& font) {
  // Maps the oracle's glyph name to the engine's, for just those glyphs whose names differ.
  std::map<std::string, std::string> renamed;
  std::istringstream in(oracle);
  std::string word, code;
  int count = 0, glyphClass = 0;
  in >> word >> count;
  for (int i = 0; i < count; ++i) {
    in >> word >> code >> glyphClass;
    // The oracle lists glyphs in index order, so the loop counter is the glyph index. A glyph that
    // is missing or has no name in the engine keeps the oracle's name.
    const GLYPH* g = font.GetGlyph(i);
    if (g != nullptr && g->GetName() != nullptr && word != g->GetName()) renamed[word] = g->GetName();
  }
  if (renamed.empty()) return lines;
  std::vector<std::string> out;
  // Names are replaced as whole tokens, never as substrings. With null1 renamed to _5, "sub
  // null1|null12" becomes "sub _5|null12".
  for (const auto& line : lines) {
    std::string result, token;
    // Two separators in a row flush an empty token, which is not in the map and adds nothing.
    auto flush = [&] {
      const auto it = renamed.find(token);
      result += it != renamed.end() ? it->second : token;
      token.clear();
    };
    for (char c : line) {
      if (std::string(" ,/|>=:;").find(c) != std::string::npos) {
        flush();
        result += c;
      } else {
        token += c;
      }
    }
    // The last token has no separator after it, so it needs its own flush.
    flush();
    out.push_back(result);
  }
  // A new name can move a line to another place in the order, and the caller compares the vectors
  // element by element.
  std::sort(out.begin(), out.end());
  return out;
}

class LayoutFonts : public ::testing::TestWithParam<const char*> {};

TEST_P(LayoutFonts, StructureAndContentsEqualFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Face face;
  LoadFace(&face, GetParam());
  // Without this return the test would go on with a face that was never filled.
  if (HasFatalFailure() || IsSkipped()) return;
  const auto expected =
      WithEngineNames(testing::LinesStarting(face.oracle, {"lookup ", "lang ", "sub "}), face.oracle, *face.font);
  const auto got = testing::DumpLayout(face.data);
  // Two empty lists would compare equal, so a minimum size keeps an oracle that printed nothing
  // from passing.
  EXPECT_GT(expected.size(), 10u);
  // EXPECT_TRUE with FirstDifferences prints just the lines that differ; EXPECT_EQ would try to
  // print both vectors.
  EXPECT_TRUE(got == expected) << testing::FirstDifferences(got, expected);
  // Setting KIP_LAYOUT_DUMP to a file name saves the engine's dump there for inspection. Each font
  // opens the file with "w", so filter to one font to keep its dump.
  if (const char* dump = std::getenv("KIP_LAYOUT_DUMP")) {
    FILE* f = std::fopen(dump, "w");
    for (const auto& l : got) std::fprintf(f, "%s\n", l.c_str());
    std::fclose(f);
  }
  // Only kinds that are not kept are reported.
  for (const auto& w : face.data.warnings) EXPECT_NE(w.find("not kept"), std::string::npos) << w;
}

INSTANTIATE_TEST_SUITE_P(Fonts, LayoutFonts,
                         ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NotoSansCJK-Regular.ttc",
                                           "NotoSans-Regular.ttf", "NotoSansDevanagari-Regular.ttf",
                                           "NotoSansCoptic-Regular.ttf", "NotoMusic-Regular.ttf"),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and needs them to be distinct. "NotoSansCJK-Regular.ttc" is cut at
                           // the first dot and loses its hyphen, giving NotoSansCJKRegular.
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace
}  // namespace eng

namespace eng {
namespace {

constexpr const char* kAllOff = "-ccmp,-locl,-mark,-mkmk,-rlig,-calt,-clig,-curs,-dist,-kern,-liga,-rclt,-abvm,-blwm,"
                                "-frac,-numr,-dnom";

// hb-shape's glyphs (and advances) for the text with every default
// feature off and `feature` (may be empty) on.
std::vector<std::pair<std::string, int>> Shape(const std::string& font, const std::string& text, const std::string& feature) {
  // HarfBuzz lets a later setting override an earlier one, so appending ",+liga" after a list that
  // holds "-liga" turns it back on.
  std::string features = kAllOff;
  if (!feature.empty()) features += ",+" + feature;
  const std::string out = testing::Run(kip::testing::FindTool("hb-shape") + " --no-clusters --features=" +
                                       testing::Quote(features) + " " + testing::Quote(font) + " " + testing::Quote(text));
  std::vector<std::pair<std::string, int>> glyphs;
  // hb-shape prints one bracketed run such as [A+1401|V+1401]. If there is no '[', find gives
  // npos, and npos + 1 wraps to 0, so the whole output is kept.
  std::string body = out.substr(out.find('[') + 1);
  body = body.substr(0, body.find(']'));
  std::istringstream in(body);
  std::string item;
  while (std::getline(in, item, '|')) {
    const size_t plus = item.find('+');
    // "A+1401" becomes {"A", 1401}; an item without '+' is taken whole as the name, with advance
    // 0.
    glyphs.emplace_back(item.substr(0, plus), plus == std::string::npos ? 0 : std::stoi(item.substr(plus + 1)));
  }
  return glyphs;
}

// The lookups of the feature in script 'latn' (else 'DFLT'), default
// language, ascending.
std::vector<int> FeatureLookups(const OT_DATA& data, const char* tag) {
  // The set removes lookups listed by more than one feature record and yields them in ascending
  // index, the order in which OpenType applies lookups.
  std::set<int> lookups;
  // DFLT is tried whenever latn gave no lookups, including when latn exists but lacks the feature.
  // If neither has it, the result is empty.
  for (const char* scriptTag : {"latn", "DFLT"}) {
    for (int s = 0; s < data.scripts.Count(); ++s) {
      const OT_SCRIPT* script = *data.scripts.At(s);
      if (!script->tag.Equals(scriptTag) || !script->defaultLanguage) continue;
      const OT_LANGUAGE* language = script->defaultLanguage.get();
      for (int k = 0; k < language->features.Count(); ++k) {
        // A language stores indexes into the table-wide feature list, not the features themselves.
        const OT_FEATURE* f = *data.features.At(*language->features.At(k));
        if (!f->tag.Equals(tag)) continue;
        for (int l = 0; l < f->lookups.Count(); ++l) lookups.insert(*f->lookups.At(l));
      }
    }
    if (!lookups.empty()) break;
  }
  return {lookups.begin(), lookups.end()};
}

// Turns hb-shape's glyph names back into engine glyph references, so both sides start from the
// same run. The index starts at -1, which marks a name the lookup did not fill in.
OT_COVERAGE RunOf(FONT* font, const std::vector<std::pair<std::string, int>>& glyphs) {
  OT_COVERAGE run;
  for (const auto& g : glyphs) {
    int index = -1;
    font->FindGlyphByName(g.first.c_str(), &index, 1);
    run.Append(OT_GLYPHREF(font, index));
  }
  return run;
}

TEST(LayoutApplication, SubstitutionsAndKerningGiveHbShapesResults) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string hbShape;
  KIP_REQUIRE_TOOL(hbShape, "hb-shape");
  struct Case {
    const char* font;
    const char* feature;
    const char* text;
  } cases[] = {
      {"DejaVuSans.ttf", "liga", "office ffi fl affluent"},
      {"DejaVuSans.ttf", "dlig", "st ct office"},
      {"NotoSans-Regular.ttf", "smcp", "Hello World, affine!"},
      {"NotoSans-Regular.ttf", "c2sc", "HELLO World"},
      {"NotoSans-Regular.ttf", "onum", "0123456789 x2"},
      {"NotoSans-Regular.ttf", "frac", "1/2 3/4 12/345"},
  };
  // Each font is loaded once and shared by its cases; the kerning loop at the end reuses the same
  // faces.
  std::map<std::string, std::unique_ptr<Face>> faces;
  for (const auto& c : cases) {
    auto& face = faces[c.font];
    if (!face) {
      face = std::make_unique<Face>();
      LoadFace(face.get(), c.font);
      if (HasFatalFailure() || IsSkipped()) return;
    }
    // The input is hb-shape's own run with the features off, so character mapping is not under
    // test and any difference comes from the feature's lookups.
    OT_COVERAGE run = RunOf(face->font.get(), Shape(face->path, c.text, ""));
    const auto lookups = FeatureLookups(face->data, c.feature);
    ASSERT_FALSE(lookups.empty()) << c.feature;
    // Each lookup works on the result of the one before it, with a fresh output run every time.
    for (int l : lookups) {
      OT_COVERAGE out;
      (*face->data.lookups.At(l))->ApplySubstitution(run, out, face->data, 0);
      run = out;
    }
    std::string got, expected;
    for (int i = 0; i < run.Count(); ++i) got += std::string(i ? "|" : "") + run.NameAt(i);
    // Only glyph names are compared for substitutions; the advances are left out.
    const auto shaped = Shape(face->path, c.text, c.feature);
    for (size_t i = 0; i < shaped.size(); ++i) expected += (i ? "|" : "") + shaped[i].first;
    EXPECT_EQ(got, expected) << c.font << " " << c.feature;
  }
  // Kerning: the kern lookups' adjustments equal hb-shape's advance changes.
  for (const char* file : {"DejaVuSans.ttf", "NotoSans-Regular.ttf"}) {
    // This relies on the cases above having loaded both fonts. A file not used there would get a
    // new null entry from operator[] and be dereferenced.
    auto& face = faces[file];
    const char* text = "AVATAR Toyota WAVE, P.J. Tafy's \"Yo\" LT";
    const auto plain = Shape(face->path, text, "");
    const auto kerned = Shape(face->path, text, "kern");
    // The comparison below pairs glyphs by position, so kerning must not change their number.
    ASSERT_EQ(plain.size(), kerned.size());
    OT_COVERAGE run = RunOf(face->font.get(), plain);
    // ApplyPositioning receives a bare pointer, so there must be one record for every glyph in the
    // run. All kern lookups add to the same records.
    std::vector<OT_POSRECORD> records(plain.size());
    for (int i = 0; i < run.Count(); ++i) records[static_cast<size_t>(i)].glyph = run.At(i).glyphIndex;
    for (int l : FeatureLookups(face->data, "kern"))
      (*face->data.lookups.At(l))->ApplyPositioning(run, records.data(), face->data, 0);
    int changed = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      // hb-shape scales to the font's units per em by default, so both sides are in font units. A
      // plain advance of 1401 and a kerned one of 1300 must match an xAdvance of -101.
      EXPECT_EQ(records[i].xAdvance, kerned[i].second - plain[i].second) << file << " glyph " << i;
      changed += records[i].xAdvance != 0;
    }
    // Guards against a text in which nothing kerns, where all the comparisons would be 0 against
    // 0.
    EXPECT_GT(changed, 5) << file;
  }
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// A missing glyph, a missing pair and a stored value of 0 all answer 0. Callers that must tell
// them apart have to count the pairs as well.
int KernOf(const FONT& font, int left, int right, bool vertical = false) {
  const GLYPH* g = font.GetGlyph(left);
  if (g == nullptr) return 0;
  const int at = vertical ? g->FindKernPair2(right) : g->FindKernPair(right);
  return at < 0 ? 0 : (vertical ? g->GetKernValue2(at, 0) : g->GetKernValue(at, 0));
}

class KerningFonts : public ::testing::TestWithParam<const char*> {};

TEST_P(KerningFonts, KernFeatureAndKernTableEqualFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Face face;
  LoadFace(&face, GetParam(), true);
  if (HasFatalFailure() || IsSkipped()) return;
  FONT& font = *face.font;
  auto index = [&](const std::string& name) {
    int i = -1;
    font.FindGlyphByName(name.c_str(), &i, 1);
    return i;
  };
  // Every format 0 pair of the 'kern' table answers fontTools' value.
  const auto kern0 = testing::LinesStarting(face.oracle, {"kern0 "});
  ASSERT_FALSE(face.kern.empty());
  AATKerningReader reader(face.kern.data(), static_cast<uint32_t>(face.kern.size()));
  // Starts at 1 so that the expected 0 can only come from ReadKernTable writing it.
  int converted = 1;
  reader.ReadKernTable(&font, nullptr, 0, &converted);
  EXPECT_EQ(converted, 0);
  std::set<std::pair<int, int>> listed;
  for (const auto& line : kern0) {
    std::istringstream in(line);
    std::string tag, left, right;
    int value = 0;
    in >> tag >> left >> right >> value;
    const int l = index(left), r = index(right);
    listed.emplace(l, r);
    EXPECT_EQ(reader.GetKern(l, r, 0), value) << left << " " << right;
  }
  // Exact pair counts of these two font files; a different release of a font may need new numbers.
  EXPECT_EQ(kern0.size(), std::string(GetParam()) == "DejaVuSans.ttf" ? 2727u : 908u);
  // The fixed seed draws the same 300 pairs on every run. Drawn pairs that the table lists are
  // passed over, and the rest must answer 0.
  std::mt19937 random(7);
  for (int k = 0; k < 300; ++k) {
    const int l = static_cast<int>(random() % font.GlyphCount()), r = static_cast<int>(random() % font.GlyphCount());
    if (listed.count({l, r}) == 0) EXPECT_EQ(reader.GetKern(l, r, 0), 0);
  }

  // The 'kern' feature as glyph kerning: every pair fontTools resolves.
  face.data.ImportKerningFeatures(&font, nullptr, nullptr);
  // The import stores the pairs on the glyphs, so from here on values are read from the font
  // through KernOf, not from the reader.
  const auto resolved = testing::LinesStarting(face.oracle, {"gpos "});
  ASSERT_GT(resolved.size(), 300u);
  int wrong = 0;
  for (const auto& line : resolved) {
    std::istringstream in(line);
    std::string tag, left, right;
    int value = 0;
    in >> tag >> left >> right >> value;
    const int got = KernOf(font, index(left), index(right));
    // Every mismatch is counted but only the first five are printed: 12 wrong pairs give five
    // messages and a final count of 12.
    if (got != value && ++wrong <= 5) ADD_FAILURE() << left << " " << right << ": " << got << " for " << value;
  }
  EXPECT_EQ(wrong, 0) << "of " << resolved.size();
  // And no pair fontTools does not resolve.
  int nonZero = 0, pairs = 0;
  // The value is the text after the last space, so "gpos A V -63" counts and "gpos A B 0" does
  // not. KernOf cannot show a surplus pair; the total of stored pairs can, since it would exceed
  // this count.
  for (const auto& line : resolved) nonZero += line.substr(line.rfind(' ') + 1) != "0";
  for (int g = 0; g < font.GlyphCount(); ++g) pairs += font.GetGlyph(g)->KernPairCount();
  EXPECT_EQ(pairs, nonZero);
}

INSTANTIATE_TEST_SUITE_P(Fonts, KerningFonts, ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

TEST(LayoutKerningFonts, CjkVkrnGivesVerticalPairs) {
  // No oracle needed: the face's glyphs by index.
  Face face;
  KIP_REQUIRE_FONT(face.path, "NotoSansCJK-Regular.ttc");
  const auto maxp = testing::FontTable(face.path, 0, "maxp");
  // The glyph count is read from bytes 4 and 5, so at least six bytes are needed.
  ASSERT_GE(maxp.size(), 6u);
  face.font = std::make_unique<FONT>(0);
  // maxp holds a 4-byte version and then the glyph count as a big-endian 16-bit number: bytes 0x01
  // 0x02 give 258.
  const int count = maxp[4] << 8 | maxp[5];
  face.font->glyphs.Reserve(count);
  for (int i = 0; i < count; ++i) {
    auto* g = new GLYPH(1);
    // Gives every glyph a distinct name, cid0, cid1 and so on, in place of the oracle's names.
    g->SetName(("cid" + std::to_string(i)).c_str(), 0);
    face.font->AppendGlyph(g);
  }
  face.gpos = testing::FontTable(face.path, 0, "GPOS");
  face.data.Attach(face.gpos.data(), static_cast<uint32_t>(face.gpos.size()));
  ASSERT_EQ(face.data.ReadLayoutTable(1, face.font.get()), 0);
  // Checked before the import, so a font without the feature is not mistaken for an import that
  // made no pairs.
  ASSERT_GE(face.data.FindFeature("vkrn"), 0);
  face.data.ImportKerningFeatures(face.font.get(), nullptr, nullptr);
  int vertical = 0;
  for (int g = 0; g < face.font->GlyphCount(); ++g) vertical += face.font->GetGlyph(g)->KernPairCount2();
  EXPECT_GT(vertical, 100);
}

TEST(LayoutNamingFonts, GlyphsReachedOnlyBySubstitutionGetUniqueNames) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Face face;
  LoadFace(&face, "NotoSans-Regular.ttf", false, true);  // no post names
  if (HasFatalFailure() || IsSkipped()) return;
  face.data.MergeClasses();
  face.data.NameSubstitutedGlyphs(face.font.get(), nullptr);
  std::set<std::string> names;
  int invented = 0;
  for (int g = 0; g < face.font->GlyphCount(); ++g) {
    const char* name = face.font->GetGlyph(g)->GetName();
    // Unnamed glyphs are allowed and take no part in the uniqueness check.
    if (name == nullptr) continue;  // reached by no lookup
    EXPECT_TRUE(names.insert(name).second) << "two glyphs named " << name;
    invented += std::string(name).find(".c2sc") != std::string::npos;
  }
  EXPECT_GT(invented, 20);
  // The small capitals are named by the first feature reaching them
  // ('c2sc' lists the lower lookup), ligatures from their components.
  for (const char* name : {"A.c2sc", "Ccedilla.c2sc", "f_f"}) {
    // Only the return value matters here; index just receives the output.
    int index = -1;
    EXPECT_TRUE(face.font->FindGlyphByName(name, &index, 0)) << name;
  }
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The glyph model's anchor fixture (engine/glyph's anchor_oracle.py) names
// mark classes across every mark-to-base subtable in turn.
TEST(LayoutAnchorFonts, DejaVuSansMarkToBaseAnchorsEqualTheGlyphFixture) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Face face;
  LoadFace(&face, "DejaVuSans.ttf");
  if (HasFatalFailure() || IsSkipped()) return;
  int status = 0;
  // The script belongs to the glyph module, so the path climbs three levels from this test's data
  // directory.
  const std::string fixture = testing::Run(std::string(kip::testing::Python()) + " " KIP_TEST_DATA_DIR
                                           "/../../../glyph/tests/data/anchor_oracle.py " + testing::Quote(face.path),
                                           &status);
  ASSERT_EQ(status, 0) << fixture.substr(0, 1000);
  const auto expected = testing::LinesStarting(fixture, {"A "});
  std::vector<std::string> got;
  // LoadFace alone fills the anchors, as part of reading GPOS; no separate import is called.
  for (int g = 0; g < face.font->GlyphCount(); ++g) {
    const GLYPH* glyph = face.font->GetGlyph(g);
    if (glyph->anchors == nullptr) continue;
    for (int a = 0; a < glyph->anchors->anchorList.Count(); ++a) {
      const ANCHOR& anchor = *glyph->anchors->anchorList.At(a);
      // Builds the fixture's line format, "A <glyph index> <anchor name> <x> <y>", from the
      // anchor's first position.
      got.push_back("A " + std::to_string(g) + " " + anchor.name + " " + std::to_string(anchor.positions[0][0]) + " " +
                    std::to_string(anchor.positions[0][1]));
    }
  }
  // The order is by text, not by glyph number: "A 10 ..." sorts before "A 9 ...". The expected
  // lines have to be in the same order to compare equal.
  std::sort(got.begin(), got.end());
  EXPECT_GT(expected.size(), 500u);
  EXPECT_TRUE(got == expected) << testing::FirstDifferences(got, expected);
}

}  // namespace
}  // namespace eng
