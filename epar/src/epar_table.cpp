/*
 * Translates a licence abstract between its Document form and the big-endian bytes of the table.
 * The bytes hold a header, the section records, the string sets, the string records and last the
 * UTF-16 text data; a section names its set by index, and a string names its text by byte offset
 * into the data. Read and Write join Decode and Encode to a stream. Encode checks the document
 * before it writes anything, and Decode checks counts and offsets against the given size before
 * using them.
 */
#include "kip/epar/epar_table.h"

#include <limits>

#include "bytes.h"

namespace epar {
namespace {

using internal::ByteReader;
using internal::PutU16;
using internal::PutU32;

// Marks a record without strings. Encode allows at most 65535 sets, so the highest real index is
// 65534 and cannot be mistaken for it.
constexpr uint16_t kNoSet = 0xFFFF;
constexpr uint32_t kMax16 = std::numeric_limits<uint16_t>::max();

// The texts of one set in table order: English first, then the others by
// ascending language.
std::vector<std::pair<uint16_t, UString*>> SetOrder(const StringMap& strings) {
  std::vector<std::pair<uint16_t, UString*>> order;
  auto english = strings.find(kEnglish);
  if (english != strings.end()) order.emplace_back(kEnglish, english->second.Get());
  for (const auto& [language, text] : strings)
    if (language != kEnglish) order.emplace_back(language, text.Get());
  return order;
}

}  // namespace

SmartPtr<EPARTable> EPARTable::Create() { return SmartPtr<EPARTable>(new EPARTable); }

SmartPtr<EPARTable> EPARTable::CreateFor(const SmartPtr<Document>& document) {
  SmartPtr<EPARTable> table = Create();
  table->SetDocument(document);
  return table;
}

// Answers false and leaves the output as it was when a count or text length exceeds 16 bits, a
// text is ill-formed or holds a zero unit, or the table would grow too large.
bool EPARTable::Encode(Document* document, std::vector<uint8_t>* out) {
  if (document == nullptr || out == nullptr) return false;
  const uint32_t permissions = document->CountSectionsInGroup(kPermissions);
  const uint32_t recommendations = document->CountSectionsInGroup(kRecommendations);
  const uint32_t informations = document->CountSectionsInGroup(kInformations);
  if (permissions > kMax16 || recommendations > kMax16 || informations > kMax16) return false;

  // Sets in record order (permissions, informations, recommendations).
  std::vector<const Section*> records;
  for (uint16_t group : {kPermissions, kInformations, kRecommendations})
    if (const auto* list = document->GroupSections(group)) records.insert(records.end(), list->begin(), list->end());
  // One set per section that has strings, without merging equal ones. The record loop below hands
  // out set numbers by the same test over the same records, so a number and the position in sets
  // agree.
  std::vector<const StringMap*> sets;
  uint32_t stringCount = 0;
  uint64_t dataBytes = 0;
  for (const Section* s : records) {
    if (!s->HasStrings()) continue;
    sets.push_back(&s->Strings());
    stringCount += static_cast<uint32_t>(s->Strings().size());
    for (const auto& entry : s->Strings()) {
      const uint32_t length = entry.second->Length();
      const char16_t* units = entry.second->Wide();
      if (length > kMax16 || !IsWellFormed(units, length)) return false;
      for (uint32_t i = 0; i < length; ++i)
        if (units[i] == 0) return false;  // would not read back
      dataBytes += 2ull * length;
    }
  }
  if (sets.size() > kMax16 || stringCount > kMax16) return false;
  // The sizes must match what is written below: 10 is kind, value, number and set index (2 + 2 + 4
  // + 2), 4 is two 16-bit fields, 8 is language, length and offset (2 + 2 + 4). One permission
  // with one text of 4 units gives 10 + 4 + 8 = 22 bytes after the header, then 8 bytes of data.
  const uint64_t recordBytes = kHeaderSize + 10ull * permissions + 4ull * informations +
                               10ull * recommendations + 4ull * sets.size() + 8ull * stringCount;
  if (recordBytes + dataBytes > 0xFFFFFFF0u) return false;

  out->clear();
  out->reserve(static_cast<size_t>(recordBytes + dataBytes));
  PutU16(*out, document->Version());
  PutU16(*out, kHeaderSize);
  // The header counts recommendations before informations, while the records put informations
  // first.
  PutU16(*out, static_cast<uint16_t>(permissions));
  PutU16(*out, static_cast<uint16_t>(recommendations));
  PutU16(*out, static_cast<uint16_t>(informations));
  PutU16(*out, static_cast<uint16_t>(sets.size()));
  PutU16(*out, static_cast<uint16_t>(stringCount));
  PutU32(*out, sets.empty() ? 0 : static_cast<uint32_t>(recordBytes));

  uint16_t nextSet = 0;
  for (const Section* s : records) {
    PutU16(*out, s->Kind());
    if (s->Group() != kInformations) {
      PutU16(*out, s->GetValue());
      PutU32(*out, s->GetNumber());
    }
    PutU16(*out, s->HasStrings() ? nextSet++ : kNoSet);
  }
  uint16_t first = 0;
  for (const StringMap* set : sets) {
    PutU16(*out, static_cast<uint16_t>(set->size()));
    PutU16(*out, first);
    first = static_cast<uint16_t>(first + set->size());
  }
  // Offsets count from the start of the text data. This loop and the next must visit the texts in
  // the same order, or the offsets would point at the wrong texts.
  uint32_t byteOffset = 0;
  for (const StringMap* set : sets)
    for (const auto& [language, text] : SetOrder(*set)) {
      PutU16(*out, language);
      PutU16(*out, static_cast<uint16_t>(text->Length()));
      PutU32(*out, byteOffset);
      byteOffset += 2 * text->Length();
    }
  for (const StringMap* set : sets)
    for (const auto& [language, text] : SetOrder(*set)) {
      const char16_t* units = text->Wide();
      for (uint32_t i = 0, n = text->Length(); i < n; ++i) PutU16(*out, units[i]);
    }
  return true;
}

SmartPtr<Document> EPARTable::Decode(const uint8_t* bytes, size_t n) {
  if (bytes == nullptr) return nullptr;
  ByteReader in(bytes, n);
  const uint16_t version = in.U16();
  const uint16_t headerSize = in.U16();
  if (!in.ok() || version != 1 || headerSize != kHeaderSize) return nullptr;
  const uint16_t permissions = in.U16();
  const uint16_t recommendations = in.U16();
  const uint16_t informations = in.U16();
  const uint16_t setCount = in.U16();
  const uint16_t stringCount = in.U16();
  const uint32_t dataOffset = in.U32();
  if (!in.ok()) return nullptr;

  // Every record the counts announce must be inside the table.
  const bool haveStrings = setCount != 0 && stringCount != 0;
  const uint64_t setsAt = kHeaderSize + 10ull * permissions + 4ull * informations + 10ull * recommendations;
  const uint64_t recordEnd = setsAt + (haveStrings ? 4ull * setCount + 8ull * stringCount : 0);
  if (recordEnd > n) return nullptr;

  std::vector<StringMap> sets;
  if (haveStrings) {
    if (dataOffset > n) return nullptr;
    const uint8_t* data = bytes + dataOffset;
    const size_t dataSize = n - dataOffset;
    ByteReader setRecords(bytes, n);
    setRecords.Seek(static_cast<size_t>(setsAt));
    ByteReader stringRecords(bytes, n);
    stringRecords.Seek(static_cast<size_t>(setsAt + 4ull * setCount));
    uint32_t stringsRead = 0;
    std::vector<char16_t> units;
    sets.resize(setCount);
    for (StringMap& set : sets) {
      const uint16_t count = setRecords.U16();
      setRecords.U16();  // first string: the sets' strings follow one another
      // stringsRead never exceeds stringCount, so the subtraction cannot wrap.
      if (count > stringCount - stringsRead) return nullptr;
      stringsRead += count;
      for (uint16_t i = 0; i < count; ++i) {
        const uint16_t language = stringRecords.U16();
        const uint16_t length = stringRecords.U16();
        const uint32_t offset = stringRecords.U32();
        // Testing offset first keeps dataSize - offset from wrapping. With 10 data bytes and
        // offset 4, a length of 3 just fits (6 bytes) and a length of 4 is refused (8 bytes).
        if (!stringRecords.ok() || offset > dataSize || 2ull * length > dataSize - offset) return nullptr;
        units.resize(length);
        for (uint16_t k = 0; k < length; ++k) {
          const uint8_t* p = data + offset + 2 * k;
          units[k] = static_cast<char16_t>((p[0] << 8) | p[1]);
          if (units[k] == 0) return nullptr;
        }
        if (!IsWellFormed(units.data(), length)) return nullptr;
        SmartPtr<UString> text = UString::FromUnits(units.data(), units.size());
        if (!text) return nullptr;
        // A language repeated within a set keeps its last text.
        set[language] = text;
      }
    }
    if (!setRecords.ok()) return nullptr;
  }

  SmartPtr<Document> document = Document::Create(version);
  struct Block {
    uint16_t group;
    uint16_t count;
  };
  // Sections are added block by block, in record order within each, so a document that mixed its
  // groups comes back from Encode and Decode sorted into these blocks.
  for (const Block& block : {Block{kPermissions, permissions}, Block{kInformations, informations},
                             Block{kRecommendations, recommendations}}) {
    for (uint32_t i = 0; i < block.count; ++i) {
      const uint16_t kind = in.U16();
      uint16_t value = 0;
      uint32_t number = 0;
      if (block.group != kInformations) {
        value = in.U16();
        number = in.U32();
      }
      const uint16_t setIndex = in.U16();
      if (!in.ok() || kind == 0) return nullptr;
      // When no sets were read, any index but kNoSet is refused here.
      if (setIndex != kNoSet && setIndex >= sets.size()) return nullptr;
      SmartPtr<Section> section = Section::Create(block.group, kind);
      section->SetValue(value);
      section->SetNumber(number);
      // Several records may name the same set; each section gets a map of its own.
      if (setIndex != kNoSet) section->SetStrings(sets[setIndex]);
      document->AddSection(section);
    }
  }
  return document;
}

bool EPARTable::Read(IOStream* stream) {
  // Without a directory entry the table runs to the end of the stream: look
  // at its header before taking in what may be a large file of another kind.
  if (!HasEntry() && stream != nullptr) {
    uint16_t version = 0, headerSize = 0;
    if (!stream->Seek(Offset()) || !stream->ReadU16(&version) || !stream->ReadU16(&headerSize) ||
        version != 1 || headerSize != kHeaderSize)
      return false;
  }
  std::vector<uint8_t> bytes;
  if (!LoadBytes(stream, &bytes)) return false;
  SmartPtr<Document> document = Decode(bytes.data(), bytes.size());
  if (!document) return false;
  // Assigned only after a full decode, so a failed read keeps the earlier document.
  document_ = document;
  return true;
}

bool EPARTable::Write(IOStream* stream) {
  std::vector<uint8_t> bytes;
  if (!document_ || !Encode(document_.Get(), &bytes)) return false;
  return WriteBytes(stream, bytes.data(), bytes.size());
}

}  // namespace epar
