// The name, OS/2, post and cmap tables of installed fonts against fontTools
// (tests/data/text_tables_oracle.py applies the tables' rules to what
// fontTools reads), names written and decoded by fontTools, a cmap rebuilt
// mapping by mapping, and a font written by the container passing OTS.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/otf/cmap_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/name_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/otf/os2_table.h"
#include "kip/otf/post_table.h"
#include "kip/testing/oracles.h"
#include "sfnt_builder.h"
#include "kip/testing/temp_folder.h"

namespace otf {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;

// Runs the oracle script as if from the command line and returns what it prints. The first
// argument picks the job (dump, written, os2, fea or member) and the rest are its parameters.
std::string Oracle(const std::vector<std::string>& args) {
  // The script path is relative, so the tests have to run from the folder that holds tests/data.
  // Running it under the name __main__ makes a main guard in it take effect, and argv is rebuilt
  // so that its own arguments start at index 1.
  std::string script = "import runpy, sys\nsys.argv = ['text_tables_oracle.py'] + sys.argv[1:]\n"
                       "runpy.run_path('tests/data/text_tables_oracle.py', run_name='__main__')\n";
  return kip::testing::RunPythonScript(script, args);
}

// Gives two lower-case digits per byte, 0xC3 becoming "c3", so a name holding blanks or line feeds
// stays one word on one line of the dump.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned, because a negative char would give an index before the digit
  // table for values of 0x80 and above.
  for (unsigned char c : s) out += digits[c >> 4], out += digits[c & 15];
  return out;
}

// The four tables of a font, read by their classes from the bytes a raw
// read keeps, inside a font whose maxp gives the glyph count.
struct FourTables {
  // Holds nothing but maxp. The post and cmap readers take the glyph count from the innermost
  // living font, so this object has to exist, with its count set, before they read.
  OpenTypeFont counts;
  NAMETable name;
  OS2Table os2;
  POSTTable post;
  CMAPTable cmap;
  uint16_t glyphs = 0;

  // Returns false when the raw read fails, when maxp is too short to hold a glyph count, or when
  // one of the four classes refuses its bytes. A table the font lacks is passed on as an empty
  // vector, because indexing the map creates one.
  bool Read(const std::vector<uint8_t>& source) {
    std::map<std::string, std::vector<uint8_t>> bytes;
    {
      // The raw font is gone before the tables read, so that the font of
      // the glyph count is the innermost one.
      IORamStream in(source.data(), static_cast<int64_t>(source.size()));
      // Lives in this inner block alone. The table bytes have to be copied out before the block
      // ends, as they belong to this font's tables.
      OpenTypeFont raw;
      if (!raw.ReadRaw(in)) return false;
      std::vector<uint32_t> tags;
      raw.Factory().Tags(tags);
      // The map key is the tag's four bytes, highest first, so 0x6D617870 becomes "maxp". Tables
      // that are not DefaultTable objects, or hold no data, are passed over.
      for (uint32_t tag : tags)
        if (auto* t = dynamic_cast<DefaultTable*>(raw.Find(tag, false)); t != nullptr && t->Data() != nullptr)
          bytes[std::string{char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)}].assign(
              t->Data(), t->Data() + t->DataSize());
    }
    // numGlyphs occupies bytes 4 and 5 of maxp, so six bytes are the least that can be read.
    if (bytes["maxp"].size() < 6) return false;
    glyphs = testing::Get16(bytes["maxp"], 4);
    // Has to come before the reads below: post compares its own count with this one, and cmap
    // drops glyphs beyond it.
    static_cast<MAXPTable*>(counts.Find(TagOf("maxp"), true))->SetNumGlyphs(glyphs);
    // The chain stops at the first refusal and leaves the later tables unread, so the object is of
    // use only after a true result.
    return testing::ReadBytes(name, bytes["name"]) && testing::ReadBytes(os2, bytes["OS/2"]) &&
           testing::ReadBytes(post, bytes["post"]) && testing::ReadBytes(cmap, bytes["cmap"]);
  }
};

// Puts the fields on one line in the order the oracle prints them. The two are compared as text,
// so a field added or moved here needs the same change in the script.
std::string Os2Line(const OS2Table& os2) {
  std::ostringstream out;
  const eng::OS2TABLE& o = os2.Fields();
  out << "os2 " << o.version << " " << o.xAvgCharWidth << " " << o.usWeightClass << " " << o.usWidthClass << " "
      << o.fsType;
  // Signed fields are gathered as int16_t so that a negative offset prints with its sign.
  for (int16_t v : {o.ySubscriptXSize, o.ySubscriptYSize, o.ySubscriptXOffset, o.ySubscriptYOffset,
                    o.ySuperscriptXSize, o.ySuperscriptYSize, o.ySuperscriptXOffset, o.ySuperscriptYOffset,
                    o.yStrikeoutSize, o.yStrikeoutPosition, o.sFamilyClass})
    out << " " << v;
  // Widened to int because a stream prints a uint8_t as a character.
  for (uint8_t p : o.panose) out << " " << int{p};
  for (uint32_t r : o.ulUnicodeRange) out << " " << r;
  // The vendor ID is four characters without a closing zero, so its length is given. Hex keeps a
  // blank in it from splitting the line.
  out << " " << Hex(std::string(o.achVendID, 4)) << " " << o.fsSelection << " " << o.usFirstCharIndex << " "
      << o.usLastCharIndex << " " << o.sTypoAscender << " " << o.sTypoDescender << " " << o.sTypoLineGap << " "
      << o.usWinAscent << " " << o.usWinDescent;
  // Later fields appear only from the version that brought them: two code page words from 1, five
  // fields from 2, two optical sizes from 5. Versions 3 and 4 have the same fields as 2.
  if (o.version >= 1) out << " " << o.ulCodePageRange[0] << " " << o.ulCodePageRange[1];
  if (o.version >= 2)
    out << " " << o.sxHeight << " " << o.sCapHeight << " " << o.usDefaultChar << " " << o.usBreakChar << " "
        << o.usMaxContext;
  if (o.version >= 5) out << " " << o.usLowerOpticalPointSize << " " << o.usUpperOpticalPointSize;
  out << "\n";
  return out.str();
}

// Writes the name lines, the OS/2 line, the post line, then a line per code and per mapped glyph.
// ExpectSameLines pairs lines by position, so this order is shared with the oracle. The name table
// is not const because choosing a platform, encoding and language changes its selection.
std::string Dump(NAMETable& name, const OS2Table& os2, const POSTTable& post, const CMAPTable& cmap,
                 uint16_t glyphs) {
  std::ostringstream out;
  // Macintosh Roman English, Windows English and Windows Japanese. A font without one of them
  // still gets its lines, since GetName can fall back to other records, and the oracle has to
  // apply the same rule.
  for (auto [p, e, l] : {std::tuple{1, 0, 0}, std::tuple{3, 1, 1033}, std::tuple{3, 1, 1041}}) {
    name.SetPlatform(static_cast<uint16_t>(p));
    name.SetEncoding(static_cast<uint16_t>(e));
    name.SetLanguage(static_cast<uint16_t>(l));
    // 22 is the highest ID that GetName answers.
    for (uint16_t id = 0; id <= 22; ++id) {
      std::string text;
      // A dash marks a name that was not found. The condition is evaluated first, so text is
      // already filled when Hex reads it.
      out << "name " << p << " " << e << " " << l << " " << id << " " << (name.GetName(id, text) ? Hex(text) : "-")
          << "\n";
    }
  }
  out << Os2Line(os2);
  // Large enough for the longest line: eight hex digits, three numbers of up to 11 characters and
  // one of up to 10, with the blanks, come to 62 characters including the closing zero.
  char header[80];
  std::snprintf(header, sizeof header, "post %08x %d %d %d %u\n", post.Version(), post.GetItalicAngle(),
                post.GetUnderlinePosition(), post.GetUnderlineThickness(), post.GetFixedPitch());
  out << header;
  // The set merges the codes of all subtables, each once and in rising order. One line per code is
  // enough because GlyphForCode searches beyond the current subtable.
  std::set<uint32_t> codes;
  for (int32_t i = 0; i < cmap.SubtableCount(); ++i)
    for (const auto& [code, glyph] : cmap.Subtable(i).glyphByCode) codes.insert(code);
  // The number base stays set on the stream, so codes print in hex from here on and each glyph
  // number has to switch to decimal and back.
  out << std::hex;
  for (uint32_t code : codes) out << "code " << code << " " << std::dec << cmap.GlyphForCode(code) << std::hex << "\n";
  for (uint32_t g = 0; g < glyphs; ++g) {
    std::vector<uint32_t> found;
    // Glyphs that no code reaches get no line at all.
    if (!cmap.CodesForGlyph(static_cast<uint16_t>(g), found)) continue;
    out << "glyph " << std::dec << g << std::hex;
    for (uint32_t c : found) out << " " << c;
    out << "\n";
  }
  return out.str();
}

// Compares two texts line by line. The first five differences are printed and the rest only
// counted, so one shifted line in a large font does not flood the log.
void ExpectSameLines(const std::string& mine, const std::string& theirs) {
  std::istringstream a(mine), b(theirs);
  std::string x, y;
  int differences = 0;
  size_t lines = 0;
  while (true) {
    const bool more = static_cast<bool>(std::getline(a, x));
    // Both streams are read in each round before either result is tested, which keeps the two
    // texts in step.
    const bool theirsMore = static_cast<bool>(std::getline(b, y));
    if (!more && !theirsMore) break;
    ++lines;
    // The counter rises only for lines that differ, because the right side is not evaluated when
    // they are equal.
    if (x != y && ++differences <= 5) ADD_FAILURE() << "mine: " << x << "\ntheirs: " << y;
    // Once one text has ended the remaining lines have no partner, so the comparison stops.
    if (!more || !theirsMore) break;
  }
  EXPECT_EQ(differences, 0);
  // Keeps a nearly empty dump from passing. The names give 3 * 23 = 69 lines, and OS/2 and post
  // one each, so 71 lines arise without a single mapping; more than 100 means that codes or glyphs
  // were compared.
  EXPECT_GT(lines, 100u);
}

// Gives each test a temporary folder of its own, since GoogleTest builds a new fixture object per
// test, and demands fontTools, on which the oracle depends.
class TextTableFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    // A fatal failure here keeps the test body from running, so no test writes to a folder that
    // was not made.
    ASSERT_TRUE(made_.ok());
    folder_ = made_.path();
  }
  // Only joins the names; the file itself is made by whoever writes to it.
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // Owns the folder, whereas folder_ is merely a copy of its path.
  const ::kip::testing::TempFolder made_{"kip_otf_text_"};
  fs::path folder_;
  // Path of ots-sanitize, filled by the one test that runs it.
  std::string ots_;
};

// Each font goes through the table classes and through fontTools, and the two dumps have to agree
// line for line.
TEST_F(TextTableFonts, FourFontsAsFontToolsReadsThem) {
  for (const char* file : {"LiberationSans-Regular.ttf", "DejaVuSans.ttf", "NimbusSans-Regular.otf"}) {
    SCOPED_TRACE(file);
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    FourTables t;
    // Has to stop the test, as a dump of tables that were not read would only bury the cause under
    // differences.
    ASSERT_TRUE(t.Read(FileBytes(path)));
    ExpectSameLines(Dump(t.name, t.os2, t.post, t.cmap, t.glyphs), Oracle({"dump", path}));
  }
}

// Splits at line feeds. A closing line feed adds no empty entry, "a" and "b" each with one giving
// two lines, so the size equals the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Binary mode keeps bytes of value 10 from being turned into other line ends. The file is closed
// on return, so another program can open it straight away.
void SaveBytes(const std::string& path, IORamStream& s) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(s.Data()), static_cast<std::streamsize>(s.Size()));
}

// Replaces two tables of a real font and has the result judged three ways: ots-sanitize must
// accept it, fontTools must find the names and subtables that were set, and this library must read
// it back as fontTools does.
TEST_F(TextTableFonts, WrittenIntoDejaVuSans) {
  KIP_REQUIRE_TOOL(ots_, "ots-sanitize");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  const std::vector<uint8_t> source = FileBytes(path);
  FourTables read;
  ASSERT_TRUE(read.Read(source));
  const int32_t windows = read.cmap.FindSubtable(3, 1);
  ASSERT_GE(windows, 0);
  // A reference into the table inside read, used down to the end of the test, so read must stay
  // alive and its cmap unchanged.
  const auto& map = read.cmap.Subtable(windows).glyphByCode;
  // The count of one extra code expected in the format 12 subtable depends on this code being new
  // to the map.
  ASSERT_EQ(map.count(0x1D11E), 0u);

  IORamStream in(source.data(), static_cast<int64_t>(source.size()));
  OpenTypeFont font;
  // A raw read keeps tables as bytes, so the font's other tables do not pass through the classes
  // of this library.
  ASSERT_TRUE(font.ReadRaw(in));
  // The (3,1) map rebuilt mapping by mapping, plus U+1D11E.
  auto cmap = std::make_unique<CMAPTable>();
  // The true makes the new subtable current, which is where AddMapping puts its codes.
  cmap->AddSubtable(3, 1, true);
  // AddMapping takes the glyph first, the reverse of the map's order.
  for (const auto& [code, glyph] : map) cmap->AddMapping(glyph, code);
  // The wide code borrows the glyph of "A". Format 4 cannot hold it, so writing has to add a
  // (3,10) subtable.
  cmap->AddMapping(map.at(0x41), 0x1D11E);
  // This pair is for bookkeeping and must not reach the file; the exact number of lines expected
  // from the oracle would show it.
  cmap->AddSubtable(4, kCmapAny, false);
  // Names: Macintosh Roman, Japanese under Macintosh script 1, Windows.
  auto name = std::make_unique<NAMETable>();
  struct Set {
    uint16_t p, e, l, id;
    const char* text;
  };
  // Listed by platform, encoding, language and ID, because the results are compared by position.
  // The last character of "Kip Sans Book" lies above U+FFFF and so needs a surrogate pair in the
  // stored UTF-16.
  const std::vector<Set> names = {{1, 0, 0, 1, "Kip Sans \xC3\xA9"},  {1, 0, 0, 2, "Book"},
                                  {1, 1, 11, 1, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
                                  {3, 1, 1033, 1, "Kip Sans \xC3\xA9"}, {3, 1, 1033, 2, "Book"},
                                  {3, 1, 1033, 4, "Kip Sans Book \xF0\x9D\x84\x9E"},
                                  {3, 1, 1041, 1, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}};
  for (const Set& n : names) {
    // SetName files the text under the current selection, so all three parts are set before it.
    name->SetPlatform(n.p), name->SetEncoding(n.e), name->SetLanguage(n.l);
    name->SetName(n.id, n.text);
  }
  // Ownership passes to the font here, leaving cmap and name empty.
  font.Factory().Insert(std::move(cmap));
  font.Factory().Insert(std::move(name));
  IORamStream out;
  ASSERT_TRUE(font.Write(out));
  const std::string written = Path("written.ttf");
  SaveBytes(written, out);
  bool ok = false;
  // The quotes keep blanks in either path from splitting the command.
  kip::testing::RunCommand("'" + ots_ + "' '" + written + "'", &ok);
  EXPECT_TRUE(ok) << "ots-sanitize refused the written font";

  // fontTools decodes every name as set, the records sorted (as listed).
  std::vector<std::string> expected;
  for (const Set& n : names)
    expected.push_back("record " + std::to_string(n.p) + " " + std::to_string(n.e) + " " + std::to_string(n.l) +
                       " " + std::to_string(n.id) + " " + Hex(n.text));
  const std::vector<std::string> theirs = Lines(Oracle({"written", written}));
  // Two lines beyond the names, one for each cmap subtable expected. Stopping here on a mismatch
  // keeps the indexing below in range.
  ASSERT_EQ(theirs.size(), names.size() + 2);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(theirs[i], expected[i]);
  // Platform, encoding, format and number of codes. The wide code is missing from (3,1), so its
  // count is that of the source, while (3,10) repeats those codes and has one more.
  EXPECT_EQ(theirs[names.size()], "cmap 3 1 4 " + std::to_string(map.size()));
  EXPECT_EQ(theirs[names.size() + 1], "cmap 3 10 12 " + std::to_string(map.size() + 1));
  // The written font read back equals what fontTools reads from it.
  FourTables back;
  ASSERT_TRUE(back.Read(FileBytes(written)));
  EXPECT_EQ(back.cmap.Subtable(back.cmap.FindSubtable(3, 1)).glyphByCode.count(0x1D11E), 0u);
  // Found although (3,1) lacks the code, because the look-up also reaches the (3,10) subtable.
  EXPECT_EQ(back.cmap.GlyphForCode(0x1D11E), map.at(0x41));
  ExpectSameLines(Dump(back.name, back.os2, back.post, back.cmap, back.glyphs), Oracle({"dump", written}));
}

// Puts an OS/2 table of each length into a real font and checks that fontTools sees the same
// fields and that the stored length fits the version.
TEST_F(TextTableFonts, Os2VersionsAsFontToolsReadsThem) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  const std::vector<uint8_t> source = FileBytes(path);
  FourTables read;
  ASSERT_TRUE(read.Read(source));
  // The lengths grow with the fields: 78 + 8 for two code page words is 86, 10 more for five
  // fields is 96, and 4 more for the optical sizes is 100.
  for (auto [version, length] : {std::pair{0, 78}, std::pair{1, 86}, std::pair{2, 96}, std::pair{5, 100}}) {
    SCOPED_TRACE(version);
    // DejaVu's values (version 1), cut or filled to the version's length.
    std::vector<uint8_t> bytes = testing::Written(read.os2);
    // Also removes the padding that Written may leave after the 86 bytes of version 1.
    bytes.resize(static_cast<size_t>(length));
    // Fills the added fields with values that differ from each other: bytes 86 and 87 become 0x56
    // and 0x57, so sxHeight is 0x5657 = 22103. Versions 0 and 1 end before this point.
    for (size_t i = 86; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    bytes[0] = 0, bytes[1] = static_cast<uint8_t>(version);
    IORamStream in(source.data(), static_cast<int64_t>(source.size()));
    OpenTypeFont font;
    ASSERT_TRUE(font.ReadRaw(in));
    auto os2 = std::make_unique<OS2Table>();
    ASSERT_TRUE(testing::ReadBytes(*os2, bytes));
    // Taken before the table is moved into the font, after which os2 is empty.
    const std::string mine = Os2Line(*os2);
    font.Factory().Insert(std::move(os2));
    IORamStream out;
    ASSERT_TRUE(font.Write(out));
    const std::string written = Path("os2_" + std::to_string(version) + ".ttf");
    SaveBytes(written, out);
    const std::vector<std::string> theirs = Lines(Oracle({"os2", written}));
    ASSERT_EQ(theirs.size(), 2u);
    // Lines removed the line feed that Os2Line ends with, so it is put back.
    EXPECT_EQ(theirs[0] + "\n", mine);
    EXPECT_EQ(theirs[1], "length " + std::to_string(length));
  }
}

// Has two feature file compilers read the text that WriteFeatureText produces, and compares the
// OS/2 values each of them arrives at with the fields set here.
TEST_F(TextTableFonts, FeatureBlockCompiledByFeaLibAndMakeotf) {
  std::string tx, makeotf;
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(makeotf, "makeotfexe");
  // Ranges as a table read them, the rest through the setters.
  std::vector<uint8_t> bytes(96, 0);
  bytes[1] = 4;
  // The Unicode ranges start at byte 42 with the highest byte of each word first. Byte 45
  // therefore holds bits 0 to 7, and byte 46 bits 56 to 63, where 0x02 is bit 57.
  bytes[45] = 0x03, bytes[46] = 0x02;  // Unicode bits 0, 1, 57
  bytes[81] = 0x01, bytes[79] = 0x02;  // code pages 1252, 932
  OS2Table os2;
  ASSERT_TRUE(testing::ReadBytes(os2, bytes));
  const uint8_t panose[10] = {2, 0x80, 3, 4, 5, 6, 7, 8, 9, 10};
  // The second value is above 127, so it would come out negative if it were written as a signed
  // byte.
  os2.SetPanose(panose);
  os2.SetFsType(8);
  os2.SetTypoAscender(750), os2.SetTypoDescender(-250), os2.SetTypoLineGap(90);
  os2.SetWinAscent(900), os2.SetWinDescent(286);  // makeotfexe takes values up to 32767
  os2.SetXHeight(500), os2.SetCapHeight(700);
  os2.SetWeightClass(700), os2.SetWidthClass(3);
  os2.SetVendorID(0x4B495000);  // "KIP" and a zero byte, written as a blank
  IORamStream text;
  ASSERT_TRUE(os2.WriteFeatureText(text));
  const std::string fea = Path("os2.fea");
  SaveBytes(fea, text);
  // The expected line is built from the fields the table holds, apart from the vendor, which is
  // spelled out because its zero byte turns into 0x20 in the text.
  const eng::OS2TABLE& o = os2.Fields();
  std::ostringstream expected;
  expected << "fea " << o.fsType;
  for (uint8_t p : o.panose) expected << " " << int{p};
  for (uint32_t r : o.ulUnicodeRange) expected << " " << r;
  expected << " " << o.ulCodePageRange[0] << " " << o.ulCodePageRange[1] << " " << o.sTypoAscender << " "
           << o.sTypoDescender << " " << o.sTypoLineGap << " " << o.usWinAscent << " " << o.usWinDescent << " "
           << o.sxHeight << " " << o.sCapHeight << " " << o.usWeightClass << " " << o.usWidthClass << " 4b495020";
  const std::vector<std::string> theirs = Lines(Oracle({"fea", fea, tx, makeotf}));
  // One line per compiler, feaLib first.
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(theirs[0], expected.str()) << "feaLib";
  EXPECT_EQ(theirs[1], expected.str()) << "makeotfexe";
}

// Reads one font of a collection through OpenTypeFont::Read, so the tables come from the container
// and maxp is the font's own, without the helper structure used above.
TEST_F(TextTableFonts, CjkMemberThroughTheContainer) {
  std::string collection;
  KIP_REQUIRE_FONT(collection, "NotoSansCJK-Regular.ttc");
  const std::string member = Path("cjk0.otf");
  // Run for the file it writes, not for its output.
  Oracle({"member", collection, member});
  const std::vector<uint8_t> source = FileBytes(member);
  IORamStream in(source.data(), static_cast<int64_t>(source.size()));
  OpenTypeFont font;
  ASSERT_TRUE(font.Read(in));
  auto* name = font.Factory().FindAs<NAMETable>(TagOf("name"));
  auto* os2 = font.Factory().FindAs<OS2Table>(TagOf("OS/2"));
  auto* post = font.Factory().FindAs<POSTTable>(TagOf("post"));
  auto* cmap = font.Factory().FindAs<CMAPTable>(TagOf("cmap"));
  auto* maxp = font.Factory().FindAs<MAXPTable>(TagOf("maxp"));
  // One check for five pointers, each of which is null if the table is absent or of another class.
  ASSERT_TRUE(name && os2 && post && cmap && maxp);
  int formats = 0;
  // Format 4 sets bit 1, format 12 sets bit 2 and other formats set nothing, so a sum of 3 proves
  // that both kinds are present and the dump covers both readers.
  for (int32_t i = 0; i < cmap->SubtableCount(); ++i)
    formats |= cmap->Subtable(i).format == 4 ? 1 : cmap->Subtable(i).format == 12 ? 2 : 0;
  EXPECT_EQ(formats, 3);
  ExpectSameLines(Dump(*name, *os2, *post, *cmap, maxp->NumGlyphs()), Oracle({"dump", member}));
}

}  // namespace
}  // namespace otf
