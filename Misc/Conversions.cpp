/*
 * Turns configuration text into numbers. The typed functions share one template, which screens the
 * text first and then has boost::lexical_cast parse all of it; failing either stage yields the
 * caller's default.
 */
#include "Misc/Conversions.h"

#include <boost/lexical_cast.hpp>

namespace {
template <class T>
T Convert(const std::string& text, T def) {
  if (!IsNumericString(text)) return def;
  try {
    return boost::lexical_cast<T>(text);
  } catch (const boost::bad_lexical_cast&) {
    // Reached by text that passes the screen but is not wholly a T, such as "12abc" or
    // "99999999999" for an int32_t.
    return def;
  }
}
}  // namespace

bool IsNumericString(const std::string& text) {
  if (text.empty()) return false;
  if (text.find("0x") != std::string::npos) return false;
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '-' || text[i] == '+' || text[i] == '.' || text[i] == ','))
    ++i;
  // Text made only of skipped characters, such as "-.", leaves no character at i to test.
  if (i == text.size()) return false;
  return text[i] >= '0' && text[i] <= '9';
}

int32_t ToIntDef(const std::string& text, int32_t def, const char*, int, const char*) {
  return Convert<int32_t>(text, def);
}
uint32_t ToUIntDef(const std::string& text, uint32_t def, const char*, int, const char*) {
  return Convert<uint32_t>(text, def);
}
float ToFloatDef(const std::string& text, float def, const char*, int, const char*) {
  return Convert<float>(text, def);
}
uint8_t ToByteDef(const std::string& text, uint8_t def, const char*, int, const char*) {
  return Convert<unsigned char>(text, def);
}
bool ToBoolDef(const std::string& text, bool def, const char*, int, const char*) {
  return Convert<bool>(text, def);
}
