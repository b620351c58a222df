// Blending two fonts: the arithmetic of every blended quantity, the
// compatibility check and its log, codes through the working encodings,
// new destinations, links, undo, saturation and a cancelled run.
#include "kip/encodings/blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <unistd.h>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/char_edit.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/character_outline.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "kip/testing/temp_folder.h"

namespace kip {
namespace {

// Font quantities are 16.16 fixed point, so FInt(50) is 50 * 65536 = 3276800.
constexpr Fixed FInt(int v) { return FixedFromInt(v); }

// A polygon corner in whole font units. Contour turns it into fixed point.
struct Pt {
  int x, y;
};

class UndoDepth : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 10 : 0; }
};

// A progress service that stops the run at a given step (0: never).
class StoppingProgress : public ProgressService {
 public:
  void ProgressSetMax(int, int32_t, bool) override {}
  void ProgressSetValue(int, int32_t) override {}
  void ProgressAdvance(int, int32_t) override {
    // The step is counted before the comparison, so stopAt = 2 raises during the second advance,
    // and 0 can never match because the count is at least 1 by then.
    if (++steps == stopAt) RaiseFailure(0, 0x10000);
  }
  // Left empty so that stopAt remains the one way for this service to stop a run.
  void ProgressCheckCancel() override {}
  void ProgressBegin(int dialog, int32_t maximum) override {
    this->dialog = dialog;
    this->maximum = maximum;
  }
  void ProgressSetText(const std::string& text) override { message = text; }
  int steps = 0, stopAt = 0, dialog = 0;
  // Starts at -1, a value that differs from a run that began with no characters to do.
  int32_t maximum = -1;
  std::string message;
};

// Holds a Blend font a_, a With font b_ and a destination d_, and connects the blend to the test
// through services that collect the log, make documents, find document managers and supply the
// selection. Tests draw glyphs into a_ and b_, call Run and inspect d_, log_, job_ and progress_.
class BlendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallModelClasses();
    InstallKipDocMan();
    AppBaseBlackBoard();
    ObjectRelease(InternMName("CmdStack"));
    SetProgressService(&progress_);
    SetPreferenceService(&prefs_);
    BlendServices services;
    // Successive runs append to the same string, so a test that runs twice clears log_ before it
    // checks the second log.
    services.log = [this](const std::string& text) { log_ += text; };
    // The new document goes through Keep, so a test can still inspect a font the blend made after
    // the run is over.
    services.newFontDocument = [this] {
      Obj doc = Keep(NewDocumentWithNewFont());
      return doc;
    };
    // A font has a manager here only if the test called Manager for it first. For other fonts the
    // blend is told that there is none.
    services.docManOf = [this](Obj font) -> Obj {
      auto it = managers_.find(font);
      return it == managers_.end() ? nullptr : it->second;
    };
    services.selection = [this](Obj) { return selection_; };
    SetBlendServices(services);
    // The documents are held in kept_, and a_, b_ and d_ merely point at the fonts inside them.
    // The three fonts start with the same four names at the same codes, so a test changes an
    // encoding only when the numbering matters to it.
    for (Obj* f : {&a_, &b_, &d_}) {
      Obj doc = Keep(NewDocumentWithNewFont());
      *f = TagDictGet(doc, tag::font);
      SetEncoding(*f, {{65, "A"}, {66, "B"}, {67, "C"}, {70, "F"}});
    }
    // These names appear in the header of the error log, which one test compares word for word.
    TagDictPutObj(a_, tag::name, kTagPutAdopt, NewMStringValue("Alpha"));
    TagDictPutObj(b_, tag::name, kTagPutAdopt, NewMStringValue("Beta"));
  }
  void TearDown() override {
    BlendForgetChoices();
    // The installed services capture the fixture, so they are replaced before its members go away.
    SetBlendServices({});
    SetBlendOutlineCheck(nullptr);
    SetProgressService(nullptr);
    SetPreferenceService(nullptr);
    // The managers go first, while the documents they were made for are still held by kept_.
    for (auto& [font, man] : managers_) ObjectRelease(man);
    for (Obj o : kept_) ObjectRelease(o);
  }
  // Adds a reference that TearDown gives back, and returns the same object so that the call can be
  // nested.
  Obj Keep(Obj o) {
    kept_.push_back(ObjectRetain(o));
    return o;
  }
  // Codes without an entry in names are left as NewPSArray made them. One array serves as both the
  // current and the original encoding, so the two start out equal.
  static void SetEncoding(Obj font, const std::vector<std::pair<int, const char*>>& names, int size = 256) {
    Obj v = NewPSArray(size);
    for (const auto& [code, name] : names) {
      Obj n = InternMName(name);
      PsOpPut(v, code, n);
      // InternMName hands out a reference, which is given up once the name is in the array.
      ObjectRelease(n);
    }
    TagDictPutObj(font, tag::Encoding, 0, v);
    TagDictPutObj(font, tag::OriginalEncoding, 0, v);
  }
  // Builds a closed polygon of straight segments. It reads pts[0] unconditionally, so the list
  // must not be empty.
  static Obj Contour(const std::vector<Pt>& pts) {
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, FInt(pts[0].x), FInt(pts[0].y));
    for (size_t i = 1; i < pts.size(); ++i) Send<sel::Lineto_t>(c, FInt(pts[i].x), FInt(pts[i].y));
    Send<sel::Close_t>(c);
    return c;
  }
  // A character with polygon contours and a width.
  static Obj Glyph(Obj font, int code, const std::vector<std::vector<Pt>>& contours, int width) {
    // The last argument 1 creates the character if the font lacks it. The tests pass 0 when they
    // only look, and then a missing character comes back as null.
    Obj ch = FontGetChar(font, code, nullptr, 1);
    // Contours are added to whatever the path already holds, so a second call for the same code
    // would add to the first drawing.
    for (const auto& pts : contours) CompPathAppend(TagDictGet(ch, tag::path), Contour(pts));
    TagDictPutMReal(ch, tag::width, 0, FInt(width));
    return ch;
  }
  // Makes one contour of n distinct points that zigzags upward. With n = 10 and scale = 50 it
  // starts (0,0), (54,0), (8,50), (62,50). The tests use it where the number of points matters and
  // the shape does not.
  static std::vector<std::vector<Pt>> Polygon(int n, int scale, int dx = 0) {
    std::vector<Pt> pts;
    for (int i = 0; i < n; ++i) pts.push_back({dx + (i % 2 ? scale : 0) + i * 4, (i / 2) * scale});
    return {pts};
  }
  // The anchors of a character's contours, in order.
  static std::vector<std::pair<Fixed, Fixed>> Anchors(Obj ch) {
    std::vector<std::pair<Fixed, Fixed>> out;
    Obj list = Send<sel::GetPathList_t>(TagDictGet(ch, tag::path));
    for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
      Obj c = MListAt(list, i);
      // A component is a reference to another character and has no points of its own to list.
      if (ObjectIsKindOf(c, kClass_CharCompPath)) continue;
      for (int32_t k = 0, m = Send<sel::PathCountTriples_t>(c); k < m; ++k) {
        PathTriple t;
        Send<sel::PathGetTriple_t>(c, k, &t);
        out.emplace_back(t.anchor.x, t.anchor.y);
      }
    }
    return out;
  }
  // Counts components as well as contours, unlike Anchors.
  static int32_t PathCount(Obj ch) { return MListSize(Send<sel::GetPathList_t>(TagDictGet(ch, tag::path))); }
  // DejaVu Sans and its Bold (their first `limit` glyphs, as fontTools
  // reads them) blended at 50 % into d_, point insertion and direction
  // correction off; the Regular's dump in *da.
  void BlendDejaVuWithBold(const std::string& regular, const std::string& bold, int limit, testing::FontDump* da) {
    std::string error;
    testing::FontDump db;
    // A failed ASSERT returns from this helper and not from the test that called it, which is why
    // the callers check HasFatalFailure afterwards.
    ASSERT_TRUE(testing::DumpFont(regular, 0, limit, da, &error, true, false)) << error;
    ASSERT_TRUE(testing::DumpFont(bold, 0, limit, &db, &error, true, false)) << error;
    // Replaces the small fonts from SetUp for the rest of the test. Their documents stay in kept_
    // and are released with the others.
    a_ = TagDictGet(Keep(testing::BuildFontDocument(*da)), tag::font);
    b_ = TagDictGet(Keep(testing::BuildFontDocument(db)), tag::font);
    // Keep has already added a reference to each document, so after this release kept_ holds it
    // until TearDown.
    ObjectRelease(TagDictGet(a_, tag::document));
    ObjectRelease(TagDictGet(b_, tag::document));
    // The destination gets the Blend font's encoding, so that glyphs and component references
    // carry the same numbers in both fonts. A clone keeps the two fonts from sharing one array.
    TagDictPutObj(d_, tag::Encoding, 0, Send<sel::Clone_t>(TagDictGet(a_, tag::Encoding)));
    BlendSettings s = Amount(FInt(50));
    s.insertPoints = 0;
    s.correctDirections = 0;
    Run(s, d_);
  }
  // Creates the manager on first use and returns the same one afterwards. It has to be called
  // before Run, because docManOf only looks in managers_ and does not create.
  Obj Manager(Obj font) {
    Obj& m = managers_[font];
    if (!m) m = ObjectRetain(NewKipDocMan(TagDictGet(font, tag::document)));
    return m;
  }
  // Blends a_ with b_ into the given font. A null destination asks for a new font, which the blend
  // then leaves in the remembered choices.
  void Run(BlendSettings settings, Obj destination) {
    BlendChoices& c = BlendRemembered();
    BlendSetChoice(&c.blend, a_);
    BlendSetChoice(&c.with, b_);
    BlendSetChoice(&c.destination, destination);
    settings_ = settings;
    // A fresh job keeps firstError and other results of an earlier run out of the next check. The
    // job stores a pointer to the settings, so these live in a member and not in the parameter.
    job_ = BlendJob{};
    job_.settings = &settings_;
    BlendFontsExecute(&job_);
  }
  // The amount is a percentage in fixed point: FInt(50) is halfway, FInt(0) gives the Blend font,
  // FInt(100) the With font, and values outside that range extrapolate.
  static BlendSettings Amount(Fixed amount, uint8_t reencode = 1) {
    BlendSettings s;
    s.amount = amount;
    s.reencode = reencode;
    return s;
  }

  StoppingProgress progress_;
  UndoDepth prefs_;
  std::vector<Obj> kept_;
  // Maps a font, not its document, to its manager.
  std::map<Obj, Obj> managers_;
  // What the selection service reports for whichever font is asked about. It stays empty unless a
  // test fills it.
  std::vector<Obj> selection_;
  // These are borrowed pointers. The fonts live as long as their documents in kept_.
  Obj a_ = nullptr, b_ = nullptr, d_ = nullptr;
  BlendSettings settings_;
  BlendJob job_;
  std::string log_;
};

TEST(BlendArithmetic, FactorAndValues) {
  EXPECT_EQ(BlendFactor(0xC000), 491);  // 0.75 %: 49152 / 100 truncated
  // 50 % is 3276800, and a hundredth of that is 32768, which is one half in 16.16.
  EXPECT_EQ(BlendFactor(FInt(50)), 0x8000);
  EXPECT_EQ(BlendFactor(FInt(-100)), -FInt(1));
  // The value is v + t * (w - v): for 10, 30 and t = 2 that is 10 + 2 * 20 = 50. The small cases
  // are raw units, where half of 3 is 1.5 and rounds to 2. In the saturated cases the result would
  // be 48000 or -48000, beyond the 32767 that 16.16 can hold, and the lower limit is -INT32_MAX,
  // not INT32_MIN.
  struct Case {
    Fixed v, w, t, expected;
  } const cases[] = {
      {FInt(10), FInt(30), 0x8000, FInt(20)},
      {FInt(10), FInt(30), 0, FInt(10)},
      {FInt(10), FInt(30), FInt(1), FInt(30)},
      {FInt(10), FInt(30), FInt(2), FInt(50)},
      {0, 3, 0x8000, 2},   // half away from zero
      {0, -3, 0x8000, -2},
      {FInt(-16000), FInt(16000), FInt(2), INT32_MAX},   // saturated, never wrapped
      {FInt(16000), FInt(-16000), FInt(2), -INT32_MAX},
      {FInt(-16000), FInt(16000), FInt(-1), -INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(BlendValue(c.v, c.w, c.t), c.expected) << c.v << " " << c.w << " " << c.t;
}

TEST_F(BlendTest, EveryAmountFollowsTheArithmetic) {
  Glyph(a_, 65, {{{0, 0}, {100, 0}, {100, 200}, {0, 200}}}, 500);
  Glyph(b_, 65, {{{10, -20}, {130, 0}, {120, 240}, {-8, 260}}}, 600);
  Send<sel::PutPair_t>(TagDictGet(a_, tag::kernPairs), 65, 66, FInt(-10));
  Send<sel::PutPair_t>(TagDictGet(b_, tag::kernPairs), 65, 66, FInt(-30));
  Send<sel::PutPair_t>(TagDictGet(b_, tag::kernPairs), 66, 65, FInt(-7));  // the With font's own: not added
  // Read once from the two sources. As the later amounts are checked against the same values, a
  // run that altered a_ or b_ would show up as a mismatch.
  const auto from = Anchors(FontGetChar(a_, 65, nullptr, 0)), to = Anchors(FontGetChar(b_, 65, nullptr, 0));
  // The runs share one destination, so each has to replace the result of the one before. 200 % and
  // -100 % lie beyond the two fonts on either side, and 0xC000 is 0.75 %, where the factor is
  // truncated.
  for (Fixed amount : {FInt(0), FInt(50), FInt(100), FInt(200), Fixed{0xC000}, FInt(-100)}) {
    SCOPED_TRACE(amount);
    Run(Amount(amount), d_);
    // Integer division truncates just as BlendFactor does, giving 491 for 0xC000. An exact
    // quotient would put the expected values slightly off.
    const Fixed t = amount / 100;
    Obj d = FontGetChar(d_, 65, nullptr, 0);
    ASSERT_NE(d, nullptr);
    auto got = Anchors(d);
    ASSERT_EQ(got.size(), from.size());
    // q + t (w - q), the product rounded to the nearest 1/65536; the tidy
    // pass may start the contour at another anchor.
    const auto blend = [t](Fixed q, Fixed w) {
      return static_cast<Fixed>(q + std::llround(static_cast<double>(w - q) * t / 65536.0));
    };
    std::vector<std::pair<Fixed, Fixed>> expected;
    for (size_t i = 0; i < from.size(); ++i)
      expected.emplace_back(blend(from[i].first, to[i].first), blend(from[i].second, to[i].second));
    // Both sides are sorted, so the comparison ignores where a contour starts. At 50 % the corner
    // (100,200) meets (120,240) and has to land on (110,220).
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // The widths differ by 100 units, and 100 times a fixed-point t is already in fixed point. At
    // 50 % this is 500 + 50 = 550.
    EXPECT_EQ(TagDictGetMReal(d, tag::width), FInt(500) + static_cast<Fixed>(std::llround(100.0 * t)));
    Obj k = TagDictGet(d_, tag::kernPairs);
    // The kerning pair follows the same rule: -10 and -30 give -20 at 50 %.
    EXPECT_EQ(Send<sel::GetPair_t>(k, 65, 66), FInt(-10) + static_cast<Fixed>(std::llround(-20.0 * t)));
    EXPECT_FALSE(Send<sel::PairKnown_t>(k, 66, 65));
  }
  // Six runs into one character still leave four anchors, so contours do not pile up.
  EXPECT_EQ(Anchors(FontGetChar(d_, 65, nullptr, 0)).size(), 4u);
  EXPECT_EQ(log_, "");
  EXPECT_EQ(progress_.message, "Blending between fonts...");
  EXPECT_EQ(progress_.dialog, 146);
}

// Three characters fail in three ways: 65 by the number of paths, 66 by the number of points in a
// path, and 67 by the type of a path. A failing character must leave the destination as it was.
TEST_F(BlendTest, IncompatibleCharactersAreLoggedAndLeftAlone) {
  Glyph(a_, 65, {{{0, 0}, {10, 0}, {10, 10}}, {{20, 0}, {30, 0}, {30, 10}}}, 100);
  Glyph(b_, 65, {{{0, 0}, {10, 0}, {10, 10}}, {{20, 0}, {30, 0}, {30, 10}}, {{40, 0}, {50, 0}, {50, 10}}}, 100);
  Glyph(a_, 66, Polygon(10, 50), 100);
  Glyph(b_, 66, Polygon(12, 60), 100);
  Obj mixedA = Glyph(a_, 67, {}, 100);
  Matrix identity;
  // Character 67 is a single component here and a single contour in the With font. The path counts
  // agree, so the check goes on to compare types.
  CompPathAppend(TagDictGet(mixedA, tag::path), NewCharCompPath(a_, identity, 65));
  Glyph(b_, 67, {{{0, 0}, {10, 0}, {10, 10}}}, 100);
  // Gives the destination its own drawing and width at 65, so that an unwanted change by the
  // failed blend can be seen.
  Obj keep = Glyph(d_, 65, {{{1, 1}, {2, 1}, {2, 2}}}, 77);
  BlendSettings s = Amount(FInt(50));
  // Point insertion would even out the 10 and 12 points of character 66 and hide that error.
  s.insertPoints = 0;
  Run(s, d_);
  const std::string header =
      "\n**** Interpolation Errors from (1) Alpha and (2) Beta ****\n"
      "(1) character #\t\t(2) character #\t\tPath #\tError\n"
      "---------------\t\t---------------\t\t------\t-----\n";
  // The path column is empty when the path counts differ, because that error concerns the whole
  // character. The other two errors name the path, counted from 1.
  const std::string lines[] = {
      "65\t\t\t\t\t65\t\t\t\t\t\t\tdifferent # of paths\n",
      "66\t\t\t\t\t66\t\t\t\t\t1\t\tdifferent # of points\n",
      "67\t\t\t\t\t67\t\t\t\t\t1\t\tdifferent type of paths\n",
  };
  EXPECT_EQ(log_, header + lines[0] + lines[1] + lines[2]);
  // Three errors were logged, and the job reports the first of them.
  EXPECT_EQ(job_.firstError, kBlendDifferentPathCount);
  EXPECT_EQ(PathCount(keep), 1);
  EXPECT_EQ(TagDictGetMReal(keep, tag::width), FInt(77));

  // With point insertion the 10 and 12 points blend.
  log_.clear();
  s.insertPoints = 1;
  Run(s, d_);
  // Insertion cures the differing point counts only. The path count of 65 and the path type of 67
  // still fail, and the header is written again for the new run.
  EXPECT_EQ(log_, header + lines[0] + lines[2]);
  Obj d = FontGetChar(d_, 66, nullptr, 0);
  // Points are added and none are dropped, so the result has at least as many as the richer of the
  // two outlines.
  EXPECT_GE(Anchors(d).size(), 12u);
}

// Characters meet by name, although the fonts number them differently, and the components inside
// them are matched in the same way. The references in the result must use the destination's
// numbers.
TEST_F(BlendTest, ComponentsPairByNumberAndFollowTheCodes) {
  // The With font numbers its characters differently: "A" at 66, "F" at 70.
  SetEncoding(b_, {{66, "A"}, {65, "B"}, {70, "F"}, {67, "C"}});
  Glyph(a_, 65, {{{0, 0}, {10, 0}, {10, 10}}}, 100);
  Glyph(a_, 70, {{{0, 0}, {10, 0}, {10, 10}}}, 100);
  Glyph(b_, 66, {{{0, 0}, {20, 0}, {20, 20}}}, 200);
  Glyph(b_, 70, {{{0, 0}, {10, 0}, {10, 10}}}, 100);
  Matrix shift;
  MatrixSetTranslate(&shift, FInt(100), FInt(40));
  Obj ca = Glyph(a_, 67, {}, 300);
  // The Blend font lists "F" before "A" and the With font lists them the other way round. Pairing
  // by position would match the wrong components.
  CompPathAppend(TagDictGet(ca, tag::path), NewCharCompPath(a_, shift, 70));
  CompPathAppend(TagDictGet(ca, tag::path), NewCharCompPath(a_, Matrix{}, 65));
  Obj cb = Glyph(b_, 67, {}, 300);
  MatrixSetTranslate(&shift, FInt(200), FInt(0));
  CompPathAppend(TagDictGet(cb, tag::path), NewCharCompPath(b_, Matrix{}, 66));
  CompPathAppend(TagDictGet(cb, tag::path), NewCharCompPath(b_, shift, 70));
  Run(Amount(FInt(50)), d_);
  EXPECT_EQ(log_, "");
  // "A" of the Blend font at 65 met the With font's "A" at 66.
  EXPECT_EQ(TagDictGetMReal(FontGetChar(d_, 65, nullptr, 0), tag::width), FInt(150));
  Obj list = Send<sel::GetPathList_t>(TagDictGet(FontGetChar(d_, 67, nullptr, 0), tag::path));
  ASSERT_EQ(MListSize(list), 2);
  Matrix m;
  // The result lists 65 before 70, although the Blend font had 70 first. Entries 4 and 5 of the
  // matrix are the shift: (100,40) and (200,0) meet halfway at (150,20).
  Send<sel::GetMatrix_t>(MListAt(list, 1), &m, nullptr);
  EXPECT_EQ(Send<sel::GetCharNum_t>(MListAt(list, 1)), 70);
  EXPECT_EQ(m.fx(4), FInt(150));
  EXPECT_EQ(m.fx(5), FInt(20));
  EXPECT_EQ(Send<sel::GetCharNum_t>(MListAt(list, 0)), 65);

  // A reference the destination's encoding cannot name keeps its number
  // and is logged.
  SetEncoding(d_, {{65, "A"}, {67, "C"}});
  log_.clear();
  Run(Amount(FInt(50)), d_);
  // Character 67 is the one reported, since it holds the reference to "F", a name the
  // destination's encoding has just lost.
  EXPECT_NE(log_.find("67\t\t\t\t\t67\t\t\t\t\t\t\tcouldn't reencode composite path\n"), std::string::npos) << log_;
  EXPECT_EQ(job_.firstError, kBlendUnmappableComponent);
}

// The Blend font has 256 codes and the With font 128, so a new font gets 128 of them. Blending
// again into the font just made must not record the link between the three fonts a second time.
TEST_F(BlendTest, ANewDestinationTakesTheShorterEncodingAndLinksOnce) {
  SetEncoding(b_, {{65, "A"}, {66, "B"}}, 128);
  Glyph(a_, 65, {{{0, 0}, {10, 0}, {10, 10}}}, 100);
  Glyph(b_, 65, {{{0, 0}, {30, 0}, {30, 30}}}, 300);
  Glyph(a_, 67, {{{0, 0}, {10, 0}, {10, 10}}}, 100);  // no counterpart
  // A null destination makes the blend call newFontDocument.
  Run(Amount(FInt(50)), nullptr);
  Obj made = BlendRemembered().destination;
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made, d_);
  EXPECT_EQ(PsOpLength(TagDictGet(made, tag::Encoding)), 128);
  EXPECT_EQ(TagDictGetLong(made, tag::maxChars), 128);
  // The widths 100 and 300 meet at 200. Character 67 has a name in the Blend font but none in the
  // shorter encoding, so it is not created.
  EXPECT_EQ(TagDictGetMReal(FontGetChar(made, 65, nullptr, 0), tag::width), FInt(200));
  EXPECT_EQ(FontGetChar(made, 67, nullptr, 0), nullptr);
  EXPECT_TRUE(DocIsDirty(TagDictGet(made, tag::document)));

  // The same three fonts again: still one group, in each document.
  Run(Amount(FInt(25)), made);
  for (Obj f : {a_, b_, made}) EXPECT_EQ(MListSize(TagDictGet(TagDictGet(f, tag::document), tag::InterpLinks)), 1);
  EXPECT_TRUE(InterpLinksFind(a_, b_, made));
  // Removing the links by one member clears the group from all three documents, and a document
  // left without groups loses the InterpLinks entry as well.
  InterpLinksRemove(made);
  for (Obj f : {a_, b_, made}) EXPECT_EQ(TagDictGet(TagDictGet(f, tag::document), tag::InterpLinks), nullptr);
  EXPECT_FALSE(InterpLinksFind(a_, b_, made));
}

// The destination character differs from the blend in both width and number of anchors, so undo
// has to restore the metrics and the outline.
TEST_F(BlendTest, ABlendIntoAnOpenFontUndoesCharacterByCharacter) {
  Glyph(a_, 65, {{{0, 0}, {10, 0}, {10, 10}}}, 100);
  Glyph(b_, 65, {{{0, 0}, {30, 0}, {30, 30}}}, 300);
  Glyph(a_, 66, {{{0, 0}, {10, 0}, {10, 10}}}, 100);
  Obj d = Glyph(d_, 65, {{{5, 5}, {6, 5}, {6, 6}, {5, 6}}}, 55);
  Obj other = Glyph(d_, 66, {{{5, 5}, {6, 5}, {6, 6}}}, 66);  // no With counterpart: skipped
  // The manager has to exist before the run, or docManOf would return null for d_ and undo would
  // have nowhere to be recorded.
  Obj man = Manager(d_);
  selection_ = {d, other};
  BlendSettings s = Amount(FInt(50));
  s.glyphs = kBlendSelectedGlyphs;
  Run(s, d_);
  // Both selected characters count toward the progress, including 66, which is skipped because the
  // With font lacks it.
  EXPECT_EQ(progress_.maximum, 2);
  EXPECT_EQ(progress_.steps, 2);
  EXPECT_EQ(TagDictGetMReal(d, tag::width), FInt(200));
  // The three anchors of the blend replace the four that were there.
  EXPECT_EQ(Anchors(d).size(), 3u);
  EXPECT_EQ(TagDictGetMReal(other, tag::width), FInt(66));
  // The undo commands are recorded per character, so d is attached and pushed before the undo is
  // sent. The calls afterwards take that back in reverse order.
  Send<sel::DMAttachCharBB_t>(man, d);
  Send<sel::DMCharBBsPush_t>(man, d);
  Send<sel::DMCmdUndoIt_t>(man);
  Send<sel::DMCharBBsPop_t>(man, d);
  Send<sel::DMDetachCharBB_t>(man, d);
  EXPECT_EQ(TagDictGetMReal(d, tag::width), FInt(55));
  EXPECT_EQ(Anchors(d).size(), 4u);
}

// The progress service raises a failure during the second step. Characters finished by then stay
// blended, and the failure has to reach the caller of BlendFontsExecute.
TEST_F(BlendTest, ACancelKeepsWhatWasDoneAndPassesOn) {
  for (int code : {65, 66, 67}) {
    Glyph(a_, code, {{{0, 0}, {10, 0}, {10, 10}}}, 100);
    Glyph(b_, code, {{{0, 0}, {30, 0}, {30, 30}}}, 300);
  }
  // Kerning is blended after the characters, so a run stopped among them must not carry this pair
  // over to the destination.
  Send<sel::PutPair_t>(TagDictGet(a_, tag::kernPairs), 65, 66, FInt(-10));
  progress_.stopAt = 2;
  BlendChoices& c = BlendRemembered();
  BlendSetChoice(&c.blend, a_);
  BlendSetChoice(&c.with, b_);
  BlendSetChoice(&c.destination, d_);
  settings_ = Amount(FInt(50));
  job_ = BlendJob{};
  job_.settings = &settings_;
  // CatchFailure takes the place of the application's own handler. The code must be the 0 that the
  // progress service raised, which shows that the blend passes the failure on unchanged.
  const CaughtFailure f = CatchFailure([&] { BlendFontsExecute(&job_); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  int blended = 0;
  for (int code : {65, 66, 67}) {
    Obj d = FontGetChar(d_, code, nullptr, 0);
    // Halfway between 100 and 300 is 200, so this width marks a character whose blend was
    // completed.
    if (d && TagDictGetMReal(d, tag::width) == FInt(200)) ++blended;
  }
  EXPECT_EQ(blended, 2);  // the step that stopped came after the second
  EXPECT_FALSE(Send<sel::PairKnown_t>(TagDictGet(d_, tag::kernPairs), 65, 66));
}

// Without a With font the run returns early and raises nothing, and it must not leave a link in
// the Blend font's document.
TEST_F(BlendTest, MissingFontsStopQuietly) {
  BlendChoices& c = BlendRemembered();
  BlendSetChoice(&c.blend, a_);
  BlendSetChoice(&c.with, nullptr);
  BlendSetChoice(&c.destination, d_);
  settings_ = Amount(FInt(50));
  job_ = BlendJob{};
  job_.settings = &settings_;
  BlendFontsExecute(&job_);
  EXPECT_EQ(TagDictGet(TagDictGet(a_, tag::document), tag::InterpLinks), nullptr);
}

// DejaVu Sans blended with a copy that fontTools scaled by 1.2: every
// point and width of every compatible glyph follows the arithmetic on the
// two loaded fonts, at each amount.
TEST_F(BlendTest, DejaVuSansWithItsScaledCopy) {
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string scaledPattern = ::kip::testing::TempBase() + "/kip_blend_scaledXXXXXX";
  char* scaled = scaledPattern.data();
  const int fd = ::mkstemp(scaled);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string script = std::string(KIP_SOURCE_DIR) + "/encodings/tests/support/scale_font.py";
  bool ran = false;
  testing::RunCommand(std::string(testing::Python()) + " " + script + " '" + dejavu + "' 1.2 '" + scaled + "'", &ran);
  ASSERT_TRUE(ran);
  // Composite glyphs may refer to glyphs beyond this limit, so the log need not be empty in this
  // test.
  constexpr int kGlyphs = 260;
  std::string error;
  testing::FontDump da, db;
  ASSERT_TRUE(testing::DumpFont(dejavu, 0, kGlyphs, &da, &error, true, false)) << error;
  ASSERT_TRUE(testing::DumpFont(scaled, 0, kGlyphs, &db, &error, true, false)) << error;
  ::unlink(scaled);
  a_ = TagDictGet(Keep(testing::BuildFontDocument(da)), tag::font);
  b_ = TagDictGet(Keep(testing::BuildFontDocument(db)), tag::font);
  ObjectRelease(TagDictGet(a_, tag::document));
  ObjectRelease(TagDictGet(b_, tag::document));
  TagDictPutObj(d_, tag::Encoding, 0, Send<sel::Clone_t>(TagDictGet(a_, tag::Encoding)));
  // All points of a character's outline, sorted (the tidy pass that ends a
  // blend may start a contour at another anchor).
  const auto points = [](Obj path) {
    std::vector<std::pair<Fixed, Fixed>> out;
    Obj list = Send<sel::GetPathList_t>(path);
    for (int32_t i = 0, n = MListSize(list); i < n; ++i) {
      Obj c = MListAt(list, i);
      if (ObjectIsKindOf(c, kClass_CharCompPath)) continue;
      for (int32_t k = 0, m = Send<sel::PathCountTriples_t>(c); k < m; ++k) {
        PathTriple t;
        Send<sel::PathGetTriple_t>(c, k, &t);
        for (const PathPoint* p : {&t.in, &t.anchor, &t.out}) out.emplace_back(p->x, p->y);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  for (Fixed amount : {FInt(0), FInt(50), FInt(100), FInt(200), Fixed{0xC000}}) {
    SCOPED_TRACE(amount);
    BlendSettings s = Amount(amount);
    // With insertion and direction correction off, each point keeps its number. That allows the
    // expected outline to be computed point by point.
    s.insertPoints = 0;
    s.correctDirections = 0;
    log_.clear();
    Run(s, d_);
    // Only references to glyphs beyond those loaded are left out.
    EXPECT_EQ(log_.find("different"), std::string::npos) << log_;
    const Fixed t = amount / 100;
    const auto blend = [t](Fixed q, Fixed w) {
      return static_cast<Fixed>(q + std::llround(static_cast<double>(w - q) * t / 65536.0));
    };
    int glyphs = 0, wrong = 0;
    for (const testing::DumpGlyph& g : da.glyphs) {
      Obj a = FontGetChar(a_, g.number, nullptr, 0), b = FontGetChar(b_, g.number, nullptr, 0);
      Obj d = FontGetChar(d_, g.number, nullptr, 0);
      // Composite glyphs are skipped, since their shape lies in references and not in points that
      // can be compared here.
      if (!a || !b || CountCharComps(a) > 0) continue;
      ASSERT_NE(d, nullptr) << g.name;
      // The expected outline: every point record of the Blend glyph (a
      // repeated closing anchor and its control included) moved by t toward
      // the With glyph's, then tidied as the blend tidies.
      Obj expected = Send<sel::Clone_t>(TagDictGet(a, tag::path));
      HeldRef hold(expected);
      Obj le = Send<sel::GetPathList_t>(expected), lb = Send<sel::GetPathList_t>(TagDictGet(b, tag::path));
      ASSERT_EQ(MListSize(le), MListSize(lb)) << g.name;
      for (int32_t i = 0, n = MListSize(le); i < n; ++i) {
        Obj ce = MListAt(le, i), cb = MListAt(lb, i);
        // Physical points are the stored records themselves. Their counts must agree for the loop
        // to pair them by index.
        ASSERT_EQ(Send<sel::PhysPointCount_t>(ce), Send<sel::PhysPointCount_t>(cb)) << g.name;
        for (int32_t k = 0, m = Send<sel::PhysPointCount_t>(ce); k < m; ++k) {
          PathPoint pe, pb;
          Send<sel::GetPhysPoint_t>(ce, k, &pe);
          Send<sel::GetPhysPoint_t>(cb, k, &pb);
          pe.x = blend(pe.x, pb.x);
          pe.y = blend(pe.y, pb.y);
          Send<sel::SetPhysPoint_t>(ce, k, &pe);
        }
      }
      // The blend tidies its result, so the expected path needs the same pass before the two can
      // be equal.
      PathTidy(expected, d_);
      // Each wrong outline adds to the count, but only while the count is at most 3 is the glyph
      // named, which keeps a broad failure readable.
      if (points(TagDictGet(d, tag::path)) != points(expected) && ++wrong <= 3) ADD_FAILURE() << g.name;
      if (TagDictGetMReal(d, tag::width) != blend(TagDictGetMReal(a, tag::width), TagDictGetMReal(b, tag::width)))
        ++wrong;
      ++glyphs;
    }
    // Guards against a run that compares next to nothing and passes for that reason.
    EXPECT_GT(glyphs, 140);
    EXPECT_EQ(wrong, 0);
  }
}


// DejaVu Sans blended with its Bold, point insertion off: the characters
// the log names are exactly the glyphs fontTools finds incompatible
// (contour or point counts, on-curve flags, components), the header once.
TEST_F(BlendTest, DejaVuSansWithItsBoldLogsWhatFontToolsFindsIncompatible) {
  std::string regular, bold;
  KIP_REQUIRE_FONT(regular, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(bold, "DejaVuSans-Bold.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  constexpr int kGlyphs = 600;
  testing::FontDump da;
  BlendDejaVuWithBold(regular, bold, kGlyphs, &da);
  // The helper's ASSERTs end the helper alone. Without this check the test would go on with fonts
  // that were not loaded.
  if (HasFatalFailure()) return;
  // The characters named by the log's lines (the first column).
  std::set<int> logged;
  int headers = 0;
  std::istringstream lines(log_);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("**** Interpolation Errors") != std::string::npos) ++headers;
    // Error lines start with the character number, while the header lines start with an asterisk,
    // a bracket or a dash. std::stoi then stops at the first tab, so it reads just the first
    // column.
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    logged.insert(std::stoi(line));
  }
  std::set<int> expected;
  std::string outPattern = ::kip::testing::TempBase() + "/kip_blend_oracleXXXXXX";
  char* out = outPattern.data();
  const int fd = ::mkstemp(out);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string script = std::string(KIP_SOURCE_DIR) + "/encodings/tests/support/blend_oracle.py";
  bool ran = false;
  testing::RunCommand(std::string(testing::Python()) + " " + script + " '" + regular + "' '" + bold + "' " +
                          std::to_string(kGlyphs) + " '" + out + "'",
                      &ran);
  ASSERT_TRUE(ran);
  // The log names characters by their numbers in the document (the dump's
  // numbers), the oracle glyphs by name.
  std::map<std::string, int> numberOf;
  // Joins the two sides: the oracle's glyph names become the character numbers that the log uses.
  for (const testing::DumpGlyph& g : da.glyphs) numberOf[g.name] = g.number;
  std::ifstream answer(out);
  for (std::string word, name; answer >> word;) {
    int index = 0;
    answer >> index >> name;
    // A name that is not in the dump is ignored, as no character was loaded for it.
    if (word == "incompatible" && numberOf.count(name)) expected.insert(numberOf[name]);
  }
  ::unlink(out);
  // Makes sure that the oracle found something, so that two empty sets cannot pass as equal.
  EXPECT_GT(expected.size(), 5u);
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(logged, expected);
}

// The compatible simple glyphs of DejaVu Sans and its Bold blended at 50 %
// draw as FreeType draws them in a midway font a committed fontTools script
// makes (each contour as cubics, controls averaged, coordinates kept
// unrounded at twice the em).  Contours that start at different corners in
// the two fonts pair their points by number, as the blend's compatibility
// rule says, so such glyphs cross themselves in both drawings alike.
TEST_F(BlendTest, DejaVuSansWithItsBoldAtHalfDrawsAsTheFontToolsMidway) {
  std::string regular, bold;
  KIP_REQUIRE_FONT(regular, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(bold, "DejaVuSans-Bold.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  constexpr int kGlyphs = 600;
  testing::FontDump da;
  BlendDejaVuWithBold(regular, bold, kGlyphs, &da);
  if (HasFatalFailure()) return;
  // mkdtemp fills in the name in place, so this is a writable array and not a pointer to a
  // literal.
  char dir[] = "/tmp/kip_midwayXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string font = std::string(dir) + "/midway.otf", names = std::string(dir) + "/names.txt";
  const std::string script = std::string(KIP_SOURCE_DIR) + "/encodings/tests/support/midway_font.py";
  bool ran = false;
  testing::RunCommand(std::string(testing::Python()) + " " + script + " '" + regular + "' '" + bold + "' " +
                          std::to_string(kGlyphs) + " '" + font + "' '" + names + "'",
                      &ran);
  ASSERT_TRUE(ran);
  testing::FreeTypeArea midway(font);
  ASSERT_TRUE(midway.ok());
  std::map<std::string, int> indexOf;
  // The midway font may number its glyphs differently from the document, so the two are matched by
  // name through this map and numberOf.
  for (int i = 0; i < midway.GlyphCount(); ++i) indexOf[midway.GlyphName(i)] = i;
  std::map<std::string, int> numberOf;
  for (const testing::DumpGlyph& g : da.glyphs) numberOf[g.name] = g.number;
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  // 128 pixels to the em: the document's em is kDefaultEm units (reading
  // scales every font to it), the midway font's is 4,096.
  constexpr double kPixelsPerEm = 128;
  // The bitmap is larger than the 128 pixels of the em, which leaves room for glyphs that reach
  // outside it.
  constexpr int kSize = 200;
  std::ifstream list(names);
  int compared = 0, below = 0;
  double worst = 1;
  std::string worstName;
  for (std::string name; list >> name;) {
    // Only a glyph known to both the document and the midway font can be compared.
    if (!numberOf.count(name) || !indexOf.count(name)) continue;
    Obj ch = FontGetChar(d_, numberOf[name], nullptr, 0);
    ASSERT_NE(ch, nullptr) << name;
    // The blended contours, in 1/64 unit.
    testing::CharacterOutline contours = testing::CharacterContours(ch, 1, 0, 0);
    FT_Outline outline = contours.Outline();
    // The contours are in 1/64 unit, hence the extra division by 64. The offsets and the size are
    // the same as in the midway drawing, so equal shapes cover the same pixels.
    const auto ours = testing::RenderOutlineArea(library, &outline, kPixelsPerEm / kDefaultEm / 64, 30, 50, kSize, kSize);
    const auto theirs = midway.Render(indexOf[name], kPixelsPerEm / midway.UnitsPerEm(), 30, 50, kSize, kSize);
    // Intersection over union of the inked areas: 1 means the same coverage, and values drop
    // toward 0 as the shapes part.
    const double iou = testing::InkIoU(ours, theirs);
    ++compared;
    if (iou < 0.99) ++below;
    // Remembers the poorest match, so a failure message can name the glyph to look at first.
    if (iou < worst) {
      worst = iou;
      worstName = name;
    }
  }
  FT_Done_FreeType(library);
  ::unlink(font.c_str());
  ::unlink(names.c_str());
  ::rmdir(dir);
  // As in the test with the scaled copy, a minimum count keeps a nearly empty comparison from
  // passing.
  EXPECT_GT(compared, 150);
  EXPECT_EQ(below, 0) << "worst " << worstName << " " << worst;
}

}  // namespace
}  // namespace kip
