// TTINFO: what only the TrueType and OpenType side of a font needs: the
// TrueType stems and alignment zones, the name and cmap records to write,
// pixel-size ranges, header values of 'head', 'hhea' and 'OS/2', and the
// byte programs kept from a TrueType source; with its stream forms.
//
// Stream forms (records of the sibling editor's font file, in BYTESTREAM
// integers and strings).  Every reader takes hostile input: a count is
// refused when it is negative or the bytes left cannot hold that many
// records, and a reader whose stream fails changes nothing.  Every writer
// and reader answers 0 when the stream is in error afterwards (or the
// input was refused), else 1.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/glyph_records.h"

namespace eng {

// Bit of TTDATA::flags: the font has vertical metrics of its own (the sfnt
// readers set it for a font with 'vhea'); generating writes vhea and vmtx
// (and VORG for OpenType-CFF) when it is set.  The generator's
// kTtWriteVertical is the same bit.
inline constexpr uint32_t kTtHasVerticalMetrics = 0x100000;

struct MASTERINFO;

// A TrueType stem: the pixel sizes at which it is drawn 2 .. 6 pixels wide
// (0 = not computed), a kept value, a name and the width in font units.
struct TTSTEM {
  int16_t thresholds[5] = {};
  int16_t value = 0;
  char name[64] = {};
  uint16_t width = 0;

  TTSTEM() = default;
  // Cleared, the width stored and all five thresholds computed.
  TTSTEM(int width, int em);
  // Stores the width and computes the thresholds that are 0:
  // ceil((2k + 3)·em / (2·width)) for k = 0 .. 4; width 0 gives 0.
  void Complete(int width, int em);
  void Clear() { *this = TTSTEM(); }
  void SetName(const char* text);
  bool operator==(const TTSTEM& o) const;
};

// An alignment zone: the flat edge, the overshoot depth (positive) and a
// name.  A bottom zone reaches down to position - width, a top zone up to
// position + width.
struct ZONE {
  HINT hint;
  char name[64] = {};

  void Clear() { *this = ZONE(); }
  void SetName(const char* text);
  // Equal names and HINTs that match (equal, or one the other reversed).
  bool operator==(const ZONE& o) const;
};

// A zone delta: the zone number (bottom zones first, then top zones), the
// size in pixels per em and the shift in eighths of a pixel.
struct TTZONEDELTA {
  int16_t zone = 0;
  int16_t size = 0;
  int16_t step = 0;
  bool operator==(const TTZONEDELTA& o) const = default;
};

// A name record to write: ids and an optional UTF-16 text.
struct NAMERECORD {
  uint16_t nameId = 0;
  uint16_t platformId = 3;
  uint16_t encodingId = 1;
  uint16_t languageId = 1033;
  std::optional<std::u16string> text;

  // nameId equal; each other id matches when the given value is negative
  // or equal.
  bool Matches(int platform, int encoding, int language, int id) const;
  // The text from its escaped form (escapes of two hex digits on platform
  // 1, four elsewhere; see text_rules.h); an empty result leaves no text.
  void SetTextFromEscaped(const char* escaped);
  // The same for escaped text given in 16-bit units.
  void SetTextFromEscapedUtf16(const uint16_t* escaped);
  // One unit in escaped form into out (with append, added to its end);
  // answers the characters of the escape.
  int EscapeChar(std::string* out, uint16_t unit, bool append) const;
  // The whole text escaped, at most room - 1 characters; whole escapes only.
  std::string GetEscapedText(int room) const;
  // Copies min(room - 1, length) units and a 0 into out (nothing for a
  // null out; an empty text for room 0 or no text).
  void GetText(uint16_t* out, int room) const;
  // Equal ids and equal texts; a record without text equals one with an
  // empty text.
  bool operator==(const NAMERECORD& o) const;
};

// A cmap subtable to write.
struct CMAPRECORD {
  uint16_t tableValue = 0;
  uint16_t platformId = 3;
  uint16_t encodingId = 1;
  uint16_t languageId = 1033;
  uint16_t format = 4;
  int32_t sourceKind = 0;  // 0 Unicode, 1 a named encoding, 2 the font window's order
  char sourceName[64] = {};

  bool Matches(int platform, int encoding, int language, int kind) const;
  // Ids, kind and source name (not tableValue and format).
  bool operator==(const CMAPRECORD& o) const;
  // "[Unicode]", the source name, "[Font window]", or "" for other kinds.
  std::string GetSourceLabel() const;
  void SetSourceName(const char* text);
};

// A pixel-size range record; {-1, 0, 0} is the unset form.
struct PPEMRANGE {
  int16_t first = -1;
  int16_t second = 0;
  int16_t value = 0;
  bool operator==(const PPEMRANGE& o) const = default;
};

// The smallest |values[i] - target|; 65,536 for an empty list.
int NearestDistance(const int32_t* values, int count, int32_t target);

class TTINFO {
 public:
  static constexpr int kSizeCount = 23;

  TTINFO();
  ~TTINFO() = default;
  TTINFO(const TTINFO&) = delete;
  TTINFO& operator=(const TTINFO&) = delete;

  // The defaults for an em (stems, zones and ranges emptied; name and cmap
  // records kept; size lists replaced).
  void SetDefaults(int em);
  // Frees every record, program, size list and extra list.
  void Reset();
  bool Equals(const TTINFO& other) const;

  // --- stems and zones ----------------------------------------------------------
  int FindFirstByWidth(int width) const;   // in stemsH, -1
  int FindSecondByWidth(int width) const;  // in stemsV, -1
  // Harmonises thresholds 0 .. 3 of stemsH and stemsV together: values
  // within c / (k + 2) of a group's first value c share the RoundHalfDown
  // root mean square of the group.
  void Cluster();

  // --- records ----------------------------------------------------------------------
  int FindNameRecord(int platform, int encoding, int language, int nameId) const;
  // Adds or replaces the record of those ids from escaped text; nothing for
  // an empty text.  Answers its index (the last index when nothing added).
  int SetNameRecord(int platform, int encoding, int language, int nameId, const char* escapedText);
  // The first zone delta of (zone, size), -1 when none.
  int FindZoneDelta(int zone, int size) const;
  int FindRange(int first, int second) const;
  void SetRange(int first, int second, int value);
  void SortRanges();

  // --- whole record ---------------------------------------------------------------
  bool HasTrueTypeData() const;
  // Scales the metric values to newEm and drops programs and extraTriples;
  // nothing when the em does not change.
  void RescaleToEm(int newEm);
  // Copies the parts selected by flags (4 names, 8 cmaps, 2 programs, 0x10
  // size lists, 0x40 extra values, 0x20 extra triples, 1 stems, zones,
  // ranges and head values, 0x80 metrics, 0x100 header and OS/2 values).
  void CopyFrom(const TTINFO& other, int parts);
  int AdoptPrograms(const TTINFO* other);
  void ResetForEm(int newEm);

  // --- stream forms --------------------------------------------------------------
  int WriteTaggedBlock(BYTESTREAM* s) const;
  // An unknown tag ends the block successfully with what was read.
  int ReadTaggedBlock(BYTESTREAM* s);
  int WriteStemValues(BYTESTREAM* s) const;
  int ReadStemValues(BYTESTREAM* s);
  int WriteNamedStems(BYTESTREAM* s) const;
  int ReadNamedStems(BYTESTREAM* s);
  int WriteStemThresholds(BYTESTREAM* s) const;
  // Stem i takes width stemSnapH[i] (stemSnapV[i]) of master0 and the name
  // "X: %d" ("Y: %d"); more than 12 stems per list is refused.
  int ReadStemThresholds(BYTESTREAM* s, const MASTERINFO& master0, int em);
  int WriteThresholdPairs(BYTESTREAM* s) const;
  int ReadThresholdPairs(BYTESTREAM* s);
  int WriteZones(BYTESTREAM* s) const;
  int ReadZones(BYTESTREAM* s);
  int WriteNameRecords(BYTESTREAM* s) const;
  int ReadNameRecords(BYTESTREAM* s);
  int WriteCmapRecords(BYTESTREAM* s) const;
  int ReadCmapRecords(BYTESTREAM* s);
  int WriteRanges(BYTESTREAM* s) const;
  int ReadRanges(BYTESTREAM* s);
  int WriteExtraTriples(BYTESTREAM* s) const;
  int ReadExtraTriples(BYTESTREAM* s);

  // --- members ------------------------------------------------------------------------
  DYNARRAY<TTSTEM> stemsH;
  DYNARRAY<TTSTEM> stemsV;
  DYNARRAY<ZONE> topZones;
  DYNARRAY<ZONE> bottomZones;
  std::vector<TTZONEDELTA> zoneDeltas;
  std::vector<NAMERECORD> nameRecords;
  std::vector<CMAPRECORD> cmapRecords;
  DYNARRAY<PPEMRANGE> ppemRanges;
  std::vector<uint8_t> programs[3];  // prep, fpgm, cvt (big-endian words)
  // maxp's zones, twilight points, storage, function and instruction
  // definitions and stack elements, kept with the programs.
  int32_t headerInts[6] = {};
  // maxp's maxSizeOfInstructions of the source whose programs are kept
  // (-1: the build computes it).  Not stored.
  int32_t keptMaxSizeOfInstructions = -1;
  // Which components of each composite the TrueType source stored
  // (FONT glyph number -> choice) carry USE_MY_METRICS (none, one, or
  // more), with the glyphs its components place, in order: the build
  // follows it while the composite still has those parts.  Not stored.
  struct KeptMetricsChoice {
    std::vector<int32_t> parts;
    std::vector<bool> useMyMetrics;  // one a part
  };
  std::map<int32_t, KeptMetricsChoice> keptMetricsChoices;
  uint32_t flags = 0x00020000;
  uint16_t unitsPerEm = 2048;
  uint16_t headFlags = 0;
  uint16_t headValue1 = 68, headValue2 = 48, headValue3 = 0, headValue4 = 255;
  int16_t hheaLineGap = 0;
  int16_t hheaAscender = 0;
  int16_t hheaDescender = 0;
  int32_t lowestRecPpem = 9;
  int32_t fontDirectionHint = 2;
  uint32_t created[2] = {};
  uint16_t weightClass = 400;
  uint16_t widthClass = 5;
  int32_t embedding = 0;
  int32_t subscriptXSize = 0, subscriptYSize = 0, subscriptXOffset = 0, subscriptYOffset = 0;
  int32_t superscriptXSize = 0, superscriptYSize = 0, superscriptXOffset = 0, superscriptYOffset = 0;
  int32_t strikeoutSize = 0, strikeoutPosition = 0;
  int32_t familyClass = 0;
  int32_t osValue1 = 0, osValue2 = 0;
  uint8_t unicodeRanges[16] = {};
  uint8_t osBytes[10] = {};
  int32_t typoAscender = 0, typoDescender = 0, typoLineGap = 0;
  uint32_t osValue3 = 0;
  uint16_t osValue4 = 0;
  int16_t winAscent = 0, winDescent = 0;
  std::vector<int32_t> extraValues;
  std::vector<uint8_t> sizeListA;
  std::vector<uint8_t> sizeListB;
  std::vector<PPEMRANGE> extraTriples;

 private:
  // The ten sub-, superscript and strikeout values.
  int32_t* ScriptValue(int i);
};

}  // namespace eng
