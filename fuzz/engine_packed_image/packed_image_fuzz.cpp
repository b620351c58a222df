// Fuzzes the unpacking of run-length packed images.  The input is a width
// and a height (two signed 16-bit little-endian numbers) followed by the
// packed records.  Unpacking must stay inside the data and the image (ASan),
// refuse a bad size only with kErrImageBits, and the image it gives must
// pack and unpack again to the same bits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/image.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  const int width = static_cast<int16_t>(data[0] | (data[1] << 8));
  const int height = static_cast<int16_t>(data[2] | (data[3] << 8));
  // Images of up to 256K pixels keep the runs fast; negative sizes go
  // through.
  if (int64_t{width} * height > (int64_t{1} << 18)) return 0;
  // The packed records live in their own block so that ASan sees reads past
  // the end.
  const std::vector<uint8_t> records(data + 4, data + size);
  eng::PACKEDIMAGE packed;
  packed.Attach(width, height, records.empty() ? nullptr : records.data(), static_cast<int>(records.size()));
  eng::IMAGE image;
  try {
    packed.UnpackTo(&image);
  } catch (const eng::Error& e) {
    Check(e.code() == eng::kErrImageBits && (width < 0 || height < 0));
    Check(image.IsEmpty() && image.Size() == 0);
    return 0;
  }
  if (records.empty()) {
    Check(image.IsEmpty());
    return 0;
  }
  Check(image.Width() == width && image.Height() == height);
  Check(image.Size() == image.RowBytes() * height && image.RowBytes() == (width + 15) / 16 * 2);

  const eng::PACKEDIMAGE again(&image);
  eng::IMAGE back;
  again.UnpackTo(&back);
  Check(back.Size() == image.Size());
  Check(image.Size() == 0 || std::memcmp(back.Bits(), image.Bits(), static_cast<size_t>(image.Size())) == 0);
  return 0;
}
