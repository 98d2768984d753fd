#pragma once
// Small operations on actors that every physics user shares: matrix axes,
// collision groups and shape flags on all shapes, continuous-collision
// skeletons, copying an actor, its world bounds and joints made in the scene.
// World units (centimetres) outside, metres inside the SDK.
#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

// The rotation of a D3DX matrix's upper 3x3 as the SDK takes it (transposed).
NxMat33 MatrixToNxMat33(const D3DXMATRIX& in);
// Lengths of the first three rows (the per-axis scale of a world matrix).
void GetMatrixAxisScales(const D3DXMATRIX& m, D3DXVECTOR3& out);
// Normalises the first three rows in place (a zero row stays zero).
void NormalizeMatrixAxes(D3DXMATRIX& m);

// Sets the collision group on every shape, last shape first.
void SetActorShapesGroup(NxActor* actor, NxCollisionGroup group);
// Sets a shape flag on every shape (index -1, last first) or on one shape; an
// index at or past the shape count changes nothing.
void SetActorShapeFlag(NxActor* actor, NxShapeFlag flag, bool value, int shapeIndex = -1);

// A copy of the actor's shapes in its scene at the origin: mode 0 keeps a
// dynamic source dynamic, mode 1 makes a dynamic copy kinematic, any other mode
// makes a static copy. Null for a null actor or when the scene refuses.
NxActor* DuplicateActor(NxActor* actor, int mode);

// A box skeleton of a twentieth of the actor's half extents; null for a null
// actor or one without shapes.
NxCCDSkeleton* CreateActorCCDSkeleton(NxActor* actor);
void SetActorCCDSkeleton(NxActor* actor, NxCCDSkeleton* skeleton);

// Minimum x, y, z then maximum x, y, z of the actor's shapes, world units. An
// actor without shapes gives the inverted box (+max, -max) times 100.
void GetActorWorldBounds(NxActor* actor, float out[6]);
// The same with the actor's global pose already read.
void GetActorWorldBounds(NxActor* actor, const NxMat34& pose, float out[6]);

// Joints of kinds 0, 1 and 2 are created in the game's scene; null otherwise.
NxJoint* CreateSceneJoint(int kind, const NxJointDesc* desc);

// Impact damage of a body's contact with a person part at targetPosition
// (metres): 0 for a static or kinematic body and while the body closes at
// 0.1 m/s or less, else its kinetic energy x 0.05 when that reaches 1.
float BodyImpactDamage(NxActor& body, NxContactPair& pair, const NxVec3& targetPosition);
