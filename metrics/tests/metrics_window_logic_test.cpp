// The metrics window's Qt-free logic: glyph tokens, sample lines, zoom
// steps and the glyph line's positions against HarfBuzz.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "kip/metrics/glyph_text.h"
#include "kip/metrics/glyph_unicode.h"
#include "kip/metrics/metrics_line.h"
#include "kip/metrics/sample_lines.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "model_fixture.h"

namespace kip {
namespace {

using kip::testing::ModelTest;

TEST(SampleLines, BreaksEmptyLinesAndStepping) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> window;  // the window's lines
    std::vector<std::string> bar;     // the button bar's lines
  };
  const Case cases[] = {
      {"CR LF, a blank line and LF", "A\r\n\r\nB\n", {"A", "B"}, {"A", "", "B"}},
      {"CR alone ends lines", "A\rB\rC", {"A", "B", "C"}, {"A", "B", "C"}},
      {"leading breaks vanish in the window", "\n\nA", {"A"}, {"", "", "A"}},
      {"only breaks: one empty line", "\r\n\n\r", {""}, {"", "", ""}},
      {"empty text", "", {""}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitSampleLines(c.text), c.window) << c.what;
    ButtonBarLines bar;
    bar.Load(c.text);
    std::vector<std::string> seen;
    for (size_t i = 0; i < bar.Count(); ++i, bar.Step(false)) seen.push_back(bar.CurrentText());
    EXPECT_EQ(seen, c.bar) << c.what;
    EXPECT_EQ(bar.Current(), 0) << c.what << ": stepping on from the last line wraps to the first";
  }
  // The window's neighbours end at both ends.
  const auto lines = SplitSampleLines("A\r\n\r\nB\n");
  EXPECT_EQ(SampleLinePrevious(lines, 0), -1);
  EXPECT_EQ(SampleLineNext(lines, 0), 1);
  EXPECT_EQ(SampleLineNext(lines, 1), -1);
  // The bar steps back from the first line to the last; an empty one stays.
  ButtonBarLines bar;
  bar.Load("A\nB\nC");
  bar.Step(true);
  EXPECT_EQ(bar.CurrentText(), "C");
  ButtonBarLines none;
  none.Load("");
  none.Step(false);
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.CurrentText(), "");
  // A long line is cut at a character boundary.
  std::string longLine(257, 'a');
  longLine += "\xC3\xA9\xC3\xA9";  // é é: the cut falls inside the second
  bar.Load(longLine);
  EXPECT_EQ(bar.CurrentText(), std::string(257, 'a') + "\xC3\xA9");
  // 100,000 lines load and step.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "x\n";
  EXPECT_EQ(SplitSampleLines(many).size(), 100000u);
}

TEST(MetricsZoom, MenuStepsWheelAndFit) {
  struct Step {
    int item;
    double from, to;
  };
  const Step steps[] = {{10, 3, 4},      {11, 3, 2},     {10, 128, 128}, {11, 0.5, 0.5}, {10, 8, 16},
                        {11, 8, 4},      {4, 77, 8},     {0, 8, 0.5},    {8, 1, 128},    {9, 8, 0},
                        {10, 0.25, 128}, {11, 200, 0.5}};
  for (const Step& s : steps) EXPECT_EQ(MagnifyScaleForItem(s.item, s.from), s.to) << s.item << " from " << s.from;
  EXPECT_EQ(MagnifyItemForScale(8), 4);
  EXPECT_EQ(MagnifyItemForScale(3), 0xFFFF);
  EXPECT_NEAR(WheelZoomScale(WheelZoomScale(2, 1), 1), 4.5, 1e-6);
  EXPECT_EQ(WheelZoomScale(100, 1), 128);
  EXPECT_EQ(WheelZoomScale(0.6, -1), 0.5);
  EXPECT_EQ(WheelZoomScale(3, 0), 3);
  // A long line in a small clip view never goes below 0.5.
  const FixRect wide{0, -25 * kFixedOne, 20000 * kFixedOne, 100 * kFixedOne};
  double cx = 0, cy = 0;
  EXPECT_EQ(MetricsFitScale(wide, 25 * kFixedOne, 100 * kFixedOne, 500, 200, &cx, &cy), 0.5);
  // A short one fits its height: 125 units grown by a tenth each side.
  const FixRect shortLine{0, -25 * kFixedOne, 100 * kFixedOne, 100 * kFixedOne};
  EXPECT_NEAR(MetricsFitScale(shortLine, 25 * kFixedOne, 100 * kFixedOne, 5000, 300, &cx, &cy), 300 / 150.0, 1e-9);
  EXPECT_NEAR(cx, 70, 1e-9);
  EXPECT_NEAR(cy, 37.5, 1e-9);
}

class MetricsFontTest : public ModelTest {
 protected:
  // DejaVu Sans with its 'kern' pairs put under the font's numbers.
  // limit glyphs of the font (in glyph order), with outlines when asked.
  Obj LoadDejaVu(const std::string& path, int limit, bool outlines) {
    std::string error;
    if (!NeedEncodings(&error)) ADD_FAILURE() << error;
    Obj doc = kip::testing::LoadFontDocument(path, 0, limit, &error, outlines);
    if (!doc) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    bool ok = false;
    const std::string pairs = kip::testing::RunPythonScript(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
for t in f['kern'].kernTables:
    for (a, b), v in t.kernTable.items():
        print(a, b, v)
)",
                                                            {path}, &ok);
    if (!ok) ADD_FAILURE() << pairs;
    Obj font = TagDictGet(doc, tag::font);
    Obj encoding = TagDictGet(font, tag::Encoding);
    Obj kerning = NewKerning();
    TagDictPutObj(font, tag::kernPairs, 0, kerning);
    const Fixed em = TagDictGetMReal(font, tag::em);
    const double upm = TagDictGetLong(font, tag::UserEm);
    scale_ = upm / FixedToDouble(em);
    // Glyph names to numbers through the font's encoding (no new names).
    std::map<std::string, int32_t> numbers;
    for (int32_t code = 0, n = PsOpLength(encoding); code < n; ++code)
      if (Obj name = PsOpGet(encoding, code); name && ObjectIsKindOf(name, kClass_MString)) numbers[MStrText(name)] = code;
    std::istringstream in(pairs);
    std::string a, b;
    int v = 0;
    while (in >> a >> b >> v) {
      if (v && numbers.count(a) && numbers.count(b))
        Send<sel::PutPair_t>(kerning, numbers[a], numbers[b], DoubleToFixed(v / scale_));
    }
    return doc;
  }
  double scale_ = 1;  // font units per internal unit
};

TEST_F(MetricsFontTest, GlyphTokensJoinAndUnicodeValues) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  FailFrame frame;
  Obj doc = LoadDejaVu(path, kMaxFontGlyphs, false);
  ASSERT_NE(doc, nullptr);
  Obj font = TagDictGet(doc, tag::font);
  auto token = [&](int32_t unicode) {
    std::string t;
    GlyphTextToken(FontGetCharNumByUnicode(font, unicode), font, &t);
    return t;
  };
  EXPECT_EQ(token('A'), "A");
  EXPECT_EQ(token('/'), "//");
  EXPECT_EQ(token('\\'), "\\\\");
  EXPECT_EQ(token(0xE9), "\xC3\xA9");
  EXPECT_EQ(token(0x2044), "\\u2044");
  EXPECT_EQ(token(0x20), " ");
  EXPECT_EQ(token(0xA0), "/nonbreakingspace");  // white space below 256: the name
  EXPECT_EQ(token(0x0301), "/acutecomb");  // a non-spacing mark: the name
  EXPECT_EQ(token(0x263A), "/smileface");  // a symbol (So): the name
  std::string none;
  EXPECT_FALSE(GlyphTextToken(40000, font, &none));
  EXPECT_EQ(none, "");
  EXPECT_EQ(JoinGlyphTokens({"/Aacute", "b", "/c", "//", "\\u41", "", "/d", "e"}), "/Aacute b/c//\\u41/d e");

  const int32_t a = FontGetCharNumByUnicode(font, 'A');
  EXPECT_EQ(GlyphUnicode(font, a), 'A');
  EXPECT_EQ(GlyphUnicode(nullptr, a), -1);
  EXPECT_EQ(FontCharNumOrNone(font, 'A'), a);
  EXPECT_EQ(FontCharNumOrNone(nullptr, 'A'), -1);
  EXPECT_TRUE(FontHasUnicodeGlyph(font, 'A'));
  EXPECT_FALSE(FontHasUnicodeGlyph(font, 0x10FFFD));
  EXPECT_EQ(UnicodeGeneralCategory(0x110000), "Cn");
  EXPECT_EQ(UnicodeGeneralCategory(0xE000), "Co");
  // An installed store answers first.
  SetUnicodeFieldLookup([](uint32_t c, int field, bool) -> const char* { return c == 'A' && field == 1 ? "So" : nullptr; });
  EXPECT_EQ(token('A'), "/A");
  EXPECT_EQ(token('B'), "B");
  SetUnicodeFieldLookup(nullptr);
  // The load and the look-ups leave the font's encoding registered: let it go.
  EncodingRegister(kFontEncodingId, nullptr);
  ObjectRelease(doc);
}

TEST_F(MetricsFontTest, LineOriginsMatchHarfBuzzWithAndWithoutKerning) {
  std::string shape, path;
  KIP_REQUIRE_TOOL(shape, "hb-shape");
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  FailFrame frame;
  // The glyphs of "AVATAR To" lie among the first 100 (advances and pairs
  // place them; the outlines are not needed).
  Obj doc = LoadDejaVu(path, 100, false);
  ASSERT_NE(doc, nullptr);
  Obj font = TagDictGet(doc, tag::font);
  const std::u32string text = U"AVATAR To";
  Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  for (char32_t c : text) Send<sel::MListInsLast_t>(list, FontGetChar(font, FontGetCharNumByUnicode(font, static_cast<int32_t>(c)), nullptr, 0));
  for (bool kern : {true, false}) {
    bool ok = false;
    const std::string out = kip::testing::RunCommand(
        shape + " --no-glyph-names --output-format=text --no-clusters --features=-liga,-clig,-calt" +
            (kern ? "" : ",-kern") + " '" + path + "' 'AVATAR To'",
        &ok);
    ASSERT_TRUE(ok) << out;
    // [g=0+1401|g@dx,dy+adv|...] with offsets only when non-zero.
    std::vector<double> hb;
    double pen = 0;
    std::string body = out.substr(out.find('[') + 1);
    std::istringstream items(body.substr(0, body.find(']')));
    std::string item;
    while (std::getline(items, item, '|')) {
      hb.push_back(pen);
      pen += std::stod(item.substr(item.rfind('+') + 1));
    }
    const std::vector<Fixed> origins = MetricsLineOrigins(font, list, false, kern);
    ASSERT_EQ(origins.size(), hb.size()) << out;
    for (size_t i = 0; i < hb.size(); ++i) {
      EXPECT_NEAR(FixedToDouble(origins[i]) * scale_, hb[i], 1.0) << "glyph " << i << (kern ? " kerned" : "");
      const FixRect bounds = MetricsLineBounds(font, list, kFixedCoordMax, static_cast<int32_t>(i), false, kern);
      FixRect box;
      CharGetBBox(MListAt(list, static_cast<int32_t>(i)), &box);
      if (box.left <= box.right) EXPECT_EQ(bounds.left - box.left, origins[i]) << i;
    }
    const FixRect whole = MetricsLineBounds(font, list, kFixedCoordMax, -1, false, kern);
    EXPECT_NEAR(FixedToDouble(whole.right) * scale_, pen, 1.0);
  }
  ObjectRelease(list);
  // Loading the font left its encoding registered for look-ups: let it go.
  EncodingRegister(kFontEncodingId, nullptr);
  ObjectRelease(doc);
}

TEST_F(MetricsFontTest, EmptyAndHostileLines) {
  FailFrame frame;
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  EXPECT_EQ(MetricsLineBounds(font, nullptr, kFixedCoordMax, -1, false, true).right, 0);
  EXPECT_EQ(MetricsLineWidth(font, nullptr, false, true), 40 * kFixedOne);
  Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  Obj a = FontGetChar(font, 65, nullptr, 1);
  Obj b = FontGetChar(font, 66, nullptr, 1);
  TagDictPutMReal(a, tag::width, 0, 60 * kFixedOne);
  TagDictPutMReal(b, tag::width, 0, 50 * kFixedOne);
  Send<sel::MListInsLast_t>(list, a);
  Send<sel::MListInsLast_t>(list, b);
  Obj kerning = NewKerning();
  TagDictPutObj(font, tag::kernPairs, 0, kerning);
  // A last pair more negative than the last advance counts as minus it.
  Send<sel::PutPair_t>(kerning, 65, 66, -1000 * kFixedOne);
  const FixRect line = MetricsLineBounds(font, list, kFixedCoordMax, -1, false, true);
  EXPECT_EQ(line.right, 60 * kFixedOne);
  EXPECT_EQ(MetricsLineBounds(font, list, kFixedCoordMax, -1, false, false).right, 110 * kFixedOne);
  // Empty glyphs stand as the descent-to-ascent box of their advance.
  const FixRect second = MetricsLineBounds(font, list, kFixedCoordMax, 1, false, false);
  EXPECT_EQ(second.left, 60 * kFixedOne);
  EXPECT_EQ(second.right, 110 * kFixedOne);
  EXPECT_EQ(second.top, TagDictGetMReal(font, tag::ascent));
  // The limit ends the walk.
  EXPECT_EQ(MetricsLineBounds(font, list, 10 * kFixedOne, -1, false, false).right, 60 * kFixedOne);
  ObjectRelease(list);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip
