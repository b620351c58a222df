// The PostScript-like token scanner.
#include "kip/runtime/pslex.h"

#include <string>
#include <utility>
#include <vector>

#include "kip/runtime/stream_text.h"
#include "stream_test_util.h"

namespace kip {
namespace {

using testing::FailureOf;
using testing::kNoFailure;
using testing::NewHeap;

using Tok = std::pair<int, std::string>;
using Toks = std::vector<Tok>;

// Exercises the token scanner by gathering what it reports as pairs of kind and text. The fixture
// installs Collect with the address of toks_ as its client value; text then arrives either from a
// stream through Analyze or in blocks written to the scanner itself, and the gathered list is
// compared. Texts are copied by length, so zero bytes survive. One scanner serves a whole test, so
// each scan also shows that the one before it left it usable.
void Collect(PSToken* token, intptr_t client) {
  reinterpret_cast<Toks*>(client)->emplace_back(token->kind, std::string(token->text, token->length));
}

class PSLexTest : public testing::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    lex_ = NewPSLex();
    Send<sel::InitStates_t>(lex_, &Collect, reinterpret_cast<intptr_t>(&toks_));
  }
  void TearDown() override {
    ObjectFree(lex_);
    StreamTest::TearDown();
  }

  // Scans a text from a stream to its end.
  Toks Scan(const std::string& text) {
    toks_.clear();
    Obj heap = NewHeap(text);
    Send<sel::Analyze_t>(lex_, heap);
    ObjectFree(heap);
    return toks_;
  }
  // Returns the failure code of a scan; tokens reported before the failure stay in toks_.
  int16_t ScanFailure(const std::string& text) {
    toks_.clear();
    Obj heap = NewHeap(text);
    const int16_t f = FailureOf([&] { Send<sel::Analyze_t>(lex_, heap); });
    ObjectFree(heap);
    return f;
  }
  void Write(const std::string& bytes) {
    // The count is passed by address and checked afterwards: the scanner must have taken the whole
    // block.
    int32_t n = static_cast<int32_t>(bytes.size());
    StreamWrite(lex_, &n, bytes.data());
    EXPECT_EQ(n, static_cast<int32_t>(bytes.size()));
  }

  Obj lex_ = nullptr;
  Toks toks_;
};

// In the expected lists 1 is an integer, 2 a number with a base, 3 a real, 4 a name, 5 a name
// after a slash, 6 a comment and 7 a string.
TEST_F(PSLexTest, NumbersNamesAndLiterals) {
  EXPECT_EQ(Scan("12 3.5 -7 1e3 16#FF abc /lit\n"),
            (Toks{{1, "12"}, {3, "3.5"}, {1, "-7"}, {3, "1e3"}, {2, "16#FF"}, {4, "abc"}, {5, "lit"}}));
  // Numbers are told by their shape: "1e" has no exponent digits and becomes a name, while "6#z"
  // counts as a number with a base although z is no digit of base 6. Of two slashes only the first
  // is removed.
  EXPECT_EQ(Scan("+ .5 1.e-2 1e 6#z //imm ; a.b"),
            (Toks{{1, "+"}, {3, ".5"}, {3, "1.e-2"}, {4, "1e"}, {2, "6#z"}, {5, "/imm"}, {4, ";"}, {4, "a.b"}}));
}

TEST_F(PSLexTest, BracketsAreTokensOfTheirOwn) {
  EXPECT_EQ(Scan("a[b]{c}"), (Toks{{4, "a"}, {9, "["}, {4, "b"}, {10, "]"}, {11, "{"}, {4, "c"}, {12, "}"}}));
  // A slash with no name after it yields no token.
  EXPECT_EQ(Scan("/[ 1]"), (Toks{{9, "["}, {1, "1"}, {10, "]"}}));
}

TEST_F(PSLexTest, CommentsRunToTheLineEnd) {
  // The token keeps its percent sign but not the line end, for which a single carriage return is
  // enough. A parenthesis inside opens no string, and a percent sign ends the name before it.
  EXPECT_EQ(Scan("% note (x\rname%c2\n"), (Toks{{6, "% note (x"}, {4, "name"}, {6, "%c2"}}));
}

TEST_F(PSLexTest, HexadecimalStrings) {
  EXPECT_EQ(Scan("<48656C6C6F>"), (Toks{{7, "Hello"}}));
  // A missing last digit counts as 0, so "4" becomes 0x40, which is "@".
  EXPECT_EQ(Scan("<4>"), (Toks{{7, "@"}}));
  // Blanks and line ends between digits are skipped, even within a pair: 4 and 8 make "H", 6c
  // makes "l".
  EXPECT_EQ(Scan("< 4 8\r\n6c >x<>"), (Toks{{7, "Hl"}, {4, "x"}, {7, ""}}));
  // "<<" and ">>" of dictionaries are dropped, as is a stray ")".
  EXPECT_EQ(Scan("<< /A 1 >> )"), (Toks{{5, "A"}, {1, "1"}}));
}

TEST_F(PSLexTest, HexadecimalStringLimitsAndBadDigits) {
  const std::string full = "<" + std::string(2 * kPSLexMaxHexBytes, 'a') + ">";
  const Toks toks = Scan(full);
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].second.size(), static_cast<size_t>(kPSLexMaxHexBytes));
  // A single digit over the limit fails, though it is only half a byte.
  EXPECT_EQ(ScanFailure("<" + std::string(2 * kPSLexMaxHexBytes + 1, 'a') + ">"), kFailHexTooLong);
  // A character that does not belong abandons the string as a token of kind 0.
  EXPECT_EQ(Scan("<48G9>"), (Toks{{0, "H"}, {1, "9"}}));
  EXPECT_EQ(ScanFailure("<48"), kFailHexTooLong);  // never closed
  EXPECT_EQ(Scan("ok"), (Toks{{4, "ok"}}));        // usable after a failure
}

TEST_F(PSLexTest, StringsNestAndEscapeAsPostScriptDoes) {
  // Octal escapes traced: \12 is 10, a line feed; \123 is 83, "S", which leaves the 4 as text;
  // \777 is 511, whose low eight bits are 255.
  struct Case {
    const char* text;
    // A string object and not a character pointer, because one value is a single zero byte.
    std::string value;
  } cases[] = {
      {"(a(b)c)", "a(b)c"},
      {"(\\101)", "A"},
      {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
      {"(\\0)", std::string("\0", 1)},
      {"(\\12x)", "\nx"},            // one to three octal digits
      {"(\\1234)", "S4"},            // at most three
      {"(\\777)", "\xFF"},           // the low eight bits
      {"(\\9\\q)", "9q"},            // other characters stand for themselves
      {"(\\(\\)\\\\)", "()\\"},      // escaped parentheses do not nest
      {"(a\\\nb\\\r\nc)", "abc"},    // a backslash joins lines
      {"(x\ny)", "x\ny"},
      {"()", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text), (Toks{{7, c.value}})) << c.text;
  }
  EXPECT_EQ(Scan("abc(d)e"), (Toks{{4, "abc"}, {7, "d"}, {4, "e"}}));
}

TEST_F(PSLexTest, EqualSigns) {
  // The "a" written directly after a sign yields no token of its own, and the last two signs yield
  // one between them.
  EXPECT_EQ(Scan("= == =a 1= ="), (Toks{{13, "="}, {14, "=="}, {13, "="}, {1, "1"}, {13, "="}}));
}

TEST_F(PSLexTest, TheLastTokenIsHandedOverAtTheEnd) {
  // No blank follows the text, so the end of the input has to complete the token.
  EXPECT_EQ(Scan("moveto"), (Toks{{4, "moveto"}}));
  EXPECT_EQ(Scan("1 2.5"), (Toks{{1, "1"}, {3, "2.5"}}));
  EXPECT_EQ(Scan("/name"), (Toks{{5, "name"}}));
  EXPECT_EQ(Scan("%tail"), (Toks{{6, "%tail"}}));
  // A string still open is handed over as it stands; an escape cut by the
  // end loses its digits, as one cut by another character does.
  EXPECT_EQ(Scan("(open (nest)"), (Toks{{7, "open (nest)"}}));
  EXPECT_EQ(Scan("(\\12"), (Toks{{7, ""}}));
  EXPECT_EQ(Scan("1 (ab"), (Toks{{1, "1"}, {7, "ab"}}));
  // A hexadecimal string left open is the exception: it fails instead of being handed over.
  EXPECT_EQ(ScanFailure("<41"), kFailHexTooLong);
}

TEST_F(PSLexTest, WrittenBlocksKeepPendingTokensAndStrings) {
  toks_.clear();
  // "ab" could still go on, so only the 12 is reported until the next block brings "c" and a
  // blank.
  Write("12 ab");
  EXPECT_EQ(toks_, (Toks{{1, "12"}}));
  Write("c (str");
  // The block ends inside an escape. Its digits come with the next one, and \051 is 41, a closing
  // parenthesis that belongs to the text and does not end the string. The hexadecimal 41 is split
  // between blocks in the same way.
  Write("ing\\");
  Write("051) <4");
  Write("1> last");
  EXPECT_EQ(toks_, (Toks{{1, "12"}, {4, "abc"}, {7, "string)"}, {7, "A"}}));
  Send<sel::MStreamClose_t>(lex_);  // the end of the input
  EXPECT_EQ(toks_.back(), (Tok{4, "last"}));

  toks_.clear();
  MStreamPrintf(lex_, "%d %s\r", 7, "(x)");  // text printed into the scanner is scanned
  EXPECT_EQ(toks_, (Toks{{1, "7"}, {7, "x"}}));
}

TEST_F(PSLexTest, LongTokensAreWholeOrFailClearly) {
  const std::string name(60000, 'n');
  Toks toks = Scan(name + " x");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0], (Tok{4, name}));
  // The percent sign counts towards the limit, so kPSLexMaxToken - 1 further characters fill it
  // exactly.
  const std::string comment = "%" + std::string(kPSLexMaxToken - 1, 'c');
  toks = Scan(comment + "\n");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].second.size(), static_cast<size_t>(kPSLexMaxToken));

  // Names and strings that grow too long fail with the same code as hexadecimal strings.
  EXPECT_EQ(ScanFailure(std::string(100 * 1024, 'n') + " "), kFailHexTooLong);
  EXPECT_EQ(ScanFailure("(" + std::string(100 * 1024, 's') + ")"), kFailHexTooLong);
}

TEST_F(PSLexTest, ZeroAndHighBytesAreBlanksOutsideStrings) {
  // The length is given because the text holds zero bytes. The literal is split after \xFF since
  // the "c" would otherwise be read as a further hexadecimal digit.
  EXPECT_EQ(Scan(std::string("a\0b\xFF" "c\x80(\0\xFF)", 10)),
            (Toks{{4, "a"}, {4, "b"}, {4, "c"}, {7, std::string("\0\xFF", 2)}}));
}

TEST_F(PSLexTest, FlushToEOLReadsTheRestOfTheLine) {
  // The routine captures nothing and gets only the client value, so the scanner it calls back must
  // travel in this record.
  struct Reader {
    Obj lex;
    Toks toks;
    int ended = 0;
  } reader{lex_, {}, 0};
  Send<sel::InitStates_t>(
      lex_,
      [](PSToken* token, intptr_t client) {
        auto* r = reinterpret_cast<Reader*>(client);
        r->toks.emplace_back(token->kind, std::string(token->text, token->length));
        if (r->toks.back().second == "Comment") {
          // Called while Analyze is still running: the rest of the line is taken from the same
          // input and replaces the text of the current token, and scanning goes on with the next
          // line.
          r->ended = Send<sel::FlushToEOL_t>(r->lex);
          r->toks.emplace_back(0, std::string(token->text, token->length));
        }
      },
      reinterpret_cast<intptr_t>(&reader));
  Obj heap = NewHeap("Comment \t  Copyright (c) \\101\\tx \r\nC 32 ;");
  Send<sel::Analyze_t>(lex_, heap);
  ObjectFree(heap);
  // 13 is the carriage return that ended the line. The leading blanks are gone from the text, the
  // one before the line end stays, and escapes are resolved while parentheses are plain
  // characters.
  EXPECT_EQ(reader.ended, 13);
  EXPECT_EQ(reader.toks, (Toks{{4, "Comment"}, {0, "Copyright (c) A\tx "}, {4, "C"}, {1, "32"}, {4, ";"}}));
}

TEST_F(PSLexTest, RoutinesCanBeReplacedAndTheirFailuresPassThrough) {
  // Static, so that the second routine can reach it without a capture or a client value.
  static Toks second;
  second.clear();
  // Replacing: the first routine installs the second for what follows.
  struct Switch {
    Obj lex;
    Toks first;
  } sw{lex_, {}};
  Send<sel::InitStates_t>(
      lex_,
      [](PSToken* token, intptr_t client) {
        auto* s = reinterpret_cast<Switch*>(client);
        s->first.emplace_back(token->kind, token->text);
        // The change is made during a call and holds from the next token on, so the first routine
        // sees only "one".
        Send<sel::InitStates_t>(
            s->lex, [](PSToken* t, intptr_t) { second.emplace_back(t->kind, t->text); }, 0);
      },
      reinterpret_cast<intptr_t>(&sw));
  Obj heap = NewHeap("one two [three]");
  Send<sel::Analyze_t>(lex_, heap);
  EXPECT_EQ(sw.first, (Toks{{4, "one"}}));
  EXPECT_EQ(second, (Toks{{4, "two"}, {9, "["}, {4, "three"}, {10, "]"}}));

  Send<sel::InitStates_t>(
      lex_, [](PSToken* token, intptr_t) {
        if (token->kind == kTokInteger) RaiseFailure(12345, 7);
      },
      0);
  Send<sel::MStreamSetPosition_t>(heap, 0);
  // Overwrites the first six bytes, and the position is set back again so that the scan starts at
  // "a". The integer 1 then triggers the failure.
  int32_t n = 6;
  StreamWrite(heap, &n, "a 1 b ");
  Send<sel::MStreamSetPosition_t>(heap, 0);
  const CaughtFailure f = CatchFailure([&] { Send<sel::Analyze_t>(lex_, heap); });
  // Code and value must come out of Analyze just as the routine raised them.
  EXPECT_EQ(f.code, 12345);
  EXPECT_EQ(f.value, 7);
  ObjectFree(heap);
}

TEST_F(PSLexTest, CloneScansOnIndependently) {
  toks_.clear();
  Write("ab");
  // Taken while "ab" is pending, so both scanners finish it in their own way. The copy keeps the
  // routine and its client value too, which is why both tokens land in toks_.
  Obj copy = Send<sel::Clone_t>(lex_);
  Write("c ");
  int32_t n = 2;
  StreamWrite(copy, &n, "d ");
  EXPECT_EQ(toks_, (Toks{{4, "abc"}, {4, "abd"}}));
  ObjectFree(copy);
}

}  // namespace
}  // namespace kip
