// The floating persons' records and their saved form.
#include "PersonsWorld/FloatingRecords.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <cmath>
#include <string>

#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"

std::vector<FloatingRecord> FloatingRecords;
// Maps a person id to its index in FloatingRecords. It starts at -1 because a zeroed table would
// point every person at record 0.
std::array<int32_t, PERSON_TABLE_SIZE> FloatingRecordOf = [] {
  std::array<int32_t, PERSON_TABLE_SIZE> a;
  a.fill(-1);
  return a;
}();

void ClearFloatingRecords() {
  FloatingRecords.clear();
  FloatingRecordOf.fill(-1);
}

namespace {

// The record's fields in their saved order: the same list writes and reads.
template <class Archive>
void RecordFields(Archive& a, FloatingRecord& r) {
  // This order is the save format: 2 values and 7 vectors, 23 values a record. Changing it makes
  // existing saves unreadable.
  a& r.inUse& r.person;
  for (D3DXVECTOR3* v : {&r.home, &r.offset, &r.amplitude, &r.phase, &r.phaseRate, &r.spin, &r.spinRate})
    a & v->x & v->y & v->z;
}

bool Finite(const FloatingRecord& r) {
  for (const D3DXVECTOR3* v : {&r.home, &r.offset, &r.amplitude, &r.phase, &r.phaseRate, &r.spin, &r.spinRate})
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
  return true;
}

bool Refuse(const std::string& why) {
  LOG_MSG(3, "Floating persons' save refused: " + why);
  return false;
}

}  // namespace

bool SaveFloatingPersons(std::ostream& out) {
  try {
    boost::archive::binary_oarchive oa(out);
    uint32_t count = uint32_t(FloatingRecords.size());
    oa << count;
    for (FloatingRecord& r : FloatingRecords) RecordFields(oa, r);
  } catch (const boost::archive::archive_exception&) {
    return false;
  }
  // Catches stream failures that raised no archive exception; the archive is already destroyed
  // here.
  return bool(out);
}

// Everything is read and checked in a local list first, so a refused save leaves the live records
// as they were. Persons must be loaded beforehand, since their group decides which records are
// kept.
bool LoadFloatingPersons(std::istream& in) {
  std::vector<FloatingRecord> records;
  try {
    CheckedBinaryIArchive ia(in);
    uint32_t count = 0;
    ia >> count;
    // Checked before the resize, so a damaged count cannot demand a huge allocation.
    if (count > uint32_t(PERSON_TABLE_SIZE)) return Refuse(std::to_string(count) + " records");
    records.resize(count);
    for (FloatingRecord& r : records) RecordFields(ia, r);
  } catch (const boost::archive::archive_exception& e) {
    return Refuse(e.what());
  }
  std::array<bool, PERSON_TABLE_SIZE> named{};
  for (const FloatingRecord& r : records) {
    if (r.person < 0 || r.person >= PERSON_TABLE_SIZE) return Refuse("person " + std::to_string(r.person));
    // The index table holds one record per person, so a second would leave the first unreachable
    // through it.
    if (named[size_t(r.person)]) return Refuse("person " + std::to_string(r.person) + " twice");
    named[size_t(r.person)] = true;
    if (r.inUse > 1 || !Finite(r)) return Refuse("a value that is not a number");
  }
  ClearFloatingRecords();
  for (const FloatingRecord& r : records) {
    const Person* p = GetPerson(r.person);
    if (!p || p->group != FLOATING_PERSON_KIND) continue;
    // Taken before the push, so it is the place the record lands in. If saved record 0 is skipped,
    // record 1 gets index 0.
    FloatingRecordOf[size_t(r.person)] = int32_t(FloatingRecords.size());
    FloatingRecords.push_back(r);
  }
  return true;
}
