// Class files written and read back, assistance files, plain class lists,
// missing glyphs answered 7 and 900, and hostile class texts.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <tuple>

#include "kip/engine/font/font.h"

namespace eng {
namespace {

// Checks that a font's glyph classes, with their kerning and metrics records, survive being
// written as text and read back, and that other class texts are read as expected. The tests build
// small fonts with this helper, where every glyph is 500 wide, feed text to ReadClassText or the
// narrower readers, and compare the classes and per-class records. Records are matched to classes
// by position, so the order of the classes decides which record a check looks at.
std::unique_ptr<FONT> Named(std::initializer_list<const char*> names) {
  auto font = std::make_unique<FONT>(0);
  for (const char* n : names) {
    auto* g = new GLYPH(1);
    g->SetName(n, 0);
    g->Metrics(0).x = 500;
    font->AppendGlyph(g);
  }
  return font;
}

TEST(ClassFiles, WrittenAndReadBack) {
  auto f = Named({"A", "Aacute", "V", "W"});
  // The kerning and metrics vectors below run parallel to this list: record 0 belongs to _A, 1 to
  // _V and 2 to .m.
  f->classes = {"_A: A' Aacute", "_V: V' W", ".m: A"};
  std::vector<KERNCLASSREC> kern(3);
  kern[0] = {1, 0, -50, -1};
  kern[1] = {1, 1, 20, -1};
  f->SetKerningClasses(kern);
  std::vector<METRICSCLASSREC> metrics(3);
  metrics[1].width = 1;
  metrics[1].value = 500;
  metrics[2].left = 1;
  metrics[2].mode = 1;
  metrics[2].value = -7;
  metrics[2].value2 = -2;
  f->SetMetricsClasses(metrics);
  std::ostringstream out;
  EXPECT_EQ(f->WriteClasses(out), 0);
  const std::string text = out.str();
  // A text file of this system: LF line ends.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Negative values are written as unsigned 16-bit numbers: -50 becomes 65536 - 50 = 65486, and
  // the -2 of .m becomes 65534. Reading must turn them back, as the checks in the loop do.
  EXPECT_NE(text.find("%%CLASS _A\n%%GLYPHS  A' Aacute\n%%KERNING L 65486\n%%END\n"), std::string::npos);
  EXPECT_NE(text.find("%%KERNING LR 20\n%%METRICS W 500 0\n"), std::string::npos);
  EXPECT_NE(text.find("%%METRICS L% -7 65534\n"), std::string::npos);

  // Read back as written, and as older files (CR LF) and Macintosh ones
  // (CR) hold it.
  std::unique_ptr<FONT> g;
  for (const std::string eol : {"\n", "\r\n", "\r"}) {
    std::string variant;
    for (const char c : text) variant += c == '\n' ? eol : std::string(1, c);
    g = Named({"A", "Aacute", "V", "W"});
    g->classes = {"_V: V"};  // replaced, not doubled
    ASSERT_EQ(g->ReadClassText(variant), 0);
    // _V was already in slot 0 and is replaced there, while _A and .m are appended. The records
    // move with their classes, so k[1] is now _A and k[0] is _V.
    EXPECT_EQ(g->classes, (std::vector<std::string>{"_V: V' W", "_A: A' Aacute", ".m: A"})) << eol.size();
    std::vector<KERNCLASSREC> k;
    g->GetKerningClasses(&k);
    EXPECT_EQ(std::tie(k[1].left, k[1].right, k[1].value), std::make_tuple(1, 0, -50));
    EXPECT_EQ(std::tie(k[0].left, k[0].right, k[0].value), std::make_tuple(1, 1, 20));
    std::vector<METRICSCLASSREC> m;
    g->GetMetricsClasses(&m);
    EXPECT_EQ(std::tie(m[0].width, m[0].value, m[0].value2), std::make_tuple(1, 500, 0));
    EXPECT_EQ(std::tie(m[2].left, m[2].mode, m[2].value, m[2].value2), std::make_tuple(1, 1, -7, -2));
    EXPECT_EQ(g->GetGlyph(0)->auxValues.Count(), 2);  // key of _A and .m
  }

  // Text with another header and empty text are both refused with -1, and the classes read before
  // stay in place. A bare header is accepted and also changes nothing.
  EXPECT_EQ(g->ReadClassText("%%BREVANT SOMETHING\nx"), -1);
  EXPECT_EQ(g->ReadClassText(""), -1);
  EXPECT_EQ(g->classes.size(), 3u);
  EXPECT_EQ(g->ReadClassText("%%BREVANT CLASSES"), 0);  // header only
  EXPECT_EQ(g->classes.size(), 3u);
}

int Answer7(const std::vector<std::string>&, void*) { return 7; }
// Hands the list of missing names back through the context pointer, so the test can see what the
// reader asked about.
int Answer900(const std::vector<std::string>& missing, void* context) {
  *static_cast<std::vector<std::string>*>(context) = missing;
  return 900;
}

TEST(ClassFiles, MissingGlyphsAnswered) {
  const std::string text =
      "%%BREVANT CLASSES\n\n%%CLASS _A\n%%GLYPHS A' zz\n%%END\n"
      "%%CLASS _X\n%%GLYPHS x y\n%%END\n%%CLASS _L\n%%GLYPHS f a.sc f_i\n%%END\n";
  auto f = Named({"A", "a", "f", "i"});
  ASSERT_EQ(f->ReadClassText(text, &Answer7, nullptr), 0);
  // Answer 7 leaves the missing glyphs out: _A loses zz, _L keeps only f, and _X, with neither x
  // nor y in the font, disappears as a class.
  EXPECT_EQ(f->classes, (std::vector<std::string>{"_A: A'", "_L: f"}));

  auto g = Named({"A", "a", "f", "i"});
  std::vector<std::string> missing;
  ASSERT_EQ(g->ReadClassText(text, &Answer900, &missing), 0);
  // One question covers the whole text, with the names in order of appearance across all three
  // classes.
  EXPECT_EQ(missing, (std::vector<std::string>{"zz", "x", "y", "a.sc", "f_i"}));
  // Answer 900 creates the missing glyphs: 4 present plus 5 missing make 9.
  EXPECT_EQ(g->GlyphCount(), 9);
  int index = -1;
  ASSERT_TRUE(g->FindGlyphByName("f_i", &index, 0));
  EXPECT_EQ(g->GetGlyph(index)->mark, 245);
  // The new f_i is as wide as f and i together, 500 + 500.
  EXPECT_EQ(g->GetGlyph(index)->Metrics(0).x, 1000);
  ASSERT_TRUE(g->FindGlyphByName("a.sc", &index, 0));
  EXPECT_EQ(g->classes.size(), 3u);
  EXPECT_TRUE(g->modified);
}

TEST(ClassFiles, AssistanceAndPlainLists) {
  auto f = Named({"A", "B"});
  std::vector<METRICSCLASSREC> m;
  // CR LF and CR line ends alike.
  for (const char* eol : {"\r\n", "\r"}) {
    std::string metrics =
        "%%BREVANT METRICS ASSISTANCE|%%CLASSES|.A: A' B  |not a class|%%CLASSES_END|.A 12 3072 5|.A x 1 2|.Z 1 1 1|";
    // Each bar becomes the line end under test. The search resumes at the replaced spot, and since
    // no line end contains a bar, the loop ends.
    for (size_t at = 0; (at = metrics.find('|', at)) != std::string::npos;) metrics.replace(at, 1, eol);
    f = Named({"A", "B"});
    ASSERT_EQ(f->ReadClassText(metrics), 0);
    ASSERT_EQ(f->classes, (std::vector<std::string>{".A: A' B"})) << std::strlen(eol);
    f->GetMetricsClasses(&m);
    // 3072 is 2048 + 1024 and sets both sides; 12 and 5 are the two values. The later lines, with
    // a non-number and the unknown class .Z, leave this record untouched.
    EXPECT_EQ(std::tie(m[0].left, m[0].right, m[0].width, m[0].mode, m[0].value, m[0].value2),
              std::make_tuple(1, 1, 0, 0, 12, 5));
  }
  ASSERT_EQ(f->ReadMetricsAssistance("%%BREVANT METRICS ASSISTANCE\n.A 1 4099 0\n"), 0);
  f->GetMetricsClasses(&m);
  EXPECT_EQ(std::tie(m[0].width, m[0].mode), std::make_tuple(1, 2));
  EXPECT_EQ(f->ReadMetricsAssistance("%%BREVANT KERNING ASSISTANCE\n"), -1);

  const std::string kerning = "%%BREVANT KERNING ASSISTANCE\n%%CLASSES\n_B: B\n%%CLASSES_END\n_B 2048 -30\n";
  ASSERT_EQ(f->ReadClassText(kerning), 0);
  std::vector<KERNCLASSREC> k;
  f->GetKerningClasses(&k);
  ASSERT_EQ(k.size(), 2u);
  // .A still holds slot 0, so _B is record 1. Flag 2048 alone sets only the right side.
  EXPECT_EQ(std::tie(k[1].left, k[1].right, k[1].value), std::make_tuple(0, 1, -30));

  auto p = Named({"A", "B"});
  ASSERT_EQ(p->ReadClassText("_A: A B\r\nno colon here\r\n_B: B\r\n"), 0);
  // The first line without a colon ends a plain list, so _B is not taken.
  EXPECT_EQ(p->classes, (std::vector<std::string>{"_A: A B"}));
  ASSERT_EQ(p->ReadPlainClasses("% note\n_C:B \n%%CLASSES_END\n_D: A\n"), 0);
  // The % line is passed over, the blank after B is trimmed, and %%CLASSES_END stops the reading
  // before _D. New classes join those already there.
  EXPECT_EQ(p->classes, (std::vector<std::string>{"_A: A B", "_C:B"}));
}

TEST(ClassFiles, HostileClassTexts) {
  auto f = Named({"A", "B"});
  std::string many = "%%BREVANT CLASSES\n%%CLASS _M\n%%GLYPHS";
  for (int i = 0; i < 10000; ++i) many += i % 2 ? " A'" : " B'";
  many += "\n%%KERNING\n%%METRICS LRW% 99999999999999999999 -1\n%%END";
  ASSERT_EQ(f->ReadClassText(many), 0);
  ASSERT_EQ(f->classes.size(), 1u);
  const std::string longName(300, 'n');
  ASSERT_EQ(f->ReadClassText("%%BREVANT CLASSES\n%%CLASS " + longName + "\n%%GLYPHS " + longName + "\n%%END\n"), 0);
  // The name is cut to 254 characters, which with the colon makes the 255 compared here.
  EXPECT_EQ(f->classes.back().substr(0, 255), std::string(254, 'n') + ":");
  // The explicit length keeps the text after the embedded NUL, where a plain C string would end;
  // 38 also takes in the literal's own terminator.
  ASSERT_EQ(f->ReadClassText(std::string("%%BREVANT CLASSES\n%%END %%END\0%%CLASS", 38)), 0);
  ASSERT_EQ(f->ReadClassText("%%BREVANT METRICS ASSISTANCE\n%%CLASSES\n" + std::string(1 << 20, ':') + "\n"), 0);
}

}  // namespace
}  // namespace eng
