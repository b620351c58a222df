// Support files: encoding files (the 28 code pages written and read back,
// found again by FindMatching), the name table written to the user's
// Mapping folder and loaded back, aliases, groups, neighbours, and the
// roots' refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>
#include <fstream>

#include "kip/engine/font/code_pages.h"
#include "kip/engine/font/support_files.h"

namespace eng {
namespace {

// Checks the text formats of the support files by parsing literal text and by writing files and
// reading them back. TempRoots installs a program and a user folder as the process-wide roots for
// as long as it lives. Checks of the behaviour without roots therefore stand before the TempRoots
// object in their test, and moving them below it would change their meaning. Encoding files in a
// list are read by full path, while name tables, aliases, groups and neighbours are found by plain
// file name under the roots.
const std::string kDataSupportFiles = KIP_TEST_DATA_DIR;

// A fresh folder with two roots (program, user) installed while alive.
struct TempRoots {
  // Both roots lie under this folder, and the destructor deletes it with its content.
  std::string base;
  TempRoots() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/kip_support_XXXXXX";
    base = ::mkdtemp(pattern);
    // Only the program folders are made here. The user folder is left for the write functions to
    // create, as the later check of user/data relies on.
    std::filesystem::create_directories(base + "/program/Mapping");
    std::filesystem::create_directories(base + "/program/data");
    // The first argument lists the folders to read from, the second is the one to write to.
    SetSupportRoots({base + "/user", base + "/program"}, base + "/user");
  }
  ~TempRoots() {
    // The roots outlive this object unless they are cleared, and a later test that expects no
    // roots would then see a deleted folder.
    SetSupportRoots({}, "");
    std::filesystem::remove_all(base);
  }
  // The path is relative to base and so begins with program or user. Its folder must exist, since
  // ofstream makes none; binary mode keeps the line ends as given.
  void Put(const std::string& relative, const std::string& text) const {
    std::ofstream(base + "/" + relative, std::ios::binary) << text;
  }
};

// A line holds a name and perhaps a slot. Without a usable slot the name takes the one after the
// last: A 65, B, C 10 fill 65, 66 and 67, because 10 lies behind the running slot. A placeholder
// name such as _0003 is passed over, so D still gets slot 0. I 300 makes the table grow to 301
// slots.
TEST(SupportFiles, EncodingFileLines) {
  struct Case {
    const char* body;
    std::vector<std::pair<int, const char*>> slots;  // expected names at slots
    int count;                                        // slots in all
  } cases[] = {
      {"A 65\nB\nC 10\n", {{65, "A"}, {66, "B"}, {67, "C"}, {0, "_0000"}}, 256},
      {"_0003 200\nD\n", {{0, "D"}, {200, "_0200"}}, 256},
      {"X 70000\nY\nZ 5\n", {{0, "_0000"}}, 256},
      {"% comment\r\n\r\n  E,1\r\nF;0x50\r\nG 09\r\nH -3\r\n", {{1, "E"}, {0x50, "F"}, {0x51, "G"}}, 256},
      {"I 300\n", {{300, "I"}}, 301},
      // A Macintosh file: CR line ends.
      {"\rJ 65\rK\r% L\rM 10\r", {{65, "J"}, {66, "K"}, {67, "M"}}, 256},
  };
  for (const Case& c : cases) {
    ENCODING e;
    // The Macintosh case brings its own CR after the header line, so that text has no LF in it;
    // the other cases get an LF here.
    EXPECT_EQ(e.ReadText(std::string("%%BREVANT ENCODING: 9; Test") + (c.body[0] == '\r' ? "" : "\n") + c.body), 1)
        << c.body;
    EXPECT_EQ(e.names.Count(), c.count) << c.body;
    for (const auto& [slot, name] : c.slots) EXPECT_STREQ(e.NameAt(slot), name) << c.body << " slot " << slot;
  }
  // NUL bytes and a 1 MB line read without harm.
  ENCODING e;
  EXPECT_EQ(e.ReadText(std::string("%%BREVANT ENCODING: 9; T\n") + std::string(1 << 20, 'n') + " 3\nA\0B 4\n"), 1);
  EXPECT_EQ(e.names.Count(), 256);
  // A missing file keeps the placeholders and answers 0.
  EXPECT_EQ(e.ReadFile("/nonexistent/kip.enc"), 0);
  // A placeholder is an underscore and the slot in four decimal digits.
  EXPECT_STREQ(e.NameAt(65), "_0065");

  // Without a group line the group is the first word of the name, as Windows from Windows Latin 1.
  // The semicolon and a numeric ID are required, the blank after the semicolon is not.
  ENCODINGFILE header;
  struct HeaderCase {
    const char* text;
    int ok;
    uint32_t id;
    const char* name;
    const char* group;
  } headers[] = {
      {"%%BREVANT ENCODING: 1252; Windows Latin 1\r\n", 1, 1252, "Windows Latin 1", "Windows"},
      {"%%BREVANT ENCODING: 7;Mine\n%%GROUP:  Custom\n", 1, 7, "Mine", "Custom"},
      {"%%BREVANT ENCODING: 7;Mine\r%%GROUP: Old\r", 1, 7, "Mine", "Old"},
      {"%%BREVANT ENCODING: 7 Mine\n", 0, 0, "", ""},
      {"%%BREVANT ENCODING: x; Mine\n", 0, 0, "", ""},
      {"%%BREVANT NAMETABLE\n", 0, 0, "", ""},
      {"", 0, 0, "", ""},
  };
  for (const HeaderCase& c : headers) {
    // A fresh record for each case, so a field left over from the case before cannot make this one
    // pass.
    header = ENCODINGFILE{};
    ASSERT_EQ(ReadEncodingHeaderText(&header, c.text), c.ok) << c.text;
    // For a refused header only the answer is checked, not what the record holds.
    if (!c.ok) continue;
    EXPECT_EQ(header.id, c.id);
    EXPECT_EQ(header.name, c.name);
    EXPECT_EQ(header.group, c.group);
  }
}

// Some built-in pages have no registry name.
std::string PageName(int p) {
  const char* name = StandardCodePageName(p);
  return name != nullptr ? name : "Page " + std::to_string(p);
}

// Page p is turned into glyph names, written as an encoding file with ID 100 + p and added to the
// list in page order. A page's number is therefore also its index in the list, which the Find
// check below depends on.
TEST(SupportFiles, CodePagesAsEncodingFilesAndFindMatching) {
  TempRoots roots;
  NAMETABLE agl;
  ASSERT_EQ(agl.Read((kDataSupportFiles + "/agl.nam").c_str()), 1);
  ENCODINGFILELIST list;
  // Keeps the names of each page for the second loop, which searches the list with them.
  std::vector<STRINGLIST> written(kStandardCodePageCount);
  for (int p = 0; p < kStandardCodePageCount; ++p) {
    const STDCODEPAGE* page = GetStandardCodePage(p);
    ASSERT_NE(page, nullptr);
    STRINGLIST& names = written[static_cast<size_t>(p)];
    names.Resize(256);
    for (int i = 0; i < 256; ++i) {
      const int32_t u = page->unicode[i];
      const std::string name = u < 0 || u == 0xFFFF ? std::string() : agl.NameForUnicode(static_cast<uint32_t>(u));
      // A name is kept at its first slot only. A second code that maps to the same name leaves its
      // slot empty.
      if (!name.empty() && names.IndexOf(name.c_str()) < 0) names.SetName(i, name.c_str());
    }
    const std::string path = roots.base + "/page" + std::to_string(p) + ".enc";
    ASSERT_EQ(WriteEncodingFile(names, path.c_str(), PageName(p).c_str(), 100 + p), 1);
    ASSERT_EQ(list.Add(path.c_str()), 1);
    ENCODING back;
    ASSERT_EQ(back.ReadFile(path.c_str()), 1);
    for (int i = 0; i < 256; ++i) {
      const char* name = names.NameAt(i);
      // Empty slots are not compared, since an encoding that was read back has placeholders where
      // no name was given.
      if (name != nullptr && name[0] != 0) EXPECT_STREQ(back.NameAt(i), name) << "page " << p << " slot " << i;
    }
  }
  ASSERT_EQ(list.Count(), kStandardCodePageCount);
  {
    std::ifstream in(roots.base + "/page0.enc", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find('\r'), std::string::npos) << "LF line ends";
  }
  for (int p = 0; p < kStandardCodePageCount; ++p) {
    // The index found need not be p, as two pages may have the same names. So the names of the
    // file found are compared, not its index.
    const int found = list.FindMatching(written[static_cast<size_t>(p)]);
    ASSERT_GE(found, 0) << p;
    ENCODING e;
    e.ReadFile(list.files[static_cast<size_t>(found)].path.c_str());
    EXPECT_TRUE(e.SameNames(written[static_cast<size_t>(p)])) << p;
    EXPECT_EQ(list.Find(PageName(p).c_str(), 100 + p), p);
    ENCODING loaded;
    EXPECT_EQ(list.LoadEncoding(&loaded, 100 + p, 0), 1);
  }
  // Adding a file again replaces its record.
  EXPECT_EQ(list.Add((roots.base + "/page0.enc").c_str()), 1);
  EXPECT_EQ(list.Count(), kStandardCodePageCount);
  list.ClearPaths();
  // With the paths gone there is no file to compare with, and nothing matches.
  EXPECT_EQ(list.FindMatching(written[0]), -1);
}

TEST(SupportFiles, NameTableWrittenAndLoadedBack) {
  NAMETABLE agl;
  ASSERT_EQ(agl.Read((kDataSupportFiles + "/agl.nam").c_str()), 1);
  NAMETABLE back;
  EXPECT_EQ(LoadNameTable(&back, "standard.nam"), 0);  // no roots: nothing found
  EXPECT_EQ(WriteNameTable(agl, "standard.nam"), 0);   // no user root: nothing written
  TempRoots roots;
  ASSERT_EQ(WriteNameTable(agl, "standard.nam"), 1);
  ASSERT_EQ(LoadNameTable(&back, "standard.nam"), 1);
  ASSERT_EQ(back.Count(), agl.Count());
  // Multisets compare the rows without regard to their order, yet still count repeated rows.
  std::multiset<std::tuple<int32_t, std::string, int>> a, b;
  for (int i = 0; i < agl.Count(); ++i) a.emplace(agl.Entry(i).code, agl.Entry(i).name, agl.Entry(i).flags);
  for (int i = 0; i < back.Count(); ++i) b.emplace(back.Entry(i).code, back.Entry(i).name, back.Entry(i).flags);
  EXPECT_TRUE(a == b);
  const std::string text = NameTableText(agl);
  // A text file of this system: LF line ends.
  EXPECT_EQ(text.rfind("%%BREVANT NAMETABLE\n0x", 0), 0u);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Tables with CR LF or CR line ends read alike.
  for (const std::string eol : {"\r\n", "\r"}) {
    std::string variant;
    for (const char c : text) variant += c == '\n' ? eol : std::string(1, c);
    NAMETABLE other;
    ASSERT_EQ(other.ReadText(variant), 1);
    EXPECT_EQ(other.Count(), agl.Count()) << eol.size();
  }
  // The roots are installed by now, so it is the name that gets refused: one with a folder part,
  // an empty one or a bare "..".
  for (const char* bad : {"../standard.nam", "a/b.nam", "", ".."}) {
    EXPECT_EQ(WriteNameTable(agl, bad), 0) << bad;
    EXPECT_EQ(LoadNameTable(&back, bad), 0) << bad;
  }
}

TEST(SupportFiles, AliasesGroupsNeighbours) {
  ALIASLIST aliases;
  EXPECT_EQ(aliases.Read("aliases.txt"), 0);  // no roots
  // Three pairs remain: the comment and the word without an alias are dropped, and the third word
  // after Aring is ignored. Tabs part words as blanks do, and the last line needs no line end.
  EXPECT_EQ(aliases.ReadText("%%BREVANT ALIASES\r\nA Alpha\r\n% x\r\nlonely\r\nA  Aring\textra\r\n\tB\tBeta"), 1);
  ASSERT_EQ(aliases.Count(), 3);
  EXPECT_EQ(aliases.IndexOfFirst("A", 0), 0);
  // The second argument is where the search starts, so the second pair of the same name is found
  // from 1.
  EXPECT_EQ(aliases.IndexOfFirst("A", 1), 1);
  EXPECT_EQ(aliases.pairs[1].alias, "Aring");
  EXPECT_EQ(aliases.IndexOfFirst("B", 0), 2);
  EXPECT_EQ(aliases.IndexOfFirst(nullptr, 0), -1);
  EXPECT_EQ(aliases.ReadText("%%BREVANT GROUPS\nA B\n"), 0);

  GROUPLIST groups;
  // Slashes and blanks both part names, so a/b c is one group of three. The blank line and the
  // comment make no group.
  EXPECT_EQ(groups.ReadText("%%BREVANT GROUPS 2\ra/b c\r   \r% no\rd\r"), 1);
  ASSERT_EQ(groups.Count(), 2);
  EXPECT_EQ(groups.groups[0], (std::vector<std::string>{"a", "b", "c"}));
  int position = 0;
  // The answer is the group's index, and position receives the place within it: c is third, so 2.
  // Both are -1 for an unknown name.
  EXPECT_EQ(groups.FindGroupOf("c", &position), 0);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(groups.FindGroupOf("z", &position), -1);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(groups.ReadText("%%BREVANT GROUPS"), 0);
  EXPECT_EQ(groups.Write("groups.txt"), 0);  // no user root

  NEIGHBORLIST neighbours;
  // A lone dash stands for no neighbour, and a missing third word means the same. Text() writes
  // the dash out again, so "x a" comes back as "x a -". A line of one word is dropped.
  EXPECT_EQ(neighbours.ReadText("%%BREVANT NEIGHBORS\r\n- a b\r\nx a\r\nonly\r\nl/g/r\r\n"), 1);
  ASSERT_EQ(neighbours.Count(), 3);
  EXPECT_EQ(std::tie(neighbours.left[0], neighbours.glyphs[0], neighbours.right[0]),
            std::make_tuple(std::string(), std::string("a"), std::string("b")));
  EXPECT_EQ(std::tie(neighbours.left[1], neighbours.right[1]), std::make_tuple(std::string("x"), std::string()));
  EXPECT_EQ(neighbours.Text(), "%%BREVANT NEIGHBORS\n- a b\nx a -\nl g r\n");

  // Written under the user's root, beside and renamed; read back through
  // the roots.
  TempRoots roots;
  // The groups are filled again, because the last text they were given was refused.
  groups.ReadText("%%BREVANT GROUPS\na b\nc\n");
  ASSERT_EQ(groups.Write("groups.txt"), 1);
  ASSERT_EQ(neighbours.Write("neighbors.txt"), 1);
  for (const char* file : {"groups.txt", "neighbors.txt"}) {
    std::ifstream in(roots.base + "/user/data/" + file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find('\r'), std::string::npos) << file << ": LF line ends";
    EXPECT_EQ(written.back(), '\n') << file;
  }
  GROUPLIST groupsBack;
  ASSERT_EQ(groupsBack.Read("groups.txt"), 1);
  EXPECT_EQ(groupsBack.groups, groups.groups);
  NEIGHBORLIST neighboursBack;
  ASSERT_EQ(neighboursBack.Read("neighbors.txt"), 1);
  EXPECT_EQ(neighboursBack.glyphs, neighbours.glyphs);
  roots.Put("program/data/aliases.txt", "%%BREVANT ALIASES\nf_i fi\n");
  // The user folder has no aliases.txt, so this is found under the program root.
  ASSERT_EQ(aliases.Read("aliases.txt"), 1);
  EXPECT_EQ(aliases.pairs[0].alias, "fi");
  EXPECT_EQ(aliases.Read("../program/data/aliases.txt"), 0);
  // The two entries are groups.txt and neighbors.txt.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(roots.base + "/user/data"),
                          std::filesystem::directory_iterator{}),
            2);  // no work file left behind
}

}  // namespace
}  // namespace eng
