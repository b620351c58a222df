/*
 * Raises failures in nested frames and checks what reaches the outside: the code and value, the
 * cleanup done on the way and the last code recorded. CatchFailure runs a body and hands back its
 * failure, while a CleanupRecord in the unwound scope releases objects and runs routines. A raise
 * needs a handler frame on its own thread, or the process dies. The second half turns code and
 * value pairs into messages and alerts; RecordingServices captures the alerts so that text and
 * arguments can be compared.
 */
#include "kip/runtime/failure.h"

#include <gtest/gtest.h>

#include <thread>

#include "kip/runtime/error_report.h"
#include "kip/runtime/object.h"
#include "kip/runtime/services.h"
#include "recording_services.h"

namespace kip {
namespace {

TEST(Failure, PassesThroughInnerCleanupWithCodeAndValue) {
  const size_t live = ObjectLiveCount();
  int cleaned = 0;
  CaughtFailure outer = CatchFailure([&] {
    // The record is declared after held, so it is destroyed first, and it keeps the variable's
    // address: an object stored after AddRef is still released.
    Obj held;
    CleanupRecord record;
    record.AddRef(&held);
    held = ObjectRetain(ObjectNew(kClass_Atom, 0));
    record.AddRoutine(nullptr, [&] { ++cleaned; });
    CaughtFailure inner = CatchFailure([&] { RaiseFailure(11001, 0x10003); });
    ASSERT_TRUE(inner.failed);
    RaiseFailure(inner.code, inner.value);  // pass it on
  });
  EXPECT_TRUE(outer.failed);
  EXPECT_EQ(outer.code, 11001);
  EXPECT_EQ(outer.value, 0x10003);
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(ObjectLiveCount(), live);
  EXPECT_EQ(FailureLastCode(), 11001);
}

TEST(Failure, CleanupRunsRoutinesLastFirstAndReleasesOnce) {
  std::string order;
  {
    Obj handedOut;
    CleanupRecord record;
    // The first routine runs as soon as it is added, giving p; the second waits for Run, which
    // goes from last to first, giving 21. Neither the second Run nor the destructor repeats them.
    record.AddRoutine([&] { order += "p"; }, [&] { order += "1"; });
    record.AddRoutine(nullptr, [&] { order += "2"; });
    record.AddRef(&handedOut);
    handedOut = nullptr;  // handed out: nothing to release
    record.Run();
    record.Run();
  }
  EXPECT_EQ(order, "p21");
}

TEST(Failure, CleanupHasNoFixedLimit) {
  const size_t live = ObjectLiveCount();
  {
    std::vector<Obj> vars(40);
    CleanupRecord record;  // declared after what it guards, so it runs first
    for (Obj& v : vars) {
      record.AddRef(&v);
      v = ObjectRetain(ObjectNew(kClass_Object, 0));
    }
  }
  EXPECT_EQ(ObjectLiveCount(), live);
}

TEST(Failure, OSErrorsAndStop) {
  struct Case {
    int raised;
    int16_t arrives;
  } cases[] = {{8203, -108}, {-108, -108}, {2, 2}, {5, 5}};
  // Code 8203 arrives as -108, the code reported as not enough memory; the others pass unchanged.
  // The value that arrives with an OS error is 0.
  for (const Case& c : cases) {
    CaughtFailure f = CatchFailure([&] { RaiseOSError(c.raised); });
    EXPECT_EQ(f.code, c.arrives);
    EXPECT_EQ(f.value, 0);
  }
  CaughtFailure u = CatchFailure([] { RaiseUnimplemented("Unimplemented %s", "thing"); });
  EXPECT_EQ(u.code, -108);

  int steps = 0;
  FailFrame outer;
  RunStoppable([&] {
    for (int i = 0; i < 10; ++i) {
      // Code 0 is a request to stop, which RunStoppable absorbs: rounds 0, 1 and 2 count and the
      // fourth leaves the loop. A code such as 4 passes through to the caller.
      if (i == 3) RaiseFailure(0, 0);
      ++steps;
    }
  });
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(FailureLastCode(), 0);
  CaughtFailure other = CatchFailure([] { RunStoppable([] { RaiseFailure(4, 0); }); });
  EXPECT_EQ(other.code, 4);
}

TEST(FailureDeathTest, RaiseWithoutAFrameIsFatal) {
  // A frame left open on this thread would make the raise throw instead of ending the process.
  ASSERT_EQ(FailFrameDepth(), 0);
  EXPECT_DEATH(RaiseFailure(2, 0), "raised outside any handler frame");
}

TEST(FailureDeathTest, FramesArePerThread) {
  FailFrame frame;
  EXPECT_EQ(FailFrameDepth(), 1);
  int depthSeen = -1;
  std::thread([&] { depthSeen = FailFrameDepth(); }).join();
  EXPECT_EQ(depthSeen, 0);
}

class ReportErrorTest : public ::testing::Test {
 protected:
  testing::RecordingServices services;
};

TEST_F(ReportErrorTest, MessagesForBothForms) {
  struct Case {
    int16_t code;
    int32_t value;
    const char* key;
    std::vector<std::string> args;
    const char* explanation;  // null when none is passed
  } cases[] = {
      {2, 0, "Could not complete your request because %@.", {"the file was not found"}, nullptr},
      {11001, 0x10003, "Could not %@, because %@.",
       {"read the file", "the file is not a valid Kipwriter document"}, nullptr},
      {-20003, 0, "Could not complete your request because %@.", {"that document is currently open"},
       "Save using a different name, or close the document and try again."},
      {1234, 0x10009, "Could not complete your request because %@.", {"an error occurred"}, nullptr},
      {-32768, 0, "Could not complete your request because %@.", {""}, nullptr},
      {-108, 0x10002, "Could not %@, because %@.", {"save the document", "there is not enough memory"},
       nullptr},
      {8202, 0, "Could not complete your request because %@.", {"the path is too complex"}, nullptr},
  };
  // A value of 0 selects the short message; 0x10003 adds the action "read the file" and 0x10002
  // "save the document". The value 0x10009 gives the short message too, and code 1234 a general
  // reason.
  for (const Case& c : cases) {
    services.alerts.clear();
    ReportError(c.code, c.value);
    ASSERT_EQ(services.alerts.size(), 1u);
    const auto& a = services.alerts[0];
    EXPECT_EQ(a.flags, 0x30u);
    EXPECT_TRUE(a.buttons.empty());
    EXPECT_EQ(a.messageKey, c.key) << c.code;
    EXPECT_EQ(a.arguments, c.args) << c.code;
    EXPECT_EQ(a.hasExplanation, c.explanation != nullptr) << c.code;
    if (c.explanation) {
      EXPECT_EQ(a.explanationKey, c.explanation);
    }
  }
}

// A report that sends the user to the log names the log's path when the
// program tells it; other reports, and an empty path, add nothing.
TEST_F(ReportErrorTest, ReportsThatSendToTheLogNameIt) {
  SetReportLogPath([] { return std::string("/home/u/.config/Kipwriter/Kipwriter.log"); });
  for (int16_t code : {11509, 12000, 12010}) {
    const ErrorMessage m = ErrorMessageFor(code, 0);
    EXPECT_TRUE(m.hasExplanation) << code;
    EXPECT_EQ(m.explanation, "The log file is /home/u/.config/Kipwriter/Kipwriter.log.") << code;
    EXPECT_NE(m.arguments.back().find("log file"), std::string::npos) << code;
  }
  EXPECT_FALSE(ErrorMessageFor(2, 0).hasExplanation);
  SetReportLogPath([] { return std::string(); });
  EXPECT_FALSE(ErrorMessageFor(12000, 0).hasExplanation);
  // The provider is process-wide state, so taking it away also keeps it from later tests.
  SetReportLogPath(nullptr);
  EXPECT_FALSE(ErrorMessageFor(12000, 0).hasExplanation);
}

}  // namespace
}  // namespace kip
