// Format letters, class format chains and the field walkers.
#include "kip/runtime/format.h"

#include "class_layout.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "kip/runtime/failure.h"

namespace kip {
namespace {

struct LetterInfo {
  int8_t width;       // -1: not a letter
  bool copied;        // get and record forms copy it
  bool takesArgument; // the put form consumes an argument
  bool handled;       // put, get and record forms handle it at all
};

constexpr LetterInfo Info(char c) {
  switch (c) {
    case '@': case '*': return {4, true, true, true};
    case '%': return {4, false, true, true};
    case 'C': case 'c': return {1, true, true, true};
    case 'S': case 's': case '^': return {2, true, true, true};
    case 'L': case 'l': case 'f': return {4, true, true, true};
    case '+': return {28, false, false, false};
    case '!': return {2, false, true, true};
    case '#': return {4, false, true, true};
    case '.': return {1, false, true, true};
    case 'd': return {8, true, true, true};
    case ':': return {2, false, false, true};
    case ';': case '>': return {4, false, false, true};
    case '$': return {1, false, false, true};
    default: return {-1, false, false, false};
  }
}

const std::array<LetterInfo, 256> kLetters = [] {
  std::array<LetterInfo, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = Info(static_cast<char>(i));
  return t;
}();

const LetterInfo& LetterOf(char c) { return kLetters[static_cast<unsigned char>(c)]; }

[[noreturn]] void BadFormat() { RaiseFailure(kFailNoMemory, 0); }

// Checks the letters of a format walked by the put, get or record forms up to
// the first letter they do not handle: every letter known and every field
// inside the area.  Answers the number of letters walked and counts the
// arguments (put form) and the copied letters (get form).
struct FormatPlan {
  size_t letters = 0;
  size_t arguments = 0;
  size_t copied = 0;
};

FormatPlan PlanFormat(const char* format, size_t size) {
  FormatPlan plan;
  size_t offset = 0;
  for (const char* p = format; *p; ++p) {
    const LetterInfo& info = LetterOf(*p);
    if (info.width < 0) BadFormat();
    if (!info.handled) break;
    if (static_cast<size_t>(info.width) > size - offset) BadFormat();
    offset += static_cast<size_t>(info.width);
    ++plan.letters;
    if (info.takesArgument) ++plan.arguments;
    if (info.copied) ++plan.copied;
  }
  return plan;
}

// The objects replaced in owning reference fields during one walk.  They are
// released after every field has been written: the new values are retained
// first (so storing the same object again is safe), and a release that frees
// an object never runs while the walk still writes into the fields.
class PendingReleases {
 public:
  PendingReleases() = default;
  PendingReleases(const PendingReleases&) = delete;
  PendingReleases& operator=(const PendingReleases&) = delete;
  ~PendingReleases() {
    for (Obj o : held_) {
      try {
        ObjectRelease(o);
      } catch (const Failure&) {
        // A Free that fails while another failure passes: dropped.
      }
    }
  }
  void Store(uint8_t* field, Obj value) {
    Obj old = GetObjField(field, 0);
    ObjectRetain(value);
    SetObjField(field, 0, value);
    if (old) held_.push_back(old);
  }
  // Releases now, letting a failure of a Free pass on.
  void Run() {
    auto held = std::move(held_);
    held_.clear();
    for (Obj o : held) ObjectRelease(o);
  }

 private:
  std::vector<Obj> held_;
};

// Each copied letter needs a pointer of its kind: an object variable for "@"
// and "*", a double for "d", an integer for the rest.
void CheckPointerKinds(const char* format, const FormatPlan& plan,
                       std::span<const FormatPointer> pointers) {
  size_t p = 0;
  for (size_t i = 0; i < plan.letters; ++i) {
    const char c = format[i];
    if (!LetterOf(c).copied) continue;
    const FormatPointer& to = pointers[p++];
    const bool ok = (c == '@' || c == '*') ? to.kind() == FormatPointer::Kind::Object
                    : c == 'd'             ? to.kind() == FormatPointer::Kind::Real
                                           : to.isInteger();
    if (!ok) BadFormat();
  }
}

int64_t IntegerArgument(const FormatValue& v) {
  if (v.kind() != FormatValue::Kind::Integer) BadFormat();
  return v.integer();
}

Obj ObjectArgument(const FormatValue& v) {
  if (v.kind() == FormatValue::Kind::Object) return v.object();
  if (v.kind() == FormatValue::Kind::Integer && v.integer() == 0) return nullptr;
  BadFormat();
}

void StoreInteger(uint8_t* field, int width, int64_t v) {
  switch (width) {
    case 1: SetField<uint8_t>(field, 0, static_cast<uint8_t>(v)); break;
    case 2: SetField<uint16_t>(field, 0, static_cast<uint16_t>(v)); break;
    case 4: SetField<uint32_t>(field, 0, static_cast<uint32_t>(v)); break;
    default: BadFormat();
  }
}

int64_t LoadInteger(const uint8_t* field, char letter) {
  switch (letter) {
    case 'C': return GetField<uint8_t>(field, 0);
    case 'c': return GetField<int8_t>(field, 0);
    case 'S': case '^': return GetField<uint16_t>(field, 0);
    case 's': return GetField<int16_t>(field, 0);
    case 'L': return GetField<uint32_t>(field, 0);
    case 'l': case 'f': return GetField<int32_t>(field, 0);
    default: BadFormat();
  }
}

// ---- format chains ----
struct ChainCache {
  struct Entry {
    std::atomic<uint32_t> stamp{0};  // layout generation + 1 when the text is valid
    char text[kFormatChainMax + 1] = {};
  };
  std::mutex mutex;
  Entry entries[kClassCount][2];
};

ChainCache& Chains() {
  static ChainCache* cache = new ChainCache;  // lives until the program ends
  return *cache;
}

void BuildChain(ClassIndex cls, const char* key, char* out) {
  std::vector<ClassIndex> line;  // the class and its ancestors, class first
  for (int c = cls; ClassIsValid(c) && line.size() <= static_cast<size_t>(kClassCount);
       c = ClassParent(static_cast<ClassIndex>(c))) {
    line.push_back(static_cast<ClassIndex>(c));
  }
  size_t length = 0;
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    if (*it < 2 && *it != cls) continue;
    const char* part = ClassFormatOf(*it, key);
    if (!part) continue;
    const size_t n = std::strlen(part);
    if (n > kFormatChainMax - length) BadFormat();
    std::memcpy(out + length, part, n);
    length += n;
  }
  out[length] = '\0';
}

}  // namespace

int FormatLetterWidth(char letter) { return LetterOf(letter).width; }
bool FormatLetterIsCopied(char letter) { return LetterOf(letter).copied; }
bool FormatLetterTakesArgument(char letter) { return LetterOf(letter).takesArgument; }

int32_t FormatFieldsWidth(const char* format) {
  int32_t width = 0;
  for (const char* p = format ? format : ""; *p; ++p) {
    const int w = LetterOf(*p).width;
    if (w < 0) BadFormat();
    width += w;
  }
  return width;
}

int32_t FormatRecordWidth(const char* format) {
  int32_t width = 0;
  for (const char* p = format ? format : ""; *p; ++p) {
    const LetterInfo& info = LetterOf(*p);
    if (info.width < 0) BadFormat();
    if (!info.handled) break;
    if (info.copied) width += info.width;
  }
  return width;
}

namespace {
// Builds a chain the cache does not hold for this layout generation; kept
// out of line so that the cached path needs no frame.
[[gnu::noinline]] const char* BuildChainEntry(ClassIndex cls, const char* key, ChainCache::Entry& entry,
                                              uint32_t stamp) {
  std::lock_guard<std::mutex> lock(Chains().mutex);
  if (entry.stamp.load(std::memory_order_relaxed) != stamp) {
    BuildChain(cls, key, entry.text);
    entry.stamp.store(stamp, std::memory_order_release);
  }
  return entry.text;
}

// Whether text is the literal, compared in line: every object read or
// written asks for its class's chains by these two keys.
template <size_t N>
bool KeyIs(const char* text, const char (&literal)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (text[i] != literal[i]) return false;
  }
  return true;
}
}  // namespace

const char* ClassFormatChain(ClassIndex cls, const char* key) {
  if (!ClassIsValid(cls) || !key) return "";
  int slot;
  if (KeyIs(key, "format")) {
    slot = 0;
  } else if (KeyIs(key, "indexed_format")) {
    slot = 1;
  } else {
    return "";
  }
  ChainCache::Entry& entry = Chains().entries[cls][slot];
  const uint32_t stamp = ClassLayoutGeneration() + 1;
  if (entry.stamp.load(std::memory_order_acquire) == stamp) return entry.text;
  return BuildChainEntry(cls, key, entry, stamp);
}

void FormatPointer::StoreInteger(int64_t v) const {
  switch (kind_) {
    case Kind::I8: *static_cast<int8_t*>(p_) = static_cast<int8_t>(v); break;
    case Kind::U8: *static_cast<uint8_t*>(p_) = static_cast<uint8_t>(v); break;
    case Kind::I16: *static_cast<int16_t*>(p_) = static_cast<int16_t>(v); break;
    case Kind::U16: *static_cast<uint16_t*>(p_) = static_cast<uint16_t>(v); break;
    case Kind::I32: *static_cast<int32_t*>(p_) = static_cast<int32_t>(v); break;
    case Kind::U32: *static_cast<uint32_t*>(p_) = static_cast<uint32_t>(v); break;
    case Kind::I64: *static_cast<int64_t*>(p_) = v; break;
    case Kind::U64: *static_cast<uint64_t*>(p_) = static_cast<uint64_t>(v); break;
    default: BadFormat();
  }
}

int64_t FormatPointer::LoadInteger() const {
  switch (kind_) {
    case Kind::I8: return *static_cast<int8_t*>(p_);
    case Kind::U8: return *static_cast<uint8_t*>(p_);
    case Kind::I16: return *static_cast<int16_t*>(p_);
    case Kind::U16: return *static_cast<uint16_t*>(p_);
    case Kind::I32: return *static_cast<int32_t*>(p_);
    case Kind::U32: return *static_cast<uint32_t*>(p_);
    case Kind::I64: return *static_cast<int64_t*>(p_);
    case Kind::U64: return static_cast<int64_t>(*static_cast<uint64_t*>(p_));
    default: BadFormat();
  }
}

void FormatPutArgs(std::span<const FormatValue> values, const char* format, uint8_t* fields,
                   size_t size) {
  if (!format) BadFormat();
  const FormatPlan plan = PlanFormat(format, size);
  if (plan.arguments != values.size()) BadFormat();
  // Check every argument's kind before storing any.
  size_t v = 0;
  for (size_t i = 0; i < plan.letters; ++i) {
    const char c = format[i];
    if (!LetterOf(c).takesArgument) continue;
    const FormatValue& value = values[v++];
    if (c == '@' || c == '*' || c == '%') {
      ObjectArgument(value);
    } else if (c == 'd') {
      if (value.kind() == FormatValue::Kind::Object) BadFormat();
    } else {
      IntegerArgument(value);
    }
  }
  v = 0;
  PendingReleases releases;
  uint8_t* field = fields;
  for (size_t i = 0; i < plan.letters; ++i) {
    const char c = format[i];
    const LetterInfo& info = LetterOf(c);
    if (info.takesArgument) {
      const FormatValue& value = values[v++];
      switch (c) {
        case '@':
        case '%':
          releases.Store(field, ObjectArgument(value));
          break;
        case '*':
          SetObjField(field, 0, ObjectArgument(value));
          break;
        case 'd':
          SetField<double>(field, 0,
                           value.kind() == FormatValue::Kind::Real
                               ? value.real()
                               : static_cast<double>(value.integer()));
          break;
        default:
          StoreInteger(field, info.width, value.integer());
          break;
      }
    }
    field += info.width;
  }
  releases.Run();
}

void FormatGetArgs(const uint8_t* fields, size_t size, const char* format,
                   std::span<const FormatPointer> pointers) {
  if (!format) BadFormat();
  const FormatPlan plan = PlanFormat(format, size);
  if (plan.copied != pointers.size()) BadFormat();
  CheckPointerKinds(format, plan, pointers);
  size_t p = 0;
  const uint8_t* field = fields;
  for (size_t i = 0; i < plan.letters; ++i) {
    const char c = format[i];
    const LetterInfo& info = LetterOf(c);
    if (info.copied) {
      const FormatPointer& to = pointers[p++];
      if (c == '@' || c == '*') {
        to.StoreObject(GetObjField(field, 0));
      } else if (c == 'd') {
        to.StoreReal(GetField<double>(field, 0));
      } else {
        to.StoreInteger(LoadInteger(field, c));
      }
    }
    field += info.width;
  }
}

void FormatCopyRecord(const uint8_t* from, const char* format, uint8_t* to, bool intoObject,
                      size_t objectSize) {
  if (!format) BadFormat();
  const FormatPlan plan = PlanFormat(format, objectSize);
  const uint8_t* src = from;
  uint8_t* dst = to;
  PendingReleases releases;
  for (size_t i = 0; i < plan.letters; ++i) {
    const char c = format[i];
    const LetterInfo& info = LetterOf(c);
    const auto w = static_cast<size_t>(info.width);
    if (!info.copied) {  // skipped: only the object's side moves
      if (intoObject) {
        dst += w;
      } else {
        src += w;
      }
      continue;
    }
    if (c == '@' && intoObject) {
      releases.Store(dst, GetObjField(src, 0));
    } else {
      std::memmove(dst, src, w);
    }
    src += w;
    dst += w;
  }
  releases.Run();
}

void FormatPutPointers(std::span<const FormatPointer> pointers, const char* format, uint8_t* fields,
                       size_t size) {
  if (!format) BadFormat();
  const FormatPlan plan = PlanFormat(format, size);
  if (plan.copied != pointers.size()) BadFormat();
  CheckPointerKinds(format, plan, pointers);
  size_t p = 0;
  PendingReleases releases;
  uint8_t* field = fields;
  for (size_t i = 0; i < plan.letters; ++i) {
    const char c = format[i];
    const LetterInfo& info = LetterOf(c);
    if (info.copied) {
      const FormatPointer& from = pointers[p++];
      if (c == '@') {
        releases.Store(field, from.LoadObject());
      } else if (c == '*') {
        SetObjField(field, 0, from.LoadObject());
      } else if (c == 'd') {
        SetField<double>(field, 0, from.LoadReal());
      } else {
        StoreInteger(field, info.width, from.LoadInteger());
      }
    }
    field += info.width;
  }
  releases.Run();
}

void FormatReleaseRefs(uint8_t* fields, size_t size, const char* format) {
  if (!format) return;
  // Checked first, so that nothing is released on a bad format.
  if (static_cast<size_t>(FormatFieldsWidth(format)) > size) BadFormat();
  size_t offset = 0;
  for (const char* p = format; *p; ++p) {
    if (FormatLetterIsOwnedRef(*p)) {
      Obj held = GetObjField(fields + offset, 0);
      SetObjField(fields + offset, 0, nullptr);
      ObjectRelease(held);
    }
    offset += static_cast<size_t>(LetterOf(*p).width);
  }
}

}  // namespace kip
