// The PostScript autohinting driver: zones and stems of a master prepared
// for the chosen hinter, the glyph handed over on its PostScript form and
// its outline put back afterwards.  Installed into engine/font (autohint
// runs and the hint-replacement builder) and the TrueType build.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "autohint_internal.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/autohint_hooks.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"
#include "kip/engine/hinting/tth_build.h"

namespace eng {

namespace {
int16_t Cut16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
}  // namespace

CAutoHint::CAutoHint(uint32_t flags, FONT* font) : flags_(flags), font_(font) {
  unitsPerEm_ = font != nullptr && font->info.unitsPerEm > 0 ? font->info.unitsPerEm : 1000;
  zoneLists_ = (flags & 0x10) == 0 && font != nullptr;
}

CAutoHint::~CAutoHint() {
  if (batch_ != nullptr) (sharedHelper != nullptr ? *sharedHelper : helper).ahead = nullptr;
}

void CAutoHint::SetMaster(int master) {
  if (zoneLists_ && master != master_ && font_ != nullptr) {
    zones_.clear();
    otherZones_.clear();
    stemsH_.clear();
    stemsV_.clear();
    builtInZones_ = FontHintZones(font_, master);
    const MASTERINFO& m = font_->masters.Get(std::clamp(master, 0, 15));
    for (int i = 0; i < std::min(font_->info.stemSnapHCount, 12); ++i) stemsH_.push_back(Cut16(m.stemSnapH[i]));
    for (int i = 0; i < std::min(font_->info.stemSnapVCount, 12); ++i) stemsV_.push_back(Cut16(m.stemSnapV[i]));
    for (int i = 0; i < std::clamp(font_->info.blueValueCount, 0, 14) / 2; ++i)
      zones_.push_back({Cut16(m.blueValues[2 * i]), Cut16(m.blueValues[2 * i + 1])});
    for (int i = 0; i < std::clamp(font_->info.otherBlueCount, 0, 10) / 2; ++i)
      otherZones_.push_back({Cut16(m.otherBlues[2 * i]), Cut16(m.otherBlues[2 * i + 1])});
  }
  master_ = master;
}

namespace {
// Planned glyphs whose requests are out ahead of the one being hinted.
constexpr size_t kPlanWindow = 1024;
}  // namespace

void CAutoHint::PlanAhead(std::vector<GLYPH*> glyphs, int master, int helpers) {
  PsautohintHelper& target = sharedHelper != nullptr ? *sharedHelper : helper;
  target.ahead = nullptr;
  // A batch without a plan was started ahead: it serves this plan unless
  // the plan asks for a number of helpers.
  if (!plan_.empty() || helpers > 0) batch_.reset();
  plan_.clear();
  planNext_ = planSent_ = planTrimmed_ = 0;
  // One glyph gains nothing from a batch.
  if ((flags_ & 3) != 1 || glyphs.size() < 2) {
    batch_.reset();
    return;
  }
  plan_ = std::move(glyphs);
  planMaster_ = master;
  planHelpers_ = helpers > 0 ? helpers : PsautohintHelperCount(plan_.size());
  SendAhead(kPlanWindow);
}

void CAutoHint::StartHelpersAhead(size_t glyphs) {
  if ((flags_ & 3) != 1 || glyphs < 2 || batch_ != nullptr) return;
  // No request goes to the batch before a plan: `ahead` stays unset, so a
  // glyph hinted before it asks the helper itself.
  batch_ = std::make_unique<PsautohintBatch>(sharedHelper != nullptr ? *sharedHelper : helper,
                                             PsautohintHelperCount(glyphs));
}

bool CAutoHint::Request(int master, const GLYPH* glyph, std::string* fontInfo, std::string* outline) {
  // As AutohintGlyph: mode 1, a glyph psautohint is made for, on its
  // PostScript form, with at least one path element.
  if (glyph == nullptr || (flags_ & 3) != 1 || glyph->Count() > kPsautohintNodeLimit) return false;
  if (master >= 0) SetMaster(std::max(0, std::min(glyph->Masters() - 1, master)));
  const int m = std::max(0, std::min(glyph->Masters() - 1, master_));
  std::unique_ptr<GLYPH> copy;
  const GLYPH* form = PostScriptForm(glyph, m, &copy);
  if (form == nullptr) return false;
  std::vector<int32_t> nodes;
  const std::string name = glyph->GetName() != nullptr && *glyph->GetName() ? glyph->GetName() : "glyph";
  *outline = PsautohintPath(form, std::max(0, std::min(form->Masters() - 1, m)), name, &nodes);
  if (nodes.empty()) return false;
  if (fontInfo->empty()) *fontInfo = Color(0).FontInfoText();
  return true;
}

CAutoColor& CAutoHint::Color(uint32_t library) {
  // One bridge while the master (so the zones and stems), the library
  // flags and the helper stay; its counts are the glyph's own.
  PsautohintHelper* target = sharedHelper != nullptr ? sharedHelper : &helper;
  if (color_ == nullptr || colorMaster_ != master_ || colorLibrary_ != library || colorHelper_ != target) {
    color_ = std::make_unique<CAutoColor>(
        reinterpret_cast<const int16_t(*)[2]>(zones_.data()), static_cast<int>(zones_.size()),
        reinterpret_cast<const int16_t(*)[2]>(otherZones_.data()), static_cast<int>(otherZones_.size()), stemsH_.data(),
        static_cast<int>(stemsH_.size()), stemsV_.data(), static_cast<int>(stemsV_.size()), unitsPerEm_, library, target);
    colorMaster_ = master_;
    colorLibrary_ = library;
    colorHelper_ = target;
  }
  color_->why.clear();
  color_->recordsDropped = 0;
  return *color_;
}

void CAutoHint::SendAhead(size_t upTo) {
  upTo = std::min(upTo, plan_.size());
  if (planSent_ >= upTo) return;
  PsautohintHelper& target = sharedHelper != nullptr ? *sharedHelper : helper;
  if (batch_ == nullptr) batch_ = std::make_unique<PsautohintBatch>(target, planHelpers_);
  target.ahead = batch_.get();
  // The font information is the master's (one master for the plan).
  std::string fontInfo, outline;
  for (; planSent_ < upTo; ++planSent_)
    if (Request(planMaster_, plan_[planSent_], &fontInfo, &outline)) batch_->Add(fontInfo, outline);
  // Requests for glyphs the caller passed by are dropped now and then.
  if (planSent_ / kPlanWindow != planTrimmed_) {
    planTrimmed_ = planSent_ / kPlanWindow;
    batch_->Trim(2 * kPlanWindow);
  }
}

int CAutoHint::AutohintGlyph(int master, GLYPH* glyph) {
  if (glyph == nullptr) return -1;
  if (planNext_ < plan_.size() && plan_[planNext_] == glyph) {
    ++planNext_;
    SendAhead(planNext_ + kPlanWindow);
  }
  const int result = HintOne(master, glyph);
  if (!plan_.empty() && planNext_ == plan_.size()) {
    // The plan is done: its helpers end.
    (sharedHelper != nullptr ? *sharedHelper : helper).ahead = nullptr;
    batch_.reset();
    plan_.clear();
    planNext_ = planSent_ = 0;
  }
  return result;
}

int CAutoHint::HintOne(int master, GLYPH* glyph) {
  if (master >= 0) SetMaster(std::max(0, std::min(glyph->Masters() - 1, master)));
  const int m = std::max(0, std::min(glyph->Masters() - 1, master_));
  const int mode = static_cast<int>(flags_ & 3);
  const AUTOHINTPARAMS params = AUTOHINTPARAMS::FromFont(font_);
  // The built-in hinter's answer goes back: a glyph it leaves unhinted is
  // the caller's to report.
  const auto builtIn = [&]() {
    return AutoHintGlyphStems(glyph, m, builtInZones_.data(), static_cast<int>(builtInZones_.size()), unitsPerEm_,
                              params);
  };
  if (mode == 0) {
    glyph->BuildIndex();
    return builtIn();
  }
  if (mode != 1) return -1;
  if (glyph->Count() > kPsautohintNodeLimit) {
    // Larger than any glyph psautohint is made for: the built-in hinter's
    // own limit decides.
    return builtIn();
  }
  uint32_t library = 0;
  if ((flags_ & 0x20) != 0) library |= 1;
  if (EnginePrefs().replaceExistingHints == 0) library |= 2;
  CAutoColor& color = Color(library);
  const int result = HintOnPostScriptForm(glyph, m, [&](GLYPH* work) { return color.Run(m, work); });
  if (color.recordsDropped > 0 && report)
    report(1, "psautohint gave \"" + std::string(glyph->GetName() ? glyph->GetName() : "") + "\" more than " +
                  std::to_string(kMaxHintRecords) + " hint records: the first " + std::to_string(kMaxHintRecords) +
                  " were kept");
  if (result != 0) {
    // The helper could not hint the glyph: the built-in hinter takes over.
    ++fellBack;
    if (report && !reported_) {
      report(1, "psautohint could not hint \"" + std::string(glyph->GetName() ? glyph->GetName() : "") + "\" (" +
                    color.why + "): the built-in hinter hints it and every further glyph psautohint fails");
      reported_ = true;
    }
    return builtIn();
  }
  glyph->UpdateHintStatus();
  return 0;
}

CKipAutohint::CKipAutohint(uint32_t flags, const AUTOHINTREQUEST& request) : CAutoHint(flags, nullptr) {
  master_ = 0;
  unitsPerEm_ = request.unitsPerEm > 0 ? request.unitsPerEm : 1000;
  for (size_t i = 0; i < request.stemSnapH.size() && i < 12; ++i) stemsH_.push_back(Cut16(request.stemSnapH[i]));
  for (size_t i = 0; i < request.stemSnapV.size() && i < 12; ++i) stemsV_.push_back(Cut16(request.stemSnapV[i]));
  for (const auto& [lo, hi] : request.blueValues) zones_.push_back({Cut16(lo), Cut16(hi)});
  for (const auto& [lo, hi] : request.otherBlues) otherZones_.push_back({Cut16(lo), Cut16(hi)});
  // The built-in hinter's zones from the same pairs: the first a bottom
  // zone, the others tops; other blues bottoms.
  for (size_t i = 0; i < zones_.size() && builtInZones_.size() < 28; ++i) {
    const int32_t lo = std::min(zones_[i][0], zones_[i][1]), hi = std::max(zones_[i][0], zones_[i][1]);
    builtInZones_.push_back(i == 0 ? HINTZONE{Cut16(lo), Cut16(std::max(1, hi - lo))} : HINTZONE{Cut16(hi), Cut16(lo - hi)});
  }
  for (size_t i = 0; i < otherZones_.size() && builtInZones_.size() < 28; ++i) {
    const int32_t lo = std::min(otherZones_[i][0], otherZones_[i][1]), hi = std::max(otherZones_[i][0], otherZones_[i][1]);
    builtInZones_.push_back(HINTZONE{Cut16(lo), Cut16(std::max(1, hi - lo))});
  }
}

uint32_t PreferredAutohintFlags() { return EnginePrefs().autohintMethod == 0 ? 12u : 13u; }

namespace {

// One autohint pass over a font: one driver, so one helper process.
class DriverRun final : public GlyphAutoHintRun {
 public:
  DriverRun(FONT* font, AutoHintRunReport report) : driver_(PreferredAutohintFlags(), font) {
    driver_.report = std::move(report);
  }
  int HintGlyph(GLYPH* glyph, int master, const int32_t*) override { return driver_.AutohintGlyph(master, glyph); }
  void Plan(std::vector<GLYPH*> glyphs, int master) override { driver_.PlanAhead(std::move(glyphs), master); }
  void StartAhead(int glyphs) override { driver_.StartHelpersAhead(static_cast<size_t>(std::max(glyphs, 0))); }

 private:
  CAutoHint driver_;
};

std::unique_ptr<GlyphAutoHintRun> MakeRun(FONT* font, AutoHintRunReport report) {
  return std::make_unique<DriverRun>(font, std::move(report));
}

}  // namespace

void TthAutohintCommands(void* context, TTH_INTERPRETER& interp, GLYPH& glyph);

void InstallAutohinting() {
  SetGlyphAutoHintRunFactory(&MakeRun);
  SetFixHintOverlapsHook(&FixHintOverlaps);
  TthGenerationServices services = InstalledTthGenerationServices();
  services.makeCommands = &TthAutohintCommands;
  services.makerContext = nullptr;
  InstallTthGenerationServices(services);
}

}  // namespace eng
