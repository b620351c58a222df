// The 'CFF ' table on installed fonts, fontTools' cffLib as the oracle
// (tests/data/cff_oracle.py, one cached run per font): every DICT, INDEX,
// glyph name, Font DICT and width of the 35 URW base fonts and of member 0
// of Noto Sans CJK; and Nimbus Sans written again from its desubroutinised
// programs, read back by fontTools, tx and OTS, its ink equal to the
// source's under FreeType.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/otf/cff_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/testing/files.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace otf {
namespace {

namespace fs = std::filesystem;

// Checks the CFF reader and writer against outside programs on real fonts. The first test turns a
// parsed table into text with Dump and compares it with the text the Python script prints for the
// same font. The second goes the other way: Build makes a table from the script's token lines,
// WriteFont puts it into a copy of the source font, and several readers then judge the result.
// Oracle runs the script for both, so the line formats here and in the script must change
// together.
const char* const kScript = "tests/data/cff_oracle.py";

std::vector<uint8_t> FileBytes(const std::string& path) { return ::kip::testing::ReadFileBytes(path); }

// The oracle's answer to one command (cached by script, inputs and command).
std::string Oracle(const std::vector<std::string>& arguments, const std::vector<std::string>& inputs) {
  // Arguments are wrapped in single quotes for the shell, so a path may hold spaces but no single
  // quote.
  std::string command = std::string("'") + kip::testing::Python() + "' " + kScript;
  for (const std::string& a : arguments) command += " '" + a + "'";
  std::vector<std::string> all = inputs;
  // The script counts as an input of its own run, beside the fonts the caller names.
  all.push_back(kScript);
  std::string output, error;
  EXPECT_TRUE(kip::testing::CachedOracleRun(command, all, &output, &error)) << error;
  return output;
}

// Ten significant digits without trailing zeros: 600.0 prints as 600 and 0.039625 as itself. An
// integer and a real operand of equal value therefore give the same text.
std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// Writes one line per operator in the order of Entries(), for example "top 5 -10 -20 500 700". An
// operator without operands still gets its line, ending in the space after the code.
void DictLines(std::string& out, const std::string& prefix, const Type1Dict& dict) {
  for (const auto& [code, list] : dict.Entries()) {
    out += prefix + " " + std::to_string(code) + " ";
    for (size_t i = 0; i < list.size(); ++i) out += (i ? " " : "") + Num(list[i].AsReal());
    out += "\n";
  }
}

void IndexLine(std::string& out, const std::string& name, const IndexData* index) {
  // A null index prints like an empty one, with count 0 and no lengths, so the comparison does not
  // tell the two apart.
  const uint32_t n = index ? index->Count() : 0;
  out += "index " + name + " " + std::to_string(n) + " ";
  for (uint32_t i = 0; i < n; ++i) out += (i ? " " : "") + std::to_string(index->ItemLength(i));
  out += "\n";
}

// The table in the oracle's dump format.
std::string Dump(const CFFTable& table) {
  std::string out = "names";
  for (uint32_t i = 0; i < table.FontCount(); ++i) out += " " + table.FontAt(i)->Name();
  out += "\n";
  IndexLine(out, "gsubrs", &table.GlobalSubrs());
  out += "strings " + std::to_string(table.GetStrings().CustomCount()) + "\n";
  for (uint32_t f = 0; f < table.FontCount(); ++f) {
    const CFFFont& font = *table.FontAt(f);
    DictLines(out, "top", *font.TopDict());
    IndexLine(out, "charstrings", &font.CharStrings());
    // The pointer is tested because a font may have no Private DICT of its own; a CID-keyed font
    // keeps them in its Font DICTs, which the loop below prints.
    if (font.PrivateDict() != nullptr) {
      DictLines(out, "private", *font.PrivateDict());
      IndexLine(out, "subrs", &font.LocalSubrs());
    }
    for (uint32_t i = 0; i < font.FDCount(); ++i) {
      const std::string n = std::to_string(i);
      DictLines(out, "fd" + n, *font.FDDict(i));
      if (font.FDPrivate(i) != nullptr) {
        DictLines(out, "fdprivate" + n, *font.FDPrivate(i));
        IndexLine(out, "fdsubrs" + n, font.FDSubrs(i));
      }
    }
    std::string name;
    char line[300];
    for (uint32_t g = 0; g < font.CharStrings().Count(); ++g) {
      font.GlyphName(g, name);
      uint32_t fd = 0;
      // A glyph for which FDSelect has no answer is shown as -1, which cannot be mistaken for Font
      // DICT 0.
      const int shown = font.GetFDSelect().FDOfGlyph(g, fd) ? int(fd) : -1;
      std::snprintf(line, sizeof line, "glyph %u %s %d %s %s\n", g, name.c_str(), shown,
                    Num(font.DefaultWidthX(g)).c_str(), Num(font.NominalWidthX(g)).c_str());
      out += line;
    }
  }
  return out;
}

// The first line where two texts differ.
std::string FirstDifference(const std::string& a, const std::string& b) {
  // Walks both texts in step and returns an empty string when they agree to the end.
  std::istringstream x(a), y(b);
  std::string p, q;
  for (int line = 1;; ++line) {
    const bool more = bool(std::getline(x, p)), more2 = bool(std::getline(y, q));
    if (!more && !more2) return "";
    // Comparing the two flags as well catches a text that ends early where the other goes on with
    // an empty line. Lines are cut to 300 characters to keep the message readable.
    if (p != q || more != more2) return "line " + std::to_string(line) + ":\n  ours:   " + p.substr(0, 300) + "\n  theirs: " + q.substr(0, 300);
  }
}

// The 'CFF ' table of the sfnt that starts at `start` of the bytes.
bool ReadCff(const std::vector<uint8_t>& bytes, uint32_t start, CFFTable& table) {
  // A read past the end gives 0 instead of failing, so a cut-off directory record simply does not
  // match the tag.
  auto u32 = [&](size_t at) {
    return at + 4 <= bytes.size() ? (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                                        (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3]
                                  : 0u;
  };
  const uint32_t count = start + 6 <= bytes.size() ? (uint32_t{bytes[start + 4]} << 8) | bytes[start + 5] : 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The sfnt header takes 12 bytes and each directory record 16, so the third record lies at
    // start + 44. A record holds tag, checksum, offset and length, in that order.
    const size_t record = start + 12 + 16 * size_t{i};
    if (u32(record) != TagOf("CFF ")) continue;
    table.SetEntry(u32(record + 4), u32(record + 8), u32(record + 12));
    // The stream covers the whole file, not the part from start on, because table offsets count
    // from the beginning of the file, in a collection too.
    IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    return table.Read(stream);
  }
  return false;
}

TEST(CffFonts, EveryDictIndexNameAndWidthEqualsFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string folder;
  KIP_REQUIRE_FONT_FOLDER(folder, "urw-base35");
  std::vector<std::string> fonts = kip::testing::FamilyFontFiles("urw-base35", {".otf"});
  ASSERT_EQ(fonts.size(), 35u);
  std::string cjk;
  KIP_REQUIRE_FONT(cjk, "NotoSansCJK-Regular.ttc");
  // The suffix tells the script which member of the collection to open; the loop cuts it off again
  // to get the file path.
  fonts.push_back(cjk + "#0");
  for (const std::string& font : fonts) {
    SCOPED_TRACE(font);
    const std::string path = font.substr(0, font.find('#'));
    const std::vector<uint8_t> bytes = FileBytes(path);
    uint32_t start = 0;
    // In a collection the offset of member 0 is the big-endian number at bytes 12 to 15, after the
    // tag, the version and the font count. A plain font starts at 0.
    if (font.find('#') != std::string::npos) start = (uint32_t{bytes[12]} << 24) | (uint32_t{bytes[13]} << 16) | (uint32_t{bytes[14]} << 8) | bytes[15];
    CFFTable table;
    ASSERT_TRUE(ReadCff(bytes, start, table));
    const std::string expected = Oracle({"dump", font}, {path});
    const std::string ours = Dump(table);
    // Compared as a bool, so a failure prints the first differing line and not two whole dumps.
    EXPECT_TRUE(ours == expected) << FirstDifference(ours, expected);
  }
}

// Nimbus Sans's charstrings as token lines, its names and DICT values set
// through the API, the table inside the source font's other tables.
class CffWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    KIP_REQUIRE_FONT(source_, "NimbusSans-Regular.otf");
    ASSERT_TRUE(made_.ok());
    folder_ = made_.path();
  }

  // Turns pairs of hex digits into bytes: "4b6970" gives "Kip". In this form a string with spaces
  // stays one word on its line.
  static std::string FromHex(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
  }

  // Builds the font's CFF from the oracle's lines; the values' lines.
  std::unique_ptr<CFFTable> Build(const std::string& lines, uint32_t* glyphs, std::string* values) {
    auto table = std::make_unique<CFFTable>();
    auto font = std::make_unique<CFFFont>("NimbusSans-Regular");
    // The Top DICT has to exist before the first "top" line, which writes into it through
    // TopDict().
    font->SetTopDict(std::make_unique<TopDict>());
    std::istringstream in(lines);
    // Private values wait here until all lines are read and are applied just before the
    // charstrings are prepared.
    std::vector<std::pair<uint32_t, std::vector<DictOperand>>> privates;
    uint32_t n = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string kind, word;
      words >> kind;
      if (kind == "top" || kind == "private") {
        *values += line + "\n";
        uint32_t code = 0;
        words >> code;
        std::vector<DictOperand> operands;
        while (words >> word) {
          // This test must come before the search for '.', 'e' or 'E', because hex digits may
          // include an 'e'.
          if (word[0] == 'x') {
            uint32_t sid = 0;
            table->AddString(FromHex(word.substr(1)), sid);
            // The operand is the SID that this table gives the string, which need not be the
            // number used in the source font.
            operands.emplace_back(int32_t(sid), false);
          } else if (word.find_first_of(".eE") != std::string::npos) {
            // A point or an exponent marks a real, and other words become integers, so 3.0 and 3
            // arrive as different operand types.
            operands.emplace_back(std::stod(word));
          } else {
            operands.emplace_back(std::stoi(word), false);
          }
        }
        if (kind == "top") {
          for (uint32_t i = 0; i < operands.size(); ++i) font->TopDict()->SetAt(code, operands[i], i);
        } else {
          privates.emplace_back(code, operands);
        }
      } else if (kind == "g") {
        std::string name;
        words >> name;
        // The first "g" line is glyph 0, whose name is skipped because a CFF charset leaves out
        // .notdef. The lines must come in glyph order, since the SIDs are appended as they arrive.
        if (n++ != 0) {
          uint32_t sid = 0;
          table->AddString(name, sid);
          font->AppendCharsetSID(static_cast<uint16_t>(sid));
        }
        while (words >> word) {
          // The first letter picks the token: o21 is operator 21, f32768 is the 16.16 value 0.5,
          // and a bare number is an integer operand.
          if (word[0] == 'o') font->AppendToken(CharstringToken::Op(static_cast<uint32_t>(std::stoul(word.substr(1)))));
          else if (word[0] == 'f') font->AppendToken(CharstringToken::Fixed(std::stoi(word.substr(1))));
          else font->AppendToken(CharstringToken::Number(std::stoi(word)));
        }
      }
    }
    for (const auto& [code, operands] : privates) font->SetPrivateArray(operands, code);
    // Comes after the last token, with n counting the "g" lines, so that the queued tokens can be
    // divided among that many glyphs.
    font->PrepareCharStrings(n);
    *glyphs = n;
    table->AddFont(std::move(font));
    return table;
  }

  // The source font with its 'CFF ' replaced; the path written.
  std::string WriteFont(std::unique_ptr<CFFTable> table, const std::string& name) {
    const std::vector<uint8_t> bytes = FileBytes(source_);
    IORamStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    OpenTypeFont font;
    EXPECT_TRUE(font.ReadRaw(in));
    // The old table goes first, so the font holds one 'CFF ' table when the new one is inserted.
    font.Factory().Remove(TagOf("CFF "));
    font.Factory().Insert(std::move(table));
    IORamStream out;
    EXPECT_TRUE(font.Write(out));
    const std::string path = (folder_ / name).string();
    // The temporary ofstream closes at the end of this statement, so the file is complete before
    // another program opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.Data()), out.Size());
    return path;
  }

  std::string source_;
  const ::kip::testing::TempFolder made_{"kip_cff_write_"};
  fs::path folder_;
};

TEST_F(CffWrite, NimbusSansFromItsProgramsReadsBackEverywhere) {
  const std::string programs = Oracle({"programs", source_, "100000"}, {source_});
  uint32_t glyphs = 0;
  std::string values;
  std::unique_ptr<CFFTable> table = Build(programs, &glyphs, &values);
  ASSERT_EQ(glyphs, 855u);
  const std::string written = WriteFont(std::move(table), "nimbus.otf");

  // fontTools: every program equal, the same DICT values.
  const std::string compared = Oracle({"compare", source_, written, "100000"}, {source_, written});
  EXPECT_NE(compared.find("glyphs 855 855\ndifferent 0 \n"), std::string::npos) << compared.substr(0, 300);
  std::istringstream want(values);
  // Each DICT line that Build consumed must turn up in the comparison's answer, so a value lost in
  // writing fails by name.
  for (std::string line; std::getline(want, line);) EXPECT_NE(compared.find(line + "\n"), std::string::npos) << line;

  // tx and OTS accept it.
  std::string tx, ots;
  KIP_REQUIRE_TOOL(tx, "tx");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  bool ok = false;
  // The dump itself is thrown away; what counts is whether tx ran through.
  kip::testing::RunCommand("'" + tx + "' -dcf '" + written + "' >/dev/null 2>&1", &ok);
  EXPECT_TRUE(ok) << "tx -dcf refused the font";
  kip::testing::RunCommand("'" + ots + "' '" + written + "' '" + (folder_ / "ots.otf").string() + "'", &ok);
  EXPECT_TRUE(ok) << "ots-sanitize refused the font";

  // Our reader gives the names back.
  const std::vector<uint8_t> bytes = FileBytes(written);
  CFFTable reread;
  ASSERT_TRUE(ReadCff(bytes, 0, reread));
  std::string name;
  reread.FontAt(0)->GlyphName(34, name);
  EXPECT_EQ(name, "A");

  // FreeType's ink of every glyph at 64 ppem equals the source's.
  kip::testing::FreeTypeArea a(source_), b(written);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a.GlyphCount(), b.GlyphCount());
  // Pixels per font unit: with 1000 units per em this is 0.064. The same scale serves both fonts.
  const double scale = 64.0 / a.UnitsPerEm();
  int worse = 0;
  for (int g = 0; g < a.GlyphCount(); ++g) {
    const std::vector<uint8_t> x = a.Render(g, scale, 24, 24, 112, 112), y = b.Render(g, scale, 24, 24, 112, 112);
    // Anything short of identical ink counts, and the loop goes on, so a failure tells how many
    // glyphs differ.
    if (kip::testing::InkIoU(x, y) != 1.0) ++worse;
  }
  EXPECT_EQ(worse, 0);
}

}  // namespace
}  // namespace otf
