// The generation options a font carries (owned by FONT).  The option block
// itself comes with the generation work; the font only owns, copies and
// deletes it.
#pragma once

namespace eng {

class EXPORTOPTIONS {
 public:
  virtual ~EXPORTOPTIONS() = default;
};

}  // namespace eng
