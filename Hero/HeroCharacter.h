#pragma once
// The main hero's character controller: a capsule of the hero's size made with
// the level's physics at the hero's start, moved with collision by the hero's
// movement step (walls, steps, slopes and the level's triangles), shortened
// while the hero crouches, and released with the physics object.
//
// The controller takes metres and keeps its capsule centre; the hero's record
// is in world units (centimetres) at its feet. The feet lie the centre height
// (capsule height / 2 + skin width + radius) below the centre.
#include "Misc/HeroRecords.h"
#include "Platform/D3DXMath.h"

class Physics;
class NxActor;
class NxController;

// The hero's capsule ("CC_*", "PL_ResizeHeight", "PH_PushForce" and
// "PH_PressForce" of the hero's parameters, with their defaults): metres,
// degrees and newtons.
struct HeroCapsuleParams {
  float radius = 0.3f;
  float height = 0.5f;
  float slopeLimit = 45.0f;  // degrees
  float skinWidth = 0.2f;
  float stepOffset = 0.3f;
  float resizeHeight = 0.25f;  // the crouched height
  float pushForce = 500.0f;
  float pressForce = 500.0f;
};
extern HeroCapsuleParams g_HeroCapsule;

// The shape groups the hero's move collides with on foot: terrain, static,
// dynamic, mover, person and group 24.
constexpr unsigned kHeroActiveGroups = 0x1000187u;

// Makes the hero's controller with its feet at `feet` (world units), replacing
// one the physics object already has; null when there is no scene or the
// controller cannot be made (logged).
NxController* CreateHeroController(Physics& physics, const D3DXVECTOR3& feet);
void ReleaseHeroController(Physics& physics);

// The controller's feet in world units (false without a controller).
bool HeroControllerFeet(const Physics& physics, D3DXVECTOR3* feet);
// Puts the controller's feet at `feet` without collision.
void PlaceHeroController(Physics& physics, const D3DXVECTOR3& feet);

// One collision move by `displacement` (world units). `feet` holds the hero's
// position: when the record was moved elsewhere (the level start, no-clip, a
// script) the controller is first put there. It receives the position after
// the move. True when the move ended on the ground.
bool MoveHeroController(Physics& physics, const D3DXVECTOR3& displacement, D3DXVECTOR3* feet);

// One crouch step of `seconds`: the capsule shrinks towards the crouched height
// while `crouch` is set and grows back to full height while it is clear, 1.5 m
// of height per second, its bottom staying where it is; a size that would
// overlap the level is not taken. True while the hero has to stay crouched
// (the crouch is released but there is no room to stand up).
bool HeroControllerCrouch(Physics& physics, bool crouch, float seconds);
// 1 standing, 0 fully crouched, else the height over the full height.
float HeroCrouchRatio(const Physics& physics);

// Where the hero stands (Misc/HeroRecords.h `HeroCapsuleShape`); false: no capsule.
bool HeroCapsuleWhereHeStands(const Physics& physics, HeroCapsuleShape* capsule);

// The player's mover takes the hero over (`mover` with its skin width in
// metres): from now on its capsule is the hero's, and the stand-in controller
// is set aside where it stands (it blocks, pushes and touches nothing). Null
// gives the hero back to the stand-in. A mover released without telling is
// noticed: its capsule is used only while the controller manager holds it.
void SetHeroMoverCapsule(Physics& physics, NxController* mover, float skin);
// The stand-in controller is set aside (a mover carries the hero).
bool HeroStandInSetAside(const Physics& physics);

// Sets the hero group's capsule entries (Misc/Services.h): `moveMainHero` and
// `crouchMainHero` over the game's physics object, and the capsule's making,
// release and queries the physics object, the bullets, blasts and movers ask.
void WireHeroController();
