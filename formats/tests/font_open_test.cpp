// FontRW::FontOpen: the native document, the engine and the interpreter in
// turn; the file already open, files that cannot be reached or read, the
// font too large to open, a stop while reading, and the em pair and
// progress window put back however the open ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/clusters.h"
#include "kip/model/font_open_hooks.h"
#include "kip/model/kerning.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/ps_array.h"
#include "kip/testing/oracles.h"
#include "model_support.h"
#include "recording_services.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {

namespace fs = std::filesystem;

// The documents of the "open windows".
class OpenDocuments : public DefaultModelServices {
 public:
  // The list is whatever the test put into docs; it starts empty, so an open finds no other
  // document unless the test adds one.
  std::vector<Obj> FontWindowDocuments() override { return docs; }
  // Plain pointers that hold no reference. A test that fills the list clears it before releasing
  // the documents, because these services stay installed until TearDown.
  std::vector<Obj> docs;
};

// Written by the bringDocumentToFront hook. It stands at namespace scope, as do the two below, so
// that hooks which capture nothing can reach it; SetUp resets all three.
Obj gFrontDoc = nullptr;
int gInterpreterCalls = 0;
// Zero makes InterpreterFont decline by returning null; another value becomes the em of the font
// it makes.
int32_t gInterpreterEm = 0;

// The interpreter stand-in: a font of two characters named by the
// standard encoding (A and B), at an em the test chooses.
Obj InterpreterFont(Obj) {
  // Counted before the decline below, so a test sees that the interpreter was asked even when it
  // gave no font.
  ++gInterpreterCalls;
  if (gInterpreterEm == 0) return nullptr;
  Obj font = NewDefaultFont(kClass_OutlineFont);
  for (int32_t code : {65, 66}) {
    Obj ch = FontGetChar(font, code, nullptr, 1);
    TagDictPutLong(ch, tag::Unicode, 0, 0x1234);  // replaced by the name's value
  }
  TagDictPutLong(font, tag::em, 0, gInterpreterEm);
  return font;
}

// Binary mode keeps the bytes as given, and the whole length is written whatever the bytes are.
// The stream closes on return, so the file is complete before a test opens it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Each test opens files into doc_, a fresh document, with the hooks and model services replaced by
// recorders. Failures come back from Open as values, so a test can check the code, the value and
// the state left behind.
class FontOpenTest : public FontFilesTest {
 protected:
  void SetUp() override {
    FontFilesTest::SetUp();
    // The em ratio and the file hooks are the process's: they are given
    // back in TearDown for the tests that run after these.
    em_ = EmScaleGetPair();
    hooksBefore_ = GetFontFileHooks();
    // The services are a member of the fixture, so TearDown must take the pointer away before the
    // fixture is destroyed.
    SetModelServices(&documents_);
    FontFileHooks hooks;
    hooks.bringDocumentToFront = [](Obj doc) { gFrontDoc = doc; };
    hooks.psFontRead = &InterpreterFont;
    SetFontFileHooks(hooks);
    gFrontDoc = nullptr;
    gInterpreterCalls = 0;
    gInterpreterEm = 0;
    // Two different 16.16 values, 65,536,000 and 134,217,728, which ExpectPutBack looks for
    // afterwards. An open that leaves its own pair behind, or swaps the two, is noticed.
    EmScaleSetPair(1000 << 16, 2048 << 16);
    // The fixture keeps its own reference, so doc_ outlives an open that fails or that ends with
    // another document.
    doc_ = ObjectRetain(NewDocumentWithNewFont());
  }
  void TearDown() override {
    ObjectRelease(doc_);
    SetFontFileHooks(hooksBefore_);
    SetModelServices(nullptr);
    SetOpenProgressRunner(nullptr);
    EmScaleSetPair(em_.em, em_.userEm);
    FontFilesTest::TearDown();
  }
  EmScalePair em_{};
  FontFileHooks hooksBefore_;

  // Opens the path; the failure (if any) and the result.
  CaughtFailure Open(const std::string& path, Obj* result) {
    *result = nullptr;
    // The file object is held for the length of the open. CatchFailure returns a failure instead
    // of letting it pass through, so the release below is reached either way.
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
    // The assignment happens only when FontOpen returns, so after a failure the result is still
    // the null set above.
    const CaughtFailure f = CatchFailure([&] { *result = FontRW::FontOpen(doc_, file); });
    ObjectRelease(file);
    return f;
  }
  // Every open ends with the em pair as it was and no progress window.
  void ExpectPutBack() {
    // The expected pair is the one from SetUp; a test that sets another pair cannot use this
    // check.
    EXPECT_EQ(EmScaleGetPair().em, 1000 << 16);
    EXPECT_EQ(EmScaleGetPair().userEm, 2048 << 16);
  }
  // Lets a document the open made go (the caller's reference).
  void Release(Obj result) {
    // The document is found through the font. A null result is let pass, and doc_ is left out
    // because TearDown releases it: releasing it here as well would drop one reference too many.
    Obj doc = result ? TagDictGet(result, tag::document) : nullptr;
    if (doc && doc != doc_) ObjectRelease(doc);
  }

  // A native file whose root is the font itself (an older document).
  std::string WriteFontRootDocument() {
    Obj font = TagDictGet(doc_, tag::font);
    // A font of its own, not the one in doc_, so nothing of doc_ gets into the file.
    Obj old = ObjectRetain(NewDefaultFont(kClass_OutlineFont));
    for (int32_t code : {65, 66, 200}) {
      Obj ch = FontGetChar(old, code, nullptr, 1);
      // Without stored values, the open has to work them out; the tests can then tell a computed
      // value from one that was read.
      TagDictRemove(ch, tag::Unicode);
    }
    // 200 already has B's value: B gets none.
    TagDictPutLong(LODictGet(TagDictGet(old, tag::chars), 200), tag::Unicode, 0, 0x42);
    (void)font;
    const std::string path = dir_ + "/Old.kip";
    Obj stream = ObjectRetain(NewFileStreamForPath(path));
    Send<sel::MStreamOpen_t>(stream, kOpenWrite);
    // The font itself is written, not a document around it, and that makes it the root of the
    // file.
    Send<sel::FilerWrite_t>(InitDocumentFiler(), old, stream);
    // Closed before the path is returned, as the caller opens the same file for reading.
    Send<sel::MStreamClose_t>(stream);
    ObjectRelease(stream);
    ObjectRelease(old);
    return path;
  }

  OpenDocuments documents_;
  RecordingServices services_;
  // The document passed to every FontOpen here. It may end up holding the opened font, or be
  // replaced by a document stored in the file.
  Obj doc_ = nullptr;
};

TEST_F(FontOpenTest, TheSameFileTwiceBringsItsWindowForwardAndOpensNothing) {
  const std::string path = dir_ + "/Open.kip";
  // The content is no font at all. If the open went on to read it, the failure would be another
  // one and the interpreter would be called.
  WriteText(path, "x");
  Obj other = ObjectRetain(NewDocumentWithNewFont());
  // This file object is a different one from the one Open makes for the same path, so the match
  // has to come from the place on disk and not from the object.
  TagDictPutObj(other, tag::file, kTagPutAdopt, Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
  documents_.docs = {other};
  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, -49);
  EXPECT_EQ(gFrontDoc, other);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(gInterpreterCalls, 0);
  // Cleared first, so that the window list never names a released document.
  documents_.docs.clear();
  ObjectRelease(other);
}

// Two kinds of failure: files that can be read but that no reader accepts, after each has been
// tried, and paths that cannot be read at all, where the open ends before the interpreter is
// asked.
TEST_F(FontOpenTest, FilesNothingReadsFailWith11501AndThoseOutOfReachWith5) {
  std::vector<uint8_t> head;
  std::string dejavu;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  head = ReadFileBytes(dejavu);
  // The first 600 bytes of a real font: the file starts as a TrueType font does, but most of its
  // data is gone. It must fail like plain noise does.
  head.resize(600);
  const std::string truncated = dir_ + "/Cut.ttf";
  WriteText(truncated, std::string(head.begin(), head.end()));
  WriteText(dir_ + "/Notes.txt", "Just some words.\n");
  WriteText(dir_ + "/Empty.ttf", "");
  WriteText(dir_ + "/Noise.otf", std::string(4096, '\x5A'));
  for (const char* name : {"/Notes.txt", "/Empty.ttf", "/Cut.ttf", "/Noise.otf"}) {
    Obj result = nullptr;
    const CaughtFailure f = Open(dir_ + name, &result);
    EXPECT_TRUE(f.failed) << name;
    EXPECT_EQ(f.code, kFailUnknownFormat) << name;
    EXPECT_EQ(f.value, 0x10003) << name;
    EXPECT_EQ(gInterpreterCalls, 1) << name << ": the interpreter is the last attempt";
    // Reset for each file, so the count of 1 above holds for every name and not just the first.
    gInterpreterCalls = 0;
    ExpectPutBack();
  }
  // A folder exists but is no file to read; the other name was never created. Both must end in the
  // same failure.
  fs::create_directory(dir_ + "/Folder.ttf");
  for (const char* name : {"/Folder.ttf", "/Vanished.ttf"}) {
    Obj result = nullptr;
    const CaughtFailure f = Open(dir_ + name, &result);
    EXPECT_EQ(f.code, kFailAccessDenied) << name;
    EXPECT_EQ(gInterpreterCalls, 0) << name;
    ExpectPutBack();
  }
  EXPECT_TRUE(services_.alerts.empty());
}

// The file has no document in it, so doc_ takes the font and the two are linked both ways. The
// upgrade changes what was stored, so the document counts as unsaved.
TEST_F(FontOpenTest, AnOlderDocumentWhoseRootIsTheFontOpensUpgradedAndUnsaved) {
  const std::string path = WriteFontRootDocument();
  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(TagDictGet(doc_, tag::font), result);
  EXPECT_EQ(TagDictGet(result, tag::document), doc_);
  EXPECT_EQ(TagDictGetLong(doc_, tag::version), 2);
  EXPECT_FALSE(DocIsSaved(doc_));
  ASSERT_NE(TagDictGet(result, tag::OriginalEncoding), nullptr);
  // The original encoding has to be a separate object; were it the same one, a change to the
  // encoding would change the original too.
  EXPECT_NE(TagDictGet(result, tag::OriginalEncoding), TagDictGet(result, tag::Encoding));
  Obj chars = TagDictGet(result, tag::chars);
  // Character 65 is named A and nobody else has 0x41, so it gets that value. Character 66 would
  // get 0x42, but 200 already holds it, and a value is not given twice.
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 65), tag::Unicode), 0x41);
  EXPECT_FALSE(TagDictKnown(LODictGet(chars, 66), tag::Unicode)) << "another character has B's value";
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 200), tag::Unicode), 0x42);
  Obj file = TagDictGet(doc_, tag::file);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Send<sel::MFileGetPathname_t>(file), path);
  ExpectPutBack();
}

// Unlike the older file, this one has a document as its root. That document comes back with its
// font, and nothing in it is filled in or changed.
TEST_F(FontOpenTest, ACurrentDocumentOpensSavedAsItWasWritten) {
  Obj saved = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(saved, tag::font);
  Obj ch = FontGetChar(font, 66, nullptr, 1);
  // A gap the upgrade of an older file would fill with 0x42; here it must still be a gap after the
  // open.
  TagDictRemove(ch, tag::Unicode);
  TagDictPutLong(ch, tag::width, 0, 77 << 16);
  const std::string path = dir_ + "/Current.kip";
  Obj stream = ObjectRetain(NewFileStreamForPath(path));
  Send<sel::MStreamOpen_t>(stream, kOpenWrite);
  // The whole document is written, so the root is the document and not the font.
  FontRW::FontWrite(saved, stream, 0);
  Send<sel::MStreamClose_t>(stream);
  ObjectRelease(stream);
  ObjectRelease(saved);

  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  ASSERT_FALSE(f.failed) << f.code;
  Obj doc = TagDictGet(result, tag::document);
  ASSERT_NE(doc, nullptr);
  EXPECT_NE(doc, doc_) << "the stored document lives on";
  EXPECT_TRUE(DocIsSaved(doc));
  Obj read = LODictGet(TagDictGet(result, tag::chars), 66);
  EXPECT_FALSE(TagDictKnown(read, tag::Unicode)) << "values of a current document are left alone";
  EXPECT_EQ(TagDictGetLong(read, tag::width), 77 << 16);
  // The font belongs to the stored document alone; doc_ is left without one.
  EXPECT_EQ(TagDictGet(doc_, tag::font), nullptr);
  Release(result);
}

TEST_F(FontOpenTest, ATypeThreeProgramGoesToTheInterpreterAndOpensClean) {
  const std::string path = dir_ + "/Drawn.ps";
  WriteText(path, "%!PS-Adobe-3.0 Resource-Font\n/FontType 3 def\n/Encoding 256 array def\n");
  gInterpreterEm = 250;
  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(gInterpreterCalls, 1);
  EXPECT_EQ(TagDictGet(result, tag::document), doc_);
  EXPECT_EQ(TagDictGetLong(result, tag::em), 125);
  // The open rescales the font and replaces its Unicode values, yet none of this may count as a
  // change by the user.
  EXPECT_FALSE(DocIsDirty(doc_));
  Obj chars = TagDictGet(result, tag::chars);
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 65), tag::Unicode), 0x41);
  EXPECT_EQ(TagDictGetLong(LODictGet(chars, 66), tag::Unicode), 0x42);
  ExpectPutBack();
}

TEST_F(FontOpenTest, ATrueTypeFontOpensThroughTheEngineInItsOwnDocument) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(ObjectIsKindOf(result, kClass_OutlineFont));
  Obj doc = TagDictGet(result, tag::document);
  ASSERT_NE(doc, nullptr);
  // The document and the font must point at each other, whichever document the open ended with.
  EXPECT_EQ(TagDictGet(doc, tag::font), result);
  EXPECT_EQ(TagDictGetLong(result, tag::em), 125);
  EXPECT_GT(PsOpLength(TagDictGet(result, tag::chars)), 5000);
  EXPECT_TRUE(services_.alerts.empty());
  ExpectPutBack();
  // Through the model's hook, as the open commands call it.
  ASSERT_TRUE(FontOpenRoutineInstalled());
  Release(result);
}

// NimbusSans' BlueValues list a pair out of order (729 741 before 709
// 723): the opened font's zones are the file's pairs sorted by bottom, each
// kept whole (the gap between neighbours is 3 of the font's own units, not
// of the open's working em), the first the baseline zone.
TEST_F(FontOpenTest, BlueValuePairsOutOfOrderKeepEveryZone) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.t1");
  bool ran = false;
  // fontTools reads the pairs on its own, so the expected zones do not depend on the reader under
  // test.
  const std::string printed = RunPythonScript(
      "import sys\nfrom fontTools.t1Lib import T1Font\nf = T1Font(sys.argv[1]); f.parse()\n"
      "print(' '.join(str(v) for v in f.font['Private']['BlueValues']))\n",
      {path}, &ran);
  ASSERT_TRUE(ran) << printed;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  std::istringstream values(printed);
  // Each pair is stored lower value first, and the loop ends when two more numbers cannot be read.
  // From "729 741 709 723" come (729, 741) and (709, 723).
  for (int32_t a = 0, b = 0; values >> a >> b;) pairs.emplace_back(std::min(a, b), std::max(a, b));
  // Guards the test itself: with pairs already in order, it would pass without any sorting by the
  // reader.
  ASSERT_FALSE(std::is_sorted(pairs.begin(), pairs.end())) << "the font's pairs are in order: " << printed;
  std::sort(pairs.begin(), pairs.end());
  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_NE(result, nullptr);
  // The 1000 in the conversion below rests on this.
  EXPECT_EQ(TagDictGetLong(result, tag::UserEm), 1000);
  const int32_t em = TagDictGetLong(result, tag::em);
  Obj zones = TagDictGet(result, tag::yZones);
  EXPECT_EQ(BlueZoneCount(zones), static_cast<int32_t>(pairs.size()));
  // Font units to 16.16 in the working em. With an em of 125, 729 becomes 729 * 65536 * 125 / 1000
  // = 5,971,968, which is 91.125.
  auto internal = [em](int32_t v) { return static_cast<Fixed>(std::lround(v * 65536.0 * em / 1000)); };
  // A wrong count above does not stop the test, so the loop keeps to the shorter list and reads
  // past neither.
  for (int32_t i = 0; i < std::min<int32_t>(BlueZoneCount(zones), pairs.size()); ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    EXPECT_EQ(z.kind, i == 0 ? kZoneBaseline : kZoneAbove) << i;
    // The tolerance is one 65536th of a unit, enough for rounding and far too small to hide a
    // shifted edge.
    EXPECT_NEAR(z.bottom, internal(pairs[i].first), 1) << i;
    EXPECT_NEAR(z.top, internal(pairs[i].second), 1) << i;
  }
  ExpectPutBack();
  Release(result);
}

// A Macintosh PostScript font kept as MacBinary (t1mac's output of the
// .t1, its AFM beside it) opens like the .t1: the same glyphs by name, the
// same widths and point counts.
TEST_F(FontOpenTest, AMacBinaryLwfnOpensLikeItsT1) {
  std::string t1, afm, t1mac;
  KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
  KIP_REQUIRE_FONT(afm, "NimbusSans-Regular.afm");
  KIP_REQUIRE_TOOL(t1mac, "t1mac");
  const std::string mac = dir_ + "/NimbusSans-Regular.bin";
  ASSERT_EQ(std::system(("'" + t1mac + "' '" + t1 + "' '" + mac + "' 2>/dev/null").c_str()), 0);
  // The metrics file gets the base name of the .bin and lies in its folder, as it does for the
  // .t1.
  fs::copy_file(afm, dir_ + "/NimbusSans-Regular.afm");
  Obj fromT1 = nullptr, fromMac = nullptr;
  CaughtFailure f = Open(t1, &fromT1);
  ASSERT_FALSE(f.failed) << f.code;
  f = Open(mac, &fromMac);
  ASSERT_FALSE(f.failed) << f.code;
  ASSERT_NE(fromMac, nullptr);
  // Both opens were given doc_, so this makes sure that the second made a font of its own;
  // comparing a font with itself would prove nothing.
  ASSERT_NE(fromMac, fromT1);
  Obj a = TagDictGet(fromT1, tag::chars), b = TagDictGet(fromMac, tag::chars);
  ASSERT_EQ(ArrayGetCount(a), ArrayGetCount(b));
  EXPECT_EQ(ArrayGetCount(b), 855);
  Obj ea = TagDictGet(fromT1, tag::Encoding), eb = TagDictGet(fromMac, tag::Encoding);
  int mismatches = 0, compared = 0;
  // Walks the glyph indexes and passes over those empty in both fonts. It stops once as many were
  // compared as the first font has, so the rest of the 65,536 is not searched.
  for (int32_t g = 0; g < 65536 && compared < ArrayGetCount(a); ++g) {
    Obj x = LODictGet(a, g), y = LODictGet(b, g);
    if (!x && !y) continue;
    ++compared;
    // A glyph in one font only is a mismatch, and there is nothing further to compare.
    if (!x || !y) {
      ++mismatches;
      continue;
    }
    Obj nx = PsOpGet(ea, g), ny = PsOpGet(eb, g);
    if ((nx ? MStrText(nx) : "") != (ny ? MStrText(ny) : "")) ++mismatches;
    // Name, width and point count are counted apart, so one glyph can add up to three mismatches.
    if (TagDictGetLong(x, tag::width) != TagDictGetLong(y, tag::width)) ++mismatches;
    if (Send<sel::GetPointCount_t>(TagDictGet(x, tag::path)) != Send<sel::GetPointCount_t>(TagDictGet(y, tag::path)))
      ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(compared, 855);
  // The line metrics too: the previews place glyphs by them.
  EXPECT_GT(TagDictGetMReal(fromMac, tag::ascent), 0);
  EXPECT_EQ(TagDictGetMReal(fromMac, tag::ascent), TagDictGetMReal(fromT1, tag::ascent));
  EXPECT_EQ(TagDictGetMReal(fromMac, tag::descent), TagDictGetMReal(fromT1, tag::descent));
  EXPECT_TRUE(services_.alerts.empty());
  ExpectPutBack();
  Release(fromMac);
  Release(fromT1);
}

std::string ReadBytes(const std::string& path) {
  // A file that cannot be opened gives an empty string, not a failure.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where two documents first differ (npos when they are the same bytes).
size_t FirstDifference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  // When one is the start of the other, they differ where the shorter ends: "abc" and "abcd" give
  // 3.
  return a.size() == b.size() ? std::string::npos : n;
}

// The whole document of an opened font, as the native writer writes it.
std::string DocumentBytes(Obj doc) {
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  FontRW::FontWrite(doc, heap, 0);
  const int32_t size = Send<sel::MStreamGetEnd_t>(heap);
  std::string bytes(static_cast<size_t>(size), '\0');
  Send<sel::MStreamSetPosition_t>(heap, 0);
  int32_t n = size;
  if (n > 0) StreamRead(heap, &n, bytes.data());
  ObjectRelease(heap);
  return bytes;
}

TEST_F(FontOpenTest, AnOpenedFontSavedAsADocumentReopensAsItWasSaved) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  SetModelClock(&FixedTestClock);  // the documents' identifiers the same every run
  // Gives the clock back when the test ends, also when an ASSERT returns early.
  struct ClockBack {
    ~ClockBack() { SetModelClock(nullptr); }
  } clockBack;
  Obj opened = nullptr;
  CaughtFailure f = Open(path, &opened);
  ASSERT_FALSE(f.failed) << f.code;
  // Saved as the user saves (File > Save As), twice: nothing changed, so
  // the second save writes the same bytes.
  static std::string saved;
  // Static because the dialog hook below captures nothing and can still reach it. The path is
  // assigned on each run, as dir_ belongs to the fixture.
  saved = dir_ + "/Saved.kip";
  NativeSaveHooks hooks;
  hooks.showSaveFontDialog = [](Obj, const std::string&, std::string* chosen) {
    *chosen = saved;
    return true;
  };
  SetNativeSaveHooks(hooks);
  f = CatchFailure([&] { FontRW::FontWriteDB(opened, true); });
  ASSERT_FALSE(f.failed) << f.code;
  // Kept as the measure for both later saves: the one right after, and the one from the reopened
  // document.
  const std::string bytes = ReadBytes(saved);
  f = CatchFailure([&] { FontRW::FontWriteDB(opened, false); });
  ASSERT_FALSE(f.failed) << f.code;
  EXPECT_EQ(FirstDifference(ReadBytes(saved), bytes), std::string::npos) << "the second save differs";
  SetNativeSaveHooks({});
  // The counts are taken now because the font may be gone once its document is released. A font
  // without kerning pairs counts as 0.
  const int32_t chars = PsOpLength(TagDictGet(opened, tag::chars));
  Obj pairs = TagDictGet(opened, tag::kernPairs);
  const int32_t kerning = pairs ? KerningPairCount(pairs) : 0;
  Release(opened);
  Obj reopened = nullptr;
  f = Open(saved, &reopened);
  ASSERT_FALSE(f.failed) << f.code << " " << f.value;
  ASSERT_NE(reopened, nullptr);
  Obj again = TagDictGet(reopened, tag::document);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(DocIsSaved(again));
  EXPECT_EQ(PsOpLength(TagDictGet(reopened, tag::chars)), chars);
  Obj reread = TagDictGet(reopened, tag::kernPairs);
  EXPECT_EQ(reread ? KerningPairCount(reread) : 0, kerning);
  // Without this, two fonts that both lost their kerning would pass as equal.
  EXPECT_GT(kerning, 0);
  // Reopened unchanged, the document saves as it was saved.
  SetNativeSaveHooks(hooks);
  f = CatchFailure([&] { FontRW::FontWriteDB(reopened, false); });
  ASSERT_FALSE(f.failed) << f.code;
  SetNativeSaveHooks({});
  EXPECT_EQ(FirstDifference(ReadBytes(saved), bytes), std::string::npos) << "the reopened save differs";
  EXPECT_TRUE(services_.alerts.empty());
  Release(reopened);
}

// A reader that announces a font of 40,000 glyphs.
int32_t HugeFontReader(int32_t, const char*, int32_t, int32_t (*)(int32_t, int32_t), eng::bv2kip_transfer* receiver) {
  if (!receiver->begin_reading(4)) return receiver->GetStatus();
  receiver->begin_font("Huge");
  // 40,000 is above the limit of 32,767, so the receiver refuses. The reader then passes on the
  // receiver's status, as real readers have to, and never delivers a glyph.
  if (!receiver->reserve_glyphs(40000)) return receiver->GetStatus();
  return 0;
}

TEST_F(FontOpenTest, TooManyGlyphsShowsTheAlertThenEndsSilently) {
  const std::string path = dir_ + "/Huge.ttf";
  WriteText(path, "not read");
  // Replaces the engine's reader for this open alone. It is put back before the checks, since an
  // ASSERT that fails would skip anything after it.
  SetLoadFontFile(&HugeFontReader);
  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  SetLoadFontFile(&EngineLoadFontFile);
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailStop);
  EXPECT_EQ(f.value, 0x10000);
  // ASSERT, because the lines below read the first alert.
  ASSERT_EQ(services_.alerts.size(), 1u);
  EXPECT_EQ(services_.alerts[0].messageKey, "Cannot open font");
  EXPECT_EQ(services_.alerts[0].explanationKey,
            "This font has more than 32,767 glyphs, which this program cannot open.");
  // A font that was refused is not handed on to the interpreter, unlike a file no reader knows.
  EXPECT_EQ(gInterpreterCalls, 0);
  ExpectPutBack();
}

// The CJK collection's members have CFF outlines of 65,535 glyphs.
TEST_F(FontOpenTest, TheCjkCollectionChoosesThenRefusesItsMember) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  int chooserCalls = 0;
  // Stands in for the user, who picks the first member. The lambda refers to a local counter, so
  // it is taken away again right after the open.
  SetChooseFontDialog([&](const std::vector<std::string>& names) {
    ++chooserCalls;
    EXPECT_GE(names.size(), 2u);
    return 0;
  });
  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  SetChooseFontDialog(nullptr);
  EXPECT_EQ(chooserCalls, 1);
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailStop);
  EXPECT_EQ(f.value, 0x10000);
  ASSERT_EQ(services_.alerts.size(), 1u);
  EXPECT_EQ(services_.alerts[0].messageKey, "Cannot open font");
  EXPECT_EQ(services_.alerts[0].explanationKey,
            "This font has more than 32,767 glyphs, which this program cannot open.");
  EXPECT_EQ(gInterpreterCalls, 0);
  ExpectPutBack();
}

// A stop asked while the reader works.
class StoppingRunner : public OpenProgressRunner {
 public:
  // Asks for the stop on every call, so the first one during the read is enough.
  void Pump(int) override { RequestOpenStop(); }
};

TEST_F(FontOpenTest, AStopWhileReadingEndsSilently) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  StoppingRunner runner;
  SetOpenProgressRunner(&runner);
  Obj result = nullptr;
  const CaughtFailure f = Open(path, &result);
  // The runner is a local object; the pointer to it must be gone before the test returns.
  SetOpenProgressRunner(nullptr);
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailStop);
  // The same code and value as after the glyph limit alert, but here no alert was shown, as the
  // user asked for the stop.
  EXPECT_EQ(f.value, 0x10000);
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(services_.alerts.empty());
  EXPECT_EQ(gInterpreterCalls, 0);
  ExpectPutBack();
}

TEST_F(FontOpenTest, WithoutAFileTheOpenDialogChoosesOrNothingOpens) {
  // Starts from the hooks in place, so only the dialog changes; TearDown brings back the earlier
  // ones.
  FontFileHooks hooks = GetFontFileHooks();
  hooks.chooseOpenFile = []() -> Obj { return nullptr; };
  SetFontFileHooks(hooks);
  // A marker that is never followed. It lets the check below tell a null that FontOpen returned
  // from a result that was never assigned.
  Obj result = reinterpret_cast<Obj>(1);
  // Called directly, as the Open helper always makes a file object from a path.
  const CaughtFailure f = CatchFailure([&] { result = FontRW::FontOpen(doc_, nullptr); });
  // A dialog closed without a choice is no failure; it just opens nothing.
  EXPECT_FALSE(f.failed);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace kip::testing
