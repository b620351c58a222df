// The table classes by kind.  No kind has a class of its own yet: every
// table is a plain TTF_TABLE that keeps its bytes and writes them back.
#include "kip/engine/truetype/table_factory.h"

#include <new>

#include "kip/engine/truetype/ttf.h"

namespace eng {

TTF_TABLE* NewTable(int32_t kind, uint32_t tag, TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset) {
  switch (kind) {
    default:
      return new (std::nothrow) TTF_TABLE(tag, owner, length, checksum, offset);
  }
}

}  // namespace eng
