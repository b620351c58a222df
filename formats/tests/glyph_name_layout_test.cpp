// The glyph-name feature file of an editor font: one record per character
// with its name through the font's encoding and its Unicode value (−1
// without one), the encoding slot it borrows put back, a cancel that ends
// the call cleanly, and the transfer's work file carrying the generator's
// warnings to the report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/engine/font/transfer.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/otf_editor.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

using GlyphNameLayoutTest = FormatsTest;

struct Glyph {
  const char* name;
  int32_t unicode;  // -1: none
};

// Plays the reader's calls in the order a font file would produce them: begin_reading, begin_font,
// the metric, the reserved glyph count, one begin/end pair for each glyph, then end_font before
// GetResult. The caller gives the result back with ReleaseOpenResult.
Obj MakeFont(const std::vector<Glyph>& glyphs) {
  BV2KipTransfer r;
  r.begin_reading(7);
  r.begin_font("G");
  r.set_metric(1, 1000);
  r.reserve_glyphs(static_cast<int32_t>(glyphs.size()));
  for (const Glyph& g : glyphs) {
    // A glyph with -1 still passes the address of its value, but with a count of 0, so it enters
    // the font with no code at all.
    r.begin_glyph(g.name, &g.unicode, g.unicode >= 0 ? 1 : 0, 500, 0, 0);
    r.end_glyph();
  }
  r.end_font();
  return r.GetResult();
}

// The result is either the outline font itself or a dictionary holding it under tag::font. The
// tests release the result, not the font returned here.
Obj FontOf(Obj result) {
  return result && ObjectIsKindOf(result, kClass_OutlineFont) ? result : TagDictGet(result, tag::font);
}

TEST_F(GlyphNameLayoutTest, RecordsCarryEncodedNamesAndUnicodeValues) {
  Obj result = MakeFont({{"A", 0x41}, {"A.smcp", -1}, {"f", 0x66}, {"i", 0x69}, {"f_i", -1}, {"u1F600", 0x1F600}});
  Obj font = FontOf(result);
  ASSERT_TRUE(font);
  // Whatever stood in slot 1000 is put back.
  Obj mine = Send<sel::New_t>(kClass_PSArray);
  // A distinct array goes into the slot first, because with an empty slot a restore could not be
  // told from a plain clear.
  EncodingRegister(kSampleEncodingId, mine);
  otf::OpenTypeGenerator::Impl impl(font);
  const std::vector<OTFeatures::GlyphRecord> records = impl.CollectRecords();
  EXPECT_EQ(EncodingGet(kSampleEncodingId), mine);
  // Emptied before the array is released, since the cancel test expects this slot to have no
  // vector.
  EncodingRegister(kSampleEncodingId, nullptr);
  ObjectRelease(mine);
  // Looking up a missing name yields 0, which none of the expectations below accept, so a lost
  // record fails too.
  std::map<std::string, int32_t> byName;
  for (const auto& r : records) {
    // A glyph without Unicode carries the single code -1, not an empty list; the next line reads
    // element 0.
    ASSERT_EQ(r.Codes().size(), 1u) << r.Name();
    byName[r.Name()] = r.Codes()[0];
  }
  EXPECT_EQ(byName["A"], 0x41);
  EXPECT_EQ(byName["A.smcp"], -1);
  EXPECT_EQ(byName["f_i"], -1);
  EXPECT_EQ(byName["u1F600"], 0x1F600);
  // Values of up to four hex digits become uni plus four digits (0x41 gives uni0041); 0x1F600
  // needs five and takes the plain u form.
  EXPECT_EQ(impl.unicodeNames["A"], "uni0041");
  EXPECT_EQ(impl.unicodeNames["u1F600"], "u1F600");
  EXPECT_EQ(impl.namesWithoutUnicode.count("A.smcp"), 1u);

  // The whole run: the text, and the maps emptied after it.
  otf::OpenTypeGenerator generator(font);
  std::string text;
  EXPECT_TRUE(generator.GenerateText(&text));
  EXPECT_NE(text.find("\tsub A by A.smcp;\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tsub f i by f_i;\r\n"), std::string::npos) << text;
  ReleaseOpenResult(result);
}

class CancellingProgress : public ProgressService {
 public:
  void ProgressSetMax(int, int32_t, bool) override {}
  void ProgressSetValue(int, int32_t) override {}
  void ProgressAdvance(int, int32_t) override {}
  void ProgressCheckCancel() override {
    // Checks one and two pass and the third raises, so the cancel arrives once work is under way.
    if (++checks > 2) RaiseFailure(kFailStop, 0);
  }
  void ProgressBegin(int, int32_t) override {}
  void ProgressEnd() override {}
  int checks = 0;
};

TEST_F(GlyphNameLayoutTest, ACancelEndsTheCallCleanly) {
  Obj result = MakeFont({{"A", 0x41}, {"A.smcp", -1}, {"B", 0x42}, {"B.smcp", -1}});
  Obj font = FontOf(result);
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char folder[] = "/tmp/kipgnlXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/Out.otf";
  CancellingProgress progress;
  SetProgressService(&progress);
  TransferOptions options;
  options.wantFeatureFile = 1;
  options.glyphNameLayout = 1;
  options.targetPath = target;
  const CaughtFailure f = CatchFailure([&] { (void)BuildKip2BVTransfer(font, options); });
  // The service points at a local object, so it is removed before the test can return.
  SetProgressService(nullptr);
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailStop);
  EXPECT_FALSE(EncodingHasVector(kSampleEncodingId)) << "the slot is left as it was";
  struct stat st {};
  EXPECT_NE(::stat((target + ".~fea").c_str(), &st), 0) << "the work file is gone";
  ::rmdir(folder);
  ReleaseOpenResult(result);
}

TEST_F(GlyphNameLayoutTest, WarningsReachTheReportAndTheOwnLayoutStaysOut) {
  // No substitution leads to orphan and it has no code. The suffix bogus is longer than a
  // four-letter tag, so its warning names bogu.
  Obj result = MakeFont({{"A", 0x41}, {"A.smcp", -1}, {"orphan", -1}, {"B.bogus", -1}, {"B", 0x42}});
  Obj font = FontOf(result);
  char folder[] = "/tmp/kipgnlXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  TransferOptions options;
  InitTransferOptions(&options);
  options.wantFeatureFile = 1;
  options.glyphNameLayout = 1;
  options.targetPath = std::string(folder) + "/Out.otf";
  auto transfer = BuildKip2BVTransfer(font, options);
  ASSERT_FALSE(transfer->FeatureWorkFile().empty());
  std::string notes;
  // Level and text are joined so that one search checks both.
  for (const auto& [level, text] : transfer->reportNotes) notes += std::to_string(level) + " " + text + "\n";
  EXPECT_NE(notes.find("2 The glyph orphan may never be accessed"), std::string::npos) << notes;
  EXPECT_NE(notes.find("1 Unrecognized feature tag: bogu"), std::string::npos) << notes;
  // Destroyed before rmdir, which removes only an empty folder, and before the font it was built
  // from is released.
  transfer.reset();
  ::rmdir(folder);
  ReleaseOpenResult(result);
}

}  // namespace
}  // namespace kip::testing
