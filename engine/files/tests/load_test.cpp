// LoadFontFile into the engine's font builder: installed fonts against
// FreeType, collections, instances of a multiple-master font, and the
// failures of hostile or unreadable files.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TYPE1_TABLES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "support/test_names.h"

namespace eng {
namespace {

// The engine starts once per process; each open is given the test table.
struct EngineStart : ::testing::Environment {
  // InitEngine runs here, after RUN_ALL_TESTS starts but before the first test body, so the tests
  // can call LoadFontFile without starting the engine themselves.
  void SetUp() override { InitEngine(); }
};
// Registration has to happen during static initialisation, because an environment added after the
// run has begun would not get its SetUp. GoogleTest takes ownership of the pointer and deletes it,
// so nothing here may free it.
const auto* const kEngineStart = ::testing::AddGlobalTestEnvironment(new EngineStart);

// An empty result means the font was not found. The caller must then skip by itself, since
// GTEST_SKIP returns only from the function it stands in. Where the oracles are required, a
// failure is recorded first, so the test counts as failed even though it skips afterwards.
std::string FontOrSkip(const char* file) {
  std::string package;
  const std::string path = ::kip::testing::FindFont(file, &package);
  if (path.empty() && ::kip::testing::OraclesRequired()) ADD_FAILURE() << ::kip::testing::MissingText(file, package);
  return path;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAllLoad(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is closed, and so flushed, when the function returns, which is why callers can open
// the path at once. The name is kept unchanged because its ending decides which reader
// LoadFontFile picks. An existing file of that name is overwritten.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The builder, recording what the dispatcher asks and answering choices
// from a list (empty: everything accepted).
class Recorder : public bv2kip_transfer_send {
 public:
  // The kind is recorded before the answer, so a refused read still leaves its entry in kinds.
  bool begin_reading(int32_t kind) override {
    kinds.push_back(kind);
    return accept;
  }
  // The names arrive as count strings packed one after another, each with its own terminating
  // zero. For count 2 and "A\0BC\0" the pointer moves by 2 to reach "BC". Clearing first means
  // that offered holds the latest offer alone.
  void offer_choices(int32_t count, const char* names) override {
    offered.clear();
    for (int32_t i = 0; i < count; ++i) {
      offered.emplace_back(names);
      names += std::strlen(names) + 1;
    }
  }
  // An empty chosen list accepts each index; otherwise the index must be in the list. The question
  // is logged in asked either way.
  bool choice(int32_t index) override {
    asked.push_back(index);
    return chosen.empty() || std::find(chosen.begin(), chosen.end(), index) != chosen.end();
  }
  // A null name is stored as an empty string, since std::string cannot be built from null, while
  // the base class receives the pointer as it came. The base call is what keeps the font being
  // built, so the recording must not replace it.
  void begin_font(const char* name) override {
    fonts.emplace_back(name != nullptr ? name : "");
    bv2kip_transfer_send::begin_font(name);
  }
  bool accept = true;
  std::vector<int32_t> kinds;
  std::vector<std::string> offered;
  std::vector<int32_t> asked;
  // Indices to accept, set by a test before the load. With {2}, choice(2) is true and choice(0) is
  // false.
  std::vector<int32_t> chosen;
  std::vector<std::string> fonts;
};

// Opens the same file with FreeType as an independent oracle. The index picks a member of a
// collection. A failed open leaves face null, and the query methods do not check for that, so a
// test has to look at face first.
struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FreeTypeFace(const std::string& path, int index = 0) {
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) face = nullptr;
  }
  ~FreeTypeFace() {
    // The face goes before the library: FT_Done_FreeType destroys the faces it still owns, so
    // releasing the face afterwards would touch freed memory.
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // The unscaled advance of the glyph mapped to code.
  long Advance(uint32_t code) const {
    // Glyph index 0 is the missing glyph, so an unmapped code gives -1 instead of the advance of
    // .notdef. FT_LOAD_NO_SCALE keeps the value in font units, the same units as the built glyph's
    // metrics.
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) return -1;
    return face->glyph->metrics.horiAdvance;
  }
  // The Windows full name (name ID 4), ASCII texts only.
  std::string FullName() const {
    // Platform 3 names are stored as two-byte big-endian units and string_len counts bytes.
    // Starting at byte 1 and stepping by 2 keeps the low bytes, so 00 41 00 42 becomes "AB". The
    // first matching record wins, whatever its language.
    for (FT_UInt i = 0, n = FT_Get_Sfnt_Name_Count(face); i < n; ++i) {
      FT_SfntName name;
      if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != 4 || name.platform_id != 3) continue;
      std::string text;
      for (FT_UInt k = 1; k < name.string_len; k += 2) text.push_back(static_cast<char>(name.string[k]));
      return text;
    }
    return {};
  }
  std::string GlyphName(uint32_t code) const {
    // The zeroed buffer makes the result an empty string when the face has no glyph names.
    char name[128] = {};
    FT_Get_Glyph_Name(face, FT_Get_Char_Index(face, code), name, sizeof name);
    return name;
  }
};

// The built glyph of that name's advance in master 0.
int AdvanceOf(FONT* font, const std::string& name) {
  // Returns -1 both for a null font and for a name that is not found, so callers can compare
  // results without checking the pointer first.
  int index = -1;
  if (font == nullptr || !font->FindGlyphByName(name.c_str(), &index, 0)) return -1;
  return font->GetGlyph(index)->Metrics(0).x;
}

// Compares the built font with FreeType on a few characters of each script
// the fonts have (names and unscaled advances).
void ExpectLikeFreeType(FONT* font, const std::string& path) {
  // A failed ASSERT in this helper leaves the helper but not the calling test, so a caller that
  // goes on to use the font has to check the pointer again.
  ASSERT_NE(font, nullptr);
  FreeTypeFace ft(path);
  ASSERT_NE(ft.face, nullptr);
  EXPECT_EQ(font->info.unitsPerEm, ft.face->units_per_EM);
  EXPECT_STREQ(font->info.fontName, FT_Get_Postscript_Name(ft.face));
  // The sample is A, g, space, e acute and em dash. A code that FreeType does not map either is
  // passed over, so a font is judged on the characters it has.
  for (uint32_t code : {0x41u, 0x67u, 0x20u, 0xE9u, 0x2014u}) {
    if (FT_Get_Char_Index(ft.face, code) == 0) continue;
    const int index = font->FindGlyphByUnicode(code);
    ASSERT_GE(index, 0) << path << " U+" << std::hex << code;
    EXPECT_EQ(font->GetGlyph(index)->Metrics(0).x, ft.Advance(code)) << path << " U+" << std::hex << code;
    // PostScript-outline fonts name their glyphs in the outline table.
    if (font->GetGlyph(index)->GetName() != nullptr) {
      // Looking the glyph up a second time, by FreeType's name for it, checks that name and
      // advance belong to the same built glyph, which the lookup by code alone would not show.
      const std::string name = ft.GlyphName(code);
      EXPECT_EQ(AdvanceOf(font, name), ft.Advance(code)) << path << " " << name;
    }
  }
}

TEST(LoadFontFile, TrueTypeFromPathAndMemory) {
  const std::string path = FontOrSkip("DejaVuSans.ttf");
  if (path.empty()) GTEST_SKIP();
  Recorder file;
  // With kOpenFromPath the source pointer is a path and the size is 0. Without the flag, as in the
  // second load below, the pointer is the font's bytes and the size is their count.
  EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &file, TestNameTable()), 0);
  ASSERT_FALSE(file.kinds.empty());
  EXPECT_EQ(file.kinds.front(), kKindTrueType);
  ASSERT_EQ(file.offered.size(), 1u);
  EXPECT_EQ(file.offered[0], "DejaVu Sans");
  ExpectLikeFreeType(file.get_font(), path);

  // Bytes in memory read as kind 7 and give the same font.
  const std::vector<uint8_t> bytes = ReadAllLoad(path);
  Recorder memory;
  EXPECT_EQ(LoadFontFile(0, bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, &memory, TestNameTable()), 0);
  ASSERT_FALSE(memory.kinds.empty());
  EXPECT_EQ(memory.kinds.front(), kKindOpenType);
  ASSERT_NE(memory.get_font(), nullptr);
  EXPECT_EQ(memory.get_font()->GlyphCount(), file.get_font()->GlyphCount());
}

TEST(LoadFontFile, Type1TextAndBinaryForms) {
  const std::string path = FontOrSkip("NimbusSans-Regular.t1");
  if (path.empty()) GTEST_SKIP();
  Recorder t1;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &t1, TestNameTable()), 0);
  ASSERT_FALSE(t1.kinds.empty());
  EXPECT_EQ(t1.kinds.front(), kKindPfa);
  ExpectLikeFreeType(t1.get_font(), path);
  FONT* font = t1.get_font();
  ASSERT_NE(font, nullptr);

  // The same program as PFB (t1binary) reads to the same glyphs.
  const std::string t1binary = ::kip::testing::FindTool("t1binary");
  if (t1binary.empty()) {
    if (::kip::testing::OraclesRequired()) FAIL() << "t1binary is missing";
    // A plain return, not a skip, because the text form has already been tested by this point.
    return;
  }
  const std::string pfb = ::testing::TempDir() + "NimbusSans-Regular.pfb";
  // The single quotes keep paths with spaces in one piece for the shell. A nonzero exit stops the
  // test here, before a missing or partial PFB could be blamed on the loader.
  ASSERT_EQ(std::system((t1binary + " '" + path + "' '" + pfb + "'").c_str()), 0);
  Recorder binary;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, pfb.c_str(), 0, nullptr, &binary, TestNameTable()), 0);
  ASSERT_FALSE(binary.kinds.empty());
  EXPECT_EQ(binary.kinds.front(), kKindPfb);
  ASSERT_NE(binary.get_font(), nullptr);
  EXPECT_EQ(binary.get_font()->GlyphCount(), font->GlyphCount());
  EXPECT_EQ(AdvanceOf(binary.get_font(), "A"), AdvanceOf(font, "A"));
}

// The program with a hex eexec part, as t1ascii writes a .pfa, reads as
// PFA to the same glyphs as the binary-eexec .t1: names, advances and
// outlines (node counts) glyph for glyph.
TEST(LoadFontFile, Type1HexEexecFromT1ascii) {
  const std::string path = FontOrSkip("NimbusSans-Regular.t1");
  if (path.empty()) GTEST_SKIP();
  const std::string t1ascii = ::kip::testing::FindTool("t1ascii");
  if (t1ascii.empty()) {
    if (::kip::testing::OraclesRequired()) FAIL() << "t1ascii is missing";
    GTEST_SKIP();
  }
  const std::string pfa = ::testing::TempDir() + "NimbusSans-Regular-hex.pfa";
  ASSERT_EQ(std::system((t1ascii + " '" + path + "' '" + pfa + "'").c_str()), 0);
  const std::vector<uint8_t> hex = ReadAllLoad(pfa);
  const std::string text(hex.begin(), hex.end());
  // This confirms that t1ascii really wrote hex; otherwise the test might merely repeat the binary
  // case. The search finds the first "eexec", the +5 steps over the word, and up to 195 following
  // characters must be hex digits or white space.
  const size_t eexec = text.find("eexec");
  ASSERT_NE(eexec, std::string::npos);
  // Hex digits after eexec, not binary bytes.
  for (size_t k = eexec + 5; k < std::min(text.size(), eexec + 200); ++k)
    ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(text[k])) || std::isspace(static_cast<unsigned char>(text[k]))) << k;
  Recorder binary, ascii;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &binary, TestNameTable()), 0);
  EXPECT_EQ(LoadFontFile(kOpenFromPath, pfa.c_str(), 0, nullptr, &ascii, TestNameTable()), 0);
  ASSERT_FALSE(ascii.kinds.empty());
  EXPECT_EQ(ascii.kinds.front(), kKindPfa);
  FONT* a = ascii.get_font();
  FONT* b = binary.get_font();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ExpectLikeFreeType(a, pfa);
  EXPECT_STREQ(a->info.fontName, "NimbusSans-Regular");
  // Equal counts must hold before the loop, since one index is used on both fonts. The floor of
  // 800 below rules out two nearly empty fonts agreeing with each other.
  ASSERT_EQ(a->GlyphCount(), b->GlyphCount());
  EXPECT_GT(a->GlyphCount(), 800);
  for (int i = 0; i < a->GlyphCount(); ++i) {
    const GLYPH* ga = a->GetGlyph(i);
    const GLYPH* gb = b->GetGlyph(i);
    ASSERT_TRUE(ga != nullptr && gb != nullptr) << i;
    ASSERT_STREQ(ga->GetName(), gb->GetName()) << i;
    EXPECT_EQ(ga->Metrics(0).x, gb->Metrics(0).x) << ga->GetName();
    // Only the number of nodes is compared here, not their coordinates.
    EXPECT_EQ(ga->Count(), gb->Count()) << ga->GetName();
  }
}

TEST(LoadFontFile, CollectionOffersEveryMemberAndReadsTheChosen) {
  const std::string path = FontOrSkip("NotoSansCJK-Regular.ttc");
  if (path.empty()) GTEST_SKIP();
  Recorder receiver;
  // Accepting index 2 alone separates the two stages: ten names are offered, yet a single font may
  // be begun.
  receiver.chosen = {2};
  EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &receiver, TestNameTable()), 0);
  ASSERT_FALSE(receiver.kinds.empty());
  EXPECT_EQ(receiver.kinds.front(), kKindCollection);
  ASSERT_EQ(receiver.offered.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    // Opening member i with FreeType ties the order of the offer to the order of the collection,
    // so a chosen index means the same member in both.
    FreeTypeFace ft(path, i);
    ASSERT_NE(ft.face, nullptr);
    EXPECT_EQ(receiver.offered[i], ft.FullName()) << i;
  }
  ASSERT_EQ(receiver.fonts.size(), 1u);
  ASSERT_NE(receiver.get_font(), nullptr);
  FreeTypeFace member(path, 2);
  EXPECT_STREQ(receiver.get_font()->info.fontName, FT_Get_Postscript_Name(member.face));
  EXPECT_EQ(receiver.get_font()->GlyphCount(), member.face->num_glyphs);
}

TEST(LoadFontFile, CffOutlinesArriveWithTheirLayout) {
  const std::string path = FontOrSkip("NimbusSans-Regular.otf");
  if (path.empty()) GTEST_SKIP();
  Recorder receiver;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &receiver, TestNameTable()), 0);
  FONT* font = receiver.get_font();
  ExpectLikeFreeType(font, path);
  // The outlines came from the 'CFF ' table: "A" has its contours.
  int index = -1;
  ASSERT_TRUE(font->FindGlyphByName("A", &index, 0));
  // More than three nodes shows that a real contour was read, not just a named glyph with an
  // advance.
  EXPECT_GT(font->GetGlyph(index)->Count(), 3);
}

// Builds a collection header with the tag, version 1.0, the count and then the offsets. The count
// is written as given and not taken from the list, so a case can promise more fonts than it has
// offsets for.
std::vector<uint8_t> Collection(uint32_t count, std::vector<uint32_t> offsets) {
  std::vector<uint8_t> b = {'t', 't', 'c', 'f', 0, 1, 0, 0};
  auto put = [&b](uint32_t v) {
    // Big-endian output, high byte first: 257 is written as 00 00 01 01.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  put(count);
  for (uint32_t o : offsets) put(o);
  return b;
}

TEST(LoadFontFile, FailuresAreReportedNeverSilent) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t status;
    size_t offered;
  };
  // An ASCII segment whose little-endian length is 0x7FFFFFFF, with just two bytes behind it, so
  // the loader must check the length against the file's real size.
  std::vector<uint8_t> pfb = {0x80, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, '%', '!'};
  const Case cases[] = {
      {"many.ttc", Collection(257, {}), kOpenTooManyFonts, 0},
      {"empty.ttc", Collection(0, {}), kOpenReadFailed, 0},
      {"notttcf.ttc", {'O', 'T', 'T', 'O', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12}, kOpenReadFailed, 0},
      {"past.ttc", Collection(2, {0, 0x7FFFFFF0}), kOpenReadFailed, 2},
      {"short.ttc", Collection(3, {16}), kOpenReadFailed, 0},
      {"corrupt.pfb", pfb, kOpenReadFailed, 0},
      {"garbage.ttf", std::vector<uint8_t>(64, 0xAB), kOpenReadFailed, 0},
      {"empty.otf", {}, kOpenReadFailed, 0},
      {"notbvt.bvt", std::vector<uint8_t>(32, 7), kOpenReadFailed, 0},
      {"font.cid", {}, kOpenKindNotRead, 0},
  };
  for (const Case& c : cases) {
    // The ending in c.name selects the reader, so the bytes of each case reach the code meant to
    // reject them. "font.cid" is refused by its kind, although its file is empty.
    const std::string path = WriteTemp(c.name, c.bytes);
    Recorder receiver;
    EXPECT_EQ(LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &receiver, TestNameTable()), c.status) << c.name;
    // The count shows how far the read got. "past.ttc" offers both members before failing on their
    // offsets, while the other cases fail before offering anything.
    EXPECT_EQ(receiver.offered.size(), c.offered) << c.name;
    EXPECT_TRUE(receiver.fonts.empty()) << c.name;
  }
  Recorder receiver;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, nullptr, 0, nullptr, &receiver, TestNameTable()), kOpenNoSource);
  EXPECT_TRUE(receiver.kinds.empty());
  // A receiver refusing the kind gets nothing more and its status stands.
  Recorder refusing;
  refusing.accept = false;
  // The status is set before the load. The same header gives kOpenTooManyFonts to a receiver that
  // accepts, so getting -42 back shows that the refusal ended the read before the count was
  // judged.
  refusing.SetStatus(-42);
  const std::string many = WriteTemp("refused.ttc", Collection(257, {}));
  EXPECT_EQ(LoadFontFile(kOpenFromPath, many.c_str(), 0, nullptr, &refusing, TestNameTable()), -42);
  EXPECT_TRUE(refusing.offered.empty());
}

// A two-master font: one axis over a font whose second master is the first
// scaled by 1.5.
std::unique_ptr<FONT> TwoMasters() {
  auto font = std::make_unique<FONT>(1);
  GLYPH* glyph = new GLYPH(1);
  glyph->Metrics(0).x = 500;
  glyph->SetName("A", 0);
  font->AppendGlyph(glyph);
  // AddAxis takes the font from one master to two, so it must come before Metrics(1) is written.
  // The 750 set there is 1.5 times the 500 of master 0.
  font->AddAxis("Weight");
  font->GetGlyph(0)->Metrics(1).x = 750;
  AssignString(&font->info.fontName, "NovaMM");
  AssignString(&font->info.familyName, "NovaMM");
  return font;
}

TEST(ImportFontInstance, DefaultInstanceOrChosenMasters) {
  {
    Recorder receiver;
    std::unique_ptr<FONT> font = TwoMasters();
    ASSERT_EQ(font->MasterCount(), 2);
    // release() ends the unique_ptr's ownership, so the test must not use the font after this call
    // and reads the result from the receiver instead.
    EXPECT_FALSE(ImportFontInstance(kKindPfa, kOpenDefaultInstance, font.release(), &receiver, false, false, true,
                                    nullptr));
    ASSERT_EQ(receiver.fonts.size(), 1u);
    ASSERT_NE(receiver.get_font(), nullptr);
    EXPECT_EQ(receiver.get_font()->MasterCount(), 1);
    // rfind with position 0 can match only at the start, so this is a test for the prefix "Nova_".
    EXPECT_EQ(std::string(receiver.get_font()->info.fontName).rfind("Nova_", 0), 0u) << receiver.get_font()->info.fontName;
  }
  {
    Recorder receiver;
    receiver.chosen = {1};
    EXPECT_FALSE(ImportFontInstance(kKindPfa, 0, TwoMasters().release(), &receiver, false, false, true, nullptr));
    ASSERT_EQ(receiver.offered.size(), 2u);
    // The base name loses its "MM".
    EXPECT_EQ(receiver.offered[0].rfind("Nova_", 0), 0u) << receiver.offered[0];
    ASSERT_EQ(receiver.fonts.size(), 1u);
    FONT* sent = receiver.get_font();
    ASSERT_NE(sent, nullptr);
    // AdvanceOf reads master 0 of the font that was sent. Finding 750 there, not 500, shows that
    // the second master was taken out and became the sole master of the result.
    EXPECT_EQ(AdvanceOf(sent, "A"), 750);
    EXPECT_EQ(std::string(sent->info.fullName), receiver.offered[1]);
  }
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The editor's road: the read runs on a reader thread into a log, which the
// UI thread replays into its own receiver.
TEST(LoadFontFile, ReaderThreadIntoATransferLog) {
  const std::string path = FontOrSkip("NimbusSans-Regular.t1");
  if (path.empty()) GTEST_SKIP();
  TRANSFER_LOG log;
  // Starts at 1 so that a reader which never stored its result could not pass for success.
  int32_t status = 1;
  std::thread reader([&] { status = LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, &log, TestNameTable()); });
  // The lambda holds references to locals of this test, so the thread must end before they go. The
  // join also makes its writes to status and log visible here.
  reader.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(log.GetStatus(), 0);
  bv2kip_transfer_send built;
  // Equality with Count() means that the replay went through the whole log and did not stop at an
  // entry part of the way.
  EXPECT_EQ(log.Replay(&built), log.Count());
  ASSERT_NE(built.get_font(), nullptr);
  EXPECT_STREQ(built.get_font()->info.fontName, "NimbusSans-Regular");
  EXPECT_GT(built.get_font()->GlyphCount(), 300);
}

}  // namespace
}  // namespace eng
