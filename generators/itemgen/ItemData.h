#pragma once
// The demo game's items and emitters, as kavel_itemgen writes them and the
// tests read them: the tool definitions, their names, their texts, the
// emitters that materials, blood, water, explosions, burning persons and the
// hero's rifle use, and the settings files that name tools and emitters.
#include <string>
#include <vector>

#include "generators/itemgen/EmitterWriter.h"
#include "generators/itemgen/ToolWriter.h"

namespace itemdata {

struct ToolFile {
  std::string file;
  toolwriter::Tool tool;
};
struct EmitterFile {
  std::string file;
  emitterwriter::Record record;
};

constexpr const char* kRifleModel = "models/tools/rifle.msh";
constexpr const char* kAmmoModel = "models/tools/ammo_pack.msh";
constexpr const char* kKeyCardModel = "models/tools/key_card.msh";
constexpr const char* kFlashModel = "models/tools/muzzle_flash.msh";
// Game mode 4's special subjects: the wall mine (the model the tools manager
// also draws where the mine would be fixed) and the large health kit.
constexpr const char* kMineModel = "models/predmet/0000_weapon/antipers_mine/antipers_mine.msh";
constexpr const char* kHealthKitModel = "models/tools/health_kit.msh";
constexpr const char* kGrenadeModel = "models/predmet/0000_weapon/grenade/grenade.msh";
constexpr const char* kMolotovModel = "models/predmet/0000_weapon/molotov/molotov.msh";
// The fire type whose shot is the main hero's sighting trace (no shot of its own).
constexpr int32_t kFlareFireType = 5;
// How far the mutant hero's bare-handed strike reaches from his eye.
constexpr int32_t kHandsReach = 200;
constexpr const char* kMuzzleFire = "emitters/weapon/muzzle_fire.emt";
constexpr const char* kMuzzleSmoke = "emitters/weapon/muzzle_smoke.emt";

// Particle textures (kavel_datagen writes them).
constexpr const char* kSmokeTexture = "textures/particles/smoke.dds";
constexpr const char* kSparkTexture = "textures/particles/spark.dds";
constexpr const char* kBloodTexture = "textures/particles/blood.dds";
constexpr const char* kFireTexture = "textures/particles/fire.dds";
constexpr const char* kBubbleTexture = "textures/particles/bubble.dds";
constexpr const char* kDustTexture = "textures/particles/dust.dds";

// The multiplayer arena's pick-ups: a health pack (30: 25 hit points), an
// armour piece (31: 50 armour) and a mana flask (205: a mutant's energy; the
// arena lights it with "emitters/kolba.emt").
inline std::vector<toolwriter::Tool> MatchPickUps() {
  toolwriter::Tool health = toolwriter::Basic(kHealthKitModel);
  health.setI32(tool::HealthBonus, 25);
  toolwriter::Tool armour = toolwriter::Basic(kAmmoModel);
  armour.setI32(tool::ArmourBonus, 50);
  toolwriter::Tool mana = toolwriter::Basic(kHealthKitModel);
  return {health, armour, mana};
}

// Rifle (1, the persons' rifle, with the aiming flag), the hero's rifle (9907: magazine 30, ammo type 1, range 5000, a
// muzzle with two emitters, one 9 mm case a shot) and its pick-up (7, its weapon number), the mutant hero's
// bare hands (9901: no model, no ammunition, a short strike), the ammunition pack (20: type 1, 30 a pack),
// the key card (100) and game mode 4's special subjects, the wall mine (9950) and the
// large health kit (9951): their slots (5, 0) and (5, 1), their hints lines 50 and 51 of
// "txt/tools_up.txt"; the persons' grenade (40) and molotov (41), the hero's
// grenade (9960, slot (6, 0)) and molotov (9961, slot (6, 1)); the two launchers the projectiles load with
// their assets: the plasma gun (200, the hero's slot (1, 0): slow violet balls
// that burst where they touch; a laser sight) and the rocket launcher (201).
inline std::vector<ToolFile> Tools() {
  toolwriter::Tool rifle = toolwriter::Gun(kRifleModel, 30, 1, 4000, 10);
  // The persons aim with the rifle: one handed back to its AI while it sees
  // the hero takes the aiming stance. Its shots flash at the muzzle, spread
  // wider than the hero's (a miss at a few metres lands beside him) and take
  // a tenth of the hero's health, so a hero caught in the open has seconds to
  // get away.
  rifle.setU8(tool::AimingStance, 1);
  rifle.setI32(tool::PrimaryShot + tool::ShotSpread, 100);
  toolwriter::Muzzle(rifle, kFlashModel, kMuzzleFire, kMuzzleSmoke);
  toolwriter::Tool hero = toolwriter::Gun(kRifleModel, 30, 1, 5000, 25);
  toolwriter::Muzzle(hero, kFlashModel, kMuzzleFire, kMuzzleSmoke);
  toolwriter::Cases(hero, 1, 1, D3DXVECTOR3(0, 5, 20), D3DXVECTOR3(30, 15, 20), 3.0f);
  // The mutant hero's bare hands: nothing drawn in them, nothing to load; a
  // strike reaches a little past his arm's length from the eye.
  toolwriter::Tool hands = toolwriter::Basic("");
  hands.setI32(tool::PrimaryShot + tool::ShotRange, kHandsReach);
  hands.setI32(tool::PrimaryShot + tool::ShotDamage, 40);
  hands.setI32(tool::PrimaryShot + tool::ShotDamageDeviation, 5);
  hands.setI32(tool::DamageValue, 40);
  toolwriter::Tool ammo = toolwriter::Basic(kAmmoModel);
  ammo.setU8(tool::AmmoPack, 1);
  ammo.setI32(tool::PackAmmoType, 1);
  ammo.setI32(tool::MagazineSize, 30);
  toolwriter::Tool card = toolwriter::Basic(kKeyCardModel);
  card.setVec3(tool::Angles, D3DXVECTOR3(90, 0, 0));
  // Thrown tools, one a magazine of their own ammunition type 5 (grenades) and
  // 6 (molotovs): the other persons' grenade and molotov, and the hero's grenade.
  toolwriter::Tool grenade = toolwriter::Gun(kGrenadeModel, 1, 5, 0, 0);
  toolwriter::Tool molotov = toolwriter::Gun(kMolotovModel, 1, 6, 0, 0);
  toolwriter::Tool heroGrenade = toolwriter::Gun(kGrenadeModel, 1, 5, 0, 0);
  toolwriter::Tool heroMolotov = toolwriter::Gun(kMolotovModel, 1, 6, 0, 0);
  for (toolwriter::Tool* t : {&grenade, &molotov, &heroGrenade, &heroMolotov}) t->setU8(tool::Zoomable, 0);
  toolwriter::Tool plasma = toolwriter::Gun(kRifleModel, 10, 7, 5000, 25);
  plasma.setI32(tool::PrimaryShot + tool::ShotFireType, SHOT_FIRE_PLASMA);
  plasma.setI32(tool::PrimaryShot + tool::ShotSpeed, 40);
  plasma.setI32(tool::PrimaryShot + tool::ShotDamageDeviation, 0);
  // A laser sight under the barrel (the muzzle is at z 450 of the hold bone),
  // aimed along it; "laser_edit" moves its aim.
  plasma.primary.setI32(wpart::BeamOffset, 1);
  plasma.primary.setVec3(wpart::BeamOffset + 4, D3DXVECTOR3(0, -20, 400));
  plasma.primary.setVec3(wpart::BeamOffset + 16, D3DXVECTOR3(0, -20, 1400));
  // The needle gun: darts of little damage that stick where they land.
  toolwriter::Tool needles = toolwriter::Gun(kRifleModel, 10, 1, 5000, 4);
  needles.setI32(tool::PrimaryShot + tool::ShotFireType, SHOT_FIRE_NEEDLE);
  needles.setI32(tool::PrimaryShot + tool::ShotSpeed, 60);
  needles.setI32(tool::PrimaryShot + tool::ShotDamageDeviation, 0);
  toolwriter::Muzzle(needles, kFlashModel, kMuzzleFire, kMuzzleSmoke);
  // The radar: taken, its timed effect (flag A) shows the persons around the
  // hero for ten minutes.
  toolwriter::Tool radar = toolwriter::Basic(kKeyCardModel);
  radar.setU8(tool::TimedEffect, 1);
  radar.setU8(tool::EffectFlagA, 1);
  radar.setU8(tool::EffectEndsByTime, 1);
  radar.setU32(tool::EffectDuration, 600);
  // The power-ups of the player's levels, each a timed effect of 20 s that
  // takes over from the one that runs (flag B) when the hero picks it up:
  // 801 health above 100, 806 the hero's box, 809 the game's speed, 811 shots
  // without ammunition, 814 the second health value, 818 the AI's regard.
  auto powerUp = [](uint32_t seconds) {
    toolwriter::Tool t = toolwriter::Basic(kKeyCardModel);
    t.setU8(tool::TimedEffect, 1);
    t.setU8(tool::EffectFlagB, 1);
    t.setU8(tool::EffectEndsByTime, 1);
    t.setU32(tool::EffectDuration, seconds);
    return t;
  };
  toolwriter::Tool rockets = toolwriter::Gun(kRifleModel, 1, 8, 8000, 100);
  rockets.setI32(tool::PrimaryShot + tool::ShotFireType, SHOT_FIRE_ROCKET);
  rockets.setI32(tool::PrimaryShot + tool::ShotSpeed, 60);
  // The yard's armed persons' weapons, each a shot of its own kind: the
  // grenade launcher (203: shells that fall fast, the shooter thrown back),
  // the mortar (204: the same shells without the kick), the bow (206: bolts
  // that burst where they strike) and the flare pistol (207: the hero's kind of
  // sighting shot, which in another person's hands only spends its round).
  toolwriter::Tool launcher = toolwriter::Gun(kRifleModel, 6, 8, 3000, 40);
  launcher.setI32(tool::PrimaryShot + tool::ShotFireType, SHOT_FIRE_LAUNCHER_GRENADE);
  launcher.setI32(tool::PrimaryShot + tool::ShotSpeed, 40);
  toolwriter::Tool mortar = launcher;
  mortar.setI32(tool::PrimaryShot + tool::ShotFireType, SHOT_FIRE_GRENADE_LAUNCHER);
  toolwriter::Tool bow = toolwriter::Gun(kRifleModel, 8, 9, 4000, 30);
  bow.setI32(tool::PrimaryShot + tool::ShotFireType, SHOT_FIRE_BOW_BOLT);
  bow.setI32(tool::PrimaryShot + tool::ShotSpeed, 50);
  toolwriter::Tool flares = toolwriter::Gun(kRifleModel, 10, 10, 700, 0);
  flares.setI32(tool::PrimaryShot + tool::ShotFireType, kFlareFireType);
  // The close-up focus (124): a lens held in the hand's weapon slot (the
  // hero's slot group 7, the weapon key 8); while the hero holds it the depth
  // of field keeps its focus 50 units in front of the eye.
  toolwriter::Tool closeUp = toolwriter::Basic(kKeyCardModel);
  closeUp.setU8(tool::Zoomable, 0);
  // The arena's rocket launcher: the pick-up and the remote person's weapon
  // (2) and the hero's (9902, its weapon number 2, slot (7, 5): the number key
  // 5 of a match), one rocket a magazine.
  return {{"tools/tool_0001.tol", rifle},
          {"tools/tool_9907.tol", hero},
          {"tools/tool_0007.tol", hero},
          {"tools/tool_9901.tol", hands},
          {"tools/tool_0002.tol", rockets},
          {"tools/tool_9902.tol", rockets},
          {"tools/tool_0020.tol", ammo},
          {"tools/tool_0100.tol", card},
          {"tools/tool_9950.tol", toolwriter::Basic(kMineModel)},
          {"tools/tool_9951.tol", toolwriter::Basic(kHealthKitModel)},
          {"tools/tool_0040.tol", grenade},
          {"tools/tool_0041.tol", molotov},
          {"tools/tool_9960.tol", heroGrenade},
          {"tools/tool_9961.tol", heroMolotov},
          {"tools/tool_0200.tol", plasma},
          {"tools/tool_0201.tol", rockets},
          {"tools/tool_0202.tol", needles},
          {"tools/tool_0203.tol", launcher},
          {"tools/tool_0204.tol", mortar},
          {"tools/tool_0206.tol", bow},
          {"tools/tool_0207.tol", flares},
          {"tools/tool_0124.tol", closeUp},
          {"tools/tool_0802.tol", radar},
          {"tools/tool_0801.tol", powerUp(20)},
          {"tools/tool_0806.tol", powerUp(20)},
          {"tools/tool_0809.tol", powerUp(20)},
          {"tools/tool_0811.tol", powerUp(20)},
          {"tools/tool_0814.tol", powerUp(20)},
          {"tools/tool_0818.tol", powerUp(20)},
          {"tools/tool_0030.tol", MatchPickUps()[0]},
          {"tools/tool_0031.tol", MatchPickUps()[1]},
          {"tools/tool_0205.tol", MatchPickUps()[2]}};
}

inline std::string ToolsMapping() {
  return "# Tool names used by scripts, triggers and entity descriptions.\n"
         "[weapons]\n"
         "rifle = 1\n"
         "hero_rifle = 9907\n"
         "service_rifle = 7\n"
         "arena_rockets = 2\n"
         "hero_rockets = 9902\n"
         "[items]\n"
         "ammo_rifle = 20\n"
         "key_card = 100\n"
         "mine = 9950\n"
         "bighealthpowerup = 9951\n"
         "health_pickup = 30\n"
         "armour_pickup = 31\n"
         "mana_flask = 205\n"
         "grenade = 40\n"
         "molotov = 41\n"
         "hero_grenade = 9960\n"
         "hero_molotov = 9961\n"
         "plasma_gun = 200\n"
         "rocket_launcher = 201\n"
         "needle_gun = 202\n"
         "grenade_launcher = 203\n"
         "mortar = 204\n"
         "bow = 206\n"
         "flare_pistol = 207\n"
         "close_up = 124\n"
         "radar = 802\n"
         "health_boost = 801\n"
         "body_box = 806\n"
         "haste = 809\n"
         "endless_ammo = 811\n"
         "second_health = 814\n"
         "stealth = 818\n";
}

// "txt/tools.txt": UTF-16 with its mark; per tool a "<id> <name>" line, then
// keyword lines (1 name, 2 description, 7 hold subset, 9 hold set, 8 end).
inline std::vector<uint8_t> ToolTexts() {
  const std::u16string text =
      u"1 rifle\r\n"
      u"NAME 1 Rifle\r\n"
      u"DESC 2 A standard rifle.\r\n"
      u"SET 9 1\r\n"
      u"SUBSET 7 0\r\n"
      u"END 8\r\n"
      u"9907 hero_rifle\r\n"
      u"NAME 1 Service rifle\r\n"
      u"DESC 2 Thirty rounds, long range.\r\n"
      u"SET 9 1\r\n"
      u"SUBSET 7 1\r\n"
      u"END 8\r\n"
      u"7 service_rifle\r\n"
      u"NAME 1 Service rifle\r\n"
      u"DESC 2 Thirty rounds, long range.\r\n"
      u"END 8\r\n"
      u"9901 hands\r\n"
      u"NAME 1 Bare hands\r\n"
      u"DESC 2 Strikes that cost energy.\r\n"
      u"SET 9 1\r\n"
      u"SUBSET 7 1\r\n"
      u"END 8\r\n"
      u"20 ammo_rifle\r\n"
      u"NAME 1 Rifle ammunition\r\n"
      u"DESC 2 Thirty rounds for rifles.\r\n"
      u"END 8\r\n"
      u"100 key_card\r\n"
      u"NAME 1 Key card\r\n"
      u"DESC 2 Opens the locked doors.\r\n"
      u"END 8\r\n"
      u"802 radar\r\n"
      u"NAME 1 Radar\r\n"
      u"DESC 2 Shows the persons around you.\r\n"
      u"END 8\r\n";
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (char16_t c : text) bytes.push_back(uint8_t(c)), bytes.push_back(uint8_t(c >> 8));
  return bytes;
}

inline std::vector<EmitterFile> Emitters() {
  using emitterwriter::Burst;
  using emitterwriter::Sprite;
  const D3DXVECTOR3 up(0, 3, 0), out(0, 4, 0);
  std::vector<EmitterFile> e;
  // Surface hits (the SHOOT_EMT files of "txt/materialnum.txt").
  e.push_back({"emitters/hit_concrete.emt", Burst(kDustTexture, 40, 20, 0xC0A0A0A0, 0x00808080, out, 3, 2)});
  e.push_back({"emitters/hit_metal.emt", Burst(kSparkTexture, 40, 10, 0xFFFFE080, 0x00FF8000, out * 2, 1, 2, 2)});
  e.push_back({"emitters/sparks.emt", Burst(kSparkTexture, 60, 12, 0xFFFFFFA0, 0x00FF6000, out * 3, 0.8f, 2, 2)});
  e.push_back({"emitters/hit_wood.emt", Burst(kDustTexture, 40, 20, 0xC0806040, 0x00604020, out, 3, 2)});
  e.push_back({"emitters/hit_glass.emt", Burst(kSparkTexture, 40, 15, 0xC0E0F0FF, 0x0080A0C0, out, 1.5f, 2)});
  // The dust a grenade throws up from concrete ("GRANATA_EMT1"), and the debris
  // of the combat's own emitters.
  e.push_back({"emitters/explosion_dust.emt", Burst(kDustTexture, 80, 35, 0xC0A09880, 0x00605840, out * 2, 6, 3)});
  e.push_back({"emitters/weapon/targ/global/t_musor.emt",
               Burst(kDustTexture, 30, 20, 0xC0707060, 0x00404030, out * 1.5f, 2, 2)});
  // Blood of hits on persons.
  for (int k = 1; k <= 3; ++k)
    e.push_back({"emitters/blood/blood_shoot_0" + std::to_string(k) + ".emt",
                 Burst(kBloodTexture, 40, 25, 0xFF900000, 0x00400000, out * (0.5f * float(k)), 2.0f + float(k), 2)});
  // Bubbles under water.
  emitterwriter::Record bubble = Sprite(kBubbleTexture, 40, 40, 0xA0FFFFFF, 0x40C0E0FF, up * 0.5f, 1.5f);
  bubble.setU8(emt::Wind, 1);
  e.push_back({"emitters/water_buble.emt", bubble});
  // Explosions: the four shared bursts and the three copies of each size.
  for (int k = 1; k <= 4; ++k)
    e.push_back({"emitters/boom/boom_0" + std::to_string(k) + ".emt",
                 Burst(kFireTexture, 120, 30, 0xFFFFD080, 0x00401000, out * 2, 10.0f + 2 * float(k), 3, 4)});
  const char* sizes[3] = {"small", "middle", "big"};
  for (int s = 0; s < 3; ++s)
    for (int k = 1; k <= 3; ++k) {
      const float scale = 1.0f + float(s);
      emitterwriter::Record r =
          Burst(k == 3 ? kSmokeTexture : kFireTexture, uint32_t(60 * scale), 30 + 10 * uint32_t(k),
                k == 3 ? 0xA0404040 : 0xFFFFC060, 0x00200800, out * scale, 8 * scale, 3, 4);
      r.setU8(emt::OneShot, 1);
      e.push_back({std::string("emitters/boom/boom_") + sizes[s] + "_0" + std::to_string(k) + ".emt", r});
    }
  // The plasma balls' violet bursts and trail, and the rockets' and bolts' own
  // bursts and smoke trails.
  for (int k = 1; k <= 4; ++k)
    e.push_back({"emitters/boom/boom_plazma_0" + std::to_string(k) + ".emt",
                 Burst(kSparkTexture, 80, 20, 0xFFC040FF, 0x00400060, out * 2, 6.0f + 2 * float(k), 3, 4)});
  e.push_back({"emitters/plazma_smok.emt", Sprite(kSmokeTexture, 40, 20, 0x80A020C0, 0x00400060, up * 0.2f, 3)});
  e.push_back({"emitters/roket_smok.emt", Sprite(kSmokeTexture, 60, 40, 0x80808080, 0x00404040, up * 0.3f, 4)});
  // A molotov's fire where its bottle burst, and its smoke: they burn for ten
  // seconds, shrinking as they go.
  emitterwriter::Record molotovFire = Sprite(kFireTexture, 120, 20, 0xFFFFA040, 0x00C03000, up * 1.5f, 10, 4);
  molotovFire.setVec3(emt::PositionSpread, D3DXVECTOR3(60, 4, 60));
  molotovFire.setU8(emt::Light, 1);
  molotovFire.setU32(emt::LightColour, 0xFFFF9030);
  molotovFire.setU32(emt::LightRadiusBase, 300);
  molotovFire.setU32(emt::LightRadiusSpread, 60);
  e.push_back({"emitters/molotov.emt", molotovFire});
  e.push_back({"emitters/molotov_smoke.emt", Sprite(kSmokeTexture, 100, 50, 0x80282828, 0x00202020, up, 12)});
  // The fighting soldier's own emitter (its person file's slot 2): a thin
  // smoke rising from it while its motions switch it on.
  e.push_back({"emitters/soldier_smoke.emt", Sprite(kSmokeTexture, 30, 30, 0x60909090, 0x00404040, up * 0.5f, 3)});
  // A burning person: fire and its smoke.
  e.push_back({"emitters/man_fire.emt", Sprite(kFireTexture, 80, 20, 0xFFFFA040, 0x00802000, up, 6, 4)});
  e.push_back({"emitters/man_fire_smoke.emt", Sprite(kSmokeTexture, 80, 45, 0x80303030, 0x00202020, up, 8)});
  // The flamethrower turret's flame: a tongue of fire; a restart sends it
  // along the turret's aim at the emitter's speed.
  emitterwriter::Record flame = Sprite(kFireTexture, 120, 15, 0xFFFFB050, 0x00C03000, D3DXVECTOR3(8, 0, 0), 8, 4);
  flame.setF32(emt::Speed, 8.0f);
  e.push_back({"emitters/ognemet.emt", flame});
  // The hero's rifle: muzzle fire and smoke.
  e.push_back({kMuzzleFire, Burst(kFireTexture, 20, 3, 0xFFFFE0A0, 0x00FF8000, out, 4, 1, 4)});
  e.push_back({kMuzzleSmoke, Sprite(kSmokeTexture, 30, 30, 0x60909090, 0x00606060, up * 0.3f, 3)});
  // The demo's poison gas: a slow green cloud that the scripts bind and spread.
  emitterwriter::Record gas = Sprite(kSmokeTexture, 200, 60, 0x6040A040, 0x00206020, up * 0.2f, 10);
  gas.setVec3(emt::PositionSpread, D3DXVECTOR3(20, 10, 20));
  e.push_back({"emitters/gas.emt", gas});
  // The mana flask's glow: slow blue sparks rising from the flask.
  e.push_back({"emitters/kolba.emt", Sprite(kSparkTexture, 30, 30, 0xC04080FF, 0x002040C0, up * 0.3f, 1.5f, 2)});
  return e;
}

// The torch's smoke in the demo scene: a level emitter record at the point.
inline emitterwriter::Record TorchSmoke(const D3DXVECTOR3& at) {
  emitterwriter::Record r =
      emitterwriter::Sprite(kSmokeTexture, 120, 60, 0x90505050, 0x00303030, D3DXVECTOR3(0, 1.5f, 0), 6);
  r.setU8(emt::Active, 1);
  r.setVec3(emt::Position, at);
  r.setU8(emt::Wind, 1);
  r.setF32(emt::SizeRateBase, 0.25f);
  return r;
}

// Names the tools of ToolsMapping().
inline std::string WeaponSettings() {
  return "<weaponSettings noWeapon=\"none\" Body=\"body\">\n"
         "  <Weapons rifle=\"\" hero_rifle=\"\" service_rifle=\"\"/>\n"
         "  <SpecSubjects key_card=\"\" ammo_rifle=\"\" mine=\"\" bighealthpowerup=\"\"/>\n"
         "</weaponSettings>\n";
}

// Rigid particle descriptions of the demo: crate debris with a burst, the
// burning pieces of a molotov, and the helicopter's wreck: smoking, burning
// scraps thrown up and out where it breaks apart.
inline std::string ParticleDescriptions() {
  return "[demo_debris]\n"
         "mesh = 0;models/crate.msh\n"
         "emitter = 0;emitters/boom/boom_01.emt\n"
         "total_num = 10\n"
         "life_time = 4\n"
         "emitter_life_time = 1\n"
         "velocity_life_time = 1\n"
         "rnd_type = 0\n"
         "velocity_len = 1\n"
         "velocity = 0;300;0\n"
         "rnd_velocity = 200;100;200\n"
         "rnd_avelocity = 5;5;5\n"
         "min_scale = 0.1;0.1;0.1\n"
         "max_scale = 0.25;0.25;0.25\n"
         "collision_type = 0\n"
         "[molotov_explosion]\n"
         "mesh = 0;models/tools/ammo_pack.msh\n"
         "emitter = 0;emitters/man_fire.emt\n"
         "emitter = 0;emitters/man_fire_smoke.emt\n"
         "total_num = 6\n"
         "life_time = 3\n"
         "emitter_life_time = 3\n"
         "rnd_type = 1\n"
         "velocity_len = 150\n"
         "rnd_velocity = 100;0;100\n"
         "min_scale = 0.5;0.5;0.5\n"
         "max_scale = 0.8;0.8;0.8\n"
         "[Helicopter_Boom]\n"
         "mesh = 0;models/crate_piece.msh\n"
         "emitter = 0;emitters/boom/boom_big_01.emt\n"
         "emitter = 0;emitters/roket_smok.emt\n"
         "total_num = 8\n"
         "life_time = 5\n"
         "emitter_life_time = 3\n"
         "velocity_life_time = 2\n"
         "rnd_type = 0\n"
         "velocity_len = 1\n"
         "velocity = 0;250;0\n"
         "rnd_velocity = 300;150;300\n"
         "rnd_avelocity = 6;6;6\n"
         "min_scale = 1.5;1.5;1.5\n"
         "max_scale = 2.5;2.5;2.5\n"
         "collision_type = 0\n";
}

}  // namespace itemdata
