// File > Import > Bitmaps...: the bitmaps of a Windows bitmap font file
// (".fon", FNT 2.00 resources) into the current font's strikes, template
// layer or both.  UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// The import flags (kFonImport*) of the open dialog's choices: target 1
// internal bitmap list, 2 template layer, 3 both.
int ImportBitmapsFlags(int16_t target, int16_t overwrite);
// Lists the file's fonts in Choose Font and imports the chosen (or every
// checked) one into the document.  A file without usable fonts, or a
// chosen resource that is not FNT 2.00, is failure 12030 with nothing
// imported.
void ImportFonBitmaps(const std::string& path, Obj doc, int flags);
// The command: the file and options prompt (record 45, kept by preference
// 12), then ImportFonBitmaps into the current font's document.
void ImportFonBitmapsCommand();
// Installs the command (the views' import routine and the document views'
// method).
void InstallImportBitmaps();

}  // namespace kip
