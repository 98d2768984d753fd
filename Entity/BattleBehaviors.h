#pragma once
// The fight of an armed soldier against one enemy: the battle behavior (draw,
// attack points, cover, aim, bursts, reloads, blocks, hit reactions, the search
// round the last known position when the enemy is lost) and the cover episode
// it runs at a cover marker, with the search that picks the marker.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Behavior.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Misc/Vec3.h"

class AIObjCoverPoint;
class AnimSectorSet;
class CAnimationSufferBehavior;
class CMoveBehavior;
class CSufferEvent;
class CToStayBehavior;
struct AnimationDesc;

// What a cover-point search is asked for and what it found.
struct CoverSearch {
  Vec3 position{0, 0, 0};
  float angle = 0;  // the marker's yaw
  AIObjCoverPoint* coverPoint = nullptr;  // not owned
  std::string coverName;
  CEntity* owner = nullptr;
  CEntity* enemy = nullptr;
  // Markers (by id) the owner could not walk to: the search passes them by.
  std::vector<int32_t> unreachable;
};

// The nearest free cover marker within `radius` of the owner from whose
// cover-attack sectors the enemy can be hit (the first of equal distances),
// leaving out the record's unreachable markers; false, the record untouched,
// when there is none.
bool FindCoverPoint(CoverSearch& search, float radius);

// The wander behavior round a point that a battle ends in when its enemy is
// lost: a wander behavior round it, or what a maker set here makes (tests put
// a recording one in and take it out with null).
using WanderMaker = CBehavior* (*)(const Vec3& centre);
void SetWanderMaker(WanderMaker maker);
CBehavior* MakeWanderAround(const Vec3& centre);

// Walks to a cover marker, ducks in, fires from it as long as a cover-attack
// clip reaches the enemy, comes out and finishes. The marker is taken while the
// behavior lives. Made by the battle behavior only. A walk that ends away from
// the marker (no way over the soldier's way points leads there, or the soldier
// was stuck) ends the episode without taking cover: `unreachable` is set and
// the soldier is never put at a marker it did not reach.
class CCoverBehavior : public CBehavior {
 public:
  enum State : int32_t { NONE = 0, WALK = 1, ATTACK = 3, IN = 4, OUT = 5 };
  CCoverBehavior();
  CCoverBehavior(CEntity* enemy, AIObjCoverPoint* point);
  ~CCoverBehavior() override;
  bool Update() override;
  void Activate() override;
  void Relink(CEntity* entity) override;

  std::unique_ptr<AnimSectorSet> sectors;
  CEntity* enemy = nullptr;  // not owned
  int32_t enemyIndex = -1;
  uint8_t enemyIsPlayer = 0;
  uint8_t inCover = 0;
  Vec3 position{0, 0, 0};
  float angle = 0;
  std::string coverName;
  std::unique_ptr<CMoveBehavior> move;
  AIObjCoverPoint* coverPoint = nullptr;  // not owned
  int32_t coverId = -1;
  int32_t state = NONE;
  bool unreachable = false;

 private:
  void StartMove();
  void EnterCover();
  void AttackFromCover();
};

class CBattleBehavior : public CBehavior {
 public:
  enum State : int32_t {
    NOTHING = 0, FIRE = 1, AIM = 2, TOBT = 3, MOVE = 4, RELOAD = 5, COVER_POINT = 6, WANDER = 7, SUFFER = 8, GUARD = 9
  };
  // The situations the battle tells its speaker brain.
  enum Speech : int32_t { SAY_ATTACKING = 0, SAY_NEED_BACKUP = 1, SAY_ENEMY_SPOTTED = 5, SAY_LOST_TARGET = 7 };

  explicit CBattleBehavior(CEntity* enemy = nullptr);
  ~CBattleBehavior() override;
  bool Update() override;
  void MergeFrom(CBehavior* newer) override;
  void Activate() override;
  void DebugDraw() override;
  bool OnEvent(CEvent* event) override;
  void Relink(CEntity* entity) override;

  int32_t Decide();
  bool FindAttackPoint();
  bool UpdateMove();
  AnimationDesc* ChooseFireClip();
  bool AimAtEnemy();
  void Fire();
  bool UpdateFire();
  bool TryBlock();
  void StartDrawWeapon(const std::string& group);
  void StartReload();
  void StartCover();
  void StartWander();
  void StartSuffer(CEntity* attacker, const CSufferEvent* cause);

  Vec3 lastKnown{0, 0, 0};
  std::unique_ptr<CToStayBehavior> toStay;
  std::unique_ptr<CMoveBehavior> move;
  std::unique_ptr<CCoverBehavior> cover;
  std::unique_ptr<CBehavior> wander;
  std::unique_ptr<CAnimationSufferBehavior> suffer;
  uint8_t blockDone = 0;
  CEntity* enemy = nullptr;  // not owned
  int32_t enemyIndex = -1;
  uint8_t enemyIsPlayer = 0;
  std::unique_ptr<AnimSectorSet> sectors;
  CAlarmTimer wanderTimer;
  CAlarmTimer attackTimer;
  CAlarmTimer moveTimer;
  int32_t lostCount = 0;
  CoverSearch coverSearch;
  int32_t state = NOTHING;

 private:
  void Say(int32_t situation);
  void AimSectorsAtEnemy();
  void RefreshEnemy();
};
