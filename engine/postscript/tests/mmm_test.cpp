// The multiple-master metrics file: a two-master font made from NimbusSans
// written and checked field by field by tests/data/check_mmm.py (Python's
// struct module), read back into a fresh two-master font, a font of
// another master count, the 16-bit limits, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/glyph.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/testing/oracles.h"
#include "metrics_support.h"

namespace eng {
namespace {

namespace mmm_test {
using namespace metrics_test;

// Starts from a one-master font, imports the AFM if asked while there is still one master, and
// then adds the axis that brings the second. Returns null when the reader does not report 1. The
// checks here are EXPECT, since ASSERT does not compile in a function that returns a value, so a
// caller has to test the pointer itself.
std::unique_ptr<FONT> ReadNimbus(const std::string& path, bool withAfm) {
  T1READER reader(path.c_str());
  auto font = std::make_unique<FONT>(1, &StandardNames());
  FONT* made = font.get();
  if (reader.ReadFont(&made, nullptr, 0) != 1) return nullptr;
  if (withAfm) EXPECT_EQ(ImportMetricsCompanion(font.get(), path.c_str(), -1), 0);
  EXPECT_EQ(font->AddAxis("Weight"), 1);
  return font;
}

// The lookup's own result is ignored: g starts at -1, so a name for which the lookup stores no
// index comes back as -1.
int Find(FONT& font, const char* name) {
  int g = -1;
  font.FindGlyphByName(name, &g, 0);
  return g;
}

// The first glyph (not ".notdef") no code page 1252 code names.
int FirstUnencoded(FONT& font) {
  ENCODING cp;
  cp.Clear();
  FillEncodingForCodePage(1, &cp, nullptr, &StandardNames());
  // Returns the lowest glyph index that qualifies, so the answer depends on the glyph order. Two
  // fonts read from the same path can share it, which the round-trip test relies on when it uses
  // the index in the font it read into.
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    if (glyph == nullptr || glyph->GetName() == nullptr || std::strcmp(glyph->GetName(), ".notdef") == 0) continue;
    bool found = false;
    for (int c = 1; c < 256 && !found; ++c) found = cp.NameAt(c) != nullptr && std::strcmp(cp.NameAt(c), glyph->GetName()) == 0;
    // A name at code 0 counts as unencoded even if a later code also carries it, because the
    // search above starts at code 1.
    bool atZero = cp.NameAt(0) != nullptr && std::strcmp(cp.NameAt(0), glyph->GetName()) == 0;
    if (!found || atZero) return g;
  }
  return -1;
}

// NimbusSans with its AFM's kerning as master 0; master 1 20 units wider
// with twice the kerning; pairs between unencoded glyphs; named positions.
std::unique_ptr<FONT> TwoMasterNimbus(const std::string& path) {
  // Gives the two masters different values in each field it sets, so that a writer or reader that
  // mixed up masters would show. The AFM import is needed here: it supplies the kerning that is
  // doubled below.
  auto font = ReadNimbus(path, true);
  if (!font) return font;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    glyph->Metrics(1).x = static_cast<int16_t>(glyph->Metrics(0).x + 20);
    // A glyph without pairs may have no kernValues at all, hence the null test. Each row holds one
    // value per master, so -40 in row[0] gives -80 in row[1].
    for (int k = 0; glyph->kernValues != nullptr && k < glyph->kernValues->Count(); ++k) {
      int16_t* row = glyph->kernValues->At(k);
      row[1] = static_cast<int16_t>(row[0] * 2);
    }
  }
  const int u0 = FirstUnencoded(*font);
  const int fi = Find(*font, "fi"), fl = Find(*font, "fl"), a = Find(*font, "A");
  // fi and fl stand for unencoded glyphs below, so the first unencoded glyph has to be a third
  // one; otherwise the pairs below would collapse into pairs of a glyph with itself.
  EXPECT_TRUE(u0 >= 0 && fi >= 0 && fl >= 0 && a >= 0 && u0 != fi && u0 != fl);
  // One value per master. The first repeats the single value passed to SetKernPair in the calls
  // below, and the second is its double, like the imported pairs.
  const int16_t r1[2] = {-30, -60}, r2[2] = {-11, -22}, r3[2] = {-7, -14}, r4[2] = {-5, -10};
  font->GetGlyph(fi)->SetKernPair(fl, -30, 0, 0, r1);
  font->GetGlyph(fl)->SetKernPair(u0, -11, 0, 0, r2);  // right: the first unencoded glyph
  // Here the first unencoded glyph is the left side, and this pair is expected back. The pair
  // before it has the same glyph on the right and is expected to be lost.
  font->GetGlyph(u0)->SetKernPair(fi, -7, 0, 0, r3);
  font->GetGlyph(a)->SetKernPair(fi, -5, 0, 0, r4);  // other class: not written
  MASTERINFO& bold = font->masters.Get(1);
  bold.capHeight = 720;
  bold.xHeight = 540;
  bold.ascender = 760;
  bold.descender = -230;
  bold.stdVW = 150;
  bold.forceBold = 1;
  // The current position lies three quarters of the way towards master 1. The test expects it in
  // the file as the design name "750 WT".
  font->info.blend = BLENDVECTOR(2);
  font->info.blend.weightsX[0] = font->info.blend.weightsY[0] = 0.25;
  font->info.blend.weightsX[1] = font->info.blend.weightsY[1] = 0.75;
  AssignString(&font->info.menuName, "Nimbus Sans MM");
  font->info.windowsCharset = 0;
  font->info.pclValue3 = 2;
  INSTANCE light, same, heavy;
  std::strcpy(light.name, "Light");
  light.coordinates[0] = 300;
  double d[4] = {};
  font->design->WeightsToDesign(font->info.blend, d);
  std::strcpy(same.name, "Current");
  // This instance repeats the current position, rounded to a whole number. The file must still
  // list 750 once, so three instances give three design names (750, 300, 900) and not four.
  same.coordinates[0] = RoundHalfDown(d[0]);
  std::strcpy(heavy.name, "Heavy");
  heavy.coordinates[0] = 900;
  font->instances = {light, same, heavy};
  return font;
}

// The font as check_mmm.py reads it (values from the font, not the file).
std::string Dump(FONT& font) {
  // Writes one text line per record, led by a letter that names its kind, in a fixed field order
  // that the Python script has to share. A new field must therefore be added on both sides. The D
  // lines for design names are not made here; the tests append them.
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\n"; };
  const FONTINFO& fi = font.info;
  const int masters = font.MasterCount(), axes = font.design->AxisCount();
  // Flags are reduced to 0 or 1 before printing: isFixedPitch by comparing with zero, styleFlags
  // by keeping its lowest bit.
  line("F " + std::to_string(fi.unitsPerEm) + " " + std::to_string(masters) + " " + std::to_string(axes) + " " +
       std::to_string(fi.isFixedPitch != 0) + " " + std::to_string(fi.windowsCharset) + " " + std::to_string(fi.pclValue3) +
       " " + std::to_string(fi.styleFlags & 1) + " " + std::to_string(fi.underlinePosition) + " " +
       std::to_string(fi.underlineThickness));
  line(std::string("N ") + (fi.fontName ? fi.fontName : ""));
  line(std::string("U ") + (fi.notice ? fi.notice : ""));
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    if (glyph == nullptr || glyph->GetName() == nullptr) continue;
    std::string s = std::string("G ") + glyph->GetName();
    for (int m = 0; m < masters; ++m) s += " " + std::to_string(glyph->Metrics(m).x);
    line(s);
  }
  for (int g = 0; g < font.GlyphCount(); ++g) {
    const GLYPH* glyph = font.GetGlyph(g);
    if (glyph == nullptr || glyph->GetName() == nullptr) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      // kernPartners and kernValues run in parallel: entry k of the first is the right glyph's
      // index, entry k of the second its row of values per master.
      const GLYPH* right = font.GetGlyph(*glyph->kernPartners.At(k));
      if (right == nullptr || right->GetName() == nullptr) continue;
      std::string s = std::string("K ") + glyph->GetName() + " " + right->GetName();
      for (int m = 0; m < masters; ++m) s += " " + std::to_string(glyph->kernValues->At(k)[m]);
      line(s);
    }
  }
  for (int m = 0; m < masters; ++m) {
    const MASTERINFO& mi = font.masters.Get(m);
    line("M " + std::to_string(mi.ascender) + " " + std::to_string(mi.descender) + " " + std::to_string(mi.xHeight) + " " +
         std::to_string(mi.capHeight) + " " + std::to_string(mi.averageWidth) + " " + std::to_string(mi.maxAdvance) + " " +
         std::to_string(mi.stdVW) + " " + std::to_string(mi.stdHW) + " " + std::to_string(mi.forceBold) + " " +
         std::to_string(mi.bbox.min.x) + " " + std::to_string(mi.bbox.min.y) + " " + std::to_string(mi.bbox.max.x) + " " +
         std::to_string(mi.bbox.max.y));
  }
  for (int a = 0; a < axes; ++a) {
    const MMAXIS* axis = font.design->Axis(a);
    std::string s = std::string("A ") + axis->name + " " + axis->shortName + " " + axis->tag;
    // Each axis has its own number of map points, held in mapCount, and each point is printed as a
    // design value and its normalised value joined by a comma.
    for (int p = 0; p < font.design->mapCount[a]; ++p)
      s += " " + std::to_string(font.design->designMap[a][p].design) + "," +
           std::to_string(font.design->designMap[a][p].normalised);
    line(s);
  }
  for (int m = 0; m < masters; ++m) {
    std::string s = "P";
    for (int a = 0; a < axes; ++a) s += " " + std::to_string(font.design->masters[m].position[a]);
    // Putting the whole weight on one master turns WeightsToDesign into a lookup of that master's
    // own design coordinates. They are doubles, so to_string prints them with six decimals, as in
    // 750.000000.
    BLENDVECTOR select(masters);
    select.SelectMaster(m);
    double d[4] = {};
    font.design->WeightsToDesign(select, d);
    for (int a = 0; a < axes; ++a) s += " " + std::to_string(d[a]);
    line(s);
  }
  return out;
}

class Mmm : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so the tests that build a small font by hand ask for the
  // NimbusSans file as well.
  void SetUp() override {
    KIP_REQUIRE_FONT(path_, "NimbusSans-Regular.t1");
  }
  std::string path_;
  // googletest makes a new fixture object for each test, so each one starts with its own folder.
  // The size limit test depends on this when it compares the folder's whole listing.
  TempFolder dir_;
};

// Checks the written file in two independent ways: the Python script compares it with values
// dumped from the font, and ReadMMM loads it into fonts that lack the data. The second part reuses
// the same file for the companion search and for a font with four masters, so the file has to stay
// in place until the end.
TEST_F(Mmm, TwoMasterNimbusFieldByFieldAndBack) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = TwoMasterNimbus(path_);
  ASSERT_TRUE(font);
  const std::string file = dir_ / "NimbusSansMM.mmm";
  ASSERT_EQ(WriteMMM(font.get(), file.c_str(), 0), 0);
  std::string dump = Dump(*font);
  // The design names: the current position once, then Light and Heavy.
  dump += "D 750 WT\nD 300 WT\nD 900 WT\n";
  WriteFile(dir_ / "font.txt", dump);
  const std::string report =
      kip::testing::RunPythonScript(ReadFile("tests/data/check_mmm.py"), {file, dir_ / "font.txt", "NimbusSansMM", "../../formats/data/Mapping/standard.nam"});
  EXPECT_EQ(report, "ok\n");

  // Read into a fresh two-master font: the pairs of each class come back
  // (not those towards the first unencoded glyph, nor across classes).
  auto fresh = ReadNimbus(path_, false);
  ASSERT_TRUE(fresh);
  // The font was read without its AFM, so it must start without kerning; only then do the counts
  // below prove that the pairs came from the .mmm file.
  ASSERT_EQ(fresh->CountKerningPairs(0), 0);
  ASSERT_EQ(ReadMMM(fresh.get(), file.c_str(), mmm::kPartNames | mmm::kPartKerning), 0);
  const int u0 = FirstUnencoded(*font);
  ENCODING cp;
  cp.Clear();
  FillEncodingForCodePage(1, &cp, nullptr, &StandardNames());
  auto encoded = [&](const char* name) {
    for (int c = 1; c < 256; ++c)
      if (cp.NameAt(c) != nullptr && std::strcmp(cp.NameAt(c), name) == 0) return true;
    return false;
  };
  // expected counts the pairs the format should carry, restored those found again. A missing pair
  // is skipped in the loop and shows up when the two counts are compared afterwards.
  int expected = 0, restored = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || glyph->GetName() == nullptr || std::strcmp(glyph->GetName(), ".notdef") == 0) continue;
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const int r = *glyph->kernPartners.At(k);
      const GLYPH* right = font->GetGlyph(r);
      if (right == nullptr || std::strcmp(right->GetName(), ".notdef") == 0) continue;
      const bool le = encoded(glyph->GetName()), re = encoded(right->GetName());
      // Drops the pairs the file does not carry. A with fi is encoded with unencoded, so le and re
      // differ; fl with u0 has u0 on the right. The pairs fi with fl and u0 with fi pass both
      // tests.
      if (le != re || (!re && r == u0)) continue;
      ++expected;
      // fl and fr are the left and right glyph indices in the fresh font, looked up by name; fl is
      // not the ligature here.
      const int fl = Find(*fresh, glyph->GetName()), fr = Find(*fresh, right->GetName());
      const int pair = fresh->GetGlyph(fl)->FindKernPair(fr);
      if (pair < 0) continue;
      ++restored;
      EXPECT_EQ(fresh->GetGlyph(fl)->GetKernValue(pair, 0), glyph->GetKernValue(k, 0)) << glyph->GetName();
      EXPECT_EQ(fresh->GetGlyph(fl)->GetKernValue(pair, 1), glyph->GetKernValue(k, 1)) << glyph->GetName();
    }
  }
  // Guards against an empty comparison: if the AFM import had brought no kerning, expected would
  // be tiny and the equalities below would prove little.
  EXPECT_GT(expected, 1000);
  EXPECT_EQ(restored, expected);
  // Equal counts in this direction show that reading added no pair beyond the expected ones.
  EXPECT_EQ(fresh->CountKerningPairs(0), expected);
  EXPECT_LT(fresh->GetGlyph(Find(*fresh, "fl"))->FindKernPair(u0), 0);
  EXPECT_LT(fresh->GetGlyph(Find(*fresh, "A"))->FindKernPair(Find(*fresh, "fi")), 0);
  // Heights, names, named positions.
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(fresh->masters.Get(m).capHeight, font->masters.Get(m).capHeight) << m;
    EXPECT_EQ(fresh->masters.Get(m).xHeight, font->masters.Get(m).xHeight) << m;
    EXPECT_EQ(fresh->masters.Get(m).ascender, font->masters.Get(m).ascender) << m;
    EXPECT_EQ(fresh->masters.Get(m).descender, font->masters.Get(m).descender) << m;
  }
  // Eight bytes hold the seven characters asked for and the closing zero. "Nimbus Sans MM" has 14
  // characters, so the name read back is the shortened one.
  char menu[8];
  AbbreviateFontName(menu, "Nimbus Sans MM", 7);
  EXPECT_STREQ(fresh->info.menuName, menu);
  EXPECT_EQ(fresh->info.pclValue3, 2);
  ASSERT_EQ(fresh->instances.size(), 3u);
  // Index 0 is the current position, so Light comes second. Its name is not kept: it comes back
  // named after its design text, "300 wt".
  EXPECT_STREQ(fresh->instances[1].name, "300 wt");
  EXPECT_EQ(fresh->instances[2].coordinates[0], 900);

  // The companion search finds the file beside the font and reads it.
  auto again = ReadNimbus(path_, false);
  // The copy has the same folder and base name as NimbusSansMM.mmm, so the search starting from it
  // meets that file. The original path would not do, since it has an AFM beside it.
  std::system(("cp '" + path_ + "' '" + (dir_ / "NimbusSansMM.t1") + "'").c_str());
  EXPECT_EQ(ImportMetricsCompanion(again.get(), (dir_ / "NimbusSansMM.t1").c_str(), -1), 0);
  EXPECT_EQ(again->CountKerningPairs(0), expected);

  // Another master count: only the menu name, character set and family
  // class are taken.
  auto four = ReadNimbus(path_, false);
  ASSERT_EQ(four->AddAxis("Width"), 1);
  const int a = Find(*four, "A"), v = Find(*four, "V");
  // One pair of its own and a pclValue3 of 5 act as markers: after the read the pair must still be
  // the sole one, while the 5 must have become 2.
  four->GetGlyph(a)->SetKernPair(v, -1, 0, 1);
  four->info.pclValue3 = 5;
  const int capHeight = four->masters.Get(1).capHeight;
  EXPECT_EQ(ReadMMM(four.get(), file.c_str(), 9), -1);
  EXPECT_STREQ(four->info.menuName, menu);
  EXPECT_EQ(four->info.pclValue3, 2);
  EXPECT_EQ(four->CountKerningPairs(0), 1);
  EXPECT_EQ(four->masters.Get(1).capHeight, capHeight);
  EXPECT_TRUE(four->instances.empty());
}

// A small two-master font: space, A, V, fi, fl (fi and fl unencoded).
std::unique_ptr<FONT> SmallTwoMasters() {
  // The glyphs are added to an empty font, so their indices follow the name list: space is 0, A 1,
  // V 2, fi 3, fl 4. The tests address them by these numbers. Widths grow by 100 per glyph and are
  // 50 more in master 1.
  auto font = std::make_unique<FONT>(1, &StandardNames());
  font->info.unitsPerEm = 1000;
  EXPECT_EQ(font->AddAxis("Weight"), 1);
  const char* names[] = {"space", "A", "V", "fi", "fl"};
  for (int i = 0; i < 5; ++i) {
    const int16_t widths[2] = {static_cast<int16_t>(200 + 100 * i), static_cast<int16_t>(250 + 100 * i)};
    font->AddGlyphNamed(names[i], widths);
  }
  const int16_t v1[2] = {-80, -120}, v2[2] = {-10, -20};
  // One pair between encoded glyphs and one between unencoded ones, so both pair tables of the
  // file are filled and a count can tell which of them was read.
  font->GetGlyph(1)->SetKernPair(2, -80, 0, 0, v1);
  font->GetGlyph(3)->SetKernPair(4, -10, 0, 0, v2);
  INSTANCE i;
  std::strcpy(i.name, "x");
  i.coordinates[0] = 700;
  font->instances = {i};
  return font;
}

TEST_F(Mmm, DamagedFilesChangeNothing) {
  auto font = SmallTwoMasters();
  std::vector<uint8_t> good;
  ASSERT_EQ(MmmBytes(font.get(), "Small", &good), 0);
  ASSERT_GT(good.size(), mmm::kHeaderSize);
  // Reads the bytes into a new target each time, so one damaged file cannot affect the next case.
  // It checks what must stay unchanged for the result it got, and hands that result back for the
  // caller to compare.
  auto readInto = [&](const std::vector<uint8_t>& bytes, int* pairsAfter = nullptr) {
    auto target = SmallTwoMasters();
    // With this extra pair the target holds three before reading. A failed read must leave three;
    // a good one replaces them by the file's two.
    target->GetGlyph(0)->SetKernPair(1, -3, 0, 1);
    AssignString(&target->info.menuName, "Before");
    const int result = ReadMMMBytes(target.get(), bytes.data(), bytes.size(), 9);
    // The menu name is checked for result 1 alone, because result -1 may still take the names from
    // the header.
    if (result == 1) EXPECT_STREQ(target->info.menuName, "Before");
    if (result != 0) {
      // Nothing but (for another master count) the header names changed.
      EXPECT_EQ(target->CountKerningPairs(0), 3);
      EXPECT_EQ(target->instances.size(), 1u);
      EXPECT_EQ(target->masters.Get(0).capHeight, font->masters.Get(0).capHeight);
    }
    if (pairsAfter != nullptr) *pairsAfter = target->CountKerningPairs(0);
    return result;
  };
  int pairs = 0;
  ASSERT_EQ(readInto(good, &pairs), 0);
  EXPECT_EQ(pairs, 2);
  EXPECT_EQ(readInto({}), -1);
  // Cut inside each section.
  const size_t masterAt = good[344] | (good[345] << 8);
  // The field is four bytes wide, low byte first; the two low bytes are enough in a file this
  // small.
  const size_t designAt = good[348] | (good[349] << 8);
  // The sizes cut the file after one byte, one byte before the header ends, just behind the
  // header, twice in the master section, in the design names, and before the last byte.
  for (const size_t size : {size_t{1}, mmm::kHeaderSize - 1, mmm::kHeaderSize + 3, masterAt + 2, masterAt + 100,
                            designAt + 5, good.size() - 1}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(readInto(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))), 1);
  }
  // One field changed at a time.
  struct Case {
    const char* what;
    size_t at;
    // Number of bytes to overwrite, from the low byte up. With bytes 2 and value 300, offset 170
    // receives 44 and offset 171 receives 1.
    int bytes;
    uint32_t value;
    int result;
  };
  // Two kinds of refusal are told apart: a file that contradicts itself gives 1, while a master
  // count that cannot match the font gives -1, even if it is 0 or 17.
  const Case cases[] = {
      {"master section past the end", 344, 4, 0x7FFFFFF0u, 1},
      {"design names inside the header", 348, 4, 100, 1},
      {"encoded pairs inside the header", 324, 4, 8, 1},
      {"first code above 255", 170, 2, 300, 1},
      {"last code above 255", 172, 2, 256, 1},
      {"encoded pair count beyond the data", 178, 2, 60000, 1},
      {"unencoded pair count beyond the data", 186, 2, 60000, 1},
      {"unencoded glyph count beyond the names", 182, 2, 9, 1},
      {"name block past the end", 184, 2, 60000, 1},
      {"five axes", 196, 2, 5, 1},
      {"design names beyond the data", 200, 2, 2000, 1},
      {"no master", 198, 2, 0, -1},
      {"seventeen masters", 198, 2, 17, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    for (int i = 0; i < c.bytes; ++i) bad[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
    EXPECT_EQ(readInto(bad), c.result);
  }
  // The last code below the first: an empty code range, nothing encoded.
  {
    std::vector<uint8_t> bad = good;
    bad[172] = 1;
    bad[173] = 0;
    EXPECT_EQ(readInto(bad, &pairs), 0);
    EXPECT_EQ(pairs, 1);  // only the unencoded pair
  }
  // Unencoded names without their zero.
  {
    std::vector<uint8_t> bad = good;
    const size_t names = good[320] | (good[321] << 8);
    const size_t size = good[184] | (good[185] << 8);
    // The last byte of the block is the zero that ends its last name; without it that name would
    // run on into whatever follows the block.
    bad[names + size - 1] = 'x';
    EXPECT_EQ(readInto(bad), 1);
  }
  // Design texts: no numbers, more than four coordinates, no zero.
  for (const auto& [text, first, fourth] : std::vector<std::tuple<std::string, double, double>>{
           {"ABC DEF", 0, 0}, {"1 A 2 B 3 C 4 D 5 E 6 F", 1, 4}, {std::string(32, '7'), 0, 0}}) {
    std::vector<uint8_t> bad = good;
    // The slot is cleared first so that a shorter text ends in zeros. The text of 32 sevens fills
    // the slot completely and so has no zero.
    std::memset(bad.data() + designAt, 0, 32);
    std::memcpy(bad.data() + designAt, text.data(), text.size());
    auto target = SmallTwoMasters();
    ASSERT_EQ(ReadMMMBytes(target.get(), bad.data(), bad.size(), 9), 0) << text;
    ASSERT_FALSE(target->instances.empty());
    EXPECT_EQ(target->instances[0].coordinates[0], text.size() == 32 ? 0 : first) << text;
    // The second text holds six numbers, but an instance takes four: 1 to 4 are stored, 5 and 6
    // are dropped.
    EXPECT_EQ(target->instances[0].coordinates[3], fourth) << text;
  }
  // A menu name of 32 characters without its zero.
  {
    std::vector<uint8_t> bad = good;
    std::memset(bad.data() + 208, 'M', 32);
    auto target = SmallTwoMasters();
    EXPECT_EQ(ReadMMMBytes(target.get(), bad.data(), bad.size(), 9), 0);
    // Reading must stop at the field's 32 bytes even without a zero, so nothing of the bytes
    // behind it may join the name.
    EXPECT_EQ(std::string(target->info.menuName), std::string(32, 'M'));
  }
}

// Two axes and four masters: the axis and master tables' offsets, the
// corner positions and design coordinates per master.
TEST_F(Mmm, TwoAxesFieldByField) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = SmallTwoMasters();
  // The second axis doubles the masters from two to four, one for each corner of the design
  // square.
  ASSERT_EQ(font->AddAxis("Width"), 1);
  ASSERT_EQ(font->MasterCount(), 4);
  const std::string file = dir_ / "Small.mmm";
  ASSERT_EQ(WriteMMM(font.get(), file.c_str(), 0), 0);
  // The first D line is the current position, the second the instance of SmallTwoMasters, which
  // sets 700 on the first axis and leaves the second at 0.
  WriteFile(dir_ / "font.txt", Dump(*font) + "D 0 WT 0 WD\nD 700 WT 0 WD\n");
  EXPECT_EQ(kip::testing::RunPythonScript(ReadFile("tests/data/check_mmm.py"),
                                          {file, dir_ / "font.txt", "Small", "../../formats/data/Mapping/standard.nam"}),
            "ok\n");
}

TEST_F(Mmm, SixteenBitLimitsRefuseTheFile) {
  // 3,000 unencoded glyphs of 30-character names: 93,000 bytes of names.
  auto font = SmallTwoMasters();
  for (int i = 0; i < 3000; ++i) {
    char name[40];
    // The text has 29 characters, 30 bytes with its zero. 3,000 of them take 90,000 bytes, and
    // "fi" and "fl" add three each, which gives the 90006 in the message below.
    std::snprintf(name, sizeof name, "unencoded_glyph_number_%06d", i);
    const int16_t widths[2] = {500, 500};
    font->AddGlyphNamed(name, widths);
  }
  std::vector<std::string> told;
  const std::string file = dir_ / "big.mmm";
  // Old content is put in place first: the limit has to be found before the file is opened for
  // writing, or this text would be lost.
  WriteFile(file, "older");
  EXPECT_EQ(WriteMMM(font.get(), file.c_str(), 0,
                     [&](const std::string&, int, const std::string& text) { told.push_back(text); }),
            1);
  EXPECT_EQ(told, (std::vector<std::string>{"no .mmm file written: the unencoded glyph names take 90006 bytes (at most 65535)"}));
  EXPECT_EQ(ReadFile(file), "older");
  // No encoding: nothing to write.
  font->encoding.reset();
  EXPECT_EQ(WriteMMM(font.get(), (dir_ / "none.mmm").c_str(), 0), -2);
  // The folder lists no "none.mmm", so the call without an encoding returned before creating a
  // file.
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"big.mmm"}));
}

}  // namespace mmm_test
}  // namespace
}  // namespace eng
