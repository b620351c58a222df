// Masters of a font: adding a design axis, reordering masters, alignment
// zones from the master values and the comparison of hint values.
#include <strings.h>

#include <cstring>
#include <memory>

#include "kip/engine/font/font.h"
#include "kip/engine/font/weight_width.h"

namespace eng {

namespace {

// The doubled glyph carries no TrueType data (it answers one master's
// outline): a glyph that has some is refused rather than losing it.
bool CanDouble(const GLYPH* g) { return g == nullptr || !g->HasParts(kPartTrueTypeData | kPartTrueTypeProgram); }

}  // namespace

// With n masters, master i + n starts with the values of master i: masters 0 and 1 are copied to 2
// and 3. What can be refused or fail to build comes first, then the state changes. Returns 1 on
// success, 0 when refused.
int FONT::AddAxis(const char* axisName) {
  const int n = MasterCount();
  // Doubling past 16 masters would lose glyphs: refused, as is a fifth axis
  // or a glyph whose parts cannot be doubled yet; nothing changes then.
  if (2 * n > MMDESIGN::kMaxMasters || design->AxisCount() >= MMDESIGN::kMaxAxes) return 0;
  for (GLYPH* g : glyphs.Elements()) {
    if (!CanDouble(g)) return 0;
  }
  // Build every doubled glyph before anything changes.
  std::vector<std::unique_ptr<GLYPH>> doubled(static_cast<size_t>(glyphs.Count()));
  for (int i = 0; i < glyphs.Count(); ++i) {
    GLYPH* g = *glyphs.At(i);
    if (g == nullptr) continue;
    doubled[static_cast<size_t>(i)].reset(g->DoubleMasters());
    if (!doubled[static_cast<size_t>(i)]) return 0;
  }
  std::unique_ptr<GLYPHSTEMS> newGuides(guides ? guides->DuplicateMasters() : nullptr);
  if (guides && !newGuides) return 0;

  scratchGlyph.reset();
  double coordinates[4];
  // The blend holds weights per master, which no longer fit once the number of masters changes. It
  // passes through design coordinates around AddAxis, so that the font keeps its place on the
  // former axes.
  design->WeightsToDesign(info.blend, coordinates);
  design->AddAxis(axisName);
  design->DesignToWeights(coordinates, &info.blend);
  if (axisName != nullptr && strcasecmp(axisName, "width") == 0) AssignString(&info.widthName, WidthClassName(0));
  if (axisName != nullptr && strcasecmp(axisName, "weight") == 0) {
    info.weightClass = 0;
    AssignString(&info.weightName, WeightNameFromClass(0));
  }
  if (guides) guides = std::move(newGuides);
  for (int i = 0; i < n; ++i) masters.Get(i + n) = masters.Get(i);
  ClearAllModified();
  for (int i = 0; i < glyphs.Count(); ++i) {
    GLYPH*& slot = *glyphs.At(i);
    if (slot == nullptr) continue;
    delete slot;
    slot = doubled[static_cast<size_t>(i)].release();
  }
  SetModified(1);
  return 1;
}

// order[i] is the former index of the master that moves to place i, so order must hold
// MasterCount() entries. An index outside 0 .. n - 1 ends the call before a glyph is touched.
void FONT::ReorderMasters(const int* order) {
  const int n = MasterCount();
  if (order == nullptr) return;
  for (int i = 0; i < n; ++i) {
    if (order[i] < 0 || order[i] >= n) return;
  }
  for (GLYPH* g : glyphs.Elements()) {
    if (g != nullptr) g->ReorderMasters(order);
  }
  MASTERINFO copies[MASTERINFO_TABLE::kMasters];
  // Copies are needed because a place may be overwritten while another still has to read it: with
  // order {1, 0}, writing place 0 directly would lose what place 1 receives.
  for (int i = 0; i < n; ++i) copies[i] = masters.Get(order[i]);
  for (int i = 0; i < n; ++i) masters.Get(i) = copies[i];
  SetModified(1);
}

// Replaces both zone lists with zones from master 0. With blueValues -15, 0, 700, 715 the first
// pair gives bottom zone "b: 0" at 0, width 15, and the second gives top zone "t: 0" at 700, width
// 15.
void FONT::BuildAlignmentZones() {
  tt.topZones.SetCount(0);
  tt.bottomZones.SetCount(0);
  const MASTERINFO& m = masters.Get(0);
  char name[64];
  const int blues = std::min(info.blueValueCount, 14) / 2;
  for (int i = 0; i < blues; ++i) {
    const int lo = m.blueValues[2 * i];
    const int hi = m.blueValues[2 * i + 1];
    ZONE z;
    z.hint.width = static_cast<int16_t>(hi - lo);
    if (i == 0) {
      z.hint.position = static_cast<int16_t>(hi);
      z.SetName("b: 0");
      tt.bottomZones.Append(&z);
    } else {
      z.hint.position = static_cast<int16_t>(lo);
      std::snprintf(name, sizeof name, "t: %d", tt.topZones.Count());
      z.SetName(name);
      tt.topZones.Append(&z);
    }
  }
  const int others = std::min(info.otherBlueCount, 10) / 2;
  for (int i = 0; i < others; ++i) {
    const int lo = m.otherBlues[2 * i];
    const int hi = m.otherBlues[2 * i + 1];
    ZONE z;
    z.hint.position = static_cast<int16_t>(hi);
    z.hint.width = static_cast<int16_t>(hi - lo);
    std::snprintf(name, sizeof name, "b: %d", tt.bottomZones.Count());
    z.SetName(name);
    tt.bottomZones.Append(&z);
  }
}

// Writes up to 7 + 5 = 12 pairs, for which the caller provides the room. Blue pairs after the
// first start from their upper value with a negative second number: -15, 0 gives {-15, 15}, but
// 700, 715 gives {715, -15}.
void FONT::GetMasterZones(HINT* pairs, int* count, int master) const {
  const MASTERINFO& m = masters.Get(master);
  int k = 0;
  const int blues = std::min(info.blueValueCount, 14);
  if (blues >= 2) {
    pairs[k++] = HINT{static_cast<int16_t>(m.blueValues[0]), static_cast<int16_t>(m.blueValues[1] - m.blueValues[0])};
    for (int i = 1; i < blues / 2; ++i) {
      pairs[k++] = HINT{static_cast<int16_t>(m.blueValues[2 * i + 1]),
                        static_cast<int16_t>(m.blueValues[2 * i] - m.blueValues[2 * i + 1])};
    }
  }
  for (int i = 0; i < std::min(info.otherBlueCount, 10) / 2; ++i) {
    pairs[k++] = HINT{static_cast<int16_t>(m.otherBlues[2 * i]),
                      static_cast<int16_t>(m.otherBlues[2 * i + 1] - m.otherBlues[2 * i])};
  }
  *count = k;
}

namespace {

// Ties a count in FONTINFO to its value array in MASTERINFO. FillMissingHintValues copies capacity
// values whatever the count, so capacity must not exceed the array.
struct HintList {
  int32_t FONTINFO::*count;
  int32_t* (*values)(MASTERINFO&);
  int capacity;
};

const HintList kHintLists[] = {
    {&FONTINFO::stemSnapHCount, [](MASTERINFO& m) { return m.stemSnapH; }, 12},
    {&FONTINFO::stemSnapVCount, [](MASTERINFO& m) { return m.stemSnapV; }, 12},
    {&FONTINFO::blueValueCount, [](MASTERINFO& m) { return m.blueValues; }, 14},
    {&FONTINFO::otherBlueCount, [](MASTERINFO& m) { return m.otherBlues; }, 10},
};

}  // namespace

// Takes a list from the other font where the count here is 0 and leaves the other lists alone.
// Both fonts must have one master, as the values are those of master 0.
void FONT::FillMissingHintValues(const FONT* other) {
  if (other == nullptr || MasterCount() != 1 || other->MasterCount() != 1) return;
  MASTERINFO& mine = masters.Get(0);
  MASTERINFO theirs = other->masters.Get(0);
  for (const HintList& l : kHintLists) {
    if (info.*l.count != 0) continue;
    info.*l.count = std::clamp(other->info.*l.count, 0, l.capacity);
    std::memcpy(l.values(mine), l.values(theirs), sizeof(int32_t) * static_cast<size_t>(l.capacity));
  }
}

// The test is one-sided: a list that is empty here is skipped. With 0 stem snaps here and 2 there
// the answer can be 1, but asked the other way round it is 0.
int FONT::SameHintValues(const FONT* other) const {
  if (other == nullptr || MasterCount() != 1 || other->MasterCount() != 1 || info.unitsPerEm != other->info.unitsPerEm) {
    return 0;
  }
  // A copy, because the accessors in kHintLists take a non-const MASTERINFO and this method is
  // const.
  MASTERINFO mine = masters.Get(0);
  MASTERINFO theirs = other->masters.Get(0);
  for (const HintList& l : kHintLists) {
    const int n = info.*l.count;
    if (n == 0) continue;
    if (other->info.*l.count != n) return 0;
    const int k = std::clamp(n, 0, l.capacity);
    if (std::memcmp(l.values(mine), l.values(theirs), sizeof(int32_t) * static_cast<size_t>(k)) != 0) return 0;
  }
  return 1;
}

}  // namespace eng
