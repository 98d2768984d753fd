#pragma once
// The geometry passes of a map compile: polygon merging and the octree cells.
#include <cstdint>

#include "MapBuild/CompileContext.h"
#include "MapBuild/MapScene.h"

namespace mapbuild {

// True when two corners have the same position and texture coordinates.
bool SameVertex(const D3DXVECTOR3& pa, const MapTexCoord& ta, const D3DXVECTOR3& pb, const MapTexCoord& tb);

// Joins pairs of coplanar triangles of one material that share an edge into
// quads and writes the polygon list (scene.polygons) from the triangle list.
// Returns the number of quads.
uint32_t MergePolygons(MapScene& scene, CompileContext& ctx);

// The cell grid of a scene box.
struct OctreeGrid {
  int nx = 10, ny = 10, nz = 10;
  D3DXVECTOR3 min{0, 0, 0}, size{0, 0, 0};
};
// Cell counts per axis for a box of the given extents (each 10..32).
OctreeGrid OctreeGridFor(const D3DXVECTOR3& min, const D3DXVECTOR3& max);

// Splits the polygon list into the non-empty cells of the grid, in cell order;
// each polygon lands in the first cell (y, then x, then z) that holds one of
// its vertices and keeps its own copy of its vertices. False (with a report
// line) when a cell would pass 65,535 vertices, which its 16-bit first-vertex
// indices cannot address.
bool BuildOctreeCells(const MapScene& scene, std::vector<MapGeometry>& cells, CompileContext& ctx);

}  // namespace mapbuild
