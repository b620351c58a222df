// The PFM writer: the Windows printer metrics of a generated Type 1 font,
// one contiguous range of single-byte codes with their widths and the
// kerning pairs between encoded glyphs (layout in pfm.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/numeric.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/postscript/pfm.h"
#include "kip/engine/postscript/t1_writer.h"
#include "metrics_files.h"

namespace eng {

using metrics_files::IsSet;

namespace {

// Lays out a PFM file from a FONTINFO: header, extension, extended metrics, three strings, one
// width per code and the sorted kerning pairs. WritePFM is the entry that goes to disk; PfmBytes
// does the work, first mapping codes to glyph entries and back, then filling the three structures,
// then appending the variable parts. The offsets in the structures are computed from the string
// lengths and the code range before anything is appended, so the order of the appends at the end
// is bound to them.
struct PfmPair {
  uint8_t left = 0;
  uint8_t right = 0;
  int16_t value = 0;
};

// Low byte first; bits above the sixteenth are dropped, so negative values that were cast to
// unsigned keep their two's complement form.
void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void PutString(std::vector<uint8_t>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

}  // namespace

// Fills out with the complete file, or leaves it empty and returns kMetricsNothing when no entry
// can be reached by a code. The sink is used only for the warning about too many kerning pairs.
int PfmBytes(const FONTINFO& info, uint32_t option, std::vector<uint8_t>* out, const EngineMessageSink& sink) {
  out->clear();
  const bool standardNames = (option & T1_STANDARD_NAMES) != 0;
  const auto working = metrics_files::WorkingEncoding(
      info.encoding.get(), (info.encodingKind == 0 || info.windowsCharset != 0) && !standardNames, info.nameTable);

  // Codes: code -> entry and entry -> code (a glyph at several codes keeps
  // the highest); then the entries no code reached take the first slot of
  // their name.
  const auto& entries = info.glyphMetrics;
  const int count = static_cast<int>(entries.size());
  std::vector<int32_t> entryOfCode(256, -1);
  std::vector<int32_t> codeOfEntry(static_cast<size_t>(count), -1);
  // One entry may answer to several codes. entryOfCode records each of them, so each gets its
  // width, while the reverse table can hold only one.
  for (int c = 0; c < 256; ++c) {
    const char* name = working->NameAt(c);
    int e = -1;
    if (!IsSet(name) || info.FindGlyphMetrics(name, &e) == 0) continue;
    entryOfCode[static_cast<size_t>(c)] = e;
    codeOfEntry[static_cast<size_t>(e)] = c;
  }
  for (int e = 0; e < count; ++e) {
    const char* name = entries[static_cast<size_t>(e)]->name;
    // An entry is still without a code here when, for example, another entry of the same name was
    // found first.
    if (codeOfEntry[static_cast<size_t>(e)] >= 0 || name == nullptr || std::strcmp(name, ".notdef") == 0) continue;
    const int c = metrics_files::FindCode(*working, name);
    if (c < 0) continue;
    entryOfCode[static_cast<size_t>(c)] = e;
    codeOfEntry[static_cast<size_t>(e)] = c;
  }
  // Both scans leave out the value they start with, so a lone code 255 or a lone code 0 still
  // gives a range of one.
  int first = 255;
  for (int c = 0; c < 255; ++c) {
    if (entryOfCode[static_cast<size_t>(c)] >= 0) {
      first = c;
      break;
    }
  }
  int last = 0;
  for (int c = 255; c >= 1; --c) {
    if (entryOfCode[static_cast<size_t>(c)] >= 0) {
      last = c;
      break;
    }
  }
  // Without any encoded entry first is still 255 and last still 0. Past this point the range holds
  // at least one code, and the width table is never empty.
  if (last < first) return kMetricsNothing;

  // The default character: the first of the names that names an entry.
  int defaultChar = 0;
  if (standardNames) {
    defaultChar = first;
  } else {
    const char* candidates[] = {info.defaultGlyphName, "space", "bullet", "middot", "periodcentered"};
    // The first name that has an entry ends the search, even if that entry has no code.
    for (const char* name : candidates) {
      int e = -1;
      if (!IsSet(name) || info.FindGlyphMetrics(name, &e) == 0) continue;
      const int c = codeOfEntry[static_cast<size_t>(e)];
      defaultChar = c >= 0 ? c - first : first;
      break;
    }
  }

  // The buffer holds 27 characters and the terminator; the limit passed below has to stay one less
  // than its size.
  const std::string face = [&] {
    char shortened[28];
    AbbreviateFontName(shortened,
                       metrics_files::FirstSet({info.menuName, info.familyName, info.preferredFamily, info.fontName},
                                               "Untitled"),
                       27);
    return std::string(shortened);
  }();
  const std::string psName =
      metrics_files::FirstSet({info.fontName, info.familyName, info.preferredFamily}, "Untitled");

  // Pairs between encoded glyphs, by right code then left code.
  std::vector<PfmPair> pairs;
  for (int c = first; c <= last; ++c) {
    const int e = entryOfCode[static_cast<size_t>(c)];
    if (e < 0) continue;
    const KERNCLASSMAP& map = entries[static_cast<size_t>(e)]->kernPairs;
    for (int k = 0; k < map.Count(); ++k) {
      // The right side is an index into the same entry list; anything outside it is skipped before
      // it is used as an index.
      const KERNPAIR& pair = *map.pairs.At(k);
      if (pair.right < 0 || pair.right >= count) continue;
      const int rc = codeOfEntry[static_cast<size_t>(pair.right)];
      // A partner without a code cannot be expressed in the file, since a pair stores two codes.
      if (rc < 0) continue;
      pairs.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(rc), static_cast<int16_t>(pair.value)});
    }
  }
  // The right code weighs more: the pair 65, 86 has the key 65 + 256 * 86 = 22081 and sorts before
  // any pair whose right code is 87. Equal keys keep the order in which they were collected.
  std::stable_sort(pairs.begin(), pairs.end(), [](const PfmPair& a, const PfmPair& b) {
    return a.left + 256 * a.right < b.left + 256 * b.right;
  });
  // The count field has 16 bits. The cut comes after the sorting, so the pairs lost are those with
  // the highest right codes.
  if (pairs.size() > 65535) {
    if (sink)
      sink("pfm writer", kMessageWarning,
           "the PFM file holds 65535 of the font's " + std::to_string(pairs.size()) + " kerning pairs");
    pairs.resize(65535);
  }

  const int16_t capHeight = static_cast<int16_t>(info.metrics.capHeight);
  PFMHEADER h;
  {
    char notice[pfm::kCopyrightSize + 1] = {};
    TruncateAtWord(notice, info.notice, pfm::kCopyrightSize);
    // Copies only the characters present and no terminator, since the field may be filled
    // completely.
    std::memcpy(h.dfCopyright, notice, std::min<size_t>(std::strlen(notice), pfm::kCopyrightSize));
  }
  h.dfAscent = info.metrics.bbox.max.y;
  h.dfInternalLeading = static_cast<int16_t>(info.lineGap);
  h.dfItalic = (info.styleFlags & 1) != 0 ? 1 : 0;
  // A weight class of at least 1 is used as it is; otherwise the bold bit 0x20 decides between 700
  // and 400.
  h.dfWeight = static_cast<uint16_t>(info.weightClass >= 1 ? info.weightClass : (info.styleFlags & 0x20) != 0 ? 700 : 400);
  uint8_t charset = static_cast<uint8_t>(info.windowsCharset & 0xFF);
  // Character set 204 is written as 0 when the preference asks for Cyrillic to pass as ANSI; with
  // standard names the result is 0 in any case.
  if ((EnginePrefs().cyrillicAsAnsi != 0 && info.windowsCharset == 204) || standardNames) charset = 0;
  h.dfCharSet = charset;
  h.dfPixHeight = static_cast<uint16_t>(info.metrics.bbox.max.y - info.metrics.bbox.min.y);
  const int familyClass = info.pclValue3;
  // The family goes into the high four bits and the low bit marks variable pitch, so a
  // proportional font of class 2 gets 0x21. ReadPFM takes the byte apart in the same way.
  h.dfPitchAndFamily = static_cast<uint8_t>((familyClass >= 0 && familyClass <= 5 ? familyClass << 4 : 0) +
                                            (info.isFixedPitch == 0 ? 1 : 0));
  h.dfAvgWidth = static_cast<uint16_t>(info.metrics.averageWidth);
  h.dfMaxWidth = static_cast<uint16_t>(info.metrics.maxAdvance);
  h.dfFirstChar = static_cast<uint8_t>(first);
  h.dfLastChar = static_cast<uint8_t>(last);
  h.dfDefaultChar = static_cast<uint8_t>(defaultChar);

  PFMEXTENSION x;
  // The face name starts at a fixed offset and ends with a NUL, so "Arial" puts the PostScript
  // name 6 bytes further on. The widths follow that name in turn.
  x.dfDriverInfo = static_cast<uint32_t>(pfm::kFaceOffset + face.size() + 1);
  x.dfExtentTable = static_cast<uint32_t>(x.dfDriverInfo + psName.size() + 1);
  // Two bytes per code, gaps included: codes 32 to 126 take 190 bytes.
  const uint32_t widthBytes = static_cast<uint32_t>(last - first + 1) * 2;
  x.dfPairKernTable = x.dfExtentTable + widthBytes;
  // The file size is the pair table's offset plus its 2-byte count and 4 bytes per pair, which is
  // the length the appends below must reach.
  h.dfSize = x.dfPairKernTable + 2 + 4 * static_cast<uint32_t>(pairs.size());

  PFMETM etm;
  // Stores the low 16 bits, so a pair count above 32767 turns negative in the field while its
  // bytes still hold the unsigned count.
  auto set = [&](PFMETM::Field f, int32_t v) { etm.values[f] = static_cast<int16_t>(v); };
  set(PFMETM::kSize, 52);
  set(PFMETM::kPointSize, 240);
  set(PFMETM::kOrientation, 0);
  set(PFMETM::kMasterHeight, 1000);
  set(PFMETM::kMinScale, 3);
  set(PFMETM::kMaxScale, 1000);
  set(PFMETM::kMasterUnits, 1000);
  set(PFMETM::kCapHeight, capHeight);
  set(PFMETM::kXHeight, info.metrics.xHeight);
  set(PFMETM::kLowerCaseAscent, info.metrics.ascender);
  set(PFMETM::kLowerCaseDescent, -info.metrics.descender);
  set(PFMETM::kSlant, RoundToInt(info.italicAngle * -10.0));
  set(PFMETM::kSuperScript, 700);
  set(PFMETM::kSubScript, -100);
  set(PFMETM::kSuperScriptSize, 100);
  set(PFMETM::kSubScriptSize, 100);
  set(PFMETM::kUnderlineOffset, -info.underlinePosition);
  set(PFMETM::kUnderlineWidth, info.underlineThickness);
  set(PFMETM::kDoubleUpperUnderlineOffset, 50);
  set(PFMETM::kDoubleLowerUnderlineOffset, 100);
  set(PFMETM::kDoubleUpperUnderlineWidth, 25);
  set(PFMETM::kDoubleLowerUnderlineWidth, 25);
  set(PFMETM::kStrikeOutOffset, (info.metrics.xHeight - info.underlineThickness) / 2);
  set(PFMETM::kStrikeOutWidth, info.underlineThickness);
  set(PFMETM::kKernPairs, static_cast<int32_t>(pairs.size()));
  set(PFMETM::kKernTracks, 0);

  // The new bytes are zero, so any gap between the three structures is well defined. Encode writes
  // into this space and must not come before the resize.
  out->resize(pfm::kDeviceOffset);
  h.Encode(out->data());
  x.Encode(out->data() + pfm::kExtensionOffset);
  etm.Encode(out->data() + pfm::kEtmOffset);
  // With its NUL this string has to end exactly at kFaceOffset, because the offsets above assume
  // that the face name starts there.
  PutString(out, "PostScript");
  PutString(out, face);
  PutString(out, psName);
  for (int c = first; c <= last; ++c) {
    const int e = entryOfCode[static_cast<size_t>(c)];
    // A code without an entry gets the average width, so a width can be found by code minus first
    // code.
    PutU16(out, static_cast<uint32_t>(e >= 0 ? entries[static_cast<size_t>(e)]->width : info.metrics.averageWidth));
  }
  // The count is written even when it is 0, since dfPairKernTable points here regardless.
  PutU16(out, static_cast<uint32_t>(pairs.size()));
  for (const PfmPair& p : pairs) {
    out->push_back(p.left);
    out->push_back(p.right);
    // The cast keeps the sign bits: -80 is stored as 0xFFB0, bytes B0 FF.
    PutU16(out, static_cast<uint16_t>(p.value));
  }
  return kMetricsWritten;
}

// The font parameter is not used. When there is nothing to write, the result is passed on and the
// disk is not touched.
int WritePFM(const FONTINFO* info, const char* path, uint32_t option, FONT* /*font*/, const EngineMessageSink& sink) {
  if (info == nullptr) return kMetricsNothing;
  std::vector<uint8_t> bytes;
  const int result = PfmBytes(*info, option, &bytes, sink);
  if (result != kMetricsWritten) return result;
  return metrics_files::WriteBeside(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace eng
