#pragma once
// Segment traces against what the physics scene alone does not answer: the
// animated collider boxes of persons, the static model instances of the level
// map and the placed model instances (through the physics scene when physics
// is on). Shots, tracers, the person movement probes and the light occlusion
// test use them.
#include <array>
#include <cstdint>
#include <functional>

#include "Platform/D3DXMath.h"
#include "persons/Persons.h"

// A collider box's six faces as quads of corner indices (a, b, c, d), tried as
// the triangles (a, b, c) and (d, c, b).
extern const std::array<std::array<uint8_t, 4>, 6> BoxFaceCorners;

// The surface material that traces pass through.
constexpr int32_t TRACE_IGNORED_MATERIAL = 26;
// How close (squared, world units) a shot's start must be to a hostile
// person's eye for it to notice the shot.
constexpr float NEAR_SHOT_DISTANCE_SQ = 90000.0f;

// Per person: the near-shot flag (a hostile person noticed a shot passing;
// cleared every combat frame) and the collider a trace hit last (-1 none).
extern std::array<uint8_t, PERSON_TABLE_SIZE> PersonNearShot;
extern std::array<int32_t, PERSON_TABLE_SIZE> PersonLastHitBone;
void ClearNearShotFlags();

// The person a segment hits first (start, unit direction, end); the hit point
// and, when asked, its model's surface material and the face normal are
// written. The shooter (-1 none) and its friends are skipped; with nearShots
// a hostile person the shot passes near may notice it and dodge. -1 none.
int32_t TraceRayVsPersons(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& end,
                          D3DXVECTOR3* hitPoint, uint8_t* material, int32_t shooter, D3DXVECTOR3* normal,
                          uint8_t nearShots);
// The first person standing on a segment (slot order), skipping two; without
// `precise` a person's box alone decides. -1 none.
int32_t FindPersOnSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, uint8_t precise, int32_t skip1,
                          int32_t skip2);
// The first level object of the main map a segment meets (both face sides). -1 none.
int32_t TraceRayVsLevelObjects(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
// The placed model a segment hits (all, or only `model`): through the physics
// scene when physics is on, else against the instances' collider boxes. The
// hit point, material, normal and colour are written on a hit; -1 none (also
// for a waiting mine trap, which the shot sets off).
int32_t TraceRayVsWorld(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& end,
                        D3DXVECTOR3* hitPoint, uint8_t* material, D3DXVECTOR3* normal, uint32_t* colour,
                        int32_t model);

// One trace through the world, asked once by a shot or a flying projectile:
// the level (the physics scene's level groups), the water surfaces when
// asked, the placed models and game bodies, then the persons. The level (or
// water) hit ends the model and person parts; a model hit ends the person
// part when it hides what is behind it.
struct WorldTrace {
  D3DXVECTOR3 start{0, 0, 0}, dir{0, 0, 0}, end{0, 0, 0};  // dir: unit
  int32_t shooter = -1;       // the person part skips it and its friends
  uint32_t levelGroups = 3;   // the physics groups that are the level
  bool water = false;         // water surfaces end the trace as the level does
  // A level hit of a material this refuses is passed through (empty: none is).
  std::function<bool(uint8_t material)> levelStops;
  // Whether a placed model's hit hides the persons behind it (empty: each does).
  std::function<bool(int32_t model, uint8_t material)> modelHides;
  // 1: the persons through the shot's trace (a hostile person near the start
  // notices the shot; the collider hit is kept as the bone).
  uint8_t shot = 0;
  uint32_t colour = 0xFFFFFFFFu;  // the colour when no water or model gives one
};
struct WorldHitPart {
  bool hit = false;
  D3DXVECTOR3 point{0, 0, 0}, normal{0, 1, 0};
  uint8_t material = 0;
  int32_t index = -1;  // the placed model, the person (-1 for the level)
};
struct WorldTraceHit {
  WorldHitPart level;  // the level's hit, or the water's (water set)
  bool water = false;
  WorldHitPart model;
  WorldHitPart person;
  int32_t bone = -1;      // the person's collider hit (shot traces)
  uint32_t colour = 0;    // the water's or the model's colour, else the trace's
  D3DXVECTOR3 levelEnd{0, 0, 0};   // where the level (or water) ended the trace
  D3DXVECTOR3 personEnd{0, 0, 0};  // the end the person part was traced to
};
WorldTraceHit TraceWorld(const WorldTrace& trace);

// Fills the combat group's trace entries.
void WireCombatServices();
