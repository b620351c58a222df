// The reader's layers on their own: tokens, numbers, strings and arrays;
// eexec in its forms; the charstring interpreter on hand-made charstrings;
// and bad input of every layer (rejected or the glyph dropped, never a
// crash).
#include <gtest/gtest.h>

#include "t1_assembled.h"

namespace eng {
namespace {

namespace t1_reader_test {
using namespace t1test;

// A reader over text in memory (the stream outlives the reader).
struct TextReader {
  explicit TextReader(const std::string& text)
      : bytes(text.begin(), text.end()),
        stream(bytes.data(), static_cast<int64_t>(bytes.size())),
        reader(&stream) {}
  std::vector<uint8_t> bytes;
  TTF_FILE_RAM stream;
  T1READER reader;
};

std::vector<std::string> Tokens(const std::string& text) {
  TextReader r(text);
  std::vector<std::string> out;
  std::string t;
  while (r.reader.NextToken(&t)) out.push_back(t);
  return out;
}

TEST(T1Tokens, Delimiters) {
  EXPECT_EQ(Tokens("/Name{1 2}"), (std::vector<std::string>{"/Name", "{", "1", "2", "}"}));
  EXPECT_EQ(Tokens("[10 20]def"), (std::vector<std::string>{"[", "10", "20", "]", "def"}));
  EXPECT_EQ(Tokens("%!PS-AdobeFont-1.0: X 1.0\r\n/a/b"),
            (std::vector<std::string>{"%!PS-AdobeFont-1.0: X 1.0", "/a", "/b"}));
  // Bytes of 0x80 and above between tokens count as white space.
  EXPECT_EQ(Tokens("a \x80\xff b"), (std::vector<std::string>{"a", "b"}));
}

TEST(T1Tokens, LongTokensAreCut) {
  const std::string big(100 * 1024, 'x');
  const std::vector<std::string> t = Tokens(big + " end");
  ASSERT_EQ(t.size(), 27u);  // 100 KB in pieces of 4,095, then "end"
  EXPECT_EQ(t[0].size(), 4095u);
  EXPECT_EQ(t.back(), "end");
}

TEST(T1Tokens, Numbers) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : {Case{"8#777", 511}, Case{"16#FF", 255}, Case{"16#000", 0}, Case{"2#101", 5},
                        Case{"010", 10}, Case{"-12", -12}, Case{"+3", 3}, Case{"0.5", 0.5}, Case{"1e2", 100}}) {
    double v = -1;
    EXPECT_TRUE(T1READER::ParseNumber(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  for (const char* bad : {"def", "", "16#", "99#1", "#5", "1#0"}) {
    double v;
    EXPECT_FALSE(T1READER::ParseNumber(bad, &v)) << bad;
  }
  TextReader r("010 16#10 true False maybe (a (b) \x01" "c\\)");
  EXPECT_EQ(r.reader.ReadInteger(), 10);
  EXPECT_EQ(r.reader.ReadInteger(), 16);
  EXPECT_EQ(r.reader.ReadBoolean(), 1);
  EXPECT_EQ(r.reader.ReadBoolean(), 0);
  EXPECT_EQ(r.reader.ReadBoolean(), 0);
  EXPECT_EQ(r.reader.Error(), kT1BadBoolean);
  std::string s;
  EXPECT_EQ(r.reader.ReadString(&s), 1);
  // "\)" is an escaped parenthesis: the string runs on to the end.
  EXPECT_EQ(s, "a (b)  c)");
  TextReader e("(x\\051y\\\\z\\nq\\\r\nw\\(\\7)");
  EXPECT_EQ(e.reader.ReadString(&s), 1);
  EXPECT_EQ(s, "x)y\\z qw( ");
}

TEST(T1Tokens, Arrays) {
  std::vector<double> v;
  int counts[16];
  {
    TextReader r("[[1 2][3 4][5 6]] [1 2 3] {7 8} x");
    ASSERT_EQ(r.reader.ReadRealArray(&v, counts), 1);
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(r.reader.ReadRealArray(&v, counts), 1);
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 0);
    std::vector<int32_t> ints;
    ASSERT_EQ(r.reader.ReadIntArray(&ints, counts), 1);
    EXPECT_EQ(ints, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(r.reader.ReadRealArray(&v, counts), 0);  // "x" opens no array
  }
  // 17 levels and 10,000 numbers are refused; reading stays in step.
  const std::string deep = std::string(17, '[') + "1" + std::string(17, ']') + " after";
  std::string many = "[";
  for (int i = 0; i < 10000; ++i) many += "1 ";
  many += "] after";
  for (const std::string& text : {deep, many}) {
    TextReader r(text);
    EXPECT_EQ(r.reader.ReadRealArray(&v, counts), 0);
    EXPECT_TRUE(v.empty());
    std::string t;
    ASSERT_TRUE(r.reader.NextToken(&t));
    EXPECT_EQ(t, "after");
  }
  // 16 levels are read.
  TextReader ok(std::string(16, '[') + "1" + std::string(16, ']'));
  EXPECT_EQ(ok.reader.ReadRealArray(&v, counts), 1);
  EXPECT_EQ(v.size(), 1u);
}

TEST(T1Eexec, DecryptionStep) {
  // The published example: the first plain byte of "eexec" data encrypted
  // from key 55665 and decrypted back.
  uint16_t enc = 55665;
  uint8_t plain[] = {'a', 'd', 'b', 'e', 0x00, 0xFF};
  uint8_t cipher[6];
  for (int i = 0; i < 6; ++i) {
    cipher[i] = static_cast<uint8_t>(plain[i] ^ (enc >> 8));
    enc = static_cast<uint16_t>((uint32_t{cipher[i]} + enc) * 52845u + 22719u);
  }
  uint16_t key = 55665;
  T1READER::DecryptBytes(cipher, 6, &key);
  EXPECT_EQ(0, std::memcmp(cipher, plain, 6));
  EXPECT_EQ(key, enc);
}

TEST(T1Eexec, PlainTextMarkerAndPeek) {
  // The four leading bytes decrypt to "adbe": the rest of that line is
  // skipped and the program goes on in plain text.
  uint16_t key = 55665;
  std::string marker;
  for (char c : std::string("adbe")) {
    const uint8_t cipher = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ (key >> 8));
    key = static_cast<uint16_t>((uint32_t{cipher} + key) * 52845u + 22719u);
    marker += static_cast<char>(cipher);
  }
  const std::string text =
      "%!PS-AdobeFont-1.0: Plain 1\n/FontInfo 2 dict dup begin /FullName (P) def end def\n/FontName /Plain def\n"
      "currentfile eexec\n" + marker + " rest of the line\n/Private 2 dict dup begin /lenIV -1 def\n/Subrs 0 array\n"
      "/CharStrings 0 dict dup begin\nend\nend\nmark currentfile closefile\ncleartomark\n";
  TextReader peek(text);
  std::string name;
  EXPECT_EQ(peek.reader.PeekFontName(&name), 1);
  EXPECT_EQ(name, "/Plain");
  ReadResult r = ReadText(text);
  EXPECT_EQ(r.result, 1) << r.error;
  ASSERT_NE(r.font, nullptr);
  EXPECT_EQ(Text(r.font->info.fontName), "Plain");
  EXPECT_EQ(r.font->GlyphCount(), 0);
}

// --- the interpreter ----------------------------------------------------------------

// Charstring bytes: numbers in the int32 range, operators marked by Op
// (one byte) and Esc (12 and an escape byte).
constexpr int64_t kOpMark = int64_t{1} << 40;
constexpr int64_t kEscMark = int64_t{1} << 41;
constexpr int64_t Op(int op) { return kOpMark + op; }
constexpr int64_t Esc(int op) { return kEscMark + op; }

std::vector<uint8_t> Cs(std::vector<int64_t> program) {
  std::vector<uint8_t> out;
  for (int64_t v : program) {
    if (v >= kEscMark) {
      out.push_back(12);
      out.push_back(static_cast<uint8_t>(v - kEscMark));
    } else if (v >= kOpMark) {
      out.push_back(static_cast<uint8_t>(v - kOpMark));
    } else if (v >= -107 && v <= 107) {
      out.push_back(static_cast<uint8_t>(v + 139));
    } else {
      out.push_back(255);
      const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
      for (int sh = 24; sh >= 0; sh -= 8) out.push_back(static_cast<uint8_t>(u >> sh));
    }
  }
  return out;
}

struct Interpreter {
  Interpreter() : stream(const_cast<uint8_t*>(kNothing), 1), reader(&stream) { reader.SetLenIV(0); }
  int Build(const std::vector<uint8_t>& cs, int masters = 1) {
    GLYPH* g = nullptr;
    const int ok = reader.BuildGlyph(cs.data(), static_cast<int64_t>(cs.size()), 0, masters, &g);
    glyph.reset(g);
    return ok;
  }
  static constexpr uint8_t kNothing[1] = {0};
  TTF_FILE_RAM stream;
  T1READER reader;
  std::unique_ptr<GLYPH> glyph;
};

TEST(T1Interpreter, Operators) {
  Interpreter in;
  ASSERT_EQ(in.Build(Cs({10, 500, Op(13), Op(14)})), 1);
  EXPECT_EQ(in.glyph->Metrics(0).x, 500);
  EXPECT_EQ(in.glyph->Count(), 0);
  // div: 7 / 2 = 4, -7 / 2 = -3.
  ASSERT_EQ(in.Build(Cs({7, 2, Esc(12), -7, 2, Esc(12), Op(13), Op(14)})), 1);
  EXPECT_EQ(in.glyph->Metrics(0).x, -3);
  EXPECT_EQ(in.reader.GlyphInfo()[0].sbx[0], 4);
  // sbw, then a curve by vhcurveto and hvcurveto.
  ASSERT_EQ(in.Build(Cs({5, 6, 700, 0, Esc(7), 10, 20, 30, 40, Op(30), 1, 2, 3, 4, Op(31), Op(14)})), 1);
  // The first curve opens the contour: a move node at its end.
  EXPECT_EQ(Segments(*in.glyph), "M 65 46;C 66 46 68 49 68 53");
}

TEST(T1Interpreter, TwoMasterBlend) {
  Interpreter in;
  // 0, then 100 and its delta 10 blended by othersubr 14, then hsbw.
  ASSERT_EQ(in.Build(Cs({0, 100, 10, 2, 14, Esc(16), Op(13), Op(14)}), 2), 1);
  EXPECT_EQ(in.glyph->Metrics(0).x, 100);
  EXPECT_EQ(in.glyph->Metrics(1).x, 110);
  // A blend whose argument count is not k × masters.
  EXPECT_EQ(in.Build(Cs({0, 100, 10, 3, 14, Esc(16), Op(13)}), 2), 0);
  EXPECT_EQ(in.reader.CharstringError(), kCsBadBlend);
  // Four masters: one value and its three deltas (othersubr 14).
  ASSERT_EQ(in.Build(Cs({0, 10, 1, 2, 3, 4, 14, Esc(16), Op(13), Op(14)}), 4), 1);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(in.glyph->Metrics(m).x, 10 + m);
}

TEST(T1Interpreter, BadCharstrings) {
  Interpreter in;
  // Subroutine 0 calls itself; subroutine 1 returns.
  const std::vector<uint8_t> self = Cs({0, Op(10), Op(11)});
  in.reader.SetSubr(0, self.data(), static_cast<int64_t>(self.size()));
  struct Case {
    const char* what;
    std::vector<uint8_t> cs;
    int masters;
    int error;
  };
  std::vector<int64_t> many;
  for (int i = 0; i < 25; ++i) many.push_back(i);
  const std::vector<uint8_t> manyBytes = Cs(many);
  const Case cases[] = {
      {"recursion", Cs({0, Op(10)}), 1, kCsSubrDepth},
      {"undefined subr", Cs({7, Op(10)}), 1, kCsUndefinedSubr},
      {"negative subr", Cs({-1, Op(10)}), 1, kCsUndefinedSubr},
      {"25 operands", manyBytes, 1, kCsStackOverflow},
      {"div by 0", Cs({1, 0, Esc(12)}), 1, kCsDivideByZero},
      {"-2^31 / -1", Cs({INT32_MIN, -1, Esc(12), 0, Op(13)}), 1, kCsRange},
      {"too few operands", Cs({1, Op(8)}), 1, kCsStackUnderflow},
      {"bad operator", Cs({Op(2)}), 1, kCsBadOperator},
      {"beyond 32767", Cs({30000, 0, Op(21), 30000, 0, Op(5)}), 1, kCsRange},
      {"wide hint", Cs({0, 40000, Op(1)}), 1, kCsRange},
      {"blend count", Cs({1, 2, 3, 4, 4, 15, Esc(16)}), 4, kCsBadBlend},
      {"blend short", Cs({1, 2, 24, 18, Esc(16)}), 4, kCsStackUnderflow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in.Build(c.cs, c.masters), 0) << c.what;
    EXPECT_EQ(in.reader.CharstringError(), c.error) << c.what;
    EXPECT_EQ(in.glyph, nullptr) << c.what;
  }
  // Truncated numbers end the charstring quietly.
  EXPECT_EQ(in.Build({255, 0, 0}), 1);
  EXPECT_EQ(in.Build({12}), 1);
}

// --- bad fonts --------------------------------------------------------------------------

std::vector<uint8_t> Pfb(std::initializer_list<std::pair<int, std::string>> segments) {
  std::vector<uint8_t> out;
  for (const auto& [type, data] : segments) {
    out.push_back(0x80);
    out.push_back(static_cast<uint8_t>(type));
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(n >> s));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

TEST(T1BadInput, Segments) {
  const std::string head = "%!PS-AdobeFont-1.0: X\n/FontName /X def\ncurrentfile eexec\n";
  // A length past the file.
  std::vector<uint8_t> past = Pfb({{1, head}});
  past[2] = 0xFF;
  past[5] = 0x7F;
  ReadResult r = ReadBytes(past);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.font, nullptr);
  // An early end segment, an unknown one, and a truncated header.
  std::vector<uint8_t> truncated = Pfb({{1, head}});
  truncated.push_back(0x80);
  for (const auto& bytes : {Pfb({{1, head}, {3, ""}}), Pfb({{1, head}, {5, "x"}}), truncated}) {
    ReadResult bad = ReadBytes(bytes);
    EXPECT_EQ(bad.result, 0);
    EXPECT_EQ(bad.font, nullptr);
  }
  // No eexec, and nothing at all.
  EXPECT_EQ(ReadText("%!PS-AdobeFont-1.0: X\n/FontName /X def\n").font, nullptr);
  EXPECT_EQ(ReadText("").font, nullptr);
  ReadResult missing = ReadPath("/nonexistent/font.pfb");
  EXPECT_EQ(missing.result, 0);
  EXPECT_EQ(missing.font, nullptr);
  // Hexadecimal eexec data with a byte of 0x80 or above.
  ReadResult hex = ReadText(head + "a1b2c3d4e5\x90\x91");
  EXPECT_EQ(hex.result, 0);
  EXPECT_EQ(hex.error, kT1BadHex);
}

FontText SmallFont() {
  FontText f;
  f.subrs = StandardSubrs();
  f.glyphs = {{".notdef", "0 500 hsbw endchar"}, {"a", "0 500 hsbw 0 0 rmoveto 10 0 rlineto endchar"}};
  return f;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(T1BadInput, CountsAndLengths) {
  std::string tool;
  KIP_REQUIRE_TOOL(tool, "t1asm");
  const std::string text = SmallFont().Build();
  struct Case {
    std::string from, to;
    int glyphs;
  };
  const Case cases[] = {
      {"/Subrs 5 array", "/Subrs 2147483648 array", 2},
      {"/Subrs 5 array", "/Subrs -1 array", 0},
      {"/CharStrings 2 dict", "/CharStrings 2147483648 dict", 2},
      {"/CharStrings 2 dict", "/CharStrings -5 dict", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ReadResult r = ReadBytes(Assemble(Replace(text, c.from, c.to), false));
    ASSERT_NE(r.font, nullptr);
    EXPECT_EQ(r.font->GlyphCount(), c.glyphs);
  }
  // A charstring length past the input: the font keeps the glyphs before.
  std::vector<uint8_t> bytes = Assemble(text, true);
  std::string pfa(bytes.begin(), bytes.end());
  ReadResult plain = ReadText(pfa);
  ASSERT_EQ(plain.result, 1);
  // Cut the hexadecimal part short: the input ends before cleartomark.
  const size_t zeros = pfa.find("0000000000000000");
  ASSERT_NE(zeros, std::string::npos);
  ReadResult cut = ReadText(pfa.substr(0, zeros - 420));
  EXPECT_EQ(cut.result, 0);
  EXPECT_EQ(cut.font, nullptr);
}

TEST(T1BadInput, CancelFromTheProgressCallback) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.pfb");
  int calls = 0;
  int64_t total = 0;
  T1READER reader(path.c_str());
  FONT* font = nullptr;
  const int result = reader.ReadFont(
      &font,
      [&](int kind, int64_t value, int64_t size) {
        if (kind == 2) total = size;
        if (kind == 1) ++calls;
        return kind == 1 && value >= 20000 ? 1 : 0;
      },
      0);
  std::unique_ptr<FONT> owned(font);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(reader.Error(), kT1Cancelled);
  EXPECT_GT(total, 100000);
  EXPECT_GE(calls, 19);
}

}  // namespace t1_reader_test
}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The fuzz seeds are whole fonts in each form (so the fuzzer starts from
// deep paths).
TEST(T1Seeds, EveryFormReads) {
  for (const char* name : {"NimbusSans-Regular", "StandardSymbolsPS"}) {
    for (const char* ext : {".pfb", ".pfa", ".t1"}) {
      const std::string path = std::string(KIP_SOURCE_DIR) + "/fuzz/t1_reader/seeds/" + name + ext;
      t1test::ReadResult r = t1test::ReadPath(path);
      EXPECT_EQ(r.result, 1) << path;
      ASSERT_NE(r.font, nullptr) << path;
      EXPECT_GE(r.font->GlyphCount(), 9) << path;
    }
  }
}

}  // namespace
}  // namespace eng
