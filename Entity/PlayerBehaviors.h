#pragma once
// The player entity's behaviors. They never steer the hero (the key controller
// does): "Player" takes the hero's death request and keeps what the person and
// frame code store in it (the held item, the weapon put away while swimming);
// "TC_Player", the behavior of game mode 4, also runs the use of interactive
// objects through "InteractiveObject", which walks the hero to the object's use
// point, turns him, plays the use motions and runs the object's script.
#include <cstdint>

#include "Entity/Behavior.h"
#include "Entity/Event.h"
#include "Platform/D3DXMath.h"

class CEntity;

// A pose in physics space: rotation rows and translation in metres.
struct PhysicsPose {
  D3DXMATRIX rotation;  // 3 x 3 in the upper left, identity elsewhere
  Vec3 translation{0, 0, 0};
  PhysicsPose() { D3DXMatrixIdentity(&rotation); }
};

// The death step of both player behaviors: the mover post-update, mover,
// perception and brain abilities switched off (each only when present).
void DisablePlayerAbilities(CEntity* entity);

class CPlayerBehavior : public CBehavior {
 public:
  CPlayerBehavior() : CBehavior(BEHAVIOR_PLAYER, "CPlayerBehavior") { interruptible = false; }
  bool Update() override;
  void Activate() override { state = 0; }
  void DebugDraw() override;
  bool OnEvent(CEvent* event) override;

  // The item in the hero's hand: its model and world matrix; the collider's
  // physics pose follows when the model has a usable collider.
  void SetHeldItem(int32_t model, const D3DXMATRIX& world);
  void SetSavedWeapon(int32_t group, int32_t slot) { savedGroup = group, savedSlot = slot; }
  void GetSavedWeapon(int32_t* group, int32_t* slot) const { *group = savedGroup, *slot = savedSlot; }
  void Die();

  int32_t state = 0;  // 0 alive, 1 dead
  D3DXMATRIX heldMatrix;
  PhysicsPose heldPose;
  int32_t heldModel = -1;
  int32_t savedGroup = -1;
  int32_t savedSlot = -1;
};

class CInteractiveObjectBehavior : public CBehavior {
 public:
  enum State : int32_t { Idle = 0, Activated = 1, Approaching = 2, Using = 3, Finishing = 4 };
  CInteractiveObjectBehavior() : CBehavior(BEHAVIOR_INTERACTIVE_OBJECT, "CInteractiveObjectBehavior") {}
  explicit CInteractiveObjectBehavior(const CInteractiveObjectEvent* from);
  bool Update() override;
  void Activate() override { state = Activated; }
  void DebugDraw() override;
  // Restored from a saved game: the mover's hook again once the owner is known.
  void Relink(CEntity* entity) override;

  // This frame's displacement (world units) toward the use point.
  Vec3 MoveStep();

  int32_t state = Idle;
  CInteractiveObjectEvent event;
  uint8_t turned = 0, arrived = 0, started = 0;

 private:
  void TurnStep();
};

// The mover's movement source while a use runs: asks the use behavior of the
// entity's TC-player behavior for its step.
bool InteractiveObjectMoveHook(CEntity* entity, Vec3& displacement, bool& jump, bool& crouch, bool& direct);

class CTC_PlayerBehavior : public CBehavior {
 public:
  enum State : int32_t { Idle = 0, Dead = 1, Using = 2 };
  CTC_PlayerBehavior() : CBehavior(BEHAVIOR_TC_PLAYER, "CTC_PlayerBehavior") { interruptible = false; }
  ~CTC_PlayerBehavior() override { delete use; }
  bool Update() override;
  void Activate() override { state = Idle; }
  void DebugDraw() override;
  bool OnEvent(CEvent* event) override;
  // Restored from a saved game: the use behavior gets the owner as well.
  void Relink(CEntity* entity) override;
  void Die();

  int32_t state = Idle;
  CInteractiveObjectBehavior* use = nullptr;  // owned
};

// The player entity's behavior as the person and frame code reach it: the
// current one, else the default one, when it is a "Player" (null otherwise).
CPlayerBehavior* ActivePlayerBehavior();
// The frame's weapon hook (game mode 2): swimming (water status 2) puts the
// hero's weapon away into (0, 2) and remembers it; out of the water (0 or 3)
// the remembered weapon comes back.
void PlayerWeaponHook();
