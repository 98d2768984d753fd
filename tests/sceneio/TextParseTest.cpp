// Numbers and packed records read out of stream texts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SceneIO/ScnTextParse.h"

using namespace SCN;

namespace {
// Checks the text parsers from single tokens up to packed record lists. Bits() exposes a float's
// bit pattern, so the float comparisons made through it tell -0 from 0 and catch an error in the
// last bit. The record tests cover both ways of getting a result: a buffer the caller passes in,
// or an allocated block the caller must free.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
}  // namespace

TEST(TextParse, FloatTokensWithSpecialWordsAndExactForm) {
  // In a token FLT_MIN means -FLT_MAX, not C's smallest positive normal, and inf is no known word
  // and reads as 0. Hex digits after a dollar sign are the float's bits; "7$" has none and gives
  // 0, not 7.
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"FLT_MAX", FLT_MAX}, {"fmax", FLT_MAX},   {"fltmax", FLT_MAX}, {"Fmin", -FLT_MAX},
      {"FLT_MIN", -FLT_MAX}, {"false", 0.0f},    {"True", 1.0f},      {"2.5", 2.5f},
      {"-1e3", -1000.0f},    {"abc", 0.0f},      {"inf", 0.0f},       {"1.5000$3fc00000", 1.5f},
      {"7$", 0.0f},          {"+0.25", 0.25f},   {"12x", 12.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(Bits(readFloatToken(c.text)), Bits(c.value)) << c.text;
  EXPECT_EQ(Bits(readFloatToken("0.1000$3dcccccd")), 0x3dcccccdu);
  EXPECT_EQ(readFloatToken(nullptr), 0.0f);
}

// Every decimal text reads as the C library's conversion rounded to float reads it,
// whether it takes the short way (few digits, small scale) or the long one.
TEST(TextParse, DecimalTextsReadAsTheLibraryConversion) {
  // Several texts sit on limits: 1e22 is the largest power of ten a double holds exactly, and
  // 9007199254740993 is 2^53 + 1, which a double cannot hold.
  const char* texts[] = {"0",          "-0",         "0.05",        "000123.4500",  "0.520833313",   "-7.5",
                         "12.5",       "1e-5",       "1.5E+3",      "3e22",         "3e23",          "1e-22",
                         "1e-23",      "123456789012345", "1234567890123456", "0.1234567890123456789",
                         "9007199254740993", "1e",   "2.e",         ".5",           "5.",            "-.25e-2",
                         "1e0000001",  "1e999999",   "1e-999999",   "0e999999",     "340282346638528859811704183484516925440",
                         "0.000000000000000000000000000001401298464324817", "4.9406564584124654e-324"};
  for (const char* t : texts) {
    // Rounds twice, to double and then to float. Using strtof here could differ in the last bit.
    const float expected = float(std::strtod(t, nullptr));
    EXPECT_EQ(Bits(readFloatToken(t)), Bits(expected)) << t;
  }
  // Printed floats of every magnitude, in the forms the writer and people use.
  uint32_t state = 12345;
  char text[64];
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    float f;
    // Clearing bit 30 keeps the biased exponent at 127 or less, which rules out infinity and NaN
    // while leaving the sign random.
    const uint32_t bits = state & 0xBFFFFFFFu;  // finite values up to about 2
    std::memcpy(&f, &bits, 4);
    // The factor is at most 2^23, so the result stays below 2^24 and even "%.6f" fits easily in
    // the buffer.
    const float scaled = f * float(1 << (i % 24)) / float(1 << (i % 7));
    std::snprintf(text, sizeof text, i % 3 == 0 ? "%.9g" : i % 3 == 1 ? "%.6f" : "%.4e", double(scaled));
    EXPECT_EQ(Bits(readFloatToken(text)), Bits(float(std::strtod(text, nullptr)))) << text;
  }
}

TEST(TextParse, TokenCursorStopsAtTheSeparatorAndLongTokensLeaveItNull) {
  const char* text = "  ,2.5,3";
  const char* cursor = nullptr;
  EXPECT_EQ(readFloatToken(text, &cursor), 2.5f);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(*cursor, ',');
  // The cursor still stands on the comma, which this call skips as a leading separator before
  // reading 3.
  EXPECT_EQ(readIntToken(cursor, &cursor), 3);
  EXPECT_EQ(*cursor, '\0');

  // 127 characters are one too many and 126 still pass; the cursor is non-null before the first
  // call and null before the second, so each check sees a real change.
  std::string longToken(127, '1');
  readFloatToken(longToken.c_str(), &cursor);
  EXPECT_EQ(cursor, nullptr);
  std::string shortEnough(126, '1');
  readFloatToken(shortEnough.c_str(), &cursor);
  EXPECT_NE(cursor, nullptr);
}

TEST(TextParse, ParseDecimalTable) {
  // Too large a number stops at 4294967295, and a minus sign then negates modulo 2^32: -1 gives
  // 4294967295, and -99999999999 stops at 4294967295 and negates to 1.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"4294967296", 4294967295u}, {"4294967295", 4294967295u}, {"-1", 4294967295u},
      {"abc", 0},                  {"+7", 7},                   {"12x", 12},
      {" ,42", 42},                {"-99999999999", 1},         {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

TEST(TextParse, HexFields) {
  const char* cursor = nullptr;
  EXPECT_EQ(readHexByte("fFz", &cursor), 0xFF);
  EXPECT_EQ(*cursor, 'z');
  EXPECT_EQ(readHexWord("00ff"), 0x00FF);
  EXPECT_EQ(readHexDword("DEADbeef"), 0xDEADBEEFu);
  EXPECT_EQ(readHexByte("g1"), 0x01);  // a non-digit counts as 0 and is consumed
}

TEST(TextParse, ParseRecords) {
  float* v = static_cast<float*>(parseRecords("1 2 3", 1, "fff"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 3.0f);
  std::free(v);

  // Two values cannot fill a record of three fields, so the result is null.
  EXPECT_EQ(parseRecords("1 2", 1, "fff"), nullptr);  // nothing leaks (sanitizer build)

  uint16_t word = 0;
  ASSERT_NE(parseRecords("00ff", 1, "x2", &word), nullptr);
  EXPECT_EQ(word, 255);

  // Mixed layout: integer, character, byte, 16-bit, hex byte, pointer into the text.
  const char* text = "7, q 300 70000 a0 word tail";
  // Fields are packed without padding, at offsets 0, 4, 5, 6, 8 and 9. The 16-bit value and the
  // pointer may therefore be misaligned, which is why they are read with memcpy.
  unsigned char rec[4 + 1 + 1 + 2 + 1 + sizeof(const char*)];
  ASSERT_NE(parseRecords(text, 1, "d c b h x1 p", rec), nullptr);
  int32_t d;
  std::memcpy(&d, rec, 4);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(rec[4], 'q');
  // Integers too wide for their field keep the low bits: 300 becomes 44, and 70000 becomes 4464 in
  // the 16-bit field below.
  EXPECT_EQ(rec[5], 300 & 0xFF);
  uint16_t h;
  std::memcpy(&h, rec + 6, 2);
  EXPECT_EQ(h, 70000 & 0xFFFF);
  EXPECT_EQ(rec[8], 0xA0);
  const char* p;
  std::memcpy(&p, rec + 9, sizeof p);
  // The pointer leads into the source text, which goes on with " tail", so only four characters
  // are compared; it is valid only as long as that text.
  EXPECT_EQ(std::strncmp(p, "word", 4), 0);

  // A layout may have at most 63 fields.
  std::string layout64(64, 'f');
  float big[64];
  EXPECT_EQ(parseRecords("1", 1, layout64.c_str(), big), nullptr);
  std::string layout63(63, 'f');
  std::string many;
  for (int i = 0; i < 63; ++i) many += "1 ";
  EXPECT_NE(parseRecords(many.c_str(), 1, layout63.c_str(), big), nullptr);

  // A token too long to read ends the records early; the rest stays zero.
  float two[2] = {5, 5};
  std::string text2 = "3 " + std::string(130, '4');
  EXPECT_EQ(parseRecords(text2.c_str(), 1, "ff", two), two);
  EXPECT_EQ(two[0], 3.0f);
  EXPECT_EQ(two[1], 0.0f);
}

TEST(TextParse, ParseRecordListCountsWholeRecordsAndGrows) {
  int count = -1;
  float* v = static_cast<float*>(parseRecordList("1 2 3 4 5 6 7", count, "ff"));
  ASSERT_NE(v, nullptr);
  // Seven values at two per record make three whole records; the seventh is left over.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(v[5], 6.0f);
  EXPECT_EQ(v[6], 7.0f);  // stored, not counted
  std::free(v);

  void* empty = parseRecordList("", count, "f");
  // An empty list is still an allocated block that must be freed, unlike the null returned for a
  // refused layout.
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(count, 0);
  std::free(empty);

  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::to_string(i) + ",";
  uint32_t* u = static_cast<uint32_t*>(parseRecordList(text.c_str(), count, "d"));
  ASSERT_EQ(count, 1000);
  EXPECT_EQ(u[999], 999u);
  std::free(u);

  std::string layout64(64, 'd');
  EXPECT_EQ(parseRecordList("1", count, layout64.c_str()), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(TextParse, SingleColladaValuesUseTheirOwnWords) {
  // Here FLT_MIN is C's small positive constant, whereas readFloatToken reads the same word as
  // -FLT_MAX, so the two readers are not interchangeable.
  EXPECT_EQ(readFloatValue("-inf"), FLT_MIN);
  EXPECT_EQ(readFloatValue("FLT_MIN"), FLT_MIN);
  EXPECT_EQ(readFloatValue("INF"), FLT_MAX);
  EXPECT_EQ(readFloatValue("flt_max"), FLT_MAX);
  EXPECT_EQ(readFloatValue("  2.5"), 2.5f);
  EXPECT_EQ(readFloatValue(nullptr), 0.0f);
  EXPECT_TRUE(readBoolValue("TRUE"));
  EXPECT_TRUE(readBoolValue("1"));
  EXPECT_FALSE(readBoolValue("yes"));
  EXPECT_FALSE(readBoolValue("0"));
  EXPECT_FALSE(readBoolValue(nullptr));
}
