// The licence abstract through plain functions: documents and sections as
// plain pointers, texts as UTF-16 (paths UTF-8), small result codes.  The
// Font Information dialog edits an abstract's recommendations through it
// without holding the library's smart pointers.
//
// A document handed out by EPARNewDocument, EPARImportMemory or
// EPARImportFile carries one reference for the caller, given back with
// EPARReleaseDocument; a section from EPARCreateSection likewise, given
// back with EPARReleaseSection.  Sections answered by EPARGetSection,
// EPARFindSection and EPARGetEffectiveSection carry none: they stay valid
// while the document holds them.  A pointer given in keeps its own
// references.
//
// A selector packs a key or a group: low 16 bits not 0, a key (group *
// 65536 + kind); otherwise the high 16 bits are a group; 0 selects every
// section where that is allowed.
//
// Results: 0 success; 1 a required argument is missing; 4 no such section
// or nothing to do; 5 no text of that language; 8 the section could not be
// added; other codes are the licence library's manager's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/epar/document.h"

namespace kip {

enum EPARFlatResult : int32_t {
  kEPARFlatOk = 0,
  kEPARFlatMissing = 1,
  kEPARFlatNone = 4,
  kEPARFlatNoText = 5,
  kEPARFlatNotAdded = 8,
};

using EPARStringCallback = bool (*)(epar::Section* section, uint16_t language, const char16_t* text, intptr_t user);
using EPARSectionCallback = bool (*)(epar::Document* document, epar::Section* section, intptr_t user);

void EPARGetNumberRange(uint32_t key, uint16_t value, int32_t* minimum, int32_t* maximum);
int32_t EPARReleaseDocument(epar::Document** document);
int32_t EPARFreeBuffer(void** buffer, size_t size);
int32_t EPARSetNumber(epar::Section* section, uint32_t number);
int32_t EPARGetNumber(epar::Section* section, uint32_t* number);
int32_t EPARSetValue(epar::Section* section, uint16_t value);
int32_t EPARGetValue(epar::Section* section, uint16_t* value);
int32_t EPARGetKey(epar::Section* section, uint32_t* key);
int32_t EPARReleaseSection(epar::Section** section);
int32_t EPAREnumerateStrings(epar::Section* section, EPARStringCallback callback, intptr_t user);
// Size in code units, the terminator included; texts are cut to it at a
// character boundary.
int32_t EPARHashPassword(const char16_t* password, char16_t* out, size_t size);
int32_t EPARGetString(epar::Section* section, char16_t* out, size_t size, uint16_t language);
int32_t EPARCountSections(epar::Document* document, uint32_t selector, uint32_t* count);
int32_t EPAREnumerateSections(epar::Document* document, uint32_t selector, EPARSectionCallback callback,
                              intptr_t user);
int32_t EPARExportXML(const char* path, epar::Document* document);
int32_t EPARRemoveString(epar::Section* section, uint16_t language);
int32_t EPARSetString(epar::Section* section, const char16_t* text, uint16_t language);
int32_t EPARRemoveSection(epar::Document* document, epar::Section* section);
int32_t EPARReplaceSection(epar::Document* document, epar::Section* section, uint16_t byKey, uint32_t index);
int32_t EPARGetEffectiveSection(epar::Document* document, epar::Section** out, uint32_t key, uint16_t value);
int32_t EPARGetSection(epar::Document* document, epar::Section** out, uint32_t selector, uint32_t index);
int32_t EPARRemoveAllSections(epar::Document* document, uint32_t key);
int32_t EPARFindSection(epar::Document* document, epar::Section** out, uint32_t key, uint16_t value);
int32_t EPARCreateSection(uint32_t key, epar::Section** out);
int32_t EPARAddSection(epar::Document* document, epar::Section* section);
int32_t EPARSetPassword(epar::Document* document, const char16_t* newPassword, const char16_t* oldPasswordHash);
int32_t EPARNewDocument(epar::Document** out);
int32_t EPARImportMemory(const void* bytes, size_t count, epar::Document** out);
int32_t EPARImportFile(const char* path, epar::Document** out);
// The bytes handed out are given back with EPARFreeBuffer.
int32_t EPARWriteMemory(uint8_t** bytes, epar::Document* document, const char16_t* passwordHash, size_t* size);
int32_t EPARWriteFile(const char* path, epar::Document* document, const char16_t* passwordHash);

// The Font Information dialog's embedding popup ("EmbeddingPopup": 1 only
// printing and previewing, 2 editing, 3 everything (installable), 4 no
// embedding) and the OS/2 fsType embedding bits.
uint16_t EmbeddingChoiceToFsType(int32_t choice);
int32_t FsTypeToEmbeddingChoice(uint32_t fsType);

}  // namespace kip
