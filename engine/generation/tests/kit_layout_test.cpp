// The layout step of the TrueType build through makeotfexe: DejaVuSans'
// kerning compiled into GPOS against the output glyph order (pairs equal
// feaLib's for the same text), the empty GSUB, usMaxContext; failures of
// the compile reported with their line; relative includes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/testing/oracles.h"
#include "../src/kit_internal.h"
#include "support/build_oracle.h"
#include "support/font_transfer.h"
#include "support/test_font.h"
#include "support/tt_source.h"

namespace eng {
namespace {

using testsupport::FontTransfer;

struct TempFolderKitLayout {
  TempFolderKitLayout() {
    char name[] = "/tmp/kip_kitlayout_XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~TempFolderKitLayout() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string path;
};

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

#define REQUIRE_KIT()                                                      \
  do {                                                                     \
    std::string kit_missing_;                                              \
    if (!KitAvailable(&kit_missing_)) KIP_ORACLE_MISSING(kit_missing_, "afdko-bin"); \
  } while (0)

// GPOS pairs of a font, then feaLib's for the same text compiled onto a
// copy without layout tables.
constexpr char kPairs[] = R"(
import sys, io
from fontTools.ttLib import TTFont
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
def pairs(f):
    out = {}
    for lookup in f['GPOS'].table.LookupList.Lookup:
        for st in lookup.SubTable:
            if st.LookupType == 9: st = st.ExtSubTable
            assert st.Format == 1
            for i, ps in enumerate(st.PairSet):
                for r in ps.PairValueRecord:
                    out.setdefault((st.Coverage.glyphs[i], r.SecondGlyph), r.Value1.XAdvance)
    return out
f = TTFont(sys.argv[1])
print('gsub', f.reader['GSUB'].hex() if 'GSUB' in f else 'none')
print('maxcontext', f['OS/2'].usMaxContext)
ours = pairs(f)
g = TTFont(sys.argv[1])
for t in ('GPOS', 'GSUB', 'GDEF'):
    if t in g: del g[t]
addOpenTypeFeaturesFromString(g, open(sys.argv[2]).read())
theirs = pairs(TTFont(io.BytesIO((lambda b: (g.save(b), b.getvalue())[1])(io.BytesIO()))))
print('pairs', len(ours), len(theirs), ours == theirs)
)";

TEST(KitLayout, DejaVuSansKerningBecomesGposAsFeaLibBuildsIt) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  REQUIRE_KIT();
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines | testsupport::kWithKerning);
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(testsupport::AttachTrueTypeData(font.get(), path));
  font->tt.flags |= kTtFourStandardGlyphs;
  const int pairCount = font->CountKerningPairs(0);
  ASSERT_GT(pairCount, 1000);
  TempFolderKitLayout folder;
  const std::string target = folder.path + "/Book.ttf";
  FontTransfer transfer(font.get());
  FontSaveParams params;
  params.ttAutohint = 0;
  params.ttVisualHints = 0;
  params.ttKeepInstructions = 1;
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
  // The same kern feature text, for feaLib.
  std::ostringstream text;
  WritePairKernFeature(font.get(), text, pairCount, nullptr);
  Write(folder.path + "/kern.fea", text.str());
  bool ok = false;
  const std::string out = kip::testing::RunPythonScript(kPairs, {target, folder.path + "/kern.fea"}, &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("gsub 00010000000a000c000e000000000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("maxcontext 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" True\n"), std::string::npos) << out;
  EXPECT_EQ(testsupport::OtsProblems(target), "");
}

// The font's own layout data (feature infos, as an imported font carries
// them) reaches both outputs: a ligature in GSUB; a stored kern feature
// gives way to the pairs the user edits.
constexpr char kLayoutFacts[] = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
tags = sorted(set(r.FeatureTag for r in f['GSUB'].table.FeatureList.FeatureRecord)) if 'GSUB' in f else []
print('gsub', ' '.join(tags) or 'none')
lig = {}
for lookup in f['GSUB'].table.LookupList.Lookup:
    for st in lookup.SubTable:
        if st.LookupType == 4:
            for first, ligs in st.ligatures.items():
                for l in ligs: lig[first + ' ' + ' '.join(l.Component)] = l.LigGlyph
print('lig', ' '.join('%s>%s' % kv for kv in sorted(lig.items())))
pairs = []
for lookup in f['GPOS'].table.LookupList.Lookup:
    for st in lookup.SubTable:
        if st.LookupType == 2 and st.Format == 1:
            for i, ps in enumerate(st.PairSet):
                for r in ps.PairValueRecord:
                    pairs.append('%s %s %d' % (st.Coverage.glyphs[i], r.SecondGlyph, r.Value1.XAdvance))
print('pairs', ' '.join(sorted(pairs)))
print('tables', ' '.join(t for t in sorted(f.keys()) if t.startswith('X') or t == 'DSIG'))
carets = f['GDEF'].table.LigCaretList if 'GDEF' in f else None
print('carets', ' '.join('%s:%s' % (g, ','.join('p%d' % v.CaretValuePoint if v.Format == 2 else str(v.Coordinate)
                                                 for v in lig.CaretValue))
                         for g, lig in zip(carets.Coverage.glyphs, carets.LigGlyph)) if carets else 'none')
)";

TEST(KitLayout, TheFontsOwnLayoutFeaturesReachBothOutputs) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  REQUIRE_KIT();
  InstallLayoutFactory();
  for (const bool trueType : {true, false}) {
    SCOPED_TRACE(trueType ? "TrueType" : "OpenType-CFF");
    auto font = testsupport::MakeTestFont(trueType);
    font->AppendGlyph(testsupport::MakeGlyph("C", 600, {testsupport::Square(100, 0, 500, 600)}, {0x43}));
    font->AppendGlyph(testsupport::MakeGlyph("A_C", 900, {testsupport::Square(100, 0, 800, 700)}));
    int a = -1, c = -1;
    font->BuildNameOrder();
    ASSERT_NE(font->FindGlyphByName("A", &a, 1), 0);
    ASSERT_NE(font->FindGlyphByName("C", &c, 1), 0);
    font->GetGlyph(a)->SetKernPair(c, -40, 0, 1);
    font->layout = NewLayoutData();
    // The ligature carets the import states, one by position and one by
    // contour point.
    font->layout->SetPrologText(
        "languagesystem DFLT dflt;\ntable GDEF {\n  LigatureCaretByPos A_C 450;\n  LigatureCaretByIndex C 2;\n} GDEF;\n");
    font->layout->AddFeatureInfo("liga", "feature liga {\n  sub A C by A_C;\n} liga;\n");
    font->layout->AddFeatureInfo("kern", "feature kern {\n  pos A C -99;\n} kern;\n");
    ASSERT_EQ(font->HasLayoutData(), 1);
    // Kept tables: one carried, one flagged not to be, and a signature of
    // the source (never carried).
    for (const auto& [tag, flags] : std::vector<std::pair<const char*, uint32_t>>{
             {"Xkep", 0}, {"Xnot", kKeptTableNotCarried}, {"DSIG", 0}}) {
      KEPTTABLE kept;
      kept.SetTag(tag);
      kept.bytes = {0, 0, 0, 1};
      kept.flags = flags;
      font->binaryTables.push_back(kept);
    }
    TempFolderKitLayout folder;
    const std::string target = folder.path + (trueType ? "/Own.ttf" : "/Own.otf");
    FontTransfer transfer(font.get());
    FontSaveParams params;
    params.ttAutohint = 0;
    params.ttVisualHints = 0;
    const int status = trueType ? GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params)
                                : ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params);
    ASSERT_EQ(status, 0);
    bool ok = false;
    const std::string out = kip::testing::RunPythonScript(kLayoutFacts, {target}, &ok);
    ASSERT_TRUE(ok) << out;
    EXPECT_NE(out.find("gsub liga\n"), std::string::npos) << out;
    EXPECT_NE(out.find("lig A C>A_C\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pairs A C -40\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tables Xkep\n"), std::string::npos) << out;
    EXPECT_NE(out.find("carets C:p2 A_C:450\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::OtsProblems(target), "");
  }
}

// A feature whose lookups the layout model could not keep comes back as
// its language statements alone.  makeotfexe crashed on such a block after
// a feature with a language's rules (DejaVu Sans Mono's and FreeSerif's
// 'ccmp'), and the font lost every feature: the block does nothing, so it
// is left out of the text.
TEST(KitLayout, FeaturesWithoutRulesAreLeftOutOfTheText) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  REQUIRE_KIT();
  InstallLayoutFactory();
  for (const bool trueType : {true, false}) {
    SCOPED_TRACE(trueType ? "TrueType" : "OpenType-CFF");
    auto font = testsupport::MakeTestFont(trueType);
    font->AppendGlyph(testsupport::MakeGlyph("C", 600, {testsupport::Square(100, 0, 500, 600)}, {0x43}));
    font->layout = NewLayoutData();
    font->layout->SetPrologText(
        "languagesystem DFLT dflt;\nlanguagesystem latn dflt;\nlanguagesystem latn ISM;\nlanguagesystem grek dflt;\n"
        "# not kept: GSUB feature 'ccmp' lookup 1 (chained contextual substitution of format 2)\n");
    font->layout->AddFeatureInfo("locl", "feature locl {\n script latn;\n language ISM exclude_dflt;\n    sub A by C;\n} locl;\n");
    font->layout->AddFeatureInfo("ccmp", "feature ccmp {\n script grek;\n # a note\n language dflt;\n} ccmp;\n");
    font->layout->AddFeatureInfo("kern", "feature kern {\n pos A C -40;\n} kern;\n");
    std::string text;
    GenerationReport report;
    ASSERT_TRUE(AppendLayoutFeatureText(font.get(), &text, "", &report));
    EXPECT_EQ(text.find("feature ccmp"), std::string::npos) << text;
    EXPECT_NE(text.find("sub A by C;"), std::string::npos) << text;
    // The lookup left out is still named.
    EXPECT_NE(report.Text().find("of a kind the editor does not keep: GSUB feature 'ccmp'"), std::string::npos) << report.Text();
    TempFolderKitLayout folder;
    const std::string target = folder.path + (trueType ? "/Lang.ttf" : "/Lang.otf");
    FontTransfer transfer(font.get());
    FontSaveParams params;
    params.ttAutohint = 0;
    params.ttVisualHints = 0;
    const int status = trueType ? GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params)
                                : ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params);
    ASSERT_EQ(status, 0);
    bool ok = false;
    const std::string out = kip::testing::RunPythonScript(kLayoutFacts, {target}, &ok);
    ASSERT_TRUE(ok) << out;
    EXPECT_NE(out.find("gsub locl\n"), std::string::npos) << out;
  }
  // Blocks with rules, lookups, parameters or no end stay as they are.
  for (const char* kept : {"feature liga {\n lookup x;\n} liga;\n", "feature size {\n parameters 10 0;\n} size;\n",
                           "feature calt {\n script latn;\n"}) {
    EXPECT_EQ(WithoutEmptyFeatures(std::string("languagesystem DFLT dflt;\n") + kept),
              std::string("languagesystem DFLT dflt;\n") + kept);
  }
}

// The glyph classes and ligature carets the import states in the prolog keep
// the glyphs the font still has, escaped (of the names with a leading
// period, only .notdef); a class left empty keeps its place,
// a caret statement of a glyph gone goes with its line, and a statement
// naming classes stays as written.
TEST(KitLayout, GlyphClassesKeepTheGlyphsTheFontHas) {
  InstallLayoutFactory();
  auto font = testsupport::MakeTestFont(true);
  font->AppendGlyph(testsupport::MakeGlyph("C", 600, {testsupport::Square(100, 0, 500, 600)}, {0x43}));
  font->layout = NewLayoutData();
  font->layout->SetPrologText(
      "languagesystem DFLT dflt;\ntable GDEF {\n  GlyphClassDef [A .null .notdef], [gone], [C gone], ;\n"
      "  LigatureCaretByPos gone 10;\n  LigatureCaretByPos A 100 -20;\n  LigatureCaretByIndex .null 1;\n"
      "  LigatureCaretByIndex C 3 5;\n} GDEF;\n");
  font->layout->AddFeatureInfo("liga", "feature liga {\n sub A by C;\n} liga;\n");
  std::string text;
  ASSERT_TRUE(AppendLayoutFeatureText(font.get(), &text, "", nullptr));
  EXPECT_NE(text.find("GlyphClassDef [\\A \\.notdef], , [\\C], ;\n  LigatureCaretByPos \\A 100 -20;\n"
                      "  LigatureCaretByIndex \\C 3 5;\n} GDEF;"),
            std::string::npos)
      << text;
  // A block of carets alone whose every glyph is gone is left empty.
  font->layout->SetPrologText("languagesystem DFLT dflt;\ntable GDEF {\n  LigatureCaretByPos gone 10;\n} GDEF;\n");
  text.clear();
  ASSERT_TRUE(AppendLayoutFeatureText(font.get(), &text, "", nullptr));
  EXPECT_NE(text.find("table GDEF {\n} GDEF;"), std::string::npos) << text;
  font->layout->SetPrologText("languagesystem DFLT dflt;\ntable GDEF {\n  GlyphClassDef @B, , @M, ;\n} GDEF;\n");
  text.clear();
  ASSERT_TRUE(AppendLayoutFeatureText(font.get(), &text, "", nullptr));
  EXPECT_NE(text.find("GlyphClassDef @B, , @M, ;"), std::string::npos) << text;
}

// The language systems a font's own table listed without features come
// back into a compiled table that lacks them: a new script list after the
// header, the feature and lookup lists moved by its size; a table that has
// them all, or does not read, stays as it was.
TEST(KitLayout, FeaturelessSystemsComeBackIntoTheCompiledTable) {
  // GPOS 1.0: one script (latn, default system with feature 0), an empty
  // feature list and an empty lookup list.
  const std::vector<uint8_t> gpos = {0, 1, 0, 0, 0, 10, 0, 30, 0, 32,           // header
                                     0, 1, 'l', 'a', 't', 'n', 0, 8,            // script list
                                     0, 4, 0, 0,                                // script: default system
                                     0, 0, 0xFF, 0xFF, 0, 1, 0, 0,              // its features: 0
                                     0, 0, 0, 0};                               // features, lookups
  const std::vector<FeaturelessSystem> systems =
      FeaturelessSystemsOf("languagesystem DFLT dflt;\n# no features: GPOS hebr dflt\n# no features: GSUB arab dflt\n"
                           "# no features: GPOS latn dflt\n");
  ASSERT_EQ(systems.size(), 3u);
  std::vector<uint8_t> table = gpos;
  ASSERT_TRUE(AddFeaturelessSystems(&table, "GPOS", systems));
  const auto u16 = [&table](size_t at) { return table[at] << 8 | table[at + 1]; };
  ASSERT_EQ(u16(4), 10);
  EXPECT_EQ(u16(10), 2);  // hebr, latn
  EXPECT_EQ(std::string(table.begin() + 12, table.begin() + 16), "hebr");
  EXPECT_EQ(std::string(table.begin() + 18, table.begin() + 22), "latn");
  const size_t hebr = 10 + u16(16), latn = 10 + u16(22);
  EXPECT_EQ(u16(hebr + u16(hebr) + 4), 0);  // no features
  EXPECT_EQ(u16(latn + u16(latn) + 4), 1);
  EXPECT_EQ(u16(latn + u16(latn) + 6), 0);
  const size_t moved = table.size() - gpos.size();
  EXPECT_EQ(u16(6), 30 + static_cast<int>(moved));
  EXPECT_EQ(u16(8), 32 + static_cast<int>(moved));
  EXPECT_TRUE(std::equal(gpos.begin() + 10, gpos.end(), table.begin() + 10 + static_cast<std::ptrdiff_t>(moved)));
  // Nothing missing, another table's systems, damaged bytes.
  EXPECT_FALSE(AddFeaturelessSystems(&table, "GPOS", systems));
  std::vector<uint8_t> gsub = gpos;
  EXPECT_FALSE(AddFeaturelessSystems(&gsub, "GPOS", FeaturelessSystemsOf("# no features: GSUB arab dflt\n")));
  std::vector<uint8_t> cut(gpos.begin(), gpos.begin() + 20);
  EXPECT_FALSE(AddFeaturelessSystems(&cut, "GPOS", systems));
  EXPECT_EQ(cut.size(), 20u);
}

struct Compile {
  int result = 0;
  int code = 0;
  LayoutTableBytes tables;
  std::string messages;
};

Compile CompileFor(FONT* font, const std::string& featurePath) {
  Compile c;
  KitContext* context = NewKitLayoutContext("", [&c](const std::string&, int level, const std::string& text) {
    c.messages += std::to_string(level) + " " + text + "\n";
  });
  try {
    c.result = KitCompileLayoutTables(context, font, featurePath.c_str(), &c.tables, 0, nullptr, 0);
  } catch (const Error& e) {
    c.code = e.code();
  }
  FreeKitLayoutContext(context);
  return c;
}

TEST(KitLayout, CompileFailuresAndIncludes) {
  REQUIRE_KIT();
  auto font = testsupport::MakeTestFont();
  TempFolderKitLayout folder;
  // A syntax error: a failed compile, the line named.
  Write(folder.path + "/bad.fea", "languagesystem latn dflt;\nfeature kern {\n  pos A B -50;\n  pos A B x;\n} kern;\n");
  Compile c = CompileFor(font.get(), folder.path + "/bad.fea");
  EXPECT_EQ(c.code, kKitFailed);
  EXPECT_NE(c.messages.find(" 4]"), std::string::npos) << c.messages;
  // The stand-in font the kit compiles against is never named to the user.
  EXPECT_EQ(c.messages.find("KipLayoutStub"), std::string::npos) << c.messages;
  EXPECT_TRUE(c.tables.gpos.empty());
  // A relative include is found beside the feature file, and only GPOS
  // comes back for a file of positioning rules.
  ::mkdir((folder.path + "/sub").c_str(), 0700);
  Write(folder.path + "/sub/pairs.fea", "feature kern {\n  pos A B -50;\n} kern;\n");
  Write(folder.path + "/main.fea", "languagesystem latn dflt;\ninclude(sub/pairs.fea);\n");
  c = CompileFor(font.get(), folder.path + "/main.fea");
  EXPECT_EQ(c.code, 0) << c.messages;
  EXPECT_EQ(c.result, 1);
  EXPECT_FALSE(c.tables.gpos.empty());
  EXPECT_TRUE(c.tables.gsub.empty());
  EXPECT_EQ(c.tables.maxContext, 2);
  // An include that is nowhere: the compile fails and says so.
  Write(folder.path + "/lost.fea", "include(nowhere/x.fea);\n");
  c = CompileFor(font.get(), folder.path + "/lost.fea");
  EXPECT_EQ(c.code, kKitFailed);
  EXPECT_NE(c.messages.find("not found"), std::string::npos) << c.messages;
  // A null result record: nothing runs.
  KitContext* context = NewKitLayoutContext("", nullptr);
  EXPECT_EQ(KitCompileLayoutTables(context, font.get(), (folder.path + "/main.fea").c_str(), nullptr, 0, nullptr, 0), 0);
  FreeKitLayoutContext(context);
}

// Only an include statement's relative name is made absolute: the same
// word in a comment, a string or inside another word stays as written,
// and every other byte is copied as it stands.
TEST(KitLayout, IncludesAreMadeAbsoluteAndNothingElseChanges) {
  TempFolderKitLayout folder;
  Write(folder.path + "/pairs.fea", "");
  const std::string dir = folder.path + "/";
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {"feature liga { sub f i by fi; } liga;\n", "feature liga { sub f i by fi; } liga;\n"},
      {"include(pairs.fea);\n", "include(" + dir + "pairs.fea);\n"},
      {"  include ( pairs.fea ) ;", "  include(" + dir + "pairs.fea) ;"},
      {"# include(pairs.fea)\ninclude(pairs.fea)", "# include(pairs.fea)\ninclude(" + dir + "pairs.fea)"},
      {"name \"include(pairs.fea)\";", "name \"include(pairs.fea)\";"},
      {"xinclude(pairs.fea) my_include(pairs.fea) a.include(pairs.fea)",
       "xinclude(pairs.fea) my_include(pairs.fea) a.include(pairs.fea)"},
      {"include(/abs/x.fea) include(missing.fea) include(pairs.fea",
       "include(/abs/x.fea) include(missing.fea) include(pairs.fea"},
      {"i", "i"},
      {"\"open string include(pairs.fea)", "\"open string include(pairs.fea)"},
      {"pixel\tinclude(pairs.fea)#", "pixel\tinclude(" + dir + "pairs.fea)#"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveFeatureIncludes(c.text, {"", folder.path}), c.expected) << c.text;
}

TEST(KitLayout, PathNamesAndMessages) {
  TempFolderKitLayout folder;
  const char* savedHome = std::getenv("HOME");
  const std::string home = savedHome != nullptr ? savedHome : "";
  ::setenv("HOME", folder.path.c_str(), 1);
  ::mkdir((folder.path + "/lib").c_str(), 0700);
  ::setenv("KIP_TEST_ROOT", "/opt/tools", 1);
  Write(folder.path + "/lib/PathNames", "$KIP_TEST_ROOT/share/features\n");
  EXPECT_EQ(KitFindPathName("features", nullptr), "/opt/tools/share/features");
  ::unsetenv("KIP_TEST_ROOT");
  EXPECT_EQ(KitFindPathName("features", nullptr), "");
  Write(folder.path + "/lib/PathNames", std::string(259, 'x') + "/features\n");
  std::string said;
  EXPECT_THROW(KitFindPathName("features", [&said](const std::string&, int, const std::string& t) { said += t; }),
               Error);
  EXPECT_NE(said.find("line too long"), std::string::npos);
  ::setenv("HOME", home.c_str(), 1);

  std::string text;
  EXPECT_EQ(KitMessageLevel("makeotfexe [FATAL] <X> aborting because of errors", &text), 3);
  EXPECT_EQ(text, "<X> aborting because of errors");
  EXPECT_EQ(KitMessageLevel("makeotfexe [WARNING] unhinted <a>", nullptr), 1);
  EXPECT_EQ(KitMessageLevel("plain text", nullptr), -1);
  EXPECT_EQ(FeatureLineOf("Glyph \"foo\" not in font. [bad.fea 4]"), 4);
  EXPECT_EQ(FeatureLineOf("no line here"), -1);

  // Named lookup blocks go behind extension lookups; references, comments
  // and blocks already there stay.
  EXPECT_EQ(NamedLookupsBehindExtension("feature locl {\n lookup locl31 {\n    sub @a by @b;\n} locl31;\n"
                                        "lookup locl31;\n# lookup x {\nlookup k useExtension {\n"),
            "feature locl {\n lookup locl31 useExtension {\n    sub @a by @b;\n} locl31;\n"
            "lookup locl31;\n# lookup x {\nlookup k useExtension {\n");
  EXPECT_EQ(NamedLookupsBehindExtension("lookup a{"), "lookup a useExtension{");

  // The feature a compiler error blames: the block around its line, else
  // the tag it names; a line outside every block or an unknown tag blames
  // none.  Leaving it out takes every block of that tag, nothing else.
  const std::string blocks =
      "languagesystem DFLT dflt;\nfeature cpsp {\n script latn;\n script grek;\n} cpsp;\n"
      "feature liga {\n sub f i by fi;\n} liga;\nfeature cpsp { pos A 5; } cpsp;\n";
  EXPECT_EQ(RefusedFeatureTag(blocks, "<F> script behavior already specified [features.fea 4]"), "cpsp");
  EXPECT_EQ(RefusedFeatureTag(blocks, "<F> syntax error [features.fea 1]"), "");
  EXPECT_EQ(RefusedFeatureTag(blocks, "<F> syntax error [features.fea 99]"), "");
  EXPECT_EQ(RefusedFeatureTag(blocks, "Duplicate target sequence in feature 'liga': {f i}"), "liga");
  EXPECT_EQ(RefusedFeatureTag(blocks, "in feature 'smcp': nothing"), "");
  EXPECT_EQ(WithoutFeature(blocks, "cpsp"), "languagesystem DFLT dflt;\nfeature liga {\n sub f i by fi;\n} liga;\n");
  // The glyph classes the import states for the font go alone when the
  // compiler refuses them.
  const std::string classes =
      "languagesystem DFLT dflt;\ntable GDEF {\n  GlyphClassDef [\\A], , [\\x], ;\n} GDEF;\n"
      "feature liga {\n sub f i by fi;\n} liga;\n";
  EXPECT_EQ(RefusedFeatureTag(classes, "Glyph \"x\" not in font. [features.fea 3]"), "GDEF");
  EXPECT_EQ(WithoutFeature(classes, "GDEF"), "languagesystem DFLT dflt;\nfeature liga {\n sub f i by fi;\n} liga;\n");

  // The kit's warning for each empty mark-to-base anchor becomes one note.
  std::vector<std::pair<int, std::string>> lines;
  const std::string nullAnchor =
      "makeotfexe [WARNING] <F> MarkToBase or MarkToMark error in feature 'mark' lookup 'mark1'. Glyph 'zero' does "
      "not have an anchor point for a mark class that was used in a previous statement in the same lookup table. "
      "Setting the anchor point offset to 0.\n";
  EXPECT_FALSE(ForwardKitMessages(nullAnchor + "makeotfexe [WARNING] unhinted <a>\n" + nullAnchor, 
                                  [&lines](const std::string&, int level, const std::string& t) {
                                    lines.emplace_back(level, t);
                                  },
                                  "makeotfexe"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(1, std::string("makeotfexe: unhinted <a>")));
  EXPECT_EQ(lines[1].first, 0);
  EXPECT_EQ(lines[1].second.rfind("makeotfexe: 2 mark-to-base anchors were left empty", 0), 0u) << lines[1].second;
}

}  // namespace
}  // namespace eng
