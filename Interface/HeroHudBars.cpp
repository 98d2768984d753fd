// The HUD of game mode 4: life, stamina and light gauges of 20 steps each and
// a message at the screen centre that lasts one frame.
#include <cstdio>
#include <memory>
#include <string>

#include "Entity/Ability/RpgAb.h"
#include "Interface/HeroHuds.h"
#include "Misc/FirstUse.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "Render/GameFont.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tools/ToolEffects.h"

namespace {

constexpr const char* kTexture = "textures/interface/hud.dds";
std::unique_ptr<HeroHudBars> g_bars;

void MakeGauge(const std::string& element, const char* format, int32_t l0, int32_t t0, int32_t r0, int32_t b0,
               int32_t dx, int32_t dy, float bl, float bt, float br, float bb) {
  addImageSet(element, "");
  char sprite[64];
  for (int n = 0; n < 20; ++n) {
    std::snprintf(sprite, sizeof sprite, format, n);
    addScriptSprite(sprite, kTexture, l0 + dx * n, t0 + dy * n, r0 + dx * n, b0 + dy * n);
    imageSetAddSprite(element, sprite);
  }
  siElementSetBlendType(element, 1);
  siElementSetPosition(element, bl, bt, br, bb);
}

// The gauge step of a fraction; a step outside 0..19 is refused by the set.
void SetStep(const std::string& element, float steps) {
  const int32_t n = int32_t(steps);
  if (n >= 0) imageSetSetCurrent(element, uint32_t(n));
}

}  // namespace

HeroHudBars::HeroHudBars() { Build(); }

void HeroHudBars::Build() {
  ScripInterfaceManager* m = GetScriptInterface();
  if (!m) return;
  builtIn = m->generation;
  MakeGauge(lifeBar, "tc_hud_life_bar_sprite_%d", 674, 246, 880, 305, 0, 59, 0.0859375f, 0.9160156f, 0.246875f,
            0.9746094f);
  MakeGauge(light, "tc_hud_light_sprite_%d", 880, 0, 980, 102, 0, 102, 0.008f, 0.8903906f, 0.0876875f, 0.99f);
  MakeGauge(stamina, "tc_hud_stamina_sprite_%d", 0, 0, 44, 245, 44, 0, 0, 0.6621094f, 0.034375f, 0.9013672f);
  addScriptSprite("TC_hud_light_background_sprite", kTexture, 532, 1652, 656, 1776);
  addStaticImage(lightBackground, "TC_hud_light_background_sprite", "");
  siElementSetBlendType(lightBackground, 1);
  siElementSetPosition(lightBackground, 0, 0.8789063f, 0.096875f, 1);
}

void HeroHudBars::Update() {
  ScripInterfaceManager* m = GetScriptInterface();
  if (!m) return;
  // A new level's interface holds none of the elements (unless it restored
  // them from a saved game, where the build finds them and drives them).
  if (builtIn != m->generation) Build();
  const HeroHudView hero = ReadHeroHud();
  if (hero.rpg && hero.maxHp > 0) {
    siElementShow(lifeBar);
    SetStep(lifeBar, hero.hp / hero.maxHp * 19);
  } else {
    siElementHide(lifeBar);
  }
  siElementShow(stamina);
  SetStep(stamina, g_ToolEffects.heroStamina / 100 * 19);
  siElementShow(lightBackground);
  const float l = hero.rpg ? hero.rpg->Param(RPG_VISIBILITY).GetFloat() * 100 : 0;
  siElementShow(light);
  SetStep(light, 19 - l / 100 * 19);
  const int font = addGameFont("font.ttf", 18, 0, 0);
  m->QueueText(HudTextFont(uint8_t(font)), ScreenWidth / 2.0f, ScreenHeight / 2.0f, message, 0xFFFFFFFFu, 0);
  message.clear();
}

HeroHudBars* GetHeroHudBars() {
  if (!g_bars) {
    g_bars = std::make_unique<HeroHudBars>();
    NoteMadeAtFirstUse("HUD", "HeroHudBars");
  }
  return g_bars.get();
}
