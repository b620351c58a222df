// The editor's side of the table library (otf): its stream over an editor
// stream object, the progress sink that drives the "Please Wait" window
// while a font is read, and the front of the feature-file writer.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kip/engine/opentype/glyph_name_features.h"

#include "kip/otf/cmap_table.h"
#include "kip/otf/progress.h"
#include "kip/otf/streams.h"
#include "kip/runtime/object.h"

namespace otf {

// An `IOStream` over an editor stream object (a HeapStream or any other
// MStream), which the caller keeps alive and frees.  A failure the editor
// stream raises is answered as a short transfer.  Truncate cuts a
// HeapStream; other streams answer true only when nothing lies past size.
class IOMStream : public IOStream {
 public:
  explicit IOMStream(kip::Obj stream) : stream_(stream) {}

  bool IsOpen() override { return stream_ != nullptr; }
  int64_t Tell() override;
  bool Seek(int64_t position) override;
  int64_t Size() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  bool Truncate(int64_t size) override;

 private:
  kip::Obj stream_;
};

// While alive, the calling thread's table-library progress goes to the
// editor's progress window (dialog 146, the first bar); Stop there makes
// the read throw eng::Error(kErrCancelled), the silent cancel.
class EditorProgressScope {
 public:
  EditorProgressScope();
  ~EditorProgressScope();
  EditorProgressScope(const EditorProgressScope&) = delete;
  EditorProgressScope& operator=(const EditorProgressScope&) = delete;

 private:
  class Sink;
  std::unique_ptr<Sink> sink_;
  ProgressSink* previous_ = nullptr;
};

// The feature-file writer of an editor font: the glyph-name feature
// generator (engine/opentype's OTFeatures) over the font's characters, each
// a record of its name through the font's encoding (registered as id 1000
// for the call) and its Unicode value (−1 without one).  The progress
// window may cancel after each character (the failure is raised; nothing
// is left behind).  The generator's warnings and errors are kept in
// Messages() for the caller's report.
class OpenTypeGenerator {
 public:
  struct Impl {
    explicit Impl(kip::Obj font);
    ~Impl();
    // True when the generator wrote a feature file with features to path.
    bool WriteFeatureFile(const std::string& path);
    // The same text into *text.
    bool WriteFeatureText(std::string* text);
    // The records of the font's characters; fills the two name maps.
    std::vector<OTFeatures::GlyphRecord> CollectRecords();
    int Run(const std::string* path, std::string* text);

    kip::Obj font;
    // Filled during a run, emptied after it: glyph name -> character (no
    // Unicode value) and glyph name -> "uni%04X" / "u%X" (with one).
    std::map<std::string, kip::Obj> namesWithoutUnicode;
    std::map<std::string, std::string> unicodeNames;
    std::vector<std::pair<int, std::string>> messages;
  };
  explicit OpenTypeGenerator(kip::Obj font);
  ~OpenTypeGenerator();
  OpenTypeGenerator(const OpenTypeGenerator&) = delete;
  OpenTypeGenerator& operator=(const OpenTypeGenerator&) = delete;

  // Writes the feature file for the font at path (an existing regular file
  // is overwritten; anything else fails).  True when it holds features.
  bool Generate(const std::string& path);
  // The feature text alone; true when it holds features.
  bool GenerateText(std::string* text);
  // (severity 1 warning / 2 error, text) of the last call.
  const std::vector<std::pair<int, std::string>>& Messages() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The encoding of the editor's registry that a character-map subtable's
// (platform, encoding) pair stands for: the Unicode encoding for platform
// 0, the slot of the pair's registry key otherwise (keys 4, 3, 8 and -2, the
// Windows Unicode glyph list; a key no slot holds gives the registry's
// not-found slot), and 1000 (none) for a platform no key stands for.
int32_t CmapSubtableEncoding(uint16_t platform, uint16_t encoding);

// A generator on the stack: Generate, then gone.
bool GenerateFeatureFile(kip::Obj font, const std::string& path);

}  // namespace otf
