#pragma once
// Field-by-field readers and writers for file records. Records are little-endian
// with fixed sizes; nothing is ever read straight into a struct.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace le {

inline uint16_t load_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t load_u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// The largest record size a section of records of `own` bytes may declare
// (a newer writer may add fields): the record rounded up to whole 4 KiB, and
// never less than 4 KiB. Whatever its count, a section declaring more is
// refused, so that no reader allocates a record image of the declared size.
inline size_t record_size_limit(size_t own) { return own <= 4096 ? 4096 : (own + 4095) / 4096 * 4096; }

inline void store_u16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void store_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// Reads fields from a byte range. Every read is bounds-checked: a read past the
// end fails, returns zero and leaves the reader failed (ok() == false).
class Reader {
 public:
  Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit Reader(const std::vector<uint8_t>& v) : Reader(v.data(), v.size()) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  bool seek(size_t pos) {
    if (pos > size_) return ok_ = false;
    pos_ = pos;
    return true;
  }
  bool skip(size_t n) { return need(n) ? (pos_ += n, true) : false; }

  uint8_t u8() { return need(1) ? p_[pos_++] : 0; }
  int8_t i8() { return int8_t(u8()); }
  uint16_t u16() { if (!need(2)) return 0; uint16_t v = load_u16(p_ + pos_); pos_ += 2; return v; }
  int16_t i16() { return int16_t(u16()); }
  uint32_t u32() { if (!need(4)) return 0; uint32_t v = load_u32(p_ + pos_); pos_ += 4; return v; }
  int32_t i32() { return int32_t(u32()); }
  float f32() { uint32_t b = u32(); float f; std::memcpy(&f, &b, 4); return f; }
  // Three floats x, y, z into any vector with those members.
  template <class V>
  void vec3(V& v) { v.x = f32(); v.y = f32(); v.z = f32(); }
  bool bytes(void* out, size_t n) {
    if (!need(n)) { if (n) std::memset(out, 0, n); return false; }
    if (n) std::memcpy(out, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  // A fixed-size text field; the result stops at the first NUL or the field's end.
  std::string text(size_t field) {
    std::string s;
    if (!need(field)) return s;
    const char* c = reinterpret_cast<const char*>(p_ + pos_);
    s.assign(c, strnlen(c, field));
    pos_ += field;
    return s;
  }

 private:
  bool need(size_t n) {
    if (!ok_ || n > size_ - pos_) { ok_ = false; return false; }
    return true;
  }
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends fields to a growing byte buffer.
class Writer {
 public:
  std::vector<uint8_t>& data() { return buf_; }
  const std::vector<uint8_t>& data() const { return buf_; }
  size_t size() const { return buf_.size(); }

  void u8(uint8_t v) { buf_.push_back(v); }
  void i8(int8_t v) { u8(uint8_t(v)); }
  void u16(uint16_t v) { uint8_t b[2]; store_u16(b, v); raw(b, 2); }
  void i16(int16_t v) { u16(uint16_t(v)); }
  void u32(uint32_t v) { uint8_t b[4]; store_u32(b, v); raw(b, 4); }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void f32(float f) { uint32_t b; std::memcpy(&b, &f, 4); u32(b); }
  template <class V>
  void vec3(const V& v) { f32(v.x); f32(v.y); f32(v.z); }
  void raw(const void* p, size_t n) {
    const uint8_t* c = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), c, c + n);
  }
  // A fixed-size text field, NUL-padded; a longer text is cut so that the field
  // always ends with a NUL.
  void text(const std::string& s, size_t field) {
    size_t n = field ? std::min(s.size(), field - 1) : 0;
    raw(s.data(), n);
    buf_.insert(buf_.end(), field - n, 0);
  }
  void zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  // Overwrites a 32-bit field written earlier (sizes and offsets known later).
  void patch_u32(size_t at, uint32_t v) { store_u32(buf_.data() + at, v); }

 private:
  std::vector<uint8_t> buf_;
};

// Stream helpers for FILE*: each returns false on a short read or write.
inline bool read_u32(FILE* f, uint32_t& v) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  v = load_u32(b);
  return true;
}
inline bool write_u32(FILE* f, uint32_t v) {
  uint8_t b[4];
  store_u32(b, v);
  return std::fwrite(b, 1, 4, f) == 4;
}
inline bool read_f32(FILE* f, float& v) {
  uint32_t b;
  if (!read_u32(f, b)) return false;
  std::memcpy(&v, &b, 4);
  return true;
}
inline bool write_f32(FILE* f, float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return write_u32(f, b);
}

// Reads a whole file; false when it cannot be opened or read, or when it is no
// regular file (a folder, a device, a pipe) or larger than `maxBytes`.
inline bool read_file(const std::string& path, std::vector<uint8_t>& out,
                      uint64_t maxBytes = 256ull * 1024 * 1024) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxBytes) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return false;
  }
  out.reserve(size_t(st.st_size));
  uint8_t buf[65536];
  size_t n;
  bool good = true;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out.size() + n > maxBytes) {
      good = false;
      break;
    }
    out.insert(out.end(), buf, buf + n);
  }
  good = good && !std::ferror(f);
  std::fclose(f);
  if (!good) out.clear();
  return good;
}

}  // namespace le
