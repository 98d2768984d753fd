// The schema stream: opening and closing, record blocks and field operations, and
// the binary stream file encoding. The XML encoding is in ScnXmlFormat.cpp.
#include "SceneIO/ScnRecordStream.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/LittleEndian.h"
#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnStreamFile.h"
#include "SceneIO/ScnNames.h"
#include "SceneIO/ScnStringPool.h"
#include "SceneIO/ScnTextParse.h"
#include "SceneIO/ScnXml.h"
#include "SceneIO/ScnXmlText.h"

namespace SCN {

namespace {

// A block header is four 32-bit words, magic1, id, size and magic2, so it takes 16 bytes. The two
// magics let readHeader's callers notice a position that is not at a block start.
constexpr uint32_t kHeaderMagic1 = 0x00ABCDEF;
constexpr uint32_t kHeaderMagic2 = 0x01234567;
// The terminating zero belongs to the magic. With the marker byte and two version words after it,
// the first block starts at offset 10 + 1 + 4 + 4 = 19.
constexpr char kFileMagic[10] = {'S', 'C', 'N', 'S', 'T', 'R', 'E', 'A', 'M', 0};
// Reading demands an exact match of both versions, so raising either one makes existing binary
// files unreadable.
constexpr int32_t kSdkVersion = 272;
constexpr int32_t kScnVersion = 103;
// peek stops after this many ids even when its list has no negative terminator.
constexpr int kMaxPeekIds = 11;

// Passing null to a %s conversion is undefined, so a missing file name becomes an empty text.
const char* Name(const char* fileName) { return fileName ? fileName : ""; }

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Reverses the byte order: 0x11223344 becomes 0x44332211.
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// memcpy copies the bit pattern without breaking the aliasing rules; 0x3F800000 gives 1.0f.
float BitsToFloat(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
uint32_t FloatToBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

uint32_t parseDecimalText(const char* t) { return parseDecimal(t); }

// The destination must hold `count` times the fields of one layout: count 2 with "fff" fills six
// floats. False means the parse gave no result.
bool parseFloatsInto(const char* t, int count, const char* layout, float* destination) {
  return parseRecords(t, count, layout, destination) != nullptr;
}

// Every complete element of the text replaces the array's contents.
template <class T>
void readListInto(const char* t, const char* layout, std::vector<T>& v) {
  // T must have exactly the memory layout that the layout string describes, because the elements
  // are copied as raw bytes. Text with no complete element leaves the array empty.
  int n = 0;
  void* buffer = parseRecordList(t, n, layout);
  v.clear();
  if (buffer && n > 0) {
    v.resize(size_t(n));
    std::memcpy(static_cast<void*>(v.data()), buffer, size_t(n) * sizeof(T));
  }
  // The parser's buffer is owned here and must be released on every path, including the one where
  // nothing was copied.
  std::free(buffer);
}

}  // namespace

// Turns a member-style name into its XML name: "mFoo" gives "foo", while "mass" passes through as
// the same pointer. Rewritten names live in a ring of 32 buffers per thread, so a result is
// overwritten after 32 further rewrites and must not be kept. Names of 64 characters or more are
// cut to 63.
const char* memberName(const char* name) {
  static thread_local char ring[32][64];
  static thread_local int next = 0;
  if (!name) return nullptr;
  // Most names pass unchanged: they are their own member name.
  if (!(name[0] == 'm' && IsCapital(name[1])) && strnlen(name, 64) < 64) return name;
  char* out = ring[next];
  next = (next + 1) % 32;
  const char* p = name;
  size_t n = 0;
  if (p[0] == 'm' && IsCapital(p[1])) {
    ++p;
    // A capital is kept when another capital follows, so "mUVMap" becomes "UVMap" and not "uVMap".
    out[n++] = IsCapital(p[1]) ? p[0] : char(p[0] - 'A' + 'a');
    ++p;
  }
  while (*p && n < 63) out[n++] = *p++;
  out[n] = 0;
  return out;
}

// Only releases resources. Unlike close(), it neither ends open blocks nor writes the final record
// nor reports a failed save, so a writer has to call close() first.
ScnRecordStream::~ScnRecordStream() {
  closeXmlWriters();
  delete index_;
  index_ = nullptr;
  StreamFile::close(file_);
  file_ = nullptr;
}

// Only the mode "rb", in any letter case, selects reading; every other mode means writing and is
// handed on unchanged. A true result means that the file header has also been written, or read and
// accepted.
bool ScnRecordStream::open(const char* fileName, bool binary, const char* mode, void* memory,
                           size_t length) {
  binary_ = binary;
  reading_ = mode && strcasecmp(mode, "rb") == 0;
  ok_ = false;
  file_ = StreamFile::open(fileName, reading_ ? "rb" : mode, memory, length);
  if (!file_) {
    if (!reading_)
      reportError("Failed to open file '%s' for write access", Name(fileName));
    else if (binary_)
      reportError("Failed to open binary file '%s' for read access.", Name(fileName));
    else
      reportError("Failed to open XML file '%s' for read access.", Name(fileName));
    return false;
  }
  // Must be set before the header is handled, because every read and write helper refuses to work
  // while ok_ is false.
  ok_ = true;
  if (reading_) return binary_ ? openBinaryRead(fileName) : openXmlRead(fileName);
  if (binary_)
    openBinaryWrite();
  else
    openXmlWrite();
  return ok_;
}

// Clearing the pointer matters as much as closing: the byte helpers and several callers test file_
// after a failure.
void ScnRecordStream::dropFile() {
  StreamFile::close(file_);
  file_ = nullptr;
}

// Failure is sticky. ok_ goes false and the file is closed at once, so later operations return
// early and a caller may run a whole series of fields and test ok_ once at the end. Code that goes
// on after a call that can fail must test ok_ or file_ before using the file.
void ScnRecordStream::fail(const char* format, ...) {
  ok_ = false;
  dropFile();
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not taken as a conversion.
  reportError("%s", text);
}

bool ScnRecordStream::close() {
  if (!reading_ && ok_) {
    if (binary_) {
      // With balanced calls, only the SC_SCNSTREAM2 block from openBinaryWrite is still open here.
      // It is ended first, so the SC_LAST header follows it as an empty block of size 16. Its id,
      // 101, lies outside the valid 0..100, so peek finds no match there.
      if (writeDepth_ > 0) endBlock();
      beginBlock(SC_LAST, nullptr);
      endBlock();
      while (writeDepth_ > 0) endBlock();
    } else {
      while (current_) xmlEnd();
    }
  }
  closeXmlWriters();
  delete index_;
  index_ = nullptr;
  // Remembers the state before the file is closed. A failing close also counts as a failed save,
  // but is reported only if no earlier error was. reportError is used instead of fail(), which
  // would close the same file again.
  bool good = ok_;
  if (file_ && !StreamFile::close(file_) && !reading_ && good) {
    reportError("%s", "Write failure saving ScnStream data");
    good = false;
  }
  file_ = nullptr;
  // Makes the closed stream inert: later field calls do nothing and a second close() returns
  // false.
  ok_ = false;
  return good;
}

// ---------------------------------------------------------------------------
// Binary encoding

bool ScnRecordStream::writeBytes(const void* p, size_t n) {
  if (!ok_ || !file_) return false;
  // Returns before the pointer is used, so the data() of an empty vector may be passed even if it
  // is null.
  if (n == 0) return true;
  if (file_->write(p, 1, n) != n) {
    fail("%s", "Write failure saving ScnStream data");
    return false;
  }
  return true;
}

// A short read fails the whole stream, and the destination may then be partly filled, so callers
// must not use it on false.
bool ScnRecordStream::readBytes(void* p, size_t n) {
  if (!ok_ || !file_) return false;
  if (n == 0) return true;
  if (file_->read(p, 1, n) != n) {
    fail("%s", "Read failure loading ScnStream file.");
    return false;
  }
  return true;
}

void ScnRecordStream::putU32(uint32_t v) {
  uint8_t b[4];
  le::store_u32(b, v);
  writeBytes(b, 4);
}

// Returns 0 on failure, which looks like a stored 0, so callers check ok_ before using the value.
uint32_t ScnRecordStream::getU32() {
  uint8_t b[4];
  if (!readBytes(b, 4)) return 0;
  uint32_t v = le::load_u32(b);
  // The bytes 00 00 01 10 load as 0x10010000 and swap to 0x110, which is 272, the expected SDK
  // version.
  return swap_ ? Swap32(v) : v;
}

uint16_t ScnRecordStream::getU16() {
  uint8_t b[2];
  if (!readBytes(b, 2)) return 0;
  uint16_t v = le::load_u16(b);
  return swap_ ? uint16_t((v >> 8) | (v << 8)) : v;
}

float ScnRecordStream::getFloat() { return BitsToFloat(getU32()); }

// Relies on fileLength_, which openBinaryRead sets. A position that is unknown or past the end
// counts as nothing left.
size_t ScnRecordStream::remaining() {
  if (!file_) return 0;
  long here = file_->tell();
  return (here < 0 || here > fileLength_) ? 0 : size_t(fileLength_ - here);
}

// Returns -1 after a failure, which array readers treat like an empty count.
int32_t ScnRecordStream::readCount(size_t elementSize) {
  int32_t n = int32_t(getU32());
  if (!ok_) return -1;
  // Dividing the remaining bytes avoids overflow in count times size. With 100 bytes left and
  // 12-byte elements, 8 is accepted and 9 is refused.
  if (n < 0 || (elementSize && size_t(n) > remaining() / elementSize)) {
    // Refused before anything is allocated; the data is not there to read.
    fail("%s", "Read failure loading ScnStream file.");
    return -1;
  }
  return n;
}

bool ScnRecordStream::readHeader(RecordHeader& h) {
  h.magic1 = getU32();
  h.id = int32_t(getU32());
  h.size = int32_t(getU32());
  h.magic2 = getU32();
  // One test covers all four reads because failure is sticky. It says only that 16 bytes were
  // there; the callers judge the magics and the id.
  return ok_;
}

void ScnRecordStream::openBinaryWrite() {
  writeBytes(kFileMagic, sizeof kFileMagic);
  // A zero marker tells the reader that the numbers are little-endian and need no swapping.
  uint8_t marker = 0;
  writeBytes(&marker, 1);
  putU32(uint32_t(kSdkVersion));
  putU32(uint32_t(kScnVersion));
  // This outer block stays open for the stream's whole life; close() ends it and so fills in its
  // size.
  beginBlock(SC_SCNSTREAM2, nullptr);
}

bool ScnRecordStream::openBinaryRead(const char* fileName) {
  // Needed before any block or array is read, since beginBlock and readCount check sizes against
  // it.
  fileLength_ = file_->length();
  char magic[10] = {};
  uint8_t marker = 0;
  readBytes(magic, sizeof magic);
  readBytes(&marker, 1);
  // Must be set before the versions are read, as getU32 already depends on it.
  swap_ = marker != 0;
  int32_t sdk = int32_t(getU32());
  int32_t scn = int32_t(getU32());
  if (std::memcmp(magic, kFileMagic, sizeof kFileMagic) != 0) {
    reportError("File %s is not a valid binary ScnStream file, missing header", Name(fileName));
    fail("%s", "Invalid ScnStream file header");
  } else if (sdk != kSdkVersion) {
    reportError(
        "This binary file %s was saved out with a different version of the SDK. Saved with SDK%d "
        "but running SDK%d",
        Name(fileName), sdk, kSdkVersion);
    fail("%s", "Invalid ScnStream file header");
  } else if (scn != kScnVersion) {
    reportError(
        "Even though the file %s was saved with the same SDK version, the version format has "
        "changed from %d to %d",
        Name(fileName), scn, kScnVersion);
    fail("%s", "Invalid ScnStream file header");
  } else if (ok_ && !beginBlock(SC_SCNSTREAM2, nullptr)) {
    // beginBlock returns false with ok_ still true when a different valid block comes first. If it
    // failed by itself, the error is already reported.
    if (ok_) fail("%s", "Did not encoutner the expected header");
  }
  return ok_;
}

// When reading binary there are three outcomes: true means the block was entered, false with ok_
// still true means another block is next and nothing was consumed, and false with ok_ false means
// the data is bad. Each successful call needs a matching endBlock.
bool ScnRecordStream::beginBlock(int schemaId, const char* name) {
  if (!ok_) return false;
  if (!reading_) {
    if (!binary_) {
      xmlBegin(schemaId);
      return ok_;
    }
    // The depth is counted even beyond the stack so that begin and end calls stay paired. Blocks
    // that deep have no recorded start and keep size 0.
    if (writeDepth_ < kMaxBlocks) blockStarts_[writeDepth_] = file_->tell();
    ++writeDepth_;
    putU32(kHeaderMagic1);
    putU32(uint32_t(schemaId));
    // A placeholder for the size, which is known only once endBlock runs.
    putU32(0);
    putU32(kHeaderMagic2);
    return ok_;
  }
  if (!binary_) return xmlBeginRead(schemaId, name);
  long start = file_->tell();
  RecordHeader h;
  bool got = readHeader(h);
  if (!got || h.magic1 != kHeaderMagic1 || h.magic2 != kHeaderMagic2 || h.id < 0 ||
      h.id >= kSchemaIdCount) {
    fail("%s", "Encountered invalid header ID, file is corrupted");
    return false;
  }
  if (readDepth_ >= kMaxBlocks) {
    fail("%s", "Header stack overflow.");
    return false;
  }
  if (h.id != schemaId) {
    // Going back to the header lets the caller try another id at the same place.
    file_->seek(start, SEEK_SET);
    return false;
  }
  header_ = h;
  // The block's end, when its size is plausible (see atBlockEnd).
  blockEnds_[readDepth_] = (h.size >= 16 && start + h.size <= fileLength_) ? start + h.size : -1;
  headerStack_[readDepth_++] = h;
  return true;
}

// Ending a binary block while reading only pops the stack. It does not skip unread fields, so the
// caller must have read everything for the next header to line up.
void ScnRecordStream::endBlock() {
  if (!ok_) return;
  if (reading_) {
    if (!binary_)
      xmlEndRead();
    else if (readDepth_ > 0)
      --readDepth_;
    return;
  }
  if (!binary_) {
    xmlEnd();
    return;
  }
  if (writeDepth_ == 0) return;
  --writeDepth_;
  if (writeDepth_ >= kMaxBlocks) return;
  long start = blockStarts_[writeDepth_];
  long end = file_->tell();
  // The size word lies 8 bytes into the header, after magic1 and the id. A block that starts at 19
  // and ends at 59 gets 40, header included, written at offset 27; then the position returns to 59
  // for the next data.
  if (!file_->seek(start + 8, SEEK_SET)) return fail("%s", "Write failure saving ScnStream data");
  putU32(uint32_t(end - start));
  // putU32 may have failed and dropped the file, hence the test of file_.
  if (file_ && !file_->seek(end, SEEK_SET)) fail("%s", "Write failure saving ScnStream data");
}

// Looks at the next header without consuming it. `ids` ends with a negative value; `found` may be
// null and is untouched without a match. Fewer than 16 remaining bytes count as a read failure and
// fail the stream, not just the peek.
bool ScnRecordStream::peek(const int* ids, int* found) {
  if (!ok_ || !reading_ || !ids) return false;
  if (!binary_) return xmlPeek(ids, found);
  long start = file_->tell();
  RecordHeader h;
  bool got = readHeader(h);
  // A failed header read has already closed the file, so there may be nothing to rewind.
  if (file_) file_->seek(start, SEEK_SET);
  if (!got || h.magic1 != kHeaderMagic1 || h.magic2 != kHeaderMagic2 || h.id < 0 ||
      h.id >= kSchemaIdCount)
    return false;
  for (int i = 0; i < kMaxPeekIds && ids[i] >= 0; ++i)
    if (ids[i] == h.id) {
      if (found) *found = h.id;
      return true;
    }
  return false;
}

// True only when the innermost binary block has a plausible recorded size and the position has
// reached its end. False can also mean that the end is unknown, as it does for XML.
bool ScnRecordStream::atBlockEnd() {
  if (!ok_ || !reading_ || !binary_ || readDepth_ == 0) return false;
  long end = blockEnds_[readDepth_ - 1];
  return end >= 0 && file_->tell() >= end;
}

void ScnRecordStream::writeText(const char* text, size_t length) { writeBytes(text, length); }

// ---------------------------------------------------------------------------
// Field operations. Binary values are written field by field, little-endian.

#define SCN_WRITE_GUARD \
  if (!ok_ || reading_) return; \
  name = memberName(name)
// Both guards turn a field call into a no-op after a failure or in the wrong direction, so a
// skipped read leaves the caller's value alone. They expand to two statements and must stand
// alone, not under an unbraced if.
#define SCN_READ_GUARD \
  if (!ok_ || !reading_) return; \
  name = memberName(name)

// Binary fields carry no name or type: `name` and `attribute` matter only to XML. The reader must
// therefore make the same sequence of calls with the same types. A bool takes a full 32-bit word.
void ScnRecordStream::writeBool(bool v, const char* name, bool attribute) {
  SCN_WRITE_GUARD;
  if (binary_) return putU32(v ? 1u : 0u);
  xmlValue(name, v ? "true" : "false", attribute);
}

void ScnRecordStream::writeU16(uint16_t v, const char* name, bool attribute) {
  SCN_WRITE_GUARD;
  // Takes just two bytes, without padding, so readU32 cannot stand in for readU16.
  if (binary_) {
    uint8_t b[2];
    le::store_u16(b, v);
    writeBytes(b, 2);
    return;
  }
  xmlValue(name, std::to_string(v).c_str(), attribute);
}

void ScnRecordStream::writeU32(uint32_t v, const char* name, bool attribute) {
  SCN_WRITE_GUARD;
  if (binary_) return putU32(v);
  xmlValue(name, std::to_string(v).c_str(), attribute);
}

void ScnRecordStream::writeFloat(float v, const char* name, bool attribute) {
  SCN_WRITE_GUARD;
  if (binary_) return putU32(FloatToBits(v));
  xmlValue(name, floatText(v).c_str(), attribute);
}

// Binary form is the length without terminator, then the text with it: "abc" takes 4 + 4 bytes.
// Null and empty texts both write only a zero length and both come back as null.
void ScnRecordStream::writeString(const char* v, const char* name, bool attribute) {
  SCN_WRITE_GUARD;
  if (binary_) {
    // Texts of every length are kept (older writers dropped those over 1023 bytes).
    size_t len = v ? std::strlen(v) : 0;
    // Keeps the length and the length plus one within a positive int32, which is how readString
    // takes it. A longer text is written as empty.
    if (len > 0x7FFFFFFE) len = 0;
    putU32(uint32_t(len));
    if (len) writeBytes(v, len + 1);
    return;
  }
  xmlValue(name, escapeText(v).c_str(), attribute);
}

void ScnRecordStream::writeVec3(const ScnVec3& v, const char* name, bool attribute) {
  SCN_WRITE_GUARD;
  if (binary_) {
    putU32(FloatToBits(v.x));
    putU32(FloatToBits(v.y));
    putU32(FloatToBits(v.z));
    return;
  }
  xmlValue(name, (floatText(v.x) + " " + floatText(v.y) + " " + floatText(v.z)).c_str(), attribute);
}

void ScnRecordStream::writeQuat(const ScnQuat& v, const char* name, bool attribute) {
  SCN_WRITE_GUARD;
  if (binary_) {
    for (float f : {v.x, v.y, v.z, v.w}) putU32(FloatToBits(f));
    return;
  }
  xmlValue(name,
           (floatText(v.x) + " " + floatText(v.y) + " " + floatText(v.z) + " " + floatText(v.w))
               .c_str(),
           attribute);
}

namespace {
// "a b c  d e f  g h i": one blank between values, two after every third.
std::string GroupedFloats(const float* f, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += (i % 3 == 0) ? "  " : " ";
    s += floatText(f[i]);
  }
  return s;
}
}  // namespace

// The attribute argument is ignored here and in the two writers below; these values are always
// written with false.
void ScnRecordStream::writeMat33(const ScnMat33& v, const char* name, bool) {
  SCN_WRITE_GUARD;
  if (binary_) {
    for (float f : v.m) putU32(FloatToBits(f));
    return;
  }
  xmlValue(name, GroupedFloats(v.m, 9).c_str(), false);
}

void ScnRecordStream::writeMat34(const ScnMat34& v, const char* name, bool) {
  SCN_WRITE_GUARD;
  const float* r = v.M.m;
  if (binary_) {
    // Binary stores a full 4x4 matrix by rows, with the translation as fourth column and 0 0 0 1
    // as last row. XML stores the nine rotation values and then the translation, so t.x is value 3
    // in binary but value 9 in XML. readMat34 must follow both orders.
    const float rows[16] = {r[0], r[1], r[2], v.t.x, r[3], r[4], r[5], v.t.y,
                            r[6], r[7], r[8], v.t.z, 0,    0,    0,    1};
    for (float f : rows) putU32(FloatToBits(f));
    return;
  }
  const float all[12] = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], v.t.x, v.t.y, v.t.z};
  xmlValue(name, GroupedFloats(all, 12).c_str(), false);
}

void ScnRecordStream::writeBounds3(const ScnBounds3& v, const char* name, bool) {
  SCN_WRITE_GUARD;
  if (binary_) {
    // Binary pairs the limits by axis, XML lists the whole minimum first. For (0,0,0) to (1,2,3),
    // binary holds 0 1 0 2 0 3 and XML 0 0 0 1 2 3.
    for (float f : {v.min.x, v.max.x, v.min.y, v.max.y, v.min.z, v.max.z}) putU32(FloatToBits(f));
    return;
  }
  const float all[6] = {v.min.x, v.min.y, v.min.z, v.max.x, v.max.y, v.max.z};
  xmlValue(name, GroupedFloats(all, 6).c_str(), false);
}

void ScnRecordStream::writeFloatArray(const ScnFloatArray& v, const char* name) {
  SCN_WRITE_GUARD;
  if (binary_) {
    putU32(uint32_t(v.size()));
    for (float f : v) putU32(FloatToBits(f));
    return;
  }
  std::vector<std::string> items;
  items.reserve(v.size());
  // Each item brings its own trailing separator, as in the other number arrays.
  for (float f : v) items.push_back(floatText(f) + " ");
  xmlArray(name, items, 16);
}

void ScnRecordStream::writeUintArray(const ScnUintArray& v, const char* name) {
  SCN_WRITE_GUARD;
  if (binary_) {
    putU32(uint32_t(v.size()));
    for (uint32_t u : v) putU32(u);
    return;
  }
  std::vector<std::string> items;
  for (uint32_t u : v) items.push_back(std::to_string(u) + " ");
  xmlArray(name, items, 16);
}

void ScnRecordStream::writeByteArray(const ScnByteArray& v, const char* name) {
  SCN_WRITE_GUARD;
  if (binary_) {
    putU32(uint32_t(v.size()));
    writeBytes(v.data(), v.size());
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> items;
  // Two hex digits per byte, high half first and without a separator: 63 becomes "3F".
  for (uint8_t b : v) items.push_back(std::string{kHex[b >> 4], kHex[b & 15]});
  xmlArray(name, items, 64);
}

void ScnRecordStream::writeVec3Array(const ScnVec3Array& v, const char* name) {
  SCN_WRITE_GUARD;
  if (binary_) {
    putU32(uint32_t(v.size()));
    for (const auto& e : v)
      for (float f : {e.x, e.y, e.z}) putU32(FloatToBits(f));
    return;
  }
  std::vector<std::string> items;
  for (const auto& e : v)
    items.push_back(floatText(e.x) + " " + floatText(e.y) + " " + floatText(e.z) + "  ");
  xmlArray(name, items, 4);
}

void ScnRecordStream::writeTriangleArray(const ScnTriangleArray& v, const char* name) {
  SCN_WRITE_GUARD;
  if (binary_) {
    putU32(uint32_t(v.size()));
    for (const auto& e : v)
      for (uint32_t u : e.v) putU32(u);
    return;
  }
  std::vector<std::string> items;
  for (const auto& e : v)
    items.push_back(std::to_string(e.v[0]) + " " + std::to_string(e.v[1]) + " " +
                    std::to_string(e.v[2]) + "  ");
  xmlArray(name, items, 4);
}

void ScnRecordStream::writeTetrahedronArray(const ScnTetrahedronArray& v, const char* name) {
  SCN_WRITE_GUARD;
  if (binary_) {
    putU32(uint32_t(v.size()));
    for (const auto& e : v)
      for (uint32_t u : e.v) putU32(u);
    return;
  }
  std::vector<std::string> items;
  for (const auto& e : v)
    items.push_back(std::to_string(e.v[0]) + " " + std::to_string(e.v[1]) + " " +
                    std::to_string(e.v[2]) + " " + std::to_string(e.v[3]) + "  ");
  xmlArray(name, items, 4);
}

// Reading ---------------------------------------------------------------------

void ScnRecordStream::readBool(bool& v, const char* name, bool) {
  SCN_READ_GUARD;
  if (binary_) {
    // Any nonzero word counts as true. In XML only "true" and "1" do; other text gives false, and
    // a missing field keeps the old value.
    uint32_t b = getU32();
    if (ok_) v = b != 0;
    return;
  }
  if (const char* t = xmlFieldText(name)) v = !strcasecmp(t, "true") || !strcasecmp(t, "1");
}

void ScnRecordStream::readU16(uint16_t& v, const char* name, bool) {
  SCN_READ_GUARD;
  if (binary_) {
    uint16_t b = getU16();
    if (ok_) v = b;
    return;
  }
  if (const char* t = xmlFieldText(name)) v = uint16_t(parseDecimalText(t));
}

void ScnRecordStream::readU32(uint32_t& v, const char* name, bool) {
  SCN_READ_GUARD;
  if (binary_) {
    uint32_t b = getU32();
    if (ok_) v = b;
    return;
  }
  if (const char* t = xmlFieldText(name)) v = parseDecimalText(t);
}

void ScnRecordStream::readFloat(float& v, const char* name, bool) {
  SCN_READ_GUARD;
  if (binary_) {
    float f = getFloat();
    if (ok_) v = f;
    return;
  }
  if (const char* t = xmlFieldText(name)) parseFloatsInto(t, 1, "f", &v);
}

void ScnRecordStream::readString(const char*& v, const char* name, bool) {
  SCN_READ_GUARD;
  if (binary_) {
    int32_t len = int32_t(getU32());
    if (!ok_) return;
    if (len <= 0) {
      v = nullptr;
      return;
    }
    // Equality is refused too, because the terminator follows the text: a length of 3 needs 4
    // bytes. The check comes before the buffer is allocated.
    if (size_t(len) >= remaining()) {
      fail("%s", "Read failure loading ScnStream file.");
      return;
    }
    std::string text(size_t(len) + 1, '\0');
    // The caller gets the pool's pointer, since the local buffer dies here. The text ends at its
    // first zero byte, even if the stored length is larger.
    if (readBytes(&text[0], text.size())) v = internString(text.c_str());
    return;
  }
  if (const char* t = xmlFieldText(name)) v = std::strchr(t, '%') ? internString(unescapeText(t).c_str()) : internString(t);
}

// The parse result is not tested, so an incomplete XML text still assigns, whereas readQuat and
// the matrix readers keep the old value when parsing fails.
void ScnRecordStream::readVec3(ScnVec3& v, const char* name, bool) {
  SCN_READ_GUARD;
  float f[3] = {v.x, v.y, v.z};
  if (binary_) {
    for (float& x : f) x = getFloat();
  } else {
    const char* t = xmlFieldText(name);
    if (!t) return;
    parseFloatsInto(t, 1, "fff", f);  // too few values leave zeros
  }
  if (ok_) v = ScnVec3{f[0], f[1], f[2]};
}

void ScnRecordStream::readQuat(ScnQuat& v, const char* name, bool) {
  SCN_READ_GUARD;
  float f[4];
  if (binary_) {
    for (float& x : f) x = getFloat();
    if (ok_) v = ScnQuat{f[0], f[1], f[2], f[3]};
    return;
  }
  const char* t = xmlFieldText(name);
  if (t && parseFloatsInto(t, 1, "ffff", f)) v = ScnQuat{f[0], f[1], f[2], f[3]};
}

void ScnRecordStream::readMat33(ScnMat33& v, const char* name, bool) {
  SCN_READ_GUARD;
  // Reading into a local array first means that a failure midway leaves the caller's matrix whole.
  float f[9];
  if (binary_) {
    for (float& x : f) x = getFloat();
    if (ok_) std::memcpy(v.m, f, sizeof f);
    return;
  }
  const char* t = xmlFieldText(name);
  if (t && parseFloatsInto(t, 1, "fff fff fff", f)) std::memcpy(v.m, f, sizeof f);
}

void ScnRecordStream::readMat34(ScnMat34& v, const char* name, bool) {
  SCN_READ_GUARD;
  if (binary_) {
    float rows[16];
    for (float& x : rows) x = getFloat();
    if (!ok_) return;
    // Drops every fourth value, which belongs to the translation. The last row is read only to
    // move past it.
    const float m[9] = {rows[0], rows[1], rows[2], rows[4], rows[5], rows[6], rows[8], rows[9], rows[10]};
    std::memcpy(v.M.m, m, sizeof m);
    v.t = ScnVec3{rows[3], rows[7], rows[11]};
    return;
  }
  float f[12];
  const char* t = xmlFieldText(name);
  if (t && parseFloatsInto(t, 1, "fff fff fff fff", f)) {
    std::memcpy(v.M.m, f, 9 * sizeof(float));
    v.t = ScnVec3{f[9], f[10], f[11]};
  }
}

void ScnRecordStream::readBounds3(ScnBounds3& v, const char* name, bool) {
  SCN_READ_GUARD;
  float f[6];
  if (binary_) {
    for (float& x : f) x = getFloat();
    // Undoes the pairing by axis: the even places are the minimum and the odd ones the maximum.
    if (ok_) v = ScnBounds3{{f[0], f[2], f[4]}, {f[1], f[3], f[5]}};
    return;
  }
  const char* t = xmlFieldText(name);
  if (t && parseFloatsInto(t, 2, "fff", f)) v = ScnBounds3{{f[0], f[1], f[2]}, {f[3], f[4], f[5]}};
}

template <class T, class ReadOne>
static void ReadBinaryArray(int32_t n, bool& ok, std::vector<T>& v, ReadOne readOne) {
  // Also catches the -1 from readCount, when the stream has already failed.
  if (n <= 0) return;  // a count of 0 leaves the array as it was
  v.assign(size_t(n), T());
  for (auto& e : v) readOne(e);
  // `ok` is a reference to the stream's ok_, which readOne can change. After a failure midway the
  // array is emptied, so no partly read data is handed out.
  if (!ok) v.clear();
}

void ScnRecordStream::readFloatArray(ScnFloatArray& v, const char* name) {
  SCN_READ_GUARD;
  if (binary_) return ReadBinaryArray(readCount(4), ok_, v, [&](float& e) { e = getFloat(); });
  // A present XML field always replaces the array, even with an empty one, unlike a binary count
  // of 0.
  if (const char* t = xmlFieldText(name)) readListInto(t, "f", v);
}

void ScnRecordStream::readUintArray(ScnUintArray& v, const char* name) {
  SCN_READ_GUARD;
  if (binary_) return ReadBinaryArray(readCount(4), ok_, v, [&](uint32_t& e) { e = getU32(); });
  if (const char* t = xmlFieldText(name)) readListInto(t, "d", v);
}

void ScnRecordStream::readByteArray(ScnByteArray& v, const char* name) {
  SCN_READ_GUARD;
  if (binary_) {
    int32_t n = readCount(1);
    if (n <= 0) return;
    v.assign(size_t(n), 0);
    // Bytes have no byte order, so the whole array is read in one call.
    if (!readBytes(v.data(), v.size())) v.clear();
    return;
  }
  if (const char* t = xmlFieldText(name)) readListInto(t, "x1", v);
}

void ScnRecordStream::readVec3Array(ScnVec3Array& v, const char* name) {
  SCN_READ_GUARD;
  if (binary_)
    return ReadBinaryArray(readCount(12), ok_, v, [&](ScnVec3& e) {
      e.x = getFloat();
      e.y = getFloat();
      e.z = getFloat();
    });
  if (const char* t = xmlFieldText(name)) readListInto(t, "fff", v);
}

void ScnRecordStream::readTriangleArray(ScnTriangleArray& v, const char* name) {
  SCN_READ_GUARD;
  if (binary_)
    return ReadBinaryArray(readCount(12), ok_, v, [&](ScnTriangle& e) {
      for (auto& u : e.v) u = getU32();
    });
  if (const char* t = xmlFieldText(name)) readListInto(t, "ddd", v);
}

void ScnRecordStream::readTetrahedronArray(ScnTetrahedronArray& v, const char* name) {
  SCN_READ_GUARD;
  if (binary_)
    return ReadBinaryArray(readCount(16), ok_, v, [&](ScnTetrahedron& e) {
      for (auto& u : e.v) u = getU32();
    });
  if (const char* t = xmlFieldText(name)) readListInto(t, "dddd", v);
}

}  // namespace SCN
