#pragma once
// The attack from cover: the person takes the nearest free cover point for
// which its animation set has cover-attack clips, walks there, lines up on the
// point and then alternates the point's idle clips with attacks on enemies in
// its attack sectors. An attack clip marked "exit" leaves cover in a battle
// against the same enemy.
#include <cstdint>
#include <memory>
#include <string>

#include "Entity/Behavior.h"
#include "Entity/SearchBehaviors.h"
#include "Misc/Vec3.h"

class AIObjCoverPoint;
class AnimSectorSet;
class CMoveBehavior;
class CToStayBehavior;

class CCoverAttackBehavior : public CBehavior {
 public:
  enum State : int32_t { DECIDE = 0, DRAW = 1, WALK = 2, LINE_UP = 3, IDLE = 4, ATTACK = 5 };
  enum Decision : int32_t { GIVE_UP = 0, DRAW_WEAPON = 1, WALK_TO_COVER = 2, ATTACK_FROM_COVER = 5 };

  // The zero point searches around the person itself.
  explicit CCoverAttackBehavior(const Vec3& searchPoint = Vec3(0, 0, 0));
  // Frees the cover point it took.
  ~CCoverAttackBehavior() override;
  bool Update() override;
  void Activate() override { state = DECIDE; }
  void DebugDraw() override { DrawDebugText("CoverAttack"); }
  // The busy question is answered: a person in cover is busy.
  bool OnEvent(CEvent* event) override;
  // After a load: the cover point again from its id (none when the id names
  // no cover point: the id becomes -1), held and marked taken.
  void Relink(CEntity* entity) override;

  // Takes the nearest free cover point with cover-attack clips; with `nearest`
  // it only reports the nearest such point, taken or not.
  bool FindCover(AIObjCoverPoint** nearest = nullptr);
  int32_t Decide();
  // The first enemy the cover sectors give an attack clip for; null when none.
  CEntity* FindEnemy();

  Vec3 searchPoint{0, 0, 0};
  uint8_t inCover = 0;
  uint8_t attackEndsCover = 0;
  EntityLink target;
  std::unique_ptr<CToStayBehavior> toStay;
  std::unique_ptr<CMoveBehavior> move;
  std::unique_ptr<AnimSectorSet> coverSectors;
  std::string coverName;
  int32_t coverId = -1;  // the cover point taken (-1 none)
  int32_t state = DECIDE;

 private:
  // Holds the point: its sectors, name and id; the point is marked taken.
  void Hold(AIObjCoverPoint* point, std::unique_ptr<AnimSectorSet> sectors);
  void StartAttack();
  // One step toward the cover point and its heading; true once there.
  bool LineUp();
  void FreeCover();
};
