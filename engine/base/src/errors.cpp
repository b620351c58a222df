#include "kip/engine/errors.h"

namespace eng {

void Throw(int code) { throw code; }

}  // namespace eng
