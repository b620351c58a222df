// The engine's autohinter behind the model's Autohinter, and the font's
// standard stem widths measured by the engine's stem collector.
//
// A character's own contours (components are skipped) and the font's
// alignment zones become an AutohintInput in font units; the engine's
// autohint driver (RunAutohinter, installed by the generation drivers)
// finds the stems and sends them back through the transfer protocol as
// add_hstem / add_vstem.  Everything here runs on the calling thread and
// keeps no process-wide state beyond the installed driver.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/font/transfer.h"
#include "kip/model/autohint.h"
#include "kip/runtime/object.h"

namespace kip {

// The kind of each autohint point: a contour starts, a straight segment
// ends, or one of the three points of a cubic segment (two controls, then
// the end point).  The values are those of the engine's autohint outline
// record (eng::AutohintPointKind of the generation drivers), which the
// driver reads unchanged.
enum AutohintPointKind : int32_t {
  kAutohintMove = 1,
  kAutohintCurve = 3,
  kAutohintLine = 4,
};

struct AutohintPoint {
  int32_t x = 0;
  int32_t y = 0;
  int32_t kind = 0;
};

// What the autohinter is given: units per em, the points, and the zone
// edges (bottom, top per zone) of the blue values (zones of a non-zero
// kind) and the other blues.
struct AutohintInput {
  int32_t unitsPerEm = 0;
  std::vector<AutohintPoint> points;
  std::vector<int32_t> blues;
  std::vector<int32_t> otherBlues;
};

// The engine's autohint driver: finds the stems of the input and sends them
// through receiver; answers the number of stems, 0 for no points, and
// kAutohintTooLarge for an outline of more nodes than the hinter takes
// (kAutohintNodeLimit; nothing sent).
inline constexpr int32_t kAutohintTooLarge = -2;
int32_t AutohintNodeLimit();
// The nodes of the input as the hinter counts them: each move, line and
// curve (three points) is one.
int32_t AutohintNodeCount(const AutohintInput& input);
using RunAutohinterRoutine = int32_t (*)(const AutohintInput& input, eng::bv2kip_transfer* receiver);
void SetRunAutohinter(RunAutohinterRoutine routine);
// The engine's routine: the outline and zones as an autohint record,
// hinted by engine/hinting's CKipAutohint with the engine preferences'
// method (psautohint, the built-in hinter taking over when it fails).
int32_t RunEngineAutohint(const AutohintInput& input, eng::bv2kip_transfer* receiver);
// Installs RunEngineAutohint (start-up does, with the engine's hooks).
void InstallEngineAutohintRoutine();

// Fills input from the character; false for no character or no path.
// Coordinates are the integer part of the user-unit values.
bool CollectAutohintInput(Obj character, AutohintInput* input);

// The model's Autohinter through the engine.  FindStems raises 10009 when
// no driver is installed, and fills refusal for an outline larger than the
// hinter takes.
class EngineAutohinter final : public Autohinter {
 public:
  bool FindStems(Obj character, std::vector<AutohintStem>* stems, AutohintRefusal* refusal) override;
};
// Installs one EngineAutohinter as the model's autohinter.
void InstallEngineAutohinter();

// Up to six horizontal and six vertical stem snap widths of the font's
// hints, through the engine's stem collector; unused places 0.
void CollectFontStemSnaps(Obj font, int32_t horizontal[6], int32_t vertical[6]);

}  // namespace kip
