// The PostScript sample jobs of File > Print... run by Ghostscript: page
// counts of the key map, the glyph page and the PostScript file page, the
// glyph page's ink against FreeType, landscape, hostile names and files,
// and the per-page TestFont.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/model/startup.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/font_write.h"
#include "kip/postscript/sample_job.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/freetype_area.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

// A letter page of 612 by 792 points comes out at 144 dpi as 1224 by 1584 pixels and is averaged
// to 306 by 396, so one pixel of a Page covers two points.
constexpr int kDpi = 36;  // Ghostscript renders at 4 x this, averaged down

// Run fills either the ink with its size or the file bytes, not both. A page that was not rendered
// keeps width 0, which GlyphIoU answers with 0.
struct Page {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;  // 255: black
  std::string file;          // the coarse rendering's bytes, when not rendered
  // Rows run from the top of the page. There is no bounds check, so x and y must lie inside width
  // and height.
  uint8_t at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

// Reads a raw 8-bit PGM, turns white-is-255 into ink-is-255 and averages each 4 by 4 block. On a
// bad header or short pixel data it answers false and leaves *out as it was.
bool ReadPgm(const std::string& path, Page* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic;
  while (in >> std::ws && in.peek() == '#') in.ignore(1 << 16, '\n');
  in >> w >> h >> maxval;
  // Exactly one whitespace byte parts the header from the pixels. Skipping more would swallow
  // pixels whose values happen to be whitespace codes.
  in.get();
  if (magic != "P5" || maxval != 255 || w <= 0 || h <= 0) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  out->width = w / 4;
  out->height = h / 4;
  out->ink.assign(static_cast<size_t>(out->width) * out->height, 0);
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x) {
      int sum = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) sum += 255 - raw[static_cast<size_t>(4 * y + j) * w + 4 * x + i];
      // Adding 8 rounds to nearest. Sixteen black samples give (4080 + 8) / 16 = 255, and eight
      // give (2040 + 8) / 16 = 128, which just counts as ink in GlyphIoU.
      out->ink[static_cast<size_t>(y) * out->width + x] = static_cast<uint8_t>((sum + 8) / 16);
    }
  return true;
}

struct GsRun {
  bool ok = false;
  std::string errors;
  std::vector<Page> pages;
};

// The tests share one temporary folder but each reads its own copy of the font, so a test may
// change the font's names without touching the next one.
class SampleJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
    char pattern[] = "/tmp/kip_sample_job_XXXXXX";
    // mkdtemp writes the final name into the array it is given, so the pattern has to be a
    // writable local and not a string literal.
    folder_ = mkdtemp(pattern);
  }
  static void TearDownTestSuite() {
    // Setting this variable to any value keeps the jobs and rendered pages for inspection.
    if (std::getenv("KIP_KEEP_TEST_OUTPUT")) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void SetUp() override {
    KIP_REQUIRE_TOOL(gs_, "gs");
    KIP_REQUIRE_FONT(source_, "NimbusSans-Regular.t1");
    font_ = ReadFont(source_);
    ASSERT_NE(font_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the font may still be null here.
    if (font_) ObjectRelease(font_);
  }

  static Obj ReadFont(const std::string& path) {
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] {
      Obj stream = ObjectRetain(NewFileStreamForPath(path));
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      font = PSFontRead(stream);
      // This reference belongs to the caller. It is taken before the stream is closed and
      // released, and the fixture gives it back in TearDown.
      if (font) ObjectRetain(font);
      Send<sel::MStreamClose_t>(stream);
      ObjectRelease(stream);
    });
    EXPECT_FALSE(caught.failed) << caught.code;
    return font;
  }

  // The job written by `write` into an editor stream.
  template <typename Write>
  static std::string Job(Write write) {
    // The stream is made and retained outside CatchFailure, so it is released whether or not the
    // writer fails. After a failure the test is marked failed and the job is an empty string.
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    std::string bytes;
    const CaughtFailure caught = CatchFailure([&] {
      write(heap);
      bytes.assign(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
    });
    ObjectRelease(heap);
    EXPECT_FALSE(caught.failed) << caught.code;
    return bytes;
  }

  // The job as a printer taking it raw runs it: each page ended by the
  // page-end text.
  static GsRun Run(const std::string& name, const std::vector<std::string>& pages, bool render = true) {
    GsRun run;
    const std::string dir = folder_ + "/" + name;
    // The folder is not emptied first, so each run in the suite needs a name of its own. Pages
    // left by a longer run under the same name would be counted again.
    fs::create_directories(dir);
    const std::string job = dir + "/job.ps";
    {
      // The inner block closes the stream, so the whole job is on disk before Ghostscript opens
      // it.
      std::ofstream out(job, std::ios::binary);
      for (const std::string& p : pages) out << p << PSSamplePageEnd();
    }
    // Alpha bits of 1 switch off Ghostscript's own smoothing, leaving the averaging in ReadPgm as
    // the only one. Runs that only count or compare pages use 8 dpi, where a letter page is just
    // 68 by 88 pixels.
    const std::string command = "gs -dSAFER -dBATCH -dNOPAUSE -q -sPAPERSIZE=letter -dGraphicsAlphaBits=1 "
                                "-dTextAlphaBits=1 -sDEVICE=pgmraw -r" +
                                std::to_string(render ? 4 * kDpi : 8) + " -sOutputFile=" + dir + "/p%03d.pgm " + job +
                                " 2>&1";
    bool ok = false;
    run.errors = testing::RunCommand(command, &ok);
    // The output is searched as well, so an error that Ghostscript prints fails the run even if
    // the command itself is reported as good.
    run.ok = ok && run.errors.find("Error") == std::string::npos;
    // Ghostscript numbers its output files from 1 without gaps, so the first missing number ends
    // the list.
    for (int i = 1;; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "/p%03d.pgm", i);
      if (!fs::exists(dir + file)) break;
      Page page;
      if (render) {
        EXPECT_TRUE(ReadPgm(dir + file, &page));
      } else {
        std::ifstream in(dir + file, std::ios::binary);
        page.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      run.pages.push_back(std::move(page));
    }
    return run;
  }

  // FreeType's glyph `name` against the page's ink below the header, its
  // ink box put on the page's and moved by up to a pixel for the best fit.
  double GlyphIoU(const Page& page, const std::string& name, double sizePoints) {
    testing::FreeTypeArea area(source_);
    int gid = -1;
    for (int i = 0; i < area.GlyphCount(); ++i)
      if (area.GlyphName(i) == name) gid = i;
    EXPECT_GE(gid, 0) << name;
    if (gid < 0 || page.width == 0) return 0;
    // This is 81 * 36 / 72 = 40 in whole pixels. Rows above it belong to the header and must not
    // enter the ink box.
    const int top = (8 + 69 + 4) * kDpi / 72;
    // The box starts inside out, so x1 stays -1 when no pixel reaches the threshold and the blank
    // page scores 0.
    int x0 = page.width, y0 = page.height, x1 = -1, y1 = -1;
    for (int y = top; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        if (page.at(x, y) >= 128) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 < 0) return 0;
    // The margin must exceed the one-pixel shift tried below, or a shifted outline would be cut
    // off at the crop's edge.
    constexpr int pad = 4;
    const int w = x1 - x0 + 1 + 2 * pad, h = y1 - y0 + 1 + 2 * pad;
    std::vector<uint8_t> crop(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = x0 - pad + x, sy = y0 - pad + y;
        // Samples off the page or in the header's rows stay 0, so the margin cannot pull header
        // ink into the comparison.
        if (sx >= 0 && sy >= top && sx < page.width && sy < page.height) crop[static_cast<size_t>(y) * w + x] = page.at(sx, sy);
      }
    // Pixels per font unit: 576 points at 36 dpi make an em of 288 pixels, or 0.288 a unit for an
    // em of 1000.
    const double perUnit = sizePoints * kDpi / 72.0 / area.UnitsPerEm();
    // The outline's ink box from a rendering with room around it.
    const int big = static_cast<int>(sizePoints * kDpi / 72.0 * 2);
    // The probe is two ems square with the glyph's origin in the middle. Only the offset from the
    // origin to the leftmost and lowest ink is taken from it.
    const std::vector<uint8_t> probe = area.Render(gid, perUnit, big / 2.0, big / 2.0, big, big);
    int px0 = big, py1 = -1;
    for (int y = 0; y < big; ++y)
      for (int x = 0; x < big; ++x)
        if (probe[static_cast<size_t>(y) * big + x] >= 128) px0 = std::min(px0, x), py1 = std::max(py1, y);
    double best = 0;
    // The page may place the glyph at a fraction of a pixel, so 9 by 9 offsets in quarter pixels
    // from -1 to 1 are tried and the best overlap counts.
    for (int i = -4; i <= 4; ++i)
      for (int j = -4; j <= 4; ++j) {
        // The probe's leftmost and lowest ink pixels onto the crop's.
        const double ox = big / 2.0 - px0 + pad + i * 0.25;
        // The vertical origin counts from the bottom while rows count from the top. With big 576
        // and the lowest ink in row 300, that ink is 275 rows up, so the unshifted origin is 288 -
        // 275 + 4 = 17.
        const double oy = big / 2.0 - (big - 1 - py1) + pad + j * 0.25;
        best = std::max(best, testing::InkIoU(crop, area.Render(gid, perUnit, ox, oy, w, h)));
      }
    return best;
  }

  // Answers the lowest code below 1024 that the font's encoding gives this name, or -1 when there
  // is none or the font has no encoding.
  int32_t CodeOfName(const std::string& name) {
    Obj vector = TagDictGet(font_, tag::Encoding);
    for (int32_t code = 0; code < 1024; ++code) {
      Obj n = vector ? EncodingObjGetName(vector, code) : nullptr;
      if (n && MStrView(n) == name) return code;
    }
    return -1;
  }

  static std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    // The unnamed stream is destroyed at the end of the statement, so the file is complete when
    // its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string folder_;
  std::string gs_, source_;
  Obj font_ = nullptr;
};
std::string SampleJobTest::folder_;

TEST_F(SampleJobTest, KeyMapOf256SelectedGlyphsHasFourPages) {
  std::vector<int32_t> codes;
  int32_t above255 = -1;
  Obj chars = TagDictGet(font_, tag::chars);
  for (int32_t code = 0; code < 2048 && codes.size() < 256; ++code) {
    if (!LODictKnown(chars, code) || !CharIsUsed(LODictGet(chars, code), nullptr)) continue;
    // The selection has to reach past 255, so that the map also shows glyphs that an 8-bit font
    // encoding cannot address.
    if (code >= 256 && above255 < 0) above255 = code;
    codes.push_back(code);
  }
  ASSERT_EQ(codes.size(), 256u);
  ASSERT_GE(above255, 256) << "the font's unencoded glyphs have codes above 255";
  PSSampleSettings settings;
  const std::string job = Job([&](Obj s) { PSPrintKeyMap(s, font_, 16, 36, &codes, true, settings); });
  EXPECT_NE(job.find("/TestFont findfont 36 _ScaleFont setfont\r\n"), std::string::npos) << "inline glyphs";
  const GsRun run = Run("keymap", {job}, false);
  EXPECT_TRUE(run.ok) << run.errors;
  EXPECT_EQ(run.pages.size(), 4u);

  // All codes with undefined ones: maxChars cells, 64 a page; without
  // them no gaps.
  const int32_t maxChars = TagDictGetLong(font_, tag::maxChars);
  int used = 0;
  for (int32_t code = 0; code < maxChars; ++code)
    if (LODictKnown(chars, code) && CharIsUsed(LODictGet(chars, code), nullptr)) ++used;
  for (const bool undefined : {true, false}) {
    const std::string all = Job([&](Obj s) { PSPrintKeyMap(s, font_, 8, 36, nullptr, undefined, settings); });
    const GsRun r = Run(undefined ? "keymap_all" : "keymap_defined", {all}, false);
    EXPECT_TRUE(r.ok) << r.errors;
    const int cells = undefined ? maxChars : used;
    // Rounds up to whole pages of 64 cells: 64 cells need one page and 65 need (65 + 63) / 64 = 2.
    EXPECT_EQ(static_cast<int>(r.pages.size()), (cells + 63) / 64) << undefined;
  }
  // A print range of pages 2 to 3 of the four.
  settings.firstPage = 2;
  settings.lastPage = 3;
  const std::string middle = Job([&](Obj s) { PSPrintKeyMap(s, font_, 16, 36, &codes, true, settings); });
  const GsRun r = Run("keymap_range", {middle}, false);
  EXPECT_TRUE(r.ok) << r.errors;
  ASSERT_EQ(r.pages.size(), 2u);
  ASSERT_EQ(run.pages.size(), 4u);
  // The range's first page must equal the full job's second, byte for byte. A matching page count
  // alone would not show that the right pages came out.
  EXPECT_TRUE(r.pages[0].file == run.pages[1].file && r.pages[1].file == run.pages[2].file);
}

TEST_F(SampleJobTest, FullPageGlyphsMatchFreeTypeAndCarryOnlyTheirGlyph) {
  PSSampleSettings settings;
  const int32_t g = CodeOfName("g");
  ASSERT_EQ(g, 'g');
  const std::string page = Job([&](Obj s) { PSPrintGlyphPage(s, font_, g, settings); });
  // The page's TestFont holds g and .notdef only.
  EXPECT_NE(page.find("/g<"), std::string::npos);
  EXPECT_EQ(page.find("/a<"), std::string::npos);
  const std::string whole = Job([&](Obj s) {
    PSFontOutputSetup(font_, 1000, 0);
    const std::string program = PSFontProgram(font_, kPSType3);
    int32_t n = static_cast<int32_t>(program.size());
    StreamWrite(s, &n, program.data());
  });
  // The complete Type 3 program serves as the yardstick: a page holding only its own glyph must
  // stay under a quarter of that size.
  EXPECT_LT(page.size(), whole.size() / 4) << "the page would carry the whole font";
  // A code above 255 is drawn inline.
  int32_t high = -1;
  std::string highName;
  Obj vector = TagDictGet(font_, tag::Encoding);
  Obj chars = TagDictGet(font_, tag::chars);
  for (int32_t code = 256; code < 2048 && high < 0; ++code) {
    Obj n = vector ? EncodingObjGetName(vector, code) : nullptr;
    if (!n || !LODictKnown(chars, code) || !CharIsUsed(LODictGet(chars, code), nullptr)) continue;
    // Set for every candidate, but the loop ends as soon as high is set, so the name left here is
    // the one that belongs to high.
    highName = std::string(MStrView(n));
    // A glyph with some ink.
    FixRect box{};
    CharGetBBox(LODictGet(chars, code), &box);
    // The box is in 16.16 fixed point, so both sides must exceed 100 units. Widening to 64 bits
    // keeps the subtraction from overflowing, and blank glyphs such as a space are passed over.
    if (int64_t{box.right} - box.left > (100 << 16) && int64_t{box.top} - box.bottom > (100 << 16)) high = code;
  }
  ASSERT_GE(high, 256);
  const std::string inlinePage = Job([&](Obj s) { PSPrintGlyphPage(s, font_, high, settings); });
  EXPECT_NE(inlinePage.find("currentfont /FontMatrix get concat"), std::string::npos);

  const GsRun run = Run("glyphs", {page, inlinePage});
  ASSERT_TRUE(run.ok) << run.errors;
  ASSERT_EQ(run.pages.size(), 2u);
  EXPECT_GE(GlyphIoU(run.pages[0], "g", 576), 0.97);
  EXPECT_GE(GlyphIoU(run.pages[1], highName, 576), 0.97) << highName;
  // The header's grey frame runs along the top of a portrait page.
  const Page& p = run.pages[0];
  // Ten points down is pixel row 5, at the middle of the page's width.
  EXPECT_GT(p.at(p.width / 2, 10 * kDpi / 72), 20);

  // One job of several glyph pages: its first page downloads TestFont with
  // every glyph of the job below 256, the later ones reuse it and the
  // header procedures, and each page renders as its own program does.
  PSSampleSettings shared = settings;
  // The inline glyph stands between the two TestFont glyphs, so the last page also shows that
  // TestFont survives an inline page.
  shared.jobCodes = {CodeOfName("a"), high, g};
  std::vector<std::string> pages;
  for (int32_t code : shared.jobCodes) {
    pages.push_back(Job([&](Obj s) { PSPrintGlyphPage(s, font_, code, shared); }));
    // Set only after the first page is written, so that page alone carries the definitions.
    shared.jobDefined = true;
  }
  EXPECT_NE(pages[0].find("/a<"), std::string::npos);
  EXPECT_NE(pages[0].find("/g<"), std::string::npos);
  for (size_t i = 1; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].find("definefont"), std::string::npos) << i;
    EXPECT_EQ(pages[i].find("/_PageHeader{"), std::string::npos) << i;
  }
  const GsRun together = Run("glyphs_one_job", pages);
  ASSERT_TRUE(together.ok) << together.errors;
  ASSERT_EQ(together.pages.size(), 3u);
  EXPECT_GE(GlyphIoU(together.pages[0], "a", 576), 0.97);
  EXPECT_TRUE(together.pages[1].ink == run.pages[1].ink) << "the inline glyph's page";
  EXPECT_TRUE(together.pages[2].ink == run.pages[0].ink) << "g from the job's TestFont";

  // The print range counts the pages of the whole job: only the pages in
  // it come out, those before it are skipped without ending the job, and
  // the job ends after its last page.
  const auto ranged = [&](int32_t first, int32_t last, std::vector<std::pair<int32_t, int32_t>> spans = {}) {
    PSSampleSettings r = shared;
    r.firstPage = first;
    r.lastPage = last;
    r.pageSpans = std::move(spans);
    // The loop above left jobDefined true in shared. Without this reset no page of the ranged job
    // would download TestFont.
    r.jobDefined = false;
    std::vector<std::string> job;
    for (int32_t code : r.jobCodes) {
      job.push_back(Job([&](Obj s) { PSPrintGlyphPage(s, font_, code, r); }));
      r.jobDefined = true;
    }
    return Run("range_" + std::to_string(first) + "_" + std::to_string(last) + "_" + std::to_string(r.pageSpans.size()),
               job, false);
  };
  const GsRun all = ranged(1, 65535);
  ASSERT_TRUE(all.ok) << all.errors;
  ASSERT_EQ(all.pages.size(), 3u);
  // The ranges are checked by comparing files, which tells nothing if the a and g pages look alike
  // at 8 dpi.
  ASSERT_NE(all.pages[0].file, all.pages[2].file);
  struct RangeCase {
    int32_t first, last;
    std::vector<size_t> pages;  // of the whole job, from 0
    std::vector<std::pair<int32_t, int32_t>> spans;
  };
  // The range 4 to 9 lies past the last page and must still run cleanly with no output. In the
  // last case the spans 1-1 and 3-3 drop page 2 although it lies within 1 to 3.
  for (const RangeCase& c : {RangeCase{2, 3, {1, 2}}, RangeCase{2, 2, {1}}, RangeCase{1, 1, {0}},
                             RangeCase{3, 65535, {2}}, RangeCase{4, 9, {}}, RangeCase{1, 3, {0, 2}, {{1, 1}, {3, 3}}}}) {
    const GsRun r = ranged(c.first, c.last, c.spans);
    EXPECT_TRUE(r.ok) << c.first << "-" << c.last << r.errors;
    ASSERT_EQ(r.pages.size(), c.pages.size()) << c.first << "-" << c.last;
    for (size_t i = 0; i < c.pages.size(); ++i)
      EXPECT_TRUE(r.pages[i].file == all.pages[c.pages[i]].file) << c.first << "-" << c.last << " page " << i;
  }

  // Landscape turns the page: the header runs down one long side and the
  // glyph is half as large.
  settings.landscape = true;
  const std::string turned = Job([&](Obj s) { PSPrintGlyphPage(s, font_, g, settings); });
  const GsRun l = Run("landscape", {turned});
  ASSERT_TRUE(l.ok) << l.errors;
  ASSERT_EQ(l.pages.size(), 1u);
  const Page& q = l.pages[0];
  EXPECT_LT(q.at(q.width / 2, 10 * kDpi / 72), 20) << "no header across the top";
  int headerRows = 0;
  // Eleven points in from the right edge is 5 whole pixels, so on a page 306 wide column 300 is
  // scanned from top to bottom.
  for (int y = 0; y < q.height; ++y) headerRows += q.at(q.width - 1 - 11 * kDpi / 72, y) > 20 ? 1 : 0;
  EXPECT_GT(headerRows, q.height / 2) << "the header along the right side";
}

TEST_F(SampleJobTest, PostScriptFilePagesHostileFilesAndNames) {
  PSSampleSettings settings;
  const std::string twoPages = Write("two.ps", "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                                               "100 300 moveto (one) show showpage\n100 300 moveto (two) show showpage\n");
  // A file that ends inside a string, and a binary one: the job still ends
  // and its trailer still runs.
  const std::string open = Write("open.ps", "%!PS\n100 300 moveto (never closed \\) show showpage\n");
  std::string binary = "%!PS\n";
  // As 7919 is odd, every 256 steps run through all byte values once. The file thus holds each
  // value 16 times, in the same order on every run.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  const std::string bin = Write("binary.ps", binary);
  struct Case {
    std::string path;
    size_t pages;
  };
  for (const Case& c : {Case{twoPages, 2}, Case{open, 1}, Case{bin, 1}}) {
    const std::string job = Job([&](Obj s) { PSPrintPSFile(s, font_, c.path, settings); });
    const GsRun run = Run(fs::path(c.path).stem().string(), {job}, false);
    EXPECT_TRUE(run.ok) << c.path << run.errors;
    EXPECT_EQ(run.pages.size(), c.pages) << c.path;
  }
  // A missing file fails before anything is written.
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  // Called without Job, which would itself report the expected failure and hide the stream whose
  // size is checked next.
  const CaughtFailure missing = CatchFailure([&] { PSPrintPSFile(heap, font_, folder_ + "/none.ps", settings); });
  EXPECT_TRUE(missing.failed);
  EXPECT_EQ(HeapStreamSize(heap), 0);
  ObjectRelease(heap);

  // Names and notices with parentheses, backslashes and control bytes keep
  // the strings balanced; the font's own names come back afterwards.
  TagDictPutPSString(font_, tag::name, 0, "Odd (name\\ ((");
  TagDictPutPSString(font_, tag::Notice, 0, "Notice ) \\ \x01 caf\xC3\xA9");
  const std::vector<int32_t> few = {'A', 'g', '('};
  const std::string job = Job([&](Obj s) { PSPrintKeyMap(s, font_, 10, 36, &few, false, settings); });
  EXPECT_STREQ(TagDictGetCStr(font_, tag::name), "Odd (name\\ ((");
  EXPECT_NE(job.find("(Font: Odd \\(name\\\\ \\(\\() 1 0.25 InsetShow"), std::string::npos);
  // The two UTF-8 bytes C3 A9 become the single byte 8E, written as the octal escape 216.
  EXPECT_NE(job.find("caf\\216"), std::string::npos) << "é in the header font's Mac OS Roman";
  const GsRun run = Run("names", {job}, false);
  EXPECT_TRUE(run.ok) << run.errors;
  EXPECT_EQ(run.pages.size(), 1u);
}

// A plain TEST without the fixture, so these checks need neither Ghostscript nor a font.
TEST(SampleJobText, CodesInBasesAndHeaderStrings) {
  EXPECT_EQ(PSCodeInBase(10, 65), "65");
  // 65 is 1 * 64 + 0 * 8 + 1, and octal codes take the prefix o.
  EXPECT_EQ(PSCodeInBase(8, 65), "o101");
  EXPECT_EQ(PSCodeInBase(16, 0x1F600), "$1F600");
  EXPECT_EQ(PSCodeInBase(16, 0), "$0");
  EXPECT_EQ(PSHeaderText("a(b)c\\"), "a\\(b\\)c\\\\");
  // Control bytes become three octal digits, padded with zeros as in 011 for a tab, so a digit
  // following in the text cannot be read as part of the escape.
  EXPECT_EQ(PSHeaderText("\t\x7F"), "\\011\\177");
}

}  // namespace
}  // namespace kip
