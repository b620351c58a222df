// Explicit instances of the array templates for the element types the
// engine's own code uses, so that every member compiles for them.
#include "kip/engine/array.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/points.h"

namespace eng {

template class DYNARRAY<int32_t>;
template class DYNARRAY<int16_t>;
template class DYNARRAY<SPOINT>;
template class DYNARRAY<IPOINT>;
template class DYNARRAY<char*>;

template class ARRAY<int>;
template class SORTEDARRAY<int>;
template class ARRAY<unsigned char[256]>;

}  // namespace eng
