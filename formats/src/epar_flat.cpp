// The licence abstract's plain-function face: every call checks its
// pointers, then works on smart pointers that hold the plain ones for the
// call only.
#include "kip/formats/epar_flat.h"

#include <cstdlib>

#include "kip/epar/manager.h"
#include "kip/epar/ustring.h"

namespace kip {
namespace {

using epar::Document;
using epar::Section;
using epar::SmartPtr;
using epar::UString;

// A selector packs the group into its high half and the kind into its low half. 0x00050003 is a
// full key, as its low half is 3; 0x00050000 has a low half of 0 and names the whole of group 5.
bool IsKey(uint32_t selector) { return (selector & 0xFFFF) != 0; }
uint16_t GroupOf(uint32_t selector) { return static_cast<uint16_t>(selector >> 16); }

// Copies a text into a caller's buffer of size units, the terminator
// included; a surrogate pair is never split.
void CopyOut(const char16_t* text, char16_t* out, size_t size) {
  if (size == 0) return;
  // The loop stops one unit short of size to leave room for the terminator: with size 4 and
  // "ABCDE", n ends at 3 and out holds "ABC" and 0. A null text leaves n at 0 and gives an empty
  // string.
  size_t n = 0;
  while (text && text[n] != 0 && n + 1 < size) ++n;
  // A nonzero text[n] means that the text was cut. If the last unit kept is then a high surrogate,
  // its partner was left behind, so it is dropped too. The test n > 0 comes first and also keeps a
  // null text from being read.
  if (n > 0 && text[n] != 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  for (size_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
}

// Null stays null instead of becoming an empty string, so the manager can tell an absent password
// or hash from an empty one.
SmartPtr<UString> TextOrNull(const char16_t* text) { return text ? UString::FromWide(text) : nullptr; }

// A document handed out with one reference for the caller.
int32_t HandOut(int code, const SmartPtr<Document>& document, Document** out) {
  // The reference is added while the caller's smart pointer still holds the document; that pointer
  // gives up its own on return, and the added one stays with the receiver. On a failure code *out
  // is not written.
  if (code == epar::kSuccess && document) {
    document->AddRef();
    *out = document.Get();
  }
  return code;
}

}  // namespace

void EPARGetNumberRange(uint32_t key, uint16_t value, int32_t* minimum, int32_t* maximum) {
  const auto range = epar::EPARManager::Instance().GetNumberRange(key, value);
  if (minimum) *minimum = range.first;
  if (maximum) *maximum = range.second;
}

// The handle is built before the plain reference is released, so the count cannot reach zero
// between the two steps.
int32_t EPARReleaseDocument(Document** document) {
  if (!document) return kEPARFlatMissing;
  // The caller's reference moves into the handle, which the manager empties.
  SmartPtr<Document> handle(*document);
  if (*document) (*document)->Release();
  const int32_t code = epar::EPARManager::Instance().CloseDocument(&handle);
  if (code == epar::kSuccess) *document = nullptr;
  return code;
}

// The buffer must come from malloc or its relatives, because it goes back through std::free.
// Clearing the caller's pointer makes a second call return kEPARFlatMissing instead of freeing
// twice.
int32_t EPARFreeBuffer(void** buffer, size_t size) {
  if (!buffer || !*buffer) return kEPARFlatMissing;
  std::free(*buffer);
  *buffer = nullptr;
  (void)size;
  return kEPARFlatOk;
}

int32_t EPARSetNumber(Section* section, uint32_t number) {
  if (!section) return kEPARFlatMissing;
  section->SetNumber(number);
  return kEPARFlatOk;
}

int32_t EPARGetNumber(Section* section, uint32_t* number) {
  if (!section || !number) return kEPARFlatMissing;
  *number = section->GetNumber();
  return kEPARFlatOk;
}

int32_t EPARSetValue(Section* section, uint16_t value) {
  if (!section) return kEPARFlatMissing;
  section->SetValue(value);
  return kEPARFlatOk;
}

int32_t EPARGetValue(Section* section, uint16_t* value) {
  if (!section || !value) return kEPARFlatMissing;
  *value = section->GetValue();
  return kEPARFlatOk;
}

int32_t EPARGetKey(Section* section, uint32_t* key) {
  if (!section || !key) return kEPARFlatMissing;
  *key = section->Key();
  return kEPARFlatOk;
}

// Gives back one reference, such as the one EPARCreateSection adds, and clears the caller's
// pointer so that it cannot be released again through the same variable.
int32_t EPARReleaseSection(Section** section) {
  if (!section || !*section) return kEPARFlatMissing;
  (*section)->Release();
  *section = nullptr;
  return kEPARFlatOk;
}

int32_t EPAREnumerateStrings(Section* section, EPARStringCallback callback, intptr_t user) {
  if (!section || !callback) return kEPARFlatMissing;
  // The extra reference keeps the section alive should a callback release it, since the same
  // pointer is passed to each later callback.
  const SmartPtr<Section> held(section);
  const epar::StringMap texts = section->Strings();  // a callback may edit the section
  for (const auto& [language, text] : texts) {
    if (!text) continue;
    // A callback that returns zero ends the walk early; the result is still kEPARFlatOk.
    if (!callback(section, language, text->Wide(), user)) break;
  }
  return kEPARFlatOk;
}

int32_t EPARHashPassword(const char16_t* password, char16_t* out, size_t size) {
  auto hash = epar::EPARManager::Instance().HashPassword(TextOrNull(password));
  // The result is tested before the output arguments, so a hash that could not be made and a
  // missing buffer both come back as kEPARFlatMissing.
  if (!hash || !hash->Wide() || !out || size == 0) return kEPARFlatMissing;
  CopyOut(hash->Wide(), out, size);
  return kEPARFlatOk;
}

// A language without a text returns kEPARFlatMissing and leaves the buffer as it was. A text
// longer than the buffer is cut by CopyOut and still counts as success.
int32_t EPARGetString(Section* section, char16_t* out, size_t size, uint16_t language) {
  if (!section || !out || size == 0) return kEPARFlatMissing;
  auto text = section->GetString(language);
  if (!text) return kEPARFlatMissing;
  CopyOut(text->Wide(), out, size);
  return kEPARFlatOk;
}

int32_t EPARCountSections(Document* document, uint32_t selector, uint32_t* count) {
  if (!document || !count) return kEPARFlatMissing;
  // Zero has to be tested first: IsKey is false for it, so it would otherwise be counted as group
  // 0 instead of as all sections.
  if (selector == 0)
    *count = document->CountAllSections();
  else
    *count = IsKey(selector) ? document->CountSections(selector) : document->CountSectionsInGroup(GroupOf(selector));
  return kEPARFlatOk;
}

int32_t EPAREnumerateSections(Document* document, uint32_t selector, EPARSectionCallback callback, intptr_t user) {
  if (!document || !callback) return kEPARFlatMissing;
  const SmartPtr<Document> held(document);
  auto walk = selector == 0     ? document->EnumerateAllSections()
              : IsKey(selector) ? document->EnumerateSections(selector)
                                : document->EnumerateSectionsInGroup(GroupOf(selector));
  // No enumerator is treated as nothing to visit, not as an error.
  if (!walk) return kEPARFlatOk;
  while (SmartPtr<Section> section = walk->Next())
    if (!callback(document, section.Get(), user)) break;
  return kEPARFlatOk;
}

int32_t EPARExportXML(const char* path, Document* document) {
  return epar::EPARManager::Instance().ExportXML(path, SmartPtr<Document>(document));
}

int32_t EPARRemoveString(Section* section, uint16_t language) {
  if (!section) return kEPARFlatMissing;
  return section->RemoveString(language) ? kEPARFlatOk : kEPARFlatNoText;
}

// A null text stores an empty string under the language; taking the entry away is the work of
// EPARRemoveString.
int32_t EPARSetString(Section* section, const char16_t* text, uint16_t language) {
  if (!section) return kEPARFlatMissing;
  section->SetString(text ? UString::FromWide(text) : UString::CreateEmpty(), language);
  return kEPARFlatOk;
}

// The section is held for the whole call, so it outlives the document's letting go of it.
int32_t EPARRemoveSection(Document* document, Section* section) {
  if (!document || !section) return kEPARFlatMissing;
  const SmartPtr<Section> held(section);
  return document->RemoveSection(held) ? kEPARFlatOk : kEPARFlatNone;
}

// A nonzero byKey counts index among the sections with the same key, zero among those of the same
// group.
int32_t EPARReplaceSection(Document* document, Section* section, uint16_t byKey, uint32_t index) {
  if (!document || !section) return kEPARFlatMissing;
  const SmartPtr<Section> held(section);
  const bool replaced = byKey != 0 ? document->ReplaceSectionAt(held, index) : document->ReplaceSectionInGroupAt(held, index);
  return replaced ? kEPARFlatOk : kEPARFlatNone;
}

int32_t EPARGetEffectiveSection(Document* document, Section** out, uint32_t key, uint16_t value) {
  if (!document || !out) return kEPARFlatMissing;
  auto section = epar::EPARManager::Instance().GetEffectiveSection(SmartPtr<Document>(document), key, value);
  *out = section.Get();
  return section ? kEPARFlatOk : kEPARFlatNone;
}

// Unlike the counting and enumerating calls, selector 0 has no special meaning here and is looked
// up as group 0. No reference is added for the caller, so the pointer must not be passed to
// EPARReleaseSection unless the caller has added one.
int32_t EPARGetSection(Document* document, Section** out, uint32_t selector, uint32_t index) {
  if (!document || !out) return kEPARFlatMissing;
  auto section = IsKey(selector) ? document->GetSection(selector, index) : document->GetSectionInGroup(GroupOf(selector), index);
  *out = section.Get();
  return section ? kEPARFlatOk : kEPARFlatNone;
}

int32_t EPARRemoveAllSections(Document* document, uint32_t key) {
  if (!document) return kEPARFlatMissing;
  document->RemoveAllSections(key);
  return kEPARFlatOk;
}

int32_t EPARFindSection(Document* document, Section** out, uint32_t key, uint16_t value) {
  if (!document || !out) return kEPARFlatMissing;
  auto section = document->FindSection(key, value, nullptr);
  *out = section.Get();
  return section ? kEPARFlatOk : kEPARFlatNone;
}

int32_t EPARCreateSection(uint32_t key, Section** out) {
  if (!out) return kEPARFlatMissing;
  // The local smart pointer drops its reference on return, so one is added for the caller, who
  // gives it back with EPARReleaseSection.
  auto section = Section::CreateWithKey(key);
  section->AddRef();
  *out = section.Get();
  return kEPARFlatOk;
}

int32_t EPARAddSection(Document* document, Section* section) {
  if (!document || !section) return kEPARFlatMissing;
  return document->AddSection(SmartPtr<Section>(section)) ? kEPARFlatOk : kEPARFlatNotAdded;
}

int32_t EPARSetPassword(Document* document, const char16_t* newPassword, const char16_t* oldPasswordHash) {
  if (!document) return kEPARFlatMissing;
  SmartPtr<UString> password = TextOrNull(newPassword);
  const int32_t code = epar::EPARManager::Instance().SetPassword(SmartPtr<Document>(document), password,
                                                                 TextOrNull(oldPasswordHash));
  // The copy of the password is wiped before it is let go.
  if (password) password->Fill(0);
  return code;
}

int32_t EPARNewDocument(Document** out) {
  if (!out) return kEPARFlatMissing;
  SmartPtr<Document> document;
  return HandOut(epar::EPARManager::Instance().NewDocument(&document), document, out);
}

int32_t EPARImportMemory(const void* bytes, size_t count, Document** out) {
  if (!out) return kEPARFlatMissing;
  SmartPtr<Document> document;
  return HandOut(epar::EPARManager::Instance().ImportMemory(bytes, count, &document), document, out);
}

int32_t EPARImportFile(const char* path, Document** out) {
  if (!out) return kEPARFlatMissing;
  SmartPtr<Document> document;
  return HandOut(epar::EPARManager::Instance().ImportFile(path, &document), document, out);
}

int32_t EPARWriteMemory(uint8_t** bytes, Document* document, const char16_t* passwordHash, size_t* size) {
  if (!document) return kEPARFlatMissing;
  return epar::EPARManager::Instance().WriteToMemory(bytes, SmartPtr<Document>(document), TextOrNull(passwordHash),
                                                     size);
}

int32_t EPARWriteFile(const char* path, Document* document, const char16_t* passwordHash) {
  if (!document) return kEPARFlatMissing;
  return epar::EPARManager::Instance().WriteToFile(path, SmartPtr<Document>(document), TextOrNull(passwordHash));
}

// Choices 1, 2 and 4 each map to one bit; the rest, 3 among them, map to 0.
// FsTypeToEmbeddingChoice turns these four results back into 1, 2, 4 and 3.
uint16_t EmbeddingChoiceToFsType(int32_t choice) {
  switch (choice) {
    case 1: return 0x0004;
    case 2: return 0x0008;
    case 4: return 0x0002;
    default: return 0;
  }
}

int32_t FsTypeToEmbeddingChoice(uint32_t fsType) {
  // The order decides when several bits are set: 0x0006 gives 4, because 0x0002 is tested before
  // 0x0004.
  if (fsType & 0x0002) return 4;
  if (fsType & 0x0004) return 1;
  if (fsType & 0x0008) return 2;
  // Only the low 16 bits count. A value such as 0x0100, with none of the three tested bits, gives
  // 1, and 0 gives 3.
  return (fsType & 0xFFFF) != 0 ? 1 : 3;
}

}  // namespace kip
