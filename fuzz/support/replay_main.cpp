// Replays fuzz targets' saved inputs without libFuzzer:
//   kip_fuzz_replay <target> <file or folder>...
// every file named after the target, or found in a folder named there, is
// handed to the target's LLVMFuzzerTestOneInput once.  One program holds
// every target (replay_table.h); CTest runs it over each target's seeds
// under the sanitizers, so a fixed finding stays fixed in a build without
// clang.  The replay runs with its home, XDG folders and TMPDIR in a
// temporary folder of its own (MakePrivateHome), removed at the end, so a
// target that writes files writes nowhere else.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "kip/testing/temp_folder.h"
#include "support/replay_table.h"

namespace fs = std::filesystem;
using kip::fuzzing::kReplayTargets;
using kip::fuzzing::ReplayTarget;

static bool RunFile(const ReplayTarget& target, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so that reading past it is caught.
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  target.testOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  return true;
}

int main(int argc, char** argv) {
  const ReplayTarget* target = nullptr;
  for (const ReplayTarget* t = kReplayTargets; argc > 1 && t->name != nullptr; ++t) {
    if (std::strcmp(t->name, argv[1]) == 0) target = t;
  }
  if (target == nullptr) {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...; targets:\n", argv[0]);
    for (const ReplayTarget* t = kReplayTargets; t->name != nullptr; ++t) std::fprintf(stderr, "  %s\n", t->name);
    return 2;
  }
  // The target sees the command line without its own name, as libFuzzer
  // would hand it over.
  for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
  argv[--argc] = nullptr;
  const std::string home = kip::testing::MakePrivateHome("kip-fuzz-replay-");
  if (home.empty()) {
    std::fprintf(stderr, "cannot make a temporary folder for the replay\n");
    return 1;
  }
  if (target->initialize != nullptr) target->initialize(&argc, &argv);
  int files = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    if (fs::is_directory(arg)) {
      std::vector<fs::path> entries;
      for (const auto& e : fs::recursive_directory_iterator(arg))
        if (e.is_regular_file()) entries.push_back(e.path());
      std::sort(entries.begin(), entries.end());
      for (const auto& p : entries) {
        ok = RunFile(*target, p) && ok;
        ++files;
      }
    } else {
      ok = RunFile(*target, arg) && ok;
      ++files;
    }
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  std::printf("replayed %d inputs\n", files);
  if (files == 0) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  return ok ? 0 : 1;
}
