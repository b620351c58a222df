#include "kip/app/general_prefs.h"
#include "kip/app/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <vector>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "kip/app/core_services.h"
#include "kip/platform/folders.h"

namespace kip {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

uint32_t Native(size_t offset, int width) {
  uint32_t v = 0;
  if (width == 4) std::memcpy(&v, Prefs().data() + offset, 4);
  else {
    uint16_t s;
    std::memcpy(&s, Prefs().data() + offset, 2);
    v = s;
  }
  return v;
}

// Points the configuration folder at a fresh temporary folder and starts
// from a zero block.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp_.path()));
    Prefs().fill(0);
  }
  std::string Folder() const { return tmp_.path().toStdString() + "/Kipwriter"; }
  std::string File() const { return Folder() + "/" + kPrefsFileName; }
  QTemporaryDir tmp_;
};

const std::string kFixture = std::string(KIP_TEST_DATA_DIR) + "/prefs/Kipwriter 5 Prefs";

// The fixture holds a distinct value in every big-endian number (written by
// make_prefs.py from the file format's table) and a pattern elsewhere.
TEST_F(PrefsTest, FixtureLoadsIntoTheExpectedBlockAndSavesBackIdentically) {
  // A copy: a rejected file would be set aside.
  ASSERT_TRUE(GetPreferencesFolder());
  WriteAll(File(), ReadAll(kFixture));
  // The layout and byte order alone: the general record's check (tested
  // with the Preferences dialog) would mend the pattern's bytes.
  SetPrefsRecordCheck(kRecGeneralPrefs, nullptr);
  const PrefsResult loaded = LoadPreferences();
  SetPrefsRecordCheck(kRecGeneralPrefs, &GeneralPrefsCheck);
  ASSERT_TRUE(loaded.ok);
  std::ifstream numbers(std::string(KIP_TEST_DATA_DIR) + "/prefs/numbers.txt");
  std::vector<bool> isNumber(kPrefsBlockSize, false);
  size_t offset, count = 0;
  int width;
  uint32_t value;
  while (numbers >> offset >> width >> value) {
    EXPECT_EQ(Native(offset, width), value) << "number at " << offset;
    for (int i = 0; i < width; ++i) isNumber[offset + i] = true;
    ++count;
  }
  EXPECT_EQ(count, 385u);
  for (size_t i = 260; i < kPrefsBlockSize; ++i) {
    if (isNumber[i] || (i >= kPrefsSecretOffset && i < kPrefsSecretOffset + kPrefsSecretSize)) continue;
    ASSERT_EQ(Prefs()[i], (i * 7 + 3) & 0xFF) << "byte " << i;
  }
  EXPECT_EQ(PrefGetValue(17), static_cast<int16_t>(Native(3114, 2)));
  EXPECT_EQ(PrefGetValue(16), Native(3136, 4) == 1);

  ASSERT_TRUE(SavePreferences().ok);
  EXPECT_EQ(ReadAll(File()), ReadAll(kFixture));
}

TEST_F(PrefsTest, MemoryToFileToMemoryIsExact) {
  std::mt19937 random(7);
  for (auto& b : Prefs()) b = static_cast<uint8_t>(random());
  // 3136 and 3140 are 32-bit fields that hold 16-bit values.
  Prefs()[3138] = Prefs()[3139] = Prefs()[3142] = Prefs()[3143] = 0;
  const PrefsBlock before = Prefs();
  PrefsSwapBytes(Prefs());
  EXPECT_NE(Prefs(), before);
  EXPECT_EQ(Prefs()[3136], before[3137]);
  EXPECT_EQ(Prefs()[10758], before[10758]);  // record 66's tail stays little-endian
  PrefsSwapBytes(Prefs());
  EXPECT_EQ(Prefs(), before);
}

TEST_F(PrefsTest, DefaultsAndAccessors) {
  static int calls = 0;
  SetPrefsRecordDefaults(37, [](uint8_t* record, size_t size) {
    ++calls;
    std::memset(record, 0x37, size);
  });
  Prefs()[7128] = 0x55;  // record 2 is never defaulted
  SetDefaultPreferences();
  SetPrefsRecordDefaults(37, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PrefsGetText(std::span<const uint8_t>(Prefs().data(), 260)), kPrefsVersionText);
  EXPECT_EQ(PrefGetPtr(37)[0], 0x37);
  EXPECT_EQ(PrefGetPtr(37)[27], 0x37);
  EXPECT_EQ(Prefs()[7128], 0x55);
  EXPECT_EQ(PrefGetPtr(57)[259], 0xFF);
  // Preview unchecked, the other check marks and both palettes on.
  EXPECT_EQ(PrefGetValue(18), 0);
  for (int n : {19, 20, 21, 22}) EXPECT_EQ(PrefGetValue(n), 1) << n;
  // A first run has an undo history: the general record's owners leave
  // the depth to this service.
  EXPECT_EQ(PrefGetValue(24), kDefaultUndoDepth);
  EXPECT_GT(kDefaultUndoDepth, 0);
  EXPECT_EQ(Prefs()[7125], 1);
  EXPECT_EQ(Prefs()[7126], 1);
  EXPECT_EQ(Prefs()[7127], 0);

  EXPECT_EQ(PrefGetPtr(26), PrefGetPtr(46));
  EXPECT_EQ(PrefGetPtr(66), Prefs().data() + 10728);
  for (int n : {-2, -1, 1, 3, 5, 67, 1000}) EXPECT_EQ(PrefGetPtr(n), nullptr) << n;
  const int32_t grid = 0x00080000;
  std::memcpy(Prefs().data() + 3104, &grid, 4);
  EXPECT_EQ(PrefGetValue(3), grid);
  for (int n : {2, 6, 26, 47, 66, 99, -5}) EXPECT_EQ(PrefGetValue(n), 0) << n;

  PrefSetValue(22, 0x1200);  // low byte only
  EXPECT_EQ(Prefs()[7122], 0);
  PrefSetValue(20, 0x101);
  EXPECT_EQ(Prefs()[7124], 1);
  PrefSetValue(64, -7);
  EXPECT_EQ(PrefGetValue(64), -7);
  const PrefsBlock before = Prefs();
  PrefSetValue(47, 99);
  PrefSetPair(24, 1, 2);
  EXPECT_EQ(Prefs(), before);
  PrefSetPair(23, 10, -20);
  int32_t pair[2];
  std::memcpy(pair, PrefGetPtr(23), 8);
  EXPECT_EQ(pair[0], 10);
  EXPECT_EQ(pair[1], -20);

  // Flags at 3108: number 9 whole (signed), 5 and 13 single bits.
  const int16_t flags = static_cast<int16_t>(0x8024);
  std::memcpy(Prefs().data() + 3108, &flags, 2);
  EXPECT_EQ(PrefGetValue(9), flags);
  EXPECT_EQ(PrefGetValue(5), 0x20);
  EXPECT_EQ(PrefGetValue(13), 0x4);
  Prefs()[4772] = 0xFE;
  EXPECT_EQ(PrefGetValue(4), -2);
}

TEST_F(PrefsTest, TextsEnterSlotsWholeOrNotAtAll) {
  uint8_t* organisation = PrefGetPtr(27);
  std::span<uint8_t> userName(organisation + 260, 260);
  ASSERT_TRUE(PrefsSetText(userName, "Ada"));
  EXPECT_EQ(PrefsGetUserName(), "Ada");
  EXPECT_FALSE(PrefsSetText(userName, std::string(260, 'x')));  // no room for the NUL
  EXPECT_FALSE(PrefsSetText(userName, std::string("a\0b", 3)));
  EXPECT_EQ(PrefsGetUserName(), "Ada");
  EXPECT_TRUE(PrefsSetText(userName, std::string(259, 'y')));
  EXPECT_EQ(PrefsGetUserName(), std::string(259, 'y'));
}

TEST_F(PrefsTest, TheSecretBytesAreNeverWritten) {
  SetDefaultPreferences();
  std::memset(Prefs().data() + kPrefsSecretOffset, 'p', kPrefsSecretSize);
  ASSERT_TRUE(SavePreferences().ok);
  const std::string file = ReadAll(File());
  ASSERT_EQ(file.size(), kPrefsBlockSize);
  EXPECT_EQ(file.substr(kPrefsSecretOffset, kPrefsSecretSize), std::string(kPrefsSecretSize, '\0'));
  EXPECT_EQ(file[kPrefsSecretOffset - 1], '\0');
  EXPECT_EQ(Prefs()[kPrefsSecretOffset], 'p');  // memory keeps it for the session
  EXPECT_EQ(Mode(Folder()), 0700);
  EXPECT_EQ(Mode(File()), 0600);
}

// Files that are not ours: defaults, the file kept aside, records 2, 58, 59
// and 66 cleared, and the next save writes a fresh file.
TEST_F(PrefsTest, RejectedFilesAreSetAsideAndDefaultsApply) {
  std::string good = ReadAll(kFixture);
  std::string otherVersion = good;
  otherVersion[10] = '1';  // "Version 5.1..."
  std::string longerVersion = good;
  longerVersion[kPrefsVersionText.size()] = '!';
  struct Case {
    const char* name;
    std::string bytes;
    bool folder = false;
  };
  const std::vector<Case> cases = {
      {"short", good.substr(0, kPrefsBlockSize - 1)},
      {"oversized", good + "x"},
      {"another version", otherVersion},
      {"version with more text", longerVersion},
      {"all 0xFF", std::string(kPrefsBlockSize, '\xFF')},
      {"empty", ""},
      {"a folder", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs().fill(0x11);
    QDir(QString::fromStdString(Folder())).removeRecursively();
    ASSERT_TRUE(GetPreferencesFolder());
    if (c.folder)
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(File())));
    else
      WriteAll(File(), c.bytes);
    const PrefsResult r = LoadPreferences();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("set aside"), std::string::npos) << r.message;
    EXPECT_EQ(PrefsGetText(std::span<const uint8_t>(Prefs().data(), 260)), kPrefsVersionText);
    for (int n : {2, 58, 59, 66}) {
      const PrefsRecord* rec = PrefsFindRecord(n);
      EXPECT_EQ(std::count(Prefs().begin() + rec->offset, Prefs().begin() + rec->offset + rec->size, 0),
                rec->size)
          << "record " << n;
    }
    EXPECT_EQ(PrefGetValue(18), 0);
    EXPECT_EQ(PrefGetValue(19), 1);
    if (!c.folder) {
      EXPECT_EQ(ReadAll(File() + kPrefsRejectedSuffix), c.bytes);
    }
    ASSERT_TRUE(SavePreferences().ok);
    ASSERT_TRUE(LoadPreferences().ok);
  }
}

TEST_F(PrefsTest, AMissingFileGivesDefaultsQuietly) {
  const PrefsResult r = LoadPreferences();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(PrefGetValue(19), 1);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(File())));
}

TEST_F(PrefsTest, WithoutAPreferencesFolderNothingIsSaved) {
  // The configuration "folder" is a file: no preferences folder can be made.
  const QString blocker = tmp_.path() + "/not-a-folder";
  WriteAll(blocker.toStdString(), "x");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
  EXPECT_FALSE(GetPreferencesFolder());
  SetDefaultPreferences();
  const PrefsResult r = SavePreferences();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("no preferences folder"), std::string::npos);
  EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(kPrefsFileName)));
}

TEST_F(PrefsTest, FoldersAndVersion) {
  ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(Folder())));
  const auto first = GetPreferencesFolder();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Folder());
  EXPECT_EQ(Mode(Folder()), 0700);
  WriteAll(Folder() + "/kept", "k");
  EXPECT_EQ(GetPreferencesFolder(), first);  // used as it is
  EXPECT_EQ(ReadAll(Folder() + "/kept"), "k");
  EXPECT_GE(GetOSMajorVersion(), 6);
  EXPECT_EQ(MainWindowObject(), nullptr);
}

TEST(LineEnds, ConventionsMapToModes) {
  EXPECT_EQ(DefaultLineEndConvention(), 2);
  EXPECT_EQ(DefaultLineEndMode(), kLineEndLF);
  const std::pair<int, LineEndMode> table[] = {{0, kLineEndLF}, {1, kLineEndCR}, {2, kLineEndLF},
                                               {3, kLineEndCRLF}, {4, kLineEndCR}, {-1, kLineEndCR}};
  InstallAppServices();
  for (auto [convention, mode] : table) {
    EXPECT_EQ(LineEndModeForConvention(convention), mode) << convention;
    EXPECT_EQ(TextConventions().LineEndModeForPlatform(convention), mode) << convention;
  }
  Prefs()[7121] = 1;
  EXPECT_EQ(Preferences().PrefGetValue(19), 1);
  SetTextService(nullptr);
  SetPathService(nullptr);
  SetPreferenceService(nullptr);
}

// Palette places per screen: kept for each screen by name and size, beside
// the block in a file of their own that reads back whole; lines that do not
// read as a place are skipped, and the oldest place goes past the limit.
TEST_F(PrefsTest, PalettePlacesPerScreenRoundTripThroughTheirFile) {
  PrefsClearScreenPlaces();
  ASSERT_TRUE(GetPreferencesFolder());
  SetDefaultPreferences();
  PrefSetScreenPair(23, "HDMI-1", 1920, 1080, -65536 * 40, 0);
  PrefSetScreenPair(6, "HDMI-1", 1920, 1080, -65536 * 40, -65536 * 300);
  PrefSetScreenPair(23, "HDMI-1", 1280, 1024, 65536 * 12, 65536 * 7);  // the same name at another size
  PrefSetScreenPair(23, "DP 2", 2560, 1440, 5, -6);
  PrefSetScreenPair(23, "DP 2", 2560, 1440, 7, -8);  // moved again: replaces
  PrefSetScreenPair(5, "DP 2", 2560, 1440, 1, 1);     // not a palette's record
  PrefSetScreenPair(23, "bad\nname", 800, 600, 1, 1);
  ASSERT_TRUE(SavePreferences().ok);
  PrefsClearScreenPlaces();
  int32_t x = 0, y = 0;
  EXPECT_FALSE(PrefGetScreenPair(23, "DP 2", 2560, 1440, &x, &y));
  const std::string places = File() + kPrefsPlacesSuffix;
  EXPECT_EQ(Mode(places), 0600);
  // Hostile lines among the good ones.
  WriteAll(places, ReadAll(places) + "23 1 2 3\n23 x 2 800 600 A\n23 1 2 0 600 A\n6 1 2 800 600\n99 1 2 800 600 A\n"
                                     "23 99999999999 2 800 600 A\n\n23 1 2 800 600 " + std::string(300, 'n'));
  ASSERT_TRUE(LoadPreferences().ok);
  ASSERT_EQ(PrefsScreenPlaces().size(), 4u);
  struct Case {
    int number;
    const char* screen;
    int32_t w, h, x, y;
  };
  for (const Case& c : {Case{23, "HDMI-1", 1920, 1080, -65536 * 40, 0}, Case{6, "HDMI-1", 1920, 1080, -65536 * 40, -65536 * 300},
                        Case{23, "HDMI-1", 1280, 1024, 65536 * 12, 65536 * 7}, Case{23, "DP 2", 2560, 1440, 7, -8}}) {
    ASSERT_TRUE(PrefGetScreenPair(c.number, c.screen, c.w, c.h, &x, &y)) << c.screen << " " << c.w;
    EXPECT_EQ(std::pair(x, y), std::pair(c.x, c.y)) << c.screen << " " << c.w;
  }
  EXPECT_FALSE(PrefGetScreenPair(6, "DP 2", 2560, 1440, &x, &y));
  for (size_t i = 0; i < kMaxScreenPlaces; ++i)
    PrefSetScreenPair(6, "S" + std::to_string(i), 100, 100, static_cast<int32_t>(i), 0);
  EXPECT_EQ(PrefsScreenPlaces().size(), kMaxScreenPlaces);
  EXPECT_FALSE(PrefGetScreenPair(23, "HDMI-1", 1920, 1080, &x, &y)) << "the oldest place goes first";
  EXPECT_TRUE(PrefGetScreenPair(6, "S0", 100, 100, &x, &y));
  PrefsClearScreenPlaces();
}

// The real program keeps a changed value across a restart.
TEST_F(PrefsTest, KipwriterKeepsAChangedValueAcrossARestart) {
  auto run = [&] {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", tmp_.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KIP_NO_WINDOW", "1");
    p.setProcessEnvironment(env);
    p.start(KIPWRITER_PATH, {});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  };
  run();
  std::string file = ReadAll(File());
  ASSERT_EQ(file.size(), kPrefsBlockSize);
  EXPECT_EQ(file[7120], 0);  // preview off by default
  // The user turns preview on and opens a file: both come back next time.
  file[7120] = 1;
  const std::string recent = "/home/ada/Fonts/Brisk.kip";
  file.replace(7488, recent.size(), recent);
  WriteAll(File(), file);
  run();
  run();
  const std::string after = ReadAll(File());
  EXPECT_EQ(after[7120], 1);
  EXPECT_EQ(after.substr(7488, recent.size()), recent);
  EXPECT_EQ(Mode(File()), 0600);
  // The frame comes back where it was saved (entry 0 of record 66, stored
  // big-endian): restored at start, saved back unchanged at exit.
  auto entry = [](const std::string& f) {
    std::vector<int> v;
    for (int i = 0; i < 6; ++i)
      v.push_back(static_cast<int16_t>(static_cast<uint8_t>(f[10728 + 2 * i]) << 8 | static_cast<uint8_t>(f[10729 + 2 * i])));
    return v;
  };
  EXPECT_EQ(entry(after)[0], 1);  // the first run saved its placement
  std::string placed = after;
  const int16_t saved[6] = {1, 50, 60, 0, 640, 480};
  for (int i = 0; i < 6; ++i) {
    placed[10728 + 2 * i] = static_cast<char>(saved[i] >> 8);
    placed[10729 + 2 * i] = static_cast<char>(saved[i] & 0xFF);
  }
  WriteAll(File(), placed);
  run();
  EXPECT_EQ(entry(ReadAll(File())), (std::vector<int>{1, 50, 60, 0, 640, 480}));
}

}  // namespace
}  // namespace kip
