// The metrics window's editing on DejaVu Sans: the metric table's columns
// against fontTools, typing values into cells (accepted, refused, undone),
// the glyph line's commands and keys, and the menu states.
#include <QImage>
#include <QString>
#include <string>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/app/menu_receiver.h"
#include "kip/app/menus.h"
#include "kip/model/char_ops.h"
#include "kip/model/kerning.h"
#include "kip/model/paths.h"
#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/command.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/value_classes.h"
#include "kip/views/outline_interaction.h"
#include "kip/views/document_view.h"
#include "kip/views/font_commands.h"
#include "kip/views/metrics_table.h"
#include "kip/views/metrics_window.h"
#include "support/metrics_fixture.h"

namespace kip::testing {
namespace {

// The fixture's alert hook records every alert's message (alerts_) and
// answers OK; its modifier hook answers TestModifiers().
class MetricsTableTest : public MetricsWindowTest {
 protected:
  // A window on "AVATAR To", made key (the table's field exists then).
  Obj OpenAvatar() {
    Obj w = Open({"A"});
    if (!w) return nullptr;
    Send<sel::MWinSetSize_t>(w, FixedFromInt(1400), FixedFromInt(500));
    MetricsTextViewType(MetricsWinGetAView(w, 2), "AVATAR To");
    w_ = w;
    return w;
  }
  MetricColumn Column(Obj w, int32_t i) {
    MetricColumn c;
    EXPECT_TRUE(Send<sel::MetricsGetData_t>(MetricsWinGetAView(w, 1), i, &c)) << i;
    return c;
  }
  double User(Fixed internal) { return FixedToDouble(internal) / d_->unit; }
  Fixed Internal(double user) { return DoubleToFixed(user * d_->unit); }
  Obj Kern() { return TagDictGet(d_->font, tag::kernPairs); }
  // Types text into a cell and presses Return; answers acceptance.
  bool Enter(Obj w, int32_t column, int32_t row, const std::string& text) {
    Obj t = MetricsWinGetAView(w, 1);
    MetricsTableSelectCell(t, column, row);
    MetricsTableType(t, text);
    return Send<sel::MetricsAcceptCell_t>(t);
  }
  Obj UndoCommand() { return MetricsWinUndoCommand(w_, false); }
  int32_t UndoNumber() {
    Obj c = UndoCommand();
    return c ? Send<sel::CmdGetNumber_t>(c) : 0;
  }
  Obj w_ = nullptr;
};

TEST_F(MetricsTableTest, ColumnsMatchFontToolsMetricsAndKerning) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  bool ok = false;
  const std::string out = RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
glyf, hmtx = f['glyf'], f['hmtx']
kern = {}
for t in f['kern'].kernTables:
    kern.update(t.kernTable)
names = ['A', 'V', 'A', 'T', 'A', 'R', 'space', 'T', 'o']
prev = None
for n in names:
    g = glyf[n]
    adv = hmtx[n][0]
    if g.numberOfContours == 0:
        left, right = 0, adv
    else:
        left, right = g.xMin, adv - g.xMax
    print(n, adv, left, right, kern.get((prev, n), 0) if prev else 0)
    prev = n
)",
                                         {FindFont("DejaVuSans.ttf")}, &ok);
  ASSERT_TRUE(ok) << out;
  std::istringstream in(out);
  std::string name;
  double adv = 0, left = 0, right = 0, kern = 0;
  int32_t i = 0;
  ASSERT_EQ(MetricsTableColumnCount(MetricsWinGetAView(w, 1)), 9);
  while (in >> name >> adv >> left >> right >> kern) {
    const MetricColumn c = Column(w, i);
    EXPECT_EQ(c.number, Num(name)) << i;
    EXPECT_NEAR(User(c.advance), adv, 0.01) << name;
    EXPECT_NEAR(User(c.left), left, 0.01) << name;
    EXPECT_NEAR(User(c.right), right, 0.01) << name;
    EXPECT_NEAR(User(c.kerning), kern, 0.01) << name << " after " << i;
    ++i;
  }
  EXPECT_EQ(i, 9);
  // A glyph shown three times: one edit updates every column of it.
  ASSERT_TRUE(Enter(w, 0, kRowAdvance, "1400"));
  for (int32_t a : {0, 2, 4}) EXPECT_NEAR(User(Column(w, a).advance), 1400, 0.01) << a;
  // The table paints into its buffer only when something changed.
  Obj t = MetricsWinGetAView(w, 1);
  (void)MetricsTableRender(t);
  const int64_t paints = MetricsTableBufferPaints(t);
  Send<sel::ApexViewUpdate_t>(t);
  EXPECT_EQ(MetricsTableBufferPaints(t), paints);
}

TEST_F(MetricsTableTest, KerningCellTypedUndoneAndNudged) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  const int32_t a = Num("A"), v = Num("V");
  const Fixed own = Send<sel::GetPair_t>(Kern(), a, v);
  ASSERT_TRUE(Enter(w, 1, kRowKerning, "-50"));
  EXPECT_EQ(Send<sel::GetPair_t>(Kern(), a, v), Internal(-50));
  Obj undo = UndoCommand();
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 1021);
  EXPECT_EQ(CommandActionName(1021), "Change kerning");
  // The shown value typed again makes no command.
  ASSERT_TRUE(Enter(w, 1, kRowKerning, MetricsTableCellText(MetricsWinGetAView(w, 1))));
  EXPECT_EQ(UndoCommand(), undo);
  // Alt+Shift+Left lowers by 10 user units, one undoable 1021 step.
  MetricsLineKey(w, 0x1025, kModAlt | kModShift);
  EXPECT_EQ(Send<sel::GetPair_t>(Kern(), a, v), Internal(-60));
  ASSERT_NE(UndoCommand(), nullptr);
  EXPECT_EQ(UndoNumber(), 1021);
  Send<sel::DoUndo_t>(MetricsWinGetAView(w, 0), 0, 0);
  EXPECT_EQ(Send<sel::GetPair_t>(Kern(), a, v), Internal(-50));
  Send<sel::DoUndo_t>(MetricsWinGetAView(w, 0), 0, 0);
  EXPECT_EQ(Send<sel::GetPair_t>(Kern(), a, v), own) << "DejaVu's own A-V pair";
  // Alt+Right on the first glyph: there is no pair before it.
  MetricsWinSetSelection(w, 0);
  const std::string before = DocBytes(d_->doc);
  MetricsLineKey(w, 0x1027, kModAlt);
  EXPECT_EQ(DocBytes(d_->doc), before);
  // At the limit the kerning stays there.
  MetricsWinSetSelection(w, 1 << 16);
  ASSERT_TRUE(Enter(w, 1, kRowKerning, MetricsFormatValue(d_->font, -kMetricLimit)));
  MetricsLineKey(w, 0x1025, kModAlt);
  EXPECT_EQ(Send<sel::GetPair_t>(Kern(), a, v), -kMetricLimit);
}

TEST_F(MetricsTableTest, CellInputIsRefusedWithoutChange) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  const std::string before = DocBytes(d_->doc);
  const std::string bad = "The value is bad.", range = "Cannot use this value";
  const std::string limit = MetricsFormatValue(d_->font, kMetricLimit);
  const std::string past = MetricsFormatValue(d_->font, kMetricLimit + d_->unit * 65536);
  const std::string invalid = std::string("5\xC3\x28", 3);
  struct Case {
    int32_t row;
    std::string text, alert;
  } cases[] = {
      {kRowKerning, "1.2.3", bad}, {kRowKerning, "+-5", bad},      {kRowKerning, "abc", bad},
      {kRowKerning, "99999", bad}, {kRowKerning, "1e5", bad},      {kRowKerning, "+", bad},
      {kRowKerning, "-", bad},     {kRowKerning, std::string(40, '9'), bad},
      {kRowKerning, std::string(10000, '7'), bad},                 {kRowKerning, invalid, bad},
      {kRowKerning, past, range},  {kRowKerning, "-" + past, range}, {kRowAdvance, "-1", range},
      {kRowAdvance, past, range},  {kRowLeft, "-" + past, range},  {kRowLeft, limit, range},
      {kRowRight, limit, range},   {kRowGlyph, "/nosuchglyph", range},
  };
  for (const Case& c : cases) {
    alerts_.clear();
    EXPECT_FALSE(Enter(w, 1, c.row, c.text)) << c.row << " " << c.text.substr(0, 20);
    ASSERT_EQ(alerts_.size(), 1u) << c.text.substr(0, 20);
    EXPECT_EQ(alerts_[0], c.alert) << c.text.substr(0, 20);
    EXPECT_EQ(MetricsWinSelection(w), (1 << 16) | c.row) << "the cell keeps the focus";
    MetricsTableType(MetricsWinGetAView(w, 1), MetricsTableCellText(MetricsWinGetAView(w, 1)));
  }
  EXPECT_EQ(DocBytes(d_->doc), before);
  EXPECT_EQ(UndoCommand(), nullptr);
  // Exactly at the limit is taken; a comma is a decimal mark too.
  alerts_.clear();
  EXPECT_TRUE(Enter(w, 1, kRowKerning, limit));
  EXPECT_EQ(Send<sel::GetPair_t>(Kern(), Num("A"), Num("V")), kMetricLimit);
  EXPECT_TRUE(Enter(w, 1, kRowAdvance, "1000,5"));
  EXPECT_NEAR(User(Column(w, 1).advance), 1000.5, 0.01);
  EXPECT_TRUE(alerts_.empty());
  // The first column has no pair: a kerning typed there changes nothing.
  const std::string now = DocBytes(d_->doc);
  EXPECT_TRUE(Enter(w, 0, kRowKerning, "40"));
  EXPECT_EQ(DocBytes(d_->doc), now);
}

TEST_F(MetricsTableTest, SidebearingsAndEqualizing) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  Obj vch = d_->chars.at("V");
  const MetricColumn v0 = Column(w, 1);
  const std::string before = DocBytes(d_->doc);
  ASSERT_TRUE(Enter(w, 1, kRowLeft, "20"));
  EXPECT_EQ(UndoNumber(), 1005);
  FixRect box = kFixRectEmpty;
  CharGetBBox(vch, &box);
  EXPECT_NEAR(User(box.left), 20, 0.01) << "the outline moved";
  EXPECT_NEAR(User(Column(w, 1).right), User(v0.right), 0.01) << "the right sidebearing kept";
  ASSERT_TRUE(Enter(w, 1, kRowRight, "30"));
  EXPECT_EQ(UndoNumber(), 575);
  EXPECT_NEAR(User(TagDictGetMReal(vch, tag::width) - box.right), 30, 0.01);
  Send<sel::DoUndo_t>(MetricsWinGetAView(w, 0), 0, 0);
  Send<sel::DoUndo_t>(MetricsWinGetAView(w, 0), 0, 0);
  EXPECT_EQ(DocBytes(d_->doc), before);
  // lsb 10 and rsb 30 (advance 120 in internal units would be the same
  // case scaled): centring moves the outline 10 user units right; Alt
  // moves the advance instead.
  ASSERT_TRUE(Enter(w, 1, kRowLeft, "10"));
  ASSERT_TRUE(Enter(w, 1, kRowRight, "30"));
  CharGetBBox(vch, &box);
  const Fixed width = TagDictGetMReal(vch, tag::width);
  MetricsWinSetSelection(w, 1 << 16);
  Send<sel::DoCenterChar_t>(MetricsWinGetAView(w, 0), 0, 0);
  EXPECT_EQ(UndoNumber(), 580);
  FixRect moved = kFixRectEmpty;
  CharGetBBox(vch, &moved);
  EXPECT_NEAR(User(moved.left - box.left), 10, 0.02);
  EXPECT_EQ(TagDictGetMReal(vch, tag::width), width);
  Send<sel::DoUndo_t>(MetricsWinGetAView(w, 0), 0, 0);
  Send<sel::DoCenterChar_t>(MetricsWinGetAView(w, 0), 0, kModAlt);
  CharGetBBox(vch, &moved);
  EXPECT_EQ(moved.left, box.left) << "the outline stays";
  EXPECT_NEAR(User(TagDictGetMReal(vch, tag::width) - moved.right), 10, 0.02);
  // Undo names the command and is enabled only for the window's commands.
  MetricsMenuState(w, false);
  MMenu* menu = ActiveMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->IsEnabled(120));
  EXPECT_NE(menu->GetText(120, 0).find("Equalize sidebearings"), std::string::npos);
  // An empty glyph is not centred.
  MetricsWinSetSelection(w, 6 << 16);
  const std::string now = DocBytes(d_->doc);
  Send<sel::DoCenterChar_t>(MetricsWinGetAView(w, 0), 0, 0);
  EXPECT_EQ(DocBytes(d_->doc), now);
}

TEST_F(MetricsTableTest, GlyphLineCommandsAndKeys) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  Obj line = MetricsWinGetAView(w, 0), t = MetricsWinGetAView(w, 1);
  const int32_t maxChars = TagDictGetLong(d_->font, tag::maxChars);
  auto numbers = [&] { return Numbers(w); };
  // Next glyph past the last number wraps to 0; previous from 0 to the last.
  MetricsWinSetSelection(w, 8 << 16);
  const int32_t o = Num("o");
  MetricsReplaceSelectedGlyph(w, maxChars - 1 - o);
  ASSERT_EQ(numbers()[8], maxChars - 1);
  Send<sel::DoNextChar_t>(line, 0, 0);
  EXPECT_EQ(numbers()[8], 0);
  Send<sel::DoPrevChar_t>(line, 0, 0);
  EXPECT_EQ(numbers()[8], maxChars - 1);
  EXPECT_EQ(MetricsWinSelection(w) >> 16, 8);
  // Tab on the last glyph selects the first; the column x moves back.
  MetricsTableSelectCell(t, 0, kRowAdvance);
  MetricsTableSelectCell(t, 8, kRowAdvance);
  const Fixed x = MetricsTableSelectedX(t);
  EXPECT_EQ(x, 8 * kMetricColumnWidth * kFixedOne);
  MetricsLineKey(w, 0x1009, 0);
  EXPECT_EQ(MetricsWinSelection(w) >> 16, 0);
  EXPECT_EQ(MetricsTableSelectedX(t), x - 8 * kMetricColumnWidth * kFixedOne);
  MetricsLineKey(w, 0x1009, kModShift);
  EXPECT_EQ(MetricsWinSelection(w) >> 16, 8);
  // Caps Lock with G toggles the metric lines and types nothing.
  const std::vector<int32_t> list = numbers();
  const uint32_t flags = MetricsOLViewFlags(line);
  MetricsLineKey(w, 'G', kModCapsLock);
  EXPECT_EQ(MetricsOLViewFlags(line) ^ flags, 4u);
  MetricsLineKey(w, 'H', kModCapsLock);
  EXPECT_EQ(MetricsOLViewFlags(line) ^ flags, 12u);
  EXPECT_EQ(numbers(), list);
  // Typing a character the font has no glyph for changes nothing.
  MetricsLineKey(w, 0x4E00, 0);
  EXPECT_EQ(numbers(), list);
  // Next kerning pair with nothing selected: the first pair in front.
  MetricsWinSetSelection(w, static_cast<int32_t>(0xFFFF0000u));
  int32_t first = 0, second = 0;
  ASSERT_TRUE(Send<sel::GetFirstPair_t>(Kern(), &first, &second));
  Send<sel::DoNextKerningPair_t>(line, 0, 0);
  ASSERT_EQ(numbers().size(), list.size() + 2);
  EXPECT_EQ(numbers()[0], first);
  EXPECT_EQ(numbers()[1], second);
  EXPECT_EQ(MetricsWinSelection(w) >> 16, 1);
  // The next pair steps on from the selected pair.
  int32_t nf = first, ns = second;
  ASSERT_TRUE(Send<sel::GetNextPair_t>(Kern(), &nf, &ns));
  Send<sel::DoNextKerningPair_t>(line, 0, 0);
  EXPECT_EQ(numbers()[0], nf);
  EXPECT_EQ(numbers()[1], ns);
  Send<sel::DoPrevKerningPair_t>(line, 0, 0);
  EXPECT_EQ(numbers()[1], second);
  // Glyph row: typing a glyph's text puts it in place.
  ASSERT_TRUE(Enter(w, 1, kRowGlyph, "Z"));
  EXPECT_EQ(numbers()[1], Num("Z"));
}

TEST_F(MetricsTableTest, MenusOfTheWindow) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  MMenu* menu = ActiveMenu();
  ASSERT_NE(menu, nullptr);
  MetricsMenuState(w, true);
  for (int item : {410, 430, 340, 610, 260}) EXPECT_FALSE(menu->IsEnabled(item)) << item;
  for (int item : {330, 690, 590, 580, 270, 280, 274, 290}) EXPECT_TRUE(menu->IsEnabled(item)) << item;
  EXPECT_EQ(menu->GetText(120, 0).rfind("Can't Undo", 0), 0u) << menu->GetText(120, 0);
  // Only the window's own commands are named in Undo.
  Obj manager = DVGetDocMan(MetricsWinGetAView(w, 0));
  Obj vch = d_->chars.at("V");
  for (int32_t number : {430, 570, 575, 577, 580, 1016, 1021, 1022, 1005}) {
    Obj cmd = NewCommand(kClass_TDictCmd, manager, static_cast<uint16_t>(number));
    HeldRef hold(cmd);
    Send<sel::TDCPutMReal_t>(cmd, vch, tag::width, 0, TagDictGetMReal(vch, tag::width) + kFixedOne);
    MetricsInFontHistory(manager, [&] { Send<sel::DMPerformCommand_t>(manager, cmd); });
    MetricsMenuState(w, false);
    const bool named = menu->GetText(120, 0).rfind("Can't Undo", 0) != 0;
    EXPECT_EQ(named, MetricsUndoableNumber(number)) << number << " " << menu->GetText(120, 0);
    EXPECT_EQ(menu->IsEnabled(120), named) << number;
  }
  EXPECT_NE(menu->GetText(120, 0).find("Change offset"), std::string::npos) << "1005 is named as the tools name it";
}

TEST_F(MetricsTableTest, SpaceScrollsAndCtrlSpaceZoomsTheLine) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  Obj line = MetricsWinGetAView(w, 0);
  MetricsOLViewZoom(line, 64, 0, 40);
  const std::string before = DocBytes(d_->doc);
  FixRect vis;
  Send<sel::MViewGetVisibleRect_t>(line, &vis);
  const Fixed mid = vis.left / 2 + vis.right / 2;
  TestModifiers() = kModSpace;
  MetricsOLViewDrag(line, 0, mid, 0);
  MetricsOLViewDrag(line, 1, mid - FixedFromInt(5), 0);
  MetricsOLViewDrag(line, 2, mid - FixedFromInt(5), 0);
  FixRect now;
  Send<sel::MViewGetVisibleRect_t>(line, &now);
  EXPECT_EQ(now.left - vis.left, FixedFromInt(5)) << "the hand moves the line with the pointer";
  TestModifiers() = kModSpace | kModControl;
  MetricsOLViewDrag(line, 0, mid, 0);
  MetricsOLViewDrag(line, 2, mid, 0);
  EXPECT_EQ(MetricsOLViewScale(line), 128);
  TestModifiers() = kModSpace | kModControl | kModAlt;
  MetricsOLViewDrag(line, 0, mid, 0);
  MetricsOLViewDrag(line, 2, mid, 0);
  EXPECT_EQ(MetricsOLViewScale(line), 64);
  TestModifiers() = 0;
  EXPECT_EQ(DocBytes(d_->doc), before);
}

TEST_F(MetricsTableTest, EmptyLineChangesNothing) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  MetricsTextViewType(MetricsWinGetAView(w, 2), "");
  EXPECT_EQ(MetricsTableColumnCount(MetricsWinGetAView(w, 1)), 0);
  const std::string before = DocBytes(d_->doc);
  MetricsLineKey(w, 0x1009, 0);
  MetricsLineKey(w, 0x1025, kModAlt);
  MetricsReplaceSelectedGlyph(w, 1);
  MetricsCenterSelected(w, false);
  EXPECT_EQ(Numbers(w).size(), 0u);
  EXPECT_EQ(DocBytes(d_->doc), before);
  MetricsGotoKerningPair(w, false);
  EXPECT_EQ(Numbers(w).size(), 2u) << "the first pair went in front of the empty line";
}

// The window's state travels as facts on the font's blackboard while the
// window is key (another piece posting them there moves the table); a
// window that is not key tells its own views and leaves the blackboard
// alone.
TEST_F(MetricsTableTest, WindowFactsOnTheFontBlackboard) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  Obj t = MetricsWinGetAView(w, 1), line = MetricsWinGetAView(w, 0);
  Obj manager = DVGetDocMan(line);
  Obj fbb = Send<sel::DMAttachFontBB_t>(manager);
  ASSERT_NE(fbb, nullptr);
  auto fact = [&](const char* name) { return MDictGet(fbb, InternMName(name)); };
  Send<sel::MViewBecomeKey_t>(line);
  Send<sel::MViewBecomeKey_t>(t);
  ASSERT_TRUE(MetricsTableListening(t));
  MetricsTextViewType(MetricsWinGetAView(w, 2), "AVA");
  EXPECT_EQ(fact("KernChars"), MetricsWinGlyphList(w));
  EXPECT_EQ(MetricsTableColumnCount(t), 3);
  MetricsWinSetSelection(w, (2 << 16) | kRowAdvance);
  EXPECT_EQ(NumberGetInteger(fact("KernSelection")), (2 << 16) | kRowAdvance);
  EXPECT_EQ(MetricsTableCellText(t), MetricsFormatValue(d_->font, TagDictGetMReal(d_->chars.at("A"), tag::width)));
  {
    Obj selection = NewXIntegerValue((1 << 16) | kRowAdvance);
    HeldRef hold(selection);
    MDictPut(fbb, InternMName("KernSelection"), selection);
  }
  EXPECT_EQ(MetricsTableCellText(t), MetricsFormatValue(d_->font, TagDictGetMReal(d_->chars.at("V"), tag::width)))
      << "the table follows a selection posted on the blackboard";
  EXPECT_EQ(MetricsWinSelection(w), (1 << 16) | kRowAdvance) << "and so does the window";
  {
    Obj x = NewMRealValue(FixedFromInt(242));
    HeldRef hold(x);
    MDictPut(fbb, InternMName("KernSelectedXPos"), x);
  }
  EXPECT_EQ(MetricsTableSelectedX(t), FixedFromInt(242));
  MetricsWinSetSelection(w, (1 << 16) | kRowKerning);
  MetricsWinSetKerning(w, false);
  EXPECT_EQ(fact("UseKerning"), InternMName("No"));
  EXPECT_EQ(MetricsWinSelection(w), static_cast<int32_t>((1u << 16) | kNoRow)) << "kerning off leaves the kerning cell";
  MetricsWinSetKerning(w, true);
  MetricsWinSetVertical(w, true);
  EXPECT_EQ(fact("VerticalMode"), InternMName("Yes"));
  EXPECT_EQ(Column(w, 1).advance, CharVertAdvance(d_->chars.at("V")));
  MetricsWinSetVertical(w, false);
  EXPECT_EQ(Column(w, 1).advance, TagDictGetMReal(d_->chars.at("V"), tag::width));
  // Not key: the views are told directly, the blackboard keeps the key
  // window's facts.
  Send<sel::MViewResignKey_t>(t);
  Send<sel::MViewResignKey_t>(line);
  EXPECT_FALSE(MetricsTableListening(t));
  Obj posted = fact("KernChars");
  MetricsTextViewType(MetricsWinGetAView(w, 2), "To");
  EXPECT_EQ(fact("KernChars"), posted);
  EXPECT_EQ(MetricsTableColumnCount(t), 2);
  EXPECT_EQ(Column(w, 1).number, Num("o"));
  Send<sel::MViewBecomeKey_t>(line);
  Send<sel::MViewBecomeKey_t>(t);
  Send<sel::DMDetachFontBB_t>(manager);
}

// The table paints through its buffer overlay: the selected column
// highlighted where the window's x puts it.  Becoming key fills the
// Magnification menu with the metrics rows; the table has its help text.
TEST_F(MetricsTableTest, DrawingBufferMagnificationMenuAndHelp) {
  Obj w = OpenAvatar();
  ASSERT_NE(w, nullptr);
  Obj t = MetricsWinGetAView(w, 1), line = MetricsWinGetAView(w, 0);
  MetricsWinSetSelection(w, (1 << 16) | kRowAdvance);
  MetricsTableSetSelectedX(t, FixedFromInt(kMetricColumnWidth));
  const QImage img = MetricsTableRender(t);
  ASSERT_FALSE(img.isNull());
  const FixRect b = MViewBounds(t);
  EXPECT_EQ(img.size(), QSize(FixedRound(b.right - b.left), FixedRound(b.top - b.bottom)));
  EXPECT_EQ(img.pixel(kMetricColumnWidth + 5, 3) & 0xFFFFFF, 0x95AEDDu) << "the selected glyph cell";
  EXPECT_EQ(img.pixel(5, 3) & 0xFFFFFF, 0xD5D5D5u) << "the glyph cell left of it";
  EXPECT_EQ(img.pixel(kMetricColumnWidth + 5, 3 * kMetricRowHeight) & 0xFFFFFF, 0xCCDCFFu) << "its value cells";
  // Magnification: rows 6.25 % .. 1600 % (8 pixels a unit is 100 %).
  Send<sel::MViewBecomeKey_t>(line);
  Send<sel::MViewBecomeKey_t>(t);
  MMenu* menu = ActiveMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetItemCount(700), 12);
  EXPECT_EQ(menu->GetText(700, 0), "6.25%");
  EXPECT_EQ(menu->GetText(700, 8), "1600%");
  menu->SetValue(700, 7);
  Send<sel::DoMagnify_t>(line, 0, 0);
  EXPECT_EQ(MetricsOLViewScale(line), 64);
  menu->SetValue(700, 11);
  Send<sel::DoMagnify_t>(line, 0, 0);
  EXPECT_EQ(MetricsOLViewScale(line), 32) << "zoom out";
  EXPECT_EQ(menu->GetValue(700), 6);
  const char16_t* help = Send<sel::GetHelpString_t>(t, 0, 0);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(QString::fromUtf16(help).section(QChar('\n'), 0, 0).toStdString(),
            "Enter numbers into these cells to exactly specify metrics values.");
}

}  // namespace
}  // namespace kip::testing
