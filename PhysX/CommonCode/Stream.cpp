/*
 * Carries cooked mesh data through memory: typed stores append raw bytes in native order to a
 * growing block, and typed reads take them back in the same order and sizes. Neither side stores
 * type marks or lengths.
 */
#include "PhysX/CommonCode/Stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

MemoryWriteBuffer::~MemoryWriteBuffer() { std::free(data); }

NxStream& MemoryWriteBuffer::storeByte(NxU8 b) { return storeBuffer(&b, sizeof b); }
NxStream& MemoryWriteBuffer::storeWord(NxU16 w) { return storeBuffer(&w, sizeof w); }
NxStream& MemoryWriteBuffer::storeDword(NxU32 d) { return storeBuffer(&d, sizeof d); }
NxStream& MemoryWriteBuffer::storeFloat(NxF32 f) { return storeBuffer(&f, sizeof f); }
NxStream& MemoryWriteBuffer::storeDouble(NxF64 f) { return storeBuffer(&f, sizeof f); }

NxStream& MemoryWriteBuffer::storeBuffer(const void* buffer, NxU32 size) {
  if (!size || !buffer) return *this;
  const uint64_t needed = uint64_t(currentSize) + size;
  if (needed + 4096 > 0xFFFFFFFFull) return *this;  // a cooked mesh never gets this large
  // The spare 4096 bytes save reallocations: a first store of 4 bytes allocates 4100, and the next
  // 4096 bytes fit without another block.
  if (maxSize < needed) {
    NxU32 grown = NxU32(needed + 4096);
    auto* block = static_cast<NxU8*>(std::malloc(grown));
    if (!block) return *this;
    if (currentSize) std::memcpy(block, data, currentSize);
    std::free(data);
    data = block;
    maxSize = grown;
  }
  std::memcpy(data + currentSize, buffer, size);
  currentSize += size;
  return *this;
}

// Failure sticks: after one read too long, each later one fails too, even if its bytes would fit.
// Zeroing dest gives the typed readers a defined value.
bool MemoryReadBuffer::take(void* dest, NxU32 n) const {
  if (failed_ || (NxU32)(end_ - buffer_) < n) {
    failed_ = true;
    std::memset(dest, 0, n);
    return false;
  }
  std::memcpy(dest, buffer_, n);
  buffer_ += n;
  return true;
}

NxU8 MemoryReadBuffer::readByte() const { NxU8 v; take(&v, sizeof v); return v; }
NxU16 MemoryReadBuffer::readWord() const { NxU16 v; take(&v, sizeof v); return v; }
NxU32 MemoryReadBuffer::readDword() const { NxU32 v; take(&v, sizeof v); return v; }
NxF32 MemoryReadBuffer::readFloat() const { NxF32 v; take(&v, sizeof v); return v; }
NxF64 MemoryReadBuffer::readDouble() const { NxF64 v; take(&v, sizeof v); return v; }

// Unlike take, this leaves dest untouched on failure, so the caller has to check failed() before
// using it.
void MemoryReadBuffer::readBuffer(void* dest, NxU32 size) const {
  if (failed_ || (NxU32)(end_ - buffer_) < size) {
    failed_ = true;
    return;  // nothing copied past the end
  }
  std::memcpy(dest, buffer_, size);
  buffer_ += size;
}
