// The 'CFF ' table: a FontSet of `CFFFont`s with the Name, Top DICT,
// String and Global Subr INDEXes.
//
// Reading takes name- and CID-keyed fonts (Top, Private and Font DICTs,
// charset, FDSelect, INDEXes; charstrings stay bytes for the path
// builder).  Writing takes name-keyed fonts built for writing: the
// builder queues charstring tokens, names and DICT values, the table lays
// out the CharStrings, Private DICT, an empty Local Subr INDEX and a
// format-0 charset, then writes the Top DICT INDEX again with the offsets
// (every offset in the five-byte form, so both passes have one length).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kip/otf/cff_data.h"
#include "kip/otf/font_table.h"

namespace otf {

class CFFFont {
 public:
  // Built for writing.
  explicit CFFFont(std::string name);
  // Read from a file: takes over the Top DICT; globalSubrs and strings are
  // the table's.
  CFFFont(std::string name, std::unique_ptr<otf::TopDict> topDict, const IndexData* globalSubrs, const Strings* strings);
  virtual ~CFFFont();
  CFFFont(const CFFFont&) = delete;
  CFFFont& operator=(const CFFFont&) = delete;

  // With the stream anywhere: reads what the Top DICT points to, with
  // tableOffset as the table's first byte and tableEnd after its last.
  // False for any structure outside the table or contradicting itself.
  virtual bool Read(IOStream& stream, int64_t tableOffset, int64_t tableEnd);
  // Writes the CharStrings, Private DICT, Local Subr INDEX and charset at
  // the stream position; tableOffset is the table's first byte.
  virtual bool Write(IOStream& stream, int64_t tableOffset);
  // Why Write would refuse the font (empty when it would not): no Top
  // DICT, fewer endchars queued than glyphs, a charset that does not
  // name every glyph after .notdef, an empty name, no glyphs.
  std::string WriteProblem() const;

  void SetTopDict(std::unique_ptr<otf::TopDict> dict);
  void AppendToken(const CharstringToken& token) { tokens_.push_back(token); }
  void AppendCharsetSID(uint16_t sid) { charset_.AppendSID(sid); }
  void SetTopValue(const DictOperand& operand, uint32_t code);
  void SetPrivateArray(const std::vector<DictOperand>& operands, uint32_t code);
  void SetFontBBox(double xMin, double yMin, double xMax, double yMax);
  void PrepareCharStrings(uint32_t glyphCount);

  const std::string& Name() const { return name_; }
  otf::TopDict* TopDict() const { return topDict_.get(); }
  otf::PrivateDict* PrivateDict() const { return privateDict_.get(); }
  const IndexData& CharStrings() const { return charStrings_; }
  const IndexData& LocalSubrs() const { return localSubrs_; }
  const IndexData* GlobalSubrs() const { return globalSubrs_; }
  const Charset& GetCharset() const { return charset_; }
  const FDSelect& GetFDSelect() const { return fdSelect_; }
  const Encoding& GetEncoding() const { return encoding_; }
  const std::deque<CharstringToken>& Tokens() const { return tokens_; }
  bool IsCIDKeyed() const { return isCIDKeyed_; }
  uint32_t FDCount() const { return static_cast<uint32_t>(fdDicts_.size()); }
  const Type1Dict* FDDict(uint32_t i) const { return i < fdDicts_.size() ? fdDicts_[i].get() : nullptr; }
  const otf::PrivateDict* FDPrivate(uint32_t i) const { return i < fdPrivateDicts_.size() ? fdPrivateDicts_[i].get() : nullptr; }
  const IndexData* FDSubrs(uint32_t i) const { return i < fdLocalSubrs_.size() ? fdLocalSubrs_[i].get() : nullptr; }
  // The glyph's Font DICT's Local Subr INDEX and Private DICT (null when
  // the FDSelect has no entry for the glyph or the Font DICT has none).
  const IndexData* FDLocalSubrs(uint32_t glyph) const;
  const otf::PrivateDict* FDPrivateDict(uint32_t glyph) const;
  // defaultWidthX and nominalWidthX: the glyph's Font DICT's Private DICT
  // for a glyph other than 0, else the font's (from its Private DICT; 1000
  // and 0 without one).
  double DefaultWidthX(uint32_t glyph) const;
  double NominalWidthX(uint32_t glyph) const;
  bool GetString(uint32_t sid, std::string& text) const;
  // The charset's name of the glyph: "cid%d" for glyphs other than 0 of a
  // CID-keyed font, else the string of its SID (".notdef" past the charset).
  bool GlyphName(uint32_t glyph, std::string& text) const;
  // The glyph's charstring bytes in the stream it was read from.
  int64_t CharStringPosition(uint32_t glyph) const { return charStrings_.ItemPosition(glyph); }

 private:
  std::string name_;
  std::unique_ptr<otf::TopDict> topDict_;
  std::unique_ptr<otf::PrivateDict> privateDict_;
  const IndexData* globalSubrs_ = nullptr;
  const Strings* strings_ = nullptr;
  IndexData charStrings_;
  IndexData localSubrs_;
  Encoding encoding_;
  Charset charset_;
  FDSelect fdSelect_;
  IndexData fdArray_;
  std::vector<std::unique_ptr<Type1Dict>> fdDicts_;
  std::vector<std::unique_ptr<otf::PrivateDict>> fdPrivateDicts_;
  std::vector<std::unique_ptr<IndexData>> fdLocalSubrs_;
  std::deque<CharstringToken> tokens_;
  bool isCIDKeyed_ = false;
  double defaultWidthFallback_ = 1000;
  double nominalWidthFallback_ = 0;
};

class CFFTable : public FontTable {
 public:
  CFFTable();
  ~CFFTable() override;

  // The creator the table factory calls for 'CFF '.
  static FontTable* Create(uint32_t tag);

  // Reads the table: header (major 1, hdrSize 4 or more), the four global
  // INDEXes, then every font.  False (nothing kept) for a bad checksum,
  // damage anywhere, a Name INDEX whose count is not the Top DICT INDEX's,
  // or a font that cannot be read.  Progress 0 .. 5 of 5.
  bool Read(IOStream& stream) override;
  // Writes the fonts built for writing (header 01 00 04 03, Name, Top
  // DICT, String and Global Subr INDEXes, each font's data, the Top DICT
  // INDEX again).  False, and nothing written, when a font cannot be
  // written (`CFFFont::WriteProblem`) or there is none.
  bool Write(IOStream& stream) override;

  // The text's SID, added when new: true for a new or a standard string,
  // false for one already added; false with SID 0 when the font is full
  // (the caller refuses the font).
  bool AddString(const std::string& text, uint32_t& sid);
  const Strings& GetStrings() const { return strings_; }
  const IndexData& GlobalSubrs() const { return globalSubrs_; }

  uint32_t FontCount() const { return static_cast<uint32_t>(fonts_.size()); }
  CFFFont* FontAt(uint32_t i) const { return i < fonts_.size() ? fonts_[i].get() : nullptr; }
  // The table owns the fonts it holds.
  void AddFont(std::unique_ptr<CFFFont> font) { fonts_.push_back(std::move(font)); }
  uint32_t CurrentFontIndex() const { return currentFont_; }
  uint8_t HeaderSize() const { return hdrSize_; }

 private:
  bool ReadBytes(IOStream& stream);

  uint8_t major_ = 1, minor_ = 0, hdrSize_ = 4, offSize_ = 3;
  IndexData nameIndex_, topDictIndex_, stringIndex_, globalSubrs_;
  Strings strings_;
  std::vector<std::unique_ptr<CFFFont>> fonts_;
  uint32_t currentFont_ = 0;
};

}  // namespace otf
