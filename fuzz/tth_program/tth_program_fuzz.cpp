// Fuzzes a stored visual hint program.  Bytes 0 and 1 give the em (0 is
// allowed) and byte 2 picks a size; the rest is the program.  It is loaded
// and checked against DejaVu Sans's "n" and a font with two zones and two
// stems, run at three sizes, normalised, ordered, saved and loaded again:
// the second load must keep every command.  The program is then compiled:
// its length stays within the cap and its stack depth is known.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tt_programs.h"
#include "kip/engine/hinting/tth_interpreter.h"
#include "kip/engine/memory.h"
#include "support/check.h"

namespace {

struct Pt {
  int16_t x, y;
  bool on;
};
// DejaVu Sans "n": one contour, advance 1298 of a 2048 em.
constexpr Pt kN[] = {{1124, 676, 1}, {1124, 0, 1},   {940, 0, 1},    {940, 670, 1}, {940, 829, 0},
                     {816, 987, 0},  {692, 987, 1},  {543, 987, 0},  {371, 797, 0}, {371, 633, 1},
                     {371, 0, 1},    {186, 0, 1},    {186, 1120, 1}, {371, 1120, 1}, {371, 946, 1},
                     {437, 1047, 0}, {616, 1147, 0}, {733, 1147, 1}, {926, 1147, 0}, {1124, 908, 0}};

std::unique_ptr<eng::GLYPH> MakeN() {
  auto g = std::make_unique<eng::GLYPH>(1);
  for (size_t i = 0; i < sizeof kN / sizeof kN[0]; ++i) {
    eng::SPOINT p(kN[i].x, kN[i].y);
    const int header = i == 0 ? eng::kNodeMove : (kN[i].on ? eng::kNodeLine : eng::kNodeOffCurve);
    eng::NODE n(1, header, &p);
    g->AppendNode(&n);
  }
  g->Metrics(0).x = 1298;
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const std::unique_ptr<eng::GLYPH> glyph = MakeN();
  eng::FONT font(1);
  font.info.unitsPerEm = static_cast<uint16_t>(data[0] << 8 | data[1]);
  eng::ZONE z;
  z.hint.position = 0;
  z.hint.width = 20;
  font.tt.bottomZones.Append(&z);
  z.hint.position = 1120;
  z.hint.width = 30;
  font.tt.topZones.Append(&z);
  eng::TTSTEM s(185, 2048);
  font.tt.stemsV.Append(&s);
  eng::TTSTEM t(160, 2048);
  font.tt.stemsH.Append(&t);
  font.tt.zoneDeltas.push_back({1, 12, 4});

  eng::TTH_INTERPRETER in;
  in.Attach(&font, glyph.get());
  in.LoadChecked(data + 3, static_cast<int32_t>(size - 3), 0);
  const int32_t sizes[3] = {data[2], 12, 255};
  for (int32_t ppem : sizes) in.Run(ppem, false);
  in.NormaliseDeltas();
  in.OrderCommands();
  in.Run(-1, true);
  int32_t length = 0;
  uint8_t* bytes = in.SaveProgram(&length);
  eng::TTH_INTERPRETER again;
  again.Attach(&font, glyph.get());
  again.LoadChecked(bytes, length, 0);
  kip::fuzzing::Check(again.commands.Count() == in.commands.Count());
  eng::MemFree(bytes);

  eng::TT_PROGRAMS programs;
  programs.Init({});
  programs.SetSource(&in);
  programs.BuildPrep(&font);
  if (programs.BuildGlyphProgram() == 0 && programs.GlyphProgram() != nullptr) {
    const std::vector<uint8_t>& code = programs.GlyphProgram()->Bytes();
    kip::fuzzing::Check(code.size() <= eng::kTtProgramCap);
    kip::fuzzing::Check(eng::TtProgramStackDepth(code, &programs.FontProgram()->Bytes()) >= 0);
  }
  return 0;
}
