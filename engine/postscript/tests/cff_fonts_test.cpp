// Whole fonts through the CFF reader against fontTools' cffLib: the 35
// OpenType fonts of fonts-urw-base35 and the 73 of fonts-lmodern (names,
// advances = hmtx, Top DICT and normalised Private values, every glyph's
// segments, stems and replacement program), and member 0 of the Noto CJK
// collections (CID names, FD indices, widths, sampled segments, and the
// control boxes of all glyphs against FreeType's unscaled outlines).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "cff_support.h"
#include "kip/engine/numeric.h"

namespace eng {
namespace {

using cfftest::Lines;

// Reals are compared with the oracle as text, so the format fixes the number of digits; it must
// take exactly one double.
std::string Num(double v, const char* format) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// A count of zero gives an empty string, which equals the empty value of an oracle line that has a
// key and nothing after it.
std::string Join(const int32_t* v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::to_string(v[i]);
  return out;
}

// The reader's value for an oracle key, or "?" for a key it has no view of.
std::string TopValue(const FONT& f, const std::string& key) {
  const FONTINFO& i = f.info;
  // A string the font does not have is null here and compares as empty text.
  auto s = [](const char* t) { return std::string(t != nullptr ? t : ""); };
  const MASTERINFO& m = f.masters.Get(0);
  if (key == "fontName") return s(i.fontName);
  if (key == "version") return s(i.version);
  if (key == "Notice") return s(i.notice);
  if (key == "Copyright") return s(i.copyright);
  if (key == "FullName") return s(i.fullName);
  if (key == "FamilyName") return s(i.familyName);
  if (key == "Weight") return s(i.weightName);
  if (key == "isFixedPitch") return std::to_string(i.isFixedPitch);
  if (key == "UnderlinePosition") return std::to_string(i.underlinePosition);
  if (key == "UnderlineThickness") return std::to_string(i.underlineThickness);
  if (key == "UniqueID") return std::to_string(i.uniqueId);
  if (key == "ItalicAngle") return Num(i.italicAngle, "%.4f");
  if (key == "FontMatrix") {
    std::string out;
    for (int k = 0; k < 6; ++k) out += (k ? " " : "") + Num(m.fontMatrix[k], "%.7f");
    return out;
  }
  if (key == "FontBBox") {
    return std::to_string(m.bbox.min.x) + " " + std::to_string(m.bbox.min.y) + " " + std::to_string(m.bbox.max.x) +
           " " + std::to_string(m.bbox.max.y);
  }
  // The number of XUID values is kept in reservedVersion.
  if (key == "XUID") return Join(i.idValues, i.reservedVersion);
  if (key == "BlueValues") return Join(m.blueValues, i.blueValueCount);
  if (key == "OtherBlues") return Join(m.otherBlues, i.otherBlueCount);
  if (key == "FamilyBlues") return Join(m.familyBlues, i.familyBlueCount);
  if (key == "FamilyOtherBlues") return Join(m.familyOtherBlues, i.familyOtherBlueCount);
  if (key == "StemSnapH") return Join(m.stemSnapH, i.stemSnapHCount);
  if (key == "StemSnapV") return Join(m.stemSnapV, i.stemSnapVCount);
  if (key == "BlueScale") return Num(m.blueScale, "%.7f");
  if (key == "BlueShift") return std::to_string(m.blueShift);
  if (key == "BlueFuzz") return std::to_string(m.blueFuzz);
  if (key == "StdHW") return std::to_string(m.stdHW);
  if (key == "StdVW") return std::to_string(m.stdVW);
  if (key == "ForceBold") return std::to_string(m.forceBold);
  return "?";
}

// Compares a read font with the oracle's lines; the mismatches (at most a
// few listed) go to the failure message.
void CompareWithOracle(const std::string& label, const FONT& font, const std::string& oracle, bool cid,
                       const std::vector<uint8_t>* fds = nullptr) {
  int mismatches = 0;
  std::string report;
  auto differ = [&](const std::string& what, const std::string& expected, const std::string& actual) {
    if (expected == actual) return;
    // Every mismatch is counted but only the first eight are spelled out, which keeps the message
    // readable when a whole font is off.
    if (++mismatches <= 8) report += "\n  " + what + ": expected [" + expected + "] got [" + actual + "]";
  };
  int glyphCount = -1;
  // Which glyphs the oracle gives stems for (the others must have none).
  std::vector<uint8_t> stemsSeen(static_cast<size_t>(font.GlyphCount()), 0);
  for (const std::string& line : Lines(oracle)) {
    // A line is a kind letter, a space and the rest. T and P lines carry a key and a value; the
    // per-glyph kinds carry a glyph index and the expected text.
    if (line.size() < 2) continue;
    const char kind = line[0];
    const std::string rest = line.substr(2);
    if (kind == 'T' || kind == 'P') {
      const size_t space = rest.find(' ');
      const std::string key = rest.substr(0, space);
      // No space means the key has an empty value, for example an array without entries.
      const std::string value = space == std::string::npos ? "" : rest.substr(space + 1);
      if (key == "defaultWidthX" || key == "nominalWidthX") continue;  // checked through the advances
      differ(std::string(1, kind) + " " + key, value, TopValue(font, key));
      continue;
    }
    if (kind == 'N') {
      glyphCount = std::stoi(rest);
      differ("glyph count", rest, std::to_string(font.GlyphCount()));
      continue;
    }
    if (kind == 'W') continue;  // the font's hmtx differs from its charstring
    const size_t space = rest.find(' ');
    const int g = std::stoi(rest.substr(0, space));
    const std::string expected = space == std::string::npos ? "" : rest.substr(space + 1);
    const GLYPH* glyph = font.GetGlyph(g);
    const std::string tag = "glyph " + std::to_string(g);
    // An empty slot is reported once per oracle line for that glyph, and the line is then done,
    // since everything below reads the glyph.
    if (glyph == nullptr) {
      differ(tag, "a glyph", "an empty slot");
      continue;
    }
    switch (kind) {
      case 'G': {
        std::string actual = std::string(glyph->GetName() != nullptr ? glyph->GetName() : "") + " " +
                             std::to_string(glyph->Metrics(0).x);
        // The FD index joins the text only when a list is passed; a glyph past its end shows as -1
        // and so cannot match.
        if (fds != nullptr) actual += " " + std::to_string(static_cast<size_t>(g) < fds->size() ? (*fds)[g] : -1);
        differ(tag + " name, advance and FD", expected, actual);
        break;
      }
      case 'S': differ(tag + " segments", expected, cfftest::Segments(*glyph)); break;
      case 'H':
        // Bit 1 marks horizontal stems as seen and bit 2 vertical ones, for the check after the
        // loop.
        stemsSeen[static_cast<size_t>(g)] |= 1;
        differ(tag + " horizontal stems", expected, cfftest::Stems(*glyph, true));
        break;
      case 'V':
        stemsSeen[static_cast<size_t>(g)] |= 2;
        differ(tag + " vertical stems", expected, cfftest::Stems(*glyph, false));
        break;
      case 'R': differ(tag + " replacement", expected, cfftest::Program(*glyph)); break;
      case 'K': {
        std::string actual = "none";
        // Component 0 is the base and component 1 the accent, and the offset belongs to the
        // accent. Anything other than two components reads as "none" and fails against the
        // oracle's pair.
        if (glyph->components != nullptr && glyph->components->Count() == 2) {
          const COMPONENT* b = glyph->components->At(0);
          const COMPONENT* a = glyph->components->At(1);
          actual = font.GetGlyph(b->glyph)->GetName() + std::string(" ") + font.GetGlyph(a->glyph)->GetName() + " " +
                   std::to_string(a->offset[0].x) + " " + std::to_string(a->offset[0].y);
        }
        // The oracle gives standard-encoding codes.
        std::stringstream in(expected);
        int bc = 0, ac = 0, dx = 0, dy = 0;
        in >> bc >> ac >> dx >> dy;
        // The font stores glyph indices and the oracle codes, so both sides are turned into glyph
        // names before they are compared.
        differ(tag + " components",
               std::string(StandardEncodingName(bc)) + " " + StandardEncodingName(ac) + " " + std::to_string(dx) + " " +
                   std::to_string(dy),
               actual);
        break;
      }
      default: break;
    }
  }
  // Without an N line glyphCount is still -1, so an oracle that printed nothing cannot pass as a
  // match.
  differ("glyph count", std::to_string(glyphCount), std::to_string(font.GlyphCount()));
  // For a CID font the oracle samples the glyphs, so a missing stem line does not mean the glyph
  // has no stems.
  if (!cid) {
    for (int g = 0; g < font.GlyphCount(); ++g) {
      const GLYPH* glyph = font.GetGlyph(g);
      if (glyph == nullptr) continue;
      // A glyph for which the oracle listed no stems of this direction must have none, which
      // catches stems the reader made up.
      if (!(stemsSeen[static_cast<size_t>(g)] & 1)) differ("glyph " + std::to_string(g) + " horizontal stems", "", cfftest::Stems(*glyph, true));
      if (!(stemsSeen[static_cast<size_t>(g)] & 2)) differ("glyph " + std::to_string(g) + " vertical stems", "", cfftest::Stems(*glyph, false));
    }
  }
  EXPECT_EQ(mismatches, 0) << label << report;
}

void CheckFamily(const std::string& family, int shard, int shards) {
  std::string folder;
  KIP_REQUIRE_FONT_FOLDER(folder, family);
  if (!::kip::testing::HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  const std::vector<std::string> fonts = ::kip::testing::FamilyFontFiles(family, {".otf"});
  // An empty list would otherwise skip the loop and pass without reading a font.
  ASSERT_FALSE(fonts.empty()) << folder;
  // Starting at shard and stepping by shards gives every font to exactly one shard: with four,
  // shard 1 takes fonts 1, 5, 9 and so on.
  for (size_t i = static_cast<size_t>(shard); i < fonts.size(); i += static_cast<size_t>(shards)) {
    const std::string& path = fonts[i];
    std::string oracle, error;
    ASSERT_TRUE(cfftest::RunOracle(path, "full", &oracle, &error)) << error;
    cfftest::CffRead r = cfftest::ReadFontFile(path);
    ASSERT_EQ(r.result, 0) << path << " failed at glyph " << r.failedGlyph;
    CompareWithOracle(path, *r.font, oracle, false);
  }
}

TEST(CffFonts, UrwBase35OpenType) { CheckFamily("urw-base35", 0, 1); }

class LmodernShard : public ::testing::TestWithParam<int> {};
TEST_P(LmodernShard, AgainstFontTools) { CheckFamily("lmodern", GetParam(), 4); }
// The range 0 to 3 must match the 4 passed to CheckFamily, or some fonts would go unchecked.
INSTANTIATE_TEST_SUITE_P(CffFonts, LmodernShard, ::testing::Range(0, 4));

// The unscaled control box of a glyph as FreeType loads it.
bool FreeTypeCBox(FT_Face face, int g, int box[4]) {
  // FT_LOAD_NO_SCALE keeps the outline in font units, the units in which the reader stores its
  // nodes.
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
  FT_BBox b;
  // The control box spans off-curve points too, unlike the exact bounding box, so the caller can
  // compare it with the plain extremes of its points.
  FT_Outline_Get_CBox(&face->glyph->outline, &b);
  box[0] = static_cast<int>(b.xMin), box[1] = static_cast<int>(b.yMin);
  box[2] = static_cast<int>(b.xMax), box[3] = static_cast<int>(b.yMax);
  return true;
}

// Member 0 of a CJK collection, read once per test process.
const cfftest::CffRead& CjkFont(const std::string& path) {
  // The names test and the boxes test of one file share the read when they run in the same
  // process. References into a std::map stay valid when more fonts are added.
  static std::map<std::string, cfftest::CffRead> fonts;
  auto it = fonts.find(path);
  // The result is stored even if the read failed, so callers check it themselves.
  if (it == fonts.end()) it = fonts.emplace(path, cfftest::ReadFontFile(path, 0)).first;
  return it->second;
}

void CheckCjkNames(const std::string& file) {
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  if (!::kip::testing::HavePythonModule("fontTools")) KIP_ORACLE_MISSING("fontTools", "python3-fonttools");
  std::string oracle, error;
  // The ":0" picks the same collection member that CjkFont reads.
  ASSERT_TRUE(cfftest::RunOracle(path + ":0", "cid", &oracle, &error)) << error;
  const cfftest::CffRead& r = CjkFont(path);
  ASSERT_EQ(r.result, 0) << "failed at glyph " << r.failedGlyph;
  ASSERT_EQ(r.font->GlyphCount(), 65535);
  // The true marks a CID font, which turns off the check for unlisted stems, and r.fds adds the FD
  // index to the glyph lines.
  CompareWithOracle(file, *r.font, oracle, true, &r.fds);
}

void CheckCjkBoxes(const std::string& file) {
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  const cfftest::CffRead& r = CjkFont(path);
  ASSERT_EQ(r.result, 0) << "failed at glyph " << r.failedGlyph;

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  int mismatches = 0;
  std::string report;
  for (int g = 0; g < r.font->GlyphCount(); ++g) {
    int ft[4];
    ASSERT_TRUE(FreeTypeCBox(face, g, ft)) << g;
    const GLYPH* glyph = r.font->GetGlyph(g);
    // A null slot or a glyph without nodes keeps the zero box, which is what FreeType gives for an
    // empty outline.
    int ours[4] = {0, 0, 0, 0};
    if (glyph != nullptr && glyph->Count() > 0) {
      // The box starts inside out at the 16-bit limits, so the first point sets all four sides.
      ours[0] = ours[1] = 32767;
      ours[2] = ours[3] = -32768;
      for (int i = 0; i < glyph->Count(); ++i) {
        const NODE* n = glyph->GetNode(i);
        // Control points count as well as end points, since FreeType's box includes them.
        for (int k = 0; k < n->PointCount(); ++k) {
          const SPOINT* p = n->PointAt(1, 0, k);
          ours[0] = std::min<int>(ours[0], p->x), ours[1] = std::min<int>(ours[1], p->y);
          ours[2] = std::max<int>(ours[2], p->x), ours[3] = std::max<int>(ours[3], p->y);
        }
      }
    }
    // The increment runs for every differing box, because the comparison stands first in the
    // condition; the limit of five affects only the listing.
    if (!std::equal(ours, ours + 4, ft) && ++mismatches <= 5) {
      report += "\n  glyph " + std::to_string(g) + ": FreeType " + std::to_string(ft[0]) + " " + std::to_string(ft[1]) +
                " " + std::to_string(ft[2]) + " " + std::to_string(ft[3]) + ", read " + std::to_string(ours[0]) + " " +
                std::to_string(ours[1]) + " " + std::to_string(ours[2]) + " " + std::to_string(ours[3]);
    }
  }
  // The face goes first, because FT_Done_FreeType also destroys the faces its library still owns.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  EXPECT_EQ(mismatches, 0) << report;
}

TEST(CffFonts, NotoSansCjkNamesFdsWidthsSegments) { CheckCjkNames("NotoSansCJK-Regular.ttc"); }
TEST(CffFonts, NotoSansCjkControlBoxes) { CheckCjkBoxes("NotoSansCJK-Regular.ttc"); }
TEST(CffFonts, NotoSerifCjkNamesFdsWidthsSegments) { CheckCjkNames("NotoSerifCJK-Regular.ttc"); }
TEST(CffFonts, NotoSerifCjkControlBoxes) { CheckCjkBoxes("NotoSerifCJK-Regular.ttc"); }

}  // namespace
}  // namespace eng
