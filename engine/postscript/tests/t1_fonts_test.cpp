// The Type 1 reader on the 35 fonts of fonts-urw-base35: the .t1 file (by
// path and as an LWFN-form stream), the .pfb file and t1ascii's PFA forms
// (LF and CR LF) read into equal fonts; names and advances equal the AFM's
// C/WX/N lines; outlines, hints, replacement programs and custom encodings
// equal what fontTools (tests/data/t1_oracle.py) reports; FreeType's
// unscaled outline agrees with every glyph.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <sstream>

#include "t1_support.h"

namespace eng {
namespace {

using namespace t1test;



// Runs once per font name. SetUp finds the three files of that font, and the test body reads the
// .t1 once and hands the result to the five checks, which are members so that they can reach the
// paths. They return void because gtest's ASSERT macros require it. A failed ASSERT ends only the
// check it is in, and the test goes on with the next one.
class UrwFont : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    KIP_REQUIRE_FONT(t1Path_, std::string(GetParam()) + ".t1");
    KIP_REQUIRE_FONT(pfbPath_, std::string(GetParam()) + ".pfb");
    KIP_REQUIRE_FONT(afmPath_, std::string(GetParam()) + ".afm");
  }
  void EveryFormReadsTheSameFont(const ReadResult& byPath);
  void NamesAndAdvancesEqualTheAfm(const ReadResult& r);
  void GlyphsEqualFontTools(const ReadResult& r);
  void OutlinesEqualFreeType(const ReadResult& r);
  void PrivateValuesEqualT1disasm(const ReadResult& r);
  std::string t1Path_, pfbPath_, afmPath_;
};

// One read by path, checked against every oracle (one test per font keeps
// the suite's process count down).
TEST_P(UrwFont, ReadsAsTheOraclesSay) {
  ReadResult byPath = ReadPath(t1Path_);
  // These two ASSERTs come first because every check below dereferences the font.
  ASSERT_EQ(byPath.result, 1) << "error " << byPath.error;
  ASSERT_NE(byPath.font, nullptr);
  {
    // Each trace label lasts until its block closes, so the braces keep one oracle's name off the
    // failures of the next.
    SCOPED_TRACE("forms");
    EveryFormReadsTheSameFont(byPath);
  }
  {
    SCOPED_TRACE("AFM");
    NamesAndAdvancesEqualTheAfm(byPath);
  }
  {
    SCOPED_TRACE("fontTools");
    GlyphsEqualFontTools(byPath);
  }
  {
    SCOPED_TRACE("FreeType");
    OutlinesEqualFreeType(byPath);
  }
  {
    SCOPED_TRACE("t1disasm");
    PrivateValuesEqualT1disasm(byPath);
  }
}

// The Private dictionary as t1disasm shows it: zones sorted, the standard
// stems first in their snap lists.
void UrwFont::PrivateValuesEqualT1disasm(const ReadResult& r) {
  std::string t1disasm;
  KIP_REQUIRE_TOOL(t1disasm, "t1disasm");
  std::istringstream text(RunCommand(t1disasm + " '" + pfbPath_ + "'"));
  std::map<std::string, std::vector<double>> values;
  std::string line;
  while (std::getline(text, line)) {
    if (line.empty() || line[0] != '/') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    // A later line with the same key is ignored, even when the first one had no numbers, since an
    // empty list is stored for that too.
    if (values.count(key)) continue;  // the first definition holds
    std::string rest;
    std::getline(words, rest);
    // Brackets and braces become spaces so that "[68]" splits into plain words.
    for (char& c : rest) {
      if (c == '[' || c == ']' || c == '{' || c == '}') c = ' ';
    }
    std::istringstream nums(rest);
    std::vector<double> v;
    // Reads up to the first word that is neither a number nor a boolean: "[68] def" gives 68 and
    // stops at def. Booleans become 1 and 0, to compare with forceBold.
    for (std::string w; nums >> w;) {
      double d;
      if (T1READER::ParseNumber(w, &d)) v.push_back(d);
      else if (w == "true" || w == "false") v.push_back(w == "true");
      else break;
    }
    values[key] = v;
  }
  const FONT& f = *r.font;
  const MASTERINFO& m = f.masters.Get(0);
  // Turns the reader's integers into doubles so that they compare directly with the parsed lists.
  auto list = [](const int32_t* p, int n) { return std::vector<double>(p, p + n); };
  auto sorted = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(list(m.blueValues, f.info.blueValueCount), sorted(values["/BlueValues"]));
  // Looking up an absent key in the map yields an empty list, so a font without OtherBlues must
  // have a count of 0.
  EXPECT_EQ(list(m.otherBlues, f.info.otherBlueCount), sorted(values["/OtherBlues"]));
  ASSERT_EQ(values["/StdHW"].size(), 1u);
  ASSERT_EQ(values["/StdVW"].size(), 1u);
  EXPECT_EQ(m.stdHW, values["/StdHW"][0]);
  EXPECT_EQ(m.stdVW, values["/StdVW"][0]);
  // The optional values are compared only if the font defines them; what the reader assumes
  // otherwise is not tested here.
  if (!values["/BlueScale"].empty()) EXPECT_DOUBLE_EQ(m.blueScale, values["/BlueScale"][0]);
  if (!values["/BlueShift"].empty()) EXPECT_EQ(m.blueShift, values["/BlueShift"][0]);
  if (!values["/BlueFuzz"].empty()) EXPECT_EQ(m.blueFuzz, values["/BlueFuzz"][0]);
  if (!values["/ForceBold"].empty()) EXPECT_EQ(m.forceBold, values["/ForceBold"][0]);
  for (const char* key : {"/StemSnapH", "/StemSnapV"}) {
    // Index 9 is the last letter of the key, H or V.
    const bool h = key[9] == 'H';
    std::vector<double> snaps = sorted(values[key]);
    const double standard = h ? m.stdHW : m.stdVW;
    auto it = std::find(snaps.begin(), snaps.end(), standard);
    // Rebuilds the order expected of the reader: sorted, with the standard stem taken out of its
    // place and put in front, or added if it was not listed. The cut to 12 comes last, so it is
    // the largest snap that goes.
    if (it != snaps.end()) snaps.erase(it);
    snaps.insert(snaps.begin(), standard);
    if (snaps.size() > 12) snaps.resize(12);
    EXPECT_EQ(h ? list(m.stemSnapH, f.info.stemSnapHCount) : list(m.stemSnapV, f.info.stemSnapVCount), snaps) << key;
    EXPECT_EQ(h ? f.tt.stemsH.Count() : f.tt.stemsV.Count(), static_cast<int>(snaps.size()));
  }
}

void UrwFont::EveryFormReadsTheSameFont(const ReadResult& byPath) {
  std::string t1ascii;
  KIP_REQUIRE_TOOL(t1ascii, "t1ascii");
  // Equal fonts could also be equally empty, so the size is checked before the comparisons.
  EXPECT_GT(byPath.font->GlyphCount(), 100);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(byPath.warnings.empty()) << byPath.warnings.front();
  EXPECT_EQ(Text(byPath.font->sourcePath), t1Path_);

  // The same bytes without a path, so the reader has no file name to go by.
  ReadResult lwfn = ReadBytes(FileBytes(t1Path_));
  ASSERT_EQ(lwfn.result, 1);
  ExpectSameFont(*byPath.font, *lwfn.font, "LWFN-form stream");

  ReadResult pfb = ReadPath(pfbPath_);
  ASSERT_EQ(pfb.result, 1) << "error " << pfb.error;
  ExpectSameFont(*byPath.font, *pfb.font, "PFB");

  // t1ascii writes the eexec part in hexadecimal, 64 digits a line.
  const std::string hex = RunCommand(t1ascii + " '" + pfbPath_ + "'");
  // Stops here if t1ascii gave no usable output, before the reader is blamed for it.
  ASSERT_NE(hex.find("eexec"), std::string::npos);
  ReadResult pfaLf = ReadText(hex);
  ASSERT_EQ(pfaLf.result, 1) << "error " << pfaLf.error;
  ExpectSameFont(*byPath.font, *pfaLf.font, "PFA (LF)");
  // Puts a CR before each LF, which also places CRs between the lines of hexadecimal digits in the
  // eexec part.
  std::string crlf;
  for (char c : hex) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  ReadResult pfaCrLf = ReadText(crlf);
  ASSERT_EQ(pfaCrLf.result, 1) << "error " << pfaCrLf.error;
  ExpectSameFont(*byPath.font, *pfaCrLf.font, "PFA (CR LF)");
}

void UrwFont::NamesAndAdvancesEqualTheAfm(const ReadResult& r) {
  std::ifstream afm(afmPath_);
  std::map<std::string, int> widths;
  std::string line;
  while (std::getline(afm, line)) {
    // The blank after C matters: it passes over header lines such as CapHeight and Comment.
    if (line.rfind("C ", 0) != 0) continue;
    std::istringstream in(line);
    std::string word, name;
    int wx = 0;
    // A line has the form "C 78 ; WX 722 ; N N ; B ...". The name is consumed together with its
    // key, so a glyph called N is not taken for another key.
    while (in >> word) {
      if (word == "WX") in >> wx;
      if (word == "N") in >> name;
    }
    widths[name] = wx;
  }
  // Without this an unreadable AFM would pass, with 0 names compared out of 0.
  ASSERT_FALSE(widths.empty());
  int compared = 0;
  for (int i = 0; i < r.font->GlyphCount(); ++i) {
    const GLYPH* g = r.font->GetGlyph(i);
    auto it = widths.find(g->GetName());
    if (it == widths.end()) continue;  // .notdef is not in the AFM
    EXPECT_EQ(g->Metrics(0).x, it->second) << g->GetName();
    ++compared;
  }
  // The loop runs over the font's glyphs, so an AFM name that the font lacks shows up only in this
  // count.
  EXPECT_EQ(compared, static_cast<int>(widths.size()));
}

void UrwFont::GlyphsEqualFontTools(const ReadResult& r) {
  if (!::kip::testing::HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  const FONT& font = *r.font;
  std::istringstream oracle(RunFixtureScript("t1_oracle.py", {pfbPath_}));
  std::string line;
  // Each G line moves on to the next glyph, and the P, H, V and R lines after it describe that
  // glyph. The oracle must therefore list glyphs in the reader's order, with G first.
  int glyph = -1;
  int glyphs = 0;
  std::map<int, std::string> encoded;
  while (std::getline(oracle, line)) {
    ASSERT_GE(line.size(), 1u) << "oracle output";
    const char kind = line[0];
    // The kind is one character followed by a separator. A line with nothing after it gives an
    // empty string, which has to match an empty result from the reader.
    const std::string rest = line.size() > 2 ? line.substr(2) : "";
    if (kind == 'E') {
      std::istringstream in(rest);
      int code;
      std::string name;
      in >> code >> name;
      encoded[code] = name;
    } else if (kind == 'G') {
      ++glyph;
      ++glyphs;
      ASSERT_LT(glyph, font.GlyphCount());
      std::istringstream in(rest);
      std::string name;
      int wx = 0, wy = 0;
      in >> name >> wx >> wy;
      EXPECT_EQ(Text(font.GetGlyph(glyph)->GetName()), name);
      EXPECT_EQ(font.GetGlyph(glyph)->Metrics(0).x, wx) << name;
    } else if (kind == 'P') {
      EXPECT_EQ(Segments(*font.GetGlyph(glyph)), rest) << font.GetGlyph(glyph)->GetName();
    } else if (kind == 'H') {
      EXPECT_EQ(HintRows(*font.GetGlyph(glyph), 1), rest) << font.GetGlyph(glyph)->GetName();
    } else if (kind == 'V') {
      EXPECT_EQ(HintRows(*font.GetGlyph(glyph), 2), rest) << font.GetGlyph(glyph)->GetName();
    } else if (kind == 'R') {
      EXPECT_EQ(Replacement(*font.GetGlyph(glyph)), rest) << font.GetGlyph(glyph)->GetName();
    } else if (kind == 'F') {
      continue;
    } else {
      // An unknown kind fails the test, so a change to the script's output has to be matched here.
      FAIL() << "oracle: " << line;
    }
  }
  EXPECT_EQ(glyphs, font.GlyphCount());
  // The encoding is checked only if the oracle printed E lines. Codes it did not list must have no
  // name, or one that starts with an underscore.
  if (!encoded.empty()) {
    ASSERT_NE(font.encoding, nullptr);
    EXPECT_EQ(font.encodingId, 0);
    for (int c = 0; c < 256; ++c) {
      auto it = encoded.find(c);
      const std::string name = Text(font.encoding->NameAt(c));
      if (it != encoded.end()) EXPECT_EQ(name, it->second) << c;
      else EXPECT_TRUE(name.empty() || name[0] == '_') << c << " " << name;
    }
  }
}

// FreeType's unscaled outline of each glyph has the reader's on-curve
// points and control points (FreeType closes contours without repeating
// the start, so a closing point equal to the start is passed over).
void UrwFont::OutlinesEqualFreeType(const ReadResult& r) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, pfbPath_.c_str(), 0, &face), 0);
  const FONT& font = *r.font;
  for (int i = 0; i < font.GlyphCount(); ++i) {
    const GLYPH& g = *font.GetGlyph(i);
    // Glyphs are matched by name, so FreeType's numbering does not have to agree with the
    // reader's.
    const FT_UInt index = FT_Get_Name_Index(face, const_cast<char*>(g.GetName()));
    ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0) << g.GetName();
    const FT_Outline& o = face->glyph->outline;
    // Points of the reader per contour: start, then each segment's points.
    std::vector<std::vector<std::pair<int, int>>> mine;
    for (int n = 0; n < g.Count(); ++n) {
      const NODE* node = g.GetNode(n);
      const int M = g.Masters();
      if (node->IsMove()) mine.emplace_back();
      // Covers a glyph whose first node is not a move, which would otherwise call back() on an
      // empty list.
      if (mine.empty()) mine.emplace_back();
      // A curve node keeps its end at index 0 and its control points at 1 and 2. They are written
      // as control, control, end, the order FreeType uses.
      if (node->IsCurve()) {
        mine.back().emplace_back(node->PointAt(M, 0, 1)->x, node->PointAt(M, 0, 1)->y);
        mine.back().emplace_back(node->PointAt(M, 0, 2)->x, node->PointAt(M, 0, 2)->y);
      }
      mine.back().emplace_back(node->PointAt(M, 0, 0)->x, node->PointAt(M, 0, 0)->y);
    }
    std::vector<std::vector<std::pair<int, int>>> theirs;
    int start = 0;
    // FreeType's contours array holds the index of each contour's last point. With 3 and 7, the
    // contours are points 0 to 3 and 4 to 7.
    for (int c = 0; c < o.n_contours; ++c) {
      theirs.emplace_back();
      for (int p = start; p <= o.contours[c]; ++p) theirs.back().emplace_back(o.points[p].x, o.points[p].y);
      start = o.contours[c] + 1;
    }
    // Contours made of a lone moveto draw nothing.
    std::erase_if(mine, [](const auto& c) { return c.size() < 2; });
    ASSERT_EQ(mine.size(), theirs.size()) << g.GetName();
    for (size_t c = 0; c < mine.size(); ++c) {
      auto& m = mine[c];
      // A square drawn back to its start has five points here and four in FreeType, so the
      // repeated one is removed before comparing.
      if (m.size() > 1 && m.back() == m.front()) m.pop_back();
      EXPECT_EQ(m, theirs[c]) << g.GetName() << " contour " << c;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

INSTANTIATE_TEST_SUITE_P(Urw, UrwFont, ::testing::ValuesIn(kUrwFonts),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // gtest accepts only letters, digits and underscores in parameter
                           // names, so NimbusSans-Regular becomes NimbusSansRegular.
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// Facts of NimbusSans-Regular the issue names: 855 glyphs, the stem snaps
// with StdHW first and one TrueType stem per snap.
TEST(UrwNimbusSans, StemSnapsAndTrueTypeStems) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.pfb");
  ReadResult r = ReadPath(path);
  ASSERT_EQ(r.result, 1);
  const FONT& f = *r.font;
  EXPECT_EQ(f.GlyphCount(), 855);
  EXPECT_EQ(Text(f.info.fontName), "NimbusSans-Regular");
  EXPECT_EQ(Text(f.info.familyName), "Nimbus Sans");
  EXPECT_EQ(Text(f.info.menuName), "Nimbus Sans");
  EXPECT_EQ(Text(f.info.macName), "NimbusSans-Regular");
  EXPECT_EQ(f.info.unitsPerEm, 1000);
  // The standard stem, 81, would sort between 78 and 91 but stands first. The list is at the full
  // 12 entries.
  const std::vector<int> snaps = {81, 43, 46, 53, 57, 61, 68, 73, 78, 91, 101, 104};
  ASSERT_EQ(f.info.stemSnapHCount, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(f.masters.Get(0).stemSnapH[i], snaps[static_cast<size_t>(i)]) << i;
  ASSERT_EQ(f.tt.stemsH.Count(), 12);
  for (int i = 0; i < 12; ++i) {
    const TTSTEM& s = *f.tt.stemsH.At(i);
    EXPECT_EQ(s.width, snaps[static_cast<size_t>(i)]);
    // Horizontal stems are named with Y and vertical ones with X, after the axis their width is
    // measured on.
    EXPECT_EQ(std::string(s.name), "Y: " + std::to_string(snaps[static_cast<size_t>(i)]));
    EXPECT_EQ(s.thresholds[0], TTSTEM(snaps[static_cast<size_t>(i)], 1000).thresholds[0]);
  }
}

}  // namespace
}  // namespace eng
