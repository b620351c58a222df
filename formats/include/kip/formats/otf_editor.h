// The editor's side of the table library (otf): its stream over an editor
// stream object, the progress sink that drives the "Please Wait" window
// while a font is read, and the front of the feature-file writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// The feature-file writer of an editor font.  Its work lives in `Impl`,
// which the glyph-name feature generator provides; until it does,
// WriteFeatureFile throws eng::Error(kErrNotAvailable).
class OpenTypeGenerator {
 public:
  struct Impl;
  explicit OpenTypeGenerator(kip::Obj font);
  ~OpenTypeGenerator();
  OpenTypeGenerator(const OpenTypeGenerator&) = delete;
  OpenTypeGenerator& operator=(const OpenTypeGenerator&) = delete;

  // Writes the feature file for the font at path.
  bool Generate(const std::string& path);

 private:
  std::unique_ptr<Impl> impl_;
};

// A generator on the stack: Generate, then gone.
bool GenerateFeatureFile(kip::Obj font, const std::string& path);

}  // namespace otf
