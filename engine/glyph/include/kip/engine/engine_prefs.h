// ENGINEPREFS: the engine's one process-wide record of working options.
//
// The record is made once, with its built-in defaults, when the engine
// starts (StartEnginePreferences, run under std::call_once; the font layer's
// start-up calls it) and reached through EnginePrefs().  The engine never
// writes it to disk.  Tests change it through ScopedEnginePrefs, which puts
// the previous values back when it goes out of scope.
//
// Besides the switches that engine code reads, the record keeps the host's
// interface settings (fonts, colours, size lists, a sample text) unread.
#pragma once

#include <cstdint>

namespace eng {

// One interface font: a face name and a size in tenths of a point.
struct PREFSFONT {
  char face[80] = {};
  int32_t size = 0;
};

class ENGINEPREFS {
 public:
  static constexpr int kAutohintParameters = 6;
  static constexpr int kInterfaceFonts = 9;
  static constexpr int kFurtherFaces = 3;
  static constexpr int kWindowColours = 20;

  // Every default below (SetDefaults).
  ENGINEPREFS();
  ENGINEPREFS(const ENGINEPREFS& other);
  ENGINEPREFS& operator=(const ENGINEPREFS& other);
  // Frees the owned text.
  ~ENGINEPREFS();

  // Stores every default; text buffers without a default are emptied.  The
  // owned text is kept.
  void SetDefaults();
  // Copies the whole record; the owned text becomes a fresh copy of
  // other's (null when other's is null or empty).
  void Assign(const ENGINEPREFS& other);

  // The owned text (null by default) and its setter (copies; null or
  // empty text clears it).
  const char* OwnedText() const { return ownedText_; }
  void SetOwnedText(const char* text);

  // --- switches read by the glyph and font code ---------------------------
  // End points of an open contour within this distance are joined on close.
  int32_t closeDistance = 3;
  // Exchanging outline and mask also exchanges the metrics.
  int32_t maskSwapsMetrics = 0;
  // A zero kerning value makes no pair and removes an existing one.
  int32_t dropZeroKerning = 0;
  // Feature-file class definitions include the metrics classes (".").
  int32_t writeMetricsClasses = 0;
  // Glyph views mark the nodes of every master.
  int32_t showAllMasters = 0;
  // Measuring passes over sub-contours whose move node carries the flag.
  int32_t hideFlaggedContours = 1;
  // Glyph views pick the handles of a curve whose two ends are selected.
  int32_t pickSelectedHandles = 1;
  // Snapping to a list of points takes the nearest x and y apart.
  int32_t snapPerAxis = 0;
  // Default vendor code of new fonts: four characters and a zero.
  char defaultVendorId[5] = {};
  // Order of the glyphs placed after the encoded slots (0 .. 3).
  int32_t unencodedGlyphOrder = 0;
  // Take the Windows ascent and descent for the font bounding box.
  int32_t windowsMetricsForBounds = 0;
  // PFM files give a Cyrillic font (character set 204) the ANSI set 0.
  int32_t cyrillicAsAnsi = 0;
  // Parameters of the glyph autohinter.
  int32_t autohintParameters[kAutohintParameters] = {};
  // The PostScript autohinter: 1 psautohint (a helper process), 0 the
  // built-in stem hinter.
  int32_t autohintMethod = 1;
  // Autohinting a glyph that has hints replaces them (0: adds to them).
  int32_t replaceExistingHints = 1;
  // Name of the registered code page chosen for character maps.
  char codePageName[128] = {};
  uint16_t characterMapFlags = 0;
  // How two glyphs of a font compare: 0 by name, 1 by slot then name,
  // other values make all glyphs equal.
  int32_t glyphSortOrder = 1;

  // --- OpenType import (all 1 by default) -----------------------------------
  // Both must be set for any layout table of an opened font to be read.
  int32_t importLayout = 1;
  int32_t importLayoutTables = 1;
  // Kerning features become glyph kerning, and 'kern' font kerning.
  int32_t kerningFromLayout = 1;
  // Glyphs only substitutions reach get names.
  int32_t nameSubstitutedGlyphs = 1;
  // The imported prolog leaves out the class definitions.
  int32_t omitClassDefinitions = 1;

  // --- generation settings ------------------------------------------------
  // One preference per field of the export options (EXPORTOPTIONS, in
  // engine/font), copied by EXPORTOPTIONS::FromPreferences and
  // ToPreferences.  option[n] is the preference of field n (1 .. 53); the
  // two ratio fields 12 and 13 are doubles.  Fields 6 .. 11 mirror
  // autohintParameters, field 47 windowsMetricsForBounds, field 49
  // characterMapFlags and field 50 codePageName: their option[] entries are
  // not used.
  static constexpr int kGenerationFields = 53;
  struct GenerationSettings {
    int32_t option[kGenerationFields + 1] = {};
    double ratio12 = 2.0;
    double ratio13 = 2.0;
  } generation;

  // --- interface settings, kept but not read by the engine -----------------
  PREFSFONT interfaceFonts[kInterfaceFonts];
  char furtherFaces[kFurtherFaces][80] = {};
  char fontSizeLists[2][256] = {};
  char smallSizeList[256] = {};
  char sampleText[256] = {};
  uint32_t windowColours[kWindowColours] = {};

 private:
  void CopyFields(const ENGINEPREFS& other);

  char* ownedText_ = nullptr;
};

// Preview size for a size-list index: 16, 24, 32, 48, 64, 96, 128 for
// indexes 0 to 6, 32 otherwise.
int PreviewSizeForIndex(int index);

// Makes the process-wide record with its defaults; does nothing after the
// first call (safe from several threads).
void StartEnginePreferences();

// The process-wide record (started on first use).
ENGINEPREFS& EnginePrefs();

// For tests: while alive, the process-wide record may be changed freely;
// the values it had when the override was made come back on destruction.
class ScopedEnginePrefs {
 public:
  ScopedEnginePrefs();
  ~ScopedEnginePrefs();
  ScopedEnginePrefs(const ScopedEnginePrefs&) = delete;
  ScopedEnginePrefs& operator=(const ScopedEnginePrefs&) = delete;

  ENGINEPREFS& operator*() const { return EnginePrefs(); }
  ENGINEPREFS* operator->() const { return &EnginePrefs(); }

 private:
  ENGINEPREFS saved_;
};

}  // namespace eng
