#include "Misc/Logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/DataPath.h"
#include "Platform/NewFile.h"

namespace {

// A log that cannot be written (a full disk, a folder without write access)
// says so once on standard error instead of staying silently empty.
std::atomic<bool> g_startupLogFailed{false}, g_debugLogFailed{false};

void WriteFailed(const char* file, int error) {
  std::atomic<bool>& told = std::strcmp(file, STARTUP_LOG_FILE) == 0 ? g_startupLogFailed : g_debugLogFailed;
  if (told.exchange(true)) return;
  std::fprintf(stderr, "The log \"%s\" cannot be written (%s): its lines are lost\n", file,
               std::strerror(error ? error : EIO));
}

const char kSeparator[] = ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>";  // 29 characters

// Closes the file; false (with errno) when a write or the close failed.
bool Close(FILE* f, bool written) {
  const int writeError = written ? 0 : errno;
  if (std::fclose(f) != 0 || !written) {
    if (writeError) errno = writeError;
    return false;
  }
  return true;
}

void ResetLineCounts(const char* file);

void WriteHeader(const char* file) {
  ResetLineCounts(file);
  // Made anew: a link or a pipe planted under the log's name is removed, never
  // written through or waited on.
  const int fd = CreateFreshFile(file);
  FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!f) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return WriteFailed(file, error);
  }
  bool written = std::fprintf(f, "%s\n", kSeparator) >= 0;
  written = std::fprintf(f, "BUILD REVISION %d\n", BUILD_REVISION) >= 0 && written;
  written = std::fprintf(f, "%s\n", kSeparator) >= 0 && written;
  if (!Close(f, written)) WriteFailed(file, errno);
}

// A log's file kept open for appending, with the device and inode it had
// when opened: a line goes to it while the name still leads to that file, and
// the name is opened again when it does not (the file was removed or replaced,
// or the working folder changed).
struct OpenLog {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

std::mutex g_openLogsMutex;
OpenLog g_openLogs[2];

// How often each line came to a log. A line that repeats is written
// kPlainLineCopies times and then counted, with a line giving the count at
// every tenfold of it, so that nothing fills the disk through the log.
struct LineCount {
  uint64_t seen = 0;
  uint64_t told = 0;
};
std::unordered_map<std::string, LineCount> g_lineCounts[2];
constexpr uint64_t kPlainLineCopies = 100;

// A log made anew counts its lines afresh.
void ResetLineCounts(const char* file) {
  std::lock_guard<std::mutex> lock(g_openLogsMutex);
  g_lineCounts[std::strcmp(file, STARTUP_LOG_FILE) == 0 ? 0 : 1].clear();
}

void AppendLine(const char* file, const char* text) {
  std::string line = text ? text : "";
  std::lock_guard<std::mutex> lock(g_openLogsMutex);
  const int which = std::strcmp(file, STARTUP_LOG_FILE) == 0 ? 0 : 1;
  OpenLog& log = g_openLogs[which];
  struct stat st;
  const bool same = log.fd >= 0 && ::lstat(file, &st) == 0 && st.st_dev == log.device && st.st_ino == log.inode;
  // The counts are those of the file the lines go to: another file starts them afresh.
  auto& counts = g_lineCounts[which];
  if (!same || (counts.size() >= 4096 && counts.find(line) == counts.end())) counts.clear();
  LineCount& count = counts[line];
  if (++count.seen > kPlainLineCopies) {
    const uint64_t next = count.told == 0 ? kPlainLineCopies * 10 : count.told * 10;
    if (count.seen < next) return;
    count.told = count.seen;
    line = "The line came " + std::to_string(count.seen) + " times in all (after the first " +
           std::to_string(kPlainLineCopies) + " it is counted, not written): " + line;
  }
  line += '\n';
  if (!same) {
    if (log.fd >= 0) ::close(log.fd);
    log.fd = OpenForAppend(file);  // a regular file only: no link, no pipe
    if (log.fd < 0) return WriteFailed(file, errno);  // the line is lost
    if (::fstat(log.fd, &st) == 0) {
      log.device = st.st_dev;
      log.inode = st.st_ino;
    } else {
      log.device = 0;
      log.inode = 0;
    }
  }
  // One write per line: the file is complete up to the last line written
  // whatever happens to the program after it.
  size_t at = 0;
  while (at < line.size()) {
    const ssize_t n = ::write(log.fd, line.data() + at, line.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(log.fd);
      log.fd = -1;
      return WriteFailed(file, error);
    }
    at += size_t(n);
  }
}

}  // namespace

static_assert(sizeof(kSeparator) == 30, "the log separator is 29 characters");

void WriteLogHeaders() {
  WriteHeader(DEBUG_LOG_FILE);
  WriteHeader(STARTUP_LOG_FILE);
}

void StartupLog(const char* text) { AppendLine(STARTUP_LOG_FILE, text); }
void DebugLog(const char* text) { AppendLine(DEBUG_LOG_FILE, text); }
