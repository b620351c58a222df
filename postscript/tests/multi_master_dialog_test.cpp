// The Multiple Master dialog through the described-dialog layer: the modes,
// the master popups and OK, the set-up made on OK, a parameter file chosen
// with "Browse...".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/model/model.h"
#include "kip/postscript/multi_master.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "scripted_dialog.h"

namespace kip {
namespace {

std::string gBrowsed;

class MultiMasterDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    InstallMultiMasterClass();
    std::set<int> items{1, 2};
    for (int i = 5; i <= 49; ++i) items.insert(i);
    world_.templates[135] = items;
    testing::InstallScriptedDialogs(world_);
    MMTakeLog();
    gBrowsed.clear();
    for (const char* n : {"Foo Bold", "Foo Light", "Foo Wide"}) {
      Obj doc = ObjectRetain(NewDocumentWithNewFont());
      docs_.push_back(doc);
      Obj font = TagDictGet(doc, tag::font);
      TagDictPutPSString(font, tag::FamilyName, 0, "Foo");
      fonts_.push_back({n, font});
    }
  }
  void TearDown() override {
    while (DlgIsActive()) DlgEnd();
    SetDialogRunHook(nullptr);
    SetDialogBackendFactory(nullptr);
    for (Obj d : docs_) {
      MMDetachDocument(d);
      ObjectRelease(d);
    }
  }
  testing::ScriptedControl& C(int item) { return testing::Control(world_, item); }
  void Pick(int item, int entry) {
    C(item).selection = entry - 1;
    DlgCommand(item, kNotifySelChange);
  }
  Obj Attached(size_t font) { return TagDictGet(TagDictGet(fonts_[font].font, tag::document), tag::MultiMaster); }

  testing::ScriptedWorld world_;
  std::vector<Obj> docs_;
  std::vector<MMFontChoice> fonts_;
};

TEST_F(MultiMasterDialogTest, OneAxisNeedsTwoMastersThenBuildsTheSet) {
  SetDialogRunHook([&](int) {
    // One dimension: the second axis row and masters 19, 20 are hidden,
    // the file row too; OK waits for masters 17 and 18.
    for (int item : {12, 15, 16, 19, 20, 8, 9, 10}) EXPECT_FALSE(C(item).visible) << item;
    for (int item : {11, 13, 14, 17, 18}) EXPECT_TRUE(C(item).visible) << item;
    EXPECT_FALSE(C(1).enabled);
    EXPECT_EQ(DItemPopupGetItemText(17, 3), "Foo Bold");
    Pick(17, 4);  // Foo Light
    EXPECT_FALSE(C(1).enabled);
    EXPECT_EQ(C(28).text, "--");
    Pick(18, 3);  // Foo Bold
    EXPECT_TRUE(C(1).enabled);
    EXPECT_EQ(C(28).text, "Foo Light to Foo Bold");
    // Three dimensions: only a parameter file will do.
    Pick(7, 3);
    EXPECT_FALSE(C(17).visible);
    EXPECT_TRUE(C(10).visible);
    EXPECT_FALSE(C(1).enabled);
    Pick(7, 1);
    EXPECT_TRUE(C(1).enabled);
    DlgCommand(1);
  });
  EXPECT_TRUE(MultiMasterRun(fonts_, false, [] { return gBrowsed; }));
  Obj mm = Attached(1);
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(Attached(0), mm);
  EXPECT_EQ(Attached(2), nullptr);
  EXPECT_EQ(MultiMasterGetName(mm), "FooMM");
  EXPECT_STREQ(MMGetSetup(mm)->masters[0].fileName, "Foo Light");
  EXPECT_NE(MMTakeLog().find("\"Foo Light\" [0]\n\"Foo Bold\" [1]\n"), std::string::npos);
  // Cancel makes nothing new.
  SetDialogRunHook([&](int) { DlgCommand(2); });
  EXPECT_FALSE(MultiMasterRun(fonts_, true, [] { return gBrowsed; }));
  EXPECT_EQ(Attached(1), mm);
}

TEST_F(MultiMasterDialogTest, ParameterFileChosenWithBrowseIsLoaded) {
  char pattern[] = "/tmp/kip_mm_dialog_XXXXXX";
  const std::string folder = mkdtemp(pattern);
  gBrowsed = folder + "/setup.txt";
  std::ofstream(gBrowsed) << "\"WideMM\"\n\"WidMM_\"\n1 axes\n\"Width\" \"Width\" \" wd\" [[0 0][600 0.5][1000 1]]\n"
                             "2 masters\n\"light\" [0]\n\"wide\" [1]\n0 styles\n1 primaries\n\"300 wd\" [300]\nflags\n";
  // Masters open by their paths in the file's folder.
  static std::vector<Obj>* fonts = nullptr;
  std::vector<Obj> list = {fonts_[1].font, fonts_[2].font};
  fonts = &list;
  SetMMOpenFontRoutine([](const std::string& path) -> Obj {
    EXPECT_EQ(path.substr(path.size() - 4), ".kip");
    return path.find("wide") != std::string::npos ? (*fonts)[1] : (*fonts)[0];
  });
  SetDialogRunHook([&](int) {
    Pick(7, 1);
    C(6).check = 1;
    DlgCommand(6);
    EXPECT_FALSE(C(1).enabled);
    DlgCommand(10);
    EXPECT_EQ(C(9).text, gBrowsed);
    EXPECT_TRUE(C(1).enabled);
    DlgCommand(1);
  });
  EXPECT_TRUE(MultiMasterRun(fonts_, false, [] { return gBrowsed; }));
  SetMMOpenFontRoutine(nullptr);
  Obj mm = Attached(2);
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(Attached(1), mm);
  EXPECT_EQ(MMGetSetup(mm)->axes[0].mapCount, 3);
  EXPECT_NEAR(MMGetSetup(mm)->primaries[0].norm[0], 0.25, 1e-6);
  EXPECT_EQ(MMGetMatchFlags(mm), 3u);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace kip
