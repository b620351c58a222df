// The editor's own TrueType writer: DejaVu Sans brought in by the engine
// road and written directly, checked by ots-sanitize, fontTools
// (support/direct_tt_oracle.py), FreeType (ink at 64 ppem against the
// source) and FontForge, then read back by the editor's TrueType reader
// (the notice trail of the provenance block); small documents as one
// table of cases; refusals and kept files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/files/files.h"
#include "kip/engine/truetype/post.h"
#include "kip/formats/direct_truetype.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/font_info.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

std::string Support(const std::string& file) { return std::string(KIP_FORMATS_TEST_SUPPORT) + "/" + file; }

// A failed run is only recorded as a test failure; whatever output there is still comes back.
// Callers must therefore check that an expected line is there before they trust a value from it,
// as the DejaVu test does with "glyphs".
std::string OracleDirectTruetype(const std::string& path) {
  const std::string script = Support("direct_tt_oracle.py");
  const std::string command = std::string("'") + Python() + "' '" + script + "' '" + path + "'";
  std::string output, error;
  EXPECT_TRUE(CachedOracleRun(command, {path, script}, &output, &error)) << error;
  return output;
}

// Returns what follows the key on the first line that begins with the key and a space. The space
// is part of the match, so asking for "kern" does not pick up "kernsorted". A missing key gives an
// empty string, the same as a key without a value.
std::string LineDirectTruetype(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return {};
}
// Splits at whitespace and then at the last '=' of each word, so a name that itself holds '='
// stays whole: "a=b=500" gives "a=b" and "500". Words without '=' are dropped, and a repeated name
// keeps its last value.
std::map<std::string, std::string> Pairs(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string t; in >> t;) {
    const size_t eq = t.rfind('=');
    if (eq != std::string::npos) out[t.substr(0, eq)] = t.substr(eq + 1);
  }
  return out;
}

// An empty or non-numeric text gives 0, so a missing oracle line compares as zero and raises
// nothing.
int Number(const std::string& text) { return std::atoi(text.c_str()); }

// Gives an empty string when the font has no encoding, the number lies past its end or the entry
// is null.
std::string NameAt(Obj font, int32_t number) {
  Obj encoding = TagDictGet(font, tag::Encoding);
  Obj n = encoding && number < PsOpLength(encoding) ? PsOpGet(encoding, number) : nullptr;
  return n ? MStrText(n) : std::string();
}

int32_t DispatchDirectTruetype(int32_t flags, const char* path, int32_t length, OpenProgressProc, eng::bv2kip_transfer* receiver) {
  return eng::LoadFontFile(flags, path, length, nullptr, receiver, StandardEngineNameTable());
}

// SetLoadFontFile replaces a hook that outlives the test object, so TearDown must put
// EngineLoadFontFile back, or later tests would open fonts through this dispatcher.
class DirectTrueTypeTest : public FontFilesTest {
 protected:
  void SetUp() override {
    FontFilesTest::SetUp();
    checkLeaks_ = false;  // reading interns names for the program
    SetLoadFontFile(&DispatchDirectTruetype);
  }
  void TearDown() override {
    SetLoadFontFile(&EngineLoadFontFile);
    FontFilesTest::TearDown();
  }
  std::string Write(Obj font, const std::string& name, int32_t options = 0x40) {
    const std::string path = dir_ + "/" + name;
    // The bytes are made before the file is opened, so a refused font leaves no file behind. The
    // temporary stream closes at the end of its statement, which puts the data on disk before a
    // tool is given the path.
    const std::vector<uint8_t> bytes = WriteTrueTypeFontBytes(font, options);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// Converts internal fixed-point lengths to the font's user units. Without a UserEm entry the whole
// part of the internal em serves as the user em, which makes the two scales equal for a
// whole-number em.
struct Units {
  explicit Units(Obj font)
      : em(TagDictGetMReal(font, tag::em)),
        userEm(TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : TagDictGetMReal(font, tag::em) >> 16) {}
  // Rounds to the nearest unit: with an em of 125 and 2,048 user units, 62.5 becomes 62.5 * 2048 /
  // 125 = 1024.
  long User(Fixed v) const { return std::lround(FixedToDouble(v) * userEm / FixedToDouble(em)); }
  Fixed em;
  int32_t userEm;
};

TEST_F(DirectTrueTypeTest, DejaVuSansWrittenDirectly) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string ots, source;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(source, &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(font, nullptr);
  // Both the notice and the added trail entry are looked for in the NoticeTrail of the font read
  // back at the end of the test.
  TagDictPutPSString(font, tag::Notice, 0, "Copyright test notice");
  FontAddNoticeTrail(font, nullptr, "an earlier trail entry");
  const std::string path = Write(font, "DejaVuSans-direct.ttf");
  EXPECT_EQ(std::system((ots + " '" + path + "' > /dev/null 2>&1").c_str()), 0) << "ots-sanitize refuses " << path;

  const std::string got = OracleDirectTruetype(path);
  ASSERT_FALSE(LineDirectTruetype(got, "glyphs").empty()) << got.substr(0, 2000);
  Obj chars = TagDictGet(font, tag::chars);
  const int32_t count = ArrayGetCount(chars);
  // The writer puts four fixed glyphs first and the space is one of them, so a document's own
  // character 32 adds no glyph: 100 characters with a space give 103 glyphs, without one 104.
  EXPECT_EQ(Number(LineDirectTruetype(got, "glyphs")), count + 4 - (LODictKnown(chars, 32) ? 1 : 0)) << LineDirectTruetype(got, "glyphs");
  EXPECT_EQ(LineDirectTruetype(got, "post"), "2.0");
  EXPECT_EQ(LineDirectTruetype(got, "mac").substr(0, 1), "0");
  EXPECT_EQ(LineDirectTruetype(got, "namecount"), "39");
  EXPECT_EQ(LineDirectTruetype(got, "tables"), "OS/2 cmap cvt fpgm glyf hdmx head hhea hmtx kern loca maxp name post")
      << "kern absent means the document had no pairs";

  // Widths and (3,1) mappings per glyph name, against the document.
  const Units u(font);
  const std::map<std::string, std::string> widths = Pairs(LineDirectTruetype(got, "widths"));
  const std::map<std::string, std::string> cmap = Pairs(LineDirectTruetype(got, "cmap31"));
  // The dictionary walk takes a plain function and one integer argument, so the lambda can capture
  // nothing; all it reads and counts travels in this record by address.
  struct Walk {
    Obj font;
    const Units* u;
    const std::map<std::string, std::string>* widths;
    const std::map<std::string, std::string>* cmap;
    int compared = 0, wrongWidth = 0, wrongMap = 0;
    std::string first;
    std::set<int32_t> unicodes;
  } walk{font, &u, &widths, &cmap, 0, 0, 0, {}, {}};
  Send<sel::LODictForAll_t>(chars, [](int32_t number, Obj ch, intptr_t arg, Obj) {
    auto* w = reinterpret_cast<Walk*>(arg);
    // The space is covered by the writer's fixed glyphs, so its name and width are not compared
    // with the document's character.
    if (number == 32) return;
    const std::string name = NameAt(w->font, number);
    auto it = w->widths->find(name);
    // A name absent from the written font is passed over here; the lower bound on walk.compared
    // after the walk keeps too many of these from going unnoticed.
    if (it == w->widths->end()) return;
    ++w->compared;
    if (Number(it->second) != w->u->User(TagDictGetMReal(ch, tag::width))) {
      ++w->wrongWidth;
      if (w->first.empty()) w->first = name;
    }
    {
      // An explicit, non-negative Unicode value wins; otherwise the value is worked out from the
      // glyph's name in the encoding.
      const int32_t v = TagDictKnown(ch, tag::Unicode) && TagDictGetLong(ch, tag::Unicode) >= 0
                            ? TagDictGetLong(ch, tag::Unicode)
                                                         : GlyphNameToUnicode(PsOpGet(TagDictGet(w->font, tag::Encoding), number));
      // Only values from 1 to 0xFFFF are looked up in the (3,1) map; the return ends this
      // character's callback, not the walk.
      if (v <= 0 || v > 0xFFFF) return;
      // Recorded before the lookup, so a code mapped to the wrong glyph is counted once in
      // wrongMap and not reported again as a foreign code below.
      w->unicodes.insert(v);
      // The oracle's codes are decimal text, so the key is "65" and not "0x41".
      auto m = w->cmap->find(std::to_string(v));
      if (m == w->cmap->end() || m->second != name) ++w->wrongMap;
    }
  }, reinterpret_cast<intptr_t>(&walk), false);
  EXPECT_GT(walk.compared, count * 9 / 10);
  EXPECT_EQ(walk.wrongWidth, 0) << walk.first;
  EXPECT_EQ(walk.wrongMap, 0);
  // Every other (3,1) code is a substitution-group member, the space or 0xFFFF.
  const std::set<int32_t> groups = {0x2212, 0x00AD, 0x02C9, 0x00AF, 0x2010, 0x002D, 0x03BC, 0x00B5, 0x00B7, 0x2219,
                                    0x0398, 0x0472, 0x03A8, 0x0470, 0x03A9, 0x2126, 0x03B8, 0x0473, 0x0394, 0x2206,
                                    0x03C8, 0x0471, 0x210A, 0x22F4, 0x2225, 0x22F3, 0x22F2, 0x2248, 0x22F5, 0x2127};
  // The walk showed that the document's codes are in the map; this is the other direction, that
  // the map holds no code the document or the writer's own rules do not account for.
  for (const auto& [code, name] : cmap) {
    const int32_t c = Number(code);
    EXPECT_TRUE(walk.unicodes.count(c) || groups.count(c) || c == 32 || c == 0xFFFF) << code << " " << name;
  }
  // Kerning: sorted in the file, one pair per document pair.
  if (Obj kerning = TagDictGet(font, tag::kernPairs)) {
    int32_t pairs = 0;
    Send<sel::PairForAll_t>(kerning, [](int32_t, int32_t, Fixed, void* data, Obj) { ++*static_cast<int32_t*>(data); }, &pairs, true);
    if (pairs > 0) {
      EXPECT_EQ(Number(LineDirectTruetype(got, "kern")), pairs);
      EXPECT_EQ(LineDirectTruetype(got, "kernsorted"), "1");
    }
  }

  // FreeType: the ink of every glyph at 64 ppem as the source's.
  {
    FreeTypeArea src(source), out(path);
    ASSERT_TRUE(src.ok() && out.ok());
    // When glyphs share a name, emplace keeps the first index.
    std::map<std::string, int> byName;
    for (int i = 0; i < out.GlyphCount(); ++i) byName.emplace(out.GlyphName(i), i);
    // Each font is scaled by its own units per em, so the renderings have the same size even if
    // the two fonts use different units.
    const double srcScale = 64.0 / src.UnitsPerEm(), outScale = 64.0 / out.UnitsPerEm();
    // The outlines go through the model's cubic-to-quadratic conversion:
    // a few small glyphs (accents, superiors) lose a pixel's edge.
    int below = 0, far = 0, compared = 0;
    std::string worst;
    for (int i = 1; i < src.GlyphCount(); ++i) {
      auto it = byName.find(src.GlyphName(i));
      if (it == byName.end()) continue;
      const double iou = InkIoU(out.Render(it->second, outScale, 64, 64, 256, 192), src.Render(i, srcScale, 64, 64, 256, 192));
      ++compared;
      if (iou < 0.98) ++far;
      // The two limits overlap: an overlap of 0.985 counts in below alone, 0.97 in below and far.
      // The increment sits behind the comparison, so only glyphs under 0.99 are counted, and only
      // the first ten are named in the message.
      if (iou < 0.99 && ++below <= 10) worst += src.GlyphName(i) + "=" + std::to_string(iou) + " ";
    }
    EXPECT_EQ(far, 0) << worst;
    // The limit is a whole-number division: with 5,900 glyphs compared, at most 58 may fall under
    // 0.99. The next check makes sure that enough glyphs were matched by name for these limits to
    // mean something.
    EXPECT_LT(below, compared / 100) << worst;
    EXPECT_GT(compared, src.GlyphCount() * 9 / 10);
  }
  // FontForge opens it.
  if (HavePythonModule("fontforge")) {
    const std::string text = RunPythonScript("import fontforge, sys\nf = fontforge.open(sys.argv[1])\nprint(len(list(f.glyphs())))\n", {path});
    // Only the last line of the output is the count, as other messages may come before it. In
    // "note\n5922\n" the last character that is not a line break is at 8 and the break before it
    // at 4, so the number starts at 5. With a single line no earlier break is found and the text
    // is taken from 0.
    const size_t last = text.find_last_not_of("\n");
    const size_t start = text.find_last_of('\n', last);
    EXPECT_EQ(Number(text.substr(start == std::string::npos ? 0 : start + 1)), Number(LineDirectTruetype(got, "glyphs"))) << text;
  } else {
    ADD_FAILURE() << "python3-fontforge is missing";
  }
  // The editor's reader gives the trail back.
  Obj heap = ObjectRetain(HeapOf(ReadFileBytes(path)));
  Obj back = nullptr;
  const CaughtFailure caught = CatchFailure([&] { back = TrueType::FontRead(heap); });
  // Released before the assertions, because a failing ASSERT leaves the function at once and would
  // skip it. CatchFailure makes sure that this line is reached when the reader fails.
  ObjectRelease(heap);
  ASSERT_FALSE(caught.failed) << caught.code;
  ASSERT_NE(back, nullptr);
  std::set<std::string> trail;
  if (Obj list = TagDictGet(back, tag::NoticeTrail))
    for (int32_t i = 0; i < ArrayGetCount(list); ++i) trail.insert(MStrText(OidArrayGet(list, i)));
  EXPECT_TRUE(trail.count("Copyright test notice"));
  EXPECT_TRUE(trail.count("an earlier trail entry"));
  ObjectRelease(back);
  ObjectRelease(font);
}

// ---- small documents ----

// The tables of a written file, read back without any library.
struct Sfnt {
  explicit Sfnt(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  // Reads n bytes (at most 4) as a big-endian number. Bytes past the end count as 0, so a wrong
  // offset or a short file shows up as a failed expectation and not as a read out of bounds.
  uint32_t U(size_t at, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
    return v;
  }
  int Tables() const { return static_cast<int>(U(4, 2)); }
  // Offset of the table, or 0 when it is not listed.
  size_t Find(const char* tag) const {
    // The directory starts after a 12-byte header and has 16 bytes per table: tag, checksum,
    // offset, length. The tag must be given with all four characters, padded with a space as in
    // "cvt ".
    for (int i = 0; i < Tables(); ++i)
      if (std::memcmp(bytes.data() + 12 + 16 * i, tag, 4) == 0) return U(12 + 16 * i + 8, 4);
    return 0;
  }
  std::string Tags() const {
    std::string out;
    for (int i = 0; i < Tables(); ++i) out += std::string(reinterpret_cast<const char*>(bytes.data()) + 12 + 16 * i, 4) + "|";
    return out;
  }
  // With no 'maxp', Find gives 0 and the bytes at the start of the file are read instead. The same
  // holds for the other readers here, so a test that cares whether a table exists must ask Find
  // first.
  int Glyphs() const { return static_cast<int>(U(Find("maxp") + 4, 2)); }
  uint32_t PostVersion() const { return U(Find("post"), 4); }
  // The format 4 subtable's glyph of a code (through the segments), or -1.
  int Map4(uint32_t code) const {
    const size_t cmap = Find("cmap");
    for (uint32_t i = 0; i < U(cmap + 2, 2); ++i) {
      const size_t sub = cmap + U(cmap + 4 + 8 * i + 4, 4);
      // Only a Windows (platform 3) record whose subtable has format 4 is searched.
      if (U(cmap + 4 + 8 * i, 2) != 3 || U(sub, 2) != 4) continue;
      const uint32_t segX2 = U(sub + 6, 2);
      for (uint32_t k = 0; k < segX2; k += 2) {
        // The four arrays follow one another, with two bytes of padding after the end codes. For
        // two segments segX2 is 4: the end codes start at 14, the start codes at 20, the deltas at
        // 24 and the range offsets at 28.
        const uint32_t end = U(sub + 14 + k, 2), start = U(sub + 16 + segX2 + k, 2);
        if (code < start || code > end) continue;
        const size_t ro = sub + 16 + 3 * segX2 + k;
        const uint32_t delta = U(sub + 16 + 2 * segX2 + k, 2), range = U(ro, 2);
        // The sum wraps at 16 bits, which is how a negative delta works: code 0x41 with delta
        // 0xFFC4 gives 0x10005, so glyph 5.
        if (range == 0) return static_cast<int>((code + delta) & 0xFFFF);
        // A range offset counts from its own position in the file, hence the address starts at ro.
        return static_cast<int>(U(ro + range + 2 * (code - start), 2));
      }
    }
    return -1;
  }
  // Takes the third encoding record by its position (4 bytes of header, two records of 8), so it
  // relies on the writer placing the Windows record third. MacFormat relies in the same way on the
  // Macintosh record being second.
  int CmapEncoding() const { return static_cast<int>(U(Find("cmap") + 4 + 16 + 2, 2)); }
  int MacFormat() const {
    const size_t cmap = Find("cmap");
    return static_cast<int>(U(cmap + U(cmap + 4 + 8 + 4, 4), 2));
  }
  // The bytes of a name record.
  std::string NameBytes(int platform, int id) const {
    // The first record with this platform and name number is taken, whatever its encoding and
    // language. The string is built with its length, since UTF-16 text contains zero bytes.
    const size_t name = Find("name");
    const size_t strings = name + U(name + 4, 2);
    for (uint32_t i = 0; i < U(name + 2, 2); ++i) {
      const size_t r = name + 6 + 12 * i;
      if (static_cast<int>(U(r, 2)) == platform && static_cast<int>(U(r + 6, 2)) == id)
        return std::string(reinterpret_cast<const char*>(bytes.data()) + strings + U(r + 10, 2), U(r + 8, 2));
    }
    return {};
  }
  // Reads 'loca' as 4-byte offsets. A composite glyph gives -1, and two equal offsets mean a glyph
  // without data, given as 0.
  int16_t Contours(int glyph) const {
    const size_t loca = Find("loca"), glyf = Find("glyf");
    const uint32_t from = U(loca + 4 * glyph, 4), to = U(loca + 4 * glyph + 4, 4);
    return to > from ? static_cast<int16_t>(U(glyf + from, 2)) : 0;
  }
  std::vector<uint8_t> bytes;
};

// Starts each test from a new document whose font has been emptied of characters and kerning. The
// helpers are public because the functions in the table of cases reach them through a pointer to
// this class, which protected access would not allow. font_ belongs to doc_ and must not be used
// after doc_ is released.
class DirectTrueTypeSmallTest : public DirectTrueTypeTest {
 public:
  void SetUp() override {
    DirectTrueTypeTest::SetUp();
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
    Obj chars = TagDictGet(font_, tag::chars);
    std::vector<int32_t> numbers;
    // The numbers are collected first and the characters deleted afterwards, so the dictionary
    // does not change while it is being walked.
    Send<sel::LODictForAll_t>(chars, [](int32_t n, Obj, intptr_t arg, Obj) {
      reinterpret_cast<std::vector<int32_t>*>(arg)->push_back(n);
    }, reinterpret_cast<intptr_t>(&numbers), false);
    for (int32_t n : numbers) FontAddDelChar(font_, LODictGet(chars, n), false);
    TagDictRemove(font_, tag::kernPairs);
  }
  void TearDown() override {
    ObjectRelease(doc_);
    DirectTrueTypeTest::TearDown();
  }
  Fixed Internal(int32_t user) const {
    const Units u(font_);
    // The product needs 64 bits: an em of 125 is stored as 8,192,000, and 400 times that is
    // 3,276,800,000, past a 32-bit integer. Divided by 2,048 it gives 1,600,000, or about 24.41.
    // The division truncates, unlike Units::User, which rounds.
    return static_cast<Fixed>(int64_t{user} * u.em / u.userEm);
  }
  void Name(int32_t code, const char* name) {
    Obj encoding = TagDictGet(font_, tag::Encoding);
    // A failing ASSERT ends only this helper; the test goes on without the name.
    ASSERT_LT(code, PsOpLength(encoding));
    PsOpPut(encoding, code, InternMName(name));
  }
  // Adds a closed box from (100, 0) to (400, 600) with a width of 500, in user units. With the
  // default of -1 no Unicode value is stored for the character.
  Obj Square(int32_t number, int32_t unicode = -1) {
    Obj ch = FontGetChar(font_, number, nullptr, 1);
    if (unicode >= 0) TagDictPutLong(ch, tag::Unicode, 0, unicode);
    Obj contour = NewCubicPath();
    Send<sel::Moveto_t>(contour, Internal(100), Internal(0));
    Send<sel::Lineto_t>(contour, Internal(400), Internal(0));
    Send<sel::Lineto_t>(contour, Internal(400), Internal(600));
    Send<sel::Lineto_t>(contour, Internal(100), Internal(600));
    Send<sel::SetClosed_t>(contour, true);
    MListInsLast(Send<sel::GetPathList_t>(TagDictGet(ch, tag::path)), contour);
    TagDictPutMReal(ch, tag::width, 0, Internal(500));
    return ch;
  }
  // Adds a reference to another character, shifted right by 50 units. The character it names need
  // not exist and may be this one; the test of bad components depends on that.
  Obj Component(int32_t number, int32_t of, double scale) {
    Obj ch = FontGetChar(font_, number, nullptr, 1);
    Matrix m;
    MatrixSetScale(&m, static_cast<Fixed>(std::lround(scale * 65536)), static_cast<Fixed>(std::lround(scale * 65536)));
    Matrix t;
    MatrixSetTranslate(&t, Internal(50), 0);
    MatrixConcat(t, &m);
    MListInsLast(Send<sel::GetPathList_t>(TagDictGet(ch, tag::path)), NewCharCompPath(font_, m, of));
    TagDictPutMReal(ch, tag::width, 0, Internal(600));
    return ch;
  }
  void Pair(int32_t a, int32_t b) {
    Obj kerning = TagDictGet(font_, tag::kernPairs);
    if (!kerning) {
      // The new kerning object is handed over to the font, then fetched again from it, so this
      // helper has nothing to release.
      TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
      kerning = TagDictGet(font_, tag::kernPairs);
    }
    Send<sel::PutPair_t>(kerning, a, b, Internal(-40));
  }
  Sfnt Written(int32_t options = 0x40) { return Sfnt(WriteTrueTypeFontBytes(font_, options)); }
  Obj doc_ = nullptr;
  Obj font_ = nullptr;
};

TEST_F(DirectTrueTypeSmallTest, EmptyFontHasTheFourFixedGlyphs) {
  // With the notice texts gone, no control values are expected below.
  TagDictRemove(font_, tag::Notice);
  TagDictRemove(font_, tag::NoticeTrail);
  const Sfnt s = Written();
  EXPECT_EQ(s.Glyphs(), 4);
  EXPECT_EQ(s.PostVersion(), 0x00020000u);
  // Tables without bytes are not listed: no fpgm-less or empty cvt, prep or kern entries.
  EXPECT_EQ(s.Find("kern"), 0u);
  EXPECT_EQ(s.Find("prep"), 0u);
  EXPECT_EQ(s.Find("cvt "), 0u);
  // The last word of a directory record is the table's length.
  for (int i = 0; i < s.Tables(); ++i) EXPECT_GT(s.U(12 + 16 * i + 12, 4), 0u) << s.Tags();
  // '.notdef' of a font without characters: half the em wide.
  const Units u(font_);
  EXPECT_EQ(s.U(s.Find("hmtx"), 2), static_cast<uint32_t>(u.userEm / 2));
  EXPECT_EQ(s.Map4(32), 3);
}

TEST_F(DirectTrueTypeSmallTest, Cases) {
  // Lambdas without captures convert to these function pointers, so they get the fixture as an
  // argument and cannot use this.
  struct Case {
    const char* what;
    void (*build)(DirectTrueTypeSmallTest*);
    int32_t options;
    void (*check)(DirectTrueTypeSmallTest*, const Sfnt&);
  };
  const Case cases[] = {
      {"translated components: a composite; scaled ones: decomposed",
       [](DirectTrueTypeSmallTest* t) {
         t->Square(65, 0x41);
         t->Component(66, 65, 1.0);
         t->Component(67, 65, 1.5);
       },
       0x40,
       [](DirectTrueTypeSmallTest*, const Sfnt& s) {
         // The unscaled reference stays a composite (-1); the one scaled by 1.5 is written as the
         // square's own single contour.
         EXPECT_EQ(s.Contours(s.Map4(0x42)), -1);
         EXPECT_EQ(s.Contours(s.Map4(0x43)), 1);
         EXPECT_EQ(s.U(s.Find("maxp") + 30, 2), 1u);  // maxComponentDepth
       }},
      {"a symbol font: Windows encoding 0 from 0xF020",
       [](DirectTrueTypeSmallTest* t) { t->Square(65, 0x41); }, 0x40 | kDirectSymbol,
       [](DirectTrueTypeSmallTest*, const Sfnt& s) {
         EXPECT_EQ(s.CmapEncoding(), 0);
         // The codes of a symbol font are moved up by 0xF000: the space goes to 0xF020, 0x41 to
         // 0xF041, and the plain code is left unmapped.
         EXPECT_EQ(s.Map4(0xF020), 3);
         EXPECT_GT(s.Map4(0xF041), 3);
         EXPECT_EQ(s.Map4(0x41), -1);
       }},
      {"option 0x80: format 6 and post 2.0",
       [](DirectTrueTypeSmallTest* t) { t->Square(65, 0x41); }, 0x40 | kDirectNoMacOrder,
       [](DirectTrueTypeSmallTest*, const Sfnt& s) {
         EXPECT_EQ(s.MacFormat(), 6);
         EXPECT_EQ(s.PostVersion(), 0x00020000u);
       }},
      {"U+00AD without U+2212: both on the soft hyphen's glyph",
       [](DirectTrueTypeSmallTest* t) { t->Square(0xAD, 0xAD); }, 0x40,
       [](DirectTrueTypeSmallTest*, const Sfnt& s) {
         EXPECT_GT(s.Map4(0xAD), 3);
         EXPECT_EQ(s.Map4(0x2212), s.Map4(0xAD));
       }},
      {"kerning only to characters without glyphs: no 'kern'",
       [](DirectTrueTypeSmallTest* t) {
         t->Square(65, 0x41);
         t->Pair(65, 300);
         t->Pair(301, 65);
       },
       0x40, [](DirectTrueTypeSmallTest*, const Sfnt& s) { EXPECT_EQ(s.Find("kern"), 0u) << s.Tags(); }},
      {"kern pairs sorted by glyph indexes",
       [](DirectTrueTypeSmallTest* t) {
         // Characters and pairs are added out of order on purpose, so that the order found in the
         // file must come from the writer.
         t->Square(90, 0x5A);
         t->Square(65, 0x41);
         t->Pair(90, 65);
         t->Pair(65, 90);
         t->Pair(65, 65);
       },
       0x40,
       [](DirectTrueTypeSmallTest*, const Sfnt& s) {
         // The pair count follows the 4-byte table header and the 6-byte subtable header; after it
         // and three search fields the pairs start at 18, 6 bytes each. Left and right glyph read
         // together as one 32-bit key must rise strictly, so a repeated pair fails too.
         const size_t k = s.Find("kern");
         ASSERT_GT(k, 0u);
         ASSERT_EQ(s.U(k + 10, 2), 3u);
         uint32_t last = 0;
         for (int i = 0; i < 3; ++i) {
           const uint32_t key = s.U(k + 18 + 6 * i, 4);
           EXPECT_GT(key, last);
           last = key;
         }
       }},
      {"a Macintosh code above 225 keeps its glyph (up to 255)",
       [](DirectTrueTypeSmallTest* t) {
         // These 223 characters and the four fixed glyphs make 227, so the last glyph index is
         // 226, just past 225.
         for (int32_t c = 33; c < 256; ++c) t->Square(c);
       },
       0x40,
       [](DirectTrueTypeSmallTest*, const Sfnt& s) {
         const size_t cmap = s.Find("cmap");
         const size_t mac = cmap + s.U(cmap + 4 + 8 + 4, 4);
         int above = 0;
         for (int c = 0; c < 256; ++c) above += s.U(mac + 6 + c, 1) > 225;
         EXPECT_GT(above, 0);
       }},
      {"names: Mac Roman and UTF-16 from one text; name 6 printable ASCII, at most 63",
       [](DirectTrueTypeSmallTest* t) {
         t->Square(65, 0x41);
         TagDictPutPSString(t->font_, tag::FamilyName, 0, "Caf\xC3\xA9-Sans");
         TagDictPutPSString(t->font_, tag::StyleName, 0, std::string(80, 'x').c_str());
       },
       0x40,
       [](DirectTrueTypeSmallTest*, const Sfnt& s) {
         // The accented letter is C3 A9 in the document, 8E in Mac Roman and 00E9 in UTF-16. The
         // hyphen is expected to be gone from the family name.
         EXPECT_EQ(s.NameBytes(1, 1), "Caf\x8ESans");
         EXPECT_EQ(s.NameBytes(3, 1), std::string("\0C\0a\0f\0\xE9\0S\0a\0n\0s", 16));
         EXPECT_EQ(s.NameBytes(0, 1), s.NameBytes(3, 1));
         const std::string ps = s.NameBytes(1, 6);
         // The accented letter is dropped here, and the 80 letters of the style run past the
         // limit, so the name is cut to exactly 63. The style name itself keeps its full length,
         // as the last check shows.
         EXPECT_EQ(ps.size(), 63u);
         EXPECT_EQ(ps.rfind("CafSans", 0), 0u) << ps;
         EXPECT_EQ(s.NameBytes(1, 2), std::string(80, 'x'));
       }},
      {"13 tables: font program and control values, no kerning",
       [](DirectTrueTypeSmallTest* t) {
         t->Square(65, 0x41);
         TagDictPutPSString(t->font_, tag::Notice, 0, "A notice");
       },
       0x40,
       [](DirectTrueTypeSmallTest*, const Sfnt& s) {
         EXPECT_EQ(s.Tables(), 13) << s.Tags();
         // The search fields for 13 tables: the largest power of two within 13 is 8, so 8 * 16 =
         // 128, its exponent 3, and 13 * 16 - 128 = 80.
         EXPECT_EQ(s.U(6, 2), 128u);
         EXPECT_EQ(s.U(8, 2), 3u);
         EXPECT_EQ(s.U(10, 2), 80u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh document. The framework has already called SetUp once and will call
    // TearDown after the loop, so the calls stay in pairs.
    TearDown();
    SetUp();
    c.build(this);
    const Sfnt s = Written(c.options);
    c.check(this, s);
  }
}

TEST_F(DirectTrueTypeSmallTest, MacOrderGivesPostOneOnlyWhenEveryGlyphIsInPlace) {
  // The 254 standard names after the four fixed glyphs, on codes 256 up.
  Obj encoding = NewPSArray(700);
  // Every slot gets a name first, so codes that the test does not name hold ".notdef".
  for (int32_t i = 0; i < 700; ++i) PsOpPut(encoding, i, InternMName(".notdef"));
  TagDictPutObj(font_, tag::Encoding, kTagPutAdopt, encoding);
  for (int32_t i = 4; i < 258; ++i) {
    Name(256 + i, eng::MacintoshGlyphName(i));
    Square(256 + i);
  }
  EXPECT_EQ(Written().PostVersion(), 0x00010000u);
  // Version 1.0 stores no names and stands for the 258 standard glyphs in their fixed order; a
  // 259th glyph needs version 2.0, which lists the names.
  Name(600, "extra");
  Square(600);
  EXPECT_EQ(Written().PostVersion(), 0x00020000u);
}

TEST_F(DirectTrueTypeSmallTest, RefusalsAndBadComponents) {
  // Components naming a missing character or the character itself: the
  // glyph is empty, the file written, the report names it.
  Square(65, 0x41);
  Component(66, 300, 1.0);
  Component(67, 67, 1.0);
  const Sfnt s = Written();
  // The four fixed glyphs and characters 65, 66 and 67: the bad components cost no glyph, only a
  // report line each.
  EXPECT_EQ(s.Glyphs(), 7);
  EXPECT_EQ(LastDirectWriteReport().lines.size(), 2u);
  // Kept-table records past the stored words are left out, and so are the
  // editor's own records (layout texts, the source's layout tables).
  {
    Obj dir = ObjectRetain(Send<sel::New_t>(kClass_ULArray));
    Obj data = ObjectRetain(Send<sel::New_t>(kClass_ULArray));
    // Four words per record, the last two being start and length. ZZZZ covers the 8 stored bytes,
    // while YYYY asks for 4000. kipL lies within the data, so its absence comes from its tag and
    // not from its length.
    for (uint32_t w : {SfntTag("ZZZZ"), 0u, 0u, 8u, SfntTag("YYYY"), 0u, 4u, 4000u, SfntTag("kipL"), 0u, 0u, 4u,
                       SfntTag("kipR"), 0u, 4u, 4u})
      ArrayAppend(dir, &w);
    for (uint32_t w : {0x01020304u, 0x05060708u}) ArrayAppend(data, &w);
    TagDictPutObj(font_, tag::TrueTypeTagTable, 0, dir);
    TagDictPutObj(font_, tag::TrueTypeTables, 0, data);
    // The two arrays were stored without the adopt flag, so the test gives up its own references
    // here.
    ObjectRelease(dir);
    ObjectRelease(data);
    const Sfnt k = Written(0x40 | kDirectKeepTables);
    EXPECT_GT(k.Find("ZZZZ"), 0u);
    EXPECT_EQ(k.U(k.Find("ZZZZ"), 4), 0x01020304u);
    EXPECT_EQ(k.Find("YYYY"), 0u);
    EXPECT_EQ(k.Find("kipL"), 0u);
    EXPECT_EQ(k.Find("kipR"), 0u);
  }
  // Coordinates past 16 bits: refused, and an earlier file stays.
  {
    Obj ch = Square(68, 0x44);
    Obj contour = NewCubicPath();
    Send<sel::Moveto_t>(contour, 0, 0);
    // 40,000 is past 32,767, the largest coordinate a signed 16-bit value can hold.
    Send<sel::Lineto_t>(contour, Internal(40000), 0);
    Send<sel::Lineto_t>(contour, Internal(40000), Internal(10));
    Send<sel::SetClosed_t>(contour, true);
    MListInsLast(Send<sel::GetPathList_t>(TagDictGet(ch, tag::path)), contour);
    const CaughtFailure caught = CatchFailure([&] { (void)WriteTrueTypeFontBytes(font_, 0x40); });
    EXPECT_TRUE(caught.failed);
    EXPECT_EQ(caught.code, kFailDirectWrite);
    const std::string target = dir_ + "/kept.ttf";
    std::ofstream(target) << "earlier";
    GenerationRequest request;
    request.flags = kGenerateBuiltInWriter | kGenerateTrueTypeName;
    request.targetPath = target;
    const CaughtFailure generated = CatchFailure([&] { TrueType::GenerateFont(font_, request); });
    EXPECT_TRUE(generated.failed);
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "earlier");
    // The kept file is the only entry in the folder, so the refused write left no partial file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
  // A target that cannot be written: failure 5, nothing left behind.
  {
    // Takes away character 68, whose coordinates would make the writer refuse the font before the
    // target path came into play.
    TagDictRemove(font_, tag::chars);
    GenerationRequest request;
    request.flags = kGenerateBuiltInWriter | kGenerateTrueTypeName;
    request.targetPath = dir_ + "/no/such/folder/x.ttf";
    const CaughtFailure generated = CatchFailure([&] { TrueType::GenerateFont(font_, request); });
    EXPECT_TRUE(generated.failed);
  }
}

}  // namespace
}  // namespace kip::testing
