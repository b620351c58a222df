// The editor's font as an engine FONT: Kip2BVTransfer walks an OutlineFont
// and calls the transfer protocol on itself, so the engine's font builder
// (bv2kip_transfer_send) assembles the FONT that generation and export
// write.  Runs on the calling (UI) thread; scales with the font's own ems,
// never through the process-wide em pair.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/transfer_builder.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// The option record of a generation or export transfer.
struct TransferOptions {
  int32_t encodingRange = 0;      // 0, 1: codes 0..255; else every code of the encoding
  std::string targetPath;         // the file to be generated (names the feature work file)
  int32_t wantFeatureFile = 0;    // cleared when none results
  // With wantFeatureFile: the glyph-name feature file ("Generate OpenType
  // Layout code automatically") is the run's feature work file, in place
  // of the font's own layout.
  int32_t glyphNameLayout = 0;
  int32_t namesByUnicode = 0;     // a glyph with a Unicode value takes that value's standard name
  int32_t outputFormat = 0;       // 7: OpenType with PostScript outlines (font type 7)
  int32_t trueTypeOrder = 0;      // .notdef, NULL, CR and space first
  int32_t notdefSpaceFirst = 0;   // .notdef and space first (when trueTypeOrder is 0)
  int32_t verticalKerning = 0;    // the vertical-kerning preference: send vkrn feature text
  // A TrueType generation: a TrueType source's own programs and glyph
  // programs go on the FONT while the outlines they serve are unchanged
  // (source_hinting.h).
  int32_t trueTypeOutput = 0;
  // With trueTypeOutput: the run writes or uses TrueType hint text, which
  // asks for generated programs.
  int32_t trueTypeHintText = 0;
  // The glyph-name table of the engine FONT built (InitTransferOptions:
  // the bridge's standard table; null: none).
  const eng::NAMETABLE* nameTable = nullptr;
};

// True for a glyph name the feature-file grammar holds: 1 to 63
// characters, letters, digits, ".", "_" and "-" (not first), not starting
// with a digit.
bool IsFeatureGlyphName(const std::string& name);
void InitTransferOptions(TransferOptions* options);

class Kip2BVTransfer;
std::unique_ptr<Kip2BVTransfer> BuildKip2BVTransfer(Obj font, const TransferOptions& options);

class Kip2BVTransfer : public eng::bv2kip_transfer_send {
 public:
  explicit Kip2BVTransfer(const TransferOptions& options) : options_(options) {}
  // Removes the feature work file this transfer wrote.
  ~Kip2BVTransfer() override;
  // The feature work file written for this conversion (empty: none).
  const std::string& FeatureWorkFile() const { return workFile_; }
  const TransferOptions& Options() const { return options_; }
  // Glyph names left out of the feature text because the feature-file
  // grammar cannot hold them.
  const std::vector<std::string>& SkippedNames() const { return skippedNames_; }
  // Whether the FONT carries its source's own TrueType programs (the
  // build keeps them in place of generated ones).
  bool KeepsSourcePrograms() const { return keepsSourcePrograms_; }

 private:
  friend class EditorFontConverter;
  friend std::unique_ptr<Kip2BVTransfer> BuildKip2BVTransfer(Obj font, const TransferOptions& options);
  TransferOptions options_;
  std::vector<std::string> skippedNames_;
  std::string workFile_;
  bool keepsSourcePrograms_ = false;
};

// Converts the editor font into a new transfer holding the engine FONT
// (get_font; TakeFont hands it over).  The caller owns the transfer.  A
// failure during the conversion is raised and nothing is answered.
std::unique_ptr<Kip2BVTransfer> BuildKip2BVTransfer(Obj font, const TransferOptions& options);

// An editor value (16.16 in the font's internal em) in font units, floor(x
// + 0.5) of the exact value.
int32_t EditorToFontUnits(Fixed value, int32_t userEm, Fixed em);

}  // namespace kip
