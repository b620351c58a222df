// Glyph classes: class texts and the per-class blocks, member lists,
// copying, feature-file class definitions (parsed back by fontTools'
// feaLib), class kerning flattened and compacted.  DejaVuSans's two GPOS
// PairPos format-2 subtables are the real-font case: fontTools' expansion
// of every non-zero class pair is the oracle.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "font_oracles.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_send.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

// Exercises glyph classes from their text form to the kerning they produce: parsing, per-class
// records, flattening class kerning into glyph pairs, compacting it again and writing feature-file
// definitions. Small fonts built by name give expected results that can be worked out by hand,
// with SetClasses declaring classes and Kern setting pairs between named glyphs. Kerning belongs
// to a class through its key glyph, so a pair set between two keys stands for every combination of
// members unless a glyph has its own. The last test repeats the cycle on a real font and compares
// it with fontTools.
const std::string kData = KIP_TEST_DATA_DIR;

std::unique_ptr<FONT> NamedClasses(std::initializer_list<const char*> names) {
  auto font = std::make_unique<FONT>(1);
  for (const char* n : names) {
    auto* g = new GLYPH(1);
    g->SetName(n, 0);
    font->AppendGlyph(g);
  }
  return font;
}

// Kern and the tests pass the result straight to GetGlyph, so the name has to exist in the font.
int Index(FONT& f, const char* name) {
  int i = -1;
  f.FindGlyphByName(name, &i, 0);
  return i;
}

void Kern(FONT& f, const char* left, const char* right, int value) {
  f.GetGlyph(Index(f, left))->SetKernPair(Index(f, right), value, 0, 1);
}

// Classes with their kerning sides ('L', 'R', 'B' both, ' ' none).
void SetClasses(FONT& f, std::initializer_list<std::pair<const char*, char>> classes) {
  // Replaces whatever classes were there. Texts and records are pushed in step, so record i always
  // describes class i.
  f.classes.clear();
  std::vector<KERNCLASSREC> records;
  for (const auto& c : classes) {
    f.classes.emplace_back(c.first);
    KERNCLASSREC r;
    r.left = c.second == 'L' || c.second == 'B';
    r.right = c.second == 'R' || c.second == 'B';
    records.push_back(r);
  }
  f.SetKerningClasses(records);
}

// Turns the flattened kerning into text such as "A/V=-80 A/W=-80". Nothing is sorted here, so the
// expected strings also pin down the order in which FlattenKerning delivers its pairs.
std::string Flat(FONT& f, int flags = 0, int maxPairs = 0, std::vector<uint32_t> codes = {}) {
  DYNARRAY<FLATKERNPAIR> pairs;
  f.FlattenKerning(&pairs, flags, maxPairs, codes.data(), static_cast<int>(codes.size()));
  std::string out;
  for (int i = 0; i < pairs.Count(); ++i) {
    const FLATKERNPAIR& p = *pairs.At(i);
    if (!out.empty()) out += ' ';
    out += std::string(f.GetGlyph(p.left)->GetName()) + "/" + f.GetGlyph(p.right)->GetName() + "=" +
           std::to_string(p.values[0]);
  }
  return out;
}

TEST(ClassTexts, NamesKeysAndGlyphLists) {
  char out[64];
  struct KeyCase {
    const char* text;
    int answer;
    const char* key;
  } keys[] = {
      {"_A: A Agrave' Aacute", 1, "Agrave"},
      {"_A: A Agrave", 1, "A"},
      {"_A:", 0, ""},
      {"_A: ' B", 1, "'"},  // a lone apostrophe is no mark
      {"no colon", 0, ""},
  };
  for (const KeyCase& c : keys) {
    // Clears what the previous case left, so a key that is not written cannot pass by accident.
    out[0] = 0;
    EXPECT_EQ(FONT::ClassKeyGlyph(out, sizeof out, c.text), c.answer) << c.text;
    if (c.answer) EXPECT_STREQ(out, c.key) << c.text;
  }
  FONT::ClassName(out, sizeof out, "_A: A");
  EXPECT_STREQ(out, "_A");
  FONT::ClassName(out, sizeof out, "no colon");
  EXPECT_STREQ(out, "");
  // A buffer of 3 holds two characters and the terminator, so the name is cut to "_A".
  FONT::ClassName(out, 3, "_ABCDE: A");
  EXPECT_STREQ(out, "_A");
  EXPECT_EQ(FONT::ClassKeyGlyph(nullptr, 8, "_A: A"), 0);

  auto f = NamedClasses({"a", "b", "c"});
  struct ListCase {
    const char* text;
    int marked;
    std::vector<int32_t> glyphs;
  } lists[] = {
      {"a b' c", 1, {0, 1, 2}},
      {"a x' c", 0, {0, 2}},
      {"c,a;\tb\r\n", 0, {2, 0, 1}},
      {"x y", -1, {}},
      {"", 0, {}},
  };
  for (const ListCase& c : lists) {
    DYNARRAY<int32_t> got;
    // The answer is the marked glyph's position in the resulting list: b' gives 1. It is 0 when no
    // mark counts, as with the unknown x', and -1 when there are names but none is in the font.
    EXPECT_EQ(f->ParseGlyphList(&got, c.text), c.marked) << c.text;
    EXPECT_EQ(std::vector<int32_t>(got.Data(), got.Data() + got.Count()), c.glyphs) << c.text;
  }

  struct ClassKeyCase {
    const char* text;
    int answer;
    std::vector<int32_t> members;
  } classKeys[] = {
      {"_A: a' b c", 0, {0, 1, 2}},
      {"_A: a b c'", 2, {0, 1, 2}},
      {"A: a' b", -1, {0, 1}},
      {"name", -1, {}},
      {".m: x y", -1, {}},
  };
  for (const ClassKeyCase& c : classKeys) {
    DYNARRAY<int32_t> got;
    // A class gets a key only with a "_" or "." name and at least one known member. "A: a' b"
    // answers -1, yet its members are still delivered, so the list must not be taken as proof of a
    // key.
    EXPECT_EQ(f->ClassKey(&got, c.text), c.answer) << c.text;
    EXPECT_EQ(std::vector<int32_t>(got.Data(), got.Data() + got.Count()), c.members) << c.text;
  }
}

TEST(ClassTexts, FindMarkAndBlocks) {
  auto f = NamedClasses({"A", "B", "X"});
  f->classes = {"_A: A' B", "_X: A", "A: A", ".m: X'"};
  EXPECT_EQ(f->FindClass("_X"), 1);
  EXPECT_EQ(f->FindClass("_Y"), -1);
  EXPECT_EQ(f->FindClass(nullptr), -1);
  f->MarkClassGlyphs();
  const DYNARRAY<int32_t>& aux = f->GetGlyph(0)->auxValues;
  // A is the marked key of class 0 and, as first glyph, the default key of class 1. Class 2 also
  // lists it but has no prefix, so it adds nothing.
  EXPECT_EQ(std::vector<int32_t>(aux.Data(), aux.Data() + aux.Count()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(f->GetGlyph(2)->auxValues.Count(), 1);

  // Kerning records: only "_" classes with a side are kept.
  std::vector<KERNCLASSREC> records(4);
  records[0] = {1, 0, -7, -1};
  records[1] = {0, 1, 0, -1};
  records[2] = {1, 1, 5, -1};
  f->SetKerningClasses(records);
  std::vector<KERNCLASSREC> back;
  f->GetKerningClasses(&back);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(std::tie(back[0].left, back[0].right, back[0].value), std::make_tuple(1, 0, -7));
  EXPECT_EQ(std::tie(back[1].left, back[1].right), std::make_tuple(0, 1));
  // Record 2 belonged to "A: A", which has no "_", so it comes back as zeros despite the 1, 1, 5
  // stored above.
  EXPECT_EQ(std::tie(back[2].left, back[2].right, back[2].value), std::make_tuple(0, 0, 0));

  std::vector<METRICSCLASSREC> metrics(4);
  metrics[3].left = 1;
  metrics[3].width = 1;
  metrics[3].value = 12;
  metrics[3].value2 = -3;
  metrics[3].mode = 2;
  f->SetMetricsClasses(metrics);
  std::vector<METRICSCLASSREC> mback;
  f->GetMetricsClasses(&mback);
  // The record for .m returns with fromAssistance set although the test never set it; class 0,
  // with no stored record, reads 0.
  EXPECT_EQ(std::tie(mback[3].left, mback[3].right, mback[3].width, mback[3].value, mback[3].value2, mback[3].mode,
                     mback[3].fromAssistance),
            std::make_tuple(1, 0, 1, 12, -3, 2, 1));
  EXPECT_EQ(mback[0].fromAssistance, 0);
  f->SetMetricsClasses(std::vector<METRICSCLASSREC>(4));
  // Records that are all defaults store nothing, so the block ends up empty.
  EXPECT_TRUE(f->classFlagsA.empty());

  // A block whose count exceeds its bytes reads what is there and stops.
  BYTESTREAM s;
  s.Allocate(64);
  s.SetGrowable(true);
  // The count claims 0x7FFFFFFF entries, but only one follows: name, flags and value.
  s.PutInt(0x7FFFFFFF);
  s.PutString("_X");
  s.PutInt(0x800);
  s.PutInt(3);
  f->classFlagsB.assign(s.Data(), s.Data() + s.Tell());
  f->GetKerningClasses(&back);
  // The entry is matched by name, so _X lands in record 1, and flag 0x800 gives it the right side.
  EXPECT_EQ(std::tie(back[1].right, back[1].value), std::make_tuple(1, 3));
}

TEST(ClassKerning, FlattenCases) {
  auto f = NamedClasses({"A", "Aacute", "V", "W", "T", "o"});
  SetClasses(*f, {{"_A: A' Aacute", 'L'}, {"_V: V' W", 'R'}});
  Kern(*f, "A", "V", -80);
  // Two left members times two right members give four pairs from the single key pair A/V.
  EXPECT_EQ(Flat(*f), "A/V=-80 A/W=-80 Aacute/V=-80 Aacute/W=-80");

  // A glyph's own pair overrides the class pair (a member's pair with a
  // right key spreads over the right class); a glyph's own zero pair
  // removes it (and a zero pair sorting first is no exception).
  Kern(*f, "Aacute", "V", -60);
  EXPECT_EQ(Flat(*f), "A/V=-80 A/W=-80 Aacute/V=-60 Aacute/W=-60");
  Kern(*f, "A", "W", 0);
  EXPECT_EQ(Flat(*f), "A/V=-80 Aacute/V=-60 Aacute/W=-60");

  // Glyph by class and class by glyph.
  Kern(*f, "T", "V", -30);
  Kern(*f, "A", "o", -10);
  // T is in no left class, so T/V spreads only over V and W; o is in no right class, so A/o
  // spreads only over A and Aacute.
  EXPECT_EQ(Flat(*f), "A/V=-80 A/o=-10 Aacute/V=-60 Aacute/W=-60 Aacute/o=-10 T/V=-30 T/W=-30");

  // The limit keeps the largest pairs; the filter the pairs inside the page.
  EXPECT_EQ(Flat(*f, kFlattenLimit, 2), "A/V=-80 Aacute/V=-60");
  f->GetGlyph(Index(*f, "A"))->AddUnicode('A');
  f->GetGlyph(Index(*f, "V"))->AddUnicode('V');
  f->GetGlyph(Index(*f, "W"))->AddUnicode('W');
  // Aacute has no code and drops out with its pairs, and A/W was already removed by its zero,
  // which leaves A/V. The codes are passed out of order on purpose of the check: the result does
  // not depend on their being sorted.
  EXPECT_EQ(Flat(*f, kFlattenUnicodeFilter, 0, {'W', 'V', 'A'}), "A/V=-80");

  // A class pair of zeros gives nothing, and the own zero pair that sorts
  // first is dropped like any other; no classes, only the own pairs.
  auto g = NamedClasses({"A", "Aacute", "V", "W"});
  SetClasses(*g, {{"_A: A' Aacute", 'L'}, {"_V: V' W", 'R'}});
  Kern(*g, "A", "V", 0);
  EXPECT_EQ(Flat(*g), "");
  g->classes.clear();
  // The kerning records go along with the class texts. What is left is the glyphs' own pairs, of
  // which A/V is zero and is dropped.
  g->classFlagsB.clear();
  Kern(*g, "W", "A", 15);
  EXPECT_EQ(Flat(*g), "W/A=15");
}

TEST(ClassKerning, CopyCompactAndMembership) {
  auto f = NamedClasses({"A", "Aacute", "V", "W", "T"});
  SetClasses(*f, {{"_A: A' Aacute", 'L'}, {"_V: V' W", 'R'}});
  Kern(*f, "A", "V", -80);
  Kern(*f, "Aacute", "V", -80);
  Kern(*f, "T", "V", -40);
  Kern(*f, "T", "W", -40);
  auto copy = NamedClasses({"A", "Aacute", "V", "W", "T"});
  copy->CopyClassesFrom(f.get());
  EXPECT_EQ(copy->classes, f->classes);
  EXPECT_EQ(copy->classFlagsB, f->classFlagsB);
  // Copying from a font without classes empties the target instead of leaving the old ones. The
  // temporary font lives until the end of this statement, so its pointer stays valid during the
  // call.
  copy->CopyClassesFrom(NamedClasses({}).get());
  EXPECT_TRUE(copy->classes.empty());
  EXPECT_TRUE(copy->classFlagsB.empty());

  const std::string before = Flat(*f);
  f->CompactClassKerning(0);
  // Aacute/V equals the class value -80 and is redundant. T keeps one pair, since T/V = -40
  // already covers W.
  EXPECT_EQ(f->GetGlyph(Index(*f, "Aacute"))->KernPairCount(), 0);
  EXPECT_EQ(f->GetGlyph(Index(*f, "T"))->KernPairCount(), 1);
  // Compacting must not change the effective kerning here, because every removed pair equalled the
  // one that replaces it.
  EXPECT_EQ(Flat(*f), before);

  // With 0x01 a member's differing value stays.
  Kern(*f, "Aacute", "V", -60);
  f->CompactClassKerning(1);
  EXPECT_EQ(f->GetGlyph(Index(*f, "Aacute"))->KernPairCount(), 1);
  // With 0 the pair goes even though -60 differs from the class's -80, so this mode can change the
  // kerning.
  f->CompactClassKerning(0);
  EXPECT_EQ(f->GetGlyph(Index(*f, "Aacute"))->KernPairCount(), 0);

  auto flags = f->ClassMembershipFlags(nullptr);
  ASSERT_NE(flags, nullptr);
  const uint8_t expected[] = {kKeyOfLeft, kMemberOfLeft, kKeyOfRight, kMemberOfRight, 0};
  for (int g = 0; g < 5; ++g) EXPECT_EQ(flags[g], expected[g]) << g;
  // A font without classes gets nullptr instead of an array of zeros, so callers have to check
  // before indexing by glyph.
  EXPECT_EQ(NamedClasses({"A"})->ClassMembershipFlags(nullptr), nullptr);

  DYNARRAY<int32_t> keyOf, memberOf;
  f->classes.push_back("_A2: A' A Aacute");
  f->ClassesWithGlyph(&keyOf, 0, &memberOf, '_');
  // A is key of classes 0 and 2. In _A2 it is listed a second time without the mark, which makes
  // it a member there too, while in _A it is only the key.
  EXPECT_EQ(std::vector<int32_t>(keyOf.Data(), keyOf.Data() + keyOf.Count()), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(std::vector<int32_t>(memberOf.Data(), memberOf.Data() + memberOf.Count()), (std::vector<int32_t>{2}));
}

TEST(ClassKerning, DefinitionsSkipHostileNames) {
  auto f = NamedClasses({"A", "Aacute"});
  f->classes = {"_A: A' Aacute", ".m: A",           "none", "_E:   ", "bad;name: A",
                "_C\nD: A",       "_B: A x;y ]z @x " + std::string(64, 'n')};
  std::ostringstream out;
  std::vector<std::string> skipped;
  EXPECT_EQ(f->WriteClassDefinitions(out, &skipped), 2);
  // The semicolon in "x;y" acts as a separator, giving x and y. .m is left out under the default
  // preferences, and "none" and the empty _E are dropped without being reported as skipped.
  EXPECT_EQ(out.str(), "@_A=[A  Aacute];\n@_B=[A x y];\n");
  EXPECT_EQ(skipped, (std::vector<std::string>{"bad;name", "_C\nD", "]z", "@x", std::string(64, 'n')}));
  // What is written still parses as feature text.
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string parsed = testsupport::RunPython(R"(
import io, sys
from fontTools.feaLib.parser import Parser
doc = Parser(io.StringIO(sys.argv[1])).parse()
print(len(doc.statements))
)",
                                                    {out.str()});
  EXPECT_EQ(parsed, "2\n");
  ScopedEnginePrefs prefs;
  prefs->writeMetricsClasses = 1;
  std::ostringstream withMetrics;
  // With the preference on, .m is written as well, so the count rises from 2 to 3.
  EXPECT_EQ(f->WriteClassDefinitions(withMetrics), 3);
  EXPECT_NE(withMetrics.str().find("@.m=[A];\n"), std::string::npos);
}

// The transfer sender expands class kerning into the flat pairs it sends.
TEST(ClassKerning, SenderSendsFlatPairs) {
  auto f = NamedClasses({"A", "Aacute", "V", "W"});
  SetClasses(*f, {{"_A: A' Aacute", 'L'}, {"_V: V' W", 'R'}});
  Kern(*f, "A", "V", -80);
  Kern(*f, "Aacute", "W", -20);
  TRANSFER_LOG log;
  SendFontToTransfer(4, 0, f.get(), &log, 0, nullptr);
  std::vector<std::string> sent;
  for (size_t i = 0; i < log.Count(); ++i) {
    const std::string line = log.Line(i);
    // rfind with position 0 tests only the start of the line, which makes it a prefix check.
    if (line.rfind("add_kerning ", 0) == 0) sent.push_back(line);
  }
  // The numbers are left glyph, right glyph and value. Aacute/W = -20 overrides the class value
  // for W alone, because W is not the key of _V; Aacute/V keeps -80.
  EXPECT_EQ(sent, (std::vector<std::string>{"add_kerning 0 2 -80", "add_kerning 0 3 -80", "add_kerning 1 2 -80",
                                            "add_kerning 1 3 -20"}));
}

// A file that cannot be opened yields an empty string, not an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// DejaVuSans's class kerning, one PairPos subtable at a time.
TEST(ClassKerning, DejaVuSansPairPosClasses) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = testsupport::LoadTestFont(path, 0, 0);
  ASSERT_NE(font, nullptr);
  std::istringstream oracle(testsupport::RunPython(ReadText(kData + "/pairpos_classes.py"), {path}));
  // One subtable as the script prints it: left and right hold the members of each class,
  // classPairs holds class indices with a value, and pairs holds the expanded glyph pairs used as
  // the expected answer.
  struct Subtable {
    std::vector<std::vector<int>> left, right;
    std::vector<std::tuple<int, int, int>> classPairs;
    std::set<std::tuple<int, int, int>> pairs;
  };
  std::vector<Subtable> subtables;
  std::string line;
  while (std::getline(oracle, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    // An S line opens a new subtable and the lines after it fill that one; anything before the
    // first S is ignored.
    if (tag == "S") subtables.emplace_back();
    if (subtables.empty()) continue;
    Subtable& s = subtables.back();
    int a, b, v;
    if (tag == "L" || tag == "R") {
      std::vector<int> members;
      while (in >> a) members.push_back(a);
      (tag == "L" ? s.left : s.right).push_back(members);
    } else if (tag == "K" && in >> a >> b >> v) {
      s.classPairs.emplace_back(a, b, v);
    } else if (tag == "P" && in >> a >> b >> v) {
      s.pairs.emplace(a, b, v);
    }
  }
  ASSERT_EQ(subtables.size(), 2u);

  std::string feaPath = ::kip::testing::TempBase() + "/kip_classes_fea_XXXXXX";
  // mkstemp writes the final name into feaPath itself, so it needs the writable buffer. Only the
  // name is used from here on.
  const int fd = ::mkstemp(feaPath.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (size_t t = 0; t < subtables.size(); ++t) {
    const Subtable& s = subtables[t];
    ASSERT_FALSE(s.pairs.empty());
    // Each subtable is tested alone, so kerning and classes from the font or from the previous
    // round have to go first.
    font->ClearAllKerning();
    font->classes.clear();
    std::vector<KERNCLASSREC> records;
    std::map<std::string, std::vector<std::string>> expectedClasses;
    // Builds a text such as "_L0: A' B" with the first member as key. Text and record are added
    // together to keep their positions equal, and the names are kept for the feaLib comparison at
    // the end.
    auto addClass = [&](const std::string& name, const std::vector<int>& members, bool left) {
      std::string text = name + ":";
      for (size_t i = 0; i < members.size(); ++i) {
        text += std::string(" ") + font->GetGlyph(members[i])->GetName() + (i == 0 ? "'" : "");
        expectedClasses[name].push_back(font->GetGlyph(members[i])->GetName());
      }
      font->classes.push_back(text);
      KERNCLASSREC r;
      (left ? r.left : r.right) = 1;
      records.push_back(r);
    };
    for (size_t i = 0; i < s.left.size(); ++i) addClass("_L" + std::to_string(i), s.left[i], true);
    for (size_t i = 0; i < s.right.size(); ++i) addClass("_R" + std::to_string(i), s.right[i], false);
    font->SetKerningClasses(records);
    for (const auto& [l, r, v] : s.classPairs) {
      // Only the two key glyphs, the first of each class, get the pair; flattening has to supply
      // all the other members.
      font->GetGlyph(s.left[l][0])->SetKernPair(s.right[r][0], v, 0, 1);
    }

    DYNARRAY<FLATKERNPAIR> flat;
    font->FlattenKerning(&flat, 0, 0, nullptr, 0);
    std::set<std::tuple<int, int, int>> got;
    for (int i = 0; i < flat.Count(); ++i) got.emplace(flat.At(i)->left, flat.At(i)->right, flat.At(i)->values[0]);
    // The set drops duplicates, so equal sizes show that no pair was delivered twice.
    EXPECT_EQ(static_cast<size_t>(flat.Count()), got.size()) << "subtable " << t;
    EXPECT_TRUE(got == s.pairs) << "subtable " << t << ": " << got.size() << " pairs, fontTools " << s.pairs.size();

    // Copying each key pair onto the members, then compacting, gives the
    // key-only pairs back.
    for (const auto& [l, r, v] : s.classPairs) {
      // Every member now carries the same value as its key, which makes all but the key pairs
      // redundant for compacting.
      for (int a : s.left[l]) {
        for (int b : s.right[r]) font->GetGlyph(a)->SetKernPair(b, v, 0, 1);
      }
    }
    font->CompactClassKerning(0);
    int kept = 0;
    for (int g = 0; g < font->GlyphCount(); ++g) kept += font->GetGlyph(g)->KernPairCount();
    // One pair per class pair must remain, and the loop below checks that it sits between the two
    // keys with its value unchanged.
    EXPECT_EQ(kept, static_cast<int>(s.classPairs.size())) << "subtable " << t;
    for (const auto& [l, r, v] : s.classPairs) {
      const GLYPH* key = font->GetGlyph(s.left[l][0]);
      const int p = key->FindKernPair(s.right[r][0]);
      ASSERT_GE(p, 0);
      EXPECT_EQ(key->GetKernValue(p, 0), v);
    }

    // The class definitions read back through feaLib.
    std::ofstream(feaPath) << [&] {
      // The temporary stream replaces the previous round's text and is closed when the whole
      // statement ends, so the file is complete before Python opens it.
      std::ostringstream fea;
      EXPECT_EQ(font->WriteClassDefinitions(fea), static_cast<int>(font->classes.size()));
      return fea.str();
    }();
    const std::string parsed = testsupport::RunPython(R"(
import sys
from fontTools.feaLib.parser import Parser
doc = Parser(sys.argv[1]).parse()
for s in doc.statements:
    print(s.name, " ".join(s.glyphSet()))
)",
                                                      {feaPath});
    std::map<std::string, std::vector<std::string>> classesBack;
    std::istringstream in(parsed);
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string name, glyph;
      words >> name;
      while (words >> glyph) classesBack[name].push_back(glyph);
    }
    // Members are compared as ordered lists, so a changed glyph order fails as well as a missing
    // glyph.
    EXPECT_TRUE(classesBack == expectedClasses) << "subtable " << t << ": " << classesBack.size() << " classes";
  }
  std::remove(feaPath.c_str());
}

}  // namespace
}  // namespace eng
