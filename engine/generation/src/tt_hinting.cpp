// The hinting of the TrueType build: master 0's TrueType zones and stems
// (made when missing) become the control values, font program and
// pre-program of engine/hinting's program set; every simple glyph with a
// visual program (or hint text, or to be autohinted) gets its compiled
// program, is written with exactly the interpreter's points, and its
// hinted advances at the device sizes go to hdmx and LTSH.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/processors.h"
#include "kip/engine/hinting/tt_programs.h"
#include "kip/engine/hinting/tth_build.h"
#include "kip/engine/truetype/device_tables.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/table_factory.h"
#include "kip/engine/truetype/ttf.h"
#include "tt_build_internal.h"

namespace eng {

struct BuildHinting {
  std::unique_ptr<TthBuildStep> step;
  TT_PROGRAMS programs;
  TthGenerationServices services;
  // What the step and the program set were made from (a hinting thread
  // makes its own from them).
  TthBuildOptions options;
  TtProgramSettings settings;
  int32_t hinted = 0;
  int32_t keptStack = 0;  // the kept maxStackElements (keep mode)
  // Hinted vertical extents in whole pixels {yMax, yMin} at 8 .. 255 ppem
  // of the glyphs VDMX measures whose programs move points in y.
  std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> boxes;
  std::set<std::string> parts;  // names of the glyphs composites refer to
};

const std::vector<std::pair<int32_t, int32_t>>* HintedBoxes(const BuildRun& run, int32_t output) {
  if (run.hint == nullptr) return nullptr;
  auto it = run.hint->boxes.find(output);
  return it == run.hint->boxes.end() ? nullptr : &it->second;
}

namespace {

std::string NameOf(const GLYPH* g, int32_t output) {
  const char* name = g != nullptr ? g->GetName() : nullptr;
  return name != nullptr && *name ? name : "glyph " + std::to_string(output);
}

uint16_t Limit(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }

// Master 0's zones and stems for the interpreter: TrueType zones rebuilt
// from the blue values when the font has none (derived first when it has
// no blue values either and autohinting is on); TrueType stems measured
// when there are none.
void PrepareZonesAndStems(BuildRun& run) {
  FONT* font = run.font;
  TTH_INTERPRETER probe;
  if (font->tt.topZones.Count() == 0 && font->tt.bottomZones.Count() == 0) {
    if (font->info.blueValueCount == 0 && run.autohint) {
      try {
        font->AutoAlignmentZones(0);
      } catch (const Error& e) {
        run.builder->Message(1, std::string("no alignment zones could be derived: ") + e.what());
      }
    }
    if (font->info.blueValueCount > 0) font->BuildAlignmentZones();
  }
  if (font->tt.stemsH.Count() == 0 && font->tt.stemsV.Count() == 0) {
    try {
      font->AutoStemSnaps(0, 6, 6, 0);
    } catch (const Error& e) {
      run.builder->Message(1, std::string("no stems could be derived: ") + e.what());
    }
  }
}

}  // namespace

void SetProgramTable(TTF* ttf, int32_t kind, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  ttf->RemoveTable(kind);
  TTF_TABLE* table = NewTable(kind, TableKindTag(kind), ttf, 0, 0, 0);
  if (table == nullptr) Throw(kErrNoMemory);
  if (ttf->AddTable(kind, table) == 0) {
    delete table;
    Throw(kErrNoMemory);
  }
  if (kind == kKindCvt) {
    std::vector<int16_t> values(bytes.size() / 2);
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<int16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    if (auto* cvt = dynamic_cast<cvtTABLE*>(table)) {
      cvt->SetValues(values.data(), static_cast<uint32_t>(values.size()));
    } else {
      table->SetRawData(bytes.data(), static_cast<uint32_t>(bytes.size() & ~size_t{1}));
    }
  } else {
    table->SetRawData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  table->status = kTTModified;
}

void SetUpHinting(BuildRun& run) {
  run.hint.reset();
  if (!run.hinting || !(run.visual || run.autohint)) return;
  TTF_BUILDER& builder = *run.builder;
  if (run.unitsPerEm != run.fontEm) {
    builder.Message(1, "TrueType hinting was left out: the TrueType em (" + std::to_string(run.unitsPerEm) +
                           ") differs from the font's (" + std::to_string(run.fontEm) + ")");
    return;
  }
  FONT* font = run.font;
  PrepareZonesAndStems(run);
  auto hint = std::make_shared<BuildHinting>();
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr || glyph->components == nullptr) continue;
    for (int i = 0; i < glyph->components->Count(); ++i) {
      const GLYPH* part = font->GetGlyph(glyph->components->At(i)->glyph);
      if (part != nullptr && part->GetName() != nullptr) hint->parts.insert(part->GetName());
    }
  }
  hint->services = InstalledTthGenerationServices();
  TthBuildOptions options;
  options.writeTextFolder = builder.hintOptions.writeTextFolder;
  options.useTextFolder = builder.hintOptions.useTextFolder;
  options.messages = builder.hintOptions.messages;
  options.makeCommands = hint->services.makeCommands;
  options.makerContext = hint->services.makerContext;
  hint->options = options;
  hint->step = std::make_unique<TthBuildStep>(font, std::move(options));

  const TTINFO& tt = font->tt;
  TtProgramSettings settings;
  settings.keep = run.keep && (!tt.programs[0].empty() || !tt.programs[1].empty() || !tt.programs[2].empty());
  if (settings.keep) {
    settings.prep = tt.programs[0];
    settings.fpgm = tt.programs[1];
    settings.cvt = tt.programs[2];
    settings.firstFunction = tt.headerInts[3];
  }
  settings.cutIn = tt.headValue1;
  settings.zoneCutoff = tt.headValue2 != 0 ? run.unitsPerEm / tt.headValue2 : 0;
  settings.maxPpem = tt.headValue3;
  settings.scanControl = tt.headValue4;
  settings.deltaBase = tt.lowestRecPpem;
  hint->settings = settings;
  TT_PROGRAMS& programs = hint->programs;
  programs.Init(settings);
  programs.SetSource(&hint->step->Interpreter());
  programs.BuildPrep(font);
  for (const std::string& note : programs.notes) builder.Message(1, note);

  SetProgramTable(run.ttf, kKindPrep, programs.Prep()->Bytes());
  SetProgramTable(run.ttf, kKindFpgm, programs.FontProgram()->Bytes());
  SetProgramTable(run.ttf, kKindCvt, programs.Cvt()->CopyBytes());
  if (auto* maxp = dynamic_cast<maxpTABLE*>(run.ttf->maxp())) {
    const bool kept = programs.Keep();
    maxp->maxZones = std::min<uint16_t>(2, std::max<uint16_t>(Limit(programs.maxZones), kept ? Limit(tt.headerInts[0]) : 0));
    maxp->maxTwilightPoints = kept ? Limit(tt.headerInts[1]) : 0;
    maxp->maxStorage = std::max<uint16_t>(Limit(programs.maxStorage), kept ? Limit(tt.headerInts[2]) : 0);
    maxp->maxFunctionDefs = Limit(programs.maxFunctionDefs);
    maxp->maxInstructionDefs = kept ? Limit(tt.headerInts[4]) : 0;
    hint->keptStack = kept ? tt.headerInts[5] : 0;
    maxp->maxStackElements = std::max<uint16_t>(Limit(programs.maxStackElements), Limit(hint->keptStack));
  }
  run.hint = hint;
}

void ReportUnhinted(BuildRun& run, int32_t output, const GLYPH* glyph, const std::string& why) {
  run.builder->Message(1, "TrueType hinting left out, " + why + " <" + NameOf(glyph, output) + ">");
}

bool CanGetProgram(const BuildRun& run, const GLYPH& glyph, bool visualProgram) {
  if (run.hint == nullptr) return false;
  if (visualProgram || run.hint->services.makeCommands != nullptr) return true;
  // Without an autohinter only a hint text file gives the glyph a program.
  const std::string& folder = run.hint->step->Options().useTextFolder;
  const char* name = glyph.GetName();
  struct stat st {};
  return !folder.empty() && name != nullptr && *name != 0 &&
         ::lstat((folder + "/" + HintTextFileName(name)).c_str(), &st) == 0;
}

namespace {

// The written TrueType points of b as a quadratic glyph (one node per
// point, each contour starting at its first point), with the source
// glyph's name, metrics and PostScript stems, made in g (a new one-master
// glyph): what the autohinter works on.  False when the points cannot be
// numbered as contours.
bool GlyphOfBuiltPoints(const GLYPH& source, const BuiltGlyph& b, GLYPH* g) {
  g->SetName(source.GetName(), 0);
  g->Metrics(0) = source.Metrics(0);
  g->ReserveNodes(static_cast<int>(std::min<size_t>(b.points.size(), 0xFFFF)));
  size_t start = 0;
  for (const uint16_t end : b.ends) {
    if (end < start || end >= b.points.size()) return false;
    // A contour must start on the curve to become a move node.
    if (!b.points[start].onCurve) return false;
    for (size_t i = start; i <= end; ++i) {
      const BuiltPoint& p = b.points[i];
      SPOINT pts[48];
      pts[0] = SPOINT(p.x, p.y);
      NODE node(1, i == start ? kNodeMove : (p.onCurve ? kNodeLine : kNodeOffCurve), pts);
      if (g->AppendNode(&node) == nullptr) return false;
    }
    start = static_cast<size_t>(end) + 1;
  }
  if (source.hints != nullptr && source.Masters() == 1) {
    g->hints = new GLYPHHINTS(1);
    g->hints->Assign(source.hints);
    // Links and the program name the source's nodes, not these points.
    g->hints->DropLinks();
    g->hints->ClearReplacement();
  }
  return true;
}

}  // namespace

struct HintWorkerState {
  std::unique_ptr<TthBuildStep> step;
  TT_PROGRAMS programs;
};

void HintWorkerStateDeleter::operator()(HintWorkerState* state) const { delete state; }

HintWorkerStatePtr MakeHintWorkerState(const BuildRun& run) {
  const BuildHinting& hint = *run.hint;
  HintWorkerStatePtr state(new HintWorkerState);
  // The same step and program set as the build's own (SetUpHinting): the
  // interpreter takes the FONT's zones and stems, the pre-program leaves
  // it the zone deltas it carries.  Its notes were reported already.
  state->step = std::make_unique<TthBuildStep>(run.font, hint.options);
  state->programs.Init(hint.settings);
  state->programs.SetSource(&state->step->Interpreter());
  state->programs.BuildPrep(run.font);
  return state;
}

void MergeHintWorkerState(BuildRun& run, const HintWorkerState& state) {
  TT_PROGRAMS& programs = run.hint->programs;
  programs.maxStackElements = std::max(programs.maxStackElements, state.programs.maxStackElements);
  programs.maxSizeOfInstructions = std::max(programs.maxSizeOfInstructions, state.programs.maxSizeOfInstructions);
}

int32_t HintThreadCount(const BuildRun& run) {
  if (run.hint == nullptr) return 0;
  const BuildHinting& hint = *run.hint;
  // Hint text is read and written per glyph, and a read one re-targets the
  // step's zones and stems for the glyphs after it; a test compiler may
  // keep state of its own.  Both stay on the calling thread.
  if (hint.services.compile != nullptr || !hint.options.writeTextFolder.empty() ||
      !hint.options.useTextFolder.empty())
    return 0;
  if (run.builder->glyphCount < 32) return 0;
  int32_t cpus = UsableProcessorCount();
  if (run.builder->hintThreads > 0) cpus = run.builder->hintThreads;
  // The calling thread hints too: the others are the processors but one,
  // and but one more while the layout compile's process runs beside the
  // loop, whose end the build waits for anyway.
  const int32_t others = std::clamp(cpus, 1, 8) - 1;
  return others > 2 && LayoutCompileRunsBeside(run) ? others - 1 : others;
}

void HintOnOwnState(const BuildRun& run, HintWorkerState* state, int32_t output, GLYPH* glyph, bool autohint,
                    const BuiltGlyph& b, HintOutcome* out) {
  const BuildHinting& hint = *run.hint;
  TthBuildStep& step = state != nullptr ? *state->step : *hint.step;
  TT_PROGRAMS& programs = state != nullptr ? state->programs : run.hint->programs;
  const std::string name = NameOf(glyph, output);
  auto unhinted = [&](const std::string& why) {
    out->messages.emplace_back(1, "TrueType hinting left out, " + why + " <" + NameOf(glyph, output) + ">");
  };
  try {
    // Autohinting works on the points as written; the outline stays theirs.
    // The glyph of those points lives here, not on the heap: one a glyph.
    std::optional<GLYPH> written;
    if (autohint) {
      written.emplace(1);
      if (!GlyphOfBuiltPoints(*glyph, b, &*written)) {
        unhinted("its TrueType points do not form contours the autohinter can number");
        return;
      }
      glyph = &*written;
    }
    if (!step.PrepareGlyph(glyph, autohint)) {
      if (!autohint) unhinted("its visual program has no command for its points");
      else if (hint.services.makeCommands == nullptr) unhinted("no TrueType autohinter is installed");
      else unhinted("the autohinter made no commands");
      return;
    }
    TTH_INTERPRETER& in = step.Interpreter();
    const int32_t n = in.PointCount() - 2;
    // The program's point numbers are the interpreter's: the glyph is
    // written with exactly its points.  Their contours must be the
    // outline's (a contour the interpreter leaves out breaks the numbers).
    // An autohinted glyph's points must be the ones already collected (b's):
    // they are compared in place and kept.  A visual program's glyph takes
    // the interpreter's points.
    std::vector<BuiltPoint> points;
    std::vector<uint16_t> ends;
    ends.reserve(b.ends.size());
    if (!autohint) points.reserve(static_cast<size_t>(std::max<int32_t>(n, 0)));
    bool same = autohint && static_cast<size_t>(std::max<int32_t>(n, 0)) == b.points.size();
    for (int32_t i = 0; i < n; ++i) {
      const TTH_POINT& p = in.base[static_cast<size_t>(i)];
      if ((p.flags & 0x10) && i > 0) ends.push_back(static_cast<uint16_t>(i - 1));
      const BuiltPoint q{p.x / 64, p.y / 64, (p.flags & 1) != 0};
      if (!autohint) {
        points.push_back(q);
      } else if (same) {
        const BuiltPoint& w = b.points[static_cast<size_t>(i)];
        same = w.x == q.x && w.y == q.y && w.onCurve == q.onCurve;
      }
    }
    if (n > 0) ends.push_back(static_cast<uint16_t>(n - 1));
    if (n <= 0 || n > 0xFFFF || ends.size() != b.ends.size() || (autohint && (ends != b.ends || !same))) {
      unhinted("its points differ from the hinted outline's (" + std::to_string(n) + " points in " +
               std::to_string(ends.size()) + " contours against " + std::to_string(b.points.size()) + " in " +
               std::to_string(b.ends.size()) + ")");
      return;
    }
    std::vector<uint8_t> code;
    if (hint.services.compile != nullptr) {
      code = hint.services.compile(hint.services.compilerContext, in, *glyph);
    } else {
      programs.SetSource(&in);
      if (programs.BuildGlyphProgram() != 0) {
        unhinted(programs.glyphProblem);
        return;
      }
      for (const std::string& note : programs.glyphNotes) out->messages.emplace_back(1, note + " <" + name + ">");
      if (programs.GlyphProgram() != nullptr) code = programs.GlyphProgram()->Bytes();
    }
    if (code.empty()) {
      unhinted("its program compiled to nothing");
      return;
    }
    out->hinted = true;
    out->replacePoints = !autohint;
    if (!autohint) out->points = std::move(points);
    out->ends = std::move(ends);
    out->code = std::move(code);
    out->state = in.HasYCommand() ? 3 : 2;

    // Hinted vertical extents for VDMX at every size it lists, for the
    // measured glyphs that move points in y.
    if (in.HasYCommand() && (run.font->tt.flags & kTtWriteVdmx) && !(run.options & TTB_NO_DEVICE_METRICS)) {
      // Every glyph of the codes VDMX measures (32 .. 255): a program can
      // move points far beyond the outline's box, so no nearness test
      // decides which boxes are run.
      // A part of a composite is measured too: the composite's hinted box
      // is made of its parts'.
      bool measured = hint.parts.count(name) > 0;
      for (int i = 0; i < glyph->GetUnicodeCount() && !measured; ++i) {
        const uint32_t u = glyph->GetUnicode(i);
        measured = run.symbol ? u >= 0xF020 && u <= 0xF0FF
                              : u <= 0xFFFF && Cp1252ToUnicodeIndex(static_cast<uint16_t>(u)) >= 32;
      }
      if (measured) {
        out->measured = true;
        out->box.reserve(248);
        for (int32_t ppem = 8; ppem <= 255; ++ppem) {
          const bool runs = programs.GlyphProgramsRun(ppem);
          in.Run(ppem, false);
          int32_t yMax = -0x7FFFFFFF, yMin = 0x7FFFFFFF;
          for (int32_t i = 0; i < n; ++i) {
            const int32_t y = runs ? in.current[static_cast<size_t>(i)].y : in.unhinted[static_cast<size_t>(i)].y;
            yMax = std::max(yMax, y);
            yMin = std::min(yMin, y);
          }
          out->box.emplace_back(yMax >= 0 ? (yMax + 63) / 64 : -(-yMax / 64),
                                yMin >= 0 ? yMin / 64 : -((-yMin + 63) / 64));
        }
      }
    }

    // Hinted advances at the device sizes, where the program moves a
    // phantom point: the hinted distance of the two, in whole pixels.
    // The pre-program switches glyph programs off below the delta base
    // (without kept programs) and above the maximum hinting size.
    if (!in.MovesPhantomPoint()) return;
    out->movesPhantom = true;
    const std::vector<uint8_t>& ppems = run.builder->devicePpems;
    out->widths.assign(ppems.size(), -1);
    for (size_t d = ppems.size(); d-- > 0;) {
      const int32_t ppem = ppems[d];
      if (!programs.GlyphProgramsRun(ppem)) continue;
      in.Run(ppem, false);
      if (!in.CanRun()) continue;
      const TTH_POINT& left = in.current[static_cast<size_t>(n)];
      const TTH_POINT& right = in.current[static_cast<size_t>(n) + 1];
      const int32_t distance = right.x - left.x;
      out->widths[d] = static_cast<int16_t>(std::clamp((distance + 32) >> 6, 0, 255));
    }
  } catch (...) {
    out->failure = std::current_exception();
  }
}

void ApplyHint(BuildRun& run, int32_t output, HintOutcome& out, BuiltGlyph* b) {
  for (const auto& [level, text] : out.messages) run.builder->Message(level, text);
  if (out.failure) std::rethrow_exception(out.failure);
  if (!out.hinted) return;
  if (out.replacePoints) b->points = std::move(out.points);
  b->ends = std::move(out.ends);
  b->instructions = std::move(out.code);
  run.hintState[static_cast<size_t>(output)] = out.state;
  ++run.hint->hinted;
  if (out.measured) run.hint->boxes[output] = std::move(out.box);
  // From the last device size to the first: the first size (in that
  // order) whose hinted advance is not the linear one sets the LTSH
  // threshold to it + 1.
  b->yPel = 1;
  if (!out.movesPhantom) return;
  const std::vector<uint8_t>& ppems = run.builder->devicePpems;
  for (size_t d = out.widths.size(); d-- > 0;) {
    if (out.widths[d] < 0) continue;
    const auto width = static_cast<uint8_t>(out.widths[d]);
    uint8_t& stored = run.deviceWidths[d][static_cast<size_t>(output)];
    if (width != stored) {
      if (b->yPel == 1) b->yPel = static_cast<uint8_t>(std::min(ppems[d] + 1, 255));
      run.nonLinearAdvances = true;
    }
    stored = width;
  }
}

void HintBuiltGlyph(BuildRun& run, int32_t output, GLYPH* glyph, bool autohint, BuiltGlyph* b) {
  HintOutcome out;
  HintOnOwnState(run, nullptr, output, glyph, autohint, *b, &out);
  ApplyHint(run, output, out, b);
}

void FinishHinting(BuildRun& run) {
  if (run.hint == nullptr) return;
  BuildHinting& hint = *run.hint;
  if (auto* maxp = dynamic_cast<maxpTABLE*>(run.ttf->maxp()))
    maxp->maxStackElements = std::max<uint16_t>(Limit(hint.programs.maxStackElements), Limit(hint.keptStack));
  run.builder->hintedGlyphs = hint.hinted;
  run.builder->Message(0, std::to_string(hint.hinted) + (hint.hinted == 1 ? " glyph was" : " glyphs were") +
                              " given TrueType instructions");
}

}  // namespace eng
