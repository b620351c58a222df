// The table library's streams.
#include "kip/otf/streams.h"

#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kip/engine/truetype/streams.h"

namespace otf {
namespace {

// Gives the table library big-endian numbers, formatted text and whole-stream copies over two
// stores, a stdio file and a memory stream. The IOStream helpers rest on the Read, Write, Seek,
// Tell and Size of the concrete stream and report a short transfer as failure. A file stream must
// be opened before use; a memory stream works at once. Both classes answer calls without a store
// with 0, -1 or false instead of touching a null pointer.
template <int N>
bool ReadBig(IOStream& s, uint32_t& value) {
  uint8_t b[N];
  if (s.Read(b, N) != N) return false;
  uint32_t v = 0;
  for (int i = 0; i < N; ++i) v = (v << 8) | b[i];
  value = v;
  return true;
}

// Fills the array from its last byte while shifting the value down: 0x0187 with N = 2 puts 0x87 in
// b[1], then 0x01 in b[0]. Higher bits that do not fit are dropped.
template <int N>
bool WriteBig(IOStream& s, uint32_t value) {
  uint8_t b[N];
  for (int i = N - 1; i >= 0; --i, value >>= 8) b[i] = static_cast<uint8_t>(value);
  return s.Write(b, N) == N;
}

// The "C" locale, so formatted numbers always use '.'.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

bool IOStream::ReadU32(uint32_t& value) { return ReadBig<4>(*this, value); }

bool IOStream::ReadU16(uint16_t& value) {
  uint32_t v;
  if (!ReadBig<2>(*this, v)) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

bool IOStream::ReadU8(uint8_t& value) { return Read(&value, 1) == 1; }
bool IOStream::WriteU32(uint32_t value) { return WriteBig<4>(*this, value); }
bool IOStream::WriteU16(uint16_t value) { return WriteBig<2>(*this, value); }
bool IOStream::WriteU8(uint8_t value) { return Write(&value, 1) == 1; }

// Joins 1 to 4 bytes, high byte first: with size 2, the bytes 01 30 give 304. On failure value
// keeps its old content, but bytes already read stay consumed.
bool IOStream::ReadOffset(int size, uint32_t& value) {
  if (size < 1 || size > 4) return false;
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) {
    uint8_t b;
    if (!ReadU8(b)) return false;
    v = (v << 8) | b;
  }
  value = v;
  return true;
}

bool IOStream::WriteOffset(int size, uint32_t value) {
  if (size < 1 || size > 4) return false;
  for (int i = size - 1; i >= 0; --i)
    if (!WriteU8(static_cast<uint8_t>(value >> (8 * i)))) return false;
  return true;
}

int64_t IOStream::Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int64_t written = VPrintf(format, arguments);
  va_end(arguments);
  return written;
}

int64_t IOStream::VPrintf(const char* format, va_list arguments) {
  const locale_t c = CLocale();
  // uselocale switches the calling thread alone, so other threads keep their number format. A null
  // previous means nothing was switched and nothing is put back below.
  const locale_t previous = c != static_cast<locale_t>(nullptr) ? uselocale(c) : static_cast<locale_t>(nullptr);
  va_list measure;
  // Measuring uses up a va_list, so it gets the copy and the second pass gets the original.
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  int64_t written = 0;
  if (length > 0) {
    // One extra char holds the terminator that vsnprintf adds; it is not written to the stream.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    const int made = std::vsnprintf(text.data(), text.size(), format, arguments);
    if (made > 0) written = Write(text.data(), std::min(made, length));
  }
  if (previous != static_cast<locale_t>(nullptr)) uselocale(previous);
  return written;
}

// Copies from the start whatever the current position, which is put back afterwards. A null target
// reads the stream through, testing that all of it can be read.
bool IOStream::CopyTo(IOStream* target) {
  const int64_t position = Tell();
  const int64_t size = Size();
  bool ok = Seek(0) || size == 0;
  uint8_t piece[1024];
  for (int64_t done = 0; ok && done < size;) {
    const int64_t want = std::min<int64_t>(sizeof piece, size - done);
    const int64_t got = Read(piece, want);
    const int64_t moved = target != nullptr ? target->Write(piece, got) : got;
    // A short read or a short write both end here, since the write is asked for just the bytes
    // read.
    if (moved < want) ok = false;
    done += want;
  }
  Seek(position);
  return ok;
}

// ---------------------------------------------------------------------------
// IOFStream

const char* const kFileOpenModes[5] = {"rb", "wb", "r+b", "a+b", "w+b"};

IOFStream::IOFStream(const char* path, int32_t modeIndex) : path_(path != nullptr ? path : ""), modeIndex_(modeIndex) {
  // An index outside 0 to 4 leaves mode_ empty, which makes Open fail.
  if (modeIndex >= 0 && modeIndex < 5) mode_ = kFileOpenModes[modeIndex];
  const size_t cut = path_.find_last_of("\\/");
  // The separator stays on the folder: "a/b.otf" gives "a/".
  if (cut != std::string::npos) directory_ = path_.substr(0, cut + 1);
}

// Takes over an open file, which Close or the destructor closes. It has no path, so it cannot be
// opened again after that.
IOFStream::IOFStream(std::FILE* file) : modeIndex_(2), file_(file) { mode_ = kFileOpenModes[2]; }

IOFStream::~IOFStream() { Close(); }

bool IOFStream::Open() {
  if (file_ != nullptr) return true;
  if (path_.empty() || mode_.empty()) return false;
  file_ = std::fopen(path_.c_str(), mode_.c_str());
  return file_ != nullptr;
}

void IOFStream::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

int64_t IOFStream::Tell() { return file_ != nullptr ? static_cast<int64_t>(ftello(file_)) : -1; }

bool IOFStream::Seek(int64_t position) {
  return file_ != nullptr && position >= 0 && fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t IOFStream::Size() {
  if (file_ == nullptr) return 0;
  const off_t position = ftello(file_);
  fseeko(file_, 0, SEEK_END);
  if (std::feof(file_)) std::clearerr(file_);
  const off_t size = ftello(file_);
  fseeko(file_, position, SEEK_SET);
  return size < 0 ? 0 : static_cast<int64_t>(size);
}

int64_t IOFStream::Read(void* buffer, int64_t count) {
  if (file_ == nullptr || count <= 0) return 0;
  return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

int64_t IOFStream::Write(const void* buffer, int64_t count) {
  if (file_ == nullptr || count <= 0) return 0;
  return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), file_));
}

bool IOFStream::Truncate(int64_t size) {
  // Buffered bytes must reach the file before the cut, or a later flush would write them after it.
  if (file_ == nullptr || size < 0 || std::fflush(file_) != 0) return false;
  if (::ftruncate(fileno(file_), static_cast<off_t>(size)) != 0) return false;
  // A position past the new end would make the next write leave a gap.
  if (Tell() > size) Seek(size);
  return true;
}

// ---------------------------------------------------------------------------
// IORamStream

IORamStream::IORamStream() : owned_(std::make_unique<eng::TTF_FILE_RAM>()), ram_(owned_.get()) {}

IORamStream::IORamStream(eng::TTF_FILE_RAM* ram) : ram_(ram) {}

IORamStream::IORamStream(const void* bytes, int64_t count) : IORamStream() {
  if (bytes != nullptr && count > 0) {
    ram_->Write(bytes, count);
    // Rewinds, so that the first Read starts at byte 0 and not after the bytes just stored.
    ram_->Seek(0, eng::kSeekSet);
  }
}

IORamStream::~IORamStream() = default;

bool IORamStream::IsOpen() { return ram_ != nullptr && ram_->state >= 0; }
int64_t IORamStream::Tell() { return ram_ != nullptr ? ram_->Tell() : -1; }

bool IORamStream::Seek(int64_t position) {
  return ram_ != nullptr && position >= 0 && ram_->Seek(position, eng::kSeekSet) == position;
}

int64_t IORamStream::Size() { return ram_ != nullptr ? ram_->Size() : 0; }

int64_t IORamStream::Read(void* buffer, int64_t count) {
  return ram_ != nullptr && count > 0 ? ram_->Read(buffer, count) : 0;
}

int64_t IORamStream::Write(const void* buffer, int64_t count) {
  return ram_ != nullptr && count > 0 ? ram_->Write(buffer, count) : 0;
}

// Can shorten the stream but not lengthen it, unlike the file version, which passes a larger size
// on to ftruncate.
bool IORamStream::Truncate(int64_t size) {
  if (ram_ == nullptr || size < 0 || size > ram_->Size()) return false;
  const int64_t position = ram_->Tell();
  ram_->SetSize(size);
  ram_->Seek(std::min(position, size), eng::kSeekSet);
  return true;
}

// An empty stream gives null, so check Size before using the pointer.
const uint8_t* IORamStream::Data() const {
  return ram_ != nullptr && ram_->Size() > 0 ? static_cast<const uint8_t*>(ram_->Data()) : nullptr;
}

}  // namespace otf
