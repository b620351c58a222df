// The layout step of the TrueType build: the feature file (the driver's
// work file, or a kern feature written here) compiled by the font
// development kit against the output glyph order; its GSUB, GPOS and GDEF
// become raw tables, usMaxContext the kit's.  The first compile starts
// before the glyph loop (StartLayoutStep) and runs beside it.
#include <algorithm>
#include <exception>
#include <memory>
#include <sstream>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

namespace {

// What the layout step does with the FONT's layout.
struct LayoutChoice {
  bool none = true;         // nothing to compile
  bool featureFile = false;  // the driver's feature file
  bool layout = false;       // the font's own layout features
  int32_t pairs = 0;         // kerning pairs a kern feature is made of
  bool carry = false;        // the source's own tables are tried first
};

LayoutChoice ChooseLayout(const BuildRun& run) {
  LayoutChoice c;
  if (run.spacer) return c;
  const TTF_BUILDER& b = *run.builder;
  FONT* font = run.font;
  c.featureFile = (run.options & TTB_FEATURE_FILE) != 0 && !b.featureFile.empty();
  c.layout = (run.options & TTB_LAYOUT) != 0 && font->HasLayoutData() != 0;
  // Without a feature file from the driver, a build asked for layout
  // compiles a kern feature of its own.
  c.pairs = (run.options & TTB_LAYOUT) != 0 && b.featureFile.empty() && !LayoutKernIsAsRead(font->layout.get())
                ? font->CountKerningPairs(0)
                : 0;
  c.none = !c.featureFile && !c.layout && c.pairs == 0;
  c.carry = !c.none && !c.featureFile && c.pairs == 0 && (run.options & TTB_LAYOUT) != 0 && HasSourceLayout(font);
  return c;
}

}  // namespace

// One compile of feature text by the kit, on a thread of its own.  The
// kit's process needs only the text and the glyph names, which are read
// from the FONT here, on the calling thread; so the step's first compile
// can start before the glyph loop and run while the glyphs are converted
// and hinted.  Its messages are held back and told by Finish, in the
// kit's order, so the report reads as if the compile ran at the step.
class LayoutCompile {
 public:
  LayoutCompile(FONT* font, const std::string& path, const std::vector<int32_t>& glyphList) : path_(path) {
    try {
      glyphs_ = KitLayoutGlyphsOf(font, path.c_str(), glyphList.data(), static_cast<int32_t>(glyphList.size()));
    } catch (const Error&) {
      refused_ = true;  // as a compile the kit refused
      return;
    }
    try {
      thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    } catch (const std::system_error&) {
      // No thread: Finish runs the compile itself.
    }
  }
  LayoutCompile(const LayoutCompile&) = delete;
  LayoutCompile& operator=(const LayoutCompile&) = delete;
  // Whether the compile runs on its own thread (until Finish joins it).
  bool Running() const { return thread_.joinable(); }
  // A compile nobody waits for (the build stopped before its layout step)
  // is abandoned: the thread's stop ends the kit's process.

  // Waits for the compile and tells its messages to the builder.  True
  // with the tables when the kit made them, false when it refused the
  // text; a cancel, or a failure other than the kit's, is thrown again.
  bool Finish(TTF_BUILDER& b, bool* overflow, std::vector<std::string>* errors, LayoutTableBytes* result,
              int32_t* maxContext) {
    if (refused_) {
      *overflow = false;
      errors->clear();
      return false;
    }
    if (thread_.joinable()) {
      thread_.join();
    } else if (!ran_) {
      Run(std::stop_token());
    }
    for (const auto& [level, text] : messages_) b.Message(level > 2 ? 2 : level, text);
    *overflow = overflow_;
    *errors = errors_;
    if (failure_) std::rethrow_exception(failure_);
    if (!made_) return false;
    *result = std::move(result_);
    *maxContext = maxContext_;
    return true;
  }

 private:
  static int Abandoned(void* stop, int32_t, intptr_t) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
  }
  void Run(std::stop_token stop) {
    ran_ = true;
    KitContext* context = nullptr;
    try {
      context = NewKitLayoutContext("", [this](const std::string&, int level, const std::string& text) {
        if (text.find("offset overflow") != std::string::npos) overflow_ = true;
        if (level >= 2) errors_.push_back(text);
        messages_.emplace_back(level, text);
      });
      GenerationProgress progress;
      progress.callback = &Abandoned;
      progress.context = &stop;
      SetKitProgress(context, progress);
      KitCompileLayoutGlyphs(context, glyphs_, path_.c_str(), &result_);
      maxContext_ = KitMaxContext(context);
      made_ = true;
    } catch (const Error& e) {
      if (e.code() == kErrCancelled) failure_ = std::current_exception();
    } catch (...) {
      failure_ = std::current_exception();
    }
    FreeKitLayoutContext(context);
  }

  const std::string path_;
  KitLayoutGlyphs glyphs_;
  bool refused_ = false, ran_ = false, made_ = false, overflow_ = false;
  std::vector<std::pair<int32_t, std::string>> messages_;
  std::vector<std::string> errors_;  // the error lines
  LayoutTableBytes result_;
  int32_t maxContext_ = 0;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: stopped and joined first
};

// The feature text the step compiles, with what was told on the way (the
// font's feature text's own report), and its first compile under way.
struct LayoutPlan {
  std::vector<std::pair<int32_t, std::string>> notes;
  GenerationWorkFolder work;  // a feature text made here, and the texts made again
  std::string path;           // empty: nothing to compile
  std::vector<int32_t> glyphList;
  std::unique_ptr<LayoutCompile> first;
  std::exception_ptr failure;  // the plan's own, thrown at the step
};

namespace {

std::shared_ptr<LayoutPlan> PlanLayout(BuildRun& run, const LayoutChoice& c) {
  TTF_BUILDER& b = *run.builder;
  FONT* font = run.font;
  auto plan = std::make_shared<LayoutPlan>();
  std::string path = b.featureFile;
  if (!c.featureFile) {
    // The font's own layout features and a kern feature of its pairs (the
    // pairs the user edits take the place of a stored kern feature), in a
    // work folder of this build.
    std::string text;
    GenerationReport report;
    if (c.layout) AppendLayoutFeatureText(font, &text, c.pairs > 0 ? "kern" : "", &report);
    if (c.pairs > 0) AppendKernFeature(font, &text, &report);
    if (!report.Empty()) plan->notes.emplace_back(1, report.Text());
    if (text.empty()) return plan;
    if (plan->work.Create() != 0) {
      plan->notes.emplace_back(1, "no work folder for the feature text: no GSUB or GPOS is written");
      return plan;
    }
    path = plan->work.PathFor("layout", ".~fea");
    if (!WriteWholeFile(path, text.data(), text.size())) return plan;
  }
  plan->path = path;
  plan->glyphList.assign(b.order.begin(), b.order.end());
  plan->glyphList.resize(static_cast<size_t>(run.totalGlyphs), -1);  // private-area glyphs: not nameable
  plan->first = std::make_unique<LayoutCompile>(font, plan->path, plan->glyphList);
  return plan;
}

}  // namespace

void StartLayoutStep(BuildRun& run) {
  const LayoutChoice c = ChooseLayout(run);
  // The source's own tables are carried at the step (their compile, when
  // they cannot be, runs there too).
  if (c.none || c.carry) return;
  try {
    run.layoutPlan = PlanLayout(run, c);
  } catch (...) {
    run.layoutPlan = std::make_shared<LayoutPlan>();
    run.layoutPlan->failure = std::current_exception();
  }
}

bool LayoutCompileRunsBeside(const BuildRun& run) {
  return run.layoutPlan != nullptr && run.layoutPlan->first != nullptr && run.layoutPlan->first->Running();
}

void BuildLayoutStep(BuildRun& run) {
  if (run.spacer) return;
  TTF_BUILDER& b = *run.builder;
  FONT* font = run.font;
  std::shared_ptr<LayoutPlan> plan = std::move(run.layoutPlan);
  if (plan == nullptr) {
    const LayoutChoice c = ChooseLayout(run);
    if (c.none) return;

    // The source's own tables where the layout model could not hold its
    // lookups: renumbered for this glyph order, in place of the feature text.
    if (c.carry) {
      std::vector<std::string> names(static_cast<size_t>(std::max(run.totalGlyphs, 0)));
      for (size_t i = 0; i < names.size() && i < b.order.size(); ++i) {
        GLYPH* glyph = b.order[i] >= 0 ? font->GetGlyph(b.order[i]) : nullptr;
        if (glyph != nullptr && glyph->GetName() != nullptr) names[i] = glyph->GetName();
      }
      LayoutTableBytes carried;
      if (CarrySourceLayout(font, names, &carried,
                            [&b](int level, const std::string& text) { b.Message(level, text); })) {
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
    plan = PlanLayout(run, c);
  }
  if (plan->failure) std::rethrow_exception(plan->failure);
  for (const auto& [level, text] : plan->notes) b.Message(level, text);
  if (plan->path.empty()) return;

  GenerationWorkFolder& work = plan->work;
  const std::string& path = plan->path;
  // One compile's outcome; false when the kit refused the text (its
  // messages are in the report).  A cancel ends the build.
  bool overflow = false;
  std::vector<std::string> errors;  // the error lines of the last compile
  auto compile = [&](LayoutCompile& c, LayoutTableBytes* result) {
    int32_t maxContext = 0;
    if (!c.Finish(b, &overflow, &errors, result, &maxContext)) return false;
    if (auto* os2 = dynamic_cast<OS2TABLE*>(run.ttf->OS2())) {
      os2->usMaxContext = static_cast<uint16_t>(maxContext);
      os2->status = kTTModified;
    }
    return true;
  };
  LayoutTableBytes result;
  std::string current;  // the text of the last compile, when it was made again
  try {
    bool made = compile(*plan->first, &result);
    plan->first.reset();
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
      LayoutCompile retry(font, again, plan->glyphList);
      made = compile(retry, &result);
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
