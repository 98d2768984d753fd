#pragma once
// Builds resource archives for tests and benchmarks (the game itself only reads
// them): entry count, 136-byte directory entries, then for each entry its
// unpacked size and one zlib stream.
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "Platform/LittleEndian.h"

struct ResArchiveEntry {
  std::string name;  // stored in the 128-byte name field, NUL-padded
  std::string data;  // unpacked bytes
};

inline std::string BuildResArchive(const std::vector<ResArchiveEntry>& entries, int level = 6) {
  le::Writer w;
  w.u32(uint32_t(entries.size()));
  const size_t directory = w.size();
  for (const ResArchiveEntry& e : entries) {
    w.text(e.name, 128);
    w.u32(0);
    w.u32(0);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& data = entries[i].data;
    uLongf packedSize = compressBound(uLong(data.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), level);
    const size_t offset = w.size();
    w.u32(uint32_t(data.size()));
    w.raw(packed.data(), packedSize);
    w.patch_u32(directory + i * 136 + 128, uint32_t(offset));
    w.patch_u32(directory + i * 136 + 132, uint32_t(4 + packedSize));
  }
  return std::string(w.data().begin(), w.data().end());
}
