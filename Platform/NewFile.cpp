/*
 * Creates files under names it has just cleared or made unique, and replaces whole files by
 * rename. A replacement goes into a second file, which takes the target's mode, is written and
 * closed, and only then is renamed over the target. That second file has either a random suffix or
 * a name the caller fixes. A failure after its creation unlinks it and reports the step with its
 * errno. A separate sweep finds leftovers by the shape of the random suffix.
 */
#include "Platform/NewFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// The mode a file made anew to replace `path` takes: that of the regular file
// of that name, else 0644.
mode_t ModeFor(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a link gives 0644 and not its target's mode.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0644;
}

// Writes all of `size` bytes and closes `fd`; false with errno in `error`.
bool WriteAllAndClose(int fd, const void* data, size_t size, int& error) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bool good = true;
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::write(fd, p + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC stands in and the loop ends.
      error = n < 0 ? errno : ENOSPC;
      good = false;
      break;
    }
    at += size_t(n);
  }
  // close can report a delayed write error; an earlier error is kept.
  if (::close(fd) != 0 && good) {
    error = errno;
    good = false;
  }
  return good;
}

bool Fail(NewFileFailure* failure, const char* step, int error) {
  if (failure) {
    failure->step = step;
    failure->error = error;
  }
  return false;
}

// The file made beside `path` takes its place; removed when it cannot.
bool Replace(const std::string& made, const std::string& path, NewFileFailure* failure) {
  if (std::rename(made.c_str(), path.c_str()) == 0) return true;
  // Saved first, because the unlink may change errno.
  const int error = errno;
  ::unlink(made.c_str());
  return Fail(failure, "replace", error);
}

}  // namespace

int CreateFreshFile(const std::string& path) {
  // Whatever has the name goes first (a file, a link: never what it leads to;
  // a folder stays and makes the exclusive create fail).
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) return -1;
  // O_EXCL makes this fail if the name is taken again after the unlink.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

FILE* CreateFreshStream(const std::string& path) {
  const int fd = CreateFreshFile(path);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

int OpenForAppend(const std::string& path) {
  // With O_NONBLOCK, a pipe nobody reads fails at once instead of blocking; the flag is cleared
  // once the file proves regular.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

bool MakeBeside(const std::string& near, const void* data, size_t size, std::string& made, NewFileFailure* failure) {
  made = near + ".XXXXXX";
  // mkostemp overwrites the six X in place, so `made` then holds the real name.
  const int fd = ::mkostemp(&made[0], O_CLOEXEC);
  if (fd < 0) {
    made.clear();
    return Fail(failure, "create", errno);
  }
  int error = 0;
  // mkostemp creates the file as 0600. A failure here still lets the write run, which closes `fd`;
  // the test of `error` then rejects the file.
  if (::fchmod(fd, ModeFor(near)) != 0) error = errno;
  if (!WriteAllAndClose(fd, data, size, error) || error) {
    ::unlink(made.c_str());
    made.clear();
    return Fail(failure, "write", error);
  }
  return true;
}

}  // namespace

bool WriteNewFileBeside(const std::string& near, const std::vector<uint8_t>& data, std::string& made) {
  return MakeBeside(near, data.data(), data.size(), made, nullptr);
}

bool WriteFileAnew(const std::string& path, const std::vector<uint8_t>& data, NewFileFailure* failure) {
  std::string made;
  return MakeBeside(path, data.data(), data.size(), made, failure) && Replace(made, path, failure);
}

bool WriteFileAnewThrough(const std::string& path, const std::string& temp, const void* data, size_t size,
                          NewFileFailure* failure) {
  const mode_t mode = ModeFor(path);
  const int fd = CreateFreshFile(temp);
  if (fd < 0) return Fail(failure, "create", errno);
  int error = 0;
  if (::fchmod(fd, mode) != 0) error = errno;
  if (!WriteAllAndClose(fd, data, size, error) || error) {
    ::unlink(temp.c_str());
    return Fail(failure, "write", error);
  }
  // rename cannot cross file systems, so `temp` must be on the same one as `path`.
  return Replace(temp, path, failure);
}

int RemoveStaleNewFiles(const std::string& near) {
  const size_t slash = near.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : near.substr(0, slash);
  const std::string stem = (slash == std::string::npos ? near : near.substr(slash + 1)) + ".";
  // For "/x" the folder is empty and means the root.
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() < stem.size() + 6 || name.compare(0, stem.size(), stem) != 0) continue;
    // The six characters mkostemp puts in, once or more (a file made beside a
    // file made beside `near`): "XXXXXX", "XXXXXX.XXXXXX", ...
    const size_t rest = name.size() - stem.size();
    // Groups of six joined by dots have lengths 6, 13, 20, so length + 1 divides by 7; in 13
    // characters the dot is at index 6.
    bool unique = (rest + 1) % 7 == 0;
    for (size_t i = 0; unique && i < rest; ++i) {
      const char c = name[stem.size() + i];
      unique = i % 7 == 6 ? c == '.' : std::isalnum(static_cast<unsigned char>(c)) != 0;
    }
    if (!unique) continue;
    const std::string path = (slash == std::string::npos ? std::string() : folder + "/") + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}
