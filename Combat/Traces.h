#pragma once
// Segment traces against what the physics scene alone does not answer: the
// animated collider boxes of persons, the static model instances of the level
// map and the placed model instances (through the physics scene when physics
// is on). Shots, tracers, the person movement probes and the light occlusion
// test use them.
#include <array>
#include <cstdint>
#include <functional>

#include "Misc/WorldTrace.h"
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

// One trace through the world, asked once by a shot or a flying projectile
// (Misc/WorldTrace.h); the service combat.traceWorld.
WorldTraceHit TraceWorld(const WorldTrace& trace);

// Fills the combat group's trace entries.
void WireCombatServices();
