/*
 * Turns a settings text into a float or falls back to the default. SettingsNumberProblem parses
 * and checks the text, and SettingsNumber logs the cause it returns. An empty cause means success,
 * so each refusal has to return some text.
 */
#include "Misc/SettingsNumber.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "Misc/LogMgr.h"

namespace {

std::string Shown(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

std::string SettingsNumberProblem(const std::string& text, float lo, float hi, float* value) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  // Settings are written in decimal: a hexadecimal number is not taken.
  if (end == begin || text.find_first_of("xX") != std::string::npos) return "\"" + text + "\" is not a number";
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  if (*end) return "\"" + text + "\" is not a number";
  // Tested before the range, since NaN compares false with both bounds and would pass as inside.
  if (std::isnan(v)) return "the value is not a number (NaN)";
  // strtod gives infinity for 1e999; 3.0e38 lies below the largest float, about 3.4e38, so the
  // cast to float stays finite.
  if (std::isinf(v) || std::fabs(v) > 3.0e38) return "the value \"" + text + "\" is not finite";
  if (v < lo || v > hi)
    return "the value " + text + " lies outside " + Shown(lo) + " .. " + Shown(hi);
  if (value) *value = float(v);
  return "";
}

float SettingsNumber(const std::string& text, float def, float lo, float hi, const std::string& file,
                     const std::string& key) {
  float v = def;
  const std::string why = SettingsNumberProblem(text, lo, hi, &v);
  if (why.empty()) return v;
  LOG_MSG(3, "The setting \"" + key + "\" in \"" + file + "\" cannot be used: " + why + "; the default " +
                 Shown(def) + " is kept");
  return def;
}
