// The demo level's floor plan in engine space (x and z in centimetres, y up):
// its rooms with their names, the doorways between them and the fixtures on
// their floors, and where the level lies on the map screen's picture. The
// level generator builds the rooms and writes the map's placement keywords
// from it; the data generator draws the map picture from it; the tests find
// the rooms on the map screen by it. One plan, so the picture matches the level.
#pragma once

#include <cmath>

namespace demolayout {

struct Area {
  const char* name;  // the label on the map ("" for a fixture without one)
  float x0, x1, z0, z1;
};

constexpr float kRoomHeight = 300, kRoomDepth = 800;

// Rooms A, B and C side by side along x (walls 10 thick between them), and the
// vehicle yard beside room C's closed end wall, 20 x 20 m with a low kerb.
constexpr Area kRooms[] = {
    {"Room A", 0, 800, 0, kRoomDepth},
    {"Room B", 810, 1600, 0, kRoomDepth},
    {"Room C", 1610, 2400, 0, kRoomDepth},
    {"Vehicle yard", 2420, 4420, -600, 1400},
};
constexpr int kRoomA = 0, kRoomB = 1, kRoomC = 2, kYard = 3;

// The passages through the walls between the rooms (z 350..450, 220 high),
// and from room C's end wall out to the vehicle yard (through its kerb).
constexpr float kDoorZ0 = 350, kDoorZ1 = 450, kDoorHeight = 220;
constexpr Area kDoorways[] = {
    {"", 800, 810, kDoorZ0, kDoorZ1}, {"", 1600, 1610, kDoorZ0, kDoorZ1}, {"", 2400, 2420, kDoorZ0, kDoorZ1}};

// What stands on the floors: room A's pool and pillar, room B's ramp and its
// platform, room C's stairs.
constexpr Area kPool = {"Pool", 100, 300, 500, 700};
// The pool is a pit: its floor slopes from the room's floor at its south edge
// (z 500) down to this depth at its north wall (z 700), deep enough there for
// a swimmer's eye to go under the water surface (y 5).
constexpr float kPoolBottom = -110;
constexpr Area kPillar = {"", 500, 540, 380, 420};
constexpr Area kRamp = {"Ramp", 1000, 1300, 300, 500};
constexpr Area kPlatform = {"", 1300, 1500, 300, 500};
constexpr Area kStairs = {"Stairs", 1800, 2100, 300, 500};
constexpr Area kFixtures[] = {kPool, kPillar, kRamp, kPlatform, kStairs};
// The opening in room A's ceiling over the pool, where the sky shows.
constexpr Area kSkylight = {"", 100, 300, 500, 700};

// Where the map writes a room's name: rooms A to C across their band nearest
// z 0, clear of the fixtures (which lie between z 300 and 700); the yard
// across its middle.
inline Area NameArea(int room) {
  const Area& r = kRooms[room];
  if (room == kYard) {
    const float z = (r.z0 + r.z1) / 2;
    return {r.name, r.x0 + 200, r.x1 - 200, z - 150, z + 150};
  }
  return {r.name, r.x0 + 60, r.x1 - 60, 40, 260};
}

// The map's placement: the world corners (x, z) of the picture's top-left and
// bottom-right and the same corners on the 1024 x 768 design grid. The top of
// the map is +z (the view's ahead at yaw 0), its right +x. The screen shortens
// the vertical offset of a point to 0.68 of its proportional place, so the
// grid's corners span 0.68 of the world's depth in units of its width: the
// plan keeps its proportions on the screen.
constexpr float kMapWorldLeft = -300, kMapWorldTop = 1700, kMapWorldRight = 4700, kMapWorldBottom = -900;
constexpr float kMapGridLeft = 112, kMapGridRight = 912, kMapGridTop = 190;
constexpr float kMapVerticalShortening = 0.68f;
constexpr float kMapGridBottom =
    kMapGridTop + (kMapGridRight - kMapGridLeft) / (kMapWorldRight - kMapWorldLeft) *
                      (kMapWorldTop - kMapWorldBottom) / kMapVerticalShortening;

// The design-grid point of a world point (x, z), as the map screen places its
// marker.
inline void MapPoint(float x, float z, float* u, float* v) {
  *u = kMapGridLeft + std::fabs(x - kMapWorldLeft) * std::fabs(kMapGridLeft - kMapGridRight) /
                          std::fabs(kMapWorldLeft - kMapWorldRight);
  *v = kMapGridTop + std::fabs(z - kMapWorldTop) * std::fabs(kMapGridTop - kMapGridBottom) /
                         std::fabs(kMapWorldTop - kMapWorldBottom) * kMapVerticalShortening;
}

}  // namespace demolayout
