#pragma once
// A stream of bits. Fields follow one another with no alignment padding: bit i
// of the stream is bit (7 - i % 8) of byte i / 8, so a byte written at an odd
// bit position straddles two bytes, high bits first. Multi-byte numbers are
// written from their little-endian bytes. Every read is checked against the
// bits written: a read past the end fails, returns false and leaves the target
// and the read position unchanged.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Network/NetTypes.h"

class BitStream {
 public:
  BitStream() = default;
  // A stream over existing bytes for reading. With copyData false the bytes are
  // not copied and must outlive the stream; writing then makes a copy first.
  BitStream(const unsigned char* data, unsigned int lengthInBytes, bool copyData);

  BitStream(const BitStream&) = delete;
  BitStream& operator=(const BitStream&) = delete;

  void Reset();
  void ResetReadPointer() { readOffset_ = 0; }

  // Writes numberOfBitsToWrite bits from input. With rightAlignedBits a final
  // partial byte takes the low-order bits of its input byte, otherwise the high ones.
  void WriteBits(const unsigned char* input, int numberOfBitsToWrite, bool rightAlignedBits = true);
  // Reads into output (whole bytes are cleared first); a final partial byte lands
  // in the low-order bits with alignBitsToRight, else in the high ones.
  bool ReadBits(unsigned char* output, int numberOfBitsToRead, bool alignBitsToRight = true);

  void Write0();
  void Write1();
  // One bit.
  void Write(bool b) { b ? Write1() : Write0(); }
  bool Read(bool& b);

  // Numbers: their bytes in little-endian order.
  template <typename T>
  std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>> Write(T value) {
    unsigned char b[sizeof(T)];
    ToLittleEndian(value, b);
    // On a byte boundary with room in the stream's own bytes: stored as they are.
    if ((bitsUsed_ & 7) == 0 && data_ != nullptr && data_ == owned_.data() &&
        owned_.size() * 8 >= size_t(bitsUsed_) + sizeof(T) * 8) {
      std::memcpy(owned_.data() + (bitsUsed_ >> 3), b, sizeof(T));
      bitsUsed_ += unsigned(sizeof(T) * 8);
      return;
    }
    WriteBits(b, int(sizeof(T) * 8), true);
  }
  template <typename T>
  std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, bool> Read(T& value) {
    unsigned char b[sizeof(T)];
    if ((readOffset_ & 7) == 0 && GetNumberOfUnreadBits() >= sizeof(T) * 8) {
      std::memcpy(b, data_ + (readOffset_ >> 3), sizeof(T));
      readOffset_ += unsigned(sizeof(T) * 8);
    } else if (!ReadBits(b, int(sizeof(T) * 8), true)) {
      return false;
    }
    FromLittleEndian(b, value);
    return true;
  }

  // A network identifier: the owner's address and port first in peer-to-peer mode,
  // then the 16-bit local identifier.
  void Write(const NetworkID& id);
  bool Read(NetworkID& id);

  // Appends the first numberOfBits bits of another stream.
  void Write(const BitStream& other, unsigned int numberOfBits);

  bool IgnoreBits(unsigned int numberOfBits);
  bool IgnoreBytes(unsigned int numberOfBytes) { return IgnoreBits(numberOfBytes * 8); }

  unsigned int GetNumberOfBitsUsed() const { return bitsUsed_; }
  unsigned int GetWriteOffset() const { return bitsUsed_; }
  unsigned int GetNumberOfBytesUsed() const { return (bitsUsed_ + 7) / 8; }
  unsigned int GetReadOffset() const { return readOffset_; }
  void SetReadOffset(unsigned int offset) { readOffset_ = offset > bitsUsed_ ? bitsUsed_ : offset; }
  unsigned int GetNumberOfUnreadBits() const { return bitsUsed_ - readOffset_; }
  const unsigned char* GetData() const { return data_; }

 private:
  template <typename T>
  static void ToLittleEndian(T value, unsigned char* out) {
    std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                            std::conditional_t<sizeof(T) == 4, int32_t, int64_t>, T>>
        u;
    static_assert(sizeof(u) == sizeof(T), "size");
    std::memcpy(&u, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = (unsigned char)(u >> (8 * i));
  }
  template <typename T>
  static void FromLittleEndian(const unsigned char* in, T& value) {
    std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                            std::conditional_t<sizeof(T) == 4, int32_t, int64_t>, T>>
        u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= decltype(u)(in[i]) << (8 * i);
    std::memcpy(&value, &u, sizeof(T));
  }
  void MakeWritable(unsigned int extraBits);

  std::vector<unsigned char> owned_;
  const unsigned char* data_ = nullptr;  // owned_.data() or borrowed bytes
  unsigned int bitsUsed_ = 0;
  unsigned int readOffset_ = 0;
};
