#pragma once
// The mover (slot 3) moves an entity's person through a capsule character
// controller: each update gathers the frame's displacement from a movement
// source (the player's keys, the root motion of an AI person's animation, a
// ladder, water, or an object the player rides), adds gravity, the jump, pushes
// and what zones and moving objects left for it, and moves the controller with
// collision or places it. It crouches the player by resizing the capsule and
// turns hard landings into damage. The post-update (slot 4) copies the
// controller back into the person record after the physics step.
//
// The controller takes metres and keeps its capsule centre; persons are in
// world units at their feet. The centre lies capsule height / 2 + skin width +
// radius (metres) above the feet.
#include "Entity/Entity.h"
#include "Misc/Vec3.h"
#include "PhysX/Nx/NxController.h"

class CRpgAb;
struct DamageDesc;
struct PropertyZone;

// The jump of a mover: start velocity (m/s), elapsed time (s), active.
struct Jump {
  float velocity = 0;
  float elapsed = 0;
  bool active = false;
  // Plays the main hero's jump sound and starts, unless one is running.
  void Start(float startVelocity);
  // The jump's vertical displacement for a step of `dt` with jump gravity `g`
  // (0 while not active): the jump's speed (velocity + g t) t integrated over
  // the step, whatever its length; it makes up for the scene gravity the
  // displacement already holds.
  float Step(float dt, float g);
};

class CMoverAb;
// A movement source: the frame's whole displacement (metres, already times the
// frame time), jump, crouch and direct-placement requests; false: no movement.
typedef bool (*MoveCallback)(CEntity* entity, Vec3& displacement, bool& jump, bool& crouch, bool& direct);

// The player's keys: the hero's ability set's movement hook (the service
// heroMoveHook: flash speed, the hero's own time in slow motion) while the set
// exists, else the player's own rules below.
bool PlayerMoveCallback(CEntity* entity, Vec3& displacement, bool& jump, bool& crouch, bool& direct);
// The ability set's movement hook alone: false for a non-player or while the
// hero has no ability set.
bool HeroAbilityMove(CEntity* entity, Vec3& displacement, bool& jump, bool& crouch, bool& direct);
bool NpcMoveCallback(CEntity* entity, Vec3& displacement, bool& jump, bool& crouch, bool& direct);
bool LadderMove(CEntity* entity, Vec3& displacement, bool& jump, bool& crouch, bool& direct);
bool WaterMove(CEntity* entity, Vec3& displacement, bool& jump, bool& crouch, bool& direct);
bool AttachedMove(CEntity* entity, Vec3& displacement, bool& jump, bool& crouch, bool& direct);

// The speed of the current movement mode on an axis (0 forward, 1 backward, 2
// sideways): ladder, water, crouched, running, sneaking, walking; slow time over
// all. 0 without entity, parameters or mover.
float GetMoveSpeed(CEntity* entity, int axis);
// The mode GetMoveSpeed reads: 0 crouched, 1 walking, 2 running, 3 sneaking, 4
// ladder, 5 slow time, 6 water.
int MoveSpeedMode(CEntity* entity);

// The hero's ability set exists and its flash speed (ability 1) is on.
bool HeroFlashSpeedOn();

// The shape groups a collision move meets: terrain, static, dynamic, mover,
// person, vehicle and group 24; the player on foot leaves out the vehicles.
constexpr NxU32 kMoverActiveGroups = 0x1008187u;
constexpr NxU32 kMoverActiveGroupsOnFoot = 0x1000187u;

class CMoverAb : public CAbility {
 public:
  CMoverAb() : CAbility("CMoverAb") {}
  ~CMoverAb() override;

  void Update() override;
  void Disable() override;
  void Enable() override;

  // Builds the capsule at the person's position when the entity has its
  // parameters, and chooses the movement source; enters the zone handlers.
  void CreateController();
  void ReleaseController();
  // Puts the feet at `feet` (world units) without collision.
  void SetPosition(const Vec3& feet);
  void ResetJump() { jump.active = false; }
  // The player only: a push of `velocity` (m/s) for half a second.
  void AddPush(const Vec3& velocity);
  void UsePlayerControls();
  // 1 standing, 0 fully crouched, else the height over "CC_CapHeight".
  float GetCrouchRatio() const;
  // One crouch step towards crouching (`crouch`) or standing.
  void UpdateCrouch(bool crouch);
  // A capsule of `height` and `radius` centred at `centre` (metres) touches the
  // static shapes of the terrain, static and dynamic groups.
  bool IsCapsuleBlocked(const NxVec3& centre, float height, float radius) const;

  // Zone modes (their triggers call these).
  void SetLadderMode(int status, PropertyZone* zone);
  void SetWaterMode(int status, PropertyZone* zone, float depth);
  bool IsOnLadder() const { return onLadder && !attached; }
  bool IsInWater() const { return inWater && !attached; }
  bool AttachToShape(NxActor* actor, int shapeIndex, int objectIndex, const Vec3& anchor);
  // As AttachToShape, the anchor being the capsule centre where it is now, in
  // the shape's frame (false without a controller).
  bool AttachAtCurrentPosition(NxActor* actor, int shapeIndex, int objectIndex);
  void Detach();
  // The destroyed body's actor: the ride on it ends (true when riding anything).
  bool DetachIfActor(NxActor* actor);
  // The player running into `other` with the flash-speed ability on in a
  // multiplayer game: a heavy blow when they are of other groups and he moves
  // towards it; lifts `d` (this centre to the other's) for the shove that follows.
  void RamDamage(CEntity* player, CEntity* other, Vec3& d);

  NxCapsuleController* Capsule() const { return static_cast<NxCapsuleController*>(controller); }
  const CRpgAb* Rpg() const;
  // The feet (world units) of the controller; false without one.
  bool Feet(Vec3* feet) const;

  Vec3 lastHorizontal{0, 0, 0};
  bool waterFrame = false;
  MoveCallback moveCallback = nullptr;
  bool armed = false;
  NxController* controller = nullptr;
  int pushesThisFrame = 0;
  float centreHeight = 0;
  Jump jump;
  int stance = 1;  // 0 crouched, 1 standing, 2 in between
  Vec3 pushVelocity{0, 0, 0};
  float pushTimeLeft = 0;
  Vec3 externalDisplacement{0, 0, 0};
  bool carriedByObject = false;
  // A moving platform's step under the person (metres): the capsule is put
  // that much further after its own move, without collision, so that it
  // keeps its place on the deck the platform's body takes in the same step.
  Vec3 platformCarry{0, 0, 0};
  void ApplyPlatformCarry();
  // Zone modes.
  int waterStatus = 0;
  float waterDepth = 0;
  PropertyZone* waterZone = nullptr;
  int waterZoneIndex = -1;
  bool onLadder = false;
  PropertyZone* ladderZone = nullptr;
  int ladderZoneIndex = -1;
  bool inWater = false;
  bool attached = false;
  NxShape* attachedShape = nullptr;
  int attachedObjectIndex = -1;
  int attachedShapeIndex = -1;
  Vec3 anchor{0, 0, 0};
  bool held = false;  // the hero drives a vehicle
  Vec3 savedPosition{0, 0, 0};
  float savedHeight = 0;
  bool placed = false;
  bool grounded = false;  // the last collision move ended on the ground
  float lastFallSpeed = 0;  // vertical speed (m/s) of the last move, 0 after one that landed
  // The animated shape ridden in the collision move under way: one ride per move.
  const NxShape* riddenShape = nullptr;
};

class CMoverPostUpdateAb : public CAbility {
 public:
  CMoverPostUpdateAb() : CAbility("CMoverPostUpdateAb") {}
  void Update() override;
  // A point high in the capsule (world units); zero when missing.
  Vec3 GetControllerPosition() const;
  // The feet (world units); zero when missing.
  Vec3 GetFootPosition() const;
  bool armed = false;
};

// The hit report of every mover's controller: presses and pushes dynamic
// bodies, rides kinematic shapes, shoves other controllers aside.
class MoverHitReport : public NxUserControllerHitReport {
 public:
  NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override;
  NxControllerAction onControllerHit(const NxControllersHit& hit) override;
};
extern MoverHitReport* const MoverHitReportInstance;

// The zone handlers of the physics object's trigger table.
void LadderZoneTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status);
void WaterZoneTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status);
void PushZoneTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status);
void DamageZoneTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status);
// A moving level object's trigger shape carries the controller along its step.
void MovingPlatformTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status);
// Enters the handlers (ladder and water only for the player's mover).
void EnterMoverTriggers(bool player);

// The mover of the entity in an actor's user data (controllers carry their entity).
CMoverAb* MoverOfActor(const NxActor* actor);
CEntity* EntityOfActor(const NxActor* actor);
// The parameter of the given name (0 when unknown or without parameters).
float RpgValue(const CRpgAb* rpg, const char* name);
// Posts a damage event of `amount` to `target` (nothing without one); the
// other fields of the description keep their defaults unless `kind` is given.
void PostDamageTo(CEntity* target, float amount, int kind = -1);
// Posts a damage event of `desc` from `sender` (may be null) to `target`.
void PostDamage(CEntity* target, const DamageDesc& desc, CEntity* sender);
