// Weight and width classes.
#include "kip/engine/font/weight_width.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

namespace eng {

namespace {

// Converts font weight and width names to numbers and back through two fixed tables. A weight has
// both a class, such as 400, and a position in kWeights, and a class is named by way of its
// position; a width's class is itself its position in kWidths. Name lookups ignore case, and
// unrecognised input gets a fallback that depends on the function: -1, 400, 5, "Normal" or
// nullptr.
struct WeightEntry {
  const char* name;
  int weightClass;
};

// Row order matters: WeightIndexForClass returns fixed positions, such as 7 for Normal and 13 for
// Bold, so inserting or moving a row changes the names it leads to.
constexpr WeightEntry kWeights[kWeightTableSize] = {
    {"Thin", 100},      {"UltraLight", 200}, {"ExtraLight", 200}, {"Light", 300},     {"Book", 400},
    {"Regular", 400},   {"Plain", 400},      {"Normal", 400},     {"Roman", 400},     {"Medium", 500},
    {"Demi", 600},      {"DemiBold", 600},   {"SemiBold", 600},   {"Bold", 700},      {"ExtraBold", 800},
    {"Heavy", 900},     {"Heavyface", 900},  {"Black", 900},      {"Ultra", 900},     {"UltraBlack", 900},
    {"Fat", 1000},      {"ExtraBlack", 1000}, {"Obese", 1000},    {"All", 400}};

constexpr const char* kWidths[kWidthTableSize] = {
    "All",    "Ultra-condensed", "Extra-condensed", "Condensed",      "Semi-condensed",
    "Normal", "Semi-expanded",   "Expanded",        "Extra-expanded", "Ultra-expanded"};

bool AllOrAny(const char* name) { return strncasecmp(name, "all", 3) == 0 || strncasecmp(name, "any", 3) == 0; }

std::string Lower(const char* s, size_t max) {
  std::string out;
  for (size_t i = 0; s[i] != 0 && i < max; ++i) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
  return out;
}

}  // namespace

int WeightClassFromName(const char* name) {
  if (name == nullptr) return -1;
  if (AllOrAny(name)) return 0;
  for (const WeightEntry& e : kWeights) {
    if (strcasecmp(e.name, name) == 0) return e.weightClass;
  }
  return -1;
}

// The bands turn at the fifties: 449 gives 7 (Normal) and 450 gives 9 (Medium).
int WeightIndexForClass(int c) {
  if (c < 150) return 0;
  if (c < 250) return 1;
  if (c < 350) return 3;
  if (c < 450) return 7;
  if (c < 550) return 9;
  if (c < 650) return 11;
  if (c < 750) return 13;
  if (c < 850) return 14;
  return 15;
}

int WeightClassForIndex(int index) { return index >= 0 && index < kWeightTableSize ? kWeights[index].weightClass : 400; }

const char* WeightTableName(int index) { return index >= 0 && index < kWeightTableSize ? kWeights[index].name : nullptr; }

const char* WeightNameFromClass(int c) {
  if (c < 0) return "Normal";
  if (c == 0) return "All";
  return kWeights[WeightIndexForClass(c)].name;
}

const char* WidthClassName(int c) { return c >= 0 && c < kWidthTableSize ? kWidths[c] : nullptr; }

int WidthIndexForClass(int c) { return c; }

int WidthClassFromName(const char* name) {
  if (name == nullptr) return 5;
  const std::string lower = Lower(name, 512);
  if (AllOrAny(lower.c_str())) return 0;
  int found = -1;
  for (int i = 1; i < kWidthTableSize; ++i) {
    const std::string width = Lower(kWidths[i], 64);
    // An exact match must return at once: "extra-condensed" ends here at 2, before the shorter
    // "condensed" at 3 can match inside it.
    if (lower == width) return i;
    if (lower.find(width) != std::string::npos) found = i;
  }
  return found >= 0 ? found : 5;
}

}  // namespace eng
