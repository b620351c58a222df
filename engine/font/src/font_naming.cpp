// Glyph naming: default names, unique names, names from Unicode values and
// repairs of repeated names.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"

namespace eng {

namespace {

// Gives glyphs their names and keeps the names from clashing. Candidates come from the name table
// by Unicode value, from the default-name format or from a numbered suffix, and are mostly tested
// with FindGlyphByName against the names in the font. That lookup relies on a name order, so
// methods that rename glyphs discard the order before the next lookup; without that a name just
// given could be handed out twice.
constexpr size_t kMaxNameBytes = 255;
// Random default names tried before a fixed suffix settles the name.
constexpr int kRandomTries = 64;

// A null selection means that all glyphs are selected. Otherwise glyph 37 is bit 5 of word 1.
bool SelectedBit(const uint32_t* selection, int i) {
  return selection == nullptr || (selection[i / 32] >> (i % 32) & 1u) != 0;
}

// A default-name format is text with exactly one integer conversion (%u,
// %d, %i, %x or %X, optionally with 0 and a width); anything else falls
// back to "_%u", so a format read from a file never reaches printf.
std::string FormatDefaultName(const char* format, unsigned value) {
  const char* f = format;
  const char* conversion = nullptr;
  for (const char* p = f; *p != 0; ++p) {
    if (*p != '%') continue;
    if (conversion != nullptr) return FormatDefaultName("_%u", value);
    conversion = p;
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
    // strchr would also find the zero that ends its list, hence the separate test for 0. "%%" is
    // refused here too. The recursion ends after one step, as "_%u" passes this scan.
    if (*p == 0 || std::strchr("udixX", *p) == nullptr) return FormatDefaultName("_%u", value);
  }
  if (conversion == nullptr) return FormatDefaultName("_%u", value);
  const char* end = conversion + 1;
  while (*end >= '0' && *end <= '9') ++end;
  std::string spec(conversion, static_cast<size_t>(end - conversion + 1));
  if (spec.size() > 8) return FormatDefaultName("_%u", value);
  if (spec.back() == 'd' || spec.back() == 'i') spec.back() = 'u';
  char number[32];
  std::snprintf(number, sizeof number, spec.c_str(), value);
  // "gl%03u.x" with the value 7 gives "gl" + "007" + ".x".
  return std::string(format, static_cast<size_t>(conversion - format)) + number + (end + 1);
}

int DefaultRandom(void*) {
  static thread_local std::minstd_rand generator(
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return static_cast<int>(generator() % 32768);
}

}  // namespace

// Finds the next number for a name ending in a dot and three characters, the first of them a
// digit: "a.007" gives base "a" and counter 8. Other names stay whole as the base, with counter 1.
void FONT::SplitNumberedName(const std::string& name, std::string* base, int* counter) {
  const size_t l = name.size();
  *counter = 1;
  *base = name;
  if (l >= 4 && name[l - 4] == '.' && std::isdigit(static_cast<unsigned char>(name[l - 3]))) {
    *counter = std::atoi(name.c_str() + l - 3) + 1;
    *base = name.substr(0, l - 4);
  }
}

// The base is cut so that the result stays within kMaxNameBytes: ".008" takes 4 bytes, which
// leaves 251.
std::string FONT::NumberedName(const std::string& base, int counter) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%03d", counter);
  const size_t keep = kMaxNameBytes - std::min(kMaxNameBytes, std::strlen(suffix));
  return base.substr(0, keep) + suffix;
}

// A negative code asks for a random number. The hex form goes before the reserved names: 65 gives
// "_0041h", and 0 gives "_0000h" rather than ".notdef".
std::string FONT::DefaultGlyphName(int code, int hexForm) {
  unsigned value = static_cast<unsigned>(code);
  if (code < 0) {
    const int r = (randomSource != nullptr ? randomSource(randomContext) : DefaultRandom(nullptr)) & 0x7FFF;
    value = static_cast<unsigned>(r * (4096.0 / 32767.0));
  }
  if (hexForm) {
    char out[24];
    std::snprintf(out, sizeof out, "_%.4Xh", value);
    return out;
  }
  static const char* const kReserved[3] = {".notdef", "NULL", "CR"};
  int index = -1;
  if (code >= 0 && code <= 2 && !FindGlyphByName(kReserved[code], &index, 1)) return kReserved[code];
  return FormatDefaultName(defaultNameFormat, value);
}

// Tries 16 codes counting up, then kRandomTries random numbers, then a suffix. nextCode tells the
// caller where to go on: called with 5 while the names for 5 and 6 are taken, it returns the name
// for 7 and sets nextCode to 8.
std::string FONT::UniqueDefaultName(int code, int hexForm, int* nextCode) {
  std::string name = DefaultGlyphName(code, hexForm);
  int tries = 1;
  int index = -1;
  while (FindGlyphByName(name.c_str(), &index, 1)) {
    ++code;
    ++tries;
    if (tries > 16 + kRandomTries) {
      // Random names keep clashing: number the last one instead.
      name = MakeUniqueName(name.c_str());
      break;
    }
    name = DefaultGlyphName(tries > 16 ? -1 : code, hexForm);
  }
  if (nextCode != nullptr) *nextCode = code + 1;
  return name;
}

std::string FONT::MakeUniqueName(const char* name) {
  int index = -1;
  return MakeUniqueNameWith(name, [&](const std::string& n) { return FindGlyphByName(n.c_str(), &index, 1) != 0; });
}

// The first table name that no glyph holds yet wins, in the order of the glyph's Unicode values;
// without one, code gives a default name.
void FONT::NameFromUnicodes(GLYPH* glyph, int code) {
  if (glyph == nullptr) return;
  DiscardNameOrder();
  std::string name;
  const NAMETABLE* table = nameTable;
  int index = -1;
  for (int u = 0; table != nullptr && u < glyph->GetUnicodeCount(); ++u) {
    const std::string candidate = table->NameForUnicode(glyph->GetUnicode(u));
    if (!candidate.empty() && !FindGlyphByName(candidate.c_str(), &index, 1)) {
      name = candidate;
      break;
    }
  }
  if (name.empty()) name = UniqueDefaultName(code, 0);
  glyph->SetName(name.c_str(), 1);
  DiscardNameOrder();
}

// Equal names are neighbours in the name order, so the first of a run keeps its name and the ones
// after it are renamed. Returns 1 when there were repeats.
int FONT::MakeNamesUnique() {
  BuildNameOrder();
  if (GlyphCount() <= 1) return 0;
  std::vector<int> collected;
  for (size_t i = 1; i < nameOrder.size(); ++i) {
    const GLYPH* a = GetGlyph(nameOrder[i - 1]);
    const GLYPH* b = GetGlyph(nameOrder[i]);
    if (a == nullptr || b == nullptr || a->GetName() == nullptr || b->GetName() == nullptr) continue;
    if (std::strcmp(a->GetName(), b->GetName()) == 0) collected.push_back(nameOrder[i]);
  }
  // Renaming waits until the search is over, because it discards the order that the search walks
  // through.
  for (int g : collected) {
    GLYPH* glyph = GetGlyph(g);
    const std::string unique = MakeUniqueName(glyph->GetName());
    glyph->SetName(unique.c_str(), 1);
    DiscardNameOrder();
  }
  return collected.empty() ? 0 : 1;
}

// With bit 0x04 of mode, glyphs that get no table name keep their own unless it repeats. Without
// it, the selected glyphs lose their names first, so that old names do not block new ones, and
// those left over get default names.
void FONT::RenameFromUnicodes(int mode, const uint32_t* selection) {
  DiscardNameOrder();
  SetModified(1);
  const bool keep = (mode & 0x04) != 0;
  const int n = GlyphCount();
  if (!keep) {
    for (int g = 0; g < n; ++g) {
      if (GLYPH* glyph = GetGlyph(g); glyph != nullptr && SelectedBit(selection, g)) glyph->SetName("", 1);
    }
    DiscardNameOrder();
  }
  const NAMETABLE* table = nameTable;
  std::vector<std::string> inUse;
  std::vector<int> waiting;
  int counter = 0;
  int index = -1;
  for (int g = 0; g < n; ++g) {
    GLYPH* glyph = GetGlyph(g);
    if (glyph == nullptr || !SelectedBit(selection, g)) continue;
    bool named = false;
    for (int u = 0; table != nullptr && u < glyph->GetUnicodeCount(); ++u) {
      const std::string candidate = table->NameForUnicode(glyph->GetUnicode(u));
      if (candidate.empty() || FindGlyphByName(candidate.c_str(), &index, 1)) continue;
      glyph->SetName(candidate.c_str(), 1);
      DiscardNameOrder();
      inUse.push_back(candidate);
      named = true;
      break;
    }
    if (named) continue;
    if (!keep) {
      // counter goes in as the start and comes back past the last code tried, so later glyphs do
      // not test the same codes again.
      const std::string name = UniqueDefaultName(counter, 0, &counter);
      glyph->SetName(name.c_str(), 1);
      DiscardNameOrder();
    } else {
      waiting.push_back(g);
    }
  }
  if (!keep) return;
  // binary_search needs a sorted list; the inserts below at lower_bound keep it sorted.
  std::sort(inUse.begin(), inUse.end());
  for (int g : waiting) {
    GLYPH* glyph = GetGlyph(g);
    const std::string name = glyph->GetName() != nullptr ? glyph->GetName() : "";
    if (!std::binary_search(inUse.begin(), inUse.end(), name)) {
      inUse.insert(std::lower_bound(inUse.begin(), inUse.end(), name), name);
      continue;
    }
    std::string base;
    int c = 1;
    // Numbering goes on from the name's own number. With waiting glyphs "A", "A", "A.001" the
    // second becomes "A.001", and the third, now a repeat, becomes "A.002".
    SplitNumberedName(name, &base, &c);
    std::string unique = NumberedName(base, c);
    while (std::binary_search(inUse.begin(), inUse.end(), unique)) unique = NumberedName(base, ++c);
    glyph->SetName(unique.c_str(), 1);
    DiscardNameOrder();
    inUse.insert(std::lower_bound(inUse.begin(), inUse.end(), unique), unique);
  }
}

// Names the encoded glyphs from the list, slot by slot. If another glyph holds the wanted name, it
// takes this glyph's former name when the low 16 bits of swap are not 0, else a default name made
// from its index.
int FONT::ApplyEncodingNames(const STRINGLIST* names, int swap) {
  if (names == nullptr || encoding == nullptr) return 0;
  for (int i = 0; i < encodedSlotCount; ++i) {
    const int g = GlyphAtSlotIndex(i);
    GLYPH* glyph = GetGlyph(g);
    const char* wanted = names->NameAt(i);
    if (glyph == nullptr || wanted == nullptr || wanted[0] == 0) continue;
    const std::string former = glyph->GetName() != nullptr ? glyph->GetName() : "";
    if (former == wanted) continue;
    const std::string name = wanted;
    int h = -1;
    if (FindGlyphByName(name.c_str(), &h, 1) && h != g) {
      const std::string other = (swap & 0xFFFF) != 0 ? former : UniqueDefaultName(h, 0);
      GetGlyph(h)->SetName(other.c_str(), 1);
      DiscardNameOrder();
    }
    glyph->SetName(name.c_str(), 1);
    DiscardNameOrder();
  }
  SetModified(1);
  return 1;
}

}  // namespace eng
