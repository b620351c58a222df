// Printing: one QPrinter for the whole run (the chosen printer, its page
// set-up and copies persist between jobs), one document at a time drawn
// through a PrintCanvas that the current port draws into in points, y up
// (1000/72 device units a point: the printer runs at 1000 dots an inch).
//
// The print and page set-up dialogs are Qt's (QPrintDialog,
// QPageSetupDialog); tests answer them through a hook.  A job that wishes
// to pass PostScript through gets a raw job when the chosen printer speaks
// PostScript: a CUPS queue with the printer's own output (not a PDF file).
// Such a job has no canvas; its bytes (PrintPassThroughBytes) are kept, each
// page end adds the sample jobs' page-end text, and the whole job goes to
// the queue through libcups when the document ends (tests put a sink in
// place of the queue).  Stop in the progress window (PrintCancel) becomes
// the quiet cancel (failure 0) at the next print call; the caller then ends
// the document with abort set, which leaves no output file and sends
// nothing.  UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kip/runtime/fix_geometry.h"

class QPrinter;

namespace kip {

// The run's printer (made on first use).
QPrinter* PrintRunPrinter();
// Tests: answers a dialog in place of the user (setup: the page set-up
// dialog, else the print dialog); the hook may change the printer.
using PrintDialogHook = std::function<bool(QPrinter* printer, bool setup)>;
void SetPrintDialogHook(PrintDialogHook hook);

// The page set-up dialog; false while a document is open.  The floating
// palettes are hidden while it runs.
bool PrintSetupDialog();
// Opens a print job after the print dialog; true at once while one is
// open; false when the user cancels.  Raises -1 when the job cannot start.
// The dialog proposes PrintProposedFile for printing to a file.
bool PrintBeginDoc(void* context, const std::string& name, bool passThroughWish);
// The folder the next job's file is proposed in (the printed font's);
// "" or a folder that cannot be written: the documents folder.
void PrintSetProposedFolder(const std::string& folder);
// The PDF file the print dialog proposes for a job named name: the name
// without characters awkward in file names ("Font: Text Sample" gives
// "Font Text Sample.pdf"), in the proposed folder, else the documents
// folder, else the home folder.
std::string PrintProposedFile(const std::string& name);
// The name without the characters awkward in file names (/ \ : * ? " < >
// | and control characters), blanks collapsed; "Print" when none is left.
std::string PrintFileSafeName(const std::string& name);
// Ends the current page (the next begins); raises the quiet cancel after a
// Stop, -1 without an open document.
int PrintEndPage();
// Ends (or with abort, abandons) the job; nothing without one.  A raw job
// the queue refuses raises -1 once the job is closed.
void PrintEndDoc(void* context, bool abort);
bool PrintIsOpen();
// True while a raw PostScript job is open.
bool PrintUsesPassThrough();
// Appends to the raw job; -1 on a canvas job; without an open job nothing
// is taken (*length becomes 0).
void PrintPassThroughBytes(const void* bytes, int32_t* length);
// Installs the print stream class (PostScript written through a stream goes
// straight to the printer) with PrintPassThroughBytes as its pass-through;
// at start-up, once.
void InstallPrinterStream();
// Tests: takes a raw job's bytes in place of the CUPS queue (false: the
// job failed); while set, every job that wishes to pass PostScript through
// gets a raw job.  Null: the queue.
using PrintRawSink = std::function<bool(const std::string& title, const std::string& bytes)>;
void SetPrintRawSink(PrintRawSink sink);
// Why the queue refused the last raw job ("" when it took it or none was
// sent since the last PrintBeginDoc).
std::string PrintRefusal();
bool PrintIsLandscape();
// 1000/72 in 16.16 with a document open, else 1.0.
Fixed PrintGetScale();
void PrintGetPageSize(Fixed* width, Fixed* height);
// The pages chosen in the print dialog, as spans of first and last page,
// ascending: its from and to, else the page ranges it left to the CUPS
// queue; none for all pages or without an open job.
std::vector<std::pair<int32_t, int32_t>> PrintGetPageSpans();
// The first and last of those pages; 0 and 0 for all pages.
void PrintGetPageRange(int32_t* from, int32_t* to);
// The spans of a CUPS page-ranges text ("2-3", "1-2,7"), sorted; false
// when it is not one (or its spans overlap).
bool PrintParsePageRanges(const std::string& ranges, std::vector<std::pair<int32_t, int32_t>>* spans);
int32_t PrintGetCopies();
// The progress window's Stop during a job.
void PrintCancel();
// The palette hooks around the dialogs (installed by the window layer).
void SetPrintPaletteHooks(std::function<void(bool shown)> hook);

}  // namespace kip
