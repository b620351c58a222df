// Reads arbitrary bytes as a metrics equivalence file and as a kerning
// equivalence file, by the table dialogs' readers and by the row windows'
// older-form reader.  Every row read holds UTF-8 texts and known flags; the
// rows store into a document; a second read leaves nothing behind.
#include <cstdint>
#include <string_view>

#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalence_row_windows.h"
#include "kip/metrics/equivalences.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/model/glyph_text.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "support/check.h"

namespace {

using namespace kip;
using fuzzing::Check;

// Puts the same bytes through the equivalence readers twice and compares the number of live
// objects after each pass. Setup installs the classes and glyph hooks once, before any document
// exists; ReadOnce then builds a fresh document, reads, checks and stores the rows, and releases
// what it made, so the second pass must add no live objects.
bool Setup() {
  FailFrame frame;
  InstallModelClasses();
  InstallEquivalences();
  SetGlyphFontHooks(ModelGlyphFontHooks());
  return true;
}

void ReadOnce(std::string_view bytes) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  for (int32_t c = 32; c < 127; ++c) FontGetChar(font, c, nullptr, 1);
  MetricsEquivalence::DataSource metrics;
  KerningEquivalence::DataSource kerning;
  const CaughtFailure a = CatchFailure([&] { MetricsEquivalence::ReadBytes(bytes, &metrics, font); });
  const CaughtFailure b = CatchFailure([&] { KerningEquivalence::ReadBytes(bytes, &kerning, font); });
  Check(!a.failed && !b.failed);
  for (int i = 0; i < metrics.RowCount(); ++i) {
    Check(IsValidUtf8Text(metrics.GetBaseText(i)) && IsValidUtf8Text(metrics.GetMemberText(i)));
    // Clearing the permitted bits must leave zero, so a single unknown flag bit trips the check.
    Check((static_cast<uint32_t>(metrics.GetFlags(i)) & ~static_cast<uint32_t>(kMEFileFlagsMask)) == 0);
  }
  for (int i = 0; i < kerning.RowCount(); ++i)
    for (bool side : {true, false}) {
      Check(IsValidUtf8Text(kerning.GetText(i, side)));
      Check((kerning.GetFlags(i, side) & ~static_cast<int32_t>(kMELinkAll)) == 0);
    }
  const CaughtFailure c = CatchFailure([&] {
    MetricsEquivalence::StoreRows(font, metrics);
    KerningEquivalence::StoreRows(font, kerning);
  });
  // Reading must accept any input, but storing may refuse it with this one code. CatchFailure
  // returns the failure as a value, so control still reaches the release of doc.
  Check(!c.failed || c.code == kFailTooManyEquivalences);
  // The row windows' reader: parallel lists, known flags, no unknown glyph.
  for (int kind : {0, 1}) {
    // Lists 0 and 1 form one pair and lists 2 and 3 the other: equivalences first, then their
    // texts, matched by index.
    Obj lists[4] = {NewEquivalenceList(), Send<sel::NewMList_t>(kClass_MListExt), NewEquivalenceList(),
                    Send<sel::NewMList_t>(kClass_MListExt)};
    for (Obj l : lists) ObjectRetain(l);
    const CaughtFailure d =
        CatchFailure([&] { ReadRowEquBytes(std::string(bytes), font, kind, lists[0], lists[1], lists[2], lists[3]); });
    Check(!d.failed);
    for (int l : {0, 2}) {
      Check(MListSize(lists[l]) == MListSize(lists[l + 1]));
      for (int32_t i = 0; i < MListSize(lists[l]); ++i) {
        Obj item = MListAt(lists[l], i);
        Check((static_cast<uint32_t>(MEFlags(item)) & ~static_cast<uint32_t>(kMEFileFlagsMask)) == 0);
        Check(!MEContainsChar(item, 0xFFFF));
        Check(IsValidUtf8Text(MStrText(MListAt(lists[l + 1], i))));
      }
    }
    for (Obj l : lists) MListFreeWithItems(l);
  }
  ObjectRelease(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer runs Setup on the first call only, ahead of the frame below, so Setup
  // opens its own.
  static const bool ready = Setup();
  (void)ready;
  if (size > (1u << 18)) return 0;
  FailFrame frame;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadOnce(bytes);
  // Counted after the first pass, not before it, so objects created once and kept do not look like
  // leaks; only a change during the second pass fails.
  const size_t live = ObjectLiveCount();
  ReadOnce(bytes);
  Check(ObjectLiveCount() == live);
  return 0;
}
