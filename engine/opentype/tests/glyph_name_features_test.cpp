// The glyph-name feature generator: scripts of a glyph set, the tag
// tables, the standard names file, the analysis of names and the feature
// text written from them; hostile names and files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/opentype/glyph_name_features.h"

namespace OTFeatures {
namespace {

// Each glyph gets a list of exactly one code, and the value -1 is stored in that list as it is, so
// an unencoded glyph reaches the generator with a list holding -1, not with an empty one.
GlyphSet Set(const std::vector<std::pair<std::string, int32_t>>& glyphs) {
  std::vector<GlyphRecord> records;
  for (const auto& [name, code] : glyphs) records.emplace_back(name, std::vector<int32_t>{code});
  return GlyphSet(std::move(records));
}

// The standard names a few tests need.
const char kNames[] =
    "%%NAMETABLE\n0x0041 A\n0x0061 a\n0x0066 f\n0x0069 i\n0x006C l\n0x0034 four\n!0x0020 x\n0x0021 !bang\n";

// The answer starts at -1, a value no test here expects from the generator, so a run that left it
// unset would show up in the comparison.
struct Outcome {
  int answer = -1;
  std::string text;
  std::vector<std::pair<int, std::string>> messages;
};

// Runs the whole path from glyph set to feature text with a names file in a fresh folder of its
// own. With withNames false the path still goes to the generator but no file stands there, which
// exercises the failed load. The messages are copied out because the handler ends with this
// function.
Outcome Generate(const GlyphSet& set, bool withNames = true) {
  char folder[] = "/tmp/kip_gnf_XXXXXX";
  EXPECT_NE(::mkdtemp(folder), nullptr);
  const std::string names = std::string(folder) + "/standard.nam";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the generator opens the same path.
  if (withNames) std::ofstream(names) << kNames;
  Outcome run;
  CollectingErrorHandler handler;
  std::unique_ptr<Generator> generator = GetGenerator();
  run.answer = generator->GenerateFeatureText(set, names, &handler, &run.text);
  ReleaseGenerator(generator);
  EXPECT_EQ(generator, nullptr);
  run.messages = handler.messages;
  // The names file has to go first, since rmdir removes an empty folder and fails on any other.
  std::remove(names.c_str());
  ::rmdir(folder);
  return run;
}

bool HasMessage(const Outcome& run, const std::string& part) {
  for (const auto& m : run.messages)
    if (m.second.find(part) != std::string::npos) return true;
  return false;
}

TEST(GlyphNameFeatures, TagWordsAndCodeTexts) {
  // The first character sits in the lowest byte: 'l' is 0x6C, 'a' 0x61, 't' 0x74 and 'n' 0x6E,
  // which gives 0x6E74616C. Shorter tags are filled with spaces on the way back, and code points
  // are written with at least four upper-case hex digits.
  EXPECT_EQ(TagFromText("latn"), 0x6E74616Cu);
  EXPECT_EQ(TagToText(TagFromText("cyrl")), "cyrl");
  EXPECT_EQ(TagToText(TagFromText("yi")), "yi  ");
  EXPECT_EQ(FormatCodePoint(0x41), "0041");
  EXPECT_EQ(FormatCodePoint(0x1F600), "1F600");
}

TEST(GlyphNameFeatures, ScriptMapRanges) {
  const ScriptMap map;
  // The cases sit on borders: 0x22 against 0x23, the last values of the 16-bit range and the first
  // one after it, and values outside Unicode on both sides. All of the unmapped ones answer "unkn"
  // instead of failing.
  const struct {
    int32_t code;
    const char* script;
  } cases[] = {{0x22, "unkn"}, {0x23, "latn"}, {0x30, "unkn"}, {0x41, "latn"}, {0x3B1, "grek"}, {0x416, "cyrl"},
               {0x0E81, "lao "}, {0xA000, "yi  "}, {0xFFFE, "unkn"}, {0xFFFF, "unkn"}, {0x10000, "unkn"},
               {-1, "unkn"}, {0x110000, "unkn"}};
  for (const auto& c : cases) EXPECT_EQ(TagToText(map.ScriptOf(c.code)), c.script) << std::hex << c.code;
}

TEST(GlyphNameFeatures, ScriptDetection) {
  // The digit's code maps to "unkn" and x has no code, so neither adds a script; latn comes from A
  // alone, and DFLT stands first without any glyph asking for it.
  const GlyphSet latin = Set({{"A", 0x41}, {"zero", 0x30}, {"x", -1}});
  EXPECT_EQ(latin.ScriptNames(), (std::vector<std::string>{"DFLT", "latn"}));
  EXPECT_EQ(latin.LanguageSystemPairs(), (LanguageSystems{{"DFLT", "dflt"}, {"latn", "dflt"}}));
  EXPECT_EQ(latin.JoinedScripts(), "DFLTlatn");

  // The fourth character weighs most: grek before cyrl; the pairs sort as text.
  const GlyphSet mixed = Set({{"A", 0x41}, {"Zhe", 0x416}, {"alpha", 0x3B1}});
  // By last character grek ends in 0x6B and cyrl in 0x6C, which puts grek first. latn ends in
  // 0x6E, the greatest of the three, and still comes directly after DFLT.
  EXPECT_EQ(mixed.ScriptNames(), (std::vector<std::string>{"DFLT", "latn", "grek", "cyrl"}));
  std::vector<std::string> order;
  for (const auto& p : mixed.LanguageSystemPairs()) order.push_back(p.first);
  // Compared as text, upper-case DFLT sorts before the lower-case tags. This order differs from
  // that of ScriptNames, which JoinedScripts follows.
  EXPECT_EQ(order, (std::vector<std::string>{"DFLT", "cyrl", "grek", "latn"}));
  EXPECT_EQ(mixed.JoinedScripts(), "DFLTlatngrekcyrl");
  EXPECT_EQ(mixed.GlyphNames(), (std::set<std::string>{"A", "Zhe", "alpha"}));
}

TEST(GlyphNameFeatures, TagTables) {
  const TagTables t;
  // Tags are compared exactly, case and padding included: "lao " with its space is a script while
  // "lao" is not.
  EXPECT_TRUE(t.IsScript("latn"));
  EXPECT_TRUE(t.IsScript("lao "));
  EXPECT_FALSE(t.IsScript("lao"));
  EXPECT_FALSE(t.IsScript("LATN"));
  EXPECT_TRUE(t.IsLanguage("TRK"));
  EXPECT_TRUE(t.IsLanguage("dflt"));
  EXPECT_FALSE(t.IsLanguage("HO"));  // listed, but never three characters
  EXPECT_FALSE(t.IsLanguage("trk"));
  EXPECT_TRUE(t.IsFeature("smcp"));
  EXPECT_TRUE(t.IsFeature("ss20"));
  EXPECT_FALSE(t.IsFeature("ss21"));
  EXPECT_FALSE(t.IsFeature("sc"));
  EXPECT_FALSE(t.IsFeature("1abc"));
}

TEST(GlyphNameFeatures, StandardNamesLines) {
  StandardNames names;
  const std::string text =
      "%%HEADER line\n\n0x0041 A\n0042 B\nzed\n0x0041 A\n0x0061 A\n  0x00E9   eacute   0x00EA ecircumflex\n"
      "0x0020\nspace\nzz nonsense\n0x123456789 toolarge\n!0x1 y\n0x0030 !zero\n0x0031";
  // The return value and Count differ by one here: "!zero" is stored and can be looked up, but is
  // not among the five that Load reports. The repeated A adds to neither number, and the last
  // code, which has no name after it, is dropped.
  EXPECT_EQ(names.Load(text), 5u);  // A B eacute ecircumflex space
  EXPECT_EQ(names.Count(), 6u);
  std::vector<std::string> codes;
  EXPECT_TRUE(names.Lookup("A", &codes));  // the first entry stays
  EXPECT_TRUE(names.Lookup("ecircumflex", &codes));
  EXPECT_TRUE(names.Lookup("space", &codes));  // its name on the next line
  EXPECT_TRUE(names.Lookup("!zero", &codes));
  EXPECT_FALSE(names.Lookup("zed", &codes));
  EXPECT_FALSE(names.Lookup("toolarge", &codes));
  // Lookup appends to the vector, so the four successful calls leave their codes in call order and
  // the two failed ones leave nothing. A gives 0041 and not 0061, and the codes come back without
  // their 0x.
  EXPECT_EQ(codes, (std::vector<std::string>{"0041", "00EA", "0020", "0030"}));
}

TEST(GlyphNameFeatures, StandardNamesBadFiles) {
  char folder[] = "/tmp/kip_gnf_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  EXPECT_EQ(StandardNames(dir + "/missing.nam").Count(), 0u);
  EXPECT_EQ(StandardNames(dir).Count(), 0u);  // a folder
  // An ordinary blocking open of a FIFO for reading waits until something opens it for writing, so
  // a loader that did that would hang this test instead of failing it.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(StandardNames(fifo).Count(), 0u);  // never waits for a writer
  const std::string garbage = dir + "/garbage";
  {
    std::ofstream out(garbage, std::ios::binary);
    // 7919 is odd, so each run of 256 steps yields every byte value once, zeros and line breaks
    // among them; 4096 bytes hold sixteen such runs.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) & 0xFF));
    // The entry for A comes after a line of a megabyte, so finding it shows that neither the noise
    // nor the long line stops the reading.
    out << "\n" << std::string(1 << 20, 'x') << "\n0x0041 A\n";
  }
  const StandardNames g(garbage);
  // A null vector asks just whether the name is there.
  EXPECT_TRUE(g.Lookup("A", nullptr));
  std::istringstream in("0x0066 f\n");
  EXPECT_EQ(StandardNames(in).Count(), 1u);
  std::remove(fifo.c_str());
  std::remove(garbage.c_str());
  ::rmdir(folder);
}

TEST(GlyphNameFeatures, NameOperations) {
  std::vector<std::string> out;
  // The digits are cut into groups of four and each group becomes a uni name of its own. A count
  // that is not a multiple of four, a character that is no hex digit, or no digits at all is
  // refused.
  EXPECT_TRUE(ParseUniName("uni00660069", &out));
  EXPECT_EQ(out, (std::vector<std::string>{"uni0066", "uni0069"}));
  out.clear();
  EXPECT_FALSE(ParseUniName("uni006", &out));
  EXPECT_FALSE(ParseUniName("uni006g", &out));
  EXPECT_FALSE(ParseUniName("uni", &out));
  std::string code;
  // The number is the count of hex digits the name must have after its u, so the same name passes
  // with 5 and fails with 6. Lower-case digits are refused.
  EXPECT_TRUE(ParseUName("u1F600", 5, &code));
  EXPECT_EQ(code, "1F600");
  EXPECT_FALSE(ParseUName("u1F600", 6, &code));
  EXPECT_TRUE(ParseUName("u10FFFF", 6, &code));
  EXPECT_FALSE(ParseUName("u1f600", 5, &code));
  out.clear();
  // Empty parts between two separators are kept and counted, while an empty text gives no parts at
  // all.
  EXPECT_EQ(SplitAt("a__b", '_', 0, &out), 3u);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "", "b"}));
  out.clear();
  // The third argument cuts each part further into pieces of that length: "latncyrl" of 8
  // characters gives two pieces of 4, and "x", too short to cut, stays whole.
  EXPECT_EQ(SplitAt("latncyrl.x", '.', 4, &out), 3u);
  EXPECT_EQ(out, (std::vector<std::string>{"latn", "cyrl", "x"}));
  out.clear();
  EXPECT_EQ(SplitAt("", '_', 0, &out), 0u);
  // A text is cut when its length is a multiple of the piece length: 6 characters give two pieces
  // of 3, but 5 stay in one piece. Both calls append to the same vector.
  SplitChunks("TRKDEU", 3, &out);
  SplitChunks("abcde", 3, &out);
  EXPECT_EQ(out, (std::vector<std::string>{"TRK", "DEU", "abcde"}));
}

// The analysis of one name in a font of the given glyphs.
struct Analysis {
  int answer;
  GlyphEntry entry;
  std::vector<std::pair<int, std::string>> messages;
};

// Sets up the analyzer by hand, without a Generator: names table, joined scripts and the glyph
// names that may serve as components. These are handed over by pointer, so the table, the handler
// and the caller's set have to live until AnalyzeGlyph returns. Values that are no code points are
// left out, so {-1} gives an entry without codes.
Analysis Analyze(const std::string& name, const std::vector<int32_t>& codes, const std::set<std::string>& font) {
  StandardNames names;
  names.Load(kNames);
  CollectingErrorHandler handler;
  GlyphAnalyzer analyzer(&handler);
  analyzer.SetStandardNames(&names);
  analyzer.SetFontScripts("DFLTlatn");
  analyzer.SetAcceptableNames(&font);
  Analysis a;
  a.entry.name = name;
  for (int32_t c : codes)
    if (IsCodePoint(c)) a.entry.codes.push_back(FormatCodePoint(static_cast<uint32_t>(c)));
  a.answer = analyzer.AnalyzeGlyph(name, &a.entry);
  a.messages = handler.messages;
  return a;
}

// Writes each feature as "tag/parameter", so salt2 becomes "salt/2" and smcp becomes "smcp/". An
// entry with no feature part, or with none set in it, gives an empty list.
std::vector<std::string> Features(const GlyphEntry& e) {
  std::vector<std::string> out;
  if (e.suffixInfo.featurePart && e.suffixInfo.featurePart->features)
    for (const auto& [tag, parameter] : *e.suffixInfo.featurePart->features) out.push_back(tag + "/" + parameter);
  return out;
}

TEST(GlyphNameFeatures, AnalysisOfNames) {
  const std::set<std::string> font = {"A", "a", "f", "i", "f.sc", "i.sc", "uni0066", "uni0069", "l"};
  // The suffix of a ligature is shared out when it has one piece for each component:
  // f_i.sc_sc.liga becomes f.sc and i.sc. A single sc is taken for a feature tag and reported, and
  // three pieces for two components skip the glyph. Codes matter as well: l is unreachable without
  // one, plain with 0x6C, and produced from itself when 0x4C is added.
  const struct {
    std::string name;
    std::vector<int32_t> codes;
    int answer;
    std::vector<std::string> components;
    std::vector<std::string> features;
    std::string message;  // a part of a reported message ("" none)
  } cases[] = {
      {"A.smcp", {-1}, kProduced, {"A"}, {"smcp/"}, ""},
      {"f_i", {-1}, kProduced, {"f", "i"}, {"liga/"}, ""},
      {"f_i.sc_sc.liga", {-1}, kProduced, {"f.sc", "i.sc"}, {"liga/"}, ""},
      {"f_i.sc", {-1}, kProduced, {"f", "i"}, {}, "Unrecognized feature tag: sc"},
      {"a.sc", {-1}, kProduced, {"a"}, {}, "Unrecognized feature tag: sc"},
      {"a.salt2", {-1}, kProduced, {"a"}, {"salt/2"}, ""},
      {"a.ss01", {-1}, kProduced, {"a"}, {"ss01/"}, ""},
      {"a.TRK", {-1}, kProduced, {"a"}, {"locl/"}, ""},
      {"a.smcpsalt3", {-1}, kProduced, {"a"}, {"smcp/", "salt/3"}, ""},
      {"uni00660069", {-1}, kUnreachable, {}, {}, "may never be accessed"},
      {"uni00660069", {0xFB01}, kPlain, {"uni0066", "uni0069"}, {}, ""},
      {"f_l_x", {-1}, kSkipped, {}, {}, "Glyph name x is not found in font."},
      {"b.smcp", {-1}, kSkipped, {}, {}, "Glyph b.smcp is not recognized"},
      {"l", {-1}, kUnreachable, {}, {}, "may never be accessed"},
      {"l", {0x6C}, kPlain, {"l"}, {}, ""},
      {"l", {0x6C, 0x4C}, kProduced, {"l"}, {"liga/"}, ""},
      {"f_i.sc_sc_sc.liga", {-1}, kSkipped, {}, {}, "Numbers of base and compound elements are not equal."},
      {".notdef", {-1}, kSkipped, {}, {}, ""},
      {"_part", {-1}, kSkipped, {}, {}, ""},
      {"A.bogus", {-1}, kProduced, {"A"}, {}, "Unrecognized feature tag: bogu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis a = Analyze(c.name, c.codes, font);
    EXPECT_EQ(a.answer, c.answer);
    // For skipped and unreachable glyphs the contents of the entry are not compared, just the
    // answer and the messages.
    if (c.answer == kProduced || c.answer == kPlain) {
      EXPECT_EQ(a.entry.components, c.components);
      EXPECT_EQ(Features(a.entry), c.features);
    }
    // An empty expected message counts as found here, and the last check of the loop then demands
    // that nothing at all was reported. That is how .notdef and _part are shown to be skipped
    // silently.
    bool found = c.message.empty();
    for (const auto& m : a.messages) found = found || m.second.find(c.message) != std::string::npos;
    EXPECT_TRUE(found) << c.message;
    // The text after the macro is evaluated when the check fails, so front() is not called on an
    // empty list.
    if (c.message.empty()) EXPECT_TRUE(a.messages.empty()) << a.messages.front().second;
  }
  // A.smcp carries no scripts or languages; a.TRK the language.
  const Analysis smcp = Analyze("A.smcp", {-1}, font);
  EXPECT_FALSE(smcp.entry.suffixInfo.featurePart->scripts);
  EXPECT_FALSE(smcp.entry.suffixInfo.featurePart->languages);
  const Analysis trk = Analyze("a.TRK", {-1}, font);
  EXPECT_EQ(*trk.entry.suffixInfo.featurePart->languages, std::vector<std::string>{"TRK"});
  const Analysis latn = Analyze("a.latn.TRK.smcp", {-1}, font);
  EXPECT_EQ(*latn.entry.suffixInfo.featurePart->scripts, std::vector<std::string>{"latn"});
  // The script and the language named by separate suffix pieces are joined into one language
  // system.
  EXPECT_EQ(latn.entry.suffixInfo.featurePart->languageSystems, (LanguageSystems{{"latn", "TRK"}}));
}

TEST(GlyphNameFeatures, SmallCapitalText) {
  const Outcome run = Generate(Set({{"A", 0x41}, {"A.smcp", -1}}));
  EXPECT_EQ(run.answer, 0);
  // The whole text is compared, CR LF line ends included. The lookup is written once ahead of the
  // feature and then referred to under each script.
  EXPECT_EQ(run.text,
            "languagesystem DFLT dflt;\r\nlanguagesystem latn dflt;\r\nlookup smcp1 {\r\n\tsub A by A.smcp;\r\n} "
            "smcp1;\r\nfeature smcp {\r\n\tscript DFLT;\r\n\tlookup smcp1;\r\n\tscript latn;\r\n\tlookup smcp1;\r\n} "
            "smcp;\r\n");
}

TEST(GlyphNameFeatures, WrittenStatements) {
  const struct {
    std::vector<std::pair<std::string, int32_t>> glyphs;
    int answer;
    // salt is written as a choice from a list even with a single alternate, where smcp gives a
    // plain one-for-one substitution. In the smcp case the second lookup comes after the line that
    // opens the feature.
    std::vector<std::string> lines;  // each in the text, in this order
  } cases[] = {
      {{{"a", 0x61}, {"a.salt2", -1}}, 0, {"lookup salt1 {", "\tsub a from [ a.salt2 ];", "} salt1;", "feature salt {"}},
      {{{"f", 0x66}, {"i", 0x69}, {"f_i", -1}}, 0, {"lookup liga1 {", "\tsub f i by f_i;", "feature liga {"}},
      {{{"a", 0x61}, {"b", 0x62}, {"a.smcp", -1}, {"b.smcp", -1}},
       0,
       {"\tsub a by a.smcp;", "} smcp1;", "feature smcp {", "lookup smcp2 {", "\tsub b by b.smcp;", "} smcp;"}},
      {{{"a", 0x61}, {"a.TRK", -1}},
       0,
       {"lookup locl1 {", "\tsub a by a.TRK;", "feature locl {\r\n\tscript latn;\r\n\tlanguage TRK exclude_dflt;\r\n"
                                               "\tlookup locl1;\r\n} locl;"}},
      // Longest ligature first, whatever the glyph order.
      {{{"f", 0x66}, {"i", 0x69}, {"f_f", -1}, {"f_f_i", -1}}, 0, {"\tsub f f i by f_f_i;", "\tsub f f by f_f;"}},
      // Keyword names are escaped.
      {{{"sub", 0x61}, {"sub.smcp", -1}}, 0, {"\tsub \\sub by sub.smcp;"}},
      {{{"a", 0x61}, {"b", 0x62}}, 1, {}},
      {{{"a", 0x61}, {"a.sc", -1}}, 1, {"languagesystem DFLT dflt;\r\nlanguagesystem latn dflt;\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glyphs.back().first);
    const Outcome run = Generate(Set(c.glyphs));
    EXPECT_EQ(run.answer, c.answer);
    // The search continues behind the last match, so the lines have to follow one another in the
    // text; finding them in another order fails.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = run.text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << run.text;
      if (found != std::string::npos) at = found + line.size();
    }
    // Both cases that answer 1 are told apart here: without any suffixed glyph the text is empty,
    // while an unknown suffix still leaves the languagesystem lines.
    if (c.lines.empty()) EXPECT_TRUE(run.text.empty());
  }
  // Without the names table: a warning, and ligatures only from u names.
  const Outcome bare = Generate(Set({{"f", 0x66}, {"i", 0x69}, {"f_i", -1}}), false);
  EXPECT_EQ(bare.answer, 1);
  EXPECT_TRUE(HasMessage(bare, "Failed to load standard names table at"));
  // These names carry their code points themselves, so the ligature can be formed without the
  // names table.
  const Outcome u = Generate(Set({{"u1F600", 0x1F600}, {"u1F601", 0x1F601}, {"u1F600_u1F601", -1}}), false);
  EXPECT_NE(u.text.find("\tsub u1F600 u1F601 by u1F600_u1F601;"), std::string::npos) << u.text;
}

TEST(GlyphNameFeatures, NoCodePointIsUnreachable) {
  // −1 and values beyond Unicode are no code points: the warning fires.
  for (const int32_t code : {-1, 0x110000, INT32_MIN}) {
    const Outcome run = Generate(Set({{"A", 0x41}, {"orphan", code}}));
    EXPECT_TRUE(HasMessage(run, "The glyph orphan may never be accessed")) << code;
  }
  // A.smcp has no code either, but the substitution from A reaches it, so it draws no warning.
  const Outcome run = Generate(Set({{"A", 0x41}, {"A.smcp", -1}}));
  EXPECT_FALSE(HasMessage(run, "may never be accessed"));
}

TEST(GlyphNameFeatures, HostileNamesAreLeftOut) {
  std::vector<std::pair<std::string, int32_t>> glyphs = {{"A", 0x41}};
  const std::vector<std::string> bad = {"",        "A.smcp;} feature x {", "A.sm}cp", "@A.smcp", "[A.smcp",
                                        "A .smcp", "A.sm\xC3\xA9", std::string(1000, '.'), std::string(1000, '_'),
                                        "A." + std::string(10000, 's'), "A.smcp\n", "1.smcp"};
  // All the bad names go into one font beside a valid A, which several of them use as their base;
  // answer 1 shows that none of them led to a substitution.
  for (const std::string& b : bad) glyphs.emplace_back(b, -1);
  const Outcome run = Generate(Set(glyphs));
  EXPECT_EQ(run.answer, 1) << run.text;
  EXPECT_EQ(run.text.find("feature x"), std::string::npos);
  for (const char c : {'}', '@', '[', ';'}) {
    // The languagesystem lines end in semicolons themselves, so a text without a lookup is
    // replaced by an empty one before the search. Once a lookup is written the whole text is
    // searched, and its own braces fail the test.
    const std::string body = run.text.substr(run.text.find("lookup") == std::string::npos ? run.text.size() : 0);
    EXPECT_EQ(body.find(c), std::string::npos) << c;
  }
  EXPECT_TRUE(HasMessage(run, "cannot be written in a feature file"));
  for (const auto& m : run.messages) {
    // Names of up to 10002 bytes, with a line break and non-ASCII bytes among them, went in, so
    // messages must be both shortened and reduced to printable ASCII.
    EXPECT_LE(m.second.size(), 200u);
    for (const char c : m.second) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << m.second;
  }
}

TEST(GlyphNameFeatures, FileAnswers) {
  char folder[] = "/tmp/kip_gnf_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const GlyphSet set = Set({{"A", 0x41}, {"A.smcp", -1}});
  Generator generator;
  CollectingErrorHandler handler;
  const std::string out = dir + "/out.fea";
  std::ofstream(out) << "old text that is longer than the new one will be, by far, so truncation shows"
                     << std::string(4096, 'x');
  // The names file does not exist, yet the answer is 0: A.smcp needs just the glyph A, and a
  // failed load is no failure of the call.
  EXPECT_EQ(generator.GenerateFeatureFile(out, set, dir + "/none.nam", &handler), 0);
  std::ifstream in(out, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.rfind("languagesystem DFLT dflt;\r\n", 0), 0u);
  // The last 9 bytes are "} smcp;" and its CR LF; any remainder of the longer old file would stand
  // there instead.
  EXPECT_EQ(written.substr(written.size() - 9), "} smcp;\r\n");
  // A file that does not open, a folder, a FIFO without a reader.
  EXPECT_EQ(generator.GenerateFeatureFile(dir + "/no/such/folder.fea", set, "", &handler), 2);
  EXPECT_EQ(generator.GenerateFeatureFile(dir, set, "", &handler), 2);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open for writing would wait for a reader, so the call has to come back with 2
  // instead of hanging.
  EXPECT_EQ(generator.GenerateFeatureFile(fifo, set, "", &handler), 2);
  // A device that refuses writes.
  if (::access("/dev/full", W_OK) == 0) EXPECT_EQ(generator.GenerateFeatureFile("/dev/full", set, "", &handler), 2);
  // Nothing to write.
  EXPECT_EQ(generator.GenerateFeatureFile(out, Set({{"A", 0x41}}), "", &handler), 1);
  // A bad stream answers 8.
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  FeatureWriter writer(&bad, &handler);
  GlyphEntry e;
  // A stream that has already failed gives 8, distinct from the 2 for a file that cannot be
  // opened; a null stream gives 1.
  EXPECT_EQ(writer.Write({e}, {}, {}), 8);
  EXPECT_EQ(FeatureWriter(nullptr).Write({e}, {}, {}), 1);
  std::remove(out.c_str());
  std::remove(fifo.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace OTFeatures
