// The naming table ('name').
//
// `nameTABLE` keeps one `TTNameRecord` child per record, each with its key
// (platform, encoding, language, name ID) and its text both as UTF-16 (in
// host order) and as UTF-8.  Unicode and Windows records (platforms 0 and
// 3) are stored as UTF-16BE; Macintosh records in their script's
// encoding: Roman through a built-in table (so reading and writing need
// no locale and every byte comes back as it was), Japanese, Chinese,
// Korean, Cyrillic and Central European through iconv.
//
// The table is written as format 0 with its records sorted by key; a
// format-1 table's language tags are not kept, so it is written as
// format 0.  Reading checks every string against the storage: a record
// outside it is dropped and the table's error word becomes 4.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

class TTF;

// Whether every character of the text has a Mac OS Roman byte (a record
// of platform 1, encoding 0 can hold it without turning it into "?").
bool MacRomanCanHold(const std::u16string& text);
bool MacRomanCanHold8(const char* text8);

class TTNameRecord : public TTObject {
 public:
  // The key 0x7FFF four times, no text.
  TTNameRecord();
  TTNameRecord(int16_t platform, uint16_t encoding, uint16_t language, uint16_t name, const char16_t* text);
  TTNameRecord(int16_t platform, uint16_t encoding, uint16_t language, uint16_t name, const char* text8);
  TTNameRecord(int16_t platform, uint16_t encoding, uint16_t language, uint16_t name, const uint8_t* bytes,
               uint32_t count);
  TTNameRecord(const TTNameRecord& other);
  const char* TypeName() const override { return "type_TTNameRecord"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  // Both texts from UTF-16 (a null text clears both).
  void SetText(const char16_t* value);
  // Both texts from UTF-8.
  void SetText8(const char* value);
  // Both texts from the bytes stored in a file for the record's platform.
  void SetFromBytes(const uint8_t* bytes, uint32_t count);
  // The bytes the record stores in a file: the preset bytes when a
  // caller converted the text itself (SetStoredBytes), else the text in
  // the platform's encoding.
  std::string StoredBytes() const;
  // Bytes written for the record in place of its own encoding of the text
  // (a text in a code page the caller chose); the texts are untouched.
  void SetStoredBytes(std::string bytes) {
    preset = std::move(bytes);
    hasPreset = true;
  }

  const char16_t* GetText() const { return hasText ? text.c_str() : nullptr; }
  // The UTF-8 text, "" when there is none.
  const char* GetText8() const { return text8.c_str(); }
  bool SameKey(const TTNameRecord& o) const {
    return platformID == o.platformID && encodingID == o.encodingID && languageID == o.languageID &&
           nameID == o.nameID;
  }

  int16_t platformID = 0x7FFF;
  uint16_t encodingID = 0x7FFF;
  uint16_t languageID = 0x7FFF;
  uint16_t nameID = 0x7FFF;
  uint16_t length = 0;  // as read; recomputed on writing
  uint16_t offset = 0;  // as read, from the string storage
  int32_t allocFailed = 0;
  bool hasText = false;
  bool hasPreset = false;
  std::string preset;
  std::u16string text;
  std::string text8;
};

class nameTABLE : public TTF_TABLE {
 public:
  nameTABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  nameTABLE(const nameTABLE& other);
  const char* TypeName() const override { return "type_nameTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Read() override;
  int32_t Write() override;
  int32_t Init() override;

  int32_t RecordCount() const { return childCount; }
  TTNameRecord* Record(int32_t index) const { return static_cast<TTNameRecord*>(Child(index)); }
  uint16_t StringOffset() const { return static_cast<uint16_t>(childCount * 12 + 6); }

  TTNameRecord* FindRecord(int platform, int encoding, int language, int name) const;
  const char16_t* GetText(int platform, int encoding, int language, int name) const;
  const char* GetText8(int platform, int encoding, int language, int name) const;
  // The first record of the platform and name ID, any encoding and
  // language (language too when not negative).
  const char16_t* FindText(int name, int platform) const;
  const char* FindText8(int name, int platform) const { return FindText8ForLanguage(-1, name, platform); }
  const char* FindText8ForLanguage(int language, int name, int platform) const;

  // The record of the same key gets copies of record's texts; with no
  // such record a copy is appended.  The table's record, or null.
  TTNameRecord* AddOrReplaceRecord(const TTNameRecord& record);
  TTNameRecord* AppendCopy(const TTNameRecord& record);
  TTNameRecord* SetRecordText8(int platform, int encoding, int language, int name, const char* text8);
  // Every argument -1 matches anything.
  void RemoveRecords(int platform, int encoding, int language, int name);
  void CopyRecords(const nameTABLE& other, int platform, int encoding, int language, int name);

  uint16_t format = 0;
  uint16_t stringOffset = 0;
};

// Copies count UTF-16 units swapping their bytes, up to and including the
// first 0 unit; the rest of the count is written as 0.
void SwapCopyUtf16(char16_t* destination, const char16_t* source, size_t count);
// The same without swapping.
void CopyUtf16Bounded(char16_t* destination, const char16_t* source, size_t count);

}  // namespace eng
