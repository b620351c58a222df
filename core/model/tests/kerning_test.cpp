// The kerning pair store: order of the walks and searches, removal by 0,
// the bucket rule after a sort by value, a real font's pairs and a save.
#include "kip/model/kerning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>
#include <vector>

#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_fixture.h"
#include "model_support.h"

namespace kip {
namespace {

using Pair = std::tuple<int32_t, int32_t, Fixed>;

// The callback has no captures, so the vector reaches it through the void pointer d. First
// characters are kept as the walk reports them, which is signed: 0xF001 arrives as -4095.
std::vector<Pair> Walk(Obj k, bool copy = false) {
  std::vector<Pair> out;
  Send<sel::PairForAll_t>(
      k, [](int32_t f, int32_t s, Fixed v, void* d, Obj) { static_cast<std::vector<Pair>*>(d)->emplace_back(f, s, v); },
      &out, copy);
  return out;
}

// f and s are input and output at once: each search reads the pair last reported and overwrites it
// with its neighbour, so the loop keeps no other position.
std::vector<std::pair<int32_t, int32_t>> Searches(Obj k, bool backwards) {
  std::vector<std::pair<int32_t, int32_t>> out;
  int32_t f = 0, s = 0;
  bool more = backwards ? Send<sel::GetLastPair_t>(k, &f, &s) : Send<sel::GetFirstPair_t>(k, &f, &s);
  // The cap turns a search that keeps answering true into a failed comparison instead of a hang.
  // The largest store here has 2727 pairs, far below it.
  while (more && out.size() < 100000) {
    out.emplace_back(f, s);
    more = backwards ? Send<sel::GetPrevPair_t>(k, &f, &s) : Send<sel::GetNextPair_t>(k, &f, &s);
  }
  return out;
}

// The pair of a signed key as the searches report it.
std::pair<int32_t, int32_t> Halves(int32_t first, int32_t second) { return {first & 0xFFFF, second}; }

TEST(KerningStore, OrderSearchesRemovalAndBuckets) {
  FailFrame frame;
  InstallModelClasses();
  Obj k = ObjectRetain(NewKerning());
  struct Step {
    const char* what;
    int32_t first, second;
    Fixed value;
    int32_t count;  // pairs after the put
  };
  const Step steps[] = {
      {"a missing pair put as 0 changes nothing", 65, 86, 0, 0},
      {"first pair", 65, 86, -80 * kFixedOne, 1},
      {"same first, lower second", 65, 84, -40 * kFixedOne, 2},
      {"a later first", 70, 65, -20 * kFixedOne, 3},
      {"a first from 0x8000 sorts before 0", 0xF001, 65, 7 * kFixedOne, 4},
      {"replacing keeps the count", 65, 84, -41 * kFixedOne, 4},
      {"a present pair put as 0 goes", 65, 86, 0, 3},
      {"and comes back", 65, 86, -80 * kFixedOne, 4},
  };
  for (const Step& st : steps) {
    Send<sel::PutPair_t>(k, st.first, st.second, st.value);
    EXPECT_EQ(KerningPairCount(k), st.count) << st.what;
    EXPECT_EQ(Send<sel::PairKnown_t>(k, st.first, st.second), st.value != 0) << st.what;
  }
  const std::vector<Pair> walked = Walk(k);
  // The order is that of a signed 32-bit key with the first character in the high half and the
  // second in the low. 0xF001 is 61441, or -4095 as a signed 16-bit number, so its key is negative
  // and comes before those of 65.
  const std::vector<Pair> expected = {
      {-4095, 65, 7 * kFixedOne}, {65, 84, -41 * kFixedOne}, {65, 86, -80 * kFixedOne}, {70, 65, -20 * kFixedOne}};
  EXPECT_EQ(walked, expected);
  // The signed first character reaches the pair again.
  EXPECT_EQ(Send<sel::GetPair_t>(k, -4095, 65), 7 * kFixedOne);

  std::vector<std::pair<int32_t, int32_t>> order;
  for (const Pair& p : expected) order.push_back(Halves(std::get<0>(p), std::get<1>(p)));
  EXPECT_EQ(Searches(k, false), order);
  std::reverse(order.begin(), order.end());
  EXPECT_EQ(Searches(k, true), order);

  struct Probe {
    const char* what;
    bool next;
    int32_t first, second;
    bool found;
    int32_t wantFirst, wantSecond;
  };
  // The store now holds (0xF001, 65), (65, 84), (65, 86) and (70, 65). A search may start from a
  // key that is not stored and goes to the nearest one beyond it. On failure f and s stay as they
  // were, so those rows want their own input back. 0x7FFF with 0xFFFF makes 0x7FFFFFFF, the
  // largest signed key.
  const Probe probes[] = {
      {"next from a key that is not stored", true, 65, 85, true, 65, 86},
      {"next crosses into the following bucket", true, 65, 86, true, 70, 65},
      {"next from before every key", true, 0xF000, 0, true, 0xF001, 65},
      {"next after the last answers false", true, 70, 65, false, 70, 65},
      {"previous crosses back to the signed first", false, 65, 84, true, 0xF001, 65},
      {"previous before the first answers false", false, 0xF001, 65, false, 0xF001, 65},
      {"previous from beyond the last", false, 0x7FFF, 0xFFFF, true, 70, 65},
  };
  for (const Probe& p : probes) {
    int32_t f = p.first, s = p.second;
    const bool found = p.next ? Send<sel::GetNextPair_t>(k, &f, &s) : Send<sel::GetPrevPair_t>(k, &f, &s);
    EXPECT_EQ(found, p.found) << p.what;
    EXPECT_EQ(f, p.wantFirst) << p.what;
    EXPECT_EQ(s, p.wantSecond) << p.what;
  }

  // A walk over a copy lets the routine empty the dictionary.
  Send<sel::PairForAll_t>(
      k, [](int32_t f, int32_t s, Fixed, void*, Obj kern) { Send<sel::PutPair_t>(kern, f, s, 0); }, nullptr, true);
  EXPECT_EQ(KerningPairCount(k), 0);
  int32_t f = 1, s = 2;
  EXPECT_FALSE(Send<sel::GetFirstPair_t>(k, &f, &s));
  EXPECT_FALSE(Send<sel::GetLastPair_t>(k, &f, &s));
  EXPECT_EQ(Send<sel::DictGetCount_t>(k), 0);
  ObjectRelease(k);
}

// The top level's buckets and, for each, the entries it holds.
std::vector<std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>>> Buckets(Obj k) {
  std::vector<std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>>> out;
  SendAs<sel::LODictForAll_t>(
      kClass_LODict, k,
      [](int32_t bucket, Obj inner, intptr_t a, Obj) {
        auto* o = reinterpret_cast<decltype(out)*>(a);
        // The bucket is pushed before the inner walk because that walk fills it through the
        // address of back().second. The outer vector does not grow until the inner walk has ended,
        // so the address stays valid.
        o->push_back({bucket, {}});
        Send<sel::LLDictForAll_t>(
            inner,
            [](int32_t key, int32_t value, intptr_t b, Obj) {
              reinterpret_cast<std::vector<std::pair<int32_t, int32_t>>*>(b)->emplace_back(key, value);
            },
            reinterpret_cast<intptr_t>(&o->back().second), false);
      },
      reinterpret_cast<intptr_t>(&out), false);
  return out;
}

TEST(KerningStore, BucketsFollowFirstCharacterThenValueEighths) {
  FailFrame frame;
  InstallModelClasses();
  Obj k = ObjectRetain(NewKerning());
  // The values sit on both sides of the bucket edges. With kFixedOne at 65536 an eighth is 8192,
  // and v >> 13 puts -8192 and -1 in bucket -1, 1 and 8191 in bucket 0, and 8192 in bucket 1.
  const Fixed values[] = {-1000 * kFixedOne, -kFixedOne / 8, -1, 1, kFixedOne / 8 - 1, kFixedOne / 8, 1000 * kFixedOne};
  // second runs on through both loops, so the seven values make 14 different pairs: (0x8001, 1) to
  // (0x8001, 7), then (66, 8) to (66, 14).
  int32_t second = 1;
  for (Fixed v : values) Send<sel::PutPair_t>(k, 0x8001, second++, v);
  for (Fixed v : values) Send<sel::PutPair_t>(k, 66, second++, v);
  for (const auto& [bucket, entries] : Buckets(k)) {
    for (const auto& [key, value] : entries) EXPECT_EQ(bucket, key >> 16);
  }
  // Sorted by value (entries sharing a value kept: modes 12 and up), then
  // by magnitude, then back to the normal order.
  for (int mode : {12, 14, 0}) {
    Send<sel::Sort_t>(k, mode);
    // Every value occurs under both first characters, so a sort that merged equal values would
    // leave fewer than 14 pairs.
    EXPECT_EQ(KerningPairCount(k), 14) << mode;
    for (const auto& [bucket, entries] : Buckets(k)) {
      ASSERT_FALSE(entries.empty());
      for (const auto& [key, value] : entries) {
        // The bit of value 2 selects magnitude: 14 has it, 12 does not. Under 14, -8192 moves from
        // bucket -1 to bucket 1, beside 8192. Mode 0 goes back to the high half of the key.
        const int32_t v = (mode & 2) ? std::abs(value) : value;
        EXPECT_EQ(bucket, mode >= 4 ? v >> 13 : key >> 16) << mode << " " << key << " " << value;
      }
    }
  }
  // In the normal order again every pair answers by its pair.
  EXPECT_EQ(Send<sel::GetPair_t>(k, 66, 14), 1000 * kFixedOne);
  EXPECT_EQ(Send<sel::GetPair_t>(k, 0x8001, 1), -1000 * kFixedOne);
  ObjectRelease(k);
}

using KerningFontTest = kip::testing::ModelTest;

TEST_F(KerningFontTest, DejaVuSansPairsWalkAsFontToolsSortsThemAndSurviveASave) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  bool ok = false;
  const std::string text = kip::testing::RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
order = {n: i for i, n in enumerate(f.getGlyphOrder())}
for t in f['kern'].kernTables:
    for (a, b), v in t.kernTable.items():
        print(order[a], order[b], v)
)",
                                                         {path}, &ok);
  ASSERT_TRUE(ok) << text;
  std::vector<Pair> pairs;
  std::istringstream in(text);
  int32_t a = 0, b = 0, v = 0;
  while (in >> a >> b >> v) {
    // A pair of value 0 is left out because putting it means removal, so the store could not
    // report it.
    if (v != 0) pairs.emplace_back(a, b, v * kFixedOne);
  }
  ASSERT_EQ(pairs.size(), 2727u);
  // Sorts by the same signed key as the store, so the list can be compared with the walk item by
  // item. The second is not masked and therefore has to lie in 0 to 0xFFFF.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
    auto key = [](const Pair& p) { return static_cast<int32_t>((std::get<0>(p) & 0xFFFF) << 16 | std::get<1>(p)); };
    return key(x) < key(y);
  });

  FailFrame frame;
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  Obj k = NewKerning();
  TagDictPutObj(font, tag::kernPairs, 0, k);
  // Put in reverse so that the order comes from the store.
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) Send<sel::PutPair_t>(k, std::get<0>(*it), std::get<1>(*it), std::get<2>(*it));
  EXPECT_EQ(Walk(k), pairs);
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const Pair& p : pairs) order.push_back(Halves(std::get<0>(p), std::get<1>(p)));
  EXPECT_EQ(Searches(k, false), order);
  std::reverse(order.begin(), order.end());
  EXPECT_EQ(Searches(k, true), order);

  Obj again = Read(Write(doc));
  ASSERT_NE(again, nullptr);
  Obj reread = TagDictGet(TagDictGet(again, tag::font), tag::kernPairs);
  // The kind is checked first because the walk sends a kerning selector to whatever the tag gave
  // back.
  ASSERT_TRUE(ObjectIsKindOf(reread, kClass_Kerning));
  EXPECT_EQ(Walk(reread), pairs);
  ObjectRelease(again);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip
