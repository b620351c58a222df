// What a user opens comes out in the fonts they generate.  Each font of
// the fidelity list (support/fidelity_fonts.h) is opened as File > Open
// opens it (FontRW::FontOpen) and generated as the Generate command does
// (TrueType::GenerateFont, OpenType::GenerateFont); each output is compared
// with its source:
// - hhea's and OS/2's line metrics and fsSelection equal (fontTools'
//   reading of the source, support/fidelity_expect.py, one cached run a
//   font; the outputs' tables read here);
// - every 'name' record of the source in the output, byte for byte, per
//   platform, encoding, language and name ID;
// - every glyph drawn by FreeType at 64 ppem (exact areas,
//   kip/testing/freetype_area.h) with an ink IoU of at least 0.99 against
//   the source's, matched through the character map and, for glyphs
//   without a code, by name.  Composites with flipped, turned and scaled
//   components are among them: they are drawn where FreeType draws the
//   source's.
// - every code point of the source mapped in the output (never matched by
//   glyph order), each glyph's advance and name kept, the codes of one
//   source glyph on one output glyph, and no glyph named after a code
//   ("uni2002") the output gives another glyph.
// Beside the list: Latin Modern's Type 1 form, whose glyph names give one
// code twice, and a font whose damaged character map gives a code twice.
// What a font cannot keep for a reason outside these checks is listed per
// font below with the reason; nothing else is let through.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/ps_font_generator.h"
#include "kip/encodings/font_names.h"
#include "kip/postscript/font_write.h"
#include "kip/formats/truetype.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/ps_array.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "recording_services.h"
#include "support/open_in_document.h"
#include "support/fidelity_fonts.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

// What a font is known not to keep, per output ("ttf", "otf" or "both")
// and check ("outlines", "codes", "advances"), with the reason and the most glyphs the reason
// covers: more than that fails as any other fault does.
struct KnownGap {
  const char* file;
  const char* output;
  const char* check;
  int most;
  const char* reason;
};
// Small glyphs converted between quadratic and cubic curves, or moved to
// whole units, lose or gain up to 2 % of their ink at 64 ppem: their shape
// stays, but below the 0.99 line.
constexpr const char* kSmallGlyphs =
    "small marks and dots whose curves are converted (cubic to quadratic or back) or whose scaled parts are rounded "
    "to whole units land between 0.94 and 0.99";
const std::vector<KnownGap>& KnownGaps() {
  static const std::vector<KnownGap> gaps = {
      {"FreeSerif.ttf", "ttf", "outlines", 32, kSmallGlyphs},
      {"FreeSerif.ttf", "otf", "outlines", 183, kSmallGlyphs},
      {"FreeMono.ttf", "ttf", "outlines", 8, kSmallGlyphs},
      {"FreeMono.ttf", "otf", "outlines", 45, kSmallGlyphs},
      {"Carlito-Regular.ttf", "otf", "outlines", 2, kSmallGlyphs},
      {"Carlito-BoldItalic.ttf", "ttf", "outlines", 1, kSmallGlyphs},
      {"Carlito-BoldItalic.ttf", "otf", "outlines", 2, kSmallGlyphs},
      {"NotoSerif-Regular.ttf", "ttf", "outlines", 1, kSmallGlyphs},
      {"NotoSerif-Regular.ttf", "otf", "outlines", 4, kSmallGlyphs},
      {"NotoSansHebrew-Regular.ttf", "ttf", "outlines", 3, kSmallGlyphs},
      {"NotoSansHebrew-Regular.ttf", "otf", "outlines", 4, kSmallGlyphs},
      {"NotoSansThai-Regular.ttf", "otf", "outlines", 1, kSmallGlyphs},
      {"NotoSansArmenian-Regular.ttf", "otf", "outlines", 1, kSmallGlyphs},  // the dotted circle, 0.985
      {"NotoLoopedLao-Bold.ttf", "ttf", "outlines", 1, kSmallGlyphs},        // the dotted circle, 0.989
      {"NimbusRoman-Italic.otf", "ttf", "outlines", 1, kSmallGlyphs},
      {"D050000L.otf", "ttf", "outlines", 5, kSmallGlyphs},
      {"EBGaramond12-Regular.otf", "ttf", "outlines", 41, kSmallGlyphs},
      {"lmroman10-regular.otf", "ttf", "outlines", 26, kSmallGlyphs},
      {"lmmono10-regular.otf", "ttf", "outlines", 8, kSmallGlyphs},
      {"Inconsolata.otf", "ttf", "outlines", 269,
       "the source's CFF holds fractional coordinates (180.327); TrueType glyphs hold whole units, so thin glyphs "
       "move by up to half a unit (rounding the source alone leaves 263 below)"},
  };
  return gaps;
}
const KnownGap* GapFor(const std::string& file, const std::string& output, const std::string& check) {
  for (const KnownGap& g : KnownGaps())
    if (file == g.file && check == g.check && (output == g.output || std::string(g.output) == "both")) return &g;
  return nullptr;
}

// The bytes of one table of an sfnt file (empty when absent or damaged).
std::string TableOf(const std::string& bytes, const char tag[4]) {
  auto u16 = [&](size_t o) { return o + 2 <= bytes.size() ? (uint8_t(bytes[o]) << 8) | uint8_t(bytes[o + 1]) : 0; };
  auto u32 = [&](size_t o) { return (uint32_t(u16(o)) << 16) | uint32_t(u16(o + 2)); };
  const size_t n = u16(4);
  for (size_t i = 0; i < n; ++i) {
    const size_t r = 12 + 16 * i;
    if (r + 16 > bytes.size()) break;
    if (bytes.compare(r, 4, tag, 4) != 0) continue;
    const uint64_t off = u32(r + 8), len = u32(r + 12);
    if (off + len > bytes.size()) return "";
    return bytes.substr(off, len);
  }
  return "";
}
int32_t S16(const std::string& t, size_t o) {
  return o + 2 <= t.size() ? int16_t((uint8_t(t[o]) << 8) | uint8_t(t[o + 1])) : -99999;
}
int32_t U16(const std::string& t, size_t o) {
  return o + 2 <= t.size() ? (uint8_t(t[o]) << 8) | uint8_t(t[o + 1]) : -99999;
}

std::string Hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : b) h += {d[c >> 4], d[c & 15]};
  return h;
}

// The output's line metrics in the oracle's order.
std::vector<int32_t> LineMetrics(const std::string& font) {
  const std::string hhea = TableOf(font, "hhea"), os2 = TableOf(font, "OS/2");
  std::vector<int32_t> v = {S16(hhea, 4), S16(hhea, 6), S16(hhea, 8)};
  if (os2.empty()) {
    v.insert(v.end(), 6, -1);
  } else {
    v.insert(v.end(), {U16(os2, 74), U16(os2, 76), S16(os2, 68), S16(os2, 70), S16(os2, 72), U16(os2, 62)});
  }
  return v;
}

// The output's name records: "platform encoding language id" -> bytes (hex).
std::map<std::string, std::string> NameRecords(const std::string& font) {
  std::map<std::string, std::string> out;
  const std::string t = TableOf(font, "name");
  const int32_t count = U16(t, 2), storage = U16(t, 4);
  for (int32_t i = 0; i < count && count > 0; ++i) {
    const size_t r = 6 + 12 * size_t(i);
    if (r + 12 > t.size()) break;
    const size_t len = size_t(U16(t, r + 8)), off = size_t(storage) + size_t(U16(t, r + 10));
    if (off + len > t.size()) continue;
    std::ostringstream key;
    key << U16(t, r) << " " << U16(t, r + 2) << " " << U16(t, r + 4) << " " << U16(t, r + 6);
    out[key.str()] = Hex(t.substr(off, len));
  }
  return out;
}

struct Expected {
  std::vector<int32_t> metrics;
  std::map<std::string, std::string> names;
};

bool SourceExpectations(const std::string& path, Expected* e, std::string* error) {
  const std::string script = std::string(KIP_SOURCE_DIR) + "/formats/tests/support/fidelity_expect.py";
  std::string output;
  if (!CachedOracleRun(std::string(Python()) + " " + script + " " + path, {script, path}, &output, error)) return false;
  std::istringstream in(output);
  std::string kind;
  while (in >> kind) {
    if (kind == "M") {
      for (int i = 0; i < 9; ++i) {
        int32_t v = 0;
        in >> v;
        e->metrics.push_back(v);
      }
    } else if (kind == "N") {
      int p = 0, enc = 0, lang = 0, id = 0;
      std::string hex;
      in >> p >> enc >> lang >> id;
      std::getline(in, hex);
      if (!hex.empty() && hex[0] == ' ') hex = hex.substr(1);
      e->names[std::to_string(p) + " " + std::to_string(enc) + " " + std::to_string(lang) + " " + std::to_string(id)] =
          hex;
    }
  }
  return e->metrics.size() == 9;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;  // in one read, not a character at a time
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// What the output's glyphs keep of the source's.
struct GlyphCheck {
  int compared = 0;      // glyph pairs drawn
  int below = 0;         // pairs below the ink line
  int lostCodes = 0;     // source codes the output does not map
  int wrongAdvance = 0;  // pairs whose advances differ
  int split = 0;         // source glyphs of several codes whose codes reach different output glyphs
  int misnamed = 0;      // output glyphs named after a code that is not theirs (the source's were)
  int renamed = 0;       // source glyphs whose code reaches an output glyph of another name
  std::string worst, lost, advances, splits, misnames, renames;
};

// The advance of a glyph in font units (0 when it does not load).
long AdvanceOf(FT_Face face, FT_UInt glyph) {
  FT_Fixed advance = 0;
  return FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) == 0 ? long(advance) : 0;
}

// Every code point of the source looked up in the output's character map
// (never by glyph order), and every glyph without a code by its name: each
// source glyph is drawn by FreeType at 64 ppem against the output glyph
// found, and its advance compared (scaled to the output's em, within a
// unit of rounding).
GlyphCheck CheckGlyphs(const std::string& source, const std::string& output, double kLine = 0.99) {
  GlyphCheck c;
  FreeTypeArea src(source), out(output);
  FT_Library lib = nullptr;
  FT_Face sface = nullptr, oface = nullptr;
  FT_Init_FreeType(&lib);
  if (!src.ok() || !out.ok() || FT_New_Face(lib, source.c_str(), 0, &sface) != 0 ||
      FT_New_Face(lib, output.c_str(), 0, &oface) != 0) {
    c.worst = "FreeType cannot open the fonts";
    c.below = -1;
    if (sface) FT_Done_Face(sface);
    FT_Done_FreeType(lib);
    return c;
  }
  std::set<std::pair<int, int>> pairs;  // source glyph, output glyph (-1: none)
  std::set<int> encoded;
  std::map<int, std::set<int>> reached;  // source glyph -> the output glyphs its codes reach
  FT_UInt gid = 0;
  for (FT_ULong code = FT_Get_First_Char(sface, &gid); gid != 0; code = FT_Get_Next_Char(sface, code, &gid)) {
    encoded.insert(int(gid));
    const int o = out.GlyphOf(code);
    if (o != 0) reached[int(gid)].insert(o);  // a lost code is counted below
    if (o == 0) {
      char u[16];
      std::snprintf(u, sizeof u, "U+%04lX ", static_cast<unsigned long>(code));
      if (++c.lostCodes <= 12) c.lost += u;
      continue;
    }
    pairs.emplace(int(gid), o);
    // A glyph keeps its own name (a font without names, 'post' 3.0, has
    // none to keep).
    const std::string had = src.GlyphName(int(gid)), has = out.GlyphName(o);
    if (!had.empty() && had != has && ++c.renamed <= 8) c.renames += had + "->" + has + " ";
  }
  for (const auto& [s, outs] : reached) {
    if (outs.size() > 1 && ++c.split <= 8) c.splits += src.GlyphName(s) + " ";
  }
  // A glyph named after a code ("uni2002", "u1F600") holds that code in
  // the output wherever the source's glyph of that name held it.
  auto namedCode = [](const std::string& n) -> long {
    const bool uni = n.size() == 7 && n.compare(0, 3, "uni") == 0;
    const bool u = !uni && (n.size() == 6 || n.size() == 7) && n[0] == 'u';
    if ((!uni && !u) || n.find_first_not_of("0123456789ABCDEF", uni ? 3 : 1) != std::string::npos) return -1;
    return std::strtol(n.c_str() + (uni ? 3 : 1), nullptr, 16);
  };
  std::map<std::string, int> srcByName;
  for (int i = 0; i < src.GlyphCount(); ++i) srcByName.emplace(src.GlyphName(i), i);
  for (int i = 1; i < out.GlyphCount(); ++i) {
    const std::string n = out.GlyphName(i);
    const long code = namedCode(n);
    if (code < 0 || out.GlyphOf(code) == i) continue;
    auto it = srcByName.find(n);
    if (it != srcByName.end() && src.GlyphOf(code) != it->second) continue;  // the source's own name
    if (++c.misnamed <= 8) c.misnames += n + " ";
  }
  std::map<std::string, int> byName;
  for (int i = 0; i < out.GlyphCount(); ++i) byName.emplace(out.GlyphName(i), i);
  for (int i = 1; i < src.GlyphCount(); ++i) {
    // A glyph without a code is found by its name; a font without glyph
    // names ('post' 3.0) gives its unencoded glyphs nothing to match.
    if (encoded.count(i) || src.GlyphName(i).empty()) continue;
    auto it = byName.find(src.GlyphName(i));
    pairs.emplace(i, it != byName.end() ? it->second : -1);
  }
  const double srcScale = 64.0 / src.UnitsPerEm(), outScale = 64.0 / out.UnitsPerEm();
  std::vector<std::pair<double, std::string>> low;
  for (const auto& [s, o] : pairs) {
    const std::vector<uint8_t> want = src.Render(s, srcScale, 64, 64, 256, 192);
    const std::vector<uint8_t> got =
        o >= 0 ? out.Render(o, outScale, 64, 64, 256, 192) : std::vector<uint8_t>(want.size(), 0);
    const double iou = InkIoU(got, want);
    ++c.compared;
    if (iou < kLine) low.emplace_back(iou, src.GlyphName(s));
    if (o < 0) continue;
    const double scaled = double(AdvanceOf(sface, FT_UInt(s))) * out.UnitsPerEm() / src.UnitsPerEm();
    const long got_advance = AdvanceOf(oface, FT_UInt(o));
    if (std::abs(scaled - double(got_advance)) > 1.0 && ++c.wrongAdvance <= 8)
      c.advances += src.GlyphName(s) + " " + std::to_string(std::lround(scaled)) + "->" + std::to_string(got_advance) + " ";
  }
  FT_Done_Face(oface);
  FT_Done_Face(sface);
  FT_Done_FreeType(lib);
  // The worst first.
  std::sort(low.begin(), low.end());
  for (size_t i = 0; i < low.size() && i < 12; ++i) c.worst += low[i].second + "=" + std::to_string(low[i].first).substr(0, 5) + " ";
  c.below = static_cast<int>(low.size());
  return c;
}

// Opens a font as File > Open does and generates it as TrueType and as
// OpenType-CFF into `dir`: the outputs made ("ttf"/"otf", path) and each
// output's report.
void OpenAndGenerate(const std::string& source, const std::string& dir,
                     std::vector<std::pair<std::string, std::string>>* outputs,
                     std::map<std::string, std::string>* problems) {
  const OpenedInDocument opening = OpenInNewDocument(source);
  ASSERT_FALSE(opening.failure.failed) << opening.failure.code;
  Obj doc = opening.doc, opened = opening.font;
  for (const bool asOpenType : {false, true}) {
    GenerationRequest request;
    request.targetPath = dir + (asOpenType ? "/Generated.otf" : "/Generated.ttf");
    request.flags = asOpenType ? 0 : kGenerateTrueTypeName;
    const CaughtFailure g = CatchFailure([&] {
      if (asOpenType)
        OpenType::GenerateFont(opened, request);
      else
        TrueType::GenerateFont(opened, request);
    });
    const std::string kind = asOpenType ? "otf" : "ttf";
    (*problems)[kind] = Slurp(request.targetPath + ".problems.txt");
    EXPECT_FALSE(g.failed) << source << (asOpenType ? " as OpenType-CFF: " : " as TrueType: ") << g.code << "\n"
                           << (*problems)[kind];
    if (!g.failed) outputs->emplace_back(kind, request.targetPath);
  }
  if (Obj d = TagDictGet(opened, tag::document); d != doc) ObjectRelease(d);
  ObjectRelease(doc);
}

// Each named glyph's advance as 'hmtx' stores it (16 bits, unsigned).
std::map<std::string, int32_t> AdvancesByName(const std::string& path) {
  std::map<std::string, int32_t> out;
  const std::string bytes = Slurp(path), hhea = TableOf(bytes, "hhea"), hmtx = TableOf(bytes, "hmtx");
  FreeTypeArea face(path);
  const int32_t metrics = U16(hhea, 34);
  if (!face.ok() || metrics <= 0) return out;
  for (int g = 0; g < face.GlyphCount(); ++g) {
    const std::string name = face.GlyphName(g);
    if (!name.empty()) out.emplace(name, U16(hmtx, 4 * size_t(std::min(g, metrics - 1))));
  }
  return out;
}

// The program of glyph g as 'glyf' stores it (empty for none): after the
// end points of a simple glyph, after the last component of a composite.
struct GlyphPrograms {
  explicit GlyphPrograms(const std::string& font)
      : loca(TableOf(font, "loca")), glyf(TableOf(font, "glyf")), longLoca(U16(TableOf(font, "head"), 50) == 1) {}
  std::string operator()(int g) const;
  // The components of composite g (none for a simple glyph): each one's
  // glyph and whether it carries USE_MY_METRICS.
  std::vector<std::pair<int, bool>> Components(int g) const;
  // The glyphs a composite comes to once the composites among its parts
  // are flattened (as the editor holds a nested composite), in order, each
  // with USE_MY_METRICS carried down: a part has it when its component
  // has it and so has every component above it.
  std::vector<std::pair<int, bool>> Leaves(int g, bool carry = true, int depth = 0) const;
  size_t At(int g) const {
    return longLoca ? size_t(uint32_t(U16(loca, 4 * size_t(g))) << 16 | uint32_t(U16(loca, 4 * size_t(g) + 2)))
                    : 2 * size_t(U16(loca, 2 * size_t(g)));
  }
  std::string loca, glyf;
  bool longLoca;
};
std::string GlyphPrograms::operator()(int g) const {
  const size_t start = At(g), end = At(g + 1);
  if (end <= start || end > glyf.size()) return "";
  const std::string e = glyf.substr(start, end - start);
  const int32_t contours = S16(e, 0);
  size_t o = 10;
  if (contours >= 0) {
    o += 2 * size_t(contours);
  } else {
    int32_t flags = 0x20;
    while ((flags & 0x20) != 0 && o < e.size()) {
      flags = U16(e, o);
      o += 4 + ((flags & 1) ? 4 : 2) + ((flags & 0x80) ? 8 : (flags & 0x40) ? 4 : (flags & 0x08) ? 2 : 0);
    }
    if ((flags & 0x100) == 0) return "";
  }
  const int32_t n = U16(e, o);
  return n > 0 && o + 2 + size_t(n) <= e.size() ? e.substr(o + 2, size_t(n)) : "";
}
std::vector<std::pair<int, bool>> GlyphPrograms::Components(int g) const {
  std::vector<std::pair<int, bool>> parts;
  const size_t start = At(g), end = At(g + 1);
  if (end <= start || end > glyf.size() || S16(glyf, start) >= 0) return parts;
  int32_t flags = 0x20;
  for (size_t o = start + 10; (flags & 0x20) != 0 && o + 4 <= end;) {
    flags = U16(glyf, o);
    parts.emplace_back(U16(glyf, o + 2), (flags & 0x200) != 0);
    o += 4 + ((flags & 1) ? 4 : 2) + ((flags & 0x80) ? 8 : (flags & 0x40) ? 4 : (flags & 0x08) ? 2 : 0);
  }
  return parts;
}
std::vector<std::pair<int, bool>> GlyphPrograms::Leaves(int g, bool carry, int depth) const {
  std::vector<std::pair<int, bool>> leaves;
  if (depth > 16) return leaves;
  for (const auto& [part, flag] : Components(g)) {
    if (Components(part).empty()) {
      leaves.emplace_back(part, carry && flag);
      continue;
    }
    const std::vector<std::pair<int, bool>> inner = Leaves(part, carry && flag, depth + 1);
    leaves.insert(leaves.end(), inner.begin(), inner.end());
  }
  return leaves;
}

// What of a TrueType source's own hinting the output lost: fpgm, prep,
// cvt and maxp's instruction limits byte for byte, and for each code the
// glyph's program and FreeType's hinted (monochrome, TrueType interpreter)
// bitmap at small sizes.  Empty when all was kept.
// The codes are the source's (from U+0020 on, whose glyphs have programs:
// only those are written with the source's own points), six spread over
// the character map, unless given.
std::string LostSourceHinting(const std::string& source, const std::string& output, std::u32string codes = U"",
                              bool allGlyphs = false) {
  std::string lost;
  const std::string a = Slurp(source), b = Slurp(output);
  const GlyphPrograms sourceProgram(a), outputProgram(b);
  for (const char* tag : {"fpgm", "prep", "cvt "})
    if (TableOf(a, tag) != TableOf(b, tag)) lost += std::string(tag) + " differs; ";
  if (TableOf(a, "maxp").substr(14, 14) != TableOf(b, "maxp").substr(14, 14)) lost += "maxp limits differ; ";
  FT_Library lib = nullptr;
  FT_Face sf = nullptr, of = nullptr;
  FT_Init_FreeType(&lib);
  if (FT_New_Face(lib, source.c_str(), 0, &sf) != 0 || FT_New_Face(lib, output.c_str(), 0, &of) != 0) {
    if (sf) FT_Done_Face(sf);
    FT_Done_FreeType(lib);
    return lost + "FreeType cannot open the fonts";
  }
  const auto bitmap = [](FT_Face face, FT_UInt g, int ppem) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
    if (FT_Load_Glyph(face, g, FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
      return std::string("unloadable");
    const FT_Bitmap& m = face->glyph->bitmap;
    std::string s = std::to_string(face->glyph->bitmap_left) + "," + std::to_string(face->glyph->bitmap_top) + "," +
                    std::to_string(face->glyph->advance.x) + ":";
    for (unsigned r = 0; r < m.rows; ++r)
      s.append(reinterpret_cast<const char*>(m.buffer + r * unsigned(std::abs(m.pitch))), (m.width + 7) / 8);
    return s;
  };
  if (codes.empty()) {
    std::u32string instructed;
    FT_UInt gid = 0;
    for (FT_ULong c = FT_Get_First_Char(sf, &gid); gid != 0; c = FT_Get_Next_Char(sf, c, &gid))
      if (c >= 0x20 && !sourceProgram(int(gid)).empty()) instructed += char32_t(c);
    for (size_t i = 0; i < 6 && !instructed.empty(); ++i) codes += instructed[i * instructed.size() / 6];
  }
  for (char32_t code : codes) {
    const FT_UInt sg = FT_Get_Char_Index(sf, code), og = FT_Get_Char_Index(of, code);
    char u[16];
    std::snprintf(u, sizeof u, "U+%04X ", unsigned(code));
    if (sg == 0 || og == 0) {
      lost += std::string(u) + "unmapped; ";
      continue;
    }
    if (sourceProgram(int(sg)) != outputProgram(int(og))) lost += std::string(u) + "program differs; ";
    for (int ppem : {9, 13})
      if (bitmap(sf, sg, ppem) != bitmap(of, og, ppem)) lost += std::string(u) + std::to_string(ppem) + " ppem differs; ";
  }
  // Every instructed glyph of the source keeps its program (composites
  // whose parts the editor flattened or renamed too): found by its name,
  // or by its code where the source names no glyph ('post' format 3).
  if (allGlyphs) {
    std::map<int, int> outputOf;  // source glyph -> output glyph
    std::set<int> sharedName;     // source glyphs whose name another has too
    if (FT_HAS_GLYPH_NAMES(sf)) {
      std::map<std::string, int> outputByName;
      for (FT_Long g = 0; g < of->num_glyphs; ++g) {
        char name[128] = {};
        if (FT_Get_Glyph_Name(of, FT_UInt(g), name, sizeof name) == 0 && name[0] != 0) outputByName.emplace(name, int(g));
      }
      std::map<std::string, std::vector<int>> sourceByName;
      for (FT_Long g = 0; g < sf->num_glyphs; ++g) {
        char name[128] = {};
        if (FT_Get_Glyph_Name(sf, FT_UInt(g), name, sizeof name) != 0 || name[0] == 0) continue;
        const auto it = outputByName.find(name);
        outputOf[int(g)] = it != outputByName.end() ? it->second : -1;
        sourceByName[name].push_back(int(g));
      }
      for (const auto& [name, glyphs] : sourceByName)
        if (glyphs.size() > 1) sharedName.insert(glyphs.begin(), glyphs.end());
    } else {
      FT_UInt gid = 0;
      for (FT_ULong c = FT_Get_First_Char(sf, &gid); gid != 0; c = FT_Get_Next_Char(sf, c, &gid))
        outputOf.emplace(int(gid), FT_Get_Char_Index(of, c) != 0 ? int(FT_Get_Char_Index(of, c)) : -1);
    }
    int instructed = 0, kept = 0, metricsMoved = 0;
    std::string whose, movedWhose;
    for (const auto& [sg, og] : outputOf) {
      // A composite written with the source's components keeps
      // USE_MY_METRICS on the components the source put it on (or none);
      // one written flattened (a nested composite of the source) keeps it
      // on the part the source's flagged components lead down to.
      if (og >= 0 && !sharedName.count(sg)) {
        const std::vector<std::pair<int, bool>> now = outputProgram.Components(og);
        for (const std::vector<std::pair<int, bool>>& was : {sourceProgram.Components(sg), sourceProgram.Leaves(sg)}) {
          bool sameParts = !was.empty() && was.size() == now.size(), moved = false;
          for (size_t i = 0; sameParts && i < was.size(); ++i) {
            const auto it = outputOf.find(was[i].first);
            sameParts = it != outputOf.end() && it->second == now[i].first;
            moved = moved || was[i].second != now[i].second;
          }
          if (!sameParts) continue;
          if (moved && ++metricsMoved <= 8) movedWhose += " " + std::to_string(sg);
          break;
        }
      }
      const std::string program = sourceProgram(sg);
      if (program.empty()) continue;
      ++instructed;
      if (og >= 0 && outputProgram(og) == program) ++kept;
      else if (instructed - kept <= 8) whose += " " + std::to_string(sg);
    }
    if (kept != instructed)
      lost += std::to_string(instructed - kept) + " of " + std::to_string(instructed) +
              " instructed glyphs lost their programs:" + whose + "; ";
    if (metricsMoved > 0)
      lost += std::to_string(metricsMoved) + " composites changed which component has USE_MY_METRICS:" + movedWhose + "; ";
  }
  FT_Done_Face(of);
  FT_Done_Face(sf);
  FT_Done_FreeType(lib);
  return lost;
}

class FidelityTest : public FontFilesTest, public ::testing::WithParamInterface<FidelityFont> {
 protected:
  RecordingServices services_;
};

TEST_P(FidelityTest, GeneratedFontsKeepMetricsNamesAndOutlines) {
  const FidelityFont& font = GetParam();
  std::string source;
  KIP_REQUIRE_FONT(source, font.file);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Expected want;
  std::string error;
  ASSERT_TRUE(SourceExpectations(source, &want, &error)) << error;
  const auto start = std::chrono::steady_clock::now();

  std::vector<std::pair<std::string, std::string>> outputs;  // kind, path
  std::map<std::string, std::string> problems;
  OpenAndGenerate(source, dir_, &outputs, &problems);
  if (HasFatalFailure()) return;

  for (const auto& [kind, path] : outputs) {
    SCOPED_TRACE(std::string(font.file) + " as " + kind);
    const std::string bytes = Slurp(path);
    // Line metrics and style bits.
    const std::vector<int32_t> got = LineMetrics(bytes);
    static const char* what[] = {"hhea ascent",   "hhea descent",   "hhea lineGap",   "usWinAscent", "usWinDescent",
                                 "sTypoAscender", "sTypoDescender", "sTypoLineGap", "fsSelection"};
    for (size_t i = 0; i < 9 && i < got.size(); ++i) EXPECT_EQ(got[i], want.metrics[i]) << what[i];
    // The pitch as the source's 'post' says it, and an OS/2 version that
    // holds the style bits set (7-9 from version 4 on).
    const std::string sourcePost = TableOf(Slurp(source), "post"), post = TableOf(bytes, "post");
    if (sourcePost.size() >= 16 && post.size() >= 16)
      EXPECT_EQ(sourcePost.substr(12, 4), post.substr(12, 4)) << "post.isFixedPitch";
    const std::string os2 = TableOf(bytes, "OS/2");
    if ((U16(os2, 62) & 0x380) != 0) EXPECT_GE(U16(os2, 0), 4) << "fsSelection " << U16(os2, 62);
    // Every advance as the source stores it, by glyph name (an advance the
    // source stores above 32,767 included).
    if (font.cff || kind == "ttf") {
      const std::map<std::string, int32_t> was = AdvancesByName(source), now = AdvancesByName(path);
      int wrongAdvances = 0;
      std::string whose;
      for (const auto& [name, advance] : was) {
        const auto it = now.find(name);
        if (it == now.end() || it->second == advance) continue;
        if (++wrongAdvances <= 6) whose += name + " " + std::to_string(advance) + "->" + std::to_string(it->second) + " ";
      }
      const KnownGap* gap = GapFor(font.file, kind, "advances");
      EXPECT_LE(wrongAdvances, gap ? gap->most : 0) << whose;
    }
    // Name records, each as read.
    const std::map<std::string, std::string> names = NameRecords(bytes);
    int wrongNames = 0;
    std::string which;
    for (const auto& [key, hex] : want.names) {
      auto it = names.find(key);
      if (it != names.end() && it->second == hex) continue;
      if (++wrongNames <= 6) which += "[" + key + "] " + (it == names.end() ? "missing" : "differs") + "; ";
    }
    EXPECT_EQ(wrongNames, 0) << which;
    // A TrueType source's own hinting, whole: nothing was edited.
    if (kind == "ttf" && !TableOf(Slurp(source), "fpgm").empty() && !font.cff) {
      EXPECT_EQ(LostSourceHinting(source, path, U"", true), "");
      // Composites whose parts place other glyphs (Iotadieresis: Dieresis
      // and Iota, itself I where it stands; the editor holds I).
      // Uninstructed composites of parts placed by other composites (U+2189,
      // U+1F35) keep their hinted bitmaps.
      if (std::string(font.file) == "DejaVuSans.ttf")
        EXPECT_EQ(LostSourceHinting(source, path, U"\u03AA\u0401\u00C5\u2189\u1F35"), "");
      // The glyph of U+0000 is the source's (the TrueType order sends it
      // as NULL), with its program; U+1E18 keeps its components' flags.
      if (std::string(font.file) == "Carlito-Regular.ttf")
        EXPECT_EQ(LostSourceHinting(source, path, std::u32string(1, U'\0') + U"\u1E18"), "");
      // A nested composite the editor flattens (U+1E08: Ccedilla and acute),
      // a rotated part and a scaled one the editor holds as outlines.
      if (std::string(font.file) == "NotoSerif-Regular.ttf")
        EXPECT_EQ(LostSourceHinting(source, path, U"\u1E08\u1D11\u02B4"), "");
      EXPECT_EQ(problems[kind].find("TrueType programs were replaced"), std::string::npos) << problems[kind];
    }
    // A glyph the font names "null" keeps the code the font gives it.
    if (std::string(font.file) == "FreeSerif.ttf") {
      FreeTypeArea out(path);
      EXPECT_EQ(out.GlyphName(out.GlyphOf(0x2400)), "null") << "U+2400";
    }
    // Every code point, every glyph's outline and advance.
    const GlyphCheck c = CheckGlyphs(source, path);
    const KnownGap* codes = GapFor(font.file, kind, "codes");
    EXPECT_LE(c.lostCodes, codes ? codes->most : 0) << "source codes the output does not map: " << c.lost;
    const KnownGap* advances = GapFor(font.file, kind, "advances");
    EXPECT_LE(c.wrongAdvance, advances ? advances->most : 0) << "advances changed: " << c.advances;
    EXPECT_EQ(c.split, 0) << "glyphs of several codes split in the output: " << c.splits;
    EXPECT_EQ(c.misnamed, 0) << "glyphs named after a code they do not have: " << c.misnames;
    EXPECT_EQ(c.renamed, 0) << "glyphs whose code reaches a glyph of another name: " << c.renames;
    const int below = c.below;
    if (const KnownGap* gap = GapFor(font.file, kind, "outlines")) {
      EXPECT_LE(below, gap->most) << "glyphs below an ink IoU of 0.99 at 64 ppem: " << c.worst;
      if (below > 0)
        std::printf("%s %s: %d glyphs below the line, listed (%s): %s\n", font.file, kind.c_str(), below, gap->reason,
                    c.worst.c_str());
    } else {
      EXPECT_EQ(below, 0) << "glyphs below an ink IoU of 0.99 at 64 ppem: " << c.worst;
    }
    std::printf("%s %s: %d glyphs compared, %d below\n", font.file, kind.c_str(), c.compared, below);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: opened, generated both ways and compared in %.1f s\n", font.file, seconds);
}

// A hinted TrueType font without layout tables (Noto Sans Ol Chiki, 55
// glyphs): its gasp comes out in both outputs, and its own programs in the
// TrueType output until an outline is edited; then the generated programs
// replace them and the report says which glyph was edited.
TEST_F(FontFilesTest, ATrueTypeSourceKeepsItsGaspAndItsProgramsUntilAnOutlineIsEdited) {
  std::string source;
  KIP_REQUIRE_FONT(source, "NotoSansOlChiki-Regular.ttf");
  RecordingServices services;
  const OpenedInDocument opening = OpenInNewDocument(source);
  ASSERT_FALSE(opening.failure.failed) << opening.failure.code;
  Obj doc = opening.doc, opened = opening.font;
  Obj font = opened;
  const auto generate = [&](const std::string& name) {
    GenerationRequest request;
    request.targetPath = dir_ + "/" + name;
    const bool otf = name.size() > 4 && name.compare(name.size() - 4, 4, ".otf") == 0;
    request.flags = otf ? 0 : kGenerateTrueTypeName;
    const CaughtFailure g = CatchFailure([&] {
      if (otf) OpenType::GenerateFont(font, request);
      else TrueType::GenerateFont(font, request);
    });
    EXPECT_FALSE(g.failed) << name << ": " << g.code;
    return request.targetPath;
  };
  const std::string gasp = TableOf(Slurp(source), "gasp");
  ASSERT_FALSE(gasp.empty());
  for (const char* name : {"Kept.ttf", "Kept.otf"}) EXPECT_EQ(Hex(TableOf(Slurp(generate(name)), "gasp")), Hex(gasp)) << name;
  const std::string kept = dir_ + "/Kept.ttf";
  EXPECT_EQ(LostSourceHinting(source, kept, U"\u1C5A\u1C5B\u1C63\u1C70\u1C7D"), "");
  EXPECT_NE(Slurp(kept + ".problems.txt").find("TrueType programs (fpgm, prep, cvt and its glyphs' programs) are kept"),
            std::string::npos);
  // The document keeps them through a save and a reopen.
  {
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    FontRW::FontWrite(TagDictGet(opened, tag::document), heap, 0);
    std::ofstream(dir_ + "/Kept.kip", std::ios::binary)
        .write(reinterpret_cast<const char*>(HeapStreamBytes(heap)), HeapStreamSize(heap));
    ObjectRelease(heap);
    Obj stream = ObjectRetain(NewFileStreamForPath(dir_ + "/Kept.kip"));
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    Obj root = FontRW::FontRead(stream);
    Send<sel::MStreamClose_t>(stream);
    ObjectRelease(stream);
    ASSERT_TRUE(root);
    font = TagDictGet(root, tag::font);
    EXPECT_EQ(LostSourceHinting(source, generate("Reopened.ttf"), U"\u1C5A\u1C63\u1C7D"), "");
    ObjectRelease(root);
    font = opened;
  }

  // One contour more in U+1C5A's glyph.
  const int32_t number = FontCharNumForUnicode(opened, 0x1C5A);
  ASSERT_GE(number, 0);
  Obj ch = FontGetChar(opened, number, nullptr, 0);
  ASSERT_NE(ch, nullptr);
  Obj contour = NewCubicPath();
  Send<sel::Moveto_t>(contour, 0, 0);
  Send<sel::Lineto_t>(contour, 20 << 16, 0);
  Send<sel::Lineto_t>(contour, 20 << 16, 20 << 16);
  Send<sel::SetClosed_t>(contour, true);
  MListInsLast(Send<sel::GetPathList_t>(TagDictGet(ch, tag::path)), contour);
  const std::string edited = generate("Edited.ttf");
  const std::string report = Slurp(edited + ".problems.txt");
  EXPECT_NE(report.find("TrueType programs were replaced by generated ones: the outline of \""), std::string::npos)
      << report;
  EXPECT_NE(TableOf(Slurp(edited), "fpgm"), TableOf(Slurp(source), "fpgm"));
  EXPECT_EQ(Hex(TableOf(Slurp(edited), "gasp")), Hex(gasp));
  if (Obj d = TagDictGet(opened, tag::document); d != doc) ObjectRelease(d);
  ObjectRelease(doc);
}

// The output glyph a code maps to, by name ("" when unmapped).
std::string NameAtCode(const std::string& font, unsigned long code) {
  FreeTypeArea f(font);
  const int g = f.GlyphOf(code);
  return g > 0 ? f.GlyphName(g) : std::string();
}

// A Type 1 font whose glyph names give one code twice (Latin Modern's
// Gcommaaccent and Gcedilla are both U+0122 by the glyph-name list):
// both outputs are made, the code goes to the list's preferred name, the
// other glyph keeps its name without a code, and each report says so.
TEST_F(FontFilesTest, TwoGlyphsClaimingOneCodeNeverStopAGeneration) {
  std::string source;
  KIP_REQUIRE_FONT(source, "lmr10.pfb");
  RecordingServices services;
  std::vector<std::pair<std::string, std::string>> outputs;
  std::map<std::string, std::string> problems;
  OpenAndGenerate(source, dir_, &outputs, &problems);
  if (HasFatalFailure()) return;
  ASSERT_EQ(outputs.size(), 2u) << problems["otf"];
  for (const auto& [kind, path] : outputs) {
    SCOPED_TRACE("lmr10.pfb as " + kind);
    EXPECT_EQ(NameAtCode(path, 0x0122), "Gcommaaccent");
    EXPECT_EQ(NameAtCode(path, 0x0123), "gcommaaccent");
    FreeTypeArea out(path);
    bool kept = false;
    for (int i = 0; i < out.GlyphCount() && !kept; ++i) kept = out.GlyphName(i) == "Gcedilla";
    EXPECT_TRUE(kept) << "Gcedilla is kept by name";
    EXPECT_NE(problems[kind].find("Gcedilla"), std::string::npos) << problems[kind];
    EXPECT_EQ(problems[kind].find("multiple glyphs"), std::string::npos) << problems[kind];
    const GlyphCheck c = CheckGlyphs(source, path);
    // FreeType's map of a Type 1 font gives six names a second code of its
    // own (macron U+02C9 beside U+00AF, Delta U+0394 beside U+2206, Omega,
    // mu, fraction, periodcentered), and the comma-below T and t its list's
    // U+021A and U+021B, where the glyph-name list gives them U+0162 and
    // U+0163, which Tcedilla and tcedilla hold.
    EXPECT_EQ(c.lost, "U+021A U+021B U+02C9 U+0394 U+03A9 U+03BC U+2215 U+2219 ");
    EXPECT_EQ(c.wrongAdvance, 0) << c.advances;
    EXPECT_EQ(c.split, 0) << c.splits;
    EXPECT_EQ(c.misnamed, 0) << c.misnames;
    // As for the same font's OpenType form (lmroman10-regular.otf).
    EXPECT_LE(c.below, kind == "ttf" ? 26 : 0) << kSmallGlyphs << ": " << c.worst;
  }
}

// A damaged character map gives U+0041 twice ((3,1) to the square "A",
// (3,10) to the triangle "B"): both outputs are made, the code reaches one
// glyph, the square keeps its other codes as one glyph, and each report
// names the code.
TEST_F(FontFilesTest, ACodeMappedTwiceNeverStopsAGeneration) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string source = dir_ + "/twice.ttf";
  bool made = false;
  RunCommand(std::string(Python()) + " " + KIP_SOURCE_DIR + "/formats/tests/support/make_code_twice.py " + source, &made);
  ASSERT_TRUE(made);
  RecordingServices services;
  std::vector<std::pair<std::string, std::string>> outputs;
  std::map<std::string, std::string> problems;
  OpenAndGenerate(source, dir_, &outputs, &problems);
  if (HasFatalFailure()) return;
  ASSERT_EQ(outputs.size(), 2u);
  for (const auto& [kind, path] : outputs) {
    SCOPED_TRACE("twice.ttf as " + kind);
    const std::string a = NameAtCode(path, 0x41);
    EXPECT_TRUE(a == "A" || a == "B") << a;
    EXPECT_EQ(NameAtCode(path, 0x42), "B");
    EXPECT_EQ(NameAtCode(path, 0x43), "A");
    EXPECT_EQ(NameAtCode(path, 0xC0), "A");
    EXPECT_NE(problems[kind].find("0041"), std::string::npos) << problems[kind];
  }
}

std::string FontTestName(const ::testing::TestParamInfo<FidelityFont>& info) {
  std::string name;
  for (const char* c = info.param.file; *c && *c != '.'; ++c) name += std::isalnum(uint8_t(*c)) ? *c : '_';
  return name;
}

// Glyphs whose outlines a generation once broke or thinned, each checked
// in a small font of those glyphs and a sample of letters (made with
// fontTools' subsetter, outlines as they are), so the check costs seconds:
// every glyph of the small font at the line, in the output named.
struct NamedGlyphs {
  const char* file;
  bool asOpenType;
  const char* glyphs;  // pyftsubset's --glyphs
  double line;
  const char* what;
};

class NamedGlyphFidelityTest : public FontFilesTest {};

TEST_F(NamedGlyphFidelityTest, NamedGlyphsKeepTheirInk) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const NamedGlyphs cases[] = {
      // A ring inside the o's counter that reaches down into its stroke:
      // the ring crosses the counter, so the two fill by their joint
      // winding and turning the ring alone filled the ring's own hole.
      {"EBGaramond12-Regular.otf", true, "uni2C7A", 0.99, "ring crossing a counter"},
      // Half of the overlay tilde drawn a second time along the first:
      // turning it as a hole emptied that half.
      {"DejaVuSerifCondensed-Italic.ttf", true, "uni0334", 0.99, "stroke drawn twice"},
      // The smallest marks, half-unit coordinates, converted to
      // quadratic curves on whole units.
      {"LinLibertine_R.otf", false, "macroncomb.sups", 0.95, "small mark to quadratic curves"},
      {"LinBiolinum_R.otf", false, "uni0349", 0.95, "small mark to quadratic curves"},
      // A frame drawn the TrueType way round with an emblem 0.8 units
      // inside it: measured on whole units they met and turned together,
      // filling the emblem's cut-outs.
      {"LinLibertine_R.otf", true, "uniE3ED", 0.99, "shapes close together"},
  };
  for (const NamedGlyphs& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.glyphs + " (" + c.what + ")");
    std::string source;
    KIP_REQUIRE_FONT(source, c.file);
    const std::string ext = fs::path(source).extension().string();
    const std::string small = dir_ + "/" + fs::path(source).stem().string() + "-small" + ext;
    bool ok = false;
    const std::string said = RunCommand(std::string(Python()) + " -m fontTools.subset '" + source + "' --glyphs=" +
                                            c.glyphs + " --text=aeogAH --glyph-names --notdef-outline" +
                                            " --name-IDs='*' --name-languages='*' --layout-features=''" +
                                            " --output-file='" + small + "'",
                                        &ok);
    ASSERT_TRUE(ok) << said;
    const OpenedInDocument opening = OpenInNewDocument(small);
    ASSERT_FALSE(opening.failure.failed) << opening.failure.code;
    Obj doc = opening.doc, opened = opening.font;
    GenerationRequest request;
    request.targetPath = dir_ + "/" + fs::path(source).stem().string() + (c.asOpenType ? "-out.otf" : "-out.ttf");
    request.flags = c.asOpenType ? 0 : kGenerateTrueTypeName;
    const CaughtFailure g = CatchFailure([&] {
      if (c.asOpenType)
        OpenType::GenerateFont(opened, request);
      else
        TrueType::GenerateFont(opened, request);
    });
    if (Obj d = TagDictGet(opened, tag::document); d != doc) ObjectRelease(d);
    ObjectRelease(doc);
    ASSERT_FALSE(g.failed) << g.code << "\n" << Slurp(request.targetPath + ".problems.txt");
    const GlyphCheck check = CheckGlyphs(small, request.targetPath, c.line);
    EXPECT_EQ(check.below, 0) << "glyphs below an ink IoU of " << c.line << " at 64 ppem: " << check.worst;
    EXPECT_GE(check.compared, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, FidelityTest, ::testing::ValuesIn(FidelityFonts()), FontTestName);

// A family renamed in Font info (the dialog stores the new names and, as
// the user asked, "Build other credits automatically") then generated: the
// font's own notices come out as it wrote them (in the CFF, Type 1 and
// 'name' alike, "(c)" never as "\(c\)"), every other record of the source
// as it was, and every record that named the old family names the new one.
TEST_F(FontFilesTest, ARenamedFontKeepsItsOwnNoticesAndRenamesEveryRecordOfItsFamily) {
  std::string source;
  KIP_REQUIRE_FONT(source, "LinLibertine_R.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  Expected want;
  std::string error;
  ASSERT_TRUE(SourceExpectations(source, &want, &error)) << error;
  const OpenedInDocument opening = OpenInNewDocument(source);
  ASSERT_FALSE(opening.failure.failed) << opening.failure.code;
  Obj doc = opening.doc, opened = opening.font;
  for (const auto& [t, text] : {std::pair{tag::FamilyName, "Kip Serif O"}, {tag::StylingGroupName, "Kip Serif O"},
                                {tag::name, "Kip Serif O"}, {tag::PostScriptFontName, "KipSerifO"}})
    TagDictPutPSString(opened, t, 0, text);
  TagDictPutLong(opened, tag::BuildCreditsAutomaticaly, 0, 1);
  FontInfoApplyAuto(opened);  // as Generate does first
  std::vector<std::string> outputs;
  for (const bool asOpenType : {false, true}) {
    GenerationRequest request;
    request.targetPath = dir_ + (asOpenType ? "/Renamed.otf" : "/Renamed.ttf");
    request.flags = asOpenType ? 0 : kGenerateTrueTypeName;
    const CaughtFailure g = CatchFailure([&] {
      if (asOpenType)
        OpenType::GenerateFont(opened, request);
      else
        TrueType::GenerateFont(opened, request);
    });
    ASSERT_FALSE(g.failed) << g.code;
    outputs.push_back(request.targetPath);
  }
  GenerationRequest pfa;
  pfa.targetPath = dir_ + "/Renamed.pfa";
  pfa.flags = static_cast<int32_t>(kPSKindPfa);
  const CaughtFailure g = CatchFailure([&] { PSFontGeneratorGenerateFont(opened, pfa); });
  ASSERT_FALSE(g.failed) << g.code;
  if (Obj d = TagDictGet(opened, tag::document); d != doc) ObjectRelease(d);
  ObjectRelease(doc);

  auto utf16 = [](const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) bytes += {'\0', c};
    return Hex(bytes);
  };
  for (const std::string& path : outputs) {
    SCOPED_TRACE(path);
    const std::string bytes = Slurp(path);
    const std::map<std::string, std::string> names = NameRecords(bytes);
    for (const auto& [key, hex] : want.names) {
      std::istringstream fields(key);
      int platform = 0, encoding = 0, language = 0, id = 0;
      fields >> platform >> encoding >> language >> id;
      const auto it = names.find(key);
      if (id == 1 || id == 4 || id == 16) {
        // The renamed names: the new family where the output has them.
        if (it != names.end() && platform == 3) EXPECT_EQ(it->second, utf16("Kip Serif O")) << key;
      } else if (id == 6) {
        if (it != names.end() && platform == 3) EXPECT_EQ(it->second, utf16("KipSerifO")) << key;
      } else if (id == 3) {
        ASSERT_NE(it, names.end()) << key;
        if (platform == 3) EXPECT_EQ(it->second, utf16("FontForge 2.0 : Kip Serif O : 13-2-2021")) << key;
      } else {
        // Copyright, version, designer, licence ...: as the source wrote them.
        EXPECT_TRUE(it != names.end() && it->second == hex) << key << (it == names.end() ? " missing" : " differs");
      }
    }
    for (const auto& [key, hex] : names) {
      if (!key.starts_with("3 ") || !key.ends_with(" 7")) continue;
      // The font claims no trademark; one made for it names the new family.
      EXPECT_NE(hex.find(utf16("Kip Serif O")), std::string::npos) << key;
    }
    const std::string cff = TableOf(bytes, "CFF ");
    if (!cff.empty()) {
      EXPECT_NE(cff.find("Poll,\nOpen Font under Terms of following Free Software Licenses:\nGPL (General Public "
                         "License) with font-exception and OFL (Open Font License)."),
                std::string::npos)
          << "the source's notice, as written, in the CFF";
    }
  }
  const std::string type1 = Slurp(pfa.targetPath);
  EXPECT_NE(type1.find("GPL (General Public License)"), std::string::npos);
  EXPECT_NE(type1.find("/FamilyName (Kip Serif O)"), std::string::npos);
}

}  // namespace
}  // namespace kip::testing
