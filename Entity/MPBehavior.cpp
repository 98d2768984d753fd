/*
 * Turns network reports into the place, state and clips of the person. OnEvent applies an accepted
 * report at once: it sets the state or plays an action clip, then writes the look point, position
 * and heading. Update compares the person's place with motionOrigin to choose between Stay and
 * Move and to find the direction, so walking is inferred from positions and not reported; it also
 * switches the ragdoll for Dead and Respawning. The clips are looked up by stanceWord and
 * directionWord.
 */
#include "Entity/MPBehavior.h"

#include <cmath>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"

CMPBehavior::CMPBehavior() : CBehavior(BEHAVIOR_MP, "CMPBehavior") {
  interruptible = false;
  sampleTimer.active = true;
  sampleTimer.expired = false;
  sampleTimer.updateOnQuery = false;
  sampleTimer.autoRestart = false;
}

void CMPBehavior::Activate() {
  // Left at zero, the origin would make the first check in Stay take the whole distance from the
  // world's origin for a move.
  if (const Person* p = GetPers()) motionOrigin = p->position;
}

void CMPBehavior::DebugDraw() {
  const char* word = state == Nothing ? " : NOTHING" : state == Stay ? " : STAY" : state == Move ? " : MOVE" : "";
  DrawDebugText(std::string("MP_Behavior") + word);
}

// Asked only in Stay and Move, so a change made during another state waits for one of them and
// then restarts the clip once.
bool CMPBehavior::TakeWeaponGroupChanged() {
  CRpgAb* rpg = owner ? owner->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  if (!rpg || !rpg->weaponGroupChanged) return false;
  rpg->weaponGroupChanged = false;
  return true;
}

std::string CMPBehavior::GetMoveDirection() const {
  const CAnimationAb* anim = AnimationOf(owner);
  const Person* p = GetPers();
  if (!anim || !p) return std::string();
  // Under 1 unit the last word is kept, so small shifts do not flip the clip.
  if ((p->position - motionOrigin).Length() < 1.0f) return directionWord;
  float delta = 0;
  anim->GetTurnToPoint(motionOrigin, &delta);
  // The factor turns radians into degrees, and the tests cut the circle into eight sectors of 45
  // degrees. A delta of 1.57 is 90 degrees and gives "left"; -1.05 is about -60 and gives
  // "backward-right".
  const float a = delta * 57.295776f, size = std::fabs(a);
  // The direction toward the origin is where the person came from: straight
  // behind the facing means it moved forward.
  if (size < 22.5f) return "backward";
  if (size < 67.5f) return a > 0 ? "backward-left" : "backward-right";
  if (size < 112.5f) return a > 0 ? "left" : "right";
  if (size < 157.5f) return a > 0 ? "forward-left" : "forward-right";
  return "forward";
}

void CMPBehavior::StartStay() {
  CSoldierAH* chooser = SoldierChooser();
  if (CAnimationAb* anim = AnimationOf(owner); anim && chooser)
    PlayClip(anim, chooser->PickStateStayAnim(owner, stanceWord));
  // With the word cleared, GetMoveDirection stays empty until the person is at least 1 unit from
  // the origin.
  directionWord.clear();
  state = Stay;
}

void CMPBehavior::StartMove() {
  directionWord = GetMoveDirection();
  // No direction leaves the state and the clip as they were.
  if (directionWord.empty()) return;
  CSoldierAH* chooser = SoldierChooser();
  if (CAnimationAb* anim = AnimationOf(owner); anim && chooser)
    PlayClip(anim, chooser->GetStateMoveAnim(owner, stanceWord, directionWord));
  sampleTimer.updateOnQuery = true;
  sampleTimer.expired = false;
  sampleTimer.Start(0.1f);
  state = Move;
}

// Leaves the state alone, so the Stay or Move logic runs on during the action.
void CMPBehavior::PlayAction(const char* action) {
  CSoldierAH* chooser = SoldierChooser();
  Person* p = GetPers();
  if (!chooser || !p || !p->animController) return;
  if (const AnimationDesc* clip = chooser->PickStateActionAnim(owner, stanceWord, action))
    p->animController->RestartBlend(uint32_t(clip->id));
}

bool CMPBehavior::OnEvent(CEvent* event) {
  // Once Dead, reports are dropped until Update has switched the ragdoll on and set Nothing.
  if (!event || event->type != EVENT_MP || state == Dead) return false;
  const MPDesc& report = static_cast<CMPEvent*>(event)->desc;
  // The rest of the report is still applied, so the person is placed before the ragdoll takes
  // over.
  if (report.action == 3) state = Dead;
  if (state == Asphyxiating) {
    // Only action 8 ends asphyxiation. Other reports are dropped whole, their position included,
    // except a death, which has already changed the state above.
    if (report.action != 8) return false;
    state = Nothing;
  }
  if (upperClip && report.action == 9) upperClip = 0;
  bool stanceStep = false;
  switch (report.action) {
    case 1: PlayAction("fire"); break;
    case 2: PlayAction("reload"); break;
    case 4: PlayAction("altfire"); break;
    case 5: state = Respawning; break;
    case 6: {
      CSoldierAH* chooser = SoldierChooser();
      if (CAnimationAb* anim = AnimationOf(owner); anim && chooser)
        PlayClip(anim, chooser->PickStateActionAnim(owner, stanceWord, "asphyxiate"));
      state = Asphyxiating;
      break;
    }
    case 7:
      // The flag keeps repeated reports of action 7 from restarting the clip; action 9 clears it
      // for the next time.
      if (!upperClip) {
        PlayAction("to_asphyxiate");
        upperClip = 1;
      } else {
        stanceStep = true;
      }
      break;
    default: stanceStep = true; break;
  }
  if (stanceStep && report.stance != lastReport.stance) {
    if (report.stance == 0) stanceWord = "stand";
    if (report.stance == 1) stanceWord = "crouch";
    if (state == Stay) StartStay();
    else if (state == Move) StartMove();
  }
  if (Person* p = GetPers()) {
    p->lookTarget = report.lookPoint;
    p->aiTarget = -1;
  }
  lastReport = report;
  SetEntityPosition(owner, report.position);
  // Heading and yaw are a quarter turn apart: a heading of 1.5708 gives yaw 0.
  if (Person* p = GetPers()) p->yaw = report.heading - 1.5707964f;
  return true;
}

bool CMPBehavior::Update() {
  const Person* p = GetPers();
  switch (state) {
    case Nothing:
      StartStay();
      break;
    case Stay:
      if (TakeWeaponGroupChanged()) {
        StartStay();
      } else if (p && (p->position - motionOrigin).Length() > 1.0f) {
        StartMove();
      } else if (const CAnimationAb* anim = AnimationOf(owner); anim && anim->IsAnimationFinished()) {
        // Going through Nothing makes the next update pick a stay clip afresh.
        state = Nothing;
      }
      break;
    case Move:
      if (TakeWeaponGroupChanged()) {
        StartMove();
        break;
      }
      if (sampleTimer.active && sampleTimer.IsExpired()) {
        // Less than 1 unit in a sample of 0.1 s, about 10 units a second, counts as standing.
        if (!p || (p->position - motionOrigin).Length() < 1.0f) {
          StartStay();
          break;
        }
        motionOrigin = p->position;
        sampleTimer.expired = false;
        sampleTimer.Restart();
      }
      // Just after a new origin is taken the distance is 0, so the old word comes back and the
      // clip runs on; it changes only after a unit or more in another direction.
      if (GetMoveDirection() != directionWord) StartMove();
      break;
    case WaitA:
    case WaitB:
      if (const CAnimationAb* anim = AnimationOf(owner); anim && anim->IsAnimationFinished()) state = Nothing;
      break;
    case Dead:
      if (CRagdollAb* ragdoll = owner ? owner->Ability<CRagdollAb>(SLOT_RAGDOLL) : nullptr)
        if (ragdoll->SetRagdoll(true)) state = Nothing;
      break;
    case Respawning:
      if (CRagdollAb* ragdoll = owner ? owner->Ability<CRagdollAb>(SLOT_RAGDOLL) : nullptr) {
        ragdoll->SetRagdoll(false);
        // Repeats the placement made by OnEvent, now with the ragdoll off.
        SetEntityPosition(owner, lastReport.position);
        state = Nothing;
      }
      break;
    default:
      break;
  }
  return false;
}
