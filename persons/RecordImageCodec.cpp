// The record image codec.
#include "persons/RecordImageCodec.h"

#include <algorithm>
#include <cstring>

#include "Platform/LittleEndian.h"
#include "persons/Person.h"

namespace imagecodec {

namespace {

// The stored form of a motion track: its fields in order, naturally aligned.
void EncodeTrack(const MotionTrack& t, uint8_t* p) {
  // Clears the gaps that alignment leaves (bytes 17 to 19, 29 to 31, 42 to 43 and 53 to 55), so
  // they are stored as zeros.
  std::memset(p, 0, MOTION_TRACK_SIZE);
  auto f32 = [](uint8_t* at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    le::store_u32(at, u);
  };
  le::store_u32(p + 0, t.motion);
  le::store_u32(p + 4, t.prevMotion);
  f32(p + 8, t.frame);
  f32(p + 12, t.lastFrame);
  p[16] = t.blending;
  f32(p + 20, t.blendFrom);
  f32(p + 24, t.blendTo);
  p[28] = t.blendOnChange;
  f32(p + 32, t.blendFraction);
  f32(p + 36, t.blendRate);
  p[40] = t.fading;
  p[41] = t.fadeRunning;
  f32(p + 44, t.fadeFraction);
  f32(p + 48, t.fadeRate);
  p[52] = t.endState;
}

// Mirrors EncodeTrack offset for offset: a change to one must be made in both, or stored tracks
// read back wrong. The gap bytes are ignored.
void DecodeTrack(const uint8_t* p, MotionTrack& t) {
  auto f32 = [](const uint8_t* at) {
    uint32_t u = le::load_u32(at);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  };
  t.motion = le::load_u32(p + 0);
  t.prevMotion = le::load_u32(p + 4);
  t.frame = f32(p + 8);
  t.lastFrame = f32(p + 12);
  t.blending = p[16];
  t.blendFrom = f32(p + 20);
  t.blendTo = f32(p + 24);
  t.blendOnChange = p[28];
  t.blendFraction = f32(p + 32);
  t.blendRate = f32(p + 36);
  t.fading = p[40];
  t.fadeRunning = p[41];
  t.fadeFraction = f32(p + 44);
  t.fadeRate = f32(p + 48);
  t.endState = p[52];
}

// Writes the whole field, so `out` must hold FieldSize(f) bytes. Wider elements are read as native
// values and stored little-endian, which gives the same bytes on any host: a U16 of 0x1234 becomes
// 34 12.
void EncodeField(const Field& f, const void* record, uint8_t* out) {
  const uint8_t* m = static_cast<const uint8_t*>(f.at(const_cast<void*>(record)));
  for (uint32_t i = 0; i < f.count; ++i) {
    switch (f.kind) {
      case Kind::U8: out[i] = m[i]; break;
      case Kind::U16: {
        uint16_t v;
        std::memcpy(&v, m + 2 * i, 2);
        le::store_u16(out + 2 * i, v);
        break;
      }
      case Kind::U32: {
        uint32_t v;
        std::memcpy(&v, m + 4 * i, 4);
        le::store_u32(out + 4 * i, v);
        break;
      }
      case Kind::Track: EncodeTrack(reinterpret_cast<const MotionTrack*>(m)[i], out + MOTION_TRACK_SIZE * i); break;
    }
  }
}

// Reads the whole field from `in`, so a caller with only part of it must fill in the rest first,
// as Decode does.
void DecodeField(const Field& f, void* record, const uint8_t* in) {
  uint8_t* m = static_cast<uint8_t*>(f.at(record));
  for (uint32_t i = 0; i < f.count; ++i) {
    switch (f.kind) {
      case Kind::U8: m[i] = in[i]; break;
      case Kind::U16: {
        const uint16_t v = le::load_u16(in + 2 * i);
        std::memcpy(m + 2 * i, &v, 2);
        break;
      }
      case Kind::U32: {
        const uint32_t v = le::load_u32(in + 4 * i);
        std::memcpy(m + 4 * i, &v, 4);
        break;
      }
      case Kind::Track: DecodeTrack(in + MOTION_TRACK_SIZE * i, reinterpret_cast<MotionTrack*>(m)[i]); break;
    }
  }
}

}  // namespace

size_t ElementSize(Kind kind) {
  switch (kind) {
    case Kind::U8: return 1;
    case Kind::U16: return 2;
    case Kind::U32: return 4;
    case Kind::Track: return MOTION_TRACK_SIZE;
  }
  return 0;
}

// Each touched field is encoded from the record into scratch, patched with the new bytes and
// decoded back, so its uncovered bytes come from the record's present value and not from the
// image. `bytes` must not point into `image`, since the resize can move that storage.
void Decode(const Field* fields, size_t fieldCount, void* record, std::vector<uint8_t>& image, const uint8_t* bytes,
            size_t length, size_t base) {
  if (length == 0) return;
  if (image.size() < base + length) image.resize(base + length, 0);
  std::memcpy(image.data() + base, bytes, length);
  const size_t end = base + length;
  std::vector<uint8_t> scratch;
  for (size_t i = 0; i < fieldCount; ++i) {
    const Field& f = fields[i];
    const size_t lo = f.offset, size = FieldSize(f), hi = lo + size;
    if (hi <= base || lo >= end) continue;
    scratch.assign(size, 0);
    EncodeField(f, record, scratch.data());
    const size_t from = std::max(lo, base), to = std::min(hi, end);
    // A field at 8 to 12 and four bytes at base 10 give from 10 and to 12: the first two incoming
    // bytes replace scratch bytes 2 and 3.
    std::memcpy(scratch.data() + (from - lo), bytes + (from - base), to - from);
    DecodeField(f, record, scratch.data());
  }
}

std::vector<uint8_t> Encode(const Field* fields, size_t fieldCount, const void* record,
                            const std::vector<uint8_t>& image, size_t base, size_t length) {
  std::vector<uint8_t> out(length, 0);
  // The test on base keeps the unsigned subtraction from wrapping. With an image of 100 bytes,
  // base 90 and length 20, ten bytes are copied and the last ten stay zero.
  if (base < image.size()) std::memcpy(out.data(), image.data() + base, std::min(length, image.size() - base));
  const size_t end = base + length;
  std::vector<uint8_t> scratch;
  for (size_t i = 0; i < fieldCount; ++i) {
    const Field& f = fields[i];
    const size_t lo = f.offset, size = FieldSize(f), hi = lo + size;
    if (hi <= base || lo >= end) continue;
    scratch.assign(size, 0);
    EncodeField(f, record, scratch.data());
    const size_t from = std::max(lo, base), to = std::min(hi, end);
    std::memcpy(out.data() + (from - base), scratch.data() + (from - lo), to - from);
  }
  return out;
}

// Comparing each row with the end of the one before is enough, because accepted ends never go
// back. Gaps pass: after a row ending at 12, offset 11 fails, 12 passes, and 16 leaves bytes 12 to
// 15 to the image alone.
std::string CheckTable(const Field* fields, size_t fieldCount, size_t imageSize) {
  size_t previousEnd = 0;
  for (size_t i = 0; i < fieldCount; ++i) {
    const Field& f = fields[i];
    const size_t size = FieldSize(f);
    // On a mismatch the field coders would run past the member or leave part of it out.
    if (f.memberSize != size)
      return std::string(f.name) + ": member holds " + std::to_string(f.memberSize) + " bytes, the image " +
             std::to_string(size);
    if (f.offset < previousEnd) return std::string(f.name) + " overlaps the row before it";
    previousEnd = f.offset + size;
    if (previousEnd > imageSize) return std::string(f.name) + " ends past the image";
  }
  return {};
}

}  // namespace imagecodec
