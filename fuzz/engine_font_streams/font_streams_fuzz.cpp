// Fuzzes the stream readers of TTINFO and the font's instance list.  Byte 0
// picks the reader; the rest is the stream.  No read may leave the data
// (ASan) or grow a list beyond what the bytes can describe, and whatever a
// reader accepts must write, read back and write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/engine/font/font.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr int kReaders = 11;

eng::MASTERINFO StemMaster() {
  eng::MASTERINFO m;
  for (int i = 0; i < 12; ++i) m.stemSnapH[i] = m.stemSnapV[i] = 40 + 7 * i;
  return m;
}

int Read(int reader, eng::FONT* font, eng::BYTESTREAM* s) {
  static const eng::MASTERINFO master = StemMaster();
  eng::TTINFO& tt = font->tt;
  switch (reader) {
    case 0: return tt.ReadTaggedBlock(s);
    case 1: return tt.ReadStemValues(s);
    case 2: return tt.ReadNamedStems(s);
    case 3: return tt.ReadStemThresholds(s, master, 1000);
    case 4: return tt.ReadThresholdPairs(s);
    case 5: return tt.ReadZones(s);
    case 6: return tt.ReadNameRecords(s);
    case 7: return tt.ReadCmapRecords(s);
    case 8: return tt.ReadRanges(s);
    case 9: return tt.ReadExtraTriples(s);
    default: return font->ReadInstances(s);
  }
}

std::vector<uint8_t> Write(int reader, const eng::FONT& font) {
  eng::BYTESTREAM s;
  s.Allocate(256);
  s.SetGrowable(true);
  const eng::TTINFO& tt = font.tt;
  int ok = 0;
  switch (reader) {
    case 0: ok = tt.WriteTaggedBlock(&s); break;
    case 1: ok = tt.WriteStemValues(&s); break;
    case 2: ok = tt.WriteNamedStems(&s); break;
    case 3: ok = tt.WriteStemThresholds(&s); break;
    case 4: ok = tt.WriteThresholdPairs(&s); break;
    case 5: ok = tt.WriteZones(&s); break;
    case 6: ok = tt.WriteNameRecords(&s); break;
    case 7: ok = tt.WriteCmapRecords(&s); break;
    case 8: ok = tt.WriteRanges(&s); break;
    case 9: ok = tt.WriteExtraTriples(&s); break;
    default: ok = font.WriteInstances(&s); break;
  }
  Check(ok == 1);
  return {s.Data(), s.Data() + s.Tell()};
}

// A font whose stem lists hold three stems, for the stem-values reader.
void AddStems(eng::FONT* font) {
  for (int i = 0; i < 3; ++i) {
    const eng::TTSTEM stem(60 + i, 1000);
    (i < 2 ? font->tt.stemsH : font->tt.stemsV).Append(&stem);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int reader = data[0] % kReaders;
  const std::vector<uint8_t> copy(data + 1, data + size);
  eng::FONT font(0);
  AddStems(&font);
  eng::BYTESTREAM in;
  in.Attach(copy.data(), static_cast<int>(copy.size()));
  if (Read(reader, &font, &in) != 1) return 0;
  Check(font.tt.sizeListA.size() <= 255 && font.tt.sizeListB.size() <= 255);
  Check(font.tt.nameRecords.size() <= copy.size() && font.instances.size() <= copy.size());

  const std::vector<uint8_t> first = Write(reader, font);
  eng::FONT again(0);
  AddStems(&again);
  eng::BYTESTREAM back;
  back.Attach(first.data(), static_cast<int>(first.size()));
  Check(Read(reader, &again, &back) == 1);
  Check(Write(reader, again) == first);
  return 0;
}
