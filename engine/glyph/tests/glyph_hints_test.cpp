/*
 * Checks the stem hints of a glyph: matching and overlap of stems, links that derive a stem from
 * nodes, the replacement program, and the streams that store all of these. The tests fill small
 * GLYPHHINTS tables by hand, with a row for each stem and a column for each master, and read the
 * results back through the same accessors. In the program, entries of kind 1 and 2 pick horizontal
 * and vertical stems by index, and an entry of kind 255 starts a new group at a node. Hints and
 * program travel in one stream and links in another, so a full round trip needs both pairs of
 * calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kip/engine/glyph.h"

namespace eng {
namespace {

std::vector<uint8_t> Bytes(const BYTESTREAM& s) { return {s.Data(), s.Data() + s.Tell()}; }

// Writing one past the end is what appends, because At grows the list to hold the index it is
// given. Only the first master of the row is set, so this suits lists with one master.
void AddRow(DYNARRAY<HINT>& list, HINT h) { *list.At(list.Count()) = h; }

std::vector<HINTREPL> Program(const GLYPHHINTS& h) {
  std::vector<HINTREPL> out;
  for (int i = 0; i < h.Replacement().Count(); ++i) out.push_back(*h.Replacement().At(i));
  return out;
}

TEST(GlyphHints, MatchingAndFindHint) {
  // Stems are compared by their edges, not by their fields: 150 with width -50 covers 100 to 150,
  // the same as 100 with width 50.
  EXPECT_EQ(HintMatches(HINT{100, 50}, HINT{150, -50}), 1);
  EXPECT_EQ(HintMatches(HINT{100, 50}, HINT{100, 50}), 1);
  EXPECT_EQ(HintMatches(HINT{100, 50}, HINT{150, 50}), 0);
  GLYPHHINTS h(2);
  HINT* row = h.Horizontal().At(0);
  row[0] = HINT{150, -50};
  row[1] = HINT{150, -50};
  const HINT want[2] = {{100, 50}, {100, 50}};
  EXPECT_EQ(h.FindHint(1, want), 0);
  // One differing master is enough to reject the row: the upper edge is 151 here against 150 in
  // the table.
  const HINT differs[2] = {{100, 50}, {100, 51}};
  EXPECT_EQ(h.FindHint(1, differs), -1);
  // The vertical list is empty and 3 is no kind of stem, and both cases answer -1 like a failed
  // search.
  EXPECT_EQ(h.FindHint(2, want), -1);
  EXPECT_EQ(h.FindHint(3, want), -1);
}

TEST(GlyphHints, OverlapByGroupAndWithoutProgram) {
  // Edges that touch count as overlap: 0 to 100 meets a stem starting at 100 but not one at 101.
  // Negative widths are turned round first, so 150 with -50 starts at 100, and the stem from 90
  // reaches it while the one from 89 ends at 99.
  const struct {
    HINT a, b;
    int overlap;
  } pairs[] = {{{0, 100}, {100, 20}, 1}, {{0, 100}, {101, 20}, 0}, {{150, -50}, {90, 10}, 1}, {{150, -50}, {89, 10}, 0}};
  for (const auto& p : pairs) {
    GLYPH g(1);
    g.hints = new GLYPHHINTS(1);
    AddRow(g.hints->Horizontal(), p.a);
    AddRow(g.hints->Horizontal(), p.b);
    EXPECT_EQ(g.HintsOverlap(), p.overlap) << p.b.position;
  }
  GLYPH g(1);
  EXPECT_EQ(g.HintsOverlap(), 0);
  g.hints = new GLYPHHINTS(1);
  EXPECT_EQ(g.HintsOverlap(), 0);
  // Without a program all stems are active together, so 50 to 150 collides with 0 to 100.
  for (HINT s : {HINT{0, 100}, HINT{200, 50}, HINT{50, 100}}) AddRow(g.hints->Horizontal(), s);
  EXPECT_EQ(g.HintsOverlap(), 1);
  // With a program only stems of the same group are compared. Stems 0 and 1 share the first group
  // and lie apart, and stem 2, which collides with stem 0, is alone in the group from node 12.
  for (HINTREPL e : {HINTREPL{1, 0}, HINTREPL{1, 1}, HINTREPL{255, 12}, HINTREPL{1, 2}, HINTREPL{1, 9}, HINTREPL{7, 0}}) {
    g.hints->Replacement().Append(&e);  // {1, 9} names no stem, kind 7 is no kind
  }
  EXPECT_EQ(g.HintsOverlap(), 0);
}

TEST(GlyphHints, LinksResolveSkipMissingNodesAndCountInOverlap) {
  GLYPH g(1);
  const SPOINT pts[3] = {SPOINT(0, 700), SPOINT(0, 0), SPOINT(50, 60)};
  for (const SPOINT& p : pts) {
    NODE n(1, kNodeLine, &p);
    g.AppendNode(&n);
  }
  // A second index of -1 makes a ghost below the node's edge, 700 + 21 with width -21; -2 makes
  // one that starts at the node with width -20. Otherwise the width is the distance between the
  // two nodes, 60 - 0. Indices past the last node, a first index below 0 and a second of -3 are
  // refused.
  const struct {
    HINTLINK link;
    int ok;
    HINT row;
  } cases[] = {{{0, -1}, 1, {721, -21}}, {{1, -2}, 1, {0, -20}}, {{1, 2}, 1, {0, 60}},
               {{3, 1}, 0, {}},         {{0, 3}, 0, {}},         {{0, -3}, 0, {}}, {{-1, 0}, 0, {}}};
  for (const auto& c : cases) {
    HINT row[16] = {};
    EXPECT_EQ(GLYPHHINTS::ResolveLink(c.link, &g, true, row), c.ok) << c.link.first << "," << c.link.second;
    if (c.ok) {
      EXPECT_EQ(row[0].position, c.row.position);
      EXPECT_EQ(row[0].width, c.row.width);
    }
  }
  g.hints = new GLYPHHINTS(1);
  HINTLINK bad{40, 1}, good{1, 2};
  g.hints->LinksFor(true).Append(&bad);
  g.hints->LinksFor(true).Append(&good);
  // This stem starts one unit above the link's stem, which covers 0 to 60, so the two do not
  // overlap yet. Collected rows put hints before links, which is why the link is row 1.
  AddRow(g.hints->Horizontal(), HINT{61, 30});
  DYNARRAY<HINT> rowsH(16, true), rowsV(16, true);
  g.hints->CollectStems(&g, &rowsH, &rowsV, nullptr, false);
  ASSERT_EQ(rowsH.Count(), 2);  // the link to node 40 is skipped
  EXPECT_EQ(rowsH.At(1)[0].width, 60);
  EXPECT_EQ(g.HintsOverlap(), 0);
  AddRow(g.hints->Horizontal(), HINT{60, 5});
  EXPECT_EQ(g.HintsOverlap(), 1);  // touches the link's stem at 60
}

TEST(GlyphHints, CollectStemsParentFirstGrowingAndNormalised) {
  GLYPHHINTS parent(1), h(1);
  // The parent's rows come first, so its 40 vertical stems push the glyph's own one to index 40.
  for (int i = 0; i < 40; ++i) AddRow(parent.Vertical(), HINT{static_cast<int16_t>(i * 10), 5});
  // Passing true at the end of CollectStems turns reversed stems round: 90 with -30 becomes 60
  // with 30. A width of -21 marks a ghost, so its sign has to survive.
  AddRow(h.Horizontal(), HINT{700, -21});
  AddRow(h.Horizontal(), HINT{150, -50});
  AddRow(h.Vertical(), HINT{90, -30});
  DYNARRAY<HINT> rowsH(16, true), rowsV(16, true);
  h.CollectStems(nullptr, &rowsH, &rowsV, &parent, true);
  ASSERT_EQ(rowsV.Count(), 41);
  EXPECT_EQ(rowsV.At(40)[0].position, 60);
  EXPECT_EQ(rowsV.At(40)[0].width, 30);
  EXPECT_EQ(rowsH.At(0)[0].width, -21);  // ghost kept
  EXPECT_EQ(rowsH.At(1)[0].position, 100);
}

TEST(GlyphHints, AppendBuildsTheProgram) {
  GLYPHHINTS self(1), comp(1);
  for (int i = 0; i < 3; ++i) AddRow(self.Horizontal(), HINT{static_cast<int16_t>(i * 100), 10});
  HINTLINK l{2, -1};
  self.LinksFor(true).Append(&l);
  AddRow(comp.Horizontal(), HINT{5, 5});
  AddRow(comp.Horizontal(), HINT{50, 5});
  HINTLINK cl{3, 4};
  comp.LinksFor(false).Append(&cl);
  HINTLINK ghost{1, -2};
  comp.LinksFor(true).Append(&ghost);
  GLYPHHINTS copy(1);
  copy.Assign(&self);
  copy.Append(comp, 40);
  // Neither side has a program, so Append writes one that lists the stems of each in its own
  // group, the second starting at node 40. Three hints and one link make four horizontal stems in
  // self, so the component's start at 4; self has no vertical ones, so those start at 0.
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {255, 40}, {1, 4}, {1, 5}, {1, 6}, {2, 0}};
  const auto got = Program(copy);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, expected[i].first) << i;
    EXPECT_EQ(got[i].index, expected[i].second) << i;
  }
  // Node indices in links move by the offset as well, 3 + 40 and 4 + 40.
  EXPECT_EQ(copy.VerticalLinks()->At(0)->first, 43);
  EXPECT_EQ(copy.VerticalLinks()->At(0)->second, 44);
  EXPECT_EQ(copy.HorizontalLinks()->At(1)->second, -2);  // ghost marker stays

  // A component with its own program: group starts move by the offset.
  for (HINTREPL e : {HINTREPL{255, 0}, HINTREPL{1, 1}, HINTREPL{255, 7}, HINTREPL{2, 0}}) comp.Replacement().Append(&e);
  GLYPHHINTS second(1);
  second.Assign(&self);
  second.Append(comp, 40);
  const auto p = Program(second);
  ASSERT_EQ(p.size(), 9u);
  // Entries 0 to 3 belong to self and entry 4 starts the group at 40. A start of 0 turns into -40,
  // while 7 becomes 47.
  EXPECT_EQ(p[5].index, -40);
  EXPECT_EQ(p[6].index, 5);  // 1 + 4 stems of self
  EXPECT_EQ(p[7].index, 47);
  EXPECT_EQ(p[8].index, 0);

  GLYPHHINTS empty(1);
  empty.Append(comp, 40);  // nothing of its own: a copy of the component's
  EXPECT_EQ(Program(empty).size(), 4u);
}

TEST(GlyphHints, StreamsRoundTripAndRefuseDamage) {
  GLYPHHINTS h(2);
  HINT* row = h.Horizontal().At(0);
  row[0] = HINT{-300, 21};
  row[1] = HINT{2000, -20};
  *h.Vertical().At(0) = HINT{5, 6};
  // An index of 70000 does not fit in 16 bits, so it shows whether the stream keeps the full
  // value.
  for (HINTREPL e : {HINTREPL{1, 0}, HINTREPL{255, -12}, HINTREPL{2, 70000}}) h.Replacement().Append(&e);
  HINTLINK l{4, -1};
  h.LinksFor(false).Append(&l);
  BYTESTREAM w(8);
  w.SetGrowable(true);
  h.Save(&w);
  const auto item = Bytes(w);
  BYTESTREAM lw(8);
  lw.SetGrowable(true);
  h.SaveLinks(&lw);
  const auto links = Bytes(lw);

  GLYPHHINTS back(2);
  BYTESTREAM r;
  r.Attach(item.data(), static_cast<int>(item.size()));
  EXPECT_TRUE(back.Load(&r));
  BYTESTREAM rl;
  rl.Attach(links.data(), static_cast<int>(links.size()));
  EXPECT_TRUE(back.LoadLinks(&rl));
  // A direction that had no links reads back as a null list, not as an empty one.
  EXPECT_EQ(back.HorizontalLinks(), nullptr);
  ASSERT_NE(back.VerticalLinks(), nullptr);
  EXPECT_EQ(back.VerticalLinks()->At(0)->first, 4);
  EXPECT_EQ(back.Horizontal().At(0)[1].width, -20);
  EXPECT_EQ(back.Replacement().At(2)->index, 70000);
  BYTESTREAM again(8);
  again.SetGrowable(true);
  back.Save(&again);
  EXPECT_EQ(Bytes(again), item);

  // A stream cut at any byte has to fail, and since back is reused throughout, a load that changed
  // it before failing would show in the program count.
  for (size_t cut = 0; cut < item.size(); ++cut) {
    std::vector<uint8_t> part(item.begin(), item.begin() + cut);
    BYTESTREAM rp;
    rp.Attach(part.data(), static_cast<int>(part.size()));
    EXPECT_FALSE(back.Load(&rp)) << cut;
    EXPECT_EQ(back.Replacement().Count(), 3) << cut;  // unchanged
  }
  // The largest 32-bit value stands where four ints are the whole stream, so no data can back it.
  // The refusal must also leave the vertical links loaded earlier in place.
  BYTESTREAM huge(8);
  huge.SetGrowable(true);
  huge.PutInt(-1);
  huge.PutInt(0);
  huge.PutInt(0x7FFFFFFF);
  huge.PutInt(1);
  const auto bad = Bytes(huge);
  BYTESTREAM rb;
  rb.Attach(bad.data(), static_cast<int>(bad.size()));
  EXPECT_FALSE(back.LoadLinks(&rb));
  EXPECT_NE(back.VerticalLinks(), nullptr);
}

}  // namespace
}  // namespace eng
