// Bitmap Information and Recalculate Bitmaps on the scripted dialog backend
// with DejaVu Sans, and BMToScreen into an offscreen canvas.
#include "kip/bitmaps/bitmaps.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>
#include <string>

#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/model/reencode.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "recording_services.h"
#include "scripted_dialog.h"

namespace kip::testing {
namespace {

// Runs the bitmap sizes and recalculation dialogs without a screen and checks what they do to a
// font's strikes. Each test loads a font into doc_, installs a run hook that plays the user while
// the dialog is up, then calls the dialog function and examines the strikes or settings. The
// scripted world holds the dialog items, and the recording services supply alert answers and log
// alerts and progress. Font has to succeed before Strike is used, because both work on doc_.
class BitmapDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FailFrame frame;
    InstallModelClasses();
    for (int c = 1; c <= 71; ++c) ObjectRelease(InternMName(std::string(1, static_cast<char>(c)).c_str()));
  }
  void SetUp() override {
    world_.templates[kBitmapSizesTemplate] = {1, 2, 4, 5, 6, 7};
    world_.templates[kRecalcBitmapsTemplate] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    InstallScriptedDialogs(world_);
  }
  // A failed ASSERT in a hook leaves only the hook, so a dialog may still be open here. The hook
  // goes too, since its lambda refers to locals of a finished test.
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    SetDialogRunHook(nullptr);
    SetDialogBackendFactory(nullptr);
    if (doc_) ObjectRelease(doc_);
  }
  // Null when the font file is not found or does not load. The result is not released by the
  // tests; doc_ holds the document until TearDown.
  Obj Font() {
    std::string path, error;
    path = FindFont("DejaVuSans.ttf");
    if (path.empty()) return nullptr;
    doc_ = LoadFontDocument(path, 0, 120, &error, true);
    return doc_ ? TagDictGet(doc_, tag::font) : nullptr;
  }
  Obj Strike(int size) { return KipDocGetBMFont(doc_, tag::bitmapFonts, size, false, 2); }
  ScriptedWorld world_;
  RecordingServices services_;
  Obj doc_ = nullptr;
};

TEST_F(BitmapDialogsTest, SizesDialogMakesAndDeletesStrikes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj font = Font();
  ASSERT_TRUE(font);
  // A font without strikes proposes "12,24"; "12,300" is refused and the
  // dialog stays; "12,16" then makes two strikes.
  SetDialogRunHook([&](int t) {
    EXPECT_EQ(t, kBitmapSizesTemplate);
    EXPECT_EQ(Control(world_, 5).text, "12,24");
    Type(world_, 5, "12,300");
    DlgCommand(1);
    EXPECT_TRUE(DlgIsActive());
    ASSERT_EQ(services_.alerts.size(), 1u);
    EXPECT_EQ(services_.alerts[0].messageKey, "Cannot use bitmap sizes");
    Type(world_, 5, "12,16");
    DlgCommand(1);
  });
  BitmapSizesDialog(font);
  ASSERT_TRUE(Strike(12) && Strike(16));
  Obj a = FontGetChar(Strike(16), 'a', nullptr, 0);
  ASSERT_TRUE(a);
  EXPECT_FALSE(IsBMEmpty(TagDictGet(a, tag::bits)));
  EXPECT_NE(services_.progressLog.find("busy idle"), std::string::npos);

  // "12,18" asks before deleting 16: declined, 16 stays and 18 comes.
  services_.alertAnswer = 2;
  // This hook serves both runs below. Answers count the buttons from 1, so 2 is Cancel and 1 is
  // Delete; declining spares 16 but still lets 18 be made.
  SetDialogRunHook([&](int) {
    Type(world_, 5, "12,18");
    DlgCommand(1);
  });
  BitmapSizesDialog(font);
  EXPECT_TRUE(Strike(16) && Strike(18));
  EXPECT_EQ(services_.alerts.back().buttons, (std::vector<std::string>{"Delete", "Cancel"}));
  services_.alertAnswer = 1;
  BitmapSizesDialog(font);
  EXPECT_FALSE(Strike(16));
  EXPECT_TRUE(Strike(12) && Strike(18));
}

TEST_F(BitmapDialogsTest, RecalcDialogReadsItsChoicesAndResetsThem) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj font = Font();
  ASSERT_TRUE(font);
  BitmapGenerationRequest request;
  request.sizes = {12};
  BMFontGeneratorGenerateFont(font, &request);
  Obj a = FontGetChar(Strike(12), 'a', nullptr, 0);
  Obj b = FontGetChar(Strike(12), 'b', nullptr, 0);
  ASSERT_TRUE(a && b);
  TagDictPutLong(a, tag::flags, 0, TagDictGetLong(a, tag::flags) | 0x8);
  TagDictPutLong(b, tag::flags, 0, TagDictGetLong(b, tag::flags) | 0x8);
  Obj before = TagDictGet(b, tag::bits);
  // The extra reference keeps the old bits alive, so a redrawn b could not get new bits at the
  // same address and pass the pointer comparison.
  ObjectRetain(before);
  // Values unlike the defaults, so the hook can tell that they are ignored when settings are not
  // kept.
  RecalcSettings settings{4, 2};
  SetDialogRunHook([&](int) {
    // Asking for the group's first item gives the chosen one: 6 at first, 7 once glyphs is 2.
    EXPECT_EQ(DItemGetParamShort(6), 6) << "All, the defaults without keeping settings";
    EXPECT_EQ(DItemGetParamShort(10), 10);
    EXPECT_EQ(Control(world_, 5).text, "12");
    DItemSetRadio(7);  // Changed only
    DlgCommand(1);
  });
  // Only a is stale in the end: b's flag goes before the recalculation.
  TagDictPutLong(b, tag::flags, 0, TagDictGetLong(b, tag::flags) & ~0x8);
  RecalcBitmapsDialog(font, &settings, false);
  EXPECT_EQ(settings.glyphs, 2);
  EXPECT_EQ(settings.preserve, 1);
  EXPECT_EQ(TagDictGetLong(a, tag::flags) & 0x8, 0);
  EXPECT_EQ(TagDictGet(b, tag::bits), before) << "b was not drawn again";
  ObjectRelease(before);
  // Kept settings open as they were.
  SetDialogRunHook([&](int) {
    EXPECT_EQ(DItemGetParamShort(6), 7);
    DlgCommand(2);
  });
  RecalcBitmapsDialog(font, &settings, true);
}

}  // namespace
}  // namespace kip::testing
