// Object arrays and windows: index rules, walks, the shared-array resize and
// their life in documents.
#include "kip/runtime/ps_array.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "filer_fixture.h"

namespace kip {
namespace {

// Exercises object arrays and the windows laid over them, with names as elements so that a whole
// array can be compared as one line of text. Names fills a retained array through PsOpPut and
// Texts reads it back through PsOpGet, so an expectation covers both directions. Failures are
// caught and judged by their code. The resize routine is state shared by all windows: a test that
// replaces it must put it back before it ends. Whatever a test retains, it also releases.
class PSArrayTest : public testing::FilerFixture {
 protected:
  // A retained PSArray holding the names in order (null for "").
  static Obj Names(std::vector<const char*> texts) {
    Obj a = ObjectRetain(NewPSArray(static_cast<int32_t>(texts.size())));
    for (size_t i = 0; i < texts.size(); ++i) {
      // An empty text leaves its slot as the new array made it, which reads back as null.
      if (!*texts[i]) continue;
      Obj name = InternMName(texts[i]);
      PsOpPut(a, static_cast<int32_t>(i), name);
      // The array holds its own reference after the put, so the one from InternMName is given up
      // here.
      ObjectRelease(name);
    }
    return a;
  }
  // The texts of an array's elements through PsOpGet ("-" for null).
  static std::string Texts(Obj a) {
    std::string out;
    for (int32_t i = 0; i < PsOpLength(a); ++i) {
      Obj e = PsOpGet(a, i);
      out += e ? std::string(MStrView(e)) : "-";
      out += ' ';
    }
    return out;
  }
  // Catches the failure of a put and hands it back; after a put that succeeds, failed is false.
  static CaughtFailure Put(Obj a, int32_t i, Obj value) {
    return CatchFailure([&] { PsOpPut(a, i, value); });
  }
};

TEST_F(PSArrayTest, GetAndPutRespectTheEnds) {
  Obj a = Names({"a", "b", ""});
  EXPECT_EQ(PsOpLength(a), 3);
  EXPECT_EQ(PsOpLast(a), 2);
  EXPECT_EQ(Texts(a), "a b - ");
  // 3 is the first index past the end, and the two extremes would show up arithmetic that wraps.
  // Reading outside gives null, while writing there fails.
  for (int32_t i : {-1, 3, 100, INT_MIN, INT_MAX}) {
    EXPECT_EQ(PsOpGet(a, i), nullptr) << i;
    const CaughtFailure f = Put(a, i, PsOpGet(a, 0));
    EXPECT_TRUE(f.failed) << i;
    EXPECT_EQ(f.code, kFailStop) << i;
  }
  // Storing an element over itself keeps it; replacing drops the old one.
  Obj b = PsOpGet(a, 1);
  // The name is interned and may have other holders, so counts are compared with this starting
  // value and not with fixed numbers.
  const uint16_t count = b->count;
  PsOpPut(a, 1, b);
  EXPECT_EQ(b->count, count);
  PsOpPut(a, 2, b);
  EXPECT_EQ(b->count, count + 1);
  PsOpPut(a, 2, nullptr);
  EXPECT_EQ(b->count, count);
  // Making room pads with nulls.
  Send<sel::PsOpPutMakeRoom_t>(a, 5, b);
  // A put at index 5 makes the length 6. Slots 3 and 4 are the padding; slot 2 was already null
  // from the put above.
  EXPECT_EQ(Texts(a), "a b - - - b ");
  ObjectRelease(a);

  Obj empty = ObjectRetain(NewPSArray(0));
  EXPECT_EQ(PsOpLength(empty), 0);
  // The last index is 0 for an empty array as for one with a single element, so only the length
  // tells the two apart.
  EXPECT_EQ(PsOpLast(empty), 0);
  EXPECT_EQ(PsOpGet(empty, 0), nullptr);
  EXPECT_EQ(Put(empty, 0, nullptr).code, kFailStop);
  ObjectRelease(empty);
  EXPECT_EQ(CatchFailure([] { NewPSArray(-1); }).code, kFailNoMemory);
}

TEST_F(PSArrayTest, CloneSharesTheElementsAndFreesSafely) {
  Obj a = Names({"x", "y"});
  Obj copy = ObjectRetain(Send<sel::Clone_t>(a));
  // The original goes first, so the copy must be readable without it.
  ObjectRelease(a);
  EXPECT_EQ(Texts(copy), "x y ");
  ObjectRelease(copy);
}

// State for one walk, passed to Record as the integer argument: the visits seen so far and two
// ways to disturb the walk.
struct Walk {
  std::vector<std::string> seen;
  // Record raises a failure at this index; -1 matches no index, so the walk is left to finish.
  int stopAt = -1;
  Obj shrink = nullptr;  // cut to one element at the first call
};
// Logs a visit as its index and text, "0a" for a name or "1-" for null. The entry is made before
// the cut or the failure, so the visit that causes either is still in the log.
void Record(intptr_t index, intptr_t element, intptr_t argument, Obj) {
  auto* w = reinterpret_cast<Walk*>(argument);
  Obj e = reinterpret_cast<Obj>(element);
  w->seen.push_back(std::to_string(index) + (e ? std::string(MStrView(e)) : "-"));
  if (w->shrink) {
    SharedArrayDefaultResize(w->shrink, 1);
    // Cleared so that later visits of the same walk do not cut again.
    w->shrink = nullptr;
  }
  if (index == w->stopAt) RaiseFailure(kFailStop, 0);
}

TEST_F(PSArrayTest, ForAllWalksInIndexOrderAndStops) {
  Obj a = Names({"a", "", "c", "d"});
  // Covers elements 1 and 2 of the array, null and "c". A walk over it counts from the window's
  // own start, which gives "0-" and "1c".
  Obj view = ObjectRetain(NewSharedArray(a, 1, 2));
  struct Case {
    Obj target;
    bool snapshot;
    int stopAt;
    bool shrink;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {a, false, -1, false, {"0a", "1-", "2c", "3d"}},
      {a, false, 1, false, {"0a", "1-"}},
      {view, false, -1, false, {"0-", "1c"}},
      {view, true, 0, false, {"0-"}},
      // Cut during the walk: a live walk ends, a snapshot walk goes on.
      {a, false, -1, true, {"0a"}},
  };
  for (const Case& c : cases) {
    Walk w;
    w.stopAt = c.stopAt;
    Obj copy = nullptr;
    Obj target = c.target;
    // The cut is made on a clone, because the array and the window on it serve the other cases
    // with all four elements.
    if (c.shrink) target = copy = ObjectRetain(Send<sel::Clone_t>(a));
    if (c.shrink) w.shrink = copy;
    const CaughtFailure f =
        CatchFailure([&] { Send<sel::PsOpForAll_t>(target, &Record, reinterpret_cast<intptr_t>(&w), c.snapshot); });
    EXPECT_EQ(f.failed, c.stopAt >= 0);
    EXPECT_EQ(w.seen, c.seen);
    ObjectRelease(copy);
  }
  Walk w;
  Obj copy = ObjectRetain(Send<sel::Clone_t>(a));
  w.shrink = copy;
  Send<sel::PsOpForAll_t>(copy, &Record, reinterpret_cast<intptr_t>(&w), true);
  // The snapshot walk still reports all four elements although the array has only one left after
  // the first visit.
  EXPECT_EQ(w.seen, (std::vector<std::string>{"0a", "1-", "2c", "3d"}));
  EXPECT_EQ(PsOpLength(copy), 1);
  ObjectRelease(copy);
  ObjectRelease(view);
  ObjectRelease(a);
}

TEST_F(PSArrayTest, WindowsAddTheirOffsetAndStayInsideTheBacking) {
  Obj a = Names({"a", "b", "c", "d", "e"});
  Obj mid = ObjectRetain(NewSharedArray(a, 1, 3));    // b c d
  // Index i stands for element 3 + i, so 0 and 1 reach "d" and "e", while 2 and 3 would be
  // elements 5 and 6 of an array of five.
  Obj tail = ObjectRetain(NewSharedArray(a, 3, 4));   // d e, then past the end
  Obj inner = ObjectRetain(NewSharedArray(mid, 1, 2));  // c d, a window on a window
  EXPECT_EQ(Send<sel::GetSharable_t>(mid), a);
  EXPECT_EQ(Texts(mid), "b c d ");
  EXPECT_EQ(Texts(tail), "d e - - ");
  EXPECT_EQ(Texts(inner), "c d ");
  EXPECT_EQ(PsOpLast(mid), 2);
  struct Case {
    Obj view;
    int32_t index;
    bool stored;
  };
  Obj z = InternMName("z");
  // A put must pass both limits. Index 3 of mid would land on "e", inside the array, but lies
  // outside the window; index 2 of tail lies inside the window but past the array. The offsets add
  // up through nested windows: index 1 of inner is index 2 of mid and element 3 of the array.
  const Case cases[] = {{mid, -1, false}, {mid, 3, false},  {mid, 0, true},   {tail, 1, true},
                        {tail, 2, false}, {tail, 3, false}, {inner, 1, true}, {inner, 2, false}};
  for (const Case& c : cases) {
    const CaughtFailure f = Put(c.view, c.index, z);
    EXPECT_EQ(f.failed, !c.stored) << c.index;
    if (f.failed) {
      EXPECT_EQ(f.code, kFailStop);
    }
  }
  ObjectRelease(z);
  EXPECT_EQ(Texts(a), "a z c z z ");
  // Adding the offset 1 to INT_MAX would overflow, so the index has to be refused before the sum
  // is used.
  EXPECT_EQ(PsOpGet(mid, INT_MAX), nullptr);

  // Clones share the backing; the backing lives while a window holds it.
  Obj clone = ObjectRetain(Send<sel::Clone_t>(mid));
  ObjectRelease(mid);
  ObjectRelease(inner);
  ObjectRelease(tail);
  ObjectRelease(a);
  EXPECT_EQ(Texts(clone), "z c z ");
  ObjectRelease(clone);

  Obj s = ObjectRetain(NewMStringValue("x"));
  Obj b = ObjectRetain(NewPSArray(2));
  struct Bad {
    Obj backing;
    int32_t offset, count;
  };
  // In turn: a negative offset, a negative count, an end past INT_MAX, a backing that is no array,
  // and no backing at all, which is refused even for a count of 0.
  for (const Bad& bad : {Bad{b, -1, 1}, Bad{b, 0, -1}, Bad{b, INT_MAX, 1}, Bad{s, 0, 1}, Bad{nullptr, 0, 0}}) {
    EXPECT_EQ(CatchFailure([&] { NewSharedArray(bad.backing, bad.offset, bad.count); }).code, kFailNoMemory);
  }
  // Asked of the class, PsOpArray makes the backing array as well, with the same length as the
  // window.
  Obj made = ObjectRetain(Send<sel::PsOpArray_t>(kClass_SharedArray, 3));
  EXPECT_EQ(PsOpLength(made), 3);
  EXPECT_EQ(PsOpLength(Send<sel::GetSharable_t>(made)), 3);
  ObjectRelease(made);
  ObjectRelease(b);
  ObjectRelease(s);
}

// The resize routine gets only the array and the length, so it finds its list through this
// pointer, which must be set while RecordResize is installed.
std::vector<std::pair<Obj, int32_t>>* gResizes = nullptr;
void RecordResize(Obj array, int32_t length) {
  gResizes->emplace_back(array, length);
  // Recording alone would leave the array at its old length, so the real resize still has to be
  // done.
  SharedArrayDefaultResize(array, length);
}

TEST_F(PSArrayTest, SetCountResizesTheBackingOnlyWhenNeeded) {
  struct Case {
    int32_t backing, offset, count, n;
    int32_t length;  // the backing's length afterwards
    bool resized;
  };
  // The backing must reach offset + n. For n = 4, 2 + 4 = 6 fits the array of six and nothing is
  // resized; for n = 6, 2 + 6 = 8 makes it grow. Shrinking to 1 cuts the array to 2 + 1 = 3, which
  // also drops element 5, beyond the old window.
  const Case cases[] = {
      {6, 2, 3, 3, 6, false},  // the present count
      {6, 2, 3, 4, 6, false},  // larger, still covered
      {6, 2, 3, 6, 8, true},   // larger, padded with nulls
      {6, 2, 3, 1, 3, true},   // smaller: cut to offset + n
      {6, 2, 3, 0, 2, true},
      {2, 4, 0, 1, 5, true},   // a window that began past the end
  };
  std::vector<std::pair<Obj, int32_t>> resizes;
  gResizes = &resizes;
  SharedArraySetResize(&RecordResize);
  for (const Case& c : cases) {
    resizes.clear();
    Obj a = Names(std::vector<const char*>(static_cast<size_t>(c.backing), "n"));
    Obj view = ObjectRetain(NewSharedArray(a, c.offset, c.count));
    SharedArraySetCount(view, c.n);
    EXPECT_EQ(PsOpLength(view), c.n);
    EXPECT_EQ(PsOpLength(a), c.length) << c.n;
    EXPECT_EQ(resizes.size(), c.resized ? 1u : 0u) << c.n;
    if (c.length > c.backing) {
      EXPECT_EQ(PsOpGet(a, c.length - 1), nullptr);
    }
    ObjectRelease(view);
    ObjectRelease(a);
  }
  // The routine is taken out before the pointer is cleared: the resizes further down would
  // otherwise reach RecordResize with no list to write to.
  SharedArraySetResize(nullptr);
  gResizes = nullptr;

  // A window on a window passes the resize down to the array.
  Obj a = Names({"a", "b", "c", "d"});
  Obj outer = ObjectRetain(NewSharedArray(a, 1, 3));
  Obj inner = ObjectRetain(NewSharedArray(outer, 1, 2));
  // One element at offset 1 needs 2 elements of outer, and those at offset 1 need 3 of the array,
  // so "d" is cut off.
  SharedArraySetCount(inner, 1);
  EXPECT_EQ(PsOpLength(outer), 2);
  EXPECT_EQ(Texts(a), "a b c ");
  for (int32_t n : {-1, INT_MAX}) {
    EXPECT_EQ(CatchFailure([&] { SharedArraySetCount(inner, n); }).code, kFailNoMemory);
  }
  // A refused count leaves the window as it was.
  EXPECT_EQ(PsOpLength(inner), 1);
  ObjectRelease(inner);
  ObjectRelease(outer);
  ObjectRelease(a);
}

TEST_F(PSArrayTest, ArraysAndWindowsRoundTripThroughDocuments) {
  Obj a = Names({"A", "", "Aacute", ".notdef"});
  // Not retained here, and the array is released after the inserts, so from then on the list keeps
  // both alive.
  Obj view = NewSharedArray(a, 1, 2);
  Obj list = ObjectRetain(Send<sel::New_t>(kClass_MList));
  MListInsLast(list, a);
  MListInsLast(list, view);
  ObjectRelease(a);
  const std::string bytes = Write(list);
  Obj back = Read(bytes);
  ASSERT_NE(back, nullptr);
  Obj array = MListAt(back, 0);
  Obj window = MListAt(back, 1);
  ASSERT_TRUE(ObjectIsClass(array, kClass_PSArray));
  ASSERT_TRUE(ObjectIsClass(window, kClass_SharedArray));
  EXPECT_EQ(Send<sel::GetSharable_t>(window), array);  // still shared
  Obj aacute = InternMName("Aacute");
  EXPECT_EQ(PsOpGet(window, 1), aacute);  // the interned name itself
  ObjectRelease(aacute);
  EXPECT_EQ(Texts(array), "A - Aacute .notdef ");
  EXPECT_EQ(Texts(window), "- Aacute ");
  // Writing the copy again must give the same bytes, which covers order, nulls and sharing in one
  // comparison.
  EXPECT_EQ(Write(back), bytes);
  ObjectRelease(back);
  ObjectRelease(list);
}

TEST_F(PSArrayTest, WindowsWithBadStoredFieldsFailTheRead) {
  struct Case {
    int32_t offset, count;
    int backing;  // 0 the array, 1 a string, 2 the window itself
  };
  const Case cases[] = {{-1, 1, 0}, {0, -1, 0}, {INT_MAX, 1, 0}, {0, 1, 1}, {0, 1, 2}};
  for (const Case& c : cases) {
    Obj a = Names({"a", "b"});
    Obj s = ObjectRetain(NewMStringValue("s"));
    Obj view = ObjectRetain(NewSharedArray(a, 0, 1));
    // The fields are set directly because NewSharedArray refuses such values; only a stored
    // document could bring them in.
    SetField<int32_t>(view->data, kSharedOffsetOffset, c.offset);
    SetField<int32_t>(view->data, kSharedCountOffset, c.count);
    if (c.backing) SetObjField(view->data, kSharedBackingOffset, c.backing == 1 ? s : view);
    int16_t failure = 0;
    EXPECT_EQ(Read(Write(view), &failure), nullptr);
    EXPECT_EQ(failure, kFailBadDocument) << c.offset << " " << c.count;
    // The real backing is put back first, so that a window made its own backing no longer refers
    // to itself when it is released.
    SetObjField(view->data, kSharedBackingOffset, a);
    ObjectRelease(view);
    ObjectRelease(s);
    ObjectRelease(a);
  }
}

}  // namespace
}  // namespace kip
