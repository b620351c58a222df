// EXPORTOPTIONS: the generation settings a font may carry (FONT owns one;
// its exportFlags bit 1 makes them override the engine preferences).  Every
// field mirrors one generation preference of ENGINEPREFS.
//
// The 53 fields are numbered 1 .. 53 in record order.  Most are 32-bit
// integers; fields 14 .. 17 are signed 16-bit, 20 and 49 unsigned 16-bit
// (stored here widened, cut to their width when set), and 12 and 13 are
// ratios (doubles).  Fields whose meaning the generators give have named
// accessors below.
//
// Stream form (inside the sibling editor's font file, in the encoded byte
// stream): items of a tag byte and one encoded integer, ended by the tag
// byte 100 alone.  Ratios travel as RoundHalfDown(value x 10,000).
#pragma once

#include <cstdint>

#include "kip/engine/bytestream.h"

namespace eng {

class ENGINEPREFS;

class EXPORTOPTIONS {
 public:
  static constexpr int kFields = 53;
  static constexpr int kEndTag = 100;

  // The two 16-bit pairs cleared, then SetDefaults.  Field 2 has no default
  // of its own: it starts at its preference default (-400) until
  // FromPreferences or Parse sets it.
  EXPORTOPTIONS();
  virtual ~EXPORTOPTIONS() = default;

  // Every default of the block (field 2 untouched).
  void SetDefaults();

  // Field n (1 .. 53) as an integer (ratios: their stored form x 10,000);
  // 0 for another n.
  int32_t Get(int field) const;
  // Stores an integer into field n, cut to the field's width (ratios take
  // value / 10,000); nothing for another n.
  void Set(int field, int32_t value);
  double Ratio(int field) const { return field == 12 ? ratio12 : field == 13 ? ratio13 : 0.0; }
  void SetRatio(int field, double value);

  // Copies every mirrored preference into its field; field 50 becomes the
  // registered code page named by the preferences when field 49 asks for
  // one (bit 0 set, bits 2 and 3 clear), else -1.
  void FromPreferences(const ENGINEPREFS& prefs);
  // The reverse copy; the code-page name is cleared, then set from the
  // registered code page of field 50 when field 49 asks for one.
  void ToPreferences(ENGINEPREFS& prefs) const;

  // Writes every item and the end tag; 1 when the stream took them all.
  int Write(BYTESTREAM* s) const;
  // Reads items up to the end tag: 1 on success; 0 when the stream ran out
  // first (the fields read so far keep their new values).  An unknown tag
  // (0 included) ends the block early with 1, its value read and dropped.
  int Parse(BYTESTREAM* s);

  // The tag of field n, and the field of a tag (0 for none).
  static int TagOfField(int field);
  static int FieldOfTag(int tag);
  // The tags in the order Write writes them (tag 38 twice), without the end tag.
  static const int* WriteOrder(int* count);
  // The preference default of field n (ENGINEPREFS::SetDefaults).
  static int32_t PreferenceDefault(int field);

  // --- fields with a meaning the generators give -------------------------
  // Field 6 .. 11: the autohint parameter block, first value at [0].
  int32_t AutohintParameter(int i) const { return i >= 0 && i < 6 ? value_[6 + i] : 0; }
  // 2: no default Windows name records; 1: none of the font's own; 0: both.
  int32_t NameRecordMode() const { return value_[18]; }
  // 0 none, 1 Mac OS Roman (standard code page 9), n >= 2 registered n - 2.
  int32_t MacCharacterMapCodePage() const { return value_[19]; }
  // Take the Windows ascent and descent for the font bounding box.
  int32_t WindowsMetricsForBounds() const { return value_[47]; }
  uint16_t CharacterMapFlags() const { return static_cast<uint16_t>(value_[49]); }
  // Index of the chosen registered code page, -1 none.
  int32_t CharacterMapCodePage() const { return value_[50]; }
  int32_t CharacterMapValue() const { return value_[51]; }

 private:
  int32_t value_[kFields + 1] = {};
  double ratio12 = 2.0;
  double ratio13 = 2.0;
};

}  // namespace eng
