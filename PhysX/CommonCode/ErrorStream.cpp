/*
 * Turns the physics SDK's callbacks for errors, assertions and plain text into log rows. The error
 * code chooses the severity of the middle row, and no state is kept between calls.
 */
#include "PhysX/CommonCode/ErrorStream.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Misc/LogMgr.h"

namespace {
// The format must take one string and then one int. A null string becomes empty, and text past
// 1023 characters is cut.
std::string Format(const char* fmt, const char* a, int n) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, a ? a : "", n);
  return buf;
}
}  // namespace

void ErrorStream::reportError(NxErrorCode code, const char* message, const char* file, int line) {
  if (message && std::strstr(message, "performance warning")) return;
  LOG_MSG(3, Format("%s (%d) :", file, line), LogSource::Hidden);
  switch (code) {
    case NXE_INVALID_PARAMETER: LOG_MSG(3, "invalid parameter", LogSource::Hidden); break;
    case NXE_INVALID_OPERATION: LOG_MSG(3, "invalid operation", LogSource::Hidden); break;
    case NXE_OUT_OF_MEMORY: LOG_MSG(3, "out of memory", LogSource::Hidden); break;
    case NXE_DB_INFO: LOG_MSG(1, "info", LogSource::Hidden); break;
    case NXE_DB_WARNING: LOG_MSG(1, "warning", LogSource::Hidden); break;
    // An unlisted code is logged at the highest level used here and without the Hidden source,
    // unlike the listed kinds.
    default: LOG_MSG(4, "unknown error"); break;
  }
  LOG_MSG(1, std::string(" : ") + (message ? message : "") + "\n", LogSource::Hidden);
}

NxAssertResponse ErrorStream::reportAssertViolation(const char* message, const char* file, int line) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, "access violation : %s (%s line %d)\n", message ? message : "", file ? file : "",
                line);
  LOG_MSG(4, buf);
  return NX_AR_BREAKPOINT;
}

void ErrorStream::print(const char* message) { LOG_MSG(1, message ? message : ""); }
