// The entity manager's file of a saved game (".emsav") and the markers' file
// (".aiobjsav").
//
// ".emsav": the active list, the player's index (4294967295: none), the slot
// count, each active entity (a presence flag, then its record), each active
// entity's ability block (slots 0-9 but the inventory: a presence flag, then
// the ability's kind and record; the behavior ability's block follows its
// record), and last the object behaviors' records as one length-prefixed block.
//
// A load reads the whole file into detached objects first; only a file read
// to its end replaces the entities. A refused file is logged
// "CEntityManager::load failed: WHY" and the entities are made again from the
// person table as a level load makes them.
#include "Entity/Save/EntitySave.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Misc/AIObjDoor.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Entity/Save/RecordIo.h"
#include "Entity/Save/SaveKinds.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "PhysX/PhysX.h"
#include "load3d/LevelSettings.h"
#include "load3d/PropertyZone.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "ragdoll/Ragdoll.h"

namespace {

// What a ragdoll ability holds back until its entity is in place.
struct SavedRagdoll {
  // One body of the ragdoll that has a physics actor. The zeros in motion stand for an actor that
  // was not moving, so the finite test in RestoreRagdoll passes them.
  struct Actor {
    float pose[16];
    bool moving = false;
    // Layout: 0-2 linear velocity, 3-5 that times the mass, 6-8 angular velocity, 9-11 that times
    // the inertia.
    float motion[12] = {};
  };
  int32_t personIndex = -1;
  // 0 to 2; a higher value refuses the file. With 2 the restore hands the ragdoll over to the
  // simulation, below that it makes no such switch.
  uint8_t mode = 0;
  uint8_t active = 0, started = 0;
  uint32_t joints = 0;
  std::vector<Actor> actors;
};

// The state of one save or load beside the archive.
template <class Ar>
struct EntityIo : Io<Ar> {
  using Io<Ar>::Io;
  // Filled while the abilities are read, looked up in Install. The key is the ability's address,
  // which holds because the entities are handed over by pointer and not copied.
  std::map<const CRagdollAb*, SavedRagdoll> ragdolls;  // loading
};

// The kind that belongs in each slot, by slot number: the first slot takes SAVED_RPG_AB and
// nothing else. -1 marks the slot that is not saved. LoadAbilities refuses a file whose kind
// differs, so a change of order here must go with the slot numbers.
constexpr int32_t kSlotKind[ABILITY_SLOTS] = {SAVED_RPG_AB,     SAVED_ANIMATION_AB,         SAVED_PERCEPTION_AB,
                                              SAVED_MOVER_AB,   SAVED_MOVER_POST_UPDATE_AB, SAVED_PLAYER_CARRY_AB,
                                              SAVED_RAGDOLL_AB, -1,                         SAVED_BRAIN_AB,
                                              SAVED_BEHAVIOR_AB};

// One template serves both directions: & writes on a save and reads on a load, so the order of the
// fields is the file's format. The index is passed beside the entity: a save gives the slot, a
// load gets back the stored number and ReadManager compares it with the slot.
template <class Ar>
void Record(EntityIo<Ar>& io, CEntity& e, int32_t& index) {
  io & index & e.hostilityGroup & e.name & e.xmlPath & e.onScreen & e.player & e.enabled;
}

template <class Ar>
void Record(EntityIo<Ar>& io, CPerceptionAb::TParam& t) {
  io & t.vertical & t.horizontal & t.distance & t.hear & t.ignore_lighting;
}

template <class Ar>
void Record(EntityIo<Ar>& io, CRpgAb& a) {
  io & a.armed & a.weaponGroup;
  // A load goes through as many parameters as the file counts; with fewer than RPG_PARAM_COUNT the
  // rest keep the values their constructor gave them.
  const uint32_t n = Count(io, RPG_PARAM_COUNT, 0, "parameter", RPG_PARAM_COUNT);
  for (uint32_t i = 0; i < n; ++i) a.Param(int(i)).serialize(io.ar, 0);
}

template <class Ar>
void Record(EntityIo<Ar>& io, CAnimationAb& a) {
  io & a.rootBone & a.hipBone;
  Vector(io, a.rootMotion);
}

template <class Ar>
void Record(EntityIo<Ar>& io, CPerceptionAb& a) {
  io & a.eyeBone & a.targetIndex & a.targetIsPlayer & a.watchWhileMoving;
  Record(io, a.defaults);
  const uint32_t n = Count(io, a.senses.size(), 21, "perception sense");
  if (Io<Ar>::saving) {
    for (auto& [group, senses] : a.senses) {
      // The key of a map entry is const and & takes a variable it could also read into, hence the
      // copy.
      std::string key = group;
      io & key;
      Record(io, senses);
    }
    // What follows is for loading; falling through on a save would clear the senses of the living
    // entity.
    return;
  }
  // Senses the constructor may have put there must not mix with the saved ones.
  a.senses.clear();
  for (uint32_t i = 0; i < n; ++i) {
    std::string key;
    io & key;
    // The subscript makes the entry and the record fills it. A key that comes twice fills the same
    // entry again, so the last record counts.
    Record(io, a.senses[key]);
  }
}

template <class Ar>
void Record(EntityIo<Ar>& io, CMoverAb& a) {
  // This flag, reservedEnum below and the third float of update only keep places in the record:
  // they go out as false and 0, and what a load reads into them is dropped. Without them the later
  // fields would shift.
  bool reservedFlag = false;
  int32_t reservedEnum = 0;
  float update[3] = {a.waterDepth, a.lastFallSpeed, 0};
  Vector(io, a.lastHorizontal);
  io & a.waterFrame & a.armed & a.pushesThisFrame & a.centreHeight;
  io & a.jump.velocity & a.jump.elapsed & a.jump.active;
  io & a.stance & reservedFlag;
  Vector(io, a.pushVelocity);
  io & a.pushTimeLeft;
  Vector(io, a.externalDisplacement);
  Floats(io, update, 3);
  // On a save this puts back the values just taken; on a load it is how the two floats reach the
  // mover.
  a.waterDepth = update[0];
  a.lastFallSpeed = update[1];
  io & a.carriedByObject & a.waterStatus & a.waterZoneIndex & a.inWater & reservedEnum;
  // Zones, body and shape travel as indices, since pointers mean nothing in another session.
  // RelinkMover looks them up once the entity is in the level.
  io & a.ladderZoneIndex & a.onLadder & a.attached & a.attachedObjectIndex & a.attachedShapeIndex;
  Vector(io, a.anchor);
  io & a.held;
  Vector(io, a.savedPosition);
  io & a.savedHeight & a.placed;
}

template <class Ar>
void Record(EntityIo<Ar>& io, CMoverPostUpdateAb& a) {
  io & a.armed;
}

template <class Ar>
void Record(EntityIo<Ar>& io, CPlayerCarryAb& a) {
  io & a.state & a.carriedInstance;
  Timer(io, a.liftTimer);
  Timer(io, a.releaseTimer);
  io & a.throwCharge & a.messageTime;
}

// The ragdoll record of a person: its two state bytes, the number of actors
// written and of joints, then per actor its pose (the row-vector matrix, the
// position in world units) and, for a moving one, its velocities and momenta.
void RagdollRecord(EntityIo<SaveOut>& io, int32_t person, uint8_t mode) {
  // The caller has checked that the person index is within the ragdoll table, which is subscripted
  // here without a further test.
  io & person & mode;
  const PersonRagdoll& r = g_PersonRagdolls[size_t(person)];
  uint8_t active = r.active, started = r.started;
  uint32_t joints = r.jointCount;
  // Bodies without an actor are left out. RestoreRagdoll gathers its actors by the same rule and
  // order, so the n-th record meets the n-th actor.
  std::vector<const NxActor*> actors;
  for (const RagdollBody& b : r.bodies)
    if (b.actor) actors.push_back(b.actor);
  io & active & started;
  Count(io, actors.size(), 0, "ragdoll actor");
  io & joints;
  for (const NxActor* actor : actors) {
    const NxMat34 pose = actor->getGlobalPose();
    float m[16] = {};
    // Rows and columns change places: M.m[2][0] goes to m[2]. The fourth column stays 0 but for
    // m[15].
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) m[row * 4 + col] = pose.M.m[col][row];
    // The physics scene counts in hundredths of the world's figures: 1.5 there is written as 150,
    // and the load multiplies by 0.01 to get 1.5 again.
    m[12] = pose.t.x * 100.0f, m[13] = pose.t.y * 100.0f, m[14] = pose.t.z * 100.0f, m[15] = 1.0f;
    Floats(io, m, 16);
    // The kinematic flag is asked of a dynamic actor only, as a static one has no body to ask. A
    // kinematic actor is moved by poses, so it has no motion worth keeping.
    bool moving = actor->isDynamic() && !actor->readBodyFlag(NX_BF_KINEMATIC);
    io & moving;
    if (!moving) continue;
    const NxVec3 v = actor->getLinearVelocity(), w = actor->getAngularVelocity();
    const NxVec3 inertia = actor->getMassSpaceInertiaTensor();
    const float mass = actor->getMass();
    // The products are taken per axis: with mass 2 and v.x 3, motion[3] is 6.
    float motion[12] = {v.x, v.y, v.z, v.x * mass, v.y * mass, v.z * mass,
                        w.x, w.y, w.z, w.x * inertia.x, w.y * inertia.y, w.z * inertia.z};
    Floats(io, motion, 12);
  }
}

// Reads in the order the saving overload writes: the joint count comes after the actor count, not
// beside the state bytes.
void RagdollRecord(EntityIo<SaveIn>& io, SavedRagdoll& saved) {
  io & saved.personIndex & saved.mode & saved.active & saved.started;
  // 65 is the size of an actor at rest: 16 floats of 4 bytes and one byte for the moving flag. A
  // moving one adds 12 floats.
  const uint32_t n = Count(io, 0, 65, "ragdoll actor");
  io & saved.joints;
  saved.actors.resize(n);
  for (SavedRagdoll::Actor& a : saved.actors) {
    Floats(io, a.pose, 16);
    io & a.moving;
    if (a.moving) Floats(io, a.motion, 12);
  }
}

template <class Ar>
void Record(EntityIo<Ar>& io, CRagdollAb& a, const CEntity& e) {
  // The two directions call overloads with different parameters, so the branch not in use must be
  // dropped at compile time for the template to build.
  if constexpr (Io<Ar>::saving) {
    const Person* p = e.GetPers();
    // The index is tested before it is used as a subscript, and the person must exist because the
    // mode is read from it. If a test fails, a single false flag is the whole record.
    bool built = a.built && a.personIndex >= 0 && a.personIndex < RAGDOLL_SLOTS && p;
    io & built;
    if (built) RagdollRecord(io, a.personIndex, p->ragdollMode);
  } else {
    bool built = false;
    io & built;
    if (!built) return;
    // The record is set aside rather than applied: the entity has no person yet, and a later error
    // in the file must not leave physics actors behind.
    SavedRagdoll& saved = io.ragdolls[&a];
    RagdollRecord(io, saved);
    // The entity already knows its index here, because ReadManager binds it before the abilities
    // are read. The mode is unsigned, so one upper bound is enough.
    if (saved.personIndex != e.GetPersIndex() || saved.mode > 2)
      throw SaveRecordError("ragdoll of person " + std::to_string(saved.personIndex) + " in mode " +
                            std::to_string(saved.mode));
  }
}

// The ability of a slot: its kind, the base record, its own record.
template <class Ar>
void AbilityRecord(EntityIo<Ar>& io, CAbility& a, int slot, const CEntity& e) {
  // The kind itself is handled by SaveAbilities and LoadAbilities before this call. They also make
  // the static casts below hold: a save passes what SavedAbility has cast, a load what MakeAbility
  // built for the slot's kind.
  io & a.name & a.enabled & a.initialised;
  switch (slot) {
    case SLOT_RPG: return Record(io, static_cast<CRpgAb&>(a));
    case SLOT_ANIMATION: return Record(io, static_cast<CAnimationAb&>(a));
    case SLOT_PERCEPTION: return Record(io, static_cast<CPerceptionAb&>(a));
    case SLOT_MOVER: return Record(io, static_cast<CMoverAb&>(a));
    case SLOT_MOVER_POST_UPDATE: return Record(io, static_cast<CMoverPostUpdateAb&>(a));
    case SLOT_CARRY: return Record(io, static_cast<CPlayerCarryAb&>(a));
    case SLOT_RAGDOLL: return Record(io, static_cast<CRagdollAb&>(a), e);
    case SLOT_BRAIN: return BrainAbRecord(io, static_cast<CBrainAb&>(a));
    case SLOT_BEHAVIOR:
      io & EntitySaveAccess::Focused(static_cast<CBehaviorAb&>(a));
      return BehaviorBlock(io, static_cast<CBehaviorAb&>(a));
    default: return;
  }
}

// The ability a slot holds when it is the slot's own class (a stand-in a test
// put there is not saved).
CAbility* SavedAbility(const CEntity& e, int slot) {
  // An empty slot and a slot with a foreign class both give null, and SaveAbilities writes both as
  // not present.
  CAbility* a = e.GetAbility(slot);
  if (!a) return nullptr;
  switch (slot) {
    case SLOT_RPG: return dynamic_cast<CRpgAb*>(a);
    case SLOT_ANIMATION: return dynamic_cast<CAnimationAb*>(a);
    case SLOT_PERCEPTION: return dynamic_cast<CPerceptionAb*>(a);
    case SLOT_MOVER: return dynamic_cast<CMoverAb*>(a);
    case SLOT_MOVER_POST_UPDATE: return dynamic_cast<CMoverPostUpdateAb*>(a);
    case SLOT_CARRY: return dynamic_cast<CPlayerCarryAb*>(a);
    case SLOT_RAGDOLL: return dynamic_cast<CRagdollAb*>(a);
    case SLOT_BRAIN: return dynamic_cast<CBrainAb*>(a);
    case SLOT_BEHAVIOR: return dynamic_cast<CBehaviorAb*>(a);
    default: return nullptr;
  }
}

// The caller owns the result. Null means an unknown kind; LoadAbilities compares the kind with
// kSlotKind first, and the kinds named there have a case here.
CAbility* MakeAbility(int32_t kind) {
  switch (kind) {
    case SAVED_RPG_AB: return new CRpgAb();
    case SAVED_ANIMATION_AB: return new CAnimationAb();
    case SAVED_PERCEPTION_AB: return new CPerceptionAb();
    case SAVED_MOVER_AB: return new CMoverAb();
    case SAVED_MOVER_POST_UPDATE_AB: return new CMoverPostUpdateAb();
    case SAVED_PLAYER_CARRY_AB: return new CPlayerCarryAb();
    case SAVED_RAGDOLL_AB: return new CRagdollAb();
    case SAVED_BEHAVIOR_AB: return new CBehaviorAb();
    case SAVED_BRAIN_AB: return new CBrainAb();
    default: return nullptr;
  }
}

// A flag is written even for an empty slot. The loader walks the same slots in the same order, so
// no slot number is stored.
void SaveAbilities(EntityIo<SaveOut>& io, CEntity& e) {
  for (int slot = 0; slot < ABILITY_SLOTS; ++slot) {
    if (slot == SLOT_INVENTORY) continue;
    CAbility* a = SavedAbility(e, slot);
    bool present = a != nullptr;
    io & present;
    if (!present) continue;
    int32_t kind = kSlotKind[slot];
    io & kind;
    AbilityRecord(io, *a, slot, e);
  }
}

void LoadAbilities(EntityIo<SaveIn>& io, CEntity& e) {
  for (int slot = 0; slot < ABILITY_SLOTS; ++slot) {
    if (slot == SLOT_INVENTORY) continue;
    bool present = false;
    io & present;
    if (!present) continue;
    int32_t kind = -1;
    io & kind;
    // Must come before the record is read: AbilityRecord casts by the slot number, and another
    // class there would be written to as if it were the slot's own.
    if (kind != kSlotKind[slot])
      throw SaveRecordError("ability kind " + std::to_string(kind) + " in slot " + std::to_string(slot));
    CAbility* a = MakeAbility(kind);
    // Stored before its record is read, so that an exception from the record still leaves the
    // ability with an owner that deletes it.
    EntitySaveAccess::Slot(e, slot) = a;  // the entity owns it from here
    AbilityRecord(io, *a, slot, e);
  }
}

// The movers' links the file holds as indices: the zones, the body ridden,
// the controller.
void RelinkMover(CMoverAb& mover) {
  // Takes the index by reference so that index and pointer agree afterwards: in a level of 4 zones
  // a saved index 6 becomes -1 and the pointer null.
  auto zone = [](int& index) -> PropertyZone* {
    if (index >= 0 && size_t(index) < PropertyZones.size()) return &PropertyZones[size_t(index)];
    index = -1;
    return nullptr;
  };
  mover.waterZone = zone(mover.waterZoneIndex);
  // Being in water or on a ladder makes no sense without the zone, so the flag falls with it.
  if (!mover.waterZone) mover.inWater = false;
  mover.ladderZone = zone(mover.ladderZoneIndex);
  if (!mover.ladderZone) mover.onLadder = false;
  mover.attachedShape = nullptr;
  const Physics* physics = g_Physics;
  const int object = mover.attachedObjectIndex;
  // The chain stops at the first thing lacking: no physics, a negative index or one past the list
  // gives no body, and the mover is then detached.
  const NxActor* body = physics && object >= 0 && size_t(object) < physics->m_modelBodies.size()
                            ? physics->m_modelBodies[size_t(object)].actor
                            : nullptr;
  // The test for a negative shape index comes before the cast to unsigned. With 3 shapes the
  // indices 0 to 2 pass.
  if (mover.attached && body && mover.attachedShapeIndex >= 0 && NxU32(mover.attachedShapeIndex) < body->getNbShapes())
    mover.attachedShape = body->getShapes()[mover.attachedShapeIndex];
  else
    mover.Detach();
  mover.CreateController();
}

// True when no value is NaN or infinite, also for a count of 0. It keeps such numbers out of the
// physics scene, where they would spread from body to body.
bool Finite(const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// The ragdoll again, kinematic first; dynamic when it was.
void RestoreRagdoll(CRagdollAb& ability, const SavedRagdoll& saved, Person* p) {
  // Builds the ragdoll's actors, so it must come before they are gathered below.
  ability.RestoreKinematic(saved.personIndex);
  PersonRagdoll& r = g_PersonRagdolls[size_t(saved.personIndex)];
  std::vector<NxActor*> actors;
  for (RagdollBody& b : r.bodies)
    if (b.actor) actors.push_back(b.actor);
  // All records are judged before the first actor is touched, so a misfit never leaves a ragdoll
  // half posed: 11 saved actors against 12 present refuse the lot.
  bool fits = actors.size() == saved.actors.size();
  for (size_t i = 0; fits && i < saved.actors.size(); ++i)
    fits = Finite(saved.actors[i].pose, 16) && Finite(saved.actors[i].motion, 12);
  if (!fits) {
    LOG_MSG(2, "CEntityManager::load: the ragdoll record of person " + std::to_string(saved.personIndex) +
                   " does not fit its ragdoll; it stays kinematic");
    // The person's mode is made to agree with the kinematic ragdoll, whatever mode was saved.
    if (p) p->ragdollMode = 1;
    return;
  }
  for (size_t i = 0; i < actors.size(); ++i) {
    const SavedRagdoll::Actor& a = saved.actors[i];
    NxMat34 pose;
    // Undoes the exchange of rows and columns made by the save.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) pose.M.m[col][row] = a.pose[row * 4 + col];
    pose.t = NxVec3(a.pose[12] * 0.01f, a.pose[13] * 0.01f, a.pose[14] * 0.01f);
    actors[i]->setGlobalPose(pose);
    if (!a.moving) continue;
    // The flag goes before the velocities are set, as a kinematic actor does not take them.
    actors[i]->clearBodyFlag(NX_BF_KINEMATIC);
    // The products at 3-5 and 9-11 are not needed: with the velocities set, the momenta follow
    // from the actor's own mass and inertia.
    actors[i]->setLinearVelocity(NxVec3(a.motion[0], a.motion[1], a.motion[2]));
    actors[i]->setAngularVelocity(NxVec3(a.motion[6], a.motion[7], a.motion[8]));
  }
  if (p) p->ragdollMode = saved.mode;
  if (saved.mode == 2) {
    SetPersonRagdollKinematic(saved.personIndex, false);
    // The velocities are given a second time, after the switch of the whole ragdoll, so that the
    // saved ones stand whatever the switch did to them.
    for (size_t i = 0; i < actors.size(); ++i)
      if (saved.actors[i].moving) {
        const float* m = saved.actors[i].motion;
        actors[i]->setLinearVelocity(NxVec3(m[0], m[1], m[2]));
        actors[i]->setAngularVelocity(NxVec3(m[6], m[7], m[8]));
      }
  }
}

// What the file does not hold, from the entity's description: the animation
// mapping and the clip in play, the inventory, the sounds.
void ReloadAbilityXml(CEntity& e, const ConfigNode* root) {
  if (auto* anim = e.Ability<CAnimationAb>(SLOT_ANIMATION)) {
    anim->Load(root);
    anim->Init();
    const Person* p = e.GetPers();
    // The clip is found again from the motion on the person's track A. This needs the mapping, so
    // it follows Load and Init.
    if (anim->GetMapping() && p) EntitySaveAccess::Clip(*anim) = anim->GetMapping()->FindDescById(int32_t(p->trackA.motion));
  }
  if (auto* inventory = e.Ability<CInventoryAb>(SLOT_INVENTORY)) inventory->Load(root);
  if (AudioHelper* sounds = AudioHelper::Get()) sounds->LoadSoundSet(&e, root);
  e.descriptionLoaded = e.xmlPath;
}

// A whole ".emsav" read into detached entities.
struct LoadedManager {
  std::vector<int32_t> active;
  int32_t player = -1;
  // Indexed by person, with null for a slot without an entity. The entities belong to this table
  // until Install releases them, so a refused file destroys them with it.
  std::vector<std::unique_ptr<CEntity>> table;
  // Kept as raw bytes; the service that wrote them reads them at the end of Install.
  std::string objectBehaviors;
};

// Fills the detached result and leaves the manager alone. Any mismatch throws, and the caller then
// rebuilds the entities.
void ReadManager(EntityIo<SaveIn>& io, LoadedManager& out, const PersonTable& persons) {
  const uint32_t n = Count(io, 0, 4, "active entity", PERSON_TABLE_SIZE);
  out.active.resize(n);
  for (int32_t& index : out.active) io & index;
  uint32_t slots = 0;
  io & out.player & slots;
  // Checked before the table is sized, so a damaged count cannot ask for a huge one.
  if (slots > uint32_t(PERSON_TABLE_SIZE)) throw SaveRecordError("slot count " + std::to_string(slots) + " is over its table");
  // The indices are used as subscripts further down, so they are checked here first. Strictly
  // ascending also rules out doubles: 3, 7, 7 is refused at the second 7.
  for (size_t i = 0; i < out.active.size(); ++i) {
    const int32_t index = out.active[i];
    if (index < 0 || uint32_t(index) >= slots) throw SaveRecordError("active index " + std::to_string(index) + " is not below the slot count");
    if (i > 0 && index <= out.active[i - 1]) throw SaveRecordError("the active list is not ascending");
  }
  out.table.resize(slots);
  for (int32_t index : out.active) {
    bool present = false;
    io & present;
    if (!present) continue;
    auto e = std::make_unique<CEntity>();
    int32_t saved = -1;
    Record(io, *e, saved);
    // The stored number must repeat the slot, which shows that the reading is still in step, and
    // the level must have a person there for the entity to drive.
    if (saved != index || !persons.persons[size_t(index)])
      throw SaveRecordError("entity of person " + std::to_string(saved) + " in slot " + std::to_string(index));
    // Bound by index alone; the person follows in Install. Until then the abilities must not count
    // on one.
    EntitySaveAccess::Bind(*e, nullptr, index);
    out.table[size_t(index)] = std::move(e);
  }
  // A second pass, because the file holds all entity records before the first ability block. An
  // entity marked as not present has no block.
  for (int32_t index : out.active)
    if (CEntity* e = out.table[size_t(index)].get()) LoadAbilities(io, *e);
  io & out.objectBehaviors;
}

// The detached entities take the manager's place and are linked to the level.
void Install(CEntityManager& m, LoadedManager& loaded, EntityIo<SaveIn>& io) {
  // The old entities go first, so that two entities never drive the same person.
  m.Clear();
  std::vector<CEntity*>& table = EntitySaveAccess::Table(m);
  table.assign(loaded.table.size(), nullptr);
  // The manager takes over the bare pointers. The table was sized just before, so nothing here can
  // fail between release and store.
  for (size_t i = 0; i < table.size(); ++i) table[i] = loaded.table[i].release();
  m.RebuildFilteridList();
  // Looked up by index, hence after the table is filled.
  EntitySaveAccess::Player(m) = m.GetEntity(loaded.player);
  PersonTable& persons = EntitySaveAccess::Persons(m);
  // A loop of its own: when the next one hands the abilities their entity, every entity already
  // has its person and manager.
  for (CEntity* e : table) {
    if (!e) continue;
    Person* p = persons.persons[size_t(e->GetPersIndex())].get();
    EntitySaveAccess::Bind(*e, p, e->GetPersIndex());
    e->manager = &m;
    if (p) p->entityDriven = 1;
  }
  for (CEntity* e : table) {
    if (!e) continue;
    for (int slot = 0; slot < ABILITY_SLOTS; ++slot) {
      // The file holds no inventory. A new one is put in before the slot is read, so it gets its
      // entity like the others, and ReloadAbilityXml fills it.
      if (slot == SLOT_INVENTORY) EntitySaveAccess::Slot(*e, slot) = new CInventoryAb();
      CAbility* a = e->GetAbility(slot);
      if (!a) continue;
      // Before the relinking, which works on an ability that belongs to an entity.
      a->SetEntity(e);
      if (auto* mover = dynamic_cast<CMoverAb*>(a)) RelinkMover(*mover);
      if (auto* ragdoll = dynamic_cast<CRagdollAb*>(a)) {
        // No entry means that the ragdoll was not built when the game was saved, and nothing is
        // restored.
        auto saved = io.ragdolls.find(ragdoll);
        if (saved != io.ragdolls.end()) RestoreRagdoll(*ragdoll, saved->second, e->GetPers());
      }
    }
  }
  for (CEntity* e : table) {
    if (!e) continue;
    std::unique_ptr<ConfigNode> root(LoadXmlConfig(e->xmlPath.c_str()));
    // Without a readable description the entity keeps what the file gave it, and this step is
    // skipped.
    if (root) ReloadAbilityXml(*e, root.get());
  }
  // With the animation mappings in place: a behavior that holds a cover point
  // makes its clip sectors again.
  for (CEntity* e : table)
    if (auto* behaviors = e ? e->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr) RelinkBehaviors(*behaviors, e);
  // Reservations made before the save do not survive it.
  for (WayPoint& w : g_WayPoints)
    if (w.enabled && !w.off) w.visitMark = 0, w.busyUntil = 0;
  // The service is optional. If it refuses the block, this is logged and the load still counts as
  // done, as the entities are already in place.
  if (EntryWired(g_App.entity.loadObjectBehaviors)) {
    std::istringstream block(loaded.objectBehaviors);
    if (!g_App.entity.loadObjectBehaviors(block))
      LOG_MSG(2, "CEntityManager::load: the object behaviors' records are refused; they stay as they were");
  }
}

// The entities as a level load makes them, from the manager's person table
// (the hero: the player's person before the load).
void Rebuild(CEntityManager& m, int32_t hero) {
  PersonTable& persons = EntitySaveAccess::Persons(m);
  m.Clear();
  // The slots must exist before the entities are made. The clamp turns a negative count into an
  // empty table and caps a large one at the table size.
  EntitySaveAccess::Table(m).assign(size_t(std::clamp(persons.count, 0, PERSON_TABLE_SIZE)), nullptr);
  m.CreateEntities(persons, hero, g_Level.sceneFile);
  m.LogEntities();
}

}  // namespace

bool SaveEntityManager(CEntityManager& m, std::ostream& out) {
  try {
    SaveOut ar(out);
    EntityIo<SaveOut> io(ar);
    // The list is taken once and used for both passes, so the entity records and the ability
    // blocks follow the same order.
    std::vector<int32_t> active = m.ActiveList();
    Count(io, active.size(), 0, "active entity");
    for (int32_t& index : active) io & index;
    // Stays -1 without a player, which the file shows as 4294967295.
    int32_t player = -1;
    for (size_t i = 0; i < m.Entities().size(); ++i)
      if (m.GetPlayer() && m.Entities()[i] == m.GetPlayer()) player = int32_t(i);
    // The size of the table with its empty slots, not the number of entities: the loader checks
    // the active indices against it.
    uint32_t slots = uint32_t(m.Entities().size());
    io & player & slots;
    for (int32_t index : active) {
      CEntity* e = m.GetEntity(index);
      bool present = e != nullptr;
      io & present;
      // A copy goes to Record, since its index parameter is one that a load would write to.
      int32_t saved = index;
      if (e) Record(io, *e, saved);
    }
    for (int32_t index : active)
      if (CEntity* e = m.GetEntity(index)) SaveAbilities(io, *e);
    // Written even when it stays empty, because the loader expects the block at the end in any
    // case.
    std::string objectBehaviors;
    if (EntryWired(g_App.entity.saveObjectBehaviors)) {
      std::ostringstream block;
      if (g_App.entity.saveObjectBehaviors(block)) objectBehaviors = block.str();
    }
    io & objectBehaviors;
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("CEntityManager::save failed: ") + e.what());
    return false;
  }
  // A stream can fail without an exception, so its state is looked at once more before success is
  // reported.
  if (!out) LOG_MSG(3, "CEntityManager::save failed: the stream cannot be written");
  return bool(out);
}

bool LoadEntityManager(CEntityManager& m, std::istream& in) {
  LOG_MSG(2, "CEntityManager::load");
  // Must be taken before Install clears the manager. In order of choice: the present player, the
  // main hero when that index is not negative, else person 0.
  const int32_t hero = m.GetPlayer() ? m.GetPlayer()->GetPersIndex() : MainHeroIndex >= 0 ? MainHeroIndex : 0;
  // Declared outside the try so that the handler can still empty it.
  LoadedManager loaded;
  try {
    SaveIn ar(in);
    EntityIo<SaveIn> io(ar);
    ReadManager(io, loaded, EntitySaveAccess::Persons(m));
    // An exception from here is handled like a bad file. Entities already handed over are then
    // null in the loaded table and are cleared with the manager in Rebuild.
    Install(m, loaded, io);
  } catch (const std::exception& e) {
    LOG_MSG(2, std::string("CEntityManager::load failed: ") + e.what());
    loaded.table.clear();  // before the rebuild: their ragdolls go first
    Rebuild(m, hero);
    return false;
  }
  LOG_MSG(2, "CEntityManager::load end");
  return true;
}

// ".aiobjsav": the number of doors, then each door's record (its own byte
// form) as one length-checked block, in the markers' order.
bool SaveAiObjects(SpecAIObjectsManager& markers, std::ostream& out) {
  try {
    SaveOut ar(out);
    Io<SaveOut> io(ar);
    std::vector<std::string> records;
    // Entries with an equal key keep the order in which they were inserted. The doors are matched
    // by that order, so the level must add them in the same one.
    auto doors = markers.markers.equal_range(AIOBJ_DOOR);
    for (auto it = doors.first; it != doors.second; ++it) {
      // Each door writes to a stream of its own, which gives the block its length and keeps one
      // door's reading from running into the next.
      std::ostringstream record;
      it->second->Save(record);
      records.push_back(record.str());
    }
    Count(io, records.size(), 0, "door");
    for (std::string& r : records) io & r;
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("SpecAIObjectsManager::save failed: ") + e.what());
    return false;
  }
  return bool(out);
}

// All blocks are read before a door is touched, so a file cut short changes nothing.
bool LoadAiObjects(SpecAIObjectsManager& markers, std::istream& in) {
  std::vector<std::string> records;
  try {
    SaveIn ar(in);
    Io<SaveIn> io(ar);
    const uint32_t n = Count(io, 0, 8, "door");
    records.resize(n);
    for (std::string& r : records) io & r;
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("SpecAIObjectsManager::load failed: ") + e.what());
    return false;
  }
  auto doors = markers.markers.equal_range(AIOBJ_DOOR);
  // Doors carry no name in the file, only their place, so the counts must be equal: 3 records for
  // 4 doors are refused whole.
  if (size_t(std::distance(doors.first, doors.second)) != records.size()) {
    LOG_MSG(3, "SpecAIObjectsManager::load failed: " + std::to_string(records.size()) + " doors saved, the level has " +
                   std::to_string(std::distance(doors.first, doors.second)));
    return false;
  }
  bool ok = true;
  size_t i = 0;
  for (auto it = doors.first; it != doors.second; ++it, ++i) {
    std::istringstream record(records[i]);
    it->second->Load(record);
    // Reaching the end of the block is no failure, only a read that could not be met is. The
    // remaining doors are still loaded, and the result is false.
    if (record.fail()) {
      LOG_MSG(3, "SpecAIObjectsManager::load failed: door " + std::to_string(i) + " is refused and stays as it is");
      ok = false;
    }
  }
  return ok;
}

void WireEntitySaveServices() {
  // The manager is looked up at each call and not at wiring time, so the services may be set
  // before it exists. Without one, save and load report false.
  SetService(g_App.entity.saveEntityManager, [](std::ostream& out) {
    CEntityManager* m = GetEntityManager();
    return m && SaveEntityManager(*m, out);
  });
  SetService(g_App.entity.loadEntityManager, [](std::istream& in) {
    CEntityManager* m = GetEntityManager();
    return m && LoadEntityManager(*m, in);
  });
  // Unlike the entity manager, missing markers count as success: there are no doors to write, and
  // the load below leaves the stream unread.
  SetService(g_App.entity.saveAiObjects, [](std::ostream& out) {
    SpecAIObjectsManager* markers = GetAiObjects();
    return !markers || SaveAiObjects(*markers, out);
  });
  SetService(g_App.entity.loadAiObjects, [](std::istream& in) {
    SpecAIObjectsManager* markers = GetAiObjects();
    return !markers || LoadAiObjects(*markers, in);
  });
}
