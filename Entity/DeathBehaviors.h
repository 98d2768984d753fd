#pragma once
// The behaviors that hand a person's body over to its ragdoll: the death (the
// body falls under the killing hits and goes once it has been out of view long
// enough; the hero's own death starts the killed camera) and the heavy hit that
// knocks a soldier down, lets it lie and stands it up again. Neither can be
// interrupted.
#include <cstdint>
#include <memory>
#include <string>

#include "Entity/Behavior.h"
#include "Entity/Event.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

// The frame's dead-hero flag (the frame stops updating the hero's person while
// it is set; a new entity manager clears it) and the killed view's position.
extern bool HeroDead;
extern Vec3 KilledViewPosition;

// The two behaviors reach the ragdolls through the ragdoll group
// (setRagdollKinematic, ragdollBoneImpulse, ragdollRootPosition,
// releasePersonRagdoll); tests put recording ones in.

class CDieBehavior : public CBehavior {
 public:
  enum State : int32_t { STARTED = 0, WAITING = 1, IMPULSES = 2, APPLIED = 3, LYING = 4 };
  // For loading: interruptible, no request.
  CDieBehavior();
  // A copy of the request that killed the entity (none: empty).
  explicit CDieBehavior(const CDeathRequestEvent* request);
  bool Update() override;
  void Activate() override;
  void DebugDraw() override;
  // A position query while the impulses have just been applied: the
  // ragdoll's root.
  bool OnEvent(CEvent* event) override;
  // The next lying step counts the time out of view from the start again.
  void KeepBody() override { removalTimer.active = false; }

  std::unique_ptr<CDeathRequestEvent> request;
  int32_t state = STARTED;
  uint8_t ragdolled[2] = {0, 0};
  uint8_t spare = 0;
  CAlarmTimer removalTimer;
  CAlarmTimer impulseTimer;
  Vec3 deathPosition{0, 0, 0};
};

// "LookUp" when the root bone's x axis (its world matrix without the
// translation) points up, the body lying on its back; else "LookDown".
const char* RisePoseFor(const D3DXMATRIX& bip01World);
// The same from the person's "Bip01" ("LookDown" without the bone).
std::string RisePoseOf(int32_t personIndex);

class CCriticalDamageBehavior : public CBehavior {
 public:
  enum State : int32_t { STARTED = 0, LYING = 1, BLENDING = 2, STANDING_UP = 3 };
  explicit CCriticalDamageBehavior(const DamageDesc& hit = DamageDesc());
  ~CCriticalDamageBehavior() override;
  bool Update() override;
  void Activate() override;
  void DebugDraw() override { DrawDebugText("CriticalDamage"); }

  std::string pose;
  int32_t state = STARTED;
  CEntity* savedTarget = nullptr;  // the perception's watched entity, given back at the end
  CAlarmTimer lieTimer;
  DamageDesc damage;

 private:
  void EnableBody(bool on);
};
