#include "kip/platform/text_format.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kip {
namespace {

TEST(FormatText, AgreesWithPrintfOnWellFormedDirectives) {
  char expect[256];
  std::snprintf(expect, sizeof expect, "%d|%5d|%-5d|%05d|%+d|%x|%#X|%o|%u|%.3d|%%", 42, -7, 3, -12, 9, 255, 255, 8,
                4000000000u, 7);
  EXPECT_EQ(FormatText("%d|%5d|%-5d|%05d|%+d|%x|%#X|%o|%u|%.3d|%%", {42, -7, 3, -12, 9, 255, 255, 8, 4000000000u, 7}),
            expect);
  std::snprintf(expect, sizeof expect, "%.2f|%8.3f|%e|%g|%g|%G|%-6s|%.2s|%c|%ld", 3.14159, -2.5, 12345.678, 0.0001,
                1e20, 1e-10, "ab", "xyz", 'Q', 123456789L);
  EXPECT_EQ(FormatText("%.2f|%8.3f|%e|%g|%g|%G|%-6s|%.2s|%c|%ld",
                       {3.14159, -2.5, 12345.678, 0.0001, 1e20, 1e-10, "ab", "xyz", 'Q', 123456789L}),
            expect);
}

TEST(FormatText, CannotReadPastItsArguments) {
  // A format from a table that asks for more than it is given.
  EXPECT_EQ(FormatText("%s and %s and %d%n", {"one"}), "one and  and %n");
  EXPECT_EQ(FormatText("Could not %@, because %@.", {"save the document", "the disk is full"}),
            "Could not save the document, because the disk is full.");
  EXPECT_EQ(FormatText("%@", {}), "");
  // A directive of the wrong type prints its argument's own form.
  EXPECT_EQ(FormatText("%d|%s|%f", {"text", 12, "x"}), "text|12|x");
  EXPECT_EQ(FormatText("%s", {static_cast<const char*>(nullptr)}), "(null)");
  // Huge widths are bounded, cut directives print as they stand.
  EXPECT_EQ(FormatText("%99999d", {1}).size(), 1024u);
  EXPECT_EQ(FormatText("50%", {}), "50%");
  EXPECT_EQ(FormatText("%5.", {}), "%5.");
  EXPECT_EQ(FormatText("%*d", {1, 2}), "%*d");
  EXPECT_EQ(FormatText("%c", {0x263A}), "\xE2\x98\xBA");
}

}  // namespace
}  // namespace kip
