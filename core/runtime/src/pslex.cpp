// PSLex: the table-driven PostScript-like token scanner.
//
// The scanner's state lives in a C++ record owned by the object (the
// instance holds its address); the token buffer has room for the longest
// token handed over, so the text pointer given to clients never moves.
#include "kip/runtime/pslex.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "kip/runtime/failure.h"
#include "kip/runtime/stream_text.h"
#include "stream_private.h"

namespace kip {
namespace {

constexpr size_t kLexRecord = 2;  // the instance: address of the LexState (8 bytes)
constexpr int16_t kFailSyntax = kFailHexTooLong;  // 11200, "there was a syntax error in the file"

// ---- character classes ----
enum CharClass : uint8_t {
  kDigit = 1, kPoint, kHash, kExponent, kHexLetter, kOther, kSign, kBlank, kLess, kGreater,
  kOpenBracket, kCloseBracket, kOpenBrace, kCloseBrace, kSlash, kPercent, kLineEnd, kOpenParen,
  kCloseParen, kEqual,
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (auto& c : t) c = kBlank;
  for (int c = 'G'; c <= 'Z'; ++c) t[c] = kOther;
  for (int c = 'g'; c <= 'z'; ++c) t[c] = kOther;
  for (const char c : std::string_view("!\"$&'*,:;?@\\^_`|~")) t[static_cast<uint8_t>(c)] = kOther;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  for (const char c : std::string_view("ABCDFabcdf")) t[static_cast<uint8_t>(c)] = kHexLetter;
  t['E'] = t['e'] = kExponent;
  t['.'] = kPoint;
  t['#'] = kHash;
  t['+'] = t['-'] = kSign;
  t['<'] = kLess;
  t['>'] = kGreater;
  t['['] = kOpenBracket;
  t[']'] = kCloseBracket;
  t['{'] = kOpenBrace;
  t['}'] = kCloseBrace;
  t['/'] = kSlash;
  t['%'] = kPercent;
  t['\n'] = t['\r'] = kLineEnd;
  t['('] = kOpenParen;
  t[')'] = kCloseParen;
  t['='] = kEqual;
  return t;
}
constexpr std::array<uint8_t, 256> kClassOf = MakeClasses();

// ---- states and the transition table ----
enum State : uint8_t {
  kBetween = 0, kInteger, kAfterPoint, kName, kAfterExponent, kAfterSign, kAfterRadix, kFraction,
  kExponentDigits, kHexString, kAfterSlash, kComment, kExponentSign, kRadixDigits, kString,
  kAfterEqual, kAfterEqualEqual, kAfterHex, kLiteral, kAfterSlashSlash,
};

// The kind of a token that ends in each state.
constexpr int16_t kStateKind[20] = {0, 1, 3, 4, 4, 1, 4, 3, 3, 0, 0, 6, 4, 2, 7, 13, 14, 8, 5, 5};

enum Action : uint8_t { kHand, kDrop, kTake };  // R, D, T
struct Cell {
  uint8_t state;
  Action action;
  bool emitFirst;  // "!": the pending token goes first
};

#define R(s) Cell{s, kHand, false}
#define X(s) Cell{s, kHand, true}
#define D(s) Cell{s, kDrop, false}
#define T(s) Cell{s, kTake, false}
// Rows: current state; columns: character classes 1 to 20.
constexpr Cell kTable[20][20] = {
    /* 0 */ {R(1), R(2), R(3), R(3), R(3), R(3), R(5), D(0), R(9), D(0), T(0), T(0), T(0), T(0), X(10), R(11), D(0), X(14), D(0), R(15)},
    /* 1 */ {R(1), R(2), R(6), R(4), R(3), R(3), R(3), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 2 */ {R(7), R(3), R(3), R(4), R(3), R(3), R(3), D(0), D(0), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 3 */ {R(3), R(3), R(3), R(3), R(3), R(3), R(3), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 4 */ {R(8), R(3), R(3), R(3), R(3), R(3), R(12), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 5 */ {R(5), R(2), R(3), R(4), R(3), R(3), R(3), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 6 */ {R(13), R(3), R(3), R(13), R(13), R(13), R(3), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 7 */ {R(7), R(3), R(3), R(4), R(3), R(3), R(4), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 8 */ {R(8), R(3), R(3), R(3), R(3), R(3), R(3), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 9 */ {R(9), D(0), D(0), R(9), R(9), D(0), D(0), D(9), D(0), R(17), D(0), D(0), D(0), D(0), D(0), D(0), D(9), D(0), D(0), D(0)},
    /* 10 */ {R(18), R(18), R(18), R(18), R(18), R(18), R(18), D(0), D(0), D(0), T(0), T(0), T(0), T(0), X(19), X(11), D(0), X(14), D(0), D(0)},
    /* 11 */ {R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), R(11), D(0), R(11), R(11), R(11)},
    /* 12 */ {R(8), R(3), R(3), R(3), R(3), R(3), R(3), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 13 */ {R(13), R(3), R(3), R(13), R(13), R(13), X(5), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 14 */ {R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)},
    /* 15 */ {D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), R(16)},
    /* 16 */ {D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 17 */ {R(1), R(2), R(3), R(3), R(3), R(3), R(5), D(0), R(9), D(0), T(0), T(0), T(0), T(0), X(10), R(11), D(0), X(14), D(0), R(15)},
    /* 18 */ {R(18), R(18), R(18), R(18), R(18), R(18), R(18), D(0), X(9), D(0), T(0), T(0), T(0), T(0), X(10), X(11), D(0), X(14), D(0), D(0)},
    /* 19 */ {R(18), R(18), R(18), R(18), R(18), R(18), R(18), D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0), D(0)},
};
#undef R
#undef X
#undef D
#undef T

// ---- the scanner's record ----
enum Escape : uint8_t { kNoEscape, kAfterBackslash, kOctal, kAfterCR };

struct LexState {
  uint16_t ready = 0;
  uint16_t state = kBetween;
  uint16_t previous = kBetween;
  int32_t byteCount = 0;  // bytes of the hexadecimal string being read
  int32_t length = 0;     // bytes of the pending token (digits of a hex string)
  const uint8_t* block = nullptr;  // bytes of a written block not yet scanned
  int32_t blockLeft = 0;
  Obj source = nullptr;            // the stream Analyze reads
  // Bytes of the source read in place (a memory stream): the next one, how
  // many are left and how many were taken since the source last moved.
  const uint8_t* window = nullptr;
  int32_t windowLeft = 0;
  int32_t windowUsed = 0;
  Obj windowHolder = nullptr;  // the memory stream the window is in
  PSToken token;
  PSTokenRoutine routine = nullptr;
  intptr_t client = 0;
  // A string in parentheses.
  int32_t depth = 0;
  Escape escape = kNoEscape;
  int32_t octal = 0;
  int octalDigits = 0;
  std::unique_ptr<char[]> buffer{new char[kPSLexMaxToken + 1]};

  LexState() { token.text = buffer.get(); }
  LexState(const LexState& other)
      : ready(other.ready), state(other.state), previous(other.previous), byteCount(other.byteCount),
        length(other.length), routine(other.routine), client(other.client), depth(other.depth),
        escape(other.escape), octal(other.octal), octalDigits(other.octalDigits) {
    std::memcpy(buffer.get(), other.buffer.get(), kPSLexMaxToken + 1);
    token = other.token;
    token.text = buffer.get();
  }
};

LexState& StateOf(Obj lex) { return *GetField<LexState*>(lex->data, kLexRecord); }

// Moves the source past the bytes taken in place and drops the rest of the
// window: done before the client runs (it may read the source itself) and
// when the scan ends.
void CommitWindow(LexState& L) {
  if (L.windowUsed > 0 && L.windowHolder) StreamSkipInPlace(L.windowHolder, L.windowUsed);
  L.windowHolder = nullptr;
  L.window = nullptr;
  L.windowLeft = 0;
  L.windowUsed = 0;
}

int GetChar(LexState& L) {
  if (L.source) return MStreamGetChar(L.source);
  if (L.blockLeft > 0) {
    --L.blockLeft;
    return *L.block++;
  }
  return -1;
}

void ResetScan(LexState& L) {
  L.state = L.previous = kBetween;
  L.length = 0;
  L.byteCount = 0;
  L.depth = 0;
  L.escape = kNoEscape;
}

// A malformed or oversized token: the scan starts afresh, then fails.
[[noreturn]] void SyntaxError(LexState& L) {
  ResetScan(L);
  RaiseFailure(kFailSyntax, 0);
}

void Append(LexState& L, int c) {
  if (L.length >= kPSLexMaxToken) SyntaxError(L);
  L.buffer[L.length++] = static_cast<char>(c);
}

void Emit(LexState& L, int16_t kind, int32_t length) {
  CommitWindow(L);
  L.buffer[length] = 0;
  L.token.kind = kind;
  L.token.length = static_cast<uint16_t>(length);
  L.token.text = L.buffer.get();
  L.length = 0;
  L.byteCount = 0;
  if (L.routine) L.routine(&L.token, L.client);
  L.length = 0;  // the routine may have filled the buffer (FlushToEOL)
  L.byteCount = 0;
}

void HexRoutine(LexState& L, int c) {
  if (c == '<') {
    L.byteCount = 0;
    L.length = 0;
    return;
  }
  if (c == '>') {
    L.previous = kHexString;
    Emit(L, kTokString, L.byteCount);
    return;
  }
  const int v = HexDigitValue(c);
  if (L.length % 2 == 0) {
    if (L.byteCount >= kPSLexMaxHexBytes) SyntaxError(L);
    L.buffer[L.byteCount++] = static_cast<char>(v << 4);
  } else {
    L.buffer[L.byteCount - 1] = static_cast<char>(L.buffer[L.byteCount - 1] | v);
  }
  ++L.length;
}

// One character of an escape, as PostScript reads them.  Answers true when
// the character was taken by the escape.
bool EscapeChar(LexState& L, int c) {
  switch (L.escape) {
    case kNoEscape:
      if (c != '\\') return false;
      L.escape = kAfterBackslash;
      return true;
    case kOctal:
      if (c >= '0' && c <= '7' && L.octalDigits < 3) {
        L.octal = L.octal * 8 + (c - '0');
        if (++L.octalDigits == 3) {
          Append(L, L.octal & 0xFF);
          L.escape = kNoEscape;
        }
        return true;
      }
      Append(L, L.octal & 0xFF);  // fewer digits: the byte so far, then c as itself
      L.escape = kNoEscape;
      return EscapeChar(L, c);
    case kAfterCR:
      L.escape = kNoEscape;
      if (c == '\n') return true;  // backslash CR LF joins the lines
      return EscapeChar(L, c);
    case kAfterBackslash:
      L.escape = kNoEscape;
      switch (c) {
        case 'n': Append(L, '\n'); break;
        case 'r': Append(L, '\r'); break;
        case 't': Append(L, '\t'); break;
        case 'b': Append(L, '\b'); break;
        case 'f': Append(L, '\f'); break;
        case '\r': L.escape = kAfterCR; break;
        case '\n': break;
        default:
          if (c >= '0' && c <= '7') {
            L.escape = kOctal;
            L.octal = c - '0';
            L.octalDigits = 1;
          } else {
            Append(L, c);  // \\ \( \) and any other character stand for themselves
          }
      }
      return true;
  }
  return false;
}

void StringChar(LexState& L, int c) {
  if (EscapeChar(L, c)) return;
  if (c == '(') {
    ++L.depth;
  } else if (c == ')' && --L.depth == 0) {
    L.state = kBetween;
    L.previous = kString;
    Emit(L, kTokString, L.length);
    return;
  }
  Append(L, c);
}

void Step(LexState& L, int c) {
  if (L.state == kString) {
    StringChar(L, c);
    return;
  }
  const uint8_t cls = kClassOf[c];
  const Cell cell = kTable[L.state][cls - 1];
  const uint16_t previous = L.state;
  L.previous = previous;
  if ((cell.state == kBetween || cell.emitFirst) && L.length != 0) {
    // Inside "<...>" any character but a digit, a blank, a line end or ">"
    // abandons the string: its bytes so far go out as a token of kind 0,
    // which clients ignore ("<<" has no digits and is simply dropped).
    Emit(L, kStateKind[previous], previous == kHexString ? L.byteCount : L.length);
  }
  L.state = cell.state;
  switch (cell.action) {
    case kHand:
      switch (cell.state) {
        case kHexString:
        case kAfterHex:
          HexRoutine(L, c);
          break;
        case kAfterSlash:
          break;
        case kString:
          L.depth = 1;
          L.length = 0;
          L.escape = kNoEscape;
          break;
        default:
          Append(L, c);
      }
      break;
    case kDrop:
      break;
    case kTake:
      Append(L, c);
      Emit(L, static_cast<int16_t>(cls - 2), L.length);
      break;
  }
}

// The end of the input: a pending token is handed over.  A parenthesised
// string still open is handed over as it stands (kind 7); a hexadecimal
// string without its ">" fails.
void EndOfInput(LexState& L) {
  if (L.state == kString) {
    L.state = kBetween;
    L.previous = kString;
    L.depth = 0;
    L.escape = kNoEscape;
    Emit(L, kTokString, L.length);
    return;
  }
  if (L.state == kHexString) SyntaxError(L);
  const uint16_t previous = L.state;
  L.state = kBetween;
  L.previous = previous;
  if (L.length != 0) Emit(L, kStateKind[previous], L.length);
}

// Keeps the scanner's input (stream or block) for the duration of a scan;
// bytes taken in place are accounted to the source when it ends, also when
// a failure passes.
struct InputScope {
  LexState& L;
  Obj source;
  const uint8_t* block;
  int32_t blockLeft;
  explicit InputScope(LexState& state) : L(state), source(state.source), block(state.block), blockLeft(state.blockLeft) {}
  ~InputScope() {
    CommitWindow(L);
    L.source = source;
    L.block = block;
    L.blockLeft = blockLeft;
  }
};

// ---- methods ----
Obj LexNew(ClassIndex cls) {
  Obj lex = ObjectNew(cls, 0);
  LexState* state = new (std::nothrow) LexState;
  if (!state) {
    ObjectDispose(lex);
    RaiseFailure(kFailNoMemory, 0);
  }
  SetField<LexState*>(lex->data, kLexRecord, state);
  state->ready = 1;
  return lex;
}

Obj LexClone(Obj lex) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, lex);
  LexState* state = new (std::nothrow) LexState(StateOf(lex));
  if (!state) {
    ObjectDispose(copy);
    RaiseFailure(kFailNoMemory, 0);
  }
  state->source = nullptr;
  SetField<LexState*>(copy->data, kLexRecord, state);
  return copy;
}

void LexFree(Obj lex) {
  delete GetField<LexState*>(lex->data, kLexRecord);
  SetField<LexState*>(lex->data, kLexRecord, nullptr);
  ObjectDispose(lex);
}

int32_t LexInitStates(Obj lex, PSTokenRoutine routine, intptr_t client) {
  LexState& L = StateOf(lex);
  ResetScan(L);
  L.routine = routine;
  L.client = client;
  L.ready = 1;
  return 1;
}

int32_t LexAnalyze(Obj lex, Obj stream) {
  LexState& L = StateOf(lex);
  InputScope scope(L);
  L.source = stream;
  L.token.text = L.buffer.get();
  L.window = nullptr;
  L.windowHolder = nullptr;
  L.windowLeft = L.windowUsed = 0;
  for (;;) {
    if (L.windowLeft > 0) {
      --L.windowLeft;
      ++L.windowUsed;
      Step(L, *L.window++);
      continue;
    }
    // The window is used up or was dropped for the client: the source moves
    // past what was taken and is looked at again where it now stands.
    CommitWindow(L);
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
    Obj holder = nullptr;
    if (stream && StreamBytesInPlace(stream, &bytes, &count, &holder)) {
      if (count <= 0) break;
      L.windowHolder = holder;
      L.window = bytes;
      L.windowLeft = count;
      continue;
    }
    const int c = GetChar(L);
    if (c < 0) break;
    Step(L, c);
  }
  CommitWindow(L);
  EndOfInput(L);
  return -1;
}

void LexWrite(Obj lex, int32_t* count, const void* bytes) {
  if (!count || *count < 0 || (*count > 0 && !bytes)) RaiseFailure(kFailNoMemory, 0);
  LexState& L = StateOf(lex);
  InputScope scope(L);
  L.source = nullptr;
  L.block = static_cast<const uint8_t*>(bytes);
  L.blockLeft = *count;
  while (L.blockLeft > 0) {
    --L.blockLeft;
    Step(L, *L.block++);
  }
}

void LexClose(Obj lex) { EndOfInput(StateOf(lex)); }

int32_t LexFlushToEOL(Obj lex) {
  LexState& L = StateOf(lex);
  const Escape savedEscape = L.escape;
  L.escape = kNoEscape;
  L.length = 0;
  bool started = false;
  int c;
  while ((c = GetChar(L)) >= 0 && c != '\n' && c != '\r') {
    if (L.escape == kNoEscape && !started && (c == ' ' || c == '\t')) continue;
    started = true;
    if (!EscapeChar(L, c)) Append(L, c);
  }
  if (L.escape == kOctal) Append(L, L.octal & 0xFF);
  L.escape = savedEscape;
  L.buffer[L.length] = 0;
  L.token.length = static_cast<uint16_t>(L.length);
  L.token.text = L.buffer.get();
  L.length = 0;  // the line is not a pending token
  return c;
}

}  // namespace

Obj NewPSLex() { return Send<sel::New_t>(kClass_PSLex); }

int PSLexState(Obj lex) { return StateOf(lex).state; }

namespace streams {

void InstallPSLex() {
  constexpr ClassIndex p = kClass_PSLex;
  SetMethod<sel::New_t>(p, &LexNew);
  SetMethod<sel::Clone_t>(p, &LexClone);
  SetMethod<sel::Free_t>(p, &LexFree);
  SetMethod<sel::InitStates_t>(p, &LexInitStates);
  SetMethod<sel::Analyze_t>(p, &LexAnalyze);
  SetMethod<sel::MStreamWrite_t>(p, &LexWrite);
  SetMethod<sel::MStreamClose_t>(p, &LexClose);
  SetMethod<sel::FlushToEOL_t>(p, &LexFlushToEOL);
}

}  // namespace streams
}  // namespace kip
