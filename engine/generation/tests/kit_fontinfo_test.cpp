// The font information patched into the kit's font, as a table of cases
// exported through makeotfexe and read back by one fontTools run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/export_options.h"
#include "kip/engine/font/font.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/generation/kit.h"
#include "kip/testing/oracles.h"
#include "support/build_oracle.h"
#include "support/font_transfer.h"

namespace eng {
namespace {

using testsupport::FontTransfer;

// Checks the font information handed to the kit, first as KitCollectFontInfo returns it and then
// as it stands in exported files. The first test alters one font step by step, so later
// expectations rest on earlier settings. The second gives each case a new font, exports them all
// into a temporary folder, and runs one Python script that prints plain text lines for each file.
// That output is split by case name and searched for the lines each case requires or forbids. Text
// fields are set as new[] copies, since SetText releases the old value with delete[].
char* Text(const char* s) {
  char* p = new char[std::strlen(s) + 1];
  std::strcpy(p, s);
  return p;
}
// The field must hold null or a new[] string. The old text is freed before s is copied, so s must
// not point into it; a null s leaves the field null.
void SetText(char** field, const char* s) {
  delete[] *field;
  *field = s != nullptr ? Text(s) : nullptr;
}

TEST(KitFontInfo, CollectedValues) {
  auto font = testsupport::MakeTestFont();
  font->info.versionMajor = 1;
  font->info.versionMinor = 1000;
  // The fraction fits a minor version capped at 999 and scaled by 65535: 999 * 65535 / 1000 =
  // 65469.465, cut to 0xFFBD.
  EXPECT_EQ(KitCollectFontInfo(font.get()).revision, 0x0001FFBD);
  font->info.versionMajor = 0;
  font->info.versionMinor = 500;
  // Major 0 comes out as 1, and 500 * 65535 / 1000 = 32767.5 is cut to 0x7FFF.
  EXPECT_EQ(KitCollectFontInfo(font.get()).revision, 0x00017FFF);
  KitFontInfo k = KitCollectFontInfo(font.get());
  EXPECT_EQ(k.family, "Untitled");
  EXPECT_EQ(k.style, "Regular");
  EXPECT_EQ(k.postScriptName, "Untitled");
  SetText(&font->info.familyName, "My Font");
  SetText(&font->info.styleName, "Bold Italic");
  // Spaces are dropped and the style is joined with a hyphen, whereas the untitled font above gets
  // its family name alone, without "-Regular".
  EXPECT_EQ(KitCollectFontInfo(font.get()).postScriptName, "MyFont-BoldItalic");
  font->info.windowsCharset = 2;
  // A nonzero range is stored on purpose, so that the zeros expected below show the symbol charset
  // overriding it.
  font->tt.unicodeRanges[3] = 1;
  font->tt.osValue1 = 1;
  k = KitCollectFontInfo(font.get());
  EXPECT_TRUE(k.unicodeRangesSet);
  // The OR of the four words is zero only if each of them is zero.
  EXPECT_EQ(k.unicodeRanges[0] | k.unicodeRanges[1] | k.unicodeRanges[2] | k.unicodeRanges[3], 0u);
  // Bit 31 of the first code page word is the OS/2 flag for the symbol character set.
  EXPECT_EQ(k.codePageRanges[0], 0x80000000u);
  EXPECT_EQ(k.codePageRanges[1], 0u);
  // hhea takes the typographic values when the FONT has no hhea values.
  font->tt.typoAscender = 800;
  font->tt.typoDescender = -200;
  font->tt.typoLineGap = 90;
  font->tt.hheaAscender = 0;
  font->tt.hheaDescender = 0;
  k = KitCollectFontInfo(font.get());
  EXPECT_EQ(k.hheaAscender, 800);
  EXPECT_EQ(k.hheaDescender, -200);
  EXPECT_EQ(k.hheaLineGap, 90);
}

struct Case {
  // Also the name of the exported file and the key its output is found under, so it must be unique
  // and fit in a path.
  const char* name;
  std::function<void(FONT*)> change;
  std::vector<std::string> expected;  // lines the read-back must hold
  std::vector<std::string> absent;    // lines it must not
};

TEST(KitFontInfo, ExportedFontsReadByFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string missing;
  if (!KitAvailable(&missing)) KIP_ORACLE_MISSING(missing, "afdko-bin");
  const std::vector<Case> cases = {
      {"untitled", [](FONT*) {},
       {"name 3 1 Untitled", "name 3 2 Regular", "name 3 4 Untitled Regular", "name 3 6 Untitled",
        "name 1 4 Untitled Regular", "name 1 1 Untitled"},
       {}},
      {"bolditalic",
       [](FONT* f) {
         SetText(&f->info.familyName, "My Font");
         SetText(&f->info.styleName, "Bold Italic");
         // Read back as macStyle 3, which is bit 0 for bold plus bit 1 for italic.
         f->info.styleFlags = 0x21;
       },
       {"name 3 6 MyFont-BoldItalic", "name 3 4 My Font Bold Italic", "macstyle 3"},
       {}},
      {"revision",
       [](FONT* f) {
         f->info.versionMajor = 1;
         f->info.versionMinor = 1000;
       },
       {"revision 0x1ffbd"},
       {}},
      {"revision0",
       [](FONT* f) {
         f->info.versionMajor = 0;
         f->info.versionMinor = 500;
       },
       {"revision 0x17fff"},
       {}},
      {"symbol",
       [](FONT* f) {
         f->info.windowsCharset = 2;
         f->tt.unicodeRanges[3] = 1;
         f->tt.osValue1 = 1;
       },
       {"ranges 0 0 0 0", "codepages 0x80000000 0x0"},
       {}},
      {"mode1",
       [](FONT* f) {
         f->exportOptions = std::make_unique<EXPORTOPTIONS>();
         f->exportOptions->Set(18, 1);
         f->exportFlags |= 1;
         // Under this mode the stored record must lose to the name built from the font's own
         // fields.
         f->tt.SetNameRecord(3, 1, 0x409, 1, "Kept Family");
       },
       {"name 3 1 Untitled"},
       {"name 3 1 Kept Family"}},
      {"mode2",
       [](FONT* f) {
         f->exportOptions = std::make_unique<EXPORTOPTIONS>();
         f->exportOptions->Set(18, 2);
         f->exportFlags |= 1;
         // Here the stored records win, and the generated family name must be gone from the
         // Macintosh records too, not just the Windows ones.
         f->tt.SetNameRecord(3, 1, 0x409, 1, "Kept Family");
         f->tt.SetNameRecord(3, 1, 0x409, 2, "Regular");
         f->tt.SetNameRecord(3, 1, 0x409, 4, "Kept Family");
         f->tt.SetNameRecord(3, 1, 0x409, 6, "KeptFamily");
       },
       {"name 3 1 Kept Family"},
       {"name 3 1 Untitled", "name 1 1 Untitled"}},
      {"typo-hhea",
       [](FONT* f) {
         f->tt.typoAscender = 800;
         f->tt.typoDescender = -200;
         f->tt.typoLineGap = 90;
         f->tt.hheaAscender = 0;
         f->tt.hheaDescender = 0;
       },
       {"hhea 800 -200 90", "typo 800 -200 90"},
       {}},
      {"macmap",
       [](FONT* f) {
         f->exportOptions = std::make_unique<EXPORTOPTIONS>();
         f->exportOptions->Set(19, 2);  // the first code page's map
         f->exportFlags |= 1;
       },
       {"mac65 A", "mac32 space", "format 6"},
       {}},
      {"cafe", [](FONT* f) { SetText(&f->info.familyName, "Caf\xC3\xA9"); },
       {"name 3 1 Caf\\xe9", "name 1 1 Caf\\xe9"},
       {}},
  };
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/kip_kitinfo_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    auto font = testsupport::MakeTestFont();
    c.change(font.get());
    const std::string target = std::string(folder) + "/" + c.name + ".otf";
    FontTransfer transfer(font.get());
    FontSaveParams params;
    ASSERT_EQ(ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params), 0) << c.name;
    paths.push_back(target);
  }
  // The slice [:-4] removes ".otf" to give back the case name. Revision is multiplied by 65536 to
  // undo the 16.16 fixed-point format, and unicode_escape keeps each name on one ASCII line. A
  // font without a Macintosh Roman cmap prints no mac lines.
  const char* script = R"(
import sys
from fontTools.ttLib import TTFont
for path in sys.argv[1:]:
    f = TTFont(path)
    print('font', path.rsplit('/', 1)[1][:-4])
    for r in f['name'].names:
        print('name', r.platformID, r.nameID, r.toUnicode().encode('unicode_escape').decode())
    print('revision', hex(round(f['head'].fontRevision * 65536)))
    print('macstyle', f['head'].macStyle)
    o = f['OS/2']
    print('ranges', o.ulUnicodeRange1, o.ulUnicodeRange2, o.ulUnicodeRange3, o.ulUnicodeRange4)
    print('codepages', hex(o.ulCodePageRange1), hex(o.ulCodePageRange2))
    print('typo', o.sTypoAscender, o.sTypoDescender, o.sTypoLineGap)
    m = f['cmap'].getcmap(1, 0)
    if m is not None:
        print('mac65', m.cmap.get(65))
        print('mac32', m.cmap.get(32))
        print('format', m.format)
    h = f['hhea']
    print('hhea', h.ascent, h.descent, h.lineGap)
)";
  bool ok = false;
  const std::string out = kip::testing::RunPythonScript(script, paths, &ok);
  // Removed before ok is checked, so a failed script does not leave the folder behind.
  std::system((std::string("rm -rf '") + folder + "'").c_str());
  ASSERT_TRUE(ok) << out;
  std::map<std::string, std::string> byFont;
  {
    std::istringstream in(out);
    std::string line, current;
    while (std::getline(in, line)) {
      // A "font " line opens a new section; substr(5) skips those five characters and leaves the
      // case name.
      if (line.rfind("font ", 0) == 0) {
        current = line.substr(5);
        continue;
      }
      byFont[current] += line + "\n";
    }
  }
  for (const Case& c : cases) {
    const std::string& text = byFont[c.name];
    // The added newline makes the match end where the line ends, so "name 3 1 Untitled" is not
    // satisfied by a longer name that starts the same way.
    for (const std::string& e : c.expected) EXPECT_NE(text.find(e + "\n"), std::string::npos) << c.name << ": " << e << "\n" << text;
    for (const std::string& a : c.absent) EXPECT_EQ(text.find(a + "\n"), std::string::npos) << c.name << ": " << a << "\n" << text;
  }
}

}  // namespace
}  // namespace eng
