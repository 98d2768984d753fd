#include "Misc/Logs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

void WriteHeader(const char* file) {
  FILE* f = std::fopen(file, "wt");
  if (!f) return WriteFailed(file, errno);
  bool written = std::fprintf(f, "%s\n", kSeparator) >= 0;
  written = std::fprintf(f, "BUILD REVISION %d\n", BUILD_REVISION) >= 0 && written;
  written = std::fprintf(f, "%s\n", kSeparator) >= 0 && written;
  if (!Close(f, written)) WriteFailed(file, errno);
}

void AppendLine(const char* file, const char* text) {
  FILE* f = std::fopen(file, "at");
  if (!f) return WriteFailed(file, errno);  // the line is lost
  const bool written = std::fprintf(f, "%s\n", text ? text : "") >= 0;
  if (!Close(f, written)) WriteFailed(file, errno);
}

}  // namespace

static_assert(sizeof(kSeparator) == 30, "the log separator is 29 characters");

void WriteLogHeaders() {
  WriteHeader(DEBUG_LOG_FILE);
  WriteHeader(STARTUP_LOG_FILE);
}

void StartupLog(const char* text) { AppendLine(STARTUP_LOG_FILE, text); }
void DebugLog(const char* text) { AppendLine(DEBUG_LOG_FILE, text); }
