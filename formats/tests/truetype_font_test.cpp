// TrueType::FontRead of whole fonts against fontTools' reading of them:
// character numbers and glyph names (tt_expect.py applies the reader's rules
// to fontTools' 'cmap' and 'post'), widths, kerning pairs, names, the kept
// tables' bytes, Unicode values and every character's outline segment for
// segment (tt_outlines.py: DecomposingRecordingPen raised to cubic).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <map>
#include <sstream>

#include "drawn_outline.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// Checks a whole font read by TrueType::FontRead against what two Python scripts report about the
// same file. LoadExpected turns the first script's lines into an Expected, and LoadPeerOutlines
// turns the second's drawing operations into one PeerOutline per glyph. The test then reads the
// font from memory, hands it to a document and compares it part by part. A code's glyph number
// leads from its character to the outline to compare it with. In the loops over codes and pairs
// each mismatch is counted but only the first three are printed, so a broken table does not flood
// the log.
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

// The first word of a line chooses how the rest is parsed. A word that matches no known kind is
// taken as the key of a name, so a new kind of line needs its own branch or it ends up in names.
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
      // Reading with >> stops at a blank, so a tag padded with blanks comes with underscores
      // instead: "cvt_" becomes "cvt ".
      for (char& ch : tag) ch = ch == '_' ? ' ' : ch;
      e->tables[tag] = {length, sum};
    } else {
      std::string rest;
      std::getline(l, rest);
      // getline leaves the blank after the key in place, so " DejaVu Sans" loses its first
      // character. An empty rest is kept as it is, because substr(1) of an empty string throws.
      e->names[kind] = rest.empty() ? rest : rest.substr(1);
    }
  }
  return true;
}

// Every glyph as its 'glyf' entry places it, composites decomposed by
// fontTools, quadratics raised to cubics (tt_outlines.py), with the side
// bearing and the header's xMin of a simple glyph.
using Seg = DrawnSeg;
using Contours = DrawnContours;
// lsb and xMin together give the sideways shift of a simple glyph. For other glyphs xMin stays 0
// and is not used.
struct PeerOutline {
  int32_t lsb = 0;
  bool simple = false;
  int32_t xMin = 0;
  bool skip = false;  // a contour of off-curve points only: not compared
  Contours contours;
};

// Works as a small pen: (cx, cy) is the current point and (sx, sy) the start of the contour. A
// glyph's place in the list serves as its number, since the index in the text is read but not
// used, so the glyphs must come in order from 0.
bool LoadPeerOutlines(const std::string& font, std::vector<PeerOutline>* out, std::string* error) {
  const std::string script = std::string(KIP_SOURCE_DIR) + "/formats/tests/support/tt_outlines.py";
  std::string text;
  if (!CachedOracleRun(std::string(Python()) + " " + script + " " + font, {script, font}, &text, error)) return false;
  std::istringstream in(text);
  // Keeps the decimal point a point, whatever the global locale is.
  in.imbue(std::locale::classic());
  std::string op;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  while (in >> op) {
    if (op == "g") {
      int32_t index;
      std::string xMin;
      PeerOutline g;
      in >> index >> g.lsb >> xMin;
      // A "-" in place of the number marks a glyph without an xMin of its own, which is not
      // shifted later.
      g.simple = xMin != "-";
      if (g.simple) g.xMin = std::stoi(xMin);
      out->push_back(g);
    } else if (out->empty()) {
      *error = "outline before a glyph";
      return false;
    } else if (op == "skip") {
      out->back().skip = true;
    } else if (op == "m") {
      in >> sx >> sy;
      cx = sx, cy = sy;
      out->back().contours.emplace_back();
    } else if (op == "l" || op == "c") {
      Seg s{op[0], {}};
      // A line carries one point and a cubic three, the end point last; hence 2 or 6 numbers, with
      // the end at v[0] or v[4].
      for (int k = 0; k < (op == "l" ? 2 : 6); ++k) in >> s.v[k];
      const double x = op == "l" ? s.v[0] : s.v[4], y = op == "l" ? s.v[1] : s.v[5];
      // A line to the current point is dropped, but a curve is kept even if it ends where it
      // began.
      if (op == "c" || x != cx || y != cy) out->back().contours.back().push_back(s);
      cx = x, cy = y;
    } else if (op == "z") {
      // Closes the contour with a line only if the pen is away from its start: after m 0 0, l 10
      // 0, l 10 10, the z adds a line to 0 0.
      if (cx != sx || cy != sy) out->back().contours.back().push_back({'l', {sx, sy}});
      cx = sx, cy = sy;
    }
  }
  return true;
}

// A character's outline as drawn (components followed), closing lines
// explicit, zero-length lines left out.
Contours OurContours(Obj character) { return DrawnSegments(TagDictGet(character, tag::path)); }

std::string ContoursText(const Contours& cs) {
  std::ostringstream o;
  for (const auto& c : cs) {
    o << "[";
    for (const Seg& s : c) {
      o << s.type;
      for (int k = 0; k < (s.type == 'l' ? 2 : 6); ++k) o << " " << s.v[k];
      o << "; ";
    }
    o << "]";
  }
  return o.str();
}

// An absent entry becomes "", as a std::string may not be built from a null pointer.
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
  std::vector<PeerOutline> peer;
  ASSERT_TRUE(LoadPeerOutlines(path, &peer, &error)) << error;
  // One outline for each glyph, so that a glyph number can index peer below.
  ASSERT_EQ(static_cast<int32_t>(peer.size()), e.numGlyphs);

  Obj heap = ObjectRetain(HeapOf(ReadFileBytes(path)));
  Obj font = nullptr;
  const CaughtFailure f = CatchFailure([&] { font = ObjectRetain(TrueType::FontRead(heap)); });
  // Released before the assertion, which would leave the test at once and skip it.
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
    // The counter stands after the &&, so it rises only on a mismatch. The other checks of this
    // shape rely on the same order.
    if (TagDictGetLong(ch, tag::width) != c.advance && ++wrongWidth <= 3) ADD_FAILURE() << "width of " << code;
    Obj name = PsOpGet(encoding, code);
    const std::string ours = name ? std::string(MStrView(name)) : "";
    // A "-" means that no name is expected for this code, so whatever the encoding holds is
    // accepted.
    if (c.name != "-" && ours != c.name && ++wrongName <= 3) {
      ADD_FAILURE() << "name of " << code << ": " << ours << " vs " << c.name;
    }
  }
  EXPECT_EQ(missing + wrongName + wrongWidth, 0);
  // The loop only finds characters that are missing; the count also catches extra ones.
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
    // Pair values are held as 16.16 fixed numbers: -40 units is -40 * 65536 = -2621440.
    if (Send<sel::GetPair_t>(kerning, pair.first, pair.second) != value * 65536 && ++wrongPair <= 3) {
      ADD_FAILURE() << "pair " << pair.first << " " << pair.second;
    }
  }
  EXPECT_EQ(wrongPair, 0);

  // Names and the provenance record.
  EXPECT_EQ(TagText(font, tag::FamilyName), e.names["family"]);
  std::string notice = TagText(font, tag::Notice);
  // The expected text fits on one line, so line breaks in the notice are compared as blanks.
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
  // The directory is a flat array with four words for each table. The test uses word 0 as the tag,
  // word 2 as the byte offset into the data and word 3 as the length in bytes.
  ASSERT_EQ(ArrayGetCount(directory), 4 * static_cast<int32_t>(e.tables.size()));
  for (int32_t i = 0; i < ArrayGetCount(directory); i += 4) {
    uint32_t rec[4];
    for (int k = 0; k < 4; ++k) ArrayGetAt(directory, i + k, &rec[k]);
    const std::string tag = SfntTagText(rec[0]);
    // Must come before the lookups with [], which would add an empty entry for an unknown tag.
    ASSERT_TRUE(e.tables.count(tag)) << tag;
    EXPECT_EQ(rec[3], e.tables[tag].first) << tag;
    uint32_t sum = 0;
    // The length is rounded up to whole words, so 54 bytes give 14. The sum wraps modulo 2^32.
    for (uint32_t w = 0; w < (rec[3] + 3) / 4; ++w) {
      uint32_t word = 0;
      ArrayGetAt(data, static_cast<int32_t>(rec[2] / 4 + w), &word);
      sum += word;
    }
    EXPECT_EQ(sum, e.tables[tag].second) << tag;
  }

  // Outlines: every character drawn (components followed) against its
  // glyph decomposed; a simple glyph's contours are moved by its side
  // bearing less its header's xMin (where a TrueType rasteriser places
  // them), a composite's components lie where the file places them.
  int wrongOutline = 0, untyped = 0;
  for (const auto& [code, c] : e.codes) {
    Obj ch = LODictGet(chars, code);
    // A missing character has been counted above already, so it is passed over here.
    if (!ch || c.glyph < 0 || c.glyph >= static_cast<int32_t>(peer.size())) continue;
    // A copy, because several codes may share a glyph and the shift below must not add up in peer.
    PeerOutline theirs = peer[static_cast<size_t>(c.glyph)];
    if (theirs.skip) continue;
    if (theirs.simple && theirs.lsb != theirs.xMin) {
      for (auto& contour : theirs.contours) {
        for (Seg& s : contour) {
          // Steps over the x coordinates only. With a side bearing of 50 and an xMin of 30, each x
          // moves by 20.
          for (int k = 0; k < (s.type == 'l' ? 2 : 6); k += 2) s.v[k] += theirs.lsb - theirs.xMin;
        }
      }
    }
    // Tidied: every anchor has its point type.
    if (Obj path = TagDictGet(ch, tag::path)) {
      const int32_t n = Send<sel::PathCountTriples_t>(path);
      for (int32_t i = 0; i < n; ++i) {
        PathTriple t;
        Send<sel::PathGetTriple_t>(path, i, &t);
        // One of the three type bits is enough; an anchor with none of them counts as untyped.
        if (!(t.anchor.flags & (kPointCurve | kPointTangent | kPointCorner)) && ++untyped <= 3) {
          ADD_FAILURE() << "untyped anchor " << i << " of " << code;
        }
      }
    }
    const Contours ours = OurContours(ch);
    if (!SameDrawnContours(ours, theirs.contours, 0.01)) {
      // With the variable set, each differing code is listed with its glyph, not just the first
      // three.
      if (std::getenv("KIP_OUTLINE_DEBUG")) std::printf("diff %d %d\n", code, c.glyph);
      if (++wrongOutline <= 3) {
        ADD_FAILURE() << "outline of " << code << " (glyph " << c.glyph << ")\n"
                      << ContoursText(ours) << "\n" << ContoursText(theirs.contours);
      }
    }
  }
  EXPECT_EQ(wrongOutline, 0);
  EXPECT_EQ(untyped, 0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, TrueTypeFontTest, ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf"));

}  // namespace
}  // namespace kip::testing
