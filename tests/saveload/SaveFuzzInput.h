#pragma once
// The fuzz input of a saved slot: the key file and the packed level state,
// each as a 4-byte little-endian length and its bytes (a length past the end
// takes what is left).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace savefuzz {

struct SlotFiles {
  std::string key, state;
};

inline SlotFiles Split(const uint8_t* data, size_t size) {
  SlotFiles f;
  size_t at = 0;
  for (std::string* part : {&f.key, &f.state}) {
    if (size - at < 4) break;
    const uint32_t n = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                       uint32_t(data[at + 3]) << 24;
    at += 4;
    const size_t take = std::min<size_t>(n, size - at);
    part->assign(reinterpret_cast<const char*>(data + at), take);
    at += take;
  }
  return f;
}

inline std::vector<uint8_t> Join(const SlotFiles& f) {
  std::vector<uint8_t> out;
  for (const std::string* part : {&f.key, &f.state}) {
    const uint32_t n = uint32_t(part->size());
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(n >> (8 * b)));
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

}  // namespace savefuzz
