#pragma once
// Files written whole as new files: the bytes never go through a file, link
// or pipe that already has the name, and the file appears under its name at
// once, complete (or not at all).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Writes `data` into a file made anew beside `near`: its name is `near`
// followed by '.' and six random characters, a name no file had. `made`
// receives the name. False, with no file left behind, when it cannot be made
// or written whole.
inline bool WriteNewFileBeside(const std::string& near, const std::vector<uint8_t>& data, std::string& made) {
  made = near + ".XXXXXX";
  const int fd = ::mkostemp(&made[0], O_CLOEXEC);
  if (fd < 0) {
    made.clear();
    return false;
  }
  bool good = ::fchmod(fd, 0644) == 0;
  for (size_t at = 0; good && at < data.size();) {
    const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      good = false;
    else
      at += size_t(n);
  }
  good = ::close(fd) == 0 && good;
  if (!good) {
    ::unlink(made.c_str());
    made.clear();
  }
  return good;
}

// Writes a whole file as a new one: the bytes go into a file made anew beside
// `path` (WriteNewFileBeside), which then takes the place of `path`; a link of
// that name is replaced, never written through. False, with `path` as it
// was, when it cannot be written or replaced (a folder of that name).
inline bool WriteFileAnew(const std::string& path, const std::vector<uint8_t>& data) {
  std::string made;
  if (!WriteNewFileBeside(path, data, made)) return false;
  if (std::rename(made.c_str(), path.c_str()) == 0) return true;
  ::unlink(made.c_str());
  return false;
}
