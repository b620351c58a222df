// The AMFM writer: the whole file of a two-master font (LF line ends), its
// per-master AFM files, numbers with '.' under a German locale, and the
// result of a failed write; the companion bits of GenerateMetricsCompanions.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/postscript/metrics_companions.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

std::unique_ptr<FONT> TwoMasters() {
  auto font = std::make_unique<FONT>(1);
  font->info.unitsPerEm = 1000;
  AssignString(&font->info.fontName, "ABCDMM");
  AssignString(&font->info.fullName, "ABCD MM");
  AssignString(&font->info.familyName, "ABCD");
  AssignString(&font->info.notice, "Copyright test");
  font->info.uniqueId = 5000001;
  font->info.italicAngle = -12;
  font->fontType = 1;
  EXPECT_EQ(font->AddAxis("Weight"), 1);
  font->info.blend = BLENDVECTOR(2);
  font->info.blend.weightsX[0] = font->info.blend.weightsY[0] = 0.25;
  font->info.blend.weightsX[1] = font->info.blend.weightsY[1] = 0.75;
  return font;
}

std::string ReadFileAmfmWriter(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AmfmWriter, TwoMasterFileAndPerMasterAfms) {
  char folder[] = "/tmp/kip_amfm_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  auto font = TwoMasters();
  // The per-master AFM files written beside the AMFM file; each removed.
  auto afms = [&](std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const std::string& n : names) {
      const std::string p = std::string(folder) + "/" + n;
      const std::string text = ReadFileAmfmWriter(p);
      if (text.rfind("StartFontMetrics 2.0", 0) == 0)
        found.push_back(n + (text.find('\r') != std::string::npos ? " CR" : " LF"));
      std::remove(p.c_str());
    }
    return found;
  };
  const std::string path = std::string(folder) + "/ABCDMM.amm";
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    if (std::setlocale(LC_ALL, locale) == nullptr) {
      // locales-all / locales provide it on the CI image.
      if (kip::testing::OraclesRequired()) ADD_FAILURE() << "locale " << locale << " is missing";
      continue;
    }
    ASSERT_EQ(WriteAmfmFile(font.get(), path.c_str(), 0x2000 | 1), 0);
    const std::string text = ReadFileAmfmWriter(path);
    // A text file of this system: LF line ends.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("\nWeightVector [0.2500 0.7500 ]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nItalicAngle -12.00\n"), std::string::npos);
    EXPECT_NE(text.find("\nEncodingScheme AdobeStandardEncoding\n"), std::string::npos);
    EXPECT_EQ(text.rfind("StartMasterFontMetrics 4.1\nComment Copyright Copyright test\nComment UniqueID 5000001\n"
                         "Comment Panose 0 0 0 0 0 0 0 0 0 0\nFullName ABCD MM\nFontName ABCDMM\nFamilyName ABCD\n"
                         "Weight All\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\nMasters 2\nAxes 1\n"), std::string::npos);
    EXPECT_NE(text.find("\nStartAxis\nAxisLabel Weight\nAxisType Weight\nEndAxis\n"), std::string::npos);
    EXPECT_NE(text.find("\nStartPrimaryFonts 2\nPC 1.0 0.0 ; PC 0.0 1.0 ; EndPrimaryFonts\n"), std::string::npos);
    EXPECT_NE(text.find("\nStartMaster\nWeightVector [1.0000 0.0000 ]\n"), std::string::npos);
    EXPECT_NE(text.find("\nStartMaster\nWeightVector [0.0000 1.0000 ]\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 21), "EndMasterFontMetrics\n");
    // The masters' AFM files are text files of this system: LF.
    EXPECT_EQ(afms({"ABCD00.afm", "ABCD01.afm"}), (std::vector<std::string>{"ABCD00.afm LF", "ABCD01.afm LF"}));
  }
  std::setlocale(LC_ALL, "C");
  // LF without 0x2000 too; FontSpecific for flags 0; no AFMs with 0x4000;
  // a one-character base name keeps itself.
  const std::string shortPath = std::string(folder) + "/A.amm";
  ASSERT_EQ(WriteAmfmFile(font.get(), shortPath.c_str(), 0), 0);
  const std::string plain = ReadFileAmfmWriter(shortPath);
  EXPECT_NE(plain.find("\nEncodingScheme FontSpecific\n"), std::string::npos);
  EXPECT_EQ(plain.find('\r'), std::string::npos);
  EXPECT_EQ(afms({"A00.afm", "A01.afm"}), (std::vector<std::string>{"A00.afm LF", "A01.afm LF"}));
  ASSERT_EQ(WriteAmfmFile(font.get(), path.c_str(), 0x4000), 0);
  EXPECT_TRUE(afms({"ABCD00.afm", "ABCD01.afm"}).empty());
  // Nothing written: not 0.
  EXPECT_NE(WriteAmfmFile(font.get(), "/nonexistent/folder/X.amm", 0), 0);
  std::system((std::string("rm -rf '") + folder + "'").c_str());
}

TEST(MetricsCompanions, BitsChooseTheFiles) {
  char folder[] = "/tmp/kip_companions_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // The companion files present in the folder, each removed.
  auto files = [&]() {
    std::vector<std::string> found;
    for (const char* ending : {".afm", ".inf", ".pfm", ".mmm", ".amm"}) {
      const std::string p = dir + "/a" + ending;
      if (::access(p.c_str(), F_OK) == 0) found.push_back(std::string("a") + ending);
      std::remove(p.c_str());
    }
    return found;
  };
  FONT font(1);
  font.info.unitsPerEm = 1000;
  const std::string target = dir + "/a.pfb";
  EXPECT_EQ(GenerateMetricsCompanions(&font, target.c_str(), (kCompanionAfm | kCompanionNoInf) << 16, -1), 0);
  EXPECT_NE(ReadFileAmfmWriter(dir + "/a.afm").find("\nFontName Untitled\n"), std::string::npos);
  EXPECT_EQ(files(), (std::vector<std::string>{"a.afm"}));
  // A font without glyphs has nothing for the PFM file (-2, the last
  // writer's result); the others are written.
  EXPECT_EQ(GenerateMetricsCompanions(&font, target.c_str(), (kCompanionAfm | kCompanionPfm) << 16, -1), -2);
  EXPECT_EQ(files(), (std::vector<std::string>{"a.afm", "a.inf"}));
  EXPECT_EQ(GenerateMetricsCompanions(&font, target.c_str(), kCompanionNoInf << 16, -1), -1);
  EXPECT_EQ(GenerateMetricsCompanions(&font, nullptr, kCompanionAfm << 16, -1), -1);
  // A failed writer is reported (1) and named to the sink, whatever
  // follows it: the AFM target is a folder.
  ASSERT_EQ(::mkdir((dir + "/a.afm").c_str(), 0700), 0);
  std::vector<std::string> told;
  EXPECT_EQ(GenerateMetricsCompanions(&font, target.c_str(), kCompanionAfm << 16, -1,
                                      [&](const std::string&, int level, const std::string& text) {
                                        told.push_back(std::to_string(level) + " " + text);
                                      }),
            1);
  EXPECT_EQ(told, (std::vector<std::string>{"2 " + dir + "/a.afm could not be written"}));
  ::rmdir((dir + "/a.afm").c_str());
  EXPECT_EQ(files(), (std::vector<std::string>{"a.inf"}));
  // Two masters: the ".mmm" file, or the AMFM file with writer flag 0x2000.
  FONT mm(1);
  mm.info.unitsPerEm = 1000;
  ASSERT_EQ(mm.AddAxis("Weight"), 1);
  EXPECT_EQ(GenerateMetricsCompanions(&mm, target.c_str(), kCompanionPfm << 16, -1), 0);
  EXPECT_EQ(GenerateMetricsCompanions(&mm, target.c_str(), (kCompanionPfm << 16) | kWriterAmfm | kWriterNoMasterAfms, -1),
            0);
  EXPECT_EQ(files(), (std::vector<std::string>{"a.mmm", "a.amm"}));
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace eng
