#pragma once
// A fuzz target's working folder for the files it writes on every run: made
// under /dev/shm where it can be (in memory), else under /tmp, entered, and
// removed when the process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline bool EnterScratchFolder(const std::string& prefix) {
  std::string shm = "/dev/shm/" + prefix + "_XXXXXX";
  std::string tmp = "/tmp/" + prefix + "_XXXXXX";
  const char* made = ::mkdtemp(&shm[0]);
  if (!made) made = ::mkdtemp(&tmp[0]);
  if (!made) return false;
  std::filesystem::current_path(made);
  std::atexit([] {
    std::error_code e;
    const std::filesystem::path here = std::filesystem::current_path(e);
    std::filesystem::current_path("/tmp", e);
    std::filesystem::remove_all(here, e);
  });
  return true;
}
