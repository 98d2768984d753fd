#pragma once
// A companion: draws its weapon, stays near its leader (the player unless a
// script names another), follows him over the way-point web when he is more
// than 1000 units away, and turns toward and attacks every entity it sees for
// which its attack sectors hold a clip. Never finishes while its person exists.
#include <cstdint>
#include <memory>

#include "Entity/Behavior.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Entity/Misc/PathTraking.h"
#include "Misc/Vec3.h"

class AnimSectorSet;
class CMoveBehavior;
class CStayBehavior;
class CToStayBehavior;

class CTeamMateBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, TOBT = 1, STAY = 2, MOVE = 3, ATTACK = 4, PRE_ATTACK = 5, SUFFER = 6 };
  // Without a leader the player becomes the leader at the first update.
  explicit CTeamMateBehavior(CEntity* leaderEntity = nullptr);
  // Clears the perception's watched entity and the person's attack target.
  ~CTeamMateBehavior() override;
  bool Update() override;
  void Activate() override { state = NOTHING; }
  void DebugDraw() override;
  // The leader and the target again from their saved indices; passed on to
  // the sub-behaviors.
  void Relink(CEntity* entity) override;

  // The next step: one of the states (NOTHING when nothing is to be done).
  int32_t Decide();
  // Seen, alive, and an attack clip for its position.
  bool CanAttack(CEntity* e);
  // The first entity in the manager's order, not the own one, with a behavior
  // ability switched on, that can be attacked.
  CEntity* FindEnemy();

  CEntity* leader = nullptr;  // not owned
  int32_t leaderIndex = -1;
  bool leaderIsPlayer = false;
  CEntity* target = nullptr;  // not owned
  int32_t targetIndex = -1;
  bool targetIsPlayer = false;
  Vec3 seenPoint{0, 0, 0};
  std::unique_ptr<AnimSectorSet> sectors;
  CAlarmTimer replanTimer;
  std::unique_ptr<CToStayBehavior> toStay;
  std::unique_ptr<CMoveBehavior> move;
  std::unique_ptr<CStayBehavior> stay;
  std::unique_ptr<CBehavior> reserved;  // never set by the behavior itself
  int32_t state = NOTHING;

 private:
  void StartDrawing();
  void StartStaying();
  void StartFollowing();
  void StartAttacking();
  // A path toward the leader; false when the search chose no node or one
  // within 100 units (x-z) of the own person.
  bool FindFollowPath(CPathTraking& out);
  // Points the attack sectors from the own person at the target.
  void AimSectors(const Vec3& at);
  bool FollowStep();
  bool AttackStep();
  bool TurnStep();
};
