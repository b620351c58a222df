// The AFM and INF writers: text companions of a generated Type 1 font,
// written from a filled FONTINFO.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/text_rules.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/postscript/t1_writer.h"
#include "metrics_files.h"

namespace eng {

using metrics_files::Clean;
using metrics_files::Int;
using metrics_files::IsSet;

namespace {

bool Named(const GLYPHMETRICS& entry) {
  return entry.name != nullptr && entry.name[0] != '\0' && std::strcmp(entry.name, ".notdef") != 0;
}

class Lines {
 public:
  explicit Lines(uint32_t option) : eol_((option & T1_ENCODING_SWAP) != 0 ? "\r" : "\r\n") {}
  void Line(const std::string& text) {
    out_ += text;
    out_ += eol_;
  }
  // "keyword value" when the value is set.
  void Text(const char* keyword, const char* value) {
    if (IsSet(value)) Line(std::string(keyword) + " " + Clean(value));
  }
  std::string Take() { return std::move(out_); }

 private:
  const char* eol_;
  std::string out_;
};

std::string Box(const SRECT& box) {
  return Int(box.min.x) + " " + Int(box.min.y) + " " + Int(box.max.x) + " " + Int(box.max.y);
}

}  // namespace

std::string AfmText(const FONTINFO& info, uint32_t option) {
  Lines out(option);
  out.Line("StartFontMetrics 2.0");
  if (IsSet(info.copyright)) out.Line("Comment Copyright " + Clean(info.copyright));
  if (info.uniqueId > 0) out.Line("Comment UniqueID " + Int(info.uniqueId));
  {
    std::string panose = "Comment Panose";
    for (const uint8_t b : info.panose) panose += " " + Int(b);
    out.Line(panose);
  }
  out.Text("FullName", info.fullName);
  out.Text("FontName", info.fontName);
  out.Text("FamilyName", IsSet(info.familyName) ? info.familyName : info.preferredFamily);
  out.Text("Weight", info.weightName);
  out.Text("Notice", info.notice);
  out.Text("Version", info.version);
  out.Line(std::string("IsFixedPitch ") + (info.isFixedPitch != 0 ? "true" : "false"));
  out.Line("ItalicAngle " + metrics_files::Fixed(info.italicAngle, 2));
  out.Line("FontBBox " + Box(info.metrics.bbox));
  out.Line("Ascender " + Int(info.metrics.ascender));
  out.Line("Descender " + Int(info.metrics.descender));
  out.Line("XHeight " + Int(info.metrics.xHeight));
  out.Line("CapHeight " + Int(info.metrics.capHeight));
  out.Line("UnderlinePosition " + Int(info.underlinePosition));
  out.Line("UnderlineThickness " + Int(info.underlineThickness));
  if (info.stemSnapHCount > 0) out.Line("StdHW " + Int(info.metrics.stemSnapH[0]));
  if (info.stemSnapVCount > 0) out.Line("StdVW " + Int(info.metrics.stemSnapV[0]));

  const bool standard = metrics_files::StandardEncoding(info, option);
  out.Line(std::string("EncodingScheme ") + (standard                      ? "AdobeStandardEncoding"
                                             : info.windowsCharset == 204 ? "AdobeStandardCyrillic"
                                                                          : "FontSpecific"));

  // Codes of the working encoding, then the entries no code reaches.
  const auto working =
      metrics_files::WorkingEncoding(info.encoding.get(), info.encodingKind == 0 || info.windowsCharset != 0);
  const auto& entries = info.glyphMetrics;
  const int count = static_cast<int>(entries.size());
  std::vector<int32_t> entryOfCode(256, -1);
  std::vector<uint8_t> marked(static_cast<size_t>(count), 0);
  for (int c = 0; c < 256; ++c) {
    const char* name = working->NameAt(c);
    int index = -1;
    if (!IsSet(name) || info.FindGlyphMetrics(name, &index) == 0) continue;
    entryOfCode[static_cast<size_t>(c)] = index;
    marked[static_cast<size_t>(index)] = 1;
  }
  for (int e = 0; e < count; ++e) {
    if (marked[static_cast<size_t>(e)] != 0 || !Named(*entries[static_cast<size_t>(e)])) continue;
    const int c = metrics_files::FindCode(*working, entries[static_cast<size_t>(e)]->name);
    if (c < 0) continue;
    entryOfCode[static_cast<size_t>(c)] = e;
    marked[static_cast<size_t>(e)] = 1;
  }
  std::vector<int32_t> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), GlyphMetricsOrder{&info});

  int lines = 0;
  for (int c = 0; c < 256; ++c) {
    const int e = entryOfCode[static_cast<size_t>(c)];
    if (e >= 0 && Named(*entries[static_cast<size_t>(e)])) ++lines;
  }
  for (int e = 0; e < count; ++e) {
    if (marked[static_cast<size_t>(e)] == 0 && Named(*entries[static_cast<size_t>(e)])) ++lines;
  }
  out.Line("StartCharMetrics " + Int(lines));
  auto metricsLine = [&](const std::string& code, const GLYPHMETRICS& entry) {
    out.Line("C " + code + " ; WX " + Int(entry.width) + " ; N " + Clean(entry.name) + " ; B " + Box(entry.bbox) +
             " ;");
  };
  for (int c = 0; c < 256; ++c) {
    const int e = entryOfCode[static_cast<size_t>(c)];
    if (e >= 0 && Named(*entries[static_cast<size_t>(e)])) metricsLine(Int(c), *entries[static_cast<size_t>(e)]);
  }
  for (const int e : order) {
    if (marked[static_cast<size_t>(e)] == 0 && Named(*entries[static_cast<size_t>(e)]))
      metricsLine("-1", *entries[static_cast<size_t>(e)]);
  }
  out.Line("EndCharMetrics");

  // Kerning: the pairs of nonzero value towards a named glyph, by left
  // glyph in the sorted order; each left glyph's pairs end with an empty
  // line.  The count is that of the KPX lines.
  std::string kern;
  int pairs = 0;
  const char* eol = (option & T1_ENCODING_SWAP) != 0 ? "\r" : "\r\n";
  for (const int e : order) {
    const GLYPHMETRICS& left = *entries[static_cast<size_t>(e)];
    if (!Named(left) || left.kernPairs.Count() == 0) continue;
    const std::string leftName = Clean(left.name);
    for (int k = 0; k < left.kernPairs.Count(); ++k) {
      const KERNPAIR& pair = *left.kernPairs.pairs.At(k);
      if (pair.value == 0 || pair.right < 0 || pair.right >= count) continue;
      const char* right = entries[static_cast<size_t>(pair.right)]->name;
      if (!IsSet(right)) continue;
      kern += "KPX " + leftName + " " + Clean(right) + " " + Int(pair.value) + eol;
      ++pairs;
    }
    kern += eol;
  }
  if (pairs > 0) {
    out.Line("StartKernData");
    out.Line("StartKernPairs " + Int(pairs));
    std::string text = out.Take();
    text += kern;
    Lines tail(option);
    tail.Line("EndKernPairs");
    tail.Line("EndKernData");
    tail.Line("EndFontMetrics");
    return text + tail.Take();
  }
  out.Line("EndFontMetrics");
  return out.Take();
}

int WriteAFM(const FONTINFO* info, const char* path, uint32_t option) {
  if (info == nullptr) return kMetricsNothing;
  return metrics_files::WriteBeside(path, AfmText(*info, option));
}

std::string InfText(const FONTINFO& info, uint32_t option) {
  Lines out(option);
  auto text = [&](const char* keyword, const char* value) {
    if (IsSet(value)) out.Line(std::string(keyword) + " (" + Clean(value) + ")");
  };
  text("FontName", info.fontName);
  text("FullName", info.fullName);
  text("AppleName", info.fontName);
  text("FamilyName", IsSet(info.familyName) ? info.familyName : info.preferredFamily);
  text("Version", info.version);
  out.Line(std::string("isFixedPitch ") + (info.isFixedPitch != 0 ? "true" : "false"));
  const bool italic = (info.styleFlags & 1) != 0;
  const bool bold = (info.styleFlags & 0x20) != 0;
  const char* set = "custom";
  const char* encoding = "SpecificEncoding";
  const char* pi = "true";
  if (metrics_files::StandardEncoding(info, option)) {
    set = "isoadobe";
    encoding = "StandardEncoding";
    pi = "false";
  } else if (info.windowsCharset == 0) {
    pi = "false";
  } else if (info.windowsCharset == 204) {
    set = italic ? "cyrillicit.cs" : "cyrillicreg.cs";
    encoding = "cyrillic.enc";
  } else if (info.windowsCharset == 238) {
    set = "ce.cs";
    encoding = "ce.enc";
  }
  out.Line(std::string("CharacterSet (") + set + ")");
  out.Line(std::string("Encoding (") + encoding + ")");
  out.Line(std::string("Pi ") + pi);
  out.Line("ItalicAngle " + (info.italicAngle == 0 ? std::string("0") : metrics_files::General(info.italicAngle, 2)));
  out.Line("CapHeight " + Int(info.metrics.capHeight));
  out.Line("UnderlinePosition " + Int(info.underlinePosition));
  out.Line("UnderlineThickness " + Int(info.underlineThickness));
  out.Line("StemWidth " + Int(info.metrics.stdVW));
  out.Line(std::string("Serif ") + (info.panose[1] >= 2 && info.panose[1] <= 10 ? "true" : "false"));
  text("AppleName", IsSet(info.macName) ? info.macName : info.fontName);
  {
    const char* menu = metrics_files::FirstSet(
        {info.menuName, info.familyName, info.preferredFamily, info.fontName}, "Untitled");
    char shortened[28];
    AbbreviateFontName(shortened, menu, 27);
    const std::string name = Clean(shortened);
    for (const char* keyword : {"MSMenuName", "VPMenuName", "WORDMenuName"})
      out.Line(std::string(keyword) + " (" + name + ")");
  }
  if (info.macFondId != 0) out.Line("AppleFONDID " + Int(info.macFondId));
  out.Line(std::string("VPStyle (") + (bold && italic ? "T" : bold ? "B" : italic ? "I" : "N") + ")");
  out.Line("WindowsCharSet " + Int(info.windowsCharset));
  out.Line("WindowsFirstChar 32");
  out.Line("WindowsLastChar 255");
  return out.Take();
}

int WriteINF(const FONTINFO* info, const char* path, uint32_t option) {
  if (info == nullptr) return kMetricsNothing;
  return metrics_files::WriteBeside(path, InfText(*info, option));
}

}  // namespace eng
