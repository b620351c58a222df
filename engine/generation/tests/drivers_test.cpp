// The TrueType generation driver: private work folder, atomic replacement
// of the target, the problem report, and the failures that must leave the
// previous target as it was.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/drivers.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/font_transfer.h"
#include "support/test_font.h"

namespace eng {
namespace {

using testsupport::FontTransfer;

// A file that cannot be opened reads as an empty string, so a comparison with expected text also
// fails when the file is missing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are on their way to the
// file before the next call looks at it. An existing file is emptied first.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Uses lstat, so a link counts as existing even if what it points to does not.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Names beginning with a dot are listed too, so a hidden leftover still changes the counts. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

// Options without the TrueType hinter, which is not installed here (the
// build reports that it left visual hints and autohinting out).
FontSaveParams Unhinted() {
  FontSaveParams p;
  p.ttAutohint = 0;
  p.ttVisualHints = 0;
  return p;
}

// The path stands in single quotes in a shell command, so it must not contain one itself.
void RemoveTree(const std::string& path) { std::system(("rm -rf '" + path + "'").c_str()); }

// A test's own output folder and temporary folder ($TMPDIR while it runs),
// so that leftover work files show.
class GenerationDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kip_gen_driver_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    out_ = root_ + "/out/";
    temp_ = root_ + "/tmp/";
    ::mkdir(out_.c_str(), 0755);
    ::mkdir(temp_.c_str(), 0755);
    // The old value is copied before setenv runs, because changing the variable may invalidate the
    // pointer that getenv returned.
    const char* old = std::getenv("TMPDIR");
    hadTmp_ = old != nullptr;
    if (hadTmp_) oldTmp_ = old;
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) {
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    RemoveTree(root_);
  }
  std::string root_, out_, temp_, oldTmp_;
  // Tells an unset TMPDIR from one set to empty text, so TearDown can restore exactly the former
  // state.
  bool hadTmp_ = false;
};

TEST_F(GenerationDriver, WritesTheFontWithoutReportAndKeepsAnOlderReport) {
  auto font = testsupport::MakeTestFont();
  FontTransfer transfer(font.get());
  const std::string target = out_ + "Book.ttf";
  // The CR LF ending would not survive if the run rewrote the report with LF lines, so the
  // comparison below shows that the bytes were left alone.
  WriteFile(out_ + "Book.ttf.problems.txt", "older\r\n");
  FontSaveParams params = Unhinted();
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
  EXPECT_EQ(testsupport::OtsProblems(target), "");
  EXPECT_EQ(ReadFile(out_ + "Book.ttf.problems.txt"), "older\r\n");
  // The work folder is made inside temp_, so an empty list shows that it was removed with all its
  // files by the time the call returned.
  EXPECT_TRUE(Entries(temp_).empty());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Reads the mask the way CurrentUmask does. Under 022 the new font must have mode 0644, not the
  // 0600 its work file was opened with.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // A second run replaces the file and keeps its mode.
  ::chmod(target.c_str(), 0640);
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // 0640 differs from both the private 0600 and the 0644 of a new file under umask 022, so it can
  // only have come from the old target.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(out_).size(), 2u);  // the font and the older report, no sibling left over
}

// The build's messages reach the run's report and, with their producer's
// context, the caller's own sink.
TEST_F(GenerationDriver, BuildMessagesReachTheReportAndTheCallersSink) {
  auto font = testsupport::MakeTestFont();
  // The last glyph gets its own index as a component, the smallest possible loop. The build must
  // report it and still return 0.
  GLYPH* self = font->GetGlyph(font->GlyphCount() - 1);
  if (self->components == nullptr) self->components = new COMPONENTLIST();
  COMPONENT c;
  c.glyph = font->GlyphCount() - 1;
  self->components->Append(&c);
  FontTransfer transfer(font.get());
  FontSaveParams params = Unhinted();
  std::vector<std::string> seen;
  GenerationProgress progress;
  // The lambda holds seen by reference, so seen has to outlive the run. The bars let the check
  // below match context, level and text in one string.
  progress.messages = [&seen](const std::string& context, int level, const std::string& text) {
    seen.push_back(context + "|" + std::to_string(level) + "|" + text);
  };
  const std::string target = out_ + "Book.ttf";
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), progress, &transfer, &params), 0);
  const std::string report = ReadFile(out_ + "Book.ttf.problems.txt");
  EXPECT_NE(report.find("[WARNING] "), std::string::npos) << report;
  EXPECT_NE(report.find("refers back to itself"), std::string::npos) << report;
  bool fromBuilder = false;
  // Context "tt builder" and level 1 must arrive together with the text. The report shows the same
  // level as "[WARNING]".
  for (const std::string& line : seen)
    fromBuilder = fromBuilder || (line.rfind("tt builder|1|", 0) == 0 && line.find("refers back to itself") != std::string::npos);
  EXPECT_TRUE(fromBuilder) << ::testing::PrintToString(seen);
}

TEST_F(GenerationDriver, MessagesGoToAReportWithLfLines) {
  auto font = testsupport::MakeTestFont();
  FontTransfer transfer(font.get());
  // No file of this name is created. With featureFilePresent set the run tries to read it, and the
  // failure is a warning rather than an error, so the result stays 0.
  transfer.set_feature_file((root_ + "/missing.fea").c_str());
  FontSaveParams params;
  params.featureFilePresent = 1;
  const std::string target = out_ + "Book.ttf";
  // The OpenType-CFF output of the same font in the same folder keeps its
  // own report.
  WriteFile(out_ + "Book.otf.problems.txt", "[WARNING] the other output\r\n");
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
  EXPECT_EQ(ReadFile(out_ + "Book.otf.problems.txt"), "[WARNING] the other output\r\n");
  const std::string report = ReadFile(out_ + "Book.ttf.problems.txt");
  // rfind with position 0 tests for a prefix: the warning has to be the very first line, although
  // other messages may follow it.
  EXPECT_EQ(report.rfind("[WARNING] the feature file ", 0), 0u) << report;
  EXPECT_NE(report.find("missing.fea could not be read"), std::string::npos);
  // A text file of this system: LF line ends.
  EXPECT_EQ(report.back(), '\n');
  EXPECT_EQ(report.find('\r'), std::string::npos);
  // A folder and a FIFO are refused the same way, without blocking.
  for (const std::string& bad : {root_ + "/folder.fea", root_ + "/fifo.fea"}) {
    if (bad.find("folder") != std::string::npos) {
      ::mkdir(bad.c_str(), 0755);
    } else {
      // Opening a FIFO without a writer for reading normally waits for one, so a run that opened
      // it that way would hang here instead of failing.
      ASSERT_EQ(::mkfifo(bad.c_str(), 0600), 0);
    }
    transfer.set_feature_file(bad.c_str());
    // Set again in each round because params is shared by all runs here and a run may change this
    // field.
    params.featureFilePresent = 1;
    ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
    EXPECT_NE(ReadFile(out_ + "Book.ttf.problems.txt").find("not a regular file"), std::string::npos) << bad;
  }
  EXPECT_TRUE(Entries(temp_).empty());
}

// Answers 1 for kind 1 alone and lets other calls go on. The "cancel" case expects the run to end
// with -4 on that answer.
int CancelAtOnce(void*, int32_t kind, intptr_t) { return kind == 1 ? 1 : 0; }

TEST_F(GenerationDriver, FailuresLeaveTheOldTargetAndNoWorkFile) {
  const std::string old = "the previous font";
  // The expected result tells two stages apart: -4 where the build itself does not finish, 1 where
  // the target cannot be replaced.
  struct Case {
    const char* name;
    int expected;
  };
  for (const Case c : {Case{"directory", 1}, Case{"refused", -4}, Case{"cancel", -4}, Case{"fsize", -4},
                       Case{"folder removed", 1}, Case{"read-only folder", 1}}) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    auto font = testsupport::MakeTestFont();
    FontTransfer transfer(font.get());
    std::string target = out_ + "Book.ttf";
    // Written in every round, also where the target is another path, so the check of Book.ttf
    // after the run applies to all the cases.
    WriteFile(target, old);
    GenerationProgress progress;
    if (name == "directory") {
      target = out_ + "Folder.ttf";
      ::mkdir(target.c_str(), 0755);
    } else if (name == "refused") {
      font->info.unitsPerEm = 0;
    } else if (name == "cancel") {
      progress.callback = &CancelAtOnce;
    } else if (name == "folder removed") {
      target = root_ + "/gone/Book.ttf";
    } else if (name == "read-only folder") {
      // The round ends before anything is changed, since root is not held back by mode 0555 and
      // the run would succeed.
      if (::geteuid() == 0) continue;  // root writes into read-only folders
      ::chmod(out_.c_str(), 0555);
    }
    rlimit saved {};
    // With the signal ignored, a write beyond the limit fails with an error instead of ending the
    // test process.
    if (name == "fsize") {
      ::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &saved);
      rlimit small = saved;
      // Only the soft limit drops to 64 bytes. The hard limit stays, which lets the process raise
      // the soft one again after the run.
      small.rlim_cur = 64;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    FontSaveParams params;
    const int result = GenerateTrueTypeFont(target.c_str(), progress, &transfer, &params);
    // The limit and the folder's mode are restored before any check, so that later writes, the
    // next round and TearDown's removal work again.
    if (name == "fsize") ::setrlimit(RLIMIT_FSIZE, &saved);
    ::chmod(out_.c_str(), 0755);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(ReadFile(out_ + "Book.ttf"), old);
    EXPECT_TRUE(Entries(temp_).empty());
    // Folder.ttf stays in the list because the folder made in the first round is still there
    // later. Reports may appear after a failure; any other name would be a leftover sibling.
    for (const std::string& e : Entries(out_)) {
      EXPECT_TRUE(e == "Book.ttf" || e == "Folder.ttf" || e == "Book.ttf.problems.txt" || e == "Folder.ttf.problems.txt") << e;
    }
  }
}

TEST_F(GenerationDriver, PlantedLinksAreNotFollowedAndTargetsInTheTempFolderWork) {
  auto font = testsupport::MakeTestFont();
  FontTransfer transfer(font.get());
  const std::string victim = root_ + "/victim";
  WriteFile(victim, "keep");
  // The third name has the form of a work folder's name. Writing through any of these links would
  // change the victim's text.
  for (const char* planted : {"Book.~tt", "Book.~fea", "kipgen.AAAAAA"}) ::symlink(victim.c_str(), (temp_ + planted).c_str());
  FontSaveParams params = Unhinted();
  // The target lies in the temporary folder itself, so the planted links, the work folder and the
  // finished font share one place.
  const std::string target = temp_ + "Book.ttf";
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_EQ(testsupport::OtsProblems(target), "");
  EXPECT_EQ(Entries(temp_).size(), 4u);  // the three links and the font
}

TEST_F(GenerationDriver, BaseNamesOfOneAndThreeHundredCharacters) {
  auto font = testsupport::MakeTestFont();
  FontTransfer transfer(font.get());
  FontSaveParams params;
  EXPECT_EQ(GenerateTrueTypeFont((out_ + "B.ttf").c_str(), {}, &transfer, &params), 0);
  EXPECT_TRUE(Exists(out_ + "B.ttf"));
  // A 300-character name cannot exist in the target folder (255 bytes at
  // most): the build succeeds and the replacement fails cleanly.
  const std::string longTarget = out_ + std::string(300, 'x') + ".ttf";
  // PathFor cuts a base to at most 200 bytes, so a name too long for the target can still serve
  // for a work file. The failed rename is what gives 1.
  EXPECT_EQ(GenerateTrueTypeFont(longTarget.c_str(), {}, &transfer, &params), 1);
  EXPECT_TRUE(Entries(temp_).empty());
}

TEST_F(GenerationDriver, AMultipleMasterFontIsBuiltFromAnInstanceAndStaysUnchanged) {
  auto font = testsupport::MakeTestFont();
  ASSERT_EQ(font->AddAxis("Weight"), 1);
  // Makes sure that the font really has two masters before the run; otherwise the same check
  // afterwards would show nothing.
  ASSERT_EQ(font->MasterCount(), 2);
  const int glyphs = font->GlyphCount();
  FontTransfer transfer(font.get());
  FontSaveParams params;
  const std::string target = out_ + "Multi.ttf";
  ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
  // The caller's font still has both masters and all its glyphs, so the reduction to one instance
  // did not touch it.
  EXPECT_EQ(font->MasterCount(), 2);
  EXPECT_EQ(font->GlyphCount(), glyphs);
  EXPECT_EQ(testsupport::OtsProblems(target), "");
}

TEST_F(GenerationDriver, KernFeatureIsAddedOnlyWhenTheFeatureTextHasNone) {
  auto font = testsupport::MakeTestFont();
  // This pair of -40 between glyphs 4 and 5 is what sets the first block's font apart from the
  // plain font of the third block.
  font->GetGlyph(4)->SetKernPair(5, -40, 0, 1);
  FontTransfer transfer(font.get());
  const std::string target = out_ + "Book.ttf";
  {
    FontSaveParams params = Unhinted();
    ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
    // The run writes into the caller's options: no feature file was named, yet the flag is 1
    // afterwards. The third block starts with the same options but no pair and ends with 0.
    EXPECT_EQ(params.featureFilePresent, 1);
    EXPECT_EQ(params.autoKernFeature, 0);
  }
  {
    // A feature file with a kern feature after a line of 10,000 characters.
    const std::string fea = root_ + "/own.fea";
    // The long line stands before the kern feature, so the feature is found only if the search
    // gets past all 10,000 characters.
    WriteFile(fea, "# " + std::string(10000, 'c') + "\nlanguagesystem DFLT dflt;\nfeature kern { pos A B -10; } kern;\n");
    transfer.set_feature_file(fea.c_str());
    FontSaveParams params = Unhinted();
    params.featureFilePresent = 1;
    ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &transfer, &params), 0);
    EXPECT_EQ(params.autoKernFeature, 0);
  }
  {
    auto plain = testsupport::MakeTestFont();
    FontTransfer t(plain.get());
    FontSaveParams params = Unhinted();
    ASSERT_EQ(GenerateTrueTypeFont(target.c_str(), {}, &t, &params), 0);
    EXPECT_EQ(params.featureFilePresent, 0);
  }
  // One check covers all three runs, because a run without messages leaves an existing report in
  // place.
  EXPECT_FALSE(Exists(out_ + "Book.ttf.problems.txt")) << ReadFile(out_ + "Book.ttf.problems.txt");
}

TEST(GenerationReplace, ReplacesAcrossFileSystemsThroughASibling) {
  // /dev/shm is a tmpfs: a work file there and a target under /tmp (or the
  // other way round when both are one file system) still replace in full.
  char folder[] = "/tmp/kip_gen_replace_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/t.bin";
  WriteFile(target, "old");
  ::chmod(target.c_str(), 0604);
  char shm[] = "/dev/shm/kip_gen_replace_XXXXXX";  // a folder of its own there too
  ASSERT_NE(::mkdtemp(shm), nullptr);
  const std::string work = std::string(shm) + "/work.bin";
  WriteFile(work, "new bytes");
  std::string error;
  // If the folders are on two file systems, rename fails with EXDEV and the bytes go through
  // ReplaceThroughSibling; otherwise the plain rename does it. The checks below hold for both
  // ways.
  EXPECT_EQ(ReplaceTargetWithWorkFile(work, target, &error), 0) << error;
  EXPECT_EQ(ReadFile(target), "new bytes");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // 0604 is neither the work file's mode nor the usual default for a new file, so it shows that
  // the old target's mode was carried over.
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(Entries(folder).size(), 1u);
  // The work file is opened before the target is touched, so a missing one ends the call with the
  // target intact.
  EXPECT_EQ(ReplaceTargetWithWorkFile(work + ".missing", target, &error), 1);
  EXPECT_EQ(ReadFile(target), "new bytes");
  // After a copy the work file is still here, after a rename it is gone, so the result of remove
  // is not checked.
  std::remove(work.c_str());
  RemoveTree(shm);
  RemoveTree(folder);
}

TEST(GenerationReport, SinkFormatsLevelsForwardsAndIgnoresNull) {
  std::vector<std::string> forwarded;
  GenerationReport report([&forwarded](const std::string& context, int level, const std::string& text) {
    forwarded.push_back(context + " " + std::to_string(level) + " " + text);
  });
  const EngineMessageSink sink = report.Sink();
  sink("tt builder", 0, "a");
  sink("kit", 1, "b");
  sink("glyph 3 (A)", 2, "c");
  // Add takes no context; the forwarded entries show that "generation" is put in for it.
  report.Add(3, "d");
  report.Add(7, "e");
  report.Add(1, nullptr);
  // The contexts "tt builder" and "kit" are left out of the text, while the glyph's context stays
  // in front of its message. Level 7 has no tag, so "e" stands alone.
  EXPECT_EQ(report.Text(), "[NOTE] a\n[WARNING] b\n[ERROR] glyph 3 (A): c\n[FATAL] d\ne\n");
  // Six messages were handed in, but the null text adds neither a line nor a count, and it is not
  // forwarded.
  EXPECT_EQ(report.Count(), 5);
  EXPECT_EQ(forwarded, (std::vector<std::string>{"tt builder 0 a", "kit 1 b", "glyph 3 (A) 2 c", "generation 3 d",
                                                 "generation 7 e"}));
  EXPECT_EQ(report.GroupedText(), report.Text()) << "lines of their own stay as they are";
}

// The report file holds one line a kind: 2,700 "unhinted <glyph>" lines
// become one with the count and the first glyphs; repeated lines one with
// their count; the first line of each kind keeps its place.
TEST(GenerationReport, GroupsRepeatedWarningsOfOneKind) {
  GenerationReport report;
  report.Add(0, "reading the font");
  for (int i = 0; i < 2700; ++i) report.Add(1, ("makeotfexe: unhinted <g" + std::to_string(i) + ">").c_str());
  report.Add(1, "the kern feature is empty");
  report.Add(1, "the kern feature is empty");
  report.Add(1, "makeotfexe: overlapping contours <A>");
  report.Add(2, "makeotfexe: unhinted <z>");  // another level, another kind
  // A kind is the level plus the text without its final name in angle brackets. The 2700 lines
  // keep the first five names and then "...", a repeated line without a name gets just its count,
  // and a single line keeps its wording.
  EXPECT_EQ(report.GroupedText(),
            "[NOTE] reading the font\n"
            "[WARNING] makeotfexe: unhinted (2700 times: <g0>, <g1>, <g2>, <g3>, <g4>, ...)\n"
            "[WARNING] the kern feature is empty (2 times)\n"
            "[WARNING] makeotfexe: overlapping contours <A>\n"
            "[ERROR] makeotfexe: unhinted <z>\n");
}

TEST(GenerationReport, SplitsTargetPaths) {
  EXPECT_EQ(WithLf("x\ny\r\nz\rw\r"), "x\ny\nz\nw\n");
  std::string folder, base;
  // The dot in "b.c" belongs to the folder, so it must not be taken for the start of an ending.
  SplitTargetPath("/a/b.c/Book.ttf", &folder, &base);
  EXPECT_EQ(folder, "/a/b.c/");
  EXPECT_EQ(base, "Book");
  SplitTargetPath("Book", &folder, &base);
  // The outputs still hold the previous answer at this point, so this also shows that a path
  // without a slash clears the folder.
  EXPECT_EQ(folder, "");
  EXPECT_EQ(base, "Book");
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// BuildFontFile writes through the descriptor of its work file and renames
// only a complete font over the target.
TEST(GenerationReplace, BuildFontFileReplacesTheTarget) {
  char folder[] = "/tmp/kip_gen_buildfile_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/f.ttf";
  WriteFile(target, "old");
  auto font = testsupport::MakeTestFont();
  // The builder starts with no file of its own. The cast gives the null pointer the type the
  // constructor expects.
  TTF_BUILDER builder(static_cast<TTF_FILE*>(nullptr));
  EXPECT_EQ(BuildFontFile(&builder, target.c_str(), font.get(), nullptr, nullptr, TTB_UNICODE, nullptr, nullptr), 0);
  EXPECT_EQ(testsupport::OtsProblems(target), "");
  font->info.unitsPerEm = 0;
  // Read after the successful build and before the failing one, so the later comparison is with a
  // complete font, not with "old".
  const std::string built = ReadFile(target);
  TTF_BUILDER again(static_cast<TTF_FILE*>(nullptr));
  // Zero units per em makes the build fail. Called directly, BuildFontFile answers 3, where the
  // driver's "refused" case gives -4.
  EXPECT_EQ(BuildFontFile(&again, target.c_str(), font.get(), nullptr, nullptr, TTB_UNICODE, nullptr, nullptr), 3);
  EXPECT_EQ(ReadFile(target), built);
  // Only f.ttf is left, so the failed build removed its work file as well.
  EXPECT_EQ(Entries(folder).size(), 1u);
  RemoveTree(folder);
}

}  // namespace
}  // namespace eng
