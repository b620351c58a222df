// The TrueType autohinter: PostScript stems of small glyphs become visual
// commands (the rules as a table), and glyphs it must leave alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/tth_commands.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "tth_support.h"

namespace eng {
namespace {

using tthtest::MakeGlyph;
using tthtest::P;

std::vector<P> Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

void Stem(GLYPH* g, bool vertical, int position, int width) {
  if (g->hints == nullptr) g->hints = new GLYPHHINTS(1);
  HINT h{static_cast<int16_t>(position), static_cast<int16_t>(width)};
  (vertical ? g->hints->Vertical() : g->hints->Horizontal()).Append(&h);
}

// The kinds of the commands, in order, and the full text.
std::string Kinds(const TTH_INTERPRETER& in) {
  std::string s;
  for (int i = 0; i < in.commands.Count(); ++i) s += (s.empty() ? "" : " ") + std::to_string((*in.commands.At(i))->kind);
  return s;
}

struct Fixture {
  std::unique_ptr<FONT> font = tthtest::MakeFont();
  TTH_INTERPRETER in;
  Fixture() {
    tthtest::AddZone(font->tt.bottomZones, 0, 15);
    tthtest::AddZone(font->tt.topZones, 700, 15);
    tthtest::AddStem(font->tt.stemsV, 80, {20, 40, 60, 80, 100});
    tthtest::AddStem(font->tt.stemsH, 70, {20, 40, 60, 80, 100});
    in.SetFont(font.get());
  }
  std::string Hint(GLYPH* g, uint32_t flags) {
    in.SetGlyph(g);
    in.SetSize(48);
    in.AutoHint(g, flags);
    return Kinds(in);
  }
};

TEST(TthAutohint, RulesAsATable) {
  struct Case {
    const char* name;
    std::vector<std::vector<P>> contours;
    std::vector<std::pair<int, int>> h, v;
    uint32_t flags;
    const char* kinds;
  } cases[] = {
      // Two equal stems well apart: the side bearing point aligned, the
      // left stem linked from it, the right stem aligned at its left edge.
      {"n", {Rect(50, 0, 130, 500), Rect(400, 0, 480, 500)}, {}, {{50, 80}, {400, 80}}, 10, "7 3 3 7 3"},
      // The same with the right stem anchored at the advance point.
      {"n 0x400", {Rect(50, 0, 130, 500), Rect(400, 0, 480, 500)}, {}, {{50, 80}, {400, 80}}, 10 | 0x400,
       "7 3 3 7 3 3"},
      // Widths differing by more than half the thinner: the general rule.
      {"unequal", {Rect(50, 0, 130, 500), Rect(400, 0, 600, 500)}, {}, {{50, 80}, {400, 200}}, 10, "5 5"},
      // Three equal stems, m-like, with the rule allowed.
      {"m", {Rect(50, 0, 130, 500), Rect(300, 0, 380, 500), Rect(550, 0, 630, 500)}, {},
       {{50, 80}, {300, 80}, {550, 80}}, 10 | 0x100, "7 3 3 3 3 3 3 20"},
      // ... and without the bit: the general rule.
      {"m without 0x100", {Rect(50, 0, 130, 500), Rect(300, 0, 380, 500), Rect(550, 0, 630, 500)}, {},
       {{50, 80}, {300, 80}, {550, 80}}, 10, "5 5 5"},
      // A horizontal bar standing on the baseline zone: bottom aligned, top
      // linked; the nodes next to them at the same height are covered.
      {"bar in zone", {Rect(0, 0, 600, 70)}, {{0, 70}}, {}, 0, "2 4"},
      // A free bar: one double link.
      {"free bar", {Rect(0, 300, 600, 370)}, {{300, 70}}, {}, 0, "6"},
      // Edges at one height: nothing.
      {"flat", {Rect(0, 300, 600, 370)}, {{300, 0}}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto g = MakeGlyph(c.contours, 700);
    for (auto [p, w] : c.h) Stem(g.get(), false, p, w);
    for (auto [p, w] : c.v) Stem(g.get(), true, p, w);
    std::string kinds = f.Hint(g.get(), c.flags);
    // Three stems: the size-by-size nudges of the middle and right stems
    // come in pairs after the seven commands (one kind shown).
    if (const size_t at = kinds.find(" 20 20"); at != std::string::npos) {
      EXPECT_EQ((kinds.size() - at) % 6, 0u) << kinds;
      kinds = kinds.substr(0, at + 3);
    }
    EXPECT_EQ(kinds, c.kinds) << c.name << ": " << tthtest::Program(f.in);
  }
}

TEST(TthAutohint, GlyphsLeftAlone) {
  Fixture f;
  tthtest::AddProgram(f.in, "8 0 0");
  auto bare = MakeGlyph({Rect(0, 0, 100, 100)}, 200);
  f.in.AutoHint(bare.get(), 10);  // no hints: the list is not even cleared
  EXPECT_EQ(f.in.commands.Count(), 1);
  auto empty = MakeGlyph({}, 200);
  Stem(empty.get(), true, 0, 80);
  f.in.AutoHint(empty.get(), 10);
  EXPECT_EQ(f.in.commands.Count(), 1);
  f.in.AutoHint(nullptr, 10);
  EXPECT_EQ(f.in.commands.Count(), 1);
}

}  // namespace
}  // namespace eng
