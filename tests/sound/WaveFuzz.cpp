// Fuzz target: the wave reader on arbitrary file bytes.
#include <cstdint>
#include <vector>

#include "Sound/Sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  WaveData w;
  if (ParseWave(file, w) == nullptr) {
    // Every sample byte the reader hands out lies inside the file.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < w.size; ++i) sum += w.samples[i];
    volatile uint32_t sink = sum;
    (void)sink;
    if (w.size == 0 || w.samples < file.data() || w.samples + w.size > file.data() + file.size()) __builtin_trap();
  }
  return 0;
}
