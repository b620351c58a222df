// Helpers shared by the signing library's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kip/sign/asn1.h"
#include "kip/sign/error.h"
#include "kip/sign/streams.h"

namespace sign::testing {

// The code of the `sign::Error` that `f` throws, or 0 when it throws none
// (any other exception fails the test).
int ThrowsCode(const std::function<void()>& f);

// Encodes `object` twice, measuring then writing, and fails the test unless
// the measured length, the returned length and the bytes written agree.
std::vector<uint8_t> Encoded(const ASN1_Object& object);

// Bytes from hexadecimal text ("30 03 02 01 05"); blanks are ignored.
std::vector<uint8_t> Hex(const std::string& text);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string DataPath(const std::string& name);  // a fixture in tests/data

// A temporary file holding `content`, removed at the end of the scope.
class TempFile {
 public:
  explicit TempFile(const std::string& content);
  TempFile(const std::vector<uint8_t>& content);
  ~TempFile();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A memory stream over a copy of `bytes` (a private copy, so that reading
// past the data is seen by the address sanitizer).
class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    stream_.Attach(static_cast<int32_t>(bytes_.size()), bytes_.empty() ? nullptr : bytes_.data(), true);
  }
  MemoryStream& stream() { return stream_; }
  MemoryStream* operator->() { return &stream_; }

 private:
  std::vector<uint8_t> bytes_;
  MemoryStream stream_;
};

// Runs a command through the shell; its exit status.
int Run(const std::string& command);

// Runs a Python program with Debian's interpreter; what it printed (the test
// fails when it exits with an error).
std::string RunPython(const std::string& program);

}  // namespace sign::testing
