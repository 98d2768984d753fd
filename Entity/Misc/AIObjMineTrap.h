#pragma once
// A laser tripwire mine laid by the mine power-up: it measures its beam when
// laid, arms after three seconds and goes off ("Grenade") once the beam's first
// obstacle is no longer where it was, or a shot hits it; then the game
// manager's self-removal pass deletes it. Traps are not saved.
#include <cstdint>

#include "Entity/Misc/SpecAIObject.h"
#include "Control/EntityMgr.h"
#include "PhysX/RayCast.h"

class NxActor;

class AIObjMineTrap : public SpecAIObject, public DrawableEntity, public SelfRemovableEntity {
 public:
  enum State : int32_t { Arming = 0, Armed = 1, Exploding = 2, Finished = 3 };
  static constexpr const char* kModelFile = "Models/PREDMET/0000_WEAPON/antipers_mine/antipers_mine.msh";
  // Shape groups of the placement ray and of the trigger ray (which adds persons).
  static constexpr uint32_t kPlacementGroups = 0xA297;
  static constexpr uint32_t kTriggerGroups = 0xA397;

  explicit AIObjMineTrap(const D3DXMATRIX& world);
  ~AIObjMineTrap() override;

  void Update(float dt) override;
  void Draw(float dt) override;
  bool IsFinished() override { return state == Finished; }

  // A shot hit the trap: an armed trap goes off at its next update.
  void Detonate();
  bool IsBeamBroken();

  float armingTimer = 0;
  int32_t state = Arming;
  int32_t model = -1;
  float beamLength;
  Vec3 beamDirection{1, 0, 0};
  NxActor* body = nullptr;
  // The body's user data: the owner record the shot traces read (object index = marker id).
  PhysOwnerHeader owner;

 private:
  // The closest hit along the beam (world units), without the trap's own box.
  bool CastBeam(float length, uint32_t groups, float* distance);
};

// Lays a trap with the world matrix and hands it to the level's markers
// (null without a marker manager).
AIObjMineTrap* CreateMineTrap(const D3DXMATRIX& world);
// The trap with that marker id, or null.
AIObjMineTrap* FindMineTrap(int32_t id);
