// OTF_READER: one sfnt font (a .ttf, an .otf or a member of a .ttc) into an
// engine FONT, and its OpenType layout into an OT_DATA.
//
// The import runs in fixed steps: the directory; 'fvar' axes; the outlines
// (CFF through the CFF reader, with the TrueType-side tables from the
// converter; else the TrueType converter); vertical metrics of CFF fonts;
// the masters from 'fvar' and 'gvar'; then, with an OT_DATA and the layout
// preferences on, 'GDEF' into the glyphs, 'GPOS' and 'GSUB' into the
// OT_DATA, 'kern', and the passes that turn layout into glyph kerning,
// names, the font's class list and the prolog text.
//
// Import never throws.  Only a bad directory, a failing 'fvar' or CFF
// reader, or an outline conversion that fails (or never opened the stream)
// end it with a code; every other table is read under its own guard: a
// table that breaks is skipped (what it gave before it broke is kept) and
// one line is added to `warnings` for the open report.
//
// Threads: runs on the caller's thread (the engine's reader thread when the
// editor opens a font); reads EnginePrefs() without a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/opentype/ot_buffer.h"
#include "kip/engine/opentype/ot_subtable.h"
#include "kip/engine/opentype/sfnt.h"

namespace eng {

class FONT;
class OT_DATA;
class TTF_CONVERTER;
struct SPOINT;

// Conversion flags of the import (the converter's bits, plus two of the
// import's own).
enum : uint32_t {
  // Every font the open dispatcher reads: cubic outlines, autohinted, one-bit
  // strikes, raw tables and layout kept, contours set right.
  kImportOpenFlags = 0x2AE2,
  // Outlines and metrics only (quadratic outlines, masters from 'gvar').
  kImportOutlineFlags = 0x0A80,
  // Any of these bits skips the masters from 'fvar' and 'gvar' (their
  // deltas need the font's own quadratic outlines at its own em).
  kImportNoMastersMask = 0x000E,
  // The caller bits kept for the TrueType side of a CFF font.
  kImportCffSideMask = 0x0280,
};

// Answers of OTF_READER::Import besides 0 and the converter's own codes.
enum : int {
  kImportFailed = -1,        // 'fvar', the CFF reader, 'MMFX', or a directory failing otherwise
  kImportNoOutlines = -3,    // the converter could not open the font's stream (kErrNoSourceStream)
};

// The TrueType points of a glyph (composites decomposed, contours in file
// order), in the font's units; false when the font has none (CFF
// outlines), in which case node indices stand for point numbers.
using GdefPointSource = std::function<bool(int glyph, std::vector<SPOINT>* points)>;

// Reads a 'GDEF' table (attached to `gdef`) into the glyphs of font: glyph
// classes (formats 1 and 2), attachment points as anchors "x<point>", and
// ligature carets.  Throws OT_EXCEPTION -100 for a read past the table,
// keeping everything stored before it.
void ImportGdef(OT_BUFFER& gdef, FONT* font, const GdefPointSource& points);

class OTF_READER : public OTF_FONT {
 public:
  // data may be null: then only outlines, metrics and masters are read.
  explicit OTF_READER(OT_DATA* data);
  ~OTF_READER() override;

  // stream: the open font file (not owned); font: the empty FONT to fill;
  // progress: handed to the CFF reader, the converter and the naming pass;
  // extra: handed to the CFF reader; flags: the conversion flags.  The
  // reader's fontOffset names a collection member.  Answers 0 on success,
  // 1 for a bad directory, -1 (kImportFailed), kImportNoOutlines, or the
  // converter's code.
  int Import(TTF_FILE* stream, FONT* font, OT_PROGRESS progress, int extra, uint32_t flags);

  OT_DATA* layoutData = nullptr;  // not owned
  // One line per table skipped or step cut short, in the order met.
  std::vector<std::string> warnings;
  // Set by step 12 when the font had a 'kern' table.
  bool hadKernTable = false;
  // Steps 10 and 11: the language systems a GSUB or GPOS lists without a
  // feature, as prolog lines (kFeaturelessSystemMark).
  std::string featurelessSystems;

 private:
  void Warn(const char* table, const char* what, int code);
  // The bytes of a table of this font (empty when absent); a short read
  // throws kErrRange.
  std::vector<uint8_t> LoadTable(const OTF_TABLE* table);
  int ReadOutlines(FONT* font, OT_PROGRESS progress, int extra, uint32_t flags);
  void ReadVerticalMetrics(FONT* font);
  void ReadHorizontalAdvances(FONT* font);
  void ReadMasters(FONT* font);
  void ReadLayout(FONT* font, OT_PROGRESS progress);
  void FinishLayout(FONT* font, OT_PROGRESS progress);
  bool TrueTypePoints(int glyph, std::vector<SPOINT>* points);

  // The converter of a TrueType-outline font, kept until 'GDEF' has been
  // read so that attachment points are found by TrueType point number.
  std::unique_ptr<TTF_CONVERTER> converter_;
  bool hasFvar_ = false;
  bool cffOutlines_ = false;
  // Per master of the design, the 'gvar' shared tuple that builds it.
  std::vector<int32_t> masterMap_;
};

}  // namespace eng
