// The start-up tables, primitive set-up, information bar layout, user
// record, list templates, Change Weight, kern zones, the warning sound, the
// import state and the bitmap stub.
#include "kip/model/startup.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "kip/model/paths.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/stream_text.h"
#include "path_test_support.h"
#include "scripted_dialog.h"

namespace kip {
namespace {

using testing::F;

// Checks the model's start-up tables and several small services by putting recorders and scripted
// services where the program would install its own routines. The fixture gives each test a text
// service backed by maps and a heap stream whose bytes are read back as text. The recorders are
// plain functions, so they log into globals, which the tests clear or overwrite before they look
// at them. Change Weight and kern zones are first called with no routine installed, so the
// expected failure 10009 has to be checked before the recorder goes in. Hooks outlive a test, so
// each test puts back what it replaced.
struct ListText : DefaultTextService {
  std::map<std::string, std::vector<std::string>> lists;
  std::map<std::string, std::string> help;
  std::string ListString(const std::string& list, int n) override {
    auto it = lists.find(list);
    // List lines count from 1. For a list of four, n = 4 reads index 3 and n = 5 answers an empty
    // string, as do n = 0 and an unknown list.
    if (it == lists.end() || n < 1 || static_cast<size_t>(n) > it->second.size()) return {};
    return it->second[static_cast<size_t>(n - 1)];
  }
  std::string LocString(const std::string& table, const std::string& key) override {
    // Only the "Help" table is translated. Any other table, or a key without an entry, answers the
    // key itself, which is why the layout test can expect the English sentence back.
    auto it = help.find(key);
    return table == "Help" && it != help.end() ? it->second : key;
  }
};

struct Beeps : AlertService {
  int beeps = 0;
  int AlertShow(AlertFlags, const std::vector<std::string>&, const std::string&, const std::string*,
                const std::vector<std::string>&) override {
    return 1;
  }
  void AlertBeep() override { ++beeps; }
};

std::vector<std::tuple<ClassIndex, std::string, PrimFamily, int16_t>> gDefined;
// The name is copied into a std::string, so later comparisons are by content and not by pointer.
void RecordPrim(ClassIndex cls, const char* name, PrimFamily family, int16_t code) {
  gDefined.emplace_back(cls, name, family, code);
}

class StartupTest : public testing::PathOpsTest {
 protected:
  void SetUp() override {
    PathOpsTest::SetUp();
    // The service points into the fixture, so TearDown must unset it before text_ is destroyed.
    SetTextService(&text_);
    stream_ = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  }
  void TearDown() override {
    ObjectRelease(stream_);
    SetTextService(nullptr);
    PathOpsTest::TearDown();
  }
  // Returns all that the stream holds, not just the latest write; a later check in the same test
  // has to look at the end of the text.
  std::string Written() {
    return std::string(reinterpret_cast<const char*>(HeapStreamBytes(stream_)), static_cast<size_t>(HeapStreamSize(stream_)));
  }
  ListText text_;
  Obj stream_ = nullptr;
};

TEST_F(StartupTest, TablesAndPrimitives) {
  EXPECT_STREQ(kSfntTableTags[1], "cvt ");
  EXPECT_STREQ(kSfntTableTags[28], "vmtx");
  EXPECT_STREQ(kType3AbsoluteWords[2], kType3RelativeWords[2]);
  EXPECT_STREQ(kType1DictKeys[18], "Subrs");
  EXPECT_STREQ(kFilerSignatures[2], "Kip4");
  // The length byte is 4, so the trailing 'x' must not reach the result.
  const uint8_t pascal[] = {4, 'c', 'm', 'a', 'p', 'x'};
  EXPECT_EQ(PascalToCString(pascal), "cmap");

  gDefined.clear();
  MGXecutiveClassInit(161);  // nothing installed: nothing defined
  EXPECT_TRUE(gDefined.empty());
  const XDefinePrimRoutine old = SetXDefinePrimRoutine(&RecordPrim);
  MGXecutiveClassInit(161);
  EPSXecutiveClassInit(162);
  SetXDefinePrimRoutine(old);
  // The first class fills entries 0 to 36 and the second starts at 37, so the checks below depend
  // on the order of the two calls. The assertion also keeps those indexes inside the vector.
  ASSERT_EQ(gDefined.size(), 37u + 87u);
  EXPECT_EQ(gDefined[0], std::make_tuple(ClassIndex{161}, std::string("KipMetricsFile"), PrimFamily::kGraphicsState, int16_t{23}));
  EXPECT_EQ(gDefined[36], std::make_tuple(ClassIndex{161}, std::string("translate"), PrimFamily::kGraphicsState, int16_t{22}));
  EXPECT_EQ(gDefined[37], std::make_tuple(ClassIndex{162}, std::string("%%BeginProcSet: Draftline_header 2 0"), PrimFamily::kEps, int16_t{3}));
  EXPECT_EQ(gDefined.back(), std::make_tuple(ClassIndex{162}, std::string("filter"), PrimFamily::kEps, int16_t{46}));
}

TEST_F(StartupTest, InfoLayoutAndUserRecord) {
  std::vector<uint8_t> bytes(kInfoLayoutSize + 1, 0);  // an odd size: the extra byte is ignored
  bytes[0] = 0x01;  // left of field 0: 0x0102
  bytes[1] = 0x02;
  bytes[9] = 0xFF;  // kind 0x00FF
  // Each field takes 10 bytes, so field 30 begins at 300. Its two bytes, high byte first, are
  // 0xFFFE, which is -2 as a signed 16-bit number.
  bytes[300] = 0xFF;  // left of field 30: negative
  bytes[301] = 0xFE;
  text_.help["Displays the number of selected control points."] = std::string(400, 'x');
  InfoLayout layout;
  ASSERT_TRUE(InfoLayoutLoad(bytes.data(), bytes.size(), &layout));
  EXPECT_EQ(layout.fields[0].left, 0x0102);
  EXPECT_EQ(layout.fields[0].kind, 0xFF);
  EXPECT_EQ(layout.fields[30].left, -2);
  EXPECT_EQ(layout.help[0], "Displays the cursor location, with respect to the origin.");
  // The 400-character help text is cut to 259 characters.
  EXPECT_EQ(layout.help[6].size(), 259u);
  InfoLayout untouched;
  EXPECT_FALSE(InfoLayoutLoad(bytes.data(), kInfoLayoutSize - 1, &untouched));
  EXPECT_EQ(untouched.fields[0].left, 0);

  std::vector<uint8_t> record(800, 'a');
  // A zero five bytes into the name ends it, leaving "aaaaa" out of a record filled with 'a'.
  record[kUserRecordNameOffset + 5] = 0;
  EXPECT_EQ(PrefsUserRecordName(record.data(), record.size()), "aaaaa");
  PrefsClearUserFields(record.data(), record.size());
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(record[260], 0);
  EXPECT_EQ(record[1], 'a');
  EXPECT_EQ(PrefsUserRecordName(record.data(), record.size()), "");
  // The byte just past the name field must survive, so clearing may not run over its end.
  EXPECT_EQ(record[kUserRecordNameOffset + kUserRecordNameSize], 'a');
  PrefsClearUserFields(record.data(), 300);  // a short record: only what it holds
  EXPECT_EQ(PrefsUserRecordName(record.data(), 300), "");
}

TEST_F(StartupTest, ListTemplates) {
  text_.lists["T"] = {"plain line", "x=^1 and ^2", "ends with ^3", "caret at the end ^"};
  // The first entry is handed back through `first`; the others name the lists to write, T and then
  // U.
  text_.lists["Set"] = {"first", "T", "U"};
  text_.lists["U"] = {"u ^4"};
  std::vector<int> digits;
  // The text returned is what the walk goes on with. For "x=^1 and ^2" the first call gets " and
  // ^2" and returns it unchanged, so the second field is still found.
  auto routine = [&](Obj stream, Obj, int digit, const std::string& rest) {
    digits.push_back(digit);
    MStreamPrintf(stream, "<%d>", digit);
    if (digit == 4) ListTemplateSetNoNewline(true);
    return rest;
  };
  MStreamSetLineEnd(kLineEndLF);
  EXPECT_EQ(WriteListTemplate(stream_, nullptr, "T", routine), 0);
  EXPECT_EQ(Written(), "plain line\nx=<1> and <2>\nends with <3>\ncaret at the end ^\n");
  EXPECT_EQ(digits, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(WriteListTemplate(stream_, nullptr, "missing", routine), 0);
  std::string first;
  WriteListTemplateSet(stream_, nullptr, &first, "Set", routine);
  EXPECT_EQ(first, "first");
  EXPECT_TRUE(Written().ends_with("u <4>")) << "no line end after a field that asked for none";
  // A routine that answers more than was left cannot run the walk away.
  text_.lists["Loop"] = {"^1"};
  EXPECT_TRUE(WriteListTemplateLine(stream_, nullptr, "Loop", 1,
                                    [](Obj, Obj, int, const std::string&) { return std::string("^1^1"); }));
}

// ---- Change Weight ----
std::vector<std::tuple<Fixed, Fixed, uint32_t>> gWeightCalls;
bool RecordWeight(Obj, Fixed amount, Fixed second, uint32_t options) {
  gWeightCalls.emplace_back(amount, second, options);
  return true;
}

TEST_F(StartupTest, ChangeWeightOptionsAndAmount) {
  Obj ch = Char(65);
  CompPathAppend(PathOf(ch), testing::Finished(Square(0, 0, 100)));
  ChangeWeightParams p;
  EXPECT_EQ(CatchFailure([&] { ChangeWeightApply(ch, p, false); }).code, 10009) << "waits for the geometry library";
  const CharChangeWeightRoutine old = SetCharChangeWeightRoutine(&RecordWeight);
  gWeightCalls.clear();
  // The options add up from 2: 16 for preserving vertical, 8 for horizontal, and 4096 for the
  // whole character. The last case has `whole` false but nothing selected, and still expects 4096.
  struct Case {
    bool vertical, horizontal, whole, selected;
    uint32_t options;
  } cases[] = {{false, false, false, true, 2}, {true, false, false, true, 18}, {false, true, false, true, 10},
               {true, true, true, true, 18 + 8 + 4096}, {false, false, false, false, 2 + 4096}};
  for (const Case& c : cases) {
    SetSelected(PathOf(ch), 0, c.selected);
    p.preserveVertical = c.vertical;
    p.preserveHorizontal = c.horizontal;
    p.correctDirections = false;
    p.amount = F(30);
    ChangeWeightApply(ch, p, c.whole);
    ASSERT_FALSE(gWeightCalls.empty());
    EXPECT_EQ(std::get<2>(gWeightCalls.back()), c.options);
    // The amount arrives halved, with its sign turned and scaled to the em: 30 becomes -15.
    EXPECT_EQ(std::get<0>(gWeightCalls.back()), EmScaleFromUser(F(-15)));
  }
  // The dialog: amount 0 or Cancel run nothing.
  testing::ScriptedWorld world;
  world.templates[kChangeWeightTemplate] = {1, 2, 5, 7, 8, 9, 10};
  testing::InstallScriptedDialogs(world);
  int runs = 0;
  auto run = [&](const ChangeWeightParams& q) {
    ++runs;
    // Nothing is typed before command 1, and p.amount was last set to 30 above, so the 20 comes
    // from the dialog.
    EXPECT_EQ(q.amount, F(20));
  };
  SetDialogRunHook([&](int) { DlgCommand(1); });
  EXPECT_TRUE(ChangeWeightDialog(&p, false, run));
  EXPECT_EQ(runs, 1);
  SetDialogRunHook([&](int) {
    testing::Type(world, 5, "0");
    DlgCommand(1);
  });
  // The result tells OK from Cancel, not whether anything ran: amount 0 answers true while `runs`
  // stays at 1.
  EXPECT_TRUE(ChangeWeightDialog(&p, true, run));
  EXPECT_EQ(runs, 1);
  SetDialogRunHook([&](int) { DlgCommand(2); });
  EXPECT_FALSE(ChangeWeightDialog(&p, false, run));
  EXPECT_EQ(runs, 1);
  // The hooks refer to locals such as `world`, so they must be gone before the test returns.
  SetDialogRunHook(nullptr);
  SetDialogBackendFactory(nullptr);
  SetCharChangeWeightRoutine(old);
}

// ---- kern zones ----
struct ZoneLog {
  Fixed band = 0, width = 0;
  std::vector<FixPoint> points;
  std::vector<std::pair<FixPoint, FixPoint>> lines;
};
ZoneLog gZone;
Obj MakeZone(Fixed band, Fixed width) {
  // Starting a zone replaces the whole log, so points and lines belong to the latest zone only.
  gZone = ZoneLog{band, width, {}, {}};
  return Send<sel::New_t>(kClass_MList);  // any object stands for the zone
}
void ZonePoint(Obj, Fixed x, Fixed y) { gZone.points.push_back({x, y}); }
void ZoneLine(Obj, Fixed x0, Fixed y0, Fixed x1, Fixed y1) { gZone.lines.push_back({{x0, y0}, {x1, y1}}); }

TEST_F(StartupTest, KernZoneFromTheOutline) {
  Obj ch = Char(65);
  CompPathAppend(PathOf(ch), testing::Finished(Square(0, 0, 100)));
  TagDictPutMReal(ch, tag::width, 0, F(300));
  EXPECT_EQ(CatchFailure([&] { KernZoneFromChar(ch); }).code, 10009);
  const KernZoneOps old = SetKernZoneOps({&MakeZone, &ZonePoint, &ZoneLine});
  Obj zone = KernZoneFromChar(ch);
  ASSERT_NE(zone, nullptr);
  ObjectRelease(ObjectRetain(zone));
  // Multiplying before dividing keeps the fraction, 125 / 64 = 1.953125; dividing first would give
  // 1.
  EXPECT_EQ(gZone.band, 125 * kFixedOne / 64);
  EXPECT_EQ(gZone.width, F(300));
  ASSERT_EQ(gZone.points.size(), 1u);
  ASSERT_EQ(gZone.lines.size(), 4u) << "three sides and the closing line";
  // The last line must end on the starting point, so the zone is closed.
  EXPECT_EQ(gZone.lines.back().second, gZone.points[0]);
  SetKernZoneOps(old);
}

TEST_F(StartupTest, BeepImportStateAndStub) {
  Beeps beeps;
  SetAlertService(&beeps);
  SysBeep();
  // `beeps` is a local, so the service is unset before it goes out of scope.
  SetAlertService(nullptr);
  EXPECT_EQ(beeps.beeps, 1);

  PSImportState a, b;  // two reads, two records
  Matrix m;
  MatrixSetScale(&m, F(2), F(2));
  PSSetImportXform(&a, m, 0);
  EXPECT_TRUE(MatrixEqual(a.xform, m)) << "flag 0 still copies the matrix";
  Matrix port;
  MatrixSetTranslate(&port, F(5), 0);
  EXPECT_TRUE(MatrixEqual(PSImportDefaultMatrix(a, port), port));
  // The flag picks the default matrix: with 0 the caller's port comes back, with 1 the stored one.
  // A scale and a translation cannot be mistaken for each other.
  PSSetImportXform(&a, m, 1);
  EXPECT_TRUE(MatrixEqual(PSImportDefaultMatrix(a, port), m));
  EXPECT_EQ(b.importing, 0);
  PSImportSaved(&a);
  // This restore uses up the one save, so the next has none to match and fails with 1010.
  PSImportRestored(&a);
  EXPECT_EQ(CatchFailure([&] { PSImportRestored(&a); }).code, 1010);
  PSImportSaved(&b);
  PSResetSaveCount(&b);
  EXPECT_EQ(b.saveCount, 0);
  EXPECT_EQ(CatchFailure([] { MMBitmapOutput(); }).code, kFailNoMemory);
}

}  // namespace
}  // namespace kip
