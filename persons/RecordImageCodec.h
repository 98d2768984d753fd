#pragma once
// Table-driven codec between a record's stored image (the leading bytes that
// person files and scene files keep, little-endian, at fixed offsets) and the
// C++ record. Each table row names a member, its offset in the image and its
// element kind. Bytes no row names stay in the record's `image` and are written
// back unchanged; pointers and buffers are members only and never stored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagecodec {

// U32 covers int32, uint32 and float (copied bit for bit); a Vec3 is three U32,
// a matrix sixteen. Track is the 56-byte motion track.
enum class Kind : uint8_t { U8, U16, U32, Track };

struct Field {
  uint32_t offset;  // in the stored image
  Kind kind;
  uint32_t count;     // elements
  size_t memberSize;  // sizeof the member, checked against kind x count
  void* (*at)(void* record);
  const char* name;
};

size_t ElementSize(Kind kind);
inline size_t FieldSize(const Field& f) { return ElementSize(f.kind) * f.count; }

// Lays `length` stored bytes that start at image offset `base` over the record:
// the bytes go into `image` (grown as needed) and every field they touch is
// decoded; a field only partly covered keeps its other bytes.
void Decode(const Field* fields, size_t fieldCount, void* record, std::vector<uint8_t>& image, const uint8_t* bytes,
            size_t length, size_t base);

// The stored bytes [base, base + length) of the record: the kept image (zeros
// past its end) with every named field written over it.
std::vector<uint8_t> Encode(const Field* fields, size_t fieldCount, const void* record,
                            const std::vector<uint8_t>& image, size_t base, size_t length);

// Checks a table: member sizes match the kinds, rows ascend without overlap and
// end within `imageSize`. Empty when sound, else the first problem.
std::string CheckTable(const Field* fields, size_t fieldCount, size_t imageSize);

}  // namespace imagecodec

// One table row: IMAGE_FIELD(Record, offset, kind, count, member).
#define IMAGE_FIELD(R, off, kind, count, member)                                                      \
  imagecodec::Field {                                                                                 \
    uint32_t(off), imagecodec::Kind::kind, uint32_t(count), sizeof(static_cast<R*>(nullptr)->member), \
        [](void* r) -> void* { return &static_cast<R*>(r)->member; }, #member                         \
  }
