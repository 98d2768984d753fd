/*
 * Formats and cuts texts in static storage and lower-cases them in place; later calls overwrite a
 * returned pointer's or reference's text, so copy a result that must last.
 */
#include "Misc/StringUtils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace {
char g_tempStrings[TEMP_STRING_COUNT][TEMP_STRING_SIZE];
int g_nextTempString = 0;
std::string g_cutResult;
}  // namespace

const char* FormatTempString(const char* format, ...) {
  char* buf = g_tempStrings[g_nextTempString];
  g_nextTempString = (g_nextTempString + 1) % TEMP_STRING_COUNT;
  if (!format) {
    buf[0] = 0;
    return buf;
  }
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, TEMP_STRING_SIZE, format, args);
  va_end(args);
  if (n < 0) buf[0] = 0;
  buf[TEMP_STRING_SIZE - 1] = 0;
  return buf;
}

void StringToLower(char* text) {
  if (!text) return;
  // The cast keeps bytes above 127 from reaching tolower as negative numbers outside its valid
  // range.
  for (; *text; ++text) *text = char(std::tolower(static_cast<unsigned char>(*text)));
}

const std::string& StringLeft(const std::string& s, int n) {
  if (n < 0 || size_t(n) > s.size())
    g_cutResult.clear();
  else
    g_cutResult.assign(s, 0, size_t(n));
  return g_cutResult;
}

const std::string& StringMid(const std::string& s, int a, int b) {
  // For "level.ase", a = 6 and b = 9 give "ase"; a equal to b gives "".
  if (a < 0 || a > b || size_t(b) > s.size())
    g_cutResult.clear();
  else
    g_cutResult.assign(s, size_t(a), size_t(b - a));
  return g_cutResult;
}
