// WriteVoltProject: a small imported font against its golden text, names
// made safe and unique, and installed fonts checked with fontTools.voltLib
// (tests/data/volt_check.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"
#include "kip/engine/opentype/otf_reader.h"
#include "kip/engine/opentype/volt.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"
#include "support/oracle_run.h"

namespace eng {
namespace {

const std::string kData = KIP_TEST_DATA_DIR;

// Font and data sit on the heap, so their addresses stay the same when an Opened is returned or
// moved. The answer stays -1 until Import has given its own result, and callers require 0 before
// they use the rest.
struct Opened {
  std::unique_ptr<FONT> font = std::make_unique<FONT>(1);
  std::unique_ptr<OT_DATA> data = std::make_unique<OT_DATA>();
  int answer = -1;
};

Opened Open(const std::string& path) {
  Opened o;
  std::vector<uint8_t> bytes = testing::ReadAll(path);
  TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  OTF_READER reader(o.data.get());
  o.answer = reader.Import(&stream, o.font.get(), nullptr, 0, kImportOpenFlags);
  return o;
}

// With the update variable set, the golden file is written before it is read back, so that run
// compares the text with itself. The temporary ofstream closes at the end of its statement, which
// makes the whole text visible to the reads below.
TEST(Volt, SmallFontGivesItsGoldenText) {
  Opened o = Open(kData + "/import_tt_nokern.ttf");
  ASSERT_EQ(o.answer, 0);
  OT_TEXT text;
  WriteVoltProject(*o.data, text, o.font.get());
  // KIP_UPDATE_GOLDEN=1 writes the text as the new golden file.
  if (std::getenv("KIP_UPDATE_GOLDEN") != nullptr) std::ofstream(kData + "/import_tt_nokern.vtp", std::ios::binary) << text;
  // Each ReadAll result is a temporary that lives until the string is built, so the pointer is
  // still valid while it is copied. The explicit size keeps the copy from stopping at a zero byte.
  const std::string golden(reinterpret_cast<const char*>(testing::ReadAll(kData + "/import_tt_nokern.vtp").data()),
                           testing::ReadAll(kData + "/import_tt_nokern.vtp").size());
  EXPECT_EQ(text, golden);
  // Lines of the project end in a lone CR, so one LF anywhere is an error.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// Feeds the writer names that would break its quoted syntax or collide, then searches the text for
// the replacements. Glyph 0 becomes a_b, and class "a", which differs from "A" only in case,
// becomes a001. The class really called a001 then has to take a further suffix and becomes
// a001001.
TEST(Volt, NamesAreSafeAndUnique) {
  FONT font(1);
  auto* g = new GLYPH(1);
  g->SetName("a\"b", 1);
  g->anchors = new MMDATA();
  g->anchors->glyphClass = 2;
  // One caret divides the ligature into two parts, which is where the expected COMPONENTS 2 comes
  // from.
  IndexedValue caret;
  g->anchors->carets.Append(&caret);
  font.AppendGlyph(g);
  auto* h = new GLYPH(1);
  h->SetName("h", 1);
  font.AppendGlyph(h);
  font.classes = {"A: h", "a: h", "B:", "a001: h"};
  OT_DATA data;
  // Three single lookups with the same label (labels repeat past 999
  // lookups), the first named with a quote and a CR.
  for (int k = 0; k < 3; ++k) {
    auto* lookup = new OT_LOOKUP(OT_TAG("s100"));
    lookup->tableKind = OT_LOOKUP::kGSUB;
    lookup->lookupType = 1;
    // No feature lists these lookups, so the flag is set by hand. The context test below expects a
    // lookup without it to be left out.
    lookup->referenced = 1;
    if (k == 0) lookup->SetName("1\"x\r");
    auto* single = new OT_LSS_SINGLE();
    // Glyph references are indices in the order of AppendGlyph: 1 is h and 0 is a_b, hence SUB "h"
    // WITH "a_b" below.
    single->input.Append(OT_GLYPHREF(&font, 1));
    single->output.Append(OT_GLYPHREF(&font, 0));
    // Append takes the address of a list element, and the elements are base-class pointers. The
    // address of an OT_LSS_SINGLE* does not convert to that type, so a base-typed variable is
    // needed.
    OT_LOOKUP_SUBTABLE* sub = single;
    lookup->subtables.Append(&sub);
    data.lookups.Append(&lookup);
  }
  OT_TEXT text;
  WriteVoltProject(data, text, &font);
  EXPECT_NE(text.find("DEF_GLYPH \"a_b\" ID 0 TYPE LIGATURE COMPONENTS 2 END_GLYPH\r"), std::string::npos) << text;
  EXPECT_NE(text.find("DEF_GROUP \"A\"\r"), std::string::npos);
  EXPECT_NE(text.find("DEF_GROUP \"a001\"\r"), std::string::npos);  // a repeated A
  EXPECT_NE(text.find("DEF_GROUP \"a001001\"\r"), std::string::npos);  // a001 was taken
  EXPECT_EQ(text.find("DEF_GROUP \"B\""), std::string::npos);           // no glyphs
  // The leading digit gets an l in front, and the quote and the CR each turn into an underscore:
  // 1"x CR gives l1_x_. The two unnamed lookups fall back to their label s100, and the repeated
  // one is told apart by _2.
  EXPECT_NE(text.find("DEF_LOOKUP \"l1_x_\" "), std::string::npos) << text;
  EXPECT_NE(text.find("DEF_LOOKUP \"s100\" "), std::string::npos);
  EXPECT_NE(text.find("DEF_LOOKUP \"s100_2\" "), std::string::npos);
  EXPECT_NE(text.find("SUB GLYPH \"h\"\rWITH GLYPH \"a_b\"\rEND_SUB\r"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// A chained context lookup of two subtables: one rule each, the second
// with a one-glyph backtrack and a two-glyph lookahead, plus an ignore rule.
TEST(Volt, ContextLookupsAreWrittenOneRuleEachWithGroups) {
  // Glyph indices follow this order: a is 0, b is 1, c is 2 and d is 3. The coverages and
  // references below use these numbers.
  FONT font(1);
  for (const char* name : {"a", "b", "c", "d"}) {
    auto* g = new GLYPH(1);
    g->SetName(name, 1);
    font.AppendGlyph(g);
  }
  auto coverage = [&](std::initializer_list<int> glyphs) {
    auto c = std::make_unique<OT_COVERAGE>();
    for (int g : glyphs) c->Append(OT_GLYPHREF(&font, g));
    return c;
  };
  OT_DATA data;
  // This lookup, a to d, is appended first and so has index 0, which the context records point at.
  // It is left unreferenced on purpose: its substitution should appear only inside the context
  // lookups.
  auto* single = new OT_LOOKUP(OT_TAG("s001"));
  single->tableKind = OT_LOOKUP::kGSUB;
  single->lookupType = 1;
  auto* sub = new OT_LSS_SINGLE();
  sub->input.Append(OT_GLYPHREF(&font, 0));
  sub->output.Append(OT_GLYPHREF(&font, 3));
  OT_LOOKUP_SUBTABLE* s0 = sub;
  single->subtables.Append(&s0);
  data.lookups.Append(&single);
  auto* chain = new OT_LOOKUP(OT_TAG("c002"));
  chain->tableKind = OT_LOOKUP::kGSUB;
  chain->lookupType = 6;
  chain->referenced = 1;
  for (int j = 0; j < 2; ++j) {
    auto* table = new OT_LSS_CHAINED_CONTEXT();
    auto rule = std::make_unique<OT_CONTEXT>();
    rule->input.push_back(coverage({0}));
    if (j == 1) {
      rule->backtrack.push_back(coverage({1}));
      rule->lookahead.push_back(coverage({1, 2}));
    }
    // At input position 0, apply lookup 0, so a matched a becomes d.
    rule->records.push_back(OT_CONTEXT::LookupRecord{0, 0});
    table->rules.push_back(std::move(rule));
    // A rule with an input but no lookup records changes nothing where it matches; that is what
    // makes it the ignore rule.
    auto ignore = std::make_unique<OT_CONTEXT>();
    ignore->input.push_back(coverage({2}));
    table->rules.push_back(std::move(ignore));
    OT_LOOKUP_SUBTABLE* t = table;
    chain->subtables.Append(&t);
  }
  data.lookups.Append(&chain);
  auto* feature = new OT_FEATURE(OT_TAG("calt"));
  // Scripts, features and lookups are tied together by list index: latn's default language names
  // feature 0, and that feature names lookup 1, the chain. Changing the order of the Append calls
  // would break these links.
  const int32_t index = 1;
  feature->lookups.Append(&index);
  data.features.Append(&feature);
  auto* script = new OT_SCRIPT(OT_TAG("latn"));
  script->defaultLanguage = std::make_unique<OT_LANGUAGE>(OT_TAG("dflt"));
  const int32_t featureIndex = 0;
  script->defaultLanguage->features.Append(&featureIndex);
  data.scripts.Append(&script);
  OT_TEXT text;
  WriteVoltProject(data, text, &font);
  // The feature listed one lookup, but its two subtables are written as two, numbered -000 and
  // -001, and the feature must name both in order.
  EXPECT_NE(text.find(" LOOKUP \"c002-000\"\r LOOKUP \"c002-001\"\rEND_FEATURE"), std::string::npos) << text;
  EXPECT_NE(text.find("DEF_GROUP \"cntx000\"\r ENUM GLYPH \"b\" GLYPH \"c\" END_ENUM\rEND_GROUP\r"),
            std::string::npos);
  // For the second subtable the one-glyph backtrack is written directly as GLYPH "b", while the
  // two-glyph lookahead needs the generated group cntx000. The substitution of lookup 0 is copied
  // into the body.
  EXPECT_NE(text.find("DEF_LOOKUP \"c002-001\" PROCESS_BASE PROCESS_MARKS ALL DIRECTION LTR\rIN_CONTEXT\r"
                      " LEFT GLYPH \"b\"\r RIGHT GROUP \"cntx000\"\rEND_CONTEXT\rAS_SUBSTITUTION\r"
                      "SUB GLYPH \"a\"\rWITH GLYPH \"d\"\rEND_SUB\rEND_SUBSTITUTION\r"),
            std::string::npos);
  // The ignore rules and the unreferenced single lookup write no lookup.
  EXPECT_EQ(text.find("c002-002"), std::string::npos);
  EXPECT_EQ(text.find("DEF_LOOKUP \"s001\""), std::string::npos);
}

class VoltFonts : public ::testing::TestWithParam<const char*> {};

// Imports an installed font, writes a project from its GSUB and hands both files to the Python
// checker. The imported font supplies the glyphs; the layout lists come from a second, direct read
// of the table.
TEST_P(VoltFonts, ParsesWithVoltLibAndKeepsTheSubstitutions) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path;
  KIP_REQUIRE_FONT(path, GetParam());
  Opened o = Open(path);
  ASSERT_EQ(o.answer, 0);
  // The generator writes the project from the GSUB it has just built: read
  // the font's GSUB back the same way (a 'kern' table empties the imported
  // lists).
  std::vector<uint8_t> bytes = testing::ReadAll(path);
  // The stream and the attached table both point into bytes, so the vector must stay alive and
  // unchanged until the project is written.
  TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  OTF_FONT sfnt;
  sfnt.source = &stream;
  sfnt.ReadDirectory();
  const OTF_TABLE* gsub = sfnt.FindTable("GSUB");
  ASSERT_NE(gsub, nullptr);
  OT_DATA data;
  data.Attach(bytes.data() + gsub->offset, gsub->length);
  ASSERT_EQ(data.ReadLayoutTable(2, o.font.get()), 0);
  OT_TEXT text;
  WriteVoltProject(data, text, o.font.get());
  const std::string folder = testing::MakeTempFolder();
  const std::string file = folder + "/project.vtp";
  {
    // The inner scope closes the file, so its buffer is flushed before the checker opens it.
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  int status = 0;
  // Error output is merged into the answer, so a Python traceback shows up in the failure message
  // below.
  const std::string answer = testing::Run(std::string(kip::testing::Python()) + " " + kData + "/volt_check.py " +
                                              testing::Quote(file) + " " + testing::Quote(path) + " 2>&1",
                                          &status);
  // The folder is removed before the expectations are checked, so a failed check does not leave it
  // behind. Setting KIP_KEEP_VOLT keeps the project for a look by hand.
  if (std::getenv("KIP_KEEP_VOLT") != nullptr) std::printf("kept %s\n", file.c_str());
  else testing::RemoveTree(folder);
  EXPECT_EQ(status, 0);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. Anything printed ahead of "ok ", a warning included, fails it.
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
}

INSTANTIATE_TEST_SUITE_P(Installed, VoltFonts, ::testing::Values("DejaVuSans.ttf", "NotoSansDevanagari-Regular.ttf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so the extension is cut and hyphens are replaced:
                           // NotoSansDevanagari-Regular.ttf runs as NotoSansDevanagari_Regular.
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace eng
