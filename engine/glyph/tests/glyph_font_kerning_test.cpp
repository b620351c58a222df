// Names, Unicode values and kerning of a real font, read by fontTools
// (tests/data/kern_oracle.py), carried into engine glyphs and back out.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "oracle_output.h"

namespace eng {
namespace {

// One kerning pair: left and right are positions in the glyphs vector, and value is the adjustment
// for master 0.
struct Pair {
  int left, right, value;
};

TEST(GlyphFontKerning, DejaVuSansNamesUnicodesAndPairsSurviveGlyphsAndCopies) {
  std::string font;
  KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::istringstream in(testsupport::RunFixtureScript("kern_oracle.py", {font}));
  std::vector<std::unique_ptr<GLYPH>> glyphs;
  std::vector<std::vector<uint32_t>> unicodes;
  std::vector<std::string> names;
  std::vector<Pair> gpos, kern;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "G") {
      int index;
      std::string name;
      f >> index >> name;
      // Glyph lines must come in order from 0 without gaps, because the pairs below use their
      // glyph numbers directly as positions in this vector.
      ASSERT_EQ(index, static_cast<int>(glyphs.size()));
      auto g = std::make_unique<GLYPH>(1);
      g->SetName(name.c_str(), 1);
      names.push_back(name);
      unicodes.emplace_back();
      std::string hex;
      while (f >> hex) {
        // Code points are read as base 16, so "41" becomes 65; text that does not start as a hex
        // number throws.
        const auto v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
        unicodes.back().push_back(v);
        ASSERT_EQ(g->AddUnicode(v), 1) << name;
      }
      glyphs.push_back(std::move(g));
    } else if (tag == "P" || tag == "K") {
      Pair p;
      f >> p.left >> p.right >> p.value;
      (tag == "P" ? gpos : kern).push_back(p);
    } else {
      FAIL() << "oracle: " << line;
    }
  }
  // These lower bounds keep an empty or cut oracle run from passing with nothing to compare.
  ASSERT_GT(glyphs.size(), 5000u);
  ASSERT_GT(gpos.size(), 1000u);
  ASSERT_GT(kern.size(), 1000u);
  // Pairs are stored only after the last line is read, so pair lines need not follow the glyph
  // lines they refer to. The P and K lists go to separate tables with their own setters, finders
  // and counts.
  for (const Pair& p : gpos) glyphs[p.left]->SetKernPair(p.right, p.value, 0, 1);
  for (const Pair& p : kern) glyphs[p.left]->SetKernPair2(p.right, p.value, 0, 1);

  // Every glyph copied; the checks run on the copies after the originals go.
  std::vector<std::unique_ptr<GLYPH>> copies;
  for (const auto& g : glyphs) copies.push_back(std::make_unique<GLYPH>(g.get()));
  // With the originals destroyed, a copy that still pointed into their names, code points or pair
  // tables would read freed memory in the checks below.
  glyphs.clear();
  for (size_t i = 0; i < copies.size(); ++i) {
    const GLYPH& g = *copies[i];
    ASSERT_STREQ(g.GetName(), names[i].c_str());
    ASSERT_EQ(g.GetUnicodeCount(), static_cast<int>(unicodes[i].size())) << names[i];
    for (size_t k = 0; k < unicodes[i].size(); ++k) {
      ASSERT_EQ(g.GetUnicode(static_cast<int>(k)), unicodes[i][k]) << names[i];
    }
  }
  for (const Pair& p : gpos) {
    const GLYPH& g = *copies[p.left];
    // The lookup is by right glyph and yields a pair index, which GetKernValue then reads for
    // master 0.
    ASSERT_EQ(g.GetKernValue(g.FindKernPair(p.right), 0), p.value) << names[p.left] << " " << names[p.right];
  }
  for (const Pair& p : kern) {
    const GLYPH& g = *copies[p.left];
    ASSERT_EQ(g.GetKernValue2(g.FindKernPair2(p.right), 0), p.value) << names[p.left] << " " << names[p.right];
  }
  // The lookups above ask only for expected pairs and would not notice extra ones. The totals do:
  // each table must hold exactly as many pairs as the oracle listed.
  size_t stored = 0, stored2 = 0;
  for (const auto& g : copies) {
    stored += static_cast<size_t>(g->KernPairCount());
    stored2 += static_cast<size_t>(g->KernPairCount2());
  }
  EXPECT_EQ(stored, gpos.size());
  EXPECT_EQ(stored2, kern.size());
}

}  // namespace
}  // namespace eng
