/*
 * Turns and walks a person one step per Update, which returns true once the behavior is over. The
 * move is the core: it plans a path or is handed one, drops the path's points as the person
 * reaches them, and gives way to a look-at when the next point lies behind. Both patrols own a
 * move and alternate it with look-out clips, while the near behavior owns a look-at of its own. An
 * owned behavior gets SetEntity and Activate before its first Update, and Relink passes a new
 * owner down to it.
 */
#include "Entity/WalkBehaviors.h"

#include <algorithm>
#include <cmath>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/PatrolPath.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Control/GameMgr.h"
#include "Misc/Console.h"
#include "Misc/DebugQueue.h"
#include "Misc/LogMgr.h"
#include "Misc/MathUtils.h"
#include "Misc/StringUtils.h"
#include "PhysX/PhysXDebugRender.h"
#include "Platform/MsRand.h"
#include "persons/Person.h"
#include "persons/WayPoint.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kRadToDeg = 57.295776f;
constexpr float kStuckSeconds = 5.0f;
// Straight x-z distance from where the last stuck check stood, not the length walked: a person
// circling on the spot for kStuckSeconds counts as stuck too.
constexpr float kStuckDistance = 100.0f;
constexpr float kPointReached = 25.0f;
constexpr float kFiveDegrees = 0.08726647f;
constexpr float kSpeechSeconds = 30.0f;
// How far (x-z) from a navigation point a finished walk may end and count as
// having reached it: the walk ends within its arrival distance of the path.
constexpr float kPatrolPointReach = 50.0f;
constexpr int32_t kMotionSoundSituation = 10;

Vec3 PositionOf(const Person* p) { return Vec3(p->position); }
// Puts the yaw on the scale of DirectionAngle so that the two can be compared: yaw 0 gives pi/2,
// which is the direction angle of +x.
float FacingOf(const Person* p) { return p->yaw + HALF_PI_F; }
float DirectionAngle(const Vec3& from, const Vec3& to) { return Atan2F(to.x - from.x, to.z - from.z); }
float SignedDelta(float from, float to) {
  float d = 0;
  ShortestAngleDelta(from, to, &d);
  return d;
}


CEntity* PlayerEntity() {
  const CEntityManager* m = GetEntityManager();
  return m ? m->GetPlayer() : nullptr;
}

void PlayDesc(CAnimationAb* anim, AnimationDesc* desc) {
  if (anim) anim->PlayAnimationDesc(desc, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Look-at
// ---------------------------------------------------------------------------

CLookAtBehavior::CLookAtBehavior(const Vec3& point) : CLookAtBehavior() {
  mode = POINT;
  lookPoint = point;
}

// The index and the player flag are saved beside the pointer so that Relink can find the entity
// again. A null entity leaves the index at -1, and the first Update then finishes.
CLookAtBehavior::CLookAtBehavior(CEntity* entity) : CLookAtBehavior() {
  mode = ENTITY;
  target = entity;
  if (entity) {
    targetIndex = entity->GetPersIndex();
    targetIsPlayer = entity == PlayerEntity();
  }
}

CLookAtBehavior::CLookAtBehavior(float directionAngle) : CLookAtBehavior() { angle = directionAngle; }

void CLookAtBehavior::Relink(CEntity* entity) {
  owner = entity;
  // Without a saved index there is nothing to look up, and the target stays as it is.
  if (targetIndex == -1) return;
  const CEntityManager* m = GetEntityManager();
  target = targetIsPlayer ? PlayerEntity() : (m ? m->GetEntity(targetIndex) : nullptr);
}

// Compares the side on which the angle lies before and after this step's root motion. Two results
// that cancel out mean that the turn reached or passed the angle.
bool CLookAtBehavior::RotationStep() {
  CAnimationAb* anim = AnimationOf(owner);
  if (!anim) return true;
  const Person* p = GetPers();
  const float d0 = ShortestAngleDelta(FacingOf(p), angle, nullptr);
  anim->ApplyRootMotion();
  const bool ended = anim->IsAnimationFinished();
  float delta = 0;
  const float d1 = ShortestAngleDelta(FacingOf(p), angle, &delta);
  // The side also flips directly behind the person, for example from 179 to -179 degrees. The
  // limit of 90 degrees keeps that flip from ending the turn at its start.
  if (std::fabs(d0 + d1) <= 2.3841858e-7f && std::fabs(delta) < HALF_PI_F) return true;
  return ended;
}

// The angle is worked out anew on each update, so a moving entity is followed, but the rotate clip
// is chosen just once, by the side on which the angle lay at the start. Without an animation
// ability the look-at finishes at once.
bool CLookAtBehavior::Update() {
  const Person* p = GetPers();
  if (!p) return true;
  if (target) {
    targetIndex = target->GetPersIndex();
    targetIsPlayer = target == PlayerEntity();
  }
  if (mode == POINT) {
    angle = DirectionAngle(PositionOf(p), lookPoint);
  } else if (mode == ENTITY) {
    // Nothing to face: a look-at without its entity is over at once.
    const Person* tp = target ? target->GetPers() : nullptr;
    if (!tp) return true;
    lookPoint = PositionOf(tp);
    angle = DirectionAngle(PositionOf(p), lookPoint);
  }
  CAnimationAb* anim = AnimationOf(owner);
  if (!started && anim) {
    const float delta = SignedDelta(FacingOf(p), angle);
    CSoldierAH* chooser = SoldierChooser();
    PlayDesc(anim, chooser ? chooser->GetRotateAnim(owner, delta > 0) : nullptr);
    started = 1;
  }
  if (started && RotationStep()) return true;
  if (!anim) return true;
  return std::fabs(SignedDelta(FacingOf(p), angle) * 180.0f / kPi) < 5.0f;
}

// ---------------------------------------------------------------------------
// Move
// ---------------------------------------------------------------------------

CMoveBehavior::CMoveBehavior() : CBehavior(BEHAVIOR_MOVE, "CMoveBehavior") {}

CMoveBehavior::CMoveBehavior(const Vec3& point) : CMoveBehavior() { goal = point; }

// Keeps its own copy of the path, so the caller's may go out of scope. As a path is present,
// Update skips Plan and with it the goalGap check.
CMoveBehavior::CMoveBehavior(const CPathTraking& planned) : CMoveBehavior() {
  goal = planned.goal;
  path = std::make_unique<CPathTraking>(planned);
}

CMoveBehavior::~CMoveBehavior() = default;

void CMoveBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (path) path->owner = entity;
  if (rotation) rotation->Relink(entity);
}

void CMoveBehavior::DebugDraw() {
  static const char* const kWords[] = {" : NOTHING", " : MOVE", " : ROTATE"};
  DrawDebugText(std::string("Move") + (state >= NOTHING && state <= ROTATE ? kWords[state] : ""));
}

float CMoveBehavior::PathLength() {
  // The same length as CPathTraking::GetPathLength; the sum between the path's
  // points only changes when one is dropped or the path is replaced.
  const std::vector<Vec3>& points = path->points;
  if (points.empty()) return 0;
  if (measuredPath_ != path.get() || measuredCount_ != points.size()) {
    measuredTail_ = 0;
    // Adds up the legs between the points; the leg from the person to the first point changes with
    // each step and is added below. Legs of 300 and 400 give a tail of 700, and a person 50 short
    // of the first point gets 750.
    for (size_t i = 1; i < points.size(); ++i) measuredTail_ += points[i - 1].Distance(points[i]);
    measuredPath_ = path.get();
    measuredCount_ = points.size();
  }
  return Vec3(GetPers()->position).Distance(points[0]) + measuredTail_;
}

bool CMoveBehavior::Plan() {
  // A new path may land at the old one's address with the same number of points, and the tail of
  // the old path would then pass as current.
  measuredPath_ = nullptr;
  path = std::make_unique<CPathTraking>();
  path->owner = owner;
  path->SetStartFromEntity(owner);
  path->goal = goal;
  path->FindPath();
  // A path that ends too far from the goal is dropped. Update then finishes the walk, whereas
  // after a failed plan in MergeFrom the next Update plans once more.
  if (path->goalGap > arrivalDistance) {
    path.reset();
    return false;
  }
  return true;
}

// Runs at the start of the walk and again after each rotate clip. The stuck check starts afresh
// from the present position, since the time spent turning covers no distance.
void CMoveBehavior::StartMove() {
  if (const Person* p = GetPers()) stuckReference = PositionOf(p);
  stuckTimer.autoRestart = true;
  stuckTimer.updateOnQuery = true;
  stuckTimer.active = true;
  stuckTimer.Start(kStuckSeconds);
  turningInPlace = false;
  state = MOVE;
  const CPerceptionAb* perception = owner ? owner->Ability<CPerceptionAb>(SLOT_PERCEPTION) : nullptr;
  if (!perception) return;
  CSoldierAH* chooser = SoldierChooser();
  // Looked up once a walk: the walking steps read it every update.
  forwardOnly = chooser && chooser->IsForwardOnly(owner, moveMode);
  // The strafe clip depends on the next point and the watched entity, so it is left to MoveStep,
  // which restartAnimation forces to play one whatever the angle.
  if (perception->target && perception->watchWhileMoving && !forwardOnly) {
    strafeOffset = 0;
    restartAnimation = true;
    return;
  }
  if (chooser) PlayDesc(AnimationOf(owner), chooser->GetMoveAnim(owner, moveMode, 0, false, fear));
}

// Sorts the walk direction, relative to the watched entity, into four quarters. With the entity
// toward +z and the next point toward +x the angle is 90 degrees, giving direction 3 and an offset
// of pi/2; MoveStep subtracts that offset from the walk direction, and the body faces the entity.
// Exactly 45 falls to direction 3 and exactly -45 to direction 2. The offset and angle are set
// even when null is returned.
AnimationDesc* CMoveBehavior::ChooseStrafeAnim(const Vec3& position, const Vec3& next, const Vec3& watched,
                                               float& offset, bool battle, float& angleDegrees) {
  const float a = DirectionAngle(position, next), b = DirectionAngle(position, watched);
  angleDegrees = SignedDelta(b, a) * kRadToDeg;
  int32_t direction;
  if (angleDegrees > -45.0f && angleDegrees < 45.0f) {
    direction = 0, offset = 0;
  } else if (angleDegrees >= 45.0f && angleDegrees < 135.0f) {
    direction = 3, offset = HALF_PI_F;
  } else if (angleDegrees >= 135.0f) {
    direction = 1, offset = kPi;
  } else if (angleDegrees > -135.0f) {
    direction = 2, offset = -HALF_PI_F;
  } else {
    direction = 1, offset = -kPi;
  }
  CSoldierAH* chooser = SoldierChooser();
  if (!AnimationOf(owner) || !chooser) return nullptr;
  return chooser->GetMoveAnim(owner, moveMode, direction, battle, false);
}

void CMoveBehavior::StartRotate() {
  rotation = std::make_unique<CLookAtBehavior>(nextPoint);
  rotation->SetEntity(owner);
  rotation->Activate();
  state = ROTATE;
}

// Checks for being stuck first, then drops a reached point, then either strafes or walks forward.
// It relies on Update having filled nextPoint and made sure of the person and the path.
bool CMoveBehavior::MoveStep() {
  const Person* p = GetPers();
  Vec3 position = PositionOf(p);
  if (stuckTimer.IsExpired()) {
    if (stuckReference.DistanceXZ(position) < kStuckDistance) return true;
    stuckReference = position;
  }
  // At most one point is dropped per step. When none is left the walk is finished.
  if (nextPoint.DistanceXZ(position) < kPointReached) {
    path->PopNextPoint();
    if (!path->GetNextPoint(nextPoint)) return true;
  }
  if (AiDebug)
    DebugDrawLine(position + Vec3(0, 20, 0), nextPoint + Vec3(0, 20, 0), 0xFF00FF00u);
  const CPerceptionAb* perception = owner->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  if (!perception) return false;
  CSoldierAH* chooser = SoldierChooser();
  CAnimationAb* anim = AnimationOf(owner);
  const Person* watched = perception->target ? perception->target->GetPers() : nullptr;
  if (watched && perception->watchWhileMoving && !forwardOnly) {
    const bool battle = perception->IsVisible(perception->target);
    float offset = strafeOffset, angleDegrees = 0;
    AnimationDesc* clip = ChooseStrafeAnim(position, nextPoint, PositionOf(watched), offset, battle, angleDegrees);
    if (!anim) return false;
    const float change = SignedDelta(strafeOffset, angleDegrees * kPi / 180.0f) * kRadToDeg;
    // The threshold of 55 degrees is wider than the 45 at which the quarters change, so an angle
    // wavering around a border does not switch clips back and forth. From offset 0, an angle of 50
    // keeps the forward clip and 60 changes it.
    if ((clip != anim->GetCurrent() && std::fabs(change) > 55.0f) || restartAnimation) {
      PlayDesc(anim, clip);
      // The offset changes together with the clip only; otherwise the body would turn for one
      // direction while the clip walks in another.
      strafeOffset = offset;
      restartAnimation = false;
    }
    anim->TurnToAngle(DirectionAngle(position, nextPoint) - strafeOffset, 400.0f);
    anim->ApplyRootMotion();
    return false;
  }
  if (!anim) return false;
  if (turningInPlace) anim->TurnToPoint(nextPoint, 500.0f);
  const float delta = SignedDelta(FacingOf(p), DirectionAngle(PositionOf(p), nextPoint));
  // Turning in place starts beyond 90 degrees but ends only below 5. In between the person goes on
  // turning without root motion, so it does not walk off in a wide arc.
  if (std::fabs(delta) < kFiveDegrees) turningInPlace = false;
  if (std::fabs(delta) > HALF_PI_F) {
    if (chooser && chooser->HasRotateAnims(owner)) {
      // The person stands while the rotate clip plays, which must not count as stuck. StartMove
      // switches the timer on again afterwards.
      stuckTimer.active = false;
      StartRotate();
    } else {
      anim->TurnToPoint(nextPoint, 500.0f);
      turningInPlace = true;
    }
  } else {
    anim->TurnToPoint(nextPoint, 200.0f);
  }
  if (!turningInPlace) anim->ApplyRootMotion();
  return false;
}

// The move mode is picked once and the path is planned on the first update that lacks one. The
// path length is taken before the step, so the arrival test at the end uses the distance from
// before this step's motion.
bool CMoveBehavior::Update() {
  if (!GetPers()) return true;
  if (moveMode == -1) {
    CSoldierAH* chooser = SoldierChooser();
    moveMode = chooser ? chooser->PickMoveMode(owner, fear) : 0;
  }
  if (!path && !Plan()) return true;
  if (!path->GetNextPoint(nextPoint)) return true;
  pathLength = PathLength();
  if (state == NOTHING) StartMove();
  if (state == MOVE) {
    if (MoveStep()) return true;
  } else if (state == ROTATE) {
    if (!rotation || rotation->Update()) StartMove();
  }
  return pathLength < arrivalDistance;
}

// Takes ownership of the newer behavior and deletes it, even if it is not a move. State, move mode
// and the running clip stay, so a walk goes on without a break toward the new goal.
void CMoveBehavior::MergeFrom(CBehavior* newer) {
  auto* m = dynamic_cast<CMoveBehavior*>(newer);
  if (m) {
    goal = m->goal;
    arrivalDistance = m->arrivalDistance;
    measuredPath_ = nullptr;
    if (m->path) {
      // Copied because the newer move is deleted below, and given this move's owner because the
      // other one may have had none.
      path = std::make_unique<CPathTraking>(*m->path);
      path->owner = owner;
    } else if (path && path->goal.Distance(goal) >= path->reserve) {
      Plan();
    }
  }
  delete newer;
}

// ---------------------------------------------------------------------------
// Near
// ---------------------------------------------------------------------------

void CNearBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (rotation) rotation->Relink(entity);
}

// Plays idle clips one after another. A turn cuts the running clip short, and when the turn is
// over state 0 picks a fresh one.
bool CNearBehavior::Update() {
  const Person* p = GetPers();
  if (!p) return true;
  CAnimationAb* anim = AnimationOf(owner);
  if (state == 0) {
    CSoldierAH* chooser = SoldierChooser();
    if (anim && chooser) PlayDesc(anim, chooser->PickStayAnim(owner));
    state = 1;
  }
  // Without a player there is nobody to face: only the idle clips play.
  CEntity* player = PlayerEntity();
  const Person* pp = player ? player->GetPers() : nullptr;
  // While a turn is running no new one is started, or the rotate clip would begin again on each
  // update.
  if (anim && state != 2 && pp) {
    const float delta = SignedDelta(FacingOf(p), DirectionAngle(PositionOf(p), PositionOf(pp)));
    // The frame renderer empties the debug queue every frame, drawn or not.
    QueueDebugText({1, {p->position.x, p->position.y + 80.0f, p->position.z}, 1,
                    FormatTempString("%f", double(delta * 180.0f / 3.14159f)), Vec3(0, 1, 0).ToARGB()});
    if (std::fabs(delta) > HALF_PI_F) {
      rotation = std::make_unique<CLookAtBehavior>(player);
      rotation->SetEntity(owner);
      rotation->Activate();
      state = 2;
    }
  }
  if (state == 1) {
    if (!anim) return false;
    if (StepClip(anim)) state = 0;
  } else if (state == 2) {
    if (!rotation || rotation->Update()) state = 0;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Patrol along a route
// ---------------------------------------------------------------------------

CPatrolBehavior::CPatrolBehavior() : CBehavior(BEHAVIOR_PATROL, "CPatrolBehavior") {}

CPatrolBehavior::CPatrolBehavior(const std::string& routeName) : CPatrolBehavior() {
  pathName = routeName;
  speechTimer.autoRestart = true;
  speechTimer.updateOnQuery = true;
  speechTimer.Start(kSpeechSeconds);
}

// Defined here because the header only declares CStayBehavior, and destroying the unique_ptr needs
// the full type.
CPatrolBehavior::~CPatrolBehavior() = default;

// Without a route, a person or a nearest marker the patrol has nowhere to go, and Update finishes
// at once.
void CPatrolBehavior::Activate() {
  PatrolPathRegistry* registry = PatrolPathRegistry::Get();
  route = registry ? registry->Find(pathName) : nullptr;
  const Person* p = GetPers();
  if (route && p) {
    currentPoint = route->FindNearestPoint(PositionOf(p));
    if (currentPoint) currentPointId = currentPoint->id;
  }
  state = NOTHING;
}

void CPatrolBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (currentPointId != -1) {
    const SpecAIObjectsManager* markers = GetAiObjects();
    SpecAIObject* found = markers ? markers->FindById(currentPointId) : nullptr;
    // The lookup by id returns the general marker type, so the kind is checked before the cast. If
    // it does not fit, the point stays null and the next Update ends the patrol.
    currentPoint = found && found->kind == AIOBJ_NAVIGATION ? static_cast<AIObjNavigation*>(found) : nullptr;
    if (!currentPoint) currentPointId = -1;
  }
  PatrolPathRegistry* registry = PatrolPathRegistry::Get();
  route = registry ? registry->Find(pathName) : nullptr;
  if (move) move->Relink(entity);
  if (stay) stay->Relink(entity);
}

void CPatrolBehavior::StartWalking() {
  move = std::make_unique<CMoveBehavior>(currentPoint->position);
  move->SetEntity(owner);
  move->Activate();
  state = MOVE;
}

// Follows the links in the current direction and turns round once when there is none. On a chain
// A-B-C, walking forward at C finds no next marker, flips the direction and goes to B; a closed
// ring never flips. A marker with no link either way leaves the point null, which ends the patrol
// on the next update.
void CPatrolBehavior::NextPoint() {
  auto link = [this](const AIObjNavigation* from) -> AIObjNavigation* {
    AIObjNavigation* to = forward ? from->next : from->previous;
    return to && to->kind == AIOBJ_NAVIGATION ? to : nullptr;
  };
  AIObjNavigation* candidate = link(currentPoint);
  if (!candidate) {
    forward = !forward;
    candidate = link(currentPoint);
  }
  currentPoint = candidate;
  if (!currentPoint) {
    state = NOTHING;
    return;
  }
  currentPointId = currentPoint->id;
  // After a look-out the move is gone and a new walk is started. Otherwise the goal is merged into
  // the present move, which keeps its walk clip running from marker to marker.
  if (!move) {
    StartWalking();
    return;
  }
  move->MergeFrom(new CMoveBehavior(currentPoint->position));
}

bool CPatrolBehavior::Update() {
  if (!GetPers() || !route || !currentPoint) return true;
  if (state == NOTHING || (state == MOVE && !move)) StartWalking();
  if (state == LOOKOUT) {
    CAnimationAb* anim = AnimationOf(owner);
    if (anim && StepClip(anim)) NextPoint();
    return false;
  }
  if (state != MOVE) return false;
  if (speechTimer.IsExpired()) {
    auto* call = new CSpeakerEvent();
    call->sender = call->target = owner;
    call->SetDesc(kMotionSoundSituation);
    CEventDispatcher::Get().PostEvent(call);
  }
  if (!move->Update()) return false;
  // The walk ends at the point, or short of it when the person was stuck or
  // no way led there; the patrol goes on either way, and the log says which.
  const Vec3& at = currentPoint->position;
  const Vec3 stands = PositionOf(GetPers());
  if (stands.DistanceXZ(at) <= kPatrolPointReach)
    LOG_MSG(2, FormatTempString("CPatrolBehavior [%i] reached navigation point %i at (%.1f, %.1f, %.1f)",
                                int(GetPersIndex()), int(currentPointId), double(at.x), double(at.y), double(at.z)));
  else
    LOG_MSG(2, FormatTempString("CPatrolBehavior [%i] stopped short of navigation point %i at (%.1f, %.1f, %.1f): "
                                "it stands at (%.1f, %.1f, %.1f)",
                                int(GetPersIndex()), int(currentPointId), double(at.x), double(at.y), double(at.z),
                                double(stands.x), double(stands.y), double(stands.z)));
  // The values 0 to 5 go straight on to the next marker, about six times in ten; 6 to 9 try a
  // look-out first.
  if (ms_rand() % 10 <= 5) {
    NextPoint();
    return false;
  }
  // The look-out clip replaces the walk clip, so the old move cannot simply be continued; with it
  // gone, NextPoint starts a new one.
  move.reset();
  CSoldierAH* chooser = SoldierChooser();
  AnimationDesc* lookout = chooser ? chooser->PickPatrolAnim(owner) : nullptr;
  if (!lookout) {
    NextPoint();
    return false;
  }
  PlayDesc(AnimationOf(owner), lookout);
  state = LOOKOUT;
  return false;
}

// ---------------------------------------------------------------------------
// Patrol around a point
// ---------------------------------------------------------------------------

CPatrolAtPointBehavior::CPatrolAtPointBehavior(const Vec3& point, float radiusMetres) : CPatrolAtPointBehavior() {
  centre = point;
  radius = radiusMetres;
}

CPatrolAtPointBehavior::~CPatrolAtPointBehavior() = default;

void CPatrolAtPointBehavior::DebugDraw() {
  static const char* const kWords[] = {" : NOTHING", " : MOVE", " : LOOKOUT"};
  DrawDebugText(std::string("PatrolAtPoint") + (state >= NOTHING && state <= LOOKOUT ? kWords[state] : ""));
}

void CPatrolAtPointBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (move) move->Relink(entity);
}

// Leaves state MOVE with a move in place, which Update relies on when it calls the move unchecked.
// If it cannot choose, the state is NOTHING.
void CPatrolAtPointBehavior::ChoosePoint() {
  move.reset();
  if (!owner || !owner->GetAbility(SLOT_RPG)) {
    state = NOTHING;  // tried again on the next update
    return;
  }
  CWebAnalizer search;
  search.SetEntity(owner);
  CWebAnalizerFilter_WanderPoint filter;
  filter.entity = owner;
  filter.reference = centre;
  // The search holds just a pointer to the local filter, so the result has to be used before this
  // method returns.
  search.filter = &filter;
  search.Search(PositionOf(GetPers()), radius * 200.0f);
  if (!filter.chosenNode) {
    // With no suitable node in reach the person walks to the centre itself, and that move plans
    // its own path.
    move = std::make_unique<CMoveBehavior>(centre);
  } else {
    ReserveWayPoint(filter.chosenNode->waypoint);
    CPathTraking planned;
    planned.owner = owner;
    // Takes the path out of the search already made, so the move does not search the web a second
    // time.
    planned.SetFromSearch(&search, filter.chosenIndex);
    move = std::make_unique<CMoveBehavior>(planned);
  }
  move->SetEntity(owner);
  move->Activate();
  state = MOVE;
}

// Never finishes while the person exists. A walk that ended because the person was stuck is
// treated like an arrival: a look-out, or a new point at once if no clip can be played.
bool CPatrolAtPointBehavior::Update() {
  if (!GetPers()) return true;
  if (state == NOTHING) ChoosePoint();
  CAnimationAb* anim = AnimationOf(owner);
  if (state == MOVE) {
    if (!move->Update()) return false;
    CSoldierAH* chooser = SoldierChooser();
    AnimationDesc* lookout = chooser ? chooser->PickPatrolAnim(owner) : nullptr;
    if (anim && lookout) {
      PlayDesc(anim, lookout);
      state = LOOKOUT;
    } else {
      ChoosePoint();
    }
  } else if (state == LOOKOUT && anim) {
    if (StepClip(anim)) ChoosePoint();
  }
  return false;
}
