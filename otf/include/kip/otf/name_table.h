// The 'name' table of the table library: the font's texts by platform,
// encoding, language and name ID, held as UTF-8.
//
// The records are decoded and encoded by the engine's naming table
// (eng::nameTABLE: the record layout, UTF-16 through ICU, Macintosh Roman
// through its built-in table).  Macintosh texts of other scripts use the
// script's code page (MacScriptCodePage) through iconv; a script without a
// code page holds no text.  Written as format 0, records sorted by their
// four IDs, strings in record order.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kip/otf/font_table.h"

namespace otf {

// The code page of a Macintosh script (encoding ID of platform 1): 10000
// (Macintosh Roman) for 0, 932, 950, 949, 1256, 1255, 1253, 1251 for 1 to
// 7, 874 for 21, 936 for 25; 0 for the other IDs (none below 26 has one).
int MacScriptCodePage(uint16_t encoding);
// A Macintosh script's bytes as UTF-8; false for a script without a code
// page or bytes the code page does not decode.
bool MacScriptToUtf8(uint16_t encoding, const uint8_t* bytes, size_t count, std::string* text);
// UTF-8 text in a Macintosh script's code page; false when the script has
// none or a character of the text has no form in it.
bool Utf8ToMacScript(uint16_t encoding, const std::string& text, std::string* bytes);
// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(const char* text, size_t count);
// Code page 1252 bytes as UTF-8 (ICU); false when they do not convert.
bool Cp1252ToUtf8(const char* text, size_t count, std::string* out);

class NAMETable : public FontTable {
 public:
  static constexpr uint16_t kNone = 0xFFFF;
  static constexpr uint16_t kLastNameID = 22;
  // platform → encoding → language → name ID → UTF-8 text (never empty).
  using NameMap = std::map<uint16_t, std::map<uint16_t, std::map<uint16_t, std::map<uint16_t, std::string>>>>;

  NAMETable() : FontTable(TagOf("name")) {}
  explicit NAMETable(uint32_t tag) : NAMETable() { (void)tag; }

  // Format 0 only (format 1 is refused and nothing is held).  Records
  // outside the table, and texts that do not convert, are dropped.  Ends
  // with SelectDefault.
  bool Read(IOStream& stream) override;
  // Texts that cannot be stored (no UTF-16 form, a Macintosh script
  // without a code page or whose code page cannot take the text, a
  // platform above 3) are dropped from the held names first.
  bool Write(IOStream& stream) override;

  void SetPlatform(uint16_t platform) { platform_ = platform; }
  void SetEncoding(uint16_t encoding) { encoding_ = encoding; }
  void SetLanguage(uint16_t language) { language_ = language; }
  uint16_t Platform() const { return platform_; }
  uint16_t Encoding() const { return encoding_; }
  uint16_t Language() const { return language_; }
  bool HasSelection() const { return platform_ != kNone && encoding_ != kNone && language_ != kNone; }

  // The text of the ID under the selection, each of platform, encoding and
  // language falling back (to 3, 1, 1033, then the first held) when
  // missing.  False with the text untouched for an ID above 22 or without
  // a selection; otherwise whether a text was found (emptied when not).
  bool GetName(uint16_t nameID, std::string& text) const;
  // Stores the text under the selection unless one is held there already.
  // Nothing for an ID above 22, without a selection, or for an empty
  // text; text that is not UTF-8 is taken as code page 1252.
  void SetName(uint16_t nameID, const char* text);
  // The selection of the held names: platform 1, else 3, else 0, else the
  // first; encoding 0 under 1, 1 under 3, else the first; language 0, else
  // the first.
  void SelectDefault();

  uint16_t Format() const { return format_; }
  uint16_t Count() const { return count_; }
  // As computed by the last Write (6 + 12 × count).
  uint16_t StringOffset() const { return stringOffset_; }
  const NameMap& Names() const { return names_; }

 private:
  void Recount();

  uint16_t format_ = 0;
  uint16_t count_ = 0;
  uint16_t stringOffset_ = 0;
  uint16_t platform_ = kNone, encoding_ = kNone, language_ = kNone;
  NameMap names_;
};

}  // namespace otf
