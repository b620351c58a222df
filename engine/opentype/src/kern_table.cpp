// The 'kern' table in both layouts: subtables of formats 0, 2 and 3 kept
// for value queries, and formats 2 and 3 turned into class-pair lookups
// under the feature 'kern'.
#include "kip/engine/opentype/kern_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/ot_subtables.h"

namespace eng {

namespace {

// Answers pair queries by binary search, so it works only while pairs stays in the order that
// ReadKernTable sorts it into.
class KernFormat0 : public CAATKerningTable {
 public:
  int GetKern(int left, int right) const override {
    // The casts may truncate an out-of-range glyph, but the range test below returns before the
    // key is used.
    const KERN_PAIR_RECORD key{static_cast<uint16_t>(left), static_cast<uint16_t>(right), 0};
    if (left < 0 || left > 0xFFFF || right < 0 || right > 0xFFFF) return 0;
    // Left fills the high 16 bits and right the low 16, so one comparison orders by both: glyphs 3
    // and 5 give 0x00030005.
    const auto it = std::lower_bound(pairs.begin(), pairs.end(), key, [](const KERN_PAIR_RECORD& a, const KERN_PAIR_RECORD& b) {
      return ((uint32_t{a.left} << 16) | a.right) < ((uint32_t{b.left} << 16) | b.right);
    });
    // The search stops at the first pair not less than the key, which may be a different pair, so
    // both glyphs are compared again.
    return it != pairs.end() && it->left == key.left && it->right == key.right ? it->value : 0;
  }
  std::vector<KERN_PAIR_RECORD> pairs;  // sorted by (left, right)
};

// A class-table kerning subtable: a copy of its bytes, read bounds-checked.
class KernFormat2 : public CAATKerningTable {
 public:
  // Class values are byte offsets, not class numbers: the left one already includes the array's
  // start and its row, the right one is the distance into the row. With a left value of 116 and a
  // right value of 4, the kern value is at byte 120 of the subtable. A glyph outside its class
  // table gives 0.
  int GetKern(int left, int right) const override {
    const int a = ClassValue(leftTable, left);
    const int b = ClassValue(rightTable, right);
    if (a < 0 || b < 0) return 0;
    return Signed(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  }
  // The class value of glyph g in the class table at offset, -1 outside.
  int ClassValue(uint32_t table, int g) const {
    const int first = Word(table);
    const int count = Word(table + 2);
    // With first 10 and count 3, glyphs 10 to 12 are covered, and glyph 11 has its word at table +
    // 6.
    if (first < 0 || count < 0 || g < first || g >= first + count) return -1;
    return Word(table + 4 + 2 * static_cast<uint32_t>(g - first));
  }
  // The 16-bit word at offset, -1 outside the copy.
  int Word(uint64_t offset) const {
    // A real word is 0 to 65535, so -1 cannot be confused with data. The 64-bit offset keeps the
    // addition from wrapping.
    if (offset + 2 > bytes.size()) return -1;
    return (bytes[offset] << 8) | bytes[offset + 1];
  }
  // Rereads the word as a signed value, so 0xFFF6 becomes -10; an offset outside the copy counts
  // as no kerning.
  int Signed(uint64_t offset) const {
    const int w = Word(offset);
    return w < 0 ? 0 : static_cast<int16_t>(static_cast<uint16_t>(w));
  }
  // The header is kept because the file's offsets count from the start of the subtable and so
  // index this copy directly.
  std::vector<uint8_t> bytes;  // the whole subtable, header included
  // Offsets in bytes from the start of the subtable, except rowWidth, which is the byte length of
  // one row. Queries need only the two class tables; rowWidth and array serve the conversion to a
  // lookup.
  uint32_t rowWidth = 0, leftTable = 0, rightTable = 0, array = 0;
};

// Each glyph has a one-byte left and right class; the class pair selects an entry of kernIndex,
// which in turn selects one of the shared kernValues.
class KernFormat3 : public CAATKerningTable {
 public:
  int GetKern(int left, int right) const override {
    if (left < 0 || right < 0 || left >= glyphCount || right >= glyphCount) return 0;
    // The index array is stored row by row, one row per left class: with 4 right classes, left
    // class 2 and right class 3 give entry 11.
    const size_t k = size_t{leftClass[static_cast<size_t>(left)]} * rightClassCount + rightClass[static_cast<size_t>(right)];
    if (k >= kernIndex.size()) return 0;
    const size_t v = kernIndex[k];
    return v < kernValues.size() ? kernValues[v] : 0;
  }
  // Equals the size of both leftClass and rightClass, so the glyph test in GetKern also guards
  // those two accesses.
  int glyphCount = 0;
  int leftClassCount = 0, rightClassCount = 0;
  std::vector<int16_t> kernValues;
  std::vector<uint8_t> leftClass, rightClass, kernIndex;
};

// Class sets and their value table, ready to become a lookup.
struct ClassKerning {
  std::vector<OT_COVERAGE> left, right;
  std::vector<std::vector<int>> values;  // [left][right], file units
};

// Turns the class sets into one pair-adjustment lookup, appends it to data and links it to the
// feature 'kern', which is created under the default language of 'latn' when absent. The format
// argument affects only the feature's note.
void AddToLookup(FONT* font, OT_DATA* data, const ClassKerning& k, int format, double scale) {
  auto lookup = std::make_unique<OT_LOOKUP>(OT_TAG("kern"));
  lookup->tableKind = OT_LOOKUP::kGPOS;
  lookup->lookupType = 2;
  lookup->lookupFlags = 0;
  lookup->referenced = 1;
  auto pair = std::make_unique<OT_LSP_PAIR>();
  pair->valueFormat1 = 4;  // XAdvance
  pair->valueFormat2 = 0;
  pair->format = 2;        // class pairs
  for (size_t r = 0; r < k.left.size(); ++r) {
    for (size_t c = 0; c < k.right.size(); ++c) {
      const int v = k.values[r][c];
      // A zero value or an empty class would move nothing, so no record is made for it.
      if (v == 0 || k.left[r].Count() == 0 || k.right[c].Count() == 0) continue;
      auto record = std::make_unique<OT_PAIRRECORD>();
      record->first = k.left[r];
      record->second = k.right[c];
      // Rounds toward positive infinity: -48.8 becomes -48, while 48.2 becomes 49.
      record->value1.values[OT_VALUE::kXAdvance] = static_cast<int16_t>(std::ceil(scale * v));
      pair->pairs.push_back(std::move(record));
    }
  }
  // An existing feature just gains the lookup; scripts and languages are touched only when the
  // feature is missing.
  int f = data->FindFeature("kern");
  if (f < 0) {
    int s = -1;
    for (int i = 0; i < data->scripts.Count() && s < 0; ++i)
      if ((*data->scripts.At(i))->tag.Equals("latn")) s = i;
    if (s < 0) {
      auto* script = new OT_SCRIPT(OT_TAG("latn"));
      try {
        data->scripts.Append(&script);
      } catch (...) {
        // The script is not in the list if the append fails, so it is released here before the
        // error goes on.
        delete script;
        throw;
      }
      s = data->scripts.Count() - 1;
    }
    OT_SCRIPT* script = *data->scripts.At(s);
    if (!script->defaultLanguage) {
      script->defaultLanguage = std::make_unique<OT_LANGUAGE>(OT_TAG("DFLT"));
      script->defaultLanguage->requiredFeature = -1;
      script->defaultLanguage->script = s;
    }
    auto* feature = new OT_FEATURE(OT_TAG("kern"));
    // The index the feature will have once appended; nothing may be added to data->features
    // between this line and the append.
    f = data->features.Count();
    script->defaultLanguage->features.Append(&f);
    OT_LANGUAGE* language = script->defaultLanguage.get();
    // The link goes both ways: the language holds the feature's index, the feature a pointer to
    // the language.
    feature->languages.Append(&language);
    try {
      data->features.Append(&feature);
    } catch (...) {
      delete feature;
      throw;
    }
  }
  OT_FEATURE* feature = *data->features.At(f);
  // Taken before the append below, so it is the new lookup's index only as long as no other lookup
  // is added in between.
  const int32_t index = data->lookups.Count();
  feature->lookups.Append(&index);
  feature->SetNote(format == 2 ? "from AAT 'kern' format 2" : "from AAT 'kern' format 3");
  // The unique_ptr gives up the subtable on the next line, but RegisterClasses still needs it
  // after the lookup has joined data.
  OT_LSP_PAIR* kept = pair.get();
  OT_LOOKUP_SUBTABLE* sub = pair.release();
  lookup->subtables.Append(&sub);
  OT_LOOKUP* l = lookup.release();
  try {
    data->lookups.Append(&l);
  } catch (...) {
    delete l;
    throw;
  }
  kept->RegisterClasses(*data);
  (void)font;
}

}  // namespace

CAATKerningTable::~CAATKerningTable() = default;

// The list holds plain pointers handed over by ReadKernTable, so the reader must delete them
// itself.
AATKerningReader::~AATKerningReader() {
  for (int i = 0; i < tables_.Count(); ++i) delete *tables_.At(i);
}

// The result stays owned by the reader and dies with it; an index out of range gives null.
const CAATKerningTable* AATKerningReader::Subtable(int i) const {
  return i >= 0 && i < tables_.Count() ? *tables_.At(i) : nullptr;
}

// The first subtable with a matching tupleIndex decides, even when its answer is 0; later ones
// with the same key are not asked. Values come back in file units, unlike those in the converted
// lookups, which are scaled.
int AATKerningReader::GetKern(int left, int right, uint32_t key) const {
  for (int i = 0; i < tables_.Count(); ++i) {
    const CAATKerningTable* t = *tables_.At(i);
    if (t != nullptr && t->tupleIndex == key) return t->GetKern(left, right);
  }
  return 0;
}

// Walks the subtables and keeps the horizontal ones of formats 0, 2 and 3 whose variation bit
// agrees with the variations argument. Formats 2 and 3 are also converted when data is given, and
// that alone sets *converted to 1. Subtables kept before a Throw stay in the reader.
void AATKerningReader::ReadKernTable(FONT* font, OT_DATA* data, int variations, int* converted) {
  int dummy = 0;
  if (converted == nullptr) converted = &dummy;
  *converted = 0;
  // Brings file units to the font's units: with 1000 against 2048, a value of -100 scales to about
  // -48.8. If either size is not positive, values pass unscaled.
  const double scale = font != nullptr && font->info.unitsPerEm > 0 && font->tt.unitsPerEm > 0
                           ? static_cast<double>(font->info.unitsPerEm) / font->tt.unitsPerEm
                           : 1.0;
  // Takes ownership at once: callers have already released their unique_ptr, so a failed append
  // must delete the object here.
  auto keep = [this](CAATKerningTable* t) {
    try {
      tables_.Append(&t);
    } catch (...) {
      delete t;
      throw;
    }
  };

  const uint32_t first = ReadU16(0);
  const uint32_t second = ReadU16();
  (void)first;
  // The second word tells the layouts apart. Words 0 and 2 mean the 16-bit header with two
  // subtables; 0x0001 and 0x0000 are a 32-bit version, followed by a 32-bit count.
  const bool microsoft = second != 0;
  const uint64_t count = microsoft ? second : ReadU32();
  uint32_t s = Position();
  // nTables is bounded by the table itself: the walk ends at its end.
  for (uint64_t n = 0; n < count && s < Size(); ++n) {
    uint32_t length = 0, coverage = 0, tuple = 0, header = 0, format = 0;
    bool horizontal = false, variation = false;
    if (microsoft) {
      // The value is unused, but the read moves the position to s, from where the next two reads
      // continue.
      ReadU16(s);  // version
      length = ReadU16();
      coverage = ReadU16();
      header = 6;
      // This layout has the format in the high byte: coverage 0x0201 is format 2, horizontal. It
      // has no tuple or variation bit, so these stay 0 and false.
      format = coverage >> 8;
      horizontal = (coverage & 1) != 0;
    } else {
      length = ReadU32(s);
      coverage = ReadU16();
      tuple = ReadU16();
      header = 8;
      // Here the format is the low byte, and the direction bit is reversed: 0x8000 set means
      // vertical.
      format = coverage & 0xFF;
      horizontal = (coverage & 0x8000) == 0;
      variation = (coverage & 0x2000) != 0;
    }
    // A length shorter than the header or past the table ends the walk.
    if (length < header || length > Size() - s) break;
    const uint32_t body = s + header;
    const bool used = horizontal && variation == (variations != 0);
    if (used && format == 0) {
      auto t = std::make_unique<KernFormat0>();
      t->tupleIndex = tuple;
      const uint32_t pairs = ReadU16(body);
      Seek(body + 8);
      // Eight bytes, the pair count and three search words, precede the six-byte pairs. A length
      // of 32 with a header of 6 has room for 3, so a stated count of 5 is cut to 3.
      const uint32_t room = length >= header + 8 ? (length - header - 8) / 6 : 0;
      const uint32_t n0 = std::min(pairs, room);
      Need(uint64_t{n0} * 6);
      t->pairs.resize(n0);
      for (uint32_t k = 0; k < n0; ++k) {
        t->pairs[k].left = static_cast<uint16_t>(ReadU16());
        t->pairs[k].right = static_cast<uint16_t>(ReadU16());
        t->pairs[k].value = ReadS16();
      }
      // Searched by halving: kept sorted whatever the file's order.
      std::stable_sort(t->pairs.begin(), t->pairs.end(), [](const KERN_PAIR_RECORD& a, const KERN_PAIR_RECORD& b) {
        // Same order as the search in GetKern, and the two must stay alike. As the sort is stable,
        // the first of duplicate pairs in the file is the one found.
        return ((uint32_t{a.left} << 16) | a.right) < ((uint32_t{b.left} << 16) | b.right);
      });
      keep(t.release());
    } else if (used && format == 2) {
      auto t = std::make_unique<KernFormat2>();
      t->tupleIndex = tuple;
      t->bytes.assign(Data() + s, Data() + s + length);
      KernFormat2* kept = t.get();
      // Handed over before its fields are read; kept stays valid because the reader now owns the
      // object.
      keep(t.release());
      // While loading, a word outside the copy is an error, whereas later queries treat it as no
      // kerning.
      auto word = [kept](uint32_t at) {
        const int w = kept->Word(at);
        if (w < 0) Throw(kErrBufferOverrun);
        return static_cast<uint32_t>(w);
      };
      kept->rowWidth = word(header);
      kept->leftTable = word(header + 2);
      kept->rightTable = word(header + 4);
      kept->array = word(header + 6);
      // rowWidth is a divisor below, so a zero width skips the conversion; the subtable still
      // answers queries.
      if (data != nullptr && kept->rowWidth != 0) {
        ClassKerning k;
        const uint32_t leftFirst = word(kept->leftTable), leftCount = word(kept->leftTable + 2);
        const uint32_t rightFirst = word(kept->rightTable), rightCount = word(kept->rightTable + 2);
        // Class values are checked against the copy before anything is made.
        if (uint64_t{kept->leftTable} + 4 + 2 * uint64_t{leftCount} > length ||
            uint64_t{kept->rightTable} + 4 + 2 * uint64_t{rightCount} > length)
          Throw(kErrBufferOverrun);
        uint32_t maxLeft = 0;
        for (uint32_t i = 0; i < leftCount; ++i) maxLeft = std::max(maxLeft, word(kept->leftTable + 4 + 2 * i));
        // Left classes: rows of the array; bounded by the rows the copy holds.
        const uint32_t rowsInCopy = length > kept->array ? (length - kept->array) / kept->rowWidth + 1 : 0;
        // The highest left value tells the number of rows: with the array at 100, rows of 8 bytes
        // and a maximum of 116, there are 3.
        uint32_t leftClasses = maxLeft >= kept->array ? (maxLeft - kept->array) / kept->rowWidth + 1 : 0;
        leftClasses = std::min(leftClasses, rowsInCopy);
        // Each value takes two bytes, so a row of 8 bytes has 4 right classes.
        const uint32_t rightClasses = kept->rowWidth / 2;
        k.left.resize(leftClasses);
        k.right.resize(rightClasses);
        for (uint32_t i = 0; i < leftCount; ++i) {
          const uint32_t v = word(kept->leftTable + 4 + 2 * i);
          // A value before the array names no row, and the unsigned subtraction below would wrap.
          if (v < kept->array) continue;
          const uint32_t r = (v - kept->array) / kept->rowWidth;
          if (r < leftClasses) AppendGrowing(k.left[r], OT_GLYPHREF(font, static_cast<int>(leftFirst + i)));
        }
        for (uint32_t i = 0; i < rightCount; ++i) {
          // Right values are byte distances into a row, so 6 means column 3. Glyphs whose column
          // lies beyond the row are left out.
          const uint32_t c = word(kept->rightTable + 4 + 2 * i) / 2;
          if (c < rightClasses) AppendGrowing(k.right[c], OT_GLYPHREF(font, static_cast<int>(rightFirst + i)));
        }
        k.values.assign(leftClasses, std::vector<int>(rightClasses, 0));
        for (uint32_t r = 0; r < leftClasses; ++r)
          for (uint32_t c = 0; c < rightClasses; ++c)
            k.values[r][c] = kept->Signed(uint64_t{kept->array} + uint64_t{r} * kept->rowWidth + 2 * uint64_t{c});
        AddToLookup(font, data, k, 2, scale);
        *converted = 1;
      }
    } else if (used && format == 3) {
      auto t = std::make_unique<KernFormat3>();
      t->tupleIndex = tuple;
      t->glyphCount = static_cast<int>(ReadU16(body));
      const uint32_t valueCount = ReadU8();
      t->leftClassCount = static_cast<int>(ReadU8());
      t->rightClassCount = static_cast<int>(ReadU8());
      ReadU8();  // flags
      const uint64_t need = 2 * uint64_t{valueCount} + 2 * uint64_t(t->glyphCount) +
                            uint64_t(t->leftClassCount) * uint64_t(t->rightClassCount);
      // The arrays must lie inside the subtable (its length is at least the
      // header here; the six bytes of counts and flags follow it).
      if (uint64_t{length} < uint64_t{header} + 6 || need > uint64_t{length} - header - 6) Throw(kErrBufferOverrun);
      Need(need);
      // The arrays follow each other in the file as values, left classes, right classes and index,
      // so these reads must keep that order.
      t->kernValues.resize(valueCount);
      for (auto& v : t->kernValues) v = ReadS16();
      t->leftClass.resize(static_cast<size_t>(t->glyphCount));
      t->rightClass.resize(static_cast<size_t>(t->glyphCount));
      t->kernIndex.resize(size_t(t->leftClassCount) * size_t(t->rightClassCount));
      if (!t->leftClass.empty()) ReadBytes(t->leftClass.data(), static_cast<uint32_t>(t->leftClass.size()));
      if (!t->rightClass.empty()) ReadBytes(t->rightClass.data(), static_cast<uint32_t>(t->rightClass.size()));
      if (!t->kernIndex.empty()) ReadBytes(t->kernIndex.data(), static_cast<uint32_t>(t->kernIndex.size()));
      KernFormat3* kept = t.get();
      keep(t.release());
      if (data != nullptr) {
        ClassKerning k;
        k.left.resize(static_cast<size_t>(kept->leftClassCount));
        k.right.resize(static_cast<size_t>(kept->rightClassCount));
        for (int g = 0; g < kept->glyphCount; ++g) {
          const size_t l = kept->leftClass[static_cast<size_t>(g)];
          const size_t r = kept->rightClass[static_cast<size_t>(g)];
          if (l < k.left.size()) AppendGrowing(k.left[l], OT_GLYPHREF(font, g));
          if (r < k.right.size()) AppendGrowing(k.right[r], OT_GLYPHREF(font, g));
        }
        k.values.assign(k.left.size(), std::vector<int>(k.right.size(), 0));
        for (size_t r = 0; r < k.left.size(); ++r) {
          for (size_t c = 0; c < k.right.size(); ++c) {
            const size_t i = r * k.right.size() + c;
            // An entry outside the index array gets the size of kernValues, which fails the test
            // on the next line and so yields 0.
            const size_t v = i < kept->kernIndex.size() ? kept->kernIndex[i] : kept->kernValues.size();
            k.values[r][c] = v < kept->kernValues.size() ? kept->kernValues[v] : 0;
          }
        }
        AddToLookup(font, data, k, 3, scale);
        *converted = 1;
      }
    }
    // Skipped subtables are stepped over too. The length is at least the header size and ends
    // within the table, so the walk always advances and never passes the end.
    s += length;
  }
}

// Orders by left glyph, then right, then value: (1, 9) comes before (2, 0), as 0x00010009 is less
// than 0x00020000. Unlike the sort in ReadKernTable, it separates equal pairs by their value.
int CompareKernPairRecords(const KERN_PAIR_RECORD& a, const KERN_PAIR_RECORD& b) {
  const uint32_t ka = (uint32_t{a.left} << 16) | a.right;
  const uint32_t kb = (uint32_t{b.left} << 16) | b.right;
  if (ka != kb) return ka < kb ? -1 : 1;
  return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
}

}  // namespace eng
