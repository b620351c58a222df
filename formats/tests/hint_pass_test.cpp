// A TrueType open whose psautohint pass runs apart: the glyphs are there
// before the pass ends, and once its hints are given to them the document
// writes the same bytes as the open that waited for the pass.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kip/engine/errors.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/hint_pass.h"
#include "kip/formats/native_document.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/model_services.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_pair_scope.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/temp_folder.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// Holds every pass at its start until Release.
class Latch {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class Alerts : public AlertService {
 public:
  int AlertShow(AlertFlags, const std::vector<std::string>&, const std::string&, const std::string*,
                const std::vector<std::string>&) override {
    ++shown;
    return 1;
  }
  int shown = 0;
};

class HintPassTest : public FormatsTest {
 protected:
  static void SetUpTestSuite() {
    FormatsTest::SetUpTestSuite();
    InstallFontFileClasses();
  }
  void SetUp() override {
    FormatsTest::SetUp();
    SetLoadFontFile(&EngineLoadFontFile);
    // The identifiers the documents draw from the clock, the same in every open.
    SetModelClock([]() -> uint32_t { return 4242; });
  }
  void TearDown() override {
    HintPass::SetStartHook({});
    SetHintPassNotifier(nullptr);
    SetModelClock(nullptr);
    SetLoadFontFile(nullptr);
    FormatsTest::TearDown();
  }
  // Opens as File > Open does, under the editor's internal em pair (125,
  // 125); the pass's hints arrive later under whatever pair is current.
  static Obj Open(const std::string& path, int32_t* status, DeferredHintTarget* target = nullptr) {
    EmPairScope em(FixedFromInt(kDefaultEm), FixedFromInt(kDefaultEm));
    return OpenFontThroughEngine(path, status, 0, target);
  }
  // The native document bytes of an opened font.
  static std::string Written(Obj font) {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    FontRW::FontWrite(TagDictGet(font, tag::document), heap, 0);
    std::string bytes(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
    ObjectRelease(heap);
    return bytes;
  }
};

TEST_F(HintPassTest, GlyphsBeforeThePassAndTheSameDocumentAfterIt) {
  // tt_mixed: empty glyphs the open drops (null, CR) sit before hinted
  // ones, so a pass that numbered its glyphs apart from the open would show.
  // dejavu_latin (DejaVu Sans cut to A-Z, a-z, 0-9 by fontTools' subsetter,
  // no TrueType hinting): zones, and stems close enough for the editor to
  // merge by the em pair in force, which the hints must meet as the open did.
  for (const char* file : {"tt_mixed.ttf", "dejavu_latin.ttf"}) {
    SCOPED_TRACE(file);
    const std::string path = std::string(KIP_TEST_DATA_DIR) + "/" + file;
    int32_t status = 1;
    Obj waited = Open(path, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(waited);
    const std::string expected = Written(waited);
    const int32_t characters = ArrayGetCount(TagDictGet(waited, tag::chars));
    ReleaseOpenResult(waited);

    Latch latch;
    HintPass::SetStartHook([&] { latch.Wait(); });
    DeferredHintTarget target;
    Obj shown = Open(path, &status, &target);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(shown);
    HintPass pass(path);
    // (a) Every glyph is in the document while the pass is held.
    EXPECT_FALSE(pass.Done());
    EXPECT_EQ(ArrayGetCount(TagDictGet(shown, tag::chars)), characters);
    EXPECT_EQ(static_cast<int32_t>(target.glyphChars.size()), characters);
    EXPECT_NE(Written(shown), expected) << "the fixture's glyphs get hints from the pass";
    latch.Release();
    pass.Wait();
    ASSERT_TRUE(pass.Succeeded()) << pass.Outcome().status << " " << pass.Outcome().code;
    EXPECT_EQ(pass.Result().glyphs.size(), target.glyphChars.size());
    // (b) With the pass's hints the document is the waited open's, byte for byte.
    BV2KipTransfer::ApplyHintPass(shown, target.glyphChars, pass.Result());
    EXPECT_TRUE(Written(shown) == expected);
    target.Clear();
    ReleaseOpenResult(shown);
  }
}

TEST_F(HintPassTest, WritingWaitsForThePassAndClosingCancelsIt) {
  const std::string path = std::string(KIP_TEST_DATA_DIR) + "/tt_mixed.ttf";
  int32_t status = 1;
  Obj waited = Open(path, &status);
  ASSERT_TRUE(waited);
  const std::string expected = Written(waited);
  ReleaseOpenResult(waited);

  Latch latch;
  HintPass::SetStartHook([&] { latch.Wait(); });
  for (const bool close : {false, true}) {
    auto target = std::make_unique<DeferredHintTarget>();
    Obj font = Open(path, &status, target.get());
    ASSERT_TRUE(font);
    Obj doc = TagDictGet(font, tag::document);
    BeginFontHintPass(font, std::move(target), path);
    EXPECT_TRUE(FontHintsPending(doc));
    EXPECT_TRUE(FontHintsPending(font));
    if (close) {
      // (The latch is open by now: a close stops the pass and joins it.)
      FontCancelHints(doc);
    } else {
      // The write waits for the held pass and writes its hints.
      std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        latch.Release();
      });
      const std::string got = Written(font);
      release.join();
      EXPECT_TRUE(got == expected);
    }
    EXPECT_FALSE(FontHintsPending(doc));
    EXPECT_EQ(PendingHintPassCount(), 0u);
    ReleaseOpenResult(font);
  }
}

TEST_F(HintPassTest, FileOpenShowsTheFontBeforeThePassOnlyWhenItCanHearOfItsEnd) {
  // File > Open itself: without a notifier the open waits for the pass;
  // with one it answers with the hints pending, and the document written
  // (which waits for them) is the same.
  const std::string path = std::string(KIP_TEST_DATA_DIR) + "/dejavu_latin.ttf";
  std::string written[2];
  for (const bool deferred : {false, true}) {
    SetHintPassNotifier(deferred ? +[] {} : nullptr);
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
    Obj font = nullptr;
    const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
    ObjectRelease(file);
    ASSERT_FALSE(f.failed) << f.code;
    ASSERT_TRUE(font);
    Obj opened = TagDictGet(font, tag::document);
    EXPECT_EQ(FontHintsPending(opened), deferred);
    written[deferred] = Written(font);
    EXPECT_FALSE(FontHintsPending(opened));
    if (opened != doc) ObjectRelease(opened);  // the open's answer
    ObjectRelease(doc);
  }
  SetHintPassNotifier(nullptr);
  EXPECT_TRUE(written[0] == written[1]);
}

TEST_F(HintPassTest, StoppedPassEndsAsACancelAndAMissingFileAsAFailedRead) {
  Latch latch;
  HintPass::SetStartHook([&] { latch.Wait(); });
  HintPass stopped(std::string(KIP_TEST_DATA_DIR) + "/tt_mixed.ttf");
  stopped.RequestStop();
  latch.Release();
  stopped.Wait();
  EXPECT_FALSE(stopped.Succeeded());
  EXPECT_EQ(stopped.Outcome().code, eng::kErrCancelled);
  EXPECT_TRUE(stopped.Result().glyphs.empty());

  HintPass missing("/nonexistent/kip-hint-pass.ttf");
  missing.Wait();
  EXPECT_FALSE(missing.Succeeded());
  EXPECT_TRUE(missing.Result().glyphs.empty());

  // A font whose pass fails keeps its glyphs, unhinted, and the user hears of it.
  Alerts alerts;
  SetAlertService(&alerts);
  int32_t status = 1;
  auto target = std::make_unique<DeferredHintTarget>();
  Obj font = Open(std::string(KIP_TEST_DATA_DIR) + "/tt_mixed.ttf", &status, target.get());
  ASSERT_TRUE(font);
  const std::string unhinted = Written(font);
  BeginFontHintPass(font, std::move(target), "/nonexistent/kip-hint-pass.ttf");
  FontWaitForHints(font);
  EXPECT_FALSE(FontHintsPending(font));
  EXPECT_EQ(alerts.shown, 1);
  EXPECT_TRUE(Written(font) == unhinted);
  ReleaseOpenResult(font);

  // A file changed after the open, with as many glyphs as before (the last
  // byte of its glyph names), gives its hints to nobody: the pass must read
  // the bytes the open read.
  TempFolder folder;
  const std::string copy = folder.path() + "/changed.ttf";
  std::string bytes;
  {
    std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/tt_mixed.ttf", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes.size(), 16u);
  std::ofstream(copy, std::ios::binary) << bytes;
  Latch latch2;
  HintPass::SetStartHook([&] { latch2.Wait(); });
  target = std::make_unique<DeferredHintTarget>();
  font = Open(copy, &status, target.get());
  ASSERT_TRUE(font);
  ASSERT_TRUE(target->fileDigest.has_value());
  BeginFontHintPass(font, std::move(target), copy);
  bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x20);
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
  latch2.Release();
  FontWaitForHints(font);
  EXPECT_EQ(alerts.shown, 2);
  EXPECT_TRUE(Written(font) == unhinted) << "no hints from another file's read";
  ReleaseOpenResult(font);
  SetAlertService(nullptr);
}

}  // namespace
}  // namespace kip::testing
