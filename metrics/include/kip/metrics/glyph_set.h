// Glyph sets: the iterators that walk the "First letter:" and "Second
// letter:" choices of automatic kerning and spacing over a font.
//
// Modes (GlyphSetMode): 0 every character of the font in code order, 1 the
// thirteen character classes of KerningCharacterClasses (codes the font
// lacks are skipped), 2 the glyphs of a typed text, 3 the glyphs selected in
// the font's window (through the hook the views install; without a window
// the set is empty).  A set keeps its current character, its kern zone and
// its bounding box for the kerning code; the zone is released whenever the
// current character changes (GlyphSetDropZone) and at the end.
//
// A typed text is collected glyph by glyph: glyphs the font lacks are
// ignored, and a space directly after an escaped glyph ("/name" or "\hex")
// is dropped unless the character after the space is again "/" or "\", so
// "/A B" names A and B while "/A /B" names A, the space and B.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

enum GlyphSetMode : int16_t {
  kGlyphSetAll = 0,
  kGlyphSetClasses = 1,
  kGlyphSetTyped = 2,
  kGlyphSetSelected = 3,
};

struct KerningCharacterClass {
  uint16_t first;
  uint16_t last;
};
// A to Z, a to z, 0 to 9, '"', '\'', ",-.", ":;", the four curly quotes of
// the Windows Latin 1 page (145-148), '!', "()", '?', '\\', '/'.
extern const KerningCharacterClass kKerningCharacterClasses[13];

// The longest typed text (bytes of UTF-8, NUL included).
constexpr size_t kGlyphTextSlot = 260;

struct GlyphSet {
  GlyphSetMode mode = kGlyphSetAll;
  Obj font = nullptr;
  std::string text;             // the typed text (mode 2)
  Obj character = nullptr;      // the current character (not retained: the font holds it)
  Obj zone = nullptr;           // its kern zone (retained), null until made
  FixRect bbox{};               // its bounding box
  int32_t code = 32;            // the current code
  int32_t lastOfClass = 0;      // mode 1: the last code of the current class
  int32_t resolved = -1;        // the resolved character number, -1 when none
  int32_t position = 0;         // mode 2, 3: the next position in the list
  int32_t activeClass = 0;      // mode 1: the active class (13: exhausted)
  bool start = false;           // the next advance begins a class or the dictionary
  bool resolve = false;         // look characters up, skip codes without one
  std::vector<Obj> list;        // mode 2, 3: the characters (retained)
};

// The window's selected characters of a font, for mode 3: a hook the views
// install (null or no window: none).  The answer is a list of characters
// (an MList, not retained for the caller) or null.
using GlyphSetSelectionHook = Obj (*)(Obj font);
void SetGlyphSetSelectionHook(GlyphSetSelectionHook hook);

// (Re)starts a set whose mode and font are set: releases a previous list,
// code 32, position 0, the class flags and start flag cleared, then the
// mode prepared (mode 3 without a window falls back to an empty mode 2).
void GlyphSetStart(GlyphSet* set, const std::string& text, bool resolve);
// Moves to the next character; false when the set is exhausted.  After
// true, character and resolved are valid (the previous zone is dropped).
bool GlyphSetNext(GlyphSet* set);
// Resolves the current code: 0 gives -1; with the resolve flag the font's
// character for the code becomes current, -1 when there is none.
int32_t GlyphSetResolve(GlyphSet* set);
// Releases the list and the zone.
void GlyphSetEnd(GlyphSet* set);
void GlyphSetDropZone(GlyphSet* set);
// On copies: true when either set yields no character.
bool GlyphSetsEitherEmpty(const GlyphSet& a, const GlyphSet& b);
// On copies: true when a's current character is among a's characters and
// b's among b's.
bool GlyphSetsContainPair(const GlyphSet& a, const GlyphSet& b);
// Whether the set (restarted on a copy) yields the character.
bool GlyphSetContains(const GlyphSet& set, Obj character);

// The typed text reduced to the pieces that name glyphs of the font, in
// order, cut to 259 bytes at a character boundary.
std::string NormalizeGlyphText(const std::string& text, Obj font);
// The characters a typed text collects (the rule above), in order.
std::vector<Obj> CollectTypedGlyphs(const std::string& text, Obj font);

}  // namespace kip
