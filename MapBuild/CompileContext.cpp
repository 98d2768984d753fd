/*
 * Formats the messages of a compile and keeps its failure state. Progress hands its text to the
 * callback unconverted, while Report converts the format to code page 1251 before the arguments go
 * in. Fail keeps the first error only, and from then on Warn stays silent.
 */
#include "MapBuild/CompileContext.h"

#include <cstdio>

namespace mapbuild {

namespace {

std::string Format(const char* format, va_list args) {
  // The measuring call uses up the list it is given, so it gets a copy and the original is left
  // for the call that writes.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string s(size_t(n) + 1, '\0');
  std::vsnprintf(&s[0], s.size(), format, args);
  s.resize(size_t(n));
  return s;
}

}  // namespace

std::string ToCp1251(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t c = uint8_t(utf8[i]);
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t len = 1;
    // Bytes D0 96 give (0x10 << 6) | 0x16 = 0x416, which is written below as 0xC0 + 6 = 0xC6. A
    // cut-off or four-byte sequence keeps len 1, so each of its bytes becomes a '?' of its own.
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = ((c & 0x1Fu) << 6) | (uint8_t(utf8[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      cp = ((c & 0x0Fu) << 12) | ((uint8_t(utf8[i + 1]) & 0x3Fu) << 6) | (uint8_t(utf8[i + 2]) & 0x3Fu);
      len = 3;
    }
    if (cp >= 0x410 && cp <= 0x44F)
      out += char(0xC0 + (cp - 0x410));
    else if (cp == 0x401)
      out += char(0xA8);
    else if (cp == 0x451)
      out += char(0xB8);
    else
      out += '?';
    i += len;
  }
  return out;
}

void CompileContext::Progress(const char* format, ...) {
  if (!progress) return;
  va_list args;
  va_start(args, format);
  const std::string s = Format(format, args);
  va_end(args);
  progress(s.c_str());
}

void CompileContext::Report(const char* format, ...) {
  // The format's own Cyrillic is converted; the arguments (names from the
  // scene) are stored as they are.
  const std::string f = ToCp1251(format);
  va_list args;
  va_start(args, format);
  report += Format(f.c_str(), args);
  va_end(args);
}

void CompileContext::Warn(const char* caption, const char* text) {
  if (warnings && warn && error.empty()) warn(caption, text);
}

void CompileContext::Fail(const std::string& why, uint32_t line) {
  if (!error.empty()) return;
  error = why;
  errorLine = line;
  if (line)
    Report("Error, %s (line %u)\n", why.c_str(), line);
  else
    Report("Error, %s\n", why.c_str());
}

}  // namespace mapbuild
