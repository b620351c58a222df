// The table library's editor side: its stream over a HeapStream (reading,
// writing, growing, cutting), a raw round trip of a font through it, the
// progress window it drives and the feature-file front.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <vector>

#include "kip/engine/errors.h"
#include "kip/formats/otf_editor.h"
#include "kip/model/encoding.h"
#include "kip/runtime/ps_array.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/open_type_font.h"
#include "kip/runtime/services.h"
#include "kip/testing/oracles.h"
#include "recording_services.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

class OtfEditorTest : public FormatsTest {};

std::vector<uint8_t> HeapBytes(Obj heap) {
  const uint8_t* p = HeapStreamBytes(heap);
  return std::vector<uint8_t>(p, p + HeapStreamSize(heap));
}

TEST_F(OtfEditorTest, StreamOverAHeapStream) {
  Obj heap = ObjectRetain(HeapOf({1, 2, 3, 4, 5, 6}));
  {
    otf::IOMStream s(heap);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Size(), 6);
    ASSERT_TRUE(s.Seek(4));
    uint32_t v = 0;
    EXPECT_FALSE(s.ReadU32(v));  // two bytes left
    EXPECT_EQ(s.Tell(), 6);
    EXPECT_TRUE(s.WriteU16(0xABCD));  // a write at the end grows it
    EXPECT_EQ(s.Size(), 8);
    EXPECT_TRUE(s.Seek(2));
    EXPECT_TRUE(s.Truncate(3));
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(s.Tell(), 2);
    EXPECT_FALSE(s.Truncate(4));
    EXPECT_FALSE(s.Seek(-1));
    EXPECT_EQ(s.Printf("%.1f", 2.5), 3);
  }
  EXPECT_EQ(HeapBytes(heap), (std::vector<uint8_t>{1, 2, '2', '.', '5'}));
  ObjectRelease(heap);
}

TEST_F(OtfEditorTest, RawRoundTripThroughAnEditorStream) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  const std::vector<uint8_t> source = ReadFileBytes(path);
  Obj heap = ObjectRetain(HeapOf(source));
  {
    otf::IOMStream s(heap);
    otf::OpenTypeFont font;
    ASSERT_TRUE(font.ReadRaw(s));
    ASSERT_TRUE(font.Write(s));
    otf::IORamStream direct(source.data(), static_cast<int64_t>(source.size()));
    otf::OpenTypeFont again;
    ASSERT_TRUE(again.ReadRaw(direct));
    otf::IORamStream out;
    ASSERT_TRUE(again.Write(out));
    EXPECT_EQ(HeapBytes(heap), std::vector<uint8_t>(out.Data(), out.Data() + out.Size()));
  }
  ObjectRelease(heap);
}

TEST_F(OtfEditorTest, ReadDrivesTheProgressWindowAndStopCancels) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  const std::vector<uint8_t> source = ReadFileBytes(path);
  RecordingServices services;
  ProgressService* previous = &Progress();
  SetProgressService(&services);
  otf::IORamStream in(source.data(), static_cast<int64_t>(source.size()));
  {
    otf::EditorProgressScope scope;
    otf::OpenTypeFont font;
    EXPECT_TRUE(font.Read(in));
  }
  EXPECT_NE(services.progressLog.find("adv0+1"), std::string::npos) << services.progressLog;
  services.cancelAfter = 2;
  bool cancelled = false;
  {
    otf::EditorProgressScope scope;
    otf::OpenTypeFont font;
    try {
      font.Read(in);
    } catch (const eng::Error& e) {
      cancelled = e.code() == eng::kErrCancelled;
    }
  }
  EXPECT_TRUE(cancelled);
  SetProgressService(previous);
}

// Without a font there is nothing to write: the front answers false and
// never fails.
TEST_F(OtfEditorTest, FeatureFileFrontWithoutAFontWritesNoFeatures) {
  char folder[] = "/tmp/kipotfedXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/none.fea";
  EXPECT_FALSE(otf::GenerateFeatureFile(nullptr, path));
  std::remove(path.c_str());
  ::rmdir(folder);
}

// Each (platform, encoding) pair of a character-map subtable names the
// registry slot of its key; a platform without a key names none (1000), and
// a key no slot holds names the not-found slot.
TEST_F(OtfEditorTest, CharacterMapPairsNameTheRegistrysEncodings) {
  auto nameOf = [](uint16_t platform, uint16_t encoding) {
    const int32_t id = otf::CmapSubtableEncoding(platform, encoding);
    if (id == 1000) return std::string("none");
    if (id == EncodingNotFoundId()) return std::string("not found");
    char text[256];
    EncodingGetNameText(id, text);
    return std::string(text);
  };
  EXPECT_EQ(nameOf(3, 1), "not found") << "this registry has no Windows Unicode glyph list";
  constexpr int32_t kWindowsUnicodeSlot = 40;
  EncodingRegister(kWindowsUnicodeSlot, NewPSArray(1));
  EncodingSetKey(kWindowsUnicodeSlot, -2);
  struct Case { uint16_t platform, encoding; const char* want; };
  for (const Case& c : {Case{0, 3, "Unicode"}, Case{0, 4, "Unicode"}, Case{1, 0, "Macintosh"}, Case{1, 1, "Macintosh"},
                        Case{2, 1, "ISO Latin 1"}, Case{3, 0, "Windows"}, Case{3, 2, "Windows"},
                        Case{4, 0, "none"}, Case{7, 1, "none"}}) {
    EXPECT_EQ(nameOf(c.platform, c.encoding), c.want) << c.platform << "," << c.encoding;
  }
  EXPECT_EQ(otf::CmapSubtableEncoding(3, 1), kWindowsUnicodeSlot);
  EXPECT_EQ(otf::CmapSubtableEncoding(3, 10), kWindowsUnicodeSlot);
  EncodingRegister(kWindowsUnicodeSlot, nullptr);
  EncodingSetKey(kWindowsUnicodeSlot, 0);
}

}  // namespace
}  // namespace kip::testing
