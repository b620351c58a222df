// 'fvar' and 'gvar' on a two-axis fontTools fixture (data/variations.ttf,
// made by data/variations_fixture.py): the axes become FONT axes, and each
// corner master of a quadratic FONT equals fontTools' instancer at that
// normalized corner within a unit, advance widths included.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/opentype/variations.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf_converter.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

const std::string kFont = KIP_TEST_DATA_DIR "/variations.ttf";

struct Variable {
  std::unique_ptr<TTF_CONVERTER> converter;
  std::unique_ptr<FONT> font;
  std::unique_ptr<TTF_FILE_BUFFERED> stream;
  OTF_FONT otf;

  Variable() {
    converter = std::make_unique<TTF_CONVERTER>(kFont.c_str());
    FONT* raw = nullptr;
    EXPECT_EQ(converter->Convert(&raw, 0), 0);
    font.reset(raw);
    stream = std::make_unique<TTF_FILE_BUFFERED>(kFont.c_str(), kOpenRead);
    otf.source = stream.get();
    otf.ReadDirectory();
  }
  template <typename T>
  std::unique_ptr<T> Table(const char* tag) {
    auto table = std::make_unique<T>();
    const OTF_TABLE* entry = otf.FindTable(tag);
    EXPECT_NE(entry, nullptr) << tag;
    if (entry != nullptr) {
      table->offset = entry->offset;
      table->length = entry->length;
    }
    table->owner = &otf;
    table->font = font.get();
    return table;
  }
};

TEST(Variations, CornerMastersMatchFontToolsInstancer) {
  if (!::kip::testing::HavePythonModule("fontTools")) {
    if (::kip::testing::OraclesRequired()) FAIL() << "fontTools is missing";
    GTEST_SKIP();
  }
  Variable v;
  ASSERT_NE(v.font, nullptr);
  auto fvar = v.Table<FVAR_TABLE>("fvar");
  fvar->Read(nullptr);
  EXPECT_EQ(fvar->axisCount, 2);
  ASSERT_EQ(v.font->MasterCount(), 4);
  EXPECT_DOUBLE_EQ(v.font->info.blend.weightsX[3], 0.25);
  auto gvar = v.Table<GVAR_TABLE>("gvar");
  gvar->pointMaps = &v.converter->pointMaps;
  gvar->Read(nullptr);
  // The tuple at weight -1 is not a corner: skipped and counted.
  EXPECT_EQ(gvar->skippedTuples, 1);

  const std::string script = KIP_TEST_DATA_DIR "/variations_fixture.py";
  std::string text, error;
  ASSERT_TRUE(::kip::testing::CachedOracleRun(
      std::string(::kip::testing::Python()) + " " + script + " corners " + kFont, {script, kFont}, &text, &error))
      << error;
  std::istringstream lines(text);
  int compared = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line.substr(2));
    int mask = 0, gid = 0, advance = 0;
    in >> mask >> gid >> advance;
    const GLYPH* glyph = v.font->GetGlyph(gid);
    ASSERT_NE(glyph, nullptr);
    EXPECT_NEAR(glyph->Metrics(mask).x, advance, 1) << "master " << mask << " glyph " << gid;
    const TTPointMap& map = v.converter->pointMaps[static_cast<size_t>(gid)];
    int p = 0;
    for (std::string item; in >> item; ++p) {
      int x = 0, y = 0;
      std::sscanf(item.c_str(), "%d,%d", &x, &y);
      ASSERT_LT(static_cast<size_t>(p), map.nodeOfPoint.size());
      const NODE* node = glyph->GetNode(map.nodeOfPoint[static_cast<size_t>(p)]);
      const SPOINT ours = *node->PointAt(glyph->Masters(), mask, 0);
      EXPECT_NEAR(ours.x, x, 1) << "master " << mask << " glyph " << gid << " point " << p;
      EXPECT_NEAR(ours.y, y, 1) << "master " << mask << " glyph " << gid << " point " << p;
      ++compared;
    }
  }
  EXPECT_GT(compared, 4 * 200);
}

TEST(Variations, RefusesWhatTheFontCannotTake) {
  Variable v;
  // No axes added: the gvar's two axes do not match the FONT's none.
  auto gvar = v.Table<GVAR_TABLE>("gvar");
  try {
    gvar->Read(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kErrAxisCount);
  }
  GVAR_TABLE orphan;
  try {
    orphan.Read(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kErrNoOwnerFont);
  }
  auto fvar = v.Table<FVAR_TABLE>("fvar");
  fvar->font = nullptr;
  try {
    fvar->Read(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), kErrNoTargetFont);
  }
  // Fresh tables hold nothing.
  GVAR_TABLE fresh;
  EXPECT_EQ(fresh.font, nullptr);
  EXPECT_TRUE(fresh.masterOfTuple.empty());
  EXPECT_TRUE(fresh.sharedTuples.empty());
  EXPECT_EQ(FVAR_TABLE().axisCount, 0);
}

// A 'gvar' of no axes with a shared tuple, in a font without 'fvar': the
// tuple names no corner, and nothing is taken from the empty tuple list.
TEST(Variations, NoAxesWithASharedTuple) {
  Variable v;
  const OTF_TABLE* entry = v.otf.FindTable("gvar");
  ASSERT_NE(entry, nullptr);
  std::ifstream file(kFont, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t at = static_cast<size_t>(entry->offset);
  ASSERT_LE(at + 20, bytes.size());
  bytes[at + 4] = 0, bytes[at + 5] = 0;  // axisCount
  bytes[at + 6] = 0, bytes[at + 7] = 1;  // sharedTupleCount
  TTF_FILE_RAM ram(bytes.data(), static_cast<int64_t>(bytes.size()));
  OTF_FONT otf;
  otf.source = &ram;
  otf.ReadDirectory();
  GVAR_TABLE gvar;
  gvar.owner = &otf;
  gvar.offset = entry->offset;
  gvar.length = entry->length;
  gvar.font = v.font.get();
  try {
    gvar.Read(nullptr);
  } catch (const Error&) {
    // The glyphs' tuples may be refused; the shared ones are read first.
  }
  EXPECT_TRUE(gvar.sharedTuples.empty());
  EXPECT_EQ(gvar.masterOfTuple, std::vector<int32_t>{-1});
}

}  // namespace
}  // namespace eng
