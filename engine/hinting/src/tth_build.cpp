// The TrueType build's hinting step: hint text read and written per glyph
// around the program that the compiler turns into instructions.
#include "kip/engine/hinting/tth_build.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"

namespace eng {

namespace {
// Prepares one glyph's hint program at a time and hands it to a compile callback. HintGlyph calls
// PrepareGlyph, which fills the shared interpreter from hint text, from the glyph's stored program
// or from the maker callback, and may then write the result out as text. The interpreter is reused
// between glyphs, so its program is cleared first. The installed services are separate
// process-wide state behind a lock.
std::mutex gServicesLock;
TthGenerationServices gServices;
}  // namespace

// Read and replaced under one lock, so the record returned is the one this call displaced and can
// be put back later.
TthGenerationServices InstallTthGenerationServices(const TthGenerationServices& services) {
  std::lock_guard<std::mutex> lock(gServicesLock);
  const TthGenerationServices previous = gServices;
  gServices = services;
  return previous;
}

TthGenerationServices InstalledTthGenerationServices() {
  std::lock_guard<std::mutex> lock(gServicesLock);
  return gServices;
}

std::string HintTextFolder(const std::string& fontPath) {
  // The dot must lie beyond the first character of the file name: "/a.b/Font" keeps its whole
  // path, and "/a/.font" is not cut to nothing.
  const size_t slash = fontPath.find_last_of('/');
  const size_t dot = fontPath.find_last_of('.');
  const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                               ? fontPath.substr(0, dot)
                               : fontPath;
  return base + ".tthints";
}

TthBuildStep::TthBuildStep(FONT* font, TthBuildOptions options) : font_(font), options_(std::move(options)) {
  interp_.SetFont(font_);
}

void TthBuildStep::Report(const GLYPH& glyph, int level, const std::string& text) {
  ++problems;
  if (options_.messages) options_.messages(glyph.GetName() != nullptr ? glyph.GetName() : "", level, text);
}

bool TthBuildStep::EnsureFolder() {
  // The first outcome is kept, 1 for usable and -1 for failed, so a bad folder is reported once
  // and not again for each glyph.
  if (folderState_ != 0) return folderState_ > 0;
  const std::string& f = options_.writeTextFolder;
  struct stat st {};
  if (::lstat(f.c_str(), &st) != 0) {
    if (::mkdir(f.c_str(), 0777) != 0 && errno != EEXIST) {
      folderState_ = -1;
      ++problems;
      if (options_.messages) options_.messages("", kMessageError, "Could not create " + f + ": " + std::strerror(errno));
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    // A link or a file at the folder's place is not written through.
    folderState_ = -1;
    ++problems;
    if (options_.messages) options_.messages("", kMessageError, f + " is not a folder: no hint text was written");
    return false;
  }
  folderState_ = 1;
  return true;
}

std::vector<uint8_t> TthBuildStep::HintGlyph(GLYPH* glyph, bool autohint) {
  // PrepareGlyph runs first, so hint text is read and written even when there is no compile
  // callback.
  if (!PrepareGlyph(glyph, autohint) || options_.compile == nullptr) return {};
  return options_.compile(options_.compilerContext, interp_, *glyph);
}

bool TthBuildStep::PrepareGlyph(GLYPH* glyph, bool autohint) {
  interp_.Clear();
  if (glyph == nullptr) return false;
  const std::string name = glyph->GetName() != nullptr ? glyph->GetName() : "";
  interp_.Clear();
  interp_.SetGlyph(glyph);
  interp_.SetSize(48);
  bool fromText = false;
  if (!options_.useTextFolder.empty() && !name.empty()) {
    const std::string path = options_.useTextFolder + "/" + HintTextFileName(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      // Parsed into a separate interpreter, so a rejected text leaves interp_ as it was for the
      // fallback below.
      TTH_INTERPRETER text;
      text.SetFont(font_);
      text.SetGlyph(glyph);
      std::string error;
      const int r = text.ReadHintText(path, &error);
      if (r == kTthTextOk) {
        // Re-targeted to this font's zones and stems and stored.
        interp_.ImportProgramFrom(text, glyph);
        // The import sets the scaled stem widths to 0, so the size is applied again.
        interp_.SetSize(48);
        fromText = true;
        ++used;
      } else {
        Report(*glyph, kMessageWarning, "hint text not used: " + error);
      }
    }
  }
  if (!fromText) {
    if (glyph->ttProgram != nullptr && glyph->ttProgramSize > 0) {
      interp_.LoadFromGlyph(glyph);
    } else if (autohint && options_.makeCommands != nullptr) {
      options_.makeCommands(options_.makerContext, interp_, *glyph);
      interp_.NormaliseDeltas();
      interp_.OrderCommands();
    }
  }
  // EnsureFolder stands last, so no folder is created until a glyph has something to write.
  if (!options_.writeTextFolder.empty() && interp_.commands.Count() > 0 && !name.empty() && EnsureFolder()) {
    std::string error;
    if (interp_.WriteHintText(options_.writeTextFolder + "/" + HintTextFileName(name), &error)) {
      ++written;
    } else {
      Report(*glyph, kMessageError, "hint text not written: " + error);
    }
  }
  return interp_.commands.Count() > 0;
}

}  // namespace eng
