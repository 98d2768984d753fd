#pragma once
// The enemy helicopter: it flies without a character controller, straight from
// path point to path point of the way-point web at 700 units a second, between
// attack points near the enemy it watches, hovering 5 seconds at each; a
// script can send it to the way point nearest a point. When it is destroyed it
// breaks into the meshes of its "Helicopter_BrokenParts", starts the rigid
// emitter of its "Helicopter_Boom" and leaves the level.
#include <cstdint>
#include <memory>
#include <string>

#include "Entity/Behavior.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Entity/Misc/PathTraking.h"
#include "Misc/Vec3.h"

class CWebAnalizer;
class CWebAnalizerFilter;

class CHelicopterBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, ATTACK = 1, HOVER = 3, FLYTO = 4 };
  CHelicopterBehavior();
  // The text is not used (the factory passes an empty one).
  explicit CHelicopterBehavior(const std::string& desc);
  ~CHelicopterBehavior() override;
  bool Update() override;
  // State NOTHING; the mover and its post-update go: the behavior places the
  // person itself from now on.
  void Activate() override;
  void DebugDraw() override { DrawDebugText("Helicopter"); }
  // Flies to the way point nearest to `point` and then finishes; hovers when
  // no way point is reached.
  void FlyTo(const Vec3& point);

  // Owned; made with the first planned flight and reused after that. Its
  // owner is set again when a flight is planned.
  std::unique_ptr<CPathTraking> path;
  Vec3 aimPoint{0, 0, 0};
  Vec3 nextPoint{0, 0, 0};
  CAlarmTimer hoverTimer;
  int32_t state = NOTHING;

 private:
  // Where the helicopter flies or hangs: written back each update, so that
  // nothing that moves persons (their fall between the frames) brings it down.
  // Taken from the person at the first update.
  bool holding_ = false;
  Vec3 holdPoint_{0, 0, 0};
  // Where the watched target stands (its feet), refreshed with the aim: the
  // attack search looks from a person's eye above it.
  bool targetKnown_ = false;
  Vec3 targetGround_{0, 0, 0};
  // Where the watched target is (seen or last known); false without one.
  bool RefreshAim();
  void StartHover();
  // True when the hover time is over.
  bool HoverStep();
  void PlanAttack();
  // Runs a search from the person with the filter; false when it chose no
  // node, else the node is reserved and the path set to it.
  bool PlanFlight(CWebAnalizerFilter& filter, float radius);
  // True when the path is used up.
  bool FlightStep(const Vec3& facing);
  void PlayStayClip();
};

class CHelicopterDieBehavior : public CBehavior {
 public:
  enum State : int32_t { BREAK_APART = 0, GONE = 1 };
  // Cannot be interrupted.
  CHelicopterDieBehavior();
  bool Update() override;
  void Activate() override { state = BREAK_APART; }
  void DebugDraw() override { DrawDebugText("HelicopterDie"); }

  int32_t state = BREAK_APART;
};
