/*
 * Runs an attack from a cover point as a state machine that keeps coming back to DECIDE. Decide
 * asks for the missing precondition first: a drawn weapon, then a cover point, then standing in
 * it, and only then an attack. Idle and attack clips both lead back to LINE_UP, so the person is
 * put on the point again before the next clip. The marker's occupied flag is shared with the other
 * persons looking for cover: Hold sets it and FreeCover clears it.
 */
#include "Entity/CoverAttackBehavior.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Behaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Entity/WalkBehaviors.h"
#include "Control/GameMgr.h"
#include "persons/Person.h"

namespace {

constexpr float kTiny = 1.1920929e-7f;
// World units, 100 to the metre: the search covers 5 m around a given point but 500 m around the
// person itself.
constexpr float kSearchRadius = 500.0f;
constexpr float kSearchAroundSelf = 50000.0f;
constexpr float kEnemyReach = 10000.0f;
constexpr float kLineUpSpeed = 1000.0f;
constexpr float kLineUpTurn = 500.0f;
constexpr float kFiveDegrees = 0.08726647f;
constexpr int32_t kBusyQuestion = 1;

AIObjCoverPoint* CoverById(int32_t id) {
  const SpecAIObjectsManager* markers = GetAiObjects();
  SpecAIObject* o = markers && id != -1 ? markers->FindById(id) : nullptr;
  // An id that names a marker of another kind counts as no cover point, just like -1.
  return o && o->kind == AIOBJ_COVER_POINT ? dynamic_cast<AIObjCoverPoint*>(o) : nullptr;
}

}  // namespace

CCoverAttackBehavior::CCoverAttackBehavior(const Vec3& point)
    : CBehavior(BEHAVIOR_COVER_ATTACK, "CCoverAttackBehavior"), searchPoint(point) {}

CCoverAttackBehavior::~CCoverAttackBehavior() { FreeCover(); }

void CCoverAttackBehavior::FreeCover() {
  // The point is looked up by id, so calling this with nothing taken, or with a marker that is
  // gone, does nothing to any marker.
  if (AIObjCoverPoint* taken = CoverById(coverId)) taken->occupied = 0;
  coverId = -1;
}

void CCoverAttackBehavior::Relink(CEntity* entity) {
  owner = entity;
  AIObjCoverPoint* taken = CoverById(coverId);
  CSoldierAH* chooser = SoldierChooser();
  // The sectors are built anew from the person's animation set and the point's name; without them
  // there is nothing to hold.
  std::unique_ptr<AnimSectorSet> sectors(taken && chooser ? chooser->CreateCoverAttackSectors(owner, taken->name)
                                                          : nullptr);
  coverSectors.reset();
  if (sectors)
    Hold(taken, std::move(sectors));
  else
    coverId = -1;
  // The nested behaviors keep an owner of their own, so they have to be relinked along with this
  // one.
  if (toStay) toStay->Relink(entity);
  if (move) move->Relink(entity);
}

bool CCoverAttackBehavior::OnEvent(CEvent* event) {
  if (event->type != EVENT_QUESTION) return false;
  auto* question = static_cast<CQuestionEvent*>(event);
  // Other questions are also reported as handled, but their answer is left untouched.
  if (question->desc.question == kBusyQuestion) question->desc.answer = 1;
  return true;
}

bool CCoverAttackBehavior::FindCover(AIObjCoverPoint** nearest) {
  coverSectors.reset();
  float radius = kSearchRadius;
  // A zero point means none was given. The person's position replaces it for good, so a later
  // search from here uses the small radius.
  if (searchPoint.Length() < kTiny) {
    searchPoint = PersonPosition(owner);
    radius = kSearchAroundSelf;
  }
  SpecAIObjectsManager* markers = GetAiObjects();
  CSoldierAH* chooser = SoldierChooser();
  std::vector<SpecAIObject*> found;
  if (markers) markers->FindByKindWithin(AIOBJ_COVER_POINT, searchPoint, radius, found);
  AIObjCoverPoint* best = nullptr;
  std::unique_ptr<AnimSectorSet> bestSectors;
  float bestDistance = FLT_MAX;
  for (SpecAIObject* o : found) {
    auto* point = dynamic_cast<AIObjCoverPoint*>(o);
    // Taken points are passed over when looking for one to hold, but count when the caller only
    // asks for the nearest.
    if (!point || (point->occupied && !nearest)) continue;
    std::unique_ptr<AnimSectorSet> sectors(chooser ? chooser->CreateCoverAttackSectors(owner, point->name) : nullptr);
    // Tested before the distance, so a close point without clips for this person cannot hide a
    // usable one farther away.
    if (!sectors) continue;
    const float distance = point->position.Distance(searchPoint);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = point;
      bestSectors = std::move(sectors);
    }
  }
  if (nearest) {
    *nearest = best;
    return best != nullptr;
  }
  if (!best) return false;
  // The old point must be freed before Hold overwrites coverId; the other way round, the new point
  // would be the one freed.
  FreeCover();
  Hold(best, std::move(bestSectors));
  searchPoint = best->position;
  return true;
}

// The sectors must not be null, as they are written to at once. They get the point's place and
// heading here, which LineUp and the walk later read.
void CCoverAttackBehavior::Hold(AIObjCoverPoint* point, std::unique_ptr<AnimSectorSet> sectors) {
  coverSectors = std::move(sectors);
  coverSectors->origin = point->position;
  coverSectors->heading = point->GetAngles().y;
  coverName = point->name;
  point->occupied = 1;
  coverId = point->id;
}

int32_t CCoverAttackBehavior::Decide() {
  const CRpgAb* rpg = RpgOf(owner);
  if (!rpg) return GIVE_UP;
  if (!rpg->armed) return DRAW_WEAPON;
  // FindCover runs only while no sectors are held, and on success it has already taken the point.
  // The first pass therefore answers WALK_TO_COVER and the pass after lining up ATTACK_FROM_COVER.
  if (coverSectors || FindCover()) return inCover ? ATTACK_FROM_COVER : WALK_TO_COVER;
  return GIVE_UP;
}

CEntity* CCoverAttackBehavior::FindEnemy() {
  const CEntityManager* m = GetEntityManager();
  if (!m || !coverSectors) return nullptr;
  const Vec3 own = PersonPosition(owner);
  // Takes the first match in the manager's order, not the nearest. The reach of 100 m ignores
  // height.
  for (CEntity* e : m->Entities()) {
    if (!e || !e->IsBehaviorEnabled() || e == owner || SameGroup(e, owner)) continue;
    const Vec3 at = PersonPosition(e);
    if (own.DistanceXZ(at) > kEnemyReach) continue;
    if (coverSectors->PickAnim(owner, at)) return e;
  }
  return nullptr;
}

void CCoverAttackBehavior::StartAttack() {
  // The last target is kept as long as its link resolves; otherwise a new enemy is searched for.
  CEntity* enemy = target.Resolve();
  if (!enemy) {
    enemy = FindEnemy();
    target = EntityLink(enemy);
  }
  CAnimationAb* anim = AnimationOf(owner);
  if (enemy) {
    AnimationDesc* clip = coverSectors ? coverSectors->PickAnim(owner, PersonPosition(enemy)) : nullptr;
    attackEndsCover = clip && clip->exit ? 1 : 0;
    if (clip) PlayClip(anim, clip);
    state = ATTACK;
    return;
  }
  CSoldierAH* chooser = SoldierChooser();
  if (AnimationDesc* idle = chooser ? chooser->PickCoverAttackStayAnim(owner, coverName) : nullptr) PlayClip(anim, idle);
  state = IDLE;
}

bool CCoverAttackBehavior::LineUp() {
  Person* p = GetPers();
  if (!coverSectors) return true;
  const float heading = coverSectors->heading;
  if (CAnimationAb* anim = AnimationOf(owner)) anim->TurnToAngle(heading + HALF_PI_F, kLineUpTurn);
  float remaining = 0;
  ShortestAngleDelta(p->yaw, heading, &remaining);
  // The way to the point over the floor: the person stands where its
  // controller holds it, at its own height over the point (a marker lies on
  // the floor), so a height between them is no way left to go.
  const Vec3 at(coverSectors->origin.x, p->position.y, coverSectors->origin.z);
  const Vec3 d = at - Vec3(p->position);
  // The longest step for this frame: with a frameDelta of 0.02 it is 20 units. A shorter remaining
  // way is closed by placing the person on the point, which avoids overshooting.
  const float reach = kLineUpSpeed * GetGameClock()->frameDelta;
  Vec3 step = d;
  step.SetLength(reach);
  CMoverAb* mover = owner->Ability<CMoverAb>(SLOT_MOVER);
  // A person already standing on the point (placed there by an earlier step
  // while its turn went on) has arrived: its zero offset scales to no step.
  if (d.Length() < reach || d.Length() < kTiny) {
    if (mover)
      mover->SetPosition(at);
    else
      p->position = at;
    // Being on the point is not enough: the calls go on until the heading is within five degrees
    // too.
    return std::fabs(remaining) < kFiveDegrees;
  }
  if (mover)
    mover->externalDisplacement += step * 0.01f;
  else
    p->position = Vec3(p->position) + step;
  return false;
}

bool CCoverAttackBehavior::Update() {
  if (!GetPers()) return true;
  // The state chosen here is also run by the second switch in the same call, so a new walk or draw
  // gets its first step at once.
  if (state == DECIDE) {
    switch (Decide()) {
      case GIVE_UP:
        return true;
      case DRAW_WEAPON:
        toStay = std::make_unique<CToStayBehavior>("avtomat");
        toStay->SetEntity(owner);
        toStay->Activate();
        state = DRAW;
        break;
      case WALK_TO_COVER:
        move = std::make_unique<CMoveBehavior>(coverSectors->origin);
        move->SetEntity(owner);
        move->Activate();
        state = WALK;
        break;
      default:
        // Only ATTACK_FROM_COVER gets here. StartAttack sets the next state itself, ATTACK with an
        // enemy and IDLE without one.
        StartAttack();
        break;
    }
  }
  switch (state) {
    case DRAW:
      if (!toStay || toStay->Update()) state = DECIDE;
      break;
    case WALK:
      if (!move || move->Update()) state = LINE_UP;
      break;
    case LINE_UP:
      if (LineUp()) {
        state = DECIDE;
        // With inCover set, the next Update's Decide goes on to the attack instead of walking
        // again.
        inCover = 1;
      }
      break;
    case IDLE:
      // An enemy in the sectors cuts the idle clip short; otherwise the clip plays out first.
      if (CEntity* enemy = FindEnemy()) {
        target = EntityLink(enemy);
        StartAttack();
      } else if (StepClip(AnimationOf(owner))) {
        state = LINE_UP;
      }
      break;
    case ATTACK:
      if (StepClip(AnimationOf(owner))) {
        CEntity* enemy = target.Resolve();
        if (BehaviorsOf(owner) && attackEndsCover) {
          BehaviorsOf(owner)->SetBehavior(new CBattleBehavior(enemy));
          return true;
        }
        // Cleared so that the next StartAttack searches the sectors afresh instead of keeping this
        // enemy.
        target = EntityLink();
        state = LINE_UP;
      }
      break;
    default:
      break;
  }
  return false;
}
