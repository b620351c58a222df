// The TrueType generation driver, its build step and the run's report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/glyph.h"
#include "kip/engine/hinting/tth_build.h"
#include "kip/engine/truetype/streams.h"
#include "kit_internal.h"

namespace eng {
namespace {

// Reads a whole regular file (never a folder, FIFO or device, which could
// block or never end).  False with the reason in *error.
bool ReadRegularFile(const char* path, std::string* text, std::string* error) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    ::close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    text->append(buffer, static_cast<size_t>(r));
  }
  ::close(fd);
  return true;
}

bool WriteWhole(int fd, const std::string& text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool HasVisualHints(const FONT& font) {
  for (int g = 0; g < font.GlyphCount(); ++g) {
    if (const GLYPH* glyph = font.GetGlyph(g); glyph != nullptr && glyph->HasParts(0x1000) != 0) return true;
  }
  return false;
}

bool HasRawLayoutTables(const FONT& font) {
  auto& f = const_cast<FONT&>(font);
  return f.FindBinaryTable("GDEF") >= 0 || f.FindBinaryTable("GSUB") >= 0 || f.FindBinaryTable("GPOS") >= 0;
}

}  // namespace

void GenerationReport::Add(int32_t level, const char* text) {
  if (text != nullptr) Add("generation", level, text);
}

void GenerationReport::Add(const std::string& context, int32_t level, const std::string& text) {
  // A glyph's line names the glyph ("glyph 5 (A): ..."); producers name
  // themselves only to the forward sink.
  text_ += ReportLine(level, context.rfind("glyph ", 0) == 0 ? (context + ": " + text).c_str() : text.c_str());
  ++count_;
  if (forward_) forward_(context, level, text);
}

EngineMessageSink GenerationReport::Sink() {
  return [this](const std::string& context, int level, const std::string& text) { Add(context, level, text); };
}

static EngineMessageSink ReportSinkOrNone(GenerationReport* report) {
  return report != nullptr ? report->Sink() : EngineMessageSink();
}

std::string GenerationReport::GroupedText() const {
  constexpr size_t kItemsShown = 5;
  struct Kind {
    std::string head;  // the line without its item
    bool items = false;
    int64_t count = 0;
    std::vector<std::string> shown;
  };
  std::vector<Kind> kinds;
  std::map<std::string, size_t> index;
  size_t at = 0;
  while (at < text_.size()) {
    size_t end = text_.find('\n', at);
    if (end == std::string::npos) end = text_.size();
    const std::string line = text_.substr(at, end - at);
    at = end + 1;
    std::string head = line, item;
    const size_t open = line.rfind(" <");
    if (!line.empty() && line.back() == '>' && open != std::string::npos && open > 0) {
      head = line.substr(0, open);
      item = line.substr(open + 1);
    }
    const std::string key = (item.empty() ? "=" : "<") + head;
    auto it = index.find(key);
    if (it == index.end()) {
      it = index.emplace(key, kinds.size()).first;
      kinds.push_back(Kind{head, !item.empty(), 0, {}});
    }
    Kind& k = kinds[it->second];
    ++k.count;
    if (!item.empty() && k.shown.size() < kItemsShown) k.shown.push_back(item);
  }
  std::string out;
  for (const Kind& k : kinds) {
    out += k.head;
    if (k.items && k.count == 1) {
      out += " " + k.shown.front();
    } else if (k.items) {
      out += " (" + std::to_string(k.count) + " times: ";
      for (size_t i = 0; i < k.shown.size(); ++i) out += (i ? ", " : "") + k.shown[i];
      if (static_cast<size_t>(k.count) > k.shown.size()) out += ", ...";
      out += ")";
    } else if (k.count > 1) {
      out += " (" + std::to_string(k.count) + " times)";
    }
    out += "\n";
  }
  return out;
}

int BuildTrueTypeWorkFile(FONT* font, const char* target, TTF_FILE* stream, GenerationProgress progress,
                          FontSaveParams* params, GenerationReport* report, const char* featurePath) {
  if (font == nullptr) return -1;
  if (stream == nullptr) return -2;
  FontSaveParams defaults;
  const FontSaveParams& p = params != nullptr ? *params : defaults;
  try {
    font->PrepareForOutput(0x20 | ((font->tt.flags & kTtFourStandardGlyphs) != 0 ? 0x48 : 0));
  } catch (const Error& e) {
    if (report != nullptr) report->Add(2, (std::string("the font could not be prepared: ") + e.what()).c_str());
    stream->Close();
    return -4;
  }
  font->tt.flags |= kTtWinMetricsStored;
  if (p.verticalMetrics != 0) font->tt.flags |= kTtWriteVertical;

  TTF_BUILDER builder(stream);
  builder.messageSink = ReportSinkOrNone(report);
  if (builder.status != 0) {
    stream->Close();
    return -4;
  }
  if (p.dropDeviceMetrics != 0) {
    font->tt.flags &= ~kTtWriteVdmx;
    font->tt.sizeListA.clear();
    font->tt.sizeListB.clear();
  }
  const bool visual = HasVisualHints(*font);
  uint32_t options = TTB_KEEP_ORDER | TTB_UNICODE;
  if (p.ttSlant != 0) options |= TTB_SLANT;
  if (p.ttKeepInstructions != 0) options |= TTB_KEEP_INSTRUCTIONS;
  if (p.ttBitmaps != 0) options |= TTB_BITMAPS;
  if (p.ttHinting != 0) options |= TTB_HINTING;
  if (p.ttAutohint != 0) options |= TTB_AUTOHINT;
  if (p.ttVisualHints != 0) options |= TTB_VISUAL_HINTS;
  if (p.flaggedContourMode != 0) options |= TTB_DROP_FLAGGED_HINTS;
  if (p.exportLayout != 0) options |= TTB_LAYOUT;
  if (p.featureFilePresent != 0) options |= TTB_FEATURE_FILE;
  if (p.writeKernTable != 0) options |= TTB_KERN;
  // Kerning that a 'kern' table cannot hold (the import kept only the
  // first pairs in the glyphs) goes to GPOS alone, classes and all: a
  // 'kern' table of a part of it would disagree with GPOS.
  if (p.writeKernTable != 0 && KerningOnlyInGpos(font)) {
    options &= ~TTB_KERN;
    if (report != nullptr) report->Add(0, "the kerning has more pairs than a 'kern' table holds: it is written to GPOS only");
  } else if (p.writeKernTable != 0 && LayoutWantsNoKernTable(font->layout.get())) {
    options &= ~TTB_KERN;
    if (report != nullptr) report->Add(0, kNoKernTableNote);
  }
  // Kept instructions made for another em cannot serve a font that the
  // hinter instructs again.
  if (visual && p.ttHinting != 0 && (p.ttAutohint != 0 || p.ttVisualHints != 0) && p.ttKeepInstructions != 0 &&
      font->tt.unitsPerEm != font->info.unitsPerEm && font->HasTrueTypeHints(nullptr) != 0)
    options &= ~TTB_KEEP_INSTRUCTIONS;
  // Without feature text the FONT's own layout tables are kept as they are.
  if (p.featureFilePresent == 0 && p.exportLayout != 0 && HasRawLayoutTables(*font)) options &= ~TTB_LAYOUT;
  builder.nameMode = 0;
  if (featurePath != nullptr) builder.featureFile = featurePath;
  // Hint text: the build's hinting step reads and writes each hinted
  // glyph's text in the folder beside the target.
  const bool hintText = progress.hintText != 0 && p.ttHinting != 0 && target != nullptr && *target != 0;
  if (hintText) {
    const std::string folder = HintTextFolder(target);
    if ((progress.hintText & kHintTextWrite) != 0) builder.hintOptions.writeTextFolder = folder;
    if ((progress.hintText & kHintTextUse) != 0) builder.hintOptions.useTextFolder = folder;
  }
  if (report != nullptr) {
    builder.hintOptions.messages = [report](const std::string& context, int level, const std::string& text) {
      report->Add(level, (context.empty() ? text : context + ": " + text).c_str());
    };
  }

  std::unique_ptr<FONT> instance;
  FONT* source = font;
  if (font->MasterCount() > 1) {
    try {
      FONT* made = nullptr;
      font->MakeInstance(&made, font->info.blend, 1);
      instance.reset(made);
      source = made;
    } catch (const Error& e) {
      if (report != nullptr) report->Add(2, (std::string("no instance of the font could be made: ") + e.what()).c_str());
      stream->Close();
      return -4;
    }
  }
  builder.Build(source, progress.callback, progress.context, options, nullptr, nullptr);
  return builder.status != 0 ? -4 : 0;
}

int GenerateTrueTypeFont(const char* target, GenerationProgress progress, bv2kip_transfer* transfer,
                         FontSaveParams* params) {
  FONT* font = transfer != nullptr ? transfer->get_font() : nullptr;
  if (font == nullptr) return -1;
  FontSaveParams defaults;
  FontSaveParams& p = params != nullptr ? *params : defaults;
  const std::string targetPath = target != nullptr ? target : "";
  std::string folder, base;
  SplitTargetPath(targetPath, &folder, &base);
  const std::string reportPath = ReportPathFor(targetPath);

  GenerationWorkFolder work;
  if (targetPath.empty() || work.Create() != 0) return -2;
  const std::string workPath = work.PathFor(base, ".~tt");
  const std::string featurePath = work.PathFor(base, ".~fea");
  GenerationReport report(progress.messages);
  // What the sender noted while preparing the run (the generated feature
  // file's warnings) leads the report.
  for (const auto& [level, text] : transfer->reportNotes) report.Add("feature file", level, text);

  // The feature text: the transfer's file copied whole, then the kern
  // feature when that text has none.
  std::string featureText;
  bool hasKern = false;
  if (p.featureFilePresent != 0 && transfer->FeatureFile() != nullptr && transfer->FeatureFile()[0] != '\0') {
    std::string reason;
    if (ReadRegularFile(transfer->FeatureFile(), &featureText, &reason)) {
      hasKern = FeatureTextHasKern(featureText);
      // The work copy lives in another folder: its relative includes are
      // found from the font's source folder and the feature file's own.
      const std::string source = font->sourcePath != nullptr ? font->sourcePath : "";
      const std::string user = transfer->FeatureFile();
      featureText = ResolveFeatureIncludes(
          featureText, {source.substr(0, source.rfind('/') + 1), user.substr(0, user.rfind('/') + 1)});
    } else {
      report.Add(1, (std::string("the feature file ") + transfer->FeatureFile() + " could not be read: " + reason)
                        .c_str());
      featureText.clear();
    }
  }
  // Without a user feature file: the font's own layout features (its
  // stored kern feature left out when the pairs make one).
  const bool userFeatures = !featureText.empty();
  if (!userFeatures && p.exportLayout != 0 && p.exportLayoutFeatures != 0 && !HasRawLayoutTables(*font)) {
    // The font's own kern feature stands for pairs that are as it was read.
    const bool pairsMakeKern =
        p.autoKernFeature != 0 && font->CountKerningPairs(0) > 0 && !LayoutKernIsAsRead(font->layout.get());
    if (!pairsMakeKern && HasSourceLayout(font)) {
      // The source's own tables, kerning and all, are carried by the
      // build's layout step (which falls back on this text itself).
      hasKern = true;
    } else if (AppendLayoutFeatureText(font, &featureText, pairsMakeKern ? "kern" : "", &report)) {
      p.featureFilePresent = 1;
      if (!pairsMakeKern) hasKern = FeatureTextHasKern(featureText);
    }
  }
  if (!hasKern && p.autoKernFeature != 0) {
    const int pairs = font->CountKerningPairs(0);
    if (pairs > 0) {
      // Glyph pairs, then the font's kerning classes.
      AppendKernFeature(font, &featureText, &report);
      p.featureFilePresent = 1;
    }
  }
  p.autoKernFeature = 0;
  {
    const int fd = work.OpenNew(featurePath);
    if (fd < 0 || !WriteWhole(fd, featureText)) report.Add(1, "the feature text could not be written to the work folder");
    if (fd >= 0) ::close(fd);
  }

  int result = 0;
  {
    const int fd = work.OpenNew(workPath);
    if (fd < 0) {
      result = -4;
    } else {
      TTF_FILE_BUFFERED stream(fd, kOpenWrite);
      result = BuildTrueTypeWorkFile(font, targetPath.c_str(), &stream, progress, &p, &report, featurePath.c_str());
      stream.Close();
      ::close(fd);
    }
  }
  if (result == 0) {
    std::string error;
    if (ReplaceTargetWithWorkFile(workPath, targetPath, &error) != 0) {
      report.Add(2, error.c_str());
      result = 1;
    }
  }
  if (!report.Empty()) {
    std::string error;
    if (WriteFileReplacing(reportPath, WithLf(report.GroupedText()), &error) != 0 && progress.messages)
      progress.messages("generation", 1, error);
  }
  return result;
}

}  // namespace eng
