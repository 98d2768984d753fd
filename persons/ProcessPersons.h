#pragma once
// The once-per-frame pass over the persons of the level: which persons are in
// view, the level of detail of each, the advance of their motions and their
// bone matrices, the per-frame ping of every active AI entity, and the draw of
// the persons in view. The player-controlled persons are left to their own
// update.
#include <cstdint>

// "lod": 0 keeps every person on its first model (1 at start).
extern int32_t PersonLod;

// Only pass 0 does anything.
void ProcessPersons(uint8_t pass);
void CullPersonControllers();
void TickPersonControllers();
void DrawPersonControllers(uint8_t pass);
