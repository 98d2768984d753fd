#pragma once
// Burning persons: the pool of fire emitter pairs (filled by the combat asset
// loader), the end of a person's
// burning once its time is up, the reset at level load, and the count of the
// persons a blast at a point would reach.
#include <array>
#include <cstdint>
#include <iosfwd>

#include "Platform/D3DXMath.h"

constexpr int PERSON_FIRE_PAIRS = 128;
constexpr int PERSON_EMITTER_ENTRIES = 16;

struct PersonFirePair {
  int32_t smoke = -1, fire = -1;
};
extern std::array<PersonFirePair, PERSON_FIRE_PAIRS> PersonFirePairs;
// The person each pair burns on (-1 free); room for 256, the first 128 are the pairs'.
extern std::array<int32_t, 256> PersonFireOwners;

// Fills the pool at a level load: each pair's smoke ("emitters/man_fire_smoke.emt")
// and fire ("emitters/man_fire.emt") emitter, every pair free. A file that does
// not load leaves its index -1 (logged once per load).
void LoadPersonFireEmitters();
void ResetBurningPersons();
// Burning (state 1) ends once its duration has passed at effect time `now`:
// state 2, health 0, the person's emitters finished.
void EndPersonBurning(int32_t person, float now);
// The persons (never the main hero, nor burning or burnt ones) whose box the
// blast reaches and that are seen from the point at feet, middle or head height.
int32_t CountPersonsInBlast(const D3DXVECTOR3& point, float radius);

// The saved-game record of every person's burn state, start and duration.
// Reading turns a stored burning person into a burnt one (health 0); a short
// or damaged record is refused and changes nothing.
bool WriteBurnStates(std::ostream& out);
bool ReadBurnStates(std::istream& in);
