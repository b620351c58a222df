// TrueType::FontRead of whole fonts against fontTools' reading of them:
// character numbers and glyph names (tt_expect.py applies the reader's rules
// to fontTools' 'cmap' and 'post'), widths, kerning pairs, names, the kept
// tables' bytes, Unicode values and outline extremes
// (core/model's decomposed_segments.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "drawn_outline.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

struct Expected {
  struct Code {
    int32_t glyph, advance;
    std::string name;
  };
  int32_t numGlyphs = 0;
  std::map<int32_t, Code> codes;
  std::map<int32_t, int32_t> unicode;
  std::map<std::pair<int32_t, int32_t>, int32_t> kern;
  std::map<std::string, std::string> names;
  std::map<std::string, std::pair<uint32_t, uint32_t>> tables;
};

bool LoadExpected(const std::string& font, Expected* e, std::string* error) {
  const std::string script = std::string(KIP_SOURCE_DIR) + "/formats/tests/support/tt_expect.py";
  std::string text;
  if (!CachedOracleRun(std::string(Python()) + " " + script + " " + font, {script, font}, &text, error)) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "numglyphs") {
      l >> e->numGlyphs;
    } else if (kind == "code") {
      int32_t code;
      Expected::Code c;
      l >> code >> c.glyph >> c.advance >> c.name;
      e->codes[code] = c;
    } else if (kind == "unicode") {
      int32_t code, value;
      l >> code >> value;
      e->unicode[code] = value;
    } else if (kind == "kern") {
      int32_t a, b, v;
      l >> a >> b >> v;
      e->kern[{a, b}] = v;
    } else if (kind == "table") {
      std::string tag;
      uint32_t length, sum;
      l >> tag >> length >> sum;
      for (char& ch : tag) ch = ch == '_' ? ' ' : ch;
      e->tables[tag] = {length, sum};
    } else {
      std::string rest;
      std::getline(l, rest);
      e->names[kind] = rest.empty() ? rest : rest.substr(1);
    }
  }
  return true;
}

// Per glyph name: the extremes of the on-curve points fontTools'
// DecomposingRecordingPen draws.
struct Extremes {
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  bool any = false;
  bool skip = false;  // a contour of off-curve points only: not compared
  void see(double x, double y) {
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    any = true;
  }
};
bool LoadPeerExtremes(const std::string& font, std::map<int32_t, Extremes>* out, std::string* error) {
  const std::string script = std::string(KIP_SOURCE_DIR) + "/core/model/tests/support/decomposed_segments.py";
  std::string text;
  if (!CachedOracleRun(std::string(Python()) + " " + script + " " + font + " 0", {script, font}, &text, error)) {
    return false;
  }
  std::istringstream in(text);
  std::string line;
  int32_t glyph = -1;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind, op;
    l >> kind;
    if (kind == "g") {
      ++glyph;
    } else if (kind == "s") {
      l >> op;
      if (op == "skip") (*out)[glyph].skip = true;
      std::vector<double> v;
      double d;
      while (l >> d) v.push_back(d);
      if (v.size() >= 2) (*out)[glyph].see(v[v.size() - 2], v[v.size() - 1]);
    }
  }
  return true;
}

Extremes OurExtremes(Obj ch) {
  Extremes e;
  Obj path = TagDictGet(ch, tag::path);
  if (!path) return e;
  for (const auto& contour : DrawnPoints(path, 1.0)) {
    for (const DrawnPoint& p : contour) {
      if (p.kind == 0) e.see(p.x, p.y);
    }
  }
  return e;
}

std::string TagText(Obj dict, uint16_t t) {
  const char* s = TagDictGetCStr(dict, t);
  return s ? s : "";
}

class TrueTypeFontTest : public FormatsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrueTypeFontTest, FontReadAgainstFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  Expected e;
  std::string error;
  ASSERT_TRUE(LoadExpected(path, &e, &error)) << error;
  std::map<int32_t, Extremes> peer;
  ASSERT_TRUE(LoadPeerExtremes(path, &peer, &error)) << error;

  Obj heap = ObjectRetain(HeapOf(ReadFileBytes(path)));
  Obj font = nullptr;
  const CaughtFailure f = CatchFailure([&] { font = ObjectRetain(TrueType::FontRead(heap)); });
  ObjectRelease(heap);
  ASSERT_FALSE(f.failed) << f.code << " " << f.value;
  // The document owns the font from here.
  HeldRef doc(NewDocument(font));
  ObjectRelease(font);

  // Character numbers, names and widths.
  Obj chars = TagDictGet(font, tag::chars);
  Obj encoding = TagDictGet(font, tag::Encoding);
  int wrongName = 0, wrongWidth = 0, missing = 0;
  for (const auto& [code, c] : e.codes) {
    Obj ch = LODictGet(chars, code);
    if (!ch) {
      if (++missing <= 3) ADD_FAILURE() << "no character " << code;
      continue;
    }
    if (TagDictGetLong(ch, tag::width) != c.advance && ++wrongWidth <= 3) ADD_FAILURE() << "width of " << code;
    Obj name = PsOpGet(encoding, code);
    const std::string ours = name ? std::string(MStrView(name)) : "";
    if (c.name != "-" && ours != c.name && ++wrongName <= 3) {
      ADD_FAILURE() << "name of " << code << ": " << ours << " vs " << c.name;
    }
  }
  EXPECT_EQ(missing + wrongName + wrongWidth, 0);
  EXPECT_EQ(Send<sel::DictGetCount_t>(chars), static_cast<int32_t>(e.codes.size()));

  // Unicode values of the format 4 pass.
  int wrongUnicode = 0;
  for (const auto& [code, value] : e.unicode) {
    const int32_t ours = FontCharUnicode(font, code);
    if (ours != value && ++wrongUnicode <= 3) ADD_FAILURE() << "Unicode of " << code << ": " << ours << " vs " << value;
  }
  EXPECT_EQ(wrongUnicode, 0);

  // Kerning.
  Obj kerning = TagDictGet(font, tag::kernPairs);
  ASSERT_NE(kerning, nullptr);
  EXPECT_EQ(KerningPairCount(kerning), static_cast<int32_t>(e.kern.size()));
  int wrongPair = 0;
  for (const auto& [pair, value] : e.kern) {
    if (Send<sel::GetPair_t>(kerning, pair.first, pair.second) != value * 65536 && ++wrongPair <= 3) {
      ADD_FAILURE() << "pair " << pair.first << " " << pair.second;
    }
  }
  EXPECT_EQ(wrongPair, 0);

  // Names and the provenance record.
  EXPECT_EQ(TagText(font, tag::FamilyName), e.names["family"]);
  std::string notice = TagText(font, tag::Notice);
  std::replace(notice.begin(), notice.end(), '\n', ' ');
  EXPECT_EQ(notice, e.names["notice"]);
  EXPECT_EQ(TagText(font, tag::name), e.names["fullname"]);
  Obj trail = TagDictGet(font, tag::NoticeTrail);
  ASSERT_NE(trail, nullptr);
  EXPECT_EQ(ArrayGetCount(trail), 1);

  // Kept tables, with their bytes.
  Obj directory = TagDictGet(font, tag::TrueTypeTagTable);
  Obj data = TagDictGet(font, tag::TrueTypeTables);
  ASSERT_NE(directory, nullptr);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(ArrayGetCount(directory), 4 * static_cast<int32_t>(e.tables.size()));
  for (int32_t i = 0; i < ArrayGetCount(directory); i += 4) {
    uint32_t rec[4];
    for (int k = 0; k < 4; ++k) ArrayGetAt(directory, i + k, &rec[k]);
    const std::string tag = SfntTagText(rec[0]);
    ASSERT_TRUE(e.tables.count(tag)) << tag;
    EXPECT_EQ(rec[3], e.tables[tag].first) << tag;
    uint32_t sum = 0;
    for (uint32_t w = 0; w < (rec[3] + 3) / 4; ++w) {
      uint32_t word = 0;
      ArrayGetAt(data, static_cast<int32_t>(rec[2] / 4 + w), &word);
      sum += word;
    }
    EXPECT_EQ(sum, e.tables[tag].second) << tag;
  }

  // Outlines: the extremes of the anchors, as fontTools draws each glyph
  // decomposed (x up to the move to the side bearing).
  int wrongOutline = 0;
  for (const auto& [code, c] : e.codes) {
    Obj ch = LODictGet(chars, code);
    if (!ch) continue;
    const Extremes ours = OurExtremes(ch);
    const Extremes& theirs = peer[c.glyph];
    if (theirs.skip) continue;
    if (ours.any != theirs.any) {
      if (++wrongOutline <= 3) ADD_FAILURE() << "outline presence of " << code;
      continue;
    }
    if (!ours.any) continue;
    const bool same = std::fabs(ours.minY - theirs.minY) <= 1 && std::fabs(ours.maxY - theirs.maxY) <= 1 &&
                      std::fabs((ours.maxX - ours.minX) - (theirs.maxX - theirs.minX)) <= 1;
    if (!same && ++wrongOutline <= 3) {
      ADD_FAILURE() << "outline of " << code << " (glyph " << c.glyph << "): " << ours.minX << " " << ours.minY << " "
                    << ours.maxX << " " << ours.maxY << " vs " << theirs.minX << " " << theirs.minY << " "
                    << theirs.maxX << " " << theirs.maxY;
    }
  }
  EXPECT_EQ(wrongOutline, 0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, TrueTypeFontTest, ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf"));

}  // namespace
}  // namespace kip::testing
