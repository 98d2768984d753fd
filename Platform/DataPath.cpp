/*
 * Turns data paths written with backslashes and in any letter case into names that a
 * case-sensitive file system can open, and judges whether a path stays within the current folder,
 * which counts as the game folder. One judgement works on the text alone and counts folder steps;
 * the other asks the system for real paths, so symbolic links are followed. For reading,
 * OpenDataFile resolves the name, opens it and then examines the open descriptor, so the file
 * examined is the very one read. Relative paths depend on the process's working directory, so
 * changing that changes the results.
 */
#include "Platform/DataPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <vector>

std::string SlashPath(const std::string& path) {
  std::string s = path;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

static bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Finds `name` in folder `dir` ignoring case; empty when absent.
static std::string FindNoCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  // Listing order is unspecified, so when several names differ only in case, whichever is listed
  // first wins.
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string ResolveDataPath(const std::string& path) {
  std::string p = SlashPath(path);
  // An exact hit skips the folder scans below.
  if (p.empty() || Exists(p)) return p;

  std::vector<std::string> parts;
  size_t start = 0;
  // The test is <= so that a trailing slash yields a last empty part: "a/" splits into "a" and "",
  // and joins back to "a/".
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    parts.push_back(p.substr(start, slash - start));
    start = slash + 1;
  }

  std::string out;  // resolved so far, without trailing slash ("" = current folder)
  bool absolute = !p.empty() && p[0] == '/';
  // Cleared at the first part with no match; later parts then keep their spelling. With only
  // "data" on disk, "DATA/New/X.txt" becomes "data/New/X.txt", so a file still to be created lands
  // in the existing folder.
  bool matching = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (i == 0 && absolute) {  // the empty component before the leading slash
      out = "";
      continue;
    }
    std::string next_prefix = (i == 0) ? "" : (absolute && out.empty() ? "/" : out + "/");
    if (part.empty() || part == "." || part == "..") {
      out = next_prefix + part;
      continue;
    }
    std::string name = part;
    if (matching && !Exists(next_prefix + part)) {
      // Drops the trailing slash: "data/" becomes "data". For an absolute path "/" shrinks to
      // nothing, which FindNoCase would read as the current folder, so the next line restores it.
      std::string folder = next_prefix.empty() ? "" : next_prefix.substr(0, next_prefix.size() - 1);
      if (folder.empty() && absolute) folder = "/";
      std::string hit = FindNoCase(folder, part);
      if (hit.empty())
        matching = false;
      else
        name = hit;
    }
    out = next_prefix + name;
  }
  return out;
}

bool IsInsideGameFolder(const std::string& path) {
  std::string p = SlashPath(path);
  if (p.empty()) return true;
  if (p[0] == '/') return false;
  if (p.size() >= 2 && p[1] == ':') return false;
  // Depth below the game folder, which must not go negative even for a moment: "a/../b" runs 1, 0,
  // 1 and passes, while "a/../../b" reaches -1 and fails.
  int depth = 0;
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    std::string part = p.substr(start, slash - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

namespace {

std::string RealPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which must be freed here. It fails when a
  // part of the path is missing, and the empty string reports that.
  char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (!real) return std::string();
  std::string out = real;
  std::free(real);
  return out;
}

bool Under(const std::string& real, const std::string& root) {
  if (root.empty() || real.empty()) return false;
  if (root == "/") return true;
  // The slash after the root matters: "/g/data2/x" starts with "/g/data" but is not under it.
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/');
}

// The first component of a relative path that is not ".".
std::string FirstComponent(const std::string& path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") return part;
    start = slash + 1;
  }
  return std::string();
}

// Whether the real path `real` of the existing `path` lies inside the game folder.
bool RealInside(const std::string& path, const std::string& real) {
  const std::string p = SlashPath(path);
  if (!p.empty() && p[0] == '/') {
    // Tools name their files whole: the rule then is the file's own folder chain.
    return true;
  }
  if (Under(real, RealPath("."))) return true;
  const std::string first = FirstComponent(p);
  if (first.empty() || first == "..") return false;
  // A linked data folder counts as inside; a linked file by itself does not
  // (its own real path would always lie "under" itself).
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and never report a link.
  if (::lstat(first.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  const std::string folder = RealPath(first);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // If "data" links to "/srv/data", then "data/x" has the real path "/srv/data/x" and is accepted
  // here.
  return Under(real, folder);
}

}  // namespace

namespace {

// The real path of the open file `fd`, as the system resolved its name at the
// open: one question to the system instead of one for every part of the
// name. Empty when the system cannot tell (no /proc, a file removed since).
std::string RealPathOfOpenFile(int fd) {
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link, buf, sizeof buf);
  // readlink adds no terminator and cuts long names silently, so a completely filled buffer counts
  // as failure.
  if (n <= 0 || size_t(n) >= sizeof buf || buf[0] != '/') return std::string();
  std::string out(buf, size_t(n));
  // Linux appends this to the name of a removed file; the empty result makes CheckDataFile look
  // the path up by name instead.
  static const std::string kRemoved = " (deleted)";
  if (out.size() >= kRemoved.size() && out.compare(out.size() - kRemoved.size(), kRemoved.size(), kRemoved) == 0)
    return std::string();
  return out;
}

}  // namespace

// Leaves the descriptor open in every case. `why` is set only on refusal and `size` only on
// success.
bool CheckDataFile(int fd, const std::string& path, unsigned long long maxBytes, std::string& why,
                   unsigned long long* size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = "the file cannot be examined";
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    why = "it is a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISFIFO(st.st_mode) ? "it is a pipe, not a file" : "it is a device, not a file";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    why = "it is " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, more than the " +
          std::to_string(maxBytes) + " a data file may have";
    return false;
  }
  std::string real = RealPathOfOpenFile(fd);
  if (real.empty()) real = RealPath(SlashPath(path));
  if (real.empty() || !RealInside(path, real)) {
    why = "it leads outside the game folder";
    return false;
  }
  if (size) *size = static_cast<unsigned long long>(st.st_size);
  return true;
}

bool ResolvesInsideGameFolder(const std::string& path) {
  const std::string p = SlashPath(path);
  if (!IsInsideGameFolder(p)) return false;
  std::string real = RealPath(p);
  // An empty result also covers a file about to be created: "save/new.txt" is then judged by
  // "save", and "new.txt" by ".".
  if (real.empty()) {
    // Not there yet: its folder decides.
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    real = RealPath(folder);
    if (real.empty()) return true;  // nothing on the way exists: it is made inside
    return RealInside(folder, real);
  }
  return RealInside(p, real);
}

FILE* OpenDataFile(const std::string& path, const char* mode) {
  const std::string resolved = ResolveDataPath(path);
  const std::string m = mode ? mode : "rb";
  if (m.find_first_of("wa+") != std::string::npos) return std::fopen(resolved.c_str(), mode);
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here before CheckDataFile
  // could refuse it. The flag is cleared once the file is accepted.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::string why;
  if (!CheckDataFile(fd, resolved, kMaxDataFileBytes, why)) {
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours to
  // close.
  FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

std::string NormalizeLevelName(const std::string& levelFile) {
  std::string s = levelFile;
  for (char& c : s) {
    if (c == '\\') c = '/';
    // The cast is needed because tolower is undefined for negative char values other than EOF.
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  const size_t at = s.find("levels");
  // Skips the six letters and the separator: in "data/levels/town.lvl" the match is at 5, so the
  // name starts at 12, "town.lvl". The min keeps substr from throwing when the text ends in
  // "levels".
  if (at != std::string::npos) s = s.substr(std::min(s.size(), at + 7));
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty() || s.front() == '/' || s.find(':') != std::string::npos) return std::string();
  size_t p = 0;
  while (p <= s.size()) {
    const size_t e = std::min(s.find('/', p), s.size());
    // Compares whole components, so "..a" is allowed while "a/../b" gives an empty name.
    if (s.compare(p, e - p, "..") == 0) return std::string();
    p = e + 1;
  }
  return s;
}
