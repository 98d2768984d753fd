// The ".pcsav" archive of the person controllers. The controllers, their
// machines and states are written as values (a count before each
// collection), never through pointers, and read back through the checked
// archive: a damaged or hand-made file is refused as a whole and the
// controllers stay as they were. The serialization headers stay in this file.
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/string.hpp>

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "PersonControllers/PersonControllers.h"
#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "persons/Persons.h"

namespace {

using boost::serialization::collection_size_type;

// A file that is well formed for the archive but not for the controllers.
struct RefusedFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class A>
void Vector(A& ar, Vec3& v) {
  ar& v.x& v.y& v.z;
}

template <class A>
void Param(A& ar, StateParam& p) {
  ar& p.b& p.i& p.f& p.x;
}

void WriteState(boost::archive::binary_oarchive& ar, const StateMachineState& s) {
  StateMachineState copy = s;
  uint32_t slots = kStateParamSlots;
  ar << copy.kind << slots;
  for (StateParam& p : copy.p) Param(ar, p);
  ar << copy.name;
}

void ReadState(CheckedBinaryIArchive& ar, StateMachineState& s) {
  uint32_t slots = 0;
  ar >> s.kind >> slots;
  if (slots != kStateParamSlots) throw RefusedFile("a state with " + std::to_string(slots) + " parameter slots");
  for (StateParam& p : s.p) Param(ar, p);
  ar >> s.name;
}

// The machine, then the controller's own fields.
template <class A, class StateIo>
void Controller(A& ar, PersonController& c, StateIo stateIo) {
  SimpleStateMachine& m = *c.stateMachine;
  ar& m.personId;
  stateIo(m.states);
  ar& m.reserved& m.stopRequest& m.clearRequest;
  ar& c.personId& c.attached& c.attachedNak;
  for (float& f : c.reserved) ar& f;
  ar& c.fireAccuracy& c.damageMultiple& c.grenadeTime;
  Vector(ar, c.attachedShootDir);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) ar& c.attachMatrix.m[r][k];
  Vector(ar, c.attachLocalOffset);
  for (float& f : c.attachActorRotation) ar& f;
  for (float& f : c.attachPersonRotation) ar& f;
  ar& c.attachPitch& c.attachYaw& c.attachRoll;
}

}  // namespace

void PersonControllersManager::Save(std::ostream& out) const {
  boost::archive::binary_oarchive ar(out);
  const collection_size_type count(controllers.size());
  ar << count;
  for (const auto& [id, c] : controllers) {
    int32_t key = id;
    ar << key;
    Controller(ar, *c, [&](std::vector<StateMachineState>& states) {
      const collection_size_type n(states.size());
      ar << n;
      for (const StateMachineState& s : states) WriteState(ar, s);
    });
  }
}

bool PersonControllersManager::Load(std::istream& in) {
  std::map<int32_t, std::unique_ptr<PersonController>> loaded;
  try {
    CheckedBinaryIArchive ar(in);
    collection_size_type count;
    ar >> count;
    for (size_t k = 0; k < count; ++k) {
      int32_t key = 0;
      ar >> key;
      if (key < 0 || key >= PERSON_TABLE_SIZE) throw RefusedFile("a controller of person " + std::to_string(key));
      auto c = std::make_unique<PersonController>(key);
      Controller(ar, *c, [&](std::vector<StateMachineState>& states) {
        collection_size_type n;
        ar >> n;
        if (n > kMaxQueuedStates) throw RefusedFile("a queue of " + std::to_string(size_t(n)) + " states");
        states.resize(n);
        for (StateMachineState& s : states) ReadState(ar, s);
      });
      // The slot decides whom a controller drives.
      c->personId = c->stateMachine->personId = key;
      loaded[key] = std::move(c);
    }
  } catch (const boost::archive::archive_exception& e) {
    LOG_MSG(3, std::string("The person controllers' save is damaged (") + e.what() +
                   "); the controllers stay as they were");
    return false;
  } catch (const RefusedFile& e) {
    LOG_MSG(
        3, std::string("The person controllers' save is refused: ") + e.what() + "; the controllers stay as they were");
    return false;
  }
  controllers = std::move(loaded);
  return true;
}
