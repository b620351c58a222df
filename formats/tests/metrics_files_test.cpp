// Metrics files: the native text written and read back, AFM and PFM written
// for NimbusSans and checked with fontTools' afmLib, FreeType's
// FT_Attach_File, the engine's own PFM reader and FontForge's PFM; imports
// through the format choice (AFM, PFM, native text, TrueType); damaged PFMs
// that change nothing; the INF template.
#include "kip/formats/metrics_files.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "kip/encodings/encodings.h"
#include "kip/engine/postscript/pfm.h"
#include "kip/formats/afm_metrics.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "recording_services.h"
#include "truetype_fixture.h"
#include "kip/testing/temp_folder.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

uint16_t W(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t D(const std::string& b, size_t at) { return W(b, at) | static_cast<uint32_t>(W(b, at + 2)) << 16; }
void PutW(std::string& b, size_t at, int v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void PutD(std::string& b, size_t at, uint32_t v) {
  PutW(b, at, static_cast<int>(v & 0xFFFF));
  PutW(b, at + 2, static_cast<int>(v >> 16));
}

// fontTools' view of an AFM: characters in file order and pairs by name.
struct AfmView {
  std::vector<std::tuple<int, double, std::string>> chars;
  std::map<std::pair<std::string, std::string>, double> kerning;
};
AfmView ReadWithAfmLib(const std::string& path) {
  bool ran = false;
  const std::string printed =
      RunCommand(std::string(Python()) + " '" KIP_FORMATS_TEST_SUPPORT "/afm_codes.py' '" + path + "'", &ran);
  EXPECT_TRUE(ran) << printed;
  AfmView v;
  std::istringstream lines(printed);
  for (std::string kind; lines >> kind;) {
    if (kind == "C") {
      int code;
      double w;
      std::string name;
      lines >> code >> w >> name;
      v.chars.emplace_back(code, w, name);
    } else if (kind == "K") {
      std::string l, r;
      double value;
      lines >> l >> r >> value;
      v.kerning[{l, r}] = value;
    }
  }
  return v;
}

class MetricsFilesTest : public FormatsTest {
 protected:
  void SetUp() override {
    // The Adobe Standard look-ups the PFM export builds once for the run.
    EncodingGetCode(EncodingNotdef(), EncIdStandard());
    FormatsTest::SetUp();
    ASSERT_TRUE(temp_.ok());
    dir_ = temp_.path();
  }
  void TearDown() override {
    for (Obj d : docs_) ObjectRelease(d);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);  // so that the folder can be removed
    FormatsTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A small font: em 125, the Windows encoding, A B and V used.
  Obj SmallFont() {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    docs_.push_back(doc);
    Obj font = TagDictGet(doc, tag::font);
    TagDictPutObj(font, tag::Encoding, kTagPutAdopt, EncodingCopy(EncIdWindows()));
    return font;
  }
  void SetWidth(Obj font, int32_t code, double units) {
    Obj ch = FontGetChar(font, code, nullptr, 1);
    TagDictPutMReal(ch, tag::width, 0, DoubleToFixed(units));
    CharMakeDirty(ch, true);
  }
  Fixed Width(Obj font, int32_t code) {
    Obj ch = FontGetChar(font, code, nullptr, 0);
    return ch ? TagDictGetMReal(ch, tag::width) : -1;
  }
  // A font opened from a file (the engine's caches stay: no leak check).
  Obj Open(const std::string& path) {
    checkLeaks_ = false;
    InstallFontFileClasses();
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    docs_.push_back(doc);
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
    Obj font = nullptr;
    const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
    ObjectRelease(file);
    EXPECT_FALSE(f.failed) << f.code;
    if (font) {
      Obj opened = TagDictGet(font, tag::document);
      if (opened && opened != doc) docs_.push_back(opened);
    }
    return font;
  }
  std::map<std::string, int32_t> Codes(Obj font) {
    std::map<std::string, int32_t> codes;
    Obj vector = TagDictGet(font, tag::Encoding);
    for (int32_t code = 0, n = PsOpLength(vector); code < n; ++code)
      if (Obj name = EncodingObjGetName(vector, code)) codes[std::string(MStrView(name))] = code;
    return codes;
  }
  CaughtFailure Export(Obj font, const std::string& path, int16_t format, int32_t flags, MetricsWriteNotes* notes = nullptr) {
    return CatchFailure([&] {
      MetricsWriteNotes n = MetricsExportFile(font, path, format, flags);
      if (notes) *notes = n;
    });
  }
  std::pair<bool, CaughtFailure> Import(Obj font, const std::string& path, int32_t flags) {
    bool ok = false;
    const CaughtFailure f = CatchFailure([&] { ok = FMRW::FMRead(font, path, flags); });
    return {ok, f};
  }

  RecordingServices services_;
  const ::kip::testing::TempFolder temp_{"kip_metrics_"};
  fs::path dir_;
  std::vector<Obj> docs_;
};

// ---- the native metrics text ----

TEST_F(MetricsFilesTest, NativeHeaderCodeTokensAndFlagsZero) {
  Obj font = SmallFont();
  TagDictPutMReal(font, tag::UserEm, 0, 1000 << 16);
  TagDictPutMReal(font, tag::ascent, 0, 100 << 16);
  TagDictPutMReal(font, tag::descent, 0, 25 << 16);
  ASSERT_EQ(TagDictGetLong(font, tag::em), 125);
  EXPECT_EQ(FMRW::FMStreamWrite(font, 0), "KipMetricsFile\n1000 emsquare\n800 ascent\n-200 descent\n");
  const struct {
    int32_t code;
    const char* token;
  } cases[] = {{'A', "A "}, {'z', "z "}, {'(', "(\\() "}, {')', "(\\)) "}, {'\\', "(\\\\) "},
               {' ', "( ) "}, {'1', "(1) "},  {196, "196 "},     {31, "31 "},      {300, "300 "}};
  for (const auto& c : cases) EXPECT_EQ(FMRW::CharCodeToken(c.code), c.token) << c.code;
}

TEST_F(MetricsFilesTest, NativeWriteThenReadAgreesScaledByTheEmSquare) {
  Obj font = SmallFont();
  TagDictPutMReal(font, tag::UserEm, 0, 1000 << 16);
  const int32_t codes[] = {'A', '(', '\\', ' ', '1', 196};
  double w = 40.125;
  for (int32_t c : codes) SetWidth(font, c, w += 3.3);
  Obj pairs = NewKerning();
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, pairs);
  Send<sel::PutPair_t>(pairs, 'A', '(', DoubleToFixed(-6.5));
  Send<sel::PutPair_t>(pairs, 196, 300, DoubleToFixed(2.25));
  const std::string path = Path("small.met");
  ASSERT_FALSE(Export(font, path, 1, 3).failed);
  const std::string text = Slurp(path);
  EXPECT_NE(text.find("(\\() "), std::string::npos) << text;
  EXPECT_EQ(text.find(','), std::string::npos) << "'.' only";

  // Read into a font of em 250: every value twice as many internal units.
  Obj other = SmallFont();
  NormalizeFontEm(other, 250 << 16);
  TagDictPutLong(other, tag::em, 0, 250);
  TagDictPutObj(other, tag::kernPairs, kTagPutAdopt, NewKerning());
  const auto [ok, f] = Import(other, path, 3);
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_TRUE(ok);
  for (int32_t c : codes) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(FixedToDouble(Width(other, c)), 2 * FixedToDouble(Width(font, c)), 0.01);
  }
  Obj read = TagDictGet(other, tag::kernPairs);
  EXPECT_NEAR(FixedToDouble(Send<sel::GetPair_t>(read, 'A', '(')), -13.0, 0.01);
  EXPECT_NEAR(FixedToDouble(Send<sel::GetPair_t>(read, 196, 300)), 4.5, 0.01);
  EXPECT_EQ(KerningPairCount(read), 2);
}

TEST_F(MetricsFilesTest, AscentAndDescentAsATable) {
  // Only what the file gives is stored (a missing Descender once became
  // +1.0 unit); nothing usable reports 13010.
  const struct {
    const char* text;
    Fixed ascent, descent;
    bool fails;
  } cases[] = {
      {"KipMetricsFile\n1000 emsquare\n800 ascent\n-200 descent\n", 100 << 16, 25 << 16, false},
      {"KipMetricsFile\r\n1000 emsquare\r\n800 ascent\r\n-200 descent\r\n", 100 << 16, 25 << 16, false},
      {"StartFontMetrics 2.0\nDescender -240\nEndFontMetrics\n", 90 << 16, 30 << 16, false},
      {"StartFontMetrics 2.0\nAscender 800\nEndFontMetrics\n", 100 << 16, 20 << 16, false},
      {"StartFontMetrics 2.0\nFontName X\nEndFontMetrics\n", 90 << 16, 20 << 16, true},
      {"StartFontMetrics 2.0\nAscender 0\nDescender 0\n", 90 << 16, 20 << 16, true},
  };
  const std::string path = Path("h.afm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Obj font = SmallFont();
    TagDictPutMReal(font, tag::ascent, 0, 90 << 16);
    TagDictPutMReal(font, tag::descent, 0, 20 << 16);
    Spill(path, c.text);
    const auto [ok, f] = Import(font, path, kMetricsHeader);
    EXPECT_EQ(f.failed, c.fails);
    if (c.fails) EXPECT_EQ(f.code, kFailAscentDescentRange);
    if (!c.fails) EXPECT_TRUE(ok);
    EXPECT_EQ(TagDictGetMReal(font, tag::ascent), c.ascent);
    EXPECT_EQ(TagDictGetMReal(font, tag::descent), c.descent);
  }
}

TEST_F(MetricsFilesTest, HostileTextsFailClearly) {
  Obj font = SmallFont();
  const std::string path = Path("h.met");
  const std::string junk(10 << 20, 'q');
  const std::string token(9 << 10, 'x');
  const char* texts[] = {
      "KipMetricsFile\n0 emsquare A 500 width\n",           "KipMetricsFile\n1e308 emsquare A 1e308 width\n",
      "KipMetricsFile\nA nan width 99999999999 500 width\n", "KipMetricsFile\n(A 500 width\n",
      "KipMetricsFile\n-1e308 -5 500 width A B nan kern\n",  "KipMetricsFile\n16#FFFFFFFFFF 7 kern akern\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Spill(path, text);
    const auto [ok2, g] = Import(font, path, 3);
    EXPECT_FALSE(g.failed) << g.code;
    (void)ok2;
  }
  for (const std::string& text : {junk, "KipMetricsFile " + token + " 5 width\n", "StartFontMetrics\n" + token}) {
    Spill(path, text);
    const auto [ok3, g] = Import(font, path, 3);
    EXPECT_FALSE(g.failed) << g.code;
    (void)ok3;
  }
}

// ---- the format choice ----

TEST_F(MetricsFilesTest, SmallFilesAreFalseAndAPfmWithAWrongLengthReadsAsText) {
  Obj font = SmallFont();
  const std::string path = Path("x");
  for (size_t n : {0, 20}) {
    Spill(path, std::string(n, 'A'));
    const auto [ok, f] = Import(font, path, 3);
    EXPECT_FALSE(f.failed) << n;
    EXPECT_FALSE(ok) << n;
  }
  // 21 bytes of text: tried as text and as TrueType, neither.
  Spill(path, std::string(21, 'A'));
  EXPECT_FALSE(Import(font, path, 3).first);
  // A "PFM" whose length word is off by one holding AFM text after it.
  std::string text = "\x01\x01xxxxStartFontMetrics 2.0\nStartCharMetrics 1\nC 65 ; WX 800 ; N A ;\nEndCharMetrics\n";
  PutD(text, 2, static_cast<uint32_t>(text.size() + 1));
  Spill(path, text);
  const auto [ok, f] = Import(font, path, kMetricsWidths);
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_TRUE(ok);
  EXPECT_EQ(Width(font, 'A'), 100 << 16);
  // A folder is a clear failure.
  EXPECT_TRUE(Import(font, dir_.string(), 3).second.failed);
}

TEST_F(MetricsFilesTest, KerningForTheAutoKernToolsOrNoPairs) {
  Obj font = SmallFont();
  const std::string path = Path("k.afm");
  Spill(path, "StartFontMetrics 2.0\nStartKernData\nStartKernPairs 2\nKPX A V -80\nKPX T o -40\nEndKernPairs\n");
  Obj kerning = nullptr;
  const CaughtFailure f = CatchFailure([&] { kerning = MetricsImportKerningForAutoKern(font, path); });
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_NE(kerning, nullptr);
  EXPECT_EQ(KerningPairCount(kerning), 2);
  EXPECT_EQ(Send<sel::GetPair_t>(kerning, 'A', 'V'), -10 << 16);
  Obj own = TagDictGet(font, tag::kernPairs);
  EXPECT_EQ(own ? KerningPairCount(own) : 0, 0) << "the font itself is not touched";
  ObjectRelease(kerning);
  for (const char* text : {"StartFontMetrics 2.0\nFontName X\n", "0123456789"}) {
    Spill(path, text);
    const CaughtFailure g = CatchFailure([&] { ObjectRelease(MetricsImportKerningForAutoKern(font, path)); });
    EXPECT_TRUE(g.failed);
    EXPECT_EQ(g.code, kFailNoKerningPairs);
  }
}

// ---- PFM: written, read back, damaged ----

TEST_F(MetricsFilesTest, PfmFieldsAsATable) {
  Obj font = SmallFont();
  SetWidth(font, 'A', 90);
  SetWidth(font, 'B', 80);
  Obj pairs = NewKerning();
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, pairs);
  TagDictPutPSString(font, tag::FamilyName, 0, "Small Face");
  TagDictPutPSString(font, tag::name, 0, "SmallFace-Regular");
  const std::string path = Path("s.pfm");
  // No pairs: no pair table.
  ASSERT_FALSE(Export(font, path, 3, 3).failed);
  std::string b = Slurp(path);
  ASSERT_EQ(D(b, 2), b.size());
  const struct {
    size_t at;
    int size;
    uint32_t value;
  } ansi[] = {{0, 2, 0x100}, {66, 2, 0x81}, {85, 1, 0}, {95, 1, 32}, {96, 1, 255}, {97, 1, 117}, {98, 1, 0},
              {101, 4, 199}, {117, 2, 30},  {119, 4, 147}, {131, 4, 0}, {147, 2, 52}, {195, 2, 0}};
  for (const auto& c : ansi) {
    const uint32_t got = c.size == 1 ? static_cast<uint8_t>(b[c.at]) : c.size == 2 ? W(b, c.at) : D(b, c.at);
    EXPECT_EQ(got, c.value) << "offset " << c.at;
  }
  EXPECT_EQ(b.substr(6, 11), std::string("Created by ", 11));
  EXPECT_EQ(b.substr(199, 11), std::string("PostScript\0", 11));
  const uint32_t extents = D(b, 123);
  EXPECT_EQ(W(b, extents + ('A' - 32) * 2), 720);
  EXPECT_EQ(W(b, 93), 720) << "maximum width";
  // The maximum width is never below 62.5 internal units (500).
  SetWidth(font, 'A', 10);
  SetWidth(font, 'B', 10);
  ASSERT_FALSE(Export(font, path, 3, 3).failed);
  EXPECT_EQ(W(Slurp(path), 93), 500);
  // A pair: the table follows the extents.
  Send<sel::PutPair_t>(pairs, 'A', 'B', -5 << 16);
  ASSERT_FALSE(Export(font, path, 3, 3).failed);
  b = Slurp(path);
  EXPECT_EQ(D(b, 131), D(b, 123) + 224 * 2);
  EXPECT_EQ(W(b, 195), 1);
  EXPECT_EQ(W(b, D(b, 131)), 1);
  EXPECT_EQ(static_cast<int16_t>(W(b, D(b, 131) + 4)), -40);

  // Not ANSI: the font's own encoding (a copy of the Macintosh one) as the
  // default gives character set 2, first code 0, 256 extents.
  TagDictPutObj(font, tag::Encoding, kTagPutAdopt, EncodingCopy(EncIdMacintosh()));
  EncodingRegister(1000, TagDictGet(font, tag::Encoding));
  const int32_t saved = EncodingGetDefault();
  EncodingSetDefault(1000);
  ASSERT_FALSE(CatchFailure([&] { PFMWrite::FMWrite(font, path, 3); }).failed);
  EncodingSetDefault(saved);
  EncodingRegister(1000, nullptr);
  b = Slurp(path);
  EXPECT_EQ(static_cast<uint8_t>(b[85]), 2);
  EXPECT_EQ(static_cast<uint8_t>(b[95]), 0);
  EXPECT_EQ(static_cast<uint8_t>(b[97]), 149);
  EXPECT_EQ(static_cast<uint8_t>(b[98]), 32);
  EXPECT_EQ(D(b, 131), D(b, 123) + 256 * 2);
}

TEST_F(MetricsFilesTest, NoUsedCharactersAndManyPairs) {
  Obj font = SmallFont();
  const std::string path = Path("e.pfm");
  // No used character: the average is the default width, not 0 / 0.
  ASSERT_FALSE(Export(font, path, 3, 3).failed);
  EXPECT_EQ(W(Slurp(path), 91), 500);
  // 70,000 pairs: at most 65,536 fit codes 0..255 pairwise; the count is capped.
  Obj pairs = NewKerning();
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, pairs);
  for (int32_t l = 0; l < 256; ++l)
    for (int32_t r = 0; r < 256; ++r) Send<sel::PutPair_t>(pairs, l, r, 1 << 16);
  for (int32_t r = 0; r < 70000 - 65536; ++r) Send<sel::PutPair_t>(pairs, 300, r, 1 << 16);
  MetricsWriteNotes notes;
  ASSERT_FALSE(Export(font, path, 3, 3, &notes).failed);
  const std::string b = Slurp(path);
  EXPECT_EQ(D(b, 2), b.size());
  EXPECT_LE(W(b, 195), 65535);
  EXPECT_EQ(W(b, D(b, 131)), W(b, 195));
  EXPECT_GT(notes.pairsCapped + notes.pairsLeftOut, 0);
}

TEST_F(MetricsFilesTest, DamagedPfmsChangeNothing) {
  Obj font = SmallFont();
  SetWidth(font, 'A', 90);
  Obj pairs = NewKerning();
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, pairs);
  Send<sel::PutPair_t>(pairs, 'A', 'V', -5 << 16);
  SetWidth(font, 'V', 70);
  const std::string path = Path("good.pfm");
  ASSERT_FALSE(Export(font, path, 3, 3).failed);
  const std::string good = Slurp(path);
  const auto extentAt = D(good, 123), pairAt = D(good, 131);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"extent table past the end", [&](std::string& b) { PutD(b, 123, static_cast<uint32_t>(b.size() - 10)); }},
      {"pair table past the end", [&](std::string& b) { PutD(b, 131, static_cast<uint32_t>(b.size() - 1)); }},
      {"negative pair count", [&](std::string& b) { PutW(b, pairAt, -3); }},
      {"pair count past the end", [&](std::string& b) { PutW(b, pairAt, 400); }},
      {"first code above last", [&](std::string& b) { b[95] = static_cast<char>(200), b[96] = static_cast<char>(100); }},
      {"huge offsets", [&](std::string& b) { PutD(b, 123, 0xFFFFFFF0u), PutD(b, 131, 0xFFFFFFF0u); }},
  };
  (void)extentAt;
  Obj target = SmallFont();
  SetWidth(target, 'A', 11);
  TagDictPutObj(target, tag::kernPairs, kTagPutAdopt, NewKerning());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    c.damage(b);
    Spill(path, b);
    const auto [ok, f] = Import(target, path, 3);
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.code, kFailUnknownFormat);
    EXPECT_EQ(Width(target, 'A'), 11 << 16);
    EXPECT_EQ(KerningPairCount(TagDictGet(target, tag::kernPairs)), 0);
  }
  // The good one reads back.
  Spill(path, good);
  const auto [ok, f] = Import(target, path, 3);
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_TRUE(ok);
  EXPECT_EQ(Width(target, 'A'), 90 << 16);
  EXPECT_EQ(Send<sel::GetPair_t>(TagDictGet(target, tag::kernPairs), 'A', 'V'), -5 << 16);
}

TEST_F(MetricsFilesTest, ExportFailuresKeepTheOldFile) {
  Obj font = SmallFont();
  SetWidth(font, 'A', 90);
  const std::string path = Path("keep.afm");
  Spill(path, std::string(100000, 'k'));
  ASSERT_FALSE(Export(font, path, 2, 3).failed);
  EXPECT_LT(Slurp(path).size(), 100000u) << "no bytes of the old file are left";
  // A folder, a FIFO, a read-only folder: failures, nothing replaced.
  EXPECT_TRUE(Export(font, dir_.string(), 2, 3).failed);
  const std::string fifo = Path("fifo.afm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(Export(font, fifo, 3, 3).failed);
  if (::geteuid() != 0) {
    const fs::path ro = dir_ / "ro";
    fs::create_directories(ro);
    Spill((ro / "old.met").string(), "old");
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(Export(font, (ro / "old.met").string(), 1, 3).failed);
    EXPECT_EQ(Slurp((ro / "old.met").string()), "old");
    fs::permissions(ro, fs::perms::owner_all);
  }
}

TEST_F(MetricsFilesTest, AfmLeavesOutNamesThatWouldBreakIt) {
  Obj font = SmallFont();
  SetWidth(font, 'A', 90);
  SetWidth(font, 'B', 80);
  Obj vector = TagDictGet(font, tag::Encoding);
  Obj bad = InternMName("bad name");
  Send<sel::PsOpPut_t>(vector, 'B', bad);
  ObjectRelease(bad);
  Obj pairs = NewKerning();
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, pairs);
  Send<sel::PutPair_t>(pairs, 'A', 'B', -5 << 16);
  TagDictPutPSString(font, tag::Notice, 0, "line one\r\nline two");
  const std::string path = Path("n.afm");
  MetricsWriteNotes notes;
  ASSERT_FALSE(Export(font, path, 2, 3, &notes).failed);
  const std::string text = Slurp(path);
  EXPECT_EQ(text.find("bad name"), std::string::npos);
  EXPECT_NE(text.find("Notice line one  line two\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << "LF line ends";
  EXPECT_EQ(notes.namesLeftOut, 1);
  EXPECT_EQ(notes.pairsLeftOut, 1);
  EXPECT_NE(text.find("StartCharMetrics 1\n"), std::string::npos);
  EXPECT_NE(text.find("StartKernPairs 0\n"), std::string::npos);
  // The alert names what was left out, and only that.
  EXPECT_EQ(MetricsNotesText(notes, false),
            "1 glyph was left out because its name holds a blank or a control character. 1 kerning pair was left "
            "out because a glyph in it has no usable name.");
  MetricsWriteNotes pfm;
  pfm.pairsLeftOut = 3;
  EXPECT_EQ(MetricsNotesText(pfm, true), "3 kerning pairs were left out because a glyph in each has no code from 0 to 255.");
  EXPECT_EQ(MetricsNotesText(MetricsWriteNotes{}, true), "");
}

// ---- NimbusSans: AFM and PFM out, imports back ----

class NimbusMetricsTest : public MetricsFilesTest {
 protected:
  void SetUp() override {
    MetricsFilesTest::SetUp();
    KIP_REQUIRE_FONT(afm_, "NimbusSans-Regular.afm");
    KIP_REQUIRE_FONT(otf_, "NimbusSans-Regular.otf");
    KIP_REQUIRE_FONT(t1_, "NimbusSans-Regular.t1");
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    font_ = Open(otf_);
    ASSERT_NE(font_, nullptr);
    shipped_ = ReadWithAfmLib(afm_);
    ASSERT_GT(shipped_.chars.size(), 800u);
  }
  std::string afm_, otf_, t1_;
  Obj font_ = nullptr;
  AfmView shipped_;
};

TEST_F(NimbusMetricsTest, AfmOutAgreesWithTheShippedAfmForAfmLibAndFreeType) {
  const std::string path = Path("ours.afm");
  MetricsWriteNotes notes;
  ASSERT_FALSE(Export(font_, path, 2, 3, &notes).failed);
  EXPECT_EQ(notes.namesLeftOut, 0);
  const AfmView ours = ReadWithAfmLib(path);
  const auto fontCodes = Codes(font_);
  std::map<std::string, std::pair<int, double>> byName;
  for (const auto& [code, w, name] : ours.chars) byName[name] = {code, w};
  int compared = 0;
  for (const auto& [code, w, name] : shipped_.chars) {
    auto it = byName.find(name);
    if (it == byName.end()) continue;
    ++compared;
    EXPECT_EQ(it->second.second, w) << name;
    // C: the character's code in the font's encoding (the default one).
    auto own = fontCodes.find(name);
    EXPECT_EQ(it->second.first, own != fontCodes.end() && own->second <= 255 ? own->second : -1) << name;
  }
  EXPECT_GT(compared, 800);
  // Encoded characters first, "C -1" last.
  bool unencoded = false;
  for (const auto& [code, w, name] : ours.chars) {
    if (code < 0) unencoded = true;
    else EXPECT_FALSE(unencoded) << name << " after an unencoded character";
  }
  EXPECT_EQ(ours.kerning, shipped_.kerning);

  // FreeType: the Type 1 font with our AFM attached kerns as the font does.
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, t1_.c_str(), 0, &face), 0);
  ASSERT_EQ(FT_Attach_File(face, path.c_str()), 0);
  int kerned = 0;
  for (const auto& [key, value] : shipped_.kerning) {
    const FT_UInt l = FT_Get_Name_Index(face, key.first.c_str()), r = FT_Get_Name_Index(face, key.second.c_str());
    if (!l || !r) continue;
    FT_Vector k{};
    ASSERT_EQ(FT_Get_Kerning(face, l, r, FT_KERNING_UNSCALED, &k), 0);
    EXPECT_EQ(k.x, static_cast<FT_Pos>(value)) << key.first << " " << key.second;
    ++kerned;
  }
  EXPECT_GT(kerned, 3000);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // With Adobe Standard as the output encoding (a Type 1 program that says
  // StandardEncoding): the shipped codes exactly, and the pairs still by
  // the characters' own names.
  const std::string standard = Path("standard.afm");
  const int32_t savedDefault = EncodingGetDefault();
  EncodingSetDefault(EncIdStandard());
  const CaughtFailure f = CatchFailure([&] { AFMWrite::FMWrite(font_, standard, 3); });
  EncodingSetDefault(savedDefault);
  ASSERT_FALSE(f.failed) << f.code;
  const AfmView inStandard = ReadWithAfmLib(standard);
  std::map<std::string, int> codeOf;
  for (const auto& [code, w, name] : inStandard.chars) codeOf[name] = code;
  for (const auto& [code, w, name] : shipped_.chars) EXPECT_EQ(codeOf.count(name) ? codeOf[name] : -2, code) << name;
  EXPECT_EQ(inStandard.kerning, shipped_.kerning);
}

TEST_F(NimbusMetricsTest, PfmOutAgreesWithTheEnginesReaderFreeTypeAndFontForge) {
  const std::string path = Path("ours.pfm");
  ASSERT_FALSE(Export(font_, path, 3, 3).failed);
  const std::string b = Slurp(path);
  ASSERT_EQ(D(b, 2), b.size());
  // Expected: the shipped AFM's widths and pairs by Windows code.
  std::map<std::string, double> widths;
  for (const auto& [code, w, name] : shipped_.chars) widths[name] = w;
  const int32_t windows = EncIdWindows();
  auto nameAt = [&](int32_t code) {
    Obj n = EncodingGetName(windows, code);
    return n ? std::string(MStrView(n)) : std::string();
  };

  eng::FONTINFO info;
  info.encoding = std::make_unique<eng::ENCODING>();
  for (int32_t c = 0; c < 256; ++c)
    if (const std::string n = nameAt(c); !n.empty()) info.encoding->SetName(c, n.c_str());
  ASSERT_EQ(eng::ReadPFM(&info, path.c_str()), 0);
  int checked = 0;
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < info.glyphMetrics.size(); ++i)
    if (const char* n = info.glyphMetrics[i]->name) index[n] = i;
  const auto fontCodes = Codes(font_);
  for (const auto& [name, i] : index) {
    auto w = widths.find(name);
    // Only characters numbered 0 to 255 in the font get their own extent.
    auto own = fontCodes.find(name);
    if (w == widths.end() || own == fontCodes.end() || own->second > 255) continue;
    EXPECT_EQ(info.glyphMetrics[i]->width, w->second) << name;
    ++checked;
  }
  EXPECT_GT(checked, 200);
  int pairs = 0;
  for (const auto& [key, value] : shipped_.kerning) {
    auto l = index.find(key.first), r = index.find(key.second);
    if (l == index.end() || r == index.end()) continue;
    EXPECT_EQ(info.glyphMetrics[l->second]->GetKernValue(static_cast<int32_t>(r->second)), value)
        << key.first << " " << key.second;
    ++pairs;
  }
  EXPECT_GT(pairs, 500);

  // FreeType: codes below 0x80 are the same in its Unicode map.
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, t1_.c_str(), 0, &face), 0);
  ASSERT_EQ(FT_Attach_File(face, path.c_str()), 0);
  int kerned = 0;
  for (const auto& [key, value] : shipped_.kerning) {
    const std::string& ln = key.first;
    const std::string& rn = key.second;
    if (ln.size() != 1 || rn.size() != 1) continue;  // plain letters and digits
    const FT_UInt l = FT_Get_Char_Index(face, static_cast<unsigned char>(ln[0]));
    const FT_UInt r = FT_Get_Char_Index(face, static_cast<unsigned char>(rn[0]));
    FT_Vector k{};
    ASSERT_EQ(FT_Get_Kerning(face, l, r, FT_KERNING_UNSCALED, &k), 0);
    EXPECT_EQ(k.x, static_cast<FT_Pos>(value)) << ln << " " << rn;
    ++kerned;
  }
  EXPECT_GT(kerned, 100);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // FontForge's PFM of the same font: first and last code, character set,
  // and the widths of every code both give.
  if (!HavePythonModule("fontforge")) KIP_ORACLE_MISSING("fontforge", "python3-fontforge");
  bool ran = false;
  std::string peerPath = RunCommand(std::string(Python()) + " '" KIP_FORMATS_TEST_SUPPORT "/fontforge_pfm.py' '" + t1_ +
                                        "' '" + dir_.string() + "' 2>/dev/null",
                                    &ran);
  ASSERT_TRUE(ran) << peerPath;
  while (!peerPath.empty() && (peerPath.back() == '\n' || peerPath.back() == '\r')) peerPath.pop_back();
  peerPath = peerPath.substr(peerPath.rfind('\n') == std::string::npos ? 0 : peerPath.rfind('\n') + 1);
  const std::string p = Slurp(peerPath);
  ASSERT_GT(p.size(), 199u) << peerPath;
  EXPECT_EQ(b[85], p[85]) << "character set";
  EXPECT_EQ(b[95], p[95]) << "first code";
  EXPECT_EQ(b[96], p[96]) << "last code";
  const uint32_t ourExt = D(b, 123), peerExt = D(p, 123);
  int same = 0;
  for (int c = static_cast<uint8_t>(b[95]); c <= 255; ++c) {
    const std::string n = nameAt(c);
    auto own = fontCodes.find(n);
    if (n.empty() || !widths.count(n) || own == fontCodes.end() || own->second > 255) continue;
    const uint16_t ours = W(b, ourExt + (c - static_cast<uint8_t>(b[95])) * 2);
    const uint16_t peer = W(p, peerExt + (c - static_cast<uint8_t>(p[95])) * 2);
    if (peer == 0) continue;  // a slot FontForge leaves empty
    EXPECT_EQ(ours, peer) << n;
    ++same;
  }
  EXPECT_GT(same, 150);
}

TEST_F(NimbusMetricsTest, ImportRestoresClearedWidthsAndKerning) {
  const auto codes = Codes(font_);
  auto clear = [&] {
    for (const auto& [name, code] : codes)
      if (Obj ch = FontGetChar(font_, code, nullptr, 0)) TagDictPutMReal(ch, tag::width, 0, 7);
    TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
  };
  clear();
  auto [ok, f] = Import(font_, afm_, 3);
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_TRUE(ok);
  int widths = 0;
  for (const auto& [code, w, name] : shipped_.chars) {
    auto it = codes.find(name);
    if (it == codes.end()) continue;
    EXPECT_EQ(Width(font_, it->second), DoubleToFixed(w * 0.125)) << name;
    ++widths;
  }
  EXPECT_EQ(widths, 855);
  Obj pairs = TagDictGet(font_, tag::kernPairs);
  int kerned = 0;
  for (const auto& [key, value] : shipped_.kerning) {
    auto l = codes.find(key.first), r = codes.find(key.second);
    if (l == codes.end() || r == codes.end()) continue;
    EXPECT_EQ(Send<sel::GetPair_t>(pairs, l->second, r->second), DoubleToFixed(value * 0.125));
    ++kerned;
  }
  EXPECT_EQ(kerned, static_cast<int>(shipped_.kerning.size()));
  // Ascent and descent alone: the URW file says 0 and 0.
  const auto g = Import(font_, afm_, kMetricsHeader).second;
  EXPECT_TRUE(g.failed);
  EXPECT_EQ(g.code, kFailAscentDescentRange);

  // Our own AFM, PFM and native text of the font bring them back too.
  for (int16_t format : {1, 2, 3}) {
    SCOPED_TRACE(format);
    const std::string path = Path(format == 1 ? "b.met" : format == 2 ? "b.afm" : "b.pfm");
    ASSERT_FALSE(Export(font_, path, format, 3).failed);
    std::map<int32_t, Fixed> before;
    for (const auto& [name, code] : codes) before[code] = Width(font_, code);
    const int32_t pairCount = KerningPairCount(TagDictGet(font_, tag::kernPairs));
    clear();
    const auto [ok2, f2] = Import(font_, path, 3);
    ASSERT_FALSE(f2.failed) << f2.code;
    EXPECT_TRUE(ok2);
    int restored = 0;
    for (const auto& [code, w] : before)
      if (Width(font_, code) == w) ++restored;
    EXPECT_GT(restored, format == 3 ? 200 : 800);
    EXPECT_GT(KerningPairCount(TagDictGet(font_, tag::kernPairs)), format == 3 ? 500 : pairCount - 1);
    // Reset for the next format.
    ASSERT_FALSE(Import(font_, afm_, 3).second.failed);
  }
}

// A read runs under the progress window: its own, or one already open
// (given back with its text); Stop ends it with the user's cancel.
TEST_F(NimbusMetricsTest, ImportRunsUnderTheProgressWindowAndStopEndsIt) {
  const auto size = static_cast<int64_t>(fs::file_size(afm_));
  const auto advanced = [&] {
    int64_t sum = 0;
    std::istringstream words(services_.progressLog);
    for (std::string w; words >> w;)
      if (w.rfind("adv0+", 0) == 0) sum += std::stoll(w.substr(5));
    return sum;
  };
  services_.progressLog.clear();
  ASSERT_FALSE(Import(font_, afm_, 3).second.failed);
  const std::string& log = services_.progressLog;
  EXPECT_EQ(log.rfind("busy begin146=" + std::to_string(size) + " loc=Importing metrics... ", 0), 0u) << log.substr(0, 200);
  EXPECT_EQ(advanced(), size) << "bar 0 follows every byte the text reader takes";
  EXPECT_TRUE(log.ends_with("end idle ")) << log.substr(log.size() - 60);

  services_.progressLog.clear();
  services_.progressOpen = true;
  services_.progressText = "Kerning the font...";
  ASSERT_FALSE(Import(font_, afm_, 3).second.failed);
  EXPECT_EQ(log.find("begin"), std::string::npos);
  EXPECT_EQ(log.find("end "), std::string::npos);
  EXPECT_EQ(log.rfind("busy push max0=" + std::to_string(size) + " loc=Importing metrics... ", 0), 0u) << log.substr(0, 200);
  EXPECT_TRUE(log.ends_with("pop text=Kerning the font... idle ")) << log.substr(log.size() - 60);
  EXPECT_EQ(services_.progressText, "Kerning the font...");
  services_.progressOpen = false;

  services_.progressLog.clear();
  services_.cancelAfter = 5000;
  services_.cancelValue = 0x10000;
  const auto [ok, stopped] = Import(font_, afm_, 3);
  services_.cancelAfter = -1;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(stopped.failed);
  EXPECT_EQ(stopped.code, kFailStop);
  EXPECT_EQ(stopped.value, 0x10000);
  EXPECT_EQ(advanced(), 5001) << "nothing is read after the Stop";
  EXPECT_TRUE(log.ends_with("end idle ")) << log.substr(log.size() - 60);
}

TEST_F(NimbusMetricsTest, InfFieldsFromTheTemplate) {
  const std::string text = INFText(font_);
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_NE(line.back(), '\r') << "LF line ends";
    const size_t blank = line.find(' ');
    fields[line.substr(0, blank)] = line.substr(blank + 1);
  }
  EXPECT_EQ(fields.size(), 25u);
  EXPECT_EQ(fields["CharacterSet"], "(isoAdobe)");
  EXPECT_EQ(fields["VPTypefaceID"], "29001");
  EXPECT_EQ(fields["PCLTypefaceID"], "29002");
  EXPECT_EQ(fields["Serif"], "true");
  EXPECT_EQ(fields["Pi"], "false");
  EXPECT_EQ(fields["isFixedPitch"], "false");
  EXPECT_EQ(fields["ItalicAngle"], "0");
  EXPECT_EQ(fields["VPStyle"], "(N)");
  EXPECT_EQ(fields["FontName"], fields["FullName"]);
  EXPECT_EQ(fields["AppleName"], fields["FullName"]);
  EXPECT_EQ(fields["MSMenuName"], fields["FamilyName"]);
  EXPECT_NE(fields["FamilyName"].find("Nimbus"), std::string::npos);
  EXPECT_EQ(fields["UnderlinePosition"], "-151") << "the URW font's value";
  EXPECT_EQ(fields["UnderlineThickness"], "50");
  EXPECT_EQ(fields["version"].size(), 9u) << fields["version"];
  // The measured height of the capitals (the AFM says 729, its H is 718).
  EXPECT_EQ(fields["CapHeight"], std::to_string(PSOutput().capHeight));
  EXPECT_NEAR(PSOutput().capHeight, 729, 15);
}

TEST_F(MetricsFilesTest, TrueTypeFallbackScaledFromItsEm) {
  std::string ttf;
  KIP_REQUIRE_FONT(ttf, "DejaVuSans.ttf");
  Obj font = SmallFont();
  TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
  const auto [ok, f] = Import(font, ttf, 1);
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_TRUE(ok);
  // DejaVuSans: "A" advances 1401 of 2048.
  EXPECT_NEAR(FixedToDouble(Width(font, 'A')), 1401.0 * 125 / 2048, 0.01);
}

}  // namespace
}  // namespace kip::testing
