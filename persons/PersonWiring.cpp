#include "persons/PersonWiring.h"

#include "Misc/Services.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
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
  SetService(g_App.personIsMainHero, [](const Person& p) { return GetPerson(MainHeroIndex) == &p; });
}
