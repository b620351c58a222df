// OT_LAYOUT: the OpenType layout data of a font, as the font model and the
// layers below the layout library see it.
//
// The layout model itself (`OT_DATA`: scripts, features, lookups, classes,
// feature texts) lives in engine/opentype, above this library.  A `FONT`
// holds its layout through this interface; engine/opentype implements it
// and installs a factory at engine start-up (`SetLayoutFactory`), so that
// code here and in the transfer can make layout data without reaching up.
// Operations whose implementation has not been built yet throw
// `Error(kErrNotAvailable)` (10009).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class FONT;

class OT_LAYOUT {
 public:
  virtual ~OT_LAYOUT();

  // 1 when the layout holds feature infos or a prolog text, else 0.
  virtual int HasLayoutData() const = 0;
  // The feature infos: one feature each, as feature-file text.
  virtual int FeatureInfoCount() const = 0;
  // The tag (four characters and a zero) and text of feature info i;
  // "" and null outside the list.
  virtual std::string FeatureInfoTag(int i) const = 0;
  virtual const char* FeatureInfoText(int i) const = 0;
  // Appends a feature info with that tag and feature-file text.
  virtual void AddFeatureInfo(const char* tag, const char* text) = 0;
  // The text stated before the features (language systems and class
  // definitions of an imported font), null when there is none; the
  // transfer carries it as the feature text of the empty tag.
  virtual const char* PrologText() const { return nullptr; }
  virtual void SetPrologText(const char* /*text*/) {}
  // Empties this layout and copies other's feature infos and texts (the
  // texts alone: no scripts, features or lookups).  Other null: nothing.
  virtual void CopyFeatureTexts(const OT_LAYOUT* other) = 0;
  // Appends the whole feature-file text to out: the class definitions, then
  // every feature whose tag differs from skipTag ("" writes every feature).
  virtual void WriteFeatureText(std::string* out, const char* skipTag) = 0;
  // Parses feature-file text into this layout; 0 on success, else a code.
  virtual int ParseFeatureText(const char* text, size_t length) = 0;
  // The naming pass: gives names to glyphs that the lookups produce.
  virtual void GenerateGlyphNames(FONT* font, void (*progress)(int, int)) = 0;
};

// The first line of a "kern" feature text that holds the font's kerning as
// it was read (the editor sends it so while the pairs are unchanged):
// generation then keeps that feature, classes and all, in place of a kern
// feature made from the pairs.
inline constexpr char kKerningAsReadMark[] = "# kerning as read\n";
// Whether layout holds such a "kern" feature.
bool LayoutKernIsAsRead(const OT_LAYOUT* layout);
// A line of the layout prolog of a font read with GPOS kerning and no 'kern'
// table.  While its kerning is as read, generation writes no 'kern' table
// either: a shaper applies one to every script whose GPOS has no 'kern'
// feature, where the font itself kerns nothing.
inline constexpr char kNoKernTableMark[] = "# no 'kern' table beside GPOS\n";
bool LayoutWantsNoKernTable(const OT_LAYOUT* layout);
// A line of the layout prolog per language system a GSUB or GPOS of the
// font read lists with no feature ("# no features: GPOS hebr dflt"): a shaper
// then applies none of that table to the script, where a compiler leaves
// the script out and the shaper falls back on the default script's features.
inline constexpr char kFeaturelessSystemMark[] = "# no features: ";
struct FeaturelessSystem {
  std::string table, script, language;  // "GPOS", "hebr", "dflt" (tags without their padding)
};
// Those a feature text names in such lines.
std::vector<FeaturelessSystem> FeaturelessSystemsOf(const std::string& featureText);
// The most kerning pairs an import keeps in the glyphs: a font read with
// more holds this many, and its full kerning lives only in its kern
// feature.
inline constexpr int kReadKerningPairLimit = 65535;

using LayoutFactory = std::unique_ptr<OT_LAYOUT> (*)();

// Installs the factory of layout data (engine start-up; the layout library
// calls it).  Null removes it.  Answers the previous one.
LayoutFactory SetLayoutFactory(LayoutFactory factory);
// New, empty layout data from the installed factory; throws
// Error(kErrNotAvailable) when no factory is installed.
std::unique_ptr<OT_LAYOUT> NewLayoutData();

}  // namespace eng
