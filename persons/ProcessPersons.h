#pragma once
// The once-per-frame pass over the persons of the level: which persons are in
// view, the level of detail of each, the advance of their motions and their
// bone matrices, the per-frame ping of every active AI entity, and the draw of
// the persons in view (but one whose box holds the eye: the view would be
// the inside of its body). The player-controlled persons are left to their
// own update.
#include <cstdint>

#include "Platform/D3DXMath.h"

struct Person;

// "lod": levels of detail (1 at start). 0 keeps every person and every
// animated level model on its first model and every level object on its
// full-detail mesh; the level's objects read this same switch.
extern int32_t LevelOfDetail;
// "drawpersons": 0 leaves the persons out of the person pass's draw (they
// still move and animate); 1 at start.
extern int32_t DrawPersons;

// Only pass 0 does anything.
void ProcessPersons(uint8_t pass);
void CullPersonControllers();
void TickPersonControllers();
void DrawPersonControllers(uint8_t pass);
// The eye lies inside the person's box (position + box corners) grown by
// EYE_ROOM on every side. Persons keep their capsules farther apart than that.
constexpr float EYE_ROOM = 20.0f;
bool EyeInsidePerson(const Person& p, const D3DXVECTOR3& eye);
