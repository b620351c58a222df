// Merging metrics-file information into a font and comparing the two: the
// flag rules on hand-built fonts, then NimbusSans with its own AFM as
// fontTools' afmLib reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "font_oracles.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/numeric.h"
#include "support/test_font.h"

namespace eng {
namespace {

using testsupport::LoadTestFont;
using testsupport::RunPython;

// A glyph with a 100-wide box from x = lsb, advance width.
GLYPH* Box(const char* name, int lsb, int width) {
  auto* g = new GLYPH(1);
  // The corners run counterclockwise from the lower left. The first becomes a move and the other
  // three lines, and the left edge at lsb is what the side bearing checks measure.
  const SPOINT corners[4] = {SPOINT(lsb, 0), SPOINT(lsb + 100, 0), SPOINT(lsb + 100, 500), SPOINT(lsb, 500)};
  for (int k = 0; k < 4; ++k) {
    SPOINT pts[48] = {corners[k]};
    NODE node(1, k == 0 ? kNodeMove : kNodeLine, pts);
    g->AppendNode(&node);
  }
  g->Metrics(0) = SPOINT(static_cast<int16_t>(width), 0);
  g->SetName(name, 0);
  return g;
}

// Kerning in a FONTINFO refers to entries by index, so the order of the AddEntry calls decides
// what a key in kernPairs means. The returned pointer stays valid when more entries follow,
// because the vector holds owning pointers and only those move when it grows.
GLYPHMETRICS* AddEntry(FONTINFO* info, const char* name, int width, SRECT box = SRECT()) {
  auto entry = std::make_unique<GLYPHMETRICS>();
  entry->SetName(name);
  entry->width = width;
  entry->bbox = box;
  info->glyphMetrics.push_back(std::move(entry));
  return info->glyphMetrics.back().get();
}

// A missing pair gives the smallest int instead of 0, so it cannot be mistaken for a pair whose
// value is 0.
int KernValue(const GLYPH* g, int right) {
  const int pair = g->FindKernPair(right);
  return pair < 0 ? std::numeric_limits<int>::min() : g->GetKernValue(pair, 0);
}

TEST(MergeFontInfo, WidthRules) {
  struct Case {
    uint32_t flags;
    // A fraction of the current width: 0.05 of 500 is 25, so 520 and 480 are taken over and 530 is
    // not. The value is limited to the range from 0 to 1, and a NaN acts like 0, accepting only an
    // equal width.
    double tolerance;
    int current, imported, expected;
  };
  const Case cases[] = {
      {kMergeWidths, 0, 500, 530, 530},
      {kMergeNarrowerWidths, 0, 500, 480, 480},
      {kMergeNarrowerWidths, 0, 500, 520, 500},
      {kMergeWiderWidths, 0, 500, 520, 520},
      {kMergeWiderWidths, 0, 500, 480, 500},
      {kMergeCloseWidths, 0.05, 500, 520, 520},   // 4 %
      {kMergeCloseWidths, 0.05, 500, 530, 500},   // 6 %
      {kMergeCloseWidths, 0.05, 500, 480, 480},
      {kMergeCloseWidths, 3.0, 500, 1000, 1000},  // taken as 1: 100 %
      {kMergeCloseWidths, 3.0, 500, 1010, 500},
      {kMergeCloseWidths, -1.0, 500, 501, 500},   // negative: no tolerance
      {kMergeCloseWidths, std::nan(""), 500, 501, 500},
      {kMergeCloseWidths, std::nan(""), 500, 500, 500},
      {kMergeCloseWidths, 1.0, 0, 10, 0},         // a zero width never qualifies
      {kMergeMetrics, 0, 500, 530, 500},          // no width rule: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " tolerance " << c.tolerance << " " << c.current
                                    << " -> " << c.imported);
    // A new font for each case, since a merge changes the width the next case starts from. Both
    // ems are equal here, so the imported widths arrive unscaled.
    FONT font(0);
    font.AppendGlyph(Box("a", 40, c.current));
    FONTINFO info;
    AddEntry(&info, "a", c.imported);
    // The merge reports success even when the rule keeps the old width; 0 is for refused calls.
    EXPECT_EQ(font.MergeFontInfo(&info, c.flags, c.tolerance, 0), 1);
    EXPECT_EQ(font.GetGlyph(0)->Metrics(0).x, c.expected);
  }
}

TEST(MergeFontInfo, ScalesWidthsSideBearingsAndKerning) {
  FONT font(0);
  // Against the information's em of 1000 the factor is 2.048, so a width of 500 becomes 1024 and
  // one of 250 becomes 512.
  font.info.unitsPerEm = 2048;
  font.AppendGlyph(Box("A", 10, 1000));
  font.AppendGlyph(Box("V", 10, 1000));
  font.AppendGlyph(Box("W", 10, 1000));
  font.AppendGlyph(Box("space", 0, 400));
  // A pair the information does not mention. It must survive the merge that adds kerning and
  // disappear in the one that replaces it.
  font.GetGlyph(3)->SetKernPair(0, -5, 0, 0);
  FONTINFO info;  // em 1000
  // The left edge of the box is the side bearing to reach. The outline of A starts at 10 and has
  // to be moved so that it starts at 68, the scaled 33.
  GLYPHMETRICS* a = AddEntry(&info, "A", 500, SRECT(SPOINT(33, 0), SPOINT(480, 700)));
  AddEntry(&info, "V", 600, SRECT(SPOINT(-7, 0), SPOINT(590, 700)));
  AddEntry(&info, "notInFont", 700);
  GLYPHMETRICS* space = AddEntry(&info, "space", 250);  // empty box: left side bearing 0
  // The keys are entry indexes, not glyph indexes: 1 is V and 2 is notInFont, although glyph 2 of
  // the font is W.
  a->kernPairs.Set(1, -80);   // A V
  a->kernPairs.Set(2, -30);   // A notInFont: skipped
  a->kernPairs.Set(99, -40);  // past the entries: skipped
  space->kernPairs.Set(1, 10);

  ASSERT_EQ(font.MergeFontInfo(&info, kMergeWidths | kMergeKerning, 0, 0), 1);
  const GLYPH* gA = font.GetGlyph(0);
  EXPECT_EQ(gA->Metrics(0).x, 1024);
  EXPECT_EQ(font.GetGlyph(1)->Metrics(0).x, RoundToInt(600 * 2.048));
  EXPECT_EQ(font.GetGlyph(2)->Metrics(0).x, 1000) << "no entry: kept";
  EXPECT_EQ(font.GetGlyph(3)->Metrics(0).x, 512);
  SRECT box;
  GLYPHOPTIONS options;
  options.Init(0, nullptr, 0, nullptr, 0, 0);
  gA->GetControlBounds(&options, &box, font.glyphs.Data(), font.GlyphCount(), 0, 0);
  EXPECT_EQ(box.min.x, 68);  // RoundHalfDown(33 × 2.048 = 67.584)
  font.GetGlyph(1)->GetControlBounds(&options, &box, font.glyphs.Data(), font.GlyphCount(), 0, 0);
  // -7 × 2.048 = -14.336, so the left edge of V goes to -14, left of the origin.
  EXPECT_EQ(box.min.x, RoundToInt(-7 * 2.048));
  // -80 × 2.048 = -163.84, which rounds to -164. The count of one pair below shows that the two
  // unusable keys added nothing.
  EXPECT_EQ(KernValue(gA, 1), RoundToInt(-80 * 2.048));
  EXPECT_EQ(gA->KernPairCount(), 1);
  EXPECT_EQ(KernValue(font.GetGlyph(3), 1), 20);
  EXPECT_EQ(KernValue(font.GetGlyph(3), 0), -5) << "0x20 keeps the pairs there were";

  // 0x10 clears the master's kerning first; 0x40 marks pairs with 32767.
  ASSERT_EQ(font.MergeFontInfo(&info, kMergeReplaceKerning, 0, 0), 1);
  EXPECT_LT(font.GetGlyph(3)->FindKernPair(0), 0) << "a one-master glyph loses its list";
  EXPECT_EQ(KernValue(font.GetGlyph(3), 1), 20);
  ASSERT_EQ(font.MergeFontInfo(&info, kMergeKerningMarks, 0, 0), 1);
  EXPECT_EQ(KernValue(gA, 1), 32767);
}

TEST(MergeFontInfo, MetricsAndNames) {
  FONT font(0);
  // The ems of 2000 and 1000 give a factor of 2, so an ascender of 718 must arrive as 1436.
  font.info.unitsPerEm = 2000;
  font.tt.unitsPerEm = 2000;
  AssignString(&font.info.weightName, "Book");
  AssignString(&font.info.license, "OFL");
  AssignString(&font.info.designer, "Someone");
  FONTINFO info;
  info.unitsPerEm = 1000;
  AssignString(&info.weightName, "Bold");
  AssignString(&info.styleName, "Italic");
  AssignString(&info.fontName, "Imported-Bold");
  AssignString(&info.sourceName, "/fonts/imported.afm");
  info.weightClass = 700;
  info.underlinePosition = -75;
  info.metrics.ascender = 718;
  info.metrics.descender = -207;
  info.metrics.capHeight = 718;
  info.metrics.xHeight = 523;
  info.metrics.forceBold = 1;
  info.metrics.bbox.Set(-166, -225, 1000, 931);
  info.lineGap = 90;
  info.isFixedPitch = 1;

  ASSERT_EQ(font.MergeFontInfo(&info, kMergeMetrics, 0, 0), 1);
  // A metrics merge fills in a style name that was empty but does not overwrite the weight name.
  // The font name is left for the merge with kMergeNames, so it is still null here.
  EXPECT_STREQ(font.info.weightName, "Book") << "a weight name the font has is kept";
  EXPECT_STREQ(font.info.styleName, "Italic");
  EXPECT_STREQ(font.importName, "/fonts/imported.afm");
  EXPECT_EQ(font.info.fontName, nullptr);
  EXPECT_EQ(font.info.weightClass, 700);
  EXPECT_EQ(font.info.underlinePosition, -75);
  const MASTERINFO& m = font.masters.Get(0);
  EXPECT_EQ(m.ascender, 1436);
  EXPECT_EQ(m.descender, -414);
  EXPECT_EQ(m.capHeight, 1436);
  EXPECT_EQ(m.xHeight, 1046);
  EXPECT_EQ(m.forceBold, 1);
  // The line gap of 90 doubles to 180, and the Windows ascent is the top of the imported box, 931,
  // doubled to 1862.
  EXPECT_EQ(font.tt.typoLineGap, 180);
  EXPECT_EQ(font.tt.winAscent, 1862);
  EXPECT_EQ(font.info.isFixedPitch, 0) << "only names and identification take the pitch";

  // Names: texts the information has replace the font's; empty ones (a
  // metrics file has no licence or designer) leave them.
  AssignString(&info.designer, "");
  // This second merge works on the result of the first: the weight name kept above is now
  // replaced, and the pitch is taken over too.
  ASSERT_EQ(font.MergeFontInfo(&info, kMergeNames, 0, 0), 1);
  EXPECT_STREQ(font.info.fontName, "Imported-Bold");
  EXPECT_STREQ(font.info.weightName, "Bold");
  EXPECT_STREQ(font.info.license, "OFL");
  EXPECT_STREQ(font.info.designer, "Someone");
  EXPECT_EQ(font.info.isFixedPitch, 1);
}

TEST(MergeFontInfo, RefusalsChangeNothing) {
  FONT font(0);
  font.AppendGlyph(Box("a", 0, 500));
  FONTINFO info;
  AddEntry(&info, "a", 600);
  EXPECT_EQ(font.MergeFontInfo(nullptr, kMergeWidths, 0, 0), 0);
  EXPECT_EQ(font.MergeFontInfo(&info, 0x10000, 0, 0), 0) << "no flag in the low 16 bits";
  // The font has a single master, so 0 is the only valid index; 1 and -1 are refused.
  EXPECT_EQ(font.MergeFontInfo(&info, kMergeWidths, 0, 1), 0) << "a master the font lacks";
  EXPECT_EQ(font.MergeFontInfo(&info, kMergeWidths, 0, -1), 0);
  info.unitsPerEm = 0;
  EXPECT_EQ(font.MergeFontInfo(&info, kMergeWidths, 0, 0), 0);
  // Restored before the font's own em is set to 0, so that each refusal has one cause only.
  info.unitsPerEm = 1000;
  font.info.unitsPerEm = 0;
  EXPECT_EQ(font.MergeFontInfo(&info, kMergeWidths, 0, 0), 0);
  // Every call above was refused, so the width is still 500, and modified at 0 shows that the font
  // was not even flagged as changed.
  EXPECT_EQ(font.GetGlyph(0)->Metrics(0).x, 500);
  EXPECT_EQ(font.modified, 0);

  METRICSCOMPARISON stats;
  info.CompareMetrics(&font, 0, &stats);
  EXPECT_EQ(stats.matched, 0) << "em 0: nothing compared";
}

TEST(CompareMetrics, CountsAndSimilarity) {
  FONT font(0);
  font.AppendGlyph(Box("a", 0, 500));
  font.AppendGlyph(Box("b", 0, 500));
  font.AppendGlyph(Box("c", 0, 300));
  font.GetGlyph(0)->SetKernPair(1, -20, 0, 0);
  FONTINFO info;
  GLYPHMETRICS* a = AddEntry(&info, "a", 510);
  AddEntry(&info, "b", 480);
  AddEntry(&info, "z", 100);
  a->kernPairs.Set(1, -20);  // a b: the font has it
  a->kernPairs.Set(2, -10);  // a z: z is not in the font
  a->kernPairs.Set(7, -10);  // past the entries
  METRICSCOMPARISON stats;
  info.CompareMetrics(&font, 0, &stats);
  EXPECT_EQ(stats.entryCount, 3);
  // Only a and b exist on both sides: c has no entry and z has no glyph, so neither enters the
  // averages.
  EXPECT_EQ(stats.matched, 2);
  EXPECT_EQ(stats.wider, 1);
  EXPECT_EQ(stats.narrower, 1);
  EXPECT_EQ(stats.equal, 0);
  // a is 10 wider and b is 20 narrower, which gives (10 - 20) / 2 = -5. Signs do not matter for
  // the similarity: 10 and 20 of 500 are 2 % and 4 %, on average 3 %, which leaves 0.97.
  EXPECT_EQ(stats.meanDifference, -5);
  EXPECT_DOUBLE_EQ(stats.similarity, 0.97);
  // A pair counts as found when both of its glyphs are in the font, whether the font kerns them or
  // not. Missing are those among them that the font's kerning lacks, as the second comparison
  // shows once the pair is removed.
  EXPECT_EQ(stats.kernPairsFound, 1);
  EXPECT_EQ(stats.kernPairsMissing, 0);
  font.GetGlyph(0)->RemoveKernPair(1);
  METRICSCOMPARISON again;
  info.CompareMetrics(&font, 0, &again);
  EXPECT_EQ(again.kernPairsMissing, 1);
}

// --- NimbusSans and its AFM ---------------------------------------------------------

// afmLib's reading of an AFM: "C name width xMin yMin xMax yMax" and
// "K left right value".
const char* kAfmScript = R"(
import sys
from fontTools import afmLib
afm = afmLib.AFM(sys.argv[1])
for name, (code, width, box) in afm._chars.items():
    print("C %s %d %d %d %d %d" % ((name, width) + tuple(box)))
for (left, right), value in afm._kerning.items():
    print("K %s %s %d" % (left, right, value))
)";

struct AfmFacts {
  std::unique_ptr<FONTINFO> info = std::make_unique<FONTINFO>();
  // Glyph name to index in glyphMetrics, the same index that kernPairs uses as its key.
  std::map<std::string, int> entry;
  // Counts only the pairs that were stored, that is, those with an entry for both names.
  int pairs = 0;
};

AfmFacts ReadAfm(const std::string& path) {
  AfmFacts f;
  // AFM files give their measures in thousandths of the em.
  f.info->unitsPerEm = 1000;
  std::istringstream in(RunPython(kAfmScript, {path}));
  // Pairs are collected first and stored after the last record, because they need the entry index
  // of both glyphs, which is certain to be known only then.
  std::vector<std::tuple<std::string, std::string, int>> kerning;
  testsupport::ForEachRecord(in, [&](const std::string& kind, std::istream& l) {
    if (kind == "C") {
      std::string name;
      int w = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      l >> name >> w >> x0 >> y0 >> x1 >> y1;
      f.entry[name] = static_cast<int>(f.info->glyphMetrics.size());
      AddEntry(f.info.get(), name.c_str(), w, SRECT(SPOINT(x0, y0), SPOINT(x1, y1)));
    } else if (kind == "K") {
      std::string a, b;
      int v = 0;
      l >> a >> b >> v;
      kerning.emplace_back(a, b, v);
    }
  });
  for (const auto& k : kerning) {
    const auto a = f.entry.find(std::get<0>(k)), b = f.entry.find(std::get<1>(k));
    // A pair that names a glyph without an entry has no index to be stored under, so it is left
    // out and not counted.
    if (a == f.entry.end() || b == f.entry.end()) continue;
    f.info->glyphMetrics[static_cast<size_t>(a->second)]->kernPairs.Set(b->second, std::get<2>(k));
    ++f.pairs;
  }
  return f;
}

// An empty result makes the caller skip the test. A missing file counts as a failure only where
// the oracles are required.
std::string FontPath(const char* file) {
  std::string package;
  const std::string path = kip::testing::FindFont(file, &package);
  if (path.empty() && kip::testing::OraclesRequired()) ADD_FAILURE() << kip::testing::MissingText(file, package);
  return path;
}

TEST(MergeFontInfoOnInstalledFonts, NimbusSansWithItsAfm) {
  const std::string otf = FontPath("NimbusSans-Regular.otf");
  const std::string afm = FontPath("NimbusSans-Regular.afm");
  if (otf.empty() || afm.empty()) GTEST_SKIP() << "fonts-urw-base35 missing";
  AfmFacts facts = ReadAfm(afm);
  ASSERT_GT(facts.info->glyphMetrics.size(), 300u);
  EXPECT_EQ(facts.pairs, 3838);

  // Loaded without its kerning, so every pair found by the first comparison must also be reported
  // missing. The widths are already those of the AFM, hence a similarity of exactly 1.
  auto font = LoadTestFont(otf, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  METRICSCOMPARISON before;
  facts.info->CompareMetrics(font.get(), 0, &before);
  EXPECT_GT(before.matched, 300);
  EXPECT_EQ(before.similarity, 1.0);
  EXPECT_EQ(before.equal, before.matched);
  EXPECT_EQ(before.kernPairsMissing, before.kernPairsFound);

  // Widths thrown away first, so that every one has to come back.
  for (int g = 0; g < font->GlyphCount(); ++g) font->GetGlyph(g)->Metrics(0).x = 1;
  ASSERT_EQ(font->MergeFontInfo(facts.info.get(), kMergeWidths | kMergeKerning, 0, 0), 1);
  int pairs = 0, widthsChecked = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    const auto e = facts.entry.find(glyph->GetName());
    // Glyphs the AFM does not list keep the width of 1 set above and are not checked.
    if (e == facts.entry.end()) continue;
    const GLYPHMETRICS& entry = *facts.info->glyphMetrics[static_cast<size_t>(e->second)];
    EXPECT_EQ(glyph->Metrics(0).x, entry.width) << glyph->GetName();
    ++widthsChecked;
    // The sum over all glyphs must equal the number of pairs read, which rules out both lost and
    // doubled pairs.
    pairs += glyph->KernPairCount();
  }
  // Ties the loop to the comparison made before the merge: both must have matched the same number
  // of glyphs by name.
  EXPECT_EQ(widthsChecked, before.matched);
  EXPECT_EQ(pairs, 3838);
  METRICSCOMPARISON after;
  facts.info->CompareMetrics(font.get(), 0, &after);
  EXPECT_EQ(after.similarity, 1.0);
  EXPECT_EQ(after.kernPairsMissing, 0);
  EXPECT_EQ(after.kernPairsFound, 3838);

  // The same font at em 2048: widths and left side bearings scaled.
  auto big = LoadTestFont(otf, 0, testsupport::kWithOutlines);
  // Scaled from a fresh load, since the other font has been changed by the merge. The expected
  // widths come from the AFM entries times 2.048, not from the scaled font.
  big->ScaleToEm(2048, 0);
  ASSERT_EQ(big->info.unitsPerEm, 2048);
  ASSERT_EQ(big->MergeFontInfo(facts.info.get(), kMergeWidths, 0, 0), 1);
  GLYPHOPTIONS options;
  options.Init(0, nullptr, 0, nullptr, 0, 0);
  int bearingsChecked = 0;
  for (int g = 0; g < big->GlyphCount(); ++g) {
    const GLYPH* glyph = big->GetGlyph(g);
    const auto e = facts.entry.find(glyph->GetName());
    if (e == facts.entry.end()) continue;
    const GLYPHMETRICS& entry = *facts.info->glyphMetrics[static_cast<size_t>(e->second)];
    EXPECT_EQ(glyph->Metrics(0).x, RoundToInt(entry.width * 2.048)) << glyph->GetName();
    // A glyph without nodes or components, or with an empty box in the AFM, has no left edge to
    // compare. A space is such a case.
    if (!glyph->HasParts(kPartNodes | kPartComponents) || entry.bbox.max.x <= entry.bbox.min.x) continue;
    SRECT box;
    glyph->GetControlBounds(&options, &box, big->glyphs.Data(), big->GlyphCount(), 0, 0);
    EXPECT_EQ(box.min.x, RoundToInt(entry.bbox.min.x * 2.048)) << glyph->GetName();
    ++bearingsChecked;
  }
  // Makes sure the condition above did not filter out nearly every glyph and leave the side
  // bearings untested.
  EXPECT_GT(bearingsChecked, 300);
}

}  // namespace
}  // namespace eng
