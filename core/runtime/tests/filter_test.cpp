// Numbers through filters, the memory stream, hexadecimal text and the
// segmented font file reader.
#include <cstring>
#include <map>

#include "kip/runtime/filter.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"
#include "stream_test_util.h"
#include "pfb_segments.h"
#include "recording_services.h"

namespace kip {
namespace {

using testing::FailureOf;
using testing::HeapText;
using testing::kNoFailure;
using testing::NewHeap;
using testing::ReadAll;

// Runs number filters, hexadecimal filters, the font segment reader and the progress stream over
// small in-memory heaps, and checks the values, positions and failures that come back. A test
// stacks a filter on a heap, writes or reads through the filter, then looks at the heap's raw
// bytes or at what returns through the same filter. The byte count handed to StreamRead goes in as
// the request and comes back as the amount delivered, so it is set again before a further call.
// Reads continue from the current position, so a test that writes and then reads back must first
// reposition or reopen the stream.
class FilterTest : public testing::StreamTest {};

// Both filters receive the same calls, so only the byte order in the heap may differ. The float
// 1.5 has the bit pattern 3FC00000 and the short -2 is FFFE, which puts both a zero byte and a
// sign bit into the comparison.
TEST_F(FilterTest, NumbersAreBigEndianThroughFilterAndLittleEndianThroughPCFilter) {
  struct Case {
    // The explicit length of 12 (2 + 4 + 4 + 2) is needed because the float contains zero bytes,
    // at which a plain C string would stop.
    ClassIndex cls;
    std::string expected;
  } cases[] = {
      {kClass_Filter, std::string("\x12\x34\x12\x34\x56\x78\x3F\xC0\x00\x00\xFF\xFE", 12)},
      {kClass_PCFilter, std::string("\x34\x12\x78\x56\x34\x12\x00\x00\xC0\x3F\xFE\xFF", 12)},
  };
  for (const Case& c : cases) {
    Obj heap = NewHeap();
    Obj f = NewFilterOn(c.cls, heap);
    Send<sel::MStreamWriteShort_t>(f, int16_t{0x1234});
    Send<sel::MStreamWriteLong_t>(f, int32_t{0x12345678});
    Send<sel::MStreamWriteFloat_t>(f, 1.5f);
    const int16_t shorts[] = {-2};
    Send<sel::MStreamWriteShorts_t>(f, 1, shorts);
    EXPECT_EQ(HeapText(heap), c.expected) << ClassNameOf(c.cls);

    // Rewinding through the filter moves the heap below it, so the reads that follow must undo the
    // swapping just checked, in the order of the writes.
    Send<sel::MStreamSetPosition_t>(f, 0);
    EXPECT_EQ(Send<sel::MStreamReadShort_t>(f), 0x1234);
    EXPECT_EQ(Send<sel::MStreamReadLong_t>(f), 0x12345678);
    EXPECT_EQ(Send<sel::MStreamReadFloat_t>(f), 1.5f);
    int16_t back[1] = {};
    Send<sel::MStreamReadShorts_t>(f, 1, back);
    EXPECT_EQ(back[0], -2);
    ObjectFree(f);
  }
}

TEST_F(FilterTest, RawAndBigEndianReadersOfTheSameBytes) {
  Obj heap = NewHeap("\x12\x34\x12\x34");
  EXPECT_EQ(MStreamReadBEShort(heap), 0x1234);
  // The first read consumed two bytes, so this one sees the second 12 34 pair. The raw reader does
  // no swapping: the expected 0x3412 is what a little-endian machine makes of those bytes.
  EXPECT_EQ(MStreamReadShortRaw(heap), 0x3412);
  ObjectFree(heap);
}

TEST_F(FilterTest, ShortReadsOfNumbersAndArraysRaise) {
  // Arrays used to be read without looking at the count; a short read now
  // fails like a single value does.
  Obj heap = NewHeap("\x01\x02\x03\x04\x05\x06");
  int32_t longs[2] = {};
  // Two longs need eight bytes and the heap has six, so the array fails as a whole even though its
  // first element is complete.
  EXPECT_EQ(FailureOf([&] { MStreamReadBELongs(heap, 2, longs); }), kFailShortInput);
  // Position 5 leaves a single byte, half of a short.
  Send<sel::MStreamSetPosition_t>(heap, 5);
  EXPECT_EQ(FailureOf([&] { MStreamReadBEShort(heap); }), kFailShortInput);
  int16_t shorts[3] = {};
  Send<sel::MStreamSetPosition_t>(heap, 0);
  // Three shorts use up the six bytes exactly. Reaching the end without running past it is no
  // failure.
  EXPECT_EQ(FailureOf([&] { MStreamReadShortsRaw(heap, 3, shorts); }), kNoFailure);
  EXPECT_EQ(shorts[2], 0x0605);
  ObjectFree(heap);
}

TEST_F(FilterTest, HeapStreamGrowsByBlocksAndClampsPositions) {
  Obj heap = Send<sel::New_t>(kClass_HeapStream);
  EXPECT_EQ(Send<sel::MStreamGetEnd_t>(heap), 0);
  int32_t n = 1;
  StreamWrite(heap, &n, "x");
  // Capacity is allocated in blocks of 1024, so a single byte already takes a full block.
  EXPECT_EQ(GetField<int32_t>(heap->data, layout::kHeapCapacity), 1024);
  EXPECT_EQ(ObjectGetCount(heap), 1);
  char byte;
  n = 1;
  EXPECT_TRUE(StreamRead(heap, &n, &byte));  // at the end
  EXPECT_EQ(n, 0);
  // The end is 1 at this point, so a position of 50 is pulled back to 1 instead of leaving a gap.
  Send<sel::MStreamSetPosition_t>(heap, 50);
  EXPECT_EQ(Send<sel::MStreamGetPosition_t>(heap), 1);
  Send<sel::MStreamSetPosition_t>(heap, -5);  // the bottom is clamped too
  EXPECT_EQ(Send<sel::MStreamGetPosition_t>(heap), 0);

  std::string big(3000, 'a');
  n = static_cast<int32_t>(big.size());
  // The position went to 0 just above; without this step the new data would overwrite the "x". The
  // end becomes 1 + 3000 = 3001, which needs three blocks, or 3072 bytes.
  Send<sel::MStreamSetPosition_t>(heap, 1);
  StreamWrite(heap, &n, big.data());
  EXPECT_EQ(GetField<int32_t>(heap->data, layout::kHeapCapacity), 3072);
  EXPECT_EQ(Send<sel::MStreamGetEnd_t>(heap), 3001);
  // Opening for reading returns to the start, since the write left the position at the end. Chunks
  // of 700 do not divide 3001, so the last read is a short one.
  Send<sel::MStreamOpen_t>(heap, kOpenRead);
  EXPECT_EQ(ReadAll(heap, 700), "x" + big);
  ObjectFree(heap);
}

TEST_F(FilterTest, FilterChainInsertRemoveAndWalk) {
  Obj c = NewHeap("abc");
  Obj b = NewFilterOn(kClass_PCFilter, c);
  // The chain is now A over B over C, and only A is held by the test. Each lower stream is kept
  // alive by the filter above it.
  Obj a = ObjectRetain(NewFilterOn(kClass_Filter, b));
  EXPECT_EQ(Send<sel::ObjectGetNext_t>(a), b);
  EXPECT_EQ(Send<sel::ObjectGetNext_t>(b), c);

  // Removal takes out the stream directly below the receiver, not the receiver itself. C must end
  // with a count of 1: A's reference has replaced the one B gave up.
  Send<sel::FilterRemove_t>(a);  // A over C; B released and freed
  EXPECT_EQ(Send<sel::FilterGetStream_t>(a), c);
  EXPECT_EQ(c->count, 1);

  // The new filter goes between A and C and is returned.
  Obj hex = Send<sel::FilterInsert_t>(a, kClass_HexFilter);
  EXPECT_EQ(Send<sel::FilterGetStream_t>(a), hex);
  EXPECT_EQ(Send<sel::FilterGetStream_t>(hex), c);
  Send<sel::FilterSetFlags_t>(a, 0x55);
  EXPECT_EQ(Send<sel::FilterGetFlags_t>(a), 0x55);

  Obj clone = Send<sel::Clone_t>(a);  // shares the stream below
  EXPECT_EQ(hex->count, 2);
  ObjectFree(clone);
  ObjectRelease(a);
}

TEST_F(FilterTest, FilterWithoutStreamAndObjectsAtTheBottomRaise) {
  // A filter may be created with nothing below it; the failure comes only when it is read.
  Obj f = NewFilterOn(kClass_Filter, nullptr);
  char b;
  int32_t n = 1;
  EXPECT_EQ(FailureOf([&] { StreamRead(f, &n, &b); }), kFailNoMemory);
  // Both cases raise the same code, so the filter needs a stream here for the next failure to come
  // from the bottom of the chain.
  Send<sel::FilterSetStream_t>(f, NewHeap());
  // No stream below reads whole objects until the document filer is there.
  EXPECT_EQ(FailureOf([&] { Send<sel::MStreamReadObject_t>(f); }), kFailNoMemory);
  ObjectFree(f);
}

TEST_F(FilterTest, HexWriteBreaksLinesAndKeepsRoomAcrossWrites) {
  Obj heap = NewHeap();
  Obj hex = NewFilterOn(kClass_HexWrite, heap);
  // Sets 32 bytes to a line, which is 64 digits and a carriage return, or 65 characters.
  Send<sel::CountBytes_t>(hex, 32);
  std::string bytes(100, '\0');
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<char>(i * 7);
  int32_t n = 100;
  StreamWrite(hex, &n, bytes.data());
  EXPECT_EQ(n, 100);
  std::string text = HeapText(heap);
  // 100 bytes make three full lines of 32 and four bytes over, hence the 8 trailing digits without
  // a line end.
  ASSERT_EQ(text.size(), 3u * 65 + 8);
  for (int line = 0; line < 3; ++line) EXPECT_EQ(text[line * 65 + 64], '\r');
  EXPECT_EQ(text.substr(0, 6), "00070E");
  // The open line holds 4 of its 32 bytes. The remaining 28 must survive until the next write, or
  // lines would break in the wrong place.
  EXPECT_EQ(GetField<int32_t>(hex->data, layout::kHexWriteRoom), 28);

  // Exactly 28 bytes fill the open line. The carriage return is written as soon as the line is
  // full, without waiting for another byte.
  n = 28;
  StreamWrite(hex, &n, bytes.data());
  text = HeapText(heap);
  EXPECT_EQ(text.size(), 4u * 65);
  EXPECT_EQ(text.back(), '\r');
  ObjectFree(hex);
}

TEST_F(FilterTest, HexFilterReadsDigitsOfEitherCaseAndSkipsTheRest) {
  Obj hex = NewFilterOn(kClass_HexFilter, NewHeap("4A 4b\r\n"));
  EXPECT_EQ(ReadAll(hex), "\x4A\x4B");
  ObjectFree(hex);

  // Separators, and the G that is no hex digit, fall between the two digits of a byte. The digits
  // left are 0 0 F f 1 2, giving 00 FF 12; reading one byte at a time makes each call find its own
  // pair.
  hex = NewFilterOn(kClass_HexFilter, NewHeap("0 0 F\tf G 1\n2"));
  EXPECT_EQ(ReadAll(hex, 1), std::string("\x00\xFF\x12", 3));
  ObjectFree(hex);
}

// A dangling digit at the end (a stored PFA may have one) is dropped: the
// read ends with the bytes produced and the end flag.
TEST_F(FilterTest, HexFilterDropsADanglingDigitAtTheEnd) {
  Obj hex = NewFilterOn(kClass_HexFilter, NewHeap("414"));
  char out[4];
  // Four bytes are requested but only the pair 41 is complete, so one byte, 'A', arrives together
  // with the end flag.
  int32_t n = 4;
  bool end = false;
  EXPECT_EQ(FailureOf([&] { end = StreamRead(hex, &n, out); }), testing::kNoFailure);
  EXPECT_TRUE(end);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(out[0], 'A');
  ObjectFree(hex);
}

TEST_F(FilterTest, HexRoundTripAndPositionsInBytes) {
  Obj heap = NewHeap();
  Obj hex = NewFilterOn(kClass_HexFilter, heap);
  std::string bytes;
  // Running to 300 covers all 256 byte values, with the cast wrapping for the rest.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
  int32_t n = static_cast<int32_t>(bytes.size());
  StreamWrite(hex, &n, bytes.data());
  EXPECT_EQ(n, 300);
  EXPECT_EQ(Send<sel::MStreamGetEnd_t>(hex), 300);
  // Positions and the end count decoded bytes. Byte 10 lies at digit 20 in the heap because each
  // byte takes two digits.
  Send<sel::MStreamSetPosition_t>(hex, 10);
  EXPECT_EQ(Send<sel::MStreamGetPosition_t>(heap), 20);
  EXPECT_EQ(ReadAll(hex), bytes.substr(10));
  ObjectFree(hex);
}

TEST_F(FilterTest, PCFontFilterReturnsSegmentDataBackToBack) {
  const std::string file = PfbSegment(1, "0123456789") + PfbSegment(2, "\xDE\xAD\xBE\xEF") + PfbSegment(3, "");
  // The segments hold 10 + 4 = 14 data bytes. A chunk of 3 straddles the boundary between them, 14
  // asks for exactly the data, and 100 asks for more than there is.
  for (int32_t chunk : {1, 3, 14, 100}) {
    Obj f = NewFilterOn(kClass_PCFontFilter, NewHeap(file));
    EXPECT_EQ(ReadAll(f, chunk), "0123456789\xDE\xAD\xBE\xEF") << chunk;
    char b;
    int32_t n = 1;
    EXPECT_TRUE(StreamRead(f, &n, &b));  // stays at the end
    EXPECT_EQ(n, 0);
    Send<sel::MStreamSetPosition_t>(f, 0);  // back to the first header
    EXPECT_EQ(ReadAll(f, chunk).size(), 14u);
    ObjectFree(f);
  }
}

TEST_F(FilterTest, PCFontFilterBadInput) {
  const std::string text = PfbSegment(1, "abcd");
  // The delivered text is what must arrive before the failure, so good data ahead of a bad header
  // or a cut segment is not lost.
  struct Case {
    const char* what;
    std::string file;
    int16_t failure;
    std::string delivered;
  } cases[] = {
      {"zero-length segment is skipped", PfbSegment(2, "") + text + PfbSegment(3, ""), kNoFailure, "abcd"},
      {"no end segment ends cleanly", text, kNoFailure, "abcd"},
      {"header cut after the marker", text + "\x80", kFailShortInput, "abcd"},
      {"length cut short", text + std::string("\x80\x02\x10\x00", 4), kFailShortInput, "abcd"},
      {"length past the end", text + PfbSegment(2, "xyz").substr(0, 6) + "xy", kFailShortInput, "abcdxy"},
      {"unknown segment type", text + PfbSegment(5, "zz"), kFailShortInput, "abcd"},
      {"huge length", text + std::string("\x80\x02\xFF\xFF\xFF\xFF", 6) + "q", kFailShortInput, "abcdq"},
  };
  for (const Case& c : cases) {
    Obj f = NewFilterOn(kClass_PCFontFilter, NewHeap(c.file));
    std::string got;
    // One byte is read at a time into a string outside the lambda, so the bytes gathered so far
    // are still there when a read raises. The loop ends by the end flag or by the failure.
    const int16_t failure = FailureOf([&] {
      for (;;) {
        char b;
        int32_t n = 1;
        const bool end = StreamRead(f, &n, &b);
        // At the end the count may be 0, and then nothing is appended.
        got.append(&b, static_cast<size_t>(n));
        if (end) break;
      }
    });
    EXPECT_EQ(failure, c.failure) << c.what;
    EXPECT_EQ(got, c.delivered) << c.what;
    ObjectFree(f);
  }
}

TEST_F(FilterTest, ProgressStreamReportsBytesAndPassesCancel) {
  testing::RecordingServices services;
  Obj p = NewFilterOn(kClass_ProgressStream, NewHeap("0123456789"));
  Send<sel::MStreamOpen_t>(p, kOpenRead);
  char buffer[6];
  int32_t n = 6;
  StreamRead(p, &n, buffer);
  Send<sel::MStreamSetPosition_t>(p, 2);
  // Opening reports the total of 10, the read reports 6 more bytes, and the seek reports the new
  // position.
  EXPECT_EQ(services.progressLog, "max0=10 adv0+6 set0=2 ");
  // Set only after the log has been checked, so the earlier calls run uncancelled and the next
  // read raises kFailStop.
  services.cancelAfter = 0;
  n = 2;
  EXPECT_EQ(FailureOf([&] { StreamRead(p, &n, buffer); }), kFailStop);
  ObjectFree(p);
}

}  // namespace
}  // namespace kip
