// The table library on installed fonts, with fontTools and OTS as oracles:
// raw round trips, the header tables of an OpenType-CFF font, kerning
// pairs both ways and a signature added the way signing adds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/otf/dsig_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/kern_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/testing/oracles.h"
#include "sfnt_builder.h"
#include "kip/testing/temp_folder.h"

namespace otf {
namespace {

namespace fs = std::filesystem;

using testing::FileBytes;

// The stream closes when the function returns, so the Python script or OTS process started next
// finds the whole file on disk.
void SaveBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<uint8_t> Bytes(IORamStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Size()); }

// Runs the oracle script through a small bootstrap: argv[0] is replaced by the script's name, args
// follow it, and the run name __main__ makes a main guard in the script fire. The path is
// relative, so the tests have to run from the folder that holds tests/data.
std::string Oracle(const std::vector<std::string>& args) {
  std::string script = "import runpy, sys\nsys.argv = ['otf_oracle.py'] + sys.argv[1:]\n"
                       "runpy.run_path('tests/data/otf_oracle.py', run_name='__main__')\n";
  return kip::testing::RunPythonScript(script, args);
}

// A closing newline yields no empty last element, so back() is the last line printed. Empty text
// gives an empty vector, on which back() must not be called.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Tests that write fonts to disk and hand them to outside readers. gtest builds a new fixture for
// each test, so ots_ and folder_ are filled again by SetUp before a test body calls Ots or Path.
class OtfFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    KIP_REQUIRE_TOOL(ots_, "ots-sanitize");
    ASSERT_TRUE(made_.ok());
    folder_ = made_.path();
  }

  // True when the OTS command succeeds; its printed output is dropped. With a non-empty out, the
  // sanitised font is written there for a further check. The single quotes keep a path with spaces
  // as one argument.
  bool Ots(const std::string& path, const std::string& out = "") {
    bool ok = false;
    kip::testing::RunCommand("'" + ots_ + "' '" + path + "'" + (out.empty() ? "" : " '" + out + "'"), &ok);
    return ok;
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::string ots_;
  const ::kip::testing::TempFolder made_{"kip_otf_fonts_"};
  fs::path folder_;
};

TEST_F(OtfFonts, RawRoundTripKeepsEveryTable) {
  for (const char* file : {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "NimbusSans-Regular.otf"}) {
    SCOPED_TRACE(file);
    std::string path;
    KIP_REQUIRE_FONT(path, file);
    const std::vector<uint8_t> source = FileBytes(path);
    IORamStream in(source.data(), static_cast<int64_t>(source.size()));
    OpenTypeFont font;
    ASSERT_TRUE(font.ReadRaw(in));
    IORamStream out;
    ASSERT_TRUE(font.Write(out));
    const std::string written = Path(std::string("raw_") + file);
    SaveBytes(written, Bytes(out));
    const std::vector<std::string> report = Lines(Oracle({"check", path, written}));
    // Stops here on an empty report, since report.back() below needs at least one line.
    ASSERT_FALSE(report.empty());
    for (const std::string& line : report) {
      if (line.rfind("same ", 0) == 0) continue;
      // Besides the "same" lines only these two are accepted. OpenType picks head's
      // checkSumAdjustment so that the whole file sums to 0xB1B0AFBA, so this line shows that the
      // adjustment fits the bytes written.
      if (line == "read ok" || line == "sum b1b0afba") continue;
      ADD_FAILURE() << line;
    }
    // Catches a script that ended early: its lines could all be acceptable while the closing one
    // is absent.
    EXPECT_EQ(report.back(), "read ok");
    EXPECT_TRUE(Ots(written));
  }
}

TEST_F(OtfFonts, ReadGivesTheHeaderTablesOfNimbusSans) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  const std::vector<uint8_t> source = FileBytes(path);
  IORamStream in(source.data(), static_cast<int64_t>(source.size()));
  OpenTypeFont font;
  ASSERT_TRUE(font.Read(in));
  const auto* head = font.Factory().FindAs<HEADTable>(TagOf("head"));
  const auto* hhea = font.Factory().FindAs<HHEATable>(TagOf("hhea"));
  const auto* maxp = font.Factory().FindAs<MAXPTable>(TagOf("maxp"));
  const auto* hmtx = font.Factory().FindAs<HMTXTable>(TagOf("hmtx"));
  ASSERT_TRUE(head && hhea && maxp && hmtx);
  std::ostringstream ours;
  const eng::headFields& h = head->Fields();
  ours << "head " << h.fontRevision << " " << h.checkSumAdjustment << " " << h.flags << " "
       << h.unitsPerEm << " " << h.created << " " << h.modified << " " << h.xMin << " " << h.yMin << " " << h.xMax
       << " " << h.yMax << " " << h.macStyle << " " << h.lowestRecPPEM << " " << h.fontDirectionHint << " "
       << h.indexToLocFormat << "\n";
  const eng::hheaFields& e = hhea->Fields();
  ours << "hhea " << e.ascender << " " << e.descender << " " << e.lineGap << " " << e.advanceWidthMax << " "
       << e.minLeftSideBearing << " " << e.minRightSideBearing << " " << e.xMaxExtent << " " << e.caretSlopeRise
       << " " << e.caretSlopeRun << " " << e.caretOffset << " " << e.numberOfHMetrics << "\n";
  ours << "maxp " << maxp->NumGlyphs() << "\n";
  const uint32_t glyphs = maxp->NumGlyphs();
  for (uint32_t i = 0; i < glyphs; ++i) {
    // Only the first MetricCount glyphs have an advance of their own; later ones share the last
    // advance and store just a bearing. With 3 metrics, glyph 4 takes the third advance and
    // ExtraBearings()[1].
    const bool isLong = i < hmtx->MetricCount();
    const uint16_t advance = isLong ? hmtx->Metrics()[i].advanceWidth : hmtx->Metrics().back().advanceWidth;
    const int16_t lsb = isLong ? hmtx->Metrics()[i].leftSideBearing : hmtx->ExtraBearings()[i - hmtx->MetricCount()];
    ours << "hmtx " << i << " " << advance << " " << lsb << "\n";
  }
  const std::vector<std::string> theirs = Lines(Oracle({"header", path}));
  const std::vector<std::string> mine = Lines(ours.str());
  // Equal line counts are required first, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(mine.size(), theirs.size());
  EXPECT_GT(glyphs, 500u);
  for (size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(mine[i], theirs[i]);
}

TEST_F(OtfFonts, KernPairsBothWays) {
  std::string path;
  KIP_REQUIRE_FONT(path, "LiberationSans-Regular.ttf");
  const std::vector<uint8_t> source = FileBytes(path);
  IORamStream in(source.data(), static_cast<int64_t>(source.size()));
  OpenTypeFont font;
  ASSERT_TRUE(font.ReadRaw(in));
  // ReadRaw leaves 'kern' as an uninterpreted DefaultTable. Its directory entry is copied into a
  // KERNTable, which then parses the same bytes from the stream, so in must still hold the font.
  auto* raw = dynamic_cast<DefaultTable*>(font.Find(TagOf("kern"), false));
  ASSERT_NE(raw, nullptr);
  KERNTable kern;
  kern.SetEntry(raw->Checksum(), raw->Offset(), raw->Length());
  ASSERT_TRUE(kern.Read(in));
  std::ostringstream ours;
  std::vector<KernPair> pairs = kern.Pairs();
  // The texts are compared whole, so the order has to be fixed; the value is part of the key to
  // settle repeated pairs.
  std::sort(pairs.begin(), pairs.end(), [](const KernPair& a, const KernPair& b) {
    return std::tuple(a.Left(), a.Right(), a.Value()) < std::tuple(b.Left(), b.Right(), b.Value());
  });
  for (const KernPair& p : pairs) ours << "pair " << p.Left() << " " << p.Right() << " " << p.Value() << "\n";
  EXPECT_GT(pairs.size(), 100u);
  EXPECT_EQ(ours.str(), Oracle({"kern", path}));

  // 25,000 pairs written into DejaVu Sans: subtables of at most 10,920
  // sorted pairs that fontTools and OTS read back.
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  const std::vector<uint8_t> dv = FileBytes(dejavu);
  IORamStream dvIn(dv.data(), static_cast<int64_t>(dv.size()));
  OpenTypeFont target;
  ASSERT_TRUE(target.ReadRaw(dvIn));
  // The raw table has to go first: Find would otherwise meet the DefaultTable and the cast to
  // KERNTable would give null. With true as its second argument, Find supplies a new table.
  target.Factory().Remove(TagOf("kern"));
  auto* many = dynamic_cast<KERNTable*>(target.Find(TagOf("kern"), true));
  ASSERT_NE(many, nullptr);
  std::vector<KernPair> synthetic;
  // All pairs are distinct: 7919 leaves 169 modulo 250, which shares no factor with 250, so each
  // run of 250 steps visits every left glyph 1 to 250 once under one right glyph. i = 0 gives (1,
  // 1, -100) and i = 1 gives (170, 1, -99).
  for (uint32_t i = 0; i < 25000; ++i)
    synthetic.emplace_back(static_cast<uint16_t>(1 + (i * 7919) % 250), static_cast<uint16_t>(1 + i / 250),
                           static_cast<int16_t>(static_cast<int>(i % 200) - 100));
  many->AddPairs(synthetic.data(), static_cast<uint32_t>(synthetic.size()));
  IORamStream out;
  ASSERT_TRUE(target.Write(out));
  const std::string written = Path("kern25000.ttf");
  const std::string sanitized = Path("kern25000.ots.ttf");
  SaveBytes(written, Bytes(out));
  // A subtable's length is a 16-bit field: 14 header bytes and 6 per pair make 65,534 for 10,920
  // pairs, and one more pair would overflow it. The remainder is 25,000 - 2 * 10,920 = 3,160.
  EXPECT_EQ(Oracle({"kernsub", written}), "subtable 10920\nsubtable 10920\nsubtable 3160\n");
  ASSERT_TRUE(Ots(written, sanitized));
  // OTS may drop a table it rejects and still succeed, so its output is examined too.
  EXPECT_EQ(Oracle({"kernsub", sanitized}), "subtable 10920\nsubtable 10920\nsubtable 3160\n");
  std::ostringstream expected;
  // Left and right suffice as the key, since no pair occurs twice.
  std::sort(synthetic.begin(), synthetic.end(), [](const KernPair& a, const KernPair& b) {
    return std::pair(a.Left(), a.Right()) < std::pair(b.Left(), b.Right());
  });
  for (const KernPair& p : synthetic) expected << "pair " << p.Left() << " " << p.Right() << " " << p.Value() << "\n";
  EXPECT_EQ(Oracle({"kern", written}), expected.str());
}

TEST_F(OtfFonts, SignatureAddedThroughReadRaw) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  const std::vector<uint8_t> source = FileBytes(path);
  IORamStream stream(source.data(), static_cast<int64_t>(source.size()));
  std::vector<uint8_t> signature(1000);
  for (size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<uint8_t>(i * 13 + 1);
  {
    OpenTypeFont font;
    ASSERT_TRUE(font.ReadRaw(stream));
    auto* dsig = dynamic_cast<DSIGTable*>(font.Find(TagOf("DSIG"), true));
    ASSERT_NE(dsig, nullptr);
    dsig->AddSignature(signature.data(), 1000);
    // Writes over the stream the font was read from, so afterwards stream holds the signed font.
    ASSERT_TRUE(font.Write(stream));
  }
  const std::vector<uint8_t> signed1 = Bytes(stream);
  const std::string written = Path("signed.otf");
  SaveBytes(written, signed1);
  std::ostringstream hex;
  // Two lower-case digits per byte, high half first: signature[1] is 14 and gives "0e".
  for (uint8_t b : signature) hex << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
  // 1008 is the 1000 signature bytes behind an 8-byte block header; the block starts at 20, after
  // the 8-byte table header and one 12-byte record.
  EXPECT_EQ(Oracle({"dsig", written}), "version 1 count 1 flags 0\nsig 1 1008 20 " + hex.str() + "\n");
  EXPECT_TRUE(Ots(written));

  OpenTypeFont again;
  IORamStream in(signed1.data(), static_cast<int64_t>(signed1.size()));
  ASSERT_TRUE(again.ReadRaw(in));
  IORamStream out;
  ASSERT_TRUE(again.Write(out));
  // Reading and writing with no change must reproduce the signed font byte for byte, a stricter
  // test than the table comparison of the raw round trip.
  EXPECT_EQ(Bytes(out), signed1);
}

}  // namespace
}  // namespace otf
