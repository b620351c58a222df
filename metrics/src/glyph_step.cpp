// One Undo step for in-place changes of many glyphs.
#include "kip/metrics/glyph_step.h"

#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

bool SameBox(const FixRect& a, const FixRect& b) {
  return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top;
}

}  // namespace

GlyphChangeStep::GlyphChangeStep(Obj font) {
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars) return;
  std::vector<Obj> all;
  Send<sel::LODictForAll_t>(
      chars, [](int32_t, Obj ch, intptr_t arg, Obj) { if (ch) reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
      reinterpret_cast<intptr_t>(&all), false);
  before_.reserve(all.size());
  try {
    FailFrame frame;
    for (Obj g : all) {
      Before b{ObjectRetain(g), nullptr, TagDictGetMReal(g, tag::width), {}};
      before_.push_back(b);
      CharGetBBox(g, &before_.back().box);
      if (Obj path = TagDictGet(g, tag::path)) before_.back().outline = ObjectRetain(Send<sel::Clone_t>(path));
    }
  } catch (const Failure&) {
    for (Before& b : before_) {
      ObjectRelease(b.outline);
      ObjectRelease(b.glyph);
    }
    before_.clear();
    throw;
  }
}

GlyphChangeStep::~GlyphChangeStep() {
  for (Before& b : before_) {
    ObjectRelease(b.outline);
    ObjectRelease(b.glyph);
  }
}

int32_t GlyphChangeStep::Record(Obj manager, uint16_t number) {
  if (!manager || before_.empty()) return 0;
  Obj step = NewCommand(kClass_MultiCommand, manager, number);
  HeldRef hold(step);
  // The glyphs go in dictionary commands of up to kGlyphsPerPart glyphs
  // each (a command holds at most 32,767 records), so a part puts all its
  // values back before it announces them.
  constexpr int32_t kGlyphsPerPart = 4096;
  Obj part = nullptr;
  int32_t inPart = 0, glyphs = 0;
  for (Before& b : before_) {
    Obj g = b.glyph;
    const bool widthChanged = TagDictGetMReal(g, tag::width) != b.width;
    FixRect now;
    CharGetBBox(g, &now);
    const bool outlineChanged = b.outline && TagDictGet(g, tag::path) && !SameBox(now, b.box);
    if (!widthChanged && !outlineChanged) continue;
    if (!part || inPart == kGlyphsPerPart) {
      part = NewCommand(kClass_TDictCmd, manager, number);
      Send<sel::AddCommand_t>(step, part);
      inPart = 0;
    }
    // The records hold the values from before: the change is made, and the
    // first exchange (Undo) puts them back.
    if (outlineChanged) {
      Send<sel::TDCPutObj_t>(part, g, tag::path, 0, b.outline);
      Send<sel::TDCDictChanged_t>(part, g, tag::path);
    }
    if (widthChanged) {
      Send<sel::TDCPutMReal_t>(part, g, tag::width, 0, b.width);
      Send<sel::TDCDictChanged_t>(part, g, tag::width);
    }
    ++inPart;
    ++glyphs;
  }
  if (glyphs > 0) DocManRecordFontStep(manager, step);
  for (Before& b : before_) {
    ObjectRelease(b.outline);
    ObjectRelease(b.glyph);
  }
  before_.clear();
  return glyphs;
}

}  // namespace kip
