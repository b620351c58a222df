// Writing the metrics companions of a generated Type 1 font.
#include "kip/engine/postscript/metrics_companions.h"

#include <string>

#include "kip/engine/font/font.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/font/mmdesign.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/postscript/metrics_writers.h"
#include "metrics_files.h"

namespace eng {
namespace {

// The folder keeps its trailing slash so that folder plus base is again a usable path:
// "a/b.c/font.pfb" gives "a/b.c/" and "font". The dot is searched in the name alone, so dots in
// folders don't count, and a leading dot is part of the name.
void SplitPath(const std::string& path, std::string* folder, std::string* base) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const size_t dot = name.rfind('.');
  *base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int GenerateMetricsCompanions(FONT* font, const char* path, uint32_t flags, int master,
                              const EngineMessageSink& sink) {
  // The high 16 bits choose the companions. INF is opt-out, so with none of these bits set a font
  // of one master still gets its INF.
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
  const std::string stem = folder + base;
  bool failed = false;
  int last = -1;
  // A failure is remembered but doesn't stop the later files. Without one, the caller gets the
  // result of the last file tried, so an earlier "nothing" can be hidden by a later success.
  auto run = [&](int result, const std::string& file) {
    if (result == kMetricsFailed) {
      failed = true;
      if (sink) sink("metrics companions", kMessageError, file + " could not be written");
    } else if (result == kMetricsNothing && sink) {
      sink("metrics companions", kMessageWarning, file + " not written: no glyph has a code");
    }
    last = result;
  };
  // A single instance can have up to three files; a font kept as multiple master gets exactly one,
  // AMM or MMM.
  if ((companions & kCompanionSingleMaster) != 0 || font->MasterCount() < 2) {
    // Names held in std::string: no length limit.
    const FONTINFO& fi = font->info;
    std::string nameA =
        metrics_files::FirstSet({fi.menuName, fi.familyName, fi.preferredFamily, fi.fontName}, "Untitled");
    std::string nameB = metrics_files::FirstSet({fi.fontName, fi.familyName, fi.preferredFamily}, "Untitled");
    BLENDVECTOR blend(font->MasterCount());
    // A negative master means the font's current blend, whose instance name is built from the base
    // names; otherwise the chosen master gets full weight and the names stay plain.
    if (master < 0) {
      blend = font->info.blend;
      if (font->MasterCount() > 1 && font->design != nullptr) {
        nameA = font->design->InstanceName(nameA.c_str(), blend, "_");
        nameB = font->design->InstanceName(nameB.c_str(), blend, "_");
      }
    } else {
      blend.SelectMaster(master);
    }
    // The names are set on a separate record after it is filled, since filling it later would
    // replace them. The font's own info keeps its names.
    FONTINFO info;
    info.FillFromFont(font, &blend, 0);
    AssignString(&info.menuName, nameA.c_str());
    AssignString(&info.fontName, nameB.c_str());
    const uint32_t option = flags & 0xFFFF;
    if ((companions & kCompanionAfm) != 0) run(WriteAFM(&info, (stem + ".afm").c_str(), option), stem + ".afm");
    if ((companions & kCompanionNoInf) == 0) run(WriteINF(&info, (stem + ".inf").c_str(), option), stem + ".inf");
    if ((companions & kCompanionPfm) != 0)
      run(WritePFM(&info, (stem + ".pfm").c_str(), option, font, sink), stem + ".pfm");
  } else if ((flags & kWriterAmfm) != 0) {
    run(WriteAmfmFile(font, (stem + ".amm").c_str(), flags), stem + ".amm");
  } else {
    run(WriteMMM(font, (stem + ".mmm").c_str(), flags, sink), stem + ".mmm");
  }
  return failed ? kMetricsFailed : last;
}

}  // namespace eng
