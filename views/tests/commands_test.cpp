// The edit commands and the runner on real fonts: DejaVu Sans and
// Liberation Sans from the model's test loader, compared with fontTools'
// pens (decomposed_segments.py, run once per font).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kip/app/progress.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/kerning.h"
#include "kip/model/path_edit.h"
#include "kip/model/path_structure.h"
#include "kip/runtime/value_classes.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

// Runs copy, cut, paste, decompose and the per-glyph command runner on documents built from real
// fonts, and checks the resulting outlines, widths, undo steps and clipboard contents. Font keeps
// parsed font data between tests and, on request, adds the outlines a Python script reports; Load
// builds a fresh document from that data, so edits in one test do not reach the next. A test
// selects glyphs, sends a command with its number and then reads the glyph dictionaries and undo
// commands. Load must come before Peer, which looks up the cache with the limit Load stored.
struct FontData {
  bool ok = false, peerRead = false;
  std::string error, path;
  FontDump dump;
  std::map<std::string, Drawn> peer;
  std::set<std::string> skipped;
};

// The key joins file and limit, as in "DejaVuSans.ttf:120", so the same font read with two limits
// gives two entries. The returned reference stays valid while later calls add entries, because a
// std::map does not move its nodes.
const FontData& Font(const char* file, int limit, bool peer) {
  static std::map<std::string, FontData> cache;
  FontData& d = cache[std::string(file) + ":" + std::to_string(limit)];
  // An entry read without the peer outlines serves only callers that do not ask for them. A failed
  // entry falls through and is tried again.
  if (d.ok && (!peer || d.peerRead)) return d;
  // The font is already dumped and lacks only the peer outlines, so the script alone runs. Its
  // result replaces ok: a failing script makes the whole entry count as failed.
  if (d.ok) {
    std::string text;
    FailFrame frame;
    d.ok = RunModelScript("decomposed_segments.py", d.path + " 0", &text, &d.error);
    d.peer = ParseDecomposedClosed(text, &d.skipped);
    d.peerRead = true;
    return d;
  }
  d.path = FindFont(file);
  if (d.path.empty()) {
    d.error = std::string(file) + " is missing";
    return d;
  }
  FailFrame frame;
  d.ok = DumpFont(d.path, 0, limit, &d.dump, &d.error, true, false);
  std::string text;
  if (d.ok && peer) {
    d.ok = RunModelScript("decomposed_segments.py", d.path + " 0", &text, &d.error);
    d.peer = ParseDecomposedClosed(text, &d.skipped);
    d.peerRead = true;
  }
  return d;
}

class CommandsTest : public DocumentViewTest {
 protected:
  // The limit of the latest Load, which Peer needs to find the same cache entry. After two loads
  // it is the second one's.
  int limit_ = kMaxFontGlyphs;
  // The font's document built anew for the test.
  LoadedDoc* Load(const char* file, bool peer = true, int limit = kMaxFontGlyphs) {
    limit_ = limit;
    const FontData& d = Font(file, limit, peer);
    // The failure is recorded here but does not end the test, so the caller has to check for null
    // before using the document.
    if (!d.ok) {
      ADD_FAILURE() << d.error;
      return nullptr;
    }
    // The fixture owns the document through a unique_ptr, so a pointer returned earlier stays good
    // when a second Load makes the list grow.
    loaded_.push_back(std::make_unique<LoadedDoc>());
    LoadedDoc* out = loaded_.back().get();
    BuildLoadedDoc(d.dump, out);
    return out;
  }
  // The lookup uses at, so a glyph name the script did not report throws instead of comparing
  // against an empty outline.
  Drawn Peer(const char* file, const std::string& name, double unit) {
    return TidiedPeer(Font(file, limit_, true).peer.at(name), unit);
  }
};

// With two glyphs copied and five targets the sources repeat in turn: C, E and G receive A, while
// D and F receive B.
TEST_F(CommandsTest, PasteRepeatsTheClipboardAndUndoesToTheSameBytes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  LoadedDoc* loaded = Load("DejaVuSans.ttf", true, 120);
  ASSERT_NE(loaded, nullptr);
  LoadedDoc& d = *loaded;
  Obj view = MakeView(d, kViewWholeGlyphs);
  // Taken before the copy, so the comparison at the end also shows that copying left the document
  // as it was.
  const std::string before = DocBytes(d.doc);
  Select(d, {"A", "B"});
  Send<sel::DoCopy_t>(view, 150, 0);
  const std::vector<std::string> targets = {"C", "D", "E", "F", "G"};
  Select(d, targets);
  Send<sel::DoPaste_t>(view, 160, 0);
  const Drawn a = Peer("DejaVuSans.ttf", "A", d.unit), b = Peer("DejaVuSans.ttf", "B", d.unit);
  for (size_t i = 0; i < targets.size(); ++i) {
    Obj ch = d.chars.at(targets[i]);
    const char* source = i % 2 == 0 ? "A" : "B";
    EXPECT_TRUE(SameDrawn(DrawnPointsOpen(TagDictGet(ch, tag::path), d.unit), i % 2 == 0 ? a : b))
        << targets[i] << " is not " << source;
    EXPECT_EQ(TagDictGetMReal(ch, tag::width), TagDictGetMReal(d.chars.at(source), tag::width));
    Obj undo = UndoCommandOf(d, ch);
    ASSERT_NE(undo, nullptr);
    // The number sent with the command, 160, is the one the undo step must carry.
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 160);
  }
  // One undo step each brings every glyph back.
  for (const std::string& n : targets) {
    OnHistoryOf(d, d.chars.at(n), true);
    EXPECT_EQ(UndoCommandOf(d, d.chars.at(n)), nullptr) << n << " had more than one step";
  }
  EXPECT_TRUE(DocBytes(d.doc) == before) << "undoing every paste changed the document";
}

TEST_F(CommandsTest, CutEmptiesTheGlyphAtOneEmAndOneUndoRestoresIt) {
  LoadedDoc* loaded = Load("DejaVuSans.ttf", false, 120);
  ASSERT_NE(loaded, nullptr);
  LoadedDoc& d = *loaded;
  Obj view = MakeView(d, 0);
  Obj a = d.chars.at("A");
  // A clone is kept for the comparison, so the check still means something if the command changes
  // the glyph's outline in place. The retain is paired with the release at the end of the test.
  Obj oldPath = ObjectRetain(Send<sel::Clone_t>(TagDictGet(a, tag::path)));
  const Fixed oldWidth = TagDictGetMReal(a, tag::width);
  // The test stands in for an outline view of A: A's history shows.
  Send<sel::DMAttachCharBB_t>(d.manager, a);
  // The menu texts and DoUndo below work on the history being shown. At the end the pop comes
  // before the detach, the reverse of this order.
  Send<sel::DMCharBBsPush_t>(d.manager, a);
  Select(d, {"A"});
  Send<sel::DoCut_t>(view, 140, 0);
  EXPECT_EQ(Send<sel::GetPointCount_t>(TagDictGet(a, tag::path)), 0);
  // The emptied glyph does not get a zero width: its advance becomes the font's em.
  EXPECT_EQ(TagDictGetMReal(a, tag::width), TagDictGetMReal(d.font, tag::em));
  EXPECT_EQ(menu_->GetText(120, 0), "Undo Cu&t\tCtrl+Z");
  ASSERT_NE(ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList), nullptr);
  Send<sel::DoUndo_t>(view, 120, 0);
  EXPECT_TRUE(SameDrawn(DrawnPointsOpen(TagDictGet(a, tag::path), d.unit), DrawnPointsOpen(oldPath, d.unit)));
  EXPECT_EQ(TagDictGetMReal(a, tag::width), oldWidth);
  EXPECT_EQ(menu_->GetText(120, 0), "Can't Undo\tCtrl+Z");
  EXPECT_EQ(menu_->GetText(130, 0), "Redo Cu&t\tCtrl+Y");
  Send<sel::DMCharBBsPop_t>(d.manager, a);
  Send<sel::DMDetachCharBB_t>(d.manager, a);
  ObjectRelease(oldPath);
}

TEST_F(CommandsTest, DecomposeEveryCompositeDrawsWhatTheDecomposingPenDraws) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  LoadedDoc* loaded = Load("DejaVuSans.ttf");
  ASSERT_NE(loaded, nullptr);
  LoadedDoc& d = *loaded;
  Obj view = MakeView(d, kViewWholeGlyphs);
  std::vector<std::string> composites;
  for (const std::string& n : d.order)
    if (PathCountComponents(TagDictGet(d.chars.at(n), tag::path)) > 0) composites.push_back(n);
  // Keeps the test from passing on an empty or nearly empty list of composites.
  ASSERT_GT(composites.size(), 1000u);
  Select(d, composites);
  Send<sel::DoDecompose_t>(view, 200, 0);
  int differ = 0;
  const std::set<std::string>& skipped = Font("DejaVuSans.ttf", kMaxFontGlyphs, true).skipped;
  for (const std::string& n : composites) {
    if (skipped.count(n)) continue;  // a contour the pen does not draw
    Obj outline = TagDictGet(d.chars.at(n), tag::path);
    EXPECT_EQ(PathCountComponents(outline), 0) << n;
    const Drawn ours = DrawnPointsOpen(outline, d.unit), peer = Peer("DejaVuSans.ttf", n, d.unit);
    // The counter rises only when the outlines differ, because && stops at a match. The first five
    // differences are described in full; later ones are only counted and still fail the check
    // after the loop.
    if (!SameDrawn(ours, peer) && ++differ <= 5) {
      std::ostringstream o;
      for (size_t c = 0; c < std::max(ours.size(), peer.size()); ++c) {
        // Each contour shows our point count over the pen's, then the first point more than 0.02
        // away, as in " [4/4 @2 10,0 vs 10,1]". A contour that one side lacks counts as 0 points.
        o << " [" << (c < ours.size() ? ours[c].size() : 0) << "/" << (c < peer.size() ? peer[c].size() : 0);
        if (c < ours.size() && c < peer.size())
          for (size_t i = 0; i < std::min(ours[c].size(), peer[c].size()); ++i)
            if (std::hypot(ours[c][i].x - peer[c][i].x, ours[c][i].y - peer[c][i].y) > 0.02) {
              o << " @" << i << " " << ours[c][i].x << "," << ours[c][i].y << " vs " << peer[c][i].x << "," << peer[c][i].y;
              break;
            }
        o << "]";
      }
      ADD_FAILURE() << n << ": the decomposed outline differs from the pen's" << o.str();
    }
  }
  EXPECT_EQ(differ, 0);
  Obj undo = UndoCommandOf(d, d.chars.at(composites[0]));
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 200);
}

TEST_F(CommandsTest, ACopiedComponentPastedIntoAnotherFontPointsThere) {
  LoadedDoc* first = Load("DejaVuSans.ttf", false, 120);
  LoadedDoc* second = Load("LiberationSans-Regular.ttf", false, 200);
  ASSERT_TRUE(first && second);
  LoadedDoc &dejavu = *first, &liberation = *second;
  Obj view = MakeView(dejavu, kViewWholeGlyphs);
  Select(dejavu, {"A"});
  Send<sel::DoGetPart_t>(view, 190, 0);
  Obj parts = ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList);
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(MListSize(parts), 1);
  // Pasting into Liberation Sans: the reference now names that font.
  Send<sel::DMDocViewRemove_t>(dejavu.manager, view);
  Send<sel::DMDocViewAdd_t>(liberation.manager, view);
  PostFact(FontFactName(), liberation.font);
  Obj target = liberation.chars.at(liberation.order.at(40));
  Select(liberation, {liberation.order.at(40)});
  Send<sel::DoPaste_t>(view, 160, 0);
  Obj outline = TagDictGet(target, tag::path);
  ASSERT_EQ(PathCountComponents(outline), 1);
  Obj ref = PathComponentAt(outline, 0);
  ASSERT_NE(ref, nullptr);
  Obj font = nullptr;
  Send<sel::GetSetFont_t>(ref, &font, true);
  EXPECT_EQ(font, liberation.font);
  // Only the font of the reference changes: its character number is still the one A has in DejaVu
  // Sans.
  EXPECT_EQ(Send<sel::GetCharNum_t>(ref), TagDictGetLong(dejavu.chars.at("A"), tag::charNum));
}

// Lets the export routine, a lambda without captures, reach the vector local to the test. It is
// set back to null before that vector goes away.
std::vector<std::pair<uint32_t, Obj>>* gExported = nullptr;

TEST_F(CommandsTest, CopyAddsTheProvenanceLineOnceAndAltCopyPutsTheSelection) {
  LoadedDoc* loaded = Load("DejaVuSans.ttf", false, 120);
  ASSERT_NE(loaded, nullptr);
  LoadedDoc& d = *loaded;
  Obj view = MakeView(d, kViewWholeGlyphs);
  // A fixed identity makes the start of the provenance line predictable.
  SetUserIdentityRoutine([] { return UserIdentity{"Kipwriter", "Ada", "Type Co"}; });
  Select(d, {"A", "B"});
  Send<sel::DoCopy_t>(view, 150, 0);
  Obj copies = ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList);
  ASSERT_NE(copies, nullptr);
  ASSERT_EQ(MListSize(copies), 2);
  EXPECT_NE(MListAt(copies, 0), d.chars.at("A")) << "deep copies";
  PathElementCounts counts;
  Obj trail = TagDictGet(MListAt(copies, 0), tag::NoticeTrail);
  ASSERT_NE(trail, nullptr);
  EXPECT_EQ(ObjectGetCount(trail), 1);
  const std::string line = ProvenanceLine(d.font);
  // Searching backwards from position 0 can match only at the front, so a result of 0 means that
  // the line starts with this text.
  EXPECT_EQ(line.rfind("Kipwriter %Name: Ada %Org: Type Co %Font: ", 0), 0u) << line;
  EXPECT_NE(line.find(" %Notice: "), std::string::npos) << line;
  // The font already holds the line: copying again does not repeat it.
  Obj fontTrail = Send<sel::Clone_t>(trail);
  TagDictPutObj(d.font, tag::NoticeTrail, kTagPutAdopt, fontTrail);
  Send<sel::DoCopy_t>(view, 150, 0);
  copies = ClipboardGetObject(kClipboardKindObjects, kClipboardGlyphList);
  EXPECT_EQ(ObjectGetCount(TagDictGet(MListAt(copies, 0), tag::NoticeTrail)), 1);
  // Leaving out name and organization.
  SetProvenanceOmitsIdentity(true);
  // The labels stay and only their values are left out, hence the two spaces after each colon.
  EXPECT_EQ(ProvenanceLine(d.font).rfind("Kipwriter %Name:  %Org:  %Font: ", 0), 0u);
  // The identity settings outlive the test, so they are put back for the tests that follow.
  SetProvenanceOmitsIdentity(false);
  SetUserIdentityRoutine(nullptr);
  // Alt: the selection itself goes out, the scrap is left as it was.
  std::vector<std::pair<uint32_t, Obj>> exported;
  gExported = &exported;
  SetClipboardExportRoutine([](uint32_t flags, Obj o) { gExported->push_back({flags, o}); });
  Obj scrap = ClipboardScrap();
  TestModifiers() = 0x02;
  Send<sel::DoCopy_t>(view, 150, 0);
  TestModifiers() = 0;
  SetClipboardExportRoutine(nullptr);
  gExported = nullptr;
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0].first, 10u);
  // Compares object addresses: the exported object must be the selection itself, unlike the deep
  // copies of a plain copy.
  EXPECT_EQ(exported[0].second, CurrentCharSelection());
  EXPECT_EQ(ClipboardScrap(), scrap);
  (void)counts;
}

// Pastes three times: with nothing put on the clipboard by the test, with a string, and with a
// list that has no members.
TEST_F(CommandsTest, AnEmptyOrForeignScrapPastesNothing) {
  LoadedDoc* loaded = Load("DejaVuSans.ttf", false, 120);
  ASSERT_NE(loaded, nullptr);
  LoadedDoc& d = *loaded;
  Obj view = MakeView(d, kViewWholeGlyphs);
  Select(d, {"A", "B", "C"});
  const std::string before = DocBytes(d.doc);
  Send<sel::DoPaste_t>(view, 160, 0);
  Obj text = NewMStringValue("not glyphs");
  ClipboardPutObject(kClipboardReplaceScrap, text);
  Send<sel::DoPaste_t>(view, 160, 0);
  Obj empty = Send<sel::NewMList_t>(kClass_MList);
  ClipboardPutObject(kClipboardReplaceScrap, empty);
  Send<sel::DoPaste_t>(view, 160, 0);
  EXPECT_TRUE(DocBytes(d.doc) == before);
  // An undo step that changes nothing would not show in the bytes, so its absence is checked on
  // its own.
  EXPECT_EQ(UndoCommandOf(d, d.chars.at("A")), nullptr);
}

TEST_F(CommandsTest, ARunnerStoppedAtGlyphKKeepsKStepsAndLeaksNothing) {
  LoadedDoc* loaded = Load("DejaVuSans.ttf", false, 120);
  ASSERT_NE(loaded, nullptr);
  LoadedDoc& d = *loaded;
  Obj view = MakeView(d, kViewWholeGlyphs);
  const std::vector<std::string> names = {"A", "B", "C", "D", "E", "F"};
  // A first run builds what the manager keeps for its document (the maps
  // of component users), so the count below sees only the stopped run.
  auto setWidth = [](Obj cmd, intptr_t, int32_t) {
    TagDictPutMReal(cmd, tag::width, 0, FixedFromInt(9));
    Send<sel::TagDictChanged_t>(cmd, tag::width);
  };
  Select(d, {"H"});
  ViewDoCharCommand(view, setWidth, 0, 575);
  Select(d, names);
  // Counted after the warm-up run and after the selection, so neither is charged to the stopped
  // run.
  const size_t live = ObjectLiveCount();
  const CaughtFailure f = CatchFailure([&] {
    ViewDoCharCommand(
        view,
        [](Obj cmd, intptr_t, int32_t i) {
          // The index starts at 0, so A, B and C are finished when the fourth glyph, D, raises.
          if (i == 3) RaiseFailure(0, 0x10000);  // the user's stop
          TagDictPutMReal(cmd, tag::width, 0, FixedFromInt(7));
          Send<sel::TagDictChanged_t>(cmd, tag::width);
        },
        0, 575);
  });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.value, 0x10000);
  for (size_t i = 0; i < names.size(); ++i) {
    Obj ch = d.chars.at(names[i]);
    // Glyphs 0 to 2 must have both the new width and an undo step, and glyphs 3 to 5 neither, so
    // the glyph that was interrupted keeps nothing half done.
    EXPECT_EQ(TagDictGetMReal(ch, tag::width) == FixedFromInt(7), i < 3) << names[i];
    EXPECT_EQ(UndoCommandOf(d, ch) != nullptr, i < 3) << names[i];
  }
  EXPECT_FALSE(ProgressIsOpen());
  EXPECT_FALSE(BusyCursorShown());
  // The stopped run holds what a complete run of three glyphs holds (their
  // undo steps and histories), nothing more.
  const size_t stopped = ObjectLiveCount();
  // Three glyphs this test has not edited yet, so they need new histories just as A, B and C did.
  Select(d, {"I", "J", "K"});
  ViewDoCharCommand(view, setWidth, 0, 575);
  // Both runs finish three glyphs and must add the same number of objects. If a full run adds 12,
  // a stopped run that adds 13 has left one behind.
  EXPECT_EQ(stopped - live, ObjectLiveCount() - stopped) << "objects left behind by the stopped run";
}

}  // namespace
}  // namespace kip::testing
