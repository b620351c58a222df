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

OpenProgressProc gProgress = nullptr;
void ProgressAdapter(int done, int total) {
  if (gProgress) gProgress(done, total);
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
std::vector<Member> CollectionMembers(const std::string& path) {
  const std::vector<uint8_t> b = ReadFileBytes(path);
  std::vector<Member> out;
  const uint32_t n = Be32(b, 8);
  for (uint32_t i = 0; i < n && i < 256; ++i) {
    const uint32_t off = Be32(b, 12 + 4 * i);
    const uint16_t tables = Be16(b, off + 4);
    Member m;
    m.name = "member " + std::to_string(i);
    for (uint16_t t = 0; t < tables; ++t) {
      const size_t rec = off + 12 + 16u * t;
      if (Be32(b, rec) == 0x6D617870) m.glyphs = Be16(b, Be32(b, rec + 8) + 4);  // 'maxp'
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
  gProgress = progress;
  eng::SendFontToTransfer(kind, 0, f.font.get(), receiver, 0, &ProgressAdapter);
  gProgress = nullptr;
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

Fixed S(int32_t v, int32_t em) { return static_cast<Fixed>(std::floor(v * 65536.0 * 125 / em + 0.5)); }

std::string KipBytes(Obj font) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  FontRW::FontWrite(TagDictGet(font, tag::document), heap, 0);
  std::string s(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
  ObjectRelease(heap);
  return s;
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
    if (TagDictGetMReal(ch, tag::width) != S(e.advance, em)) ++mismatches;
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
  Send<sel::PairForAll_t>(TagDictGet(font, tag::kernPairs), [](int32_t, int32_t, Fixed, void* n, Obj) { ++*static_cast<int32_t*>(n); }, &pairs);
  EXPECT_EQ(pairs, f.facts.kernPairs);
  EXPECT_EQ(sent.kerning, f.facts.kernPairs);
  EXPECT_EQ(f.facts.kernPairs, 2727);
  ReleaseOpenResult(font);
}

}  // namespace
}  // namespace kip::testing
