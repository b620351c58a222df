// Composite paths and component references: the composite's list of
// contours and references, the composite-wide triple numbering, references
// drawn through their matrices, and the guarded walks through references.
#include <algorithm>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "path_private.h"

namespace kip {

// ---- the component guard ----
namespace {
// Stack of the characters whose references this thread is walking now, outermost first.
// ComponentStep pushes and pops it. The entries are plain pointers with no reference taken, so a
// character has to outlive its step.
thread_local std::vector<Obj> tWalking;
}

// A step is refused for a null character, for a stack already at kMaxComponentDepth, and for a
// character already on the stack. If A refers to B and B refers back to A, the stack holds A and B
// when A comes up again, and that step is not entered. Callers test entered() before going into
// the outline.
ComponentStep::ComponentStep(Obj character) {
  if (!character || static_cast<int>(tWalking.size()) >= kMaxComponentDepth) return;
  if (std::find(tWalking.begin(), tWalking.end(), character) != tWalking.end()) return;
  tWalking.push_back(character);
  entered_ = true;
}

// Pops only what this step pushed. The pop takes the last entry without checking which it is, so
// steps must end in reverse order of their start, as local variables do.
ComponentStep::~ComponentStep() {
  if (entered_) tWalking.pop_back();
}

// Answers the character's own list, not a copy and with no reference added. A missing path, a path
// of another class or a field that holds no list all give null, which Members turns into an empty
// walk.
Obj CharOutlineList(Obj character) {
  if (!character || !ObjectIsKindOf(character, kClass_TagDict)) return nullptr;
  Obj path = TagDictGet(character, tag::path);
  if (!path || !ObjectIsKindOf(path, kClass_CompPath)) return nullptr;
  Obj list = GetObjField(path->data, kPathListOffset);
  return list && ObjectIsKindOf(list, kClass_MList) ? list : nullptr;
}

// Follows font, then its character dictionary, then the number, and answers null at the first link
// that is absent or of the wrong class. The lookup is done afresh on each call, so a changed
// number or font takes effect at once.
Obj CompReferencedChar(Obj comp) {
  Obj font = GetObjField(comp->data, kCompFontOffset);
  if (!font || !ObjectIsKindOf(font, kClass_TagDict)) return nullptr;
  Obj chars = TagDictGet(font, tag::chars);
  if (!chars || !ObjectIsKindOf(chars, kClass_LODict)) return nullptr;
  const int32_t number = GetField<int32_t>(comp->data, kCompNumberOffset);
  // Membership is asked first, so a number the font does not have gives null and the reference
  // behaves as an empty outline.
  return LODictKnown(chars, number) ? LODictGet(chars, number) : nullptr;
}

namespace {
Obj List(Obj comp) { return GetObjField(comp->data, kPathListOffset); }

// Members that are paths (anything else in a list read from a file is
// passed over).
std::vector<Obj> Members(Obj list) {
  // The result is a snapshot: a callback that edits the list does not disturb a loop already
  // running over these members. The pointers are not retained, so the members themselves must stay
  // alive for the loop.
  std::vector<Obj> out;
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return out;
  const int32_t n = MListSize(list);
  out.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    Obj m = MListAt(list, i);
    if (m && ObjectIsKindOf(m, kClass_GenericPath)) out.push_back(m);
  }
  return out;
}

// Optional selectors are asked for before they are sent, because a list may mix contours with
// members that have no triples or no clean-up of their own.
bool Answers(Obj o, Selector s) { return ObjectRespondsTo(o, s); }

// ---- GenericCompPath over its list ----
bool CompIsClosed(Obj comp) {
  // The list is fetched by sending GetPathList, not through List(), so that a reference supplies
  // the list of its character here. An empty list makes the composite count as closed.
  for (Obj m : Members(Send<sel::GetPathList_t>(comp))) {
    if (!Send<sel::IsClosed_t>(m)) return false;
  }
  return true;
}
int32_t CompPointCount(Obj comp) {
  // The sum is kept in 64 bits and capped at INT32_MAX at the end, so large counts cannot wrap to
  // a negative number.
  int64_t sum = 0;
  for (Obj m : Members(Send<sel::GetPathList_t>(comp))) sum += Send<sel::GetPointCount_t>(m);
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}
// Identity is tested first, then each member is asked in turn, which lets the search go down
// through nested composites and references.
bool CompContains(Obj comp, Obj other) {
  if (comp == other) return true;
  for (Obj m : Members(Send<sel::GetPathList_t>(comp))) {
    if (Send<sel::ContainsPath_t>(m, other)) return true;
  }
  return false;
}

// ---- CompPath ----
Obj CompGetList(Obj comp) { return List(comp); }
void CompPutList(Obj comp, Obj list) {
  Obj old = List(comp);
  // The new list is retained before the old one is released. Putting back the list already held
  // therefore leaves its count as it was and does not free it in between.
  SetObjField(comp->data, kPathListOffset, ObjectRetain(list));
  ObjectRelease(old);
}
Obj CompClone(Obj comp) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, comp);
  // Object's Clone copies the list pointer without a reference of its own. Clearing it before the
  // deep copy, which can raise, means that disposing of the half-made copy cannot touch the
  // source's list.
  SetObjField(copy->data, kPathListOffset, nullptr);
  try {
    Obj list = List(comp);
    SetObjField(copy->data, kPathListOffset, ObjectRetain(list ? MListCloneDeep(list) : nullptr));
  } catch (...) {
    ObjectDispose(copy);
    throw;
  }
  return copy;
}
void CompTransform(Obj comp, const Matrix* m) {
  for (Obj p : Members(List(comp))) Send<sel::Transform_t>(p, m);
}
// A member with its own TransformComp, such as a character reference, adjusts itself for a
// referenced character that is transformed too; the others take the plain transform.
int32_t CompTransformComp(Obj comp, const Matrix* m) {
  for (Obj p : Members(List(comp))) {
    if (Answers(p, sel::TransformComp)) {
      Send<sel::TransformComp_t>(p, m);
    } else {
      Send<sel::Transform_t>(p, m);
    }
  }
  return 0;
}
// One record serves all members in list order. What a member changes in it is seen by the next
// one, which is why a reference puts the matrix back after drawing.
void CompForAll(Obj comp, PathProcs* procs) {
  for (Obj p : Members(List(comp))) Send<sel::PathForAll_t>(p, procs);
}
void CompReverse(Obj comp) {
  for (Obj p : Members(List(comp))) Send<sel::Reverse_t>(p);
}
// Unlike Reverse, which a reference ignores, this goes through a reference and turns the contours
// of the character it names.
void CompTrueReverse(Obj comp) {
  for (Obj p : Members(List(comp))) Send<sel::TrueReverse_t>(p);
}
// Only the order of the members changes; the direction of each contour stays as it is.
void CompReverseOrder(Obj comp) {
  if (Obj l = List(comp)) Send<sel::MListReverse_t>(l);
}
// Rotates the list so that member k comes first: with four members and k = 2 the new order is 2,
// 3, 0, 1. Zero and indexes outside the list change nothing. The rotated list is built apart and
// swapped in at the end, so a failure leaves the composite untouched.
void CompSetFirstPath(Obj comp, int32_t k) {
  Obj l = List(comp);
  if (!l) return;
  const int32_t n = MListSize(l);
  if (k <= 0 || k >= n) return;
  Obj fresh = Send<sel::NewMList_t>(kClass_MListExt);
  try {
    for (int32_t i = 0; i < n; ++i) MListInsLast(fresh, MListAt(l, (k + i) % n));
  } catch (...) {
    ObjectFree(fresh);
    throw;
  }
  CompPutList(comp, fresh);
}
Obj CompToCubic(Obj comp) {
  Obj out = NewCompPathObject();
  try {
    for (Obj p : Members(List(comp))) {
      Obj c = Send<sel::ToCubic_t>(p);
      // A cubic contour answers itself to ToCubic. It is cloned here, or the new composite would
      // share that contour with the source and edits to one would show in the other.
      if (c == p) c = Send<sel::Clone_t>(p);
      MListInsLast(List(out), c);
    }
  } catch (...) {
    ObjectFree(out);
    throw;
  }
  return out;
}
void CompCleanup(Obj comp) {
  for (Obj p : Members(List(comp))) {
    if (Answers(p, sel::PathCleanup)) Send<sel::PathCleanup_t>(p);
  }
}
// Members that do not answer PathCountTriples take up no numbers. Resolve and both walks skip by
// the same test, and they must agree for a global index to mean the same triple everywhere.
int32_t CompCountTriples(Obj comp) {
  int64_t sum = 0;
  for (Obj p : Members(List(comp))) {
    if (Answers(p, sel::PathCountTriples)) sum += Send<sel::PathCountTriples_t>(p);
  }
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// Resolves a global triple index to a contour and its local index.
struct Location {
  Obj contour = nullptr;
  int32_t local = 0;
  // Number of triples before the contour in the whole composite, so that global index = offset +
  // local.
  int32_t offset = 0;
};
// Takes each contour's count off the index until the rest falls inside one. With contours of 4, 3
// and 5 triples, index 8 becomes 4 and then 1: third contour, local 1, offset 7. A contour without
// triples is passed over. Negative indexes and those past the end answer false.
bool Resolve(Obj comp, int32_t index, Location* at, int depth = 0) {
  if (index < 0 || depth > kMaxComponentDepth) return false;
  for (Obj p : Members(List(comp))) {
    if (!Answers(p, sel::PathCountTriples)) continue;
    if (ObjectIsKindOf(p, kClass_CompPath)) {
      const int32_t a = Send<sel::PathCountTriples_t>(p);
      if (index < a) {
        const int32_t base = at->offset;
        // The nested call goes on adding to the same offset, so the result counts from the start
        // of the outermost composite.
        if (!Resolve(p, index, at, depth + 1)) return false;
        at->offset = base + (at->offset - base);
        return true;
      }
      index -= a;
      at->offset += a;
      continue;
    }
    const int32_t a = Send<sel::PathCountTriples_t>(p);
    if (index < a) {
      at->contour = p;
      at->local = index;
      return true;
    }
    index -= a;
    at->offset += a;
  }
  return false;
}
// An index that names no triple leaves the output as it was and raises nothing, unlike the
// contour's own GetTriple. Callers must have a valid index or preset the output.
void CompGetTriple(Obj comp, int32_t i, PathTriple* out) {
  Location at;
  if (Resolve(comp, i, &at)) Send<sel::PathGetTriple_t>(at.contour, at.local, out);
}
void CompSetTriple(Obj comp, int32_t i, const PathTriple* t) {
  Location at;
  if (Resolve(comp, i, &at)) Send<sel::PathSetTriple_t>(at.contour, at.local, t);
}
void CompDeleteTriple(Obj comp, int32_t i) {
  Location at;
  if (Resolve(comp, i, &at)) Send<sel::PathDeleteTriple_t>(at.contour, at.local);
}
// The contour answers a local index, which is shifted back to a global one. With contours of 4 and
// 3 triples, inserting after index 5 lands at local 2 of the second contour and answers 6. An
// index that names no triple inserts nothing and answers 0.
int32_t CompInsertTriple(Obj comp, int32_t i, bool before, const PathTriple* t) {
  Location at;
  if (!Resolve(comp, i, &at)) return 0;
  return Send<sel::PathInsertTriple_t>(at.contour, at.local, before, t) + at.offset;
}
int32_t CompNextTriple(Obj comp, int32_t i, int32_t step, PathTriple* out) {
  const int32_t t = CompCountTriples(comp);
  if (t == 0) return -1;
  // The addition is done in 64 bits because index plus step may exceed 32. The step runs over the
  // numbering of the whole composite, so it crosses from one contour into the next and wraps at
  // both ends: with 7 triples, 0 and step -1 give 6.
  int64_t r = static_cast<int64_t>(i) + step;
  while (r < 0) r += t;
  r %= t;
  if (out) CompGetTriple(comp, static_cast<int32_t>(r), out);
  return static_cast<int32_t>(r);
}
int32_t CompNextConnectedTriple(Obj comp, int32_t i, int32_t step, PathTriple* out) {
  Location at;
  if (!Resolve(comp, i, &at)) return -1;
  // Neighbours are sought inside the one contour only; a missing neighbour at the end of an open
  // contour stays -1 and is not shifted.
  const int32_t r = Send<sel::PathNextConnectedTriple_t>(at.contour, at.local, step, out);
  return r < 0 ? -1 : r + at.offset;
}

// Resolves the index and fills the location with the triple; none when the
// index names no triple.
Obj CompTripleInfo(Obj comp, int32_t i, TripleLocation* out) {
  Location at;
  if (!Resolve(comp, i, &at)) return nullptr;
  // This index is local to the contour, whereas the argument was global. Nothing is written to the
  // output before the index has resolved.
  out->index = at.local;
  out->ordinal = 0;
  for (Obj p : Members(List(comp))) {
    if (p == at.contour) break;
    if (ObjectRespondsTo(p, sel::PathCountTriples) && !ObjectIsKindOf(p, kClass_CompPath)) ++out->ordinal;
  }
  // The size of the raw list, so entries that Members would pass over are counted too.
  out->memberCount = List(comp) ? MListSize(List(comp)) : 0;
  out->tripleCount = Send<sel::PathCountTriples_t>(at.contour);
  out->contour = at.contour;
  Send<sel::PathGetTriple_t>(at.contour, at.local, &out->triple);
  return at.contour;
}

// The composite's walks hand each contour a wrapper that shows the
// composite as owner and the global indexes.
struct WalkContext {
  void* data;
  // One of the two callbacks is set and the other null; CompWalk picks the kind of walk by testing
  // this one.
  TripleCallback triple;
  SegmentCallback segment;
  Obj owner;
  // Triples in the contours already passed, raised as the walk goes on and shared by nested
  // composites.
  int32_t offset;
};
bool TripleWrapper(TripleVisit* v, void* data) {
  auto* c = static_cast<WalkContext*>(data);
  Obj saved = v->owner;
  v->owner = c->owner;
  v->index += c->offset;
  const bool stop = c->triple(v, c->data);
  // The contour's walk takes its next position from the visit's index, so it must get a local
  // number back. With offset 4, local 2 is shown as 6; a callback that sets 5 sends the contour to
  // local 1.
  v->index -= c->offset;
  v->owner = saved;
  return stop;
}
bool SegmentWrapper(SegmentVisit* v, void* data) {
  auto* c = static_cast<WalkContext*>(data);
  Obj saved = v->owner;
  v->owner = c->owner;
  // A negative index means there is no such triple, as at the end of an open contour, and has to
  // stay negative. Both indexes are shifted back afterwards under the same test.
  if (v->startIndex >= 0) v->startIndex += c->offset;
  if (v->endIndex >= 0) v->endIndex += c->offset;
  const bool stop = c->segment(v, c->data);
  if (v->startIndex >= 0) v->startIndex -= c->offset;
  if (v->endIndex >= 0) v->endIndex -= c->offset;
  v->owner = saved;
  return stop;
}
bool CompWalk(Obj comp, WalkContext* ctx, int depth) {
  if (depth > kMaxComponentDepth) return false;
  for (Obj p : Members(List(comp))) {
    if (!Answers(p, sel::PathCountTriples)) continue;
    if (ObjectIsKindOf(p, kClass_CompPath)) {
      // The nested walk raises the shared offset itself, so nothing is added here. The context
      // keeps its owner, and callbacks see the outermost composite at every depth.
      if (CompWalk(p, ctx, depth + 1)) return true;
      continue;
    }
    const bool stop = ctx->triple ? Send<sel::PathTripleForAll_t>(p, &TripleWrapper, ctx)
                                  : Send<sel::PathTripleSegForAll_t>(p, &SegmentWrapper, ctx);
    if (stop) return true;
    // The count is taken after the walk, since the callback may have removed triples and the
    // following contours are numbered from what is left.
    ctx->offset += Send<sel::PathCountTriples_t>(p);
  }
  return false;
}
bool CompTripleForAll(Obj comp, TripleCallback cb, void* data) {
  WalkContext ctx{data, cb, nullptr, comp, 0};
  return CompWalk(comp, &ctx, 0);
}
bool CompTripleSegForAll(Obj comp, SegmentCallback cb, void* data) {
  WalkContext ctx{data, nullptr, cb, comp, 0};
  return CompWalk(comp, &ctx, 0);
}

// The resumable walk: contours before the one named by a set resume record
// are passed over (their triples still count in the numbering); that one
// walks from the record's index, and the rest from their start.  Each
// contour's own walk gets a record of its own whose data is the context;
// the caller's callback sees the caller's record.
bool SelWrapper(SegmentVisit* v, void* data) {
  // A contour's selective walk hands its own resume record to the callback as data; the context
  // for the wrapper is carried in that record's data field.
  auto* inner = static_cast<SegmentResume*>(data);
  return SegmentWrapper(v, inner->data);
}
bool CompSelWalk(Obj comp, WalkContext* ctx, SegmentResume* resume, int depth) {
  if (depth > kMaxComponentDepth) return false;
  for (Obj p : Members(List(comp))) {
    if (!Answers(p, sel::PathCountTriples)) continue;
    if (ObjectIsKindOf(p, kClass_CompPath)) {
      if (CompSelWalk(p, ctx, resume, depth + 1)) return true;
      continue;
    }
    const int32_t triples = Send<sel::PathCountTriples_t>(p);
    // While the flag is set, contours other than the named one are only counted. If the named
    // contour is not in the composite, nothing is walked and the answer is false.
    if (resume->resume && resume->contour != p) {
      ctx->offset += triples;
      continue;
    }
    if (!Answers(p, sel::PathTripleSegForAllSel)) {
      ctx->offset += triples;
      continue;
    }
    SegmentResume inner{p, 0, false, ctx};
    if (resume->resume) {
      inner.index = resume->index;
      inner.resume = true;
      // Cleared once the contour is found, so that the contours after it are walked in full and
      // the caller can tell that the resume point was reached.
      resume->resume = false;
    }
    if (Send<sel::PathTripleSegForAllSel_t>(p, &SelWrapper, &inner)) return true;
    ctx->offset += Send<sel::PathCountTriples_t>(p);
  }
  return false;
}
bool CompTripleSegForAllSel(Obj comp, SegmentCallback cb, SegmentResume* resume) {
  if (!resume) RaiseFailure(kFailNoMemory, 0);
  // The caller's record travels as the callback data, so the record is required even for a walk
  // from the start.
  WalkContext ctx{resume, nullptr, cb, comp, 0};
  return CompSelWalk(comp, &ctx, resume, 0);
}

// ---- CharCompPath ----
Obj XformOf(Obj comp) { return GetObjField(comp->data, kCompXformOffset); }
// A reference without a transform object counts as having the identity matrix.
Matrix RefMatrix(Obj comp) {
  Matrix m = MatrixFixedIdentity();
  if (Obj x = XformOf(comp); x && ObjectIsKindOf(x, kClass_Xform)) Send<sel::XformGetMatrix_t>(x, &m);
  return m;
}
// Puts a new transform object in place of the old one and does not edit it, because RefClone lets
// a clone share the same object. The new one exists before the field changes, so a failure keeps
// the old matrix.
void SetRefMatrix(Obj comp, const Matrix& m) {
  Obj x = ObjectRetain(Send<sel::NewXform_t>(kClass_Xform, &m));
  Obj old = XformOf(comp);
  SetObjField(comp->data, kCompXformOffset, x);
  ObjectRelease(old);
}

// A reference cannot be made empty: it needs a font and a character number, which NewCharComp
// takes.
Obj RefNewRefused(ClassIndex) { RaiseFailure(kFailNoMemory, 0); }
Obj RefNewCharComp(ClassIndex cls, Obj font, const Matrix* m, int32_t number) {
  Obj comp = ObjectNew(cls, 0);
  try {
    SetObjField(comp->data, kCompXformOffset,
                ObjectRetain(Send<sel::NewXform_t>(kClass_Xform, m ? m : &MatrixFixedIdentity())));
  } catch (...) {
    ObjectDispose(comp);
    throw;
  }
  // The font is stored without a reference being taken, here and in RefGetSetFont. The font must
  // outlive the reference.
  SetObjField(comp->data, kCompFontOffset, font);
  SetField<int32_t>(comp->data, kCompNumberOffset, number);
  return comp;
}
Obj RefClone(Obj comp) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, comp);
  // The copied block points to the source's transform object, so the clone needs a reference of
  // its own to it.
  ObjectRetain(XformOf(copy));
  return copy;
}
int32_t RefGetCharNum(Obj comp) { return GetField<int32_t>(comp->data, kCompNumberOffset); }
void RefPutCharNum(Obj comp, int32_t n) { SetField<int32_t>(comp->data, kCompNumberOffset, n); }
void RefGetSetFont(Obj comp, Obj* cell, bool get) {
  if (get) {
    *cell = GetObjField(comp->data, kCompFontOffset);
  } else {
    SetObjField(comp->data, kCompFontOffset, *cell);
  }
}
Obj RefGetChar(Obj comp) { return CompReferencedChar(comp); }
// Either output may be null. The inverse comes from the transform object and is the identity when
// there is none.
void RefGetMatrix(Obj comp, Matrix* m, Matrix* inverse) {
  const Matrix r = RefMatrix(comp);
  if (m) *m = r;
  if (inverse) {
    *inverse = MatrixFixedIdentity();
    if (Obj x = XformOf(comp); x && ObjectIsKindOf(x, kClass_Xform)) Send<sel::XformGetInverseMatrix_t>(x, inverse);
  }
}
// The one empty list that references to missing characters answer; made
// when the classes are installed and kept for the program's life.
Obj gEmptyList = nullptr;
Obj EmptyList() { return gEmptyList; }
// Hands out the referenced character's own list, so a change made through it would alter that
// character for all who refer to it.
Obj RefGetPathList(Obj comp) {
  Obj list = CharOutlineList(CompReferencedChar(comp));
  return list ? list : EmptyList();
}
// Draws the referenced outline with the reference's matrix applied before
// the record's; a reference already being drawn (a cycle) draws nothing.
void RefForAll(Obj comp, PathProcs* procs) {
  Obj ch = CompReferencedChar(comp);
  if (!ch) return;
  ComponentStep step(ch);
  if (!step.entered()) return;
  // All three fields that PathProcsSetMatrix writes are saved and put back, on failure as well, so
  // that the next member is drawn with the caller's matrix. For a reference that moves by 100
  // under a record that scales by 2, x = 10 is drawn at 220.
  const AnyMatrix savedM = procs->matrix, savedI = procs->inverse;
  const bool savedId = procs->identity;
  AnyMatrix combined = procs->matrix;
  MatrixConcat(AnyMatrix{RefMatrix(comp)}, &combined);  // the reference's matrix first, then the record's
  PathProcsSetMatrix(procs, combined);
  try {
    for (Obj p : Members(CharOutlineList(ch))) Send<sel::PathForAll_t>(p, procs);
  } catch (...) {
    procs->matrix = savedM;
    procs->inverse = savedI;
    procs->identity = savedId;
    throw;
  }
  procs->matrix = savedM;
  procs->inverse = savedI;
  procs->identity = savedId;
}
void RefTransform(Obj comp, const Matrix* m) {
  if (!m) return;
  const Matrix r = RefMatrix(comp);
  Matrix out = *m;
  MatrixConcat(r, &out);  // the reference's matrix, then the given one
  SetRefMatrix(comp, out);
}
// With C a move by 100 and M a scale by 2, x = 20 goes to 10, 110 and then 220, so the new
// reference moves by 200. A null matrix, or one that has no inverse, leaves the reference as it
// was.
int32_t RefTransformComp(Obj comp, const Matrix* m) {
  if (!m) return 0;
  Matrix inv;
  if (!MatrixInvert(*m, &inv)) return 0;
  // M^-1, then C, then M: the reference keeps its place when the referenced
  // character is transformed by M too.
  Matrix out = RefMatrix(comp);
  MatrixConcat(inv, &out);
  Matrix result = *m;
  MatrixConcat(out, &result);
  SetRefMatrix(comp, result);
  return 0;
}
// Changes the contours of the referenced character itself, so its other users see the new
// direction too.
void RefTrueReverse(Obj comp) {
  Obj ch = CompReferencedChar(comp);
  ComponentStep step(ch);
  if (!step.entered()) return;
  for (Obj p : Members(CharOutlineList(ch))) Send<sel::TrueReverse_t>(p);
}
// The guarded forms of the base class's list walks.
bool RefIsClosed(Obj comp) {
  ComponentStep step(CompReferencedChar(comp));
  // A reference that is missing, cyclic or too deep answers true, so that it does not make an
  // otherwise closed composite count as open.
  return !step.entered() || CompIsClosed(comp);
}
int32_t RefPointCount(Obj comp) {
  ComponentStep step(CompReferencedChar(comp));
  return step.entered() ? CompPointCount(comp) : 0;
}
bool RefContains(Obj comp, Obj other) {
  if (comp == other) return true;
  ComponentStep step(CompReferencedChar(comp));
  return step.entered() && CompContains(comp, other);
}
// The first box is the character's own, in its own coordinates. The second is the upright box
// around that box's four corners after the reference's matrix, which under a rotation can be
// larger than the outline needs.
void RefFindBBox(Obj comp, FixRect* box, FixRect* transformed) {
  Obj ch = CompReferencedChar(comp);
  FixRect b = kFixRectEmpty, t = kFixRectEmpty;
  if (ch) {
    CharGetBBox(ch, &b);
    // The emptiness test works on a copy because it may alter the rectangle it is given, and the
    // caller is to get the box as found.
    FixRect copy = b;
    if (!FixRectNormalizeEmpty(&copy)) {
      const Matrix m = RefMatrix(comp);
      FixPoint corners[4];
      MatrixTransformRect(m, b, corners);
      for (const FixPoint& c : corners) {
        // An empty box has left greater than right: the first corner replaces it and the other
        // three extend it.
        if (t.left > t.right) {
          t = FixRect{c.x, c.y, c.x, c.y};
        } else {
          FixRectExtendPoint(&t, c.x, c.y);
        }
      }
    }
  }
  if (box) *box = b;
  if (transformed) *transformed = t;
}
void NoOp(Obj) {}
}  // namespace

Obj NewCompPathObject() { return Send<sel::New_t>(kClass_CompPath); }

Obj NewCharCompPath(Obj font, const Matrix& m, int32_t charNum) {
  return Send<sel::NewCharComp_t>(kClass_CharCompPath, font, &m, charNum);
}

// The list retained by the composite must exist already; a composite without one raises a failure.
void CompPathAppend(Obj comp, Obj member) {
  Obj l = List(comp);
  if (!l) RaiseFailure(kFailNoMemory, 0);
  MListInsLast(l, member);
}

void InstallCompositeClasses() {
  // Installing the classes again keeps the list made the first time, which callers may still hold.
  if (!gEmptyList) {
    gEmptyList = Send<sel::NewMList_t>(kClass_MList);
    gEmptyList->count = kPermanentCount;
  }
  const ClassIndex g = kClass_GenericCompPath;
  SetMethod<sel::IsClosed_t>(g, &CompIsClosed);
  SetMethod<sel::GetPointCount_t>(g, &CompPointCount);
  SetMethod<sel::ContainsPath_t>(g, &CompContains);
  SetNullMethod<sel::GetPathList_t>(g);
  SetNullMethod<sel::ReverseOrder_t>(g);
  SetNullMethod<sel::SetFirstPath_t>(g);
  SetNullMethod<sel::PutPathList_t>(g);

  const ClassIndex c = kClass_CompPath;
  SetMethod<sel::Clone_t>(c, &CompClone);
  SetMethod<sel::GetPathList_t>(c, &CompGetList);
  SetMethod<sel::PutPathList_t>(c, &CompPutList);
  SetMethod<sel::Transform_t>(c, &CompTransform);
  SetMethod<sel::TransformComp_t>(c, &CompTransformComp);
  SetMethod<sel::PathForAll_t>(c, &CompForAll);
  SetMethod<sel::Reverse_t>(c, &CompReverse);
  SetMethod<sel::TrueReverse_t>(c, &CompTrueReverse);
  SetMethod<sel::ReverseOrder_t>(c, &CompReverseOrder);
  SetMethod<sel::SetFirstPath_t>(c, &CompSetFirstPath);
  SetMethod<sel::ToCubic_t>(c, &CompToCubic);
  SetMethod<sel::PathCleanup_t>(c, &CompCleanup);
  SetMethod<sel::PathCountTriples_t>(c, &CompCountTriples);
  SetMethod<sel::PathGetTriple_t>(c, &CompGetTriple);
  SetMethod<sel::PathSetTriple_t>(c, &CompSetTriple);
  SetMethod<sel::PathDeleteTriple_t>(c, &CompDeleteTriple);
  SetMethod<sel::PathInsertTriple_t>(c, &CompInsertTriple);
  SetMethod<sel::PathNextTriple_t>(c, &CompNextTriple);
  SetMethod<sel::PathNextConnectedTriple_t>(c, &CompNextConnectedTriple);
  SetMethod<sel::PathTripleForAll_t>(c, &CompTripleForAll);
  SetMethod<sel::PathTripleInfo_t>(c, &CompTripleInfo);
  SetMethod<sel::PathTripleSegForAll_t>(c, &CompTripleSegForAll);
  SetMethod<sel::PathTripleSegForAllSel_t>(c, &CompTripleSegForAllSel);

  const ClassIndex r = kClass_CharCompPath;
  SetMethod<sel::New_t>(r, &RefNewRefused);
  SetMethod<sel::NewCharComp_t>(r, &RefNewCharComp);
  SetMethod<sel::Clone_t>(r, &RefClone);
  SetMethod<sel::GetCharNum_t>(r, &RefGetCharNum);
  SetMethod<sel::PutCharNum_t>(r, &RefPutCharNum);
  SetMethod<sel::GetSetFont_t>(r, &RefGetSetFont);
  SetMethod<sel::GetCharCompChar_t>(r, &RefGetChar);
  SetMethod<sel::GetMatrix_t>(r, &RefGetMatrix);
  SetMethod<sel::GetPathList_t>(r, &RefGetPathList);
  SetMethod<sel::PathForAll_t>(r, &RefForAll);
  SetMethod<sel::Transform_t>(r, &RefTransform);
  SetMethod<sel::TransformComp_t>(r, &RefTransformComp);
  SetMethod<sel::TrueReverse_t>(r, &RefTrueReverse);
  SetMethod<sel::Reverse_t>(r, &NoOp);
  SetMethod<sel::ReverseOrder_t>(r, &NoOp);
  SetNullMethod<sel::SetFirstPath_t>(r);
  SetNullMethod<sel::PutPathList_t>(r);
  // These replace the plain list walks for references. Without the guard, a character that refers
  // to itself would recurse without end.
  SetMethod<sel::IsClosed_t>(r, &RefIsClosed);
  SetMethod<sel::GetPointCount_t>(r, &RefPointCount);
  SetMethod<sel::ContainsPath_t>(r, &RefContains);
  SetMethod<sel::FindCompBBox_t>(r, &RefFindBBox);
}

}  // namespace kip
