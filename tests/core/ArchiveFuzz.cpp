// Fuzz target: the resource-archive reader on arbitrary archive bytes.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "file_system/file_system.h"

// Wraps a copy of the input in a read-only memory stream and looks up two entry names, one with
// capitals and a backslash, using the first and last output bytes so that they are really read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  FILE* archive = ::fmemopen(copy.data(), copy.size(), "rb");
  if (!archive) return 0;
  std::vector<uint8_t> out;
  for (const char* name : {"textures/wall.dds", "Textures\\Floor.DDS"}) {
    if (ReadArchiveEntry(archive, name, out, "fuzz") && !out.empty()) {
      volatile uint8_t sink = out.front() ^ out.back();
      (void)sink;
    }
  }
  std::fclose(archive);
  return 0;
}
