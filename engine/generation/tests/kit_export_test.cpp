// The OpenType-CFF export through afdko-bin's makeotfexe: NimbusSans
// (outlines from FreeType, kerning from its .afm) read back by
// ots-sanitize, fontTools and FreeType; the kit's failures; the child
// process runner.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/postscript/cff_reader.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"
#include "../src/kit_internal.h"
#include "support/font_transfer.h"
#include "support/build_oracle.h"
#include "support/ft_ink.h"
#include "support/test_font.h"

namespace eng {
namespace {

// An empty GPOS: version 1.0 and three empty lists.
constexpr uint8_t EMPTY_GPOS[16] = {0, 1, 0, 0, 0, 10, 0, 12, 0, 14, 0, 0, 0, 0, 0, 0};

using testsupport::FontTransfer;

// A folder that lives as long as the object. The destructor also runs when a failed ASSERT_ leaves
// the test early. If the folder could not be made, path stays empty and nothing is removed.
struct TempFolder {
  TempFolder() {
    // mkdtemp writes the final name over the X, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/kip_kit_XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~TempFolder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string path;
};

// A file that can't be opened reads as an empty string, so a missing report or target shows up as
// a failed comparison in the test.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The .afm's KPX pairs as FONT kerning.
int AddAfmKerning(FONT* font, const std::string& afm) {
  std::ifstream in(afm);
  std::string line;
  // The name order is built once ahead of the loop, for the lookups by name inside it.
  font->BuildNameOrder();
  int added = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kpx, left, right;
    int value = 0;
    // Takes lines such as "KPX A V -70". A line with fewer words, a fourth word that is no number
    // or another key is passed over.
    if (!(words >> kpx >> left >> right >> value) || kpx != "KPX") continue;
    int l = -1, r = -1;
    // A pair that names a glyph the font lacks is skipped and not counted, so the result is the
    // number of pairs really set.
    if (font->FindGlyphByName(left.c_str(), &l, 1) == 0 || font->FindGlyphByName(right.c_str(), &r, 1) == 0) continue;
    font->GetGlyph(l)->SetKernPair(r, value, 0, 1);
    ++added;
  }
  return added;
}

// Prints a font as lines that begin with a keyword, which the test then picks out. Touching every
// table first makes fontTools parse each one, so a broken table ends the script with an error.
// Class-based kerning is expanded to single glyph pairs, class 0 standing for glyphs that a class
// table doesn't list, and setdefault keeps the first value found for a pair.
constexpr char kReadBack[] = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
for t in f.keys():
    if t != 'GlyphOrder': f[t]
print('tables', ' '.join(sorted(f.keys())))
hm = f['hmtx'].metrics
cmap = f.getBestCmap()
print('glyphs', len(f.getGlyphOrder()))
for g in f.getGlyphOrder():
    print('adv', g, hm[g][0])
for c, g in sorted(cmap.items()):
    print('uni', '%04X' % c, g)
pairs = {}
if 'GPOS' in f:
    for lookup in f['GPOS'].table.LookupList.Lookup:
        for st in lookup.SubTable:
            if st.LookupType == 9: st = st.ExtSubTable
            if st.Format == 1:
                firsts = st.Coverage.glyphs
                for i, ps in enumerate(st.PairSet):
                    for r in ps.PairValueRecord:
                        pairs.setdefault((firsts[i], r.SecondGlyph), r.Value1.XAdvance)
            elif st.Format == 2:
                c1 = st.ClassDef1.classDefs; c2 = st.ClassDef2.classDefs
                for a in st.Coverage.glyphs:
                    for b in f.getGlyphOrder():
                        v = st.Class1Record[c1.get(a, 0)].Class2Record[c2.get(b, 0)].Value1
                        if v is not None and getattr(v, 'XAdvance', 0):
                            pairs.setdefault((a, b), v.XAdvance)
for (a, b), v in sorted(pairs.items()):
    print('kpx', a, b, v)
n = f['name']
for r in n.names:
    print('name', r.platformID, r.nameID, r.toUnicode().encode('unicode_escape').decode())
print('head', f['head'].fontRevision)
print('os2', f['OS/2'].usWeightClass, f['OS/2'].usMaxContext)
)";

TEST(OpenTypeCffExport, NimbusSansReadsBackEverywhere) {
  std::string path, afm;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(afm, "NimbusSans-Regular.afm");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string missing;
  if (!KitAvailable(&missing)) KIP_ORACLE_MISSING(missing, "afdko-bin");
  std::unique_ptr<FONT> font = testsupport::LoadTestFont(path, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  const int pairs = AddAfmKerning(font.get(), afm);
  // Guards the comparisons below: with an .afm that gave no pairs they would pass without checking
  // anything.
  ASSERT_GT(pairs, 100);
  TempFolder folder;
  const std::string target = folder.path + "/Nimbus.otf";
  FontTransfer transfer(font.get());
  FontSaveParams params;
  // When the export fails, its report is shown as the message, since the return value alone
  // doesn't say why.
  ASSERT_EQ(ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params), 0)
      << ReadText(ReportPathFor(target));
  EXPECT_EQ(testsupport::OtsProblems(target), "");

  bool ok = false;
  const std::string out = kip::testing::RunPythonScript(kReadBack, {target}, &ok);
  ASSERT_TRUE(ok) << out;
  // The source font goes through the same script, so both sides are in one format and can be
  // compared as text.
  const std::string source = kip::testing::RunPythonScript(kReadBack, {path}, &ok);
  ASSERT_TRUE(ok) << source;
  // The table names are sorted and joined with spaces. A space on each side matches a whole name,
  // and none of these three is last, as "maxp" and others sort after them.
  EXPECT_NE(out.find(" GPOS "), std::string::npos);
  EXPECT_NE(out.find(" GSUB "), std::string::npos);
  EXPECT_NE(out.find(" kern "), std::string::npos);
  // Advances and Unicode values equal the source's; pairs the .afm's.
  auto lines = [](const std::string& text, const char* prefix) {
    // Splits a line at its last space: "kpx A V -70" becomes the key "kpx A V" with the value
    // "-70", and "uni 0041 A" the key "uni 0041" with "A".
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(prefix, 0) != 0) continue;
      const size_t last = line.rfind(' ');
      m[line.substr(0, last)] = line.substr(last + 1);
    }
    return m;
  };
  const auto advOut = lines(out, "adv "), advSrc = lines(source, "adv ");
  // A glyph missing from the output compares as "none" and is reported by name, where at() alone
  // would throw.
  for (const auto& [glyph, adv] : advSrc) EXPECT_EQ(advOut.count(glyph) ? advOut.at(glyph) : "none", adv) << glyph;
  const auto uniOut = lines(out, "uni "), uniSrc = lines(source, "uni ");
  // The whole maps are compared, so the export may neither lose a character code nor add one.
  EXPECT_EQ(uniOut, uniSrc);
  const auto kpx = lines(out, "kpx ");
  EXPECT_EQ(static_cast<int>(kpx.size()), pairs);
  {
    std::ifstream in(afm);
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string k, a, b, v;
      // The value is read as a word here, because the script's side of the comparison is text too.
      if (!(words >> k >> a >> b >> v) || k != "KPX") continue;
      EXPECT_EQ(kpx.count("kpx " + a + " " + b) ? kpx.at("kpx " + a + " " + b) : "none", v) << a << " " << b;
      ++checked;
    }
    // This loop counts each KPX line, AddAfmKerning only those it could place; equal numbers mean
    // that no pair was skipped for want of a glyph.
    EXPECT_EQ(checked, pairs);
  }
  // The weight class is 400, and the maximum context is 2 because a kerning pair looks at two
  // glyphs.
  EXPECT_NE(out.find("os2 400 2"), std::string::npos) << out.substr(out.find("os2"));

  // FreeType ink per glyph at 64 ppem against the source.
  testsupport::InkFace made(target), original(path);
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE(original.ok());
  // Glyphs are matched by name, as the exported font may hold them in another order than the
  // source.
  std::map<std::string, int> byName;
  for (int g = 0; g < made.GlyphCount(); ++g) byName[made.GlyphName(g)] = g;
  int compared = 0;
  for (int g = 0; g < original.GlyphCount(); ++g) {
    const auto it = byName.find(original.GlyphName(g));
    ASSERT_NE(it, byName.end()) << original.GlyphName(g);
    // The ink measure is the area both images share over the area either covers: 1 for equal
    // images, less for each pixel that differs.
    const double iou = testsupport::InkIoU(original.Ink(g, 64, 0), made.Ink(it->second, 64, 0));
    EXPECT_GE(iou, 0.99) << original.GlyphName(g);
    ++compared;
  }
  EXPECT_GT(compared, 800);
}

TEST(OpenTypeCffExport, MissingKitIsReportedAndKeepsTheTarget) {
  auto font = testsupport::MakeTestFont();
  TempFolder folder;
  const std::string target = folder.path + "/Book.otf";
  // An old target is put in place first, to show that a failed export leaves its three bytes as
  // they were.
  ASSERT_TRUE(WriteWholeFile(target, "old", 3));
  const std::string previous = SetKitProgramFolder(folder.path + "/no-such-folder");
  FontTransfer transfer(font.get());
  FontSaveParams params;
  const int result = ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params);
  // The program folder is a setting shared by the whole process. It is put back before the first
  // check, so later tests find the kit again whatever the outcome here.
  SetKitProgramFolder(previous);
  EXPECT_EQ(result, -8);
  EXPECT_EQ(ReadText(target), "old");
  const std::string report = ReadText(ReportPathFor(target));
  EXPECT_NE(report.find("[FATAL] the font development kit is not installed"), std::string::npos) << report;
  EXPECT_NE(report.find("afdko-bin"), std::string::npos) << report;
}

TEST(OpenTypeCffExport, FeatureErrorsKeptLayoutAndLimits) {
  std::string missing;
  if (!KitAvailable(&missing)) KIP_ORACLE_MISSING(missing, "afdko-bin");
  TempFolder folder;
  // A syntax error in the font's feature file: no font, the line reported,
  // the old target kept.
  {
    auto font = testsupport::MakeTestFont();
    const std::string fea = folder.path + "/own.fea";
    ASSERT_TRUE(WriteWholeFile(fea, "languagesystem latn dflt;\nfeature kern {\n  pos A B -5;\n  pos A B x;\n} kern;\n", 69));
    FontTransfer transfer(font.get());
    transfer.set_feature_file(fea.c_str());
    FontSaveParams params;
    params.featureFilePresent = 1;
    const std::string target = folder.path + "/Bad.otf";
    ASSERT_TRUE(WriteWholeFile(target, "old", 3));
    EXPECT_EQ(ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params), -8);
    EXPECT_EQ(ReadText(target), "old");
    const std::string report = ReadText(ReportPathFor(target));
    EXPECT_NE(report.find(" 4]"), std::string::npos) << report;
    EXPECT_NE(report.find("[FATAL]"), std::string::npos) << report;
  }
  // A kept GPOS replaces the kit's layout; the empty GSUB joins it.
  {
    auto font = testsupport::MakeTestFont();
    // The pair gives the kit a reason to build a GPOS of its own, which the kept table then has to
    // displace.
    font->GetGlyph(4)->SetKernPair(5, -40, 0, 1);
    KEPTTABLE gpos;
    gpos.SetTag("GPOS");
    gpos.bytes.assign(EMPTY_GPOS, EMPTY_GPOS + 16);
    gpos.bytes[15] = 0;  // a recognisable copy: the same 16 bytes
    font->binaryTables.push_back(gpos);
    FontTransfer transfer(font.get());
    FontSaveParams params;
    const std::string target = folder.path + "/Kept.otf";
    ASSERT_EQ(ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params), 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(target, &bytes));
    TTF_FILE_RAM source(bytes.data(), static_cast<int64_t>(bytes.size()));
    OTF_FONT otf;
    otf.source = &source;
    ASSERT_GT(otf.ReadDirectory(), 0);
    std::vector<uint8_t> table;
    ASSERT_TRUE(ContainerTableBytes(&otf, "GPOS", &table));
    EXPECT_EQ(table, gpos.bytes);
    ASSERT_TRUE(ContainerTableBytes(&otf, "GSUB", &table));
    EXPECT_EQ(table, std::vector<uint8_t>(EMPTY_LAYOUT_TABLE, EMPTY_LAYOUT_TABLE + 16));
    // The kept GPOS takes the place of the layout tables only; the pair still reaches the kern
    // table.
    EXPECT_TRUE(ContainerTableBytes(&otf, "kern", &table));
    EXPECT_EQ(testsupport::OtsProblems(target), "");
  }
}

// The font's own layout features name the classes of its class list (an
// opened font keeps them there): the feature text defines them.  Features
// the compiler still refuses are left out one by one, each named in the
// report, and the kern feature of the pairs is made again without them.  A replacement class keeps its
// repeats (B B pairs with A B member by member).
TEST(OpenTypeCffExport, OwnLayoutFeaturesTakeTheFontsClassesOrAreLeftOut) {
  std::string missing;
  if (!KitAvailable(&missing)) KIP_ORACLE_MISSING(missing, "afdko-bin");
  TempFolder folder;
  // One run of the loop: the name of the output file, the font's class list, and whether the
  // compiler is expected to refuse the salt feature.
  struct Case {
    const char* name;
    std::vector<std::string> classes;
    bool refused;
  };
  for (const Case& c : {Case{"Classes", {"pair: A' B", "swap: B B", "unused: A"}, false}, Case{"NoClasses", {}, true}}) {
    auto font = testsupport::MakeTestFont();
    // A kerning pair in both runs, so that there is a kern feature which has to survive when salt
    // is dropped.
    font->GetGlyph(4)->SetKernPair(5, -40, 0, 1);
    font->classes = c.classes;
    font->layout = std::make_unique<OT_DATA>();
    font->layout->AddFeatureInfo("salt", "feature salt {\n    sub @pair by @swap;\n} salt;\n");
    FontTransfer transfer(font.get());
    FontSaveParams params;
    const std::string target = folder.path + "/" + c.name + ".otf";
    // Both runs succeed. A refused feature of the font's own layout costs only that feature,
    // unlike the error in a feature file above, which ends the export with -8.
    ASSERT_EQ(ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params), 0) << c.name;
    const std::string report = ReadText(ReportPathFor(target));
    // The refused feature is named and left out alone.
    EXPECT_EQ(report.find("refused the font's feature 'salt': it is left out") != std::string::npos, c.refused)
        << report;
    EXPECT_EQ(report.find("glyph class not defined") != std::string::npos, c.refused) << report;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(target, &bytes));
    TTF_FILE_RAM source(bytes.data(), static_cast<int64_t>(bytes.size()));
    OTF_FONT otf;
    otf.source = &source;
    ASSERT_GT(otf.ReadDirectory(), 0);
    std::vector<uint8_t> gsub, gpos;
    EXPECT_TRUE(ContainerTableBytes(&otf, "GPOS", &gpos)) << c.name;  // the kern feature, in both runs
    ASSERT_TRUE(ContainerTableBytes(&otf, "GSUB", &gsub));
    // 16 bytes is the size of the empty layout table, so a larger GSUB means that salt was
    // compiled into it.
    EXPECT_EQ(gsub.size() > 16, !c.refused) << c.name;
  }
}

TEST(OpenTypeCffExport, VerticalMetricsAreTheBuildersInTheKitsOrder) {
  std::string missing;
  if (!KitAvailable(&missing)) KIP_ORACLE_MISSING(missing, "afdko-bin");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = testsupport::MakeTestFont();
  font->AppendGlyph(testsupport::MakeGlyph("tall", 700, {testsupport::Square(0, -100, 600, 900)}, {0x4E00}));
  FontTransfer transfer(font.get());
  FontSaveParams params;
  // The switch asks for vertical tables outright, whatever metrics the glyphs carry; the second
  // half of the test leaves it off.
  params.verticalMetrics = 1;
  TempFolder folder;
  const std::string target = folder.path + "/Vert.otf";
  ASSERT_EQ(ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params), 0);
  bool ok = false;
  const std::string out = kip::testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
      "print(len(f['vmtx'].metrics) == len(f.getGlyphOrder()), 'vhea' in f, 'VORG' in f)\n"
      "print(f.getGlyphOrder())\n",
      {target}, &ok);
  ASSERT_TRUE(ok) << out;
  // The first 16 characters are the three answers, the line end and the bracket that opens the
  // glyph list: vmtx has as many entries as there are glyphs, and vhea and VORG exist.
  EXPECT_EQ(out.substr(0, 16), "True True True\n[") << out;
  EXPECT_EQ(testsupport::OtsProblems(target), "");

  // Without the switch: a font whose glyphs carry vertical metrics of their
  // own keeps them; one whose glyphs are all alike (or all 0) gets none.
  for (const bool own : {true, false}) {
    auto plain = testsupport::MakeTestFont();
    GLYPH* tall = testsupport::MakeGlyph("tall", 700, {testsupport::Square(0, -100, 600, 900)}, {0x4E00});
    for (int g = 0; g < plain->GlyphCount(); ++g) {
      // Every glyph of the test font gets the same pair, 880 and -120, so the added glyph alone
      // decides whether the metrics differ.
      plain->GetGlyph(g)->Metrics(0).y = 880;
      plain->GetGlyph(g)->VerticalEnd(0) = -120;
    }
    // In the first run this glyph stands at 950 against 880 for the others, which counts as
    // metrics of its own. In the second it equals them, and no vertical table is expected.
    tall->Metrics(0).y = static_cast<int16_t>(own ? 950 : 880);
    tall->VerticalEnd(0) = -120;
    plain->AppendGlyph(tall);
    FontTransfer plainTransfer(plain.get());
    FontSaveParams defaults;
    const std::string path = folder.path + (own ? "/Own.otf" : "/Plain.otf");
    ASSERT_EQ(ExportOpenTypeCFF(path.c_str(), {}, &plainTransfer, &defaults), 0);
    std::vector<uint8_t> bytes, table;
    ASSERT_TRUE(ReadWholeFile(path, &bytes));
    TTF_FILE_RAM source(bytes.data(), static_cast<int64_t>(bytes.size()));
    OTF_FONT otf;
    otf.source = &source;
    ASSERT_GT(otf.ReadDirectory(), 0);
    EXPECT_EQ(ContainerTableBytes(&otf, "vhea", &table), own);
    EXPECT_EQ(ContainerTableBytes(&otf, "VORG", &table), own);
    // table still holds VORG, the last one read. Its header takes 8 bytes, so anything longer has
    // at least one entry for a single glyph.
    if (own) EXPECT_GT(table.size(), 8u) << "glyphs off the default origin";
  }
}

TEST(OpenTypeCffExport, MoreGlyphNamesThanACffHoldsAreRefused) {
  TempFolder folder;
  {
    auto font = testsupport::MakeTestFont();
    // Empty slots count as glyphs and cost nothing to make.
    GLYPH* none = nullptr;
    // The loop below ends at 64,609 glyphs, the first count above 64,999 - 391 = 64,608, which is
    // the limit the report must name.
    font->glyphs.Reserve(65000);
    while (font->GlyphCount() <= 64999 - 391) font->glyphs.Append(&none);
    FontTransfer transfer(font.get());
    FontSaveParams params;
    const std::string target = folder.path + "/Big.otf";
    // A missing kit and a feature error also return -8, so the check of the report's text is what
    // shows that the glyph limit was the reason.
    EXPECT_EQ(ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params), -8);
    EXPECT_NE(ReadText(ReportPathFor(target)).find("64,608"), std::string::npos);
  }
}

TEST(KitChild, CancelEndsTheChildGroupAndReapsIt) {
  const auto start = std::chrono::steady_clock::now();
  int polls = 0;
  // The callback answers false three times and true on the fourth call, so the cancel arrives
  // while the child is already running.
  ChildResult r = RunChild({"/bin/sleep", "30"}, "/tmp", [&polls]() { return ++polls > 3; }, 0);
  EXPECT_TRUE(r.spawned);
  EXPECT_TRUE(r.cancelled);
  // An ended child is reported as a shell would do it, 128 plus the signal number; SIGTERM is 15,
  // which makes 143.
  EXPECT_EQ(r.status, 128 + SIGTERM);
  // Far below the 30 seconds of the sleep, so the child was really stopped and not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The time limit ends it the same way; output is collected; no shell.
  r = RunChild({"/bin/sleep", "30"}, "", nullptr, 1);
  EXPECT_TRUE(r.timedOut);
  r = RunChild({"/bin/echo", "a;b $HOME"}, "", nullptr, 0);
  EXPECT_EQ(r.status, 0);
  // A shell would take b as a second command and expand $HOME. The argument comes back unchanged,
  // with the line end that echo adds.
  EXPECT_EQ(r.out, "a;b $HOME\n");
  r = RunChild({"/no/such/program"}, "", nullptr, 0);
  // A program that can't be started is told apart from one that ran and failed by this flag, not
  // by a status.
  EXPECT_FALSE(r.spawned);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The kit's glyph order comes from the charset alone; it names every glyph
// as the full read of the table does, also when the charset names two
// glyphs alike (the full read makes the second name unique).
TEST(KitGlyphOrder, TheCharsetNamesGlyphsAsTheFullReadDoes) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  TTF_FILE_RAM source(bytes.data(), static_cast<int64_t>(bytes.size()));
  OTF_FONT otf;
  otf.source = &source;
  ASSERT_GT(otf.ReadDirectory(), 0);
  std::vector<uint8_t> cff;
  // Table tags are four characters long, hence the space after CFF.
  ASSERT_TRUE(ContainerTableBytes(&otf, "CFF ", &cff));
  // The reference side: reads the complete table into a font and lists its glyph names, with an
  // empty string for an empty slot. A failed read gives an empty list, which can't equal the more
  // than 800 names required below.
  auto fullRead = [](const std::vector<uint8_t>& table) {
    FONT font(1);
    CFF_READER reader;
    std::vector<std::string> names;
    if (reader.ReadCffTable(table.data(), table.size(), &font, nullptr) != 0) return names;
    for (int g = 0; g < font.GlyphCount(); ++g)
      names.emplace_back(font.GetGlyph(g) != nullptr ? font.GetGlyph(g)->GetName() : "");
    return names;
  };
  const std::vector<std::string> names = CffGlyphOrder(cff);
  ASSERT_GT(names.size(), 800u);
  EXPECT_EQ(names, fullRead(cff));
  // The first glyph of the charset's second range under the string of
  // glyph 1: the charset alone cannot name it.  Nimbus Sans's charset is
  // of format 2 and starts with the range of SIDs from 1 (space ...); it
  // is the table's only run 2, 0 1, 0 227.
  std::vector<uint8_t> twice = cff;
  // 0 doubles as "not found". That is unambiguous because a CFF table begins with its header, so
  // the charset can't lie at offset 0.
  size_t charset = 0;
  // The bound keeps the bytes at +5 and +6, which are changed below, inside the table. The search
  // ends at the first match.
  for (size_t at = 0; at + 7 < twice.size() && charset == 0; ++at)
    if (twice[at] == 2 && twice[at + 1] == 0 && twice[at + 2] == 1 && twice[at + 3] == 0 && twice[at + 4] == 227)
      charset = at;
  ASSERT_NE(charset, 0u);
  // One format byte and the first range's four bytes come before the second range, so +5 and +6
  // are the high and low byte of its first string number. 0 and 1 make that number 1, the string
  // glyph 1 already has.
  twice[charset + 5] = 0;
  twice[charset + 6] = 1;
  const std::vector<std::string> renamed = CffGlyphOrder(twice);
  EXPECT_EQ(renamed, fullRead(twice));
  // The first range covers 227 + 1 = 228 glyphs, numbers 1 to 228, after .notdef at 0. Glyph 229
  // is therefore the first of the second range, the one that was given the repeated name.
  ASSERT_GT(renamed.size(), 229u);
  EXPECT_EQ(renamed[1], "space");
  EXPECT_NE(renamed[229], "space");
}

}  // namespace
}  // namespace eng
