// TT_PROGRAMS: the program set of one TrueType build (control values, font
// program, pre-program, maxp values) and the glyph programs compiled from
// an interpreter's visual hint commands.
#include <algorithm>
#include <cstdlib>

#include "kip/engine/font/font.h"
#include "kip/engine/hinting/tt_programs.h"
#include "kip/engine/hinting/tth_interpreter.h"

namespace eng {

namespace {

// Turns visual hint commands into TrueType bytecode, together with the shared tables and programs
// that bytecode leans on. Init creates the control values, font program and pre-program, either
// around the font's own bytes or empty; BuildPrep registers stems and zones as control values and
// writes the pre-program; BuildGlyphProgram then compiles one glyph at a time into glyph_. The
// Emit methods look up control value indexes that BuildPrep registers, so it has to run before
// glyphs are compiled. The max fields grow until the next Init resets them. keep_ can fall to
// false when the font's programs do not fit, so later steps test it and not the requested setting.
constexpr uint8_t kCall = 0x2B, kRcvt = 0x45, kIf = 0x58, kElse = 0x1B, kEif = 0x59, kSrp1 = 0x11, kSrp2 = 0x12,
                  kIp = 0x39, kNpushw = 0x41;

// The highest function number a font program defines (PUSHB/PUSHW n,
// FDEF), -1 when none.
int32_t HighestFunction(const std::vector<uint8_t>& fpgm) {
  int32_t highest = -1;
  // Adding 2 to i, instead of subtracting from size(), keeps programs shorter than three bytes
  // from wrapping the unsigned bound. The word form needs a fourth byte and tests for it
  // separately.
  for (size_t i = 0; i + 2 < fpgm.size(); ++i) {
    if (fpgm[i] == 0xB8 && i + 3 < fpgm.size() && fpgm[i + 3] == 0x2C)
      highest = std::max<int32_t>(highest, (fpgm[i + 1] << 8) | fpgm[i + 2]);
    else if (fpgm[i] == 0xB0 && fpgm[i + 2] == 0x2C)
      highest = std::max<int32_t>(highest, fpgm[i + 1]);
  }
  return highest;
}

}  // namespace

void TT_PROGRAMS::Init(const TtProgramSettings& settings) {
  notes.clear();
  deltaBase_ = std::clamp(settings.deltaBase, 0, 255);
  if (deltaBase_ != settings.deltaBase)
    notes.push_back("the delta base " + std::to_string(settings.deltaBase) + " lies outside 0 .. 255: " +
                    std::to_string(deltaBase_) + " is used");
  keep_ = settings.keep;
  // Generated functions are numbered from here, so the start is raised past any function found in
  // the kept program; a shared number would redefine that function.
  int32_t first = std::max(0, settings.firstFunction);
  if (keep_) {
    const int32_t defined = HighestFunction(settings.fpgm);
    if (defined + 1 > first) {
      notes.push_back("the kept font program defines function " + std::to_string(defined) +
                      " but states " + std::to_string(first) + " functions: the generated ones start at " +
                      std::to_string(defined + 1));
      first = defined + 1;
    }
    if (first + fLAST_Function > 0xFFFF) {
      notes.push_back("the kept font program leaves no function numbers for the generated ones: the font's programs are not kept");
      keep_ = false;
    } else if (settings.cvt.size() % 2 != 0) {
      notes.push_back("the kept control value table has an odd length: its last byte is dropped");
    }
  }
  // Whether the kept programs fit is known only once the generated code has been added to them.
  // The first pass may therefore clear keep_ and continue; the second then builds from empty
  // objects and always reaches the break.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (keep_) {
      cvt_ = std::make_unique<TT_CVT>(settings.cvt.data(), settings.cvt.size());
      // The pre-program is handed a pointer to this object, so the font program has to be created
      // first.
      fpgm_ = std::make_unique<TT_FONT_PROGRAM>(settings.fpgm.data(), settings.fpgm.size(), static_cast<uint16_t>(first));
      prep_ = std::make_unique<TT_PRE_PROGRAM>(settings.prep.data(), settings.prep.size(), fpgm_.get());
    } else {
      cvt_ = std::make_unique<TT_CVT>();
      fpgm_ = std::make_unique<TT_FONT_PROGRAM>();
      prep_ = std::make_unique<TT_PRE_PROGRAM>(fpgm_.get());
    }
    if (settings.zoneCutoff != 0) cvt_->SetZoneCutoff(settings.zoneCutoff & 0xFFFF);
    // The cut-in, scan control and delta base are set before Generate, which writes the font
    // program.
    fpgm_->cutIn = static_cast<uint16_t>(settings.cutIn);
    fpgm_->scanControl = settings.scanControl & 0xFFFF;
    fpgm_->deltaBase = deltaBase_;
    fpgm_->Generate();
    prep_->maxPpem = settings.maxPpem & 0xFFFF;
    // PUSHW words are signed, so a control value index above 0x7FFF could not be pushed as a
    // positive number.
    if (keep_ && (fpgm_->Overflowed() || prep_->Overflowed() || cvt_->Count() > 0x7FFF)) {
      notes.push_back("the kept programs leave no room for the generated ones: the font's programs are not kept");
      keep_ = false;
      continue;
    }
    break;
  }
  maxFunctionDefs = fpgm_->FunctionDefCount();
  // One zone means that no twilight zone is used.
  maxZones = 1;
  maxStorage = 0;
  maxSizeOfInstructions = 0;
  maxStackElements = 0;
  glyph_.reset();
  settings_ = settings;
}

// Only ever raises the maximum, so it covers the programs measured since Init. The font program's
// bytes are passed along with the program being measured.
void TT_PROGRAMS::RaiseStack(const std::vector<uint8_t>& program) {
  const int32_t depth = TtProgramStackDepth(program, &fpgm_->Bytes());
  if (depth > maxStackElements) maxStackElements = depth;
}

// Fills the control values and the pre-program in a fixed order, because the pre-program code
// refers to indexes assigned just before. Without an interpreter the stem and zone lists count as
// empty, and without a font no stem thresholds are added.
void TT_PROGRAMS::BuildPrep(const FONT* font) {
  if (fpgm_ == nullptr) Init(TtProgramSettings{});
  std::vector<TTH_STEM> none;
  const std::vector<TTH_STEM>& h = source_ != nullptr ? source_->stemsHFU : none;
  const std::vector<TTH_STEM>& v = source_ != nullptr ? source_->stemsVFU : none;
  // Horizontal stems go in before vertical ones: RoundStems receives one run of stems and nH as
  // the point where it divides.
  for (size_t i = 0; i < h.size(); ++i) cvt_->AddHStem(static_cast<int32_t>(i), h[i].width);
  for (size_t i = 0; i < v.size(); ++i) cvt_->AddVStem(static_cast<int32_t>(i), v[i].width);
  const int32_t nH = static_cast<int32_t>(h.size());
  if (keep_) prep_->SaveExisting();
  prep_->RoundStems(cvt_->firstStem, cvt_->stemCount, nH);
  if (font != nullptr) {
    auto thresholds = [&](const TTSTEM& s, int32_t t[6]) {
      t[0] = s.value;
      for (int k = 0; k < 5; ++k) t[k + 1] = s.thresholds[k];
    };
    // Bounded by both lists, since only stems taken from the interpreter were given a control
    // value above.
    for (int i = 0; i < font->tt.stemsV.Count() && static_cast<size_t>(i) < v.size(); ++i) {
      int32_t t[6];
      thresholds(*font->tt.stemsV.At(i), t);
      prep_->AddStemThresholds(true, cvt_->VStemIndex(i), t);
    }
    for (int i = 0; i < font->tt.stemsH.Count() && static_cast<size_t>(i) < h.size(); ++i) {
      int32_t t[6];
      thresholds(*font->tt.stemsH.At(i), t);
      prep_->AddStemThresholds(false, cvt_->HStemIndex(i), t);
    }
    prep_->StemPixelCalls();
  }
  int32_t rows = 0;
  if (source_ != nullptr) {
    const int32_t nBottom = static_cast<int32_t>(source_->bottomZonesFU.size());
    // Bottom zones take the first rows and top zones follow: with 2 bottom zones, top zone 0 is
    // row 2. Zone deltas name their zone by this row number.
    for (int32_t i = 0; i < nBottom; ++i) {
      const TTH_ZONE& z = source_->bottomZonesFU[static_cast<size_t>(i)];
      const int32_t p = cvt_->AddBottomZone(i, z.position, std::abs(z.height));
      prep_->SetZone(i, z.position, std::abs(z.height), p);
    }
    for (size_t i = 0; i < source_->topZonesFU.size(); ++i) {
      const TTH_ZONE& z = source_->topZonesFU[i];
      const int32_t p = cvt_->AddTopZone(static_cast<int32_t>(i), z.position, std::abs(z.height));
      prep_->SetZone(nBottom + static_cast<int32_t>(i), z.position, std::abs(z.height), p);
    }
    rows = cvt_->zoneCount;
  }
  prep_->RoundZones(cvt_->firstZone, cvt_->zoneCount, cvt_->ZoneCutoffIndex());
  if (source_ != nullptr) {
    int32_t dropped = 0;
    std::vector<TTH_ZONEDELTA> emitted;
    for (const TTH_ZONEDELTA& d : source_->zoneDeltas) {
      // The three delta instructions cover 16 sizes each, 48 in all: with a delta base of 9, sizes
      // 9 to 56 are usable.
      const bool usable = d.zone >= 0 && d.zone < rows && TtDeltaStepCode(d.step) >= 0 && d.size >= deltaBase_ &&
                          d.size <= deltaBase_ + 47 && d.size >= 1 && d.size <= 255;
      if (!usable) {
        ++dropped;
        continue;
      }
      prep_->AddZoneDelta(d.zone, d.size, d.step);
      emitted.push_back(d);
    }
    // The interpreter measures hinted points and boxes with the zones as
    // the pre-program leaves them: only the deltas it carries.
    source_->zoneDeltas = std::move(emitted);
    if (dropped > 0)
      notes.push_back(std::to_string(dropped) +
                      " zone deltas were left out (no such zone, a step outside ±1 .. 8, or a size outside the 48 sizes from the delta base)");
  }
  prep_->ZoneDeltas(deltaBase_);
  // The reset before a kept pre-program switches glyph programs back on,
  // so the maximum hinting size is applied after it: kept glyph programs
  // are switched off above it as the generated ones are.
  if (keep_) prep_->ResetState();
  prep_->MaxPpemControl();
  RaiseStack(prep_->Bytes());
  RaiseStack(fpgm_->Bytes());
  if (keep_) {
    prep_->AppendSaved();
    if (prep_->Overflowed()) {
      // The kept pre-program leaves no room after the generated code.
      notes.push_back("the kept pre-program leaves no room for the generated code: the font's programs are not kept");
      // Init overwrites settings_ and clears notes, so both are copied first. With keep off, the
      // nested BuildPrep cannot enter this branch again, so the recursion is one level deep.
      TtProgramSettings fresh = settings_;
      fresh.keep = false;
      std::vector<std::string> earlier = notes;
      Init(fresh);
      notes.insert(notes.begin(), earlier.begin(), earlier.end());
      BuildPrep(font);
    }
  }
}

// With no maximum, a delta base of 9 and no kept programs, size 8 gives false and 9 gives true.
// With a maximum of 50, size 8 gives true and 51 gives false.
bool TT_PROGRAMS::GlyphProgramsRun(int32_t ppem) const {
  const int32_t maxPpem = settings_.maxPpem & 0xFFFF;
  // The maximum hinting size switches glyph programs on at and below it,
  // off above it, overriding the set-up's switch-off below the delta base
  // and the reset before kept programs.
  if (maxPpem != 0) return ppem <= maxPpem;
  return keep_ || ppem >= deltaBase_;
}

// A kind outside 0 .. 4 leaves the rounding state as it was. Callers go back to state 1
// afterwards, so one command's rounding does not leak into the next.
void TT_PROGRAMS::SetRoundKind(int32_t kind) {
  static const int kStates[] = {1, 3, 4, 0, 2};
  if (kind >= 0 && kind <= 4) glyph_->SetRound(kStates[kind]);
}

void TT_PROGRAMS::EmitAlign(const TTH_COMMAND& c) {
  TT_PROGRAM& g = *glyph_;
  const int32_t p = c.points[0];
  if (c.kind == kTthAlignTop || c.kind == kTthAlignBottom) {
    g.SetVectors(0);
    const int32_t z = c.kind == kTthAlignTop ? cvt_->TopZoneIndex(c.points[1]) : cvt_->BottomZoneIndex(c.points[1]);
    if (z < 0) {
      // A zone without a control value: the point is rounded to the grid.
      g.Mdap(p, true);
      glyphNotes.push_back("point " + std::to_string(p) + " is aligned to a zone without a control value: it is rounded to the grid");
    } else if (cvt_->ZoneCutoffIndex() < 0) {
      g.Miap(z, p, true);
    } else {
      // The cutoff is read from the control value table when the glyph runs, so the choice can
      // differ by size: a nonzero value rounds the point to the grid, zero places it at the zone's
      // control value without further rounding.
      g.PushW({cvt_->ZoneCutoffIndex()});
      g.Emit(kRcvt);
      g.Emit(kIf);
      g.Mdap(p, true);
      g.Emit(kElse);
      g.Miap(z, p, false);
      g.Emit(kEif);
    }
    return;
  }
  g.SetVectors(c.kind == kTthAlignH ? 1 : 0);
  SetRoundKind(c.points[1]);
  // A negative rounding kind leaves the point where it is (MDAP[0]).
  g.Mdap(p, c.points[1] >= 0);
  g.SetRound(1);
}

// points holds the reference point, the moved point, the stem and a rounding kind. A stem that has
// no control value is treated like no stem, while -2 asks for a rounded distance.
void TT_PROGRAMS::EmitSingleLink(const TTH_COMMAND& c) {
  TT_PROGRAM& g = *glyph_;
  const bool x = c.kind == kTthSingleLinkH;
  g.SetVectors(x ? 1 : 0);
  const int32_t stem = c.points[2];
  // Links along x use vertical stems, because a vertical stem's width is measured horizontally.
  const int32_t cvt = stem >= 0 ? (x ? cvt_->VStemIndex(stem) : cvt_->HStemIndex(stem)) : -1;
  if (cvt != -1) {
    g.SetRp0(c.points[0]);
    g.Mirp(cvt, c.points[1], true, true, false);
  } else if (stem == -2) {
    g.Mdrp(c.points[0], c.points[1], true);
  } else {
    g.Mdrp(c.points[0], c.points[1], false);
    if (c.points[3] >= 0) {
      SetRoundKind(c.points[3]);
      g.Mdap(c.points[1], true);
      g.SetRound(1);
    }
  }
}

void TT_PROGRAMS::EmitDoubleLink(const TTH_COMMAND& c) {
  TT_PROGRAM& g = *glyph_;
  const bool x = c.kind == kTthDoubleLinkH;
  g.SetVectors(x ? 1 : 0);
  const int32_t stem = c.points[2];
  const int32_t d = stem >= 0 ? (x ? cvt_->VStemIndex(stem) : cvt_->HStemIndex(stem)) : -1;
  if (d == -1) {
    g.PushW({c.points[1], c.points[0], fpgm_->FunctionNumber(fLINK_Function)});
  } else {
    // The last word pushed is popped first: CALL takes the function number, leaving points[0] on
    // top, then the stem's control value index, then points[1].
    g.PushW({c.points[1], d, c.points[0], fpgm_->FunctionNumber(fSTEMLINK_Function)});
  }
  g.Emit(kCall);
  // -1 is no point number, so the reference point set before the call is not taken to survive it.
  g.SetRp0(-1);
}

void TT_PROGRAMS::EmitInterpolate(const TTH_COMMAND& c) {
  TT_PROGRAM& g = *glyph_;
  g.SetVectors(c.kind == kTthInterpolateH ? 1 : 0);
  // Popped in reverse: SRP1 takes points[2], SRP2 takes points[1], and IP moves points[0] between
  // them.
  g.PushW({c.points[0], c.points[1], c.points[2]});
  g.Emit(kSrp1);
  g.Emit(kSrp2);
  g.Emit(kIp);
  if (c.points[3] >= 0) {
    SetRoundKind(c.points[3]);
    g.Mdap(c.points[0], true);
    g.SetRound(1);
  }
}

// Writes one delta instruction for sizes lo .. hi, which must lie within a single 16-size window
// because lo alone selects the opcode. EmitDelta guarantees this by clipping.
void TT_PROGRAMS::EmitDeltaRun(int32_t point, int32_t code, int32_t lo, int32_t hi) {
  TT_PROGRAM& g = *glyph_;
  const int32_t b = deltaBase_;
  const int32_t n = hi - lo + 1;
  g.Emit(kNpushw);
  // Each size needs an argument and a point, and the pair count comes last: 16 sizes make 33
  // words.
  g.PutByte(2 * n + 1);
  for (int32_t s = lo; s <= hi; ++s) {
    // The high four bits hold the size's offset in its window, the low four the step code. With
    // base 9, size 27 is offset 18, so 2 in the second window: the argument is 32 + code and the
    // opcode 0x71.
    g.PutWord(((s - b) & 15) * 16 + code);
    g.PutWord(point);
  }
  g.PutWord(n);
  g.Emit(lo <= b + 15 ? 0x5D : lo <= b + 31 ? 0x71 : 0x72);
}

void TT_PROGRAMS::EmitDelta(const TTH_COMMAND& c) {
  TT_PROGRAM& g = *glyph_;
  const bool x = c.kind == kTthMiddleDeltaH || c.kind == kTthFinalDeltaH;
  const bool final = c.kind == kTthFinalDeltaH || c.kind == kTthFinalDeltaV;
  const int32_t code = TtDeltaStepCode(c.points[1]);
  if (code < 0) {
    glyphNotes.push_back("a delta of step " + std::to_string(c.points[1]) + " on point " + std::to_string(c.points[0]) +
                         " was left out (steps are ±1 .. 8)");
    return;
  }
  // A final delta moves its point after IUP has interpolated the untouched points. A middle delta
  // is emitted without it, so the later interpolation still sees the moved point.
  if (final) g.Iup();
  g.SetVectors(x ? 1 : 0);
  // Sizes outside 1 .. 255 are dropped before the three windows.
  const int32_t first = std::max(c.points[2], 1), last = std::min(c.points[3], 255);
  const int32_t b = deltaBase_;
  // With base 9 and sizes 20 .. 30, the first window gives 20 .. 24, the second 25 .. 30 and the
  // third nothing. Sizes below the base, or a reversed range, emit nothing.
  for (int w = 0; w < 3; ++w) {
    const int32_t lo = std::max(first, b + 16 * w), hi = std::min(last, b + 16 * w + 15);
    if (lo <= hi) EmitDeltaRun(c.points[0], code, lo, hi);
  }
}

void TT_PROGRAMS::EmitCommand(const TTH_COMMAND& c) {
  switch (c.kind) {
    case kTthAlignTop: case kTthAlignBottom: case kTthAlignH: case kTthAlignV:
      EmitAlign(c);
      break;
    case kTthSingleLinkH: case kTthSingleLinkV:
      EmitSingleLink(c);
      break;
    case kTthDoubleLinkH: case kTthDoubleLinkV:
      EmitDoubleLink(c);
      break;
    case kTthInterpolateH: case kTthInterpolateV:
      EmitInterpolate(c);
      break;
    case kTthMiddleDeltaH: case kTthMiddleDeltaV: case kTthFinalDeltaH: case kTthFinalDeltaV:
      EmitDelta(c);
      break;
    // Other kinds add no code and no note.
    default:
      break;
  }
}

// Returns 0 with glyph_ left null when there are no commands, 0 with a finished program on
// success, and -1 with glyphProblem set when the program is too long.
int TT_PROGRAMS::BuildGlyphProgram() {
  glyph_.reset();
  glyphProblem.clear();
  glyphNotes.clear();
  if (fpgm_ == nullptr) Init(TtProgramSettings{});
  if (source_ == nullptr || source_->commands.Count() == 0) return 0;
  glyph_ = std::make_unique<TT_PROGRAM>();
  // The set-up function is called ahead of the first command, and only when the font's own
  // programs are kept.
  if (keep_) {
    glyph_->PushW({fpgm_->FunctionNumber(fSETUP_Function)});
    glyph_->Emit(kCall);
  }
  for (int i = 0; i < source_->commands.Count(); ++i) {
    const TTH_COMMAND* c = *source_->commands.At(i);
    if (c != nullptr) EmitCommand(*c);
    // Stops early once the limit is passed; the check after the closing IUP also catches an
    // overflow caused by that last instruction.
    if (glyph_->Overflowed()) break;
  }
  glyph_->Iup();
  if (glyph_->Overflowed()) {
    glyphProblem = "its program would pass 65,535 bytes";
    glyph_.reset();
    return -1;
  }
  maxSizeOfInstructions = std::max<int32_t>(maxSizeOfInstructions, static_cast<int32_t>(glyph_->Length()));
  RaiseStack(glyph_->Bytes());
  return 0;
}

}  // namespace eng
