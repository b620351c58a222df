// Hint text: write and read back, the words and counts a file may hold,
// files that are no files, failed writes, and re-targeting a program to
// another font's zones and stems.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tth_support.h"

namespace eng {
namespace {

using tthtest::AddProgram;
using tthtest::AddStem;
using tthtest::AddZone;
using tthtest::MakeFont;
using tthtest::MakeGlyph;
using tthtest::Program;

// A fresh directory for each test, removed with its contents by the destructor, also when an
// ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/kip_tthtext_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAllTthHintText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next read. Binary mode keeps the line ends as given.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The interpreter is attached to the font and the glyph, so it is declared last and destroyed
// first. Zones and stems are in the font before Attach.
struct Fixture {
  std::unique_ptr<FONT> font = MakeFont();
  std::unique_ptr<GLYPH> glyph = MakeGlyph({{{10, -5}, {10, 705}, {90, 705}, {90, -5}}}, 400);
  TTH_INTERPRETER in;
  Fixture() {
    AddZone(font->tt.bottomZones, 0, 15);
    AddZone(font->tt.topZones, 700, 12);
    AddStem(font->tt.stemsH, 70, {20, 30, 40, 50});
    AddStem(font->tt.stemsV, 80, {18, 28, 38, 48});
    in.Attach(font.get(), glyph.get());
    // Each command is its kind followed by its operands; in hint text the kind becomes a word, so
    // 7 0 0 is written as AH 0 0 and 21 2 -1 9 12 as MDV 2 -1 9 12.
    AddProgram(in, "7 0 0; 3 0 3 0 0; 2 0 0; 1 1 0; 14 2 0 1 -1; 21 2 -1 9 12; 23 1 2 10 10");
  }
};

TEST(TthHintText, WriteThenRead) {
  TempDir dir;
  Fixture f;
  const std::string path = dir / "A.txt";
  std::string error;
  ASSERT_TRUE(f.in.WriteHintText(path, &error)) << error;
  const std::string text = ReadAllTthHintText(path);
  // Six points: the four corners and the side bearing and advance points.
  EXPECT_EQ(text.substr(0, 18), "6 POINTS\n10 -5 17\n");
  EXPECT_NE(text.find("\n1 TOPZONES\n700 12\n"), std::string::npos);
  EXPECT_NE(text.find("\n7 PROGRAM\nAH 0 0\nSLH 0 3 0 0\nAB 0 0\nAT 1 0\nIV 2 0 1 -1\nMDV 2 -1 9 12\nDV 1 2 10 10\n"),
            std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // This interpreter has neither font nor glyph, so all that is checked on it comes from the file.
  TTH_INTERPRETER back;
  ASSERT_EQ(back.ReadHintText(path, &error), kTthTextOk) << error;
  EXPECT_EQ(Program(back), Program(f.in));
  ASSERT_EQ(back.topZonesFU.size(), 1u);
  EXPECT_EQ(back.topZonesFU[0].position, 700);
  EXPECT_EQ(back.topZonesFU[0].height, 12);
  ASSERT_EQ(back.bottomZonesFU.size(), 1u);
  EXPECT_EQ(back.bottomZonesFU[0].height, 15);
  ASSERT_EQ(back.stemsVFU.size(), 1u);
  EXPECT_EQ(back.stemsVFU[0].width, 80);
  EXPECT_EQ(back.PointCount(), 6);
  // The file holds font units, the interpreter 1/64 of them: 705 becomes 45120.
  EXPECT_EQ(back.base[1].y, 705 * 64);

  // Read into the interpreter of the same glyph: the font's stems keep
  // their thresholds; any line end reads.
  std::string crlf;
  // Two variants of the same text: every line end as CR LF, then as a lone CR.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& t : {crlf, [&] {
         std::string cr = text;
         for (char& c : cr) c = c == '\n' ? '\r' : c;
         return cr;
       }()}) {
    WriteAll(path, t);
    Fixture g;
    // Cleared so that the program compared below can only come from the file.
    g.in.Clear();
    ASSERT_EQ(g.in.ReadHintText(path, &error), kTthTextOk) << error;
    EXPECT_EQ(Program(g.in), Program(f.in));
    // 18 is the first threshold the fixture gave its vertical stem.
    EXPECT_EQ(g.in.stemsVFU[0].thresholds[0], 18);
  }
}

TEST(TthHintText, BadFiles) {
  TempDir dir;
  Fixture f;
  const std::string good = f.in.HintText();
  // Changes the first match only. A pattern no longer in the text makes std::string::replace
  // throw, so a case cannot quietly test the unchanged file.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Each case makes one change to a good file. The NUL case gives its length of 7, since a plain
  // literal would end at the NUL. Lower case is the one variant that is accepted.
  const struct {
    const char* what;
    std::string text;
    int result;
  } cases[] = {
      {"an unknown word", replace("AH 0 0", "XYZ 0 0"), kTthTextUnknownWord},
      {"a kind without a class", replace("AH 0 0", "PGH 0 0"), kTthTextNoCommandClass},
      {"null", replace("AH 0 0", "null 0 0"), kTthTextNoCommandClass},
      {"lower case", replace("AH 0 0", "ah 0 0"), kTthTextOk},
      {"rgh is kind 11", replace("AH 0 0", "RGH 0 0"), kTthTextNoCommandClass},
      {"a short command", replace("AH 0 0", "AH 0"), kTthTextMalformed},
      {"a short point", replace("10 -5 17", "10 -5"), kTthTextMalformed},
      {"a count of 10^9", replace("7 PROGRAM", "1000000000 PROGRAM"), kTthTextMalformed},
      {"a negative count", replace("1 TOPZONES", "-1 TOPZONES"), kTthTextMalformed},
      {"a NUL byte", replace("AH 0 0", std::string("AH 0\0 0", 7)), kTthTextMalformed},
      {"a number too large", replace("700 12", "70000 12"), kTthTextMalformed},
      {"a 1 MB line", replace("AH 0 0", "AH 0 " + std::string(1 << 20, '1')), kTthTextMalformed},
      {"another point count", replace("6 POINTS\n10 -5 17\n", "5 POINTS\n"), kTthTextOtherPointCount},
      {"cut short", good.substr(0, good.size() / 2), kTthTextMalformed},
      {"empty", "", kTthTextMalformed},
  };
  // A new fixture for each case, so that a text that was accepted cannot affect the next one.
  for (const auto& c : cases) {
    Fixture g;
    std::string error;
    // Compared again after a refusal: the text must be judged as a whole before the old program is
    // replaced.
    const std::string before = Program(g.in);
    const int r = g.in.ParseHintText(c.text, &error);
    EXPECT_EQ(r, c.result) << c.what;
    if (r != kTthTextOk) {
      EXPECT_FALSE(error.empty()) << c.what;
      EXPECT_EQ(Program(g.in), before) << c.what << ": a refused file changes nothing";
    }
  }
  // Operands that name nothing are mended as a stored program's are.
  Fixture g;
  // The count goes from 7 to 8 with the added line; otherwise the text would be refused before any
  // mending.
  std::string mended = replace("7 PROGRAM\nAH 0 0", "8 PROGRAM\nAV 99 0\nAH 0 0");
  mended.replace(mended.find("AT 1 0"), 6, "AT 1 5");
  EXPECT_EQ(g.in.ParseHintText(mended, nullptr), kTthTextOk);
  // AV 99 names none of the six points and is dropped. AT 1 5 names a top zone that does not
  // exist, and becomes a plain alignment of point 1, kind 8.
  EXPECT_EQ(Program(g.in), "7 0 0; 3 0 3 0 0; 2 0 0; 8 1 0; 14 2 0 1 -1; 21 2 -1 9 12; 23 1 2 10 10");

  // Not plain files.
  std::string error;
  EXPECT_EQ(g.in.ReadHintText(dir / "missing.txt", &error), kTthTextCannotOpen);
  ::mkdir((dir / "folder").c_str(), 0700);
  EXPECT_EQ(g.in.ReadHintText(dir / "folder", &error), kTthTextCannotOpen);
  // The link leads to a good file, so the refusal can only be due to the link itself.
  WriteAll(dir / "real.txt", good);
  ASSERT_EQ(::symlink((dir / "real.txt").c_str(), (dir / "link.txt").c_str()), 0);
  EXPECT_EQ(g.in.ReadHintText(dir / "link.txt", &error), kTthTextCannotOpen);
  EXPECT_NE(error.find("link"), std::string::npos);
}

// Failures are a missing parent folder, which is not created, and a folder at the path itself. In
// the end the directory may hold just folder, target.txt and link.txt; ls -A would also count work
// files with a leading dot.
TEST(TthHintText, FailedWritesLeaveNoFile) {
  TempDir dir;
  Fixture f;
  std::string error;
  EXPECT_FALSE(f.in.WriteHintText(dir / "no/such/folder/A.txt", &error));
  EXPECT_FALSE(error.empty());
  ::mkdir((dir / "folder").c_str(), 0700);
  // Emptied so that the second failure has to set its own message.
  error.clear();
  EXPECT_FALSE(f.in.WriteHintText(dir / "folder", &error));
  EXPECT_FALSE(error.empty());
  // A link at the path is replaced, never written through.
  WriteAll(dir / "target.txt", "keep");
  ASSERT_EQ(::symlink((dir / "target.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_TRUE(f.in.WriteHintText(dir / "link.txt", &error)) << error;
  EXPECT_EQ(ReadAllTthHintText(dir / "target.txt"), "keep");
  struct stat st {};
  // lstat looks at the path itself; stat would follow a link and report a regular file either way.
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the written files are left: no work files.
  EXPECT_EQ(std::system(("test $(ls -A '" + (dir / "") + "' | wc -l) -eq 3").c_str()), 0);
}

// Characters that cannot stand in a file name become % and two hex digits. A dot is escaped only
// at the start, which keeps names from being hidden. The percent sign is escaped too, so that a
// glyph named a%2Fb does not share a file with a/b.
TEST(TthHintText, FileNames) {
  EXPECT_EQ(HintTextFileName("H"), "H.txt");
  EXPECT_EQ(HintTextFileName("a/b"), "a%2Fb.txt");
  EXPECT_EQ(HintTextFileName(".notdef"), "%2Enotdef.txt");
  EXPECT_EQ(HintTextFileName("x\x01%"), "x%01%25.txt");
  EXPECT_EQ(HintTextFileName("a.b"), "a.b.txt");
}

TEST(TthHintText, ImportRetargetsZonesAndStems) {
  // The source: the fixture's font; the target has other zone and stem lists.
  Fixture source;
  // The import reads the program from the glyph, not from an interpreter, so it has to be stored
  // there first.
  source.in.StoreIntoGlyph(source.glyph.get());
  auto target = MakeFont();
  AddZone(target->tt.bottomZones, 0, 15);   // the same zone
  AddZone(target->tt.topZones, 690, 12);    // overlaps 700..712: widens
  // Width 60 does not match the source's 80, so the import has to append a stem.
  AddStem(target->tt.stemsV, 60, {});
  TTH_INTERPRETER in;
  in.Attach(target.get(), source.glyph.get());
  // Works on the glyph's stored program and writes the result back there, which is why a second
  // interpreter loads it for the checks.
  in.ImportGlyphProgram(source.font.get(), source.glyph.get());
  TTH_INTERPRETER stored;
  stored.Attach(target.get(), source.glyph.get());
  stored.LoadFromGlyph(source.glyph.get());
  // The link's stem operand changes from 0 to 1, the index of the appended stem. The top alignment
  // now stands before the bottom one, although the fixture added them the other way round.
  EXPECT_EQ(Program(stored), "7 0 0; 3 0 3 1 0; 1 1 0; 2 0 0; 14 2 0 1 -1; 21 2 -1 9 12; 23 1 2 10 10");
  ASSERT_EQ(target->tt.topZones.Count(), 1);
  EXPECT_EQ(target->tt.topZones.At(0)->hint.position, 690);
  // The union of 690 to 702 and 700 to 712 is 690 to 712, so 22 wide.
  EXPECT_EQ(target->tt.topZones.At(0)->hint.width, 22);
  ASSERT_EQ(target->tt.stemsV.Count(), 2);
  EXPECT_EQ(target->tt.stemsV.At(1)->width, 80);
  // The thresholds come along from the source font's stem.
  EXPECT_EQ(target->tt.stemsV.At(1)->thresholds[0], 18);

  // Twelve top zones and none that matches: the ALIGNTOP becomes ALIGNV.
  auto full = MakeFont();
  // Zones from 100 to 540 in steps of 40, the last ending at 550, so none touches the source's 700
  // to 712.
  for (int i = 0; i < 12; ++i) AddZone(full->tt.topZones, 100 + i * 40, 10);
  TTH_INTERPRETER into;
  into.Attach(full.get(), source.glyph.get());
  // The glyph now holds the result of the first import; its top zone operand is still 0, which the
  // source font resolves to 700 to 712 as before.
  into.ImportGlyphProgram(source.font.get(), source.glyph.get());
  stored.Clear();
  stored.SetFont(full.get());
  stored.LoadFromGlyph(source.glyph.get());
  EXPECT_NE(Program(stored).find("8 1 0"), std::string::npos);
  EXPECT_EQ(Program(stored).find("1 1 "), std::string::npos);
  // Still twelve: no zone was appended to the full list.
  EXPECT_EQ(full->tt.topZones.Count(), 12);
}

}  // namespace
}  // namespace eng
