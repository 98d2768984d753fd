/*
 * Turns records into stream blocks and back by running a single field list, the record's
 * visitFields, with different visitors. Writing takes two passes: a fresh default record is
 * visited to gather the addresses of its fields, then the record itself is visited and its fields
 * are compared by position with the gathered ones on their way to the stream. Reading needs one
 * pass, which fills the record in the same order. Nested records and lists come back through
 * writeRecord and readRecord, so each level has its own block and, when writing, its own defaults.
 */
#include "SceneIO/ScnSchema.h"

#include <cstring>

#include "SceneIO/ScnRecordStream.h"

namespace SCN {

// Matters for XML only. When off, a plain field equal to its default is left out, and reading it
// back keeps the value the constructor gave.
bool saveDefaults = true;
// Consulted by the mesh records: when on, they try to write cooked bytes in place of their arrays.
bool saveCooked = false;

namespace {

// Compares bits, not values: 0.0 and -0.0 count as different, and a NaN equals an identical NaN.
// The 4 is the size of a float in bytes.
bool SameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * 4) == 0; }

// Collects the address of every field of a default record, in field order, so that
// the writer can compare field i of a record with field i of its defaults.
class DefaultsCollector : public ScnFieldVisitor {
 public:
  std::vector<const void*> fields;
  void field(const char*, bool& v, ScnXmlForm) override { fields.push_back(&v); }
  void field(const char*, uint16_t& v, ScnXmlForm) override { fields.push_back(&v); }
  void field(const char*, uint32_t& v, ScnXmlForm) override { fields.push_back(&v); }
  void field(const char*, float& v, ScnXmlForm) override { fields.push_back(&v); }
  void field(const char*, const char*& v, ScnXmlForm) override { fields.push_back(&v); }
  void field(const char*, ScnVec3& v, ScnXmlForm) override { fields.push_back(&v); }
  void field(const char*, ScnQuat& v, ScnXmlForm) override { fields.push_back(&v); }
  void field(const char*, ScnMat33& v) override { fields.push_back(&v); }
  void field(const char*, ScnMat34& v) override { fields.push_back(&v); }
  void field(const char*, ScnBounds3& v) override { fields.push_back(&v); }
  void field(const char*, ScnFloatArray& v) override { fields.push_back(&v); }
  void field(const char*, ScnUintArray& v) override { fields.push_back(&v); }
  void field(const char*, ScnByteArray& v) override { fields.push_back(&v); }
  void field(const char*, ScnVec3Array& v) override { fields.push_back(&v); }
  void field(const char*, ScnTriangleArray& v) override { fields.push_back(&v); }
  void field(const char*, ScnTetrahedronArray& v) override { fields.push_back(&v); }
  void enumeration(const char*, uint32_t& v, const ScnEnumTable&, ScnXmlForm) override {
    fields.push_back(&v);
  }
  void flags(const char*, uint32_t& v, int, ScnXmlForm) override { fields.push_back(&v); }
  // A nested record or list takes one empty place whatever it holds, because writeRecord collects
  // defaults for each nested record separately. The place keeps the fields after it at the right
  // index.
  void subRecord(const char*, ScnRecord&) override { fields.push_back(nullptr); }
  void list(ScnRecordListBase&) override { fields.push_back(nullptr); }
  void subRecordIf(const char*, ScnRecord&, bool) override { fields.push_back(nullptr); }
};

// Each call must move index_ on by exactly one, whether or not anything is written, and
// visitFields must make the same calls in the same order here as for the collector. One step off,
// and def() would return the address of another field, perhaps of another type.
class FieldWriter : public ScnFieldVisitor {
 public:
  // A binary file gets every field regardless of saveDefaults, since its reader takes them one
  // after another.
  FieldWriter(ScnRecordStream& s, const std::vector<const void*>& defaults)
      : s_(s), defaults_(defaults), all_(s.isBinary() || saveDefaults) {}

  void field(const char* n, bool& v, ScnXmlForm f) override {
    // Fetched before the test on purpose: def() moves the index, and inside the condition a true
    // all_ would skip it.
    bool differs = v != *def<bool>();
    if (all_ || differs) s_.writeBool(v, n, f);
  }
  void field(const char* n, uint16_t& v, ScnXmlForm f) override {
    bool differs = v != *def<uint16_t>();
    if (all_ || differs) s_.writeU16(v, n, f);
  }
  void field(const char* n, uint32_t& v, ScnXmlForm f) override {
    bool differs = v != *def<uint32_t>();
    if (all_ || differs) s_.writeU32(v, n, f);
  }
  void field(const char* n, float& v, ScnXmlForm f) override {
    bool differs = v != *def<float>();
    if (all_ || differs) s_.writeFloat(v, n, f);
  }
  void field(const char* n, const char*& v, ScnXmlForm f) override {
    // Compares addresses, not text, so equal characters stored elsewhere count as different and
    // are written.
    bool differs = v != *def<const char*>();
    if (all_ || differs) s_.writeString(v, n, f);
  }
  void field(const char* n, ScnVec3& v, ScnXmlForm f) override {
    const ScnVec3* d = def<ScnVec3>();
    if (all_ || v.x != d->x || v.y != d->y || v.z != d->z) s_.writeVec3(v, n, f);
  }
  void field(const char* n, ScnQuat& v, ScnXmlForm f) override {
    const ScnQuat* d = def<ScnQuat>();
    if (all_ || v.x != d->x || v.y != d->y || v.z != d->z || v.w != d->w) s_.writeQuat(v, n, f);
  }
  void field(const char* n, ScnMat33& v) override {
    const ScnMat33* d = def<ScnMat33>();
    if (all_ || !SameBits(v.m, d->m, 9)) s_.writeMat33(v, n, false);
  }
  void field(const char* n, ScnMat34& v) override {
    const ScnMat34* d = def<ScnMat34>();
    if (all_ || !SameBits(v.M.m, d->M.m, 9) || !SameBits(&v.t.x, &d->t.x, 1) ||
        !SameBits(&v.t.y, &d->t.y, 1) || !SameBits(&v.t.z, &d->t.z, 1))
      s_.writeMat34(v, n, false);
  }
  void field(const char* n, ScnBounds3& v) override {
    const ScnBounds3* d = def<ScnBounds3>();
    if (all_ || v.min.x != d->min.x || v.min.y != d->min.y || v.min.z != d->min.z ||
        v.max.x != d->max.x || v.max.y != d->max.y || v.max.z != d->max.z)
      s_.writeBounds3(v, n, false);
  }
  // Arrays are always written whole.
  void field(const char* n, ScnFloatArray& v) override { skip(), s_.writeFloatArray(v, n); }
  void field(const char* n, ScnUintArray& v) override { skip(), s_.writeUintArray(v, n); }
  void field(const char* n, ScnByteArray& v) override { skip(), s_.writeByteArray(v, n); }
  void field(const char* n, ScnVec3Array& v) override { skip(), s_.writeVec3Array(v, n); }
  void field(const char* n, ScnTriangleArray& v) override { skip(), s_.writeTriangleArray(v, n); }
  void field(const char* n, ScnTetrahedronArray& v) override {
    skip(), s_.writeTetrahedronArray(v, n);
  }

  // Binary files hold the number and XML files the name from the table, so the table's names are
  // part of the XML format.
  void enumeration(const char* n, uint32_t& v, const ScnEnumTable& table, ScnXmlForm f) override {
    bool differs = v != *def<uint32_t>();
    if (s_.isBinary()) s_.writeU32(v, n, f);
    else if (all_ || differs) s_.writeString(table.nameOf(v), n, f);
  }

  void flags(const char* n, uint32_t& v, int flagSchemaId, ScnXmlForm bitForm) override {
    bool differs = v != *def<uint32_t>();
    if (s_.isBinary()) {
      s_.writeU32(v, n, XmlElement);
      return;
    }
    if (!all_ && !differs) return;
    s_.beginBlock(flagSchemaId, nullptr);
    s_.writeString(n, "mId", true);
    // Bits are taken from the lowest up, and the first one without a name ends the loop, so names
    // must start at bit 0 without gaps. Unused bits in between need a dummy name, which is passed
    // over without ending the loop.
    for (int bit = 0; bit < 32; ++bit) {
      const char* flag = flagNameOf(flagSchemaId, 1u << bit);
      if (!flag) break;
      if (isDummyFlagName(flag)) continue;
      s_.writeBool((v >> bit) & 1u, flag, bitForm);
    }
    s_.endBlock();
  }

  void subRecord(const char* n, ScnRecord& r) override {
    skip();
    r.writeRecord(s_, n);
  }
  void list(ScnRecordListBase& l) override {
    skip();
    // No count is written. The reader recognises the end of a list by the next block's id, and an
    // empty list leaves no trace in the file.
    for (size_t i = 0; i < l.size(); ++i) l.at(i).writeRecord(s_, nullptr);
  }
  void subRecordIf(const char* n, ScnRecord& r, bool present) override {
    skip();
    if (present) r.writeRecord(s_, n);
  }
  // Writes without looking at the default, but still steps past the place that the collector
  // filled through an ordinary field call.
  void fieldAlways(const char* n, uint32_t& v, ScnXmlForm f) override {
    skip();
    s_.writeU32(v, n, f);
  }
  bool writing() const override { return true; }

 private:
  template <class T>
  const T* def() {
    // The cast is right only while T is the type that the collector stored at this position.
    return static_cast<const T*>(defaults_[index_++]);
  }
  void skip() { ++index_; }

  ScnRecordStream& s_;
  const std::vector<const void*>& defaults_;
  size_t index_ = 0;
  bool all_;
};

// Needs no defaults: the record was built with them, and a field absent from the stream keeps its
// value.
class FieldReader : public ScnFieldVisitor {
 public:
  explicit FieldReader(ScnRecordStream& s) : s_(s) {}
  void field(const char* n, bool& v, ScnXmlForm f) override { s_.readBool(v, n, f); }
  void field(const char* n, uint16_t& v, ScnXmlForm f) override { s_.readU16(v, n, f); }
  void field(const char* n, uint32_t& v, ScnXmlForm f) override { s_.readU32(v, n, f); }
  void field(const char* n, float& v, ScnXmlForm f) override { s_.readFloat(v, n, f); }
  void field(const char* n, const char*& v, ScnXmlForm f) override { s_.readString(v, n, f); }
  void field(const char* n, ScnVec3& v, ScnXmlForm f) override { s_.readVec3(v, n, f); }
  void field(const char* n, ScnQuat& v, ScnXmlForm f) override { s_.readQuat(v, n, f); }
  void field(const char* n, ScnMat33& v) override { s_.readMat33(v, n, false); }
  void field(const char* n, ScnMat34& v) override { s_.readMat34(v, n, false); }
  void field(const char* n, ScnBounds3& v) override { s_.readBounds3(v, n, false); }
  void field(const char* n, ScnFloatArray& v) override { s_.readFloatArray(v, n); }
  void field(const char* n, ScnUintArray& v) override { s_.readUintArray(v, n); }
  void field(const char* n, ScnByteArray& v) override { s_.readByteArray(v, n); }
  void field(const char* n, ScnVec3Array& v) override { s_.readVec3Array(v, n); }
  void field(const char* n, ScnTriangleArray& v) override { s_.readTriangleArray(v, n); }
  void field(const char* n, ScnTetrahedronArray& v) override { s_.readTetrahedronArray(v, n); }

  void enumeration(const char* n, uint32_t& v, const ScnEnumTable& table, ScnXmlForm f) override {
    if (s_.isBinary()) return s_.readU32(v, n, f);
    // Stays null when the field is absent, which leaves the value as it was.
    const char* text = nullptr;
    s_.readString(text, n, f);
    if (text) table.parse(text, v);  // an unknown name keeps the default
  }

  void flags(const char* n, uint32_t& v, int flagSchemaId, ScnXmlForm bitForm) override {
    if (s_.isBinary()) return s_.readU32(v, n, XmlElement);
    if (!s_.beginBlock(flagSchemaId, n)) return;
    // Cleared only once the block is found, so a missing block keeps the default while a present
    // one replaces it whole. With a default of 0x44 (bits 2 and 6), a block that sets only the
    // flag of bit 2 gives 0x4.
    v = 0;
    for (int bit = 0; bit < 32; ++bit) {
      const char* flag = flagNameOf(flagSchemaId, 1u << bit);
      if (!flag) break;
      if (isDummyFlagName(flag)) continue;
      bool set = false;
      s_.readBool(set, flag, bitForm);
      if (set) v |= 1u << bit;
    }
    s_.endBlock();
  }

  void subRecord(const char* n, ScnRecord& r) override { r.readRecord(s_, n); }
  ScnRecordStream* readingStream() override { return &s_; }

  void list(ScnRecordListBase& l) override {
    int found = -1;
    // Peeking does not move the stream, so each pass must either read the block or leave the loop;
    // otherwise the same block would be found forever.
    while (s_.peek(l.ids(), &found)) {
      ScnRecord* r = l.appendNew(found);
      if (!r) break;
      if (!r->readRecord(s_, nullptr)) {
        // The record was appended before it was read, so one whose block could not be entered has
        // to be taken off again.
        l.dropLast();
        break;
      }
    }
  }

 private:
  ScnRecordStream& s_;
};

}  // namespace

void ScnRecord::writeRecord(ScnRecordStream& stream, const char* fieldName) {
  if (!stream.ok()) return;
  // Must outlive the writer, since the collected addresses point into this record.
  std::unique_ptr<ScnRecord> defaults = makeDefault();
  DefaultsCollector collector;
  defaults->visitFields(collector);
  if (!stream.beginBlock(mSchemaId, fieldName)) return;
  // Lets beginBlock match the block by name when reading. List items have no field name and get no
  // id here.
  if (fieldName && !stream.isBinary()) stream.writeString(memberName(fieldName), "mId", true);
  FieldWriter writer(stream, collector.fields);
  visitFields(writer);
  stream.endBlock();
}

// The result tells only whether the block was entered. A failure while reading the fields still
// returns true and shows in the stream's ok().
bool ScnRecord::readRecord(ScnRecordStream& stream, const char* fieldName) {
  if (!stream.beginBlock(mSchemaId, fieldName)) return false;
  FieldReader reader(stream);
  visitFields(reader);
  stream.endBlock();
  return true;
}

}  // namespace SCN
