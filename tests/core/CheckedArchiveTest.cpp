// The checked archive reads what the library's binary archive writes, and
// refuses lengths and pointers that a damaged or hand-made file could use to
// allocate without bound or construct the wrong thing.
#include <gtest/gtest.h>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Misc/CheckedArchive.h"

namespace {

// Writes values with boost's binary archive into strings and reads them back through
// CheckedBinaryIArchive, first as written and then with one field overwritten. Written and Header
// produce the bytes, Put64 patches a length in them, and ReadFails turns an archive exception into
// text that a case can search for its refusal. The size of Header's result marks where the payload
// starts, so the patch offsets depend on it. Record puts a string, a map and a vector through one
// object, while Box is read and written only through pointers.
struct Record {
  std::string name;
  std::map<std::string, float> values;
  std::vector<int32_t> numbers;
  // One template serves both directions: `&` writes under an output archive and reads under an
  // input one, so the order of the members here is also their order in the bytes.
  template <class A>
  void serialize(A& ar, unsigned) {
    ar & name;
    ar & values;
    ar & numbers;
  }
};

// A class rather than a bare int32_t, because boost does not serialize pointers to primitive
// types.
struct Box {
  int32_t v = 0;
  template <class A>
  void serialize(A& ar, unsigned) {
    ar & v;
  }
};

std::string Header() {
  std::ostringstream out;
  { boost::archive::binary_oarchive ar(out); }
  return out.str();
}

std::string Written(const std::function<void(boost::archive::binary_oarchive&)>& write) {
  std::ostringstream out;
  {
    // The inner scope destroys the archive before the string is taken, so whatever it still holds
    // has reached the stream.
    boost::archive::binary_oarchive ar(out);
    write(ar);
  }
  return out.str();
}

// Reads `bytes` through the checked archive; returns the exception's text or
// "" when everything was read.
std::string ReadFails(const std::string& bytes, const std::function<void(CheckedBinaryIArchive&)>& read) {
  std::istringstream in(bytes);
  try {
    // Opening the archive is inside the try as well, so an archive_exception about the header is
    // reported like one about a value. Exceptions of other types are not caught and fail the test.
    CheckedBinaryIArchive ar(in);
    read(ar);
  } catch (const boost::archive::archive_exception& e) {
    return e.what();
  }
  return "";
}

// Stores the lowest byte first, as a little-endian machine lays out a 64-bit count: 6 becomes 06
// and seven zero bytes. The caller must make sure that eight bytes exist from `at` on.
void Put64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = char(v >> (8 * i));
}

TEST(CheckedArchive, ReadsWhatTheBinaryArchiveWrites) {
  Record r{"crate", {{"mass", 12.5f}, {"drag", 0.25f}}, {1, -2, 3}};
  Box* none = nullptr;
  const std::string bytes = Written([&](auto& ar) {
    ar << r;
    ar << none;
  });
  Record back;
  // Starts as a non-null address so that the last check proves the read stored null.
  Box* p = reinterpret_cast<Box*>(1);
  EXPECT_EQ(ReadFails(bytes, [&](auto& ar) {
              ar >> back;
              ar >> p;
            }),
            "");
  EXPECT_EQ(back.name, "crate");
  EXPECT_EQ(back.values, r.values);
  EXPECT_EQ(back.numbers, r.numbers);
  EXPECT_EQ(p, nullptr);  // a null pointer is read as null
}

TEST(CheckedArchive, RefusesLengthsBeyondTheFileAndObjectPointers) {
  const size_t head = Header().size();
  const std::string name = Written([](auto& ar) { ar << std::string("crate"); });
  const std::string values = Written([](auto& ar) { ar << std::map<std::string, float>{{"a", 1.f}}; });
  const std::string numbers = Written([](auto& ar) { ar << std::vector<int32_t>{1, 2}; });
  Box box{7};
  Box* pointer = &box;
  const std::string pointed = Written([&](auto& ar) { ar << pointer; });

  // A string's length follows the header; a collection's count is the first
  // eight bytes after the header that hold its element count.
  auto countAt = [&](const std::string& s, uint64_t count) {
    // Moves one byte at a time because the count need not be aligned. If nothing matches, the npos
    // returned leaves the case unpatched; it then reads without error and its check for a refusal
    // fails.
    for (size_t at = head; at + 8 <= s.size(); ++at) {
      uint64_t v = 0;
      std::memcpy(&v, s.data() + at, 8);
      if (v == count) return at;
    }
    return std::string::npos;
  };
  struct Case {
    const char* what;
    std::string bytes;
    // The value npos means that the bytes are used as written.
    size_t lengthAt;
    uint64_t length;
    std::function<void(CheckedBinaryIArchive&)> read;
    const char* refusal;
  };
  std::string s;
  std::map<std::string, float> m;
  std::vector<int32_t> v;
  Box* p = nullptr;
  bool flag = false;
  const std::string truth = Written([](auto& ar) { ar << true; });
  // "crate" has five letters, so a length of 6 is the smallest that overruns. The 1 and 2 given to
  // countAt are the true element counts of the map and the vector.
  const Case cases[] = {
      {"string one byte past the end", name, head, 6, [&](auto& ar) { ar >> s; }, "string longer"},
      {"string of 2^62 bytes", name, head, uint64_t(1) << 62, [&](auto& ar) { ar >> s; }, "string longer"},
      {"map of 2^40 pairs", values, countAt(values, 1), uint64_t(1) << 40, [&](auto& ar) { ar >> m; },
       "collection larger"},
      {"vector of 2^61 numbers", numbers, countAt(numbers, 2), uint64_t(1) << 61, [&](auto& ar) { ar >> v; },
       "collection larger"},
      {"an object pointer", pointed, std::string::npos, 0, [&](auto& ar) { ar >> p; }, "pointers are not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = c.bytes;
    if (c.lengthAt != std::string::npos) {
      ASSERT_LE(c.lengthAt + 8, bytes.size());
      Put64(bytes, c.lengthAt, c.length);
    }
    EXPECT_NE(ReadFails(bytes, c.read).find(c.refusal), std::string::npos);
    // The refusal must come before an object is built, so the pointer stays null.
    EXPECT_EQ(p, nullptr);
  }
  // A truth value is one byte, 0 or 1.
  std::string damagedTruth = truth;
  // The only value in this archive is the bool, so its byte lies directly behind the header.
  damagedTruth[head] = 15;
  EXPECT_NE(ReadFails(damagedTruth, [&](auto& ar) { ar >> flag; }).find("truth value"), std::string::npos);
  EXPECT_EQ(ReadFails(truth, [&](auto& ar) { ar >> flag; }), "");
  EXPECT_TRUE(flag);
  // The unpatched files read back.
  EXPECT_EQ(ReadFails(name, [&](auto& ar) { ar >> s; }), "");
  EXPECT_EQ(s, "crate");
  EXPECT_EQ(ReadFails(numbers, [&](auto& ar) { ar >> v; }), "");
  EXPECT_EQ(v, (std::vector<int32_t>{1, 2}));
}

}  // namespace
