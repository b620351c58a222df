// The EPS export and import: DejaVu Sans written as EPS and drawn by
// Ghostscript against FreeType's drawing of the same glyphs at the pens the
// notes give, the BoundingBox against Ghostscript's bbox device, the page
// layout (wrap, kerning, empty glyphs), the file written beside its target,
// and the import of one-glyph exports back into empty glyphs with undo.
#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/formats/eps_generator.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/postscript/eps_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/services.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An uncompressed little-endian 8-bit grey TIFF (what Ghostscript's
// tiffscaled8 device writes) as width, height and grey bytes (0 black).
bool ReadGreyTIFF(const std::string& bytes, int* w, int* h, std::vector<uint8_t>* pixels) {
  const auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 <= bytes.size() ? uint8_t(bytes[at]) | uint32_t(uint8_t(bytes[at + 1])) << 8 : 0;
  };
  const auto u32 = [&](size_t at) -> uint32_t { return at + 4 <= bytes.size() ? u16(at) | u16(at + 2) << 16 : 0; };
  if (bytes.compare(0, 4, std::string("II*\0", 4)) != 0) return false;
  const size_t ifd = u32(4);
  const uint32_t entries = u16(ifd);
  std::map<uint32_t, std::vector<uint32_t>> tags;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + 12 * size_t(i);
    const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    if ((type != 3 && type != 4) || count > 1u << 20) continue;
    const size_t size = type == 3 ? 2 : 4;
    const size_t at = count * size <= 4 ? e + 8 : u32(e + 8);
    for (uint32_t k = 0; k < count; ++k) tags[tag].push_back(type == 3 ? u16(at + k * size) : u32(at + k * size));
  }
  const auto one = [&](uint32_t tag, uint32_t absent) { return tags.count(tag) ? tags[tag].at(0) : absent; };
  if (one(258, 1) != 8 || one(259, 1) != 1 || one(262, 1) != 1 || one(277, 1) != 1) return false;
  *w = static_cast<int>(one(256, 0));
  *h = static_cast<int>(one(257, 0));
  const std::vector<uint32_t>& offsets = tags[273];
  const std::vector<uint32_t>& counts = tags[279];
  if (offsets.size() != counts.size()) return false;
  pixels->clear();
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (size_t(offsets[i]) + counts[i] > bytes.size()) return false;
    pixels->insert(pixels->end(), bytes.begin() + offsets[i], bytes.begin() + offsets[i] + counts[i]);
  }
  return pixels->size() == size_t(*w) * size_t(*h) && *w > 0;
}

// The export's glyph groups with each contour closed by "s" stroked; for
// the comparison every group's contours are filled together instead.
std::string FilledForm(const std::string& eps) {
  std::string out;
  size_t at = 0;
  while (at < eps.size()) {
    size_t end = eps.find('\n', at);
    if (end == std::string::npos) end = eps.size();
    const std::string line = eps.substr(at, end - at);
    at = end + 1;
    if (line == "s") {
      out += "closepath\n";
    } else if (line == "S") {
      continue;  // the origin and advance markers draw nothing
    } else if (line == "U") {
      out += "fill\n";
    } else {
      out += line + "\n";
    }
  }
  return out;
}

class UndoDepth : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 10 : 0; }
};

class EPSGeneratorTest : public FontFilesTest {
 protected:
  static void SetUpTestSuite() {
    FontFilesTest::SetUpTestSuite();
    FailFrame frame;
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallEPSReadClasses();
  }
  void SetUp() override {
    FontFilesTest::SetUp();
    checkLeaks_ = false;
  }
  void TearDown() override {
    ObjectRelease(doc_);
    FontFilesTest::TearDown();
  }
  // Opens DejaVu Sans (source_, found by the test).
  Obj OpenDejaVu() {
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source_.c_str(), nullptr));
    Obj font = nullptr;
    const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc_, file); });
    ObjectRelease(file);
    EXPECT_FALSE(f.failed) << f.code;
    return font;
  }
  // Ghostscript's drawing of the file's filled form at the resolution,
  // cropped to its BoundingBox: drawn `fine` times finer (4-bit coverage
  // there) and averaged down, without the fill adjustment that widens every
  // edge, so that edge pixels carry coverage close to the exact areas
  // FreeType's side has.  One run per drawing, kept in the oracle cache
  // (the creation date left out of the key).
  bool Render(const std::string& eps, int dpi, int fine, int* w, int* h, std::vector<uint8_t>* pixels) {
    std::string filled = FilledForm(eps);
    for (size_t at = filled.find("%%CreationDate:"); at != std::string::npos; at = filled.find("%%CreationDate:", at + 1))
      filled.replace(at, filled.find('\n', at) - at, "%%CreationDate:");
    char name[32];
    std::snprintf(name, sizeof name, "/eps_%016zx.eps", std::hash<std::string>{}(filled));
    const std::string in = OracleCacheFolder() + name;
    if (Slurp(in) != filled) std::ofstream(in, std::ios::binary) << filled;
    const std::string command = "sh -c 'exec gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -dGraphicsAlphaBits=4 "
                                "-sDEVICE=tiffscaled8 -sCompression=none -r" +
                                std::to_string(dpi * fine) + " -dDownScaleFactor=" + std::to_string(fine) +
                                " -sOutputFile=\"$1\" -c \"0 0 .setfilladjust2\" -f \"$0\"' '" + in + "'";
    std::string tiff, error;
    const bool ok = CachedOracleRun(command, {in}, &tiff, &error);
    EXPECT_TRUE(ok) << error;
    return ok && ReadGreyTIFF(tiff, w, h, pixels);
  }
  std::string source_;
  Obj doc_ = nullptr;
};

// Every glyph group of the page against FreeType's glyph at the note's pen,
// in the group's own box of the two pages: each at `line` or above but a
// `share` of them, which stay above `floor`, and the mean at `meanLine`.
void ExpectGroupsMatch(const std::string& eps, const std::string& fontPath, int dpi, int w, int h,
                       const std::vector<uint8_t>& gs, double line, double meanLine, double share = 0,
                       double floor = 1) {
  FreeTypeArea ft(fontPath);
  ASSERT_TRUE(ft.ok());
  std::map<std::string, int> byName;
  for (int i = 0; i < ft.GlyphCount(); ++i) byName.emplace(ft.GlyphName(i), i);
  const EPSRunDrawing page = EPSRunOutlines(eps);
  const double px = dpi / 72.0;
  const std::vector<EPSGroupNote> notes = EPSGroupNotes(eps);
  ASSERT_FALSE(notes.empty());
  // FreeType's page: every glyph at its pen, coverage added, each drawn
  // into a box around its pen (an em beyond its advance each way, from
  // below the descent to above the ascent).
  std::vector<uint16_t> sum(gs.size(), 0);
  struct Box {
    int x0, y0, x1, y1;  // pixels from the left and the bottom
  };
  std::vector<Box> boxes;
  const double em = 48.0 * px;
  const double scale = em / ft.UnitsPerEm();
  for (const EPSGroupNote& n : notes) {
    int glyph = n.unicode > 0 ? ft.GlyphOf(static_cast<unsigned long>(n.unicode)) : 0;
    if (glyph == 0 && byName.count(n.name)) glyph = byName[n.name];
    const double ox = (n.x - page.left) * px, oy = (n.y - page.bottom) * px;
    const double advance = std::max(0.0, n.width * 48.0 / 125.0 * px);
    const Box b{static_cast<int>(std::floor(ox - em)), static_cast<int>(std::floor(oy - 0.7 * em)),
                static_cast<int>(std::ceil(ox + advance + em)), static_cast<int>(std::ceil(oy + 1.5 * em))};
    const int cw = b.x1 - b.x0, ch = b.y1 - b.y0;
    const std::vector<uint8_t> cell = ft.Render(glyph, scale, ox - b.x0, oy - b.y0, cw, ch);
    // Raw pointers: this file builds unoptimised, and the pages hold
    // millions of pixels.
    uint16_t* const sums = sum.data();
    const uint8_t* const cells = cell.data();
    for (int r = 0; r < ch; ++r) {
      const int pageRow = h - 1 - (b.y0 + (ch - 1 - r));
      if (pageRow < 0 || pageRow >= h) continue;
      const int c0 = std::max(0, -b.x0), c1 = std::min(cw, w - b.x0);
      uint16_t* to = sums + static_cast<size_t>(pageRow) * w;
      const uint8_t* from = cells + static_cast<size_t>(r) * cw;
      for (int c = c0; c < c1; ++c) {
        const int v = to[b.x0 + c] + from[c];
        to[b.x0 + c] = static_cast<uint16_t>(v < 255 ? v : 255);
      }
    }
    boxes.push_back(b);
  }
  int below = 0;
  double lowest = 1, total = 0;
  std::string worst;
  for (size_t k = 0; k < notes.size(); ++k) {
    const int y0 = std::max(0, boxes[k].y0), y1 = std::min(h, boxes[k].y1);
    const int x0 = std::max(0, boxes[k].x0), x1 = std::min(w, boxes[k].x1);
    const size_t n = y1 > y0 && x1 > x0 ? static_cast<size_t>(y1 - y0) * static_cast<size_t>(x1 - x0) : 0;
    std::vector<uint8_t> a(n), b(n);
    uint8_t* pa = a.data();
    uint8_t* pb = b.data();
    for (int y = y0; y < y1; ++y) {
      const size_t row = static_cast<size_t>(h - 1 - y) * w;
      const uint8_t* grey = gs.data() + row;
      const uint16_t* sums = sum.data() + row;
      for (int x = x0; x < x1; ++x) {
        *pa++ = static_cast<uint8_t>(255 - grey[x]);
        *pb++ = static_cast<uint8_t>(sums[x]);
      }
    }
    const double iou = InkIoU(a, b);
    total += iou;
    lowest = std::min(lowest, iou);
    if (iou < line && ++below <= 10) worst += notes[k].name + "=" + std::to_string(iou) + " ";
  }
  EXPECT_LE(below, static_cast<int>(share * static_cast<double>(notes.size())))
      << "groups below ink IoU " << line << ": " << worst;
  if (below > 0) EXPECT_GE(lowest, std::min(floor, line)) << worst;
  const double mean = total / static_cast<double>(notes.size());
  EXPECT_GE(mean, meanLine);
  std::printf("%zu groups, lowest ink IoU %.4f, mean %.4f\n", notes.size(), lowest, mean);
}

TEST_F(EPSGeneratorTest, HamburgefonstivDrawsFreeTypesGlyphsAtTheNotedPens) {
  if (FindTool("gs").empty()) KIP_ORACLE_MISSING("gs", "ghostscript");
  KIP_REQUIRE_FONT(source_, "DejaVuSans.ttf");
  Obj font = OpenDejaVu();
  ASSERT_NE(font, nullptr);
  EPSWriteOptions options;
  options.text = U"Hamburgefonstiv";
  options.title = "Ham\r\nburg";
  const std::string eps = EPSFontText(font, options);
  EXPECT_NE(eps.find("%%Title:Ham  burg\n"), std::string::npos);
  const std::vector<EPSGroupNote> notes = EPSGroupNotes(eps);
  ASSERT_EQ(notes.size(), 15u);
  EXPECT_EQ(notes[0].name, "H");
  EXPECT_EQ(notes[0].unicode, 'H');
  EXPECT_DOUBLE_EQ(notes[0].x, 9);
  EXPECT_DOUBLE_EQ(notes[0].y, 720 - 48);
  int w = 0, h = 0;
  std::vector<uint8_t> gs;
  ASSERT_TRUE(Render(eps, 288, 1, &w, &h, &gs));
  ExpectGroupsMatch(eps, source_, 288, w, h, gs, 0.98, 0.98);
  // The BoundingBox holds what Ghostscript's bbox device finds.
  std::ofstream(dir_ + "/ham.eps", std::ios::binary) << FilledForm(eps);
  const std::string bbox = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox '" + dir_ + "/ham.eps' 2>&1");
  double l, b, r, t, L, B, R, T;
  ASSERT_EQ(std::sscanf(bbox.c_str() + bbox.find("%%HiResBoundingBox:") + 19, "%lf %lf %lf %lf", &l, &b, &r, &t), 4) << bbox;
  ASSERT_EQ(std::sscanf(eps.c_str() + eps.find("%%BoundingBox:") + 14, "%lf %lf %lf %lf", &L, &B, &R, &T), 4);
  EXPECT_LE(L, l);
  EXPECT_LE(B, b);
  EXPECT_GE(R, r);
  EXPECT_GE(T, t);
  // The box covers the start point though no ink reaches it.
  EXPECT_GE(T, 720 - 48);
}

TEST_F(EPSGeneratorTest, EveryDejaVuGlyphDrawsFreeTypesGlyph) {
  if (FindTool("gs").empty()) KIP_ORACLE_MISSING("gs", "ghostscript");
  KIP_REQUIRE_FONT(source_, "DejaVuSans.ttf");
  Obj font = OpenDejaVu();
  ASSERT_NE(font, nullptr);
  const std::string eps = EPSFontText(font, EPSWriteOptions{});
  int w = 0, h = 0;
  std::vector<uint8_t> gs;
  // The whole font's page at 72 dpi (48 pixels an em), drawn by
  // Ghostscript at 576 dpi and averaged down: the smallest marks are a few
  // pixels, where coarser coverage alone costs them 0.02 of IoU.  Of 6,190
  // groups, 19 combining marks of a few pixels' ink (uni1DC4-uni1DC9,
  // uni03010307 and the like) come out between 0.96 and 0.98; a lost or
  // misplaced piece falls far below 0.96.
  ASSERT_TRUE(Render(eps, 72, 8, &w, &h, &gs));
  ExpectGroupsMatch(eps, source_, 72, w, h, gs, 0.98, 0.99, 0.005, 0.96);
}

TEST_F(EPSGeneratorTest, LayoutWrapsKernsAndSkipsEmptyGlyphs) {
  doc_ = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc_, tag::font);
  // Em 125: at 125 pt one unit is one point.
  auto glyph = [&](int32_t code, int width, bool outline) {
    Obj g = FontGetChar(font, code, nullptr, 1);
    TagDictPutMReal(g, tag::width, 0, width << 16);
    Obj path = NewCompPathObject();
    TagDictPutObj(g, tag::path, 0, path);
    if (outline) {
      Obj c = NewCubicPath();
      CompPathAppend(path, c);
      Send<sel::Moveto_t>(c, 0, 0);
      Send<sel::Lineto_t>(c, 50 << 16, 0);
      Send<sel::Lineto_t>(c, 50 << 16, 60 << 16);
      Send<sel::SetClosed_t>(c, true);
    }
  };
  glyph('A', 100, true);
  glyph('B', 100, false);
  Obj kerning = NewKerning();
  TagDictPutObj(font, tag::kernPairs, 0, kerning);
  Send<sel::PutPair_t>(kerning, 'A', 'A', -(10 << 16));
  EPSWriteOptions options;
  options.pointSize = 125 << 16;
  options.text = U"AAABAAA\rA";
  const std::string eps = EPSFontText(font, options);
  std::vector<std::pair<double, double>> pens;
  for (const EPSGroupNote& n : EPSGroupNotes(eps)) pens.emplace_back(n.x, n.y);
  const double y0 = 720 - 125;
  // B draws nothing and takes no room; kerning pulls each A after an A back
  // 10 points; a glyph that would pass 540 after the pen passed 360 starts
  // a new line, and its note gives the new line's pen.
  const std::vector<std::pair<double, double>> want = {
      {9, y0}, {99, y0}, {189, y0}, {289, y0}, {379, y0}, {9, y0 - 125}, {9, y0 - 250}};
  EXPECT_EQ(pens, want);
  EXPECT_EQ(eps.find("%%Note:B"), std::string::npos);
}

TEST_F(EPSGeneratorTest, GenerateFontWritesBesideTheTarget) {
  doc_ = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc_, tag::font);
  const std::string target = dir_ + "/out.eps";
  std::ofstream(target) << "earlier";
  EPSWriteOptions options;
  EPSGeneratorGenerateFont(font, target, options);
  const std::string written = Slurp(target);
  EXPECT_EQ(written.rfind("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox:", 0), 0u);
  // LF line ends only, and the program is the file's one creator.
  EXPECT_EQ(written.find('\r'), std::string::npos);
  EXPECT_NE(written.find("\n%%Creator:Kipwriter\n"), std::string::npos);
  EXPECT_EQ(written.find("%%Creator:", written.find("%%Creator:") + 1), std::string::npos);
  // A folder that cannot be written keeps nothing half-made.
  const CaughtFailure f = CatchFailure([&] { EPSGeneratorGenerateFont(font, dir_ + "/missing/out.eps", options); });
  EXPECT_TRUE(f.failed);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// The anchors of a character's contours, in order.
std::vector<std::vector<std::pair<double, double>>> Anchors(Obj character) {
  std::vector<std::vector<std::pair<double, double>>> out;
  Obj path = TagDictGet(character, tag::path);
  Obj list = path ? Send<sel::GetPathList_t>(path) : nullptr;
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    std::vector<std::pair<double, double>> points;
    for (int32_t k = 0, n = Send<sel::PathCountTriples_t>(c); k < n; ++k) {
      PathTriple t;
      Send<sel::PathGetTriple_t>(c, k, &t);
      points.emplace_back(FixedToDouble(t.anchor.x), FixedToDouble(t.anchor.y));
    }
    out.push_back(points);
  }
  return out;
}

TEST_F(EPSGeneratorTest, OneGlyphExportsReadBackIntoEmptyGlyphsWithUndo) {
  KIP_REQUIRE_FONT(source_, "DejaVuSans.ttf");
  Obj font = OpenDejaVu();
  ASSERT_NE(font, nullptr);
  UndoDepth prefs;
  SetPreferenceService(&prefs);
  InstallKipDocMan();
  AppBaseBlackBoard();
  ObjectRelease(InternMName("CmdStack"));
  Obj manager = ObjectRetain(NewKipDocMan(doc_));
  struct End {
    Obj m;
    ~End() {
      ObjectRelease(m);
      SetPreferenceService(nullptr);
    }
  } end{manager};
  // The history of the glyph's window.
  auto onGlyph = [&](Obj ch, const std::function<void()>& body) {
    Send<sel::DMAttachCharBB_t>(manager, ch);
    Send<sel::DMCharBBsPush_t>(manager, ch);
    const CaughtFailure f = CatchFailure(body);
    Send<sel::DMCharBBsPop_t>(manager, ch);
    Send<sel::DMDetachCharBB_t>(manager, ch);
    if (f.failed) RaiseFailure(f.code, f.value);
  };
  const Fixed ascent = TagDictGetMReal(font, tag::ascent);
  for (const char32_t u : std::u32string(U"Hamburgefonstiv")) {
    SCOPED_TRACE(static_cast<char>(u));
    Obj source = FontGetChar(font, FontCharNumForUnicode(font, static_cast<int32_t>(u)), nullptr, 0);
    ASSERT_NE(source, nullptr);
    EPSWriteOptions options;
    options.useCharacters = true;
    options.characters = {source};
    options.pointSize = static_cast<Fixed>(TagDictGetLong(font, tag::em)) << 16;  // one point a unit
    const std::string eps = EPSFontText(font, options);
    Obj target = FontGetChar(font, 0xE000 + static_cast<int32_t>(u), nullptr, 1);
    onGlyph(target, [&] { EPSReadIntoCharacter(target, manager, eps, false); });
    // The source's anchors under the placement: the drawing's box scaled
    // to the ascent, its lower left at the origin.
    FixRect b;
    PathBBoxCalc(TagDictGet(source, tag::path), &b);
    const double s = FixedToDouble(ascent) / (FixedToDouble(b.top) - FixedToDouble(b.bottom));
    const auto want = Anchors(source), got = Anchors(target);
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < want.size(); ++c) {
      ASSERT_EQ(got[c].size(), want[c].size()) << "contour " << c;
      for (size_t k = 0; k < want[c].size(); ++k) {
        EXPECT_NEAR(got[c][k].first, (want[c][k].first - FixedToDouble(b.left)) * s, 0.05);
        EXPECT_NEAR(got[c][k].second, (want[c][k].second - FixedToDouble(b.bottom)) * s, 0.05);
      }
    }
    EXPECT_EQ(TagDictGetMReal(target, tag::width), static_cast<Fixed>((static_cast<int64_t>(ascent) * 68812) >> 16));
    onGlyph(target, [&] { Send<sel::DMCmdUndoIt_t>(manager); });
    Obj after = TagDictGet(target, tag::path);
    EXPECT_TRUE(!after || Send<sel::PathCountTriples_t>(after) == 0);
  }
  // A drawing without contours.
  Obj empty = FontGetChar(font, 0xE100, nullptr, 1);
  const CaughtFailure f = CatchFailure(
      [&] { onGlyph(empty, [&] { EPSReadIntoCharacter(empty, manager, "%!PS-Adobe-3.0 EPSF-3.0\n%%EndSetup\n0 0 m S\n", false); }); });
  EXPECT_EQ(f.code, kFailNoEPSContours);
}

// The character's closed contours drawn by FreeType into a w x h box (row
// 0 at the top): scale pixels per unit, the origin at (ox, oy) pixels from
// the left and bottom.
std::vector<uint8_t> DrawContours(Obj character, double scale, double ox, double oy, int w, int h) {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  auto add = [&](const PathPoint& p, char tag) {
    points.push_back({std::lround((FixedToDouble(p.x) * scale + ox) * 64), std::lround((FixedToDouble(p.y) * scale + oy) * 64)});
    tags.push_back(tag);
  };
  Obj list = Send<sel::GetPathList_t>(TagDictGet(character, tag::path));
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj c = MListAt(list, i);
    const int32_t n = Send<sel::PathCountTriples_t>(c);
    std::vector<PathTriple> t(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) Send<sel::PathGetTriple_t>(c, k, &t[static_cast<size_t>(k)]);
    for (int32_t k = 0; k < n; ++k) {
      add(t[static_cast<size_t>(k)].anchor, FT_CURVE_TAG_ON);
      add(t[static_cast<size_t>(k)].out, FT_CURVE_TAG_CUBIC);
      add(t[static_cast<size_t>((k + 1) % n)].in, FT_CURVE_TAG_CUBIC);
    }
    ends.push_back(static_cast<short>(points.size() - 1));
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h, 0);
  FT_Library lib = nullptr;
  if (points.empty() || FT_Init_FreeType(&lib)) return pixels;
  FT_Outline o{};
  o.n_points = static_cast<short>(points.size());
  o.n_contours = static_cast<short>(ends.size());
  o.points = points.data();
  o.tags = tags.data();
  o.contours = ends.data();
  FT_Bitmap bm{};
  bm.rows = static_cast<unsigned>(h);
  bm.width = static_cast<unsigned>(w);
  bm.pitch = w;
  bm.buffer = pixels.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Outline_Get_Bitmap(lib, &o, &bm);
  FT_Done_FreeType(lib);
  return pixels;
}

// The largest distance from a point of a to the polyline b.
double PolylineDistance(const std::vector<std::pair<double, double>>& a, const std::vector<std::pair<double, double>>& b) {
  double worst = 0;
  for (const auto& [px, py] : a) {
    double best = 1e18;
    for (size_t i = 0; i + 1 < b.size(); ++i) {
      const double ax = b[i].first, ay = b[i].second, dx = b[i + 1].first - ax, dy = b[i + 1].second - ay;
      const double len = dx * dx + dy * dy;
      const double t = len > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

// One-glyph exports of Hamburgefonstiv read into empty glyphs against
// outside readers: every contour lies on fontTools'
// drawing of the source glyph (pen protocol) under the placement (the
// drawing's box scaled to the ascent, its lower left at the origin) within
// one unit of the font;
// Ghostscript's drawing of each file matches the imported outline drawn
// back at the file's place (ink IoU >= 0.99); FontForge's importOutlines of
// the same files finds as many contours.
TEST_F(EPSGeneratorTest, ImportedGlyphsAgainstFontToolsGhostscriptAndFontForge) {
  if (FindTool("gs").empty()) KIP_ORACLE_MISSING("gs", "ghostscript");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  KIP_REQUIRE_FONT(source_, "DejaVuSans.ttf");
  Obj font = OpenDejaVu();
  ASSERT_NE(font, nullptr);
  UndoDepth prefs;
  SetPreferenceService(&prefs);
  InstallKipDocMan();
  AppBaseBlackBoard();
  ObjectRelease(InternMName("CmdStack"));
  Obj manager = ObjectRetain(NewKipDocMan(doc_));
  struct End {
    Obj m;
    ~End() {
      ObjectRelease(m);
      SetPreferenceService(nullptr);
    }
  } end{manager};
  const std::string text = "Hambrgefonstiv";  // each letter once
  const std::string script = std::string(KIP_FORMATS_TEST_SUPPORT) + "/eps_import_oracle.py";
  std::string pens, error;
  ASSERT_TRUE(CachedOracleRun(std::string("'") + Python() + "' '" + script + "' pen '" + source_ + "' " + text,
                              {script, source_}, &pens, &error))
      << error;
  struct Oracle {
    double box[4] = {};
    std::vector<std::vector<std::pair<double, double>>> contours;
  };
  std::map<int, Oracle> oracle;
  {
    std::istringstream lines(pens);
    int current = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string kind;
      in >> kind;
      if (kind == "G") {
        in >> current;
        for (double& v : oracle[current].box) in >> v;
      } else if (kind == "C") {
        std::vector<std::pair<double, double>> c;
        for (double x, y; in >> x >> y;) c.emplace_back(x, y);
        oracle[current].contours.push_back(c);
      }
    }
  }
  const Fixed ascent = TagDictGetMReal(font, tag::ascent);
  std::vector<std::string> files;
  std::vector<size_t> importedCounts;
  for (const char c : text) {
    SCOPED_TRACE(c);
    Obj source = FontGetChar(font, FontCharNumForUnicode(font, c), nullptr, 0);
    ASSERT_NE(source, nullptr);
    EPSWriteOptions options;
    options.useCharacters = true;
    options.characters = {source};
    options.pointSize = static_cast<Fixed>(TagDictGetLong(font, tag::em)) << 16;  // one point a unit
    const std::string eps = EPSFontText(font, options);
    // FontForge reads the filled form Ghostscript draws (its importer
    // strokes the export's open paths with a nib it then refuses).
    files.push_back(dir_ + "/glyph_" + std::to_string(static_cast<int>(c)) + ".eps");
    std::ofstream(files.back(), std::ios::binary) << FilledForm(eps);
    Obj target = FontGetChar(font, 0xE000 + c, nullptr, 1);
    Send<sel::DMAttachCharBB_t>(manager, target);
    Send<sel::DMCharBBsPush_t>(manager, target);
    const CaughtFailure f = CatchFailure([&] { EPSReadIntoCharacter(target, manager, eps, false); });
    Send<sel::DMCharBBsPop_t>(manager, target);
    Send<sel::DMDetachCharBB_t>(manager, target);
    ASSERT_FALSE(f.failed) << f.code;

    // The imported contours taken back to the source's units (the
    // placement undone) lie within one unit of fontTools' drawing of the
    // source glyph, and it within one unit of them.
    const Oracle& o = oracle[c];
    const double s = FixedToDouble(ascent) / (o.box[3] - o.box[1]);
    const auto back = [&](const PathPoint& p) {
      return std::pair{FixedToDouble(p.x) / s + o.box[0], FixedToDouble(p.y) / s + o.box[1]};
    };
    Obj list = Send<sel::GetPathList_t>(TagDictGet(target, tag::path));
    importedCounts.push_back(static_cast<size_t>(MListSize(list)));
    ASSERT_EQ(static_cast<size_t>(MListSize(list)), o.contours.size());
    std::set<size_t> matched;
    for (int32_t k = 0; k < MListSize(list); ++k) {
      Obj contour = MListAt(list, k);
      const int32_t n = Send<sel::PathCountTriples_t>(contour);
      std::vector<std::pair<double, double>> ours;
      for (int32_t i = 0; i < n; ++i) {
        PathTriple t0, t1;
        Send<sel::PathGetTriple_t>(contour, i, &t0);
        Send<sel::PathGetTriple_t>(contour, (i + 1) % n, &t1);
        const auto p0 = back(t0.anchor), p1 = back(t0.out), p2 = back(t1.in), p3 = back(t1.anchor);
        for (int j = i == 0 ? 0 : 1; j <= 32; ++j) {
          const double t = j / 32.0, u = 1 - t;
          ours.emplace_back(u * u * u * p0.first + 3 * u * u * t * p1.first + 3 * u * t * t * p2.first + t * t * t * p3.first,
                            u * u * u * p0.second + 3 * u * u * t * p1.second + 3 * u * t * t * p2.second +
                                t * t * t * p3.second);
        }
      }
      // Matched with the source contour nearest it (the reader may order
      // the contours otherwise); each source contour matched once.
      double best = 1e18;
      size_t match = 0;
      for (size_t j = 0; j < o.contours.size(); ++j) {
        const double d = std::max(PolylineDistance(ours, o.contours[j]), PolylineDistance(o.contours[j], ours));
        if (d < best) best = d, match = j;
      }
      EXPECT_LE(best, 1.0) << "contour " << k;
      EXPECT_TRUE(matched.insert(match).second) << "contour " << k << " matches source contour " << match << " again";
    }

    // Ghostscript's drawing of the file at 720 dpi against the imported
    // outline drawn back onto the drawing's place.
    constexpr int kDpi = 720;
    int w = 0, h = 0;
    std::vector<uint8_t> gs;
    ASSERT_TRUE(Render(eps, kDpi, 1, &w, &h, &gs));
    const EPSRunDrawing page = EPSRunOutlines(eps);
    const std::vector<EPSGroupNote> notes = EPSGroupNotes(eps);
    ASSERT_EQ(notes.size(), 1u);
    FixRect b;
    PathBBoxCalc(TagDictGet(source, tag::path), &b);
    const double placed = FixedToDouble(ascent) / (FixedToDouble(b.top) - FixedToDouble(b.bottom));
    const double k = kDpi / 72.0;
    const double ox = (notes[0].x + FixedToDouble(b.left) - page.left) * k,
                 oy = (notes[0].y + FixedToDouble(b.bottom) - page.bottom) * k;
    std::vector<uint8_t> ink(gs.size());
    for (size_t i = 0; i < gs.size(); ++i) ink[i] = static_cast<uint8_t>(255 - gs[i]);
    const std::vector<uint8_t> mine = DrawContours(target, k / placed, ox, oy, w, h);
    EXPECT_GE(InkIoU(ink, mine), 0.99);
  }
  std::string counts;
  std::vector<std::string> ffInputs = {script};
  ffInputs.insert(ffInputs.end(), files.begin(), files.end());
  std::string command = std::string("'") + Python() + "' '" + script + "' ff";
  for (const std::string& f : files) command += " '" + f + "'";
  ASSERT_TRUE(CachedOracleRun(command, ffInputs, &counts, &error)) << error;
  std::istringstream lines(counts);
  size_t k = 0;
  for (std::string line; std::getline(lines, line); ++k) {
    ASSERT_LT(k, importedCounts.size());
    EXPECT_EQ(line, "F " + std::to_string(importedCounts[k])) << text[k];
  }
  EXPECT_EQ(k, importedCounts.size());
}

}  // namespace
}  // namespace kip::testing
