// The base operators of the executive.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "kip/postscript/eexec.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/value_classes.h"
#include "postscript_private.h"
#include "xecutive_private.h"

namespace kip {
namespace {

// The code is the link between the two halves of this source: RegisterBaseOperators hands it to
// the executive with the name, and XExecBaseOperator switches on it. Several helpers (Print,
// Compare, Logic, RealFunction) test the same literal codes again, so a renumbered operator must
// change in the table, in the switch and in its helper together.
struct OperatorEntry {
  uint16_t code;
  const char* name;
};

// Sorted by name without regard to case.
constexpr OperatorEntry kBaseOperators[] = {
    {9, "="},        {10, "=="},         {29, "["},           {30, "]"},          {56, "abs"},
    {50, "add"},     {104, "and"},       {74, "array"},       {103, "arraytype"}, {83, "astore"},
    {63, "atan"},    {21, "begin"},      {82, "bind"},        {107, "bitshift"},  {58, "ceiling"},
    {6, "clear"},    {17, "cleartomark"}, {77, "closefile"},  {3, "copy"},        {64, "cos"},
    {7, "count"},    {26, "countdictstack"}, {18, "counttomark"}, {46, "currentdict"}, {88, "currentfile"},
    {13, "cvs"},     {100, "cvx"},       {23, "def"},         {81, "definefont"}, {20, "dict"},
    {51, "div"},     {2, "dup"},         {86, "eexec"},       {22, "end"},        {36, "eq"},
    {1, "exch"},     {31, "exec"},       {89, "executeonly"}, {66, "exp"},        {33, "false"},
    {76, "file"},    {84, "findfont"},   {59, "floor"},       {71, "for"},        {38, "forall"},
    {39, "ge"},      {25, "get"},        {75, "getinterval"}, {40, "gt"},         {52, "idiv"},
    {34, "if"},      {35, "ifelse"},     {4, "index"},        {8, "inspect"},     {94, "integertype"},
    {96, "internaldict"}, {47, "known"}, {41, "le"},          {49, "length"},     {67, "ln"},
    {24, "load"},    {68, "log"},        {73, "loop"},        {42, "lt"},         {16, "mark"},
    {101, "matrix"}, {102, "maxlength"}, {53, "mod"},         {54, "mul"},        {37, "ne"},
    {57, "neg"},     {90, "noaccess"},   {92, "not"},         {19, "null"},       {105, "or"},
    {0, "pop"},      {11, "print"},      {80, "prompt"},      {12, "pstack"},     {28, "put"},
    {85, "putinterval"}, {43, "quit"},   {87, "readonly"},    {91, "readstring"}, {72, "repeat"},
    {99, "restore"}, {5, "roll"},        {60, "round"},       {15, "run"},        {98, "save"},
    {65, "sin"},     {62, "sqrt"},       {95, "StandardEncoding"}, {79, "start"}, {69, "stop"},
    {70, "stopped"}, {27, "store"},      {14, "string"},      {55, "sub"},        {44, "systemdict"},
    {32, "true"},    {61, "truncate"},   {93, "type"},        {45, "userdict"},   {48, "where"},
    {78, "writestring"}, {106, "xor"},
};
// A row added or removed must change this count too, so a row lost in an edit of the table stops
// the build.
static_assert(sizeof kBaseOperators / sizeof kBaseOperators[0] == 107);

// Interning gives one object per spelling, and the permanent count lets callers pass the name on
// without holding or releasing a reference.
Obj Name(const char* text) {
  Obj name = InternMName(text);
  name->count = kPermanentCount;
  return name;
}

// A null object is of no kind, so the result of a failed lookup or a null operand can be tested
// here directly.
bool IsKind(Obj o, ClassIndex cls) { return o && ObjectIsKindOf(o, cls); }

// The caller keeps its own reference. Operands popped into a HeldObj are pushed back through here
// while still held.
void Push(Obj x, Obj o) { XPushObject(x, o); }
// Pushes a new object (count 0) and lets the stack own it.
void PushNew(Obj x, Obj o) {
  // The temporary reference keeps the object alive during the push and frees it if the push raises
  // a failure. It is dropped on return, which leaves the stack as owner.
  HeldObj held(ObjectRetain(o));
  Push(x, o);
}

// The popped reference passes to the HeldObj, so an operand is released even when a later pop or
// the operation itself fails.
HeldObj PopNumber(Obj x) { return HeldObj(XPopObject(x, kClass_XNumber)); }

void Exec(Obj x, Obj obj) { XExecObject(x, obj, 1); }

// The directory is looked up again at each call, because a program can replace the entry in
// systemdict. A missing entry gives null and ends in the same type failure as an entry that is no
// dictionary.
Obj FontDirectory(Obj x) {
  Obj d = MDictGet(XSystemDict(x), Name("FontDirectory"));
  if (!IsKind(d, kClass_OODict)) RaiseFailure(kXType, 0);
  return d;
}

// The right operand is on top and so comes off first: for "7 2 sub", b is 2 and a is 7, and the
// message goes to a with b as its argument. Both stay held until the result is on the stack.
// Division is the default branch, so a new selector needs its own case.
void Arithmetic(Obj x, Selector which) {
  HeldObj b = PopNumber(x);
  HeldObj a = PopNumber(x);
  Obj result = nullptr;
  switch (which) {
    case sel::XNumAdd: result = Send<sel::XNumAdd_t>(a.get(), b.get()); break;
    case sel::XNumSub: result = Send<sel::XNumSub_t>(a.get(), b.get()); break;
    case sel::XNumMul: result = Send<sel::XNumMul_t>(a.get(), b.get()); break;
    default: result = Send<sel::XNumDiv_t>(a.get(), b.get()); break;
  }
  PushNew(x, result);
}

// The number computes its own result, so the answer's class is the number's choice. Truncation is
// the default branch; any selector without a case would truncate.
void Unary(Obj x, Selector which) {
  HeldObj a = PopNumber(x);
  Obj result = nullptr;
  switch (which) {
    case sel::XNumNeg: result = Send<sel::XNumNeg_t>(a.get()); break;
    case sel::XNumAbs: result = Send<sel::XNumAbs_t>(a.get()); break;
    case sel::XNumFloor: result = Send<sel::XNumFloor_t>(a.get()); break;
    case sel::XNumCeiling: result = Send<sel::XNumCeiling_t>(a.get()); break;
    case sel::XNumRound: result = Send<sel::XNumRound_t>(a.get()); break;
    default: result = Send<sel::XNumTruncate_t>(a.get()); break;
  }
  PushNew(x, result);
}

// Order is defined here for two numbers or two strings; a mixed pair is a type failure.
// ObjectCompare gives a sign for a against b, where b was on top: "3 5 lt" compares 3 with 5, gets
// a negative value and pushes true. Equality (codes 36 and 37) does not come through here and
// accepts operands of any kind.
void Compare(Obj x, int code) {
  HeldObj b(XPopAny(x));
  HeldObj a(XPopAny(x));
  const bool numbers = IsKind(a.get(), kClass_XNumber) && IsKind(b.get(), kClass_XNumber);
  const bool strings = IsKind(a.get(), kClass_SharedString) && IsKind(b.get(), kClass_SharedString);
  if (!numbers && !strings) RaiseFailure(kXType, 0);
  const int c = ObjectCompare(a.get(), b.get());
  bool r = false;
  switch (code) {
    case 39: r = c >= 0; break;
    case 40: r = c > 0; break;
    case 41: r = c <= 0; break;
    default: r = c < 0; break;
  }
  XPushBoolean(x, r);
}

// The top operand decides between the truth form and the bit form, and both operands are then
// popped as that kind. With integers, 12 and 10 give 8 for code 104, 14 for 105 and 6 for the
// rest; with booleans, exclusive or is plain inequality.
void Logic(Obj x, int code) {
  Obj top = XPeek(x, 0);
  if (IsKind(top, kClass_XBoolean)) {
    const bool b = XPopBoolean(x);
    const bool a = XPopBoolean(x);
    XPushBoolean(x, code == 104 ? (a && b) : code == 105 ? (a || b) : (a != b));
    return;
  }
  const int32_t b = XPopInteger(x);
  const int32_t a = XPopInteger(x);
  XPushInteger(x, code == 104 ? (a & b) : code == 105 ? (a | b) : (a ^ b));
}

// The caller must hold the procedure while it runs, since its body may drop other references to
// it.
void RunProc(Obj x, Obj proc) { Exec(x, proc); }

// Replaces names by the primitives they mean now, in place, and goes down into nested procedures.
// Names that stand for anything else, such as a user procedure, stay names and are looked up when
// the procedure runs, so later redefinitions of them still take effect.
void BindProc(Obj x, Obj proc, std::unordered_set<Obj>& seen, int depth) {
  // The outermost procedure has depth 0, so nesting down to depth 100 is bound and depth 101
  // fails. This bounds the recursion on the native stack.
  if (depth > kMaxPrintDepth) RaiseFailure(kXStackOverflow, 0);
  // The set is keyed by the shared contents and not by the procedure object, so two objects over
  // the same contents are walked once.
  if (!seen.insert(Send<sel::GetSharable_t>(proc)).second) return;  // bound already (or contains itself)
  const int32_t n = PsOpLength(proc);
  for (int32_t i = 0; i < n; ++i) {
    Obj e = PsOpGet(proc, i);
    if (IsKind(e, kClass_MName)) {
      if (Obj d = XFindDict(x, e)) {
        Obj v = MDictGet(d, e);
        if (IsKind(v, kClass_XPrim)) PsOpPut(proc, i, v);
      }
    } else if (IsKind(e, kClass_XProc)) {
      BindProc(x, e, seen, depth + 1);
    }
  }
}

// Runs the file at a path as PostScript (console executives only).
void RunFile(Obj x, const std::string& path) {
  // An executive that is reading a font must not open files by path, so there the operator behaves
  // as if it did not exist.
  if (XIsReading(x)) RaiseFailure(kXUndefined, 0);
  Obj stream = ObjectRetain(NewFileStreamForPath(path));
  HeldObj held(stream);
  try {
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
  } catch (const Failure&) {
    // Whatever the reason the stream could not be opened, the program sees the one file failure of
    // the language.
    RaiseFailure(kXFile, 0);
  }
  Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, stream));
  HeldObj heldFilter(filter);
  // Running the file changes the current file, so the old one is held here and put back on both
  // ways out. Without the hold, it could be freed while the batch runs.
  Obj previous = ObjectRetain(XCurrentFile(x));
  HeldObj heldPrevious(previous);
  try {
    XBatch(x, filter);
  } catch (...) {
    // The stream is closed before the failure goes on, so a "stopped" further out finds the file
    // closed and its own current file back in place.
    Send<sel::MStreamClose_t>(stream);
    XSetCurrentFile(x, previous);
    throw;
  }
  Send<sel::MStreamClose_t>(stream);
  XSetCurrentFile(x, previous);
}

// Carries the executive and the procedure through the single integer argument of the dictionary
// walk. It lives on the stack of ForAll, and the procedure is held there for as long as the walk
// lasts.
struct ForAllContext {
  Obj x;
  Obj proc;
};

// Called once for an entry: it pushes the key, then the value, so the procedure finds the value on
// top. The charge comes first, so that even an empty procedure over a large dictionary uses up its
// allowance.
void DictStep(Obj key, Obj value, intptr_t argument, Obj) {
  auto* c = reinterpret_cast<ForAllContext*>(argument);
  XCharge(c->x);
  Push(c->x, key);
  Push(c->x, value);
  RunProc(c->x, c->proc);
}

// Dictionaries go through DictStep with two operands for each entry; strings and arrays are walked
// here with one. The procedure and the collection are both held, because the body may remove the
// last other reference to either.
void ForAll(Obj x) {
  HeldObj proc(XPopObject(x, kClass_XProc));
  HeldObj obj(XPopAny(x));
  Obj o = obj.get();
  if (IsKind(o, kClass_OODict)) {
    ForAllContext c{x, proc.get()};
    Send<sel::MDictForAll_t>(o, &DictStep, reinterpret_cast<intptr_t>(&c), true);
    return;
  }
  if (!IsKind(o, kClass_Shared)) RaiseFailure(kXType, 0);
  const int32_t n = PsOpLength(o);
  // The length is read again at each step, as the body may change the object. Elements beyond the
  // starting length are not visited, and a shortened object ends the loop early.
  for (int32_t i = 0; i < n && i < PsOpLength(o); ++i) {
    XCharge(x);
    PushNew(x, PsOpGet(o, i));
    RunProc(x, proc.get());
  }
}

// The operands come off in reverse: procedure, limit, increment, initial value. Three integers
// give an integer loop; a single real among them makes the control value real throughout.
void For(Obj x) {
  HeldObj proc(XPopObject(x, kClass_XProc));
  HeldObj limit = PopNumber(x);
  HeldObj increment = PopNumber(x);
  HeldObj initial = PopNumber(x);
  if (IsKind(limit.get(), kClass_XInteger) && IsKind(increment.get(), kClass_XInteger) &&
      IsKind(initial.get(), kClass_XInteger)) {
    const int64_t step = Send<sel::XNumGetInteger_t>(increment.get());
    const int64_t end = Send<sel::XNumGetInteger_t>(limit.get());
    // The counter has 64 bits, so stepping past the largest 32-bit integer ends the loop instead
    // of wrapping: with limit 2147483647 and step 1 the last test sees 2147483648. A negative step
    // counts down, so "5 -2 1" pushes 5, 3 and 1. A step of 0 is tested as an upward one.
    for (int64_t v = Send<sel::XNumGetInteger_t>(initial.get()); step >= 0 ? v <= end : v >= end; v += step) {
      XCharge(x);
      XPushInteger(x, static_cast<int32_t>(v));
      RunProc(x, proc.get());
    }
    return;
  }
  const double step = Send<sel::XNumGetReal_t>(increment.get());
  const double end = Send<sel::XNumGetReal_t>(limit.get());
  for (double v = Send<sel::XNumGetReal_t>(initial.get()); step >= 0 ? v <= end : v >= end; v += step) {
    XCharge(x);
    XPushReal(x, v);
    RunProc(x, proc.get());
  }
}

// Has two forms, chosen by the top operand. With a string or array on top, the source below it is
// written into it from index 0; otherwise the top is a count of operands to duplicate.
void Copy(Obj x) {
  Obj top = XPeek(x, 0);
  if (IsKind(top, kClass_Shared)) {
    HeldObj dest(XPopObject(x, kClass_Shared));
    // The source must match the destination: a string is filled from a string, and any other
    // shared object from an array.
    const ClassIndex kind = IsKind(dest.get(), kClass_SharedString) ? kClass_SharedString : kClass_SharedArray;
    HeldObj source(XPopObject(x, kind));
    Send<sel::PsOpPutInterval_t>(dest.get(), 0, source.get());
    Push(x, dest.get());
    return;
  }
  const int32_t n = XPopInteger(x);
  if (n < 0) RaiseFailure(kXRange, 0);
  // The count itself is already popped, so it is compared with the operands that are left. The
  // check comes before the first copy, and a failure leaves no partial result.
  if (n > XStackDepth(XOperandStack(x))) RaiseFailure(kXStackUnderflow, 0);
  // The index stays at n - 1 because each push moves the originals one place down. With a b on the
  // stack and n = 2, index 1 first copies a, giving a b a, and then b, giving a b a b.
  for (int32_t i = 0; i < n; ++i) XPushCopy(x, n - 1);
}

void Get(Obj x) {
  HeldObj key(XPopAny(x));
  HeldObj container(XPopAny(x));
  Obj c = container.get();
  if (IsKind(c, kClass_OODict)) {
    // The key is brought to the same form here as in put, def and known, so an entry stored by one
    // is found by the others.
    Obj k = ObjectKeyOrSelf(key.get());
    // The test comes before the fetch so that an absent key is an undefined failure, while an
    // entry that holds null is still returned.
    if (!MDictKnown(c, k)) RaiseFailure(kXUndefined, 0);
    Push(x, MDictGet(c, k));
    return;
  }
  if (!IsKind(c, kClass_Shared) || !IsKind(key.get(), kClass_XInteger)) RaiseFailure(kXType, 0);
  const int32_t i = Send<sel::XNumGetInteger_t>(key.get());
  if (IsKind(c, kClass_SharedString)) {
    PushNew(x, PsOpGet(c, i));
    return;
  }
  Push(x, PsOpGet(c, i));  // null out of range
}

// The value is on top, then the key or index, then the container. Nothing is pushed back, so the
// change shows through whatever other references the program has to the container.
void Put(Obj x) {
  HeldObj value(XPopAny(x));
  HeldObj key(XPopAny(x));
  HeldObj container(XPopAny(x));
  Obj c = container.get();
  if (IsKind(c, kClass_OODict)) {
    Obj k = ObjectKeyOrSelf(key.get());
    // Unlike the fetch, storing needs a real key, so a null one is refused before the dictionary
    // is touched.
    if (!k) RaiseFailure(kXType, 0);
    MDictPut(c, k, value.get());
    return;
  }
  if (!IsKind(c, kClass_Shared) || !IsKind(key.get(), kClass_XInteger)) RaiseFailure(kXType, 0);
  const int32_t i = Send<sel::XNumGetInteger_t>(key.get());
  // Out of range is a range failure of the language, never the quiet stop
  // the array itself raises.
  if (i < 0 || i >= PsOpLength(c)) RaiseFailure(kXRange, 0);
  PsOpPut(c, i, value.get());
}

// Writes the text of an object into the caller's string and pushes the part that was filled. A
// text longer than the string fails before a byte is written: 123 needs a string of at least 3.
void Cvs(Obj x) {
  HeldObj str(XPopObject(x, kClass_SharedString));
  HeldObj any(XPopAny(x));
  const std::string text = XObjText(any.get(), false);
  const int32_t n = static_cast<int32_t>(text.size());
  if (n > PsOpLength(str.get())) RaiseFailure(kXRange, 0);
  Send<sel::PSStrPutInterval_t>(str.get(), text.data(), 0, n);
  PushNew(x, Send<sel::PsOpGetInterval_t>(str.get(), 0, n));
}

// Fills the string from the stream in pieces of at most 512 bytes. For a string of 1000 the
// requests are 512 and 488; if the second yields only 100, the result is the first 612 bytes and
// false. A full string is pushed whole with true, which also holds for an empty string, as no read
// is needed.
void ReadString(Obj x) {
  HeldObj str(XPopObject(x, kClass_SharedString));
  HeldObj stream(XPopObject(x, kClass_MStream));
  const int32_t n = PsOpLength(str.get());
  int32_t done = 0;
  char buffer[512];
  while (done < n) {
    int32_t piece = std::min<int32_t>(n - done, sizeof buffer);
    const int32_t asked = piece;
    StreamRead(stream.get(), &piece, buffer);
    // The count comes back from the stream, so it is checked before it is used as a length into
    // the buffer or the string.
    if (piece < 0 || piece > asked) RaiseFailure(kXRange, 0);
    if (piece > 0) Send<sel::PSStrPutInterval_t>(str.get(), buffer, done, piece);
    done += piece;
    // A short piece is taken as the end of the stream, so no further read is tried.
    if (piece < asked) break;
  }
  if (done < n) {
    PushNew(x, Send<sel::PsOpGetInterval_t>(str.get(), 0, done));
    XPushBoolean(x, 0);
    return;
  }
  Push(x, str.get());
  XPushBoolean(x, 1);
}

// A filter is not closed but stripped of its decryption: a chain of filter, eexec, hex and file
// becomes filter and file, and reading goes on in plain text. Any other stream is really closed.
void CloseFile(Obj x) {
  HeldObj stream(XPopAny(x));
  Obj s = stream.get();
  if (IsKind(s, kClass_Filter)) {
    // Only the decryption filters below it are dropped: a segment reader
    // (PFB) or any other filter of the chain stays.
    for (Obj below = Send<sel::FilterGetStream_t>(s);
         below && (IsKind(below, kClass_EexecFilter) || IsKind(below, kClass_HexFilter));
         below = Send<sel::FilterGetStream_t>(s)) {
      Send<sel::FilterSetStream_t>(s, Send<sel::FilterGetStream_t>(below));
    }
    return;
  }
  if (!IsKind(s, kClass_MStream)) RaiseFailure(kXType, 0);
  Send<sel::MStreamClose_t>(s);
  // The executive must not go on reading from the closed stream. The popped reference is still
  // held, so the comparison is with a live object.
  if (XCurrentFile(x) == s) XSetCurrentFile(x, nullptr);
}

// The font goes back on the stack before the checks, since the operator leaves it there as its
// result. The directory also gets the key of the latest font under a fixed name, so code that did
// not see the program's own key can find it.
void DefineFont(Obj x) {
  HeldObj font(XPopAny(x));
  HeldObj key(XPopAny(x));
  Push(x, font.get());
  Obj directory = FontDirectory(x);
  Obj k = ObjectKeyOrSelf(key.get());
  if (!k) RaiseFailure(kXType, 0);
  MDictPut(directory, k, font.get());
  MDictPut(directory, Name("My_Font_Name"), key.get());
}

// A key that is not in the directory gives the default font dictionary instead of a failure, so a
// program that asks for a font it never defined can go on. A null or string key is a type failure.
void FindFont(Obj x) {
  HeldObj key(XPopAny(x));
  if (!key.get() || IsKind(key.get(), kClass_SharedString)) RaiseFailure(kXType, 0);
  Obj directory = FontDirectory(x);
  Obj k = ObjectKeyOrSelf(key.get());
  if (MDictKnown(directory, k)) {
    Push(x, MDictGet(directory, k));
  } else {
    Push(x, XDefaultFontDict(x));
  }
}

// Of the two forms that print the top object, code 9 writes its plain text without a line end and
// code 10 the other form of XObjText with one. The stack listing reads its entries in place and
// removes none. The default branch is the prompt, code 80.
void Print(Obj x, int code) {
  switch (code) {
    case 9: {
      HeldObj o(XPopAny(x));
      XOutput(XObjText(o.get(), false));
      break;
    }
    case 10: {
      HeldObj o(XPopAny(x));
      XOutput(XObjText(o.get(), true) + "\n");
      break;
    }
    case 11: {
      std::string text = XPopString(x);
      // Longer text is cut at 259 bytes without a failure; writing to a file (code 78) has the
      // same limit.
      if (text.size() > 259) text.resize(259);
      XOutput(text);
      break;
    }
    case 12: {
      Obj stack = XOperandStack(x);
      for (int32_t i = 0; i < XStackDepth(stack); ++i) XOutput(XObjText(XStackPeek(stack, i), true) + "\n");
      break;
    }
    default:
      XOutput("\nDrevo>");
      break;
  }
}

// Gives the entry count of a dictionary, the element count of a string or array, or the length of
// a name. Other operands are a type failure.
void Length(Obj x) {
  HeldObj o(XPopAny(x));
  Obj v = o.get();
  if (IsKind(v, kClass_OODict)) {
    XPushInteger(x, Send<sel::DictGetCount_t>(v));
  } else if (IsKind(v, kClass_Shared)) {
    XPushInteger(x, PsOpLength(v));
  } else if (IsKind(v, kClass_MString)) {
    XPushInteger(x, MStrSafeLength(v));
  } else {
    RaiseFailure(kXType, 0);
  }
}

// Angles are in degrees, so the constants are 180/pi and its inverse. Operands are taken as reals
// and the result is a real even when it is whole.
void RealFunction(Obj x, int code) {
  if (code == 63) {
    const double den = XPopReal(x);
    const double num = XPopReal(x);
    // The denominator was on top. The result of atan2 lies between -180 and 180 degrees and
    // negative angles are moved up by a full turn: "-1 0 atan" gives -90, then 270.
    double angle = std::atan2(num, den) * 57.29578;
    if (angle < 0) angle += 360;
    XPushReal(x, angle);
    return;
  }
  if (code == 66) {
    // The exponent is on top and the base below it, so "2 10 exp" is 1024.
    const double e = XPopReal(x);
    const double base = XPopReal(x);
    XPushReal(x, std::pow(base, e));
    return;
  }
  const double v = XPopReal(x);
  switch (code) {
    case 62: XPushReal(x, std::sqrt(v)); break;
    case 64: XPushReal(x, std::cos(v * 0.0174533)); break;
    case 65: XPushReal(x, std::sin(v * 0.0174533)); break;
    case 67: XPushReal(x, std::log(v)); break;
    default: XPushReal(x, std::log10(v)); break;
  }
}

}  // namespace

// Each table row becomes a primitive that carries its code. The names must be defined before a
// program runs or is bound, since both find operators through dictionary lookup.
void RegisterBaseOperators() {
  for (const OperatorEntry& e : kBaseOperators) XDefinePrim(e.name, sel::XExecPrim, e.code);
}

// Runs one operator, found by its code, on the operand stack of x. Operands are popped into
// HeldObj before the work, so a failure part way releases them but does not put them back on the
// stack. An unknown code is a failure, and 1 is returned when the operator has finished.
int32_t XExecBaseOperator(Obj x, int32_t code) {
  switch (code) {
    case 0:
    case 8:
      XDiscard(x, 1);
      break;
    case 1: XStackExch(XOperandStack(x)); break;
    case 2: XPushCopy(x, 0); break;
    case 3: Copy(x); break;
    case 4: {
      const int32_t n = XPopInteger(x);
      if (n < 0) RaiseFailure(kXRange, 0);
      // The index is popped first, so 0 means the operand that was just below it and acts as
      // "dup".
      XPushCopy(x, n);
      break;
    }
    case 5: {
      // The shift j is on top and the size n of the rolled group is below it.
      const int32_t j = XPopInteger(x);
      const int32_t n = XPopInteger(x);
      XRoll(x, j, n);
      break;
    }
    case 6: XStackClear(XOperandStack(x)); break;
    case 7: XPushInteger(x, XStackDepth(XOperandStack(x))); break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 80:
      Print(x, code);
      break;
    case 13: Cvs(x); break;
    case 14: {
      const int32_t n = XPopInteger(x);
      if (n < 0 || n > kPSStringMaxLength) RaiseFailure(kXRange, 0);
      PushNew(x, Send<sel::PsOpString_t>(kClass_SharedString, n));
      break;
    }
    case 15: {
      const std::string path = XPopString(x);
      RunFile(x, path);
      break;
    }
    case 16:
    // An opening bracket is simply a mark; the closing one (code 30) builds the array from what
    // lies above it.
    case 29:
      Push(x, GetXMark());
      break;
    // The extra one removes the mark itself: with a mark, 1 and 2 on the stack the count is 2 and
    // three operands go.
    case 17: XDiscard(x, XCountToMark(x) + 1); break;
    case 18: XPushInteger(x, XCountToMark(x)); break;
    case 19: PushNew(x, ObjectNew(kClass_Object, 0)); break;
    case 20:
      // The requested size must be an integer but is otherwise ignored, since the dictionary is
      // created without a capacity.
      XPopInteger(x);
      PushNew(x, Send<sel::New_t>(kClass_OODict));
      break;
    case 21: {
      HeldObj d(XPopObject(x, kClass_OODict));
      XStackPush(XDictStack(x), d.get());
      break;
    }
    case 22:
      // The two lowest dictionaries must stay, so "end" fails at a depth of 2 and works from 3
      // upward.
      if (XStackDepth(XDictStack(x)) <= 2) RaiseFailure(kXDictStackUnderflow, 0);
      XStackPop(XDictStack(x));
      break;
    case 23: {
      HeldObj value(XPopAny(x));
      HeldObj key(XPopAny(x));
      Obj k = ObjectKeyOrSelf(key.get());
      if (!k) RaiseFailure(kXType, 0);
      // While a save is open, the operands are popped and the key is checked, but nothing is
      // defined. Code 98 raises this level and code 99 lowers it.
      if (XSaveLevel(x) == 0) MDictPut(XCurrentDict(x), k, value.get());
      break;
    }
    case 24: {
      HeldObj key(XPopAny(x));
      Push(x, XGetDefinition(x, key.get()));
      break;
    }
    case 25: Get(x); break;
    case 26: XPushInteger(x, XStackDepth(XDictStack(x))); break;
    case 27: {
      HeldObj value(XPopAny(x));
      HeldObj key(XPopAny(x));
      // The value goes to the dictionary in which the lookup finds the key, which need not be the
      // current one. A key found nowhere is an undefined failure here, and no new entry is made.
      Obj d = XFindDict(x, key.get());
      if (!d) RaiseFailure(kXUndefined, 0);
      MDictPut(d, ObjectKeyOrSelf(key.get()), value.get());
      break;
    }
    case 28: Put(x); break;
    case 30: XBuildArray(x, kClass_SharedArray); break;
    case 31: {
      HeldObj o(XPopAny(x));
      Exec(x, o.get());
      break;
    }
    case 32: XPushBoolean(x, 1); break;
    case 33: XPushBoolean(x, 0); break;
    case 34: {
      HeldObj proc(XPopObject(x, kClass_XProc));
      // The procedure was on top, so the condition is popped after it; the procedure stays held
      // while it runs.
      if (XPopBoolean(x)) RunProc(x, proc.get());
      break;
    }
    case 35: {
      HeldObj second(XPopObject(x, kClass_XProc));
      HeldObj first(XPopObject(x, kClass_XProc));
      // The procedure for false is on top, which is why the second one is popped first.
      RunProc(x, XPopBoolean(x) ? first.get() : second.get());
      break;
    }
    case 36:
    case 37: {
      HeldObj b(XPopAny(x));
      HeldObj a(XPopAny(x));
      // No check of kinds comes before this comparison, so operands of different kinds give an
      // answer and not a type failure.
      const bool equal = ObjectCompare(a.get(), b.get()) == 0;
      XPushBoolean(x, code == 36 ? equal : !equal);
      break;
    }
    case 38: ForAll(x); break;
    case 39:
    case 40:
    case 41:
    case 42:
      Compare(x, code);
      break;
    case 43: XSetRunning(x, false); break;
    case 44: Push(x, XSystemDict(x)); break;
    case 45: Push(x, XUserDict(x)); break;
    case 46: Push(x, XCurrentDict(x)); break;
    case 47: {
      HeldObj key(XPopAny(x));
      HeldObj d(XPopObject(x, kClass_OODict));
      XPushBoolean(x, MDictKnown(d.get(), ObjectKeyOrSelf(key.get())));
      break;
    }
    case 48: {
      HeldObj key(XPopAny(x));
      if (Obj d = XFindDict(x, key.get())) {
        Push(x, d);
        XPushBoolean(x, 1);
      } else {
        XPushBoolean(x, 0);
      }
      break;
    }
    case 49: Length(x); break;
    case 50: Arithmetic(x, sel::XNumAdd); break;
    case 51: Arithmetic(x, sel::XNumDiv); break;
    case 52:
    case 53: {
      const int32_t b = XPopInteger(x);
      const int32_t a = XPopInteger(x);
      // Besides zero, the smallest integer divided by -1 is refused: its quotient does not fit in
      // 32 bits, and C++ leaves both the division and the remainder undefined. Otherwise division
      // truncates toward zero, so -7 and 2 give -3 with remainder -1.
      if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1)) RaiseFailure(kXRange, 0);
      XPushInteger(x, code == 52 ? a / b : a % b);
      break;
    }
    case 54: Arithmetic(x, sel::XNumMul); break;
    case 55: Arithmetic(x, sel::XNumSub); break;
    case 56: Unary(x, sel::XNumAbs); break;
    case 57: Unary(x, sel::XNumNeg); break;
    case 58: Unary(x, sel::XNumCeiling); break;
    case 59: Unary(x, sel::XNumFloor); break;
    case 60: Unary(x, sel::XNumRound); break;
    case 61: Unary(x, sel::XNumTruncate); break;
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
      RealFunction(x, code);
      break;
    // Raised as an ordinary failure, so it unwinds through all running procedures, releasing what
    // they hold, up to the nearest "stopped".
    case 69: RaiseFailure(kXStop, 0);
    case 70: {
      HeldObj o(XPopAny(x));
      try {
        Exec(x, o.get());
      } catch (const Failure& f) {
        // Just the stop failure becomes true. Range, type and other failures go on to the caller,
        // so a program cannot hide them this way. The last failure is cleared because it has been
        // dealt with, and the break skips the push of false below.
        if (f.code() != kXStop) throw;
        FailureSetLast(0, 0);
        XPushBoolean(x, 1);
        break;
      }
      XPushBoolean(x, 0);
      break;
    }
    case 71: For(x); break;
    case 72: {
      HeldObj proc(XPopObject(x, kClass_XProc));
      const int32_t n = XPopInteger(x);
      if (n < 0) RaiseFailure(kXRange, 0);
      for (int32_t i = 0; i < n; ++i) {
        // Charged at each pass, as in the other loops, so a huge count with an empty body is still
        // bounded.
        XCharge(x);
        RunProc(x, proc.get());
      }
      break;
    }
    case 73: {
      HeldObj proc(XPopObject(x, kClass_XProc));
      // The loop has no end condition: it is left when a failure, such as "stop" or a refused
      // charge, is thrown through it.
      for (;;) {
        XCharge(x);
        RunProc(x, proc.get());
      }
    }
    case 74: {
      const int32_t n = XPopInteger(x);
      if (n < 0 || n > 65536) RaiseFailure(kXRange, 0);
      PushNew(x, Send<sel::PsOpArray_t>(kClass_SharedArray, n));
      break;
    }
    case 75: {
      const int32_t count = XPopInteger(x);
      const int32_t index = XPopInteger(x);
      HeldObj w(XPopObject(x, kClass_Shared));
      PushNew(x, Send<sel::PsOpGetInterval_t>(w.get(), index, count));
      break;
    }
    case 76: {
      std::string mode = XPopString(x);
      std::string name = XPopString(x);
      // The file operator has the same rule as "run": no access to files by path while a font is
      // being read. Both strings are popped before the test.
      if (XIsReading(x)) RaiseFailure(kXFile, 0);
      if (mode.size() > 259 || name.size() > 259) RaiseFailure(kXFile, 0);
      Obj file = ObjectRetain(NewXFile());
      HeldObj held(file);
      XFileOpen(file, name.c_str(), mode.c_str());
      Push(x, file);
      break;
    }
    case 77: CloseFile(x); break;
    case 78: {
      std::string text = XPopString(x);
      HeldObj file(XPopObject(x, kClass_XFile));
      if (text.size() > 259) text.resize(259);
      XFileWrite(file.get(), text.data(), static_cast<int32_t>(text.size()));
      break;
    }
    case 79: {
      if (XIsReading(x)) RaiseFailure(kXUndefined, 0);
      const CaughtFailure caught = CatchFailure([x] { RunFile(x, "start"); });
      // The start file is optional, so its failures are swallowed and the last failure is cleared.
      // Lack of memory and an abort are passed on, since carrying on after them would be wrong for
      // the caller as well.
      if (caught.failed && (caught.code == kFailNoMemory || caught.code == kXAbort)) {
        RaiseFailure(caught.code, caught.value);
      }
      FailureSetLast(0, 0);
      break;
    }
    case 81: DefineFont(x); break;
    case 82: {
      // Binding works on the operand in place and leaves it on the stack; an operand that is no
      // procedure passes through unchanged.
      Obj top = XPeek(x, 0);
      if (IsKind(top, kClass_XProc)) {
        std::unordered_set<Obj> seen;
        BindProc(x, top, seen, 0);
      }
      break;
    }
    case 83: {
      HeldObj array(XPopObject(x, kClass_SharedArray));
      const int32_t n = PsOpLength(array.get());
      if (n > XStackDepth(XOperandStack(x))) RaiseFailure(kXStackUnderflow, 0);
      // The top operand belongs at the highest index, so the array is filled from its end: 1 2 3
      // with an array of three stores 3 at index 2 first and 1 at index 0 last.
      for (int32_t i = n - 1; i >= 0; --i) {
        HeldObj v(XPopAny(x));
        PsOpPut(array.get(), i, v.get());
      }
      Push(x, array.get());
      break;
    }
    case 84: FindFont(x); break;
    case 85: {
      HeldObj source(XPopObject(x, kClass_Shared));
      const int32_t index = XPopInteger(x);
      HeldObj dest(XPopObject(x, kClass_Shared));
      Send<sel::PsOpPutInterval_t>(dest.get(), index, source.get());
      break;
    }
    case 86: {
      HeldObj f(XPopAny(x));
      if (!IsKind(f.get(), kClass_Filter)) RaiseFailure(kXType, 0);
      // Decryption is inserted into the chain of the filter that is already being read, so the
      // program text that follows is decrypted without a change of current file. CloseFile later
      // takes it out again.
      Send<sel::FilterInsert_t>(f.get(), kClass_EexecFilter);
      break;
    }
    // Access restrictions are not kept; the operand stays on the stack as it was.
    case 87:
    case 89:
    case 90:
    case 97:
      break;
    case 88: Push(x, XCurrentFile(x)); break;
    case 91: ReadString(x); break;
    case 92: {
      Obj top = XPeek(x, 0);
      if (IsKind(top, kClass_XBoolean)) {
        XPushBoolean(x, !XPopBoolean(x));
      } else {
        // The bit form flips all 32 bits, so 5 becomes -6.
        XPushInteger(x, ~XPopInteger(x));
      }
      break;
    }
    case 93: {
      HeldObj o(XPopAny(x));
      // The type is a class number and not a name, with 0 for null. Programs compare it with the
      // numbers that integertype and arraytype push.
      XPushInteger(x, o.get() ? ObjectGetClass(o.get()) : 0);
      break;
    }
    case 94: XPushInteger(x, kIntegerTypeIndex); break;
    case 95: PushNew(x, EncodingStandardLiterals()); break;
    case 96:
      // The operand is dropped unchecked, and the system dictionary stands in for a separate
      // internal one.
      XDiscard(x, 1);
      Push(x, XSystemDict(x));
      break;
    case 98:
      // No state is copied: the pushed number is a mere token, and what matters is the level that
      // "def" reads. Restore drops its operand without looking at it and lowers the level again.
      XPushInteger(x, 42);
      XAdjustSaveLevel(x, 1);
      break;
    case 99:
      XDiscard(x, 1);
      XAdjustSaveLevel(x, -1);
      break;
    case 100: {
      HeldObj o(XPopAny(x));
      Obj v = o.get();
      // A literal name becomes the name it stands for, and an array becomes a procedure. A
      // procedure is excluded from the second case since it needs no conversion, and all other
      // objects go back unchanged.
      if (IsKind(v, kClass_XLiteral)) {
        Push(x, ObjectKeyOrSelf(v));
      } else if (IsKind(v, kClass_SharedArray) && !IsKind(v, kClass_XProc)) {
        PushNew(x, Send<sel::XObjcvx_t>(kClass_XProc, v));
      } else {
        Push(x, v);
      }
      break;
    }
    case 101: {
      Obj m = ObjectRetain(Send<sel::PsOpArray_t>(kClass_SharedArray, 6));
      HeldObj held(m);
      // The identity matrix, as integers. The array is held while it is filled, because creating
      // the numbers may fail.
      const int32_t identity[6] = {1, 0, 0, 1, 0, 0};
      for (int32_t i = 0; i < 6; ++i) PsOpPut(m, i, NewXIntegerValue(identity[i]));
      Push(x, m);
      break;
    }
    case 102:
      XDiscard(x, 1);
      XPushInteger(x, 4096);
      break;
    case 103: XPushInteger(x, kArrayTypeIndex); break;
    case 104:
    case 105:
    case 106:
      Logic(x, code);
      break;
    case 107: {
      const int32_t shift = XPopInteger(x);
      const int32_t v = XPopInteger(x);
      XPushInteger(x, v >> (shift & 31));
      break;
    }
    default:
      RaiseFailure(kXUnknownOperator, 0);
  }
  return 1;
}

}  // namespace kip
