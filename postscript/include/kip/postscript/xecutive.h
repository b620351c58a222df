// The embedded PostScript interpreter: its values, stacks and executive.
//
// Values are objects of the core's object model:
//
//   class      index  parent       instance data
//   XBoolean   153    Atom         value byte, spare byte ("c.")
//   XLiteral   154    Atom         retained MName (the key)
//   XPrim      155    Object       selector, operator code, name address
//   XMark      156    Object       none (one permanent object)
//   XFile      157    Object       C file handle
//   XProc      158    SharedArray  a procedure: a window onto a PSArray
//   XStack     159    Object       depth, capacity, element handles
//   Xecutive   160    Object       stacks, dictionaries, file, limits
//
// Numbers are the runtime's XInteger, XReal and MesaReal; strings are
// SharedString windows and arrays SharedArray windows (ps_string.h,
// ps_array.h); executable names are interned MName objects; dictionaries
// are OODict objects keyed by MName.
//
// Failures of the interpreter are codes 1000 to 1011 (XFailure).  Inside a
// batch an execution failure clears the operand stack and scanning goes on
// with the next token, up to the executive's error limit; 1011 (abort) and
// memory failures always end the batch.
//
// Every executive carries its own limits: an error limit, an operation
// budget (each executed object and each round of a loop costs one; running
// out raises 1011), a bound on nested execution (deeper raises 1001) and an
// optional cancel check asked every few thousand operations (true raises
// 1011).  Reading executives (fonts, EPS, the clipboard) have no `run` or
// `start` (1004) and their `file` fails with 1006.
//
// Everything here belongs to the UI thread, like the rest of the core.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kip/runtime/object.h"
#include "kip/runtime/object_key.h"
#include "kip/runtime/ps_string.h"
#include "kip/runtime/pslex.h"

namespace kip {

enum XFailure : int16_t {
  kXRange = 1000,
  kXStackOverflow = 1001,
  kXStackUnderflow = 1002,
  kXType = 1003,
  kXUndefined = 1004,
  kXUnknownOperator = 1005,
  kXFile = 1006,
  kXUnmatchedMark = 1007,
  kXDictStackUnderflow = 1008,
  kXStop = 1009,
  kXGStateUnderflow = 1010,
  kXAbort = 1011,
};

// Class indices the language exposes (`integertype`, `arraytype`, `type`).
constexpr int32_t kIntegerTypeIndex = 148;
constexpr int32_t kArrayTypeIndex = 59;

// ---- selectors ----
// The printed text of a value into a buffer of at least 260 bytes; full is
// the form of `==`.
KIP_SELECTOR(XObjGetString, 792, void(Obj, bool, char*))
// Runs an executable value (primitives, procedures) for an executive; flag
// non-zero runs a procedure, 0 pushes it.
KIP_SELECTOR(XObjExec, 794, int32_t(Obj, Obj, int32_t))
KIP_SELECTOR(XNumNeg, 795, Obj(Obj))
KIP_SELECTOR(XNumAbs, 796, Obj(Obj))
KIP_SELECTOR(XNumFloor, 797, Obj(Obj))
KIP_SELECTOR(XNumCeiling, 798, Obj(Obj))
KIP_SELECTOR(XNumRound, 799, Obj(Obj))
KIP_SELECTOR(XNumTruncate, 800, Obj(Obj))
KIP_SELECTOR(XNumAdd, 801, Obj(Obj, Obj))
KIP_SELECTOR(XNumSub, 802, Obj(Obj, Obj))
KIP_SELECTOR(XNumMul, 803, Obj(Obj, Obj))
KIP_SELECTOR(XNumDiv, 804, Obj(Obj, Obj))
KIP_SELECTOR(XBoolGetValue, 805, uint8_t(Obj))
// The primitive selector of the base executive: runs one operator by code.
KIP_SELECTOR(XExecPrim, 806, int32_t(Obj, int32_t))
// Class method of XProc: a new procedure with the elements of an array.
KIP_SELECTOR(XObjcvx, 807, Obj(ClassIndex, Obj))

// ---- class set-up ----
// Installs the interpreter's classes (and the runtime's), makes the shared
// values (the booleans, the mark, the zero real) and the global system
// dictionary of the base operators.  Idempotent.
void InstallPostScriptClasses();

// Registers a primitive in the global system dictionary under the name
// (replacing an entry of that name).  Executives made afterwards see it.
void XDefinePrim(const char* name, Selector selector, int32_t code);

// ---- values (results have count 0 unless said otherwise) ----
Obj GetXBoolean(uint8_t value);  // permanent
Obj GetXMark();                  // permanent
Obj NewXLiteral(Obj name);
// An XLiteral of the interned name of the text, with one reference.
Obj XMakeLiteral(const char* text);
Obj NewXPrim(Selector selector, int32_t code, const char* name);
Obj NewXReal(double value);  // the shared zero for 0 and -0
Obj NewXStack(int32_t capacity);  // 500 when capacity <= 0, at most 32767
// The key of a value: XObjKey when the value has one, else the value.
inline Obj XObjKeyOf(Obj obj) { return ObjectKeyOrSelf(obj); }

// ---- XStack (failures: 1001 full, 1002 too few elements, 1000 bad count) ----
int32_t XStackDepth(Obj stack);
void XStackPush(Obj stack, Obj obj);    // adds a reference
void XStackPop(Obj stack);              // drops the stack's reference
Obj XStackPeek(Obj stack, int32_t n);   // n-th from the top, no reference added
// Pops the top number as a double: underflow on an empty stack, a type
// failure (the number left in place) on anything else.
double XStackPopReal(Obj stack);
void XStackExch(Obj stack);
void XStackRoll(Obj stack, int32_t j, int32_t n);
void XStackClear(Obj stack);

// ---- XFile ----
Obj NewXFile();
void XFileOpen(Obj file, const char* path, const char* mode);  // 1006 on failure or a bad mode
void XFileWrite(Obj file, const char* text, int32_t n);
void XFileClose(Obj file);

// ---- the text of a value ----
// The text `=` (full false) or `==` (full true) prints for one value; arrays
// and procedures print their elements.  Nesting deeper than 100 raises 1001.
std::string XObjText(Obj obj, bool full);
// Where printing goes (standard output by default).
using XOutputRoutine = std::function<void(std::string_view)>;
void XSetOutput(XOutputRoutine routine);

// Parses "base#digits" (1003 when malformed or a digit is not below the base).
int32_t ParseRadixNumber(const char* text, int32_t length);

// ---- executives ----
struct XecutiveOptions {
  // A reading executive has no file operators and no start file.
  bool reading = true;
  // Execution failures tolerated per batch (0: no limit).
  int32_t errorLimit = 0;
  // Operations allowed per batch before 1011 (0: no limit).
  int64_t budget = 50'000'000;
  // Asked every 4096 operations; true aborts with 1011.
  std::function<bool()> cancel;
};

// A new executive of the class (Xecutive or a derived class), count 0.
// A non-reading executive runs the file "start" of the current folder.
Obj NewXecutive(ClassIndex cls = kClass_Xecutive, const XecutiveOptions& options = {});

// Scans the stream to its end through the token handler (XTokenHandler when
// null).  Resets the save level, procedure depth, operation budget and the
// error count, and clears the operand stack first.  The stream stays the
// current file.
void XBatch(Obj x, Obj stream, PSTokenRoutine handler = nullptr);
// Convenience: runs the text through a plain filter over a memory stream.
void XBatchText(Obj x, std::string_view text);
// The standard token handler; context points to an XBatchContext.
struct XBatchContext {
  Obj executive;
  Obj stream;
  PSTokenRoutine handler;
};
void XTokenHandler(PSToken* token, intptr_t context);

// Console loop over standard input until its end or `quit`.
void XInteractive(Obj x);

int32_t XExecObject(Obj x, Obj obj, int32_t flag);
Obj XGetDefinition(Obj x, Obj key);  // no reference added; 1004 when unknown
void XPushObject(Obj x, Obj obj);
void XPushInteger(Obj x, int32_t v);
void XPushReal(Obj x, double v);
void XPushBoolean(Obj x, uint8_t v);
void XPushString(Obj x, std::string_view text);
Obj XPopAny(Obj x);                      // retained for the caller
Obj XPopObject(Obj x, ClassIndex cls);   // retained; 1003 leaves it in place
int32_t XPopInteger(Obj x);
double XPopReal(Obj x);
Fixed XPopMReal(Obj x);
uint8_t XPopBoolean(Obj x);
std::string XPopString(Obj x);

Obj XPeek(Obj x, int32_t n);
void XPushCopy(Obj x, int32_t n);
void XDiscard(Obj x, int32_t n);
void XRoll(Obj x, int32_t j, int32_t n);
Obj XCurrentDict(Obj x);
void XSetCurrentFile(Obj x, Obj stream);
Obj XCurrentFile(Obj x);
Obj XFindDict(Obj x, Obj key);
int32_t XCountToMark(Obj x);
void XBuildArray(Obj x, ClassIndex cls);

Obj XOperandStack(Obj x);
Obj XDictStack(Obj x);
Obj XSystemDict(Obj x);
Obj XUserDict(Obj x);
Obj XDefaultFontDict(Obj x);
int32_t XSaveLevel(Obj x);
int32_t XProcedureDepth(Obj x);
void XSetErrorLimit(Obj x, int32_t limit);
void XSetBudget(Obj x, int64_t budget);
bool XRunning(Obj x);

// The font most recently defined with `definefont` (FontDirectory's
// My_Font_Name entry), or null.
Obj XLastDefinedFont(Obj x);

// ---- the standard encoding as literal names ----
// Builds the literals from the registry's standard encoding (call right
// after InitEncodings); until then, or without one, 256 /.notdef.
void BuildStandardEncodingLiterals();
// A new SharedArray window over a copy of the literals (count 0).
Obj EncodingStandardLiterals();

}  // namespace kip
