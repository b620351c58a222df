// Metrics files: AFM, PFM, INF and the editor's own metrics text (".met").
//
// Five class-scope families, never instantiated, as the font-file classes
// are: FMRW (format choice on reading; the native metrics text written),
// AFMRead (AFM and native text read, through AFMReadMetrics of
// afm_metrics.h), AFMWrite, PFMRead and PFMWrite; WriteINFFile beside them.
//
// Content flags (truetype.h): kMetricsWidths 0x01, kMetricsKerning 0x02,
// kMetricsHeader 0x10 (ascent and descent; read only, AFM and native text).
//
// Reading applies values to the target while it goes (AFM, native text,
// TrueType); a PFM is checked whole against its length first, so a damaged
// one changes nothing.  Writing builds the whole file in memory and puts it
// beside the target before renaming it over it (WriteFileBeside): a failure
// leaves the old file as it was.  Numbers are written and read with '.'
// whatever the locale; line ends are CR LF (the default naming scheme's).
//
// Codes written to AFM and PFM files are codes of the registry's default
// encoding (EncodingGetDefault), which the caller chooses: the font's own
// encoding (id 1000) for AFM and the native text, Adobe Standard for PFM
// (MetricsExportFile does this).  UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// What a writer left out (a file is still written).
struct MetricsWriteNotes {
  int32_t namesLeftOut = 0;   // AFM: characters whose glyph name has a blank or control character
  int32_t pairsLeftOut = 0;   // AFM: pairs without two clean names; PFM: pairs outside 0..255
  int32_t pairsCapped = 0;    // PFM: pairs beyond the 16-bit count
};

// What the notes say to the user, one sentence for each kind that was
// left out ("" when nothing was).  pfm: the notes of a PFM file (its pairs
// are left out for their codes), else of an AFM file (for their names).
std::string MetricsNotesText(const MetricsWriteNotes& notes, bool pfm);

// The bytes of a file at most this long are never a metrics file.
constexpr int64_t kMetricsSmallestFile = 20;
// The longest metrics file read (bigger ones fail with 11501).
constexpr int64_t kMetricsLargestFile = int64_t{256} << 20;

struct FMRW {
  // Reads the file's metrics into the font (any tagged dictionary with em,
  // Encoding, chars and kernPairs as used).  A file of 20 bytes or less is
  // false; the 32-bit little-endian word at offset 2 equal to the file's
  // length makes it a PFM; otherwise AFM or native text, then a TrueType or
  // OpenType font.  Answers whether a reader recognised it.  File failures
  // (5, -43 ...) and a damaged PFM (11501) raise; the user's cancel passes.
  // The read runs under the progress window ("Importing metrics...", bar 0
  // the file's bytes): its own (dialog 146), or one already open, whose
  // state and text it gives back.  Stop ends it with the user's cancel;
  // what a text file gave before that stays in the font.
  static bool FMRead(Obj font, const std::string& path, int32_t flags);
  // The same over bytes in memory (the fuzz target's entry).
  static bool FMReadBytes(Obj font, const std::string& bytes, int32_t flags);
  // The native metrics text to the path (beside, then renamed).
  static void FMWrite(Obj font, const std::string& path, int32_t flags);
  // The native metrics text: "KipMetricsFile", em square, ascent, descent,
  // then widths (0x01) and pairs (0x02) in user units, "%g".
  static std::string FMStreamWrite(Obj font, int32_t flags);
  // A code as the native text writes it: a letter as itself, "(", ")" and
  // "\" escaped in parentheses, other printable ASCII in parentheses, every
  // other code as its decimal number; a blank follows.
  static std::string CharCodeToken(int32_t code);
};

struct AFMRead {
  // AFM or native metrics text from the stream (AFMReadMetrics).
  static bool FMStreamRead(Obj font, Obj stream, int32_t flags);
};

struct AFMWrite {
  // Output set-up at em 1000; empty path: the generated name of type 4
  // (".afm").  Answers what was left out.
  static MetricsWriteNotes FMWrite(Obj font, const std::string& path, int32_t flags);
  // The whole file: header, C lines (0x01), kerning (0x02), trailer.  The
  // output set-up must have run.
  static std::string FMStreamWrite(Obj font, int32_t flags, MetricsWriteNotes* notes = nullptr);
  // One "C" line per used character, encoded ones by code, the rest "C -1"
  // after them.
  static std::string FMStreamWriteMetrics(Obj font, int32_t* lines, MetricsWriteNotes* notes = nullptr);
  // One "KPX" line per pair whose two characters have names in the font's
  // own encoding (id 1000), in name order, whatever the output encoding.
  static std::string FMStreamWriteKerning(Obj font, int32_t* lines, MetricsWriteNotes* notes = nullptr);
};

struct PFMRead {
  // Widths (0x01) and pairs (0x02) from PFM bytes; ascent and descent are
  // never read.  The tables are checked against the bytes before anything
  // is stored: 11501 when one runs past the end, the first code is above
  // the last or the pair count is negative.  True for a font.
  static bool FMStreamRead(Obj font, const std::string& bytes, int32_t flags);
};

struct PFMWrite {
  // Output set-up at em 1000; empty path: the generated name of type 2.
  static MetricsWriteNotes FMWrite(Obj font, const std::string& path, int32_t flags);
  // The whole PFM (the flags are not looked at: widths and pairs always).
  static std::string FMStreamWrite(Obj font, int32_t flags, MetricsWriteNotes* notes = nullptr);
};

// The INF file of the font: the generated name of type 20 (".inf").
void WriteINFFile(Obj font, const std::string& path = std::string());
// The INF text (the output set-up runs first).
std::string INFText(Obj font);

// The program's Export Metrics: format 1 native text, 2 AFM, 3 PFM; sets
// the default encoding (the font's own for 1 and 2, Adobe Standard for 3)
// and the fixed-pitch flag, writes, and puts the default back.
MetricsWriteNotes MetricsExportFile(Obj font, const std::string& path, int16_t format, int32_t flags);

// Failure of a kerning import that found no pairs.
constexpr int16_t kFailNoKerningPairs = 12050;
// The kerning pairs of a metrics file for the automatic kerning tools: a
// fresh dictionary with only em, Encoding and an empty Kerning under
// kernPairs (the font's em and encoding) read with flags 2.  Answers the
// Kerning (count 1, the caller releases it); 12050 when the file was not
// recognised or held no pair.
Obj MetricsImportKerningForAutoKern(Obj font, const std::string& path);

// The version text of "Created by %s" in a PFM without a notice (null: the
// built-in "Kipwriter 5.0").
void SetMetricsAppVersion(std::string (*version)());

// The progress window of a metrics read.
constexpr int kMetricsProgressDialog = 146;

// File types of generated metrics files (MakeGeneratedFileName).
constexpr int32_t kGeneratedPfm = 2;
constexpr int32_t kGeneratedAfm = 4;
constexpr int32_t kGeneratedInf = 20;

}  // namespace kip
