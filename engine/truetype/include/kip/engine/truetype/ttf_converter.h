// TTF_CONVERTER: an sfnt font (a file, a stream, or one member of a
// TrueType collection) into the engine's FONT.
//
// The converter reads the font through the TTF container and its table
// classes and never parses table bytes itself.  It fills font names,
// version and dates, metrics and OS/2 values, the TrueType hinting data
// (flag 0x0001), glyphs with outlines, components and metrics, glyph names
// and Unicode values, the encoding, kerning, the one-bit embedded strikes
// (flag 0x0040) and on request the tables the engine does not model.
//
// Nothing here is process-wide: the em that glyph coordinates are scaled
// to lives on the glyf table the converter reads, and the name table that
// flag 0x8000 teaches is the one the caller passes (`learnNames`).
//
// Hostile fonts: units per em outside 16 .. 16,384 fail the conversion
// (1); composites nest at most 16 deep and a component that leads back
// into a glyph being converted is dropped; format-12 groups are clamped to
// U+10FFFF and the glyph count; a contour without on-curve points in a
// glyph that already fills the point table loses its outline rather than
// writing past it.  Glyph coordinates never leave 16 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {

class FONT;
class GLYPH;
class NAMETABLE;
class TTF_FILE;
class cmapTABLE;
class TTcmapSubtable;

// Conversion flags.
enum : uint32_t {
  kConvertHinting = 0x0001,        // TrueType programs, points, device widths
  kConvertToCubic = 0x0002,        // quadratic outlines raised to cubic
  kConvertReverse = 0x0004,        // every contour in reverse point order
  kConvertTo1000 = 0x0008,         // the font scaled to 1,000 units per em
  kConvertDecompose = 0x0010,      // composites always decomposed
  kConvertAutohint = 0x0020,       // PostScript hints, zones and stem snaps
  kConvertBitmaps = 0x0040,        // one-bit embedded strikes into the glyphs
  kConvertKeepTables = 0x0080,     // every unparsed table kept raw (not DSIG, CFF)
  kConvertDropEmpty = 0x0100,      // glyphs without outline, width or components dropped
  kConvertKeepLayout = 0x0200,     // GDEF, GPOS, GSUB kept raw
  kConvertKeepGlyphs = 0x0400,     // a FONT's glyphs (CFF outlines) kept: no glyph is read into it
  kConvertSmallOnly = 0x1000,      // fonts of more than 1,000 glyphs refused
  kConvertFixDirection = 0x2000,   // contours reversed when the outer one runs wrong
  kConvertLearnNames = 0x8000,     // names and Unicode values taught to learnNames
};

// Where one TrueType point of a glyph went: the node it became (-1 when it
// made none, such as the closing point a cubic contour absorbs).
struct TTPointMap {
  std::vector<int32_t> nodeOfPoint;
  // The glyph's contour end points, in TrueType point numbers.
  std::vector<int32_t> contourEnds;
};

class GlyphAutoHintRun;

class TTF_CONVERTER {
 public:
  static constexpr int32_t kPointTableSize = 32767;

  // Reads from a stream the caller keeps (seeked to 0); status 1 when the
  // stream is unusable.
  explicit TTF_CONVERTER(TTF_FILE* file);
  // Opens the file read-only (owned); a file below 256 KiB is read into
  // memory.  Status 1 when it does not open.
  explicit TTF_CONVERTER(const char* path);
  ~TTF_CONVERTER();
  TTF_CONVERTER(const TTF_CONVERTER&) = delete;
  TTF_CONVERTER& operator=(const TTF_CONVERTER&) = delete;

  // 0 done; 1 failed (status not 0 on entry, no 'head', units per em
  // outside 16 .. 16,384); 2 refused (flag 0x1000 and more than 1,000
  // glyphs).  A null *font receives a new one-master FONT, deleted again
  // (and *font null) when the conversion fails.  Engine failures (memory)
  // pass as eng::Error; a FONT made here is deleted first.
  // progress(client, 2, &{0, total}) once, then (client, 1, done); a
  // non-zero answer stops the glyph loop (status 2) and the conversion
  // still finishes on the glyphs read.
  int Convert(FONT** font, TTProgress progress, void* client, uint32_t flags);
  int Convert(FONT** font, uint32_t flags) { return Convert(font, nullptr, nullptr, flags); }

  // The full name, or family and style, of the font at font_offset; 1
  // when found (cut to max - 1 bytes and terminated), else 0.
  int GetDisplayName(char* buffer, int max);
  // The copyright notice (name ID 0); 1 when found.
  int GetNoticeText(char* buffer, int max);

  // The container of the last conversion (null before).
  TTF* Container() const { return container_.get(); }

  int32_t status = 0;
  uint32_t font_offset = 0;
  double scale = 1.0;
  std::string path;
  // Flag 0x8000 teaches glyph names and their codes to this table (none:
  // nothing is taught).
  NAMETABLE* learnNames = nullptr;
  // Notes of steps that were skipped or limited (a service not installed,
  // glyphs refused), in the order met.
  std::vector<std::string> notes;
  // Per converted glyph (index in the FONT before 0x0100 drops any): the
  // node each TrueType point became.
  std::vector<TTPointMap> pointMaps;

 private:
  // The point tables an outline is laid out in (kPointTableSize entries
  // each): the converter's own, and one for each thread converting
  // glyphs ahead.
  struct Scratch {
    Scratch();
    std::unique_ptr<TTPOINT[]> points;
    std::unique_ptr<TTPOINT[]> moved;
    std::unique_ptr<uint16_t[]> ends;
  };
  // The fields a load and release leave on a container glyph: a glyph
  // converted ahead gets them back (and its neighbours see it unread)
  // until the loop reaches it, as when the loop converted it itself.
  struct LoadedFields {
    struct Free {
      void operator()(TTCOMPONENT* p) const;
    };
    TTF_FILE* input = nullptr;
    int32_t status = 0;
    int32_t errorCode = 0;
    int32_t pointCount = 0;
    uint16_t instructionLength = 0;
    uint16_t componentCount = 0;
    std::unique_ptr<TTCOMPONENT, Free> components;
    // tt's fields (without its components array).
    void ReadFrom(TTGLYPH* tt);
    // Takes tt's fields (its components array too) and gives it `before`'s.
    void TakeFrom(TTGLYPH* tt, LoadedFields& before);
    // Gives tt these fields (its components array replaced by this one).
    void GiveTo(TTGLYPH* tt);
    auto Fields();
  };
  // A glyph converted ahead of the glyph loop, on another thread, with
  // what its conversion reports.
  struct GlyphAhead {
    std::unique_ptr<GLYPH> glyph;  // null: left to the loop
    TTPointMap map;
    std::vector<std::string> notes;
    bool loadedAhead = false;
    LoadedFields loaded;
  };
  GLYPH* ConvertGlyph(FONT* font, int32_t index, uint32_t flags, int depth, uint16_t* path);
  void ReadGlyphMetrics(GLYPH* glyph, const TTGLYPH* tt) const;
  // A simple glyph's TrueType data (with kConvertHinting) and outline.
  static void ReadSimpleGlyph(GLYPH* glyph, const TTGLYPH* tt, uint32_t flags, TTPointMap* map, Scratch& scratch,
                              std::vector<std::string>* glyphNotes);
  // The font's simple and empty glyphs and its composites of simple
  // glyphs kept as components, converted and finished on several threads
  // (a large font, more than one processor), indexed by glyph; empty when
  // nothing was.  The other composites and glyphs that could not be are
  // left to the loop.
  std::vector<GlyphAhead> ConvertGlyphsAhead(uint32_t flags, const bool* fixDirection);
  // One glyph of those (`composites`: 1 for each composite of the file).
  bool ConvertGlyphAhead(int32_t index, uint32_t flags, const uint8_t* bytes, int64_t from, int64_t size,
                         const std::vector<uint8_t>& composites, const bool* fixDirection, Scratch& scratch,
                         GlyphAhead* out);
  // Whether a loaded composite converts reading nothing but its own glyph
  // and its parts' headers.
  bool ConvertsAlone(const TTGLYPH* tt, uint32_t flags, const std::vector<uint8_t>& composites) const;
  static void ReadGlyphTrueTypeData(GLYPH* glyph, const TTGLYPH* tt);
  void ReadHintingData(FONT* font);
  void ReadDeviceWidths(FONT* font);
  void ReadKerning(FONT* font);
  void ReadNames(FONT* font);
  void ReadMetrics(FONT* font);
  void ReadRawTables(FONT* font, uint32_t flags);
  void ReadBitmaps(FONT* font);
  void ReadCharacterMap(FONT* font, uint32_t flags);
  void DropEmptyGlyphs(FONT* font);
  void Autohint(FONT* font, TTProgress progress, void* client);
  // Starts the font's autohint run (and its helpers) before `glyphs`
  // glyphs are read; Autohint takes it.
  void StartAutohintAhead(FONT* font, int32_t glyphs);
  void MeasureHeights(FONT* font);
  TTcmapSubtable* ConvertCJKSubtable(cmapTABLE* cmap, TTcmapSubtable* source, int index);
  static bool OutlineOf(GLYPH* glyph, const TTGLYPH* tt, uint32_t flags, TTPointMap* map, Scratch& scratch,
                        std::vector<std::string>* glyphNotes);
  int ReadBasicTables(TTF* font);
  std::string NameText(int id) const;

  TTF_FILE* file_ = nullptr;
  bool ownsFile_ = false;
  std::unique_ptr<TTF> container_;
  Scratch scratch_;
  int32_t glyphCount_ = 0;
  int namePlatform_ = 3;
  int nameLanguage_ = 1033;
  uint16_t defaultChar_ = 0;
  bool symbolFont_ = false;
  bool macRoman_ = false;
  // The autohint run, started before the glyphs are read so that its
  // helper processes start meanwhile (Autohint takes it).
  std::unique_ptr<GlyphAutoHintRun> autohintRun_;
};

}  // namespace eng
