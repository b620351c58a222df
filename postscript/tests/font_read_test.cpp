// The font reader on hand-made programs: the graphics operators, the
// comment conventions, the conversion of font dictionaries and the two
// glyph decoders, and bad input.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/encodings/encodings.h"
#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/postscript/eexec.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "font_read_support.h"

namespace kip {
namespace {

// The bytes go in as a counted block, so zeros and values above 127 survive. Writing leaves the
// position at the end, hence the move back to 0 before a reader gets the stream. An empty string
// skips the write and gives an empty stream. The stream is returned without an extra retain; Read
// below takes its own.
Obj HeapOf(const std::string& bytes) {
  Obj heap = Send<sel::New_t>(kClass_HeapStream);
  int32_t n = static_cast<int32_t>(bytes.size());
  if (n > 0) StreamWrite(heap, &n, bytes.data());
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}

// A value as text: numbers as "%g", arrays in brackets.
std::string Text(Obj v) {
  // Arrays recurse through PsOpGet, so a nested array comes out as nested brackets. The separator
  // goes before each element but the first, which gives "[2 0 0 3 0 0]" with no trailing space. A
  // null value skips this branch and goes to XObjText.
  if (v && ObjectIsKindOf(v, kClass_SharedArray)) {
    std::string out = "[";
    for (int32_t i = 0; i < PsOpLength(v); ++i) out += (i ? " " : "") + Text(PsOpGet(v, i));
    return out + "]";
  }
  // XObjText may end its text with a newline or spaces. They are cut here so that values can be
  // joined with single spaces and compared literally.
  std::string t = XObjText(v, false);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

// Shared ground for the operator tests, which run snippets through RunInRead, and the whole-font
// tests, which go through Read. Both the read log and the read choices outlive a single test, so
// SetUp empties the first and TearDown resets the second.
class FontReadTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite. GlyphProgramTest inherits it, so the installers run a
  // second time in the same process when both suites are run, and they have to tolerate that.
  static void SetUpTestSuite() {
    InstallModelClasses();
    InitShippedEncodings();
    InstallPostScriptClasses();
    BuildStandardEncodingLiterals();
    InstallFontReadClasses();
  }
  // Taking the log also empties it, so entries left by an earlier test do not reach the log checks
  // of this one.
  void SetUp() override { PSFontReadTakeLog(); }
  // The choices hold callbacks that may capture locals of a test by reference, as chooseOutlines
  // does with its counter. Resetting them here keeps such a callback from being called after the
  // test has returned.
  void TearDown() override { SetPSReadChoices({}); }

  // Runs text through a FontXecutive under the read's state and answers
  // the operand stack as text.
  std::string RunInRead(const std::string& text) {
    FailFrame frame;
    Obj x = ObjectRetain(NewXecutive(kClass_FontXecutive));
    // The read's base matrix scales both axes by kReadScaleHigh, which prints as 16.6667. It has
    // to be in force before the text runs, because transform, currentmatrix and defaultmatrix take
    // their answers from it.
    Matrix m;
    MatrixSetScale(&m, kReadScaleHigh, kReadScaleHigh);
    MGBeginRead(m);
    XBatchText(x, text);
    std::string out;
    Obj stack = XOperandStack(x);
    // XStackPeek counts from the top, with 0 the topmost value. Going down from depth - 1 prints
    // the stack bottom first, in the order a PostScript program pushed it: "3 0 transform" gives
    // "50 0", x before y.
    for (int32_t i = XStackDepth(stack) - 1; i >= 0; --i) {
      if (!out.empty()) out += ' ';
      out += Text(XStackPeek(stack, i));
    }
    // The depth has to be taken before MGRestoreAll, which brings it back to 0. Swapping the two
    // lines would make the save-depth test see 0 for any program.
    depthAfter_ = MGSaveDepth();
    MGRestoreAll();
    ObjectRelease(x);
    return out;
  }

  // Reads a whole font program; the font (retained) or null, and the failure.
  Obj Read(const std::string& bytes, CaughtFailure* failure = nullptr) {
    // Stays null in two different cases: PSFontRead raised a failure, or it returned null without
    // one, as it does for TrueType data. A caller that needs to tell them apart passes failure and
    // looks at its fields.
    Obj font = nullptr;
    const CaughtFailure caught = CatchFailure([&] {
      Obj heap = ObjectRetain(HeapOf(bytes));
      struct Release {
        Obj o;
        ~Release() { ObjectRelease(o); }
      } release{heap};
      // The font is retained while the heap stream is still held; the local Release object lets go
      // of the stream when the lambda's scope ends. The caller owns the reference to the font and
      // has to release it.
      font = PSFontRead(heap);
      if (font) ObjectRetain(font);
    });
    if (failure) *failure = caught;
    return font;
  }

  // Number of graphics saves still open when the last RunInRead program ended, before they were
  // undone.
  int32_t depthAfter_ = 0;
};

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---- graphics operators ----

TEST_F(FontReadTest, GraphicsOperatorsWorkOnTheReadsState) {
  // With the base scale of 16.6667, 3 becomes 50, and after "2 3 scale" the point 1 1 becomes
  // 33.3333 50. An operator given a matrix operand works on that matrix alone: "2 3 matrix scale"
  // yields a plain [2 0 0 3 0 0]. transform adds the offset 5 5 and gives 7 7, while dtransform
  // leaves it out and gives 2 2. "grestore 1" shows that a grestore without a gsave does no harm.
  struct Case {
    const char* program;
    const char* stack;
  } cases[] = {
      {"matrix currentmatrix", "[16.6667 0 0 16.6667 0 0]"},
      {"matrix defaultmatrix", "[16.6667 0 0 16.6667 0 0]"},
      {"2 3 matrix scale", "[2 0 0 3 0 0]"},
      {"4 5 matrix translate", "[1 0 0 1 4 5]"},
      {"0 0 transform", "0 0"},
      {"3 0 transform", "50 0"},
      {"2 3 scale 1 1 transform", "33.3333 50"},
      {"10 20 translate 0 0 transform", "166.667 333.333"},
      {"50 0 itransform", "3 0"},
      {"1 1 [2 0 0 2 5 5] transform", "7 7"},
      {"1 1 [2 0 0 2 5 5] dtransform", "2 2"},
      {"10 rotate 7", "7"},
      {"grestore 1", "1"},
      {"2 setlinewidth currentlinewidth 1 setlinecap currentlinecap", "2 1"},
      {"gsave 3 setlinewidth grestore currentlinewidth", "1"},
      {"[1 0 0 1 10 0] concat 0 0 transform", "166.667 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(RunInRead(c.program)), c.stack) << c.program;
}

// Two saves and one restore leave a depth of 1. Forty saves in a row stop at kMaxGraphicsSaves, so
// the loop count must not fall below that constant or the limit is not reached.
TEST_F(FontReadTest, SavesAreUndoneAndBounded) {
  RunInRead("gsave gsave grestore");
  EXPECT_EQ(depthAfter_, 1);
  EXPECT_EQ(MGSaveDepth(), 0);
  std::string many;
  for (int i = 0; i < 40; ++i) many += "gsave ";
  RunInRead(many);
  EXPECT_EQ(depthAfter_, kMaxGraphicsSaves);
  // Outside a read defaultmatrix answers the canvas (the identity).
  FailFrame frame;
  Obj x = ObjectRetain(NewXecutive(kClass_MGXecutive));
  XBatchText(x, "matrix defaultmatrix");
  EXPECT_EQ(Text(XPeek(x, 0)), "[1 0 0 1 0 0]");
  ObjectRelease(x);
  // A plain executive ignores the graphics operators.
  Obj plain = ObjectRetain(NewXecutive());
  // A working currentpoint would push two coordinates. A depth of 1 means that just the 5 is there
  // and that the name was accepted without effect.
  XBatchText(plain, "5 currentpoint");
  EXPECT_EQ(XStackDepth(XOperandStack(plain)), 1);
  ObjectRelease(plain);
}

// ---- charstrings ----

// Assembles Type 1 charstring text ("0 500 hsbw ...") into plain bytes;
// "#b" writes the byte b itself.
std::string Charstring(const std::string& text) {
  // Operators of two bytes start with the escape 12, so "div" becomes 12 12 and "seac" 12 6. The
  // table is static and is built on the first call.
  static const std::map<std::string, std::vector<int>> kOps = {
      {"hstem", {1}},         {"vstem", {3}},      {"vmoveto", {4}},     {"rlineto", {5}},
      {"hlineto", {6}},       {"vlineto", {7}},    {"rrcurveto", {8}},   {"closepath", {9}},
      {"callsubr", {10}},     {"return", {11}},    {"hsbw", {13}},       {"endchar", {14}},
      {"rmoveto", {21}},      {"hmoveto", {22}},   {"vhcurveto", {30}},  {"hvcurveto", {31}},
      {"dotsection", {12, 0}}, {"vstem3", {12, 1}}, {"hstem3", {12, 2}}, {"seac", {12, 6}},
      {"sbw", {12, 7}},       {"div", {12, 12}},   {"callothersubr", {12, 16}}, {"pop", {12, 17}},
      {"setcurrentpoint", {12, 33}}};
  std::string out;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    // Operator names are tried first, then "#" bytes, and what remains is taken as a number. A
    // misspelt operator therefore reaches std::stol, which throws instead of assembling a wrong
    // program.
    if (auto op = kOps.find(w); op != kOps.end()) {
      for (int b : op->second) out += static_cast<char>(b);
    } else if (w[0] == '#') {
      out += static_cast<char>(std::stoi(w.substr(1)));
    } else {
      const long v = std::stol(w);
      // One byte holds -107 to 107 as the value plus 139: -107 is byte 32, 0 is 139 and 107 is
      // 246.
      if (v >= -107 && v <= 107) {
        out += static_cast<char>(v + 139);
      } else if (v >= 108 && v <= 1131) {
        // The first byte, 247 to 250, carries the high part and the second the low eight bits. For
        // 500 the rest is 392, giving 248 and 136; decoding returns 1 x 256 + 136 + 108 = 500.
        out += static_cast<char>((v - 108) / 256 + 247);
        out += static_cast<char>((v - 108) % 256);
      } else if (v <= -108 && v >= -1131) {
        // The mirror of the positive form, with first bytes 251 to 254. -108 becomes 251 0 and
        // -1131, the last value that fits, becomes 254 255.
        out += static_cast<char>((-v - 108) / 256 + 251);
        out += static_cast<char>((-v - 108) % 256);
      } else {
        // Larger values take the byte 255 and four bytes, high byte first: 70000 is 255 0 1 17
        // 112. These are whole 32-bit integers, not 16.16 values. Going through uint32_t gives
        // negative numbers their two's complement bytes.
        const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
        out += static_cast<char>(255);
        for (int k = 3; k >= 0; --k) out += static_cast<char>((u >> (8 * k)) & 0xFF);
      }
    }
  }
  return out;
}

// Writes a PostScript hexadecimal string. The loop variable is unsigned because a signed char
// above 127 would be widened to eight digits, of which the three-byte buffer would keep "FF"
// whatever the byte was.
std::string Hex(const std::string& bytes) {
  std::string out = "<";
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out + ">";
}

// Feeds glyph programs straight to DecodeGlyphProgram without a font program around them. An empty
// outline font serves as the font the decoder asks for, and each glyph is decoded under code 65.
// The base SetUp runs before the font is made and the base TearDown after it is released.
class GlyphProgramTest : public FontReadTest {
 protected:
  void SetUp() override {
    FontReadTest::SetUp();
    font_ = ObjectRetain(NewFontOf(kClass_OutlineFont, "", 800, 200, 1000, 256));
  }
  void TearDown() override {
    ObjectRelease(font_);
    FontReadTest::TearDown();
  }
  // Decodes a program; the character (retained, or null) and the failure.
  Obj Decode(const std::string& program, GlyphProgramOptions options, CaughtFailure* failure = nullptr) {
    // When DecodeGlyphProgram fails, the assignment inside the lambda is not reached and ch stays
    // null. Otherwise the caller holds a reference and has to release it.
    Obj ch = nullptr;
    const CaughtFailure caught =
        CatchFailure([&] { ch = ObjectRetain(DecodeGlyphProgram(program, 65, font_, options)); });
    if (failure) *failure = caught;
    return ch;
  }
  // A lenIV of -1 marks a program as unencrypted with no leading bytes to drop, which is the form
  // Charstring produces. Default options would decrypt it first and turn it into noise.
  static GlyphProgramOptions Plain() {
    GlyphProgramOptions o;
    o.lenIV = -1;
    return o;
  }
  // A failed decode answers the raw value -1, which is 1/65536 below zero. It cannot be mistaken
  // for a real width of -1, which would be -65536.
  Fixed WidthOf(const std::string& text, GlyphProgramOptions o = Plain()) {
    Obj ch = Decode(Charstring(text), o);
    if (!ch) return -1;
    const Fixed w = TagDictGetMReal(ch, tag::width);
    ObjectRelease(ch);
    return w;
  }
  Obj font_ = nullptr;
};

TEST_F(GlyphProgramTest, NumbersAndArithmetic) {
  // The "#" cases spell the encodings out byte by byte, so they do not depend on Charstring's own
  // number encoder: 139 is 0, 247 0 is 108, 251 0 is -108, and 255 0 0 1 44 is 256 + 44 = 300.
  // 100000 does not fit the integer part of a 16.16 number, so converting it before the division
  // would lose the result of 100.
  struct Case {
    std::string program;
    Fixed width;
  } cases[] = {
      {"0 #139 hsbw", 0},
      {"0 #247 #0 hsbw", FixedFromInt(108)},
      {"0 #251 #0 hsbw", FixedFromInt(-108)},
      {"0 #255 #0 #0 #1 #44 hsbw", FixedFromInt(300)},
      // A 5-byte number keeps its 32 bits until div reduces it.
      {"0 100000 1000 div hsbw", FixedFromInt(100)},
      {"0 -70000 7 div hsbw", FixedFromInt(-10000)},
      {"0 7 2 div hsbw", FixedFromInt(7) / 2},
  };
  for (const Case& c : cases) EXPECT_EQ(WidthOf(c.program), c.width) << c.program;
}

TEST_F(GlyphProgramTest, ContoursHintsAndSideBearings) {
  Obj ch = Decode(Charstring("0 500 hsbw 100 0 rmoveto 0 200 rlineto closepath endchar"), Plain());
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(TagDictGetMReal(ch, tag::width), FixedFromInt(500));
  // Outline starts a contour at its smallest segment in string order, so the closing line back to
  // 100 0 comes first although it is drawn last.
  EXPECT_EQ(Outline(ch), "L 100.00 0.00;L 100.00 200.00");
  Obj list = CharPathList(ch);
  ASSERT_EQ(MListSize(list), 1);
  EXPECT_TRUE(Send<sel::IsClosed_t>(MListAt(list, 0)));
  ObjectRelease(ch);
  // Stems take the side bearing: after hsbw x only, after sbw both.
  const auto stem = [&](const std::string& text, int32_t type) {
    // The type selects the hint list: 1 is used for hstem and hstem3, 0 for vstem. Each stem
    // prints as its two edges, which are position and position plus width after the side bearing
    // is added.
    Obj c = Decode(Charstring(text), Plain());
    std::string out;
    Obj l = c ? CharHintList(TagDictGet(c, tag::hints), type) : nullptr;
    for (int32_t i = 0; i < HintListCount(l); ++i) out += Num(StemAt(l, i).e1) + "-" + Num(StemAt(l, i).e2) + " ";
    ObjectRelease(c);
    return out;
  };
  EXPECT_EQ(stem("0 500 hsbw 50 30 hstem", 1), "50.00-80.00 ");
  // sbw sets a vertical bearing of 20, so the stem at 50 with width 30 runs from 70 to 100. In the
  // hsbw case above there is no vertical bearing and the edges stay 50 and 80.
  EXPECT_EQ(stem("10 20 500 0 sbw 50 30 hstem", 1), "70.00-100.00 ");
  // The bearing of 10 moves the stems to 15-35 and 10-14. The repeated stem is kept once, and the
  // list comes out ordered by position, not in the order of the program.
  EXPECT_EQ(stem("10 500 hsbw 5 20 vstem 5 20 vstem 0 4 vstem", 0), "10.00-14.00 15.00-35.00 ");
  EXPECT_EQ(stem("0 500 hsbw 0 10 100 10 200 10 hstem3", 1), "0.00-10.00 100.00-110.00 200.00-210.00 ");
}

TEST_F(GlyphProgramTest, FlexBlendAndSeac) {
  GlyphProgramOptions o = Plain();
  const std::string subrs[3] = {Charstring("3 0 callothersubr pop pop setcurrentpoint return"),
                                Charstring("0 1 callothersubr return"), Charstring("0 2 callothersubr return")};
  o.subrs = subrs;
  o.subrCount = 3;
  std::string flex = "0 500 hsbw 0 0 rmoveto 1 callsubr";
  // Seven relative moves, each handed over by subroutine 2. The first leads to the reference point
  // (50, 0) and the others continue from there: (25, 10), (50, 10), (75, 10), (100, 10), (125, 10)
  // and (150, 0). The last six are the control and end points of the two curves.
  for (const char* d : {"50 0", "-25 10", "25 0", "25 0", "25 0", "25 0", "25 -10"})
    flex += std::string(" ") + d + " rmoveto 2 callsubr";
  // Subroutine 0 ends the flex; it gets the flex height 50 and the end point 150 0, which must
  // agree with where the seven moves arrived.
  flex += " 50 150 0 0 callsubr closepath endchar";
  Obj ch = Decode(Charstring(flex), o);
  ASSERT_NE(ch, nullptr);
  // The expected contour runs against the order of the program: from (150, 0) back through (75,
  // 10) to (0, 0), then along the closing line to (150, 0). The reference point (50, 0) does not
  // appear in it.
  EXPECT_EQ(Outline(ch), "C 125.00 10.00 100.00 10.00 75.00 10.00;C 50.00 10.00 25.00 10.00 0.00 0.00;L 150.00 0.00");
  ObjectRelease(ch);
  // A two-master blend: the deltas of master 1 weighed by its weight.
  GlyphProgramOptions mm = Plain();
  mm.masters = 2;
  mm.weights[0] = kFixedOne / 4;
  mm.weights[1] = kFixedOne * 3 / 4;
  // 10 is the value of master 0 and 20 the delta of master 1, so the width is 10 + 20 x 3/4 = 25.
  // The weight of master 0 does not enter.
  EXPECT_EQ(WidthOf("0 10 20 2 14 callothersubr hsbw", mm), FixedFromInt(25));
  // Sixteen masters, six values: the whole buffer.
  GlyphProgramOptions sixteen = Plain();
  sixteen.masters = 16;
  for (int j = 0; j < 16; ++j) sixteen.weights[j] = kFixedOne / 16;
  std::string args;
  // Six base values of 10 are followed by 6 x 15 deltas of 16. Each result is 10 + 15 x 16 / 16 =
  // 25, so the six are equal and the width does not depend on which of them hsbw takes.
  for (int i = 0; i < 96; ++i) args += i < 6 ? "10 " : "16 ";
  EXPECT_EQ(WidthOf("0 " + args + "96 18 callothersubr pop pop pop pop pop hsbw", sixteen), FixedFromInt(25));
  EXPECT_EQ(WidthOf("0 1 2 3 3 14 callothersubr hsbw", mm), -1);  // a count that is not results x masters
  // seac: two components, the accent moved by its offset.
  ch = Decode(Charstring("20 500 hsbw 5 100 50 65 194 seac"), Plain());
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(Components(ch), (std::vector<int32_t>{65, 194}));
  // Components are not cubic paths, and Outline skips them, so a glyph made by seac alone has an
  // empty outline.
  EXPECT_EQ(Outline(ch), "");
  Matrix m, inverse;
  Send<sel::GetMatrix_t>(MListAt(CharPathList(ch), 1), &m, &inverse);
  // The accent moves by the glyph's side bearing plus the offset minus the accent's own bearing:
  // 20 + 100 - 5 = 115. Vertically the offset of 50 is used as it is.
  EXPECT_EQ(m.fx(kMtx), FixedFromInt(115));
  EXPECT_EQ(m.fx(kMty), FixedFromInt(50));
  ObjectRelease(ch);
}

TEST_F(GlyphProgramTest, BadProgramsFailTheirGlyphOnly) {
  GlyphProgramOptions o = Plain();
  // Subroutine 0 calls itself, so entering it once runs into the nesting limit. With two
  // subroutines, -1 and 2 are the nearest indices outside the valid range.
  const std::string subrs[2] = {Charstring("0 callsubr return"), Charstring("return")};
  o.subrs = subrs;
  o.subrCount = 2;
  // hsbw clears the stack, so the 1,001 numbers after it are what overflows it.
  std::string many = "0 500 hsbw";
  for (int i = 0; i < 1001; ++i) many += " 1";
  struct Case {
    std::string program;
    int16_t code;
  } cases[] = {
      {"0 500 hsbw 10 10 rlineto", kXRange},            // a line before the first moveto
      {"0 500 hsbw 10 10 10 10 10 10 rrcurveto", kXRange},
      {"0 500 hsbw 0 callsubr", kXRange},                // nesting beyond ten levels
      {"0 500 hsbw -1 callsubr", kXRange},
      {"0 500 hsbw 2 callsubr", kXRange},
      {many, kXStackOverflow},
      {"hsbw", kXStackUnderflow},
      {"0 500 hsbw 1 0 div", kXRange},
      {"0 500 hsbw 0 0 0 70000 194 seac", kXRange},     // a component code beyond 0xFFFF
  };
  for (const Case& c : cases) {
    CaughtFailure f;
    Obj ch = Decode(Charstring(c.program), o, &f);
    EXPECT_EQ(ch, nullptr) << c.program.substr(0, 40);
    // The exact code is compared, so a program that fails for some other reason than the one in
    // its row does not pass.
    EXPECT_EQ(f.code, c.code) << c.program.substr(0, 40);
    ObjectRelease(ch);
  }
  // Encrypted programs: lenIV bytes dropped; a lenIV past the end leaves
  // nothing to run.
  GlyphProgramOptions enc;
  // Four filler bytes stand in front because the default options drop that many after decryption.
  // Without them the first four bytes of the program itself would be lost.
  std::string plain = std::string(4, '\0') + Charstring("0 321 hsbw");
  // EexecEncrypt takes the key by address, so it needs a variable; the constant is copied here.
  uint16_t key = kCharStringKey;
  EexecEncrypt(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), &key);
  Obj ch = Decode(plain, enc);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(TagDictGetMReal(ch, tag::width), FixedFromInt(321));
  ObjectRelease(ch);
  enc.lenIV = 10000;
  ch = Decode(plain, enc);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(Outline(ch), "");
  ObjectRelease(ch);
}

// ---- legacy Type 3 glyph strings ----

std::string Bytes(std::initializer_list<int> bytes) {
  // Taking ints and casting each one lets the tests write byte values above 127 without narrowing
  // errors, and push_back by += keeps zero bytes that a C string literal would end at.
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST_F(GlyphProgramTest, LegacyByteCodes) {
  GlyphProgramOptions g2;
  g2.version = 2;
  GlyphProgramOptions g3 = g2;
  g3.version = 3;
  GlyphProgramOptions g4 = g2;
  g4.version = 4;
  // 150 120 moveto in generation 2: a contour at (50, 20) whatever the point was.
  Obj ch = Decode(Bytes({105, 105, 233, 150, 120, 233, 110, 100, 234, 252}), g2);
  ASSERT_NE(ch, nullptr);
  Obj list = CharPathList(ch);
  // The first moveto is followed at once by another, yet its contour of a single point still
  // counts, so the drawn one is at index 1.
  ASSERT_EQ(MListSize(list), 2);
  EXPECT_EQ(PointArrayPointAt(MListAt(list, 1), 0).x, FixedFromInt(50));
  EXPECT_EQ(PointArrayPointAt(MListAt(list, 1), 0).y, FixedFromInt(20));
  // No fill until asked.
  EXPECT_EQ(TagDictGetLong(TagDictGet(ch, tag::style), tag::flags) & 3, 2);
  ObjectRelease(ch);
  // Each row carries its own options because the meaning of a byte depends on the generation. In
  // the halved row the value before halving is 10 + 100 x 1 = 110, which gives 55.
  struct Case {
    std::string program;
    GlyphProgramOptions options;
    Fixed width;
  } cases[] = {
      {Bytes({134, 228, 248}), g4, FixedFromInt(1234)},          // 34, then 12 hundreds
      {Bytes({250, 110, 101, 217, 248}), g4, FixedFromInt(220)},  // scaled: (10 + 100 x 1) x 2
      {Bytes({250, 110, 101, 215, 248}), g4, FixedFromInt(55)},   // halved once
      {Bytes({105, 103, 249, 248}), g4, FixedFromInt(305)},       // 5 + 100 x 3
      {Bytes({107, 250, 100, 100, 100, 100, 100, 238}), g2, FixedFromInt(700)},  // 7 x 100, cache
  };
  for (const Case& c : cases) {
    Obj w = Decode(c.program, c.options);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(TagDictGetMReal(w, tag::width), c.width);
    ObjectRelease(w);
  }
  // Greys of generation 4: 99 and -99 map to 1 and 0; stroke width / 10.
  ch = Decode(Bytes({199, 1, 254, 125, 239}), g4);
  ASSERT_NE(ch, nullptr);
  Obj style = TagDictGet(ch, tag::style);
  EXPECT_EQ(TagDictGetMReal(style, tag::lineGray), 0);
  EXPECT_EQ(TagDictGetMReal(style, tag::fillGray), kFixedOne);
  // The byte 125 stands for 25, and a tenth of it is 2.5, written as FixedFromInt(5) / 2 to
  // compare exactly.
  EXPECT_EQ(TagDictGetMReal(style, tag::strokeWidth), FixedFromInt(5) / 2);
  ObjectRelease(ch);
  // Generation 3 coordinate tables: the x table 100 20 30 holds 100, 120, 150.
  ch = Decode(Bytes({244, 100, 217, 120, 130, 103, 255, 244, 100, 104, 255, 102, 100, 233}), g3);
  ASSERT_NE(ch, nullptr);
  list = CharPathList(ch);
  ASSERT_EQ(MListSize(list), 1);
  // The x operand 102 stands for 2 and is an index into the table, counted from 0, so it picks the
  // third entry: 100 + 20 + 30 = 150.
  EXPECT_EQ(PointArrayPointAt(MListAt(list, 0), 0).x, FixedFromInt(150));
  ObjectRelease(ch);
  // Tables of 1,001 entries, lines before a moveto, a missing mark.
  std::string big = Bytes({244});
  for (int i = 0; i < 1001; ++i) big += static_cast<char>(101);
  big += Bytes({103, 255});
  for (const std::string& bad : {big, Bytes({110, 110, 234}), Bytes({103, 255})}) {
    CaughtFailure f;
    Obj b = Decode(bad, g3, &f);
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(f.failed);
    ObjectRelease(b);
  }
  // Absolute generation 4: lines to the points themselves.
  GlyphProgramOptions abs = g4;
  abs.absolute = true;
  ch = Decode(Bytes({110, 110, 233, 120, 100, 234, 252}), abs);
  ASSERT_NE(ch, nullptr);
  // The line operands 20 0 are the end point itself. Taken relative to (10, 10) they would have
  // given (30, 10).
  EXPECT_EQ(Outline(ch), "L 10.00 10.00;L 20.00 0.00");
  ObjectRelease(ch);
  bool absolute = false;
  EXPECT_EQ(BuildCharVersion("Kip4.0A", &absolute), 4);
  EXPECT_TRUE(absolute);
  EXPECT_EQ(BuildCharVersion("CrvRT4", &absolute), 1);
  // The flag is still true from the call above, so this shows that BuildCharVersion also writes
  // false and does not just leave the argument alone.
  EXPECT_FALSE(absolute);
  EXPECT_EQ(BuildCharVersion("Kip3.0NQ", &absolute), 3);
  // A name that is not recognised is treated as generation 2.
  EXPECT_EQ(BuildCharVersion("Unknown", &absolute), 2);
}

// ---- whole fonts ----

// A Type 1 font program with plain charstrings (lenIV -1) in hexadecimal.
std::string Type1Program(const std::string& glyphs, const std::string& privateText = "",
                         const std::string& encoding = "StandardEncoding", const std::string& head = "",
                         const std::string& fontInfo = "") {
  // Several tests edit this text with find and replace using fixed lengths: 21 for the matrix, 15
  // for "/FontType 1 def", 12 for "/CharStrings" and 9 for "/lenIV -1". Changing the spelling or
  // spacing here breaks them; where the text is no longer found, std::string::replace throws.
  return head +
         "12 dict begin /FontType 1 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontName /Fixture def\n"
         "/FontInfo 8 dict def FontInfo begin " + fontInfo + " end\n"
         "/Encoding " + encoding + " def\n"
         "/Private 12 dict def Private begin /lenIV -1 def " + privateText + " end\n"
         "/CharStrings 20 dict def CharStrings begin " + glyphs + " end\n"
         "currentdict end /Fixture exch definefont pop\n";
}

// The trailing space lets entries be joined with + and still scan as separate tokens.
std::string Glyph(const std::string& name, const std::string& text) {
  return "/" + name + " " + Hex(Charstring(text)) + " def ";
}


// Values of the legacy byte codes saturate instead of overflowing: times 100
// (17 in generations 1-3), a + 100 b (16) and the scaled exponent applied
// again and again (generation 4).
TEST_F(GlyphProgramTest, LegacyValuesSaturate) {
  const std::string programs[] = {
      Bytes({0xC7, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA}),        // 99, then x 100 seven times
      Bytes({0xC7, 0xC7, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xF9}),  // ... then a + 100 b
      Bytes({0xFA, 0xC7, 0xC7, 0xC7, 0xE8, 0xE8}),                    // scaling on, exponent 16 twice
  };
  for (int version = 1; version <= 4; ++version) {
    GlyphProgramOptions o;
    o.version = version;
    for (const std::string& program : programs) {
      CaughtFailure failure;
      ObjectRelease(Decode(program, o, &failure));
      // The same bytes mean different things from one generation to the next, so a program may
      // decode or fail here. Both are accepted, provided that a failure carries a code from 1000
      // to 1011.
      if (failure.failed) EXPECT_TRUE(failure.code >= 1000 && failure.code <= 1011) << failure.code;
    }
  }
  // 99 x 100 eight times as the width (and grey 0 below it): the largest width.
  GlyphProgramOptions g2;
  g2.version = 2;
  Obj w = Decode(Bytes({100, 199, 250, 250, 250, 250, 250, 250, 250, 250, 248}), g2);
  ASSERT_NE(w, nullptr);
  // The true value, 99 x 100^8, is far beyond 32 bits. The width is held at the largest Fixed,
  // where wrapping would have given an arbitrary number.
  EXPECT_EQ(TagDictGetMReal(w, tag::width), std::numeric_limits<Fixed>::max());
  ObjectRelease(w);
}

TEST_F(FontReadTest, CommentConventionsOfTheEditorsOutput) {
  FailFrame frame;
  const std::string glyphs = Glyph("A", "0 500 hsbw 0 0 rmoveto 0 100 rlineto closepath endchar");
  // "% ADL:": ascent 80, descent trunc(100.9) - 80, leading 0.
  Obj font = Read("% ADL: 80 20.4 0\n" + Type1Program(glyphs));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(TagDictGetLong(font, tag::ascent), 80);
  EXPECT_EQ(TagDictGetLong(font, tag::descent), 20);
  EXPECT_EQ(TagDictGetLong(font, tag::leading), 0);
  ObjectRelease(font);
  font = Read("% ADL: 79.6 20.6 1.5\n" + Type1Program(glyphs));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(TagDictGetLong(font, tag::ascent), 80);
  // The sum is rounded and the rounded ascent taken off: 79.6 + 20.6 + 0.5 = 100.7, cut to 100,
  // minus 80 is 20. Rounding 20.6 by itself would give 21.
  EXPECT_EQ(TagDictGetLong(font, tag::descent), 20);
  EXPECT_EQ(TagDictGetLong(font, tag::leading), 2);
  ObjectRelease(font);
  // "% Notices": lines scrambled with the writer's key, a repeat kept once.
  EXPECT_EQ(DecodeNoticeLine(EncodeNoticeLine("(c) Kim")), "(c) Kim");
  EXPECT_EQ(DecodeNoticeLine(EncodeNoticeLine("A")), "A");
  // Each scrambled line starts with "%", so it is still a comment to the PostScript scanner. The
  // announced count of 3 covers the repeated line too, although the resulting list has two
  // entries, in order of first appearance.
  const std::string notices = "% Notices 3\n%" + EncodeNoticeLine("First notice") + "\n%" +
                              EncodeNoticeLine("Second") + "\n%" + EncodeNoticeLine("First notice") + "\n";
  font = Read(notices + Type1Program(glyphs));
  ASSERT_NE(font, nullptr);
  Obj trail = TagDictGet(font, tag::NoticeTrail);
  ASSERT_NE(trail, nullptr);
  ASSERT_EQ(ObjectGetCount(trail), 2);
  EXPECT_EQ(MStrView(OidArrayGet(trail, 0)), "First notice");
  EXPECT_EQ(MStrView(OidArrayGet(trail, 1)), "Second");
  ObjectRelease(font);
  // A count of 0 makes no list; later comments stay comments.
  font = Read("% Notices 0\n%41\n" + Type1Program(glyphs));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(TagDictGet(font, tag::NoticeTrail), nullptr);
  ObjectRelease(font);
  // "%StemSnapH": everything up to /BlueScale is dropped.
  font = Read(Type1Program(glyphs, "/StdHW [80] def\n%StemSnapH\n/StemSnapH [80 90] def /StdHW [70] def /BlueScale 0.04 def"));
  ASSERT_NE(font, nullptr);
  Obj h = TagDictGet(font, tag::UserStemSnapH);
  ASSERT_NE(h, nullptr);
  // The first StdHW, 80, lies before the comment and survives. Had the dropped stretch been read,
  // its StdHW of 70 or the 90 from StemSnapH would show up in these two slots.
  EXPECT_EQ(GetField<Fixed>(ArrayElementAt(h, 0), 0), FixedFromInt(80));
  EXPECT_EQ(GetField<Fixed>(ArrayElementAt(h, 1), 0), 0);
  ObjectRelease(font);
}

TEST_F(FontReadTest, TheOutlineChoiceComesOncePerRead) {
  FailFrame frame;
  int asked = 0;
  PSReadChoices choices;
  choices.chooseOutlines = [&] {
    ++asked;
    return 1;
  };
  SetPSReadChoices(choices);
  const std::string glyphs = Glyph("A", "0 500 hsbw 0 0 rmoveto 0 100 rlineto closepath endchar");
  // The program keeps the answer: /Low when the default matrix is 25/6.
  const std::string head =
      "/Scale matrix defaultmatrix 0 get def 0 1 999 { pop matrix defaultmatrix pop } for\n";
  Obj font = Read(head + Type1Program(glyphs));
  ASSERT_NE(font, nullptr);
  // The head asks for the default matrix 1,001 times, once for /Scale and 1,000 times in the loop,
  // yet the choice is requested a single time.
  EXPECT_EQ(asked, 1);
  ObjectRelease(font);
  // Cancel ends the read with the user's cancel.
  choices.chooseOutlines = [] { return 0; };
  SetPSReadChoices(choices);
  CaughtFailure f;
  font = Read(head + Type1Program(glyphs), &f);
  EXPECT_EQ(font, nullptr);
  // Cancelling is told apart from a bad font by the code 0 together with the value 0x10000. The
  // read must still undo its graphics saves on this way out.
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.value, 0x10000);
  EXPECT_EQ(MGSaveDepth(), 0);
}

TEST_F(FontReadTest, EncodingsSeacCodesAndNumberedGlyphs) {
  FailFrame frame;
  // "A" at 193 only (a later index wins over 65); seac's standard 65 maps there.
  const std::string encoding =
      "256 array 0 1 255 { 1 index exch /.notdef put } for dup 65 /A put dup 193 /A put dup 194 /acute put";
  const std::string glyphs = Glyph("A", "0 500 hsbw 0 0 rmoveto 0 100 rlineto 100 0 rlineto closepath endchar") +
                             Glyph("acute", "0 300 hsbw 0 0 rmoveto 0 50 rlineto closepath endchar") +
                             Glyph("Aacute", "0 500 hsbw 0 100 50 65 194 seac") +
                             Glyph("Odd", "0 500 hsbw 0 0 0 65 70 seac") +
                             Glyph("c300", "0 100 hsbw") + Glyph(".notdef", "0 250 hsbw");
  Obj font = Read(Type1Program(glyphs, "", encoding));
  ASSERT_NE(font, nullptr);
  Obj chars = TagDictGet(font, tag::chars);
  // A glyph is filed under one code, so with 193 chosen for "A" nothing is left at 65.
  EXPECT_EQ(LODictGet(chars, 65), nullptr);
  ASSERT_NE(LODictGet(chars, 193), nullptr);
  ASSERT_NE(LODictGet(chars, 0), nullptr);
  // Unencoded glyphs from 256 on, in a Type 1 font c300 included.
  std::vector<int32_t> components;
  int32_t unencoded = 0;
  for (int32_t code = 256; code < 262; ++code) {
    Obj ch = LODictGet(chars, code);
    if (!ch) continue;
    ++unencoded;
    const std::vector<int32_t> c = Components(ch);
    // Of the unencoded glyphs, Aacute is the one with two components. Its seac names the standard
    // codes 65 and 194, which are translated by glyph name into this font's codes 193 and 194.
    if (c.size() == 2) components = c;
    if (c.size() == 1) EXPECT_EQ(c[0], 193);  // "Odd": its accent (standard 70, "F") is not in the font
  }
  EXPECT_EQ(unencoded, 3);
  EXPECT_EQ(components, (std::vector<int32_t>{193, 194}));
  // Aacute, Odd and c300 take codes from 256 up, so the highest is at least 258 and maxChars, one
  // past it, at least 259.
  EXPECT_GE(TagDictGetLong(font, tag::maxChars), 259);
  Obj encodingTag = TagDictGet(font, tag::Encoding);
  EXPECT_EQ(MStrView(ObjectKeyOrSelf(PsOpGet(encodingTag, 193))), "A");
  ObjectRelease(font);
}

TEST_F(FontReadTest, MatricesMetricsAndBlendedZones) {
  FailFrame frame;
  const std::string glyphs = Glyph("A", "0 500 hsbw 0 0 rmoveto 0 100 rlineto 100 0 rlineto closepath endchar");
  // The em is the inverse of the matrix scale: 1 / 0.001 = 1000 and 1 / 0.00048828125 = 2048.
  // Without a descent it follows from the em, 1000 - 750 = 250. A negative vertical scale still
  // gives a positive em.
  struct Case {
    const char* matrix;
    const char* info;
    int32_t em, ascent, descent;
  } cases[] = {
      {"[0.001 0 0 0.001 0 0]", "/ascent 750 def /descent 250 def", 1000, 750, 250},
      {"[0.001 0 0 0.001 0 0]", "/ascent 750 def /em 1000 def", 1000, 750, 250},
      {"[0.00048828125 0 0 0.00048828125 0 0]", "/ascent 1638 def /descent 410 def", 2048, 1638, 410},
      {"[0.001 0 0 -0.001 0 0]", "/ascent 800 def /descent 200 def", 1000, 800, 200},
  };
  for (const Case& c : cases) {
    std::string program = Type1Program(glyphs, "", "StandardEncoding", "", c.info);
    program.replace(program.find("[0.001 0 0 0.001 0 0]"), 21, c.matrix);
    Obj font = Read(program);
    ASSERT_NE(font, nullptr) << c.matrix;
    EXPECT_EQ(TagDictGetLong(font, tag::em), c.em) << c.matrix;
    EXPECT_EQ(TagDictGetLong(font, tag::ascent), c.ascent) << c.matrix;
    EXPECT_EQ(TagDictGetLong(font, tag::descent), c.descent) << c.matrix;
    ObjectRelease(font);
  }
  // A two-master font at 0.25/0.75: BlueValues blended per value.
  const std::string mm = "/WeightVector [0.25 0.75] def\n";
  std::string program = Type1Program(glyphs, "/BlueValues [[-20 -10] [0 0] [700 720] [710 730]] def");
  // Inserting before /FontName puts the definition inside the font dictionary, which "12 dict
  // begin" has opened by then.
  program.insert(program.find("/FontName"), mm);
  Obj font = Read(program);
  ASSERT_NE(font, nullptr);
  Obj zones = TagDictGet(font, tag::yZones);
  ASSERT_NE(zones, nullptr);
  ASSERT_EQ(BlueZoneCount(zones), 2);
  // Each inner array holds one value for both masters, and the blended values pair up into zones:
  // -20 x 0.25 - 10 x 0.75 = -12.5 with 0, and 700 x 0.25 + 720 x 0.75 = 715 with 710 x 0.25 + 730
  // x 0.75 = 725.
  EXPECT_EQ(BlueZoneAt(zones, 0).bottom, -FixedFromInt(25) / 2);
  EXPECT_EQ(BlueZoneAt(zones, 0).top, 0);
  EXPECT_EQ(BlueZoneAt(zones, 0).kind, kZoneBaseline);
  EXPECT_EQ(BlueZoneAt(zones, 1).bottom, FixedFromInt(715));
  EXPECT_EQ(BlueZoneAt(zones, 1).top, FixedFromInt(725));
  ObjectRelease(font);
  // StdHW [80] and StemSnapH [80 95 110]: [80, 95].
  font = Read(Type1Program(glyphs, "/StdHW [80] def /StemSnapH [80 95 110] def"));
  ASSERT_NE(font, nullptr);
  Obj h = TagDictGet(font, tag::UserStemSnapH);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetField<Fixed>(ArrayElementAt(h, 1), 0), FixedFromInt(95));
  ObjectRelease(font);
}

TEST_F(FontReadTest, BadFontsOpenNothing) {
  FailFrame frame;
  const std::string glyphs = Glyph("A", "0 500 hsbw 0 0 rmoveto 0 100 rlineto closepath endchar");
  // One hundred errors are enough to end the read. The case with 99 names further down marks the
  // other side of that limit.
  std::string undefined;
  for (int i = 0; i < 100; ++i) undefined += "nosuchname" + std::to_string(i) + "\n";
  std::string pfb = Bytes({0x80, 1, 10, 0, 0, 0}) + "%!PS-Adobe";  // a segment shorter than it says
  std::string hugeMatrix = Type1Program(glyphs);
  hugeMatrix.replace(hugeMatrix.find("[0.001 0 0 0.001 0 0]"), 21, "[1e15 0 0 1e15 0 0]");
  std::string zeroMatrix = Type1Program(glyphs);
  zeroMatrix.replace(zeroMatrix.find("[0.001 0 0 0.001 0 0]"), 21, "[0 0 0 0 0 0]");
  std::string noType = Type1Program(glyphs);
  noType.replace(noType.find("/FontType 1 def"), 15, "");
  std::string noCharStrings = Type1Program(glyphs);
  // This renames the definition, while the later "CharStrings begin" keeps the old name and finds
  // nothing under it.
  noCharStrings.replace(noCharStrings.find("/CharStrings"), 12, "/Glyphs");
  std::string tooManyMasters = Type1Program(glyphs);
  tooManyMasters.insert(tooManyMasters.find("/FontName"), "/WeightVector [1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1] def ");
  const std::string cases[] = {
      Bytes({0, 1, 0, 0, 0, 10}),  // TrueType
      pfb,
      Bytes({0x80, 3}),            // an end segment at once
      undefined,
      hugeMatrix,
      zeroMatrix,
      noType,
      noCharStrings,
      tooManyMasters,
      "KipMetricsFile\n" + Type1Program(glyphs),
      "",
  };
  int index = 0;
  for (const std::string& bytes : cases) {
    CaughtFailure f;
    Obj font = Read(bytes, &f);
    EXPECT_EQ(font, nullptr) << index;
    // TrueType data, at index 0, is declined with null and no failure. The other inputs, the empty
    // one included, fail as an unknown format.
    if (index > 0) EXPECT_EQ(f.code, kFailUnknownFormat) << index;
    if (index == 0) EXPECT_FALSE(f.failed);
    ObjectRelease(font);
    // Checked after each input, so a failed read cannot leave saves behind for the next one.
    EXPECT_EQ(MGSaveDepth(), 0);
    ++index;
  }
  // 99 undefined names and a font after them: the font is read.
  std::string ninetyNine;
  for (int i = 0; i < 99; ++i) ninetyNine += "nosuchname\n";
  Obj font = Read(ninetyNine + Type1Program(glyphs));
  EXPECT_NE(font, nullptr);
  ObjectRelease(font);
  // A glyph that fails is dropped and logged; the font opens.
  font = Read(Type1Program(glyphs + Glyph("B", "0 500 hsbw 10 10 rlineto")));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(LODictGet(TagDictGet(font, tag::chars), 'B'), nullptr);
  EXPECT_EQ(PSFontReadTakeLog().size(), 1u);
  ObjectRelease(font);
}

TEST_F(FontReadTest, ComponentCyclesAndEndcharInSubroutines) {
  FailFrame frame;
  // A and B each built on the other: the components go, the font opens.
  const std::string glyphs = Glyph("A", "0 500 hsbw 0 0 0 66 194 seac") + Glyph("B", "0 500 hsbw 0 0 0 65 194 seac") +
                             Glyph("acute", "0 300 hsbw 0 0 rmoveto 0 50 rlineto closepath endchar");
  Obj font = Read(Type1Program(glyphs));
  ASSERT_NE(font, nullptr);
  Obj chars = TagDictGet(font, tag::chars);
  // Untouched, A and B would have two components each, four together. Fewer than four means that
  // at least one of them lost its components; the test leaves open which.
  const size_t left = Components(LODictGet(chars, 'A')).size() + Components(LODictGet(chars, 'B')).size();
  EXPECT_LT(left, 4u);
  EXPECT_FALSE(PSFontReadTakeLog().empty());
  ObjectRelease(font);
  // endchar inside a subroutine ends the glyph.
  const std::string subrs = "/Subrs 1 array dup 0 " + Hex(Charstring("0 0 rmoveto 0 10 rlineto closepath endchar")) + " put def";
  // The second contour at x 50 follows the call. It would appear in the outline if endchar merely
  // returned from the subroutine.
  font = Read(Type1Program(Glyph("A", "0 500 hsbw 0 callsubr 50 0 rmoveto 0 10 rlineto closepath"), subrs));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Outline(LODictGet(TagDictGet(font, tag::chars), 'A')), "L 0.00 0.00;L 0.00 10.00");
  ObjectRelease(font);
}

TEST_F(FontReadTest, LegacyType3FontsThroughTheReader) {
  FailFrame frame;
  // A generation-4 font: c300 placed at 300, c65 over an encoded A dropped.
  const std::string program =
      "10 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontName /Old def\n"
      "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for Encoding 65 /A put\n"
      "/BuildChar [/Kip4.0 0] def\n"
      "/CharStrings 5 dict def CharStrings begin\n"
      "/A " + Hex(Bytes({110, 110, 233, 120, 100, 234, 252, 134, 228, 248})) + " def\n"
      "/c300 " + Hex(Bytes({134, 228, 248})) + " def\n"
      "/c65 " + Hex(Bytes({134, 228, 248})) + " def\n"
      "end currentdict end /Old exch definefont pop\n";
  Obj font = Read(program);
  ASSERT_NE(font, nullptr);
  Obj chars = TagDictGet(font, tag::chars);
  ASSERT_NE(LODictGet(chars, 65), nullptr);
  EXPECT_NE(LODictGet(chars, 300), nullptr);
  EXPECT_EQ(Send<sel::DictGetCount_t>(chars), 2);
  EXPECT_EQ(TagDictGetMReal(LODictGet(chars, 65), tag::width), FixedFromInt(1234));
  // One past the highest code in use, 300.
  EXPECT_EQ(TagDictGetLong(font, tag::maxChars), 301);
  ObjectRelease(font);
  // c65534 takes the last code below 0xFFFF: the cursor for the unnamed
  // glyph finds no free code, drops it and logs it once; c99999999 is no
  // code at all (dropped in this generation).
  std::string crowded = program;
  crowded.replace(crowded.find("/c300"), 5, "/c65534");
  // The insertion point is just before the "end" that closes CharStrings, so both new entries
  // belong to that dictionary.
  crowded.insert(crowded.find("end currentdict"), "/x " + Hex(Bytes({134, 228, 248})) + " def /c99999999 " +
                                                      Hex(Bytes({134, 228, 248})) + " def\n");
  PSFontReadTakeLog();
  font = Read(crowded);
  ASSERT_NE(font, nullptr);
  chars = TagDictGet(font, tag::chars);
  EXPECT_NE(LODictGet(chars, 65534), nullptr);
  // What remains is A and c65534. The unnamed glyph /x, c65 and c99999999 are gone, and the single
  // log line checked below belongs to /x, so the other two are dropped without an entry.
  EXPECT_EQ(Send<sel::DictGetCount_t>(chars), 2);
  const std::vector<std::string> log = PSFontReadTakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("no free code"), std::string::npos);
  ObjectRelease(font);
}

TEST_F(FontReadTest, LongNamesAndLenIV) {
  FailFrame frame;
  const std::string longName(10000, 'n');
  Obj font = Read(Type1Program(Glyph(longName, "0 500 hsbw 0 0 rmoveto 0 100 rlineto closepath endchar")));
  ASSERT_NE(font, nullptr);
  // The name is in no slot of StandardEncoding, so the glyph gets the first unencoded code, 256,
  // and its 10,000 characters must come through the scanner intact.
  EXPECT_NE(LODictGet(TagDictGet(font, tag::chars), 256), nullptr);
  ObjectRelease(font);
  // lenIV 10,000 leaves every program empty: the glyphs are there, blank.
  std::string program = Type1Program(Glyph("A", "0 500 hsbw 0 0 rmoveto 0 100 rlineto closepath endchar"));
  program.replace(program.find("/lenIV -1"), 9, "/lenIV 10000");
  font = Read(program);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Outline(LODictGet(TagDictGet(font, tag::chars), 'A')), "");
  ObjectRelease(font);
}

}  // namespace
}  // namespace kip
