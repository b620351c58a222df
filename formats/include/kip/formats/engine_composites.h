// Composite look-ups and the small transfer pieces of the editor side.
//
// composite_data_interface is how engine code asks about an editor font's
// composite glyphs; kip_composite_data_interface answers from a look-up
// record built once from the font's characters.  The sender pieces send an editor path's contours into any transfer receiver
// and write vertical kerning as feature text.  All UI thread (they read
// editor objects); nothing is process-wide: each walk carries its receiver.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "kip/engine/font/transfer.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// One component of a composite glyph.
struct CompositeComponent {
  std::string baseName;    // the base glyph's name (empty when it has none)
  int32_t baseCharNum = -1;
  int32_t dx = 0, dy = 0;  // offset in font units
  double sx = 1, sy = 1;   // scale
};

class composite_data_interface {
 public:
  virtual ~composite_data_interface() = default;
  // The character number of the composite glyph of that name, or -1.
  virtual int32_t FindComposite(const char* glyphName) { (void)glyphName; return -1; }
  // Its number of components; the default 0.
  virtual int32_t CountComponents(int32_t charNum) { (void)charNum; return 0; }
  // Fills out with component number `component` (0-based); the default
  // leaves it alone.  False when there is no such component.
  virtual bool GetComponent(int32_t charNum, int32_t component, CompositeComponent* out) {
    (void)charNum, (void)component, (void)out;
    return false;
  }
};

class kip_composite_data_interface : public composite_data_interface {
 public:
  // Builds the look-up record of the font's composite characters.
  explicit kip_composite_data_interface(Obj font);
  ~kip_composite_data_interface() override;

  int32_t FindComposite(const char* glyphName) override;
  // -1 for a character that is not a composite.
  int32_t CountComponents(int32_t charNum) override;
  bool GetComponent(int32_t charNum, int32_t component, CompositeComponent* out) override;

 private:
  std::string GlyphName(int32_t charNum) const;
  [[maybe_unused]] Obj font_;
  Obj encoding_ = nullptr;
  Fixed em_ = 0;
  int32_t userEm_ = 1000;
  std::unordered_map<std::string, int32_t> byName_;
  std::unordered_map<int32_t, Obj> byCharNum_;
};

// Editor coordinates to font units: floor(x + 0.5) of the exact value, the
// editor's rounding (-2.6 -> -3, 2.5 -> 3).
int32_t SenderRound(double fontUnits);

// Sends the contours of one editor path (a CubicPath or a list of paths;
// components are not sent) into `sender`: each contour as move_to (open 1
// when the path is not closed), line_to and curve_to, then end_outline.
// Coordinates are converted from the path's 16.16 internal em `em` to the
// font's `userEm`.
void SendPathOutline(eng::bv2kip_transfer* sender, Obj path, int32_t userEm, Fixed em);

// One vertical kerning line of feature text: "   pos A V <0 0 0 -50>;\n".
void AddVerticalKernPair(std::string* text, const std::string& first, const std::string& second, int32_t value);
// Wraps lines in the vkrn feature, with the default language systems when
// there is no feature file of the font's own.
std::string VerticalKernFeature(const std::string& lines, bool hasFeatureFile);

}  // namespace kip
