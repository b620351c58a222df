// The PFM reader: PFMs FontForge writes from each URW font and its AFM read
// back (widths through the encoding the file follows equal the AFM's WX,
// pairs equal its KPX); an older type-0x80 file built with Python's struct;
// and hand-made files through the shared layout for the edge cases and bad
// input.
#include <gtest/gtest.h>

#include <cstdio>
#include <array>
#include <cctype>
#include <map>
#include <sstream>

#include "kip/engine/postscript/pfm.h"
#include "t1_support.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

using namespace t1test;



// A file in a folder this program made for its run.
std::string TempPath(const char* name) {
  // The folder is static, so it is made at the first call and shared by the tests of this program.
  // File names must therefore differ between tests.
  static const ::kip::testing::TempFolder folder("kip_pfm_");
  return folder.File(name);
}

struct Afm {
  std::map<std::string, int> widths;
  std::map<std::pair<std::string, std::string>, int> pairs;
};

// Takes the first word of each line as its key and handles just the C and KPX lines. A file that
// cannot be opened gives empty maps, not an error.
Afm ReadAfm(const std::string& path) {
  Afm afm;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "C") {
      std::string word, name;
      int wx = 0;
      // Semicolons stand as separate words and are passed over. "C 65 ; WX 722 ; N A ;" stores 722
      // under "A". The code is not used, so glyphs with code -1 are kept too.
      while (words >> word) {
        if (word == "WX") words >> wx;
        if (word == "N") words >> name;
      }
      afm.widths[name] = wx;
    } else if (key == "KPX") {
      std::string a, b;
      int v;
      words >> a >> b >> v;
      afm.pairs[{a, b}] = v;
    }
  }
  return afm;
}

class UrwPfm : public ::testing::TestWithParam<const char*> {};

// The script writes the PFM and prints the character set and encoding it followed. That encoding
// goes into the record before ReadPFM runs, because it is what gives the entries their names, and
// the names are the link to the AFM.
TEST_P(UrwPfm, WidthsAndPairsEqualTheAfm) {
  std::string pfb, afmPath;
  KIP_REQUIRE_FONT(pfb, std::string(GetParam()) + ".pfb");
  KIP_REQUIRE_FONT(afmPath, std::string(GetParam()) + ".afm");
  if (!::kip::testing::HavePythonModule("fontforge")) KIP_ORACLE_MISSING("fontforge", "python3-fontforge");
  const std::string out = TempPath((std::string(GetParam()) + ".pfm").c_str());
  std::istringstream lines(RunFixtureScript("make_pfm.py", {pfb, afmPath, out}));
  FONTINFO info;
  info.encoding = std::make_unique<ENCODING>();
  std::string line;
  // Stays at -1 unless the script prints a C line, so the assertion after the loop catches a
  // script that failed.
  int charset = -1;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "C") words >> charset;
    if (key == "E") {
      int code;
      std::string name;
      words >> code >> name;
      info.encoding->SetName(code, name.c_str());
    }
  }
  ASSERT_GE(charset, 0) << "make_pfm.py failed";
  ASSERT_EQ(ReadPFM(&info, out.c_str()), 0);
  std::remove(out.c_str());
  const Afm afm = ReadAfm(afmPath);
  EXPECT_EQ(info.windowsCharset, charset);
  EXPECT_EQ(info.unitsPerEm, 1000);
  ASSERT_NE(info.fontName, nullptr);
  EXPECT_EQ(std::string(info.fontName), GetParam());
  int widths = 0;
  int pairs = 0;
  for (const auto& entry : info.glyphMetrics) {
    if (entry->name == nullptr) continue;
    auto w = afm.widths.find(entry->name);
    // FontForge leaves 0 at the few code page slots its own table lacks
    // (Zcaron, zcaron).
    if (w == afm.widths.end() || entry->width == 0) continue;
    EXPECT_EQ(entry->width, w->second) << entry->name;
    ++widths;
    for (int k = 0; k < entry->kernPairs.Count(); ++k) {
      // The right side of a pair is an index into glyphMetrics, not a character code, so it can be
      // used directly to find the partner's name.
      const KERNPAIR& p = entry->kernPairs.pairs.Data()[k];
      const char* right = info.glyphMetrics[static_cast<size_t>(p.right)]->name;
      // Slots FontForge fills with another glyph than the code page's
      // (the no-break space, the soft hyphen) cannot be named here.
      if (right == nullptr) continue;
      auto kp = afm.pairs.find({entry->name, right});
      // The comparison goes one way: a pair read from the PFM must be in the AFM, but AFM pairs
      // between glyphs outside the encoding are not missed.
      ASSERT_NE(kp, afm.pairs.end()) << entry->name << " " << right;
      EXPECT_EQ(p.value, kp->second) << entry->name << " " << right;
      ++pairs;
    }
  }
  // Entries without a usable name or width are skipped above, so this lower bound keeps the test
  // from passing when hardly anything was compared.
  EXPECT_GT(widths, 150);
  if (!afm.pairs.empty()) EXPECT_GT(pairs, 0);
}

INSTANTIATE_TEST_SUITE_P(Urw, UrwPfm, ::testing::ValuesIn(kUrwFonts),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // googletest allows no hyphen in a test name, so "NimbusSans-Regular"
                           // becomes "NimbusSansRegular".
                           std::erase(name, '-');
                           return name;
                         });

// Three codes, 65 to 67, are named before reading, and the file must give exactly three entries.
// Entry 0 is thus code 65, and the pair values are asked for by entry index: A with B is -50, B
// with C is 30.
TEST(Pfm, OlderTypeFromPythonStruct) {
  const std::string out = TempPath("old.pfm");
  RunFixtureScript("make_pfm80.py", {out});
  FONTINFO info;
  info.encoding = std::make_unique<ENCODING>();
  info.encoding->SetName(65, "A");
  info.encoding->SetName(66, "B");
  info.encoding->SetName(67, "C");
  ASSERT_EQ(ReadPFM(&info, out.c_str()), 0);
  std::remove(out.c_str());
  ASSERT_EQ(info.glyphMetrics.size(), 3u);
  EXPECT_EQ(info.glyphMetrics[0]->width, 600);
  EXPECT_EQ(info.glyphMetrics[2]->width, 800);
  EXPECT_EQ(std::string(info.glyphMetrics[1]->name), "B");
  EXPECT_EQ(info.glyphMetrics[0]->GetKernValue(1), -50);
  EXPECT_EQ(info.glyphMetrics[1]->GetKernValue(2), 30);
  EXPECT_EQ(std::string(info.defaultGlyphName), "B");
  EXPECT_EQ(std::string(info.fontName), "Old-Regular");
  EXPECT_EQ(std::string(info.familyName), "Old Face");
  EXPECT_EQ(std::string(info.menuName), "Old Face");
  EXPECT_EQ(info.weightClass, 700);
  // Bit 1 marks italic and bit 32 a bold weight; the hand-made files further down show each of
  // them alone.
  EXPECT_EQ(info.styleFlags, 1 | 32);
  EXPECT_EQ(info.italicAngle, -12.0);
  EXPECT_EQ(info.pclValue3, 2);
  EXPECT_EQ(info.isFixedPitch, 0);
  EXPECT_EQ(info.lineGap, 10);
  EXPECT_EQ(info.metrics.capHeight, 690);
  EXPECT_EQ(info.metrics.xHeight, 480);
  EXPECT_EQ(info.metrics.ascender, 710);
  EXPECT_EQ(info.metrics.descender, -210);
  EXPECT_EQ(info.underlinePosition, -110);
  EXPECT_EQ(info.underlineThickness, 55);
}

// A type-0x81 file made through the shared layout.
struct Built {
  PFMHEADER h;
  PFMEXTENSION ext;
  PFMETM etm;
  std::vector<uint16_t> widths;
  std::vector<std::array<int, 3>> pairs;
  int pairCount = -1;  // the count written; -1: the number of pairs
  std::string face = "Face", ps = "Face-Regular";

  // Lays out the fixed part, the face name, the PostScript name, the widths and the pairs without
  // gaps. It computes dfLastChar and three offsets anew on each call, so a test that wants a wrong
  // value there must patch the returned bytes.
  std::vector<uint8_t> Bytes() {
    // Needs at least one width. With first code 32 and 224 widths the last code is 255, the
    // highest a byte can hold.
    h.dfLastChar = static_cast<uint8_t>(h.dfFirstChar + widths.size() - 1);
    // "Face" and its zero take 5 bytes and "Face-Regular" and its zero 13. The names thus start at
    // kFaceOffset and kFaceOffset + 5, the widths at + 18, and with two widths the pairs at + 22.
    ext.dfDriverInfo = static_cast<uint32_t>(pfm::kFaceOffset + face.size() + 1);
    ext.dfExtentTable = static_cast<uint32_t>(ext.dfDriverInfo + ps.size() + 1);
    ext.dfPairKernTable = static_cast<uint32_t>(ext.dfExtentTable + 2 * widths.size());
    std::vector<uint8_t> out(pfm::kFaceOffset, 0);
    h.Encode(out.data());
    ext.Encode(out.data() + pfm::kExtensionOffset);
    etm.Encode(out.data() + pfm::kEtmOffset);
    // Eleven bytes: the ten letters and the closing zero.
    std::memcpy(out.data() + pfm::kDeviceOffset, "PostScript", 11);
    for (const std::string& s : {face, ps}) {
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
    }
    for (uint16_t w : widths) {
      out.push_back(static_cast<uint8_t>(w));
      out.push_back(static_cast<uint8_t>(w >> 8));
    }
    // The count may be set apart from the real number of pairs, which lets a test claim more pairs
    // than the file holds.
    const int n = pairCount >= 0 ? pairCount : static_cast<int>(pairs.size());
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    // A pair takes four bytes: left code, right code, and a signed 16-bit value with its low byte
    // first, so -20 is stored as EC FF.
    for (const auto& p : pairs) {
      out.push_back(static_cast<uint8_t>(p[0]));
      out.push_back(static_cast<uint8_t>(p[1]));
      out.push_back(static_cast<uint8_t>(p[2]));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(p[2]) >> 8));
    }
    return out;
  }
};

// The vector is taken by value and lives until the function returns, so the buffer handed to the
// stream stays valid for the whole read.
int ReadPfm(FONTINFO* info, std::vector<uint8_t> bytes) {
  TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  return ReadPFM(info, &stream);
}

// Encodes, decodes and encodes again. Comparing the whole header byte by byte covers the fields
// not named here; -5 checks that a negative value keeps its sign.
TEST(Pfm, HeaderRoundTrip) {
  Built b;
  b.h.dfWeight = 600;
  b.h.dfAscent = -5;
  std::strcpy(b.h.dfCopyright, "notice");
  b.widths = {1, 2};
  std::vector<uint8_t> bytes = b.Bytes();
  PFMHEADER back;
  back.Decode(bytes.data());
  std::vector<uint8_t> again(pfm::kHeaderSize);
  back.Encode(again.data());
  EXPECT_EQ(0, std::memcmp(again.data(), bytes.data(), pfm::kHeaderSize));
  EXPECT_EQ(back.dfWeight, 600);
  EXPECT_EQ(back.dfAscent, -5);
}

TEST(Pfm, EntriesWeightsAndPairs) {
  Built b;
  b.h.dfFirstChar = 32;
  // The entries start at code 32, so index 1 is code 33, "exclam", and pair 33 with 34 is found at
  // entry 1 with partner 2.
  b.widths.assign(224, 500);
  b.widths[1] = 278;
  b.h.dfWeight = 600;
  b.h.dfItalic = 0;
  b.h.dfPitchAndFamily = 0x30;  // modern, fixed pitch
  b.pairs = {{33, 34, -20}, {33, 34, -40}, {35, 36, 15}, {35, 36, 0}, {20, 34, 5}};
  FONTINFO info;
  info.encoding = std::make_unique<ENCODING>();
  info.encoding->SetName(33, "exclam");
  ASSERT_EQ(ReadPfm(&info, b.Bytes()), 0);
  ASSERT_EQ(info.glyphMetrics.size(), 224u);
  EXPECT_EQ(std::string(info.glyphMetrics[1]->name), "exclam");
  EXPECT_EQ(info.glyphMetrics[1]->width, 278);
  EXPECT_EQ(info.glyphMetrics[0]->name, nullptr);
  // A pair listed twice keeps the later value; a value of 0 removes one;
  // a code outside the range is skipped.
  EXPECT_EQ(info.glyphMetrics[1]->GetKernValue(2), -40);
  EXPECT_EQ(info.glyphMetrics[3]->kernPairs.Count(), 0);
  EXPECT_EQ(info.weightClass, 600);
  EXPECT_EQ(info.styleFlags, 32);
  ASSERT_NE(info.weightName, nullptr);
  const std::string weight = info.weightName;
  // The weight name must begin with a capital and have no other one.
  for (size_t i = 1; i < weight.size(); ++i) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(weight[i]))) << weight;
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(weight[0])));
  EXPECT_EQ(info.isFixedPitch, 1);
  // This is the upper half of dfPitchAndFamily: 0x30 shifted right by four is 3. The low bit,
  // clear here, is what makes the font fixed pitch.
  EXPECT_EQ(info.pclValue3, 3);

  Built italic;
  italic.widths = {500};
  italic.h.dfItalic = 1;
  italic.h.dfWeight = 400;
  italic.h.dfPitchAndFamily = 1;
  FONTINFO i2;
  ASSERT_EQ(ReadPfm(&i2, italic.Bytes()), 0);
  EXPECT_EQ(i2.styleFlags, 1);
  // The test sets no angle; an italic flag is enough to give -12.
  EXPECT_EQ(i2.italicAngle, -12.0);
}

TEST(Pfm, BadFiles) {
  Built good;
  good.widths = {500, 600};
  good.pairs = {{0, 1, -10}};
  const std::vector<uint8_t> bytes = good.Bytes();
  {
    FONTINFO info;
    EXPECT_EQ(ReadPfm(&info, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100)), 1);
    EXPECT_TRUE(info.glyphMetrics.empty());
  }
  {
    // The width table cut off: nothing is taken, the record is unchanged.
    FONTINFO info;
    // The pair table takes six bytes, two for the count and four for its one pair. Cutting seven
    // therefore also removes the last byte of the width table.
    EXPECT_EQ(ReadPfm(&info, std::vector<uint8_t>(bytes.begin(), bytes.end() - 7)), 1);
    EXPECT_TRUE(info.glyphMetrics.empty());
    EXPECT_EQ(info.fontName, nullptr);
  }
  {
    Built other = good;
    other.h.dfType = 0x50;
    FONTINFO info;
    EXPECT_EQ(ReadPfm(&info, other.Bytes()), 1);
    EXPECT_TRUE(info.glyphMetrics.empty());
  }
  {
    // The offset is changed in the finished bytes, because Bytes() would compute dfExtentTable
    // again.
    std::vector<uint8_t> far = bytes;
    PFMEXTENSION ext;
    ext.Decode(far.data() + pfm::kExtensionOffset);
    ext.dfExtentTable = 0xFFFFFFF0u;
    ext.Encode(far.data() + pfm::kExtensionOffset);
    FONTINFO info;
    EXPECT_EQ(ReadPfm(&info, far), 1);
  }
  {
    // Pair counts past the end: the pairs the file holds are applied.
    Built many = good;
    many.pairCount = 60000;
    FONTINFO info;
    EXPECT_EQ(ReadPfm(&info, many.Bytes()), 0);
    EXPECT_EQ(info.glyphMetrics[0]->GetKernValue(1), -10);
    // Offsets of strings and metrics past the end read as nothing.
    std::vector<uint8_t> strings = many.Bytes();
    PFMHEADER h;
    h.Decode(strings.data());
    // A bad string offset is not fatal, unlike a bad width table: the read succeeds and the name
    // stays null.
    h.dfFace = 0x7FFFFFFF;
    h.Encode(strings.data());
    FONTINFO i2;
    EXPECT_EQ(ReadPfm(&i2, strings), 0);
    EXPECT_EQ(i2.familyName, nullptr);
  }
  {
    Built reversed = good;
    std::vector<uint8_t> r = reversed.Bytes();
    r[95] = 200;  // dfFirstChar above dfLastChar
    FONTINFO info;
    // A reversed code range has its own result, -2, distinct from the 1 for damaged or unreadable
    // files.
    EXPECT_EQ(ReadPfm(&info, r), -2);
    EXPECT_TRUE(info.glyphMetrics.empty());
  }
  FONTINFO info;
  EXPECT_EQ(ReadPFM(&info, "/nonexistent/x.pfm"), 1);
}

}  // namespace
}  // namespace eng
