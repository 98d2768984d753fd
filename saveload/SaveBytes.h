#pragma once
// Little-endian byte images of the saved-game files written field by field.
// The same field list drives writing (ByteWriter) and reading (ByteReader), so
// a record restores exactly the fields it saved.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "Platform/D3DXMath.h"

class ByteWriter {
 public:
  std::vector<uint8_t> bytes;

  void raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void u32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes.insert(bytes.end(), b, b + 4);
  }
  template <class T>
  void field(const T& v) {
    if constexpr (std::is_base_of_v<D3DXVECTOR3, T>) {
      field(v.x), field(v.y), field(v.z);
    } else if constexpr (std::is_array_v<T>) {
      raw(&v, sizeof v);  // byte and text arrays as stored
    } else if constexpr (sizeof(T) == 1) {
      bytes.push_back(uint8_t(v));
    } else {
      static_assert(sizeof(T) == 4, "4-byte fields");
      uint32_t u;
      std::memcpy(&u, &v, 4);
      u32(u);
    }
  }
  // Pads the record that began at `start` to `size` bytes; false when its
  // fields took more.
  bool padTo(size_t start, size_t size) {
    if (bytes.size() - start > size) return false;
    zeros(size - (bytes.size() - start));
    return true;
  }
};

// Reads past the end fail the reader (ok() false) and give zeros.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t left() const { return size_ - at_; }
  void fail() { ok_ = false; }
  const uint8_t* take(size_t n) {
    if (!ok_ || n > left()) return ok_ = false, nullptr;
    const uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }
  void raw(void* out, size_t n) {
    const uint8_t* p = take(n);
    if (p) std::memcpy(out, p, n);
    else std::memset(out, 0, n);
  }
  uint32_t u32() {
    const uint8_t* p = take(4);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
  }
  // A size field that must hold `expected`; fails the reader otherwise.
  bool expect(uint32_t expected) {
    if (u32() != expected) ok_ = false;
    return ok_;
  }
  // A sub-reader over the next `n` bytes (a fixed-size record).
  ByteReader record(size_t n) {
    const uint8_t* p = take(n);
    return p ? ByteReader(p, n) : ByteReader(nullptr, 0);
  }
  template <class T>
  void field(T& v) {
    if constexpr (std::is_base_of_v<D3DXVECTOR3, T>) {
      field(v.x), field(v.y), field(v.z);
    } else if constexpr (std::is_array_v<T>) {
      raw(&v, sizeof v);
    } else if constexpr (sizeof(T) == 1) {
      const uint8_t* p = take(1);
      v = p ? T(*p) : T{};
    } else {
      static_assert(sizeof(T) == 4, "4-byte fields");
      const uint32_t u = u32();
      std::memcpy(&v, &u, 4);
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};
