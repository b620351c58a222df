// The autohinting services engine/font calls and the hinting library
// installs at start-up: an autohint run (one per pass over a font, so a
// helper process serves the whole pass) and the hint-replacement builder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class FONT;
class GLYPH;

// One pass of autohinting over a font's glyphs.
class GlyphAutoHintRun {
 public:
  virtual ~GlyphAutoHintRun() = default;
  // Hints glyph (which has no hints and no links) for master with the six
  // autohint parameters (of the generation options or the engine
  // preferences).  0 on success.
  virtual int HintGlyph(GLYPH* glyph, int master, const int32_t* parameters) = 0;
  // The glyphs about to be hinted, in the order HintGlyph will get them,
  // all with master: a run may start on them ahead (the psautohint run
  // sends them to several helper processes at once).  Results are those
  // of hinting them one at a time.
  virtual void Plan(std::vector<GLYPH*> glyphs, int master) {
    (void)glyphs;
    (void)master;
  }
  // About `glyphs` glyphs will be planned later, after the caller has read
  // them: a run may start its helper processes now.
  virtual void StartAhead(int glyphs) { (void)glyphs; }
};

// Report lines of a run: level 1 warning, 2 error.
using AutoHintRunReport = std::function<void(int level, const std::string& text)>;
using GlyphAutoHintRunFactory = std::unique_ptr<GlyphAutoHintRun> (*)(FONT* font, AutoHintRunReport report);
// Installs the factory (null removes it); answers the previous one.
GlyphAutoHintRunFactory SetGlyphAutoHintRunFactory(GlyphAutoHintRunFactory factory);
GlyphAutoHintRunFactory GetGlyphAutoHintRunFactory();

// A run from the installed factory, else one calling the per-glyph hook
// (SetGlyphAutoHintHook, font_compute.h) with the font's glyph list and
// em; null when neither is installed.
std::unique_ptr<GlyphAutoHintRun> StartGlyphAutoHintRun(FONT* font, AutoHintRunReport report = {});

// The hint-replacement builder: gives a glyph whose stems overlap a
// replacement program.  Null until the hinting library installs it.
using FixHintOverlapsHook = void (*)(GLYPH* glyph);
FixHintOverlapsHook SetFixHintOverlapsHook(FixHintOverlapsHook hook);
FixHintOverlapsHook GetFixHintOverlapsHook();

}  // namespace eng
