/*
 * Formats each message once, logs it with a severity prefix, then passes the same text without the
 * prefix to the sink, if one is installed.
 */
#include "SceneIO/ScnErrors.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Misc/LogMgr.h"

namespace SCN {
namespace {

SCN_errorReport* g_sink = nullptr;

void Deliver(bool isError, const char* format, va_list args) {
  char text[2048];
  // A va_list cannot be read twice, so the log and the sink share this one buffer.
  std::vsnprintf(text, sizeof text, format, args);
  LOG_MSG(isError ? 3 : 2,
          std::string(isError ? "ScnStream ERROR: " : "ScnStream WARNING: ") + text);
  if (g_sink) g_sink->reportMessage(isError, text);
}

}  // namespace

void setErrorReport(SCN_errorReport* sink) { g_sink = sink; }
SCN_errorReport* getErrorReport() { return g_sink; }

void reportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Deliver(true, format, args);
  va_end(args);
}

void reportWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Deliver(false, format, args);
  va_end(args);
}

}  // namespace SCN
