/*
 * Feeds tables from byte vectors and collects what they write, through memory streams that live
 * only for the call; the table's stream pointer is cleared afterwards so that it does not dangle.
 * For whole fonts it opens a file, selects a collection member and parses it. Raw table bytes are
 * fetched through the font's own input stream, which must therefore still be open.
 */
#include "table_io.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "capture.h"
#include "kip/testing/oracles.h"
#include "kip/testing/temp_folder.h"

namespace eng::testing {

int32_t ReadTableBytes(TTF_TABLE* table, const std::vector<uint8_t>& bytes) {
  static const uint8_t kNothing = 0;
  // An empty vector may have a null data pointer, so a static byte stands in with length 0.
  TTF_FILE_RAM in(bytes.empty() ? const_cast<uint8_t*>(&kNothing) : const_cast<uint8_t*>(bytes.data()),
                  static_cast<int64_t>(bytes.size()));
  table->SetEntry(static_cast<uint32_t>(bytes.size()), 0, 0);
  const int32_t result = table->ReadFrom(&in);
  table->input = nullptr;
  return result;
}

std::vector<uint8_t> WriteTableBytes(TTF_TABLE* table, int32_t* result) {
  TTF_FILE_RAM out;
  const int32_t r = table->WriteTo(&out);
  if (result != nullptr) *result = r;
  table->output = nullptr;
  const auto* p = static_cast<const uint8_t*>(out.Data());
  return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + out.Size());
}

InstalledFont::~InstalledFont() { delete stream; }

bool InstalledFont::Open(const std::string& file, int memberIndex) {
  path = file;
  member = memberIndex;
  stream = new TTF_FILE_BUFFERED(path.c_str(), kOpenRead);
  if (!stream->Good()) return false;
  uint32_t offsets[16];
  const int32_t members = ReadCollectionOffsets(stream, offsets, 16);
  // With a count of 0 only member 0 is accepted, and fontOffset keeps its value.
  if (members < 0 || member >= std::max(members, 1)) return false;
  if (members > 0) font.fontOffset = offsets[member];
  return font.ReadFrom(stream) == 1;
}

std::vector<uint8_t> FileTableBytes(TTF& font, uint32_t tag) {
  for (int32_t i = 0; i < font.childCount; ++i) {
    const TTF_TABLE* t = font.Table(i);
    if (t->tag != tag) continue;
    std::vector<uint8_t> bytes(t->fileLength);
    font.input->Seek(t->fileOffset, kSeekSet);
    // Shrinks the result to what was really read; a negative answer from Read gives an empty
    // vector.
    bytes.resize(static_cast<size_t>(std::max<int64_t>(0, font.input->Read(bytes.data(), t->fileLength))));
    return bytes;
  }
  return {};
}

std::string CharmapOracle(const std::string& args) {
  return Capture(std::string(::kip::testing::Python()) + " " KIP_TEST_DATA_DIR "/charmap_oracle.py " + args);
}

std::string TempFileWith(const std::vector<uint8_t>& bytes) {
  std::string patternPattern = ::kip::testing::TempBase() + "/kip_table_XXXXXX";
  char* pattern = patternPattern.data();
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return "";
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  // mkstemp has replaced the X characters in place, so pattern now holds the real path, which is
  // copied into the returned string.
  return ok ? pattern : "";
}

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v >> 8));
  out->push_back(uint8_t(v));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  // Put16 keeps only the low 16 bits of its argument, so the lower half needs no mask.
  Put16(out, v >> 16);
  Put16(out, v);
}

}  // namespace eng::testing
