/*
 * Drives a soldier's fight against one enemy as a state machine. Each update checks whether the
 * fight is over, refreshes what is known of the enemy, chooses a new state when none is running
 * and then steps the current one; a finished step usually goes back to choosing. Drawing the
 * weapon, walking, cover, wandering and suffering are sub-behaviours the battle owns and steps.
 * Sector sets placed in the world turn the enemy's position into an attack clip, and the cover
 * search hands its marker to a cover behaviour with a smaller state machine of its own.
 */
#include "Entity/BattleBehaviors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Factories.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/PathTraking.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/WalkBehaviors.h"
#include "Control/GameMgr.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/MathUtils.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "persons/AnimationSet.h"
#include "persons/Person.h"
#include "persons/PersonMotion.h"
#include "persons/WayPoint.h"

namespace {

constexpr float kFiveDegrees = 0.08726647f;
constexpr float kFifteenDegrees = 0.2617994f;
constexpr float kQuarterTurn = 0.7853982f;
// In world units. Distances from descriptions are multiplied by 100 before use, so this equals a
// described distance of 2.
constexpr float kBlockReach = 200.0f;
constexpr float kDebugSearchRadius = 15000.0f;
constexpr float kAttackPointHold = 0.5f;
constexpr float kAimTurnSpeed = 500.0f;
constexpr float kTurnSpeed = 200.0f;
constexpr float kCoverArrival = 8.0f;
// How far (x-z) from its cover marker a finished walk may leave the soldier:
// the walk ends within the arrival distance of the last way point, which
// stands within the arrival distance of the marker.
constexpr float kCoverReach = 40.0f;
// Each attack clip takes one away and Decide reloads only below 0, so at least 31 attack clips
// pass from a full count to a reload.
constexpr int32_t kFullClip = 30;
// Walks ended without seeing the enemy before the soldier gives up and wanders. A sighting, a
// noise from another group or a report from the own group sets the count back to 0.
constexpr int32_t kBlindWalks = 4;
constexpr uint32_t kSectorColour = 0xFFFF8000u;

CRpgAb* RpgOf(const CEntity* e) { return e ? e->Ability<CRpgAb>(SLOT_RPG) : nullptr; }
CPerceptionAb* PerceptionOf(const CEntity* e) { return e ? e->Ability<CPerceptionAb>(SLOT_PERCEPTION) : nullptr; }

// A missing entity or person gives the origin, not an error, so a caller that needs a real place
// has to test the entity first.
Vec3 PositionOf(const CEntity* e) {
  const Person* p = e ? e->GetPers() : nullptr;
  return p ? Vec3(p->position) : Vec3(0, 0, 0);
}

// A parameter by its description name (0 for an unknown name).
float Param(const CRpgAb* rpg, const char* name) {
  const auto& names = RpgParamMap();
  const auto it = names.find(name);
  return it == names.end() ? 0.0f : rpg->Param(it->second).GetFloat();
}
CVar& AmmoOf(CRpgAb* rpg) { return rpg->Param(RPG_AMMO); }

CEntity* PlayerEntity() {
  const CEntityManager* m = GetEntityManager();
  return m ? m->GetPlayer() : nullptr;
}

// The caller owns the set. Without a chooser it gets a default-made one, so there is still an
// object to place and query.
AnimSectorSet* NewEntitySectors(CEntity* owner) {
  CSoldierAH* chooser = SoldierChooser();
  return chooser ? chooser->CreateEntityData(owner) : new AnimSectorSet();
}

// Measured in the x-z plane from +z towards +x, height ignored: a point straight along +z gives 0,
// one along +x gives a quarter turn.
float DirectionAngle(const Vec3& from, const Vec3& to) { return Atan2F(to.x - from.x, to.z - from.z); }
// The signed turn (radians) from the person's facing to the point.
float TurnAngle(const CAnimationAb* anim, const Vec3& point) {
  float d = 0;
  anim->GetTurnToPoint(point, &d);
  return d;
}

// While this is null, MakeWanderAround falls back to a plain CWanderBehavior.
WanderMaker g_wanderMaker = nullptr;

// Whether a motion of the person marks a shot frame (event code 1): its shots
// then leave from the motion's frame events, one per marked frame.
bool MotionMarksShot(const Person& p, int32_t motion) {
  const AnimationSet* set = PersonAnimSet(p);
  // The sign is tested before the cast, because -1 would turn into a huge unsigned id.
  const MotionEntry* e = motion >= 0 ? FindMotion(set, uint32_t(motion)) : nullptr;
  if (!set || !e) return false;
  // The range is clamped to the event table, so a motion reaching past its end reads only codes
  // that exist. An empty table makes the last frame -1 and the loop does not run.
  const int first = std::max(int(e->firstFrame), 0);
  const int last = std::min(int(e->lastFrame), int(set->eventCodes.size()) - 1);
  for (int f = first; f <= last; ++f)
    if (set->eventCodes[size_t(f)] == 1) return true;
  return false;
}

// An attack clip starts: one cartridge less, the shot aimed at the enemy's
// person, and a clip without a shot frame shoots as it starts (one with shot
// frames shoots on them, through the person's frame events).
void ShootWithClip(CEntity* owner, int32_t enemyIndex, const AnimationDesc* clip) {
  if (CRpgAb* rpg = RpgOf(owner)) AmmoOf(rpg).SetInt(AmmoOf(rpg).GetInt() - 1);
  Person* p = owner->GetPers();
  if (!p) return;
  // Set before the immediate shot below, which is told the shooter and the tool but not the
  // target. A tool of 0 fires nothing.
  p->aiTarget = enemyIndex;
  if (const int32_t tool = PersonWeaponTool(*p); tool && !MotionMarksShot(*p, clip->id))
    CallService(g_App.combat.persFireWeapon, owner->GetPersIndex(), tool, uint8_t(0));
}

}  // namespace

// ---- cover-point search --------------------------------------------------------

bool FindCoverPoint(CoverSearch& search, float radius) {
  // Picks the nearest free marker from which some attack clip reaches the enemy. The result fields
  // of the search are written only on success; after a failure they still hold the earlier choice.
  SpecAIObjectsManager* markers = GetAiObjects();
  const Person* own = search.owner ? search.owner->GetPers() : nullptr;
  CSoldierAH* chooser = SoldierChooser();
  if (!markers || !own || !chooser) return false;
  std::vector<SpecAIObject*> found;
  if (!markers->FindByKindWithin(AIOBJ_COVER_POINT, Vec3(own->position), radius, found)) return false;
  const Vec3 enemyAt = PositionOf(search.enemy);
  AIObjCoverPoint* best = nullptr;
  float bestDistance = FLT_MAX;
  // Each marker gets a sector set of its own, copied from its cover type's,
  // which the animation mapping gives once per search.
  std::map<std::string, std::unique_ptr<AnimSectorSet>> byType;
  for (SpecAIObject* o : found) {
    auto* point = dynamic_cast<AIObjCoverPoint*>(o);
    if (!point || point->occupied) continue;
    // The battle adds a marker here when a walk to it ended too far away, so the same failed walk
    // is not chosen again.
    if (std::find(search.unreachable.begin(), search.unreachable.end(), point->id) != search.unreachable.end()) continue;
    std::unique_ptr<AnimSectorSet>& type = byType[point->name];
    if (!type) type.reset(chooser->CreateHideAttackSectors(search.owner, point->name));
    AnimSectorSet sectors = *type;
    sectors.origin = point->position;
    sectors.heading = point->GetAngles().y;
    // The sectors now stand at the marker with its yaw, so this asks what could be played there,
    // not where the soldier is. With markers at 300 and 500 and no clip from the nearer, the one
    // at 500 is chosen.
    if (!sectors.PickAnim(search.owner, enemyAt)) continue;
    const float distance = point->position.Distance(Vec3(own->position));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = point;
    }
  }
  if (!best) return false;
  search.position = best->position;
  search.angle = best->GetAngles().y;
  search.coverName = best->name;
  search.coverPoint = best;
  return true;
}

// ---- the wander at the end of a battle -----------------------------------------

void SetWanderMaker(WanderMaker maker) { g_wanderMaker = maker; }

// The caller takes ownership of the returned behaviour, which has no entity yet.
CBehavior* MakeWanderAround(const Vec3& centre) {
  return g_wanderMaker ? g_wanderMaker(centre) : new CWanderBehavior(centre);
}

// ---- cover ---------------------------------------------------------------------

CCoverBehavior::CCoverBehavior() : CBehavior(BEHAVIOR_COVER, "CCoverBehavior") {}

// Marks the marker occupied at once, before the walk begins, so that other soldiers' searches skip
// it. Its place, yaw and name are copied, and the later steps work from these copies.
CCoverBehavior::CCoverBehavior(CEntity* enemyEntity, AIObjCoverPoint* point) : CCoverBehavior() {
  enemy = enemyEntity;
  enemyIndex = enemy ? enemy->GetPersIndex() : -1;
  enemyIsPlayer = enemy && enemy == PlayerEntity();
  coverPoint = point;
  if (point) {
    coverId = point->id;
    position = point->position;
    angle = point->GetAngles().y;
    coverName = point->name;
    point->occupied = 1;
  }
}

// Frees the marker however the cover ended, so deleting the behaviour is enough to give the place
// up.
CCoverBehavior::~CCoverBehavior() {
  if (coverPoint) coverPoint->occupied = 0;
  coverId = -1;
}

// The sectors are fixed at the marker, not at the soldier. AttackFromCover also calls this when
// there are none, and sets the state itself afterwards.
void CCoverBehavior::Activate() {
  CSoldierAH* chooser = SoldierChooser();
  sectors.reset(chooser ? chooser->CreateHideAttackSectors(owner, coverName) : new AnimSectorSet());
  sectors->origin = position;
  sectors->heading = angle;
  state = NONE;
}

// Pointers are found again from the stored person index and marker id. A marker that is gone, or
// whose id now belongs to another kind, clears the id, and the copied position remains in use.
void CCoverBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (enemyIndex != -1) enemy = FindEntityAgain(enemyIndex, enemyIsPlayer);
  if (coverId != -1) {
    const SpecAIObjectsManager* markers = GetAiObjects();
    SpecAIObject* o = markers ? markers->FindById(coverId) : nullptr;
    coverPoint = o && o->kind == AIOBJ_COVER_POINT ? dynamic_cast<AIObjCoverPoint*>(o) : nullptr;
    if (!coverPoint) coverId = -1;
  }
  if (move) move->Relink(entity);
}

// True means the cover is over: the enemy is gone or dead, the marker was not reached, there is no
// clip to play, or the leaving clip has ended.
bool CCoverBehavior::Update() {
  if (!GetPers() || !enemy) return true;
  enemyIndex = enemy->GetPersIndex();
  enemyIsPlayer = enemy == PlayerEntity();
  const Person* foe = enemy->GetPers();
  if (foe && foe->dead) return true;
  if (state == NONE) {
    if (inCover) {
      state = ATTACK;
      AttackFromCover();
      // Still NONE means there was neither an attack clip nor a leaving clip, so staying would
      // only repeat the same failed choice.
      if (state == NONE) return true;
    } else {
      StartMove();
    }
  }
  CAnimationAb* anim = AnimationOf(owner);
  bool finished = false;
  switch (state) {
    case WALK:
      if (move->Update()) {
        if (Vec3(GetPers()->position).DistanceXZ(position) > kCoverReach) {
          // Tells the battle to remember this marker as one to avoid; the other endings leave the
          // flag alone.
          unreachable = true;
          return true;
        }
        EnterCover();
      }
      break;
    case ATTACK:
      // Back to NONE after each clip, so that the next update picks again against the enemy's new
      // position.
      if (StepClip(anim)) state = NONE;
      break;
    case IN:
      if (StepClip(anim)) inCover = 1, state = NONE;
      break;
    case OUT:
      if (StepClip(anim)) inCover = 0, state = NONE, finished = true;
      break;
    default:
      break;
  }
  if (EntityDebug && sectors) sectors->DrawSectors(kSectorColour);
  return finished;
}

void CCoverBehavior::StartMove() {
  move = std::make_unique<CMoveBehavior>(position);
  move->SetEntity(owner);
  move->arrivalDistance = kCoverArrival;
  move->Activate();
  state = WALK;
}

// With an entering clip the attack waits until that clip ends. Without one the soldier counts as
// in cover at once and attacks in the same call.
void CCoverBehavior::EnterCover() {
  CSoldierAH* chooser = SoldierChooser();
  if (AnimationDesc* in = chooser ? chooser->GetHideInAnim(owner, coverName) : nullptr) {
    if (CAnimationAb* anim = AnimationOf(owner)) anim->PlayAnimationDesc(in, true);
    state = IN;
    return;
  }
  inCover = 1;
  AttackFromCover();
}

void CCoverBehavior::AttackFromCover() {
  if (!sectors) Activate();
  CAnimationAb* anim = AnimationOf(owner);
  if (AnimationDesc* clip = sectors->PickAnim(owner, PositionOf(enemy))) {
    if (anim) {
      // The heading setter takes a further quarter turn off: the person then
      // faces along the marker's yaw.
      anim->SetHeading(angle - 3.0f * HALF_PI_F);
      // The walk may stop up to 40 units from the marker, while the clip was chosen from the
      // marker's exact place, so the soldier is put there before it plays.
      SetEntityPosition(owner, position);
      anim->PlayAnimationDesc(clip, true);
      ShootWithClip(owner, enemyIndex, clip);
    }
    state = ATTACK;
    return;
  }
  // No clip reaches the enemy from here, so the cover is given up. Without a leaving clip the
  // state becomes NONE, which lets Update end the behaviour.
  CSoldierAH* chooser = SoldierChooser();
  if (AnimationDesc* out = chooser ? chooser->GetHideOutAnim(owner, coverName) : nullptr) {
    if (anim) anim->PlayAnimationDesc(out, true);
    state = OUT;
  } else {
    state = NONE;
  }
}

// ---- battle --------------------------------------------------------------------

CBattleBehavior::CBattleBehavior(CEntity* enemyEntity) : CBehavior(BEHAVIOR_BATTLE, "CBattleBehavior") {
  enemy = enemyEntity;
  if (enemy) {
    enemyIndex = enemy->GetPersIndex();
    enemyIsPlayer = enemy == PlayerEntity();
    lastKnown = PositionOf(enemy);
  }
  wanderTimer.autoRestart = true;
  wanderTimer.updateOnQuery = true;
  // Spreads the interval from 3 to just under 5, so soldiers do not act in step; a random value of
  // 16384 gives 4. The timer limits how often a wandering soldier answers reports from its group.
  wanderTimer.Start(3.0f + 2.0f * float(ms_rand()) / 32768.0f);
}

// Takes back the watched target and the aim the battle set on the person, which would otherwise
// outlast it.
CBattleBehavior::~CBattleBehavior() {
  if (!owner) return;
  if (CPerceptionAb* per = PerceptionOf(owner)) per->SetTarget(nullptr);
  if (Person* p = owner->GetPers()) p->aiTarget = -1;
}

// Takes over only the enemy; state, timers and last known place go on as they are. The newer
// behaviour is deleted in every case and must not be used afterwards.
void CBattleBehavior::MergeFrom(CBehavior* newer) {
  if (auto* other = dynamic_cast<CBattleBehavior*>(newer)) enemy = other->enemy;
  delete newer;
}

void CBattleBehavior::Activate() {
  if (CRpgAb* rpg = RpgOf(owner)) {
    AmmoOf(rpg).SetInt(kFullClip);
    if (enemy) lastKnown = PositionOf(enemy);
  }
}

void CBattleBehavior::DebugDraw() {
  // Indexed by the state's number, so the words must keep the order of the states, and one added
  // after GUARD needs the bound below changed too.
  static const char* const words[] = {" : NOTHING", " : FIRE", "", " : TOBT", " : MOVE",
                                      " : RELOAD", " : COVER_POINT", " : WANDER", " : SUFFER", ""};
  DrawDebugText(std::string("Battle") + (state >= 0 && state <= GUARD ? words[state] : ""));
}

void CBattleBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (enemyIndex != -1) enemy = FindEntityAgain(enemyIndex, enemyIsPlayer);
  // Sub-behaviours of past states are included, since several are kept until a new one replaces
  // them.
  for (CBehavior* sub : {static_cast<CBehavior*>(toStay.get()), static_cast<CBehavior*>(move.get()),
                         static_cast<CBehavior*>(cover.get()), wander.get(), static_cast<CBehavior*>(suffer.get())})
    if (sub) sub->Relink(entity);
}

void CBattleBehavior::Say(int32_t situation) {
  auto* e = new CSpeakerEvent();
  e->sender = e->target = owner;
  e->SetDesc(situation);
  CEventDispatcher::Get().PostEvent(e);
}

void CBattleBehavior::RefreshEnemy() {
  enemyIndex = enemy->GetPersIndex();
  enemyIsPlayer = enemy == PlayerEntity();
}

// Turns the set straight at the enemy, less the quarter turn between a direction angle and a
// heading: an enemy along +z has angle 0 and gives a heading of minus a quarter turn. The
// soldier's real facing plays no part, and the set must already exist.
void CBattleBehavior::AimSectorsAtEnemy() {
  const Vec3 own = PositionOf(owner), foe = PositionOf(enemy);
  sectors->origin = own;
  sectors->heading = DirectionAngle(own, foe) - HALF_PI_F;
}

bool CBattleBehavior::Update() {
  if (!GetPers() || !enemy) return true;
  RefreshEnemy();
  if (const CRpgAb* foe = RpgOf(enemy); foe && foe->IsDead()) return true;
  if (enemy->hostilityGroup == owner->hostilityGroup) return true;
  if (PersonDebug) {
    coverSearch.owner = owner;
    coverSearch.enemy = enemy;
    FindCoverPoint(coverSearch, kDebugSearchRadius);
  }
  CPerceptionAb* per = PerceptionOf(owner);
  CRpgAb* rpg = RpgOf(owner);
  const bool seen = per && per->IsVisible(enemy);
  if (per) {
    if (state != WANDER) {
      per->SetTarget(enemy);
      per->watchWhileMoving = true;
    }
    if (seen) {
      // Updated here only while the enemy is in sight. Attack-point searches and the wander start
      // from this place, so a hidden enemy is sought where it was last known to be.
      lastKnown = PositionOf(enemy);
      lostCount = 0;
      if (rpg) {
        // Posted on every update with the enemy in sight, so that others of the group can pick up
        // the chase. The default distance of 40 becomes 4000 world units.
        auto* e = new CEnemySpotedEvent();
        e->sender = owner;
        e->SetDesc(enemy, Param(rpg, "EnemySpotedDistance") * 100.0f);
        CEventDispatcher::Get().PostEvent(e);
      }
    }
  }

  // A state chosen here also gets its first step in the switch further down, within the same
  // update.
  if (state == NOTHING) {
    state = Decide();
    switch (state) {
      case TOBT:
        StartDrawWeapon("avtomat");
        break;
      case MOVE:
        if (per && seen) {
          // With the enemy already in sight there is no need to walk to an attack point first.
          state = AIM;
        } else if (!FindAttackPoint()) {
          Say(SAY_LOST_TARGET);
          StartWander();
        }
        break;
      case RELOAD:
        if (rpg) AmmoOf(rpg).SetInt(kFullClip);
        StartReload();
        break;
      case COVER_POINT:
        StartCover();
        break;
      default:
        break;
    }
  }

  CAnimationAb* anim = AnimationOf(owner);
  switch (state) {
    case FIRE:
      if (UpdateFire()) state = NOTHING;
      break;
    case AIM:
      if (AimAtEnemy()) Fire();
      break;
    case TOBT:
      if (anim) anim->TurnToPoint(PositionOf(enemy), kTurnSpeed);
      if (!toStay || toStay->Update()) {
        sectors.reset(NewEntitySectors(owner));  // the weapon group has changed
        state = NOTHING;
      }
      break;
    case MOVE:
      if (UpdateMove()) {
        state = NOTHING;
        if (!per || seen) {
          // Starts the time allowed for shooting from this place. While it runs, aiming and firing
          // repeat; after it, UpdateFire hands back to Decide, which may choose cover or another
          // place.
          attackTimer.updateOnQuery = true;
          attackTimer.autoRestart = false;
          attackTimer.Start(rpg ? Param(rpg, "BT_AttackTime") : 0.0f);
          state = AIM;
        } else if (++lostCount >= kBlindWalks) {
          Say(SAY_LOST_TARGET);
          StartWander();
        }
      }
      break;
    case RELOAD:
      if (StepClip(anim)) state = NOTHING;
      break;
    case COVER_POINT:
      if (!cover || cover->Update()) {
        // Has to come before the reset, which destroys the cover and the id with it.
        if (cover && cover->unreachable && cover->coverId != -1) coverSearch.unreachable.push_back(cover->coverId);
        cover.reset();
        state = NOTHING;
      }
      break;
    case WANDER:
      if (per && seen) {
        state = NOTHING;
      } else if (!wander || wander->Update()) {
        // A wander that ends without a sighting ends the whole battle.
        return true;
      }
      break;
    case SUFFER:
      if (!suffer || suffer->Update()) state = NOTHING;
      break;
    case GUARD:
      if (anim) anim->TurnToPoint(PositionOf(enemy), kTurnSpeed);
      if (StepClip(anim)) state = NOTHING;
      break;
    default:
      break;
  }
  if (EntityDebug && sectors) sectors->DrawSectors(kSectorColour);
  return false;
}

// The order sets the priority: draw the weapon, reload, take cover, and only then walk to an
// attack point.
int32_t CBattleBehavior::Decide() {
  CRpgAb* rpg = RpgOf(owner);
  if (!rpg) return NOTHING;
  if (!rpg->armed) return TOBT;
  if (AmmoOf(rpg).GetInt() < 0) {
    // Refilled before the clip is looked for, so a soldier without a reload clip goes on to cover
    // or a walk and does not stay out of ammunition.
    AmmoOf(rpg).SetInt(kFullClip);
    CSoldierAH* chooser = SoldierChooser();
    if (chooser && chooser->PickReloadAnim(owner)) return RELOAD;
  }
  coverSearch.owner = owner;
  coverSearch.enemy = enemy;
  if (FindCoverPoint(coverSearch, Param(rpg, "CoverDistance") * 100.0f)) return COVER_POINT;
  return MOVE;
}

// Searches the way-point web around the soldier for a node to attack the last known place from.
// Success replaces the walk and sets MOVE; failure leaves both alone, so each caller decides what
// follows.
bool CBattleBehavior::FindAttackPoint() {
  CRpgAb* rpg = RpgOf(owner);
  if (!rpg) return false;
  CWebAnalizer search;
  search.SetEntity(owner);
  CWebAnalizerFilter_AttackPoint filter;
  filter.entity = owner;
  filter.reference = lastKnown;
  search.filter = &filter;
  search.Search(PositionOf(owner), Param(rpg, "APF_WebRange") * 100.0f);
  if (!filter.chosenNode) return false;
  // The maximum keeps a longer hold already set: with the clock at 10 and the point busy until 12
  // it stays 12, not 10.5.
  if (WayPoint* w = filter.chosenNode->waypoint)
    w->busyUntil = std::max(w->busyUntil, GetGameClock()->current + kAttackPointHold);
  CPathTraking planned;
  planned.owner = owner;
  planned.SetFromSearch(&search, filter.chosenIndex);
  move = std::make_unique<CMoveBehavior>(planned);
  move->SetEntity(owner);
  move->Activate();
  moveTimer.updateOnQuery = true;
  moveTimer.expired = false;
  moveTimer.Start(Param(rpg, "BT_MoveTimer"));
  state = MOVE;
  return true;
}

bool CBattleBehavior::UpdateMove() {
  // Once the walk has lasted long enough, a clip that reaches the enemy ends it.
  if (moveTimer.active && moveTimer.IsExpired() && ChooseFireClip()) return true;
  return !move || move->Update();
}

// UpdateMove uses the result only as a yes or no; Fire picks its own clip later. A soldier without
// perception is treated as seeing the enemy.
AnimationDesc* CBattleBehavior::ChooseFireClip() {
  if (!sectors) sectors.reset(NewEntitySectors(owner));
  const CPerceptionAb* per = PerceptionOf(owner);
  if (per && !per->IsVisible(enemy)) return nullptr;
  AimSectorsAtEnemy();
  return sectors->PickAnim(owner, PositionOf(enemy));
}

bool CBattleBehavior::AimAtEnemy() {
  // A block has already set GUARD and started its clip; false keeps Update from firing over it.
  if (TryBlock()) return false;
  CAnimationAb* anim = AnimationOf(owner);
  if (!anim) return true;
  const Vec3 foe = PositionOf(enemy);
  anim->TurnToPoint(foe, kAimTurnSpeed);
  float d = 0;
  // The quarter turn brings the person's yaw to the measure of the direction angle. A remaining
  // turn of 3 degrees lets the shot go, one of 8 keeps the soldier turning.
  ShortestAngleDelta(GetPers()->yaw + HALF_PI_F, DirectionAngle(PositionOf(owner), foe), &d);
  return std::fabs(d) < kFiveDegrees;
}

void CBattleBehavior::Fire() {
  if (!sectors) sectors.reset(NewEntitySectors(owner));
  if (CAnimationAb* anim = AnimationOf(owner)) {
    AimSectorsAtEnemy();
    AnimationDesc* clip = sectors->PickAnim(owner, PositionOf(enemy));
    if (!clip) {
      // No clip reaches the enemy from here. A found attack point has set MOVE, so this returns
      // before FIRE overwrites it; otherwise a standing clip gives the FIRE state something to
      // step.
      if (FindAttackPoint()) return;
      CSoldierAH* chooser = SoldierChooser();
      clip = chooser ? chooser->PickStayAnim(owner) : nullptr;
    } else {
      // An attack has started, so one more block is allowed.
      blockDone = 0;
      ShootWithClip(owner, enemyIndex, clip);
    }
    anim->PlayAnimationDesc(clip, true);
  }
  Say(SAY_ATTACKING);
  state = FIRE;
}

bool CBattleBehavior::UpdateFire() {
  const CPerceptionAb* per = PerceptionOf(owner);
  if (per && !per->IsVisible(enemy)) return true;
  CAnimationAb* anim = AnimationOf(owner);
  if (!anim) return true;
  const AnimationDesc* clip = anim->GetCurrent();
  if (!clip) return false;
  Person* p = GetPers();
  // The limit of 0.785 radians is 45 degrees: with the enemy 30 degrees off the facing the person
  // keeps its target, at 60 degrees it is dropped.
  if (clip->spinelookat) {
    if (std::fabs(TurnAngle(anim, PositionOf(enemy))) < kQuarterTurn) {
      p->aiTarget = enemyIndex;
    } else {
      p->aiTarget = -1;
      // The search has set MOVE; returning true here would make Update replace it with NOTHING.
      if (clip->lookat && FindAttackPoint()) return false;
    }
  } else {
    p->aiTarget = enemyIndex;
  }
  if (!StepClip(anim)) return false;
  // Checked only once the clip has ended, so the time limit does not cut an attack short.
  if (attackTimer.active && attackTimer.IsExpired()) return true;
  state = AIM;
  return false;
}

bool CBattleBehavior::TryBlock() {
  if (!CallService(g_App.hero.heroSpecialActionSlot)) return false;
  const Vec3 own = PositionOf(owner), foe = PositionOf(enemy);
  if (foe.Distance(own) > kBlockReach) return false;
  CAnimationAb* anim = AnimationOf(owner);
  if (!anim || std::fabs(TurnAngle(anim, foe)) > kFifteenDegrees) return false;
  float d = 0;
  // Compares the camera's yaw with the direction from the enemy to the soldier, so a block needs
  // the view to point at the soldier within 15 degrees.
  ShortestAngleDelta(g_Camera.viewYaw, DirectionAngle(foe, own), &d);
  if (std::fabs(d) > kFifteenDegrees) return false;
  if (blockDone) return false;
  // Set before a clip is looked for: without one the block is not tried again until Fire has
  // started another attack.
  blockDone = 1;
  CSoldierAH* chooser = SoldierChooser();
  AnimationDesc* block = chooser ? chooser->PickBlockAnim(owner) : nullptr;
  if (!block) return false;
  anim->PlayAnimationDesc(block, true);
  state = GUARD;
  return true;
}

void CBattleBehavior::StartDrawWeapon(const std::string& group) {
  Say(SAY_ENEMY_SPOTTED);
  toStay = std::make_unique<CToStayBehavior>(group);
  toStay->SetEntity(owner);
  toStay->Activate();
  state = TOBT;
}

void CBattleBehavior::StartReload() {
  Say(SAY_NEED_BACKUP);
  CSoldierAH* chooser = SoldierChooser();
  CAnimationAb* anim = AnimationOf(owner);
  if (anim && chooser) anim->PlayAnimationDesc(chooser->PickReloadAnim(owner), true);
  state = RELOAD;
}

void CBattleBehavior::StartCover() {
  // Destroyed before the new one is made: its destructor clears the marker's occupied mark, which
  // would undo the new mark if both held the same marker.
  cover.reset();
  cover = std::make_unique<CCoverBehavior>(enemy, coverSearch.coverPoint);
  cover->SetEntity(owner);
  cover->Activate();
  state = COVER_POINT;
}

void CBattleBehavior::StartWander() {
  wander.reset();
  wander.reset(MakeWanderAround(lastKnown));
  if (wander) {
    wander->SetEntity(owner);
    wander->Activate();
  }
  state = WANDER;
}

void CBattleBehavior::StartSuffer(CEntity* attacker, const CSufferEvent* cause) {
  suffer.reset();
  // A hit without a known attacker is blamed on the player.
  suffer = std::make_unique<CAnimationSufferBehavior>(attacker ? attacker : PlayerEntity(), cause);
  suffer->SetEntity(owner);
  suffer->Activate();
  state = SUFFER;
}

bool CBattleBehavior::OnEvent(CEvent* event) {
  if (state == WANDER && wander && wander->OnEvent(event)) return true;
  const bool ownGroup = event->sender && owner && event->sender->hostilityGroup == owner->hostilityGroup;
  switch (event->type) {
    case EVENT_SOUND:
    case EVENT_DANGEROUS: {
      if (ownGroup) return false;
      lostCount = 0;
      CPerceptionAb* per = PerceptionOf(owner);
      const CRpgAb* rpg = RpgOf(owner);
      const Person* p = GetPers();
      // Only the enemy's own noise moves the last known place, and only while it is out of sight.
      // Other hostile noise just resets the count of blind walks.
      if (event->sender == enemy && per && rpg && p && !per->IsVisible(enemy)) {
        const auto* heard = static_cast<const PointRadius*>(event->GetData());
        if (IsInRange(heard->point, heard->radius, Vec3(p->position), per->GetParams(rpg->weaponGroup).hear))
          lastKnown = heard->point;
      }
      return true;
    }
    case EVENT_ENEMY_SPOTED: {
      if (!event->sender || !ownGroup) return false;
      lostCount = 0;
      if (state == WANDER) {
        // At most one report per timer interval is acted on. If an attack point is found the state
        // becomes MOVE, otherwise the wander goes on.
        if (wanderTimer.IsExpired()) {
          lastKnown = PositionOf(enemy);
          FindAttackPoint();
        }
        return true;
      }
      const CPerceptionAb* per = PerceptionOf(owner);
      const auto* spotted = static_cast<CEnemySpotedEvent*>(event);
      if (per && spotted->GetEnemy() == enemy && !per->IsVisible(enemy)) lastKnown = PositionOf(enemy);
      return true;
    }
    case EVENT_SUFFER: {
      auto* hit = static_cast<CSufferEvent*>(event);
      // Either kind interrupts whatever state is running. The result is false for every hit,
      // whether or not suffering was started.
      if (hit->desc.kind == 2 || hit->desc.kind == 3) StartSuffer(hit->sender, hit);
      return false;
    }
    default:
      return false;
  }
}
