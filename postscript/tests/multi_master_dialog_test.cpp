// The Multiple Master dialog through the described-dialog layer: the modes,
// the master popups and OK, the set-up made on OK, a parameter file chosen
// with "Browse...", a custom axis entered with "Other...", and the settings
// kept as a preference record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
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

// Drives the dialog with no user present: the fixture registers the item numbers of templates 135
// and 169 in a ScriptedWorld, and the hook a test sets plays the user while MultiMasterRun is
// active. The hook changes controls through world_, reports each change with DlgCommand, checks
// what the dialog did, and ends with item 1 (OK) or 2 (Cancel). Afterwards the test looks for the
// resulting set-up on the fonts' documents. The last test opens no dialog and works on the bytes
// of the settings record. gBrowsed is the path the browse callback returns, emptied before each
// fixture test.
std::string gBrowsed;

class MultiMasterDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    InstallMultiMasterClass();
    std::set<int> items{1, 2};
    for (int i = 5; i <= 49; ++i) items.insert(i);
    world_.templates[135] = items;
    world_.templates[169] = {1, 2, 105, 107, 109, 111, 113, 115};
    testing::InstallScriptedDialogs(world_);
    MMTakeLog();
    gBrowsed.clear();
    for (const char* n : {"Foo Bold", "Foo Light", "Foo Wide"}) {
      // docs_ owns one retain per document; the fonts in fonts_ are not retained here and rely on
      // their documents staying alive.
      Obj doc = ObjectRetain(NewDocumentWithNewFont());
      docs_.push_back(doc);
      Obj font = TagDictGet(doc, tag::font);
      TagDictPutPSString(font, tag::FamilyName, 0, "Foo");
      fonts_.push_back({n, font});
    }
  }
  // A test that stopped early may leave dialogs open, so they are ended while the scripted backend
  // is still installed. Each document is detached from its set-up before its release, because
  // several documents can share one set-up.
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
  // Entries count from 1 but the control's selection from 0, so Pick(17, 4) stores 3. Setting the
  // field alone tells the dialog nothing; the notification makes it react.
  void Pick(int item, int entry) {
    C(item).selection = entry - 1;
    DlgCommand(item, kNotifySelChange);
  }
  Obj Attached(size_t font) { return TagDictGet(TagDictGet(fonts_[font].font, tag::document), tag::MultiMaster); }

  testing::ScriptedWorld world_;
  // Passed by pointer to every run, so a second run in the same test starts from what the first
  // one stored.
  MMDialogSettings settings_;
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
    // The masters picked before the change to three dimensions are still there, so OK comes back
    // without picking again.
    Pick(7, 1);
    EXPECT_TRUE(C(1).enabled);
    DlgCommand(1);
  });
  EXPECT_TRUE(MultiMasterRun(fonts_, &settings_, false, [] { return gBrowsed; }));
  Obj mm = Attached(1);
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(Attached(0), mm);
  EXPECT_EQ(Attached(2), nullptr);
  EXPECT_EQ(MultiMasterGetName(mm), "FooMM");
  // Master order follows the popups, not fonts_: Foo Light was picked in item 17 and is master 0,
  // although it is fonts_[1].
  EXPECT_STREQ(MMGetSetup(mm)->masters[0].fileName, "Foo Light");
  EXPECT_NE(MMTakeLog().find("\"Foo Light\" [0]\n\"Foo Bold\" [1]\n"), std::string::npos);
  // Cancel makes nothing new.
  SetDialogRunHook([&](int) { DlgCommand(2); });
  EXPECT_FALSE(MultiMasterRun(fonts_, &settings_, true, [] { return gBrowsed; }));
  EXPECT_EQ(Attached(1), mm);
}

TEST_F(MultiMasterDialogTest, ParameterFileChosenWithBrowseIsLoaded) {
  char pattern[] = "/tmp/kip_mm_dialog_XXXXXX";
  const std::string folder = mkdtemp(pattern);
  gBrowsed = folder + "/setup.txt";
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the dialog reads it. The primary at 300 lies halfway along the first map segment, 0 to 600,
  // which ends at 0.5; hence the 0.25 expected below.
  std::ofstream(gBrowsed) << "\"WideMM\"\n\"WidMM_\"\n1 axes\n\"Width\" \"Width\" \" wd\" [[0 0][600 0.5][1000 1]]\n"
                             "2 masters\n\"light\" [0]\n\"wide\" [1]\n0 styles\n1 primaries\n\"300 wd\" [300]\nflags\n";
  // Masters open by their paths in the file's folder.
  static std::vector<Obj>* fonts = nullptr;
  std::vector<Obj> list = {fonts_[1].font, fonts_[2].font};
  fonts = &list;
  // The lambda captures nothing and reaches the fonts through the static pointer. That pointer
  // refers to a local vector, so the routine must be unset before the test returns.
  SetMMOpenFontRoutine([](const std::string& path) -> Obj {
    EXPECT_EQ(path.substr(path.size() - 4), ".kip");
    return path.find("wide") != std::string::npos ? (*fonts)[1] : (*fonts)[0];
  });
  SetDialogRunHook([&](int) {
    Pick(7, 1);
    // The check is set by hand because DlgCommand only reports the click. With the file option on
    // and no file chosen yet, OK must be off.
    C(6).check = 1;
    DlgCommand(6);
    EXPECT_FALSE(C(1).enabled);
    DlgCommand(10);
    EXPECT_EQ(C(9).text, gBrowsed);
    EXPECT_TRUE(C(1).enabled);
    DlgCommand(1);
  });
  EXPECT_TRUE(MultiMasterRun(fonts_, &settings_, false, [] { return gBrowsed; }));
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

TEST_F(MultiMasterDialogTest, OtherEntersACustomAxisThatTheSetUpUses) {
  int axisRuns = 0;
  SetDialogRunHook([&](int number) {
    // One hook serves both dialogs: choosing "Other..." in the main dialog's hook runs template
    // 169, which enters this hook again before Pick returns.
    if (number == 169) {
      ++axisRuns;
      if (axisRuns == 2) {  // the second axis row: cancelled
        DlgCommand(2);
        return;
      }
      // An empty type cannot be confirmed; blanks around it are dropped,
      // long texts cut while typing.
      EXPECT_FALSE(C(1).enabled);
      testing::Type(world_, 105, "   ");
      EXPECT_FALSE(C(1).enabled);
      testing::Type(world_, 105, "  Serif  ");
      EXPECT_TRUE(C(1).enabled);
      testing::Type(world_, 107, "A very long axis label");
      // The label is cut to 16 characters, and the text in item 109 below to two.
      EXPECT_EQ(C(107).text, "A very long axis");
      testing::Type(world_, 109, "sfx");
      EXPECT_EQ(C(109).text, "sf");
      testing::Type(world_, 111, "SS");
      testing::Type(world_, 113, "SR");
      testing::Type(world_, 115, "SX");
      DlgCommand(1);
      return;
    }
    // Confirming the axis adds it as a seventh entry and selects it; the cancelled second row
    // further down stays at six entries.
    Pick(11, 1);
    EXPECT_EQ(DItemPopupCount(11), 7);
    EXPECT_EQ(DItemPopupGetSelection(11), 7);
    EXPECT_EQ(DItemPopupGetItemText(11, 7), "Serif");
    // Cancel puts the row's remembered type back.
    Pick(7, 2);
    Pick(12, 1);
    EXPECT_EQ(DItemPopupGetSelection(12), 4);
    EXPECT_EQ(DItemPopupCount(12), 6);
    Pick(7, 1);
    Pick(17, 3);
    Pick(18, 4);
    DlgCommand(1);
  });
  ASSERT_TRUE(MultiMasterRun(fonts_, &settings_, false, [] { return gBrowsed; }));
  EXPECT_EQ(axisRuns, 2);
  // The settings hold only the entry number; the texts live apart, in MMCustomAxis. That is why a
  // record read back with type 7 falls to the default.
  EXPECT_EQ(settings_.axisType[0], kMMCustomAxisEntry);
  EXPECT_EQ(MMCustomAxis(0).type, "Serif");
  EXPECT_EQ(MMCustomAxis(0).label, "A very long axis");
  Obj mm = Attached(0);
  ASSERT_NE(mm, nullptr);
  const MMAxis& axis = MMGetSetup(mm)->axes[0];
  EXPECT_STREQ(axis.type, "Serif");
  EXPECT_STREQ(axis.label, "A very long axis");
  // The next run shows the custom type again as entry 7.
  SetDialogRunHook([&](int) {
    EXPECT_EQ(DItemPopupGetSelection(11), 7);
    EXPECT_EQ(DItemPopupGetItemText(11, -1), "Serif");
    DlgCommand(2);
  });
  EXPECT_FALSE(MultiMasterRun(fonts_, &settings_, true, [] { return gBrowsed; }));
}

TEST(MultiMasterDialogSettings, RecordKeepsTheSettingsAndRefusesValuesOutOfRange) {
  MMDialogSettings s;
  s.source = 6;
  s.dimensions = 2;
  s.axisType[0] = 5;
  s.axisType[1] = 3;
  s.range0[0] = 100;
  s.range0[1] = 900;
  // 0 and 30000 are the outermost values accepted, so the round trip also covers both limits.
  s.range1[0] = 0;
  s.range1[1] = 30000;
  s.insertPoints = 0;
  // Filled with 0xEE so that a field the writer skipped would not read back as a plausible zero.
  std::vector<uint8_t> record(kMMDialogSettingsRecordSize, 0xEE);
  MMDialogSettingsToRecord(s, record.data());
  MMDialogSettings back;
  MMDialogSettingsFromRecord(record.data(), &back);
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
  // Each damaged field takes its default alone.
  const MMDialogSettings defaults;
  const auto put = [](std::vector<uint8_t>& r, size_t at, int16_t v) { std::memcpy(r.data() + at, &v, 2); };
  // Columns are byte offset, damaged value, then the expected source, dimensions, first axis type
  // and lower end of the first range. In the first row source 7 is refused and becomes 5, while 2,
  // 5 and 100 survive.
  for (const auto& [at, value, expectSource, expectDimensions, expectType, expectFrom] :
       std::vector<std::tuple<size_t, int16_t, int16_t, int16_t, int16_t, int16_t>>{
           {0, 7, 5, 2, 5, 100},        // source
           {2, 0, 6, 1, 5, 100},        // dimensions
           {2, 5, 6, 1, 5, 100},
           {264, 7, 6, 2, 3, 100},      // a custom type does not outlive the run
           {264, 1, 6, 2, 3, 100},
           {268, -1, 6, 2, 5, 0},       // a range outside 0-30000
           {270, 30001, 6, 2, 5, 0}}) {
    // Each case damages a fresh copy, so faults do not add up.
    std::vector<uint8_t> r = record;
    put(r, at, value);
    MMDialogSettings d;
    MMDialogSettingsFromRecord(r.data(), &d);
    EXPECT_EQ(d.source, expectSource) << at;
    EXPECT_EQ(d.dimensions, expectDimensions) << at;
    EXPECT_EQ(d.axisType[0], expectType) << at;
    EXPECT_EQ(d.range0[0], expectFrom) << at;
    // The two ends of a range fall back together: 30001 at offset 270 spoils only the upper end,
    // yet the lower one reads 0, not 100.
    EXPECT_EQ(d.range0[1], expectFrom == 0 ? defaults.range0[1] : 900) << at;
  }
  std::string t = "  two words  ";
  MMTrimBlanks(&t);
  EXPECT_EQ(t, "two words");
}

}  // namespace
}  // namespace kip
