#include "EffectsWorld/SceneEffects.h"

#include <string>

#include "Effects/Projectors.h"
#include "Effects/Streaks.h"
#include "Misc/LogMgr.h"
#include "load3d/Scene.h"

void SetupSceneProjectors() {
  ReleaseProjectors();
  for (const SceneProjector& p : g_Scene.projectors)
    AddProjector(p.record.data(), p.record.size(), p.vertices, p.indices);
  LOG_MSG(1, "Projectors [" + std::to_string(Projectors.size()) + "]");
}

void SetupSceneStreaks() {
  ClearStreaks();
  SetupStreakSources(g_Scene.streaks);
}
