#pragma once
// The behaviors that walk and turn a person: the move step most other
// behaviors walk through (a path over the way-point web followed by the root
// motion of the walk clips), the turn to a point, entity or angle, standing near
// the player, and the two patrols (along a marker route, around a point).
#include <cstdint>
#include <memory>
#include <string>

#include "Entity/Behavior.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Entity/Misc/PathTraking.h"
#include "Misc/Vec3.h"

class AIObjNavigation;
class PatrolPath;
class CStayBehavior;
struct AnimationDesc;

// Turns a standing person to face a point (mode 0), an entity (1) or a fixed
// direction angle (2) with its weapon group's rotate clip; finished when it
// faces within 5 degrees, when the clip ends or when the turn went past.
class CLookAtBehavior : public CBehavior {
 public:
  enum Mode : int32_t { POINT = 0, ENTITY = 1, ANGLE = 2 };
  CLookAtBehavior() : CBehavior(BEHAVIOR_LOOK_AT, "CLookAtBehavior") {}
  explicit CLookAtBehavior(const Vec3& point);
  explicit CLookAtBehavior(CEntity* entity);
  explicit CLookAtBehavior(float directionAngle);
  bool Update() override;
  void Activate() override { started = 0; }
  void DebugDraw() override { DrawDebugText("LookAt"); }
  void Relink(CEntity* entity) override;

  CEntity* target = nullptr;  // not owned
  int32_t targetIndex = -1;
  bool targetIsPlayer = false;
  Vec3 lookPoint{0, 0, 0};
  float angle = 0;  // direction angle, atan2(dx, dz)
  int32_t mode = ANGLE;
  int32_t started = 0;

 private:
  // One step of the rotate clip; true when the turn is over.
  bool RotationStep();
};

// Walks the person to a goal: plans a path (or takes a given one), walks it
// point by point by root motion, turns in place or plays a rotate clip for a
// point behind, strafes while facing a watched enemy and gives up when stuck.
class CMoveBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, MOVE = 1, ROTATE = 2 };
  CMoveBehavior();
  explicit CMoveBehavior(const Vec3& point);
  explicit CMoveBehavior(const CPathTraking& planned);
  ~CMoveBehavior() override;
  bool Update() override;
  // Takes the newer move's goal, arrival distance and path; plans again when
  // the goal moved by at least the path's reserve.
  void MergeFrom(CBehavior* newer) override;
  void DebugDraw() override;
  void Relink(CEntity* entity) override;

  bool Plan();
  void StartMove();
  // One walking step; true when finished (path used up or stuck).
  bool MoveStep();
  // The walk clip for walking from P to N while facing T; the new strafe
  // offset and the angle (degrees) from the direction to T to the walk
  // direction come out.
  AnimationDesc* ChooseStrafeAnim(const Vec3& position, const Vec3& next, const Vec3& watched, float& offset,
                                  bool battle, float& angleDegrees);
  void StartRotate();

  int32_t moveMode = -1;
  bool fear = false;
  Vec3 goal{0, 0, 0};
  float arrivalDistance = 20.0f;
  float pathLength = 0;
  Vec3 nextPoint{0, 0, 0};
  float strafeOffset = 0;  // radians: 0 forward, -pi/2 left, +pi/2 right, +-pi backward
  bool restartAnimation = false;
  bool turningInPlace = false;
  bool forwardOnly = false;  // the move mode's "forward_only", taken as the walk starts
  std::unique_ptr<CPathTraking> path;
  std::unique_ptr<CLookAtBehavior> rotation;
  CAlarmTimer stuckTimer;
  Vec3 stuckReference{0, 0, 0};
  int32_t state = NOTHING;

 private:
  // The path's length from the person, as the path tracker measures it.
  float PathLength();
  const CPathTraking* measuredPath_ = nullptr;
  size_t measuredCount_ = 0;
  float measuredTail_ = 0;
};

// Stands near the player: idle clips, and a turn to face the player whenever
// the player is more than 90 degrees off. Never finishes.
class CNearBehavior : public CBehavior {
 public:
  CNearBehavior() : CBehavior(BEHAVIOR_NEAR, "CNearBehavior") {}
  bool Update() override;
  void Activate() override { state = 0; }
  void DebugDraw() override { DrawDebugText("Near"); }
  void Relink(CEntity* entity) override;

  std::unique_ptr<CLookAtBehavior> rotation;
  int32_t state = 0;  // 0 choose an idle clip, 1 one plays, 2 turning
};

// Walks a patrol route: from the route's marker nearest to the person along
// the markers' links, back at either end of an open chain, with a look-out now
// and then and the "motionsound" call every 30 s of walking.
class CPatrolBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, LOOKOUT = 1, MOVE = 2 };
  CPatrolBehavior();
  explicit CPatrolBehavior(const std::string& routeName);
  ~CPatrolBehavior() override;
  bool Update() override;
  // Finds the route and its marker nearest to the person.
  void Activate() override;
  void DebugDraw() override { DrawDebugText("Patrol"); }
  void Relink(CEntity* entity) override;

  CAlarmTimer speechTimer;
  PatrolPath* route = nullptr;                 // not owned
  AIObjNavigation* currentPoint = nullptr;     // not owned
  int32_t currentPointId = -1;
  int32_t state = NOTHING;
  std::string pathName;
  std::unique_ptr<CMoveBehavior> move;
  std::unique_ptr<CStayBehavior> stay;  // kept for saved games only
  bool forward = true;

 private:
  void StartWalking();
  void NextPoint();
};

// Patrols around a centre: a wander-point search of the way-point web picks a
// point, the person walks there and looks out, again and again.
class CPatrolAtPointBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, MOVE = 1, LOOKOUT = 2 };
  CPatrolAtPointBehavior() : CBehavior(BEHAVIOR_PATROL_AT_POINT, "CPatrolAtPointBehavior") {}
  // The radius in metres; the search reaches 200 x radius world units.
  CPatrolAtPointBehavior(const Vec3& point, float radiusMetres);
  ~CPatrolAtPointBehavior() override;
  bool Update() override;
  void Activate() override { state = NOTHING; }
  void DebugDraw() override;
  void Relink(CEntity* entity) override;

  int32_t state = NOTHING;
  std::unique_ptr<CMoveBehavior> move;
  Vec3 centre{0, 0, 0};
  float radius = 0;

 private:
  void ChoosePoint();
};
