#pragma once
// A behavior: a small state machine that makes an entity do one thing (stand,
// walk, patrol, fight, die, play a clip). The entity's behavior ability runs at
// most one at a time (Entity/Ability/BehaviorAb.h).
#include <cstdint>
#include <string>

struct Person;
class CEntity;
class CEvent;

// The behavior type ids, one per class (6 has no class; scripts know it as
// "BoyFriend").
enum BehaviorType : int32_t {
  BEHAVIOR_INVALIDE = -1,
  BEHAVIOR_DUMMY = 0,
  BEHAVIOR_STAY = 1,
  BEHAVIOR_MOVE = 2,
  BEHAVIOR_LOOK_AT = 3,
  BEHAVIOR_PATROL = 4,
  BEHAVIOR_PATROL_AT_POINT = 5,
  BEHAVIOR_BOY_FRIEND = 6,
  BEHAVIOR_BATTLE = 7,
  BEHAVIOR_SEARCH = 8,
  BEHAVIOR_TO_STAY = 9,
  BEHAVIOR_ANIMATION = 10,
  BEHAVIOR_ANIMATION_SUFFER = 11,
  BEHAVIOR_PURSUIT = 12,
  BEHAVIOR_WANDER = 13,
  BEHAVIOR_CHECK = 14,
  BEHAVIOR_COVER = 15,
  BEHAVIOR_COVER_ATTACK = 16,
  BEHAVIOR_DIE = 17,
  BEHAVIOR_FEAR = 18,
  BEHAVIOR_PLAYER = 19,
  BEHAVIOR_TC_PLAYER = 20,
  BEHAVIOR_MP = 21,
  BEHAVIOR_HELICOPTER = 22,
  BEHAVIOR_HELICOPTER_DIE = 23,
  BEHAVIOR_NEAR = 24,
  BEHAVIOR_TEAM_MATE = 25,
  BEHAVIOR_ROBOT = 26,
  BEHAVIOR_ROBOT_BATTLE = 27,
  BEHAVIOR_ROBOT_FROZEN = 28,
  BEHAVIOR_ASPHYXIATE = 29,
  BEHAVIOR_CRITICAL_DAMAGE = 30,
  BEHAVIOR_FOUND_CORPSE = 31,
  BEHAVIOR_INTERACTIVE_OBJECT = 32,
};

class CBehavior {
 public:
  CBehavior(int32_t behaviorType, const char* className) : type(behaviorType), name(className) {}
  virtual ~CBehavior() = default;
  CBehavior(const CBehavior&) = delete;
  CBehavior& operator=(const CBehavior&) = delete;

  virtual void SetEntity(CEntity* entity) { owner = entity; }
  virtual bool QueryFlag() { return false; }
  // One step; true when the behavior has finished.
  virtual bool Update() { return true; }
  // Takes over what it needs of a newer behavior of its type, then deletes it.
  virtual void MergeFrom(CBehavior* newer) { delete newer; }
  virtual Person* GetPers() const;
  virtual int32_t GetPersIndex() const;
  // Called when the behavior is handed over (still pending).
  virtual void Activate() {}
  // The name and state word, 200 above the person, while "aidebug" is set.
  virtual void DebugDraw() {}
  // Events no brain handled; true when handled.
  virtual bool OnEvent(CEvent* event) { return false; }
  // After a saved game is read: the owner again, passed on to what it owns.
  virtual void Relink(CEntity* entity) { owner = entity; }
  // A dying person's body stays in the world (the die behavior restarts its
  // count of time out of view); nothing for the others.
  virtual void KeepBody() {}

  bool interruptible = true;
  int32_t secondBase = -1;
  int32_t type;
  CEntity* owner = nullptr;
  std::string name;

 protected:
  // Queues `text` 200 units above the person in the debug colour.
  void DrawDebugText(const std::string& text) const;
};
