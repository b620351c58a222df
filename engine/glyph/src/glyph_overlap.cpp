// Overlap operations of the glyph and outline subtraction.  The overlap
// engine works on one master, so a glyph of several masters is refused
// (the result's structure would differ between masters).  The engine runs
// on copies of the contours before the glyph is touched: a run that fails
// leaves outline, hints, links and programs as they were and answers its
// code.
#include <memory>

#include "glyph_outline_build.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/glyph.h"
#include "kip/engine/outline_ops.h"
#include "kip/engine/overlap.h"
#include "kip/engine/simple_iterator.h"

namespace eng {
namespace {

enum class Keep { kKept, kDropped, kBoth };

bool Flagged(const CONTOUR& c, int start) { return (c.GetNode(start)->header & kNodeFlag) != 0; }

// The sub-contours of `c` split in two: those `take` selects and the rest,
// each in order.
template <typename Take>
void SplitSubpaths(const CONTOUR& c, Take take, CONTOUR* taken, CONTOUR* rest) {
  for (int start = 0; start < c.Count();) {
    const int end = c.SubpathEnd(start);
    (take(start) ? taken : rest)->AppendNodes(&c, start, end - start + 1);
    start = end + 1;
  }
}

// Appends the engine's results to `built` as `keep` says (the dropped
// contours reversed when both are kept).
void EmitResults(const OVERLAP& engine, Keep keep, CONTOUR* built) {
  SIMPLE_ITERATOR sink(built);
  if (keep != Keep::kDropped) engine.EmitFirstResult(&sink);
  if (keep == Keep::kKept) return;
  CONTOUR dropped(built->Masters());
  SIMPLE_ITERATOR other(&dropped);
  engine.EmitSecondResult(&other);
  if (keep == Keep::kBoth) dropped.ReverseContours(nullptr);
  if (dropped.Error() != kContourSound) Throw(kErrNoMemory);
  built->AppendNodes(&dropped, 0, dropped.Count());
}

// The glyph takes `built`: links expanded against the former outline and
// found again on the new one.
void Commit(GLYPH* g, CONTOUR* built) {
  g->BeginLinkEdit();
  g->Adopt(built);
  g->OutlineChangedFlags();
  g->EndLinkEdit();
}

int RunOverlap(GLYPH* g, int master, int flags, Keep keep) {
  if (g->Masters() != 1 || master < 0 || master >= g->Masters()) return kErrRange;
  const bool every = (flags & 0x1000) != 0 || !g->HasSelection();
  const bool hideFlagged = EnginePrefs().hideFlaggedContours != 0;
  CONTOUR taken(1), built(1);
  OVERLAP engine;
  int run = 0;
  const int code = BuildAside(built, [&] {
    SplitSubpaths(
        *g,
        [&](int start) {
          return (every || g->SubpathHasSelection(start)) && !(hideFlagged && Flagged(*g, start));
        },
        &taken, &built);
    if (taken.Error() != kContourSound) Throw(kErrNoMemory);
    taken.Iterate(&engine, master);
    run = engine.Run(keep == Keep::kKept ? flags & (OVERLAP::kEvenOdd | OVERLAP::kOrient) : 0);
    if (run == 0) EmitResults(engine, keep, &built);
  });
  if (run != 0) return run;
  if (code != 0) return code;
  Commit(g, &built);
  return 0;
}

}  // namespace

int GLYPH::RemoveOverlap(int master, int flags) { return RunOverlap(this, master, flags, Keep::kKept); }
int GLYPH::KeepOverlaps(int master, int flags) { return RunOverlap(this, master, flags, Keep::kDropped); }
int GLYPH::SplitOverlaps(int master, int flags) { return RunOverlap(this, master, flags, Keep::kBoth); }

int SubtractOutline(CONTOUR* c, const CONTOUR& other, int master) {
  if (c == nullptr || c->Masters() != 1 || other.Masters() != 1 || master != 0) return kErrRange;
  const unsigned short skip = EnginePrefs().hideFlaggedContours != 0 ? 1 : 0;
  CONTOUR built(1);
  OVERLAP mine, theirs;
  int run = 0;
  const int code = BuildAside(built, [&] {
    c->Iterate(&mine, master, 0, skip);
    other.Iterate(&theirs, master, 0, skip);
    run = mine.Subtract(theirs, 0);
    if (run != 0) return;
    EmitResults(mine, Keep::kKept, &built);
    if (skip != 0) {
      std::unique_ptr<CONTOUR> flagged(c->ExtractFlaggedSubpaths());
      if (flagged == nullptr) Throw(kErrNoMemory);
      built.AppendNodes(flagged.get(), 0, flagged->Count());
    }
  });
  if (run != 0) return run;
  if (code != 0) return code;
  c->Adopt(&built);
  c->MarkSmoothNodes(master);
  return 0;
}

int GLYPH::SubtractSubpath(int node, int master) {
  if (Masters() != 1 || master != 0) return kErrRange;
  if (node < 0 || node >= Count()) return kErrRange;
  const int first = SubpathStart(node);
  CONTOUR rest(1), piece(1);
  const int code = BuildAside(rest, [&] {
    SplitSubpaths(*this, [&](int start) { return start == first; }, &piece, &rest);
    if (piece.Error() != kContourSound) Throw(kErrNoMemory);
  });
  if (code != 0) return code;
  const int run = SubtractOutline(&rest, piece, master);
  if (run != 0) return run;
  Commit(this, &rest);
  return 0;
}

}  // namespace eng
