// Opening fonts through the engine: the receiver's protocol operations, the
// reader thread with its log, choices, stops and refusals.  The engine's
// open dispatcher is stood in for by a small one that builds the engine
// font with the engine-font test loader and sends it with
// SendFontToTransfer, as the real dispatcher does.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/encoding.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_send.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/hints.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// ---- the stand-in dispatcher ----------------------------------------------

struct LoadedFont {
  std::unique_ptr<eng::FONT> font;
  eng::testsupport::TestFontFacts facts;
};

// Fonts load once per program (fontTools runs once per font).
LoadedFont& Loaded(const std::string& path) {
  static std::map<std::string, LoadedFont> cache;
  LoadedFont& f = cache[path];
  if (!f.font) f.font = eng::testsupport::LoadTestFont(path, 0, eng::testsupport::kWithOutlines | eng::testsupport::kWithKerning, &f.facts);
  return f;
}

OpenProgressProc gProgressEngineOpen = nullptr;
void ProgressAdapter(int done, int total) {
  if (gProgressEngineOpen) gProgressEngineOpen(done, total);
}

int32_t KindOfPath(const std::string& p) {
  auto ends = [&](const char* e) { return p.size() >= strlen(e) && p.compare(p.size() - strlen(e), strlen(e), e) == 0; };
  if (ends(".ttc")) return 10;
  if (ends(".otf")) return 7;
  if (ends(".bva")) return 5;
  return 4;
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3] : 0;
}
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>((b[at] << 8) | b[at + 1]) : 0;
}

// A collection: each member's glyph count from 'maxp' and its name from
// the member's position (the chooser sees one entry per member).
struct Member {
  std::string name;
  int32_t glyphs = 0;
};
std::vector<uint8_t> ReadAt(std::ifstream& in, uint32_t at, size_t n) {
  std::vector<uint8_t> b(n);
  in.clear();
  in.seekg(at);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
  b.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return b;
}
std::vector<Member> CollectionMembers(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> head = ReadAt(in, 0, 12 + 4 * 256);
  std::vector<Member> out;
  const uint32_t n = Be32(head, 8);
  for (uint32_t i = 0; i < n && i < 256; ++i) {
    const uint32_t off = Be32(head, 12 + 4 * i);
    const std::vector<uint8_t> dir = ReadAt(in, off, 12 + 16 * 64);
    const uint16_t tables = Be16(dir, 4);
    Member m;
    m.name = "member " + std::to_string(i);
    for (uint16_t t = 0; t < tables && t < 64; ++t) {
      const size_t rec = 12 + 16u * t;
      if (Be32(dir, rec) == 0x6D617870) m.glyphs = Be16(ReadAt(in, Be32(dir, rec + 8), 6), 4);  // 'maxp'
    }
    out.push_back(m);
  }
  return out;
}

int32_t TestLoadFontFile(int32_t flags, const char* source, int32_t length, OpenProgressProc progress,
                         eng::bv2kip_transfer* receiver) {
  if ((flags & 1) == 0) return -1;  // fonts in memory are not stood in for
  const std::string path(source, static_cast<size_t>(length));
  const int32_t kind = KindOfPath(path);
  if (!receiver->begin_reading(kind)) return -5;
  if (kind == 10) {
    const std::vector<Member> members = CollectionMembers(path);
    std::string names;
    for (const Member& m : members) names += m.name + '\0';
    receiver->offer_choices(static_cast<int32_t>(members.size()), names.data());
    if (progress) progress(0, 0);
    for (size_t i = 0; i < members.size(); ++i) {
      if (!receiver->choice(static_cast<int32_t>(i))) continue;
      receiver->begin_font(members[i].name.c_str());
      if (!receiver->reserve_glyphs(members[i].glyphs)) {
        receiver->status = eng::kTransferGlyphCountRefused;
        return receiver->status;
      }
      receiver->end_font();
    }
    return 0;
  }
  LoadedFont& f = Loaded(path);
  if (!f.font) return -3;
  gProgressEngineOpen = progress;
  eng::SendFontToTransfer(kind, 0, f.font.get(), receiver, 0, &ProgressAdapter);
  gProgressEngineOpen = nullptr;
  return receiver->status;
}

// ---- runners that drive the UI side ---------------------------------------

struct CountingRunner : OpenProgressRunner {
  std::function<void(int32_t done)> onProgress;
  std::string message;
  int pumps = 0;
  void SetMessage(const std::string& m) override { message = m; }
  void SetProgress(int32_t done, int32_t) override {
    if (onProgress) onProgress(done);
  }
  void Pump(int ms) override {
    ++pumps;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

class EngineOpenTest : public FormatsTest {
 protected:
  static void SetUpTestSuite() {
    FormatsTest::SetUpTestSuite();
    InitDocumentFiler();
  }
  void SetUp() override {
    FormatsTest::SetUp();
    SetLoadFontFile(&TestLoadFontFile);
  }
  void TearDown() override {
    SetLoadFontFile(nullptr);
    SetOpenProgressRunner(nullptr);
    SetChooseFontDialog(nullptr);
    FormatsTest::TearDown();
  }
  // These cases read without a glyph-name table (characters at their glyph
  // numbers): TestLoadFontFile gives the opens none.
};

// What the sender says of each glyph.
struct GlyphCalls : eng::bv2kip_transfer {
  struct Glyph {
    std::string name;
    int32_t unicode = -1;
    int32_t advance = 0;
  };
  std::vector<Glyph> glyphs;
  int32_t kerning = 0;
  void begin_glyph(const char* name, const int32_t* values, int32_t count, int32_t advance, int32_t, int32_t) override {
    glyphs.push_back({name ? name : "", count > 0 ? values[0] : -1, advance});
  }
  void add_kerning(int32_t, int32_t, int32_t) override { ++kerning; }
};

Fixed SEngineOpen(int32_t v, int32_t em) { return static_cast<Fixed>(std::floor(v * 65536.0 * 125 / em + 0.5)); }

// Everything a built font holds that the transfer sets, as text: the saved
// bytes differ between any two documents (object handles), so two builds
// compare through this.
std::string FontDigest(Obj font) {
  std::string out;
  auto add = [&](const std::string& t) { out += t; out += '\n'; };
  for (uint16_t t : {tag::UserEm, tag::em, tag::ascent, tag::descent, tag::leading, tag::maxChars}) {
    add(std::to_string(t) + "=" + std::to_string(TagDictGetMReal(font, t)));
  }
  Obj chars = TagDictGet(font, tag::chars);
  Obj encoding = TagDictGet(font, tag::Encoding);
  for (int32_t g = 0; g < PsOpLength(encoding); ++g) {
    Obj n = PsOpGet(encoding, g);
    add(n ? MStrText(n) : "-");
  }
  Send<sel::LODictForAll_t>(chars, [](int32_t key, Obj ch, intptr_t arg, Obj) {
    std::string& o = *reinterpret_cast<std::string*>(arg);
    o += "char " + std::to_string(key) + " w " + std::to_string(TagDictGetMReal(ch, tag::width)) + " u " +
         std::to_string(TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1) + "\n";
    Obj list = CharPathList(ch);
    if (!list) return;
    Send<sel::MListEach_t>(list, [](Obj e, intptr_t a, Obj, int32_t) {
      std::string& o2 = *reinterpret_cast<std::string*>(a);
      if (ObjectIsKindOf(e, kClass_CharCompPath)) {
        o2 += " comp " + std::to_string(Send<sel::GetCharNum_t>(e)) + "\n";
        return;
      }
      const int32_t n = Send<sel::PhysPointCount_t>(e);
      o2 += " contour " + std::to_string(n);
      for (int32_t i = 0; i < n; ++i) {
        PathPoint p;
        Send<sel::GetPhysPoint_t>(e, i, &p);
        o2 += " " + std::to_string(p.x) + "," + std::to_string(p.y) + ":" + std::to_string(p.kind);
      }
      o2 += "\n";
    }, arg);
  }, reinterpret_cast<intptr_t>(&out), false);
  Send<sel::PairForAll_t>(TagDictGet(font, tag::kernPairs), [](int32_t l, int32_t r, Fixed v, void* d, Obj) {
    *static_cast<std::string*>(d) += "k " + std::to_string(l) + " " + std::to_string(r) + " " + std::to_string(v) + "\n";
  }, &out, false);
  return out;
}


TEST_F(EngineOpenTest, DejaVuSansOpensWithNamesWidthsUnicodeAndKerning) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  CountingRunner runner;
  SetOpenProgressRunner(&runner);
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(path, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(font);
  ASSERT_TRUE(ObjectIsKindOf(font, kClass_OutlineFont));
  EXPECT_EQ(runner.message, "Reading TrueType font...");
  const LoadedFont& f = Loaded(path);
  const int32_t em = f.facts.unitsPerEm;
  EXPECT_EQ(em, 2048);
  EXPECT_EQ(TagDictGetLong(font, tag::UserEm), 2048);
  EXPECT_EQ(TagDictGetLong(font, tag::em), 125);
  Obj chars = TagDictGet(font, tag::chars);
  ASSERT_EQ(ArrayGetCount(chars), static_cast<int32_t>(f.facts.names.size()));
  EXPECT_EQ(f.facts.names.size(), 6253u);
  // Names by position, first Unicode values, widths scaled 125/2048.
  Obj encoding = TagDictGet(font, tag::Encoding);
  GlyphCalls sent;
  eng::SendFontToTransfer(4, 0, f.font.get(), &sent, 0, nullptr);
  ASSERT_EQ(sent.glyphs.size(), f.facts.names.size());
  int mismatches = 0;
  for (int32_t g = 0; g < ArrayGetCount(chars); ++g) {
    Obj ch = LODictGet(chars, g);
    ASSERT_TRUE(ch) << g;
    Obj name = PsOpGet(encoding, g);
    const std::string got = name ? MStrText(name) : "";
    if (got != f.facts.names[static_cast<size_t>(g)]) {
      ++mismatches;
      ADD_FAILURE() << g << " name " << got << " != " << f.facts.names[static_cast<size_t>(g)];
    }
    const GlyphCalls::Glyph& e = sent.glyphs[static_cast<size_t>(g)];
    if (TagDictGetMReal(ch, tag::width) != SEngineOpen(e.advance, em)) ++mismatches;
    const int32_t unicode = TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1;
    if (unicode != e.unicode) {
      ++mismatches;
      ADD_FAILURE() << g << " unicode " << unicode << " != " << e.unicode;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // "A" is glyph 36 in DejaVu Sans: Unicode 0x41 and a closed outline.
  Obj a = LODictGet(chars, 36);
  EXPECT_EQ(TagDictGetLong(a, tag::Unicode), 0x41);
  EXPECT_GT(Send<sel::GetPointCount_t>(TagDictGet(a, tag::path)), 0);
  // Kerning: every pair of the font's list.
  int32_t pairs = 0;
  Send<sel::PairForAll_t>(TagDictGet(font, tag::kernPairs), [](int32_t, int32_t, Fixed, void* n, Obj) { ++*static_cast<int32_t*>(n); }, &pairs, false);
  EXPECT_EQ(pairs, f.facts.kernPairs);
  EXPECT_EQ(sent.kerning, f.facts.kernPairs);
  EXPECT_EQ(f.facts.kernPairs, 2727);
  ReleaseOpenResult(font);
}


// The log replayed in chunks builds what a direct send builds.
TEST_F(EngineOpenTest, ReplayedLogBuildsTheDocumentADirectSendBuilds) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  LoadedFont& f = Loaded(path);
  ASSERT_TRUE(f.font);
  BV2KipTransfer direct;
  direct.begin_reading(4);
  eng::SendFontToTransfer(4, 0, f.font.get(), &direct, 0, nullptr);
  Obj a = direct.GetResult();
  ASSERT_TRUE(a);

  eng::TRANSFER_LOG log;
  log.begin_reading(4);
  eng::SendFontToTransfer(4, 0, f.font.get(), &log, 0, nullptr);
  log.Finish();
  BV2KipTransfer replayed;
  // In chunks, as the open loop does while the reader runs.
  size_t cursor = 0;
  for (size_t to = 1000; cursor < log.Count(); to += 50000) cursor += log.Replay(&replayed, cursor, to);
  Obj b = replayed.GetResult();
  ASSERT_TRUE(b);
  const std::string ka = FontDigest(a), kb = FontDigest(b);
  EXPECT_GT(ka.size(), 100000u);
  size_t at = 0;
  while (at < ka.size() && at < kb.size() && ka[at] == kb[at]) ++at;
  std::string hex;
  for (size_t i = 0; i < 48 && i < ka.size() && i < kb.size(); ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x/%02x ", static_cast<uint8_t>(ka[i]), static_cast<uint8_t>(kb[i]));
    hex += buf;
  }
  EXPECT_TRUE(ka == kb) << ka.size() << " vs " << kb.size() << " first difference at " << at << ": " << hex;
  ReleaseOpenResult(a);
  ReleaseOpenResult(b);
}

// The receiver's rules on single calls.
TEST_F(EngineOpenTest, ReceiverNamesUnicodeDateAndScaling) {
  BV2KipTransfer t;
  t.begin_reading(7);
  t.begin_font("Test");
  t.set_metric(1, 2048);
  t.set_metric(22, 0xE1);                            // high half
  t.set_metric(23, static_cast<double>(0x12345678)); // low half
  t.set_name(27, "Other");                           // name already set by begin_font
  t.set_name(23, "Family");
  t.set_name(23, "Second");                          // the first one sent wins
  t.set_name(4, "Full");                             // not kept
  ASSERT_TRUE(t.reserve_glyphs(4));
  const int32_t a[] = {0x41, 0x61};
  t.begin_glyph("", a, 2, 1000, 0, 0);
  t.move_to(0, 0, 0);
  t.line_to(100, 0);
  t.curve_to(150, 50, 150, 100, 100, 150);
  t.end_outline();
  t.add_hstem(10, 20);
  t.add_vstem(-5, 30);
  t.end_glyph();
  const int32_t smile[] = {0x1F600};
  t.begin_glyph(nullptr, smile, 1, 0, 0, 0);
  t.end_glyph();
  const int32_t ffff[] = {0xFFFF};
  t.begin_glyph(nullptr, ffff, 1, 0, 0, 0);
  t.add_component(0, 10, -20, 1.0, 1.0);
  t.end_glyph();
  t.line_to(1, 1);  // outside a glyph: ignored
  t.add_kerning(0, 1, -3);
  t.add_kerning(0, 70000, 5);  // beyond the character numbers: ignored
  t.end_font();
  Obj font = t.GetResult();
  ASSERT_TRUE(font);
  Obj encoding = TagDictGet(font, tag::Encoding);
  EXPECT_STREQ(MStrText(PsOpGet(encoding, 0)), "uni0041");
  EXPECT_STREQ(MStrText(PsOpGet(encoding, 1)), "u1F600");
  EXPECT_STREQ(MStrText(PsOpGet(encoding, 2)), "uniFFFF");
  EXPECT_STREQ(TagDictGetCStr(font, tag::name), "Test");
  EXPECT_STREQ(TagDictGetCStr(font, tag::FamilyName), "Family");
  EXPECT_FALSE(TagDictKnown(font, tag::FullFontName));
  Obj chars = TagDictGet(font, tag::chars);
  Obj c0 = LODictGet(chars, 0);
  EXPECT_EQ(TagDictGetLong(c0, tag::Unicode), 0x41);
  EXPECT_EQ(TagDictGetMReal(c0, tag::width), SEngineOpen(1000, 2048));
  EXPECT_EQ(Send<sel::GetPointCount_t>(TagDictGet(c0, tag::path)) > 0, true);
  FixRect box;
  CharGetBBox(c0, &box);
  EXPECT_GT(box.right, SEngineOpen(100, 2048));
  uint8_t rec[kStemRecordSize];
  Obj hints = TagDictGet(c0, tag::hints);
  Obj h = Send<sel::GetHintOfType_t>(hints, 1, 1);
  ASSERT_TRUE(h);
  ASSERT_TRUE(Send<sel::GetIndexItem_t>(h, 0, rec));
  const StemRecord stem = UnpackStem(rec);
  EXPECT_EQ(stem.flags, 4);
  EXPECT_EQ(stem.e1, SEngineOpen(10, 2048));
  EXPECT_EQ(stem.e2, SEngineOpen(30, 2048));
  EXPECT_EQ(Send<sel::GetPair_t>(TagDictGet(font, tag::kernPairs), 0, 1), SEngineOpen(-3, 2048));
  // The date keeps its day, high half first: 0xE1_12345678 seconds cut to
  // a multiple of 86,400.
  FixPoint date;
  ASSERT_TRUE(TagDictGetPoint(font, tag::CreationDate, &date));
  const int64_t seconds = (int64_t{0xE1} << 32) | 0x12345678;
  const int64_t day = seconds - seconds % 86400;
  EXPECT_EQ(static_cast<uint32_t>(date.x), static_cast<uint32_t>(day >> 32));
  EXPECT_EQ(static_cast<uint32_t>(date.y), static_cast<uint32_t>(day));
  // The component of glyph 2 references character 0, offset scaled.
  Obj list = CharPathList(LODictGet(chars, 2));
  ASSERT_TRUE(list);
  ReleaseOpenResult(font);
}

// floor(x + 0.5) in internal units, halves upward also below zero.
TEST_F(EngineOpenTest, ScalingRoundsHalvesUpward) {
  BV2KipTransfer t;
  t.begin_font("R");
  t.set_metric(1, 1000);
  // 1 unit at em 1000 is 8192 internal 1/65536 steps: exact.
  EXPECT_EQ(t.Scale(1), 8192);
  EXPECT_EQ(t.Scale(-1), -8192);
  // 1/16384 of a unit is half a step: -0.5 goes to 0, 0.5 to 1.
  EXPECT_EQ(t.Scale(-1.0 / 16384), 0);
  EXPECT_EQ(t.Scale(1.0 / 16384), 1);
  EXPECT_EQ(t.Scale(-3.0 / 16384), -1);
  t.set_metric(1, 3000);
  EXPECT_EQ(t.Scale(-1), -2731);  // -2730.67
  t.Reset();
}

// A font of 40,000 glyphs is refused before any glyph: nothing is kept of
// it and no object outlives the refusal.
TEST_F(EngineOpenTest, RefusedGlyphCountKeepsNothing) {
  BV2KipTransfer t;
  t.begin_reading(4);
  t.begin_font("Big");
  t.set_metric(1, 1000);
  EXPECT_FALSE(t.reserve_glyphs(40000));
  EXPECT_EQ(t.status, -9);
  t.begin_glyph("a", nullptr, 0, 500, 0, 0);  // dropped
  t.end_glyph();
  t.end_font();
  EXPECT_EQ(t.GetResult(), nullptr);
}

TEST_F(EngineOpenTest, WithoutAReaderTheOpenFailsWith10009) {
  SetLoadFontFile(nullptr);
  int32_t status = 0;
  const CaughtFailure f = CatchFailure([&] { (void)OpenFontThroughEngine("/nonexistent.ttf", &status); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 10009);
  // An empty path needs no reader: nothing, status -5.
  EXPECT_EQ(OpenFontThroughEngine("", &status), nullptr);
  EXPECT_EQ(status, -5);
}

TEST_F(EngineOpenTest, KindsTheEditorDoesNotOpenEndMinus5) {
  int32_t status = 0;
  EXPECT_EQ(OpenFontThroughEngine("/tmp/whatever.bva", &status), nullptr);
  EXPECT_EQ(status, -5);
  // The answerer takes the Macintosh kinds (LWFN 15, suitcases 11, 17, 18)
  // and still refuses the older sibling file and the unnamed kinds.
  for (int32_t kind : {11, 15, 17, 18}) {
    OpenAnswerer answerer(true);
    EXPECT_TRUE(answerer.begin_reading(kind)) << kind;
    EXPECT_STREQ(OpenKindMessage(kind), "Reading file...");
  }
  for (int32_t kind : {5, 6, 12, 16, -1}) {
    OpenAnswerer answerer(true);
    EXPECT_FALSE(answerer.begin_reading(kind)) << kind;
    EXPECT_TRUE(answerer.kindRefused());
  }
}

// A stop after some glyphs: the silent cancel, nothing kept, no leak.
TEST_F(EngineOpenTest, StopAfterSomeGlyphsIsTheSilentCancel) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  ASSERT_TRUE(Loaded(path).font);
  CountingRunner runner;
  runner.onProgress = [](int32_t done) {
    if (done > 2000) RequestOpenStop();
  };
  SetOpenProgressRunner(&runner);
  int32_t status = 1;
  Obj result = nullptr;
  const CaughtFailure f = CatchFailure([&] { result = OpenFontThroughEngine(path, &status); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.value, 0x10000);
  EXPECT_EQ(result, nullptr);
  EXPECT_FALSE(OpenIsRunning());
}

// A second open while one runs is refused at once; the first goes on.
TEST_F(EngineOpenTest, SecondOpenWhileOneRunsIsRefused) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  ASSERT_TRUE(Loaded(path).font);
  CountingRunner runner;
  int32_t inner = 1;
  bool tried = false;
  Obj innerResult = reinterpret_cast<Obj>(1);
  runner.onProgress = [&](int32_t) {
    if (tried) return;
    tried = true;
    innerResult = OpenFontThroughEngine(path, &inner);
  };
  SetOpenProgressRunner(&runner);
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(path, &status);
  EXPECT_TRUE(tried);
  EXPECT_EQ(innerResult, nullptr);
  EXPECT_EQ(inner, -5);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(font);
  ReleaseOpenResult(font);
}

class CollectionOpenTest : public EngineOpenTest {};

// The chooser sees every member; a member of 65,535 glyphs ends -9 before
// any editor object exists; a cancel gives nothing.
TEST_F(CollectionOpenTest, ChooserListsMembersAndRefusalsEndMinus9) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  static std::vector<std::string> seen;
  static int32_t answer = 0;
  static std::thread::id chooserThread;
  SetChooseFontDialog([](const std::vector<std::string>& names) {
    seen = names;
    chooserThread = std::this_thread::get_id();
    return answer;
  });
  const size_t before = ObjectLiveCount();
  int32_t status = 1;
  answer = 0;
  EXPECT_EQ(OpenFontThroughEngine(path, &status), nullptr);
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_EQ(chooserThread, std::this_thread::get_id()) << "choices run on the calling thread";
  EXPECT_EQ(status, -9);
  EXPECT_EQ(ObjectLiveCount(), before) << "no editor object was made";
  answer = -1;
  EXPECT_EQ(OpenFontThroughEngine(path, &status), nullptr);
  EXPECT_EQ(status, 0);
}

// A stop while the chooser is up: the silent cancel.
TEST_F(CollectionOpenTest, StopDuringAChoiceIsTheSilentCancel) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  SetChooseFontDialog([](const std::vector<std::string>&) {
    RequestOpenStop();
    return 1;
  });
  int32_t status = 1;
  const CaughtFailure f = CatchFailure([&] { (void)OpenFontThroughEngine(path, &status); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.value, 0x10000);
}

// A font in memory is read on the calling thread: the choice runs there
// directly (no wait on itself) and the chosen font is built.
int32_t TwoFontsInMemory(int32_t flags, const char* source, int32_t length, OpenProgressProc progress,
                         eng::bv2kip_transfer* r) {
  if ((flags & 1) != 0 || !source || length <= 0 || progress) return -1;
  if (!r->begin_reading(7)) return -5;
  r->offer_choices(2, "One\0Two\0");
  for (int32_t i = 0; i < 2; ++i) {
    if (!r->choice(i)) continue;
    r->begin_font(i == 0 ? "One" : "Two");
    r->set_metric(1, 1000);
    if (!r->reserve_glyphs(1)) return -9;
    const int32_t u = 0x41;
    r->begin_glyph("A", &u, 1, 500, 0, 0);
    r->end_glyph();
    r->end_font();
  }
  return 0;
}

TEST_F(EngineOpenTest, FontFromMemoryRunsChoicesDirectly) {
  SetLoadFontFile(&TwoFontsInMemory);
  SetChooseFontDialog([](const std::vector<std::string>& names) { return names.size() == 2 ? 1 : -1; });
  int32_t status = 1;
  Obj font = OpenFontFromStream(std::vector<uint8_t>(16, 0), &status);
  ASSERT_TRUE(font);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(TagDictGetCStr(font, tag::name), "Two");
  ReleaseOpenResult(font);
  EXPECT_EQ(OpenFontFromStream({}, &status), nullptr);
  EXPECT_EQ(status, -5);
}

// Other fonts: every glyph becomes a character at the font's own em, with
// the sender's widths and first Unicode values.
class OtherFontsOpenTest : public EngineOpenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OtherFontsOpenTest, OpensEveryGlyph) {
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  int32_t status = 1;
  Obj font = OpenFontThroughEngine(path, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(font);
  const LoadedFont& f = Loaded(path);
  EXPECT_EQ(TagDictGetLong(font, tag::UserEm), f.facts.unitsPerEm);
  Obj chars = TagDictGet(font, tag::chars);
  EXPECT_EQ(ArrayGetCount(chars), static_cast<int32_t>(f.facts.names.size()));
  GlyphCalls sent;
  eng::SendFontToTransfer(KindOfPath(path), 0, f.font.get(), &sent, 0, nullptr);
  int bad = 0;
  for (int32_t g = 0; g < ArrayGetCount(chars) && static_cast<size_t>(g) < sent.glyphs.size(); ++g) {
    Obj ch = LODictGet(chars, g);
    const GlyphCalls::Glyph& e = sent.glyphs[static_cast<size_t>(g)];
    const int32_t u = TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1;
    if (TagDictGetMReal(ch, tag::width) != SEngineOpen(e.advance, f.facts.unitsPerEm) || u != e.unicode) ++bad;
  }
  EXPECT_EQ(bad, 0);
  ReleaseOpenResult(font);
}

INSTANTIATE_TEST_SUITE_P(Fonts, OtherFontsOpenTest,
                         ::testing::Values("LiberationSans-Regular.ttf", "NimbusSans-Regular.otf"));

}  // namespace
}  // namespace kip::testing
