// The 'EPAR' table: bytes packed by tests/data/make_tables.py from the
// table layout, read to the same sections and written back to the same
// bytes; the layout's worked examples; malformed tables refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/epar/epar_table.h"
#include "kip/testing/oracles.h"
#include "test_support.h"

namespace epar {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Describe;
using testing::ReadFile;

// Checks the table reader and writer against each other and against fixed bytes. Manifest()
// rebuilds the expected documents from a text list and Write() turns a document into table bytes,
// so the fixture test can compare both directions with the packed files. The remaining tests
// mostly build their documents in code and look at exact bytes, offset, length, checksum and
// refusals. Documents are compared through Describe(), because a document that was read is a
// different object from the expected one.
const fs::path kTables = fs::path(KIP_TEST_DATA_DIR) / "tables";


// The documents of the fixture script's manifest, by case name.
std::map<std::string, SmartPtr<Document>> Manifest() {
  std::map<std::string, SmartPtr<Document>> out;
  std::ifstream in(kTables / "manifest.txt");
  std::string line;
  SmartPtr<Document> document;
  SmartPtr<Section> section;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    if (what == "case") {
      std::string name;
      words >> name;
      // The map entry and the local pointer share one document, so sections added by later lines
      // show up in the returned map. The order of lines matters: a "section" line belongs to the
      // last "case", a "text" line to the last "section".
      document = out[name] = Document::Create(1);
    } else if (what == "section") {
      unsigned group, kind, value;
      uint32_t number;
      words >> group >> kind >> value >> number;
      section = Section::Create(static_cast<uint16_t>(group), static_cast<uint16_t>(kind));
      section->SetValue(static_cast<uint16_t>(value));
      section->SetNumber(number);
      // Added before its texts are known; the "text" lines that follow still reach it, because the
      // document and the local pointer share the section.
      document->AddSection(section);
    } else if (what == "text") {
      unsigned language;
      words >> language;
      std::u16string units;
      std::string hex;
      // Each remaining word is one UTF-16 code unit in hexadecimal, so "text 1033 61 62" gives
      // "ab" in language 1033. A "-" adds no unit, which lets a line state an empty text.
      while (words >> hex)
        if (hex != "-") units.push_back(static_cast<char16_t>(std::stoul(hex, nullptr, 16)));
      section->SetString(UString::FromUnits(units.data(), units.size()), static_cast<uint16_t>(language));
    }
  }
  return out;
}

// Returns the table's own bytes, from its offset for its length, so padding after it and data
// before it are left out. A refused write gives an empty result, which cannot equal a non-empty
// expectation.
Bytes Write(const SmartPtr<Document>& d, IOMStream* stream) {
  SmartPtr<EPARTable> table = EPARTable::CreateFor(d);
  if (!table->Write(stream)) return {};
  return Bytes(stream->Data() + table->Offset(), stream->Data() + table->Offset() + table->Length());
}

TEST(EPARTableTest, ReadsAndWritesTheFixtureScriptsTables) {
  const auto documents = Manifest();
  // A manifest that fails to open gives an empty map, and the loop below would then pass without
  // checking anything.
  ASSERT_GE(documents.size(), 7u);
  for (const auto& [name, expected] : documents) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadFile(kTables / (name + ".epar"));
    ASSERT_FALSE(bytes.empty());
    SmartPtr<IOMStream> in = IOMStream::CreateCopy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    SmartPtr<EPARTable> table = EPARTable::Create();
    ASSERT_TRUE(table->Read(in.Get()));
    EXPECT_EQ(Describe(table->GetDocument()), Describe(expected));
    SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
    // Writes the manifest's document, not the one just read, so a reader mistake cannot hide a
    // matching writer mistake.
    EXPECT_EQ(Write(expected, out.Get()), bytes);
    EXPECT_EQ(out->DataSize() % 4, 0u);
  }
}

TEST(EPARTableTest, WorkedExamples) {
  // One permission COMPRESSION = NONE: 28 bytes.
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> s = Section::Create(kPermissions, kind::COMPRESSION);
  s->SetValue(value::NONE);
  d->AddSection(s);
  SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
  EXPECT_EQ(Write(d, out.Get()), (Bytes{0, 1, 0, 0x12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 2, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF}));
  // One FULL_EULA_URL "abc": 40 bytes, string data at 34.
  d = Document::Create(1);
  s = Section::Create(kInformations, kind::FULL_EULA_URL);
  s->SetString(UString::FromUtf8("abc"), kEnglish);
  d->AddSection(s);
  out = IOMStream::CreateEmpty();
  // Numbers are big-endian: 4, 9 is language 0x0409 (1033) and 0, 3 counts code units, not bytes.
  // The three units take six bytes from 34 on, so 34 + 6 = 40 and no padding is needed.
  EXPECT_EQ(Write(d, out.Get()),
            (Bytes{0, 1, 0, 0x12, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 34, 0, 1, 0, 0,
                   0, 1, 0, 0, 4, 9, 0, 3, 0, 0, 0, 0, 0, 0x61, 0, 0x62, 0, 0x63}));
}

TEST(EPARTableTest, WrittenAtAnOffsetThePaddingIsNotCounted) {
  SmartPtr<Document> d = Document::Create(1);
  d->AddSection(Section::Create(kInformations, kind::FULL_EULA_URL));
  d->GetSection(0x30001, 0)->SetString(UString::FromUtf8("xy"), kEnglish);  // 34 + 4 bytes
  SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
  out->Write("abc", 3);
  SmartPtr<EPARTable> table = EPARTable::CreateFor(d);
  ASSERT_TRUE(table->Write(out.Get()));
  EXPECT_EQ(table->Offset(), 3u);
  EXPECT_EQ(table->Length(), 38u);
  // The 38 bytes are padded to 40 counted from the table's start, not the stream's: the total of
  // 43 is itself no multiple of 4.
  EXPECT_EQ(out->DataSize(), 3u + 40u);
  EXPECT_EQ(table->Checksum(), FontTable::ComputeChecksum(out.Get(), 3, 38));
  // Read back through its directory entry.
  SmartPtr<EPARTable> back = EPARTable::Create();
  back->SetEntry(table->Checksum(), table->Offset(), table->Length());
  ASSERT_TRUE(back->Read(out.Get()));
  EXPECT_EQ(Describe(back->GetDocument()), Describe(d));
  // Same bytes, offset and length as the read that just succeeded; only the checksum differs, so
  // the refusal comes from comparing it.
  back->SetEntry(table->Checksum() + 1, table->Offset(), table->Length());
  EXPECT_FALSE(back->Read(out.Get()));
}

TEST(EPARTableTest, MalformedTablesAreRefused) {
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(kTables)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("bad_", 0) != 0) continue;
    ++seen;
    SCOPED_TRACE(name);
    const Bytes bytes = ReadFile(entry.path());
    SmartPtr<IOMStream> in = IOMStream::CreateCopy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The table starts out with a document so that the pointer comparison below can show that a
    // failed read leaves the old one in place.
    SmartPtr<Document> previous = Document::Create(1);
    SmartPtr<EPARTable> table = EPARTable::CreateFor(previous);
    EXPECT_FALSE(table->Read(in.Get()));
    EXPECT_EQ(table->GetDocument().Get(), previous.Get());
  }
  // Keeps the test from passing when the directory holds no "bad_" files and the loop body never
  // runs.
  EXPECT_GE(seen, 13);
}

TEST(EPARTableTest, RefusesWhatSixteenBitsCannotHold) {
  // A 70,000-unit text and 65,536 sections of one group: nothing written.
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> s = Section::Create(kInformations, kind::FULL_EULA_URL);
  const std::u16string longText(70000, u'a');
  s->SetString(UString::FromUnits(longText.data(), longText.size()), kEnglish);
  d->AddSection(s);
  SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
  EXPECT_FALSE(EPARTable::CreateFor(d)->Write(out.Get()));
  // The refusal must come before the first byte goes out, not half-way through the table.
  EXPECT_EQ(out->DataSize(), 0u);

  d = Document::Create(1);
  for (int i = 0; i < 65536; ++i) d->AddSection(Section::Create(kPermissions, kind::BUNDLE));
  EXPECT_FALSE(EPARTable::CreateFor(d)->Write(out.Get()));
  // Taking one section away leaves 65,535, the largest count 16 bits hold, so the same document is
  // now accepted.
  d->RemoveSectionAt(MakeKey(kPermissions, kind::BUNDLE), 0);
  EXPECT_TRUE(EPARTable::CreateFor(d)->Write(out.Get()));

  // A lone surrogate would not read back: refused too.
  d = Document::Create(1);
  s = Section::Create(kInformations, kind::FULL_EULA_URL);
  const char16_t lone[] = {0xDC00, 0};
  s->SetString(UString::FromWide(lone), kEnglish);
  d->AddSection(s);
  EXPECT_FALSE(EPARTable::CreateFor(d)->Write(out.Get()));
  // Nor does a text holding U+0000.
  const char16_t withNul[] = {u'a', 0, u'b'};
  // The length is passed explicitly because a zero-terminated reading of this array would stop
  // after "a" and never test the inner U+0000.
  s->SetString(UString::FromUnits(withNul, 3), kEnglish);
  EXPECT_FALSE(EPARTable::CreateFor(d)->Write(out.Get()));
  EXPECT_FALSE(EPARTable::Create()->Write(out.Get()));  // no document
}

}  // namespace
}  // namespace epar
