// The code map: building each kind, reading slots, the index upkeep of
// swapping, reordering and deleting, and two installed fonts against
// fontTools' cmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "font_oracles.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/code_pages.h"
#include "support/test_font.h"

namespace eng {
namespace {

// Builds small fonts from lists of glyph names and Unicode values, makes a code map for them and
// checks it slot by slot. A slot holds either a Unicode value or a placeholder, kPlaceholderBase
// plus a glyph index, and slots for glyphs or values outside the encoded range follow the encoded
// ones. Placeholders, kerning partners and index lists all refer to glyphs by index, so the tests
// that swap, reorder or delete glyphs check that these references follow. The last two tests
// repeat the main lookups on installed fonts. In a Spec, a null name leaves the glyph unnamed and
// an empty code list leaves it unencoded.
struct Spec {
  const char* name;
  std::vector<uint32_t> codes;
};

// A glyph's index is its place in the list, and the tests rely on this when they write P(1) or
// GetGlyph(1).
std::unique_ptr<FONT> MakeFont(const std::vector<Spec>& specs) {
  auto font = std::make_unique<FONT>(1);
  for (const Spec& s : specs) {
    auto* g = new GLYPH(1);
    if (s.name != nullptr) g->SetName(s.name, 0);
    for (uint32_t c : s.codes) g->AddUnicode(c);
    font->AppendGlyph(g);
  }
  return font;
}

// Reads up to and including lastSlot. Called with the number of encoded slots, it returns just the
// part after them.
std::vector<int32_t> Slots(const FONT& f, int from) {
  std::vector<int32_t> out;
  for (int s = from; s <= f.lastSlot; ++s) out.push_back(*f.slots.At(s));
  return out;
}

// Slots are signed 32-bit values, so the sum is cast to compare equal with a stored placeholder.
int32_t P(int g) { return static_cast<int32_t>(kPlaceholderBase + g); }

TEST(CodeMap, CodePageKindPutsARepeatedValueInItsLaterPosition) {
  auto font = MakeFont({{"A", {0x41}}, {"x", {}}});
  // The filler 0xFFFF marks a position without a value. Positions 65 and 200 then both ask for
  // glyph 0's value.
  std::vector<int32_t> values(256, 0xFFFF);
  values[65] = 0x41;
  values[200] = 0x41;
  font->BuildUnicodeCodeMap(0, 0, values.data());
  EXPECT_EQ(font->GlyphAtSlotIndex(200), 0);
  EXPECT_EQ(font->GlyphAtSlotIndex(65), -1);
  EXPECT_EQ(Slots(*font, 256), std::vector<int32_t>{P(1)});
  // Slot 65 is returned although the glyph is shown at 200, so a slot from CodeToSlot need not
  // show a glyph.
  EXPECT_EQ(font->CodeToSlot(0x41), 65);  // the first position carrying it
  EXPECT_EQ(font->SlotToCode(200), 0x41);
}

TEST(CodeMap, UnicodeKindPlacesWhatFallsOutsideByTheOrderPreference) {
  // The glyphs are 0 ".notdef", 1 "Agrave", 2 unnamed, 3 "b" and 4 "a". Order 0 lists placeholders
  // and then values, order 1 the reverse, order 2 follows the glyph index, and order 3 follows the
  // names with ".notdef" first and the unnamed glyph last.
  struct Case {
    int order;
    std::vector<int32_t> after;
  } cases[] = {
      {0, {P(0), P(2), P(3), 0xC0, 0x1F600}},
      {1, {0xC0, 0x1F600, P(0), P(2), P(3)}},
      {2, {P(0), 0xC0, P(2), P(3), 0x1F600}},
      {3, {P(0), 0xC0, 0x1F600, P(3), P(2)}},  // ".notdef", "Agrave", "a", "b", unnamed
  };
  for (const Case& c : cases) {
    ScopedEnginePrefs prefs;
    prefs->unencodedGlyphOrder = c.order;
    auto font = MakeFont({{".notdef", {}}, {"Agrave", {0x41, 0xC0}}, {nullptr, {}}, {"b", {}}, {"a", {0x1F600}}});
    // Agrave's 0x41 is inside the range and its 0xC0 outside, so one glyph appears both among the
    // encoded slots and after them.
    font->BuildUnicodeCodeMap(0, 0x7F, nullptr);
    EXPECT_EQ(font->encodedSlotCount, 0x80);
    EXPECT_EQ(*font->slots.At(0x41), 0x41);
    EXPECT_EQ(Slots(*font, 0x80), c.after) << "order " << c.order;
    EXPECT_EQ(font->FindGlyphByUnicode(0x1F600), 4);
    EXPECT_EQ(font->CodeToSlot(0x41), 0x41);
  }
}

TEST(CodeMap, SlotQueries) {
  auto font = MakeFont({{"a", {0x41, 0x61}}, {"b", {0x42}}});
  // The range starts at 0x20, so a slot is the code less 0x20: 0x41 is in slot 0x21 and 0x61 in
  // slot 0x41.
  font->BuildUnicodeCodeMap(0x20, 0x7E, nullptr);
  EXPECT_EQ(font->CodeToSlot(0x41), 0x21);
  EXPECT_EQ(font->CodeToSlot(0x1F), -1);
  EXPECT_EQ(font->CodeToSlot(0xFFFFFFFFu), -1);
  EXPECT_EQ(font->SlotToCode(-1), 0xFFFF);
  EXPECT_EQ(font->SlotToCode(0x21), 0x41);
  // Not glyph 0 for a far slot.
  font->slots.Reserve(1000002);
  for (int i = font->slots.Count(); i <= 1000001; ++i) *font->slots.At(i) = 0x41;
  // Both far slots hold glyph 0's value, so the slot number alone decides: 1000000 is still
  // resolved and 1000001 is not.
  EXPECT_EQ(font->GlyphAtSlotIndex(1000001), -1);
  EXPECT_EQ(font->GlyphAtSlotIndex(1000000), 0);
  // Cuts the list back to the real map, because the checks below work on its true end.
  font->slots.SetCount(font->lastSlot + 1);
  EXPECT_EQ(font->SlotOfGlyph(1), 0x22);
  EXPECT_EQ(font->SlotOfGlyphPointer(font->GetGlyph(1)), 0x22);
  // A glyph of two values gives up the slot's one.
  EXPECT_EQ(font->DropSlotUnicode(0x41), 0);
  EXPECT_EQ(font->GetGlyph(0)->GetUnicodeCount(), 1);
  EXPECT_EQ(font->GetGlyph(0)->GetUnicode(0), 0x41u);
  EXPECT_EQ(font->DropSlotUnicode(0x21), 1);
  // Unencoding a slot whose glyph has one value appends its placeholder.
  const int last = font->lastSlot;
  EXPECT_EQ(font->UnencodeSlot(0x22), 1);
  EXPECT_EQ(font->GetGlyph(1)->GetUnicodeCount(), 0);
  EXPECT_EQ(*font->slots.At(0x22), 0xFFFF);
  EXPECT_EQ(font->lastSlot, last + 1);
  EXPECT_EQ(*font->slots.At(font->lastSlot), P(1));
  // Clearing: an encoded slot empties, a slot after them goes.
  font->ClearSlot(0x21);
  EXPECT_EQ(font->lastSlot, last + 1);
  font->ClearSlot(font->lastSlot);
  EXPECT_EQ(font->lastSlot, last);
  EXPECT_THROW(font->ClearSlot(font->lastSlot + 1), Error);
  EXPECT_THROW(font->ClearSlot(-1), Error);
}

TEST(CodeMap, SlotNames) {
  auto font = MakeFont({{"A", {}}});  // no name table
  // An underscore followed by digits or by nothing counts as no name, so "_12" and "_" read as
  // empty while "_a" is kept.
  font->encoding->SetName(20, "_12");
  font->encoding->SetName(21, "_a");
  font->encoding->SetName(22, "_");
  font->encoding->SetName(65, "A");
  font->BuildCodeMap();
  EXPECT_EQ(font->SlotName(20), "");
  EXPECT_EQ(font->SlotName(21), "_a");
  EXPECT_EQ(font->SlotName(22), "");
  EXPECT_EQ(font->SlotName(65), "A");
  // In this map the slots follow the glyphs, so slot 0 takes its name from the glyph and slot 5
  // lies past the only one.
  font->BuildGlyphOrderCodeMap();
  EXPECT_EQ(font->SlotName(0), "A");
  EXPECT_EQ(font->SlotName(5), "");
}

TEST(CodeMap, IndexListAndIndexMap) {
  auto font = MakeFont({});
  for (int32_t v : {1, 5, 9}) font->glyphIndexList.Append(&v);
  // Glyphs 4 to 6 go: entry 5 is dropped and 9 drops by three to 6.
  font->RemoveGlyphRangeFromIndexList(4, 6);
  EXPECT_EQ(std::vector<int32_t>(font->glyphIndexList.Data(), font->glyphIndexList.Data() + 2), (std::vector<int32_t>{1, 6}));
  font->glyphIndexList.SetCount(0);
  for (int32_t v : {2, 1, 0}) font->glyphIndexList.Append(&v);
  // Indexed by old glyph, giving the new index or -1 for a removed one: {2, 1, 0} becomes {1, 0},
  // still in list order.
  const int32_t map[3] = {0, -1, 1};
  font->RemapGlyphIndexList(map, 3);
  ASSERT_EQ(font->glyphIndexList.Count(), 2);
  EXPECT_EQ(*font->glyphIndexList.At(0), 1);
  EXPECT_EQ(*font->glyphIndexList.At(1), 0);
  for (int i = 0; i < 4; ++i) font->AppendGlyph(new GLYPH(1));
  font->RebuildIndexMap();
  font->MarkIndexMapDeleted(1);
  EXPECT_EQ(font->indexMap, (std::vector<int32_t>{0, -1, 1, 2}));
  EXPECT_EQ(font->GetIndexMap(1), -1);
  // An index past the end gives the same -1 as a deleted glyph.
  EXPECT_EQ(font->GetIndexMap(4), -1);
  font->ClearIndexMap();
  EXPECT_EQ(font->IndexMapCount(), 0);
}

TEST(CodeMap, SwapAndReorderKeepReferences) {
  auto font = MakeFont({{"a", {0x61}}, {"b", {}}, {"c", {0x63}}});
  font->GetGlyph(1)->SetKernPair(0, -40, 0, 1);
  int32_t two = 2;
  font->glyphIndexList.Append(&two);
  font->BuildUnicodeCodeMap(0x60, 0x64, nullptr);
  font->SetModified(0);
  // Swapping a glyph with itself must not mark the font as changed.
  font->SwapGlyphs(2, 2);
  EXPECT_EQ(font->modified, 0);
  font->SwapGlyphs(0, 1);
  EXPECT_STREQ(font->GetGlyph(0)->GetName(), "b");
  // The kerning partner "a" moved from 0 to 1, so the pair stored in "b" has to be renumbered with
  // it.
  EXPECT_EQ(*font->GetGlyph(0)->kernPartners.At(0), 1);
  EXPECT_EQ(font->FindGlyphByUnicode(0x61), 1);
  EXPECT_EQ(font->GlyphAtSlotIndex(font->lastSlot), 0);  // the placeholder followed "b"
  // {2, 0, 1}: old 2 first.
  const int32_t order[3] = {2, 0, 1};
  font->ReorderGlyphs(order, 3);
  EXPECT_STREQ(font->GetGlyph(0)->GetName(), "c");
  EXPECT_STREQ(font->GetGlyph(1)->GetName(), "b");
  EXPECT_EQ(*font->GetGlyph(1)->kernPartners.At(0), 2);
  EXPECT_EQ(*font->glyphIndexList.At(0), 0);
  EXPECT_EQ(font->FindGlyphByUnicode(0x63), 0);
  EXPECT_EQ(font->GlyphAtSlotIndex(font->lastSlot), 1);
  // Not a permutation: refused before any change.
  const int32_t repeat[3] = {0, 0, 1};
  const int32_t outside[3] = {0, 1, 3};
  EXPECT_THROW(font->ReorderGlyphs(repeat, 3), Error);
  EXPECT_THROW(font->ReorderGlyphs(outside, 3), Error);
  // The font has three glyphs, so a list of two is refused as well.
  EXPECT_THROW(font->ReorderGlyphs(order, 2), Error);
  EXPECT_STREQ(font->GetGlyph(0)->GetName(), "c");
}

TEST(CodeMap, RemovingAGlyphLowersTheHigherPlaceholders) {
  auto font = MakeFont({{"a", {}}, {"b", {}}, {"c", {0x41}}, {"d", {}}});
  font->BuildUnicodeCodeMap(0x40, 0x42, nullptr);
  EXPECT_EQ(Slots(*font, 3), (std::vector<int32_t>{P(0), P(1), P(3)}));
  // The glyph is deleted first and the code map is told afterwards. "d" moves from index 3 to 2,
  // and its placeholder must follow or it would point past the last glyph.
  font->DeleteGlyphRange(1, 1);
  font->RemoveGlyphFromCodeMap(1, 0);
  EXPECT_EQ(Slots(*font, 3), (std::vector<int32_t>{P(0), P(2)}));
  EXPECT_EQ(font->GlyphAtSlotIndex(1), 1);
  EXPECT_STREQ(font->GlyphAtSlot(4)->GetName(), "d");
  // Kind 1: the encoded slot of a deleted glyph empties, higher ones drop.
  auto k1 = MakeFont({{"A", {}}, {"B", {}}, {"zz", {}}});
  k1->encoding->SetName(65, "A");
  k1->encoding->SetName(66, "B");
  // This kind places glyphs by encoding name in 256 slots, so "zz", which no slot names, comes
  // first after them at 256.
  k1->BuildCodeMap();
  EXPECT_EQ(k1->GlyphAtSlotIndex(66), 1);
  k1->DeleteGlyphRange(0, 0);
  k1->RemoveGlyphFromCodeMap(0, 0);
  EXPECT_EQ(k1->GlyphAtSlotIndex(65), -1);
  EXPECT_EQ(k1->GlyphAtSlotIndex(66), 0);
  EXPECT_STREQ(k1->GlyphAtSlot(256)->GetName(), "zz");
}

TEST(CodeMapFonts, CjkUnicodeRangeShowsTheCmapGlyphInEveryOrder) {
  std::string package;
  const std::string path = kip::testing::FindFont("NotoSansCJK-Regular.ttc", &package);
  if (path.empty()) {
    if (kip::testing::OraclesRequired()) FAIL() << kip::testing::MissingText("NotoSansCJK-Regular.ttc", package);
    GTEST_SKIP();
  }
  testsupport::TestFontFacts facts;
  auto font = testsupport::LoadTestFont(path, 0, 0, &facts);
  ASSERT_NE(font, nullptr);
  const auto& cmap = facts.cmap;  // (3,10): its BMP part is the (3,1) cmap
  ASSERT_FALSE(cmap.empty());
  for (int order = 0; order < 4; ++order) {
    ScopedEnginePrefs prefs;
    prefs->unencodedGlyphOrder = order;
    font->BuildUnicodeCodeMap(0, 0xFFFF, nullptr);
    for (int s = 0; s < 0x10000; ++s) {
      const auto it = cmap.find(static_cast<uint32_t>(s));
      const int expected = it == cmap.end() ? -1 : it->second;
      if (font->GlyphAtSlotIndex(s) != expected) {
        ADD_FAILURE() << "order " << order << " slot " << s;
        // One mismatch is enough for each order; without the break a wrong map could report 65536
        // failures.
        break;
      }
    }
    // After the range: every glyph without a value once, by glyph index or
    // by name as the order asks, and the values beyond the range.
    std::vector<int> placeholders;
    std::vector<uint32_t> beyond;
    for (int s = 0x10000; s <= font->lastSlot; ++s) {
      const int32_t v = *font->slots.At(s);
      // Compared as unsigned, to match the way P casts placeholders into the signed slots.
      if (static_cast<uint32_t>(v) >= kPlaceholderBase) {
        placeholders.push_back(static_cast<int>(static_cast<uint32_t>(v) - kPlaceholderBase));
      } else {
        beyond.push_back(static_cast<uint32_t>(v));
      }
    }
    std::vector<int> uncoded;
    for (int g = 0; g < font->GlyphCount(); ++g) {
      if (font->GetGlyph(g)->GetUnicodeCount() == 0) uncoded.push_back(g);
    }
    if (order == 3) {
      // The sort is stable, so glyphs with equal names keep their index order.
      std::stable_sort(uncoded.begin(), uncoded.end(), [&](int a, int b) {
        const std::string na = font->GetGlyph(a)->GetName(), nb = font->GetGlyph(b)->GetName();
        if ((na == ".notdef") != (nb == ".notdef")) return na == ".notdef";
        return na < nb;
      });
    }
    EXPECT_EQ(placeholders, uncoded) << "order " << order;
    // Orders 2 and 3 place values by glyph, so ascending values are expected only from 0 and 1.
    if (order <= 1) EXPECT_TRUE(std::is_sorted(beyond.begin(), beyond.end()));
    for (uint32_t v : beyond) EXPECT_GT(v, 0xFFFFu);
  }
}

TEST(CodeMapFonts, CodePageKindShowsTheGlyphOfEachCode) {
  std::string package;
  const std::string path = kip::testing::FindFont("DejaVuSans.ttf", &package);
  if (path.empty()) {
    if (kip::testing::OraclesRequired()) FAIL() << kip::testing::MissingText("DejaVuSans.ttf", package);
    GTEST_SKIP();
  }
  auto font = testsupport::LoadTestFont(path, 0, 0);
  ASSERT_NE(font, nullptr);
  const auto cmap = testsupport::ReadFontFacts(path, 0).cmaps[301];
  const std::string codec = testsupport::RunPython(
      "for c in range(256):\n  try: print(ord(bytes([c]).decode('cp1252')))\n  except UnicodeDecodeError: print(-1)\n", {});
  std::istringstream in(codec);
  font->BuildUnicodeCodeMap(0, 255, GetStandardCodePage(0)->unicode);
  for (int c = 0; c < 256; ++c) {
    int u = -1;
    in >> u;
    // The codec is the reference here, so positions where the table differs are left out: for 0x81
    // Python prints -1 and the table has 0x81.
    if (u != GetStandardCodePage(0)->unicode[c]) continue;  // the engine's own positions
    const auto it = cmap.find(static_cast<uint32_t>(u));
    EXPECT_EQ(font->GlyphAtSlotIndex(c), it == cmap.end() ? -1 : it->second) << c;
  }
}

}  // namespace
}  // namespace eng
