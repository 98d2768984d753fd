#pragma once
// Memory streams for mesh cooking: a growing write buffer, and a read buffer over
// memory it does not own.
#include "PhysX/Nx/NxPhysics.h"

class MemoryWriteBuffer : public NxStream {
 public:
  MemoryWriteBuffer() = default;
  ~MemoryWriteBuffer() override;
  MemoryWriteBuffer(const MemoryWriteBuffer&) = delete;
  MemoryWriteBuffer& operator=(const MemoryWriteBuffer&) = delete;

  // A write buffer is not read back: every read answers 0.
  NxU8 readByte() const override { return 0; }
  NxU16 readWord() const override { return 0; }
  NxU32 readDword() const override { return 0; }
  NxF32 readFloat() const override { return 0; }
  NxF64 readDouble() const override { return 0; }
  void readBuffer(void*, NxU32) const override {}

  NxStream& storeByte(NxU8 b) override;
  NxStream& storeWord(NxU16 w) override;
  NxStream& storeDword(NxU32 d) override;
  NxStream& storeFloat(NxF32 f) override;
  NxStream& storeDouble(NxF64 f) override;
  // Grows the block to size + n + 4096 bytes when n more bytes do not fit.
  NxStream& storeBuffer(const void* buffer, NxU32 size) override;

  NxU32 currentSize = 0;
  NxU32 maxSize = 0;
  NxU8* data = nullptr;
};

// Reads from a block of the given length. A read past the end copies nothing,
// answers 0 and marks the buffer failed.
class MemoryReadBuffer : public NxStream {
 public:
  MemoryReadBuffer(const NxU8* data, NxU32 length) : buffer_(data), end_(data + length) {}
  ~MemoryReadBuffer() override = default;

  NxU8 readByte() const override;
  NxU16 readWord() const override;
  NxU32 readDword() const override;
  NxF32 readFloat() const override;
  NxF64 readDouble() const override;
  void readBuffer(void* dest, NxU32 size) const override;

  NxStream& storeByte(NxU8) override { return *this; }
  NxStream& storeWord(NxU16) override { return *this; }
  NxStream& storeDword(NxU32) override { return *this; }
  NxStream& storeFloat(NxF32) override { return *this; }
  NxStream& storeDouble(NxF64) override { return *this; }
  NxStream& storeBuffer(const void*, NxU32) override { return *this; }

  bool failed() const { return failed_; }
  bool readFailed() const override { return failed_; }
  NxU32 remaining() const { return (NxU32)(end_ - buffer_); }

 private:
  bool take(void* dest, NxU32 n) const;
  mutable const NxU8* buffer_;
  const NxU8* end_;
  mutable bool failed_ = false;
};
