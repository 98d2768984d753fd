#pragma once
// Hand-made files for the content tools: ".anm" animation files written byte
// by byte in the layout the game reads, and small 24-bit BMP images.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/LittleEndian.h"

namespace toolfix {

struct Segment {
  uint32_t index;  // 0 .. 2047
  float first, last, third;
  uint8_t enabled;
};

struct Track {
  std::string name, secondName;      // second name stored after a NUL of the first
  std::vector<int32_t> pos, rot;     // per frame
};

// Per-frame arrays hold values made from the frame number, so that a frame can
// be followed through a compaction: A = f, B = 1000 + f, C = 100 + f,
// D = 200 + f, E = -f.
struct Anm {
  uint32_t recordSize = 44;  // S; bytes past 44 are filled with 0xEE
  uint32_t frames = 0;
  std::vector<std::array<float, 4>> rot;
  std::vector<std::array<float, 3>> pos;
  std::vector<Segment> segments;
  std::vector<Track> tracks;
  std::vector<std::string> texts;  // per frame; empty: no text (stored with its NUL)
  uint8_t gapByte = 0x5A;          // fills the 256 bytes between motions 511 and 512
};

inline void WriteSegments(le::Writer& w, const Anm& a, uint32_t from, uint32_t count) {
  for (uint32_t i = from; i < from + count; ++i) {
    uint8_t rec[44] = {};
    for (const Segment& s : a.segments) {
      if (s.index != i) continue;
      auto f32 = [&](size_t at, float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        le::store_u32(rec + at, u);
      };
      f32(0, s.first);
      f32(4, s.last);
      f32(8, s.third);
      f32(12, 1.0f);  // rate
      rec[20] = s.enabled;
      rec[30] = uint8_t(i);  // a byte nothing reads
    }
    w.raw(rec, std::min<uint32_t>(a.recordSize, 44));
    for (uint32_t k = 44; k < a.recordSize; ++k) w.u8(0xEE);
  }
}

inline std::vector<uint8_t> Bytes(const Anm& a) {
  le::Writer w;
  w.u32(uint32_t(a.tracks.size()));
  w.u32(a.frames);
  w.u32(uint32_t(a.rot.size()));
  w.u32(uint32_t(a.pos.size()));
  for (const auto& q : a.rot)
    for (float v : q) w.f32(v);
  for (const auto& p : a.pos)
    for (float v : p) w.f32(v);
  w.u32(a.recordSize);
  WriteSegments(w, a, 0, 256);
  for (const Track& t : a.tracks) {
    std::string names = t.name + '\0' + t.secondName;
    names.resize(64, '\0');
    w.raw(names.data(), 64);
    std::string second = t.secondName;
    second.resize(64, '\0');
    w.raw(second.data(), 64);
    for (uint32_t f = 0; f < a.frames; ++f) w.i32(f < t.pos.size() ? t.pos[f] : -1);
    for (uint32_t f = 0; f < a.frames; ++f) w.i32(f < t.rot.size() ? t.rot[f] : -1);
    for (int v = 0; v < 9; ++v) w.f32(float(v));
    w.u8(3);
    for (int v = 0; v < 6; ++v) w.f32(float(10 + v));
  }
  for (uint32_t f = 0; f < a.frames; ++f) w.u8(uint8_t(f));
  for (uint32_t f = 0; f < a.frames; ++f) w.i32(int32_t(1000 + f));
  for (uint32_t f = 0; f < a.frames; ++f) w.u8(uint8_t(100 + f));
  for (uint32_t f = 0; f < a.frames; ++f) w.u8(uint8_t(200 + f));
  for (uint32_t f = 0; f < a.frames; ++f) w.i32(-int32_t(f));
  WriteSegments(w, a, 256, 256);
  for (int i = 0; i < 256; ++i) w.u8(a.gapByte);
  WriteSegments(w, a, 512, 1536);
  for (uint32_t f = 0; f < a.frames; ++f) w.u8(f < a.texts.size() && !a.texts[f].empty() ? 1 : 0);
  for (uint32_t f = 0; f < a.frames && f < a.texts.size(); ++f) {
    if (a.texts[f].empty()) continue;
    w.u32(uint32_t(a.texts[f].size() + 1));
    w.raw(a.texts[f].c_str(), a.texts[f].size() + 1);
  }
  return w.data();
}

// An uncompressed 24-bit BMP, bottom-up rows padded to 4 bytes; texel (x, y)
// gets blue x * 16, green y * 16, red `red`.
inline std::string Bmp(uint32_t width, uint32_t height, uint8_t red) {
  const uint32_t pitch = (width * 3 + 3) & ~3u;
  le::Writer w;
  w.u8('B');
  w.u8('M');
  w.u32(54 + pitch * height);
  w.u32(0);
  w.u32(54);
  w.u32(40);
  w.u32(width);
  w.u32(height);
  w.u16(1);
  w.u16(24);
  w.u32(0);
  w.u32(pitch * height);
  w.u32(2835);
  w.u32(2835);
  w.u32(0);
  w.u32(0);
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    for (uint32_t x = 0; x < width; ++x) {
      w.u8(uint8_t(x * 16));
      w.u8(uint8_t(y * 16));
      w.u8(red);
    }
    w.zeros(pitch - width * 3);
  }
  return std::string(w.data().begin(), w.data().end());
}

}  // namespace toolfix
