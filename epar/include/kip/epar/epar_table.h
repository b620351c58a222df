// The 'EPAR' table: a licence abstract as big-endian bytes, the same inside
// a font and as an ".epar" file.
//
//   0  u16 version (1)            10 u16 string sets
//   2  u16 header size (18)       12 u16 strings
//   4  u16 permission records     14 u32 offset of the string data (0: none)
//   6  u16 recommendation records
//   8  u16 information records
//   18 permission records (10 bytes: kind, value, u32 number, set index),
//      information records (4 bytes: kind, set index), recommendation
//      records (10 bytes), string-set records (4 bytes: count, first string),
//      string records (8 bytes: language, length in units, u32 byte offset
//      into the string data), string data (UTF-16BE, no terminators).
//   A set index of 0xFFFF means the section has no texts.  Within a set the
//   English text comes first, then the other languages in ascending order.
//
// Reading checks the whole table against its bytes: counts, set indexes and
// string offsets must stay inside the table, kinds are never 0 and texts
// are well-formed UTF-16 without U+0000; anything else fails the read and
// leaves the table's document as it was.  Writing refuses a document whose
// counts or text lengths do not fit 16 bits, or whose texts are ill-formed
// or hold U+0000, and then writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/epar/document.h"
#include "kip/epar/font_table.h"

namespace epar {

class EPARTable : public FontTable {
 public:
  static constexpr uint16_t kHeaderSize = 18;
  static SmartPtr<EPARTable> Create();
  static SmartPtr<EPARTable> CreateFor(const SmartPtr<Document>& document);
  const char* ClassName() const override { return "EPARTable"; }

  bool Read(IOStream* stream) override;
  bool Write(IOStream* stream) override;

  SmartPtr<Document> GetDocument() const { return document_; }
  void SetDocument(const SmartPtr<Document>& document) { document_ = document; }

  // The table's bytes for a document, without padding; false when the
  // document cannot be stored (see above).
  static bool Encode(Document* document, std::vector<uint8_t>* out);
  // The document of the table's bytes, or null when they are malformed.
  static SmartPtr<Document> Decode(const uint8_t* bytes, size_t n);

 private:
  EPARTable() : FontTable(kTagEPAR) {}

  SmartPtr<Document> document_;
};

}  // namespace epar
