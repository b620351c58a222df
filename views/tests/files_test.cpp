// Save, Save as, Revert and the enabling of the document's file items, on
// a new document in a test font window.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kip/model/font_file_hooks.h"
#include "kip/model/kerning.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

// Sends the file commands directly to a view inside a font window and checks which routines run,
// in what order, and what remains of the windows and the document. Writing, refreshing and opening
// are replaced by routines that record their calls and can raise a chosen failure. These are plain
// functions without captures, so they reach the running test through statics: gLog points to the
// fixture's log from SetUp to TearDown. The last test needs no window and checks the menu items
// against documents in six states.
std::vector<std::string>* gLog = nullptr;

class FilesTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    gLog = &log_;
    loaded_.push_back(std::make_unique<LoadedDoc>());
    // loaded_ owns the entry through a unique_ptr, so this pointer stays valid even if the vector
    // grows.
    d_ = loaded_.back().get();
    d_->doc = ObjectRetain(NewDocumentWithNewFont());
    d_->font = TagDictGet(d_->doc, tag::font);
    d_->manager = ObjectRetain(NewKipDocMan(d_->doc));
    TagDictPutPSString(d_->font, tag::name, 0, "Test Sans");
    // The view lives in a font window (its parent) with an outline child.
    window_ = NewDocumentWindow(windowClass_);
    // A handle can still be looked up after the window has closed, when the pointer itself may no
    // longer be used.
    handle_ = ObjectHandle(window_);
    MakeView(*d_, kViewWholeGlyphs);
    MViewAddSubview(Send<sel::MWinGetContentView_t>(window_), view_);
    child_ = NewDocumentWindow(kClass_VNWindow);
    // Makes the child depend on the font window, so that closing the one takes the other along.
    WinSetParent(child_, window_);
    SetFontWindowClass(windowClass_);
    SetFontWinRefreshRoutine([](Obj, bool, bool, bool, bool) { gLog->push_back("refresh"); });
  }
  void TearDown() override {
    // The view goes with its window when the window closes.
    if (window_) {
      // The view leaves its manager and then its window while both still exist; a view without a
      // manager skips the first step.
      if (Obj m = DVGetDocMan(view_)) Send<sel::DMDocViewRemove_t>(m, view_);
      Send<sel::MViewRemoveFromSuperview_t>(view_);
    } else {
      // A null window_ means the test closed it and the view went too, so the pointer must not be
      // used again.
      view_ = nullptr;
    }
    SetFontWriteDBRoutine(nullptr);
    SetFontWinRefreshRoutine(nullptr);
    SetDocumentOpenRoutine(nullptr);
    // windowClass_ is destroyed with the fixture, so the application must stop using that class
    // before then.
    SetFontWindowClass(kClass_VNWindow);
    DocumentViewTest::TearDown();
    gLog = nullptr;
  }
  void SetFile(const std::string& path) { TagDictPutPSString(d_->doc, tag::file, 0, path.c_str()); }

  ScopedTestClass windowClass_{112, {"TestFontWin", kClass_VNWindow, kVNWindowSize, 0, nullptr, nullptr}};
  LoadedDoc* d_ = nullptr;
  Obj window_ = nullptr, child_ = nullptr;
  uint32_t handle_ = 0;
  std::vector<std::string> log_;
  QTemporaryDir dir_;
};

TEST_F(FilesTest, SaveCancelledIsQuietSaveAsCancelledStillRefreshes) {
  static int16_t code = 0;
  SetFontWriteDBRoutine([](Obj, int32_t ask) {
    gLog->push_back(ask ? "ask" : "save");
    // Code 1 returns normally and any other is raised. 0 acts as the silent cancel, so neither
    // cancelled command below needs a catch.
    if (code != 1) RaiseFailure(code, 0);
  });
  code = 0;
  Send<sel::DoSave_t>(view_, 40, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"save"}));
  log_.clear();
  Send<sel::DoSaveAs_t>(view_, 50, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"ask", "refresh"}));
  log_.clear();
  code = 1;  // success
  Send<sel::DoSave_t>(view_, 40, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"save", "refresh"}));
  code = -36;  // a write failure is raised, nothing refreshed
  log_.clear();
  // The failure reaches the caller with its code unchanged, and the log shows that the refresh was
  // skipped.
  EXPECT_EQ(CatchFailure([&] { Send<sel::DoSave_t>(view_, 40, 0); }).code, -36);
  EXPECT_EQ(log_, (std::vector<std::string>{"save"}));
  // Without the native writer: a clear failure, never a silent success.
  SetFontWriteDBRoutine(nullptr);
  EXPECT_EQ(CatchFailure([&] { Send<sel::DoSave_t>(view_, 40, 0); }).code, kFailNotAvailable);
  EXPECT_EQ(CatchFailure([&] { Send<sel::DoPrint_t>(view_, 100, 0); }).code, kFailNotAvailable);
}

TEST_F(FilesTest, RevertAsksOpensFirstAndKeepsTheDocumentWhenOpeningFails) {
  static std::vector<std::string> opened;
  static bool fail = false;
  // The statics outlive a single run of the test, so old entries are cleared first.
  opened.clear();
  SetDocumentOpenRoutine([](const std::string& path) {
    // Recorded before the failure is raised, so a failed attempt counts too. That is why two
    // entries are expected at the end: one failed, one opened.
    opened.push_back(path);
    if (fail) RaiseFailure(-39, 0);
  });
  // Taken now because both windows are looked up again after the failed revert.
  const uint32_t w = handle_, c = ObjectHandle(child_);
  // Never saved and not imported: nothing at all.
  Send<sel::DoRevert_t>(view_, 60, 0);
  EXPECT_TRUE(alerts_.empty());
  EXPECT_TRUE(opened.empty());
  // A file that was deleted: the alert, the document stays.
  SetFile(dir_.filePath("gone.kip").toStdString());
  Send<sel::DoRevert_t>(view_, 60, 0);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "Cannot revert to saved file.");
  EXPECT_TRUE(opened.empty());
  // The user cancels.
  const std::string file = dir_.filePath("font.kip").toStdString();
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The content does not matter, since the replaced open routine never reads it; the file only has
  // to exist.
  f.write("x");
  f.close();
  SetFile(file);
  DocMakeDirty(d_->doc, true);
  alerts_.clear();
  answer_ = kAlertIdCancel;
  Send<sel::DoRevert_t>(view_, 60, 0);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_NE(alerts_[0].find("Test Sans"), std::string::npos) << alerts_[0];
  EXPECT_TRUE(opened.empty());
  // An unreadable file: the failure is reported, nothing closes.
  answer_ = kAlertIdOK;
  fail = true;
  EXPECT_EQ(CatchFailure([&] { Send<sel::DoRevert_t>(view_, 60, 0); }).code, -39);
  EXPECT_EQ(opened, std::vector<std::string>{file});
  // Both windows are still there because opening comes before closing; the other order would lose
  // the document on a failure.
  EXPECT_NE(ObjectFromHandle(w), nullptr);
  EXPECT_NE(ObjectFromHandle(c), nullptr);
  EXPECT_TRUE(DocIsDirty(d_->doc)) << "the changes stay";
  EXPECT_FALSE(BusyCursorShown());
  // Opened: the old window and its child close, unasked.
  fail = false;
  // TearDown skips this step once window_ is null, so it is done here while the view still exists.
  Send<sel::DMDocViewRemove_t>(d_->manager, view_);
  Send<sel::DoRevert_t>(view_, 60, 0);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(MListSize(DocWindowList()), 0);
  // The document can still be asked because the fixture holds its own reference, although its
  // window is closed.
  EXPECT_FALSE(DocIsDirty(d_->doc));
  window_ = view_ = nullptr;  // the view went with its window
}

TEST_F(FilesTest, DocumentItemsFollowTheDocumentsState) {
  const std::string imported = dir_.filePath("source.ttf").toStdString();
  enum Setup { kNeverSaved, kClean, kDirty, kImportDeleted, kImportPresent, kKerning };
  struct Case {
    // save stands for both items 40 and 41, revert for 60 and clearKerning for 585.
    Setup setup;
    bool save, revert, clearKerning;
  } cases[] = {
      {kNeverSaved, true, false, false}, {kClean, false, false, false},      {kDirty, true, true, false},
      {kImportDeleted, true, false, false}, {kImportPresent, true, true, false}, {kKerning, false, false, true},
  };
  for (const Case& c : cases) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj font = TagDictGet(doc, tag::font);
    switch (c.setup) {
      // Save stays enabled here although the document is not dirty, because it has never been
      // saved.
      case kNeverSaved: DocMakeDirty(doc, false); break;
      case kClean: DocMakeSaved(doc); DocMakeDirty(doc, false); break;
      case kDirty: DocMakeSaved(doc); DocMakeDirty(doc, true); break;
      // The path ends in .gone and no such file is ever created, so there is nothing to revert to.
      case kImportDeleted: TagDictPutPSString(doc, tag::importedfile, 0, (imported + ".gone").c_str()); break;
      // An empty file is enough to enable Revert, even though this document is not marked dirty.
      case kImportPresent: {
        QFile f(QString::fromStdString(imported));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        TagDictPutPSString(doc, tag::importedfile, 0, imported.c_str());
        break;
      }
      case kKerning: {
        // Saved and not dirty, as in kClean, so the kerning pair alone accounts for the enabled
        // item 585.
        DocMakeSaved(doc);
        DocMakeDirty(doc, false);
        Obj pairs = NewKerning();
        Send<sel::PutPair_t>(pairs, 65, 86, -FixedFromInt(8));
        TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, pairs);
        break;
      }
    }
    DocUpdateMenuStates(doc);
    EXPECT_EQ(menu_->IsEnabled(40), c.save) << c.setup;
    EXPECT_EQ(menu_->IsEnabled(41), c.save) << c.setup;
    EXPECT_EQ(menu_->IsEnabled(60), c.revert) << c.setup;
    EXPECT_EQ(menu_->IsEnabled(585), c.clearKerning) << c.setup;
    // Every case builds its own document, so no state carries over to the next one.
    ObjectRelease(doc);
  }
  DocUpdateMenuStates(nullptr);  // nothing without a document
}

}  // namespace
}  // namespace kip::testing
