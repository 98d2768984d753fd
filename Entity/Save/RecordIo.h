#pragma once
// The record helpers of the ".emsav" file, shared by the files of Entity/Save/
// only (they bring the serialization headers). Every record body is one
// template over the archive, so the save and the load read the same lines:
// the binary output archive writes, CheckedBinaryIArchive reads back.
// Values: flags as bool, indices and enumerations as int32 (-1 is the uint
// 4294967295), floats as float, texts as the archive's strings.
#include <boost/archive/binary_oarchive.hpp>

#include <cmath>
#include <cstdint>
#include <list>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

using SaveOut = boost::archive::binary_oarchive;
using SaveIn = CheckedBinaryIArchive;

// The saved state the classes keep to themselves (each names this a friend).
struct EntitySaveAccess {
  static CBehavior*& Default(CBehaviorAb& a) { return a.default_; }
  static CBehavior*& Current(CBehaviorAb& a) { return a.current_; }
  static CBehavior*& Pending(CBehaviorAb& a) { return a.pending_; }
  static bool& Focused(CBehaviorAb& a) { return a.focused_; }
  static std::vector<CBrain*>& Brains(CBrainAb& a) { return a.brains_; }
  static bool& Armed(CBrainAb& a) { return a.armed_; }
  static CAbility*& Slot(CEntity& e, int slot) { return e.abilities_[slot]; }
  static void Bind(CEntity& e, Person* person, int32_t index) {
    e.person_ = person;
    e.personIndex_ = index;
  }
  static std::vector<CEntity*>& Table(CEntityManager& m) { return m.entities_; }
  static AnimationDesc*& Clip(CAnimationAb& a) { return a.current_; }
  static std::vector<int32_t>& Active(CEntityManager& m) { return m.active_; }
  static CEntity*& Player(CEntityManager& m) { return m.player_; }
  static PersonTable& Persons(CEntityManager& m) { return *m.persons_; }
};

// A record that cannot be read: the message says why.
struct SaveRecordError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One archive with the objects met in it: an object written a second time
// (a sub-behavior held by two fields) refers to its first writing.
template <class Ar>
struct Io {
  static constexpr bool saving = Ar::is_saving::value;
  explicit Io(Ar& archive) : ar(archive) {}
  template <class T>
  Io& operator&(T& value) {
    ar & value;
    return *this;
  }
  Ar& ar;
  std::unordered_map<const void*, uint32_t> written;  // saving: object -> number
  std::vector<const void*> read;                       // loading: number -> object
};

// One class of a kind table (behaviors, brains): its kind, how it is made and
// its record (the base record first) in both directions.
template <class Base>
struct KindEntry {
  int32_t kind;
  const std::type_info* type;
  Base* (*make)();
  void (*save)(Io<SaveOut>&, Base&);
  void (*load)(Io<SaveIn>&, Base&);
};

// The entry of the object's class; null when the class has none (logged once
// per class: the object is left out of the save).
template <class Base, size_t N>
const KindEntry<Base>* EntryOf(const KindEntry<Base> (&table)[N], const Base& object) {
  for (const KindEntry<Base>& e : table)
    if (*e.type == typeid(object)) return &e;
  static std::set<std::string> told;
  if (told.insert(object.name).second)
    LOG_MSG(3, "Saved game: " + object.name + " has no saved record; it is left out", LogSource::Hidden);
  return nullptr;
}

template <class Base, size_t N>
const KindEntry<Base>* EntryOfKind(const KindEntry<Base> (&table)[N], int32_t kind) {
  for (const KindEntry<Base>& e : table)
    if (e.kind == kind) return &e;
  return nullptr;
}

// The bytes a load may still read (saving: unlimited).
inline size_t BytesLeft(Io<SaveOut>&) { return SIZE_MAX; }
inline size_t BytesLeft(Io<SaveIn>& io) { return io.ar.BytesLeft(); }

template <class Ar>
void Flag(Io<Ar>& io, uint8_t& value) {
  bool b = value != 0;
  io & b;
  value = b ? 1 : 0;
}

template <class Ar>
void Floats(Io<Ar>& io, float* values, int count) {
  for (int i = 0; i < count; ++i) io & values[i];
}

template <class Ar>
void Vector(Io<Ar>& io, D3DXVECTOR3& v) {
  io & v.x & v.y & v.z;
}

template <class Ar>
void Matrix(Io<Ar>& io, D3DXMATRIX& m) {
  for (auto& row : m.m)
    for (float& value : row) io & value;
}

template <class Ar>
void Timer(Io<Ar>& io, CAlarmTimer& t) {
  io & t.elapsed & t.start & t.duration & t.autoRestart & t.updateOnQuery & t.expired & t.active;
}

// A collection's length: written as it stands; on loading refused when the
// items could not fit in the bytes left (each at least `leastBytes`) or when
// it exceeds `most`.
template <class Ar>
uint32_t Count(Io<Ar>& io, size_t count, size_t leastBytes, const char* what, uint32_t most = UINT32_MAX) {
  uint32_t n = uint32_t(count);
  io & n;
  if (!Io<Ar>::saving && (n > most || (leastBytes && size_t(n) > BytesLeft(io) / leastBytes)))
    throw SaveRecordError(std::string(what) + " count " + std::to_string(n) + " is over its table");
  return n;
}

template <class Ar>
void Points(Io<Ar>& io, std::vector<Vec3>& points, const char* what) {
  const uint32_t n = Count(io, points.size(), 12, what);
  if (!Io<Ar>::saving) points.assign(n, Vec3(0, 0, 0));
  for (Vec3& p : points) Vector(io, p);
}

// The event records kept by brains and behaviors.
template <class Ar>
void Record(Io<Ar>& io, DamageDesc& d) {
  io & d.amount & d.staminaAmount & d.kind & d.hitBone;
  Vector(io, d.hitPoint);
  Vector(io, d.direction);
  io & d.impulse;
  Vector(io, d.sourcePosition);
}

template <class Ar>
void Record(Io<Ar>& io, SufferDesc& d) {
  io & d.amount;
  Vector(io, d.sourcePosition);
  io & d.kind;
}

template <class Ar>
void Record(Io<Ar>& io, DeathDamageDesc& d) {
  io & d.hitBone;
  Vector(io, d.hitPoint);
  Vector(io, d.direction);
  io & d.impulse;
}

template <class Ar>
void Record(Io<Ar>& io, std::list<DeathDamageDesc>& hits) {
  const uint32_t n = Count(io, hits.size(), 32, "death request damage");
  if (!Io<Ar>::saving) hits.assign(n, DeathDamageDesc());
  for (DeathDamageDesc& d : hits) Record(io, d);
}

// The use text is not saved; the script is read and dropped: the use
// behavior's record takes the script and the use text from the object's
// definitions again (Entity/Save/BehaviorRecords.cpp).
template <class Ar>
void Record(Io<Ar>& io, InteractiveObjectDesc& d) {
  Vector(io, d.objectPosition);
  io & d.viewAngle;
  Vector(io, d.usePoint);
  Vector(io, d.reserved);
  io & d.hasTool;
  std::string script = d.script;
  io & script;
  io & d.modelInstance & d.personAngle & d.personMotion & d.objectMotion & d.useSound & d.textId;
}

// The blocks of one entity's brain and behavior abilities (after the ability's
// own base record); Entity/Save/BrainRecords.cpp and BehaviorRecords.cpp.
void BrainAbRecord(Io<SaveOut>& io, CBrainAb& brains);
void BrainAbRecord(Io<SaveIn>& io, CBrainAb& brains);
void BehaviorBlock(Io<SaveOut>& io, CBehaviorAb& behaviors);
void BehaviorBlock(Io<SaveIn>& io, CBehaviorAb& behaviors);
// After a load: the restored behaviors get their owner again (CBehavior::Relink).
void RelinkBehaviors(CBehaviorAb& behaviors, CEntity* entity);
