// The two HUDs of game mode 2: Tavek's (with the hero's ability set) and
// Voskel's (without it), their shared throw-power gauge and their dead-screen
// fades.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "Control/GameMgr.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Hero/Abilities.h"
#include "Hero/MutantAbilities.h"
#include "Interface/HeroHuds.h"
#include "Interface/InGameTexts.h"
#include "Interface/Menus.h"
#include "Misc/FirstUse.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "Sound/Sound.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr const char* kTavekTexture = "TEXTURES/Interface/tavek_hud.dds";
constexpr const char* kVoskelTexture = "TEXTURES/Interface/voskel_hud.dds";

std::unique_ptr<TavekHud> g_tavek;
std::unique_ptr<VoskelHud> g_voskel;

struct Box {
  float l, t, r, b;
};

void SetBox(const std::string& element, const Box& b) { siElementSetPosition(element, b.l, b.t, b.r, b.b); }

void MakeImage(const std::string& element, const std::string& sprite, const char* texture, int32_t l, int32_t t,
               int32_t r, int32_t b, const std::string& parent) {
  addScriptSprite(sprite, texture, l, t, r, b);
  addStaticImage(element, sprite, parent);
  siElementSetBlendType(element, 1);
}

void MakeSet(const std::string& element, const std::string& parent) {
  addImageSet(element, parent);
  siElementSetBlendType(element, 1);
}

// The gauge's eleven sprites, appended to the set even when a HUD built before
// made them (the second build's sprites are refused, the set takes them again).
void MakeThrowGauge(const std::string& gauge) {
  MakeSet(gauge, "");
  for (int k = 0; k <= 10; ++k) {
    const std::string sprite = "throwPower" + std::to_string(k) + "sprite";
    if (k == 0)
      addScriptSprite(sprite, kTavekTexture, 32, 445, 113, 484);
    else if (k <= 5)
      addScriptSprite(sprite, kTavekTexture, 32, 250 + 39 * (k - 1), 113, 289 + 39 * (k - 1));
    else
      addScriptSprite(sprite, kTavekTexture, 116, 250 + 39 * (k - 6), 197, 289 + 39 * (k - 6));
    imageSetAddSprite(gauge, sprite);
  }
  SetBox(gauge, {0.4683594f, 0.4619141f, 0.5316406f, 0.5f});
}

// The dead screen's fade of the mode-2 HUDs: in over 6 s, then the main menu
// with the sounds silenced.
uint32_t ModeTwoFade(float& timer) {
  float x = timer * 255 / 6;
  if (x > 255) {
    StopDialogLine();
    SaveSoundStates();
    SetSoundsVolume(-10000);
    ApplyMenuSoundVolumes();
    timer = 0;
    MenuPageNumber = MENU_PAGE_MAIN;
    x = 255;
  }
  const HeroHudView hero = ReadHeroHud();
  if (hero.rpg && hero.hp <= 0) timer += HudFrameTime();
  return HudGrey(x);
}

struct IconRow {
  int id;
  const char* suffix;  // the icon's name part
  Box normal, large;
  int32_t sprites[3][4];  // NoEnergy, CanEnable, Enable
};
const IconRow kIcons[] = {
    {ABILITY_FLASH_SPEED, "FlashSpeed", {0.6f, 0.35f, 0.8721089f, 0.6142857f},
     {0.5609375f, 0.3011719f, 0.9111714f, 0.6631138f},
     {{275, 232, 315, 269}, {275, 71, 315, 108}, {275, 150, 315, 187}}},
    {ABILITY_XRAY, "XRay", {0.25f, 0.35f, 0.5221089f, 0.6142857f}, {0.2109375f, 0.3011719f, 0.5611714f, 0.6631138f},
     {{315, 232, 355, 269}, {315, 71, 355, 108}, {315, 150, 355, 187}}},
    {ABILITY_TIME_UP, "TimeUp", {0.425f, 0.15f, 0.6971089f, 0.4142857f},
     {0.3859375f, 0.1011719f, 0.7361714f, 0.4631138f},
     {{315, 195, 355, 232}, {315, 34, 355, 71}, {315, 113, 355, 150}}},
    {ABILITY_MAD_WAVE, "MadWave", {0.425f, 0.55f, 0.6971089f, 0.8142858f},
     {0.3859375f, 0.5011719f, 0.7361714f, 0.8631139f},
     {{275, 195, 315, 232}, {275, 34, 315, 71}, {275, 113, 315, 150}}},
};
// The boxes the icons are built with (the frame's boxes replace them).
const Box kBuiltIconBoxes[] = {{0.425f, 0.55f, 0.6971089f, 0.8142858f},
                               {0.6f, 0.35f, 0.8721089f, 0.6142857f},
                               {0.425f, 0.15f, 0.6971089f, 0.4142857f},
                               {0.25f, 0.35f, 0.5221089f, 0.6142857f}};

std::string IconName(const IconRow& r) { return std::string("tavekHud") + r.suffix + "Icon"; }

}  // namespace

void UpdateThrowGauge(const std::string& gauge, const HeroHudView& hero) {
  if (hero.carry && hero.carry->state != CPlayerCarryAb::IDLE) {
    siElementShow(gauge);
    const float ratio = hero.carry->GetThrowChargeRatio();
    // An index past 10 is refused by the set, which keeps its last sprite.
    if (ratio >= 0 && std::isfinite(ratio)) imageSetSetCurrent(gauge, uint32_t(int32_t(ratio * 10)));
  } else {
    siElementHide(gauge);
  }
}

// ---- Tavek ----------------------------------------------------------------

TavekHud::TavekHud() {
  MakeImage(lifeBackground, "TavekHudLifeBackgroundSprite", kTavekTexture, 0, 0, 251, 157, "");
  SetBox(lifeBackground, {0, 0.8006836f, 0.2549219f, 1});
  MakeImage(lifeBar, "TavekHudLifeBarSprite", kTavekTexture, 16, 194, 151, 209, lifeBackground);
  MakeImage(energyBar, "TavekHudEnergyBarSprite", kTavekTexture, 16, 180, 138, 195, lifeBackground);
  MakeImage(abilitiesBackground, "TavekHudAbilitiesBackgroundSprite", kTavekTexture, 365, 0, 512, 140, "");
  SetBox(abilitiesBackground, {0.8507031f, 0.8222656f, 1, 1});
  // Made in the order FlashSpeed, XRay, TimeUp, MadWave.
  const IconRow* order[] = {&kIcons[0], &kIcons[1], &kIcons[2], &kIcons[3]};
  for (int i = 0; i < 4; ++i) {
    const IconRow& r = *order[i];
    const std::string icon = IconName(r);
    MakeSet(icon, abilitiesBackground);
    static const char* const kStates[] = {"SpriteNoEnergy", "SpriteCanEnable", "SpriteEnable"};
    for (int s = 0; s < 3; ++s) {
      const std::string sprite = icon + kStates[s];
      addScriptSprite(sprite, kTavekTexture, r.sprites[s][0], r.sprites[s][1], r.sprites[s][2], r.sprites[s][3]);
      imageSetAddSprite(icon, sprite);
    }
    SetBox(icon, kBuiltIconBoxes[i]);
  }
  MakeThrowGauge(throwGauge);
}

void TavekHud::Hide() {
  for (const std::string* e : {&lifeBackground, &lifeBar, &energyBar, &throwGauge, &abilitiesBackground,
                               &flashSpeedIcon, &madWaveIcon, &timeUpIcon, &xRayIcon})
    siElementHide(*e);
}

void TavekHud::Update() {
  const HeroHudView hero = ReadHeroHud();
  // Without the hero's parts (or with a maximum of 0) there is nothing to show.
  if (!hero.rpg || !hero.abilities || !(hero.maxHp > 0)) {
    Hide();
    if (HelpPanel* p = GetHelpPanel()) p->Hide();
    return;
  }
  if (hero.dead) {
    Hide();
    if (HelpPanel* p = GetHelpPanel()) p->Hide();
    return;
  }
  deadTimer = 0;
  if (HelpPanel* p = GetHelpPanel()) p->Update();
  siElementShow(lifeBackground);
  siElementShow(lifeBar);
  siElementShow(energyBar);
  const float r = std::max(0.0f, hero.hp / hero.maxHp);
  SetBox(lifeBar, {0.28f, 0.67f, 0.28f + 0.53f * r, 0.77f});
  const float e = hero.abilities->energy / 100;
  SetBox(energyBar, {0.28f, 0.52f, 0.28f + 0.45f * e, 0.62f});
  siElementShow(abilitiesBackground);
  const int selected = hero.abilities->SelectedId();
  for (const IconRow& row : kIcons) {
    const std::string icon = IconName(row);
    if (!hero.abilities->GetAbility(row.id)) {
      siElementHide(icon);
      continue;
    }
    SetBox(icon, selected == row.id ? row.large : row.normal);
    siElementShow(icon);
    imageSetSetCurrent(icon, 0);
    if (hero.abilities->CanActivateAbility(row.id)) imageSetSetCurrent(icon, 1);
    if (hero.abilities->IsAbilityActive(row.id)) imageSetSetCurrent(icon, 2);
  }
  UpdateThrowGauge(throwGauge, hero);
}

uint32_t TavekHud::DeadScreenFade() { return ModeTwoFade(deadTimer); }

TavekHud* GetTavekHud() {
  if (!g_tavek) {
    g_tavek = std::make_unique<TavekHud>();
    NoteMadeAtFirstUse("HUD", "TavekHud");
  }
  return g_tavek.get();
}

TavekHud* BuiltTavekHud() { return g_tavek.get(); }

void DeleteTavekHud() { g_tavek.reset(); }

// ---- Voskel ---------------------------------------------------------------

namespace {

struct WeaponSprite {
  const char* name;
  int32_t l, t, r, b;
};
// The ten pictures of the classic weapon table, then the game's own weapons
// that sit in slots the classic table has no picture for, or another weapon's:
// the service rifle (0, 0), the plasma gun (1, 0), the molotov (6, 1) and the
// close-up focus (7, 0), in the texture's third column.
const WeaponSprite kWeaponSprites[] = {
    {"knifeSprite", 0, 3, 286, 86},     {"rgd5Sprite", 0, 90, 286, 173},   {"an94Sprite", 286, 3, 572, 86},
    {"ak108Sprite", 286, 90, 572, 173}, {"aksuSprite", 286, 177, 572, 260}, {"mp443Sprite", 286, 264, 572, 347},
    {"obrezSprite", 286, 351, 572, 434}, {"12kSprite", 286, 438, 572, 521}, {"rpoSprite", 286, 525, 572, 608},
    {"vvsSprite", 286, 612, 572, 695},  {"rifleSprite", 572, 3, 858, 86}, {"plasmaSprite", 572, 90, 858, 173},
    {"molotovSprite", 572, 177, 858, 260}, {"closeUpSprite", 572, 264, 858, 347}};
constexpr int kRgd5Picture = 1, kMolotovPicture = 12, kCloseUpPicture = 13;

// A thrown weapon's picture shows one number, what is left to throw.
bool ThrownPicture(int c) { return c == kRgd5Picture || c == kMolotovPicture; }

// The picture of a weapon selection (0, the knife, for any pair not listed).
// The game's own slots come first: the rifle (0, 0), the plasma gun (1, 0,
// where the classic table had its pistol), the grenade (6, 0, the RGD-5's
// picture) and the molotov (6, 1), and outside a match the close-up focus
// (7, 0); in a match the number keys' group 7 holds the classic weapons, the
// rocket launcher at entry 5 (the RPO-A's picture).
int PictureOf(int32_t g, int32_t s, bool multiplayer) {
  struct Row {
    int32_t g, s;
    int c;
  };
  static const Row kRows[] = {{0, 0, 10}, {1, 0, 11}, {6, 0, kRgd5Picture}, {6, 1, kMolotovPicture},
                              {5, 0, 1},  {3, 0, 2},  {4, 1, 3},            {4, 0, 8},
                              {2, 1, 6},  {2, 0, 7},  {2, 2, 9}};
  for (const Row& r : kRows)
    if (r.g == g && r.s == s) return r.c;
  // Outside a match entry (7, 0) is the close-up focus, which fires nothing:
  // its plate has no numbers.
  if (!multiplayer && g == 7 && s == 0) return kCloseUpPicture;
  if (multiplayer && g == 7) {
    static const int kGroup7[] = {0, 5, 7, 2, 3, 8};
    if (s >= 1 && s <= 5) return kGroup7[s];
  }
  return 0;
}

constexpr uint32_t kNumberColour = 0xFFA77F6Bu;  // alpha 255, red 167, green 127, blue 107

}  // namespace

VoskelHud::VoskelHud() {
  MakeSet(weapons, "");
  for (const WeaponSprite& w : kWeaponSprites) {
    addScriptSprite(w.name, kVoskelTexture, w.l, w.t, w.r, w.b);
    imageSetAddSprite(weapons, w.name);
  }
  SetBox(weapons, {0.6648438f, 0.8740234f, 1, 1});
  MakeImage(lifeBackground, "qv_hud_lifeBackground_sprite", kVoskelTexture, 0, 720, 256, 782, "");
  SetBox(lifeBackground, {0, 0.9091797f, 0.3f, 1});
  char name[64];
  for (int i = 0; i < 24; ++i) {
    std::snprintf(name, sizeof name, "lifeDivision%d", i);
    lifeDivisions.push_back(name);
    std::snprintf(name, sizeof name, "lifeDivision%dSprite", i);
    MakeImage(lifeDivisions.back(), name, kVoskelTexture, 434 + 9 * i, 725, 443 + 9 * i, 742, "");
    SetBox(lifeDivisions.back(),
           {(44 + 9 * i) * 1.5f / 1280, 0.9667969f, (53 + 9 * i) * 1.5f / 1280, 0.9916992f});
  }
  for (int j = 0; j < 14; ++j) {
    std::snprintf(name, sizeof name, "armorDivision%d", j);
    armorDivisions.push_back(name);
    std::snprintf(name, sizeof name, "armorDivision%dSprite", j);
    MakeImage(armorDivisions.back(), name, kVoskelTexture, 438 + 8 * j, 705, 446 + 8 * j, 719, "");
    SetBox(armorDivisions.back(),
           {(46 + 8 * j) * 1.5f / 1280, 0.9384766f, (54 + 8 * j) * 1.5f / 1280, 0.9589844f});
  }
  MakeThrowGauge(throwGauge);
  smallFont = HudFont("arial.ttf", 8);
  largeFont = HudFont("arial.ttf", 12);
}

void VoskelHud::Hide() {
  for (const std::string* e : {&weapons, &lifeBackground, &throwGauge}) siElementHide(*e);
  for (const std::string& d : lifeDivisions) siElementHide(d);
  for (const std::string& d : armorDivisions) siElementHide(d);
}

void VoskelHud::Update() {
  const HeroHudView hero = ReadHeroHud();
  if (!hero.rpg || !(hero.maxHp > 0) || hero.dead) {
    Hide();
    if (HelpPanel* p = GetHelpPanel()) p->Hide();
    return;
  }
  deadTimer = 0;
  if (HelpPanel* p = GetHelpPanel()) p->Update();
  UpdateWeapon();
  siElementShow(lifeBackground);
  for (int i = 0; i < 24; ++i) {
    if (hero.hp >= hero.maxHp / 24 * float(i))
      siElementShow(lifeDivisions[size_t(i)]);
    else
      siElementHide(lifeDivisions[size_t(i)]);
  }
  // Without a maximum armour only division 0 can show (at armour 0 or more).
  for (int j = 0; j < 14; ++j) {
    const bool shown = hero.maxArmor > 0 ? hero.armor >= hero.maxArmor / 14 * float(j) : (j == 0 && hero.armor >= 0);
    if (shown)
      siElementShow(armorDivisions[size_t(j)]);
    else
      siElementHide(armorDivisions[size_t(j)]);
  }
  UpdateThrowGauge(throwGauge, hero);
}

void VoskelHud::UpdateWeapon() {
  siElementShow(weapons);
  const WeaponSlotTable& t = g_WeaponSlots;
  const int32_t g = t.pendingGroup >= 0 ? t.pendingGroup : t.currentGroup;
  const int32_t s = t.pendingGroup >= 0 ? t.pendingEntry : t.currentEntry;
  const int c = PictureOf(g, s, g_Game.multiplayer != nullptr);
  imageSetSetCurrent(weapons, uint32_t(c));
  ScripInterfaceManager* m = GetScriptInterface();
  const WeaponSlot* p = CurrentSlotAt(g, s);
  if (!m || !p) return;
  const float w = float(ScreenWidth), h = float(ScreenHeight);
  auto queue = [&](uint8_t font, float x, float y, int32_t n) {
    const std::string text = std::to_string(n);
    m->QueueText(HudTextFont(font), x * w, y * h, std::u16string(text.begin(), text.end()), kNumberColour, 128);
  };
  if (ThrownPicture(c)) {
    const int32_t n = p->primaryMagazine + p->primaryReserve;
    if (n <= 0) SelectPrevWeapon();
    queue(smallFont, 0.935f, 0.965f, n);
    return;
  }
  if (c == 0 || c == kCloseUpPicture) return;
  queue(smallFont, 0.935f, 0.965f, p->primaryMagazine);
  int32_t u = 0;
  const WeaponSlot* current = CurrentSlot();
  const ToolDesc* tool = current ? FindTool(current->toolId) : nullptr;
  const int32_t magazine = tool ? int32_t(tool->u32(tool::MagazineSize)) : 0;
  if (magazine != 0) u = int32_t(std::ceil(float(p->primaryReserve) / float(magazine)));
  if (g == 2 && s == 1) u = p->primaryReserve;
  queue(largeFont, 0.972f, 0.96f, u);
  if (c == 3) queue(largeFont, 0.873f, 0.955f, p->secondaryReserve);
}

uint32_t VoskelHud::DeadScreenFade() { return ModeTwoFade(deadTimer); }

VoskelHud* GetVoskelHud() {
  if (!g_voskel) {
    g_voskel = std::make_unique<VoskelHud>();
    NoteMadeAtFirstUse("HUD", "VoskelHud");
  }
  return g_voskel.get();
}

VoskelHud* BuiltVoskelHud() { return g_voskel.get(); }

void DeleteVoskelHud() { g_voskel.reset(); }
