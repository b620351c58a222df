// The encoding registry: numbered slots of glyph-name vectors, their reverse
// dictionaries built on first use, and the code maps between encodings.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "model_private.h"

namespace kip {

namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// How a key of the reverse dictionary compares: a glyph name (an interned
// MName) by identity, a plain string by its text, anything else otherwise.
enum class KeyKind : int8_t { kOther, kIdentity, kText };

// The reverse dictionary's codes by key, made on the first look-up: a
// re-encoding asks for thousands of names, each a binary search of sends
// in the dictionary.  Made when every key compares the same way (all by
// identity or all by text) and no two keys compare equal; else unusable,
// and the dictionary's own search answers, as it does for a name of
// another kind than the keys.
struct KeyIndex {
  std::unordered_map<Obj, int32_t> byIdentity;
  std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> byText;
  KeyKind kind = KeyKind::kOther;
  enum State : int8_t { kNotMade, kUsable, kUnusable } state = kNotMade;
};

struct Slot {
  Obj name = nullptr;     // retained MString
  Obj vector = nullptr;   // retained PSArray or SharedArray
  Obj reverse = nullptr;  // retained OLDict, built on first use
  KeyIndex index;         // of reverse; dropped with it
  std::map<int32_t, std::vector<Obj>> alternatives;  // retained names per code
  int32_t flags = 0;
  int32_t group = 0;
  int32_t key = 0;
  int32_t aux[2] = {0, 0};
};

struct Registry {
  std::array<Slot, kEncodingSlotCount> slots;
  int32_t inUse = 0;
  int32_t defaultId = 0;
  int32_t notFound = -1;
  int32_t platform = kDefaultPlatformEncodingId;
  int32_t unicode = kDefaultUnicodeEncodingId;
  bool sampleValid = false;
  Obj notdef = nullptr;          // retained
  Obj templateVector = nullptr;  // retained
  EncodingListLoader loader = nullptr;
  std::thread::id owner = std::this_thread::get_id();
};

Registry& Reg() {
  static Registry registry;
  // The registry belongs to the thread that runs the editor core.
  assert(std::this_thread::get_id() == registry.owner);
  return registry;
}

const std::vector<Obj>& NoNames() {
  static const std::vector<Obj> none;
  return none;
}

// The slot of an id: -1 is the default; ids outside the table answer null.
Slot* SlotOf(int32_t id) {
  Registry& r = Reg();
  if (id == -1) id = r.defaultId;
  if (id < 0 || id >= kEncodingSlotCount) return nullptr;
  return &r.slots[static_cast<size_t>(id)];
}

// The slot whose vector answers for an id (slot 0 when it has none).
Slot* VectorSlot(int32_t id) {
  Slot* s = SlotOf(id);
  if (!s || !s->vector) s = &Reg().slots[0];
  return s->vector ? s : nullptr;
}

bool IsVector(Obj v) {
  return ObjectIsKindOf(v, kClass_PSArray) || ObjectIsKindOf(v, kClass_SharedArray) ||
         ObjectIsKindOf(v, kClass_SparseDict);
}
bool IsSparse(Obj v) { return ObjectIsKindOf(v, kClass_SparseDict); }
bool IsName(Obj v) { return ObjectIsKindOf(v, kClass_MName); }

int32_t VectorLength(Obj vector) { return IsVector(vector) ? PsOpLength(vector) : 0; }

// The entry of a vector at a code when it is a glyph name.
Obj NameEntry(Obj vector, int32_t code) {
  Obj v = PsOpGet(vector, code);
  return IsName(v) ? v : nullptr;
}

// The names of a vector in code order as EncodingObjGetName answers them,
// with the lowest ".notdef" found once rather than per code.
template <typename Visit>
void ForEachName(Obj vector, Visit visit) {
  const int32_t n = VectorLength(vector);
  Obj notdef = EncodingNotdef();
  bool notdefSeen = false;
  for (int32_t code = 0; code < n; ++code) {
    Obj name = NameEntry(vector, code);
    if (name == notdef) {
      if (notdefSeen) name = nullptr;
      notdefSeen = true;
    }
    visit(code, name);
  }
}

void DropReverse(Slot* s) {
  ReleaseAndNull(&s->reverse);
  s->index = KeyIndex{};
}

void ClearSlot(Slot* s) {
  ReleaseAndNull(&s->name);
  ReleaseAndNull(&s->vector);
  DropReverse(s);
  for (auto& [code, names] : s->alternatives) {
    for (Obj n : names) ObjectRelease(n);
  }
  s->alternatives.clear();
  s->flags = s->key = s->aux[0] = s->aux[1] = s->group = 0;
}

// Builds the reverse dictionary of a vector in one pass: every named code,
// a later code replacing an earlier one for the same name, sorted as the
// OLDict keeps its keys.
Obj BuildReverse(Obj vector) {
  std::unordered_map<Obj, int32_t> last;
  if (IsSparse(vector)) {
    // Only the codes present: the sparse vector spans the Unicode space.
    Send<sel::LODictForAll_t>(
        vector,
        [](int32_t code, Obj name, intptr_t argument, Obj) {
          if (IsName(name)) (*reinterpret_cast<std::unordered_map<Obj, int32_t>*>(argument))[name] = code;
        },
        reinterpret_cast<intptr_t>(&last), false);
  } else {
    const int32_t n = VectorLength(vector);
    for (int32_t code = 0; code < n; ++code) {
      if (Obj name = NameEntry(vector, code)) last[name] = code;
    }
  }
  std::vector<std::pair<Obj, int32_t>> pairs(last.begin(), last.end());
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return ObjectCompare(a.first, b.first) < 0; });
  return NewSortedObjectKeyDict(kClass_OLDict, pairs);
}

// The slot answering for an id's names, its reverse dictionary made.
Slot* ReverseOf(int32_t id) {
  Slot* s = VectorSlot(id);
  if (!s) return nullptr;
  if (!s->reverse) {
    DropReverse(s);
    s->reverse = ObjectRetain(BuildReverse(s->vector));
  }
  return s;
}

// Texts compare to their first zero byte: the text up to it is what a
// comparison of two plain strings sees.
std::string_view ComparedText(Obj o) {
  const std::string_view text = MStrView(o);
  return text.substr(0, text.find('\0'));
}

KeyKind KindOf(Obj o) {
  if (!o || !ObjectIsKindOf(o, kClass_MString)) return KeyKind::kOther;
  const Method compare = ClassMethodAt(o->classIndex, sel::_Compare);
  // A name compares by identity outside the name pool's own searches.
  if (compare == ClassMethodAt(kClass_NamePool, sel::_Compare)) return KeyKind::kIdentity;
  if (compare == ClassMethodAt(kClass_MString, sel::_Compare)) return KeyKind::kText;
  return KeyKind::kOther;
}

void MakeKeyIndex(Slot* s) {
  KeyIndex& index = s->index;
  index.state = KeyIndex::kUsable;
  Send<sel::OLDictForAll_t>(
      s->reverse,
      [](Obj key, int32_t code, intptr_t argument, Obj) {
        auto* x = reinterpret_cast<KeyIndex*>(argument);
        if (x->state != KeyIndex::kUsable) return;
        const KeyKind kind = KindOf(key);
        if (x->byIdentity.empty() && x->byText.empty()) x->kind = kind;
        bool added = false;
        if (kind == x->kind && kind == KeyKind::kIdentity) added = x->byIdentity.emplace(key, code).second;
        if (kind == x->kind && kind == KeyKind::kText) added = x->byText.emplace(ComparedText(key), code).second;
        if (!added) x->state = KeyIndex::kUnusable;
      },
      reinterpret_cast<intptr_t>(&index), false);
  if (index.state != KeyIndex::kUsable) {
    index = KeyIndex{};
    index.state = KeyIndex::kUnusable;
  }
}

int32_t CodeIn(Slot* s, Obj name) {
  if (!s || !s->reverse || !name) return -1;
  if (s->index.state == KeyIndex::kNotMade) MakeKeyIndex(s);
  const KeyIndex& index = s->index;
  if (index.state == KeyIndex::kUsable && index.kind != KeyKind::kOther && KindOf(name) == index.kind) {
    if (index.kind == KeyKind::kIdentity) {
      const auto it = index.byIdentity.find(name);
      return it != index.byIdentity.end() ? it->second : -1;
    }
    const auto it = index.byText.find(ComparedText(name));
    return it != index.byText.end() ? it->second : -1;
  }
  Obj key = name;
  int32_t code = 0;
  if (!Send<sel::OLDictSearch_t>(s->reverse, &key, &code, kSearchExact)) return -1;
  return code;
}

}  // namespace

// ---- start-up ----
void SetEncodingListLoader(EncodingListLoader loader) { Reg().loader = loader; }

void InitEncodings() {
  Registry& r = Reg();
  for (Slot& s : r.slots) ClearSlot(&s);
  r.inUse = 0;
  r.defaultId = 0;
  r.sampleValid = false;
  r.platform = kDefaultPlatformEncodingId;
  r.unicode = kDefaultUnicodeEncodingId;
  if (!r.notdef) r.notdef = InternMName(".notdef");
  if (r.loader) r.inUse = std::clamp<int32_t>(r.loader(), 0, kEncodingSlotCount);
  // One further slot answers for keys that are not found.
  r.notFound = r.inUse;
  r.inUse = std::min(r.inUse + 1, kEncodingSlotCount);
}

Obj EncodingNotdef() {
  Registry& r = Reg();
  if (!r.notdef) r.notdef = InternMName(".notdef");
  return r.notdef;
}

// ---- slots ----
void EncodingSetDefault(int32_t id) { Reg().defaultId = id < 0 ? 0 : id; }
int32_t EncodingGetDefault() { return Reg().defaultId; }
int32_t EncodingNotFoundId() { return Reg().notFound; }
int32_t EncodingUnicodeId() { return Reg().unicode; }
int32_t EncodingPlatformId() { return Reg().platform; }
void EncodingSetUnicodeId(int32_t id) { Reg().unicode = id; }
void EncodingSetPlatformId(int32_t id) { Reg().platform = id; }

void EncodingRegister(int32_t id, Obj vector) {
  Slot* s = SlotOf(id);
  if (!s || id == -1) return;  // ids outside the table are never registered
  if (s->vector == vector && vector) return;
  ReleaseAndNull(&s->vector);
  DropReverse(s);
  if (IsVector(vector)) s->vector = ObjectRetain(vector);
}

void EncodingSetName(int32_t id, const char* name) {
  Slot* s = SlotOf(id);
  if (!s || id == -1) return;
  Obj text = ObjectRetain(NewMStringValue(name ? name : ""));
  ReleaseAndNull(&s->name);
  s->name = text;
}

void EncodingSetKey(int32_t id, int32_t key) {
  if (Slot* s = SlotOf(id); s && id != -1) s->key = key;
}
void EncodingSetFlags(int32_t id, int32_t flags) {
  if (Slot* s = SlotOf(id); s && id != -1) s->flags = flags;
}
void EncodingSetAux(int32_t id, int32_t first, int32_t second) {
  if (Slot* s = SlotOf(id); s && id != -1) {
    s->aux[0] = first;
    s->aux[1] = second;
  }
}

void EncodingAddAltName(int32_t id, int32_t code, Obj name) {
  Slot* s = SlotOf(id);
  if (!s || id == -1 || code < 0 || code > 0x10FFFF || !IsName(name)) return;
  s->alternatives[code].push_back(ObjectRetain(name));
}

int32_t EncodingGetKey(int32_t id) {
  Slot* s = SlotOf(id);
  return s ? s->key : 0;
}

bool EncodingHasVector(int32_t id) {
  Slot* s = SlotOf(id);
  return s && s->vector;
}

int32_t EncodingGetFlags(int32_t id) {
  Slot* s = SlotOf(id);
  return s ? s->flags : 0;
}

int32_t EncodingGetAux(int32_t id, int which) {
  Slot* s = SlotOf(id);
  return s && (which == 0 || which == 1) ? s->aux[which] : 0;
}

const std::vector<Obj>& EncodingGetAltNames(int32_t id, int32_t code) {
  Slot* s = SlotOf(id);
  if (!s) return NoNames();
  auto it = s->alternatives.find(code);
  return it == s->alternatives.end() ? NoNames() : it->second;
}

int32_t EncodingAltNameCount(int32_t id) {
  Slot* s = SlotOf(id);
  return s && !s->alternatives.empty() ? s->alternatives.rbegin()->first + 1 : 0;
}

void EncodingSetGroup(int32_t id, int32_t group) {
  if (Slot* s = SlotOf(id); s && id != -1) s->group = group;
}
int32_t EncodingGetGroup(int32_t id) {
  Slot* s = SlotOf(id);
  return s ? s->group : 0;
}
void EncodingSetReverse(int32_t id, Obj reverse) {
  Slot* s = SlotOf(id);
  if (!s || id == -1 || !s->vector) return;
  Obj kept = ObjectIsKindOf(reverse, kClass_OLDict) ? ObjectRetain(reverse) : nullptr;
  DropReverse(s);
  s->reverse = kept;
}
int32_t EncodingSlotsInUse() { return Reg().inUse; }

void EncodingSetReversePairs(int32_t id, std::vector<std::pair<Obj, int32_t>> pairs) {
  // A later pair of a name replaces an earlier one.
  std::unordered_map<Obj, int32_t> last;
  for (const auto& [name, code] : pairs) {
    if (IsName(name)) last[name] = code;
  }
  std::vector<std::pair<Obj, int32_t>> sorted(last.begin(), last.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return ObjectCompare(a.first, b.first) < 0; });
  Obj reverse = ObjectRetain(NewSortedObjectKeyDict(kClass_OLDict, sorted));
  try {
    EncodingSetReverse(id, reverse);
  } catch (...) {
    ObjectRelease(reverse);
    throw;
  }
  ObjectRelease(reverse);
}

int32_t EncodingFindByKey(int32_t key) {
  Registry& r = Reg();
  for (int32_t id = 0; id < kEncodingSlotCount; ++id) {
    if (r.slots[static_cast<size_t>(id)].key == key && r.slots[static_cast<size_t>(id)].vector) return id;
  }
  return r.notFound;
}

Obj EncodingGetNameText(int32_t id, char* buffer) {
  Slot* s = SlotOf(id);
  if (buffer) buffer[0] = '\0';
  if (!s || !s->name) return nullptr;
  if (buffer) Send<sel::MStrGet_t>(s->name, buffer, 256);
  return s->name;
}

void EncodingSetSampleValid(bool valid) { Reg().sampleValid = valid; }

// ---- vectors ----
Obj EncodingGet(int32_t id) {
  Slot* s = VectorSlot(id);
  return s ? s->vector : nullptr;
}

Obj EncodingCopy(int32_t id) {
  Obj v = EncodingGet(id);
  return v ? Send<sel::Clone_t>(v) : NewPSArray(0);
}

bool EncodingHasCode(int32_t id, int32_t code) { return code >= 0 && code < VectorLength(EncodingGet(id)); }

Obj EncodingGetName(int32_t id, int32_t code) { return EncodingObjGetName(EncodingGet(id), code); }

Obj EncodingObjGetName(Obj vector, int32_t code) {
  if (code < 0 || code >= VectorLength(vector)) return nullptr;
  Obj name = NameEntry(vector, code);
  if (!name || name != EncodingNotdef()) return name;
  // ".notdef" names only the lowest code that holds it.
  for (int32_t lower = 0; lower < code; ++lower) {
    if (PsOpGet(vector, lower) == name) return nullptr;
  }
  return name;
}

int32_t EncodingFindName(Obj name, Obj vector) {
  if (!name) return -1;
  for (int32_t code = VectorLength(vector) - 1; code >= 0; --code) {
    if (PsOpGet(vector, code) == name) return code;
  }
  return -1;
}

int32_t EncodingGetCode(Obj name, int32_t id) {
  if (!name) return -1;
  return CodeIn(ReverseOf(id), name);
}

int32_t EncodingMapCode(int32_t from, int32_t to, int32_t code) {
  Obj name = EncodingGetName(from, code);
  if (!name || name == EncodingNotdef()) return -1;
  return EncodingGetCode(name, to);
}

int32_t EncodingMapCodeAny(int32_t from, int32_t to, int32_t code) {
  return EncodingGetCode(EncodingGetName(from, code), to);
}

Obj EncodingMakeMap(int32_t from, int32_t to, int32_t* largest, intptr_t) {
  Obj source = EncodingGet(from);
  Slot* target = ReverseOf(to);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  int32_t high = 0;
  ForEachName(source, [&](int32_t code, Obj name) {
    if (!name || name == EncodingNotdef()) return;
    const int32_t toCode = CodeIn(target, name);
    if (toCode < 0) return;
    pairs.emplace_back(code, toCode);
    high = std::max(high, toCode);
  });
  if (largest) *largest = high;
  return NewSortedLLDict(pairs);
}

bool EncodingMatches(Obj vector, int32_t id) {
  Obj registered = EncodingGet(id);
  if (!registered || !vector) return registered == vector;
  const bool sparse = ObjectRespondsTo(vector, sel::LODictSearch) && ObjectRespondsTo(registered, sel::LODictSearch);
  if (sparse) {
    const int32_t nR = ArrayGetCount(registered);
    if (ArrayGetCount(vector) < nR) return false;
    for (int32_t i = 0; i < nR; ++i) {
      int32_t a[2] = {0, 0};
      int32_t b[2] = {0, 0};
      ArrayGetAt(registered, i, a);
      ArrayGetAt(vector, i, b);
      if (a[0] != b[0] || a[1] != b[1]) return false;
    }
    return true;
  }
  if (!IsVector(vector) || !IsVector(registered)) return false;
  const int32_t nV = PsOpLast(vector) + 1;
  const int32_t nR = PsOpLast(registered) + 1;
  if (nV < nR) return false;
  for (int32_t code = 0; code < nR; ++code) {
    if (ObjectCompare(PsOpGet(vector, code), PsOpGet(registered, code)) != 0) return false;
  }
  return true;
}

namespace {
// The code of a Unicode value's names in an encoding; `absent` is a name
// already searched for there and not found (null: none), not searched again.
int32_t CodeForUnicode(int32_t unicode, int32_t id, Obj absent) {
  if (unicode < 0) return -1;
  const int32_t u = EncodingUnicodeId();
  Slot* target = ReverseOf(id);
  for (Obj name : EncodingGetAltNames(u, unicode)) {
    const int32_t code = name == absent ? -1 : CodeIn(target, name);
    if (code >= 0) return code;
  }
  Obj name = EncodingObjGetName(EncodingGet(u), unicode);
  return name && name != absent ? CodeIn(target, name) : -1;
}
}  // namespace

int32_t EncodingCodeForUnicode(int32_t unicode, int32_t id) { return CodeForUnicode(unicode, id, nullptr); }

namespace {
// The Unicode value of the font's glyph at a code, given its character
// there (null: none): the character's own value, else its code's name's.
int32_t GlyphUnicode(Obj font, Obj ch, int32_t code) {
  if (ch && TagDictKnown(ch, tag::Unicode)) return TagDictGetLong(ch, tag::Unicode);
  Obj name = EncodingObjGetName(TagDictGet(font, tag::Encoding), code);
  return name ? GlyphNameToUnicode(name) : -1;
}
}  // namespace

int32_t FontCharUnicode(Obj font, int32_t code) {
  if (!font) return -1;
  return GlyphUnicode(font, FontGetChar(font, code, nullptr, 0), code);
}

int32_t FontMapCode(Obj font, int32_t code, int32_t id) {
  if (!font || !TagDictGet(font, tag::Encoding)) return -1;
  const int32_t r = EncodingCodeForUnicode(FontCharUnicode(font, code), id);
  if (r >= 0) return r;
  Obj name = EncodingObjGetName(TagDictGet(font, tag::Encoding), code);
  return name ? EncodingGetCode(name, id) : r;
}

bool IsPlaceholderGlyphName(Obj name) {
  if (!name || name == EncodingNotdef()) return true;
  const std::string_view text = MStrView(name);
  auto allHex = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
  };
  if (text.empty()) return true;
  if (text.starts_with("uni")) return text.size() >= 7 && (text.size() - 3) % 4 == 0 && allHex(text.substr(3));
  if (text[0] == 'u') return text.size() >= 5 && text.size() <= 7 && allHex(text.substr(1));
  if (text[0] == '_') {
    const std::string_view digits = text.ends_with('h') ? text.substr(1, text.size() - 2) : text.substr(1);
    return allHex(digits);
  }
  return false;
}

namespace {
// A step of the code map, asking unicodeOf() for the Unicode value of the
// font's glyph at the code only when the step needs it.
template <typename UnicodeOf>
void MapCodeStep(int32_t code, Obj name, FontMapContext* context, UnicodeOf unicodeOf) {
  int32_t result = -1;
  // A glyph's own name wins over its code's standard name: the glyph
  // "arrowleft" at U+00AC keeps its name rather than going where the new
  // encoding holds "logicalnot" (and taking that name).
  const bool ownName = name && !IsPlaceholderGlyphName(name) && !(context->repeated && context->repeated->count(name));
  if (ownName) result = EncodingGetCode(name, context->target);
  // Most glyphs' Unicode names are their own names, already not found.
  if (result < 0) {
    result = CodeForUnicode(unicodeOf(), context->target, ownName ? name : nullptr);
  }
  if (result < 0 && name && !ownName) result = EncodingGetCode(name, context->target);
  if (result == -1) return;
  LLDictPut(context->map, code, result);
  context->largest = std::max(context->largest, result);
}

// The font's character dictionary when it is the plain one kept in
// ascending order of numbers from 0, where walking it beside the codes finds
// what a look-up of each code finds; null otherwise.
Obj CharsInOrder(Obj font) {
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars || ObjectGetClass(chars) != kClass_LODict || SortableGetKey(chars) != 0) return nullptr;
  for (int32_t i = 0, n = DictCount(chars), last = -1; i < n; ++i) {
    const int32_t number = DictKeyAt(chars, i);
    if (number <= last) return nullptr;
    last = number;
  }
  return chars;
}
}  // namespace

void FontMapCodeStep(int32_t code, Obj name, FontMapContext* context) {
  MapCodeStep(code, name, context, [&] { return FontCharUnicode(context->font, code); });
}

Obj EncodingMakeFontCodeMap(int32_t oldId, int32_t newId, int32_t* largest, Obj font) {
  Obj map = Send<sel::New_t>(kClass_LLDict);
  // A name at several codes names none of their glyphs alone: those go by
  // their Unicode values.
  std::unordered_set<Obj> repeated;
  FontMapContext context{map, 0, newId, font, &repeated};
  try {
    // The names side by side once sorted: a name met again is repeated.
    std::vector<Obj> names;
    ForEachName(EncodingGet(oldId), [&](int32_t, Obj name) {
      if (name) names.push_back(name);
    });
    std::sort(names.begin(), names.end());
    for (size_t i = 1; i < names.size(); ++i) {
      if (names[i] == names[i - 1]) repeated.insert(names[i]);
    }
    // The codes come in ascending order: the font's characters are walked
    // beside them rather than looked up code by code.
    if (Obj chars = CharsInOrder(font)) {
      const int32_t count = DictCount(chars);
      int32_t next = 0;
      ForEachName(EncodingGet(oldId), [&](int32_t code, Obj name) {
        while (next < count && DictKeyAt(chars, next) < code) ++next;
        Obj ch = next < count && DictKeyAt(chars, next) == code ? DictValueAt(chars, next) : nullptr;
        MapCodeStep(code, name, &context, [&] { return GlyphUnicode(font, ch, code); });
      });
    } else {
      ForEachName(EncodingGet(oldId), [&](int32_t code, Obj name) { FontMapCodeStep(code, name, &context); });
    }
  } catch (...) {
    ObjectFree(map);
    throw;
  }
  if (largest) *largest = context.largest;
  return map;
}

void EncodingSetTemplateVector(Obj vector) {
  Registry& r = Reg();
  Obj kept = IsVector(vector) ? ObjectRetain(vector) : nullptr;
  ReleaseAndNull(&r.templateVector);
  r.templateVector = kept;
}

Obj EncodingNewBlankVector() {
  Registry& r = Reg();
  const int32_t n = VectorLength(r.templateVector);
  Obj view = Send<sel::PsOpArray_t>(kClass_SharedArray, n);
  try {
    for (int32_t i = 0; i < n; ++i) PsOpPut(view, i, PsOpGet(r.templateVector, i));
  } catch (...) {
    ObjectFree(view);
    throw;
  }
  return view;
}

Obj EncodingUniqueName(int32_t number, Obj vector) {
  std::string prefix = "_";
  Obj name = nullptr;
  for (int attempt = 0; attempt <= 20; ++attempt) {
    const std::string text = prefix + std::to_string(number);
    name = Send<sel::FindMName_t>(kClass_MName, text.c_str());
    if (EncodingFindName(name, vector) < 0) return name;
    prefix += "0";
  }
  return name;
}

void LLDictAddMissingKeys(Obj target, Obj source, int32_t* counter) {
  struct Args {
    Obj target;
    int32_t* counter;
  } args{target, counter};
  Send<sel::LODictForAll_t>(
      source,
      [](int32_t key, Obj, intptr_t argument, Obj) {
        auto* a = reinterpret_cast<Args*>(argument);
        if (LLDictKnown(a->target, key)) return;
        ++*a->counter;
        LLDictPut(a->target, key, *a->counter);
      },
      reinterpret_cast<intptr_t>(&args), true);
}

std::string CharKeyText(int32_t code) {
  if (Reg().sampleValid) code = EncodingMapCodeAny(kSampleEncodingId, EncodingPlatformId(), code);
  if (code < 0 || code > 255) return {};
  return GetModelServices().KeyText(code);
}

}  // namespace kip
