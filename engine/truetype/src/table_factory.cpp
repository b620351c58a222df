// The table classes by kind.  A kind without a class of its own gets a
// plain TTF_TABLE that keeps its bytes and writes them back.
#include "kip/engine/truetype/table_factory.h"

#include <new>

#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/kern.h"
#include "kip/engine/truetype/name.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/post.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {

TTF_TABLE* NewTable(int32_t kind, uint32_t tag, TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset) {
  switch (kind) {
    case kKindCmap:
      return new (std::nothrow) cmapTABLE(owner, length, checksum, offset);
    case kKindKern:
      return new (std::nothrow) kernTABLE(owner, length, checksum, offset);
    case kKindName:
      return new (std::nothrow) nameTABLE(owner, length, checksum, offset);
    case kKindOS2:
      return new (std::nothrow) OS2TABLE(owner, length, checksum, offset);
    case kKindPost:
      return new (std::nothrow) postTABLE(owner, length, checksum, offset);
    default:
      return new (std::nothrow) TTF_TABLE(tag, owner, length, checksum, offset);
  }
}

}  // namespace eng
