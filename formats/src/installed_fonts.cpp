// Installed TrueType fonts, found by full name through fontconfig.
#include <fontconfig/fontconfig.h>

#include "kip/formats/truetype.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/stream.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace kip {

// Lists the installed fonts that fontconfig knows and opens one of them by its full name. A
// listing loads a fresh configuration, matches a pattern against it and copies the results into
// InstalledFace values before fontconfig's objects are destroyed. A lookup takes the first face of
// such a listing, and opening reads that face's file into a heap stream for TrueType::FontRead.
// The face index reaches the reader through the shared choose-font routine, which is swapped for
// the length of the read and then put back.
std::vector<InstalledFace> ListInstalledFaces(const std::string& key, const std::string& value, bool trueTypeOnly) {
  std::vector<InstalledFace> faces;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return faces;
  FcPattern* pattern = FcPatternCreate();
  // With an empty key the pattern carries no such condition, so the listing is not narrowed by
  // value.
  if (!key.empty()) FcPatternAddString(pattern, key.c_str(), reinterpret_cast<const FcChar8*>(value.c_str()));
  if (trueTypeOnly) FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FULLNAME, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  if (FcFontSet* set = FcFontList(config, pattern, objects)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FcChar8* text = nullptr;
      // The text belongs to the pattern, so it is copied into the face before the set is
      // destroyed; a font without a file name is skipped.
      if (FcPatternGetString(font, FC_FILE, 0, &text) != FcResultMatch || !text) continue;
      InstalledFace face;
      face.file = reinterpret_cast<const char*>(text);
      int number = 0;
      if (FcPatternGetInteger(font, FC_INDEX, 0, &number) == FcResultMatch) face.index = number;
      if (FcPatternGetString(font, FC_FULLNAME, 0, &text) == FcResultMatch && text) {
        face.fullName = reinterpret_cast<const char*>(text);
      }
      // A font can have several family names: n rises until fontconfig has no value at that place.
      for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &text) == FcResultMatch && text; ++n) {
        face.families.emplace_back(reinterpret_cast<const char*>(text));
      }
      if (FcPatternGetInteger(font, FC_WEIGHT, 0, &number) == FcResultMatch) face.weight = number;
      if (FcPatternGetInteger(font, FC_SLANT, 0, &number) == FcResultMatch) face.slant = number;
      if (FcPatternGetInteger(font, FC_WIDTH, 0, &number) == FcResultMatch) face.width = number;
      faces.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return faces;
}

bool FindInstalledFont(const std::string& fullName, std::string* path, int32_t* index) {
  // Several faces may share a full name; the first one listed wins. When none is found, path and
  // index are left untouched.
  const std::vector<InstalledFace> faces = ListInstalledFaces(FC_FULLNAME, fullName, false);
  if (faces.empty()) return false;
  *path = faces.front().file;
  *index = faces.front().index;
  return true;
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
  // The routine ignores the names offered and answers the index found above.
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
    // The routine is shared state, so it is put back before the failure travels on.
    SetChooseFontDialog(previous);
    ObjectRelease(heap);
    throw;
  }
  ObjectRelease(heap);
  return font;
}

}  // namespace kip
