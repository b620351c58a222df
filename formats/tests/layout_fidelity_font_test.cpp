// What generation keeps of a font's OpenType layout: fonts of the test
// packages (several families and scripts, TrueType and CFF, with and
// without layout), each opened as File > Open opens it (FontRW::FontOpen)
// and generated both ways (TrueType::GenerateFont, OpenType::GenerateFont),
// against the source:
// - every GSUB and GPOS feature of the source in the output, by tag, per
//   script and language;
// - hb-shape with only that feature on (every other feature of the font
//   off) giving the same glyph names and positions within 1 unit for a
//   sample text made from the feature's own glyphs;
// - the horizontal kerning of GPOS 'kern' expanded from classes, pair by
//   pair, the source's glyphs matched to the output's through the
//   character map, their names (when the source has its own), the
//   substitutions that reach unencoded glyphs, then advance and ink box.
// - the tables the editor does not model (MATH, gasp) kept, glyphs
//   compared by name.
// Noto Naskh Arabic and Cantarell map several code points to one glyph,
// and the open adds a copy for each further one after the font's own
// glyphs: their own tables are carried all the same (mark-to-mark, 'ccmp'
// and 'locl' chains).
// Lookups of kinds the layout model does not keep (mark-to-mark,
// mark-to-ligature, chains of glyphs or classes) come through in the
// font's own GSUB, GPOS and GDEF, renumbered for the output, and every
// feature of the font's own text must compile.  What a font cannot keep
// otherwise must be listed below with its reason; the test prints, per font, what each output kept.  One fontTools
// run and one hb-shape run (batch mode) per font: tests/support/layout_fidelity.py.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/kerning.h"
#include "kip/model/model_services.h"
#include "kip/runtime/ps_array.h"
#include "kip/testing/oracles.h"
#include "recording_services.h"
#include "support/open_in_document.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

struct FidelityFont {
  const char* package;
  const char* file;
  // Losses the generation report does not name, each with its reason:
  // "<output> <kind> <tag>" with "*" for either output ("* kern" for the
  // kerning pairs).
  std::vector<std::pair<std::string, std::string>> allowed;
};

void PrintTo(const FidelityFont& font, std::ostream* out) { *out << font.package << " " << font.file; }

const std::vector<FidelityFont>& Fonts() {
  static const std::vector<FidelityFont> fonts = {
      {"fonts-dejavu-core", "DejaVuSans.ttf", {}},
      {"fonts-dejavu-core", "DejaVuSerif.ttf", {}},
      {"fonts-dejavu-core", "DejaVuSansMono.ttf", {}},
      {"fonts-dejavu-extra", "DejaVuSansCondensed.ttf", {}},
      {"fonts-liberation2", "LiberationSans-Regular.ttf", {}},
      {"fonts-liberation2",
       "LiberationSerif-Regular.ttf",
       {{"OpenType generate",
         "two glyphs of the font map to U+0309 (hookabovecomb and uni0309): the kit refuses to build the font"}}},
      {"fonts-liberation2", "LiberationMono-Regular.ttf", {}},
      {"fonts-urw-base35", "NimbusSans-Regular.otf", {}},
      {"fonts-urw-base35", "NimbusRoman-Regular.otf", {}},
      {"fonts-urw-base35", "C059-Roman.otf", {}},
      {"fonts-urw-base35", "URWGothic-Book.otf", {}},
      {"fonts-noto-core", "NotoSerif-Regular.ttf", {}},
      {"fonts-noto-core", "NotoSans-Regular.ttf", {}},
      {"fonts-noto-core", "NotoSansArabic-Regular.ttf", {}},
      {"fonts-noto-core", "NotoSansHebrew-Regular.ttf", {}},
      {"fonts-noto-core", "NotoSansDevanagari-Regular.ttf", {}},
      {"fonts-noto-core", "NotoSansThai-Regular.ttf", {}},
      {"fonts-noto-core", "NotoSansArmenian-Regular.ttf", {}},
      {"fonts-noto-core", "NotoNaskhArabic-Regular.ttf", {}},
      {"fonts-cantarell", "Cantarell-Regular.otf", {}},
      {"fonts-linuxlibertine", "LinLibertine_R.otf", {}},
      {"fonts-freefont-ttf", "FreeSerif.ttf", {}},
      {"fonts-freefont-ttf", "FreeSans.ttf", {}},
      {"fonts-inconsolata", "Inconsolata.otf", {}},
      {"fonts-crosextra-carlito", "Carlito-Regular.ttf", {}},
      {"fonts-ebgaramond", "EBGaramond12-Regular.otf", {}},
      {"fonts-lmodern", "lmroman10-regular.otf", {}},
  };
  return fonts;
}

// The file of a package, by `dpkg -L` (never by a shared folder's count).
std::string PackageFile(const std::string& package, const std::string& file) {
  static std::map<std::string, std::string> listed;
  auto it = listed.find(package);
  if (it == listed.end()) it = listed.emplace(package, RunCommand("dpkg -L '" + package + "' 2>/dev/null")).first;
  std::istringstream lines(it->second);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > file.size() && line.compare(line.size() - file.size() - 1, std::string::npos, "/" + file) == 0)
      return line;
  return "";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;  // in one read, not a character at a time
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(line);
  while (std::getline(in, item, by)) out.push_back(item);
  return out;
}

class LayoutFidelityTest : public FontFilesTest, public ::testing::WithParamInterface<FidelityFont> {
 protected:
  RecordingServices services_;
};

TEST_P(LayoutFidelityTest, GeneratedFontsKeepTheLayout) {
  const FidelityFont& font = GetParam();
  if (!HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  std::string package;
  if (FindTool("hb-shape", &package).empty()) KIP_ORACLE_MISSING("hb-shape", "libharfbuzz-bin");
  if (FindTool("makeotfexe", &package).empty()) KIP_ORACLE_MISSING("makeotfexe", "afdko-bin");
  const std::string source = PackageFile(font.package, font.file);
  if (source.empty()) KIP_ORACLE_MISSING(font.file, font.package);

  // Open as File > Open does, generate both ways.
  const std::string base = fs::path(font.file).stem().string();
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"TrueType", dir_ + "/" + base + "-tt.ttf"}, {"OpenType", dir_ + "/" + base + "-cff.otf"}};
  std::vector<std::string> made;  // the outputs written, in order
  std::map<std::string, std::string> reports;
  {
    const OpenedInDocument opening = OpenInNewDocument(source);
    ASSERT_FALSE(opening.failure.failed) << source << ": " << opening.failure.code;
    Obj doc = opening.doc, opened = opening.font;
    for (const auto& [kind, path] : outputs) {
      GenerationRequest request;
      request.targetPath = path;
      request.flags = kind == "TrueType" ? kGenerateTrueTypeName : 0;
      const bool trueType = kind == "TrueType";
      const CaughtFailure g = CatchFailure([&] {
        if (trueType)
          TrueType::GenerateFont(opened, request);
        else
          OpenType::GenerateFont(opened, request);
      });
      reports[kind] = Slurp(path + ".problems.txt");
      if (g.failed) {
        const std::string key = kind + " generate";
        bool allowed = false;
        for (const auto& [pattern, reason] : font.allowed) allowed = allowed || pattern == key || pattern == "* generate";
        EXPECT_TRUE(allowed) << font.file << " as " << kind << " failed: " << g.code << "\n" << reports[kind].substr(0, 2000);
        continue;
      }
      made.push_back(kind);
    }
    if (Obj docOfFont = TagDictGet(opened, tag::document); docOfFont != doc) ObjectRelease(docOfFont);
    ObjectRelease(doc);
  }
  checkLeaks_ = false;  // the engine's caches of the run are the program's
  if (made.empty()) return;

  std::vector<std::string> args = {source};
  for (const std::string& kind : made)
    for (const auto& [k, path] : outputs)
      if (k == kind) args.push_back(path);
  bool ran = false;
  const std::string answer =
      RunCommand(std::string(Python()) + " " + KIP_FORMATS_TEST_SUPPORT + "/layout_fidelity.py '" +
                     [&] {
                       std::string joined;
                       for (size_t i = 0; i < args.size(); ++i) joined += (i ? "' '" : "") + args[i];
                       return joined + "'";
                     }(),
                 &ran);
  ASSERT_TRUE(ran) << answer.substr(0, 3000);

  // Problems by output: "<output> missing <tag>", "<output> shape <tag>",
  // "<output> kern".
  std::map<std::string, std::set<std::string>> lost;  // key -> details
  int features = 0;
  std::map<std::string, std::string> kernLine;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> w = Split(line, '\t');
    if (w.empty()) continue;
    if (w[0] == "error") ADD_FAILURE() << font.file << ": " << line;
    if (w[0] == "features" && w.size() > 1) features = std::stoi(w[1]);
    if (w.size() < 3) continue;
    const size_t n = static_cast<size_t>(std::stoi(w[1]));
    if (n == 0 || n > made.size()) continue;
    const std::string& kind = made[n - 1];
    if (w[0] == "missing" && w.size() >= 5) lost[kind + " missing " + w[3]].insert(w[2] + " " + w[4]);
    if (w[0] == "table" && w.size() >= 4) lost[kind + " table " + w[2]].insert(w[3]);
    if (w[0] == "shape" && w.size() >= 6) lost[kind + " shape " + w[2]].insert("\"" + w[3] + "\": " + w[4] + " became " + w[5]);
    if (w[0] == "kern" && w.size() >= 5) {
      kernLine[kind] = w[2] + " source pairs, " + w[3] + " generated, " + w[4] + " differ";
      if (w[4] != "0") lost[kind + " kern"].insert(w.size() > 5 ? w[5] : "");
      // A 'kern' table holds every pair GPOS has, or there is none: never
      // a part of them that disagrees with GPOS.
      if (w.size() > 6) {
        kernLine[kind] += ", 'kern' table " + w[6];
        const long table = std::stol(w[6]), gpos = std::stol(w[3]);
        EXPECT_TRUE(gpos > 65535 ? table == 0 : table == 0 || table >= gpos)
            << font.file << " " << kind << ": a 'kern' table of " << table << " pairs beside " << gpos << " in GPOS";
      }
    }
  }

  // Each loss must be named by that output's report (a feature whose
  // lookup kinds are not kept) or listed with its reason.
  std::map<std::string, std::string> listed;  // key -> reason
  for (const auto& [key, details] : lost) {
    const std::vector<std::string> k = Split(key, ' ');
    std::string reason;
    if (k.size() >= 3) {
      const std::string said = k[1] == "table" ? "own " + k[2] + " table" : "feature '" + k[2] + "'";
      const std::string& report = reports[k[0]];
      const size_t at = report.find(said);
      if (at != std::string::npos) {
        const size_t start = report.rfind('\n', at), end = report.find_first_of("\r\n", at);
        reason = "the report: " + report.substr(start == std::string::npos ? 0 : start + 1,
                                              end == std::string::npos ? std::string::npos : end - start - 1);
      }
      // Lookups of kinds the layout model does not keep come through in the
      // font's own tables, and a feature the compiler refuses is a fault of
      // the feature text made from the font (Carlito's 'c2sc' named a
      // glyph by a name it no longer had): a report that only names them
      // excuses nothing.
      if (reason.find("its kind is not kept") != std::string::npos || reason.find("refused") != std::string::npos)
        reason.clear();
    }
    for (const auto& [pattern, why] : font.allowed) {
      const std::string rest = key.substr(key.find(' '));
      if (pattern == key || pattern == "*" + rest) reason = why;
    }
    if (reason.empty()) {
      std::string sample;
      for (const std::string& d : details) sample += "\n    " + d.substr(0, 400);
      ADD_FAILURE() << font.file << ": " << key << " is lost and no report or reason says why:" << sample;
      continue;
    }
    listed[key] = reason;
  }

  // What is kept, per output, for the record.
  std::printf("%s: %d source features (table, tag)\n", font.file, features);
  for (const std::string& kind : made) {
    std::set<std::string> gone;
    for (const auto& [key, reason] : listed)
      if (key.rfind(kind + " ", 0) == 0) gone.insert(key.substr(kind.size() + 1));
    std::string text;
    for (const std::string& g : gone) text += " [" + g + "]";
    std::printf("  %-8s kern: %s; not kept:%s\n", kind.c_str(), kernLine[kind].c_str(), gone.empty() ? " nothing" : text.c_str());
    // The font's own tables, when they were carried in place of the text.
    const std::string& report = reports[kind];
    if (const size_t at = report.find("the font's own GSUB, GPOS and GDEF are carried"); at != std::string::npos)
      std::printf("           %s\n", report.substr(at, report.find_first_of("\r\n", at) - at).c_str());
  }
  for (const auto& [key, reason] : listed) std::printf("    %s: %s\n", key.c_str(), reason.c_str());
}

// With kerning edited, the font's own tables no longer stand for its
// layout: the feature text is compiled again.  makeotfexe crashed on the
// text of these two fonts (an empty 'ccmp' block after a language's
// 'locl'), and both outputs lost every feature; now every feature of the
// source is in both outputs, but for those the report names as not kept.
class EditedKerningLayoutTest : public FontFilesTest {
 protected:
  RecordingServices services_;
};

constexpr char kFeatureTags[] = R"(
import sys
from fontTools.ttLib import TTFont
for path in sys.argv[1:]:
    f = TTFont(path)
    tags = set()
    for t in ('GSUB', 'GPOS'):
        if t in f and f[t].table.FeatureList:
            tags |= {r.FeatureTag for r in f[t].table.FeatureList.FeatureRecord}
    print(','.join(sorted(tags)))
)";

TEST_F(EditedKerningLayoutTest, FeatureTextOfDejaVuSansMonoAndFreeSerifCompiles) {
  if (!HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  std::string package;
  if (FindTool("makeotfexe", &package).empty()) KIP_ORACLE_MISSING("makeotfexe", "afdko-bin");
  for (const auto& [pkg, file] : {std::pair<const char*, const char*>{"fonts-dejavu-core", "DejaVuSansMono.ttf"},
                                  {"fonts-freefont-ttf", "FreeSerif.ttf"}}) {
    SCOPED_TRACE(file);
    const std::string source = PackageFile(pkg, file);
    if (source.empty()) KIP_ORACLE_MISSING(file, pkg);
    const std::string base = fs::path(file).stem().string();
    std::vector<std::string> made;
    std::map<std::string, std::string> reports;
    {
      const OpenedInDocument opening = OpenInNewDocument(source);
      ASSERT_FALSE(opening.failure.failed) << opening.failure.code;
      Obj doc = opening.doc, opened = opening.font;
      // One pair more: the kerning is the user's now.
      Obj kerning = TagDictGet(opened, tag::kernPairs);
      if (!kerning) {
        TagDictPutObj(opened, tag::kernPairs, kTagPutAdopt, NewKerning());
        kerning = TagDictGet(opened, tag::kernPairs);
      }
      Send<sel::PutPair_t>(kerning, 'A', 'V', -(40 << 16));
      for (const bool trueType : {true, false}) {
        const std::string path = dir_ + "/" + base + (trueType ? "-tt.ttf" : "-cff.otf");
        GenerationRequest request;
        request.targetPath = path;
        request.flags = trueType ? kGenerateTrueTypeName : 0;
        const CaughtFailure g = CatchFailure([&] {
          if (trueType)
            TrueType::GenerateFont(opened, request);
          else
            OpenType::GenerateFont(opened, request);
        });
        EXPECT_FALSE(g.failed) << g.code;
        reports[path] = Slurp(path + ".problems.txt");
        EXPECT_EQ(reports[path].find("refused"), std::string::npos) << reports[path].substr(reports[path].find("refused") - std::min<size_t>(reports[path].find("refused"), 300), 600);
        EXPECT_EQ(reports[path].find("are carried"), std::string::npos) << reports[path].substr(0, 3000);
        if (!g.failed) made.push_back(path);
      }
      if (Obj docOfFont = TagDictGet(opened, tag::document); docOfFont != doc) ObjectRelease(docOfFont);
      ObjectRelease(doc);
    }
    checkLeaks_ = false;  // the engine's caches of the run are the program's
    std::vector<std::string> files = {source};
    files.insert(files.end(), made.begin(), made.end());
    bool ran = false;
    const std::string answer = RunPythonScript(kFeatureTags, files, &ran);
    ASSERT_TRUE(ran) << answer;
    const std::vector<std::string> lines = Split(answer, '\n');
    ASSERT_EQ(lines.size(), files.size()) << answer;
    const std::vector<std::string> sourceTags = Split(lines[0], ',');
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> tags = Split(lines[i], ',');
      for (const std::string& tag : sourceTags) {
        const bool named = reports[made[i - 1]].find("feature '" + tag + "'") != std::string::npos;
        EXPECT_TRUE(named || std::find(tags.begin(), tags.end(), tag) != tags.end())
            << made[i - 1] << " lacks the feature '" << tag << "'";
      }
    }
  }
}

// Tables the editor does not model come through both outputs: Linux
// Libertine's MATH (its variants and assemblies name glyphs, renumbered for
// the output) and Noto Sans Armenian's gasp, each the same as the source's
// with glyphs compared by name.
class UnmodelledTablesTest : public FontFilesTest {
 protected:
  RecordingServices services_;
};

constexpr char kSameTables[] = R"(
import sys
from fontTools.ttLib import TTFont
def dump(obj):
    if obj is None or isinstance(obj, (str, int, float)):
        return repr(obj)
    if isinstance(obj, (list, tuple)):
        return "[" + ",".join(dump(x) for x in obj) + "]"
    if isinstance(obj, dict):
        return "{" + ",".join("%s:%s" % (dump(k), dump(v)) for k, v in sorted(obj.items())) + "}"
    if hasattr(obj, "__dict__"):
        return type(obj).__name__ + "{" + ",".join(
            "%s=%s" % (k, dump(v)) for k, v in sorted(vars(obj).items()) if not k.startswith("_") and k != "reader") + "}"
    return repr(obj)
tag, source = sys.argv[1], TTFont(sys.argv[2], lazy=False)
for path in sys.argv[3:]:
    f = TTFont(path, lazy=False)
    print("missing" if tag not in f else "same" if dump(f[tag]) == dump(source[tag]) else "differs")
)";

TEST_F(UnmodelledTablesTest, MathAndGaspComeThroughBothOutputs) {
  if (!HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  std::string package;
  if (FindTool("makeotfexe", &package).empty()) KIP_ORACLE_MISSING("makeotfexe", "afdko-bin");
  for (const auto& [pkg, file, tableTag] :
       {std::tuple<const char*, const char*, const char*>{"fonts-linuxlibertine", "LinLibertine_R.otf", "MATH"},
        {"fonts-noto-core", "NotoSansArmenian-Regular.ttf", "gasp"}}) {
    SCOPED_TRACE(file);
    const std::string source = PackageFile(pkg, file);
    if (source.empty()) KIP_ORACLE_MISSING(file, pkg);
    const std::string base = fs::path(file).stem().string();
    std::vector<std::string> files = {tableTag, source};
    {
      const OpenedInDocument opening = OpenInNewDocument(source);
      ASSERT_FALSE(opening.failure.failed) << opening.failure.code;
      Obj doc = opening.doc, opened = opening.font;
      for (const bool trueType : {true, false}) {
        const std::string path = dir_ + "/" + base + (trueType ? "-tt.ttf" : "-cff.otf");
        GenerationRequest request;
        request.targetPath = path;
        request.flags = trueType ? kGenerateTrueTypeName : 0;
        const CaughtFailure g = CatchFailure([&] {
          if (trueType)
            TrueType::GenerateFont(opened, request);
          else
            OpenType::GenerateFont(opened, request);
        });
        EXPECT_FALSE(g.failed) << path << ": " << g.code;
        const std::string report = Slurp(path + ".problems.txt");
        EXPECT_EQ(report.find(std::string("own ") + tableTag + " table"), std::string::npos) << report.substr(0, 3000);
        if (!g.failed) files.push_back(path);
      }
      if (Obj docOfFont = TagDictGet(opened, tag::document); docOfFont != doc) ObjectRelease(docOfFont);
      ObjectRelease(doc);
    }
    checkLeaks_ = false;  // the engine's caches of the run are the program's
    bool ran = false;
    const std::string answer = RunPythonScript(kSameTables, files, &ran);
    ASSERT_TRUE(ran) << answer;
    EXPECT_EQ(answer, "same\nsame\n") << tableTag;
  }
}

// "carets <source's ligatures> reached <matched in the output> differ <count>
// <a few names>", then "classes ..." likewise for the glyph classes (a
// glyph without a class in the output counts as class 0): the source's
// ligature carets and glyph classes against the output's, each
// ligature found in the output through the character map, its name and the
// substitutions (as the layout fidelity test matches glyphs); a caret by
// position and one by contour point never compare equal.
constexpr char kSameCarets[] = R"(
import sys
sys.dont_write_bytecode = True  # nothing written beside the test sources
sys.path.insert(0, sys.argv[1])
from fontTools.ttLib import TTFont
from layout_fidelity import glyph_map
def carets(f):
    table = f["GDEF"].table if "GDEF" in f else None
    if table is None or table.LigCaretList is None:
        return {}
    lists = table.LigCaretList
    return {g: [("point", v.CaretValuePoint) if v.Format == 2 else ("x", v.Coordinate) for v in lig.CaretValue]
            for g, lig in zip(lists.Coverage.glyphs, lists.LigGlyph)}
def classes(f):
    table = f["GDEF"].table if "GDEF" in f else None
    if table is None or table.GlyphClassDef is None:
        return {}
    return dict(table.GlyphClassDef.classDefs)
src, out = TTFont(sys.argv[2]), TTFont(sys.argv[3])
m, mine, theirs = glyph_map(src, out), carets(src), carets(out)
m.setdefault(".notdef", ".notdef")
reached = [g for g in mine if g in m]
differ = [g for g in reached if theirs.get(m[g]) != mine[g]]
print("carets %d reached %d differ %d %s" % (len(mine), len(reached), len(differ), " ".join(differ[:5])))
mine, theirs = classes(src), classes(out)
reached = [g for g in mine if g in m]
differ = [g for g in reached if theirs.get(m[g], 0) != mine[g]]
print("classes %d reached %d differ %d %s" % (len(mine), len(reached), len(differ), " ".join(differ[:5])))
)";

// Strings whose shaping a generated font changed, each with hb-shape and
// the font's default features on the source and on one output (glyph ids
// left out, so a renamed or renumbered glyph still compares): the count of
// glyphs and every advance and offset the same.
// - Carlito (TrueType output): U+02DE, a mark in the source's GDEF, shapes
//   with advance 0; the feature text states the glyph classes.
// - Noto Serif Tamil (TrueType output): no 'kern' table beside the carried
//   GPOS, which registers 'kern' for Latin only; a shaper applied one to the
//   Tamil letters.
// - Noto Looped Lao (OpenType-CFF output): the chained positioning that
//   moves a prefix vowel after a mark, whose coverage lists glyphs twice.
// - Linux Biolinum Bold (OpenType-CFF output): its GPOS lists Hebrew with no
//   feature, so Hebrew marks take no Latin mark positioning; and its
//   ligature carets (31 ligatures) are in the output's GDEF, where the
//   feature text states them.
class ShapedStringsTest : public FontFilesTest {
 protected:
  RecordingServices services_;
};

TEST_F(ShapedStringsTest, NamedStringsShapeAsInTheSource) {
  if (!HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  std::string package;
  if (FindTool("hb-shape", &package).empty()) KIP_ORACLE_MISSING("hb-shape", "libharfbuzz-bin");
  if (FindTool("makeotfexe", &package).empty()) KIP_ORACLE_MISSING("makeotfexe", "afdko-bin");
  struct Case {
    const char* package;
    const char* file;
    bool trueType;
    std::vector<std::string> strings;
    bool carets = false;  // the output's ligature carets compared with the source's
    bool classes = false;  // and its glyph classes (.notdef's among them)
  };
  const std::vector<Case> cases = {
      {"fonts-crosextra-carlito", "Carlito-Regular.ttf", true, {"a\u02DEb", "\u02DD\u02DE\u02DF"}, false, true},
      {"fonts-noto-core", "NotoSerifTamil-Regular.ttf", true,
       {"\u0B8A\u0B95 \u0B94\u0B95 \u0BB1\u0B95", "\u0B8E\u0B8F\u0B90"}},
      {"fonts-noto-core", "NotoLoopedLao-Bold.ttf", false,
       {"\u0E81\u0EB5\u0EC2\u0E81", "\u0E81\u0ECA\u0EC3\u0E81 \u0E81\u0ECA\u0EC4\u0E81"}},
      {"fonts-linuxlibertine", "LinBiolinum_RB.otf", false, {"\u05D0\u05B0\u05B0 \u05D1\u05B4", "\u05B0\u05B1\u05BB"}, true},
  };
  // Positions alone: "[12@5,0+600|13+0]" -> "@5,0+600|+0".
  const auto positions = [](const std::string& shaped) {
    std::string out;
    bool name = true;
    for (const char c : shaped) {
      if (c == '[' || c == ']' || c == '\n') continue;
      if (c == '|') name = true;
      if (c == '@' || c == '+') name = false;
      if (!name || c == '|') out += c;
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = PackageFile(c.package, c.file);
    if (source.empty()) KIP_ORACLE_MISSING(c.file, c.package);
    const std::string output = dir_ + "/" + fs::path(c.file).stem().string() + (c.trueType ? ".ttf" : ".otf");
    {
      const OpenedInDocument opening = OpenInNewDocument(source);
      ASSERT_FALSE(opening.failure.failed) << opening.failure.code;
      Obj doc = opening.doc, opened = opening.font;
      GenerationRequest request;
      request.targetPath = output;
      request.flags = c.trueType ? kGenerateTrueTypeName : 0;
      const CaughtFailure g = CatchFailure([&] {
        if (c.trueType)
          TrueType::GenerateFont(opened, request);
        else
          OpenType::GenerateFont(opened, request);
      });
      EXPECT_FALSE(g.failed) << g.code;
      if (Obj docOfFont = TagDictGet(opened, tag::document); docOfFont != doc) ObjectRelease(docOfFont);
      ObjectRelease(doc);
    }
    checkLeaks_ = false;  // the engine's caches of the run are the program's
    const std::string report = Slurp(output + ".problems.txt");
    EXPECT_EQ(report.find("refused"), std::string::npos) << report.substr(0, 3000);
    for (const std::string& text : c.strings) {
      std::string shaped[2];
      for (int i = 0; i < 2; ++i) {
        bool ran = false;
        shaped[i] = RunCommand("hb-shape --no-glyph-names '" + (i == 0 ? source : output) + "' '" + text + "'", &ran);
        ASSERT_TRUE(ran) << shaped[i];
      }
      EXPECT_EQ(positions(shaped[1]), positions(shaped[0])) << text << "\n  source " << shaped[0] << "  output " << shaped[1];
    }
    if (c.carets || c.classes) {
      bool ran = false;
      const std::string answer = RunPythonScript(kSameCarets, {KIP_FORMATS_TEST_SUPPORT, source, output}, &ran);
      ASSERT_TRUE(ran) << answer;
      for (const char* what : {"carets", "classes"}) {
        if (!(std::string(what) == "carets" ? c.carets : c.classes)) continue;
        // Its own line (a warning of the library may come first).
        const std::string head = std::string(what) + " ";
        size_t at = answer.rfind("\n" + head);
        at = at == std::string::npos ? (answer.compare(0, head.size(), head) == 0 ? 0 : at) : at + 1;
        ASSERT_NE(at, std::string::npos) << answer;
        int count = 0, reached = 0, differ = -1;
        EXPECT_EQ(std::sscanf(answer.c_str() + at + head.size(), "%d reached %d differ %d", &count, &reached, &differ), 3)
            << answer;
        EXPECT_GT(reached, 0) << what << ": " << answer;
        EXPECT_EQ(differ, 0) << what << ": " << answer;
      }
    }
  }
}

std::string FontName(const ::testing::TestParamInfo<FidelityFont>& info) {
  std::string name = fs::path(info.param.file).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fonts, LayoutFidelityTest, ::testing::ValuesIn(Fonts()), FontName);

}  // namespace
}  // namespace kip::testing
