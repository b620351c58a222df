// Reads an editor font's kept-table store made of arbitrary words: byte 0
// says how many words the directory takes and byte 1 how far each array's
// count claims beyond what it holds (a damaged document); the rest are the
// words.  Every read must stay within the stored data, a table read alone
// must equal its place in the whole list, and the list written back must
// read back the same.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kip/formats/kept_tables.h"
#include "kip/formats/source_hinting.h"
#include "kip/formats/source_layout.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/tag_dict.h"
#include "support/check.h"

namespace {

using namespace kip;

bool Setup() {
  FailFrame frame;
  InstallModelClasses();
  return true;
}

Obj WordArray(const std::vector<uint32_t>& words) {
  Obj array = Send<sel::New_t>(kClass_ULArray);
  if (!words.empty()) {
    ArrayEnsureIndex(array, static_cast<int32_t>(words.size()) - 1);
    std::memcpy(ArrayElementAt(array, 0), words.data(), words.size() * 4);
  }
  return array;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size < 2 || size > (1u << 16)) return 0;
  FailFrame frame;
  std::vector<uint32_t> words((size - 2) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 2, words.size() * 4);
  const size_t split = std::min<size_t>(data[0], words.size());
  const std::vector<uint32_t> directory(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(split));
  const std::vector<uint32_t> stored(words.begin() + static_cast<std::ptrdiff_t>(split), words.end());
  Obj font = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
  Obj dir = WordArray(directory), bytes = WordArray(stored);
  TagDictPutObj(font, tag::TrueTypeTagTable, kTagPutAdopt, dir);
  TagDictPutObj(font, tag::TrueTypeTables, kTagPutAdopt, bytes);
  // Counts that claim more than the blocks hold.
  const int32_t beyond = data[1];
  ArraySetCount(dir, ArrayGetCount(dir) + beyond);
  ArraySetCount(bytes, ArrayGetCount(bytes) + beyond);

  const std::vector<KeptTable> tables = FontKeptTables(font);
  fuzzing::Check(tables.size() <= directory.size() / 4);
  for (const KeptTable& t : tables) fuzzing::Check(t.bytes.size() <= stored.size() * 4);
  if (!tables.empty()) {
    std::vector<uint8_t> one;
    fuzzing::Check(FontKeptTable(font, tables[0].tag, &one) && one == tables[0].bytes);
  }
  LayoutTexts texts;
  (void)FontLayoutTexts(font, &texts);
  SourceLayout layout;
  (void)FontSourceLayout(font, &layout);
  // The hinting record, and the same bytes read as a font's tables.
  SourceHinting hinting;
  // (A record of the earlier form gains two empty lengths a glyph.)
  if (FontSourceHinting(font, &hinting))
    fuzzing::Check(EncodeSourceHinting(hinting).size() <= stored.size() * 4 + 8 * hinting.glyphs.size());
  {
    const size_t part = size / 8;
    const auto table = [&](const char* tag) {
      static const char* const kTags[] = {"prep", "fpgm", "cvt ", "head", "maxp", "loca", "glyf", "hhea"};
      for (size_t i = 0; i < 8; ++i)
        if (std::strcmp(tag, kTags[i]) == 0) return std::vector<uint8_t>(data + i * part, data + (i + 1) * part);
      return std::vector<uint8_t>(data, data + part);  // hmtx
    };
    static const std::vector<std::string> names = [] {
      std::vector<std::string> n;
      for (int i = 0; i < 0x10000; ++i) n.push_back("g" + std::to_string(i));
      return n;
    }();
    (void)CollectSourceHinting(table, names, &hinting);
  }
  ArraySetCount(dir, ArrayGetCount(dir) - beyond);
  ArraySetCount(bytes, ArrayGetCount(bytes) - beyond);

  // Written back, the list reads back the same.
  const CaughtFailure f = CatchFailure([&] { FontSetKeptTables(font, tables); });
  if (!f.failed) {
    const std::vector<KeptTable> again = FontKeptTables(font);
    fuzzing::Check(again.size() == tables.size());
    for (size_t i = 0; i < again.size(); ++i)
      fuzzing::Check(again[i].tag == tables[i].tag && again[i].bytes == tables[i].bytes);
  }
  ObjectRelease(font);

  // One table replaced in place on the same damaged store reads as the
  // list with that table changed.
  if (!tables.empty()) {
    Obj twin = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
    Obj twinDir = WordArray(directory), twinBytes = WordArray(stored);
    TagDictPutObj(twin, tag::TrueTypeTagTable, kTagPutAdopt, twinDir);
    TagDictPutObj(twin, tag::TrueTypeTables, kTagPutAdopt, twinBytes);
    ArraySetCount(twinDir, ArrayGetCount(twinDir) + beyond);
    ArraySetCount(twinBytes, ArrayGetCount(twinBytes) + beyond);
    const uint32_t replacedTag = tables[data[0] % tables.size()].tag;
    const std::vector<uint8_t> odd(data[1] % 7, 0x5A);
    const CaughtFailure r = CatchFailure([&] { FontReplaceKeptTable(twin, replacedTag, &odd); });
    if (!r.failed) {
      std::vector<KeptTable> expected;
      for (const KeptTable& t : tables)
        if (t.tag != replacedTag) expected.push_back(t);
      expected.push_back({replacedTag, odd});
      const std::vector<KeptTable> again = FontKeptTables(twin);
      fuzzing::Check(again.size() == expected.size());
      for (size_t i = 0; i < again.size() && i < expected.size(); ++i)
        fuzzing::Check(again[i].tag == expected[i].tag && again[i].bytes == expected[i].bytes);
    }
    ObjectRelease(twin);
  }
  return 0;
}
