/*
 * Decides what an entity does next, from what it sees each frame and from the events it receives.
 * An Update or OnEvent here filters its input by abilities, group, hearing and the behavior in
 * play, and then starts a behavior by name through the shared support code, in some cases after a
 * spoken word. OnEvent returns true when the brain has dealt with the event and false when others
 * should still get it. The pinning brain works differently: it switches abilities off and writes
 * the person's matrix from a model's bone.
 */
#include "Entity/Brain/Brains.h"

#include <vector>

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/PersonEntities.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Platform/MsRand.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"

namespace {

constexpr float kSpeechPause = 2.0f;
constexpr float kWanderAlarmRadius = 800.0f;

// One of the candidates, drawn with the game's generator.
CEntity* PickRandom(const std::vector<CEntity*>& candidates) {
  // The empty test must come first, as a remainder by zero is undefined; it also means an empty
  // list draws no number from the shared generator.
  return candidates.empty() ? nullptr : candidates[size_t(ms_rand()) % candidates.size()];
}

// The common start of the sound and report brains: false when the entity
// lacks an ability they need or is fighting already.
bool CanReact(const CEntity* entity) {
  // CurrentBehavior falls back to the default behavior, so an entity whose default is a battle
  // counts as fighting too.
  return BehaviorsOf(entity) && PerceptionOf(entity) && RpgOf(entity) &&
         !IsBehaviorType(CurrentBehavior(entity), brainbehavior::BATTLE);
}

// The mover post-update, mover, perception (and brain) abilities switched off.
void DisableAbilities(CEntity* entity, bool brains) {
  for (int slot : {SLOT_MOVER_POST_UPDATE, SLOT_MOVER, SLOT_PERCEPTION})
    if (CAbility* a = entity->GetAbility(slot)) a->Disable();
  if (brains)
    if (CAbility* a = entity->GetAbility(SLOT_BRAIN)) a->Disable();
}

// Steps 1 to 4 shared by the two sound brains; -1 when the brain goes on,
// else the answer to give (0 false, 1 true).
int SoundPrelude(CEntity* owner, CEvent* event, int32_t type, const PointRadius** payload) {
  // The type test must come before the payload cast, which holds only for that event type.
  if (event->type != type || SameGroup(event->sender, owner)) return 0;
  if (!CanReact(owner) || IsBusy(owner)) return 0;
  *payload = static_cast<const PointRadius*>(event->GetData());
  // A sound out of earshot answers 1: the event is dealt with although the entity does nothing.
  return Hears(owner, (*payload)->point, (*payload)->radius) ? -1 : 1;
}

}  // namespace

void CFireOnSeenBrain::Update() {
  if (IsBusy(owner)) return;
  const CPerceptionAb* perception = PerceptionOf(owner);
  if (!perception || !BehaviorsOf(owner)) return;
  std::vector<CEntity*> enemies;
  for (CEntity* e : perception->visible)
    if (e && !IsEntityDead(e) && !SameGroup(e, owner)) enemies.push_back(e);
  CEntity* enemy = PickRandom(enemies);
  // The running behavior is tested here, not the default one, so that a battle under way is not
  // started again each frame.
  if (!enemy || IsBehaviorType(RunningBehavior(owner), brainbehavior::BATTLE)) return;
  Speak(owner, brainword::FOUND_TARGET);
  BehaviorArgs args;
  args.entity = enemy;
  StartBehavior(owner, "Battle", args);
}

// Reads the game clock, which must therefore exist before this brain is made. The zero duration
// asks for no pause ahead of the first word.
CSpeakerBrain::CSpeakerBrain() : CBrain(BRAIN_SPEAKER, "CSpeakerBrain") {
  timer.duration = 0;
  timer.start = GetGameClock()->current;
  timer.autoRestart = false;
  timer.updateOnQuery = true;
  timer.expired = false;
  timer.active = true;
}

bool CSpeakerBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_SPEAKER) return false;
  const int32_t word = *static_cast<const int32_t*>(event->GetData());
  // The death word skips the wait but still restarts the pause. Other words inside the pause are
  // dropped, not queued, and do not extend it: after a word at 10.0 seconds, one at 11.5 is lost
  // and one at 12.5 plays.
  if (word != brainword::DEATH) {
    if (!timer.active) return true;
    if (timer.updateOnQuery) timer.Update();
    if (!timer.expired) return true;
  }
  timer.Start(kSpeechPause);
  AudioHelper::Get()->PlayForEntity(owner, word);
  return true;
}

bool CUnDangerousSoundBrain::OnEvent(CEvent* event) {
  const PointRadius* sound = nullptr;
  const int early = SoundPrelude(owner, event, EVENT_SOUND, &sound);
  if (early >= 0) return early != 0;
  Speak(owner, brainword::UNDANGEROUS);
  BehaviorArgs args;
  args.point = sound->point;
  // A search already under way is sent to the new point instead of being lowered to a check.
  StartBehavior(owner, IsBehaviorType(CurrentBehavior(owner), brainbehavior::SEARCH) ? "Search" : "Check", args);
  return true;
}

bool CDangerousSoundBrain::OnEvent(CEvent* event) {
  const PointRadius* danger = nullptr;
  const int early = SoundPrelude(owner, event, EVENT_DANGEROUS, &danger);
  if (early >= 0) return early != 0;
  Speak(owner, brainword::DANGEROUS);
  BehaviorArgs args;
  args.point = danger->point;
  StartBehavior(owner, "Search", args);
  return true;
}

bool CEnemySpottedBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_ENEMY_SPOTED || !CanReact(owner)) return false;
  const auto* report = static_cast<CEnemySpotedEvent*>(event);
  // A null sender fails the group test, so a report that names no sender ends here without a
  // battle.
  if (!report->GetEnemy() || !SameGroup(event->sender, owner)) return true;
  // Hearing is measured to the enemy's reported position, not to the ally who reports it.
  if (!Hears(owner, report->GetEnemyPosition(), report->desc.radius)) return true;
  BehaviorArgs args;
  args.entity = report->GetEnemy();
  StartBehavior(owner, "Battle", args);
  return true;
}

bool CDieBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_DEATH_REQUEST) return false;
  CBehaviorAb* behaviors = BehaviorsOf(owner);
  if (!behaviors) return true;
  const CBehavior* current = behaviors->GetActive();
  // A second request during the death is swallowed, so the dying behavior is not started over.
  if (IsBehaviorType(current, brainbehavior::DIE)) return true;
  // The pending behavior is dropped along with the current one, so nothing queued before the death
  // is left beside it.
  if (current && !current->interruptible) {
    behaviors->ClearCurrent();
    behaviors->ClearPending();
  }
  BehaviorArgs args;
  // The behavior gets a pointer to the event itself, not a copy.
  args.request = static_cast<const CDeathRequestEvent*>(event);
  StartBehavior(owner, "Die", args);
  DisableAbilities(owner, true);
  return true;
}

void CFearBrain::Update() {
  const CPerceptionAb* perception = PerceptionOf(owner);
  if (!perception || !BehaviorsOf(owner)) return;
  const CEntityManager* m = GetEntityManager();
  CEntity* player = m ? m->GetPlayer() : nullptr;
  if (!player || !perception->IsVisible(player)) return;
  // Update comes back while the player stays in view; without this test the fear would start
  // afresh each time.
  if (IsBehaviorType(RunningBehavior(owner), brainbehavior::FEAR)) return;
  BehaviorArgs args;
  args.entity = player;
  StartBehavior(owner, "Fear", args);
}

// There is no group test here, so danger from the entity's own group frightens it as well. The
// behavior is given the sender to flee from, not the point of the danger.
bool CFearBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_DANGEROUS) return false;
  if (!BehaviorsOf(owner) || !PerceptionOf(owner) || !RpgOf(owner)) return false;
  const CBehavior* current = CurrentBehavior(owner);
  if (IsBehaviorType(current, brainbehavior::BATTLE) || IsBehaviorType(current, brainbehavior::FEAR)) return false;
  const auto* danger = static_cast<const PointRadius*>(event->GetData());
  if (!Hears(owner, danger->point, danger->radius)) return true;
  BehaviorArgs args;
  args.entity = event->sender;
  StartBehavior(owner, "Fear", args);
  return true;
}

bool CAsphyxiateBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_ASPHYXIATE) return false;
  // Without a behavior ability the event ends here, before any network message goes out.
  if (!BehaviorsOf(owner)) return true;
  const bool start = *static_cast<const bool*>(event->GetData());
  const bool network = MultiplayerGame();
  if (start) {
    StartBehavior(owner, "Asphyxiate", BehaviorArgs());
    if (network) CallUpwardOnce(g_App.network.mpAsphyxiate, owner->GetPersIndex(), true);
    return true;
  }
  // The cancel goes on to the running asphyxiate behavior.
  if (network) CallUpwardOnce(g_App.network.mpAsphyxiate, owner->GetPersIndex(), false);
  return false;
}

bool CWanderBrain::OnEvent(CEvent* event) {
  if (event->type == EVENT_DAMAGE) {
    // Damage during a battle neither starts a search nor raises an alarm.
    if (BehaviorsOf(owner) && !IsBehaviorType(CurrentBehavior(owner), brainbehavior::BATTLE)) {
      BehaviorArgs args;
      args.point = PersonPosition(owner);
      StartBehavior(owner, "Search", args);
      auto* alarm = new CWanderEvent();
      alarm->SetDesc(kWanderAlarmRadius);
      // The sender is required: receivers ignore an alarm without one, and take its position as
      // the place the alarm is heard from.
      alarm->sender = owner;
      CEventDispatcher::Get().PostEvent(alarm);
    }
    return false;  // the damage brain still counts it
  }
  if (event->type != EVENT_WANDER) return false;
  if (!BehaviorsOf(owner) || !PerceptionOf(owner) || !RpgOf(owner)) return true;
  if (IsBehaviorType(CurrentBehavior(owner), brainbehavior::BATTLE)) return true;
  // An alarm nobody raised has no place to be heard from.
  if (!event->sender) return true;
  // The entity belongs to its own group, so this also keeps it from reacting to the alarm it
  // raised itself.
  if (SameGroup(event->sender, owner)) return false;
  const float radius = *static_cast<const float*>(event->GetData());
  if (Hears(owner, PersonPosition(event->sender), radius)) {
    BehaviorArgs args;
    // The search is centred on the listener's own position, not on the place of the alarm.
    args.point = PersonPosition(owner);
    StartBehavior(owner, "Search", args);
  }
  return true;
}

void CFoundCorpseBrain::Update() {
  const CPerceptionAb* perception = PerceptionOf(owner);
  if (!perception) return;
  std::vector<CEntity*> corpses;
  for (CEntity* e : perception->visible) {
    if (!e || !SameGroup(e, owner)) continue;
    const CRpgAb* rpg = RpgOf(e);
    if (!rpg || (rpg->IsDead() && !rpg->Param(RPG_FOUND_CORPSE).GetBool())) corpses.push_back(e);
  }
  CEntity* corpse = PickRandom(corpses);
  if (!corpse || !RpgOf(owner) || !BehaviorsOf(owner)) return;
  const CBehavior* running = RunningBehavior(owner);
  if (IsBehaviorType(running, brainbehavior::BATTLE) || IsBehaviorType(running, brainbehavior::FOUND_CORPSE)) return;
  // The mark is kept on the corpse, so other finders skip it too. It is set only after the checks
  // above have passed; a finder who is fighting leaves the corpse unmarked for a later frame.
  if (CRpgAb* rpg = RpgOf(corpse)) rpg->SetParamBool(RPG_FOUND_CORPSE, true);
  Speak(owner, brainword::FOUND_CORPSE);
  BehaviorArgs args;
  const Person* body = corpse->GetPers();
  args.point = body ? Vec3(body->bodyPosition) : Vec3(0, 0, 0);
  StartBehavior(owner, "FoundCorpse", args);
}

// Leaves the model index at -1 and the bone name empty, on which Update returns at once. The
// identity keeps the matrix defined, as it has no initializer of its own.
CAttachedBrain::CAttachedBrain() : CBrain(BRAIN_ATTACHED, "CAttachedBrain") { D3DXMatrixIdentity(&rotation); }

CAttachedBrain::CAttachedBrain(int32_t model, const std::string& bone, const Vec3& localOffset, const Vec3& degrees)
    : CAttachedBrain() {
  modelIndex = model;
  boneName = bone;
  offset = localOffset;
  // Pi divided by 180: an angle of 90 degrees becomes about 1.5708 radians.
  constexpr float kRadians = 0.017453292f;
  D3DXMatrixRotationYawPitchRoll(&rotation, degrees.x * kRadians, degrees.y * kRadians, degrees.z * kRadians);
}

void CAttachedBrain::Update() {
  if (boneName.empty() || modelIndex == -1) return;
  const bool inTable = modelIndex >= 0 && size_t(modelIndex) < g_NakModels.models.size();
  const NakModel* placed = inTable ? &g_NakModels.models[size_t(modelIndex)] : nullptr;
  const Model* mesh = placed ? GetModel(placed->model) : nullptr;
  // The name is searched only until the bone is found; later frames reuse the stored index.
  if (boneIndex == -1 && mesh) boneIndex = FindBoneByName(boneName.c_str(), mesh);
  // A model in the table whose bone is not found ends the frame here, before its hit points are
  // looked at. An index outside the table goes on and leads to the death below.
  if (inTable && boneIndex == -1) return;
  if (!placed || placed->hitPoints <= 0) {
    // Keeps further requests from being sent each frame once the entity is dying.
    if (!IsBehaviorType(CurrentBehavior(owner), brainbehavior::DIE))
      RequestEntityDeath(owner->GetPersIndex());
    return;
  }
  if (!abilitiesOff) {
    // The brain ability stays on, because this Update has to keep running to follow the bone.
    DisableAbilities(owner, false);
    abilitiesOff = true;
  }
  Person* person = owner->GetPers();
  // The mesh is fetched anew each frame and may be null even when the bone index is known.
  if (!person || !mesh || size_t(boneIndex) >= mesh->bones.size()) return;
  const D3DXMATRIX& bone = mesh->bones[size_t(boneIndex)].currentMatrix;
  // The matrix below carries the whole placement, so position and yaw are set to zero;
  // PersonPosition then reads zero for a pinned entity.
  person->position = Vec3(0, 0, 0);
  person->yaw = 0;
  D3DXVECTOR3 local(offset.x, offset.y, offset.z), turned;
  // Turns the offset by the bone without adding the bone's translation, which is added by hand
  // below. With an unturned, unscaled bone at (10, 0, 5) and an offset of (0, 2, 0), the person
  // stands at (10, 2, 5).
  D3DXVec3TransformNormal(&turned, &local, &bone);
  // The fixed rotation stands on the left so that it applies in the person's own space, before the
  // bone's.
  D3DXMatrixMultiply(&person->personMatrix, &rotation, &bone);
  person->personMatrix._41 = bone._41 + turned.x;
  person->personMatrix._42 = bone._42 + turned.y;
  person->personMatrix._43 = bone._43 + turned.z;
}

bool AttachEntityToModelBone(CEntity* entity, int32_t model, const std::string& bone, const Vec3& offset,
                             const Vec3& rotationDegrees) {
  CBrainAb* brains = entity ? entity->Ability<CBrainAb>(SLOT_BRAIN) : nullptr;
  if (!brains || brains->HasBrainOfType(BRAIN_ATTACHED)) return false;
  brains->AddBrain(new CAttachedBrain(model, bone, offset, rotationDegrees));
  // True says that the brain was added, not that the model or bone exists; those are looked up in
  // Update.
  return true;
}
