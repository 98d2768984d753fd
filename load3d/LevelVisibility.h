#pragma once
// Which polygons of a level map the current view sees: the cells (zones) and
// objects (nodes) of the map are tested against the view and the portal
// volumes, and the visible faces are written into the per-batch buffers the
// level passes draw: the batches' visible-triangle index lists (rebuilt only
// when the view moved) and, every view, the light-layer streams, the caustic
// and reflection sets and the dynamic-light set.
#include <cstdint>

#include "Platform/D3DXMath.h"
#include "load3d/LevelMap.h"

// The corners of all visible face boxes of the last view.
extern D3DXVECTOR3 VisibleLevelBoundsMin, VisibleLevelBoundsMax;
// Batch index buffers locked by the last call (the caller unlocks them).
extern uint32_t LockedLevelBuffers;

struct LevelVisibilityStats {
  uint32_t zones = 0, nodes = 0, lightStreamLocks = 0;
  uint32_t vertices = 0, triangles = 0;
  uint32_t layerVertices = 0, layerTriangles = 0;
};
extern LevelVisibilityStats g_LevelVisibilityStats;

// "DrawWorld": 0 draws no level geometry.
extern int32_t DrawWorld;

// The view's counts before the walk: the special sets and light streams always,
// the visible-triangle counts when `viewMoved`.
void ResetLevelViewCounts(LevelMap& map, bool viewMoved);
// Reads the camera's eye, ViewMoved, "DrawWorld", "deffered" and the dynamic
// lights; leaves every buffer it wrote locked.
void DetermineLevelVisibility(LevelMap& map);
// Unlocks what DetermineLevelVisibility locked.
void UnlockLevelViewBuffers(LevelMap& map);

// After the main map is loaded: the zone cull lists sized by the cells' object
// counts, the renderer's portal quads, the materials' used bytes; the
// person lights of the last level are dropped.
void PrepareLevelVisibility(LevelMap& map);

void RegisterLevelVisibilityConsoleVars();
