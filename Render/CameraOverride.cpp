/*
 * Stores fixed camera shots and answers which one, if any, holds the view. Setting an entry does
 * not show it; showing picks the index and switches the table on, and stopping clears only the
 * flag, so the shots stay for later.
 */
#include "Render/CameraOverride.h"

CameraOverrideTable g_CameraOverride;

namespace {
// More shots than any level sets up; an index beyond it is a script's mistake.
constexpr int32_t MAX_CAMERA_OVERRIDES = 1024;
}  // namespace

// The pointer leads into the vector, so don't keep it across SetCameraOverrideEntry, which may
// reallocate.
const CameraOverrideEntry* ActiveCameraOverride() {
  const CameraOverrideTable& t = g_CameraOverride;
  if (!t.active || t.activeEntry < 0 || size_t(t.activeEntry) >= t.entries.size()) return nullptr;
  return &t.entries[size_t(t.activeEntry)];
}

float CameraOverrideFov() {
  const CameraOverrideEntry* e = ActiveCameraOverride();
  return e ? e->fov : 0.0f;
}

bool ApplyCameraOverride(D3DXVECTOR3* eye, D3DXVECTOR3* target) {
  const CameraOverrideEntry* e = ActiveCameraOverride();
  if (!e) return false;
  *eye = e->eye;
  *target = e->target;
  return true;
}

bool SetCameraOverrideEntry(int32_t index, const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov) {
  if (index < 0 || index >= MAX_CAMERA_OVERRIDES) return false;
  std::vector<CameraOverrideEntry>& e = g_CameraOverride.entries;
  // Growing fills gaps with default shots: index 5 in an empty table makes six entries, and 0 to 4
  // can then be shown too.
  if (size_t(index) >= e.size()) e.resize(size_t(index) + 1);
  e[size_t(index)] = CameraOverrideEntry{eye, target, fov > 0 ? fov : 0.0f};
  return true;
}

bool ShowCameraOverride(int32_t index) {
  if (index < 0 || size_t(index) >= g_CameraOverride.entries.size()) return false;
  g_CameraOverride.activeEntry = index;
  g_CameraOverride.active = 1;
  return true;
}

void StopCameraOverride() { g_CameraOverride.active = 0; }
