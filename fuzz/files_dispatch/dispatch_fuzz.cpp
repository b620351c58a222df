// Fuzzes LoadFontFile: the input is written to a temporary file under each
// ending the dispatcher reads (and given in memory) and read into the font
// builder.  Every read ends with a status of the list, never a crash; a
// failed read delivers no font.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kip/engine/errors.h"
#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/testing/temp_folder.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Accepts one member of a collection (the first) to bound the work.
class Receiver : public eng::bv2kip_transfer_send {
 public:
  bool choice(int32_t index) override { return index == 0; }
};

void Read(int flags, const void* source, int64_t size) {
  Receiver receiver;
  int32_t status = 0;
  try {
    status = eng::LoadFontFile(flags, source, size, nullptr, &receiver);
  } catch (const eng::Error&) {
    return;  // a refused value in the builder, reported as an engine failure
  }
  Check(status == 0 || status == -3 || status == -5 || status == -6 || status == -9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // A folder of its own: never /tmp itself, where a link named input.ttf
  // could lead the write elsewhere.
  static const std::string folder = [] {
    const std::string made = kip::testing::MakeTempFolder("kip_files_dispatch_");
    if (made.empty()) std::abort();
    return made;
  }();
  for (const char* ending : {"ttf", "otf", "ttc", "pfb", "pfa", "bvt", "bva"}) {
    const std::string path = folder + "/input." + ending;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
    Read(eng::kOpenFromPath, path.c_str(), 0);
    std::remove(path.c_str());
  }
  Read(0, data, static_cast<int64_t>(size));
  return 0;
}
