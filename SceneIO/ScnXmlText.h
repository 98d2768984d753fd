#pragma once
// The texts of values in the XML stream files.
#include <string>

namespace SCN {

// FLT_MAX is "FLT_MAX", minus FLT_MAX "FLT_MIN", exactly 1, 0 and -1 are "1", "0" and
// "-1"; other values are printed with nine decimals and trailing zeros removed. A
// value that nine decimals would not give back exactly is printed with nine
// significant digits instead, or, failing that, with its bit pattern after a '$'.
std::string floatText(float value);

// Bytes below 0x20, '"', '%', '\'', '~', 0x7F, bytes from 0x80, and '<', '>', '&'
// become '%' and two upper-case hexadecimal digits.
std::string escapeText(const char* text);
// Every '%' followed by two hexadecimal digits (either case) becomes that byte.
std::string unescapeText(const char* text);

}  // namespace SCN
