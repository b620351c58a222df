// The table library's editor stream, progress sink and feature-file front.
#include "kip/formats/otf_editor.h"

#include <algorithm>
#include <climits>

#include "kip/engine/errors.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"

namespace otf {
namespace {

// Runs an editor stream call; a failure it raises answers fallback.
template <typename Call, typename T>
T Guarded(Call call, T fallback) {
  kip::FailFrame frame;
  try {
    return call();
  } catch (const kip::Failure&) {
    return fallback;
  }
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

}  // namespace

int64_t IOMStream::Tell() {
  return stream_ == nullptr ? -1
                            : Guarded([&] { return int64_t{kip::Send<kip::sel::MStreamGetPosition_t>(stream_)}; },
                                      int64_t{-1});
}

bool IOMStream::Seek(int64_t position) {
  if (stream_ == nullptr || position < 0 || position > INT32_MAX) return false;
  return Guarded(
      [&] {
        kip::Send<kip::sel::MStreamSetPosition_t>(stream_, static_cast<int32_t>(position));
        return true;
      },
      false);
}

int64_t IOMStream::Size() {
  return stream_ == nullptr ? 0
                            : Guarded([&] { return int64_t{kip::Send<kip::sel::MStreamGetEnd_t>(stream_)}; },
                                      int64_t{0});
}

int64_t IOMStream::Read(void* buffer, int64_t count) {
  if (stream_ == nullptr || count <= 0) return 0;
  int32_t n = Clamp32(count);
  return Guarded(
      [&] {
        kip::Send<kip::sel::MStreamRead_t>(stream_, &n, buffer);
        return int64_t{n};
      },
      int64_t{0});
}

int64_t IOMStream::Write(const void* buffer, int64_t count) {
  if (stream_ == nullptr || count <= 0) return 0;
  int32_t n = Clamp32(count);
  return Guarded(
      [&] {
        kip::Send<kip::sel::MStreamWrite_t>(stream_, &n, buffer);
        return int64_t{n};
      },
      int64_t{0});
}

bool IOMStream::Truncate(int64_t size) {
  const int64_t end = Size();
  if (stream_ == nullptr || size < 0 || size > end) return false;
  if (size == end) return true;
  if (!kip::ObjectIsKindOf(stream_, kip::kClass_HeapStream)) return false;
  const int64_t position = Tell();
  kip::SetField<int32_t>(stream_->data, kip::layout::kHeapEnd, static_cast<int32_t>(size));
  Seek(std::min(position, size));
  return true;
}

// ---------------------------------------------------------------------------
// Progress

class EditorProgressScope::Sink : public ProgressSink {
 public:
  void Begin(int32_t total) override {
    Run([&] { kip::Progress().ProgressBegin(ProgressReporter::kPleaseWaitDialog, total); });
  }
  void Advance(int32_t steps) override { Run([&] { kip::Progress().ProgressAdvance(0, steps); }); }
  void SetFraction(int32_t done, int32_t total) override {
    Run([&] {
      kip::Progress().ProgressSetMax(0, total, false);
      kip::Progress().ProgressSetValue(0, done);
    });
  }
  bool StopRequested() override {
    Run([&] { kip::Progress().ProgressCheckCancel(); });
    return stop_;
  }

 private:
  // The window raises the user-cancel failure when Stop was pressed: it is
  // remembered, and reported as the table library's cancel.
  template <typename Call>
  void Run(Call call) {
    if (stop_) return;
    kip::FailFrame frame;
    try {
      call();
    } catch (const kip::Failure& f) {
      if (f.code() != kip::kFailStop) throw;
      stop_ = true;
    }
  }
  bool stop_ = false;
};

EditorProgressScope::EditorProgressScope() : sink_(std::make_unique<Sink>()) {
  previous_ = ProgressReporter::InstallSink(sink_.get());
}

EditorProgressScope::~EditorProgressScope() { ProgressReporter::InstallSink(previous_); }

// ---------------------------------------------------------------------------
// Feature files

struct OpenTypeGenerator::Impl {
  explicit Impl(kip::Obj f) : font(f) {}
  // The glyph-name feature generator writes here once it is built.
  bool WriteFeatureFile(const std::string&) { eng::Throw(eng::kErrNotAvailable); }
  kip::Obj font;
};

OpenTypeGenerator::OpenTypeGenerator(kip::Obj font) : impl_(std::make_unique<Impl>(font)) {}
OpenTypeGenerator::~OpenTypeGenerator() = default;

bool OpenTypeGenerator::Generate(const std::string& path) { return impl_->WriteFeatureFile(path); }

bool GenerateFeatureFile(kip::Obj font, const std::string& path) {
  OpenTypeGenerator generator(font);
  return generator.Generate(path);
}

}  // namespace otf
