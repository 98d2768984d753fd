/*
 * Each setter fills all four forms from the one it is given; the flag follows the integer.
 */
#include "Misc/CVar.h"

#include <cmath>
#include <cstring>

#include "Misc/Conversions.h"
#include "Misc/StringUtils.h"

namespace {
// Truncation toward zero with the result of the x86 conversion instruction for
// values it cannot represent.
int32_t TruncateToInt(float f) {
  // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return int32_t(f);
}
}  // namespace

CVar::CVar() { SetInt(0); }

void CVar::SetInt(int32_t value) {
  fromFloat_ = false;
  text_ = FormatTempString("%i", value);
  int_ = value;
  float_ = float(value);
  flag_ = int_ != 0;
}

void CVar::SetFloat(float value) {
  // The marker is needed: after SetInt(1) the float already equals 1.0, but the text "1" must
  // still become "1.000000".
  if (fromFloat_ && std::memcmp(&value, &float_, sizeof value) == 0) return;
  fromFloat_ = true;
  text_ = FormatTempString("%f", double(value));
  int_ = TruncateToInt(value);
  float_ = value;
  flag_ = int_ != 0;
}

void CVar::SetString(const std::string& value) {
  fromFloat_ = false;
  text_ = value;
  int_ = ToIntDef(value, 0);
  float_ = ToFloatDef(value, 0.0f);
  flag_ = int_ != 0;
}
