// The design of a multiple-master font chosen while it is opened: what the
// font dictionary says about its masters and axes (the weight vector,
// "BlendAxisTypes", "BlendDesignMap", "BlendDesignPositions" under
// "FontInfo"), and the weights of one master or of an intermediate design
// given in user coordinates.  Qt-free; the dialogs library shows the choice.
//
// Hostile dictionaries are held to what the weights can use: 1 to 16
// masters, at most 4 axes (more: no axis is offered), design-map pairs that
// are not two numbers skipped, zero-width segments skipped, missing master
// positions taken as 0, non-numbers as 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kMMMaxMasters = 16;
constexpr int32_t kMMMaxAxes = 4;

// One design axis as the dialogs show it.
struct MMAxisRow {
  std::string name = "None";        // at most 31 bytes
  Fixed normMin = 0, normMax = 0x10000, normCurrent = 0x8000;
  int32_t userMin = 0, userMax = 1000, userCurrent = 500;
  // The design map: (user coordinate, normalised value) pairs in order.
  std::vector<std::pair<int32_t, Fixed>> map;
};

struct MMDesign {
  int32_t masters = 0;
  std::vector<Fixed> weights;       // the font's own, summing to exactly 1.0
  int32_t axes = 0;
  std::array<MMAxisRow, kMMMaxAxes> rows;
  // Per master, its position on each axis (16.16).
  std::vector<std::array<Fixed, kMMMaxAxes>> positions;
};

// Reads the font dictionary.  0 on success; 11501 when the weight vector is
// missing, empty, or longer than 16 entries (out untouched but masters 0).
int32_t MMDesignRead(Obj fontDict, MMDesign* out);
// The last weight raised or lowered so that they sum to exactly 1.0.
void MMWeightsNormalize(std::vector<Fixed>* weights);
// The normalised value of a user coordinate: linear inside the first
// segment of the design map that holds it, the nearer end outside the
// map; a map of one pair gives its value; no map: the row's range.
Fixed MMAxisNormalize(const MMAxisRow& row, int32_t user);
// Master `master` (1-based) alone: weights 0 but 1.0 for it.  Nothing for
// a master outside 1..masters.
void MMMasterWeights(int32_t masters, int32_t master, Fixed* weights);
// The weights of the design at the user coordinates (one per axis): per
// master the product over the axes of |1.0 - position - normalised|.
// False, weights untouched, when the design has no masters or no axes.
bool MMDesignWeights(const MMDesign& design, const int32_t* userValues, Fixed* weights);

// Interpreter dictionary helpers: put a value (held by a reference while
// the put runs, released on every path), or a new integer.
void XDictPutRetained(Obj dict, Obj key, Obj value);
void XDictPutInteger(Obj dict, Obj key, int32_t number);

}  // namespace kip
