/*
 * Checks the preference record: its defaults, copying, the preview size table and the process-wide
 * instance. A scoped override may change that instance, and leaving the scope must bring back both
 * plain fields and owned text.
 */
#include "kip/engine/engine_prefs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace eng {
namespace {

TEST(EnginePrefs, DefaultsOfTheSwitchesAndInterfaceSettings) {
  ENGINEPREFS p;
  EXPECT_EQ(p.closeDistance, 3);
  EXPECT_EQ(p.dropZeroKerning, 0);
  EXPECT_STREQ(p.defaultVendorId, "brvn");
  EXPECT_EQ(p.characterMapFlags, 22);
  EXPECT_EQ(p.glyphSortOrder, 1);
  const int32_t autohint[] = {60, 60, 20, 20, 250, 250};
  EXPECT_EQ(std::memcmp(p.autohintParameters, autohint, sizeof autohint), 0);
  EXPECT_STREQ(p.interfaceFonts[1].face, "Arial");
  EXPECT_EQ(p.interfaceFonts[1].size, 180);
  EXPECT_STREQ(p.fontSizeLists[0], "5-36, 38, 40, 42, 48");
  EXPECT_STREQ(p.smallSizeList, "8-24");
  EXPECT_STREQ(p.sampleText, "ABRaeg123");
  EXPECT_EQ(p.OwnedText(), nullptr);
}

TEST(EnginePrefs, AssignCopiesTheOwnedTextAndDropsAnEmptyOne) {
  ENGINEPREFS a;
  a.closeDistance = 9;
  a.SetOwnedText("kept");
  ENGINEPREFS b;
  b.Assign(a);
  EXPECT_EQ(b.closeDistance, 9);
  ASSERT_NE(b.OwnedText(), nullptr);
  // The pointers must differ because each record owns its text; a shared one would be lost when
  // the other record replaces it.
  EXPECT_NE(b.OwnedText(), a.OwnedText());
  EXPECT_STREQ(b.OwnedText(), "kept");
  a.SetOwnedText("");
  b.Assign(a);
  EXPECT_EQ(b.OwnedText(), nullptr);
  b.Assign(b);  // onto itself: unchanged
  EXPECT_EQ(b.closeDistance, 9);
}

TEST(EnginePrefs, PreviewSizes) {
  // The table starts at index -1, hence the i + 1. Both -1 and 7 lie outside the sizes and fall
  // back to 32.
  const int expected[] = {32, 16, 24, 32, 48, 64, 96, 128, 32};
  for (int i = -1; i <= 7; ++i) EXPECT_EQ(PreviewSizeForIndex(i), expected[i + 1]) << i;
}

TEST(EnginePrefs, OneProcessRecordAndAScopedOverrideThatRestoresIt) {
  StartEnginePreferences();
  // A repeated start must be harmless.
  StartEnginePreferences();
  ENGINEPREFS* first = &EnginePrefs();
  EXPECT_EQ(first, &EnginePrefs());
  const int before = EnginePrefs().dropZeroKerning;
  {
    ScopedEnginePrefs prefs;
    prefs->dropZeroKerning = 1 - before;
    prefs->SetOwnedText("while overridden");
    EXPECT_EQ(EnginePrefs().dropZeroKerning, 1 - before);
  }
  EXPECT_EQ(EnginePrefs().dropZeroKerning, before);
  // The text set inside the scope must not survive it.
  EXPECT_EQ(EnginePrefs().OwnedText(), nullptr);
}

}  // namespace
}  // namespace eng
