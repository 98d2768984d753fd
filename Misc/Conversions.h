#pragma once
// Text to number conversions shared by every configuration reader. Each returns
// the caller's default instead of failing. The source file, line and target type
// name identify the caller and are not used.
#include <cstdint>
#include <string>

// False for "", for any text containing "0x", and when the first character after
// leading spaces, signs, dots and commas is not a digit. Nothing after that
// character is examined.
bool IsNumericString(const std::string& text);

// The whole text must be the number: no leading or trailing white space.
int32_t ToIntDef(const std::string& text, int32_t def, const char* file = nullptr, int line = 0,
                 const char* type = "int");
uint32_t ToUIntDef(const std::string& text, uint32_t def, const char* file = nullptr, int line = 0,
                   const char* type = "unsigned");
// A decimal comma is not accepted.
float ToFloatDef(const std::string& text, float def, const char* file = nullptr, int line = 0,
                 const char* type = "float");
// One character, converted to its code: "7" gives 55. Longer texts give def.
uint8_t ToByteDef(const std::string& text, uint8_t def, const char* file = nullptr, int line = 0,
                  const char* type = "byte");
// "1" is true and "0" false; anything else gives def.
bool ToBoolDef(const std::string& text, bool def, const char* file = nullptr, int line = 0,
               const char* type = "bool");
