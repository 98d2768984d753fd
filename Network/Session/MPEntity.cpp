/*
 * Holds one player of a multiplayer match: the hero of this machine (local), or another machine's
 * player shown here by a person. For the local player Update gathers pose, actions and weapon and
 * sends them; for a remote one it turns the last received report into an event for its entity. The
 * handlers check a call's arguments before they change anything, and on the server they pass most
 * calls on; the Send methods start those calls. Received damage and pushes take effect on the
 * machine where the player is local, while the server counts frags and deaths. DoDie and DoRespawn
 * bound a life, and ResetLoadout gives each new one its weapons and clears the action flags.
 */
#include "Network/Session/MPEntity.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "Combat/ExplosionObjects.h"
#include "Combat/PersonFire.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RagdollAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/Event.h"
#include "Entity/MPBehavior.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Misc/HeroActionBlock.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Network/Protocol.h"
#include "Network/Session/MPConfig.h"
#include "Network/Session/MPTool.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "persons/HeldWeaponPlacement.h"
#include "persons/Person.h"
#include "persons/PersonHighlight.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "Render/Camera.h"
#include "persons/Persons.h"
#include "tools/Ammo.h"
#include "tools/ToolEffects.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(float v) { return std::isfinite(v); }

// The arguments of a received call; false (logged) when they do not read whole.
void Refuse(const CMultyplayer* session, RPCParameters* p, const std::string& why) {
  // Both the parameters and the function name may be null; the text is then built without them.
  const std::string call = std::string("remote call ") + (p && p->functionName ? p->functionName : "");
  const SystemAddress from = p ? p->sender : UNASSIGNED_SYSTEM_ADDRESS;
  if (session) session->RefuseOnce(call, from, why);
  else LOG_MSG(1, "Dropped " + call + " from [" + from.ToString() + "]: " + why);
}

template <class Args>
bool ReadArgs(const CMultyplayer* session, RPCParameters* p, Args& a) {
  // A call without any data is dropped without a log line; only arguments that break off are
  // reported.
  if (!p || !p->input || p->numberOfBitsOfData == 0) return false;
  // The bit count is rounded up to whole bytes: 13 bits give (13 + 7) / 8 = 2 bytes.
  BitStream in(p->input, (p->numberOfBitsOfData + 7) / 8, false);
  if (a.Read(in)) return true;
  Refuse(session, p, "cut arguments");
  return false;
}

float ParamOf(const CRpgAb& rpg, int index) { return rpg.Param(index).GetFloat(); }

// A value's maximum as the role-playing ability holds it (a finite number not below 0).
float MaxOf(const CRpgAb& rpg, int maxIndex) {
  const float m = ParamOf(rpg, maxIndex);
  return std::isfinite(m) && m > 0 ? m : 0.0f;
}

// A change of a value from the wire brought into -maximum..0 (a hit never heals
// and never takes more than the whole value; without a known maximum the
// value's floor at 0 is the bound).
float ClampHit(const CRpgAb* rpg, int maxIndex, float change) {
  // With a maximum of 100, a change of -250 becomes -100, and a change of +5 becomes 0.
  if (!std::isfinite(change) || change > 0) return 0;
  const float most = rpg ? MaxOf(*rpg, maxIndex) : 0;
  return most > 0 ? std::max(change, -most) : change;
}

// A value after a change: finite, not below 0 (a value that is not a number counts as 0).
void ApplyChange(CRpgAb& rpg, int index, float change) {
  float v = ParamOf(rpg, index);
  if (!std::isfinite(v)) v = 0;
  v += change;
  // A value of 30 changed by -100 gives -70 and is stored as 0. There is no upper bound here,
  // since the callers pass changes that ClampHit has already kept at or below 0.
  rpg.SetParamFloat(index, std::isfinite(v) && v > 0 ? v : 0.0f);
}

// The strongest push a hit may give (world units per second), and the most a
// player may carry at once.
constexpr float kMaxPush = 20000.0f;
Vec3 ClampLength(const Vec3& v, float most) {
  // A finite vector can still have an infinite length when its squares overflow; such a push
  // becomes zero. Otherwise the direction is kept: (30000, 0, 0) with a limit of 20000 becomes
  // (20000, 0, 0).
  const float length = v.Length();
  if (!std::isfinite(length)) return Vec3(0, 0, 0);
  return length > most ? v * (most / length) : v;
}

bool HasMutantSet() { return g_HeroState && g_HeroState->abilities; }

// The mover stands still: no jump under way, no push left.
void StopMover(CMoverAb& mover) {
  // Used at death and again at respawn, so that a jump or push from the old life does not carry on
  // into the new one.
  mover.ResetJump();
  mover.pushVelocity = Vec3(0, 0, 0);
  mover.pushTimeLeft = 0;
  mover.externalDisplacement = Vec3(0, 0, 0);
}

void PostReport(CEntity* entity, const MPDesc& desc) {
  if (!entity) return;
  // The event lives on the stack and is gone when this call returns.
  CMPEvent event;
  event.SetDesc(desc);
  entity->OnEvent(&event);
}

}  // namespace

CMPEntity::CMPEntity(CEntity* e, CMultyplayer* s, const std::string& key, const std::string& file)
    : entity(e), configKey(key), personFile(file), session(s) {
  const CEntityManager* manager = GetEntityManager();
  // Decided once, here; the methods branch on it, so the manager must already know its player when
  // this object is made.
  local = e && manager && e == manager->GetPlayer();
  if (e && !e->player && !local) {
    if (CBehaviorAb* behavior = e->Ability<CBehaviorAb>(SLOT_BEHAVIOR)) {
      // The new behaviour is handed to the ability, and this class keeps no pointer to it.
      behavior->SetCurrentBehavior(new CMPBehavior());
      if (CMoverAb* mover = e->Ability<CMoverAb>(SLOT_MOVER)) mover->CreateController();
    }
  }
  // Only the local player plays a mutant with the hero's abilities; a remote
  // mutant's person shows what its owner reports.
  if (local && Mutant()) SetUpMutantAbilities();
  // Comes last because it depends on the session, the configuration key and whether the player is
  // local.
  ResetLoadout();
}

void CMPEntity::SetUpMutantAbilities() {
  if (!g_HeroState) return;
  g_HeroState->CreateMutantAbilities(true);
  // The set is fetched again after its creation and tested, since it may still be null.
  if (MutantAbilities* set = g_HeroState->abilities) {
    set->AddFlashSpeed();
    set->AddXRay();
    set->AddMadWave();
  }
}

CMPEntity::~CMPEntity() {
  LOG_MSG(2, "~CMPEntity");
  // The mutant set belongs to the hero's state, so only the local mutant's destructor takes it
  // down.
  if (entity && local && Mutant() && g_HeroState) {
    LOG_MSG(2, "activateMutant");
    g_HeroState->DeleteMutantAbilities();
  }
  if (entity && !local) {
    // The person's index is read while the entity still exists; after RemoveEntity it could no
    // longer be asked for. The hero's own entity and person are left alone.
    const int32_t person = entity->GetPersIndex();
    if (CEntityManager* manager = GetEntityManager()) {
      LOG_MSG(2, "GetEM()->RemoveEntity");
      manager->RemoveEntity(entity);
    }
    LOG_MSG(2, "DeletePerson");
    FreePerson(person);
  }
  entity = nullptr;
  LOG_MSG(2, "~CMPEntity End");
}

// Null when there is no entity or it has no such ability, so a non-null result also proves that
// the entity is there.
CRpgAb* CMPEntity::Rpg() const { return entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr; }

// ---- the report ----

void CMPEntity::ReadMove(const RpcMoveArgs& a) {
  position = a.position;
  reserved = a.reserved;
  aimPoint = a.aimPoint;
  shotOrigin = a.shotOrigin;
  viewAngle1 = a.viewAngle1;
  viewAngle2 = a.viewAngle2;
}

RpcMoveArgs CMPEntity::WriteMove() const {
  RpcMoveArgs a;
  a.position = position;
  // The reserved vector goes out as zero, whatever was received in it.
  a.reserved = Vec3(0, 0, 0);
  a.aimPoint = aimPoint;
  a.shotOrigin = shotOrigin;
  a.viewAngle1 = viewAngle1;
  a.viewAngle2 = viewAngle2;
  return a;
}

void CMPEntity::ReadAction(const RpcActionArgs& a) {
  fire = a.fire ? 1 : 0;
  // One-shot flags are OR-ed in so that a flag is not lost to a second report
  // of the same frame; the lasting ones take the sender's value.
  for (int i : {0, 1, 2, 4, 7}) actionFlags[i] = uint8_t(actionFlags[i] | (a.flags[i] ? 1 : 0));
  for (int i : {3, 5, 6}) actionFlags[i] = a.flags[i] ? 1 : 0;
  // The server holds every player's life itself (deaths it heard of, respawns
  // it made); clients take the server's.
  if (!(session && session->IsServer())) lifeState = a.lifeState;
}

RpcActionArgs CMPEntity::WriteAction() const {
  RpcActionArgs a;
  a.fire = fire;
  for (int i = 0; i < 8; ++i) a.flags[i] = actionFlags[i];
  a.lifeState = lifeState;
  return a;
}

// One code per frame, and the first flag found decides: with flags 3 and 0 both set the answer is
// 6, not 1. Flags 5 and 6 are cleared as they are taken, so their codes are given once per
// setting. Flags 2 and 7 have no code; Update handles 7 itself.
int32_t CMPEntity::TakeActionCode() {
  if (actionFlags[3]) return 6;
  if (actionFlags[4]) return 8;
  if (actionFlags[5]) {
    actionFlags[5] = 0;
    return 7;
  }
  if (actionFlags[6]) {
    actionFlags[6] = 0;
    return 9;
  }
  if (actionFlags[0]) return 1;
  if (actionFlags[1]) return 2;
  return 0;
}

// ---- the frame ----

void CMPEntity::Update(float) {
  if (local) {
    // The level's start may make the hero's entity again after the player was
    // made: the local player follows the hero's current entity.
    if (session) entity = session->LocalHeroEntity();
    // While the hero has no entity nothing is gathered or sent.
    if (!entity || !session) return;
    // Its side of the match (the hero's description has a group of its own).
    if (group >= 0) entity->hostilityGroup = group;
    CMoverPostUpdateAb* post = entity->Ability<CMoverPostUpdateAb>(SLOT_MOVER_POST_UPDATE);
    if (!post) return;
    position = post->GetFootPosition();
    viewAngle1 = session->LocalViewPitch();
    viewAngle2 = session->LocalViewYaw();
    // Runs ahead of the sends, so that a shot or mad wave noticed now can go out with this frame's
    // report.
    WatchLocalActions();
    session->SendMove();
    // Set between the two sends because the action report carries it; a dead player never reports
    // fire, even with the button held.
    fire = (IsAlive() && session->FireHeld()) ? 1 : 0;
    session->SendAction();
    // From here to the end of the block these names mean the weapon in hand; this group hides the
    // member of the same name used above for the side of the match.
    const int32_t group = g_WeaponSlots.currentGroup, entry = g_WeaponSlots.currentEntry;
    // The change is sent only when group or entry differs from the last one noted, not every
    // frame.
    if (ValidSlotIndex(group, entry) && (group != weaponGroup || entry != weaponEntry)) {
      weaponGroup = group;
      weaponEntry = entry;
      session->SendChangeWeapon(g_WeaponSlots.current.slots[size_t(group)][size_t(entry)].toolId);
    }
    aimPoint = session->LocalAimPoint();
    // Being asphyxiated the hero neither strikes nor turns.
    if (actionFlags[3]) HeroActionBlockCounter = 2;
    // Written in every frame, so turning is given back in the first frame after flag 3 is cleared.
    MainHeroRotationDisabled = actionFlags[3] ? 1 : 0;
  }
  Person* person = entity ? GetPerson(entity->GetPersIndex()) : nullptr;
  CRagdollAb* ragdoll = entity ? entity->Ability<CRagdollAb>(SLOT_RAGDOLL) : nullptr;
  if (lifeState == DEAD) {
    // The death is posted again each frame until the ragdoll is dynamic; an entity without a
    // ragdoll gets it in every frame it is dead.
    if (!(ragdoll && ragdoll->dynamic)) {
      MPDesc d;
      d.position = position;
      d.action = 3;
      PostReport(entity, d);
    }
  } else if (lifeState == ALIVE && !local && ragdoll && ragdoll->dynamic) {
    // A remote player that lives again while its body still lies as a ragdoll is put back under
    // animation.
    ragdoll->SetRagdoll(false);
  }
  if (person) person->spawned = lifeState != NOT_SPAWNED ? 1 : 0;
  if (!local && entity && person && session && session->GetPlaceholderModel() >= 0) {
    // With a placeholder model the person is placed directly from the report, its yaw a quarter
    // turn (pi / 2) less than the view angle: a view angle of 0 gives about -1.57.
    person->yaw = viewAngle2 - 1.5707964f;
    SetEntityPosition(entity, position);
  }
  // The rest drives a remote player from its report; the local hero is moved by its own abilities.
  if (local) return;
  MPDesc d;
  d.position = position;
  // In this event the reserved field carries whether the player is firing.
  d.reserved = fire ? 1 : 0;
  d.heading = viewAngle2;
  d.lookPoint = aimPoint;
  d.stance = 0;
  // Asked once per frame, because taking the code uses up flags 5 and 6.
  d.action = TakeActionCode();
  PostReport(entity, d);
  // The flag is not cleared here: if it stayed set until the next frame, the same wave would
  // explode again, so ClearOneShotFlags has to run in between.
  if (actionFlags[7] && entity && person)
    CreateExplosion("MadWaveMP", D3DXVECTOR3(person->position.x, person->position.y + 1.5f, person->position.z),
                    entity->GetPersIndex(), EXPLOSION_MP_REMOTE);
  // The others see a player's flash speed, or its being asphyxiated, as a rim.
  if (PersonHighlight* highlight = entity ? HighlightOf(entity->GetPersIndex()) : nullptr) {
    // Flash speed comes first, so a player with both shows only its rim; with neither the
    // highlight is switched off again each frame.
    if (flashSpeed)
      *highlight = PersonHighlight{1, 0xFFFF0000u, 5.0f};
    else if (actionFlags[3])
      *highlight = PersonHighlight{1, 0xFFE60000u, 3.5f};
    else
      highlight->on = 0;
  }
}

// What the hero did since the last frame, as the others see it: a shot (the
// magazine of the same weapon went down), a reload (it went up while the
// reserve went down), flash speed switched, a mad wave set off.
void CMPEntity::WatchLocalActions() {
  const int32_t group = g_WeaponSlots.currentGroup, entry = g_WeaponSlots.currentEntry;
  const WeaponSlot* slot = ValidSlotIndex(group, entry) ? &g_WeaponSlots.current.slots[size_t(group)][size_t(entry)] : nullptr;
  // Compared only while the same weapon stays in hand; otherwise changing from a magazine of 30 to
  // one of 8 would look like a shot.
  if (slot && group == m_Watch.group && entry == m_Watch.entry) {
    if (slot->primaryMagazine < m_Watch.magazine || slot->shotCount > m_Watch.shots)
      SetShotFlag(session ? session->LocalHeroPosition() + Vec3(0, 160, 0) : position);
  }
  // Noted after the comparison, to be the previous state of the next frame. Without a valid slot
  // the counts are 0.
  m_Watch.group = group;
  m_Watch.entry = entry;
  m_Watch.magazine = slot ? slot->primaryMagazine : 0;
  m_Watch.reserve = slot ? slot->primaryReserve : 0;
  m_Watch.shots = slot ? slot->shotCount : 0;
  const MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr;
  const bool flash = set && set->IsAbilityActive(ABILITY_FLASH_SPEED);
  const bool wave = set && set->IsAbilityActive(ABILITY_MAD_WAVE);
  // Flash speed is sent when it goes on and when it goes off, the mad wave only when it starts.
  // Comparing with the last frame keeps a lasting ability from being sent over and over.
  if (flash != m_Watch.flash) SendFlashSpeedActive(flash);
  if (wave && !m_Watch.wave) SetMadWave();
  m_Watch.flash = flash;
  m_Watch.wave = wave;
}

bool CMPEntity::PoseIsFinite() const {
  // The reserved vector is not tested, because WriteMove sends zeros in its place.
  return Finite(position) && Finite(aimPoint) && Finite(shotOrigin) && Finite(viewAngle1) && Finite(viewAngle2);
}

// ---- handlers ----

void CMPEntity::Move(RPCParameters* p) {
  RpcMoveArgs a;
  // The local pose comes from this machine's own hero, so a report about it from the wire is
  // ignored.
  if (local || !ReadArgs(session, p, a)) return;
  if (!Finite(a.position) || !Finite(a.aimPoint) || !Finite(a.shotOrigin) || !Finite(a.viewAngle1) ||
      !Finite(a.viewAngle2))
    return Refuse(session, p, "not a finite pose");
  ReadMove(a);
}

void CMPEntity::Action(RPCParameters* p) {
  RpcActionArgs a;
  if (local || !ReadArgs(session, p, a)) return;
  // The range is checked before ReadAction, which stores the state as it comes.
  if (a.lifeState < NOT_SPAWNED || a.lifeState > DEAD) return Refuse(session, p, "no such life state");
  ReadAction(a);
}

void CMPEntity::Respawn(RPCParameters* p) {
  LOG_MSG(2, "CMPEntity::Respawn");
  RpcRespawnArgs a;
  if (!ReadArgs(session, p, a)) return;
  if (!Finite(a.position)) return Refuse(session, p, "not a finite position");
  DoRespawn(a.position);
  // Only an outstanding request is answered; a respawn that comes in any other state leaves the
  // session's state as it is.
  if (local && session && session->GetState() == CMultyplayer::RESPAWN_REQUESTED)
    session->SetState(CMultyplayer::RESPAWNED);
  LOG_MSG(2, "CMPEntity::Respawn End");
}

// The order matters: the values are checked and clamped, the server then checks whose hit it is,
// the victim's own machine applies it, and last the server passes the clamped values on.
void CMPEntity::Damage(RPCParameters* p) {
  RpcDamageArgs a;
  if (!ReadArgs(session, p, a)) return;
  // This test has to come first: comparisons with a value that is not a number are false, so it
  // would slip through the sign test below.
  if (!Finite(a.armor) || !Finite(a.hp) || !Finite(a.stamina)) return Refuse(session, p, "not finite damage");
  if (a.armor > 0 || a.hp > 0 || a.stamina > 0) return Refuse(session, p, "damage that heals");
  // No hit takes more than a value's maximum.
  {
    const CRpgAb* rpg = Rpg();
    a.armor = ClampHit(rpg, RPG_MAX_ARMOR, a.armor);
    a.hp = ClampHit(rpg, RPG_MAX_HP, a.hp);
    a.stamina = ClampHit(rpg, RPG_MAX_STAMINA, a.stamina);
  }
  NetworkObjectsManager* registry = session ? session->GetObjectsManager() : nullptr;
  // Null when that player has left; on a client the hit then still counts, only without a
  // direction shown.
  CMPEntity* attacker = registry ? registry->FindByNetworkID(a.attacker) : nullptr;
  if (session && session->IsServer()) {
    // The player named in the call must be the one at the sender's address, so a client deals
    // damage only in its own player's name.
    const CMPEntity* caller = registry ? registry->FindBySystemAddress(p->sender) : nullptr;
    if (!caller || caller != attacker) return Refuse(session, p, "the attacker is not the sender's player");
    // Remembered for the frag: Die and DoDie credit a killer only when it matches this.
    lastAttacker = a.attacker;
  }
  if (local && IsAlive()) {
    if (entity) PlayPersonSound(PSND_PAIN, entity->GetPersIndex(), 1, 0);
    // The hit's direction from the attacking player's person (at its position).
    if (attacker)
      CallService(g_App.menus.showDamageDirection, attacker->entity ? attacker->entity->GetPersIndex() : -1,
                  static_cast<const D3DXVECTOR3*>(nullptr));
    if (CRpgAb* rpg = Rpg()) {
      ApplyChange(*rpg, RPG_ARMOR, a.armor);
      ApplyChange(*rpg, RPG_HP, a.hp);
      ApplyChange(*rpg, RPG_STAMINA, a.stamina);
      // Death is decided after all three values have changed, and only here on the victim's
      // machine; DoDie then tells the others.
      if (ParamOf(*rpg, RPG_HP) <= 0) DoDie(a.attacker);
    }
  }
  // A hit on the server's own player has already been applied above and is not passed on.
  if (session && session->IsServer() && !local) {
    BitStream out;
    a.Write(out);
    session->CallRemote("CMPEntity_Damage", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
  }
}

void CMPEntity::KineticDamage(RPCParameters* p) {
  RpcKineticDamageArgs a;
  if (!ReadArgs(session, p, a)) return;
  if (!Finite(a.push)) return Refuse(session, p, "not a finite push");
  a.push = ClampLength(a.push, kMaxPush);
  if (local && entity)
    if (CMoverAb* mover = entity->Ability<CMoverAb>(SLOT_MOVER)) {
      mover->AddPush(a.push);
      // Each push is limited on its own, but several could add up past the limit, so the total is
      // cut as well.
      mover->pushVelocity = ClampLength(mover->pushVelocity, kMaxPush);
    }
  if (session && session->IsServer() && !local) {
    BitStream out;
    a.Write(out);
    session->CallRemote("CMPEntity_KineticDamage", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
  }
}

// The hero's posture motion (its motion base plus an offset), forced in.
void CMPEntity::StartHeroMotion(uint32_t offset) {
  if (!entity) return;
  const int32_t index = entity->GetPersIndex();
  const Person* person = GetPerson(index);
  // The offset counts from the person's own motion base: 127 is used when the asphyxiation starts,
  // 0 when it ends.
  if (person) StartPersMotion(index, person->motionBase + offset, 1, 0.5f, 0, 1, 0);
}

void CMPEntity::AsphyxiateEvent(RPCParameters* p) {
  if (local) {
    StartHeroMotion(127);
    // Flag 3 lasts until the cancel event, and flag 4 is taken back so that the start and the end
    // are not reported together.
    actionFlags[3] = 1;
    actionFlags[4] = 0;
  }
  if (session && session->IsServer() && !local)
    session->CallRemote("CMPEntity_AsphyxiateEvent", BitStream(), HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
  (void)p;
}

void CMPEntity::AsphyxiateCancelEvent(RPCParameters* p) {
  if (local) {
    StartHeroMotion(0);
    // Flag 3 has to go when flag 4 is set: TakeActionCode looks at 3 first and would never reach
    // 4.
    actionFlags[3] = 0;
    actionFlags[4] = 1;
  }
  if (session && session->IsServer() && !local)
    session->CallRemote("CMPEntity_AsphyxiateCancelEvent", BitStream(), HIGH_PRIORITY, RELIABLE_ORDERED,
                        GetNetworkID());
  (void)p;
}

void CMPEntity::Die(RPCParameters* p) {
  RpcDieArgs a;
  if (!ReadArgs(session, p, a)) return;
  // The local player's death is handled by DoDie, which sent this call out.
  if (local) return;
  // A second report of the same death stops here, so the server counts each death once.
  if (lifeState == DEAD) return Refuse(session, p, "the player " + name + " is dead already");
  NetworkObjectsManager* registry = session ? session->GetObjectsManager() : nullptr;
  CMPEntity* killer = registry ? registry->FindByNetworkID(a.killer) : nullptr;
  if (killer) {
    if (session) session->AddMessage(" Player <" + killer->name + "> kill player <" + name + ">");
    MPDesc d;
    d.position = position;
    d.action = 3;
    PostReport(entity, d);
  }
  lifeState = DEAD;
  if (session && session->IsServer()) {
    if (killer) {
      // A player who killed itself gets a death but no frag. Any other killer gets the frag only
      // if the server last saw damage to this player from it.
      ++deaths;
      if (killer != this) {
        if (lastAttacker == a.killer) ++killer->frags;
        else LOG_MSG(1, "No frag for " + killer->name + ": the server saw no damage of it to " + name);
      }
    }
    // Passed on with or without a known killer, so that the others hold the player dead in both
    // cases.
    BitStream out;
    a.Write(out);
    session->CallRemote("CMPEntity_Die", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
  }
}

void CMPEntity::ChangeWeapon(RPCParameters* p) {
  RpcChangeWeaponArgs a;
  if (local || !ReadArgs(session, p, a)) return;
  const MPConfig* config = session ? session->GetConfig() : nullptr;
  const WeaponCfg* weapon = config ? config->GetWeaponCfgByNetworkName(a.weaponName) : nullptr;
  // The name and the number must belong to the same configuration record; a known name with
  // another weapon's number is refused.
  if (!weapon || weapon->networkNum != a.toolNumber) return Refuse(session, p, "no weapon [" + a.weaponName + "] of that number");
  ChangeWeaponModel(a.weaponName, a.toolNumber);
  if (session && session->IsServer()) {
    BitStream out;
    a.Write(out);
    session->CallRemote("CMPEntity_ChangeWeapon", out, HIGH_PRIORITY, RELIABLE, GetNetworkID());
  }
}

void CMPEntity::ToolEated(RPCParameters* p) {
  RpcToolEatedArgs a;
  if (local || !ReadArgs(session, p, a)) return;
  if (!Finite(a.armor) || !Finite(a.hp) || !Finite(a.stamina)) return Refuse(session, p, "not finite values");
  // A pick-up raises values up to their maxima and never below 0.
  if (a.armor < 0 || a.hp < 0 || a.stamina < 0) return Refuse(session, p, "negative values");
  // The values are the player's new totals, not amounts to add. All three are checked before one
  // is stored, so a refused report changes nothing.
  if (CRpgAb* rpg = Rpg()) {
    if (a.armor > ParamOf(*rpg, RPG_MAX_ARMOR) || a.hp > ParamOf(*rpg, RPG_MAX_HP) ||
        a.stamina > ParamOf(*rpg, RPG_MAX_STAMINA))
      return Refuse(session, p, "values above their maxima");
    rpg->SetParamFloat(RPG_ARMOR, a.armor);
    rpg->SetParamFloat(RPG_HP, a.hp);
    rpg->SetParamFloat(RPG_STAMINA, a.stamina);
  }
  if (session && session->IsServer()) {
    BitStream out;
    a.Write(out);
    session->CallRemote("CMPEntity_ToolEated", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
  }
}

void CMPEntity::FlashSpeedActive(RPCParameters* p) {
  RpcFlashSpeedArgs a;
  if (local || !ReadArgs(session, p, a)) return;
  flashSpeed = a.on != 0;
  if (session && session->IsServer()) {
    // Whatever non-zero value came in, the others receive exactly 1.
    a.on = flashSpeed ? 1 : 0;
    BitStream out;
    a.Write(out);
    session->CallRemote("CMPEntity_FlashSpeedActive", out, MEDIUM_PRIORITY, RELIABLE, GetNetworkID());
  }
}

// ---- senders ----

void CMPEntity::SendDamage(float armor, float hp, float stamina) {
  if (!IsAlive() || !session) return;
  // The damage is dealt in the name of this machine's player; this object is the one being hit.
  CMPEntity* attacker = session->GetLocalEntity();
  if (!attacker) return;
  if (!Finite(armor) || !Finite(hp) || !Finite(stamina)) return;
  RpcDamageArgs a;
  // The same limits as the Damage handler uses, so a positive change is sent as 0 instead of being
  // refused there as healing.
  a.armor = ClampHit(Rpg(), RPG_MAX_ARMOR, armor);
  a.hp = ClampHit(Rpg(), RPG_MAX_HP, hp);
  a.stamina = ClampHit(Rpg(), RPG_MAX_STAMINA, stamina);
  a.attacker = attacker->GetNetworkID();
  BitStream out;
  a.Write(out);
  session->CallRemote("CMPEntity_Damage", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
  // A hit dealt by the server's own player does not come in through the Damage handler here, so it
  // is noted for the frag at this point.
  if (session->IsServer()) lastAttacker = a.attacker;
  // The copy held here is lowered at once, without waiting for an answer. A remote player whose
  // copy reaches 0 is not declared dead, as its own machine decides that; only the local player
  // can die here.
  if (CRpgAb* rpg = Rpg()) {
    ApplyChange(*rpg, RPG_ARMOR, a.armor);
    ApplyChange(*rpg, RPG_HP, a.hp);
    ApplyChange(*rpg, RPG_STAMINA, a.stamina);
    if (local && IsAlive() && ParamOf(*rpg, RPG_HP) <= 0) DoDie(attacker->GetNetworkID());
  }
}

void CMPEntity::SendKineticDamage(const Vec3& push) {
  if (!session || !Finite(push)) return;
  RpcKineticDamageArgs a;
  // The push is only sent; the KineticDamage handler adds it to the mover where the player is
  // local.
  a.push = ClampLength(push, kMaxPush);
  BitStream out;
  a.Write(out);
  session->CallRemote("CMPEntity_KineticDamage", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
}

void CMPEntity::SendAsphyxiateEvent() {
  if (session)
    session->CallRemote("CMPEntity_AsphyxiateEvent", BitStream(), HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
}

void CMPEntity::SendAsphyxiateCancelEvent() {
  if (session)
    session->CallRemote("CMPEntity_AsphyxiateCancelEvent", BitStream(), HIGH_PRIORITY, RELIABLE_ORDERED,
                        GetNetworkID());
}

void CMPEntity::SendFlashSpeedActive(bool on) {
  // For the local player the member is left alone: Update draws the rim from it only for remote
  // players.
  if (!local) flashSpeed = on;
  if (!session) return;
  RpcFlashSpeedArgs a;
  a.on = on ? 1 : 0;
  BitStream out;
  a.Write(out);
  session->CallRemote("CMPEntity_FlashSpeedActive", out, MEDIUM_PRIORITY, RELIABLE, GetNetworkID());
}

void CMPEntity::SendToolEated() {
  CRpgAb* rpg = Rpg();
  if (!rpg || !session) return;
  RpcToolEatedArgs a;
  // Call it after the pick-up has taken effect, since it sends the current totals and the
  // receivers store them as they are.
  a.armor = ParamOf(*rpg, RPG_ARMOR);
  a.hp = ParamOf(*rpg, RPG_HP);
  a.stamina = ParamOf(*rpg, RPG_STAMINA);
  BitStream out;
  a.Write(out);
  session->CallRemote("CMPEntity_ToolEated", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
}

void CMPEntity::SendCreateProjectile(const Vec3& at, const Vec3& direction, float valueA, int32_t valueB,
                                     int32_t personIndex, uint8_t kind, int32_t reserved, int32_t valueC) {
  // Only the machine that owns the player announces its projectiles; the check keeps one shown for
  // a remote player from being announced again.
  if (!local || !session || !Finite(at) || !Finite(direction) || !Finite(valueA)) return;
  MsgCreateProjectile m;
  // The message id tells whether the server or a client created the projectile.
  m.messageId = session->IsServer() ? ID_SERVER_CREATE_PROJECTILE : ID_USER_CREATE_PROJECTILE;
  m.shooter = GetNetworkID();
  m.position = at;
  m.direction = direction;
  m.valueA = valueA;
  m.valueB = valueB;
  m.personIndex = personIndex;
  m.kind = kind;
  m.reserved = reserved;
  m.valueC = valueC;
  BitStream out;
  m.Write(out);
  session->SendToAll(out);
}

void CMPEntity::SendProjectileExplosion(const Vec3& at) {
  if (!local || !session || !Finite(at)) return;
  MsgProjectileExplosion m;
  m.shooter = GetNetworkID();
  m.position = at;
  BitStream out;
  m.Write(out);
  session->SendToAll(out);
}

void CMPEntity::SendMoveAndAction() {
  if (!session) return;
  if (!PoseIsFinite()) {
    // One flag shared by all players, so the line is logged once per run and not every frame.
    static bool told = false;
    if (!told) LOG_MSG(3, "A player's pose is not a finite number: its moves are not sent");
    told = true;
    return;
  }
  BitStream move;
  WriteMove().Write(move);
  // Sent unreliably, because a lost pose is replaced by the next one.
  session->CallRemote("CMPEntity_Move", move, MEDIUM_PRIORITY, UNRELIABLE, GetNetworkID());
  // The actions go reliably and in order: they carry one-shot flags and the life state, which a
  // later report would not repeat or must not overtake.
  BitStream action;
  WriteAction().Write(action);
  session->CallRemote("CMPEntity_Action", action, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
}

void CMPEntity::BeginAsphyxiate() {
  if (!local) return;
  // Each request takes back the opposite one, so of a begin and a cancel before the next report
  // only the later goes out.
  actionFlags[5] = 1;
  actionFlags[6] = 0;
}

void CMPEntity::CancelAsphyxiate() {
  if (!local) return;
  actionFlags[5] = 0;
  actionFlags[6] = 1;
}

// ---- death and life ----

void CMPEntity::DoDie(const NetworkID& killerId) {
  // One death per life: further hits on a dead player send no second message and count nothing.
  if (lifeState == DEAD) return;
  NetworkObjectsManager* registry = session ? session->GetObjectsManager() : nullptr;
  CMPEntity* killer = registry ? registry->FindByNetworkID(killerId) : nullptr;
  // With the killer still in the match the death goes out in its name, and this machine shows the
  // message itself.
  if (killer && session) {
    session->AddMessage(" Player <" + killer->name + "> kill player <" + name + ">");
    RpcDieArgs a;
    a.killer = killerId;
    BitStream out;
    a.Write(out);
    session->CallRemote("CMPEntity_Die", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
  } else if (session && local && !session->IsServer()) {
    // A killer that has left: the server still has to hold this player dead
    // (it respawns only the dead), so the death goes out as the player's own.
    RpcDieArgs a;
    // Naming itself as the killer gives the server a killer it can find, so the death is counted
    // there but brings no frag.
    a.killer = GetNetworkID();
    BitStream out;
    a.Write(out);
    session->CallRemote("CMPEntity_Die", out, HIGH_PRIORITY, RELIABLE_ORDERED, GetNetworkID());
  }
  // Set before the weapon drop and OnLocalDeath, so both already find the player dead.
  lifeState = DEAD;
  if (session) session->DropWeaponOf(*this);
  if (local) {
    // The killed view: the camera body falls from where the camera was, the
    // hero counts as killed, its health shows 0 and it cries out.
    KilledViewPosition = Vec3(g_Camera.target);
    HeroDead = true;
    if (entity) {
      const int32_t index = entity->GetPersIndex();
      g_ToolEffects.heroHealth = 0;
      PlayPersonSound(PSND_DEATH, index, 1, 0);
    }
    // DoRespawn later adds flash speed, X-ray and mad wave to the set through
    // SetUpMutantAbilities.
    if (Mutant() && g_HeroState) g_HeroState->CreateMutantAbilities(true);
    if (entity)
      if (CMoverAb* mover = entity->Ability<CMoverAb>(SLOT_MOVER)) StopMover(*mover);
    if (session) session->OnLocalDeath();
  }
  if (session && session->IsServer() && killer) {
    // The same count as in Die, for a death decided on the server itself; deaths of the clients'
    // players reach the server as that call.
    ++deaths;
    if (killer != this) {
      if (lastAttacker == killerId) ++killer->frags;
      else LOG_MSG(1, "No frag for " + killer->name + ": the server saw no damage of it to " + name);
    }
  }
}

void CMPEntity::DoRespawn(const Vec3& at) {
  LOG_MSG(2, "CMPEntity::Respawn");
  lifeState = ALIVE;
  position = at;
  // Lets the new life drop a weapon once again.
  m_DroppedThisLife = false;
  // Damage from the last life must not earn a frag in this one.
  lastAttacker = UNASSIGNED_NETWORK_ID;
  if (CRpgAb* rpg = Rpg()) {
    // Filled to their maxima (a value that is not a number is mended too).
    rpg->SetParamFloat(RPG_ARMOR, MaxOf(*rpg, RPG_MAX_ARMOR));
    // A maximum that is negative or not a number counts as 0 here, so such a player would start
    // without health.
    rpg->SetParamFloat(RPG_HP, MaxOf(*rpg, RPG_MAX_HP));
    rpg->SetParamFloat(RPG_STAMINA, MaxOf(*rpg, RPG_MAX_STAMINA));
  }
  if (entity) SetEntityPosition(entity, at);
  if (local) {
    // The session is told before the killed view ends and while the player already counts as alive
    // at the new place.
    if (session) session->OnLocalRespawn();
    HeroDead = false;
    if (entity) {
      const CRpgAb* rpg = Rpg();
      // Read after the values were filled, so the display shows the new life's health and not the
      // 0 set by DoDie.
      if (rpg) g_ToolEffects.heroHealth = ParamOf(*rpg, RPG_HP);
      // A fresh start of the mover, whatever the hero held let go.
      if (CMoverAb* mover = entity->Ability<CMoverAb>(SLOT_MOVER)) StopMover(*mover);
      if (auto* carry = entity->Ability<CPlayerCarryAb>(SLOT_CARRY); carry && carry->carriedActor) carry->ForceRelease();
    }
    if (Mutant()) SetUpMutantAbilities();
  } else if (entity) {
    // Action 5 is the counterpart of the action 3 posted at death, with the new position.
    MPDesc d;
    d.position = at;
    d.action = 5;
    PostReport(entity, d);
    // The person's death mark goes: it plays again.
    if (Person* person = entity->GetPers()) person->dead = 0;
  }
  // Comes after the mutant set and the mover are ready, and clears the flags of the old life.
  ResetLoadout();
  LOG_MSG(2, "CMPEntity::Respawn End");
}

void CMPEntity::ResetLoadout() {
  const MPConfig* config = session ? session->GetConfig() : nullptr;
  const PlayerCfg* cfg = config ? config->GetPlayerCfgByLocal(configKey) : nullptr;
  if (local && cfg) {
    // Every slot is emptied first, so weapons and ammunition picked up in the last life are gone.
    for (size_t g = 0; g < size_t(WEAPON_GROUPS); ++g)
      for (size_t e = 0; e < size_t(WEAPON_ENTRIES); ++e) {
        WeaponSlot& slot = g_WeaponSlots.current.slots[g][e];
        slot.available = 0;
        slot.primaryReserve = slot.secondaryReserve = 0;
        slot.primaryMagazine = slot.secondaryMagazine = 0;
        // The body that died may be any slot's: every one starts the life whole.
        ResetSlotPerson(g_WeaponSlots.current.persons[g][e]);
      }
    // An entry outside the weapon table is skipped. The configured ammunition goes into the
    // reserve, not the magazine.
    auto give = [](const MPWeaponTriple& t) {
      if (!ValidSlotIndex(t.group, t.entry)) return;
      WeaponSlot& slot = g_WeaponSlots.current.slots[size_t(t.group)][size_t(t.entry)];
      slot.available = 1;
      slot.primaryReserve = t.ammo;
    };
    for (const MPWeaponTriple& t : cfg->weapons) give(t);
    // Given last, so for a slot that is also in the list its ammunition wins: 30 from the list and
    // 90 here leave 90.
    give(cfg->activeWeapon);
    if (ValidSlotIndex(cfg->activeWeapon.group, cfg->activeWeapon.entry)) {
      // The members are set along with the hero's table, so Update sees no change and sends none;
      // the other machines give this player the default network weapon in their own ResetLoadout.
      g_WeaponSlots.currentGroup = weaponGroup = cfg->activeWeapon.group;
      g_WeaponSlots.currentEntry = weaponEntry = cfg->activeWeapon.entry;
      // The weapon in hand starts with a full magazine.
      WeaponSlot& active = g_WeaponSlots.current.slots[size_t(weaponGroup)][size_t(weaponEntry)];
      // The full magazine comes on top of the reserve; a negative size in the tool's data counts
      // as 0.
      if (const ToolDesc* d = FindTool(active.toolId)) active.primaryMagazine = std::max(0, d->i32(tool::MagazineSize));
      // It is in the hands, not put away.
      if (Person* holder = GetPerson(SlotPerson(weaponGroup, weaponEntry))) PersonWeaponPresent(*holder) = 1;
      // The hero takes that weapon up (nothing to do when he holds it already).
      StartHeroWeaponChange(weaponGroup, weaponEntry);
    }
  }
  if (cfg) {
    weaponNetworkName = cfg->defaultNetworkWeapon;
    // A remote player has no slots here, only the model in its person's hand.
    if (!local && config) {
      if (const WeaponCfg* w = config->GetWeaponCfgByNetworkName(weaponNetworkName))
        ChangeWeaponModel(w->networkName, w->networkNum);
    }
  }
  fire = 0;
  // Flag 3 goes too, so a player killed while being asphyxiated starts the new life free to move.
  for (uint8_t& f : actionFlags) f = 0;
  flashSpeed = false;
  // The hero stands up into its first motion.
  if (local && entity) StartPersMotion(entity->GetPersIndex(), 0, 1, 0.5f, 0, 0, 0);
}

void CMPEntity::ChangeSkin(int32_t colour) {
  const MPConfig* config = session ? session->GetConfig() : nullptr;
  const int slot = config ? config->GetSkinTexture(configIndex, colour) : -1;
  // Without a loaded texture for the colour the person keeps the one it has, and the hero's own
  // person is never retextured here.
  if (slot != -1 && !local && entity)
    if (Person* person = GetPerson(entity->GetPersIndex())) person->texture = slot;
  // Stored even when no texture was set, so the chosen colour is still known.
  colourIndex = colour;
}

void CMPEntity::ChangeWeaponModel(const std::string& networkName, int32_t toolNumber) {
  // The name is kept even when there is no entity yet to show the weapon.
  weaponNetworkName = networkName;
  CRpgAb* rpg = Rpg();
  // This also covers the entity, which is used below without a test of its own.
  if (!rpg) return;
  rpg->SetWeaponGroup(networkName);
  const int32_t index = entity->GetPersIndex();
  Person* person = GetPerson(index);
  const MPConfig* config = session ? session->GetConfig() : nullptr;
  const WeaponCfg* w = config ? config->GetWeaponCfgByNetworkName(networkName) : nullptr;
  // The weapon sits in the person's hand as its configuration places it (a
  // configuration without "toolscale" leaves the model's size alone rather
  // than shrinking it to nothing).
  if (HeldWeaponPlacement* placement = w ? WeaponPlacementOf(index) : nullptr) {
    // One non-zero component is enough to count as configured. The placement holds the scale less
    // one: 1.2 is stored as 0.2, and 0 means unchanged size.
    const bool scaled = w->toolScale[0] != 0 || w->toolScale[1] != 0 || w->toolScale[2] != 0;
    placement->offset = D3DXVECTOR3(w->toolMove[0], w->toolMove[1], w->toolMove[2]);
    placement->rotation = D3DXVECTOR3(w->toolRot[0], w->toolRot[1], w->toolRot[2]);
    placement->scaleMinusOne = scaled ? D3DXVECTOR3(w->toolScale[0] - 1, w->toolScale[1] - 1, w->toolScale[2] - 1)
                                      : D3DXVECTOR3(0, 0, 0);
  }
  if (!person || !w) return;
  // The network person holds the weapon's network tool, with the weapon
  // sounds of its set when that differs from the old tool's.
  if (toolNumber <= 0 || toolNumber > MAX_TOOL_ID || LoadTool(toolNumber, 0) <= 0) return;
  // The old tool is looked up before its number is overwritten, since the two sound sets are
  // compared afterwards.
  const ToolDesc* before = FindTool(PersonWeaponTool(*person));
  const ToolDesc* after = FindTool(toolNumber);
  const int32_t oldSounds = before ? before->i32(tool::HoldAnimationSubset) : -1;
  const int32_t newSounds = after ? after->i32(tool::HoldAnimationSubset) : -1;
  PersonWeaponTool(*person) = toolNumber;
  // -1 stands for a tool that was not found: the sounds are loaded only for a known set that
  // differs from the old one.
  if (newSounds != oldSounds && newSounds != -1) LoadWeaponSounds(index, newSounds);
}

// ---- pick-ups ----

bool CMPEntity::TakeTool(const CMPTool& tool) {
  // Without a definition this is null, and all kinds but mana are then refused.
  const ToolDesc* d = tool.hasDefinition ? FindTool(tool.toolId) : nullptr;
  CRpgAb* rpg = Rpg();
  switch (tool.GetKind()) {
    case MP_TOOL_HEALTH:
    case MP_TOOL_ARMOR: {
      // A player with the mutant set takes no health, armour, ammunition or weapons, only mana.
      if (!local || HasMutantSet() || !rpg || !d) return false;
      const bool health = tool.GetKind() == MP_TOOL_HEALTH;
      const int value = health ? RPG_HP : RPG_ARMOR, maximum = health ? RPG_MAX_HP : RPG_MAX_ARMOR;
      // A player whose value is already full does not use the pick-up.
      if (ParamOf(*rpg, value) >= ParamOf(*rpg, maximum)) return false;
      const float amount = float(d->i32(health ? tool::HealthBonus : tool::ArmourBonus));
      if (health) rpg->AddHP(amount);
      else rpg->AddArmor(amount);
      return true;
    }
    case MP_TOOL_AMMO: {
      if (!local || HasMutantSet() || !d || !d->u8(tool::AmmoPack)) return false;
      const int32_t type = d->i32(tool::PackAmmoType);
      // The type is checked before it serves as an index into the capacity table.
      if (type < 0 || type >= AMMO_TYPES || d->i32(tool::MagazineSize) <= 0) return false;
      if (CountPrimaryAmmo(type) >= g_WeaponSlots.capacity[size_t(type)]) return false;
      // One pack: a magazine's worth into the first weapon that takes it.
      return AddHeroAmmoFromTool(tool.toolId, 1) == 1;
    }
    case MP_TOOL_WEAPON: {
      if (!local || HasMutantSet() || !d) return false;
      const int32_t type = PrimaryAmmoType(d);
      // A dropped weapon brings the ammunition it was dropped with, a placed one a magazine's
      // worth.
      const int32_t carried = tool.dropped ? tool.ammo : d->i32(tool::MagazineSize);
      const bool known = type >= 0 && type < AMMO_TYPES;
      // Worked out in 64 bits so that the difference cannot overflow; an unknown ammunition type
      // leaves no room.
      const int64_t left = known ? int64_t(g_WeaponSlots.capacity[size_t(type)]) - CountPrimaryAmmo(type) : 0;
      // With a capacity of 200 and 180 carried, 20 are left: a weapon with 30 rounds adds 20, and
      // one with 12 adds 12. The weapon itself is taken even when there is no room.
      const bool room = left > 0;
      // What is added fills the type up to its capacity and no further.
      const int32_t amount = int32_t(std::clamp<int64_t>(carried, 0, std::max<int64_t>(left, 0)));
      for (int g = 0; g < WEAPON_GROUPS; ++g)
        for (int e = 0; e < WEAPON_ENTRIES; ++e) {
          // The first slot that matches decides, whether it takes the weapon or is locked.
          WeaponSlot& slot = g_WeaponSlots.current.slots[size_t(g)][size_t(e)];
          // A pick-up carries the weapon's number (the hero's tool id less
          // 9900): the arena's rifle 7 is the hero's 9907.
          if (slot.toolId == 0 || slot.weaponNumber != tool.toolId || SlotPerson(g, e) < 0) continue;
          if (slot.unlisted) return false;  // a locked slot takes nothing
          slot.available = 1;
          if (room && amount > 0) {
            slot.primaryReserve = int32_t(std::min<int64_t>(INT32_MAX, int64_t(slot.primaryReserve) + amount));
            GatherAmmoToCurrentWeapon();
          }
          return true;
        }
      return false;
    }
    case MP_TOOL_MANA: {
      if (!HasMutantSet()) return false;
      MutantAbilities& set = *g_HeroState->abilities;
      // Energy of 95 with a maximum of 100 ends at 100, not 105. The pick-up is taken even when
      // the energy is already full.
      set.SetEnergy(std::clamp(set.energy + 10.0f, 0.0f, set.maxEnergy));
      return true;
    }
    default:
      return false;
  }
}

bool CMPEntity::TakeDropOfThisLife() {
  // True for the first call in a life and false after that, until DoRespawn resets the mark; this
  // allows one drop per life.
  if (m_DroppedThisLife) return false;
  m_DroppedThisLife = true;
  return true;
}

void CMPEntity::ClearOneShotFlags() {
  // Flag 3 lasts until the asphyxiation ends, and flag 5 until TakeActionCode, CancelAsphyxiate or
  // ResetLoadout clears it. Run this only after the flags have been sent or shown, or they are
  // lost.
  for (int i : {0, 1, 2, 4, 6, 7}) actionFlags[i] = 0;
}
