// The native document file (".kip"): the shared filer that reads and writes
// it, and the save of a font's document.
//
// A save never writes over the document's file.  When the file exists, the
// document is written to a temporary file made beside it (O_EXCL, named
// "dbt0.tmp", "dbt1.tmp", ... "dbta.tmp" and so on, never the file's own
// name), flushed to the disk, given the old file's mode, and moved over the
// file with one rename(2): at every moment the folder holds either the old
// document or the new one, whole.  When every temporary name is taken the
// save fails and nothing is written.  A new file is written in place (there
// is nothing to lose).  On a failure, only a file this save created is
// deleted; when the final rename itself fails, the temporary file (the only
// copy of the new state on disk) is kept and the user is told where it is.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// The shared ObjectFilter of every native read and write, signature "Kip4",
// created on first use and kept for the life of the program.
Obj InitDocumentFiler();
Obj NativeDocumentFiler();

// Services of the windows and the application that a save refreshes.  Each
// may be null (nothing to refresh, as in tests and command-line runs).
struct NativeSaveHooks {
  // The save dialog with a suggested file name: the chosen path, or false
  // when the user cancelled.  Null: the platform's MFilePromptSave with a
  // SaveFontPrompt record.
  bool (*showSaveFontDialog)(Obj font, const std::string& suggestedName, std::string* chosenPath) = nullptr;
  // The cached glyph previews of the document's font view are rebuilt and
  // the view redrawn (after a save, successful or not).
  void (*refreshCells)(Obj font) = nullptr;
  // The title of the font's window is rebuilt (the file may have changed).
  void (*updateTitle)(Obj font) = nullptr;
  // The file goes first in the recent-files list and the menu is rebuilt.
  void (*appendRecent)(const std::string& path) = nullptr;
  // The cached bitmaps of the font's strikes are freed before writing.
  void (*purgeBitmaps)(Obj font) = nullptr;
  // File > Print...: the Print Sample dialog and its job (installed by
  // dialogs after the format dialogs); null: printing is not available (10009).
  void (*printFontSample)(Obj font) = nullptr;
};
void SetNativeSaveHooks(const NativeSaveHooks& hooks);
const NativeSaveHooks& GetNativeSaveHooks();

// The record handed to MFilePromptSave by the default save dialog.
struct SaveFontPrompt {
  std::string suggestedName;
};

// The temporary name for a counter value: "dbt%lx.tmp".
std::string NativeTempFileName(uint32_t counter);
// The counter runs while it is below this (0 to 0xFFFFE).
constexpr uint32_t kNativeTempCandidates = 0xFFFFF;

// The font-file class of native documents (class 82).  Every routine raises
// kip failures; the cancel of a save dialog is failure 0 with value 0.
struct FontRW {
  // The root object of a native document read from the stream (retained
  // once for the caller), or null when the stream holds none.  The cancel
  // (0 with 0x10000) and the memory failures (-108, -1100) are raised.
  static Obj FontRead(Obj stream);
  // True when the stream holds a native document whose root is a KipDoc or
  // an OutlineFont.
  static bool CanRead(Obj stream);
  // Saves the font's document: to its own file, or (saveAs, or no file yet,
  // or a file or folder that cannot be written) to a file the user chooses.
  static void FontWriteDB(Obj font, bool saveAs);
  // Chooses the target and opens a write stream on it (retained once for
  // the caller); null when nothing is to be written.
  static Obj OpenForWrite(Obj font, bool saveAs);
  // Writes the document through the shared filer.
  static void FontWrite(Obj doc, Obj stream, intptr_t unused);
  // Hands the font to the print-sample dialog.
  static void FontPrint(Obj font);
  // Opens a font file (null: asks for one) into the new document doc: the
  // native document, then the engine, then the interpreter (font_files.h).
  // Answers the font (its "document" set; a document other than doc comes
  // with one reference for the caller), a PSArray of such fonts, or null
  // when nothing was chosen.
  static Obj FontOpen(Obj doc, Obj file);
};

// Replaces the document's file by its written temporary file (see above) and
// clears "tempfile".  Failure 5 when the old file or its folder can no longer
// be written (the temporary is then deleted by the caller).
void DocCommitTempFile(Obj doc);

// The path of the temporary file kept by the last save whose final rename
// failed, empty when none.
const std::string& NativeSaveKeptTempFile();

// How many temporary names a save tries (0 restores the 0xFFFFF of use);
// tests make "every name taken" reachable with a handful of files.
void SetNativeTempCandidatesForTesting(uint32_t count);
// Replaces rename(2) for tests of a refused final rename (null restores it).
void SetNativeRenameForTesting(int (*rename)(const char* from, const char* to));

// Installs FontWriteDB and FontPrint into the model's save hooks.
void InstallNativeSave();

}  // namespace kip
