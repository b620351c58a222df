// The executive: creation, stacks, name look-up, execution and batches.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/postscript/eexec.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/value_classes.h"
#include "postscript_private.h"
#include "xecutive_private.h"

namespace kip {

namespace {

// ---- instance layout ----
constexpr size_t kOperands = 2;
// These are byte offsets into x->data, packed with no gaps: kSaveLevel is an int16 at 26 and ends
// where kErrorLimit starts at 28. Widening or moving one field means shifting those after it.
constexpr size_t kDicts = 6;
constexpr size_t kSystem = 10;
constexpr size_t kUser = 14;
constexpr size_t kFile = 18;
constexpr size_t kRunning = 22;
constexpr size_t kReading = 23;
constexpr size_t kProcDepth = 24;
constexpr size_t kSaveLevel = 26;
constexpr size_t kErrorLimit = 28;
constexpr size_t kErrorsLeft = 32;
constexpr size_t kDefaultFont = 36;
constexpr size_t kRemaining = 40;
constexpr size_t kExecDepth = 48;
constexpr size_t kOptions = 52;

// The executive owns this block: NewXecutive allocates it and FreeExecutive deletes it. Callers
// test for null before using it.
XecutiveOptions* OptionsOf(const ObjectRec* x) { return GetField<XecutiveOptions*>(x->data, kOptions); }

// ---- process-wide values made at class set-up ----
Obj gSystemDict = nullptr;          // the global system dictionary
Obj gStandardLiterals = nullptr;    // PSArray of literal glyph names
XOutputRoutine* gOutput = nullptr;  // where printing goes

// Built on first use and kept from then on; the result is borrowed, not retained for the caller.
Obj StandardLiterals() {
  if (!gStandardLiterals) BuildStandardEncodingLiterals();
  return gStandardLiterals;
}

// Also runs on a half-built executive when NewXecutive fails, so fields may still be null. Each
// field is cleared before its object is released, so nothing run by that release can reach the
// dying object through x.
void FreeExecutive(Obj x) {
  for (size_t at : {kOperands, kDicts, kFile, kUser, kSystem, kDefaultFont}) {
    Obj o = GetObjField(x->data, at);
    SetObjField(x->data, at, nullptr);
    ObjectRelease(o);
  }
  delete OptionsOf(x);
  SetField<XecutiveOptions*>(x->data, kOptions, nullptr);
  ObjectDispose(x);
}

Obj NewDefault(ClassIndex cls) { return NewXecutive(cls, XecutiveOptions{}); }

// Names interned for the executive's own keys (retained for the process).
Obj Key(const char* text) {
  // Overwriting the count makes the name permanent, so callers neither hold nor release what they
  // get.
  Obj name = InternMName(text);
  name->count = kPermanentCount;
  return name;
}

// The classes come first because the dictionary is made from one of them, and gSystemDict must
// exist before any XDefinePrim call puts an operator in it. Nothing called from here may go
// through InstallPostScriptClasses, which would wait on its own once_flag.
void Install() {
  InstallRuntimeClasses();
  InstallPSStringClasses();
  InstallPostScriptValueClasses();
  InstallEexecFilter();
  constexpr ClassIndex x = kClass_Xecutive;
  SetMethod<sel::Free_t>(x, &FreeExecutive);
  SetMethod<sel::New_t>(x, &NewDefault);
  SetMethod<sel::XExecPrim_t>(x, &XExecBaseOperator);
  gSystemDict = ObjectRetain(Send<sel::New_t>(kClass_OODict));
  gSystemDict->count = kPermanentCount;
  RegisterBaseOperators();
  gOutput = new XOutputRoutine([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
}

// Counts one level of nested execution for a scope.
class ExecDepthScope {
 public:
  // The limit is checked before the new depth is stored. A constructor that throws gets no
  // destructor call, so the count stays balanced when this raises.
  explicit ExecDepthScope(Obj x) : x_(x) {
    const int32_t depth = GetField<int32_t>(x->data, kExecDepth) + 1;
    if (depth > kMaxExecDepth) RaiseFailure(kXStackOverflow, 0);
    SetField<int32_t>(x->data, kExecDepth, depth);
  }
  ~ExecDepthScope() { SetField<int32_t>(x_->data, kExecDepth, GetField<int32_t>(x_->data, kExecDepth) - 1); }
  ExecDepthScope(const ExecDepthScope&) = delete;
  ExecDepthScope& operator=(const ExecDepthScope&) = delete;

 private:
  Obj x_;
};

// Returns 0 for empty or unreadable text. Only the leading number counts on the slow path: "12abc"
// gives 12.
double ParseNumber(const char* text, size_t length) {
  const char* begin = text;
  const char* end = text + length;
  // from_chars takes a leading minus but not a plus, so the plus is skipped by hand.
  if (begin != end && *begin == '+') ++begin;
  // Whole numbers of up to 15 digits, most of any drawing, are exact in a
  // double: added up here (a "-0" stays -0.0, as from_chars answers).
  {
    const char* p = begin;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    // The sign is not counted among the 15. "-120" leaves v = 120 and returns -120; "12.5" stops
    // at the point with p short of end and falls through to from_chars, as does a lone "-".
    if (p != end && end - p <= 15) {
      int64_t v = 0;
      for (; p != end && *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
      if (p == end) {
        const double d = static_cast<double>(v);
        return negative ? -d : d;
      }
    }
  }
  double d = 0;
  const auto r = std::from_chars(begin, end, d);
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return 0;
  return d;
}

// A whole value in int32 range becomes an integer object even if written as a real: 3.0 gives
// integer 3, while 2147483648 and 2.5 give reals. The range test must precede the cast, since
// converting an out-of-range double to int32_t is undefined. NaN fails the comparisons and becomes
// a real.
Obj NumberObject(double d) {
  if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d)) {
    return NewXIntegerValue(static_cast<int32_t>(d));
  }
  return NewXReal(d);
}

}  // namespace

// ---- private helpers shared with the operators ----
Obj GlobalSystemDict() { return gSystemDict; }
bool XIsReading(Obj x) { return x->data[kReading] != 0; }
void XSetRunning(Obj x, bool running) { x->data[kRunning] = running ? 1 : 0; }
void XAdjustSaveLevel(Obj x, int32_t delta) {
  SetField<int16_t>(x->data, kSaveLevel, static_cast<int16_t>(GetField<int16_t>(x->data, kSaveLevel) + delta));
}
void XOutput(std::string_view text) {
  // gOutput is null until Install has run, and calling an empty std::function would throw, so both
  // are tested.
  if (gOutput && *gOutput) (*gOutput)(text);
}

// Takes one step from the budget and raises kXAbort when it reaches zero: with a budget of 3, two
// charges pass and the third raises. The lowered count is stored before raising, so later charges
// keep failing until the budget is set again.
void XCharge(Obj x) {
  int64_t left = GetField<int64_t>(x->data, kRemaining);
  --left;
  SetField<int64_t>(x->data, kRemaining, left);
  if (left <= 0) RaiseFailure(kXAbort, 0);
  // The cancel callback is polled only when the low 12 bits are zero, once per 4096 steps, to keep
  // the common path cheap. A budget of 10000 polls at 8192 and 4096 left.
  if ((left & 4095) == 0) {
    XecutiveOptions* options = OptionsOf(x);
    if (options && options->cancel && options->cancel()) RaiseFailure(kXAbort, 0);
  }
}

// ---- public ----
void InstallPostScriptClasses() {
  static std::once_flag once;
  // Concurrent first callers wait for one Install to finish. If it throws, the flag stays unset
  // and the next call tries again.
  std::call_once(once, &Install);
}

// Adds the operator to the global dictionary. Each executive clones that dictionary when created,
// so an operator defined later reaches only executives made afterwards.
void XDefinePrim(const char* name, Selector selector, int32_t code) {
  Obj key = Key(name);
  Obj prim = ObjectRetain(NewXPrim(selector, code, name));
  HeldObj held(prim);
  MDictPut(gSystemDict, key, prim);
}

void XSetOutput(XOutputRoutine routine) {
  // Install allocates gOutput, so it must have run before the assignment below. The routine is
  // shared by the whole process, and an empty one restores printing to stdout.
  InstallPostScriptClasses();
  *gOutput = routine ? std::move(routine) : XOutputRoutine([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
}

// Fills a new table with one literal per code, then swaps it in. Without a usable standard vector
// it still makes 256 entries, all .notdef.
void BuildStandardEncodingLiterals() {
  Obj vector = EncodingGet(EncIdStandard());
  const bool isVector = vector && (ObjectIsKindOf(vector, kClass_PSArray) || ObjectIsKindOf(vector, kClass_SharedArray));
  const int32_t n = isVector ? PsOpLength(vector) : 256;
  Obj notdef = XMakeLiteral(".notdef");
  HeldObj heldNotdef(notdef);
  Obj literals = ObjectRetain(NewPSArray(n));
  HeldObj held(literals);
  for (int32_t code = 0; code < n; ++code) {
    Obj name = isVector ? PsOpGet(vector, code) : nullptr;
    // Missing entries, entries that are not names and .notdef itself all share one literal object
    // instead of getting one each.
    if (!name || !ObjectIsKindOf(name, kClass_MName) || MStrView(name) == ".notdef") {
      PsOpPut(literals, code, notdef);
    } else {
      Obj lit = ObjectRetain(NewXLiteral(name));
      HeldObj heldLit(lit);
      PsOpPut(literals, code, lit);
    }
  }
  Obj old = gStandardLiterals;
  // release() hands the table's reference to the global, so held no longer drops it. The old table
  // goes only after the new one is in place.
  gStandardLiterals = held.release();
  ObjectRelease(old);
}

Obj EncodingStandardLiterals() {
  // Cloned so that a program writing into its Encoding array does not alter the table every
  // executive starts from.
  Obj copy = ObjectRetain(Send<sel::Clone_t>(StandardLiterals()));
  HeldObj held(copy);
  return NewSharedArray(copy, 0, PsOpLength(copy));
}

// Returns the executive with a count of 0, so the caller must retain it. Any failure on the way
// frees what was built and is passed on.
Obj NewXecutive(ClassIndex cls, const XecutiveOptions& options) {
  InstallPostScriptClasses();
  if (!gSystemDict) RaiseFailure(kFailStop, 0);
  Obj x = ObjectNew(cls, 0);
  try {
    // The options are copied first because XSetBudget below also writes the budget into this copy,
    // which XBatch later reads.
    SetField<XecutiveOptions*>(x->data, kOptions, new XecutiveOptions(options));
    SetObjField(x->data, kOperands, ObjectRetain(NewXStack(500)));
    SetObjField(x->data, kDicts, ObjectRetain(NewXStack(20)));
    SetObjField(x->data, kUser, ObjectRetain(Send<sel::New_t>(kClass_OODict)));
    Obj system = ObjectRetain(Send<sel::Clone_t>(gSystemDict));
    // The field takes over the reference just retained, so there is no HeldObj here; FreeExecutive
    // releases it.
    SetObjField(x->data, kSystem, system);
    x->data[kReading] = options.reading ? 1 : 0;
    SetField<int32_t>(x->data, kErrorLimit, std::max(options.errorLimit, 0));
    XSetBudget(x, options.budget);
    if (options.reading) {
      // Readers of fonts, drawings and the clipboard never run files.
      for (const char* name : {"run", "start"}) {
        Obj key = Key(name);
        // system is this executive's own clone, so the removal leaves gSystemDict and other
        // executives untouched.
        if (MDictKnown(system, key)) MDictRemove(system, key);
      }
    }
    // statusdict with the product name.
    Obj status = ObjectRetain(Send<sel::New_t>(kClass_OODict));
    HeldObj heldStatus(status);
    Obj product = ObjectRetain(NewSharedString(std::string("LW")));
    HeldObj heldProduct(product);
    MDictPut(status, Key("product"), product);
    MDictPut(system, Key("statusdict"), status);
    // The default font and the font directory.
    Obj font = ObjectRetain(Send<sel::New_t>(kClass_OODict));
    SetObjField(x->data, kDefaultFont, font);
    Obj encoding = ObjectRetain(EncodingStandardLiterals());
    HeldObj heldEncoding(encoding);
    MDictPut(font, Key("Encoding"), encoding);
    Obj courier = XMakeLiteral("Courier");
    HeldObj heldCourier(courier);
    MDictPut(font, Key("FontName"), courier);
    Obj directory = ObjectRetain(Send<sel::New_t>(kClass_OODict));
    HeldObj heldDirectory(directory);
    MDictPut(directory, Key("Courier"), font);
    MDictPut(system, Key("FontDirectory"), directory);
    // The system dictionary goes in first, so the user dictionary is on top: look-up finds user
    // definitions before system ones, and XCurrentDict starts as the user dictionary.
    XStackPush(XDictStack(x), system);
    XStackPush(XDictStack(x), XUserDict(x));
  } catch (...) {
    // The count is still 0 here. Raising it to 1 and releasing brings it back to zero the normal
    // way, which runs FreeExecutive.
    ObjectRetain(x);
    ObjectRelease(x);
    throw;
  }
  if (!options.reading) {
    // Holds x while start runs; otherwise a retain and release pair inside an operator would take
    // the count from 0 to 1 and back, and free it.
    ObjectRetain(x);
    try {
      Obj start = InternMName("start");
      HeldObj held(start);
      // start is looked up like any other name, so if it is undefined this raises kXUndefined and
      // creation fails.
      XExecObject(x, start, 0);
    } catch (...) {
      ObjectRelease(x);
      throw;
    }
    // A plain decrement, because ObjectRelease would free the executive on reaching 0.
    --x->count;  // back to the creation count of 0
  }
  return x;
}

// This accessor and the object accessors below return borrowed references; a caller that keeps one
// past a change to the executive must retain it.
Obj XOperandStack(Obj x) { return GetObjField(x->data, kOperands); }
Obj XDictStack(Obj x) { return GetObjField(x->data, kDicts); }
Obj XSystemDict(Obj x) { return GetObjField(x->data, kSystem); }
Obj XUserDict(Obj x) { return GetObjField(x->data, kUser); }
Obj XDefaultFontDict(Obj x) { return GetObjField(x->data, kDefaultFont); }
int32_t XSaveLevel(Obj x) { return GetField<int16_t>(x->data, kSaveLevel); }
int32_t XProcedureDepth(Obj x) { return GetField<int16_t>(x->data, kProcDepth); }
bool XRunning(Obj x) { return x->data[kRunning] != 0; }
// Also resets the count of errors left, so the new limit applies at once to a running batch. Zero,
// or a negative value clamped to it, means failures are not counted.
void XSetErrorLimit(Obj x, int32_t limit) {
  SetField<int32_t>(x->data, kErrorLimit, std::max(limit, 0));
  SetField<int32_t>(x->data, kErrorsLeft, std::max(limit, 0));
}
void XSetBudget(Obj x, int64_t budget) {
  // A budget of zero or less becomes the largest int64, in effect no limit. The options keep the
  // value as given, so XBatch can apply the same rule again.
  SetField<int64_t>(x->data, kRemaining, budget > 0 ? budget : std::numeric_limits<int64_t>::max());
  if (XecutiveOptions* o = OptionsOf(x)) o->budget = budget;
}

// Finds the font in two steps: the directory's My_Font_Name entry gives a key, and that key is
// looked up in the same directory. Returns null if either step finds nothing or a dictionary is of
// the wrong class.
Obj XLastDefinedFont(Obj x) {
  Obj directory = MDictGet(XSystemDict(x), Key("FontDirectory"));
  if (!directory || !ObjectIsKindOf(directory, kClass_OODict)) return nullptr;
  Obj key = MDictGet(directory, Key("My_Font_Name"));
  if (!key) return nullptr;
  Obj font = MDictGet(directory, ObjectKeyOrSelf(key));
  return font && ObjectIsKindOf(font, kClass_OODict) ? font : nullptr;
}

namespace {

// The definitions the running batch has looked up, by key.  An entry holds
// while no pair dictionary has changed since (the change count is the same)
// and the dictionary stack holds the same dictionaries, all plain ones; the
// key is held, so its address names it for the batch.  Every operator name
// of a drawing or font program is found again this way without the two
// searches of the user and system dictionaries.
class DefinitionCache {
 public:
  DefinitionCache() = default;
  DefinitionCache(const DefinitionCache&) = delete;
  DefinitionCache& operator=(const DefinitionCache&) = delete;
  ~DefinitionCache() {
    // Only the keys are held. The dictionary, stack and value pointers in a slot are borrowed, and
    // are trusted only while the change count and stack still match.
    for (Slot& s : slots_) ObjectRelease(s.key);
  }
  static constexpr int32_t kDeepest = 8;
  struct Slot {
    Obj key = nullptr;
    // The address of the dictionary stack itself, so an entry made for one executive does not
    // answer for another.
    Obj dicts = nullptr;
    uint64_t changes = 0;
    int32_t depth = 0;
    Obj stack[kDeepest] = {};
    Obj value = nullptr;
  };
  Slot& SlotFor(Obj key) {
    const auto a = reinterpret_cast<uintptr_t>(key);
    // Mixes two shifts of the address and masks to a slot, which needs kSlots to be a power of
    // two. Address 0x12340 gives 0x1234 ^ 0x9 = 0x123D, and its low nine bits give slot 61.
    return slots_[((a >> 4) ^ (a >> 13)) & (kSlots - 1)];
  }
  static void Remember(Slot& slot, Obj key, Obj dicts, int32_t depth, uint64_t changes, Obj value) {
    if (slot.key != key) {
      Obj old = slot.key;
      // The new key is retained before the old one is released, as the release may run other code.
      slot.key = ObjectRetain(key);
      ObjectRelease(old);
    }
    slot.dicts = dicts;
    slot.depth = depth;
    // Fills slot.stack with no bound check; the caller must pass a depth no greater than kDeepest,
    // as XGetDefinition does by leaving slot null for deeper stacks.
    for (int32_t i = 0; i < depth; ++i) slot.stack[i] = XStackPeek(dicts, i);
    // A release above that changed a dictionary leaves the entry unused.
    slot.changes = changes;
    slot.value = value;
  }

 private:
  static constexpr size_t kSlots = 512;
  Slot slots_[kSlots];
};

// The outermost running batch's cache; none outside a batch.
DefinitionCache* gDefinitions = nullptr;

}  // namespace

// Searches from the top dictionary down and returns the first match, or raises kXUndefined. The
// value is borrowed from its dictionary, so a caller that executes it must hold it first, as
// XExecObject does.
Obj XGetDefinition(Obj x, Obj key) {
  key = ObjectKeyOrSelf(key);
  Obj dicts = XDictStack(x);
  const int32_t depth = XStackDepth(dicts);
  DefinitionCache::Slot* slot = nullptr;
  uint64_t changes = 0;
  if (gDefinitions && key && depth <= DefinitionCache::kDeepest) {
    // Read before the search and compared again after it, so an answer is not remembered if the
    // search itself changed a dictionary.
    changes = PairDictChangeCount();
    slot = &gDefinitions->SlotFor(key);
    if (slot->key == key && slot->dicts == dicts && slot->changes == changes && slot->depth == depth) {
      bool same = true;
      // The whole stack is compared, because a different dictionary above the one that matched
      // could define the same name.
      for (int32_t i = 0; i < depth && same; ++i) same = XStackPeek(dicts, i) == slot->stack[i];
      if (same) return slot->value;
    }
  }
  bool plain = true;
  for (int32_t i = 0; i < depth; ++i) {
    Obj d = XStackPeek(dicts, i);
    // The exact class is required; other kinds of dictionary take the slower two-call path and are
    // not cached.
    if (d && d->classIndex == kClass_OODict) {
      // One search answers both whether the key is there and its value
      // (both halves carry the key, whichever half the order searches).
      Obj k = key, v = key;
      if (Send<sel::MDictSearch_t>(d, &k, &v, kSearchExact)) {
        if (slot && plain && PairDictChangeCount() == changes) {
          // The dictionaries below the match have not been looked at yet, and an entry is kept
          // only when the entire stack is plain.
          for (int32_t j = i + 1; j < depth && plain; ++j) {
            Obj below = XStackPeek(dicts, j);
            plain = below && below->classIndex == kClass_OODict;
          }
          if (plain) DefinitionCache::Remember(*slot, key, dicts, depth, changes, v);
        }
        return v;
      }
      continue;
    }
    // Once a dictionary that is not plain has been passed, nothing found further down is cached.
    plain = false;
    if (MDictKnown(d, key)) return MDictGet(d, key);
  }
  RaiseFailure(kXUndefined, 0);
}

// Searches in the same order as XGetDefinition, but answers with the dictionary holding the key,
// and with null instead of a failure.
Obj XFindDict(Obj x, Obj key) {
  key = ObjectKeyOrSelf(key);
  Obj dicts = XDictStack(x);
  for (int32_t i = 0; i < XStackDepth(dicts); ++i) {
    Obj d = XStackPeek(dicts, i);
    if (MDictKnown(d, key)) return d;
  }
  return nullptr;
}

// An object that can execute itself does so, a name runs its definition, and anything else is
// pushed as an operand. A name costs at least two steps, one for itself and one for its
// definition.
int32_t XExecObject(Obj x, Obj obj, int32_t flag) {
  XCharge(x);
  if (obj && ObjectRespondsTo(obj, sel::XObjExec)) {
    ExecDepthScope depth(x);
    return Send<sel::XObjExec_t>(obj, x, flag);
  }
  if (obj && ObjectIsKindOf(obj, kClass_MName)) {
    // Each name adds a level, so names whose definitions lead back to themselves end in
    // kXStackOverflow rather than endless recursion.
    ExecDepthScope depth(x);
    // Held because running the definition may redefine its name, and the dictionary would then
    // drop the object in use.
    Obj definition = ObjectRetain(XGetDefinition(x, obj));
    HeldObj held(definition);
    return XExecObject(x, definition, 1);
  }
  XPushObject(x, obj);
  return 0;
}

void XPushObject(Obj x, Obj obj) { XStackPush(XOperandStack(x), obj); }
void XPushInteger(Obj x, int32_t v) { XPushObject(x, NewXIntegerValue(v)); }
void XPushReal(Obj x, double v) {
  Obj r = ObjectRetain(NewXReal(v));
  // A new real has no holder yet; this hold frees it if the push fails.
  HeldObj held(r);
  XPushObject(x, r);
}
void XPushBoolean(Obj x, uint8_t v) { XPushObject(x, GetXBoolean(v)); }
void XPushString(Obj x, std::string_view text) {
  Obj s = ObjectRetain(NewSharedString(text.data(), static_cast<int32_t>(text.size())));
  HeldObj held(s);
  XPushObject(x, s);
}

Obj XPopAny(Obj x) {
  Obj stack = XOperandStack(x);
  // Retained before the pop, which may drop the last other reference. The caller owns the result
  // and must release it.
  Obj top = ObjectRetain(XStackPeek(stack, 0));
  XStackPop(stack);
  return top;
}

Obj XPopObject(Obj x, ClassIndex cls) {
  Obj top = XStackPeek(XOperandStack(x), 0);
  // The type is checked before the pop, so an operand of the wrong class stays on the stack when
  // this raises.
  if (!top || !ObjectIsKindOf(top, cls)) RaiseFailure(kXType, 0);
  return XPopAny(x);
}

int32_t XPopInteger(Obj x) {
  // HeldObj takes over the reference XPopObject returns and drops it once the value has been read.
  HeldObj held(XPopObject(x, kClass_XInteger));
  return Send<sel::XNumGetInteger_t>(held.get());
}
double XPopReal(Obj x) {
  // The number is read while the stack still holds it, then dropped (no
  // hold of its own for the read).
  return XStackPopReal(XOperandStack(x));
}
Fixed XPopMReal(Obj x) {
  HeldObj held(XPopObject(x, kClass_XNumber));
  return Send<sel::XNumGetMReal_t>(held.get());
}
uint8_t XPopBoolean(Obj x) {
  HeldObj held(XPopObject(x, kClass_XBoolean));
  return Send<sel::XBoolGetValue_t>(held.get());
}
std::string XPopString(Obj x) {
  HeldObj held(XPopObject(x, kClass_SharedString));
  return PSStringText(held.get());
}

Obj XPeek(Obj x, int32_t n) { return XStackPeek(XOperandStack(x), n); }
void XPushCopy(Obj x, int32_t n) { XPushObject(x, XPeek(x, n)); }
void XDiscard(Obj x, int32_t n) {
  if (n < 0) RaiseFailure(kXRange, 0);
  // The whole count is checked before the first pop, so a failure leaves the stack as it was.
  if (n > XStackDepth(XOperandStack(x))) RaiseFailure(kXStackUnderflow, 0);
  for (int32_t i = 0; i < n; ++i) XStackPop(XOperandStack(x));
}
void XRoll(Obj x, int32_t j, int32_t n) { XStackRoll(XOperandStack(x), j, n); }
Obj XCurrentDict(Obj x) { return XStackPeek(XDictStack(x), 0); }
Obj XCurrentFile(Obj x) { return GetObjField(x->data, kFile); }

void XSetCurrentFile(Obj x, Obj stream) {
  Obj old = GetObjField(x->data, kFile);
  // The new stream is retained before the old is released, so setting the same stream again does
  // not free it.
  SetObjField(x->data, kFile, ObjectRetain(stream));
  ObjectRelease(old);
}

int32_t XCountToMark(Obj x) {
  Obj stack = XOperandStack(x);
  const int32_t depth = XStackDepth(stack);
  for (int32_t i = 0; i < depth; ++i) {
    // The mark is one shared object, so it is found by address. The result counts the objects
    // above the topmost mark: mark 1 2 3 gives 3.
    if (XStackPeek(stack, i) == GetXMark()) return i;
  }
  RaiseFailure(kXUnmatchedMark, 0);
}

void XBuildArray(Obj x, ClassIndex cls) {
  const int32_t n = XCountToMark(x);
  Obj array = ObjectRetain(Send<sel::PsOpArray_t>(cls, n));
  HeldObj held(array);
  // Element 0 is the deepest object. With n = 3, i = 0 reads stack index 2 and i = 2 reads index
  // 0, the top. The operands stay on the stack until the array has them all.
  for (int32_t i = 0; i < n; ++i) PsOpPut(array, i, XPeek(x, n - 1 - i));
  // One more than n, to remove the mark as well.
  XDiscard(x, n + 1);
  XPushObject(x, array);
}

namespace {

// The names and whole numbers a batch has scanned, each held by the batch,
// so that one read again takes no trip through the name pool (a fresh
// string and a bucket search each time) or the number table (an object
// made, then freed when the operator has taken it).  Direct-mapped; names
// and whole numbers are interned (one live object per text or value), and
// a held one stays the live one, so a hit answers exactly what InternMName
// or NumberObject would.
class BatchNames {
 public:
  BatchNames() = default;
  BatchNames(const BatchNames&) = delete;
  BatchNames& operator=(const BatchNames&) = delete;
  ~BatchNames() {
    for (Entry& e : slots_) ObjectRelease(e.name);
    for (NumberSlot& n : numbers_) ObjectRelease(n.object);
  }
  // A retained number object, as NumberObject(d).
  Obj Number(double d) {
    // The same test as NumberObject and must stay in step with it; reals are made afresh each
    // time.
    if (!(d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d))) return ObjectRetain(NewXReal(d));
    const int32_t v = static_cast<int32_t>(d);
    // The unsigned cast gives negative values a valid index: -1 goes to slot 2047. Values 2048
    // apart, such as 5 and 2053, share a slot and replace each other.
    NumberSlot& n = numbers_[static_cast<uint32_t>(v) & (kNumberSlots - 1)];
    // The object is tested as well as the value, because an empty slot holds value 0 and would
    // otherwise match the number 0.
    if (n.object && n.value == v) return ObjectRetain(n.object);
    Obj made = ObjectRetain(NewXIntegerValue(v));
    ObjectRelease(n.object);
    n.object = made;
    n.value = v;
    // A second hold for the caller; the first belongs to the slot.
    return ObjectRetain(made);
  }
  // A retained name, as InternMName(text).
  Obj Intern(const char* text) {
    const std::string_view t(text);
    if (t.size() > kLongest) return InternMName(text);
    Entry& e = slots_[Hash(t) & (kSlots - 1)];
    if (e.name && e.text == t) return ObjectRetain(e.name);
    Obj name = InternMName(text);
    ObjectRelease(e.name);
    // Cleared before the text is assigned, which can throw; the destructor would otherwise release
    // the old name twice.
    e.name = nullptr;
    e.text.assign(t);
    e.name = ObjectRetain(name);
    return name;
  }

 private:
  static constexpr size_t kSlots = 256;
  static constexpr size_t kLongest = 48;
  static constexpr size_t kNumberSlots = 2048;
  struct Entry {
    std::string text;
    Obj name = nullptr;
  };
  struct NumberSlot {
    int32_t value = 0;
    Obj object = nullptr;
  };
  static uint32_t Hash(std::string_view t) {
    uint32_t h = 2166136261u;
    for (char c : t) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    // Folds the high bits down, since the slot index uses only the low eight.
    return h ^ (h >> 15);
  }
  Entry slots_[kSlots];
  NumberSlot numbers_[kNumberSlots];

 public:
  DefinitionCache definitions;
};

// The running batch's names (the outermost batch's, shared by batches it
// starts); none outside a batch.
BatchNames* gBatchNames = nullptr;

// Both this and TokenNumber return a retained reference with or without a batch, so callers
// release it the same way.
Obj InternTokenName(const char* text) { return gBatchNames ? gBatchNames->Intern(text) : InternMName(text); }
Obj TokenNumber(double d) { return gBatchNames ? gBatchNames->Number(d) : ObjectRetain(NumberObject(d)); }

}  // namespace

// Turns one token into an object and either executes it or, inside braces, collects it on the
// operand stack. For {1 add} the open brace pushes a mark and sets depth 1, both tokens are
// pushed, and the close brace builds a two-element XProc.
void XTokenHandler(PSToken* token, intptr_t context) {
  auto* c = reinterpret_cast<XBatchContext*>(context);
  Obj x = c->executive;
  Obj made = nullptr;
  int16_t depth = GetField<int16_t>(x->data, kProcDepth);
  switch (token->kind) {
    case kTokNone:
    case kTokComment:
      return;
    case kTokInteger:
    case kTokReal:
      made = TokenNumber(ParseNumber(token->text, token->length));
      break;
    case kTokRadix:
      made = ObjectRetain(NewXIntegerValue(ParseRadixNumber(token->text, token->length)));
      break;
    case kTokName:
    case kTokEqual:
    case kTokEqualEqual:
      made = InternTokenName(token->text);
      break;
    case kTokLiteral: {
      // The literal's name as the batch holds it (interned, as XMakeLiteral
      // would find it).
      Obj name = InternTokenName(token->text);
      HeldObj heldName(name);
      made = ObjectRetain(NewXLiteral(name));
      break;
    }
    case kTokString:
    case kTokHexEnd:
      made = ObjectRetain(NewSharedString(token->text, token->length));
      break;
    case kTokOpenBracket:
      // Outside a procedure the bracket acts at once, without a name look-up. Inside one it is
      // kept as a name, to act when the procedure runs.
      if (depth == 0) {
        XPushObject(x, GetXMark());
        return;
      }
      made = InternMName("[");
      break;
    case kTokCloseBracket:
      if (depth == 0) {
        XBuildArray(x, kClass_SharedArray);
        return;
      }
      made = InternMName("]");
      break;
    case kTokOpenBrace:
      SetField<int16_t>(x->data, kProcDepth, static_cast<int16_t>(depth + 1));
      XPushObject(x, GetXMark());
      return;
    case kTokCloseBrace:
      // Raised outside the try below, so an unmatched brace leaves the handler whatever the error
      // limit is.
      if (depth - 1 < 0) RaiseFailure(kXUnmatchedMark, 0);
      SetField<int16_t>(x->data, kProcDepth, static_cast<int16_t>(depth - 1));
      // An inner procedure ends up as one operand above the outer mark, so {1 {2} 3} becomes an
      // outer array of three elements.
      XBuildArray(x, kClass_XProc);
      return;
    case 15:
      // Forgets any open braces, so the next token is executed rather than collected.
      SetField<int16_t>(x->data, kProcDepth, 0);
      return;
    default:
      RaiseFailure(kXUndefined, 0);
  }
  HeldObj held(made);
  try {
    if (depth > 0) {
      XPushObject(x, made);
    } else {
      XExecObject(x, made, 0);
    }
  } catch (const Failure& f) {
    const int16_t code = f.code();
    // These failures end the batch whatever the error limit; kXAbort is what XCharge raises when
    // the budget runs out or the caller cancels.
    if (code == kFailNoMemory || code == -1100 || code == kXAbort) throw;
    XStackClear(XOperandStack(x));
    // With a limit of 3, two failures are swallowed and the third is passed on. With a limit of 0
    // they are all swallowed and the batch goes on at the next token.
    if (GetField<int32_t>(x->data, kErrorLimit) != 0) {
      const int32_t left = GetField<int32_t>(x->data, kErrorsLeft) - 1;
      SetField<int32_t>(x->data, kErrorsLeft, left);
      if (left <= 0) throw;
    }
    FailureSetLast(0, 0);
  }
}

void XBatch(Obj x, Obj stream, PSTokenRoutine handler) {
  FailFrame frame;
  SetField<int16_t>(x->data, kSaveLevel, 0);
  SetField<int16_t>(x->data, kProcDepth, 0);
  SetField<int32_t>(x->data, kExecDepth, 0);
  SetField<int32_t>(x->data, kErrorsLeft, GetField<int32_t>(x->data, kErrorLimit));
  // Each batch starts with the full budget again, not with what the last one left.
  if (XecutiveOptions* o = OptionsOf(x)) XSetBudget(x, o->budget);
  XStackClear(XOperandStack(x));
  // The lexer is given the address of this local, so it must not outlive this call.
  XBatchContext context{x, stream, handler ? handler : &XTokenHandler};
  // The outermost batch keeps the scanned names until it ends.
  std::unique_ptr<BatchNames> names;
  // A batch started inside another leaves names null and shares the outer one's cache; its
  // NamesScope then does nothing.
  if (!gBatchNames) names = std::make_unique<BatchNames>();
  struct NamesScope {
    BatchNames* own;
    explicit NamesScope(BatchNames* n) : own(n) {
      if (own) gBatchNames = own, gDefinitions = &own->definitions;
    }
    // Declared after names, so the globals are cleared before the cache they point to is
    // destroyed.
    ~NamesScope() {
      if (own) gBatchNames = nullptr, gDefinitions = nullptr;
    }
  } namesScope(names.get());
  Obj lex = NewPSLex();
  try {
    Send<sel::InitStates_t>(lex, context.handler, reinterpret_cast<intptr_t>(&context));
    XSetCurrentFile(x, stream);
    Send<sel::Analyze_t>(lex, stream);
  } catch (...) {
    ObjectFree(lex);
    // Only a failed batch clears the operands; after a normal end they stay for the caller to pop.
    XStackClear(XOperandStack(x));
    throw;
  }
  ObjectFree(lex);
}

void XBatchText(Obj x, std::string_view text) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  HeldObj heldHeap(heap);
  int32_t n = static_cast<int32_t>(text.size());
  StreamWrite(heap, &n, text.data());
  // Writing leaves the position at the end, so it is moved back for the batch to read from the
  // start.
  Send<sel::MStreamSetPosition_t>(heap, 0);
  Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, heap));
  HeldObj heldFilter(filter);
  XBatch(x, filter);
}

// Reads and runs one line at a time until something clears the running flag or input ends. A
// failure the token handler passes on ends the session.
void XInteractive(Obj x) {
  FailFrame frame;
  SetField<int16_t>(x->data, kProcDepth, 0);
  XSetRunning(x, true);
  Obj lex = NewPSLex();
  XBatchContext context{x, nullptr, &XTokenHandler};
  try {
    while (XRunning(x)) {
      XOutput("\nDrevo>");
      Send<sel::InitStates_t>(lex, &XTokenHandler, reinterpret_cast<intptr_t>(&context));
      std::string line;
      int c;
      while ((c = std::getchar()) != EOF && c != '\n') {
        // Characters past 4096 are read but dropped, so the rest of a long line is not taken as
        // the next one.
        if (line.size() < 4096) line += static_cast<char>(c);
      }
      // A last line that ends without a newline is still run; the next read then finds nothing and
      // leaves the loop.
      if (c == EOF && line.empty()) break;
      line += '\n';
      int32_t n = static_cast<int32_t>(line.size());
      // The lexer is itself written to as a stream, and passes the line's tokens to XTokenHandler.
      StreamWrite(lex, &n, line.data());
    }
  } catch (...) {
    ObjectFree(lex);
    throw;
  }
  ObjectFree(lex);
}

}  // namespace kip
