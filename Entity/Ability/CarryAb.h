#pragma once
// The player's carry ability (slot 5): picks up a light body of the level with
// the use action, holds it in front of the camera, puts it down with the use
// action again or throws it with the fire action (the longer fire is held, the
// harder, up to "PL_MaxThrowForce" after "PL_MaxThrowForceTime"). While the
// hero holds a body the hero's own controls are off ("disablehero").
#include "Entity/Entity.h"
#include "Entity/Misc/AlarmTimer.h"
#include "PhysX/Nx/NxPhysics.h"

class CPlayerCarryAb : public CAbility {
 public:
  // 0 idle, 1 grab requested, 2 lifting, 3 carrying, 4 charging a throw, 5
  // throwing, 6 dropping, 7 cooling down.
  enum State { IDLE, GRAB, LIFT, CARRY, CHARGE, THROW, DROP, COOL_DOWN };
  CPlayerCarryAb();
  void Update() override;
  void SetEntity(CEntity* owner) override;
  float GetThrowChargeRatio() const;
  // The carried body is destroyed: the hands are free at once.
  void ForceRelease();

  // The ray (metres) from the camera's eye along its view.
  static void AimRay(NxVec3* origin, NxVec3* direction);
  // The actor hit along the ray within `range` could be carried.
  bool CanGrabAim(const NxVec3& origin, const NxVec3& direction, float range) const;
  bool TryGrab(const NxVec3& origin, const NxVec3& direction, float range);
  // Where the carried body is held: its model's carry offset turned by the view
  // from the eye, its carry angles on top of the view's turn (identity when
  // nothing is carried).
  NxMat34 GetHoldPose() const;
  // The carried body can be let go without overlapping anything else (else the
  // no-room message shows for 1.5 s).
  bool HasRoomToRelease();
  void Drop();
  void Throw(const NxVec3& impulse);
  void ShowCarried(bool show);

  int state = IDLE;
  NxActor* carriedActor = nullptr;
  int carriedInstance = -1;
  CAlarmTimer liftTimer, releaseTimer;
  float throwCharge = 0;
  float messageTime = 0;

 private:
  NxActor* Carriable(const NxVec3& origin, const NxVec3& direction, float range, int* instance) const;
  void MakeDynamic(const NxVec3* impulse);
  void StartRelease();
};
