// The table library's editor stream, progress sink and feature-file front.
#include "kip/formats/otf_editor.h"

#include <algorithm>
#include <climits>

#include <cstdio>

#include "kip/engine/errors.h"
#include "kip/formats/support_files.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"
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
  // The handler below takes kip::Failure alone; another kind of exception still passes through to
  // the caller.
  kip::FailFrame frame;
  try {
    return call();
  } catch (const kip::Failure&) {
    return fallback;
  }
}

// The editor's streams count in 32 bits: a negative count becomes 0 and one above INT32_MAX
// becomes INT32_MAX, so a caller must look at the count it gets back.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

}  // namespace

// Having no stream and failing to read the position give the same answer, -1, which cannot be a
// real position.
int64_t IOMStream::Tell() {
  return stream_ == nullptr ? -1
                            : Guarded([&] { return int64_t{kip::Send<kip::sel::MStreamGetPosition_t>(stream_)}; },
                                      int64_t{-1});
}

bool IOMStream::Seek(int64_t position) {
  // A position that does not fit 32 bits is refused rather than clamped as counts are: a clamped
  // seek would report success at the wrong place.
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
  // n goes in as the wanted count and is passed by address, so what the stream leaves in it is
  // what the caller is told.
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
  // As in Read, the count comes back through n. A failure answers 0, whatever part had been
  // written before it was raised.
  int32_t n = Clamp32(count);
  return Guarded(
      [&] {
        kip::Send<kip::sel::MStreamWrite_t>(stream_, &n, buffer);
        return int64_t{n};
      },
      int64_t{0});
}

bool IOMStream::Truncate(int64_t size) {
  // Size answers 0 without a stream, so it can be asked before the null test. Truncate does not
  // grow a stream: a size past the end is refused.
  const int64_t end = Size();
  if (stream_ == nullptr || size < 0 || size > end) return false;
  if (size == end) return true;
  // The end is set by writing the heap stream's own field, a layout other stream kinds do not
  // share; for them just a size equal to the present end succeeds.
  if (!kip::ObjectIsKindOf(stream_, kip::kClass_HeapStream)) return false;
  // Read before the end moves, so that a position now past the end can be pulled back: at 120 with
  // a new size of 100 it becomes 100, while at 40 it stays 40.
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
    // The check's own result is not used: a pressed Stop arrives as a failure, Run turns it into
    // stop_, and that flag is the answer.
    Run([&] { kip::Progress().ProgressCheckCancel(); });
    return stop_;
  }

 private:
  // The window raises the user-cancel failure when Stop was pressed: it is
  // remembered, and reported as the table library's cancel.
  template <typename Call>
  void Run(Call call) {
    // After a stop the window is not called again, so the failure is not raised a second time
    // while the table library winds down.
    if (stop_) return;
    kip::FailFrame frame;
    try {
      call();
    } catch (const kip::Failure& f) {
      // A failure other than Stop is not a cancel and goes on to the caller unchanged.
      if (f.code() != kip::kFailStop) throw;
      stop_ = true;
    }
  }
  // Nothing clears this flag, so a sink that has seen Stop stays stopped until its scope ends.
  bool stop_ = false;
};

EditorProgressScope::EditorProgressScope() : sink_(std::make_unique<Sink>()) {
  // InstallSink answers the sink that was in place, which the destructor puts back; nested scopes
  // must therefore end in reverse order.
  previous_ = ProgressReporter::InstallSink(sink_.get());
}

// The body runs before the member sink_ is destroyed, so the reporter has let go of the sink by
// the time it is freed.
EditorProgressScope::~EditorProgressScope() { ProgressReporter::InstallSink(previous_); }

// ---------------------------------------------------------------------------
// Feature files

OpenTypeGenerator::Impl::Impl(kip::Obj f) : font(f) {}
OpenTypeGenerator::Impl::~Impl() = default;

namespace {

// The font's encoding registered as id 1000 for the call; what was there
// comes back afterwards.
struct EncodingScope {
  // Holds a reference of its own, or null when the slot had no vector.
  kip::Obj saved;
  // A slot without a vector of its own answers slot 0's: only its own is
  // saved, so an empty slot is left empty.
  explicit EncodingScope(kip::Obj font)
      : saved(kip::EncodingHasVector(kip::kSampleEncodingId) ? kip::ObjectRetain(kip::EncodingGet(kip::kSampleEncodingId))
                                                            : nullptr) {
    // CollectRecords looks names up by this id, so the font's own encoding has to stand there
    // during its walk. Without a font, or without an encoding in it, null is registered.
    kip::EncodingRegister(kip::kSampleEncodingId, font ? kip::TagDictGet(font, kip::tag::Encoding) : nullptr);
  }
  ~EncodingScope() {
    // Registered again before the reference is dropped, so the vector is still held here while the
    // slot takes it back. A null puts the slot back to empty.
    kip::EncodingRegister(kip::kSampleEncodingId, saved);
    kip::ObjectRelease(saved);
  }
  EncodingScope(const EncodingScope&) = delete;
  EncodingScope& operator=(const EncodingScope&) = delete;
};

// The generator's messages, kept for the caller's report.
class KeepingHandler : public OTFeatures::IErrorHandler {
 public:
  explicit KeepingHandler(std::vector<std::pair<int, std::string>>* out) : out_(out) {}
  void Report(int severity, const char* format, const std::vector<std::string>& values) override {
    // The values are set into the format at once, so the list holds finished text beside its
    // severity.
    out_->emplace_back(severity, OTFeatures::FormatReport(format, values));
  }

 private:
  // Not owned: the vector must outlive the handler.
  std::vector<std::pair<int, std::string>>* out_;
};

}  // namespace

std::vector<OTFeatures::GlyphRecord> OpenTypeGenerator::Impl::CollectRecords() {
  // Both maps are keyed by glyph name. Where two characters share a name the later one replaces
  // the earlier in the map, though each still gets its own record.
  namesWithoutUnicode.clear();
  unicodeNames.clear();
  std::vector<OTFeatures::GlyphRecord> records;
  kip::Obj chars = font ? kip::TagDictGet(font, kip::tag::chars) : nullptr;
  if (!chars) return records;
  // The characters in the dictionary's order, taken first: the progress
  // check may raise, which must not cross the dictionary's walk.
  std::vector<std::pair<int32_t, kip::Obj>> all;
  // The callback has no captures, so the vector's address travels in its integer argument.
  kip::Send<kip::sel::LODictForAll_t>(chars, [](int32_t key, kip::Obj ch, intptr_t a, kip::Obj) {
    reinterpret_cast<std::vector<std::pair<int32_t, kip::Obj>>*>(a)->emplace_back(key, ch);
  }, reinterpret_cast<intptr_t>(&all), false);
  EncodingScope encoding(font);
  records.reserve(all.size());
  for (const auto& [number, ch] : all) {
    // -1 marks a character with no Unicode value, or a null one; it also goes into the record
    // below.
    const int32_t unicode = ch && kip::TagDictKnown(ch, kip::tag::Unicode)
                                ? static_cast<int32_t>(kip::TagDictGetLong(ch, kip::tag::Unicode))
                                : -1;
    // A number the encoding has no name for falls back to .notdef, so several characters may carry
    // that name.
    kip::Obj nameObject = kip::EncodingGetName(kip::kSampleEncodingId, number);
    if (!nameObject) nameObject = kip::EncodingNotdef();
    std::string name = nameObject ? std::string(kip::MStrView(nameObject)) : std::string(".notdef");
    if (unicode < 0) {
      namesWithoutUnicode[name] = ch;
    } else {
      char text[16];
      // 0x41 gives uni0041 and 0x1F600 gives u1F600.
      std::snprintf(text, sizeof text, unicode <= 0xFFFF ? "uni%04X" : "u%X", static_cast<unsigned>(unicode));
      unicodeNames[name] = text;
    }
    // The name is moved away here, so the maps above must have used it first.
    records.emplace_back(std::move(name), std::vector<int32_t>{unicode});
    // This raises when Stop was pressed; the encoding scope then restores the slot as the stack
    // unwinds.
    kip::Progress().ProgressCheckCancel();
  }
  return records;
}

int OpenTypeGenerator::Impl::Run(const std::string* path, std::string* text) {
  messages.clear();
  // Empties the maps on a normal return and on an exception alike, while the messages stay for
  // Messages() to answer after the run.
  struct Clear {
    Impl* self;
    ~Clear() {
      self->namesWithoutUnicode.clear();
      self->unicodeNames.clear();
    }
  } clear{this};
  // Collected before the generator is asked for, since this fills the maps and may end the run by
  // raising a cancel.
  const OTFeatures::GlyphSet set(CollectRecords());
  std::unique_ptr<OTFeatures::Generator> generator = OTFeatures::GetGenerator();
  KeepingHandler handler(&messages);
  const std::string names = kip::GetStandardNamPath();
  // The path picks the output: with one the generator writes a file, without one it fills text,
  // which must then not be null.
  const int answer = path ? generator->GenerateFeatureFile(*path, set, names, &handler)
                          : generator->GenerateFeatureText(set, names, &handler, text);
  OTFeatures::ReleaseGenerator(generator);
  return answer;
}

// The generator's 0 means success; other answers become false, with details left in the messages.
bool OpenTypeGenerator::Impl::WriteFeatureFile(const std::string& path) { return Run(&path, nullptr) == 0; }
bool OpenTypeGenerator::Impl::WriteFeatureText(std::string* text) { return Run(nullptr, text) == 0; }

OpenTypeGenerator::OpenTypeGenerator(kip::Obj font) : impl_(std::make_unique<Impl>(font)) {}
OpenTypeGenerator::~OpenTypeGenerator() = default;

bool OpenTypeGenerator::Generate(const std::string& path) { return impl_->WriteFeatureFile(path); }
bool OpenTypeGenerator::GenerateText(std::string* text) { return impl_->WriteFeatureText(text); }
const std::vector<std::pair<int, std::string>>& OpenTypeGenerator::Messages() const { return impl_->messages; }

bool GenerateFeatureFile(kip::Obj font, const std::string& path) {
  // The generator and its messages end with this call; a caller that wants to report them uses
  // OpenTypeGenerator directly.
  OpenTypeGenerator generator(font);
  return generator.Generate(path);
}

int32_t CmapSubtableEncoding(uint16_t platform, uint16_t encoding) {
  // Platform and encoding are first folded into one key. No key gives kNone's own value, the
  // Unicode key gives the editor's Unicode encoding, and the others are searched for among the
  // registered encodings.
  const CmapRegistryKey key = CmapRegistryKeyOf(platform, encoding);
  switch (key) {
    case CmapRegistryKey::kNone: return static_cast<int32_t>(CmapRegistryKey::kNone);
    case CmapRegistryKey::kUnicode: return kip::EncodingUnicodeId();
    default: return kip::EncodingFindByKey(static_cast<int32_t>(key));
  }
}

}  // namespace otf
