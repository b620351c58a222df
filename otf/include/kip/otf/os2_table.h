// The 'OS/2' table of the table library.
//
// The record is the engine's (eng::OS2TABLE, every field of versions 0 to
// 5) and the bytes are decoded and encoded by it, by the version's length:
// 78 bytes for version 0, 86 for 1, 96 for 2 to 4, 100 for 5; a table
// shorter than its version is refused.  A new table is version 4 with a
// width class of 5 and every other field 0.
#pragma once

#include <cstdint>
#include <memory>

#include "kip/engine/truetype/os2.h"
#include "kip/otf/font_table.h"

namespace otf {

class OS2Table : public FontTable {
 public:
  OS2Table();
  explicit OS2Table(uint32_t tag) : OS2Table() { (void)tag; }
  ~OS2Table() override;

  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;
  // The "table OS/2" block of a feature file: embedding, Panose, the
  // Unicode and code-page ranges held (each line left out when no bit is
  // set), metrics, classes and the vendor (zero bytes written as blanks).
  bool WriteFeatureText(IOStream& stream) override;

  void SetXAvgCharWidth(int16_t v);
  void SetWeightClass(uint16_t v);
  void SetWidthClass(uint16_t v);
  void SetFsType(uint16_t v);
  void SetSubscriptXSize(int16_t v);
  void SetSubscriptYSize(int16_t v);
  void SetSubscriptYOffset(int16_t v);
  void SetSuperscriptXSize(int16_t v);
  void SetSuperscriptYSize(int16_t v);
  void SetSuperscriptYOffset(int16_t v);
  void SetStrikeoutSize(int16_t v);
  void SetStrikeoutPosition(int16_t v);
  // Exactly 10 bytes.
  void SetPanose(const uint8_t* panose);
  // Four characters, the first one most significant.
  void SetVendorID(uint32_t vendor);
  void SetFsSelection(uint16_t v);
  void SetFirstCharIndex(uint16_t v);
  void SetLastCharIndex(uint16_t v);
  void SetTypoAscender(int16_t v);
  void SetTypoDescender(int16_t v);
  void SetTypoLineGap(int16_t v);
  void SetWinAscent(uint16_t v);
  void SetWinDescent(uint16_t v);
  void SetXHeight(int16_t v);
  void SetCapHeight(int16_t v);

  uint16_t FsType() const;
  uint16_t WeightClass() const;
  uint32_t VendorID() const;
  // The whole record (read-only).
  const eng::OS2TABLE& Fields() const { return *table_; }

 private:
  std::unique_ptr<eng::OS2TABLE> table_;
};

}  // namespace otf
