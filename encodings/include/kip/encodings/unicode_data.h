// The Unicode Character Database ("UnicodeData.txt") loaded once for the
// run, and the names and properties the editor shows from it.
//
// The store keeps the file's whole text and an index from code point to the
// record's line.  Field numbers count from 0 for the second column: 0 is
// the character name, 1 the general category, 9 the Unicode 1.0 name; a
// field exists when a ";" ends it on its line (so at most fields 0 to 13;
// the text after a line's last ";" is not a field).
//
// Hostile files are read without failing: a line whose first column is not
// a hexadecimal number of at most six digits, or names a value above
// 0x10FFFF, is skipped; records may come in any order (a later record of a
// code point replaces an earlier one); a truncated last line keeps the
// fields that its ";" ended.
//
// The program loads the file once at start-up (LoadUnicodeData) and every
// reader of names or properties asks here; answers are returned by value.
// The loaded store belongs to the UI thread's start-up; once loaded it is
// only read, and UnloadUnicodeData must not race a reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

constexpr int32_t kUnicodeLast = 0x10FFFF;
constexpr int kUnicodeFieldLimit = 13;  // the highest field number answered

class UnicodeDataStore {
 public:
  // Replaces the store's contents with the records of the text.
  void Parse(std::string text);
  bool Empty() const { return records_.empty(); }
  size_t RecordCount() const { return records_.size(); }

  // The field of the code point's record; with exact false and no record of
  // its own, the record of the nearest lower code point, provided some
  // record lies above the code point.  Empty for fields above 13, values
  // outside 0..0x10FFFF or nothing found.
  std::string_view Lookup(int32_t code, int field, bool exact) const;
  // The nearest record at or below the code point (its code, or -1) and the
  // next record's code above it (-1 when none).
  int32_t RecordAtOrBelow(int32_t code) const;
  int32_t RecordAbove(int32_t code) const;

 private:
  struct Record {
    int32_t code;
    uint32_t begin;  // just after the first ";"
    uint32_t end;    // the line's end
  };
  std::string_view Field(const Record& r, int field) const;
  const Record* Own(int32_t code) const;

  std::string text_;
  std::vector<Record> records_;  // ascending by code, one per code
};

// Reads the whole file into the store; false when it cannot be opened.
bool UnicodeDataParse(UnicodeDataStore& store, const std::string& path);
std::string_view UnicodeDataLookup(const UnicodeDataStore& store, int32_t code, int field, bool exact);

// The name the editor shows for a code point from a store: the Unicode 1.0
// name of its own record, else its character name; a name of a range's
// record ("<CJK Ideograph, First>") without the part from its last comma
// ("<CJK Ideograph>"); a code point between a range's first and last
// records the range's name; any other code point without a record
// "<reserved>" (also after a range's last record); "" above 0x10FFFF,
// below 0, above the last record or for an empty store.
std::string UnicodeStoreCharName(const UnicodeDataStore& store, int32_t code);

// ---- the program's store ----
// Loads the file (0) or leaves the data unloaded (-1: it cannot be opened).
// While loaded, core/model's UnicodeCharName answers from it.
int LoadUnicodeData(const std::string& path);
void UnloadUnicodeData();
bool UnicodeDataLoaded();
// The loaded store (empty while unloaded).
const UnicodeDataStore& LoadedUnicodeData();
// UnicodeStoreCharName over the loaded store ("" while unloaded).
std::string UnicodeDataCharName(int32_t code);
// One field of the loaded store ("" while unloaded).
std::string UnicodeCharField(int32_t code, int field, bool exact);
// The general category ("Lu", "Cn" for a code point without a record or
// range, "" while unloaded or outside 0..0x10FFFF).
std::string UnicodeDataGeneralCategory(int32_t code);

// The data file when the support folders have none: the unicode-data
// package's copy.
std::string SystemUnicodeDataPath();

}  // namespace kip
