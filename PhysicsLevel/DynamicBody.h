#pragma once
// Game dynamic bodies: the game-side owner of one actor, linked to a placed
// model, a placed item, a crack piece or a thrown object through its
// GameObject (the actor's user data). Every frame a body copies its actor's
// pose back into its owner (or draws its model there), carries the placed
// model's lights along, applies a pending knock and finishes when its lifetime
// has run out or it fell out of the level. Breakable placed models break into
// crack pieces, spawned a few per update; the jointed placed models of the
// level hang on joints. The code is in kavel_physics_level (DynamicBody.cpp,
// BreakableBody.cpp, LevelJoints.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "Control/EntityMgr.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysXActors.h"
#include "PhysX/RayCast.h"
#include "Platform/D3DXMath.h"

class Physics;
struct CrackPiece;
struct PendingCrackGroup;
struct CollisionBox;
struct AttachedMesh;

// GameObject kinds.
enum GameObjectKind {
  GOK_NONE = 0,
  GOK_NAK_MODEL = 1,  // a placed model
  GOK_TOOL = 2,       // a placed item
  GOK_MOVABLE = 6,    // a placed model flagged movable by the level data
  GOK_MODEL = 7,      // a body made from a model: crack piece, thrown object
};

class GameDynamicBody;

// The record an actor's user data points at. It begins with the header the ray
// queries read (kind, owner index, model index, contact events, colour).
struct GameObject {
  PhysOwnerHeader header;
  D3DXVECTOR3 scale = D3DXVECTOR3(1, 1, 1);
  GameDynamicBody* owner = nullptr;  // not saved
  std::string name;
  uint8_t flag = 0;
  uint32_t values[3] = {0, 0, 0};

  int32_t kind() const { return header.kind; }
  int32_t objIndex() const { return header.objectIndex; }
  int32_t modelIndex() const { return header.modelIndex; }
};

// What a bone-driven shape carries as user data: the collider that made it
// (by slot), its previous global pose and the frame time of its last move, and
// an optional model drawn at the shape.
struct BoneShapeRecord {
  int32_t colliderSlot = -1;
  NxMat34 previousPose;
  float frameTime = 0;
  int32_t drawModel = -1;
  D3DXVECTOR3 offset = D3DXVECTOR3(0, 0, 0), rotation = D3DXVECTOR3(0, 0, 0), scale = D3DXVECTOR3(1, 1, 1);
};

class GameDynamicBody : public DrawableEntity, public SelfRemovableEntity {
 public:
  GameDynamicBody();
  ~GameDynamicBody() override;
  GameDynamicBody(const GameDynamicBody&) = delete;
  GameDynamicBody& operator=(const GameDynamicBody&) = delete;

  // The body of placed model n: shapes from its model's colliders (with
  // buildShapes), dynamic or static, in the physics object's body list.
  bool createNakModelBody(int32_t n, int hardware, bool isStatic, NxActorDesc& desc, bool kinematic, bool buildShapes);
  // A body of the model at a world position (centimetres) and rotation, shapes
  // in the collision group; in no list (the caller adds it).
  bool createModelBody(int32_t modelIndex, const D3DXVECTOR3& scale, const D3DXVECTOR3& position,
                       const D3DXMATRIX& rotation, NxCollisionGroup group, int hardware);
  // The bone-driven shape records of a kinematic placed model's body; whether
  // any shape follows a bone.
  bool attachBoneShapes();
  void bindActor(NxActor* actor);

  void Draw(float dt) override;
  bool IsFinished() override { return !permanent && lifetime < 0; }

  // Asks for the placed model to break at the next physics update.
  void requestBreak(const NxVec3& impulse);
  void setShapesGroup(NxCollisionGroup group);
  // A contact report for this body's dynamic actor (group 2).
  void onContactNotify(NxActor* other, NxContactPair& pair, uint32_t events);

  NxActor* actor() const { return m_actor; }
  GameObject* gameObject() const { return m_gameObject; }

  uint8_t hidden = 0;
  uint8_t permanent = 1;
  float lifetime = 0;
  float startLifetime = 0;
  uint8_t groupSwitchPending = 1;
  uint8_t boneDriven = 0;
  NxMat34 rootPose;
  float bounds[6] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  uint8_t canDamage = 1;
  uint8_t recordFirstTouch = 1;
  NxVec3 breakImpulse = NxVec3(0, 0, 0);

 private:
  void wakeNeighbours();
  void attachLights();
  void moveLights(const NxMat34& pose);

  GameObject* m_gameObject;
  NxActor* m_actor = nullptr;
  // The collider slot each shape of the actor was made from (-1: the collision
  // mesh), in shape order.
  std::vector<int32_t> m_shapeSlots;
  // The placed model's light links in the body's frame (centimetres).
  struct LightLink {
    int32_t light = -1;
    D3DXVECTOR3 offset, direction;
  };
  LightLink m_lights[8];
  int m_lightCount = 0;
};

// A mesh thrown from a hand: a debris body (group 18) of the model at `at`
// (centimetres), upright and unscaled, moving at `velocity` and turning at
// `spin` (physics units), in the game body list, gone after 30 seconds. False
// when the model has no collision shapes or there is no physics.
constexpr float kThrownMeshLifetime = 30.0f;
bool ThrowMeshBody(int32_t modelIndex, const D3DXVECTOR3& at, const D3DXVECTOR3& velocity, const D3DXVECTOR3& spin);

// The lookups of the physics object's body lists.
GameDynamicBody* FindGameDynBody(NxActor* actor);
GameDynamicBody* FindModelBody(int32_t n);
GameDynamicBody* FindToolBody(int32_t item);
// Deletes the body owning the actor; true when one was found.
bool DeleteGameDynBody(NxActor* actor);

// Placed-model functions.
void MarkJointedLevelObjects();
void SyncNakModelFromBody(int32_t n, const NxMat34& pose, const float bounds[6]);
void UpdateBoneDrivenShapes(int32_t n);
void DrawModelAtActorPose(int32_t modelIndex, const D3DXVECTOR3& scale, const NxMat34& pose, const float bounds[6]);
// A placed model's mesh drawn at a bone-driven shape of another placed
// model's body: the shape's record takes the mesh's model, offset, rotation and
// scale, and the physics object keeps the attachment (for the saved game).
// -1 when the mesh's model, the body or the shape is missing; 1 otherwise (a
// shape without a bone-driven record takes nothing and is not kept).
int AttachMeshToActorShape(Physics& physics, const AttachedMesh& attached);

// The physics update's placed-model step: breaks requested breaks (model n
// alone, or every model).
void BreakNakModelIfPending(size_t n);
void UpdateNakModelBreaks();

// Breaking (BreakableBody.cpp).
bool BreakNakModel(int32_t n, bool startEmitter, const NxVec3& impulse);
// Spawns pieces of the group within its budget; the count of pieces made.
int SpawnCrackPieces(PendingCrackGroup& group);

// Level bodies and joints (LevelJoints.cpp).
void CreateLevelDynamicBodies(Physics& physics);
void CreateLevelJoints(Physics& physics);

// The script functions "GetDynamicBodyRootColliderPos" and "SetDynamicCanDamage".
D3DXVECTOR3 GetDynamicBodyRootColliderPos(int32_t n);
void SetDynamicCanDamage(int32_t n, bool value);

// Sets the physicsLevel entries of the bodies, breaking and joints.
void WireDynamicBodies();
