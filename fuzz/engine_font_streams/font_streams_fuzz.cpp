// Fuzzes the stream readers of TTINFO and the font's instance list, the
// export options' tagged block and the design-space map setters.  Byte 0
// picks the reader; the rest is the stream.  No read may leave the data
// (ASan) or grow a list beyond what the bytes can describe, and whatever a
// reader accepts must write, read back and write again to the same bytes.
// The map setters take only maps the interpolations can divide by; every
// conversion through whatever they accepted stays finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/engine/font/font.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr int kReaders = 11;
constexpr int kExportOptions = kReaders;  // after the readers
constexpr int kDesignMaps = 12;
constexpr int kInputs = 13;

int ExportOptions(const std::vector<uint8_t>& bytes) {
  eng::BYTESTREAM in;
  in.Attach(bytes.data(), static_cast<int>(bytes.size()));
  eng::EXPORTOPTIONS options;
  if (options.Parse(&in) != 1) return 0;
  eng::BYTESTREAM first;
  first.Allocate(64);
  first.SetGrowable(true);
  Check(options.Write(&first) == 1);
  eng::EXPORTOPTIONS again;
  eng::BYTESTREAM back;
  back.Attach(first.Data(), first.Tell());
  Check(again.Parse(&back) == 1);
  for (int f = 1; f <= eng::EXPORTOPTIONS::kFields; ++f) Check(again.Get(f) == options.Get(f));
  return 0;
}

// The stream as an axis count, then per axis a design map and a user map
// (counts and 32-bit values), then masters; every conversion through what
// the setters accepted stays finite.
int DesignMaps(const std::vector<uint8_t>& bytes) {
  eng::BYTESTREAM in;
  in.Attach(bytes.data(), static_cast<int>(bytes.size()));
  eng::MMDESIGN design;
  const int axes = in.GetByte() % 6;
  for (int a = 0; a < axes; ++a) design.AddAxis(a % 2 == 0 ? "Weight" : "Width");
  for (int a = 0; a < design.AxisCount() && !in.Failed(); ++a) {
    const int count = in.GetByte() % 12;
    eng::DESIGNPOINT points[12];
    for (int i = 0; i < count; ++i) points[i] = {static_cast<double>(in.GetInt()), in.GetInt() / 1000.0};
    design.SetDesignMap(a, points, count);
    const int userCount = in.GetByte() % 12;
    std::vector<std::pair<int32_t, int32_t>> user;
    for (int i = 0; i < userCount; ++i) user.emplace_back(in.GetInt() % 100000, in.GetInt() % 100000);
    design.SetUserMap(a, user);
  }
  double coords[4];
  for (double& c : coords) c = in.GetInt();
  eng::BLENDVECTOR weights;
  design.DesignToWeights(coords, &weights);
  double back[4];
  design.WeightsToDesign(weights, back);
  for (int a = 0; a < design.AxisCount(); ++a) {
    Check(std::isfinite(design.NormalToDesign(a, coords[a] / 1000.0)));
    Check(std::isfinite(design.DesignToNormal(a, coords[a])));
    Check(std::isfinite(design.MapThroughAxis(a, coords[a] / 1000.0)));
  }
  for (int j = 0; j < design.MasterCount(); ++j) Check(std::isfinite(weights.weightsX[j]) && std::isfinite(weights.weightsY[j]));
  return 0;
}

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
  const int reader = data[0] % kInputs;
  const std::vector<uint8_t> copy(data + 1, data + size);
  if (reader == kExportOptions) return ExportOptions(copy);
  if (reader == kDesignMaps) return DesignMaps(copy);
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
