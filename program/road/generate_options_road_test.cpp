// Generate's Format Options in the real program, offscreen, on a piece of
// EB Garamond (its letters, figures, small capitals, superiors, inferiors
// and f-ligatures, glyph names kept, its own GSUB, GPOS and GDEF taken out)
// opened by File > Open:
// - "Generate OpenType Layout code automatically" writes an OpenType PS
//   font whose GSUB holds the liga, sups and subs features the glyph names
//   call for (fontTools), hb-shape forms the ligatures, superiors and
//   inferiors with them, and the alert and the report beside the font name
//   the suffix "sc", which is no feature tag;
// - "Write TrueType hint text" writes, beside an OpenType TT font, one text
//   per hinted glyph (fontTools finds instructions in exactly those
//   glyphs); "o"'s text edited (its last command taken out), "Use TrueType
//   hint text" builds o's instructions from it, one command shorter, and
//   every other glyph's from its text as written, the same as before; fpgm,
//   prep and cvt, which come from the font, stay as they were.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QRadioButton>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "road/program_run.h"
#include "road/generate_drive.h"
#include "kip/app/alerts.h"
#include "kip/app/file_prompts.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"
#include "kip/views/font_window.h"

namespace kip::testing {
namespace {

struct OptionsRun {
  std::string work, source, hb;
  bool finished = false;
};
OptionsRun* gRun = nullptr;

// The piece of EB Garamond: the glyphs by name, layout tables dropped.
constexpr const char* kMakeSource = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools import subset
src, out = sys.argv[1], sys.argv[2]
f = TTFont(src)
have = set(f.getGlyphOrder())
letters = [chr(c) for c in range(ord('a'), ord('z') + 1)]
figures = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine']
want = ['.notdef', 'space'] + letters + [l.upper() for l in letters] + figures
want += [n + '.sc' for n in letters] + [n + s for n in figures for s in ('.sups', '.subs')]
want += ['f_f', 'f_i', 'f_l', 'f_f_i', 'f_f_l']
want = [n for n in want if n in have]
o = subset.Options()
o.glyph_names = True
o.notdef_outline = True
o.layout_features = []
o.name_IDs = ['*']
o.name_languages = ['*']
o.recalc_bounds = True
s = subset.Subsetter(o)
s.populate(glyphs=want)
s.subset(f)
for t in ('GSUB', 'GPOS', 'GDEF'):
    if t in f:
        del f[t]
f.save(out)
g = TTFont(out)
print('glyphs', len(g.getGlyphOrder()), 'layout', int('GSUB' in g or 'GPOS' in g))
)";

// GSUB's feature tags, then "glyph input>output" for every single
// substitution and ligature under sups, subs and liga.
constexpr const char* kReadLayout = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
if 'GSUB' not in f:
    print('tags'); sys.exit(0)
g = f['GSUB'].table
print('tags', ' '.join(sorted(set(r.FeatureTag for r in g.FeatureList.FeatureRecord))))
for r in g.FeatureList.FeatureRecord:
    if r.FeatureTag not in ('sups', 'subs', 'liga'):
        continue
    for i in r.Feature.LookupListIndex:
        for st in g.LookupList.Lookup[i].SubTable:
            if st.__class__.__name__ == 'ExtensionSubst':
                st = st.ExtSubTable
            if hasattr(st, 'mapping'):
                for a, b in sorted(st.mapping.items()):
                    print('sub', r.FeatureTag, a + '>' + b)
            if hasattr(st, 'ligatures'):
                for first, ligs in sorted(st.ligatures.items()):
                    for l in ligs:
                        print('sub', r.FeatureTag, '_'.join([first] + l.Component) + '>' + l.LigGlyph)
)";

// "name hex" of every glyph's instructions (empty glyphs and those without
// a program answer nothing), then the fpgm, prep and cvt as hex.
constexpr const char* kReadPrograms = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
glyf = f['glyf']
for name in f.getGlyphOrder():
    g = glyf[name]
    code = g.program.getBytecode() if hasattr(g, 'program') else b''
    if code:
        print('glyph', name, code.hex())
for t in ('fpgm', 'prep'):
    print(t, f[t].program.getBytecode().hex() if t in f else '')
print('cvt', ' '.join(str(v) for v in f['cvt '].values) if 'cvt ' in f else '')
print('gsub', int('GSUB' in f))
)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Open(const std::string& path) {
  SetFilePromptDriver([path](FilePromptDialog* d) {
    d->selectFile(QString::fromStdString(path));
    d->accept();
  });
  Application::Instance()->PerformAction("DoOpenFont", 20);
  SetFilePromptDriver(nullptr);
}

std::vector<std::string> FilesEndingWith(const std::string& folder, const char* ending) {
  std::vector<std::string> out;
  for (const QFileInfo& f : QDir(QString::fromStdString(folder)).entryInfoList(QDir::Files)) {
    EXPECT_FALSE(f.fileName().contains(".kiptmp")) << "no temporary left";
    EXPECT_FALSE(f.fileName().endsWith(".~fea")) << "no feature work file left";
    if (f.fileName().endsWith(ending)) out.push_back(f.absoluteFilePath().toStdString());
  }
  return out;
}

std::string Shape(const std::string& font, const std::string& features, const std::string& text) {
  bool ok = false;
  const std::string out = RunCommand("'" + gRun->hb + "' --no-positions --no-clusters --features=" + features + " '" +
                                         font + "' '" + text + "'",
                                     &ok);
  EXPECT_TRUE(ok) << out;
  return out.substr(0, out.find_last_not_of('\n') + 1);
}

// Cross-platform (0), OpenType PS (0), Format Options' automatic layout.
void GenerateLayoutFromNames() {
  const std::string out = gRun->work + "/layout";
  // The generator's warnings end in the alert that names the report.
  std::vector<std::string> alerts;
  SetAlertAnswerHook([&alerts](const AlertContent& alert) {
    alerts.push_back(alert.message + "\n" + alert.explanation);
    return 1;
  });
  GenerateThroughDialog({.folder = out, .platform = 0, .format = 0, .formatOptions = [](FormatOptionsWindow* o) {
                           o->automaticRadio()->click();
                           EXPECT_EQ(o->layoutChoice(), 150);
                         }});
  SetAlertAnswerHook([](const AlertContent& alert) {
    ADD_FAILURE() << "alert: " << alert.message << " " << alert.explanation;
    return 1;
  });
  const std::vector<std::string> otf = FilesEndingWith(out, ".otf");
  ASSERT_EQ(otf.size(), 1u) << "the OpenType PS font was written";
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("was generated with"), std::string::npos) << alerts[0];
  EXPECT_NE(alerts[0].find("Unrecognized feature tag: sc"), std::string::npos) << alerts[0];
  const std::vector<std::string> reports = FilesEndingWith(out, ".problems.txt");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(ReadText(reports[0]).find("Unrecognized feature tag: sc"), std::string::npos);
  EXPECT_EQ(ReadText(reports[0]).find('\r'), std::string::npos) << "a report of this system: LF line ends";

  bool ok = false;
  const std::vector<std::string> layout = Lines(RunPythonScript(kReadLayout, {otf[0]}, &ok));
  ASSERT_TRUE(ok && !layout.empty());
  for (const char* tag : {" liga", " sups", " subs"})
    EXPECT_NE(layout[0].find(tag), std::string::npos) << tag << " in " << layout[0];
  std::map<std::string, bool> subs;
  for (size_t i = 1; i < layout.size(); ++i) subs[layout[i]] = true;
  // What the names promise: every figure to its superior and inferior,
  // the f-ligatures from their parts.
  for (const char* f : {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}) {
    EXPECT_TRUE(subs.count(std::string("sub sups ") + f + ">" + f + ".sups")) << f;
    EXPECT_TRUE(subs.count(std::string("sub subs ") + f + ">" + f + ".subs")) << f;
  }
  for (const char* l : {"f_i>f_i", "f_f_i>f_f_i", "f_l>f_l", "f_f_l>f_f_l", "f_f>f_f"})
    EXPECT_TRUE(subs.count(std::string("sub liga ") + l)) << l;
  // HarfBuzz forms them: liga is on by default, the others when asked.
  EXPECT_EQ(Shape(otf[0], "", "fig"), "[f_i|g]");
  EXPECT_EQ(Shape(otf[0], "", "ffl"), "[f_f_l]");
  EXPECT_EQ(Shape(otf[0], "-liga", "fi"), "[f|i]");
  EXPECT_EQ(Shape(otf[0], "sups", "42"), "[four.sups|two.sups]");
  EXPECT_EQ(Shape(otf[0], "subs", "7"), "[seven.subs]");
  EXPECT_EQ(Shape(otf[0], "", "42"), "[four|two]");
}

// The glyph programs of a generated TrueType font, fpgm, prep and cvt.
struct Programs {
  std::map<std::string, std::string> glyphs;
  std::string fpgm, prep, cvt;
  bool gsub = false;
};
Programs ReadPrograms(const std::string& font) {
  bool ok = false;
  Programs p;
  for (const std::string& line : Lines(RunPythonScript(kReadPrograms, {font}, &ok))) {
    std::istringstream in(line);
    std::string kind, name, code;
    in >> kind;
    if (kind == "glyph") {
      in >> name >> code;
      p.glyphs[name] = code;
    } else if (kind == "gsub") {
      in >> code;
      p.gsub = code == "1";
    } else {
      std::getline(in, code);
      (kind == "fpgm" ? p.fpgm : kind == "prep" ? p.prep : p.cvt) = code;
    }
  }
  EXPECT_TRUE(ok);
  return p;
}

void GenerateTrueType(const std::string& out, bool write, bool use) {
  GenerateThroughDialog({.folder = out,
                         .platform = 0,
                         .format = 1,
                         .configure = [](GenerateFontsWindow* g) {
                           if (!g->overwriteCheck()->isChecked()) g->overwriteCheck()->click();
                         },
                         .formatOptions = [write, use](FormatOptionsWindow* o) {
                           o->noLayoutRadio()->click();
                           EXPECT_TRUE(o->writeHintTextCheck()->isVisible()) << "offered for TrueType";
                           o->writeHintTextCheck()->setChecked(write);
                           o->useHintTextCheck()->setChecked(use);
                         }});
}

void HintTextWrittenAndUsed() {
  const std::string out = gRun->work + "/truetype";
  GenerateTrueType(out, true, false);
  std::vector<std::string> ttf = FilesEndingWith(out, ".ttf");
  ASSERT_EQ(ttf.size(), 1u) << "the TrueType font was written";
  const std::string texts = ttf[0].substr(0, ttf[0].size() - 4) + ".tthints";
  const Programs written = ReadPrograms(ttf[0]);
  ASSERT_GT(written.glyphs.size(), 40u) << "the letters are instructed";
  EXPECT_FALSE(written.fpgm.empty());
  EXPECT_FALSE(written.prep.empty());
  EXPECT_FALSE(written.gsub) << "no layout code asked for";
  // One text for each instructed glyph, none for the others.
  std::map<std::string, std::string> files;
  for (const QFileInfo& f : QDir(QString::fromStdString(texts)).entryInfoList(QDir::Files))
    files[f.completeBaseName().toStdString()] = f.absoluteFilePath().toStdString();
  std::vector<std::string> instructed, withText;
  // A file name never starts with "." (.notdef's text is %2Enotdef.txt).
  for (const auto& [name, code] : written.glyphs) instructed.push_back(name[0] == '.' ? "%2E" + name.substr(1) : name);
  for (const auto& [name, path] : files) withText.push_back(name);
  std::sort(instructed.begin(), instructed.end());
  EXPECT_EQ(withText, instructed) << "the hint text beside " << ttf[0];
  ASSERT_TRUE(files.count("o") && files.count("H"));

  // "o" loses the last command of its program; "H" is kept as written.
  std::vector<std::string> lines = Lines(ReadText(files["o"]));
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].ends_with(" PROGRAM")) header = i;
  ASSERT_LT(header + 1, lines.size()) << ReadText(files["o"]);
  const int commands = std::stoi(lines[header]);
  ASSERT_GE(commands, 2) << ReadText(files["o"]);
  lines[header] = std::to_string(commands - 1) + " PROGRAM";
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header) + commands);
  {
    std::ofstream edited(files["o"], std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) edited << l << "\n";
  }
  GenerateTrueType(out, false, true);
  ttf = FilesEndingWith(out, ".ttf");
  ASSERT_EQ(ttf.size(), 1u) << "written over the first";
  const Programs used = ReadPrograms(ttf[0]);
  ASSERT_TRUE(used.glyphs.count("o"));
  EXPECT_NE(used.glyphs.at("o"), written.glyphs.at("o")) << "o's program is built from its edited text";
  EXPECT_LT(used.glyphs.at("o").size(), written.glyphs.at("o").size()) << "one command fewer";
  for (const auto& [name, code] : written.glyphs)
    if (name != "o") EXPECT_EQ(used.glyphs.count(name) ? used.glyphs.at(name) : "", code) << name;
  EXPECT_EQ(used.fpgm, written.fpgm);
  EXPECT_EQ(used.prep, written.prep);
  EXPECT_EQ(used.cvt, written.cvt);
}

void Drive() {
  Open(gRun->source);
  ASSERT_EQ(WindowsOf(kClass_FontWin).size(), 1u) << "the font opens";
  GenerateLayoutFromNames();
  HintTextWrittenAndUsed();
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterGenerateOptions, LayoutFromGlyphNamesAndTrueTypeHintText) {
  std::string garamond, hb;
  KIP_REQUIRE_FONT(garamond, "EBGaramond12-Regular.otf");
  KIP_REQUIRE_TOOL(hb, "hb-shape");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string dir = MakeProgramFolders("kipgenopt");
  OptionsRun run{dir + "/work", dir + "/work/GaramondPiece.otf", hb};
  bool ok = false;
  const std::string made = RunPythonScript(kMakeSource, {garamond, run.source}, &ok);
  ASSERT_TRUE(ok) << made;
  EXPECT_NE(made.find(" layout 0"), std::string::npos) << "the source has no layout of its own: " << made;
  gRun = &run;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_GENERATE_OPTIONS_KEEP", "generate options"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
