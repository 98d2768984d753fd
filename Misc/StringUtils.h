#pragma once
// Small text helpers shared by the whole program. None of them may be used from
// two threads at once: the rotating buffers and the shared result are static.
#include <string>

constexpr int TEMP_STRING_COUNT = 16;
constexpr int TEMP_STRING_SIZE = 4096;

// printf-style formatting into the next of 16 rotating 4096-byte buffers, which
// is returned. A text stays valid until 16 further calls; longer texts are cut
// (always NUL-terminated).
const char* FormatTempString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lower-cases a NUL-terminated text in place (null is ignored).
void StringToLower(char* text);

// The first n characters of s, or "" when n is negative or beyond the length.
// The result is one shared string that every call of StringLeft or StringMid
// replaces.
const std::string& StringLeft(const std::string& s, int n);

// The characters from a (included) to b (excluded) when 0 <= a <= b <= length,
// else "". The result is the same shared string as StringLeft's.
const std::string& StringMid(const std::string& s, int a, int b);
