// The TrueType build's hinting step for one font: per glyph, the visual
// program is taken from the glyph's hint text (when asked), from the
// glyph's stored program, or made by the command maker (autohinting), and
// written as hint text (when asked).  The TrueType build compiles the
// interpreter's program with its TT_PROGRAMS (tt_programs.h).
//
// The command maker is where the autohinter plugs in; without one glyphs
// to be autohinted get no program.  An installed compiler (tests) stands
// in for the program set.
//
// Hint text files live in one folder per font, "<base>.tthints/" beside it,
// named HintTextFileName(glyph name).  Problems (a file that cannot be
// read, is for another outline, or cannot be written) are reported through
// the message sink with the glyph's name as context; the build goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/engine/messages.h"

namespace eng {

class FONT;
class GLYPH;

// Fills the interpreter's command list for the bound glyph (at 48 ppem).
using TthCommandMaker = void (*)(void* context, TTH_INTERPRETER& interp, GLYPH& glyph);
// The instructions of the interpreter's program for the bound glyph.
using TthCompiler = std::vector<uint8_t> (*)(void* context, TTH_INTERPRETER& interp, GLYPH& glyph);

struct TthBuildOptions {
  std::string writeTextFolder;  // not empty: write each hinted glyph's hint text there
  std::string useTextFolder;    // not empty: a glyph's hint text there replaces its program
  TthCommandMaker makeCommands = nullptr;
  void* makerContext = nullptr;
  TthCompiler compile = nullptr;
  void* compilerContext = nullptr;
  EngineMessageSink messages;
};

// The command maker and compiler that TrueType generation uses: the
// autohinter installs its command maker once; tests install fixtures.  No
// maker: no programs are made for glyphs without one.  No compiler (the
// normal case): the build's program set compiles.
struct TthGenerationServices {
  TthCommandMaker makeCommands = nullptr;
  void* makerContext = nullptr;
  TthCompiler compile = nullptr;
  void* compilerContext = nullptr;
};
// Answers the previous services.
TthGenerationServices InstallTthGenerationServices(const TthGenerationServices& services);
TthGenerationServices InstalledTthGenerationServices();

// The hint text folder of a font file: the path without its extension,
// then ".tthints".
std::string HintTextFolder(const std::string& fontPath);

class TthBuildStep {
 public:
  TthBuildStep(FONT* font, TthBuildOptions options);

  // Binds the glyph and loads its program: from its hint text (when
  // asked), its stored program, or the command maker (autohint: the glyph
  // has no program of its own and may be autohinted); writes the hint text
  // (when asked).  True when the interpreter then holds commands.
  bool PrepareGlyph(GLYPH* glyph, bool autohint);
  // PrepareGlyph, then the installed compiler; answers its instructions
  // (none without a compiler).
  std::vector<uint8_t> HintGlyph(GLYPH* glyph, bool autohint);

  TTH_INTERPRETER& Interpreter() { return interp_; }
  const TthBuildOptions& Options() const { return options_; }

  int written = 0;   // hint text files written
  int used = 0;      // hint text files read and stored
  int problems = 0;  // reported problems

 private:
  void Report(const GLYPH& glyph, int level, const std::string& text);
  bool EnsureFolder();

  FONT* font_;
  TthBuildOptions options_;
  TTH_INTERPRETER interp_;
  int folderState_ = 0;  // 0 not checked, 1 ready, -1 refused
};

}  // namespace eng
