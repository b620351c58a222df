// Format classes without an implementation, and the notice-trail reader.
#include "kip/formats/format_stubs.h"

#include <cstring>
#include <vector>

#include "kip/formats/sfnt_glyph_reader.h"
#include "kip/formats/truetype.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/font_info.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"

namespace kip {

namespace {

// Each thread has its own text, so a failure on one thread doesn't replace the message another is
// about to read.
thread_local std::string tUnsupported;

// The text is stored before the raise because the failure itself carries just a code and 0. Being
// noreturn, it lets the callers with a result type end without a return statement.
[[noreturn]] void Unsupported(const char* text) {
  tUnsupported = text;
  RaiseFailure(kFailNotAvailable, 0);
}

}  // namespace

// The reference is to the calling thread's own string; the next unsupported call on that thread
// changes what it reads.
const std::string& LastUnsupportedText() { return tUnsupported; }

void NFNT::GenerateFont(Obj, Obj) { Unsupported("Unimplemented: nfnt -> GenerateFont()"); }
void NFNT::FontWrite(Obj, Obj) { Unsupported("Unimplemented: nfnt -> FontWrite()"); }
Obj StyleTable::ReadObject(Obj) { Unsupported("Unimplemented: StyleTable -> ReadObject()"); }
void StyleTable::WriteObject(Obj, Obj) { Unsupported("Unimplemented: StyleTable -> WriteObject()"); }
void StyleTable::STAddString(Obj, const char*) { Unsupported("Unimplemented: StyleTable -> STAddString()"); }
int32_t StyleTable::STGetSize(Obj) { Unsupported("Unimplemented: StyleTable -> STGetSize()"); }
void StyleTable::STGetStyleName(Obj, int32_t, char*) { Unsupported("Unimplemented: StyleTable -> STGetStyleName()"); }
void StyleTable::STSetAllStyles(Obj) { Unsupported("Unimplemented: StyleTable -> STSetAllStyles()"); }
void FondRW::Free(Obj fond) {
  if (fond) ObjectFree(fond);
}
void FondRW::WriteObject(Obj, Obj) { Unsupported("Unimplemented: FondRW -> WriteObject()"); }
bool FondRW::FMStreamRead(Obj, Obj, int32_t) { Unsupported("Unimplemented: FondRW -> FMStreamRead()"); }
void FondRW::BuildFond(Obj, Obj) { Unsupported("Unimplemented: FondRW -> BuildFond()"); }
void FondRW::AddFont(Obj, Obj) { Unsupported("Unimplemented: FondRW -> AddFont()"); }
void FondRW::GenerateFondResource(Obj, Obj) { Unsupported("Unimplemented: FondRW -> GenerateFondResource()"); }
Obj Kip3RW::FontOpen(Obj, Obj) { Unsupported("Unimplemented: Kip3RW -> FontOpen()"); }
Obj Kip3PCRW::FontOpen(Obj, Obj) { Unsupported("Unimplemented: Kip3PCRW -> FontOpen()"); }

namespace {

// In bytes, terminator included: 129 words of text and the closing 0 word just fit.
constexpr size_t kTrailBuffer = 260;

// Reads the block's words into strings: each ends at a 0 word and is the
// text up to its first 0 byte; keyed blocks undo the running key first.
// Answers the number of strings counted, -1 when the buffer overflowed.
int32_t TrailStrings(const std::vector<uint16_t>& words, bool keyed, uint16_t strings, Obj array) {
  const size_t n = words.size();
  // Both factors come from the block's own tail, so the key needs nothing stored beside them; the
  // sum is cut to 16 bits.
  uint16_t key = static_cast<uint16_t>(n * strings + kProvenanceSeed);
  std::vector<char> buffer;
  int32_t counted = 0;
  // Keyed blocks keep their two counts plain and outside the strings.
  const size_t limit = keyed ? n - 2 : n;
  for (size_t j = 0; j < limit; ++j) {
    if (buffer.size() >= kTrailBuffer) return -1;
    uint16_t value = words[j];
    if (keyed) {
      // The key advances by the decoded word, so words must be taken in order: key 0x0101 and
      // stored 0x4043 give 0x4142, and the next key is 0x4243.
      value ^= key;
      key = static_cast<uint16_t>(key + value);
    }
    buffer.push_back(static_cast<char>(value >> 8));
    buffer.push_back(static_cast<char>(value & 0xFF));
    if (value != 0) continue;
    // Empty and repeated strings are left out of the array but still counted, so the array may
    // hold fewer than the count returned.
    if (buffer[0] != 0) {
      Obj s = ObjectRetain(NewMStringValue(buffer.data()));
      if (!StrListContains(array, s)) OidArrayAppend(array, s);
      ObjectRelease(s);
    }
    ++counted;
    buffer.clear();
  }
  return counted;
}

}  // namespace

// The trail sits at the very end of 'cvt ', its last two words being the string count and the
// block's length in words. Answers null when no reading of it fits.
Obj SfntGetNoticeTrail(SfntGlyphReader* reader) {
  const int32_t length = SfntReaderTableLength(reader, SfntTag("cvt "));
  if (length <= 4) return nullptr;
  uint8_t tail[4];
  if (!SfntReaderReadTable(reader, SfntTag("cvt "), length - 4, 4, tail)) return nullptr;
  const uint16_t strings = static_cast<uint16_t>(tail[0] << 8 | tail[1]);
  const int32_t n = static_cast<int16_t>(tail[2] << 8 | tail[3]);
  const int64_t start = static_cast<int64_t>(length) - 2 * static_cast<int64_t>(n);
  // The length includes the two count words: in a 100-byte table, 10 words start at byte 80, while
  // 1 word would start at 98, past 96, and is refused. So n is at least 2 below, and the keyed
  // limit n - 2 can't wrap.
  if (n <= 0 || start < 0 || start > length - 4 || 2 * static_cast<int64_t>(n) > length) return nullptr;
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(n));
  if (!SfntReaderReadTable(reader, SfntTag("cvt "), static_cast<int32_t>(start), 2 * n, bytes.data())) return nullptr;
  std::vector<uint16_t> words(static_cast<size_t>(n));
  for (size_t j = 0; j < words.size(); ++j) words[j] = static_cast<uint16_t>(bytes[2 * j] << 8 | bytes[2 * j + 1]);
  // Nothing marks a block as keyed, so both readings are tried and the first whose string count
  // matches is taken.
  for (bool keyed : {true, false}) {
    if (keyed && n < 2) continue;
    Obj array = NewOidArray(0);
    int32_t counted = 0;
    try {
      counted = TrailStrings(words, keyed, strings, array);
    } catch (...) {
      ObjectFree(array);
      throw;
    }
    // An overflow's -1 can't match, as the stored count is unsigned.
    if (counted == strings) return array;
    ObjectFree(array);
  }
  return nullptr;
}

}  // namespace kip
