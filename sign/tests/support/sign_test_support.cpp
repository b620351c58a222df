/*
 * Turns what the signing tests check into plain values: error codes, byte vectors, exit statuses
 * and printed text. Trouble inside a helper is reported through non-fatal gtest expectations, so
 * the helper still returns and the calling test goes on. RunPython builds on TempFile, writing the
 * program to a temporary script before running it.
 */
#include "support/sign_test_support.h"

#include "kip/testing/oracles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include "kip/testing/temp_folder.h"

namespace sign::testing {

int ThrowsCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.code();
  }
  return 0;
}

std::vector<uint8_t> Encoded(const ASN1_Object& object) {
  const int32_t measured = object.Encode(nullptr);
  MemoryStream out;
  const int32_t written = object.Encode(&out);
  EXPECT_EQ(measured, written) << "measured and written lengths differ";
  EXPECT_EQ(out.Position(), written) << "bytes written differ from the length returned";
  // Position() marks the end of the encoding; Size() would take in the unused rest of the buffer.
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Position());
}

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    }
    if (v < 0) continue;
    // high holds the first digit of a pair, or -1 between pairs. A blank does not break a pair, so
    // "3 0" gives 0x30; an odd last digit is dropped.
    if (high < 0) {
      high = v;
      continue;
    }
    {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string DataPath(const std::string& name) { return std::string(KIP_TEST_DATA_DIR) + "/" + name; }

TempFile::TempFile(const std::string& content) : TempFile(std::vector<uint8_t>(content.begin(), content.end())) {}

TempFile::TempFile(const std::vector<uint8_t>& content) {
  std::string namePattern = ::kip::testing::TempBase() + "/kip-sign-XXXXXX";
  char* name = namePattern.data();
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  // mkstemp replaces the XXXXXX in place, so the name is read back only after the call.
  path_ = name;
  if (!content.empty()) {
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  }
  ::close(fd);
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  // A shell ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunPython(const std::string& program) {
  TempFile script(program);
  const std::string command = std::string(::kip::testing::Python()) + " " + script.path();
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Reading to the end first keeps the child from writing into a closed pipe; pclose then waits
  // for its exit status.
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python failed:\n" << program;
  return out;
}

}  // namespace sign::testing
