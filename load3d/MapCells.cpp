/*
 * Sorts a level map's objects into a grid of box-shaped cells and keeps the figures derived from
 * each cell's box. AssignObjectsToCells walks the grid, tests object corners with PointInBox and
 * stores every box through SetCellBox, which calls BoxRadiusSq. The clip planes and the material
 * slot lookup are separate helpers that share no state with the grid walk.
 */
#include "load3d/MapCells.h"

#include <vector>

// Twice the squared half diagonal: a 2 x 4 x 4 box gives 36 / 2 = 18, where the half diagonal
// squared is 9.
float BoxRadiusSq(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  float dx = mx.x - mn.x, dy = mx.y - mn.y, dz = mx.z - mn.z;
  return (dx * dx + dy * dy + dz * dz) / 2;
}

uint8_t PointInBox(float minX, float maxX, float minZ, float maxZ, float minY, float maxY, const D3DXVECTOR3& p) {
  return (p.x >= minX && p.x <= maxX && p.z >= minZ && p.z <= maxZ && p.y >= minY && p.y <= maxY) ? 1 : 0;
}

// The caller supplies room for six planes. One corner serves three planes because mx lies on all
// the max faces and mn on all the min faces.
ClipPlane* BuildBoxClipPlanes(ClipPlane* planes, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  SetClipPlane(planes[0], D3DXVECTOR3(0, 0, -1), mx);
  SetClipPlane(planes[1], D3DXVECTOR3(0, 0, 1), mn);
  SetClipPlane(planes[2], D3DXVECTOR3(1, 0, 0), mn);
  SetClipPlane(planes[3], D3DXVECTOR3(-1, 0, 0), mx);
  SetClipPlane(planes[4], D3DXVECTOR3(0, 1, 0), mn);
  SetClipPlane(planes[5], D3DXVECTOR3(0, -1, 0), mx);
  return planes;
}

uint16_t FindOrAddMaterialPair(LevelMap& map, uint16_t material, uint16_t lightmap) {
  for (size_t i = 0; i < map.materialSlots.size(); ++i) {
    MaterialSlot& s = map.materialSlots[i];
    // The search ends at the first unused slot, so used slots must form an unbroken run from index
    // 0; a pair stored beyond a gap would not be found.
    if (!s.used) {
      s.material = material;
      s.lightmap = lightmap;
      s.used = 1;
      return uint16_t(i);
    }
    if (s.material == material && s.lightmap == lightmap) return uint16_t(i);
  }
  return 0;
}

namespace {

// The box, centre, half extent and radius are written together so that they can't drift apart;
// change a cell's box only through here.
void SetCellBox(LevelMap& map, int c, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
  CollisionCell& cell = map.cells[size_t(c)];
  cell.boundsMin = mn;
  cell.boundsMax = mx;
  map.cellCentre[size_t(c)] = (mn + mx) * 0.5f;
  map.cellHalfExtent[size_t(c)] = (mx - mn) * 0.5f;
  map.cellRadiusSq[size_t(c)] = BoxRadiusSq(mn, mx);
}

}  // namespace

void AssignObjectsToCells(LevelMap& map) {
  size_t n = map.objects.size();
  std::vector<int> cellOf(n, -1);
  D3DXVECTOR3 mn = map.boundsMin, mx = map.boundsMax;
  float dx = (mx.x - mn.x) / MAP_CELL_COLUMNS;
  float dy = (mx.y - mn.y) / MAP_CELL_LAYERS;
  float dz = (mx.z - mn.z) / MAP_CELL_COLUMNS;
  for (int layer = 0; layer < MAP_CELL_LAYERS; ++layer) {
    for (int xi = 0; xi < MAP_CELL_COLUMNS; ++xi) {
      for (int zi = 0; zi < MAP_CELL_COLUMNS; ++zi) {
        // Layer 2, xi 3, zi 5 gives 128 + 24 + 5 = 157. The factors 64 and 8 assume 8 columns each
        // way.
        int c = layer * 64 + xi * 8 + zi;
        D3DXVECTOR3 c0(mn.x + dx * xi, mn.y + dy * layer, mn.z + dz * zi);
        D3DXVECTOR3 c1(c0.x + dx, c0.y + dy, c0.z + dz);
        SetCellBox(map, c, c0, c1);
        for (size_t o = 0; o < n; ++o) {
          // First cell wins: a corner on a face shared by two cells passes the inclusive test in
          // both, and the lower index keeps the object.
          if (cellOf[o] != -1) continue;
          const MapObject& obj = map.objects[o];
          // The bits of k pick max or min for x, y and z; k = 5 is max x, min y, max z. An object
          // with no corner in any cell stays at -1 and joins no list.
          for (int k = 0; k < 8; ++k) {
            D3DXVECTOR3 p((k & 4) ? obj.boundsMax.x : obj.boundsMin.x, (k & 2) ? obj.boundsMax.y : obj.boundsMin.y,
                          (k & 1) ? obj.boundsMax.z : obj.boundsMin.z);
            if (PointInBox(c0.x, c1.x, c0.z, c1.z, c0.y, c1.y, p)) {
              cellOf[o] = c;
              break;
            }
          }
        }
      }
    }
  }
  for (auto& cell : map.cells) {
    cell.objectIndices.clear();
    cell.objectCount = 0;
  }
  for (size_t o = 0; o < n; ++o)
    if (cellOf[o] >= 0) map.cells[size_t(cellOf[o])].objectCount++;
  // The first count only sizes the lists; it restarts at zero and grows again with each push
  // below.
  for (auto& cell : map.cells) {
    cell.objectIndices.reserve(cell.objectCount);
    cell.objectCount = 0;
  }
  for (size_t o = 0; o < n; ++o) {
    if (cellOf[o] < 0) continue;
    CollisionCell& cell = map.cells[size_t(cellOf[o])];
    cell.objectIndices.push_back(uint32_t(o));
    cell.objectCount++;
  }
  for (int c = 0; c < MAP_CELLS; ++c) {
    CollisionCell& cell = map.cells[size_t(c)];
    // An empty cell keeps its grid box, since shrinking it would store the inverted start values.
    if (cell.objectCount == 0) continue;
    D3DXVECTOR3 bmin(1e8f, 1e8f, 1e8f), bmax(-1e8f, -1e8f, -1e8f);
    for (uint32_t o : cell.objectIndices) {
      const MapObject& obj = map.objects[o];
      bmin.x = std::min(bmin.x, obj.boundsMin.x);
      bmin.y = std::min(bmin.y, obj.boundsMin.y);
      bmin.z = std::min(bmin.z, obj.boundsMin.z);
      bmax.x = std::max(bmax.x, obj.boundsMax.x);
      bmax.y = std::max(bmax.y, obj.boundsMax.y);
      bmax.z = std::max(bmax.z, obj.boundsMax.z);
    }
    SetCellBox(map, c, bmin, bmax);
  }
}
