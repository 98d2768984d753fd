#pragma once
// The fuzz input of a saved slot: the key file, the packed level state and the
// family files beside the state (in the order of `FAMILY`), each as a 4-byte
// little-endian length and its bytes (a length past the end takes what is
// left; a part that is empty or missing is no file).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace savefuzz {

// The family files' extensions, in the order of the input.
inline const std::vector<std::string>& Family() {
  static const std::vector<std::string> names = {".sfsav",    ".pesav", ".pcsav", ".sisav", ".mhsav", ".phsave",
                                                 ".xml",      ".aiobjsav", ".vhsav", ".emsav", ".flsav"};
  return names;
}

struct SlotFiles {
  std::string key, state;
  std::vector<std::string> family = std::vector<std::string>(Family().size());

  std::vector<std::string*> parts() {
    std::vector<std::string*> all{&key, &state};
    for (std::string& f : family) all.push_back(&f);
    return all;
  }
};

inline SlotFiles Split(const uint8_t* data, size_t size) {
  SlotFiles f;
  size_t at = 0;
  for (std::string* part : f.parts()) {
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

inline std::vector<uint8_t> Join(SlotFiles f) {
  std::vector<uint8_t> out;
  for (const std::string* part : f.parts()) {
    const uint32_t n = uint32_t(part->size());
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(n >> (8 * b)));
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

}  // namespace savefuzz
