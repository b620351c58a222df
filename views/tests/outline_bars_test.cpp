// The outline window's bars and the layers palette on hosted offscreen
// windows: the information bar's readouts and texts, the lock bar's
// buttons, states and help, and the palette's facts, sizes and focus.
#include <QLocale>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <cstring>
#include <memory>

#include "kip/app/controls.h"
#include "kip/app/core_services.h"
#include "kip/app/preferences.h"
#include "kip/platform/number_date_text.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/view.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/value_classes.h"
#include "kip/views/document_window.h"
#include "kip/views/info_view.h"
#include "kip/views/layer_window.h"
#include "kip/views/layers.h"
#include "kip/views/lock_view.h"
#include "kip/views/tool_protocol.h"
#include "kip/testing/fixed_number.h"
#include "support/views_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// Fixture for the bar tests. The em size and the user em are global, so they are saved here and
// both set to 1000. Font-unit readouts then show the numbers the tests pass in, and a test that
// needs a real conversion sets its own pair.
class BarsTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    PortInit(33);
    InstallInfoViewClass();
    InstallLockViewClass();
    // Read the current pair before overwriting it, because TearDown writes these two values back.
    em_ = EmScaleGetEm();
    userEm_ = EmScaleGetUserEm();
    EmScaleSetEm(FixedFromInt(1000));
    EmScaleSetUserEm(FixedFromInt(1000));
    QLocale::setDefault(QLocale::c());
  }
  // Windows are freed first, while the port and the base fixture are still up; PortEnd comes last.
  // The locale is reset here too, which covers a test that stops early after switching to German.
  void TearDown() override {
    for (Obj w : windows_) ObjectFree(w);
    QLocale::setDefault(QLocale::c());
    EmScaleSetPair(em_, userEm_);
    ViewsTest::TearDown();
    PortEnd();
  }
  // A bar of the class in a hosted window of the size; answers the bar.
  Obj Bar(ClassIndex cls, int width, int height) {
    // The window goes on windows_ for TearDown to free. The caller gets just the bar, which fills
    // the content view from its lower left corner.
    Obj w = NewHostedWindow(kClass_MWindow, width, height);
    windows_.push_back(w);
    Obj v = NewMViewWith(cls, FixRect{0, 0, F(width), F(height)});
    MViewAddSubview(Send<sel::MWinGetContentView_t>(w), v);
    return v;
  }
  // Windows to free in TearDown. The palette tests push their palettes here as well, so those must
  // not be freed by the test itself.
  std::vector<Obj> windows_;
  Fixed em_ = 0, userEm_ = 0;
};

// Puts a class's method slot back as it was.
class MethodSlot {
 public:
  // Reads the slot's method and kind at construction, so the object must be declared before the
  // SetMethod call that replaces the method.
  MethodSlot(ClassIndex cls, Selector sel)
      : cls_(cls), sel_(sel), method_(ClassMethodAt(cls, sel)), kind_(ClassMethodKind(cls, sel)) {}
  // Writes back method and kind together when the scope ends, including after a failed ASSERT, so
  // a replacement does not leak into later tests.
  ~MethodSlot() { ClassSetMethodRaw(cls_, sel_, method_, kind_); }

 private:
  ClassIndex cls_;
  Selector sel_;
  Method method_;
  MethodKind kind_;
};

// ---- the information bar ----
TEST_F(BarsTest, LayoutCentresValuesUnderTheirIconsAndRefusesDamagedResources) {
  // Fields 18 and 23 are centred with integer arithmetic. Icon 2 spans 39 to 70, so its middle is
  // 54, and half of the width 94 is 47, which puts field 18 at 7. Field 23 gets 501 - 24 = 477.
  const InfoLayout& l = InfoViewLayout();
  EXPECT_EQ(l[2].left, 39);
  EXPECT_EQ(l[18].left, (39 + 70) / 2 - 94 / 2);  // position under icon 2
  EXPECT_EQ(l[18].right - l[18].left, 94);
  EXPECT_EQ(l[23].left, (486 + 517) / 2 - 48 / 2);
  EXPECT_EQ(l[30].left, 0);  // the grey bar keeps its place
  EXPECT_EQ(l[30].right, 2048);
  // Starts as a copy of the good layout, so the last check can tell whether a refused parse wrote
  // into its output.
  InfoLayout out = l;
  auto bytes = InfoDefaultLayoutBytes();
  EXPECT_FALSE(InfoParseLayout(std::span(bytes).first(309), &out));  // short
  bytes[9] = 7;                                                      // an unknown kind
  // The span has its full length again, so here the refusal must come from the changed kind byte
  // and not from the size.
  EXPECT_FALSE(InfoParseLayout(bytes, &out));
  EXPECT_EQ(out[2].left, 39);  // untouched
}

TEST_F(BarsTest, NumbersAreTrimmedAndUseTheLocalesSeparator) {
  // One decimal is kept and a trailing zero dropped. The value -0.04 rounds to zero and must lose
  // its minus sign. The exact tie -12.25 goes to the even digit, -12.2, while 0.05 is stored
  // slightly above its decimal value and gives 0.1.
  struct Case {
    double v;
    char32_t dec;
    const char* text;
  } cases[] = {{3, U'.', "3"},          {2.5, U'.', "2.5"},    {12.5, U',', "12,5"}, {-0.04, U'.', "0"},
               {-12.25, U'.', "-12.2"}, {300, U'.', "300"},    {0.05, U'.', "0.1"},  {32767, U'.', "32767"},
               {-2000.5, U',', "-2000,5"}};
  for (const Case& c : cases) EXPECT_EQ(InfoFormatNumber(c.v, c.dec), c.text) << c.v;
}

TEST_F(BarsTest, ReadoutsShowTheirFieldsAndValues) {
  Obj v = Bar(kClass_InfoView, 600, 54);
  EXPECT_EQ(InfoViewFlags(v) & 1, 1u);
  EXPECT_EQ(InfoViewItem(v, 0), 14);
  EXPECT_EQ(InfoViewItem(v, 15), 17);
  // One selected point: fields 19 to 21 show it; two leave them blank.
  Send<sel::InfoViewStoreSelInfo_t>(v, int16_t{1}, int16_t{38}, F(12.5), F(300), F(2.5), F(0));
  Send<sel::TIShowPosition_t>(v, F(15.5), F(310));
  // The mask has one bit per icon or field. 0x1FC01FC sets bits 2 to 8 (the icons) and 18 to 24
  // (the values under them), which is the resting readout.
  EXPECT_EQ(InfoViewShown(v), 0x1FC01FCu);
  EXPECT_EQ(InfoViewFieldText(v, 18), "15.5, 310");
  EXPECT_EQ(InfoViewFieldText(v, 19), "12.5, 300");
  // Fields 20 to 22 are differences. Cursor minus point is 15.5 - 12.5 and 310 - 300, giving "3,
  // 10". Point minus the second stored pair (2.5, 0) is "10, 300", and cursor minus that pair is
  // "13, 310".
  EXPECT_EQ(InfoViewFieldText(v, 20), "3, 10");
  EXPECT_EQ(InfoViewFieldText(v, 21), "10, 300");
  EXPECT_EQ(InfoViewFieldText(v, 22), "13, 310");
  EXPECT_EQ(InfoViewFieldText(v, 23), "38");
  EXPECT_EQ(InfoViewFieldText(v, 24), "1");
  EXPECT_EQ(InfoViewFieldText(v, 25), "");  // not part of this readout
  // With a count of 2 there is no single point to describe, so the fields that depend on it go
  // blank while the count itself still shows.
  Send<sel::InfoViewStoreSelInfo_t>(v, int16_t{2}, int16_t{38}, F(12.5), F(300), F(0), F(0));
  for (int f : {19, 20, 21}) EXPECT_EQ(InfoViewFieldText(v, f), "") << f;
  EXPECT_EQ(InfoViewFieldText(v, 24), "2");
  // German separators.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Nothing was sent since the locale changed, so the text must be built when it is asked for. A
  // decimal comma also turns the separator between the two numbers into a semicolon.
  EXPECT_EQ(InfoViewFieldText(v, 18), "15,5; 310");
  QLocale::setDefault(QLocale::c());

  // 32767.0 as x keeps the position.
  Send<sel::TIShowPosition_t>(v, kInfoNoPosition, kInfoNoPosition);
  EXPECT_EQ(InfoViewPosition(v), (FixPoint{F(15.5), F(310)}));

  // Distances: a drag to the lower left is negative without the angle,
  // positive with it; the angle in degrees.
  Send<sel::TIShowPositionDist_t>(v, F(-30), F(-40), F(0), F(0));
  // The offset from the second pair to the first is (-30, -40), whose length is 50. This readout
  // also leaves field 26, the angle, hidden.
  EXPECT_EQ(InfoViewFieldText(v, 25), "-50");
  EXPECT_TRUE(InfoViewShown(v) & (1u << 25));
  EXPECT_FALSE(InfoViewShown(v) & (1u << 26));
  Send<sel::TIShowPositionDistAngle_t>(v, F(-30), F(-40), F(0), F(0));
  EXPECT_EQ(InfoViewFieldText(v, 25), "50");
  // The angle is that of (-30, -40) seen from the second pair: atan2(-40, -30) is -126.87 degrees,
  // shown as -126.9.
  EXPECT_EQ(InfoViewFieldText(v, 26), "-126.9");
  // Points 2,000 units apart and a distance past the 16.16 range.
  Send<sel::TIShowPositionDistAngle_t>(v, F(1000), F(1000), F(-1000), F(-1000));
  // Both differences are 2000, so the length is 2828.43. Their squares are far outside 16.16, so
  // the length can't be computed in plain Fixed arithmetic.
  EXPECT_EQ(InfoViewFieldText(v, 25), "2828.4");
  Send<sel::TIShowPositionDist_t>(v, F(32000), F(32000), F(-32000), F(-32000));
  // Each coordinate fits 16.16, but the differences of 64000 do not. The true length is about
  // 90510 and the readout stops at 32767.
  EXPECT_EQ(InfoViewFieldText(v, 25), "32767");

  Send<sel::TIShowPositionSize_t>(v, F(1), F(2), F(120), F(45.5));
  // The size readout uses icons 0 to 2 with fields 16 to 18, so the bits of the resting readout
  // must be gone.
  EXPECT_EQ(InfoViewShown(v), (1u << 0) | (1u << 1) | (1u << 2) | (1u << 16) | (1u << 17) | (1u << 18));
  EXPECT_EQ(InfoViewFieldText(v, 16), "120");
  EXPECT_EQ(InfoViewFieldText(v, 17), "45.5");
  Send<sel::TIShowDoubleAngle_t>(v, F(99), F(99), F(5), F(6), F(30), F(45));
  // The last argument lands in field 16 and the one before it in field 17. The distinct values 30
  // and 45 catch a swap, and the 99s would show up if the first pair were taken for the position.
  EXPECT_EQ(InfoViewFieldText(v, 16), "45");
  EXPECT_EQ(InfoViewFieldText(v, 17), "30");
  EXPECT_EQ(InfoViewFieldText(v, 18), "5, 6");

  // The scale flag shows icon 162, else 154.
  Send<sel::TIShowCenterScale_t>(v, F(10), F(20), F(1), F(2), F(1.5), F(0.5), true);
  EXPECT_EQ(InfoViewItem(v, 2) + kInfoIconBase, 162);
  EXPECT_EQ(InfoViewFieldText(v, 27), "10, 20");
  EXPECT_EQ(InfoViewFieldText(v, 28), "1.5");
  Send<sel::TIShowCenterScale_t>(v, F(10), F(20), F(1), F(2), F(1.5), F(0.5), false);
  EXPECT_EQ(InfoViewItem(v, 2) + kInfoIconBase, 154);
  Send<sel::TIShowCenterAngle_t>(v, F(10), F(20), F(1), F(2), F(90));
  EXPECT_EQ(InfoViewFieldText(v, 26), "90");
  // Place 2 changes its picture with the readout, so the angle readout must replace the scale
  // picture left there by the call before.
  EXPECT_EQ(InfoViewItem(v, 2), 8);

  // A resize shows the resting readout and keeps the position.
  Send<sel::TIShowPosition_t>(v, F(7), F(8));
  Send<sel::TIShowCenterAngle_t>(v, F(10), F(20), F(7), F(8), F(90));
  Send<sel::MViewSizeTo_t>(v, F(500), F(54));
  // The angle readout was showing just before the resize, so the resting mask proves that the
  // resize switched it back.
  EXPECT_EQ(InfoViewShown(v), 0x1FC01FCu);
  EXPECT_EQ(InfoViewPosition(v), (FixPoint{F(7), F(8)}));
}

TEST_F(BarsTest, ReadoutsInFontUnitsFollowTheUserEm) {
  Obj v = Bar(kClass_InfoView, 600, 54);
  // The em pair changes after the bar exists, so the readouts must use the current values. The
  // factor is 2048 / 125 = 16.384, which turns 125 into 2048 and 62.5 into 1024.
  EmScaleSetEm(FixedFromInt(125));
  EmScaleSetUserEm(FixedFromInt(2048));
  Send<sel::InfoViewStoreSelInfo_t>(v, int16_t{0}, int16_t{0}, 0, 0, 0, 0);
  Send<sel::TIShowPosition_t>(v, F(125), F(62.5));
  EXPECT_EQ(InfoViewFieldText(v, 18), "2048, 1024");
  Send<sel::TIShowPositionSize_t>(v, 0, 0, F(125), F(125));
  EXPECT_EQ(InfoViewFieldText(v, 16), "2048");  // kind 6: font units
  Send<sel::TIShowCenterScale_t>(v, 0, 0, 0, 0, F(2), F(2), false);
  // A scale factor is a plain ratio. Converted like a length, 2 would come out as 32.8.
  EXPECT_EQ(InfoViewFieldText(v, 28), "2");  // kind 5: as it is
}

TEST_F(BarsTest, InfoBarPaintsItsFieldsAndHelp) {
  Obj v = Bar(kClass_InfoView, 600, 54);
  Send<sel::InfoViewStoreSelInfo_t>(v, int16_t{1}, int16_t{4}, F(100), F(200), 0, 0);
  Send<sel::TIShowPosition_t>(v, F(1), F(2));
  const int64_t before = InfoViewPaintCount();
  // CatchFailure turns a failure raised while painting into a test failure that reports its code.
  const CaughtFailure f = CatchFailure([&] { Send<sel::MViewDisplay_t>(v, nullptr, 0); });
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_GT(InfoViewPaintCount(), before);
  const QImage image = CanvasImage(Send<sel::MWinGetCanvas_t>(Send<sel::MViewGetWindow_t>(v)))->copy();
  // The alpha byte is masked off here and in the pixel test below, so just the colour decides what
  // counts as ink.
  const QRgb face = QGuiApplication::palette().color(QPalette::Button).rgb() & 0xFFFFFF;
  // Ink in the selected point's value (field 19 under icon 3), none in the
  // hidden distance field's place right of the counts.
  const InfoField k = InfoViewLayout()[19];
  int ink = 0;
  // Layout coordinates run upwards from the bar's lower edge and image rows run downwards, so a
  // layout y becomes row 54 - y and the field's top gives the first row.
  for (int y = 54 - k.top; y < 54 - k.bottom; ++y)
    for (int x = k.left; x < k.right; ++x) ink += (image.pixel(x, y) & 0xFFFFFF) != face;
  EXPECT_GT(ink, 10);
  // Help over icons 2..8 (each reaching 13 pixels below), none elsewhere.
  const char16_t* help = Send<sel::GetHelpString_t>(v, F(40), F(30));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(QString::fromStdU16String(help), "Displays the cursor location, with respect to the origin.");
  help = Send<sel::GetHelpString_t>(v, F(540), F(14));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(QString::fromStdU16String(help), "Displays the number of selected control points.");
  EXPECT_EQ(Send<sel::GetHelpString_t>(v, F(590), F(30)), nullptr);
  // The same x as the first hit but lower down: 30 is over the icon, 5 is below its help area.
  EXPECT_EQ(Send<sel::GetHelpString_t>(v, F(40), F(5)), nullptr);
}

TEST_F(BarsTest, TrackingFactsReachTheToolsFeedback) {
  Obj v = Bar(kClass_InfoView, 600, 54);
  MethodSlot slot(kClass_MString, sel::ToolInfoFeedback);
  // A plain string object plays the tool here, so the method is set on the string class. The
  // lambda captures nothing because a method slot holds a plain function.
  SetMethod<sel::ToolInfoFeedback_t>(kClass_MString, [](Obj, Obj view, Obj fact) {
    if (fact == InternMName("TrackMoved")) Send<sel::TIShowPositionSize_t>(view, F(3), F(4), F(10), F(20));
  });
  Obj tool = NewMStringValue("tool");
  // The bar hands the fact on to the tool, passing itself as the view, and the tool answers by
  // calling back one of the bar's readouts. The position 3, 4 and the height 20 can have come from
  // nowhere else.
  Send<sel::InfoReceiver_t>(v, InternMName("TrackMoved"), tool);
  EXPECT_EQ(InfoViewPosition(v), (FixPoint{F(3), F(4)}));
  EXPECT_EQ(InfoViewFieldText(v, 17), "20");
  Send<sel::InfoReceiver_t>(v, InternMName("TrackEnd"), nullptr);  // no tool: a repaint only
  ObjectRelease(tool);
}

// ---- the lock bar ----
struct Performed {
  std::vector<std::string> names;
};
// The replacement methods below can't capture, so they reach the running test's record through
// this pointer. It is valid only while that test's local record lives.
Performed* gPerformed = nullptr;


TEST_F(BarsTest, LockBarPerformsOnPressAndReleaseInOneBarOnly) {
  Performed performed;
  gPerformed = &performed;
  // The lock bar's commands are performed by the application object, so the replacements go into
  // that object's class, after the three slots have been saved.
  const ClassIndex app = ApplicationObject()->classIndex;
  MethodSlot s1(app, sel::DoToggleClockwise), s2(app, sel::DoToggleLock), s3(app, sel::DoToggleInfoVisible);
  SetMethod<sel::DoToggleClockwise_t>(app, [](Obj, int32_t, int16_t) { gPerformed->names.push_back("clock"); });
  SetMethod<sel::DoToggleLock_t>(app, [](Obj, int32_t, int16_t) { gPerformed->names.push_back("lock"); });
  SetMethod<sel::DoToggleInfoVisible_t>(app, [](Obj, int32_t, int16_t) { gPerformed->names.push_back("info"); });
  Obj v = Bar(kClass_LockView, 42, 16);
  MouseEvent e;
  // Presses and releases at separate places. In the bar of 42 by 16, the x values 5, 20 and 35
  // fall in the first, second and third button, and y 8 is half the height.
  const auto click = [&](double downX, double upX, double upY = 8) {
    e.x = F(downX);
    e.y = F(8);
    Send<sel::MRespMouseDown_t>(v, &e);
    Send<sel::MRespMouseUp_t>(v, F(upX), F(upY));
  };
  // No known direction: the direction button does nothing and shows blank.
  click(5, 5);
  EXPECT_EQ(LockViewIcon(v, 0), 308);
  EXPECT_EQ(LockViewFallback(v, 0), " ");
  click(20, 20);
  click(35, 35);
  click(35, 60);        // released outside every cell
  click(20, 20, 40);    // above the bar
  Send<sel::MRespMouseUp_t>(v, F(20), F(8));  // a release without a press
  // Two names from five clicks and a lone release: a command needs a press on a button and a
  // release inside the bar, and the direction button needs a known direction.
  EXPECT_EQ(performed.names, (std::vector<std::string>{"lock", "info"}));
  Send<sel::SetClockInfo_t>(v, true, true);
  // The first flag says that a direction is known, the second which one it is. The same click at 5
  // that did nothing before now performs its command.
  EXPECT_EQ(LockViewIcon(v, 0), 306);
  EXPECT_EQ(LockViewFallback(v, 0), "<");
  click(5, 5);
  EXPECT_EQ(performed.names.back(), "clock");
  Send<sel::SetClockInfo_t>(v, true, false);
  EXPECT_EQ(LockViewFallback(v, 0), ">");
  // The record is a local of this test, so the pointer is cleared before it goes.
  gPerformed = nullptr;
}

TEST_F(BarsTest, LockBarRedisplaysOnlyOnChangeAndHasHelpPerButton) {
  Obj v = Bar(kClass_LockView, 42, 16);
  // The counter runs on across bars and tests, so the checks compare it with its value at the
  // start.
  const int64_t start = LockViewRedisplayCount();
  Send<sel::SetLockInfo_t>(v, true);
  Send<sel::SetInfoVisible_t>(v, true);
  EXPECT_EQ(LockViewRedisplayCount(), start + 2);
  EXPECT_EQ(LockViewFallback(v, 1), "L");
  EXPECT_EQ(LockViewFallback(v, 2), "I");
  Send<sel::SetLockInfo_t>(v, true);
  Send<sel::SetInfoVisible_t>(v, true);
  // No known direction is the state a new bar starts in, so this counts as no change even though
  // it was not sent before.
  Send<sel::SetClockInfo_t>(v, false, false);
  EXPECT_EQ(LockViewRedisplayCount(), start + 2);  // equal states
  Send<sel::SetLockInfo_t>(v, false);
  EXPECT_EQ(LockViewFallback(v, 1), "U");
  EXPECT_EQ(LockViewIcon(v, 1), 310);
  EXPECT_EQ(LockViewHelpKey(F(3)), "Path direction control");
  // 14 is the first x of the second button and 42 the first one past the bar, so a button includes
  // its left edge and excludes its right.
  EXPECT_EQ(LockViewHelpKey(F(14)), "Keyboard lock");
  EXPECT_EQ(LockViewHelpKey(F(41)), "Info bar visibility");
  EXPECT_EQ(LockViewHelpKey(F(42)), "");
  EXPECT_EQ(LockViewHelpText(F(3)), "Reverses the direction of the selected paths.");
  EXPECT_NE(LockViewHelpText(F(20)).find("\n\nHint: The Enter key"), std::string::npos);
  EXPECT_EQ(LockViewHelpText(F(20)).find("Quick Reference"), std::string::npos);
  ASSERT_NE(Send<sel::GetHelpString_t>(v, F(30), F(5)), nullptr);
  const CaughtFailure f = CatchFailure([&] { Send<sel::MViewDisplay_t>(v, nullptr, 0); });
  EXPECT_FALSE(f.failed);
  // The fallback characters' face is the icon face of string list 105.
  LoadStartupFaceNames();
  EXPECT_EQ(LockViewFaceName(), "IconFont");  // the program's resources
  // The face name is held from the last LoadStartupFaceNames call, so each change of the reader
  // needs another load before it shows.
  SetIndStringReader([](int16_t list, int16_t index) { return list == 105 && index == 2 ? std::string("Glyphs") : std::string(); });
  LoadStartupFaceNames();
  EXPECT_EQ(LockViewFaceName(), "Glyphs");
  SetIndStringReader(nullptr);
  LoadStartupFaceNames();
  EXPECT_EQ(LockViewFaceName(), "IconFont");  // none: the built-in name
  // The reader and the loaded name outlive this test, so the program's services are installed
  // again and the names reloaded from them.
  InstallAppServices();
  LoadStartupFaceNames();
}

// ---- the layers palette ----
class PaletteTest : public BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    // Saved before SetMethod replaces the receiver below. It is held by pointer so that TearDown
    // can choose the moment it is restored.
    slot_ = std::make_unique<MethodSlot>(ApplicationObject()->classIndex, sel::LayerReceiver);
    InstallLayerWindowClass();
    for (const char* n : {"SelectedLayer", "LayerInfoChanged", "LayerWinVisible", "KeyViewType"})
      BBRequestAdd(AppBaseBlackBoard(), InternMName(n), ApplicationObject(), sel::LayerReceiver);
    SetMethod<sel::LayerReceiver_t>(ApplicationObject()->classIndex, [](Obj, Obj fact, Obj value) {
      // Each fact is recorded as "name=value", with the text for a string value and the number
      // otherwise, so a test can compare the whole sequence, order and count included.
      if (gFacts) gFacts->push_back(std::string(MStrView(fact)) + "=" + (value && ObjectIsKindOf(value, kClass_MString) ? std::string(MStrView(value)) : std::to_string(NumberGetInteger(value))));
    });
    facts_.clear();
    gFacts = &facts_;
  }
  // Recording stops first, so facts posted during the teardown are not written down. The requests
  // go before the slot is restored, and the windows are freed last by the base fixture.
  void TearDown() override {
    gFacts = nullptr;
    BBRequestRemove(AppBaseBlackBoard(), nullptr, ApplicationObject());
    slot_.reset();
    BarsTest::TearDown();
  }
  std::unique_ptr<MethodSlot> slot_;
  static inline std::vector<std::string>* gFacts = nullptr;
  std::vector<std::string> facts_;
};

TEST_F(PaletteTest, ShownOnlyForKeyOutlineViewsAndClosingPostsNo) {
  QWidget frame;
  frame.show();
  frame.activateWindow();
  Obj w = NewLayerWindows();
  windows_.push_back(w);
  QWidget* outer = WindowOuter(w);
  ASSERT_NE(outer, nullptr);
  EXPECT_TRUE(outer->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_EQ(PeekFact(InternMName("LayerWin")), w);
  EXPECT_FALSE(outer->isVisible());  // no key outline view yet
  PostFact(InternMName("KeyViewType"), InternMName("OutlineView"));
  EXPECT_TRUE(outer->isVisible());
  PostFact(InternMName("KeyViewType"), InternMName("FontView"));
  EXPECT_FALSE(outer->isVisible());
  PostFact(InternMName("KeyViewType"), InternMName("OutlineView"));
  // Closing hides the palette and posts "No" but keeps the window alive: the "Yes" posted below
  // shows the same window again, and TearDown still frees it.
  Send<sel::MWinClose_t>(w);
  EXPECT_EQ(PeekFact(InternMName("LayerWinVisible")), InternMName("No"));
  EXPECT_FALSE(outer->isVisible());
  PostFact(InternMName("LayerWinVisible"), InternMName("Yes"));
  EXPECT_TRUE(outer->isVisible());
  // The palette takes the size its list asks for (the list sizes it to
  // show every layer): nothing snaps it to rows or holds it larger.
  FixPoint size{F(120), F(50)};
  Send<sel::MWinCheckSize_t>(w, &size);
  // The size is passed by pointer and could be adjusted in place, so an unchanged 50 means that no
  // rounding to rows took place.
  EXPECT_EQ(size.y, F(50));
  FixPoint mn, mx;
  Send<sel::MWinGetResizeLimits_t>(w, &mn, &mx);
  EXPECT_LE(mn.x, F(90));
  EXPECT_LE(mn.y, F(40));
  EXPECT_GE(mx.x, mn.x);
  EXPECT_GE(mx.y, mn.y);
}

TEST_F(PaletteTest, ClicksPostOneFactEachAndLeaveTheFocus) {
  QWidget frame;
  frame.show();
  frame.activateWindow();
  frame.setFocus();
  Obj w = NewLayerWindows();
  windows_.push_back(w);
  PostFact(InternMName("KeyViewType"), InternMName("OutlineView"));
  Obj view = LayerWinView(w);
  ASSERT_NE(view, nullptr);
  QTreeWidget* t = Send<sel::MLCGetList_t>(view);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->topLevelItemCount(), 4);
  EXPECT_EQ(t->topLevelItem(3)->text(0), "Hints");
  Obj layers = LayerViewLayers(view);
  // Showing the palette has already recorded a "KeyViewType" fact, so the list is emptied to leave
  // just what the click posts.
  facts_.clear();
  // A name click moves the active flag and posts "SelectedLayer" only.
  QTreeWidgetItem* hints = t->topLevelItem(3);
  const QRect r = t->visualItemRect(hints);
  // Five pixels inside the right end of the row is clear of the check box at its left, so the
  // click counts as one on the name.
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 5, r.center().y()));
  EXPECT_EQ(facts_, (std::vector<std::string>{"SelectedLayer=3"}));
  EXPECT_EQ(LayerListFlags(layers, 3) & kLayerFlagActive, kLayerFlagActive);
  EXPECT_EQ(LayerListFlags(layers, 0) & kLayerFlagActive, 0u);
  // A check box posts "LayerInfoChanged" only.
  facts_.clear();
  // Setting the state from code takes the same route as a user's click on the box: the list
  // reports the change, and the palette updates the layer's flag and posts the fact.
  hints->setCheckState(0, Qt::Checked);
  EXPECT_EQ(facts_, (std::vector<std::string>{"LayerInfoChanged=3"}));
  EXPECT_EQ(LayerListFlags(layers, 3) & kLayerFlagVisible, kLayerFlagVisible);
  EXPECT_EQ(t->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(QApplication::focusWidget(), t);
  // Hostile layer indexes in the facts change nothing.
  PostFactInteger(InternMName("LayerInfoChanged"), 9);
  PostFactInteger(InternMName("LayerInfoChanged"), -1);
  Obj name = nullptr;
  uint32_t flags = 0;
  Obj layer = MListAt(layers, 1);
  // With true as the last argument the call reads the layer, and the outputs passed as null are
  // left out. The flags read here are compared with those after the call that follows.
  Send<sel::GetSetLayerInfo_t>(layer, &name, nullptr, &flags, true);
  Send<sel::SetLayerFlags_t>(layer, 0xFF, int16_t{4});
  uint32_t after = 0;
  Send<sel::GetSetLayerInfo_t>(layer, nullptr, nullptr, &after, true);
  EXPECT_EQ(after, flags);
}

// Qt's warnings while a palette paints: the native list drawn inside the
// palette's own paint must schedule its paint, never nest one.
std::vector<std::string>* gPaintWarnings = nullptr;
// Qt takes a plain function as its handler, hence the global list. Messages that match neither
// text are dropped while it is installed.
void RecordPaintWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (gPaintWarnings && (text.contains("Recursive repaint") || text.contains("paintEngine")))
    gPaintWarnings->push_back(text.toStdString());
}

TEST_F(PaletteTest, ThePositionIsStoredOnMovesAndRestoredBeforeShowing) {
  std::vector<std::string> paintWarnings;
  gPaintWarnings = &paintWarnings;
  const QtMessageHandler previous = qInstallMessageHandler(&RecordPaintWarning);
  // These pointers lead into the live preference records, so the test saves the bytes it changes
  // and writes them back at its end.
  uint8_t* general = PrefGetPtr(47);
  uint8_t* record = PrefGetPtr(kLayerPalettePlaceRecord);
  ASSERT_NE(general, nullptr);
  ASSERT_NE(record, nullptr);
  const uint8_t remember = general[19];
  uint8_t saved[8];
  std::memcpy(saved, record, 8);
  general[19] = 1;  // preference 7: remember positions
  ASSERT_EQ(PrefGetValue(kRememberPositionsPref), 1);
  Obj w = NewLayerWindows();
  windows_.push_back(w);
  QWidget* outer = WindowOuter(w);
  ASSERT_NE(outer, nullptr);
  // The place is written after the window was made but before it is first shown, so it takes
  // effect only if the record is read at the time of showing.
  PrefSetPair(kLayerPalettePlaceRecord, F(40), F(500));
  PostFact(InternMName("KeyViewType"), InternMName("OutlineView"));
  QApplication::processEvents();
  ASSERT_TRUE(outer->isVisible());
  FixRect f;
  Send<sel::MWinGetFrame_t>(w, &f);
  // Without a main frame the offsets are the screen's (y up).
  EXPECT_EQ(f.left, F(40));
  EXPECT_EQ(f.top, F(500));
  // A move of the host is stored.
  outer->move(outer->pos() + QPoint(25, 10));
  QApplication::processEvents();
  EXPECT_EQ(PrefsField<Fixed>(record, 0), F(65));
  // Qt's y grows downwards and the stored y upwards: moving the host by 25 and 10 pixels gives 40
  // + 25 = 65 and 500 - 10 = 490.
  EXPECT_EQ(PrefsField<Fixed>(record, 4), F(490));
  // Hidden, moved in the record, shown again: at the record's place.
  PostFact(InternMName("KeyViewType"), InternMName("FontView"));
  PrefSetPair(kLayerPalettePlaceRecord, F(120), F(300));
  PostFact(InternMName("KeyViewType"), InternMName("OutlineView"));
  QApplication::processEvents();
  Send<sel::MWinGetFrame_t>(w, &f);
  EXPECT_EQ(f.left, F(120));
  EXPECT_EQ(f.top, F(300));
  // Preference 7 off: shown where it was.
  general[19] = 0;
  PostFact(InternMName("KeyViewType"), InternMName("FontView"));
  PrefSetPair(kLayerPalettePlaceRecord, F(10), F(10));
  PostFact(InternMName("KeyViewType"), InternMName("OutlineView"));
  QApplication::processEvents();
  Send<sel::MWinGetFrame_t>(w, &f);
  // The record now says 10, but with the preference off it is not read, so the window stays at
  // 120.
  EXPECT_EQ(f.left, F(120));
  // Forces a paint at once, while the message handler is still installed, so that a nested paint
  // would be recorded.
  outer->repaint();
  QApplication::processEvents();
  qInstallMessageHandler(previous);
  gPaintWarnings = nullptr;
  EXPECT_EQ(paintWarnings, std::vector<std::string>{});
  EXPECT_EQ(Send<sel::MRespIdle_t>(w), 0);  // no idle work on this platform
  // Other records are left alone.
  const auto before = std::vector<uint8_t>(PrefGetPtr(2), PrefGetPtr(2) + 8);
  WinSavePosition(2, F(1), F(1));
  EXPECT_EQ(std::vector<uint8_t>(PrefGetPtr(2), PrefGetPtr(2) + 8), before);
  // Defaults: x the tool palette's width (at least 90), y below it.
  uint8_t def[8] = {};
  // A width of 53 is raised to the minimum of 90, and y is the start less the height, 0 - 269. In
  // the second case 134 is wide enough to stand, and y is -5 - 269 = -274.
  LayerPaletteDefaultPosition(def, 53, 269, 0);
  EXPECT_EQ(PrefsField<Fixed>(def, 0), F(90));
  EXPECT_EQ(PrefsField<Fixed>(def, 4), F(-269));
  LayerPaletteDefaultPosition(def, 134, 269, F(-5));
  EXPECT_EQ(PrefsField<Fixed>(def, 0), F(134));
  EXPECT_EQ(PrefsField<Fixed>(def, 4), F(-274));
  general[19] = remember;
  std::memcpy(record, saved, 8);
}

}  // namespace
}  // namespace kip::testing
