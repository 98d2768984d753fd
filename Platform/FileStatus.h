#pragma once
// A file's status as the caches of data read from files compare it: a file
// written again, replaced or removed shows another (device, inode, size,
// modification and change times).
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

struct FileStatus {
  uint64_t device = 0, inode = 0;
  int64_t size = -1, modifiedNs = -1, changedNs = -1;
  bool isDir = false;  // told, not compared
  bool operator==(const FileStatus& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
           changedNs == o.changedNs;
  }
  bool operator!=(const FileStatus& o) const { return !(*this == o); }
};

// The status of `path` ("" is the working folder); false when it is not there.
inline bool FileStatusOf(const std::string& path, FileStatus& out) {
  struct stat st;
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return false;
  out.device = uint64_t(st.st_dev);
  out.inode = uint64_t(st.st_ino);
  out.size = int64_t(st.st_size);
  out.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  out.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  out.isDir = S_ISDIR(st.st_mode);
  return true;
}

// Whether the file was last written a second or more ago. The file system's
// clock ticks coarsely: a file written again within one tick at the same size
// shows the same status, so only a settled status tells its bytes.
inline bool FileStatusSettled(const FileStatus& s) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec - s.modifiedNs >= 1000000000LL;
}
