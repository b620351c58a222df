// Object model, texts and byte streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kip/epar/object.h"
#include "kip/epar/stream.h"
#include "kip/epar/ustring.h"
#include "kip/testing/oracles.h"

namespace epar {
namespace {

// Checks the building blocks below the manager: counted references, fixed-point numbers, texts
// held as UTF-8 or UTF-16, and memory and file streams. This class makes lifetimes visible by
// raising a counter in the test when it is built and lowering it when destroyed, so a count of 0
// proves that nothing leaked. The text and stream tests mostly probe ownership and limits: who
// frees a buffer, what a bound counts, and what is returned at the end of the data.
class Counted : public Object {
 public:
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() override { --*alive_; }

 private:
  // Not owned: the test's counter must outlive each object that points to it.
  int* alive_;
};

TEST(ObjectTest, SmartPointersHoldOneReferenceEach) {
  int alive = 0;
  {
    SmartPtr<Counted> a(new Counted(&alive));
    EXPECT_EQ(a->RefCount(), 1u);
    SmartPtr<Object> b = a;  // converts to the base
    EXPECT_EQ(a->RefCount(), 2u);
    b = a.Get();  // the same object: nothing changes
    EXPECT_EQ(a->RefCount(), 2u);
    b = nullptr;
    EXPECT_EQ(a->RefCount(), 1u);
    // A move hands over the reference instead of adding one: the count stays 1 and the source
    // becomes null.
    SmartPtr<Counted> c(std::move(a));
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(c->RefCount(), 1u);
  }
  EXPECT_EQ(alive, 0);
  // Released at a count of 0, an object is destroyed at once.
  auto* loose = new Counted(&alive);
  loose->Release();
  EXPECT_EQ(alive, 0);
}

TEST(ObjectTest, FixedPoint) {
  EXPECT_EQ(FixedFromInt(-50), -50 * 65536);
  EXPECT_EQ(FixedFromReal(0.5), 0x8000);
  // Scaled by 65536 this is -1.5, which becomes -2; cutting off the fraction would give -1.
  EXPECT_EQ(FixedFromReal(-1.5 / 65536), -2);  // halves away from zero
  EXPECT_EQ(FixedFromReal(1.5 / 65536), 2);
}

TEST(UStringTest, ConvertsBothWaysAndMeasuresInUnits) {
  // "é" and U+1F600 (a surrogate pair in UTF-16).
  SmartPtr<UString> s = UString::FromUtf8("a\xC3\xA9\xF0\x9F\x98\x80");
  // Seven UTF-8 bytes become 1 + 1 + 2 units, since the emoji takes a surrogate pair.
  EXPECT_EQ(s->Length(), 4u);
  const char16_t expected[] = u"a\u00E9\U0001F600";
  EXPECT_EQ(WideCompare(s->Wide(), expected), 0);
  SmartPtr<UString> back = UString::FromWide(expected);
  EXPECT_STREQ(back->Utf8(), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_TRUE(s->Equals(back));
  EXPECT_FALSE(s->Equals(u"A\u00E9\U0001F600"));  // case-sensitive
}

TEST(UStringTest, EmptyAndNullTextsAreEqual) {
  SmartPtr<UString> empty = UString::FromUtf8("");
  // Empty texts give null, not a pointer to a terminator, so callers must check before they read.
  EXPECT_EQ(empty->Wide(), nullptr);
  EXPECT_EQ(empty->Utf8(), nullptr);
  EXPECT_EQ(empty->Length(), 0u);
  EXPECT_TRUE(empty->Equals(UString::CreateEmpty()));
  EXPECT_TRUE(empty->Equals(u""));
  EXPECT_TRUE(empty->Equals(static_cast<const char16_t*>(nullptr)));
}

TEST(UStringTest, IllFormedTextConvertsToNothing) {
  // Ill-formed UTF-8 (a lone continuation byte, an overlong form) and a
  // lone surrogate have no conversion.
  for (const char* bad : {"a\x80", "\xC0\xAF", "\xED\xA0\x80"}) EXPECT_EQ(Utf8ToWide(bad), nullptr) << bad;
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(WideToUtf8(lone), nullptr);
  EXPECT_FALSE(IsWellFormed(lone, 3));
  // The object is still created; only the conversion gives null, which looks the same as an empty
  // text.
  EXPECT_EQ(UString::FromWide(lone)->Utf8(), nullptr);
  EXPECT_EQ(Utf8ToWide(nullptr), nullptr);
}

TEST(UStringTest, BorrowedTextsAreNeverFreedOrWritten) {
  char16_t buffer[] = u"secret";
  {
    // With true the text uses the caller's buffer itself, so the buffer must live at least as long
    // as s.
    SmartPtr<UString> s = UString::FromWide(buffer, true);
    EXPECT_EQ(s->Wide(), buffer);
    EXPECT_STREQ(s->Utf8(), "secret");
    s->Fill(u'x');  // only an owned text is overwritten
  }
  EXPECT_EQ(WideCompare(buffer, u"secret"), 0);
  SmartPtr<UString> owned = UString::FromUtf8("secret");
  owned->Wide();
  owned->Fill(u'*');
  EXPECT_EQ(WideCompare(owned->Wide(), u"******"), 0);
  // Ownership passes to the caller, who must free the block.
  char16_t* detached = owned->DetachWide();
  EXPECT_EQ(WideCompare(detached, u"******"), 0);
  std::free(detached);
}

TEST(TextFunctionsTest, BoundedCopyAndAppend) {
  char16_t buffer[8];
  // This bound includes the terminator: 4 leaves room for three units.
  WideBoundedCopy(buffer, u"abcdefghij", 4);
  EXPECT_EQ(WideCompare(buffer, u"abc"), 0);
  // Here the bound is the length of the whole text without its terminator: 3 units are there, 2
  // more fit, and the buffer needs 6 places.
  WideBoundedAppend(buffer, u"XYZW", 5);  // room for 5 units
  EXPECT_EQ(WideCompare(buffer, u"abcXY"), 0);
  WideBoundedAppend(buffer, u"Q", 5);  // already full
  EXPECT_EQ(WideCompare(buffer, u"abcXY"), 0);
  EXPECT_EQ(TagText(0x45504152), "\"EPAR\"");
  void* bytes = std::malloc(4);
  // The pointer is set to null through its address, so a second release returns 1 instead of
  // freeing twice.
  EXPECT_EQ(ReleaseBytes(&bytes, 4), 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(ReleaseBytes(&bytes, 4), 1);
}

TEST(MemoryStreamTest, SeekReadAndBigEndianNumbers) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56};
  SmartPtr<IOMStream> s = IOMStream::CreateCopy(bytes, 3);
  uint16_t v16 = 0;
  EXPECT_TRUE(s->ReadU16(&v16));
  EXPECT_EQ(v16, 0x1234);
  uint32_t v32 = 0;
  EXPECT_FALSE(s->ReadU32(&v32));  // one byte left
  // The position just past the last byte is valid, and reading there gives 0 bytes; one further is
  // refused.
  EXPECT_TRUE(s->Seek(3));
  EXPECT_FALSE(s->Seek(4));
  EXPECT_FALSE(s->Seek(-1));
  uint8_t b;
  EXPECT_EQ(s->Read(&b, 1), 0u);
  SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
  EXPECT_TRUE(out->WriteU32(0x01020304));
  EXPECT_EQ(std::memcmp(out->Data(), "\x01\x02\x03\x04", 4), 0);
}

TEST(MemoryStreamTest, OwnedStreamsGrowByPagesBorrowedOnesNever) {
  SmartPtr<IOMStream> owned = IOMStream::CreateEmpty();
  EXPECT_EQ(owned->Write("x", 1), 1u);
  EXPECT_EQ(owned->DataSize(), 1u);
  EXPECT_EQ(owned->Capacity(), 4096u);
  std::string big(4097, 'y');
  owned->Seek(0);
  // Capacity moves in steps of 4096, so one byte over the first step takes it to 8192.
  EXPECT_EQ(owned->Write(big.data(), big.size()), big.size());
  EXPECT_EQ(owned->Capacity(), 8192u);

  uint8_t fixed[4] = {};
  SmartPtr<IOMStream> borrowed = IOMStream::CreateAttached(fixed, 4);
  borrowed->Seek(2);
  // From position 2 of 4 only two bytes fit. The write is cut short and reports 2, so callers must
  // compare the count with what they asked for.
  EXPECT_EQ(borrowed->Write("abcd", 4), 2u);
  EXPECT_EQ(borrowed->DataSize(), 4u);
  EXPECT_EQ(borrowed->Write("z", 1), 0u);
  EXPECT_EQ(std::memcmp(fixed, "\0\0ab", 4), 0);
}

TEST(MemoryStreamTest, PrintfWritesLongTextAndCopyToKeepsThePosition) {
  SmartPtr<IOMStream> s = IOMStream::CreateEmpty();
  const std::string text(5000, 'q');
  EXPECT_EQ(s->Printf("%s", text.c_str()), 5000u);
  EXPECT_EQ(s->DataSize(), 5000u);
  s->Seek(10);
  SmartPtr<IOMStream> copy = IOMStream::CreateEmpty();
  // The copy starts at the beginning whatever the position: all 5000 bytes arrive, not the 4990
  // after position 10, and the position is then restored.
  EXPECT_TRUE(s->CopyTo(copy.Get()));
  EXPECT_EQ(s->Tell(), 10);
  EXPECT_EQ(copy->DataSize(), 5000u);
  uint8_t fixed[10];
  SmartPtr<IOMStream> small = IOMStream::CreateAttached(fixed, 10);
  EXPECT_FALSE(s->CopyTo(small.Get()));  // the target is too short
}

TEST(FileStreamTest, PathsModesAndReadingBack) {
  EXPECT_TRUE(IOFStream::CreateForPath("", 0).IsNull());
  EXPECT_EQ(IOFStream::CreateForPath("name.epar", 0)->Directory(), "");
  // The folder part keeps its last slash, so a file name can be joined to it directly.
  EXPECT_EQ(IOFStream::CreateForPath("/a/b/name.epar", 0)->Directory(), "/a/b/");
  EXPECT_FALSE(IOFStream::CreateForPath("/tmp/x", 5)->Open());  // no mode

  const std::string path = ::testing::TempDir() + "epar_stream_" + std::to_string(::getpid()) + ".bin";
  {
    SmartPtr<IOFStream> w = IOFStream::CreateForPath(UString::FromUtf8(path.c_str()), 4);
    ASSERT_TRUE(w->Open());
    EXPECT_TRUE(w->WriteU16(0xABCD));
    EXPECT_EQ(w->Size(), 2);
    EXPECT_TRUE(w->Close());
    // Only the first close succeeds; after it the stream has no position, and Tell gives -1.
    EXPECT_FALSE(w->Close());
    EXPECT_EQ(w->Tell(), -1);
  }
  SmartPtr<IOFStream> r = IOFStream::CreateForPath(path.c_str(), 0);
  ASSERT_TRUE(r->Open());
  uint16_t v = 0;
  EXPECT_TRUE(r->ReadU16(&v));
  EXPECT_EQ(v, 0xABCD);
  EXPECT_FALSE(r->ReadU16(&v));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace epar
