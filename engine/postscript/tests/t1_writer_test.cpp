// The Type 1 writer on small fonts built in the test: number encoding,
// texts and names, the file layouts, the charstrings of squares, stems,
// stem3, flex and seac, the options, cancellation and bad input.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/postscript/t1reader.h"
#include "kip/engine/truetype/streams.h"
#include "t1_writer_support.h"
#include "kip/engine/processors.h"
#include "kip/testing/processors.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

using t1wtest::CharString;
using t1wtest::Decode;
using t1wtest::Disassemble;
using t1wtest::MakeFont;
using t1wtest::AddPolygon;
using t1wtest::PrivateText;
using t1wtest::WriteToMemory;

// A constant time for the engine clock. The header's creation date is made from it, so 1700000000
// shows up in the written text as Tue Nov 14 22:13:20 2023, and two writes of one font can be
// compared byte for byte.
int64_t FixedClockT1Writer() { return 1700000000; }

// Installs the fixed clock for the length of a test and puts null back in the destructor. Being a
// scope object, it also undoes the change when a failing ASSERT leaves the test early, so later
// tests don't inherit the fixed time.
struct ClockScope {
  ClockScope() { SetEngineClock(&FixedClockT1Writer); }
  ~ClockScope() { SetEngineClock(nullptr); }
};

// The cases sit on both sides of each change of encoding length. One byte holds v + 139, up to
// ±107. Two bytes reach ±1131: 1131 is 250, 255 because (250 - 247) * 256 + 255 + 108 = 1131.
// Beyond that come 255 and four bytes, high byte first. Past 32,000 the number must be the
// numerator of a div, hence the tail 140, 12, 12, which is "1 div".
TEST(T1WriterPieces, NumberEncoding) {
  const struct {
    int32_t v;
    std::vector<uint8_t> bytes;
  } cases[] = {{0, {139}},
               {107, {246}},
               {-107, {32}},
               {108, {247, 0}},
               {-108, {251, 0}},
               {1131, {250, 255}},
               {-1131, {254, 255}},
               {1132, {255, 0, 0, 4, 108}},
               {32000, {255, 0, 0, 125, 0}},
               {40000, {255, 0, 0, 156, 64, 140, 12, 12}},
               {-40000, {255, 255, 255, 99, 192, 140, 12, 12}}};
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    T1PutNumber(&out, c.v);
    EXPECT_EQ(out, c.bytes) << c.v;
  }
}

// The plain helpers behind the writer's text output, called without a font: string escaping, the
// two name filters, the number formatter and the keyword table.
TEST(T1WriterPieces, TextsNamesAndReals) {
  // Paired parentheses stand as they are; a lone one and a backslash are
  // escaped (readers that keep backslashes then read the text as written).
  EXPECT_EQ(T1EscapeString("Copyright (c) 2012"), "Copyright (c) 2012");
  EXPECT_EQ(T1EscapeString("a(b)c\\d"), "a(b)c\\\\d");
  EXPECT_EQ(T1EscapeString(")x("), "\\)x\\(");
  // Pairing is worked out from the inside: the second parenthesis closes with the last one, which
  // leaves the first alone and escaped. In the next case the surplus one is at the end instead.
  EXPECT_EQ(T1EscapeString("((a)"), "\\((a)");
  EXPECT_EQ(T1EscapeString("(a))"), "(a)\\)");
  // PostScript reads a bare CR inside a string as a newline, so CR has to go out as octal to
  // survive, while LF can stand as it is. Bytes above ASCII become octal too: 0xE9 is 351.
  EXPECT_EQ(T1EscapeString("x\ry\nz"), "x\\015y\nz");
  EXPECT_EQ(T1EscapeString("\xe9"), "\\351");
  EXPECT_EQ(T1NameCharacters("My Font/Bold%x"), "MyFontBoldx");
  EXPECT_EQ(T1NameCharacters("(){}[]<> "), "");
  // Leading blanks are skipped, then the name ends at the first character a PostScript name can't
  // hold. A name made of nothing else comes back empty, which the font writer must then replace,
  // and 300 characters are cut to 255.
  EXPECT_EQ(T1CutGlyphName("  A.sc extra"), "A.sc");
  EXPECT_EQ(T1CutGlyphName("a,b"), "a");
  EXPECT_EQ(T1CutGlyphName("/[]{}"), "");
  EXPECT_EQ(T1CutGlyphName(std::string(300, 'x').c_str()).size(), 255u);
  EXPECT_EQ(T1FormatReal(0.001, 'g', 7), "0.001");
  // 1/2048 is exactly 0.00048828125, which has eight significant digits; seven are asked for, so
  // the last 5 is lost. The matrix checks further down depend on this rounding.
  EXPECT_EQ(T1FormatReal(1.0 / 2048, 'g', 7), "0.0004882812");
  // A whole value drops its decimals even where two are asked for, and -12.5 keeps both of them.
  EXPECT_EQ(T1FormatReal(-12.0, 'f', 2), "-12");
  EXPECT_EQ(T1FormatReal(-12.5, 'f', 2), "-12.50");
  // PostScript has no text for NaN or infinity, so a value that isn't finite gives the fallback: 0
  // by default, or the last argument when one is passed.
  EXPECT_EQ(T1FormatReal(NAN, 'f', 2), "0");
  EXPECT_EQ(T1FormatReal(INFINITY, 'g', 15, 0.039625), "0.039625");
  EXPECT_STREQ(T1KeywordText(90), "/FSType");
  // 90 is the last index with a keyword, and the one after it answers null instead of reading past
  // the table.
  EXPECT_EQ(T1KeywordText(91), nullptr);
}

// The square of the charstring rules: move (0,0), lines to (100,0),
// (100,100), (0,100), advance 500.
std::unique_ptr<FONT> SquareFont() {
  // The points run counter-clockwise, so the writer has no reason to turn the contour and the
  // expected charstrings follow the order given here. The font name is set to null to exercise the
  // "Untitled" fallback.
  auto f = MakeFont();
  f->info.fontName = nullptr;
  AddPolygon(f.get(), "square", 500, {{SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 100), SPOINT(0, 100)}});
  return f;
}

TEST(T1Writer, SquareCharstringAndMadeNotdef) {
  ClockScope clock;
  auto f = SquareFont();
  const auto w = WriteToMemory(f.get(), 0);
  ASSERT_EQ(w.result, 1);
  const auto p = Decode(w.bytes, kT1Pfb);
  ASSERT_TRUE(p.ok);
  // hsbw carries the left sidebearing 0 and the advance 500, and later operands are relative
  // moves. The last edge, from (0,100) back to (0,0), isn't written as a line because closepath
  // draws it.
  EXPECT_EQ(Disassemble(CharString(p, "square")),
            "0 500 hsbw 0 vmoveto 100 hlineto 100 vlineto -100 hlineto closepath endchar");
  // The made .notdef comes first and is counted.
  const std::string priv = PrivateText(p);
  // The dictionary size is 2 for a font with one glyph of its own: the square and the .notdef the
  // writer adds.
  EXPECT_NE(priv.find("2 index /CharStrings 2 dict dup begin\r/.notdef "), std::string::npos);
  EXPECT_EQ(Disassemble(CharString(p, ".notdef")), "0 500 hsbw endchar");
  // A null FontName: "Untitled", and the format line keeps its blank.
  EXPECT_EQ(p.clear.rfind("%!PS-AdobeFont-1.0: Untitled \r", 0), 0u);
  EXPECT_NE(p.clear.find("/FontName /Untitled def\r"), std::string::npos);
  EXPECT_NE(p.clear.find("/FontMatrix [ 0.001 0 0 0.001 0 0 ] readonly def\r"), std::string::npos);
  EXPECT_EQ(w.names[0], "square");
}

// A glyph with fractional points writes them through div, each delta
// from the point written so far, numerators within ±32,000 (100.25 as
// 31679 / 316); with a stale set (a point moved) the whole units stand.
TEST(T1Writer, FractionalPointsThroughDiv) {
  ClockScope clock;
  auto f = SquareFont();
  GLYPH* g = f->GetGlyph(f->GlyphCount() - 1);
  // One exact position per node, in outline order. The first is 0.25, written as 250/1000. The
  // next delta is 100.5 - 0.25 = 100.25; over 1000 its numerator would be 100,250, past the 32,000
  // limit, so a smaller denominator is needed, and 316 * 100.25 = 31,679 is still exact.
  g->exactPoints = {{0.25, 0}, {100.5, 0}, {100.5, 100}, {0.25, 100}};
  auto p = Decode(WriteToMemory(f.get(), 0).bytes, kT1Pfb);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(Disassemble(CharString(p, "square")),
            "0 500 hsbw 250 1000 div hmoveto 31679 316 div hlineto 100 vlineto -31679 316 div hlineto "
            "closepath endchar");
  // Moves the end of the first line from 100 to 90 without touching exactPoints. The set no longer
  // agrees with the node, so all of it is dropped, and the next edge turns into the slanted "10
  // 100 rlineto".
  g->GetNode(1)->PointAt(1, 0, 0)->x = 90;
  p = Decode(WriteToMemory(f.get(), 0).bytes, kT1Pfb);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(Disassemble(CharString(p, "square")),
            "0 500 hsbw 0 vmoveto 90 hlineto 10 100 rlineto -100 hlineto closepath endchar");
}

TEST(T1Writer, PfbAndPfaLayouts) {
  ClockScope clock;
  auto f = SquareFont();
  const auto pfb = WriteToMemory(f.get(), 0, kT1Pfb);
  const auto pfa = WriteToMemory(f.get(), 0, kT1Pfa);
  ASSERT_EQ(pfb.result, 1);
  ASSERT_EQ(pfa.result, 1);
  ASSERT_GE(pfb.bytes.size(), 8u);
  // A PFB is a chain of segments, each opened by 0x80 and a type byte. Type 1 is text, which the
  // file must start with, and type 3 marks the end of the file and has no length or data after it.
  EXPECT_EQ(pfb.bytes[0], 0x80);
  EXPECT_EQ(pfb.bytes[1], 0x01);
  EXPECT_EQ(pfb.bytes[pfb.bytes.size() - 2], 0x80);
  EXPECT_EQ(pfb.bytes.back(), 0x03);
  const auto a = Decode(pfb.bytes, kT1Pfb);
  const auto b = Decode(pfa.bytes, kT1Pfa);
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  // The same program; the PFA, a text file, ends its lines with LF where
  // the PFB has CR.
  const auto lfs = [](auto t) {
    using Unit = typename decltype(t)::value_type;
    // Replaces one character by one character, so the lengths stay equal and a CR LF pair in
    // either file would still show up as a difference.
    std::replace(t.begin(), t.end(), static_cast<Unit>('\r'), static_cast<Unit>('\n'));
    return t;
  };
  EXPECT_EQ(lfs(a.clear), lfs(b.clear));
  EXPECT_EQ(lfs(a.priv), lfs(b.priv));
  // Every full hexadecimal line has 72 lower-case digits, and the
  // encrypted part ends with a line end before the zeros.
  const std::string text(pfa.bytes.begin(), pfa.bytes.end());
  EXPECT_EQ(text.find('\r'), std::string::npos) << "no CR in a PFA";
  // 18 is the length of "currentfile eexec" with its line end, so start falls on the first
  // hexadecimal digit. The first run of 64 zeros is taken as the start of the trailer.
  const size_t start = text.find("currentfile eexec\n") + 18;
  const size_t zeros = text.find(std::string(64, '0'));
  ASSERT_LT(start, zeros);
  EXPECT_EQ(text[zeros - 1], '\n');
  size_t lineStart = start;
  for (size_t i = start; i < zeros; ++i) {
    if (text[i] != '\n') {
      // Digits pass both halves of the test, as they are hexadecimal and not upper case; the
      // letters A to F would fail the second.
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(static_cast<unsigned char>(text[i])));
      continue;
    }
    // The width is checked only where another line end follows before the zeros. The final line of
    // the encrypted part may be shorter, as it holds whatever digits are left.
    if (text.find('\n', i + 1) < zeros) EXPECT_EQ(i - lineStart, 72u);
    lineStart = i + 1;
  }
  // The trailer: eight lines of 64 zeros and cleartomark.
  std::string trailer;
  for (int i = 0; i < 8; ++i) trailer += std::string(64, '0') + "\r";
  trailer += "cleartomark\r";
  EXPECT_EQ(a.trailer, trailer);
  EXPECT_EQ(lfs(text.substr(zeros)), lfs(trailer));
}

// Formats fractional numbers once under the current locale and once under one with a decimal
// comma. A writer using locale-dependent formatting would put "-12,50" in the second program,
// which PostScript can't read as a number.
TEST(T1Writer, SameBytesWithFixedClockAndCommaLocale) {
  ClockScope clock;
  auto f = SquareFont();
  f->info.italicAngle = -12.5;
  f->masters.Get(0).blueScale = 0.0396;
  const auto first = WriteToMemory(f.get(), T1_PRECISE_MATRIX);
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The pointer from setlocale may be overwritten by the next call, so the name is copied before
  // the locale is changed.
  const std::string saved = old != nullptr ? old : "C";
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  const auto second = WriteToMemory(f.get(), T1_PRECISE_MATRIX);
  // The old locale is put back before the checks, so neither a failure nor the skip below can
  // leave the comma locale on for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(first.bytes, second.bytes);
  const auto p = Decode(second.bytes, kT1Pfb);
  EXPECT_NE(p.clear.find("/ItalicAngle -12.50 def"), std::string::npos);
  EXPECT_NE(PrivateText(p).find("/BlueScale 0.0396 def"), std::string::npos);
  EXPECT_NE(p.clear.find("%%CreationDate: Tue Nov 14 22:13:20 2023\r"), std::string::npos);
  // Skipping comes last on purpose: the comparisons above have already run, and the skip records
  // that the second write wasn't made under a comma locale.
  if (!comma) GTEST_SKIP() << "no de_DE.UTF-8 locale here; the bytes were compared in C only";
}

TEST(T1Writer, TextsAreEscapedAndFieldsMended) {
  ClockScope clock;
  auto f = SquareFont();
  // Starts with a closing parenthesis that would end the PostScript string and turn the rest into
  // program code. Neither parenthesis has a partner in the right order, so both must be escaped,
  // as must the trailing backslash.
  std::string hostile = ") def /Evil (x\\";
  // The control bytes are a literal of their own with a length of 4. The run of "a" is appended
  // separately because "a" is a hexadecimal digit and would be drawn into the \xff escape.
  hostile += std::string("\r\n\x01\xff", 4);
  hostile += std::string(100000, 'a');
  AssignString(&f->info.notice, hostile.c_str());
  AssignString(&f->info.fontName, "My Font/%x");
  AssignString(&f->info.familyName, "Fam");
  f->tt.embedding = 0x0208;
  const auto w = WriteToMemory(f.get(), T1_FSTYPE);
  ASSERT_EQ(w.result, 1);
  const auto p = Decode(w.bytes, kT1Pfb);
  // The escaped forms in order: closing parenthesis, opening parenthesis, backslash, CR as 015, a
  // bare LF, 001 and 377. The line after makes sure no unescaped "/Evil (x" is left anywhere in
  // the clear text.
  EXPECT_NE(p.clear.find("/Notice (\\) def /Evil \\(x\\\\\\015\n\\001\\377aaa"), std::string::npos);
  EXPECT_EQ(p.clear.find("/Evil (x"), std::string::npos);
  EXPECT_NE(p.clear.find("/FontName /MyFontx def"), std::string::npos);
  // fsType keeps its bits: 0x0208 stays 520.
  EXPECT_NE(p.clear.find("/FSType 520 def"), std::string::npos);
  // No full name: the family and the weight.
  EXPECT_NE(p.clear.find("/FullName (Fam Roman) readonly def"), std::string::npos);
  // The reader takes the program back.
  t1wtest::Written copy = w;
  TTF_FILE_RAM stream(copy.bytes.data(), static_cast<int64_t>(copy.bytes.size()));
  T1READER reader(&stream);
  FONT* back = nullptr;
  EXPECT_EQ(reader.ReadFont(&back, nullptr, 0), 1);
  // Takes ownership before the ASSERTs, which return from the test at once and would otherwise
  // leak the font.
  std::unique_ptr<FONT> owned(back);
  ASSERT_NE(back, nullptr);
  // Line ends and control characters come back as blanks.
  ASSERT_NE(back->info.notice, nullptr);
  // 23 characters are compared: 15 of the opening text, three blanks for CR, LF and 0x01, the byte
  // 0xFF, and four of the "a" run.
  EXPECT_EQ(std::string(back->info.notice).substr(0, 23), std::string(") def /Evil (x\\   \xff") + "aaaa");
}

// Two glyphs cut to the same name would overwrite one another in the CharStrings dictionary, so
// the written names must differ. "a b" is cut to "a", which makes the real "a" into "a.1". "/[]"
// is cut to nothing and is named after its index, 3.
TEST(T1Writer, NamesCutAndMadeUnique) {
  ClockScope clock;
  auto f = MakeFont();
  const std::vector<std::vector<SPOINT>> box = {{SPOINT(0, 0), SPOINT(10, 0), SPOINT(10, 10)}};
  AddPolygon(f.get(), ".notdef", 250, {});
  AddPolygon(f.get(), "a b", 300, box);
  AddPolygon(f.get(), "a", 300, box);
  AddPolygon(f.get(), "/[]", 300, box);
  AddPolygon(f.get(), std::string(300, 'n').c_str(), 300, box);
  // The slot holds the glyph's name in the font, before cutting. Written as it stands it would
  // point at no charstring, so the encoding has to go through the same renaming as the glyphs.
  f->encoding->SetName(97, "a b");
  const auto w = WriteToMemory(f.get(), 0);
  ASSERT_EQ(w.result, 1);
  // The Encoding names the glyph by its written name.
  EXPECT_NE(Decode(w.bytes, kT1Pfb).clear.find("dup 97 /a put\r"), std::string::npos);
  EXPECT_EQ(w.names[0], ".notdef");
  EXPECT_EQ(w.names[1], "a");
  EXPECT_EQ(w.names[2], "a.1");
  EXPECT_EQ(w.names[3], "_3");
  EXPECT_EQ(w.names[4], std::string(255, 'n'));
  const auto p = Decode(w.bytes, kT1Pfb);
  // Five, the number of glyphs in the font: it has its own .notdef, so none is made.
  EXPECT_NE(PrivateText(p).find("/CharStrings 5 dict"), std::string::npos);
  EXPECT_FALSE(CharString(p, "a.1").empty());
  EXPECT_GE(w.messages.size(), 3u);
}

// A glyph with three horizontal stems and a hint change at the closepath
// of its first contour.
TEST(T1Writer, StemsStem3AndReplacement) {
  ClockScope clock;
  // hstem3 needs outer stems of equal width and evenly spaced centres. With a last width of 50 the
  // centres are 25, 325 and 625, both gaps 300. With 40 the last centre is 620 and the widths
  // differ, so three separate hstem commands are written.
  for (int lastWidth : {50, 40}) {
    auto f = MakeFont();
    GLYPH* g = AddPolygon(f.get(), "E", 600,
                          {{SPOINT(50, 0), SPOINT(400, 0), SPOINT(400, 650), SPOINT(50, 650)},
                           {SPOINT(500, 0), SPOINT(550, 0), SPOINT(550, 10)}});
    g->hints = new GLYPHHINTS(1);
    for (auto [p, wd] : {std::pair{0, 50}, std::pair{300, 50}, std::pair{600, lastWidth}}) {
      HINT h{static_cast<int16_t>(p), static_cast<int16_t>(wd)};
      g->hints->Horizontal().Append(&h);
    }
    // Stem positions are written relative to the left sidebearing point. The outline's left edge
    // is at 50, so the stem at 60 comes out as "10 40 vstem".
    HINT v{60, 40};
    g->hints->Vertical().Append(&v);
    const auto w = WriteToMemory(f.get(), 0);
    ASSERT_EQ(w.result, 1);
    const auto p = Decode(w.bytes, kT1Pfb);
    const std::string cs = Disassemble(CharString(p, "E"));
    if (lastWidth == 50) {
      EXPECT_EQ(cs.rfind("50 600 hsbw 0 50 300 50 600 50 hstem3 10 40 vstem ", 0), 0u) << cs;
    } else {
      EXPECT_EQ(cs.rfind("50 600 hsbw 0 50 hstem 300 50 hstem 600 40 hstem 10 40 vstem ", 0), 0u) << cs;
    }
  }
  // Replacement: group 1 at the start (hstem 0 50), group 2 at the
  // closepath before node 4 (the second contour's move).
  auto f = MakeFont();
  GLYPH* g = AddPolygon(f.get(), "two", 600,
                        {{SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 50)}, {SPOINT(0, 200), SPOINT(100, 200), SPOINT(100, 260)}});
  g->hints = new GLYPHHINTS(1);
  HINT a{0, 50}, b{200, 60};
  g->hints->Horizontal().Append(&a);
  g->hints->Horizontal().Append(&b);
  // An entry of type 255 opens a new group, and the entries after it list its stems; type 1 is a
  // horizontal stem, by index. A negative position stands for a closepath: -2 is the one after
  // node 2, counted from 0, the last node of the first contour.
  const HINTREPL program[] = {{1, 0}, {255, -2}, {1, 1}};
  for (const auto& e : program) g->hints->Replacement().Append(&e);
  const auto w = WriteToMemory(f.get(), 0);
  const auto p = Decode(w.bytes, kT1Pfb);
  // The first group is written in place and the second becomes Subr 5, called through Subr 4, the
  // hint replacement entry. In Type 1 closepath leaves the current point alone, so the next move
  // is counted from (100,50): -100, 150 leads to (0,200).
  EXPECT_EQ(Disassemble(CharString(p, "two")),
            "0 600 hsbw 0 50 hstem 0 vmoveto 100 hlineto 50 vlineto 5 4 callsubr closepath "
            "-100 150 rmoveto 100 hlineto 60 vlineto closepath endchar");
  const std::string priv = PrivateText(p);
  // Subrs 0 to 4 are the fixed ones, and the single replaced group adds one more.
  EXPECT_NE(priv.find("/Subrs 6 array"), std::string::npos);
}

TEST(T1Writer, FlexOnlyWithFullOtherSubrs) {
  ClockScope clock;
  auto f = MakeFont();
  // The dip built below is 5 units deep, less than this 7.
  f->masters.Get(0).blueShift = 7;
  auto* g = new GLYPH(1);
  g->SetName("dip", 0);
  g->Metrics(0).x = 500;
  SPOINT pts[3];
  // Builds a node from its points, with the end point first and then, for a curve, the two control
  // points in drawing order. One array serves all the calls.
  auto node = [&](int type, std::initializer_list<SPOINT> p) {
    int k = 0;
    for (const SPOINT& q : p) pts[k++] = q;
    NODE n(1, type, pts);
    g->AppendNode(&n);
  };
  // Counter-clockwise: the base, then a shallow dip back along the top.
  node(kNodeMove, {SPOINT(0, 0)});
  node(kNodeLine, {SPOINT(200, 0)});
  node(kNodeLine, {SPOINT(200, 100)});
  // The two curves meet at (100,95), with level tangents on both sides, and the pair starts and
  // ends at height 100.
  node(kNodeCurve, {SPOINT(100, 95), SPOINT(160, 100), SPOINT(130, 95)});
  node(kNodeCurve, {SPOINT(0, 100), SPOINT(70, 95), SPOINT(40, 100)});
  f->AppendGlyph(g);
  const auto plain = Decode(WriteToMemory(f.get(), 0).bytes, kT1Pfb);
  EXPECT_EQ(Disassemble(CharString(plain, "dip")).find("callsubr"), std::string::npos);
  // Without the option the OtherSubrs entries are empty procedures that can't carry out a flex, so
  // the two curves must be written as ordinary ones.
  EXPECT_NE(PrivateText(plain).find("/OtherSubrs\r[ {} {} {}\r"), std::string::npos);
  const auto flex = Decode(WriteToMemory(f.get(), T1_FULL_OTHERSUBRS).bytes, kT1Pfb);
  // Subr 1 opens the flex and Subr 2 records each of seven points. The first is the reference
  // point (100,100), and the next move, 60 0, counts from there to (160,100), the first control
  // point. The close passes the flex height 50 and the end point (0,100) in absolute coordinates
  // to Subr 0.
  EXPECT_EQ(Disassemble(CharString(flex, "dip")),
            "0 500 hsbw 0 vmoveto 200 hlineto 100 vlineto 1 callsubr -100 0 rmoveto 2 callsubr "
            "60 0 rmoveto 2 callsubr -30 -5 rmoveto 2 callsubr -30 0 rmoveto 2 callsubr -30 0 rmoveto 2 callsubr "
            "-30 5 rmoveto 2 callsubr -40 0 rmoveto 2 callsubr 50 0 100 0 callsubr closepath endchar");
}

// seac draws an accented glyph from two others named by their StandardEncoding codes, here 65 for
// A and 194 for acute. It can place only the accent, so it fits a composite of two such glyphs
// with an unmoved base. The same composite is then changed in place to pass in and out of that
// form.
TEST(T1Writer, SeacForPlainComposites) {
  ClockScope clock;
  auto f = MakeFont();
  AddPolygon(f.get(), "A", 600, {{SPOINT(10, 0), SPOINT(590, 0), SPOINT(300, 700)}});
  AddPolygon(f.get(), "acute", 300, {{SPOINT(100, 0), SPOINT(200, 0), SPOINT(150, 100)}});
  auto* comp = new GLYPH(1);
  comp->SetName("Aacute", 0);
  comp->Metrics(0).x = 600;
  comp->components = new COMPONENTLIST();
  COMPONENT base, accent;
  // Component glyphs are indices into the font: A was added first and acute second.
  base.glyph = 0;
  accent.glyph = 1;
  accent.offset[0] = SPOINT(150, 750);
  comp->components->Append(&base);
  comp->components->Append(&accent);
  f->AppendGlyph(comp);
  const auto w = WriteToMemory(f.get(), 0);
  ASSERT_EQ(w.result, 1);
  const auto p = Decode(w.bytes, kT1Pfb);
  // sbx 10 (the composite's exact left edge), asb 100, adx 150 + 100 - 10.
  EXPECT_EQ(Disassemble(CharString(p, "Aacute")), "10 600 hsbw 100 240 750 65 194 seac");
  // Decomposed on request.
  const auto d = Decode(WriteToMemory(f.get(), T1_DECOMPOSE).bytes, kT1Pfb);
  EXPECT_EQ(Disassemble(CharString(d, "Aacute")).find("seac"), std::string::npos);
  // A shifted base decomposes too.
  comp->components->At(0)->offset[0] = SPOINT(5, 0);
  const auto s = Decode(WriteToMemory(f.get(), 0).bytes, kT1Pfb);
  EXPECT_EQ(Disassemble(CharString(s, "Aacute")).find("seac"), std::string::npos);
  // An accent reaching left of the base (the composite's left edge -40):
  // the sidebearing point stays the base's (10), which readers following
  // the Type 1 rules draw the base from; adx -140 + 100 - 10.
  comp->components->At(0)->offset[0] = SPOINT(0, 0);
  comp->components->At(1)->offset[0] = SPOINT(-140, 750);
  const auto left = Decode(WriteToMemory(f.get(), 0).bytes, kT1Pfb);
  EXPECT_EQ(Disassemble(CharString(left, "Aacute")), "10 600 hsbw 100 -50 750 65 194 seac");
}

// The two low option bits pick the encoding choice, and encodingId matters when that choice is 2.
// The table shows the swap bit turning the answer round for kinds 1 and 4, and the fixed-version
// and standard-names options each giving StandardEncoding even with choice 0.
TEST(T1Writer, EncodingChoices) {
  ClockScope clock;
  auto f = SquareFont();
  f->encoding->SetName(65, "square");
  const struct {
    int kind;
    uint32_t options;
    bool standard;
  } cases[] = {{1, 0, false},  // choice 0: custom
               {1, 2, true},   // choice 2: by kind, kind 1 standard
               {1, 2 | T1_ENCODING_SWAP, false},
               {2, 2, true},
               {4, 2, false},
               {4, 2 | T1_ENCODING_SWAP, true},
               {0, 2, false},
               {0, 1, true},
               {1, 3, false},
               {0, T1_FIXED_VERSION, true},
               {0, T1_STANDARD_NAMES, true}};
  for (const auto& c : cases) {
    f->encodingId = c.kind;
    const auto p = Decode(WriteToMemory(f.get(), c.options).bytes, kT1Pfb);
    EXPECT_EQ(p.clear.find("/Encoding StandardEncoding def") != std::string::npos, c.standard)
        << c.kind << " " << c.options;
    // A custom encoding must list the glyph at its slot. Choice 3 is left out: it is neither
    // StandardEncoding nor expected to carry this entry.
    if (!c.standard && (c.options & 3) != 3) EXPECT_NE(p.clear.find("dup 65 /square put\r"), std::string::npos);
  }
}

TEST(T1Writer, OptionBitsAndSortOrder) {
  ClockScope clock;
  auto f = MakeFont();
  const std::vector<std::vector<SPOINT>> tri = {{SPOINT(0, 0), SPOINT(10, 0), SPOINT(10, 10)}};
  // Added in an order unlike the sorted one, with .notdef last. The indices also matter for the
  // standard names below, which go by position: space is at 2 and A at 3.
  AddPolygon(f.get(), "zz", 100, tri);
  AddPolygon(f.get(), "B", 100, tri);
  AddPolygon(f.get(), "space", 100, {});
  AddPolygon(f.get(), "A", 100, tri);
  AddPolygon(f.get(), ".notdef", 100, {});
  f->encoding->SetName(65, "A");
  f->encoding->SetName(66, "B");
  f->info.uniqueId = 5000;
  f->info.reservedVersion = 2;
  f->info.idValues[0] = 1;
  f->info.idValues[1] = 77;
  AssignString(&f->info.copyright, "C");
  AssignString(&f->info.version, "2.5");
  const auto sorted = Decode(WriteToMemory(f.get(), T1_SORT_GLYPHS).bytes, kT1Pfb);
  const std::string priv = PrivateText(sorted);
  // The line end before and the blank after pin the whole name, so "/A" can't match the start of a
  // longer one.
  const size_t a = priv.find("\r/.notdef "), b = priv.find("\r/space "), c = priv.find("\r/A "), d = priv.find("\r/B "),
               e = priv.find("\r/zz ");
  EXPECT_TRUE(a < b && b < c && c < d && d < e) << a << " " << b << " " << c << " " << d << " " << e;
  EXPECT_NE(sorted.clear.find("/UniqueID 5000 def"), std::string::npos);
  EXPECT_NE(sorted.clear.find("/XUID [ 1 77 ] def"), std::string::npos);
  EXPECT_NE(sorted.clear.find("/version (2.5) readonly def"), std::string::npos);
  EXPECT_NE(sorted.clear.find("/Copyright (C) readonly def"), std::string::npos);
  const auto fixed = Decode(WriteToMemory(f.get(), T1_FIXED_VERSION | T1_STANDARD_NAMES).bytes, kT1Pfb);
  EXPECT_NE(fixed.clear.find("/version (001.001) readonly def"), std::string::npos);
  EXPECT_NE(fixed.clear.find(": Untitled 001.000\r"), std::string::npos);
  EXPECT_EQ(fixed.clear.find("/UniqueID"), std::string::npos);
  EXPECT_EQ(fixed.clear.find("/Copyright"), std::string::npos);
  EXPECT_EQ(fixed.clear.find("/FullName"), std::string::npos);
  // Standard names: position p >= 1 takes the StandardEncoding name of p + 62.
  EXPECT_FALSE(CharString(fixed, "A").empty());  // position 3 -> code 65
  // The telling case: the glyph at position 2 is called "space" in the font but is written as
  // "at". For position 3 the standard name happens to equal the glyph's own.
  EXPECT_FALSE(CharString(fixed, "at").empty());  // position 2 -> code 64
  const auto precise = Decode(WriteToMemory(f.get(), T1_PRECISE_MATRIX).bytes, kT1Pfb);
  f->info.unitsPerEm = 2048;
  f->masters.Get(0).bbox.Set(0, 0, 10, 10);  // the glyphs' own box
  const auto m7 = Decode(WriteToMemory(f.get(), 0).bytes, kT1Pfb);
  const auto m10 = Decode(WriteToMemory(f.get(), T1_PRECISE_MATRIX).bytes, kT1Pfb);
  // The same 1/2048 in both precisions: seven significant digits round it, and the precise option
  // gives the exact value.
  EXPECT_NE(m7.clear.find("/FontMatrix [ 0.0004882812 0 0 0.0004882812 0 0 ]"), std::string::npos);
  EXPECT_NE(m10.clear.find("/FontMatrix [ 0.00048828125 0 0 0.00048828125 0 0 ]"), std::string::npos);
  // The box stays in font units whatever the matrix precision.
  EXPECT_NE(m7.clear.find("/FontBBox {0 0 10 10} readonly def"), std::string::npos);
  EXPECT_NE(m10.clear.find("/FontBBox {0 0 10 10} readonly def"), std::string::npos);
  EXPECT_FALSE(precise.clear.empty());
}

TEST(T1Writer, SelectionSkipsBadIndices) {
  ClockScope clock;
  auto f = SquareFont();
  AddPolygon(f.get(), "other", 300, {{SPOINT(0, 0), SPOINT(10, 0), SPOINT(10, 10)}});
  // Index 1 is valid and listed twice, while 7 and -3 lie outside a font of two glyphs. The bad
  // ones are reported and passed over without failing the write, and the unselected glyph keeps an
  // empty written name.
  const auto w = WriteToMemory(f.get(), 0, kT1Pfb, false, {1, 7, -3, 1});
  ASSERT_EQ(w.result, 1);
  EXPECT_EQ(w.names[0], "");
  EXPECT_EQ(w.names[1], "other");
  const auto p = Decode(w.bytes, kT1Pfb);
  EXPECT_TRUE(CharString(p, "square").empty());
  EXPECT_FALSE(CharString(p, "other").empty());
  EXPECT_FALSE(w.messages.empty());
}

TEST(T1Writer, CancelStopsWithoutFile) {
  ClockScope clock;
  auto f = SquareFont();
  int calls = 0;
  // The callback asks to stop by answering non-zero, which it does for kind 1 only. More than one
  // call is expected, so progress of another kind is seen to let the work go on.
  const auto w = WriteToMemory(f.get(), 0, kT1Pfb, false, {}, [&](int kind, int64_t, int64_t) {
    ++calls;
    return kind == 1 ? 1 : 0;
  });
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.stop, kT1StopCancelled);
  // A cancelled write hands over no bytes at all, so a half-made program can't be taken for a
  // font.
  EXPECT_TRUE(w.bytes.empty());
  EXPECT_GT(calls, 1);
}

TEST(T1Writer, BadInputWritesSoundPrograms) {
  ClockScope clock;
  // No glyphs, em 0, NaN slant and 90 degree angles.
  auto f = MakeFont(0);
  f->info.reservedAngle = 90;
  f->info.italicAngle = NAN;
  auto w = WriteToMemory(f.get(), 0);
  ASSERT_EQ(w.result, 1);
  auto p = Decode(w.bytes, kT1Pfb);
  EXPECT_NE(p.clear.find("/FontMatrix [ 0.001 0 0 0.001 0 0 ]"), std::string::npos);
  EXPECT_NE(p.clear.find("/ItalicAngle 0 def"), std::string::npos);
  EXPECT_NE(p.clear.find("/FontBBox {0 0 0 0} readonly def"), std::string::npos);
  EXPECT_FALSE(CharString(p, ".notdef").empty());
  // A 20,000-node glyph and 2,000 stems.
  auto big = MakeFont(65535);
  std::vector<SPOINT> zig;
  // The remainders keep the coordinates within 16 bits while making long, uneven steps that take
  // many charstring bytes.
  for (int i = 0; i < 20000; ++i) zig.push_back(SPOINT((i * 37) % 30000, (i * 91) % 20000));
  GLYPH* g = AddPolygon(big.get(), "big", 500, {zig});
  g->hints = new GLYPHHINTS(1);
  for (int i = 0; i < 2000; ++i) {
    HINT h{static_cast<int16_t>(i * 10), 5};
    g->hints->Horizontal().Append(&h);
  }
  w = WriteToMemory(big.get(), 0);
  ASSERT_EQ(w.result, 1);
  p = Decode(w.bytes, kT1Pfb);
  // A glyph too large to write becomes an empty one, hints included, but keeps its advance of 500
  // so that text set in the font doesn't shift.
  EXPECT_EQ(Disassemble(CharString(p, "big")), "0 500 hsbw endchar");
  EXPECT_FALSE(w.messages.empty());
  // Missing and cyclic components.
  auto comp = MakeFont();
  auto* c = new GLYPH(1);
  c->SetName("loop", 0);
  c->components = new COMPONENTLIST();
  COMPONENT self, missing;
  // The glyph is the first in the font, so index 0 makes it a component of itself, and 9 points
  // past the end. The write must neither recurse without end nor fail.
  self.glyph = 0;
  missing.glyph = 9;
  c->components->Append(&self);
  c->components->Append(&missing);
  comp->AppendGlyph(c);
  w = WriteToMemory(comp.get(), 0);
  EXPECT_EQ(w.result, 1);
}

// Hint groups past 65,535 Subrs: the glyph that would pass the limit keeps
// its first group only, reported.
TEST(T1Writer, SubroutineLimit) {
  ClockScope clock;
  auto f = MakeFont();
  for (const char* name : {"a", "b"}) {
    GLYPH* g = AddPolygon(f.get(), name, 500, {{SPOINT(0, 0), SPOINT(100, 0), SPOINT(100, 100)}});
    g->hints = new GLYPHHINTS(1);
    HINT h{0, 50};
    g->hints->Horizontal().Append(&h);
    const HINTREPL first{1, 0};
    g->hints->Replacement().SetStep(100000);
    g->hints->Replacement().Append(&first);
    for (int k = 0; k < 40000; ++k) {
      // Every round opens a group at a position of its own and gives it the same single stem, so
      // each group costs a subroutine although the hints don't differ.
      const HINTREPL start{255, 100000 + k}, stem{1, 0};
      g->hints->Replacement().Append(&start);
      g->hints->Replacement().Append(&stem);
    }
  }
  const auto w = WriteToMemory(f.get(), 0);
  ASSERT_EQ(w.result, 1);
  const auto p = Decode(w.bytes, kT1Pfb);
  EXPECT_NE(PrivateText(p).find("/Subrs 40005 array"), std::string::npos);
  EXPECT_EQ(Disassemble(CharString(p, "b")), "0 500 hsbw 0 50 hstem 0 vmoveto 100 hlineto 100 vlineto closepath endchar");
  bool reported = false;
  for (const auto& m : w.messages) reported |= m.find("65,535 subroutines") != std::string::npos;
  EXPECT_TRUE(reported);

  // A lower limit (the font development kit reads no Subrs past 32,000):
  // neither glyph's 40,000 groups fit, both keep their first.
  std::vector<uint8_t> bytes;
  // The stream writes into bytes and its sink into said. Both have to stay alive until WriteFont
  // is done.
  T1ESTREAM limited(&bytes, kT1Pfb);
  std::string said;
  limited.SetMessageSink([&said](const std::string&, int, const std::string& text) { said += text + "\n"; });
  limited.SetSubroutineLimit(32000);
  EXPECT_EQ(limited.SubroutineLimit(), 32000);
  ASSERT_EQ(limited.WriteFont(f.get(), 0), 1);
  const auto q = Decode(bytes, kT1Pfb);
  // Just the five fixed Subrs: 40,005 is over 32,000 for the first glyph already.
  EXPECT_NE(PrivateText(q).find("/Subrs 5 array"), std::string::npos);
  EXPECT_EQ(Disassemble(CharString(q, "a")), "0 500 hsbw 0 50 hstem 0 vmoveto 100 hlineto 100 vlineto closepath endchar");
  EXPECT_NE(said.find("more than 32,000 subroutines"), std::string::npos) << said;
}

// A font of many glyphs (here from 64 on) has its directions, hint groups,
// charstrings and font box made several glyphs at a time: the program and
// the report (the glyph reports in glyph order, the subroutine limit once
// where it is reached) are those of the same font written on one processor.
TEST(T1Writer, ManyGlyphsWriteTheSameOnOneProcessorAsOnMany) {
  ClockScope clock;
  auto f = MakeFont();
  auto name = [](int i) { return "g" + std::to_string(i); };
  // Six kinds of glyph take turns, so each batch mixes cheap, costly and failing ones. The font
  // starts empty, which makes the index i the glyph's number in composites and reports.
  for (int i = 0; i < 300; ++i) {
    const int16_t s = static_cast<int16_t>(100 + i);
    switch (i % 6) {
      case 0: {  // clockwise: turned
        GLYPH* g = AddPolygon(f.get(), name(i).c_str(), 500, {{SPOINT(0, 0), SPOINT(0, s), SPOINT(s, s), SPOINT(s, 0)}});
        g->hints = new GLYPHHINTS(1);
        HINT h{0, 40}, v{0, 30};
        g->hints->Horizontal().Append(&h);
        g->hints->Vertical().Append(&v);
        break;
      }
      case 1: {  // counter-clockwise, three hint groups (two in subroutines)
        GLYPH* g = AddPolygon(f.get(), name(i).c_str(), 600,
                              {{SPOINT(0, 0), SPOINT(s, 0), SPOINT(s, 50)},
                               {SPOINT(0, 200), SPOINT(s, 200), SPOINT(s, 260)},
                               {SPOINT(0, 400), SPOINT(s, 400), SPOINT(s, 470)}});
        g->hints = new GLYPHHINTS(1);
        HINT a{0, 50}, b{200, 60}, c{400, 70};
        for (const HINT* h : {&a, &b, &c}) g->hints->Horizontal().Append(h);
        // Positions as in the replacement test: -2 and -5 are the closepaths after the last nodes
        // of the first and second contours.
        const HINTREPL program[] = {{1, 0}, {255, -2}, {1, 1}, {255, -5}, {1, 2}};
        for (const auto& e : program) g->hints->Replacement().Append(&e);
        break;
      }
      case 2: {  // a composite of the two before it: decomposed
        auto* comp = new GLYPH(1);
        comp->SetName(name(i).c_str(), 0);
        comp->Metrics(0).x = 700;
        comp->components = new COMPONENTLIST();
        COMPONENT first, second;
        // Both components come earlier in the font, and one has been turned while the other has
        // hint groups. Names such as "g0" aren't in StandardEncoding, so seac can't name them and
        // the outlines are copied in.
        first.glyph = i - 2;
        second.glyph = i - 1;
        second.offset[0] = SPOINT(static_cast<int16_t>(i), 300);
        comp->components->Append(&first);
        comp->components->Append(&second);
        f->AppendGlyph(comp);
        break;
      }
      case 3: {  // more stems than a direction holds, on a few glyphs
        GLYPH* g = AddPolygon(f.get(), name(i).c_str(), 500, {{SPOINT(0, 0), SPOINT(s, 0), SPOINT(s, s)}});
        g->hints = new GLYPHHINTS(1);
        // 1001 is one stem over the limit of 1,000 that the report names. It applies where i % 4
        // is 3, as for glyph 3; the other glyphs of this kind get two stems.
        const int stems = i % 4 == 3 ? 1001 : 2;
        for (int k = 0; k < stems; ++k) {
          HINT h{static_cast<int16_t>(k * 2), 1};
          g->hints->Horizontal().Append(&h);
        }
        break;
      }
      case 4: {  // on two glyphs a charstring past 65,535 bytes: written empty
        std::vector<SPOINT> zigzag;
        // Steps of 900 across and 450 or 900 up or down take two bytes per number, so a line is 5
        // bytes with its operator. 16,000 of them make about 80,000, well past 65,535.
        const int points = i == 4 || i == 100 ? 16000 : 4;
        for (int k = 0; k < points; ++k)
          zigzag.push_back(SPOINT(static_cast<int16_t>(k % 2 * 900), static_cast<int16_t>(k % 3 * 450)));
        AddPolygon(f.get(), name(i).c_str(), 900, {zigzag});
        break;
      }
      default:
        AddPolygon(f.get(), name(i).c_str(), 400, {{SPOINT(10, 0), SPOINT(390, 0), SPOINT(200, s)}});
    }
  }
  // Every report reaches the sink on the writing thread.
  const std::thread::id writer = std::this_thread::get_id();
  bool elsewhere = false;
  // Writes the font through a fresh stream and collects the reports as text with context and
  // level, so that two runs can be compared for both content and order.
  auto write = [&](std::vector<std::string>* messages) {
    std::vector<uint8_t> bytes;
    T1ESTREAM s(&bytes, kT1Pfb);
    s.SetMessageSink([&, messages](const std::string& context, int level, const std::string& text) {
      // The flag is a plain bool and the list has no lock; the test expects the sink to be called
      // from the writing thread alone.
      if (std::this_thread::get_id() != writer) elsewhere = true;
      messages->push_back(context + ": " + std::to_string(level) + ": " + text);
    });
    s.SetSubroutineLimit(30);  // reached a third of the way through
    EXPECT_EQ(s.WriteFont(f.get(), 0), 1);
    return bytes;
  };
  // The spread steps for fonts of this size too.
  struct Spread {
    // Lowers the threshold to 64 glyphs so that this font of 300 is spread. The destructor sets 0
    // again even when an ASSERT below ends the test early.
    Spread() { SetSpreadGlyphsFrom(64); }
    ~Spread() { SetSpreadGlyphsFrom(0); }
  } spread64;
  ::kip::testing::OneProcessorScope one;
  ASSERT_TRUE(one.Narrowed());
  ASSERT_EQ(UsableProcessorCount(), 1);
  std::vector<std::string> alone;
  const std::vector<uint8_t> written = write(&alone);
  // Gives the processors back before the second write. Without this both runs would use one
  // processor and the comparison would show nothing.
  ASSERT_TRUE(one.Release());
  if (UsableProcessorCount() < 2) std::printf("one processor only: both fonts written on the calling thread\n");
  std::vector<std::string> spread;
  EXPECT_TRUE(written == write(&spread));
  // Compares the reports in order as well as in content, so batches finishing out of turn must not
  // show.
  EXPECT_EQ(alone, spread);
  EXPECT_FALSE(elsewhere);

  std::string said;
  for (const std::string& m : alone) said += m + "\n";
  EXPECT_NE(said.find("glyph 4 (g4): 1: a charstring longer than 65,535 bytes"), std::string::npos) << said;
  EXPECT_NE(said.find("glyph 100 (g100): 1: a charstring longer than 65,535 bytes"), std::string::npos) << said;
  EXPECT_NE(said.find("glyph 3 (g3): 1: more than 1,000 stems"), std::string::npos) << said;
  EXPECT_NE(said.find("more than 30 subroutines"), std::string::npos) << said;
  const auto p = Decode(written, kT1Pfb);
  ASSERT_TRUE(p.ok);
  // Turned to run counter-clockwise, as Type 1 outlines do.
  EXPECT_EQ(Disassemble(CharString(p, "g0")), "0 500 hsbw 0 40 hstem 0 30 vstem 100 hmoveto 100 vlineto -100 hlineto -100 vlineto closepath endchar");
  EXPECT_EQ(Disassemble(CharString(p, "g2")).find("seac"), std::string::npos);
}

// With T1_AUTOHINT a glyph without hints goes to the installed autohinter;
// without one it stays unhinted and the report says so.
int FakeHinter(GLYPH* glyph, int, GLYPH* const*, int, int, const int32_t* parameters) {
  if (parameters == nullptr) return 1;
  glyph->hints = new GLYPHHINTS(1);
  HINT h{0, 30};
  glyph->hints->Horizontal().Append(&h);
  return 0;
}

TEST(T1Writer, AutohintThroughTheHook) {
  ClockScope clock;
  auto f = SquareFont();
  auto before = Decode(WriteToMemory(f.get(), T1_AUTOHINT).bytes, kT1Pfb);
  EXPECT_EQ(Disassemble(CharString(before, "square")).find("hstem"), std::string::npos);
  const auto previous = SetGlyphAutoHintHook(&FakeHinter);
  const auto w = WriteToMemory(f.get(), T1_AUTOHINT);
  // The earlier hook is put back before the checks, so the fake one doesn't stay installed for
  // other tests.
  SetGlyphAutoHintHook(previous);
  const auto p = Decode(w.bytes, kT1Pfb);
  EXPECT_EQ(Disassemble(CharString(p, "square")).rfind("0 500 hsbw 0 30 hstem ", 0), 0u);
  // The font's own glyph keeps no hints.
  EXPECT_EQ(f->GetGlyph(0)->hints, nullptr);
}

TEST(T1Writer, UnwritablePathAndFileSizeLimit) {
  auto f = SquareFont();
  // The folder doesn't exist, so the file can't be opened. Good() tells so, and a WriteFont called
  // anyway answers 0.
  T1ESTREAM bad("/nonexistent-folder/x.pfb", kT1Pfb);
  EXPECT_FALSE(bad.Good());
  EXPECT_EQ(bad.WriteFont(f.get(), 0), 0);
  // A file-size limit makes the flush fail: the answer is 0.
  std::string pathPattern = ::kip::testing::TempBase() + "/kip_t1w_XXXXXX";
  char* path = pathPattern.data();
  // mkstemp fills in the X characters in place, so path, which points into pathPattern, then holds
  // the real name. The descriptor is closed at once because the stream opens the file by name.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The size limit belongs to the whole process, and a lowered hard limit can't normally be raised
  // again, so it is set in a child process and the test run keeps its own limits.
  const pid_t child = fork();
  if (child == 0) {
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which is what the stream has to notice.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    T1ESTREAM s(path, kT1Pfb);
    // The exit status carries the verdict: 0 when the file opened but the write was reported as
    // failed. _exit leaves without running the test program's exit handlers or flushing its
    // buffers a second time.
    _exit(s.Good() && s.WriteFont(f.get(), 0) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent, which has no limit, writes to the same path and must succeed, so the earlier
  // failure came from the limit and not from the path or the font.
  T1ESTREAM good(path, kT1Pfa);
  EXPECT_EQ(good.WriteFont(f.get(), 0), 1);
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("%!PS-AdobeFont-1.0", 0), 0u);
  std::remove(path);
}

}  // namespace
}  // namespace eng
