// The behaviors of a saved game: the behavior ability's block (default,
// current, pending) and one record per behavior class, each object its kind
// (Entity/Save/SaveKinds.h) then its record.
//
// A new behavior class gets its record in two steps: a `Record(Io<Ar>&, CMyBehavior&)`
// template below (the fields after the base record, sub-behaviors through
// Sub<>) and one `Entry<CMyBehavior>(SAVED_MY_BEHAVIOR)` line in kTable. A class
// without an entry is written as absent (logged once) and its entity falls back
// to its default behavior after a load.
#include <string>

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Behaviors.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/CoverAttackBehavior.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/FearBehavior.h"
#include "Entity/HelicopterBehaviors.h"
#include "Entity/PlayerBehaviors.h"
#include "Entity/RobotBehaviors.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/TeamMateBehavior.h"
#include "Entity/WalkBehaviors.h"
#include "Entity/Misc/AIObjInteractive.h"
#include "Entity/Save/RecordIo.h"
#include "Entity/Save/SaveKinds.h"
#include "Misc/LogMgr.h"

namespace {

// Both stand where a kind is expected, so no kind in the table may be -1 or -2.
constexpr int32_t NULL_OBJECT = -1;
constexpr int32_t SAME_OBJECT = -2;  // then the number of its first writing

using BehaviorEntry = KindEntry<CBehavior>;

const BehaviorEntry* EntryOf(const CBehavior& b);
const BehaviorEntry* EntryOfKind(int32_t kind);

template <class Ar>
void BaseRecord(Io<Ar>& io, CBehavior& b) {
  io & b.name & b.interruptible & b.secondBase;
  // The constructor has already set the type, so a load reads the saved one into a local and only
  // compares. A record whose type differs from that of the object just made stops the load.
  int32_t type = b.type;
  io & type;
  if (type != b.type) throw SaveRecordError(b.name + " with behavior type " + std::to_string(type));
}

void WriteObject(Io<SaveOut>& io, CBehavior* b) {
  const BehaviorEntry* entry = b ? EntryOf(*b) : nullptr;
  int32_t kind = entry ? entry->kind : NULL_OBJECT;
  if (entry) {
    auto seen = io.written.find(b);
    if (seen != io.written.end()) {
      kind = SAME_OBJECT;
      uint32_t number = seen->second;
      io & kind & number;
      return;
    }
  }
  io & kind;
  if (!entry) return;
  // The number is given before the record is written, since sub-behaviors take theirs inside save:
  // the first behavior written gets 0 and its first sub-behavior 1. ReadObject adds to io.read
  // before load for the same reason; moving either would shift the numbers that SAME_OBJECT refers
  // to.
  io.written.emplace(b, uint32_t(io.written.size()));
  entry->save(io, *b);
}

// `expected` is the field's class (CBehavior: any); `again` reads the second
// field of an object already read, which must refer to it.
CBehavior* ReadObject(Io<SaveIn>& io, const std::type_info& expected, bool again) {
  int32_t kind = NULL_OBJECT;
  io & kind;
  if (kind == NULL_OBJECT) return nullptr;
  if (kind == SAME_OBJECT) {
    uint32_t number = 0;
    io & number;
    // A back reference is accepted only in the second field of a pair, and only to an object read
    // earlier; two separate owners of one object would delete it twice.
    if (!again || number >= io.read.size()) throw SaveRecordError("a behavior refers to object " + std::to_string(number));
    return const_cast<CBehavior*>(static_cast<const CBehavior*>(io.read[number]));
  }
  const BehaviorEntry* entry = EntryOfKind(kind);
  if (!entry) throw SaveRecordError("unknown behavior kind " + std::to_string(kind));
  // The class must match exactly, which is what makes the static_cast in Sub valid. A whole object
  // in a second field is refused, since that field may only repeat the first.
  if (again || (expected != typeid(CBehavior) && expected != *entry->type))
    throw SaveRecordError("behavior kind " + std::to_string(kind) + " in a field of another class");
  // Held by the unique_ptr while load runs, so a throw from the record frees it; on success the
  // caller becomes the owner.
  std::unique_ptr<CBehavior> b(entry->make());
  io.read.push_back(b.get());
  entry->load(io, *b);
  return b.release();
}

bool Writable(const CBehavior* b) { return b && EntryOf(*b); }

// A sub-behavior field of class T: plain (always a pointer) or flagged (a
// presence flag first). `again`: the second writing of a field already written.
// An object of another class than the field's (a general field holding what
// its load would refuse) is written as absent.
template <class T>
void Sub(Io<SaveOut>& io, CBehavior* held, bool flagged, bool again = false) {
  (void)again;
  // The test is on the exact class, as in ReadObject. A CStayBehavior held in a field saved as
  // CMoveBehavior comes out as a false flag, or as NULL_OBJECT when the field is plain; T =
  // CBehavior skips the test.
  if (held && typeid(T) != typeid(CBehavior) && typeid(*held) != typeid(T)) held = nullptr;
  if (flagged) {
    bool present = Writable(held);
    io & present;
    if (!present) return;
  }
  WriteObject(io, held);
}

template <class T>
T* Sub(Io<SaveIn>& io, CBehavior* held, bool flagged, bool again = false) {
  bool present = true;
  if (flagged) io & present;
  CBehavior* b = present ? ReadObject(io, typeid(T), again) : nullptr;
  // The second reading has to give the very pointer the first one stored; null in both fields
  // passes as well.
  if (again && b != held) throw SaveRecordError("the two fields of a sub-behavior differ");
  return static_cast<T*>(b);
}

template <class T, class F>
void Sub(Io<SaveOut>& io, std::unique_ptr<F>& field, bool flagged, bool again = false) {
  Sub<T>(io, field.get(), flagged, again);
}

template <class T, class F>
void Sub(Io<SaveIn>& io, std::unique_ptr<F>& field, bool flagged, bool again = false) {
  T* b = Sub<T>(io, field.get(), flagged, again);
  // A second reading only checks: resetting the field to the pointer it already holds would delete
  // the object and leave the field pointing at it.
  if (!again) field.reset(b);
}

// An owned field held as a plain pointer (loading: into a field still empty).
template <class T>
void Sub(Io<SaveOut>& io, T*& field, bool flagged) {
  Sub<T>(io, static_cast<CBehavior*>(field), flagged, false);
}

template <class T>
void Sub(Io<SaveIn>& io, T*& field, bool flagged) {
  field = Sub<T>(io, static_cast<CBehavior*>(field), flagged, false);
}

template <class Ar>
void EntityRef(Io<Ar>& io, int32_t& index, uint8_t& isPlayer) {
  io & index;
  Flag(io, isPlayer);
}

template <class Ar>
void Record(Io<Ar>& io, CPathTraking& path) {
  Vector(io, path.start);
  Vector(io, path.goal);
  io & path.reserve & path.goalGap;
  Points(io, path.points, "path point");
}

template <class Ar>
void Path(Io<Ar>& io, std::unique_ptr<CPathTraking>& path) {
  bool present = path != nullptr;
  io & present;
  if (!Io<Ar>::saving) path.reset(present ? new CPathTraking() : nullptr);
  if (present) Record(io, *path);
}

// Each record serves both saving and loading, so the order of its fields is the file format:
// adding, dropping or moving one makes existing saves read wrongly from that point on.
template <class Ar>
void Record(Io<Ar>& io, CDummyBehavior& b) {
  io & b.value;
}
template <class Ar>
void Record(Io<Ar>& io, CStayBehavior& b) {
  io & b.state;
}
template <class Ar>
void Record(Io<Ar>& io, CToStayBehavior& b) {
  io & b.targetGroup & b.state;
}
template <class Ar>
void Record(Io<Ar>& io, CLookAtBehavior& b) {
  io & b.targetIndex & b.targetIsPlayer;
  Vector(io, b.lookPoint);
  io & b.angle & b.mode & b.started;
}
template <class Ar>
void Record(Io<Ar>& io, CMoveBehavior& b) {
  io & b.moveMode & b.fear;
  Vector(io, b.goal);
  io & b.arrivalDistance & b.pathLength;
  Vector(io, b.nextPoint);
  io & b.strafeOffset & b.restartAnimation & b.turningInPlace;
  Path(io, b.path);
  Timer(io, b.stuckTimer);
  Vector(io, b.stuckReference);
  io & b.state;
  Sub<CLookAtBehavior>(io, b.rotation, true);
}
// The held item is left out: after a load heldModel is the constructor's -1 until SetHeldItem is
// called. The saved weapon is kept, as a game saved while the hero swims needs it to give the
// weapon back.
template <class Ar>
void Record(Io<Ar>& io, CPlayerBehavior& b) {
  io & b.state & b.savedGroup & b.savedSlot;
}
template <class Ar>
void Record(Io<Ar>& io, CRobotBehavior& b) {
  io & b.state;
}
// The lock and the command screen are not saved (the code lives in the
// robot's "Robot_MenuCode"): a robot loaded while showing them waits again and
// shows them anew when the hero comes near.
template <class Ar>
void Record(Io<Ar>& io, CRobotFrozenBehavior& b) {
  io & b.state;
  if (!Io<Ar>::saving && b.state != CRobotFrozenBehavior::STARTING) b.state = CRobotFrozenBehavior::WAITING;
}
template <class Ar>
void Record(Io<Ar>& io, CHelicopterBehavior& b) {
  Path(io, b.path);
  Vector(io, b.aimPoint);
  Vector(io, b.nextPoint);
  Timer(io, b.hoverTimer);
  io & b.state;
}
template <class Ar>
void Record(Io<Ar>& io, CHelicopterDieBehavior& b) {
  io & b.state;
}
template <class Ar>
void Record(Io<Ar>& io, CTeamMateBehavior& b) {
  io & b.leaderIndex & b.leaderIsPlayer & b.targetIndex & b.targetIsPlayer;
  Vector(io, b.seenPoint);
  io & b.state;
  Sub<CToStayBehavior>(io, b.toStay, true);
  Sub<CMoveBehavior>(io, b.move, true);
  Sub<CStayBehavior>(io, b.stay, true);
  Sub<CAnimationSufferBehavior>(io, b.reserved, true);
}

// The script to run and the use text come from the object's definitions, not
// from the file: the event keeps the script and texts of the interactive
// object of its model instance (none: no script, no text).
void RestoreUseEvent(InteractiveObjectDesc& d) {
  const AIObjInteractive* object = nullptr;
  if (const SpecAIObjectsManager* markers = GetAiObjects()) {
    auto interactive = markers->markers.equal_range(AIOBJ_INTERACTIVE);
    for (auto it = interactive.first; it != interactive.second && !object; ++it) {
      auto* o = dynamic_cast<const AIObjInteractive*>(it->second);
      // The sign is tested before the cast: an instance of -1 would become 4294967295 and could
      // match an event that holds that value.
      if (o && o->modelInstance >= 0 && uint32_t(o->modelInstance) == d.modelInstance) object = o;
    }
  }
  d.script = object ? object->script : std::string();
  // Id and text are kept in step: the id has to be one of the object's two, and otherwise becomes
  // 0 with an empty text. If both ids are equal, the use text wins.
  d.useText.clear();
  if (object && d.textId == uint32_t(object->useTextId)) d.useText = object->useText;
  else if (object && d.textId == uint32_t(object->needTextId)) d.useText = object->needText;
  else d.textId = 0;
}

template <class Ar>
void Record(Io<Ar>& io, CInteractiveObjectBehavior& b) {
  // Has to be read before RestoreUseEvent, which finds the object by its model instance and the
  // text by its text id.
  Record(io, b.event.desc);
  io & b.state;
  Flag(io, b.turned);
  Flag(io, b.arrived);
  Flag(io, b.started);
  if (!Io<Ar>::saving) RestoreUseEvent(b.event.desc);
}
// The field is an owned plain pointer, so the T*& overload of Sub applies; on loading it is
// assigned without a delete, which relies on the constructor having left it null.
template <class Ar>
void Record(Io<Ar>& io, CTC_PlayerBehavior& b) {
  io & b.state;
  Sub<CInteractiveObjectBehavior>(io, b.use, true);
}
// The resolved enemy_ is not saved, because Update finds it again from target before its steps use
// it.
template <class Ar>
void Record(Io<Ar>& io, CRobotBattleBehavior& b) {
  io & b.hold & b.target.index & b.target.isPlayer & b.state;
  Sub<CMoveBehavior>(io, b.move, true);
  Sub<CLookAtBehavior>(io, b.lookAt, true);
}
// The cover point is found again by its id when the behavior gets its entity.
template <class Ar>
void Record(Io<Ar>& io, CCoverAttackBehavior& b) {
  Vector(io, b.searchPoint);
  Flag(io, b.inCover);
  Flag(io, b.attackEndsCover);
  io & b.target.index & b.target.isPlayer & b.coverId & b.state;
  Sub<CToStayBehavior>(io, b.toStay, true);
  Sub<CMoveBehavior>(io, b.move, true);
}
// An unflagged field writes a kind even when empty: NULL_OBJECT, against a single false for a
// flagged one.
template <class Ar>
void Record(Io<Ar>& io, CNearBehavior& b) {
  Sub<CLookAtBehavior>(io, b.rotation, false);
  io & b.state;
}
template <class Ar>
void Record(Io<Ar>& io, CPatrolBehavior& b) {
  Timer(io, b.speechTimer);
  io & b.currentPointId & b.state & b.pathName & b.forward;
  Sub<CMoveBehavior>(io, b.move, true);
  Sub<CStayBehavior>(io, b.stay, true);
}
template <class Ar>
void Record(Io<Ar>& io, CPatrolAtPointBehavior& b) {
  io & b.state;
  Vector(io, b.centre);
  io & b.radius;
  Sub<CMoveBehavior>(io, b.move, true);
}
template <class Ar>
void Record(Io<Ar>& io, CBattleBehavior& b) {
  io & b.state;
  Vector(io, b.lastKnown);
  EntityRef(io, b.enemyIndex, b.enemyIsPlayer);
  Timer(io, b.attackTimer);
  Timer(io, b.moveTimer);
  io & b.lostCount;
  // Writes each sub-behavior twice, plain and then flagged, with the loop variable also serving as
  // `again`. If the battle is object 0, toStay is empty and move is object 1, the first pass
  // writes -1 for toStay and the whole move; the second writes false for toStay and then true, -2,
  // 1 for move. Loading fills the fields in the first pass and only checks them in the second.
  for (bool flagged : {false, true}) {
    Sub<CToStayBehavior>(io, b.toStay, flagged, flagged);
    Sub<CMoveBehavior>(io, b.move, flagged, flagged);
    Sub<CCoverBehavior>(io, b.cover, flagged, flagged);
    Sub<CWanderBehavior>(io, b.wander, flagged, flagged);
    Sub<CAnimationSufferBehavior>(io, b.suffer, flagged, flagged);
  }
}
template <class Ar>
void Record(Io<Ar>& io, CSearchBehavior& b) {
  io & b.state;
  Vector(io, b.searchPoint);
  Sub<CMoveBehavior>(io, b.move, true);
  Sub<CWanderBehavior>(io, b.wander, true);
  Sub<CToStayBehavior>(io, b.toStay, true);
}
// Numbers run depth first: with the pursuit as 0 and the search as 1, a move inside the search
// takes 2 before stay gets its number.
template <class Ar>
void Record(Io<Ar>& io, CPursuitBehavior& b) {
  Sub<CSearchBehavior>(io, b.search, false);
  Sub<CStayBehavior>(io, b.stay, false);
  Sub<CToStayBehavior>(io, b.toStay, false);
  Timer(io, b.stayTimer);
  io & b.target.index & b.target.isPlayer & b.state;
}
template <class Ar>
void Record(Io<Ar>& io, CWanderBehavior& b) {
  Vector(io, b.centre);
  Timer(io, b.wanderTimer);
  io & b.state;
  Sub<CToStayBehavior>(io, b.toStay, true);
  Sub<CMoveBehavior>(io, b.move, true);
}
template <class Ar>
void Record(Io<Ar>& io, CCheckBehavior& b) {
  io & b.state;
  Vector(io, b.point);
  // The same pairs as in CBattleBehavior's record: the false pass has to run first, as the true
  // pass expects the objects to have been written already.
  for (bool flagged : {false, true}) {
    Sub<CMoveBehavior>(io, b.move, flagged, flagged);
    Sub<CToStayBehavior>(io, b.toStay, flagged, flagged);
  }
}
template <class Ar>
void Record(Io<Ar>& io, CFoundCorpseBehavior& b) {
  Vector(io, b.corpse);
  Sub<CMoveBehavior>(io, b.move, false);
  Sub<CLookAtBehavior>(io, b.lookAt, false);
  Sub<CToStayBehavior>(io, b.toStay, false);
  io & b.state;
}
template <class Ar>
void Record(Io<Ar>& io, CCoverBehavior& b) {
  EntityRef(io, b.enemyIndex, b.enemyIsPlayer);
  Flag(io, b.inCover);
  Vector(io, b.position);
  io & b.angle & b.coverName & b.coverId & b.state;
  Sub<CMoveBehavior>(io, b.move, true);
}
template <class Ar>
void Record(Io<Ar>& io, CDieBehavior& b) {
  // Only a request that exists is followed by its description; loading makes a new event first so
  // that Record has something to fill.
  bool present = b.request != nullptr;
  io & present;
  if (!Io<Ar>::saving) b.request.reset(present ? new CDeathRequestEvent() : nullptr);
  if (present) Record(io, b.request->desc);
  io & b.state;
  Flag(io, b.ragdolled[0]);
  Flag(io, b.ragdolled[1]);
  Flag(io, b.spare);
  Timer(io, b.removalTimer);
  Timer(io, b.impulseTimer);
}
template <class Ar>
void Record(Io<Ar>& io, CCriticalDamageBehavior& b) {
  io & b.pose & b.state;
  Timer(io, b.lieTimer);
  Record(io, b.damage);
}
template <class Ar>
void Record(Io<Ar>& io, CFearBehavior& b) {
  io & b.state;
  Sub<CMoveBehavior>(io, b.move, false);
  Timer(io, b.calmTimer);
  io & b.source.index & b.source.isPlayer;
}
template <class Ar>
void Record(Io<Ar>& io, CAnimationBehavior& b) {
  io & b.motionId;
  Flag(io, b.applyRootMotion);
  Flag(io, b.instant);
  io & b.started;
}
template <class Ar>
void Record(Io<Ar>& io, CAnimationSufferBehavior& b) {
  io & b.attackerIndex;
  Record(io, b.cause.desc);
  io & b.started;
}
template <class Ar>
void Record(Io<Ar>& io, CAsphyxiateBehavior& b) {
  io & b.state;
  Flag(io, b.released);
}

// Ties a kind to its class and to the functions that make, save and load it. T needs a default
// constructor, and the casts rely on save and load being given an object of that class. A class
// derived from one with a record needs its own Record, or overload resolution takes the base's and
// leaves the added fields out without an error.
template <class T>
BehaviorEntry Entry(int32_t kind) {
  return {kind, &typeid(T), []() -> CBehavior* { return new T(); },
          [](Io<SaveOut>& io, CBehavior& b) {
            BaseRecord(io, b);
            Record(io, static_cast<T&>(b));
          },
          [](Io<SaveIn>& io, CBehavior& b) {
            BaseRecord(io, b);
            Record(io, static_cast<T&>(b));
          }};
}

// The classes with a record. The network avatar's behavior has none: a
// multiplayer game makes its avatars again.
const BehaviorEntry kTable[] = {
    Entry<CDummyBehavior>(SAVED_DUMMY_BEHAVIOR),
    Entry<CStayBehavior>(SAVED_STAY_BEHAVIOR),
    Entry<CMoveBehavior>(SAVED_MOVE_BEHAVIOR),
    Entry<CLookAtBehavior>(SAVED_LOOK_AT_BEHAVIOR),
    Entry<CPatrolBehavior>(SAVED_PATROL_BEHAVIOR),
    Entry<CPatrolAtPointBehavior>(SAVED_PATROL_AT_POINT_BEHAVIOR),
    Entry<CBattleBehavior>(SAVED_BATTLE_BEHAVIOR),
    Entry<CSearchBehavior>(SAVED_SEARCH_BEHAVIOR),
    Entry<CToStayBehavior>(SAVED_TO_STAY_BEHAVIOR),
    Entry<CAnimationBehavior>(SAVED_ANIMATION_BEHAVIOR),
    Entry<CAnimationSufferBehavior>(SAVED_ANIMATION_SUFFER_BEHAVIOR),
    Entry<CPursuitBehavior>(SAVED_PURSUIT_BEHAVIOR),
    Entry<CWanderBehavior>(SAVED_WANDER_BEHAVIOR),
    Entry<CCheckBehavior>(SAVED_CHECK_BEHAVIOR),
    Entry<CCoverBehavior>(SAVED_COVER_BEHAVIOR),
    Entry<CDieBehavior>(SAVED_DIE_BEHAVIOR),
    Entry<CFearBehavior>(SAVED_FEAR_BEHAVIOR),
    Entry<CNearBehavior>(SAVED_NEAR_BEHAVIOR),
    Entry<CAsphyxiateBehavior>(SAVED_ASPHYXIATE_BEHAVIOR),
    Entry<CCriticalDamageBehavior>(SAVED_CRITICAL_DAMAGE_BEHAVIOR),
    Entry<CFoundCorpseBehavior>(SAVED_FOUND_CORPSE_BEHAVIOR),
    Entry<CHelicopterBehavior>(SAVED_HELICOPTER_BEHAVIOR),
    Entry<CHelicopterDieBehavior>(SAVED_HELICOPTER_DIE_BEHAVIOR),
    Entry<CPlayerBehavior>(SAVED_PLAYER_BEHAVIOR),
    Entry<CRobotBehavior>(SAVED_ROBOT_BEHAVIOR),
    Entry<CRobotFrozenBehavior>(SAVED_ROBOT_FROZEN_BEHAVIOR),
    Entry<CTeamMateBehavior>(SAVED_TEAM_MATE_BEHAVIOR),
    Entry<CInteractiveObjectBehavior>(SAVED_INTERACTIVE_OBJECT_BEHAVIOR),
    Entry<CTC_PlayerBehavior>(SAVED_TC_PLAYER_BEHAVIOR),
    Entry<CRobotBattleBehavior>(SAVED_ROBOT_BATTLE_BEHAVIOR),
    Entry<CCoverAttackBehavior>(SAVED_COVER_ATTACK_BEHAVIOR),
};

// Both search kTable through the overloads that take a table, so they stand below it.
const BehaviorEntry* EntryOf(const CBehavior& object) { return EntryOf(kTable, object); }
const BehaviorEntry* EntryOfKind(int32_t kind) { return EntryOfKind(kTable, kind); }

}  // namespace

void BehaviorBlock(Io<SaveOut>& io, CBehaviorAb& behaviors) {
  // The same layout as a flagged Sub, which is what the load uses. The order default, current,
  // pending has to match there, and the three must be different objects: a repeat would be written
  // as SAME_OBJECT, which the load refuses for a slot.
  for (CBehavior* b : {behaviors.GetDefault(), behaviors.GetCurrent(), behaviors.GetPending()}) {
    bool present = Writable(b);
    io & present;
    if (present) WriteObject(io, b);
  }
}

// Into an ability made for the load (its three slots empty).
void BehaviorBlock(Io<SaveIn>& io, CBehaviorAb& behaviors) {
  for (CBehavior** slot : {&EntitySaveAccess::Default(behaviors), &EntitySaveAccess::Current(behaviors),
                           &EntitySaveAccess::Pending(behaviors)}) {
    std::unique_ptr<CBehavior> held;
    Sub<CBehavior>(io, held, true);
    *slot = held.release();
  }
}

// Needed after a load, since the objects come from default constructors that are given no entity.
// Only the three slots are visited, so a behavior with sub-behaviors has to pass the entity on in
// its own Relink, as CRobotBattleBehavior does.
void RelinkBehaviors(CBehaviorAb& behaviors, CEntity* entity) {
  for (CBehavior* b : {behaviors.GetDefault(), behaviors.GetCurrent(), behaviors.GetPending()})
    if (b) b->Relink(entity);
}
