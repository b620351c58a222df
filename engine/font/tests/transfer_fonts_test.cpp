// The transfer protocol on installed fonts: the round trip engine font ->
// builder against fontTools, the chained builder, Unicode splitting, the
// instances of a two-master font, code maps and output preparation, and the
// stem collector on a Type 1 font's stems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "font_oracles.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/font/transfer_send.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"

namespace eng {
namespace {

using testsupport::LoadTestFont;
using testsupport::RunPython;
using testsupport::TestFontFacts;

// Sends real fonts through the transfer protocol and compares what arrives with what fontTools, or
// a script over t1disasm, reads from the same files. A source font comes from LoadTestFont, gets
// its names and metrics from ApplyHeader and goes through SendFontToTransfer into a builder, which
// makes a second FONT, or into a log, which records the calls as lines. A send also turns the
// source's outlines cubic, so anything needed from the original outlines has to be taken before
// the first one. Other tests cover instances of a two-master font, code maps, output preparation
// and stem widths.
const std::string kData = KIP_TEST_DATA_DIR;

// A message sink that swallows what the builder reports, to keep it out of the test output.
void Discard(void*, const char*) {}

// What fontTools reads of a font's header: the English Windows names as
// UTF-8 (converted by Python), every (3, 0/1) name record below ID 19, the
// line metrics and the OS/2 words.
const char* kHeaderScript = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1], lazy=True)
for r in f["name"].names:
    if r.platformID == 3 and r.platEncID in (0, 1) and r.nameID < 19:
        s = r.toUnicode()
        print("R", r.nameID, r.langID, " ".join(str(u) for u in
              [int.from_bytes(s.encode("utf-16-be")[i:i + 2], "big") for i in range(0, len(s.encode("utf-16-be")), 2)]))
        if r.langID == 0x409:
            print("S", r.nameID, s.encode("utf-8").hex())
o = f["OS/2"]; h = f["hhea"]
print("M", o.sTypoAscender, o.sTypoDescender, o.sTypoLineGap, o.usWinAscent, o.usWinDescent, o.fsSelection,
      o.fsType, o.usWeightClass, h.ascent, h.descent, h.lineGap)
)";

// records keeps the name records of all languages as UTF-16 in file order, while names has just
// the English ones as UTF-8, keyed by name ID. The numbers stay 0 when the script prints no M
// line.
struct Header {
  std::vector<std::tuple<int, int, std::u16string>> records;
  std::map<int, std::string> names;
  int typoA = 0, typoD = 0, typoG = 0, winA = 0, winD = 0, fsSelection = 0, fsType = 0, weight = 0;
  int hheaA = 0, hheaD = 0, hheaG = 0;
};

// Names travel as hex so that blanks or line breaks in them cannot upset the line parser: 4142
// becomes AB. A last odd digit is ignored.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Sorts the script's lines by their first word. The numbers of the M line are read by position, so
// this order and the print call in the script must change together.
Header ReadHeader(const std::string& path) {
  Header h;
  std::istringstream in(RunPython(kHeaderScript, {path}));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "R") {
      int id = 0, lang = 0;
      unsigned u = 0;
      l >> id >> lang;
      // The UTF-16 units come as decimal numbers, and reading stops at the end of the line. A
      // surrogate pair is two of them.
      std::u16string text;
      while (l >> u) text.push_back(static_cast<char16_t>(u));
      h.records.emplace_back(id, lang, text);
    } else if (kind == "S") {
      int id = 0;
      std::string hex;
      l >> id >> hex;
      h.names[id] = Unhex(hex);
    } else if (kind == "M") {
      l >> h.typoA >> h.typoD >> h.typoG >> h.winA >> h.winD >> h.fsSelection >> h.fsType >> h.weight >> h.hheaA >>
          h.hheaD >> h.hheaG;
    }
  }
  return h;
}

// The loader's font with the header fontTools reads.
void ApplyHeader(FONT* font, const Header& h) {
  FONTINFO& info = font->info;
  char** fields[] = {&info.copyright, &info.familyName, &info.styleName, &info.uniqueName, &info.fullName,
                     &info.version,   &info.fontName,   &info.trademark, &info.manufacturer, &info.designer,
                     &info.notice,    &info.vendorUrl,  &info.designerUrl, &info.license, &info.licenseUrl};
  for (const auto& [id, text] : h.names) {
    // The script passes IDs up to 18, but the array ends at 14. The higher ones reach the font
    // through the name records alone.
    if (id < 15) AssignString(fields[id], text.c_str());
  }
  for (const auto& [id, lang, text] : h.records) {
    NAMERECORD r;
    r.nameId = static_cast<uint16_t>(id);
    r.languageId = static_cast<uint16_t>(lang);
    r.text = text;
    font->tt.nameRecords.push_back(r);
  }
  font->tt.typoAscender = h.typoA;
  font->tt.typoDescender = h.typoD;
  font->tt.typoLineGap = h.typoG;
  font->tt.winAscent = static_cast<int16_t>(h.winA);
  font->tt.winDescent = static_cast<int16_t>(h.winD);
  font->tt.hheaAscender = static_cast<int16_t>(h.hheaA);
  font->tt.hheaDescender = static_cast<int16_t>(h.hheaD);
  font->tt.hheaLineGap = static_cast<int16_t>(h.hheaG);
  font->tt.embedding = h.fsType;
  font->info.styleFlags = static_cast<uint16_t>(h.fsSelection);
  font->info.weightClass = h.weight;
}

// The on-curve points of a contour, as node end points.  A sub-contour of
// one point draws nothing and the quadratic-to-cubic step drops it (a
// TrueType anchor point such as the ones of LiberationSans' uni25D0).
std::vector<std::pair<int, int>> OnCurve(const CONTOUR& c) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    // GetNode gives null past the last node. A move followed by another move, or by nothing, is a
    // sub-contour of one point.
    const NODE* next = c.GetNode(i + 1);
    if (n->IsMove() && (next == nullptr || next->IsMove())) continue;
    if (n->IsMove() || n->IsLine()) out.emplace_back(n->PointAt(1, 0, 0)->x, n->PointAt(1, 0, 0)->y);
  }
  return out;
}

// The cast matters for UTF-8: as signed chars, bytes from 0x80 up would be negative and be taken
// for control characters. Blanks stay, since 32 is not below 32.
std::string Trimmed(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 32) s.pop_back();
  return s;
}

// Unlike OnCurve this includes the end points of curves, and it gives a set, since it is used to
// look up single points of the built glyph.
std::set<std::pair<int, int>> EndPoints(const CONTOUR& c) {
  std::set<std::pair<int, int>> out;
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    if (!n->IsOffCurve()) out.emplace(n->PointAt(1, 0, 0)->x, n->PointAt(1, 0, 0)->y);
  }
  return out;
}

// The font is not const because a send may change its outlines.
std::string LogText(FONT* font, int flags = 0) {
  TRANSFER_LOG log;
  SendFontToTransfer(4, flags, font, &log, 0, nullptr);
  return log.Text();
}

// The log without the names the builder derives from the shown names
// (typographic family and subfamily, compatible full name).
std::string WithoutDerivedNames(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    // The blank after the number belongs to the match; without it, a name ID such as 160 would be
    // dropped too.
    if (line.rfind("set_name 16 ", 0) == 0 || line.rfind("set_name 17 ", 0) == 0 || line.rfind("set_name 18 ", 0) == 0) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

struct RoundTripCase {
  const char* file;
  int composites;  // -1: not checked
  // As with composites, -1 means not checked.
  int kernPairs;
  // Codes above 0xFFFF in the cmap. This one is compared in every case, so 0 means that there are
  // none.
  int nonBmp;
  const char* type1;  // the Type 1 form whose stems the glyphs get, or null
};

// RunPython takes source text, and this text runs a script file. Dropping the first argument makes
// the script's path argv[0] and leaves it the arguments it would get from a command line.
const char* kRunScript = "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n";

// The Type 1 stems and replacement groups of every glyph by name, read by
// the glyph tests' t1disasm script.
std::map<std::string, std::unique_ptr<GLYPHHINTS>> Type1Hints(const std::string& font, const std::string& disasm) {
  std::map<std::string, std::unique_ptr<GLYPHHINTS>> out;
  std::istringstream in(RunPython(kRunScript, {kData + "/../../../glyph/tests/data/t1_hints_oracle.py", disasm, font}));
  std::string line;
  // The glyph that the following stem lines belong to. Stem lines before the first G line find it
  // null and are skipped. It points at the object and not at the map entry, so later insertions do
  // not disturb it.
  GLYPHHINTS* cur = nullptr;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "G") {
      std::string name;
      f >> name;
      cur = (out[name] = std::make_unique<GLYPHHINTS>(1)).get();
    } else if (cur != nullptr && (tag == "H" || tag == "V")) {
      HINT row;
      f >> row.position >> row.width;
      (tag == "H" ? cur->Horizontal() : cur->Vertical()).Append(&row);
    } else if (cur != nullptr && tag == "R") {
      HINTREPL e;
      f >> e.kind >> e.index;
      cur->Replacement().Append(&e);
    }
  }
  return out;
}

class TransferRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Font A is loaded and sent to builder B, and B's font is checked against fontTools' facts and
// against A. B's font is then sent to a third builder, C, to show that a second trip changes
// nothing.
TEST_P(TransferRoundTrip, BuiltFontEqualsFontToolsAndSendsTheSameLog) {
  const RoundTripCase& tc = GetParam();
  std::string path;
  KIP_REQUIRE_FONT(path, tc.file);
  TestFontFacts facts;
  auto a = LoadTestFont(path, 0, testsupport::kWithOutlines | testsupport::kWithKerning, &facts);
  ASSERT_NE(a, nullptr);
  const Header header = ReadHeader(path);
  // The loader sets no names or line metrics, so these are filled in before the send.
  ApplyHeader(a.get(), header);
  if (tc.composites >= 0) EXPECT_EQ(facts.composites, tc.composites);
  if (tc.kernPairs >= 0) EXPECT_EQ(facts.kernPairs, tc.kernPairs);
  const int nonBmp = static_cast<int>(std::count_if(facts.cmap.begin(), facts.cmap.end(),
                                                    [](const auto& e) { return e.first > 0xFFFF; }));
  EXPECT_EQ(nonBmp, tc.nonBmp);

  const int n = a->GlyphCount();
  int hinted = 0;
  if (tc.type1 != nullptr) {
    std::string t1, disasm;
    KIP_REQUIRE_FONT(t1, tc.type1);
    KIP_REQUIRE_TOOL(disasm, "t1disasm");
    auto hints = Type1Hints(t1, disasm);
    for (int g = 0; g < n; ++g) {
      auto found = hints.find(a->GetGlyph(g)->GetName());
      if (found == hints.end()) continue;
      // The glyph takes the hints over from the map. Glyphs without an entry of the same name stay
      // without hints.
      a->GetGlyph(g)->hints = found->second.release();
      ++hinted;
    }
    // Guards the stem comparison below: if the names of the two font files did not match, no glyph
    // would have hints and there would be nothing to compare.
    EXPECT_GT(hinted, 800);
  }
  std::vector<std::vector<std::pair<int, int>>> onCurve(static_cast<size_t>(n));
  // Has to come before the send, which replaces the source's quadratic curves by cubic ones.
  for (int g = 0; g < n; ++g) onCurve[static_cast<size_t>(g)] = OnCurve(*a->GetGlyph(g));

  bv2kip_transfer_send b;
  b.SetMessageSink(&Discard, nullptr);
  ASSERT_TRUE(SendFontToTransfer(4, 0, a.get(), &b, 0, nullptr));
  FONT* built = b.get_font();
  // An assertion, because the loops below use one index for both fonts.
  ASSERT_EQ(built->GlyphCount(), n);

  // Names, name records, line metrics.
  EXPECT_STREQ(built->info.familyName, header.names.at(1).c_str());
  EXPECT_STREQ(built->info.styleName, header.names.at(2).c_str());
  EXPECT_STREQ(built->info.fullName, header.names.at(4).c_str());
  EXPECT_STREQ(built->info.fontName, header.names.at(6).c_str());
  // Stored texts lose trailing control characters.
  if (header.names.count(0)) EXPECT_EQ(built->info.copyright, Trimmed(header.names.at(0)));
  // The records are compared by position: the builder has to keep their order as well as their
  // content.
  ASSERT_EQ(built->tt.nameRecords.size(), header.records.size());
  for (size_t i = 0; i < header.records.size(); ++i) {
    const NAMERECORD& r = built->tt.nameRecords[i];
    EXPECT_EQ(r.nameId, std::get<0>(header.records[i]));
    EXPECT_EQ(r.languageId, std::get<1>(header.records[i]));
    EXPECT_EQ(*r.text, std::get<2>(header.records[i]));
  }
  EXPECT_EQ(built->tt.typoAscender, header.typoA);
  EXPECT_EQ(built->tt.typoDescender, header.typoD);
  EXPECT_EQ(built->tt.typoLineGap, header.typoG);
  EXPECT_EQ(built->tt.winAscent, header.winA);
  EXPECT_EQ(built->tt.winDescent, header.winD);
  EXPECT_EQ(built->info.styleFlags, header.fsSelection);
  EXPECT_EQ(built->tt.embedding, header.fsType);
  EXPECT_EQ(built->info.weightClass, header.weight);
  EXPECT_EQ(built->info.unitsPerEm, facts.unitsPerEm);

  // Glyphs: names, Unicode values, advances, components once, kerning.
  std::map<int, std::vector<uint32_t>> codes;
  for (const auto& [code, glyph] : facts.cmap) codes[glyph].push_back(code);
  int pairs = 0;
  for (int g = 0; g < n; ++g) {
    SCOPED_TRACE(facts.names[static_cast<size_t>(g)]);
    const GLYPH* x = built->GetGlyph(g);
    const GLYPH* y = a->GetGlyph(g);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetName(), facts.names[static_cast<size_t>(g)]);
    std::vector<uint32_t> got;
    for (int i = 0; i < x->GetUnicodeCount(); ++i) got.push_back(x->GetUnicode(i));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, codes[g]);
    EXPECT_EQ(x->Metrics(0).x, y->Metrics(0).x);
    const auto& comps = facts.components[static_cast<size_t>(g)];
    // No component list counts as 0. The assertion also ends the test before the loop could use a
    // null list.
    ASSERT_EQ(x->components != nullptr ? x->components->Count() : 0, static_cast<int>(comps.size()));
    for (size_t i = 0; i < comps.size(); ++i) {
      const COMPONENT* c = x->components->At(static_cast<int>(i));
      EXPECT_EQ(c->glyph, comps[i][0]);
      EXPECT_EQ(c->offset[0].x, comps[i][1]);
      EXPECT_EQ(c->offset[0].y, comps[i][2]);
    }
    ASSERT_EQ(x->KernPairCount(), y->KernPairCount());
    for (int k = 0; k < x->KernPairCount(); ++k) {
      EXPECT_EQ(*x->kernPartners.At(k), *y->kernPartners.At(k));
      EXPECT_EQ(x->GetKernValue(k, 0), y->GetKernValue(k, 0));
    }
    pairs += x->KernPairCount();
    // Stems and replacement groups.
    ASSERT_EQ(x->hints != nullptr, y->hints != nullptr);
    if (x->hints != nullptr) {
      const GLYPHHINTS& hx = *x->hints;
      const GLYPHHINTS& hy = *y->hints;
      // Equal counts are asserted first, since the loops index both lists by the count of one.
      ASSERT_EQ(hx.Horizontal().Count(), hy.Horizontal().Count());
      ASSERT_EQ(hx.Vertical().Count(), hy.Vertical().Count());
      ASSERT_EQ(hx.Replacement().Count(), hy.Replacement().Count());
      for (int i = 0; i < hx.Horizontal().Count(); ++i) {
        EXPECT_EQ(hx.Horizontal().At(i)->position, hy.Horizontal().At(i)->position);
        EXPECT_EQ(hx.Horizontal().At(i)->width, hy.Horizontal().At(i)->width);
      }
      for (int i = 0; i < hx.Vertical().Count(); ++i) {
        EXPECT_EQ(hx.Vertical().At(i)->position, hy.Vertical().At(i)->position);
        EXPECT_EQ(hx.Vertical().At(i)->width, hy.Vertical().At(i)->width);
      }
      for (int i = 0; i < hx.Replacement().Count(); ++i) {
        EXPECT_EQ(hx.Replacement().At(i)->kind, hy.Replacement().At(i)->kind);
        EXPECT_EQ(hx.Replacement().At(i)->index, hy.Replacement().At(i)->index);
      }
    }
    // Every on-curve point of the source is a node of the built glyph, and
    // the source now holds the built glyph's nodes.
    const auto ends = EndPoints(*x);
    // Checked in this direction only. The cubic form may have further end points, where TrueType
    // implies an on-curve point midway between two off-curve ones.
    for (const auto& p : onCurve[static_cast<size_t>(g)]) EXPECT_TRUE(ends.count(p)) << p.first << "," << p.second;
    ASSERT_EQ(x->Count(), y->Count());
    ASSERT_EQ(x->Used(), y->Used());
    for (int i = 0; i < x->Count(); ++i) {
      EXPECT_EQ(x->GetNode(i)->Type(), y->GetNode(i)->Type());
      EXPECT_TRUE(x->GetNode(i)->SamePoints(x->GetNode(i)->PointCount(), y->GetNode(i)));
    }
  }
  // Above, the pairs were compared with the loaded font; the total is compared with fontTools'
  // count, so a pair that the loader lost shows up too.
  EXPECT_EQ(pairs, facts.kernPairs);

  // A (now cubic) and B send the same log but for the names the builder
  // derives; B's log is a fixed point of the round trip.
  const std::string logB = LogText(built);
  // The source never received the derived names, so they are left out on both sides.
  EXPECT_EQ(WithoutDerivedNames(LogText(a.get())), WithoutDerivedNames(logB));
  bv2kip_transfer_send c;
  c.SetMessageSink(&Discard, nullptr);
  SendFontToTransfer(4, 0, built, &c, 0, nullptr);
  // Here the full logs must agree. The font sent already holds the derived names, so they are no
  // longer a difference.
  EXPECT_EQ(LogText(c.get_font()), logB);
}

// The expected numbers belong to particular font files, and another release of a font may change
// them. -1 leaves a count open where it is not worth pinning. The OpenType font is paired with its
// Type 1 form, which supplies the stems.
INSTANTIATE_TEST_SUITE_P(Fonts, TransferRoundTrip,
                         ::testing::Values(RoundTripCase{"DejaVuSans.ttf", 2607, 2727, 548, nullptr},
                                           RoundTripCase{"LiberationSans-Regular.ttf", -1, -1, 0, nullptr},
                                           RoundTripCase{"NimbusSans-Regular.otf", 0, -1, 0,
                                                         "NimbusSans-Regular.t1"}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so DejaVuSans.ttf becomes DejaVuSansttf.
                           std::string name = info.param.file;
                           name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }),
                                      name.end());
                           return name;
                         });

// The log of a direct send turned into what a chained receiver sees.
std::vector<std::string> AsChained(const TRANSFER_LOG& direct) {
  // Rewrites the lines by the rules for a chained receiver. In the switch, continue leaves the
  // original line out, while break goes on to the push at the end of the loop.
  std::vector<std::string> out;
  int glyphs = 0;
  for (size_t i = 0; i < direct.Count(); ++i) {
    const TRANSFER_CALL c = direct.Call(i);
    switch (c.op) {
      case TransferOp::kIsOk:
      case TransferOp::kBeginReading:
      case TransferOp::kAddComponentByName:
        continue;
      case TransferOp::kSetValue:
        // Values 22 to 24 are not passed on. Any other set_value arrives as set_metric with the
        // same two numbers.
        if (c.ints[0] >= 22 && c.ints[0] <= 24) continue;
        out.push_back("set_metric " + std::to_string(c.ints[0]) + " " + std::to_string(c.ints[1]));
        continue;
      case TransferOp::kBeginGlyph:
        // The receiver gets the glyph's running number, from 0, just before the begin_glyph line
        // that follows it.
        out.push_back("glyph_index " + std::to_string(glyphs++));
        break;
      default:
        break;
    }
    out.push_back(direct.Line(i));
  }
  return out;
}

TEST(TransferChained, BuilderLogsADirectSendButForItsExceptions) {
  std::string path;
  KIP_REQUIRE_FONT(path, "LiberationSans-Regular.ttf");
  auto a = LoadTestFont(path);
  ASSERT_NE(a, nullptr);
  ApplyHeader(a.get(), ReadHeader(path));
  // A first send makes the outlines cubic, so both sends below see the same.
  TRANSFER_LOG warm;
  SendFontToTransfer(4, 0, a.get(), &warm, 0, nullptr);
  TRANSFER_LOG direct;
  SendFontToTransfer(4, 0, a.get(), &direct, 0, nullptr);

  bv2kip_transfer_send b;
  // The builder owns the log it passes calls on to, so chained, taken below, is good only while b
  // lives.
  b.SetNext(std::make_unique<TRANSFER_LOG>());
  SendFontToTransfer(4, 0, a.get(), &b, 0, nullptr);
  // The downcast holds because the object set just above is a TRANSFER_LOG.
  const auto* chained = static_cast<const TRANSFER_LOG*>(b.Next());
  const std::vector<std::string> expected = AsChained(direct);
  // The chained log may be longer but not shorter, so the first loop can index both.
  ASSERT_GE(chained->Count(), expected.size());
  size_t i = 0;
  for (; i < expected.size(); ++i) ASSERT_EQ(chained->Line(i), expected[i]) << i;
  // After end_font only the by-name components the builder resolves.
  EXPECT_EQ(expected.back(), "end_font");
  for (; i < chained->Count(); ++i) EXPECT_EQ(chained->Line(i).rfind("add_component ", 0), 0u) << chained->Line(i);
}

TEST(TransferSplit, EveryCmapValueLandsOnOneGlyph) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoNaskhArabic-Regular.ttf");
  NAMETABLE agl;
  ASSERT_EQ(agl.Read((kData + "/agl.nam").c_str()), 1);
  TestFontFacts facts;
  auto a = LoadTestFont(path, 0, testsupport::kWithOutlines | testsupport::kWithKerning, &facts);
  ASSERT_NE(a, nullptr);
  // The font only points at the table. agl is declared before a and so is destroyed after it.
  a->nameTable = &agl;
  int several = 0;
  for (int g = 0; g < a->GlyphCount(); ++g) several += a->GetGlyph(g)->GetUnicodeCount() > 1 ? 1 : 0;
  // Shows that the split has work to do: 80 glyphs of this font have more than one Unicode value.
  EXPECT_EQ(several, 80);
  bv2kip_transfer_send b;
  b.SetMessageSink(&Discard, nullptr);
  // With this flag, a glyph with several values is sent as several glyphs of one value each.
  SendFontToTransfer(4, kSendSplitUnicodes, a.get(), &b, 0, nullptr);
  FONT* built = b.get_font();
  std::map<uint32_t, int> holders;
  std::set<std::string> names;
  for (int g = 0; g < built->GlyphCount(); ++g) {
    const GLYPH* x = built->GetGlyph(g);
    EXPECT_LE(x->GetUnicodeCount(), 1) << x->GetName();
    // insert reports false for a name that is already there, so this catches two glyphs of one
    // name.
    EXPECT_TRUE(names.insert(x->GetName()).second) << "repeated name " << x->GetName();
    for (int i = 0; i < x->GetUnicodeCount(); ++i) ++holders[x->GetUnicode(i)];
    // The copies come after the source's glyphs, so an index from the source's count on is a copy.
    if (g >= a->GlyphCount()) {
      // A copy: named from the name table, or uniXXXX / uXXXX (made unique).
      const uint32_t v = x->GetUnicode(0);
      const std::string tableName = agl.NameForUnicode(v);
      char uni[16];
      // 0x0020 gives uni0020 and 0x1F600 gives u1F600. The check below compares just the
      // beginning, which leaves room for a suffix that makes the name unique.
      std::snprintf(uni, sizeof uni, v > 0xFFFF ? "u%X" : "uni%.4X", v);
      const std::string name = x->GetName();
      EXPECT_TRUE(name == tableName || name.rfind(uni, 0) == 0) << name << " for " << v;
    }
  }
  // Equal sizes mean that no value was added; the loop then finds each cmap value on exactly one
  // glyph, so none was lost or doubled.
  EXPECT_EQ(holders.size(), facts.cmap.size());
  for (const auto& [code, glyph] : facts.cmap) EXPECT_EQ(holders[code], 1) << code;
}

// --- the two-master glyph of the glyph tests --------------------------------------------

std::vector<int> Ints(std::istringstream& f) {
  // Reads up to the end of the line or the first word that is not a number.
  std::vector<int> v;
  int x;
  while (f >> x) v.push_back(x);
  return v;
}

// A font of eight two-master glyphs; glyph 0 is the fixture's "B" (master
// 1 scaled by 1.1 and 0.95).  expected receives the fixture's lines for
// the 0.5 blend ("B...").
std::unique_ptr<FONT> TwoMasterFont(std::vector<std::string>* expected) {
  std::string font, disasm;
  font = kip::testing::FindFont("NimbusSans-Regular.t1");
  disasm = kip::testing::FindTool("t1disasm");
  if (font.empty() || disasm.empty()) return nullptr;
  const std::string script = kData + "/../../../glyph/tests/data/t1_hints_oracle.py";
  std::istringstream in(RunPython(kRunScript, {script, disasm, font, "--instance", "B"}));
  auto f = std::make_unique<FONT>(1);
  for (int i = 0; i < 8; ++i) {
    auto g = std::make_unique<GLYPH>(1);
    g->SetName(i == 0 ? "B" : ("g" + std::to_string(i)).c_str(), 0);
    f->AddGlyph(g.release());
  }
  // Adding the axis gives the font its second master. It has to come before the two-master glyph
  // goes in, so that glyph and font agree.
  if (!f->AddAxis("Weight")) return nullptr;
  auto g = std::make_unique<GLYPH>(2);
  g->SetName("B", 0);
  g->hints = new GLYPHHINTS(2);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    // Lines for the blend have a B before the usual letter, as in BM or BN. They are kept whole
    // for the caller and build nothing here.
    if (tag[0] == 'B') {
      expected->push_back(line);
    } else if (tag == "M") {
      const auto v = Ints(l);
      g->Metrics(0) = SPOINT(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]));
      g->Metrics(1) = SPOINT(static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]));
    } else if (tag == "N") {
      std::string kind;
      l >> kind;
      const auto v = Ints(l);
      // The line has the points of master 0, then those of master 1, as x and y: four numbers for
      // each point. A curve of three points gives 12.
      const int points = static_cast<int>(v.size()) / 4;
      // Room for the three points of a curve in two masters.
      SPOINT pts[6];
      for (int m = 0; m < 2; ++m) {
        for (int k = 0; k < points; ++k) {
          const size_t at = static_cast<size_t>(m * points * 2 + k * 2);
          // The line is ordered by master, the node by point with the masters side by side. For a
          // curve, the last point of master 1 is read at 1 * 3 * 2 + 2 * 2 = 10 and stored at 2 *
          // 2 + 1 = 5.
          pts[k * 2 + m] = SPOINT(static_cast<int16_t>(v[at]), static_cast<int16_t>(v[at + 1]));
        }
      }
      NODE n(2, kind == "move" ? kNodeMove : (kind == "line" ? kNodeLine : kNodeCurve), pts);
      g->AppendNode(&n);
    } else if (tag == "H" || tag == "V") {
      const auto v = Ints(l);
      // One stem takes one entry per master, position and width in each.
      const HINT row[2] = {{static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1])},
                           {static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3])}};
      (tag == "H" ? g->hints->Horizontal() : g->hints->Vertical()).Append(row);
    } else if (tag == "R") {
      HINTREPL e;
      l >> e.kind >> e.index;
      g->hints->Replacement().Append(&e);
    }
  }
  // No nodes means that the script gave no outline, so there is no fixture to test with.
  if (g->Count() == 0) return nullptr;
  // The glyph is swapped in the list itself: the old one is deleted and the font takes over the
  // new one.
  delete *f->glyphs.At(0);
  *f->glyphs.At(0) = g.release();
  // The swap went past the font's own methods, so the name order it may have kept is thrown away.
  f->DiscardNameOrder();
  return f;
}

TEST(TransferInstances, TwoMasterFontSentPerMasterOrAsItsInstance) {
  std::string t1, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  std::vector<std::string> expected;
  auto f = TwoMasterFont(&expected);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->MasterCount(), 2);
  // Counted once the source exists, so that a difference later on comes from the sends.
  const int live = FONT::LiveCount();

  TRANSFER_LOG perMaster;
  EXPECT_TRUE(SendFontToTransfer(4, 0, f.get(), &perMaster, 0, nullptr));
  EXPECT_EQ(perMaster.Text().find("begin_font"), 0u);
  size_t fonts = 0;
  for (size_t i = 0; i < perMaster.Count(); ++i) fonts += perMaster.Call(i).op == TransferOp::kBeginFont ? 1 : 0;
  // Without the instance flag, the two masters are sent as two fonts, one after the other, into
  // the same log.
  EXPECT_EQ(fonts, 2u);

  f->info.blend = BLENDVECTOR(2);
  // Half of each master in both directions, the blend that the fixture's expected lines were made
  // for.
  f->info.blend.weightsX[0] = f->info.blend.weightsX[1] = f->info.blend.weightsY[0] = f->info.blend.weightsY[1] = 0.5;
  TRANSFER_LOG one;
  EXPECT_TRUE(SendFontToTransfer(4, kSendInstance, f.get(), &one, 0, nullptr));
  fonts = 0;
  for (size_t i = 0; i < one.Count(); ++i) fonts += one.Call(i).op == TransferOp::kBeginFont ? 1 : 0;
  EXPECT_EQ(fonts, 1u);
  // The caller's font is intact and no instance is left alive.
  EXPECT_EQ(FONT::LiveCount(), live);
  EXPECT_EQ(f->MasterCount(), 2);
  EXPECT_EQ(f->GlyphCount(), 8);
  EXPECT_EQ(f->GetGlyph(0)->Masters(), 2);

  // The instance at 0.5 equals the fixture's blend.
  FONT* made = nullptr;
  // The new font is handed back through the pointer and belongs to the caller, so a unique_ptr
  // takes it at once.
  f->MakeInstance(&made, f->info.blend, 1);
  std::unique_ptr<FONT> instance(made);
  ASSERT_EQ(instance->MasterCount(), 1);
  ASSERT_EQ(instance->GlyphCount(), 8);
  const GLYPH* b = instance->GetGlyph(0);
  // Each counter moves on with the lines of its kind, so the fixture must list nodes and stems in
  // the glyph's own order.
  int node = 0, h = 0, v = 0;
  for (const std::string& e : expected) {
    std::istringstream l(e);
    std::string tag;
    l >> tag;
    // Without its leading B the tag is one of the usual letters again.
    const std::string what = tag.substr(1);
    SCOPED_TRACE(e);
    if (what == "M") {
      const auto x = Ints(l);
      EXPECT_EQ(b->Metrics(0), SPOINT(static_cast<int16_t>(x[0]), static_cast<int16_t>(x[1])));
    } else if (what == "N") {
      const auto x = Ints(l);
      const NODE* n = b->GetNode(node++);
      ASSERT_NE(n, nullptr);
      for (int k = 0; k < n->PointCount(); ++k) {
        // A blended line has one master, so point k is simply at 2k and 2k + 1.
        EXPECT_EQ(*n->PointAt(1, 0, k), SPOINT(static_cast<int16_t>(x[k * 2]), static_cast<int16_t>(x[k * 2 + 1])));
      }
    } else if (what == "H" || what == "V") {
      const auto x = Ints(l);
      const HINT got = what == "H" ? b->hints->Horizontal().At(h++)[0] : b->hints->Vertical().At(v++)[0];
      EXPECT_EQ(got.position, x[0]);
      EXPECT_EQ(got.width, x[1]);
    }
  }
  // The glyph has no nodes beyond those the fixture lists.
  EXPECT_EQ(node, b->Count());
}

TEST(TransferInstances, ZonesNamedStemsAndForceBoldFollowTheBlend) {
  FONT s(1);
  s.AddGlyph(std::make_unique<GLYPH>(1).release());
  ASSERT_TRUE(s.AddAxis("Weight"));
  s.info.blueValueCount = 4;
  s.info.otherBlueCount = 2;
  s.info.stemSnapHCount = 1;
  // Pairs of bottom and top, one row per master. Those of master 0 match the zones set up below:
  // 700 to 710, -10 to 0 and -200 to -190.
  const int32_t blues[2][4] = {{-10, 0, 700, 710}, {-20, 0, 720, 740}};
  const int32_t others[2][2] = {{-200, -190}, {-220, -200}};
  for (int m = 0; m < 2; ++m) {
    MASTERINFO& mi = s.masters.Get(m);
    std::copy(blues[m], blues[m] + 4, mi.blueValues);
    std::copy(others[m], others[m] + 2, mi.otherBlues);
    // 80 is also the width of the named stem below, so the stem can follow this value to 0.25 * 80
    // + 0.75 * 120 = 110.
    mi.stemSnapH[0] = m == 0 ? 80 : 120;
    mi.forceBold = m;
  }
  ZONE top;
  top.hint = {700, 10};
  s.tt.topZones.Append(&top);
  ZONE bottom[2];
  bottom[0].hint = {-10, 10};
  bottom[1].hint = {-200, 10};
  s.tt.bottomZones.Append(bottom, 2);
  TTSTEM named(80, 1000);
  std::snprintf(named.name, sizeof named.name, "Y: 80");
  s.tt.stemsH.Append(&named);
  // The name "all" is settled when an instance is made, from the blended forceBold: it becomes
  // Bold at 0.75 and Normal for master 0 alone.
  AssignString(&s.info.weightName, "all");

  BLENDVECTOR blend(2);
  blend.weightsX[0] = blend.weightsY[0] = 0.25;
  blend.weightsX[1] = blend.weightsY[1] = 0.75;
  FONT* made = nullptr;
  s.MakeInstance(&made, blend, 0);
  std::unique_ptr<FONT> t(made);
  // 0.25 * 700 + 0.75 * 720 = 715. The top edge is blended on its own and the width is the
  // difference, 732 - 715 = 17.
  EXPECT_EQ(t->tt.topZones.At(0)->hint.position, 715);
  EXPECT_EQ(t->tt.topZones.At(0)->hint.width, 17);  // 732.5 rounds half down
  // -10 and -20 blend to -17.5, which rounds down to -18. The top edge stays at 0, so the width is
  // 18.
  EXPECT_EQ(t->tt.bottomZones.At(0)->hint.position, -18);
  EXPECT_EQ(t->tt.bottomZones.At(0)->hint.width, 18);
  // -200 and -220 give -215, and the top edge -197.5 rounds to -198, which leaves a width of 17.
  EXPECT_EQ(t->tt.bottomZones.At(1)->hint.position, -215);
  EXPECT_EQ(t->tt.bottomZones.At(1)->hint.width, 17);
  EXPECT_EQ(t->tt.stemsH.At(0)->width, 110);
  // The number in the stem's name follows its new width.
  EXPECT_STREQ(t->tt.stemsH.At(0)->name, "Y: 110");
  EXPECT_STREQ(s.info.weightName, "Bold");  // settled on the source
  EXPECT_STREQ(t->info.weightName, "Bold");

  // Set again, because the first instance replaced it on the source.
  AssignString(&s.info.weightName, "all");
  BLENDVECTOR light(2);
  light.SelectMaster(0);
  // The first font belongs to t by now, so the pointer is cleared before it is used for a second
  // one.
  made = nullptr;
  s.MakeInstance(&made, light, 0);
  delete made;
  EXPECT_STREQ(s.info.weightName, "Normal");
}

// --- code maps and output preparation on real fonts ---------------------------------------

TEST(TransferOutput, CodeMapWithoutAnEncodingUsesStandardEncoding) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  // Options 0: the names are enough here, so outlines and kerning are left out.
  auto f = LoadTestFont(path, 0, 0);
  ASSERT_NE(f, nullptr);
  // Without an encoding of its own, the font has to fall back on StandardEncoding.
  f->encoding.reset();
  std::istringstream in(RunPython(R"(
from fontTools.encodings.StandardEncoding import StandardEncoding
for c, n in enumerate(StandardEncoding):
    if n != ".notdef": print(c, n)
)",
                                  {}));
  std::map<std::string, int> standard;
  int code;
  std::string name;
  while (in >> code >> name) standard[name] = code;
  ASSERT_EQ(standard.size(), 149u);
  const int last = f->BuildCodeMap();
  // Glyphs that StandardEncoding does not place get the slots from 256 up, in glyph order.
  int next = 256;
  std::set<int> firstOfName;
  for (int g = 0; g < f->GlyphCount(); ++g) {
    const char* n = f->GetGlyph(g)->GetName();
    auto it = standard.find(n);
    int index = -1;
    f->FindGlyphByName(n, &index, 0);
    // Just the glyph that a search by name returns gets the standard slot. Another glyph of the
    // same name would go above 255 with the rest.
    if (it != standard.end() && index == g) {
      EXPECT_EQ(f->GlyphAtSlotIndex(it->second), g) << n;
    } else {
      EXPECT_EQ(f->GlyphAtSlotIndex(next++), g) << n;
    }
  }
  // BuildCodeMap answers the last slot it filled, one before the next free one.
  EXPECT_EQ(last, next - 1);
}

TEST(TransferOutput, TrueTypeOrderOnAReversedFont) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  auto f = LoadTestFont(path);
  ASSERT_NE(f, nullptr);
  const int n = f->GlyphCount();
  std::vector<int32_t> order(static_cast<size_t>(n));
  // The full reversal: with n glyphs, place 0 gets glyph n - 1, and .notdef ends up last, as far
  // as it can be from where it belongs.
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = n - 1 - i;
  f->ReorderGlyphs(order.data(), n);
  ASSERT_STREQ(f->GetGlyph(n - 1)->GetName(), ".notdef");
  // Who kerns with whom, by name, must survive the moves.
  auto pairsByName = [](FONT* font) {
    std::set<std::tuple<std::string, std::string, int>> out;
    for (int g = 0; g < font->GlyphCount(); ++g) {
      const GLYPH* x = font->GetGlyph(g);
      for (int k = 0; k < x->KernPairCount(); ++k) {
        out.emplace(x->GetName(), font->GetGlyph(*x->kernPartners.At(k))->GetName(), x->GetKernValue(k, 0));
      }
    }
    return out;
  };
  const auto before = pairsByName(f.get());
  f->PrepareForOutput(0x48);
  ASSERT_EQ(f->GlyphCount(), n);
  EXPECT_STREQ(f->GetGlyph(0)->GetName(), ".notdef");
  EXPECT_STREQ(f->GetGlyph(1)->GetName(), ".null");
  EXPECT_STREQ(f->GetGlyph(2)->GetName(), "nonmarkingreturn");
  EXPECT_STREQ(f->GetGlyph(3)->GetName(), "space");
  EXPECT_EQ(pairsByName(f.get()), before);
  // The search by Unicode value has to follow the moves too and find the space at its new index.
  EXPECT_EQ(f->FindGlyphByUnicode(0x20), 3);
}

TEST(TransferOutput, WidthsAndBoxOfNimbusSans) {
  // Relies on the font computations (average widths, font box): skipped
  // while their bodies answer "not available".
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  auto f = LoadTestFont(path);
  ASSERT_NE(f, nullptr);
  try {
    f->PrepareForOutput(0x30);
  } catch (const Error& e) {
    // Just this one code leads to a skip. Any other error is thrown again and fails the test.
    if (e.code() == kErrNotAvailable) GTEST_SKIP() << "font computations not available yet";
    throw;
  }
  const MASTERINFO& m = f->masters.Get(0);
  // The same values as the computations give when called themselves.
  auto g = LoadTestFont(path);
  g->ComputeAverageWidths(0);
  g->ComputeFontBox(0, 1, 1);
  EXPECT_EQ(m.averageWidth, g->masters.Get(0).averageWidth);
  EXPECT_EQ(m.maxAdvance, g->masters.Get(0).maxAdvance);
  EXPECT_EQ(m.bbox.min, g->masters.Get(0).bbox.min);
  EXPECT_EQ(m.bbox.max, g->masters.Get(0).bbox.max);
  // The largest advance is worked out again from the glyphs, as a check that does not use the font
  // computations.
  int widest = 0;
  for (int g = 0; g < f->GlyphCount(); ++g) widest = std::max<int>(widest, f->GetGlyph(g)->Metrics(0).x);
  EXPECT_EQ(m.maxAdvance, widest);
  EXPECT_GT(m.averageWidth, 0);
  EXPECT_LT(m.bbox.min.y, 0);
  EXPECT_GT(m.bbox.max.y, 700);
}

// --- the stem collector on a Type 1 font ------------------------------------------------------

TEST(TransferStems, NimbusSansStemsGiveTheRulesWidths) {
  std::string t1, disasm;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(disasm, "t1disasm");
  const std::string hintsScript = kData + "/../../../glyph/tests/data/t1_hints_oracle.py";
  const std::string text = RunPython("import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
                                     {hintsScript, disasm, t1});
  // The expected text comes from a Python version of the rule, fed from the same font and given
  // the same two limits of 12 as the collector below.
  std::istringstream expected(RunPython(
      "import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')\n",
      {kData + "/stem_snaps_oracle.py", hintsScript, disasm, t1, "12", "12"}));
  bv2kip_transfer_stems stems(12, 12);
  std::istringstream in(text);
  std::string line;
  int fed = 0;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    int p = 0, w = 0;
    // Lines without a tag and two numbers are skipped. Replacement lines pass this test, but the
    // tag checks below feed only H and V.
    if (!(l >> tag >> p >> w)) continue;
    if (tag == "H") stems.add_hstem(p, w);
    if (tag == "V") stems.add_vstem(p, w);
    fed += (tag == "H" || tag == "V") ? 1 : 0;
  }
  // Makes sure that there was real input, so that two empty results cannot pass as equal.
  ASSERT_GT(fed, 1000);
  // The arrays have as many places as the two limits given to the collector.
  int32_t h[12], v[12];
  int nh = 0, nv = 0;
  stems.GetStemSnaps(h, &nh, v, &nv);
  // Builds the text just as the script prints it, H line before V line with a blank before each
  // number, since the two are compared as whole strings.
  std::string got = "H";
  for (int i = 0; i < nh; ++i) got += " " + std::to_string(h[i]);
  got += "\nV";
  for (int i = 0; i < nv; ++i) got += " " + std::to_string(v[i]);
  got += "\n";
  EXPECT_EQ(got, expected.str());
  EXPECT_GE(nh, 1);
  EXPECT_GE(nv, 1);
}

}  // namespace
}  // namespace eng
