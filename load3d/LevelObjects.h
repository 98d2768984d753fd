#pragma once
// Static model instances of a level map ("level objects"): their set-up after
// the map file has been read, the collision data in world space, the cells
// they belong to, levels of detail, the per-view visibility test and their
// drawing, the script switch, and the level-building tools' operations on the
// same records.
#include <cstdint>
#include <map>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "load3d/LevelMap.h"

struct Model;

// Corner indices of the six faces of a collider box (4 per face). Corners are
// numbered with bit 2 for +x, bit 1 for +y, bit 0 for +z.
extern uint16_t LevelObjectBoxFaces[24];

// Console variable "drawstatic" (draw the level objects), on at start. Their
// levels of detail follow the persons' "lod" switch (persons/ProcessPersons.h).
extern uint8_t DrawStatic;
void RegisterLevelObjectConsoleVars();

// The view being drawn, as the world view sets it before its level draws.
// The camera position, the view distance and the fog distances are the
// renderer's pass context (Render/ShaderTables.h).
struct LevelViewState {
  uint8_t depthPass = 0;       // the deferred renderer's depth pass
  uint8_t reflectionPass = 0;  // a reflection view
  float frameStep = 1;         // this frame's step in 1/30 s
  uint8_t toonShading = 0;
  IDirect3DBaseTexture9* hdrGlowTexture = nullptr;
  IDirect3DTexture9* mipTestTexture = nullptr;
  // The frame's visible-geometry box, grown by every object drawn outside the
  // depth pass; empty while min > max.
  D3DXVECTOR3 visibleMin{1e9f, 1e9f, 1e9f}, visibleMax{-1e9f, -1e9f, -1e9f};
  // Frame statistics.
  uint32_t drawnObjects = 0, drawnVertices = 0, drawnTriangles = 0;
  // The map the last object drawn belongs to.
  LevelMap* lastMap = nullptr;
  // Skin matrix of each animated one-bone model for the current draw call.
  std::map<int32_t, D3DXMATRIX> animatedPoses;
};
extern LevelViewState g_LevelView;

// Per-object set-up after LoadMap has read the objects: collision mesh or
// collider boxes in world space and the object's bounds, then the cells and
// the levels of detail.
void InitStaticMesh(LevelMap& map);
// World-space vertices and triangle planes of every object with a model.
void BuildStaticMeshesTransform2(LevelMap& map);
// Frees every buffer and array of the map's objects, then the array.
void ReleaseLevelObjects(LevelMap& map);
// Gives each object the first cell (smallest cells first) whose box overlaps
// its bounds, else the nearest; grows the cells to hold their objects.
void AssignLevelObjectCells(LevelMap& map);

// The skin matrices of a model in its fixed pose (first animation keys), one
// per bone.
void FixedPoseSkinMatrices(const Model& model, std::vector<D3DXMATRIX>& skin);

// The skin matrices of a model at an animation frame: key positions
// interpolated linearly and rotations by slerp between the keys around it.
void AnimatedSkinMatrices(const Model& model, float frame, std::vector<D3DXMATRIX>& skin);

// Size culling: whether an object of this radius is hidden at distance d.
bool LevelObjectSizeCulled(float radius, float distance);
// The level of detail for q = distance / the model's detail distance.
uint32_t LevelObjectDetailLevel(float q, uint32_t count);
// Whether an object at this distance counts as parallax-capable.
bool LevelObjectParallaxRange(float distance);

// The per-view visibility flags (run by RenderLevelObjects).
void UpdateLevelObjectVisibility(LevelMap& map);
// Draws the map's level objects into the current view.
void RenderLevelObjects(LevelMap& map);
// The shader set-up of one opaque object's draw.
void SetLevelObjectShaders(LevelObject& object, bool parallaxCapable);
// Releases the shaders the object passes loaded from "vshader" and "pshaders".
void ReleaseLevelObjectShaders();

// Script function: sets the enabled flag of main-map object `index` to the low
// byte of `value`. Returns the index, or -1 when it is negative or not below
// the count (nothing changes then).
int32_t StaticMeshEnable(int32_t index, int32_t value);

// Level-building tools.
// World vertex positions and normals of every object (radiosity).
void BuildLevelObjectVertices(LevelMap& map);
// World positions and normals, the vertex count, 8 empty light slots with
// their per-vertex arrays and the bounds of every object of a tool list.
void BuildLevelObjectBounds(std::vector<LevelObject>& objects);
// Whether the segment from start to end hits any object triangle closer than
// the segment's length (objects set up by BuildLevelObjectBounds).
bool RayVsLevelObject(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const std::vector<LevelObject>& objects);
// The index of the model vertex nearest to `point` (the first on ties), -1
// for a model without vertices.
int32_t FindNearestModelVertex(const Model& model, const D3DXVECTOR3& point);
