#pragma once
// Group relations (who is hostile to whom) and small person utilities.
#include <cstdint>
#include <functional>

#include "Platform/D3DXMath.h"

constexpr int GROUP_COUNT = 64;
constexpr int GROUP_FILE_COLUMNS = 45;
constexpr const char* GROUP_FILE = "txt/group.txt";

extern int32_t GroupRelationTable[GROUP_COUNT][GROUP_COUNT];

// What the relations and the look direction read in other subsystems; unset
// entries count as "no".
struct GroupHooks {
  // A truce holds: the cut-scene camera, the tool effect of tool 818, or a multiplying fade.
  std::function<bool()> truceActive;
  // The animation controller's look direction, when it has one and no AI aim override.
  std::function<bool(int32_t person, D3DXVECTOR3& dir)> controllerLookDir;
  // The person controller's look vector, when its look byte is set.
  std::function<bool(int32_t person, D3DXVECTOR3& dir)> personControllerLookDir;
};
extern GroupHooks g_GroupHooks;

// A random whole number from 0 to bound - 1 (0 for a bound of 0).
int RandomInt(float bound);
int GetGroupRelation(int32_t a, int32_t b);
void WorsenGroupRelation(int32_t a, int32_t b);
void SetGroupRelation(int32_t a, int32_t b, int value);
// Reads txt/group.txt (a plain file of the game folder) over the table.
void LoadGroups();
void GetPersonLookDir(D3DXVECTOR3& out, int32_t person);
int GetPersonBusyState(int32_t person);
void SelectPersonBestItem(int32_t person);
