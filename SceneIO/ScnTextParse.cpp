/*
 * Turns separated text into numbers and into packed binary records described by a layout string.
 * The record parsers decode the layout once into a field table, then call ReadField for each
 * field, which skips separators, converts one token and moves the shared text pointer on. Number
 * tokens pass through a fixed-size buffer; a null cursor coming back tells the record parsers that
 * a token was too long, which ends parsing early but keeps what was read. The value readers at the
 * end take a whole text instead of a token.
 */
#include "SceneIO/ScnTextParse.h"

#include <strings.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

namespace SCN {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

constexpr int kTokenBuffer = 128;
constexpr int kMaxFields = 63;

// Copies the next token (at most 127 characters) into `token`. The cursor is set to
// the separator or NUL that ended it; a token too long for the buffer leaves it null.
void ReadToken(const char* text, const char** cursor, char* token, bool lower) {
  const char* p = skipSeparators(text);
  int n = 0;
  bool ended = false;
  while (n < kTokenBuffer - 1) {
    char c = *p;
    if (c == 0 || IsSeparator(c)) {
      ended = true;
      break;
    }
    if (lower && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    token[n++] = c;
    ++p;
  }
  token[n] = 0;
  // The loop stops at 127 characters without looking at what follows, so a token of exactly 127
  // also leaves the cursor null; 126 is the longest that passes.
  if (cursor) *cursor = ended ? p : nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The powers of ten a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The plain decimal conversion: optional sign, digits, decimal point, exponent. Words
// such as "inf" or "nan" and hexadecimal forms are not numbers here and give 0.
//
// A number of at most 15 significant digits whose scale is an exact power of ten
// (10^-22 to 10^22) is one multiplication or division of two exact doubles, which
// rounds as the library's conversion does; every other number goes through strtod.
double DecimalValue(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\v' || *s == '\f') ++s;
  const char* p = s;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // The value is mantissa times ten to the scale: "12.50" gives 1250 and -2. Leading zeros are not
  // significant, so "0.005" gives 5 and -3. Digits after the fifteenth are not stored, but they
  // are still counted, and that count sends the number to strtod.
  uint64_t mantissa = 0;
  int significant = 0, scale = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    if (mantissa != 0 || *p != '0') ++significant;
    if (significant <= 15) mantissa = mantissa * 10 + uint64_t(*p - '0');
    else ++scale;
  }
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p) {
      digits = true;
      if (mantissa != 0 || *p != '0') ++significant;
      if (significant <= 15) {
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        --scale;
      }
    }
  }
  if (!digits) return 0.0;
  const char* end = p;
  int exponent = 0;
  bool exponentFits = true;
  // The exponent is taken only if a digit follows; for "1e" or "1e+" the number ends before the
  // letter. Six or more exponent digits are left to strtod, which keeps the int from overflowing.
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    const bool negativeExponent = *e == '-';
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      int n = 0;
      for (; *e >= '0' && *e <= '9'; ++e, ++n)
        if (n < 6) exponent = exponent * 10 + (*e - '0');
      if (n >= 6) exponentFits = false;
      if (negativeExponent) exponent = -exponent;
      end = e;
    }
  }
  if (significant <= 15 && exponentFits) {
    // "1.5e3" has mantissa 15, scale -1 and exponent 3, so the power is 2 and the result 1500. The
    // value -1 marks that no exact power applied.
    const int power = scale + exponent;
    double value = -1;
    if (mantissa == 0) value = 0;
    else if (power >= 0 && power <= 22) value = double(mantissa) * kExactPowers[power];
    else if (power < 0 && power >= -22) value = double(mantissa) / kExactPowers[-power];
    if (value >= 0) return negative ? -value : value;
  }
  // Only the scanned characters are copied, so strtod sees nothing beyond the plain decimal form.
  return std::strtod(std::string(s, end).c_str(), nullptr);
}

float FloatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

struct Field {
  char kind;  // f d c b h p 1 2 4 (hexadecimal widths)
  int size;
};

// Decodes a layout; false for 64 fields or more.
bool DecodeLayout(const char* layout, Field* fields, int& count, int& recordSize) {
  count = 0;
  recordSize = 0;
  for (const char* p = layout; *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    Field f{0, 0};
    switch (c) {
      case 'f': f = {'f', 4}; break;
      case 'd': f = {'d', 4}; break;
      case 'c': f = {'c', 1}; break;
      case 'b': f = {'b', 1}; break;
      case 'h': f = {'h', 2}; break;
      case 'p': f = {'p', int(sizeof(const char*))}; break;
      // The width digit after x is consumed here; a bare x means four bytes.
      case 'x':
        if (p[1] == '1') f = {'1', 1}, ++p;
        else if (p[1] == '2') f = {'2', 2}, ++p;
        else if (p[1] == '4') f = {'4', 4}, ++p;
        else f = {'4', 4};
        break;
      // Characters that name no field are skipped. Fields are packed without padding: "fffx2"
      // makes four fields in 14 bytes, and "cf" puts its float at offset 1, which is why values
      // are stored with memcpy.
      default: continue;
    }
    if (count >= kMaxFields) return false;
    fields[count++] = f;
    recordSize += f.size;
  }
  return true;
}

enum class FieldResult { Read, TextEnded, TokenTooLong };

// Advances p past the field on Read. On TokenTooLong, p stays at the start of the token, and out
// may already hold a value that the caller must clear.
FieldResult ReadField(const Field& f, const char*& p, unsigned char* out) {
  p = skipSeparators(p);
  if (!p || !*p) return FieldResult::TextEnded;
  const char* cursor = nullptr;
  switch (f.kind) {
    case 'f': {
      float v = readFloatToken(p, &cursor);
      std::memcpy(out, &v, 4);
      break;
    }
    case 'd': {
      int32_t v = readIntToken(p, &cursor);
      std::memcpy(out, &v, 4);
      break;
    }
    case 'b': {
      // Narrowing keeps the low bits: 300 is stored as 44 in a byte.
      uint8_t v = uint8_t(readIntToken(p, &cursor));
      *out = v;
      break;
    }
    case 'h': {
      uint16_t v = uint16_t(readIntToken(p, &cursor));
      std::memcpy(out, &v, 2);
      break;
    }
    case 'c':
      *out = static_cast<unsigned char>(*p);
      p += 1;
      return FieldResult::Read;
    case 'p': {
      const char* start = p;
      // Stores a pointer into the source text, not a copy. The text must outlive the records, and
      // the token ends at a separator rather than a NUL.
      std::memcpy(out, &start, sizeof start);
      while (*p && !IsSeparator(*p)) ++p;
      return FieldResult::Read;
    }
    // Hexadecimal fields have a fixed digit count and need no separator between them: "FF00" fills
    // two x1 fields with 0xFF and 0x00.
    case '1': *out = readHexByte(p, &p); return FieldResult::Read;
    case '2': {
      uint16_t v = readHexWord(p, &p);
      std::memcpy(out, &v, 2);
      return FieldResult::Read;
    }
    default: {
      uint32_t v = readHexDword(p, &p);
      std::memcpy(out, &v, 4);
      return FieldResult::Read;
    }
  }
  if (!cursor) return FieldResult::TokenTooLong;
  p = cursor;
  return FieldResult::Read;
}

uint32_t ReadHex(const char* text, int digits, const char** cursor) {
  uint32_t v = 0;
  const char* p = text;
  for (int i = 0; i < digits; ++i) {
    int d = (p && *p) ? HexDigit(*p) : -1;
    // Short tokens are padded on the right: for two digits, "A" followed by a space gives 0xA0 and
    // uses up the space.
    v = (v << 4) | uint32_t(d < 0 ? 0 : d);
    if (p && *p) ++p;  // a non-digit counts as 0 and is consumed; the NUL is not
  }
  if (cursor) *cursor = p;
  return v;
}

}  // namespace

const char* skipSeparators(const char* text) {
  if (!text) return nullptr;
  while (IsSeparator(*text)) ++text;
  return text;
}

float readFloatToken(const char* text, const char** cursor) {
  if (cursor) *cursor = nullptr;
  if (!text) return 0.0f;
  char token[kTokenBuffer];
  ReadToken(text, cursor, token, true);
  // Everything after the last '$' is the raw bit pattern of the float, and the text before it is
  // ignored: "1.0$3f800000" gives 1.0 from the bits alone. Reading stops at the first character
  // that is not a hexadecimal digit.
  if (const char* dollar = std::strrchr(token, '$')) {
    uint32_t bits = 0;
    for (const char* h = dollar + 1; HexDigit(*h) >= 0; ++h) bits = (bits << 4) | uint32_t(HexDigit(*h));
    return FloatFromBits(bits);
  }
  if (token[0] == 'f') {
    if (!std::strcmp(token, "fltmax") || !std::strcmp(token, "fmax") || !std::strcmp(token, "flt_max"))
      return FLT_MAX;
    if (!std::strcmp(token, "fltmin") || !std::strcmp(token, "fmin") || !std::strcmp(token, "flt_min"))
      return -FLT_MAX;
    return 0.0f;
  }
  if (token[0] == 't') return 1.0f;
  return float(DecimalValue(token));
}

uint32_t parseDecimal(const char* text) {
  const char* p = skipSeparators(text);
  if (!p) return 0;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  bool overflow = false;
  while (*p >= '0' && *p <= '9') {
    uint32_t digit = uint32_t(*p - '0');
    // Tested before multiplying, so value never wraps: 4294967295 is accepted, while 4294967296
    // stops at the limit and saturates.
    if (value > 429496729u || (value == 429496729u && digit > 5)) {
      overflow = true;
      break;
    }
    value = value * 10 + digit;
    ++p;
  }
  if (overflow) value = 4294967295u;
  // Negation is modulo 2^32: "-1" becomes 4294967295, which readIntToken turns back into -1.
  return negative ? uint32_t(0u - value) : value;
}

int32_t readIntToken(const char* text, const char** cursor) {
  if (cursor) *cursor = nullptr;
  if (!text) return 0;
  char token[kTokenBuffer];
  ReadToken(text, cursor, token, false);
  return int32_t(parseDecimal(token));
}

uint8_t readHexByte(const char* text, const char** cursor) { return uint8_t(ReadHex(text, 2, cursor)); }
uint16_t readHexWord(const char* text, const char** cursor) { return uint16_t(ReadHex(text, 4, cursor)); }
uint32_t readHexDword(const char* text, const char** cursor) { return ReadHex(text, 8, cursor); }

// Without a destination the result is a malloc block that the caller must free. Text that ends
// before count records gives null; a block allocated here is then freed, while a supplied
// destination keeps the fields read so far.
void* parseRecords(const char* text, int count, const char* layout, void* destination) {
  if (!text || !layout) return nullptr;
  Field fields[kMaxFields];
  int fieldCount = 0, size = 0;
  if (!DecodeLayout(layout, fields, fieldCount, size)) return nullptr;
  size_t bytes = count > 0 ? size_t(count) * size_t(size) : 0;
  unsigned char* buffer = static_cast<unsigned char*>(destination);
  bool allocated = false;
  if (!buffer) {
    // At least one byte is requested, so that a null result can only mean failure.
    buffer = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!buffer) return nullptr;
    allocated = true;
  }
  if (bytes) std::memset(buffer, 0, bytes);
  const char* p = text;
  unsigned char* out = buffer;
  for (int r = 0; r < count; ++r) {
    for (int i = 0; i < fieldCount; ++i) {
      FieldResult res = ReadField(fields[i], p, out);
      if (res == FieldResult::TextEnded) {
        if (allocated) std::free(buffer);
        return nullptr;
      }
      if (res == FieldResult::TokenTooLong) {
        // The field read from the long token stays as zero, like the rest.
        std::memset(out, 0, size_t(fields[i].size));
        return buffer;
      }
      out += fields[i].size;
    }
  }
  return buffer;
}

void* parseRecordList(const char* text, int& recordCount, const char* layout) {
  recordCount = 0;
  if (!layout) return nullptr;
  Field fields[kMaxFields];
  int fieldCount = 0, size = 0;
  if (!DecodeLayout(layout, fields, fieldCount, size)) return nullptr;
  size_t room = 16;
  size_t recordBytes = size_t(size);
  // The extra byte keeps the size above zero even for a layout without fields.
  unsigned char* buffer = static_cast<unsigned char*>(std::calloc(room * recordBytes + 1, 1));
  // Without fields the loop below would never reach ReadField and so never see the end of the
  // text.
  if (!buffer || !text || fieldCount == 0) return buffer;
  const char* p = text;
  for (;;) {
    unsigned char* out = buffer + size_t(recordCount) * recordBytes;
    for (int i = 0; i < fieldCount; ++i) {
      FieldResult res = ReadField(fields[i], p, out);
      // recordCount covers complete records only; fields of an unfinished last record may lie in
      // the buffer after them.
      if (res == FieldResult::TextEnded) return buffer;
      if (res == FieldResult::TokenTooLong) {
        std::memset(out, 0, size_t(fields[i].size));
        return buffer;
      }
      out += fields[i].size;
    }
    ++recordCount;
    // Growing as soon as the buffer is full, first from 16 to 32 records, leaves room for the next
    // record before any of its fields is read. If that fails, the complete records are still
    // returned.
    if (size_t(recordCount) == room) {
      unsigned char* grown = static_cast<unsigned char*>(std::calloc(room * 2 * recordBytes + 1, 1));
      if (!grown) return buffer;
      std::memcpy(grown, buffer, room * recordBytes);
      std::free(buffer);
      buffer = grown;
      room *= 2;
    }
  }
}

float readFloatValue(const char* text) {
  if (!text) return 0.0f;
  if (!strcasecmp(text, "FLT_MIN") || !strcasecmp(text, "-INF")) return FLT_MIN;
  if (!strcasecmp(text, "FLT_MAX") || !strcasecmp(text, "INF")) return FLT_MAX;
  return float(DecimalValue(text));
}

bool readBoolValue(const char* text) {
  // The whole text must match, so " true" or "2" is false, as is null.
  return text && (!strcasecmp(text, "true") || !std::strcmp(text, "1"));
}

}  // namespace SCN
