// The vehicle records of a saved game (".vhsav"), as values: the record count
// (the level's placed-model count), then per record its in-use flag and, for
// a vehicle, the placed model's index, shown flag and world matrix, the entry
// state, the emitter lists, the driver's view point, the wheels' positions in
// the body frame, the body's mass frame and its two velocities. A file that
// does not fit the level is refused and the level's own vehicles stay.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/string.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "PhysX/PhysUnits.h"
#include "Vehicles/GameVehicles.h"
#include "Vehicles/VehicleSave.h"
#include "persons/NakModel.h"

namespace {

// What a record holds in the file besides the record itself.
struct SavedVehicle {
  // The flag and the matrix belong to the placed model, not to the record, so they travel beside
  // it.
  VehicleRecord record;
  uint8_t visible = 0;
  float world[16] = {};
};

// The & operator writes with an output archive and reads with an input one, so one template serves
// both directions and they cannot drift apart.
template <class A>
void Vec(A& ar, NxVec3& v) {
  ar & v.x;
  ar & v.y;
  ar & v.z;
}

template <class A>
void Strings(A& ar, std::vector<std::string>& list) {
  // The count goes first. When saving, the resize changes nothing; when loading, it makes room for
  // the strings that follow.
  boost::serialization::collection_size_type n(list.size());
  ar & n;
  list.resize(n);
  for (std::string& s : list) ar & s;
}

// The order of these lines is the file format: moving, adding or dropping one makes existing saves
// unreadable. The in-use flag comes before this block, the wheel count and Motion after it.
template <class A>
void Header(A& ar, SavedVehicle& s) {
  VehicleRecord& r = s.record;
  ar & r.nakIndex;
  ar & s.visible;
  for (float& f : s.world) ar & f;
  ar & r.enterTime;
  ar & r.entering;
  ar & r.reserved1;
  Strings(ar, r.boomRigidEmitters);
  Strings(ar, r.boomParticleEmitters);
  Vec(ar, r.cameraLocalPosition);
  ar & r.reserved2;
}

// The wheel count is not part of this block. It has to be in savedWheelCount already, and within
// kMaxSavedWheels, because it bounds the loop over a fixed array.
template <class A>
void Motion(A& ar, VehicleRecord& r) {
  for (uint16_t w = 0; w < r.savedWheelCount; ++w) Vec(ar, r.savedWheelPositions[w]);
  for (float& f : r.savedMassFrame) ar & f;
  Vec(ar, r.savedLinearVelocity);
  Vec(ar, r.savedAngularVelocity);
}

bool Finite(const SavedVehicle& s) {
  const VehicleRecord& r = s.record;
  auto ok = [](const NxVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  for (float f : s.world)
    if (!std::isfinite(f)) return false;
  for (float f : r.savedMassFrame)
    if (!std::isfinite(f)) return false;
  for (uint16_t w = 0; w < r.savedWheelCount; ++w)
    if (!ok(r.savedWheelPositions[w])) return false;
  return std::isfinite(r.enterTime) && ok(r.cameraLocalPosition) && ok(r.savedLinearVelocity) &&
         ok(r.savedAngularVelocity);
}

void Refuse(const std::string& why) { LOG_MSG(3, "Vehicle records cannot be loaded: " + why); }

}  // namespace

void SaveVehicleRecords(std::ostream& out) {
  boost::archive::binary_oarchive ar(out);
  std::vector<VehicleRecord>& records = VehicleRecords();
  // The count is that of placed models, not of records. A model without a record, or whose record
  // has no body, is written as a lone false flag, so positions in the file still match model
  // indices.
  const size_t count = g_NakModels.models.size();
  boost::serialization::collection_size_type n(count);
  ar << n;
  for (size_t i = 0; i < count; ++i) {
    VehicleRecord* r = i < records.size() ? &records[i] : nullptr;
    bool inUse = r && r->inUse && r->vehicle && r->vehicle->body;
    ar << inUse;
    if (!inUse) continue;
    SavedVehicle s;
    // Works on a copy, so filling in the saved fields leaves the live record alone.
    s.record = *r;
    const NakModel& m = g_NakModels.models[i];
    s.visible = m.visible;
    const D3DXMATRIX w = NakModelWorld(m);
    for (int k = 0; k < 16; ++k) s.world[k] = w.m[k / 4][k % 4];
    Header(ar, s);
    Vehicle& v = *r->vehicle;
    uint16_t wheels = uint16_t(std::min<size_t>(v.wheels.size(), kMaxSavedWheels));
    ar << wheels;
    s.record.savedWheelCount = wheels;
    // The wheels' own positions, not their capsules' (which hang below them).
    for (uint16_t k = 0; k < wheels; ++k) {
      const auto* w1 = dynamic_cast<const NxWheel1*>(v.wheels[k].get());
      s.record.savedWheelPositions[k] = w1 ? w1->position : v.wheels[k]->getWheelPos();
    }
    // Twelve floats: the rotation row by row in 0 to 8, then the position in 9 to 11.
    const NxMat34 mass = v.body->getCMassGlobalPose();
    mass.M.getRowMajor(s.record.savedMassFrame);
    for (int k = 0; k < 3; ++k) s.record.savedMassFrame[9 + k] = mass.t[k];
    s.record.savedLinearVelocity = v.body->getLinearVelocity();
    s.record.savedAngularVelocity = v.body->getAngularVelocity();
    Motion(ar, s.record);
  }
}

bool LoadVehicleRecords(std::istream& in) {
  // Everything is read and checked into this list before the level is touched, so each refusal
  // below can simply return.
  std::vector<SavedVehicle> read;
  const size_t count = g_NakModels.models.size();
  try {
    CheckedBinaryIArchive ar(in);
    boost::serialization::collection_size_type n;
    ar >> n;
    if (size_t(n) != count) {
      Refuse(std::to_string(size_t(n)) + " records for a level of " + std::to_string(count) + " placed models");
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      bool inUse = false;
      ar >> inUse;
      if (!inUse) continue;
      SavedVehicle s;
      Header(ar, s);
      ar >> s.record.savedWheelCount;
      // Has to come before Motion, which would otherwise write past the 16 wheel positions.
      if (s.record.savedWheelCount > kMaxSavedWheels) {
        Refuse("record " + std::to_string(i) + " has " + std::to_string(s.record.savedWheelCount) + " wheels");
        return false;
      }
      Motion(ar, s.record);
      // The index must equal the record's place in the file, as it later selects both the model
      // and the record. A NaN or infinity would otherwise reach the physics body.
      if (s.record.nakIndex != int32_t(i) || !Finite(s)) {
        Refuse("record " + std::to_string(i) + " is damaged");
        return false;
      }
      read.push_back(std::move(s));
    }
  } catch (const std::exception& e) {
    Refuse(e.what());
    return false;
  }
  // Released before the assign below, which overwrites the records and with them the pointers to
  // the old vehicles.
  ReleaseAllGameVehicles();
  std::vector<VehicleRecord>& records = VehicleRecords();
  records.assign(count, VehicleRecord());
  LoadVehicleInfos();
  for (SavedVehicle& s : read) {
    const size_t i = size_t(s.record.nakIndex);
    NakModel& m = g_NakModels.models[i];
    D3DXMATRIX w;
    for (int k = 0; k < 16; ++k) w.m[k / 4][k % 4] = s.world[k];
    // The placed model keeps four rows of three, so the matrix's fourth column is left out.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) m.world[r][c] = w.m[r][c];
    m.visible = s.visible;
    VehicleRecord& r = records[i];
    r = s.record;
    // The record starts without a vehicle, and the body is used only after CreateGameVehicle
    // succeeds. A failure skips this vehicle, not the whole load.
    r.inUse = false;
    r.vehicle = nullptr;
    if (!CreateGameVehicle(int32_t(i), &r)) continue;
    // The saved world matrix places the body; its mass frame follows from it.
    NxMat34 pose;
    MatrixToNxMat34(pose, w);
    r.vehicle->body->setGlobalPose(pose);
    r.vehicle->body->setLinearVelocity(r.savedLinearVelocity);
    r.vehicle->body->setAngularVelocity(r.savedAngularVelocity);
  }
  // A separate pass, so joints are made only when the bodies already stand at their saved poses.
  for (size_t i = 0; i < records.size(); ++i) CreateVehicleJoints(int32_t(i));
  return true;
}

bool SaveVehicleRecords(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    LOG_MSG(3, "Vehicle records cannot be written: " + path);
    return false;
  }
  SaveVehicleRecords(out);
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
  // caught by the check after it.
  out.close();
  if (!out) {
    LOG_MSG(3, "Vehicle records cannot be written: " + path);
    return false;
  }
  return true;
}

bool LoadVehicleRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Refuse("cannot open " + path);
    return false;
  }
  return LoadVehicleRecords(in);
}
