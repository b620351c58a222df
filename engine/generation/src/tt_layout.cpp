// The layout step of the TrueType build: the feature file (the driver's
// work file, or a kern feature written here) compiled by the font
// development kit against the output glyph order; its GSUB, GPOS and GDEF
// become raw tables, usMaxContext the kit's.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/ttf.h"
#include "kit_internal.h"
#include "tt_build_internal.h"

namespace eng {
namespace {

void AddRawTable(BuildRun& run, int32_t kind, const char* tag, const std::vector<uint8_t>& bytes) {
  const uint32_t value = (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
                         (uint32_t(uint8_t(tag[2])) << 8) | uint32_t(uint8_t(tag[3]));
  run.ttf->RemoveTable(kind);
  auto* table = new TTF_TABLE(value, run.ttf, 0, 0, 0);
  if (table->SetRawData(bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) {
    delete table;
    return;
  }
  table->status = kTTModified;
  if (run.ttf->AddTable(kind, table) == 0) {
    delete table;
    return;
  }
  run.generatedTables.emplace_back(tag);
}

}  // namespace

void CarrySourceTablesStep(BuildRun& run) {
  if (run.spacer) return;
  TTF_BUILDER& b = *run.builder;
  FONT* font = run.font;
  std::vector<std::string> names(static_cast<size_t>(std::max(run.totalGlyphs, 0)));
  for (size_t i = 0; i < names.size() && i < b.order.size(); ++i) {
    GLYPH* glyph = b.order[i] >= 0 ? font->GetGlyph(b.order[i]) : nullptr;
    if (glyph != nullptr && glyph->GetName() != nullptr) names[i] = glyph->GetName();
  }
  for (const auto& [tag, bytes] :
       CarrySourceTables(font, names, [&b](int level, const std::string& text) { b.Message(level, text); })) {
    const uint32_t value = (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
                           (uint32_t(uint8_t(tag[2])) << 8) | uint32_t(uint8_t(tag[3]));
    const int32_t kind = TableKindOfTag(value);
    if (kind >= 0) {
      AddRawTable(run, kind, tag.c_str(), bytes);
      continue;
    }
    auto* table = new TTF_TABLE(value, run.ttf, 0, 0, 0);
    if (table->SetRawData(bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) {
      delete table;
      continue;
    }
    table->status = kTTModified;
    if (run.ttf->AddChild(table) == 0) delete table;
  }
}

void BuildLayoutStep(BuildRun& run) {
  if (run.spacer) return;
  TTF_BUILDER& b = *run.builder;
  FONT* font = run.font;
  const bool featureFile = (run.options & TTB_FEATURE_FILE) != 0 && !b.featureFile.empty();
  const bool layout = (run.options & TTB_LAYOUT) != 0 && font->HasLayoutData() != 0;
  // Without a feature file from the driver, a build asked for layout
  // compiles a kern feature of its own.
  const int32_t pairs = (run.options & TTB_LAYOUT) != 0 && b.featureFile.empty() && !LayoutKernIsAsRead(font->layout.get())
                            ? font->CountKerningPairs(0)
                            : 0;
  if (!featureFile && !layout && pairs == 0) return;

  // The source's own tables where the layout model could not hold its
  // lookups: renumbered for this glyph order, in place of the feature text.
  if (!featureFile && pairs == 0 && (run.options & TTB_LAYOUT) != 0 && HasSourceLayout(font)) {
    std::vector<std::string> names(static_cast<size_t>(std::max(run.totalGlyphs, 0)));
    for (size_t i = 0; i < names.size() && i < b.order.size(); ++i) {
      GLYPH* glyph = b.order[i] >= 0 ? font->GetGlyph(b.order[i]) : nullptr;
      if (glyph != nullptr && glyph->GetName() != nullptr) names[i] = glyph->GetName();
    }
    LayoutTableBytes carried;
    if (CarrySourceLayout(font, names, &carried, [&b](int level, const std::string& text) { b.Message(level, text); })) {
      if (!carried.gsub.empty()) AddRawTable(run, kKindGSUB, "GSUB", carried.gsub);
      if (!carried.gpos.empty()) AddRawTable(run, kKindGPOS, "GPOS", carried.gpos);
      if (!carried.gdef.empty()) AddRawTable(run, kKindGDEF, "GDEF", carried.gdef);
      if (auto* os2 = dynamic_cast<OS2TABLE*>(run.ttf->OS2())) {
        os2->usMaxContext = static_cast<uint16_t>(carried.maxContext);
        os2->status = kTTModified;
      }
      if (!carried.gpos.empty() && carried.gsub.empty())
        AddRawTable(run, kKindGSUB, "GSUB", std::vector<uint8_t>(EMPTY_LAYOUT_TABLE, EMPTY_LAYOUT_TABLE + 16));
      return;
    }
  }

  GenerationWorkFolder work;
  std::string path = b.featureFile;
  if (!featureFile) {
    // The font's own layout features and a kern feature of its pairs (the
    // pairs the user edits take the place of a stored kern feature), in a
    // work folder of this build.
    std::string text;
    GenerationReport report;
    if (layout) AppendLayoutFeatureText(font, &text, pairs > 0 ? "kern" : "", &report);
    if (pairs > 0) AppendKernFeature(font, &text, &report);
    if (!report.Empty()) b.Message(1, report.Text());
    if (text.empty()) return;
    if (work.Create() != 0) {
      b.Message(1, "no work folder for the feature text: no GSUB or GPOS is written");
      return;
    }
    path = work.PathFor("layout", ".~fea");
    if (!WriteWholeFile(path, text.data(), text.size())) return;
  }

  std::vector<int32_t> glyphList(b.order.begin(), b.order.end());
  glyphList.resize(static_cast<size_t>(run.totalGlyphs), -1);  // private-area glyphs: not nameable
  // One compile of the text at `featurePath`; false when the kit refused
  // it (its messages are in the report).  A cancel ends the build.
  bool overflow = false;
  std::vector<std::string> errors;  // the error lines of the last compile
  auto compile = [&](const std::string& featurePath, LayoutTableBytes* result) {
    errors.clear();
    KitContext* context = nullptr;
    bool done = false;
    try {
      context = NewKitLayoutContext("", [&b, &overflow, &errors](const std::string&, int level, const std::string& text) {
        if (text.find("offset overflow") != std::string::npos) overflow = true;
        if (level >= 2) errors.push_back(text);
        b.Message(level > 2 ? 2 : level, text);
      });
      KitCompileLayoutTables(context, font, featurePath.c_str(), result, b.kitFlag, glyphList.data(),
                             static_cast<int32_t>(glyphList.size()));
      if (auto* os2 = dynamic_cast<OS2TABLE*>(run.ttf->OS2())) {
        os2->usMaxContext = static_cast<uint16_t>(KitMaxContext(context));
        os2->status = kTTModified;
      }
      done = true;
    } catch (const Error& e) {
      FreeKitLayoutContext(context);
      if (e.code() == kErrCancelled) throw;
      return false;
    }
    FreeKitLayoutContext(context);
    return done;
  };
  LayoutTableBytes result;
  std::string current;  // the text of the last compile, when it was made again
  try {
    bool made = compile(path, &result);
    if (!made) {
      std::vector<uint8_t> bytes;
      if (ReadWholeFile(path, &bytes)) current.assign(bytes.begin(), bytes.end());
      if (work.Path().empty() && work.Create() != 0) current.clear();
    }
    // Lookups whose subtables overflow 16-bit offsets go behind extension
    // lookups first, as the OpenType-CFF export does; then a feature the
    // compiler blames (by the line of its error or by its tag) is left out
    // alone, and the report names it.
    bool extended = false;
    for (int tries = 0; !made && !current.empty() && tries < 17; ++tries) {
      std::string note;
      if (overflow && !extended) {
        extended = true;
        current = NamedLookupsBehindExtension(current);
        note = "the layout lookups were made again behind extension lookups (offset overflow)";
      } else {
        std::string tag;
        for (auto it = errors.rbegin(); it != errors.rend() && tag.empty(); ++it) tag = RefusedFeatureTag(current, *it);
        if (tag.empty()) break;
        current = WithoutFeature(current, tag);
        note = "the feature compiler refused the feature '" + tag + "': it is left out";
      }
      const std::string again = work.PathFor("layout-" + std::to_string(tries), ".~fea");
      if (!WriteWholeFile(again, current.data(), current.size())) break;
      b.Message(extended && note.find("extension") != std::string::npos ? 0 : 1, note);
      overflow = false;
      made = compile(again, &result);
    }
    if (!made) {
      b.Message(1, "the layout features were refused by the feature compiler: the font has no GSUB or GPOS");
      if (run.progress != nullptr) run.progress(run.progressContext, 12, -10);
      return;
    }
  } catch (const Error&) {
    b.status = kTtBuildCancelled;
    return;
  }
  {
    // The language systems the font's own tables listed without features
    // (named in the text's prolog), which the compiler left out.
    std::vector<uint8_t> bytes;
    if (current.empty() && ReadWholeFile(path, &bytes)) current.assign(bytes.begin(), bytes.end());
    const std::vector<FeaturelessSystem> systems = FeaturelessSystemsOf(current);
    if (!systems.empty()) {
      AddFeaturelessSystems(&result.gsub, "GSUB", systems);
      AddFeaturelessSystems(&result.gpos, "GPOS", systems);
    }
  }
  if (!result.gsub.empty()) AddRawTable(run, kKindGSUB, "GSUB", result.gsub);
  if (!result.gpos.empty()) AddRawTable(run, kKindGPOS, "GPOS", result.gpos);
  // The glyph classes the compiler derived from the rules (marks of the
  // mark classes, ligatures): lookups that skip marks need them.
  if (!result.gdef.empty()) AddRawTable(run, kKindGDEF, "GDEF", result.gdef);
  if (!result.gpos.empty() && result.gsub.empty())
    AddRawTable(run, kKindGSUB, "GSUB", std::vector<uint8_t>(EMPTY_LAYOUT_TABLE, EMPTY_LAYOUT_TABLE + 16));
}

}  // namespace eng
