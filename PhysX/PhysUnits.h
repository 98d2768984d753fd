#pragma once
// Conversions between the engine's world data (centimetres, D3DX row-vector 4x4
// matrices with the translation in the fourth row) and the SDK's (metres,
// column-vector rotations), and small helpers that move actors of placed models.
#include <functional>

#include "Misc/Vec3.h"
#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

void ToPhysXUnits(Vec3& out, const Vec3& in);      // x 0.01
void FromPhysXUnits(Vec3& out, const Vec3& in);    // x 100
void CopyVec3(Vec3& out, const Vec3& in);
NxVec3 ToPhysXUnits(const Vec3& in);
Vec3 FromPhysXUnits(const NxVec3& in);

// Rotation: the transpose of the upper 3x3.
void MatrixToNxMat33(NxMat33& out, const D3DXMATRIX& in);
// Rotation transposed, translation = fourth row x 0.01.
void MatrixToNxMat34(NxMat34& out, const D3DXMATRIX& in);
// The inverse of MatrixToNxMat34: translation x 100, fourth column (0, 0, 0, 1).
void NxMat34ToMatrix(D3DXMATRIX& out, const NxMat34& in);
void NxMat34ToMatrixUnscaled(D3DXMATRIX& out, const NxMat34& in);

// Directions and points between the world and an actor's own frame (its
// global pose), in physics units: a direction turns by the pose's rotation
// (its transpose towards local); a point also moves by the translation.
Vec3 ActorWorldToLocalVec(const NxActor& actor, const Vec3& v);
Vec3 ActorLocalToWorldVec(const NxActor& actor, const Vec3& v);
Vec3 ActorWorldToLocalPos(const NxActor& actor, const Vec3& p);
Vec3 ActorLocalToWorldPos(const NxActor& actor, const Vec3& p);

// What a property zone's static box actor is made from (world units).
struct PropertyZoneBox {
  bool freeByte = false;  // the zone is not in use
  Vec3 size;              // half extents
  float yaw = 0, pitch = 0, roll = 0;
  Vec3 position;
};

// A static actor of n equal boxes for the zone; null for a free zone or when the
// SDK refuses. The caller sets trigger flags, groups and user data.
NxActor* CreatePropertyZoneActor(NxScene& scene, const PropertyZoneBox& zone, int boxCount);

// Drives a placed model's kinematic body to the model's animated pose (world
// units); bodies that are static, dynamic but not kinematic, or locked stay.
// The placed-model side comes through the services `nakModelPhysicsLocked` and
// `nakModelSyncFromBody` (Misc/Services.h).
void SetNakModelActorPosition(int model, const Vec3& position, const D3DXMATRIX& orientation);
