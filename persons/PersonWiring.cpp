#include "persons/PersonWiring.h"

#include <cmath>

#include "Misc/Console.h"
#include "Misc/Services.h"
#include "persons/PersAnimController.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "persons/ProcessPersons.h"

void PersonsOneTimeInit() {
  LoadNakTypes();
  LoadGroups();
  ClearPersons();
}

void WirePersonServices() {
  // The rest of the one-time scene start joins this service as it is built.
  SetService(g_App.oneTimeSceneInit, [] {
    PersonsOneTimeInit();
    return true;
  });
  SetService(g_App.personIsMainHero, [](const Person& p) { return GetPerson(MainHeroIndex) == &p; });

  // The animation controllers and the per-frame person pass of the frame renderer.
  SetService(g_App.createPersAnimController, CreatePersAnimController);
  SetService(g_App.destroyPersAnimController, DestroyPersAnimController);
  SetService(g_App.freePersAnimControllers, FreePersAnimControllers);
  SetService(g_App.processPersons, ProcessPersons);
  // A controller looks where its person's head turns (yaw plus head yaw) and
  // its aim pitches.
  SetService(g_App.animControllerLookDir, [](int32_t index, D3DXVECTOR3* out) {
    const Person* p = GetPerson(index);
    if (!p || !p->animController || !out) return false;
    const float turn = p->yaw + p->headYaw, pitch = -p->aimPitch;
    *out = D3DXVECTOR3(std::cos(pitch) * std::cos(turn), std::sin(pitch), -std::cos(pitch) * std::sin(turn));
    return true;
  });
  RegisterConsoleVar("lod", &PersonLod);
}
