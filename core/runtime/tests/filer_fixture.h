// A fixture over a fresh document filer: writes a root into bytes, reads
// bytes back, and checks at the end of each test that no object leaked.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_names.h"
#include "leak_checked_test.h"
#include "stream_test_util.h"

namespace kip::testing {

class FilerFixture : public LeakCheckedTest {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallRuntimeClasses();
    // The name pool and its buckets (one per name hash, 71) stay for the
    // whole run once used: made before any leak count is taken.
    for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
  }
  void SetUp() override {
    // Other tests may have installed their own tag names in the filer.
    FilerSetTagNames(&TagNameOf, &TagNumberOf);
    filer_ = NewObjectFilter(nullptr);
    Send<sel::FilerSetSignature_t>(filer_, "Kip4");
    live_ = ObjectLiveCount();
  }
  void TearDown() override {
    LeakCheckedTest::TearDown();
    ObjectRelease(filer_);
  }

  // The bytes of a document written from root.
  std::string Write(Obj root) {
    Obj heap = ObjectRetain(NewHeap());
    const CaughtFailure f = CatchFailure([&] { Send<sel::FilerWrite_t>(filer_, root, heap); });
    std::string bytes = HeapText(heap);
    ObjectRelease(heap);
    EXPECT_FALSE(f.failed) << f.code;
    return bytes;
  }

  // The root read back.  Without a failure slot the read must succeed;
  // with one, a failure's code is stored there (0 when none) and null is
  // answered.
  Obj Read(const std::string& bytes, int16_t* failure = nullptr) {
    Obj heap = ObjectRetain(NewHeap(bytes));
    Obj root = nullptr;
    const CaughtFailure f = CatchFailure([&] { root = Send<sel::FilerRead_t>(filer_, heap); });
    ObjectRelease(heap);
    if (failure) {
      *failure = f.failed ? f.code : 0;
    } else {
      EXPECT_FALSE(f.failed) << f.code;
    }
    return root;
  }

  Obj filer_ = nullptr;
};

}  // namespace kip::testing
