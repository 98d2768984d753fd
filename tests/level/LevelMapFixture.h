#pragma once
// Hand-made level maps of quads for the level query, level object and grass
// tests: floors, walls and overhangs, with the map's materials.
#include <algorithm>
#include <vector>

#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Render/ShaderTables.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"

namespace world {

// Corners A, B, C, D; the second triangle is (D, C, B).
struct Quad {
  D3DXVECTOR3 a, b, c, d;
  D3DXVECTOR3 normal;
  uint16_t material = 0;
};

// A horizontal quad at height y over [x0, x1] x [z0, z1], facing up.
inline Quad Floor(float x0, float z0, float x1, float z1, float y, uint16_t material = 0) {
  return {{x0, y, z0}, {x1, y, z0}, {x0, y, z1}, {x1, y, z1}, {0, 1, 0}, material};
}
// A vertical quad in the plane z = z over [x0, x1] x [y0, y1], facing -z.
inline Quad WallFacingMinusZ(float x0, float y0, float x1, float y1, float z, uint16_t material = 0) {
  return {{x0, y0, z}, {x0, y1, z}, {x1, y0, z}, {x1, y1, z}, {0, 0, -1}, material};
}

inline MapMaterial Material(const char* name, bool terrain) {
  MapMaterial m;
  m.setName(name);
  m.setU8(MapMaterial::kTerrain, terrain ? 1 : 0);
  m.setU8(MapMaterial::kAlphaByte, 255);
  return m;
}

// One map object per inner list.
inline MapFile QuadMap(const std::vector<std::vector<Quad>>& objects, std::vector<MapMaterial> materials) {
  MapFile m;
  m.version = MAP_VERSION_HDR;
  D3DXVECTOR3 mn(1e9f, 1e9f, 1e9f), mx(-1e9f, -1e9f, -1e9f);
  for (const auto& quads : objects) {
    MapFileObject obj;
    D3DXVECTOR3 omn(1e9f, 1e9f, 1e9f), omx(-1e9f, -1e9f, -1e9f);
    for (const Quad& q : quads) {
      MapFileFace f;
      f.firstVertex = uint16_t(obj.positions.size());
      f.flags = FACE_FILE_QUAD;
      f.material = q.material;
      f.normal = q.normal;
      obj.faces.push_back(f);
      for (const D3DXVECTOR3& p : {q.a, q.b, q.c, q.d}) {
        obj.positions.push_back(p);
        obj.coords.push_back({0, 0, 0, 0});
        omn = D3DXVECTOR3(std::min(omn.x, p.x), std::min(omn.y, p.y), std::min(omn.z, p.z));
        omx = D3DXVECTOR3(std::max(omx.x, p.x), std::max(omx.y, p.y), std::max(omx.z, p.z));
      }
    }
    obj.boundsMin = omn;
    obj.boundsMax = omx;
    mn = D3DXVECTOR3(std::min(mn.x, omn.x), std::min(mn.y, omn.y), std::min(mn.z, omn.z));
    mx = D3DXVECTOR3(std::max(mx.x, omx.x), std::max(mx.y, omx.y), std::max(mx.z, omx.z));
    m.objects.push_back(obj);
  }
  m.boundsMin = mn;
  m.boundsMax = mx;
  m.materials = std::move(materials);
  return m;
}

// The camera's part of a view for the level draws: its eye and the frustum of
// view x projection.
inline void ViewFrom(const D3DXVECTOR3& eye, const D3DXMATRIX& view, const D3DXMATRIX& projection) {
  g_Camera.eye = eye;
  g_Frustum.Build(view * projection);
}

// Every cell, object and face of the map marked seen, as the camera's
// visibility walk marks what it sees.
inline void SeeEverything(LevelMap& map) {
  map.cellVisible.fill(1);
  map.cellInsideView.fill(0);
  map.objectVisible.assign(map.objects.size(), 1);
  for (MapObject& o : map.objects) o.faceVisible.assign(o.faces.size(), 1);
}

}  // namespace world
