// Helpers shared by the stream tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/object.h"
#include "kip/runtime/stream.h"

namespace kip::testing {

// Installs the stream classes, opens a failure frame and checks that a test
// leaves no object behind.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallStreamClasses();
    live_ = ObjectLiveCount();
  }
  void TearDown() override { EXPECT_EQ(ObjectLiveCount(), live_) << "objects leaked"; }

  FailFrame frame_;
  size_t live_ = 0;
};

inline Obj NewHeap(const std::string& bytes = {}) {
  Obj heap = Send<sel::New_t>(kClass_HeapStream);
  int32_t n = static_cast<int32_t>(bytes.size());
  if (n) StreamWrite(heap, &n, bytes.data());
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}

inline std::string HeapText(Obj heap) {
  return std::string(reinterpret_cast<const char*>(HeapStreamBytes(heap)),
                     static_cast<size_t>(HeapStreamSize(heap)));
}

// Reads a stream to its end in chunks of the given size.
inline std::string ReadAll(Obj s, int32_t chunk = 4096) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  for (;;) {
    int32_t n = chunk;
    const bool end = StreamRead(s, &n, buffer.data());
    out.append(buffer.data(), static_cast<size_t>(n));
    if (end || n == 0) break;
  }
  return out;
}

inline int16_t FailureOf(const std::function<void()>& body) {
  const CaughtFailure f = CatchFailure(body);
  return f.failed ? f.code : 0x7FFF;  // 0x7FFF: nothing was raised
}
constexpr int16_t kNoFailure = 0x7FFF;

inline bool ReadFileBytes(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  std::fclose(f);
  return true;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

}  // namespace kip::testing
