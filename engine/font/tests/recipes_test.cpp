// Glyphs from recipes on small hand-made fonts: accents by box and by
// anchors, distances, scale, ligatures both ways, suffix copies, names,
// decomposition, and hostile recipes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "kip/engine/font/font.h"
#include "kip/engine/font/support_files.h"

namespace eng {
namespace {

// Builds small fonts of rectangular glyphs and checks what BuildGlyphFromRecipe makes of recipe
// strings. Font fills a font through Add, which draws each outline with AddBox, and AddAnchor adds
// attachment points where a case needs them. Results are compared as component text from
// Components, plus advance and node count. Since the boxes are plain numbers, each expected offset
// can be worked out by hand.
void AddBox(GLYPH* g, int x0, int y0, int x1, int y1) {
  const SPOINT pts[] = {{static_cast<int16_t>(x0), static_cast<int16_t>(y0)},
                        {static_cast<int16_t>(x1), static_cast<int16_t>(y0)},
                        {static_cast<int16_t>(x1), static_cast<int16_t>(y1)},
                        {static_cast<int16_t>(x0), static_cast<int16_t>(y1)}};
  // The first corner opens the contour and the other three are lines, so each box adds exactly
  // four nodes. The expected node counts of 4 and 8 rest on this.
  for (int i = 0; i < 4; ++i) {
    NODE n(1, i == 0 ? kNodeMove : kNodeLine, &pts[i]);
    g->AppendNode(&n);
  }
}

GLYPH* Add(FONT& f, const char* name, int advance, uint32_t code, std::array<int, 4> box) {
  auto* g = new GLYPH(1);
  g->SetName(name, 0);
  g->Metrics(0).x = static_cast<int16_t>(advance);
  if (code != 0) g->AddUnicode(code);
  // A box without width leaves the outline empty, and a code of 0 leaves the glyph without a
  // Unicode value.
  if (box[2] > box[0]) AddBox(g, box[0], box[1], box[2], box[3]);
  f.AppendGlyph(g);
  return g;
}

void AddAnchor(GLYPH* g, const char* name, int x, int y) {
  // The anchor store is created on first use, so a glyph can be given several anchors by repeated
  // calls.
  if (g->anchors == nullptr) g->anchors = new MMDATA();
  ANCHOR a;
  std::snprintf(a.name, sizeof a.name, "%s", name);
  a.positions[0][0] = x;
  a.positions[0][1] = y;
  g->anchors->anchorList.Append(&a);
}

std::unique_ptr<FONT> Font(int em) {
  auto f = std::make_unique<FONT>(0);
  f->info.unitsPerEm = static_cast<uint16_t>(em);
  // These heights decide how far an accent is raised over a capital: 700 - 500 = 200, the y offset
  // in most accent cases.
  f->masters.Get(0).xHeight = 500;
  f->masters.Get(0).capHeight = 700;
  Add(*f, "A", 600, 'A', {0, 0, 600, 700});
  Add(*f, "acute", 300, 0xB4, {50, 520, 250, 700});
  Add(*f, "f", 300, 'f', {20, 0, 280, 700});
  Add(*f, "i", 250, 'i', {30, 0, 220, 500});
  Add(*f, "a", 500, 'a', {10, 0, 490, 500});
  Add(*f, "b", 400, 'b', {10, 0, 390, 700});
  return f;
}

int Index(FONT& f, const char* name) {
  int i = -1;
  f.FindGlyphByName(name, &i, 0);
  return i;
}

// "glyph@x,y*scale" per component.
std::string Components(FONT& f, const GLYPH* g) {
  std::string out;
  // A glyph without components gives an empty string, which is how the cases recognise a result
  // that is outline only.
  for (int c = 0; g->components != nullptr && c < g->components->Count(); ++c) {
    const COMPONENT* comp = g->components->At(c);
    if (!out.empty()) out += ' ';
    out += std::string(f.GetGlyph(comp->glyph)->GetName()) + "@" + std::to_string(comp->offset[0].x) + "," +
           std::to_string(comp->offset[0].y);
    // Scale is printed as a percentage and only when it differs from 1, so 0.8 appears as "*80".
    if (comp->scale[0][0] != 1.0) out += "*" + std::to_string(static_cast<int>(comp->scale[0][0] * 100));
  }
  return out;
}

TEST(Recipes, AccentsLigaturesAndCopies) {
  // Plain accents are centred: (600 - (50 + 250)) / 2 = 150. With "<20" at em 2048 the distance
  // becomes 40 units, so acute's left edge lands at -40 and its offset is -40 - 50 = -90. With
  // ">10" its right edge lands at 610, so the offset is 610 - 250 = 360.
  struct Case {
    int em;
    const char* recipe;
    const char* name;
    // Reverses the placement of a ligature: in a_b the b stays at 0 and a moves right by b's
    // advance of 400.
    int rightToLeft;
    // With 1, a ligature keeps its parts as components; with 0, their outlines are merged, giving
    // 8 nodes for f_i.
    int flags;
    bool anchors;
    const char* resultName;
    const char* components;
    int advance;
    int nodes;  // outline nodes of the result
  } cases[] = {
      {1000, "A+acute", nullptr, 0, 0, false, "A+acute", "A@0,0 acute@150,200", 600, 0},
      {1000, "A+acute", "Aacute", 0, 0, true, "Aacute", "A@0,0 acute@150,220", 600, 0},
      {2048, "A+<20acute", nullptr, 0, 0, false, "A+<20acute", "A@0,0 acute@-90,200", 600, 0},
      {1000, "A+>10acute", nullptr, 0, 0, false, "A+>10acute", "A@0,0 acute@360,200", 600, 0},
      {1000, "A+|70~acute", nullptr, 0, 0, false, "A+|70~acute", "A@0,0 acute@70,0", 600, 0},
      {1000, "A+*80acute", nullptr, 0, 0, false, "A+*80acute", "A@0,0 acute@150,200*80", 600, 0},
      {1000, "A+acute=Aacute", nullptr, 0, 0, false, "Aacute", "A@0,0 acute@150,200", 600, 0},
      {1000, "A+acute%", "Aacute", 0, 0, false, "Aacute", "", 600, 8},
      {1000, "f_i", nullptr, 0, 0, false, "f_i", "", 530, 8},
      {1000, "f_i", nullptr, 0, 1, false, "f_i", "f@0,0 i@280,0", 530, 0},
      {1000, "a_b", nullptr, 1, 1, false, "a_b", "a@400,0 b@0,0", 900, 0},
      {1000, "a.sc", nullptr, 0, 0, false, "a.sc", "", 500, 4},
      {1000, "x.sc", nullptr, 0, 0, false, "x.sc", "", 0, 0},
      {1000, "A", "A.alt", 0, 0, false, "A.alt", "", 600, 4},
      {1000, "'A'+acute", "Q", 0, 0, false, "Q", "A@0,0 acute@150,200", 600, 0},
      {1000, "missing+acute", "Q", 0, 0, false, "Q", "acute@0,0", 300, 0},
  };
  for (const Case& c : cases) {
    // A new font for each case, because the anchors and kerning set below would otherwise leak
    // into the next one.
    auto f = Font(c.em);
    // The offset is the base anchor minus the mark anchor: 300 - 150 = 150 and 700 - 480 = 220.
    // The box rule would give a y of 200, so the two methods can be told apart.
    if (c.anchors) {
      AddAnchor(f->GetGlyph(Index(*f, "A")), "top", 300, 700);
      AddAnchor(f->GetGlyph(Index(*f, "acute")), "_top", 150, 480);
    }
    // Shifts i in f_i to 300 - 20 = 280 and makes the advance 280 + 250 = 530.
    f->GetGlyph(Index(*f, "f"))->SetKernPair(Index(*f, "i"), -20, 0, 1);
    std::unique_ptr<GLYPH> g(f->BuildGlyphFromRecipe(c.recipe, c.name, c.rightToLeft, c.flags));
    ASSERT_NE(g, nullptr) << c.recipe;
    EXPECT_STREQ(g->GetName(), c.resultName) << c.recipe;
    EXPECT_EQ(Components(*f, g.get()), c.components) << c.recipe;
    EXPECT_EQ(g->Metrics(0).x, c.advance) << c.recipe;
    EXPECT_EQ(g->Count(), c.nodes) << c.recipe;
  }
  // The recipe of an existing glyph onto its own name gives nothing.
  auto f = Font(1000);
  EXPECT_EQ(f->BuildGlyphFromRecipe("A", nullptr, 0, 0), nullptr);
  EXPECT_EQ(f->BuildGlyphFromRecipe(nullptr, "x", 0, 0), nullptr);
  // The ligature outline: i moved right by f's advance plus the kerning.
  f->GetGlyph(Index(*f, "f"))->SetKernPair(Index(*f, "i"), -20, 0, 1);
  std::unique_ptr<GLYPH> fi(f->BuildGlyphFromRecipe("f_i", nullptr, 0, 0));
  // Nodes 0 to 3 belong to f, so node 4 is the first corner of i.
  EXPECT_EQ(fi->GetNode(4)->PointAt(1, 0, 0)->x, 280 + 30);
}

TEST(Recipes, AliasesPartsAndHostileRecipes) {
  auto f = Font(1000);
  EXPECT_EQ(f->RecipePartsExist("A+acute"), 1);
  // The scale modifier makes this check answer 0, although the same recipe builds in the test
  // above.
  EXPECT_EQ(f->RecipePartsExist("A+*80acute"), 0);
  EXPECT_EQ(f->RecipePartsExist(""), 0);
  EXPECT_EQ(f->RecipePartsExist(nullptr), 0);

  ALIASLIST aliases;
  // The first alias for fi names a glyph the font lacks, so the second is used.
  aliases.ReadText("%%BREVANT ALIASES\nfi nothere_i\nfi f_i\nA A+acute\n");
  std::unique_ptr<GLYPH> fi(f->BuildGlyphFromRecipe("fi", nullptr, 0, 1, &aliases));
  // No kerning is set in this font, so i sits at f's full advance of 300.
  EXPECT_EQ(Components(*f, fi.get()), "f@0,0 i@300,0");
  // Without aliases, building A onto its own name gives null. Here the alias supplies a real
  // recipe, so a composite comes back.
  std::unique_ptr<GLYPH> a(f->BuildGlyphFromRecipe("A", "A", 0, 2, &aliases));
  EXPECT_EQ(Components(*f, a.get()), "A@0,0 acute@150,200");
  std::unique_ptr<GLYPH> b(f->BuildGlyphFromRecipe("b", "b2", 0, 2, &aliases));
  EXPECT_EQ(b->Count(), 4);  // no alias: the fallback copy

  // Covers unclosed quotes, operators with no operands, numbers far too long for an int, and a
  // repeated part.
  const std::string hostile[] = {
      std::string(1000, '+'), "'open", "A+*" + std::string(300, '9') + "acute", "A+<" + std::string(300, '9') + "acute",
      "A_A_A", "%", "=", "A+acute_", "'''", "A+^:|<>~%acute"};
  for (const std::string& r : hostile) {
    std::unique_ptr<GLYPH> g(f->BuildGlyphFromRecipe(r.c_str(), "X", 0, 0));
    // Only a non-null result is required, as the content for such input is left open.
    ASSERT_NE(g, nullptr) << r;
  }
}

}  // namespace
}  // namespace eng
