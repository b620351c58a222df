// The AMFM writer: the whole file of a two-master font (CR line ends), its
// per-master AFM files through a recording AFM writer, numbers with '.'
// under a German locale, and the result of a failed write.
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

std::vector<std::string>& Afms() {
  static std::vector<std::string> v;
  return v;
}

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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AmfmWriter, TwoMasterFileAndPerMasterAfms) {
  char folder[] = "/tmp/kip_amfm_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  MetricsFileHooks hooks;
  hooks.writeAfm = [](const FONTINFO*, const char* path, uint32_t flags) {
    Afms().push_back(std::string(path) + " " + std::to_string(flags));
    return 0;
  };
  const MetricsFileHooks saved = InstallMetricsFileHooks(hooks);
  auto font = TwoMasters();
  const std::string path = std::string(folder) + "/ABCDMM.amm";
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    if (std::setlocale(LC_ALL, locale) == nullptr) {
      // locales-all / locales provide it on the CI image.
      if (kip::testing::OraclesRequired()) ADD_FAILURE() << "locale " << locale << " is missing";
      continue;
    }
    Afms().clear();
    ASSERT_EQ(WriteAmfmFile(font.get(), path.c_str(), 0x2000 | 1), 0);
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("\rWeightVector [0.2500 0.7500 ]\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\rItalicAngle -12.00\r"), std::string::npos);
    EXPECT_NE(text.find("\rEncodingScheme AdobeStandardEncoding\r"), std::string::npos);
    EXPECT_EQ(text.rfind("StartMasterFontMetrics 4.1\rComment Copyright Copyright test\rComment UniqueID 5000001\r"
                         "Comment Panose 0 0 0 0 0 0 0 0 0 0\rFullName ABCD MM\rFontName ABCDMM\rFamilyName ABCD\r"
                         "Weight All\r",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\rMasters 2\rAxes 1\r"), std::string::npos);
    EXPECT_NE(text.find("\rStartAxis\rAxisLabel Weight\rAxisType Weight\rEndAxis\r"), std::string::npos);
    EXPECT_NE(text.find("\rStartPrimaryFonts 2\rPC 1.0 0.0 ; PC 0.0 1.0 ; EndPrimaryFonts\r"), std::string::npos);
    EXPECT_NE(text.find("\rStartMaster\rWeightVector [1.0000 0.0000 ]\r"), std::string::npos);
    EXPECT_NE(text.find("\rStartMaster\rWeightVector [0.0000 1.0000 ]\r"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 21), "EndMasterFontMetrics\r");
    EXPECT_EQ(Afms(), (std::vector<std::string>{std::string(folder) + "/ABCD00.afm 8193",
                                                std::string(folder) + "/ABCD01.afm 8193"}));
  }
  std::setlocale(LC_ALL, "C");
  // CR LF without 0x2000; FontSpecific for flags 0; no AFMs with 0x4000;
  // a one-character base name keeps itself.
  Afms().clear();
  const std::string shortPath = std::string(folder) + "/A.amm";
  ASSERT_EQ(WriteAmfmFile(font.get(), shortPath.c_str(), 0), 0);
  const std::string crlf = ReadFile(shortPath);
  EXPECT_NE(crlf.find("\r\nEncodingScheme FontSpecific\r\n"), std::string::npos);
  EXPECT_EQ(Afms(), (std::vector<std::string>{std::string(folder) + "/A00.afm 0", std::string(folder) + "/A01.afm 0"}));
  Afms().clear();
  ASSERT_EQ(WriteAmfmFile(font.get(), path.c_str(), 0x4000), 0);
  EXPECT_TRUE(Afms().empty());
  // Nothing written: not 0.
  EXPECT_NE(WriteAmfmFile(font.get(), "/nonexistent/folder/X.amm", 0), 0);
  InstallMetricsFileHooks(saved);
  std::system((std::string("rm -rf '") + folder + "'").c_str());
}

TEST(MetricsCompanions, BitsChooseTheFiles) {
  std::vector<std::string> calls;
  static std::vector<std::string>* record = nullptr;
  record = &calls;
  MetricsFileHooks hooks;
  hooks.writeAfm = [](const FONTINFO* info, const char* path, uint32_t) {
    record->push_back(std::string("afm ") + path + " " + (info->fontName ? info->fontName : ""));
    return 0;
  };
  hooks.writeInf = [](const FONTINFO*, const char* path, uint32_t) {
    record->push_back(std::string("inf ") + path);
    return 0;
  };
  hooks.writePfm = [](const FONTINFO*, const char* path, uint32_t, FONT*) {
    record->push_back(std::string("pfm ") + path);
    return 3;
  };
  const MetricsFileHooks saved = InstallMetricsFileHooks(hooks);
  FONT font(1);
  font.info.unitsPerEm = 1000;
  EXPECT_EQ(GenerateMetricsCompanions(&font, "/x/a.pfb", (kCompanionAfm | kCompanionNoInf) << 16, -1), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"afm /x/a.afm Untitled"}));
  calls.clear();
  EXPECT_EQ(GenerateMetricsCompanions(&font, "/x/a.pfb", (kCompanionAfm | kCompanionPfm) << 16, -1), 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"afm /x/a.afm Untitled", "inf /x/a.inf", "pfm /x/a.pfm"}));
  EXPECT_EQ(GenerateMetricsCompanions(&font, "/x/a.pfb", kCompanionNoInf << 16, -1), -1);
  EXPECT_EQ(GenerateMetricsCompanions(&font, nullptr, kCompanionAfm << 16, -1), -1);
  InstallMetricsFileHooks(saved);
}

}  // namespace
}  // namespace eng
