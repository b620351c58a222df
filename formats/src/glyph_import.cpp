// Glyph import from installed fonts.
#include "kip/formats/glyph_import.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "kip/formats/format_stubs.h"
#include "kip/formats/sfnt_glyph_reader.h"
#include "kip/formats/truetype.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/font_info.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

ImportGlyphDialogRoutine& Dialog() {
  static ImportGlyphDialogRoutine routine;
  return routine;
}

struct Builder {
  Obj outline = nullptr;
  Obj contour = nullptr;
};
void Move(Fixed x, Fixed y, void* v) {
  auto* b = static_cast<Builder*>(v);
  b->contour = NewCubicPath();
  CompPathAppend(b->outline, b->contour);
  Send<sel::Moveto_t>(b->contour, x, y);
}
void Line(Fixed x, Fixed y, void* v) { Send<sel::Lineto_t>(static_cast<Builder*>(v)->contour, x, y); }
void Cubic(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, void* v) {
  Send<sel::Curveto_t>(static_cast<Builder*>(v)->contour, x1, y1, x2, y2, x3, y3);
}
void Close(void* v) { Send<sel::Close_t>(static_cast<Builder*>(v)->contour); }

}  // namespace

void SetImportGlyphDialog(ImportGlyphDialogRoutine routine) { Dialog() = std::move(routine); }

bool ImportInstalledGlyph(Obj character, const std::string& fullName, int32_t code, bool setWidth) {
  std::string path;
  int32_t index = 0;
  if (!FindInstalledFont(fullName, &path, &index)) RaiseFailure(kFailFileNotFound, 0);
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFailure(kFailAccessDenied, 0);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Obj font = TagDictGet(character, tag::font);
  const int32_t em = font ? TagDictGetLong(font, tag::em) : 0;
  if (em <= 0 || em > 32767) RaiseFailure(kFailUnknownFormat, em);
  SfntGlyphReader r;
  r.wantedName = fullName;
  SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, em << 16, 0);
  bool found = false;
  try {
    Obj outline = TagDictGet(character, tag::path);
    if (!outline) RaiseFailure(kFailUnknownFormat, 0);
    Builder b{outline, nullptr};
    const SfntDrawRoutines routines{&Move, &Line, &Close, &Cubic, nullptr};
    // A code without a glyph imports nothing (not the .notdef outline).
    found = SfntReaderCodeToGlyph(&r, code) != 0 && SfntReaderWalkGlyph(&r, code, routines, &b);
    if (found && setWidth) {
      Fixed width = 0;
      SfntReaderAdvance(&r, code, &width);
      TagDictPutMReal(character, tag::width, 0, width);
    }
    if (found && font) {
      if (Obj trail = SfntGetNoticeTrail(&r)) {
        HeldRef held(trail);
        FontAddNoticeTrail(font, trail, nullptr);
      }
    }
  } catch (...) {
    SfntReaderClose(&r);
    throw;
  }
  SfntReaderClose(&r);
  return found;
}

bool TrueTypeCharRead(Obj character, Obj, int32_t) {
  if (!Dialog()) RaiseFailure(kFailNotAvailable, 0);
  GlyphImportChoice choice;
  if (!Dialog()(&choice)) return false;
  return ImportInstalledGlyph(character, choice.fullName, choice.code, choice.setWidth);
}

}  // namespace kip
