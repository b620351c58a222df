// The sfnt container: reading a font into table objects and writing it back
// with its directory, checksums and checksum adjustment made again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kip/epar/epar_table.h"
#include "kip/epar/font.h"
#include "kip/epar/head_table.h"
#include "kip/testing/oracles.h"
#include "test_support.h"

namespace epar {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadFile;


// head, EPAR and a 5-byte last table 'zzzz' left unpadded, made by
// tests/data/make_tables.py with right checksums.
Bytes MiniFont() { return ReadFile(fs::path(KIP_TEST_DATA_DIR) / "tables" / "mini.ttf"); }

uint32_t Get32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
// Directory entry i: tag at 12 + 16i, checksum +4, offset +8, length +12.
size_t Entry(int i) { return 12 + 16 * static_cast<size_t>(i); }

bool ReadFont(const Bytes& bytes, SmartPtr<Font>* out = nullptr) {
  SmartPtr<Font> font = Font::Create();
  font->EnableTable(kTagHead);
  font->EnableTable(kTagEPAR);
  SmartPtr<IOMStream> in = IOMStream::CreateCopy(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const bool ok = in && font->Read(in.Get());
  if (out != nullptr) *out = font;
  return ok;
}

TEST(FontTest, SearchFields) {
  struct Case {
    uint16_t n, searchRange, entrySelector, rangeShift;
  };
  for (const Case& c : {Case{1, 16, 0, 0}, Case{5, 64, 2, 16}, Case{16, 256, 4, 0}, Case{17, 256, 4, 16}}) {
    const Font::SearchFields f = Font::SearchFieldsFor(c.n);
    EXPECT_EQ(f.searchRange, c.searchRange) << c.n;
    EXPECT_EQ(f.entrySelector, c.entrySelector) << c.n;
    EXPECT_EQ(f.rangeShift, c.rangeShift) << c.n;
  }
}

TEST(FontTest, ReadsAndWritesBackTheSameLayout) {
  // The fixture is laid out as the writer lays fonts out, but for the
  // padding of its last table: the written font is the same bytes padded.
  const Bytes mini = MiniFont();
  ASSERT_FALSE(mini.empty());
  SmartPtr<Font> font;
  ASSERT_TRUE(ReadFont(mini, &font));
  EXPECT_NE(dynamic_cast<HEADTable*>(font->GetTable(kTagHead).Get()), nullptr);
  auto* epar = dynamic_cast<EPARTable*>(font->GetTable(kTagEPAR).Get());
  ASSERT_NE(epar, nullptr);
  EXPECT_EQ(epar->GetDocument()->CountAllSections(), 1u);
  auto* tail = dynamic_cast<DefaultTable*>(font->GetTable(MakeTag('z', 'z', 'z', 'z')).Get());
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail->Data()), tail->DataSize()), "tail!");

  SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
  ASSERT_TRUE(font->Write(out.Get()));
  Bytes expected = mini;
  expected.resize((mini.size() + 3) / 4 * 4, 0);
  EXPECT_EQ(Bytes(out->Data(), out->Data() + out->DataSize()), expected);
  EXPECT_EQ(FontTable::ChecksumOf(out->Data(), out->DataSize()), 0xB1B0AFBAu);
}

TEST(FontTest, TablesAreWrittenInTagOrderOnFourByteBoundaries) {
  SmartPtr<Font> font = Font::Create();
  for (const char* tag : {"cmap", "OS/2", "DSIG", "GPOS"}) {
    SmartPtr<DefaultTable> t = DefaultTable::Create(MakeTag(tag[0], tag[1], tag[2], tag[3]));
    const uint8_t bytes[] = {1, 2, 3};
    t->SetData(bytes, 3);
    font->SetTable(t);
  }
  SmartPtr<IOMStream> out = IOMStream::CreateEmpty();
  EXPECT_FALSE(font->Write(out.Get()));  // no 'head'
  font->SetTable(HEADTable::Create());
  SmartPtr<Document> d = Document::Create(1);
  font->SetTable(EPARTable::CreateFor(d));
  ASSERT_TRUE(font->Write(out.Get()));
  const Bytes b(out->Data(), out->Data() + out->DataSize());
  std::string tags;
  for (int i = 0; i < 6; ++i) {
    tags += std::string(reinterpret_cast<const char*>(&b[Entry(i)]), 4) + " ";
    EXPECT_EQ(Get32(b, Entry(i) + 8) % 4, 0u);
  }
  EXPECT_EQ(tags, "DSIG EPAR GPOS OS/2 cmap head ");
  EXPECT_EQ(FontTable::ChecksumOf(b.data(), b.size()), 0xB1B0AFBAu);
  EXPECT_TRUE(ReadFont(b));
}

TEST(FontTest, RefusesBrokenFonts) {
  const Bytes mini = MiniFont();
  ASSERT_TRUE(ReadFont(mini));
  const uint32_t headAt = Get32(mini, Entry(1) + 8);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"no tables", [](Bytes& b) { Put16(b, 4, 0); }},
      {"65,535 tables", [](Bytes& b) { Put16(b, 4, 0xFFFF); }},
      {"a collection", [](Bytes& b) { std::memcpy(b.data(), "ttcf", 4); }},
      {"not a font", [](Bytes& b) { Put32(b, 0, 0x00010012); }},
      {"past the file", [](Bytes& b) { Put32(b, Entry(2) + 12, 6); }},
      {"offset + length wraps", [](Bytes& b) { Put32(b, Entry(2) + 8, 0xFFFFFFFE); }},
      {"wrong checksum", [](Bytes& b) { b.back() ^= 1; }},
      {"a table of length 0", [](Bytes& b) { Put32(b, Entry(2) + 4, 0), Put32(b, Entry(2) + 12, 0); }},
      {"'head' under 54 bytes",
       [&](Bytes& b) {
         // Right checksum for the first 52 bytes (adjustment taken as 0).
         Put32(b, Entry(1) + 12, 52);
         Put32(b, Entry(1) + 4, FontTable::ChecksumOf(&b[headAt], 52) - Get32(b, headAt + 8));
       }},
      {"malformed 'EPAR'", [](Bytes& b) { Put16(b, Get32(b, Entry(0) + 8) + 2, 20); }},
  };
  for (const Case& c : cases) {
    Bytes b = mini;
    c.spoil(b);
    EXPECT_FALSE(ReadFont(b)) << c.name;
  }
  // Cut anywhere in the header or the directory.
  for (size_t cut = 0; cut <= Entry(3); ++cut)
    EXPECT_FALSE(ReadFont(Bytes(mini.begin(), mini.begin() + cut))) << "cut at " << cut;
}

TEST(FontTest, ARepeatedTagKeepsTheLaterEntry) {
  Bytes b = MiniFont();
  // Entry 2 becomes a second 'head' entry pointing at the same bytes.
  std::memcpy(&b[Entry(2)], &b[Entry(1)], 16);
  SmartPtr<Font> font;
  ASSERT_TRUE(ReadFont(b, &font));
  EXPECT_EQ(font->Tables().size(), 2u);
}

TEST(FontTest, RefusesACollection) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  // Only the first kilobytes are needed to see what the file is.
  Bytes start = ReadFile(path);
  ASSERT_GT(start.size(), 4096u);
  EXPECT_EQ(std::string(start.begin(), start.begin() + 4), "ttcf");
  EXPECT_FALSE(ReadFont(start));
}

}  // namespace
}  // namespace epar
