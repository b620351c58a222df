// A fixture for the format tests: the model classes installed, the shipped
// encodings registered (Windows, Macintosh, Unicode and the all-".notdef"
// encoding), and a check at the end of each test that no object leaked.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/formats/font_files.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/stream.h"

namespace kip::testing {

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FormatsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallModelClasses();
    static const bool ready = [] {
      InitShippedEncodings();
      // Reverse dictionaries and interned names live for the whole program.
      for (int32_t id : {EncIdUnicode(), EncIdWindows(), EncIdMacintosh(), EncIdNotdef(), EncIdStandard()}) {
        EncodingGetCode(EncodingNotdef(), id);
      }
      for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
      return true;
    }();
    (void)ready;
  }
  void SetUp() override { live_ = ObjectLiveCount(); }
  void TearDown() override {
    if (checkLeaks_) {
      EXPECT_EQ(ObjectLiveCount(), live_) << "objects leaked";
    }
  }

  static Obj HeapOf(const std::vector<uint8_t>& bytes) {
    Obj heap = Send<sel::New_t>(kClass_HeapStream);
    auto n = static_cast<int32_t>(bytes.size());
    if (n > 0) StreamWrite(heap, &n, bytes.data());
    Send<sel::MStreamSetPosition_t>(heap, 0);
    return heap;
  }

  FailFrame frame_;
  size_t live_ = 0;
  bool checkLeaks_ = true;
};

// A formats test with the font-file classes installed and a fresh work
// folder, dir_, removed afterwards (kept, and named, when
// KIP_KEEP_TEST_OUTPUT is set).
class FontFilesTest : public FormatsTest {
 protected:
  static void SetUpTestSuite() {
    FormatsTest::SetUpTestSuite();
    FailFrame frame;
    InstallFontFileClasses();
  }
  void SetUp() override {
    FormatsTest::SetUp();
    char pattern[] = "/tmp/kipformatsXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (std::getenv("KIP_KEEP_TEST_OUTPUT") == nullptr) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    } else {
      std::printf("outputs kept in %s\n", dir_.c_str());
    }
    FormatsTest::TearDown();
  }
  std::string dir_;
};

}  // namespace kip::testing
