// Opening glyph windows from the real font window: Open bitmap window
// (600) with and without strikes, and the keys that open outline windows
// (Ctrl+H through the frame's accelerators, Return in the overview) sent
// as QTest key events, offscreen.
#include <QApplication>
#include <QMdiArea>
#include <QTest>
#include <string>
#include <vector>

#include "kip/app/shell.h"
#include "kip/model/model.h"
#include "kip/platform/application.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/views/document_window.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

std::vector<int32_t> gBitmapCodes;
int gBitmapInfoCalls = 0;
bool gBitmapInfoMakesStrike = false;
Obj gDoc = nullptr;

void AddStrike(Obj doc) {
  Obj strikes = TagDictGet(doc, tag::bitmapFonts);
  if (!strikes) {
    strikes = Send<sel::NewMList_t>(kClass_MList);
    TagDictPutObj(doc, tag::bitmapFonts, kTagPutAdopt, strikes);
  }
  MListInsLast(strikes, NewDefaultFont(kClass_BitmapFont));
}

class GlyphWindowsTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    InstallFontWindowClasses();
    PortInit(33);
    PrefGetPtr(57)[0] = 0xFF;
    PrefSetValue(63, 2);
    PrefSetValue(64, 2);
    gBitmapCodes.clear();
    gBitmapInfoCalls = 0;
    gBitmapInfoMakesStrike = false;
  }
  void TearDown() override {
    SetBitmapWindowMaker(nullptr);
    SetFontCommandDialogs({});
    for (int32_t i = 0; i < MListSize(DocWindowList()); ++i)
      if (Obj w = MListAt(DocWindowList(), i); w && ObjectIsKindOf(w, kClass_FontWin))
        if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
    DocumentViewTest::TearDown();
    PortEnd();
  }
  LoadedDoc* LoadDejaVu() {
    const std::string path = FindFont("DejaVuSans.ttf");
    if (path.empty()) {
      ADD_FAILURE() << "DejaVuSans.ttf is missing";
      return nullptr;
    }
    loaded_.push_back(std::make_unique<LoadedDoc>());
    LoadedDoc* d = loaded_.back().get();
    std::string error;
    if (!LoadDoc(path, 120, d, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    DocSetDM(d->doc, d->manager);
    return d;
  }
  // Selects count cells from first in the overview and posts them.
  static void SelectCells(Obj v, int32_t first, int32_t count) {
    FontViewSelectOnly(v, first);
    for (int32_t i = 1; i < count; ++i) FontViewMoveSelection(v, 1, true);
    FontViewPostSelection(v, 0);
  }
};

TEST_F(GlyphWindowsTest, OpenBitmapWindowOffersStrikesThenOpensOnePerGlyph) {
  LoadedDoc* d = LoadDejaVu();
  ASSERT_NE(d, nullptr);
  gDoc = d->doc;
  Obj w = FontWinOpenDocument(d->doc);
  view_ = nullptr;
  Obj v = FontWinView(w);
  SetBitmapWindowMaker([](Obj, int32_t code) -> Obj {
    gBitmapCodes.push_back(code);
    return nullptr;
  });
  FontCommandDialogs dialogs;
  dialogs.bitmapInfo = [](Obj) {
    ++gBitmapInfoCalls;
    if (gBitmapInfoMakesStrike) AddStrike(gDoc);
  };
  SetFontCommandDialogs(dialogs);
  SelectCells(v, 65, 2);
  // No strike: the alert; Cancel opens nothing and runs no dialog.
  answer_ = kAlertIdCancel;
  Send<sel::DoNewBitmap_t>(v, 600, 0);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "Font doesn't have bitmaps");
  EXPECT_EQ(gBitmapInfoCalls, 0);
  EXPECT_TRUE(gBitmapCodes.empty());
  // Create: Bitmap Information; still no strike, still nothing opens.
  answer_ = kAlertIdOK;
  Send<sel::DoNewBitmap_t>(v, 600, 0);
  EXPECT_EQ(gBitmapInfoCalls, 1);
  EXPECT_TRUE(gBitmapCodes.empty());
  // Create makes a strike: the selected glyphs' windows open.
  gBitmapInfoMakesStrike = true;
  Send<sel::DoNewBitmap_t>(v, 600, 0);
  EXPECT_EQ(gBitmapInfoCalls, 2);
  EXPECT_EQ(gBitmapCodes, (std::vector<int32_t>{65, 66}));
  // With a strike: no alert; eleven glyphs ask first, ten do not.
  alerts_.clear();
  gBitmapCodes.clear();
  SelectCells(v, 65, 11);
  answer_ = kAlertIdCancel;
  Send<sel::DoNewBitmap_t>(v, 600, 0);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "Are you sure you want to open more than 10 windows?");
  EXPECT_TRUE(gBitmapCodes.empty());
  alerts_.clear();
  SelectCells(v, 65, 10);
  Send<sel::DoNewBitmap_t>(v, 600, 0);
  EXPECT_TRUE(alerts_.empty());
  EXPECT_EQ(gBitmapCodes.size(), 10u);
  EXPECT_EQ(gBitmapInfoCalls, 2);
  answer_ = kAlertIdNo;
  Send<sel::MWinClose_t>(w);
}

// The user's road opens glyphs with Ctrl+H (the frame's accelerator for
// Open outline window, 590) or Return, typed into the real font window.
TEST_F(GlyphWindowsTest, CtrlHAndReturnOpenTheSelectedGlyphsOutlineWindows) {
  LoadedDoc* d = LoadDejaVu();
  ASSERT_NE(d, nullptr);
  InstallFontWindowServices();
  SetModelServices(&services_);
  Application application;
  Application::SetResponderRoutine(&PerformResponderAction);
  WindowAppHooks hooks = CurrentWindowAppHooks();
  hooks.mdiArea = []() -> QWidget* { return Application::Instance()->Frame()->Mdi(); };
  SetWindowAppHooks(hooks);
  MainFrame* frame = application.Frame();
  ASSERT_NE(frame, nullptr);
  frame->show();
  Obj w = FontWinOpenDocument(d->doc);
  view_ = nullptr;
  // Whatever the checks find, the windows close while the frame lives.
  struct Cleanup {
    Obj w;
    WindowAppHooks hooks;
    ~Cleanup() {
      if (Obj doc = FontWinDoc(w)) DocMakeDirty(doc, false);
      CatchFailure([&] { Send<sel::MWinClose_t>(w); });
      hooks.mdiArea = nullptr;
      SetWindowAppHooks(hooks);
      Application::SetResponderRoutine(nullptr);
    }
  } cleanup{w, hooks};
  Obj v = FontWinView(w);
  QWidget* host = WindowHost(w);
  ASSERT_NE(host, nullptr);
  frame->activateWindow();
  QApplication::setActiveWindow(frame);
  Send<sel::MWinOrderFront_t>(w);
  host->setFocus();
  QCoreApplication::processEvents();
  SelectCells(v, 65, 2);
  QTest::keyClick(host, Qt::Key_H, Qt::ControlModifier);
  QCoreApplication::processEvents();
  ASSERT_EQ(MListSize(WinChildren(w)), 2) << "Ctrl+H opens both glyphs";
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(MListAt(WinChildren(w), 0)), Send<sel::MWinGetTitle_t>(w) + ":A");
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(MListAt(WinChildren(w), 1)), Send<sel::MWinGetTitle_t>(w) + ":B");
  // Return in the overview opens the selection too.
  Send<sel::MWinOrderFront_t>(w);
  SelectCells(v, 67, 1);
  host->setFocus();
  QTest::keyClick(host, Qt::Key_Return);
  QCoreApplication::processEvents();
  ASSERT_EQ(MListSize(WinChildren(w)), 3) << "Return opens the selected glyph";
  EXPECT_EQ(Send<sel::MWinGetTitle_t>(MListAt(WinChildren(w), 2)), Send<sel::MWinGetTitle_t>(w) + ":C");
}

}  // namespace
}  // namespace kip::testing
