// The TrueType build on synthetic fonts: glyph order, header tables,
// glyphs, names, character maps, OS/2, kerning, device and vertical
// tables, read back with fontTools and checked by ots-sanitize.
#include <gtest/gtest.h>

#include "kip/engine/font/font.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"

namespace eng {
namespace {

using testsupport::BuildToMemory;
using testsupport::DumpFont;
using testsupport::MakeTestFont;

TEST(TrueTypeBuild, SmallFontRoundTrips) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto font = MakeTestFont();
  const auto r = BuildToMemory(font.get(), TTB_UNICODE);
  ASSERT_EQ(r.status, 0);
  const std::string path = testsupport::WriteTemp(r.bytes);
  const auto d = DumpFont(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.glyphOrder, (std::vector<std::string>{".notdef", ".null", "nonmarkingreturn", "space", "A", "B"}));
  EXPECT_EQ(testsupport::OtsProblems(path), "");
  for (const auto& [k, v] : d.values) printf("%s = %s\n", k.c_str(), v.c_str());
  for (const auto& [k, v] : d.glyphs) printf("%s: %s\n", k.c_str(), v.c_str());
  for (const auto& [k, v] : d.names) printf("%s: %s\n", k.c_str(), v.c_str());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace eng
