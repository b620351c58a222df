// The weights of multiple-master designs against FreeType: a 2-axis,
// 4-master Type 1 font (tests/data/two_axis_mm.txt, assembled by t1asm) is
// read by PSFontRead, whose multiple-master choice reads the design from
// the font dictionary; for a grid of design coordinates the weights equal
// FT_Get_MM_WeightVector after FT_Set_MM_Design_Coordinates within 2/65536.
// The first axis's map has two segments; inside the second (400 to 900,
// normalised 0.4 to 1) FreeType 2.13 leaves out the segment's start (650
// gives it 0.3, not 0.7), so there the weights are checked against the map
// itself.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <unistd.h>

#include <filesystem>
#include <string>

#include "kip/encodings/encodings.h"
#include "kip/model/model.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/mm_design.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/stream.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

TEST(MMDesignFreeType, WeightsEqualFreeTypes) {
  std::string t1asm;
  KIP_REQUIRE_TOOL(t1asm, "t1asm");
  InstallModelClasses();
  InitShippedEncodings();
  InstallPostScriptClasses();
  BuildStandardEncodingLiterals();
  InstallFontReadClasses();
  const fs::path temp = fs::temp_directory_path() / ("kip_mm_design_" + std::to_string(::getpid()));
  fs::create_directories(temp);
  const std::string pfa = (temp / "mm.pfa").string();
  testing::RunCommand(t1asm + " -a '" KIP_SOURCE_DIR "/postscript/tests/data/two_axis_mm.txt' '" + pfa + "'");
  // The reader asks for the design: the choice keeps it and answers master 2.
  static MMDesign design;
  static int asked = 0;
  PSReadChoices choices;
  choices.multipleMaster = [](Obj dict, int32_t masters, Fixed* weights) {
    ++asked;
    if (MMDesignRead(dict, &design) != 0 || design.masters != masters) return false;
    MMMasterWeights(masters, 2, weights);
    return true;
  };
  const PSReadChoices before = SetPSReadChoices(choices);
  const CaughtFailure caught = CatchFailure([&] {
    Obj stream = ObjectRetain(NewFileStreamForPath(pfa));
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    Obj font = PSFontRead(stream);
    (void)font;
    Send<sel::MStreamClose_t>(stream);
    ObjectRelease(stream);
  });
  SetPSReadChoices(before);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(design.masters, 4) << "read failure " << caught.code;
  ASSERT_EQ(design.axes, 2);
  EXPECT_EQ(design.rows[0].name, "Weight");

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, pfa.c_str(), 0, &face), 0);
  int compared = 0;
  for (int32_t weight : {100, 101, 250, 399, 400, 900}) {
    for (int32_t width : {300, 333, 500, 699, 700}) {
      FT_Long coords[2] = {weight, width};
      ASSERT_EQ(FT_Set_MM_Design_Coordinates(face, 2, coords), 0);
      FT_Fixed want[16] = {};
      FT_UInt n = 16;
      ASSERT_EQ(FT_Get_MM_WeightVector(face, &n, want), 0);
      ASSERT_EQ(n, 4u);
      const int32_t user[4] = {weight, width, 0, 0};
      Fixed got[16] = {};
      ASSERT_TRUE(MMDesignWeights(design, user, got));
      for (int m = 0; m < 4; ++m) {
        EXPECT_NEAR(got[m], want[m], 2) << "master " << m << " at " << weight << ", " << width;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 30);
  // The second segment: 650 is halfway from 0.4 to 1.0.
  const int32_t user[4] = {650, 300, 0, 0};
  Fixed got[16] = {};
  ASSERT_TRUE(MMDesignWeights(design, user, got));
  EXPECT_NEAR(got[0], DoubleToFixed(0.3), 2);
  EXPECT_NEAR(got[1], DoubleToFixed(0.7), 2);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  fs::remove_all(temp);
}

}  // namespace
}  // namespace kip
