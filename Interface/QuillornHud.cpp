// The HUD of game mode 3 and its low-health effects (blur, heart beat, slow
// regeneration after a delay).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "Control/GameMgr.h"
#include "Effects/PostEffects.h"
#include "Entity/Ability/RpgAb.h"
#include "Interface/HeroHuds.h"
#include "Interface/Interface2D.h"
#include "Interface/Menus.h"
#include "Misc/FirstUse.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "Sound/Sound.h"
#include "tools/WeaponSlots.h"

namespace {

// Positions in this HUD are fractions of the screen, which Update multiplies by its width and
// height for the texts.
constexpr float kMarginX = 0.00625f, kMarginY = 0.0048828125f;
// On a screen 1024 pixels high this is 130 pixels.
constexpr float kLeftRise = 0.126953125f;  // the second weapon's rows above the first
// Compared with the hit points themselves, not with a share of the hero's maximum.
constexpr float kLowHealth = 35;
constexpr const char* kWeaponsTexture = "Textures/interface/weapons2.dds";
constexpr const char* kIconsTexture = "Textures/interface/weapons.dds";
constexpr const char* kLifeTexture = "TEXTURES/Interface/hud2.dds";
constexpr const char* kHeartSound = "SOUNDS/objects/heart/heart.wav";

std::unique_ptr<QuillornHud> g_quillorn;

// The name is at once the key in the weapons map, the script element's name and the text that
// QuillornWeaponName returns, so the spellings must agree. Both rectangles are left, top, right,
// bottom in the icon texture.
struct WeaponRow {
  const char* name;
  int32_t active[4], inactive[4];
};
// The order matters: the constructor gives row 1 the first line asked of weapons.txt, row 2 the
// second and so on, so a new row needs its line at the same place.
const WeaponRow kWeapons[] = {
    {"Grenade Launcher", {0, 0, 305, 127}, {0, 128, 305, 260}},
    {"CASE Assault", {0, 256, 305, 383}, {0, 384, 305, 511}},
    {"Sniper Rifle", {0, 512, 305, 639}, {0, 640, 305, 767}},
    {"Varka Assault", {0, 768, 305, 895}, {0, 896, 305, 1023}},
    {"Beem Rifle", {305, 0, 610, 127}, {305, 128, 610, 255}},
    {"Laser Gun", {305, 256, 610, 383}, {305, 384, 610, 511}},
    {"Gauss Rifle", {305, 512, 610, 639}, {305, 640, 610, 767}},
    {"Impulse Rifle", {305, 768, 610, 895}, {305, 896, 610, 1023}},
    {"Rocket Launcher", {610, 0, 915, 127}, {610, 128, 915, 255}},
    {"Submachine Gun", {610, 256, 915, 383}, {610, 384, 915, 511}},
    {"Pistol", {610, 512, 915, 639}, {610, 640, 915, 767}},
    {"D4 Laser Gun", {610, 768, 915, 895}, {610, 896, 915, 1023}},
};

// Both backgrounds share the same left and right edges and differ only in height. They start
// hidden, and Update shows them.
void MakeBackground(const std::string& element, const char* sprite, int32_t top, int32_t bottom, float boxTop,
                    float boxBottom) {
  addScriptSprite(sprite, kWeaponsTexture, 0, top, 415, bottom);
  addStaticImage(element, sprite, "");
  siElementSetPosition(element, 0.765625f - kMarginX, boxTop, 1 - kMarginX, boxBottom);
  siElementSetOnTop(element, true);
  siElementSetBlendType(element, 1);
  siElementHide(element);
}

void Show(const std::string& element, bool shown) {
  if (shown)
    siElementShow(element);
  else
    siElementHide(element);
}

}  // namespace

std::string QuillornWeaponName(int32_t group, int32_t entry) {
  static const char* const kNames[5][4] = {{nullptr, nullptr, nullptr, nullptr},
                                           {"Pistol", "D4 Laser Gun", "Varka Assault", "Submachine Gun"},
                                           {"CASE Assault", "Impulse Rifle", "Laser Gun", nullptr},
                                           {"Gauss Rifle", "Sniper Rifle", nullptr, nullptr},
                                           {"Grenade Launcher", "Rocket Launcher", nullptr, nullptr}};
  // Group 1, entry 2 gives "Varka Assault"; a group of -1 or a gap such as group 2, entry 3 gives
  // an empty name. No weapon has that key, so Update then shows no icon and finds no second
  // weapon.
  if (group < 0 || group > 4 || entry < 0 || entry > 3 || !kNames[group][entry]) return std::string();
  return kNames[group][entry];
}

QuillornHud::QuillornHud() {
  font = HudFont("arial.ttf", 8);
  MakeBackground(iconBackground, "QuillornHudWeaponIconBackgroundSprite", 0, 163, 0.8720703125f - kMarginY,
                 1 - kMarginY);
  MakeBackground(iconBackgroundLeft, "QuillornHudWeaponIconBackgroundSpriteLeft", 200, 265,
                 0.9489851f - kMarginY - kLeftRise, 1 - kMarginY - kLeftRise);
  const Vec3 origin(0, 0, 0);
  heartSound = LoadSound(kHeartSound, 10, 5000, 0, true, &origin, 0, false, true);
  for (int k = 1; k <= 12; ++k) {
    const WeaponRow& w = kWeapons[k - 1];
    weapons[w.name] = WeaponEntry{w.name, loadUniTextFromFile("txt/weapons.txt", k)};
  }
  for (const WeaponRow& w : kWeapons) {
    const std::string name = w.name;
    addImageSet(name, "");
    addScriptSprite(name + "unactiveSprite", kIconsTexture, w.inactive[0], w.inactive[1], w.inactive[2],
                    w.inactive[3]);
    addScriptSprite(name + "activeSprite", kIconsTexture, w.active[0], w.active[1], w.active[2], w.active[3]);
    // The active sprite goes in first and so becomes image 0, the one Update selects for the
    // weapon in hand.
    imageSetAddSprite(name, name + "activeSprite");
    imageSetAddSprite(name, name + "unactiveSprite");
    siElementSetBlendType(name, 1);
    siElementSetPosition(name, 0.8277485f - kMarginX, 0.8995399f - kMarginY, 1 - kMarginX, 1 - kMarginY);
    siElementHide(name);
  }
  addScriptSprite("QuillorrnHudLifeBackgroundSprite", kLifeTexture, 0, 0, 320, 380);
  // The plate has to exist before the divisions below, which name it as their parent and are
  // placed in fractions of its 320 by 380 sprite.
  addStaticImage(lifeBackground, "QuillorrnHudLifeBackgroundSprite", "");
  siElementSetPosition(lifeBackground, kMarginX, 0.701759f - kMarginY, kMarginX + 0.1807229f, 1 - kMarginY);
  siElementSetBlendType(lifeBackground, 1);
  char name[64];
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "lifeDivison%d", i);
    lifeDivisions.push_back(name);
    std::snprintf(name, sizeof name, "lightDivison%d", i);
    lightDivisions.push_back(name);
  }
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "lifeDivision%dsprite", i);
    // Each division is cut from the texture 11.3 rows above the last, in whole texels: for i = 3
    // the offset is 33, giving rows 450 to 462. The position on the plate keeps the fraction, 357
    // - 33.9.
    const int32_t k = int32_t(11.3f * float(i));
    addScriptSprite(name, kLifeTexture, 100, 483 - k, 250, 495 - k);
    addStaticImage(lifeDivisions[size_t(i)], name, lifeBackground);
    siElementSetPosition(lifeDivisions[size_t(i)], 0.375f, (357 - 11.3f * float(i)) / 380, 0.84375f,
                         (369 - 11.3f * float(i)) / 380);
    siElementSetBlendType(lifeDivisions[size_t(i)], 1);
  }
  for (int j = 0; j < 10; ++j) {
    std::snprintf(name, sizeof name, "lightDivision%dsprite", j);
    addScriptSprite(name, kLifeTexture, 20, 483 - 11 * j, 97, 494 - 11 * j);
    addStaticImage(lightDivisions[size_t(j)], name, lifeBackground);
    siElementSetPosition(lightDivisions[size_t(j)], 0.278125f, float(358 - 11 * j) / 380, 0.51875f,
                         float(369 - 11 * j) / 380);
    siElementSetBlendType(lightDivisions[size_t(j)], 1);
  }
}

// Script elements stay as they were last set, so each one has to be hidden by name. The texts need
// nothing, as Update queues them anew.
void QuillornHud::Hide() {
  siElementHide(iconBackground);
  siElementHide(iconBackgroundLeft);
  siElementHide(lifeBackground);
  for (const auto& w : weapons) siElementHide(w.second.element);
  for (const std::string& d : lifeDivisions) siElementHide(d);
  for (const std::string& d : lightDivisions) siElementHide(d);
}

void QuillornHud::Update() {
  // The negated comparisons also hide the HUD for a health that is not a number, and the test of
  // rpg guards the light reading further down.
  const HeroHudView hero = ReadHeroHud();
  // A running dialog, the flag and the hero's health hide the HUD.
  if (CallService(g_App.handheld.mainHeroInDialog) || !visible || !hero.rpg || !(hero.hp > 0) ||
      !(hero.maxHp > 0)) {
    Hide();
    return;
  }
  ScripInterfaceManager* m = GetScriptInterface();
  const float w = float(ScreenWidth), h = float(ScreenHeight);
  auto queue = [&](const std::u16string& text, float x, float y) {
    if (m) m->QueueText(HudTextFont(font), x * w, y * h, text, 0xFFFFFFFFu, 128);
  };
  auto number = [](int32_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  };
  // The weapon.
  siElementShow(iconBackground);
  const WeaponSlotTable& t = g_WeaponSlots;
  // A weapon being switched to counts before the current one, so the icon, name and magazine
  // change as soon as the switch is asked for. The second weapon follows the same rule.
  const int32_t g = t.pendingGroup >= 0 ? t.pendingGroup : t.currentGroup;
  const int32_t s = t.pendingGroup >= 0 ? t.pendingEntry : t.currentEntry;
  const std::string selected = QuillornWeaponName(g, s);
  for (const auto& [weapon, entry] : weapons) {
    // The loop visits all weapons, because the icon shown in the last frame has to be hidden when
    // the choice changes.
    if (weapon != selected) {
      siElementHide(entry.element);
      continue;
    }
    siElementShow(entry.element);
    imageSetSetCurrent(entry.element, 0);
    queue(entry.text, 0.9f - kMarginX, 0.88f - kMarginY);
    if (const WeaponSlot* slot = CurrentSlotAt(g, s)) queue(number(slot->primaryMagazine), 0.8f - kMarginX, 0.96f - kMarginY);
  }
  // The second weapon: its name and magazine only.
  siElementShow(iconBackgroundLeft);
  const int32_t g2 = t.partnerPendingGroup >= 0 ? t.partnerPendingGroup : t.partnerCurrentGroup;
  const int32_t s2 = t.partnerPendingGroup >= 0 ? t.partnerPendingEntry : t.partnerCurrentEntry;
  const auto second = weapons.find(QuillornWeaponName(g2, s2));
  if (second != weapons.end()) {
    queue(second->second.text, 0.91f - kMarginX, 0.98f - kMarginY - kLeftRise);
    if (const WeaponSlot* slot = CurrentSlotAt(g2, s2))
      queue(number(slot->primaryMagazine), 0.83f - kMarginX, 0.96f - kMarginY - kLeftRise);
  }
  // Life.
  siElementShow(lifeBackground);
  const float life = std::max(0.0f, hero.hp);
  // Division i needs i tenths of the maximum: with 35 of 100 the divisions 0 to 3 are shown.
  // Division 0 needs nothing, so it stays lit for as long as the HUD is shown.
  for (int i = 0; i < 10; ++i) Show(lifeDivisions[size_t(i)], life >= hero.maxHp / 10 * float(i));
  // The fraction is cut off, so a hero with half a point left reads 0 while the HUD is still up.
  queue(number(int32_t(life)), kMarginX + 0.15f, 0.875f - kMarginY);
  // Light.
  const float light = hero.rpg->Param(RPG_VISIBILITY).GetFloat() * 100;
  // Same rule with fixed steps of 10: a light of 45 shows divisions 0 to 4.
  for (int j = 0; j < 10; ++j) Show(lightDivisions[size_t(j)], light >= 10.0f * float(j));
  queue(number(int32_t(light)), 0.02f - kMarginX, 0.922f - kMarginY);
  // The damage-direction flashes placed for this HUD.
  DrawDamageFlashesHud(kMarginX, kMarginY);
}

void QuillornHud::StopHeart() {
  // An index of -1 means there is no heart sound to stop.
  if (heartSound != -1 && GameConfig.soundOn) StopSound(heartSound);
}

// Health at or below the threshold turns on blur and heart beat; the regeneration and death steps
// then follow in that order, because death has to undo what the low-health branch has just
// switched on.
void QuillornHud::UpdateLowHealth(float dt) {
  const HeroHudView hero = ReadHeroHud();
  if (!hero.rpg) return;
  regenDelay -= dt;
  float h = hero.hp;
  if (h <= kLowHealth) {
    PostEffectParamMap["MotionBlur"] = 1;
    // The blur grows as health falls: 35 gives 0, 17.5 gives 125, and it nears 250 towards 0.
    PostEffectParamMap["MotionBlurfactor"] = 250 - h * 250 / kLowHealth;
    if (heartSound != -1 && GameConfig.soundOn) {
      const Vec3 at(g_Hero.position);
      PlaySound3D(CheckSoundIndex(heartSound), 1, false, &at);
    }
    // The delay starts only on crossing the threshold from above. Further hits below it do not
    // restart the wait, and the hero must first rise above 35 to arm it again.
    if (aboveThreshold) {
      regenDelay = 5;
      aboveThreshold = 0;
    }
  } else {
    PostEffectParamMap["MotionBlur"] = 0;
    StopHeart();
    aboveThreshold = 1;
  }
  // A dead hero does not come back by regeneration.
  if (regenDelay <= 0 && h > 0) {
    // Adds one point per unit of dt, up to 100. This also runs above the threshold once the delay
    // has passed.
    h = std::min(h + dt, 100.0f);
    hero.rpg->SetParamFloat(RPG_HP, h);
  }
  if (h <= 0) {
    deadTimer += dt;
    PostEffectParamMap["MotionBlur"] = 0;
    StopHeart();
  }
}

uint32_t QuillornHud::DeadScreenFade() {
  // The fade is linear over 6 units of the time that UpdateLowHealth adds up while the hero is
  // dead: at 3 it gives 127.5, and past 6 it ends.
  float x = deadTimer * 255 / 6;
  if (x > 255) {
    // The fade is over: the menu opens once, and a later death fades again.
    MenuPageNumber = MENU_PAGE_MAIN;
    deadTimer = 0;
    x = 255;
  }
  return HudGrey(x);
}

// The HUD is built on the first call and stays owned here. A pointer kept by a caller is no longer
// valid after DeleteQuillornHud, and the next call builds a new one.
QuillornHud* GetQuillornHud() {
  if (!g_quillorn) {
    g_quillorn = std::make_unique<QuillornHud>();
    NoteMadeAtFirstUse("HUD", "QuillornHud");
  }
  return g_quillorn.get();
}

void DeleteQuillornHud() { g_quillorn.reset(); }
