// Macintosh resource files with 'sfnt' resources.
#include "kip/formats/mac_resource.h"

#include <vector>

#include "kip/formats/truetype.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"

namespace kip {
namespace {

// Reads a Macintosh resource file and makes a font from one of its 'sfnt' resources. FontOpen
// loads the whole file into memory, ReadMacSfntResources walks the resource map and answers the
// members found, and the chosen member's bytes go through a heap stream to TrueType::FontRead.
// Offsets from the file are checked before use, and one that falls outside ends the read with the
// damaged-file failure. Members refer to the file's bytes by offset, so those bytes must stay in
// memory until the chosen member has been copied.
constexpr int16_t kFailDamaged = 11501;
constexpr int32_t kCancelValue = 0x10000;
constexpr uint32_t kSfnt = 0x73666E74;  // 'sfnt'
// A member must be longer than this: 50 bytes give no font, 51 are handed to the reader.
constexpr uint32_t kMinimumFont = 50;

[[noreturn]] void Damaged() { RaiseFailure(kFailDamaged, 0); }

// Big-endian reads over a borrowed buffer, each checked against its size.
struct Bytes {
  const uint8_t* p;
  size_t size;
  uint32_t U32(size_t at) const {
    // Subtracting after the first test cannot wrap. With size 10, a read at 6 passes and one at 7
    // fails, as 3 bytes remain.
    if (at > size || size - at < 4) Damaged();
    return static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
           static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
  }
  uint16_t U16(size_t at) const {
    if (at > size || size - at < 2) Damaged();
    return static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
  }
  uint8_t U8(size_t at) const {
    if (at >= size) Damaged();
    return p[at];
  }
};

}  // namespace

std::vector<MacResourceMember> ReadMacSfntResources(const uint8_t* data, size_t size) {
  const Bytes b{data, size};
  const uint32_t dataStart = b.U32(0);
  const uint32_t mapStart = b.U32(4);
  const uint32_t dataLength = b.U32(8);
  const uint32_t mapLength = b.U32(12);
  // The data and the map lie inside the file.
  if (dataStart > size || dataLength > size - dataStart) Damaged();
  // A map of 30 bytes holds the two list offsets read below, at 24 and 26.
  if (mapStart > size || mapLength > size - mapStart || mapLength < 30) Damaged();
  const size_t mapEnd = static_cast<size_t>(mapStart) + mapLength;
  const size_t typeList = static_cast<size_t>(mapStart) + b.U16(mapStart + 24);
  const size_t nameList = static_cast<size_t>(mapStart) + b.U16(mapStart + 26);
  if (typeList + 2 > mapEnd) Damaged();
  // 0xFFFF types less one is an empty list.
  const uint16_t typesLessOne = b.U16(typeList);
  const int types = typesLessOne == 0xFFFF ? 0 : typesLessOne + 1;
  std::vector<MacResourceMember> out;
  for (int t = 0; t < types; ++t) {
    // Entries of 8 bytes follow the 2-byte count, so entry 1 starts at typeList + 10.
    const size_t entry = typeList + 2 + static_cast<size_t>(t) * 8;
    if (entry + 8 > mapEnd) Damaged();
    if (b.U32(entry) != kSfnt) continue;
    const int count = b.U16(entry + 4) == 0xFFFF ? 0 : b.U16(entry + 4) + 1;
    // The reference list is placed from the start of the type list, not of the map.
    const size_t refs = typeList + b.U16(entry + 6);
    for (int r = 0; r < count; ++r) {
      const size_t ref = refs + static_cast<size_t>(r) * 12;
      if (ref + 12 > mapEnd) Damaged();
      MacResourceMember m;
      // Numbers are signed: 0xFFFF becomes -1, and such a member without a name is called "#-1".
      m.id = static_cast<int16_t>(b.U16(ref));
      const uint16_t nameOffset = b.U16(ref + 2);
      // The low 24 bits are the offset; the byte above them is masked off.
      const uint32_t dataOffset = b.U32(ref + 4) & 0xFFFFFF;
      if (nameOffset == 0xFFFF) {
        m.name = "#" + std::to_string(m.id);
      } else {
        const size_t at = nameList + nameOffset;
        if (at >= mapEnd) Damaged();
        // A name is a length byte followed by that many characters, and must end within the map.
        const uint8_t n = b.U8(at);
        if (at + 1 + n > mapEnd) Damaged();
        m.name.assign(reinterpret_cast<const char*>(data + at + 1), n);
      }
      if (dataOffset > dataLength || dataLength - dataOffset < 4) Damaged();
      m.length = b.U32(dataStart + dataOffset);
      // The offset is from the start of the file and passes over the 4-byte length.
      m.offset = dataStart + dataOffset + 4;
      // At least 4 bytes are known to remain here, so the subtraction cannot wrap.
      if (m.length > dataLength - dataOffset - 4) Damaged();
      out.push_back(std::move(m));
    }
    break;  // the first 'sfnt' type is the one read
  }
  return out;
}

Obj MacFMRW::FontOpen(Obj, Obj file) {
  if (!file) return nullptr;
  // The whole file, through the file's stream.
  Obj stream = ObjectRetain(Send<sel::NewMFileStream_t>(kClass_MFileStream, file));
  std::vector<uint8_t> bytes;
  // The failure is held so that the stream can be closed and released before it is raised again.
  const CaughtFailure read = CatchFailure([&] {
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    const int32_t end = Send<sel::MStreamGetEnd_t>(stream);
    bytes.resize(static_cast<size_t>(std::max(end, 0)));
    if (end > 0) MStreamReadExact(stream, end, bytes.data());
    Send<sel::MStreamClose_t>(stream);
  });
  if (read.failed) {
    // A failure of this close is dropped, so the one raised is the first.
    CatchFailure([&] { Send<sel::MStreamClose_t>(stream); });
    ObjectRelease(stream);
    RaiseFailure(read.code, read.value);
  }
  ObjectRelease(stream);
  const std::vector<MacResourceMember> members = ReadMacSfntResources(bytes.data(), bytes.size());
  if (members.empty()) return nullptr;
  int32_t chosen = 0;
  if (members.size() >= 2) {
    std::vector<std::string> names;
    for (const MacResourceMember& m : members) names.push_back(m.name);
    // The chooser answers a member's place in the file, so two members of
    // one name stay apart.
    const ChooseFontRoutine chooser = GetChooseFontDialog();
    chosen = chooser ? chooser(names) : 0;
    // An answer outside the list, such as -1, stops the opening as a cancel.
    if (chosen < 0 || chosen >= static_cast<int32_t>(members.size())) RaiseFailure(kFailStop, kCancelValue);
  }
  const MacResourceMember& m = members[static_cast<size_t>(chosen)];
  if (m.length <= kMinimumFont) return nullptr;
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Obj font = nullptr;
  const CaughtFailure caught = CatchFailure([&] {
    auto n = static_cast<int32_t>(m.length);
    StreamWrite(heap, &n, bytes.data() + m.offset);
    Send<sel::MStreamSetPosition_t>(heap, 0);
    font = TrueType::FontRead(heap);
  });
  ObjectRelease(heap);
  if (caught.failed) RaiseFailure(caught.code, caught.value);
  return font;
}

}  // namespace kip
