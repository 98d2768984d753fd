#pragma once
// How many of the memory pages under [p, p + bytes) the process has in memory
// (written, or read and so mapped), by mincore.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

inline size_t ResidentPages(const void* p, size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(p) / page * page;
  const uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
  std::vector<unsigned char> in((end - start + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return size_t(-1);
  size_t n = 0;
  for (unsigned char v : in) n += v & 1;
  return n;
}
