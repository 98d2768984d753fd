// The HUDs on a 1024 x 768 headless device over a level's script interface
// and a player entity: the classic HUD's numbers, life picture and ammunition,
// the mode-2 HUDs' bars, icons, divisions and weapon numbers, the dead screen's
// fade into the main menu, the help panel's fade and its saved part, game
// mode 3's divisions, names and low-health steps, and the bars HUD's gauges,
// its one-frame message and its new level.
#include <gtest/gtest.h>

#include "Game/SceneInit.h"
#include "Interface/DamageIndicator.h"
#include "Interface/Interface2D.h"
#include "Render/FrameTiming.h"

#include <boost/archive/binary_oarchive.hpp>

#include <cmath>
#include <functional>
#include <cstring>
#include <sstream>
#include <string>

#include "Control/GameMgr.h"
#include "Effects/PostEffects.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/DeathBehaviors.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Interface/GameHud.h"
#include "Interface/HeroHuds.h"
#include "Interface/Menus.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIImageSet.h"
#include "ScriptInterface/SIManager.h"
#include "tests/DeviceTestUtil.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"
#include "tools/ToolEffects.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"
#include "tests/TestImages.h"

namespace {

using entitytest::MakePerson;

constexpr int W = 1024, H = 768;

struct Rgb {
  int r, g, b;
};

constexpr auto WriteDds = testimages::WriteImage;

using testimages::WriteTable;

class Huds : public entitytest::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(W, H, true, &d3d, &dev));
    RenderDevice = dev;
    ScreenWidth = float(W);
    ScreenHeight = float(H);
    ClearTables();
    GameMode = 2;
    MenuPageNumber = MENU_PAGE_GAME;
    HeroDead = false;
    VideoPlaying = 0;
    HudEnabled = 1;
    g_WeaponSlots = WeaponSlotTable();
    for (const char* f : {"textures/Interface/tavek_hud.dds", "textures/Interface/voskel_hud.dds",
                          "textures/Interface/helper.dds", "textures/Interface/weapons.dds",
                          "textures/Interface/weapons2.dds", "textures/Interface/hud2.dds",
                          "textures/Interface/hud.dds"})
      ASSERT_NO_FATAL_FAILURE(WriteDds(f, 64, 64, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
    WriteTable("txt/dialogs.txt", u"0 Keep to the wall.\r\n1 The gate is upstairs.\r\n");
    std::u16string weapons;
    for (int k = 1; k <= 12; ++k) {
      const std::string row = std::to_string(k) + " weapon " + std::to_string(k) + "\r\n";
      weapons += std::u16string(row.begin(), row.end());
    }
    WriteTable("txt/weapons.txt", weapons);
    TestDir::Write("persons/mhero.xml", "<e group=\"0\"><RpgAb HP=\"100\" maxHP=\"100\" maxArmor=\"140\"/></e>");
    const int32_t hero = Add(MakePerson("persons/hero.per", 0, 0));
    Make(hero);
    rpg = manager_->GetPlayer()->Ability<CRpgAb>(SLOT_RPG);
    ASSERT_NE(rpg, nullptr);
    interface = new ScripInterfaceManager();
    g_Game.scriptInterface = interface;
    heroState = new HeroStateAbilities();
    g_HeroState = heroState;
    GetGameClock()->frameDelta = 0.1f;
  }
  void TearDown() override {
    DeleteTavekHud();
    DeleteVoskelHud();
    DeleteHelpPanel();
    DeleteQuillornHud();
    delete heroState;
    g_HeroState = nullptr;
    g_Game.scriptInterface = nullptr;
    delete interface;
    ClearTables();
    MenuPageNumber = 0;
    RenderDevice = nullptr;
    CloseTestDevice(d3d, dev);
    EntityTest::TearDown();
  }
  static void ClearTables() {
    for (auto& s : TextureSlots) s.permanent = 0;
    ReleaseLevelTextures();
    for (auto& s : TextureSlots) std::memset(&s, 0, sizeof s);
    TextureSlotCount = 0;
    for (int32_t& t : InterfaceTextures) t = -1;
  }
  void GiveAbilities() {
    heroState->abilities = new MutantAbilities();
    heroState->abilities->AddFlashSpeed();
    heroState->abilities->AddXRay();
  }
  void Frame() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    interface->queue.clear();
    DrawGameHud();
    dev->EndScene();
  }
  SIInterfaceElement* E(const std::string& name) { return interface->FindElement(name); }
  bool Shown(const std::string& name) {
    SIInterfaceElement* e = E(name);
    return e && e->visible;
  }
  int32_t Current(const std::string& name) {
    auto* s = dynamic_cast<SIImageSet*>(E(name));
    return s ? s->Current() : -100;
  }
  // The queued texts of the frame, narrowed.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const QueuedText& q : interface->queue) out.emplace_back(q.text.begin(), q.text.end());
    return out;
  }
  Rgb At(int x, int y) {
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * 4;
    const Rgb c{p[2], p[1], p[0]};
    bb->UnlockRect();
    bb->Release();
    return c;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  CRpgAb* rpg = nullptr;
  ScripInterfaceManager* interface = nullptr;
  HeroStateAbilities* heroState = nullptr;
};

// ---- the classic HUD ----------------------------------------------------------

TEST_F(Huds, TheClassicHudFloorsTheHealthPicksTheLifePictureAndClampsTheReserve) {
  GameMode = 0;
  // Slot 0: the life pictures 100-104 in their own colours, the digits white.
  ASSERT_NO_FATAL_FAILURE(WriteDds("classic.dds", 256, 64, [](uint32_t x, uint32_t) {
    return x < 50 ? 0xFF0000FFu : x < 100 ? 0xFF00FF00u : 0xFFFFFFFFu;
  }));
  InterfaceTextures[0] = CreateMdlTexture("classic.dds", 0, 0, 1, D3DFMT_UNKNOWN, 0, 0, 0, 0);
  ASSERT_GE(InterfaceTextures[0], 0);
  for (int id = 100; id <= 103; ++id) SetMenuImage(id, 0, 0, 0, 40, 40);  // blue
  SetMenuImage(104, 0, 50, 0, 7, 40);                                     // green, 7 wide
  for (int d = 0; d < 10; ++d) SetMenuImage(30 + d, 0, 200, 0, 10, 16);   // white glyphs
  struct Case {
    float health, stored;
    Rgb picture;  // at (2, 680)
    Rgb digit;    // inside the first digit at (30, 722)
  } cases[] = {
      {14.9f, 14, {0, 0, 0}, {255, 35, 35}},
      {30, 30, {0, 255, 0}, {255, 76, 76}},
      {-3, 0, {0, 0, 0}, {255, 0, 0}},
      {99.7f, 99, {0, 0, 255}, {255, 252, 252}},
      {150, 150, {0, 0, 0}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    g_ToolEffects.heroHealth = c.health;
    Frame();
    EXPECT_EQ(g_ToolEffects.heroHealth, c.stored);
    const Rgb p = At(2, 680), d = At(30, 722);
    EXPECT_EQ(p.r, c.picture.r);
    EXPECT_EQ(p.g, c.picture.g);
    EXPECT_EQ(p.b, c.picture.b);
    EXPECT_NEAR(d.r, c.digit.r, 2);
    EXPECT_NEAR(d.g, c.digit.g, 2);
    EXPECT_NEAR(d.b, c.digit.b, 2);
  }
  // The current weapon: a tool of ammunition type 3 (capacity 200) with 250 in reserve.
  ToolRecords.resize(3);
  ToolIndex[7] = 1;
  ToolIndex[8] = 2;
  ToolRecords[1].setU8(tool::PrimaryUsesAmmo, 1);
  ToolRecords[1].setI32(tool::PrimaryAmmoType, 3);
  g_WeaponSlots.capacity[3] = 200;
  WeaponSlot& slot = g_WeaponSlots.current.slots[0][0];
  slot.available = 1, slot.toolId = 7, slot.primaryReserve = 250, slot.primaryMagazine = 5, slot.icon = 250;
  Frame();
  EXPECT_EQ(slot.primaryReserve, 200);
  // A tool without primary ammunition keeps its reserve (no numbers are drawn).
  slot.toolId = 8, slot.primaryReserve = 250;
  Frame();
  EXPECT_EQ(slot.primaryReserve, 250);
  ToolIndex[7] = ToolIndex[8] = 0;
  ToolRecords.resize(1);
}

// ---- game mode 2 ---------------------------------------------------------------

// The start-up fills slot 0 in every mode; in game mode 0 the classic HUD's
// images are the ones it leaves.
TEST_F(Huds, TheStartUpLeavesTheClassicImagesInGameModeZero) {
  struct Case {
    int mode;
    SpriteRect panel, life;
  } cases[] = {{0, {784, 9, 215, 151}, {36, 46, 7, 87}}, {2, {339, 726, 78, 10}, {287, 87 * 4, 286, 85}}};
  for (const Case& c : cases) {
    GameMode = c.mode;
    SetHudImages();
    EXPECT_EQ(MenuImages[25].textureSlot, 0) << c.mode;
    EXPECT_EQ(MenuImages[25].rect.left, c.panel.left) << c.mode;
    EXPECT_EQ(MenuImages[25].rect.top, c.panel.top) << c.mode;
    EXPECT_EQ(MenuImages[25].rect.width, c.panel.width) << c.mode;
    EXPECT_EQ(MenuImages[104].rect.left, c.life.left) << c.mode;
    EXPECT_EQ(MenuImages[104].rect.top, c.life.top) << c.mode;
    EXPECT_EQ(MenuImages[104].rect.width, c.life.width) << c.mode;
  }
}

// The rotated damage flashes draw their start-up pictures: game mode 1's
// sector turned by its angle about the screen centre, and the mode-3 HUD's
// flash (texels 311, 20, 184 x 183) at its point, entry 1 unturned.
TEST_F(Huds, TheRotatedDamageFlashesDrawTheirPictures) {
  // A red wedge in the top quarter of the sector; the HUD flash all red.
  ASSERT_NO_FATAL_FAILURE(WriteDds(DAMAGE_SECTOR_TEXTURE, 256, 256, [](uint32_t x, uint32_t y) {
    return y < 64 && x >= 96 && x < 160 ? 0xFFFF0000u : 0u;
  }));
  ASSERT_NO_FATAL_FAILURE(WriteDds(DAMAGE_HUD_TEXTURE, 512, 256, [](uint32_t x, uint32_t y) {
    return x >= 311 && x < 311 + 184 && y >= 20 && y < 20 + 183 ? 0xFFFF0000u : 0u;
  }));
  LoadDamageFlashTextures();
  ASSERT_NE(DamageSectorTexture(), nullptr);
  ASSERT_NE(DamageHudTexture(), nullptr);
  const float now = g_FrameTiming.gameTime;
  auto hit = [&](int entry, float angle) {
    for (DamageFlash& f : g_DamageFlashes) f = DamageFlash();
    g_DamageFlashes[entry].active = 1;
    g_DamageFlashes[entry].hitTime = now;
    g_DamageFlashes[entry].angle = angle;
  };
  auto draw = [&](const std::function<void()>& what) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    what();
    dev->EndScene();
  };
  // The sector (256 x 256 centred at 512, 384): its wedge above the centre,
  // below it when turned half round.
  hit(0, 0);
  draw(DrawDamageSectors8);
  EXPECT_GT(At(512, 290).r, 200);
  EXPECT_LT(At(512, 480).r, 40);
  hit(0, 3.14159265f);
  draw(DrawDamageSectors8);
  EXPECT_LT(At(512, 290).r, 40);
  EXPECT_GT(At(512, 480).r, 200);
  // The HUD's flash placed from ((0.5 + 0.016) x 1024, (0.715 - 0.2) x 768),
  // less half the whole picture (512 x 256) at the scale (0.578, 0.603): its
  // 106 x 110 pixels from (380, 318).
  hit(1, 0);
  draw([] { DrawDamageFlashesHud(0.5f, 0.2f); });
  EXPECT_GT(At(430, 370).r, 200);
  EXPECT_LT(At(600, 370).r, 40);
  for (DamageFlash& f : g_DamageFlashes) f = DamageFlash();
}

TEST_F(Huds, TaveksBarsFollowLifeAndEnergyAndTheIconsTheirAbilities) {
  GiveAbilities();
  MutantAbilities& set = *heroState->abilities;
  struct Case {
    float hp, energy, barRight, energyRight;
  } cases[] = {{100, 100, 0.81f, 0.73f}, {50, 0, 0.545f, 0.28f}, {150, 50, 1.075f, 0.505f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hp);
    rpg->SetParamFloat(RPG_HP, c.hp);
    set.energy = c.energy;
    Frame();
    ASSERT_TRUE(Shown("tavekHudLifeBar"));
    EXPECT_NEAR(E("tavekHudLifeBar")->rect.right, c.barRight, 1e-5f);
    EXPECT_NEAR(E("tavekHudLifeBar")->rect.left, 0.28f, 1e-6f);
    EXPECT_NEAR(E("tavekHudEnergyBar")->rect.right, c.energyRight, 1e-5f);
  }
  rpg->SetParamFloat(RPG_HP, 100);
  // FlashSpeed selected (large box) and active even without energy: sprite 2;
  // XRay present: its normal box; TimeUp and MadWave absent: hidden.
  set.energy = 0;
  set.selected = set.GetAbility(ABILITY_FLASH_SPEED);
  set.GetAbility(ABILITY_FLASH_SPEED)->active = 1;
  Frame();
  EXPECT_EQ(Current("tavekHudFlashSpeedIcon"), 2);
  EXPECT_NEAR(E("tavekHudFlashSpeedIcon")->rect.left, 0.5609375f, 1e-6f);
  EXPECT_NEAR(E("tavekHudXRayIcon")->rect.left, 0.25f, 1e-6f);
  EXPECT_TRUE(Shown("tavekHudXRayIcon"));
  EXPECT_FALSE(Shown("tavekHudTimeUpIcon"));
  EXPECT_FALSE(Shown("tavekHudMadWaveIcon"));
  // The throw gauge: shown while the carry ability charges, its step the
  // charge; a ratio of 1.15 (step 11) keeps the last step.
  CPlayerCarryAb* carry = manager_->GetPlayer()->Ability<CPlayerCarryAb>(SLOT_CARRY);
  ASSERT_NE(carry, nullptr);
  {
    carry->state = CPlayerCarryAb::CHARGE;
    carry->throwCharge = 0;
    Frame();
    EXPECT_TRUE(Shown("QV_HUD_throw_divisions"));
    const int32_t before = Current("QV_HUD_throw_divisions");
    carry->throwCharge = 1e6f;  // a ratio far above 1
    Frame();
    EXPECT_EQ(Current("QV_HUD_throw_divisions"), before);
    carry->state = CPlayerCarryAb::IDLE;
    Frame();
    EXPECT_FALSE(Shown("QV_HUD_throw_divisions"));
  }
}

TEST_F(Huds, AHudBuiltAgainOverTheInterfacesElementsDrivesThem) {
  GiveAbilities();
  Frame();
  ASSERT_TRUE(Shown("tavekHudLifeBar"));
  // As after a loaded game: the HUD object is gone, its elements are still
  // (or again) in the level's interface.
  DeleteTavekHud();
  rpg->SetParamFloat(RPG_HP, 50);
  Frame();
  EXPECT_NEAR(E("tavekHudLifeBar")->rect.right, 0.545f, 1e-5f);
  const std::string log = entitytest::LogText();
  EXPECT_NE(log.find("interface element with name [tavekHudLifeBar] already exist"), std::string::npos);
  EXPECT_NE(log.find("sprite with name [TavekHudLifeBarSprite] already exist"), std::string::npos);
}

TEST_F(Huds, VoskelsDivisionsFollowLifeAndArmourAndItsNumbersTheWeapon) {
  struct Case {
    float hp, armor;
    int lifeShown, armorShown;
  } cases[] = {{100, 140, 24, 14}, {0.001f, 15, 1, 2}, {50, 0, 13, 1}};
  rpg->SetParamFloat(RPG_MAX_HP, 100);
  rpg->SetParamFloat(RPG_MAX_ARMOR, 140);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hp);
    rpg->SetParamFloat(RPG_HP, c.hp);
    rpg->SetParamFloat(RPG_ARMOR, c.armor);
    Frame();
    int life = 0, armor = 0;
    for (int i = 0; i < 24; ++i) life += Shown("lifeDivision" + std::to_string(i));
    for (int j = 0; j < 14; ++j) armor += Shown("armorDivision" + std::to_string(j));
    EXPECT_EQ(life, c.lifeShown);
    EXPECT_EQ(armor, c.armorShown);
  }
  rpg->SetParamFloat(RPG_HP, 100);
  // The pending shotgun (2, 1): its magazine, then its reserve as the second number.
  WeaponSlot& obrez = g_WeaponSlots.current.slots[2][1];
  obrez.available = 1, obrez.primaryMagazine = 2, obrez.primaryReserve = 17;
  g_WeaponSlots.pendingGroup = 2, g_WeaponSlots.pendingEntry = 1;
  Frame();
  EXPECT_EQ(Current("QV_HUD_weapons"), 6);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"2", "17"}));
  // An empty thrown weapon (5, 0): "0" and the selection moves off it.
  WeaponSlot& grenade = g_WeaponSlots.current.slots[5][0];
  grenade.available = 1, grenade.primaryMagazine = 0, grenade.primaryReserve = 0;
  g_WeaponSlots.pendingGroup = 5, g_WeaponSlots.pendingEntry = 0;
  Frame();
  EXPECT_EQ(Texts(), std::vector<std::string>{"0"});
  // The step to the previous weapon ran (it opens the selection display).
  EXPECT_EQ(g_WeaponSlots.displayOpen, 1);
}

// The weapon in the hero's hands, for every weapon slot of the demo (its
// level's weapon list) and of the arena (the player types' rifle and the rocket
// launcher picked up there, chosen by a match's number key 5): its own picture,
// and its ammunition: a firearm's magazine and clips, a thrown weapon's count;
// the close-up focus shows its lens and no numbers.
TEST_F(Huds, HudShowsTheWeaponInHand_EverySlotOfTheDemoAndTheArena) {
  struct Case {
    const char* weapon;
    int32_t g, s;
    bool match;
    const char* picture;
    bool thrown;
    bool numbers = true;
  } cases[] = {{"the demo's rifle", 0, 0, false, "rifleSprite", false},
               {"the demo's plasma gun", 1, 0, false, "plasmaSprite", false},
               {"the demo's grenades", 6, 0, false, "rgd5Sprite", true},
               {"the demo's molotovs", 6, 1, false, "molotovSprite", true},
               {"the demo's close-up focus", 7, 0, false, "closeUpSprite", false, false},
               {"a match's group 7 entry 0", 7, 0, true, "knifeSprite", false, false},
               {"the arena's rifle", 0, 0, true, "rifleSprite", false},
               {"the arena's rocket launcher", 7, 5, true, "rpoSprite", false}};
  ScopedService state(g_App.network.multiplayerState, [] { return 10; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weapon);
    g_WeaponSlots = WeaponSlotTable();
    WeaponSlot& slot = g_WeaponSlots.current.slots[size_t(c.g)][size_t(c.s)];
    slot.available = 1, slot.primaryMagazine = 3, slot.primaryReserve = 40;
    g_WeaponSlots.currentGroup = c.g, g_WeaponSlots.currentEntry = c.s;
    g_Game.multiplayer = c.match ? reinterpret_cast<CMultyplayer*>(this) : nullptr;  // only tested for null
    Frame();
    g_Game.multiplayer = nullptr;
    ASSERT_TRUE(Shown("QV_HUD_weapons"));
    auto* pictures = dynamic_cast<SIImageSet*>(E("QV_HUD_weapons"));
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->CurrentName(), c.picture);
    const std::vector<std::string> numbers = Texts();
    if (!c.numbers)
      EXPECT_TRUE(numbers.empty()) << numbers.size();
    else if (c.thrown)
      EXPECT_EQ(numbers, std::vector<std::string>{"43"});
    else
      EXPECT_TRUE(numbers.size() >= 2 && numbers[0] == "3") << numbers.size();
  }
}

TEST_F(Huds, AMultiplayerSessionOutsideItsRespawnStateHidesBothModeTwoHuds) {
  Frame();
  ASSERT_TRUE(Shown("QV_HUD_life_background"));
  GiveAbilities();
  Frame();
  ASSERT_TRUE(Shown("TavekHudLifeBackground"));
  ScopedService state(g_App.network.multiplayerState, [] { return 6; });
  g_Game.multiplayer = reinterpret_cast<CMultyplayer*>(this);  // only tested for null
  Frame();
  g_Game.multiplayer = nullptr;
  EXPECT_FALSE(Shown("QV_HUD_life_background"));
  EXPECT_FALSE(Shown("TavekHudLifeBackground"));
  EXPECT_FALSE(Shown("tavekHudLifeBar"));
}

TEST_F(Huds, TheDeadScreenFadesInOverSixSecondsAndThenOpensTheMainMenu) {
  WriteDds("textures/Interface/dead_screen_voskel.dds", 64, 64, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  Frame();
  rpg->SetParamFloat(RPG_HP, 0);
  GetGameClock()->frameDelta = 0.5f;
  // The first dead frame loads the picture into slot 14 and draws level 0.
  Frame();
  ASSERT_NE(InterfaceTextures[MENU_SLOT_PAGE], -1);
  EXPECT_EQ(MenuImages[HUD_DEAD_SCREEN_IMAGE].rect.height, 786);
  EXPECT_FALSE(Shown("QV_HUD_life_background"));
  for (int f = 0; f < 5; ++f) Frame();  // the timer at 3 s
  EXPECT_EQ(GetVoskelHud()->DeadScreenFade(), 0x7F7F7F7Fu);  // and on to 3.5 s
  for (int f = 0; f < 6; ++f) {
    Frame();
    EXPECT_EQ(MenuPageNumber, MENU_PAGE_GAME);
  }
  Frame();
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  EXPECT_EQ(GetVoskelHud()->deadTimer, 0.5f);  // ended, then the dead hero's frame
}

// ---- the help panel ---------------------------------------------------------------

TEST_F(Huds, TheHelpPanelFadesInStaysAndFadesOutOverNineSeconds) {
  // The hero holds a slot the weapon pictures do not list (the knife's): the
  // HUD queues no numbers beside the help line.
  g_WeaponSlots.currentGroup = 9, g_WeaponSlots.currentEntry = 0;
  HelpPanel* panel = GetHelpPanel();
  panel->ShowLine(7);  // no such line: nothing changes
  EXPECT_EQ(panel->line, -1);
  panel->ShowLine(1);
  ASSERT_EQ(panel->line, 1);
  GetGameClock()->frameDelta = 1.5f;
  Frame();
  EXPECT_TRUE(Shown("QV_HUD_help_background"));
  EXPECT_FLOAT_EQ(E("QV_HUD_help_background")->colour.a, 127.5f);
  ASSERT_EQ(Texts(), std::vector<std::string>{"The gate is upstairs."});
  EXPECT_EQ(interface->queue[0].colour, 0x7F7F7F7Fu);
  // A new line replaces it and starts its fade again.
  panel->ShowLine(0);
  EXPECT_EQ(panel->timer, 0);
  GetGameClock()->frameDelta = 4.5f;
  Frame();
  EXPECT_EQ(interface->queue[0].colour, 0xFFFFFFFFu);
  Frame();  // 9.0: still drawn, at level 0
  EXPECT_EQ(interface->queue.size(), 1u);
  EXPECT_EQ(interface->queue[0].colour, 0u);
  GetGameClock()->frameDelta = 0.1f;
  Frame();  // past 9: emptied
  EXPECT_TRUE(panel->text.empty());
  Frame();
  EXPECT_FALSE(Shown("QV_HUD_help_background"));
  EXPECT_EQ(panel->line, -1);
}

TEST_F(Huds, TheHelpPanelsSavedPartIsTheHeaderTheTimerAndTheLine) {
  ScopedServices services;
  WireHudServices();
  HelpPanel* panel = GetHelpPanel();
  panel->ShowLine(1);
  panel->timer = 4;
  std::ostringstream out;
  CallService(g_App.menus.saveHelpPanel, out);
  std::ostringstream header;
  { boost::archive::binary_oarchive ar(header); }
  const std::string bytes = out.str();
  ASSERT_EQ(bytes.size(), header.str().size() + 8);
  float t = 0;
  int32_t line = 0;
  std::memcpy(&t, bytes.data() + header.str().size(), 4);
  std::memcpy(&line, bytes.data() + header.str().size() + 4, 4);
  EXPECT_EQ(t, 4.0f);
  EXPECT_EQ(line, 1);
  // Loaded, the panel stays full for two more seconds, then fades.
  std::istringstream in(bytes);
  CallService(g_App.menus.loadHelpPanel, in);
  panel = GetHelpPanel();
  EXPECT_EQ(panel->line, 1);
  EXPECT_EQ(panel->timer, 4.0f);
  GetGameClock()->frameDelta = 1.9f;
  Frame();
  EXPECT_EQ(interface->queue.at(0).colour, 0xFFFFFFFFu);
  GetGameClock()->frameDelta = 0.2f;
  Frame();
  EXPECT_LT(interface->queue.at(0).colour >> 24, 255u);
  // Damaged parts are refused and leave the panel empty.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a timer past 9", [&] {
         std::string b = bytes;
         const float late = 12;
         std::memcpy(&b[header.str().size()], &late, 4);
         return b;
       }()},
      {"cut after the header", bytes.substr(0, header.str().size() + 2)},
      {"no archive", "nonsense"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream damaged(c.bytes);
    CallService(g_App.menus.loadHelpPanel, damaged);
    EXPECT_TRUE(GetHelpPanel()->text.empty());
    EXPECT_EQ(GetHelpPanel()->line, -1);
  }
  EXPECT_NE(entitytest::LogText().find("The help panel's saved state is refused"), std::string::npos);
}

// ---- game mode 3 --------------------------------------------------------------------

TEST_F(Huds, QuillornsDivisionsNamesAndLowHealthSteps) {
  GameMode = 3;
  rpg->SetParamFloat(RPG_HP, 80);
  rpg->SetParam0(0.45f);
  WeaponSlot& varka = g_WeaponSlots.current.slots[1][2];
  varka.available = 1, varka.primaryMagazine = 30;
  g_WeaponSlots.pendingGroup = 1, g_WeaponSlots.pendingEntry = 2;
  Frame();
  EXPECT_TRUE(Shown("Varka Assault"));
  EXPECT_EQ(Current("Varka Assault"), 0);
  EXPECT_FALSE(Shown("Pistol"));
  int light = 0;
  for (int j = 0; j < 10; ++j) light += Shown("lightDivison" + std::to_string(j));
  EXPECT_EQ(light, 5);
  EXPECT_TRUE(Shown("lightDivison4"));
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ(texts.at(0), "weapon 4");
  EXPECT_EQ(texts.at(1), "30");
  EXPECT_EQ(texts.back(), "45");
  // Switched off by the script function: everything hidden.
  GetQuillornHud()->visible = 0;
  Frame();
  EXPECT_FALSE(Shown("QuillorrnHudLifeBackground"));
  EXPECT_FALSE(Shown("Varka Assault"));
  GetQuillornHud()->visible = 1;
  // Low health: 35 blurs with factor 0, 35.01 does not.
  QuillornHud* q = GetQuillornHud();
  rpg->SetParamFloat(RPG_HP, 35.01f);
  q->UpdateLowHealth(0);
  EXPECT_EQ(PostEffectParamMap["MotionBlur"], 0);
  rpg->SetParamFloat(RPG_HP, 35);
  q->UpdateLowHealth(0);
  EXPECT_EQ(PostEffectParamMap["MotionBlur"], 1);
  EXPECT_EQ(PostEffectParamMap["MotionBlurfactor"], 0);
  // From 80 to 30: no regeneration for 5 s, then 1 a second.
  rpg->SetParamFloat(RPG_HP, 80);
  q->UpdateLowHealth(0.1f);
  rpg->SetParamFloat(RPG_HP, 30);
  for (int i = 0; i < 49; ++i) q->UpdateLowHealth(0.1f);
  EXPECT_FLOAT_EQ(rpg->Param(RPG_HP).GetFloat(), 30);
  for (int i = 0; i < 11; ++i) q->UpdateLowHealth(0.1f);
  EXPECT_NEAR(rpg->Param(RPG_HP).GetFloat(), 31, 0.15f);
  // A dead hero does not regenerate; the dead screen's timer runs, and its
  // end opens the menu once and starts over.
  rpg->SetParamFloat(RPG_HP, 0);
  for (int i = 0; i < 61; ++i) q->UpdateLowHealth(0.1f);
  EXPECT_EQ(rpg->Param(RPG_HP).GetFloat(), 0);
  EXPECT_EQ(PostEffectParamMap["MotionBlur"], 0);
  EXPECT_EQ(q->DeadScreenFade(), 0xFFFFFFFFu);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  EXPECT_EQ(q->deadTimer, 0);
}

// ---- game mode 4 --------------------------------------------------------------------

TEST_F(Huds, TheBarsGaugesTheOneFrameMessageAndANewLevelsInterface) {
  GameMode = 4;
  ScopedServices services;
  WireHudServices();
  rpg->SetParamFloat(RPG_HP, 50);
  g_ToolEffects.heroStamina = 4.9f;
  rpg->SetParam0(1);
  CallService(g_App.menus.showHudMessage, std::wstring(L"Take the rifle"));
  Frame();
  EXPECT_EQ(Current("TC_hud_life_bar"), 9);
  EXPECT_EQ(Current("TC_hud_stamina"), 0);
  EXPECT_EQ(Current("TC_hud_light"), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Take the rifle"});
  Frame();
  EXPECT_EQ(Texts(), std::vector<std::string>{""});
  // Past the gauge's end (HP at least 20/19 of the maximum) the step stays.
  rpg->SetParamFloat(RPG_HP, 200);
  Frame();
  EXPECT_EQ(Current("TC_hud_life_bar"), 9);
  // A new level's interface: the HUD builds its elements there again.
  g_Game.scriptInterface = nullptr;
  delete interface;
  interface = new ScripInterfaceManager();
  g_Game.scriptInterface = interface;
  rpg->SetParamFloat(RPG_HP, 100);
  Frame();
  EXPECT_TRUE(Shown("TC_hud_life_bar"));
  EXPECT_EQ(Current("TC_hud_life_bar"), 19);
}

}  // namespace
