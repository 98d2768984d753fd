// The level's combat assets: the load order seen by recording loaders, the
// per-material handles (a missing file, an unused material), the weapon-slot
// icons per game mode, and the bullet sound bank played through OpenAL Soft's
// null output (impact requests, fly-by copies).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Combat/BulletSounds.h"
#include "Combat/Bullets.h"
#include "Combat/CombatAssets.h"
#include "Combat/ProjectileSounds.h"
#include "Combat/Projectiles.h"
#include "Effects/Emitters.h"
#include "Misc/GameConfig.h"
#include "Misc/SharedState.h"
#include "Render/TextTables.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "load3d/LevelMap.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "tests/HeadlessSound.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "generators/itemgen/EmitterWriter.h"
#include "generators/meshgen/DemoPerson.h"
#include "tools/WeaponSlots.h"

namespace {

void SetMaterial(int k, const char* name, bool used, const char* shoot1, const char* shoot2, const char* model,
                 int stepMaterial) {
  std::strcpy(MaterialNames[k].name, name);
  MaterialNames[k].id = k;
  MaterialInfoRecord& m = MaterialInfo[k];
  m = MaterialInfoRecord{};
  m.usedInLevel = used;
  std::strcpy(m.shootEmitter1, shoot1);
  std::strcpy(m.shootEmitter2, shoot2);
  std::strcpy(m.particleName, model);
  m.stepMaterial = uint8_t(stepMaterial);
}

// Materials: 1 concrete (used; its second shot emitter missing, an impact
// model), 2 metal (unused, but loaded by an earlier level), 3 grass (used,
// sounding like concrete).
class CombatAssetsTest : public ::testing::Test {
 protected:
  // The loaders are the game's own (the emitter pool, the model table, the
  // weapon slots and the sound slots) unless a test records them.
  ScopedServices services;
  void SetUp() override {
    g_App.effects.loadEmitter = LoadEmitter;
    g_App.persons.loadMeshSlot = [](const char* file) { return LoadMeshSlotEx(file, 0); };
    g_App.combat.loadBankSound = LoadBankSound;
    for (int k = 0; k < MATERIAL_COUNT; ++k) {
      MaterialNames[k].name[0] = 0;
      MaterialNames[k].id = -1;
      MaterialInfo[k] = MaterialInfoRecord{};
    }
    SetMaterial(1, "concrete", true, "emitters/hit_concrete.emt", "emitters/missing.emt", "models/chips.msh", 1);
    SetMaterial(2, "metal", false, "emitters/hit_metal.emt", "", "", 2);
    SetMaterial(3, "grass", true, "", "", "", 1);
    ResetCombatAssets();
    CombatEmitters.materials[2].emitters = {{5, 6, 7, 8}};
    CombatEmitters.materials[2].impactModel = 9;
    savedSound_ = GameConfig.soundOn;
    savedMode_ = GameMode;
  }
  void TearDown() override {
    CombatAssetSteps = nullptr;
    GameConfig.soundOn = savedSound_;
    GameMode = savedMode_;
    ResetCombatAssets();
    ClearBulletSoundBank();
  }
  // Loaders that write every request into calls_: emitters and models get
  // handles counting up (a name with "missing" fails); sounds load for the
  // variants 00 and 01 only.
  void Record() {
    g_App.effects.loadEmitter = [this](const char* file, uint8_t kind) {
      calls_.push_back("emitter " + std::string(file) + " " + std::to_string(kind));
      return std::strstr(file, "missing") ? -1 : next_++;
    };
    g_App.persons.loadMeshSlot = [this](const char* file) {
      calls_.push_back("model " + std::string(file));
      return 40;
    };
    CombatAssetSteps = &calls_;  // the hero's weapon persons, rebuilt by the loader itself
    g_App.combat.loadBankSound = [this](const char* file, float minD, float maxD, bool looping, bool shared) {
      calls_.push_back("sound " + std::string(file) + (looping ? " loop" : "") + (shared ? " shared" : "") + " " +
                       std::to_string(int(minD)) + "-" + std::to_string(int(maxD)));
      const std::string f(file);
      const bool present = f.find("_00.wav") != std::string::npos || f.find("_01.wav") != std::string::npos;
      return present ? next_++ : -1;
    };
  }
  std::vector<std::string> calls_;
  int32_t next_ = 100;
  int32_t savedSound_ = 0, savedMode_ = 0;
};

TEST_F(CombatAssetsTest, LoadsHeroEmittersSoundsThenMaterialsInOrder) {
  GameConfig.soundOn = 1;
  Record();
  LoadCombatAssets();
  const std::vector<std::string> head = {
      "hero",
      "emitter emitters/weapon/targ/global/t_musor.emt 0",
      "emitter emitters/blood/blood_shoot_01.emt 0",
      "emitter emitters/blood/blood_shoot_02.emt 0",
      "emitter emitters/water_buble.emt 0",
      "emitter emitters/blood/blood_shoot_03.emt 0",
      "emitter emitters/water_buble.emt 0",
      "sound sounds/predmet/zar_9mm/bfly/bfly_00.wav loop 80-2500",
      "sound sounds/predmet/zar_9mm/bfly/bfly_01.wav loop 80-2500",
      "sound sounds/predmet/zar_9mm/bfly/bfly_02.wav loop 80-2500",  // the series ends here
      "sound sounds/predmet/zar_9mm/steps/concrete/hit_00.wav shared 60-2500",
      "sound sounds/predmet/zar_9mm/steps/concrete/hit_01.wav shared 60-2500",
      "sound sounds/predmet/zar_9mm/steps/concrete/hit_02.wav shared 60-2500",
      "sound sounds/predmet/zar_9mm/steps/grass/hit_00.wav shared 60-2500",
      "sound sounds/predmet/zar_9mm/steps/grass/hit_01.wav shared 60-2500",
      "sound sounds/predmet/zar_9mm/steps/grass/hit_02.wav shared 60-2500",
      "sound sounds/predmet/zar_rip/steps/concrete/hit_00.wav shared 60-2500",
      "sound sounds/predmet/zar_rip/steps/concrete/hit_01.wav shared 60-2500"};
  // The shots' sound sets load first (the projectiles' assets), one copy
  // block after the other: the rockets' fly-by series (no file here is
  // there past the first variant, which the loader is always asked for), the
  // four one-shot copy groups (shared, eight each while the file loads), the
  // plasma and the needle fly-by series.
  const std::vector<std::string> shotSets = {
      "sound sounds/predmet/zar_rocket/bfly/bfly_00.wav loop 30-2500",
      "sound sounds/predmet/explosion/explosion_01.wav shared 30-5000",
  };
  ASSERT_GT(calls_.size(), shotSets.size());
  EXPECT_EQ(std::vector<std::string>(calls_.begin(), calls_.begin() + long(shotSets.size())), shotSets);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "sound sounds/predmet/explosion/explosion_01.wav shared 30-5000"),
            SOUND_SET_BLOCKS * SOUND_SET_VARIANTS);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "sound sounds/predmet/zar_igla/bfly/bfly_00.wav loop 80-2500"),
            SOUND_SET_BLOCKS);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "sound sounds/predmet/zar_plazma/bfly/bfly_00.wav loop 30-2500"),
            SOUND_SET_BLOCKS);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "sound sounds/predmet/zar_plazma/bfly/bfly_01.wav loop 30-2500"), 0);
  const auto hero = std::find(calls_.begin(), calls_.end(), "hero");
  ASSERT_GT(calls_.end() - hero, long(head.size()));
  EXPECT_EQ(std::vector<std::string>(hero, hero + long(head.size())), head);
  // Every copy block loads the same series; the hero's sets use their own folders.
  for (const char* folder : {"zar_hand", "zar_truba", "zar_bita"})
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(),
                         "sound sounds/predmet/" + std::string(folder) + "/steps/grass/hit_01.wav shared 60-2500"),
              SOUND_COPY_BLOCKS)
        << folder;
  // The used materials' effects come last, in record order.
  const std::vector<std::string> tail = {"emitter emitters/hit_concrete.emt 0", "emitter emitters/missing.emt 0",
                                         "model models/chips.msh"};
  EXPECT_EQ(std::vector<std::string>(calls_.end() - long(tail.size()), calls_.end()), tail);
}

TEST_F(CombatAssetsTest, UsedMaterialKeepsWhatLoadedAndUnusedMaterialEndsEmpty) {
  GameConfig.soundOn = 1;
  Record();
  LoadCombatAssets();
  const CombatMaterial& concrete = CombatEmitters.materials[1];
  EXPECT_NE(concrete.emitters[0], -1);
  EXPECT_EQ(concrete.emitters[1], -1);  // its file is missing
  EXPECT_EQ(concrete.emitters[2], -1);  // no grenade emitters named
  EXPECT_EQ(concrete.impactModel, 40);
  const CombatMaterial& metal = CombatEmitters.materials[2];
  EXPECT_EQ(metal.emitters, (std::array<int32_t, 4>{{-1, -1, -1, -1}}));
  EXPECT_EQ(metal.impactModel, -1);
  EXPECT_EQ(CombatEmitters.materials[3].soundGroup, 1);  // "STEP_SOUND concrete"
  EXPECT_NE(CombatEmitters.debris, -1);
  EXPECT_NE(CombatEmitters.bulletTimeTrail, -1);
  // Sound bank: two variants of each series load, in every copy block.
  for (const SoundCopyBlock& b : g_BulletSounds.blocks) {
    EXPECT_EQ(b.flyByCount[0], 2);
    EXPECT_EQ(b.flyBy[0][2], -1);
    for (int set = 0; set < 5; ++set) EXPECT_EQ(b.impactCount[1][set], 2) << set;
    EXPECT_EQ(b.impactCount[1][5], 0);
    EXPECT_EQ(b.impact[1][0][2], -1);
    EXPECT_EQ(b.impactCount[2][0], 0);  // metal is not used
    EXPECT_EQ(b.impact[2][0][0], -1);
  }
}

TEST_F(CombatAssetsTest, SoundOffLoadsNoSound) {
  GameConfig.soundOn = 0;
  Record();
  g_BulletSounds.blocks[3].flyBy[0][0] = 7;  // left from an earlier level
  LoadCombatAssets();
  EXPECT_EQ(std::count_if(calls_.begin(), calls_.end(), [](const std::string& c) { return c.rfind("sound", 0) == 0; }),
            0);
  EXPECT_EQ(g_BulletSounds.blocks[3].flyBy[0][0], -1);
  EXPECT_EQ(g_BulletSounds.blocks[0].impactCount[1][0], 0);
  EXPECT_NE(CombatEmitters.materials[1].emitters[0], -1);  // the effects load all the same
}

TEST_F(CombatAssetsTest, WeaponSlotIconsFollowTheGameMode) {
  struct Case {
    int32_t mode;
    uint8_t icons[4];  // slots (0,0), (1,1), (3,0), (6,1)
  } cases[] = {{0, {77, 4, 6, 3}}, {1, {0, 77, 3, 77}}, {2, {250, 77, 251, 77}}, {3, {77, 77, 77, 77}}};
  const int slots[4][2] = {{0, 0}, {1, 1}, {3, 0}, {6, 1}};
  for (const Case& c : cases) {
    for (const auto& s : slots) g_WeaponSlots.current.slots[size_t(s[0])][size_t(s[1])].icon = 77;
    WriteWeaponSlotIcons(c.mode);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(g_WeaponSlots.current.slots[size_t(slots[i][0])][size_t(slots[i][1])].icon, c.icons[i])
          << "mode " << c.mode << " slot " << i;
  }
}

// A load looks each file up once, and only for itself: the next load finds an
// emitter file as it is by then (made, written again, removed).
TEST_F(CombatAssetsTest, EachLoadFindsTheEmitterFilesAsTheyAreThen) {
  TestDir dir;
  const struct {
    const char* step;
    int capacity;  // of the file written before the load; 0: none, -1: removed
    int loaded;    // the concrete shot emitter's capacity after it; 0: not loaded
  } steps[] = {{"absent", 0, 0}, {"made", 10, 10}, {"written again", 20, 20}, {"kept", 0, 20}, {"removed", -1, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (s.capacity > 0) {
      const std::vector<uint8_t> file = emitterwriter::Write(
          emitterwriter::Burst("t.dds", uint32_t(s.capacity), 10, 0xFFFFFFFF, 0, D3DXVECTOR3(0, 1, 0), 1, 1));
      TestDir::Write("emitters/hit_concrete.emt", std::string(file.begin(), file.end()));
      // Its time set apart from the last writing's (the clock may not tick between them).
      const struct timespec times[2] = {{0, UTIME_OMIT}, {1000 + s.capacity, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, "emitters/hit_concrete.emt", times, 0), 0);
    } else if (s.capacity < 0) {
      std::remove("emitters/hit_concrete.emt");
    }
    FreeEmitterInstances();  // as a level's release does
    LoadCombatAssets();
    const EmitterInstance* e = GetEmitter(CombatEmitters.materials[1].emitters[0]);
    EXPECT_EQ(e ? int(e->u32(emt::Capacity)) : 0, s.loaded);
  }
  FreeEmitterInstances();
}

// The slot person is the main hero; a scene person placed for the player's
// input only marks the hero's start: the hero stands there with its heading
// and the marking person leaves play.
TEST_F(CombatAssetsTest, SlotPersonIsTheHeroAndStartsWhereTheScenePlacedThePlayer) {
  struct Case {
    int32_t sceneHeroInput;
    Vec3 heroAt;
    float heroYaw;
    uint8_t markGone;
  } cases[] = {{1, Vec3(200, 0, 250), 2.5f, 1}, {0, Vec3(0, 0, 0), 0.0f, 0}};
  // The hero's one weapon person: the demo figure (slot group 0, entry 0).
  for (const auto& [name, bytes] : demoperson::Files())
    if (name.rfind("persons/mhero_", 0) != 0 || name == demoperson::HERO_WEAPON_FILE) TestDir::Write(name, bytes);
  for (const Case& c : cases) {
    g_WeaponSlots.currentGroup = g_WeaponSlots.currentEntry = 0;
    AllocPerson(0);
    g_Persons.count = 1;
    GetPerson(0)->heroInput = c.sceneHeroInput;
    GetPerson(0)->position = Vec3(200, 0, 250);
    GetPerson(0)->yaw = 2.5f;
    LoadCombatAssets();
    // The slot person, made after the scene's, is the hero.
    ASSERT_GT(MainHeroIndex, 0) << c.sceneHeroInput;
    EXPECT_EQ(g_WeaponSlots.current.persons[0][0], MainHeroIndex) << c.sceneHeroInput;
    const Person& hero = *GetPerson(MainHeroIndex);
    EXPECT_EQ(hero.slotActive, 1) << c.sceneHeroInput;
    EXPECT_EQ(hero.position.x, c.heroAt.x) << c.sceneHeroInput;
    EXPECT_EQ(hero.position.z, c.heroAt.z) << c.sceneHeroInput;
    EXPECT_EQ(hero.previousPosition.x, c.heroAt.x) << c.sceneHeroInput;
    EXPECT_EQ(hero.yaw, c.heroYaw) << c.sceneHeroInput;
    EXPECT_EQ(GetPerson(0)->disabled, c.markGone) << c.sceneHeroInput;
    EXPECT_EQ(GetPerson(0)->hidden, c.markGone) << c.sceneHeroInput;
    FreePersons();
    g_Persons.count = 0;
  }
  MainHeroIndex = -1;
}

// The bank on the real sound slots: impact sounds are shared by the copy
// blocks, fly-by sounds get a slot of their own in every block.
class BulletSoundBankTest : public CombatAssetsTest {
 protected:
  void SetUp() override {
    CombatAssetsTest::SetUp();
    StartHeadlessSound();
    // One fly-by variant: eight copies in all.
    for (const char* f : {"sounds/predmet/zar_9mm/bfly/bfly_00.wav", "sounds/predmet/zar_9mm/steps/concrete/hit_00.wav",
                          "sounds/predmet/zar_9mm/steps/concrete/hit_01.wav"})
      TestDir::Write(f, demoperson::Tone());
    g_App.effects.loadEmitter = [](const char*, uint8_t) { return -1; };
    g_App.persons.loadMeshSlot = [](const char*) { return -1; };
    LoadCombatAssets();
    ClearBullets();
    MainHeroIndex = 0;
    MainMap.boundsMin = D3DXVECTOR3(-100000, -100000, -100000);
    MainMap.boundsMax = D3DXVECTOR3(100000, 100000, 100000);
  }
  void TearDown() override {
    ClearBullets();
    FreeSoundSlots();
    ReleaseSound();
    CloseMusicDevice();
    CombatAssetsTest::TearDown();
  }
  static std::vector<int32_t> Wanted() {
    std::vector<int32_t> v;
    for (size_t i = 0; i < SoundSlotTable.size(); ++i)
      if (SoundSlotTable[i]->active) v.push_back(int32_t(i));
    return v;
  }
  TestDir dir_;
};

TEST_F(BulletSoundBankTest, ImpactSoundIsSharedAndRequestedAtThePoint) {
  const SoundCopyBlock& b0 = g_BulletSounds.blocks[0];
  ASSERT_EQ(b0.impactCount[1][0], 2);
  for (const SoundCopyBlock& b : g_BulletSounds.blocks) EXPECT_EQ(b.impact[1][0][0], b0.impact[1][0][0]);
  // Unused material, a set without sounds, a material outside the table: silent.
  PlayImpactSound(0, 2, D3DXVECTOR3(1, 2, 3));
  PlayImpactSound(1, 1, D3DXVECTOR3(1, 2, 3));
  PlayImpactSound(0, 200, D3DXVECTOR3(1, 2, 3));
  EXPECT_TRUE(Wanted().empty());
  // Grass sounds like concrete.
  PlayImpactSound(0, 3, D3DXVECTOR3(10, 20, 30));
  const std::vector<int32_t> wanted = Wanted();
  ASSERT_EQ(wanted.size(), 1u);
  const SoundSlot& s = *SoundSlotTable[size_t(wanted[0])];
  EXPECT_TRUE(wanted[0] == b0.impact[1][0][0] || wanted[0] == b0.impact[1][0][1]);
  EXPECT_FLOAT_EQ(s.position.z, 30);
  EXPECT_TRUE(s.restart);
  EXPECT_FALSE(s.held);
  EXPECT_TRUE(s.holdAfterStop);  // back to idle once played
}

TEST_F(BulletSoundBankTest, FlyByCopiesAreOwnSlotsTakenWhileIdle) {
  std::vector<int32_t> copies;
  for (const SoundCopyBlock& b : g_BulletSounds.blocks) copies.push_back(b.flyBy[0][0]);
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(std::unique(copies.begin(), copies.end()), copies.end());  // eight slots of one wave
  EXPECT_GE(copies.front(), 0);

  // The hero's bullet whistles not; a soldier's takes an idle copy.
  SpawnBullet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 100, 10, 0, 0, nullptr, -1, 0, 1);
  EXPECT_EQ(g_Bullets.bullets[0].flyBySound, -1);
  // Eight bullets take the eight copies; a ninth finds none idle.
  for (int i = 0; i < 9; ++i) SpawnBullet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 100, 10, 5, 0, nullptr, -1, 0, 1);
  std::vector<int32_t> taken;
  for (int slot = 1; slot <= 8; ++slot) taken.push_back(g_Bullets.bullets[size_t(slot)].flyBySound);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, copies);
  EXPECT_EQ(g_Bullets.bullets[9].flyBySound, -1);
  EXPECT_TRUE(SoundSlotTable[size_t(taken[0])]->active);
  // A stopped whistle goes back to idle and the next bullet takes it.
  const int32_t h = g_Bullets.bullets[1].flyBySound;
  FreeBullet(1);
  EXPECT_TRUE(SoundSlotTable[size_t(h)]->held);
  EXPECT_FALSE(SoundSlotTable[size_t(h)]->active);
  SpawnBullet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 100, 10, 5, 0, nullptr, -1, 0, 1);
  EXPECT_EQ(g_Bullets.bullets[1].flyBySound, h);
}

// The shots' sound sets on the real sound slots: a one-shot copy group names
// one shared slot, so a second explosion in the same frame stays silent;
// fly-by voices are own slots per block, taken while idle and given back.
class ShotSoundSetsTest : public BulletSoundBankTest {
 protected:
  // The files are there before the level's combat assets load them (a sound
  // that failed once is not tried again).
  void SetUp() override {
    for (const char* f : {ROCKET_FLYBY_SOUND, NEEDLE_FLYBY_SOUND, ProjectileOneShotSounds[0]})
      TestDir::Write(f, demoperson::Tone());
    BulletSoundBankTest::SetUp();
    g_Projectiles.Clear();
    g_NeedleShots.Clear();
  }
  void TearDown() override {
    g_Projectiles.Clear();
    g_NeedleShots.Clear();
    ProjectileSoundSets.Clear();
    NeedleSoundSets.Clear();
    BulletSoundBankTest::TearDown();
  }
};

TEST_F(ShotSoundSetsTest, AnExplosionTakesTheSharedCopyOnlyWhileItIsIdle) {
  const SoundSetBlock& b0 = ProjectileSoundSets.blocks[0];
  ASSERT_EQ(b0.copyCount[0], SOUND_SET_VARIANTS);
  for (const SoundSetBlock& b : ProjectileSoundSets.blocks)
    for (int v = 0; v < SOUND_SET_VARIANTS; ++v) EXPECT_EQ(b.copies[0][v], b0.copies[0][0]);
  EXPECT_EQ(b0.copyCount[1], 0);  // explosion_02 is missing: group 1 stays silent
  EXPECT_FALSE(PlayProjectileSound(1, D3DXVECTOR3(0, 0, 0)));
  EXPECT_TRUE(PlayProjectileSound(0, D3DXVECTOR3(5, 6, 7)));
  const SoundSlot& s = *SoundSlotTable[size_t(b0.copies[0][0])];
  EXPECT_TRUE(s.active);
  EXPECT_FALSE(s.held);
  EXPECT_TRUE(s.holdAfterStop);
  EXPECT_FLOAT_EQ(s.position.z, 7);
  EXPECT_FALSE(PlayProjectileSound(0, D3DXVECTOR3(0, 0, 0))) << "the one voice is busy";
  StopSoundSlot(b0.copies[0][0]);
  EXPECT_TRUE(PlayProjectileSound(0, D3DXVECTOR3(0, 0, 0)));
  StopSoundSlot(-1);  // nothing
}

TEST_F(ShotSoundSetsTest, RocketsTakeAnIdleFlyByVoiceThatFollowsThemAndNeedlesNone) {
  std::vector<int32_t> copies;
  for (const SoundSetBlock& b : ProjectileSoundSets.blocks) copies.push_back(b.numbered[0][0]);
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(std::unique(copies.begin(), copies.end()), copies.end());
  EXPECT_EQ(ProjectileSoundSets.blocks[0].numberedCount[0], 1);
  // A launcher grenade flies silent; eight rockets take the eight copies and a
  // ninth none.
  const D3DXVECTOR3 at(0, 100, 0), ahead(0, 0, 1);
  const int32_t grenade = LaunchProjectile(at, ahead, 10, 1, 5, PK_LAUNCHER_GRENADE, nullptr);
  EXPECT_EQ(g_Projectiles.slots[size_t(grenade)].flyBySound, -1);
  std::vector<int32_t> taken;
  for (int i = 0; i < 9; ++i) {
    const int32_t slot = LaunchProjectile(at, ahead, 10, 1, 5, PK_ROCKET, nullptr);
    taken.push_back(g_Projectiles.slots[size_t(slot)].flyBySound);
  }
  EXPECT_EQ(taken.back(), -1);
  taken.pop_back();
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, copies);
  const SoundSlot& voice = *SoundSlotTable[size_t(taken[0])];
  EXPECT_TRUE(voice.active);
  EXPECT_FALSE(voice.holdAfterStop);
  EXPECT_EQ(voice.occlusionPreset, -2);
  // The voice follows its rocket.
  for (int32_t i = 0; i < g_Projectiles.count; ++i) {
    Projectile& p = g_Projectiles.slots[size_t(i)];
    if (p.flyBySound != taken[0]) continue;
    p.position = D3DXVECTOR3(11, 22, 33);
    p.velocity = D3DXVECTOR3(1, 0, 0);
    UpdateProjectileFlyBySound(i);
  }
  EXPECT_FLOAT_EQ(voice.position.y, 22);
  EXPECT_FLOAT_EQ(voice.velocity.x, 1);
  // A needle flies silently: its set is loaded, but no voice of it is taken.
  ASSERT_GE(NeedleSoundSets.blocks[0].numbered[0][0], 0);
  const int32_t needle = LaunchNeedleShot(at, ahead, 10, 1, 5, 0, nullptr);
  EXPECT_EQ(g_NeedleShots.slots[size_t(needle)].flyBySound, -1);
  EXPECT_FALSE(SoundSlotTable[size_t(NeedleSoundSets.blocks[0].numbered[0][0])]->active);
}

}  // namespace
