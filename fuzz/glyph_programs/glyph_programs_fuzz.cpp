// Feeds arbitrary bytes to the TrueType program generator.  Byte 0 gives
// the options, byte 1 the number n of CVT entries (the next 2n bytes, big-
// endian), then 7 bytes the CVT group bounds B1..B7, byte m the number of
// stem hints (5 bytes each: type, edge 1, edge 2 in font units), and the
// rest is a 'glyf' entry.  A simple glyph read from it is instructed with
// those hints, the font's zones and the CVT; the font and control-value
// programs are made from the same state.  Every program must read back
// from its stream form unchanged, and no program may exceed 65,535 bytes.
// The rest of the input is also read as a program's stream form.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/model/clusters.h"
#include "kip/model/glyph_forms.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/tt_instructions.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/serialize.h"
#include "support/check.h"
#include "support/heap_input.h"

namespace {

using namespace kip;

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint8_t u8() { return at < n ? p[at++] : 0; }
  int16_t i16() {
    const int hi = u8();
    return static_cast<int16_t>(hi << 8 | u8());
  }
};

// One font with zones and one character whose hint lists each run fills.
struct Model {
  Obj doc = nullptr;
  Obj font = nullptr;
  Obj character = nullptr;
};
Model& TheModel() {
  static Model m = [] {
    Model r;
    FailFrame frame;
    r.doc = ObjectRetain(NewDocumentWithNewFont());
    r.font = TagDictGet(r.doc, tag::font);
    bool created = false;
    r.character = FontGetChar(r.font, 65, &created, 1);
    Obj hints = NewCharHintObject();
    TagDictPutObj(r.character, tag::hints, kTagPutAdopt, hints);
    for (int t = 0; t < 4; ++t) Send<sel::GetHintOfType_t>(hints, t, 0);
    Obj zones = TagDictGet(r.font, tag::yZones);
    for (BlueZoneRecord z : {BlueZoneRecord{kZoneBaseline, -2 << 16, 0}, BlueZoneRecord{kZoneAbove, 65 << 16, 67 << 16},
                             BlueZoneRecord{kZoneBelow, -28 << 16, -26 << 16}}) {
      ZoneListAdd(zones, &z);
    }
    for (int v : {10, 11, 12, 30}) FontClusterAdd(r.font, v << 16, kStatVStem);
    return r;
  }();
  return m;
}

void CheckProgram(Obj program) {
  if (!program) return;
  const std::vector<uint8_t> bytes = GlyphInstructionsBytes(program);
  fuzzing::Check(bytes.size() <= static_cast<size_t>(kMaxProgramBytes));
  Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
  Send<sel::WriteObject_t>(program, heap);
  Send<sel::MStreamSetPosition_t>(heap, 0);
  Obj back = ObjectRetain(Send<sel::ReadObject_t>(kClass_GlyphInstructions, heap, nullptr));
  fuzzing::Check(GlyphInstructionsBytes(back) == bytes);
  ObjectRelease(back);
  ObjectRelease(heap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (InstallModelClasses(), true);
  (void)installed;
  if (size > (1u << 16)) return 0;
  EmScaleSetPair(125 << 16, 1000 << 16);
  Model& model = TheModel();
  FailFrame frame;
  const size_t live = ObjectLiveCount();
  {
    Reader in{data, size};
    TrueTypeState state;
    state.font = model.font;
    state.options = in.u8();
    const int n = in.u8();
    for (int i = 0; i < n; ++i) state.cvt.push_back(static_cast<uint16_t>(in.i16()));
    for (int g = 1; g < 8; ++g) state.cvtBounds[g] = static_cast<int16_t>(in.u8());
    // The character's lists, emptied for this run (changing the tag itself
    // would post facts that outlive the run).
    Obj hints = CharGetHints(model.character);
    for (int t = 0; t < 4; ++t) {
      Obj list = CharHintList(hints, t);
      ArrayRemoveRange(list, 0, HintListCount(list));
    }
    Send<sel::SetCharHintFlags_t>(hints, static_cast<uint16_t>(state.options >> 4));
    const int m = in.u8() % 16;
    for (int k = 0; k < m; ++k) {
      const int type = in.u8() % 4;
      const Fixed e1 = EmScaleFromUser(in.i16() << 16), e2 = EmScaleFromUser(in.i16() << 16);
      Obj list = Send<sel::GetHintOfType_t>(hints, type, 0);
      if (type < 2) {
        AddStem(list, nullptr, 0, StemRecord{static_cast<uint16_t>(type == 0 ? kHintVertical : kHintHorizontal), e1, e2});
      } else {
        AddSerif(list, nullptr, 0,
                 SerifRecord{static_cast<uint16_t>(type == 2 ? kHintVertical : kHintHorizontal), e1, e2, e1 - (1 << 16),
                             e2 + (1 << 16)});
      }
    }
    Obj heap = ObjectRetain(fuzzing::HeapWith(data + in.at, size - in.at));
    state.entryEnd = static_cast<int32_t>(size - in.at);
    Obj glyph = nullptr;
    const CaughtFailure read = CatchFailure([&] { glyph = ObjectRetain(ReadGlyphEntry(heap, &state)); });
    fuzzing::Check(!read.failed || read.code == kFailShortInput || read.code == kFailEndOfInput);
    if (glyph) {
      Obj p = InstructGlyph(glyph, model.character, &state);
      if (p) ObjectRetain(p);
      CheckProgram(p);
      ObjectRelease(p);
      ObjectRelease(glyph);
    }
    for (Obj p : {FontProgram(&state), PreProgram(&state)}) {
      if (!p) continue;
      ObjectRetain(p);
      CheckProgram(p);
      ObjectRelease(p);
    }
    // The rest as a program's stream form: refused only as short input.
    Send<sel::MStreamSetPosition_t>(heap, 0);
    Obj stored = nullptr;
    const CaughtFailure f =
        CatchFailure([&] { stored = ObjectRetain(Send<sel::ReadObject_t>(kClass_GlyphInstructions, heap, nullptr)); });
    fuzzing::Check(!f.failed || f.code == kFailShortInput || f.code == kFailEndOfInput);
    if (stored) ObjectRelease(stored);
    ObjectRelease(heap);
  }
  fuzzing::Check(ObjectLiveCount() == live);
  return 0;
}
