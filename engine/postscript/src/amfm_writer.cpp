// The multiple-master metrics (AMFM) writer.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "kip/engine/truetype/streams.h"
#include "metrics_files.h"

namespace eng {
namespace {

// A real with `decimals` decimals, '.' whatever the locale.
std::string Fixed(double v, int decimals) {
  // The buffer bounds the length of a number: to_chars fails once the digits need more than 64
  // characters, and "0" is then written instead. Fixed(0.5, 4) gives "0.5000".
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// A null pointer and an empty string both count as unset, and the line that would show the text is
// then left out or given a fallback.
bool Set(const char* text) { return text != nullptr && text[0] != '\0'; }

// The AFM type name of an axis.
std::string AxisTypeName(const MMAXIS& axis) {
  // The tag is compared exactly, case included. An axis with another tag keeps its own name as its
  // type.
  const std::string tag = axis.tag;
  if (tag == "Wt") return "Weight";
  if (tag == "Wd") return "Width";
  if (tag == "Op") return "OpticalSize";
  if (tag == "Sr") return "Serif";
  return axis.name;
}

// Three tests run in rising order of authority: the font type, the low two bits of the flags, then
// the encoding kinds. The type's answer survives only when the low bits are 2, since 0 and 3 force
// false and 1 forces true. A type 1 font with low bits 1 and encodingKind 200 therefore ends as
// false.
bool Standard(const FONT& font, uint32_t flags) {
  bool standard = false;
  switch (font.fontType) {
    case 1: standard = (flags & kWriterAmfm) == 0; break;
    case 2: standard = true; break;
    case 4: standard = (flags & kWriterAmfm) != 0; break;
    default: standard = false; break;
  }
  const uint32_t low = flags & 3;
  if (low == 0 || low == 3) standard = false;
  if (low == 1) standard = true;
  if (font.encodingKind == 2 || font.encodingKind == 200 || font.info.encodingKind == 200) standard = false;
  return standard;
}

}  // namespace

// Builds the whole file in memory. A font without a design gives an empty string, since nearly all
// the blend lines below are read from it.
std::string AmfmText(FONT* font, uint32_t flags) {
  if (font == nullptr || font->design == nullptr) return {};
  // A text file of this system: LF line ends, whatever the flags.
  const std::string eol = "\n";
  const FONTINFO& fi = font->info;
  const MMDESIGN& design = *font->design;
  const int masters = design.MasterCount();
  const int axes = design.AxisCount();
  std::string out;
  auto line = [&](const std::string& text) { out += text + eol; };
  line("StartMasterFontMetrics 4.1");
  if (Set(fi.notice)) line(std::string("Comment Copyright ") + fi.notice);
  if (fi.uniqueId > 0) line("Comment UniqueID " + std::to_string(fi.uniqueId));
  {
    std::string panose = "Comment Panose";
    for (const uint8_t b : fi.panose) panose += " " + std::to_string(b);
    line(panose);
  }
  if (Set(fi.fullName)) line(std::string("FullName ") + fi.fullName);
  if (Set(fi.fontName)) line(std::string("FontName ") + fi.fontName);
  // Stays null when neither name is set. The master blocks further down reuse the same choice, so
  // the header and the masters agree.
  const char* family = Set(fi.familyName) ? fi.familyName : Set(fi.preferredFamily) ? fi.preferredFamily : nullptr;
  if (family != nullptr) line(std::string("FamilyName ") + family);
  bool weightAxis = false;
  // One axis called "weight", in any letter case, is enough to write "All", because the font then
  // has no single weight to name.
  for (int a = 0; a < axes; ++a) weightAxis = weightAxis || ::strcasecmp(design.Axis(a)->name, "weight") == 0;
  line(std::string("Weight ") + (weightAxis ? "All" : Set(fi.weightName) ? fi.weightName : "Roman"));
  if (Set(fi.copyright)) line(std::string("Notice ") + fi.copyright);
  if (Set(fi.version)) line(std::string("Version ") + fi.version);
  line(std::string("IsFixedPitch ") + (fi.isFixedPitch != 0 ? "true" : "false"));
  FONTINFO info;
  // The box and the vertical metrics are computed for the font's current blend, the one printed as
  // WeightVector below. The angle and the underline values are taken directly from the font's
  // info.
  info.FillFromFont(font, &font->info.blend, 0);
  line("ItalicAngle " + Fixed(fi.italicAngle, 2));
  line("FontBBox " + std::to_string(info.metrics.bbox.min.x) + " " + std::to_string(info.metrics.bbox.min.y) + " " +
       std::to_string(info.metrics.bbox.max.x) + " " + std::to_string(info.metrics.bbox.max.y));
  line("Ascender " + std::to_string(info.metrics.ascender));
  line("Descender " + std::to_string(info.metrics.descender));
  line("XHeight " + std::to_string(info.metrics.xHeight));
  line("CapHeight " + std::to_string(info.metrics.capHeight));
  line("UnderlinePosition " + std::to_string(fi.underlinePosition));
  line("UnderlineThickness " + std::to_string(fi.underlineThickness));
  line(std::string("EncodingScheme ") + (Standard(*font, flags) ? "AdobeStandardEncoding" : "FontSpecific"));
  line("Masters " + std::to_string(masters));
  line("Axes " + std::to_string(axes));
  {
    std::string w = "WeightVector [";
    // Each number is followed by a space, the last one too: two equal masters give "WeightVector
    // [0.5000 0.5000 ]".
    for (int m = 0; m < masters; ++m) w += Fixed(fi.blend.weightsX[m], 4) + " ";
    line(w + "]");
  }
  auto designOf = [&](int m, double d[4]) {
    // All four slots are filled, with 0 past the last axis, because callers pass an uninitialised
    // array and DesignToWeights later receives it whole.
    for (int a = 0; a < 4; ++a) d[a] = a < axes ? design.NormalToDesign(a, design.masters[m].position[a]) : 0;
  };
  {
    std::string s = "BlendDesignPositions [";
    for (int m = 0; m < masters; ++m) {
      double d[4];
      designOf(m, d);
      s += "[";
      for (int a = 0; a < axes; ++a) s += Fixed(d[a], 4) + " ";
      s += "]";
    }
    line(s + "]");
  }
  {
    std::string s = "BlendDesignMap [";
    for (int a = 0; a < axes; ++a) {
      s += "[";
      // At most 10 points are written for an axis, even if mapCount is larger. Each pair holds the
      // design value first and the normalised value second.
      for (int p = 0; p < design.mapCount[a] && p < 10; ++p)
        s += "[" + Fixed(design.designMap[a][p].design, 2) + " " + Fixed(design.designMap[a][p].normalised, 2) + " ]";
      s += "]";
    }
    line(s + "]");
  }
  {
    std::string s = "BlendAxisTypes [";
    for (int a = 0; a < axes; ++a) s += std::string("/") + design.Axis(a)->name + " ";
    line(s + "]");
  }
  for (int a = 0; a < axes; ++a) {
    line("StartAxis");
    line(std::string("AxisLabel ") + design.Axis(a)->name);
    line("AxisType " + AxisTypeName(*design.Axis(a)));
    line("EndAxis");
  }
  // Every master is a primary font.
  line("StartPrimaryFonts " + std::to_string(masters));
  {
    std::string s;
    for (int p = 0; p < masters; ++p) {
      s += "PC ";
      // Row p has 1.0 in column p and 0.0 elsewhere. Two masters give "PC 1.0 0.0 ; PC 0.0 1.0 ;
      // EndPrimaryFonts", all on one line.
      for (int m = 0; m < masters; ++m) s += Fixed(m == p ? 1.0 : 0.0, 1) + " ";
      s += "; ";
    }
    line(s + "EndPrimaryFonts");
  }
  for (int m = 0; m < masters; ++m) {
    double d[4];
    designOf(m, d);
    BLENDVECTOR weights(masters);
    // The weights are computed back from the master's design coordinates rather than written as a
    // plain 1 and zeros, and the instance names below are built from the same weights.
    design.DesignToWeights(d, &weights);
    line("StartMaster");
    std::string w = "WeightVector [";
    for (int k = 0; k < masters; ++k) w += Fixed(weights.weightsX[k], 4) + " ";
    line(w + "]");
    if (Set(fi.fontName)) line("FontName " + design.InstanceName(fi.fontName, weights, "_"));
    if (Set(fi.fullName)) line("FullName " + design.InstanceName(fi.fullName, weights, " "));
    if (family != nullptr) line(std::string("FamilyName ") + family);
    line("EndMaster");
  }
  line("EndMasterFontMetrics");
  return out;
}

// Returns -1 for a missing font or path, 1 when the AMFM file cannot be written, and otherwise 0.
// The per-master AFM files are started only after the AMFM file succeeded, and they do not change
// the result.
int WriteAmfmFile(FONT* font, const char* path, uint32_t flags) {
  if (font == nullptr || path == nullptr || path[0] == '\0') return -1;
  if (metrics_files::WriteBeside(path, AmfmText(font, flags)) != 0) return 1;
  if ((flags & kWriterNoMasterAfms) == 0) {
    const std::string p(path);
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    // A dot in first place is part of the name, not the start of an extension. After the extension
    // the last two characters go as well, to make room for the master number: "fonts/MyMM.amfm"
    // gives "fonts/My00.afm", "fonts/My01.afm" and so on.
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    const std::string stem = base.size() >= 2 ? base.substr(0, base.size() - 2) : base;
    for (int m = 0; m < font->MasterCount(); ++m) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%02d", m);
      BLENDVECTOR blend(font->MasterCount());
      // Selecting one master makes FillFromFont produce that master's own metrics instead of the
      // blended ones. Flag bits above the low 16 are not passed on.
      blend.SelectMaster(m);
      FONTINFO info;
      info.FillFromFont(font, &blend, 1);
      WriteAFM(&info, (folder + stem + digits + ".afm").c_str(), flags & 0xFFFF);
    }
  }
  return 0;
}

}  // namespace eng
