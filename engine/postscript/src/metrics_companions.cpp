// Writing the metrics companions of a generated Type 1 font.
#include "kip/engine/postscript/metrics_companions.h"

#include <initializer_list>
#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/mmdesign.h"

namespace eng {
namespace {

MetricsFileHooks& Hooks() {
  static MetricsFileHooks hooks;
  return hooks;
}

void SplitPath(const std::string& path, std::string* folder, std::string* base) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const size_t dot = name.rfind('.');
  *base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

const char* FirstSet(std::initializer_list<const char*> texts) {
  for (const char* t : texts) {
    if (t != nullptr && t[0] != '\0') return t;
  }
  return "Untitled";
}

void SetText(char** field, const std::string& text) {
  delete[] *field;
  *field = new char[text.size() + 1];
  text.copy(*field, text.size());
  (*field)[text.size()] = '\0';
}

}  // namespace

MetricsFileHooks InstallMetricsFileHooks(const MetricsFileHooks& hooks) {
  const MetricsFileHooks previous = Hooks();
  Hooks() = hooks;
  return previous;
}

MetricsFileHooks InstalledMetricsFileHooks() { return Hooks(); }

int GenerateMetricsCompanions(FONT* font, const char* path, uint32_t flags, int master) {
  const uint32_t companions = flags >> 16;
  // Nothing asked: neither AFM nor PFM, and no INF.
  if (font == nullptr || ((companions & (kCompanionPfm | kCompanionAfm)) == 0 && (companions & kCompanionNoInf) != 0))
    return -1;
  const std::string target = path != nullptr && path[0] != '\0' ? path
                             : font->sourcePath != nullptr    ? font->sourcePath
                                                              : "";
  if (target.empty()) return -1;
  std::string folder, base;
  SplitPath(target, &folder, &base);
  const MetricsFileHooks hooks = Hooks();
  const uint32_t writerFlags = flags;
  if ((companions & kCompanionSingleMaster) != 0 || font->MasterCount() < 2) {
    // Names held in std::string: no length limit.
    std::string nameA = FirstSet({font->info.familyName, font->info.fontName});
    std::string nameB = FirstSet({font->info.fontName, font->info.familyName});
    BLENDVECTOR blend(font->MasterCount());
    if (master < 0) {
      blend = font->info.blend;
      if (font->MasterCount() > 1 && font->design != nullptr) {
        nameA = font->design->InstanceName(nameA.c_str(), blend, "_");
        nameB = font->design->InstanceName(nameB.c_str(), blend, "_");
      }
    } else {
      blend.SelectMaster(master);
    }
    FONTINFO info;
    info.FillFromFont(font, &blend, 0);
    SetText(&info.familyName, nameA);
    SetText(&info.fontName, nameB);
    int result = -1;
    const std::string stem = folder + base;
    if ((companions & kCompanionAfm) != 0)
      result = hooks.writeAfm != nullptr ? hooks.writeAfm(&info, (stem + ".afm").c_str(), writerFlags) : -1;
    if ((companions & kCompanionNoInf) == 0)
      result = hooks.writeInf != nullptr ? hooks.writeInf(&info, (stem + ".inf").c_str(), writerFlags) : -1;
    if ((companions & kCompanionPfm) != 0)
      result = hooks.writePfm != nullptr ? hooks.writePfm(&info, (stem + ".pfm").c_str(), writerFlags, font) : -1;
    return result;
  }
  if ((flags & kWriterAmfm) != 0) return WriteAmfmFile(font, (folder + base + ".amm").c_str(), flags);
  return hooks.writeMmm != nullptr ? hooks.writeMmm(font, (folder + base + ".mmm").c_str(), flags) : -1;
}

}  // namespace eng
