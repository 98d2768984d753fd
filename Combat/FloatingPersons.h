#pragma once
// Floating persons (kind 42): no walking AI; they hover around the point the
// level placed them at, drifting on three sine waves while their model
// tumbles slowly. The records are built at level load and freed at the next.
#include <array>
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"
#include "persons/Persons.h"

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

// Level load, once the persons exist: one record per active, enabled kind-42 person.
void InitFloatingPersons();
void FreeFloatingPersons();
// One frame of a floating person's drift (the person pass, before its weapon).
void UpdateFloatingPers(int32_t person);
