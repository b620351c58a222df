// Metric and kerning equivalences: the item's members and links, metric
// propagation on Liberation Sans against fontTools' metrics, kerning
// propagation on DejaVu Sans' first class-pair subtable against fontTools'
// expansion of it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "kip/metrics/equivalences.h"
#include "kip/model/encoding.h"
#include "kip/model/glyph_text.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip {
namespace {

using ::kip::testing::F;

// Collects an item's members in stored order as first and last code; a single character appears as
// a pair of equal codes. The callback cannot capture, so the vector travels through the void
// pointer argument.
std::vector<std::pair<int32_t, int32_t>> Members(Obj item) {
  std::vector<std::pair<int32_t, int32_t>> out;
  Send<sel::MEEachEquChar_t>(
      item,
      [](int32_t a, int32_t b, void* arg, Obj) {
        static_cast<std::vector<std::pair<int32_t, int32_t>>*>(arg)->emplace_back(a, b);
      },
      static_cast<void*>(&out));
  return out;
}

// Items alone need no font or document, so this fixture only installs the equivalence classes.
class EquivalenceItemTest : public testing::ModelTest {
 protected:
  static void SetUpTestSuite() {
    ModelTest::SetUpTestSuite();
    InstallEquivalences();
  }
};

// Walks one item through its whole interface. The order matters: the base is changed from 0x41 to
// 0x42 midway, and the comparison at the end relies on it.
TEST_F(EquivalenceItemTest, MembersRangesLinksAndTheLimit) {
  Obj item = ObjectRetain(NewEquivalenceItem(0x10041, F(3), kMELinkToBase | kMEOffsetUnits));
  // The base is cut to its low 16 bits, so 0x10041 becomes 0x41, just as the member 0x1F600 below
  // becomes 0xF600.
  EXPECT_EQ(MEBase(item), 0x41);
  Send<sel::MEAddRange_t>(item, 'b', 'a');  // two singles
  Send<sel::MEAddRange_t>(item, 'a', 'z');  // one range: two words
  Send<sel::MEAddChar_t>(item, 0x1F600);    // low 16 bits
  // Elements count stored words, not characters: two singles, two words for the range and one more
  // single make 5. The reversed range b to a does not cover a span; it becomes its two end points,
  // the smaller first.
  EXPECT_EQ(MEElementCount(item), 5);
  EXPECT_EQ(Members(item), (std::vector<std::pair<int32_t, int32_t>>{{'a', 'a'}, {'b', 'b'}, {'a', 'z'}, {0xF600, 0xF600}}));
  EXPECT_TRUE(MEContainsChar(item, 'q'));
  // 0x41 was never added as a member; the base itself counts as contained.
  EXPECT_TRUE(MEContainsChar(item, 0x41));
  EXPECT_FALSE(MEContainsChar(item, 'Z'));
  // Link to base: the base only; link all: every member; neither: nothing.
  struct Case {
    int32_t flags, code;
    bool linked;
  } cases[] = {{kMELinkToBase, 0x41, true},  {kMELinkToBase, 'q', false}, {kMELinkAll, 'q', true},
               {kMELinkAll, 0x41, true},     {kMELinkAll, 'Z', false},    {0, 0x41, false}};
  for (const Case& c : cases) {
    // Link-all covers the base as well as the members, and without a link flag not even the base
    // is linked.
    MESetFlags(item, c.flags);
    EXPECT_EQ(Send<sel::MEIsCharLinked_t>(item, c.code), c.linked) << c.flags << " " << c.code;
  }
  int32_t code = 0, flags = 0;
  Fixed offset = 0;
  // The last argument chooses the direction: true reads the item into the variables, false writes
  // them into it.
  Send<sel::MEGetSetData_t>(item, &code, &offset, &flags, true);
  EXPECT_EQ(code, 0x41);
  EXPECT_EQ(offset, F(3));
  code = 0x42;
  // Null pointers leave their fields alone, so only the base changes and the offset stays at 3.
  Send<sel::MEGetSetData_t>(item, &code, nullptr, nullptr, false);
  EXPECT_EQ(MEBase(item), 0x42);
  EXPECT_EQ(MEOffset(item), F(3));
  // An item holding 65000 elements takes one more, then refuses.
  Obj big = ObjectRetain(NewEquivalenceItem(0, 0, 0));
  while (MEElementCount(big) < kMEMaxElements) Send<sel::MEAddChar_t>(big, 7);
  // The limit is tested against the count before adding. At exactly 65000 the addition still goes
  // through and leaves 65001; from there on both a single character and a range fail.
  Send<sel::MEAddChar_t>(big, 7);
  EXPECT_EQ(MEElementCount(big), kMEMaxElements + 1);
  const CaughtFailure f = CatchFailure([&] { Send<sel::MEAddChar_t>(big, 7); });
  EXPECT_EQ(f.code, kFailTooManyEquivalences);
  EXPECT_EQ(f.value, kFailTooManyEquivalencesValue);
  EXPECT_EQ(CatchFailure([&] { Send<sel::MEAddRange_t>(big, 1, 9); }).code, kFailTooManyEquivalences);
  // Items order by base.
  Obj other = ObjectRetain(NewEquivalenceItem(0x41, 0, 0));
  // The item's base is 0x42 by now, against 0x41 for the other.
  EXPECT_EQ(Send<sel::_Compare_t>(item, other), 1);
  EXPECT_EQ(Send<sel::_Compare_t>(other, item), -1);
  for (Obj o : {item, big, other}) ObjectRelease(o);
}

// MetricEquTransform gives a member's value from the base's, or with reverse the base's value from
// a member's.
TEST_F(EquivalenceItemTest, OffsetArithmetic) {
  struct Case {
    // The value, the offset, the flags and the direction. Kind 1 adds or subtracts: 10 with 3
    // gives 13, reversed 7. Kind 2 scales: 200 with 10 percent gives 220. At -100 percent the
    // factor is 0, and the reverse must return 0 instead of dividing by it. Bits above the low
    // byte are ignored, so 0x0402 acts as 2. Kind 5 changes nothing although its lowest bit is
    // set, so the kind is compared as a value and not tested bit by bit.
    double a, v;
    int32_t flags;
    bool reverse;
    Fixed expected;
  } cases[] = {
      {10, 3, 1, false, F(13)},    {10, 3, 1, true, F(7)},       {200, 10, 2, false, F(220)},
      {220, 10, 2, true, FixedDiv(F(220), FixedDiv(F(10), F(100)) + kFixedOne)},
      {50, -100, 2, true, 0},      {50, -100, 2, false, 0},      {10, 3, 0x0402, false, static_cast<Fixed>(std::trunc(10.3 * 65536))},
      {10, 3, 0, false, F(10)},    {10, 3, 5, true, F(10)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MetricEquTransform(F(c.a), F(c.v), c.flags, c.reverse), c.expected) << c.a << " " << c.v;
  // Percent forward truncates toward zero from the double result.
  const Fixed a = -7;
  // -7 here is the raw fixed-point number, not -7 units. Its result is -10.5, which must become
  // -10; rounding down would give -11.
  EXPECT_EQ(MetricEquTransform(a, F(50), 2, false), static_cast<Fixed>(std::trunc(-7 * 1.5)));
}

// ---- fonts ----
class EquivalenceFontTest : public testing::ModelTest {
 protected:
  static void SetUpTestSuite() {
    ModelTest::SetUpTestSuite();
    InstallKipDocMan();
    InstallEquivalences();
    SetGlyphFontHooks(ModelGlyphFontHooks());
    for (const char* n : {"CmdStack", "RefsChanged", "Font", "KeyNotPresent", "DictChanged", "EmChanged"})
      ObjectRelease(InternMName(n));
    // Gives the board its placeholder before the first test runs; TearDown repeats this after each
    // one.
    ClearDictChanged();
  }
  static void TearDownTestSuite() { SetGlyphFontHooks(GlyphFontHooks{}); }
  // Posts a lasting placeholder as "DictChanged" so that the fact board
  // keeps no pairs of a test's font.
  static void ClearDictChanged() {
    // Both objects are static and keep their reference until the process ends, so the fact stays
    // valid between tests.
    static Obj placeholder = ObjectRetain(NewKerning());
    static Obj name = InternMName("DictChanged");
    PostFact(name, placeholder);
  }
  void TearDown() override {
    // The fact board must let go of the font's pairs before the document is released, otherwise
    // they would live on into the next test. The manager's entry also leaves the document before
    // the fixture gives up its own references.
    ClearDictChanged();
    if (doc_) TagDictRemove(doc_, tag::DocMan);
    EncodingRegister(kFontEncodingId, nullptr);
    ObjectRelease(man_);
    ObjectRelease(doc_);
    ModelTest::TearDown();
  }
  // Opens a font file and brings it to the state the tests assume. Returns false after reporting
  // the error; the caller must then stop, since font_ is still null.
  bool Load(const std::string& path) {
    std::string error;
    if (!NeedEncodings(&error)) ADD_FAILURE() << error;
    FailFrame frame;
    doc_ = kip::testing::LoadFontDocument(path, 0, 100000, &error, true);
    if (!doc_) {
      ADD_FAILURE() << error;
      return false;
    }
    man_ = ObjectRetain(NewKipDocMan(doc_));
    DocSetDM(doc_, man_);
    // font_ is only borrowed from the document and is not released in TearDown.
    font_ = TagDictGet(doc_, tag::font);
    // Empty tables replace the font's own kerning, so the pairs found later come from the tests
    // and the equivalences alone.
    TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
    TagDictPutObj(font_, tag::vertKernPairs, kTagPutAdopt, NewKerning());
    // Sets the internal em and the user em together, as the pair used for converting between the
    // two units.
    EmScaleSetPair(TagDictGetMReal(font_, tag::em), FixedFromInt(TagDictGetLong(font_, tag::UserEm)));
    Obj encoding = TagDictGet(font_, tag::Encoding);
    // Maps glyph names to their index in the encoding, so that the names printed by fontTools can
    // be turned into character codes. Entries that are not strings have no name and are skipped.
    for (int32_t code = 0, n = PsOpLength(encoding); code < n; ++code)
      if (Obj name = PsOpGet(encoding, code); name && ObjectIsKindOf(name, kClass_MString))
        numbers_[MStrText(name)] = code;
    return true;
  }
  // The final 0 asks for an existing glyph only. A missing one gives null, which the failure test
  // uses to see whether a pass has made a glyph.
  Obj Glyph(int32_t code) const { return FontGetChar(font_, code, nullptr, 0); }
  Fixed Width(int32_t code) const { return TagDictGetMReal(Glyph(code), tag::width); }
  FixRect Box(int32_t code) const {
    FixRect b;
    CharGetBBox(Glyph(code), &b);
    return b;
  }
  Fixed Left(int32_t code) const { return Box(code).left; }
  // The right sidebearing is not stored. It is the width less the right edge of the box, so a
  // wider glyph with the same outline gains exactly the added width on this side.
  Fixed Right(int32_t code) const { return Width(code) - Box(code).right; }
  // Finds the document's list for a tag and makes an empty one on first use. The new list is
  // adopted by the document, so the pointer returned here is borrowed.
  Obj List(uint16_t t) {
    Obj list = TagDictGet(doc_, t);
    if (!list) {
      TagDictPutObj(doc_, t, kTagPutAdopt, NewEquivalenceList());
      list = TagDictGet(doc_, t);
    }
    return list;
  }
  // Appends a row and returns the item, which the caller may go on filling while it is in the
  // list; the kerning test adds its members that way.
  Obj AddRow(uint16_t t, int32_t base, Fixed offset, int32_t flags, const std::u32string& members) {
    Obj item = NewEquivalenceItem(base, offset, flags);
    for (char32_t c : members) Send<sel::MEAddChar_t>(item, static_cast<int32_t>(c));
    MListInsLast(List(t), item);
    return item;
  }
  // A width change as the width command announces it.
  void SetWidth(int32_t code, Fixed width) {
    // The new width must be in place before the announcement, because the pass started by it reads
    // the width from the glyph.
    TagDictPutMReal(Glyph(code), tag::width, 0, width);
    Send<sel::DMDictChanged_t>(man_, Glyph(code), TagNameOf(tag::width), 3);
  }
  // A pass marks the glyphs and rows it has dealt with: the top bit of a glyph's flags and
  // kMEVisited on an item. A mark left behind would make a later pass skip that glyph or row, so
  // the tests check after a pass that none remain.
  void ExpectNoMarks() {
    Send<sel::LODictForAll_t>(
        TagDictGet(font_, tag::chars),
        [](int32_t, Obj ch, intptr_t, Obj) {
          // Cast to unsigned because the mark is the sign bit of a 32-bit value.
          EXPECT_EQ(static_cast<uint32_t>(TagDictGetLong(ch, tag::flags)) & 0x80000000u, 0u)
              << TagDictGetLong(ch, tag::charNum);
        },
        0, false);
    for (uint16_t t : {tag::MetEqu, tag::KernEqu1, tag::KernEqu2})
      if (Obj list = TagDictGet(doc_, t))
        for (int32_t i = 0; i < MListSize(list); ++i) EXPECT_EQ(MEFlags(MListAt(list, i)) & kMEVisited, 0);
  }
  Obj doc_ = nullptr, man_ = nullptr, font_ = nullptr;
  std::map<std::string, int32_t> numbers_;
};

// The steps build on each other: the widths and rows left by one are the starting point of the
// next.
TEST_F(EquivalenceFontTest, MetricRowsOnLiberationSans) {
  std::string path;
  KIP_REQUIRE_FONT(path, "LiberationSans-Regular.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  ASSERT_TRUE(Load(path));
  // fontTools' advance and xMin, xMax of A.
  bool ran = false;
  const std::string out = kip::testing::RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
g = f["glyf"]["A"]
print(f["head"].unitsPerEm, f["hmtx"]["A"][0], g.xMin, g.xMax)
)",
                                                        {path}, &ran);
  ASSERT_TRUE(ran) << out;
  double upm = 0, advance = 0, xMin = 0, xMax = 0;
  std::istringstream(out) >> upm >> advance >> xMin >> xMax;
  const double em = FixedToDouble(TagDictGetMReal(font_, tag::em));
  // Converts an internal value to the font file's own units, so it can be compared with fontTools'
  // numbers.
  auto user = [&](Fixed v) { return FixedToDouble(v) * upm / em; };
  // Checks the loaded font before any change, so a scaling error shows up here and not as a
  // propagation error.
  ASSERT_NEAR(user(Left('A')), xMin, 0.01);
  ASSERT_NEAR(user(Width('A')), advance, 0.01);

  const std::u32string accentedA = U"\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5";
  const std::u32string accentedO = U"\u00D2\u00D3\u00D4\u00D5\u00D6";
  // Row 0 links to the base only and carries both sidebearings without an offset. Row 1 links all
  // its glyphs and makes each member 10 percent wider than O.
  AddRow(tag::MetEqu, 'A', 0, kMELeftSidebearing | kMERightSidebearing | kMELinkToBase | kMEOffsetUnits, accentedA);
  AddRow(tag::MetEqu, 'O', F(10), kMEWidth | kMELinkAll | kMEOffsetPercent, accentedO);

  // The width command on A: every member takes A's sidebearings.
  const Fixed wider = Width('A') + DoubleToFixed(100 * em / upm);
  SetWidth('A', wider);
  for (char32_t c : accentedA) {
    EXPECT_EQ(Left(c), Left('A')) << static_cast<int>(c);
    EXPECT_EQ(Right(c), Right('A')) << static_cast<int>(c);
    EXPECT_NEAR(user(Left(c)), xMin, 0.01);
    // Only the width of A grew, by 100 units, so its left side stays at xMin and its right side
    // becomes advance + 100 - xMax. The members have to show the same two values.
    EXPECT_NEAR(user(Right(c)), advance + 100 - xMax, 0.02);
  }
  ExpectNoMarks();

  // A member of a link-all row: the base from it (reverse), then the rest.
  const Fixed oWidth = Width('O');
  // Ö is a member, so O is worked out backwards by dividing by 1.1: a member of 110 would make the
  // base 100. The other members then get 1.1 times the new O.
  SetWidth(0xD6, oWidth);  // Ö as wide as O
  const Fixed base = Width('O');
  EXPECT_EQ(base, FixedDiv(oWidth, FixedDiv(F(10), F(100)) + kFixedOne));
  for (char32_t c : accentedO) {
    if (c == 0xD6) {
      // Going forward again from the rounded base could miss the width just set by a small
      // fraction, so the glyph that started the pass must keep its exact value.
      EXPECT_EQ(Width(c), oWidth) << "the changed member itself is left alone";
      continue;
    }
    EXPECT_EQ(Width(c), MetricEquTransform(base, F(10), kMEOffsetPercent, false)) << static_cast<int>(c);
  }
  ExpectNoMarks();

  // Rows sharing glyphs: A's row reaches Å, whose own row reaches A again;
  // each row applies once and the pass ends.
  AddRow(tag::MetEqu, 0xC5, 0, kMEWidth | kMELinkAll | kMEOffsetUnits, U"A\u00C0");
  Obj list = TagDictGet(doc_, tag::MetEqu);
  SetWidth('A', wider + kFixedOne * 8);
  EXPECT_EQ(Width(0xC5), Width('A'));
  EXPECT_EQ(Left(0xC0), Left('A'));
  ExpectNoMarks();
  EXPECT_FALSE(MetricEquivalencePassRunning());

  // A changed glyph whose row has neither link applies nothing.
  MListDelIndex(list, 2);
  // Index 2 was the Å row, which is now gone. Row 1 keeps its width and percent flags and loses
  // only its link, so nothing but the missing link can hold the change back.
  MESetFlags(MListAt(list, 1), kMEWidth | kMEOffsetPercent);
  const Fixed before = Width(0xD2);
  SetWidth('O', oWidth * 2);
  EXPECT_EQ(Width(0xD2), before);
  // Every row (-1) as OK in the dialog applies them.
  ApplyMetricEquivalences(list, font_, man_, -1);
  // With -1 the link flags do not matter: Ò becomes 1.1 times the doubled O although its row is
  // still unlinked.
  EXPECT_EQ(Width(0xD2), MetricEquTransform(oWidth * 2, F(10), kMEOffsetPercent, false));
  ExpectNoMarks();
}

// A failure leaves the pass in the middle, with marks set and the running state on. Both must be
// cleared on the way out, or later passes would skip rows.
TEST_F(EquivalenceFontTest, AFailureInsideAPassClearsTheMarks) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  doc_ = doc;
  man_ = ObjectRetain(NewKipDocMan(doc_));
  DocSetDM(doc_, man_);
  font_ = TagDictGet(doc_, tag::font);
  // The final 1 makes the glyph if the font lacks it.
  Obj a = FontGetChar(font_, 'A', nullptr, 1);
  TagDictPutMReal(a, tag::width, 0, F(100));
  // A manager that cannot take the change announcement fails the pass
  // after the first member changed.
  AddRow(tag::MetEqu, 'A', 0, kMEWidth | kMELinkToBase | kMEOffsetUnits, U"BC");
  AddRow(tag::MetEqu, 'B', 0, kMEWidth | kMELinkAll | kMEOffsetUnits, U"E");
  // A string object stands where the manager belongs. The width of B is written first and then
  // announced, and the announcement is what fails.
  Obj notAManager = ObjectRetain(NewMStringValue("x"));
  const CaughtFailure f = CatchFailure([&] { ApplyMetricEquivalences(List(tag::MetEqu), font_, notAManager, 'A'); });
  ObjectRelease(notAManager);
  EXPECT_TRUE(f.failed);
  ASSERT_NE(Glyph('B'), nullptr) << f.code;
  // The member changed before the failure keeps its new width; the pass is not rolled back.
  EXPECT_EQ(Width('B'), F(100));
  EXPECT_FALSE(MetricEquivalencePassRunning());
  ExpectNoMarks();
  // The next pass runs every row again.
  const CaughtFailure again = CatchFailure([&] { ApplyMetricEquivalences(List(tag::MetEqu), font_, man_, 'A'); });
  EXPECT_FALSE(again.failed) << again.code;
  ASSERT_NE(Glyph('C'), nullptr);
  EXPECT_EQ(Width('C'), F(100));
  EXPECT_EQ(Glyph('E'), nullptr) << "B did not change in this pass";
  ApplyMetricEquivalences(List(tag::MetEqu), font_, man_, 'B');
  ASSERT_NE(Glyph('E'), nullptr) << "a member missing from the font is made";
  EXPECT_EQ(Width('E'), F(100));
  ExpectNoMarks();
}

// Turns each class pair of the subtable into one row, keeps a single seed pair per row, and
// expects the equivalences to rebuild the full expansion.
TEST_F(EquivalenceFontTest, KerningClassesOnDejaVuSans) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  bool ran = false;
  // The first class-pair subtable of the horizontal kerning: per class pair
  // (classes other than 0) its members and value, then the expansion.
  const std::string out = kip::testing::RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
gpos = f["GPOS"].table
sub = None
for lookup in gpos.LookupList.Lookup:
    for st in lookup.SubTable:
        if lookup.LookupType == 9:
            if st.ExtensionLookupType != 2: continue
            st = st.ExtSubTable
        elif lookup.LookupType != 2: continue
        if st.Format == 2:
            sub = st
            break
    if sub: break
cov = sub.Coverage.glyphs
c1 = {}
for g in cov:
    c = sub.ClassDef1.classDefs.get(g, 0)
    if c: c1.setdefault(c, []).append(g)
c2 = {}
for g, c in sub.ClassDef2.classDefs.items():
    if c: c2.setdefault(c, []).append(g)
for a, firsts in sorted(c1.items()):
    rec = sub.Class1Record[a]
    for b, seconds in sorted(c2.items()):
        v = rec.Class2Record[b].Value1
        x = getattr(v, "XAdvance", 0) or 0 if v else 0
        if x:
            print("row", x, " ".join(firsts), "|", " ".join(seconds))
)",
                                                        {path}, &ran);
  ASSERT_TRUE(ran) << out;
  ASSERT_TRUE(Load(path));
  struct Row {
    // One class pair: its kerning value and the codes of its first and second glyphs.
    int32_t value;
    std::vector<int32_t> first, second;
  };
  std::vector<Row> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    Row r;
    // A printed line is the word "row", the value, the first names, a bar and the second names.
    // The bar switches the side being filled.
    words >> w >> r.value;
    bool right = false;
    while (words >> w) {
      if (w == "|") {
        right = true;
        continue;
      }
      auto it = numbers_.find(w);
      // Names that the encoding does not hold have no code and are left out. A row with an empty
      // side could produce no pair and is dropped below.
      if (it == numbers_.end()) continue;
      (right ? r.second : r.first).push_back(it->second);
    }
    if (r.first.empty() || r.second.empty()) continue;
    rows.push_back(r);
  }
  ASSERT_GT(rows.size(), 10u) << out.substr(0, 400);
  Obj kern = TagDictGet(font_, tag::kernPairs);
  std::map<std::pair<int32_t, int32_t>, Fixed> expected;
  // The two lists are matched by index, so both items of a class pair have to be added together,
  // even when the same first class returns in several rows. The classes on each side do not
  // overlap, so no pair of glyphs gets two different values.
  for (const Row& r : rows) {
    Obj a = AddRow(tag::KernEqu1, 0, 0, kMELinkAll, U"");
    Obj b = AddRow(tag::KernEqu2, 0, 0, kMELinkAll, U"");
    for (int32_t c : r.first) Send<sel::MEAddChar_t>(a, c);
    for (int32_t c : r.second) Send<sel::MEAddChar_t>(b, c);
    for (int32_t f : r.first)
      for (int32_t s : r.second) expected[{f, s}] = FixedFromInt(r.value);
    // One pair per class pair is left.
    Send<sel::PutPair_t>(kern, r.first.back(), r.second.back(), FixedFromInt(r.value));
  }
  // The table was empty after loading, so this counts only the seeds.
  const int32_t seeded = KerningPairCount(kern);
  // Reads the table into a map for comparison. The first code is cut to its low 16 bits so that
  // the keys match the plain codes in the expected map.
  auto pairs = [&] {
    std::map<std::pair<int32_t, int32_t>, Fixed> got;
    Send<sel::PairForAll_t>(
        kern,
        [](int32_t f, int32_t s, Fixed v, void* d, Obj) {
          (*static_cast<std::map<std::pair<int32_t, int32_t>, Fixed>*>(d))[{f & 0xFFFF, s}] = v;
        },
        static_cast<void*>(&got), false);
    return got;
  };
  // Without "Create new kerning pairs" nothing is added.
  ApplyAllKernEquivalences(List(tag::KernEqu1), List(tag::KernEqu2), font_, man_, false);
  EXPECT_EQ(KerningPairCount(kern), seeded);
  ApplyAllKernEquivalences(List(tag::KernEqu1), List(tag::KernEqu2), font_, man_, true);
  // The maps must be equal both ways: missing pairs and surplus pairs fail alike.
  EXPECT_TRUE(pairs() == expected) << pairs().size() << " pairs against " << expected.size();

  // A changed pair through the document manager: its class follows; a
  // vertical pair's change stays among the vertical pairs.
  TagDictPutLong(doc_, tag::flags, 0, 1);
  const Row& r = rows.front();
  int32_t key = 0;
  // The manager is told which pair changed by a single key made from both codes, passed as a
  // number object.
  ASSERT_TRUE(KernPairKey(r.first.front(), r.second.front(), &key));
  // This changes the first pair of the row, while the seed was the last. The new value has to
  // reach the whole class pair from any of its pairs.
  Send<sel::PutPair_t>(kern, r.first.front(), r.second.front(), F(-7));
  Obj number = ObjectRetain(NewXIntegerValue(key));
  Obj fontFact = InternMName("Font");
  PostFact(fontFact, font_);
  Send<sel::DMDictChanged_t>(man_, kern, number, 3);
  for (int32_t f : r.first)
    for (int32_t s : r.second) EXPECT_EQ(Send<sel::GetPair_t>(kern, f, s), F(-7));
  Obj vert = TagDictGet(font_, tag::vertKernPairs);
  // A copy of the horizontal pairs taken before the vertical change, to show that the announcement
  // for one table leaves the other alone.
  const auto horizontal = pairs();
  Send<sel::PutPair_t>(vert, r.first.front(), r.second.front(), F(3));
  Send<sel::DMDictChanged_t>(man_, vert, number, 3);
  EXPECT_TRUE(pairs() == horizontal);
  EXPECT_EQ(Send<sel::GetPair_t>(vert, r.first.back(), r.second.back()), F(3));
  // Deleting the pair (value 0) removes the class's pairs.
  Send<sel::PairRemove_t>(kern, r.first.front(), r.second.front());
  TagDictPutLong(doc_, tag::flags, 0, 0);
  Send<sel::DMDictChanged_t>(man_, kern, number, 3);
  for (int32_t f : r.first)
    for (int32_t s : r.second) EXPECT_FALSE(Send<sel::PairKnown_t>(kern, f, s));
  // Takes the font off the board before the name is released, so the fact does not outlast the
  // test.
  PostFact(fontFact, nullptr);
  ObjectRelease(fontFact);
  ObjectRelease(number);
}

}  // namespace
}  // namespace kip
