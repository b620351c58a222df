// PSLex: the PostScript-like token scanner.
//
// A table-driven state machine over 20 character classes and 20 states turns
// text into tokens and hands each one to the client's routine.  Text comes
// from a stream (Analyze) or from bytes written into the scanner
// (MStreamWrite); a token cut at the end of a written block stays pending
// until the next block, and MStreamClose ends the input.
//
// Token kinds:
//   1 integer          "12", "-7", a lone sign
//   2 radix number     "16#FF"
//   3 real             "3.5", "1e3"
//   4 name             "abc", ";"
//   5 literal name     "/lit" gives "lit"; "//x" gives "/x"
//   6 comment          from "%" (kept) to the line end (dropped)
//   7 string           "(...)" with nesting and escapes, or "<hex>"
//   9 "["  10 "]"  11 "{"  12 "}"  13 "="  14 "=="
//   0 the bytes of a hexadecimal string abandoned at a character that does
//     not belong in one; clients ignore it.  Kind 8 never comes.
//
// Escapes in "(...)" and in FlushToEOL are read as PostScript reads them:
// \n \r \t \b \f give LF, CR, TAB, BS and FF; \\ \( \) the character (an
// escaped parenthesis does not count for nesting); one to three octal digits
// give one byte (the low 8 bits); a backslash before a line end joins the
// lines; before any other character the backslash is dropped.
//
// Limits: a token holds at most 65535 bytes (kPSLexMaxToken); a longer one
// raises 11200.  A hexadecimal string holds at most 8192 bytes; more raises
// 11200.  "<<", and a ")" or ">" outside a string, are dropped quietly.  At
// the end of the input a pending token is handed over; a string still open
// ("(" or "<" without its end) raises 11200.  After a failure of its own the
// scanner starts afresh with the next character.  Failures raised by the
// client's routine pass through unchanged.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"
#include "kip/runtime/stream.h"

namespace kip {

enum PSTokenKind : int16_t {
  kTokNone = 0,
  kTokInteger = 1,
  kTokRadix = 2,
  kTokReal = 3,
  kTokName = 4,
  kTokLiteral = 5,
  kTokComment = 6,
  kTokString = 7,
  kTokHexEnd = 8,
  kTokOpenBracket = 9,
  kTokCloseBracket = 10,
  kTokOpenBrace = 11,
  kTokCloseBrace = 12,
  kTokEqual = 13,
  kTokEqualEqual = 14,
};

// The record handed to the client: the text is zero-terminated (strings may
// hold zero bytes too; length counts them) and valid only during the call.
struct PSToken {
  int16_t kind = 0;
  uint16_t length = 0;
  char* text = nullptr;
};

// The client's routine.  It may call InitStates to install another routine
// for the tokens that follow.
using PSTokenRoutine = void (*)(PSToken* token, intptr_t clientValue);

constexpr int32_t kPSLexBufferSize = 8192;     // initial token buffer
constexpr int32_t kPSLexMaxToken = 65535;      // longest token handed over
constexpr int32_t kPSLexMaxHexBytes = 8192;    // longest hexadecimal string

KIP_SELECTOR(Analyze, 752, int32_t(Obj, Obj))
KIP_SELECTOR(InitStates, 753, int32_t(Obj, PSTokenRoutine, intptr_t))
KIP_SELECTOR(FlushToEOL, 754, int32_t(Obj))

// A new scanner (class 144) with no routine.
Obj NewPSLex();

// The scanner's state, for tests and diagnostics: 0 between tokens.
int PSLexState(Obj lex);

}  // namespace kip
