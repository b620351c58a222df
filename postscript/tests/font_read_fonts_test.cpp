// The font reader on the URW base 35 fonts against fontTools: every glyph
// at its code, its width, its contours (reversed, before the em step), the
// seac glyphs as two components; the PFB, .t1 and t1ascii PFA forms giving
// equal fonts; NimbusSans' zones and stem snaps; the converted fonts' widths
// against the .afm's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/encodings/encodings.h"
#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "font_read_support.h"
#include "kip/testing/temp_folder.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

// Fonts read from disk are compared with what other programs report about the same files.
// RunCommand collects the output of Python scripts and font tools, and gives an empty text if the
// pipe cannot be opened; the scripts' lines are parsed into names, codes, widths and outlines or
// contour counts. ReadFile does most of the reading, and one test goes through an executive and
// PSFontToDocument instead. Codes then links the two sides: it turns a glyph name into the code
// under which the font's chars dictionary keeps the character. Fonts from ReadFile are retained,
// so the tests release them.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The width stays text, as it is compared with the text that Num prints. A negative code marks a
// glyph outside the encoding, and the outline may be empty, a list of segments or "seac" with two
// codes.
struct OracleGlyph {
  std::string name;
  int32_t code;
  std::string width;
  std::string outline;
};
// The count comes from the font's header line and not from the size of glyphs, so it can be
// checked against the number of characters separately.
struct OracleFont {
  int32_t count = 0;
  std::vector<OracleGlyph> glyphs;
};

// One process handles the whole list of paths. Its output has a header line of three cells,
// "font", path and count, followed by a line for a glyph with name, code, width and, if there is
// one, the outline.
std::map<std::string, OracleFont> Oracle(const std::vector<std::string>& paths) {
  std::string command = std::string(testing::Python()) + " " KIP_SOURCE_DIR "/postscript/tests/support/t1_outlines.py";
  for (const std::string& p : paths) command += " '" + p + "'";
  std::map<std::string, OracleFont> fonts;
  std::istringstream lines(RunCommand(command));
  // Points into the map, which is valid while more fonts are added because a std::map does not
  // move its elements. It is null until the first header, so earlier lines are dropped.
  OracleFont* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream cells(line);
    // A tab at the end of a line adds no empty cell, so a glyph without an outline has three cells
    // and gets the empty string below.
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    if (f.size() == 3 && f[0] == "font") {
      current = &fonts[f[1]];
      current->count = std::atoi(f[2].c_str());
    } else if (f.size() >= 3 && current) {
      current->glyphs.push_back({f[0], std::atoi(f[1].c_str()), f[2], f.size() > 3 ? f[3] : ""});
    }
  }
  return fonts;
}

class FontReadFontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
  }

  // The font read from a file, retained, or null.
  static Obj ReadFile(const std::string& path) {
    // Stays null when opening or reading fails, so callers must check the result before using it.
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] {
      Obj stream = ObjectRetain(NewFileStreamForPath(path));
      // The destructor closes and releases the stream on the early ways out as well. The close has
      // its own catch, so that a failure in it neither leaves the destructor nor keeps the release
      // from running.
      struct Release {
        Obj o;
        ~Release() {
          CatchFailure([&] { Send<sel::MStreamClose_t>(o); });
          ObjectRelease(o);
        }
      } release{stream};
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      font = PSFontRead(stream);
      // The font is retained before the guard closes and releases the stream, so the caller's
      // reference does not depend on either.
      if (font) ObjectRetain(font);
    });
    EXPECT_FALSE(caught.failed) << path << " failed with " << caught.code;
    return font;
  }

  // Name -> code of the font's own encoding.
  static std::map<std::string, int32_t> Codes(Obj font) {
    // Turns the encoding around. A name that occurs twice keeps its last code, and .notdef is left
    // out, so looking it up finds nothing.
    std::map<std::string, int32_t> codes;
    Obj e = TagDictGet(font, tag::Encoding);
    for (int32_t i = 0; e && i < PsOpLength(e); ++i) {
      Obj n = ObjectKeyOrSelf(PsOpGet(e, i));
      if (n && ObjectIsKindOf(n, kClass_MString) && MStrView(n) != ".notdef") codes[std::string(MStrView(n))] = i;
    }
    return codes;
  }
};

// Equal outlines: the same segments, values within 0.01 (the rounding of
// the printed form).
bool SameOutline(std::string mine, std::string oracle) {
  // Puts blanks around the separators so that both texts split into words: "0.00;L" becomes
  // "0.00", ";" and "L".
  for (std::string* t : {&mine, &oracle}) {
    std::string spaced;
    for (char ch : *t) spaced += ch == ';' || ch == '|' ? std::string(" ") + ch + " " : std::string(1, ch);
    *t = spaced;
  }
  std::istringstream a(mine), b(oracle);
  std::string x, y;
  while (true) {
    // Both texts are read in step. If one ends before the other they differ, and if both end
    // together every word has matched.
    const bool more = static_cast<bool>(a >> x);
    if (more != static_cast<bool>(b >> y)) return false;
    if (!more) return true;
    const bool number = std::isdigit(static_cast<unsigned char>(x[0])) || x[0] == '-';
    // Commands and separators must be equal, numbers may differ by one in the second decimal:
    // 20.00 against 20.01 passes and 20.02 does not. The bound is 0.011 because the difference of
    // two such doubles can come out slightly above 0.01.
    if (!number ? x != y : std::fabs(std::atof(x.c_str()) - std::atof(y.c_str())) > 0.011) return false;
  }
}

int32_t CharCount(Obj font) { return Send<sel::DictGetCount_t>(TagDictGet(font, tag::chars)); }

// The parameter is the number of a share of the fonts, so that the shares run as separate tests.
class UrwReadTest : public FontReadFontsTest, public ::testing::WithParamInterface<int> {};

TEST_P(UrwReadTest, EveryGlyphAsFontToolsDrawsIt) {
  std::string sample;
  KIP_REQUIRE_FONT(sample, "NimbusSans-Regular.t1");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::vector<std::string> all = ::kip::testing::FamilyFontFiles("urw-base35-type1", {".t1"});
  ASSERT_EQ(all.size(), 35u);
  std::vector<std::string> paths;
  // Fonts are dealt out by index: share 0 takes 0, 12 and 24, and share 11 just 11 and 23, which
  // makes 35 in twelve shares. The 12 must agree with the range at the instantiation, or fonts are
  // left out or read twice.
  for (size_t i = 0; i < all.size(); ++i)
    if (static_cast<int>(i % 12) == GetParam()) paths.push_back(all[i]);
  const auto oracle = Oracle(paths);
  // Stops here if the script gave no output for some path, before at() below would throw for it.
  ASSERT_EQ(oracle.size(), paths.size());
  FailFrame frame;
  for (const std::string& path : paths) {
    const OracleFont& expected = oracle.at(path);
    Obj font = ReadFile(path);
    ASSERT_NE(font, nullptr) << path;
    const std::vector<std::string> log = PSFontReadTakeLog();
    EXPECT_TRUE(log.empty()) << path << ": " << (log.empty() ? "" : log[0]) << " (" << log.size() << " lines)";
    EXPECT_EQ(TagDictGetLong(font, tag::em), 1000) << path;
    EXPECT_EQ(CharCount(font), expected.count) << path;
    const std::map<std::string, int32_t> codes = Codes(font);
    Obj chars = TagDictGet(font, tag::chars);
    int mismatches = 0;
    for (const OracleGlyph& g : expected.glyphs) {
      const auto found = codes.find(g.name);
      // Has to come before the assertion, since Codes holds no entry for .notdef.
      if (g.name == ".notdef") continue;
      ASSERT_NE(found, codes.end()) << path << " " << g.name;
      if (g.code >= 0) EXPECT_EQ(found->second, g.code) << path << " " << g.name;
      // Glyphs without a place in the encoding get codes from 256 on, above the 256 places that a
      // byte can reach.
      if (g.code < 0) EXPECT_GE(found->second, 256) << path << " " << g.name;
      Obj ch = LODictGet(chars, found->second);
      ASSERT_NE(ch, nullptr) << path << " " << g.name;
      EXPECT_EQ(Num(TagDictGetMReal(ch, tag::width)), g.width) << path << " " << g.name;
      // A seac glyph is built from two others: "seac 65 194" must give the components 65 and 194,
      // in that order, and no contours of its own.
      if (g.outline.rfind("seac ", 0) == 0) {
        int b = 0, a = 0;
        std::sscanf(g.outline.c_str(), "seac %d %d", &b, &a);
        EXPECT_EQ(Components(ch), (std::vector<int32_t>{b, a})) << path << " " << g.name;
        EXPECT_EQ(Outline(ch), "") << path << " " << g.name;
      } else if (!SameOutline(Outline(ch), g.outline) && ++mismatches <= 3) {
        // Reports the first three differences in full; the counter goes on, so the check after the
        // loop shows the whole number.
        ADD_FAILURE() << path << " " << g.name << "\n mine:   " << Outline(ch) << "\n oracle: " << g.outline;
      }
    }
    EXPECT_EQ(mismatches, 0) << path;
    ObjectRelease(font);
  }
}

// Gives the shares 0 to 11, as the upper end of the range is left out.
INSTANTIATE_TEST_SUITE_P(Shares, UrwReadTest, ::testing::Range(0, 12));

}  // namespace
}  // namespace kip

namespace kip {
namespace {

// Every character of a font as one text: code, width, outline, components.
std::string FontText(Obj font) {
  // Used to compare whole fonts as strings. Hints, names and metrics of the font are not part of
  // the text, so equal texts say nothing about those.
  std::string text;
  std::vector<std::pair<int32_t, Obj>> all;
  // The callback is a plain function without captures, so the address of the vector travels
  // through the integer argument. The characters keep the order of the walk and are not sorted.
  Send<sel::LODictForAll_t>(
      TagDictGet(font, tag::chars),
      [](int32_t key, Obj value, intptr_t argument, Obj) {
        reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(argument)->push_back({key, value});
      },
      reinterpret_cast<intptr_t>(&all), false);
  for (const auto& [code, ch] : all) {
    text += std::to_string(code) + " " + Num(TagDictGetMReal(ch, tag::width)) + " " + Outline(ch);
    for (int32_t c : Components(ch)) text += " +" + std::to_string(c);
    text += "\n";
  }
  return text;
}

// The font dictionary a program defines, turned into an editor font by
// PSFontToDocument: every glyph's width is the WX of its .afm metrics (the
// fonts picked by name from fonts-urw-base35: sans, serif italic, monospaced
// bold, a symbol font).
TEST_F(FontReadFontsTest, PSFontToDocumentWidthsAreTheAfmWidths) {
  for (const char* name : {"NimbusSans-Regular", "NimbusRoman-Italic", "NimbusMonoPS-Bold", "StandardSymbolsPS"}) {
    std::string t1, afm;
    KIP_REQUIRE_FONT(t1, std::string(name) + ".t1");
    KIP_REQUIRE_FONT(afm, std::string(name) + ".afm");
    // Name -> WX of the .afm's character metrics.
    std::map<std::string, std::string> wx;
    std::ifstream in(afm);
    for (std::string line; std::getline(in, line);) {
      // Character metrics start with "C ", which leaves out the header and the kerning lines. A
      // line such as "C 65 ; WX 667 ; N A ; B 14 0 654 729 ;" gives the entry "A" with "667".
      if (line.rfind("C ", 0) != 0) continue;
      std::istringstream fields(line);
      std::string w, n;
      for (std::string word; fields >> word;) {
        if (word == "WX") fields >> w;
        // The name is taken from the stream at once, so in "N N" the second word is read as a name
        // and not as another key.
        if (word == "N") fields >> n;
      }
      if (!n.empty() && n != ".notdef") wx[n] = w;
    }
    // Without a lower bound, a metrics file that could not be read would leave nothing to compare.
    ASSERT_GT(wx.size(), 150u) << afm;
    FailFrame frame;
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] {
      Obj x = ObjectRetain(NewXecutive(kClass_FontXecutive));
      Obj stream = ObjectRetain(NewFileStreamForPath(t1));
      // Releases in the order dictionary, stream, executive, whichever way the block is left. The
      // dictionary member is filled in later, so it starts as null.
      struct Release {
        Obj x, stream, dict = nullptr;
        ~Release() {
          CatchFailure([&] { Send<sel::MStreamClose_t>(stream); });
          ObjectRelease(dict);
          ObjectRelease(stream);
          ObjectRelease(x);
        }
      } release{x, stream};
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      // The result is stored without a retain and released by the guard, so this code treats the
      // reference as handed over by XReadFonts.
      release.dict = XReadFonts(x, stream);
      // A failed assertion leaves just the lambda. The font is then still null, and the assertion
      // after the lambda ends the test.
      ASSERT_TRUE(release.dict);
      // Retained while the dictionary it was made from is still held by the guard.
      font = ObjectRetain(PSFontToDocument(release.dict));
    });
    ASSERT_FALSE(caught.failed) << t1 << " " << caught.code;
    ASSERT_TRUE(font) << t1;
    const std::map<std::string, int32_t> codes = Codes(font);
    Obj chars = TagDictGet(font, tag::chars);
    // The loop shows that the metrics' names are in the font; this count serves the other
    // direction, that the font has no further characters. The one allowed beyond it is .notdef.
    size_t compared = 0;
    for (const auto& [glyph, width] : wx) {
      const auto found = codes.find(glyph);
      ASSERT_NE(found, codes.end()) << name << " " << glyph;
      Obj ch = LODictGet(chars, found->second);
      ASSERT_TRUE(ch) << name << " " << glyph;
      // Compares the fixed-point values themselves, so there is no tolerance and no rounding to
      // printed decimals as in the outline test.
      EXPECT_EQ(TagDictGetMReal(ch, tag::width), DoubleToFixed(std::atof(width.c_str()))) << name << " " << glyph;
      ++compared;
    }
    // Every character but .notdef has its metrics in the .afm.
    EXPECT_GE(static_cast<int32_t>(compared) + 1, CharCount(font)) << name;
    ObjectRelease(font);
  }
}

TEST_F(FontReadFontsTest, PfbT1AndPfaGiveEqualFonts) {
  std::string t1, t1ascii;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(t1ascii, "t1ascii");
  // The binary font comes from the system's font folder and is the source of both PFA files, while
  // the reference is the separately found .t1 file.
  const std::string pfb = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
  ASSERT_TRUE(fs::exists(pfb));
  const ::kip::testing::TempFolder folder("kip_font_read_");
  ASSERT_TRUE(folder.ok());
  const fs::path temp = folder.path();
  const std::string lf = (temp / "lf.pfa").string(), crlf = (temp / "crlf.pfa").string();
  RunCommand(t1ascii + " '" + pfb + "' '" + lf + "'");
  {
    std::ifstream in(lf, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string converted;
    for (char c : s.str()) {
      // Turns the line ends into CR LF: "a\n" becomes "a\r\n". The encrypted part of the file is
      // hexadecimal text here, so it gets the same line ends as the rest.
      if (c == '\n') converted += '\r';
      converted += c;
    }
    // The temporary stream ends with the statement, which writes out and closes the file before
    // ReadFile opens it.
    std::ofstream(crlf, std::ios::binary) << converted;
  }
  FailFrame frame;
  Obj reference = ReadFile(t1);
  ASSERT_NE(reference, nullptr);
  const std::string expected = FontText(reference);
  EXPECT_EQ(CharCount(reference), 855);
  for (const std::string& path : {pfb, lf, crlf}) {
    Obj font = ReadFile(path);
    ASSERT_NE(font, nullptr) << path;
    EXPECT_EQ(FontText(font), expected) << path;
    // The name is checked apart, because FontText covers the characters alone.
    EXPECT_STREQ(TagDictGetCStr(font, tag::name), "NimbusSans-Regular") << path;
    ObjectRelease(font);
  }
  ObjectRelease(reference);
}

TEST_F(FontReadFontsTest, NimbusSansNamesZonesStemsAndHints) {
  std::string t1;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  FailFrame frame;
  Obj font = ReadFile(t1);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(TagDictGetCStr(font, tag::name), "NimbusSans-Regular");
  EXPECT_STREQ(TagDictGetCStr(font, tag::FamilyName), "Nimbus Sans");
  EXPECT_STREQ(TagDictGetCStr(font, tag::StyleName), "Regular");
  // No metrics in the font: ascent and descent from the font's box.
  EXPECT_EQ(TagDictGetLong(font, tag::ascent) + TagDictGetLong(font, tag::descent), 1000);
  // Together with the sum of 1000 above, this leaves less than 300 for the descent.
  EXPECT_GT(TagDictGetLong(font, tag::ascent), 700);
  EXPECT_EQ(TagDictGetMReal(font, tag::UnderlinePosition), FixedFromInt(-151));
  EXPECT_EQ(TagDictGetMReal(font, tag::UnderlineThickness), FixedFromInt(50));
  // BlueValues [-23 0 524 539 729 741 709 723]: the baseline zone first.
  Obj zones = TagDictGet(font, tag::yZones);
  ASSERT_NE(zones, nullptr);
  // The eight numbers are taken in pairs, which gives four zones: -23 to 0, 524 to 539, 729 to 741
  // and 709 to 723.
  ASSERT_EQ(BlueZoneCount(zones), 4);
  const BlueZoneRecord first = BlueZoneAt(zones, 0);
  EXPECT_EQ(first.kind, kZoneBaseline);
  EXPECT_EQ(first.bottom, FixedFromInt(-23));
  EXPECT_EQ(first.top, 0);
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(BlueZoneAt(zones, i).kind, kZoneAbove);
  // StdHW [81] and StdVW [93]; the font's own conditional leaves StemSnapH
  // [78 81] and StemSnapV [83 93].
  Obj h = TagDictGet(font, tag::UserStemSnapH);
  Obj v = TagDictGet(font, tag::UserStemSnapV);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(v, nullptr);
  // The standard width comes first and the other snap width after it, so the order is 81, 78
  // although StemSnapH lists 78 ahead of 81. The vertical stems follow the same rule with 93, 83.
  EXPECT_EQ(GetField<Fixed>(ArrayElementAt(h, 0), 0), FixedFromInt(81));
  EXPECT_EQ(GetField<Fixed>(ArrayElementAt(h, 1), 0), FixedFromInt(78));
  EXPECT_EQ(GetField<Fixed>(ArrayElementAt(v, 0), 0), FixedFromInt(93));
  EXPECT_EQ(GetField<Fixed>(ArrayElementAt(v, 1), 0), FixedFromInt(83));
  // The encoding and its original; unencoded glyphs from 256.
  Obj encoding = TagDictGet(font, tag::Encoding);
  ASSERT_NE(encoding, nullptr);
  EXPECT_EQ(MStrView(ObjectKeyOrSelf(PsOpGet(encoding, 65))), "A");
  EXPECT_NE(TagDictGet(font, tag::OriginalEncoding), nullptr);
  Obj chars = TagDictGet(font, tag::chars);
  EXPECT_NE(LODictGet(chars, 256), nullptr);
  // The stems of "H" as its program gives them (t1disasm): 0 20, 332 82
  // and 709 20 hstem; 0 93 and 468 93 vstem, after 83 722 hsbw.
  Obj hints = TagDictGet(LODictGet(chars, 'H'), tag::hints);
  ASSERT_NE(hints, nullptr);
  // Lists the stems of one direction as pairs of edges; type 1 holds the horizontal stems and type
  // 0 the vertical ones.
  const auto stems = [&](int32_t type) {
    std::string text;
    Obj list = CharHintList(hints, type);
    for (int32_t i = 0; i < HintListCount(list); ++i) {
      const StemRecord r = StemAt(list, i);
      text += Num(r.e1) + "-" + Num(r.e2) + " ";
    }
    return text;
  };
  // The program gives a start and a thickness, the font keeps both edges: 332 82 becomes 332 to
  // 332 + 82 = 414.
  EXPECT_EQ(stems(1), "0.00-20.00 332.00-414.00 709.00-729.00 ");
  // Vertical stems are counted from the left side bearing, so 83 is added: 468 becomes 551, and
  // with the thickness of 93 the other edge is 644.
  EXPECT_EQ(stems(0), "83.00-176.00 551.00-644.00 ");
  // Names that look like codes stay names in a Type 1 font.
  const auto codes = Codes(font);
  EXPECT_GE(codes.at("H18533"), 256);
  // With 855 characters, numbering from 256 stays below 1111 even if none were encoded. A name
  // read as the code 18533 would break this bound.
  EXPECT_LT(codes.at("H18533"), 256 + 855);
  EXPECT_TRUE(PSFontReadTakeLog().empty());
  ObjectRelease(font);
}

}  // namespace
}  // namespace kip

namespace kip {
namespace {

// A small eexec-encrypted font assembled by t1asm, as PFA and PFB: flex,
// curves and a seac glyph whose parts the font encodes.
TEST_F(FontReadFontsTest, AssembledFontWithSeac) {
  std::string t1asm;
  KIP_REQUIRE_TOOL(t1asm, "t1asm");
  const ::kip::testing::TempFolder folder("kip_font_asm_");
  ASSERT_TRUE(folder.ok());
  const fs::path temp = folder.path();
  const std::string source = KIP_SOURCE_DIR "/postscript/tests/data/tiny_t1.txt";
  const std::string pfa = (temp / "tiny.pfa").string(), pfb = (temp / "tiny.pfb").string();
  // Both files come from one source, -a writing the PFA and -b the PFB, so a difference between
  // the two fonts must come from the container format.
  RunCommand(t1asm + " -a '" + source + "' '" + pfa + "'");
  RunCommand(t1asm + " -b '" + source + "' '" + pfb + "'");
  FailFrame frame;
  // Empty until the first font is done; the PFA's text is then what the PFB must repeat.
  std::string first;
  for (const std::string& path : {pfa, pfb}) {
    Obj font = ReadFile(path);
    ASSERT_NE(font, nullptr) << path;
    EXPECT_EQ(CharCount(font), 5) << path;
    Obj chars = TagDictGet(font, tag::chars);
    const auto codes = Codes(font);
    // Checked ahead of the calls to at(), which would throw if the name were absent.
    ASSERT_EQ(codes.count("Aacute"), 1u);
    EXPECT_GE(codes.at("Aacute"), 256);
    // 65 and 194 are the places of A and acute in the standard encoding, which is how seac names
    // its parts. Aacute itself has no place there and so has a code from 256 on.
    EXPECT_EQ(Components(LODictGet(chars, codes.at("Aacute"))), (std::vector<int32_t>{65, 194}));
    // fontTools' RecordingPen, reversed (t1_outlines.py on the same file).
    EXPECT_EQ(Outline(LODictGet(chars, 'A')), "L 20.00 0.00;L 420.00 0.00;L 220.00 700.00");
    // A C holds two control points and then the end point, in absolute coordinates: the first
    // curve ends at 170 150.
    EXPECT_EQ(Outline(LODictGet(chars, 'O')),
              "C -30.00 300.00 70.00 150.00 170.00 150.00;C 370.00 150.00 520.00 250.00 520.00 350.00;"
              "C 520.00 550.00 420.00 700.00 320.00 700.00;C 120.00 700.00 20.00 550.00 20.00 350.00;L -30.00 500.00");
    EXPECT_STREQ(TagDictGetCStr(font, tag::Notice), "Seed");
    if (first.empty()) {
      first = FontText(font);
    } else {
      EXPECT_EQ(FontText(font), first);
    }
    ObjectRelease(font);
  }
}

}  // namespace
}  // namespace kip

namespace kip {
namespace {

// Counts cubic paths with at least one point. Other entries of the list and empty contours do not
// count, and a missing list gives 0.
int32_t ContourCount(Obj ch) {
  int32_t n = 0;
  Obj list = CharPathList(ch);
  for (int32_t i = 0; list && i < MListSize(list); ++i)
    if (Obj c = MListAt(list, i); c && ObjectIsKindOf(c, kClass_CubicPath) && PointArrayCount(c) > 0) ++n;
  return n;
}

// FontForge opening the same files agrees on the glyph names and on each
// glyph's contour count.
TEST_F(FontReadFontsTest, FontForgeAgreesOnNamesAndContours) {
  std::string sample;
  KIP_REQUIRE_FONT(sample, "NimbusSans-Regular.t1");
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  const fs::path folder = fs::path(sample).parent_path();
  // The two other fonts are looked for next to the sample, so the three must be installed in the
  // same folder.
  const std::vector<std::string> paths = {sample, (folder / "C059-Italic.t1").string(),
                                          (folder / "URWBookman-Light.t1").string()};
  std::string command = std::string(testing::Python()) + " " KIP_SOURCE_DIR "/postscript/tests/support/ff_contours.py";
  for (const std::string& p : paths) command += " '" + p + "'";
  std::map<std::string, std::map<std::string, std::pair<int, int>>> expected;
  {
    // RunCommand reads standard output alone; the redirection keeps messages on standard error out
    // of the test's own output.
    std::istringstream lines(RunCommand(command + " 2>/dev/null"));
    std::map<std::string, std::pair<int, int>>* current = nullptr;
    for (std::string line; std::getline(lines, line);) {
      // The widths in the formats, 1023 and 511, are one less than the buffers and leave room for
      // the closing zero. The name is read up to the tab.
      char a[512] = {0}, b[1024] = {0};
      int x = 0, y = 0;
      // The number of converted fields tells the lines apart: a header gives 2, and a glyph line
      // with its name and two numbers gives 3.
      if (std::sscanf(line.c_str(), "font\t%1023s\t%d", b, &x) == 2) {
        current = &expected[b];
      } else if (current && std::sscanf(line.c_str(), "%511[^\t]\t%d\t%d", a, &x, &y) == 3) {
        (*current)[a] = {x, y};
      }
    }
  }
  ASSERT_EQ(expected.size(), paths.size());
  FailFrame frame;
  for (const std::string& path : paths) {
    Obj font = ReadFile(path);
    ASSERT_NE(font, nullptr) << path;
    const auto codes = Codes(font);
    const auto& ff = expected.at(path);
    Obj chars = TagDictGet(font, tag::chars);
    int disagree = 0;
    for (const auto& [name, counts] : ff) {
      const auto found = codes.find(name);
      // Codes leaves out .notdef, so its absence is expected; another name that is not found is a
      // failure.
      if (found == codes.end()) {
        if (name != ".notdef") ADD_FAILURE() << path << " lacks " << name;
        continue;
      }
      Obj ch = LODictGet(chars, found->second);
      ASSERT_NE(ch, nullptr);
      // Contours are compared where the second number is 0; the other glyphs are checked by name
      // alone. The counter moves only on a real difference and limits the messages to three, the
      // first of which already fails the test.
      if (counts.second == 0 && ContourCount(ch) != counts.first && ++disagree <= 3)
        ADD_FAILURE() << path << " " << name << ": " << ContourCount(ch) << " contours, FontForge " << counts.first;
    }
    // Every name FontForge shows, and nothing more than .notdef besides.
    EXPECT_LE(codes.size(), ff.size() + 1) << path;
    ObjectRelease(font);
  }
}

}  // namespace
}  // namespace kip
