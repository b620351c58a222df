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

namespace eng {

class FONT;
struct FONTINFO;

// Companion bits of GenerateMetricsCompanions (the high 16 bits of its
// flag word; the low 16 bits are the Type 1 writer's option word).
inline constexpr uint32_t kCompanionPfm = 1;
inline constexpr uint32_t kCompanionAfm = 2;
inline constexpr uint32_t kCompanionSingleMaster = 4;
inline constexpr uint32_t kCompanionNoInf = 8;
// Writer flag: an AMFM file (CR line ends) instead of the ".mmm" file.
inline constexpr uint32_t kWriterAmfm = 0x2000;
// Writer flag: no per-master AFM files beside the AMFM file.
inline constexpr uint32_t kWriterNoMasterAfms = 0x4000;

// The metrics writers and readers that live with the Type 1 input and
// output code; each answers 0 done, non-zero failed.  Until their owner
// installs them, an absent writer answers -1 and writes nothing.
struct MetricsFileHooks {
  int (*writeAfm)(const FONTINFO* info, const char* path, uint32_t flags) = nullptr;
  int (*writeInf)(const FONTINFO* info, const char* path, uint32_t flags) = nullptr;
  int (*writePfm)(const FONTINFO* info, const char* path, uint32_t flags, FONT* font) = nullptr;
  int (*writeMmm)(FONT* font, const char* path, uint32_t flags) = nullptr;
  int (*readMmm)(FONT* font, const char* path, int flags) = nullptr;
  int (*readPfm)(FONTINFO* info, const char* path) = nullptr;
};
// Installs the hooks (process-wide, set at start-up); the previous ones.
MetricsFileHooks InstallMetricsFileHooks(const MetricsFileHooks& hooks);
MetricsFileHooks InstalledMetricsFileHooks();

// Writes the companions of a generated Type 1 font beside path: AFM (bit
// 2), INF (unless bit 8), PFM (bit 1) for a single-master font (bit 4 or
// one master), else the AMFM (writer flag 0x2000) or ".mmm" file.  master
// -1: the font's own blend.  The last writer's result; -1 when nothing was
// asked or there is no path.
int GenerateMetricsCompanions(FONT* font, const char* path, uint32_t flags, int master);

}  // namespace eng
