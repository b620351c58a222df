/*
 * Holds the engine's preference record: its defaults, its deep copy and the single shared
 * instance. Construction fills the record through SetDefaults, while copy construction, assignment
 * and the scoped guard all go through Assign, which pairs a field-by-field copy with a fresh
 * duplicate of the one heap-held text. EnginePrefs creates the shared record on first use and
 * returns a reference to it. ScopedEnginePrefs keeps the settings found at its start and assigns
 * them back at its end.
 */
#include "kip/engine/engine_prefs.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

namespace eng {
namespace {

// Longer text is cut to room - 1 characters and still terminated, so room must be the full size of
// the destination array.
void CopyText(char* dst, size_t room, const char* src) { std::snprintf(dst, room, "%s", src); }

char* DupText(const char* text) {
  // Null and empty text both become nullptr, so a stored text is either absent or has at least one
  // character.
  if (text == nullptr || text[0] == 0) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MemAlloc(n));
  if (copy == nullptr) Throw(kErrNoMemory);
  std::memcpy(copy, text, n);
  return copy;
}

std::once_flag g_started;
ENGINEPREFS* g_prefs = nullptr;

}  // namespace

ENGINEPREFS::ENGINEPREFS() { SetDefaults(); }

ENGINEPREFS::ENGINEPREFS(const ENGINEPREFS& other) { Assign(other); }

ENGINEPREFS& ENGINEPREFS::operator=(const ENGINEPREFS& other) {
  Assign(other);
  return *this;
}

ENGINEPREFS::~ENGINEPREFS() { MemFree(ownedText_); }

// Leaves ownedText_ alone: calling this on a record in use resets the plain fields but keeps its
// text.
void ENGINEPREFS::SetDefaults() {
  closeDistance = 3;
  maskSwapsMetrics = 0;
  dropZeroKerning = 0;
  showAllMasters = 0;
  hideFlaggedContours = 1;
  pickSelectedHandles = 1;
  snapPerAxis = 0;
  CopyText(defaultVendorId, sizeof defaultVendorId, "brvn");
  unencodedGlyphOrder = 0;
  windowsMetricsForBounds = 0;
  cyrillicAsAnsi = 0;
  static constexpr int32_t kAutohint[kAutohintParameters] = {60, 60, 20, 20, 250, 250};
  std::memcpy(autohintParameters, kAutohint, sizeof autohintParameters);
  autohintMethod = 1;
  replaceExistingHints = 1;
  codePageName[0] = 0;
  characterMapFlags = 22;
  glyphSortOrder = 1;
  importLayout = importLayoutTables = 1;
  kerningFromLayout = nameSubstitutedGlyphs = omitClassDefinitions = 1;
  // The preference defaults of the export options' fields (fields 6 .. 11,
  // 47, 49 and 50 live in the named switches above).
  static constexpr int32_t kGenerationDefaults[kGenerationFields + 1] = {
      0,    1000, -400, 30, 30, 10, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100, 0, 0, 2, 0, 1, 64, 0x3B07, 2, 1, 1, 1, 1,
      1,    1,    1,    1,  0,  1,  1, 1, 1, 0, 1, 1, 1, 0, 1, 1,   0,   1, 1, 0, 3, 0, 0, 2048, 2, 2};
  // Clears the whole struct first, so members outside option do not keep old values. The table is
  // indexed by field number: slot 1 gets 1000 and slot 2 gets -400, while slots 6 to 11, 47, 49
  // and 50 hold just 0.
  generation = GenerationSettings{};
  std::memcpy(generation.option, kGenerationDefaults, sizeof generation.option);

  static constexpr struct {
    const char* face;
    int32_t size;
  } kFonts[kInterfaceFonts] = {
      {"Small Fonts", 60},          {"Arial", 180},
      {"Small Fonts", 60},          {"Small Fonts", 70},
      {"Microsoft Sans Serif", 80}, {"Small Fonts", 55},
      {"Microsoft Sans Serif", 70}, {"Microsoft Sans Serif", 70},
      {"Microsoft Sans Serif", 70},
  };
  for (int i = 0; i < kInterfaceFonts; ++i) {
    CopyText(interfaceFonts[i].face, sizeof interfaceFonts[i].face, kFonts[i].face);
    interfaceFonts[i].size = kFonts[i].size;
  }
  static constexpr const char* kFaces[kFurtherFaces] = {"Arial", "Lucida Console", "Courier New"};
  for (int i = 0; i < kFurtherFaces; ++i) CopyText(furtherFaces[i], sizeof furtherFaces[i], kFaces[i]);
  CopyText(fontSizeLists[0], sizeof fontSizeLists[0], "5-36, 38, 40, 42, 48");
  CopyText(fontSizeLists[1], sizeof fontSizeLists[1], "5-36, 38, 40, 42, 48");
  CopyText(smallSizeList, sizeof smallSizeList, "8-24");
  CopyText(sampleText, sizeof sampleText, "ABRaeg123");
  // Window colours as 0x00BBGGRR; the slots beyond the named ones are white.
  static constexpr uint32_t kColours[] = {0xFFFFFF, 0xFFF0FF, 0xF0FFFF, 0xC0C0C0, 0xC0C0FF,
                                          0x808080, 0x404040, 0xFF0000, 0x0000FF};
  for (int i = 0; i < kWindowColours; ++i) {
    // Nine colours are listed, so slots 0 to 8 take theirs (7 is blue, 8 is red in this byte
    // order) and slot 9 onwards gets white.
    windowColours[i] = i < static_cast<int>(std::size(kColours)) ? kColours[i] : 0xFFFFFF;
  }
}

// Copies everything except ownedText_, which Assign handles because a copied pointer would be
// freed twice. A new preference has to be added here as well as in SetDefaults, or copies and
// scoped restores will miss it.
void ENGINEPREFS::CopyFields(const ENGINEPREFS& o) {
  closeDistance = o.closeDistance;
  maskSwapsMetrics = o.maskSwapsMetrics;
  dropZeroKerning = o.dropZeroKerning;
  showAllMasters = o.showAllMasters;
  hideFlaggedContours = o.hideFlaggedContours;
  pickSelectedHandles = o.pickSelectedHandles;
  snapPerAxis = o.snapPerAxis;
  std::memcpy(defaultVendorId, o.defaultVendorId, sizeof defaultVendorId);
  unencodedGlyphOrder = o.unencodedGlyphOrder;
  windowsMetricsForBounds = o.windowsMetricsForBounds;
  cyrillicAsAnsi = o.cyrillicAsAnsi;
  std::memcpy(autohintParameters, o.autohintParameters, sizeof autohintParameters);
  autohintMethod = o.autohintMethod;
  replaceExistingHints = o.replaceExistingHints;
  std::memcpy(codePageName, o.codePageName, sizeof codePageName);
  characterMapFlags = o.characterMapFlags;
  glyphSortOrder = o.glyphSortOrder;
  importLayout = o.importLayout;
  importLayoutTables = o.importLayoutTables;
  kerningFromLayout = o.kerningFromLayout;
  nameSubstitutedGlyphs = o.nameSubstitutedGlyphs;
  omitClassDefinitions = o.omitClassDefinitions;
  generation = o.generation;
  for (int i = 0; i < kInterfaceFonts; ++i) interfaceFonts[i] = o.interfaceFonts[i];
  std::memcpy(furtherFaces, o.furtherFaces, sizeof furtherFaces);
  std::memcpy(fontSizeLists, o.fontSizeLists, sizeof fontSizeLists);
  std::memcpy(smallSizeList, o.smallSizeList, sizeof smallSizeList);
  std::memcpy(sampleText, o.sampleText, sizeof sampleText);
  std::memcpy(windowColours, o.windowColours, sizeof windowColours);
}

void ENGINEPREFS::Assign(const ENGINEPREFS& other) {
  // Self-assignment has to stop here, since CopyFields would otherwise memcpy arrays onto
  // themselves, which is undefined for overlapping memory.
  if (&other == this) return;
  // The copy is made first so that a refused allocation changes nothing.
  char* text = DupText(other.ownedText_);
  CopyFields(other);
  MemFree(ownedText_);
  ownedText_ = text;
}

// Duplicates before freeing, so text may point into the currently owned string. Null or empty text
// clears it.
void ENGINEPREFS::SetOwnedText(const char* text) {
  char* copy = DupText(text);
  MemFree(ownedText_);
  ownedText_ = copy;
}

int PreviewSizeForIndex(int index) {
  static constexpr int kSizes[] = {16, 24, 32, 48, 64, 96, 128};
  // Index 3 gives 48; an index outside 0 to 6, such as -1 or 7, falls back to 32, the same size as
  // index 2.
  return index >= 0 && index < static_cast<int>(std::size(kSizes)) ? kSizes[index] : 32;
}

// Can be called repeatedly and from several threads: one call builds the record while the others
// wait. If construction throws, the flag stays unset and the next call tries again.
void StartEnginePreferences() {
  // The record lives to the end of the process.
  std::call_once(g_started, [] { g_prefs = new ENGINEPREFS(); });
}

ENGINEPREFS& EnginePrefs() {
  StartEnginePreferences();
  return *g_prefs;
}

ScopedEnginePrefs::ScopedEnginePrefs() : saved_(EnginePrefs()) {}

// Assigns into the existing record instead of replacing it, so references obtained from
// EnginePrefs stay valid. Nested guards must end in reverse order, or an outer state is
// overwritten by an inner one.
ScopedEnginePrefs::~ScopedEnginePrefs() { EnginePrefs().Assign(saved_); }

}  // namespace eng
