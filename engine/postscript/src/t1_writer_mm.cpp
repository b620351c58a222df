// The multiple-master program: the design description, $Blend, the Blend
// dictionary, the blend OtherSubrs 14 to 18 with Subrs 5 to 9, and
// charstrings whose varying operands are blended through them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kip/engine/errors.h"
#include "kip/engine/numeric.h"
#include "t1_writer_impl.h"

namespace eng {

namespace {

// Blend groups by value count: the OtherSubr, the Subr, and the largest
// master count for which the Subr is written.
struct BlendKind {
  int values;
  int otherSubr;
  int subr;
  int maxMastersForSubr;
  int maxMastersForOtherSubr;  // OtherSubr written while masters is below this + 1
};
// The two limits never grow from row to row, so a higher master count drops rows only from the
// end. The Subrs that are written keep the numbers 5, 6, 7 and on without gaps, and the OtherSubrs
// stay at their places in the array. A new row or a changed limit has to keep that order.
constexpr BlendKind kBlendKinds[] = {
    {1, 14, 5, 16, 16}, {2, 15, 6, 8, 15}, {3, 16, 7, 4, 7}, {4, 17, 8, 4, 7}, {6, 18, 9, 2, 3}};

// Tells nothing about whether the Subr is written for the current master count; callers choose a
// group size whose limit allows it. A size without a row, such as 5, gives -1.
int SubrFor(int values) {
  for (const auto& k : kBlendKinds) {
    if (k.values == values) return k.subr;
  }
  return -1;
}

std::string Fmt(double x, char f, int precision) { return T1FormatReal(x, f, precision); }

}  // namespace

// --- operands ---------------------------------------------------------------------

void T1ESTREAM::Impl::PutBlend(CHARSTRING* cs, const int32_t* values) {
  // The master-0 value goes first, then its differences, then the call. With three masters, {50,
  // 60, 50} becomes 50 10 0 5 callsubr, while {50, 50, 50} is just 50 and costs no call.
  cs->PutNumber(values[0]);
  bool varies = false;
  for (int m = 1; m < masters; ++m) varies |= values[m] != values[0];
  if (!varies) return;
  for (int m = 1; m < masters; ++m) cs->PutNumber(values[m] - values[0]);
  cs->PutNumber(5);
  cs->PutOp(kOpCallSubr);
}

// Blends two operands with one call where it can and leaves a below b. For two masters, a = {10,
// 20} and b = {5, 8} give 10 5 10 3 6 callsubr.
void T1ESTREAM::Impl::PutBlendPair(CHARSTRING* cs, const int32_t* a, const int32_t* b) {
  // Subr 6 is written for at most 8 masters, so beyond that each value has its own call of Subr 5.
  if (masters >= 9) {
    PutBlend(cs, a);
    PutBlend(cs, b);
    return;
  }
  bool va = false, vb = false;
  for (int m = 1; m < masters; ++m) {
    va |= a[m] != a[0];
    vb |= b[m] != b[0];
  }
  // Subr 5 works on the topmost operands, so a has to be blended before the constant b is pushed
  // on top of it.
  if (va && !vb) {
    PutBlend(cs, a);
    cs->PutNumber(b[0]);
    return;
  }
  // Both master-0 values come before any difference. If only b varies, b[0] and its differences
  // are the topmost operands, so Subr 5 blends b alone and a[0] waits untouched below.
  cs->PutNumber(a[0]);
  cs->PutNumber(b[0]);
  if (va) {
    for (int m = 1; m < masters; ++m) cs->PutNumber(a[m] - a[0]);
  }
  if (vb) {
    for (int m = 1; m < masters; ++m) cs->PutNumber(b[m] - b[0]);
  }
  if (va || vb) {
    cs->PutNumber(va && vb ? 6 : 5);
    cs->PutOp(kOpCallSubr);
  }
}

// Same layout as a varying pair: all master-0 values, then the differences value by value. Nothing
// here tests for constant values or for the master count, so the caller must have ruled out an
// all-constant group and a count for which the Subr is not written.
void T1ESTREAM::Impl::PutBlendGroup(CHARSTRING* cs, const int32_t (*values)[16], int count) {
  for (int i = 0; i < count; ++i) cs->PutNumber(values[i][0]);
  for (int i = 0; i < count; ++i) {
    for (int m = 1; m < masters; ++m) cs->PutNumber(values[i][m] - values[i][0]);
  }
  cs->PutNumber(SubrFor(count));
  cs->PutOp(kOpCallSubr);
}

// --- dictionaries -------------------------------------------------------------------

void T1ESTREAM::Impl::WriteMMFontDict() {
  const MMDESIGN& d = *font->design;
  const int axes = std::clamp(d.AxisCount(), 0, 4);
  WriteHeaderAndFontInfo();
  // The entries from here to "end readonly def" go into the dictionary that WriteHeaderAndFontInfo
  // leaves open.
  if (d.FindAxis("weight") >= 0) {
    StringDef("/Weight", "All");
  } else {
    const char* wt = font->info.weightName;
    StringDef("/Weight", wt != nullptr && *wt != 0 ? wt : "Roman");
  }
  Put("/BlendDesignPositions [");
  for (int m = 0; m < masters; ++m) {
    Put("[");
    for (int a = 0; a < axes; ++a) Token(Fmt(d.masters[m].position[a], 'f', 3), false);
    Put("]");
  }
  Token("] def", true);
  Put("/BlendDesignMap [");
  // Per axis the points kept: a user value equal to the one before is a
  // division by zero in NormalizeDesignVector, so the later point goes.
  std::vector<std::vector<DESIGNPOINT>> maps(static_cast<size_t>(axes));
  for (int a = 0; a < axes; ++a) {
    const int k = std::clamp<int>(d.mapCount[a], 0, MMDESIGN::kMaxMapPoints);
    for (int i = 0; i < k; ++i) {
      const DESIGNPOINT& p = d.designMap[a][i];
      if (!std::isfinite(p.design) || !std::isfinite(p.normalised)) continue;
      // Compared after rounding, because the rounded values are the ones written: 400.2 and 400.4
      // are both 400. The test also drops a point that falls below its predecessor, so the kept
      // user values rise strictly and every segment has a width above zero.
      if (!maps[static_cast<size_t>(a)].empty() &&
          RoundHalfDown(p.design) <= RoundHalfDown(maps[static_cast<size_t>(a)].back().design)) {
        Report(kMessageWarning, "axis " + std::to_string(a + 1) + ": a design map point repeating a user value was left out");
        continue;
      }
      maps[static_cast<size_t>(a)].push_back(p);
    }
    // Every axis leaves this loop with at least two points, which NormalizeDesignVector below
    // relies on to form a segment. It reads the same lists, so the map and the procedure agree.
    if (maps[static_cast<size_t>(a)].size() < 2) {
      Report(kMessageWarning, "axis " + std::to_string(a + 1) + ": a design map of fewer than two points: 0 to 1000");
      maps[static_cast<size_t>(a)] = {DESIGNPOINT{0, 0}, DESIGNPOINT{1000, 1}};
    }
    Put("[");
    for (const DESIGNPOINT& p : maps[static_cast<size_t>(a)]) {
      // Whole user values: interpreters read the user value of a map point
      // as an integer (a fraction would be taken for the normalized value).
      Put("[");
      Int(static_cast<int64_t>(RoundHalfDown(p.design)), false);
      Put(Fmt(p.normalised, 'f', 3));
      Put("]");
    }
    Put("]");
  }
  Token("] def", true);
  Put("/BlendAxisTypes [");
  for (int a = 0; a < axes; ++a) {
    const MMAXIS* ax = d.Axis(a);
    const char* name = ax != nullptr ? ax->name : "";
    std::string type;
    // The three known types get this exact spelling whatever the case of the axis name. Another
    // name keeps the characters T1NameCharacters returns, and if none are left the axis number
    // stands in, as in Axis2.
    for (const char* known : {"Weight", "Width", "OpticalSize"}) {
      if (strcasecmp(name, known) == 0) type = known;
    }
    if (type.empty()) type = T1NameCharacters(name);
    if (type.empty()) type = "Axis" + std::to_string(a + 1);
    Put("/");
    Token(type, false);
  }
  Token("] def", true);
  Line("end readonly def");
  Put("/WeightVector [");
  for (int m = 0; m < masters; ++m) Token(Fmt(blend.weightsX[m], 'f', 4), false);
  Token("] def", true);
  Put("/FontName /");
  Put(FontNameText());
  Token(" def", true);
  WriteEncoding();
  Line("/PaintType 0 def");
  Line("/FontType 1 def");
  // The master-0 value and the n - 1 differences (the last on top): the
  // differences weighted and summed, then added to the value.
  Put("/$Blend {");
  // Master 0 needs no weight of its own, as the weights sum to 1. With weights 0.5, 0.3 and 0.2
  // the body is 0.2000 mul exch 0.3000 mul add add; the operands 100 10 20 give 4, then 3 + 4 = 7,
  // then 107. With two masters the loop adds nothing.
  Token(Fmt(blend.weightsX[masters - 1], 'f', 4), false);
  Token("mul", false);
  for (int m = masters - 2; m >= 1; --m) {
    Token("exch", false);
    Token(Fmt(blend.weightsX[m], 'f', 4), false);
    Token("mul", false);
    Token("add", false);
  }
  Token("add} bind def", true);
  WriteFontMatrix();
  MASTERINFO v;
  CurrentInfo(&v, mi);
  if (v.bbox.IsEmpty()) v.bbox.Set(0, 0, 0, 0);  // a font without outlines
  Put("/FontBBox {");
  Int(v.bbox.min.x, false);
  Int(v.bbox.min.y, false);
  Int(v.bbox.max.x, false);
  Put(std::to_string(v.bbox.max.y));
  Token("} readonly def", true);
  Line("/Blend 3 dict dup begin");
  Put("/FontBBox {");
  // Grouped by coordinate, not by master: each inner brace holds one edge of the box for all
  // masters. A master without outlines still contributes a 0, so no group comes out short.
  for (int c = 0; c < 4; ++c) {
    Put("{");
    for (int m = 0; m < masters; ++m) {
      SRECT b = mi.Get(m).bbox;
      if (b.IsEmpty()) b.Set(0, 0, 0, 0);
      const int value = c == 0 ? b.min.x : c == 1 ? b.min.y : c == 2 ? b.max.x : b.max.y;
      ClampedInt(value, -4000, 4000, false);
    }
    Put("}");
  }
  Token("} def", true);
  // Created empty; WriteBlendPrivate fetches it later through /Blend and fills it with at most
  // twelve entries.
  Line("/Private 14 dict def");
  Line("end def");
  FixedText(kTextMMHeading);
  FixedText(kTextMakeBlendedFont);

  // NormalizeDesignVector: design coordinates to normalized ones, axis by
  // axis, each axis's value brought to the top first.
  Line("/NormalizeDesignVector {");
  // Each turn brings the next untouched coordinate to the top and leaves the finished ones below,
  // so after one turn per axis the original order is back. With three axes, 3 2 roll turns a b c
  // into b c a. A single axis needs no move.
  for (int a = 0; a < axes; ++a) {
    if (axes == 2) {
      Token("exch", false);
    } else if (axes > 2) {
      Int(axes, false);
      Int(axes - 1, false);
      Token("roll", false);
    }
    const auto& pts = maps[static_cast<size_t>(a)];
    const int k = static_cast<int>(pts.size());
    // Writes the straight line from point s - 1 to point s for the value on top of the stack. From
    // 400 at 0.5 to 900 at 1 the text is 400 sub 1000 div 0.5 add, so 650 becomes 0.75.
    auto segment = [&](int s, bool last) {
      const DESIGNPOINT& p0 = pts[static_cast<size_t>(s - 1)];
      const DESIGNPOINT& p1 = pts[static_cast<size_t>(s)];
      // A flat segment would make the ratio below a division by zero; the user value is dropped
      // and the constant takes its place.
      if (p1.normalised == p0.normalised) {
        Token("pop", false);
        Token(Fmt(p1.normalised, 'g', 5), false);
        return;
      }
      Int(static_cast<int64_t>(RoundHalfDown(p0.design)), false);
      Token("sub", false);
      const double ratio = (RoundHalfDown(p1.design) - RoundHalfDown(p0.design)) / (p1.normalised - p0.normalised);
      Token(last ? Fmt(ratio, 'f', 5) : Fmt(ratio, 'g', 5), false);
      Token("div", false);
      if (p0.normalised != 0) {
        Token(Fmt(p0.normalised, 'g', 10), false);
        Token("add", false);
      }
    };
    // One segment needs no test, and its line also carries values outside the two points; they are
    // not clamped.
    if (k == 2) {
      segment(1, false);
      Line("");
      continue;
    }
    // With k points there are k - 2 tests, each nested in the else part of the one before, and the
    // last segment fills the innermost else. Four points give two tests: one ifelse is closed
    // right after the last segment and the loop below closes the other k - 3.
    for (int s = 1; s <= k - 2; ++s) {
      Token("dup", false);
      Int(static_cast<int64_t>(RoundHalfDown(pts[static_cast<size_t>(s)].design)), false);
      Token("le", false);
      Token("{", false);
      segment(s, false);
      Token("}", false);
      Token("{", true);
    }
    segment(k - 1, true);
    Token("}", false);
    Token("ifelse", true);
    for (int s = 3; s <= k - 1; ++s) {
      Token("}", false);
      Token("ifelse", false);
    }
    Line("");
  }
  Line("} bind def");

  // ConvertDesignVector: normalized coordinates to master weights.
  Line("/ConvertDesignVector {");
  // The two weights are left in master order. For 0.3 with master 0 at the low end the stack is
  // 0.7 0.3; with master 0 at 1 it is 0.3 0.7.
  if (masters == 2 && axes == 1) {
    Line(d.masters[0].position[0] != 1 ? "dup 1 exch sub exch" : "dup 1 exch sub");
  } else {
    // A master's weight is the product over the axes of x where the master sits at 1, and of 1 - x
    // at any other position. For (0.25, 0.5), a master at [1 0] gets 0.25 * 0.5 = 0.125.
    for (int m = 0; m < masters; ++m) {
      for (int a = 0; a < axes; ++a) {
        // The index operand is the same for every axis: each factor pushed buries the coordinates
        // one deeper, which exactly reaches the next one. The pushed 1 accounts for the extra step
        // in this branch.
        if (d.masters[m].position[a] != 1) {
          Int(1, false);
          Int(axes, false);
          Token("index", false);
          Token("sub", false);
        } else {
          Int(axes - 1, false);
          Token("index", false);
        }
      }
      for (int a = 1; a < axes; ++a) Token("mul", false);
      // Moves the finished weight below the coordinates, so they are on top again for the next
      // master and the weights pile up in master order. The pops at the end then remove only the
      // coordinates.
      Int(axes + 1, false);
      Int(1, false);
      Token("roll", true);
    }
    for (int a = 0; a < axes; ++a) Token("pop", false);
    Line("");
  }
  Line("} bind def");
  FixedText(kTextFindFontWrapper);
  EndClearText();
}

void T1ESTREAM::Impl::WriteBlendPrivate() {
  const FONTINFO& info = font->info;
  Put("/ForceBoldThreshold ");
  Token(Fmt(mi.forceBoldThreshold, 'g', 5), false);
  // This and the threshold belong to the dictionary that is current now, so they must be written
  // before the next line makes the Blend one current.
  Key(48, true);
  // Counts on the font dictionary being fourth from the top of the operand stack. The dictionary
  // begun here stays open until WriteBlendOtherSubrs writes its "end", so that call has to follow
  // this one.
  Line("3 index /Blend get /Private get begin");
  const struct {
    int key;
    int count;
    int field;
  } zones[] = {{6, std::clamp<int>(info.blueValueCount, 0, 14), 0},
               {7, std::clamp<int>(info.otherBlueCount, 0, 10), 1},
               {8, std::clamp<int>(info.familyBlueCount, 0, 14), 2},
               {9, std::clamp<int>(info.familyOtherBlueCount, 0, 10), 3}};
  // The counts come from the font's info and the values from mi; the field number picks the same
  // kind of zone in both.
  auto zoneValue = [&](int field, int m, int i) {
    const MASTERINFO& v = mi.Get(m);
    return field == 0 ? v.blueValues[i] : field == 1 ? v.otherBlues[i] : field == 2 ? v.familyBlues[i] : v.familyOtherBlues[i];
  };
  for (const auto& z : zones) {
    if (z.count <= 0) continue;
    Key(z.key, false);
    Put("[");
    // Each value becomes an array over the masters: two masters with -15 and -20 for the first
    // value start with [[-15 -20 ].
    for (int i = 0; i < z.count; ++i) {
      Put("[");
      for (int m = 0; m < masters; ++m) ClampedInt(zoneValue(z.field, m, i), -4000, 4000, false);
      Token("]", false);
    }
    Token("] def", true);
  }
  Put("/BlueScale [");
  for (int m = 0; m < masters; ++m) Token(T1FormatReal(mi.Get(m).blueScale, 'g', 15, 0.039625), false);
  Token("] def", true);
  Put("/BlueShift [ ");
  for (int m = 0; m < masters; ++m) ClampedInt(mi.Get(m).blueShift, -4000, 4000, false);
  Token("] def", true);
  Put("/BlueFuzz [ ");
  for (int m = 0; m < masters; ++m) ClampedInt(mi.Get(m).blueFuzz, -4000, 4000, false);
  Token("] def", true);
  Put("/ForceBold [");
  for (int m = 0; m < masters; ++m) Bool(mi.Get(m).forceBold != 0, false);
  Token("] def", true);
  for (int d = 0; d < 2; ++d) {
    const int count = d == 0 ? hCount : vCount;
    if (count <= 0) continue;
    Put(d == 0 ? "/StdHW [[ " : "/StdVW [[ ");
    for (int m = 0; m < masters; ++m) {
      // Read from the font's own table, since sorting in mi can put another width first.
      const MASTERINFO& own = font->masters.Get(m);
      ClampedInt(d == 0 ? own.stemSnapH[0] : own.stemSnapV[0], -4000, 4000, false);
    }
    Token("]] def", true);
  }
  for (int d = 0; d < 2; ++d) {
    const int count = d == 0 ? hCount : vCount;
    // A single width is already covered by the standard width above.
    if (count <= 1) continue;
    Put(d == 0 ? "/StemSnapH [" : "/StemSnapV [");
    for (int i = 0; i < count; ++i) {
      Put("[");
      for (int m = 0; m < masters; ++m) ClampedInt(d == 0 ? mi.Get(m).stemSnapH[i] : mi.Get(m).stemSnapV[i], 0, 2000, false);
      Token("]", false);
    }
    Token("] def", true);
  }
}

void T1ESTREAM::Impl::WriteBlendOtherSubrs() {
  Line("end");
  FixedText(kTextOtherSubrsHeading);
  FixedText(kTextOtherSubrsOpen);
  // Position in the array is the number of an OtherSubr: 0 to 3 and then 4 to 13 must come first
  // so that the first blend procedure lands on 14.
  FixedText(kTextEmptyProcedures);
  const int n = masters;
  for (const auto& k : kBlendKinds) {
    if (n > k.maxMastersForOtherSubr) continue;
    // The k.values master-0 values lie below the deltas, value by value:
    // both go into arrays, and each value is blended with $Blend.
    const int v = k.values;
    // For two values and three masters the stack holds a b and four differences. They are packed
    // into an array D, D is rolled below a b, and those are packed into V. Turn i pushes V[i] and
    // the two differences from D at 2 * i, runs $Blend and rolls the result below D and V. The two
    // final pops leave both results in order.
    const std::string vs = std::to_string(v), dn = std::to_string(n - 1), dv = std::to_string(v * (n - 1));
    Line("{" + dv + " array astore " + std::to_string(v + 1) + " 1 roll " + vs + " array astore 0 1 " +
         std::to_string(v - 1) + " {dup 2 index exch get exch " + dn + " mul 3 index exch " + dn +
         " getinterval aload pop $Blend 3 1 roll} for pop pop} bind");
  }
  FixedText(kTextOtherSubrsClose);
}

// The numbers in kBlendKinds hold only if Subrs 0 to 4 are already in place and nothing is added
// between these calls of AddSubr.
void T1ESTREAM::Impl::BuildBlendSubrs() {
  const int n = masters;
  blendSubrCount = 0;
  for (const auto& k : kBlendKinds) {
    if (n > k.maxMastersForSubr) continue;
    CHARSTRING cs;
    cs.Init(n);
    cs.PutLenIVBytes();
    // The count covers the values and their differences, values * n in all. Two values and three
    // masters give 6 15 callothersubr pop pop return, one pop for each blended result.
    cs.PutNumber(k.values * n);
    cs.PutNumber(k.otherSubr);
    cs.PutEscape(kOpCallOtherSubr);
    for (int i = 0; i < k.values; ++i) cs.PutEscape(kOpPop);
    cs.PutOp(kOpReturn);
    AddSubr(&cs);
    ++blendSubrCount;
  }
}

// --- charstrings -------------------------------------------------------------------

namespace {

// 1 when every master's dy is 0, else 2 when every dx is 0, else 0.
int MoveAxis(const int32_t* dx, const int32_t* dy, int masters) {
  bool h = true, v = true;
  for (int m = 0; m < masters; ++m) {
    h &= dy[m] == 0;
    v &= dx[m] == 0;
  }
  // One operator serves all masters, so a direction counts only if it holds in each of them. A
  // step of zero everywhere comes out as horizontal.
  return h ? 1 : v ? 2 : 0;
}

bool AllEqual(const int32_t* v, int masters) {
  for (int m = 1; m < masters; ++m) {
    if (v[m] != v[0]) return false;
  }
  return true;
}

}  // namespace

// Builds one of three forms: an outline, an accented composite through seac, or only a width. The
// hint stage must have run for the glyph, because its sidebearings, first hint group and
// replacement subroutines are read from the scratch. The bytes are not encrypted here.
std::vector<uint8_t> T1ESTREAM::Impl::MakeMMCharString(int g) {
  const GLYPH* pg = prepared[static_cast<size_t>(g)];
  GLYPHSCRATCH& sc = scratch[static_cast<size_t>(g)];
  GLYPH* const* list = font->glyphs.Data();
  const int count = font->GlyphCount();
  const int n = masters;
  CHARSTRING cs;
  cs.Init(n);
  cs.PutLenIVBytes();
  int32_t widths[16], sbx[16];
  // A glyph with fewer masters than the program borrows the width of its master 0; since its
  // outline cannot be blended, it ends in the last branch with a width only.
  for (int m = 0; m < n; ++m) widths[m] = m < pg->Masters() ? pg->Metrics(m).x : pg->Metrics(0).x;
  if (pg->Count() > 0 && pg->Masters() == n) {
    for (int m = 0; m < n; ++m) sbx[m] = sc.hasSbx ? sc.sbx[m] : 0;
    PutBlendPair(&cs, sbx, widths);
    cs.PutOp(kOpHsbw);
    // Must follow hsbw, because Type 1 stems are measured from the sidebearing point it sets.
    if (sc.fragment >= 0) cs.Append(fragments[static_cast<size_t>(sc.fragment)]);
    const bool skipFlagged = (opt & T1_SKIP_FLAGGED_CONTOURS) != 0 && pg->HasFlaggedContour();
    std::vector<bool> used(sc.groups.size(), false);
    // Calls the hint group that starts at this key, if there is one, and at most once. Node keys
    // are 0 or more; a closepath is written only before node 2 or later, so its key 1 - k is at
    // most -1 and the two never collide. While flagged contours are left out nothing is replaced,
    // and the first group serves the whole glyph.
    auto replacement = [&](int32_t key) {
      if (skipFlagged) return;
      for (size_t i = 0; i < sc.groups.size(); ++i) {
        if (used[i] || sc.groups[i].first != key) continue;
        used[i] = true;
        cs.PutNumber(sc.groups[i].second);
        cs.PutNumber(4);
        cs.PutOp(kOpCallSubr);
        return;
      }
    };
    int32_t cx[16], cy[16];
    // hsbw leaves the current point at the sidebearing on the baseline, so the first move is
    // relative to that and not to the origin.
    for (int m = 0; m < n; ++m) {
      cx[m] = sbx[m];
      cy[m] = 0;
    }
    // The current point is tracked per master in unblended coordinates. With two masters, dx =
    // {100, 120} and dy = {0, 0} give 100 20 5 callsubr hlineto.
    auto putLine = [&](const NODE* node, bool move) {
      int32_t dx[16], dy[16];
      for (int m = 0; m < n; ++m) {
        const SPOINT* p = node->PointAt(n, m, 0);
        dx[m] = p->x - cx[m];
        dy[m] = p->y - cy[m];
        cx[m] = p->x;
        cy[m] = p->y;
      }
      const int axis = MoveAxis(dx, dy, n);
      if (axis == 1) {
        PutBlend(&cs, dx);
        cs.PutOp(move ? kOpHMoveTo : kOpHLineTo);
      } else if (axis == 2) {
        PutBlend(&cs, dy);
        cs.PutOp(move ? kOpVMoveTo : kOpVLineTo);
      } else {
        PutBlendPair(&cs, dx, dy);
        cs.PutOp(move ? kOpRMoveTo : kOpRLineTo);
      }
    };
    auto putCurve = [&](const NODE* node) {
      int32_t d[6][16];
      for (int m = 0; m < n; ++m) {
        const SPOINT* e = node->PointAt(n, m, 0);
        const SPOINT* c1 = node->PointAt(n, m, 1);
        const SPOINT* c2 = node->PointAt(n, m, 2);
        d[0][m] = c1->x - cx[m];
        d[1][m] = c1->y - cy[m];
        d[2][m] = c2->x - c1->x;
        d[3][m] = c2->y - c1->y;
        d[4][m] = e->x - c2->x;
        d[5][m] = e->y - c2->y;
        cx[m] = e->x;
        cy[m] = e->y;
      }
      // The short forms need the first and last handles to lie on opposite axes in every master.
      // The two operands they omit are then zero throughout, and four values remain to be blended
      // instead of six.
      const int a1 = MoveAxis(d[0], d[1], n);
      const int a3 = MoveAxis(d[4], d[5], n);
      int32_t four[4][16];
      int op = 0;
      if (a1 == 1 && a3 == 2) {
        op = kOpHVCurveTo;
        std::memcpy(four[0], d[0], sizeof four[0]);
        std::memcpy(four[1], d[2], sizeof four[0]);
        std::memcpy(four[2], d[3], sizeof four[0]);
        std::memcpy(four[3], d[5], sizeof four[0]);
      } else if (a1 == 2 && a3 == 1) {
        op = kOpVHCurveTo;
        std::memcpy(four[0], d[1], sizeof four[0]);
        std::memcpy(four[1], d[2], sizeof four[0]);
        std::memcpy(four[2], d[3], sizeof four[0]);
        std::memcpy(four[3], d[4], sizeof four[0]);
      }
      if (op != 0) {
        bool plain = true;
        for (auto& v : four) plain &= AllEqual(v, n);
        if (plain) {
          for (auto& v : four) cs.PutNumber(v[0]);
        } else if (n < 5) {
          PutBlendGroup(&cs, four, 4);
        } else {
          PutBlendPair(&cs, four[0], four[1]);
          PutBlendPair(&cs, four[2], four[3]);
        }
        cs.PutOp(op);
        return;
      }
      bool plain = true;
      for (auto& v : d) plain &= AllEqual(v, n);
      if (plain) {
        for (auto& v : d) cs.PutNumber(v[0]);
      } else if (n == 2) {
        PutBlendGroup(&cs, d, 6);
      } else if (n <= 4) {
        PutBlendGroup(&cs, d, 3);
        PutBlendGroup(&cs, d + 3, 3);
      } else {
        for (int k = 0; k < 3; ++k) PutBlendPair(&cs, d[2 * k], d[2 * k + 1]);
      }
      cs.PutOp(kOpRRCurveTo);
    };
    const int nodes = pg->Count();
    // Index of the node that opened the contour being written, -1 before the first.
    int lastMove = -1;
    bool skipping = false;
    for (int i = 0; i < nodes; ++i) {
      const NODE* node = pg->GetNode(i);
      if (node == nullptr) break;
      if (node->IsMove()) {
        // A contour of a lone move gets no closepath: a move at 3 followed by a move at 4 leaves a
        // distance of 1. Type 1 closepath does not move the current point, so cx and cy carry over
        // to the next contour.
        if (lastMove >= 0 && !skipping && i - lastMove > 1) {
          replacement(1 - i);
          cs.PutOp(kOpClosePath);
        }
        // The contour before has been closed just above. cx and cy stay at the last point written,
        // so the next kept move is still relative to the right place, and the skipping flag
        // prevents a second closepath there.
        if (skipFlagged && (node->header & kNodeFlag)) {
          skipping = true;
          continue;
        }
        skipping = false;
        replacement(i);
        putLine(node, true);
        lastMove = i;
        continue;
      }
      if (skipping) continue;
      // An outline that does not begin with a move has its first node turned into one, using only
      // the node's end point.
      if (lastMove < 0) {
        putLine(node, true);
        lastMove = i;
        continue;
      }
      replacement(i);
      if (node->IsCurve()) {
        putCurve(node);
      } else if (node->PointCount() >= 1) {
        putLine(node, false);
      }
    }
    // No later move closes the last contour, so it is closed here, under the key made from the
    // node count.
    if (lastMove >= 0 && !skipping && nodes - lastMove > 1) {
      replacement(1 - nodes);
      cs.PutOp(kOpClosePath);
    }
    cs.PutOp(kOpEndChar);
  } else if (pg->Count() == 0 && pg->components != nullptr && pg->components->Count() == 2 && pg->Masters() == n) {
    const COMPONENT* base = pg->components->At(0);
    const COMPONENT* accent = pg->components->At(1);
    const GLYPH* accentGlyph = prepared[static_cast<size_t>(accent->glyph)];
    if (accentGlyph == nullptr) accentGlyph = font->GetGlyph(accent->glyph);
    // The composite takes its base's sidebearing (see the single-master
    // writer): readers draw the base from the composite's.
    const GLYPH* baseGlyph = prepared[static_cast<size_t>(base->glyph)];
    if (baseGlyph == nullptr) baseGlyph = font->GetGlyph(base->glyph);
    int32_t asb[16], adx[16], ady[16];
    for (int m = 0; m < n; ++m) {
      SRECT box;
      baseGlyph->GetExactBounds(m, &box, list, count, 0.0, 0);
      sbx[m] = box.IsEmpty() ? 0 : box.min.x;
      SRECT abox;
      accentGlyph->GetExactBounds(m, &abox, list, count, 0.0, 0);
      asb[m] = abox.IsEmpty() ? 0 : abox.min.x;
      // A reader places the accent's origin at sbx - asb + adx, so the sidebearings are worked in
      // here. With offset 100, asb 15 and sbx 40, adx is 75, and 40 - 15 + 75 is 100 again.
      adx[m] = accent->offset[m].x + asb[m] - sbx[m];
      ady[m] = accent->offset[m].y;
    }
    PutBlendPair(&cs, sbx, widths);
    cs.PutOp(kOpHsbw);
    PutBlend(&cs, asb);
    PutBlendPair(&cs, adx, ady);
    // seac refers to its parts by their codes in the standard encoding, base first, so both names
    // must be found there.
    cs.PutNumber(standard.names.IndexOf(font->GetGlyph(base->glyph)->GetName()));
    cs.PutNumber(standard.names.IndexOf(font->GetGlyph(accent->glyph)->GetName()));
    // seac also ends the charstring, so no endchar follows.
    cs.PutEscape(kOpSeac);
    ++seacCount;
  } else {
    cs.PutNumber(0);
    PutBlend(&cs, widths);
    cs.PutOp(kOpHsbw);
    cs.PutOp(kOpEndChar);
  }
  // The size includes the leading lenIV bytes. The replacement takes a single width, so the glyph
  // keeps that of master 0 and no longer varies.
  if (cs.bytes.size() > static_cast<size_t>(kMaxCharString)) {
    GlyphReport(kMessageWarning, g, "a charstring longer than 65,535 bytes: written as an empty glyph");
    return MakeEmptyCharString(widths[0]);
  }
  return std::move(cs.bytes);
}

}  // namespace eng
