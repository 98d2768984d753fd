// ".mhsav" files through the game's path: a hero state loads the file, then
// runs two frames (its ability set's step with every loaded ability, timer,
// fade phase and drain value), and the hero's deferred-frame update takes two
// frames from the crouch and water-zone flags the file gave. In game mode 2 the
// help panel reads its part of the file and runs two frames. Before each load
// the hero is given his handheld device as a level's scripts make it (an item
// and a locked data container) on a script-interface manager of its own: the
// file's device part is read into it, the device runs in the two frames, is
// written again and goes with the hero state.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Hero/HeroAltFrame.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Hero/HeroController.h"
#include "Interface/GameHud.h"
#include "Interface/HeroHuds.h"
#include "Control/GameMgr.h"
#include "Corvath/Corvath.h"
#include "Misc/Services.h"
#include "ScriptInterface/SIManager.h"
#include "tests/ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    EnterScratchFolder("fuzz_mhsav");
    SetLogMgr(new LogMgr("fuzz_mhsav.html"));
    WireHudServices();
    SetService(g_App.handheld.makeHandheldDevice, []() -> HandheldDevice* { return new CorvathInterface(); });
    return true;
  }();
  (void)ready;
  FrameTime = 0.05f;
  ScripInterfaceManager manager;
  g_Game.scriptInterface = &manager;
  HeroStateAbilities* hero = new HeroStateAbilities();
  g_HeroState = hero;
  PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
  hero->ActivateCorvath(true);
  if (auto* device = dynamic_cast<CorvathInterface*>(hero->handheld)) {
    InterfaceDataDesc letter;
    letter.name = "fuzz_letter";
    letter.file = "scripts/corvath/letter.txt";
    letter.nameLine = 1;
    device->AddData(letter);
    device->AddDataContainer("fuzz_store", Vec3(50, 0, 0), 42);
  }
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  hero->Load(in);
  hero->Update(0.05f);
  hero->Update(0.05f);
  if (hero->handheld) {
    std::ostringstream again;
    hero->handheld->Save(again);
  }
  GetGameClock()->frameDelta = 0.05f;
  if (HelpPanel* panel = GetHelpPanel()) {
    panel->Update();
    panel->Update();
  }
  DeleteHelpPanel();
  g_HeroFrameInput = HeroFrameInput();
  g_HeroFrameInput.water = g_HeroAltFrame.inZone5 != 0;
  UpdateMainHeroAltFrame();
  g_HeroFrameInput.water = false;
  UpdateMainHeroAltFrame();
  g_Hero = HeroMoveState();
  ResetHeroAltFrame();
  delete hero;
  g_HeroState = nullptr;
  g_Game.scriptInterface = nullptr;
  ResetSlowMotion();
  return 0;
}

// Each input builds the hero's handheld device (its menus and their sprite
// pictures) before the load: the replay of the test run keeps to 500
// mutations of each seed.
extern "C" int KavelFuzzMutationsPerSeed() { return 500; }
