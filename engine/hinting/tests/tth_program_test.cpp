// The stored program, the interpreter at a size, delta normalisation,
// command ordering and the queries, on small hand-made glyphs and fonts.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kip/engine/memory.h"
#include "tth_support.h"

namespace eng {
namespace {

using tthtest::AddProgram;
using tthtest::AddStem;
using tthtest::AddZone;
using tthtest::MakeFont;
using tthtest::MakeGlyph;
using tthtest::P;
using tthtest::Program;

// Copies the saved program into a vector so that tests can compare bytes. SaveProgram hands over a
// buffer it allocated and writes the length through n, so the buffer goes back through MemFree
// once its bytes are copied.
std::vector<uint8_t> Saved(const TTH_BASIC_INTERPRETER& in) {
  int32_t n = 0;
  uint8_t* b = in.SaveProgram(&n);
  std::vector<uint8_t> v(b, b + n);
  MemFree(b);
  return v;
}

// A glyph of 12 outline points in one contour on a line.
std::unique_ptr<GLYPH> Line12() {
  std::vector<P> c;
  for (int i = 0; i < 12; ++i) c.push_back({i * 10, i * 10});
  return MakeGlyph({c}, 500);
}

TEST(TthStoredProgram, AlignVGoldenAndRoundTrips) {
  TTH_INTERPRETER in;
  in.Add(new TTH_COMMAND_ALIGNV(3, 1));
  // A small number v is stored as the single byte 0x8B + v, while a command's kind is stored as it
  // is. So 0x8C is a count of 1, 0x08 the kind, 0x8E and 0x8C the operands 3 and 1, and three
  // zeros close the program.
  EXPECT_EQ(Saved(in), (std::vector<uint8_t>{0x8C, 0x08, 0x8E, 0x8C, 0x8B, 0x8B, 0x8B}));

  // Shift 10 moves point operands only; a load appends; the origin resets.
  TTH_INTERPRETER all;
  // One command of each operand layout, so that a wrong shift shows. With shift 10, "3 1 2 5 3"
  // becomes "3 11 12 5 3": both points move, the last two operands stay. In "21 6 -3 9 12" only
  // the 6 moves, not the amount or the sizes.
  AddProgram(all, "1 4 2; 3 1 2 5 3; 6 7 8 1; 13 1 2 3 4; 21 6 -3 9 12; 22 2 5 10 11");
  all.point = SPOINT(40, 50);
  const std::vector<uint8_t> bytes = Saved(all);
  TTH_BASIC_INTERPRETER generic;
  // A command is put in before the load to prove that loading appends. Its operands were never
  // set, so it reads "8 -1 -1" at the head of the expected text.
  generic.Add(generic.CreateCommand(8));
  generic.LoadProgram(bytes.data(), static_cast<int32_t>(bytes.size()), 10);
  EXPECT_EQ(Program(generic), "8 -1 -1; 1 14 2; 3 11 12 5 3; 6 17 18 1; 13 11 12 13 4; 21 16 -3 9 12; 22 12 5 10 11");
  // The saved source had its point at 40, 50, yet the loaded interpreter has 0, 0.
  EXPECT_EQ(generic.point.x, 0);
  EXPECT_EQ(generic.point.y, 0);
  TTH_INTERPRETER typed;
  typed.LoadProgram(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  EXPECT_EQ(Program(typed), Program(all));
  // TTH_INTERPRETER must build its own command classes from the kind bytes, because running them
  // depends on the concrete type. Index 2 is the command "6 7 8 1".
  EXPECT_TRUE(dynamic_cast<TTH_COMMAND_DOUBLELINKV*>(*typed.commands.At(2)) != nullptr);

  TTH_INTERPRETER empty;
  // Starts at a nonzero value so that the check below proves SaveProgram writes the length even
  // when it returns null.
  int32_t n = 5;
  EXPECT_EQ(empty.SaveProgram(&n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST(TthStoredProgram, CutShortInterpolationDoesNotRound) {
  // INTERPOLATEV 7 1 3, then directly the kind byte of ALIGNV 2 0.
  const std::vector<uint8_t> bytes = {0x8D, 14, 0x92, 0x8C, 0x8E, 8, 0x8D, 0x8B, 0x8B, 0x8B, 0x8B};
  // The count byte 0x8D announces 2 commands. After operands 7, 1 and 3, the byte 8 stands where a
  // fourth operand would be; it is taken as the next kind, and the missing operand becomes -1.
  // Reading it as an operand would lose the ALIGNV that follows.
  TTH_INTERPRETER in;
  in.LoadProgram(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  EXPECT_EQ(Program(in), "14 7 1 3 -1; 8 2 0");
}

TEST(TthStoredProgram, HostileProgramsAreMended) {
  auto glyph = Line12();
  auto font = MakeFont();
  AddZone(font->tt.topZones, 700, 12);
  AddStem(font->tt.stemsV, 80, {});
  TTH_INTERPRETER in;
  in.Attach(font.get(), glyph.get());
  // 12 outline points and 2 phantom points, so valid indexes run from 0 to 13 and 14 is the first
  // one refused in the cases below.
  ASSERT_EQ(in.PointCount(), 14);
  // The font has one top zone and one vertical stem, both at index 0, and no horizontal stems. A
  // command with a bad point is dropped whole, while a bad zone turns the command into kind 8 with
  // operand 0, and a bad stem becomes -1. Delta amounts above 1000 are cut to 1000.
  struct Case {
    const char* program;
    const char* kept;
  } cases[] = {
      {"8 14 0", ""},                                   // past the points
      {"8 -1 0", ""},
      {"8 -2147483648 0", ""},
      {"3 0 99 0 0", ""},
      {"13 1 0 14 0", ""},
      {"1 3 0", "1 3 0"},
      {"1 3 1", "8 3 0"},                               // absent zone
      {"2 3 0", "8 3 0"},
      {"3 0 1 1 0", "3 0 1 -1 0"},                      // absent stem
      {"4 0 1 0 0", "4 0 1 -1 0"},                      // no horizontal stems at all
      {"5 0 1 -7", "5 0 1 -1"},
      {"21 2 1 0 2147483647", "21 2 1 1 255"},          // sizes kept within 1 .. 255
      {"20 2 -1000 -5 0", "20 2 -1000 1 1"},
      {"20 2 5000 9 9", "20 2 1000 9 9"},
  };
  // The bad operands reach LoadChecked as saved bytes from a separate interpreter, so the mending
  // seen here happens on loading. The attached interpreter is reused for each case and must be
  // cleared first, since a load appends.
  for (const Case& c : cases) {
    TTH_INTERPRETER source;
    AddProgram(source, c.program);
    const std::vector<uint8_t> bytes = Saved(source);
    in.Clear();
    in.LoadChecked(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
    EXPECT_EQ(Program(in), c.kept) << c.program;
    in.Run(12, true);  // must not touch memory it does not own
  }
  // A count of 2^31 over a short body: loading stops at the data's end.
  const std::vector<uint8_t> huge = {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 8, 0x8C, 0x8B};
  // The byte 0xFF introduces a four-byte number, here 0x7FFFFFFF, as the command count. The body
  // holds just one command, kind 8 with operands 1 and 0, and that one must survive.
  in.Clear();
  in.LoadChecked(huge.data(), static_cast<int32_t>(huge.size()), 0);
  EXPECT_EQ(Program(in), "8 1 0");
  // Kind bytes that name no command are skipped.
  for (int kind : {0, 9, 12, 15, 19, 24, 31}) {
    // A count of 1, the kind under test, then the numbers 1 and 0. Those operand bytes must not
    // come out as a command either.
    const std::vector<uint8_t> b = {0x8C, static_cast<uint8_t>(kind), 0x8C, 0x8B};
    in.Clear();
    in.LoadChecked(b.data(), static_cast<int32_t>(b.size()), 0);
    EXPECT_EQ(Program(in), "") << kind;
  }
}

// --- the interpreter at a size ---------------------------------------------------------------

TEST(TthInterpreter, PointsAndPhantoms) {
  std::vector<P> c;
  for (int i = 0; i < 10; ++i) c.push_back({i * 50, 300 + (i % 2) * 100, i % 3 == 1});
  auto glyph = MakeGlyph({c}, 640);
  TTH_INTERPRETER in;
  in.Attach(nullptr, glyph.get());
  ASSERT_EQ(in.PointCount(), 12);
  // With no size set, coordinates are font units times 64. The phantom points follow the 10
  // outline points, at x 0 and at the advance width, both 20 units below the baseline.
  EXPECT_EQ(in.current[10].x, 0);
  EXPECT_EQ(in.current[10].y, -20 * 64);
  EXPECT_EQ(in.current[11].x, 640 * 64);
  EXPECT_EQ(in.current[11].y, -20 * 64);
  // On-curve points carry flag 1 and off-curve points 2. The contour's first point and the phantom
  // points have 0x10 set as well.
  EXPECT_EQ(in.current[10].flags, 0x11);
  EXPECT_EQ(in.current[0].flags, 0x11);
  EXPECT_EQ(in.current[1].flags, 2);
  EXPECT_EQ(in.current[2].flags, 1);
}

TEST(TthInterpreter, ZonesAtSize) {
  auto glyph = MakeGlyph({{{100, 705}, {200, 0}}}, 500);
  auto font = MakeFont();
  AddZone(font->tt.topZones, 700, 12);
  TTH_INTERPRETER in;
  in.Attach(font.get(), glyph.get());
  AddProgram(in, "1 0 0");
  in.Run(12, false);
  // Positions are in 64ths of a pixel: 700 units at size 12 in an em of 1000 is 8.4 pixels, which
  // rounds to 8, or 512. The zone's height of 12 units is 0.14 pixel and rounds to 0, so the point
  // at 705 lands on 512 too.
  EXPECT_EQ(in.topZones[0].position, 512);
  EXPECT_EQ(in.topZones[0].height, 0);
  EXPECT_EQ(in.current[0].y, 512);
  in.Run(100, false);
  EXPECT_EQ(in.topZones[0].height, 1);
  EXPECT_EQ(in.current[0].y, 4544);  // 70.5 pixels rounded to the grid
  // A zone delta of 4 eighths raises the unrounded position by 32.
  font->tt.zoneDeltas.push_back({0, 12, 4});
  // The font is set again after its tables change. Before rounding, the zone is at 537.6; the
  // delta makes it 569.6, which is 8.9 pixels and rounds to 9, or 576.
  in.SetFont(font.get());
  in.Run(12, false);
  EXPECT_EQ(in.topZones[0].position, 576);
}

TEST(TthInterpreter, StemThresholds) {
  auto font = MakeFont();
  AddStem(font->tt.stemsH, 100, {20, 30, 40, 50});
  AddStem(font->tt.stemsH, 100, {});
  TTH_INTERPRETER in;
  in.Attach(font.get(), nullptr);
  // The first stem's thresholds name the sizes at which it becomes 2, 3, 4 and 5 pixels wide, so
  // size 49 still gives 4 where plain rounding of 4.9 gives 5. At size 100 the width is past what
  // the four thresholds describe and the rounded 10 applies. The second stem has no thresholds and
  // is rounded throughout.
  const struct {
    int size, pixels, unset;
  } cases[] = {{19, 1, 2}, {20, 2, 2}, {29, 2, 3}, {30, 3, 3}, {40, 4, 4}, {49, 4, 5}, {50, 5, 5}, {100, 10, 10}};
  for (const auto& c : cases) {
    in.SetSize(c.size);
    EXPECT_EQ(in.stemsH[0], c.pixels) << c.size;
    EXPECT_EQ(in.stemsH[1], c.unset) << c.size;
  }
}

// An em of 1024 at 16 pixels per em: one font unit is 1/64 pixel.
struct Unit {
  // The interpreter is attached to raw pointers into font and glyph, so it is declared last and
  // therefore destroyed first.
  std::unique_ptr<FONT> font = MakeFont(1024);
  std::unique_ptr<GLYPH> glyph;
  TTH_INTERPRETER in;
  explicit Unit(const std::vector<std::vector<P>>& contours) : glyph(MakeGlyph(contours, 600)) {
    in.Attach(font.get(), glyph.get());
  }
};

TEST(TthInterpreter, LinksAndInterpolation) {
  {
    // Stem -1 keeps the scaled distance; after ALIGNH the moved point follows.
    Unit u({{{77, 0}, {182, 0}}});
    // ALIGNH rounds 77 to 64, one pixel. The link then places point 1 at the original distance,
    // 182 - 77 = 105, from the moved point rather than from the old position.
    AddProgram(u.in, "7 0 0; 3 0 1 -1 -1");
    u.in.Run(16, false);
    EXPECT_EQ(u.in.current[0].x, 64);
    EXPECT_EQ(u.in.current[1].x, 64 + 105);
  }
  {
    // Stem -2: a distance of 10 becomes one pixel.
    Unit u({{{0, 0}, {10, 0}}});
    AddProgram(u.in, "3 0 1 -2 -1");
    u.in.Run(16, false);
    EXPECT_EQ(u.in.current[1].x, 64);
  }
  {
    // A stem within 68 of the distance takes the stem's width.
    Unit u({{{0, 0}, {150, 0}}});
    AddStem(u.font->tt.stemsV, 128, {});
    // Unit attached the font before this stem was added, so the font is set again. The scaled
    // distance is 150 and the stem 128; the difference of 22 is small enough for the stem to win.
    u.in.SetFont(u.font.get());
    AddProgram(u.in, "3 0 1 0 -1");
    u.in.Run(16, false);
    EXPECT_EQ(u.in.current[1].x, 128);
  }
  {
    // Double link: the first point moves 10 under rounding, the second 20;
    // the first stays and the second is placed at the linked distance.
    Unit u({{{138, 0}, {340, 0}}});
    // Rounding alone takes 138 to 128 and 340 to 320. The distance of 202 rounds to 3 pixels, 192,
    // and 128 + 192 is 320.
    AddProgram(u.in, "5 0 1 -1");
    u.in.Run(16, false);
    EXPECT_EQ(u.in.current[0].x, 128);
    EXPECT_EQ(u.in.current[1].x, 320);
  }
  {
    // Interpolation between moved references, then rounded by kind.
    Unit u({{{0, 0}, {100, 0}, {200, 0}}});
    // The double link rounds point 2 from 200 to 192. Point 1 lay halfway between its references
    // and ends halfway again, at 96; its last operand -1 leaves it off the grid.
    AddProgram(u.in, "7 0 -1; 3 0 2 -1 -1; 5 0 2 -1; 13 1 0 2 -1");
    u.in.Run(16, false);
    EXPECT_EQ(u.in.current[2].x, 192);
    EXPECT_EQ(u.in.current[1].x, 96);
  }
}

TEST(TthInterpreter, MiddleAndFinalDeltas) {
  const std::vector<std::vector<P>> c = {{{0, 0}, {0, 100}, {0, 200}}};
  {
    Unit u(c);
    // Delta amounts are in eighths of a pixel: -8 is one full pixel, so 200 - 64 = 136. Operand -1
    // of the ALIGNV marks point 0 as touched without moving it, which gives the interpolation of
    // point 1 its fixed end: 100 / 200 * 136 = 68.
    AddProgram(u.in, "8 0 -1; 21 2 -8 16 16");
    u.in.Run(16, false);
    EXPECT_EQ(u.in.current[2].y, 136);
    EXPECT_EQ(u.in.current[1].y, 68);  // interpolated against the moved point
  }
  {
    Unit u(c);
    AddProgram(u.in, "8 0 -1; 23 2 -8 16 16");
    u.in.Run(16, false);
    EXPECT_EQ(u.in.current[2].y, 136);
    EXPECT_EQ(u.in.current[1].y, 100);  // moved after the interpolation
    u.in.Run(17, false);                 // outside the size range
    EXPECT_EQ(u.in.current[2].y, 213);  // 212.5, rounded away from zero as the rasteriser does
  }
  {
    // Untouched points between two touched ones keep their place between them.
    Unit u({{{0, 0}, {0, 30}, {0, 70}, {0, 100}}});
    // The delta of 4 eighths adds 32 to 100, giving 132. The two points between then scale to 39.6
    // and 92.4, which round to 40 and 92.
    AddProgram(u.in, "8 0 0; 21 3 4 16 16");
    u.in.Run(16, false);
    EXPECT_EQ(u.in.current[3].y, 132);
    EXPECT_EQ(u.in.current[1].y, RoundToInt(30 / 100.0 * 132));
    EXPECT_EQ(u.in.current[2].y, RoundToInt(70 / 100.0 * 132));
  }
}

TEST(TthInterpreter, NoRunWithoutASize) {
  auto glyph = MakeGlyph({{{100, 100}, {333, 333}}}, 500);
  for (int em : {0, 1000}) {
    auto font = MakeFont(em);
    AddStem(font->tt.stemsV, 100, {});
    TTH_INTERPRETER in;
    in.Attach(font.get(), glyph.get());
    AddProgram(in, "7 0 0; 3 0 1 0 0; 5 0 1 0");
    for (int size : {0, -5, 65536}) {
      // With a real em, just the sizes 0 and 65536 are tried; with an em of 0, each of the three
      // sizes is.
      if (em != 0 && size != 0 && size != 65536) continue;
      in.Run(size, false);
      if (em == 0 || size != -5) {
        EXPECT_FALSE(in.CanRun());
        EXPECT_EQ(in.current[1].x, 333 * 64) << em << " " << size;
      }
      // Prepare is called directly because its stem check needs a scale. Without one it must leave
      // the stem operand at 0 rather than judge a distance it cannot measure.
      for (int i = 0; i < in.commands.Count(); ++i) dynamic_cast<TTH_BASIC_COMMAND*>(*in.commands.At(i))->Prepare(in);
      EXPECT_EQ((*in.commands.At(1))->points[2], 0);
    }
  }
}

TEST(TthInterpreter, StemChecks) {
  // 1000 units at 10 pixels per em; the stem is 100 units.
  auto font = MakeFont();
  AddStem(font->tt.stemsV, 100, {});
  // One unit is 0.64 of a 64th here, so the stem is 64 wide. A distance of 190 units is 121.6,
  // which is 57.6 too wide and keeps the stem; 210 is 70.4 too wide and loses it. Below the stem
  // the limit is tighter: 50 units, short by 32, passes, but 40, short by 38.4, does not. For
  // operand -2, a distance of 1 unit falls back to -1 while 50 units keeps -2.
  for (const auto& [x1, stem, expected] : std::vector<std::tuple<int, int, int>>{
           {100, 0, 0}, {190, 0, 0}, {210, 0, -1}, {50, 0, 0}, {40, 0, -1}, {0, 0, -1}, {1, -2, -1}, {50, -2, -2}}) {
    auto glyph = MakeGlyph({{{0, 0}, {x1, 0}}}, 500);
    TTH_INTERPRETER in;
    in.Attach(font.get(), glyph.get());
    AddProgram(in, "3 0 1 " + std::to_string(stem) + " 0");
    in.SetSize(10);
    dynamic_cast<TTH_BASIC_COMMAND*>(*in.commands.At(0))->Prepare(in);
    EXPECT_EQ((*in.commands.At(0))->points[2], expected) << x1 << " " << stem;
  }
}

// --- deltas and order ------------------------------------------------------------------------------

TEST(TthOrder, NormaliseDeltas) {
  // A delta reads as kind, point, amount, first size, last size. Equal amounts on one point join
  // when their ranges touch, so 10..13 and 14..14 give 10..14. When amounts clash at one size,
  // list order does not decide: 5 replaces the earlier 3, but -2 holds against the later 4.
  // Sorting stays between the surrounding commands, and the kind 20 delta keeps its middle place
  // while the two kind 21 deltas change places around it. In the last case the two amounts of 2
  // stay apart because size 10 lies between them.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"21 5 2 10 13; 21 5 2 14 14", "21 5 2 10 14"},
      {"21 5 3 12 12; 21 5 5 12 12", "21 5 5 12 12"},
      {"21 5 -2 12 12; 21 5 4 12 12", "21 5 -2 12 12"},
      {"21 5 0 10 12", ""},
      {"21 5 2 12 10", "21 5 2 12 12"},
      {"21 5 2 0 2147483647", "21 5 2 1 255"},
      {"8 1 0; 21 6 1 9 9; 20 3 1 9 10; 21 5 1 9 9; 8 2 0", "8 1 0; 21 5 1 9 9; 20 3 1 9 10; 21 6 1 9 9; 8 2 0"},
      {"22 4 1 9 12; 22 4 1 14 15; 22 4 1 13 13", "22 4 1 9 15"},
      {"20 1 2 9 9; 20 1 -1 10 10; 20 1 2 11 11", "20 1 -1 10 10; 20 1 2 9 9; 20 1 2 11 11"},
  };
  for (const auto& c : cases) {
    TTH_INTERPRETER in;
    AddProgram(in, c.in);
    in.NormaliseDeltas();
    EXPECT_EQ(Program(in), c.out) << c.in;
  }
}

TEST(TthOrder, OrderCommands) {
  // A command must come after the one that moves a point it starts from, so the link from 0 to 1
  // goes before the link from 1 to 2. The horizontal commands 7, 5 and 13 come out before the
  // vertical 6 and 4, a delta follows the link that moves its point, and kinds 22 and 23 go to the
  // end.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"3 1 2 -1 -1; 3 0 1 -1 -1", "3 0 1 -1 -1; 3 1 2 -1 -1"},
      {"4 7 9 -1 -1; 14 7 1 3 -1", "14 7 1 3 -1; 4 7 9 -1 -1"},
      {"1 3 0; 23 2 1 9 9; 8 4 0; 2 5 0; 22 1 1 9 9; 8 6 0", "8 4 0; 8 6 0; 1 3 0; 2 5 0; 22 1 1 9 9; 23 2 1 9 9"},
      {"3 1 2 -1 -1; 3 2 1 -1 -1", "3 1 2 -1 -1; 3 2 1 -1 -1"},  // a cycle: both stay
      {"20 2 1 9 9; 3 1 2 -1 -1", "3 1 2 -1 -1; 20 2 1 9 9"},
      {"6 1 2 -1; 4 3 4 -1 -1; 5 1 2 -1; 7 0 0; 13 6 4 5 -1", "7 0 0; 5 1 2 -1; 13 6 4 5 -1; 6 1 2 -1; 4 3 4 -1 -1"},
      // a command on points the glyph lacks keeps its place after the sorted ones
      {"3 1 40 -1 -1; 3 0 1 -1 -1", "3 0 1 -1 -1; 3 1 40 -1 -1"},
  };
  auto glyph = Line12();
  for (const auto& c : cases) {
    TTH_INTERPRETER in;
    in.Attach(nullptr, glyph.get());
    AddProgram(in, c.in);
    in.OrderCommands();
    EXPECT_EQ(Program(in), c.out) << c.in;
  }
  TTH_INTERPRETER none;
  none.OrderCommands();
  EXPECT_EQ(none.commands.Count(), 0);
}

TEST(TthOrder, LongChainSortsWithoutDeepRecursion) {
  std::vector<P> c;
  for (int i = 0; i < 30000; ++i) c.push_back({i % 1000, i / 1000});
  auto glyph = std::make_unique<GLYPH>(1);
  TTH_INTERPRETER in;
  // Links listed backwards: each depends on the next one listed.
  for (int i = 29998; i >= 0; --i) in.Add(new TTH_COMMAND_SINGLELINKH(i, i + 1, -1, -1));
  auto g = MakeGlyph({c}, 100);
  in.SetGlyph(g.get());
  in.OrderCommands();
  ASSERT_EQ(in.commands.Count(), 29999);
  EXPECT_EQ((*in.commands.At(0))->points[0], 0);
  EXPECT_EQ((*in.commands.At(29998))->points[0], 29998);
}

TEST(TthOrder, StoreIntoGlyph) {
  auto glyph = Line12();
  TTH_INTERPRETER in;
  in.Attach(nullptr, glyph.get());
  AddProgram(in, "21 5 2 10 13; 21 5 2 14 14; 3 1 2 -1 -1; 3 0 1 -1 -1");
  // Storing normalises the deltas and orders the commands first: the two deltas merge into 10..14
  // and the links change places.
  in.StoreIntoGlyph(glyph.get());
  ASSERT_NE(glyph->ttProgram, nullptr);
  // The address is remembered to show that storing an identical program leaves the glyph's buffer
  // alone instead of replacing it.
  const uint8_t* first = glyph->ttProgram;
  TTH_INTERPRETER back;
  back.Attach(nullptr, glyph.get());
  back.LoadFromGlyph(glyph.get());
  EXPECT_EQ(Program(back), "3 0 1 -1 -1; 3 1 2 -1 -1; 21 5 2 10 14");
  back.StoreIntoGlyph(glyph.get());  // the same bytes: kept as they are
  EXPECT_EQ(glyph->ttProgram, first);
  // The answers are indexes into the command list, where the merged delta is third. Sizes 11..12
  // lie inside its 10..14. The next query passes amount 0 and size 15, one past the range, with a
  // last argument of 1, and still finds it. The third fails because amount 3 is not 2.
  EXPECT_EQ(back.FindDelta(21, 5, 2, 11, 12, 0), 2);
  EXPECT_EQ(back.FindDelta(21, 5, 0, 15, 15, 1), 2);
  EXPECT_EQ(back.FindDelta(21, 5, 3, 11, 12, 0), -1);
}

// --- queries --------------------------------------------------------------------------------

TEST(TthQueries, ZonesAndStems) {
  auto font = MakeFont();
  AddZone(font->tt.bottomZones, 0, 15);
  AddZone(font->tt.topZones, 700, 12);
  AddStem(font->tt.stemsV, 80, {20, 30, 40, 50});
  AddStem(font->tt.stemsV, 120, {});
  TTH_INTERPRETER in;
  in.Attach(font.get(), nullptr);
  // A bottom zone reaches down from its position and a top zone up, each with 2 units to spare:
  // -17..2 for the first and up to 714 for the second. Top zones are numbered after the bottom
  // ones, hence index 1.
  EXPECT_EQ(in.FindZone(-17), 0);
  EXPECT_EQ(in.FindZone(2), 0);
  EXPECT_EQ(in.FindZone(3), -1);
  EXPECT_EQ(in.FindZone(714), 1);
  // The sign of the distance does not matter: -85 is matched as 85, nearest to the stem of 80.
  EXPECT_EQ(in.NearestStem(true, -85, 0), 0);
  EXPECT_EQ(in.NearestStem(true, 110, 0), 1);
  EXPECT_EQ(in.NearestStem(true, 400, 0), -1);  // far beyond both: the check refuses it
  EXPECT_EQ(in.NearestStem(false, 0, 80), -1);   // no horizontal stems

  auto other = MakeFont();
  AddZone(other->tt.bottomZones, 0, 15);
  AddZone(other->tt.topZones, 712, -12);
  AddZone(other->tt.topZones, 700, 20);
  AddZone(other->tt.topZones, 705, 30);
  AddZone(other->tt.topZones, 500, 10);
  AddStem(other->tt.stemsV, 80, {20, 30, 40, 50});
  AddStem(other->tt.stemsV, 80, {21, 30, 40, 50});
  TTH_INTERPRETER o;
  o.Attach(other.get(), nullptr);
  // Zones are compared by the span they cover, so 700 with height 12 equals 712 with height -12.
  // Against 700..720 the answer is 3, and 2 when asked the other way round. A partial overlap with
  // 705..735 also gives 3. Disjoint spans, a bottom against a top zone, and an absent index give
  // 0.
  EXPECT_EQ(in.CompareZones(o, 1, 1), 1);
  EXPECT_EQ(in.CompareZones(o, 1, 2), 3);
  EXPECT_EQ(o.CompareZones(in, 2, 1), 2);
  EXPECT_EQ(in.CompareZones(o, 1, 3), 3);
  EXPECT_EQ(in.CompareZones(o, 1, 4), 0);
  EXPECT_EQ(in.CompareZones(o, 0, 1), 0);
  EXPECT_EQ(in.CompareZones(o, 0, 9), 0);
  // Stems match only when the thresholds agree as well as the width: 20 against 21 is enough to
  // refuse.
  EXPECT_EQ(in.CompareVStems(o, 0, 0), 1);
  EXPECT_EQ(in.CompareVStems(o, 0, 1), 0);
  EXPECT_EQ(in.CompareHStems(o, 0, 0), 0);
}

TEST(TthQueries, CommandList) {
  auto glyph = Line12();
  TTH_INTERPRETER in;
  in.Attach(nullptr, glyph.get());
  AddProgram(in, "7 2 0; 1 3 0; 3 2 4 -1 0; 14 5 4 6 -1; 21 5 1 9 9; 22 1 1 9 9; 13 12 0 1 0");
  EXPECT_EQ(in.FindAlign(true, 2), 0);
  EXPECT_EQ(in.FindAlign(false, 3), 1);
  EXPECT_EQ(in.FindAlign(true, 3), -1);
  // The second argument is the index to search after, so -1 starts at the head and passing the
  // last hit continues from there. The ALIGNH at index 0 moves point 2 but does not count as
  // referring to it.
  EXPECT_EQ(in.FindReferencing(true, -1, 2), 2);
  EXPECT_EQ(in.FindReferencing(true, 2, 2), -1);
  EXPECT_EQ(in.FindMoving(false, -1, 5), 3);
  EXPECT_EQ(in.FindCommand(21, 5, 9, 9), 4);
  EXPECT_EQ(in.MovesPhantomPoint(), 1);  // the last INTERPOLATEH moves point 12
  EXPECT_EQ(in.HasYDelta(), 1);
  in.RemoveFinalDeltas();
  EXPECT_EQ(in.commands.Count(), 6);
  in.RemoveAxis(true);
  // Removing the x axis takes out the ALIGNH, the x link and the INTERPOLATEH. With the last of
  // these goes the move of a phantom point, which is why that query answers 0 at the end.
  EXPECT_EQ(Program(in), "1 3 0; 14 5 4 6 -1; 21 5 1 9 9");
  in.RemoveDeltas();
  EXPECT_EQ(in.HasYDelta(), 0);
  EXPECT_EQ(in.HasYCommand(), 1);
  EXPECT_EQ(in.MovesPhantomPoint(), 0);
}

TEST(TthQueries, ReassignZonesAndStems) {
  auto glyph = MakeGlyph({{{0, 0}, {0, 706}, {90, 706}, {90, 300}}}, 500);
  auto font = MakeFont();
  AddZone(font->tt.topZones, 690, 5);
  AddZone(font->tt.topZones, 700, 12);
  AddStem(font->tt.stemsV, 60, {});
  AddStem(font->tt.stemsV, 88, {});
  TTH_INTERPRETER in;
  in.Attach(font.get(), glyph.get());
  in.SetSize(48);
  AddProgram(in, "1 1 0; 1 3 0; 5 1 2 0");
  in.ReassignAlignZones();
  in.ReassignStems();
  // Point 1 at y 706 lies outside 690..695 but inside 700..712, so its zone becomes 1. Point 3 at
  // 300 is in neither zone and its command turns into kind 8. The double link spans 90 units,
  // nearest to the stem of 88 at index 1.
  EXPECT_EQ(Program(in), "1 1 1; 8 3 0; 5 1 2 1");
}

TEST(TthQueries, MeasuresAndCentring) {
  TTH_POINT p, q;
  p.x = 30;
  q.x = 200;
  EXPECT_EQ(RoundedDistanceX(p, q), 3);
  EXPECT_EQ(InnerDistanceX(p, q), 2);
  // The outer distance rounds each end outwards: 30 goes down to 0 and 200 up to 4 pixels.
  // Rounding up the difference of 170 would give only 3.
  EXPECT_EQ(OuterDistanceX(p, q), 4);
  EXPECT_EQ(InnerDistanceX(q, p), -2);
  EXPECT_EQ(OuterDistanceX(q, p), -4);

  // The width is rounded to whole pixels and the pair is then placed so that both edges fall on
  // the grid. For 200 that is 192, and the centre moves from 100 to 96, which puts the edges at 0
  // and 192.
  for (const auto& [distance, width, centre] : std::vector<std::tuple<int, int, int>>{{130, 128, 64}, {200, 192, 96}}) {
    TTH_POINT a, b;
    a.y = 0;
    b.y = distance;
    CentreStemY(a, b, distance);
    EXPECT_EQ(b.y - a.y, width) << distance;
    EXPECT_EQ((a.y + b.y) / 2, centre) << distance;
  }
  TTH_RING r(IPOINT(10, 10), 100);
  r.RoundWidth();
  // A width of 100 is 1.56 pixels and goes down to 1, not to the nearest. PlaceAbove(3) then puts
  // the centre half a width over the third grid line, 192 + 32, and ScaleWidth(2, 3) multiplies by
  // 3/2.
  EXPECT_EQ(r.width, 64);
  r.PlaceAbove(3);
  EXPECT_EQ(r.centre.y, 224);
  r.ScaleWidth(2, 3);
  EXPECT_EQ(r.width, 96);
}

TEST(TthQueries, ContourAids) {
  // Two closed contours: nodes 0..4 and 5..9.
  auto g = MakeGlyph({{{0, 0}, {0, 100}, {100, 100}, {100, 0}, {50, -10}},
                      {{200, 0}, {200, 100}, {300, 100}, {300, 0}, {250, -10}}},
                     400);
  // Contours are closed, so 0 and 4 are direct neighbours and answer 1, and 1 and 3 with one node
  // between them answer 2. Nodes 4 and 5 follow each other by index but belong to different
  // contours, so they do not answer 1.
  EXPECT_EQ(Adjacency(*g, 0, 4, -1, -1), 1);
  EXPECT_EQ(Adjacency(*g, 1, 3, -1, -1), 2);
  EXPECT_EQ(Adjacency(*g, 3, 7, -1, -1), 4);
  EXPECT_EQ(Adjacency(*g, 4, 5, -1, -1), 2);
  EXPECT_EQ(Adjacency(*g, 2, 2, -1, -1), 0);
  EXPECT_EQ(OnFlatSegment(*g, 1, -1, -1, false), 1);
  EXPECT_EQ(OnFlatSegment(*g, 0, -1, -1, true), 1);

  // A round shape: on-curve extremes between off-curve points.
  auto o = MakeGlyph({{{0, 100},
                       {0, 200, true},
                       {100, 200},
                       {200, 200, true},
                       {200, 100},
                       {200, 0, true},
                       {100, 0},
                       {0, 0, true}}},
                     300);
  EXPECT_EQ(IsRoundExtremum(*o, 0, -1, -1), 1);
  EXPECT_EQ(IsRoundExtremum(*o, 4, -1, -1), 1);
  EXPECT_EQ(IsRoundExtremum(*o, 1, -1, -1), 0);
  EXPECT_EQ(IsRoundExtremum(*g, 1, -1, -1), 0);
  auto font = MakeFont();
  AddStem(font->tt.stemsV, 90, {20, 30, 40, 50});
  TTH_INTERPRETER in;
  in.Attach(font.get(), o.get());
  // The stem reaches 2 pixels at size 20, its first threshold, so the deltas stop at 19. Point 0
  // on the left edge gets positive amounts; the second call moves point 4 on the right edge by
  // negative ones, so both go inwards.
  in.AddRoundStemDeltas(*o, 0, 0, 4, 0, 200, true, false, 50);
  EXPECT_EQ(Program(in), "20 0 2 9 17; 20 0 3 18 19");
  in.Clear();
  in.AddRoundStemDeltas(*o, 0, 4, 0, 200, 0, false, true, 150);  // left of the centre: the right point
  EXPECT_EQ(Program(in), "20 4 -2 9 17; 20 4 -3 18 19");

  TTH_COMMAND_DOUBLELINKH link(1, 2, 0);
  EXPECT_EQ(in.MatchDoubleLink(link, *g, 2, 0, SPOINT(0, 0), SPOINT(1, 0), 4), 1);
  EXPECT_EQ(in.MatchDoubleLink(link, *g, 2, 3, SPOINT(99, 0), SPOINT(0, 0), 4), 2);
  EXPECT_EQ(in.MatchDoubleLink(TTH_COMMAND_ALIGNH(1, 0), *g, 2, 0, SPOINT(), SPOINT(), 4), 0);
}

TEST(TthQueries, HintLinkOrderIsTotal) {
  auto g = MakeGlyph({{{0, 0}, {0, 10}, {0, 300}, {0, 310}, {0, 690}, {0, 700}, {0, 500}, {0, 520}}}, 400);
  auto font = MakeFont();
  AddZone(font->tt.bottomZones, 0, 15);
  AddZone(font->tt.topZones, 700, 12);
  TTH_INTERPRETER in;
  in.Attach(font.get(), g.get());
  TthLinkContext context{g.get(), &in, IPOINT(0, 350)};
  // Indexes of 99 lie past the glyph's points and must sort last rather than be looked up. Among
  // the rest, links without a second point come first, then the pairs touching a zone, 0,1 and
  // 4,5, then the other pairs. The pairs 2,3 and 3,2 join the same points, so they check that ties
  // are still broken in a fixed way.
  std::vector<TthHintLink> links = {{99, -1}, {2, 3}, {6, 7}, {4, 5}, {0, 1}, {6, -1}, {2, -1}, {0, 99}, {3, 2}};
  SortHintLinks(context, &links);
  std::string order;
  for (const auto& l : links) order += std::to_string(l.first) + "," + std::to_string(l.second) + " ";
  EXPECT_EQ(order, "6,-1 2,-1 0,1 4,5 6,7 2,3 3,2 0,99 99,-1 ");
  // Irreflexive and asymmetric over every pair.
  for (const auto& a : links) {
    EXPECT_FALSE(CompareHintLinks(context, a, a));
    for (const auto& b : links) EXPECT_FALSE(CompareHintLinks(context, a, b) && CompareHintLinks(context, b, a));
  }
}

}  // namespace
}  // namespace eng
