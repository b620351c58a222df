// The column layouts the program's table dialogs start from: Kerning
// Assistance, Kerning Pairs and Metrics Assistance.  Each column is
// {identifier, kind, width, flag}; the dialog gives each its title later.
// A four-character identifier is a 32-bit value with its first character
// in the high byte.  Kinds are the table view's (kTableCellText 0, flag 1,
// list 3, number 4); a width is in pixels before the view's display
// scaling, -1 taking what the row leaves.
#pragma once

#include <cstdint>

namespace kip {

struct StartupColumn {
  int32_t id;
  int32_t kind;
  int32_t width;
  bool flag;
};

constexpr int32_t FourCharId(const char (&t)[5]) {
  return static_cast<int32_t>((uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
                              (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3])));
}

inline constexpr StartupColumn kKerningAssistanceColumns[] = {
    {FourCharId("glf1"), 0, 100, false},
    {FourCharId("flg1"), 1, 25, false},
    {FourCharId("glf2"), 0, 100, false},
    {FourCharId("flg2"), 1, 25, false},
};

inline constexpr StartupColumn kKerningPairsColumns[] = {
    {FourCharId("glf1"), 0, 50, true},
    {FourCharId("glf2"), 0, 50, true},
    {FourCharId("ofst"), 4, 50, true},
};

inline constexpr StartupColumn kMetricsAssistanceColumns[] = {
    {0, 0, 40, false}, {1, 1, 20, false}, {2, 1, 20, false}, {3, 1, 20, false}, {4, 0, 80, false},
    {5, 4, 40, false}, {6, 3, 35, false}, {7, 1, 35, false}, {8, 1, 26, false},
};

}  // namespace kip
