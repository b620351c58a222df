// Test support: a transfer that hands the generation drivers a FONT the
// test owns.
#pragma once

#include "kip/engine/font/transfer.h"

namespace eng::testsupport {

class FontTransfer : public bv2kip_transfer {
 public:
  explicit FontTransfer(FONT* font) : font_(font) {}
  FONT* get_font() override { return font_; }

 private:
  FONT* font_;
};

}  // namespace eng::testsupport
