#pragma once
// Person ragdolls: one ragdoll record per person slot. A person's ragdoll has
// one rigid body per body bone of its model (the bone's ragdoll record: shape,
// offset, sizes, mass, ragdoll parent) and a six-degree-of-freedom joint to
// the body of its ragdoll parent (the model's ".rgd" settings). While the
// person lives its bodies are kinematic and follow the animation; once it
// falls they are dynamic and drive the bones.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Misc/Vec3.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/RayCast.h"
#include "Platform/D3DXMath.h"

constexpr int RAGDOLL_SLOTS = 160;
constexpr int32_t RAGDOLL_BODY_KIND = 9;

// The user data of a ragdoll body's actor: the owner header (kind 9, the person
// as object index, the model), then the body, its damage factor and material.
struct RagdollBodyLink {
  PhysOwnerHeader header;
  int32_t bodyIndex = 0;
  float damageFactor = 1.0f;
  uint8_t material = 0;
  std::string modelName;
};

struct RagdollBody {
  uint8_t created = 0;
  uint8_t shapeKind = 0;
  int32_t modelIndex = -1;
  int32_t boneIndex = -1;
  D3DXVECTOR3 scale{1, 1, 1};
  NxActor* actor = nullptr;
  std::unique_ptr<RagdollBodyLink> link;
};

struct PersonRagdoll {
  uint8_t active = 0;
  uint8_t started = 0;
  uint32_t bodyCount = 0;
  uint32_t jointCount = 0;
  std::vector<RagdollBody> bodies;
  std::vector<NxJoint*> joints;
  int32_t smokeEmitter = 0;
};

extern std::array<PersonRagdoll, RAGDOLL_SLOTS> g_PersonRagdolls;

// A shape for a bone (sizes in metres, raised in place to the least sizes:
// boxes 0.1, capsule radius and height and sphere radius 0.05); null (logged)
// for a zero size, a cylinder or an unknown kind.
NxShapeDesc* CreateRagdollShapeDesc(uint8_t shapeKind, const std::string& modelName, NxVec3& boxSize, float& radius,
                                    float& height);
// Builds the person's ragdoll (replacing an earlier one); bodies kinematic when
// asked.
void CreatePersonRagdoll(int32_t person, bool kinematic);
// Builds the ragdoll and lets its bodies collide; marks the person's ragdoll
// state.
void StartPersonRagdoll(int32_t person);
// Releases the person's ragdoll through the physics object's scene; false when
// it has none.
bool ReleasePersonRagdoll(int32_t person);
// Releases a slot's ragdoll through each object's own scene; the person is not
// touched.
void DelPlayer(int32_t person);
// Level start: every record cleared; persons in use are ready for a ragdoll.
void InitPersonRagdolls();
// Every record released and cleared (the level's teardown).
void ReleasePersonRagdolls();
// The ragdolls' shared build buffer freed (the level's physics teardown); its
// capacity (0 once freed).
void FreeRagdollSharedBuffer();
size_t RagdollSharedBufferCapacity();
// Swaps the ragdoll records of two person slots (a level trigger's action); the
// body links follow the slot they now belong to. False for a bad or equal slot.
bool SwapPersonRagdolls(int32_t a, int32_t b);
// Swaps two person slots with their ragdoll records. -1.
int32_t SwapPersonSlots(int32_t a, int32_t b);

// ---- run-time operations (RagdollRuntime.cpp) ----------------------------------
bool SetPersonRagdollKinematic(int32_t person, bool kinematic);
void WakeUpPersonRagdoll(int32_t person);
void DisablePersonRagdollCollision(int32_t person);
void EnablePersonRagdollCollision(int32_t person);
void AddPersonRagdollImpulse(int32_t person, const Vec3& impulse);
bool AddRagdollBoneImpulse(int32_t person, int32_t bone, int32_t unused, const Vec3& direction, float scale);
// The same push given at a point (world units) of the bone's body: off its
// centre of mass the body also turns.
bool AddRagdollBoneImpulseAt(int32_t person, int32_t bone, const Vec3& point, const Vec3& direction, float scale);
void OffsetPersonRagdoll(int32_t person, const Vec3& offset, bool onlyKinematic);
// Moves the bodies to the bone matrices (world units, one per bone of the
// person's model).
bool SyncRagdollToBones(int32_t person, const D3DXMATRIX* boneMatrices, size_t count, bool onlyKinematic);
bool GetRagdollRootPosition(int32_t person, Vec3& out);
// The body's world matrix of a bone (world units); false, and out unchanged,
// when the bone has no body.
bool GetRagdollBoneMatrix(int32_t person, int32_t bone, D3DXMATRIX& out);
// The person's posed model's bone and skinning matrices from its ragdoll.
void UpdatePersonBonesFromRagdoll(int32_t person);
// Every pending death hit turned into impulses (once per physics update).
void ApplyRagdollHits();
// A game body's contact with a ragdoll part (actor groups 2 and 3): the
// body's impact damage (BodyImpactDamage) goes to the entity of the part's
// person as a damage event of kind 1.
void BodyHitsRagdollPart(NxContactPair& pair);

// ---- the persons' ragdolls over their lives (RagdollDriver.cpp) ------------------
// The person's animated bones in world units: its animation controller keeps
// them about the person's position, while the ragdoll's bodies live in the
// world. False, `out` emptied, before the bones exist.
bool AnimatedWorldBones(int32_t person, std::vector<D3DXMATRIX>& out);
// Puts every body of the person's ragdoll at once where its bone is (world
// units), dynamic or kinematic: no sweep from where the bodies were.
void PlaceRagdollAtBones(int32_t person, const std::vector<D3DXMATRIX>& bones);
// A living person's step: every body of `person`'s ragdoll made kinematic (in
// the kinematic ragdoll group) and moved to its bone of `bonesOf`'s animated
// world bones, in one pass over the bodies, the bones read where the animation
// keeps them. What SetPersonRagdollKinematic(person, true) and then
// SyncRagdollToBones(person, AnimatedWorldBones(bonesOf), true) do; the bodies
// are made kinematic also when the bones do not exist yet. False without a
// usable ragdoll.
bool FollowAnimationKinematic(int32_t person, int32_t bonesOf);
// Once per physics update, for persons placed and spawned: a ready person gets
// its ragdoll started, kinematic, at its animated bones; while it lives the
// bodies follow the animation; once it is dead they turn dynamic from the last
// pose and drive the bones (ragdoll state 2).
void DrivePersonRagdolls();
