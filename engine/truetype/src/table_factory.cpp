// The table classes by kind: a kind without a class gets a plain
// TTF_TABLE, which keeps the table's bytes and writes them back unchanged.
#include "kip/engine/truetype/table_factory.h"

#include <new>

#include "kip/engine/truetype/bitmaps.h"
#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/device_tables.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/kern.h"
#include "kip/engine/truetype/name.h"
#include "kip/engine/truetype/os2.h"
#include "kip/engine/truetype/post.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {
namespace {

// Has to name the same kinds as the switch in NewOutlineTable. A kind listed only here would get
// nullptr, which TTF::Init and TTF::ReadDirectory report as out of memory; a kind listed only
// there would never reach its class and would become a plain TTF_TABLE.
bool HasOutlineClass(int32_t kind) {
  switch (kind) {
    case kKindGlyf: case kKindLoca: case kKindHead: case kKindHhea: case kKindMaxp: case kKindHmtx:
    case kKindVhea: case kKindVmtx: case kKindLTSH: case kKindVDMX: case kKindHdmx: case kKindGasp:
    case kKindPCLT: case kKindFpgm: case kKindPrep: case kKindCvt:
      return true;
    default:
      return false;
  }
}

// The outline, metrics, device and hinting tables.
TTF_TABLE* NewOutlineTable(int32_t kind, TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset) {
  // No tag is passed to these constructors, since the class itself stands for the kind. The
  // nothrow form of new gives nullptr when memory runs out, so the callers test the pointer and
  // need no exception handling.
  switch (kind) {
    case kKindGlyf: return new (std::nothrow) glyfTABLE(owner, length, checksum, offset);
    case kKindLoca: return new (std::nothrow) locaTABLE(owner, length, checksum, offset);
    case kKindHead: return new (std::nothrow) headTABLE(owner, length, checksum, offset);
    case kKindHhea: return new (std::nothrow) hheaTABLE(owner, length, checksum, offset);
    case kKindMaxp: return new (std::nothrow) maxpTABLE(owner, length, checksum, offset);
    case kKindHmtx: return new (std::nothrow) hmtxTABLE(owner, length, checksum, offset);
    case kKindVhea: return new (std::nothrow) vheaTABLE(owner, length, checksum, offset);
    case kKindVmtx: return new (std::nothrow) vmtxTABLE(owner, length, checksum, offset);
    case kKindLTSH: return new (std::nothrow) ltshTABLE(owner, length, checksum, offset);
    case kKindVDMX: return new (std::nothrow) vdmxTABLE(owner, length, checksum, offset);
    case kKindHdmx: return new (std::nothrow) hdmxTABLE(owner, length, checksum, offset);
    case kKindGasp: return new (std::nothrow) gaspTABLE(owner, length, checksum, offset);
    case kKindPCLT: return new (std::nothrow) pcltTABLE(owner, length, checksum, offset);
    case kKindFpgm: return new (std::nothrow) fpgmTABLE(owner, length, checksum, offset);
    case kKindPrep: return new (std::nothrow) prepTABLE(owner, length, checksum, offset);
    case kKindCvt: return new (std::nothrow) cvtTABLE(owner, length, checksum, offset);
    default: return nullptr;
  }
}

// The character map, naming, glyph-name, OS/2 and kerning tables.
TTF_TABLE* NewNamingTable(int32_t kind, TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset) {
  switch (kind) {
    case kKindCmap: return new (std::nothrow) cmapTABLE(owner, length, checksum, offset);
    case kKindKern: return new (std::nothrow) kernTABLE(owner, length, checksum, offset);
    case kKindName: return new (std::nothrow) nameTABLE(owner, length, checksum, offset);
    case kKindOS2: return new (std::nothrow) OS2TABLE(owner, length, checksum, offset);
    case kKindPost: return new (std::nothrow) postTABLE(owner, length, checksum, offset);
    default: return nullptr;
  }
}

// The embedded bitmap tables ('bloc' and 'bdat' arrive as EBLC and EBDT).
TTF_TABLE* NewBitmapTable(int32_t kind, TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset) {
  // A 'bdat' table reaches this switch as kKindEBDT, because TTF::ReadDirectory maps the kind
  // before it asks for a table. kKindBdat and kKindBloc themselves have no case here.
  switch (kind) {
    case kKindEBLC: return new (std::nothrow) eblcTABLE(owner, length, checksum, offset);
    case kKindEBDT: return new (std::nothrow) ebdtTABLE(owner, length, checksum, offset);
    case kKindEBSC: return new (std::nothrow) ebscTABLE(owner, length, checksum, offset);
    default: return nullptr;
  }
}

// Must match the cases of NewBitmapTable, for the same reason as the outline pair above.
bool HasBitmapClass(int32_t kind) { return kind == kKindEBLC || kind == kKindEBDT || kind == kKindEBSC; }

// Must match the cases of NewNamingTable; a new naming class needs an entry in both places.
bool HasNamingClass(int32_t kind) {
  return kind == kKindCmap || kind == kKindKern || kind == kKindName || kind == kKindOS2 || kind == kKindPost;
}

}  // namespace

// Picks the class for a table and returns it unattached: the caller adds it to the font, or
// deletes it when adding fails. The length, checksum and offset are those of the directory entry,
// or zeros for a table made from nothing.
TTF_TABLE* NewTable(int32_t kind, uint32_t tag, TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset) {
  // With kLoadRawTables set on the owner, even a kind with a class becomes a plain TTF_TABLE.
  // Without an owner there are no flags to consult and the class is used.
  const bool raw = owner != nullptr && (owner->loadFlags & TTF::kLoadRawTables) != 0;
  if (!raw && HasOutlineClass(kind)) return NewOutlineTable(kind, owner, length, checksum, offset);
  if (!raw && HasNamingClass(kind)) return NewNamingTable(kind, owner, length, checksum, offset);
  if (!raw && HasBitmapClass(kind)) return NewBitmapTable(kind, owner, length, checksum, offset);
  // Kinds without a class and kind -1 end here. The tag is passed on because nothing else would
  // identify the table: 'GPOS' arrives from the directory as kind -1 and can then be found only by
  // its tag.
  return new (std::nothrow) TTF_TABLE(tag, owner, length, checksum, offset);
}

}  // namespace eng
