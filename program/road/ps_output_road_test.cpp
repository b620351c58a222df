// The real kipwriter (offscreen, in temporary XDG folders) generating
// PostScript fonts from NimbusSans-Regular.t1 (fonts-urw-base35) through
// File > Generate font files...:
//
// - Windows Type 1 with Create AFM, PFM and INF file: t1disasm decodes the
//   program; FreeType and Ghostscript (t1ascii's PFA of it) draw its glyphs as they draw the
//   source; afmLib reads the AFM with the shipped AFM's codes (the
//   program's standard encoding), widths, names and pairs, unencoded
//   characters last; FreeType's FT_Attach_File
//   of our AFM and of our PFM gives the shipped kerning; the INF names the
//   font.
// - Unix ASCII Type 1 with its AFM: LF line ends, Ghostscript draws it,
//   afmLib reads the names with their spaces.
// - Windows PostScript Type 3 (compressed): Ghostscript draws its glyphs,
//   codes past 255 among them, as it draws the source, and as FreeType
//   draws the source.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kip/app/alerts.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/platform/application.h"
#include "kip/runtime/failure.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "kip/views/app_commands.h"
#include "road/program_run.h"
#include "road/generate_drive.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

struct PSRun {
  std::string work, source, afm, t1disasm, t1ascii;
  bool finished = false;
};
PSRun* gRun = nullptr;

// Glyphs drawn by both rasterisers: letters, figures, an accented capital
// and characters the standard encoding lacks (codes past 255 in Type 3).
const std::vector<std::string> kGlyphs = {"A", "B", "O", "R", "a", "e", "g", "s", "W", "zero",
                                          "ampersand", "Aacute", "Zcaron", "Euro", "ccedilla", "germandbls"};

// File > Generate font files... with the Advanced page on Windows, the
// format of that name, the companions asked for, into `folder`.
void Generate(const std::string& format, bool companions, const std::string& folder,
              const std::string& platform = "Windows") {
  std::fprintf(stderr, "PostScript output: File > Generate font files... %s\n", format.c_str());
  GenerateThroughDialog({.folder = folder, .configure = [&](GenerateFontsWindow* g) {
                           ASSERT_TRUE(ChooseByText(g->platformPopup(), platform));
                           ASSERT_TRUE(ChooseByText(g->formatPopup(), format)) << format;
                           if (!g->overwriteCheck()->isChecked()) g->overwriteCheck()->click();
                           for (QCheckBox* box : {g->afmCheck(), g->pfmCheck(), g->infCheck()}) {
                             if (!box->isEnabled()) continue;
                             if (box->isChecked() != companions) box->click();
                             EXPECT_EQ(box->isChecked(), companions);
                           }
                         }});
}

// The one file of the folder with the ending (no temporary left beside).
std::string FileEnding(const std::string& folder, const std::string& ending) {
  std::string found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name[0], '.') << "no temporary left: " << name;
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      EXPECT_TRUE(found.empty()) << "one " << ending;
      found = e.path().string();
    }
  }
  return found;
}

// Ghostscript's coverage of each glyph at 48 px (0-255 a pixel), through
// postscript's gs_glyphs.py.
std::map<std::string, std::vector<uint8_t>> Ghostscript(const std::string& font, const std::string& tag) {
  const std::string names = gRun->work + "/" + tag + ".names", out = gRun->work + "/" + tag + ".cover";
  {
    std::ofstream f(names);
    for (const std::string& n : kGlyphs) f << n << "\n";
  }
  bool ok = false;
  const std::string said = RunCommand(std::string(Python()) + " " KIP_SOURCE_DIR "/postscript/tests/support/gs_glyphs.py '" +
                                          font + "' '" + names + "' '" + out + "' 2>&1",
                                      &ok);
  EXPECT_TRUE(ok) << said;
  std::map<std::string, std::vector<uint8_t>> cover;
  std::ifstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<uint8_t> v;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      const char c = line[i];
      const int d = c == 'g' ? 16 : (c >= 'a' ? c - 'a' + 10 : c - '0');
      v.push_back(static_cast<uint8_t>(d * 255 / 16));
    }
    cover[line.substr(0, tab)] = v;
  }
  return cover;
}

// FreeType's exact areas of each glyph at 48 px, unhinted.
std::map<std::string, std::vector<uint8_t>> FreeType(const std::string& font) {
  std::map<std::string, std::vector<uint8_t>> out;
  FreeTypeArea area(font);
  EXPECT_TRUE(area.ok()) << font;
  if (!area.ok()) return out;
  std::map<std::string, int> indexOf;
  for (int i = 0; i < area.GlyphCount(); ++i) indexOf[area.GlyphName(i)] = i;
  for (const std::string& n : kGlyphs)
    if (auto it = indexOf.find(n); it != indexOf.end()) out[n] = area.Render(it->second, 48.0 / area.UnitsPerEm(), 8, 16, 80, 80);
  return out;
}

// Every glyph of ours against the reference at `least`; answers the mean.
double Compare(const std::map<std::string, std::vector<uint8_t>>& ours,
               const std::map<std::string, std::vector<uint8_t>>& reference, double least, const std::string& what) {
  double sum = 0;
  int count = 0;
  for (const std::string& n : kGlyphs) {
    auto a = ours.find(n), b = reference.find(n);
    EXPECT_TRUE(a != ours.end() && b != reference.end()) << what << ": " << n;
    if (a == ours.end() || b == reference.end()) continue;
    const double iou = InkIoU(b->second, a->second);
    EXPECT_GE(iou, least) << what << ": " << n;
    std::fprintf(stderr, "PostScript output: %s %s IoU %.4f\n", what.c_str(), n.c_str(), iou);
    sum += iou;
    ++count;
  }
  return count ? sum / count : 0;
}

// An AFM file of this system (LF line ends) whose FullName and
// FamilyName keep their spaces, as afmLib reads them.
void CheckAfmText(const std::string& afm) {
  std::ifstream in(afm, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find('\r'), std::string::npos) << afm;
  bool ok = false;
  const std::string names = RunPythonScript(
      "import sys\nfrom fontTools.afmLib import AFM\na = AFM(sys.argv[1])\nprint(a.FullName); print(a.FamilyName)\n",
      {afm}, &ok);
  EXPECT_TRUE(ok) << names;
  EXPECT_EQ(names, "Nimbus Sans Regular\nNimbus Sans\n") << afm;
}

// The Unix ASCII Type 1 (PFA) with its AFM: a text file of this system,
// LF line ends and no CR anywhere, and Ghostscript draws it as it draws
// the source.
void CheckPfa(const std::string& folder) {
  const std::string pfa = FileEnding(folder, ".pfa"), afm = FileEnding(folder, ".afm");
  ASSERT_FALSE(pfa.empty() || afm.empty()) << "the font and its AFM";
  std::ifstream in(pfa, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("%!PS-AdobeFont-1.0: NimbusSans-Regular", 0), 0u) << text.substr(0, 80);
  EXPECT_EQ(text.find('\r'), std::string::npos) << "LF line ends only";
  EXPECT_NE(text.find("\ncurrentfile eexec\n"), std::string::npos);
  Compare(Ghostscript(pfa, "pfa"), Ghostscript(gRun->source, "source"), 0.99, "PFA by Ghostscript");
  CheckAfmText(afm);
}

void CheckType1(const std::string& folder) {
  const std::string pfb = FileEnding(folder, ".pfb"), afm = FileEnding(folder, ".afm"), pfm = FileEnding(folder, ".pfm"),
                    inf = FileEnding(folder, ".inf");
  ASSERT_FALSE(pfb.empty() || afm.empty() || pfm.empty() || inf.empty()) << "the font and its three metrics files";
  const std::string stem = pfb.substr(0, pfb.size() - 4);
  EXPECT_EQ(afm, stem + ".afm");
  EXPECT_EQ(pfm, stem + ".pfm");
  EXPECT_EQ(inf, stem + ".inf");

  // The program.
  bool ok = false;
  const std::string program = RunCommand("'" + gRun->t1disasm + "' '" + pfb + "'", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(program.find("/FontName /NimbusSans-Regular def"), std::string::npos) << program.substr(0, 400);
  EXPECT_NE(program.find("/CharStrings"), std::string::npos);
  Compare(FreeType(pfb), FreeType(gRun->source), 0.99, "Type 1 by FreeType");
  // Ghostscript runs programs, not PFB segments: t1ascii's PFA of it.
  const std::string pfa = gRun->work + "/type1.pfa";
  RunCommand("'" + gRun->t1ascii + "' '" + pfb + "' '" + pfa + "'", &ok);
  EXPECT_TRUE(ok);
  Compare(Ghostscript(pfa, "t1"), Ghostscript(gRun->source, "source"), 0.99, "Type 1 by Ghostscript");

  // The AFM against the shipped one, through afmLib: every shipped
  // character with its code, width and name; encoded characters first;
  // the same pairs by name.
  const std::string verdict = RunPythonScript(R"(
import sys
from fontTools import afmLib
ours, shipped = afmLib.AFM(sys.argv[1]), afmLib.AFM(sys.argv[2])
problems = []
for name in shipped.chars():
    code, width, box = shipped[name]
    if not ours.has_char(name):
        problems.append('missing ' + name)
        continue
    c, w, b = ours[name]
    if w != width or c != code:
        problems.append('%s: ours %d %d, shipped %d %d' % (name, c, w, code, width))
codes = [ours[n][0] for n in ours._chars]
first = codes.index(-1) if -1 in codes else len(codes)
if any(c >= 0 for c in codes[first:]):
    problems.append('an encoded character after C -1')
mine = {k: ours[k] for k in ours.kernpairs()}
theirs = {k: shipped[k] for k in shipped.kernpairs()}
if mine != theirs:
    problems.append('pairs differ: %d ours, %d shipped, e.g. %s' %
                    (len(mine), len(theirs), sorted(set(mine.items()) ^ set(theirs.items()))[:3]))
print(len(shipped.chars()), len(mine))
print('\n'.join(problems[:20]) or 'same')
)",
                                              {afm, gRun->afm}, &ok);
  EXPECT_TRUE(ok) << verdict;
  EXPECT_NE(verdict.find("\nsame"), std::string::npos) << verdict;

  // FreeType attaches both metrics files to the program: our AFM gives
  // every shipped pair, our PFM the pairs of plain letters and figures.
  std::map<std::pair<std::string, std::string>, long> pairs;
  {
    std::ifstream shipped(gRun->afm);
    for (std::string line; std::getline(shipped, line);) {
      std::istringstream words(line);
      std::string kpx, l, r;
      long v = 0;
      if (words >> kpx >> l >> r >> v && kpx == "KPX") pairs[{l, r}] = v;
    }
  }
  ASSERT_GT(pairs.size(), 3000u);
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (const std::string& attached : {afm, pfm}) {
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, pfb.c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Attach_File(face, attached.c_str()), 0) << attached;
    const bool byName = attached == afm;
    int kerned = 0, wrong = 0;
    for (const auto& [key, value] : pairs) {
      FT_UInt l = 0, r = 0;
      if (byName) {
        l = FT_Get_Name_Index(face, key.first.c_str());
        r = FT_Get_Name_Index(face, key.second.c_str());
      } else if (key.first.size() == 1 && key.second.size() == 1) {
        l = FT_Get_Char_Index(face, static_cast<unsigned char>(key.first[0]));
        r = FT_Get_Char_Index(face, static_cast<unsigned char>(key.second[0]));
      }
      if (!l || !r) continue;
      FT_Vector k{};
      ASSERT_EQ(FT_Get_Kerning(face, l, r, FT_KERNING_UNSCALED, &k), 0);
      if (k.x != value) ++wrong;
      ++kerned;
    }
    EXPECT_EQ(wrong, 0) << attached;
    EXPECT_GT(kerned, byName ? 3000 : 100) << attached;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);

  std::ifstream in(inf, std::ios::binary);
  const std::string infText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(infText.rfind("FontName (NimbusSans-Regular)\n", 0), 0u) << infText.substr(0, 200);
  EXPECT_EQ(infText.find('\r'), std::string::npos);
  CheckAfmText(afm);
}

void CheckType3(const std::string& folder) {
  std::string program;
  for (const auto& e : fs::directory_iterator(folder)) {
    EXPECT_NE(e.path().filename().string()[0], '.') << "no temporary left";
    if (e.file_size() > 100000) program = e.path().string();
  }
  ASSERT_FALSE(program.empty());
  std::ifstream in(program, std::ios::binary);
  std::string head(200, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head.rfind("%!", 0), 0u) << head;
  const auto ours = Ghostscript(program, "t3");
  // Ghostscript fills a Type 3 path a sub-pixel row apart from its Type 1
  // hinting-free rendering; small accents suffer most.
  const double same = Compare(ours, Ghostscript(gRun->source, "source"), 0.96, "Type 3 by Ghostscript");
  EXPECT_GE(same, 0.98);
  const double freeType = Compare(ours, FreeType(gRun->source), 0.95, "Type 3 against FreeType");
  EXPECT_GE(freeType, 0.97);
}

void Drive() {
  Obj font = OpenFontFile(gRun->source);
  ASSERT_NE(font, nullptr);
  const std::string type1 = gRun->work + "/type1", type3 = gRun->work + "/type3";
  ::mkdir(type1.c_str(), 0700);
  ::mkdir(type3.c_str(), 0700);
  Generate("Windows Type 1", true, type1);
  CheckType1(type1);
  Generate("Windows PostScript Type 3", false, type3);
  CheckType3(type3);
  const std::string pfa = gRun->work + "/pfa";
  ::mkdir(pfa.c_str(), 0700);
  Generate("ASCII Type 1", true, pfa, "Unix");
  CheckPfa(pfa);
  gRun->finished = true;
}

void Start() { DriveWhenIdle(&Drive); }

TEST(KipwriterPostScriptOutput, GenerateType1WithMetricsAndType3FromTheDialog) {
  PSRun run;
  KIP_REQUIRE_FONT(run.source, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(run.afm, "NimbusSans-Regular.afm");
  KIP_REQUIRE_TOOL(run.t1disasm, "t1disasm");
  KIP_REQUIRE_TOOL(run.t1ascii, "t1ascii");
  std::string gs;
  KIP_REQUIRE_TOOL(gs, "gs");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  KIP_REQUIRE_PYTHON_MODULE("numpy");
  const std::string dir = MakeProgramFolders("kipps");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  run.work = dir + "/work";
  gRun = &run;
  EXPECT_EQ(RunKipwriterIn(dir, &Start, "KIP_PS_ROAD_KEEP", "PostScript output"), 0);
  EXPECT_TRUE(run.finished);
}

}  // namespace
}  // namespace kip::testing
