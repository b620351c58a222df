// A whole sfnt font (TrueType or CFF-flavoured OpenType) held as table
// objects, so that an 'EPAR' table can be added, replaced or taken out and
// the font written again: tables in ascending tag order, each padded to 4
// bytes, with a new directory, table checksums and checksum adjustment.
//
// Which tags are interpreted travels with each font (`TableSelection`); the
// process-wide `TableFactory` only knows how to make each interpreted table.
// Tags not selected are kept as `DefaultTable` bytes and written back
// unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "kip/epar/font_table.h"

namespace epar {

class TableSelection {
 public:
  void Enable(uint32_t tag);
  bool Disable(uint32_t tag);
  void Clear() { tags_.clear(); }
  bool IsEnabled(uint32_t tag) const;

 private:
  std::vector<uint32_t> tags_;
};

class TableFactory : public Object {
 public:
  using Creator = SmartPtr<FontTable> (*)();
  // The factory, with 'EPAR' and 'head' registered on first use.
  static TableFactory* Instance();
  const char* ClassName() const override { return "TableFactory"; }

  // A later registration of the same tag replaces the creator.
  bool Register(uint32_t tag, Creator creator);
  bool HasCreator(uint32_t tag) const { return creators_.count(tag) != 0; }
  // The registered table when the tag is selected, else a DefaultTable.
  SmartPtr<FontTable> CreateTable(uint32_t tag, const TableSelection& selection) const;

 private:
  TableFactory() = default;
  std::map<uint32_t, Creator> creators_;
};

class Font : public Object {
 public:
  static constexpr uint32_t kTrueType = 0x00010000;
  static constexpr uint32_t kOpenType = MakeTag('O', 'T', 'T', 'O');
  static constexpr uint32_t kAppleTrueType = MakeTag('t', 'r', 'u', 'e');

  static SmartPtr<Font> Create();
  const char* ClassName() const override { return "Font"; }

  // The tags read as objects; selecting needs a registered creator.
  TableSelection& Selection() { return selection_; }
  void EnableTable(uint32_t tag);

  // Reads a whole font.  Fails for anything but a single TrueType or
  // OpenType font (a collection included), a header or directory that is
  // cut short, no tables, a table outside the stream, and any table whose
  // read fails (wrong checksum, pass-through table of length 0, 'head'
  // under 54 bytes, malformed 'EPAR').  A later directory entry with the
  // same tag replaces an earlier one.
  virtual bool Read(IOStream* stream);
  // Writes the font (built in memory first) at the stream's position.  Fails
  // without 'head', with more than 65,535 tables, or when a write fails.
  virtual bool Write(IOStream* stream);

  uint32_t SfntVersion() const { return sfntVersion_; }
  SmartPtr<FontTable> GetTable(uint32_t tag) const;
  void SetTable(const SmartPtr<FontTable>& table);
  bool RemoveTable(uint32_t tag);
  const std::map<uint32_t, SmartPtr<FontTable>>& Tables() const { return tables_; }

  // Search fields of a directory of n tables.
  struct SearchFields {
    uint16_t searchRange, entrySelector, rangeShift;
  };
  static SearchFields SearchFieldsFor(uint16_t n);

 private:
  Font() = default;

  uint32_t sfntVersion_ = kTrueType;
  std::map<uint32_t, SmartPtr<FontTable>> tables_;
  TableSelection selection_;
};

}  // namespace epar
