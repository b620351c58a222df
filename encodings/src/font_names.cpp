// Font names and automatic font information.
#include "kip/encodings/font_names.h"

#include "kip/runtime/failure.h"

namespace kip {

void FontInfoApplyAuto(Obj) { RaiseFailure(10009, 0); }
std::string FontGetBaseFileName(Obj) { RaiseFailure(10009, 0); }
std::string MakeFontFileName(const std::string&, int32_t, int32_t) { RaiseFailure(10009, 0); }

}  // namespace kip
