// The Kerning Pairs data source, loading and storing a font's pairs, and
// the dialog on the scripted backend.
#include "kip/metrics/kerning_pairs.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "model_fixture.h"
#include "scripted_dialog.h"

namespace kip {
namespace {

namespace kerning_pairs_test {
using namespace KerningPairs;
using KerningPairs::DataSource;

// Glyphs V A W a Aacute (codes 86 65 87 97 193) after the empty entry.
DataSource Small() {
  DataSource s;
  const std::pair<const char*, int32_t> glyphs[] = {{"V", 86}, {"A", 65}, {"W", 87}, {"a", 97}, {"Aacute", 193}};
  s.ResizeGlyphs(6);
  s.SetGlyph(0, "", 0);
  // Filled in arbitrary order on purpose: slot i + 1 takes glyph i, and BuildGlyphIndex then puts
  // the glyphs in name order, so a position handed out later is not the slot written here. V goes
  // into slot 1 but is found at position 3.
  for (int i = 0; i < 5; ++i) s.SetGlyph(i + 1, glyphs[i].first, glyphs[i].second);
  s.BuildGlyphIndex();
  return s;
}

TEST(KerningPairsPreview, PlacesThePairByTheKernFitOrShrunk) {
  // The advances and the offset are in font units and feed the scale and the kern, while the
  // measured widths are pixels and stand in for what drawing would report.
  struct Case {
    const char* what;
    double right, bottom;
    bool vertical;
    double offset, advanceA, advanceB;  // internal units
    double measuredA, measuredB;        // pixels
    // Listed as left, top, right, bottom, firstStart, secondStart, scale. In the first case the
    // kern is -100 * 0.05 = -5 pixels, so the pair is 30 - 5 + 30 = 55 wide. Centred in 200 it
    // starts at 72.5, cut to 72, and the second glyph starts at 72 + 30 - 5 = 97. In the second
    // case the kern is -50, so the second glyph starts 20 before the first; the 50 pixels they
    // span are centred from 75, which puts the first at 95.
    PreviewPlacement want;
  };
  // Ascent 800, descent -200.  Side by side in 200 x 100 the margin is 25
  // (scale 50 / 1000); one above the other in 100 x 200 it is 40.
  const Case cases[] = {
      {"fits, second after the first", 200, 100, false, -100, 600, 600, 30, 30, {0, 25, 200, 75, 72, 97, 0.05}},
      {"fits, second before the first", 200, 100, false, -1000, 600, 600, 30, 30, {0, 25, 200, 75, 95, 75, 0.05}},
      {"shrunk and inset", 200, 100, false, 0, 600, 600, 150, 100, {0, 30, 200, 70, 0, 120, 0.05}},
      {"shrunk, second first", 200, 100, false, -6000, 600, 600, 150, 100, {0, 33, 200, 67, 100, 0, 0.05}},
      {"one above the other", 100, 200, true, -100, 500, 1000, 50, 50, {0, 40, 100, 160, 55, 95, 0.1}},
  };
  // In the third case 150 + 100 = 250 pixels exceed 200, so everything shrinks by 0.8: the second
  // glyph starts at 120 and the height of 50 becomes 40, from 30 to 70. In the fourth the kern is
  // -300, the span is 300 and the factor 2/3, giving 100 for the first start and 33 to 67 for the
  // height. The reported scale stays 0.05 in both. In the vertical case 0.1 is 100 pixels for 1000
  // units, and 50 - 10 + 50 = 90 is centred in 200 from 55.
  for (const Case& c : cases) {
    PreviewPlacement got;
    std::vector<double> heights;
    ASSERT_TRUE(PlacePreviewPair(0, 0, c.right, c.bottom, c.vertical, c.offset, 800, -200, c.advanceA, c.advanceB,
                                 [&](int glyph, double, double t, double, double b, double* advance) {
                                   heights.push_back(b - t);
                                   *advance = glyph == 0 ? c.measuredA : c.measuredB;
                                   return true;
                                 },
                                 &got))
        << c.what;
    // Two calls even for the shrunk cases: the widths are reduced by proportion, not measured
    // again at the smaller height.
    EXPECT_EQ(heights.size(), 2u) << c.what;
    EXPECT_DOUBLE_EQ(got.left, c.want.left) << c.what;
    EXPECT_DOUBLE_EQ(got.top, c.want.top) << c.what;
    EXPECT_DOUBLE_EQ(got.right, c.want.right) << c.what;
    EXPECT_DOUBLE_EQ(got.bottom, c.want.bottom) << c.what;
    EXPECT_DOUBLE_EQ(got.firstStart, c.want.firstStart) << c.what;
    EXPECT_DOUBLE_EQ(got.secondStart, c.want.secondStart) << c.what;
    EXPECT_DOUBLE_EQ(got.scale, c.want.scale) << c.what;
  }
  // Nothing to place: an empty box, no em, a glyph the routine cannot place.
  PreviewPlacement got;
  auto measure = [](int, double, double, double, double, double* a) { *a = 10; return true; };
  // In turn: a box of no height, ascent and descent both zero, both advances zero when stacked,
  // and a routine that fails on the second glyph after placing the first.
  EXPECT_FALSE(PlacePreviewPair(0, 0, 200, 0, false, 0, 800, -200, 600, 600, measure, &got));
  EXPECT_FALSE(PlacePreviewPair(0, 0, 200, 100, false, 0, 0, 0, 600, 600, measure, &got));
  EXPECT_FALSE(PlacePreviewPair(0, 0, 100, 200, true, 0, 800, -200, 0, 0, measure, &got));
  EXPECT_FALSE(PlacePreviewPair(0, 0, 200, 100, false, 0, 800, -200, 600, 600,
                                [](int g, double, double, double, double, double* a) { *a = 1; return g == 0; }, &got));
}

TEST(KerningPairsSource, NameOrderInsertFindCountRemove) {
  DataSource s = Small();
  // Bytewise: A Aacute V W a.
  const char* order[] = {"", "A", "Aacute", "V", "W", "a"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.GlyphAt(i).name, order[i]);
  EXPECT_EQ(s.PositionOfCode(65), 1);
  EXPECT_EQ(s.PositionOfCode(97), 5);
  EXPECT_EQ(s.PositionOfCode(66), -1);
  EXPECT_EQ(s.PositionOfName("W"), 4);
  // A prefix of "Aacute" is not a match; the look-up wants the whole name.
  EXPECT_EQ(s.PositionOfName("Aac"), -1);
  s.ResizePairs(4);
  // SetPair takes character codes, while InsertPair, FindPair and CountPairs below take positions
  // in the name order.
  s.SetPair(0, 97, 86, -10);
  s.SetPair(1, 65, 86, -80);
  s.SetPair(2, 86, 65, -70);
  s.SetPair(3, 65, 97, -5);
  // Leaves A/V, A/a, V/A, a/V: by first name, then by second, with capitals ahead of small
  // letters.
  s.SortPairs(0);
  EXPECT_EQ(s.PairFirstName(0) + s.PairSecondName(0), "AV");
  EXPECT_EQ(s.PairFirstName(1) + s.PairSecondName(1), "Aa");
  // A/W goes between A/V and A/a, in name order.
  const int row = s.InsertPair(1, 4, -50);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(s.PairCount(), 5);
  EXPECT_EQ(s.FindPair(1, 4, 0), 1);
  // The third argument is the row to start from, and the search does not wrap round to row 1.
  EXPECT_EQ(s.FindPair(1, 4, 2), -1);
  // A position of -1 matches any glyph on that side, so this finds the first row whose second
  // glyph is V.
  EXPECT_EQ(s.FindPair(-1, 3, 0), 0);
  EXPECT_EQ(s.CountPairs(1, -1), 3);
  EXPECT_EQ(s.CountPairs(-1, 3), 2);
  EXPECT_EQ(s.CountPairs(-1, -1), 5);
  // Cells: names, the offset, no queries, nothing past the rows.
  TableCellValue v;
  ASSERT_TRUE(s.GetCell(1, 1, &v));
  EXPECT_STREQ(v.text, "W");
  // Reset between queries, since the type a value carries in tells GetCell what is being asked
  // for.
  v = TableCellValue();
  ASSERT_TRUE(s.GetCell(1, 2, &v));
  EXPECT_EQ(v.type, kTableCellNumber);
  EXPECT_EQ(v.real, -50);
  TableCellValue colour(kTableCellColour), placeholder(kTableCellPlaceholder), any;
  EXPECT_FALSE(s.GetCell(0, 0, &colour));
  EXPECT_FALSE(s.GetCell(0, 0, &placeholder));
  EXPECT_FALSE(s.GetCell(5, 0, &any));
  EXPECT_FALSE(s.GetCell(0, 3, &any));
  // Storing into an existing row reports success, yet the first name is unchanged: FindRow still
  // finds "A" at row 0 below.
  EXPECT_TRUE(s.SetCell(0, 0, &v));
  EXPECT_FALSE(s.SetCell(5, 0, &v));
  // Type-ahead by the first name.
  EXPECT_EQ(s.FindRow(0, "V"), 3);
  EXPECT_EQ(s.FindRow(0, "A"), 0);
  // From row 3 on the first names are V and a. The match is case-sensitive and does not wrap, so
  // nothing is found.
  EXPECT_EQ(s.FindRow(3, "A"), -1);
  EXPECT_EQ(s.FindRow(0, nullptr), -1);
  // Three rows out in one pass (repeats and strays ignored).
  s.RemoveRows({4, 0, 2, 2, 99, -1});
  ASSERT_EQ(s.RowCount(), 2);
  EXPECT_EQ(s.PairFirstName(0) + s.PairSecondName(0), "AW");
  EXPECT_EQ(s.PairFirstName(1) + s.PairSecondName(1), "VA");
}

// Gives each test a font with four kerning pairs and a scripted dialog backend, so the dialog can
// be driven by item numbers and its controls read back from world_.
class KerningPairsFontTest : public kip::testing::ModelDocumentTest {
 protected:
  static void SetUpTestSuite() {
    ModelDocumentTest::SetUpTestSuite();
    DictChangedFactName();  // made once, before any leak count
    for (const char* name : {"A", "V", "W", "_5000"}) ObjectRelease(InternMName(name));
    PostFact(DictChangedFactName(), nullptr);  // the fact's slot, once
  }
  void SetUp() override {
    ModelDocumentTest::SetUp();
    world_.templates[kTemplate] = {1, 2, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114};
    world_.tableSource = 1000;  // the scripted table takes any row the source has
    kip::testing::InstallScriptedDialogs(world_);
    // With both ems at 1000 a typed offset equals the stored one: "-50" ends up as
    // FixedFromInt(-50).
    TagDictPutLong(font_, tag::em, 0, 1000);
    TagDictPutLong(font_, tag::UserEm, 0, 1000);
    Obj encoding = TagDictGet(font_, tag::Encoding);
    // Named A V W; 5000 exists under the encoding's made-up name; 5100 is
    // only in a pair (listed by its number).
    for (int32_t code : {65, 86, 87, 5000}) FontGetChar(font_, code, nullptr, 1);
    ASSERT_NE(encoding, nullptr);
    for (auto [code, name] : {std::pair{65, "A"}, {86, "V"}, {87, "W"}}) {
      Obj n = InternMName(name);
      PsOpPut(encoding, code, n);
      ObjectRelease(n);
    }
    Obj kern = NewKerning();
    // The dictionary adopts the reference, so kern is not released here; the pointer stays usable
    // below because the font holds it.
    TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, kern);
    Send<sel::PutPair_t>(kern, 65, 86, FixedFromInt(-80));
    Send<sel::PutPair_t>(kern, 86, 65, FixedFromInt(-70));
    Send<sel::PutPair_t>(kern, 5000, 65, FixedFromInt(-20));
    Send<sel::PutPair_t>(kern, 65, 5100, FixedFromInt(15));
  }
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    // The hooks capture the test's locals by reference and the backend works on world_, so neither
    // may outlive the test.
    SetDialogRunHook(nullptr);
    SetDialogBackendFactory(nullptr);
    // The look-ups keep the font's encoding registered and the blackboard
    // the last fact: both let go before the leak count.
    EncodingRegister(kFontEncodingId, nullptr);
    PostFact(DictChangedFactName(), nullptr);
    ModelDocumentTest::TearDown();
  }
  // A snapshot of the font's pairs keyed by the two codes, for comparing before and after. A font
  // without a pair dictionary gives an empty map.
  std::map<std::pair<int, int>, Fixed> Pairs() {
    std::map<std::pair<int, int>, Fixed> out;
    Obj kern = TagDictGet(font_, tag::kernPairs);
    if (!kern) return out;
    // The callback captures nothing, so the map travels through the data pointer. Codes are masked
    // to 16 bits, which keys a sign-extended code by its unsigned value.
    Send<sel::PairForAll_t>(
        kern,
        [](int32_t a, int32_t b, Fixed v, void* data, Obj) {
          (*static_cast<std::map<std::pair<int, int>, Fixed>*>(data))[{a & 0xFFFF, b & 0xFFFF}] = v;
        },
        &out, false);
    return out;
  }
  // Popup entries count from 1 and the scripted selection from 0. Setting the selection does not
  // tell the dialog, so the notification is sent by hand. Entry 1 is the empty glyph, hence
  // callers pass a glyph's position plus 1.
  void Pick(int item, int entry) {
    kip::testing::Control(world_, item).selection = entry - 1;
    DlgCommand(item, kNotifySelChange);
  }
  void TypeOffset(const std::string& text) {
    kip::testing::Control(world_, kItemOffset).text = text;
    DlgCommand(kItemOffset, kNotifyEditUpdate);
  }
  kip::testing::ScriptedWorld world_;
};

TEST_F(KerningPairsFontTest, UnnamedAndMissingGlyphsAreListedAndWrittenBack) {
  const auto before = Pairs();
  DataSource& s = Horizontal();
  ASSERT_TRUE(LoadPairs(font_, &s, false));
  ASSERT_EQ(s.RowCount(), 4);
  std::vector<std::string> rows;
  for (int r = 0; r < s.RowCount(); ++r) rows.push_back(s.PairFirstName(r) + "/" + s.PairSecondName(r));
  // Bytewise order again: "#" sorts before "V", and "_" after the capitals.
  EXPECT_EQ(rows, (std::vector<std::string>{"A/#5100", "A/V", "V/A", "_5000/A"}));
  StorePairs(font_, s, false);
  // The made-up labels must not cost a pair its code: 5100, shown as "#5100", goes back under
  // 5100.
  EXPECT_EQ(Pairs(), before);
  // A known Unicode value gives the label; with -1 the glyph's own number is used.
  EXPECT_EQ(UnnamedGlyphLabel(7, 0x41), "uni0041");
  EXPECT_EQ(UnnamedGlyphLabel(7, -1), "#7");
}

TEST_F(KerningPairsFontTest, AddWithZeroOffsetRefusedThenAddedAndStoredOnOk) {
  const auto before = Pairs();
  // Counted outside the hook, because expectations inside a hook that did not run would pass
  // unnoticed.
  int ran = 0;
  SetDialogRunHook([&](int number) {
    ASSERT_EQ(number, kTemplate);
    ++ran;
    EXPECT_EQ(kip::testing::Control(world_, kItemTotal).text, "4");
    const DataSource& s = Horizontal();
    const int a = s.PositionOfName("A"), w = s.PositionOfName("W");
    // Position 0 is the empty entry and -1 means not found, so a real glyph must be above 0.
    ASSERT_GT(a, 0);
    ASSERT_GT(w, 0);
    Pick(kItemFirstPopup, a + 1);
    Pick(kItemSecondPopup, w + 1);
    TypeOffset("0");
    EXPECT_EQ(kip::testing::Control(world_, kItemStatus).text, "Kerning pair cannot have zero offset");
    EXPECT_TRUE(kip::testing::Control(world_, kItemStatus).visible);
    EXPECT_FALSE(kip::testing::Control(world_, kItemAdd).enabled);
    TypeOffset("-50");
    EXPECT_FALSE(kip::testing::Control(world_, kItemStatus).visible);
    EXPECT_TRUE(kip::testing::Control(world_, kItemAdd).enabled);
    DlgCommand(kItemAdd);
    EXPECT_EQ(s.PairCount(), 5);
    EXPECT_EQ(DItemTableGetSelection(kItemTable), s.FindPair(a, w, 0));
    EXPECT_EQ(kip::testing::Control(world_, kItemTotal).text, "5");
    // Remove V/A.
    DItemTableSelectRow(kItemTable, s.FindPair(s.PositionOfName("V"), a, 0));
    DlgCommand(kItemRemove);
    EXPECT_EQ(s.PairCount(), 4);
    // Item 1 is OK, which writes the edited table back to the font; item 2 in the next test is
    // Cancel.
    DlgCommand(1);
  });
  EditKerningPairs(font_);
  EXPECT_EQ(ran, 1);
  auto expected = before;
  expected[{65, 87}] = FixedFromInt(-50);
  expected.erase({86, 65});
  EXPECT_EQ(Pairs(), expected);
}

TEST_F(KerningPairsFontTest, CancelAndFontsWithoutPairs) {
  const auto before = Pairs();
  SetDialogRunHook([&](int) {
    DItemTableSelectRow(kItemTable, 0);
    DlgCommand(kItemRemove);
    DlgCommand(2);
  });
  EditKerningPairs(font_);
  // The removal touched the table's own copy, so cancelling leaves the font's dictionary as it
  // was.
  EXPECT_EQ(Pairs(), before);
  // No dictionary: an empty table; OK after an Add makes one.
  TagDictRemove(font_, tag::kernPairs);
  SetDialogRunHook([&](int) {
    // The table is loaded afresh on each run: no rows remain from the cancelled one.
    EXPECT_EQ(kip::testing::Control(world_, kItemTotal).text, "0");
    const DataSource& s = Horizontal();
    Pick(kItemFirstPopup, s.PositionOfName("V") + 1);
    Pick(kItemSecondPopup, s.PositionOfName("W") + 1);
    // Eight ems, stored as typed: a large offset is neither refused nor clamped.
    TypeOffset("-8000");
    DlgCommand(kItemAdd);
    DlgCommand(1);
  });
  EditKerningPairs(font_);
  const auto after = Pairs();
  // Must stop the test on failure, as begin() is dereferenced next.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.begin()->second, FixedFromInt(-8000));
  EditKerningPairs(nullptr);  // nothing
}

}  // namespace kerning_pairs_test
}  // namespace
}  // namespace kip
