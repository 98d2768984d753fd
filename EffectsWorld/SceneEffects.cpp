/*
 * Fills the effect tables from the loaded scene and the placed persons. The projector and streak
 * setups empty their old tables first, so a repeated call replaces the entries and does not add to
 * them. The emitter setup needs the persons in place, since it reads the file names from them.
 */
#include "EffectsWorld/SceneEffects.h"

#include <string>

#include "Effects/Emitters.h"
#include "Effects/Projectors.h"
#include "Effects/Streaks.h"
#include "Misc/LogMgr.h"
#include "load3d/Scene.h"
#include "persons/Persons.h"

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

void LoadScenePersonEmitters() {
  static constexpr int kSlotOrder[PERSON_EMITTER_FILES] = {0, 1, 3, 4, 5, 6, 7, 2, 8, 9, 10};
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    Person* p = GetPerson(i);
    if (!p) continue;
    for (const int slot : kSlotOrder) {
      const char* file = p->emitterFiles[slot];
      if (!file[0]) continue;
      LoadPersonEmitter(p->emitterSlots[slot], file);
      // The slot is looked up again after the load, because a file that failed leaves no emitter
      // to mark. That slot is logged and the person's other slots still load.
      EmitterInstance* e = GetEmitter(p->emitterSlots[slot]);
      if (!e) {
        LOG_MSG(3, "Person [" + std::to_string(i) + "] emitter [" + std::to_string(slot) + "]: " + file + " not loaded");
        continue;
      }
      e->setU8(emt::OwnerVisible, 1);
      LOG_MSG(1, "Person [" + std::to_string(i) + "] emitter [" + std::to_string(slot) + "]: " + file + " [" +
                     std::to_string(p->emitterSlots[slot]) + "]");
    }
  }
}
