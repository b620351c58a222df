// The Type 1 writer's charstrings: Subrs 0 to 4, hint subroutines from the
// replacement program, the single-master charstring with flex, seac and
// stem3, and charstring encryption.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kip/engine/errors.h"
#include "kip/engine/numeric.h"
#include "kip/engine/processors.h"
#include "t1_writer_impl.h"

namespace eng {

namespace {

// A status bit only permits stem3: PutStems also demands that the three stems are all the glyph
// has in that direction and that IsStem3 accepts their spacing.
constexpr uint32_t kStatusHStem3 = 0x40000000u;
constexpr uint32_t kStatusVStem3 = 0x80000000u;

// The one-master glyph the single-master writer draws: the prepared glyph
// itself when it has one master, else its instance at the blend.
const GLYPH* WorkingGlyph(const GLYPH* g, const BLENDVECTOR& blend, std::unique_ptr<GLYPH>* holder) {
  // Holder stays empty here. Otherwise it owns the instance, so the returned pointer lasts only as
  // long as the holder. MakeCharString also compares the result with its input to tell the two
  // cases apart.
  if (g->Masters() == 1) return g;
  *holder = std::make_unique<GLYPH>(g, -1, &blend);
  return holder->get();
}

// The exact left edge of master m (0 for an empty glyph).
int16_t LeftEdge(const GLYPH* g, int m, GLYPH* const* list, int count) {
  SRECT box;
  g->GetExactBounds(m, &box, list, count, 0.0, 0);
  return box.IsEmpty() ? 0 : box.min.x;
}

// Three rows sorted by master-0 position.
void SortThree(StemRow rows[3]) {
  // The caller's array is reordered in place, and PutStem3 later writes the rows in that order.
  std::sort(rows, rows + 3, [](const StemRow& a, const StemRow& b) { return a[0].position < b[0].position; });
}

// Tells whether three stems fit one stem3 operator in every master: outer widths equal and centres
// evenly spaced. The rows end up sorted even when the answer is false, which is harmless to
// PutStems because it passes copies.
bool IsStem3(StemRow rows[3], int masters, bool horizontal) {
  SortThree(rows);
  for (int m = 0; m < masters; ++m) {
    const int p0 = rows[0][m].position, w0 = rows[0][m].width;
    const int p1 = rows[1][m].position, w1 = rows[1][m].width;
    const int p2 = rows[2][m].position, w2 = rows[2][m].width;
    // Horizontal widths are compared without sign, so 20 and -20 match; vertical ones must agree
    // in sign as well.
    if (horizontal ? std::abs(w0) != std::abs(w2) : w0 != w2) return false;
    // Doubled centres avoid halves. Stems at 0, 100 and 200, each 20 wide, give 20, 220 and 420:
    // both gaps are 200, so they pass. Moving the middle one to 101 gives 202 and 198 and fails.
    if ((2 * p1 + w1) - (2 * p0 + w0) != (2 * p2 + w2) - (2 * p1 + w1)) return false;
  }
  return true;
}

}  // namespace

// Encrypts in place with a key that starts afresh on each call, so every charstring can be
// decrypted on its own. The lenIV bytes must already be at the front.
void T1ESTREAM::Impl::EncryptCharString(std::vector<uint8_t>* bytes) const {
  uint16_t key = 4330;
  T1Encrypt(bytes->data(), bytes->size(), &key);
}

// Encrypts a copy, leaving the caller's charstring plain, and returns the Subr number, which is
// simply the position in subrs. Nothing may be removed or reordered afterwards, since charstrings
// call by that number.
int32_t T1ESTREAM::Impl::AddSubr(CHARSTRING* cs) {
  std::vector<uint8_t> bytes = cs->bytes;
  EncryptCharString(&bytes);
  subrs.push_back(std::move(bytes));
  return static_cast<int32_t>(subrs.size() - 1);
}

// Must run while subrs is still empty: the flex code calls Subrs 0, 1 and 2 and hint replacement
// calls Subr 4 by fixed number, so these five have to land at 0 to 4.
void T1ESTREAM::Impl::BuildStandardSubrs() {
  static const uint8_t kBodies[5][12] = {
      {142, 139, 12, 16, 12, 17, 12, 17, 12, 33, 11},
      {139, 140, 12, 16, 11},
      {139, 141, 12, 16, 11},
      {11},
      {140, 142, 12, 16, 12, 17, 10, 11},
  };
  // Each row of kBodies is zero-filled to 12 bytes; these lengths keep the filler out of the
  // subroutine.
  static const int kLengths[5] = {11, 5, 5, 1, 8};
  for (int i = 0; i < 5; ++i) {
    CHARSTRING cs;
    cs.Init(1);
    cs.PutLenIVBytes();
    cs.bytes.insert(cs.bytes.end(), kBodies[i], kBodies[i] + kLengths[i]);
    AddSubr(&cs);
  }
}

// --- hints -------------------------------------------------------------------------

void T1ESTREAM::Impl::PutStemRow(CHARSTRING* cs, const StemRow& row, bool horizontal, const int16_t* sbx) {
  // Vertical stems are written relative to the left sidebearing, so a stem at 120 with a
  // sidebearing of 50 goes out as 70. Horizontal stems keep their position.
  if (masters == 1) {
    cs->PutNumber(horizontal ? row[0].position : row[0].position - sbx[0]);
    cs->PutNumber(row[0].width);
  } else {
    // Room for 16 masters; each one's position is taken relative to its own sidebearing before
    // blending.
    int32_t pos[16], width[16];
    for (int m = 0; m < masters; ++m) {
      pos[m] = horizontal ? row[static_cast<size_t>(m)].position : row[static_cast<size_t>(m)].position - sbx[m];
      width[m] = row[static_cast<size_t>(m)].width;
    }
    PutBlendPair(cs, pos, width);
  }
  cs->PutOp(horizontal ? kOpHStem : kOpVStem);
}

// Writes three stems as one operator. The rows must already be sorted by IsStem3. Values alternate
// position and width, so row k fills values[2k] and values[2k + 1].
void T1ESTREAM::Impl::PutStem3(CHARSTRING* cs, StemRow rows[3], bool horizontal, const int16_t* sbx) {
  int32_t values[6][16];
  bool varies = false;
  for (int k = 0; k < 3; ++k) {
    for (int m = 0; m < masters; ++m) {
      const HINT& h = rows[k][static_cast<size_t>(m)];
      values[2 * k][m] = horizontal ? h.position : h.position - sbx[m];
      values[2 * k + 1][m] = h.width;
      // Compared after the sidebearing is taken off: a vertical stem that moves exactly with its
      // master's left edge does not count as varying.
      if (values[2 * k][m] != values[2 * k][0] || values[2 * k + 1][m] != values[2 * k + 1][0]) varies = true;
    }
  }
  // When all masters agree, plain numbers do even in a multiple-master font, and no blending is
  // written.
  if (masters == 1 || !varies) {
    for (auto& v : values) cs->PutNumber(v[0]);
  } else if (masters == 2) {
    // The six values are split by master count to keep each blend small: six values for two
    // masters, or three values for four masters, both cover 12 master values. With more masters
    // they go in pairs.
    PutBlendGroup(cs, values, 6);
  } else if (masters <= 4) {
    PutBlendGroup(cs, values, 3);
    PutBlendGroup(cs, values + 3, 3);
  } else {
    for (int k = 0; k < 3; ++k) PutBlendPair(cs, values[2 * k], values[2 * k + 1]);
  }
  cs->PutEscape(horizontal ? kOpHStem3 : kOpVStem3);
}

// Writes one hint group, using stem3 for a direction where it is allowed and valid and single
// stems otherwise. With no stem3 at all, the stems keep the order of the program, both directions
// mixed.
void T1ESTREAM::Impl::PutStems(CHARSTRING* cs, const std::vector<StemRow>& rowsH, const std::vector<StemRow>& rowsV,
                               const std::vector<std::pair<int, int>>& entries, const int16_t* sbx, uint32_t status,
                               int totalH, int totalV) {
  // The group's stems by direction, in program order.
  StemRow h3[3], v3[3];
  // The counters run past three although only three rows are kept, so a group of four stems is
  // seen as four and cannot pass for a stem3.
  int nh = 0, nv = 0;
  for (const auto& e : entries) {
    if (e.first == 1) {
      if (nh < 3) h3[nh] = rowsH[static_cast<size_t>(e.second)];
      ++nh;
    } else {
      if (nv < 3) v3[nv] = rowsV[static_cast<size_t>(e.second)];
      ++nv;
    }
  }
  // The total must be three too: a glyph with five horizontal stems never gets hstem3, even where
  // one replacement group holds just three of them.
  const bool hs3 = (status & kStatusHStem3) && nh == 3 && totalH == 3 && IsStem3(h3, masters, true);
  const bool vs3 = (status & kStatusVStem3) && nv == 3 && totalV == 3 && IsStem3(v3, masters, false);
  auto plain = [&](int kind) {
    for (const auto& e : entries) {
      if (e.first != kind) continue;
      PutStemRow(cs, kind == 1 ? rowsH[static_cast<size_t>(e.second)] : rowsV[static_cast<size_t>(e.second)],
                 kind == 1, sbx);
    }
  };
  if (hs3) {
    PutStem3(cs, h3, true, sbx);
    if (vs3) PutStem3(cs, v3, false, sbx);
    else plain(2);
  } else if (vs3) {
    // Horizontal stems first, as fonts of the format commonly order them.
    plain(1);
    PutStem3(cs, v3, false, sbx);
  } else {
    for (const auto& e : entries) {
      PutStemRow(cs, e.first == 1 ? rowsH[static_cast<size_t>(e.second)] : rowsV[static_cast<size_t>(e.second)],
                 e.first == 1, sbx);
    }
  }
}

// Builds a glyph's hint groups as plain bytes without touching subrs, fragments or the report,
// because BuildHintSubrs may run it on several threads. AddHints does the shared part. A missing
// glyph, or one without nodes, gives an empty plan.
T1ESTREAM::Impl::HintPlan T1ESTREAM::Impl::PlanHints(int g) {
  HintPlan plan;
  const GLYPH* pg = prepared[static_cast<size_t>(g)];
  GLYPHSCRATCH& sc = scratch[static_cast<size_t>(g)];
  if (pg == nullptr || pg->Count() == 0) return plan;
  GLYPH* const* list = font->glyphs.Data();
  const int count = font->GlyphCount();
  // The sidebearing of every master: hsbw, vstems and seac use this one.
  std::unique_ptr<GLYPH> holder;
  const GLYPH* w1 = nullptr;
  if (masters == 1) {
    w1 = WorkingGlyph(pg, blend, &holder);
    sc.sbx[0] = LeftEdge(w1, 0, list, count);
  } else {
    w1 = pg;
    for (int m = 0; m < masters; ++m) sc.sbx[m] = LeftEdge(pg, m, list, count);
  }
  // Set before the early returns below, so that a glyph without hints also hands its sidebearing
  // to MakeCharString.
  sc.hasSbx = true;
  if (w1->hints == nullptr) return plan;
  DYNARRAY<HINT> collectH(16, true), collectV(16, true);
  w1->hints->CollectStems(w1, &collectH, &collectV, nullptr, false);
  std::vector<StemRow> rowsH, rowsV;
  for (int d = 0; d < 2; ++d) {
    DYNARRAY<HINT>& src = d == 0 ? collectH : collectV;
    std::vector<StemRow>& dst = d == 0 ? rowsH : rowsV;
    const int n = std::min(src.Count(), kMaxStems);
    // Only counted here, up to once per direction; AddHints reports it later, in glyph order.
    if (src.Count() > kMaxStems) ++plan.tooManyStems;
    dst.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // One collected element holds a stem's hints for all masters side by side, hence the
      // indexing by m.
      const HINT* row = src.At(i);
      for (int m = 0; m < masters; ++m) dst[static_cast<size_t>(i)][static_cast<size_t>(m)] = row[m];
    }
  }
  if (rowsH.empty() && rowsV.empty()) return plan;
  const DYNARRAY<HINTREPL>& program = w1->hints->Replacement();
  // Groups of (kind, stem): the first group, when the program does not
  // begin with a group start, goes into the charstring itself.
  struct Group {
    bool inlineGroup;
    int32_t key;
    std::vector<std::pair<int, int>> entries;
  };
  std::vector<Group> groups;
  bool hasStart = false;
  for (int i = 0; i < program.Count(); ++i) hasStart |= program.At(i)->kind == 255;
  // Without any group start the program's entries are ignored and every stem goes into the
  // charstring itself, horizontal ones first.
  if (!hasStart) {
    Group first{true, 0, {}};
    for (size_t i = 0; i < rowsH.size(); ++i) first.entries.emplace_back(1, static_cast<int>(i));
    for (size_t i = 0; i < rowsV.size(); ++i) first.entries.emplace_back(2, static_cast<int>(i));
    groups.push_back(std::move(first));
  } else {
    // Either this inline group or the leading 255 entry creates a group before the first stem is
    // read, so groups.back() below always has something to return.
    if (program.At(0)->kind != 255) groups.push_back(Group{true, 0, {}});
    for (int i = 0; i < program.Count(); ++i) {
      const HINTREPL* e = program.At(i);
      if (e->kind == 255) {
        groups.push_back(Group{false, e->index, {}});
        continue;
      }
      if (e->kind != 1 && e->kind != 2) continue;
      const auto& rows = e->kind == 1 ? rowsH : rowsV;
      // Indexes outside the collected rows are skipped, which includes those of stems cut off by
      // kMaxStems.
      if (e->index < 0 || e->index >= static_cast<int32_t>(rows.size())) continue;
      groups.back().entries.emplace_back(e->kind, e->index);
    }
  }
  const uint32_t status = pg->status;
  const int totalH = static_cast<int>(rowsH.size()), totalV = static_cast<int>(rowsV.size());
  for (const Group& gr : groups) {
    CHARSTRING cs;
    cs.Init(masters);
    // An inline group is spliced into a charstring already begun, so it takes neither lenIV bytes
    // nor a return; a subroutine needs both. A group left without stems still becomes a
    // subroutine.
    if (!gr.inlineGroup) cs.PutLenIVBytes();
    PutStems(&cs, rowsH, rowsV, gr.entries, sc.sbx, status, totalH, totalV);
    if (!gr.inlineGroup) cs.PutOp(kOpReturn);
    plan.groups.push_back(HintPlan::Group{gr.inlineGroup, gr.key, std::move(cs.bytes)});
  }
  return plan;
}

// Moves a plan into the shared subrs and fragments and records in the glyph's scratch where they
// went. It must run for one glyph at a time, since the order of calls fixes the Subr numbers.
void T1ESTREAM::Impl::AddHints(int g, HintPlan& plan) {
  for (int i = 0; i < plan.tooManyStems; ++i)
    GlyphReport(kMessageWarning, g, "more than 1,000 stems in one direction: the rest are left out");
  if (plan.groups.empty()) return;
  GLYPHSCRATCH& sc = scratch[static_cast<size_t>(g)];
  size_t subrGroups = 0;
  for (const HintPlan::Group& gr : plan.groups) subrGroups += gr.inlineGroup ? 0 : 1;
  const int limit = w.SubroutineLimit();
  // All or nothing for a glyph's subroutines: with a limit of 100 and 98 used, a glyph needing
  // three gets none. The test is made anew for each glyph, while the warning is given once.
  const bool roomForSubrs = subrs.size() + subrGroups <= static_cast<size_t>(limit);
  if (!roomForSubrs && !subrLimitReported) {
    std::string count = std::to_string(limit);
    // Sets thousands commas from the right: "65536" has five digits, so the first comma goes in at
    // 2 and gives "65,536".
    for (int at = static_cast<int>(count.size()) - 3; at > 0; at -= 3) count.insert(static_cast<size_t>(at), ",");
    Report(kMessageWarning, "more than " + count + " subroutines: later glyphs keep their first hint group only");
    subrLimitReported = true;
  }
  for (HintPlan::Group& gr : plan.groups) {
    if (gr.inlineGroup) {
      // Kept unencrypted, because MakeCharString appends it to bytes that are still plain.
      fragments.push_back(std::move(gr.bytes));
      sc.fragment = static_cast<int32_t>(fragments.size() - 1);
      continue;
    }
    // PlanHints puts an inline group first, so it has already been stored when the loop stops
    // here.
    if (!roomForSubrs) break;
    EncryptCharString(&gr.bytes);
    subrs.push_back(std::move(gr.bytes));
    // Pairs the node key with the Subr number; PathWriter::Replacement searches these pairs while
    // the outline is written.
    sc.groups.emplace_back(gr.key, static_cast<int32_t>(subrs.size() - 1));
  }
}

void T1ESTREAM::Impl::HintGlyph(int g) {
  HintPlan plan = PlanHints(g);
  AddHints(g, plan);
}

// Plans may be made in any order, but they are added in the order of positions, so Subr numbers do
// not depend on thread timing. Glyphs with an empty name are passed over in both loops.
void T1ESTREAM::Impl::BuildHintSubrs() {
  // Each glyph's groups are made several glyphs at once (a plan reads only
  // its glyph and writes only its glyph's scratch), then added in order;
  // a glyph whose plan fails here is hinted again in its turn.
  std::vector<HintPlan> plans;
  // Bytes, not vector<bool>: threads set neighbouring entries at the same time, and packed bits
  // would share storage.
  std::vector<uint8_t> planned;
  if (SpreadGlyphs(positions.size())) {
    plans.resize(positions.size());
    planned.assign(positions.size(), 0);
    RunInParallel(positions.size(), 16, [&](size_t from, size_t to) {
      for (size_t p = from; p < to; ++p) {
        const int g = positions[p];
        if (names[static_cast<size_t>(g)].empty()) continue;
        try {
          plans[p] = PlanHints(g);
          planned[p] = 1;
        } catch (...) {
          // The exception is dropped and planned stays 0, so HintGlyph below repeats the work and
          // lets a lasting failure reach the caller.
          plans[p] = HintPlan{};
        }
      }
    });
  }
  for (size_t p = 0; p < positions.size(); ++p) {
    const int g = positions[p];
    if (names[static_cast<size_t>(g)].empty()) continue;
    if (p < planned.size() && planned[p] != 0) {
      AddHints(g, plans[p]);
      // Frees the plan's memory at once instead of holding every plan until the loop ends.
      plans[p] = HintPlan{};
    } else {
      HintGlyph(g);
    }
  }
}

// --- the single-master charstring ------------------------------------------------------

void T1ESTREAM::Impl::ReportTooLong(int g) {
  GlyphReport(kMessageWarning, g, "a charstring longer than 65,535 bytes: written as an empty glyph");
}

// A valid charstring that draws nothing but keeps the advance width, so text set with the glyph
// does not shift.
std::vector<uint8_t> T1ESTREAM::Impl::MakeEmptyCharString(int32_t width) {
  CHARSTRING cs;
  cs.Init(1);
  cs.PutLenIVBytes();
  cs.PutNumber(0);
  cs.PutNumber(width);
  cs.PutOp(kOpHsbw);
  cs.PutOp(kOpEndChar);
  return std::move(cs.bytes);
}

namespace {

// Fractional deltas are written as n / d through div: d is 1000 (a
// thousandth of a unit, a CFF source's three decimals) while n stays
// within ±32,000, the numbers every Type 1 reader takes (the kit's
// overflows past 32,767); a longer delta gets the divisor up to
// 32,000 / |delta| that comes closest (100.25 as 31679 / 316).
constexpr int32_t kDivisor = 1000;
constexpr double kLargestNumerator = 32000.0;
// Gives the divisor for a fractional delta. 20.5 times 1000 is 20,500 and fits, so it gets 1000.
int32_t DivisorFor(double d) {
  const double size = std::abs(d);
  if (size * kDivisor <= kLargestNumerator) return kDivisor;
  // For 100.25 this gives 319, where the rounded quotient is about 0.0008 off; the search below
  // goes down and stops at 316, which is exact. Deltas above 32,000 fall back to a divisor of 1.
  const int32_t most = static_cast<int32_t>(std::max(1.0, std::floor(kLargestNumerator / size)));
  int32_t best = most;
  double bestError = std::abs(std::round(d * most) / most - d);
  for (int32_t k = most - 1; k >= 1 && k >= most / 2 && bestError > 1e-9; --k) {
    const double error = std::abs(std::round(d * k) / k - d);
    // The small margin stops rounding noise from replacing a divisor with a smaller one that is no
    // better.
    if (error < bestError - 1e-12) {
      best = k;
      bestError = error;
    }
  }
  return best;
}

// Turns absolute points into relative path operators and slips in hint replacement calls. It
// borrows cs and sc, and used runs parallel to sc->groups.
struct PathWriter {
  CHARSTRING* cs;
  GLYPHSCRATCH* sc;
  std::vector<bool> used;
  // The point written so far: whole units, or fractional ones for a glyph
  // with fractional points (each delta then measured from what was
  // written, so roundings never add up).
  DPOINT cur;

  // Calls the first unused group with this key, as its Subr number, 4 and callsubr. Each group is
  // written at most once; a key without a group writes nothing. Node indexes serve as keys before
  // a node, negated ones before a closepath.
  void Replacement(int32_t key) {
    for (size_t i = 0; i < sc->groups.size(); ++i) {
      if (used.size() < sc->groups.size()) used.resize(sc->groups.size(), false);
      if (used[i] || sc->groups[i].first != key) continue;
      used[i] = true;
      cs->PutNumber(sc->groups[i].second);
      cs->PutNumber(4);
      cs->PutOp(kOpCallSubr);
      return;
    }
  }
  // A delta as it will be written: whole, or in steps of 1 / kDivisor.
  static double Written(double d) {
    // Gives the value a reader will arrive at, not the one asked for: 0.3337 becomes 334 / 1000,
    // or 0.334. Advancing cur by this lets the next delta absorb the difference.
    if (d == std::floor(d)) return d;
    const int32_t divisor = DivisorFor(d);
    return std::round(d * divisor) / divisor;
  }
  // d as Written gave it.
  void Put(double d) {
    if (d == std::floor(d)) {
      cs->PutNumber(static_cast<int32_t>(d));
      return;
    }
    const int32_t divisor = DivisorFor(d);
    cs->PutNumber(static_cast<int32_t>(std::round(d * divisor)));
    cs->PutNumber(divisor);
    cs->PutEscape(kOpDiv);
  }
  void LineOrMove(const DPOINT& p, bool move) {
    const double dx = Written(p.x - cur.x), dy = Written(p.y - cur.y);
    // The tests use the rounded deltas, so the short operators are chosen by what is really
    // written. A segment of no length is not dropped: it goes out as a vertical one of 0.
    if (dx == 0) {
      Put(dy);
      cs->PutOp(move ? kOpVMoveTo : kOpVLineTo);
    } else if (dy == 0) {
      Put(dx);
      cs->PutOp(move ? kOpHMoveTo : kOpHLineTo);
    } else {
      Put(dx);
      Put(dy);
      cs->PutOp(move ? kOpRMoveTo : kOpRLineTo);
    }
    cur += DPOINT(dx, dy);
  }
  // Each delta starts from the rounded point before it. A curve that starts vertical and ends
  // horizontal, or the reverse, takes four numbers instead of six.
  void Curve(const DPOINT& c1, const DPOINT& c2, const DPOINT& e) {
    const double d1x = Written(c1.x - cur.x), d1y = Written(c1.y - cur.y);
    const double d2x = Written(c2.x - (cur.x + d1x)), d2y = Written(c2.y - (cur.y + d1y));
    const double d3x = Written(e.x - (cur.x + d1x + d2x)), d3y = Written(e.y - (cur.y + d1y + d2y));
    if (d1x == 0 && d3y == 0) {
      Put(d1y);
      Put(d2x);
      Put(d2y);
      Put(d3x);
      cs->PutOp(kOpVHCurveTo);
    } else if (d1y == 0 && d3x == 0) {
      Put(d1x);
      Put(d2x);
      Put(d2y);
      Put(d3y);
      cs->PutOp(kOpHVCurveTo);
    } else {
      for (double v : {d1x, d1y, d2x, d2y, d3x, d3y}) Put(v);
      cs->PutOp(kOpRRCurveTo);
    }
    cur += DPOINT(d1x + d2x + d3x, d1y + d2y + d3y);
  }
  // The replacement must come before the operator. cur stays at the last point written, because
  // closepath does not move the current point and the next move is measured from there.
  void ClosePath(int32_t key) {
    Replacement(key);
    cs->PutOp(kOpClosePath);
  }
};

bool IsFlexPair(const SPOINT& p0, const SPOINT& c1, const SPOINT& c2, const SPOINT& p3, const SPOINT& c4,
                const SPOINT& c5, const SPOINT& p6, int threshold) {
  (void)c1;
  (void)c5;
  // Flat or upright flex: both ends level, and the joint level with its two neighbouring control
  // points. The depth must lie strictly between 0 and the threshold, so with a threshold of 50 a
  // depth of 20 passes and 50 does not.
  if (p0.y == p6.y && c2.y == p3.y && p3.y == c4.y && std::abs(p3.y - p0.y) < threshold && p3.y != p0.y) return true;
  if (p0.x == p6.x && c2.x == p3.x && p3.x == c4.x && std::abs(p3.x - p0.x) < threshold && p3.x != p0.x) return true;
  return false;
}

}  // namespace

// Returns the plain, unencrypted charstring. Hints must have been added first, since it reads the
// scratch's sidebearing, fragment and groups, and prepared[g] must not be null. With tooLong
// given, an oversized result is flagged there instead of reported.
std::vector<uint8_t> T1ESTREAM::Impl::MakeCharString(int g, bool* tooLong) {
  const GLYPH* pg = prepared[static_cast<size_t>(g)];
  GLYPHSCRATCH& sc = scratch[static_cast<size_t>(g)];
  GLYPH* const* list = font->glyphs.Data();
  const int count = font->GlyphCount();
  std::unique_ptr<GLYPH> holder;
  const GLYPH* w1 = WorkingGlyph(pg, blend, &holder);
  const int32_t width = w1->Metrics(0).x;
  CHARSTRING cs;
  cs.Init(1);
  cs.PutLenIVBytes();
  if (w1->Count() > 0) {
    // Has to be the value PlanHints used: the vertical stems were written relative to it, and
    // another one would shift them against the outline.
    const int16_t sbx = sc.hasSbx ? sc.sbx[0] : LeftEdge(w1, 0, list, count);
    cs.PutNumber(sbx);
    cs.PutNumber(width);
    cs.PutOp(kOpHsbw);
    if (sc.fragment >= 0) cs.Append(fragments[static_cast<size_t>(sc.fragment)]);
    const bool skipFlagged = (opt & T1_SKIP_FLAGGED_CONTOURS) != 0 && w1->HasFlaggedContour();
    // A glyph with fractional points (a CFF source's) writes them as they
    // are, without flex (whose points are whole units).
    const DPOINT* exact = w1 == pg ? pg->ExactPoints() : nullptr;
    const bool flex = (opt & T1_FULL_OTHERSUBRS) != 0 && exact == nullptr;
    GLYPHSCRATCH noGroups;
    // hsbw puts the current point at (sbx, 0), so the first move starts there: with sbx 50, a
    // first point of (70, 10) is written as 20 10. When flagged contours are skipped, an empty
    // scratch turns hint replacement off.
    PathWriter pw{&cs, skipFlagged ? &noGroups : &sc, {}, DPOINT(sbx, 0)};
    const int n = w1->Count();
    // The first point of each node among the exact points.
    std::vector<int> firstPoint;
    if (exact != nullptr) {
      firstPoint.reserve(static_cast<size_t>(n));
      for (int i = 0, at = 0; i < n; ++i) {
        // A running sum of point counts: nodes with 1, 3 and 1 points start at 0, 1 and 4.
        firstPoint.push_back(at);
        const NODE* node = w1->GetNode(i);
        at += node != nullptr ? node->PointCount() : 0;
      }
    }
    auto point = [&](int i, const NODE* node, int k) {
      return exact != nullptr ? exact[firstPoint[static_cast<size_t>(i)] + k] : DPOINT(node->pts[k]);
    };
    int lastMove = -1;
    bool skipping = false;
    for (int i = 0; i < n; ++i) {
      const NODE* node = w1->GetNode(i);
      if (node == nullptr) break;
      if (node->IsMove()) {
        // A contour of a lone move gets no closepath. The key 1 - i is the negated index of the
        // node just before this move, so with a move at node 5 it is -4.
        if (lastMove >= 0 && i - lastMove > 1) pw.ClosePath(1 - i);
        if (skipFlagged && (node->header & kNodeFlag)) {
          skipping = true;
          continue;
        }
        skipping = false;
        pw.Replacement(i);
        pw.LineOrMove(point(i, node, 0), true);
        lastMove = i;
        continue;
      }
      if (skipping) continue;
      if (lastMove < 0) {
        // An outline that does not begin with a move node starts here.
        pw.LineOrMove(point(i, node, 0), true);
        lastMove = i;
        continue;
      }
      if (node->IsCurve()) {
        pw.Replacement(i);
        const NODE* next = i + 1 < n ? w1->GetNode(i + 1) : nullptr;
        // A hint change at the second curve keeps the two curves apart.
        const bool changeAtNext = std::any_of(pw.sc->groups.begin(), pw.sc->groups.end(),
                                              [&](const std::pair<int32_t, int32_t>& gr) { return gr.first == i + 1; });
        if (flex && !changeAtNext && next != nullptr && next->IsCurve() &&
            IsFlexPair(SPOINT(static_cast<int16_t>(pw.cur.x), static_cast<int16_t>(pw.cur.y)), node->pts[1],
                       node->pts[2], node->pts[0], next->pts[1], next->pts[2], next->pts[0], flexThreshold)) {
          // The casts lose nothing: flex is used only without exact points, and then cur holds
          // whole units.
          const SPOINT p0(static_cast<int16_t>(pw.cur.x), static_cast<int16_t>(pw.cur.y));
          const SPOINT p3 = node->pts[0];
          const SPOINT p6 = next->pts[0];
          // The reference point lies on the baseline of the flex opposite the joint: p0 (100, 0),
          // p3 (150, 10) and p6 (200, 0) give (150, 0).
          const SPOINT ref = (p0.y == p6.y && node->pts[2].y == p3.y) ? SPOINT(p3.x, p0.y) : SPOINT(p0.x, p3.y);
          cs.PutNumber(1);
          cs.PutOp(kOpCallSubr);
          SPOINT prev = p0;
          // Seven moves, each followed by Subr 2 to record the point. The deltas chain, so the
          // first control point is measured from the reference point, not from p0.
          for (const SPOINT& q : {ref, node->pts[1], node->pts[2], p3, next->pts[1], next->pts[2], p6}) {
            cs.PutNumber(q.x - prev.x);
            cs.PutNumber(q.y - prev.y);
            cs.PutOp(kOpRMoveTo);
            cs.PutNumber(2);
            cs.PutOp(kOpCallSubr);
            prev = q;
          }
          cs.PutNumber(50);
          // Unlike the moves before it, the end point is passed in absolute coordinates.
          cs.PutNumber(p6.x);
          cs.PutNumber(p6.y);
          cs.PutNumber(0);
          cs.PutOp(kOpCallSubr);
          pw.cur = DPOINT(p6);
          // The second curve is already part of the flex, so the loop must not draw it again.
          ++i;
          continue;
        }
        // A curve node stores its end point at index 0 and its control points at 1 and 2, hence
        // the order here.
        pw.Curve(point(i, node, 1), point(i, node, 2), point(i, node, 0));
      } else if (node->PointCount() >= 1) {
        pw.Replacement(i);
        pw.LineOrMove(point(i, node, 0), false);
      }
    }
    if (lastMove >= 0 && !skipping && n - lastMove > 1) pw.ClosePath(1 - n);
    cs.PutOp(kOpEndChar);
  } else {
    const bool seac = pg->components != nullptr && pg->components->Count() == 2;
    int16_t sbx = 0;
    if (seac) {
      // An accented character's sidebearing point is its base's: readers
      // that follow the Type 1 rules (the kit's among them) draw the base
      // from the composite's sidebearing point, so an accent reaching left
      // of the base must not move it.
      const COMPONENT* base = pg->components->At(0);
      const GLYPH* baseGlyph = prepared[static_cast<size_t>(base->glyph)];
      // A component that was not prepared is measured from the font's own glyph.
      if (baseGlyph == nullptr) baseGlyph = font->GetGlyph(base->glyph);
      sbx = LeftEdge(baseGlyph, 0, list, count);
    } else if (pg->components != nullptr && pg->components->Count() > 0) {
      sbx = LeftEdge(pg, 0, list, count);
    }
    cs.PutNumber(sbx);
    cs.PutNumber(width);
    cs.PutOp(kOpHsbw);
    if (seac) {
      const COMPONENT* base = pg->components->At(0);
      const COMPONENT* accent = pg->components->At(1);
      const GLYPH* accentGlyph = prepared[static_cast<size_t>(accent->glyph)];
      if (accentGlyph == nullptr) accentGlyph = font->GetGlyph(accent->glyph);
      const int16_t asb = LeftEdge(accentGlyph, 0, list, count);
      cs.PutNumber(asb);
      // seac places the accent by its sidebearing point, relative to the composite's. With an
      // offset of 120, asb 30 and sbx 40 this writes 110, and a reader gets the origin back as 110
      // + 40 - 30 = 120.
      cs.PutNumber(accent->offset[0].x + asb - sbx);
      cs.PutNumber(accent->offset[0].y);
      // seac names its parts by StandardEncoding code, so base and accent both need a glyph name
      // found there. It also ends the charstring, which is why no endchar follows.
      cs.PutNumber(StandardCode(font->GetGlyph(base->glyph)->GetName()));
      cs.PutNumber(StandardCode(font->GetGlyph(accent->glyph)->GetName()));
      cs.PutEscape(kOpSeac);
      ++seacCount;
    } else {
      cs.PutOp(kOpEndChar);
    }
  }
  // The size includes the lenIV bytes. The glyph is replaced rather than cut short, because a
  // truncated charstring would not be valid.
  if (cs.bytes.size() > static_cast<size_t>(kMaxCharString)) {
    if (tooLong != nullptr) *tooLong = true;
    else ReportTooLong(g);
    return MakeEmptyCharString(width);
  }
  return std::move(cs.bytes);
}

}  // namespace eng
