// The AFM and INF writers: text companions of a generated Type 1 font,
// written from a filled FONTINFO.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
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

// AFM and INF files are text files of this system: LF line ends.
constexpr const char* kEol = "\n";

// An entry with no name, an empty name or the name ".notdef" gets no metrics line and heads no
// kerning pairs. The counting and the writing loops of AfmText share this test, and the count in
// StartCharMetrics is right only while they do.
bool Named(const GLYPHMETRICS& entry) {
  return entry.name != nullptr && entry.name[0] != '\0' && std::strcmp(entry.name, ".notdef") != 0;
}

// Gathers a text line by line and closes each line with eol_, so callers pass lines without a line
// end. Take moves the text out and is therefore the last call made on an object.
class Lines {
 public:
  Lines() = default;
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
  const char* eol_ = kEol;
  std::string out_;
};

void AppendInt(std::string* out, int64_t v) {
  // The longest int64_t, -9223372036854775808, has 20 characters, so 24 bytes hold any value and
  // to_chars cannot run out of room. It writes no terminating zero, hence the append up to r.ptr.
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out->append(buffer, r.ptr);
}

// Lower left corner before upper right, x before y, which is the order FontBBox has in an AFM
// file.
std::string Box(const SRECT& box) {
  return Int(box.min.x) + " " + Int(box.min.y) + " " + Int(box.max.x) + " " + Int(box.max.y);
}

}  // namespace

// Builds the whole text in memory: header, character metrics, kerning. Before the metrics it works
// out which entry each code shows (entryOfCode), which entries have been given a code (marked) and
// the sorted order of all entries. The maps are keyed by views of the names in info and in the
// working encoding, not by copies, so those names must stay in place until the function returns.
std::string AfmText(const FONTINFO& info, uint32_t option) {
  Lines out;
  out.Line("StartFontMetrics 2.0");
  if (IsSet(info.copyright)) out.Line("Comment Copyright " + Clean(info.copyright));
  // Zero or a negative number counts as no id and gives no line.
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
  // The first snap width serves as the standard stem, but only when the count says there is one;
  // otherwise the line is left out.
  if (info.stemSnapHCount > 0) out.Line("StdHW " + Int(info.metrics.stemSnapH[0]));
  if (info.stemSnapVCount > 0) out.Line("StdVW " + Int(info.metrics.stemSnapV[0]));

  const bool standard = metrics_files::StandardEncoding(info, option);
  // The standard encoding is tested first, so it wins even in a record whose windowsCharset is
  // 204.
  out.Line(std::string("EncodingScheme ") + (standard                      ? "AdobeStandardEncoding"
                                             : info.windowsCharset == 204 ? "AdobeStandardCyrillic"
                                                                          : "FontSpecific"));

  // Codes of the working encoding, then the entries no code reaches.
  const auto working =
      metrics_files::WorkingEncoding(info.encoding.get(), info.encodingKind == 0 || info.windowsCharset != 0,
                                     info.nameTable);
  const auto& entries = info.glyphMetrics;
  const int count = static_cast<int>(entries.size());
  // The first entry of each name, and the first working-encoding code.
  std::unordered_map<std::string_view, int32_t> entryOfName;
  entryOfName.reserve(static_cast<size_t>(count));
  // emplace keeps the first entry of a repeated name: with "A" at entries 2 and 5, the map leads
  // to 2.
  for (int e = 0; e < count; ++e) {
    const char* n = entries[static_cast<size_t>(e)]->name;
    if (n != nullptr) entryOfName.emplace(n, e);
  }
  std::unordered_map<std::string_view, int32_t> codeOfName;
  // Counting down lets lower codes overwrite higher ones, so a name at codes 32 and 160 ends up
  // with 32.
  for (int c = 255; c >= 0; --c) {
    if (const char* n = working->NameAt(c); IsSet(n)) codeOfName[n] = c;
  }
  std::vector<int32_t> entryOfCode(256, -1);
  std::vector<uint8_t> marked(static_cast<size_t>(count), 0);
  // One entry can serve several codes and then gets a line for each. A code whose name matches no
  // entry stays at -1 and gives no line.
  for (int c = 0; c < 256; ++c) {
    const char* name = working->NameAt(c);
    if (!IsSet(name)) continue;
    const auto it = entryOfName.find(name);
    if (it == entryOfName.end()) continue;
    entryOfCode[static_cast<size_t>(c)] = it->second;
    marked[static_cast<size_t>(it->second)] = 1;
  }
  // An entry still unmarked here whose name has a code shares that name with an earlier entry. It
  // takes the lowest code of the name: with "A" at entries 2 and 5 and at code 65, entryOfCode[65]
  // changes from 2 to 5.
  for (int e = 0; e < count; ++e) {
    if (marked[static_cast<size_t>(e)] != 0 || !Named(*entries[static_cast<size_t>(e)])) continue;
    const auto it = codeOfName.find(entries[static_cast<size_t>(e)]->name);
    if (it == codeOfName.end()) continue;
    entryOfCode[static_cast<size_t>(it->second)] = e;
    marked[static_cast<size_t>(e)] = 1;
  }

  // The order of GlyphMetricsOrder: names of the record's own encoding by
  // their first slot, then the other names byte-wise, then ".notdef" and
  // unnamed entries; keys computed once.
  std::unordered_map<std::string_view, int32_t> ownSlot;
  if (info.encoding != nullptr) {
    // Counting down again, so a name held by several slots keeps its lowest one.
    for (int i = info.encoding->names.Count() - 1; i >= 0; --i) {
      if (const char* n = info.encoding->NameAt(i); IsSet(n)) ownSlot[n] = i;
    }
  }
  // -1 stands for a name the record's own encoding lacks and for an entry without a name. Looking
  // the slots up here spares the sort a map search in each comparison.
  std::vector<int32_t> slotOf(static_cast<size_t>(count), -1);
  for (int e = 0; e < count; ++e) {
    if (const char* n = entries[static_cast<size_t>(e)]->name; n != nullptr) {
      const auto it = ownSlot.find(n);
      if (it != ownSlot.end()) slotOf[static_cast<size_t>(e)] = it->second;
    }
  }
  std::vector<int32_t> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // Entries that compare equal, such as two of the same name, keep their entry order because the
  // sort is stable. With "B" in slot 66, "A" in slot 65 and "zeta" and "alpha" in no slot, the
  // result is A, B, alpha, zeta.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    const GLYPHMETRICS& ea = *entries[static_cast<size_t>(a)];
    const GLYPHMETRICS& eb = *entries[static_cast<size_t>(b)];
    const bool lastA = ea.name == nullptr || std::strcmp(ea.name, ".notdef") == 0;
    const bool lastB = eb.name == nullptr || std::strcmp(eb.name, ".notdef") == 0;
    // Two entries that both belong last compare false in either direction, as a strict ordering
    // requires. The test also keeps null names away from the strcmp below.
    if (lastA || lastB) return !lastA && lastB;
    const int32_t ca = slotOf[static_cast<size_t>(a)], cb = slotOf[static_cast<size_t>(b)];
    if (ca >= 0 || cb >= 0) {
      if (ca < 0 || cb < 0) return ca >= 0;
      return ca < cb;
    }
    return std::strcmp(ea.name, eb.name) < 0;
  });

  // Names as written, cleaned once.
  std::vector<std::string> names(static_cast<size_t>(count));
  for (int e = 0; e < count; ++e) {
    if (entries[static_cast<size_t>(e)]->name != nullptr) names[static_cast<size_t>(e)] = Clean(entries[static_cast<size_t>(e)]->name);
  }

  // The count stands ahead of the lines in the file, so these two loops must use the same
  // conditions as the two writing loops below. An entry shown at two codes counts twice.
  int lines = 0;
  for (int c = 0; c < 256; ++c) {
    const int e = entryOfCode[static_cast<size_t>(c)];
    if (e >= 0 && Named(*entries[static_cast<size_t>(e)])) ++lines;
  }
  for (int e = 0; e < count; ++e) {
    if (marked[static_cast<size_t>(e)] == 0 && Named(*entries[static_cast<size_t>(e)])) ++lines;
  }
  out.Line("StartCharMetrics " + Int(lines));
  std::string text = out.Take();
  const char* eol = kEol;
  // 64 bytes for each entry is only an estimate that saves regrowth; the string still grows when
  // lines are longer.
  text.reserve(text.size() + static_cast<size_t>(count) * 64);
  // Appends one line such as "C 65 ; WX 722 ; N A ; B 15 0 706 674 ;" piece by piece to text,
  // without building a temporary string for each number.
  auto metricsLine = [&](int code, int e) {
    const GLYPHMETRICS& entry = *entries[static_cast<size_t>(e)];
    text += "C ";
    AppendInt(&text, code);
    text += " ; WX ";
    AppendInt(&text, entry.width);
    text += " ; N ";
    text += names[static_cast<size_t>(e)];
    text += " ; B ";
    AppendInt(&text, entry.bbox.min.x);
    text += ' ';
    AppendInt(&text, entry.bbox.min.y);
    text += ' ';
    AppendInt(&text, entry.bbox.max.x);
    text += ' ';
    AppendInt(&text, entry.bbox.max.y);
    text += " ;";
    text += eol;
  };
  for (int c = 0; c < 256; ++c) {
    const int e = entryOfCode[static_cast<size_t>(c)];
    if (e >= 0 && Named(*entries[static_cast<size_t>(e)])) metricsLine(c, e);
  }
  // Entries without a code follow in sorted order with -1, the AFM mark for an unencoded glyph.
  for (const int e : order) {
    if (marked[static_cast<size_t>(e)] == 0 && Named(*entries[static_cast<size_t>(e)])) metricsLine(-1, e);
  }
  text += "EndCharMetrics";
  text += eol;

  // Kerning: the pairs of nonzero value towards a named glyph, by left
  // glyph in the sorted order; each left glyph's pairs end with an empty
  // line.  The count is that of the KPX lines.
  std::string kern;
  // The pairs are gathered in a string of their own because their number has to be written before
  // them.
  int pairs = 0;
  for (const int e : order) {
    const GLYPHMETRICS& left = *entries[static_cast<size_t>(e)];
    if (!Named(left) || left.kernPairs.Count() == 0) continue;
    const std::string& leftName = names[static_cast<size_t>(e)];
    for (int k = 0; k < left.kernPairs.Count(); ++k) {
      const KERNPAIR& pair = *left.kernPairs.pairs.At(k);
      // pair.right is an index into glyphMetrics, so it is checked against count before it is
      // used. Pairs skipped here are not counted either.
      if (pair.value == 0 || pair.right < 0 || pair.right >= count) continue;
      if (!IsSet(entries[static_cast<size_t>(pair.right)]->name)) continue;
      kern += "KPX ";
      kern += leftName;
      kern += ' ';
      kern += names[static_cast<size_t>(pair.right)];
      kern += ' ';
      AppendInt(&kern, pair.value);
      kern += eol;
      ++pairs;
    }
    kern += eol;
  }
  // Without a single counted pair the section is left out, along with any empty lines already
  // gathered in kern.
  if (pairs > 0) {
    for (const std::string& line : {std::string("StartKernData"), "StartKernPairs " + Int(pairs)}) {
      text += line;
      text += eol;
    }
    text += kern;
    for (const char* line : {"EndKernPairs", "EndKernData"}) {
      text += line;
      text += eol;
    }
  }
  text += "EndFontMetrics";
  text += eol;
  return text;
}

// A null info returns before path is used. Otherwise the text is complete before WriteBeside is
// called, and its result is passed on.
int WriteAFM(const FONTINFO* info, const char* path, uint32_t option) {
  if (info == nullptr) return kMetricsNothing;
  return metrics_files::WriteBeside(path, AfmText(*info, option));
}

// Writes string values in parentheses, numbers and booleans bare. The lambda leaves out values
// that are not set, while the numeric lines, apart from AppleFONDID, are written whatever they
// hold.
std::string InfText(const FONTINFO& info, uint32_t option) {
  Lines out;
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
  // The defaults describe a font with its own encoding. Standard encoding wins over the charset,
  // charset 0 changes only Pi, and 204 and 238 change the set and the encoding but leave Pi at
  // "true". Charset 204 with the italic bit gives cyrillicit.cs and cyrillic.enc.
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
  // In the PANOSE serif style byte 2 to 10 are the serifed shapes. The sans shapes from 11 up, and
  // 0 and 1, which name no shape, give false.
  out.Line(std::string("Serif ") + (info.panose[1] >= 2 && info.panose[1] <= 10 ? "true" : "false"));
  text("AppleName", IsSet(info.macName) ? info.macName : info.fontName);
  {
    const char* menu = metrics_files::FirstSet(
        {info.menuName, info.familyName, info.preferredFamily, info.fontName}, "Untitled");
    // The array has one byte more than the limit of 27 that is passed on, which leaves room for
    // the terminating zero.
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
