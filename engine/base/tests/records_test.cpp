// Small members of glyph, hinting and font-table records, length-prefixed
// strings and the point list of the quadratic-to-cubic conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/ipointstack.h"
#include "kip/engine/memory.h"
#include "kip/engine/pstring.h"
#include "kip/engine/table_records.h"
#include "support/thrown.h"

namespace eng {
namespace {

using test::Thrown;

TEST(GlyphRecords, HintsAndLinks) {
  // Reverse moves the position to the hint's other edge and negates the width: 100 + 20 = 120 with
  // width -20. A second call gives 120 - 20 = 100, so it undoes the first.
  HINT h{100, 20};
  h.Reverse();
  EXPECT_EQ(h.position, 120);
  EXPECT_EQ(h.width, -20);
  h.Reverse();
  EXPECT_EQ(h.position, 100);
  EXPECT_EQ(h.width, 20);

  HINTLINK none;
  EXPECT_EQ(none.first, -1);
  EXPECT_EQ(none.second, -1);
  EXPECT_EQ((HINTLINK{3, 5}).Joins(5, 3), 1);
  EXPECT_EQ((HINTLINK{5, 3}).Joins(5, 3), 1);
  // Order does not matter to Joins, but both ends must match: 5 against 5 and 5 leaves the 3
  // unmatched.
  EXPECT_EQ((HINTLINK{5, 3}).Joins(5, 5), 0);
}

TEST(GlyphRecords, FreshRecords) {
  // A strike is made with size -1, but the list's default entry and the
  // entries it grows are all zero bytes.
  EXPECT_EQ(GLYPHBITMAP().size, -1);
  GLYPHBITMAPLIST strikes;
  EXPECT_EQ(strikes.Default().size, 0);
  // Reading index 2 of a list nothing was appended to makes it grow to reach that entry.
  EXPECT_EQ(strikes.At(2)->size, 0);
  EXPECT_EQ(strikes.Width(), 1);
  EXPECT_EQ(strikes.Step(), static_cast<int>(64 / sizeof(GLYPHBITMAP)));

  const GUIDENAME guide;
  EXPECT_EQ(guide.name[0], '\0');
  EXPECT_EQ(guide.value, -1);
  GUIDENAME named;
  std::strcpy(named.name, "baseline");
  named.value = 4;
  const GUIDENAME copy = named;
  EXPECT_STREQ(copy.name, "baseline");
  EXPECT_EQ(copy.value, 4);

  GLYPHPOINTBOX box;
  EXPECT_TRUE(box.box.IsEmpty());
  box.SetBox(IRECT(1, 2, 3, 4));
  EXPECT_EQ(box.box, IRECT(1, 2, 3, 4));

  const GLYPHWORKPOINT work;
  EXPECT_EQ(work.point, IPOINT());
  EXPECT_EQ(work.d[2], DPOINT());
  EXPECT_EQ(work.value, 0);
  MASTERIPOINTS points;
  points.points[15] = IPOINT(7, 8);
  points.value = 9;
  const MASTERIPOINTS points2(points);
  EXPECT_EQ(points2.points[15], IPOINT(7, 8));
  EXPECT_EQ(points2.value, 9);
  const MASTERSPOINTS four;
  EXPECT_EQ(four.points[3][15], SPOINT());

  // A fresh anchor is not all zero bytes: flags start at 1 and the x index at -1, so clearing the
  // memory is no substitute for construction.
  const ANCHOR anchor;
  EXPECT_EQ(anchor.flags, 1);
  EXPECT_EQ(anchor.x.index, -1);
}

TEST(GlyphRecords, LayoutDataCopies) {
  MMDATA block;
  block.glyphClass = 3;
  ANCHOR a;
  std::strcpy(a.name, "top");
  a.positions[1][0] = 55;
  block.anchorList.Append(&a);
  const IndexedValue caret{120, -1, nullptr, 0};
  block.carets.Append(&caret);
  const uint16_t extra = 9;
  block.extraValues.Append(&extra);

  MMDATA copy(block);
  EXPECT_EQ(copy.glyphClass, 3);
  ASSERT_EQ(copy.anchorList.Count(), 1);
  EXPECT_STREQ(copy.anchorList.At(0)->name, "top");
  EXPECT_EQ(copy.anchorList.At(0)->positions[1][0], 55);
  EXPECT_EQ(copy.carets.At(0)->value, 120);
  EXPECT_EQ(*copy.extraValues.At(0), 9);

  // A copy whose lists cannot grow fails as a whole.
  {
    AllocFailureScope fail;
    EXPECT_EQ(Thrown([&] { MMDATA failed(block); }), kErrNoMemory);
  }
  // The lists must not be shared. If clearing the copy also emptied block, the assignment below
  // could not bring back one caret.
  copy.Clear();
  EXPECT_EQ(copy.glyphClass, 0);
  EXPECT_EQ(copy.anchorList.Count(), 0);
  copy = block;
  EXPECT_EQ(copy.carets.Count(), 1);
}

TEST(GlyphRecords, TrueTypeDataCopiesAndFreesItsArrays) {
  GLYPHTTDATA data;
  EXPECT_EQ(data.header[4], 1);
  EXPECT_TRUE(data.box.IsEmpty());
  const uint8_t program[] = {0xB0, 0x01, 0x2C};
  // The record gives this block up in Free, so the bytes go into heap memory instead of pointing
  // at the local array.
  data.instructions = static_cast<uint8_t*>(MemAlloc(3));
  std::memcpy(data.instructions, program, 3);
  // The pointer carries no size, so the length has to be set along with it.
  data.instructionLength = 3;
  data.header[0] = 7;
  GLYPHTTDATA copy;
  copy.Assign(&data);
  EXPECT_EQ(copy.header[0], 7);
  ASSERT_EQ(copy.instructionLength, 3);
  // Each record holds its own array. With a shared pointer, data.Free() would leave the copy
  // pointing at released memory.
  EXPECT_NE(copy.instructions, data.instructions);
  EXPECT_EQ(copy.instructions[2], 0x2C);
  EXPECT_EQ(copy.points, nullptr);
  data.Free();
  EXPECT_EQ(data.instructions, nullptr);
  EXPECT_EQ(data.header[0], 0);
}

// Counts its living instances through an integer held by the test: construction adds one,
// destruction takes one off. Deleting through a TTH_COMMAND pointer reaches this destructor
// because the base destructor is virtual.
class CountedCommand : public TTH_COMMAND {
 public:
  explicit CountedCommand(int* live) : live_(live) { ++*live_; }
  ~CountedCommand() override { --*live_; }

 private:
  int* live_;
};

TEST(HintRecords, InterpreterOwnsItsCommands) {
  // Declared outside the inner block so that it outlives the interpreter, whose destructor still
  // makes commands count down.
  int live = 0;
  {
    TTH_BASIC_INTERPRETER interpreter;
    EXPECT_EQ(interpreter.commands.Count(), 0);
    EXPECT_EQ(interpreter.point, SPOINT());
    for (int i = 0; i < 3; ++i) interpreter.Add(new CountedCommand(&live));
    EXPECT_EQ(live, 3);
    interpreter.Clear();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(interpreter.commands.Count(), 0);
    interpreter.Add(new CountedCommand(&live));
    interpreter.Add(new CountedCommand(&live));
    // A command the list cannot take is deleted.
    for (int i = 0; i < 20; ++i) interpreter.Add(new CountedCommand(&live));
    {
      AllocFailureScope fail;  // commands come from new, the list from the engine heap
      // Filling the free slots needs no growth, so these calls succeed while allocation is
      // refused. Afterwards the count equals the capacity and the next Add has to grow the list.
      for (int i = interpreter.commands.Count(); i < interpreter.commands.Capacity(); ++i) {
        interpreter.Add(new CountedCommand(&live));
      }
      EXPECT_EQ(Thrown([&] { interpreter.Add(new CountedCommand(&live)); }), kErrNoMemory);
    }
    // The refused command raised live when it was made, so the two numbers agree only if Add
    // deleted it before the error got out.
    EXPECT_EQ(live, interpreter.commands.Count());
  }
  EXPECT_EQ(live, 0);  // the destructor deletes the rest

  CONTOUR glyph(4);
  AUTOHINTSTATE state;
  const HINTREPL repl{1, 2};
  state.first.Append(&repl);
  state.second.Append(&repl);
  // SetUp empties both lists, keeps the address of the glyph and takes the master count, 4, from
  // it. The glyph therefore has to outlive the state's use of it.
  state.SetUp(&glyph);
  EXPECT_EQ(state.first.Count(), 0);
  EXPECT_EQ(state.second.Count(), 0);
  EXPECT_EQ(state.glyph, &glyph);
  EXPECT_EQ(state.masters, 4);
  state.first.Append(&repl);
  state.Release();
  // Release gives up the storage too, not just the entries: the capacity drops to 0.
  EXPECT_EQ(state.first.Capacity(), 0);
}

TEST(TableRecords, SmallMembers) {
  F2DOT14MATRIX m{100, 2, 3, -5};
  EXPECT_FALSE(m.IsIdentity());
  m.SetIdentity();
  EXPECT_TRUE(m.IsIdentity());
  // In 2.14 fixed point, 1.0 is 1 << 14, which is 0x4000.
  EXPECT_EQ(F2DOT14MATRIX::Identity().xx, 0x4000);
  EXPECT_EQ(F2DOT14MATRIX::Identity().yx, 0);

  const uint8_t bytes[] = {1, 2, 3, 4};
  // A length of 0 stores a null pointer even though the source pointer is valid.
  RAWTABLE empty(bytes, 0, 7);
  EXPECT_EQ(empty.bytes, nullptr);
  EXPECT_EQ(empty.length, 0);
  EXPECT_EQ(empty.value, 7);
  RAWTABLE table(bytes, 4, 9);
  ASSERT_NE(table.bytes, nullptr);
  EXPECT_NE(table.bytes, bytes);
  EXPECT_EQ(table.bytes[3], 4);
  // Moved off 0 so that the reset by SetBytes shows. Position 3 would also lie beyond the new
  // two-byte table.
  table.position = 3;
  EXPECT_TRUE(table.SetBytes(bytes, 2));
  EXPECT_EQ(table.position, 0);
  EXPECT_EQ(table.length, 2);

  WORDTABLE words;
  const uint16_t values[] = {10, 20, 30};
  words.SetValues(values, 3);
  EXPECT_EQ(words.format, 3);
  EXPECT_EQ(words.count, 3);
  EXPECT_EQ(words.values[2], 30);
  EXPECT_EQ(words.failed, 0);
  // 0x10000 is one more than 65535. The source has only three values, so the count must be
  // rejected before anything is read; the earlier contents stay.
  words.SetValues(values, 0x10000);  // does not fit the 16-bit count
  EXPECT_EQ(words.failed, 1);
  EXPECT_EQ(words.count, 3);
  {
    WORDTABLE refused;
    AllocFailureScope fail;
    // A refused allocation is reported through the failed flag here, not by an exception, so
    // callers must check it.
    refused.SetValues(values, 3);
    EXPECT_EQ(refused.failed, 1);
    EXPECT_EQ(refused.values, nullptr);
  }

  const int payload = 5;
  const KERNEXPORTITEM item(1, &payload, -2);
  EXPECT_EQ(item.value, 1);
  // The item keeps the caller's pointer, so the payload must live as long as the item is used.
  EXPECT_EQ(item.data, &payload);
  EXPECT_EQ(item.extra, -2);

  EXPECT_EQ((CMacNFNTGlyph{-3, 12}).Width(), 15);
  // 32767 - (-32768) = 65535 does not fit a signed 16-bit integer, so the width has to be computed
  // in a wider type.
  EXPECT_EQ((CMacNFNTGlyph{-32768, 32767}).Width(), 65535);
}

// Builds a length-prefixed string: the count in byte 0, the characters after it and zeros to the
// end. The argument may have at most 255 characters, the most that the length byte and the
// remaining 255 bytes can hold.
std::vector<uint8_t> PString(const std::string& s) {
  std::vector<uint8_t> p(256, 0);
  p[0] = static_cast<uint8_t>(s.size());
  std::memcpy(p.data() + 1, s.data(), s.size());
  return p;
}

TEST(PString, BoundedConversions) {
  char text[8];
  // Eight bytes hold seven characters and the closing zero. The temporary vector lives until the
  // end of the full expression, so its data stays valid during the call.
  PStringToCString(text, sizeof text, PString("Helvetica").data());
  EXPECT_STREQ(text, "Helveti");  // cut to the buffer
  PStringToCString(text, sizeof text, PString("").data());
  EXPECT_STREQ(text, "");
  std::vector<char> wide(300, 'x');
  PStringToCString(wide.data(), wide.size(), PString(std::string(255, 'a')).data());
  EXPECT_EQ(std::strlen(wide.data()), 255u);

  uint8_t copy[256];
  PStringCopy(copy, PString("Times").data());
  EXPECT_EQ(copy[0], 5);
  EXPECT_EQ(std::memcmp(copy + 1, "Times", 5), 0);
  PSTRINGNAME name;
  name.Set(PString(std::string(255, 'n')).data());
  EXPECT_EQ(name.bytes[0], 255);
  EXPECT_EQ(name.bytes[255], 'n');

  // Appending keeps within 255 characters.
  std::vector<uint8_t> target = PString("Bold");
  EXPECT_TRUE(PStringAppend(target.data(), PString("Italic").data()));
  EXPECT_EQ(target[0], 10);
  EXPECT_EQ(std::memcmp(target.data() + 1, "BoldItalic", 10), 0);
  std::vector<uint8_t> full = PString(std::string(250, 'f'));
  // 250 + 9 exceeds 255, so only five characters fit and '5' is the last one stored. The false
  // result reports the cut, yet the target has still been changed.
  EXPECT_FALSE(PStringAppend(full.data(), PString("123456789").data()));
  EXPECT_EQ(full[0], 255);
  EXPECT_EQ(full[255], '5');
}

TEST(PString, FromTerminatedStrings) {
  uint8_t out[256];
  // "\x05Arial\0": measured 6, five characters.
  const uint8_t arial[] = {5, 'A', 'r', 'i', 'a', 'l', 0};
  // The zero stands at index 6, and taking off the leading length byte leaves 5.
  PStringFromTerminated(arial, out);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(std::memcmp(out + 1, "Arial", 5), 0);
  // An empty string (the zero byte first) gives length 0, not -1.
  const uint8_t empty[] = {0};
  out[0] = 77;
  PStringFromTerminated(empty, out);
  EXPECT_EQ(out[0], 0);
  // A string with no zero byte in its 256 bytes stops there: 255 characters.
  std::vector<uint8_t> unterminated(256, 'z');
  PStringFromTerminated(unterminated.data(), out);
  // The first byte is 'z', not 255, so the length comes from the search for the zero byte and not
  // from the prefix.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[255], 'z');
}

TEST(IPOINTSTACK, GrowsBy256) {
  IPOINTSTACK stack;
  EXPECT_EQ(stack.point, IPOINT());
  EXPECT_EQ(stack.Capacity(), 256);
  for (int i = 0; i < 300; ++i) stack.Push(IPOINT(i, -i));
  // The 257th push outgrows the first block and adds another 256 entries, which is enough for all
  // 300.
  EXPECT_EQ(stack.Capacity(), 512);
  EXPECT_EQ(stack.At(299), IPOINT(299, -299));
  // Access is checked against the count, not the capacity: index 300 lies inside the 512 allocated
  // entries but was never pushed.
  EXPECT_EQ(Thrown([&] { stack.At(300); }), kErrRange);
  while (stack.Count() < stack.Capacity()) stack.Push(IPOINT());
  {
    AllocFailureScope fail;
    // The stack is full, so this push must grow it. The failure has its own error code, unlike the
    // lists' kErrNoMemory, and leaves the count at 512.
    EXPECT_EQ(Thrown([&] { stack.Push(IPOINT(1, 1)); }), kErrPoolExhausted);
  }
  EXPECT_EQ(stack.Count(), 512);
  AllocFailureScope fail;
  // Construction already allocates the first 256 entries, so it can fail before anything is
  // pushed.
  EXPECT_EQ(Thrown([] { IPOINTSTACK none; }), kErrPoolExhausted);
}

}  // namespace
}  // namespace eng
