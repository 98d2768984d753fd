#include "persons/PersonWiring.h"

#include <cmath>

#include "Misc/Console.h"
#include "Misc/Services.h"
#include "persons/PersAnimController.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "persons/ProcessPersons.h"

void PersonsOneTimeInit() {
  LoadNakTypes();
  LoadGroups();
  ClearPersons();
}

void WirePersonServices() {
  // PersonsOneTimeInit is a step of the one-time scene start (Game/SceneInit).

  // The per-frame person pass of the frame renderer.
  SetService(g_App.persons.processPersons, ProcessPersons);
  // What the combat starts and loads (tests replace them).
  SetService(g_App.persons.startPersonMotion,
             [](int32_t person, uint32_t motion, uint8_t blend, float rate, uint8_t kind, uint8_t force) {
               return StartPersMotion(person, motion, blend, rate, kind, force, 0);
             });
  SetService(g_App.persons.loadMeshSlot, [](const char* file) { return LoadMeshSlotEx(file, 0); });
  RegisterConsoleVar("lod", &LevelOfDetail);
  RegisterConsoleVar("drawpersons", &DrawPersons);
  // The camera and the lights on bones read the persons and their posed bones
  // (matrices relative to the person's position).
  SetService(g_App.persons.personCount, [] { return int(g_Persons.count); });
  // The hero starts where the level put the main hero person; the
  // hero's character capsule moves it (Hero/HeroCharacter.h).
  SetService(g_App.persons.heroStartPosition, HeroStartPosition);
  SetService(g_App.persons.mainHeroPosition, [](D3DXVECTOR3* out) {
    const Person* p = GetPerson(MainHeroIndex);
    if (!p || !out) return false;
    *out = p->position;
    return true;
  });
  // The effects' beams: a tracer's victim, a tracer source's targets.
  SetService(g_App.persons.tracerHitPerson, TracerHitPerson);
  SetService(g_App.persons.tracerSourceTargets, HostilePersonsNear);
  SetService(g_App.persons.personBoneMatrix, [](int index, int bone, D3DXMATRIX* m, D3DXVECTOR3* position) {
    const Person* p = GetPerson(index);
    if (!p || !p->animController || bone < 0 || size_t(bone) >= p->animController->worldMatrices.size()) return false;
    *m = p->animController->worldMatrices[size_t(bone)];
    *position = p->position;
    return true;
  });
}
