// File > Generate OpenType with CFF outlines: the Type 1 work font, the
// feature work file, the kit's conversion, the merged tables and the
// replacement of the target, all in a private work folder.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/dispose.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/generation/kit_export.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf.h"
#include "kit_internal.h"

namespace eng {
namespace {

// The most Subrs of a Type 1 work font the kit takes: subroutine numbers
// up to 32,000 are plain charstring integers.
constexpr int kKitSubroutineLimit = 32000;

// A kept table of that tag that generated fonts carry.
bool HasKeptTable(FONT* font, const char* tag) {
  const int i = font->FindBinaryTable(tag);
  return i >= 0 && (font->binaryTables[static_cast<size_t>(i)].flags & kKeptTableNotCarried) == 0;
}

// Tables a kept source table never replaces: the kit's own and those that
// index glyphs in the source's order (the export builds its own).
bool KeptTableCarried(const char tag[4]) {
  static const char* const kNever[] = {"GDEF", "GPOS", "GSUB", "DSIG", "EULA", "head", "hhea", "maxp", "hmtx",
                                       "CFF ", "CFF2", "post", "name", "OS/2", "cmap", "kern", "vhea", "vmtx",
                                       "VORG", "glyf", "loca", "hdmx", "LTSH", "VDMX", "cvt ", "fpgm", "prep",
                                       "gasp", "EBDT", "EBLC", "EBSC", "BASE", "JSTF", "MATH", "fvar", "gvar"};
  for (const char* t : kNever)
    if (std::memcmp(t, tag, 4) == 0) return false;
  return true;
}

// Whether the FONT carries vertical metrics of its own: the TrueType
// reader's flag, or glyphs whose vertical origin and end are not all alike
// (a font without any has them all 0, or, from the editor, all at its
// ascent and descent; glyphs with both 0 say nothing).  The save options'
// switch is never set on the editor's OpenType road, so this is what keeps
// a vertical font's vhea, vmtx and VORG.
bool FontHasVerticalMetrics(FONT* font) {
  if ((font->tt.flags & kTtWriteVertical) != 0) return true;
  bool first = true;
  int32_t origin = 0, end = 0;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    const int32_t o = glyph->Metrics(0).y, e = glyph->VerticalEnd(0);
    if (o == 0 && e == 0) continue;
    if (first) {
      origin = o;
      end = e;
      first = false;
    } else if (o != origin || e != end) {
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> TableToBytes(TTF_TABLE* table) {
  std::vector<uint8_t> bytes;
  if (table == nullptr) return bytes;
  TTF_FILE_RAM ram;
  if (table->WriteTo(&ram) == 0) return bytes;
  const auto* p = static_cast<const uint8_t*>(ram.Data());
  if (p != nullptr) bytes.assign(p, p + ram.Size());
  return bytes;
}

// The kit's character map made the font's own: every code of the font's
// glyphs to the glyph the font gives it.  The kit gives a glyph named
// after a code ("uni2002", "uni0309") that code alone, whatever else the
// glyph holds and whichever glyph the font gives the code; a glyph of
// several codes gets one.  `wanted` pairs each code of the font's glyphs
// with its output glyph.  Answers the number of codes changed (0: `cmap`
// unchanged); `moved` gets each code the kit gave another glyph, with that
// glyph's index.  Stand-in codes (kKitStandInFirst ..) the font does not
// hold are taken out, counted among the changes.
int MendTheKitsCharacterMap(const std::vector<uint8_t>& kitFont, const std::vector<std::pair<uint32_t, uint16_t>>& wanted,
                            const std::vector<uint32_t>& held, std::vector<uint8_t>* cmapBytes,
                            std::map<uint32_t, uint32_t>* moved) {
  const auto standIn = [&held](uint32_t c) {
    return c >= kKitStandInFirst && c <= kKitStandInLast && !std::binary_search(held.begin(), held.end(), c);
  };
  // Only read through: the stream takes a writable pointer.
  TTF_FILE_RAM source(const_cast<uint8_t*>(kitFont.data()), static_cast<int64_t>(kitFont.size()));
  TTF ttf(0);
  if (!ttf.ReadDirectory(&source, 0) || !ttf.ReadTableOfKind(kKindCmap)) return 0;
  auto* cmap = dynamic_cast<cmapTABLE*>(ttf.cmap());
  if (cmap == nullptr) return 0;
  int added = 0;
  for (const auto& [platform, encoding] : {std::pair<uint16_t, uint16_t>{3, 1}, {0, 3}, {3, 10}, {0, 4}}) {
    TTcmapSubtable* s = cmap->FindSubtable(platform, encoding);
    if (s == nullptr) continue;
    if (s->format == 4) {
      for (const auto& [code, glyph] : wanted) {
        if (code >= 0xFFFF) continue;
        const uint32_t was = s->GlyphOf(code);
        if (was == glyph) continue;
        if (was != 0 && platform == 3) moved->emplace(code, was);
        s->GlyphEntry(code) = glyph;
        if (platform == 3) ++added;
      }
    } else if (s->format == 12) {
      // Code -> glyph, sorted by code, each code once (its first group's).
      std::vector<std::pair<uint32_t, uint32_t>> pairs;
      size_t total = 0;
      for (uint32_t i = 0; i < s->entryCount && s->groups != nullptr; ++i) {
        const CmapGroup& g = s->groups[i];
        if (g.endCharCode < g.startCharCode || g.endCharCode > 0x10FFFF) continue;
        total += g.endCharCode - g.startCharCode + 1;
        for (uint32_t c = g.startCharCode; c <= g.endCharCode && pairs.size() < 0x110000; ++c)
          if (!standIn(c)) pairs.emplace_back(c, g.startGlyphID + (c - g.startCharCode));
      }
      const auto byCode = [](const auto& a, const auto& b) { return a.first < b.first; };
      const auto sameCode = [](const auto& a, const auto& b) { return a.first == b.first; };
      if (!std::is_sorted(pairs.begin(), pairs.end(), byCode)) std::stable_sort(pairs.begin(), pairs.end(), byCode);
      pairs.erase(std::unique(pairs.begin(), pairs.end(), sameCode), pairs.end());
      int changed = static_cast<int>(total - pairs.size());
      // `wanted` holds each code once: the codes the subtable lacks are
      // added after the walk.
      std::vector<std::pair<uint32_t, uint32_t>> missing;
      for (const auto& [code, glyph] : wanted) {
        if (code > 0x10FFFF) continue;
        const auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair<uint32_t, uint32_t>(code, 0), byCode);
        if (it == pairs.end() || it->first != code) {
          missing.emplace_back(code, glyph);
          ++changed;
          continue;
        }
        if (it->second == glyph) continue;
        if (platform == 3) moved->emplace(code, it->second);
        it->second = glyph;
        ++changed;
      }
      if (changed == 0) continue;
      if (!missing.empty()) {
        std::sort(missing.begin(), missing.end(), byCode);
        const auto had = static_cast<std::ptrdiff_t>(pairs.size());
        pairs.insert(pairs.end(), missing.begin(), missing.end());
        std::inplace_merge(pairs.begin(), pairs.begin() + had, pairs.end(), byCode);
      }
      if (platform == 3 && encoding == 10) added += changed;
      std::vector<CmapGroup> groups;
      for (const auto& [code, glyph] : pairs) {
        if (!groups.empty() && groups.back().endCharCode + 1 == code &&
            groups.back().startGlyphID + (code - groups.back().startCharCode) == glyph) {
          groups.back().endCharCode = code;
        } else {
          groups.push_back({code, code, glyph});
        }
      }
      s->SetGroups(groups.data(), static_cast<uint32_t>(groups.size()));
    }
  }
  if (added == 0) return 0;
  cmap->status = kTTModified;
  *cmapBytes = TableToBytes(cmap);
  return cmapBytes->empty() ? 0 : added;
}

}  // namespace

// Named lookups behind extension lookups: their subtables then leave the
// 16-bit offsets of the lookup list, which a CJK font's class
// substitutions overflow.
std::string NamedLookupsBehindExtension(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 4096);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    size_t p = line.find_first_not_of(" \t");
    if (p != std::string::npos && line.compare(p, 7, "lookup ") == 0) {
      size_t name = line.find_first_not_of(" \t", p + 7);
      size_t nameEnd = name == std::string::npos ? std::string::npos : line.find_first_of(" \t{;", name);
      size_t brace = nameEnd == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", nameEnd);
      if (brace != std::string::npos && line[brace] == '{') line.insert(nameEnd, " useExtension");
    }
    out += line;
    at = end;
  }
  return out;
}

namespace {

// The tag of a "feature <tag> {" line, or "".
std::string BlockTag(const std::string& line) {
  const size_t p = line.find_first_not_of(" \t");
  if (p == std::string::npos || line.compare(p, 8, "feature ") != 0) return "";
  const size_t t = line.find_first_not_of(" \t", p + 8);
  const size_t e = t == std::string::npos ? std::string::npos : line.find_first_of(" \t{;", t);
  if (e == std::string::npos) return "";
  const size_t brace = line.find_first_not_of(" \t", e);
  return brace != std::string::npos && line[brace] == '{' ? line.substr(t, e - t) : "";
}

// BlockTag, and "GDEF" for the "table GDEF {" block the font's glyph
// classes make: a compiler refusing it costs the classes alone.
std::string RefusableBlockTag(const std::string& line) {
  const size_t p = line.find_first_not_of(" \t");
  if (p != std::string::npos && line.compare(p, 12, "table GDEF {") == 0) return "GDEF";
  return BlockTag(line);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

}  // namespace

std::string RefusedFeatureTag(const std::string& text, const std::string& message) {
  const std::vector<std::string> lines = Lines(text);
  const int line = FeatureLineOf(message);
  if (line >= 1 && static_cast<size_t>(line) <= lines.size()) {
    // The block that opened last before that line and has not closed.
    for (int i = line - 1; i >= 0; --i) {
      const std::string tag = RefusableBlockTag(lines[static_cast<size_t>(i)]);
      if (!tag.empty()) {
        for (int k = i + 1; k < line - 1; ++k)
          if (lines[static_cast<size_t>(k)].rfind("} " + tag + ";", 0) == 0) return "";
        return tag;
      }
    }
    return "";
  }
  const size_t named = message.find("in feature '");
  if (named == std::string::npos) return "";
  const size_t end = message.find('\'', named + 12);
  if (end == std::string::npos) return "";
  std::string tag = message.substr(named + 12, end - named - 12);
  while (!tag.empty() && tag.back() == ' ') tag.pop_back();
  for (const std::string& l : lines)
    if (RefusableBlockTag(l) == tag) return tag;
  return "";
}

bool KerningOnlyInGpos(FONT* font) {
  return font != nullptr && LayoutKernIsAsRead(font->layout.get()) &&
         font->CountKerningPairs(0) >= kReadKerningPairLimit;
}

std::string WithoutFeature(const std::string& text, const std::string& tag) {
  std::string out;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    if (!inside && RefusableBlockTag(line) == tag) {
      inside = true;
      continue;
    }
    if (inside) {
      const size_t p = line.find_first_not_of(" \t");
      if (p != std::string::npos && line.compare(p, tag.size() + 3, "} " + tag + ";") == 0) inside = false;
      continue;
    }
    out += line;
  }
  return out;
}

std::string WithoutEmptyFeatures(const std::string& text) {
  std::string out, block, tag;
  bool rules = false;
  for (const std::string& line : Lines(text)) {
    if (tag.empty()) {
      tag = BlockTag(line);
      if (tag.empty()) {
        out += line;
        continue;
      }
      block = line;
      rules = false;
      continue;
    }
    block += line;
    const size_t p = line.find_first_not_of(" \t\r\n");
    if (p != std::string::npos && line.compare(p, tag.size() + 3, "} " + tag + ";") == 0) {
      if (rules) out += block;
      tag.clear();
      continue;
    }
    // Anything but language-system statements, lookup flags and comments
    // is a rule (or a lookup the feature uses, or its parameters).
    if (p == std::string::npos || line[p] == '#') continue;
    const size_t e = line.find_first_of(" \t;", p);
    const std::string word = line.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (word != "script" && word != "language" && word != "lookupflag") rules = true;
  }
  if (!tag.empty()) out += block;  // a block without its end stays as it was
  return out;
}

int ExportOpenTypeCFF(const char* target, GenerationProgress progress, bv2kip_transfer* transfer,
                      FontSaveParams* params) {
  FONT* font = transfer != nullptr ? transfer->get_font() : nullptr;
  if (font == nullptr) return -1;
  FontSaveParams defaults;
  FontSaveParams& p = params != nullptr ? *params : defaults;
  const std::string targetPath = target != nullptr ? target : "";
  std::string folder, base;
  SplitTargetPath(targetPath, &folder, &base);
  const std::string reportPath = ReportPathFor(targetPath);
  GenerationReport report(progress.messages);
  // What the sender noted while preparing the run (the generated feature
  // file's warnings) leads the report.
  for (const auto& [level, text] : transfer->reportNotes) report.Add("feature file", level, text);
  std::vector<std::string> kitErrors;  // the error lines of the kit's last run
  const EngineMessageSink reportSink = report.Sink();
  EngineMessageSink sink = [&reportSink, &kitErrors](const std::string& context, int level, const std::string& text) {
    reportSink(context, level, text);
    if (level >= 2) kitErrors.push_back(text);
  };
  auto writeReport = [&]() {
    if (report.Empty()) return;
    std::string error;
    if (WriteFileReplacing(reportPath, WithLf(report.GroupedText()), &error) != 0 && progress.messages)
      progress.messages("generation", 1, error);
  };

  // A name-keyed CFF holds at most 64,999 strings, 391 of them standard:
  // refused before anything is written.
  if (font->GlyphCount() > 64999 - 391) {
    report.Add(3, ("the font has " + std::to_string(font->GlyphCount()) +
                   " glyphs, more than an OpenType-CFF font with glyph names can hold (64,608)")
                      .c_str());
    writeReport();
    return -8;
  }
  try {
    font->PrepareForOutput(0x20 | 0x10 | (p.addSpaceGlyph != 0 ? 8 : 0));
  } catch (const Error& e) {
    report.Add(2, (std::string("the font could not be prepared: ") + e.what()).c_str());
    writeReport();
    return -4;
  }
  // Two glyphs of one name: the later becomes "name.1" before the Type 1
  // work font, the kit's glyph list and the merge read the names, so that
  // all three mean one glyph by each name (each on its own would rename a
  // different one, and the kit's list would give the codes of neither).
  {
    std::set<std::string> names;
    for (int g = 0; g < font->GlyphCount(); ++g) {
      GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->GetName() == nullptr || *glyph->GetName() == 0) continue;
      const std::string name = glyph->GetName();
      if (names.insert(name).second) continue;
      std::string unique;
      int index = -1;
      for (int k = 1;; ++k) {
        unique = name + "." + std::to_string(k);
        if (names.count(unique) == 0 && font->FindGlyphByName(unique.c_str(), &index, 1) == 0) break;
      }
      glyph->SetName(unique.c_str(), 0);
      font->DiscardNameOrder();
      names.insert(unique);
      report.Add(1, ("glyph " + std::to_string(g) + " (" + name + "): a name another glyph has: written as " + unique).c_str());
    }
  }
  GenerationWorkFolder work;
  if (targetPath.empty() || work.Create() != 0) return -2;
  std::string extension;
  {
    const size_t slash = targetPath.rfind('/');
    const size_t dot = targetPath.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) extension = targetPath.substr(dot);
  }
  const std::string type1Path = work.PathFor(base, ".~t1");
  const std::string featurePath = work.PathFor(base, ".~fea");
  const std::string kitPath = work.Path() + "kit-output" + extension;
  const std::string mergePath = work.PathFor(base, "._tf");

  if (p.autohintOpenType != 0) {
    PrepareHintsForGeneration(font, &report);
    p.autohintType1 = 0;
  }
  const bool vertical = p.verticalMetrics != 0 || FontHasVerticalMetrics(font);
  const int kernCount = font->CountKerningPairs(0);
  const bool makeKern = p.exportLayout != 0 && p.autoKernFeature != 0 && kernCount > 0;
  const bool writeLayout = p.exportLayout != 0 && p.exportLayoutFeatures != 0 && font->HasLayoutData() != 0;
  const char* userFeatures = transfer->FeatureFile();
  const bool haveFeatureFile = p.featureFilePresent != 0 && userFeatures != nullptr && FileExists(userFeatures);
  bool useRawLayout = p.exportLayout != 0 && (HasKeptTable(font, "GDEF") || HasKeptTable(font, "GSUB") ||
                                              HasKeptTable(font, "GPOS"));

  // The source's own tables where the layout model could not hold its
  // lookups, in place of the font's feature text: tried first against the
  // FONT's order (the kit keeps it), carried against the kit's at the merge.
  bool carrySource = false;
  if (!useRawLayout && writeLayout && !haveFeatureFile && HasSourceLayout(font) &&
      !(makeKern && !LayoutKernIsAsRead(font->layout.get()))) {
    std::vector<std::string> names(static_cast<size_t>(font->GlyphCount()));
    for (int i = 0; i < font->GlyphCount(); ++i)
      if (GLYPH* glyph = font->GetGlyph(i); glyph != nullptr && glyph->GetName() != nullptr) names[i] = glyph->GetName();
    LayoutTableBytes trial;
    carrySource = CarrySourceLayout(font, names, &trial, [](int, const std::string&) {});
  }

  // The Type 1 work font.
  {
    const int fd = work.OpenNew(type1Path);
    if (fd < 0) return -4;
    ::close(fd);
  }
  // The Type 1 writer's copies of the glyphs, freed on the disposal thread
  // once the kit's program runs.
  std::shared_ptr<void> writerState;
  uint32_t options = 0x190 | 8;
  if (p.useFlex != 0) options |= T1_FULL_OTHERSUBRS;
  if (p.decomposeComposites != 0) options |= T1_DECOMPOSE;
  if (p.flaggedContourMode != 0) options |= T1_SKIP_FLAGGED_CONTOURS;
  {
    T1ESTREAM stream(type1Path.c_str(), kT1Pfb);
    if (!stream.Good()) return -4;
    stream.SetMessageSink(sink);
    // makeotfexe refuses a charstring calling a subroutine numbered from
    // about 32,764 on ("bad charstring"; the Noto Sans CJK cut's hint
    // groups reach 65,535): later glyphs keep their first hint group.
    stream.SetSubroutineLimit(kKitSubroutineLimit);
    T1WriterProgress relay;
    if (progress.callback != nullptr) {
      relay = [progress](int kind, int64_t value, int64_t) {
        return progress.callback(progress.context, kind, static_cast<intptr_t>(value));
      };
    }
    // Any result but 1 leaves a work font that must not reach the kit.
    const int wrote = stream.WriteFont(font, options, relay);
    writerState = stream.TakeWorkState();
    if (wrote != 1) {
      if (stream.StopCode() != kT1StopCancelled) report.Add(2, "the Type 1 work font could not be written");
      writeReport();
      return -7;
    }
  }

  int result = 0;
  bool kitRan = false;
  OTF_BINARY_TABLE *vhea = nullptr, *vmtx = nullptr, *vorg = nullptr;
  std::unique_ptr<OTF_BINARY_TABLE> ownVhea, ownVmtx, ownVorg;
  std::vector<std::string> glyphOrder;
  KitContext* context = nullptr;
  // The feature text and the kit's run; with ownLayout false the font's own
  // layout features are left out (the retry when the compiler refused them).
  bool ownLayoutWritten = false;
  std::set<std::string> dropped;  // the font's features the compiler refused
  std::string lastText;           // the feature text of the last run
  auto runKit = [&](bool ownLayout, bool extension) {
    bool featureWritten = false;
    ownLayoutWritten = false;
    kitErrors.clear();
    if (!useRawLayout && (haveFeatureFile || writeLayout || makeKern)) {
      std::string text;
      bool hasKern = false;
      if (haveFeatureFile) {
        std::vector<uint8_t> bytes;
        if (ReadWholeFile(userFeatures, &bytes)) {
          text.assign(bytes.begin(), bytes.end());
          if (!text.empty() && text.back() != '\n') text += '\n';
          hasKern = FeatureTextHasKern(text);
          // Its includes are found from the font's source folder and the
          // feature file's own folder, never from the work folder.
          const std::string source = font->sourcePath != nullptr ? font->sourcePath : "";
          const std::string user = userFeatures;
          text = ResolveFeatureIncludes(text, {source.substr(0, source.rfind('/') + 1), user.substr(0, user.rfind('/') + 1)});
          featureWritten = true;
        } else if (ownLayout) {
          report.Add(1, (std::string("the feature file ") + userFeatures + " could not be read").c_str());
        }
      }
      if (ownLayout && writeLayout && !haveFeatureFile && !carrySource) {
        // The font's own layout data as feature text.  Its kerning pairs
        // are the ones the user edits: with a kern feature made from them,
        // a stored kern feature is left out.
        // The font's own kern feature stands for pairs that are as it was read.
        const bool pairsMakeKern = makeKern && !hasKern && !LayoutKernIsAsRead(font->layout.get());
        std::string own;
        if (AppendLayoutFeatureText(font, &own, pairsMakeKern ? "kern" : "",
                                    extension || !dropped.empty() ? nullptr : &report)) {
          for (const std::string& tag : dropped) own = WithoutFeature(own, tag);
          text += extension ? NamedLookupsBehindExtension(own) : own;
          featureWritten = true;
          ownLayoutWritten = true;
          if (!pairsMakeKern) hasKern = hasKern || FeatureTextHasKern(text);
        }
      }
      if (makeKern && !hasKern && !carrySource) {
        if (kernCount > 0 && AppendKernFeature(font, &text, ownLayout && !extension ? &report : nullptr)) featureWritten = true;
      }
      lastText = text;
      if (featureWritten) {
        std::remove(featurePath.c_str());  // the text of a refused first run
        const int fd = work.OpenNew(featurePath);
        if (fd >= 0) ::close(fd);
        if (fd < 0 || !WriteWholeFile(featurePath, text.data(), text.size())) {
          report.Add(1, "the feature text could not be written to the work folder");
          featureWritten = false;
        }
      }
    }
    const int32_t readOptions = p.subroutinize != 0 && font->GlyphCount() < 3000 ? 0x20 : 0;
    KitConvertFont(context, readOptions, sink, font, type1Path.c_str(), kitPath.c_str(),
                   featureWritten ? featurePath.c_str() : nullptr, 2 | (vertical ? 4 : 0));
    kitRan = true;
  };
  try {
    context = NewKitContext("bv2kiplib", nullptr);
    SetKitProgress(context, progress);
    if (writerState != nullptr)
      SetKitBeforeRun(context, [&writerState] {
        DisposeLater(std::function<void()>([state = std::move(writerState)]() mutable { state.reset(); }));
      });
    try {
      runKit(true, false);
    } catch (const Error& e) {
      // Layout features converted from the font's own tables that the
      // compiler refuses must not cost the whole font.  Lookups that
      // overflow 16-bit offsets go behind extension lookups; else the font
      // is made again without them, and the report says so beside the
      // compiler's errors.
      if (e.code() == kErrCancelled || !ownLayoutWritten) throw;
      std::remove(kitPath.c_str());
      bool made = false;
      // Lookups that overflow 16-bit offsets go behind extension lookups
      // first; then a feature the compiler blames (by the line of its error
      // or by its tag) is left out alone, and the report names it.
      bool extension = false;
      auto overflowed = [&kitErrors] {
        for (const std::string& line : kitErrors)
          if (line.find("offset overflow") != std::string::npos) return true;
        return false;
      };
      auto attempt = [&]() {
        try {
          runKit(true, extension);
          return true;
        } catch (const Error& again) {
          if (again.code() == kErrCancelled) throw;
          std::remove(kitPath.c_str());
          return false;
        }
      };
      for (int tries = 0; !made && tries < 17; ++tries) {
        if (!extension && overflowed()) {
          extension = true;
          report.Add(0, "the font's own lookups were made again behind extension lookups (offset overflow)");
          made = attempt();
          continue;
        }
        std::string tag;
        for (auto it = kitErrors.rbegin(); it != kitErrors.rend() && tag.empty(); ++it)
          tag = RefusedFeatureTag(lastText, *it);
        if (tag.empty() || dropped.count(tag) != 0) break;
        dropped.insert(tag);
        report.Add(1, ("the feature compiler refused the font's feature '" + tag + "': it is left out").c_str());
        made = attempt();
      }
      if (!made) {
        report.Add(1, "the font's own layout features were refused by the feature compiler and left out");
        // The user hears of it too (the "No features included" alert).
        if (progress.callback != nullptr) progress.callback(progress.context, 12, -10);
        runKit(false, false);
      }
    }
  } catch (const Error& e) {
    std::remove(kitPath.c_str());
    useRawLayout = false;
    if (e.code() == kErrCancelled) result = -4;
  } catch (const std::bad_alloc&) {
    std::remove(kitPath.c_str());
    report.Add(3, "out of memory");
  }
  FreeKitContext(context);
  if (result != 0) {
    writeReport();
    return result;
  }
  if (!kitRan || !FileExists(kitPath)) {
    if (report.Empty()) report.Add(2, "the font development kit wrote no font");
    writeReport();
    return -8;
  }

  // The merge: extra tables into the kit's font.
  std::vector<uint8_t> kitBytes;
  bool merged = false;
  try {
    if (!ReadWholeFile(kitPath, &kitBytes)) throw Error(kKitFailed);
    TTF_FILE_RAM source(kitBytes.data(), static_cast<int64_t>(kitBytes.size()));
    OTF_FONT otf;
    otf.source = &source;
    if (otf.ReadDirectory() <= 0) throw Error(kKitFailed);
    std::vector<uint8_t> cff;
    if (ContainerTableBytes(&otf, "CFF ", &cff)) glyphOrder = CffGlyphOrder(cff);

    // Output index of each FONT glyph, by name.
    TTF_FILE_RAM scratchStream;
    TTF_BUILDER builder(&scratchStream);
    builder.messageSink = sink;
    {
      font->BuildNameOrder();
      builder.inverse.assign(static_cast<size_t>(font->GlyphCount()), -1);
      builder.order.clear();
      for (size_t i = 0; i < glyphOrder.size(); ++i) {
        int index = -1;
        if (!glyphOrder[i].empty() && font->FindGlyphByName(glyphOrder[i].c_str(), &index, 1) != 0 && index >= 0 &&
            index < font->GlyphCount())
          builder.inverse[static_cast<size_t>(index)] = static_cast<int32_t>(i);
        builder.order.push_back(index);
      }
      builder.glyphCount = static_cast<int32_t>(glyphOrder.size());
    }
    // a. kept source tables.
    if (p.keepSourceTables != 0) {
      for (const KEPTTABLE& kept : font->binaryTables) {
        if (!KeptTableCarried(kept.tag) || (kept.flags & kKeptTableNotCarried) != 0) continue;
        const std::string tag(kept.tag, 4);
        PutContainerTable(&otf, tag.c_str(), kept.bytes);
      }
    }
    // b. kern.
    if (p.writeKernTable != 0 && KerningOnlyInGpos(font)) {
      report.Add(0, "the kerning has more pairs than a 'kern' table holds: it is written to GPOS only");
    } else if (p.writeKernTable != 0 && LayoutWantsNoKernTable(font->layout.get())) {
      report.Add(0, kNoKernTableNote);
    } else if (p.writeKernTable != 0 && !glyphOrder.empty()) {
      TTF scratch(0);
      if (builder.BuildKern(font, &scratch) != 0) {
        const std::vector<uint8_t> kern = TableToBytes(scratch.kern());
        if (!kern.empty()) PutContainerTable(&otf, "kern", kern);
      }
    }
    // c, d, g. vertical tables.
    if (vertical && !glyphOrder.empty()) {
      builder.BuildVerticalTables(font, glyphOrder, &vhea, &vmtx, &vorg);
      ownVhea.reset(vhea);
      ownVmtx.reset(vmtx);
      ownVorg.reset(vorg);
      auto put = [&otf](const char* tag, OTF_BINARY_TABLE* t) {
        if (t != nullptr && t->block != nullptr)
          PutContainerTable(&otf, tag, std::vector<uint8_t>(t->block, t->block + t->length));
      };
      put("vmtx", vmtx);
      put("VORG", vorg);
      put("vhea", vhea);
    }
    // e. the stored character map.
    if (p.useStoredCmap != 0 && !font->tt.cmapRecords.empty() && !glyphOrder.empty()) {
      TTF scratch(0);
      if (builder.BuildStoredCmap(font, &scratch) != 0) {
        const std::vector<uint8_t> cmap = TableToBytes(scratch.cmap());
        if (!cmap.empty()) PutContainerTable(&otf, "cmap", cmap);
      }
    }
    // h. every code of a glyph of several codes, and no stand-in code
    // (unless the stored map above replaced the kit's).
    if (!(p.useStoredCmap != 0 && !font->tt.cmapRecords.empty()) && !glyphOrder.empty()) {
      std::vector<std::pair<uint32_t, uint16_t>> wanted;
      const std::vector<uint32_t> held = SortedFontCodes(font);
      // A code two glyphs hold goes to the first, as the kit's own map
      // gave it (the report named the other).
      std::vector<uint8_t> seen(held.size(), 0);
      for (int g = 0; g < font->GlyphCount() && static_cast<size_t>(g) < builder.inverse.size(); ++g) {
        const GLYPH* glyph = font->GetGlyph(g);
        const int32_t k = builder.inverse[static_cast<size_t>(g)];
        if (glyph == nullptr || k <= 0 || k > 0xFFFF) continue;
        for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
          const uint32_t code = glyph->GetUnicode(u);
          uint8_t& taken = seen[static_cast<size_t>(std::lower_bound(held.begin(), held.end(), code) - held.begin())];
          if (taken == 0) wanted.emplace_back(code, static_cast<uint16_t>(k));
          taken = 1;
        }
      }
      std::vector<uint8_t> cmap;
      std::map<uint32_t, uint32_t> moved;
      if (MendTheKitsCharacterMap(kitBytes, wanted, held, &cmap, &moved) > 0) {
        PutContainerTable(&otf, "cmap", cmap);
        const auto nameOf = [&glyphOrder](uint32_t k) { return k < glyphOrder.size() ? glyphOrder[k] : std::string(); };
        for (const auto& [code, kitGlyph] : moved) {
          const auto w = std::find_if(wanted.begin(), wanted.end(), [code = code](const auto& p) { return p.first == code; });
          if (w == wanted.end()) continue;
          char text[16];
          std::snprintf(text, sizeof text, "U+%04X", code);
          report.Add(0, ("the name \"" + nameOf(kitGlyph) + "\" implies " + text + ", which the font gives \"" +
                         nameOf(w->second) + "\": the code stays with \"" + nameOf(w->second) + "\"")
                            .c_str());
        }
        // The stand-ins gone, OS/2 says what the font holds: no plane-15
        // private area (range bit 90) and its own last BMP code.
        std::vector<uint8_t> os2;
        const auto from15 = std::lower_bound(held.begin(), held.end(), 0xF0000u);
        const bool plane15 = from15 != held.end() && *from15 <= 0xFFFFF;
        const bool beyond = std::lower_bound(held.begin(), held.end(), 0x10000u) != held.end();
        if (ContainerTableBytes(&otf, "OS/2", &os2) && os2.size() >= 68) {
          if (!plane15) os2[50 + 0] &= static_cast<uint8_t>(~0x04);  // ulUnicodeRange3 bit 26 (bit 90)
          if (!beyond) {
            uint32_t last = 0;
            for (const uint32_t c : held)
              if (c < 0xFFFF) last = c;
            os2[66] = static_cast<uint8_t>(last >> 8);
            os2[67] = static_cast<uint8_t>(last);
          }
          PutContainerTable(&otf, "OS/2", os2);
        }
      }
    }
    // f. kept layout tables replace the kit's.
    if (p.exportLayout != 0 && (HasKeptTable(font, "GDEF") || HasKeptTable(font, "GSUB") || HasKeptTable(font, "GPOS"))) {
      for (const char* tag : {"GDEF", "GPOS", "GSUB"}) {
        const int i = font->FindBinaryTable(tag);
        if (i >= 0 && (font->binaryTables[static_cast<size_t>(i)].flags & kKeptTableNotCarried) == 0) {
          PutContainerTable(&otf, tag, font->binaryTables[static_cast<size_t>(i)].bytes);
        } else {
          RemoveContainerTable(&otf, tag);
        }
      }
    }
    // The language systems the font's own tables listed without features
    // (named in the text's prolog), which the compiler left out.
    if (!carrySource && ownLayoutWritten) {
      const std::vector<FeaturelessSystem> systems = FeaturelessSystemsOf(lastText);
      for (const char* tag : {"GSUB", "GPOS"}) {
        std::vector<uint8_t> bytes;
        if (!systems.empty() && ContainerTableBytes(&otf, tag, &bytes) && AddFeaturelessSystems(&bytes, tag, systems))
          PutContainerTable(&otf, tag, bytes);
      }
    }
    if (carrySource) {
      LayoutTableBytes carried;
      if (CarrySourceLayout(font, glyphOrder, &carried,
                            [&report](int level, const std::string& text) { report.Add(level, text.c_str()); })) {
        for (auto [tag, bytes] : {std::pair<const char*, const std::vector<uint8_t>*>{"GDEF", &carried.gdef},
                                  {"GPOS", &carried.gpos},
                                  {"GSUB", &carried.gsub}}) {
          if (!bytes->empty())
            PutContainerTable(&otf, tag, *bytes);
          else
            RemoveContainerTable(&otf, tag);
        }
        // The kit compiled no features: usMaxContext is the carried lookups'.
        std::vector<uint8_t> os2;
        if (ContainerTableBytes(&otf, "OS/2", &os2) && os2.size() >= 96 && (os2[0] << 8 | os2[1]) >= 2) {
          os2[94] = static_cast<uint8_t>(carried.maxContext >> 8);
          os2[95] = static_cast<uint8_t>(carried.maxContext);
          PutContainerTable(&otf, "OS/2", os2);
        }
      } else {
        report.Add(1, "the font's own layout tables could not be carried: the font has no GSUB or GPOS");
        if (progress.callback != nullptr) progress.callback(progress.context, 12, -10);
      }
    }
    // h. the source's gasp and MATH, which the editor does not model.
    if (!glyphOrder.empty())
      for (const auto& [tag, bytes] : CarrySourceTables(
               font, glyphOrder, [&report](int level, const std::string& text) { report.Add(level, text.c_str()); }))
        PutContainerTable(&otf, tag.c_str(), bytes);
    otf.AddEmptyGSUB();
    TTF_FILE_RAM output;
    otf.output = &output;
    otf.WriteFont(0);
    const auto* bytes = static_cast<const uint8_t*>(output.Data());
    if (bytes == nullptr || output.Size() <= 0) throw Error(kKitFailed);
    {
      const int fd = work.OpenNew(mergePath);
      if (fd >= 0) ::close(fd);
      if (fd < 0 || !WriteWholeFile(mergePath, bytes, static_cast<size_t>(output.Size()))) throw Error(kKitFailed);
    }
    merged = true;
  } catch (const Error& e) {
    report.Add(1, (std::string("the extra tables could not be merged into the kit's font: ") + e.what()).c_str());
  } catch (const std::bad_alloc&) {
    report.Add(1, "the extra tables could not be merged into the kit's font: out of memory");
  }
  const std::string finished = merged ? mergePath : kitPath;
  std::string error;
  if (ReplaceTargetWithWorkFile(finished, targetPath, &error) != 0) {
    report.Add(2, error.c_str());
    result = 1;
  }
  writeReport();
  return result;
}

int ExportOpenTypeCffFile(const char* target, int (*progress)(void* context, int32_t kind, intptr_t value),
                          void* progressContext, bv2kip_transfer* transfer) {
  FontSaveParams params;
  return ExportOpenTypeCFF(target, GenerationProgress{progress, progressContext, {}}, transfer, &params);
}

}  // namespace eng
