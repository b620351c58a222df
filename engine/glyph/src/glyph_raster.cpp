// The glyph's raster parts in streams: bitmap strikes, the background
// template and the packed-image form both travel in.
#include <cstdint>

#include "kip/engine/glyph.h"
#include "kip/engine/glyph_body.h"
#include "kip/engine/image.h"

namespace eng {

namespace {

// The packed records expand at most 129 bytes per two packed bytes.
constexpr int64_t kMaxExpansion = 65;

}  // namespace

// The record is width, height, packed length and then the bytes. An empty image keeps its
// dimensions but has length 0, and a null one is three zeros; ReadPackedImage takes length 0 as a
// valid empty image.
void WritePackedImage(const IMAGE* image, BYTESTREAM* s) {
  if (image == nullptr || image->IsEmpty()) {
    s->PutInt(image != nullptr ? image->Width() : 0);
    s->PutInt(image != nullptr ? image->Height() : 0);
    s->PutInt(0);
    return;
  }
  PACKEDIMAGE packed(image);
  s->PutInt(image->Width());
  s->PutInt(image->Height());
  s->PutInt(packed.Length());
  s->PutBytes(packed.Data(), packed.Length());
}

bool ReadPackedImage(BYTESTREAM* s, IMAGE* image) {
  image->Free();
  const int32_t width = s->GetInt();
  const int32_t height = s->GetInt();
  const int32_t n = s->GetInt();
  // The length is checked against what is left in the stream before a pointer into its data is
  // handed out below.
  if (s->Failed() || width < 0 || height < 0 || n < 0 || n > s->Remaining()) return false;
  if (n == 0) return true;
  // Rows are padded to 16 bits: width 17 takes 4 bytes a row, so with height 10 the image is 40
  // bytes. A size that n packed bytes could not expand to is refused before unpacking starts.
  const int64_t size = static_cast<int64_t>((width + 15) / 16) * 2 * height;
  if (size == 0 || size > kMaxExpansion * n || size > 0x7FFFFFFF) {
    // The payload is skipped even when refused, so the stream stands at the end of this record.
    s->GetBytes(nullptr, n);
    return false;
  }
  PACKEDIMAGE packed;
  // The packed bytes are read in place from the stream's data, and the position moves past them
  // only after unpacking.
  packed.Attach(width, height, s->Data() + s->Tell(), n);
  try {
    packed.UnpackTo(image);
  } catch (const Error&) {
    image->Free();
    s->GetBytes(nullptr, n);
    return false;
  }
  s->GetBytes(nullptr, n);
  return true;
}

int GLYPH::FindBitmap(int size) const {
  for (int i = 0; i < bitmaps.Count(); ++i) {
    if (bitmaps.At(i)->size == size) return i;
  }
  return -1;
}

void GLYPH::SaveBitmaps(BYTESTREAM* s) const {
  s->PutInt(bitmaps.Count());
  for (int i = 0; i < bitmaps.Count(); ++i) {
    const GLYPHBITMAP* b = bitmaps.At(i);
    // LoadBitmaps reads these five integers back by position, so the order here and the indices of
    // v there must change together.
    s->PutInt(b->size);
    s->PutInt(b->offset.x);
    s->PutInt(b->offset.y);
    s->PutInt(b->advance.x);
    s->PutInt(b->advance.y);
    WritePackedImage(b->image, s);
  }
}

// The present strikes are dropped first. On false, the strikes read before the bad one remain in
// the list.
bool GLYPH::LoadBitmaps(BYTESTREAM* s) {
  FreeBitmaps();
  const int32_t count = s->GetInt();
  // Each strike takes eight integers at least.
  if (s->Failed() || count < 0 || static_cast<int64_t>(count) * 8 > s->Remaining()) return false;
  for (int32_t i = 0; i < count; ++i) {
    GLYPHBITMAP entry;
    int32_t v[5];
    for (int32_t& x : v) x = s->GetInt();
    if (s->Failed()) return false;
    entry.size = static_cast<int16_t>(v[0]);
    entry.offset = SPOINT(v[1], v[2]);
    entry.advance = SPOINT(v[3], v[4]);
    auto* image = new IMAGE();
    if (!ReadPackedImage(s, image)) {
      delete image;
      return false;
    }
    entry.image = image;
    try {
      bitmaps.Append(&entry);
    } catch (...) {
      // The list has not taken the entry when Append throws, so the image is still this function's
      // to delete.
      delete image;
      throw;
    }
  }
  return true;
}

// Writes nothing for an empty background. LoadBackground expects the record unconditionally, so
// the caller has to keep the returned 0 or 1 to know whether to call it.
int GLYPH::SaveBackground(BYTESTREAM* s) const {
  if (background.IsEmpty()) return 0;
  s->PutInt(backgroundBox.min.x);
  s->PutInt(backgroundBox.min.y);
  s->PutInt(backgroundBox.max.x);
  s->PutInt(backgroundBox.max.y);
  WritePackedImage(&background, s);
  return 1;
}

bool GLYPH::LoadBackground(BYTESTREAM* s) {
  int32_t v[4];
  for (int32_t& x : v) x = s->GetInt();
  if (s->Failed()) return false;
  backgroundBox.min = SPOINT(v[0], v[1]);
  backgroundBox.max = SPOINT(v[2], v[3]);
  if (!ReadPackedImage(s, &background)) {
    // ReadPackedImage leaves no image on failure, so the box just read must not stay behind
    // without one.
    backgroundBox.SetEmpty();
    return false;
  }
  return true;
}

int GLYPH::DropBackground() {
  if (background.IsEmpty()) return 0;
  background.Free();
  backgroundBox.SetEmpty();
  return 1;
}

}  // namespace eng
