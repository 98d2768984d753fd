#pragma once
// Where the messages of the scene interchange layer go. Every message is formatted
// once and handed to the installed sink (if any); it is also written to the
// program's HTML log.

// A receiver of the layer's messages.
class SCN_errorReport {
 public:
  virtual ~SCN_errorReport() = default;
  virtual void reportMessage(bool isError, const char* text) = 0;
};

namespace SCN {

// The process-wide sink; null (the start value) drops the messages after logging.
void setErrorReport(SCN_errorReport* sink);
SCN_errorReport* getErrorReport();

// printf-style; the text is bounded to 2047 characters.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void reportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace SCN
