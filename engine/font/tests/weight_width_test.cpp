// Weight and width classes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "font_oracles.h"
#include "kip/engine/font/weight_width.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

// Names are matched whole and without regard to case, so a trailing space or a joined "BoldItalic"
// gives -1, as null and empty do. "All" and "Any" are the exception: they match as prefixes, so
// "Allegro" and "Anything" give 0.
TEST(WeightClass, FromName) {
  struct Case {
    const char* name;
    int weightClass;
  };
  const Case cases[] = {{"Bold", 700},   {"bold", 700},     {"Allegro", 0},     {"Anything", 0}, {"Semibold ", -1},
                        {"All", 0},      {"Thin", 100},     {"ExtraBlack", 1000}, {"Book", 400}, {nullptr, -1},
                        {"", -1},        {"BoldItalic", -1}};
  // Streaming a null char pointer is undefined, so the null case prints as a literal word.
  for (const Case& c : cases) EXPECT_EQ(WeightClassFromName(c.name), c.weightClass) << (c.name ? c.name : "null");
}

TEST(WeightClass, IndexNameAndBands) {
  // Both sides of a band edge are pinned: 849 still belongs to index 14, 850 starts 15.
  EXPECT_EQ(WeightIndexForClass(849), 14);
  EXPECT_EQ(WeightIndexForClass(850), 15);
  EXPECT_EQ(WeightIndexForClass(149), 0);
  EXPECT_EQ(WeightClassForIndex(13), 700);
  // An index outside the table, too high or negative, falls back to 400.
  EXPECT_EQ(WeightClassForIndex(24), 400);
  EXPECT_EQ(WeightClassForIndex(-1), 400);
  EXPECT_STREQ(WeightNameFromClass(400), "Normal");
  EXPECT_STREQ(WeightNameFromClass(600), "DemiBold");
  // Names do not round-trip: "ExtraBlack" maps to 1000, but 1000 maps back to "Heavy".
  EXPECT_STREQ(WeightNameFromClass(1000), "Heavy");
  EXPECT_STREQ(WeightNameFromClass(0), "All");
  EXPECT_STREQ(WeightNameFromClass(-5), "Normal");
}

// Unlike the weight lookup, an unrecognised or null name gives the middle class 5, not -1.
TEST(WidthClass, FromName) {
  struct Case {
    const char* name;
    int widthClass;
  };
  const Case cases[] = {
      {"Extra-condensed Bold", 3},  // entry 2, then "Condensed" by containment
      {"Semi-condensed", 4},
      {"Small", 5},                 // "all" inside a word is no width: never class 0
      {"Small Caps", 5},
      {"Tall", 5},
      {"all", 0},
      {"Any width", 0},
      {"Bold", 5},
      {"EXPANDED", 7},
      {nullptr, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(WidthClassFromName(c.name), c.widthClass) << (c.name ? c.name : "null");
  EXPECT_EQ(WidthClassFromName(std::string(5000, 'x').c_str()), 5);
  // Classes out of range give null here, where the weight lookup falls back to "Normal", so
  // callers must check before using the text.
  EXPECT_EQ(WidthClassName(10), nullptr);
  EXPECT_EQ(WidthClassName(-1), nullptr);
  EXPECT_STREQ(WidthClassName(0), "All");
  EXPECT_EQ(WidthIndexForClass(7), 7);
}

// The style names (name record 2) of installed fonts give their OS/2
// weight classes.
TEST(WeightClass, InstalledFontsAgreeWithTheirOs2Tables) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "LiberationSans-Regular.ttf",
                           "LiberationSans-Bold.ttf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    const testsupport::FontFacts facts = testsupport::ReadFontFacts(path);
    ASSERT_GT(facts.weightClass, 0) << file;
    std::string style;
    for (const auto& n : facts.names) {
      // Platform 3 is Windows; with several such records, the last one wins.
      if (n.nameId == 2 && n.platformId == 3) style.assign(n.text.begin(), n.text.end());
    }
    ASSERT_FALSE(style.empty()) << file;
    EXPECT_EQ(WeightClassFromName(style.c_str()), facts.weightClass) << file << " style " << style;
  }
  // NimbusSans: the AFM "Weight" line against the OpenType file's OS/2.
  for (const char* style : {"Regular", "Bold"}) {
    std::string afm;
    std::string otf;
    KIP_REQUIRE_FONT(afm, std::string("NimbusSans-") + style + ".afm");
    KIP_REQUIRE_FONT(otf, std::string("NimbusSans-") + style + ".otf");
    std::ifstream in(afm);
    std::string line;
    std::string weight;
    while (std::getline(in, line)) {
      // rfind from position 0 tests only the prefix. For "Weight Bold\r" the last kept character
      // is at index 10, so 10 - 6 = 4 characters are taken from index 7, giving "Bold".
      if (line.rfind("Weight ", 0) == 0) weight = line.substr(7, line.find_last_not_of("\r ") - 6);
    }
    const testsupport::FontFacts facts = testsupport::ReadFontFacts(otf);
    // Without a Weight line the string stays empty and the lookup gives -1.
    EXPECT_EQ(WeightClassFromName(weight.c_str()), facts.weightClass) << style << " weight '" << weight << "'";
  }
}

}  // namespace
}  // namespace eng
