// The program's reader thread of an open through the engine, offscreen:
// the dispatcher reads on the worker (engine code only) while the "Please
// Wait" dialog's loop builds the font on the UI thread; Stop ends in the
// silent cancel or a whole font; failures on the worker are raised on the
// UI thread after the join; a collection's names reach Choose Font while
// the reader waits.
#include "kip/app/engine_open_runner.h"

#include <gtest/gtest.h>

#include "square_font.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "kip/encodings/encodings.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer_send.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_receiver.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/truetype.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace kip {
namespace {


// ---- stand-in dispatchers ----------------------------------------------------

std::thread::id gReaderThread;
// ProgressAdapter gets only the two counts, so the callback it forwards to is kept here.
// SendDejaVu sets it just before the send and clears it after, both on the thread that runs the
// dispatcher.
OpenProgressProc gProgress = nullptr;
void ProgressAdapter(int done, int total) {
  if (gProgress) gProgress(done, total);
}

// The function static loads the font on the first call and keeps it for the rest of the program; a
// font that isn't found gives null. The DejaVu test makes that first call on its own thread, so
// the reader finds the font already loaded.
eng::FONT* DejaVu() {
  static std::unique_ptr<eng::FONT> font = [] {
    const std::string path = kip::testing::FindFont("DejaVuSans.ttf");
    return path.empty() ? nullptr
                        : eng::testsupport::LoadTestFont(path, 0, eng::testsupport::kWithOutlines | eng::testsupport::kWithKerning);
  }();
  return font.get();
}

// The engine-font test loader's font sent as the real dispatcher sends.
int32_t SendDejaVu(int32_t, const char*, int32_t, OpenProgressProc progress, eng::bv2kip_transfer* r) {
  gReaderThread = std::this_thread::get_id();
  if (!r->begin_reading(4)) return -5;
  gProgress = progress;
  eng::SendFontToTransfer(4, 0, DejaVu(), r, 0, &ProgressAdapter);
  gProgress = nullptr;
  return r->status;
}

// Squares, a glyph at a time with the progress callback between them.
int32_t gSquares = 300;
int32_t SendSquares(int32_t, const char*, int32_t, OpenProgressProc progress, eng::bv2kip_transfer* r) {
  return testing::SendSquareFont(r, gSquares, progress, std::chrono::microseconds(200));
}

// Throws `gThrow` after half the squares (0: std::bad_alloc).
int gThrow = 0;
// Announces 20 glyphs, sends 10 complete ones and then throws without end_font, so the failure
// arrives when the receiver has been given part of a font that must be dropped.
int32_t ThrowMidRead(int32_t flags, const char* path, int32_t length, OpenProgressProc progress,
                     eng::bv2kip_transfer* r) {
  if (!r->begin_reading(4)) return -5;
  r->begin_font("Half");
  r->set_metric(1, 1000);
  r->reserve_glyphs(20);
  for (int32_t g = 0; g < 10; ++g) {
    if (progress) progress(g, 20);
    r->begin_glyph("half", nullptr, 0, 500, 0, 0);
    r->end_glyph();
  }
  (void)flags, (void)path, (void)length;
  if (gThrow == 0) throw std::bad_alloc();
  // eng::Throw has to leave by an exception: no return statement follows it in a function that
  // returns a value.
  eng::Throw(gThrow);
}

int32_t MissingPath(int32_t, const char*, int32_t, OpenProgressProc, eng::bv2kip_transfer*) { return -1; }

// A collection: the members' names offered, the answers of choice kept.
std::vector<std::string> gMembers;
// Plain globals are enough for what the reader writes and the test reads after the open has
// returned. gChooserReturned is atomic because the UI thread sets it while the reader is still
// running.
std::vector<bool> gAnswers;
std::atomic<bool> gChooserReturned{false};
bool gReaderWaited = false;
int32_t OfferMembers(int32_t, const char*, int32_t, OpenProgressProc, eng::bv2kip_transfer* r) {
  if (!r->begin_reading(10)) return -5;
  std::string names;
  // The names travel as one block, each ended by its own zero byte: "A" and "B" become A, 0, B, 0.
  // The count goes separately, since the block has no other end mark.
  for (const std::string& m : gMembers) names += m + '\0';
  r->offer_choices(static_cast<int32_t>(gMembers.size()), names.data());
  // Sampled right after offer_choices comes back. It is true only if the chooser had already
  // finished, which is how the test tells a reader that waited from one that ran on.
  gReaderWaited = gChooserReturned.load();
  gAnswers.clear();
  for (size_t i = 0; i < gMembers.size(); ++i) gAnswers.push_back(r->choice(static_cast<int32_t>(i)));
  return 0;
}

// ---- the fixture ----------------------------------------------------------------

class TransferReaderThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One application for the program: an earlier test's may still be up.
    if (!QCoreApplication::instance()) {
      // QApplication keeps references to argc and argv for as long as it lives, and app_ outlives
      // this function, so they have to be static.
      static int argc = 1;
      static char name[] = "transfer_reader_thread_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    InstallModelClasses();
    // The static's initialiser runs once, so the encodings are set up by the first test only,
    // while the model classes and the runner are installed before each test.
    static const bool encodings = [] {
      InitShippedEncodings();
      return true;
    }();
    (void)encodings;
    InstallEngineOpenRunner();
  }
  // The chooser of the collection test captures that test's locals by reference. Clearing it, and
  // the dispatcher, keeps a later open from calling into a frame that is gone.
  void TearDown() override {
    SetLoadFontFile(nullptr);
    SetChooseFontDialog(nullptr);
    RemoveEngineOpenRunner();
  }
  // Finds the dialog by its title among the visible top-level windows. It gives null before the
  // dialog shows and after it goes, so the timer callbacks that use it have to check.
  static QWidget* PleaseWait() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowTitle() == QStringLiteral("Please Wait")) return w;
    }
    return nullptr;
  }
  // Stays empty when an application already exists. Otherwise the application ends with the
  // fixture object, and the next test's SetUp makes a new one.
  std::unique_ptr<QApplication> app_;
  FailFrame frame;
};

// What a built font holds, as text, to compare two builds.
std::string Digest(Obj font) {
  // First come the encoding's glyph names, one to a line with "-" for an empty slot, then one line
  // for each character with its key, width and path items.
  std::string out;
  Obj encoding = TagDictGet(font, tag::Encoding);
  for (int32_t g = 0; g < PsOpLength(encoding); ++g) {
    Obj n = PsOpGet(encoding, g);
    out += n ? MStrText(n) : "-";
    out += '\n';
  }
  // The visitor captures nothing, so the output string reaches it as an integer through arg and is
  // cast back inside.
  Send<sel::LODictForAll_t>(TagDictGet(font, tag::chars), [](int32_t key, Obj ch, intptr_t arg, Obj) {
    std::string& o = *reinterpret_cast<std::string*>(arg);
    o += std::to_string(key) + " " + std::to_string(TagDictGetMReal(ch, tag::width)) + " ";
    if (Obj list = CharPathList(ch)) {
      for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
        Obj e = MListAt(list, i);
        // A component adds "c" and its character number, another path "p" and its point count:
        // component 36 followed by a path of 4 points adds "c36p4". Coordinates are not in the
        // text, so equal digests mean equal structure, not equal shapes.
        o += ObjectIsKindOf(e, kClass_CharCompPath) ? "c" + std::to_string(Send<sel::GetCharNum_t>(e))
                                                    : "p" + std::to_string(Send<sel::PhysPointCount_t>(e));
      }
    }
    o += '\n';
  }, reinterpret_cast<intptr_t>(&out), false);
  return out;
}

TEST_F(TransferReaderThreadTest, DejaVuSansReadsOnTheWorkerAndBuildsOnTheUIThread) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  ASSERT_TRUE(DejaVu());
  SetLoadFontFile(&SendDejaVu);
  // The bar: indeterminate first, then counting glyphs.
  bool sawMarquee = false, sawCount = false;
  int32_t lastValue = -1;
  QTimer watch;
  // The open blocks this function, but the dialog's loop runs on the same thread and delivers the
  // timer, so the bar can be sampled while the font is being read.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* w = PleaseWait();
    QProgressBar* bar = w ? w->findChild<QProgressBar*>() : nullptr;
    if (!bar) return;
    // A maximum of 0 is Qt's busy bar. It counts only if seen before the first real maximum, which
    // checks the order of the two states and not just that both occurred.
    if (bar->maximum() == 0) sawMarquee = sawMarquee || !sawCount;
    if (bar->maximum() > 0) {
      sawCount = true;
      lastValue = bar->value();
    }
  });
  watch.start(1);
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(path, &status);
  watch.stop();
  ASSERT_TRUE(font);
  EXPECT_EQ(status, 0);
  EXPECT_NE(gReaderThread, std::this_thread::get_id()) << "the dispatcher ran on the reader thread";
  EXPECT_TRUE(sawMarquee);
  EXPECT_TRUE(sawCount);
  EXPECT_GT(lastValue, 0);
  // The same font as a direct send on this thread builds.
  BV2KipTransfer direct;
  // No reader thread, dialog or progress callback takes part here: the engine sends straight into
  // a receiver on this thread, which gives the font to compare with.
  eng::SendFontToTransfer(4, 0, DejaVu(), &direct, 0, nullptr);
  Obj same = direct.GetResult();
  ASSERT_TRUE(same);
  EXPECT_EQ(Digest(font), Digest(same));
  ReleaseOpenResult(same);
  ReleaseOpenResult(font);
  EXPECT_FALSE(OpenIsRunning());
}

TEST_F(TransferReaderThreadTest, StopAtRandomMomentsEndsSilentlyOrWhole) {
  SetLoadFontFile(&SendSquares);
  // One open before the counting starts creates the objects that stay for good. Without it the
  // first run would end with more live objects than it began with and look like a leak.
  gSquares = 1;
  int32_t status = 1;
  ReleaseOpenResult(OpenFontThroughEngine("squares.ttf", &status));  // the glyph name lives for the program
  gSquares = 300;
  // The fixed seed gives the same delays, 0 to 159 ms, each time the test is run; what the reader
  // has done by then still depends on the machine.
  std::mt19937 random(54);
  int cancelled = 0, whole = 0;
  for (int run = 0; run < 20; ++run) {
    const size_t live = ObjectLiveCount();
    const int delay = static_cast<int>(random() % 160);
    bool clicked = false;
    QTimer click;
    click.setSingleShot(true);
    QObject::connect(&click, &QTimer::timeout, [&] {
      QWidget* w = PleaseWait();
      QPushButton* stop = w ? w->findChild<QPushButton*>() : nullptr;
      // The click can come when no dialog is up. Then clicked stays false and the open has to end
      // with a whole font. A click may also come too late to cancel, so a whole font is accepted
      // after one too.
      if (stop) {
        QTest::mouseClick(stop, Qt::LeftButton);
        clicked = true;
      }
    });
    click.start(delay);
    Obj font = nullptr;
    const CaughtFailure f = CatchFailure([&] { font = OpenFontThroughEngine("squares.ttf", &status); });
    if (f.failed) {
      EXPECT_EQ(f.code, 0);
      // Code 0 with value 0x10000 is the silent cancel, and it may come only after a real click on
      // Stop.
      EXPECT_EQ(f.value, 0x10000);
      EXPECT_TRUE(clicked);
      ++cancelled;
    } else {
      ASSERT_TRUE(font);
      EXPECT_EQ(ArrayGetCount(TagDictGet(font, tag::chars)), gSquares) << "a font is whole";
      ReleaseOpenResult(font);
      ++whole;
    }
    EXPECT_EQ(ObjectLiveCount(), live) << "run " << run << " left objects";
    EXPECT_FALSE(OpenIsRunning());
  }
  EXPECT_GT(cancelled, 0);
}

TEST_F(TransferReaderThreadTest, FailuresOnTheReaderAreRaisedOnTheUIThread) {
  SetLoadFontFile(&ThrowMidRead);
  // All the failures in the table carry this same value, that of the file-reading action; only the
  // code differs from case to case.
  const int32_t read = FailureValueForAction(kActionReadFile);
  const std::pair<int, int16_t> cases[] = {
      {0, kFailNoMemory},
      {eng::kErrNoMemory, kFailNoMemory},
      {eng::kErrImageBits, kFailNoMemory},
      {eng::kErrPoolExhausted, kFailNoMemory},
      {eng::kErrPointStackFull, kFailNoMemory},
      {eng::kErrListFull, kFailNoMemory},
      {eng::kErrRange, kFailUnknownFormat},
      {eng::kErrDegenerate, kFailUnknownFormat},
      {eng::kErrFormat, kFailUnknownFormat},
  };
  for (const auto& [code, failure] : cases) {
    gThrow = code;
    const size_t live = ObjectLiveCount();
    int32_t status = 1;
    const CaughtFailure f = CatchFailure([&] { (void)OpenFontThroughEngine("half.ttf", &status); });
    EXPECT_TRUE(f.failed) << code;
    EXPECT_EQ(f.code, failure) << code;
    EXPECT_EQ(f.value, read) << code;
    EXPECT_EQ(ObjectLiveCount(), live) << "nothing of a failed read is kept";
  }
  // A cancel thrown by the engine itself ends just as Stop does, with code 0 and 0x10000, and not
  // as one of the failures above.
  gThrow = eng::kErrCancelled;
  const CaughtFailure cancel = CatchFailure([] { (void)OpenFontThroughEngine("half.ttf", nullptr); });
  EXPECT_EQ(cancel.code, 0);
  EXPECT_EQ(cancel.value, 0x10000);

  // A negative status from the dispatcher is no failure: the open returns null and hands the
  // status on. It starts at 0 here, so the -1 must have been written by the call.
  SetLoadFontFile(&MissingPath);
  int32_t status = 0;
  Obj none = nullptr;
  const CaughtFailure missing = CatchFailure([&] { none = OpenFontThroughEngine("/no/such/file.ttf", &status); });
  EXPECT_FALSE(missing.failed);
  EXPECT_EQ(status, -1) << "the dispatcher's status";
  EXPECT_FALSE(none);
}

TEST_F(TransferReaderThreadTest, CollectionMembersReachChooseFontWhileTheReaderWaits) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  // The script writes name ID 4, the full name, of each member on a line of its own, in the
  // collection's order, so a line's position is the member's index.
  const std::string script = kip::testing::OracleCacheFile("ttc-names",
                                                           "import sys\nfrom fontTools.ttLib import TTCollection\n"
                                                           "with open(sys.argv[2], 'w') as out:\n"
                                                           "    for font in TTCollection(sys.argv[1]):\n"
                                                           "        out.write(font['name'].getDebugName(4) + '\\n')\n",
                                                           ".py");
  std::string text, error;
  ASSERT_TRUE(kip::testing::CachedOracleRun(std::string(kip::testing::Python()) + " " + script + " " + path,
                                            {script, path}, &text, &error))
      << error;
  gMembers.clear();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) gMembers.push_back(line);
  // Index 2 is picked below, so there must be at least three members.
  ASSERT_GT(gMembers.size(), 2u);
  SetLoadFontFile(&OfferMembers);
  // With 2 picked only the third member's choice is true; with -1, nothing picked, they are all
  // false.
  for (int32_t picked : {2, -1}) {
    std::vector<std::string> shown;
    std::thread::id chooserThread;
    gChooserReturned = false;
    SetChooseFontDialog([&](const std::vector<std::string>& names) {
      shown = names;
      chooserThread = std::this_thread::get_id();
      // The pause gives a reader that did not wait time to see gChooserReturned still false.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      gChooserReturned = true;
      return picked;
    });
    int32_t status = 1;
    Obj result = OpenFontThroughEngine(path, &status);
    // OfferMembers returns 0 without sending a font, so there is no result even when a member was
    // picked.
    EXPECT_FALSE(result);
    EXPECT_EQ(shown, gMembers);
    EXPECT_EQ(chooserThread, std::this_thread::get_id()) << "Choose Font runs on the UI thread";
    EXPECT_TRUE(gReaderWaited) << "the reader waited for the choice";
    for (size_t i = 0; i < gAnswers.size(); ++i) {
      EXPECT_EQ(gAnswers[i], static_cast<int32_t>(i) == picked) << picked << " member " << i;
    }
  }
}

// An editor failure while the UI thread builds (here from the notice
// trail's owner texts) stops the read; it is raised after the join and
// the half-built document goes.
int32_t NamesMidRead(int32_t flags, const char* path, int32_t length, OpenProgressProc progress,
                     eng::bv2kip_transfer* r) {
  (void)flags, (void)path, (void)length;
  if (!r->begin_reading(4)) return -5;
  r->begin_font("Named");
  r->set_metric(1, 1000);
  r->reserve_glyphs(400);
  for (int32_t g = 0; g < 400; ++g) {
    if (progress) progress(g, 400);
    // Five glyphs are sent before the names and 395 after them. At 200 microseconds or more each,
    // the reader still has about 79 ms of work when the names are handed over, so the failure
    // meets a read in progress.
    if (g == 5) {
      r->set_name(27, "Named");
      r->set_name(0, "(c) Named");
    }
    r->begin_glyph("named", nullptr, 0, 500, 0, 0);
    r->end_glyph();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  r->end_font();
  return 0;
}

TEST_F(TransferReaderThreadTest, AReceiverFailingMidReplayStopsTheReadAndKeepsNothing) {
  SetLoadFontFile(&SendSquares);
  gSquares = 1;
  ReleaseOpenResult(OpenFontThroughEngine("squares.ttf", nullptr));
  SetLoadFontFile(&NamesMidRead);
  ReleaseOpenResult(OpenFontThroughEngine("named.ttf", nullptr));  // names interned once
  // Set only after the two opens above, which have to succeed. The return type is spelled out
  // because the body has no return statement, and the lambda would otherwise be deduced to return
  // void.
  SetNoticeOwnerRoutine([]() -> NoticeOwnerTexts { RaiseFailure(8, 54); });
  const size_t live = ObjectLiveCount();
  const CaughtFailure f = CatchFailure([] { (void)OpenFontThroughEngine("named.ttf", nullptr); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 8);
  EXPECT_EQ(f.value, 54);
  EXPECT_EQ(ObjectLiveCount(), live) << "the half-built document went";
  EXPECT_FALSE(OpenIsRunning());
}

TEST_F(TransferReaderThreadTest, ASecondOpenDuringOneIsRefused) {
  SetLoadFontFile(&SendSquares);
  gSquares = 200;
  int32_t innerStatus = 1;
  // Starts as a non-null marker that is never followed, so a null afterwards shows that the inner
  // open ran and returned nothing.
  Obj inner = reinterpret_cast<Obj>(1);
  // The timer fires in the dialog loop of the open below, so the second call is nested inside the
  // first on the same thread. It must come back at once with -5 and leave the outer read to
  // finish.
  QTimer::singleShot(5, [&] { inner = OpenFontThroughEngine("again.ttf", &innerStatus); });
  int32_t status = 1;
  Obj font = OpenFontThroughEngine("squares.ttf", &status);
  ASSERT_TRUE(font);
  EXPECT_EQ(inner, nullptr);
  EXPECT_EQ(innerStatus, -5);
  ReleaseOpenResult(font);
}

}  // namespace
}  // namespace kip
