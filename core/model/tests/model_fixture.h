// A fixture for the model tests: the classes installed, a fixed clock, the
// encodings of the test support registered once per program, a document
// filer, and a check at the end of each test that no object leaked.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_names.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace kip::testing {

class ModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallModelClasses();
    SetModelClock(&FixedTestClock);
    // The name pool keeps a bucket per name hash once used: made before any
    // leak count is taken.
    for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
    // The registry's encodings and their reverse dictionaries stay for the
    // whole program: made before any leak count is taken.
    std::string ignored;
    if (NeedEncodings(&ignored)) {
      for (int32_t id : {kTestUnicodeId, kTestWindowsId, kTestMacRomanId}) EncodingGetCode(EncodingNotdef(), id);
    }
  }

  // Registers the encodings of the test support (once per program).
  static bool NeedEncodings(std::string* error) {
    static std::string failure;
    static const bool registered = [] {
      FailFrame frame;
      return RegisterTestEncodings(&Encodings(), &failure);
    }();
    *error = failure;
    return registered;
  }
  static TestEncodings& Encodings() {
    static TestEncodings encodings;
    return encodings;
  }

  void SetUp() override {
    em_ = EmScaleGetPair();  // tests that change the em ratio get it back
    SetModelServices(&services_);
    FilerSetTagNames(&TagNameOf, &TagNumberOf);
    filer_ = NewObjectFilter(nullptr);
    Send<sel::FilerSetSignature_t>(filer_, "Kip4");
    live_ = ObjectLiveCount();
  }
  void TearDown() override {
    EXPECT_EQ(ObjectLiveCount(), live_) << "objects leaked";
    ObjectRelease(filer_);
    SetModelServices(nullptr);
    EmScaleSetPair(em_.em, em_.userEm);
  }

  // The bytes of a document written from root.
  std::string Write(Obj root) {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    const CaughtFailure f = CatchFailure([&] { Send<sel::FilerWrite_t>(filer_, root, heap); });
    std::string bytes(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
    ObjectRelease(heap);
    EXPECT_FALSE(f.failed) << f.code;
    return bytes;
  }

  // The document read back through the model's reader (retained), or null
  // with the failure's code in *failure.
  Obj Read(const std::string& bytes, int16_t* failure = nullptr) {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    auto n = static_cast<int32_t>(bytes.size());
    if (n > 0) StreamWrite(heap, &n, bytes.data());
    Send<sel::MStreamSetPosition_t>(heap, 0);
    Obj root = nullptr;
    const CaughtFailure f = CatchFailure([&] { root = ModelReadDocument(filer_, heap); });
    ObjectRelease(heap);
    if (failure) {
      *failure = f.failed ? f.code : 0;
    } else {
      EXPECT_FALSE(f.failed) << f.code;
    }
    return root;
  }

  FailFrame frame_;
  DefaultModelServices services_;
  Obj filer_ = nullptr;
  EmScalePair em_{};
  size_t live_ = 0;
};

// A model test with a new document (and its outline font) for each test.
class ModelDocumentTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
  }
  void TearDown() override {
    ObjectRelease(doc_);
    ModelTest::TearDown();
  }
  Obj doc_ = nullptr;
  Obj font_ = nullptr;
};

// Fails or skips a test whose encodings could not be built.
#define KIP_REQUIRE_TEST_ENCODINGS()                                         \
  do {                                                                       \
    KIP_REQUIRE_PYTHON_MODULE("fontTools");                                  \
    std::string kip_error_;                                                  \
    if (!NeedEncodings(&kip_error_)) GTEST_FAIL() << kip_error_;             \
  } while (0)

}  // namespace kip::testing
