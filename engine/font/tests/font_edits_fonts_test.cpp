// Whole-font edits on installed fonts: an integrity check of every glyph
// reference through swaps, reorders and deletions, scaling against
// fontTools' scaleUpem, merging, kerning limits, widths and the monospace
// test against fontTools.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "font_oracles.h"
#include "kip/engine/contour_helpers.h"
#include "kip/engine/errors.h"
#include "support/freetype_face.h"
#include "support/test_font.h"

namespace eng {
namespace {

using testsupport::ForEachRecord;
using testsupport::LoadTestFont;
using testsupport::RunPython;
using testsupport::TestFontFacts;

// An empty path means the font is not installed, and callers skip on it. Where the oracles are
// required the missing font is also recorded as a failure, so the skip cannot hide it.
std::string FontPath(const char* file) {
  std::string package;
  const std::string path = kip::testing::FindFont(file, &package);
  if (path.empty() && kip::testing::OraclesRequired()) ADD_FAILURE() << kip::testing::MissingText(file, package);
  return path;
}

// A null glyph and a glyph without a name both give an empty string, which is also how a snapshot
// shows a slot without a glyph.
std::string Name(const FONT& f, int g) {
  const GLYPH* glyph = f.GetGlyph(g);
  return glyph != nullptr && glyph->GetName() != nullptr ? glyph->GetName() : "";
}

// Every glyph reference of a font, by glyph name.
struct Snapshot {
  // Partner name and value in master 0. The set makes the order of a glyph's pairs irrelevant,
  // whereas the component lists below keep their order.
  std::map<std::string, std::set<std::pair<std::string, int>>> kerning;
  std::map<std::string, std::vector<std::string>> components;
  std::vector<std::string> indexList;
  std::map<uint32_t, std::string> unicodeMap;
  std::vector<std::string> encodedSlots;  // by slot
  std::vector<std::string> otherSlots;    // in order

  // References are recorded by name because swaps, reorders and deletions change the indexes. Two
  // snapshots can therefore be compared across such edits, provided the names are unique.
  static Snapshot Of(const FONT& f) {
    Snapshot s;
    for (int g = 0; g < f.GlyphCount(); ++g) {
      const GLYPH* glyph = f.GetGlyph(g);
      if (glyph == nullptr) continue;
      // The lookup creates an entry even for a glyph without pairs, so this map also lists every
      // glyph name. Without does the same, otherwise the two maps would differ on glyphs that have
      // no kerning left.
      auto& pairs = s.kerning[Name(f, g)];
      for (int p = 0; p < glyph->KernPairCount(); ++p) {
        pairs.emplace(Name(f, *glyph->kernPartners.At(p)), glyph->GetKernValue(p, 0));
      }
      if (glyph->components != nullptr) {
        // An entry appears only when there is at least one component to push, unlike the kerning
        // entries above.
        for (const COMPONENT& c : glyph->components->Elements()) s.components[Name(f, g)].push_back(Name(f, c.glyph));
      }
    }
    for (int32_t e : f.glyphIndexList.Elements()) s.indexList.push_back(Name(f, e));
    if (f.unicodeMap != nullptr) {
      // 0xFFFF in the map stands for a code without a glyph; such codes are left out of the
      // snapshot.
      for (uint32_t c = 0; c < 0x10000; ++c) {
        if (f.unicodeMap[c] != 0xFFFF) s.unicodeMap[c] = Name(f, f.unicodeMap[c]);
      }
    }
    // lastSlot is itself a valid slot, hence the <=. Slots below encodedSlotCount are kept apart
    // from the rest because a deletion treats the two groups differently.
    for (int slot = 0; slot <= f.lastSlot; ++slot) {
      (slot < f.encodedSlotCount ? s.encodedSlots : s.otherSlots).push_back(Name(f, f.GlyphAtSlotIndex(slot)));
    }
    return s;
  }

  // What must remain once the glyphs named in gone are deleted.
  Snapshot Without(const std::set<std::string>& gone) const {
    Snapshot s;
    for (const auto& [name, pairs] : kerning) {
      if (gone.count(name) != 0) continue;
      // Created before the pairs are filtered, so a surviving glyph whose partners are all gone
      // still has its empty entry.
      auto& kept = s.kerning[name];
      for (const auto& p : pairs) {
        if (gone.count(p.first) == 0) kept.insert(p);
      }
    }
    for (const auto& [name, comps] : components) {
      if (gone.count(name) != 0) continue;
      // Components of deleted glyphs went into the outline; the others stay.
      std::vector<std::string> kept;
      for (const auto& c : comps) {
        if (gone.count(c) == 0) kept.push_back(c);
      }
      // Of makes no entry for a glyph without components, so an empty list must not be stored here
      // either.
      if (!kept.empty()) s.components[name] = kept;
    }
    for (const auto& e : indexList) {
      if (gone.count(e) == 0) s.indexList.push_back(e);
    }
    for (const auto& [c, n] : unicodeMap) {
      if (gone.count(n) == 0) s.unicodeMap[c] = n;
    }
    // An encoded slot keeps its place and only loses its glyph, while the other slots close up.
    // With B gone, A B C becomes A, empty, C among the encoded slots but A C among the others.
    for (const auto& n : encodedSlots) s.encodedSlots.push_back(gone.count(n) != 0 ? "" : n);
    for (const auto& n : otherSlots) {
      if (gone.count(n) == 0) s.otherSlots.push_back(n);
    }
    return s;
  }
};

// With withMaps false the code map and the slots are left out, which the checks after deletions
// use. Comparing inside EXPECT_TRUE keeps whole maps out of the failure output; when tells which
// step broke.
void ExpectSame(const Snapshot& a, const Snapshot& b, const char* when, bool withMaps = true) {
  EXPECT_TRUE(a.kerning == b.kerning) << when;
  EXPECT_TRUE(a.components == b.components) << when;
  EXPECT_TRUE(a.indexList == b.indexList) << when;
  if (!withMaps) return;
  EXPECT_TRUE(a.unicodeMap == b.unicodeMap) << when;
  EXPECT_TRUE(a.encodedSlots == b.encodedSlots) << when;
  EXPECT_TRUE(a.otherSlots == b.otherSlots) << when;
}

// Every node of a contour as (type, points), sorted: drawings compared
// whatever order their contours come in.
std::vector<std::vector<int>> NodeSet(const CONTOUR& c) {
  std::vector<std::vector<int>> out;
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* node = c.GetNode(i);
    // The type leads, followed by x and y of each point in master 0, so a line and a move to the
    // same place stay different.
    std::vector<int> v = {node->Type()};
    for (int q = 0; q < node->PointCount(); ++q) {
      v.push_back(node->PointAt(c.Masters(), 0, q)->x);
      v.push_back(node->PointAt(c.Masters(), 0, q)->y);
    }
    out.push_back(v);
  }
  // Sorting drops the order of the nodes but not their number: a node drawn twice is listed twice,
  // and a missing copy makes the comparison fail.
  std::sort(out.begin(), out.end());
  return out;
}

// Duplicate names collapse in the set, so its size equals the glyph count only when every name is
// unique.
std::set<std::string> Names(const FONT& f) {
  std::set<std::string> names;
  for (int g = 0; g < f.GlyphCount(); ++g) names.insert(Name(f, g));
  return names;
}

TEST(FontEditsFonts, ReferencesSurviveSwapsReordersAndDeletions) {
  const std::string path = FontPath("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP();
  TestFontFacts facts;
  auto font = LoadTestFont(path, 0, testsupport::kWithOutlines | testsupport::kWithKerning, &facts);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(facts.composites, 2607);
  EXPECT_EQ(font->CountKerningPairs(0), 2727);
  ASSERT_EQ(Names(*font).size(), static_cast<size_t>(font->GlyphCount()));  // names are unique
  // A fixed seed, so that a failing sequence of edits can be run again.
  std::mt19937 random(50);
  const int n = font->GlyphCount();
  // Random entries give the index list something to renumber; an entry may occur more than once.
  for (int i = 0; i < 100; ++i) {
    int32_t e = static_cast<int32_t>(random() % n);
    font->glyphIndexList.Append(&e);
  }
  // The map has to exist before the first snapshot, or the comparison after the swaps would say
  // nothing about codes and slots.
  font->BuildUnicodeCodeMap(0, 0x2FF, nullptr);
  const Snapshot start = Snapshot::Of(*font);
  for (int step = 0; step < 200; ++step) {
    // Steps 19, 39 and so on up to 199 reorder the whole font, ten times in all; the other 190
    // steps swap two glyphs. The shuffled list holds each index from 0 to n - 1 exactly once.
    if (step % 20 == 19) {
      std::vector<int32_t> order(static_cast<size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), random);
      font->ReorderGlyphs(order.data(), n);
    } else {
      // Both draws may give the same index, so swapping a glyph with itself can occur too.
      font->SwapGlyphs(static_cast<int>(random() % n), static_cast<int>(random() % n));
    }
  }
  ExpectSame(start, Snapshot::Of(*font), "after swaps and reorders");

  // Deleting the glyphs of 1,000 codes of the map.
  std::vector<uint32_t> selection((font->lastSlot + 32) / 32 + 1, 0);
  // One bit for each slot, 32 to a word: slot 70 is bit 6 of word 2. A slot drawn twice sets the
  // same bit, so fewer than 1,000 slots may end up selected.
  for (int k = 0; k < 1000; ++k) {
    const int slot = static_cast<int>(random() % (font->lastSlot + 1));
    selection[static_cast<size_t>(slot / 32)] |= 1u << (slot % 32);
  }
  // Taken from the first snapshot, because after the deletion a composite may have lost some or
  // all of its component references.
  std::map<std::string, std::vector<std::string>> composites;  // name -> component names
  for (const auto& [name, comps] : start.components) composites[name] = comps;
  const std::set<std::string> before = Names(*font);
  const Snapshot mid = Snapshot::Of(*font);
  font->DeleteGlyphsAtCodes(0, font->lastSlot, selection.data(), 0);
  // What was deleted is worked out from the names that disappeared, not from the selected bits,
  // since a slot may be empty and several codes may lead to one glyph. This relies on the unique
  // names asserted at the start.
  std::set<std::string> gone;
  const std::set<std::string> after = Names(*font);
  for (const auto& name : before) {
    if (after.count(name) == 0) gone.insert(name);
  }
  EXPECT_GT(gone.size(), 100u);
  const Snapshot afterCodes = Snapshot::Of(*font);
  // The maps are left out here because the prediction covers them only in part; the two loops
  // below check them separately.
  ExpectSame(mid.Without(gone), afterCodes, "after DeleteGlyphsAtCodes", false);
  // The map: every code still mapped names the glyph it named.
  for (const auto& [code, name] : afterCodes.unicodeMap) EXPECT_EQ(mid.unicodeMap.at(code), name) << code;
  for (const auto& name : afterCodes.otherSlots) EXPECT_EQ(gone.count(name), 0u);

  // Composites that lost a component draw as FreeType draws the composite
  // (its components decomposed, as fontTools' DecomposingRecordingPen does).
  testsupport::FreeTypeFace face(path);
  // The face loads glyphs by their index in the file, which no longer matches the font after the
  // swaps and deletions. The name leads back to the original index.
  std::map<std::string, int> original;
  for (size_t i = 0; i < facts.names.size(); ++i) original[facts.names[i]] = static_cast<int>(i);
  int decomposed = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const std::string name = Name(*font, g);
    const auto it = composites.find(name);
    if (it == composites.end()) continue;
    bool lost = false;
    bool nested = false;
    for (const auto& c : it->second) {
      // Only composites that lost a component are of interest, and those with a component that is
      // itself a composite are passed over, so a single level of decomposition is compared.
      lost = lost || gone.count(c) != 0;
      nested = nested || composites.count(c) != 0;
    }
    if (!lost || nested) continue;
    ++decomposed;
    CONTOUR expected;
    expected.Init(1);
    ASSERT_TRUE(face.LoadContour(original[name], &expected));
    // The components that stay decomposed too, to compare whole drawings.
    GLYPH whole(font->GetGlyph(g));
    // This works on a copy, so the font keeps its remaining references for the checks that follow.
    // The glyph array passed in is the font's current one, because the component indexes were
    // renumbered along with it.
    whole.DecomposeComponents(font->glyphs.Data(), font->GlyphCount(), 1);
    EXPECT_EQ(whole.Count(), expected.Count()) << name;
    EXPECT_TRUE(NodeSet(whole) == NodeSet(expected)) << name;
  }
  // Guards against a loop that skipped every glyph and so compared nothing.
  EXPECT_GT(decomposed, 0);

  // Deleting coded glyphs, renumbering in one pass.
  font->BuildUnicodeCodeMap(0, 0x2FF, nullptr);
  // A new starting point after the map was rebuilt: the earlier snapshot still holds glyphs that
  // have since been deleted.
  const Snapshot beforeCoded = Snapshot::Of(*font);
  const std::set<std::string> namesBefore = Names(*font);
  // The bitmap from the earlier deletion is used again, but its bits now refer to the slots of the
  // rebuilt map.
  font->DeleteCodedGlyphs(0, font->lastSlot, selection.data());
  std::set<std::string> goneCoded;
  const std::set<std::string> namesAfter = Names(*font);
  for (const auto& name : namesBefore) {
    if (namesAfter.count(name) == 0) goneCoded.insert(name);
  }
  ExpectSame(beforeCoded.Without(goneCoded), Snapshot::Of(*font), "after DeleteCodedGlyphs", false);

  // Null entries: glyphs nobody refers to taken out of their slots.
  const Snapshot beforeNull = Snapshot::Of(*font);
  std::set<std::string> nulled;
  // Tries every 97th glyph from the end until five have been taken out. Going downwards never
  // meets an index twice, so a slot already set to null is not dereferenced.
  for (int g = font->GlyphCount() - 1; g >= 0 && nulled.size() < 5; g -= 97) {
    bool used = false;
    for (int h = 0; h < font->GlyphCount() && !used; ++h) {
      const GLYPH* other = font->GetGlyph(h);
      // A glyph that another one uses as a component or kerning partner must stay, or that
      // reference would be left pointing at an empty entry. The null test covers the slots emptied
      // in earlier rounds.
      used = other != nullptr && (other->UsesGlyph(g) || other->FindKernPair(g) >= 0);
    }
    for (int32_t e : font->glyphIndexList.Elements()) used = used || e == g;
    if (used || font->GetGlyph(g)->KernPairCount() > 0) continue;
    // The name has to be read before the glyph is deleted. The entry is then set to null at once,
    // so the font is not left holding a pointer to freed memory.
    nulled.insert(Name(*font, g));
    delete font->GetGlyph(g);
    *font->glyphs.At(g) = nullptr;
  }
  ASSERT_FALSE(nulled.empty());
  // The result tells whether anything was dropped: 1 the first time, 0 when no null entry is left.
  EXPECT_EQ(font->DropNullGlyphs(), 1);
  EXPECT_EQ(font->DropNullGlyphs(), 0);
  ExpectSame(beforeNull.Without(nulled), Snapshot::Of(*font), "after DropNullGlyphs", false);
}

TEST(FontEditsFonts, BadDeletions) {
  auto font = std::make_unique<FONT>(1);
  for (int i = 0; i < 3; ++i) font->AppendGlyph(new GLYPH(1));
  // Both ends of the range are included, so with three glyphs 0 to 2 are valid. The three calls
  // try a reversed range, an end just past the last glyph and a negative start.
  EXPECT_THROW(font->DeleteGlyphRange(2, 1), Error);
  EXPECT_THROW(font->DeleteGlyphRange(0, 3), Error);
  EXPECT_THROW(font->DeleteGlyphRange(-1, 0), Error);
  EXPECT_THROW(font->DeleteGlyphsAtCodes(-1, 5, nullptr, 0), Error);
  // Coded deletions go through the code map, so one is built first, here with the codes in glyph
  // order: code 1 is glyph 1.
  font->BuildGlyphOrderCodeMap();
  // A reversed range of codes does nothing, whereas DeleteGlyphRange throws on a reversed range of
  // glyphs.
  font->DeleteGlyphsAtCodes(5, 2, nullptr, 0);  // nothing
  EXPECT_EQ(font->GlyphCount(), 3);
  font->DeleteGlyphsAtCodes(1, 1000000, nullptr, 0);  // past the list: up to the last glyph
  EXPECT_EQ(font->GlyphCount(), 1);
  EXPECT_EQ(font->lastSlot, 0);
}

TEST(FontEditsFonts, ScaleToEmAgreesWithScaleUpem) {
  const std::string path = FontPath("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP();
  auto font = LoadTestFont(path);
  ASSERT_NE(font, nullptr);
  const std::string script = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.scaleUpem import scale_upem
f = TTFont(sys.argv[1])
scale_upem(f, 1000)
glyf = f["glyf"]
for i, n in enumerate(f.getGlyphOrder()):
    g = glyf[n]
    pts = [] if g.isComposite() or g.numberOfContours <= 0 else g.getCoordinates(glyf)[0]
    if pts:
        # A contour of off-curve points only gets an on-curve start point
        # the file does not hold: compare such glyphs by their advance only.
        c, ends, flags = g.getCoordinates(glyf)
        start = 0
        for e in ends:
            if not any(fl & 1 for fl in flags[start:e + 1]): pts = None
            start = e + 1
        if pts is None:
            print("G", i, f["hmtx"][n][0], -1, "|")
            continue
    comps = [(c.x, c.y) for c in g.components] if g.isComposite() else []
    print("G", i, f["hmtx"][n][0], len(pts), " ".join("%d %d" % p for p in pts), "|", " ".join("%d %d" % c for c in comps))
for t in f["kern"].kernTables:
    for (l, r), v in t.kernTable.items(): print("K", f.getGlyphID(l), f.getGlyphID(r), v)
)";
  std::istringstream in(RunPython(script, {path}));
  // The blue values are set by hand before the scaling, so the expected result does not depend on
  // what the loader filled in.
  font->info.blueValueCount = 4;
  int32_t blues[4] = {-12, 0, 500, 512};
  std::copy(blues, blues + 4, font->masters.Get(0).blueValues);
  font->ScaleToEm(1000, 0x5F);
  EXPECT_EQ(font->info.unitsPerEm, 1000);
  EXPECT_EQ(font->masters.Get(0).blueValues[2], 244);  // 500 x 1000 / 2048
  // Deviations are counted and checked once at the end, so a systematic error does not print one
  // failure for each of thousands of points.
  int glyphsSeen = 0, advanceOff = 0, pointsOff = 0, kernSeen = 0, kernOff = 0;
  // A G record holds the glyph index, the advance, the number of points, their coordinates, a bar
  // and then the component offsets. A K record holds the left glyph, the right glyph and the
  // value.
  ForEachRecord(in, [&](const std::string& kind, std::istringstream& l) {
    if (kind == "G") {
      int g = 0, advance = 0, count = 0;
      l >> g >> advance >> count;
      const GLYPH* glyph = font->GetGlyph(g);
      ++glyphsSeen;
      // The comparison adds 0 or 1 to the counter. One unit of difference is allowed because the
      // two sides may round differently.
      advanceOff += std::abs(glyph->Metrics(0).x - advance) > 1;
      // A count of -1 marks a glyph with a contour made of off-curve points only. Its advance has
      // been checked by now, and the rest of the record is ignored.
      if (count < 0) return;
      // Points: every node point lies within one unit of a scaled point.
      std::vector<std::pair<int, int>> pts(static_cast<size_t>(count));
      for (auto& p : pts) l >> p.first >> p.second;
      int nodePoints = 0;
      for (int k = 0; k < glyph->Count(); ++k) {
        const NODE* node = glyph->GetNode(k);
        for (int q = 0; q < node->PointCount(); ++q) {
          const SPOINT* p = node->PointAt(1, 0, q);
          ++nodePoints;
          bool near = false;
          // Any expected point within one unit will do, so neither the order of the contours nor
          // their start points need to agree. The count check below catches points that are
          // missing altogether.
          for (const auto& t : pts) near = near || (std::abs(t.first - p->x) <= 1 && std::abs(t.second - p->y) <= 1);
          pointsOff += near ? 0 : 1;
          // The counter has already been raised, so only the first three deviations are printed.
          if (!near && pointsOff < 4) ADD_FAILURE() << "glyph " << g << " point " << p->x << "," << p->y;
        }
      }
      // The script prints no points for a composite, so the number of points is compared for plain
      // glyphs only.
      if (glyph->components == nullptr && nodePoints != count) {
        ++pointsOff;
        if (pointsOff < 4) ADD_FAILURE() << "glyph " << g << " points " << nodePoints << " of " << count;
      }
      std::string bar;
      // The bar must be consumed first; reading it as a number would put the stream in a failed
      // state and spoil all the offsets after it.
      l >> bar;
      for (int c = 0; glyph->components != nullptr && c < glyph->components->Count(); ++c) {
        int x = 0, y = 0;
        l >> x >> y;
        const SPOINT& o = glyph->components->At(c)->offset[0];
        pointsOff += std::abs(o.x - x) > 1 || std::abs(o.y - y) > 1;
      }
    } else if (kind == "K") {
      int a = 0, b = 0, v = 0;
      l >> a >> b >> v;
      const GLYPH* left = font->GetGlyph(a);
      const int p = left->FindKernPair(b);
      ++kernSeen;
      // A missing pair counts as a deviation, and testing p first keeps a negative index away from
      // GetKernValue.
      kernOff += p < 0 || std::abs(left->GetKernValue(p, 0) - v) > 1;
    }
  });
  // These totals also catch an oracle that printed nothing: without records both counters stay 0
  // and the test fails instead of passing unseen.
  EXPECT_EQ(glyphsSeen, font->GlyphCount());
  EXPECT_EQ(advanceOff, 0);
  EXPECT_EQ(pointsOff, 0);
  EXPECT_EQ(kernSeen, 2727);
  EXPECT_EQ(kernOff, 0);
}

TEST(FontEditsFonts, BadEms) {
  FONT font(0);
  // 15 and 16385 lie just outside the em range of 16 to 16384 that OpenType allows.
  for (int em : {0, -5, 15, 16385, 100000}) EXPECT_THROW(font.ScaleToEm(em, 0), Error) << em;
  // The new em is valid here, but no scale factor can be formed from a current em of 0. The merge
  // below meets the same problem with the source font's em.
  font.info.unitsPerEm = 0;
  EXPECT_THROW(font.ScaleToEm(1000, 0), Error);
  FONT other(0);
  other.info.unitsPerEm = 0;
  FONT target(0);
  EXPECT_THROW(target.MergeGlyphsFrom(&other, 0), Error);
  // The boxes and standard stems scale too; blueShift and blueFuzz stay.
  FONT f(0);
  f.info.unitsPerEm = 1000;
  f.info.underlinePosition = -100;
  f.info.underlineThickness = 50;
  MASTERINFO& m = f.masters.Get(0);
  m.stdHW = 100;
  m.stdVW = 50;
  m.blueShift = 7;
  m.bbox.min = {-100, -200};
  m.bbox.max = {900, 800};
  // The factor is 2.048: -100 gives -204.8 and so -205, 50 gives 102.4 and so 102, and 900 gives
  // 1843.2 and so 1843.
  f.ScaleToEm(2048, 0);
  EXPECT_EQ(f.info.underlinePosition, -205);
  EXPECT_EQ(f.info.underlineThickness, 102);
  EXPECT_EQ(m.stdHW, 205);
  EXPECT_EQ(m.stdVW, 102);
  EXPECT_EQ(m.blueShift, 7);
  EXPECT_EQ(m.bbox.max.x, 1843);
  EXPECT_EQ(f.tt.unitsPerEm, 1000);  // the TrueType settings keep theirs
}

TEST(FontEditsFonts, MergeFlags) {
  // Builds a font whose glyphs come in the order listed. The glyphs are handed to the font with
  // AppendGlyph and not deleted here.
  auto make = [](std::initializer_list<std::pair<const char*, std::vector<uint32_t>>> glyphs) {
    auto f = std::make_unique<FONT>(0);
    for (const auto& [name, codes] : glyphs) {
      auto* g = new GLYPH(1);
      g->SetName(name, 0);
      for (uint32_t c : codes) g->AddUnicode(c);
      f->AppendGlyph(g);
    }
    return f;
  };
  // Each case merges a glyph A into a font that already has an A. Flags 0 leave two glyphs of the
  // same name, 0x20 lets the incoming glyph replace the present one, and 0x04 keeps the present
  // one and drops the other. With 0x08 the incoming glyph is renamed to A.001, with 0x10 the one
  // already there.
  struct Case {
    int flags;
    int count;
    std::vector<std::string> names;
  } cases[] = {{0, 2, {"A", "A"}}, {0x20, 1, {"A"}}, {0x04, 1, {"A"}}, {0x08, 2, {"A", "A.001"}}, {0x10, 2, {"A.001", "A"}}};
  for (const Case& c : cases) {
    auto mine = make({{"A", {}}});
    auto theirs = make({{"A", {}}});
    // The width of 321 marks the incoming glyph, so that where only one A remains the test can
    // tell which of the two it is.
    theirs->GetGlyph(0)->Metrics(0).x = 321;
    mine->MergeGlyphsFrom(theirs.get(), c.flags);
    ASSERT_EQ(mine->GlyphCount(), c.count) << c.flags;
    for (int g = 0; g < c.count; ++g) EXPECT_EQ(Name(*mine, g), c.names[static_cast<size_t>(g)]) << c.flags;
    if (c.flags == 0x20) EXPECT_EQ(mine->GetGlyph(0)->Metrics(0).x, 321);
    if (c.flags == 0x04) EXPECT_EQ(mine->GetGlyph(0)->Metrics(0).x, 0);
  }
  // Code 0x41 already belongs to A, so the incoming Agrave loses it and keeps only 0xC0. It also
  // arrives with mark 80, while the glyph that was there stays at 0.
  auto mine = make({{"A", {0x41}}});
  auto theirs = make({{"Agrave", {0x41, 0xC0}}});
  mine->MergeGlyphsFrom(theirs.get(), 0x08 | 0x02);
  ASSERT_EQ(mine->GlyphCount(), 2);
  EXPECT_EQ(mine->GetGlyph(1)->GetUnicodeCount(), 1);
  EXPECT_EQ(mine->GetGlyph(1)->GetUnicode(0), 0xC0u);
  EXPECT_EQ(mine->GetGlyph(1)->mark, 80);
  EXPECT_EQ(mine->GetGlyph(0)->mark, 0);
}

TEST(FontEditsFonts, MergeSerifIntoSans) {
  const std::string sansPath = FontPath("DejaVuSans.ttf");
  const std::string serifPath = FontPath("DejaVuSerif.ttf");
  if (sansPath.empty() || serifPath.empty()) GTEST_SKIP();
  auto sans = LoadTestFont(sansPath);
  auto serif = LoadTestFont(serifPath);
  ASSERT_TRUE(sans != nullptr && serif != nullptr);
  // Merged glyphs are appended in order, so glyph g of the serif font ends up at base + g.
  const int base = sans->GlyphCount();
  sans->MergeGlyphsFrom(serif.get(), 0x08);
  ASSERT_EQ(sans->GlyphCount(), base + serif->GlyphCount());
  EXPECT_EQ(Names(*sans).size(), static_cast<size_t>(sans->GlyphCount()));
  std::set<uint32_t> values;
  size_t total = 0;
  for (int g = 0; g < sans->GlyphCount(); ++g) {
    const GLYPH* glyph = sans->GetGlyph(g);
    // total counts each assignment and the set each distinct value, so the two agree only if no
    // code is assigned twice.
    for (int u = 0; u < glyph->GetUnicodeCount(); ++u, ++total) values.insert(glyph->GetUnicode(u));
  }
  EXPECT_EQ(values.size(), total);  // no value twice
  int differ = 0;
  for (int g = 0; g < serif->GlyphCount(); ++g) {
    const GLYPH* from = serif->GetGlyph(g);
    const GLYPH* to = sans->GetGlyph(base + g);
    // Shapes are compared only where there are nodes; for an empty glyph the equal count is
    // enough.
    differ += to->Count() != from->Count() || (from->Count() > 0 && SameShapeAs(*to, from) != 1);
    if (from->components != nullptr) {
      for (int c = 0; c < from->components->Count(); ++c) {
        // Component indexes must move by base too, or a merged composite would draw the sans glyph
        // that has the serif component's old index.
        differ += to->components->At(c)->glyph != base + from->components->At(c)->glyph;
      }
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(FontEditsFonts, KerningLimitWidthsAndPitch) {
  const std::string path = FontPath("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP();
  auto font = LoadTestFont(path, 0, testsupport::kWithKerning);
  ASSERT_NE(font, nullptr);
  // The script ranks pairs by absolute value, largest first, then by left glyph and by position in
  // that glyph's list; pairs of value 0 do not count. The letter weights and the space add up to
  // 1000, so the weighted sum is divided by 1000. A font lacking one of these glyphs gets the
  // plain mean of all advances.
  const std::string script = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
order = f.getGlyphOrder()
index = {n: i for i, n in enumerate(order)}
pairs = []
position = {}
for t in f["kern"].kernTables:
    for (l, r), v in t.kernTable.items():
        a, b = index[l], index[r]
        p = position.get(a, 0); position[a] = p + 1
        if v: pairs.append((-abs(v), a, p, b))
pairs.sort()
for _, a, _, b in pairs[:500]: print("P", a, b)
weights = dict(zip("abcdefghijklmnopqrstuvwxyz", [64,14,27,35,100,20,14,42,63,3,6,35,20,56,56,17,4,49,56,71,31,10,18,3,18,2]))
weights["space"] = 166
hmtx = f["hmtx"].metrics
total = sum(weights.get(n, 0) for n in order)
widths = [hmtx[n][0] for n in order]
avg = sum(hmtx[n][0] * weights.get(n, 0) for n in order) // 1000 if total == 1000 else sum(widths) // len(widths)
print("A", avg, max(widths))
)";
  std::istringstream in(RunPython(script, {path}));
  std::set<std::pair<int, int>> expected;
  // -1 cannot pass for a real width, so a missing A record makes the checks below fail.
  int average = -1, widest = -1;
  std::string kind;
  while (in >> kind) {
    if (kind == "P") {
      int a = 0, b = 0;
      in >> a >> b;
      expected.emplace(a, b);
    } else {
      in >> average >> widest;
    }
  }
  ASSERT_EQ(expected.size(), 500u);
  EXPECT_EQ(font->LimitKerningPairs(500, 0), 500);
  std::set<std::pair<int, int>> kept;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    for (int32_t p : font->GetGlyph(g)->kernPartners.Elements()) kept.emplace(g, p);
  }
  // Equal sets mean that ties at the 500th place were also broken in the script's order, not just
  // that the number of pairs is right.
  EXPECT_TRUE(kept == expected);
  font->ComputeAverageWidths(0);
  EXPECT_EQ(font->masters.Get(0).averageWidth, average);
  EXPECT_EQ(font->masters.Get(0).maxAdvance, widest);

  // One proportional font and three monospaced ones, so both answers are tested. A font that is
  // not installed is passed over without skipping the others.
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSansMono.ttf", "LiberationMono-Regular.ttf", "NimbusMonoPS-Regular.otf"}) {
    const std::string p = FontPath(file);
    if (p.empty()) continue;
    TestFontFacts facts;
    auto f = LoadTestFont(p, 0, 0, &facts);
    ASSERT_NE(f, nullptr);
    // The post table may use any nonzero value for a fixed pitch, so it is reduced to 1 before the
    // comparison.
    EXPECT_EQ(f->IsMonospaced(), facts.isFixedPitch != 0 ? 1 : 0) << file;
  }
}

}  // namespace
}  // namespace eng
