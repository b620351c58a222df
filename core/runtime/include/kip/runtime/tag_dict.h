// The tagged dictionary: typed properties under numbered tags.
//
// TagDict (class 5, parent Dict) is the property container of the model:
// documents, fonts, characters and styles keep every property as one entry
// {tag u16, flags u16, value i32} ("SSl"), kept in order of tag (ascending
// in sort mode 0, descending otherwise), each tag at most once.
//
// The flag word of a stored entry: the type byte (bits 0-7, TagType) and the
// sticky bits TagWeak (the object value is not retained, released or marked:
// back references) and TagTransient (never written nor marked: run-time
// state).  Once an entry has one of them every later put under its tag keeps
// it until the entry is removed.  A put also takes modifier bits that are
// never stored: an operation (0x0F00: 0 replace, TagOpOr, TagOpAnd, any other
// value exclusive-or) that combines with a present numeric entry,
// TagPutIfAbsent, and TagPutAdopt (a new object ends up owned by the
// dictionary alone, or freed when the put does not store it).
//
// An entry is a strong reference when flags & 0x40FF == TagTypeObj: the
// dictionary holds one retain on its value.
//
// The 131 tags have names (tag_names.h) that documents store; the document
// filer writes entries by tag name and maps names back to numbers on reading.
//
// Reading a dictionary from a document (ReadObject) checks what the file
// says: entries under names that are no tag are dropped; an object whose
// class is not the one its tag holds (TagSetValueClass) is dropped; entries
// out of order are sorted and a repeated tag keeps its first entry.  The
// getters check the class again: a value of the wrong class reads as absent.
#pragma once

#include <cstdint>
#include <span>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- entry types and flags ----
enum TagType : uint16_t {
  kTagTypeAny = 0,    // raw 32-bit value
  kTagTypeLong = 1,   // signed 32-bit integer
  kTagTypeMReal = 2,  // 16.16 fixed-point number
  kTagTypeClass = 3,  // class index in the low 16 bits
  kTagTypeObj = 4,    // object reference
};
constexpr uint16_t kTagTypeMask = 0x00FF;
constexpr uint16_t kTagWeak = 0x4000;
constexpr uint16_t kTagTransient = 0x8000;
constexpr uint16_t kTagStoredMask = 0xC0FF;   // what a put stores of its flags
constexpr uint16_t kTagStrongMask = 0x40FF;   // strong when flags & mask == kTagTypeObj
constexpr uint16_t kTagOpMask = 0x0F00;
constexpr uint16_t kTagOpOr = 0x0100;
constexpr uint16_t kTagOpXor = 0x0200;
constexpr uint16_t kTagOpAnd = 0x0300;
constexpr uint16_t kTagPutIfAbsent = 0x1000;
constexpr uint16_t kTagPutAdopt = 0x2000;

constexpr uint16_t kTagCount = 131;  // tags 0..130; TagNumberOf answers 131 for none

#pragma pack(push, 2)
struct TagEntry {
  uint16_t tag;
  uint16_t flags;
  int32_t value;
};
#pragma pack(pop)
static_assert(sizeof(TagEntry) == 8);

// ---- selectors ----
// TagDictChanged sends DictChanged to the dictionary with the tag's name
// object; the getters answer 0 (null) for an absent tag.
KIP_SELECTOR(TagDictChanged, 36, void(Obj, uint16_t))
KIP_SELECTOR(TagDictGet, 37, Obj(Obj, uint16_t))                    // an object entry's value
KIP_SELECTOR(TagDictGetAny, 38, int32_t(Obj, uint16_t, uint16_t*))  // raw; type out when present
KIP_SELECTOR(TagDictGetClass, 39, ClassIndex(Obj, uint16_t))
KIP_SELECTOR(TagDictGetLong, 40, int32_t(Obj, uint16_t))            // an MReal rounds
KIP_SELECTOR(TagDictGetMReal, 41, Fixed(Obj, uint16_t))             // a Long is scaled by 65536
KIP_SELECTOR(TagDictGetNOID, 42, int32_t(Obj, uint16_t))            // raw, 0 when absent
KIP_SELECTOR(TagDictKnown, 43, bool(Obj, uint16_t))
KIP_SELECTOR(TagDictPutAny, 44, void(Obj, uint16_t, uint16_t, int32_t))  // flags carry the type
KIP_SELECTOR(TagDictPutClass, 45, void(Obj, uint16_t, uint16_t, ClassIndex))
KIP_SELECTOR(TagDictPutLong, 46, void(Obj, uint16_t, uint16_t, int32_t))
KIP_SELECTOR(TagDictPutMReal, 47, void(Obj, uint16_t, uint16_t, Fixed))
KIP_SELECTOR(TagDictPutObj, 48, void(Obj, uint16_t, uint16_t, Obj))
KIP_SELECTOR(TagDictRemove, 49, void(Obj, uint16_t))

// Installs TagDict (and every collection class, the name pool with the tag
// and fact names, and the tag names the document filer uses).  Idempotent.
void InstallTagDictClass();

// ---- tag names ----
// The interned name object (an MName) of a tag, null outside 0..125.
Obj TagNameOf(uint16_t tag);
// The tag whose name object is this very object, kTagCount when none.
uint16_t TagNumberOf(Obj name);

// ---- the class a tag holds ----
// Object values under a tag must be of this class or a descendant; 0 (the
// default for most tags) accepts any object.  The runtime sets the tags whose
// values are its own classes (strings, rectangles, points, dictionaries,
// lists); the model sets the rest from its install function.
void TagSetValueClass(uint16_t tag, ClassIndex cls);
ClassIndex TagValueClass(uint16_t tag);

// ---- typed accessors ----
// GetStr and GetStrN leave the buffer untouched when the tag is absent and
// answer whether it was present; an entry holding null empties the buffer.
bool TagDictGetStr(Obj dict, uint16_t tag, char* buffer);  // capacity 255
bool TagDictGetStrN(Obj dict, uint16_t tag, char* buffer, int32_t capacity);
const char* TagDictGetCStr(Obj dict, uint16_t tag);         // null when absent or null
int32_t TagDictGetStrLength(Obj dict, uint16_t tag);
// Store a new PSString, MesaRect or MesaPoint, adopted by the dictionary.
void TagDictPutPSString(Obj dict, uint16_t tag, uint16_t flags, const char* text);
void TagDictPutRect(Obj dict, uint16_t tag, uint16_t flags, const FixRect& rect);
// Puts entries into an empty dictionary in one resize: what putting them one
// by one (plain puts, flags as a put stores them) makes, for a maker that
// knows all of an object's entries at once.  Entries in ascending tag order,
// each tag once, into an ascending empty dictionary take the one pass; any
// other case is put entry by entry.  Strong object values are retained.
void TagDictPutEntries(Obj dict, std::span<const TagEntry> entries);
void TagDictPutPoint(Obj dict, uint16_t tag, uint16_t flags, const FixPoint& point);
// Copy the rectangle or point under the tag; false (and the output left as it
// was) when the tag does not hold a MesaRect or MesaPoint.
bool TagDictGetRect(Obj dict, uint16_t tag, FixRect* rect);
bool TagDictGetPoint(Obj dict, uint16_t tag, FixPoint* point);
// Transforms the value under the tag in place (a number as the x coordinate
// of the point (value, 0), clamped at 0 when asked; a MesaPoint as a point;
// an object through the installed object transform).  True when it changed
// the entry.
bool TagDictTransformEntry(Obj dict, uint16_t tag, const Matrix& m, bool clamp);
// The model's Transform of an object value: answers false when the object
// has no Transform.  Installed by the model; none by default.
using TagObjectTransform = bool (*)(Obj value, const Matrix& m);
void TagDictSetObjectTransform(TagObjectTransform transform);

// Strings in LODicts keyed by number.  GetStr and GetStrN empty the buffer
// when there is no string under the key.
void LODictGetStr(Obj dict, uint16_t key, char* buffer);  // capacity 255
void LODictGetStrN(Obj dict, uint16_t key, char* buffer, int32_t capacity);
const char* LODictGetCStr(Obj dict, uint16_t key);
int32_t LODictGetStrLength(Obj dict, uint16_t key);
void LODictPutStr(Obj dict, uint16_t key, const char* text);
// Retains the object for the put and releases it after, so a new object ends
// up owned by the dictionary alone.
void LODictPutAdopt(Obj dict, int32_t key, Obj object);
// When the OODict holds an XNumber under the key, stores its 16.16 value
// under the tag (TagDictPutMReal, flags 0).
void MDictNumberToTag(Obj dict, Obj key, Obj tagDict, uint16_t tag);

// ---- convenience wrappers ----
inline bool TagDictKnown(Obj d, uint16_t tag) { return Send<sel::TagDictKnown_t>(d, tag); }
inline Obj TagDictGet(Obj d, uint16_t tag) { return Send<sel::TagDictGet_t>(d, tag); }
inline int32_t TagDictGetLong(Obj d, uint16_t tag) { return Send<sel::TagDictGetLong_t>(d, tag); }
inline Fixed TagDictGetMReal(Obj d, uint16_t tag) { return Send<sel::TagDictGetMReal_t>(d, tag); }
inline void TagDictPutLong(Obj d, uint16_t tag, uint16_t flags, int32_t v) {
  Send<sel::TagDictPutLong_t>(d, tag, flags, v);
}
inline void TagDictPutMReal(Obj d, uint16_t tag, uint16_t flags, Fixed v) {
  Send<sel::TagDictPutMReal_t>(d, tag, flags, v);
}
inline void TagDictPutObj(Obj d, uint16_t tag, uint16_t flags, Obj v) { Send<sel::TagDictPutObj_t>(d, tag, flags, v); }
inline void TagDictPutClass(Obj d, uint16_t tag, uint16_t flags, ClassIndex cls) {
  Send<sel::TagDictPutClass_t>(d, tag, flags, cls);
}
inline void TagDictRemove(Obj d, uint16_t tag) { Send<sel::TagDictRemove_t>(d, tag); }

}  // namespace kip
