// Writes the input as a preferences file in a private temporary folder and
// loads it.  Whatever the bytes, the block then starts with the version
// text; an accepted file saves back byte for byte apart from what the
// general record's check (record 47) mends and the bytes that may hold a
// secret (never written), and a rejected one is kept aside unchanged.  The
// kerning and spacing records (29, 30, 51) are clamped on load by their
// owners' checks: after a load each holds values in range and terminated
// texts (a second check changes nothing), and only their bytes may differ
// from the input's when saved back.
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
#include "kip/metrics/auto_kern.h"
#include "kip/metrics/auto_space.h"
#include "kip/metrics/set_metrics.h"
#include "kip/testing/temp_folder.h"

namespace {

std::string Folder() {
  static const std::string folder = [] {
    const std::string made = kip::testing::MakeTempFolder("kip-prefs-fuzz-");
    if (made.empty()) std::abort();
    return made;
  }();
  return folder;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr int kClampedRecords[] = {kip::kAutoKernRecord, kip::kAutoSpaceRecord, kip::kSetMetricsRecord};

void RegisterChecks() {
  static const bool done = [] {
    kip::SetPrefsRecordCheck(kip::kAutoKernRecord, &kip::AutoKernRecordCheck);
    kip::SetPrefsRecordCheck(kip::kAutoSpaceRecord, &kip::AutoSpaceRecordCheck);
    kip::SetPrefsRecordCheck(kip::kSetMetricsRecord, &kip::SetMetricsRecordCheck);
    return true;
  }();
  (void)done;
}

// The input with the clamped records' bytes taken from the saved file.
std::string WithClampedRecords(std::string expected, const std::string& saved) {
  if (saved.size() != expected.size()) return expected;
  for (int number : kClampedRecords) {
    const kip::PrefsRecord* r = kip::PrefsFindRecord(number);
    std::memcpy(expected.data() + r->offset, saved.data() + r->offset, r->size);
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  RegisterChecks();
  const std::string path = Folder() + "/" + kPrefsFileName;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::remove((path + kPrefsRejectedSuffix).c_str());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
  Prefs().fill(0);
  const PrefsResult loaded = LoadPreferencesFrom(path);
  if (PrefsGetText(std::span<const uint8_t>(Prefs().data(), 260)) != kPrefsVersionText) std::abort();
  if (loaded.ok) {
    for (int number : kClampedRecords) {
      const PrefsRecord* r = PrefsFindRecord(number);
      std::string before(reinterpret_cast<const char*>(Prefs().data() + r->offset), r->size);
      if (number == kAutoKernRecord) AutoKernRecordCheck(Prefs().data() + r->offset, r->size);
      if (number == kAutoSpaceRecord) AutoSpaceRecordCheck(Prefs().data() + r->offset, r->size);
      if (number == kSetMetricsRecord) SetMetricsRecordCheck(Prefs().data() + r->offset, r->size);
      if (std::memcmp(before.data(), Prefs().data() + r->offset, r->size) != 0) std::abort();
    }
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
    const std::string saved = ReadAll(path);
    if (saved != WithClampedRecords(expected, saved)) std::abort();
  } else if (ReadAll(path + kPrefsRejectedSuffix) != input) {
    std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
