// A font's licence abstract inside the editor and in the fonts it writes.
//
// The font keeps its abstract under tag "EPAR" as the hexadecimal text of
// the abstract's 'EPAR' table bytes (a binary-safe text that the native
// document keeps as it is).  LoadEPARDocumentRaw reads it into an epar
// document, StoreEPARDocumentRaw writes a document back (a document
// without sections removes the tag), and SaveEPARFromFont writes the
// stored abstract into a file: into a finished TrueType or OpenType font
// (the generators call it through FontFileHooks::saveEPARFromFont, so
// every generated font carries the abstract) or, for a new or empty file,
// as a bare ".epar" table.  UI thread only.
#pragma once

#include <string>

#include "kip/epar/document.h"
#include "kip/epar/object.h"
#include "kip/runtime/object.h"

namespace kip {

// The font's abstract: a new empty document when the font has none or its
// tag does not read as an 'EPAR' table.
epar::SmartPtr<epar::Document> LoadEPARDocumentRaw(Obj font);
// Replaces the font's abstract by the document's sections; a document the
// table cannot hold raises kFailBadDocument and leaves the font's abstract.
void StoreEPARDocumentRaw(Obj font, epar::Document* doc);

// Writes the font's stored abstract into the file at path.  A font without
// abstract writes nothing.  A file that does not exist or is empty becomes
// an ".epar" file; an existing font gets the 'EPAR' table added or
// replaced, every other table kept.  The licence library's refusal (a
// password that does not match, an invalid document, a file that cannot be
// read or written) raises kFailBadDocument with the library's code as the
// value, and the file stays as it was.
void SaveEPARFromFont(Obj font, const std::string& path);

}  // namespace kip
