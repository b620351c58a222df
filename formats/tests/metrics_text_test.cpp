// The AFM keyword reader: the keyword machine's cases as a table on a small
// font, hostile texts, and NimbusSans-Regular.afm read into the
// NimbusSans-Regular.otf document against fontTools' afmLib.
#include "kip/formats/afm_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "kip/encodings/encodings.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/runtime/ps_array.h"
#include "kip/testing/oracles.h"
#include "recording_services.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

// Runs AFM text through the keyword reader in three ways: dispatching tokens by hand on a state,
// reading short texts into a fresh font, and reading a real file whose values a Python script
// prints for comparison. Read wraps a text in a memory stream and expects no failure; Width, Pair
// and PairCount then look at what reached the font. The font keeps its values from one read to the
// next, so a test that reads several texts resets what it is about to check. Expected values are
// file units times one eighth, in 16.16: 556 becomes 69.5.
constexpr Fixed kEighth = 0x2000;  // em 125 over 1000 file units

class AfmMetricsTest : public FormatsTest {
 protected:
  // The encoding is what turns glyph names in a text into character codes, "A" into 65 and "V"
  // into 86, so it has to be in place before a read.
  void SetUp() override {
    FormatsTest::SetUp();
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    font_ = TagDictGet(doc_, tag::font);
    TagDictPutObj(font_, tag::Encoding, kTagPutAdopt, EncodingCopy(EncIdWindows()));
  }
  // Only doc_ was retained; font_ is borrowed from its dictionary and must not be used after this
  // release.
  void TearDown() override {
    ObjectRelease(doc_);
    FormatsTest::TearDown();
  }
  // Gives the reader's answer, or false when it raised a failure. A raised failure also fails the
  // test, so texts that are meant to raise one call AFMReadMetrics directly.
  bool Read(const std::string& text, int32_t flags, MetricsReadState* state = nullptr) {
    Obj heap = ObjectRetain(HeapOf(std::vector<uint8_t>(text.begin(), text.end())));
    bool result = false;
    // Caught here so that the stream is released on both paths.
    const CaughtFailure f = CatchFailure([&] { result = AFMReadMetrics(font_, heap, flags, state); });
    ObjectRelease(heap);
    EXPECT_FALSE(f.failed) << f.code;
    return result;
  }
  // Gives -1 when the font has no such character. The table test also writes -1 as its reset
  // value, so there -1 means that no width arrived, with or without a character.
  Fixed Width(int32_t code) {
    Obj ch = FontGetChar(font_, code, nullptr, 0);
    return ch ? TagDictGetMReal(ch, tag::width) : -1;
  }
  // A missing table and a missing pair both read as 0; PairCount tells whether something was
  // stored.
  Fixed Pair(int32_t left, int32_t right) {
    Obj pairs = TagDictGet(font_, tag::kernPairs);
    return pairs ? Send<sel::GetPair_t>(pairs, left, right) : 0;
  }
  int32_t PairCount() {
    Obj pairs = TagDictGet(font_, tag::kernPairs);
    return pairs ? KerningPairCount(pairs) : 0;
  }

  RecordingServices services_;
  Obj doc_ = nullptr;
  Obj font_ = nullptr;
};

TEST_F(AfmMetricsTest, PushingFiveNumbersLeavesTheLastFour) {
  MetricsReadState s;
  // Five values go into four places: the oldest, 1.0, falls out and window[0] holds the oldest one
  // left.
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) MetricsPushNumber(s, v);
  EXPECT_EQ(s.window[0], 2.0);
  EXPECT_EQ(s.window[1], 3.0);
  EXPECT_EQ(s.window[2], 4.0);
  EXPECT_EQ(s.window[3], 5.0);
}

TEST_F(AfmMetricsTest, HandlersCountTheirArgumentsAndEndOnTheLast) {
  MetricsReadState s;
  s.keyword = kMKB;
  // The first dispatch after a keyword is set uses up the keyword itself and counts no argument.
  // The text then stays "20" for all three arguments, so it is the number of calls, not the
  // values, that ends B.
  AFMDispatchState(s);  // the keyword's own token
  s.text = "20";
  AFMDispatchState(s);
  AFMDispatchState(s);
  EXPECT_EQ(s.keyword, kMKB);
  AFMDispatchState(s);  // 480: the third counted value ends it
  EXPECT_EQ(s.keyword, kMKNone);
  // Back at zero, so the next keyword counts its own arguments from the start.
  EXPECT_EQ(s.count, 0);

  // The section opens when its keyword is dispatched with widths wanted, not when it is
  // recognised; the glyph count "315" then ends the keyword, and C is looked up inside the open
  // section.
  s.wantWidths = true;
  s.inCharMetrics = false;
  EXPECT_EQ(AFMRecogniseKeyword(s, "StartCharMetrics"), kMKStartCharMetrics);
  AFMDispatchState(s);
  EXPECT_TRUE(s.inCharMetrics);
  EXPECT_EQ(s.recognised, 1);
  s.text = "315";
  AFMDispatchState(s);
  EXPECT_EQ(s.keyword, kMKNone);
  EXPECT_EQ(AFMRecogniseKeyword(s, "C"), kMKC);

  // A fresh state, so that nothing carries over from the section above. The pending width stays in
  // file units, 556.0; the scaling to the em comes later.
  MetricsReadState w;
  w.keyword = kMKWX;
  AFMDispatchState(w);
  w.text = "556";
  AFMDispatchState(w);
  EXPECT_TRUE(w.widthSeen);
  EXPECT_EQ(w.pendingWidth, 556.0);
  EXPECT_EQ(w.keyword, kMKNone);
}

// One glyph record or section per row: what the text gives the font.
struct Case {
  const char* what;
  const char* text;
  // Chooses what the read may change in the font; a section that was not asked for leaves the font
  // as it was.
  int32_t flags;
  Fixed widthA;   // width of "A" (code 65); -1: no glyph made
  Fixed pairAV;   // kerning A V
  // Tells one pair written twice, which counts once, from two pairs.
  int32_t pairs;  // pairs stored
  // The reader's result, which is true even where the text stores nothing, as in "kerning not
  // wanted".
  bool recognised;
};

TEST_F(AfmMetricsTest, KeywordCasesAsATable) {
  // The Comment line holds a real section keyword, so each row also reads past a comment whose
  // words must not act.
  const std::string head = "StartFontMetrics 4.1\nComment StartCharMetrics inside a comment line\n";
  // Some rows traced: "C 66 ; WX 400 ; N A" gives 400 / 8 = 50 to code 65, because the name
  // decides. The hex pair <0041> <0056> and the names A V are the same pair, so the later -80
  // replaces -30 and one pair of -10 remains. KP has two numbers and uses the first, -40, as -5. A
  // width of 1e300 is held at 32767 before scaling, which gives 4095.875. In the row with glyphs
  // named C and N, "A" gets nothing and stays at -1.
  const Case cases[] = {
      {"B with four numbers", "StartCharMetrics 1\nC 65 ; WX 556 ; N A ; B 20 -12 480 712 ;\nEndCharMetrics\n",
       kMetricsWidths, 556 * kEighth, 0, 0, true},
      {"CH with a hex string", "StartCharMetrics 1\nC -1 ; CH <0041> ; WX 300 ; N A ;\nEndCharMetrics\n",
       kMetricsWidths, 300 * kEighth, 0, 0, true},
      {"the name wins over C", "StartCharMetrics 1\nC 66 ; WX 400 ; N A ;\nEndCharMetrics\n", kMetricsWidths,
       400 * kEighth, 0, 0, true},
      {"a name not in the encoding", "StartCharMetrics 1\nC 65 ; WX 400 ; N notInIt ;\nEndCharMetrics\n",
       kMetricsWidths, -1, 0, 0, true},
      {"W0 250 then W1X 300 keeps WX", "StartCharMetrics 1\nC 65 ; W0 250 W1X 300 ; WX 500 ; N A ;\nEndCharMetrics\n",
       kMetricsWidths, 500 * kEighth, 0, 0, true},
      {"non-numeric WX reads 0", "StartCharMetrics 1\nC 65 ; WX abc ; N A ;\nEndCharMetrics\n", kMetricsWidths, 0,
       0, 0, true},
      {"a glyph named as a keyword", "StartCharMetrics 1\nC 65 ; WX 640 ; N C ;\nC 66 ; WX 20 ; N N ;\nEndCharMetrics\n",
       kMetricsWidths, -1, 0, 0, true},
      {"huge WX saturates", "StartCharMetrics 1\nC 65 ; WX 1e300 ; N A ;\nEndCharMetrics\n", kMetricsWidths,
       FixedMul(DoubleToFixed(32767), kEighth), 0, 0, true},
      {"KPH and KPX", "StartKernPairs 2\nKPH <0041> <0056> -30 0\nKPX A V -80\nEndKernPairs\n", kMetricsKerning, -1,
       -80 * kEighth, 1, true},
      {"KP takes x", "StartKernPairs 1\nKP A V -40 7\nEndKernPairs\n", kMetricsKerning, -1, -40 * kEighth, 1, true},
      {"KPX after EndKernPairs", "StartKernPairs 1\nKPX A V -80\nEndKernPairs\nKPX A W -90\n", kMetricsKerning, -1,
       -80 * kEighth, 1, true},
      {"kerning not wanted", "StartKernPairs 1\nKPX A V -80\nEndKernPairs\n", kMetricsWidths, -1, 0, 0, true},
      {"widths not wanted", "StartCharMetrics 1\nC 65 ; WX 556 ; N A ;\nEndCharMetrics\n", kMetricsKerning, -1, 0, 0,
       true},
      {"unknown pair name", "StartKernPairs 1\nKPX A nothere -80\nEndKernPairs\n", kMetricsKerning, -1, 0, 0, true},
      {"no EndCharMetrics", "StartCharMetrics 1\nC 65 ; WX 556 ; N A ;\nC 66 ; WX 1 ; N B ;\n", kMetricsWidths,
       556 * kEighth, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new table for each row, so that the count covers this row's pairs alone.
    TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
    // Clears the width left by the row before; without this a row that gives "A" no width would
    // show the old one.
    if (Obj a = FontGetChar(font_, 65, nullptr, 0)) TagDictPutMReal(a, tag::width, 0, -1);
    EXPECT_EQ(Read(head + c.text, c.flags), c.recognised);
    EXPECT_EQ(Width(65), c.widthA);
    EXPECT_EQ(Pair(65, 86), c.pairAV);
    EXPECT_EQ(PairCount(), c.pairs);
  }
  // Names that spell keywords are names: C (67) and N (78) got their widths.
  EXPECT_EQ(Width(67), 640 * kEighth);
  // Still there after the later rows, because the loop resets code 65 alone: 640 became 80 and 20
  // became 2.5.
  EXPECT_EQ(Width(78), 20 * kEighth);
}

TEST_F(AfmMetricsTest, TextThatIsNoMetricsReadsFalse) {
  // Glyph and pair lines are not enough: without StartFontMetrics the text is refused although
  // both kinds were asked for. This read comes first, while the font has no "A" yet, so the -1
  // below shows that none was made.
  EXPECT_FALSE(Read("FontName X\nC 65 ; WX 556 ; N A ;\nKPX A V -80\n", kMetricsWidths | kMetricsKerning));
  EXPECT_EQ(Width(65), -1);
  EXPECT_EQ(PairCount(), 0);
  // A native metrics file reads through the native reader.
  EXPECT_TRUE(Read("KipMetricsFile\n65 500 width\n", kMetricsWidths));
  EXPECT_EQ(Width(65), 500 * kEighth);
}

TEST_F(AfmMetricsTest, AscenderAndDescenderInRangeOnlyAndReportedWhenAlone) {
  EXPECT_TRUE(Read("StartFontMetrics 4.1\nAscender 718\nDescender -207\n", kMetricsHeader));
  EXPECT_EQ(TagDictGetMReal(font_, tag::ascent), FixedMul(DoubleToFixed(718), kEighth));
  // The file gives the descender as -207 and the font stores it as a positive distance, 25.875.
  EXPECT_EQ(TagDictGetMReal(font_, tag::descent), FixedMul(DoubleToFixed(207), kEighth));
  // Both 0: out of range, reported when nothing else was asked.
  const std::string zero = "StartFontMetrics 4.1\nAscender 0\nDescender 0\n";
  Obj zeroes = ObjectRetain(HeapOf(std::vector<uint8_t>(zero.begin(), zero.end())));
  // Called directly because Read would report the expected failure as a test error.
  const CaughtFailure f = CatchFailure([&] { AFMReadMetrics(font_, zeroes, kMetricsHeader); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailAscentDescentRange);
  EXPECT_EQ(TagDictGetMReal(font_, tag::ascent), FixedMul(DoubleToFixed(718), kEighth));
  Send<sel::MStreamSetPosition_t>(zeroes, 0);
  // The same zeros raise nothing once widths are asked for too; the range failure is for a read of
  // the header alone.
  EXPECT_TRUE(Read(zero, kMetricsHeader | kMetricsWidths));
  ObjectRelease(zeroes);
}

TEST_F(AfmMetricsTest, HostileTextsEndWithAClearResult) {
  std::string nul = "StartFontMetrics 4.1\nStartCharMetrics 1\nC 65 ; WX 5";
  // Appended on its own, since a literal with a zero byte inside would end there when made into a
  // string.
  nul += '\0';
  nul += "56 ; N A ;\nEndCharMetrics\n";
  std::string binary;
  // 131 is odd, so 256 steps run through all byte values once, starting 7, 138, 13; the 4096 bytes
  // repeat that 16 times.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) & 0xFF);
  const std::string longLine = "StartFontMetrics 4.1\nStartCharMetrics 1\nC 65 ; N " + std::string(1 << 20, 'x');
  const std::string texts[] = {
      "StartFontMetrics 4.1\nStartCharMetrics 2\nC 65 ; WX",  // truncated
      nul,
      binary,
      longLine,
      "StartFontMetrics 4.1\nStartKernPairs 1\nKPX A V 99999999999999999999\nEndKernPairs\n",
      "StartFontMetrics 4.1\nStartCharMetrics 1\nC 99999999999 ; WX 500 ; N A ;\nC -5 ; WX 1 ;\nEndCharMetrics\n",
      "StartFontMetrics 4.1\nStartCharMetrics 1\nC 65 ; WX nan ; N A ;\nEndCharMetrics\n",
      "StartFontMetrics 4.1\n(unterminated string",
  };
  // No exact result is asked of these texts, only that no failure is raised and that the width of
  // "A" stays absent or between 0 and 4095.875. The font is not reset in between, so the bound
  // also covers a width from an earlier text.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    MetricsReadState state;
    Read(text, kMetricsWidths | kMetricsKerning | kMetricsHeader, &state);
    const Fixed w = Width(65);
    EXPECT_TRUE(w == -1 || (w >= 0 && w <= FixedMul(DoubleToFixed(32767), kEighth))) << w;
  }
  MetricsReadState state;
  EXPECT_FALSE(Read(longLine, kMetricsWidths, &state));  // the scanner refuses the token
  EXPECT_EQ(state.recognised, 0);
}

// NimbusSans-Regular.afm into the NimbusSans-Regular.otf document.
TEST_F(AfmMetricsTest, NimbusSansAfmAgreesWithAfmLib) {
  std::string afm, otf;
  KIP_REQUIRE_FONT(afm, "NimbusSans-Regular.afm");
  KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  bool ran = false;
  const std::string printed =
      RunCommand(std::string(Python()) + " '" KIP_FORMATS_TEST_SUPPORT "/afm_expect.py' '" + afm + "'", &ran);
  ASSERT_TRUE(ran) << printed;
  std::map<std::string, double> widths;
  std::map<std::pair<std::string, std::string>, double> kerning;
  double ascender = 0, descender = 0;
  std::istringstream lines(printed);
  // Each record starts with its kind: W name width, K left right value, A ascender descender.
  for (std::string kind; lines >> kind;) {
    if (kind == "W") {
      std::string name;
      double w;
      lines >> name >> w;
      widths[name] = w;
    } else if (kind == "K") {
      std::string l, r;
      double v;
      lines >> l >> r >> v;
      kerning[{l, r}] = v;
    } else if (kind == "A") {
      lines >> ascender >> descender;
    }
  }
  // Lower limits on the parsed data, since with empty maps the comparisons below would pass
  // without comparing anything.
  ASSERT_GT(widths.size(), 800u);
  ASSERT_GT(kerning.size(), 3000u);

  checkLeaks_ = false;  // the engine's open keeps its caches
  InstallFontFileClasses();
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, otf.c_str(), nullptr));
  Obj font = nullptr;
  CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
  ObjectRelease(file);
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_EQ(TagDictGetLong(font, tag::em), 125);
  Obj vector = TagDictGet(font, tag::Encoding);
  // Names to codes, the reverse of the encoding vector. A name found at two codes keeps the higher
  // one, because the loop goes upward and overwrites.
  std::map<std::string, int32_t> codes;
  for (int32_t code = 0, n = PsOpLength(vector); code < n; ++code)
    if (Obj name = EncodingObjGetName(vector, code)) codes[std::string(MStrView(name))] = code;

  // Returns the failure instead of checking it, because the header read at the end expects one.
  // Close and release follow the catch, so they run in either case, and the filter goes before the
  // stream it reads from.
  auto read = [&](int32_t flags) {
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
    Obj stream = ObjectRetain(NewFileStreamForPath(afm));
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, stream));
    bool ok = false;
    const CaughtFailure g = CatchFailure([&] { ok = AFMReadMetrics(font, filter, flags); });
    Send<sel::MStreamClose_t>(stream);
    ObjectRelease(filter);
    ObjectRelease(stream);
    return std::make_pair(ok, g);
  };
  // Widths and kerning, alone and together.
  for (int32_t flags : {kMetricsWidths, kMetricsKerning, kMetricsWidths | kMetricsKerning}) {
    SCOPED_TRACE(flags);
    // Marks each width as not yet written; -7 is a raw Fixed value and lies outside the tolerance
    // of 1 even around an expected 0.
    for (const auto& [name, code] : codes)
      if (Obj ch = FontGetChar(font, code, nullptr, 0)) TagDictPutMReal(ch, tag::width, 0, -7);
    const auto [ok, g] = read(flags);
    ASSERT_FALSE(g.failed) << g.code;
    EXPECT_TRUE(ok);
    int32_t checked = 0, mismatched = 0;
    for (const auto& [name, code] : codes) {
      auto it = widths.find(name);
      if (it == widths.end()) continue;
      Obj ch = FontGetChar(font, code, nullptr, 0);
      // When widths were not asked for, the mark must still be there, which shows that a kerning
      // read leaves widths alone.
      const Fixed expected = (flags & kMetricsWidths) ? DoubleToFixed(it->second * 125.0 / 1000.0) : -7;
      const Fixed got = ch ? TagDictGetMReal(ch, tag::width) : -7;
      ++checked;
      if (std::abs(got - expected) > 1) {
        ++mismatched;
        ADD_FAILURE() << name << " " << got << " " << expected;
      }
    }
    EXPECT_GT(checked, 200);
    EXPECT_EQ(mismatched, 0);
    int32_t expectedPairs = 0;
    mismatched = 0;
    Obj pairs = TagDictGet(font, tag::kernPairs);
    // Pairs with a glyph outside the encoding drop out here, as the font has no code to store them
    // under.
    std::map<std::pair<int32_t, int32_t>, double> byCode;
    for (const auto& [key, value] : kerning) {
      auto l = codes.find(key.first), r = codes.find(key.second);
      if (l == codes.end() || r == codes.end()) continue;
      byCode[{l->second, r->second}] = value;
    }
    for (const auto& [key, value] : byCode) {
      ++expectedPairs;
      const Fixed got = Send<sel::GetPair_t>(pairs, key.first, key.second);
      const Fixed expected = (flags & kMetricsKerning) ? DoubleToFixed(value * 125.0 / 1000.0) : 0;
      if (std::abs(got - expected) > 1) ++mismatched;
    }
    EXPECT_EQ(mismatched, 0);
    // Catches surplus pairs, which the loop above cannot see because it looks up expected pairs
    // only.
    EXPECT_EQ(KerningPairCount(pairs), (flags & kMetricsKerning) ? expectedPairs : 0);
  }
  // Ascent and descent: the file says 0 and 0, which is out of range; the
  // font keeps its values and the import says so.
  const Fixed ascent = TagDictGetMReal(font, tag::ascent);
  EXPECT_EQ(ascender, 0);
  EXPECT_EQ(descender, 0);
  const auto [ok, g] = read(kMetricsHeader);
  (void)ok;
  EXPECT_TRUE(g.failed);
  EXPECT_EQ(g.code, kFailAscentDescentRange);
  EXPECT_EQ(TagDictGetMReal(font, tag::ascent), ascent);
  Obj opened = TagDictGet(font, tag::document);
  // The font may sit in a document other than the one passed in, which then needs its own release;
  // when both are the same, a second release would be one too many.
  if (opened != doc) ObjectRelease(opened);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
