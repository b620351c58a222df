// The print stream: writes reach the installed pass-through whole; without
// a print job nothing is taken and checked writers fail.
#include "kip/platform/print_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kip/runtime/failure.h"
#include "kip/runtime/object.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/stream.h"

namespace kip {
namespace {

std::string gPrinted;
int32_t gTake = -1;  // the bytes the printer takes of each block (-1: all)

class PrintStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallRuntimeClasses();
    InstallPrintStreamClass();
  }
  void SetUp() override {
    gPrinted.clear();
    gTake = -1;
    stream = ObjectRetain(Send<sel::New_t>(kClass_PrStream));
  }
  void TearDown() override {
    SetPrintPassThroughRoutine(nullptr);
    ObjectRelease(stream);
  }
  static void Printer(const void* bytes, int32_t* count) {
    const int32_t offered = *count;
    if (gTake >= 0) *count = gTake;
    gPrinted.append(static_cast<const char*>(bytes), static_cast<size_t>(std::min(offered, *count)));
  }
  int32_t Write(const std::string& text) {
    int32_t n = static_cast<int32_t>(text.size());
    StreamWrite(stream, &n, text.data());
    return n;
  }

  FailFrame frame;
  Obj stream = nullptr;
};

TEST_F(PrintStreamTest, WritesGoToThePassThrough) {
  EXPECT_TRUE(ObjectIsKindOf(stream, kClass_MStream));
  EXPECT_EQ(SetPrintPassThroughRoutine(&Printer), nullptr);
  EXPECT_EQ(Send<sel::MStreamOpen_t>(stream, 0), 0);
  EXPECT_EQ(Write("%!PS-Adobe-3.0\n"), 15);
  MStreamWriteBELong(stream, 0x41424344);
  Send<sel::MStreamClose_t>(stream);
  EXPECT_EQ(gPrinted, "%!PS-Adobe-3.0\nABCD");
  // The other selectors are the plain stream's.
  EXPECT_EQ(Send<sel::MStreamGetPosition_t>(stream), 0);
  EXPECT_EQ(Send<sel::MStreamGetEnd_t>(stream), 0);
  // Nothing, a negative count or no bytes: nothing is sent.
  EXPECT_EQ(Write(""), 0);
  int32_t n = -5;
  StreamWrite(stream, &n, "x");
  EXPECT_EQ(n, 0);
  n = 3;
  StreamWrite(stream, &n, nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(gPrinted.size(), 19u);
}

TEST_F(PrintStreamTest, WithoutAPrintJobNothingIsTakenAndCheckedWritesFail) {
  EXPECT_EQ(Write("lost?"), 0);
  const CaughtFailure f = CatchFailure([&] { MStreamWriteBELong(stream, 1); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailShortWrite);
  // A printer that takes part of a block reports that part; one that
  // claims more than it was given is held to what it was given.
  SetPrintPassThroughRoutine(&Printer);
  gTake = 2;
  EXPECT_EQ(Write("abcd"), 2);
  gTake = 9;
  EXPECT_EQ(Write("ef"), 2);
}

}  // namespace
}  // namespace kip
