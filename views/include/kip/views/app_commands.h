// The application's commands that work on the font windows: opening font
// files (the open prompt, Open Recent, files given to the program), New
// with its "Untitled" names, Save All, Close All, autosave, the name modes
// of the titles, the palette switch and the commands whose subsystems are
// not built yet (which fail with 10009, never silently).
//
// Opening goes through FontRWFontOpen (core/model), which the font-file
// classes install; without it every open fails with 10009.  UI thread only.
#pragma once

#include <string>

#include "kip/runtime/object.h"

namespace kip {

// Opens a font file: one font gets a font window; a file holding several
// fonts gets one window per font (each at an em of 125); the file heads the
// recent-files list.  Answers the font of a single-font file, else null.
// Failure −49 (the file is already open) passes as the silent cancel.
Obj OpenFontFromMFile(Obj file);
Obj OpenFontFile(const std::string& path);
// File > Open: the open prompt, then OpenFontFile.
void DoOpenFont();
void DoOpenRecent();
// File > New: a new document named "Untitled", or "Untitled 2", "Untitled
// 3" ... (the first name no open font has); answers the document.
Obj DoNewDoc();
// The name a new document gets.
std::string NextUntitledName();
void DoSaveAll();
void DoCloseAll();
// Autosaves every dirty font document that was saved to a file (and whose
// file still exists) to "<name> (Autosaved).<ext>" beside it, kept under
// the document's tempfile: written beside that file, then renamed over it.
// The documents stay dirty.
void AutosaveAll();
// The autosave file's name of a document file's name.
std::string AutosaveName(const std::string& fileName);
// Retitles every font window (the title mode is preference 64).
void RetitleFontWindows();
// Hides the visible palettes (false) or shows again those it hid (true).
void SetPalettesShown(bool shown);
// Page set-up for the current font ("Font"); a confirmed change posts
// "DictChanged" with the font.
void DoPageSetup();
// Whether a fact holds "Yes".
bool FactIsYes(const char* fact);
// File > Preferences...: the dialog's routine (installed by the dialogs
// library); without one the command fails with 10009.
using PreferencesRoutine = void (*)();
void SetPreferencesRoutine(PreferencesRoutine routine);
// File > Import > Bitmaps... (650): the import's routine (installed by the
// dialogs library); without one the command fails with 10009.
using ImportBitmapsRoutine = void (*)();
void SetImportBitmapsRoutine(ImportBitmapsRoutine routine);
// Element > Multiple master... (454): the command's routine (installed by
// the dialogs library); without one the command is greyed and fails with
// 10009.
using MultiMasterRoutine = void (*)();
void SetMultiMasterRoutine(MultiMasterRoutine routine);
// The commands' route for the shell, and their installation.
bool PerformAppCommand(const std::string& selector, int element);
void InstallAppCommands();
void RegisterAppCommandInitializers();

}  // namespace kip
