// Text fields in views: the field's text forms against DejaVuSans' cmap,
// flags, alignment, limits, click and key routing, the changed flag, the
// state before the window was key, and the modal window's loop.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <sstream>
#include <string>
#include <vector>

#include "kip/app/controls.h"
#include "kip/platform/port.h"
#include "kip/platform/window.h"
#include "kip/testing/oracles.h"
#include "kip/views/font_window.h"
#include "kip/views/text_edit.h"
#include "support/views_fixture.h"
#include "test_classes.h"

namespace kip::testing {
namespace {

FixRect R(int l, int b, int r, int t) { return {FixedFromInt(l), FixedFromInt(b), FixedFromInt(r), FixedFromInt(t)}; }


class TextEditTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    InstallTextEditClasses();
    PortInit(33);  // the drawing port the program sets up at start
  }
  void TearDown() override {
    for (uint32_t h : windows_)
      if (Obj w = ObjectFromHandle(h)) CatchFailure([&] { Send<sel::MWinClose_t>(w); });
    ViewsTest::TearDown();
  }
  Obj Window(int width = 320, int height = 200) {
    Obj w = NewHostedWindow(kClass_ModalWindow, width, height);
    windows_.push_back(ObjectHandle(w));
    return w;
  }
  // A field view at (10, 100)-(210, 130) with its edit bounds over all of it.
  Obj Field(Obj w, uint32_t flags = kTESunken, bool key = true) {
    Obj v = NewTextEditViewWith(kClass_TextEditView, R(10, 100, 210, 130), R(0, 0, 200, 30), flags);
    MViewAddSubview(Send<sel::MWinGetContentView_t>(w), v);
    if (key) Send<sel::MWinBecomeKey_t>(w);
    return v;
  }
  static QLineEdit* Edit(Obj v) { return MTEField(TEViewControl(v)); }
  // Takes a view out of its window and frees it.
  static void Drop(Obj v) {
    const uint32_t handle = ObjectHandle(v);
    Send<sel::MViewRemoveFromSuperview_t>(v);
    if (Obj still = ObjectFromHandle(handle)) ObjectFree(still);
  }
  std::vector<uint32_t> windows_;
};

TEST_F(TextEditTest, EveryDejaVuCharacterRoundTripsInRunsOf200) {
  const std::string font = FindFont("DejaVuSans.ttf");
  if (font.empty() || !HavePythonModule("fontTools")) {
    if (OraclesRequired()) FAIL() << MissingText("DejaVuSans.ttf and fontTools", "fonts-dejavu-core python3-fonttools");
    GTEST_SKIP();
  }
  // One line per run: its UTF-16 length by Python, then the code points.
  const std::string script =
      "import sys\nfrom fontTools.ttLib import TTFont\n"
      "c = sorted(TTFont(sys.argv[1]).getBestCmap())\n"
      "for i in range(0, len(c), 200):\n"
      "    run = c[i:i + 200]\n"
      "    s = ''.join(map(chr, run))\n"
      "    print(len(s.encode('utf-16-le')) // 2, *run)\n";
  bool ok = false;
  const std::string out = RunPythonScript(script, {font}, &ok);
  ASSERT_TRUE(ok) << out;
  Obj w = Window();
  Obj v = Field(w);
  Send<sel::TEViewSetMaxLen_t>(v, 0);
  std::istringstream lines(out);
  std::string line;
  int runs = 0, beyondBmp = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int32_t utf16 = 0;
    words >> utf16;
    std::u32string run;
    for (uint32_t cp; words >> cp;) run.push_back(static_cast<char32_t>(cp)), beyondBmp += cp > 0xFFFF;
    const std::string utf8 = QString::fromUcs4(run.data(), static_cast<qsizetype>(run.size())).toStdString();
    Send<sel::TEViewSetText_t>(v, utf8.c_str(), true);
    ASSERT_EQ(TEViewText(v), utf8) << "run " << runs;
    int32_t length = -1;
    Send<sel::TEViewGetText_t>(v, nullptr, &length, true);
    EXPECT_EQ(length, utf16) << "run " << runs;
    char buffer[kTECFormSize];
    Send<sel::TEViewGetText_t>(v, buffer, &length, true);
    EXPECT_EQ(length, static_cast<int32_t>(utf8.size()));
    ++runs;
  }
  EXPECT_EQ(runs, 30);
  EXPECT_GT(beyondBmp, 0);
}

TEST_F(TextEditTest, TextFormsCutAtCodePointsAndReportTheWholeLength) {
  Obj w = Window();
  Obj v = Field(w);
  Send<sel::TEViewSetMaxLen_t>(v, 0);
  // 200 bytes in the length-byte form are set whole.
  std::string pform(1, static_cast<char>(200));
  pform += std::string(200, 'x');
  Send<sel::TEViewSetText_t>(v, pform.c_str(), false);
  EXPECT_EQ(TEViewText(v), std::string(200, 'x'));
  // A length byte past the data stops at the data's terminator.
  const char shortText[] = "\xC8" "abc";
  Send<sel::TEViewSetText_t>(v, shortText, false);
  EXPECT_EQ(TEViewText(v), "abc");
  // 300 two-byte letters: the C form cuts at 258 bytes (not 259, inside a
  // letter), the length-byte form at 254; both report 600.
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "\xC3\xA9";
  Send<sel::TEViewSetText_t>(v, longText.c_str(), true);
  char c[kTECFormSize];
  int32_t length = 0;
  Send<sel::TEViewGetText_t>(v, c, &length, true);
  EXPECT_EQ(length, 600);
  EXPECT_EQ(std::string(c), longText.substr(0, 258));
  char p[256];
  Send<sel::TEViewGetText_t>(v, p, &length, false);
  EXPECT_EQ(static_cast<uint8_t>(p[0]), 254);
  EXPECT_EQ(std::string(p + 1, 254), longText.substr(0, 254));
  EXPECT_EQ(TEViewText(v), longText);  // the whole text for callers that write it back
  // Invalid UTF-8 is taken in code page 1252; a 64 KiB C-form text is
  // kept up to the field's largest limit.
  Send<sel::TEViewSetText_t>(v, "caf\xE9 \x80", true);
  EXPECT_EQ(TEViewText(v), "caf\xC3\xA9 \xE2\x82\xAC");
  const std::string big(65536, 'z');
  Send<sel::TEViewSetText_t>(v, big.c_str(), true);
  EXPECT_EQ(TEViewText(v).size(), size_t(kTEMaxLimit));
  Send<sel::TEViewSetText_t>(v, nullptr, true);  // none changes nothing
  EXPECT_EQ(TEViewText(v).size(), size_t(kTEMaxLimit));
  Send<sel::TEViewSetText_t>(v, "", true);
  EXPECT_EQ(TEViewText(v), "");
}

TEST_F(TextEditTest, FlagsAlignmentLimitsAndSelection) {
  Obj w = Window();
  Obj digits = Field(w, kTEDigitsOnly | kTESunken | kTERight);
  QLineEdit* d = Edit(digits);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->hasFrame());
  EXPECT_TRUE(d->alignment() & Qt::AlignRight);
  QTest::keyClicks(d, "+1-2.5a");
  EXPECT_EQ(d->text(), QStringLiteral("+1-2.5"));
  // Clearing the digits flag lets letters in.
  Send<sel::TEViewSetFlags_t>(digits, kTESunken);
  QTest::keyClicks(d, "a");
  EXPECT_EQ(d->text(), QStringLiteral("+1-2.5a"));

  // Alignment changes keep the field, its text, selection and focus.
  Obj v = Field(w, 0);
  QLineEdit* e = Edit(v);
  EXPECT_FALSE(e->hasFrame());
  EXPECT_EQ(e->maxLength(), kTEDefaultMaxLen);
  Send<sel::TEViewSetText_t>(v, "alignment", true);
  Send<sel::TEViewSetSelection_t>(v, 2, 5);
  Send<sel::TEViewActivate_t>(v);
  EXPECT_TRUE(Send<sel::TEViewIsActive_t>(v));
  for (uint32_t a : {uint32_t(kTECenter), uint32_t(kTERight), uint32_t(kTELeft)}) {
    Send<sel::TEViewSetJustify_t>(v, a);
    EXPECT_EQ(Edit(v), e);
    EXPECT_EQ(Send<sel::TEViewGetFlags_t>(v) & kTEAlignMask, a);
    EXPECT_EQ(e->text(), QStringLiteral("alignment"));
    int16_t s = 0, t = 0;
    Send<sel::TEViewGetSelection_t>(v, &s, &t);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(t, 5);
    EXPECT_TRUE(MTEIsActive(TEViewControl(v)));
  }
  EXPECT_TRUE(e->alignment() & Qt::AlignLeft);
  for (uint32_t bad : {0u, 0x20u, 0xC0u, 0x1000u}) {
    Send<sel::TEViewSetJustify_t>(v, bad);
    EXPECT_EQ(Send<sel::TEViewGetFlags_t>(v) & kTEAlignMask, uint32_t(kTELeft));
  }
  // Limits: 0 and anything above 32,767 keep Qt's largest.
  for (auto [asked, applied] : std::vector<std::pair<int32_t, int>>{{0, 32767}, {40000, 32767}, {5, 5}, {-3, 32767}}) {
    Send<sel::TEViewSetMaxLen_t>(v, asked);
    EXPECT_EQ(e->maxLength(), applied) << asked;
  }
  // Selections are kept inside the text; (0, 32767) selects everything.
  Send<sel::TEViewSetMaxLen_t>(v, 0);
  Send<sel::TEViewSetText_t>(v, "selection", true);
  int16_t s = 0, t = 0;
  Send<sel::TEViewSetSelection_t>(v, -5, static_cast<int16_t>(32767));
  Send<sel::TEViewGetSelection_t>(v, &s, &t);
  EXPECT_EQ(s, 9);
  EXPECT_EQ(t, 9);
  Send<sel::DoSelectAll_t>(v, 0, 0);
  Send<sel::TEViewGetSelection_t>(v, &s, &t);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(t, 9);
  // Tips show after a second and again after a second.
  Send<sel::TEViewAddToolTip_t>(v, u"Type here");
  EXPECT_EQ(e->toolTip(), QStringLiteral("Type here"));
  EXPECT_EQ(e->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, e), kTEToolTipDelayMs);
  EXPECT_EQ(e->style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay, nullptr, e), kTEToolTipDelayMs);
}

// A field view class that records what reaches it.
struct Seen {
  std::vector<int32_t> keys;
  int presses = 0;
  bool firstResponderAtPress = false;
};
Seen* gSeen = nullptr;
void SeenKeyDown(Obj v, int32_t key) {
  if (gSeen) gSeen->keys.push_back(key);
  SendAs<sel::MRespKeyDown_t>(kClass_TextEditView, v, key);
}
int32_t SeenMouseDown(Obj v, MouseEvent* e) {
  if (gSeen) {
    ++gSeen->presses;
    gSeen->firstResponderAtPress = Send<sel::MWinGetFirstResponder_t>(Send<sel::MViewGetWindow_t>(v)) == v;
  }
  return SendAs<sel::MRespMouseDown_t>(kClass_TextEditView, v, e);
}

TEST_F(TextEditTest, ClicksAndKeysReachTheViewAndSetChanged) {
  ScopedTestClass seenClass{112, {"TestSeenField", kClass_TextEditView, kTextEditViewSize, 0, nullptr, nullptr}};
  SetMethod<sel::MRespKeyDown_t>(seenClass, &SeenKeyDown);
  SetMethod<sel::MRespMouseDown_t>(seenClass, &SeenMouseDown);
  Seen seen;
  gSeen = &seen;
  Obj w = Window();
  Obj other = Field(w);
  // The recording view: frame (10, 20)-(210, 60), its field over the
  // lower 20 units only.
  Obj v = NewTextEditViewWith(seenClass, R(10, 20, 210, 60), R(0, 0, 200, 20), kTESunken);
  MViewAddSubview(Send<sel::MWinGetContentView_t>(w), v);
  Send<sel::MWinBecomeKey_t>(w);
  QWidget* host = WindowHost(w);
  host->show();
  Send<sel::MWinSetFirstResponder_t>(w, other);
  ASSERT_EQ(Send<sel::MWinGetFirstResponder_t>(w), other);
  QLineEdit* e = Edit(v);
  Send<sel::TEViewSetText_t>(v, "abcdef", true);
  Send<sel::TEViewSetSelection_t>(v, 0, 0);
  QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() - 2, e->height() / 2));
  EXPECT_EQ(seen.presses, 1);
  EXPECT_TRUE(seen.firstResponderAtPress);
  EXPECT_EQ(Send<sel::MWinGetFirstResponder_t>(w), v);
  EXPECT_TRUE(Send<sel::TEViewIsActive_t>(v));
  EXPECT_FALSE(Send<sel::TEViewIsActive_t>(other));
  EXPECT_EQ(e->cursorPosition(), 6);  // the field took the click too
  // A press inside the view but outside the edit bounds is not the view's.
  MouseEvent outside;
  outside.x = FixedFromInt(20);
  outside.y = FixedFromInt(50);
  EXPECT_EQ(SendAs<sel::MRespMouseDown_t>(kClass_TextEditView, v, &outside), 0);
  MouseEvent inside;
  inside.x = FixedFromInt(20);
  inside.y = FixedFromInt(30);
  EXPECT_NE(SendAs<sel::MRespMouseDown_t>(kClass_TextEditView, v, &inside), 0);

  // Keys go into the field and on to the view.
  EXPECT_FALSE(Send<sel::TEViewHasChanged_t>(v));
  QTest::keyClicks(e, "gh");
  QTest::keyClick(e, Qt::Key_Left);
  EXPECT_EQ(e->text(), QStringLiteral("abcdefgh"));
  EXPECT_EQ(seen.keys, (std::vector<int32_t>{'g', 'h', kKeyCodeOffset + kKeyLeft}));
  EXPECT_TRUE(Send<sel::TEViewHasChanged_t>(v));
  // Set text lowers the flag; cut, paste and delete raise it.
  struct Step {
    const char* name;
    Selector selector;
  };
  for (const Step& step : {Step{"cut", sel::TEViewCut}, Step{"paste", sel::TEViewPaste}, Step{"delete", sel::TEViewDelete}}) {
    Send<sel::TEViewSetText_t>(v, "clipboard", true);
    EXPECT_FALSE(Send<sel::TEViewHasChanged_t>(v));
    Send<sel::TEViewSetSelection_t>(v, 0, 4);
    using Fn = void (*)(Obj);
    reinterpret_cast<Fn>(MethodLookup(ObjectGetClass(v), step.selector))(v);
    EXPECT_TRUE(Send<sel::TEViewHasChanged_t>(v)) << step.name;
  }
  Send<sel::TEViewSetText_t>(v, "copy me", true);
  Send<sel::TEViewSetSelection_t>(v, 0, 4);
  Send<sel::TEViewCopy_t>(v);
  EXPECT_FALSE(Send<sel::TEViewHasChanged_t>(v));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy"));
  Send<sel::TEViewSetSelection_t>(v, 7, 7);
  Send<sel::TEViewPaste_t>(v);
  EXPECT_EQ(TEViewText(v), "copy mecopy");
  // Resigning key deactivates every field of the modal window.
  Send<sel::MWinResignKey_t>(w);
  EXPECT_FALSE(Send<sel::TEViewIsActive_t>(v));
  gSeen = nullptr;
  Drop(v);  // before its test class goes
}

QWidget* gMetricsWidget = nullptr;

TEST_F(TextEditTest, AMetricsTextViewKeepsItsFieldInItsOwnWidget) {
  // A stand-in for the metrics window's sample line: its own control
  // widget inside the host, at host pixel (40, 30).
  ScopedTestClass metrics{kClass_MetricsTextView,
                          {"MetricsTextView", kClass_TextEditView, kTextEditViewSize, 0, nullptr, nullptr}};
  SetMethod<sel::MCtrlGetHandle_t>(metrics, [](Obj) -> void* { return gMetricsWidget; });
  Obj w = Window();
  QWidget widget(WindowHost(w));
  widget.setGeometry(40, 30, 250, 60);
  gMetricsWidget = &widget;
  Obj v = NewTextEditViewWith(metrics, R(10, 100, 210, 130), R(50, 5, 150, 25), 0);
  MViewAddSubview(Send<sel::MWinGetContentView_t>(w), v);
  Send<sel::MWinBecomeKey_t>(w);
  ASSERT_TRUE(Edit(v));
  EXPECT_EQ(Edit(v)->parentWidget(), &widget);
  EXPECT_EQ(Edit(v)->geometry(), QRect(60 - 40, 75 - 30, 100, 20));
  Drop(v);  // the field goes with it, before the widget
  gMetricsWidget = nullptr;
}

QMdiArea* gArea = nullptr;

TEST_F(TextEditTest, FocusTakenByTheMdiAreaComesBack) {
  QMdiArea area;
  gArea = &area;
  WindowAppHooks saved = CurrentWindowAppHooks(), hooks = saved;
  hooks.mdiArea = [] { return static_cast<QWidget*>(gArea); };
  SetWindowAppHooks(hooks);
  Obj w = Window();
  QWidget* host = WindowHost(w);
  area.addSubWindow(host);
  area.show();
  host->show();
  area.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
  Obj v = Field(w);
  Send<sel::TEViewActivate_t>(v);
  QApplication::processEvents();
  ASSERT_TRUE(Edit(v)->hasFocus());
  area.setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_TRUE(Edit(v)->hasFocus());
  // Another field may take it.
  Obj other = Field(w);
  Send<sel::TEViewActivate_t>(other);
  QApplication::processEvents();
  EXPECT_TRUE(Edit(other)->hasFocus());
  Drop(v);
  Drop(other);
  CatchFailure([&] { Send<sel::MWinClose_t>(w); });
  SetWindowAppHooks(saved);
  gArea = nullptr;
}

TEST_F(TextEditTest, ViewTreePerformReachesEveryViewDepthFirst) {
  Obj w = Window();
  Obj content = Send<sel::MWinGetContentView_t>(w);
  Obj outer = NewMViewWith(kClass_MView, R(0, 0, 300, 150));
  MViewAddSubview(content, outer);
  Obj a = Field(w, 0, false);
  Send<sel::MViewRemoveFromSuperview_t>(a);
  MViewAddSubview(outer, a);
  Obj b = Field(w, 0, false);
  ViewTreePerform(content, sel::MViewBecomeKey);
  EXPECT_TRUE(Send<sel::TEViewAllocated_t>(a));
  EXPECT_TRUE(Send<sel::TEViewAllocated_t>(b));
  ViewTreePerform(nullptr, sel::MViewBecomeKey);
}

TEST_F(TextEditTest, ModalWindowRunEndsWithTheStopCode) {
  Obj w = Send<sel::NewModalWindow_t>(kClass_ModalWindow);
  windows_.push_back(ObjectHandle(w));
  EXPECT_TRUE(ObjectIsKindOf(w, kClass_ApexWindow));
  QTimer::singleShot(0, [] { StopModal(7); });
  EXPECT_EQ(RunModal(w), 7);
  EXPECT_EQ(WindowHost(w)->windowModality(), Qt::ApplicationModal);
}

TEST_F(TextEditTest, BeforeTheWindowWasKeyTheViewIgnoresTextAndKeepsBounds) {
  Obj w = Window();
  Obj v = Field(w, kTESunken, false);
  EXPECT_FALSE(Send<sel::TEViewAllocated_t>(v));
  Send<sel::TEViewSetText_t>(v, "lost", true);
  char buffer[kTECFormSize] = "junk";
  int32_t length = 7;
  Send<sel::TEViewGetText_t>(v, buffer, &length, true);
  EXPECT_EQ(std::string(buffer), "");
  EXPECT_EQ(length, 0);
  int16_t s = 11, e = 12;
  Send<sel::TEViewGetSelection_t>(v, &s, &e);
  EXPECT_EQ(s, 11);
  EXPECT_EQ(e, 12);
  EXPECT_FALSE(Send<sel::TEViewIsActive_t>(v));
  EXPECT_EQ(Send<sel::TEViewGetFlags_t>(v), uint32_t(kTESunken));
  Send<sel::TEViewCut_t>(v);
  Send<sel::MRespKeyDown_t>(v, 'x');
  EXPECT_FALSE(Send<sel::TEViewHasChanged_t>(v));
  MouseEvent press;
  EXPECT_EQ(Send<sel::MRespMouseDown_t>(v, &press), 0);
  // Bounds set now are where the field is made: 100 x 20 at view (50, 5),
  // the view at window (10, 100), so host pixels (60, 200 - 125).
  const FixRect bounds = R(50, 5, 150, 25);
  Send<sel::TEViewSetEditBounds_t>(v, &bounds);
  Send<sel::TEViewSetMaxLen_t>(v, 12);
  Send<sel::MWinBecomeKey_t>(w);
  ASSERT_TRUE(Send<sel::TEViewAllocated_t>(v));
  EXPECT_EQ(Edit(v)->geometry(), QRect(60, 75, 100, 20));
  EXPECT_EQ(Edit(v)->maxLength(), 12);
  EXPECT_EQ(Edit(v)->parentWidget(), WindowHost(w));
  EXPECT_EQ(TEViewText(v), "");
}

}  // namespace
}  // namespace kip::testing
