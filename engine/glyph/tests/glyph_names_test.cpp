/*
 * Checks what a glyph carries besides its outline: its name, its Unicode values, its two lists of
 * kerning pairs and its references to other glyphs. Kerning is read in two steps: FindKernPair
 * turns a partner's glyph index into a position, and GetKernValue takes that position and a
 * master. Removing a pair moves the later ones down, so a position holds only until the list
 * changes. Long pair lists are compared with a plain linear scan, and character classes over the
 * BMP with Python's unicodedata.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "oracle_output.h"

namespace eng {
namespace {

TEST(GlyphNames, ShortNamesLiveInTheGlyphLongOnesOnTheHeap) {
  GLYPH g(1);
  g.namesChanged = 0;
  g.SetName("fifteen_chars_x", 0);  // 15 characters
  EXPECT_EQ(g.GetName(), g.nameBuffer);
  EXPECT_EQ(g.namesChanged, 0);
  // One character more than the buffer takes with its terminator, so the name moves out of the
  // glyph. The second argument, 1 here, is what makes the call count in namesChanged.
  g.SetName("sixteen_chars_xy", 1);
  EXPECT_NE(g.GetName(), g.nameBuffer);
  EXPECT_STREQ(g.GetName(), "sixteen_chars_xy");
  EXPECT_EQ(g.namesChanged, 1);
  // The argument points into the storage being replaced, so SetName must not release or overwrite
  // the old name before it has dealt with this case.
  g.SetName(g.GetName(), 0);  // its own name: unchanged
  EXPECT_STREQ(g.GetName(), "sixteen_chars_xy");
  g.SetName("a", 0);
  EXPECT_EQ(g.GetName(), g.nameBuffer);
  EXPECT_STREQ(g.GetName(), "a");
  g.SetName(nullptr, 0);
  EXPECT_EQ(g.GetName(), nullptr);
}

TEST(GlyphNames, SmallCapNames) {
  const struct {
    const char* name;
    int expected;
  } cases[] = {{"a.sc", 1}, {".sc", 0}, {"A.SMCP", 1}, {".smcp", 0}, {"Asmall", 1},
               {"small", 0}, {"a.scx", 0}, {"x.Sc", 1}};
  // A suffix counts in either letter case, only at the very end ("a.scx" fails) and only with
  // something before it (".sc" and "small" fail).
  for (const auto& c : cases) {
    GLYPH g(1);
    g.SetName(c.name, 0);
    EXPECT_EQ(g.IsSmallCapName(), c.expected) << c.name;
  }
  GLYPH unnamed(1);
  EXPECT_EQ(unnamed.IsSmallCapName(), 0);
}

TEST(GlyphUnicodes, SingleValueListAndBackToSingle) {
  GLYPH g(1);
  // 0xFFFF is the answer for a position without a value, both on an empty glyph and past the end
  // of the list.
  EXPECT_EQ(g.GetUnicode(0), 0xFFFFu);
  EXPECT_EQ(g.GetUnicodeCount(), 0);
  EXPECT_EQ(g.AddUnicode(0x41), 1);
  EXPECT_EQ(g.unicodeList, nullptr);
  EXPECT_EQ(g.AddUnicode(0x41), 0);  // already there
  EXPECT_EQ(g.AddUnicode(0xFFFFFFFFu), 0);
  EXPECT_EQ(g.AddUnicode(0x61), 1);
  ASSERT_NE(g.unicodeList, nullptr);
  EXPECT_EQ(g.GetUnicodeCount(), 2);
  EXPECT_EQ(g.FindUnicode(0x61), 1);
  EXPECT_EQ(g.GetUnicode(2), 0xFFFFu);
  // Dropping from two values to one deletes the list again, and the survivor, 0x61, moves to
  // position 0.
  EXPECT_EQ(g.RemoveUnicode(0), 1);
  EXPECT_EQ(g.unicodeList, nullptr);
  EXPECT_EQ(g.GetUnicode(0), 0x61u);
  EXPECT_EQ(g.RemoveUnicode(0), 1);
  EXPECT_EQ(g.RemoveUnicode(0), 0);
  // Zero to an empty glyph makes the list [0].
  EXPECT_EQ(g.AddUnicode(0), 1);
  EXPECT_EQ(g.GetUnicodeCount(), 1);
  EXPECT_EQ(g.GetUnicode(0), 0u);
}

TEST(GlyphUnicodes, SixtyFifthValueIsRefusedAndSetAtStaysInside) {
  GLYPH g(1);
  for (uint32_t v = 1; v <= 64; ++v) ASSERT_EQ(g.AddUnicode(0x10000 + v), 1) << v;
  // 0x20 is not among the values 0x10001 to 0x10040 added above, so the refusal comes from the
  // limit of 64 and not from the duplicate check.
  EXPECT_EQ(g.AddUnicode(0x20), 0);
  EXPECT_EQ(g.GetUnicodeCount(), 64);
  EXPECT_EQ(g.SetUnicodeAt(0x30, 64), 0);
  EXPECT_EQ(g.SetUnicodeAt(0x30, -1), 0);
  EXPECT_EQ(g.SetUnicodeAt(0x30, 63), 1);
  EXPECT_EQ(g.GetUnicode(63), 0x30u);
  EXPECT_EQ(g.RemoveUnicode(64), 0);
  EXPECT_EQ(g.RemoveUnicode(10), 1);
  // Position i held 0x10000 + i + 1. With position 10 (0x1000B) removed, the next value, 0x1000C,
  // moves down into it.
  EXPECT_EQ(g.GetUnicode(10), 0x10000u + 12);
  GLYPH copy(1);
  copy.CopyUnicodes(&g);
  EXPECT_EQ(copy.GetUnicodeCount(), 63);
  // The copy needs a list of its own, or changing one glyph's values would change the other's. A
  // null source below leaves the existing 63 values alone.
  EXPECT_NE(copy.unicodeList, g.unicodeList);
  copy.CopyUnicodes(nullptr);
  EXPECT_EQ(copy.GetUnicodeCount(), 63);
}

TEST(GlyphUnicodes, ClassificationIsLocaleFreeAndCoversAllPlanes) {
  const struct {
    uint32_t value;
    int digit, upper, lower;
  } cases[] = {
      {0x0033, 1, 0, 0},   {0x0661, 1, 0, 0},  // Arabic-Indic one
      {0x0041, 0, 1, 0},   {0x00C9, 0, 1, 0},  {0x0416, 0, 1, 0},
      {0x00E9, 0, 0, 1},   {0x03B1, 0, 0, 1},  {0x1D400, 0, 1, 0},  // mathematical bold A
      {0x1D7CE, 1, 0, 0},  {0x4E00, 0, 0, 0},  {0x110000, 0, 0, 0},
  };
  for (const auto& c : cases) {
    GLYPH g(1);
    g.AddUnicode(c.value);
    EXPECT_EQ(g.HasDigitUnicode(), c.digit) << std::hex << c.value;
    EXPECT_EQ(g.HasUppercaseUnicode(), c.upper) << std::hex << c.value;
    // Lower case: a lower-case letter, or no upper-case one.
    EXPECT_EQ(g.IsLowercase(), c.lower || !c.upper ? 1 : 0) << std::hex << c.value;
  }
  // Without values the answer is 0, although a digit alone gives 1 above: the "no upper-case one"
  // rule needs at least one value.
  GLYPH none(1);
  EXPECT_EQ(none.IsLowercase(), 0);
}

TEST(GlyphUnicodes, ClassesAgreeWithPythonsUnicodedataOverTheBmp) {
  KIP_REQUIRE_PYTHON_MODULE("unicodedata");
  std::istringstream in(testsupport::RunFixtureScript("unicode_classes.py", {}));
  std::string version, classes;
  // The script prints two lines: its version, then one class letter per code point, so that
  // classes[cp] is the class of cp.
  std::getline(in, version);
  std::getline(in, classes);
  ASSERT_EQ(classes.size(), 0x10000u) << version;
  int checked = 0, digits = 0, uppers = 0, lowers = 0;
  for (uint32_t cp = 0; cp < 0x10000; ++cp) {
    const char c = classes[cp];
    // Values Python's (older or newer) tables leave unassigned say nothing.
    if (c == '-') continue;
    GLYPH g(1);
    ASSERT_EQ(g.AddUnicode(cp), 1);
    EXPECT_EQ(g.HasDigitUnicode(), c == 'd' ? 1 : 0) << std::hex << cp << " " << version;
    EXPECT_EQ(g.HasUppercaseUnicode(), c == 'u' ? 1 : 0) << std::hex << cp << " " << version;
    // Beside an upper-case A, a glyph is lower case only through a
    // lower-case value.
    if (cp != 0x41) {
      // Alone, a digit or an ideograph would answer 1 as well, so a letter wrongly classed as
      // caseless would go unnoticed.
      g.AddUnicode(0x41);
      EXPECT_EQ(g.IsLowercase(), c == 'l' ? 1 : 0) << std::hex << cp << " " << version;
    }
    ++checked;
    digits += c == 'd';
    uppers += c == 'u';
    lowers += c == 'l';
  }
  // These floors keep the test from passing on a table that marks nearly everything unassigned and
  // so skips the checks.
  EXPECT_GT(checked, 50000);
  EXPECT_GT(digits, 300);
  EXPECT_GT(uppers, 1000);
  EXPECT_GT(lowers, 1000);
}

TEST(GlyphKerning, SetFindAndGetWithAndWithoutDroppingZeros) {
  ScopedEnginePrefs prefs;
  for (int drop : {0, 1}) {
    prefs->dropZeroKerning = drop;
    GLYPH g(2);
    g.SetKernPair(9, 0, 0, 0);
    EXPECT_EQ(g.KernPairCount(), drop ? 0 : 1) << drop;
    g.ClearKernPairs();
    // With 0 as the last argument a new pair sets only the named master; master 1 starts at 0.
    // With 1, as for partner 6 below, the value goes to the other master too.
    g.SetKernPair(4, -50, 0, 0);
    const int p = g.FindKernPair(4);
    ASSERT_EQ(p, 0);
    EXPECT_EQ(g.GetKernValue(p, 0), -50);
    EXPECT_EQ(g.GetKernValue(p, 1), 0);
    g.SetKernPair(4, kNoKernValue, 0, 1);  // no value: nothing changes
    EXPECT_EQ(g.GetKernValue(p, 0), -50);
    // Both masters are now 0, so under dropZeroKerning the whole pair goes; otherwise it stays
    // with the value 0.
    g.SetKernPair(4, 0, 0, 0);  // the only non-zero master set to 0
    if (drop) {
      EXPECT_EQ(g.FindKernPair(4), -1);
      EXPECT_EQ(g.KernPairCount(), 0);
    } else {
      EXPECT_EQ(g.FindKernPair(4), 0);
      EXPECT_EQ(g.GetKernValue(0, 0), 0);
    }
    // With another master non-zero the pair stays either way.
    g.SetKernPair(6, 20, 0, 1);
    g.SetKernPair(6, 0, 0, 0);
    const int q = g.FindKernPair(6);
    ASSERT_GE(q, 0);
    EXPECT_EQ(g.GetKernValue(q, 0), 0);
    EXPECT_EQ(g.GetKernValue(q, 1), 20);
    EXPECT_EQ(g.KernPairCount2(), 0);  // the second list is separate
  }
}

TEST(GlyphKerning, OtherMastersBlendAndBadPositions) {
  GLYPH g(2);
  const int16_t others[2] = {0, 351};
  // The array supplies the masters other than the one named: others[1] = 351 lands in master 1.
  g.SetKernPair(1, 0, 0, 0, others);
  EXPECT_EQ(g.GetKernValue(0, 1), 351);
  BLENDVECTOR half(2);
  half.weightsX[0] = half.weightsX[1] = 0.5;
  // Master -1 asks for the blend by the weights: 0 x 0.5 + 351 x 0.5 = 175.5.
  EXPECT_EQ(g.GetKernValue(0, -1, &half), 175);  // 175.5 rounds down
  // Reading at a bad position gives 0, so a failed find (-1) can be passed straight on. Writing to
  // a master outside 0 and 1 throws instead.
  EXPECT_EQ(g.GetKernValue(-1, 0), 0);
  EXPECT_EQ(g.GetKernValue(1, 0), 0);
  EXPECT_EQ(g.GetKernValue2(0, 0), 0);
  EXPECT_THROW(g.SetKernPair(1, 5, 2, 0), Error);
  EXPECT_THROW(g.SetKernPair(1, 5, -1, 0), Error);
}

// The first position of partner in the list, found by a plain scan.
int ScanFor(const DYNARRAY<int32_t>& partners, int32_t partner) {
  for (int i = 0; i < partners.Count(); ++i) {
    if (*partners.At(i) == partner) return i;
  }
  return -1;
}

void ExpectFoundAsScanned(const GLYPH& g, const char* step) {
  // The range takes in -1, which many pairs share after the remapping, so the first of several
  // equal partners must be found. It also reaches past the partners from 1000 on used later.
  for (int32_t partner = -2; partner < 1400; ++partner) {
    ASSERT_EQ(g.FindKernPair(partner), ScanFor(g.kernPartners, partner)) << step << " " << partner;
    ASSERT_EQ(g.FindKernPair2(partner), ScanFor(g.kernPartners2, partner)) << step << " " << partner;
  }
}

TEST(GlyphKerning, LongListsAnswerAsAScanWhateverChangesThem) {
  GLYPH g(1);
  // 601 is prime, so the 300 partners of the first list are distinct but not in ascending order.
  // No value is 0, so no pair is dropped as a zero one.
  for (int i = 0; i < 300; ++i) {
    g.SetKernPair((i * 7) % 601, -i - 1, 0, 1);
    g.SetKernPair2(i, i + 1, 0, 1);
  }
  ExpectFoundAsScanned(g, "set");
  for (int i = 0; i < 300; i += 3) g.RemoveKernPair((i * 7) % 601);
  ExpectFoundAsScanned(g, "removed");
  g.SetKernPair(5, 9, 0, 1);
  ExpectFoundAsScanned(g, "set after removing");
  // Partners 7 and 14 come from i = 1 and 2, which the removal loop spared. The list keeps its
  // length, so a lookup cannot rely on the length to notice the change.
  g.SwapGlyphRefs(7, 14);
  ExpectFoundAsScanned(g, "swapped");
  std::vector<int32_t> map(400);
  for (int i = 0; i < 400; ++i) map[static_cast<size_t>(i)] = 399 - i;
  g.RemapGlyphRefs(map.data(), 400);  // partners from 400 on become -1
  ExpectFoundAsScanned(g, "remapped");
  g.ShiftGlyphRefs(100, 3);
  ExpectFoundAsScanned(g, "shifted");
  GLYPH other(1);
  for (int i = 0; i < g.KernPairCount(); ++i) other.SetKernPair(1000 + i, 1, 0, 1);
  g.Assign(&other);  // as many pairs, other partners
  ExpectFoundAsScanned(g, "assigned");
  // Entries added or rewritten by other means.
  const int32_t extra = 650;
  g.kernPartners.Append(&extra);
  // Partners and values are parallel lists, so an entry added by hand needs one in each.
  g.kernValues->Append(g.kernValues->At(0));
  ExpectFoundAsScanned(g, "appended directly");
  *g.kernPartners.At(3) = 651;
  // Writing over an entry leaves the count as it was, so whoever does it has to call this before
  // the next find. The append above was found without it.
  g.DropKernIndex();
  ExpectFoundAsScanned(g, "rewritten in place");
  g.ClearKernPairs();
  ExpectFoundAsScanned(g, "cleared");
}

TEST(GlyphKerning, RemovingAndClearing) {
  GLYPH g(2);
  for (int32_t partner = 0; partner < 5; ++partner) g.SetKernPair(partner, partner == 2 ? 0 : 10 * partner, 0, 1);
  g.RemoveKernPair(3);
  EXPECT_EQ(g.FindKernPair(3), -1);
  // Partner 4 moved down one position when 3 was removed, and its value 40 has to move with it.
  EXPECT_EQ(g.GetKernValue(g.FindKernPair(4), 1), 40);
  g.RemoveZeroKernPairs();  // partners 0 and 2
  EXPECT_EQ(g.KernPairCount(), 2);
  EXPECT_EQ(g.FindKernPair(1), 0);
  g.ClearKernMaster(1);
  EXPECT_EQ(g.GetKernValue(0, 1), 0);
  // Master 0 still holds 10, so clearing master 1 does not remove the pair. In the single-master
  // glyph below nothing non-zero is left, and the second list goes while the first stays.
  EXPECT_EQ(g.GetKernValue(0, 0), 10);

  GLYPH one(1);
  one.SetKernPair(3, 7, 0, 0);
  one.SetKernPair2(3, 8, 0, 0);
  one.ClearKernMaster2(0);
  EXPECT_EQ(one.KernPairCount2(), 0);
  EXPECT_EQ(one.kernValues2, nullptr);
  EXPECT_EQ(one.KernPairCount(), 1);
}

TEST(GlyphReferences, SwapShiftRetargetAndRemap) {
  GLYPH g(1);
  g.SetKernPair(1, 5, 0, 0);
  g.SetKernPair(2, 6, 0, 0);
  g.SetKernPair2(7, 1, 0, 0);
  g.components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = 2;
  g.components->Append(&c);
  // A component with glyph -1 refers to no glyph; swapping, shifting and remapping must all leave
  // it so.
  c.glyph = -1;
  g.components->Append(&c);
  EXPECT_EQ(g.UsesGlyph(2), 1);
  EXPECT_EQ(g.UsesGlyph(1), 0);
  g.SwapGlyphRefs(1, 2);
  EXPECT_EQ(*g.kernPartners.At(0), 2);
  EXPECT_EQ(*g.kernPartners.At(1), 1);
  EXPECT_EQ(g.components->At(0)->glyph, 1);
  // References from 2 up move by 10: 2 becomes 12 and 7 becomes 17, while 1 and -1 stay.
  g.ShiftGlyphRefs(2, 10);
  EXPECT_EQ(*g.kernPartners.At(0), 12);
  EXPECT_EQ(*g.kernPartners2.At(0), 17);
  EXPECT_EQ(g.components->At(1)->glyph, -1);
  g.RetargetGlyphRef(12, 3);
  EXPECT_EQ(*g.kernPartners.At(0), 3);
  // A reference the map does not cover counts as a deleted glyph.
  const int32_t map[4] = {-1, 0, 2, 1};
  // Partner 3 becomes map[3] = 1, partner 1 becomes map[1] = 0, and 17 lies beyond the four
  // entries, so it becomes -1.
  g.RemapGlyphRefs(map, 4);
  EXPECT_EQ(*g.kernPartners.At(0), 1);
  EXPECT_EQ(*g.kernPartners.At(1), 0);
  EXPECT_EQ(*g.kernPartners2.At(0), -1);
  EXPECT_EQ(g.components->At(0)->glyph, 0);
  EXPECT_EQ(g.components->At(1)->glyph, -1);
}

TEST(GlyphReferences, CompensateComponentShiftMovesReferencingComponents) {
  GLYPH base(2), user(2), other(2);
  for (GLYPH* g : {&user, &other}) g->components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = 0;
  c.offset[0] = SPOINT(100, 5);
  c.offset[1] = SPOINT(200, 5);
  user.components->Append(&c);
  c.glyph = 2;
  other.components->Append(&c);
  GLYPH* font[3] = {&base, &user, &other};
  const SPOINT delta[2] = {SPOINT(30, 40), SPOINT(50, 60)};
  DYNARRAY<int32_t> touched;
  // Only master 1 is moved, and against the shift: x goes from 200 to 200 - 50 = 150, while y
  // stays 5 despite the 60 in delta. The touched list receives the index of the changed glyph in
  // font, here 1.
  base.CompensateComponentShift(1, delta, font, 3, 0, &touched);
  EXPECT_EQ(user.components->At(0)->offset[0], SPOINT(100, 5));
  EXPECT_EQ(user.components->At(0)->offset[1], SPOINT(150, 5));
  EXPECT_EQ(other.components->At(0)->offset[1], SPOINT(200, 5));
  ASSERT_EQ(touched.Count(), 1);
  EXPECT_EQ(*touched.At(0), 1);
  EXPECT_EQ(user.Modified(), 1);
  // Master -1 is not limited to one master: master 0, left alone before, now gets 100 - 30 = 70.
  // The touched list may be null.
  base.CompensateComponentShift(-1, delta, font, 3, 0, nullptr);
  EXPECT_EQ(user.components->At(0)->offset[0], SPOINT(70, 5));
}

}  // namespace
}  // namespace eng
