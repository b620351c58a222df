// The small parts: the busy cursor, icons, undoable value changes, object
// keys, the bitmap view's information tool and the selection counters
// (tables, and every glyph of Nimbus Sans against fontTools' RecordingPen).
#include <QGuiApplication>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kip/model/bitmap_objects.h"
#include "kip/model/kerning.h"
#include "kip/model/path_edit.h"
#include "kip/model/selection_counters.h"
#include "kip/model/value_commands.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/object_key.h"
#include "kip/runtime/value_classes.h"
#include "kip/views/bitmap_view_queries.h"
#include "support/font_fixture.h"
#include "kip/testing/temp_folder.h"

namespace kip {
// EXPECT_EQ needs an equality for rectangles, and it sits in namespace kip so that
// argument-dependent lookup finds it from inside the test library. Edges compare exactly, with no
// tolerance.
inline bool operator==(const FixRect& a, const FixRect& b) {
  return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}
}  // namespace kip

namespace kip::testing {
namespace {

class PartsTest : public DocumentViewTest {};

TEST_F(PartsTest, BusyCursorCallsDoNotNest) {
  SetBusyCursor(true);
  // The second "on" must not stack a second override: Qt keeps overrides on a stack, so a nested
  // one would still be there after the single "off" below.
  SetBusyCursor(true);
  EXPECT_TRUE(BusyCursorShown());
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  SetBusyCursor(false);
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one override at most, gone with one off";
  // A surplus "off" must be harmless and leave no override.
  SetBusyCursor(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PartsTest, IconsTakeTheirDataLengthAndHighlightOnce) {
  struct Case {
    // packed is the bytes one source row needs, columns rounded up to whole bytes: 16 columns fit
    // in 2, 17 need 3, 33 need 5.
    int columns, packed;
  } cases[] = {{10, 2}, {16, 2}, {17, 3}, {1, 1}, {33, 5}};
  for (const Case& c : cases) {
    const int rows = 3;
    std::vector<uint8_t> data(static_cast<size_t>(c.packed * rows));
    // Gives each byte its own nonzero value, so a shifted or swapped row shows. The largest case
    // has 15 bytes (5 per row, 3 rows) and ends at 0x11 * 15 = 0xFF, so nothing wraps.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x11 * (i + 1));
    Obj icon = ObjectRetain(NewIcon(rows, c.columns, data.data(), data.size()));
    // The icon's own row length may exceed the packed one, so rows are compared one by one, each
    // side stepping by its own stride; padding bytes are not checked against the source.
    const int32_t rowBytes = BitmapRowBytes(icon);
    const uint8_t* px = ObjectGetElements(icon);
    for (int r = 0; r < rows; ++r)
      EXPECT_EQ(std::memcmp(px + r * rowBytes, data.data() + r * c.packed, static_cast<size_t>(c.packed)), 0)
          << c.columns << " columns, row " << r;
    // A copy, because highlighting changes the icon's pixels. It covers the full stride, so the
    // restore check below includes any padding.
    std::vector<uint8_t> before(px, px + rows * rowBytes);
    // Short data: refused, nothing made.
    const size_t live = ObjectLiveCount();
    // One byte too few is enough to be refused; the live object count shows that the failed call
    // leaves no half-made icon behind.
    EXPECT_EQ(CatchFailure([&] { NewIcon(rows, c.columns, data.data(), data.size() - 1); }).code, kFailNoMemory);
    EXPECT_EQ(ObjectLiveCount(), live);
    // Highlighting twice inverts once; un-highlighting restores.
    Send<sel::HiliteIcon_t>(icon, true);
    Send<sel::HiliteIcon_t>(icon, true);
    EXPECT_TRUE(IconIsHighlighted(icon));
    // The elements are fetched again after each change, so the test does not depend on the buffer
    // staying at one address.
    px = ObjectGetElements(icon);
    // The first byte starts as 0x11 and must now be 0xEE; a second inversion would have brought
    // back 0x11.
    EXPECT_EQ(px[0], static_cast<uint8_t>(~before[0]));
    Send<sel::HiliteIcon_t>(icon, false);
    px = ObjectGetElements(icon);
    EXPECT_EQ(std::vector<uint8_t>(px, px + rows * rowBytes), before);
    ObjectRelease(icon);
  }
  EXPECT_NE(CatchFailure([&] { NewIcon(2, 8, nullptr, 0); }).code, 0);
}

TEST_F(PartsTest, ValueChangesUndoAndShareTheirKeys) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  Obj manager = ObjectRetain(NewKipDocMan(doc));
  Obj kern = NewKerning();
  // The kerning table is handed over with kTagPutAdopt, so this test does not release it; kern
  // stays usable below while the font's dictionary holds it.
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, kern);
  // The pair number takes both codes as unsigned 16-bit values.
  struct Pair {
    int32_t first, second;
    uint32_t number;
  } pairs[] = {{65, 86, 0x00410056u}, {65, 0x8041, 0x00418041u}, {-1, 0, 0xFFFF0000u}, {0x12345, 2, 0x23450002u}};
  // The first code fills the high 16 bits and the second the low 16. For 65 and 0x8041 that is
  // 0x00418041; sign-extending the second code would overwrite the first with ones. Codes wider
  // than 16 bits lose their top, so 0x12345 becomes 0x2345.
  for (const Pair& p : pairs) EXPECT_EQ(KernPairNumber(p.first, p.second), p.number);
  EXPECT_EQ(NewXIntegerValue(static_cast<int32_t>(KernPairNumber(65, 0x8041))),
            NewXIntegerValue(static_cast<int32_t>(KernPairNumber(65, 0x8041))))
      << "two calls for the same pair use the same key";
  // The font's history shows, as in a font window.
  AppPushBB(Send<sel::DMAttachFontBB_t>(manager));
  Obj cmd = ObjectRetain(Send<sel::NewCommand_t>(kClass_MDictCmd, manager, 1021));
  CmdPutKernPair(cmd, kern, 65, 0x8041, -50);
  CmdKernPairChanged(cmd, kern, 65, 0x8041);
  Send<sel::DMPerformCommand_t>(manager, cmd);
  EXPECT_TRUE(Send<sel::PairKnown_t>(kern, 65, 0x8041));
  Send<sel::DMCmdUndoIt_t>(manager);
  // The pair did not exist before the command, so undo has to remove it, not leave it with a zero
  // value.
  EXPECT_FALSE(Send<sel::PairKnown_t>(kern, 65, 0x8041));
  ObjectRelease(cmd);
  // Rectangles and points, on a tagged dictionary.
  Obj glyph = ObjectRetain(Send<sel::New_t>(kClass_TagDict));
  Obj t = ObjectRetain(Send<sel::NewCommand_t>(kClass_TDictCmd, manager, 520));
  const FixRect r{FixedFromInt(1), FixedFromInt(2), FixedFromInt(3), FixedFromInt(4)};
  const FixPoint p{FixedFromInt(7), FixedFromInt(-8)};
  // Both values go into one command, so the single undo further down has to take back the
  // rectangle and the point together.
  CmdPutRect(t, glyph, tag::bits, r);
  CmdPutPoint(t, glyph, tag::basePoint, p);
  Send<sel::DMPerformCommand_t>(manager, t);
  FixRect got{};
  Send<sel::GetSides_t>(TagDictGet(glyph, tag::bits), &got);
  EXPECT_EQ(got, r);
  FixPoint gotPoint{};
  Send<sel::GetMPoint_t>(TagDictGet(glyph, tag::basePoint), &gotPoint);
  EXPECT_EQ(gotPoint, p);
  Send<sel::DMCmdUndoIt_t>(manager);
  // Null means the entries are gone: the dictionary was empty before the command, and undo returns
  // it to that state.
  EXPECT_EQ(TagDictGet(glyph, tag::basePoint), nullptr);
  EXPECT_EQ(TagDictGet(glyph, tag::bits), nullptr);
  ObjectRelease(t);
  ObjectRelease(glyph);
  // Balances the AppPushBB above, and comes before the manager whose history was pushed is
  // released.
  AppPopBB();
  ObjectRelease(manager);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing

namespace kip {
namespace {

// Position of the key object within the test class's data; the XObjKey method and the SetObjField
// call must agree on it.
constexpr size_t kLiteralKey = 2;

TEST(ObjectKeys, ALiteralAndItsNameGiveTheSameObject) {
  FailFrame frame;
  InstallModelClasses();
  ScopedTestClass literal(106, {"TestLiteral", kClass_Object, 6, 0, nullptr, nullptr});
  SetMethod<sel::XObjKey_t>(literal, [](Obj o) { return GetObjField(o->data, kLiteralKey); });
  Obj name = InternMName("A");
  Obj lit = ObjectNew(literal, 0);
  SetObjField(lit->data, kLiteralKey, name);
  Obj str = NewMStringValue("A");
  Obj dict = Send<sel::New_t>(kClass_TagDict);
  Obj number = NewXIntegerValue(65);
  // Taken after the literal has been given the name, so the later comparison sees only what
  // ObjectKeyOrSelf does to the count.
  const uint16_t count = name->count;
  EXPECT_EQ(ObjectKeyOrSelf(lit), name);
  EXPECT_EQ(ObjectCompare(ObjectKeyOrSelf(lit), ObjectKeyOrSelf(name)), 0);
  // Objects other than the literal come back as themselves. The string holds the same text "A" as
  // the name, yet equal text alone does not make it give the name.
  for (Obj o : {str, dict, number, name}) EXPECT_EQ(ObjectKeyOrSelf(o), o);
  EXPECT_EQ(ObjectKeyOrSelf(nullptr), nullptr);
  EXPECT_EQ(name->count, count) << "no reference changes";
  ObjectFree(lit);
  ObjectRelease(str);
  ObjectRelease(dict);
  ObjectRelease(name);
}

// The functions registered below capture nothing and read these globals when called, so
// reassigning one changes the next query's answer without registering again.
Obj gTool = nullptr, gInfo = nullptr;
TEST(BitmapViewQueries, TheToolOnlyWithAnInformationView) {
  // The address only has to be non-null: the registered functions ignore their argument, so
  // nothing reads a view through it.
  Obj view = reinterpret_cast<Obj>(&gTool);  // any non-null view
  EXPECT_EQ(BMViewGetInfoTool(view), nullptr) << "no bitmap views yet";
  SetBitmapViewMembers({[](Obj) { return gTool; }, [](Obj) { return gInfo; }});
  // Plain stack records serve as identities; the checks compare their addresses and never their
  // contents.
  ObjectRec pencil, marquee, info;
  gTool = &pencil;
  gInfo = nullptr;
  EXPECT_EQ(BMViewGetInfoTool(view), nullptr) << "a tool but no information view";
  gInfo = &info;
  EXPECT_EQ(BMViewGetInfoTool(view), &pencil);
  gTool = &marquee;  // the user picked another tool
  EXPECT_EQ(BMViewGetInfoTool(view), &marquee);
  // A null view gives null even though a tool and an information view are both set at this point.
  EXPECT_EQ(BMViewGetInfoTool(nullptr), nullptr);
  // Takes the registration back, since it outlives the test and its functions would go on
  // returning addresses of dead stack records.
  SetBitmapViewMembers({});
}

// ---- selection counters ----
Obj Contour(std::initializer_list<std::pair<int, int>> pts, bool closed, uint16_t selectFlags = 0) {
  Obj c = NewCubicPath();
  bool first = true;
  for (auto [x, y] : pts) {
    if (first) {
      Send<sel::Moveto_t>(c, FixedFromInt(x), FixedFromInt(y));
      first = false;
    } else {
      Send<sel::Lineto_t>(c, FixedFromInt(x), FixedFromInt(y));
    }
  }
  if (closed) Send<sel::Close_t>(c);
  // Selection follows once the contour is complete. Bit i of selectFlags marks the anchor of
  // triple i, so 0b110 selects the second and third points; a 16-bit mask reaches the first 16
  // points only.
  for (int32_t i = 0; i < Send<sel::PathCountTriples_t>(c); ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(c, i, &t);
    if (selectFlags & (1u << i)) t.anchor.flags |= 1;
    // The triple was read into a local, so the flag reaches the path only when it is written back.
    Send<sel::PathSetTriple_t>(c, i, &t);
  }
  return c;
}

TEST(SelectionCounters, PointsComponentsAndTheCensus) {
  FailFrame frame;
  InstallModelClasses();
  // No selected anchor: 0 and the bounds left empty.
  Obj plain = ObjectRetain(Contour({{0, 0}, {10, 0}, {10, 10}}, true));
  FixRect bounds{};
  SelectionCount record;
  record.bounds = &bounds;
  EXPECT_EQ(PathCountSelectedPoints(plain, &record), 0);
  EXPECT_EQ(bounds, kFixRectEmpty);
  // The record is optional; without one the count still comes back as the return value.
  EXPECT_EQ(PathCountSelectedPoints(plain, nullptr), 0);
  // A selected control point alone does not count.
  PathTriple t;
  Send<sel::PathGetTriple_t>(plain, 1, &t);
  t.in.flags |= 1;
  t.out.flags |= 1;
  Send<sel::PathSetTriple_t>(plain, 1, &t);
  EXPECT_EQ(PathCountSelectedPoints(plain, &record), 0);
  // Two selected anchors: counted, bounded, the last remembered.
  Obj some = ObjectRetain(Contour({{0, 0}, {10, 0}, {10, 20}}, true, 0b110));
  EXPECT_EQ(PathCountSelectedPoints(some, &record), 2);
  EXPECT_EQ(record.lastIndex, 2);
  // Both selected anchors lie at x = 10, so the box has zero width and runs from y = 0 to 20. The
  // unselected origin must not widen it.
  EXPECT_EQ(bounds, (FixRect{FixedFromInt(10), 0, FixedFromInt(10), FixedFromInt(20)}));
  ObjectRelease(some);
  ObjectRelease(plain);

  // One open and two closed contours, one closed with a selected point.
  Obj outline = ObjectRetain(NewCompPathObject());
  // This open contour has a selected point too, but it must not add to closedWithSelection, which
  // stays at 1 below.
  CompPathAppend(outline, Contour({{0, 0}, {5, 5}}, false, 0b1));
  CompPathAppend(outline, Contour({{0, 0}, {10, 0}, {10, 10}}, true, 0b10));
  CompPathAppend(outline, Contour({{20, 0}, {30, 0}, {30, 10}}, true));
  PathCensus census;
  // The walk passes a single integer to its callback, so the census travels as its address and
  // must outlive the call.
  MListEach(Send<sel::GetPathList_t>(outline), &PathListCensus, reinterpret_cast<intptr_t>(&census));
  EXPECT_EQ(census.components, 0);
  EXPECT_EQ(census.selectedComponents, 0);
  EXPECT_EQ(census.openContours, 1);
  EXPECT_EQ(census.closedContours, 2);
  EXPECT_EQ(census.closedWithSelection, 1);
  ObjectRelease(outline);

  // A component whose box is empty (its character draws nothing) counts
  // but leaves the bounds alone.
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  FontGetChar(font, 66, nullptr, 1);  // empty
  Obj ref = ObjectRetain(NewCharCompPath(font, MatrixFixedIdentity(), 66));
  // Bit 0 marks the component as selected; the other flags are kept by or-ing it in.
  Send<sel::SetUserPathFlags_t>(ref, Send<sel::GetUserPathFlags_t>(ref) | 1u);
  FixRect compBounds = kFixRectEmpty;
  SelectionCount comps;
  comps.bounds = &compBounds;
  // The result is false even though the component was counted. The index 4 is simply what the
  // caller passes, and it comes back in lastIndex.
  EXPECT_FALSE(SelectedComponentCounter(ref, 4, &comps));
  EXPECT_EQ(comps.count, 1);
  EXPECT_EQ(comps.lastIndex, 4);
  EXPECT_EQ(compBounds, kFixRectEmpty);
  ObjectRelease(ref);
  ObjectRelease(doc);

  // More than 32,767 selected anchors count on without wrapping.
  SelectionCount many;
  // One hand-made visit is reused with a rising index, which avoids building a path of 40,000
  // points. A signed 16-bit counter would end at -25536.
  TripleVisit visit;
  visit.triple.anchor.flags = 1;
  for (int32_t i = 0; i < 40000; ++i) {
    visit.index = i;
    EXPECT_FALSE(SelectedPointCounter(&visit, &many));
  }
  EXPECT_EQ(many.count, 40000);
  EXPECT_EQ(many.lastIndex, 39999);
}

}  // namespace
}  // namespace kip

namespace kip::testing {
namespace {

class CountersFontTest : public DocumentViewTest {};

TEST_F(CountersFontTest, SelectAllCountsWhatRecordingPenDrawsOnNimbusSans) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  // The oracle: one run of the script over the font.
  std::string outPattern = ::kip::testing::TempBase() + "/kip-views-XXXXXX";
  char* out = outPattern.data();
  // mkstemp writes the chosen name over the X's in outPattern's own buffer, so out then points at
  // the real path and outPattern must stay alive. The descriptor is closed at once because only
  // the name is needed.
  const int fd = mkstemp(out);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string command = std::string(Python()) + " " + KIP_VIEWS_TEST_DIR + "/data/outline_census.py " + path +
                              " " + out + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, std::array<int, 3>> peer;
  {
    // The inner scope closes the stream before the temporary file is removed.
    std::ifstream in(out);
    std::string name;
    int oncurve, contours, components;
    while (in >> name >> oncurve >> contours >> components) peer[name] = {oncurve, contours, components};
  }
  std::remove(out);
  FontDump dump;
  ASSERT_TRUE(DumpFont(path, 0, kMaxFontGlyphs, &dump, &error, true, false)) << error;
  Obj doc = BuildFontDocument(dump);
  Obj font = TagDictGet(doc, tag::font);
  int glyphs = 0, countDiffers = 0, censusDiffers = 0;
  for (const DumpGlyph& g : dump.glyphs) {
    bool created = false;
    Obj ch = FontGetChar(font, g.number, &created, 0);
    // Glyphs without a character in the document, or without a line from the script, are passed
    // over and not counted as checked.
    if (!ch || !peer.count(g.name)) continue;
    Obj outline = TagDictGet(ch, tag::path);
    // Tidying comes before selecting, so the points selected and counted are those of the cleaned
    // outline.
    Send<sel::PathCleanup_t>(outline);
    PointEditResult ignored;
    PathSelectAt(outline, FixRect{}, 0, 2, 0, &ignored);  // select all
    ++glyphs;
    const auto& want = peer[g.name];
    int32_t count = 0;
    PathCensus census;
    MListEach(Send<sel::GetPathList_t>(outline), &PathListCensus, reinterpret_cast<intptr_t>(&census));
    for (int32_t i = 0, n = MListSize(Send<sel::GetPathList_t>(outline)); i < n; ++i)
      count += PathCountSelectedPoints(MListAt(Send<sel::GetPathList_t>(outline), i), nullptr);
    // The counter goes up only on a mismatch, and only the first five are described; the total is
    // still checked after the loop.
    if (count != want[0] && ++countDiffers <= 5)
      ADD_FAILURE() << g.name << ": " << count << " selected points, the pen draws " << want[0];
    // The script gives one contour total, so open and closed are added for the comparison. With
    // everything selected, each closed contour must also report a selection.
    const bool sameCensus = census.closedContours + census.openContours == want[1] &&
                            census.closedWithSelection == census.closedContours && census.components == want[2];
    if (!sameCensus && ++censusDiffers <= 5)
      ADD_FAILURE() << g.name << ": census " << census.closedContours << "+" << census.openContours << " contours, "
                    << census.components << " components; the pen " << want[1] << ", " << want[2];
  }
  std::printf("%d glyphs counted\n", glyphs);
  // Guards against an empty pass: if most glyphs were skipped above, both mismatch counts would be
  // zero without proving anything.
  EXPECT_GT(glyphs, 800);
  EXPECT_EQ(countDiffers, 0);
  EXPECT_EQ(censusDiffers, 0);
  // BuildFontDocument hands back a document the caller already owns, so it is released here with
  // no retain before it.
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
