/*
 * Runs a companion that follows a leader, the player when it has none, and attacks enemies it can
 * see. Update asks Decide for the next state only while idle or staying, begins that state and
 * then steps it; a finished step falls back to NOTHING, so the choice is made afresh on the next
 * update. CanAttack is the common test for choosing, starting and continuing an attack, and it
 * leaves the perception target and the clip sectors set for the entity it tested. Leader and
 * target are used as pointers, with an index and a player flag beside them from which Relink finds
 * them again.
 */
#include "Entity/TeamMateBehavior.h"

#include <cmath>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/NamedRpgParam.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Entity/WalkBehaviors.h"
#include "Misc/MathUtils.h"
#include "persons/Person.h"

namespace {

// Following begins beyond 1000 but the walk ends within 300, so small steps of the leader do not
// set the companion off again.
constexpr float kFollowDistance = 1000.0f;
constexpr float kFollowArrival = 300.0f;
constexpr float kNearestFollowNode = 100.0f;  // x-z
constexpr float kReplanSeconds = 2.0f;
constexpr float kTurnSpeed = 500.0f;
// An attack is broken off for a turn beyond 45 degrees, and the turn ends only below 5, so the two
// states do not alternate at the limit.
constexpr float kFacingLimit = 0.7853982f;  // 45 degrees
constexpr float kFacingDone = 0.08726647f;  // 5 degrees
const char* const kStateWords[] = {" : NOTHING", " : TOBT", " : STAY", " : MOVE", " : ATTACK", " : PRE_ATTACK",
                                   " : SUFFER"};

// The signed turn (radians) from the person's facing to the point.
float FacingOffset(const Person* p, const Vec3& own, const Vec3& point) {
  // The yaw lies a quarter turn behind the Atan2F bearing, so it is added here; AimSectors
  // subtracts it to go the other way.
  float d = 0;
  ShortestAngleDelta(p->yaw + HALF_PI_F, Atan2F(point.x - own.x, point.z - own.z), &d);
  return d;
}

// Replaces and deletes the former step in the slot. The owner is set before Activate, so the step
// has its entity when it starts.
template <class B>
void Begin(std::unique_ptr<B>& slot, B* made, CEntity* owner) {
  slot.reset(made);
  slot->SetEntity(owner);
  slot->Activate();
}

}  // namespace

CTeamMateBehavior::CTeamMateBehavior(CEntity* leaderEntity)
    : CBehavior(BEHAVIOR_TEAM_MATE, "CTeamMateBehavior"), leader(leaderEntity) {
  replanTimer.active = true;
  if (leader) {
    leaderIndex = leader->GetPersIndex();
    leaderIsPlayer = IsPlayerEntity(leader);
  }
}

// Clears what the attack left outside this object: the perception's target and the person's
// aiTarget, where -1 is none.
CTeamMateBehavior::~CTeamMateBehavior() {
  if (CPerceptionAb* perception = PerceptionOf(owner)) perception->SetTarget(nullptr);
  if (Person* p = GetPers()) p->aiTarget = -1;
}

void CTeamMateBehavior::DebugDraw() {
  DrawDebugText(std::string("TeamMate") + kStateWords[state >= NOTHING && state <= SUFFER ? state : NOTHING]);
}

// An index of -1 without the player flag means none, and no lookup is made for it.
void CTeamMateBehavior::Relink(CEntity* entity) {
  owner = entity;
  leader = leaderIndex >= 0 || leaderIsPlayer ? FindEntityAgain(leaderIndex, leaderIsPlayer) : nullptr;
  target = targetIndex >= 0 || targetIsPlayer ? FindEntityAgain(targetIndex, targetIsPlayer) : nullptr;
  if (toStay) toStay->Relink(entity);
  if (move) move->Relink(entity);
  if (stay) stay->Relink(entity);
  if (reserved) reserved->Relink(entity);
}

// The sectors must exist already; CanAttack creates them before anything calls this.
void CTeamMateBehavior::AimSectors(const Vec3& at) {
  const Vec3 own = PersonPosition(owner);
  sectors->origin = own;
  sectors->heading = Atan2F(at.x - own.x, at.z - own.z) - HALF_PI_F;
}

// The cheap tests come first, then sight, then whether the sectors hold a clip for the direction.
// The perception target is changed as soon as the cheap tests pass, even if the answer is false.
bool CTeamMateBehavior::CanAttack(CEntity* e) {
  CPerceptionAb* perception = PerceptionOf(owner);
  if (!perception || !e || !RpgOf(e) || IsEntityDead(e)) return false;
  if (!sectors) {
    CSoldierAH* chooser = SoldierChooser();
    sectors.reset(chooser ? chooser->CreateEntityData(owner) : new AnimSectorSet());
  }
  // Sight is checked against the view frustum, so it is rebuilt for the new target first.
  perception->SetTarget(e);
  perception->BuildViewFrustum();
  if (!perception->CheckVisibility(e, &seenPoint)) return false;
  const Vec3 at = PersonPosition(e);
  AimSectors(at);
  return sectors->PickAnim(owner, at) != nullptr;
}

// Gives the first entity in table order that can be attacked, not the nearest. The table can hold
// null entries.
CEntity* CTeamMateBehavior::FindEnemy() {
  const CEntityManager* m = GetEntityManager();
  if (!m) return nullptr;
  for (CEntity* e : m->Entities()) {
    // The leader is never the companion's enemy.
    if (!e || e == owner || e == leader || !e->IsBehaviorEnabled()) continue;
    if (CanAttack(e)) return e;
  }
  return nullptr;
}

// The order is the priority: draw the weapon, go on with the present target, take a new one, then
// follow or stay. A new target goes through PRE_ATTACK, so the companion turns to it before the
// first attack clip.
int32_t CTeamMateBehavior::Decide() {
  const CRpgAb* rpg = RpgOf(owner);
  if (!rpg || !PerceptionOf(owner)) return NOTHING;
  if (!rpg->armed) return TOBT;
  if (target && CanAttack(target)) return ATTACK;
  if (CEntity* enemy = FindEnemy()) {
    target = enemy;
    return PRE_ATTACK;
  }
  // Without a leader the distance is measured to itself and is 0, which gives STAY.
  const Vec3 at = leader ? PersonPosition(leader) : PersonPosition(owner);
  return at.Distance(PersonPosition(owner)) > kFollowDistance ? MOVE : STAY;
}

bool CTeamMateBehavior::FindFollowPath(CPathTraking& out) {
  const CVar* range = NamedRpgParam(owner, "SPF_WebRange");
  const Vec3 own = PersonPosition(owner);
  CWebAnalizer search;
  search.SetEntity(owner);
  CWebAnalizerFilter_SafeMovePoint filter;
  filter.entity = owner;
  filter.reference = PersonPosition(leader);
  search.filter = &filter;
  search.Search(own, (range ? range->GetFloat() : 0.0f) * 100.0f);
  // A way point less than 100 away is not worth a walk and counts as no path.
  if (!filter.chosenNode || filter.chosenNode->position.DistanceXZ(own) < kNearestFollowNode) return false;
  out.owner = owner;
  out.SetFromSearch(&search, filter.chosenIndex);
  return true;
}

void CTeamMateBehavior::StartDrawing() {
  target = nullptr;
  Begin(toStay, new CToStayBehavior("avtomat"), owner);
  state = TOBT;
}

void CTeamMateBehavior::StartStaying() {
  target = nullptr;
  Begin(stay, new CStayBehavior(), owner);
  state = STAY;
}

// Without a path the companion stays instead, so the state is STAY and not MOVE on return.
void CTeamMateBehavior::StartFollowing() {
  target = nullptr;
  CPathTraking planned;
  if (!FindFollowPath(planned)) {
    StartStaying();
    return;
  }
  auto* walk = new CMoveBehavior(planned);
  walk->arrivalDistance = kFollowArrival;
  Begin(move, walk, owner);
  replanTimer.autoRestart = true;
  replanTimer.updateOnQuery = true;
  // An expiry left from an earlier walk would otherwise set off a new plan at the first step.
  replanTimer.expired = false;
  replanTimer.Start(kReplanSeconds);
  state = MOVE;
}

// Reached only after CanAttack accepted the target, so the target and the sectors are there. The
// staying clip stands in when the sectors give none.
void CTeamMateBehavior::StartAttacking() {
  if (CAnimationAb* anim = AnimationOf(owner)) {
    const Vec3 at = PersonPosition(target);
    AimSectors(at);
    AnimationDesc* clip = sectors->PickAnim(owner, at);
    if (!clip && SoldierChooser()) clip = SoldierChooser()->PickStayAnim(owner);
    anim->PlayAnimationDesc(clip, true);
  }
  state = ATTACK;
}

// While the walk goes on, a new path to the leader's present position is planned every 2 seconds
// and merged into the running move. If none is found the old path is kept.
bool CTeamMateBehavior::FollowStep() {
  if (!move) return true;
  const bool done = move->Update();
  if (!done && replanTimer.active && replanTimer.Update()) {
    CPathTraking planned;
    if (FindFollowPath(planned)) {
      auto* newer = new CMoveBehavior(planned);
      newer->arrivalDistance = kFollowArrival;
      newer->SetEntity(owner);
      newer->Activate();
      move->MergeFrom(newer);
    }
  }
  return done;
}

bool CTeamMateBehavior::AttackStep() {
  CAnimationAb* anim = AnimationOf(owner);
  // A target that died, vanished from sight or has no clip for its direction ends the attack, and
  // Decide chooses again.
  if (!anim || !CanAttack(target)) return true;
  const AnimationDesc* clip = anim->GetCurrent();
  if (!clip) return false;
  Person* p = GetPers();
  // Only clips with spinelookat are held to the limit. A target 60 degrees to the side clears
  // aiTarget and changes to PRE_ATTACK; false is returned so that Update does not overwrite that
  // state with NOTHING.
  if (clip->spinelookat && std::fabs(FacingOffset(p, PersonPosition(owner), PersonPosition(target))) > kFacingLimit) {
    p->aiTarget = -1;
    state = PRE_ATTACK;
    return false;
  }
  p->aiTarget = target->GetPersIndex();
  anim->ApplyRootMotion();
  return anim->IsAnimationFinished();
}

bool CTeamMateBehavior::TurnStep() {
  CAnimationAb* anim = AnimationOf(owner);
  if (!anim || !target) return true;
  const Vec3 at = PersonPosition(target);
  anim->TurnToPoint(at, kTurnSpeed);
  return std::fabs(FacingOffset(GetPers(), PersonPosition(owner), at)) < kFacingDone;
}

// Returns true only without a person; otherwise the companion's work has no end. A walk, an attack
// or a turn is carried through without asking Decide, so enemies are looked for only between
// steps.
bool CTeamMateBehavior::Update() {
  if (!GetPers()) return true;
  if (!leader) leader = FindEntityAgain(-1, true);
  // The index and flag pairs are renewed from the pointers on each update, as Relink has nothing
  // else to find the entities by.
  leaderIndex = leader ? leader->GetPersIndex() : -1;
  leaderIsPlayer = leader && IsPlayerEntity(leader);
  targetIndex = target ? target->GetPersIndex() : -1;
  targetIsPlayer = target && IsPlayerEntity(target);

  if (state == NOTHING || state == STAY) {
    const int32_t next = Decide();
    // A stay under way is not begun again when the decision is to stay or there is none.
    const bool keepStay = state == STAY && (next == STAY || next == NOTHING);
    if (!keepStay) {
      switch (next) {
        case TOBT: StartDrawing(); break;
        case STAY: StartStaying(); break;
        case MOVE: StartFollowing(); break;
        case ATTACK: StartAttacking(); break;
        // Turning needs no sub-behavior, only the target that Decide has just set.
        case PRE_ATTACK: state = PRE_ATTACK; break;
        default: break;
      }
    }
  }

  bool finished = false;
  switch (state) {
    case TOBT: finished = !toStay || toStay->Update(); break;
    case STAY: finished = !stay || stay->Update(); break;
    case MOVE: finished = FollowStep(); break;
    case ATTACK: finished = AttackStep(); break;
    case PRE_ATTACK: finished = TurnStep(); break;
    default: break;
  }
  if (finished) state = NOTHING;
  return false;
}
