// Saving and reopening a whole real font as a native document: what is read
// back equals what was saved, and a second save writes the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kip/formats/engine_transfer.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

std::string gTarget;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class NativeSaveFontTest : public FormatsTest {
 protected:
  static void SetUpTestSuite() {
    FormatsTest::SetUpTestSuite();
    InitDocumentFiler();
  }
};

TEST_F(NativeSaveFontTest, DejaVuSansSavedAndReopened) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  char pattern[] = "/tmp/kipsavefontXXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  gTarget = dir + "/DejaVuSans.kip";
  NativeSaveHooks hooks;
  hooks.showSaveFontDialog = [](Obj, const std::string&, std::string* chosen) {
    *chosen = gTarget;
    return true;
  };
  SetNativeSaveHooks(hooks);

  Obj heap = ObjectRetain(HeapOf(ReadFileBytes(path)));
  Obj font = nullptr;
  const CaughtFailure read = CatchFailure([&] { font = ObjectRetain(TrueType::FontRead(heap)); });
  ObjectRelease(heap);
  ASSERT_FALSE(read.failed) << read.code;
  HeldRef doc(NewDocument(font));
  ObjectRelease(font);
  FontApplyEmStep(font);  // as opening does: the editor works at em 125
  const int32_t characters = ArrayGetCount(TagDictGet(font, tag::chars));
  EXPECT_GT(characters, 6000);
  // An edit before the save: the width of "a" (character 97).
  Obj a = LODictGet(TagDictGet(font, tag::chars), 97);
  ASSERT_TRUE(a);
  TagDictPutLong(a, tag::width, 0, 71);
  // The further codes of a glyph of several codes are saved with it.
  SetCharMoreUnicodes(a, {0x0251, 0x1D00});

  CaughtFailure f = CatchFailure([&] { FontRW::FontWriteDB(font, false); });
  ASSERT_FALSE(f.failed) << f.code;
  const std::string first = Slurp(gTarget);
  f = CatchFailure([&] { FontRW::FontWriteDB(font, false); });
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_EQ(Slurp(gTarget), first) << "the second save writes the same bytes";

  Obj stream = ObjectRetain(NewFileStreamForPath(gTarget));
  Send<sel::MStreamOpen_t>(stream, kOpenRead);
  Obj root = FontRW::FontRead(stream);
  Send<sel::MStreamClose_t>(stream);
  ObjectRelease(stream);
  ASSERT_TRUE(root);
  Obj reopened = TagDictGet(root, tag::font);
  // Saving drops untouched placeholder characters, in the font too.
  EXPECT_EQ(ArrayGetCount(TagDictGet(reopened, tag::chars)), ArrayGetCount(TagDictGet(font, tag::chars)));
  EXPECT_LE(characters - ArrayGetCount(TagDictGet(font, tag::chars)), 8);
  EXPECT_EQ(TagDictGetLong(LODictGet(TagDictGet(reopened, tag::chars), 97), tag::width), 71);
  EXPECT_EQ(CharMoreUnicodes(LODictGet(TagDictGet(reopened, tag::chars), 97)), (std::vector<int32_t>{0x0251, 0x1D00}));
  Obj again = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  FontRW::FontWrite(root, again, 0);
  const std::string rewritten(reinterpret_cast<const char*>(HeapStreamBytes(again)),
                              static_cast<size_t>(HeapStreamSize(again)));
  size_t at = 0;
  while (at < rewritten.size() && at < first.size() && rewritten[at] == first[at]) ++at;
  EXPECT_TRUE(rewritten == first) << "the reopened document writes what was saved; first difference at " << at
                                  << " of " << first.size();
  ObjectRelease(again);
  ObjectRelease(root);
  SetNativeSaveHooks({});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kip::testing
