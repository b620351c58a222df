// The save dispatcher and the defaults of its parameter block.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/files/files.h"
#include "write_beside.h"
#include "kip/engine/files/bvt.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/generation/kit_export.h"
#include "kip/engine/generation/tt_builder.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/glyph.h"
#include "kip/engine/truetype/streams.h"
#include "kip/engine/truetype/ttf_converter.h"

namespace eng {

int32_t WriteBytesBeside(const char* path, const void* bytes, size_t size) {
  std::string work;
  const int fd = CreateWorkFileBeside(path, &work);
  if (fd < 0) return -2;
  const auto* data = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == size && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || RenameFile(work.c_str(), path) != 0) {
    std::remove(work.c_str());
    return -2;
  }
  return 0;
}

namespace {


// The TrueType build into a work file beside path, renamed over it only
// when the build succeeded: 0, or the build's status (4 when the work file
// could not be made or renamed).  (The generation library's BuildFontFile
// takes the work file's descriptor for an error code, so it is not used.)
int32_t WriteTrueTypeWithOptions(const char* path, FONT* font, SaveProgressProc progress, void* context,
                                 uint32_t options);

// Options of the TrueType build for a save: Unicode character map, the
// font's own instructions, strikes, composite widths and kerning.
constexpr uint32_t kTrueTypeSaveOptions =
    TTB_UNICODE | TTB_KEEP_INSTRUCTIONS | TTB_BITMAPS | TTB_KERN;

// Options of the Type 1 writer for a save: the encoding by the font's
// kind, full OtherSubrs.
constexpr uint32_t kType1SaveOptions = 0x2 | T1_FULL_OTHERSUBRS;


int32_t WriteTrueTypeWithOptions(const char* path, FONT* font, SaveProgressProc progress, void* context,
                                 uint32_t options) {
  std::string work;
  const int fd = CreateWorkFileBeside(path, &work);
  if (fd < 0) return kTtBuildWriteFailed;
  ::close(fd);
  int32_t result = kTtBuildWriteFailed;
  // The build's messages go to "<target>.problems.txt" beside the target
  // (as the OpenType run's do), so a refused font names its cause.
  GenerationReport report;
  {
    TTF_FILE_BUFFERED stream(work.c_str(), kOpenWrite);
    TTF_BUILDER builder(&stream);
    builder.messageSink = report.Sink();
    result = builder.Build(font, progress, context, options, nullptr, nullptr);
  }
  if (result == kTtBuildOk && RenameFile(work.c_str(), path) != 0) result = kTtBuildWriteFailed;
  if (result != kTtBuildOk) std::remove(work.c_str());
  if (!report.Empty()) {
    std::string error;
    WriteFileReplacing(ReportPathFor(path), WithLf(report.GroupedText()), &error);
  }
  return result;
}

}  // namespace

FontSaveParams* InitFontOpenParams(FontSaveParams* block) {
  if (block == nullptr) return nullptr;
  *block = FontSaveParams{};
  return block;
}

int32_t SaveFontFile(const char* path, int32_t kind, SaveProgressProc progress, void* progressContext,
                     bv2kip_transfer* transfer, FontSaveParams* params, int32_t hintText) {
  FONT* font = transfer != nullptr ? transfer->get_font() : nullptr;
  if (font == nullptr) return -1;
  if (path == nullptr || *path == 0) return -2;
  if (params != nullptr) params->pfaOutput = 0;
  switch (kind) {
    case kKindTrueType:
      // Windows line metrics the font carries are written as they are,
      // never measured again from the glyphs.
      if (font->tt.winAscent != 0 || font->tt.winDescent != 0) font->tt.flags |= kTtWinMetricsStored;
      // The generation driver: the font's layout and kerning compiled into
      // GSUB and GPOS, its report beside the target.
      return GenerateTrueTypeFont(path, GenerationProgress{progress, progressContext, {}, hintText}, transfer, params);
    case kKindPfb:
    case kKindPfa: {
      const int flavour = kind == kKindPfa ? kT1Pfa : kT1Pfb;
      if (params != nullptr) params->pfaOutput = flavour;
      std::vector<uint8_t> bytes;
      T1ESTREAM writer(&bytes, flavour);
      T1WriterProgress t1progress;
      if (progress != nullptr) {
        t1progress = [progress, progressContext](int k, int64_t value, int64_t) {
          return k == 1 ? progress(progressContext, 1, static_cast<intptr_t>(value)) : 0;
        };
      }
      const int ok = font->MasterCount() > 1 ? writer.WriteMMFont(font, kType1SaveOptions, t1progress)
                                              : writer.WriteFont(font, kType1SaveOptions, t1progress);
      if (ok != 1) return writer.StopCode() == kT1StopCancelled ? kErrCancelled : -3;
      return WriteBytesBeside(path, bytes);
    }
    case kKindBvt:
      return WriteBvtFile(path, font, nullptr);
    case kKindOpenType:
      // OpenType with CFF outlines through the font development kit.
      return ExportOpenTypeCffFile(path, progress, progressContext, transfer);
    default:
      return 0;
  }
}

}  // namespace eng

namespace eng {

int32_t RewriteTrueTypeWithBitmaps(int flags, const void* source, int64_t size, const char* target,
                                   SaveProgressProc progress, void* progressContext, const FONT* bitmapSource) {
  if (source == nullptr) return -1;
  if (target == nullptr || *target == 0) return -2;
  std::unique_ptr<TTF_FILE> stream;
  if ((flags & kOpenFromPath) != 0) {
    stream = std::make_unique<TTF_FILE_BUFFERED>(static_cast<const char*>(source), kOpenRead);
  } else {
    if (size < 0) return -1;
    stream = std::make_unique<TTF_FILE_RAM>(const_cast<void*>(source), size);
  }
  if (!stream->Good()) return -3;
  FONT* raw = nullptr;
  {
    TTF_CONVERTER converter(stream.get());
    if (converter.status != 0 || converter.Convert(&raw, kConvertHinting | kConvertBitmaps | kConvertKeepTables) != 0 ||
        raw == nullptr)
      return -3;
  }
  std::unique_ptr<FONT> font(raw);
  if (bitmapSource != nullptr) {
    // Each glyph takes the strikes of the source glyph of its name.
    for (int g = 0; g < font->GlyphCount(); ++g) {
      GLYPH* glyph = font->GetGlyph(g);
      if (glyph == nullptr || glyph->GetName() == nullptr) continue;
      int index = -1;
      if (!const_cast<FONT*>(bitmapSource)->FindGlyphByName(glyph->GetName(), &index, 0)) continue;
      const GLYPH* from = bitmapSource->GetGlyph(index);
      if (from == nullptr || from->bitmaps.Count() == 0) continue;
      glyph->AssignBitmaps(&from->bitmaps);
    }
  }
  if ((flags & 0x40) != 0) font->tt.flags &= ~kTtWriteVdmx;
  font->tt.flags |= kTtWinMetricsStored;
  const int32_t built = WriteTrueTypeWithOptions(target, font.get(), progress, progressContext,
                                                 kTrueTypeSaveOptions);
  return built == kTtBuildOk ? 0 : -4;
}

}  // namespace eng
