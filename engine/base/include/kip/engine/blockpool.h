// BLOCKPOOL: an arena of fixed-size heap blocks for the many small records
// of one operation (overlap links and edges, recorded segments).  Requests
// are served in order from the newest block; nothing is returned on its
// own; FreeAll releases every block at once and leaves the pool usable.
//
// Contract:
//   - Alloc(n) answers n zero-filled bytes valid until FreeAll.  It throws
//     the int kErrPoolRequest (10002) when n exceeds Usable() (block size
//     minus 4: 4092 by default) and kErrPoolExhausted (10001) when a new
//     block cannot be had; either way the pool is left as it was.
//   - Requests start on 8-byte boundaries so that the records placed there
//     (with pointers and doubles) are aligned; a request that does not fit
//     behind the newest block's used bytes opens a new block, and the rest of
//     the old block is never handed out.
//   - Records placed in a pool never have their destructors run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace eng {

class BLOCKPOOL {
 public:
  static constexpr int kDefaultBlockSize = 4096;
  // Alignment of every request; records placed in pools must not need more.
  static constexpr uint32_t kAlign = 8;

  BLOCKPOOL() : BLOCKPOOL(kDefaultBlockSize) {}
  // Block sizes below 8 bytes are taken as 8.
  explicit BLOCKPOOL(int blockSize);
  ~BLOCKPOOL() { FreeAll(); }
  BLOCKPOOL(const BLOCKPOOL&) = delete;
  BLOCKPOOL& operator=(const BLOCKPOOL&) = delete;

  void* Alloc(uint32_t n);
  void FreeAll();

  int BlockCount() const { return blockCount_; }
  uint32_t Usable() const { return usable_; }
  // Bytes of the newest block handed out (the block size while none is open).
  uint32_t Used() const { return used_; }
  int BlockSize() const { return blockSize_; }

 private:
  // Each block: the link to the block allocated before it, then Usable()
  // bytes of requests.
  static constexpr size_t kLinkBytes = sizeof(void*);

  void Reset(uint32_t used);
  uint8_t* NewBlock();
  void FreeBlock(uint8_t* block);

  int32_t blockCount_ = 0;
  uint32_t usable_ = 0;
  uint8_t* head_ = nullptr;
  uint32_t used_ = 0;
  int32_t blockSize_ = kDefaultBlockSize;
};

}  // namespace eng
