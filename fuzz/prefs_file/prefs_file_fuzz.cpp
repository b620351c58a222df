// Writes the input as a preferences file in a private temporary folder and
// loads it.  Whatever the bytes, the block then starts with the version
// text; an accepted file saves back byte for byte apart from what the
// general record's check (record 47) mends and the bytes that may hold a
// secret (never written), and a rejected one is kept aside unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kip/app/general_prefs.h"
#include "kip/app/preferences.h"

namespace {

std::string Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/kip-prefs-fuzz-XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    return std::string(name);
  }();
  return folder;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  const std::string path = Folder() + "/" + kPrefsFileName;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::remove((path + kPrefsRejectedSuffix).c_str());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
  Prefs().fill(0);
  const PrefsResult loaded = LoadPreferencesFrom(path);
  if (PrefsGetText(std::span<const uint8_t>(Prefs().data(), 260)) != kPrefsVersionText) std::abort();
  if (loaded.ok) {
    if (!SavePreferencesTo(path).ok) std::abort();
    std::string expected = input;
    PrefsBlock block{};
    std::memcpy(block.data(), expected.data(), block.size());
    PrefsSwapBytes(block);
    const PrefsRecord* general = PrefsFindRecord(kRecGeneralPrefs);
    GeneralPrefsCheck(block.data() + general->offset, general->size);
    PrefsSwapBytes(block);
    std::memcpy(expected.data(), block.data(), block.size());
    std::memset(expected.data() + kPrefsSecretOffset, 0, kPrefsSecretSize);
    if (ReadAll(path) != expected) std::abort();
  } else if (ReadAll(path + kPrefsRejectedSuffix) != input) {
    std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
