/*
 * Moves an entity's person to a place of interest and lets it look round there, as five behaviors
 * built as state machines. Update steps the current state and returns true once the behavior is
 * over, or at once when the entity has no person. The steps are sub-behaviors held in unique_ptr:
 * they need their entity and Activate before their first Update, and Relink passes a new owner
 * down to them. A pursuit runs a search and a search runs a wander in this way, while the corpse
 * behavior hands a new wander to the entity's behavior ability and ends. Walks are planned by
 * WalkToChosenPoint, and where it finds no way point the behavior goes on another way.
 */
#include "Entity/SearchBehaviors.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/PathTraking.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Entity/WalkBehaviors.h"
#include "persons/Person.h"

namespace {

constexpr float kWanderSeconds = 60.0f;
constexpr float kPursuitStaySeconds = 5.0f;
constexpr float kSearchArrival = 200.0f;
constexpr float kHearingMetres = 2.0f;
constexpr float kCorpseAlertRadius = 2000.0f;
// Farther from the corpse than this no clip is played over it and the wander starts directly.
constexpr float kCorpseClipDistance = 300.0f;

// The person must not be null; the callers test it first.
Vec3 PositionOf(const Person* p) { return Vec3(p->position); }
// The precondition of WalkToChosenPoint, which reads its range from the role-playing ability
// without a test of its own.
bool HasRpg(const CEntity* e) { return e && e->GetAbility(SLOT_RPG); }

// A looking-around clip: without an animation ability it never ends.
bool LookStep(CAnimationAb* anim) { return anim && StepClip(anim); }

template <class T>
void Relinked(const std::unique_ptr<T>& sub, CEntity* entity) {
  // A sub-behavior exists only once its step has been reached, so null is ordinary here.
  if (sub) sub->Relink(entity);
}

// A to-stay step to the weapon group, ready to run.
std::unique_ptr<CToStayBehavior> ToStay(CEntity* entity, const char* group) {
  auto b = std::make_unique<CToStayBehavior>(group);
  b->SetEntity(entity);
  b->Activate();
  return b;
}

// Takes the picking method as a member pointer, so one function covers the missing chooser for
// every kind of clip. Null means that there is no clip.
AnimationDesc* Pick(AnimationDesc* (CSoldierAH::*pick)(CEntity*), CEntity* entity) {
  CSoldierAH* chooser = SoldierChooser();
  return chooser ? (chooser->*pick)(entity) : nullptr;
}

}  // namespace

// Sender and target are the same entity. The event goes to the dispatcher as a raw pointer and is
// not touched here afterwards.
void PostSpeech(CEntity* entity, int32_t code) {
  auto* call = new CSpeakerEvent();
  call->sender = call->target = entity;
  call->SetDesc(code);
  CEventDispatcher::Get().PostEvent(call);
}

std::unique_ptr<CMoveBehavior> WalkToChosenPoint(CEntity* entity, CWebAnalizerFilter& filter, const Vec3& reference,
                                                 const char* rangeName) {
  const Person* p = entity ? entity->GetPers() : nullptr;
  if (!p) return nullptr;
  CWebAnalizer search;
  search.SetEntity(entity);
  // The filter makes its choice while Search runs, so the entity and the reference point have to
  // be in it before that call.
  filter.entity = entity;
  filter.reference = reference;
  search.filter = &filter;
  // The search starts from where the person stands, not from the reference point. A parameter
  // value of 15 gives a range of 1500.
  search.Search(PositionOf(p), RpgValue(entity->Ability<CRpgAb>(SLOT_RPG), rangeName) * 100.0f);
  if (!filter.chosenNode) return nullptr;
  // Reached only with a chosen node, so a search that finds nothing reserves nothing.
  ReserveWayPoint(filter.chosenNode->waypoint);
  CPathTraking planned;
  planned.owner = entity;
  // The path is read out of the search by the index the filter kept, so this has to happen while
  // the local search still exists.
  planned.SetFromSearch(&search, filter.chosenIndex);
  auto move = std::make_unique<CMoveBehavior>(planned);
  move->SetEntity(entity);
  return move;
}

// A null entity leaves index -1 and no player flag, the pair that Resolve takes as no entity.
EntityLink::EntityLink(const CEntity* entity) {
  if (!entity) return;
  index = entity->GetPersIndex();
  const CEntityManager* m = GetEntityManager();
  isPlayer = m && m->GetPlayer() == entity;
}

// The player flag wins over the index: a link with index 12 and the flag set gives the present
// player, and if that one has index 3 the link holds 3 from then on. When nothing is found the
// index stays as it was, so a later call can still succeed.
CEntity* EntityLink::Resolve() {
  const CEntityManager* m = GetEntityManager();
  if (!m || (index == -1 && !isPlayer)) return nullptr;
  CEntity* e = isPlayer ? m->GetPlayer() : m->GetEntity(index);
  if (e) index = e->GetPersIndex();
  return e;
}

// ---------------------------------------------------------------------------
// Wander
// ---------------------------------------------------------------------------

CWanderBehavior::CWanderBehavior() : CBehavior(BEHAVIOR_WANDER, "CWanderBehavior") {}

// The 60 seconds run from construction, not from Activate, which only resets the state. Nothing
// here calls the timer's own Update, hence updateOnQuery: asking IsExpired has to bring it up to
// date.
CWanderBehavior::CWanderBehavior(const Vec3& point) : CWanderBehavior() {
  centre = point;
  wanderTimer.updateOnQuery = true;
  wanderTimer.autoRestart = false;
  wanderTimer.Start(kWanderSeconds);
}

// Defined here and not in the header because unique_ptr needs the complete sub-behavior types to
// delete them, and the header only declares these. The same holds for the other destructors in the
// file.
CWanderBehavior::~CWanderBehavior() = default;

void CWanderBehavior::Relink(CEntity* entity) {
  owner = entity;
  Relinked(toStay, entity);
  Relinked(move, entity);
}

// Takes ownership of the newer behavior and deletes it whatever its class. Only the centre is
// taken over: the running timer is not restarted, and a walk or look under way goes on.
void CWanderBehavior::MergeFrom(CBehavior* newer) {
  if (const auto* w = dynamic_cast<const CWanderBehavior*>(newer)) centre = w->centre;
  delete newer;
}

void CWanderBehavior::PlanWalk() {
  move.reset();
  // The state stays NOTHING, so each update comes back here until the timer has run out.
  if (!HasRpg(owner)) return;  // stands until the time is over
  CWebAnalizerFilter_WanderPoint filter;
  move = WalkToChosenPoint(owner, filter, centre, "WPF_WebRange");
  if (!move) {
    // No way point near the centre: straight there, the move plans its own way.
    move = std::make_unique<CMoveBehavior>(centre);
    move->SetEntity(owner);
  }
  // Both ways of making the move leave it inactive, so it is activated once here.
  move->Activate();
  state = MOVE;
}

// Without a clip the NOTHINGFOUND state is skipped and the weapon is put away at once.
void CWanderBehavior::EndWandering() {
  PostSpeech(owner, SPEAK_NOTHING_FOUND);
  AnimationDesc* clip = Pick(&CSoldierAH::PickNothingFoundAnim, owner);
  if (!clip) {
    StartPutAway();
    return;
  }
  PlayClip(AnimationOf(owner), clip);
  state = NOTHINGFOUND;
}

void CWanderBehavior::StartPutAway() {
  toStay = ToStay(owner, "nowpn");
  state = TOSTAY;
}

// One call can pass through several states, as the tests follow one another: a walk planned in
// NOTHING gets its first step in the same call, and so does the putting away after the last clip.
// A finished look only returns to NOTHING, so the next walk or the end is decided on the following
// update.
bool CWanderBehavior::Update() {
  if (!GetPers()) return true;
  CAnimationAb* anim = AnimationOf(owner);
  if (state == NOTHING) {
    // The time is only looked at between walks: the last walk and look are completed.
    if (wanderTimer.active && wanderTimer.IsExpired())
      EndWandering();
    else
      PlanWalk();
  }
  if (state == LOOK) {
    if (LookStep(anim)) state = NOTHING;
  } else if (state == MOVE) {
    if (move && !move->Update()) return false;
    PostSpeech(owner, SPEAK_WONDERING);
    AnimationDesc* clip = Pick(&CSoldierAH::PickSearchAnim, owner);
    if (clip) {
      PlayClip(anim, clip);
      state = LOOK;
    } else {
      state = NOTHING;
    }
  }
  if (state == NOTHINGFOUND && LookStep(anim)) StartPutAway();
  // The wandering as a whole is over when the weapon has been put away.
  if (state == TOSTAY) return !toStay || toStay->Update();
  return false;
}

// Events from the entity's own hostility group are refused, which covers its own calls; an event
// without a sender passes. A sound or danger from elsewhere returns true even when it is too far
// away to matter, and only one in range moves the centre.
bool CWanderBehavior::OnEvent(CEvent* event) {
  if (!event) return false;
  if (event->sender && owner && event->sender->hostilityGroup == owner->hostilityGroup) return false;
  if (event->type != EVENT_SOUND && event->type != EVENT_DANGEROUS) return false;
  if (!owner || !owner->GetAbility(SLOT_BEHAVIOR)) return true;
  const Person* p = GetPers();
  // The cast relies on the type test above: only sound and danger events get here, and their data
  // is read as a PointRadius.
  const auto* heard = static_cast<const PointRadius*>(event->GetData());
  if (!p || !heard || !IsInRange(heard->point, heard->radius, PositionOf(p), kHearingMetres)) return true;
  PostSpeech(owner, event->type == EVENT_SOUND ? SPEAK_UNDANGEROUS : SPEAK_DANGEROUS);
  centre = heard->point;  // a walk under way goes on; the next one goes round the new centre
  return true;
}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

CSearchBehavior::CSearchBehavior() : CBehavior(BEHAVIOR_SEARCH, "CSearchBehavior") {}

CSearchBehavior::CSearchBehavior(const Vec3& point) : CSearchBehavior() { searchPoint = point; }

CSearchBehavior::~CSearchBehavior() = default;

void CSearchBehavior::Relink(CEntity* entity) {
  owner = entity;
  Relinked(move, entity);
  Relinked(wander, entity);
  Relinked(toStay, entity);
}

void CSearchBehavior::MergeFrom(CBehavior* newer) {
  // A walk under way is kept; the wander that follows goes round the new point.
  if (const auto* s = dynamic_cast<const CSearchBehavior*>(newer)) searchPoint = s->searchPoint;
  delete newer;
}

// The wander copies searchPoint now, so it goes round the point as it stands after the walk and
// the look, with any merged change. Its 60 seconds begin here too.
void CSearchBehavior::StartWandering() {
  wander = std::make_unique<CWanderBehavior>(searchPoint);
  wander->SetEntity(owner);
  wander->Activate();
  state = WANDER;
}

void CSearchBehavior::PlanWalk() {
  move.reset();
  // Update calls this again each time the finished to-stay step reports true, so the walk is
  // planned as soon as the ability is there.
  if (!HasRpg(owner)) return;  // stays in TOSTAY
  CWebAnalizerFilter_SafeMovePoint filter;
  move = WalkToChosenPoint(owner, filter, searchPoint, "SPF_WebRange");
  if (!move) {
    StartWandering();  // no start way point: round the point from where it stands
    return;
  }
  // Lets the walk end short of the way point, 200 away, instead of at the move's own default.
  move->arrivalDistance = kSearchArrival;
  move->Activate();
  state = MOVE;
}

// The order of the tests matters: TOSTAY comes after MOVE, so a walk planned here takes its first
// step on the next update, while WANDER comes last, so a wander begun anywhere above is stepped in
// the same call.
bool CSearchBehavior::Update() {
  if (!GetPers()) return true;
  CAnimationAb* anim = AnimationOf(owner);
  if (state == NOTHING) {
    toStay = ToStay(owner, "avtomat");
    state = TOSTAY;
  }
  if (state == MOVE) {
    if (move && !move->Update()) return false;
    PostSpeech(owner, SPEAK_SEARCH_TARGET);
    AnimationDesc* clip = Pick(&CSoldierAH::PickSearchAnim, owner);
    if (clip) {
      PlayClip(anim, clip);
      state = LOOK;
    } else {
      StartWandering();
    }
  } else if (state == LOOK) {
    if (LookStep(anim)) StartWandering();
  }
  if (state == TOSTAY && (!toStay || toStay->Update())) PlanWalk();
  // The end of the wander is the end of the search.
  if (state == WANDER) return !wander || wander->Update();
  return false;
}

// ---------------------------------------------------------------------------
// Pursuit
// ---------------------------------------------------------------------------

CPursuitBehavior::CPursuitBehavior() : CBehavior(BEHAVIOR_PURSUIT, "CPursuitBehavior") {}

CPursuitBehavior::CPursuitBehavior(const CEntity* pursued) : CPursuitBehavior() { target = EntityLink(pursued); }

CPursuitBehavior::~CPursuitBehavior() = default;

// The target needs nothing here: it is kept as an index and a flag and looked up on each update.
void CPursuitBehavior::Relink(CEntity* entity) {
  owner = entity;
  Relinked(search, entity);
  Relinked(stay, entity);
  Relinked(toStay, entity);
}

// The target is resolved before any step, so the pursuit ends even in the middle of a search when
// the entity is gone. Otherwise it goes round without end: weapon up, search, 5 seconds of
// standing, and weapon up again.
bool CPursuitBehavior::Update() {
  if (!GetPers()) return true;
  // Nobody to pursue (made by name, gone, or not found after a load): over.
  CEntity* pursued = target.Resolve();
  const Person* tp = pursued ? pursued->GetPers() : nullptr;
  if (!tp) return true;
  if (state == NOTHING) {
    toStay = ToStay(owner, "avtomat");
    state = TOSTAY;
  }
  if (state == SEARCH) {
    if (!search || search->Update()) {
      stay = std::make_unique<CStayBehavior>();
      stay->SetEntity(owner);
      stay->Activate();
      stayTimer.autoRestart = true;
      stayTimer.updateOnQuery = true;
      stayTimer.Start(kPursuitStaySeconds);
      state = STAY;
    }
  } else if (state == STAY) {
    // NOTHING is acted on in the next update, which takes up the weapon again and then searches at
    // the target's new position.
    if (stayTimer.IsExpired()) state = NOTHING;
  }
  if (state == TOSTAY && (!toStay || toStay->Update())) {
    // The target's position is read here only, as each search starts.
    search = std::make_unique<CSearchBehavior>(PositionOf(tp));
    search->SetEntity(owner);
    search->Activate();
    state = SEARCH;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Check
// ---------------------------------------------------------------------------

CCheckBehavior::CCheckBehavior(const Vec3& at) : CBehavior(BEHAVIOR_CHECK, "CCheckBehavior") { point = at; }

CCheckBehavior::~CCheckBehavior() = default;

void CCheckBehavior::Relink(CEntity* entity) {
  owner = entity;
  Relinked(move, entity);
  Relinked(toStay, entity);
}

void CCheckBehavior::MergeFrom(CBehavior* newer) {
  // The sequence goes on; the new point counts for the later steps.
  if (const auto* c = dynamic_cast<const CCheckBehavior*>(newer)) point = c->point;
  delete newer;
}

// Tries a safe way point for the noise first and falls back to a search point round it.
void CCheckBehavior::StartCheck() {
  if (!HasRpg(owner)) return;  // tried again on the next update
  CWebAnalizerFilter_SafeMovePoint filter;
  move = WalkToChosenPoint(owner, filter, point, "SPF_WebRange");
  if (!move) {
    StartSearch();
    return;
  }
  move->Activate();
  state = TO_POINT;
}

void CCheckBehavior::StartSearch() {
  if (!HasRpg(owner)) return;
  CWebAnalizerFilter_SearchPoint filter;
  move = WalkToChosenPoint(owner, filter, point, "SPF_WebRange");
  if (move) {
    move->Activate();
    state = TO_SEARCH_POINT;
    return;
  }
  // Nowhere to walk: the look round here, or straight on to lowering the
  // weapon without a clip (rather than starting the check over and calling
  // out again on every update).
  if (StartSearchClip()) StartLowerWeapon();
}

// Calls out before looking for a clip, so the call is heard even without one. On true the state is
// unchanged and the caller has to choose the next step.
bool CCheckBehavior::StartSearchClip() {
  PostSpeech(owner, SPEAK_SEARCH_TARGET);
  AnimationDesc* clip = Pick(&CSoldierAH::PickSearchAnim, owner);
  if (!clip) return true;
  PlayClip(AnimationOf(owner), clip);
  state = SEARCH_CLIP;
  return false;
}

void CCheckBehavior::StartLowerWeapon() {
  toStay = ToStay(owner, "nowpn");
  state = LOWER;
}

// True means that there is nothing left to play, which Update takes as the end of the check.
bool CCheckBehavior::StartNothingFound() {
  PostSpeech(owner, SPEAK_NOTHING_FOUND);
  AnimationDesc* clip = Pick(&CSoldierAH::PickNothingFoundAnim, owner);
  if (!clip) return true;
  PlayClip(AnimationOf(owner), clip);
  state = NOTHING_FOUND;
  return false;
}

// START is handled before the switch, so the step it leads to is already run in the same call. If
// no walk could begin for want of the role-playing ability, the state stays START and the switch
// does nothing.
bool CCheckBehavior::Update() {
  if (!GetPers()) return true;
  if (state == START) StartCheck();
  switch (state) {
    // The two walks differ only in how their way point was chosen; what follows is the same.
    case TO_POINT:
    case TO_SEARCH_POINT:
      if ((!move || move->Update()) && StartSearchClip()) StartLowerWeapon();
      break;
    case SEARCH_CLIP:
      if (StepClip(AnimationOf(owner))) StartLowerWeapon();
      break;
    case LOWER:
      // Here the weapon is lowered before the report that nothing was found, the reverse of the
      // order in CWanderBehavior.
      if ((!toStay || toStay->Update()) && StartNothingFound()) return true;
      break;
    case NOTHING_FOUND:
      return StepClip(AnimationOf(owner));
    default:
      break;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Found corpse
// ---------------------------------------------------------------------------

CFoundCorpseBehavior::CFoundCorpseBehavior(const Vec3& at)
    : CBehavior(BEHAVIOR_FOUND_CORPSE, "CFoundCorpseBehavior") {
  corpse = at;
}

CFoundCorpseBehavior::~CFoundCorpseBehavior() = default;

void CFoundCorpseBehavior::Relink(CEntity* entity) {
  owner = entity;
  Relinked(move, entity);
  Relinked(lookAt, entity);
  Relinked(toStay, entity);
}

// The words are indexed by the state and have to keep the order of the State enumeration. A value
// outside it draws the name alone.
void CFoundCorpseBehavior::DebugDraw() {
  static const char* const kWords[] = {" : NOTHING", " : TOBT", " : MOVETO", " : LOOKAT", " : PLAY", " : WANDER"};
  DrawDebugText(std::string("FoundCorpse") + (state >= NOTHING && state <= WANDER ? kWords[state] : ""));
}

void CFoundCorpseBehavior::StartRaiseWeapon() {
  toStay = ToStay(owner, "avtomat");
  state = TOBT;
}

// Without the role-playing ability the state stays TOBT, and the walk is tried again once the
// weapon step next reports true.
void CFoundCorpseBehavior::StartWalk() {
  move.reset();
  if (!HasRpg(owner)) return;
  CWebAnalizerFilter_SafeMovePoint filter;
  move = WalkToChosenPoint(owner, filter, corpse, "SPF_WebRange");
  if (!move) {
    StartLook();  // from where it stands
    return;
  }
  move->Activate();
  state = MOVETO;
}

// With turning clips the look takes its own state. Without them the person is turned to the corpse
// directly and StartPlay follows in the same call, so a failed walk can run through to the wander
// within one update.
void CFoundCorpseBehavior::StartLook() {
  lookAt.reset();
  CSoldierAH* chooser = SoldierChooser();
  if (chooser && chooser->HasRotateAnims(owner)) {
    lookAt = std::make_unique<CLookAtBehavior>(corpse);
    lookAt->SetEntity(owner);
    lookAt->Activate();
    state = LOOKAT;
    return;
  }
  if (CAnimationAb* anim = AnimationOf(owner)) anim->FacePoint(corpse);
  StartPlay();
}

// The alert is posted before the distance is tested, so the others are told however far off the
// person stands. At 450 from the corpse it then goes straight to the wander; at exactly 300 the
// clip is still played.
void CFoundCorpseBehavior::StartPlay() {
  auto* alert = new CWanderEvent();
  alert->sender = owner;
  alert->target = nullptr;  // every other entity
  alert->SetDesc(kCorpseAlertRadius);
  CEventDispatcher::Get().PostEvent(alert);
  if (PositionOf(GetPers()).Distance(corpse) > kCorpseClipDistance) {
    StartWander();
    return;
  }
  PlayClip(AnimationOf(owner), Pick(&CSoldierAH::PickFoundCorpseAnim, owner));
  state = PLAY;
}

// The new wander belongs to the behavior ability, not to this object. Without that ability nothing
// is handed over, but the state still makes the next update end the behavior.
void CFoundCorpseBehavior::StartWander() {
  if (auto* behaviors = owner->Ability<CBehaviorAb>(SLOT_BEHAVIOR)) behaviors->SetBehavior(new CWanderBehavior(corpse));
  state = WANDER;
}

bool CFoundCorpseBehavior::Update() {
  if (!GetPers()) return true;
  if (state == WANDER) return true;  // one step after the wander was handed over
  if (state == NOTHING) StartRaiseWeapon();
  switch (state) {
    case TOBT:
      if (!toStay || toStay->Update()) StartWalk();
      break;
    case MOVETO:
      if (!move || move->Update()) StartLook();
      break;
    case LOOKAT:
      if (!lookAt || lookAt->Update()) StartPlay();
      break;
    case PLAY:
      if (StepClip(AnimationOf(owner))) StartWander();
      break;
    default:
      break;
  }
  return false;
}
