// The notice-trail reader on the fixture 'cvt ' tables of
// make_tt_fixtures.py, and the format classes without an implementation.
#include <functional>
#include <map>

#include "kip/formats/format_stubs.h"
#include "kip/formats/sfnt_glyph_reader.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// Reads the trail of one fixture and copies it into plain strings. A null trail and an empty one
// both give an empty vector, so `none` reports the null case separately.
std::vector<std::string> Trail(const char* file, bool* none) {
  const std::vector<uint8_t> bytes = ReadFileBytes(std::string(KIP_TEST_DATA_DIR) + "/" + file);
  SfntGlyphReader r;
  SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, 1000 << 16, 0);
  Obj trail = SfntGetNoticeTrail(&r);
  // The reader is closed before the trail is looked at, so this also checks that the returned
  // array outlives the reader it came from. The font bytes stay alive in `bytes` throughout.
  SfntReaderClose(&r);
  std::vector<std::string> out;
  *none = trail == nullptr;
  if (!trail) return out;
  for (int32_t i = 0; i < ArrayGetCount(trail); ++i) out.emplace_back(MStrView(OidArrayGet(trail, i)));
  // Taking a reference and giving it back lets go of an array that nobody else holds. It must come
  // after the loop, which has copied each string into `out` by then.
  ObjectRelease(ObjectRetain(trail));
  return out;
}

TEST_F(FormatsTest, NoticeTrailBlocks) {
  using Strings = std::vector<std::string>;
  // One row a fixture: whether the reader should return null, and the strings in the order it
  // should return them. Rows that expect null carry an empty list, which is what Trail gives for
  // them.
  struct Case {
    const char* file;
    bool none;
    Strings strings;
  };
  const Case cases[] = {
      {"tt_trail_plain.ttf", false, {"Plain one", "Plain two!"}},
      // Keyed blocks decode as the TrueType reader decodes them.
      {"tt_trail_keyed.ttf", false, {"Keyed one", "Keyed two!"}},
      {"tt_mixed.ttf", false, {"Notice one", "Second, odd"}},
      // Three strings where the block says two.
      {"tt_trail_mismatch.ttf", true, {}},
      {"tt_trail_four.ttf", true, {}},
      // Counted twice, returned once.
      {"tt_trail_duplicates.ttf", false, {"Same", "Other"}},
      // Longer than the buffer: the count check fails.
      {"tt_trail_long.ttf", true, {}},
      {"tt_trail_huge_count.ttf", true, {}},
      {"tt_wide.ttf", true, {}},  // no 'cvt '
  };
  for (const Case& c : cases) {
    bool none = false;
    const Strings got = Trail(c.file, &none);
    EXPECT_EQ(none, c.none) << c.file;
    EXPECT_EQ(got, c.strings) << c.file;
  }
}

// The map's key is the exact text a stub should leave behind, and its value makes the call. Null
// arguments are enough because each call is expected to raise instead of doing work.
TEST_F(FormatsTest, StubSelectorsRaiseNotSupported) {
  const std::map<std::string, std::function<void()>> selectors = {
      {"Unimplemented: nfnt -> GenerateFont()", [] { NFNT::GenerateFont(nullptr, nullptr); }},
      {"Unimplemented: nfnt -> FontWrite()", [] { NFNT::FontWrite(nullptr, nullptr); }},
      {"Unimplemented: StyleTable -> ReadObject()", [] { StyleTable::ReadObject(nullptr); }},
      {"Unimplemented: StyleTable -> WriteObject()", [] { StyleTable::WriteObject(nullptr, nullptr); }},
      {"Unimplemented: StyleTable -> STAddString()", [] { StyleTable::STAddString(nullptr, "x"); }},
      {"Unimplemented: StyleTable -> STGetSize()", [] { StyleTable::STGetSize(nullptr); }},
      {"Unimplemented: StyleTable -> STGetStyleName()", [] { StyleTable::STGetStyleName(nullptr, 0, nullptr); }},
      {"Unimplemented: StyleTable -> STSetAllStyles()", [] { StyleTable::STSetAllStyles(nullptr); }},
      {"Unimplemented: FondRW -> WriteObject()", [] { FondRW::WriteObject(nullptr, nullptr); }},
      {"Unimplemented: FondRW -> FMStreamRead()", [] { FondRW::FMStreamRead(nullptr, nullptr, 0); }},
      {"Unimplemented: FondRW -> BuildFond()", [] { FondRW::BuildFond(nullptr, nullptr); }},
      {"Unimplemented: FondRW -> AddFont()", [] { FondRW::AddFont(nullptr, nullptr); }},
      {"Unimplemented: FondRW -> GenerateFondResource()", [] { FondRW::GenerateFondResource(nullptr, nullptr); }},
      {"Unimplemented: Kip3RW -> FontOpen()", [] { Kip3RW::FontOpen(nullptr, nullptr); }},
      {"Unimplemented: Kip3PCRW -> FontOpen()", [] { Kip3PCRW::FontOpen(nullptr, nullptr); }},
  };
  for (const auto& [text, call] : selectors) {
    const CaughtFailure f = CatchFailure(call);
    EXPECT_TRUE(f.failed) << text;
    EXPECT_EQ(f.code, kFailNotAvailable) << text;
    // The text is a single last value, so it has to be read before the next turn of the loop makes
    // another stub replace it.
    EXPECT_EQ(LastUnsupportedText(), text);
  }
  // A FondRW object, with its elements, is freed without a failure.
  Obj fond = ObjectNew(kClass_FondRW, 3);
  ASSERT_STREQ(ObjectClassName(fond), "FondRW");
  // Free is called directly inside CatchFailure, so that a raise from the class's own Free would
  // be caught and reported here and not end the test.
  const CaughtFailure f = CatchFailure([&] { FondRW::Free(fond); });
  EXPECT_FALSE(f.failed);
}

TEST(FormatStubsTest, ClassRowsKeepTheirPlaces) {
  // Each row ties an index to its name and its parent. The loop looks the name up from the index
  // and the index from the name, so a row that has moved or been renamed fails in at least one
  // direction.
  const struct {
    ClassIndex cls;
    const char* name;
    ClassIndex parent;
  } rows[] = {{kClass_NFNT, "NFNT", kClass_FontRW},
              {kClass_StyleTable, "StyleTable", kClass_Array},
              {kClass_FondRW, "FondRW", kClass_Array},
              {kClass_Kip3RW, "Kip3RW", kClass_FontRW},
              {kClass_Kip3PCRW, "Kip3PCRW", kClass_FontRW}};
  for (const auto& r : rows) {
    EXPECT_STREQ(ClassNameOf(r.cls), r.name);
    EXPECT_EQ(ClassIndexByName(r.name), r.cls);
    EXPECT_EQ(ClassParent(r.cls), r.parent) << r.name;
  }
  // The literal numbers pin the places themselves: the loop above would still pass if an
  // enumerator and its table row moved together.
  EXPECT_EQ(kClass_NFNT, 106);
  EXPECT_EQ(kClass_StyleTable, 119);
  EXPECT_EQ(kClass_FondRW, 120);
  EXPECT_EQ(kClass_Kip3RW, 260);
  EXPECT_EQ(kClass_Kip3PCRW, 261);
}

}  // namespace
}  // namespace kip::testing
