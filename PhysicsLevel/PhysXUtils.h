#pragma once
// Collision shapes from model data: a model's colliders and collision mesh into
// shape descriptors, mesh cooking, and the static actors of the level objects.
// Everything works in the game's one physics object (g_Physics).
#include <cstdint>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

// Appends the model's shapes (collision mesh first, then colliders 0..62) to
// the descriptor, scaled per axis; every appended descriptor is kept by the
// physics object. The result is the filled descriptor's validity; false for
// index -1 or when a cooked mesh makes an invalid shape. With `slots`, the
// collider slot of every appended shape (-1 for the collision mesh) is appended
// to it in the same order.
bool CreateShapeDescsFromColliders(int32_t modelIndex, const D3DXVECTOR3& scale, NxActorDesc& desc,
                                   std::vector<int32_t>* slots = nullptr);

// Cooks the mesh of a model into a convex or triangle-mesh shape descriptor
// (its meshData). A triangle mesh's buffer stays with the level physics.
bool CookColliderMesh(int32_t meshIndex, const D3DXVECTOR3& scale, NxShapeDesc& desc, bool convex);

// Makes the static actor of main-map level object `index` ("StaticType0" for
// name selector 0, else "StaticType1"; shape group 1, actor group 7, user data
// the level object). With buildShapes the shapes come from the object's model
// and world matrix; without, the descriptor is used as the caller left it.
bool CreateLevelObjectActor(int32_t index, int nameSelector, NxActorDesc& desc, bool buildShapes);

// The owner lookup of ray hits on level objects (index, main-texture colour).
bool LevelObjectRayOwner(void* userData, uint32_t* index, uint32_t* colour);
