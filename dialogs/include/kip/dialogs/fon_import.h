// File > Import > Bitmaps...: the glyphs of a Windows bitmap font file
// (".fon") into the current font's document.  The file prompt (record 45:
// "Import into:" Internal bitmap list / Template layer / Both, "Overwrite
// existing information") chooses the file and the options; the Choose Font
// dialog ("Select a Bitmap") lists the file's fonts as "<face> - <points>"
// and imports every checked one (the selected one when none is checked)
// under the progress window ("Importing bitmaps...").  UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// The import flags of the prompt's choices (kFonImport* of fon_file.h).
int32_t FonImportFlags(int16_t target, bool overwrite);
// Lists the fonts of the file, lets the user choose and imports the choice
// (ImportFonBitmaps).  12030 for a file without bitmap fonts.
void ImportFonBitmaps(Obj font, const std::string& path, int32_t options);
// The whole command (ImportFonBitmapsCommand).
void ImportFonBitmapsCommand(Obj font);
// Installs the command as File > Import > Bitmaps...'s dialog.
void InstallFonImport();

}  // namespace kip
