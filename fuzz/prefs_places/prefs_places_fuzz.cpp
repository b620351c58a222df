// Writes the input as the palette places file beside a missing preferences
// file in a private temporary folder and loads it.  Whatever the bytes, the
// places read are well formed (a palette's record, a one-line name of at
// most 256 bytes, a positive size) and no more than the limit; saved and
// read again they come back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kip/app/preferences.h"
#include "kip/testing/temp_folder.h"

namespace {

std::string Folder() {
  static const std::string folder = [] {
    const std::string made = kip::testing::MakeTempFolder("kip-places-fuzz-");
    if (made.empty()) std::abort();
    return made;
  }();
  return folder;
}

bool Same(const std::vector<kip::ScreenPlace>& a, const std::vector<kip::ScreenPlace>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].number != b[i].number || a[i].screen != b[i].screen || a[i].width != b[i].width ||
        a[i].height != b[i].height || a[i].first != b[i].first || a[i].second != b[i].second)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  const std::string path = Folder() + "/" + kPrefsFileName;
  const std::string places = path + kPrefsPlacesSuffix;
  std::ofstream(places, std::ios::binary | std::ios::trunc)
      << std::string(reinterpret_cast<const char*>(data), size);
  std::remove(path.c_str());
  if (!LoadPreferencesFrom(path).ok) std::abort();  // no block file: the defaults
  const std::vector<ScreenPlace> read = PrefsScreenPlaces();
  if (read.size() > kMaxScreenPlaces) std::abort();
  for (const ScreenPlace& p : read)
    if ((p.number != 6 && p.number != 23) || p.screen.empty() || p.screen.size() > 256 ||
        p.screen.find_first_of("\r\n") != std::string::npos || p.width <= 0 || p.height <= 0)
      std::abort();
  std::remove(places.c_str());
  if (!SavePreferencesTo(path).ok) std::abort();
  if (!LoadPreferencesFrom(path).ok || !Same(read, PrefsScreenPlaces())) std::abort();
  std::remove(path.c_str());
  std::remove(places.c_str());
  PrefsClearScreenPlaces();
  return 0;
}
