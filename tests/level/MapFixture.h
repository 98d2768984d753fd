#pragma once
// Small hand-made level maps for the tests, written with the shared map
// writer: a floor quad and a wall, lightmaps of the file's version, two
// materials, a directional and a point light, a portal and a level object.
#include <cstring>
#include <string>
#include <vector>

#include "load3d/LevelFile.h"

namespace fixture {

inline MapFileLightmap Lightmap(uint32_t version, uint16_t size, float value) {
  MapFileLightmap lm;
  lm.width = lm.height = size;
  size_t n = size_t(size) * size;
  if (version < MAP_VERSION_HDR) {
    lm.texels.assign(n * 3, uint8_t(value * 255));
  } else if (version < MAP_VERSION_AO) {
    lm.texels.resize(n * 12);
    for (size_t i = 0; i < n * 3; ++i) std::memcpy(lm.texels.data() + i * 4, &value, 4);
  } else {
    lm.texels.assign(n, uint8_t(value * 255));
  }
  return lm;
}

// Object 0: the floor, a quad (0,0,0)-(100,0,100) facing up, plus a steep
// triangle marked never-floor. Object 1: a wall quad at z = 100 facing -z.
inline MapFile FloorAndWall(uint32_t version = MAP_VERSION_HDR) {
  MapFile m;
  m.version = version;
  m.kind = version >= MAP_VERSION_AO ? MAP_KIND_AO : MAP_KIND_HDR;
  m.boundsMin = D3DXVECTOR3(0, 0, 0);
  m.boundsMax = D3DXVECTOR3(100, 100, 100);

  MapFileObject floor;
  floor.boundsMin = D3DXVECTOR3(0, 0, 0);
  floor.boundsMax = D3DXVECTOR3(100, 10, 100);
  floor.positions = {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {100, 0, 100}, {0, 10, 0}, {10, 10, 0}, {0, 10, 10}};
  for (size_t i = 0; i < floor.positions.size(); ++i)
    floor.coords.push_back({floor.positions[i].x / 100, floor.positions[i].z / 100, 0.25f, 0.75f});
  MapFileFace q;
  q.firstVertex = 0;
  q.flags = FACE_FILE_QUAD | 0x10;  // an unnamed bit passes through
  q.material = 0;
  q.lightmap = 0;
  q.normal = D3DXVECTOR3(0, 2, 0);  // not unit: the loader normalises
  MapFileLayer layer;
  layer.lightmap = 0;
  layer.key = 3;
  for (int k = 0; k < 4; ++k) { layer.uv[k][0] = 0.1f * k; layer.uv[k][1] = 0.2f * k; }
  q.layers.push_back(layer);
  floor.faces.push_back(q);
  MapFileFace t;
  t.firstVertex = 4;
  t.flags = 0x2000;  // never a floor face
  t.material = 0;
  t.lightmap = 0;
  t.normal = D3DXVECTOR3(0, 1, 0);
  floor.faces.push_back(t);
  m.objects.push_back(floor);

  MapFileObject wall;
  wall.boundsMin = D3DXVECTOR3(0, 0, 100);
  wall.boundsMax = D3DXVECTOR3(100, 100, 100);
  wall.positions = {{0, 0, 100}, {0, 100, 100}, {100, 0, 100}, {100, 100, 100}};
  for (auto& p : wall.positions) wall.coords.push_back({p.x / 100, p.y / 100, p.x / 100, p.y / 100});
  MapFileFace w;
  w.firstVertex = 0;
  w.flags = FACE_FILE_QUAD | FACE_FILE_VERTEX_NORMALS;
  w.material = 1;
  w.lightmap = 0;
  w.normal = D3DXVECTOR3(0, 0, -1);
  for (auto& n : w.vertexNormals) n = D3DXVECTOR3(0, 0, -1);
  w.vertexNormals[3] = D3DXVECTOR3(0.6f, 0, -0.8f);
  wall.faces.push_back(w);
  m.objects.push_back(wall);

  m.lightmaps.push_back(Lightmap(version, 4, 0.5f));

  MapMaterial floorMat;
  floorMat.setName("floor.tga");
  floorMat.setU8(MapMaterial::kTerrain, 1);
  floorMat.setU8(MapMaterial::kHasTexture, 1);
  floorMat.setText(MapMaterial::kTextureName, MapMaterial::kTextureNameSize, "floor.tga");
  floorMat.setU8(MapMaterial::kAlphaByte, 255);
  floorMat.setScaleA(150);
  floorMat.setScaleB(2000);
  floorMat.setU8(300, 0xAB);  // a compiler byte the game does not read
  MapMaterial wallMat;
  wallMat.setName("wall.tga");
  wallMat.setU8(MapMaterial::kCollideOneSided, 1);
  wallMat.setU8(MapMaterial::kAlphaByte, 51);
  m.materials = {floorMat, wallMat};

  LevelLight sun;
  sun.setEnabled(1);
  sun.setType(LevelLight::Directional);
  sun.setColour(D3DXVECTOR3(1, 0.9f, 0.8f));
  sun.setLevel(1);
  sun.setDirection(D3DXVECTOR3(0, -1, 0));
  sun.setAnimationKind(0xFF);
  sun.setBaseIntensity(0.75f);
  LevelLight lamp;
  lamp.setEnabled(1);
  lamp.setCast(1);
  lamp.setType(LevelLight::Point);
  lamp.setColour(D3DXVECTOR3(1, 1, 1));
  lamp.setLevel(1);
  lamp.setUseAttenuation(1);
  lamp.setNearDistance(50);
  lamp.setFarDistance(20);  // below near: raised to near on load
  lamp.setPosition(D3DXVECTOR3(50, 50, 50));
  lamp.setAnimationKind(8);
  lamp.setBaseIntensity(1);
  m.lights = {sun, lamp};
  m.ambient = 0x40102030;

  MapPortal portal;
  portal.setCorner(0, D3DXVECTOR3(0, 0, 50));
  portal.setCorner(1, D3DXVECTOR3(0, 50, 50));
  portal.setCorner(2, D3DXVECTOR3(50, 50, 50));
  portal.setCorner(3, D3DXVECTOR3(50, 0, 50));
  portal.setU8(88, 7);  // the disabled byte, kept by the loader
  m.portals = {portal};

  MapFileLevelObject lo;
  lo.record.setModelName("models/none.msh");
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  lo.record.setWorld(id);
  lo.record.setBoundsCentre(D3DXVECTOR3(20, 5, 20));
  lo.record.setLightIndex(0, 1);
  lo.colours = {0xFF102030, 0xFF405060, 0xFF708090};
  lo.lightSlots = {{1, 2, 3}};
  m.levelObjects.push_back(lo);
  m.reflectionName = "sky_reflect";
  return m;
}

inline CameraFile TwoKeyCamera() {
  CameraFile c;
  c.positions = {{1, 2, 3}, {4, 5, 6}};
  c.second = {{0, 0, 0}, {1, 1, 1}};
  c.rotations = {D3DXQUATERNION(0.1f, 0.2f, 0.3f, 0.9f), D3DXQUATERNION(-0.5f, 0.25f, 0.125f, 0.5f)};
  return c;
}

}  // namespace fixture
