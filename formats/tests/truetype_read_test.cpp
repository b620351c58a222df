// TrueType::FontRead and FMStreamRead on fixture fonts made by
// tests/support/make_tt_fixtures.py (fontTools), and on damaged copies of
// real fonts.
#include "kip/formats/truetype.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/tag_dict.h"
#include "truetype_fixture.h"

namespace kip::testing {
namespace {
TEST_F(FormatsTest, Placeholder) {}
}  // namespace
}  // namespace kip::testing
