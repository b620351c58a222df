// The metrics files written beside a generated Type 1 font: AFM (Adobe
// Font Metrics 2.0, text), PFM (Windows Printer Font Metrics, bytes), INF
// (Windows font information, text), and the multiple-master metrics file
// ".mmm" (bytes) with its reader.
//
// The single-master writers take a filled FONTINFO (FillFromFont) and the
// Type 1 writer's option word (t1_writer.h), of which they read the
// encoding choice (T1_ENCODING_MASK), T1_STANDARD_NAMES (PFM) and
// T1_ENCODING_SWAP.  The text files (AFM, INF) end their lines with LF.
//
// Results of every writer: 0 written; 1 failed (the target is a folder, a
// FIFO or otherwise not a regular file, it cannot be written, or the
// content does not fit its format); -2 nothing to write.  Every file is
// composed in memory, written beside its target and renamed over it, so an
// older file stays whole whenever the write fails, and no file is left
// behind for -2.  Numbers use '.' whatever the locale; control characters
// in texts become blanks, so a text never starts a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/messages.h"

namespace eng {

class FONT;
struct FONTINFO;

inline constexpr int kMetricsWritten = 0;
inline constexpr int kMetricsFailed = 1;
inline constexpr int kMetricsNothing = -2;

// --- AFM -----------------------------------------------------------------------
// The AFM text: the header lines, "StartCharMetrics" with the encoded lines
// (codes 0 .. 255 of the working encoding: the record's own when its
// encoding kind is 0 or its character set is not 0, else Windows code page
// 1252) and the unencoded ones ("C -1"), then the KPX pairs of nonzero
// value in the same order (a pair whose right glyph has no name is left
// out; "StartKernPairs" counts the KPX lines written).
std::string AfmText(const FONTINFO& info, uint32_t option);
int WriteAFM(const FONTINFO* info, const char* path, uint32_t option);

// --- INF -----------------------------------------------------------------------
std::string InfText(const FONTINFO& info, uint32_t option);
int WriteINF(const FONTINFO* info, const char* path, uint32_t option);

// --- PFM -----------------------------------------------------------------------
// The PFM bytes (layout in pfm.h) into *out: 0, or -2 when no code of the
// working encoding reaches a glyph.  More than 65,535 kerning pairs do not
// fit the 16-bit count: the first 65,535 in file order are kept and the
// sink (when given) is told.
int PfmBytes(const FONTINFO& info, uint32_t option, std::vector<uint8_t>* out, const EngineMessageSink& sink = {});
// font is not read (it may be null).
int WritePFM(const FONTINFO* info, const char* path, uint32_t option, FONT* font,
             const EngineMessageSink& sink = {});

// --- the multiple-master metrics file (".mmm") -----------------------------------
// Layout: a 376-byte header, the unencoded glyph names, the encoded and the
// unencoded kerning pairs, the axis records, one block per master (metrics,
// widths and kerning values) and the design-name texts; see mmm_writer.cpp.
namespace mmm {
inline constexpr size_t kHeaderSize = 376;
inline constexpr size_t kAxisRecordSize = 108;
inline constexpr size_t kMasterRecordSize = 152;
inline constexpr size_t kDesignNameSize = 32;
inline constexpr uint16_t kVersion = 0x0107;
// ReadMMM's parts.
inline constexpr int kPartKerning = 1;
inline constexpr int kPartNames = 8;
}  // namespace mmm

// The file of a font with a primary encoding into *out: 0; -2 without an
// encoding; 1 (with *error) when a count or the name block exceeds its
// 16-bit field.  baseName: the file name's base (its first five characters
// are stored).
int MmmBytes(FONT* font, const std::string& baseName, std::vector<uint8_t>* out, std::string* error = nullptr);
// The option is not read.  A refusal is told to the sink.
int WriteMMM(FONT* font, const char* path, uint32_t option, const EngineMessageSink& sink = {});

// Reads a ".mmm" file into an open multiple-master font; parts: kPartNames
// (menu name, character set, family class and each master's ascender, cap
// height, x-height and descender) and kPartKerning (the kerning of every
// glyph replaced by the file's pairs); the named design positions are
// always taken.  -1 when the file is empty, cannot be read or its master
// count differs from the font's (then only the part-8 header values are
// taken); 1 when the file is malformed (an offset or count outside the
// file, codes outside 0 .. 255, more than 4 axes ...): the font stays as
// it was; else 0.
int ReadMMM(FONT* font, const char* path, int parts);
int ReadMMMBytes(FONT* font, const uint8_t* data, size_t size, int parts);

}  // namespace eng
