#pragma once
// The floating persons' records (kind 42): where each floater hovers and how
// far along its three sine waves and its tumble it is. The combat's person
// pass builds and steps them (Combat/FloatingPersons.h); a saved game keeps
// them in ".flsav" beside the level state, as the floater's place alone
// would be moved back to its level place plus the wave's start at the first
// frame after a load.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "Platform/D3DXMath.h"
#include "persons/Persons.h"

constexpr int32_t FLOATING_PERSON_KIND = 42;

struct FloatingRecord {
  uint8_t inUse = 0;
  int32_t person = -1;
  D3DXVECTOR3 home{0, 0, 0};
  D3DXVECTOR3 offset{0, 0, 0};
  D3DXVECTOR3 amplitude{100, 200, 100};
  D3DXVECTOR3 phase{0, 0, 0};
  D3DXVECTOR3 phaseRate{0.01f, 0.012f, 0.013f};  // radians per frame step
  D3DXVECTOR3 spin{0, 0, 0};
  D3DXVECTOR3 spinRate{0.8231f, 0.8321f, 0.8123f};
};

extern std::vector<FloatingRecord> FloatingRecords;
// Per person slot: its floating record (-1 none: made after the level load or
// disabled then, and never moved).
extern std::array<int32_t, PERSON_TABLE_SIZE> FloatingRecordOf;

void ClearFloatingRecords();

// One archive: the record count, then each record's in-use byte, person,
// home, offset, amplitude, phase, phase rate, spin and spin rate.
bool SaveFloatingPersons(std::ostream& out);
// Refuses (false, logged, records unchanged) a file that is damaged, holds
// more records than person slots, names a slot twice or outside the table, or
// holds a value that is not a number. A record whose person is not a floating
// person of the loaded level is dropped.
bool LoadFloatingPersons(std::istream& in);
