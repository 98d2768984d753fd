// Writes the map fuzz seeds: the fixture map in each lightmap version and a
// small map with a level object's light slots.
#include <cstdio>
#include <string>

#include "tests/level/MapFixture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kavel_mapseeds FOLDER\n");
    return 1;
  }
  std::string dir = argv[1];
  struct Seed {
    const char* name;
    uint32_t version;
  } seeds[] = {{"rgb8.map", MAP_VERSION_RGB8}, {"hdr.map", MAP_VERSION_HDR}, {"ao.map", MAP_VERSION_AO}};
  for (const Seed& s : seeds) {
    MapFile m = fixture::FloorAndWall(s.version);
    m.lightmaps[0] = fixture::Lightmap(s.version, 2, 0.5f);
    FlameSourceRecord torch;
    torch.setKind(200);
    m.flames.push_back(torch);
    m.lightObjects.resize(2);
    m.mirrors = m.portals;
    if (!WriteFileBytes(dir + "/" + s.name, WriteMapFile(m))) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  // Level objects on a grass floor: a crate the fuzz folder provides.
  MapFile m = fixture::FloorAndWall(MAP_VERSION_HDR);
  m.materials[0].setName("meadow.tga");
  m.levelObjects[0].record.setModelName("models/crate.msh");
  m.levelObjects.push_back(m.levelObjects[0]);
  D3DXMATRIX far;
  D3DXMatrixTranslation(&far, 500, 0, 500);
  m.levelObjects[1].record.setWorld(far);
  if (!WriteFileBytes(dir + "/objects.map", WriteMapFile(m))) {
    std::fprintf(stderr, "cannot write objects.map\n");
    return 1;
  }
  return 0;
}
