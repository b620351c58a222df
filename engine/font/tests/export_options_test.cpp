// The export options: default bytes against a block written with
// fontTools' Type 1 integer encoding, round trips, truncated and unknown
// tags, and the copy to and from the engine preferences.
#include <gtest/gtest.h>

#include <sstream>

#include "font_oracles.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/export_options.h"

namespace eng {
namespace {

// Only the bytes up to Tell are returned, so the spare room of the 64-byte buffer never enters a
// comparison.
std::vector<uint8_t> Written(const EXPORTOPTIONS& o) {
  BYTESTREAM s;
  s.Allocate(64);
  s.SetGrowable(true);
  EXPECT_EQ(o.Write(&s), 1);
  return {s.Data(), s.Data() + s.Tell()};
}

TEST(ExportOptions, DefaultBlockEqualsTheTagOrderWrittenWithEncodeIntT1) {
  // The tag order and the defaults, written independently of the engine.
  const std::string script = R"(
from fontTools.misc.psCharStrings import encodeIntT1
order = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,114,15,115,16,17,18,19,20,21,22,23,24,25,26,27,28,29,
         30,44,51,31,32,33,42,34,35,36,47,37,38,39,40,41,43,45,46,38,48,50,49]
value = {1:1000, 2:-400, 3:30, 4:30, 5:10, 6:70, 7:70, 8:20, 9:20, 10:200, 11:200, 12:20000, 13:20000,
         14:100, 114:100, 15:100, 115:100, 16:0, 17:0, 18:1, 19:64, 20:0xFF07, 41:2,
         21:1, 22:1, 23:1, 24:1, 25:1, 26:1, 27:1, 28:1, 29:0, 30:0, 44:1, 51:0, 31:1, 32:0, 33:1,
         46:1, 42:1, 34:0, 35:1, 36:1, 47:0, 45:1, 38:1, 43:1, 37:1, 48:6, 49:-1, 50:2048, 39:2, 40:2}
out = bytearray()
for t in order:
    out.append(t)
    out += encodeIntT1(value[t])
out.append(100)
print(out.hex())
)";
  const std::string hex = testsupport::RunPython(script, {});
  ASSERT_FALSE(hex.empty()) << kip::testing::MissingText("fontTools", "python3-fonttools");
  std::string mine;
  // Lower-case pairs of digits match what Python's hex() prints, and the newline added in the
  // comparison is the one print appends. The third char of the buffer holds the terminator.
  for (uint8_t b : Written(EXPORTOPTIONS())) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    mine += two;
  }
  EXPECT_EQ(mine + "\n", hex);
}

TEST(ExportOptions, EveryFieldRoundTrips) {
  EXPORTOPTIONS o;
  // Each field gets a value of its own, so two fields exchanged on the way would show: field 1
  // gets -993, field 2 gets -1993, field 12 gets 12357. Field 12 is then overwritten through
  // SetRatio.
  for (int f = 1; f <= EXPORTOPTIONS::kFields; ++f) o.Set(f, f == 12 || f == 13 ? 12345 + f : -1000 * f + 7);
  o.SetRatio(12, 2.00004);
  const auto bytes = Written(o);
  BYTESTREAM in;
  in.Attach(bytes.data(), static_cast<int>(bytes.size()));
  EXPORTOPTIONS back;
  ASSERT_EQ(back.Parse(&in), 1);
  // The reference is what o kept, not what was passed to Set, because a 16-bit field may already
  // have cut the number.
  for (int f = 1; f <= EXPORTOPTIONS::kFields; ++f) EXPECT_EQ(back.Get(f), o.Get(f)) << "field " << f;
  EXPECT_DOUBLE_EQ(back.Ratio(12), 2.0);
  // 16-bit fields keep their low 16 bits, signed or not.
  EXPORTOPTIONS w;
  // 70000 - 65536 = 4464, which also fits a signed field; the -1 below reads back as 65535 because
  // field 20 is unsigned.
  w.Set(14, 70000);
  w.Set(20, -1);
  EXPECT_EQ(w.Get(14), static_cast<int16_t>(70000 & 0xFFFF));
  EXPECT_EQ(w.Get(20), 0xFFFF);
}

TEST(ExportOptions, BadStreams) {
  const auto full = Written(EXPORTOPTIONS());
  // In the Type 1 encoding one byte from 32 to 246 means that byte minus 139, so 139 + 5 is the
  // value 5, while 255 announces four more bytes. An unknown tag or tag 0 ends the block
  // successfully, and the tag 1 behind it is not read. A cut block gives 0 but keeps the values
  // already read, such as the 7.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    int32_t field1;
  } cases[] = {
      {"unknown tag 99 then tag 1", {99, 139, 1, 139 + 5, 100}, 1, 1000},
      {"tag 0 ends the block", {0, 139, 1, 139 + 5, 100}, 1, 1000},
      {"cut before the end tag", {1, 139 + 7}, 0, 7},
      {"cut inside a value", {1, 255, 0, 0}, 0, 1000},
      {"empty", {}, 0, 1000},
      {"cut after a tag", {1}, 0, 1000},
      {"whole block but the end tag", std::vector<uint8_t>(full.begin(), full.end() - 1), 0, 1000},
  };
  for (const Case& c : cases) {
    BYTESTREAM in;
    in.Attach(c.bytes.data(), static_cast<int>(c.bytes.size()));
    // Fresh options for each case, so a field 1 of 1000 means the default was left alone.
    EXPORTOPTIONS o;
    EXPECT_EQ(o.Parse(&in), c.result) << c.what;
    EXPECT_EQ(o.Get(1), c.field1) << c.what;
  }
}

TEST(ExportOptions, PreferencesRoundTripAndDefaults) {
  ScopedEnginePrefs prefs;
  EXPORTOPTIONS o;
  o.FromPreferences(*prefs);
  for (int f = 1; f <= EXPORTOPTIONS::kFields; ++f) EXPECT_EQ(o.Get(f), EXPORTOPTIONS::PreferenceDefault(f)) << f;
  // The preference defaults are not those of a new EXPORTOPTIONS: field 6 is 60 here and 70 in the
  // default block.
  EXPECT_EQ(o.Get(6), 60);
  EXPECT_EQ(o.Get(22), 0x3B07);
  EXPECT_EQ(o.CharacterMapFlags(), 22);
  EXPECT_EQ(o.CharacterMapCodePage(), -1);  // empty registry
  o.Set(3, 77);
  o.Set(47, 1);
  o.Set(49, 1);
  o.SetRatio(13, 1.5);
  o.ToPreferences(*prefs);
  EXPECT_EQ(prefs->generation.option[3], 77);
  EXPECT_EQ(prefs->windowsMetricsForBounds, 1);
  EXPECT_EQ(prefs->characterMapFlags, 1);
  EXPECT_EQ(prefs->codePageName[0], 0);
  EXPORTOPTIONS again;
  again.FromPreferences(*prefs);
  // Comparing with o, which holds both changed and unchanged fields, shows that ToPreferences
  // stores everything FromPreferences reads.
  for (int f = 1; f <= EXPORTOPTIONS::kFields; ++f) EXPECT_EQ(again.Get(f), o.Get(f)) << f;
}

}  // namespace
}  // namespace eng
