// The block arena of the overlap removal and the cubic fitter.
#include "kip/engine/blockpool.h"

#include <cstring>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

namespace eng {

// Hands out pieces of memory from a linked list of equal blocks that are released together by
// FreeAll. Alloc cuts from the newest block, and a piece that does not fit starts a new one. used_
// begins at the block size, beyond usable_, so the first request gets a block.
BLOCKPOOL::BLOCKPOOL(int blockSize) {
  blockSize_ = blockSize < 8 ? 8 : blockSize;
  usable_ = static_cast<uint32_t>(blockSize_) - 4;
  Reset(static_cast<uint32_t>(blockSize_));
}

void BLOCKPOOL::Reset(uint32_t used) {
  blockCount_ = 0;
  head_ = nullptr;
  used_ = used;
}

uint8_t* BLOCKPOOL::NewBlock() {
  uint8_t* block = static_cast<uint8_t*>(MemCalloc(1, kLinkBytes + usable_));
  if (block == nullptr) Throw(kErrPoolExhausted);
  ++blockCount_;
  return block;
}

void BLOCKPOOL::FreeBlock(uint8_t* block) {
  if (block == nullptr) return;
  MemFree(block);
  --blockCount_;
}

void* BLOCKPOOL::Alloc(uint32_t n) {
  if (n > usable_) Throw(kErrPoolRequest);
  uint64_t start = (static_cast<uint64_t>(used_) + kAlign - 1) / kAlign * kAlign;
  // Testing start > usable_ first keeps the unsigned difference usable_ - start from wrapping.
  if (head_ == nullptr || start > usable_ || n > usable_ - start) {
    uint8_t* block = NewBlock();
    std::memcpy(block, &head_, sizeof head_);
    head_ = block;
    start = 0;
  }
  used_ = static_cast<uint32_t>(start) + n;
  return head_ + kLinkBytes + start;
}

void BLOCKPOOL::FreeAll() {
  while (head_ != nullptr) {
    uint8_t* next;
    std::memcpy(&next, head_, sizeof next);
    FreeBlock(head_);
    head_ = next;
  }
  used_ = static_cast<uint32_t>(blockSize_);
}

}  // namespace eng
