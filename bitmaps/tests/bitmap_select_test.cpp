// A strike character's selection, floating bits and clipboard commands on a
// DejaVu Sans strike, without windows; and the bitmap window's rules (zoom
// levels, fitting, stepping, titles).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/app/scrap.h"
#include "kip/bitmaps/bitmap_select.h"
#include "kip/bitmaps/bitmap_view_rules.h"
#include "kip/model/bitmap.h"
#include "kip/model/encoding.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace kip::testing {
namespace {

Fixed FInt(int v) { return FixedFromInt(v); }
FixRect R(int l, int b, int r, int t) { return FixRect{FInt(l), FInt(b), FInt(r), FInt(t)}; }

struct UndoDepthPrefs : PreferenceService {
  int32_t PrefGetValue(int number) override { return number == 24 ? 100 : 0; }
};

class BitmapSelectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallModelClasses();
    InstallKipDocMan();
    for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
    for (const char* n : {"CmdStack", "KeyNotPresent", "DictChanged", "CharSelection", "Font"})
      ObjectRelease(InternMName(n));
  }
  void SetUp() override { SetPreferenceService(&prefs_); }
  void TearDown() override {
    if (home_) {
      Send<sel::DMCharBBsPop_t>(man_, home_);
      DocManFreeCharUndos(man_, home_);
    }
    ClipboardEmptyScrap();
    if (man_) ObjectRelease(man_);
    if (doc_) ObjectRelease(doc_);
    SetPreferenceService(nullptr);
  }
  // Character 'A' of a 12-pixel strike of DejaVu Sans (maxAscent 9,
  // maxDescent 3), with its own history pushed as its window does.
  Obj Char() {
    std::string path = FindFont("DejaVuSans.ttf"), error;
    if (path.empty()) return nullptr;
    doc_ = LoadFontDocument(path, 0, 40, &error, true);
    if (!doc_) return nullptr;
    man_ = ObjectRetain(NewKipDocMan(doc_));
    Obj strike = KipDocGetBMFont(doc_, tag::bitmapFonts, 12, true, 2);
    TagDictPutMReal(strike, tag::maxAscent, 0, FInt(9));
    TagDictPutMReal(strike, tag::maxDescent, 0, FInt(3));
    bool created = false;
    home_ = FontGetChar(strike, 'A', &created, 1);
    Send<sel::DMAttachCharBB_t>(man_, home_);
    Send<sel::DMCharBBsPush_t>(man_, home_);
    return home_;
  }
  static Obj Bits(Obj c) { return TagDictKnown(c, tag::bits) ? TagDictGet(c, tag::bits) : nullptr; }
  static Obj Floating(Obj c) { return TagDictKnown(c, tag::pasteBits) ? TagDictGet(c, tag::pasteBits) : nullptr; }
  static void SetBits(Obj c, const FixRect& ink) {
    Obj b = Send<sel::NewBitmap_t>(kClass_VNBitmap, &ink);
    BMFillRect(b, ink, kBitmapModeInk);
    TagDictPutObj(c, tag::bits, 0, b);
  }
  // Rows, bounds and selection of the bits, for exact comparisons.
  static std::string State(Obj c) {
    Obj b = Bits(c);
    if (!b) return "none";
    const FixRect r = BitmapGetBounds(b);
    FixRect s;
    BMGetSelectedRect(b, &s);
    std::string out = std::to_string(r.left >> 16) + "," + std::to_string(r.bottom >> 16) + "," +
                      std::to_string(r.right >> 16) + "," + std::to_string(r.top >> 16) + " sel " +
                      (BitmapRectEmpty(s) ? std::string("-")
                                          : std::to_string(s.left >> 16) + "," + std::to_string(s.bottom >> 16) + "," +
                                                std::to_string(s.right >> 16) + "," + std::to_string(s.top >> 16));
    const BitmapLayout l = BitmapGetLayout(b);
    const uint8_t* rows = ObjectGetElements(b);
    for (int64_t i = 0; i < l.bytes; ++i) out += " " + std::to_string(rows[i]);
    return out + (Floating(c) ? " floating" : "");
  }
  void Undo() { Send<sel::DMCmdUndoIt_t>(man_); }
  void Redo() { Send<sel::DMCmdRedoIt_t>(man_); }
  UndoDepthPrefs prefs_;
  Obj doc_ = nullptr, man_ = nullptr, home_ = nullptr;
};

// Select All, Copy, Paste onto a larger selection, Tab and Delete, each
// change undone and redone exactly.
TEST_F(BitmapSelectTest, SelectCopyPasteDropAndClearUndoExactly) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj c = Char();
  ASSERT_TRUE(c);
  SetBits(c, R(2, 0, 5, 3));  // a 4 x 4 square of ink
  Obj bits = Bits(c);
  BMCharSelect(c, man_, true, nullptr, nullptr, nullptr);
  FixRect s;
  BMGetSelectedRect(bits, &s);
  EXPECT_TRUE(FixRectEqual(s, R(2, 0, 5, 3)));
  EXPECT_TRUE(BMCharHasSelection(c));
  BMCharCopy(c);
  Obj scrap = ClipboardGetObject(kClipboardKindBitmap, 0);
  ASSERT_TRUE(scrap && ObjectIsKindOf(scrap, kClass_Bitmap));

  // Paste onto an 8 x 8 selection: the image doubles to fill it.
  BMSetSelectedRect(bits, R(-4, -2, 3, 5));
  const std::string beforePaste = State(c);
  BMCharPaste(c, man_, 12, nullptr);
  Obj floating = Floating(c);
  ASSERT_TRUE(floating);
  EXPECT_TRUE(FixRectEqual(BitmapGetBounds(floating), R(-4, -2, 3, 5)));
  for (int y = -2; y <= 5; ++y)
    for (int x = -4; x <= 3; ++x) EXPECT_TRUE(BitmapPixelAt(floating, x, y)) << x << "," << y;
  BMGetSelectedRect(bits, &s);
  EXPECT_TRUE(BitmapRectEmpty(s));
  const std::string afterPaste = State(c);
  Undo();
  EXPECT_EQ(State(c), beforePaste);
  Redo();
  EXPECT_EQ(State(c), afterPaste);

  // Tab drops the floating bits as one "Marquee" step and selects nothing.
  BMCharSelect(c, man_, false, nullptr, nullptr, nullptr);
  EXPECT_FALSE(Floating(c));
  Obj dropped = Bits(c);
  EXPECT_TRUE(FixRectEqual(BitmapGetBounds(dropped), R(-4, -2, 5, 5)));
  EXPECT_TRUE(BitmapPixelAt(dropped, -4, -2));
  EXPECT_TRUE(BitmapPixelAt(dropped, 5, 3));
  Obj undo = Send<sel::DMCmdStkGetUndoCmd_t>(man_);
  ASSERT_TRUE(undo);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), kCmdBitmapDrop);
  const std::string afterDrop = State(c);
  Undo();
  EXPECT_EQ(State(c), afterPaste);
  Redo();
  EXPECT_EQ(State(c), afterDrop);

  // Delete erases the selection and trims to the ink left.
  BMSetSelectedRect(Bits(c), R(-4, -2, 3, 5));
  const std::string beforeClear = State(c);
  BMCharClear(c, man_, kCmdBitmapClear);
  EXPECT_TRUE(FixRectEqual(BitmapGetBounds(Bits(c)), R(4, 0, 5, 3)));
  const std::string afterClear = State(c);
  Undo();
  EXPECT_EQ(State(c), beforeClear);
  Redo();
  EXPECT_EQ(State(c), afterClear);
}

// A character without bits: Select All selects nothing, Copy and Clear do
// nothing, Paste makes the bits and a huge image is clipped to the
// editable area when it drops.
TEST_F(BitmapSelectTest, MissingBitsAndHugeImagesAreSafe) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj c = Char();
  ASSERT_TRUE(c);
  TagDictRemove(c, tag::bits);
  BMCharSelect(c, man_, true, nullptr, nullptr, nullptr);
  BMCharCopy(c);
  EXPECT_EQ(ClipboardScrap(), nullptr);
  BMCharClear(c, man_, kCmdBitmapClear);
  EXPECT_EQ(Bits(c), nullptr);
  BMCharPaste(c, man_, 12, nullptr);  // an empty scrap pastes nothing
  EXPECT_EQ(Floating(c), nullptr);

  const FixRect huge = R(-2000, -2000, 1999, 1999);
  Obj image = ObjectRetain(Send<sel::NewBitmap_t>(kClass_Bitmap, &huge));
  BMFillRect(image, huge, kBitmapModeInk);
  ClipboardPutObject(kClipboardReplaceScrap, image);
  ObjectRelease(image);
  BMCharPaste(c, man_, 12, nullptr);
  ASSERT_TRUE(Bits(c));
  ASSERT_TRUE(Floating(c));
  BMCharSelect(c, man_, true, nullptr, nullptr, nullptr);  // Tab after Select All's drop
  EXPECT_FALSE(Floating(c));
  // The editable area of a 12-pixel strike: x -96..95, y -3..8.
  EXPECT_TRUE(FixRectEqual(BitmapGetBounds(Bits(c)), R(-96, -3, 95, 8)));
  FixRect s;
  BMGetSelectedRect(Bits(c), &s);
  EXPECT_TRUE(FixRectEqual(s, R(-96, -3, 95, 8)));
  EXPECT_TRUE(FixRectEqual(BMEditableArea(c), R(-96, -3, 95, 8)));
  // Clear with floating bits removes only them, undoably.
  BMCharPaste(c, man_, 12, nullptr);
  const std::string bitsBefore = State(c);
  BMCharClear(c, man_, kCmdBitmapClear);
  EXPECT_FALSE(Floating(c));
  Undo();
  EXPECT_TRUE(Floating(c));
  EXPECT_EQ(State(c), bitsBefore);
}

// With a tool's working copy nothing is performed: the floating pixels
// inside the area are ORed into the copy and its selection set.
TEST_F(BitmapSelectTest, WorkingCopiesTakeTheFloatingBitsWithoutACommand) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj c = Char();
  ASSERT_TRUE(c);
  SetBits(c, R(0, 0, 1, 1));
  const FixRect f = R(3, 0, 4, 20);  // reaches above maxAscent - 1
  Obj floating = Send<sel::NewBitmap_t>(kClass_VNBitmap, &f);
  BMFillRect(floating, f, kBitmapModeInk);
  TagDictPutObj(c, tag::pasteBits, 0, floating);
  Obj work = ObjectRetain(Send<sel::Clone_t>(Bits(c)));
  FixRect out;
  BMCharSelect(c, man_, true, work, nullptr, &out);
  EXPECT_TRUE(FixRectEqual(out, f));
  EXPECT_TRUE(BitmapPixelAt(work, 3, 8));
  EXPECT_FALSE(BitmapPixelAt(work, 3, 9));  // outside the editable area
  FixRect s;
  BMGetSelectedRect(work, &s);
  EXPECT_TRUE(FixRectEqual(s, R(0, 0, 4, 8)));
  EXPECT_TRUE(Floating(c));  // the character itself is unchanged
  EXPECT_EQ(Send<sel::DMCmdStkGetUndoCmd_t>(man_), nullptr);
  ObjectRelease(work);
}

TEST(BitmapViewRules, ZoomFitStepAndTitle) {
  // Snapping and the menu.
  struct {
    double v;
    int want;
  } snaps[] = {{0.3, 1}, {1, 1}, {1.9, 1}, {2, 2}, {13.5, 8}, {27, 16}, {64, 64}, {1000, 64}};
  for (const auto& s : snaps) EXPECT_EQ(BMZoomSnap(DoubleToFixed(s.v)), FInt(s.want)) << s.v;
  EXPECT_EQ(BMZoomMenuIndex(FInt(8)), 3);
  EXPECT_EQ(BMZoomMenuIndex(FInt(3)), -1);
  EXPECT_EQ(BMZoomForMenuItem(10, FInt(64)), FInt(64));  // zoom in at 64 stays
  EXPECT_EQ(BMZoomForMenuItem(11, FInt(1)), FInt(1));    // zoom out at 1 stays
  EXPECT_EQ(BMZoomForMenuItem(10, FInt(3)), FInt(4));
  EXPECT_EQ(BMZoomForMenuItem(11, FInt(3)), FInt(2));
  EXPECT_EQ(BMZoomForMenuItem(7, FInt(3)), FInt(2));
  EXPECT_EQ(BMZoomForMenuItem(12, FInt(3)), 0);
  // The wheel: three notches from 1600 % clamp at 6400 %; a million
  // notches either way stay in range; none changes nothing.
  EXPECT_EQ(BMWheelZoomIndex(4, 3), 6);
  EXPECT_EQ(BMWheelZoomIndex(6, 3), -1);
  EXPECT_EQ(BMWheelZoomIndex(3, 1000000), 6);
  EXPECT_EQ(BMWheelZoomIndex(3, -1000000), 0);
  EXPECT_EQ(BMWheelZoomIndex(3, 0), -1);
  // Fitting: 10 x 20 ink in 300 x 300 fits at 8; an empty glyph's box.
  EXPECT_EQ(BMFitScale(R(0, 0, 10, 20), FInt(300), FInt(300)), FInt(8));
  EXPECT_EQ(BMFitScale(R(0, -3, 9, 9), FInt(300), FInt(300)), FInt(16));
  EXPECT_EQ(BMFitScale(R(0, 0, 0, 0), FInt(300), FInt(300)), FInt(64));
  // Stepping wraps at both ends.
  EXPECT_EQ(BMStepCode(255, 1, 256), 0);
  EXPECT_EQ(BMStepCode(0, -1, 256), 255);
  EXPECT_EQ(BMStepCode(65, 1, 256), 66);
  EXPECT_EQ(BMStepCode(5, 1, 0), 0);
  // Size snapping: the height less the bar and 43 pixels, the width less
  // the bar plus one, in whole zoomed pixels; a snapped size snaps to
  // itself at every scale (at 1x too, where each check once took a pixel
  // off).
  struct {
    int scale, w, h, wantW, wantH;
  } sizes[] = {{8, 700, 433, 702, 434}, {1, 700, 433, 700, 433}, {64, 670, 400, 654, 378}, {4, 671, 401, 670, 402}};
  for (const auto& z : sizes) {
    Fixed w = FInt(z.w), h = FInt(z.h);
    BMWinSnapSize(&w, &h, FInt(z.scale), 15, 15);
    EXPECT_EQ(w, FInt(z.wantW)) << z.scale;
    EXPECT_EQ(h, FInt(z.wantH)) << z.scale;
    Fixed w2 = w, h2 = h;
    BMWinSnapSize(&w2, &h2, FInt(z.scale), 15, 15);
    EXPECT_TRUE(w2 == w && h2 == h) << z.scale;
  }
}

TEST(BitmapViewRules, TitleFormatsTakeOnlyTheirOwnArguments) {
  const uint32_t euro = 0x20AC;
  EXPECT_EQ(BMFillTitleFormat("%s: %d pt %s[%.4lX]", "Sans", 12, "Euro", &euro), "Sans: 12 pt Euro[20AC]");
  EXPECT_EQ(BMFillTitleFormat("%s: %d pt %s[**]", "Sans", 12, "A", nullptr), "Sans: 12 pt A[**]");
  EXPECT_EQ(BMFillTitleFormat("%s (%d pt, 100%%) %s U+%04X", "S", 9, "a", &euro), "S (9 pt, 100%) a U+20AC");
  // A translation that asks for other arguments, more or fewer, is not
  // used.
  for (const char* bad : {"%s: %d pt %s[%.4lX]", "%s %s %s", "%s: %d pt %s %n", "%s: %d pt %s[%.4lX] %s",
                          "%d: %s pt %s", "%s: %d pt %", "%s: %d pt %s[%.4lX"})
    EXPECT_FALSE(BMFillTitleFormat(bad, "S", 9, "a", nullptr).has_value()) << bad;
  EXPECT_FALSE(BMFillTitleFormat("%s: %d pt %s", "S", 9, "a", &euro).has_value());
  for (const char* bad : {"%s: %d pt %s[%.4ls]", "%s: %d pt %s[%.4.4X]", "%s: %d pt %s[%lllX]"})
    EXPECT_FALSE(BMFillTitleFormat(bad, "S", 9, "a", &euro).has_value()) << bad;
}

TEST_F(BitmapSelectTest, TitlesNameTheGlyphFromItsOwnFont) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj c = Char();
  ASSERT_TRUE(c);
  Obj font = TagDictGet(doc_, tag::font);
  Obj a = FontGetChar(font, 'A', nullptr, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(BitmapWindowTitle("DejaVu Sans", 16, a), "DejaVu Sans: 16 pt A[0041]");
  TagDictRemove(a, tag::Unicode);
  EXPECT_EQ(BitmapWindowTitle("DejaVu Sans", 16, a), "DejaVu Sans: 16 pt A[**]");
  // A new character at a code the encoding left unnamed reads the name
  // the font gives it.
  bool created = false;
  Obj fresh = FontGetChar(font, 3, &created, 1);
  Obj given = EncodingObjGetName(TagDictGet(font, tag::Encoding), 3);
  const std::string name = given ? std::string(MStrView(given)) : std::string(".notdef");
  EXPECT_EQ(BitmapWindowTitle("S", 12, fresh), "S: 12 pt " + name + "[**]");
  // The fit box of a character without ink: 0..ascent by -descent..ascent.
  Obj strike = TagDictGet(c, tag::font);
  TagDictPutMReal(strike, tag::ascent, 0, FInt(9));
  TagDictPutMReal(strike, tag::descent, 0, FInt(3));
  TagDictRemove(c, tag::bits);
  EXPECT_TRUE(FixRectEqual(BMFitBox(c), R(0, -3, 9, 9)));
  // Strike stepping: none past either end of the list.
  KipDocGetBMFont(doc_, tag::bitmapFonts, 16, true, 2);
  EXPECT_EQ(BMStepStrike(doc_, 16, true), nullptr);
  EXPECT_EQ(BMStepStrike(doc_, 12, false), nullptr);
  Obj next = BMStepStrike(doc_, 12, true);
  ASSERT_TRUE(next);
  EXPECT_EQ(TagDictGetLong(next, tag::em), 16);
}

}  // namespace
}  // namespace kip::testing
