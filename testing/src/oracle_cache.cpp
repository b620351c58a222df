#include "kip/testing/oracle_cache.h"

#include "kip/testing/files.h"
#include "kip/testing/temp_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kip::testing {
namespace {

// 64-bit FNV-1a: enough to tell one script or font apart from another.
struct Hash {
  uint64_t value = 1469598103934665603ull;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      value ^= p[i];
      value *= 1099511628211ull;
    }
  }
  void Add(const std::string& s) {
    Add(s.data(), s.size());
    Add("\0", 1);
  }
};

bool HashFile(const std::string& path, Hash* hash) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hash->Add(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  return true;
}

// Runs the command with an answer file in a folder of its own (the scripts
// may write "<answer>.part" beside it and rename); true with the answer.
bool RunOnce(const std::string& command, std::string* output, std::string* error) {
  const TempFolder folder("kip-oracle-");
  if (!folder.ok()) {
    *error = "no temporary folder";
    return false;
  }
  const std::string path = folder.File("answer");
  const std::string full = command + " '" + path + "' 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  std::string messages;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) messages += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  const bool read = ReadFileText(path, output);
  if (status != 0 || !read) {
    *error = full + ": " + messages;
    return false;
  }
  return true;
}

}  // namespace

std::string OracleCacheFolder() {
  const char* env = std::getenv("KIP_ORACLE_CACHE");
  std::string folder = env && *env ? env : KIP_ORACLE_CACHE_DEFAULT;
  mkdir(folder.c_str(), 0700);
  return folder;
}

std::string OracleCacheFile(const std::string& stem, const std::string& contents, const std::string& ending) {
  Hash hash;
  hash.Add(contents);
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash.value));
  const std::string path = OracleCacheFolder() + "/" + stem + "-" + key + ending;
  std::string present;
  if (ReadFileText(path, &present) && present == contents) return path;
  // Written beside its name and renamed into place, so that a test reading
  // it at the same time sees the whole text or none.
  const std::string work = path + ".tmp." + std::to_string(getpid());
  std::ofstream out(work, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  if (!out || std::rename(work.c_str(), path.c_str()) != 0) std::remove(work.c_str());
  return path;
}

bool CachedOracleRun(const std::string& command, const std::vector<std::string>& inputs, std::string* output,
                     std::string* error) {
  Hash hash;
  hash.Add(command);
  for (const std::string& input : inputs) {
    hash.Add(input);
    if (!HashFile(input, &hash)) return RunOnce(command, output, error);  // nothing to key a missing input by
  }
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash.value));
  const std::string base = OracleCacheFolder() + "/" + key;
  const std::string answer = base + ".out";

  // One test computes while the others wait on the lock, then read.
  const int lock = open((base + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  bool ok = ReadFileText(answer, output);
  if (!ok) {
    ok = RunOnce(command, output, error);
    if (ok) {
      const std::string work = base + ".tmp." + std::to_string(getpid());
      std::ofstream out(work, std::ios::binary);
      out << *output;
      out.close();
      if (out) {
        std::rename(work.c_str(), answer.c_str());
      } else {
        std::remove(work.c_str());
      }
    }
  }
  if (lock >= 0) {
    flock(lock, LOCK_UN);
    close(lock);
  }
  return ok;
}

}  // namespace kip::testing
