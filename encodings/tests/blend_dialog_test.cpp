// The Blend Fonts dialog through the described-dialog layer: the popups'
// font list and marks, the remembered fonts, "Other...", the destination
// rule and the settings read back.
#include "kip/encodings/blend_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "scripted_dialog.h"
#include "kip/testing/temp_folder.h"

namespace kip {
namespace {

// Stands in for the alert service: AlertShow answers 1 at once so that no test waits for a user,
// and the beeps are counted for the test that offers the same file twice.
class BeepCounter : public AlertService {
 public:
  int AlertShow(AlertFlags, const std::vector<std::string>&, const std::string&, const std::string*,
                const std::vector<std::string>&) override {
    return 1;
  }
  void AlertBeep() override { ++beeps; }
  int beeps = 0;
};

// The answer the file prompt gives next. An empty string plays a user who cancels, because
// AnswerPrompt then returns false and leaves the path alone.
std::string gPromptAnswer;
bool AnswerPrompt(int, void*, std::string* path) {
  if (gPromptAnswer.empty()) return false;
  *path = gPromptAnswer;
  return true;
}

// Plays the user of the dialog. SetUp puts scripted controls, a beep counter and a file prompt in
// place, Open lists the fonts, and Run shows the dialog while the test's hook works its controls.
class BlendDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    // The tests work with the popups 4 (Blend), 5 (With) and 16 (destination), and with items 1 to
    // accept and 2 to cancel.
    world_.templates[kBlendDialogTemplate] = {1, 2, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 21};
    // "%-%" turns into a separator, which Entries shows as "-". The fonts therefore start at entry
    // 4 in popups 4 and 5, and at entry 3 in popup 16.
    world_.strs[132] = {"None", "Other...", "%-%"};
    world_.strs[138] = {"New font", "%-%"};
    testing::InstallScriptedDialogs(world_);
    SetAlertService(&beeps_);
    SetFilePromptHandler(&AnswerPrompt);
    gPromptAnswer.clear();
  }
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    // The hooks and services are global and reach into members of the fixture, so they have to be
    // cleared before it is destroyed.
    SetDialogRunHook(nullptr);
    SetDialogBackendFactory(nullptr);
    SetAlertService(nullptr);
    SetFilePromptHandler(nullptr);
    BlendForgetChoices();
    if (list_) ObjectRelease(list_);
    for (Obj d : docs_) ObjectRelease(d);
  }
  // Open fonts of these names, listed by name as the command lists them.
  std::vector<Obj> Open(const std::vector<const char*>& names) {
    list_ = ObjectRetain(NewFontListArray());
    std::vector<Obj> fonts;
    for (const char* n : names) {
      Obj doc = ObjectRetain(NewDocumentWithNewFont());
      docs_.push_back(doc);
      Obj font = TagDictGet(doc, tag::font);
      Obj name = NewMStringValue(n);
      HeldRef hold(name);
      FontListAppend(list_, {name, font, 0});
      fonts.push_back(font);
    }
    // Sorting affects the list alone. The returned vector keeps the order of the names passed in,
    // so f[0] is the first name given and not the first in the popup.
    Send<sel::Sort_t>(list_, 0);
    return fonts;
  }
  std::vector<std::string> Entries(int item) {
    std::vector<std::string> out;
    for (const ComboItem& e : testing::Control(world_, item).entries) out.push_back(e.separator ? "-" : e.label);
    return out;
  }
  int Selected(int item) { return DItemPopupGetSelection(item); }
  // Entries count from 1 here but from 0 in the control, so Pick(5, 4) stores 3. The command then
  // tells the dialog about the change, as a user's click would.
  void Pick(int item, int entry) {
    testing::Control(world_, item).selection = entry - 1;
    DlgCommand(item, kNotifySelChange);
  }
  // The run hook does its work inside BlendFontsRun, so the hook has to be set before this call
  // and should finish with DlgCommand(1) or DlgCommand(2).
  bool Run(bool keep = true) {
    bool accepted = false;
    BlendFontsRun(list_, &settings_, keep, &accepted);
    return accepted;
  }

  testing::ScriptedWorld world_;
  BeepCounter beeps_;
  Obj list_ = nullptr;
  std::vector<Obj> docs_;
  BlendSettings settings_;
};

// The single font goes to the Blend popup and is then withheld from the With popup. With no second
// font chosen, item 1 stays disabled.
TEST_F(BlendDialogTest, OneOpenFont) {
  Open({"Solo"});
  SetDialogRunHook([&](int) {
    EXPECT_EQ(Entries(4), (std::vector<std::string>{"None", "Other...", "-", "Solo"}));
    EXPECT_EQ(Selected(4), 4);
    EXPECT_EQ(Entries(5), (std::vector<std::string>{"None", "Other...", "-"}));
    EXPECT_EQ(Selected(5), 1);
    EXPECT_EQ(Selected(16), 1);
    EXPECT_FALSE(testing::Control(world_, 1).enabled);
    DlgCommand(2);
  });
  EXPECT_FALSE(Run());
}

TEST_F(BlendDialogTest, ThreeFontsInNameOrderEachOfferedOnce) {
  const std::vector<Obj> f = Open({"Gamma", "Alpha", "Beta"});
  SetDialogRunHook([&](int) {
    // Index -1 asks for the text of the selected entry.
    EXPECT_EQ(DItemPopupGetItemText(4, -1), "Alpha");
    EXPECT_EQ(DItemPopupGetItemText(5, -1), "Beta");
    EXPECT_EQ(DItemPopupGetItemText(16, -1), "Gamma");
    // The Blend font is not offered in the other popups.
    EXPECT_EQ(Entries(5), (std::vector<std::string>{"None", "Other...", "-", "Beta"}));
    EXPECT_EQ(Entries(16), (std::vector<std::string>{"New font", "-", "Gamma"}));
    EXPECT_TRUE(testing::Control(world_, 1).enabled);
    EXPECT_TRUE(testing::Control(world_, 18).enabled);
    // "None" for the With font: Beta goes back to every popup.
    Pick(5, 1);
    EXPECT_FALSE(testing::Control(world_, 1).enabled);
    EXPECT_EQ(Entries(4), (std::vector<std::string>{"None", "Other...", "-", "Alpha", "Beta"}));
    // "New font" forces all source glyphs.
    DItemSetRadio(18);
    Pick(16, 1);
    // Item 18 was set just before, so reading 17 here shows that picking "New font" moved the
    // radio group by itself.
    EXPECT_EQ(DItemGetParamShort(17), 17);
    EXPECT_FALSE(testing::Control(world_, 18).enabled);
    Pick(16, 3);  // Beta or Gamma again: an open font
    EXPECT_TRUE(testing::Control(world_, 18).enabled);
    // Entry 4 is the first font after "None", "Other..." and the separator. A With font is needed
    // again before item 1 can accept.
    Pick(5, 4);
    Type(world_, 9, "25");
    DItemSetCheck(12, 0);
    DlgCommand(1);
  });
  EXPECT_TRUE(Run());
  // Amounts are percentages in 16.16 fixed point, so the typed "25" is read back as 1638400.
  EXPECT_EQ(settings_.amount, 25 << 16);
  EXPECT_EQ(settings_.correctDirections, 0);
  EXPECT_EQ(settings_.insertPoints, 1);
  const BlendChoices& c = BlendRemembered();
  EXPECT_EQ(c.blendName, "Alpha");
  EXPECT_NE(c.with, nullptr);
  EXPECT_NE(c.destination, nullptr);
  EXPECT_NE(c.with, c.destination);
}

// X is remembered but not listed, so Y moves up to the Blend popup and Z to the With popup. That
// leaves no font for the destination, which falls back to "New font".
TEST_F(BlendDialogTest, RememberedFontsShiftWhenOneClosed) {
  const std::vector<Obj> f = Open({"Y", "Z"});
  // The last run blended X (closed since) with Y into Z.
  Obj x = NewDocumentWithNewFont();
  HeldRef holdX(x);
  BlendChoices& c = BlendRemembered();
  BlendSetChoice(&c.blend, TagDictGet(x, tag::font));
  BlendSetChoice(&c.with, f[0]);
  BlendSetChoice(&c.destination, f[1]);
  SetDialogRunHook([&](int) {
    EXPECT_EQ(DItemPopupGetItemText(4, -1), "Y");
    EXPECT_EQ(DItemPopupGetItemText(5, -1), "Z");
    EXPECT_EQ(Selected(16), 1);  // New font
    DlgCommand(2);
  });
  settings_.amount = 7 << 16;
  EXPECT_FALSE(Run());
  EXPECT_EQ(settings_.amount, 7 << 16) << "Cancel keeps the settings";
}

TEST_F(BlendDialogTest, OtherAddsAFileOnceAndBeepsTheSecondTime) {
  Open({"Alpha"});
  // mkstemp writes the final name over the X's in place, so the string has to be writable and must
  // outlive path.
  std::string pathPattern = ::kip::testing::TempBase() + "/kip_blend_otherXXXXXX";
  char* path = pathPattern.data();
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  gPromptAnswer = path;
  const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);  // the file's name
  SetDialogRunHook([&](int) {
    Pick(5, 2);
    EXPECT_EQ(DItemPopupGetItemText(5, -1), name);
    EXPECT_EQ(beeps_.beeps, 0);
    // The file's entry belongs to popup 5 only.
    EXPECT_EQ(Entries(4), (std::vector<std::string>{"None", "Other...", "-", "Alpha"}));
    Pick(4, 2);  // the same file again, from the other popup
    // A file that is already listed is refused with a beep, and the popup that asked for it falls
    // back to "None".
    EXPECT_EQ(beeps_.beeps, 1);
    EXPECT_EQ(Selected(4), 1);
    gPromptAnswer.clear();
    Pick(5, 2);  // cancelled: None
    EXPECT_EQ(Selected(5), 1);
    // Cancelling the prompt resets the selection but keeps the entry that the earlier choice
    // added.
    EXPECT_EQ(Entries(5), (std::vector<std::string>{"None", "Other...", "-", "Alpha", name}));
    DlgCommand(2);
  });
  Run();
  ::unlink(path);
}

}  // namespace
}  // namespace kip
