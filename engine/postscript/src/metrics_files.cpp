// Helpers shared by the metrics writers and the ".mmm" reader.
#include "metrics_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/truetype/streams.h"

namespace eng::metrics_files {

int WriteBeside(const char* path, std::string_view bytes) {
  if (path == nullptr || path[0] == '\0') return 1;
  // A folder, FIFO or device of that name is never replaced or opened.
  struct stat st {};
  // A path that doesn't exist yet passes this test, as stat fails for it.
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return 1;
  std::string work;
  const int fd = CreateWorkFileBeside(path, &work);
  if (fd < 0) return 1;
  bool ok = true;
  size_t done = 0;
  // A write may take only part of the bytes, so the loop goes on from done. An interrupted call is
  // repeated, while a result of 0 counts as failure and so can't loop forever.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The call stands before "&& ok" so that fsync and close run even after a failed write; the
  // other order would leak the descriptor.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // The rename comes last, so the target name never shows a half-written file.
  if (!ok || RenameFile(work.c_str(), path) != 0) {
    ::unlink(work.c_str());
    return 1;
  }
  return 0;
}

std::string Clean(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) {
    // Without the unsigned cast, bytes from 128 up could be negative where char is signed and
    // would be blanked as controls.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';
  }
  return out;
}

// The result points at one of the given texts, not at a copy, so it lives only as long as that
// text.
const char* FirstSet(std::initializer_list<const char*> texts, const char* fallback) {
  for (const char* t : texts) {
    if (IsSet(t)) return t;
  }
  return fallback;
}

std::string Int(int64_t v) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  // The largest double has 309 digits before the point, which leaves room for a sign and dozens of
  // decimals; a longer result gives "0".
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0");
}

std::string General(double v, int digits) {
  if (!std::isfinite(v)) v = 0;
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, digits);
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0");
}

bool StandardEncoding(const FONTINFO& info, uint32_t option) {
  const bool swap = (option & T1_ENCODING_SWAP) != 0;
  bool standard = false;
  switch (info.encodingKind) {
    case 1: standard = !swap; break;
    case 2: standard = true; break;
    case 4: standard = swap; break;
    default: standard = false; break;
  }
  // This choice overrides the kind: kind 1 with the swap flag is not standard under choice 2 but
  // is under choice 1.
  switch (option & T1_ENCODING_MASK) {
    case 0:
    case 3: standard = false; break;
    case 1: standard = true; break;
    default: break;
  }
  return standard && info.windowsCharset == 0;
}

std::unique_ptr<ENCODING> WorkingEncoding(const ENCODING* own, bool useOwn, const NAMETABLE* names) {
  auto encoding = std::make_unique<ENCODING>();
  encoding->Clear();
  if (useOwn) {
    if (own != nullptr) encoding->Assign(own);
  } else {
    FillEncodingForCodePage(1, encoding.get(), nullptr, names);
  }
  return encoding;
}

int FindCode(const ENCODING& encoding, const char* name) {
  if (name == nullptr) return -1;
  // When a name sits in several slots, the lowest code wins.
  for (int c = 0; c < 256; ++c) {
    const char* slot = encoding.NameAt(c);
    if (slot != nullptr && std::strcmp(slot, name) == 0) return c;
  }
  return -1;
}

}  // namespace eng::metrics_files
