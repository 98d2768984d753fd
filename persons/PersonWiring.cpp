#include "persons/PersonWiring.h"

#include "App/AppState.h"
#include "Sound/Sound.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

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
  if (!PersonSoundLinks.isMainHero)
    PersonSoundLinks.isMainHero = [](const Person& p) { return GetPerson(MainHeroIndex) == &p; };
  if (!g_NakModelHooks.gameTime) g_NakModelHooks.gameTime = [] { return SoundFrame.gameTime; };
}
