#pragma once
// Group relations (who is hostile to whom) and small person utilities.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

constexpr int GROUP_COUNT = 64;
constexpr int GROUP_FILE_COLUMNS = 45;
constexpr const char* GROUP_FILE = "txt/group.txt";

extern int32_t GroupRelationTable[GROUP_COUNT][GROUP_COUNT];

// The truce conditions and the person controllers' look directions come
// through the services level.groupTruceActive and
// personControl.personControllerLookDir (Misc/Services.h); unset, they count as
// "no". A person with an animation controller looks where its head turns.

// A random whole number from 0 to bound - 1 (0 for a bound of 0).
int RandomInt(float bound);
int GetGroupRelation(int32_t a, int32_t b);
// The same for two persons in hand (a scan over the person table has them).
struct Person;
int GroupRelationOf(const Person& a, const Person& b);
void WorsenGroupRelation(int32_t a, int32_t b);
void SetGroupRelation(int32_t a, int32_t b, int value);
// Reads txt/group.txt (a plain file of the game folder) over the table.
void LoadGroups();
void GetPersonLookDir(D3DXVECTOR3& out, int32_t person);
int GetPersonBusyState(int32_t person);
void SelectPersonBestItem(int32_t person);
// A tracer beam hit the person: its hit-reaction byte is cleared, its alarm
// flag raised, it cries out (its death cry when its health is gone) and, when
// the hero's beam it was, its attitude drops by one (not below -3) and spreads
// to its squad. The hero shows no reaction; no health is taken.
void TracerHitPerson(int32_t person, int32_t owner);
// The hostile persons (attitude below 0, alive, active) within `radius` of a
// point, each as its position raised by 150: where a tracer source strikes.
// Each loses a unit random truncated from its health (one hit point in 32768
// calls), drawn after it is listed.
std::vector<D3DXVECTOR3> HostilePersonsNear(const D3DXVECTOR3& at, float radius);
