/*
 * Packs fields bit by bit into a growing byte buffer and reads them back in the same order. Writes
 * append at bitsUsed_ and reads advance readOffset_, so the two positions move independently.
 * data_ points at the stream's own vector or at borrowed bytes, and MakeWritable turns the second
 * case into the first before a write. WriteBits and ReadBits copy bytes directly when position and
 * length are both multiples of 8 and shift bits otherwise; the other overloads build on them.
 */
#include "Network/BitStream.h"

#include <algorithm>

BitStream::BitStream(const unsigned char* data, unsigned int lengthInBytes, bool copyData) {
  // The whole buffer counts as written, padding included: 17 bits sent as 3 bytes give 24 readable
  // bits.
  bitsUsed_ = lengthInBytes * 8;
  if (copyData) {
    owned_.assign(data, data + lengthInBytes);
    data_ = owned_.data();
  } else {
    data_ = data;
  }
}

void BitStream::Reset() {
  owned_.clear();
  data_ = nullptr;
  bitsUsed_ = 0;
  readOffset_ = 0;
}

void BitStream::MakeWritable(unsigned int extraBits) {
  size_t needBytes = (size_t(bitsUsed_) + extraBits + 7) / 8;
  if (data_ != owned_.data() && data_ != nullptr) {
    // Borrowed bytes: take a copy before the first write.
    std::vector<unsigned char> copy(data_, data_ + GetNumberOfBytesUsed());
    owned_.swap(copy);
  }
  // Room for a typical message at once, then doubling; the bytes past the
  // written bits stay zero.
  if (owned_.size() < needBytes) owned_.resize(std::max<size_t>({needBytes, owned_.size() * 2, 64}), 0);
  // The resize may have moved the vector, so data_ is taken again; pointers from an earlier
  // GetData() may no longer hold.
  data_ = owned_.data();
}

void BitStream::WriteBits(const unsigned char* input, int numberOfBitsToWrite, bool rightAlignedBits) {
  if (numberOfBitsToWrite <= 0) return;
  if ((bitsUsed_ & 7) == 0 && (numberOfBitsToWrite & 7) == 0 && data_ == owned_.data() &&
      owned_.size() * 8 >= size_t(bitsUsed_) + unsigned(numberOfBitsToWrite)) {
    std::memcpy(owned_.data() + (bitsUsed_ >> 3), input, size_t(numberOfBitsToWrite >> 3));
    bitsUsed_ += unsigned(numberOfBitsToWrite);
    return;
  }
  MakeWritable(unsigned(numberOfBitsToWrite));
  unsigned char* out = owned_.data();
  if ((bitsUsed_ & 7) == 0 && (numberOfBitsToWrite & 7) == 0) {
    // Whole bytes on a byte boundary: as they are.
    std::memcpy(out + (bitsUsed_ >> 3), input, size_t(numberOfBitsToWrite >> 3));
    bitsUsed_ += unsigned(numberOfBitsToWrite);
    return;
  }
  int n = numberOfBitsToWrite;
  while (n > 0) {
    unsigned int take = n >= 8 ? 8 : unsigned(n);
    unsigned char b = *input++;
    if (take < 8) {
      // Moves the value's bits to the top, where the code below expects them: 3 bits holding 5
      // turn from 00000101 into 10100000.
      if (rightAlignedBits) b = (unsigned char)(b << (8 - take));
      else b &= (unsigned char)(0xFF << (8 - take));
    }
    unsigned int offset = bitsUsed_ & 7;
    unsigned int index = bitsUsed_ >> 3;
    if (offset == 0) {
      out[index] = b;
    } else {
      // Keeps the offset bits already there and fills the rest. At offset 3 a full byte puts 5
      // bits here and its last 3 at the top of the next byte.
      out[index] = (unsigned char)((out[index] & (0xFF << (8 - offset))) | (b >> offset));
      if (8 - offset < take) out[index + 1] = (unsigned char)(b << (8 - offset));
    }
    bitsUsed_ += take;
    n -= int(take);
  }
}

bool BitStream::ReadBits(unsigned char* output, int numberOfBitsToRead, bool alignBitsToRight) {
  if (numberOfBitsToRead <= 0) return numberOfBitsToRead == 0;
  if (unsigned(numberOfBitsToRead) > GetNumberOfUnreadBits()) return false;
  if ((readOffset_ & 7) == 0 && (numberOfBitsToRead & 7) == 0) {
    std::memcpy(output, data_ + (readOffset_ >> 3), size_t(numberOfBitsToRead >> 3));
    readOffset_ += unsigned(numberOfBitsToRead);
    return true;
  }
  int n = numberOfBitsToRead;
  while (n > 0) {
    unsigned int take = n >= 8 ? 8 : unsigned(n);
    unsigned int offset = readOffset_ & 7;
    unsigned int index = readOffset_ >> 3;
    unsigned char b = (unsigned char)(data_[index] << offset);
    // The next byte is touched just when the field reaches into it: 3 bits at offset 5 end with
    // this byte, which may be the last one.
    if (offset != 0 && 8 - offset < take) b |= (unsigned char)(data_[index + 1] >> (8 - offset));
    if (take < 8) {
      b &= (unsigned char)(0xFF << (8 - take));
      if (alignBitsToRight) b = (unsigned char)(b >> (8 - take));
    }
    *output++ = b;
    readOffset_ += take;
    n -= int(take);
  }
  return true;
}

void BitStream::Write0() {
  unsigned char z = 0;
  WriteBits(&z, 1, true);
}

void BitStream::Write1() {
  unsigned char o = 1;
  WriteBits(&o, 1, true);
}

bool BitStream::Read(bool& b) {
  unsigned char v;
  if (!ReadBits(&v, 1, true)) return false;
  b = v != 0;
  return true;
}

void BitStream::Write(const NetworkID& id) {
  // The mode is not in the stream, so writer and reader must have the same setting or the fields
  // shift.
  if (NetworkID::IsPeerToPeerMode()) {
    Write(id.systemAddress.binaryAddress);
    Write(id.systemAddress.port);
  }
  Write(id.localSystemAddress);
}

bool BitStream::Read(NetworkID& id) {
  // The parts are read one by one, and a later failure would leave the position between them
  // without this rollback.
  unsigned int start = readOffset_;
  NetworkID v;
  if (NetworkID::IsPeerToPeerMode()) {
    if (!Read(v.systemAddress.binaryAddress) || !Read(v.systemAddress.port)) {
      readOffset_ = start;
      return false;
    }
  }
  if (!Read(v.localSystemAddress)) {
    readOffset_ = start;
    return false;
  }
  id = v;
  return true;
}

void BitStream::Write(const BitStream& other, unsigned int numberOfBits) {
  if (numberOfBits > other.bitsUsed_) numberOfBits = other.bitsUsed_;
  if (numberOfBits == 0) return;
  if ((bitsUsed_ & 7) == 0) {
    // Aligned: whole bytes first, then the last partial byte (its high bits).
    unsigned int whole = numberOfBits / 8;
    MakeWritable(numberOfBits);
    if (whole) std::memcpy(owned_.data() + bitsUsed_ / 8, other.data_, whole);
    bitsUsed_ += whole * 8;
    // The tail sits in the high bits of the source byte: for 19 bits, two bytes are copied and the
    // top 3 bits of the third follow.
    if (numberOfBits & 7) WriteBits(other.data_ + whole, int(numberOfBits & 7), false);
    return;
  }
  unsigned int whole = numberOfBits / 8;
  WriteBits(other.data_, int(whole * 8), true);
  if (numberOfBits & 7) WriteBits(other.data_ + whole, int(numberOfBits & 7), false);
}

bool BitStream::IgnoreBits(unsigned int numberOfBits) {
  if (numberOfBits > GetNumberOfUnreadBits()) return false;
  readOffset_ += numberOfBits;
  return true;
}
