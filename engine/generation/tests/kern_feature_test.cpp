// The kern feature text: lookup split at the 64,000-byte estimate, order,
// keyword glyph names, names feature syntax cannot carry, and the kern
// probe; compiled by fontTools' feaLib (and makeotfexe) onto a stub font.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

// A failed script's output comes back behind "failed: ", so a caller gets one string either way.
// CompileWith relies on this: such a text can't begin with the word "lookups" that it looks for.
std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  bool ok = false;
  std::string out = kip::testing::RunPythonScript(script, args, &ok);
  return ok ? out : "failed: " + out;
}

// Gives the path of a new file that holds the text, or an empty string when no file could be made.
// The file stays until the caller removes it.
std::string WriteTemp(const std::string& text, const char* suffix) {
  std::string path = ::kip::testing::TempBase() + "/kip_kernfea_XXXXXX" + suffix;
  // mkstemps replaces the six X in place, so it gets the string's own buffer. The second argument
  // is the length of the tail it must leave alone, 4 for ".fea".
  const int fd = ::mkstemps(path.data(), static_cast<int>(std::string(suffix).size()));
  if (fd < 0) return {};
  ::close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a Python process opens it by path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

GLYPH* Named(const std::string& name) {
  auto* g = new GLYPH(1);
  g->SetName(name.c_str(), 0);
  return g;
}

using Pairs = std::set<std::tuple<std::string, std::string, int>>;

// A font of .notdef and the named glyphs; pairs by index into names.
std::unique_ptr<FONT> KernFont(const std::vector<std::string>& names,
                               const std::vector<std::tuple<int, int, int>>& pairs) {
  auto font = std::make_unique<FONT>(1);
  font->info.unitsPerEm = 1000;
  // .notdef goes in first and so becomes glyph 0. CompileWith lists the names in glyph order,
  // which puts it first in the stub font too.
  font->AppendGlyph(Named(".notdef"));
  for (const std::string& n : names) font->AppendGlyph(Named(n));
  // Both indices move up by one to make room for .notdef: the pair {0, 1, -20} is set on glyph 1
  // with partner 2.
  for (const auto& [l, r, v] : pairs) font->GetGlyph(l + 1)->SetKernPair(r + 1, v, 0, 1);
  return font;
}

// feaLib compiles the text onto a stub font of those glyphs; answers the
// PairPos pairs of GPOS as "left right value" lines (or "failed: ...") and
// the first line "lookups <count> <extension lookups>".
const char* kCompile = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.feaLib.builder import addOpenTypeFeatures
names = open(sys.argv[1]).read().split()
font = TTFont()
font.setGlyphOrder(names)
addOpenTypeFeatures(font, sys.argv[2])
gpos = font["GPOS"].table
ext = sum(1 for l in gpos.LookupList.Lookup if l.LookupType == 9)
print("lookups %d %d" % (len(gpos.LookupList.Lookup), ext))
out = []
for lookup in gpos.LookupList.Lookup:
    for st in lookup.SubTable:
        if lookup.LookupType == 9: st = st.ExtSubTable
        cov = st.Coverage.glyphs
        for i, ps in enumerate(st.PairSet):
            for r in ps.PairValueRecord:
                out.append("%s %s %d" % (cov[i], r.SecondGlyph, r.Value1.XAdvance))
print("\n".join(out))
)";

// makeotfexe compiles the text onto a stub Type 1 font of those glyphs
// (built with fontTools, converted by tx); same answer as kCompile.
const char* kMakeotf = R"(
import sys, os, subprocess, tempfile
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont
names = open(sys.argv[1]).read().split()
tx, makeotf, fea = sys.argv[3], sys.argv[4], sys.argv[2]
work = tempfile.mkdtemp()
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({})
cs = {}
for n in names:
    p = T2CharStringPen(500, None)
    p.moveTo((0, 0)); p.lineTo((100, 0)); p.lineTo((100, 100)); p.closePath()
    cs[n] = p.getCharString()
fb.setupCFF("Stub", {"FullName": "Stub"}, cs, {})
fb.setupHorizontalMetrics({n: (500, 0) for n in names})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Stub", "styleName": "Regular"})
fb.setupOS2(); fb.setupPost()
fb.save(os.path.join(work, "stub.otf"))
subprocess.run([tx, "-t1", os.path.join(work, "stub.otf"), os.path.join(work, "stub.pfa")], check=True, capture_output=True)
r = subprocess.run([makeotf, "-f", os.path.join(work, "stub.pfa"), "-ff", fea, "-o", os.path.join(work, "out.otf")],
                   capture_output=True, text=True)
if r.returncode != 0 or not os.path.exists(os.path.join(work, "out.otf")):
    print(r.stdout[-2000:], r.stderr[-2000:]); sys.exit(1)
gpos = TTFont(os.path.join(work, "out.otf"))["GPOS"].table
ext = sum(1 for l in gpos.LookupList.Lookup if l.LookupType == 9)
print("lookups %d %d" % (len(gpos.LookupList.Lookup), ext))
out = []
for lookup in gpos.LookupList.Lookup:
    for st in lookup.SubTable:
        st = getattr(st, "ExtSubTable", st)
        cov = st.Coverage.glyphs
        for i, ps in enumerate(st.PairSet):
            for r in ps.PairValueRecord:
                out.append("%s %s %d" % (cov[i], r.SecondGlyph, r.Value1.XAdvance))
print("\n".join(out))
)";

// What a compile script answered. An empty failure means that the counts and pairs were read from
// its output; otherwise they keep their defaults. The pairs are a set, so the order of lookups and
// records plays no part in a comparison.
struct Compiled {
  std::string failure;
  int lookups = 0, extensions = 0;
  Pairs pairs;
};

// Writes the font's glyph names and the feature text to two temporary files, runs the script on
// them and parses the lines it prints. Both scripts answer in the same format, so one parser
// serves feaLib and makeotfexe.
Compiled CompileWith(const char* script, const FONT& font, const std::string& text, std::vector<std::string> tools) {
  std::string order;
  // One name per line. The scripts split this file at white space, so a name such as "has space"
  // would turn into two glyphs and an empty name would vanish; fonts passed here need names
  // without either.
  for (int g = 0; g < font.GlyphCount(); ++g) order += std::string(font.GetGlyph(g)->GetName()) + "\n";
  const std::string names = WriteTemp(order, ".txt"), fea = WriteTemp(text, ".fea");
  std::vector<std::string> args = {names, fea};
  // The tools follow the two files and so become argv[3] and argv[4], where kMakeotf expects tx
  // and makeotfexe in that order. kCompile reads the two files alone.
  args.insert(args.end(), tools.begin(), tools.end());
  const std::string out = RunPython(script, args);
  // Both files go as soon as the script has ended, ahead of the early return below, so a failed
  // compile leaves none behind.
  std::remove(names.c_str());
  std::remove(fea.c_str());
  Compiled c;
  std::istringstream in(out);
  std::string word;
  // A good answer starts like "lookups 2 1". Any other first word, or no output at all, makes the
  // text the failure, cut to 2,000 characters to keep the test log readable.
  if (!(in >> word) || word != "lookups") {
    c.failure = out.substr(0, 2000);
    return c;
  }
  in >> c.lookups >> c.extensions;
  // Each record is three words, such as "L0 R0 1". Reading stops at the end of the output or at
  // the first record whose third word is not a number.
  std::string l, r;
  int v;
  while (in >> l >> r >> v) c.pairs.insert({l, r, v});
  return c;
}

Compiled CompileWithFeaLib(const FONT& font, const std::string& text) { return CompileWith(kCompile, font, text, {}); }

// The expected side of the comparisons: the font's own kerning as names and values, in the form
// CompileWith returns. Pairs of value 0 are left out because the feature text does not carry them.
Pairs FontPairs(const FONT& font) {
  Pairs p;
  for (int g = 0; g < font.GlyphCount(); ++g) {
    GLYPH* glyph = font.GetGlyph(g);
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int v = glyph->GetKernValue(k, 0);
      // kernPartners holds glyph indices and runs parallel to the kern values, so the same k gives
      // the value and its partner. The index is turned into a name because the compiled table is
      // read back by name.
      if (v != 0) p.insert({glyph->GetName(), font.GetGlyph(*glyph->kernPartners.At(k))->GetName(), v});
    }
  }
  return p;
}

// 400 left glyphs, 50 right ones; |value| = r × 400 + l + 1, so the 400
// smallest pairs already meet every left glyph.
std::unique_ptr<FONT> TwentyThousandPairs() {
  std::vector<std::string> names;
  for (int l = 0; l < 400; ++l) names.push_back("L" + std::to_string(l));
  for (int r = 0; r < 50; ++r) names.push_back("R" + std::to_string(r));
  std::vector<std::tuple<int, int, int>> pairs;
  for (int l = 0; l < 400; ++l) {
    for (int r = 0; r < 50; ++r) {
      // The sizes run from 1 (L0 R0) to 49 × 400 + 399 + 1 = 20,000 (L399 R49), each used once, so
      // a split by size has one right answer.
      const int size = r * 400 + l + 1;
      // Right glyphs follow the 400 left ones in names, hence 400 + r. Odd left glyphs get
      // negative values, L1 R0 being -2, so a split by signed value would differ from one by
      // magnitude.
      pairs.emplace_back(l, 400 + r, l % 2 == 0 ? size : -size);
    }
  }
  return KernFont(names, pairs);
}

TEST(KernFeature, TwentyThousandPairsSplitAtTheEstimateAndCompile) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = TwentyThousandPairs();
  std::ostringstream out;
  GenerationReport report;
  EXPECT_EQ(WritePairKernFeature(font.get(), out, font->CountKerningPairs(0), &report), 20000);
  EXPECT_TRUE(report.Empty());
  const std::string text = out.str();
  // Within a lookup the pairs stand by left glyph, not by size: after L0 R0 with 1 comes L0 R1
  // with 1 × 400 + 0 + 1 = 401, although L1 R0 is smaller.
  ASSERT_EQ(text.rfind("languagesystem latn dflt;\nfeature kern {\nlookup kern0 {\npos L0 R0 1;\npos L0 R1 401;\n", 0), 0u)
      << text.substr(0, 200);
  // The second lookup must open directly after the first closes, and it is the one that carries
  // useExtension.
  const size_t second = text.find("} kern0;\nlookup kern1 useExtension {\n");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(text.find("lookup kern2"), std::string::npos);
  // The expected ending is 17 characters long, line ends included; it shows that the last lookup
  // and the feature block are both closed.
  EXPECT_EQ(text.substr(text.size() - 17), "} kern1;\n} kern;\n");
  // Lookup 0: the 15,392 smallest values ((64,000 - 32 - 6 × 400) / 4).
  int first = 0, maxFirst = 0, minSecond = 1 << 30;
  std::istringstream lines(text);
  std::string line;
  int lookup = -1;
  while (std::getline(lines, line)) {
    // The counter starts at -1, so the opening line of kern0 makes it 0. Closing lines such as "}
    // kern0;" begin with a brace and don't count.
    if (line.rfind("lookup kern", 0) == 0) ++lookup;
    if (line.rfind("pos ", 0) != 0) continue;
    // The value is the last word of the line, and atoi stops at the semicolon: "pos L1 R0 -2;"
    // gives -2, and its magnitude 2.
    const int v = std::abs(std::atoi(line.substr(line.rfind(' ') + 1).c_str()));
    if (lookup == 0) {
      ++first;
      maxFirst = std::max(maxFirst, v);
    } else {
      minSecond = std::min(minSecond, v);
    }
  }
  // As the sizes are 1 to 20,000 without repeats, these three numbers together fix the split:
  // 15,392 pairs with a largest size of 15,392 can only be the smallest ones.
  EXPECT_EQ(first, 15392);
  EXPECT_EQ(maxFirst, 15392);
  EXPECT_EQ(minSecond, 15393);
  const Compiled c = CompileWithFeaLib(*font, text);
  ASSERT_EQ(c.failure, "");
  // feaLib takes "useExtension" but builds extension lookups only on
  // overflow; makeotfexe builds lookup 1 as an extension lookup.
  EXPECT_EQ(c.lookups, 2);
  EXPECT_EQ(c.pairs, FontPairs(*font));
}

TEST(KernFeature, TwentyThousandPairsCompileWithMakeotf) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string tx, makeotf;
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  auto font = TwentyThousandPairs();
  std::ostringstream out;
  WritePairKernFeature(font.get(), out, font->CountKerningPairs(0), nullptr);
  const Compiled m = CompileWith(kMakeotf, *font, out.str(), {tx, makeotf});
  ASSERT_EQ(m.failure, "");
  EXPECT_EQ(m.lookups, 2);
  // Only kern1 asks for useExtension, so one lookup of the two is of the extension type. The
  // script looks through the wrapper, and the pairs of both lookups are compared below.
  EXPECT_EQ(m.extensions, 1);
  EXPECT_EQ(m.pairs, FontPairs(*font));
}

TEST(KernFeature, KeywordNamesAreEscapedAndUnwritableNamesReported) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // The pairs index this list. Three can be written: pos sub -20, by A 15 and A pos 5. Two more
  // touch "has space" or "9lives", and the last has the value 0.
  auto font = KernFont({"pos", "sub", "by", "A", "has space", "9lives", "B"},
                       {{0, 1, -20}, {2, 3, 15}, {3, 0, 5}, {3, 4, -7}, {5, 6, 9}, {6, 3, 0}});
  // A pair with an unnamed right glyph is never written.
  font->AppendGlyph(new GLYPH(1));
  // SetKernPair takes font indices: glyph 4 is "A", moved up one by .notdef, and the partner is
  // the unnamed glyph just added at the end.
  font->GetGlyph(4)->SetKernPair(font->GlyphCount() - 1, 11, 0, 1);
  std::ostringstream out;
  // The stream already holds text when the writer starts. In that case no languagesystem line is
  // expected, while the 20,000-pair test, with an empty stream, expects it first.
  out << "# copied text\n";
  GenerationReport report;
  EXPECT_EQ(WritePairKernFeature(font.get(), out, font->CountKerningPairs(0), &report), 3);
  const std::string text = out.str();
  EXPECT_EQ(text.find("languagesystem"), std::string::npos);
  // A backslash tells the feature parser that a glyph name follows, not a keyword. It is no part
  // of the name, so the stub font below calls the glyph plain "pos".
  EXPECT_NE(text.find("pos \\pos \\sub -20;"), std::string::npos) << text;
  EXPECT_EQ(text.find("has space"), std::string::npos);
  EXPECT_EQ(text.find("9lives"), std::string::npos);
  EXPECT_NE(report.Text().find("\"has space\""), std::string::npos) << report.Text();
  EXPECT_NE(report.Text().find("\"9lives\""), std::string::npos);
  // One entry for each of the two unwritable names; the zero pair and the unnamed glyph add none.
  EXPECT_EQ(report.Count(), 2);
  // Only the named, writable glyphs go to the stub font.
  auto stub = KernFont({"pos", "sub", "by", "A", "B"}, {{0, 1, -20}, {2, 3, 15}, {3, 0, 5}});
  const Compiled c = CompileWithFeaLib(*stub, text);
  ASSERT_EQ(c.failure, "");
  EXPECT_EQ(c.pairs, FontPairs(*stub));
  EXPECT_EQ(c.lookups, 1);
  std::string tx, makeotf;
  // The tools are asked for only here, after the feaLib checks, which need nothing but fontTools.
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  const Compiled m = CompileWith(kMakeotf, *stub, text, {tx, makeotf});
  ASSERT_EQ(m.failure, "");
  EXPECT_EQ(m.pairs, FontPairs(*stub));
}

// With no pairs not even the languagesystem line or an empty feature block is written, and a null
// report is accepted.
TEST(KernFeature, NothingForNoPairs) {
  auto font = KernFont({"A", "B"}, {});
  std::ostringstream out;
  EXPECT_EQ(WritePairKernFeature(font.get(), out, 0, nullptr), 0);
  EXPECT_EQ(out.str(), "");
}

TEST(KernFeature, HasKernAgreesWithFeaLib) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // Texts that tell a real kern feature block from a mere mention. A comment, a quoted name
  // string, a "feature kern;" reference inside aalt and a lookup called kern must give no; odd
  // spacing, line breaks and a 10,000-character comment in front must not hide a yes.
  const std::vector<std::string> texts = {
      "feature kern { pos A B -10; } kern;",
      "languagesystem DFLT dflt;\nfeature kern useExtension { pos A B 5; } kern;\n",
      "# feature kern { pos A B -10; } kern;\nfeature liga { sub f i by fi; } liga;",
      "feature liga { sub f i by fi; } liga;",
      "feature aalt { feature kern; } aalt;",
      "table name { nameid 9 \"feature kern {\"; } name;",
      "# " + std::string(10000, 'x') + "\nfeature kern{pos A B 1;}kern;",
      "",
      "feature\nkern\n{\n pos A B 1;\n} kern;",
      "lookup kern { pos A B 2; } kern;\nfeature mark { lookup kern; } mark;",
  };
  std::string script = "import sys, io\nfrom fontTools.feaLib.parser import Parser\nfrom fontTools.feaLib import ast\n"
                       "for path in sys.argv[1:]:\n"
                       "    doc = Parser(path).parse()\n"
                       "    print(1 if any(isinstance(s, ast.FeatureBlock) and s.name == 'kern' for s in doc.statements)"
                       " else 0)\n";
  std::vector<std::string> paths;
  // The paths keep the order of the texts, so line i of the script's output answers texts[i].
  for (const std::string& t : texts) paths.push_back(WriteTemp(t, ".fea"));
  const std::string out = RunPython(script, paths);
  for (const std::string& p : paths) std::remove(p.c_str());
  std::istringstream in(out);
  for (size_t i = 0; i < texts.size(); ++i) {
    int expected = -1;
    in >> expected;
    ASSERT_NE(expected, -1) << out;
    EXPECT_EQ(FeatureTextHasKern(texts[i]), expected == 1) << texts[i].substr(0, 80);
    std::istringstream stream(texts[i]);
    EXPECT_EQ(FeatureTextHasKern(stream), expected == 1);
  }
}


// The TrueType build's layout step, like the OpenType-CFF export, puts the
// lookups behind extension lookups when the compiler reports an offset
// overflow: the two plain kern lookups of 20,000 pairs overflow, the retry
// keeps every pair and the report says so.
TEST(KernFeature, TheTrueTypeLayoutStepRetriesBehindExtensionLookupsOnOverflow) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string makeotf;
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  auto font = TwentyThousandPairs();
  std::ostringstream out;
  WritePairKernFeature(font.get(), out, font->CountKerningPairs(0), nullptr);
  std::string text = out.str();
  // The search string is 13 characters with its leading space, so "lookup kern1 useExtension {"
  // becomes "lookup kern1 {". Without this step the text would already ask for an extension lookup
  // and the retry would not be put to the test.
  for (size_t at; (at = text.find(" useExtension")) != std::string::npos;) text.erase(at, 13);
  char folder[] = "/tmp/kip_kernext_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder, features = dir + "/plain.fea", target = dir + "/Pairs.ttf";
  std::ofstream(features, std::ios::binary) << text;
  // Hands the test's font to the generator through the get_font override. It holds a plain
  // pointer, and the font declared above outlives it.
  struct Transfer : bv2kip_transfer {
    FONT* font;
    FONT* get_font() override { return font; }
  } transfer;
  transfer.font = font.get();
  transfer.set_feature_file(features.c_str());
  FontSaveParams params;
  params.featureFilePresent = 1;
  int alerted = 0;
  // Counts, through the context pointer to alerted, the calls of kind 12 with value -10. The count
  // must still be 0 after the run, since an overflow that the retry solves ends in success.
  GenerationProgress progress{[](void* c, int32_t kind, intptr_t value) {
                                if (kind == 12 && value == -10) ++*static_cast<int*>(c);
                                return 0;
                              },
                              &alerted,
                              {}};
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), progress, &transfer, &params), 0);
  EXPECT_EQ(alerted, 0);
  std::ifstream in(ReportPathFor(target));
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(report.find("overflow"), std::string::npos) << report;
  EXPECT_NE(report.find("behind extension lookups"), std::string::npos) << report;
  // Adds up the pair records of all lookups, looking through the extension wrapper, so the total
  // doesn't depend on how the compiler divided them into subtables.
  const std::string pairs = kip::testing::RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
n = 0
for l in f['GPOS'].table.LookupList.Lookup:
    for st in l.SubTable:
        if l.LookupType == 9: st = st.ExtSubTable
        n += sum(len(ps.PairValueRecord) for ps in st.PairSet)
print(n)
)", {target});
  EXPECT_EQ(pairs, "20000\n");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace eng
