// A font's licence abstract inside the editor and in the fonts it writes.
//
// The font keeps its abstract under tag "EPAR" (123) as an EPARStore, an
// LODict of four dictionaries keyed by a section identifier (1, 2, ...,
// in document order):
//   1  LLDict  identifier -> key (group * 65536 + kind); the section list
//   2  LLDict  identifier -> value (16-bit)
//   3  LLDict  identifier -> number (32-bit)
//   4  LODict  identifier -> LODict language -> MString (UTF-8 text);
//      only sections with at least one non-empty text have an entry.
// The store exists only for an abstract with at least one section and is
// always rebuilt whole.  A store that the native document brings back
// damaged is read entry by entry: what does not have the expected class is
// skipped.  Fonts saved before the store existed kept the abstract as the
// hexadecimal text of its 'EPAR' table; that text still reads.
//
// The working document is the one abstract that the licence warnings and
// the licence abstract dialog read and edit; EPARQuery, EPARSetEntry and
// EPARRemoveEntry work on it.  UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kip/epar/document.h"
#include "kip/epar/object.h"
#include "kip/runtime/object.h"

namespace kip {

// A new store with its four empty dictionaries, not yet owned (as New
// answers it: put it with kTagPutAdopt or retain it).
Obj NewEPARStore();

// Replaces the font's abstract by the document's sections; a document
// without sections (or none) removes tag "EPAR".
void StoreEPARDocument(const epar::SmartPtr<epar::Document>& document, Obj font);
// Adds the sections of the font's store to the document; nothing when the
// font has no abstract.
void LoadEPARDocument(Obj font, const epar::SmartPtr<epar::Document>& document);

// The same for callers holding plain pointers.
void StoreEPARDocumentRaw(epar::Document* document, Obj font);
void LoadEPARDocumentRaw(Obj font, epar::Document* document);
// The font's abstract as a new document (empty when the font has none).
epar::SmartPtr<epar::Document> LoadEPARDocumentRaw(Obj font);
// Older argument order, kept for the Font Information dialog.
inline void StoreEPARDocumentRaw(Obj font, epar::Document* document) { StoreEPARDocumentRaw(document, font); }

// Imports the abstract of an ".epar" file or of a font with an 'EPAR' table
// into the font and answers the licence library's code: 0 when imported
// (a file whose abstract has no sections removes the font's abstract);
// otherwise the font keeps its abstract.  Nothing is fetched from the
// network here: a remote abstract named by the file is only fetched by
// File > Import > EPAR..., after the user agreed.
int ImportEPARIntoFont(Obj font, const std::string& path);
// The licence library's ImportFile, remembering the last file's abstract
// while the file is unchanged (same device, inode, size and time), so that
// the warning and the import of one opening read the font once.
int ImportEPARFile(const std::string& path, epar::SmartPtr<epar::Document>* out);
// The same for the readers of opened fonts: a font without a readable
// 'EPAR' table simply gets none.
int LoadEPARIntoFont(Obj font, const std::string& path);
// Where LoadEPARIntoFont notes an abstract it could not read (one line;
// the program's log).  None: not noted.
void SetEPARReportRoutine(void (*report)(const std::string& line));
// Replaces the font's abstract by an abstract read from memory (a remote
// abstract): the library's code; the font keeps its abstract unless 0.
int ImportEPARMemoryIntoFont(Obj font, const void* bytes, size_t size);
// The English text of the abstract's REMOTE_EPAR_URL section, or "".
std::string RemoteEPARURL(const epar::SmartPtr<epar::Document>& document);

// Writes the font's stored abstract into the file at path.  A font without
// abstract writes nothing.  A file that does not exist or is empty becomes
// an ".epar" file; an existing font gets the 'EPAR' table added or
// replaced, every other table kept.  The licence library's refusal (a
// password that does not match, an invalid document, a file that cannot be
// read or written) raises kFailBadDocument with the library's code as the
// value, and the file stays as it was.
void SaveEPARFromFont(Obj font, const std::string& path);

// ---- the working document ----
// Null while no warning or dialog uses it.
epar::SmartPtr<epar::Document>& EPARWorkingDocument();
// Resets the working document to null when it goes out of scope.
struct EPARWorkingDocumentScope {
  EPARWorkingDocumentScope() = default;
  EPARWorkingDocumentScope(const EPARWorkingDocumentScope&) = delete;
  EPARWorkingDocumentScope& operator=(const EPARWorkingDocumentScope&) = delete;
  ~EPARWorkingDocumentScope() { EPARWorkingDocument() = nullptr; }
};

// Texts handed out by EPARQuery are cut to this many bytes with the
// terminator, at a character boundary.
constexpr size_t kEPARQueryTextSize = 260;

// Looks a section of the working document up: FindSection(key, value) when
// value is not 0, else the first section of the key.  Every output may be
// null.  With both minimum and maximum asked, they receive the rules'
// number range for (key, value) whether or not a section is found.
// Without a section: value 0, number 0, empty text, false.
bool EPARQuery(uint32_t key, uint16_t value, uint16_t* outValue, uint32_t* outNumber, int32_t* minimum,
               int32_t* maximum, std::string* text);
// Removes the section FindSection(key, value, text) (text UTF-8 or null).
void EPARRemoveEntry(uint32_t key, uint16_t value, const char* text);
// Takes (or creates and adds) the section as EPARQuery finds it; sets the
// value when not 0, always the number, and the English text when text is
// present and not empty (else removes it).
void EPARSetEntry(uint32_t key, uint16_t value, uint32_t number, const char* text);

// The longest prefix of text that fits in capacity bytes with a
// terminator and ends at a character boundary.
std::string CutUtf8(const std::string& text, size_t capacity);

}  // namespace kip
