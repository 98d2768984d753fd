#include "Misc/Logs.h"

#include <cstdio>

namespace {

const char kSeparator[] = ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>";  // 29 characters

void WriteHeader(const char* file) {
  FILE* f = std::fopen(file, "wt");
  if (!f) return;
  std::fprintf(f, "%s\n", kSeparator);
  std::fprintf(f, "BUILD REVISION %d\n", BUILD_REVISION);
  std::fprintf(f, "%s\n", kSeparator);
  std::fclose(f);
}

void AppendLine(const char* file, const char* text) {
  FILE* f = std::fopen(file, "at");
  if (!f) return;  // the line is lost, as with any log that cannot be opened
  std::fprintf(f, "%s\n", text ? text : "");
  std::fclose(f);
}

}  // namespace

static_assert(sizeof(kSeparator) == 30, "the log separator is 29 characters");

void WriteLogHeaders() {
  WriteHeader(DEBUG_LOG_FILE);
  WriteHeader(STARTUP_LOG_FILE);
}

void StartupLog(const char* text) { AppendLine(STARTUP_LOG_FILE, text); }
void DebugLog(const char* text) { AppendLine(DEBUG_LOG_FILE, text); }
