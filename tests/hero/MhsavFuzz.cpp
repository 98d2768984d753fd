// ".mhsav" files through the game's path: a hero state loads the file, then
// runs two frames (its ability set's step with every loaded ability, timer,
// fade phase and drain value), and the hero's deferred-frame update takes two
// frames from the crouch and water-zone flags the file gave. In game mode 2 the
// help panel reads its part of the file and runs two frames.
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
#include "tests/ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    EnterScratchFolder("fuzz_mhsav");
    SetLogMgr(new LogMgr("fuzz_mhsav.html"));
    WireHudServices();
    return true;
  }();
  (void)ready;
  FrameTime = 0.05f;
  HeroStateAbilities* hero = new HeroStateAbilities();
  g_HeroState = hero;
  PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  hero->Load(in);
  hero->Update(0.05f);
  hero->Update(0.05f);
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
  ResetSlowMotion();
  return 0;
}
