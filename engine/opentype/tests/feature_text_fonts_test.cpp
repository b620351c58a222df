// Feature text of real fonts compiled by feaLib and makeotfexe: shaping
// equality with hb-shape, the compile round trip of GSUB mappings and GPOS
// pairs, and GDEF from glyph data against fontTools.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/testing/oracles.h"
#include "support/layout_dump.h"
#include "support/oracle_run.h"

namespace eng {
namespace {

// One script does all the fontTools work; the first word of its arguments picks the job, such as
// "glyphs", "compile", "shape" or "pairs".
const std::string kCheck = KIP_TEST_DATA_DIR "/fea_check.py";

std::string Py(const std::string& args, int* status) {
  // Error output is merged into the result so that a failed check can print it. Callers must look
  // at the status before they treat the text as data, and they quote font paths themselves.
  return testing::Run(std::string(kip::testing::Python()) + " " + kCheck + " " + args + " 2>&1", status);
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next command reads it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The font's glyphs (names, Unicode values, GDEF classes) and its layout
// read into data, with the classes merged as the import does.
std::unique_ptr<FONT> LoadLayout(const std::string& path, OT_DATA* data) {
  int status = 0;
  const std::string list = Py("glyphs " + testing::Quote(path), &status);
  // Not an ASSERT: those return without a value and can't be used in a function that returns the
  // font.
  EXPECT_EQ(status, 0) << list.substr(0, 2000);
  std::istringstream in(list);
  auto font = testing::FontFromOracle(in);
  // Attach receives a bare pointer. Static storage keeps the bytes in place after this function
  // returns, but the next call overwrites them, so don't use the data of two fonts side by side.
  static std::vector<uint8_t> gpos, gsub;
  gpos = testing::FontTable(path, 0, "GPOS");
  gsub = testing::FontTable(path, 0, "GSUB");
  if (!gpos.empty()) {
    data->Attach(gpos.data(), static_cast<uint32_t>(gpos.size()));
    // Kind 1 stands for GPOS and 2 for GSUB. Each table has to be attached just before it is read,
    // as both go through the same data object.
    data->ReadLayoutTable(1, font.get());
  }
  if (!gsub.empty()) {
    data->Attach(gsub.data(), static_cast<uint32_t>(gsub.size()));
    data->ReadLayoutTable(2, font.get());
  }
  // Runs once, after both tables are in, so that classes from either one take part.
  data->MergeClasses();
  return font;
}

// Words from the font's characters: runs of neighbouring code points, and
// pairs of letters of the scripts the layout touches.
std::string WordList(const FONT& font) {
  std::vector<uint32_t> codes;
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    // Takes the first Unicode value of a glyph; glyphs without one can't be typed into a word and
    // are left out.
    if (glyph != nullptr && glyph->GetUnicodeCount() > 0) codes.push_back(glyph->GetUnicode(0));
  }
  std::sort(codes.begin(), codes.end());
  auto utf8 = [](uint32_t c, std::string* out) {
    // Writes UTF-8 by hand, one to four bytes by size. For 0xE9 the second branch gives 0xC0 | 3 =
    // 0xC3 and 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  std::string text;
  // Windows of five codes start at every third one, so 0..4 is followed by 3..7. The overlap of
  // two keeps neighbours together across the line ends: codes 4 and 5 meet in the second window.
  for (size_t i = 0; i < codes.size(); i += 3) {
    bool any = false;
    for (size_t k = i; k < std::min(codes.size(), i + 5); ++k) {
      // Leaves out controls, the space, 0x7F to 0xA0 and the surrogates, which have no valid UTF-8
      // form. A newline among the codes would also split a word.
      if (codes[k] < 0x21 || (codes[k] >= 0x7F && codes[k] < 0xA1) || (codes[k] >= 0xD800 && codes[k] < 0xE000)) continue;
      utf8(codes[k], &text);
      any = true;
    }
    // A window with nothing printable adds no empty line.
    if (any) text += '\n';
  }
  // Common f-ligatures and Latin kerning pairs, which runs of neighbouring code points would
  // hardly ever contain.
  for (const char* w : {"office", "ffi", "fl", "AVA", "Tokyo", "WAVE", "LT", "To", "Ye"}) text += std::string(w) + "\n";
  return text;
}

struct ShapeCase {
  const char* file;
};

class FeatureTextShaping : public ::testing::TestWithParam<const char*> {};

// The layout is read from the font, written as feature text and compiled back into a copy of it;
// the script then shapes the word list with both fonts and counts the differences.
TEST_P(FeatureTextShaping, CompiledTextShapesLikeTheFont) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, hb;
  KIP_REQUIRE_FONT(path, GetParam());
  KIP_REQUIRE_TOOL(hb, "hb-shape");
  OT_DATA data;
  auto font = LoadLayout(path, &data);
  // The feature info and the aalt feature are built before the text is written, since
  // WriteFeatureText writes from what the data holds.
  data.BuildFeatureInfo(1);
  data.BuildAaltFeature();
  std::string text;
  data.WriteFeatureText(&text, "");
  const std::string folder = testing::MakeTempFolder();
  WriteText(folder + "/f.fea", text);
  WriteText(folder + "/words.txt", WordList(*font));
  int status = 0;
  std::string out = Py("compile " + testing::Quote(path) + " " + folder + "/f.fea " + folder + "/out.ttf", &status);
  ASSERT_EQ(status, 0) << out.substr(0, 3000);
  out = Py("shape " + testing::Quote(path) + " " + folder + "/out.ttf " + folder + "/words.txt", &status);
  ASSERT_EQ(status, 0) << out.substr(0, 3000);
  EXPECT_NE(out.find("mismatches 0\n"), std::string::npos) << out << "(text and words kept in " << folder << ")";
  // Files are deleted after a pass only. A failed ASSERT returns before this line, so the folder
  // stays for inspection then too.
  if (!HasFailure()) testing::RemoveTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FeatureTextShaping, ::testing::Values("DejaVuSans.ttf", "NotoSans-Regular.ttf"));

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The layout comes from the .otf, while the .t1 of the same face is the font makeotfexe compiles
// the text into. The result is compared with the .otf through sorted-out dumps of its mappings and
// pairs, not byte by byte.
TEST(FeatureTextRoundTrip, NimbusSansThroughMakeotfKeepsMappingsAndPairs) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string otf, t1, makeotf;
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  OT_DATA data;
  auto font = LoadLayout(otf, &data);
  data.BuildFeatureInfo(1);
  std::string text;
  data.WriteFeatureText(&text, "");
  const std::string folder = testing::MakeTempFolder();
  WriteText(folder + "/f.fea", text);
  int status = 0;
  std::string out = Py("makeotf " + testing::Quote(t1) + " " + folder + "/f.fea " + folder + "/out.otf " +
                           testing::Quote(makeotf),
                       &status);
  ASSERT_EQ(status, 0) << out.substr(0, 3000) << "(text kept in " << folder << ")";
  for (const char* what : {"gsub", "pairs"}) {
    const std::string original = Py(std::string(what) + " " + testing::Quote(otf), &status);
    ASSERT_EQ(status, 0) << original.substr(0, 2000);
    const std::string compiled = Py(std::string(what) + " " + folder + "/out.otf", &status);
    ASSERT_EQ(status, 0) << compiled.substr(0, 2000);
    // Two empty dumps would also be equal, so the original must have real content.
    EXPECT_GT(original.size(), 100u) << what;
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and the folder instead of
    // both whole dumps.
    EXPECT_TRUE(original == compiled) << what << ": " << original.size() << " vs " << compiled.size()
                                      << " bytes (text kept in " << folder << ")";
  }
  if (!HasFailure()) testing::RemoveTree(folder);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// Builds GDEF from glyph data, puts it into a copy of the font, has ots-sanitize accept the copy
// and reads it back. The listing of the copy must equal that of the source.
TEST(GdefFonts, DejaVuSansClassesAndCaretsComeBack) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, ots;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  int status = 0;
  const std::string list = Py("glyphs " + testing::Quote(path), &status);
  ASSERT_EQ(status, 0);
  std::istringstream in(list);
  auto font = testing::FontFromOracle(in);
  const std::string source = Py("gdef " + testing::Quote(path), &status);
  ASSERT_EQ(status, 0) << source.substr(0, 2000);
  // The carets into the glyphs' layout data.
  std::istringstream lines(source);
  int caretGlyphs = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind >> name;
    // Other lines of the listing aren't needed here; they still count in the final comparison of
    // the whole text.
    if (kind != "carets") continue;
    int index = -1;
    ASSERT_EQ(font->FindGlyphByName(name.c_str(), &index, 0), 1) << name;
    GLYPH* g = font->GetGlyph(index);
    // The carets live in the glyph's layout data, which a glyph may not have yet.
    if (g->anchors == nullptr) g->anchors = new MMDATA();
    // Reads values until the line runs out, so a ligature can have several carets.
    for (int v = 0; words >> v;) {
      IndexedValue caret;
      caret.value = static_cast<int16_t>(v);
      g->anchors->carets.Append(&caret);
    }
    ++caretGlyphs;
  }
  const std::vector<uint8_t> gdef = OT_DATA::BuildGDEF(font.get(), 5);
  ASSERT_FALSE(gdef.empty());
  const std::string folder = testing::MakeTempFolder();
  {
    // The inner block closes the stream, which puts all bytes on disk before the script opens the
    // file.
    std::ofstream out(folder + "/gdef.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(gdef.data()), static_cast<std::streamsize>(gdef.size()));
  }
  std::string out = Py("put_gdef " + testing::Quote(path) + " " + folder + "/gdef.bin " + folder + "/copy.ttf", &status);
  ASSERT_EQ(status, 0) << out;
  out = testing::Run(testing::Quote(ots) + " " + folder + "/copy.ttf " + folder + "/ots.ttf 2>&1", &status);
  // Not fatal, so the comparison below still runs and shows what differs if the sanitizer refuses
  // the font.
  EXPECT_EQ(status, 0) << out;
  const std::string copy = Py("gdef " + folder + "/copy.ttf", &status);
  ASSERT_EQ(status, 0) << copy.substr(0, 2000);
  EXPECT_TRUE(copy == source) << copy.size() << " vs " << source.size() << " bytes; " << caretGlyphs << " caret glyphs";
  testing::RemoveTree(folder);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The AFM's glyph names (in file order) and KPX pairs.
struct AfmKerning {
  std::vector<std::string> names;
  std::vector<std::tuple<std::string, std::string, int>> pairs;
};

AfmKerning ReadAfm(const std::string& path) {
  AfmKerning afm;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    // The whole first word is compared, so lines such as "Comment" don't pass for character lines.
    if (first == "C") {
      const size_t n = line.find("; N ");
      if (n == std::string::npos) continue;
      // Skips the four characters of "; N ": from "C 65 ; WX 667 ; N A ; B ..." the stream starts
      // at "A" and stops at the next space.
      std::istringstream name(line.substr(n + 4));
      std::string glyph;
      name >> glyph;
      afm.names.push_back(glyph);
    } else if (first == "KPX") {
      std::string l, r;
      int v = 0;
      words >> l >> r >> v;
      afm.pairs.emplace_back(l, r, v);
    }
  }
  return afm;
}

TEST(KernFeatureFonts, NimbusSansKpxPairsAndClassesThroughMakeotf) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string afmPath, t1, makeotf;
  KIP_REQUIRE_FONT(afmPath, "NimbusSans-Regular.afm");
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  const AfmKerning afm = ReadAfm(afmPath);
  // Makes sure the file was really parsed; with no pairs the final loop would have nothing to
  // check.
  ASSERT_GT(afm.pairs.size(), 3000u);
  FONT font(0);
  std::map<std::string, int> index;
  for (const auto& n : afm.names) {
    auto* g = new GLYPH(1);
    g->SetName(n.c_str(), 0);
    index[n] = font.AppendGlyph(g);
  }
  std::map<std::pair<std::string, std::string>, int> expected;
  for (const auto& [l, r, v] : afm.pairs) {
    // Checked first because index[l] on an unknown name would insert 0 and put the kerning on
    // glyph 0.
    ASSERT_TRUE(index.count(l) && index.count(r)) << l << " " << r;
    font.GetGlyph(index[l])->SetKernPair(index[r], v, 0, 1);
    expected[{l, r}] = v;
  }
  // A left class keyed on A and a right class keyed on o: members take the
  // key's value wherever they have no pair of their own.
  font.classes = {"_A: A' Aacute Agrave", "_o: o' oacute ograve"};
  BYTESTREAM flags;
  flags.Allocate(2048);
  flags.SetGrowable(true);
  // The layout of the flags is a count of classes, then for each one its name, a flag word and a
  // further number. 1024 goes with the left class _A and 2048 with the right class _o.
  flags.PutInt(2);
  flags.PutString("_A");
  flags.PutInt(1024);
  flags.PutInt(0);
  flags.PutString("_o");
  flags.PutInt(2048);
  flags.PutInt(0);
  // Copies up to the write position, not the 2048 bytes allocated.
  font.classFlagsA.assign(flags.Data(), flags.Data() + flags.Tell());
  // The loop walks a copy because it adds to expected; pairs added on the way would otherwise be
  // visited as well.
  auto own = expected;
  for (const auto& [pair, v] : own) {
    // emplace doesn't touch an existing key, so a pair the AFM gives for Aacute keeps its value
    // and only the gaps take over that of A.
    if (pair.first == "A")
      for (const char* m : {"Aacute", "Agrave"}) expected.emplace(std::make_pair(std::string(m), pair.second), v);
  }
  own = expected;
  for (const auto& [pair, v] : own) {
    // The right class is spread for left glyphs outside _A only: T o also gives T oacute and T
    // ograve where they have no value, but A o doesn't give A oacute.
    if (pair.second == "o" && pair.first != "A" && pair.first != "Aacute" && pair.first != "Agrave")
      for (const char* m : {"oacute", "ograve"}) expected.emplace(std::make_pair(pair.first, std::string(m)), v);
  }
  std::string text;
  WriteKernFeature(&font, text);
  // Both classes must appear in the text as classes. Writing every pair out singly could satisfy
  // the comparison below without using them.
  ASSERT_NE(text.find("enum pos @_A "), std::string::npos);
  ASSERT_NE(text.find(" @_o "), std::string::npos);
  const std::string folder = testing::MakeTempFolder();
  WriteText(folder + "/kern.fea", text);
  int status = 0;
  std::string out = Py("makeotf " + testing::Quote(t1) + " " + folder + "/kern.fea " + folder + "/out.otf " +
                           testing::Quote(makeotf),
                       &status);
  ASSERT_EQ(status, 0) << out.substr(0, 3000);
  out = Py("pairs " + folder + "/out.otf", &status);
  ASSERT_EQ(status, 0) << out.substr(0, 2000);
  std::map<std::pair<std::string, std::string>, int> compiled;
  std::istringstream lines(out);
  // The dump is read as triples of left name, right name and value, whatever white space separates
  // them.
  for (std::string l, r; lines >> l >> r;) {
    int v = 0;
    lines >> v;
    compiled[{l, r}] = v;
  }
  int missing = 0;
  for (const auto& [pair, v] : expected) {
    const auto it = compiled.find(pair);
    if (it == compiled.end() || it->second != v) {
      // Counts pairs that are absent or have another value, but prints the first five alone, so a
      // broad failure stays readable.
      if (++missing <= 5) ADD_FAILURE() << pair.first << " " << pair.second << " " << v;
    }
  }
  EXPECT_EQ(missing, 0);
  if (!HasFailure()) testing::RemoveTree(folder);
}

}  // namespace
}  // namespace eng
