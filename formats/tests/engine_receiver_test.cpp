// The receiver's state record and the failure seam: engine codes become
// editor failures in one place; name texts keep each kind's first text and
// compose the notice trail once; contours close only where needed; font and
// design choices; composite look-ups, the sender's outline walk and
// vertical kerning text against fontTools.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/transfer_send.h"
#include "kip/runtime/matrix.h"
#include "kip/formats/engine_composites.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_receiver.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/model/font_info.h"
#include "kip/model/model_arrays.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracle_cache.h"
#include "support/name_records.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// Runs a script text once per build folder (the oracle cache): the script
// is kept in the cache's folder under a name made of its text, the output
// file is its last argument.
bool CachedOracleScript(const char* script, const std::string& name, const std::vector<std::string>& args,
                        std::string* output, std::string* error) {
  // The script's own file goes first in the input list, ahead of the arguments, so the cache is
  // told of the script as well as of the data it reads. Arguments are joined with plain spaces and
  // no quoting, so each one has to be a single word; the output path is not among them.
  const std::string file = OracleCacheFile("script-" + name, script, ".py");
  std::string command = std::string(Python()) + " " + file;
  std::vector<std::string> inputs{file};
  for (const std::string& a : args) {
    command += " " + a;
    inputs.push_back(a);
  }
  return CachedOracleRun(command, inputs, output, error);
}

// ---- the failure seam --------------------------------------------------------

TEST(EngineFailureSeam, EngineCodesBecomeEditorFailures) {
  // Read failures share one value, the one made for the read-file action, so the table below
  // repeats it in most rows and departs from it only where the kind of work or a cancel decides
  // otherwise.
  const int32_t read = FailureValueForAction(kActionReadFile);
  struct Case {
    int code;
    EngineWork work;
    int16_t failure;
    int32_t value;
  };
  // The same engine code can end in different failures depending on the work. kErrRange means an
  // unknown format while reading, but out of range with value 0 while generating. A cancel gives
  // kFailStop with 0x10000 for both kinds of work listed. kErrNotAvailable has no editor failure
  // of its own here and passes through as its own number, narrowed to 16 bits.
  const Case cases[] = {
      {eng::kErrNoMemory, EngineWork::kRead, kFailNoMemory, read},
      {eng::kErrImageBits, EngineWork::kRead, kFailNoMemory, read},
      {eng::kErrPoolExhausted, EngineWork::kRead, kFailNoMemory, read},
      {eng::kErrPointStackFull, EngineWork::kRead, kFailNoMemory, read},
      {eng::kErrListFull, EngineWork::kRead, kFailNoMemory, read},
      {eng::kErrCancelled, EngineWork::kRead, kFailStop, 0x10000},
      {eng::kErrCancelled, EngineWork::kGenerate, kFailStop, 0x10000},
      {eng::kErrRange, EngineWork::kRead, kFailUnknownFormat, read},
      {eng::kErrRange, EngineWork::kGenerate, kFailOutOfRange, 0},
      {eng::kErrDegenerate, EngineWork::kGenerate, kFailOutOfRange, 0},
      {eng::kErrDegenerate, EngineWork::kConvert, kFailUnknownFormat, FailureValueForAction(kActionConvertFile)},
      {eng::kErrPoolRequest, EngineWork::kRead, kFailUnknownFormat, read},
      {eng::kErrFormat, EngineWork::kRead, kFailUnknownFormat, read},
      {eng::kErrNotAvailable, EngineWork::kRead, static_cast<int16_t>(eng::kErrNotAvailable), read},
  };
  for (const Case& c : cases) {
    // CatchFailure turns the raise into a record, so one row that goes wrong is reported with its
    // engine code and the loop goes on to the remaining rows.
    const CaughtFailure f = CatchFailure([&] { RaiseEngineFailure(c.code, c.work); });
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, c.failure) << "engine code " << c.code;
    EXPECT_EQ(f.value, c.value) << "engine code " << c.code;
  }
  // EngineCall: a thrown engine error and exhausted memory alike.
  CaughtFailure f = CatchFailure([] { EngineCall(EngineWork::kGenerate, []() -> int { eng::Throw(eng::kErrDegenerate); }); });
  EXPECT_EQ(f.code, kFailOutOfRange);
  // Exhausted memory arrives as the standard exception and not as an engine code, yet it has to
  // end with the same code and value as kErrNoMemory does in the table's first row.
  f = CatchFailure([] { EngineCall(EngineWork::kRead, []() -> int { throw std::bad_alloc(); }); });
  EXPECT_EQ(f.code, kFailNoMemory);
  EXPECT_EQ(f.value, FailureValueForAction(kActionReadFile));
  // When nothing is thrown the wrapper is transparent: the callable's own result, 7, comes back
  // unchanged.
  EXPECT_EQ(EngineCall(EngineWork::kRead, [] { return 7; }), 7);
  // A generation status takes the same rules.
  f = CatchFailure([] { RaiseGenerationStatus(eng::kErrDegenerate); });
  EXPECT_EQ(f.code, kFailOutOfRange);
  f = CatchFailure([] { RaiseGenerationStatus(eng::kErrListFull); });
  EXPECT_EQ(f.code, kFailNoMemory);
}

// An exception can't cross from one thread to another by itself, so Run swallows it and keeps it
// as data, and RaiseIfFailed raises it later where the caller can catch it. The kind of work is
// named only at that second step, since it takes part in choosing the editor failure.
TEST(EngineFailureSeam, OutcomeKeepsWhatEscapedAnotherThread) {
  EngineOutcome ok;
  ok.Run([] { return 0; });
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.code, 0);
  EngineOutcome failed;
  failed.Run([]() -> int32_t { eng::Throw(eng::kErrPoolExhausted); });
  // Status and code are separate answers. After a throw the status reads -5, whatever the engine
  // code was, and the code field tells what went wrong; after a normal return the code stays 0 and
  // the status is the callable's result.
  EXPECT_EQ(failed.status, -5) << "a failure is not a status";
  EXPECT_EQ(failed.code, eng::kErrPoolExhausted);
  EngineOutcome memory;
  memory.Run([]() -> int32_t { throw std::bad_alloc(); });
  const CaughtFailure f = CatchFailure([&] { memory.RaiseIfFailed(EngineWork::kRead); });
  EXPECT_EQ(f.code, kFailNoMemory);
}

// ---- character boundaries ----------------------------------------------------

TEST(ReceiverTexts, CutsAtCharacterBoundaries) {
  EXPECT_EQ(CutAtCharacter("abc", 5), "abc");
  EXPECT_EQ(CutAtCharacter("abcdef", 3), "abc");
  const std::string e = "\xC3\xA9";  // é
  // The limit counts bytes, and a character that doesn't fit whole is left out. Here the bytes are
  // 61 C3 A9 62: a limit of 2 would split the pair C3 A9, so the cut moves back to 1, while a
  // limit of 3 falls exactly behind it.
  EXPECT_EQ(CutAtCharacter("a" + e + "b", 2), "a");
  EXPECT_EQ(CutAtCharacter("a" + e + "b", 3), "a" + e);
  const std::string han = "\xE4\xB8\xAD";  // 中
  // Two characters of three bytes make six; a limit of 5 falls inside the second, so three bytes
  // remain. The four-byte case below works alike: 7 of 8 bytes goes back to 4.
  EXPECT_EQ(CutAtCharacter(han + han, 5), han);
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(CutAtCharacter(emoji + emoji, 7), emoji);
  // Invalid bytes are cut as single bytes.
  EXPECT_EQ(CutAtCharacter(std::string("\x80\x80\x80\x80\x80"), 3), std::string("\x80\x80\x80"));
  // The cut falls before the stray lead byte, between two complete characters, so nothing has to
  // be moved back even though the dropped tail is malformed.
  EXPECT_EQ(CutAtCharacter(std::string("ab\xC3"), 2), "ab");
}

// ---- the receiver's record ---------------------------------------------------

class ReceiverStateTest : public FormatsTest {
 protected:
  void SetUp() override {
    FormatsTest::SetUp();
    // Fixed owner texts make the notice lines predictable. The first text opens the line, the
    // second follows %Name: and the third follows %Org:, which the tests below compare word for
    // word.
    SetNoticeOwnerRoutine([] { return NoticeOwnerTexts{"User", "Name26", "Org27"}; });
  }
  void TearDown() override {
    // These hooks are set through free functions and outlive a single test. Some tests install
    // lambdas that capture their locals by reference, so a hook left in place would refer to dead
    // variables when a later test reached it.
    SetNoticeOwnerRoutine(nullptr);
    SetChooseFontDialog(nullptr);
    SetMMInstanceDialog(nullptr);
    FormatsTest::TearDown();
  }
  // A font without a trail gives null here. The two helpers below turn that into a count of 0 and
  // an empty line, so a test can ask about the trail before any line has been composed.
  static Obj Trail(Obj font) { return TagDictGet(font, tag::NoticeTrail); }
  static int32_t TrailCount(Obj font) { return Trail(font) ? ObjectGetCount(Trail(font)) : 0; }
  static std::string TrailLine(Obj font, int32_t i) {
    Obj t = Trail(font);
    Obj s = t ? OidArrayGet(t, i) : nullptr;
    return s ? MStrText(s) : std::string();
  }
};

// Feeds every name record of a font, in table order, as the receiver's
// name kinds: name ID n as kind n (0..14), and 1, 2, 4, 6 also as the
// family, style, full and PostScript kinds.
TEST_F(ReceiverStateTest, NameKindsKeepTheirFirstTextFromRealFonts) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::map<int32_t, std::pair<bool, int32_t>> where = {
      {0, {true, 2}},   {7, {true, 3}},   {8, {true, 0}},   {9, {true, 4}},   {11, {true, 6}},  {12, {true, 5}},
      {13, {true, 7}},  {14, {true, 8}},  {5, {false, tag::FontVersionRecord}}, {10, {false, tag::Notice}},
      {23, {false, tag::FamilyName}}, {24, {false, tag::StyleName}}, {27, {false, tag::name}},
      {28, {false, tag::PostScriptFontName}}};
  const std::map<int32_t, int32_t> alias = {{1, 23}, {2, 24}, {4, 27}, {6, 28}};
  for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf"}) {
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    std::vector<NameRecordText> records;
    std::string error;
    ASSERT_TRUE(FontToolsNameRecords(path, &records, &error)) << error;
    BV2KipTransfer receiver;
    receiver.begin_font("");
    std::map<int32_t, std::string> first;
    bool sawName = false;
    for (const NameRecordText& record : records) {
      const int32_t id = record.id;
      const std::string& raw = record.text;
      std::vector<int32_t> kinds;
      // A record may be fed twice under different kinds: ID 4 goes in as kind 4 and then again as
      // kind 27, which is the one that supplies the full name for the notice line.
      if (id <= 14) kinds.push_back(id);
      if (alias.count(id)) kinds.push_back(alias.at(id));
      for (int32_t kind : kinds) {
        receiver.set_name(kind, raw.c_str());
        // emplace ignores a key that is already present, so this map keeps the first text of each
        // kind. That is the same rule the receiver is held to, and real fonts exercise it by
        // repeating a name ID across platforms and languages.
        first.emplace(kind, raw);
        sawName = sawName || kind == 27;
      }
    }
    // Without a full name no notice line would be composed, and the trail check below could not
    // hold, so a font lacking one stops the test here with a clearer message.
    ASSERT_TRUE(sawName);
    Obj result = receiver.GetResult();
    ASSERT_TRUE(result);
    Obj copyright = TagDictGet(result, tag::Copyright);
    ASSERT_TRUE(copyright);
    for (const auto& [kind, want] : first) {
      if (!where.count(kind)) continue;
      const auto [inCopyright, key] = where.at(kind);
      const char* got = inCopyright ? LODictGetCStr(copyright, static_cast<uint16_t>(key))
                                    : TagDictGetCStr(result, static_cast<uint16_t>(key));
      ASSERT_TRUE(got) << file << " kind " << kind;
      EXPECT_EQ(std::string(got), want) << file << " kind " << kind;
    }
    // One notice-trail line, from the first notice and full name.
    ASSERT_EQ(TrailCount(result), 1);
    // The notice is cut before it enters the line, so the expected text passes it through the same
    // CutAtCharacter limit. The full name is expected whole, because the full names of these two
    // fonts are far shorter than the limit.
    EXPECT_EQ(TrailLine(result, 0), "User %Name: Name26 %Org: Org27 %Font: " + first.at(27) +
                                         " %Notice: " + CutAtCharacter(first.at(0), kReceiverNameBytes));
    ReleaseOpenResult(result);
  }
}

TEST_F(ReceiverStateTest, NoticeTrailFollowsKindsZeroAndTwentySevenInEitherOrder) {
  for (bool nameFirst : {true, false}) {
    BV2KipTransfer receiver;
    receiver.begin_font("");
    // The receiver's internal font is read directly so that the trail can be checked between
    // calls, long before GetResult hands the font over.
    Obj font = receiver.Impl().font;
    if (nameFirst) {
      receiver.set_name(27, "Face");
      EXPECT_FALSE(Trail(font)) << "no notice yet: no line";
      receiver.set_name(0, "(c) Someone");
    } else {
      receiver.set_name(0, "(c) Someone");
      EXPECT_FALSE(Trail(font)) << "no name yet: no line";
      receiver.set_name(27, "Face");
    }
    EXPECT_EQ(TrailLine(font, 0), "User %Name: Name26 %Org: Org27 %Font: Face %Notice: (c) Someone");
    // Later texts of either kind add nothing: the trail exists.
    receiver.set_name(0, "(c) Other");
    receiver.set_name(27, "Other");
    EXPECT_EQ(TrailCount(font), 1);
    // The stored notice has to agree with the one in the trail: the second set_name(0, ...)
    // changes neither the line nor the text under key 2.
    EXPECT_EQ(std::string(LODictGetCStr(TagDictGet(font, tag::Copyright), 2)), "(c) Someone");
    ReleaseOpenResult(receiver.GetResult());
  }
}

TEST_F(ReceiverStateTest, LongAndInvalidNamesAreCutAtCharacters) {
  // A 600-byte name of two-byte characters, a 1 MB notice, invalid UTF-8.
  std::string name;
  while (name.size() < 600) name += "\xC3\xA9";
  // A notice of 1,048,576 bytes goes far beyond the limit of a whole trail line, so the length
  // check further down fails unless the parts are cut before or while the line is put together.
  const std::string huge(1 << 20, 'n');
  BV2KipTransfer receiver;
  receiver.begin_font("");
  Obj font = receiver.Impl().font;
  receiver.set_name(27, name.c_str());
  receiver.set_name(0, huge.c_str());
  const std::string line = TrailLine(font, 0);
  EXPECT_LE(line.size(), kNoticeTrailLineBytes);
  // The label "%Font: " is seven characters long, so adding 7 lands on the first byte of the name.
  // The name then runs up to the " %Notice: " label, which is searched from there on.
  const size_t at = line.find("%Font: ") + 7;
  const std::string cutName = line.substr(at, line.find(" %Notice: ") - at);
  // The characters take two bytes each, so a limit of 259 leaves an odd byte that would be half a
  // character; 258 bytes are 129 whole ones.
  EXPECT_EQ(cutName.size(), 258u) << "259 bytes cut back to a whole character";
  EXPECT_EQ(cutName, name.substr(0, 258));
  EXPECT_EQ(std::string(TagDictGetCStr(font, tag::name)), name) << "the name itself is kept whole";
  ReleaseOpenResult(receiver.GetResult());

  BV2KipTransfer bad;
  bad.begin_font("");
  bad.set_name(27, "\xFF\xFE bad \xC3");
  bad.set_name(0, "\x80");
  // Malformed bytes must not keep the line from being composed. Only the number of lines is
  // checked, not how the bad bytes end up in it.
  EXPECT_EQ(TrailCount(bad.Impl().font), 1);
  ReleaseOpenResult(bad.GetResult());
}

TEST_F(ReceiverStateTest, EndPathClosesOnlyWhereNeeded) {
  BV2KipTransfer receiver;
  receiver.begin_font("");
  receiver.set_metric(1, 1000);
  // Room for the glyphs has to be reserved before the first begin_glyph. They are then filled in
  // order, which is why the checks below can ask for glyphs 0, 1 and 2 by number.
  ASSERT_TRUE(receiver.reserve_glyphs(3));
  // The on-curve points of the contour just finished (the last of the
  // glyph's list; a cubic path keeps each point's controls after it).
  const auto last = [&](int32_t g, bool* closed) {
    // The contour is taken from the end of the glyph's list, so this has to be called after the
    // contour is finished and before another one is. A contour that has only been started is not
    // in the list yet, as the open case below relies on.
    Obj list = CharPathList(LODictGet(TagDictGet(receiver.Impl().font, tag::chars), g));
    Obj contour = MListAt(list, MListSize(list) - 1);
    *closed = Send<sel::IsClosed_t>(contour);
    std::vector<std::pair<Fixed, Fixed>> points;
    // The stored points run as an on-curve point followed by two controls, so steps of three visit
    // the on-curve points alone. Straight segments are stored in the same form.
    for (int32_t i = 0, n = Send<sel::PhysPointCount_t>(contour); i < n; i += 3) {
      PathPoint p;
      Send<sel::GetPhysPoint_t>(contour, i, &p);
      points.emplace_back(p.x, p.y);
    }
    return points;
  };
  const Fixed h = receiver.Scale(100);
  using Points = std::vector<std::pair<Fixed, Fixed>>;
  bool closed = false;
  // Closed, last point away from the start: the closing line is added.
  receiver.begin_glyph("a", nullptr, 0, 500, 0, 0);
  receiver.move_to(0, 0, 0);
  receiver.line_to(100, 0);
  receiver.line_to(100, 100);
  receiver.end_outline();
  // Three points were sent and four are kept: the start is repeated at the end, so the contour
  // comes back to it by a real segment. Coordinates are compared after scaling, with h standing
  // for 100 units.
  EXPECT_EQ(last(0, &closed), (Points{{0, 0}, {h, 0}, {h, h}, {0, 0}}));
  EXPECT_TRUE(closed);
  receiver.end_glyph();
  // Closed, ending on the start: nothing added.
  receiver.begin_glyph("b", nullptr, 0, 500, 0, 0);
  receiver.move_to(0, 0, 0);
  receiver.line_to(100, 0);
  receiver.line_to(100, 100);
  receiver.line_to(0, 0);
  receiver.end_outline();
  // The outcome equals that of glyph a although the last line was sent explicitly. Adding the
  // closing line here too would leave a fifth point and a segment of no length.
  EXPECT_EQ(last(1, &closed), (Points{{0, 0}, {h, 0}, {h, h}, {0, 0}}));
  receiver.end_glyph();
  // Open: nothing added, and the next move finishes a contour too.
  receiver.begin_glyph("c", nullptr, 0, 500, 0, 0);
  // The third argument marks the contour as open when it is 1. It is given at the start of a
  // contour, but it takes effect when the contour is finished.
  receiver.move_to(0, 0, 1);
  receiver.line_to(100, 0);
  receiver.line_to(100, 100);
  // No end_outline comes before this move, so the move itself has to finish the open contour. The
  // new contour is closed, yet the finished one must keep its own open setting and not take over
  // the new one.
  receiver.move_to(0, 0, 0);
  EXPECT_EQ(last(2, &closed), (Points{{0, 0}, {h, 0}, {h, h}}));
  EXPECT_FALSE(closed);
  receiver.end_outline();
  receiver.end_glyph();
  receiver.end_font();
  ReleaseOpenResult(receiver.GetResult());
}

// A glyph the font maps from several codes stays one character holding
// them all: the first as its Unicode, the others beside it in their order;
// repeats, codes beyond Unicode and a hostile flood are dropped.
TEST_F(ReceiverStateTest, AGlyphOfSeveralCodesStaysOneCharacter) {
  BV2KipTransfer receiver;
  receiver.begin_font("");
  receiver.set_metric(1, 1000);
  ASSERT_TRUE(receiver.reserve_glyphs(3));
  // Traced through: 0x2D comes first and becomes the Unicode; 0xAD, 0x2010 and 0x2011 are kept
  // beside it in that order; the second 0x2D is a repeat; 0x110000 is one past the last code point
  // and -5 is below zero.
  const int32_t hyphen[] = {0x2D, 0xAD, 0x2010, 0x2D, 0x110000, -5, 0x2011};
  receiver.begin_glyph("hyphen", hyphen, 7, 300, 0, 0);
  receiver.end_glyph();
  const int32_t one[] = {0x41};
  receiver.begin_glyph("A", one, 1, 600, 0, 0);
  receiver.end_glyph();
  std::vector<int32_t> flood(5000);
  // The 5000 codes run from 0xE000 to 0xF387. They are distinct and within Unicode, so neither the
  // repeat rule nor the range rule drops one, and only the limit on their number is at work. The
  // 65 that stay are the first code and 64 more.
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = 0xE000 + static_cast<int32_t>(i);
  receiver.begin_glyph("many", flood.data(), static_cast<int32_t>(flood.size()), 600, 0, 0);
  receiver.end_glyph();
  Obj chars = TagDictGet(receiver.Impl().font, tag::chars);
  Obj h = LODictGet(chars, 0), a = LODictGet(chars, 1), m = LODictGet(chars, 2);
  EXPECT_EQ(TagDictGetLong(h, tag::Unicode), 0x2D);
  EXPECT_EQ(CharMoreUnicodes(h), (std::vector<int32_t>{0xAD, 0x2010, 0x2011}));
  EXPECT_EQ(CharAllUnicodes(h), (std::vector<int32_t>{0x2D, 0xAD, 0x2010, 0x2011}));
  // A glyph with a single code carries no extra tag at all, so the absence of the tag is the
  // normal state and not a sign of damage.
  EXPECT_FALSE(TagDictKnown(a, tag::MoreUnicodes));
  EXPECT_EQ(CharAllUnicodes(a), (std::vector<int32_t>{0x41}));
  EXPECT_EQ(CharAllUnicodes(m).size(), 65u);
  // The font's look-up finds the glyph by any of its codes.
  EXPECT_EQ(FontCharNumForUnicode(receiver.Impl().font, 0x2010), 0);
  EXPECT_EQ(FontCharNumForUnicode(receiver.Impl().font, 0x41), 1);
  // Malformed text under the tag reads as nothing; an empty list clears it.
  Obj junk = ObjectRetain(NewMStringValue("zz 1234567 00C0  -1"));
  // The test holds its own reference across the call and gives it up right after, which leaves the
  // font's reference as the one that keeps the text alive. Of the four words only 00C0 counts: zz
  // is no hexadecimal number, 1234567 is above the Unicode range and -1 is negative.
  TagDictPutObj(a, tag::MoreUnicodes, 0, junk);
  ObjectRelease(junk);
  EXPECT_EQ(CharMoreUnicodes(a), (std::vector<int32_t>{0xC0}));
  SetCharMoreUnicodes(a, {});
  EXPECT_FALSE(TagDictKnown(a, tag::MoreUnicodes));
  receiver.end_font();
  ReleaseOpenResult(receiver.GetResult());
}

// A component's offset is not scaled with it: the engine's (dx, dy) is
// where the part's origin lands, whatever its scales (a part turned half
// round, as FreeSerif's parenright is its parenleft, lands at the offset).
// The editor's matrix and the converter's way back keep that.
TEST_F(ReceiverStateTest, TransformedComponentsKeepTheirOffsetUnscaled) {
  // This records what the sender passes for components and leaves the other callbacks to the base
  // class, which accepts them and does nothing that matters here.
  struct Components : eng::bv2kip_transfer {
    std::vector<std::vector<double>> seen;
    void add_component(int32_t index, int32_t dx, int32_t dy, double sx, double sy) override {
      seen.push_back({double(index), double(dx), double(dy), sx, sy});
    }
  };
  BV2KipTransfer receiver;
  receiver.begin_font("");
  receiver.set_metric(1, 1000);
  ASSERT_TRUE(receiver.reserve_glyphs(3));
  receiver.begin_glyph("parenleft", nullptr, 0, 333, 0, 0);
  receiver.move_to(10, 20, 0);
  receiver.line_to(100, 20);
  receiver.line_to(100, 300);
  receiver.end_outline();
  receiver.end_glyph();
  // The rows hold index, dx, dy, sx and sy. They cover a half turn, unequal scales together with a
  // negative offset, and the plain case, which must come through unchanged as well.
  const std::vector<std::vector<double>> parts = {{0, 333, 499, -1, -1}, {0, 40, -7, 0.5, 2}, {0, 0, 0, 1, 1}};
  receiver.begin_glyph("turned", nullptr, 0, 333, 0, 0);
  for (const auto& p : parts) receiver.add_component(0, int32_t(p[1]), int32_t(p[2]), p[3], p[4]);
  receiver.end_glyph();
  receiver.end_font();
  Obj font = receiver.GetResult();
  ASSERT_TRUE(font);
  Obj list = CharPathList(LODictGet(TagDictGet(font, tag::chars), 1));
  ASSERT_EQ(MListSize(list), 3);
  for (int32_t i = 0; i < 3; ++i) {
    Matrix m, inverse;
    Send<sel::GetMatrix_t>(MListAt(list, i), &m, &inverse);
    FixPoint o, q;
    // Two points tell the offset and the scales apart. The origin shows the offset alone. The
    // point (10, 20) shows both: in the second row it lands at 40 + 10 * 0.5 = 45 and -7 + 20 * 2
    // = 33. With a scaled offset the origin would land at (20, -14) instead of (40, -7).
    MatrixTransformPoint(m, 0, 0, &o);
    MatrixTransformPoint(m, receiver.Scale(10), receiver.Scale(20), &q);
    SCOPED_TRACE(i);
    EXPECT_NEAR(FixedToDouble(o.x), FixedToDouble(receiver.Scale(parts[i][1])), 0.01);
    EXPECT_NEAR(FixedToDouble(o.y), FixedToDouble(receiver.Scale(parts[i][2])), 0.01);
    EXPECT_NEAR(FixedToDouble(q.x), FixedToDouble(receiver.Scale(parts[i][1] + 10 * parts[i][3])), 0.01);
    EXPECT_NEAR(FixedToDouble(q.y), FixedToDouble(receiver.Scale(parts[i][2] + 20 * parts[i][4])), 0.01);
  }
  TransferOptions options;
  InitTransferOptions(&options);
  // The way back starts from the finished font, so the offsets and scales have to be recovered
  // from the stored matrices; the original numbers are no longer at hand.
  std::unique_ptr<Kip2BVTransfer> back = BuildKip2BVTransfer(font, options);
  ASSERT_TRUE(back && back->get_font());
  Components sent;
  eng::SendFontToTransfer(4, 0, back->get_font(), &sent, 0, nullptr);
  ASSERT_EQ(sent.seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // After the return trip the values are compared without a tolerance, unlike the matrix checks
    // above. Offsets are whole units again once converted, and the chosen scales have exact binary
    // forms.
    EXPECT_EQ(sent.seen[i][1], parts[i][1]) << i;
    EXPECT_EQ(sent.seen[i][2], parts[i][2]) << i;
    EXPECT_DOUBLE_EQ(sent.seen[i][3], parts[i][3]) << i;
    EXPECT_DOUBLE_EQ(sent.seen[i][4], parts[i][4]) << i;
  }
  ReleaseOpenResult(font);
}

// The font file's name records cross the bridge as read, of every
// platform, encoding and language (a Macintosh record, a symbol-encoded
// one, a lone surrogate), and a name the user changes since reading drops
// the records of its IDs.
TEST_F(ReceiverStateTest, NameRecordsComeBackAsReadUnlessRenamed) {
  // An unpaired surrogate is not valid UTF-16, so an ordinary conversion to UTF-8 would refuse or
  // replace it. The text form of a record has to carry it through unchanged, which the round trip
  // below shows on its own before the whole bridge is tried.
  const std::u16string lone = std::u16string{u'A', char16_t(0xD800), u'B'};
  KeptNameRecord line;
  line.platform = 1;
  line.encoding = 0;
  line.language = 0;
  line.nameId = 2;
  line.text = lone;
  KeptNameRecord back;
  ASSERT_TRUE(ParseKeptNameRecordLine(KeptNameRecordLine(line), &back));
  EXPECT_EQ(back.text, lone);
  EXPECT_EQ(back.platform, 1);
  // A field that is not a number and a name ID far outside the 16-bit range each make the parser
  // refuse the line, so damaged text yields no record.
  EXPECT_FALSE(ParseKeptNameRecordLine("R 1 x 0 2 text", &back));
  EXPECT_FALSE(ParseKeptNameRecordLine("R 1 0 0 99999999 text", &back));

  struct Names : eng::bv2kip_transfer {
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, std::u16string>> seen;
    void add_name_record(int32_t id, const char16_t* text, int32_t word) override {
      int32_t p = 0, e = 0, l = 0;
      // Platform, encoding and language travel packed in a single word. NameRecordKey packs them
      // when the records are fed in below and this call takes them apart, so the tuples can be
      // compared field by field.
      eng::NameRecordUnkey(word, &p, &e, &l);
      seen.emplace_back(p, e, l, id, text);
    }
  };
  // The rows hold platform, encoding, language, name ID and text. ID 2 appears three times, twice
  // with the same text, and these records must not be merged. The ID 4 text ends in a character
  // outside the 16-bit range, which takes a surrogate pair.
  const std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, std::u16string>> records = {
      {1, 0, 0, 2, u"Regular"}, {3, 1, 0x409, 2, u"Regular"}, {3, 1, 0x402, 2, u"\x043D\x043E\x0440"},
      {3, 0, 0x409, 1, u"Symbolic"}, {0, 3, 0, 4, u"Full \U0001F600"}, {3, 1, 0x409, 1, u"Family"}};
  for (const bool rename : {false, true}) {
    BV2KipTransfer receiver;
    receiver.begin_font("");
    receiver.set_metric(1, 1000);
    ASSERT_TRUE(receiver.reserve_glyphs(1));
    // The family name is set apart from the records, as kind 23, so that the font has a current
    // name against which a later change can show.
    receiver.set_name(23, "Family");
    for (const auto& [p, e, l, id, text] : records)
      receiver.add_name_record(id, text.c_str(), eng::NameRecordKey(p, e, l));
    receiver.end_font();
    Obj font = receiver.GetResult();
    ASSERT_TRUE(font);
    // Only the family name changes, after the reading is over. Both records of ID 1 must then be
    // missing from what is sent, the symbol-encoded one included, while the four of IDs 2 and 4
    // stay.
    if (rename) TagDictPutPSString(font, tag::FamilyName, 0, "Renamed");
    TransferOptions options;
    InitTransferOptions(&options);
    std::unique_ptr<Kip2BVTransfer> t = BuildKip2BVTransfer(font, options);
    ASSERT_TRUE(t && t->get_font());
    Names sent;
    eng::SendFontToTransfer(4, 0, t->get_font(), &sent, 0, nullptr);
    auto want = records;
    // remove_if keeps the remaining elements in order, so the comparison also checks that dropping
    // records does not shuffle the others.
    if (rename) want.erase(std::remove_if(want.begin(), want.end(), [](const auto& r) { return std::get<3>(r) == 1; }), want.end());
    EXPECT_EQ(sent.seen, want) << rename;
    ReleaseOpenResult(font);
  }
}

// A component naming its own glyph, or a glyph whose components lead back,
// is refused as it comes; the glyph and the font go on (the path checks at
// the end of the glyph would raise 11202 for the cycle).
TEST_F(ReceiverStateTest, ComponentsLeadingBackAreRefused) {
  BV2KipTransfer receiver;
  receiver.begin_font("");
  receiver.set_metric(1, 1000);
  ASSERT_TRUE(receiver.reserve_glyphs(4));
  // The whole sequence runs inside one catch, so a raise from any step shows, the end_glyph calls
  // included, where the path checks would find a cycle that had been let in.
  const CaughtFailure f = CatchFailure([&] {
    receiver.begin_glyph("A", nullptr, 0, 500, 0, 0);  // 0 names itself
    receiver.add_component(0, 0, 0, 1.0, 1.0);
    receiver.end_glyph();
    receiver.begin_glyph("B", nullptr, 0, 500, 0, 0);  // 1 names 2, not yet read
    // Glyph 2 is still empty here, so nothing can be found wrong and the component is accepted.
    // The loop closes only when C names B, which is why the check has to follow the components
    // already stored.
    receiver.add_component(2, 10, 0, 1.0, 1.0);
    receiver.end_glyph();
    receiver.begin_glyph("C", nullptr, 0, 500, 0, 0);  // 2 names 1: back through 1
    receiver.move_to(0, 0, 0);
    receiver.line_to(100, 0);
    receiver.line_to(100, 100);
    receiver.end_outline();
    receiver.add_component(1, 0, 0, 1.0, 1.0);
    receiver.end_glyph();
    receiver.begin_glyph("D", nullptr, 0, 500, 0, 0);  // 3 names 1 and 2: no cycle
    // D reaches C twice, directly and through B. Meeting a glyph a second time is not a cycle, so
    // a check that refused repeats would wrongly drop one of these two.
    receiver.add_component(1, 0, 0, 1.0, 1.0);
    receiver.add_component(2, 0, 0, 1.0, 1.0);
    receiver.end_glyph();
  });
  EXPECT_FALSE(f.failed) << f.code;
  Obj chars = TagDictGet(receiver.Impl().font, tag::chars);
  // A loses its only component, B keeps its reference to C, C loses the one leading back to B, and
  // D keeps both.
  const int32_t want[] = {0, 1, 0, 2};
  for (int32_t g = 0; g < 4; ++g) EXPECT_EQ(CountCharComps(LODictGet(chars, g)), want[g]) << g;
  EXPECT_EQ(MListSize(CharPathList(LODictGet(chars, 2))), 1);  // C keeps its contour
  receiver.end_font();
  ReleaseOpenResult(receiver.GetResult());
}

// Vertical metrics from extreme ascents, descents, tops and bottoms (a
// stream of any bytes can send them) saturate instead of overflowing.
TEST_F(ReceiverStateTest, ExtremeVerticalMetricsSaturate) {
  // The members are named for the calls they feed: ascent and descent go in as metrics 2 and 3,
  // top and bottom as the last two arguments of begin_glyph. The last row holds ordinary values,
  // so that saturation is not all that is tested.
  struct Case {
    int32_t ascent, descent, top, bottom;
  } cases[] = {
      {INT32_MIN, 0, 1, 0},           {0, INT32_MIN, 0, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MAX, 1}, {800, -200, 880, -120},
  };
  for (const Case& c : cases) {
    BV2KipTransfer receiver;
    receiver.begin_font("");
    receiver.set_metric(1, 1000);
    receiver.set_metric(2, c.ascent);
    receiver.set_metric(3, c.descent);
    ASSERT_TRUE(receiver.reserve_glyphs(1));
    receiver.begin_glyph("v", nullptr, 0, 500, c.top, c.bottom);
    // The character is read between begin_glyph and end_glyph, so its vertical values must already
    // be in place when begin_glyph returns.
    Obj ch = LODictGet(TagDictGet(receiver.Impl().font, tag::chars), 0);
    const int64_t a = TagDictGetMReal(receiver.Impl().font, tag::ascent);
    // The negation is done in 64 bits because the stored value may be the lowest 32-bit number,
    // whose opposite has no 32-bit form.
    const int64_t d = -int64_t{TagDictGetMReal(receiver.Impl().font, tag::descent)};
    // A top of 0 counts as not given and leaves the origin at 0, not at minus the ascent.
    // Otherwise the origin is the scaled top less the stored ascent, limited to 32 bits.
    const int64_t v = std::clamp<int64_t>(c.top != 0 ? receiver.Scale(c.top) - a : 0, INT32_MIN, INT32_MAX);
    const int64_t w = c.bottom != 0 ? d - receiver.Scale(c.bottom) : 0;
    EXPECT_EQ(TagDictGetMReal(ch, tag::vertOrigin), v) << c.ascent << " " << c.top;
    // The order of the limits matters. The origin is limited first and then takes part in the sum,
    // which is limited once more; adding the raw differences and limiting once could give another
    // number at the extremes.
    EXPECT_EQ(TagDictGetMReal(ch, tag::vertWidth), std::clamp<int64_t>(v + w, INT32_MIN, INT32_MAX)) << c.bottom;
    receiver.end_glyph();
    receiver.end_font();
    ReleaseOpenResult(receiver.GetResult());
  }
}

// A bitmap of no columns (rows of no bytes, no bits at all) is an empty
// image: kept as a bitmap without pixels, nothing read from the bits.
TEST_F(ReceiverStateTest, BitmapWithoutColumnsReadsNoBits) {
  BV2KipTransfer receiver;
  receiver.begin_font("");
  receiver.set_metric(1, 1000);
  ASSERT_TRUE(receiver.reserve_glyphs(1));
  receiver.begin_glyph("b", nullptr, 0, 500, 0, 0);
  eng::TRANSFER_IMAGE empty;
  empty.width = 0;
  // The height is not zero, so a reader that looked only at the rows would go on to read three of
  // them from a null pointer.
  empty.height = 3;
  empty.bytesPerRow = 0;
  empty.bits = nullptr;
  const CaughtFailure f = CatchFailure([&] { receiver.add_bitmap(&empty, 12, 1, 2, 7); });
  EXPECT_FALSE(f.failed) << f.code;
  receiver.end_glyph();
  receiver.end_font();
  ReleaseOpenResult(receiver.GetResult());
}

// Fonts the engine marks as standard take the encoding list's Adobe
// Standard (Type 1 files) or Windows encoding, found by key: the list's
// slots follow its order, so slot numbers name other encodings.
TEST_F(ReceiverStateTest, StandardFontsTakeTheStandardOrWindowsEncodingByKey) {
  // The kind is what begin_reading gets, and the list pairs codes with the glyph names expected
  // there. Codes are picked where the encodings differ: quoteright sits at 0x27 in Adobe Standard
  // and at 0x92 in Windows. Zcaron has no code in Adobe Standard, so only the Windows row asks for
  // it.
  struct Case {
    int32_t kind;
    std::vector<std::pair<int32_t, std::string>> at;
  };
  const Case cases[] = {
      {2, {{0x41, "A"}, {0x27, "quoteright"}}},
      {1, {{0x41, "A"}, {0x92, "quoteright"}, {0x8E, "Zcaron"}}},
  };
  // The standard encoding's reverse dictionary lives for the program.
  EncodingGetCode(EncodingNotdef(), EncodingFindByKey(2));
  // The count is taken anew after that dictionary has been built, so it belongs to the starting
  // state and does not look like a leak of this test.
  live_ = ObjectLiveCount();
  for (const Case& c : cases) {
    BV2KipTransfer receiver;
    receiver.begin_reading(c.kind);
    receiver.begin_font("");
    receiver.set_metric(1, 1000);
    receiver.set_font_type(1);
    ASSERT_TRUE(receiver.reserve_glyphs(3));
    const std::pair<const char*, int32_t> glyphs[] = {{"A", 0x41}, {"quoteright", 0x2019}, {"Zcaron", 0x17D}};
    for (const auto& [name, unicode] : glyphs) {
      receiver.begin_glyph(name, &unicode, 1, 500, 0, 0);
      receiver.end_glyph();
    }
    receiver.end_font();
    Obj font = receiver.GetResult();
    ASSERT_TRUE(font);
    for (const auto& [code, name] : c.at) {
      // Two ways have to agree: the font finds a character at the code, and the font's encoding
      // names it as expected. An encoding with the right names is not enough if the glyphs were
      // not placed by it.
      Obj ch = FontGetChar(font, code, nullptr, 0);
      Obj n = EncodingObjGetName(TagDictGet(font, tag::Encoding), code);
      EXPECT_TRUE(ch && n && MStrView(n) == name) << "kind " << c.kind << " code " << code;
    }
    ReleaseOpenResult(font);
  }
}

TEST_F(ReceiverStateTest, ChoicesOfFontsAndDesigns) {
  // The names lie one after another, each ended by a zero byte. The literal's own closing zero
  // comes after the last one and makes an empty name at the end.
  const char names[] = "Zero\0One\0Two\0";
  // One font, no axes: font 0 without a dialog.
  {
    BV2KipTransfer receiver;
    OpenAnswerer answerer(true);
    answerer.Attach(&receiver, nullptr);
    bool asked = false;
    // The comma expression sets the flag and then returns 0, so a call that should not happen
    // leaves a trace even though its answer would be the right one.
    SetChooseFontDialog([&](const std::vector<std::string>&) { return asked = true, 0; });
    answerer.offer_choices(1, names);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(answerer.choice(0));
    SetChooseFontDialog(nullptr);
  }
  // Three fonts: the chooser picks 2; only choice(2); a cancel none.
  for (int32_t picked : {2, -1, 3}) {
    BV2KipTransfer receiver;
    OpenAnswerer answerer(true);
    answerer.Attach(&receiver, nullptr);
    std::vector<std::string> seen;
    SetChooseFontDialog([&](const std::vector<std::string>& n) { return seen = n, picked; });
    answerer.offer_choices(3, names);
    EXPECT_EQ(seen, (std::vector<std::string>{"Zero", "One", "Two"}));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(answerer.choice(i), i == picked) << picked << " " << i;
    SetChooseFontDialog(nullptr);
  }
  // Five axes with 300-byte names: four reach the dialog, cut; a typed
  // design comes back through get_design.
  {
    BV2KipTransfer receiver;
    OpenAnswerer answerer(true);
    answerer.Attach(&receiver, nullptr);
    const std::string longName(300, 'w');
    MMChoiceRecord shown;
    SetMMInstanceDialog([&](MMChoiceRecord* r, uint8_t flag) {
      EXPECT_EQ(flag, 1);
      // The record is copied before it is changed, so shown keeps what the dialog was offered, the
      // defaults included. The loop then writes 100, 200 and so on into the same field, in place
      // of the user's typing.
      shown = *r;
      for (size_t a = 0; a < r->axes.size(); ++a) r->axes[a].values[2] = 100.0 * static_cast<double>(a + 1);
      r->result[1] = 1;
      return true;
    });
    for (int i = 0; i < 5; ++i) answerer.add_axis(longName.c_str(), 0, 1000);
    // A null name after the limit has been passed must be accepted without harm, like the fifth
    // axis before it.
    answerer.add_axis(nullptr, 0, 0);
    const double defaults[5] = {1, 2, 3, 4, 5};
    answerer.set_design(defaults);
    answerer.offer_choices(1, names);
    ASSERT_EQ(shown.axes.size(), kMaxChoiceAxes);
    EXPECT_EQ(shown.axes[0].name.size(), kReceiverNameBytes);
    // The fourth axis was offered with its default, 4, so set_design had filled in the values by
    // the time the dialog ran.
    EXPECT_EQ(shown.axes[3].values[2], 4);
    EXPECT_FALSE(answerer.choice(0)) << "a design instead of fonts";
    // The fifth element is a marker. Only four axes were offered, so get_design may write four
    // numbers, and -7 has to be still there afterwards.
    double design[5] = {0, 0, 0, 0, -7};
    EXPECT_TRUE(answerer.get_design(design));
    EXPECT_EQ(std::vector<double>(design, design + 5), (std::vector<double>{100, 200, 300, 400, -7}));
    EXPECT_EQ(receiver.Impl().axisNames.size(), 0u) << "the axes are forgotten after the choice";
    SetMMInstanceDialog(nullptr);
  }
  // No multiple-master dialog installed, or a cancel: nothing chosen.
  {
    // The earlier blocks have cleared both dialogs. With an axis present and nobody to ask, the
    // answer is no to both fonts and to the design, so the engine is not given font 0 by default.
    BV2KipTransfer receiver;
    OpenAnswerer answerer(true);
    answerer.Attach(&receiver, nullptr);
    answerer.add_axis("Weight", 0, 1000);
    answerer.offer_choices(2, names);
    EXPECT_FALSE(answerer.choice(0));
    EXPECT_FALSE(answerer.choice(1));
    double v = 0;
    EXPECT_FALSE(answerer.get_design(&v));
  }
}

// ---- composites, outlines, vertical kerning ------------------------------------

class EngineCompositesTest : public FormatsTest {};

// Writes a line for each composite glyph: its name, then a field for each component with base
// name, offset and the two scales, divided by bars. Only the diagonal of a transform is printed,
// and a component without one counts as scaled by 1.
constexpr const char* kCompositesScript = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
glyf = f['glyf']
with open(sys.argv[2], 'w') as out:
    for name in f.getGlyphOrder():
        g = glyf[name]
        if not g.isComposite():
            continue
        parts = []
        for c in g.components:
            sx = sy = 1.0
            if hasattr(c, 'transform'):
                sx, sy = c.transform[0][0], c.transform[1][1]
            parts.append('%s %d %d %.4f %.4f' % (c.glyphName, c.x, c.y, sx, sy))
        out.write(name + '|' + '|'.join(parts) + '\n')
)";

TEST_F(EngineCompositesTest, DejaVuSansCompositesAgreeWithFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  std::string text, error;
  ASSERT_TRUE(CachedOracleScript(kCompositesScript, "dejavu_composites", {path}, &text, &error)) << error;
  checkLeaks_ = false;  // the loader interns names for the program
  std::string loadError;
  Obj doc = LoadFontDocument(path, 0, 32767, &loadError, true);
  ASSERT_TRUE(doc) << loadError;
  Obj font = TagDictGet(doc, tag::font);
  {
    // The look-ups work on the document's font, so they live in an inner block and are gone before
    // the document is released.
    kip_composite_data_interface lookups(font);
    std::istringstream in(text);
    std::string line;
    int32_t composites = 0;
    while (std::getline(in, line)) {
      std::vector<std::string> parts;
      std::istringstream l(line);
      for (std::string p; std::getline(l, p, '|');) parts.push_back(p);
      // The first field is the composite's own name and the components follow it, which is why the
      // count is one less than the number of fields and component c is asked for as c - 1.
      const int32_t number = lookups.FindComposite(parts[0].c_str());
      ASSERT_GE(number, 0) << parts[0];
      ASSERT_EQ(lookups.CountComponents(number), static_cast<int32_t>(parts.size() - 1)) << parts[0];
      for (size_t c = 1; c < parts.size(); ++c) {
        std::istringstream w(parts[c]);
        std::string base;
        int32_t x, y;
        double sx, sy;
        w >> base >> x >> y >> sx >> sy;
        CompositeComponent got;
        ASSERT_TRUE(lookups.GetComponent(number, static_cast<int32_t>(c - 1), &got));
        EXPECT_EQ(got.baseName, base) << parts[0];
        EXPECT_EQ(got.dx, x) << parts[0];
        EXPECT_EQ(got.dy, y) << parts[0];
        // Offsets are whole numbers and must match exactly. The scales were printed with four
        // decimals, so they can only be compared within a tolerance.
        EXPECT_NEAR(got.sx, sx, 1e-3) << parts[0];
        EXPECT_NEAR(got.sy, sy, 1e-3) << parts[0];
      }
      ++composites;
    }
    // The exact number shows that the loop went through the whole list, since an empty one would
    // pass the checks above. It belongs to one edition of the font, so another DejaVuSans.ttf may
    // need another number.
    EXPECT_EQ(composites, 2607);
    // Simple glyphs are not composites.
    Obj encoding = TagDictGet(font, tag::Encoding);
    int32_t simple = -1;
    for (int32_t i = 0; i < PsOpLength(encoding) && simple < 0; ++i) {
      Obj n = PsOpGet(encoding, i);
      if (n && std::string(MStrText(n)) == "A") simple = i;
    }
    ASSERT_GE(simple, 0);
    // A simple glyph answers -1 and not 0, which keeps it apart from a composite without
    // components. The search by name and the component look-up refuse it as well.
    EXPECT_EQ(lookups.CountComponents(simple), -1);
    EXPECT_EQ(lookups.FindComposite("A"), -1);
    CompositeComponent none;
    EXPECT_FALSE(lookups.GetComponent(simple, 0, &none));
  }
  ObjectRelease(doc);
}

// A receiver that keeps the points of each contour.
struct PointRecorder : eng::bv2kip_transfer {
  // Each call adds one word, a letter followed by its coordinates divided by commas, in the form
  // the fontTools script below writes. An open contour gets an extra "o" at the end of its move,
  // which the comparison has to strip.
  std::string text;
  void move_to(int32_t x, int32_t y, int32_t open) override {
    text += "M" + std::to_string(x) + "," + std::to_string(y) + (open ? "o" : "") + " ";
  }
  void line_to(int32_t x, int32_t y) override { text += "L" + std::to_string(x) + "," + std::to_string(y) + " "; }
  void curve_to(int32_t a, int32_t b, int32_t c, int32_t d, int32_t x, int32_t y) override {
    text += "C" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d) + "," +
            std::to_string(x) + "," + std::to_string(y) + " ";
  }
  void end_outline() override { text += "Z "; }
};

// A receiver that overrides nothing accepts a whole font and keeps nothing.
TEST(TransferDefaults, AReceiverOverridingNothingAcceptsAWholeFont) {
  eng::bv2kip_transfer r;
  EXPECT_EQ(r.get_font(), nullptr);
  EXPECT_TRUE(r.is_ok(nullptr));
  EXPECT_TRUE(r.begin_reading(4));
  EXPECT_TRUE(r.choice(3));
  EXPECT_TRUE(r.reserve_glyphs(40000));
  double design[2] = {1, 2};
  // Refusing a design also means leaving the caller's numbers alone, so the first element still
  // has its old value.
  EXPECT_FALSE(r.get_design(design));
  EXPECT_EQ(design[0], 1);
  r.SetStatus(-3);
  EXPECT_EQ(r.status, -3);
  r.set_feature_file("/tmp/x.fea");
  EXPECT_STREQ(r.FeatureFile(), "/tmp/x.fea");
  r.set_feature_file(nullptr);
  EXPECT_EQ(r.FeatureFile(), nullptr);
}

TEST(SenderPieces, RoundsAsTheEditorDoes) {
  // Halves go upwards, towards the larger number: 2.5 becomes 3 and -2.5 becomes -2. std::round
  // goes away from zero and would give -3 for the latter, so it can't take this function's place.
  EXPECT_EQ(SenderRound(-2.6), -3);
  EXPECT_EQ(SenderRound(2.5), 3);
  EXPECT_EQ(SenderRound(-2.5), -2);
  EXPECT_EQ(SenderRound(-2.4), -2);
  std::string lines;
  AddVerticalKernPair(&lines, "A", "V", -50);
  // The value stands fourth of the four numbers, the place of the vertical advance in a value
  // record; the other adjustments stay 0.
  EXPECT_EQ(lines, "   pos A V <0 0 0 -50>;\n");
  EXPECT_EQ(VerticalKernFeature(lines, true), "feature vkrn {\n\n   pos A V <0 0 0 -50>;\n} vkrn;\n");
  // The flag decides whether the languagesystem line is written: with false the text begins with
  // it, with true it starts at the feature block. rfind from position 0 finds a match only at the
  // very start.
  EXPECT_EQ(VerticalKernFeature(lines, false).rfind("languagesystem DFLT dflt;\n", 0), 0u);
}

// Writes a line for each code up to 0xFFFF, in code order, so a glyph with two codes appears
// twice. The name comes first and the pen's steps follow as words; a glyph without an outline
// leaves nothing after the space.
constexpr const char* kRecordingScript = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import RecordingPen
f = TTFont(sys.argv[1])
gs = f.getGlyphSet()
cmap = f.getBestCmap()
with open(sys.argv[2], 'w') as out:
    for code in sorted(cmap):
        if code > 0xFFFF:
            continue
        name = cmap[code]
        pen = RecordingPen()
        gs[name].draw(pen)
        s = []
        for op, pts in pen.value:
            if op == 'moveTo':
                s.append('M%d,%d' % pts[0])
            elif op == 'lineTo':
                s.append('L%d,%d' % pts[0])
            elif op == 'curveTo':
                s.append('C' + ','.join('%d,%d' % p for p in pts))
            elif op in ('closePath', 'endPath'):
                s.append('Z')
        out.write('%s %s\n' % (name, ' '.join(s)))
)";

// The sender's walk of every character of NimbusSans: the nodes fontTools'
// RecordingPen draws (each contour closed on its start, as the editor
// keeps it).
TEST_F(EngineCompositesTest, NimbusSansOutlinesWalkAsRecordingPenDraws) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  std::string text, error;
  ASSERT_TRUE(CachedOracleScript(kRecordingScript, "nimbus_recording", {path}, &text, &error)) << error;
  checkLeaks_ = false;  // the loader interns names for the program
  std::string loadError;
  Obj doc = LoadFontDocument(path, 0, 32767, &loadError, true);
  ASSERT_TRUE(doc) << loadError;
  Obj font = TagDictGet(doc, tag::font);
  Obj encoding = TagDictGet(font, tag::Encoding);
  Obj chars = TagDictGet(font, tag::chars);
  std::map<std::string, Obj> byName;
  for (int32_t i = 0; i < PsOpLength(encoding); ++i) {
    Obj n = PsOpGet(encoding, i);
    // Only slots that have a character are taken. When two slots carry the same name the first one
    // stays, because emplace does not replace.
    if (n && LODictKnown(chars, i)) byName.emplace(MStrText(n), LODictGet(chars, i));
  }
  // The walk turns stored coordinates back into font units with both sizes: the em the font was
  // drawn on, 1000 when it is not recorded, and the em the editor keeps its points in.
  const int32_t userEm = TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : 1000;
  const Fixed em = TagDictGetMReal(font, tag::em);
  std::istringstream in(text);
  std::string line;
  int32_t walked = 0, differ = 0;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string want = space == std::string::npos ? std::string() : line.substr(space + 1);
    // Names the document doesn't know are passed over and not counted as differences. The lower
    // limit on walked at the end keeps this from hiding a document that matched almost nothing.
    if (!byName.count(name)) continue;
    PointRecorder rec;
    Obj list = CharPathList(byName.at(name));
    // Without a path list the recorder stays empty, which agrees with the pen only if the pen drew
    // nothing either.
    if (list) SendPathOutline(&rec, list, userEm, em);
    // Compare node sets: every point of the pen is a point of the walk.
    auto pointsOf = [](const std::string& s) {
      std::vector<std::string> out;
      std::istringstream ss(s);
      for (std::string t; ss >> t;) {
        if (t == "Z") continue;
        // The leading letter and the mark of an open contour are taken off, then the numbers are
        // joined in pairs. A curve word thus gives three points, its two controls and its end.
        std::string body = t.substr(1);
        if (!body.empty() && body.back() == 'o') body.pop_back();
        std::istringstream b(body);
        std::vector<std::string> nums;
        for (std::string n; std::getline(b, n, ',');) nums.push_back(n);
        for (size_t i = 0; i + 1 < nums.size(); i += 2) out.push_back(nums[i] + "," + nums[i + 1]);
      }
      return out;
    };
    std::vector<std::string> a = pointsOf(want), b = pointsOf(rec.text);
    // The walk may add the closing line's end (the start again).
    std::sort(a.begin(), a.end());
    // Sorting and dropping repeats turns both lists into sets, so a start point met again at the
    // end of a contour makes no difference. The order of points and contours takes no part in this
    // comparison.
    a.erase(std::unique(a.begin(), a.end()), a.end());
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    if (a != b) {
      ++differ;
      ADD_FAILURE() << name << "\n want " << want << "\n got  " << rec.text;
      // The loop stops at the sixth difference, which keeps a general mistake in scaling from
      // printing the outlines of the whole font.
      if (differ > 5) break;
    }
    ++walked;
  }
  EXPECT_GT(walked, 500);
  ObjectRelease(doc);
}

// Takes the font, the output file and the feature file, in that order. The font supplies the glyph
// names the parser works with. The pairs of the vkrn feature are written back with their vertical
// advance, one to a line, in the form the test builds for itself.
constexpr const char* kVkrnScript = R"(
import sys
from fontTools.feaLib.parser import Parser
from fontTools.feaLib import ast
from fontTools.ttLib import TTFont
import io
font = TTFont(sys.argv[1])
names = font.getGlyphOrder()
text = open(sys.argv[3]).read()
doc = Parser(io.StringIO(text), glyphNames=names).parse()
with open(sys.argv[2], 'w') as out:
    for st in doc.statements:
        if isinstance(st, ast.FeatureBlock) and st.name == 'vkrn':
            for s in st.statements:
                if isinstance(s, ast.PairPosStatement):
                    out.write('%s %s %d\n' % (s.glyphs1.glyph, s.glyphs2.glyph, s.valuerecord1.yAdvance))
)";

TEST(SenderPieces, VerticalKerningOfDejaVuSansPairsParsesInFeaLib) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  std::string order, error;
  ASSERT_TRUE(CachedOracleScript(R"(
import sys
from fontTools.ttLib import TTFont
with open(sys.argv[2], 'w') as out:
    out.write('\n'.join(TTFont(sys.argv[1]).getGlyphOrder()))
)", "dejavu_order", {path}, &order, &error)) << error;
  std::vector<std::string> names;
  std::istringstream in(order);
  for (std::string n; std::getline(in, n);) {
    // Names that can't be written as they are in feature text are left out here, so the pairs
    // below need no escaping.
    if (IsFeatureGlyphName(n)) names.push_back(n);
  }
  // The pairs reach as far as index 1999 + 37 = 2036, so this limit keeps both look-ups inside the
  // list.
  ASSERT_GT(names.size(), 2100u);
  std::string lines, want;
  for (int32_t i = 0; i < 2000; ++i) {
    const std::string& a = names[static_cast<size_t>(i)];
    const std::string& b = names[static_cast<size_t>(i) + 37];
    // The values start at -150 and climb by 7 until they wrap round after 43 steps, at most 144,
    // so both signs occur. For example, i = 21 gives -3 and i = 22 gives 4.
    const int32_t v = (i * 7) % 301 - 150;
    AddVerticalKernPair(&lines, a, b, v);
    want += a + " " + b + " " + std::to_string(v) + "\n";
  }
  const std::string fea = ::testing::TempDir() + "/vkrn_pairs.fea";
  {
    // The block ends the stream's life, which flushes and closes the file before the script opens
    // it.
    std::ofstream out(fea);
    out << VerticalKernFeature(lines, false);
  }
  const std::string result = ::testing::TempDir() + "/vkrn_pairs.txt";
  bool ok = false;
  // This runs the script directly and not through the cache, because the feature text comes from
  // the code under test. The output path therefore has to be passed by hand, as the second
  // argument.
  const std::string printed = RunPythonScript(
      std::string(kVkrnScript), {path, result, fea}, &ok);
  ASSERT_TRUE(ok) << printed;
  std::ifstream got(result);
  const std::string parsed((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  // The whole text is compared at once, so a lost, doubled or reordered pair shows as well as a
  // wrong value.
  EXPECT_EQ(parsed, want);
}

}  // namespace
}  // namespace kip::testing
