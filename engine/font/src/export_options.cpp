// The generation settings block of a font and its tagged stream form.
#include "kip/engine/font/export_options.h"

#include <cmath>
#include <cstring>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/code_pages.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Tag of each field, index = field number.
constexpr int kTags[EXPORTOPTIONS::kFields + 1] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 114, 15, 115, 16, 17, 18, 19, 20, 41, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 44, 51, 31, 32, 33, 46, 42, 34, 35,  36, 47,  45, 38, 43, 37, 48, 49, 50, 39, 40};

// Defaults after construction (field 2 has none; see the header).
constexpr int32_t kDefaults[EXPORTOPTIONS::kFields + 1] = {
    0, 1000, -400, 30, 30, 10, 70, 70, 20, 20, 200, 200, 20000, 20000, 100, 100, 100, 100, 0, 0, 1, 64, 0xFF07,
    2, 1,    1,    1,  1,  1,  1,  1,  1,  0,  0,   1,   0,     1,     0,   1,   1,   1,   0, 1, 1, 0,  1,
    1, 1,    1,    6,  -1, 2048, 2, 2};

// The order in which Write emits the tags. The entries are tags, not field numbers: 114 here
// stands for field 15. A new field needs an entry here as well as in kTags and kDefaults, or its
// value never reaches the stream.
constexpr int kWriteOrder[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 114, 15, 115, 16, 17,
                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 44, 51,  31, 32,  33, 42,
                               34, 35, 36, 47, 37, 38, 39, 40, 41, 43, 45, 46, 38, 48, 50,  49};

// Set cuts these fields to 16 bits and widens them with sign, so 65535 is stored as -1.
bool IsSigned16(int f) { return f >= 14 && f <= 17; }
// The same cut without sign, so -1 is stored as 65535.
bool IsUnsigned16(int f) { return f == 20 || f == 49; }
// These two live as doubles in ratio12 and ratio13. Get and Set bypass value_ for them.
bool IsRatio(int f) { return f == 12 || f == 13; }

// Field 50 from the preference record's code-page name: the registered code
// page of that name when field 49 asks for a named choice.
int32_t ResolveCodePage(uint16_t flags, const char* name) {
  // A named choice needs bit 0 set and bits 2 and 3 clear. Flags 1 go on to the search; 5 has bit
  // 2 set and the default 6 lacks bit 0, so both give -1.
  if ((flags & 1) == 0 || (flags & 0x0C) != 0) return -1;
  for (int i = 0; i < CodePageCount(); ++i) {
    if (std::strcmp(CodePageAt(i)->name, name) == 0) return i;
  }
  return -1;
}

}  // namespace

EXPORTOPTIONS::EXPORTOPTIONS() {
  for (int f = 14; f <= 17; ++f) value_[f] = 0;
  // SetDefaults carries field 2 over from its current value, so it must hold one before that call.
  value_[2] = kDefaults[2];
  SetDefaults();
}

void EXPORTOPTIONS::SetDefaults() {
  const int32_t keep2 = value_[2];
  for (int f = 1; f <= kFields; ++f) value_[f] = kDefaults[f];
  value_[2] = keep2;
  ratio12 = ratio13 = 2.0;
}

int32_t EXPORTOPTIONS::Get(int field) const {
  if (field < 1 || field > kFields) return 0;
  // Ratios travel as integers in ten-thousandths: 2.0 reads as 20000, and Set divides by the same
  // factor.
  if (IsRatio(field)) return RoundToInt(Ratio(field) * 10000.0);
  return value_[field];
}

// A field number out of range is ignored, just as Get answers 0 for it.
void EXPORTOPTIONS::Set(int field, int32_t value) {
  if (field < 1 || field > kFields) return;
  if (IsRatio(field)) {
    SetRatio(field, value / 10000.0);
  } else if (IsSigned16(field)) {
    value_[field] = static_cast<int16_t>(static_cast<uint16_t>(value));
  } else if (IsUnsigned16(field)) {
    value_[field] = static_cast<uint16_t>(value);
  } else {
    value_[field] = value;
  }
}

void EXPORTOPTIONS::SetRatio(int field, double value) {
  if (field == 12) ratio12 = value;
  if (field == 13) ratio13 = value;
}

int EXPORTOPTIONS::TagOfField(int field) { return field >= 1 && field <= kFields ? kTags[field] : 0; }

// The search starts at field 1, so 0 is free to mean an unknown tag.
int EXPORTOPTIONS::FieldOfTag(int tag) {
  for (int f = 1; f <= kFields; ++f) {
    if (kTags[f] == tag) return f;
  }
  return 0;
}

const int* EXPORTOPTIONS::WriteOrder(int* count) {
  *count = static_cast<int>(sizeof kWriteOrder / sizeof kWriteOrder[0]);
  return kWriteOrder;
}

int32_t EXPORTOPTIONS::PreferenceDefault(int field) {
  // A freshly built record supplies the values, so the preferences currently in use have no
  // influence.
  const ENGINEPREFS defaults;
  if (field >= 6 && field <= 11) return defaults.autohintParameters[field - 6];
  if (field == 12) return RoundToInt(defaults.generation.ratio12 * 10000.0);
  if (field == 13) return RoundToInt(defaults.generation.ratio13 * 10000.0);
  if (field == 47) return defaults.windowsMetricsForBounds;
  if (field == 49) return defaults.characterMapFlags;
  if (field == 50) return ResolveCodePage(defaults.characterMapFlags, defaults.codePageName);
  return field >= 1 && field <= kFields ? defaults.generation.option[field] : 0;
}

void EXPORTOPTIONS::FromPreferences(const ENGINEPREFS& prefs) {
  for (int f = 1; f <= kFields; ++f) {
    // These fields have members of their own in the record and are copied after the loop.
    if (IsRatio(f) || (f >= 6 && f <= 11) || f == 47 || f == 49 || f == 50) continue;
    // Going through Set applies the 16-bit narrowing to the incoming options.
    Set(f, prefs.generation.option[f]);
  }
  for (int i = 0; i < 6; ++i) value_[6 + i] = prefs.autohintParameters[i];
  ratio12 = prefs.generation.ratio12;
  ratio13 = prefs.generation.ratio13;
  value_[47] = prefs.windowsMetricsForBounds;
  value_[49] = prefs.characterMapFlags;
  value_[50] = ResolveCodePage(prefs.characterMapFlags, prefs.codePageName);
}

void EXPORTOPTIONS::ToPreferences(ENGINEPREFS& prefs) const {
  for (int f = 1; f <= kFields; ++f) {
    if (IsRatio(f) || (f >= 6 && f <= 11) || f == 47 || f == 49 || f == 50) continue;
    prefs.generation.option[f] = value_[f];
  }
  for (int i = 0; i < 6; ++i) prefs.autohintParameters[i] = value_[6 + i];
  prefs.generation.ratio12 = ratio12;
  prefs.generation.ratio13 = ratio13;
  prefs.windowsMetricsForBounds = value_[47];
  prefs.characterMapFlags = static_cast<uint16_t>(value_[49]);
  // Clearing the whole name first leaves it empty when no code page is named, and keeps the last
  // byte zero, which strncpy alone would not ensure for a long name.
  std::memset(prefs.codePageName, 0, sizeof prefs.codePageName);
  const uint16_t flags = static_cast<uint16_t>(value_[49]);
  // The index is stored as a name, under the same flag test as ResolveCodePage, so that
  // FromPreferences can look it up again. An index outside the registered pages leaves the name
  // empty.
  if ((flags & 1) != 0 && (flags & 0x0C) == 0 && value_[50] >= 0 && value_[50] < CodePageCount()) {
    std::strncpy(prefs.codePageName, CodePageAt(value_[50])->name, sizeof prefs.codePageName - 1);
  }
}

int EXPORTOPTIONS::Write(BYTESTREAM* s) const {
  for (int tag : kWriteOrder) {
    s->PutByte(tag);
    // Get turns ratios into integers, so each entry is one tag byte followed by one integer.
    s->PutInt(Get(FieldOfTag(tag)));
  }
  s->PutByte(kEndTag);
  return s->PastEnd() || s->Failed() ? 0 : 1;
}

int EXPORTOPTIONS::Parse(BYTESTREAM* s) {
  for (;;) {
    const int tag = s->GetByte();
    if (s->Failed()) return 0;
    if (tag == kEndTag) return 1;
    const int32_t v = s->GetInt();
    // Fields set before a failed read keep their new values, so a result of 0 can leave the block
    // partly updated.
    if (s->Failed()) return 0;
    const int field = FieldOfTag(tag);
    // An unknown tag ends the reading as a success, after its value has been taken from the
    // stream.
    if (field == 0) return 1;
    Set(field, v);
  }
}

}  // namespace eng
