// The engine's entry points: starting the engine, classifying font files,
// reading a font file into any transfer receiver (LoadFontFile) and saving
// an engine FONT through the writer of its kind (SaveFontFile).
//
// Threads: LoadFontFile runs on whichever thread calls it (the editor's
// font reader thread) and touches no process-wide state after InitEngine:
// the autohint mode travels with each read in its flags, and the
// glyph-name table with each open (the FONTs it reads get it).  A progress
// callback stops a read, send or save by throwing Error(kErrCancelled);
// the entry points do not catch it.
//
// Status codes of LoadFontFile (kept in the receiver's `status`): 0 read,
// -1 no source, -3 a reader failed or gave no font (also an empty or
// malformed collection), -5 a kind that is not read, -6 more than 256
// fonts in a collection, -9 the receiver refused the glyph count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_send.h"
#include "kip/engine/generation/save_params.h"

namespace eng {

class NAMETABLE;

class TTF_FILE;

// The engine's file-kind codes (also the kinds the receiver is told at
// begin_reading and the save dispatcher's kinds).
enum FontKind : int32_t {
  kKindUnknown = -1,
  kKindBvt = 1,          // the sibling editor's binary font file (bvt, bak)
  kKindPfb = 2,          // Type 1, binary segments (pfb)
  kKindPfa = 3,          // Type 1, text (pfa, ps, t1)
  kKindTrueType = 4,     // ttf
  kKindBva = 5,          // the sibling editor's older binary font file
  kKindCid = 6,          // not read
  kKindOpenType = 7,     // otf, and every font given in memory
  kKindBvw = 8,          // not read
  kKindTte = 9,          // not read
  kKindCollection = 10,  // ttc
  kKindDfont = 11,       // never produced by the ending
  kKindUnnamed = 12,     // a MacBinary type whose first byte is 0
  kKindLwfn = 15,        // Macintosh PostScript outline file
  kKindSuitcase = 17,    // "FFIL"
  kKindDataSuitcase = 18,  // "DFON"
  kKindLast = 20,
};

// Open flags of LoadFontFile.
enum : int {
  kOpenFromPath = 0x1,         // source is a path; clear: size bytes in memory (kind 7)
  kOpenDefaultInstance = 0x2,  // a multiple-master font as its default instance, unasked
  kOpenLayoutPass = 0x4,       // passed to the sender
  kOpenSuitcaseBitmaps = 0x8,  // suitcase members with their family's strikes
  kOpenAutohintMode = 0x10,    // autohint mode 0x0D instead of 0x0C for this read
  kOpenSplitUnicodes = 0x800,  // passed to the sender
  // A TrueType-outline sfnt is read without its psautohint pass (no glyph
  // hints, zones or stem snaps from it): the glyphs, their numbering and
  // everything else are what the hinted read gives, so that the pass can
  // run later on its own read of the file and its hints go to the same glyphs.
  kOpenWithoutAutohint = 0x1000,
};

enum : int32_t {
  kOpenOk = 0,
  kOpenNoSource = -1,
  kOpenReadFailed = -3,
  kOpenKindNotRead = -5,
  kOpenTooManyFonts = -6,
};

// The progress callback of reads and sends: (done, total); a stop throws
// Error(kErrCancelled).  Null is allowed.
using OpenProgressProc = TransferProgress;

// Starts the engine once per process (std::call_once): the engine
// preferences and the layout factory.  Later calls return at once; safe
// from any thread.  Glyph-name tables are not the engine's: each open is
// given its own.
void InitEngine();

// --- classifying ---------------------------------------------------------------------

// The kind of a file from its name's ending (compared without case; kinds
// 1 .. 10 only) and otherwise its MacBinary header's file type (bytes
// 65 .. 68; kinds 12 and above); -1 when neither matches.
int32_t ClassifyFontFile(const char* path);
// The same on a name and the file's first bytes (at most the first 73
// are looked at); the classification without touching the file system.
int32_t ClassifyFontName(const char* name, const uint8_t* head, size_t length);
// The kind's name in the kind table ("bvt", "pfb", ...; "" for an unnamed
// kind or one outside the table).
const char* FontKindName(int32_t kind);

// True only for a PostScript Type 3 font: a first line beginning
// "%!PS-Adobe" and a "/FontType 3" before any "/Encoding".  Lines end at
// CR, LF or CR LF (the first separator met decides); a line may be of any
// length.
bool SniffPostScriptFont(const char* path);
bool SniffPostScriptBytes(const uint8_t* bytes, size_t length);

// --- reading -------------------------------------------------------------------------

// Reads the font file (flags bit 0) or the size bytes at source (as kind 7)
// and streams the font, or the fonts chosen, into receiver; answers the
// receiver's status (see the list above).  names (may be null: none) is
// the glyph-name table of the fonts read (FONT::nameTable): their glyph
// names from Unicode values and back.  It must outlive the call.
int32_t LoadFontFile(int flags, const void* source, int64_t size, OpenProgressProc progress,
                     bv2kip_transfer* receiver, const NAMETABLE* names = nullptr);

// Finishes one read font: a single master is sent as it is; several masters
// become the default instance (flags bit 1) or the instances the receiver
// chooses (design coordinates and one per master).  True: the caller
// deletes font; false: the font is gone.
bool ImportFontInstance(int32_t kind, int flags, FONT* font, bv2kip_transfer* receiver, bool preload, bool prepare,
                        bool offer, OpenProgressProc progress);

// Prepares a font read from a Type 1 file for the editor: vertical metrics,
// generation defaults, stems, zones, code map, Unicode values, style values,
// PANOSE proportion of a fixed-pitch font and the font matrix's slant.
// lineGap (font units) is the line gap the font's source gives (a suitcase
// family's leading); below 0 it is derived (see DeriveVerticalMetrics).
void PrepareImportedFont(FONT* font, int32_t lineGap = -1);

// The Windows, horizontal-header and typographic vertical metrics of master
// 0 from its ascender, descender, em and the glyphs' bounds.  The line gap
// is lineGap when it is 0 or more, else 1.2 em less the ascender and
// descender's span (at least 0); the horizontal header's ascender and
// descender share it.
void DeriveVerticalMetrics(FONT* font, bool adjust, int32_t lineGap = -1);

// The lines the OpenType import reported for the sfnt fonts of the last
// LoadFontFile on this thread (tables skipped, steps cut short).
std::vector<std::string> LastOpenWarnings();

// --- saving --------------------------------------------------------------------------

// The parameter record of the save and export routines (FontSaveParams,
// save_params.h): one typed record of 92 fields at fixed offsets.

// Fills block with the defaults (null: nothing); answers block.
FontSaveParams* InitFontOpenParams(FontSaveParams* block);

// The save progress callback (the TrueType build's form).
using SaveProgressProc = int (*)(void* context, int32_t kind, intptr_t value);

// Writes the font the transfer holds (get_font) to path as kind: 4 through
// the TrueType build; 2 and 3 through the Type 1 writer (flavour field 0
// or 1); 7 through the OpenType-CFF export (ExportOpenTypeCffFile, the
// font development kit; its results); 1 answers kErrNotAvailable while its
// writer is not part of the engine; other kinds write nothing and answer 0.  -1 without a
// font.  Every writer writes beside the target and renames, so a failure
// leaves the previous file.  hintText (kind 4): the kHintText* bits of
// the run (drivers.h), hint text written to or used from "<base>.tthints/".
int32_t SaveFontFile(const char* path, int32_t kind, SaveProgressProc progress, void* progressContext,
                     bv2kip_transfer* transfer, FontSaveParams* params, int32_t hintText = 0);

// Rewrites a TrueType font (a path with flags bit 0, else size bytes) to
// target with every glyph taking the strikes of the glyph of its name in
// bitmapSource (null: the font's own strikes): 0 written, -1 no source,
// -2 no target, -3 the font does not read, -4 the font could not be built
// or written (the previous target stays).  Flags bit 6 drops VDMX.
int32_t RewriteTrueTypeWithBitmaps(int flags, const void* source, int64_t size, const char* target,
                                   SaveProgressProc progress, void* progressContext, const FONT* bitmapSource);

// --- BDF export --------------------------------------------------------------------

// Writes the strikes of pixel size `size` of the transfer's font as a BDF
// 2.1 file (line ends from the parameter block; null: CR): 0 written, -1
// no font, -4 the file could not be written (the previous file stays).
// SWIDTH is the advance in thousandths of the em, unencoded glyphs are at
// ENCODING -1 and rows hold ceil(width / 8) bytes.
int32_t ExportBdfFont(const char* path, bv2kip_transfer* transfer, int32_t size, const FontSaveParams* params);

}  // namespace eng
