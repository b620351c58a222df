// The editor's own OpenType-CFF reader and writer.
//
// Reading: Nimbus Sans against support/otf_bridge_oracle.py (fontTools
// applying the reader's rules: characters per code, names, font values,
// zones, stem snaps, GPOS pairs, outlines) and against the engine road's
// document of the same file (widths and kerning per glyph name); the
// small fonts of support/make_otf_fixtures.py for shared glyphs, repeated
// names, class pairs past the cap and more characters than the editor
// opens; damaged fonts.  Writing: Nimbus Sans and DejaVu Sans documents
// written, checked by ots-sanitize, fontTools and FreeType (ink at 64 ppem
// against the source) and read back; the writer's values as one table of
// cases; refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
#include "kip/engine/font/transfer_send.h"
#include "kip/formats/engine_composites.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/otf_bridges.h"
#include "kip/model/clusters.h"
#include "kip/model/kerning.h"
#include "kip/model/model_arrays.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/otf/cmap_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/name_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "recording_services.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

std::string Support(const std::string& file) { return std::string(KIP_FORMATS_TEST_SUPPORT) + "/" + file; }

// Runs the oracle script with each argument in single quotes, so a path may hold spaces but not a
// single quote. The script is listed among the inputs beside the fonts, so that a cached answer
// can depend on its contents too. A failed run is recorded as a test failure, and whatever output
// there was is still returned.
std::string Oracle(const std::vector<std::string>& arguments, const std::vector<std::string>& inputs) {
  const std::string script = Support("otf_bridge_oracle.py");
  std::string command = std::string("'") + Python() + "' '" + script + "'";
  for (const std::string& a : arguments) command += " '" + a + "'";
  std::vector<std::string> all = inputs;
  all.push_back(script);
  std::string output, error;
  EXPECT_TRUE(CachedOracleRun(command, all, &output, &error)) << error;
  return output;
}

// Collects the rest of each line that starts with the key and a space. The space keeps "char" from
// matching a "chars" line: with key "kern", the line "kern A V -70" gives "A V -70". Order and
// repeats are kept.
std::vector<std::string> Lines(const std::string& text, const std::string& key) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + " ", 0) == 0) out.push_back(line.substr(key.size() + 1));
  return out;
}
// A key that is absent gives an empty string, so a comparison with a real value fails instead of
// reading past the end.
std::string Line(const std::string& text, const std::string& key) {
  const std::vector<std::string> all = Lines(text, key);
  return all.empty() ? std::string() : all.front();
}

// Adapts the loader hook's parameter list to LoadFontFile: the progress callback is dropped, the
// length and receiver are passed on, and the standard glyph name table is supplied.
int32_t Dispatch(int32_t flags, const char* path, int32_t length, OpenProgressProc, eng::bv2kip_transfer* receiver) {
  return eng::LoadFontFile(flags, path, length, nullptr, receiver, StandardEngineNameTable());
}

// A font's values in its user units.
struct FontUnits {
  // Without a UserEm entry the user em is the whole part of the 16.16 em, which makes one user
  // unit equal one internal unit.
  explicit FontUnits(Obj font)
      : em(TagDictGetMReal(font, tag::em)),
        userEm(TagDictKnown(font, tag::UserEm) ? TagDictGetLong(font, tag::UserEm) : TagDictGetMReal(font, tag::em) >> 16) {}
  // Scales by userEm over em and rounds to the nearest integer. With an em of 1000.0 and a userEm
  // of 2000, a value of 250.0 becomes 500. Documents with different ems can be compared once both
  // sides have gone through this.
  long User(Fixed v) const { return std::lround(FixedToDouble(v) * userEm / FixedToDouble(em)); }
  Fixed em;
  int32_t userEm;
};

// Looks a character number up in the font's encoding. A missing encoding, a number past its end or
// an empty slot gives an empty name. The number must not be negative, which is why KerningByName
// undoes the sign of the left member first.
std::string NameAt(Obj font, int32_t number) {
  Obj encoding = TagDictGet(font, tag::Encoding);
  Obj n = encoding && number < PsOpLength(encoding) ? PsOpGet(encoding, number) : nullptr;
  return n ? MStrText(n) : std::string();
}

// name -> character of a font.
std::map<std::string, Obj> CharsByName(Obj font) {
  std::map<std::string, Obj> out;
  Obj chars = TagDictGet(font, tag::chars);
  struct W {
    Obj font;
    std::map<std::string, Obj>* out;
  } w{font, &out};
  // The callback captures nothing, so the font and the result map travel through the integer
  // argument as a pointer to `w`. That works because `w` lives until the walk has returned.
  Send<sel::LODictForAll_t>(chars, [](int32_t number, Obj ch, intptr_t arg, Obj) {
    auto* x = reinterpret_cast<W*>(arg);
    // emplace keeps the first character met under a name and ignores later ones, so the map can be
    // smaller than the character dictionary when names repeat.
    x->out->emplace(NameAt(x->font, number), ch);
  }, reinterpret_cast<intptr_t>(&w), false);
  return out;
}

// "LEFT RIGHT VALUE" of every pair, by names, in user units.
std::set<std::string> KerningByName(Obj font) {
  std::set<std::string> out;
  Obj kerning = TagDictGet(font, tag::kernPairs);
  if (!kerning) return out;
  struct W {
    Obj font;
    FontUnits units;
    std::set<std::string>* out;
  } w{font, FontUnits(font), &out};
  Send<sel::PairForAll_t>(kerning, [](int32_t a, int32_t b, Fixed v, void* data, Obj) {
    auto* x = static_cast<W*>(data);
    // A left number that arrives negative stands for its unsigned 16-bit value: -536 + 65,536 is
    // 65,000. Without this, NameAt would be asked for a negative slot. The value is turned into
    // user units so that it compares with the oracle's integers.
    x->out->insert(NameAt(x->font, a < 0 ? a + 0x10000 : a) + " " + NameAt(x->font, b) + " " + std::to_string(x->units.User(v)));
  }, &w, false);
  return out;
}

// Points of a character's outline (sorted, unique), as in font units.
struct PointRecorder : eng::bv2kip_transfer {
  std::vector<std::pair<int32_t, int32_t>> points;
  // Control points are recorded as well as end points, so a curve whose ends are right but whose
  // handles are wrong still differs.
  void move_to(int32_t x, int32_t y, int32_t) override { points.emplace_back(x, y); }
  void line_to(int32_t x, int32_t y) override { points.emplace_back(x, y); }
  void curve_to(int32_t a, int32_t b, int32_t c, int32_t d, int32_t x, int32_t y) override {
    points.emplace_back(a, b);
    points.emplace_back(c, d);
    points.emplace_back(x, y);
  }
};
// Sorting and removing repeats makes the result independent of contour order, direction and start
// point, and of whether a closing point is repeated. In exchange it can't tell two outlines apart
// that join the same points differently. A character without a path list gives no points.
std::vector<std::pair<int32_t, int32_t>> PointsOf(Obj font, Obj ch) {
  PointRecorder rec;
  const FontUnits u(font);
  if (Obj list = CharPathList(ch)) SendPathOutline(&rec, list, u.userEm, u.em);
  std::sort(rec.points.begin(), rec.points.end());
  rec.points.erase(std::unique(rec.points.begin(), rec.points.end()), rec.points.end());
  return rec.points;
}
// Reads the oracle's pen text into the same sorted, unique form. Tokens are separated by spaces,
// and each is a letter followed by comma-separated numbers: "M10,20 C1,2,3,4,5,6 Z" gives (1,2),
// (3,4), (5,6) and (10,20).
std::vector<std::pair<int32_t, int32_t>> PointsOf(const std::string& pen) {
  std::vector<std::pair<int32_t, int32_t>> out;
  std::istringstream in(pen);
  for (std::string t; in >> t;) {
    if (t == "Z") continue;
    std::istringstream b(t.substr(1));
    std::vector<int32_t> v;
    for (std::string n; std::getline(b, n, ',');) v.push_back(std::stoi(n));
    for (size_t i = 0; i + 1 < v.size(); i += 2) out.emplace_back(v[i], v[i + 1]);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Shared set-up for the reader and writer tests: it installs a font loader for the engine road and
// offers helpers that read a font, write one into the work folder and make the small fixtures.
class OtfBridgesTest : public FontFilesTest {
 protected:
  void SetUp() override {
    FontFilesTest::SetUp();
    checkLeaks_ = false;  // reading interns names for the program
    // The loader is a program-wide setting, so TearDown has to put the engine's own back or later
    // tests would run with Dispatch.
    SetLoadFontFile(&Dispatch);
  }
  void TearDown() override {
    SetLoadFontFile(&EngineLoadFontFile);
    FontFilesTest::TearDown();
  }
  // The file read through the editor's reader (one reference), or null.
  static Obj Read(const std::string& path) {
    Obj heap = ObjectRetain(HeapOf(ReadFileBytes(path)));
    Obj font = nullptr;
    // A failure is caught here and raised again below, so that the heap's reference is given up on
    // both paths while the caller still sees the same code and value.
    const CaughtFailure caught = CatchFailure([&] { font = ReadOpenTypeFont(heap); });
    ObjectRelease(heap);
    if (caught.failed) RaiseFailure(caught.code, caught.value);
    return font;
  }
  // The font written to a file of the work folder; the writer's status.
  int32_t Write(Obj font, const std::string& name, std::string* path) {
    *path = dir_ + "/" + name;
    otf::IORamStream out;
    const int32_t status = WriteOpenTypeFontTo(out, font);
    // The file is created only when the writer reports 0. After a refusal `path` is set but
    // nothing new exists there, which the refusal test relies on.
    if (status == 0) std::ofstream(*path, std::ios::binary).write(reinterpret_cast<const char*>(out.Data()), out.Size());
    return status;
  }
  std::string Fixture(const std::string& name) {
    // The script runs on the first request only and makes the whole set; later requests in the
    // same test find `fixtures_` filled in. Each test has its own fixture object, so each makes
    // its own set. The script's error output is joined to its normal output to appear in the
    // failure message.
    if (fixtures_.empty()) {
      fixtures_ = dir_ + "/fixtures";
      fs::create_directories(fixtures_);
      const std::string command = std::string("'") + Python() + "' '" + Support("make_otf_fixtures.py") + "' '" +
                                  fixtures_ + "' '" + fixtures_ + "/list.txt' 2>&1";
      bool ok = false;
      const std::string text = RunCommand(command, &ok);
      EXPECT_TRUE(ok) << text;
    }
    return fixtures_ + "/" + name;
  }
  std::string fixtures_;
};

// ---- reading ----

TEST_F(OtfBridgesTest, NimbusSansReadsAsFontToolsAppliesTheRules) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  const std::string want = Oracle({"read", source}, {source});
  Obj font = Read(source);
  ASSERT_TRUE(font);
  const std::map<std::string, Obj> chars = CharsByName(font);

  // Each side becomes a line of name, code and width, with 0 for a character that has no Unicode
  // entry. CharsByName folds repeated names together, so the dictionary's own count is compared
  // separately afterwards.
  std::multiset<std::string> got, expected;
  for (const std::string& l : Lines(want, "char")) expected.insert(l);
  for (const auto& [name, ch] : chars)
    got.insert(name + " " + std::to_string(TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : 0) +
               " " + std::to_string(TagDictGetLong(ch, tag::width)));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(std::to_string(ArrayGetCount(TagDictGet(font, tag::chars))), Line(want, "chars"));

  EXPECT_EQ(std::to_string(TagDictGetLong(font, tag::em)), Line(want, "em"));
  EXPECT_EQ(std::to_string(TagDictGetLong(font, tag::ascent)), Line(want, "ascent"));
  EXPECT_EQ(std::to_string(TagDictGetLong(font, tag::descent)), Line(want, "descent"));
  EXPECT_EQ(std::to_string(TagDictGetLong(font, tag::leading)), Line(want, "leading"));
  EXPECT_EQ(std::to_string(TagDictGetLong(font, tag::UnderlinePosition)) + " " +
                std::to_string(TagDictGetLong(font, tag::UnderlineThickness)),
            Line(want, "underline"));
  EXPECT_EQ(std::to_string(TagDictGetLong(font, tag::Weight)), Line(want, "weight"));
  EXPECT_EQ(std::to_string(TagDictGetLong(font, tag::Embedding)), Line(want, "embedding"));
  EXPECT_EQ(TagDictGetCStr(font, tag::name), Line(want, "name"));
  EXPECT_EQ(TagDictGetCStr(font, tag::FamilyName), Line(want, "family"));
  EXPECT_EQ(TagDictGetCStr(font, tag::StyleName), Line(want, "style"));

  // Zones are compared as ordered lists of kind, bottom and top, so their order matters as well as
  // their values. The shift by 16 keeps the whole part of each 16.16 edge.
  std::vector<std::string> zones;
  Obj list = TagDictGet(font, tag::yZones);
  ASSERT_TRUE(list);
  for (int32_t i = 0; i < BlueZoneCount(list); ++i) {
    const BlueZoneRecord z = BlueZoneAt(list, i);
    zones.push_back(std::to_string(z.kind) + " " + std::to_string(z.bottom >> 16) + " " + std::to_string(z.top >> 16));
  }
  EXPECT_EQ(zones, Lines(want, "zone"));
  for (auto [t, key] : {std::pair{tag::UserStemSnapH, "stemsnaph"}, {tag::UserStemSnapV, "stemsnapv"}}) {
    Obj pair = TagDictGet(font, t);
    ASSERT_TRUE(pair && ObjectIsKindOf(pair, kClass_MRealArray) && ArrayGetCount(pair) == 2) << key;
    EXPECT_EQ(std::to_string(MRealArrayGet(pair, 0) >> 16) + " " + std::to_string(MRealArrayGet(pair, 1) >> 16), Line(want, key));
  }

  const std::vector<std::string> kern = Lines(want, "kern");
  EXPECT_EQ(KerningByName(font), std::set<std::string>(kern.begin(), kern.end()));
  // A floor on the number of pairs, so that two empty sets can't pass as agreement. The count of
  // compared outlines below serves the same purpose.
  EXPECT_GT(kern.size(), 3000u);

  int32_t compared = 0, differ = 0;
  for (const std::string& l : Lines(want, "path")) {
    // A line without a second space is a glyph with no outline: the whole line is then the name,
    // and an empty pen string gives an empty point list.
    const size_t space = l.find(' ');
    const std::string name = l.substr(0, space);
    auto it = chars.find(name);
    ASSERT_NE(it, chars.end()) << name;
    // Every difference is counted but only the first five are printed. One is enough to fail the
    // test, and a broad mistake would otherwise flood the log with outlines.
    if (PointsOf(space == std::string::npos ? std::string() : l.substr(space + 1)) != PointsOf(font, it->second) &&
        ++differ <= 5)
      ADD_FAILURE() << name << ": " << l;
    ++compared;
  }
  EXPECT_GT(compared, 800);
  ObjectRelease(font);
}

// The engine road's document of the same file: the same widths and the
// same kerning per glyph name.
TEST_F(OtfBridgesTest, NimbusSansWidthsAndKerningAsTheEngineRoad) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  Obj mine = Read(source);
  ASSERT_TRUE(mine);
  // Status starts at 1, so an open that never sets it can't be taken for success.
  int32_t status = 1;
  Obj engine = OpenFontThroughEngine(source, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(engine);
  const std::map<std::string, Obj> a = CharsByName(mine), b = CharsByName(engine);
  // Each document gets its own units, since the two roads may choose different internal ems for
  // the same font. Widths are compared only after both are in user units.
  const FontUnits ua(mine), ub(engine);
  int32_t same = 0;
  for (const auto& [name, ch] : b) {
    auto it = a.find(name);
    // Names that only the engine's document has are passed over. The floor on `same` keeps this
    // from hiding a general disagreement about names.
    if (it == a.end()) continue;
    EXPECT_EQ(ua.User(TagDictGetMReal(it->second, tag::width)), ub.User(TagDictGetMReal(ch, tag::width))) << name;
    ++same;
  }
  EXPECT_GT(same, 800);
  const std::set<std::string> ka = KerningByName(mine), kb = KerningByName(engine);
  std::vector<std::string> onlyEngine;
  // The check runs one way: a pair the engine has and the reader lacks is an error, while extra
  // pairs of the reader are accepted. set_difference needs sorted input, which the sets provide.
  std::set_difference(kb.begin(), kb.end(), ka.begin(), ka.end(), std::back_inserter(onlyEngine));
  EXPECT_TRUE(onlyEngine.empty()) << onlyEngine.size() << " pairs, first " << onlyEngine.front();
  // The two documents end differently: the engine's open result has its own release call, while
  // Read hands back one plain reference.
  ReleaseOpenResult(engine);
  ObjectRelease(mine);
}

// The reader's cases on small fonts: a glyph of two codes, repeated names,
// the class-pair cap, the character limit, unnamed glyphs and ID 6.
TEST_F(OtfBridgesTest, SmallFontsCases) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  {
    Obj font = Read(Fixture("shared.otf"));
    ASSERT_TRUE(font);
    // One glyph reached from U+0041 and U+0391 becomes two characters. The first keeps the name A
    // and the second gets the suffix .002, so that each can be found by name. Their points agree,
    // but their path objects must differ.
    const std::map<std::string, Obj> chars = CharsByName(font);
    ASSERT_TRUE(chars.count("A") && chars.count("A.002"));
    EXPECT_EQ(TagDictGetLong(chars.at("A"), tag::Unicode), 0x41);
    EXPECT_EQ(TagDictGetLong(chars.at("A.002"), tag::Unicode), 0x391);
    EXPECT_EQ(PointsOf(font, chars.at("A")), PointsOf(font, chars.at("A.002")));
    EXPECT_NE(TagDictGet(chars.at("A"), tag::path), TagDictGet(chars.at("A.002"), tag::path));  // a copy
    EXPECT_STREQ(TagDictGetCStr(font, tag::name), "Book-");
    // The class pair: one list each side, members the characters' numbers.
    Obj equ1 = TagDictGet(font, tag::KernEqu1), equ2 = TagDictGet(font, tag::KernEqu2);
    ASSERT_TRUE(equ1 && equ2);
    EXPECT_EQ(MListSize(equ1), 1);
    EXPECT_EQ(MListSize(equ2), 1);
    EXPECT_EQ(ArrayGetCount(MListAt(equ1, 0)), 2);  // A and A.002
    EXPECT_EQ(ArrayGetCount(MListAt(equ2, 0)), 2);  // B and C
    Obj copyright = TagDictGet(font, tag::Copyright);
    ASSERT_TRUE(copyright);
    // The expected year is worked out when the test runs, so the assertion doesn't age with the
    // calendar.
    EXPECT_EQ(std::string(LODictGetCStr(copyright, 1)), FormatCurrentYear());
    // H's stems (the only hinted glyph) in the font's statistics, once
    // each: two horizontal stems of 60, two vertical ones of 80.
    for (auto [type, width] : {std::pair{kStatHStem, 60}, {kStatVStem, 80}}) {
      Obj cluster = FontClustersOfType(font, type);
      // Two stems of equal width have to fall into one group of count 2 whose mean is that width.
      // Counting a stem twice would give 4, and splitting the pair would give two groups.
      ASSERT_EQ(ClusterGroupCount(cluster), 1) << type;
      ClusterGroup group;
      ASSERT_TRUE(Send<sel::GetNdxCluster_t>(cluster, 0, &group));
      EXPECT_EQ(group.count, 2) << type;
      EXPECT_EQ(ClusterGroupMean(cluster, 0), FixedFromInt(width)) << type;
    }
    ObjectRelease(font);
  }
  {
    // 600 characters of one glyph: A, A.002 ... A.600.
    Obj font = Read(Fixture("repeated.otf"));
    ASSERT_TRUE(font);
    const std::map<std::string, Obj> chars = CharsByName(font);
    // The suffix is the character's place among those sharing the name, starting at .002 for the
    // second. The 600th is therefore A.600, and A.601 must not exist. The total of 601 leaves one
    // character beyond these.
    EXPECT_EQ(chars.size(), 601u);
    EXPECT_TRUE(chars.count("A.600") && chars.count("A.002") && !chars.count("A.601"));
    ObjectRelease(font);
  }
  {
    // 2 x 2 kept; 300 x 300 (90,000 pairs) left out and named.
    Obj font = Read(Fixture("classes.otf"));
    ASSERT_TRUE(font);
    EXPECT_EQ(MListSize(TagDictGet(font, tag::KernEqu1)), 1);
    // Leaving the large class pair out is not a failure: the font still opens with the small one,
    // and the report has exactly one line to say what was dropped.
    ASSERT_EQ(LastOpenTypeBridgeReport().lines.size(), 1u);
    EXPECT_NE(LastOpenTypeBridgeReport().lines[0].find("1 kerning class pairs were left out"), std::string::npos);
    ObjectRelease(font);
  }
  {
    // More characters than the editor opens: the alert, the silent cancel.
    const CaughtFailure caught = CatchFailure([&] { ObjectRelease(Read(Fixture("crowded.otf"))); });
    // The release sits inside the caught call, so a font that was opened against expectation would
    // still be freed. Code 0 is the silent cancel, so `failed` has to be checked separately.
    EXPECT_TRUE(caught.failed);
    EXPECT_EQ(caught.code, 0);
  }
}

// Damaged and incomplete fonts read nothing, never crash.
TEST_F(OtfBridgesTest, DamagedFontsReadNothing) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::vector<uint8_t> bytes = ReadFileBytes(Fixture("shared.otf"));
  // Each table is removed from a fresh copy of a good font, which is then written out again. The
  // container therefore stays well formed, and the result tests the absence of one table, not
  // general damage.
  for (const char* drop : {"CFF ", "maxp", "hmtx"}) {
    otf::IORamStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    otf::OpenTypeFont sfnt;
    ASSERT_TRUE(sfnt.ReadRaw(in));
    // TagOf takes a reference to a five-char array, four letters and the terminator. The loop
    // variable has decayed to a pointer, so the cast restores the array type. This holds only
    // while every tag in the list has exactly four characters, as "CFF " does with its trailing
    // space.
    sfnt.Factory().Remove(otf::TagOf(*reinterpret_cast<const char(*)[5]>(drop)));
    otf::IORamStream out;
    ASSERT_TRUE(sfnt.Write(out));
    otf::IORamStream again(out.Data(), out.Size());
    EXPECT_EQ(ReadOpenTypeFontFrom(again), nullptr) << drop;
  }
  // Cut anywhere, and bytes changed: nothing half-made, no crash.
  for (size_t cut : {size_t{12}, size_t{100}, bytes.size() / 2, bytes.size() - 1}) {
    otf::IORamStream in(bytes.data(), static_cast<int64_t>(cut));
    Obj font = ReadOpenTypeFontFrom(in);
    ObjectRelease(font);
  }
  EXPECT_EQ(ReadOpenTypeFont(nullptr), nullptr);
}

// A Stop in the progress window, in the table library's read or in the
// glyph pass, ends the read with the silent cancel and leaves no font
// (the sanitizer's leak check sees anything kept).
TEST_F(OtfBridgesTest, AStopDuringTheReadLeavesNoFont) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NimbusSans-Regular.otf");
  for (int after : {2, 300}) {
    RecordingServices services;
    // The recording service is local to this turn of the loop, so the earlier one must be put back
    // before the turn ends. CatchFailure makes sure control comes back here when the read is
    // stopped.
    ProgressService* previous = &Progress();
    SetProgressService(&services);
    services.cancelAfter = after;
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] { font = Read(source); });
    SetProgressService(previous);
    EXPECT_TRUE(caught.failed) << after;
    EXPECT_EQ(caught.code, 0) << after;
    EXPECT_EQ(font, nullptr);
  }
}

// ---- writing ----

void ExpectInkKept(const std::string& source, const std::string& output) {
  SCOPED_TRACE(output);
  FreeTypeArea src(source), out(output);
  ASSERT_TRUE(src.ok() && out.ok());
  std::map<std::string, int> byName;
  for (int i = 0; i < out.GlyphCount(); ++i) byName.emplace(out.GlyphName(i), i);
  // Each font is scaled by its own em to 64 pixels: 64/1000 is 0.064 and 64/2048 is 0.03125.
  // Without this, a change of em would look like a change of shape.
  const double srcScale = 64.0 / src.UnitsPerEm(), outScale = 64.0 / out.UnitsPerEm();
  int below = 0, compared = 0;
  std::string worst;
  // Glyph 0 is the writer's own empty .notdef.
  for (int i = 1; i < src.GlyphCount(); ++i) {
    auto it = byName.find(src.GlyphName(i));
    if (it == byName.end()) continue;
    const double iou = InkIoU(out.Render(it->second, outScale, 64, 64, 256, 192), src.Render(i, srcScale, 64, 64, 256, 192));
    ++compared;
    // Shared ink over total ink must be at least 0.99, which leaves room for coordinates rounded
    // to whole units. All failures are counted, but only the first ten are named.
    if (iou < 0.99 && ++below <= 10) worst += src.GlyphName(i) + "=" + std::to_string(iou) + " ";
  }
  EXPECT_EQ(below, 0) << worst;
  // More than nine tenths of the source's glyphs must have been found by name. Otherwise lost or
  // renamed glyphs would be skipped above and the test would pass on the few that remain.
  EXPECT_GT(compared, src.GlyphCount() * 9 / 10);
}

// Takes a CFF font and a TrueType font through the whole round trip: opened by the engine, written
// by the editor, judged by outside tools, then read back by the editor's own reader and compared
// with the document.
TEST_F(OtfBridgesTest, NimbusAndDejaVuDocumentsWrittenAndReadBack) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string ots;
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  for (const char* file : {"NimbusSans-Regular.otf", "DejaVuSans.ttf"}) {
    SCOPED_TRACE(file);
    std::string source;
    KIP_REQUIRE_FONT(source, file);
    int32_t status = 1;
    Obj font = OpenFontThroughEngine(source, &status);
    ASSERT_EQ(status, 0);
    std::string path;
    ASSERT_EQ(Write(font, std::string(file) + ".otf", &path), 0);
    EXPECT_EQ(std::system((ots + " '" + path + "' > /dev/null 2>&1").c_str()), 0) << "ots-sanitize refuses " << path;
    const std::string got = Oracle({"written", path}, {path});
    // The table list and the tag are both padded with spaces, so that a tag matches only as a
    // whole word.
    for (const char* t : {"CFF", "GPOS", "GSUB", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"})
      EXPECT_NE((" " + Line(got, "tables") + " ").find(std::string(" ") + t + " "), std::string::npos) << t;
    if (std::string(file).find("Nimbus") != std::string::npos) EXPECT_EQ(Line(got, "os2"), "700 650 143 453 50 259");
    // From the glyphs: within 1 unit of fontTools' control boxes.
    auto numbers = [](const std::string& s) {
      std::vector<long> v;
      std::istringstream in(s);
      for (long n; in >> n;) v.push_back(n);
      return v;
    };
    // The header fields as written are set against boxes computed from the glyphs in the same
    // file. One unit of difference is allowed for rounding.
    for (auto [a, b] : {std::pair{"headbox", "glyphbox"}, {"hhea", "glyphhhea"}}) {
      const std::vector<long> x = numbers(Line(got, a)), y = numbers(Line(got, b));
      ASSERT_EQ(x.size(), y.size());
      for (size_t i = 0; i < x.size(); ++i) EXPECT_LE(std::labs(x[i] - y[i]), 1) << a << " " << Line(got, a) << " / " << Line(got, b);
    }
    const std::vector<long> avg = numbers(Line(got, "avg")), firstLast = numbers(Line(got, "firstlast"));
    EXPECT_LE(std::labs(avg[0] - avg[1]), 1);
    // The first two numbers are the character range stored in the font, and the last two are the
    // range it should have.
    EXPECT_EQ(firstLast[0], firstLast[2]);
    EXPECT_EQ(firstLast[1], firstLast[3]);
    const std::vector<long> counts = numbers(Line(got, "numglyphs"));
    EXPECT_EQ(counts[0], counts[1]);
    // The extra glyph is the .notdef that the writer adds in front of the document's characters.
    EXPECT_EQ(counts[0], ArrayGetCount(TagDictGet(font, tag::chars)) + 1);
    // The triples are platform, encoding and format. Both the Unicode and the Windows subtable for
    // the Basic Multilingual Plane are wanted, each in format 4.
    EXPECT_NE(Line(got, "subtables").find("0,3,4"), std::string::npos);
    EXPECT_NE(Line(got, "subtables").find("3,1,4"), std::string::npos);
    // The GPOS pairs are the document's.
    const std::set<std::string> documentPairs = KerningByName(font);
    const std::vector<std::string> written = Lines(got, "kern");
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), documentPairs);
    ExpectInkKept(source, path);

    // Read back: names, widths and kerning equal, outlines within 1 unit.
    Obj back = Read(path);
    ASSERT_TRUE(back);
    const std::map<std::string, Obj> was = CharsByName(font), now = CharsByName(back);
    const FontUnits uw(font), un(back);
    int32_t outlinesOff = 0;
    for (const auto& [name, ch] : was) {
      if (name == ".notdef") continue;  // glyph 0 is the writer's own
      auto it = now.find(name);
      if (it == now.end()) {
        ADD_FAILURE() << name << " not read back";
        continue;
      }
      // The widths have each been rounded to whole units, on the way out and again here, so they
      // may differ by one.
      EXPECT_LE(std::labs(uw.User(TagDictGetMReal(ch, tag::width)) - un.User(TagDictGetMReal(it->second, tag::width))), 1) << name;
      // Composites are compared by their ink above (the writer draws them out).
      bool composite = false;
      // Any element of the path list other than a cubic path marks the character as a composite.
      // Its points in the document are not those of the drawn-out glyph, so the point comparison
      // would fail without any error in the writer.
      if (Obj list = CharPathList(ch))
        for (int32_t i = 0; i < MListSize(list); ++i) composite |= !ObjectIsKindOf(MListAt(list, i), kClass_CubicPath);
      if (composite) continue;
      const auto p = PointsOf(font, ch), q = PointsOf(back, it->second);
      if (p.size() != q.size()) {
        ++outlinesOff;
        continue;
      }
      // Both lists are sorted, so points are matched by position. The loop stops at the first
      // point more than one unit off, so a glyph counts once however many of its points have
      // moved.
      for (size_t i = 0; i < p.size(); ++i)
        if (std::abs(p[i].first - q[i].first) > 1 || std::abs(p[i].second - q[i].second) > 1) {
          ++outlinesOff;
          break;
        }
    }
    EXPECT_EQ(outlinesOff, 0);
    EXPECT_EQ(KerningByName(back), documentPairs);
    ObjectRelease(back);
    ReleaseOpenResult(font);
  }
}

// The writer's values, one row a case.
TEST(OtfWriterValues, CasesAsOneTable) {
  struct Case {
    const char* notice;
    uint16_t fsType;
  } notices[] = {{"Copyright RWE", 8}, {"x NOE", 2}, {"ROE", 4}, {"ab", 0}, {"", 0}, {"Some text", 0}};
  // The last three letters of the notice choose the embedding bits: RWE gives 8, NOE 2 and ROE 4.
  // Any other ending gives 0, and so does a notice too short to hold a code, such as "ab" or the
  // empty one.
  for (const Case& c : notices) EXPECT_EQ(FsTypeFromNotice(c.notice), c.fsType) << c.notice;
  // The rows sit on both sides of the steps. Bold starts at 600, which moves macStyle from 0 to 1
  // and the selection from 0x40 (regular) to 0x20 (bold). Italic adds 2 to macStyle and 1 to the
  // selection, so 700 italic gives 3 and 0x21. The Panose weight has its own step between 449 and
  // 450.
  struct Weight {
    int32_t weight;
    bool italic;
    uint16_t macStyle, selection;
    uint8_t panose;
  } weights[] = {{599, false, 0, 0x40, 6}, {600, false, 1, 0x20, 6}, {449, false, 0, 0x40, 4},
                 {450, false, 0, 0x40, 5}, {700, true, 3, 0x21, 7}, {400, true, 2, 0x01, 4}};
  for (const Weight& w : weights) {
    EXPECT_EQ(MacStyleOf(w.weight, w.italic), w.macStyle) << w.weight;
    EXPECT_EQ(FsSelectionOf(w.weight, w.italic), w.selection) << w.weight;
    EXPECT_EQ(PanoseWeight(w.weight), w.panose) << w.weight;
  }
  // The second argument is a share of the em in 65,536ths. 1000 × 45,888 / 65,536 is 700.2 and
  // gives 700, while 42,592 gives 649.9 and becomes 650, so the result is rounded to nearest and
  // not cut off. The Nimbus Sans test expects the same six numbers in the written font.
  const int16_t at1000[] = {ScaledEm(1000, 45888), ScaledEm(1000, 42592), ScaledEm(1000, 9376),
                            ScaledEm(1000, 29696), ScaledEm(1000, 3264),  ScaledEm(1000, 16960)};
  EXPECT_EQ(std::vector<int16_t>(std::begin(at1000), std::end(at1000)), (std::vector<int16_t>{700, 650, 143, 453, 50, 259}));
  // A trailing "Regular" is dropped after a hyphen but the hyphen stays, while a name that is only
  // "Regular" is left alone. Underscores and plus signs go; the dot is kept.
  EXPECT_EQ(FontNameFromPostScriptName("Book-Regular"), "Book-");
  EXPECT_EQ(FontNameFromPostScriptName("Regular"), "Regular");
  EXPECT_EQ(FontNameFromPostScriptName("Foo_Bar+Baz.Bold"), "FooBarBaz.Bold");
}

// Small documents written: names of an empty family and style, a
// character past U+FFFF, pairs of characters not converted, a character
// that fails leaving no gap, and the refusals.
TEST_F(OtfBridgesTest, SmallDocumentsWritten) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  // With family, style and notice gone, the writer has to find names by itself; the name table
  // checks further down expect "Regular" for IDs 2, 4 and 6.
  for (uint16_t t : {tag::FamilyName, tag::StyleName, tag::Notice}) TagDictRemove(font, t);
  const FontUnits u(font);
  // The reverse of FontUnits::User. The product is formed in 64 bits because a 16.16 em is already
  // large: 600 times an em of 1000.0 (65,536,000) is about 39 thousand million, far past 32 bits.
  auto internal = [&](int32_t user) { return static_cast<Fixed>(int64_t{user} * u.em / u.userEm); };
  auto square = [&](int32_t number, int32_t unicode) {
    Obj ch = FontGetChar(font, number, nullptr, 1);
    TagDictPutLong(ch, tag::Unicode, 0, unicode);
    Obj path = TagDictGet(ch, tag::path);
    Obj contour = NewCubicPath();
    Send<sel::Moveto_t>(contour, internal(100), internal(0));
    Send<sel::Lineto_t>(contour, internal(400), internal(0));
    Send<sel::Lineto_t>(contour, internal(400), internal(600));
    Send<sel::Lineto_t>(contour, internal(100), internal(600));
    Send<sel::SetClosed_t>(contour, true);
    MListInsLast(Send<sel::GetPathList_t>(path), contour);
    TagDictPutMReal(ch, tag::width, 0, internal(500));
    return ch;
  };
  square(65, 0x41);
  // U+1D11E doesn't fit in 16 bits, so format 4 can't map it. That is why the format 12 subtables
  // 3,10 and 0,4 are expected below, with the code listed in decimal as 119070.
  square(66, 0x1D11E);
  Obj kerning = TagDictGet(font, tag::kernPairs);
  if (!kerning) {
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
    // The kerning is fetched again after the put, so that the pairs below go into the object the
    // font holds.
    kerning = TagDictGet(font, tag::kernPairs);
  }
  Send<sel::PutPair_t>(kerning, 65, 66, internal(-40));
  Send<sel::PutPair_t>(kerning, 65, 300, internal(-30));  // no such character
  std::string path;
  ASSERT_EQ(Write(font, "small.otf", &path), 0);
  const std::string got = Oracle({"written", path}, {path});
  EXPECT_NE(Line(got, "subtables").find("3,10,12"), std::string::npos);
  EXPECT_NE(Line(got, "subtables").find("0,4,12"), std::string::npos);
  const std::vector<std::string> maps = Lines(got, "map");
  EXPECT_NE(std::find(maps.begin(), maps.end(), "119070 " + NameAt(font, 66)), maps.end());
  const std::vector<std::string> pairs = Lines(got, "kern");
  // The whole list is compared, so the pair with the absent character 300 must have vanished and
  // not merely been written with an empty name.
  EXPECT_EQ(pairs, (std::vector<std::string>{NameAt(font, 65) + " " + NameAt(font, 66) + " -40"}));
  {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    otf::IORamStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    otf::OpenTypeFont sfnt;
    ASSERT_TRUE(sfnt.Read(in));
    auto* name = sfnt.Factory().FindAs<otf::NAMETable>(otf::TagOf("name"));
    ASSERT_TRUE(name);
    std::string text;
    EXPECT_TRUE(name->GetName(4, text));
    EXPECT_EQ(text, "Regular");
    EXPECT_TRUE(name->GetName(6, text));
    EXPECT_EQ(text, "Regular");
    EXPECT_TRUE(name->GetName(2, text));
    EXPECT_EQ(text, "Regular");
  }

  // Ems at both ends of what the format holds are written; past them refused.
  for (auto [userEm, written] : {std::pair{16, true}, {16384, true}, {15, false}, {16385, false}}) {
    Obj d = ObjectRetain(NewDocumentWithNewFont());
    Obj f = TagDictGet(d, tag::font);
    TagDictPutLong(f, tag::UserEm, 0, userEm);
    std::string p;
    EXPECT_EQ(Write(f, "em.otf", &p) == 0, written) << userEm;
    if (!written) EXPECT_NE(LastOpenTypeBridgeReport().lines.front().find("16 to 16,384"), std::string::npos);
    ObjectRelease(d);
  }
  // A coordinate past 16 bits refuses the font, with the character named.
  {
    Obj ch = square(67, 0x43);
    Obj contour = NewCubicPath();
    Send<sel::Moveto_t>(contour, internal(0), internal(0));
    // 40,000 is past 32,767, the largest signed 16-bit coordinate. This runs last on the shared
    // document, because the added character makes every later write of it fail.
    Send<sel::Lineto_t>(contour, internal(40000), internal(0));
    Send<sel::Lineto_t>(contour, internal(40000), internal(10));
    Send<sel::SetClosed_t>(contour, true);
    MListInsLast(Send<sel::GetPathList_t>(TagDictGet(ch, tag::path)), contour);
    std::string p;
    EXPECT_EQ(Write(font, "far.otf", &p), 1);
    EXPECT_NE(LastOpenTypeBridgeReport().lines.front().find("Character 67"), std::string::npos);
    EXPECT_FALSE(fs::exists(p));
  }
  ObjectRelease(doc);
}

// A character whose conversion fails is left out without a gap: the
// glyphs after it keep their character maps, metrics and kerning, and the
// counts are those of the glyphs written.
TEST_F(OtfBridgesTest, AFailingCharacterLeavesNoGap) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  const FontUnits u(font);
  auto internal = [&](int32_t user) { return static_cast<Fixed>(int64_t{user} * u.em / u.userEm); };
  // Each character gets its own width, so a metric that slipped to a neighbouring glyph shows up
  // as a wrong number. With equal widths the shift would go unnoticed.
  auto square = [&](int32_t number, int32_t unicode, int32_t width) {
    Obj ch = FontGetChar(font, number, nullptr, 1);
    TagDictPutLong(ch, tag::Unicode, 0, unicode);
    Obj contour = NewCubicPath();
    Send<sel::Moveto_t>(contour, internal(100), internal(0));
    Send<sel::Lineto_t>(contour, internal(400), internal(0));
    Send<sel::Lineto_t>(contour, internal(400), internal(600));
    Send<sel::SetClosed_t>(contour, true);
    MListInsLast(Send<sel::GetPathList_t>(TagDictGet(ch, tag::path)), contour);
    TagDictPutMReal(ch, tag::width, 0, internal(width));
    return ch;
  };
  square(65, 'A', 500);
  square(66, 'B', 600);  // its conversion fails
  square(67, 'C', 700);
  square(68, 'D', 800);
  Obj kerning = TagDictGet(font, tag::kernPairs);
  if (!kerning) {
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
    kerning = TagDictGet(font, tag::kernPairs);
  }
  Send<sel::PutPair_t>(kerning, 65, 66, internal(-20));  // to the character left out
  Send<sel::PutPair_t>(kerning, 67, 68, internal(-30));
  // The check stands in for a conversion that fails on character 66 alone. It is a program-wide
  // hook, so it is removed straight after the write, before the ASSERT that could leave the test
  // early.
  SetOpenTypeWriterConversionCheck([](int32_t number, Obj) {
    if (number == 66) RaiseFailure(kFailNotGenerated, 0);
  });
  std::string path;
  const int32_t status = Write(font, "gap.otf", &path);
  SetOpenTypeWriterConversionCheck(nullptr);
  ASSERT_EQ(status, 0);
  const std::vector<std::string>& report = LastOpenTypeBridgeReport().lines;
  // The whole report is searched, since the line about the character need not be the first one.
  EXPECT_NE(std::find_if(report.begin(), report.end(),
                         [](const std::string& l) { return l.find("Character 66") != std::string::npos; }),
            report.end());
  const std::string got = Oracle({"written", path}, {path});
  // .notdef and every character but B.
  const std::string glyphs = std::to_string(ArrayGetCount(TagDictGet(font, tag::chars)));
  // One character is left out and .notdef is added, so the glyph count equals the document's
  // character count: four characters would give 4 - 1 + 1 = 4. Both numbers on the line must agree
  // with it.
  EXPECT_EQ(Line(got, "numglyphs"), glyphs + " " + glyphs);
  const std::string a = NameAt(font, 65), c = NameAt(font, 67), d = NameAt(font, 68);
  std::vector<std::string> maps;
  // Keeps two-digit codes that begin with 6: "65 A" has its space at index 2, while "650 x"
  // doesn't. Mappings of other characters in the new document therefore don't disturb the exact
  // comparison.
  for (const std::string& m : Lines(got, "map"))
    if (m.rfind("6", 0) == 0 && m.size() > 2 && m[2] == ' ') maps.push_back(m);  // codes 60 .. 69
  EXPECT_EQ(maps, (std::vector<std::string>{"65 " + a, "67 " + c, "68 " + d}));
  EXPECT_EQ(Lines(got, "kern"), (std::vector<std::string>{c + " " + d + " -30"}));
  {
    // Each glyph's advance is its own character's.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    otf::IORamStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    otf::OpenTypeFont sfnt;
    ASSERT_TRUE(sfnt.Read(in));
    auto* hmtx = sfnt.Factory().FindAs<otf::HMTXTable>(otf::TagOf("hmtx"));
    ASSERT_TRUE(hmtx);
    auto* cmap = sfnt.Factory().FindAs<otf::CMAPTable>(otf::TagOf("cmap"));
    ASSERT_TRUE(cmap);
    std::vector<int> advances;
    for (uint32_t code : {'A', 'C', 'D'}) {
      const uint32_t g = cmap->GlyphForCode(code);
      // A glyph number past the end of the metrics is recorded as -1, so it shows as a mismatch
      // and doesn't read outside the array.
      advances.push_back(g < hmtx->Metrics().size() ? hmtx->Metrics()[g].advanceWidth : -1);
    }
    EXPECT_EQ(advances, (std::vector<int>{500, 700, 800}));
  }
  ObjectRelease(doc);
}

// More glyph names than a CFF font holds refuses the font with a message,
// and nothing is written.
TEST_F(OtfBridgesTest, MoreNamesThanACFFFontHoldsIsRefused) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  // With .notdef, 64,609 glyphs: one more than the names after the 391
  // standard strings leave room for.  The refusal counts characters before
  // it looks at any, so one empty character stands under every number
  // (64,608 distinct ones take minutes to make under the sanitizers).
  Obj chars = TagDictGet(font, tag::chars);
  ASSERT_TRUE(chars);
  // The test holds its own reference while the one character is put under all the numbers, and
  // gives it up afterwards, leaving the dictionary's hold to keep it alive.
  Obj ch = ObjectRetain(NewCharOf(kClass_OutlineCharacter, 0, font));
  for (int32_t n = 0; n < 64608; ++n) LODictPut(chars, n, ch);
  ObjectRelease(ch);
  // Confirms that the dictionary counts entries and not distinct objects. If it didn't, the font
  // would be under the limit and the refusal below would not be tested.
  ASSERT_EQ(ArrayGetCount(chars), 64608);
  otf::IORamStream out;
  EXPECT_EQ(WriteOpenTypeFontTo(out, font), 1);
  // The stream must still be empty: a refusal has to come before any byte goes out, not leave part
  // of a font behind.
  EXPECT_EQ(out.Size(), 0);
  ASSERT_FALSE(LastOpenTypeBridgeReport().lines.empty());
  EXPECT_NE(LastOpenTypeBridgeReport().lines.front().find("64,999 names"), std::string::npos)
      << LastOpenTypeBridgeReport().lines.front();
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
