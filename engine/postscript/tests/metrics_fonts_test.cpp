// The metrics writers on real fonts: the AFM of each of the 35 URW fonts
// (read with its shipped AFM merged) against the shipped AFM through
// fontTools' afmLib; NimbusSans' boxes against fontTools' ControlBoundsPen
// and its code page 1252 codes; FreeType attaching our AFM and PFM; the PFM
// read back by the engine's reader and beside FontForge's PFM of the same
// font (the peer).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/glyph.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/postscript/pfm.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "metrics_support.h"
#include "t1_support.h"

namespace eng {
namespace {

using namespace metrics_test;

// What afmLib read from one file.
struct AfmFacts {
  std::string fontName, angle, header;
  std::map<std::string, std::string> chars;  // name -> "code width"
  std::map<std::string, std::string> boxes;  // name -> box
  std::map<std::string, int> pairs;          // "left right" -> value
};

std::vector<AfmFacts> ParseDump(const std::string& text) {
  std::vector<AfmFacts> files(1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "==") {
      files.emplace_back();
      continue;
    }
    if (line.size() < 2) continue;
    AfmFacts& f = files.back();
    const std::string rest = line.substr(2);
    std::istringstream w(rest);
    switch (line[0]) {
      case 'F': f.fontName = rest; break;
      case 'A': f.angle = rest; break;
      case 'X': f.header = rest; break;
      case 'M': {
        std::string code, width, name, x0, y0, x1, y1;
        w >> code >> width >> name >> x0 >> y0 >> x1 >> y1;
        f.chars[name] = code + " " + width;
        f.boxes[name] = x0 + " " + y0 + " " + x1 + " " + y1;
        break;
      }
      case 'K': {
        std::string l, r;
        int v = 0;
        w >> l >> r >> v;
        f.pairs[l + " " + r] = v;
        break;
      }
      default: break;
    }
  }
  files.pop_back();
  return files;
}

std::string AfmDump(const std::vector<std::string>& paths, bool cache) {
  std::string command =
      std::string(::kip::testing::Python()) + " " KIP_TEST_DATA_DIR "/afm_dump.py" + (cache ? " --to-last" : "");
  for (const std::string& p : paths) command += " '" + p + "'";
  if (!cache) return ::kip::testing::RunCommand(command);
  std::string out, error;
  std::vector<std::string> inputs = paths;
  inputs.push_back(KIP_TEST_DATA_DIR "/afm_dump.py");
  EXPECT_TRUE(::kip::testing::CachedOracleRun(command, inputs, &out, &error)) << error;
  return out;
}

// The font of a URW .t1 with its shipped AFM merged, and its record at
// em 1000 with the font's own encoding (codes as the shipped AFM's).
std::unique_ptr<FONT> OpenUrw(const std::string& t1) {
  T1READER reader(t1.c_str());
  auto font = std::make_unique<FONT>(1, &StandardNames());
  FONT* made = font.get();
  if (reader.ReadFont(&made, nullptr, 0) != 1) return nullptr;
  EXPECT_EQ(ImportMetricsCompanion(font.get(), t1.c_str(), -1), 0);
  return font;
}

// The record's own encoding becomes the font program's: StandardEncoding
// for a font read with it (the font keeps only its id), else the font's
// own vector.
void FontProgramEncoding(const FONT& font, FONTINFO* info) {
  if (font.encodingId != 0) {
    info->encoding->Clear();
    for (int c = 0; c < 256; ++c)
      if (const char* name = StandardEncodingName(c)) info->encoding->SetName(c, name);
  }
  info->encodingKind = 0;
}

TEST(AfmOfUrwFonts, EqualTheShippedAfms) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  TempFolder dir;
  std::vector<std::string> shipped, ours, t1Paths;
  for (const char* name : t1test::kUrwFonts) {
    std::string t1, afm;
    KIP_REQUIRE_FONT(t1, std::string(name) + ".t1");
    KIP_REQUIRE_FONT(afm, std::string(name) + ".afm");
    auto font = OpenUrw(t1);
    ASSERT_TRUE(font) << name;
    FONTINFO info;
    info.FillFromFont(font.get(), nullptr, 0);
    FontProgramEncoding(*font, &info);
    ASSERT_EQ(WriteAFM(&info, (dir / (std::string(name) + ".afm")).c_str(), 0), 0);
    shipped.push_back(afm);
    t1Paths.push_back(t1);
    ours.push_back(dir / (std::string(name) + ".afm"));
  }
  const std::vector<AfmFacts> want = ParseDump(AfmDump(shipped, true));
  const std::vector<AfmFacts> got = ParseDump(AfmDump(ours, false));
  ASSERT_EQ(want.size(), shipped.size());
  ASSERT_EQ(got.size(), ours.size());
  for (size_t f = 0; f < want.size(); ++f) {
    SCOPED_TRACE(want[f].fontName);
    EXPECT_EQ(got[f].fontName, want[f].fontName);
    // The angle is the font program's (some shipped AFMs round it).
    {
      const std::string program = ReadFile(t1Paths[f]);
      const size_t at = program.find("/ItalicAngle ");
      ASSERT_NE(at, std::string::npos);
      char angle[32];
      std::snprintf(angle, sizeof angle, "%.2f", std::strtod(program.c_str() + at + 13, nullptr));
      EXPECT_EQ(got[f].angle, angle);
    }
    // Cap height and x-height come from the merged AFM.
    EXPECT_EQ(got[f].header.substr(got[f].header.find(' ', got[f].header.rfind(' ') - 5)),
              want[f].header.substr(want[f].header.find(' ', want[f].header.rfind(' ') - 5)));
    int chars = 0, pairs = 0;
    int notdef = 0;
    for (const auto& [name, codeWidth] : want[f].chars) {
      // ".notdef" is never written.
      if (name == ".notdef") {
        ++notdef;
        continue;
      }
      auto it = got[f].chars.find(name);
      ASSERT_NE(it, got[f].chars.end()) << name;
      EXPECT_EQ(it->second, codeWidth) << name;
      ++chars;
    }
    EXPECT_EQ(got[f].chars.size() + static_cast<size_t>(notdef), want[f].chars.size());
    for (const auto& [pair, value] : want[f].pairs) {
      auto it = got[f].pairs.find(pair);
      ASSERT_NE(it, got[f].pairs.end()) << pair;
      EXPECT_EQ(it->second, value) << pair;
      ++pairs;
    }
    EXPECT_EQ(got[f].pairs.size(), want[f].pairs.size());
    EXPECT_GT(chars, 0);
  }
}

TEST(AfmOfNimbusSans, BoxesAndCodePageCodes) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string t1;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  auto font = OpenUrw(t1);
  ASSERT_TRUE(font);
  FONTINFO info;
  info.FillFromFont(font.get(), nullptr, 0);
  TempFolder dir;
  ASSERT_EQ(WriteAFM(&info, (dir / "n.afm").c_str(), 2), 0);
  const AfmFacts got = ParseDump(AfmDump({dir / "n.afm"}, false)).at(0);
  EXPECT_NE(ReadFile(dir / "n.afm").find("\nEncodingScheme AdobeStandardEncoding\n"), std::string::npos);
  // Boxes: fontTools' control boxes ("-" for a glyph without points).
  const std::string bounds = t1test::RunFixtureScript("control_bounds.py", {t1});
  std::istringstream lines(bounds);
  std::string line;
  int boxes = 0;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string name, advance, x0, y0, x1, y1;
    w >> name >> advance >> x0;
    if (name == ".notdef" || x0 == "~") continue;
    std::string box = "0 0 0 0";
    if (x0 != "-") {
      w >> y0 >> x1 >> y1;
      box = x0 + " " + y0 + " " + x1 + " " + y1;
    }
    auto it = got.boxes.find(name);
    ASSERT_NE(it, got.boxes.end()) << name;
    EXPECT_EQ(it->second, box) << name;
    ++boxes;
  }
  EXPECT_GT(boxes, 800);
  // Codes: each glyph at the first code page 1252 code of its name, from
  // Python's codec and the glyph-name table; the others -1.
  const std::string codes = ::kip::testing::RunPythonScript(R"(
import sys
first = {}
names = {}
for line in open(sys.argv[1], encoding="latin-1"):
    w = line.split()
    if len(w) >= 2 and not line.startswith("%") and not w[1].startswith("!"):
        names.setdefault(int(w[0], 0), w[1])
for c in range(256):
    if c in (0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E):
        continue
    try:
        n = names.get(ord(bytes([c]).decode("cp1252")))
    except UnicodeDecodeError:
        continue
    if n and n not in first:
        first[n] = c
for n, c in sorted(first.items()):
    print(n, c)
)",
                                                            {"../../formats/data/Mapping/standard.nam"});
  std::map<std::string, std::string> want;
  std::istringstream cl(codes);
  while (std::getline(cl, line)) {
    std::istringstream w(line);
    std::string n, c;
    w >> n >> c;
    want[n] = c;
  }
  ASSERT_GT(want.size(), 200u);
  int encoded = 0;
  for (const auto& [name, codeWidth] : got.chars) {
    const std::string code = codeWidth.substr(0, codeWidth.find(' '));
    auto it = want.find(name);
    EXPECT_EQ(code, it != want.end() ? it->second : "-1") << name;
    encoded += code != "-1";
  }
  EXPECT_GT(encoded, 200);
}

// FreeType's kerning for every pair of the font whose glyphs have codes.
void CheckAttached(FONT* font, const FONTINFO& info, const std::string& t1, const std::string& metrics,
                   bool byCode) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, t1.c_str(), 0, &face), 0);
  ASSERT_EQ(FT_Attach_File(face, metrics.c_str()), 0) << metrics;
  ASSERT_TRUE(FT_HAS_KERNING(face)) << metrics;
  int checked = 0;
  for (int code = 0; code < 256; ++code) {
    const char* left = info.encoding->NameAt(code);
    int l = -1;
    if (left == nullptr || font->FindGlyphByName(left, &l, 0) == 0) continue;
    const GLYPH* glyph = font->GetGlyph(l);
    for (int k = 0; k < glyph->KernPairCount(); ++k) {
      const GLYPH* right = font->GetGlyph(*glyph->kernPartners.At(k));
      if (right == nullptr || right->GetName() == nullptr) continue;
      if (byCode && !info.encoding->HasName(right->GetName())) continue;
      FT_Vector v{};
      const FT_UInt gl = FT_Get_Name_Index(face, const_cast<char*>(left));
      const FT_UInt gr = FT_Get_Name_Index(face, const_cast<char*>(right->GetName()));
      ASSERT_EQ(FT_Get_Kerning(face, gl, gr, FT_KERNING_UNSCALED, &v), 0);
      EXPECT_EQ(v.x, glyph->GetKernValue(k, 0)) << left << " " << right->GetName() << " " << metrics;
      ++checked;
    }
  }
  EXPECT_GT(checked, 500) << metrics;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(MetricsOfNimbusSans, FreeTypeAttachesOurAfmAndPfm) {
  std::string t1;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  auto font = OpenUrw(t1);
  ASSERT_TRUE(font);
  FONTINFO info;
  info.FillFromFont(font.get(), nullptr, 0);
  // The font program's StandardEncoding: FreeType gives PFM codes the
  // font's glyphs through it.
  FontProgramEncoding(*font, &info);
  TempFolder dir;
  ASSERT_EQ(WriteAFM(&info, (dir / "n.afm").c_str(), 0), 0);
  ASSERT_EQ(WritePFM(&info, (dir / "n.pfm").c_str(), 0, font.get()), 0);
  CheckAttached(font.get(), info, t1, dir / "n.afm", false);
  CheckAttached(font.get(), info, t1, dir / "n.pfm", true);
}

struct PfmFacts {
  int first = 0, last = 0, charset = 0;
  std::map<int, int> widths;
  std::map<std::pair<int, int>, int> pairs;
  std::string bytes;
};

PfmFacts ReadPfmFacts(const std::string& path) {
  PfmFacts f;
  f.bytes = ReadFile(path);
  const std::string& b = f.bytes;
  if (b.size() < 199) return f;
  f.charset = static_cast<uint8_t>(b[85]);
  f.first = static_cast<uint8_t>(b[95]);
  f.last = static_cast<uint8_t>(b[96]);
  const uint32_t widths = U32(b, 123), kern = U32(b, 131);
  for (int c = f.first; c <= f.last; ++c) f.widths[c] = U16(b, widths + 2 * static_cast<size_t>(c - f.first));
  const int count = U16(b, kern);
  for (int i = 0; i < count; ++i) {
    const size_t at = kern + 2 + 4 * static_cast<size_t>(i);
    f.pairs[{static_cast<uint8_t>(b[at]), static_cast<uint8_t>(b[at + 1])}] = S16(b, at + 2);
  }
  return f;
}

TEST(MetricsOfNimbusSans, PfmReadBackAndBesideFontForge) {
  std::string t1, pfb, afm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(pfb, "NimbusSans-Regular.pfb");
  KIP_REQUIRE_FONT(afm, "NimbusSans-Regular.afm");
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  auto font = OpenUrw(t1);
  ASSERT_TRUE(font);
  FONTINFO info;
  info.FillFromFont(font.get(), nullptr, 0);
  TempFolder dir;
  ASSERT_EQ(WritePFM(&info, (dir / "ours.pfm").c_str(), 2, font.get()), 0);
  // The engine's reader: a width per code and the pairs, by name.
  FONTINFO back;
  back.encoding = std::make_unique<ENCODING>();
  back.encoding->Clear();
  FillEncodingForCodePage(1, back.encoding.get(), nullptr, &StandardNames());
  ASSERT_EQ(ReadPFM(&back, (dir / "ours.pfm").c_str()), 0);
  int widths = 0, pairs = 0;
  for (const auto& entry : back.glyphMetrics) {
    int index = -1;
    if (entry->name == nullptr || info.FindGlyphMetrics(entry->name, &index) == 0) continue;
    const GLYPHMETRICS& source = *info.glyphMetrics[static_cast<size_t>(index)];
    EXPECT_EQ(entry->width, source.width) << entry->name;
    ++widths;
    for (int k = 0; k < entry->kernPairs.Count(); ++k) {
      const KERNPAIR& p = *entry->kernPairs.pairs.At(k);
      int right = -1;
      ASSERT_TRUE(info.FindGlyphMetrics(back.glyphMetrics[static_cast<size_t>(p.right)]->name, &right));
      EXPECT_EQ(p.value, source.GetKernValue(right)) << entry->name;
      ++pairs;
    }
  }
  EXPECT_GT(widths, 200);
  EXPECT_GT(pairs, 1000);
  // FontForge's PFM of the same font.
  t1test::RunFixtureScript("make_pfm.py", {pfb, afm, dir / "peer.pfm"});
  const PfmFacts ours = ReadPfmFacts(dir / "ours.pfm");
  const PfmFacts peer = ReadPfmFacts(dir / "peer.pfm");
  ASSERT_FALSE(peer.bytes.empty()) << "make_pfm.py failed";
  EXPECT_EQ(ours.first, peer.first);
  EXPECT_EQ(ours.last, peer.last);
  EXPECT_EQ(ours.charset, peer.charset);
  // FontForge leaves 0 at the code page codes its table lacks (0x8E, 0x9E)
  // where this system's code page 1252 has no character either: there ours
  // carries the average width.
  // FontForge also gives 0xA0 and 0xAD the font's uni00A0 and uni00AD,
  // which the glyph-name table calls nbspace and sfthyphen: ours carries
  // the average width there and no pairs.
  ENCODING cp;
  cp.Clear();
  FillEncodingForCodePage(1, &cp, nullptr, &StandardNames());
  std::set<int> unnamed;
  for (int c = ours.first; c <= ours.last; ++c) {
    int g = -1;
    if (cp.NameAt(c) == nullptr || font->FindGlyphByName(cp.NameAt(c), &g, 0) == 0) unnamed.insert(c);
  }
  std::ostringstream differences;
  for (const auto& [code, width] : peer.widths) {
    if (unnamed.count(code) != 0) {
      if (width != ours.widths.at(code)) differences << " width of " << code << " ours " << ours.widths.at(code) << " FontForge " << width << ";";
      continue;
    }
    EXPECT_EQ(ours.widths.at(code), width) << code;
  }
  auto named = [&](const std::map<std::pair<int, int>, int>& pairs) {
    std::map<std::pair<int, int>, int> out;
    for (const auto& [p, v] : pairs)
      if (unnamed.count(p.first) == 0 && unnamed.count(p.second) == 0) out[p] = v;
    return out;
  };
  // FontForge keeps fewer pairs; each of its pairs is ours with its value.
  const auto mine = named(ours.pairs);
  for (const auto& [p, v] : named(peer.pairs)) {
    auto it = mine.find(p);
    ASSERT_NE(it, mine.end()) << p.first << " " << p.second;
    EXPECT_EQ(it->second, v) << p.first << " " << p.second;
  }
  differences << " pairs ours " << ours.pairs.size() << " FontForge " << peer.pairs.size() << ";";
  // The other header differences, listed for the record.
  for (const auto& [name, at, size] : std::vector<std::tuple<const char*, size_t, int>>{
           {"dfAscent", 74, 2}, {"dfInternalLeading", 76, 2}, {"dfWeight", 83, 2}, {"dfPixHeight", 88, 2},
           {"dfPitchAndFamily", 90, 1}, {"dfAvgWidth", 91, 2}, {"dfMaxWidth", 93, 2}, {"dfDefaultChar", 97, 1},
           {"etmCapHeight", 14, -2}, {"etmXHeight", 16, -2}, {"etmLowerCaseAscent", 18, -2},
           {"etmLowerCaseDescent", 20, -2}, {"etmSlant", 22, -2}, {"etmUnderlineOffset", 32, -2},
           {"etmStrikeOutOffset", 44, -2}}) {
    // Negative sizes: offsets within the extended metrics at dfExtMetricsOffset.
    const size_t offset = at;
    const int width = size;
    auto field = [&](const std::string& b) {
      const size_t where = width < 0 ? U32(b, 119) + offset : offset;
      return std::abs(width) == 1 ? static_cast<int>(static_cast<uint8_t>(b.at(where))) : S16(b, where);
    };
    const int a = field(ours.bytes);
    const int b = field(peer.bytes);
    if (a != b) differences << " " << name << " ours " << a << " FontForge " << b << ";";
  }
  std::cout << "PFM beside FontForge's:" << differences.str() << "\n";
}

}  // namespace
}  // namespace eng
