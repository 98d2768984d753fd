#pragma once
// Reading numbers and packed records out of attribute values and element text.
//
// A separator is a blank, tab, carriage return, line feed or comma. A record layout
// is a short text of field letters: f float, d 32-bit integer, c character, b byte,
// h 16-bit integer, p text pointer, x1/x2/x4 fixed-width hexadecimal fields; other
// characters are ignored. Fields are packed with no alignment.
#include <cstdint>

namespace SCN {

// FLT_MAX is written "FLT_MAX"; the word "FLT_MIN" stands for minus FLT_MAX in the
// stream texts (readFloatToken) but for the smallest positive float in single
// COLLADA values (readFloatValue).
const char* skipSeparators(const char* text);
float readFloatToken(const char* text, const char** cursor = nullptr);
int32_t readIntToken(const char* text, const char** cursor = nullptr);
uint32_t parseDecimal(const char* text);
uint8_t readHexByte(const char* text, const char** cursor = nullptr);
uint16_t readHexWord(const char* text, const char** cursor = nullptr);
uint32_t readHexDword(const char* text, const char** cursor = nullptr);

// Fills `count` records of `layout` from the text into `destination` (or into a new
// buffer from malloc when it is null; the caller frees it). Null when the text ran
// out before all records were read (a buffer made here is freed then), for a null
// text or layout, or for a layout of 64 fields or more.
void* parseRecords(const char* text, int count, const char* layout, void* destination = nullptr);
// Every complete record the text holds, in a new malloc buffer (the caller frees it);
// `recordCount` receives their number. Null only for a layout of 64 fields or more.
void* parseRecordList(const char* text, int& recordCount, const char* layout);

float readFloatValue(const char* text);
bool readBoolValue(const char* text);

}  // namespace SCN
