// Metrics companions of PostScript fonts: finding and importing the AFM,
// PFM, INF and multiple-master metrics files beside a font, the AFM
// reader, and writing the companions after a Type 1 generation.
//
// Companion names: the font's base name with ".afm", ".pfm", ".inf",
// ".mmm" or ".amm", in the font's folder or its "pfm" subfolder; exact-case
// names first, then any case ("A.AFM" beside "a.pfb").  Numbers are read
// and written with std::from_chars / std::to_chars ('.' whatever the
// locale).  Results: 0 done, non-zero when a stream failed, -1 when there
// is no file or path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kip/engine/messages.h"

namespace eng {

class FONT;
struct FONTINFO;

// Companion bits of GenerateMetricsCompanions (the high 16 bits of its
// flag word; the low 16 bits are the Type 1 writer's option word).
inline constexpr uint32_t kCompanionPfm = 1;
inline constexpr uint32_t kCompanionAfm = 2;
inline constexpr uint32_t kCompanionSingleMaster = 4;
inline constexpr uint32_t kCompanionNoInf = 8;
// Writer flag: an AMFM file instead of the ".mmm" file.
inline constexpr uint32_t kWriterAmfm = 0x2000;
// Writer flag: no per-master AFM files beside the AMFM file.
inline constexpr uint32_t kWriterNoMasterAfms = 0x4000;

// Writes the companions of a generated Type 1 font beside path
// (metrics_writers.h): AFM (bit 2), INF (unless bit 8), PFM (bit 1) for a
// single-master font (bit 4 or one master), else the AMFM (writer flag
// 0x2000) or ".mmm" file.  master -1: the font's own
// blend.  1 when any writer failed (each failure is told to the sink, with
// the file's name), else the last writer's result (0, or -2 when it had
// nothing to write); -1 when nothing was asked or there is no path.
int GenerateMetricsCompanions(FONT* font, const char* path, uint32_t flags, int master,
                              const EngineMessageSink& sink = {});

}  // namespace eng

namespace eng {

// The AFM keyword table (54 words, compared without regard to case); the
// index of word, -1 when it is not a keyword.
inline constexpr int kAfmKeywordCount = 54;
int AfmKeywordIndex(std::string_view word);
const char* AfmKeyword(int index);

// Reads an AFM file into info: names, metrics, the character metrics
// (appended to info->glyphMetrics, encoded names into info->encoding) and
// the KPX pairs between known glyphs.  0 read; 1 the file could not be
// read whole; -1 no path or no such file.  Numbers that leave 32 bits (C,
// WX, KPX) or 16 bits (B, FontBBox) are refused: the field keeps its
// default.  Files above 256 MiB are refused (1).
int ReadAfmFile(FONTINFO* info, const char* path);
// The same reader on text in memory (always 0).
int ReadAfmText(FONTINFO* info, std::string_view text);

// Finds the companion of `path` (null: the FONT's source path) by the
// rules above and merges it into master (-1: a multiple-master font tries
// its ".mmm" file first (ReadMMM, parts 9), else master 0).  0 imported;
// -1 no companion or no path; otherwise the reader's result (the FONT
// unchanged).
int ImportMetricsCompanion(FONT* font, const char* path, int master);

// A companion ".afm" (with its ".inf") read ahead, before the font's own
// file is: ImportMetricsCompanion takes it in place of reading the file
// again when it chooses that very file.
struct AFMREADAHEAD {
  std::string file;  // the .afm read; "" when the rules choose no .afm
  int result = -1;   // ReadAfmFile's answer (then ReadInf's)
  FONTINFO info;
};
// The .afm the rules above choose for path's single-master font, read
// into *ahead (nothing else is looked at: a ".pfm" needs the font's
// encoding and a multiple-master font its ".mmm").
void ReadAfmCompanionAhead(const char* path, AFMREADAHEAD* ahead);
// ImportMetricsCompanion with what ReadAfmCompanionAhead read (null: as
// above).
int ImportMetricsCompanion(FONT* font, const char* path, int master, const AFMREADAHEAD* ahead);

// The companion file `base` + `ending` in folder: the exact name, else
// the first entry whose name matches ignoring case; "" when none.
std::string FindCompanionFile(const std::string& folder, const std::string& base, const char* ending);

}  // namespace eng

namespace eng {

// The Adobe multiple-master metrics file ("StartMasterFontMetrics 4.1") of
// a FONT with more than one master, written whole beside and renamed over
// path; lines end LF.  Then, unless
// flag 0x4000, one AFM file per master (WriteAFM),
// named after the base name without its last two characters plus the
// master as two digits (a base name shorter than two characters keeps all
// of it).  0 written; 1 when the file could not be written; -1 without a
// FONT or path.
int WriteAmfmFile(FONT* font, const char* path, uint32_t flags);
// The text of that file (for tests).
std::string AmfmText(FONT* font, uint32_t flags);

}  // namespace eng
