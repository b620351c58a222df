// The editor's document manager: per-character and per-font histories,
// dictionary access by kind and change notifications.
#include "kip/model/kip_docman.h"
#include "kip/model/font_file_hooks.h"

#include <mutex>
#include <unordered_set>

#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"
#include "model_private.h"

namespace kip {
namespace {

// Serves as the editor's document manager: it keeps undo stacks on blackboards, one for the font
// and one for each character checked out, reads and writes several kinds of dictionary through one
// interface, and spreads changes along component references. Its state sits at fixed byte offsets
// in the object's data, retained except for the font. A performed command goes onto the stack now
// showing, or onto the font's if there is none. The first reported change builds two reference
// maps, which then lead from a changed character to the composites that use it.
constexpr size_t kFontBBOffset = 14;
constexpr size_t kLibOffset = 18;
constexpr size_t kUsersOffset = 22;
constexpr size_t kCompsOffset = 26;
// This reference is borrowed: it is stored without a retain and cleared without a release, unlike
// the other objects held here.
constexpr size_t kFontOffset = 30;
constexpr size_t kXformOffset = 34;
constexpr size_t kFlagOffset = 38;

// One mark for the whole process, not for each manager. Recording a command sets it, and only the
// setter below can clear it.
bool gUndoHistories = false;
// Can be called without a null test, because the setter turns null into the default routine.
ComponentRefsRoutine gRefs = &CharComponentRefs;

Obj Field(const ObjectRec* m, size_t off) { return GetObjField(m->data, off); }
// Stores a retained reference and releases the one held before.
void Replace(Obj obj, size_t off, Obj value) { ReplaceHeldField(obj, off, value); }

// The start-up names ("CmdStack", "DictChanged", "RefsChanged", "Font"),
// looked up without taking a reference.
Obj Name(const char* text) { return Send<sel::FindMName_t>(kClass_MName, text); }

// Gives a shift of 5 units in x and -5 in y, used for a new manager and whenever a caller sets no
// transform.
Obj DefaultXform() {
  Matrix m;
  MatrixSetTranslate(&m, 5 * kFixedOne, -5 * kFixedOne);
  return Send<sel::NewXform_t>(kClass_Xform, &m);
}

bool IsTagDict(Obj o) { return o && ObjectRespondsTo(o, sel::TagDictKnown); }
// Yields null for a null object, a non-dictionary or an unknown tag, so lookups can be chained
// without tests in between.
Obj TagObj(Obj dict, uint16_t tag) {
  if (!IsTagDict(dict) || !Send<sel::TagDictKnown_t>(dict, tag)) return nullptr;
  return Send<sel::TagDictGet_t>(dict, tag);
}

// Integer keys must come as numbers; anything else is refused.
bool IntegerKey(Obj key, int32_t* out) {
  if (!key || !ObjectRespondsTo(key, sel::XNumGetInteger)) return false;
  *out = Send<sel::XNumGetInteger_t>(key);
  return true;
}

Obj NewStack() { return Send<sel::NewCommandStack_t>(kClass_CommandStack, UndoDepthPreference()); }

// Gives a blackboard a history when it has none.
void EnsureStack(Obj bb) {
  Obj name = Name("CmdStack");
  // An entry that is known but null also counts as missing and gets a stack.
  if (MDictKnown(bb, name) && MDictGet(bb, name)) return;
  MDictPut(bb, name, NewStack());
}

// ---- construction ----
Obj NewKipDocManMethod(ClassIndex cls, Obj document) {
  Obj lib = nullptr, bb = nullptr, xform = nullptr;
  Obj self = nullptr;
  // The parts are made and retained before the manager exists. If a later step fails, the handler
  // releases what was made; the pointers not yet filled are still null.
  try {
    FailFrame frame;
    lib = ObjectRetain(NewBBLib(kClass_BlackBoard));
    bb = ObjectRetain(NewBlackBoard());
    xform = ObjectRetain(DefaultXform());
    // The parent's constructor runs with cls passed on, so the object gets the requested class.
    self = SendAs<sel::NewDocMan_t>(kClass_DocMan, cls, document);
  } catch (const Failure&) {
    ObjectRelease(xform);
    ObjectRelease(bb);
    ObjectRelease(lib);
    throw;
  }
  // These references were already retained above, so they are stored plainly; Replace would retain
  // them a second time.
  SetObjField(self->data, kFontBBOffset, bb);
  SetObjField(self->data, kLibOffset, lib);
  SetObjField(self->data, kXformOffset, xform);
  // Null maps mean not built yet; EnsureMaps fills them at the first change.
  SetObjField(self->data, kUsersOffset, nullptr);
  SetObjField(self->data, kCompsOffset, nullptr);
  SetObjField(self->data, kFontOffset, TagObj(document, tag::font));
  SetField<uint8_t>(self->data, kFlagOffset, 0);
  return self;
}

void FreeMethod(Obj self) {
  // Storing null through Replace releases each retained object. The parent's Free must come last,
  // since the fields cannot be used after it.
  for (size_t off : {kLibOffset, kFontBBOffset, kUsersOffset, kCompsOffset, kXformOffset}) Replace(self, off, nullptr);
  SetObjField(self->data, kFontOffset, nullptr);
  SendAs<sel::Free_t>(kClass_DocMan, self);
}

// ---- histories ----
Obj GetCmdStackMethod(Obj) { return PeekFact(Name("CmdStack")); }

Obj AttachFontBBMethod(Obj self) {
  Obj bb = Field(self, kFontBBOffset);
  EnsureStack(bb);
  return bb;
}
Obj AttachCharBBMethod(Obj self, Obj character) {
  Obj bb = BLCheckOut(Field(self, kLibOffset), character);
  EnsureStack(bb);
  return bb;
}
int32_t DetachCharBBMethod(Obj self, Obj character) {
  Obj lib = Field(self, kLibOffset);
  Obj bb = BLGetBB(lib, character);
  if (!bb) return 0;
  Obj stack = MDictKnown(bb, Name("CmdStack")) ? MDictGet(bb, Name("CmdStack")) : nullptr;
  bool redo = false, undo = false;
  if (stack) Send<sel::CmdStkStatus_t>(stack, &redo, &undo);
  // The blackboard goes back to the library only when nothing can be undone or redone, so a
  // character's history outlives its detachment. A missing stack counts as empty.
  if (!redo && !undo) BLCheckIn(lib, character);
  return 0;
}
Obj GetUndoMethod(Obj self) {
  Obj stack = Send<sel::DMGetCmdStack_t>(self);
  return stack ? Send<sel::CmdStkGetUndoCmd_t>(stack) : nullptr;
}
Obj GetRedoMethod(Obj self) {
  Obj stack = Send<sel::DMGetCmdStack_t>(self);
  return stack ? Send<sel::CmdStkGetRedoCmd_t>(stack) : nullptr;
}
void PushMethod(Obj self, Obj character) { AppPushBB(BLGetBB(Field(self, kLibOffset), character)); }
// Takes the top blackboard off whatever character is named, so pushes and pops must nest.
void PopMethod(Obj, Obj) { AppPopBB(); }
void RequestAddMethod(Obj self, Obj character, int32_t, Obj name, Obj receiver, Selector s) {
  // A request for a character that has no blackboard is dropped silently.
  if (Obj bb = BLGetBB(Field(self, kLibOffset), character)) BBRequestAdd(bb, name, receiver, s);
}
void RequestRemoveMethod(Obj self, Obj character, int32_t, Obj name, Obj receiver) {
  if (Obj bb = BLGetBB(Field(self, kLibOffset), character)) BBRequestRemove(bb, name, receiver);
}

void PerformMethod(Obj self, Obj command) {
  if (!command) return;
  // An edit works on the glyphs as the open made them, hints included: a
  // TrueType open's pass still making them is waited for first.
  FontWaitForHints(DocManDocument(self));
  // The command runs before it is recorded, so a failure thrown here leaves the history and the
  // dirty mark as they were.
  Send<sel::DoIt_t>(command);
  // Looked up only now, so a command that changes which blackboard is showing is recorded on the
  // stack that shows afterwards.
  Obj stack = Send<sel::DMGetCmdStack_t>(self);
  if (!stack) {
    // No history showing: the font's, made on demand, so the change stays
    // undoable and the document is marked.
    Obj bb = AttachFontBBMethod(self);
    stack = MDictGet(bb, Name("CmdStack"));
  }
  Send<sel::CmdStkPush_t>(stack, command);
  Obj doc = DocManDocument(self);
  if (ObjectIsKindOf(doc, kClass_KipDoc)) DocMakeDirty(doc, true);
  gUndoHistories = true;
}

// ---- dictionary access ----
bool DictGetMethod(Obj, Obj dict, Obj key, Obj* out) {
  // Cleared first, so that each refusal below leaves null behind. A true result means the key was
  // found.
  if (out) *out = nullptr;
  if (!dict) return false;
  int32_t k = 0;
  Obj v = nullptr;
  // The kind is recognised by the messages the object answers, and the first match wins. Tag
  // dictionaries can be read here, but the put and remove methods have no branch for them.
  if (ObjectRespondsTo(dict, sel::TagDictGet)) {
    // Tags have 16 bits; without the range test key 65536 would be cut down to tag 0.
    if (!IntegerKey(key, &k) || k < 0 || k > 0xFFFF) return false;
    if (!Send<sel::TagDictKnown_t>(dict, static_cast<uint16_t>(k))) return false;
    v = Send<sel::TagDictGet_t>(dict, static_cast<uint16_t>(k));
  } else if (ObjectRespondsTo(dict, sel::MDictPut)) {
    if (!MDictKnown(dict, key)) return false;
    v = MDictGet(dict, key);
  } else if (ObjectRespondsTo(dict, sel::LLDictGet)) {
    if (!IntegerKey(key, &k) || !LLDictKnown(dict, k)) return false;
    // Plain integers are wrapped in number objects, so the caller gets an object from each kind of
    // dictionary.
    v = NewXIntegerValue(LLDictGet(dict, k));
  } else if (ObjectRespondsTo(dict, sel::OLDictGet)) {
    if (!OLDictKnown(dict, key)) return false;
    v = NewXIntegerValue(OLDictGet(dict, key));
  } else if (ObjectRespondsTo(dict, sel::LODictGet)) {
    if (!IntegerKey(key, &k) || !LODictKnown(dict, k)) return false;
    v = LODictGet(dict, k);
  } else {
    return false;
  }
  if (out) *out = v;
  return true;
}

bool DictPutMethod(Obj, Obj dict, Obj key, Obj value) {
  if (!dict) return false;
  int32_t k = 0, v = 0;
  if (ObjectRespondsTo(dict, sel::MDictPut)) {
    MDictPut(dict, key, value);
  } else if (ObjectRespondsTo(dict, sel::LLDictPut)) {
    // Both conversions are checked before anything is stored. In a kerning dictionary a value of 0
    // passes this test and removes the pair, and the result is still true.
    if (!IntegerKey(key, &k) || !IntegerKey(value, &v)) return false;
    LLDictPut(dict, k, v);
  } else if (ObjectRespondsTo(dict, sel::OLDictPut)) {
    if (!IntegerKey(value, &v)) return false;
    OLDictPut(dict, key, v);
  } else if (ObjectRespondsTo(dict, sel::LODictPut)) {
    if (!IntegerKey(key, &k)) return false;
    LODictPut(dict, k, value);
  } else {
    return false;
  }
  return true;
}

bool DictRemoveMethod(Obj, Obj dict, Obj key) {
  if (!dict) return false;
  int32_t k = 0;
  if (ObjectRespondsTo(dict, sel::MDictRemove)) {
    // An absent key gives false, so a caller can tell a real removal from one that had nothing to
    // do.
    if (!MDictKnown(dict, key)) return false;
    MDictRemove(dict, key);
  } else if (ObjectRespondsTo(dict, sel::LLDictRemove)) {
    if (!IntegerKey(key, &k) || !LLDictKnown(dict, k)) return false;
    LLDictRemove(dict, k);
  } else if (ObjectRespondsTo(dict, sel::OLDictRemove)) {
    if (!OLDictKnown(dict, key)) return false;
    OLDictRemove(dict, key);
  } else if (ObjectRespondsTo(dict, sel::LODictRemove)) {
    if (!IntegerKey(key, &k) || !LODictKnown(dict, k)) return false;
    LODictRemove(dict, k);
  } else {
    return false;
  }
  return true;
}

// ---- reference maps ----
Obj ListIn(Obj map, Obj key, bool create) {
  // Without create, a missing key gives null and the map stays unchanged, so mere lookups add no
  // empty lists.
  if (MDictKnown(map, key)) return MDictGet(map, key);
  if (!create) return nullptr;
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  MDictPut(map, key, list);
  return list;
}
// Writes the link in both directions: users leads from a component to its composites, comps from a
// composite to its components. The index tests keep each member once, even if a composite uses the
// same component twice.
void Link(Obj self, Obj referred, Obj referring) {
  Obj users = ListIn(Field(self, kUsersOffset), referred, true);
  if (MListIndex(users, referring) < 0) MListInsLast(users, referring);
  Obj comps = ListIn(Field(self, kCompsOffset), referring, true);
  if (MListIndex(comps, referred) < 0) MListInsLast(comps, referred);
}
void Unlink(Obj map, Obj key, Obj member) {
  Obj list = ListIn(map, key, false);
  if (!list) return;
  MListDelItem(list, member);
  // An emptied list is taken out of the map, which may free it; callers that still read the list
  // must hold it.
  if (MListSize(list) == 0) MDictRemove(map, key);
}
void LinkComponents(Obj self, Obj character) {
  std::vector<Obj> referred;
  gRefs(character, &referred);
  for (Obj r : referred)
    if (r) Link(self, r, character);
}
void LinkEach(int32_t, Obj character, intptr_t self, Obj) {
  if (character) LinkComponents(reinterpret_cast<Obj>(self), character);
}

void EnsureMaps(Obj self) {
  // If either map is missing, both are rebuilt from empty, since they are only useful as mirror
  // images of each other.
  if (Field(self, kUsersOffset) && Field(self, kCompsOffset)) return;
  Replace(self, kUsersOffset, Send<sel::New_t>(kClass_MDict));
  Replace(self, kCompsOffset, Send<sel::New_t>(kClass_MDict));
  // One pass over the font's characters fills both maps; afterwards Relink keeps them current, one
  // character at a time.
  Obj font = TagObj(DocManDocument(self), tag::font);
  Obj chars = TagObj(font, tag::chars);
  if (chars && ObjectRespondsTo(chars, sel::LODictForAll))
    Send<sel::LODictForAll_t>(chars, &LinkEach, reinterpret_cast<intptr_t>(self), false);
}

void Relink(Obj self, Obj character) {
  Obj comps = ListIn(Field(self, kCompsOffset), character, false);
  if (comps) {
    // Unlink deletes members from this very list and drops it once empty. The hold keeps it alive,
    // and the copy keeps the loop from running over a shrinking list.
    HeldRef hold(comps);
    std::vector<Obj> old;
    for (int32_t i = 0; i < MListSize(comps); ++i)
      if (Obj c = MListAt(comps, i)) old.push_back(c);
    for (Obj c : old) {
      Unlink(Field(self, kUsersOffset), c, character);
      Unlink(Field(self, kCompsOffset), character, c);
    }
  }
  // Old links are all gone by now, so the current references are entered afresh. A character that
  // went from components A and B to B and C ends up linked to B and C, and no longer counts as a
  // user of A.
  LinkComponents(self, character);
}

// True when the outline change moved the character's box: the box stored
// before the change against the box of the outline as it is now.
bool BoxMoved(Obj character) {
  FixRect stored = kFixRectEmpty, now = kFixRectEmpty;
  // The stored box has to be read before CharGetBBox is asked for the current one.
  const bool had = TagDictGetRect(character, tag::bbox, &stored);
  if (TagDictKnown(character, tag::bboxFlags))
    TagDictPutLong(character, tag::bboxFlags, kTagOpAnd, ~int32_t{1});
  CharGetBBox(character, &now);
  // Each box containing the other means they are equal. A character without a stored box counts as
  // moved.
  return !had || !FixRectContainsRect(stored, now) || !FixRectContainsRect(now, stored);
}

void RunEquivalences(Obj self, Obj dict, Obj key) {
  Obj font = nullptr;
  // Characters carry their font as a tag. A kerning dictionary does not go that way, so its font
  // comes from the blackboards now showing.
  if (ObjectIsKindOf(dict, kClass_OutlineCharacter) || ObjectIsKindOf(dict, kClass_BitmapCharacter)) {
    font = TagObj(dict, tag::font);
  } else {
    font = PeekFact(Name("Font"));
  }
  Obj doc = TagObj(font, tag::document);
  if (ObjectIsKindOf(dict, kClass_OutlineCharacter)) {
    Obj list = TagObj(doc, tag::MetEqu);
    // A width change counts in any case, a path change only if the box moved. The order of the
    // tests matters: BoxMoved alters the box flags, so it runs only for a path key and a list that
    // is not empty.
    if (list && ObjectRespondsTo(list, sel::MListSize) && MListSize(list) > 0 &&
        (key == TagNameOf(tag::width) || (key == TagNameOf(tag::path) && BoxMoved(dict))))
      MetEquUpdate(list, font, self, Send<sel::TagDictGetLong_t>(dict, tag::charNum));
  }
  if (ObjectIsKindOf(dict, kClass_Kerning) && key && ObjectRespondsTo(key, sel::XNumGetInteger)) {
    const int32_t code = NumberGetInteger(key);
    // A pair that has just been removed is reported with the value 0.
    const int32_t value = LLDictKnown(dict, code) ? LLDictGet(dict, code) : 0;
    const bool flag = IsTagDict(doc) && Send<sel::TagDictKnown_t>(doc, tag::flags) &&
                      (Send<sel::TagDictGetLong_t>(doc, tag::flags) & 1) != 0;
    KernEquUpdate(TagObj(doc, tag::KernEqu1), TagObj(doc, tag::KernEqu2), font, self,
                  static_cast<int32_t>(static_cast<uint32_t>(code) >> 16), code & 0xFFFF, value, flag, dict);
  }
}

void DictChangedMethod(Obj self, Obj dict, Obj key, int32_t mode) {
  if (!dict) return;
  // Bit 1 of the mode tells the dictionary itself about the change; bit 0, tested further down,
  // runs the equivalences.
  if (mode & 2) Send<sel::DictChanged_t>(dict, key);
  // The maps must exist before Relink and the walk below read them.
  EnsureMaps(self);
  // Names are compared by address. The test on key keeps a null key from matching a name that was
  // not found.
  if (key && key == Name("RefsChanged")) Relink(self, dict);
  if (mode & 1) RunEquivalences(self, dict, key);
  // Every composite that uses the changed object, directly or through
  // others, once each.
  const bool pathKey = key && key == TagNameOf(tag::path);
  Obj fact = Name("DictChanged");
  Obj fontBB = Field(self, kFontBBOffset);
  // Guards against repeats and cycles. If B and C both use A, and D uses both of them, D is
  // handled once; two characters that refer to each other do not loop.
  std::unordered_set<Obj> visited;
  std::vector<Obj> pending{dict};
  while (!pending.empty()) {
    Obj visit = pending.back();
    pending.pop_back();
    // An object can be waiting twice, since it is pushed without a test; the second copy is
    // discarded here.
    if (!visited.insert(visit).second) continue;
    // Composites get the message itself only for a path change. For other keys they are announced
    // through the blackboard fact alone.
    if (pathKey) Send<sel::DictChanged_t>(visit, key);
    // Each visit puts its object under the same name, so after the walk the fact holds the last
    // one visited.
    MDictPut(fontBB, fact, visit);
    Obj users = ListIn(Field(self, kUsersOffset), visit, false);
    if (!users) continue;
    // Depth first, users in list order.
    for (int32_t i = MListSize(users) - 1; i >= 0; --i)
      if (Obj u = MListAt(users, i)) pending.push_back(u);
  }
}

void GetSetXFormMethod(Obj self, Obj* xform, uint8_t* flag, bool get) {
  // A single method reads and writes. Reading hands out the held transform without an extra
  // retain, and either output may be null.
  if (get) {
    if (xform) *xform = Field(self, kXformOffset);
    if (flag) *flag = GetField<uint8_t>(self->data, kFlagOffset);
    return;
  }
  // Setting with no transform restores the default shift, and a missing flag is stored as 0.
  Obj value = xform && *xform ? *xform : DefaultXform();
  Replace(self, kXformOffset, value);
  SetField<uint8_t>(self->data, kFlagOffset, flag ? *flag : 0);
}

// Dropping the maps loses nothing lasting: the next reported change builds them again from the
// font.
void ReleaseRefsMethod(Obj self) {
  Replace(self, kUsersOffset, nullptr);
  Replace(self, kCompsOffset, nullptr);
}

void Install() {
  InstallRuntimeClasses();
  const ClassIndex c = kClass_KipDocMan;
  SetMethod<sel::NewDocMan_t>(c, &NewKipDocManMethod);
  SetMethod<sel::Free_t>(c, &FreeMethod);
  SetMethod<sel::DMGetCmdStack_t>(c, &GetCmdStackMethod);
  SetMethod<sel::DMPerformCommand_t>(c, &PerformMethod);
  SetMethod<sel::DMDictGet_t>(c, &DictGetMethod);
  SetMethod<sel::DMDictPut_t>(c, &DictPutMethod);
  SetMethod<sel::DMDictRemove_t>(c, &DictRemoveMethod);
  SetNullMethod<sel::DMInvalRect_t>(c);
  SetMethod<sel::DMAttachCharBB_t>(c, &AttachCharBBMethod);
  SetMethod<sel::DMAttachFontBB_t>(c, &AttachFontBBMethod);
  SetMethod<sel::DMCmdStkGetRedoCmd_t>(c, &GetRedoMethod);
  SetMethod<sel::DMCmdStkGetUndoCmd_t>(c, &GetUndoMethod);
  SetMethod<sel::DMDetachCharBB_t>(c, &DetachCharBBMethod);
  SetNullMethod<sel::DMDetachFontBB_t>(c);
  SetMethod<sel::DMCharBBsPush_t>(c, &PushMethod);
  SetMethod<sel::DMCharBBsPop_t>(c, &PopMethod);
  SetMethod<sel::DMCharBBsRequestAdd_t>(c, &RequestAddMethod);
  SetMethod<sel::DMCharBBsRequestRemove_t>(c, &RequestRemoveMethod);
  SetMethod<sel::DMDictChanged_t>(c, &DictChangedMethod);
  SetMethod<sel::DMGetSetXForm_t>(c, &GetSetXFormMethod);
  SetMethod<sel::DMReleaseRefs_t>(c, &ReleaseRefsMethod);
}

}  // namespace

void InstallKipDocMan() {
  static std::once_flag once;
  std::call_once(once, Install);
}
Obj NewKipDocMan(Obj document) {
  // Installation comes first, so that the constructor message finds this class's own method.
  InstallKipDocMan();
  return Send<sel::NewDocMan_t>(kClass_KipDocMan, document);
}
Obj KipDocManFontBB(const ObjectRec* m) { return Field(m, kFontBBOffset); }
Obj KipDocManCharBBs(const ObjectRec* m) { return Field(m, kLibOffset); }
// Null until the first reported change, and again after the references are released; the same
// holds for the components map.
Obj KipDocManUsers(const ObjectRec* m) { return Field(m, kUsersOffset); }
Obj KipDocManComponents(const ObjectRec* m) { return Field(m, kCompsOffset); }

void DocManFreeCharUndos(Obj manager, Obj character) {
  Obj bb = BLGetBB(Field(manager, kLibOffset), character);
  if (!bb || !MDictKnown(bb, Name("CmdStack"))) return;
  // Only the history is emptied; the blackboard remains in the library.
  if (Obj stack = MDictGet(bb, Name("CmdStack"))) Send<sel::CmdStkClear_t>(stack);
}

// Records a step without executing it, so the caller must already have carried it out. It goes
// onto the font's stack even while a character's history is showing.
void DocManRecordFontStep(Obj manager, Obj command) {
  if (!manager || !command || !ObjectIsKindOf(manager, kClass_KipDocMan)) return;
  Obj bb = AttachFontBBMethod(manager);
  Obj stack = MDictGet(bb, Name("CmdStack"));
  if (!stack) return;
  Send<sel::CmdStkPush_t>(stack, command);
  Obj doc = DocManDocument(manager);
  if (ObjectIsKindOf(doc, kClass_KipDoc)) DocMakeDirty(doc, true);
  gUndoHistories = true;
}

bool UndoHistoriesExist() { return gUndoHistories; }
void SetUndoHistoriesExist(bool exist) { gUndoHistories = exist; }
// Passing null brings back the default routine.
void SetComponentRefsRoutine(ComponentRefsRoutine routine) { gRefs = routine ? routine : &CharComponentRefs; }

void CharComponentRefs(Obj character, std::vector<Obj>* referred) {
  if (!character || !IsTagDict(character)) return;
  CharEachComponent(
      character,
      [](Obj comp, void* data) {
        // Appends to the vector without clearing it, and skips components that have no target
        // character. A target used twice is listed twice; Link removes the repetition.
        if (Obj target = Send<sel::GetCharCompChar_t>(comp)) static_cast<std::vector<Obj>*>(data)->push_back(target);
      },
      referred);
}

}  // namespace kip
