// Installed TrueType fonts, found by full name through fontconfig.
#include <fontconfig/fontconfig.h>

#include "kip/formats/truetype.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/stream.h"

#include <fstream>
#include <iterator>

namespace kip {

bool FindInstalledFont(const std::string& fullName, std::string* path, int32_t* index) {
  // A configuration of its own, destroyed after the look-up: nothing of
  // fontconfig stays alive between look-ups.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FULLNAME, reinterpret_cast<const FcChar8*>(fullName.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FULLNAME, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  bool found = false;
  if (set) {
    for (int i = 0; i < set->nfont && !found; ++i) {
      FcChar8* file = nullptr;
      int at = 0;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &at);
      *path = reinterpret_cast<const char*>(file);
      *index = at;
      found = true;
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return found;
}

Obj OpenInstalledTrueType(const std::string& fullName) {
  std::string path;
  int32_t index = 0;
  if (!FindInstalledFont(fullName, &path, &index)) RaiseFailure(kFailFileNotFound, 0);
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFailure(kFailAccessDenied, 0);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Obj font = nullptr;
  const ChooseFontRoutine previous = GetChooseFontDialog();
  const ChooseFontRoutine member = [index](const std::vector<std::string>&) { return index; };
  try {
    auto n = static_cast<int32_t>(bytes.size());
    if (n > 0) StreamWrite(heap, &n, bytes.data());
    Send<sel::MStreamSetPosition_t>(heap, 0);
    // The member fontconfig named is the one read.
    SetChooseFontDialog(member);
    font = TrueType::FontRead(heap);
    SetChooseFontDialog(previous);
  } catch (...) {
    SetChooseFontDialog(previous);
    ObjectRelease(heap);
    throw;
  }
  ObjectRelease(heap);
  return font;
}

}  // namespace kip
