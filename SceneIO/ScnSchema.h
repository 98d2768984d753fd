#pragma once
// The descriptor schema framework. Every record type lists its fields once, in
// stream order, in `visitFields`; writing, reading and the default test of both
// stream encodings are driven from that list:
//
//   class ScnSpringDesc : public ScnRecordType<ScnSpringDesc> {
//    public:
//     ScnSpringDesc() : ScnRecordType(SC_NxSpringDesc) {}
//     float spring = 0, damper = 0, targetValue = 0;
//     void visitFields(ScnFieldVisitor& v) override {
//       v.field("spring", spring, XmlAttribute);
//       v.field("damper", damper, XmlAttribute);
//       v.field("targetValue", targetValue, XmlAttribute);
//     }
//   };
//
// Defaults are whatever the constructor sets; a field equal to its default is left
// out of an XML file unless `saveDefaults` is on (binary files always hold every
// field). Enumerations and flag sets are uint32 fields with a name table; embedded
// records are sub-records; owned lists of records are ScnRecordList members.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "SceneIO/ScnNames.h"
#include "SceneIO/ScnTypes.h"

namespace SCN {

class ScnRecordStream;
class ScnRecord;

// Process-wide save switches, set by the save entry point before a collection is
// written and read by every record writer.
extern bool saveDefaults;  // on: every field is written; off: only fields off their default
extern bool saveCooked;    // on: meshes are written with cooked data instead of arrays

// Where a scalar field goes in XML: an attribute of the record's element, or a
// child element. Reading accepts both.
enum ScnXmlForm : uint8_t { XmlElement = 0, XmlAttribute = 1 };

// An owned, ordered list of records. A list accepts one schema id, or several for a
// list of concrete types sharing a base (shapes, joints, force-field shapes).
class ScnRecordListBase {
 public:
  virtual ~ScnRecordListBase() = default;
  virtual size_t size() const = 0;
  virtual ScnRecord& at(size_t index) = 0;
  // The accepted schema ids, ended by -1 (at most 11).
  virtual const int* ids() const = 0;
  // Appends a new record of an accepted id holding its defaults; null otherwise.
  virtual ScnRecord* appendNew(int schemaId) = 0;
  // Drops the last record (a read that did not complete).
  virtual void dropLast() = 0;
};

// The operations a record's field list is visited with, one per field kind.
class ScnFieldVisitor {
 public:
  virtual ~ScnFieldVisitor() = default;
  virtual void field(const char* name, bool& v, ScnXmlForm form) = 0;
  virtual void field(const char* name, uint16_t& v, ScnXmlForm form) = 0;
  virtual void field(const char* name, uint32_t& v, ScnXmlForm form) = 0;
  virtual void field(const char* name, float& v, ScnXmlForm form) = 0;
  virtual void field(const char* name, const char*& v, ScnXmlForm form) = 0;  // interned text
  virtual void field(const char* name, ScnVec3& v, ScnXmlForm form) = 0;
  virtual void field(const char* name, ScnQuat& v, ScnXmlForm form) = 0;
  virtual void field(const char* name, ScnMat33& v) = 0;  // matrices, bounds and arrays
  virtual void field(const char* name, ScnMat34& v) = 0;  // are always child elements
  virtual void field(const char* name, ScnBounds3& v) = 0;
  virtual void field(const char* name, ScnFloatArray& v) = 0;
  virtual void field(const char* name, ScnUintArray& v) = 0;
  virtual void field(const char* name, ScnByteArray& v) = 0;
  virtual void field(const char* name, ScnVec3Array& v) = 0;
  virtual void field(const char* name, ScnTriangleArray& v) = 0;
  virtual void field(const char* name, ScnTetrahedronArray& v) = 0;
  // A signed 32-bit field travels as its 32-bit pattern.
  void field(const char* name, int32_t& v, ScnXmlForm form) {
    field(name, reinterpret_cast<uint32_t&>(v), form);
  }
  // A uint32 holding a value of an enumeration; XML writes its name.
  virtual void enumeration(const char* name, uint32_t& v, const ScnEnumTable& table,
                           ScnXmlForm form) = 0;
  // A uint32 bit set; XML writes an element of the flag set's schema id holding one
  // bool per named bit (as child elements unless `bitForm` says attributes).
  virtual void flags(const char* name, uint32_t& v, int flagSchemaId,
                     ScnXmlForm bitForm = XmlElement) = 0;
  // An embedded record, labelled in XML by the field's name.
  virtual void subRecord(const char* name, ScnRecord& record) = 0;
  // An owned list; in the stream its records simply follow one another.
  virtual void list(ScnRecordListBase& list) = 0;

  // An embedded record that is written and read only when `present` is true (a body
  // only when the actor has one). It keeps its slot in the field order either way.
  virtual void subRecordIf(const char* name, ScnRecord& record, bool present) {
    if (present) subRecord(name, record);
  }
  // A uint32 field that a writer writes even when it equals its default.
  virtual void fieldAlways(const char* name, uint32_t& v, ScnXmlForm form) { field(name, v, form); }
  // True while the visit writes the record (records that write something other
  // than what they hold, such as cooked meshes, ask this).
  virtual bool writing() const { return false; }
  // The stream while the visit reads a record, else null: records whose blocks are
  // not a plain field list (a scene's optional wrapper, counted child instances)
  // read those parts themselves.
  virtual ScnRecordStream* readingStream() { return nullptr; }
};

// The base of every record type.
class ScnRecord {
 public:
  explicit ScnRecord(int schemaId) : mSchemaId(schemaId) {}
  virtual ~ScnRecord() = default;
  ScnRecord(const ScnRecord&) = delete;
  ScnRecord& operator=(const ScnRecord&) = delete;

  int schemaId() const { return mSchemaId; }

  // Writes the record as one block. `fieldName` names it when it is embedded in a
  // parent (null for list members and the root).
  void writeRecord(ScnRecordStream& stream, const char* fieldName);
  // Reads the next block of this record's id into this record (which holds its
  // defaults). False, with the defaults kept, when there is no such block here.
  bool readRecord(ScnRecordStream& stream, const char* fieldName);

  // The fields in stream order.
  virtual void visitFields(ScnFieldVisitor& visitor) = 0;
  // A new record of the same type holding its defaults.
  virtual std::unique_ptr<ScnRecord> makeDefault() const = 0;

 protected:
  int mSchemaId;  // the block id; concrete types of a polymorphic family set their own
};

// Supplies makeDefault for a default-constructible record type. `Base` is the
// shared base of a polymorphic family (shapes, joints, force-field shapes).
template <class Derived, class Base = ScnRecord>
class ScnRecordType : public Base {
 public:
  using Base::Base;
  std::unique_ptr<ScnRecord> makeDefault() const override { return std::make_unique<Derived>(); }
};

// A list of records of type T (or of types derived from T, made by `factory`).
template <class T>
class ScnRecordList : public ScnRecordListBase {
 public:
  using Factory = T* (*)(int schemaId);

  ScnRecordList(std::initializer_list<int> ids, Factory factory = nullptr) : factory_(factory) {
    size_t n = 0;
    for (int id : ids)
      if (n < 11) ids_[n++] = id;
    ids_[n] = -1;
  }

  std::vector<std::unique_ptr<T>> items;

  T& add() {
    items.push_back(std::make_unique<T>());
    return *items.back();
  }
  size_t size() const override { return items.size(); }
  ScnRecord& at(size_t index) override { return *items[index]; }
  const int* ids() const override { return ids_; }
  ScnRecord* appendNew(int schemaId) override {
    bool accepted = false;
    for (const int* p = ids_; *p >= 0; ++p) accepted |= *p == schemaId;
    if (!accepted) return nullptr;
    T* made = factory_ ? factory_(schemaId) : MakePlain(schemaId);
    if (!made) return nullptr;
    items.emplace_back(made);
    return made;
  }
  void dropLast() override {
    if (!items.empty()) items.pop_back();
  }

 private:
  static T* MakePlain(int) {
    if constexpr (std::is_default_constructible_v<T>)
      return new T();
    else
      return nullptr;
  }
  int ids_[12];
  Factory factory_;
};

}  // namespace SCN
