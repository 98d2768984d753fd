// The brains of a saved game: the brain ability's armed flag and its brains in
// order, each its kind (Entity/Save/SaveKinds.h) then its record.
//
// A new brain class gets its record with a `Record(Io<Ar>&, CMyBrain&)`
// template below (the fields after the base record; none: an empty body) and
// one `Entry<CMyBrain>(SAVED_MY_BRAIN)` line in kTable. A brain without an
// entry is left out of the save (logged once).
#include <string>

#include "Entity/Ability/BrainAb.h"
#include "Entity/Brain/Brains.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/Brain/HelicopterDieBrain.h"
#include "Entity/Brain/MarkerBrain.h"
#include "Entity/Brain/SpineRobotBrains.h"
#include "Entity/Brain/Turret/TurretBrains.h"
#include "Entity/Save/RecordIo.h"
#include "Entity/Save/SaveKinds.h"
#include "Misc/LogMgr.h"
#include "persons/Model.h"

namespace {

using BrainEntry = KindEntry<CBrain>;

template <class Ar>
void BaseRecord(Io<Ar>& io, CBrain& b) {
  io & b.name;
  int32_t type = b.type;
  io & type;
  if (type != b.type) throw SaveRecordError(b.name + " with brain type " + std::to_string(type));
}

// The brains whose whole state is made by their constructor.
template <class Ar>
void Record(Io<Ar>&, CBrain&) {}

template <class Ar>
void Record(Io<Ar>& io, CAttachedBrain& b) {
  io & b.modelIndex & b.boneName & b.boneIndex;
  Matrix(io, b.rotation);
  Vector(io, b.offset);
  io & b.abilitiesOff;
}

template <class Ar>
void Record(Io<Ar>& io, CDamageBrain& b) {
  const uint32_t n = Count(io, b.received.size(), 56, "damage event");
  if (!Io<Ar>::saving) b.received.assign(n, CDamageEvent());
  for (CDamageEvent& e : b.received) {
    int32_t type = e.type;
    io & type;
    if (type != EVENT_DAMAGE) throw SaveRecordError("damage event of type " + std::to_string(type));
    Record(io, e.desc);
  }
}

template <class Ar>
void Record(Io<Ar>& io, CSufferBrain& b) {
  Timer(io, b.timer);
  io & b.running;
}

// The marker in force is not kept: 0 stands in its place, and the brain's next
// update takes the marker of the clip then playing.
template <class Ar>
void Record(Io<Ar>& io, CMarkerBrain& b) {
  io & b.markerBone;
  uint32_t marker = 0;
  io & marker;
  b.currentMarker = nullptr;
}

template <class Ar>
void Record(Io<Ar>& io, CRobotBrain& b) {
  io & b.headAngle;
}

// The aiming flag is not kept (false after a load).
template <class Ar>
void Record(Io<Ar>& io, CSpineBrain& b) {
  io & b.localMode;
  Vector(io, b.currentAim);
  Vector(io, b.localAim);
  Vector(io, b.restOffset);
  Matrix(io, b.frame);
}

// The launcher's settings and missile element are read again from the
// entity's description when the brain gets its entity (SetEntity).
template <class Ar>
void Record(Io<Ar>& io, CMissileLauncherBrain& b) {
  io & b.boneLooked;
  Timer(io, b.fireTimer);
  io & b.elementPath;
}

// The gun mesh is loaded again by its name: the model table of this session
// need not hold it at the saved index.
template <class Ar>
void Record(Io<Ar>& io, CSimpleTurretBrain& b) {
  io & b.boneLooked & b.lineOfFireClear;
  Timer(io, b.fireTimer);
  CSimpleTurretBrain::TTurretDesc& d = b.desc;
  Vector(io, d.localPos);
  Vector(io, d.localRot);
  io & d.minHor & d.maxHor & d.minVert & d.maxVert & d.rof & d.damage & d.distance & d.dps & d.deviation;
  io & d.mesh & d.originBone & d.meshModel & d.originBoneIndex;
  Matrix(io, d.localFrame);
  Vector(io, b.aimDirection);
  if (!Io<Ar>::saving) d.meshModel = d.mesh.empty() ? -1 : LoadMeshSlotEx(d.mesh.c_str(), 0);
}

template <class T>
BrainEntry Entry(int32_t kind) {
  return {kind, &typeid(T), []() -> CBrain* { return new T(); },
          [](Io<SaveOut>& io, CBrain& b) {
            BaseRecord(io, b);
            Record(io, static_cast<T&>(b));
          },
          [](Io<SaveIn>& io, CBrain& b) {
            BaseRecord(io, b);
            Record(io, static_cast<T&>(b));
          }};
}

const BrainEntry kTable[] = {
    Entry<CAsphyxiateBrain>(SAVED_ASPHYXIATE_BRAIN),
    Entry<CAttachedBrain>(SAVED_ATTACHED_BRAIN),
    Entry<CDamageBrain>(SAVED_DAMAGE_BRAIN),
    Entry<CDangerousSoundBrain>(SAVED_DANGEROUS_SOUND_BRAIN),
    Entry<CDieBrain>(SAVED_DIE_BRAIN),
    Entry<CEnemySpottedBrain>(SAVED_ENEMY_SPOTTED_BRAIN),
    Entry<CFearBrain>(SAVED_FEAR_BRAIN),
    Entry<CFireOnSeenBrain>(SAVED_FIRE_ON_SEEN_BRAIN),
    Entry<CFoundCorpseBrain>(SAVED_FOUND_CORPSE_BRAIN),
    Entry<CSpeakerBrain>(SAVED_SPEAKER_BRAIN),
    Entry<CSufferBrain>(SAVED_SUFFER_BRAIN),
    Entry<CUnDangerousSoundBrain>(SAVED_UNDANGEROUS_SOUND_BRAIN),
    Entry<CWanderBrain>(SAVED_WANDER_BRAIN),
    Entry<CHelicopterDieBrain>(SAVED_HELICOPTER_DIE_BRAIN),
    Entry<CMarkerBrain>(SAVED_MARKER_BRAIN),
    Entry<CRobotBrain>(SAVED_ROBOT_BRAIN),
    Entry<CSpineBrain>(SAVED_SPINE_BRAIN),
    Entry<CMissileLauncherBrain>(SAVED_MISSILE_LAUNCHER_BRAIN),
    Entry<CSimpleTurretBrain>(SAVED_SIMPLE_TURRET_BRAIN),
};

const BrainEntry* EntryOf(const CBrain& object) { return EntryOf(kTable, object); }
const BrainEntry* EntryOfKind(int32_t kind) { return EntryOfKind(kTable, kind); }

}  // namespace

void BrainAbRecord(Io<SaveOut>& io, CBrainAb& ability) {
  io & EntitySaveAccess::Armed(ability);
  std::vector<std::pair<const BrainEntry*, CBrain*>> saved;
  for (CBrain* b : ability.Brains())
    if (const BrainEntry* e = EntryOf(*b)) saved.emplace_back(e, b);
  Count(io, saved.size(), 0, "brain");
  for (auto& [entry, brain] : saved) {
    int32_t kind = entry->kind;
    io & kind;
    entry->save(io, *brain);
  }
}

// Into an ability made for the load (no brains yet); the brains get their
// owner when the ability does.
void BrainAbRecord(Io<SaveIn>& io, CBrainAb& ability) {
  io & EntitySaveAccess::Armed(ability);
  const uint32_t n = Count(io, 0, 12, "brain");
  std::vector<CBrain*>& brains = EntitySaveAccess::Brains(ability);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t kind = -1;
    io & kind;
    const BrainEntry* entry = EntryOfKind(kind);
    if (!entry) throw SaveRecordError("unknown brain kind " + std::to_string(kind));
    brains.push_back(entry->make());  // owned by the ability from here
    entry->load(io, *brains.back());
  }
}
