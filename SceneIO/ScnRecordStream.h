#pragma once
// The schema stream: every record writes and reads its fields through it, one
// operation per field kind, whether the file is a binary or an XML stream file.
// Field names pass through the member-name rule first ("mId" becomes "id").
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SceneIO/ScnTypes.h"

namespace SCN {

class StreamFile;
class XmlElementWriter;
class XmlRecordIndex;

// The member-name rule: "m" followed by a capital letter is dropped and the next
// letter lowered unless the letter after it is a capital too ("mId" -> "id", "mSDK"
// -> "SDK"); other names pass unchanged (and are returned as they are when shorter
// than 64 characters). A changed name lives in a ring of 32 buffers of 64 characters
// (longer names are cut).
const char* memberName(const char* name);

class ScnRecordStream {
 public:
  ScnRecordStream() = default;
  ~ScnRecordStream();
  ScnRecordStream(const ScnRecordStream&) = delete;
  ScnRecordStream& operator=(const ScnRecordStream&) = delete;

  // Mode "rb" (any case) reads, any other mode writes. A memory image, when given,
  // is read from or written into instead of the file.
  bool open(const char* fileName, bool binary, const char* mode, void* memory = nullptr,
            size_t length = 0);
  // Finishes the file (writing) and closes it. False when the stream failed at any
  // point, or the file could not be completed.
  bool close();

  bool ok() const { return ok_; }
  bool isBinary() const { return binary_; }
  bool isReading() const { return reading_; }

  // Record blocks. Reading: enters the next block of that id when it is the next
  // thing at this level (and, in XML, its "id" matches `name` when both are given).
  bool beginBlock(int schemaId, const char* name);
  void endBlock();
  // True and the id when the next block at this level has one of the ids (the list
  // ends at the first negative id, at most 11 are looked at). Consumes nothing.
  bool peek(const int* ids, int* found);
  // Binary reading: true when the read position has reached the end that the
  // innermost open block's header gives (a plausible one). Records that read a
  // counted number of nested blocks stop there, so that a count larger than the
  // block holds never takes the parent's next sibling as one of its own.
  bool atBlockEnd();

  // Clears ok for good, closes the file and reports the message.
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Field operations; `attribute` picks the XML form (arrays and matrices are
  // always child elements). Reads leave the value unchanged when the field is absent.
  void writeBool(bool v, const char* name, bool attribute);
  void writeU16(uint16_t v, const char* name, bool attribute);
  void writeU32(uint32_t v, const char* name, bool attribute);
  void writeFloat(float v, const char* name, bool attribute);
  void writeString(const char* v, const char* name, bool attribute);
  void writeVec3(const ScnVec3& v, const char* name, bool attribute);
  void writeQuat(const ScnQuat& v, const char* name, bool attribute);
  void writeMat33(const ScnMat33& v, const char* name, bool attribute);
  void writeMat34(const ScnMat34& v, const char* name, bool attribute);
  void writeBounds3(const ScnBounds3& v, const char* name, bool attribute);
  void writeFloatArray(const ScnFloatArray& v, const char* name);
  void writeUintArray(const ScnUintArray& v, const char* name);
  void writeByteArray(const ScnByteArray& v, const char* name);
  void writeVec3Array(const ScnVec3Array& v, const char* name);
  void writeTriangleArray(const ScnTriangleArray& v, const char* name);
  void writeTetrahedronArray(const ScnTetrahedronArray& v, const char* name);

  void readBool(bool& v, const char* name, bool attribute);
  void readU16(uint16_t& v, const char* name, bool attribute);
  void readU32(uint32_t& v, const char* name, bool attribute);
  void readFloat(float& v, const char* name, bool attribute);
  void readString(const char*& v, const char* name, bool attribute);
  void readVec3(ScnVec3& v, const char* name, bool attribute);
  void readQuat(ScnQuat& v, const char* name, bool attribute);
  void readMat33(ScnMat33& v, const char* name, bool attribute);
  void readMat34(ScnMat34& v, const char* name, bool attribute);
  void readBounds3(ScnBounds3& v, const char* name, bool attribute);
  void readFloatArray(ScnFloatArray& v, const char* name);
  void readUintArray(ScnUintArray& v, const char* name);
  void readByteArray(ScnByteArray& v, const char* name);
  void readVec3Array(ScnVec3Array& v, const char* name);
  void readTriangleArray(ScnTriangleArray& v, const char* name);
  void readTetrahedronArray(ScnTetrahedronArray& v, const char* name);

  // Writes raw text to the file (the XML writer's output path).
  void writeText(const char* text, size_t length);

 private:
  static constexpr int kMaxBlocks = 32;
  struct RecordHeader {
    uint32_t magic1 = 0;
    int32_t id = 0;
    int32_t size = 0;
    uint32_t magic2 = 0;
  };

  // Binary helpers.
  bool openBinaryRead(const char* fileName);
  void openBinaryWrite();
  bool writeBytes(const void* p, size_t n);
  bool readBytes(void* p, size_t n);
  void putU32(uint32_t v);
  uint32_t getU32();
  uint16_t getU16();
  float getFloat();
  bool readHeader(RecordHeader& h);
  size_t remaining();
  // Reads an array count and checks that `count` elements of `elementSize` bytes fit
  // in the rest of the file; -1 (and the stream failed) when they do not.
  int32_t readCount(size_t elementSize);

  // XML helpers (ScnXmlFormat.cpp).
  bool openXmlRead(const char* fileName);
  void openXmlWrite();
  void xmlBegin(int schemaId);
  void xmlEnd();
  void xmlValue(const char* name, const char* text, bool attribute);
  // `items` carry their own trailing separators; a line break follows every
  // `perLine` items.
  void xmlArray(const char* name, const std::vector<std::string>& items, int perLine);
  // The text of a field of the current XML element, or null.
  const char* xmlFieldText(const char* name);
  bool xmlBeginRead(int schemaId, const char* name);
  void xmlEndRead();
  bool xmlPeek(const int* ids, int* found);
  void closeXmlWriters();
  void dropFile();

  XmlElementWriter* current_ = nullptr;
  std::vector<XmlElementWriter*> elements_;
  StreamFile* file_ = nullptr;
  int writeDepth_ = 0;
  long blockStarts_[kMaxBlocks] = {};
  bool binary_ = false;
  bool reading_ = false;
  bool ok_ = false;
  bool swap_ = false;
  bool closeFailed_ = false;
  RecordHeader header_;
  int readDepth_ = 0;
  RecordHeader headerStack_[kMaxBlocks];
  long blockEnds_[kMaxBlocks] = {};  // file offset after each open block, -1 if unknown
  long fileLength_ = 0;
  XmlRecordIndex* index_ = nullptr;
};

}  // namespace SCN
