#pragma once
// The processors this machine runs threads on, asked once per process: the
// C library counts them by reading the system's files at every ask, which
// costs a load's every queue of pictures and batch fill some system calls.
#include <algorithm>
#include <thread>

inline unsigned ProcessorCount() {
  static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}
