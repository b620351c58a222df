// The bytecode generator's goldens: the buffer's state shadow and push
// hoisting, the font program, the pre-programs, the glyph programs, and
// what kept programs the set refuses; fontTools disassembles the results.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kip/engine/hinting/tt_programs.h"
#include "kip/testing/oracles.h"
#include "tth_support.h"

namespace eng {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes each byte as two upper-case digits and a space, then drops the last space, so no bytes
// give "" and the goldens below can be plain strings. The four-char buffer holds exactly two
// digits, the space and the terminator.
std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02X ", v);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// Each row runs calls on a new buffer and compares the bytes. A setter writes only when the wanted
// state differs from what the buffer believes is current, and a new buffer starts from the
// TrueType defaults: x vectors, round to grid, rp0 = 0. SetRp0(-1) writes nothing but makes rp0
// unknown, so the following SetRp0(0) has to be written out. The first Mdrp leaves rp0 on point 5,
// which is why the second one, measuring from 5, needs no SRP0.
TEST(TtProgram, StateShadow) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*run)(TT_PROGRAM&);
    const char* bytes;
  } cases[] = {
      {"two SetVectors(1) on a new buffer", [](TT_PROGRAM& p) { p.SetVectors(1); p.SetVectors(1); }, ""},
      {"SetVectors(0) twice", [](TT_PROGRAM& p) { p.SetVectors(0); p.SetVectors(0); }, "00"},
      {"SetRound(1) on a new buffer", [](TT_PROGRAM& p) { p.SetRound(1); }, ""},
      {"SetRound 3 then 1", [](TT_PROGRAM& p) { p.SetRound(3); p.SetRound(3); p.SetRound(1); }, "7D 18"},
      {"SetRp0(-1) then SetRp0(0)", [](TT_PROGRAM& p) { p.SetRp0(-1); p.SetRp0(0); }, "B8 00 00 10"},
      {"SetRp0(0) on a new buffer", [](TT_PROGRAM& p) { p.SetRp0(0); }, ""},
      {"Iup twice", [](TT_PROGRAM& p) { p.Iup(); p.Iup(); }, "30 31"},
      {"Mirp with rp0 and rounding", [](TT_PROGRAM& p) { p.Mirp(2, 7, true, true, false); }, "B9 00 07 00 02 F4"},
      {"Mdrp sets rp0 first", [](TT_PROGRAM& p) { p.Mdrp(4, 5, true); p.Mdrp(5, 6, false); },
       "B8 00 04 10 B8 00 05 DC B8 00 06 D0"},
      {"Miap unrounded", [](TT_PROGRAM& p) { p.Miap(3, 9, false); }, "B9 00 09 00 03 3E"},
  };
  for (const Case& c : cases) {
    TT_PROGRAM p;
    c.run(p);
    EXPECT_EQ(Hex(p.Bytes()), c.bytes) << c.name;
  }
  TT_PROGRAM empty;
  EXPECT_TRUE(empty.CopyBytes().empty());
}

// All pushes move into one leading push, with the later groups deeper: 1 2 followed by 7 8 becomes
// 7 8 1 2, so the first instruction still finds its own values on top. One value over 255 turns
// the whole push into words, as 256 does in the first row. A program without pushes still gets an
// empty NPUSHB (40 00).
TEST(TtProgram, CompactPushes) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0xB0, 0x05, 0x2B, 0xB8, 0x01, 0x00, 0x2B}, {0x41, 0x02, 0x01, 0x00, 0x00, 0x05, 0x2B, 0x2B}},
      {{0x30, 0x31}, {0x40, 0x00, 0x30, 0x31}},
      {{0xB1, 1, 2, 0x21, 0x40, 2, 7, 8, 0x21}, {0x40, 4, 7, 8, 1, 2, 0x21, 0x21}},
      {{0xB9, 0x00}, {0xB9, 0x00}},  // a push past the end stays as it is
  };
  for (const Case& c : cases) {
    TT_PROGRAM p;
    p.SetBytes(c.in.data(), c.in.size());
    EXPECT_TRUE(p.CompactPushes());
    EXPECT_EQ(Hex(p.Bytes()), Hex(c.out)) << Hex(c.in);
  }
  // 256 pushed values: unchanged.
  Bytes many;
  // 32 pushes of 8 bytes make 256 values, one more than the count byte of NPUSHB or NPUSHW can
  // state.
  for (int i = 0; i < 32; ++i) {
    many.push_back(0xB7);
    for (int k = 0; k < 8; ++k) many.push_back(static_cast<uint8_t>(k));
  }
  TT_PROGRAM p;
  p.SetBytes(many.data(), many.size());
  p.CompactPushes();
  EXPECT_EQ(p.Bytes(), many);
}

// A write that does not fit is refused whole: the length stays where it was and the overflow flag
// is set, so no instruction is left half written.
TEST(TtProgram, CapRefusesWritesPastIt) {
  Bytes big(kTtProgramCap - 2, 0x21);
  TT_PROGRAM p;
  p.SetBytes(big.data(), big.size());
  p.Emit(0x30);
  EXPECT_FALSE(p.Overflowed());
  p.PushW({1});  // three bytes do not fit in the one left
  EXPECT_TRUE(p.Overflowed());
  EXPECT_EQ(p.Length(), kTtProgramCap - 1);
  // SaveExisting / AppendSaved past the cap.
  TT_PROGRAM q;
  q.SetBytes(big.data(), big.size());
  q.SaveExisting();
  // Saving moves the program out of the buffer, so new code can be written first and the saved
  // bytes appended behind it.
  EXPECT_EQ(q.Length(), 0u);
  q.PushW({1, 2});
  q.AppendSaved();
  EXPECT_TRUE(q.Overflowed());
  // PUSHW of two words is five bytes; with the saved cap - 2 bytes that passes the cap, so nothing
  // is appended and only the five remain.
  EXPECT_EQ(q.Length(), 5u);
}

TEST(TtFontProgram, StartAndNumbering) {
  TT_FONT_PROGRAM f;
  f.Generate();
  // Function 0 is the set-up. Below 9 ppem it switches glyph programs off through INSTCTRL, then
  // it sets scan control, the control value cut-in (68/64 pixel), the delta shift (3) and the
  // delta base (9). The delta goldens further down count their sizes from that base.
  const std::string start =
      "B8 00 00 2C 4B B8 00 09 50 58 B1 01 01 8E 59 B8 01 FF 85 B8 00 44 1D B9 00 09 00 03 5F 5E 2D";
  EXPECT_EQ(Hex(f.Bytes()).substr(0, start.size()), start);
  EXPECT_EQ(f.FunctionDefCount(), 10);

  // A kept font program stays in front, and the ten generated functions are numbered from the
  // given first function: 20 to 29, hence a definition count of 30.
  const Bytes kept = {0xB0, 0x00, 0x2C, 0x2D};
  TT_FONT_PROGRAM g(kept.data(), kept.size(), 20);
  g.Generate();
  EXPECT_EQ(g.FunctionDefCount(), 30);
  for (int k = 0; k < fLAST_Function; ++k) EXPECT_EQ(g.FunctionNumber(k), 20 + k);
  EXPECT_EQ(g.FunctionNumber(fLAST_Function), -1);
  EXPECT_EQ(Hex(Bytes(g.Bytes().begin(), g.Bytes().begin() + 8)), "B0 00 2C 2D B8 00 14 2C");
  // Only the numbers differ.
  Bytes a = f.Bytes(), b(g.Bytes().begin() + 4, g.Bytes().end());
  // Function numbers are pushed as words whatever their value, so renumbering never changes the
  // length and the two programs can be compared byte by byte.
  ASSERT_EQ(a.size(), b.size());
  int differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  EXPECT_EQ(differing, 12);  // ten FDEF numbers and the two LOOPCALL targets
}

// A source interpreter with stems and zones in font units.
struct Source {
  // TT_PROGRAMS is given the address of this member and reads it again when it builds, so a Source
  // must outlive the set using it; commands added after SetSource still reach the glyph program.
  TTH_INTERPRETER in;
  Source(std::vector<int> h, std::vector<int> v, std::vector<std::pair<int, int>> bottom = {},
         std::vector<std::pair<int, int>> top = {}) {
    for (int w : h) in.stemsHFU.push_back({w, {}});
    for (int w : v) in.stemsVFU.push_back({w, {}});
    for (auto [p, d] : bottom) in.bottomZonesFU.push_back({static_cast<int16_t>(p), static_cast<int16_t>(d)});
    for (auto [p, d] : top) in.topZonesFU.push_back({static_cast<int16_t>(p), static_cast<int16_t>(d)});
  }
};

// Lists the control values in table order. The space after the last value stays, so the expected
// strings end in one.
std::string ValuesTtPrograms(const TT_CVT& c) {
  std::string s;
  for (int16_t v : c.Values()) s += std::to_string(v) + " ";
  return s;
}

TEST(TtPrograms, PrePrograms) {
  {
    Source s({}, {});
    TT_PROGRAMS set;
    set.Init({});
    set.SetSource(&s.in);
    set.BuildPrep(nullptr);
    // With no stems or zones the pre-program is only the call of the set-up function: push 0,
    // CALL.
    EXPECT_EQ(Hex(set.Prep()->Bytes()), "B8 00 00 2B");
    EXPECT_EQ(set.Cvt()->Count(), 0u);
    EXPECT_EQ(set.maxFunctionDefs, 10);
  }
  {
    Source s({}, {});
    TtProgramSettings st;
    // Integer division: 2048 / 48 gives 42, the value expected in the table.
    st.zoneCutoff = 2048 / 48;
    TT_PROGRAMS set;
    set.Init(st);
    set.SetSource(&s.in);
    set.BuildPrep(nullptr);
    EXPECT_EQ(ValuesTtPrograms(*set.Cvt()), "42 ");
    EXPECT_EQ(Hex(set.Prep()->Bytes()), "B8 00 00 2B");  // no zones: no rounding of the cut-off
  }
  for (int cutoff : {0, 20}) {
    Source s({80, 90}, {100});
    TtProgramSettings st;
    st.zoneCutoff = cutoff;
    TT_PROGRAMS set;
    set.Init(st);
    set.SetSource(&s.in);
    set.BuildPrep(nullptr);
    // A non-zero cut-off takes control value 0 and moves every later index up by one.
    const int first = cutoff != 0 ? 1 : 0;
    EXPECT_EQ(ValuesTtPrograms(*set.Cvt()), cutoff != 0 ? "20 80 90 100 " : "80 90 100 ");
    char want[128];
    // Each direction sets its vector, then pushes the first index, the number of widths and
    // function 2. With the cut-off present, the two horizontal stems start at index 1 and the one
    // vertical stem at 3.
    std::snprintf(want, sizeof want, "B8 00 00 2B 00 BA 00 %02X 00 02 00 02 2B 01 BA 00 %02X 00 01 00 02 2B", first,
                  first + 2);
    EXPECT_EQ(Hex(set.Prep()->Bytes()), want);
  }
}

TEST(TtPrograms, ZonesThresholdsDeltasAndMaxPpem) {
  auto font = tthtest::MakeFont(1000);
  tthtest::AddStem(font->tt.stemsH, 80, {20, 30, 40, 50, 60});
  tthtest::AddStem(font->tt.stemsV, 90, {0, 0, 0, 0, 0});  // no thresholds: no call
  Source s({80}, {90}, {{0, 15}}, {{700, 15}});
  // Zones are numbered bottom first, so here 0 is the bottom zone and 1 the top. Three entries
  // cannot be carried: zone 5 does not exist, size 9 + 48 lies past the 48 sizes that DELTAC1 to
  // DELTAC3 reach, and a step of 0 moves nothing. In the surviving arguments step 1 is coded as 8
  // and step -1 as 7, with the size offset within its window in the high four bits.
  s.in.zoneDeltas = {{1, 9 + 16, -1}, {0, 9, 1}, {5, 12, 1}, {0, 9 + 48, 1}, {0, 10, 0}};
  TtProgramSettings st;
  st.zoneCutoff = 20;
  st.maxPpem = 100;
  TT_PROGRAMS set;
  set.Init(st);
  set.SetSource(&s.in);
  set.BuildPrep(font.get());
  // [cut-off, H0, V0, bottom position, depth, top position, height]
  EXPECT_EQ(ValuesTtPrograms(*set.Cvt()), "20 80 90 0 15 700 15 ");
  const std::string prep = Hex(set.Prep()->Bytes());
  const std::string want =
      "B8 00 00 2B "                                      // set-up
      "00 BA 00 01 00 01 00 02 2B 01 BA 00 02 00 01 00 02 2B "  // stems
      "00 BF 00 01 00 3C 00 32 00 28 00 1E 00 14 00 00 00 08 2B "  // H0's pixel thresholds
      "00 BA 00 03 00 02 00 07 2B B8 00 00 20 45 7D 69 18 44 "      // zones, the cut-off rounded down
      "BA 00 08 00 03 00 01 73 "                          // bottom zone at b, step 1: DELTAC1
      "BA 00 07 00 05 00 01 74 "                          // top zone at b + 16, step -1: DELTAC2
      "4B B8 00 64 52 58 B0 01 1B B0 00 59 B0 01 8E";     // the maximum hinting size
  EXPECT_EQ(prep, want);
  ASSERT_EQ(set.notes.size(), 1u);  // three zone deltas left out
  EXPECT_NE(set.notes[0].find("3 zone deltas"), std::string::npos);
  // The interpreter keeps the deltas the pre-program carries, so its
  // hinted points are the ones FreeType computes.
  ASSERT_EQ(s.in.zoneDeltas.size(), 2u);
  EXPECT_EQ(s.in.zoneDeltas[0].size, 9 + 16);
  EXPECT_EQ(s.in.zoneDeltas[1].size, 9);
  // Glyph programs run at and below the maximum size, below the delta
  // base included.
  EXPECT_TRUE(set.GlyphProgramsRun(8));
  EXPECT_TRUE(set.GlyphProgramsRun(100));
  EXPECT_FALSE(set.GlyphProgramsRun(101));
}

// In keep mode the reset before the kept pre-program switches glyph
// programs on: the maximum hinting size follows it, so kept glyph
// programs are switched off above that size too.
TEST(TtPrograms, KeepModeAppliesTheMaximumSizeAfterTheReset) {
  Source s({80}, {});
  TtProgramSettings st;
  st.keep = true;
  st.prep = {0xB0, 0x01, 0x21};
  st.fpgm = {0xB0, 0x00, 0x2C, 0x2D};
  st.firstFunction = 1;
  st.maxPpem = 100;
  TT_PROGRAMS set;
  set.Init(st);
  set.SetSource(&s.in);
  set.BuildPrep(nullptr);
  ASSERT_TRUE(set.Keep());
  const std::string prep = Hex(set.Prep()->Bytes());
  // The reset turns scan control off and glyph programs on again (INSTCTRL value 0, selector 1).
  // The size test then pushes 1 above 100 ppem and 0 otherwise as the new INSTCTRL value, and the
  // kept pre-program comes last.
  const std::string tail = "B0 00 85 B1 00 01 8E 4B B8 00 64 52 58 B0 01 1B B0 00 59 B0 01 8E B0 01 21";
  ASSERT_GE(prep.size(), tail.size());
  EXPECT_EQ(prep.substr(prep.size() - tail.size()), tail) << prep;
  EXPECT_TRUE(set.GlyphProgramsRun(5));
  EXPECT_FALSE(set.GlyphProgramsRun(101));
  // With no maximum, the lower limit depends on the mode: the keep-mode reset undoes the set-up's
  // switch-off below 9 ppem, so size 5 runs; without keep mode it does not, and 9 is the first
  // size that does. Init alone is enough for these answers.
  st.maxPpem = 0;
  set.Init(st);
  EXPECT_TRUE(set.GlyphProgramsRun(5));
  st.keep = false;
  set.Init(st);
  EXPECT_FALSE(set.GlyphProgramsRun(5));
  EXPECT_TRUE(set.GlyphProgramsRun(9));
}

// Each command is its kind followed by the values for its points array. The commands are added to
// the source and stay there, so a second call on the same Source would build both lists. BuildPrep
// comes before the glyph program because that program names control values by their index in the
// table BuildPrep fills. "none" means no program was made, which differs from an empty string.
std::string Glyph(Source& s, std::vector<std::vector<int>> commands, TtProgramSettings st = {}) {
  for (const auto& c : commands) {
    TTH_COMMAND* cmd = MakeTthCommand(c[0]);
    for (size_t i = 1; i < c.size(); ++i) cmd->points[i - 1] = c[i];
    s.in.Add(cmd);
  }
  TT_PROGRAMS set;
  set.Init(st);
  set.SetSource(&s.in);
  set.BuildPrep(nullptr);
  set.BuildGlyphProgram();
  return set.GlyphProgram() != nullptr ? Hex(set.GlyphProgram()->Bytes()) : "none";
}

TEST(TtPrograms, GlyphPrograms) {
  // Control values in these rows are 0 for the horizontal stem, 1 for the vertical stem, 2 and 3
  // for the bottom zone, 4 and 5 for the top zone. So ALIGNTOP on point 4 pushes point 4 and value
  // 4. A delta argument is (size - 9) * 16 plus the coded step: step 1 at sizes 9 to 12 gives 08,
  // 18, 28 and 38. A rounding other than to grid is switched on just before its instruction and
  // back to grid right after. A program whose deltas are all left out still holds the closing
  // IUPs.
  struct Case {
    const char* name;
    std::vector<std::vector<int>> commands;
    const char* bytes;
  } cases[] = {
      {"no commands", {}, "none"},
      {"ALIGNV rounding down", {{8, 3, 1}}, "00 7D B8 00 03 2F 18 30 31"},
      {"ALIGNV without rounding", {{8, 3, -1}}, "00 B8 00 03 2E 30 31"},
      {"MIDDLEDELTAV 9 .. 12", {{21, 5, 1, 9, 12}},
       "00 41 09 00 08 00 05 00 18 00 05 00 28 00 05 00 38 00 05 00 04 5D 30 31"},
      {"two ALIGNV then ALIGNH", {{8, 1, 0}, {8, 2, 0}, {7, 3, 0}},
       "00 B8 00 01 2F B8 00 02 2F 01 B8 00 03 2F 30 31"},
      {"FINALDELTAH: IUP first, none at the end", {{22, 4, -8, 9, 9}}, "30 31 41 03 00 00 00 04 00 01 5D"},
      {"SINGLELINKV from the last MDAP'd point", {{8, 2, 0}, {4, 2, 6, 0, -1}},
       "00 B8 00 02 2F B9 00 06 00 00 F4 30 31"},
      {"SINGLELINKH without stem, rounded after", {{3, 1, 2, -1, 1}},
       "B8 00 01 10 B8 00 02 D0 7D B8 00 02 2F 18 30 31"},
      {"SINGLELINKV minimum distance", {{4, 0, 2, -2, 0}}, "00 B8 00 02 DC 30 31"},
      {"DOUBLELINKV with and without stem", {{6, 1, 2, 0}, {6, 3, 4, -1}, {8, 4, 0}},
       "00 BB 00 02 00 00 00 01 00 04 2B BA 00 04 00 03 00 03 2B B8 00 04 2F 30 31"},
      {"INTERPOLATEH rounded half grid", {{13, 5, 1, 2, 3}}, "BA 00 05 00 01 00 02 11 12 39 19 B8 00 05 2F 18 30 31"},
      {"ALIGNTOP and ALIGNBOTTOM", {{1, 4, 0}, {2, 5, 0}}, "00 B9 00 04 00 04 3F B9 00 05 00 02 3F 30 31"},
      {"ALIGNTOP on a zone without a control value", {{1, 4, 7}}, "00 B8 00 04 2F 30 31"},
      {"delta steps 0 and 9 left out", {{21, 5, 0, 9, 12}, {21, 5, 9, 9, 12}}, "30 31"},
  };
  for (const Case& c : cases) {
    // A new source for every row, since Glyph leaves its commands in the one it is given.
    Source s({50}, {60}, {{0, 15}}, {{700, 15}});
    EXPECT_EQ(Glyph(s, c.commands), c.bytes) << c.name;
  }
}

TEST(TtPrograms, DeltaWindows) {
  Source s({}, {});
  // One delta command over many sizes is split into windows of 16 sizes, one for each DELTAP
  // instruction. Size 20 is base + 11, so its argument is B8.
  const std::string out = Glyph(s, {{21, 1, 1, 20, 300}});
  // 20 .. 24 with DELTAP1, 25 .. 40 with DELTAP2, 41 .. 56 with DELTAP3; 57 on dropped.
  EXPECT_NE(out.find("00 41 0B 00 B8 00 01"), std::string::npos) << out;  // 5 sizes from 20 = b + 11
  // The first window ends with its count of 5 pairs. The next push has 0x21 = 33 words: sixteen
  // pairs and their count.
  EXPECT_NE(out.find("00 05 5D 41 21 00 08 00 01"), std::string::npos) << out;
  EXPECT_NE(out.find("00 10 71 41 21 00 08"), std::string::npos) << out;
  EXPECT_NE(out.find("00 10 72 30 31"), std::string::npos) << out;
  // The cut-off form of a zone alignment.
  Source z({}, {}, {}, {{700, 15}});
  TtProgramSettings st;
  st.zoneCutoff = 20;
  // The program reads control value 0, the cut-off, which the pre-program has rounded down to
  // whole pixels. If it is not zero, the point is rounded where it stands (MDAP); if it is zero,
  // at sizes where the cut-off is under a pixel, the point moves to the zone's position, control
  // value 1 (MIAP).
  EXPECT_EQ(Glyph(z, {{1, 4, 0}}, st), "00 B8 00 00 45 58 B8 00 04 2F 1B B9 00 04 00 01 3E 59 30 31");
}

TEST(TtPrograms, KeptProgramsAndBadSettings) {
  // Keep mode: the kept pre-program follows the generated code, kept
  // control values keep their indexes, glyph programs call the set-up.
  {
    Source s({80}, {});
    TtProgramSettings st;
    st.keep = true;
    st.prep = {0xB0, 0x01, 0x21};
    st.fpgm = {0xB0, 0x00, 0x2C, 0x2D, 0xB0, 0x01, 0x2C, 0x2D};
    st.cvt = {0x00, 0x10, 0x00, 0x20, 0x07};  // odd: the last byte goes
    st.firstFunction = 2;
    TT_PROGRAMS set;
    set.Init(st);
    set.SetSource(&s.in);
    set.BuildPrep(nullptr);
    EXPECT_TRUE(set.Keep());
    EXPECT_EQ(ValuesTtPrograms(*set.Cvt()), "16 32 80 ");
    // The set-up is function 2 here and the stem function 4, both shifted by the first function.
    // Before the kept code runs, delta base, delta shift and cut-in go back to the TrueType
    // defaults 9, 3 and 68/64, since kept code may rely on them.
    EXPECT_EQ(Hex(set.Prep()->Bytes()), "B8 00 02 2B 00 BA 00 02 00 01 00 04 2B B0 09 5E B0 03 5F B0 44 1D B0 00 85 B1 00 01 8E B0 01 21");
    // Two kept functions and the ten generated ones.
    EXPECT_EQ(set.maxFunctionDefs, 12);
    EXPECT_EQ(set.notes.size(), 1u);  // the odd byte
    s.in.Add(new TTH_COMMAND_ALIGNV(1, 0));
    set.BuildGlyphProgram();
    EXPECT_EQ(Hex(set.GlyphProgram()->Bytes()), "B8 00 02 2B 00 B8 00 01 2F 30 31");
  }
  // Kept programs the set cannot use as given. Either keep mode is dropped and numbering starts at
  // 0, or the first function is corrected and keep mode stays; in both cases a note is left and
  // the result stays inside the cap.
  struct Case {
    const char* name;
    TtProgramSettings st;
    bool keep;
    int firstFunction;
  };
  std::vector<Case> cases;
  {
    // Ten functions from 65,530 would run past 65,535, the highest number a word can hold.
    Case c{"first function 65,530", {}, false, 0};
    c.st.keep = true;
    c.st.fpgm = {0x2D};
    c.st.firstFunction = 65530;
    cases.push_back(c);
  }
  {
    // The kept program defines function 5, so the generated ones start at 6 instead of the 0 the
    // settings claim.
    Case c{"kept maxFunctionDefs 0 with functions", {}, true, 6};
    c.st.keep = true;
    c.st.fpgm = {0xB0, 0x05, 0x2C, 0x2D};
    cases.push_back(c);
  }
  {
    // A kept program that already fills the cap leaves no room for the generated code.
    Case c{"kept fpgm of 65,535 bytes", {}, false, 0};
    c.st.keep = true;
    c.st.fpgm.assign(kTtProgramCap, 0x21);
    cases.push_back(c);
  }
  {
    Case c{"kept prep of 65,535 bytes", {}, false, 0};
    c.st.keep = true;
    c.st.prep.assign(kTtProgramCap, 0x21);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    Source s({80}, {});
    TT_PROGRAMS set;
    set.Init(c.st);
    set.SetSource(&s.in);
    set.BuildPrep(nullptr);
    EXPECT_EQ(set.Keep(), c.keep) << c.name;
    EXPECT_EQ(set.FontProgram()->FunctionNumber(0), c.firstFunction) << c.name;
    EXPECT_FALSE(set.notes.empty()) << c.name;
    EXPECT_FALSE(set.Prep()->Overflowed()) << c.name;
    EXPECT_FALSE(set.FontProgram()->Overflowed()) << c.name;
  }
}

TEST(TtPrograms, GlyphPastTheCapStaysUnhinted) {
  Source s({}, {});
  // A link without a stem takes eight bytes (three pushed words and a CALL), so 9000 of them need
  // 72,000 and pass the cap of 65,535.
  for (int i = 0; i < 9000; ++i) s.in.Add(new TTH_COMMAND_DOUBLELINKV(i, i + 1, -1));
  TT_PROGRAMS set;
  set.Init({});
  set.SetSource(&s.in);
  set.BuildPrep(nullptr);
  // Failure is reported three ways: -1 returned, no program, and a reason in glyphProblem.
  EXPECT_EQ(set.BuildGlyphProgram(), -1);
  EXPECT_EQ(set.GlyphProgram(), nullptr);
  EXPECT_FALSE(set.glyphProblem.empty());
}

TEST(TtPrograms, StackDepthBoundsThePrograms) {
  auto font = tthtest::MakeFont(1000);
  tthtest::AddStem(font->tt.stemsH, 80, {20, 30, 40, 50, 60});
  Source s({80}, {90}, {{0, 15}}, {{700, 15}});
  // Sizes 9 to 24 fill exactly one delta window, the largest single push a delta makes.
  s.in.Add(new TTH_COMMAND_MIDDLEDELTAV(1, 1, 9, 24));
  s.in.Add(new TTH_COMMAND_DOUBLELINKV(1, 2, 0));
  TT_PROGRAMS set;
  set.Init({});
  set.SetSource(&s.in);
  set.BuildPrep(font.get());
  set.BuildGlyphProgram();
  // 16 sizes: 33 words and the deepest function call.
  EXPECT_GE(set.maxStackElements, 33);
  EXPECT_LE(set.maxStackElements, 64);
  // The depth is the highest point the stack reaches, not what is left at the end: two values
  // pushed, then both popped, gives 2.
  EXPECT_EQ(TtProgramStackDepth({0xB1, 1, 2, 0x21, 0x21}), 2);
  EXPECT_EQ(TtProgramStackDepth({0x21}), -1);           // underflow
  EXPECT_EQ(TtProgramStackDepth({0xB0, 3, 0x2B}), -1);  // an unknown function
}

// fontTools disassembles the generated font program and a pre-program.
TEST(TtPrograms, FontToolsDisassembles) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = tthtest::MakeFont(1000);
  tthtest::AddStem(font->tt.stemsV, 90, {20, 30, 40, 50, 60});
  Source s({80}, {90}, {{0, 15}}, {{700, 15}});
  s.in.zoneDeltas = {{1, 20, 2}};
  TtProgramSettings st;
  st.zoneCutoff = 20;
  st.maxPpem = 200;
  TT_PROGRAMS set;
  set.Init(st);
  set.SetSource(&s.in);
  set.BuildPrep(font.get());
  // mkdtemp writes the final name into its argument, so this must be a writable array.
  char tmpl[] = "/tmp/kip_tt_programs_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  auto write = [&](const std::string& name, const Bytes& b) {
    // The temporary stream closes at the end of this statement, so each file is complete before
    // Python opens it.
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  };
  write("fpgm.bin", set.FontProgram()->Bytes());
  write("prep.bin", set.Prep()->Bytes());
  // Each program goes from bytes to assembly and back and must return unchanged; a failed
  // assertion makes the script fail, and with it the check on ok. The last number printed per file
  // is its count of FDEF instructions.
  const std::string script =
      "import sys\n"
      "from fontTools.ttLib.tables.ttProgram import Program\n"
      "for name in ('fpgm.bin', 'prep.bin'):\n"
      "    p = Program(); p.fromBytecode(open(sys.argv[1] + '/' + name, 'rb').read())\n"
      "    asm = p.getAssembly()\n"
      "    q = Program(); q.fromAssembly(asm)\n"
      "    assert q.getBytecode() == open(sys.argv[1] + '/' + name, 'rb').read(), name\n"
      "    print(name, len(asm), sum(1 for l in asm if l.startswith('FDEF')))\n";
  bool ok = false;
  const std::string out = kip::testing::RunPythonScript(script, {dir}, &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("fpgm.bin"), std::string::npos);
  // The count ends its line, so the leading space and the newline keep longer numbers such as 110
  // from matching.
  EXPECT_NE(out.find(" 10\n"), std::string::npos) << out;  // ten FDEFs
  // rmdir removes only an empty directory, so the two files have to go first.
  std::remove((dir + "/fpgm.bin").c_str());
  std::remove((dir + "/prep.bin").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace eng
