// Test support: a fixture command maker and a fixture compiler that stand
// in for the autohinter and the bytecode generator in generation tests.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/hinting/tth_build.h"

namespace eng::testsupport {

// Aligns the lowest and the highest outline point in y.
inline void AlignExtremesMaker(void*, TTH_INTERPRETER& in, GLYPH&) {
  const int n = in.PointCount() - 2;
  if (n <= 0) return;
  int low = 0, high = 0;
  for (int i = 0; i < n; ++i) {
    if (in.unhinted[static_cast<size_t>(i)].y < in.unhinted[static_cast<size_t>(low)].y) low = i;
    if (in.unhinted[static_cast<size_t>(i)].y > in.unhinted[static_cast<size_t>(high)].y) high = i;
  }
  in.Add(new TTH_COMMAND_ALIGNV(low, 0));
  if (high != low) in.Add(new TTH_COMMAND_ALIGNV(high, 0));
}

// Valid bytecode that records the program: PUSHB[1] kind, POP per command.
inline std::vector<uint8_t> KindBytecodeCompiler(void*, TTH_INTERPRETER& in, GLYPH&) {
  std::vector<uint8_t> code;
  for (int i = 0; i < in.commands.Count(); ++i) {
    code.push_back(0xB0);
    code.push_back(static_cast<uint8_t>((*in.commands.At(i))->kind));
    code.push_back(0x21);
  }
  return code;
}

// Installs both for a scope.
struct FixtureHintingScope {
  TthGenerationServices previous;
  FixtureHintingScope() {
    TthGenerationServices s;
    s.makeCommands = AlignExtremesMaker;
    s.compile = KindBytecodeCompiler;
    previous = InstallTthGenerationServices(s);
  }
  ~FixtureHintingScope() { InstallTthGenerationServices(previous); }
  FixtureHintingScope(const FixtureHintingScope&) = delete;
  FixtureHintingScope& operator=(const FixtureHintingScope&) = delete;
};

}  // namespace eng::testsupport
