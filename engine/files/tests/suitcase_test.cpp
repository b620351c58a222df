// Suitcases: the family reader, the member list, the strike reader and the
// family metrics on made-up resources; then FontForge's suitcases of
// NimbusSans (with its LWFN beside it) and DejaVu Sans opened through
// LoadFontFile and compared with the AFM and FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/engine/files/suitcase.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/image.h"
#include "kip/engine/truetype/mac_file.h"
#include "kip/testing/oracles.h"
#include "support/test_names.h"

namespace eng {
namespace {

// Tests the reading of Macintosh font suitcases from single resources up to whole files. Small
// writers build FOND and NFNT resources byte by byte, and an in-memory suitcase serves them to the
// family reader, so damaged and cut data can be tried without files. Later tests write a suitcase
// to disk, or let FontForge make some, and open them through LoadFontFile with a receiver that
// records what it is offered. The results are then compared with the AFM's kerning, with
// FreeType's reading of the strikes and with fontTools' reading of the outlines. The engine is
// initialised once, before the first test runs.
struct EngineStartSuitcase : ::testing::Environment {
  void SetUp() override { InitEngine(); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
const auto* const kEngineStartSuitcase = ::testing::AddGlobalTestEnvironment(new EngineStartSuitcase);

// --- bytes ---------------------------------------------------------------------

struct Writer {
  std::vector<uint8_t> b;
  // Big-endian, as Macintosh resources are, and cut to the low 16 bits: -1 is written as FF FF and
  // -512 as FE 00. Returning the writer lets calls be chained in the order of the record.
  Writer& W(int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
    return *this;
  }
  Writer& L(uint32_t v) { return W(int(v >> 16)).W(int(v & 0xFFFF)); }
  Writer& B(int v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  // A Pascal string: one length byte, then the characters without a terminator. The length has to
  // stay within 255, because B keeps just the low byte.
  Writer& P(const std::string& s) {
    B(int(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  size_t Size() const { return b.size(); }
  // Overwrites four bytes that are already there, for offsets known only after later parts are
  // written. The position must lie at least four bytes before the end.
  void PutL(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  }
};

struct Assoc {
  // Size 0 stands for an outline font and the id is then that of an 'sfnt'; another size is a
  // bitmap strike with the id of an 'NFNT'.
  int size, style, id;
};

// A FOND: record, associations, then the tables asked for.
struct FondSpec {
  // Ascent, descent and leading are fractions of the em in 4096ths, so at 1000 units per em the
  // ascent of 3000 comes to 732.
  int famID = 128, first = 0, last = 255, ascent = 3000, descent = -1000, leading = 410;
  std::vector<Assoc> assoc;
  std::vector<std::pair<int, std::vector<std::array<int, 3>>>> kerns;  // style, (a, b, value)
  bool styleTable = false;
  std::vector<uint8_t> indexes;        // 48 bytes
  std::vector<std::string> strings;    // style-name strings from 1
  std::vector<std::pair<int, std::string>> glyphNames;
  bool overrunGlyphNames = false;
  // When false, MakeFond returns right after the associations, and kerning or a style table set in
  // the same spec is not written.
  bool tail = true;  // something after the association table
};

std::vector<uint8_t> MakeFond(const FondSpec& s) {
  Writer w;
  // Eight words fill bytes 0 to 15, which puts the three offsets at 16, 20 and 24. MakeFond fills
  // the one at 20 for kerning and the one at 24 for the style table.
  w.W(0).W(s.famID).W(s.first).W(s.last).W(s.ascent).W(s.descent).W(s.leading).W(0);
  w.L(0).L(0).L(0);  // offsets, filled below
  for (int i = 0; i < 9; ++i) w.W(0);
  w.W(0).W(0).W(1);  // intl, version 1: no offset table
  // The count is stored less one, so an empty list is written as -1. It sits at byte 52 and the
  // associations start at 54, positions that the damage test relies on.
  w.W(int(s.assoc.size()) - 1);
  for (const Assoc& a : s.assoc) w.W(a.size).W(a.style).W(a.id);
  if (!s.tail) return w.b;
  if (!s.kerns.empty()) {
    // The offset counts from the start of the resource. With a single association the kerning
    // table lands at 54 + 6 = 60.
    w.PutL(20, uint32_t(w.Size()));
    w.W(int(s.kerns.size()) - 1);
    for (const auto& [style, pairs] : s.kerns) {
      w.W(style).W(int(pairs.size()));
      // A pair takes four bytes: the two character codes, then the signed value in 4096ths of the
      // em.
      for (const auto& p : pairs) w.B(p[0]).B(p[1]).W(p[2]);
    }
  }
  if (s.styleTable) {
    const size_t at = w.Size();
    w.PutL(24, uint32_t(at));
    // A word and two long words come before the 48 style indexes. The first long word, at at + 2,
    // stays 0 unless glyph names follow.
    w.W(0).L(0).L(0);
    // Styles without an index of their own get 1, the first string, which is the base name alone.
    for (int i = 0; i < 48; ++i) w.B(i < int(s.indexes.size()) ? s.indexes[size_t(i)] : 1);
    w.W(int(s.strings.size()));
    for (const std::string& str : s.strings) w.P(str);
    if (!s.glyphNames.empty()) {
      // Unlike the offsets in the record, this one counts from the start of the style table, hence
      // the subtraction.
      w.PutL(at + 2, uint32_t(w.Size() - at));
      w.W(int(s.glyphNames.size()));
      for (const auto& [code, name] : s.glyphNames) w.B(code).P(name);
      // Cuts the last two characters of the last name while its length byte stays, so that name
      // claims more than is left of it.
      if (s.overrunGlyphNames) w.b.resize(w.b.size() - 2);
    }
  }
  w.W(0);  // padding so the data goes on after the last table
  return w.b;
}

// Resources in memory; printer font files "found" by name.
class MemorySuit : public CMacSuit {
 public:
  struct Res {
    std::string name;
    std::vector<uint8_t> data;
  };
  // The map is ordered by type and then id, which is what makes Load add the families in rising id
  // order.
  std::map<std::pair<uint32_t, int>, Res> res;
  std::vector<std::string> printerFonts;

  // The one-byte default will do for a resource that only has to be found. Ids are narrowed to 16
  // bits here and in the lookups alike, so both sides agree on the key.
  void Add(const char (&type)[5], int id, std::string name, std::vector<uint8_t> data = {1}) {
    res[{MacCode(type), int16_t(id)}] = {std::move(name), std::move(data)};
  }
  // Families from every 'FOND' in id order.
  void Load() {
    // A family looks up its fonts and strikes through this suitcase while it is being built, so
    // the resources and printer font names have to be in place before Load is called.
    for (auto& [key, r] : res)
      if (key.first == MacCode("FOND")) AddFamily(std::make_unique<CMacFOND>(this, key.second, r.data.data(), r.data.size()));
  }
  int CountResources(uint32_t type) override {
    int n = 0;
    for (auto& [key, r] : res) n += key.first == type;
    return n;
  }
  int GetIndResource(uint32_t, int, std::vector<uint8_t>*, int16_t*) override { return -2; }
  int GetResourceInfo(uint32_t type, int id, std::string* name, uint16_t* attributes) override {
    auto it = res.find({type, int16_t(id)});
    // -2 means not found, and the outputs are left as they were.
    if (it == res.end()) return -2;
    *name = it->second.name;
    *attributes = 0;
    return 0;
  }
  int GetResource(uint32_t type, int id, std::vector<uint8_t>* data) override {
    auto it = res.find({type, int16_t(id)});
    if (it == res.end()) return -2;
    *data = it->second.data;
    return 0;
  }
  int FindPrinterFontFile(const std::string& name) override {
    // The comparison is by exact spelling and yields 1 or 0.
    return std::find(printerFonts.begin(), printerFonts.end(), name) != printerFonts.end();
  }
};

// --- names and numbers ---------------------------------------------------------------

TEST(SuitcaseNames, PrinterFontFileNames) {
  struct Case {
    const char* name;
    bool skip;
    const char* file;
  } cases[] = {
      {"Times-BoldItalic", true, "TimesBolIta"}, {"Helvetica-BoldOblique", true, "HelveBolObl"},
      {"abc", true, "abc"},                     {"Foo_Bar", false, "Foo"},
      {"Foo_Bar", true, "FooBar"},              {"Times Roman", true, "TimesRom"},
      {"Times-Roman", true, "TimesRom"},        {"NimbusSans-Regular", true, "NimbuSanReg"},
      {"A1b2c3d4", true, "A1b2c"},
  };
  // The first word gives up to five letters and each further one up to three; a capital begins a
  // word. "NimbusSans-Regular" gives Nimbu, San and Reg. Digits do not start a word, so "A1b2c3d4"
  // is one word cut to "A1b2c".
  for (const Case& c : cases) EXPECT_EQ(PrinterFontFileName(c.name, c.skip), c.file) << c.name;
  EXPECT_EQ(PrinterFontFileName(std::string(600, 'a'), true), "aaaaa");
}

TEST(SuitcaseNames, ScriptsAndFixedPoint) {
  // Ids below 16384 belong to script 0, and from there each block of 512 ids is one script: 16895
  // is still in the first block, 16896 opens the second, and 32767 gives 16383 / 512 + 1 = 32.
  for (auto [id, script] : std::vector<std::pair<int, int>>{{128, 0}, {-5, 0}, {0x3FFF, 0}, {16384, 1}, {16895, 1},
                                                            {16896, 2}, {0x4200, 2}, {32767, 32}})
    EXPECT_EQ(ScriptOfFamilyID(id), script) << id;
  // The value is v x em / 4096 rounded to the nearest unit: 2 at 1000 is 0.49 and gives 0, 3 is
  // 0.73 and gives 1.
  for (auto [v, em, units] : std::vector<std::array<int, 3>>{{-512, 1000, -125}, {-512, 2048, -256}, {1, 1000, 0},
                                                               {2, 1000, 0}, {3, 1000, 1}, {4096, 1000, 1000}})
    EXPECT_EQ(FondUnits(v, em), units) << v << " at " << em;
}

TEST(SuitcaseNames, ScriptMapsTellingRows) {
  const uint16_t* roman = ScriptMap(0);
  const uint16_t* japanese = ScriptMap(1);
  const uint16_t* korean = ScriptMap(3);
  // The maps are indexed directly below, so a missing one has to end the test here.
  ASSERT_TRUE(roman && japanese && korean && ScriptMap(2) && ScriptMap(25) && ScriptMap(29));
  EXPECT_EQ(ScriptMap(8), nullptr);
  EXPECT_EQ(roman[0x41], 0x41);
  EXPECT_EQ(roman[0x81], 0x00C5);  // Å
  EXPECT_EQ(japanese[0x5C], 0x00A5);
  EXPECT_EQ(japanese[0x80], 0x005C);
  // The half-width katakana run in step with the codes: 0xA1 maps to U+FF61 and 0xDF, 62 places
  // on, to U+FF9F.
  for (int c = 0xA1; c <= 0xDF; ++c) EXPECT_EQ(japanese[c], 0xFF61 + c - 0xA1);
  // 0xFFFF marks a code that has no character of its own, such as the lead byte of a two-byte
  // character.
  for (int c : {0x81, 0x9F, 0xE0, 0xFC, 0xFF}) EXPECT_EQ(japanese[c], 0xFFFF) << c;
  EXPECT_EQ(korean[0x80], 0x00A0);
  EXPECT_EQ(korean[0x81], 0x20A9);
  for (int s : {2, 25}) {
    EXPECT_EQ(ScriptMap(s)[0x81], 0xF880);
    EXPECT_EQ(ScriptMap(s)[0x82], 0xF881);
  }
  EXPECT_EQ(ScriptMap(4)[0x20], 0xFFFF);
  EXPECT_EQ(ScriptMap(4)[0x2C], 0x002C);
  EXPECT_EQ(ScriptMap(5)[0x26], 0x0026);
  EXPECT_EQ(ScriptMap(5)[0x5B], 0xFFFF);
  for (int s : {0, 6, 7, 29})
    for (int c = 0; c < 256; ++c) EXPECT_NE(ScriptMap(s)[c], 0xFFFF) << s << " " << c;
}

// --- families --------------------------------------------------------------------------

TEST(SuitcaseFamily, TrueTypeMembersAndTheirNames) {
  MemorySuit suit;
  FondSpec s;
  // Five associations, of which the two with size 12 and style 0 collide. Sorted, the list is
  // sizes 0, 0, 10 and 12, which is why indexes 2 and 3 are looked at below.
  s.assoc = {{0, 0, 300}, {0, 3, 301}, {12, 0, 400}, {12, 0, 401}, {10, 0, 402}};
  suit.Add("FOND", 128, "Times", MakeFond(s));
  suit.Add("sfnt", 300, "Times Roman");
  // With no resource name, the member's name is made from the family's name and the style, here 3
  // for bold and italic.
  suit.Add("sfnt", 301, "");
  suit.Add("NFNT", 401, "Times 12", {9, 9});
  suit.Load();
  const CMacFOND* f = suit.GetFamily(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->status, 0);
  EXPECT_EQ(f->GetName(), "Times");
  // Only the two associations of size 0 become members; the strikes do not count.
  ASSERT_EQ(f->CountMembers(), 2);
  EXPECT_EQ(f->GetMember(0)->fontName, "Times Roman");
  EXPECT_EQ(f->GetMember(1)->fontName, "Times (bold, italic)");
  EXPECT_EQ(f->GetMember(1)->fontStyle, 3);
  // Sorted by size then style; equal size and style keep one item with
  // the second id, its strike loaded with the family.
  ASSERT_EQ(f->CountAssociations(), 4);
  EXPECT_EQ(f->GetAssociation(2)->size, 10);
  EXPECT_EQ(f->GetAssociation(3)->id, 401);
  EXPECT_EQ(f->GetAssociation(3)->flags, kAssocFound | kAssocLoaded);
  EXPECT_EQ(f->GetAssociation(3)->fNFNT.size(), 2u);
  EXPECT_EQ(f->GetAssociation(2)->flags, kAssocMissing);
  EXPECT_EQ(f->GetAssociation(-1), nullptr);
}

TEST(SuitcaseFamily, StyleTableNamesGlyphNamesAndPrinterFonts) {
  MemorySuit suit;
  FondSpec s;
  s.assoc = {{12, 0, 400}};
  s.styleTable = true;
  s.indexes = std::vector<uint8_t>(48, 1);
  // Index 3 picks the string whose bytes 4 and 5 name further strings, so the result is "Base" +
  // "-Bold" + "Italic". Styles 2 and 3 share it, and the name is kept once, under style 2.
  s.indexes[2] = 3;
  s.indexes[3] = 3;
  s.indexes[4] = 9;  // beyond the count: absent
  s.strings = {"Base", "unused", std::string{4, 5}, "-Bold", "Italic"};
  s.glyphNames = {{65, "Aalt"}, {66, "Balt"}};
  suit.Add("FOND", 128, "Base", MakeFond(s));
  // "Base-BoldItalic" shortens to this file name, so that style becomes a PostScript member. Plain
  // "Base" has no such file and is not listed.
  suit.printerFonts = {"BaseBolIta"};
  suit.Load();
  const CMacFOND* f = suit.GetFamily(0);
  ASSERT_NE(f->GetStyleTable(), nullptr);
  const auto& names = f->GetStyleTable()->names;
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "Base");
  EXPECT_EQ(names[1].name, "Base-BoldItalic");
  EXPECT_EQ(names[1].style, 2);
  // The lookup uses the low byte of the code: 0x141 becomes 0x41, which is 65. A code without an
  // entry returns the name passed in.
  EXPECT_EQ(f->GetStyleTable()->GlyphNameFor(0x141, "x"), "Aalt");
  EXPECT_EQ(f->GetStyleTable()->GlyphNameFor(67, "x"), "x");
  ASSERT_EQ(f->CountMembers(), 1);
  EXPECT_EQ(f->GetMember(0)->fontName, "Base-BoldItalic");
  EXPECT_EQ(f->GetMember(0)->isPostScript, 1);
  EXPECT_EQ(f->GetMember(0)->familyName, "Base");

  s.overrunGlyphNames = true;
  s.tail = true;
  std::vector<uint8_t> data = MakeFond(s);
  data.resize(data.size() - 2);  // the glyph-name subtable now ends the data, short
  CMacFOND cut(&suit, 128, data.data(), data.size());
  // Damage in the glyph names costs that subtable alone: the style table survives without them,
  // and a warning is left.
  ASSERT_NE(cut.GetStyleTable(), nullptr);
  EXPECT_TRUE(cut.GetStyleTable()->glyphNames.empty());
  EXPECT_FALSE(cut.warnings.empty());
}

TEST(SuitcaseFamily, DamagedTablesStopCleanly) {
  MemorySuit suit;
  FondSpec s;
  s.tail = false;
  s.assoc = {};
  std::vector<uint8_t> empty = MakeFond(s);  // N = -1 and nothing after
  CMacFOND none(&suit, -1, empty.data(), empty.size());
  EXPECT_EQ(none.status, -2);
  EXPECT_EQ(none.CountMembers(), 0);
  EXPECT_EQ(none.GetID(), 128);  // the record's id when none is given

  s.tail = true;
  s.assoc = {{12, 0, 400}};
  s.kerns = {{0, {{65, 86, -512}, {84, 111, 3}}}};
  const std::vector<uint8_t> good = MakeFond(s);
  // Every cut of a family with a kerning table: no read past the data, a
  // -2 and a note when a table is cut.
  for (size_t n = 0; n < good.size(); ++n) {
    CMacFOND f(&suit, 128, good.data(), n);
    // 54 bytes of record and count, 6 for the association and 2 for the kerning table's count make
    // 62. Shorter data must give -2; from there on either outcome is accepted, because a cut at 74
    // or 75 loses nothing but the padding.
    EXPECT_EQ(f.status, n < 62 ? -2 : f.status) << n;
    if (f.status != 0) EXPECT_FALSE(f.warnings.empty()) << n;
  }
  CMacFOND whole(&suit, 128, good.data(), good.size());
  EXPECT_EQ(whole.status, 0);
  ASSERT_NE(whole.FindKernTable(0), nullptr);
  EXPECT_EQ(whole.FindKernTable(0)->pairs.size(), 2u);
  EXPECT_EQ(whole.FindKernTable(1), nullptr);

  // A negative association count and a negative pair count.
  std::vector<uint8_t> bad = good;
  // Bytes 52 and 53 hold the association count less one, and FF F0 reads as -16.
  bad[52] = 0xFF;
  bad[53] = 0xF0;
  EXPECT_EQ(CMacFOND(&suit, 128, bad.data(), bad.size()).status, -2);
  bad = good;
  // Reads the kerning offset back from byte 20. Past the table count and the style, the pair count
  // is 4 bytes in, and 0x80 in its high byte makes it negative.
  const size_t kernAt = (size_t(bad[20]) << 24) | (size_t(bad[21]) << 16) | (size_t(bad[22]) << 8) | bad[23];
  bad[kernAt + 4] = 0x80;
  EXPECT_EQ(CMacFOND(&suit, 128, bad.data(), bad.size()).status, -2);
}

// --- the member list -----------------------------------------------------------------

TEST(SuitcaseMembers, OrderingAndOneEntryPerFont) {
  struct Fam {
    const char* name;
    int id, members;
  };
  auto order = [](std::vector<Fam> fams) {
    MemorySuit suit;
    int sfnt = 1000;
    for (const Fam& fam : fams) {
      FondSpec s;
      for (int m = 0; m < fam.members; ++m) {
        // Each member gets an 'sfnt' id of its own, so no entries are merged and the result shows
        // the order alone.
        s.assoc.push_back({0, m, sfnt});
        suit.Add("sfnt", sfnt++, fam.name + std::to_string(m));
      }
      suit.Add("FOND", fam.id, fam.name, MakeFond(s));
    }
    suit.Load();
    EXPECT_EQ(suit.BuildMemberList(), 0);
    std::string out;
    for (int i = 0; i < suit.CountMembers(); ++i) out += suit.GetMember(i)->fondName + " ";
    EXPECT_EQ(suit.GetMember(-1), nullptr);
    EXPECT_EQ(suit.GetMember(suit.CountMembers()), nullptr);
    return out;
  };
  // The list does not follow the family ids: in these three cases family 129 comes out ahead of
  // 128. Members of one family stay together.
  EXPECT_EQ(order({{"Ab", 128, 1}, {"Cd", 129, 2}}), "Cd Cd Ab ");
  EXPECT_EQ(order({{"Ab", 128, 1}, {"%Mx", 129, 1}}), "%Mx Ab ");
  EXPECT_EQ(order({{"Xya", 128, 1}, {"Xyb", 129, 1}}), "Xyb Xya ");

  // One TrueType font under styles 0 and 1: listed once, with style 1.
  MemorySuit suit;
  FondSpec a, b;
  a.assoc = {{0, 0, 500}};
  b.assoc = {{0, 1, 500}};
  suit.Add("sfnt", 500, "Shared");
  suit.Add("FOND", 128, "Plain", MakeFond(a));
  suit.Add("FOND", 129, "Bold", MakeFond(b));
  suit.Load();
  EXPECT_EQ(suit.BuildMemberList(), 0);
  ASSERT_EQ(suit.CountMembers(), 1);
  // The surviving entry takes its style, family name and family id from the same FOND, the one
  // that lists the font under style 1.
  EXPECT_EQ(suit.GetMember(0)->fontStyle, 1);
  EXPECT_EQ(suit.GetMember(0)->fondName, "Bold");
  EXPECT_EQ(suit.GetMember(0)->familyID, 129);
  // A TrueType member is found by its resource id, even with an empty name. Asked for as
  // PostScript, the same font is not found, although both name and id match.
  EXPECT_TRUE(suit.HasMember(false, "", 500));
  EXPECT_FALSE(suit.HasMember(true, "Shared", 500));
  // Building again must not add the fonts a second time.
  EXPECT_EQ(suit.BuildMemberList(), 0);
  EXPECT_EQ(suit.CountMembers(), 1);
  MemorySuit empty;
  EXPECT_EQ(empty.BuildMemberList(), -1);
}

// --- strikes ---------------------------------------------------------------------------

// An NFNT of codes first..last over a strike of rowWords words and 3 rows
// (ascent 2, descent 1); glyph i spans locations[i]..locations[i+1].
std::vector<uint8_t> MakeNfnt(int fontType, int first, int last, int rowWords, const std::vector<int>& locations,
                              const std::vector<int>& ow, int kernMax = 0) {
  Writer w;
  const int rows = 3;
  // Eight words put the next one at byte 16. It locates the offset and width table and is filled
  // in once that table's place is known.
  w.W(fontType).W(first).W(last).W(10).W(kernMax).W(0).W(10).W(rows);
  const size_t owTLocAt = w.Size();
  w.W(0).W(2).W(1).W(0).W(rowWords);
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < rowWords * 2; ++x) w.B(r == 0 ? 0xFF : (r == 1 ? 0xAA : 0x80));
  for (int l : locations) w.W(l);
  const size_t owAt = w.Size();
  for (int v : ow) w.W(v);
  // The distance is counted in words from the field itself. With 4 row words and 6 locations the
  // table starts at byte 62, which gives (62 - 16) / 2 = 23.
  const size_t words = (owAt - owTLocAt) / 2;
  w.b[owTLocAt] = uint8_t(words >> 8);
  w.b[owTLocAt + 1] = uint8_t(words);
  return w.b;
}

TEST(SuitcaseStrike, GlyphsFromTheStrike) {
  // Codes 32..34: 32 absent, 33 9 pixels wide, 34 blank; missing glyph 33 wide.
  const std::vector<uint8_t> d =
      MakeNfnt(0x9000, 32, 34, 4, {0, 0, 9, 9, 42, 42}, {0xFFFF, 0x0307, 0x0005, 0x0102}, 1);
  CMacNFNT f(d.data(), d.size());
  ASSERT_EQ(f.status, 0);
  // 0xFFFF in the offset and width table marks a code the font does not have.
  EXPECT_EQ(f.GetGlyph(32), nullptr);
  const CMacNFNTGlyph* bang = f.GetGlyph(33);
  ASSERT_NE(bang, nullptr);
  // Code 33 is entry 1 and runs from location 0 to 9. Rows are padded to a multiple of four bytes,
  // so 9 pixels take 4 bytes and the missing glyph's 33 take 8.
  EXPECT_EQ(bang->Width(), 9);
  EXPECT_EQ(bang->Height(), 3);
  EXPECT_EQ(bang->RowBytes(), 4);
  // The stored field carries the 0x8000 flag beside the count, and RowBytes() gives the count
  // without it.
  EXPECT_EQ(bang->rowBytes & 0x8000, 0x8000);
  // The entry 0x0307 holds offset 3 in its high byte and width 7 in its low byte. The kerning
  // maximum of 1 passed to MakeNfnt is added to the offset.
  EXPECT_EQ(bang->imageOffset, 3 + 1);
  EXPECT_EQ(bang->advance, 7);
  EXPECT_EQ(bang->bits[0], 0xFF);
  // The ninth pixel is the top bit of the second byte. The other seven bits belong to the next
  // glyph in the strike and must be cleared.
  EXPECT_EQ(bang->bits[1], 0x80);
  EXPECT_EQ(bang->bits[4], 0xAA);
  EXPECT_EQ(bang->bits[5], 0x80);  // column 8 of 0xAA 0xAA is set
  EXPECT_EQ(bang->bits[2], 0);     // padding
  const CMacNFNTGlyph* blank = f.GetGlyph(34);
  ASSERT_NE(blank, nullptr);
  // Locations 9 and 9 leave no pixels, but the glyph exists and keeps its advance, unlike the
  // absent code 32.
  EXPECT_TRUE(blank->bits.empty());
  EXPECT_EQ(blank->advance, 5);
  // -1 asks for the missing glyph, stored after the last code: entry 3, from 9 to 42. A code
  // beyond the last gives null instead of this glyph.
  const CMacNFNTGlyph* missing = f.GetGlyph(-1);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->Width(), 33);
  EXPECT_EQ(missing->RowBytes(), 8);
  EXPECT_EQ(f.GetGlyph(35), nullptr);
}

TEST(SuitcaseStrike, BadStrikesGiveNoGlyphs) {
  EXPECT_EQ(CMacNFNT(MakeNfnt(0x9004, 32, 34, 4, {0, 0, 9, 9, 42, 42}, {1, 1, 1, 1}).data(), 200).status, -1);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"first above last", MakeNfnt(0x9000, 40, 34, 4, {0, 0, 9, 9, 42, 42}, {1, 1, 1, 1})},
      {"beyond 16 x rowWords", MakeNfnt(0x9000, 32, 34, 1, {0, 0, 9, 17, 17, 17}, {1, 1, 1, 1})},
      {"tables cut", MakeNfnt(0x9000, 32, 40, 4, {0, 0, 9, 9, 42, 42}, {1, 1, 1, 1})},
  };
  // One row word holds 16 pixels, so a location of 17 is outside the strike. Codes 32 to 40 need
  // 11 locations where 6 were written, which sends the tables past the end of the data.
  for (const Case& c : cases) {
    CMacNFNT f(c.data.data(), c.data.size());
    EXPECT_EQ(f.status, -2) << c.what;
    EXPECT_EQ(f.Count(), 0) << c.what;
  }
  // Every cut of a good strike fails cleanly.
  const std::vector<uint8_t> d = MakeNfnt(0x9000, 32, 34, 4, {0, 0, 9, 9, 42, 42}, {0xFFFF, 0x0307, 5, 0x0102});
  // The resource is 70 bytes long, and even the loss of its last byte, inside the offset and width
  // table, rejects the whole strike.
  for (size_t n = 0; n < d.size(); ++n) EXPECT_EQ(CMacNFNT(d.data(), n).status, -2) << n;
  // Falling locations: an empty glyph.
  const std::vector<uint8_t> falling = MakeNfnt(0x9000, 32, 34, 4, {0, 9, 3, 12, 42, 42}, {1, 1, 1, 1});
  CMacNFNT f(falling.data(), falling.size());
  ASSERT_EQ(f.status, 0);
  // Code 33 would run from 9 back to 3. That glyph is left without pixels while the strike as a
  // whole stays valid.
  EXPECT_TRUE(f.GetGlyph(33)->bits.empty());
}

// --- suitcases written here ------------------------------------------------------------

// Thousands of families (a resource map's 16-bit offsets hold a few
// thousand resources at most, so 10,000 cannot be written), one with a
// TrueType member whose 'sfnt' is damaged: the suitcase opens, lists the
// member, and the open says the member did not read instead of failing.
TEST(SuitcaseFile, ManyFamiliesAndADamagedSfntMember) {
  const std::string path = ::testing::TempDir() + "kip_many_families.bin";
  {
    CMacFile file;
    file.Create(path.c_str(), MacCode("DMOV"), MacCode("FFIL"));
    auto* fork = static_cast<CResourceFork*>(file.NewResourceFork(false));
    FondSpec plain;
    const std::vector<uint8_t> data = MakeFond(plain);
    // These families have no associations and so add no members. They share one record, and their
    // resource ids run from 20000 to 22999.
    for (int id = 0; id < 3000; ++id) fork->NewResource(MacCode("FOND"), 20000 + id, data, "");
    FondSpec withMember;
    withMember.assoc = {{0, 0, 500}};
    fork->NewResource(MacCode("FOND"), 128, MakeFond(withMember), "Broken");
    // Forty equal bytes are no font, but the resource exists and has a name, and the member list
    // needs no more than that.
    fork->NewResource(MacCode("sfnt"), 500, std::vector<uint8_t>(40, 0x77), "Broken Sans");
    ASSERT_EQ(file.Close(), 0);
  }
  CWinSuitcase suit(path);
  ASSERT_EQ(suit.status, 0);
  EXPECT_EQ(suit.CountFamilies(), 3001);
  EXPECT_EQ(suit.BuildMemberList(), 0);
  ASSERT_EQ(suit.CountMembers(), 1);
  EXPECT_EQ(suit.GetMember(0)->fontName, "Broken Sans");

  class Recorder : public bv2kip_transfer_send {
   public:
    void offer_choices(int32_t n, const char*) override { offered = n; }
    // Starting at -1 tells a call that offered nothing from no call at all.
    int32_t offered = -1;
  } r;
  // The open returns 0 although no font was read. A caller has to look at get_font() and at the
  // warnings to learn that the member was damaged.
  EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &r, TestNameTable()), 0);
  EXPECT_EQ(r.offered, 1);
  EXPECT_EQ(r.get_font(), nullptr);
  const std::vector<std::string> warnings = LastOpenWarnings();
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings.back().find("Broken Sans"), std::string::npos) << warnings.back();
  std::remove(path.c_str());
}

// --- FontForge's suitcases -----------------------------------------------------------

class ChooserSuitcase : public bv2kip_transfer_send {
 public:
  bool begin_reading(int32_t kind) override {
    kinds.push_back(kind);
    // Returning true lets the reading go on.
    return true;
  }
  void offer_choices(int32_t n, const char* block) override {
    // The names lie end to end, each closed by a zero byte. For "Ab" followed by "Cde" the pointer
    // moves on by 3 and then by 4.
    for (int i = 0; i < n; ++i) {
      offered.emplace_back(block);
      block += offered.back().size() + 1;
    }
  }
  // Accepts whatever is offered, so the fonts of a suitcase are read without a selection.
  bool choice(int32_t) override { return true; }
  std::vector<int32_t> kinds;
  std::vector<std::string> offered;
};

class FontForgeSuitcases : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Anything missing here leaves dir_ empty, which is the sign SetUp goes by.
    if (!::kip::testing::HavePythonModule("fontforge") || !::kip::testing::HavePythonModule("fontTools")) return;
    std::string t1;
    if (::kip::testing::FindFont("NimbusSans-Regular.t1").empty() || ::kip::testing::FindFont("DejaVuSans.ttf").empty())
      return;
    // mkdtemp writes the final name over the X's, so this has to be an array that can be changed.
    char pattern[] = "/tmp/kip_suitcase_XXXXXX";
    dir_ = ::mkdtemp(pattern);
    bool ran = false;
    // The output is kept because it carries the kerning pairs that the NimbusSans test compares.
    printed_ = ::kip::testing::RunPythonScript(std::string("exec(open('") + KIP_SUITCASE_SCRIPT + "').read())", {dir_},
                                               &ran);
    if (!ran) dir_.clear();
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void SetUp() override {
    if (dir_.empty()) {
      if (::kip::testing::OraclesRequired()) FAIL() << "FontForge, fontTools or the fonts are missing: " << printed_;
      GTEST_SKIP() << "FontForge's suitcases could not be made";
    }
  }
  static std::string dir_, printed_;
};
std::string FontForgeSuitcases::dir_, FontForgeSuitcases::printed_;

TEST_F(FontForgeSuitcases, NimbusSansOpensWithTheFamilysKerningMetricsAndStrikes) {
  const std::string suitcase = dir_ + "/NimbusSans.bmap.bin";
  CWinSuitcase suit(suitcase);
  ASSERT_EQ(suit.status, 0);
  ASSERT_EQ(suit.CountFamilies(), 1);
  const CMacFOND* family = suit.GetFamily(0);
  EXPECT_EQ(family->status, 0);
  EXPECT_EQ(family->GetName(), "Nimbus Sans");
  ASSERT_EQ(suit.BuildMemberList(), 0);
  ASSERT_GE(suit.CountMembers(), 1);
  EXPECT_EQ(suit.GetMember(0)->fontName, "NimbusSans-Regular");
  EXPECT_EQ(suit.PrinterFontPath("NimbuSanReg"), dir_ + "/NimbuSanReg.bin");
  // Two strikes, loaded with the family, that read.
  std::vector<int> strikeSizes;
  for (int i = 0; i < family->CountAssociations(); ++i) {
    const CFONDAssocItem* item = family->GetAssociation(i);
    // An entry of size 0 refers to an outline and has no strike to read.
    if (item->size == 0) continue;
    strikeSizes.push_back(item->size);
    EXPECT_EQ(item->flags, kAssocFound | kAssocLoaded);
    CMacNFNT strike(item->fNFNT.data(), item->fNFNT.size());
    EXPECT_EQ(strike.status, 0) << item->size << " " << strike.ascent << " " << strike.descent << " " << strike.fRectHeight;
    EXPECT_GT(strike.Count(), 90);
  }
  EXPECT_EQ(strikeSizes, (std::vector<int>{12, 24}));
  // A name with a path separator finds nothing, so the lookup stays in the suitcase's own folder.
  // Case is ignored, but the path returned has the spelling of the file.
  EXPECT_EQ(suit.PrinterFontPath("../NimbuSanReg"), "");
  EXPECT_EQ(suit.PrinterFontPath("a/b"), "");
  EXPECT_EQ(suit.PrinterFontPath("nimbusanreg"), dir_ + "/NimbuSanReg.bin");

  ChooserSuitcase r;
  // The strike comparisons further down need the bitmaps, hence the second flag.
  ASSERT_EQ(LoadFontFile(kOpenFromPath | kOpenSuitcaseBitmaps, suitcase.c_str(), 0, nullptr, &r, TestNameTable()), 0);
  ASSERT_FALSE(r.kinds.empty());
  EXPECT_EQ(r.kinds.front(), kKindSuitcase);
  ASSERT_EQ(r.offered.size(), 1u);
  EXPECT_EQ(r.offered[0], "NimbusSans-Regular");
  FONT* font = r.get_font();
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->info.fontName, "NimbusSans-Regular");
  // The FOND's kerning equals the AFM's KPX for letter pairs (1000 units).
  std::istringstream lines(printed_);
  std::string word;
  int compared = 0;
  while (lines >> word) {
    // The script's output is taken word by word; what is not marked "kpx" is passed over, and the
    // two glyph names and the value follow the mark.
    if (word != "kpx") continue;
    std::string a, b;
    int v = 0;
    lines >> a >> b >> v;
    int ia = -1, ib = -1;
    ASSERT_TRUE(font->FindGlyphByName(a.c_str(), &ia, 0) && font->FindGlyphByName(b.c_str(), &ib, 0));
    const GLYPH* g = font->GetGlyph(ia);
    const int pair = g->FindKernPair(ib);
    // Kerning is kept on the left glyph of the pair, and a pair that is not stored counts as 0.
    const int found = pair >= 0 ? g->GetKernValue(pair, 0) : 0;
    // The FOND keeps kerning in 4096ths of the em, so conversion there and back may shift a value
    // by a unit.
    EXPECT_NEAR(found, v, 1) << a << " " << b;
    ++compared;
  }
  // Without this, output that held no pairs would pass the loop unnoticed.
  EXPECT_GT(compared, 50);
  // The family's leading is the font's line gap: the preparation after the
  // family's metrics keeps it (1000 units, thousandths as they are).
  EXPECT_EQ(font->tt.typoLineGap, FondThousandths(family->GetHeader().ffLeading));
  EXPECT_EQ(font->tt.typoAscender, FondThousandths(family->GetHeader().ffAscent));
  // Strikes 12 and 24 on the letters.
  int index = -1;
  ASSERT_TRUE(font->FindGlyphByName("a", &index, 0));
  const GLYPH* a = font->GetGlyph(index);
  std::vector<int> sizes;
  for (int i = 0; i < a->bitmaps.Count(); ++i) sizes.push_back(a->bitmaps.At(i)->size);
  EXPECT_EQ(sizes, (std::vector<int>{12, 24}));

  // Each strike equals FontForge's BDF of it read by FreeType, glyph by
  // glyph: the ink pixels about the origin and the advance.
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  int glyphsCompared = 0;
  for (int size : {12, 24}) {
    FT_Face face = nullptr;
    const std::string bdf = dir_ + "/NimbusSans-" + std::to_string(size) + ".bdf";
    ASSERT_EQ(FT_New_Face(library, bdf.c_str(), 0, &face), 0) << bdf;
    // The BDF is in Mac OS Roman: FreeType's charmap of it takes those codes.
    ASSERT_GT(face->num_charmaps, 0);
    FT_Set_Charmap(face, face->charmaps[0]);
    const std::pair<const char*, int> letters[] = {{"a", 0x61}, {"g", 0x67}, {"A", 0x41}, {"V", 0x56},
                                                   {"Aring", 0x81}, {"z", 0x7A}, {"zero", 0x30}};
    for (const auto& [text, macCode] : letters) {
      int g = -1;
      ASSERT_TRUE(font->FindGlyphByName(text, &g, 0)) << text;
      const GLYPH* glyph = font->GetGlyph(g);
      const GLYPHBITMAP* ours = nullptr;
      for (int i = 0; i < glyph->bitmaps.Count(); ++i)
        if (glyph->bitmaps.At(i)->size == size) ours = glyph->bitmaps.At(i);
      ASSERT_NE(ours, nullptr) << text << " " << size;
      const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(macCode));
      ASSERT_NE(index, 0u) << text;
      ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT), 0);
      const FT_Bitmap& bm = face->glyph->bitmap;
      std::set<std::pair<int, int>> theirs, mine;
      // Pixels are packed from the top bit down: column 10 is byte 1 under the mask 0x20.
      // bitmap_top lies one above the first row, so with a top of 9 the rows start at y = 8 and go
      // down.
      for (unsigned r = 0; r < bm.rows; ++r)
        for (unsigned c = 0; c < bm.width; ++c)
          if (bm.buffer[r * unsigned(bm.pitch) + c / 8] & (0x80 >> (c % 8)))
            theirs.insert({face->glyph->bitmap_left + int(c), face->glyph->bitmap_top - 1 - int(r)});
      const IMAGE* image = ours->image;
      // The engine's image runs the other way: row 0 is the lowest, at offset.y, and y rises with
      // the row.
      for (int r = 0; r < image->Height(); ++r)
        for (int c = 0; c < image->Width(); ++c)
          if (image->Bits()[size_t(r) * size_t(image->RowBytes()) + size_t(c / 8)] & (0x80 >> (c % 8)))
            mine.insert({ours->offset.x + c, ours->offset.y + r});
      // An NFNT strike holds only its ascent and descent: FontForge's NFNT
      // cuts what rises above (the ring of Å), its BDF keeps it.
      std::set<std::pair<int, int>> inside;
      for (const auto& p : theirs)
        if (p.second >= ours->offset.y && p.second < ours->offset.y + image->Height()) inside.insert(p);
      EXPECT_EQ(mine, inside) << text << " at " << size;
      // FreeType gives the advance in 64ths of a pixel, so 448 becomes 7.
      EXPECT_EQ(ours->advance.x, face->glyph->advance.x >> 6) << text << " at " << size;
      ++glyphsCompared;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  // Seven letters at two sizes.
  EXPECT_EQ(glyphsCompared, 14);
}

// FontForge's MacBinary files (the FFIL suitcase, the LWFN, the TrueType
// suitcase) rewritten through CMacFile's update and close keep, fork by
// fork, what FontForge wrote: the header's name, type, creator and flags,
// the data fork's bytes, and each resource's type, id, name, attributes,
// size and bytes (mac_forks.py parses both files on its own).
TEST_F(FontForgeSuitcases, RewrittenFilesKeepEveryForkAndResource) {
  const std::pair<const char*, const char*> files[] = {
      {"NimbusSans.bmap.bin", "FOND"}, {"NimbuSanReg.bin", "POST"}, {"DejaVuSans.ttf.bin", "sfnt"}};
  for (const auto& [file, kind] : files) {
    const std::string source = dir_ + "/" + file, copy = dir_ + "/rewritten-" + file;
    {
      // The inner block closes both streams, so the copy is complete on disk before it is opened
      // for update.
      std::ifstream in(source, std::ios::binary);
      std::ofstream out(copy, std::ios::binary);
      out << in.rdbuf();
    }
    // Nothing is changed between opening and closing, so a difference in the listing can only come
    // from the rewriting.
    CMacFile mac;
    mac.OpenForUpdate(copy.c_str());
    ASSERT_EQ(mac.Close(), 0) << file;
    bool ran = false;
    std::ifstream script(KIP_MAC_FORKS_SCRIPT);
    std::stringstream text;
    text << script.rdbuf();
    const std::string theirs = ::kip::testing::RunPythonScript(text.str(), {source}, &ran);
    ASSERT_TRUE(ran) << theirs;
    const std::string ours = ::kip::testing::RunPythonScript(text.str(), {copy}, &ran);
    ASSERT_TRUE(ran) << ours;
    // Makes sure the listing shows the expected resource type at the start of a line. Otherwise
    // two listings without resources would compare as equal.
    EXPECT_NE(theirs.find(std::string("\n") + kind + " "), std::string::npos) << theirs;
    EXPECT_EQ(ours, theirs) << file;
  }
}

TEST_F(FontForgeSuitcases, TrueTypeSuitcaseOpensDejaVuSans) {
  const std::string suitcase = dir_ + "/DejaVuSans.ttf.bin";
  ChooserSuitcase r;
  ASSERT_EQ(LoadFontFile(kOpenFromPath, suitcase.c_str(), 0, nullptr, &r, TestNameTable()), 0);
  ASSERT_EQ(r.offered.size(), 1u);
  FONT* font = r.get_font();
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->info.familyName, "DejaVu Sans");
  EXPECT_GT(font->GlyphCount(), 3000);
  // Glyph by glyph against fontTools' reading of the suitcase's 'sfnt'
  // (SFNTResourceReader over the MacBinary resource fork): the name, the
  // advance, a simple glyph's on-curve and implied points and a
  // composite's component offsets.
  static const char* const kScript = R"(
import io, struct, sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.macUtils import SFNTResourceReader
data = open(sys.argv[1], "rb").read()
dataLength, forkLength = struct.unpack(">II", data[83:91])
start = 128 + (dataLength + 127) // 128 * 128
f = TTFont(SFNTResourceReader(io.BytesIO(data[start:start + forkLength]), 1))
glyf = f["glyf"]
for i, n in enumerate(f.getGlyphOrder()):
    g = glyf[n]
    # The on-curve points, then the points implied between two off-curve
    # ones (doubled, to stay whole); a composite's after decomposition.
    on, implied = [], []
    if g.isComposite() or g.numberOfContours > 0:
        coords, ends, flags = g.getCoordinates(glyf)
        start = 0
        for e in ends:
            idx = list(range(start, e + 1))
            start = e + 1
            if len(idx) == 1: continue  # a lone point draws nothing (and is not kept)
            for k, a in enumerate(idx):
                b = idx[(k + 1) % len(idx)]
                if flags[a] & 1: on.append(coords[a])
                elif not flags[b] & 1: implied.append((coords[a][0] + coords[b][0], coords[a][1] + coords[b][1]))
    print(i, n, f["hmtx"][n][0], len(on), " ".join("%d %d" % p for p in on), len(implied),
          " ".join("%d %d" % p for p in implied))
)";
  bool ran = false;
  std::istringstream in(::kip::testing::RunPythonScript(kScript, {suitcase}, &ran));
  ASSERT_TRUE(ran);
  // Components refer to other glyphs of the font, so placing them needs the whole table.
  GLYPH* const* glyphs = font->glyphs.Data();
  int seen = 0, off = 0, g = -1;
  while (in >> g) {
    int advance = 0, count = 0;
    std::string name;
    in >> name >> advance >> count;
    // The count comes from parsed text, and a negative one must not turn into a huge size.
    std::vector<std::pair<int, int>> want(static_cast<size_t>(std::max(count, 0))), implied;
    for (auto& p : want) in >> p.first >> p.second;
    in >> count;
    implied.resize(static_cast<size_t>(std::max(count, 0)));
    for (auto& p : implied) in >> p.first >> p.second;
    ++seen;
    // An index outside the font becomes null and is reported as a missing glyph instead of being
    // read.
    const GLYPH* glyph = g >= 0 && g < font->GlyphCount() ? font->GetGlyph(g) : nullptr;
    std::string why;
    if (glyph == nullptr) {
      why = "missing";
    } else if (glyph->GetName() == nullptr || name != glyph->GetName()) {
      why = "named " + std::string(glyph->GetName() ? glyph->GetName() : "(none)");
    } else if (glyph->Metrics(0).x != advance) {
      why = "advance " + std::to_string(glyph->Metrics(0).x) + " for " + std::to_string(advance);
    } else {
      // The program edits cubic outlines: each node's end point (of the
      // glyph, or of its components placed) is one of the file's on-curve
      // points or lies within a unit of an implied one, and every on-curve
      // point is kept.
      std::set<std::pair<int, int>> ends, on(want.begin(), want.end());
      // Gathers end points in a set, so points that coincide count once, whether they come from
      // the glyph itself or from a placed component.
      auto take = [&](const GLYPH& outline) {
        for (int k = 0; k < outline.Count(); ++k)
          ends.insert({outline.GetNode(k)->PointAt(1, 0, 0)->x, outline.GetNode(k)->PointAt(1, 0, 0)->y});
      };
      take(*glyph);
      for (int c = 0; glyph->components != nullptr && c < glyph->components->Count(); ++c) {
        // The placed copy is a new glyph that belongs to this loop, and a component that cannot be
        // made is skipped.
        std::unique_ptr<GLYPH> placed(glyph->components->At(c)->MakeGlyph(glyphs, font->GlyphCount()));
        if (placed != nullptr) take(*placed);
      }
      size_t impliedSeen = 0;
      for (const auto& e : ends) {
        if (on.count(e) != 0) continue;
        // The implied points were printed doubled, so the limit of 2 means one unit. Off-curve x
        // values 10 and 13 give 13; an end point at 6 is 12 doubled, a difference of 1, and
        // passes.
        const bool near = std::any_of(implied.begin(), implied.end(), [&](const std::pair<int, int>& m) {
          return std::abs(2 * e.first - m.first) <= 2 && std::abs(2 * e.second - m.second) <= 2;
        });
        if (!near) why = "end point " + std::to_string(e.first) + "," + std::to_string(e.second) + " not in the file";
        ++impliedSeen;
      }
      // The opposite direction: points the file has on the curve must all turn up among the end
      // points.
      for (const auto& p : on)
        if (ends.count(p) == 0) why = "on-curve point " + std::to_string(p.first) + "," + std::to_string(p.second) + " lost";
      // End points that are not on-curve points of the file may not outnumber the implied ones,
      // even if every one of them lies near some implied point.
      if (why.empty() && impliedSeen > implied.size()) why = "more end points than the file implies";
    }
    // Every mismatch is counted, but only the first five are printed, which keeps a general
    // failure readable.
    if (!why.empty() && ++off <= 5) ADD_FAILURE() << "glyph " << g << " " << name << ": " << why;
  }
  // Catches output that stopped early, which the loop above would take for the end of the list.
  EXPECT_EQ(seen, font->GlyphCount());
  EXPECT_EQ(off, 0);
}

TEST_F(FontForgeSuitcases, DamagedSuitcasesFailWithMinus3) {
  // A MacBinary header of a suitcase whose resource fork runs past the
  // file; a printer font file that is not MacBinary.
  const std::string text = dir_ + "/Damaged.bin";
  {
    std::vector<char> header(128 + 16, 0);
    // Byte 1 is the length of the name that starts at byte 2. Type and creator follow at 65 and
    // 69, and the resource fork's length takes bytes 87 to 90, high byte first.
    header[1] = 4;
    std::memcpy(&header[2], "Dmgd", 4);
    std::memcpy(&header[65], "FFILDMOV", 8);
    header[87] = 0x01;  // resource fork of 16 MB
    std::ofstream(text, std::ios::binary).write(header.data(), std::streamsize(header.size()));
  }
  ChooserSuitcase r;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, text.c_str(), 0, nullptr, &r, TestNameTable()), kOpenReadFailed);
  // Opened directly, the same file gives the suitcase's own status of -1 instead of the loader's
  // code.
  EXPECT_EQ(CWinSuitcase(text).status, -1);
  // A second file now fits the printer font's name under another extension. It does not parse, and
  // the lookup must still settle on the .bin file.
  std::ofstream(dir_ + "/NimbuSanReg.mbin") << "not MacBinary";
  CWinSuitcase suit(dir_ + "/NimbusSans.bmap.bin");
  EXPECT_EQ(suit.PrinterFontPath("NimbuSanReg"), dir_ + "/NimbuSanReg.bin");
}

}  // namespace
}  // namespace eng
