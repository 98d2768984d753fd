#include "PhysX/CommonCode/ErrorStream.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Misc/LogMgr.h"

namespace {
std::string Format(const char* fmt, const char* a, int n) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, a ? a : "", n);
  return buf;
}
}  // namespace

void ErrorStream::reportError(NxErrorCode code, const char* message, const char* file, int line) {
  if (message && std::strstr(message, "performance warning")) return;
  LogMessage(3, Format("%s (%d) :", file, line), __FILE__, __LINE__, false);
  switch (code) {
    case NXE_INVALID_PARAMETER: LogMessage(3, "invalid parameter", __FILE__, __LINE__, false); break;
    case NXE_INVALID_OPERATION: LogMessage(3, "invalid operation", __FILE__, __LINE__, false); break;
    case NXE_OUT_OF_MEMORY: LogMessage(3, "out of memory", __FILE__, __LINE__, false); break;
    case NXE_DB_INFO: LogMessage(1, "info", __FILE__, __LINE__, false); break;
    case NXE_DB_WARNING: LogMessage(1, "warning", __FILE__, __LINE__, false); break;
    default: LogMessage(4, "unknown error", __FILE__, __LINE__, true); break;
  }
  LogMessage(1, std::string(" : ") + (message ? message : "") + "\n", __FILE__, __LINE__, false);
}

NxAssertResponse ErrorStream::reportAssertViolation(const char* message, const char* file, int line) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, "access violation : %s (%s line %d)\n", message ? message : "", file ? file : "",
                line);
  LogMessage(4, buf, __FILE__, __LINE__, true);
  return NX_AR_BREAKPOINT;
}

void ErrorStream::print(const char* message) { LogMessage(1, message ? message : "", __FILE__, __LINE__, true); }
