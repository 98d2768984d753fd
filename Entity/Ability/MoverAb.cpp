/*
 * Moves the capsule controllers of entities, the hero from keys and view angles and others from
 * their animation's root motion. CMoverAb::Update picks one source of displacement by state
 * (normal, ladder, water or attached), applies jump and crouch, adds outside displacement and
 * pushes, moves the controller and tests for a landing. CMoverPostUpdateAb then copies the
 * capsule's place to g_Hero or the Person, so it has to run after the move. Physics works in
 * metres from the capsule's centre, while game positions are centimetres at the feet, which is why
 * 0.01, 100 and the centre height recur throughout.
 */
#include "Entity/Ability/MoverAb.h"

#include <cmath>
#include <string>
#include <string_view>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Control/GameMgr.h"
#include "Misc/Console.h"
#include "Misc/HeroJumpReset.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/HeroRecords.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "persons/Person.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"

namespace {

constexpr float kCrouchRate = 1.5f;  // metres of capsule height per second

bool SlowTime() { return CallService(g_App.hero.heroSlowTime); }

// The game clock's frame time, or the hero's while slow time is on.
float MoveFrameTime() {
  if (SlowTime() && g_App.hero.heroFrameTime) return g_App.hero.heroFrameTime();
  return GetGameClock()->frameDelta;
}

float SceneGravityY() { return g_Physics ? g_Physics->m_gravity.y : -9.81f; }

bool Down(int action) { return CallService(g_App.app.actionDown, action); }
bool Pressed(int action) { return CallService(g_App.app.actionPressed, action); }

float SpeedScale() { return float(GameSpeedPercent) * 0.01f; }

CMoverAb* MoverOf(const CEntity* e) { return e ? e->Ability<CMoverAb>(SLOT_MOVER) : nullptr; }

// Action 0 forward, 1 backward, 2 left, 3 right, with the speeds given.
Vec3 KeyDisplacement(float forward, float backward, float sideways) {
  Vec3 d(0, 0, 0);
  if (Down(0)) d.z += forward;
  if (Down(1)) d.z -= backward;
  if (Down(2)) d.x -= sideways;
  if (Down(3)) d.x += sideways;
  return d;
}

// M = Y(yaw) X(pitch) applied to v, with the hero's view angles.
Vec3 ViewRotate(const Vec3& v) {
  const float a = g_ViewAngles.viewYaw, b = g_ViewAngles.viewPitch;
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // Pitch turns first, then yaw. At yaw 90 degrees and pitch 0, forward (0, 0, 1) becomes (1, 0,
  // 0). A positive pitch gives forward a negative y, so it leads downwards.
  const Vec3 x(v.x, cb * v.y - sb * v.z, sb * v.y + cb * v.z);
  return Vec3(ca * x.x + sa * x.z, x.y, -sa * x.x + ca * x.z);
}

}  // namespace

// A missing ability and an unknown name both give 0, so a misspelt parameter shows up as a zero
// speed or size and not as an error.
float RpgValue(const CRpgAb* rpg, const char* name) {
  if (!rpg) return 0;
  const auto& names = RpgParamMap();
  // Looked up by a view of the name: its length is taken once, not at every
  // comparison down the tree.
  const auto it = names.find(std::string_view(name));
  return it == names.end() ? 0.0f : rpg->Param(it->second).GetFloat();
}

CEntity* EntityOfActor(const NxActor* actor) {
  // The group must be checked before the cast: only controller actors keep an entity in userData,
  // while bodies of the level keep a GameObject there.
  if (!actor || actor->getGroup() != PAG_CONTROLLER) return nullptr;
  return static_cast<CEntity*>(actor->userData);
}

CMoverAb* MoverOfActor(const NxActor* actor) { return MoverOf(EntityOfActor(actor)); }

void PostDamage(CEntity* target, const DamageDesc& desc, CEntity* sender) {
  if (!target) return;
  auto* event = new CDamageEvent();
  event->SetDesc(desc);
  event->sender = sender;
  event->target = target;
  CEventDispatcher::Get().PostEvent(event);
}

void PostDamageTo(CEntity* target, float amount, int kind) {
  CDamageEvent::TDesc desc;
  desc.amount = amount;
  // A negative kind keeps the default kind of the description.
  if (kind >= 0) desc.kind = kind;
  PostDamage(target, desc, nullptr);
}

// ---- Jump -----------------------------------------------------------------

void Jump::Start(float startVelocity) {
  // A jump under way is not restarted, so further requests in the air do nothing until a landing
  // or ResetJump ends it.
  if (active) return;
  PlayPersonSound(PSND_JUMP, MainHeroIndex, 1, 0);
  elapsed = 0;
  velocity = startVelocity;
  active = true;
}

float Jump::Step(float dt, float g) {
  if (!active) return 0;
  // The jump's own speed at time t is (velocity + g t) t; over the step from
  // t0 to t1 it carries the hero by its integral, so that a jump rises as high
  // in one long frame as in many short ones.
  const float t0 = elapsed, t1 = elapsed + dt;
  elapsed = t1;
  // With velocity 10 and g -10, the step from 0 to 0.5 s rises 10 * 0.25 / 2 - 10 * 0.125 / 3 =
  // 0.83 m.
  const float rise = velocity * (t1 * t1 - t0 * t0) / 2.0f + g * (t1 * t1 * t1 - t0 * t0 * t0) / 3.0f;
  // The movement source has already added gravity * dt to the displacement. Taking it off here
  // leaves the jump's own curve as the only vertical motion.
  return rise - dt * SceneGravityY();
}

// ---- speeds and movement sources -------------------------------------------

int MoveSpeedMode(CEntity* entity) {
  const CMoverAb* m = MoverOf(entity);
  const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  // The order of the tests is the priority: ladder, water, crouch, run, then sneak. The result is
  // the row of the name table in GetMoveSpeed, so both must change together.
  int mode = 1;
  if (m && m->onLadder && !m->attached)
    mode = 4;
  else if (m && m->inWater && !m->attached)
    mode = 6;
  else if (m && m->GetCrouchRatio() < 0.5f)
    mode = 0;
  else if (Down(35) && rpg && rpg->Param(RPG_STAMINA).GetFloat() != 0)
    mode = 2;
  else if (Down(43))
    mode = 3;
  // Slow time overrides every other mode, even ladder and water.
  return SlowTime() ? 5 : mode;
}

float GetMoveSpeed(CEntity* entity, int axis) {
  const CRpgAb* rpg = entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  // Axis 0 is forward, 1 backward and 2 sideways.
  if (!rpg || !MoverOf(entity) || axis < 0 || axis > 2) return 0;
  static const char* const kNames[7][3] = {
      {"PL_FwdSpeedCrouch", "PL_BkwSpeedCrouch", "PL_StrafeSpeedCrouch"},
      {"PL_FwdSpeed", "PL_BkwSpeed", "PL_StrafeSpeed"},
      {"PL_FwdSpeedRun", "PL_BkwSpeedRun", "PL_StrafeSpeedRun"},
      {"PL_FwdSpeedSneak", "PL_BkwSpeedSneak", "PL_StrafeSpeedSneak"},
      {"PL_FwdSpeedLadder", "PL_BkwSpeedLadder", nullptr},
      {"PL_FwdSpeedSlowMode", "PL_BkwSpeedSlowMode", "PL_StrafeSpeedSlowMode"},
      {"PL_WaterSpeed", nullptr, nullptr},
  };
  const int mode = MoveSpeedMode(entity);
  // The ladder's sideways speed is read by its parameter id, which is why its table entry is null.
  // The other null entries mean a speed of 0.
  if (mode == 4 && axis == 2) return rpg->Param(RPG_LADDER_STRAFE_SPEED).GetFloat();
  const char* name = kNames[mode][axis];
  return name ? RpgValue(rpg, name) : 0.0f;
}

bool HeroAbilityMove(CEntity* entity, Vec3& d, bool& jump, bool& crouch, bool& direct) {
  if (!entity || !entity->player) return false;
  const D3DXVECTOR3 speeds(GetMoveSpeed(entity, 0), GetMoveSpeed(entity, 1), GetMoveSpeed(entity, 2));
  D3DXVECTOR3 step(0, 0, 0);
  uint8_t flags[3] = {0, 0, 0};  // fly, jump, crouch
  // The step comes back as the finished displacement: no speed scale, yaw or gravity is added to
  // it here.
  if (!CallService(g_App.hero.heroMoveHook, speeds, &step, flags)) return false;
  d = Vec3(step.x, step.y, step.z);
  jump = flags[1] != 0;
  crouch = flags[2] != 0;
  direct = false;
  return true;
}

bool PlayerMoveCallback(CEntity* entity, Vec3& d, bool& jump, bool& crouch, bool& direct) {
  if (!entity || !entity->player) return false;
  // The hero's ability set moves him while it exists (its hook answers false
  // without one); then the player's own rules.
  if (HeroAbilityMove(entity, d, jump, crouch, direct)) return true;
  d = KeyDisplacement(GetMoveSpeed(entity, 0), GetMoveSpeed(entity, 1), GetMoveSpeed(entity, 2)) * SpeedScale();
  direct = false;
  jump = Pressed(5);
  crouch = Down(4);
  // Scripts and dialogs that hold the hero (setMainHeroDisableMove) stop his
  // keys, and so does a multiplayer session waiting for the respawn or at the
  // match's end; gravity still acts.
  if (SlowMo || g_HeroControl.movementDisabled || CallService(g_App.network.multiplayerControlLocked)) {
    jump = crouch = false;
    d = Vec3(0, 0, 0);
  }
  // Only the yaw turns the keys' motion, so looking up or down does not change the walking speed
  // or lift the hero.
  const float a = g_ViewAngles.viewYaw, c = std::cos(a), s = std::sin(a);
  d = Vec3(c * d.x + s * d.z, d.y, -s * d.x + c * d.z);
  const float dt = MoveFrameTime();
  d = d * dt;
  // Gravity enters as a steady fall speed and does not build up: at -9.81 and a frame of 0.02 s it
  // is -0.196 m. It also presses a standing hero onto the floor, which lets the move report ground
  // contact.
  d.y += SceneGravityY() * dt;
  return true;
}

bool NpcMoveCallback(CEntity* entity, Vec3& d, bool& jump, bool& crouch, bool& direct) {
  CAnimationAb* anim = entity ? entity->Ability<CAnimationAb>(SLOT_ANIMATION) : nullptr;
  if (!anim) return false;
  d = anim->rootMotion * 0.01f;
  // Root motion is used up here, so a frame in which the animation adds nothing does not repeat
  // the last step.
  anim->rootMotion = Vec3(0, 0, 0);
  jump = crouch = false;
  const CBehaviorAb* behaviors = entity->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  const CBehavior* b = behaviors && behaviors->IsFocused() ? behaviors->GetActive() : nullptr;
  // A focused animation behavior places the body exactly. Gravity is left out then, because a
  // direct placement does not collide and no floor would stop the fall.
  direct = b && b->type == BEHAVIOR_ANIMATION;
  if (!direct) d.y += GetGameClock()->frameDelta * SceneGravityY();
  return true;
}

bool LadderMove(CEntity* entity, Vec3& d, bool& jump, bool& crouch, bool& direct) {
  const CMoverAb* m = MoverOf(entity);
  if (!entity || !entity->player || !m || !m->ladderZone) return false;
  d = KeyDisplacement(GetMoveSpeed(entity, 0), GetMoveSpeed(entity, 1), GetMoveSpeed(entity, 2)) * SpeedScale();
  // The full view rotation makes forward climb when looking up and descend when looking down. No
  // gravity is added, so the hero hangs still without keys.
  d = ViewRotate(d) * GetGameClock()->frameDelta;
  direct = false;
  return true;
}

bool WaterMove(CEntity* entity, Vec3& d, bool& jump, bool& crouch, bool& direct) {
  const CMoverAb* m = MoverOf(entity);
  if (!entity || !entity->player || !m || !m->waterZone) return false;
  // Water has one speed, stored under the forward axis, and it serves all directions.
  const float s = GetMoveSpeed(entity, 0);
  d = ViewRotate(KeyDisplacement(s, s, s) * SpeedScale());
  // Deep water lifts at half the swimming speed: a speed of 2 gives 1 m/s upwards without keys.
  // Swimming downwards cancels the lift, and at a depth under 20 upward motion is cut off, so the
  // hero stays at the surface.
  float buoyancy = m->waterDepth > 20 ? s / 2 : 0;
  if (d.y < 0) buoyancy = 0;
  if (m->waterDepth < 20 && d.y > 0) d.y = 0;
  d.y += buoyancy;
  d = d * GetGameClock()->frameDelta;
  return true;
}

bool AttachedMove(CEntity* entity, Vec3& d, bool& jump, bool& crouch, bool& direct) {
  const CMoverAb* m = MoverOf(entity);
  if (!entity || !entity->player || !m || !m->attachedShape || !m->controller) return false;
  const NxMat34 pose = m->attachedShape->getGlobalPose();
  // The anchor is in the shape's own coordinates, so the hero follows it when the shape moves or
  // turns.
  const NxVec3 target = pose.M * NxVec3(m->anchor.x, m->anchor.y, m->anchor.z) + pose.t;
  const NxExtendedVec3& c = m->controller->getPosition();
  // This is the whole way from the capsule to the anchor, not a speed times a time, so it has to
  // be applied directly.
  d = Vec3(float(target.x - c.x), float(target.y - c.y), float(target.z - c.z));
  direct = true;
  crouch = Down(4);
  jump = false;
  return true;
}

// ---- the mover --------------------------------------------------------------

CMoverAb::~CMoverAb() { ReleaseController(); }

const CRpgAb* CMoverAb::Rpg() const { return entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr; }

void CMoverAb::Disable() {
  enabled = false;
  ReleaseController();
}

void CMoverAb::Enable() {
  enabled = true;
  // The new capsule starts at the person's current position, as the old one was released by
  // Disable.
  if (!controller) CreateController();
}

void CMoverAb::CreateController() {
  const CRpgAb* rpg = Rpg();
  Person* p = GetPers();
  if (!rpg || !p || controller) return;
  const bool player = entity->player;
  // The callback and triggers are set before the physics check, so they are in place even when no
  // controller can be made.
  moveCallback = player ? PlayerMoveCallback : NpcMoveCallback;
  EnterMoverTriggers(player);
  Physics* physics = g_Physics;
  if (!physics || !physics->m_scene || !physics->m_controllers.manager) return;
  const float radius = RpgValue(rpg, "CC_CapRadius"), height = RpgValue(rpg, "CC_CapHeight");
  const float skin = RpgValue(rpg, "CC_SkinWidth");
  NxCapsuleControllerDesc desc;
  // The capsule's height counts only the part between its round ends, so the centre lies half of
  // it plus radius and skin above the feet: 1.2, 0.3 and 0.1 give 1.0 m.
  centreHeight = height / 2 + skin + radius;
  desc.position = NxExtendedVec3(double(p->position.x) * 0.01, double(p->position.y) * 0.01 + centreHeight,
                                 double(p->position.z) * 0.01);
  desc.upDirection = NX_Y;
  // The controller expects the cosine of the steepest slope it may climb: 45 degrees becomes
  // 0.707.
  desc.slopeLimit = std::cos(RpgValue(rpg, "CC_SlopeLimit") * 0.017453292f);
  desc.skinWidth = skin;
  desc.stepOffset = RpgValue(rpg, "CC_StepOffset");
  desc.callback = MoverHitReportInstance;
  desc.interactionFlag = NXIF_INTERACTION_USE_FILTER;
  desc.userData = nullptr;
  desc.radius = radius;
  desc.height = height;
  controller = physics->m_controllers.manager->createController(physics->m_scene, desc);
  if (!controller) {
    LOG_MSG(3, "Entity [" + std::to_string(entity->GetPersIndex()) + "]: its character controller could not be made");
    return;
  }
  NxActor* actor = controller->getActor();
  SetActorShapesGroup(actor, PSG_PERSON);
  // EntityOfActor relies on this pointer together with the group set below; without both, hits on
  // the capsule find no entity.
  actor->userData = entity;
  actor->setGroup(PAG_CONTROLLER);
  savedHeight = height;
  // The player's capsule is the hero's from now on (bullets, blasts, carry);
  // it never stays stuck inside the level.
  if (player) {
    CallService(g_App.hero.setHeroMoverCapsule, *physics, controller, skin);
    controller->setPushOut(true);
  }
  LOG_MSG(2,
          "Mover of entity [" + std::to_string(entity->GetPersIndex()) + "] " + entity->name + " started at (" +
              std::to_string(int(p->position.x)) + ", " + std::to_string(int(p->position.y)) + ", " +
              std::to_string(int(p->position.z)) + ")",
          LogSource::Hidden);
}

void CMoverAb::ReleaseController() {
  // The hero's side gives up the capsule before the manager releases it, so that it is not left
  // with a dead controller.
  if (controller && g_Physics && entity && entity->player) CallService(g_App.hero.setHeroMoverCapsule, *g_Physics, nullptr, 0);
  if (controller && g_Physics && g_Physics->m_controllers.manager)
    g_Physics->m_controllers.manager->releaseController(*controller);
  controller = nullptr;
}

bool CMoverAb::Feet(Vec3* feet) const {
  const NxCapsuleController* c = Capsule();
  if (!c) return false;
  const NxExtendedVec3& at = c->getPosition();
  const float skin = RpgValue(Rpg(), "CC_SkinWidth");
  // Uses the present height, not centreHeight, so the feet are right for a crouched capsule too.
  const double centre = c->getHeight() / 2 + skin + c->getRadius();
  *feet = Vec3(float(at.x * 100.0), float((at.y - centre) * 100.0), float(at.z * 100.0));
  return true;
}

void CMoverAb::SetPosition(const Vec3& feet) {
  if (!controller) {
    if (Person* p = GetPers()) p->position = feet;
    return;
  }
  const float centre = Rpg() ? centreHeight : 0.2f;
  controller->setPosition(
      NxExtendedVec3(double(feet.x) * 0.01, double(feet.y) * 0.01 + centre, double(feet.z) * 0.01));
  // Marks the capsule as moved by hand, so the next landing causes no fall damage.
  placed = true;
  // Publishes the new place at once; otherwise the person's position would lag until the next
  // regular post-update.
  if (CAbility* post = entity->GetAbility(SLOT_MOVER_POST_UPDATE)) post->Update();
}

void CMoverAb::AddPush(const Vec3& velocity) {
  if (!entity || !entity->player) return;
  // Pushes add up, and each new one restarts the half second for the whole sum. A single push of 4
  // m/s carries the hero about 2 m.
  pushVelocity = pushVelocity + velocity;
  pushTimeLeft = 0.5f;
}

void CMoverAb::UsePlayerControls() {
  if (entity && entity->player) moveCallback = PlayerMoveCallback;
}

float CMoverAb::GetCrouchRatio() const {
  const NxCapsuleController* c = Capsule();
  const float full = RpgValue(Rpg(), "CC_CapHeight");
  // Stance 0 is fully crouched, 1 fully upright and 2 in between. A full crouch counts as 0
  // although the capsule still has height; without a capsule the ratio is 1.
  if (stance == 1 || !c || full <= 0) return 1.0f;
  if (stance == 0) return 0.0f;
  return c->getHeight() / full;
}

bool CMoverAb::IsCapsuleBlocked(const NxVec3& centre, float height, float radius) const {
  if (!g_Physics || !g_Physics->m_scene) return false;
  NxCapsule capsule;
  capsule.p0 = centre - NxVec3(0, height / 2, 0);
  capsule.p1 = centre + NxVec3(0, height / 2, 0);
  capsule.radius = radius;
  // The capsule's own collision is off only during the query and must come back on every path, or
  // the entity would stop colliding.
  if (controller) controller->setCollision(false);
  // The mask 7 limits the test to collision groups 0, 1 and 2, and only static shapes can block.
  const NxU32 n = g_Physics->m_scene->overlapCapsuleShapes(capsule, NX_STATIC_SHAPES, 0, nullptr, nullptr, 7u);
  if (controller) controller->setCollision(true);
  return n != 0;
}

void CMoverAb::UpdateCrouch(bool crouch) {
  NxCapsuleController* c = Capsule();
  const CRpgAb* rpg = Rpg();
  if (!c || !rpg) return;
  const float h = c->getHeight(), r = c->getRadius();
  const NxExtendedVec3& e = c->getPosition();
  const NxVec3 p(float(e.x), float(e.y), float(e.z));
  savedPosition = Vec3(p.x, p.y, p.z);
  savedHeight = h;
  const float full = RpgValue(rpg, "CC_CapHeight"), low = RpgValue(rpg, "PL_ResizeHeight");
  const float dt = GetGameClock()->frameDelta;
  float step = kCrouchRate * dt, height;
  NxVec3 next = p;
  int newStance = 2;
  if (crouch && stance != 0) {
    // The last step is shortened to end exactly at the low height: at 0.62 with a low of 0.6, a
    // step of 0.03 becomes 0.02 and the crouch is complete.
    if (h - step < low) step = h - low, newStance = 0;
    height = h - step;
    // The centre moves by half the change in height, which keeps the feet where they are.
    next.y -= step / 2;
  } else if (!crouch && stance != 1) {
    // Rising begins only if the full capsule would fit, so the hero does not stop halfway under a
    // low ceiling. From 0.6 to a full height of 1.2, the test centre lies 0.3 higher.
    if (IsCapsuleBlocked(NxVec3(p.x, p.y + (full - h) / 2, p.z), full, r)) return;
    if (step >= full - h) step = full - h, newStance = 1;
    height = h + step;
    next.y += step / 2;
  } else {
    return;
  }
  // A blocked step changes neither size nor stance, so the next update simply tries again.
  if (IsCapsuleBlocked(next, height, r)) return;
  c->setPosition(NxExtendedVec3(next.x, next.y, next.z));
  c->setHeight(height);
  placed = true;
  savedPosition = Vec3(next.x, next.y, next.z);
  savedHeight = height;
  stance = newStance;
}

void CMoverAb::ApplyPlatformCarry() {
  const Vec3 d = platformCarry;
  // Taken and cleared before the checks, so a step without a controller is dropped and does not
  // pile up for later.
  platformCarry = Vec3(0, 0, 0);
  if (!controller || !entity || (d.x == 0 && d.y == 0 && d.z == 0)) return;
  const NxExtendedVec3& at = controller->getPosition();
  controller->setPosition(NxExtendedVec3(at.x + d.x, at.y + d.y, at.z + d.z));
  if (CAbility* post = entity->GetAbility(SLOT_MOVER_POST_UPDATE)) post->Update();
}

void CMoverAb::Update() {
  // A platform's step is taken after the move, whatever the move did.
  struct CarryAtEnd {
    CMoverAb* self;
    ~CarryAtEnd() { self->ApplyPlatformCarry(); }
  } carryAtEnd{this};
  // An ability of the hero switched on or off since the last step: the
  // player's jump ends (a new one may start from the air).
  if (HeroJumpResetRequest && entity && entity->player) {
    HeroJumpResetRequest = 0;
    ResetJump();
  }
  if (!armed) {
    armed = enabled;
    return;
  }
  pushesThisFrame = 0;
  const CRpgAb* rpg = Rpg();
  if (!enabled || !controller || !rpg || held) return;
  if (entity->manager && entity->manager->GetPlayer()) {
    const Person* hero = entity->manager->GetPlayer()->GetPers();
    const Person* self = GetPers();
    // Entities farther from the player than AiDebugDistance in metres do not move; a value of 50
    // compares with 5000 cm.
    if (hero && self && Vec3(hero->position).Distance(self->position) > double(AiDebugDistance) * 100.0) return;
  }

  Vec3 d(0, 0, 0);
  bool jumpRequest = false, crouchRequest = false, direct = false, moves = false;
  // Being attached wins over a ladder, and a ladder over water.
  if (!inWater && !onLadder && !attached) {
    if (moveCallback) moves = moveCallback(entity, d, jumpRequest, crouchRequest, direct);
  } else if (onLadder && !attached) {
    moves = LadderMove(entity, d, jumpRequest, crouchRequest, direct);
  } else if (inWater && !attached) {
    crouchRequest = false;
    waterFrame = true;
    moves = WaterMove(entity, d, jumpRequest, crouchRequest, direct);
  } else {
    moves = AttachedMove(entity, d, jumpRequest, crouchRequest, direct);
  }
  if (!moves) return;
  const bool slow = SlowTime();
  if (jumpRequest && !waterFrame) jump.Start(RpgValue(rpg, slow ? "PL_JumpVelocitySlowMode" : "PL_JumpVelocity"));
  // Reached only when a source gave a move. If WaterMove gave none, the flag stays set and still
  // holds back a jump in the next step that moves.
  waterFrame = false;
  // Must come before the move, so that the controller collides with its new height.
  UpdateCrouch(crouchRequest);

  if (direct) {
    const NxExtendedVec3& at = controller->getPosition();
    // A direct placement skips collision, and outside displacement collected so far is dropped
    // with it.
    controller->setPosition(NxExtendedVec3(at.x + d.x, at.y + d.y, at.z + d.z));
    placed = true;
    externalDisplacement = Vec3(0, 0, 0);
  } else {
    const NxU32 groups =
        entity->player && (!g_App.vehicles.currentVehicle || g_App.vehicles.currentVehicle() < 0)
            ? kMoverActiveGroupsOnFoot
            : kMoverActiveGroups;
    const float dt = MoveFrameTime();
    d.y += jump.Step(dt, RpgValue(rpg, slow ? "PL_JumpGravitySlowMode" : "PL_JumpGravity"));
    d = d + externalDisplacement;
    if (carriedByObject) {
      // On a carrying object the entity's own walking is replaced by the object's step.
      d = externalDisplacement;
      d.y += jump.Step(dt, RpgValue(rpg, slow ? "PL_JumpGravitySlowMode" : "PL_JumpGravity"));
      carriedByObject = false;
    }
    // Recorded before the push is added, so it holds no push.
    lastHorizontal = Vec3(d.x, 0, d.z);
    if (pushTimeLeft > 0) {
      pushTimeLeft -= dt;
      d = d + pushVelocity * dt;
    } else {
      pushTimeLeft = 0;
      pushVelocity = Vec3(0, 0, 0);
    }
    // The controller actor's vertical speed comes from its last move.
    const float v = lastFallSpeed;
    const double before = controller->getPosition().y;
    NxU32 flags = 0;
    riddenShape = nullptr;
    // What the hit report adds during the move (a ridden shape's step) is
    // for the next update.
    externalDisplacement = Vec3(0, 0, 0);
    // The last argument is the sharpness; at 1 the filtered position follows the real one without
    // smoothing.
    controller->move(NxVec3(d.x, d.y, d.z), groups, 0.000001f, flags, 1.0f);
    if (g_Physics) ++g_Physics->m_charMoveCount;
    grounded = (flags & NXCC_COLLISION_DOWN) != 0;
    // A move that ends on the ground leaves the capsule at rest: the next
    // landing test does not count the end of this fall a second time.
    lastFallSpeed = !grounded && dt > 0 ? float((controller->getPosition().y - before) / dt) : 0.0f;
    if (grounded) {
      jump.active = false;
      const float limit = RpgValue(rpg, "PH_FallDamageVelocity");
      // Falling speeds are negative: with a limit of -12, landing at -15 does (-12 + 15) * 10 = 30
      // damage.
      if (!placed && v < limit) {
        // The entity that fell takes the damage.
        PostDamageTo(entity, (limit - v) * 10.0f);
      }
      // Cleared only on landing, so a capsule set down in the air is spared damage for that whole
      // fall.
      placed = false;
    }
  }
}

// ---- post-update ----------------------------------------------------------

void CMoverPostUpdateAb::Update() {
  if (!armed) {
    armed = enabled;
    return;
  }
  const CMoverAb* m = MoverOf(entity);
  const NxCapsuleController* c = m ? m->Capsule() : nullptr;
  if (!enabled || !c) return;
  const NxExtendedVec3& P = c->getFilteredPosition();
  const float s = RpgValue(m->Rpg(), "CC_SkinWidth"), o = RpgValue(m->Rpg(), "CC_HeightOverSurface");
  // Worked out from the current height, so a crouch lowers the centre without moving the reported
  // feet.
  const double centre = c->getHeight() / 2 + s + c->getRadius();
  const Vec3 feet(float(P.x * 100.0), float((P.y - centre) * 100.0), float(P.z * 100.0));
  if (entity->player) {
    g_Hero.position = D3DXVECTOR3(feet.x, feet.y, feet.z);
    // The hero's box follows the capsule (a crouch lowers its top).
    const float w = (s + c->getRadius()) * 100.0f;
    g_Hero.boxMin = D3DXVECTOR3(-w, 0, -w);
    // Radius 0.3, skin 0.1 and height 1.2 give w = 40 and a top of 2 * 40 + 120 = 200 cm above the
    // feet.
    g_Hero.boxMax = D3DXVECTOR3(w, 2 * w + c->getHeight() * 100.0f, w);
    if (Person* p = GetPers()) {
      p->boxMin = Vec3(g_Hero.boxMin);
      p->boxMax = Vec3(g_Hero.boxMax);
    }
  } else if (Person* p = GetPers()) {
    // Other persons are raised by CC_HeightOverSurface; the hero's position above is not.
    p->position = Vec3(feet.x, feet.y + o * 100.0f, feet.z);
  }
}

Vec3 CMoverPostUpdateAb::GetControllerPosition() const {
  const CMoverAb* m = MoverOf(entity);
  const NxCapsuleController* c = m ? m->Capsule() : nullptr;
  if (!c) return Vec3(0, 0, 0);
  const NxExtendedVec3& P = c->getFilteredPosition();
  // This point lies above the capsule's centre by half of height plus radius: 1.2 and 0.3 put it
  // 0.75 m higher. Without a capsule the result is the origin.
  return Vec3(float(P.x), float(P.y + (c->getHeight() + c->getRadius()) / 2), float(P.z)) * 100.0f;
}

Vec3 CMoverPostUpdateAb::GetFootPosition() const {
  const CMoverAb* m = MoverOf(entity);
  const NxCapsuleController* c = m ? m->Capsule() : nullptr;
  if (!c) return Vec3(0, 0, 0);
  const NxExtendedVec3& P = c->getFilteredPosition();
  const float s = RpgValue(m->Rpg(), "CC_SkinWidth");
  // The same feet as in Update, in centimetres but without CC_HeightOverSurface, so for other
  // persons it can differ from their stored position.
  return Vec3(float(P.x), float(P.y - c->getHeight() / 2 - c->getRadius() - s), float(P.z)) * 100.0f;
}
