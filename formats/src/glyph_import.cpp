// Glyph import from installed fonts.
#include "kip/formats/glyph_import.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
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
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

ImportGlyphDialogRoutine& Dialog() {
  static ImportGlyphDialogRoutine routine;
  return routine;
}

// Contours as the reader walks them: each into a closed cubic path of its
// own, kept when it holds more than one point.
struct Builder {
  Obj list = nullptr;  // the collecting composite's path list
  Obj contour = nullptr;
  Fixed startX = 0, startY = 0, x = 0, y = 0;
};
void Move(Fixed x, Fixed y, void* v) {
  auto* b = static_cast<Builder*>(v);
  if (b->contour) ObjectFree(b->contour);  // a contour the reader never closed
  b->contour = NewCubicPath();
  Send<sel::SetClosed_t>(b->contour, true);
  Send<sel::Moveto_t>(b->contour, x, y);
  b->startX = b->x = x;
  b->startY = b->y = y;
}
void Line(Fixed x, Fixed y, void* v) {
  auto* b = static_cast<Builder*>(v);
  if (!b->contour) return;
  Send<sel::Lineto_t>(b->contour, x, y);
  b->x = x;
  b->y = y;
}
void Cubic(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, void* v) {
  auto* b = static_cast<Builder*>(v);
  if (!b->contour) return;
  Send<sel::Curveto_t>(b->contour, x1, y1, x2, y2, x3, y3);
  b->x = x3;
  b->y = y3;
}
void Close(void* v) {
  auto* b = static_cast<Builder*>(v);
  if (!b->contour) return;
  if (b->x != b->startX || b->y != b->startY) Send<sel::Lineto_t>(b->contour, b->startX, b->startY);
  Send<sel::Close_t>(b->contour);
  Obj contour = b->contour;
  b->contour = nullptr;
  if (Send<sel::GetPointCount_t>(contour) > 1) {
    Send<sel::MListInsLast_t>(b->list, contour);
  } else {
    ObjectFree(contour);
  }
}

// Cleans each contour up, last to first, dropping those left with fewer
// than two triples.
void DropDegenerateContours(Obj list) {
  for (int32_t i = MListSize(list) - 1; i >= 0; --i) {
    Obj contour = Send<sel::MListAt_t>(list, i);
    Send<sel::PathCleanup_t>(contour);
    if (Send<sel::PathCountTriples_t>(contour) < 2) Send<sel::MListDelIndex_t>(list, i);
  }
}

int32_t TripleCount(Obj comp) { return comp ? Send<sel::PathCountTriples_t>(comp) : 0; }

std::string NameOf(SfntGlyphReader* r, int32_t platform, int32_t encoding, int32_t language, int32_t id) {
  char buffer[260] = {};
  SfntReaderGetName(r, platform, encoding, language, id, sizeof buffer, buffer);
  return buffer;
}
constexpr int32_t kAny = 0x7FFF;

// The import's changes as one command: the outline (and the width) stored,
// the outline marked changed.
void StoreOutline(Obj character, Obj manager, Obj target, bool setWidth, Fixed width) {
  if (!manager) {
    if (setWidth) TagDictPutMReal(character, tag::width, 0, width);
    TagDictPutObj(character, tag::path, kTagTypeObj, target);
    return;
  }
  Obj cmd = NewCommand(kClass_TDictCmd, manager, 0);
  try {
    if (setWidth) Send<sel::TDCPutMReal_t>(cmd, character, tag::width, kTagTypeMReal, width);
    Send<sel::TDCPutObj_t>(cmd, character, tag::path, kTagTypeObj, target);
    Send<sel::TDCDictChanged_t>(cmd, character, tag::path);
  } catch (...) {
    ObjectFree(cmd);
    throw;
  }
  HeldRef hold(cmd);  // the history keeps its own reference; a failed perform frees it
  Send<sel::DMPerformCommand_t>(manager, cmd);
}

}  // namespace

void SetImportGlyphDialog(ImportGlyphDialogRoutine routine) { Dialog() = std::move(routine); }

bool FindInstalledFamily(const std::string& family, std::string* path, int32_t* index) {
  if (family.empty()) return false;
  // The face nearest to upright, regular weight and normal width; ties go
  // to the first file in path order, so the choice is stable.
  const InstalledFace* best = nullptr;
  double bestScore = 0;
  const std::vector<InstalledFace> faces = ListInstalledFaces(FC_FAMILY, family, true);
  for (const InstalledFace& face : faces) {
    const double score = 1000.0 * std::abs(face.slant - FC_SLANT_ROMAN) + std::abs(face.weight - FC_WEIGHT_REGULAR) +
                         std::abs(face.width - FC_WIDTH_NORMAL) / 10.0;
    if (!best || score < bestScore ||
        (score == bestScore && (face.file < best->file || (face.file == best->file && face.index < best->index)))) {
      best = &face;
      bestScore = score;
    }
  }
  if (!best) return false;
  *path = best->file;
  *index = best->index;
  return true;
}

std::string ImportNoticeText(const GlyphImportChoice& choice, const std::string& fontId, const std::string& notice) {
  return choice.userText + " %Name: " + choice.userName + " %Org: " + choice.organisation + " %Font: " + fontId +
         " %Notice: " + notice;
}

bool ImportGlyphFromInstalledFont(Obj character, bool replace, Obj manager, const GlyphImportChoice& choice) {
  // A code outside the basic plane would reach the reader as half a
  // surrogate pair.
  if (choice.code < 0 || choice.code > 0xFFFF || (choice.code >= 0xD800 && choice.code <= 0xDFFF)) {
    RaiseFailure(kFailOutOfRange, choice.code);
  }
  std::string path;
  int32_t index = 0;
  if (!FindInstalledFamily(choice.family, &path, &index)) {
    Alerts().AlertShow(kAlertStop, {}, "File of the imported font not found", nullptr, {});
    return false;
  }
  if (!Paths().PathAccessCheck(path, kPathRead)) RaiseFailure(kFailAccessDenied, 0);
  std::ifstream in(path, std::ios::binary);
  if (!in) RaiseFailure(kFailNoMemory, 0);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Obj font = TagDictGet(character, tag::font);
  const int32_t em = font ? TagDictGetLong(font, tag::em) : 0;
  if (em <= 0 || em > 32767) RaiseFailure(kFailUnknownFormat, em);
  SfntGlyphReader r;
  r.wantedMember = index;
  SfntReaderOpen(&r, bytes.data(), bytes.size(), nullptr, 0, em << 16, 0);
  Obj collected = nullptr;
  Builder b;
  bool imported = false;
  try {
    collected = ObjectRetain(NewCompPathObject());
    b.list = Send<sel::GetPathList_t>(collected);
    // A code without a glyph imports nothing (not the .notdef outline).
    if (SfntReaderCodeToGlyph(&r, choice.code) != 0) {
      SfntReaderWalkGlyph(&r, choice.code, SfntDrawRoutines{&Move, &Line, &Close, &Cubic, nullptr}, &b);
    }
    if (b.contour) {
      ObjectFree(b.contour);
      b.contour = nullptr;
    }
    DropDegenerateContours(b.list);
    if (TripleCount(collected) > 0) {
      Obj current = TagDictGet(character, tag::path);
      Obj target = replace || !current ? NewCompPathObject() : Send<sel::Clone_t>(current);
      HeldRef holdTarget(target);
      const bool setWidth = TripleCount(target) == 0;
      Fixed width = 0;
      if (setWidth) SfntReaderAdvance(&r, choice.code, &width);
      Send<sel::MListAppendList_t>(Send<sel::GetPathList_t>(target), b.list);
      StoreOutline(character, manager, target, setWidth, width);
      imported = true;
    }
    if (imported && font) {
      // The provenance: who imported from which font, and the font's notice.
      std::string fontId = NameOf(&r, 1, 0, 0, 3);
      if (fontId.empty()) fontId = NameOf(&r, kAny, kAny, kAny, 3);
      if (fontId.empty()) fontId = NameOf(&r, kAny, kAny, kAny, 4);
      std::string notice = NameOf(&r, 1, 0, 0, 0);
      if (notice.empty()) notice = NameOf(&r, kAny, kAny, kAny, 0);
      const std::string text = ImportNoticeText(choice, fontId, notice);
      Obj trail = nullptr;
      try {
        trail = SfntGetNoticeTrail(&r);
        HeldRef held(trail);
        FontAddNoticeTrail(font, trail, text.c_str());
      } catch (const Failure&) {
        // The notice is a courtesy: a failure adding it leaves the import.
      }
    }
  } catch (...) {
    if (b.contour) ObjectFree(b.contour);
    if (collected) ObjectRelease(collected);
    SfntReaderClose(&r);
    throw;
  }
  ObjectRelease(collected);
  SfntReaderClose(&r);
  return imported;
}

bool TrueTypeCharRead(Obj character, Obj documentManager, int32_t flag) {
  if (!Dialog()) RaiseFailure(kFailNotAvailable, 0);
  GlyphImportChoice choice;
  if (!Dialog()(&choice)) return false;
  return ImportGlyphFromInstalledFont(character, flag != 0, documentManager, choice);
}

}  // namespace kip
