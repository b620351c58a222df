// Deep copies of characters and the edit command (EDictCommand).
#include "kip/model/char_edit.h"

#include <mutex>

#include "kip/model/model.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "model_private.h"

namespace kip {
namespace {

// Edits a character through a scratch copy and a record of the changes. Reads sent to the command
// are answered by the copy; tag writes change the copy at once and are recorded against the edited
// dictionary, while array changes are only collected. PerformItMethod drops the copy, joins what
// was recorded into one command and hands it to the document manager, after which reads give
// nothing and tag writes raise. CharCloneDeep supplies the copy, and DoCharCommand runs the whole
// cycle for a series of characters.
constexpr size_t kEditedOffset = 12;
// All four slots own a reference to their object, so a new slot must also be added to the loops in
// CloneMethod and FreeMethod.
constexpr size_t kCopyOffset = 16;
constexpr size_t kArrayChangesOffset = 20;
constexpr size_t kSequenceOffset = 24;

Obj Field(const ObjectRec* c, size_t off) { return GetObjField(c->data, off); }
void Replace(Obj obj, size_t off, Obj value) { ReplaceHeldField(obj, off, value); }

// ---- deep copies ----
// Replaces the object under the tag by the copy that make answers for it.
template <typename MakeCopy>
void OwnCopy(Obj clone, uint16_t tag, uint16_t flags, MakeCopy make) {
  // A tag that is absent or holds null is left as it is, so the clone never gains a tag.
  if (!TagDictKnown(clone, tag)) return;
  Obj shared = TagDictGet(clone, tag);
  if (!shared) return;
  Obj copy = make(shared);
  // Keeps the new copy alive through the put and frees it if the put raises.
  HeldRef hold(copy);
  TagDictPutObj(clone, tag, flags, copy);
}

Obj CloneOf(Obj o) { return Send<sel::Clone_t>(o); }
// Bitmap objects are a list of them (outline characters) or one bitmap (a
// bitmap character).
Obj CloneBits(Obj bits) { return ObjectIsKindOf(bits, kClass_MList) ? MListCloneDeep(bits) : CloneOf(bits); }

// ---- EDictCommand ----
Obj Copy(Obj self) { return Field(self, kCopyOffset); }
Obj Edited(Obj self) { return Field(self, kEditedOffset); }

// The copy for a write; an edit command already performed takes none.
Obj WritableCopy(Obj self) {
  Obj copy = Copy(self);
  // Raised before anything is recorded, so a late write leaves no half-made change.
  if (!copy) RaiseFailure(kFailNoMemory, 0);
  return copy;
}
// Writes to the scratch copy skip the character classes' own put and
// remove methods, which keep the font's Unicode index and dirty marks.
ClassIndex PlainClass(Obj copy) {
  // A copy that is not a tag dictionary has no plain class to fall back on and keeps its own
  // methods.
  return ObjectIsKindOf(copy, kClass_TagDict) ? ClassIndex{kClass_TagDict} : copy->classIndex;
}
// What a record keeps of a put's flags: adoption is about who owns a new
// object at the time of the call, never something to replay.
uint16_t RecordFlags(uint16_t flags) { return static_cast<uint16_t>(flags & ~kTagPutAdopt); }

// Reads answered by the working copy: nothing (0, null) once it is gone.
template <typename S>
typename S::Sig::Result ReadCopy(Obj self, uint16_t tag) {
  Obj c = Copy(self);
  return c ? Send<S>(c, tag) : typename S::Sig::Result{};
}
int32_t GetAnyMethod(Obj self, uint16_t tag, uint16_t* type) {
  Obj c = Copy(self);
  return c ? Send<sel::TagDictGetAny_t>(c, tag, type) : 0;
}
int32_t LengthMethod(Obj self) {
  Obj c = Copy(self);
  return c ? Send<sel::PsOpLength_t>(c) : 0;
}
void ForAllMethod(Obj self, PsOpForAllRoutine routine, intptr_t argument, bool snapshot) {
  // Without a copy the routine is not called at all.
  if (Obj c = Copy(self)) Send<sel::PsOpForAll_t>(c, routine, argument, snapshot);
}

void PutObjMethod(Obj self, uint16_t tag, uint16_t flags, Obj value) {
  Obj c = WritableCopy(self);
  HeldRef hold(value);  // an adopted new object lives on in the record
  // The copy gets the full flags, adoption included, and the record gets them without it. The copy
  // goes first, so a put that raises is not recorded.
  SendAs<sel::TagDictPutObj_t>(PlainClass(c), c, tag, flags, value);
  Send<sel::TDCPutObj_t>(self, Edited(self), tag, RecordFlags(flags), value);
}
// A typed put: the copy changes now, the record waits for the perform.
template <typename Put, typename Record, typename V>
void PutAndRecord(Obj self, uint16_t tag, uint16_t flags, V value) {
  Obj c = WritableCopy(self);
  SendAs<Put>(PlainClass(c), c, tag, flags, value);
  Send<Record>(self, Edited(self), tag, RecordFlags(flags), value);
}
void PutAnyMethod(Obj self, uint16_t tag, uint16_t type, int32_t value) {
  Obj c = WritableCopy(self);
  const bool object = (type & kTagTypeMask) == kTagTypeObj;
  // The value is a handle only when the type says object; any other number must not be looked up
  // as one, so nothing is held then.
  HeldRef hold(object ? ObjectFromHandle(static_cast<uint32_t>(value)) : nullptr);
  SendAs<sel::TagDictPutAny_t>(PlainClass(c), c, tag, type, value);
  Send<sel::TDCPutAny_t>(self, Edited(self), tag, RecordFlags(type), value);
}
void RemoveMethod(Obj self, uint16_t tag) {
  Obj c = WritableCopy(self);
  // A tag missing from the copy is not removed there, but the removal is recorded all the same for
  // the edited dictionary.
  if (Send<sel::TagDictKnown_t>(c, tag)) SendAs<sel::TagDictRemove_t>(PlainClass(c), c, tag);
  Send<sel::TDCRemove_t>(self, Edited(self), tag);
}
void TagChangedMethod(Obj self, uint16_t tag) {
  Obj c = WritableCopy(self);
  Send<sel::TagDictChanged_t>(c, tag);
  Send<sel::TDCDictChanged_t>(self, Edited(self), tag);
}
void DictChangedMethod(Obj self, Obj key) {
  Obj c = WritableCopy(self);
  Send<sel::DictChanged_t>(c, key);
  Send<sel::TMDCDictChanged_t>(self, Edited(self), key);
}
void DictInitMethod(Obj self) {
  // Goes directly to the edited dictionary: the working copy is not involved and nothing is
  // recorded.
  if (Obj e = Edited(self)) Send<sel::DictInit_t>(e);
}
void PsOpPutMethod(Obj self, Obj array, int32_t index, Obj value) {
  // Array changes are gathered in a command of their own and leave the working copy alone;
  // PerformItMethod adds them to what is performed.
  Send<sel::CmdPsOpPut_t>(Field(self, kArrayChangesOffset), array, index, value);
}
void PsOpSwapMethod(Obj self, Obj array, int32_t first, int32_t second) {
  Send<sel::CmdPsOpSwap_t>(Field(self, kArrayChangesOffset), array, first, second);
}
void DoProcMethod(Obj self, DictProcedure procedure) { Send<sel::TDCDoProc_t>(self, Edited(self), procedure); }

Obj NewEDictCmdMethod(ClassIndex cls, Obj edited, Obj copy, Obj manager, uint16_t number) {
  Obj self = NewCommand(cls, manager, number);
  Obj arrays = nullptr, sequence = nullptr;
  try {
    FailFrame frame;
    arrays = ObjectRetain(Send<sel::New_t>(kClass_PsOpCommand));
    sequence = ObjectRetain(Send<sel::New_t>(kClass_MultiDoCommand));
  } catch (const Failure&) {
    // The command's slots are filled only once both helpers exist, so on failure the first one is
    // released by hand. It is null if its own creation raised; the sequence, created last, cannot
    // be held yet.
    ObjectRelease(arrays);
    ObjectRelease(ObjectRetain(self));
    throw;
  }
  SetObjField(self->data, kEditedOffset, ObjectRetain(edited));
  SetObjField(self->data, kCopyOffset, ObjectRetain(copy));
  SetObjField(self->data, kArrayChangesOffset, arrays);
  SetObjField(self->data, kSequenceOffset, sequence);
  return self;
}

Obj NewECharCmdMethod(ClassIndex cls, Obj character, Obj manager, uint16_t number) {
  // Held while the command is built: after a failure the release frees the copy, after success the
  // command's own reference keeps it.
  Obj copy = ObjectRetain(CharCloneDeep(character));
  Obj self = nullptr;
  try {
    FailFrame frame;
    self = Send<sel::NewEDictCmd_t>(cls, character, copy, manager, number);
  } catch (const Failure&) {
    ObjectRelease(copy);
    throw;
  }
  ObjectRelease(copy);  // the command holds it
  return self;
}

void SetCharMethod(Obj self, Obj character) {
  // Copied before either slot changes, so a failure leaves the command on its former character.
  // Records already taken are not cleared.
  Obj copy = CharCloneDeep(character);
  HeldRef hold(copy);
  Replace(self, kEditedOffset, character);
  Replace(self, kCopyOffset, copy);
}

// Pops the character's blackboard and detaches it when the perform ends,
// also when it fails, so the application's blackboard stack stays balanced.
class CharHistoryScope {
 public:
  CharHistoryScope(Obj manager, Obj character) : manager_(manager), character_(character) {
    Send<sel::DMAttachCharBB_t>(manager_, character_);
    try {
      Send<sel::DMCharBBsPush_t>(manager_, character_);
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the attachment is
      // undone here.
      Send<sel::DMDetachCharBB_t>(manager_, character_);
      throw;
    }
  }
  ~CharHistoryScope() {
    // Neither step raises for a blackboard that was attached and pushed; a
    // failure here must not replace the one that may be passing.
    CatchFailure([&] {
      Send<sel::DMCharBBsPop_t>(manager_, character_);
      Send<sel::DMDetachCharBB_t>(manager_, character_);
    });
  }
  CharHistoryScope(const CharHistoryScope&) = delete;
  CharHistoryScope& operator=(const CharHistoryScope&) = delete;

 private:
  Obj manager_;
  Obj character_;
};

void PerformItMethod(Obj self) {
  // The command must outlive this method even if the perform drops other references to it.
  HeldRef holdSelf(self);
  // From here on the command is only a record: reads answer zero or null and tag writes raise.
  Replace(self, kCopyOffset, nullptr);
  Obj arrays = Field(self, kArrayChangesOffset);
  const bool records = DictCmdRecordCount(self) > 0;
  Obj perform = nullptr;
  // Four cases: array changes and records together go through the sequence, arrays first; array
  // changes alone are performed as they are; records alone perform this command; with neither,
  // nothing happens.
  if (arrays && !Send<sel::EmptyCommand_t>(arrays)) {
    if (records) {
      // The sequence holds the edit command, so the edit command lets go of
      // the sequence: the history that keeps the sequence keeps them both,
      // and no reference cycle outlives it.
      perform = Field(self, kSequenceOffset);
      Send<sel::AddCommand_t>(perform, arrays);
      Send<sel::AddCommand_t>(perform, self);
    } else {
      perform = arrays;
    }
  } else if (records) {
    perform = self;
  }
  // An edit that changed nothing never reaches the manager.
  if (!perform) return;
  // Must come before the slot is cleared below, since that slot may hold the sequence's last
  // reference.
  HeldRef holdPerform(perform);
  if (perform == Field(self, kSequenceOffset)) Replace(self, kSequenceOffset, nullptr);
  Obj manager = CommandGetDocMan(self);
  if (!manager) RaiseFailure(kFailNoMemory, 0);
  Obj edited = Edited(self);
  // A manager without character blackboards performs the command directly, with no attach or push
  // around it.
  if (edited && ObjectRespondsTo(manager, sel::DMAttachCharBB)) {
    CharHistoryScope history(manager, edited);
    Send<sel::DMPerformCommand_t>(manager, perform);
  } else {
    Send<sel::DMPerformCommand_t>(manager, perform);
  }
}

Obj CloneMethod(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_TDictCmd, self);
  // The inherited clone carries over the slot values, so each object gains a reference for its
  // second owner. Both commands then share the same working copy and helpers.
  for (size_t off : {kEditedOffset, kCopyOffset, kArrayChangesOffset, kSequenceOffset}) ObjectRetain(Field(copy, off));
  return copy;
}

int CompareMethod(Obj a, Obj b) {
  // Two edit commands are compared by their working copies, which both must still have; after a
  // perform the plain object comparison decides.
  if (b && ObjectIsKindOf(b, kClass_EDictCommand) && Copy(a) && Copy(b))
    return Send<sel::_Compare_t>(Copy(a), Copy(b));
  return SendAs<sel::_Compare_t>(kClass_Object, a, b);
}

void FreeMethod(Obj self) {
  // The slots live in the command's own data, so they are emptied before the inherited Free ends
  // it.
  for (size_t off : {kSequenceOffset, kArrayChangesOffset, kCopyOffset, kEditedOffset}) Replace(self, off, nullptr);
  SendAs<sel::Free_t>(kClass_TDictCmd, self);
}

void Install() {
  // The base classes go in first: Clone and Free below call up to TDictCmd.
  InstallDictCommandClasses();
  const ClassIndex e = kClass_EDictCommand;
  SetMethod<sel::NewEDictCmd_t>(e, &NewEDictCmdMethod);
  SetMethod<sel::NewECharCmd_t>(e, &NewECharCmdMethod);
  SetMethod<sel::EDictDoProc_t>(e, &DoProcMethod);
  SetMethod<sel::PerformIt_t>(e, &PerformItMethod);
  SetMethod<sel::SetChar_t>(e, &SetCharMethod);
  SetMethod<sel::TagDictKnown_t>(e, &ReadCopy<sel::TagDictKnown_t>);
  SetMethod<sel::TagDictGet_t>(e, &ReadCopy<sel::TagDictGet_t>);
  SetMethod<sel::TagDictGetAny_t>(e, &GetAnyMethod);
  SetMethod<sel::TagDictGetLong_t>(e, &ReadCopy<sel::TagDictGetLong_t>);
  SetMethod<sel::TagDictGetMReal_t>(e, &ReadCopy<sel::TagDictGetMReal_t>);
  SetMethod<sel::TagDictGetClass_t>(e, &ReadCopy<sel::TagDictGetClass_t>);
  SetMethod<sel::PsOpLength_t>(e, &LengthMethod);
  SetMethod<sel::PsOpForAll_t>(e, &ForAllMethod);
  SetMethod<sel::TagDictPutObj_t>(e, &PutObjMethod);
  SetMethod<sel::TagDictPutMReal_t>(e, &PutAndRecord<sel::TagDictPutMReal_t, sel::TDCPutMReal_t, Fixed>);
  SetMethod<sel::TagDictPutLong_t>(e, &PutAndRecord<sel::TagDictPutLong_t, sel::TDCPutLong_t, int32_t>);
  SetMethod<sel::TagDictPutClass_t>(e, &PutAndRecord<sel::TagDictPutClass_t, sel::TDCPutClass_t, ClassIndex>);
  SetMethod<sel::TagDictPutAny_t>(e, &PutAnyMethod);
  SetMethod<sel::TagDictRemove_t>(e, &RemoveMethod);
  SetMethod<sel::TagDictChanged_t>(e, &TagChangedMethod);
  SetMethod<sel::DictChanged_t>(e, &DictChangedMethod);
  SetMethod<sel::DictInit_t>(e, &DictInitMethod);
  SetMethod<sel::CmdPsOpPut_t>(e, &PsOpPutMethod);
  SetMethod<sel::CmdPsOpSwap_t>(e, &PsOpSwapMethod);
  SetMethod<sel::Clone_t>(e, &CloneMethod);
  SetMethod<sel::_Compare_t>(e, &CompareMethod);
  SetMethod<sel::Free_t>(e, &FreeMethod);
}

}  // namespace

Obj CharCloneDeep(Obj character) {
  // This clone still shares its values with the original. The five parts below get copies of their
  // own; what other tags hold stays shared.
  Obj clone = Send<sel::Clone_t>(character);
  try {
    FailFrame frame;
    OwnCopy(clone, tag::path, 0, &CloneOf);
    OwnCopy(clone, tag::style, kTagPutAdopt, &CloneOf);
    OwnCopy(clone, tag::bits, 0, &CloneBits);
    OwnCopy(clone, tag::guidelines, 0, &CloneOf);
    OwnCopy(clone, tag::hints, kTagPutAdopt, &CloneOf);
  } catch (const Failure&) {
    ObjectRelease(ObjectRetain(clone));
    throw;
  }
  return clone;
}

void InstallEditCommandClass() {
  static std::once_flag once;
  // Later calls do nothing, so any code that needs the class may call this.
  std::call_once(once, Install);
}

Obj NewECharCmd(Obj character, Obj manager, uint16_t number) {
  return Send<sel::NewECharCmd_t>(kClass_EDictCommand, character, manager, number);
}
Obj EditCommandDictionary(const ObjectRec* command) { return Field(command, kEditedOffset); }
Obj EditCommandWorkingCopy(const ObjectRec* command) { return Field(command, kCopyOffset); }
Obj EditCommandArrayChanges(const ObjectRec* command) { return Field(command, kArrayChangesOffset); }

void DoCharCommand(Obj manager, const std::vector<Obj>& characters, CharCommandRoutine routine, intptr_t argument,
                   uint16_t number) {
  Progress().ProgressSetMax(0, static_cast<int32_t>(characters.size()), true);
  for (size_t i = 0; i < characters.size(); ++i) {
    // One command per character, performed before the next is made. If one raises, the loop ends
    // and the characters before it keep their changes.
    Obj command = NewECharCmd(characters[i], manager, number);
    HeldRef hold(command);
    // Without a routine no change is recorded, and the perform below has nothing to do.
    if (routine) routine(command, argument, static_cast<int32_t>(i));
    Send<sel::PerformIt_t>(command);
    Progress().ProgressAdvance(0, 1);
  }
}

}  // namespace kip
