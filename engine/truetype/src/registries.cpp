// The constant registries of sfnt numbers and their look-ups.
#include "kip/engine/truetype/registries.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>

namespace eng {
namespace {

// Constant tables of sfnt registry numbers with their English names, reached through index
// accessors that answer nullptr outside the table, so a caller can walk one from 0 until the null.
// Most tables are constexpr arrays served directly; the PANOSE digits and the IBM family classes
// need work at run time, so each is built once inside its accessor and kept for the life of the
// program. Two searches go the other way, from an ID pair to a row index and from a vendor tag to
// a company. Returned pointers refer to static storage and are never freed by the caller.
constexpr PlatformEncodingRecord kPlatformEncodings[] = {
    {0, 0, 0, "Unicode", "Unicode 1.0"},
    {0, 1, 0, "Unicode", "Unicode 1.1"},
    {0, 2, 0, "Unicode", "ISO 10646:1993"},
    {0, 3, 0, "Unicode", "Unicode 2.0"},
    {1, 0, 0, "Macintosh", "Roman"},
    {1, 1, 0, "Macintosh", "Japanese"},
    {1, 2, 0, "Macintosh", "Chinese (traditional)"},
    {1, 3, 0, "Macintosh", "Korean"},
    {1, 4, 0, "Macintosh", "Arabic"},
    {1, 5, 0, "Macintosh", "Hebrew"},
    {1, 6, 0, "Macintosh", "Greek"},
    {1, 7, 0, "Macintosh", "Russian"},
    {1, 8, 0, "Macintosh", "RSymbol"},
    {1, 9, 0, "Macintosh", "Devanagari"},
    {1, 10, 0, "Macintosh", "Gurmukhi"},
    {1, 11, 0, "Macintosh", "Gujarati"},
    {1, 12, 0, "Macintosh", "Oriya"},
    {1, 13, 0, "Macintosh", "Bengali"},
    {1, 14, 0, "Macintosh", "Tamil"},
    {1, 15, 0, "Macintosh", "Telugu"},
    {1, 16, 0, "Macintosh", "Kannada"},
    {1, 17, 0, "Macintosh", "Malayalam"},
    {1, 18, 0, "Macintosh", "Sinhalese"},
    {1, 19, 0, "Macintosh", "Burmese"},
    {1, 20, 0, "Macintosh", "Khmer"},
    {1, 21, 0, "Macintosh", "Thai"},
    {1, 22, 0, "Macintosh", "Laotian"},
    {1, 23, 0, "Macintosh", "Georgian"},
    {1, 24, 0, "Macintosh", "Armenian"},
    {1, 25, 0, "Macintosh", "Chinese (simplified)"},
    {1, 26, 0, "Macintosh", "Tibetan"},
    {1, 27, 0, "Macintosh", "Mongolian"},
    {1, 28, 0, "Macintosh", "Geez"},
    {1, 29, 0, "Macintosh", "Slavic"},
    {1, 30, 0, "Macintosh", "Vietnamese"},
    {1, 31, 0, "Macintosh", "Sindhi"},
    {1, 32, 0, "Macintosh", "Uninterp"},
    {2, 0, 0, "ISO", "7-bit ASCII"},
    {2, 1, 0, "ISO", "ISO 10646"},
    {2, 2, 0, "ISO", "ISO 8859-1"},
    {3, 0, 4, "Microsoft", "Symbol"},
    {3, 1, 4, "Microsoft", "Unicode"},
    {3, 2, 2, "Microsoft", "ShiftJIS"},
    {3, 4, 4, "Microsoft", "Big5"},
    {3, 3, 4, "Microsoft", "PRC"},
    {3, 5, 2, "Microsoft", "Wansung"},
    {3, 6, 4, "Microsoft", "Johab"},
    {3, 10, 12, "Microsoft", "UCS4"},
};
// The array takes its size from its rows, so this ties the public count to it: adding a row
// without raising the constant stops the build. FindPlatformEncoding relies on it, since it loops
// to the constant and indexes the array without a bounds check. Swapped rows pass unnoticed here,
// and the same holds for the like assertions below.
static_assert(std::size(kPlatformEncodings) == kPlatformEncodingCount);

// Rows are reached by position, so the reserved ones must stay to keep later rows in place: row 17
// is code page 932 and row 63 is 437. A first value of 0 means the row has no code page number,
// and since many rows share it, a search for 0 cannot tell them apart; only the text does.
constexpr RegistryRecord kCodePageRanges[] = {
    {1252, "Latin 1"},
    {1250, "Latin 2: Eastern Europe"},
    {1251, "Cyrillic"},
    {1253, "Greek"},
    {1254, "Turkish"},
    {1255, "Hebrew"},
    {1256, "Arabic"},
    {1257, "Windows Baltic"},
    {0, "Reserved for Alternate ANSI - 1"},
    {0, "Reserved for Alternate ANSI - 2"},
    {0, "Reserved for Alternate ANSI - 3"},
    {0, "Reserved for Alternate ANSI - 4"},
    {0, "Reserved for Alternate ANSI - 5"},
    {0, "Reserved for Alternate ANSI - 6"},
    {0, "Reserved for Alternate ANSI - 7"},
    {0, "Reserved for Alternate ANSI - 8"},
    // Bits 16 to 21 as the OS/2 table defines them.
    {874, "Thai"},
    {932, "JIS/Japan"},
    {936, "Chinese: Simplified chars--PRC and Singapore"},
    {949, "Korean Wansung"},
    {950, "Chinese: Traditional chars--Taiwan and Hong Kong"},
    {1361, "Korean Johab"},
    {0, "Reserved for Alternate ANSI and OEM - 1"},
    {0, "Reserved for Alternate ANSI and OEM - 2"},
    {0, "Reserved for Alternate ANSI and OEM - 3"},
    {0, "Reserved for Alternate ANSI and OEM - 4"},
    {0, "Reserved for Alternate ANSI and OEM - 5"},
    {0, "Reserved for Alternate ANSI and OEM - 6"},
    {0, "Reserved for Alternate ANSI and OEM - 7"},
    {0, "Reserved for Alternate ANSI and OEM - 8"},
    {0, "Macintosh Character Set (Standard Roman)"},
    {0, "Symbol Character Set"},
    {0, "Reserved for OEM - 1"},
    {0, "Reserved for OEM - 2"},
    {0, "Reserved for OEM - 3"},
    {0, "Reserved for OEM - 4"},
    {0, "Reserved for OEM - 5"},
    {0, "Reserved for OEM - 6"},
    {0, "Reserved for OEM - 7"},
    {0, "Reserved for OEM - 8"},
    {0, "Reserved for OEM - 9"},
    {0, "Reserved for OEM - 10"},
    {0, "Reserved for OEM - 11"},
    {0, "Reserved for OEM - 12"},
    {0, "Reserved for OEM - 13"},
    {0, "Reserved for OEM - 14"},
    {0, "Reserved for OEM - 15"},
    {0, "Reserved for OEM - 16"},
    {869, "IBM Greek"},
    {866, "MS-DOS Russian"},
    {865, "MS-DOS Nordic"},
    {864, "Arabic"},
    {863, "MS-DOS Canadian French"},
    {862, "Hebrew"},
    {861, "MS-DOS Icelandic"},
    {860, "MS-DOS Portuguese"},
    {857, "IBM Turkish"},
    {855, "IBM Cyrillic; primarily Russian"},
    {852, "Latin 2"},
    {775, "MS-DOS Baltic"},
    {737, "Greek; former 437 G"},
    {708, "Arabic; ASMO 708"},
    {850, "WE/Latin 1"},
    {437, "US"},
};
static_assert(std::size(kCodePageRanges) == kCodePageRangeCount);

// The first number is the OS/2 Unicode range bit, not the row position: bit 8 has no row, so row 8
// is Cyrillic with bit 9. One bit may own several blocks, as 59 does with six rows, so collecting
// a bit's blocks means scanning the whole table. Rows follow neither bit nor code point order
// throughout, which rules out a binary search. The last row carries -1 because no bit stands for
// it, and it shares 0xFFFF with the row of bit 57.
constexpr UnicodeRangeRecord kUnicodeRanges[] = {
    {0, 0x0000, 0x007F, "Basic Latin"},
    {1, 0x0080, 0x00FF, "Latin-1 Supplement"},
    {2, 0x0100, 0x017F, "Latin Extended-A"},
    {3, 0x0180, 0x024F, "Latin Extended-B"},
    {4, 0x0250, 0x02AF, "IPA Extensions"},
    {5, 0x02B0, 0x02FF, "Spacing Modifier Letters"},
    {6, 0x0300, 0x036F, "Combining Diacritical Marks"},
    {7, 0x0370, 0x03FF, "Greek"},
    {9, 0x0400, 0x04FF, "Cyrillic"},
    {10, 0x0530, 0x058F, "Armenian"},
    {11, 0x0590, 0x05FF, "Hebrew"},
    {13, 0x0600, 0x06FF, "Arabic"},
    {15, 0x0900, 0x097F, "Devanagari"},
    {16, 0x0980, 0x09FF, "Bengali"},
    {17, 0x0A00, 0x0A7F, "Gurmukhi"},
    {18, 0x0A80, 0x0AFF, "Gujarati"},
    {19, 0x0B00, 0x0B7F, "Oriya"},
    {20, 0x0B80, 0x0BFF, "Tamil"},
    {21, 0x0C00, 0x0C7F, "Telugu"},
    {22, 0x0C80, 0x0CFF, "Kannada"},
    {23, 0x0D00, 0x0D7F, "Malayalam"},
    {24, 0x0E00, 0x0E7F, "Thai"},
    {25, 0x0E80, 0x0EFF, "Lao"},
    {26, 0x10A0, 0x10FF, "Georgian"},
    {28, 0x1100, 0x11FF, "Hangul Jamo"},
    {29, 0x1E00, 0x1EFF, "Latin Extended Additional"},
    {30, 0x1F00, 0x1FFF, "Greek Extended"},
    {31, 0x2000, 0x206F, "General Punctuation"},
    {32, 0x2070, 0x209F, "Superscripts and Subscripts"},
    {33, 0x20A0, 0x20CF, "Currency Symbols"},
    {34, 0x20D0, 0x20FF, "Combining Marks for Symbols"},
    {35, 0x2100, 0x214F, "Letterlike Symbols"},
    {36, 0x2150, 0x218F, "Number Forms"},
    {37, 0x2190, 0x21FF, "Arrows"},
    {38, 0x2200, 0x22FF, "Mathematical Operators"},
    {39, 0x2300, 0x23FF, "Miscellaneous Technical"},
    {40, 0x2400, 0x243F, "Control Pictures"},
    {41, 0x2440, 0x245F, "Optical Character Recognition"},
    {42, 0x2460, 0x24FF, "Enclosed Alphanumerics"},
    {43, 0x2500, 0x257F, "Box Drawing"},
    {44, 0x2580, 0x259F, "Block Elements"},
    {45, 0x25A0, 0x25FF, "Geometric Shapes"},
    {46, 0x2600, 0x26FF, "Miscellaneous Symbols"},
    {47, 0x2700, 0x27BF, "Dingbats"},
    {48, 0x3000, 0x303F, "CJK Symbols and Punctuation"},
    {49, 0x3040, 0x309F, "Hiragana"},
    {50, 0x30A0, 0x30FF, "Katakana"},
    {51, 0x3100, 0x312F, "Bopomofo"},
    {52, 0x3130, 0x318F, "Hangul Compatibility Jamo"},
    {51, 0x31A0, 0x31BF, "Bopomofo Extended"},
    {54, 0x3200, 0x32FF, "Enclosed CJK Letters and Months"},
    {55, 0x3300, 0x33FF, "CJK Compatibility"},
    {56, 0xAC00, 0xD7AF, "Hangul Syllables"},
    {57, 0xFFFF, 0xFFFF, "Non-Plane 0"},
    {59, 0x4E00, 0x9FFF, "CJK Unified Ideographs"},
    {59, 0x2E80, 0x2EFF, "CJK Radicals Supplement"},
    {59, 0x2F00, 0x2FDF, "Kangxi Radicals"},
    {59, 0x2FF0, 0x2FFF, "Ideographic Description Characters"},
    {59, 0x3400, 0x4DBF, "CJK Unified Ideograph Extension A"},
    {59, 0x20000, 0x2A6DF, "CJK Unified Ideographs Extension B"},
    {60, 0xE000, 0xF8FF, "Private Use"},
    {61, 0xF900, 0xFAFF, "CJK Compatibility Ideographs"},
    {61, 0x2F800, 0x2FA1F, "CJK Compatibility Ideographs Supplement"},
    {62, 0xFB00, 0xFB4F, "Alphabetic Presentation Forms"},
    {63, 0xFB50, 0xFDFF, "Arabic Presentation Forms-A"},
    {64, 0xFE20, 0xFE2F, "Combining Half Marks"},
    {65, 0xFE30, 0xFE4F, "CJK Compatibility Forms"},
    {66, 0xFE50, 0xFE6F, "Small Form Variants"},
    {67, 0xFE70, 0xFEFE, "Arabic Presentation Forms-B"},
    {68, 0xFF00, 0xFFEF, "Halfwidth and Fullwidth Forms"},
    {69, 0xFEFF, 0xFEFF, "Specials"},
    {70, 0x0F00, 0x0FFF, "Tibetan"},
    {71, 0x0700, 0x074F, "Syriac"},
    {72, 0x0780, 0x07BF, "Thaana"},
    {73, 0x0D80, 0x0DFF, "Sinhala"},
    {74, 0x1000, 0x109F, "Myanmar"},
    {75, 0x1200, 0x137F, "Ethiopic"},
    {76, 0x13A0, 0x13FF, "Cherokee"},
    {77, 0x1400, 0x167F, "Canadian Aboriginal Syllabics"},
    {78, 0x1680, 0x169F, "Ogham"},
    {79, 0x16A0, 0x16FF, "Runic"},
    {80, 0x1780, 0x17FF, "Khmer"},
    {81, 0x1800, 0x18AF, "Mongolian"},
    {82, 0x2800, 0x28FF, "Braille Patterns"},
    {83, 0xA000, 0xA4CF, "Yi Syllables"},
    {84, 0x1700, 0x177F, "Tagalog, Hanunoo, Buhid, Tagbanwa"},
    {91, 0xFE00, 0xFE0F, "Variation Selectors"},
    {85, 0x10300, 0x1032F, "Old Italic"},
    {86, 0x10330, 0x1034F, "Gothic"},
    {87, 0x10400, 0x1044F, "Deseret"},
    {88, 0x1D000, 0x1D1FF, "Byzantine Musical Symbols, Musical Symbols"},
    {89, 0x1D400, 0x1D7FF, "Mathematical Alphanumeric Symbols"},
    {90, 0xF0000, 0x10FFFD, "Private Use (plane 15 and 16)"},
    {92, 0xE0000, 0xE007F, "Tags"},
    {-1, 0xFFFE, 0xFFFF, "Reserved"},
};
static_assert(std::size(kUnicodeRanges) == kUnicodeRangeCount);

// A text's position in its list is the digit's value, so in "Weight" the value 8 is "Bold". Lists
// differ in length, from six texts for "Family Kind" to sixteen for "Serif Style", and the entries
// after a shorter list are null pointers here. Code outside should go through PanoseDigits, which
// replaces those nulls.
constexpr PanoseDigitRecord kPanoseDigits[] = {
    {"Family Kind", {"Any", "No Fit", "Text and Display", "Script", "Decorative", "Pictorial"}},
    {"Serif Style",
     {"Any", "No Fit", "Cove", "Obtuse Cove", "Square Cove", "Obtuse Square Cove", "Square", "Thin", "Bone",
      "Exaggerated", "Triangle", "Normal Sans", "Obtuse Sans", "Perp sans", "Flared", "Rounded"}},
    {"Weight",
     {"Any", "No Fit", "Very Light", "Light", "Thin", "Book", "Medium", "Demi", "Bold", "Heavy", "Black",
      "Nord"}},
    {"Proportion",
     {"Any", "No Fit", "Old Style", "Modern", "Even width", "Expanded", "Condensed", "Very Expanded",
      "Very Condensed", "Monospaced"}},
    {"Contrast",
     {"Any", "No Fit", "None", "Very Low", "Low", "Medium Low", "Medium", "Medium High", "High", "Very High"}},
    {"Stroke Variation",
     {"Any", "No Fit", "Gradual/Diagonal", "Gradual/Transitional", "Gradual/Vertical", "Gradual/Horizontal",
      "Rapid/Vertical", "Rapid/Horizontal", "Instant/Vertical"}},
    {"Arm Style",
     {"Any", "No Fit", "Straight Arms/Horizontal", "Straight Arms/Wedge", "Straight Arms/Vertical",
      "Straight Arms/Single Serif", "Straight Arms/Double Serif", "Non-Straight Arms/Horizontal",
      "Non-Straight Arms/Wedge", "Non-Straight Arms/Vertical", "Non-Straight Arms/Single Serif",
      "Non-Straight Arms/Double Serif"}},
    {"Letterform",
     {"Any", "No Fit", "Normal/Contact", "Normal/Weighted", "Normal/Boxed", "Normal/Flattened", "Normal/Rounded",
      "Normal/Off Center", "Normal/Square", "Oblique/Contact", "Oblique/Weighted", "Oblique/Boxed",
      "Oblique/Flattened", "Oblique/Rounded", "Oblique/Off Center", "Oblique/Square"}},
    {"Midline",
     {"Any", "No Fit", "Standard/Trimmed", "Standard/Pointed", "Standard/Serifed", "High/Trimmed", "High/Pointed",
      "High/Serifed", "Constant/Trimmed", "Constant/Pointed", "Constant/Serifed", "Low/Trimmed", "Low/Pointed",
      "Low/Serifed"}},
    {"X-height",
     {"Any", "No Fit", "Constant/Small", "Constant/Standard", "Constant/Large", "Ducking/Small",
      "Ducking/Standard", "Ducking/Large"}},
};
static_assert(std::size(kPanoseDigits) == kPanoseDigitCount);

// Class values start at 1 while rows start at 0, so the row of a width class is its value minus
// one: value 5, "Medium", is row 4.
constexpr RegistryRecord kWidthClasses[] = {
    {1, "Ultra-condensed"}, {2, "Extra-condensed"}, {3, "Condensed"},
    {4, "Semi-condensed"},  {5, "Medium"},          {6, "Semi-expanded"},
    {7, "Expanded"},        {8, "Extra-expanded"},  {9, "Ultra-expanded"},
};
static_assert(std::size(kWidthClasses) == kWidthClassCount);

// Here the row is the value divided by 100, minus one: 400, "Normal", is row 3. Passing the weight
// itself to WeightClasses gives nullptr, since 400 is far past the last row.
constexpr RegistryRecord kWeightClasses[] = {
    {100, "Thin"},   {200, "Extra-light"}, {300, "Light"},      {400, "Normal"}, {500, "Medium"},
    {600, "Semi-bold"}, {700, "Bold"},     {800, "Extra-bold"}, {900, "Black"},
};
static_assert(std::size(kWeightClasses) == kWeightClassCount);

// Vendor IDs of foundries and tool makers registered for the OS/2 table.
constexpr VendorRecord kVendors[] = {
    {"1ASC", "Ascender Corporation"},
    {"ADBE", "Adobe Systems"},
    {"AGFA", "Agfa Monotype Corporation"},
    {"ALTS", "Altsys Corporation"},
    {"APPL", "Apple Computer"},
    {"ARPH", "Arphic Technology"},
    {"B&H ", "Bigelow & Holmes"},
    {"BERT", "Berthold"},
    {"BITS", "Bitstream"},
    {"DTC ", "Digital Typeface Corporation"},
    {"DYNA", "DynaLab"},
    {"ELSE", "Elseware Corporation"},
    {"EPSN", "Epson"},
    {"FJ  ", "Fujitsu"},
    {"FSI ", "FSI Fonts und Software"},
    {"GOOG", "Google"},
    {"HP  ", "Hewlett-Packard"},
    {"IBM ", "IBM"},
    {"IMPR", "Impress"},
    {"ITC ", "International Typeface Corporation"},
    {"LARA", "Larabie Fonts"},
    {"LETR", "Letraset"},
    {"LINO", "Linotype"},
    {"MACR", "Macromedia"},
    {"MONO", "Monotype Typography"},
    {"MS  ", "Microsoft Corporation"},
    {"NEC ", "NEC Corporation"},
    {"PARA", "ParaType"},
    {"QMSI", "QMS/Imagen"},
    {"RICO", "Ricoh"},
    {"SIL ", "SIL International"},
    {"SUN ", "Sun Microsystems"},
    {"URW ", "URW++"},
    {"Y&Y ", "Y&Y"},
};
// Each ID must fill four characters, short ones with trailing spaces as in "MS  ", because
// FindVendor compares all four positions against a key padded the same way.
static_assert(std::size(kVendors) == kVendorCount);

// Taking the array by reference lets the compiler deduce N, so the bound checked is the real
// number of rows and not a constant passed alongside. An array decayed to a pointer, or a
// std::array, does not match this template.
template <typename R, size_t N>
const R* At(const R (&table)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? &table[index] : nullptr;
}

// The IBM family classification: one record for "No Classification", then
// sixteen subclasses for each class, or a single record for a reserved class.
struct FamilyClassTable {
  // Owns the composed texts that the name pointers in records refer to. A copy of this struct
  // would have records still pointing into the source's strings, so the table is built in place as
  // a static and must not be copied or have its names changed afterwards.
  std::array<std::string, kFamilyClassCount> names;
  std::array<RegistryRecord, kFamilyClassCount> records{};

  // Fills both arrays in step: one entry for value 0, sixteen for each of the ten named classes
  // and one for each of the four reserved ones, 1 + 160 + 4 = 165 in all. kFamilyClassCount must
  // match that sum, so changing a class between named and reserved, or adding one, means changing
  // the constant too.
  FamilyClassTable() {
    struct Class {
      int number;
      const char* name;
      // The position is the subclass number. Entries 0 and 15 are never read, as the loop below
      // gives both a fixed text, which is why every list starts with a nullptr placeholder.
      const char* subclasses[16];  // nullptr: reserved
    };
    // A null class name marks the whole class as reserved. Nulls inside a list hold places: the
    // two in class 8 keep "Typewriter Neo-grotesque Gothic" at subclass 9 instead of 7.
    static constexpr Class kClasses[] = {
        {1, "Oldstyle Serifs",
         {nullptr, "IBM Rounded Legibility", "Garalde", "Venetian", "Modified Venetian", "Dutch Modern",
          "Dutch Traditional", "Contemporary", "Calligraphic"}},
        {2, "Traditional Serifs", {nullptr, "Direct Line", "Script"}},
        {3, "Modern Serifs", {nullptr, "Italian", "Script"}},
        {4, "Clarendon Serifs",
         {nullptr, "Clarendon", "Modern", "Traditional", "Newspaper", "Stub Serif", "Monotone", "Typewriter"}},
        {5, "Slab Serifs", {nullptr, "Monotone", "Humanist", "Geometric", "Swiss", "Typewriter"}},
        {6, nullptr, {}},
        {7, "Freeform Serifs", {nullptr, "Modern"}},
        {8, "Sans Serifs",
         {nullptr, "IBM Neo-grotesque Gothic", "Humanist", "Low-x Round Geometric", "High-x Round Geometric",
          "Neo-grotesque Gothic", "Modified Neo-grotesque Gothic", nullptr, nullptr,
          "Typewriter Neo-grotesque Gothic", "Matrix"}},
        {9, "Ornamental", {nullptr, "Engraver", "Black Letter", "Decorative", "Three Dimensional"}},
        {10, "Scripts",
         {nullptr, "Uncial", "Brush Joined", "Formal Joined", "Monotone Joined", "Calligraphic", "Brush Unjoined",
          "Formal Unjoined", "Monotone Unjoined"}},
        {11, nullptr, {}},
        {12, "Symbolic",
         {nullptr, nullptr, nullptr, "Mixed Serif", nullptr, nullptr, "Oldstyle Serif", "Neo-grotesque Sans Serif"}},
        {13, nullptr, {}},
        {14, nullptr, {}},
    };
    // The next free slot, shared by names and records, and after the loops the number of entries
    // filled.
    int n = 0;
    auto add = [&](int value, std::string name) {
      names[n] = std::move(name);
      // The name pointer stays null until all texts are stored; the last loop of the constructor
      // sets it.
      records[n] = {value, nullptr};
      ++n;
    };
    add(0, "No Classification");
    for (const Class& c : kClasses) {
      if (c.name == nullptr) {
        // A reserved class takes a single slot, so a row cannot be computed from a value by a
        // plain formula. Class 6 has value 6 * 256 = 1536 at row 81, and class 7 then starts at
        // row 82, where sixteen slots for class 6 would have put it at row 97.
        add(c.number * 256, "reserved (" + std::to_string(c.number) + ")");
        continue;
      }
      for (int sub = 0; sub < 16; ++sub) {
        // Every text begins with its class, so it can be shown alone: class 2, subclass 1 becomes
        // "Traditional Serifs, Direct Line".
        std::string name = std::string(c.name) + ", ";
        if (sub == 0) {
          name += "No Classification";
        } else if (sub == 15) {
          name += "Miscellaneous";
        } else if (c.subclasses[sub] != nullptr) {
          name += c.subclasses[sub];
        } else {
          // The classification's own table separates these two with a tab.
          const bool tab = c.number == 1 && (sub == 13 || sub == 14);
          // The leading std::string makes the + operators join text, since two plain C strings
          // cannot be added. Class 2, subclass 3 gives "Traditional Serifs, reserved (3)".
          name += std::string("reserved") + (tab ? "\t" : " ") + "(" + std::to_string(sub) + ")";
        }
        // The class goes in the high byte and the subclass in the low byte, the layout of the OS/2
        // family class field: class 8, subclass 9 is 8 * 256 + 9 = 2057, or 0x0809.
        add(c.number * 256 + sub, std::move(name));
      }
    }
    // The pointers are taken from the strings in their final slots. One taken from the argument of
    // add could dangle, because a short string may keep its characters inside the object that is
    // moved from.
    for (int i = 0; i < n; ++i) records[i].name = names[i].c_str();
  }
};

}  // namespace

const PlatformEncodingRecord* PlatformEncodings(int index) { return At(kPlatformEncodings, index); }
const RegistryRecord* CodePageRanges(int index) { return At(kCodePageRanges, index); }
// The argument is a row, not a range bit: UnicodeRanges(9) is Armenian, whose bit is 10. To find a
// bit, walk the rows and compare their first number.
const UnicodeRangeRecord* UnicodeRanges(int index) { return At(kUnicodeRanges, index); }
// The digits with "" for every value the table leaves out.
const PanoseDigitRecord* PanoseDigits(int index) {
  // The first call builds this copy, whatever its index, and later calls share it; the language
  // makes that initialization run once even with several threads. A copy is needed because the
  // source table is constexpr and its nulls cannot be overwritten.
  static const std::array<PanoseDigitRecord, kPanoseDigitCount> digits = [] {
    std::array<PanoseDigitRecord, kPanoseDigitCount> d{};
    for (int i = 0; i < kPanoseDigitCount; ++i) {
      d[i] = kPanoseDigits[i];
      // The reference to the pointer makes the assignment land in the copy; a plain loop variable
      // would leave the nulls in place.
      for (const char*& value : d[i].values)
        if (value == nullptr) value = "";
    }
    return d;
  }();
  // The bounds are checked here because At accepts only built-in arrays.
  return index >= 0 && index < kPanoseDigitCount ? &digits[index] : nullptr;
}
const RegistryRecord* WidthClasses(int index) { return At(kWidthClasses, index); }
const RegistryRecord* WeightClasses(int index) { return At(kWeightClasses, index); }
const VendorRecord* Vendors(int index) { return At(kVendors, index); }

// Rows run in ascending order of value, with gaps after reserved classes, so a family class value
// has to be searched for and not used as the index.
const RegistryRecord* FamilyClasses(int index) {
  // Built in place on the first call and never destroyed before program exit, which keeps the name
  // pointers in its records valid for callers that hold on to them.
  static const FamilyClassTable table;
  return index >= 0 && index < kFamilyClassCount ? &table.records[index] : nullptr;
}

// Returns the row of the pair, fit to pass to PlatformEncodings: platform 3 with encoding 1 gives
// 41, after 4 Unicode, 33 Macintosh and 3 ISO rows and the Microsoft Symbol row. Encoding 3 of
// platform 3 gives 44 and encoding 4 gives 43, since those two rows stand in reverse order.
int FindPlatformEncoding(int platformID, int encodingID) {
  for (int i = 0; i < kPlatformEncodingCount; ++i) {
    const PlatformEncodingRecord& r = kPlatformEncodings[i];
    // Both arguments are narrowed to 16 bits to compare like with like, so -1 is compared as
    // 65535, which no row holds.
    if (r.platformID == static_cast<uint16_t>(platformID) && r.encodingID == static_cast<uint16_t>(encodingID))
      return i;
  }
  // PlatformEncodings turns -1 into nullptr, so the two calls can be chained without a test
  // between them.
  return -1;
}

// Looks up a vendor tag without regard to case and returns the company text, or nullptr for a null
// or unlisted tag.
const char* FindVendor(const char* id) {
  if (id == nullptr) return nullptr;
  // Starting from spaces pads a short tag to the form the table uses: "ibm" becomes "ibm " and
  // matches "IBM ".
  char key[4] = {' ', ' ', ' ', ' '};
  // Stops at the terminator or after four characters, so a four-byte tag straight from a font
  // needs no terminator, and anything past the fourth character is ignored.
  for (int i = 0; i < 4 && id[i] != '\0'; ++i) key[i] = id[i];
  for (const VendorRecord& v : kVendors) {
    bool same = true;
    // Leaves at the first difference. The casts to unsigned char matter because std::tolower is
    // undefined for negative values, which a plain char above 127 can be.
    for (int i = 0; same && i < 4; ++i)
      same = std::tolower(static_cast<unsigned char>(v.id[i])) == std::tolower(static_cast<unsigned char>(key[i]));
    if (same) return v.company;
  }
  return nullptr;
}

}  // namespace eng
