// Look-ups in a STRINGS table of 2,000 keys: the first one (which loads and
// parses the table) and later ones (from the cache).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "kip/app/resources.h"

namespace {

constexpr int kKeys = 2000;

std::u16string Key(int i) {
  std::string k = "Progress text number " + std::to_string(i) + "...";
  return std::u16string(k.begin(), k.end());
}

// A table as the resource compiler stores it: UTF-16LE with the mark, one
// commented group every 100 entries, a few escapes.
const std::vector<uint8_t>& TableBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::u16string text = u"\xFEFF/* Localizable */\n";
    for (int i = 0; i < kKeys; ++i) {
      if (i % 100 == 0) text += u"\n// group\n";
      const std::u16string key = Key(i);
      text += u'"';
      text += key;
      text += u"\" = \"Texte num\u00e9ro \\\"";
      text += key;
      text += u"\\\"\\n\";\n";
    }
    std::vector<uint8_t> out;
    for (char16_t u : text) {
      out.push_back(static_cast<uint8_t>(u & 0xFF));
      out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
  }();
  return bytes;
}

kip::StringsCache::Loader Loader() {
  return [](std::u16string_view) -> std::optional<std::vector<uint8_t>> { return TableBytes(); };
}

void BM_StringsFirstLookup(benchmark::State& state) {
  const std::u16string key = Key(kKeys / 2);
  std::u16string out;
  for (auto _ : state) {
    kip::StringsCache cache(Loader());
    benchmark::DoNotOptimize(cache.Lookup(u"Localizable", key, out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TableBytes().size()));
}
BENCHMARK(BM_StringsFirstLookup)->Unit(benchmark::kMicrosecond);

void BM_StringsLaterLookup(benchmark::State& state) {
  kip::StringsCache cache(Loader());
  std::vector<std::u16string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back(Key(i));
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  std::u16string out;
  cache.Lookup(u"Localizable", keys[0], out);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Lookup(u"Localizable", keys[i], out));
    i = (i + 1) % keys.size();
  }
}
BENCHMARK(BM_StringsLaterLookup);

// The program's own path: the locked process-wide cache, a UTF-8 key and the
// UTF-8 result.
void BM_LocStringUtf8Later(benchmark::State& state) {
  const std::string key = "Could not complete your request because %@.";
  kip::LocStringUtf8("Alerts", key);
  for (auto _ : state) benchmark::DoNotOptimize(kip::LocStringUtf8("Alerts", key));
}
BENCHMARK(BM_LocStringUtf8Later);

}  // namespace
