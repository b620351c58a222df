// A TrueType source's own hinting, kept with the editor font that was
// opened from it: its prep, fpgm and cvt, maxp's instruction limits, and
// each glyph's TrueType data as the source stored it (the glyf entry: its
// points, which the glyph's program numbers, and the program), with a
// digest of the glyph's outline as the open left it in the editor.
//
// Generating TrueType carries the programs whole while every kept glyph's
// outline still has its digest (no outline they depend on was edited):
// each of those glyphs then goes out with the source's own points, program
// and component flags, so it is hinted as the source was.  A glyph program numbers the points of its glyph (and of a
// composite's parts), never glyph ids, so the glyph order does not matter.
// When an outline was edited (or the em changed) the generated programs
// take their place, and the report says which glyph was edited: the
// source's fpgm and prep may serve any of its glyphs, so a font keeps
// either all of its own programs or none.
//
// Kept in the font's kept-table store under the private tag "kipH"
// (documents keep it through a save).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "kip/engine/font/transfer.h"
#include "kip/runtime/object.h"

namespace eng {
class FONT;
}

namespace kip {

struct SourceHinting {
  std::vector<uint8_t> prep, fpgm, cvt;
  // maxp: maxZones, maxTwilightPoints, maxStorage, maxFunctionDefs,
  // maxInstructionDefs, maxStackElements, maxSizeOfInstructions.
  uint16_t limits[7] = {};
  uint16_t unitsPerEm = 0;
  struct Glyph {
    std::string name;           // the glyph's name as the open left it
    std::vector<uint8_t> glyf;  // the source's glyf entry
    std::string parts;          // a composite's components by name, one a line
    // A nested composite without a program, which the editor holds
    // flattened: the simple glyphs its parts come to, by name, one a line,
    // and for each whether it gives the glyph its metrics (the source's
    // USE_MY_METRICS followed down through the composites it names).
    std::string leaves;
    std::vector<uint8_t> leafMetrics;
    int16_t lsb = 0;            // hmtx
    uint16_t advance = 0;
    uint64_t digest = 0;        // CharOutlineDigest after the open
  };
  std::vector<Glyph> glyphs;  // every glyph with points or components
};

constexpr uint32_t kSourceHintingTag = 0x6B697048u;  // 'kipH'

// The record: "KSH2", the em and the seven limits (16 bits each), prep,
// fpgm and cvt (a 32-bit length, the bytes), the glyph count (32 bits),
// then per glyph: the name (16-bit length, bytes), lsb, advance (16 bits),
// digest (64 bits), the glyf entry, the parts, the leaves and their
// metrics bytes (each a 32-bit length, the bytes).  Big-endian.  Records
// of the earlier form "KSH1" (no leaves) still read.
std::vector<uint8_t> EncodeSourceHinting(const SourceHinting& hinting);
// False (and *out empty) for bytes that are not one whole record.
bool DecodeSourceHinting(const uint8_t* data, size_t size, SourceHinting* out);

bool FontSourceHinting(Obj font, SourceHinting* out);
// Stores the record; null removes it.
void FontSetSourceHinting(Obj font, const SourceHinting* hinting);

// A digest of a character's outline as generation sends it: its contours
// in font units (the font's own ems) and its components by name, offset
// and scale.
uint64_t CharOutlineDigest(Obj font, Obj character);

// That digest made while the outline goes out: the contour calls
// SendPathOutline makes on it are mixed in and passed on to `next`; the
// components are mixed in through Component, in the outline's order.
// After the walk of a character's whole path list, value equals
// CharOutlineDigest of the character.
class OutlineDigest : public eng::bv2kip_transfer {
 public:
  explicit OutlineDigest(eng::bv2kip_transfer* next = nullptr);
  uint64_t value;
  void Mix(const void* bytes, size_t n);
  void Op(char op, std::initializer_list<double> values);
  // A component (a CharCompPath of the outline): its base's name in the
  // font's encoding and its matrix.
  void Component(Obj font, Obj component);
  void move_to(int32_t x, int32_t y, int32_t open) override;
  void line_to(int32_t x, int32_t y) override;
  void curve_to(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) override;
  void move_to_exact(double x, double y, int32_t open) override;
  void line_to_exact(double x, double y) override;
  void curve_to_exact(double x1, double y1, double x2, double y2, double x, double y) override;
  void end_outline() override;

 private:
  eng::bv2kip_transfer* next_;
};

// The programs and instructed glyphs of a TrueType font from its tables
// (table("glyf") answers the table's bytes, empty when absent), each
// glyph under the name names gives its glyph id.  False when the font has
// no programs or tables that do not read.  Programs without an instructed
// glyph are kept too: prep and fpgm alone never number a glyph's points.
bool CollectSourceHinting(const std::function<std::vector<uint8_t>(const char*)>& table,
                          const std::vector<std::string>& names, SourceHinting* out);
// Fills each glyph's digest from the editor font just opened; glyphs the
// font does not hold under their names are dropped (they go out without
// their programs).
bool DigestSourceHinting(Obj font, SourceHinting* hinting);

// For generation: when every kept glyph's outline is unchanged, puts the
// programs, the limits and each kept glyph's TrueType record (vouched as
// its outline) on the engine FONT and answers true.  Otherwise answers
// false with *why ("the outline of \"a\" was edited"); a font that keeps
// nothing answers false with *why empty.  *unmatched (when given) names the
// composites that go out without their own programs: the editor holds
// their components otherwise (a component that only placed another glyph
// became that glyph).  Composites without a program of their own keep
// only which component gives them their metrics (TTINFO's
// keptMetricsChoices), while unedited; a nested one, by its leaves.  *renamed (when given) maps the editor's names of
// glyphs the generation sent under other names (the glyph of U+0000 sent
// as "NULL") to the names they went out under.  *digests (when given)
// holds CharOutlineDigest of characters digested as they went out (the
// others are digested here); *decoded (when given) is the font's record
// as FontSourceHinting reads it.
bool ApplySourceHinting(Obj font, eng::FONT* target, int32_t userEm, std::string* why,
                        std::vector<std::string>* unmatched = nullptr,
                        const std::unordered_map<std::string, std::string>* renamed = nullptr,
                        const std::unordered_map<Obj, uint64_t>* digests = nullptr,
                        const SourceHinting* decoded = nullptr);

}  // namespace kip
