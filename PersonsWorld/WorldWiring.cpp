// The model and person drawing wired into the frame: the person draw of the
// per-frame person pass, the models hung on persons' bones, the model requests
// of the game manager, the console variables of the drawing, the persons' step
// after the main view and the frame events of their motions.
#include <cstdio>

#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/HeroRecords.h"
#include "load3d/Triggers.h"
#include "load3d/ZoneEffects.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"
#include "PersonsWorld/ModelRender.h"
#include "PersonsWorld/NakModelUpdate.h"
#include "PersonsWorld/PersonFrameEvents.h"
#include "PersonsWorld/PersonMovement.h"
#include "PersonsWorld/PersonSpawners.h"
#include "PersonsWorld/PersonStep.h"
#include "PersonsWorld/PersonUpdate.h"

void WirePersonsWorld() {
  WirePersonMovementServices();
  RegisterConsoleVar("person_bump_dist", &g_ModelRenderOptions.personBumpDist);
  RegisterConsoleVar("tween", &g_ModelRenderOptions.tween);
  RegisterConsoleVar("drawnakmd", &DrawNakModels);
  RegisterConsoleVar("pers_move", &PersonMoveOn);
  RegisterConsoleVar("pers_move_check", &PersonMoveCheck);
  RegisterPersonMovementConsoleVars();
  // The skinned copy is not kept with the deferred renderer.
  if (GameConfig.deffered) g_ModelRenderOptions.skinCopy = 0;
  SetService(g_App.personsWorld.drawPersonController,
             [](PersAnimController& c, int argument) { DrawPersonController(c, argument); });
  SetService(g_App.personsWorld.renderAttachedModel, RenderAttachedModel);
  SetService(g_App.personsWorld.drawModelRequest, [](const ModelDrawRequest& r, uint32_t colour, bool useColour) {
    Model* m = GetModel(r.modelIndex);
    if (!m) return;
    const uint32_t keep = m->colourOverride;
    if (useColour) m->colourOverride = colour;
    RenderAttachedModel(r.modelIndex, r.world, -1);
    m->colourOverride = keep;
  });
  SetService(g_App.personsWorld.warmUpModel, WarmUpModel);
  SetService(g_App.personsWorld.warmUpPersons, DrawPersonsOnly);
  SetService(g_App.personsWorld.warmUpNakModels, DrawNakModelsOnly);
  SetService(g_App.personsWorld.drawModelCasters, DrawShadowCasters);
  // After the main view: the persons' step, then the level's trigger timers
  // and zone forces.
  SetService(g_App.personsWorld.afterMainView, [] {
    AfterMainView();
    UpdateTriggerTimers();
    UpdateZoneForces();
  });
  SetService(g_App.personsWorld.personFrameEvents, PersonFrameEvents);
  SetService(g_App.personsWorld.personBoundsBoxes, [] {
    std::vector<D3DXVECTOR3> boxes;
    for (const PersAnimController* c : PersAnimControllerList) {
      const Person* p = GetPerson(c->personIndex);
      if (!c->visible || !p || c->personIndex == MainHeroIndex || !p->slotUsed || p->disabled) continue;
      boxes.push_back(p->position + p->boxMin);
      boxes.push_back(p->position + p->boxMax);
    }
    return boxes;
  });
  // The main hero: its person follows the mover (the combat's controlled-person
  // update runs it); the camera's start of the frame seats it where the mover put it.
  SetService(g_App.personsWorld.heroMoverPosition, [](D3DXVECTOR3* at) {
    if (!g_Hero.present || MainHeroIndex < 0 || !GetPerson(MainHeroIndex)) return false;
    *at = g_Hero.position;
    return true;
  });
  SetService(g_App.personsWorld.placeMainHero, [](const D3DXVECTOR3& at) {
    if (Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr) hero->position = at;
  });
  SetService(g_App.personsWorld.personCameraBone, PersonCameraBone);
  // The end of an automated run: where every person stands and his life, so
  // that two runs can be compared row by row. A person an entity drives lives
  // by the entity's HP (the main hero's is the player's, what the HUD shows):
  // the person record's own health only drops to 0 at the death.
  SetService(g_App.personsWorld.logPersonPositions, [] {
    for (int32_t i = 0; i < g_Persons.count; ++i) {
      const Person* p = GetPerson(i);
      if (!p) continue;
      float health = p->health, life = 0;
      if (i == MainHeroIndex ? CallService(g_App.entity.heroEntityParam, std::string("HP"), &life)
                             : CallService(g_App.entity.entityParamByIndex, i, std::string("HP"), &life))
        health = life;
      char row[160];
      std::snprintf(row, sizeof row, "Person [%d] ends at [%.2f %.2f %.2f] health [%.1f]", int(i), p->position.x,
                    p->position.y, p->position.z, health);
      LOG_MSG(1, row);
    }
    char hero[64];
    std::snprintf(hero, sizeof hero, "Main hero is person [%d]", int(MainHeroIndex));
    LOG_MSG(1, hero);
    // And where every placed model stands (the physics bodies' place).
    const auto& models = g_NakModels.models;
    for (size_t i = 0; i < models.size(); ++i) {
      const NakModel& m = models[i];
      if (!m.active) continue;
      char row[160];
      std::snprintf(row, sizeof row, "Placed model [%d] ends at [%.2f %.2f %.2f]", int(i), m.world[3][0], m.world[3][1],
                    m.world[3][2]);
      LOG_MSG(1, row);
    }
  });
  SetService(g_App.personsWorld.syncFreeCamera, [] { g_HeroCamera.flyEye = g_HeroCamera.eye; });
  SetService(g_App.personsWorld.spawnedPersonDied, NotePersonDeathToSpawner);
  SetService(g_App.personsWorld.personStandNakModel, [](int32_t p) { return PersonBody(p).standNakModel; });
  // A video starts: the hero's zoom is off.
  SetService(g_App.personsWorld.zoomOutMainHero, [] { g_HeroZoom.state = 0; });
  // The placed models' update, draw and beam pass of the world view.
  WireNakModelUpdate();
}
