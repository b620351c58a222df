// The collection classes through the document filer: what their PostRead
// checks and resets after a read, driven by objects written with bad fields.
#include <gtest/gtest.h>

#include <string>

#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/tag_dict.h"
#include "filer_fixture.h"

namespace kip {
namespace {

using testing::HeapText;
using testing::NewHeap;

class CollectionsFilerTest : public testing::FilerFixture {};

// The test pokes both fields straight into the live list, so Write stores a hole count of 7 and a
// walk depth of 2 that match nothing in it. Neither means anything once the list is read back,
// where no walk is under way, so both must come back as 0.
TEST_F(CollectionsFilerTest, StoredHolesAndWalkDepthAreResetOnReading) {
  Obj list = ObjectRetain(Send<sel::New_t>(kClass_MListExt));
  MListInsLast(list, NewMStringValue("a"));
  MListInsLast(list, NewMStringValue("b"));
  SetField<int32_t>(list->data, kMListHolesOffset, 7);
  SetField<int32_t>(list->data, kMListDepthOffset, 2);
  Obj back = Read(Write(list));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(MListGetHoles(back), 0);
  EXPECT_EQ(MListGetWalkDepth(back), 0);
  MListDelIndex(back, 0);  // no walk runs: the slot closes at once
  EXPECT_EQ(MListSize(back), 1);
  EXPECT_EQ(MStrView(MListAt(back, 0)), "b");
  ObjectRelease(back);
  // The source list still carries the false values; they go back to 0 so that its release works on
  // a list whose fields agree with its two entries.
  SetField<int32_t>(list->data, kMListHolesOffset, 0);
  SetField<int32_t>(list->data, kMListDepthOffset, 0);
  ObjectRelease(list);
}

TEST_F(CollectionsFilerTest, AStringLongerThanItsStorageFailsTheRead) {
  Obj list = ObjectRetain(Send<sel::New_t>(kClass_MList));
  Obj s = NewMStringValue("abc");
  MListInsLast(list, s);
  // The length now claims 4000 characters while the storage was made for "abc". The read must end
  // in kFailBadDocument and a null object instead of trusting the stored length.
  SetField<int32_t>(s->data, kMStringLengthOffset, 4000);
  int16_t failure = 0;
  EXPECT_EQ(Read(Write(list), &failure), nullptr);
  EXPECT_EQ(failure, kFailBadDocument);
  // The true length returns before the list, which holds the string, is released.
  SetField<int32_t>(s->data, kMStringLengthOffset, 3);
  ObjectRelease(list);
}

TEST_F(CollectionsFilerTest, NamesReadBackAsTheInternedNames) {
  Obj d = ObjectRetain(Send<sel::New_t>(kClass_OLDict));
  Obj name = InternMName("Aacute");
  OLDictPut(d, name, 193);
  OLDictPut(d, TagNameOf(0), 1);
  Obj back = Read(Write(d));
  ASSERT_NE(back, nullptr);
  // The keys are the very interned objects, so identity look-ups work.
  EXPECT_EQ(OLDictGet(back, name), 193);
  EXPECT_EQ(OLDictGet(back, TagNameOf(0)), 1);
  ObjectRelease(back);
  ObjectRelease(d);
  ObjectRelease(name);
}

TEST_F(CollectionsFilerTest, HashedDictionariesRoundTrip) {
  Obj d = ObjectRetain(Send<sel::New_t>(kClass_HashLLDict));
  // The keys run from -70000 to 69580, which makes 141 entries, negative and positive, with keys
  // beyond 16 bits on both sides.
  for (int32_t k = -70000; k < 70000; k += 997) LLDictPut(d, k, k * 3);
  const std::string bytes = Write(d);
  Obj back = Read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Send<sel::DictGetCount_t>(back), Send<sel::DictGetCount_t>(d));
  for (int32_t k = -70000; k < 70000; k += 997) EXPECT_EQ(LLDictGet(back, k), k * 3);
  // Writing the copy must give the same bytes again, a stricter check than comparing keys and
  // values.
  EXPECT_EQ(Write(back), bytes);
  ObjectRelease(back);
  ObjectRelease(d);
}

}  // namespace
}  // namespace kip
