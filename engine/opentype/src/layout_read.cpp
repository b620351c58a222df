// Reading GPOS and GSUB into the layout model, classes, glyph naming,
// kerning from layout and the application of lookups to glyph runs.
#include "kip/engine/opentype/ot_data.h"

namespace eng {

int OT_DATA::ReadLookupList(uint32_t, FONT*) { Throw(kErrNotAvailable); }
int OT_DATA::ReadFeatureList(uint32_t) { Throw(kErrNotAvailable); }
int OT_DATA::ReadScriptList(uint32_t) { Throw(kErrNotAvailable); }
void OT_DATA::ReadLangSys(OT_LANGUAGE*, uint32_t) { Throw(kErrNotAvailable); }
int OT_DATA::ReadLayoutTable(int, FONT*) { Throw(kErrNotAvailable); }

void OT_DATA::RegisterClass(const OT_COVERAGE*, int) { Throw(kErrNotAvailable); }
void OT_DATA::MergeClasses() { Throw(kErrNotAvailable); }
void OT_DATA::NameSubstitutedGlyphs(FONT*, OT_PROGRESS) { Throw(kErrNotAvailable); }
void OT_DATA::ImportKerningFeatures(FONT*, AATKerningReader*, const DYNARRAY<int32_t>*) {
  Throw(kErrNotAvailable);
}
void OT_DATA::ApplyKernFeature(int, FONT*, AATKerningReader*, const DYNARRAY<int32_t>*) {
  Throw(kErrNotAvailable);
}
void OT_DATA::ApplyVkrnFeature(int, FONT*) { Throw(kErrNotAvailable); }
int OT_DATA::KernFeatureToFontKerning(FONT*, int) { Throw(kErrNotAvailable); }

void OT_LOOKUP::ApplySubstitution(const OT_COVERAGE&, OT_COVERAGE&, OT_DATA&, int) { Throw(kErrNotAvailable); }
int OT_LOOKUP::ApplyPositioning(const OT_COVERAGE&, OT_POSRECORD*, OT_DATA&, int) { Throw(kErrNotAvailable); }

int OT_COVERAGE::JoiningForm(int, int) const { Throw(kErrNotAvailable); }

}  // namespace eng
