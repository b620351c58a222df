// Selection information's choice of dialog and its dialogs on copies, the
// alignment zones command and the bitmap-window command, on DejaVu Sans
// with dialog doubles.
#include <algorithm>
#include <string>
#include <vector>

#include "kip/app/alerts.h"
#include "kip/geometry/engine/conversion.h"
#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/views/document_view.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/services.h"
#include "kip/views/font_commands.h"
#include "kip/views/font_window.h"
#include "kip/views/layers.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

// What the doubles saw and answer.
bool gAnswer = true;
// Makes the point and zone doubles raise -108 after they have edited their object, so the command
// has a changed copy to discard when the failure arrives.
bool gRaise = false;
// The hooks called, in order. Tests clear it before a command when they compare the whole list.
std::vector<std::string> gCalls;
// Equal to gEdited when the dialog's object was standing in the dictionary, and different when the
// dictionary still held the original. Only the addresses matter here; nothing is retained.
Obj gStandIn = nullptr;  // what stood in the owner's tag during the dialog
Obj gEdited = nullptr;   // what the dialog was given
// What the test view's layer method reports as the visibility of layer 3.
bool gHintsShown = false;

// Moves the first anchor of the outline (with its handles) by 10 units.
void MoveFirstAnchor(Obj outline) {
  Obj contour = nullptr;
  // In a composite path the first member that is not a component is taken, since a component has
  // no points of its own to move here.
  if (ObjectIsKindOf(outline, kClass_CompPath)) {
    Obj list = Send<sel::GetPathList_t>(outline);
    for (int32_t i = 0, n = list ? MListSize(list) : 0; i < n && !contour; ++i)
      if (Obj m = MListAt(list, i); m && !ObjectIsKindOf(m, kClass_GenericCompPath)) contour = m;
  } else {
    contour = outline;
  }
  // A fatal assertion in a helper returns from the helper only; the calling dialog double goes on.
  ASSERT_NE(contour, nullptr);
  // Writes straight into the records of the object it was given. If a command passed the glyph's
  // own outline instead of a copy, the glyph would change even on Cancel, and the tests look for
  // that.
  auto* r = const_cast<PathPoint*>(PointArrayRecords(contour));
  for (int32_t i = 0; i < 3 && i < PointArrayCount(contour); ++i) r[i].x += FixedFromInt(10);
}

// Reads the first anchor in the order ForAllCompPaths visits the contours. A glyph without an
// anchor gives 0,0, the same as an anchor at the origin, so use it on glyphs known to have one.
FixPoint FirstAnchor(Obj glyph) {
  std::pair<bool, FixPoint> p{false, {}};
  ForAllCompPaths(
      glyph,
      [](Obj contour, const Matrix&, void* data) {
        auto* out = static_cast<std::pair<bool, FixPoint>*>(data);
        // The callback has no way to end the walk, so once a point is found the remaining contours
        // return at once.
        if (out->first || PointArrayCount(contour) == 0) return;
        const PathPoint* r = PointArrayRecords(contour);
        for (int32_t i = 0; i < PointArrayCount(contour); ++i)
          if (r[i].kind == kPointAnchor) {
            *out = {true, {r[i].x, r[i].y}};
            return;
          }
      },
      &p);
  return p.second;
}

// Replaces the program's dialogs with doubles that note their call, remember what they were given
// and what stood in the owner's tag, edit the object in most cases, and answer with gAnswer. A
// test arranges the selection, layer and hint visibility, sends the command and compares these
// records with the glyph or font afterwards.
class ElementInfoTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    // The doubles talk to the tests through globals, which keep their values from one test to the
    // next unless they are set here.
    gAnswer = true;
    gRaise = false;
    gCalls.clear();
    gHintsShown = false;
    FontCommandDialogs dialogs;
    // This double always cancels, whatever gAnswer says, so Glyph Information never applies
    // anything in these tests.
    dialogs.glyphInfo = [](Obj, GlyphInfoAnswer*) {
      gCalls.push_back("glyph");
      return false;
    };
    dialogs.pointInfo = [](Obj glyph, Obj outline) {
      gCalls.push_back("point");
      gStandIn = TagDictGet(glyph, tag::path);
      gEdited = outline;
      // The edit comes before the failure and the answer, so Cancel and a raise both have a real
      // change to throw away.
      MoveFirstAnchor(outline);
      if (gRaise) RaiseFailure(-108, 0);
      return gAnswer;
    };
    // Leaves the outline as it is, so a test can tell that the copy was applied only by the object
    // in the glyph being a different one.
    dialogs.compositeInfo = [](Obj glyph, Obj outline) {
      gCalls.push_back("composite");
      gStandIn = TagDictGet(glyph, tag::path);
      gEdited = outline;
      return gAnswer;
    };
    dialogs.hintInfo = [](Obj glyph, Obj hints) {
      gCalls.push_back("hints");
      gStandIn = TagDictGet(glyph, tag::hints);
      gEdited = hints;
      // A recognizable value that the tests read back to see which hint object was edited.
      Send<sel::SetCharHintFlags_t>(hints, 0x5A);
      return gAnswer;
    };
    dialogs.alignmentZones = [](Obj font, Obj zones) {
      gCalls.push_back("zones");
      gStandIn = TagDictGet(font, tag::yZones);
      gEdited = zones;
      // Adds one zone to the list. Starting from the two of SelectedZones, a count of 3 means the
      // edit was kept and 2 that it was dropped.
      BlueZoneRecord z{kZoneAbove, FixedFromInt(300), FixedFromInt(310)};
      ZoneListAdd(zones, &z);
      if (gRaise) RaiseFailure(-108, 0);
      return gAnswer;
    };
    SetFontCommandDialogs(dialogs);
    // The test view answers its hints layer as the outline view does.
    SetMethod<sel::ViewGetSetLayerInfo_t>(viewClass_, [](Obj, intptr_t index, intptr_t flags) -> int32_t {
      if (index < 0 || index > 3) return 0;
      *reinterpret_cast<uint32_t*>(flags) = index == 3 && gHintsShown ? kLayerFlagVisible : 0;
      return 1;
    });
  }
  // Takes back what the test installed outside its own objects, the method, dialogs, alert hook
  // and layer fact, before the base class ends the fixture.
  void TearDown() override {
    SetNullMethod<sel::ViewGetSetLayerInfo_t>(viewClass_);
    SetFontCommandDialogs({});
    SetAlertAnswerHook(nullptr);
    PostFactInteger(InternMName("SelectedLayer"), 0);
    DocumentViewTest::TearDown();
  }
  LoadedDoc* Load() { return DocumentViewTest::Load(200); }
  // The layer is posted as a fact on the blackboard, where it also outlasts the test; TearDown
  // posts 0 again.
  static void Layer(int32_t layer) { PostFactInteger(InternMName("SelectedLayer"), layer); }
  // Selects the first n anchors of the glyph's own contours (0: clears).
  static void SelectAnchors(Obj glyph, int n) {
    Obj path = TagDictGet(glyph, tag::path);
    // A path that is not a composite path gives no list, and the function then does nothing.
    Obj list = path && ObjectIsKindOf(path, kClass_CompPath) ? Send<sel::GetPathList_t>(path) : nullptr;
    for (int32_t k = 0, count = list ? MListSize(list) : 0; k < count; ++k) {
      Obj contour = MListAt(list, k);
      if (!contour || ObjectIsKindOf(contour, kClass_GenericCompPath)) continue;
      auto* r = const_cast<PathPoint*>(PointArrayRecords(contour));
      for (int32_t i = 0; i < PointArrayCount(contour); ++i) {
        // Each point loses its selection first, handles included, so an earlier selection never
        // adds to the new one. The count n runs on from contour to contour: if the first has one
        // anchor and n is 2, the second anchor comes from the next contour.
        r[i].flags &= ~kPointSelected;
        if (r[i].kind == kPointAnchor && n > 0) {
          r[i].flags |= kPointSelected;
          --n;
        }
      }
    }
  }
  // Tries the indexes 0 to 15 and returns null when none gives a component, so pass a glyph found
  // by Composite or check the result.
  static Obj FirstComponent(Obj glyph) {
    Obj path = TagDictGet(glyph, tag::path);
    for (int32_t i = 0; i < 16; ++i)
      if (Obj c = PathComponentAt(path, i)) return c;
    return nullptr;
  }
  // A glyph of the font made of components.
  static std::string Composite(const LoadedDoc& d) {
    for (const std::string& n : d.order)
      if (PathCountComponents(TagDictGet(d.chars.at(n), tag::path)) > 0) return n;
    return "";
  }
  // Zones with one selected edge in the font.
  static Obj SelectedZones(Obj font) {
    Obj zones = NewBlueZone();
    TagDictPutObj(font, tag::yZones, kTagPutAdopt, zones);
    BlueZoneRecord base{kZoneBaseline, FixedFromInt(-2), 0};
    ZoneListAdd(zones, &base);
    // Only the upper edge of this zone is selected, and that is what makes the font count as
    // having a selected zone.
    BlueZoneRecord cap{kZoneAbove | kZoneTopSelected, FixedFromInt(90), FixedFromInt(92)};
    ZoneListAdd(zones, &cap);
    return zones;
  }
};

// Which dialog each selection reaches, and that each dialog's hook is the
// one called.
TEST_F(ElementInfoTest, EachSelectionReachesItsDialog) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  const std::string composite = Composite(*d);
  ASSERT_FALSE(composite.empty()) << "no composite among the first glyphs";
  Obj o = d->chars.at("O");
  Obj comp = d->chars.at(composite);
  Obj zones = SelectedZones(d->font);
  // Rows without zones put another list in the font's tag. This reference keeps the first list
  // alive for the rows that put it back.
  HeldRef holdZones(zones);
  Obj view = MakeView(*d, 0);
  // Run before each row so that no selection carries over. It clears both glyphs, because the
  // previous row may have used the other one.
  auto clearAll = [&] {
    SelectAnchors(o, 0);
    SelectAnchors(comp, 0);
    if (Obj c = FirstComponent(comp)) ComponentSetSelected(c, false);
  };
  // One state of selection and view, with the dialog it must lead to. hints says whether the glyph
  // has a hint object and hintsShown whether the hints layer is visible; the rows show that the
  // hint dialog needs both.
  struct Row {
    const char* what;
    uint32_t viewFlags;
    const char* glyph;  // "O" or the composite
    int anchors;
    bool component;
    int layer;
    bool zones, hintsShown, hints;
    ElementInfoDialog expected;
  };
  // Neighbouring rows mostly differ in one value, so a failing row points at the condition behind
  // it. One point and a selected zone give the point dialog on layers 0 and 1 but the zones on
  // layer 3; two points and a zone on layer 0 fit neither and fall back to the glyph dialog.
  const Row rows[] = {
      {"whole glyphs, points selected", kViewWholeGlyphs, "O", 1, false, 0, false, false, false,
       ElementInfoDialog::kGlyph},
      {"nothing selected inside", 0, "O", 0, false, 0, false, false, false, ElementInfoDialog::kGlyph},
      {"the one item a point", 0, "O", 1, false, 3, false, false, false, ElementInfoDialog::kPoint},
      {"a point and a zone, layer 0", 0, "O", 1, false, 0, true, false, false, ElementInfoDialog::kPoint},
      {"a point and a zone, layer 1", 0, "O", 1, false, 1, true, false, false, ElementInfoDialog::kPoint},
      {"a point and a zone, layer 3", 0, "O", 1, false, 3, true, false, false, ElementInfoDialog::kZones},
      {"two points and a zone, layer 3", 0, "O", 2, false, 3, true, false, false, ElementInfoDialog::kZones},
      {"two points and a zone, layer 0", 0, "O", 2, false, 0, true, false, false, ElementInfoDialog::kGlyph},
      {"the one item a component", 0, "comp", 0, true, 3, false, false, false, ElementInfoDialog::kComposite},
      {"a component and a zone, layer 0", 0, "comp", 0, true, 0, true, false, false,
       ElementInfoDialog::kComposite},
      {"a component and a zone, layer 1", 0, "comp", 0, true, 1, true, false, false, ElementInfoDialog::kGlyph},
      {"two points, hints shown", 0, "O", 2, false, 0, false, true, true, ElementInfoDialog::kHints},
      {"two points, hints hidden", 0, "O", 2, false, 0, false, false, true, ElementInfoDialog::kGlyph},
      {"two points, shown, no hint set", 0, "O", 2, false, 0, false, true, false, ElementInfoDialog::kGlyph},
      {"whole glyphs, hints shown", kViewWholeGlyphs, "O", 2, false, 0, false, true, true,
       ElementInfoDialog::kGlyph},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clearAll();
    SetUserFlags(view, r.viewFlags);
    Obj g = std::string(r.glyph) == "O" ? o : comp;
    SelectAnchors(g, r.anchors);
    if (r.component) ComponentSetSelected(FirstComponent(g), true);
    if (r.zones) {
      // The list is already held elsewhere, so it is stored without the adopt flag; the newly made
      // lists and hint objects below are stored with it.
      TagDictPutObj(d->font, tag::yZones, 0, zones);
    } else {
      // An empty list stands for "no zone selected" here; a font with no list at all is covered by
      // the zones test.
      TagDictPutObj(d->font, tag::yZones, kTagPutAdopt, NewBlueZone());
    }
    if (r.hints) {
      TagDictPutObj(g, tag::hints, kTagPutAdopt, NewCharHintObject());
    } else {
      TagDictRemove(g, tag::hints);
    }
    gHintsShown = r.hintsShown;
    Layer(r.layer);
    Select(*d, {std::string(r.glyph) == "O" ? "O" : composite});
    EXPECT_EQ(ChooseElementInfoDialog(view), r.expected);
  }
  // Each dialog's hook is what the command calls (all cancelled here).
  gAnswer = false;
  // The composite and zone hooks are left out because the tests below reach them through the same
  // command.
  const struct {
    ElementInfoDialog dialog;
    const char* hook;
  } hooks[] = {{ElementInfoDialog::kGlyph, "glyph"},
               {ElementInfoDialog::kPoint, "point"},
               {ElementInfoDialog::kHints, "hints"}};
  for (const auto& h : hooks) {
    clearAll();
    // The hint object and the visible layer are the same for all three cases. The number of
    // selected anchors alone decides: 0 leads to the glyph dialog, 1 to the point dialog and 2 to
    // the hints.
    TagDictPutObj(o, tag::hints, kTagPutAdopt, NewCharHintObject());
    SetUserFlags(view, 0);
    gHintsShown = true;
    Layer(0);
    SelectAnchors(o, h.dialog == ElementInfoDialog::kPoint ? 1 : h.dialog == ElementInfoDialog::kHints ? 2 : 0);
    Select(*d, {"O"});
    // Confirms the arrangement before the command is sent, so a wrong choice of dialog is not
    // mistaken for a wrong hook.
    ASSERT_EQ(ChooseElementInfoDialog(view), h.dialog);
    gCalls.clear();
    Send<sel::DoElementInfo_t>(view, 360, 0);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], h.hook);
    EXPECT_EQ(UndoCommandOf(*d, o), nullptr) << "a cancelled dialog makes no step";
  }
  // Without a selected glyph nothing opens.
  PostCharSelection(nullptr);
  gCalls.clear();
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_TRUE(gCalls.empty());
}

// Point Information edits a copy standing in the glyph: Cancel and a
// failure put the outline back untouched, OK applies it as one step that
// Undo takes back.
TEST_F(ElementInfoTest, PointInformationEditsAStandInCopy) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj o = d->chars.at("O");
  Obj view = MakeView(*d, 0);
  Layer(0);
  SelectAnchors(o, 1);
  Select(*d, {"O"});
  Obj original = TagDictGet(o, tag::path);
  // The position is kept besides the object's address: an edit made in place would leave the
  // address the same and show only in the coordinates.
  const FixPoint before = FirstAnchor(o);
  gAnswer = false;
  Send<sel::DoElementInfo_t>(view, 360, 0);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_NE(gStandIn, original) << "the copy stands in the glyph during the dialog";
  EXPECT_EQ(gStandIn, gEdited);
  EXPECT_EQ(TagDictGet(o, tag::path), original) << "Cancel puts the outline back";
  EXPECT_EQ(FirstAnchor(o).x, before.x);
  EXPECT_EQ(UndoCommandOf(*d, o), nullptr);
  // A failing dialog: the outline is back and the failure goes on.
  gRaise = true;
  // Two things must hold together: the outline is put back, and the failure still reaches the
  // caller with its code.
  const CaughtFailure f = CatchFailure([&] { Send<sel::DoElementInfo_t>(view, 360, 0); });
  gRaise = false;
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, -108);
  EXPECT_EQ(TagDictGet(o, tag::path), original);
  EXPECT_EQ(FirstAnchor(o).x, before.x);
  // OK: one step (360) with the edit; Undo gives the outline back.
  gAnswer = true;
  Send<sel::DoElementInfo_t>(view, 360, 0);
  // Exactly one move of 10 units. The edits of the cancelled and failed runs must not add up with
  // it.
  EXPECT_EQ(FirstAnchor(o).x, before.x + FixedFromInt(10));
  Obj undo = UndoCommandOf(*d, o);
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 360);
  OnHistoryOf(*d, o, true);
  EXPECT_EQ(FirstAnchor(o).x, before.x);
  EXPECT_EQ(UndoCommandOf(*d, o), nullptr) << "one step only";
}

// Composite Information edits a copy without standing in; Hint Information
// edits a stand-in copy of the hints; both apply on OK with one step.
TEST_F(ElementInfoTest, CompositeAndHintInformationApplyTheirCopies) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  const std::string name = Composite(*d);
  ASSERT_FALSE(name.empty());
  Obj comp = d->chars.at(name);
  Obj view = MakeView(*d, 0);
  Layer(1);
  // With one component selected and no selected zone, the composite dialog is reached.
  ComponentSetSelected(FirstComponent(comp), true);
  Select(*d, {name});
  Obj original = TagDictGet(comp, tag::path);
  Send<sel::DoElementInfo_t>(view, 360, 0);
  ASSERT_EQ(gCalls, std::vector<std::string>{"composite"});
  EXPECT_EQ(gStandIn, original) << "the composite dialog's copy does not stand in";
  EXPECT_NE(gEdited, original);
  // The double changed nothing in the outline, so the new address is the proof that OK stored the
  // copy.
  EXPECT_NE(TagDictGet(comp, tag::path), original);
  ASSERT_NE(UndoCommandOf(*d, comp), nullptr);
  OnHistoryOf(*d, comp, true);
  // Undo brings back the original object itself, not an equal copy.
  EXPECT_EQ(TagDictGet(comp, tag::path), original);

  Obj o = d->chars.at("O");
  Obj hints = NewCharHintObject();
  TagDictPutObj(o, tag::hints, kTagPutAdopt, hints);
  gHintsShown = true;
  Layer(0);
  // Two selected anchors rule out the point dialog, which leaves the visible hints as the next
  // choice.
  SelectAnchors(o, 2);
  Select(*d, {"O"});
  gCalls.clear();
  gAnswer = false;
  Send<sel::DoElementInfo_t>(view, 360, 0);
  ASSERT_EQ(gCalls, std::vector<std::string>{"hints"});
  EXPECT_EQ(gStandIn, gEdited);
  EXPECT_NE(gStandIn, hints);
  EXPECT_EQ(TagDictGet(o, tag::hints), hints);
  // Looks inside the original as well as at its address, since a dialog working on the original
  // would pass the address check.
  EXPECT_NE(Send<sel::GetCharHintFlags_t>(hints), 0x5A);
  gAnswer = true;
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(Send<sel::GetCharHintFlags_t>(TagDictGet(o, tag::hints)), 0x5A);
  ASSERT_NE(UndoCommandOf(*d, o), nullptr);
  OnHistoryOf(*d, o, true);
  EXPECT_EQ(TagDictGet(o, tag::hints), hints);
}

// The zones: Selection information with a zone selected on layer 3, and
// Alignment zones (915); Cancel and failures leave the font's zones as
// they were, OK stores the edit.
TEST_F(ElementInfoTest, ZonesAreEditedOnACopyAndPutBackOnCancel) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj o = d->chars.at("O");
  Obj zones = SelectedZones(d->font);
  Obj view = MakeView(*d, 0);
  Layer(3);
  Select(*d, {"O"});
  // If the selection led to another dialog, the checks on zones below would say nothing.
  ASSERT_EQ(ChooseElementInfoDialog(view), ElementInfoDialog::kZones);
  gAnswer = false;
  Send<sel::DoElementInfo_t>(view, 360, 0);
  ASSERT_EQ(gCalls, std::vector<std::string>{"zones"});
  EXPECT_EQ(gStandIn, gEdited);
  EXPECT_NE(gStandIn, zones);
  EXPECT_EQ(TagDictGet(d->font, tag::yZones), zones);
  // Still the two zones of SelectedZones: the one added by the dialog went to the discarded copy.
  EXPECT_EQ(BlueZoneCount(zones), 2);
  gAnswer = true;
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(BlueZoneCount(TagDictGet(d->font, tag::yZones)), 3);
  EXPECT_EQ(UndoCommandOf(*d, o), nullptr) << "the font's zones are no glyph step";

  // Alignment zones edits the font's own list; Cancel puts the copy back.
  zones = SelectedZones(d->font);
  gCalls.clear();
  gAnswer = false;
  Send<sel::DoBlueZones_t>(view, 915, 0);
  ASSERT_EQ(gCalls, std::vector<std::string>{"zones"});
  // Here the roles are swapped compared with Selection information: the original is edited and a
  // copy is kept for Cancel. The checks that follow therefore read the list from the font again
  // and compare counts, not the address in zones.
  EXPECT_EQ(gEdited, zones) << "the dialog edits the font's zones";
  EXPECT_EQ(BlueZoneCount(TagDictGet(d->font, tag::yZones)), 2);
  // The double raises after adding its zone, so a count of 2 shows that the failure path restores
  // the list too.
  gRaise = true;
  EXPECT_TRUE(CatchFailure([&] { Send<sel::DoBlueZones_t>(view, 915, 0); }).failed);
  gRaise = false;
  EXPECT_EQ(BlueZoneCount(TagDictGet(d->font, tag::yZones)), 2);
  gAnswer = true;
  Send<sel::DoBlueZones_t>(view, 915, 0);
  EXPECT_EQ(BlueZoneCount(TagDictGet(d->font, tag::yZones)), 3);
  // A font without zones: the dialog gets a new list; Cancel leaves none.
  TagDictRemove(d->font, tag::yZones);
  // The double adds a zone to the new list, yet after Cancel the tag must be gone, not left
  // holding an empty or edited list.
  gAnswer = false;
  Send<sel::DoBlueZones_t>(view, 915, 0);
  EXPECT_EQ(TagDictGet(d->font, tag::yZones), nullptr);
  // Without its dialog the command is disabled and does nothing.
  SetFontCommandDialogs({});
  gCalls.clear();
  Send<sel::DoBlueZones_t>(view, 915, 0);
  EXPECT_TRUE(gCalls.empty());
  // The menu state follows from the installed dialogs, so it is asked for again after they were
  // removed.
  FontCommandsMenuState(*menu_, view, true);
  EXPECT_FALSE(menu_->IsEnabled(915));
}

// Remove overlap (410): one step per changed glyph, through the overlap
// engine the program installs; Undo gives the outline back.
TEST_F(ElementInfoTest, RemoveOverlapMakesOneUndoStepPerGlyph) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  InstallGeometryEngine();  // as the program's class set-up does
  Obj view = MakeView(*d, kViewWholeGlyphs);
  // Two overlapping squares in each of two glyphs.
  const Drawn squares = {{{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}},
                         {{50, 50, 0}, {50, 150, 0}, {150, 150, 0}, {150, 50, 0}}};
  // Keeps the original objects, so Undo can be checked by address as well as by shape.
  std::vector<Obj> before;
  for (const char* n : {"A", "B"}) {
    Obj outline = OutlineFromDrawn(squares, d->unit);
    before.push_back(outline);
    TagDictPutObj(d->chars.at(n), tag::path, 0, outline);
  }
  Select(*d, {"A", "B"});
  // Catches a raised failure so that the test can report its code.
  const CaughtFailure f = CatchFailure([&] { Send<sel::DoRemoveOverlap_t>(view, 410, 0); });
  ASSERT_FALSE(f.failed) << "Remove overlap failed with " << f.code;
  for (size_t i = 0; i < 2; ++i) {
    Obj ch = d->chars.at(i == 0 ? "A" : "B");
    SCOPED_TRACE(i);
    const Drawn now = DrawnPointsOpen(TagDictGet(ch, tag::path), d->unit);
    // The squares share the area from 50 to 100 in both directions, so their union is a single
    // contour.
    EXPECT_EQ(now.size(), 1u) << "the squares are one contour";
    Obj undo = UndoCommandOf(*d, ch);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 410);
    OnHistoryOf(*d, ch, true);
    EXPECT_EQ(TagDictGet(ch, tag::path), before[i]);
    // The restored object must still have its two squares, which shows that the engine did not
    // merge them in place.
    EXPECT_EQ(DrawnPointsOpen(TagDictGet(ch, tag::path), d->unit).size(), 2u);
    EXPECT_EQ(UndoCommandOf(*d, ch), nullptr) << "one step per glyph";
  }
}

// Clean up paths (420): the dialog's answer, then one step per glyph
// through the engine's clean-up service; Undo gives the outline back.
struct CleanUpPrefs : PreferenceService {
  PreferenceService* others = &Preferences();
  int32_t PrefGetValue(int number) override {
    if (number == 14) return 2;
    if (number == 4 || number == 15) return 1;
    return others->PrefGetValue(number);
  }
};
int gCleanUpDialogCalls = 0;
bool gCleanUpDialogAnswer = true;
bool CleanUpDialog() {
  ++gCleanUpDialogCalls;
  return gCleanUpDialogAnswer;
}

TEST_F(ElementInfoTest, CleanUpPathsMakesOneUndoStepPerGlyph) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  InstallGeometryEngine();
  CleanUpPrefs prefs;
  SetPreferenceService(&prefs);
  // Starts from the doubles already installed and adds one hook, so the others stay in place.
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.cleanUpPaths = &CleanUpDialog;
  SetFontCommandDialogs(dialogs);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  FontCommandsMenuState(*menu_, view, true);
  EXPECT_TRUE(menu_->IsEnabled(420));
  // A square whose sides are drawn in three collinear pieces each.
  const Drawn pieces = {{{0, 0, 0}, {0, 30, 0}, {0, 60, 0}, {0, 100, 0}, {50, 100, 0}, {100, 100, 0},
                         {100, 50, 0}, {100, 0, 0}, {50, 0, 0}}};
  std::vector<Obj> before;
  for (const char* n : {"A", "B"}) {
    Obj outline = OutlineFromDrawn(pieces, d->unit);
    before.push_back(outline);
    TagDictPutObj(d->chars.at(n), tag::path, 0, outline);
  }
  Select(*d, {"A", "B"});
  // Cancel in the dialog: nothing happens.
  gCleanUpDialogAnswer = false;
  Send<sel::DoSimplifyPaths_t>(view, 420, 0);
  // The dialog is asked once for the whole command, although two glyphs are selected.
  EXPECT_EQ(gCleanUpDialogCalls, 1);
  EXPECT_EQ(TagDictGet(d->chars.at("A"), tag::path), before[0]);
  gCleanUpDialogAnswer = true;
  const CaughtFailure f = CatchFailure([&] { Send<sel::DoSimplifyPaths_t>(view, 420, 0); });
  // The old service goes back before the assertion, which can leave the test early and would leave
  // a destroyed local object installed.
  SetPreferenceService(prefs.others);
  ASSERT_FALSE(f.failed) << "Clean up failed with " << f.code;
  for (size_t i = 0; i < 2; ++i) {
    Obj ch = d->chars.at(i == 0 ? "A" : "B");
    SCOPED_TRACE(i);
    const Drawn now = DrawnPointsOpen(TagDictGet(ch, tag::path), d->unit);
    ASSERT_EQ(now.size(), 1u);
    // Of the nine points drawn, five lie between corners: two on the left side and one on each of
    // the others. Removing them leaves the four corners.
    EXPECT_EQ(now[0].size(), 4u) << "the collinear pieces are one side each";
    Obj undo = UndoCommandOf(*d, ch);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 420);
    OnHistoryOf(*d, ch, true);
    EXPECT_EQ(TagDictGet(ch, tag::path), before[i]);
    EXPECT_EQ(UndoCommandOf(*d, ch), nullptr) << "one step per glyph";
  }
  SetFontCommandDialogs({});
}


// Expand stroke (400) and Change weight (390): one undo step per glyph
// through the stroking engine; Undo gives the outline back.
ExpandStrokeAnswer gStrokeAnswer;
int gStrokeDialogCalls = 0;
bool gStrokeDialogOk = true;
// Fills in the answer even when it returns false, so the command has to go by the return value and
// not by the width it finds.
bool StrokeDialog(ExpandStrokeAnswer* answer) {
  ++gStrokeDialogCalls;
  *answer = gStrokeAnswer;
  return gStrokeDialogOk;
}

// The extent of every point of the outline (user units).
void Extent(const Drawn& drawn, double* xMin, double* xMax) {
  *xMin = 1e9;
  *xMax = -1e9;
  // For a drawing without points the starting values remain, 1e9 and -1e9, and no expected extent
  // matches them.
  for (const auto& c : drawn) {
    for (const DrawnPoint& p : c) {
      *xMin = std::min(*xMin, p.x);
      *xMax = std::max(*xMax, p.x);
    }
  }
}

TEST_F(ElementInfoTest, ExpandStrokeAndChangeWeightMakeOneUndoStepPerGlyph) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  InstallGeometryEngine();
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.expandStroke = &StrokeDialog;
  SetFontCommandDialogs(dialogs);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  FontCommandsMenuState(*menu_, view, true);
  EXPECT_TRUE(menu_->IsEnabled(390));
  EXPECT_TRUE(menu_->IsEnabled(400));
  const Drawn square = {{{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}}};
  struct Run {
    int32_t number;
    int contours;
    double xMin, xMax;
  };
  // The square runs from 0 to 100. A stroke 20 wide reaches 10 beyond each side, giving -10 to
  // 110, with an outer and an inner contour. A weight change of 10 moves each side by 5, giving -5
  // to 105, and keeps one contour.
  const Run runs[] = {{400, 2, -10, 110}, {390, 1, -5, 105}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.number);
    std::vector<Obj> before;
    for (const char* n : {"A", "B"}) {
      // Each run gets new squares, so the second does not depend on how the first was undone.
      Obj outline = OutlineFromDrawn(square, d->unit);
      before.push_back(outline);
      TagDictPutObj(d->chars.at(n), tag::path, 0, outline);
    }
    Select(*d, {"A", "B"});
    CaughtFailure f;
    if (run.number == 400) {
      // Cancel first: nothing happens.
      gStrokeAnswer = ExpandStrokeAnswer{};
      gStrokeAnswer.width = 20;
      gStrokeAnswer.join = 1;  // miter
      gStrokeDialogOk = false;
      Send<sel::DoExpandStroke_t>(view, 400, 0);
      EXPECT_EQ(TagDictGet(d->chars.at("A"), tag::path), before[0]);
      gStrokeDialogOk = true;
      f = CatchFailure([&] { Send<sel::DoExpandStroke_t>(view, 400, 0); });
    } else {
      // Change weight through the runner as the dialog's OK does (+10).
      static ChangeWeightParams params;
      params.amount = FixedFromInt(10);
      f = CatchFailure([&] {
        ViewDoCharCommand(
            view, [](Obj command, intptr_t, int32_t) { ChangeWeightApply(command, params, true); }, 0, 390);
      });
    }
    ASSERT_FALSE(f.failed) << "failed with " << f.code;
    for (size_t i = 0; i < 2; ++i) {
      Obj ch = d->chars.at(i == 0 ? "A" : "B");
      SCOPED_TRACE(i);
      const Drawn now = DrawnPointsOpen(TagDictGet(ch, tag::path), d->unit);
      EXPECT_EQ(static_cast<int>(now.size()), run.contours);
      double xMin, xMax;
      Extent(now, &xMin, &xMax);
      // Both ends are checked, so an outline that grew by the right amount but shifted sideways
      // fails.
      EXPECT_NEAR(xMin, run.xMin, 0.01);
      EXPECT_NEAR(xMax, run.xMax, 0.01);
      Obj undo = UndoCommandOf(*d, ch);
      ASSERT_NE(undo, nullptr);
      EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), run.number);
      OnHistoryOf(*d, ch, true);
      EXPECT_EQ(TagDictGet(ch, tag::path), before[i]);
      EXPECT_EQ(UndoCommandOf(*d, ch), nullptr) << "one step per glyph";
    }
  }
  SetFontCommandDialogs({});
}

}  // namespace
}  // namespace kip::testing
