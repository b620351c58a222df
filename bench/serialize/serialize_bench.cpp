// Writing and reading a font-sized document: n glyph dictionaries under one
// root, each holding a name, a bounding box, an advance and a small table.
// Reported: time per graph, file size, bytes per dictionary; the fitted
// complexity shows that both directions stay linear in n.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/value_classes.h"

namespace {

using namespace kip;

// The element count is size / 4 + 1 in whole numbers, so counted in four-byte units there is room
// for the text and at least one byte more: 8 characters give (8 + 4) / 4 = 3 units, 12 bytes. The
// exact byte length goes into the first field after the atom header, since the unit count alone
// cannot give it back.
Obj NewName(const std::string& text) {
  Obj s = ObjectNew(kClass_MString, static_cast<int32_t>((text.size() + 4) / 4));
  SetField<int32_t>(s->data, kAtomHeaderSize, static_cast<int32_t>(text.size()));
  std::memcpy(ObjectGetElements(s), text.data(), text.size());
  return s;
}

// The root maps a glyph number to a glyph dictionary (n + 1 dictionaries
// with the root, n small tables besides).
Obj BuildFont(int32_t n) {
  // The caller owns this retained root and ends it with one ObjectRelease. Glyphs, names and
  // tables go into their dictionaries with no retain or release here.
  Obj root = ObjectRetain(Send<sel::New_t>(kClass_LODict));
  for (int32_t i = 0; i < n; ++i) {
    Obj glyph = Send<sel::New_t>(kClass_LODict);
    LODictPut(root, i, glyph);
    // The number is written in decimal, so glyph 0 is "uni19968". For the sizes run here it keeps
    // five digits, so the names have equal length and do not disturb the bytes per dictionary.
    LODictPut(glyph, 1, NewName("uni" + std::to_string(0x4E00 + i)));
    // Whole numbers in the upper 16 bits: glyph 60 gets 10, -8, 560 and 729. The four cycles
    // together repeat only after 80,600 glyphs, so no two boxes are equal at the sizes run.
    const FixRect box{(i % 50) << 16, -(i % 13) << 16, (500 + i % 200) << 16, (700 + i % 31) << 16};
    LODictPut(glyph, 2, NewRectValue(box));
    LODictPut(glyph, 3, NewXIntegerValue(500 + i % 400));
    Obj table = Send<sel::New_t>(kClass_LLDict);
    for (int32_t k = 0; k < 4; ++k) LLDictPut(table, k, i * 7 + k);
    LODictPut(glyph, 4, table);
  }
  return root;
}

struct Setup {
  Setup() {
    InstallSerialization();
    InstallHashDictClasses();
    filer = NewObjectFilter(nullptr);
    Send<sel::FilerSetSignature_t>(filer, "Kip4");
  }
  ~Setup() { ObjectRelease(filer); }
  Obj filer = nullptr;
};

// Built on the first call and kept until the program exits. Both benchmarks call it before
// BuildFont, so the classes are installed before the first dictionary is made.
Setup& Env() {
  static Setup setup;
  return setup;
}

std::string WriteGraph(Obj root) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Send<sel::FilerWrite_t>(Env().filer, root, heap);
  // The bytes are copied out before the release, because they belong to the stream.
  std::string bytes(reinterpret_cast<const char*>(HeapStreamBytes(heap)), static_cast<size_t>(HeapStreamSize(heap)));
  ObjectRelease(heap);
  return bytes;
}

void BM_WriteDocument(benchmark::State& state) {
  FailFrame frame;
  Env();
  const auto n = static_cast<int32_t>(state.range(0));
  Obj root = BuildFont(n);
  size_t size = 0;
  for (auto _ : state) {
    // A new stream for each round, so its growth from empty is part of the measured time.
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    Send<sel::FilerWrite_t>(Env().filer, root, heap);
    size = static_cast<size_t>(HeapStreamSize(heap));
    ObjectRelease(heap);
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  // The divisor is the number of glyphs, so each share also carries the name, the box, the small
  // table and a part of the root.
  state.counters["bytes_per_dict"] = static_cast<double>(size) / n;
  state.SetComplexityN(n);
  ObjectRelease(root);
}

void BM_ReadDocument(benchmark::State& state) {
  FailFrame frame;
  Env();
  const auto n = static_cast<int32_t>(state.range(0));
  Obj root = BuildFont(n);
  const std::string file = WriteGraph(root);
  ObjectRelease(root);
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  auto size = static_cast<int32_t>(file.size());
  StreamWrite(heap, &size, file.data());
  for (auto _ : state) {
    // The same stream serves all rounds and must be put back to the start before each read.
    Send<sel::MStreamSetPosition_t>(heap, 0);
    Obj back = Send<sel::FilerRead_t>(Env().filer, heap);
    // Freeing the graph just read is kept out of the time, which then covers reading alone.
    state.PauseTiming();
    ObjectRelease(back);
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.SetComplexityN(n);
  ObjectRelease(heap);
}

// The range gives 1024, 4096, 16384 and 65536 glyphs, and 65000 is added as a fifth size.
BENCHMARK(BM_WriteDocument)->RangeMultiplier(4)->Range(1024, 65536)->Arg(65000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadDocument)->RangeMultiplier(4)->Range(1024, 65536)->Arg(65000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
