// Feature text from hand-built layouts: statements of every subtable kind,
// the script and language walk, lookup flags, names the syntax cannot
// carry, both compilers on the result; splitting, word utilities, the kern
// feature and the GDEF image.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "kip/testing/oracles.h"
#include "support/layout_fixture.h"
#include "support/oracle_run.h"

namespace eng {
namespace {

namespace feature_text_test {
using namespace testing;  // NOLINT: the fixture glyphs

// Adjacent literals are joined at compile time, so KIP_TEST_DATA_DIR must expand to a string
// literal and not to a variable.
const std::string kCheck = KIP_TEST_DATA_DIR "/fea_check.py";

// Keeps the glyphs in the order given, without sorting or dropping repeats. The tests depend on
// that: parallel lists are matched by position, and a component list such as f f i holds f twice.
OT_COVERAGE Cover(FONT* font, std::initializer_list<int> glyphs) {
  OT_COVERAGE c;
  for (int g : glyphs) c.Append(OT_GLYPHREF(font, g));
  return c;
}

// A contour point is carried in the index of x alone. With the default of -1 the text has a plain
// "<anchor 100 500>"; At(300, 700, 2) becomes "<anchor 300 700 contourpoint 2>".
ANCHOR At(int x, int y, int point = -1) {
  ANCHOR a;
  a.x.value = static_cast<int16_t>(x);
  a.y.value = static_cast<int16_t>(y);
  a.x.index = static_cast<int16_t>(point);
  return a;
}

// A layout of script 'latn' (default language and TRK) and script 'DFLT';
// every feature is listed by the languages named.
struct Layout {
  OT_DATA data;
  // These three are borrowed handles to objects that the scripts in data hold. Tests pass them to
  // Feature to choose where a feature is listed.
  OT_LANGUAGE* latnDflt = nullptr;
  OT_LANGUAGE* trk = nullptr;
  OT_LANGUAGE* dfltDflt = nullptr;

  Layout() {
    auto* latn = new OT_SCRIPT(OT_TAG("latn"));
    latn->defaultLanguage = std::make_unique<OT_LANGUAGE>(OT_TAG("DFLT"));
    latnDflt = latn->defaultLanguage.get();
    trk = new OT_LANGUAGE(OT_TAG("TRK "));
    latn->languages.Append(&trk);
    auto* dflt = new OT_SCRIPT(OT_TAG("DFLT"));
    dflt->defaultLanguage = std::make_unique<OT_LANGUAGE>(OT_TAG("DFLT"));
    dfltDflt = dflt->defaultLanguage.get();
    // The order of these two appends fixes the script indices, DFLT 0 and latn 1, which the script
    // fields set below have to match.
    data.scripts.Append(&dflt);
    data.scripts.Append(&latn);
    dfltDflt->script = 0;
    latnDflt->script = 1;
    trk->script = 1;
  }
  // Answers the index of the lookup just appended, the number that Feature and the records of
  // contextual rules refer to. The first call on a fresh Layout gives 0. Callers use kind 2 with
  // substitution subtables and kind 1 with positioning subtables; the match is not checked here.
  int Lookup(int kind, int type, uint16_t flags, std::vector<OT_LOOKUP_SUBTABLE*> subs) {
    auto* l = new OT_LOOKUP();
    l->tableKind = static_cast<uint16_t>(kind);
    l->lookupType = static_cast<uint16_t>(type);
    l->lookupFlags = flags;
    for (auto* s : subs) l->subtables.Append(&s);
    data.lookups.Append(&l);
    return data.lookups.Count() - 1;
  }
  // An omitted or empty language list means the default languages of both scripts, without TRK; a
  // test that wants TRK has to name it. The lookups keep the order given.
  void Feature(const char* tag, std::vector<int> lookups, std::vector<OT_LANGUAGE*> languages = {}) {
    auto* f = new OT_FEATURE(OT_TAG(tag));
    for (int k : lookups) f->lookups.Append(&k);
    if (languages.empty()) languages = {dfltDflt, latnDflt};
    for (auto* l : languages) f->languages.Append(&l);
    data.features.Append(&f);
  }
  // Call this last, once all lookups and features are in place: the infos are built from the
  // layout at this moment, and the text is then written from them.
  std::string Text() {
    data.BuildFeatureInfo(0);
    std::string text;
    data.WriteFeatureText(&text, "");
    return text;
  }
};

// Writes the glyph order and the text; answers fea_check.py's answer
// ("ok\n" when feaLib and then makeotfexe took the text).
std::string CompileBoth(const FONT& font, const std::string& text, const std::vector<std::string>& extraNames = {}) {
  const std::string folder = MakeTempFolder();
  std::string names;
  // Glyphs whose names the syntax cannot carry are left out of the glyph order. A caller with such
  // glyphs passes the names that stand for them in the text as extraNames, otherwise the compilers
  // would meet unknown glyphs.
  for (int g = 0; g < font.GlyphCount(); ++g)
    if (IsValidFeatureName(font.GetGlyph(g)->GetName())) names += std::string(font.GetGlyph(g)->GetName()) + "\n";
  for (const auto& n : extraNames) names += n + "\n";
  // The streams are temporaries, so each file is flushed and closed at the end of its statement,
  // before the script below opens it. Binary mode keeps the line ends as written.
  std::ofstream(folder + "/names.txt", std::ios::binary) << names;
  std::ofstream(folder + "/f.fea", std::ios::binary) << text;
  const std::string tx = kip::testing::FindTool("tx"), makeotf = kip::testing::FindTool("makeotfexe");
  int status = 0;
  // Standard error is joined to the answer, so a compiler's complaint shows up in the failed
  // comparison with "ok\n" instead of being lost.
  std::string out = Run(std::string(kip::testing::Python()) + " " + kCheck + " stub " + folder + "/names.txt " +
                            folder + "/f.fea " + Quote(tx) + " " + Quote(makeotf) + " 2>&1",
                        &status);
  // After a failure the folder stays, with the glyph names and the feature text that caused it.
  if (status == 0) RemoveTree(folder);
  return out;
}

// Every subtable kind, with the statements the text must hold.
TEST(FeatureText, StatementsOfEveryKindCompileWithBothCompilers) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string tx, makeotf;
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  auto font = LayoutFixtureFont();
  FONT* f = font.get();
  Layout l;

  // Nine pairs matched by position. Statements take up to four glyphs, so A V W a and b c d f fill
  // two of them and i, the ninth, is left for one of its own.
  auto* single = new OT_LSS_SINGLE();
  single->input = Cover(f, {kCapA, kV, kW, kA, kB, kC, kD, kF, kI});
  single->output = Cover(f, {kASmcp, kASmcp, kASmcp, kASmcp, kASmcp, kASmcp, kASmcp, kASmcp, kL});
  auto* multiple = new OT_LSS_MULTIPLE();
  multiple->input = Cover(f, {kFFI});
  multiple->sequences.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kF, kF, kI})));
  // One sequence for each input glyph, by index: a may become a.smcp, b may become c or d. The
  // differing lengths show that one alternate is still written in brackets.
  auto* alternate = new OT_LSS_ALTERNATE();
  alternate->input = Cover(f, {kA, kB});
  alternate->sequences.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kASmcp})));
  alternate->sequences.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kC, kD})));
  // Ligature i is made from component list i. The second entry, f i to f_i, is also the one the
  // chained rule below needs when it applies this lookup.
  auto* ligature = new OT_LSS_LIGATURE();
  ligature->ligatures = Cover(f, {kFFI, kFI});
  ligature->components.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kF, kF, kI})));
  ligature->components.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kF, kI})));
  // Lookup indices follow the order of these calls, so they must stay ahead of the chained rules,
  // whose records store the numbers for liga and smcp.
  const int smcp = l.Lookup(2, 1, 0, {single});
  const int ccmp = l.Lookup(2, 2, 0, {multiple});
  const int salt = l.Lookup(2, 3, 0, {alternate});
  const int liga = l.Lookup(2, 4, 0x0008, {ligature});
  // A chained rule applying the ligature lookup to two positions, and one
  // applying the single substitution to one; an ignore rule.
  auto* chain = new OT_LSS_CHAINED_CONTEXT();
  {
    auto rule = std::make_unique<OT_CONTEXT>();
    rule->backtrack.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kL})));
    rule->input.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kF})));
    rule->input.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kI})));
    rule->lookahead.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kA, kB})));
    // The record says: at input position 0 apply liga. The writer has to resolve it against the
    // input, f i, which matches the second ligature, so the rule comes out as "sub l f' i' [a b]
    // by f_i".
    rule->records.push_back({0, static_cast<uint16_t>(liga)});
    chain->rules.push_back(std::move(rule));
    auto second = std::make_unique<OT_CONTEXT>();
    second->input.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kA, kB})));
    second->lookahead.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kSpace})));
    // Here the nested lookup is a single substitution on a class. a and b are each looked up in it
    // and both give a.smcp, hence the repeated glyph in "[a.smcp a.smcp]".
    second->records.push_back({0, static_cast<uint16_t>(smcp)});
    chain->rules.push_back(std::move(second));
    // A rule without records changes nothing, which the syntax expresses as an ignore statement.
    // Its input is two positions long, yet the expected text marks just the first: "ignore sub c'
    // d".
    auto ignore = std::make_unique<OT_CONTEXT>();
    ignore->input.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kC})));
    ignore->input.push_back(std::make_unique<OT_COVERAGE>(Cover(f, {kD})));
    chain->rules.push_back(std::move(ignore));
  }
  const int calt = l.Lookup(2, 6, 0, {chain});

  // One value for five glyphs means that all share it. The groups of four apply here too: [a b c
  // d] in one statement, then f alone.
  auto* onePos = new OT_LSP_SINGLE();
  onePos->coverage = Cover(f, {kA, kB, kC, kD, kF});
  onePos->values.resize(1);
  onePos->values[0].values[OT_VALUE::kYPlacement] = 20;
  // As many values as glyphs means one value each, so i and l cannot share a statement.
  auto* eachPos = new OT_LSP_SINGLE();
  eachPos->coverage = Cover(f, {kI, kL});
  eachPos->values.resize(2);
  eachPos->values[0].values[OT_VALUE::kXAdvance] = 15;
  eachPos->values[1].values[OT_VALUE::kXPlacement] = -5;
  auto* glyphPairs = new OT_LSP_PAIR();
  glyphPairs->format = 1;
  // Bit 4 of an OpenType value format is the horizontal advance. With that alone on the first
  // glyph the pair can be written in the short form, "pos A V -80".
  glyphPairs->valueFormat1 = 4;
  {
    auto r = std::make_unique<OT_PAIRRECORD>();
    r->first = Cover(f, {kCapA});
    r->second = Cover(f, {kV});
    r->value1.values[OT_VALUE::kXAdvance] = -80;
    glyphPairs->pairs.push_back(std::move(r));
  }
  auto* classPairs = new OT_LSP_PAIR();
  classPairs->format = 2;
  // Nothing on the first glyph and a horizontal placement, bit 1, on the second. The short form
  // cannot express this, so both records are written in full, zeros included. The class of W alone
  // keeps its brackets, which marks the statement as a class pair.
  classPairs->valueFormat1 = 0;
  classPairs->valueFormat2 = 1;
  {
    auto r = std::make_unique<OT_PAIRRECORD>();
    r->first = Cover(f, {kW});
    r->second = Cover(f, {kA, kB});
    r->value2.values[OT_VALUE::kXPlacement] = 12;
    classPairs->pairs.push_back(std::move(r));
  }
  auto* cursive = new OT_LSP_CURSIVE();
  cursive->coverage = Cover(f, {kA, kB});
  cursive->records.push_back({At(0, 0), At(500, 10)});
  // The entry of b is tied to contour point 3 and its exit is missing. A missing anchor needs its
  // own mark, since 0 0 is a real position: the entry of a uses exactly that.
  OT_ENTRYEXIT second{At(5, 5, 3), ANCHOR()};
  MakeAbsentAnchor(&second.exit);
  cursive->records.push_back(second);
  auto* markBase = new OT_LSP_MARKTOBASE();
  markBase->markCoverage = Cover(f, {kAcute, kGrave});
  markBase->baseCoverage = Cover(f, {kA, kCapA});
  markBase->classCount = 2;
  markBase->marks = {{0, At(100, 500)}, {1, At(120, -20)}};
  // Anchors run base by base, with classCount entries for each, so base b and class c stand at b *
  // classCount + c. For a these are 0 and 1, for A they are 2 and 3; entry 3 is made absent, which
  // leaves A without an anchor for the second class.
  markBase->baseAnchors = {At(250, 450), At(250, -10), At(300, 700, 2), At(0, 0)};
  MakeAbsentAnchor(&markBase->baseAnchors[3]);
  // The class subtable is put first on purpose, so that the order check at the end shows the
  // writer moving glyph pairs ahead of class pairs.
  const int kern = l.Lookup(1, 2, 0, {classPairs, glyphPairs});
  // 0x0300 is 768 and 0x0008 is 8. An attachment type held as a bare number has no keyword to
  // stand for it, so the whole flag is written as 776.
  const int sing = l.Lookup(1, 1, 0x0300 | 0x0008, {onePos, eachPos});  // attachment type 3
  const int curs = l.Lookup(1, 3, 0x0001 | 0x0010, {cursive});              // filtering set dropped
  const int mark = l.Lookup(1, 4, 0, {markBase});

  l.Feature("kern", {kern});
  l.Feature("cpsp", {sing});
  l.Feature("curs", {curs});
  l.Feature("mark", {mark});
  l.Feature("smcp", {smcp}, {l.latnDflt, l.trk});
  l.Feature("ccmp", {ccmp});
  l.Feature("salt", {salt});
  l.Feature("liga", {liga, smcp}, {l.latnDflt, l.trk});
  l.Feature("calt", {calt});
  const std::string text = l.Text();

  // Fragments searched for anywhere in the text; their order here is not checked. Some stop short,
  // as after "@MC", so that they do not depend on generated numbers.
  const char* expected[] = {
      "    sub [A V W a] by [a.smcp a.smcp a.smcp a.smcp];\n",
      "    sub i by l;\n",  // the ninth glyph alone, without brackets
      "    sub f_f_i by f f i;\n",
      "    sub a from [a.smcp];\n",
      "    sub b from [c d];\n",
      "    sub f f i by f_f_i;\n",
      "    sub l f' i' [a b] by f_i;\n",
      "    sub [a b]' space by [a.smcp a.smcp];\n",
      "    ignore sub c' d;\n",
      "    pos A V -80;\n",
      "    pos [W] <0 0 0 0> [a b] <12 0 0 0>;\n",
      "    pos [a b c d] <0 20 0 0>;\n",
      "    pos f <0 20 0 0>;\n",
      "    pos i <0 0 15 0>;\n",
      "lookupflag 776;\n",
      "lookupflag RightToLeft; # UseMarkFilteringSet",
      "    pos cursive b <anchor 5 5 contourpoint 3> <anchor NULL>;\n",
      "    markClass acute <anchor 100 500> @MC",
      "    pos base A <anchor 300 700 contourpoint 2> mark @MC",
      " language TRK ;\n} smcp;",  // the same lookups as the default: inherited
      "languagesystem DFLT dflt;\nlanguagesystem latn dflt;\nlanguagesystem latn TRK ;\n",
      "lookup liga",
  };
  for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\n---\n" << text;
  // The glyph-pair subtable first, one class subtable, no break.
  EXPECT_LT(text.find("pos A V -80"), text.find("pos [W]"));
  // A break between the glyph pairs and the class pairs is not wanted: the text must leave that
  // division to the compilers.
  EXPECT_EQ(text.find("subtable;"), std::string::npos);
  EXPECT_EQ(CompileBoth(*font, text), "ok\n") << text;
}

// A mark-to-base lookup of several subtables whose bases repeat (DejaVu
// Sans' "mark" lookup has one subtable per mark class): each base is stated
// once, with the anchors of every subtable, after all the mark classes;
// makeotfexe refuses a base glyph in two statements of one lookup.
TEST(FeatureText, MarkBasesOfSeveralSubtablesShareOneStatement) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string tx, makeotf;
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  auto font = LayoutFixtureFont();
  FONT* f = font.get();
  Layout l;
  // The two subtables share base a and mark acute but list them at different positions, so joining
  // them has to go by glyph and not by index.
  auto* above = new OT_LSP_MARKTOBASE();
  above->markCoverage = Cover(f, {kAcute});
  above->baseCoverage = Cover(f, {kA, kCapA});
  above->classCount = 1;
  above->marks = {{0, At(100, 500)}};
  above->baseAnchors = {At(250, 450), At(300, 700)};
  auto* below = new OT_LSP_MARKTOBASE();
  below->markCoverage = Cover(f, {kGrave, kAcute});  // acute: classed above already
  below->baseCoverage = Cover(f, {kB, kA});
  // Class numbers start again at 0 in each subtable. The writer has to number them across the
  // lookup: class 0 here becomes @MC1, while class 0 of the first subtable is @MC0.
  below->classCount = 1;
  below->marks = {{0, At(120, -20)}, {0, At(0, 0)}};
  // Parallel to the bases b, a. Base a is entry 1 here with 250 -10 and entry 0 of the first
  // subtable with 250 450, which gives the joined statement checked below.
  below->baseAnchors = {At(260, -10), At(250, -10)};
  l.Feature("mark", {l.Lookup(1, 4, 0, {above, below})});
  const std::string text = l.Text();
  EXPECT_NE(text.find("    pos base a <anchor 250 450> mark @MC0 <anchor 250 -10> mark @MC1;\n"), std::string::npos)
      << text;
  // A occurs in the first subtable alone and b in the second alone, so each statement has one
  // anchor and no NULL for the other class.
  EXPECT_NE(text.find("    pos base A <anchor 300 700> mark @MC0;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    pos base b <anchor 260 -10> mark @MC1;\n"), std::string::npos) << text;
  // A mark class must be complete before a pos statement uses it.
  EXPECT_LT(text.find("markClass grave"), text.find("pos base"));
  // A mark can belong to one class of a lookup, so the first assignment of acute wins and its 0 0
  // anchor from the second subtable is not written.
  EXPECT_EQ(text.find("markClass acute <anchor 0 0>"), std::string::npos) << text;
  EXPECT_EQ(CompileBoth(*font, text), "ok\n") << text;
}

TEST(FeatureText, LanguagesInheritOrExcludeAndLookupsAreNamedOnce) {
  auto font = LayoutFixtureFont();
  Layout l;
  auto* a = new OT_LSS_SINGLE();
  a->input = Cover(font.get(), {kA});
  a->output = Cover(font.get(), {kASmcp});
  auto* b = new OT_LSS_SINGLE();
  b->input = Cover(font.get(), {kB});
  b->output = Cover(font.get(), {kC});
  const int la = l.Lookup(2, 1, 0, {a});
  const int lb = l.Lookup(2, 1, 0x8, {b});
  // All three languages share the same lookups, so TRK can inherit them from the default of latn
  // and needs nothing but its language line.
  l.Feature("smcp", {la, lb}, {l.dfltDflt, l.latnDflt, l.trk});
  // Listed by TRK alone: there is no default to inherit, so exclude_dflt is stated. The rules are
  // written in place without a lookup name, because nothing else in this feature refers to them.
  // The two spaces in the expected line are the padding of the tag and the separator.
  l.Feature("locl", {lb}, {l.trk});
  const std::string text = l.Text();
  EXPECT_NE(text.find("feature locl {\n script latn;\n language TRK  exclude_dflt;\nlookupflag IgnoreMarks;\n"),
            std::string::npos) << text;
  // Lookup names are the feature tag followed by the lookup index, here smcp0 and smcp1.
  const std::string name = "smcp" + std::to_string(la), other = "smcp" + std::to_string(lb);
  // DFLT first; the lookups named once, then referenced; TRK inherits.
  EXPECT_EQ(text.find(" script DFLT;\nlookup " + name + " {\n"), text.find(" script DFLT;")) << text;
  // A lookup block may be defined once; under the second script a bare reference is enough, and
  // repeating the block would define the name twice.
  EXPECT_NE(text.find(" script latn;\nlookup " + name + ";\nlookup " + other + ";\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" language TRK ;\n"), std::string::npos) << text;
  // The lookup after a named one states its own flag again.
  EXPECT_NE(text.find("lookup " + other + " {\nlookupflag IgnoreMarks;\n"), std::string::npos) << text;
  // Without any pair an info writes nothing, not even an empty block.
  l.data.BuildFeatureInfo(0);
  // An info that no feature of the layout stands behind. It is appended last, so Count() - 1 below
  // picks it.
  l.data.AddFeatureInfo("zzzz", nullptr);
  std::string none;
  l.data.WriteFeature(none, l.data.featureInfos.Count() - 1, nullptr);
  EXPECT_EQ(none, "");
}

// A lookup none of whose subtables were kept (kinds the layout model drops)
// leaves a comment, never an empty block, which neither compiler takes.
TEST(FeatureText, LookupsWithoutRulesLeaveACommentAndTheTextCompiles) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string tx, makeotf;
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  auto font = LayoutFixtureFont();
  Layout l;
  auto* a = new OT_LSS_SINGLE();
  a->input = Cover(font.get(), {kA});
  a->output = Cover(font.get(), {kASmcp});
  const int empty = l.Lookup(2, 1, 0x2, {});
  const int la = l.Lookup(2, 1, 0, {a});
  const int none = l.Lookup(2, 1, 0, {});
  // One lookup without rules next to one with a rule: the feature must survive with just the
  // second.
  l.Feature("smcp", {empty, la});
  // The same empty lookup twice, so the whole feature has no rule to write. That the compilers
  // still take the text is checked at the end.
  l.Feature("ss01", {none, none});
  const std::string text = l.Text();
  const std::string name = "smcp" + std::to_string(empty);
  EXPECT_NE(text.find("# lookup " + name + ": no rules kept\n"), std::string::npos) << text;
  // Both forms have to be absent: a reference to a name that was never defined would be refused
  // just as an empty block is.
  EXPECT_EQ(text.find("lookup " + name + " {"), std::string::npos) << text;
  EXPECT_EQ(text.find("lookup " + name + ";"), std::string::npos) << text;
  EXPECT_NE(text.find("lookup smcp" + std::to_string(la) + " {\n"), std::string::npos) << text;
  EXPECT_EQ(CompileBoth(*font, text), "ok\n") << text;
}

TEST(FeatureText, NamesAndTagsTheSyntaxCannotCarryAreRenamed) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string tx, makeotf;
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  auto font = LayoutFixtureFont();
  // One name for each way to fail: punctuation that ends a statement, a leading digit, a space, a
  // quote, excessive length, the class sign, a keyword, and bytes outside ASCII.
  const std::vector<std::string> bad = {"x; } feature", "9lives", "has space", "q\"uote", std::string(200, 'n'),
                                        "@cls", "sub", "\xC3\xA9t\xC3\xA9"};
  std::vector<int> indices;
  for (const auto& n : bad) {
    auto* g = new GLYPH(1);
    g->SetName(n.c_str(), 0);
    indices.push_back(font->AppendGlyph(g));
  }
  Layout l;
  auto* s = new OT_LSS_SINGLE();
  for (size_t i = 0; i < indices.size(); ++i) {
    // Input and output are appended together to keep them parallel; every badly named glyph maps
    // to a, so any trouble in the text comes from the input names.
    s->input.Append(OT_GLYPHREF(font.get(), indices[i]));
    s->output.Append(OT_GLYPHREF(font.get(), kA));
  }
  const int k = l.Lookup(2, 1, 0, {s});
  l.Feature(" RQD", {k});  // an invalid tag
  // The same lookup under a valid tag, so the glyph names are exercised in an ordinary feature as
  // well.
  l.Feature("liga", {k});
  const std::string text = l.Text();
  // Raw names stand only in comments.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find("x; }") != std::string::npos) EXPECT_EQ(line[0], '#') << line;
  // A keyword is legal as a glyph name once it is escaped with a backslash, so this glyph keeps
  // its name instead of getting a replacement.
  EXPECT_NE(text.find("\\sub"), std::string::npos) << text;
  EXPECT_NE(text.find("# tag \" RQD\" written as z"), std::string::npos) << text;
  EXPECT_NE(text.find("# \"glyph x; } feature\" written as kip_glyph"), std::string::npos) << text;
  std::vector<std::string> extra;
  // Numbers 1 to 8 allow for one replacement per bad name, although some glyphs keep a form of
  // their own name. "sub" is listed without its backslash, which belongs to the syntax and not to
  // the name.
  for (int i = 1; i <= 8; ++i) extra.push_back("kip_glyph" + std::to_string(i));
  extra.push_back("sub");
  extra.push_back(std::string(63, 'n'));  // references keep 63 characters of a name
  EXPECT_EQ(CompileBoth(*font, text, extra), "ok\n") << text;
}

TEST(FeatureText, NestedLookupCyclesAreCut) {
  auto font = LayoutFixtureFont();
  Layout l;
  // Lookup 0 applies itself at its only position.
  auto* chain = new OT_LSS_CHAINED_CONTEXT();
  auto rule = std::make_unique<OT_CONTEXT>();
  rule->input.push_back(std::make_unique<OT_COVERAGE>(Cover(font.get(), {kA})));
  // The record names lookup 0 before that lookup exists. This holds because the Layout is still
  // empty, so the Lookup call below returns 0.
  rule->records.push_back({0, 0});
  chain->rules.push_back(std::move(rule));
  const int k = l.Lookup(2, 6, 0, {chain});
  l.Feature("calt", {k});
  const std::string text = l.Text();
  // With the recursion cut, the glyph passes through unchanged and the rule is written as a
  // replacement of a by itself.
  EXPECT_NE(text.find("    sub a' by a;\n"), std::string::npos) << text;
  // The list of lookups being followed has to be empty again after writing, or a later write would
  // take an innocent lookup for a cycle.
  EXPECT_TRUE(l.data.nestedLookups.empty());
}

// --- splitting -------------------------------------------------------------------------------

TEST(FeatureSplit, WrittenTextSplitsBackIntoPrologAndBlocks) {
  auto font = LayoutFixtureFont();
  Layout l;
  auto* a = new OT_LSS_SINGLE();
  a->input = Cover(font.get(), {kA});
  a->output = Cover(font.get(), {kASmcp});
  const int la = l.Lookup(2, 1, 0, {a});
  l.Feature("smcp", {la});
  l.Feature("c2sc", {la});
  l.data.BuildFeatureInfo(1);
  // Runs after the infos are built and puts aalt in front of them, which is why the tags below
  // start with aalt although it was made last.
  l.data.BuildAaltFeature();
  std::string text;
  l.data.WriteFeatureText(&text, "");
  OT_DATA back;
  ASSERT_EQ(back.ParseFeatureText(text.data(), text.size()), 0);
  ASSERT_EQ(back.featureInfos.Count(), 3);
  const char* tags[] = {"aalt", "smcp", "c2sc"};
  // The index i serves both layouts: the parsed blocks must come back in the order in which l.data
  // wrote them.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.FeatureInfoTag(i), tags[i]);
    std::string block = back.FeatureInfoText(i);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.back(), '\r');
    EXPECT_NE(block[block.size() - 2], '\n');
    // The block is the written one with CR LF line ends.
    std::string written;
    l.data.WriteFeature(written, i, nullptr);
    std::string crlf;
    for (char c : written) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    while (!crlf.empty() && (crlf.back() == '\n' || crlf.back() == '\r')) crlf.pop_back();
    // Trailing line ends are stripped and a single CR is put back, so a block "...} smcp;\n\n" is
    // kept as "...} smcp;\r".
    EXPECT_EQ(block, crlf + "\r");
  }
  ASSERT_NE(back.prologText, nullptr);
  EXPECT_NE(std::string(back.prologText.get()).find("languagesystem latn dflt;\r\n"), std::string::npos);
  // Line look-up: line 1 is the class block; the first line of aalt.
  int block = 0, line = 0;
  // Lines count from 1. The answer is 1 when the line exists, and block -1 stands for the text
  // ahead of the first feature.
  ASSERT_EQ(l.data.FindFeatureTextLine(1, &block, &line), 1);
  EXPECT_EQ(block, -1);
  std::string classes;
  l.data.WriteClassDefinitions(classes);
  const int classLines = static_cast<int>(std::count(classes.begin(), classes.end(), '\n')) + 1;
  ASSERT_EQ(l.data.FindFeatureTextLine(classLines + 1, &block, &line), 1);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(l.data.FindFeatureTextLine(100000, &block, &line), 0);
}

TEST(FeatureSplit, OddTexts) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
    // Whether text ahead of the first feature is kept. White space alone does not count as a
    // prolog.
    bool prolog;
  };
  // Tags are cut to four characters, so abcdef is stored as abcd. The case with an embedded NUL
  // passes its length explicitly, since a string built from the bare literal would stop at that
  // byte.
  const std::vector<Case> cases = {
      {"", {}, false},
      {"  \r\n\t", {}, false},
      {"languagesystem DFLT dflt;\n", {}, true},
      {"# feature liga in a comment\n@a = [a b];\n", {}, true},
      {"feature aalt{\n  feature liga;\n} aalt;\nfeature liga { sub f i by f_i; } liga;\n", {"aalt", "liga"}, false},
      {"feature abcdef { sub a by b; } abcdef;\nfeature liga { } liga;", {"abcd", "liga"}, false},
      // A glyph named like the tag ends the search early: the block runs
      // to the next "feature" after it.
      {"feature smcp { sub smcp by a; } smcp;\nfeature liga { } liga;", {"smcp", "liga"}, false},
      {"feature kern { pos a b -1;", {"kern"}, false},
      {"feature", {""}, false},
      {std::string("feature liga {\0 sub a by b; } liga;", 36), {"liga"}, false},
      // "feature" as a tag word of seven characters: the block ends at the
      // next "feature"; the last has no tag word.
      {"}}}{{ feature ] [ ; feature", {"feat", ""}, true},
  };
  for (const Case& c : cases) {
    OT_DATA data;
    EXPECT_EQ(data.ParseFeatureText(c.text.data(), c.text.size()), 0);
    // Stops the test on a wrong count, because the loop below indexes the infos by the expected
    // tags.
    ASSERT_EQ(data.featureInfos.Count(), static_cast<int>(c.tags.size())) << c.text;
    for (size_t i = 0; i < c.tags.size(); ++i) {
      EXPECT_EQ(data.FeatureInfoTag(static_cast<int>(i)), c.tags[i]) << c.text;
      const std::string t = data.FeatureInfoText(static_cast<int>(i));
      EXPECT_EQ(t.back(), '\r');
    }
    EXPECT_EQ(data.prologText != nullptr, c.prolog) << c.text;
  }
  // Ten megabytes of one word.
  const std::string big(10 << 20, 'x');
  OT_DATA data;
  // Without the word "feature" there is no block to make; the size makes a search that rescans the
  // text for each character noticeable.
  EXPECT_EQ(data.ParseFeatureText(big.data(), big.size()), 0);
  EXPECT_EQ(data.featureInfos.Count(), 0);
}

TEST(FeatureSplit, WordUtilities) {
  // The quote mark ends a word, so a' is renamed and its mark kept, while ab is left alone.
  auto r = ReplaceWholeWord("@c = [a b ab];\nsub a' by b;", "a", "x");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r.get(), "@c = [x b ab];\nsub x' by b;");
  // A null answer means that nothing was replaced. Empty text and an empty search word count as
  // that too.
  EXPECT_EQ(ReplaceWholeWord("abc", "x", "y"), nullptr);
  EXPECT_EQ(ReplaceWholeWord("", "x", "y"), nullptr);
  EXPECT_EQ(ReplaceWholeWord("abc", "", "y"), nullptr);

  char one[] = "b # a\nc a";
  char* hit = FindToken(one, "a", kFeatureWordDelimiters);
  ASSERT_NE(hit, nullptr);
  // The a at offset 4 lies in the comment and is passed over; the next one, after the line break,
  // is at 8.
  EXPECT_EQ(hit - one, 8);
  char two[] = "# a\nb";
  hit = FindToken(two, "a", kFeatureWordDelimiters);
  ASSERT_NE(hit, nullptr);
  // A comment sign at the very start of the text does not hide the word behind it, which is found
  // at offset 2.
  EXPECT_EQ(hit - two, 2);
  char three[] = "x y z";
  EXPECT_EQ(FindToken(three, "w", kFeatureWordDelimiters), nullptr);
  EXPECT_EQ(FindToken(nullptr, "w", kFeatureWordDelimiters), nullptr);

  std::string out;
  AppendToEveryLine(out, "a\r\n\nb\rc", std::string(300, 's').c_str());
  // One letter plus 300 added characters for each of a, b and c makes 903. That leaves no room for
  // the line breaks or for anything added to the empty line, and shows CR LF, LF and CR all ending
  // a line.
  EXPECT_EQ(out.size(), 3u * 301u);

  OT_DATA data;
  data.prologText = CopyText("@c = [a ab];\n");
  data.AddFeatureInfo("liga", "feature liga { sub a b by ab; } liga;\r");
  // One call has to reach both the prolog and the feature texts; ab stays whole in each.
  data.RenameGlyphInTexts("a", "alpha");
  EXPECT_STREQ(data.prologText.get(), "@c = [alpha ab];\n");
  EXPECT_STREQ(data.FeatureInfoText(0), "feature liga { sub alpha b by ab; } liga;\r");

  const char names[] = "\"FEATURE\", \"Small Capitals\", \"smcp\",\n\"script\", \"Latin\", \"latn\",\"END\",";
  // The length leaves out the terminating NUL of the array. The names are loaded by a free
  // function and not into data, so they have to be cleared at the end or they would remain for
  // other tests.
  LoadTagNames(names, sizeof names - 1);
  // One byte more than the 64 passed as the limit, leaving room for the terminator.
  char buffer[65];
  EXPECT_EQ(data.TagDisplayName(OT_TAG("smcp"), 3, buffer, 64), 1);
  EXPECT_STREQ(buffer, "Small Capitals");
  EXPECT_EQ(data.TagDisplayName(OT_TAG("latn"), 1, buffer, 64), 1);
  // Names are kept by kind: latn was read under "script" and is found as kind 1, but not as kind
  // 3, under which smcp was found.
  EXPECT_EQ(data.TagDisplayName(OT_TAG("latn"), 3, buffer, 64), 0);
  ClearTagNames();
  EXPECT_EQ(data.TagDisplayName(OT_TAG("smcp"), 3, buffer, 64), 0);
}

// --- the kern feature ------------------------------------------------------------------------

std::unique_ptr<FONT> KernFont(int extra) {
  auto font = LayoutFixtureFont();
  for (int i = 0; i < extra; ++i) {
    auto* g = new GLYPH(1);
    g->SetName(("g" + std::to_string(i)).c_str(), 0);
    font->AppendGlyph(g);
  }
  return font;
}

// Builds the byte form in which the font keeps class flags: a count, then name, flag bits and a
// zero for each class. In these tests 1024 goes with classes used on the left and 2048 with those
// on the right.
void SetClassFlags(FONT* font, const std::vector<std::pair<std::string, int>>& flags) {
  BYTESTREAM s;
  s.Allocate(2048);
  s.SetGrowable(true);
  s.PutInt(static_cast<int>(flags.size()));
  for (const auto& [name, bits] : flags) {
    s.PutString(name.c_str());
    s.PutInt(bits);
    s.PutInt(0);
  }
  // Copies up to the write position and not the whole allocation, which would append unused bytes.
  font->classFlagsA.assign(s.Data(), s.Data() + s.Tell());
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(KernFeatureText, PassesPartialClassesAndMasterKept) {
  auto font = KernFont(0);
  FONT* f = font.get();
  // The quote marks the glyph whose pairs speak for the class. It is no part of the name, so _A is
  // written as [A W].
  f->classes = {"_A: A' W", "_V: V' W", "_a: a' b c"};
  SetClassFlags(f, {{"_A", 1024}, {"_V", 2048}, {"_a", 1024}});
  f->GetGlyph(kCapA)->SetKernPair(kV, -80, 0, 1);  // class against class
  // W belongs to _A without being its marked glyph, so this pair is an exception to whatever _A
  // does before i. Because of it the value -20 set on A below cannot be stated for the whole class
  // and is written for A alone.
  f->GetGlyph(kW)->SetKernPair(kI, -9, 0, 1);       // a glyph pair a class rule meets again
  f->GetGlyph(kCapA)->SetKernPair(kI, -20, 0, 1);   // left class against glyph: partial
  f->GetGlyph(kF)->SetKernPair(kV, -30, 0, 1);      // glyph against right class
  // Neither b nor c has a pair of its own with d, so the rule can cover all of _a, as "enum pos
  // @_a d 7".
  f->GetGlyph(kA)->SetKernPair(kD, 7, 0, 1);        // whole class rule
  f->GetGlyph(kD)->SetKernPair(kL, 0, 0, 1);        // zero: not written
  // A class text without ':' and a pair naming a glyph that is gone.
  f->classes.push_back("nocolon");
  f->GetGlyph(kB)->SetKernPair(5000, -3, 0, 1);
  f->SetSelectedMaster(3);
  std::string text;
  WriteKernFeature(f, text);
  // The writer may switch masters while it works, but the caller's selection has to be intact
  // afterwards.
  EXPECT_EQ(f->GetSelectedMaster(), 3);
  const char* expected[] = {
      "feature kern {\n",          "   @_A = [A W];\n", "   pos W i -9;\n", "   pos A i -20;\n",
      "   enum pos @_a d 7;\n",      "   enum pos f @_V -30;\n", "   pos @_A @_V -80;\n", "} kern;\n\n",
  };
  for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\n---\n" << text;
  EXPECT_EQ(text.find(" l "), std::string::npos);
  EXPECT_EQ(text.find("pos b "), std::string::npos);
  EXPECT_EQ(Count(text, "   subtable;\n"), 2) << text;
  // A handful of rules stays below the size at which the lookup is placed behind extension
  // records.
  EXPECT_EQ(text.find("useExtension"), std::string::npos);

  // 'vert' from substitution pairs: 0xFFFF and equal pairs left out.
  OT_DATA data;
  const std::vector<std::pair<int32_t, int32_t>> vert = {{kA, kB}, {kC, 0xFFFF}, {kD, kD}};
  data.BuildVertFeature(f, &vert);
  ASSERT_EQ(data.FeatureInfoCount(), 1);
  EXPECT_STREQ(data.FeatureInfoText(0), "feature vert {\n # vertical substitutions\n    sub a by b;\n} vert;\n");
  data.BuildVertFeature(f, &vert);  // an existing 'vert' stays alone
  EXPECT_EQ(data.FeatureInfoCount(), 1);

  std::string none;
  auto empty = KernFont(0);
  // A font without kern pairs and a null font both leave the string untouched, without an empty
  // feature block.
  WriteKernFeature(empty.get(), none);
  WriteKernFeature(nullptr, none);
  EXPECT_EQ(none, "");
}

TEST(KernFeatureText, SubtableBreaksAndBothCompilers) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string tx, makeotf;
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  // 5,001 glyph pairs: one break before the last rule.
  auto font = KernFont(200);
  const int first = kLast + 1;
  int pairs = 0;
  for (int l = 0; l < 200 && pairs < 5001; ++l)
    for (int r = 0; r < 30 && pairs < 5001; ++r, ++pairs) font->GetGlyph(first + l)->SetKernPair(first + r, -1 - r, 0, 1);
  std::string text;
  WriteKernFeature(font.get(), text);
  EXPECT_EQ(Count(text, "   subtable;\n"), 1);
  EXPECT_EQ(Count(text, "   pos "), 5001);
  // This many rules go behind extension records (their subtables would
  // overflow 16-bit offsets in a large font).
  EXPECT_NE(text.find("   lookup kip_kern_extension useExtension {\n"), std::string::npos);
  // Just the start of the text is shown on failure, as the whole would bury the compilers' answer.
  EXPECT_EQ(CompileBoth(*font, text), "ok\n") << text.substr(0, 2000);

  // Class pairs break only where a new left class starts after 1,250.
  auto classes = KernFont(1400);
  std::vector<std::pair<std::string, int>> flags;
  for (int c = 0; c < 40; ++c) {
    // Left classes use g0 to g39 and g700 to g739, right classes g100 to g139 and g900 to g939.
    // The ranges do not overlap, so no glyph is in two classes.
    classes->classes.push_back("_L" + std::to_string(c) + ": g" + std::to_string(c) + "' g" + std::to_string(c + 700));
    flags.emplace_back("_L" + std::to_string(c), 1024);
  }
  for (int c = 0; c < 40; ++c) {
    classes->classes.push_back("_R" + std::to_string(c) + ": g" + std::to_string(100 + c) + "' g" +
                               std::to_string(900 + c));
    flags.emplace_back("_R" + std::to_string(c), 2048);
  }
  SetClassFlags(classes.get(), flags);
  for (int l = 0; l < 40; ++l)
    for (int r = 0; r < 40; ++r) classes->GetGlyph(first + l)->SetKernPair(first + 100 + r, -5, 0, 1);
  text.clear();
  WriteKernFeature(classes.get(), text);
  EXPECT_EQ(Count(text, "   pos @"), 1600);
  // 1,250 rules fill 31.25 left classes: the break comes before class 32.
  EXPECT_EQ(Count(text, "   subtable;\n"), 1);
  // The limit is reached within _L31, which is still finished at rule 1,280. The 320 rules after
  // the break stay below the limit, so no second one follows.
  EXPECT_NE(text.find("   subtable;\n   pos @_L32 @_R0 -5;\n"), std::string::npos);
  EXPECT_EQ(CompileBoth(*classes, text), "ok\n") << text.substr(0, 2000);
}

// --- GDEF ------------------------------------------------------------------------------------

void SetClass(FONT* font, int glyph, int glyphClass) {
  GLYPH* g = font->GetGlyph(glyph);
  if (g->anchors == nullptr) g->anchors = new MMDATA();
  g->anchors->glyphClass = static_cast<uint16_t>(glyphClass);
}

TEST(GdefBuilder, ClassRangesAndCarets) {
  auto font = KernFont(0);
  SetClass(font.get(), 3, 1);
  SetClass(font.get(), 4, 1);
  SetClass(font.get(), 5, 1);
  SetClass(font.get(), 7, 1);
  SetClass(font.get(), 8, 3);
  // The second argument selects the parts: 1 gives the class definition here and 4 the ligature
  // carets further down.
  std::vector<uint8_t> gdef = OT_DATA::BuildGDEF(font.get(), 1);
  // A header of 12 bytes whose first offset is 12, then class format 2 with three ranges: 3 to 5
  // and 7 to 7 in class 1, 8 to 8 in class 3. The gap at 6 and the change of class at 8 each end a
  // range.
  const std::vector<uint8_t> expected = {0, 1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 2, 0, 3,
                                         0, 3, 0, 5, 0, 1, 0, 7, 0, 7, 0, 1, 0, 8, 0, 8, 0, 3};
  EXPECT_EQ(gdef, expected);
  EXPECT_TRUE(OT_DATA::BuildGDEF(font.get(), 2).empty());
  EXPECT_TRUE(OT_DATA::BuildGDEF(nullptr, 5).empty());

  auto carets = KernFont(0);
  GLYPH* g = carets->GetGlyph(kFFI);
  g->anchors = new MMDATA();
  IndexedValue v;
  v.value = 250;
  g->anchors->carets.Append(&v);
  v.value = 500;
  // The same variable is appended twice with different values. The expected bytes hold both 250
  // and 500, so the list must take a copy each time.
  g->anchors->carets.Append(&v);
  gdef = OT_DATA::BuildGDEF(carets.get(), 4);
  // 38 bytes in all: the header takes 12, the head of the caret list 6, its coverage 6 and the one
  // ligature glyph 14.
  ASSERT_EQ(gdef.size(), 12u + 8 + 6 + 12);
  EXPECT_EQ(gdef[5], 0);   // no class definition
  EXPECT_EQ(gdef[9], 12);  // LigCaretList at 12
  const std::vector<uint8_t> list(gdef.begin() + 12, gdef.end());
  // Offsets count from the start of their own table: the coverage at 6 and the ligature glyph at
  // 12 from the list, the carets at 6 and 10 from the ligature glyph. The second caret is 1 * 256
  // + 244 = 500.
  const std::vector<uint8_t> expectedList = {0, 6, 0, 1, 0, 12,                    // coverage, count, LigGlyph
                                             0, 1, 0, 1, 0, kFFI,                  // coverage format 1
                                             0, 2, 0, 6, 0, 10, 0, 1, 0, 250, 0, 1, 1, 244};  // two carets
  EXPECT_EQ(list, expectedList);
}

}  // namespace feature_text_test
}  // namespace
}  // namespace eng

namespace eng {
namespace {

namespace feature_text_test {
using namespace testing;  // NOLINT: the fixture glyphs

TEST(MortBuilder, SingleSubstitutionsOfMort) {
  auto font = LayoutFixtureFont();
  OT_DATA data;
  EXPECT_TRUE(data.BuildMortTable().empty());
  auto* single = new OT_LSS_SINGLE();
  // The input is out of order on purpose. A binary search table needs ascending glyphs, and
  // sorting has to carry the outputs along.
  for (int g : {kB, kA, kC}) single->input.Append(OT_GLYPHREF(font.get(), g));
  for (int g : {kD, kF, kI}) single->output.Append(OT_GLYPHREF(font.get(), g));
  auto* lookup = new OT_LOOKUP();
  lookup->tableKind = 2;
  lookup->lookupType = 1;
  OT_LOOKUP_SUBTABLE* sub = single;
  lookup->subtables.Append(&sub);
  data.lookups.Append(&lookup);
  auto* feature = new OT_FEATURE(OT_TAG("MORT"));
  int zero = 0;
  feature->lookups.Append(&zero);
  data.features.Append(&feature);
  const std::vector<uint8_t> mort = data.BuildMortTable();
  // The segments start at byte 76: three pairs and the end mark, four bytes each, make 76 + 16 =
  // 92.
  ASSERT_EQ(mort.size(), 92u);
  auto u16 = [&](size_t at) { return (mort[at] << 8) | mort[at + 1]; };
  EXPECT_EQ(u16(68), 4);   // nUnits with the end mark
  // The search fields follow from four units of four bytes: the largest power of two not above 4
  // is 4 itself, so the range is 4 * 4 = 16, the selector is log2 of 4 = 2, and nothing is left
  // over for the shift.
  EXPECT_EQ(u16(70), 16);  // searchRange
  EXPECT_EQ(u16(72), 2);   // entrySelector
  EXPECT_EQ(u16(74), 0);   // rangeShift
  EXPECT_EQ(u16(76), kA);  // sorted by glyph
  // a was second in the input, with f as its output; the pair has moved to the front together.
  EXPECT_EQ(u16(78), kF);
  EXPECT_EQ(u16(88), 0xFFFF);
}

}  // namespace feature_text_test
}  // namespace
}  // namespace eng
