#pragma once
// The camera override table: fixed shots (eye, target, field of view) that
// triggers and scripts put in, and that take over the frame's sky and main
// views while the table is active. The entry shown is the active entry.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

struct CameraOverrideEntry {
  D3DXVECTOR3 eye{0, 0, 0};
  D3DXVECTOR3 target{0, 0, 1};
  float fov = 0;  // degrees; 0 keeps the view's own field of view
};

struct CameraOverrideTable {
  std::vector<CameraOverrideEntry> entries;
  int32_t activeEntry = 0;
  uint8_t active = 0;
};
extern CameraOverrideTable g_CameraOverride;

// The entry that holds the view, or null when the table is off or its active
// index names no entry.
const CameraOverrideEntry* ActiveCameraOverride();
// The field of view of the active entry (0: none, the view keeps its own).
float CameraOverrideFov();

// Puts the active entry's eye and target into `eye` and `target` (false, and
// nothing written, while no entry is shown).
bool ApplyCameraOverride(D3DXVECTOR3* eye, D3DXVECTOR3* target);

// Puts a shot into entry `index` (the table grows to hold it; a negative
// index is refused); shows entry `index` (false: no such entry, the table
// stays as it was); switches the override off.
bool SetCameraOverrideEntry(int32_t index, const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov);
bool ShowCameraOverride(int32_t index);
void StopCameraOverride();
