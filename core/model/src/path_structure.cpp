// Structural edits of an outline: joins, extraction, deletion, list
// additions and reordering.
#include "kip/model/path_structure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/style.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "path_private.h"

namespace kip {
namespace {

// Edits an outline, a composite whose list holds contours, nested composites and component
// references. Joins, list additions, decomposition and reordering change the outline they are
// given; extraction, deletion and the pen edits work on a copy or a new outline and hand that
// back, freeing it if a step fails. What is selected steers most of it: a flag on each anchor for
// contours, bit 0 of the user path flags for composite elements. Triple numbers run through the
// whole outline in the pen edits but restart at 0 when a single contour is asked.
bool IsContour(Obj p) { return p && ObjectIsKindOf(p, kClass_CubicPath); }
bool IsCompositeElement(Obj p) { return p && ObjectIsKindOf(p, kClass_GenericCompPath); }
bool IsNested(Obj p) { return p && ObjectIsKindOf(p, kClass_CompPath); }

// Null for anything that is not a CompPath or holds no MList. Callers take null as nothing to do,
// so they need no class test of their own.
Obj ListOf(Obj outline) {
  if (!outline || !ObjectIsKindOf(outline, kClass_CompPath)) return nullptr;
  Obj list = GetObjField(outline->data, kPathListOffset);
  return list && ObjectIsKindOf(list, kClass_MList) ? list : nullptr;
}

int32_t Triples(Obj c) { return Send<sel::PathCountTriples_t>(c); }
PathTriple TripleAt(Obj c, int32_t i) {
  PathTriple t;
  Send<sel::PathGetTriple_t>(c, i, &t);
  return t;
}
bool Selected(const PathTriple& t) { return (t.anchor.flags & kPointSelected) != 0; }
// Inserts after the last triple. With 3 triples the index passed is 2; with none it is -1, which
// is how a new run or pen contour gets its first anchor.
void AppendTriple(Obj c, const PathTriple& t) {
  Send<sel::PathInsertTriple_t>(c, Triples(c) - 1, false, &t);
}
Fixed Distance(const PathPoint& a, const PathPoint& b) {
  // The subtraction is done in double, since the difference of two far-apart fixed values can
  // overflow 32 bits. A length too large for Fixed is held at the largest value.
  const double d = std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
  return d >= 2147483647.0 ? 0x7FFFFFFF : static_cast<Fixed>(d);
}
// A contour counts as selected when at least one anchor is; a composite element goes by its own
// flag, whatever its parts hold. Other kinds of path are not selected.
bool IsSelectedElement(Obj e) {
  if (IsCompositeElement(e)) return (Send<sel::GetUserPathFlags_t>(e) & 1u) != 0;
  if (!IsContour(e)) return false;
  for (int32_t i = 0, n = Triples(e); i < n; ++i) {
    if (Selected(TripleAt(e, i))) return true;
  }
  return false;
}

// Drops contours without triples from the list and the lists of nested
// composites.
void DropEmptyContours(Obj outline, int depth = 0) {
  Obj list = ListOf(outline);
  if (!list || depth > kMaxComponentDepth) return;
  // Runs from the end, so a deletion does not shift the indices still to be visited. A nested
  // composite left with an empty list stays.
  for (int32_t i = MListSize(list) - 1; i >= 0; --i) {
    Obj m = MListAt(list, i);
    if (IsContour(m) && Triples(m) == 0) {
      MListDelIndex(list, i);
    } else if (IsNested(m)) {
      DropEmptyContours(m, depth + 1);
    }
  }
}

// Finds the element by identity, depth first, and removes only the first occurrence. The walk
// stops at the deletion, so the shifted indices are not used.
bool RemoveFromOutline(Obj outline, Obj element, int depth = 0) {
  Obj list = ListOf(outline);
  if (!list || depth > kMaxComponentDepth) return false;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    if (m == element) {
      MListDelIndex(list, i);
      return true;
    }
    if (IsNested(m) && RemoveFromOutline(m, element, depth + 1)) return true;
  }
  return false;
}

void CollectOpenContours(Obj outline, std::vector<Obj>* out, int depth = 0) {
  Obj list = ListOf(outline);
  if (!list || depth > kMaxComponentDepth) return;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    if (IsNested(m)) {
      CollectOpenContours(m, out, depth + 1);
    } else if (IsContour(m) && !Send<sel::IsClosed_t>(m) && Triples(m) >= 2) {
      out->push_back(m);
    }
  }
}

// A new outline of the same class and flags with an empty list.
Obj EmptyCopy(Obj outline) {
  Obj copy = NewCompPathObject();
  SetPathFlags(copy, PathFlags(outline));
  Send<sel::SetUserPathFlags_t>(copy, Send<sel::GetUserPathFlags_t>(outline));
  return copy;
}

Obj NewOpenRun(Obj result) {
  Obj run = NewCubicPath();
  // Appended while still empty, so the run already hangs on result if adding a triple fails.
  CompPathAppend(result, run);
  return run;
}

// Splits one contour into runs as the mode asks, appending them to result.
void ExtractRuns(Obj contour, int32_t mode, Obj result) {
  // ExtractInto calls this only when at least one anchor is selected, so lastSelected is a valid
  // index by the time a closed contour starts from it.
  const int32_t n = Triples(contour);
  const bool closed = Send<sel::IsClosed_t>(contour);
  std::vector<bool> sel(static_cast<size_t>(n));
  int32_t lastSelected = -1;
  for (int32_t i = 0; i < n; ++i) {
    sel[static_cast<size_t>(i)] = Selected(TripleAt(contour, i));
    if (sel[static_cast<size_t>(i)]) lastSelected = i;
  }
  int32_t cur = 0;
  int32_t visits = n;
  if (closed && mode != kExtractCutAll) {
    // The first anchor of the selected run that holds the last selected one.
    cur = lastSelected;
    // Steps back over selected neighbours, so that a run crossing index 0 is not split. With 5
    // anchors and 0, 1 and 4 selected, the walk starts at 4 and visits 4, 0, 1, 2, 3, giving the
    // selected run 4, 0, 1.
    for (int32_t k = 0; k < n && sel[static_cast<size_t>((cur + n - 1) % n)]; ++k) cur = (cur + n - 1) % n;
  } else if (closed) {
    cur = lastSelected;
    // One visit more than there are anchors, so the start is also the end. With 4 anchors and 0
    // and 2 selected, the runs are 2, 3, 0 and 0, 1, 2; with only 2 selected, the single open run
    // is 2, 3, 0, 1, 2.
    visits = n + 1;
  }
  Obj run = nullptr;
  // Each triple is visited at most twice (a run ends, the next starts on
  // the same triple), which bounds the walk.
  for (int32_t guard = 0; visits > 0 && guard <= 2 * n + 2; ++guard) {
    const PathTriple t = TripleAt(contour, cur);
    const bool s = sel[static_cast<size_t>(cur)];
    bool ended = false;
    if (!run) {
      if (mode != kExtractSelected || s) run = NewOpenRun(result);
    } else if (visits > 1 && ((mode == kExtractSelected && !s) || (mode != kExtractSelected && s))) {
      ended = true;
    }
    // Cutting adds the anchor that ends a run here, and the repeated visit adds it to the next run
    // too. When unselected anchors are kept, a run may start on a selected anchor and receive
    // nothing, which is why PathDeleteSelection drops empty contours afterwards.
    if (run && ((mode == kExtractSelected && s) || (mode == kExtractUnselected && !s) || mode == kExtractCutAll)) {
      AppendTriple(run, t);
    }
    if (ended) {
      run = nullptr;  // the same triple is visited again
      continue;
    }
    --visits;
    const int32_t next = Send<sel::PathNextConnectedTriple_t>(contour, cur, +1, nullptr);
    // An open contour has no triple after its last one, and the walk ends there.
    if (next < 0) break;
    cur = next;
  }
}

void ExtractInto(Obj outline, int32_t mode, Obj result, int depth) {
  Obj list = ListOf(outline);
  if (!list) return;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj e = MListAt(list, i);
    if (!e || !ObjectIsKindOf(e, kClass_GenericPath)) continue;
    // Tested before the general composite case, so that a nested composite is searched for
    // selected parts rather than taken or left whole. One at the depth limit is left out of the
    // result.
    if (IsNested(e)) {
      if (depth >= kMaxComponentDepth) continue;
      Obj sub = EmptyCopy(e);
      CompPathAppend(result, sub);
      ExtractInto(e, mode, sub, depth + 1);
      continue;
    }
    if (IsCompositeElement(e)) {
      const bool s = (Send<sel::GetUserPathFlags_t>(e) & 1u) != 0;
      // Cutting keeps each such element; the other modes keep it only when its flag agrees with
      // the side asked for. It is copied whole, having no anchors here to split at.
      if (mode == kExtractCutAll || (mode == kExtractSelected) == s) CompPathAppend(result, Send<sel::Clone_t>(e));
      continue;
    }
    if (!IsContour(e)) {
      // Another kind of path has no anchors to select: it is unselected.
      if (mode != kExtractSelected) CompPathAppend(result, Send<sel::Clone_t>(e));
      continue;
    }
    const int32_t n = Triples(e);
    int32_t s = 0;
    for (int32_t k = 0; k < n; ++k) s += Selected(TripleAt(e, k)) ? 1 : 0;
    // A contour wholly on the wanted side is cloned, so a closed one stays closed; ExtractRuns
    // would make it open. A contour without triples has s and n both 0 and is cloned in every
    // mode.
    if ((mode == kExtractSelected && s == n) || (mode != kExtractSelected && s == 0)) {
      CompPathAppend(result, Send<sel::Clone_t>(e));
    } else if ((mode == kExtractUnselected && s == n) || (mode == kExtractSelected && s == 0)) {
      // nothing of it
    } else {
      ExtractRuns(e, mode, result);
    }
  }
}

// Runs body on a new object that is freed when body fails.
template <typename Body>
Obj Building(Obj fresh, Body body) {
  try {
    body(fresh);
  } catch (...) {
    ObjectFree(fresh);
    throw;
  }
  return fresh;
}

}  // namespace

// ---- joins ----
int32_t PathJoinDistance(Obj a, Obj b, bool rule, Fixed* distance) {
  *distance = 0x7FFF0000;
  // A return of 0 means the two cannot be joined. With rule set, a pair of ends counts only when
  // exactly one of them is selected.
  if (!IsContour(a) || !IsContour(b) || Send<sel::IsClosed_t>(a) || Send<sel::IsClosed_t>(b)) return 0;
  const int32_t na = Triples(a), nb = Triples(b);
  if (na == 0 || nb == 0) return 0;
  const PathTriple a0 = TripleAt(a, 0), an = TripleAt(a, na - 1);
  // A contour compared with itself can only be closed, last anchor to first, and needs two anchors
  // for that.
  if (a == b) {
    if (na < 2 || (rule && Selected(a0) == Selected(an))) return 0;
    *distance = Distance(an.anchor, a0.anchor);
    return kJoinEndToStart;
  }
  const PathTriple b0 = TripleAt(b, 0), bn = TripleAt(b, nb - 1);
  struct Pair {
    const PathTriple* p;
    const PathTriple* q;
    int32_t code;
  };
  const Pair pairs[] = {{&an, &b0, kJoinEndToStart}, {&an, &bn, kJoinEndToEnd}, {&a0, &b0, kJoinStartToStart},
                        {&a0, &bn, kJoinStartToEnd}};
  int32_t best = 0;
  for (const Pair& p : pairs) {
    if (rule && Selected(*p.p) == Selected(*p.q)) continue;
    const Fixed d = Distance(p.p->anchor, p.q->anchor);
    // Only a strictly smaller distance replaces the best, so on a tie the earlier entry of the
    // table wins. A pair as far apart as the starting value is not chosen.
    if (d < *distance) {
      *distance = d;
      best = p.code;
    }
  }
  if (best == 0) *distance = 0x7FFF0000;
  return best;
}

void PathJoinContours(Obj a, Obj b, int32_t code, Fixed tolerance) {
  if (!IsContour(a) || !IsContour(b)) return;
  // B's triples go after A's last one, so the contours are first turned until the ends to be
  // joined meet at that seam. For a contour joined to itself the second reversal is skipped, as it
  // would undo the first.
  if (code & 0x1) Send<sel::Reverse_t>(a);
  if ((code & 0x8) && b != a) Send<sel::Reverse_t>(b);
  int32_t l = 0, f = 0;
  if (a == b) {
    const int32_t n = Triples(a);
    if (n < 2) return;
    Send<sel::SetClosed_t>(a, true);
    l = n - 1;
    f = 0;
  } else {
    const int32_t nb = Triples(b);
    if (nb == 0) return;
    // Taken before B's triples are added. With 3 triples in A and 2 in B, l is 2 and f is 3, the
    // two sides of the seam. B itself keeps its triples; taking it out of the outline is left to
    // the caller.
    l = Triples(a) - 1;
    for (int32_t i = 0; i < nb; ++i) AppendTriple(a, TripleAt(b, i));
    f = l + 1;
    if (l < 0) return;  // A was empty: it is now B's copy
  }
  PathTriple lt = TripleAt(a, l), ft = TripleAt(a, f);
  // Too far apart to merge: both anchors stay, and the controls facing each other collapse onto
  // them, so the gap is bridged by a straight line.
  if (Distance(lt.anchor, ft.anchor) > tolerance) {
    lt.out = PathPoint{lt.anchor.x, lt.anchor.y, 0, kPointLine, 0};
    ft.in = PathPoint{ft.anchor.x, ft.anchor.y, 0, kPointLine, 0};
    for (PathTriple* t : {&lt, &ft}) t->anchor.flags = static_cast<uint16_t>((t->anchor.flags & ~0x0006) | kPointCorner);
    Send<sel::PathSetTriple_t>(a, l, &lt);
    Send<sel::PathSetTriple_t>(a, f, &ft);
    return;
  }
  lt.in.flags = 0;
  // The merged anchor stays at lt and takes over ft's outgoing control, moved by the same offset
  // as the anchor so that its length and direction hold. With lt at (100, 0), ft at (102, 0) and
  // ft.out at (112, 5), the control becomes (110, 5).
  lt.out = PathPoint{lt.anchor.x + (ft.out.x - ft.anchor.x), lt.anchor.y + (ft.out.y - ft.anchor.y), 0, kPointCubic, 0};
  lt.anchor.flags = static_cast<uint16_t>(kPointCorner | ((Selected(lt) || Selected(ft)) ? kPointSelected : 0));
  // Written before the deletion: when A closes on itself f is 0, and removing it first would move
  // triple l down to l - 1.
  Send<sel::PathSetTriple_t>(a, l, &lt);
  Send<sel::PathDeleteTriple_t>(a, f);
}

// Joins the nearest eligible pair in each round and then measures again, because a join changes
// which ends are free. A result that is still open stays in the work list and can pick up more
// contours or close later.
bool PathJoinOpenContours(Obj outline, Fixed tolerance, bool rule, bool ignoreTolerance) {
  std::vector<Obj> work;
  CollectOpenContours(outline, &work);
  bool joined = false;
  // Every join removes B from the work list or closes A (A = B), and A = B
  // joins at most once per contour, so the loop ends.
  while (!work.empty()) {
    int32_t bi = -1, bj = -1, code = 0;
    Fixed best = 0;
    for (size_t i = 0; i < work.size(); ++i) {
      // Starts at i itself, so that closing a contour competes with joining it to another.
      for (size_t j = i; j < work.size(); ++j) {
        Fixed d = 0;
        const int32_t c = PathJoinDistance(work[i], work[j], rule, &d);
        if (c != 0 && (bi < 0 || d < best)) {
          bi = static_cast<int32_t>(i);
          bj = static_cast<int32_t>(j);
          code = c;
          best = d;
        }
      }
    }
    // With ignoreTolerance the loop runs until no pair is eligible. The tolerance still goes to
    // PathJoinContours, which bridges distant ends with a line instead of merging them.
    if (bi < 0 || (!ignoreTolerance && best > tolerance)) break;
    Obj a = work[static_cast<size_t>(bi)], b = work[static_cast<size_t>(bj)];
    PathJoinContours(a, b, code, tolerance);
    joined = true;
    if (b != a) {
      work.erase(work.begin() + bj);
      // B's triples now live in A, so leaving B in the outline would draw them twice.
      RemoveFromOutline(outline, b);
    }
    if (Send<sel::IsClosed_t>(a)) work.erase(std::find(work.begin(), work.end(), a));
  }
  return joined;
}

// ---- extraction ----
Obj PathExtract(Obj outline, int32_t mode) {
  return Building(EmptyCopy(outline), [&](Obj result) { ExtractInto(outline, mode, result, 0); });
}

Obj PathCopySelection(Obj outline) { return PathExtract(outline, kExtractSelected); }

Obj PathCutAtSelection(Obj outline) {
  return Building(PathExtract(outline, kExtractCutAll), [](Obj result) { DropEmptyContours(result); });
}

Obj PathDeleteSelection(Obj outline, bool cut) {
  // With cut, contours open where anchors go: a closed contour of 4 with anchor 2 selected becomes
  // the open run 3, 0, 1. Otherwise a clone is edited through the segment walk, and emptied
  // contours are dropped only after the walk has ended.
  if (cut) return Building(PathExtract(outline, kExtractUnselected), [](Obj result) { DropEmptyContours(result); });
  return Building(Send<sel::Clone_t>(outline), [](Obj result) {
    bool selectedOnly = true;
    Send<sel::PathTripleSegForAll_t>(result, &SegmentRemoveStartPoint, &selectedOnly);
    DropEmptyContours(result);
  });
}

// ---- lists ----
void PathListAddPaths(Obj outline, Obj path) {
  if (!path) return;
  // The elements move over in order and the emptied-out composite is freed, so the caller must not
  // use a nested path after this call. Any other path is appended as it is.
  if (IsNested(path)) {
    Obj from = ListOf(path);
    for (int32_t i = 0; from && i < MListSize(from); ++i) {
      if (Obj e = MListAt(from, i)) CompPathAppend(outline, e);
    }
    ObjectFree(path);
    return;
  }
  CompPathAppend(outline, path);
}

int32_t PathContourEnd(Obj path, int32_t index) {
  // Follows connections forward, then backward if forward leads nowhere. In an open contour
  // numbered 3 to 6, index 4 gives 6 and index 6 gives 3. A lone triple among others gives -1.
  const int32_t n = Triples(path);
  if (index < 0 || index >= n) return -1;
  if (n == 1 && index == 0) return 0;
  auto follow = [&](int32_t step) {
    int32_t i = index;
    for (int32_t guard = 0; guard < n; ++guard) {
      const int32_t next = Send<sel::PathNextConnectedTriple_t>(path, i, step, nullptr);
      // Coming round to the start ends the walk on a closed contour, so the answer there is the
      // triple just before index.
      if (next < 0 || next == index) break;
      i = next;
    }
    return i;
  };
  int32_t end = follow(+1);
  if (end == index) end = follow(-1);
  return end == index ? -1 : end;
}

// ---- components ----
namespace {
// True when the character's outline leads back, through references, to a
// character of the chain.
bool LeadsBack(Obj list, std::vector<Obj>* chain) {
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return false;
  // Nesting past the depth limit is treated like a loop, which also bounds the recursion.
  if (static_cast<int>(chain->size()) > kMaxComponentDepth) return true;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj e = MListAt(list, i);
    if (IsNested(e)) {
      if (LeadsBack(ListOf(e), chain)) return true;
    } else if (e && ObjectIsKindOf(e, kClass_CharCompPath)) {
      Obj ch = CompReferencedChar(e);
      if (!ch) continue;
      if (std::find(chain->begin(), chain->end(), ch) != chain->end()) return true;
      // The chain holds only the characters being followed at this moment. Popping on return lets
      // two side-by-side references name the same character without counting as a loop.
      chain->push_back(ch);
      const bool back = LeadsBack(CharOutlineList(ch), chain);
      chain->pop_back();
      if (back) return true;
    }
  }
  return false;
}

bool Decomposable(Obj e, bool all) {
  return IsCompositeElement(e) && (all || (Send<sel::GetUserPathFlags_t>(e) & 1u) != 0);
}
}  // namespace

bool PathDecomposeComponents(Obj outline, bool* all) {
  Obj list = ListOf(outline);
  if (!list) return false;
  int32_t selected = 0;
  for (int32_t i = 0; i < MListSize(list); ++i) selected += Decomposable(MListAt(list, i), false) ? 1 : 0;
  // With no component selected the request widens to all of them, and the caller sees this through
  // the same flag.
  if (selected == 0) *all = true;
  // A reference that leads back to a character it comes from would be
  // replaced without end: refused before anything changes.
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj e = MListAt(list, i);
    if (!Decomposable(e, *all)) continue;
    std::vector<Obj> chain;
    if (ObjectIsKindOf(e, kClass_CharCompPath)) {
      // The chain starts with the character referred to. If A's outline refers to B and B's refers
      // to A, it grows from B to B, A, and A's reference to B is then found in it.
      if (Obj ch = CompReferencedChar(e)) chain.push_back(ch);
    }
    Obj sub = Send<sel::GetPathList_t>(e);
    if (LeadsBack(sub, &chain)) RaiseFailure(kFailSelfReference, 0);
  }
  bool replaced = false;
  // The index does not advance after a replacement, so the inserted parts are examined next and
  // components among them are decomposed in turn.
  for (int32_t i = 0; i < MListSize(list);) {
    Obj e = MListAt(list, i);
    if (!Decomposable(e, *all)) {
      ++i;
      continue;
    }
    Matrix m = MatrixFixedIdentity();
    if (ObjectIsKindOf(e, kClass_CharCompPath)) Send<sel::GetMatrix_t>(e, &m, nullptr);
    HeldRef keep(e);
    Obj sub = Send<sel::GetPathList_t>(e);
    const int32_t n = sub && ObjectIsKindOf(sub, kClass_MList) ? MListSize(sub) : 0;
    int32_t inserted = 0;
    // Goes backwards because each copy is inserted at the same index. For parts P0 and P1 at i =
    // 2, P1 goes in first and P0 pushes it to 3; the component ends at 4, which is i + inserted.
    for (int32_t k = n - 1; k >= 0; --k) {
      Obj part = MListAt(sub, k);
      if (!part || !ObjectIsKindOf(part, kClass_GenericPath)) continue;
      Obj copy = Send<sel::Clone_t>(part);
      try {
        if (!MatrixIsIdentity(AnyMatrix{m})) Send<sel::Transform_t>(copy, &m);
        // The flag makes an inserted component pass Decomposable even when only selected ones are
        // being replaced.
        Send<sel::SetUserPathFlags_t>(copy, Send<sel::GetUserPathFlags_t>(copy) | 1u);
      } catch (...) {
        ObjectFree(copy);
        throw;
      }
      Send<sel::MListInsItem_t>(list, i, copy);
      ++inserted;
    }
    // A component with no parts to insert is simply removed, and still counts as replaced.
    MListDelIndex(list, i + inserted);
    replaced = true;
  }
  PathTidy(outline, nullptr);
  return replaced;
}

// ---- new points and the pen ----
namespace {
void DeselectAll(Obj path) { Send<sel::PathTripleForAll_t>(path, &TripleSetSelected, nullptr); }

PointEditResult ResultFor(int32_t index, int32_t code, uint32_t request) {
  return PointEditResult{PathPartKey(), static_cast<uint16_t>(index), static_cast<uint8_t>(code),
                         static_cast<uint8_t>((request & kRequestFlag) ? 1 : 0)};
}

FixPoint AnchorOf(const PathTriple& t) { return FixPoint{t.anchor.x, t.anchor.y}; }
}  // namespace

Obj PathNewContourAt(Obj outline, Fixed x, Fixed y, uint32_t request, PointEditResult* result) {
  const FixPoint at{x, y};
  PathTriple t;
  const int32_t code = TripleMake(&t, at, at, at, request);
  // Counted before the new contour is appended at the end, so the count is the new triple's
  // number: an outline with triples 0 to 11 gives 12.
  const int32_t index = Send<sel::PathCountTriples_t>(outline);
  return Building(Send<sel::Clone_t>(outline), [&](Obj copy) {
    DeselectAll(copy);
    Obj contour = NewCubicPath();
    CompPathAppend(copy, contour);
    AppendTriple(contour, t);
    *result = ResultFor(index, code, request);
    PathAutomaticControls(copy);
  });
}

Obj PathInsertPointOnSegment(Obj outline, Fixed x, Fixed y, uint32_t request, PointEditResult* result) {
  *result = PointEditResult{};
  FixPoint point{x, y};
  Obj contour = nullptr;
  // The search runs on the original, so a miss returns without cloning. The clone has the same
  // numbering, and k finds the same segment there.
  const int32_t k = PathNearestSegment(outline, &point, &contour, PickTolerance(true), 0);
  if (k < 0) return nullptr;
  Obj copy = Building(Send<sel::Clone_t>(outline), [&](Obj c) {
    DeselectAll(c);
    TripleLocation at;
    Obj target = Send<sel::PathTripleInfo_t>(c, k, &at);
    if (!target) return;
    PathInsertPointNear(target, at.index, x, y, request, false, result);
    if (result->key != -1) {
      // Turns a number within the contour into one for the outline. With k = 9 and at.index = 2
      // the contour starts at 7, so a new point at 3 in it is reported as 10.
      result->index = static_cast<uint16_t>(k - at.index + result->index);
      PathAutomaticControls(c);
    }
  });
  // A key of -1 means no point was inserted; the clone is then dropped and the caller gets null.
  if (result->key == -1) {
    ObjectFree(copy);
    return nullptr;
  }
  return copy;
}

Obj PathExtendContour(Obj outline, Fixed x, Fixed y, uint32_t request, bool allowRetract, PointEditResult* result) {
  // Works only from a single selected anchor at a free end of an open contour; otherwise the
  // answer is null. A click on that anchor is tried first, then one on the far end, and any other
  // click adds a point.
  if (PathCountSelected(outline) != 1) return nullptr;
  int32_t i = -1;
  if (!PathFirstSelectedTriple(outline, &i) || i < 0) return nullptr;
  Obj contour = PathContourOfTriple(outline, i);
  if (!contour || Send<sel::IsClosed_t>(contour)) return nullptr;
  const bool hasPrev = Send<sel::PathNextConnectedTriple_t>(outline, i, -1, nullptr) >= 0;
  const bool hasNext = Send<sel::PathNextConnectedTriple_t>(outline, i, +1, nullptr) >= 0;
  if (hasPrev && hasNext) return nullptr;
  PathTriple ti;
  Send<sel::PathGetTriple_t>(outline, i, &ti);
  const FixPoint click{x, y};

  if (allowRetract && PointInPickRect(AnchorOf(ti), click)) {
    return Building(Send<sel::Clone_t>(outline), [&](Obj copy) {
      PathTriple t = ti;
      // The incoming control is passed as it stands and the anchor's position for the other two
      // points, so the outgoing control collapses onto the anchor.
      const int32_t code = TripleMake(&t, FixPoint{ti.in.x, ti.in.y}, AnchorOf(ti), AnchorOf(ti), 0x0088);
      Send<sel::PathSetTriple_t>(copy, i, &t);
      *result = ResultFor(i, code, 0);
      PathAutomaticControls(copy);
    });
  }
  const int32_t f = PathContourEnd(outline, i);
  // A contour of one triple gives -1, or i itself when the outline has no other triple, and so is
  // not closed onto itself.
  if (f >= 0 && f != i) {
    PathTriple tf;
    Send<sel::PathGetTriple_t>(outline, f, &tf);
    if (PointInPickRect(AnchorOf(tf), click)) {
      return Building(Send<sel::Clone_t>(outline), [&](Obj copy) {
        TripleLocation at;
        Obj c = Send<sel::PathTripleInfo_t>(copy, f, &at);
        if (c) Send<sel::SetClosed_t>(c, true);
        // Clearing comes before the new triple is written, so it does not touch the flags that
        // triple brings.
        DeselectAll(copy);
        PathTriple t = tf;
        const int32_t code = TripleMake(&t, click, click, click, request);
        Send<sel::PathSetTriple_t>(copy, f, &t);
        *result = ResultFor(f, code, request);
        PathAutomaticControls(copy);
      });
    }
  }
  const bool atStart = !hasPrev && hasNext;
  uint32_t req = request;
  // When the contour grows from its start, a request with just one of the bits 0x80 and 0x100 gets
  // the other: 0x80 becomes 0x100. With both or neither set it stays as it is.
  if (atStart && (req & 0x180) != 0 && (req & 0x180) != 0x180) req ^= 0x180;
  return Building(Send<sel::Clone_t>(outline), [&](Obj copy) {
    DeselectAll(copy);
    PathTriple t = ti;
    const int32_t code = TripleMake(&t, click, click, click, req);
    // Goes before triple i at the start of a contour and after it otherwise; a lone point counts
    // as an end.
    const int32_t at = Send<sel::PathInsertTriple_t>(copy, i, atStart, &t);
    *result = ResultFor(at, code, req);
    PathAutomaticControls(copy);
  });
}

// ---- reordering ----
namespace {
// Changes the order of the outline's own list in place; nested lists keep theirs. False when the
// list is not an MListExt.
bool Reorder(Obj outline, bool (*op)(Obj list, Obj outline)) {
  Obj list = ListOf(outline);
  return list && ObjectIsKindOf(list, kClass_MListExt) && op(list, outline);
}
bool SelectedAt(Obj list, int32_t i) { return IsSelectedElement(MListAt(list, i)); }
}  // namespace

bool PathSelectedToFront(Obj outline) {
  return Reorder(outline, [](Obj list, Obj) { return ListGatherToFront(list, &SelectedAt); });
}
bool PathSelectedToBack(Obj outline) {
  return Reorder(outline, [](Obj list, Obj) { return ListGatherToBack(list, &SelectedAt); });
}
bool PathSelectedForward(Obj outline) {
  return Reorder(outline, [](Obj list, Obj) {
    // True only for an unselected element at i and a selected one at j, so two selected elements
    // do not count as a pair to exchange.
    return ListBubbleForward(list, [](Obj l, int32_t i, int32_t j) { return !SelectedAt(l, i) && SelectedAt(l, j); });
  });
}
bool PathSelectedBackward(Obj outline) {
  return Reorder(outline, [](Obj list, Obj) {
    return ListBubbleBackward(list, [](Obj l, int32_t i, int32_t j) { return !SelectedAt(l, i) && SelectedAt(l, j); });
  });
}

}  // namespace kip
