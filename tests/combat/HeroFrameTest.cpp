// The hero's first-person view and the deferred frame's hero update: the
// weapon kick and the view limits, the projections of the controlled-person
// update, the camera point, the flashlight of action 44; sprint and stamina,
// the jump's half-second guard, camera paths that cut, the water zone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "Hero/HeroWiring.h"
#include "Hero/HeroAltFrame.h"
#include "Hero/HeroView.h"
#include "Combat/Traces.h"
#include "Effects/FlameSources.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroViewEffects.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "load3d/WorldView.h"
#include "Hero/HeroMotionController.h"
#include "persons/Persons.h"
#include "tests/HeadlessSound.h"
#include "tests/HeroWeapon.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

class HeroFrameTest : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir_;
  void SetUp() override {
    std::filesystem::create_directories("scripts");
    SetLogMgr(new LogMgr(LOG_FILE_NAME));
    GameConfig.soundOn = 0;
    ClearPersons();
    MainHeroIndex = SecondHeroIndex = -1;
    g_HeroControl = HeroControlSettings();
    g_HeroCamera = HeroCameraRecord();
    g_CameraPlayback = CameraPlayback();
    g_WeaponBob = WeaponBobState();
    g_CameraKick = CameraKickState();
    g_HeroZoom = HeroZoomState();
    g_HeroWeapon = HeroWeaponState();
    g_HeroFrameInput = HeroFrameInput();
    g_FrameTiming.gameTime = 10.0f;
    HeroCameraMode = 0;
    WeaponBobEnabled = 1;
    GameMode = 2;
    FovOverride = 0;
    FrameStep = InstantFrameStep = 1.0f;
    ResetHeroView();
    g_HeroView.flashlightOn = 0;
    ResetHeroAltFrame();
    PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
    g_Hero.groundCountdown = 4;
    g_ViewAngles.yaw = g_ViewAngles.pitch = 0;
  }
  void TearDown() override {
    g_Hero = HeroMoveState();
    g_HeroFrameInput = HeroFrameInput();
    GameMode = 2;
    FreePersons();
    ClearPersons();
    MainHeroIndex = -1;
    delete g_LogMgr;
    g_LogMgr = nullptr;
  }
  // A person in the table as the main hero (no model: its own update does nothing).
  Person& AddHero() {
    const int32_t slot = AllocPersonSlot();
    AllocPerson(slot);
    MainHeroIndex = slot;
    return *GetPerson(slot);
  }
  static float Horizontal(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }
};

TEST_F(HeroFrameTest, TheKickDiesAwayByTheRealFrameTimeWithoutCrossingZero) {
  struct Case {
    float yawKick, pitchKick, step;
    float yawAfter, pitchAfter;
  } cases[] = {
      {0.004f, 0.004f, 1.0f, 0.0f, 0.0f},      // 0.01 per frame: gone, not negative
      {-0.004f, -0.004f, 1.0f, 0.0f, 0.0f},    // raised to 0, not beyond
      {0.03f, -0.03f, 1.0f, 0.02f, -0.02f},
      {0.03f, -0.03f, 2.0f, 0.01f, -0.01f},    // a long frame takes more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yawKick);
    SCOPED_TRACE(c.step);
    g_ViewAngles = ViewAnglesState();
    g_ViewAngles.yaw = 0.5f;
    g_ViewAngles.pitch = 0.2f;
    AddViewRecoil(c.yawKick, c.pitchKick);
    InstantFrameStep = c.step;
    FrameStep = 0.1f;  // slow motion does not slow the decay
    UpdateWeaponRecoil();
    EXPECT_NEAR(g_ViewAngles.viewYaw, 0.5f + c.yawKick, 1e-6f) << "the view takes base + kick first";
    EXPECT_NEAR(g_ViewAngles.viewPitch, 0.2f + c.pitchKick, 1e-6f);
    EXPECT_NEAR(g_ViewAngles.yawRecoil, c.yawAfter, 1e-6f);
    EXPECT_NEAR(g_ViewAngles.pitchRecoil, c.pitchAfter, 1e-6f);
  }
}

TEST_F(HeroFrameTest, TurningDisabledKeepsTheAnglesButStillClampsThePitch) {
  g_App.hero.heroViewLimits = [](HeroViewLimits* l) {
    l->rotationLocked = 1;
    return true;
  };
  g_ViewAngles.viewYaw = 1.0f;
  g_ViewAngles.viewPitch = 2.0f;
  g_ViewAngles.yaw = 3.0f;
  g_ViewAngles.pitch = 0.1f;
  UpdateWeaponRecoil();
  EXPECT_EQ(g_ViewAngles.viewYaw, 1.0f) << "not recomputed from the base angles";
  EXPECT_NEAR(g_ViewAngles.viewPitch, 1.53f, 1e-6f);
  EXPECT_NEAR(g_ViewAngles.pitch, 1.53f, 1e-6f) << "the base pitch takes the limit too";
  g_ViewAngles.viewPitch = -1.7f;
  UpdateWeaponRecoil();
  EXPECT_NEAR(g_ViewAngles.viewPitch, -1.5f, 1e-6f);

  // A hero drawn as its whole person keeps its pitch level.
  AddHero().heroInput = 1;
  g_ViewAngles.viewPitch = 0.8f;
  UpdateWeaponRecoil();
  EXPECT_EQ(g_ViewAngles.viewPitch, 0.0f);
}

TEST_F(HeroFrameTest, TheZoomNarrowsTheSceneButNotTheFirstPersonProjection) {
  AddHero();
  g_Hero.present = false;  // the hero's own person update has nothing to move
  CurrentMapIndex = 0;
  g_Camera.viewFlag = 1;
  struct Case {
    float zoom, override;
    float scene;
  } cases[] = {{0, 0, 70}, {20, 0, 50}, {20, 60, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    g_HeroZoom.angle = c.zoom;
    FovOverride = c.override;
    g_HeroView.firstPersonFov = g_HeroView.sceneFov = -1;
    UpdateControlledPerson(MainHeroIndex);
    EXPECT_EQ(g_HeroView.sceneFov, c.scene);
    EXPECT_EQ(g_HeroView.firstPersonFov, 45.0f);
  }
  // Outside the main view of the main map nothing is set.
  g_HeroView.sceneFov = -1;
  g_Camera.viewFlag = 0;
  UpdateControlledPerson(MainHeroIndex);
  EXPECT_EQ(g_HeroView.sceneFov, -1.0f);
  g_Camera.viewFlag = 1;
  UpdateControlledPerson(-1);
  EXPECT_EQ(g_HeroView.sceneFov, -1.0f);
}

TEST_F(HeroFrameTest, TheCameraPointSitsOnTheControllerAndTheBobRaisesTheEye) {
  Person& hero = AddHero();
  g_Hero.position = D3DXVECTOR3(100, 10, 200);
  PersonView(MainHeroIndex)->eyeOffset = D3DXVECTOR3(5, 0, 0);
  g_ViewAngles.viewYaw = 0;
  for (int mode : {2, 1}) {
    SCOPED_TRACE(mode);
    GameMode = mode;
    const float lift = mode == 1 ? 180.0f : 160.0f;
    for (int call = 0; call < 3; ++call) {
      D3DXVECTOR3 bob(0, 0, 0);
      UpdateViewFromPerson(MainHeroIndex, &bob);
      EXPECT_NEAR(g_HeroView.cameraPoint.y, 10.0f + lift, 1e-4f) << "not grown by call " << call;
    }
  }
  EXPECT_NEAR(hero.position.x, 100.0f, 1e-4f) << "the person stands at the controller";
  // The body stands behind the camera by the eye offset, turned with the view.
  EXPECT_NEAR(PersonView(MainHeroIndex)->bodyPoint.x, 100.0f, 1e-4f);
  EXPECT_NEAR(PersonView(MainHeroIndex)->bodyPoint.z, 200.0f - 5.0f, 1e-4f);

  // Bob: cos(phase) x height, with "weaponbob" on and "noclip" off only.
  g_WeaponBob.phase[0] = 0.5f;
  g_WeaponBob.amplitude[0] = 4.0f;
  struct Case {
    uint8_t bob, noclip;
    float y;
  } cases[] = {{1, 0, std::cos(0.5f) * 4.0f}, {0, 0, 0.0f}, {1, 1, 0.0f}};
  for (const Case& c : cases) {
    WeaponBobEnabled = c.bob;
    g_HeroControl.noclip = c.noclip;
    D3DXVECTOR3 bob(0, 0, 0);
    UpdateViewFromPerson(MainHeroIndex, &bob);
    EXPECT_NEAR(bob.y, c.y, 1e-5f);
    // The tilt turns about the eye point: the eye (plus the bob) stays where it is.
    D3DXVECTOR3 eye = PersonView(MainHeroIndex)->eyeOffset, moved;
    g_ViewAngles.viewPitch = 0.7f;
    UpdateViewFromPerson(MainHeroIndex, &bob);
    D3DXVec3TransformCoord(&moved, &eye, &PersonView(MainHeroIndex)->viewTilt);
    EXPECT_NEAR(moved.y, eye.y + c.y, 1e-4f);
    g_ViewAngles.viewPitch = 0;
  }
}

TEST_F(HeroFrameTest, ActionFortyFourTogglesTheFlashlightThatTheTorchReads) {
  WireHeroControlServices();
  EXPECT_FALSE(g_App.hero.torchOn());
  g_App.hero.switchControlledPerson();
  EXPECT_TRUE(g_App.hero.torchOn());
  EXPECT_EQ(g_HeroView.controlSwitch, 1) << "the same press toggles the controlled-person switch";
  g_App.hero.switchControlledPerson();
  EXPECT_FALSE(g_App.hero.torchOn());
  EXPECT_EQ(g_HeroView.controlSwitch, 0);
}

TEST_F(HeroFrameTest, SprintSpendsStaminaAndRunsAtTwoAndAHalfTimesTheWalk) {
  g_HeroFrameInput.forward = true;
  UpdateMainHeroAltFrame();
  const float walk = Horizontal(g_Hero.velocity);
  EXPECT_NEAR(walk, 13.0f * 1.3f, 1e-3f);
  EXPECT_EQ(g_HeroWeapon.stamina, 100.0f) << "walking spends nothing";

  g_HeroFrameInput.sprint = true;
  g_HeroWeapon.stamina = 1.0f;
  UpdateMainHeroAltFrame();
  EXPECT_NEAR(g_HeroWeapon.stamina, 0.7f, 1e-5f);
  EXPECT_NEAR(Horizontal(g_Hero.velocity), 2.5f * walk, 1e-3f);
  EXPECT_EQ(g_Hero.movingState, 2);

  g_HeroWeapon.stamina = 0.2f;
  UpdateMainHeroAltFrame();
  EXPECT_EQ(g_HeroWeapon.stamina, 0.0f);
  EXPECT_NEAR(Horizontal(g_Hero.velocity), walk, 1e-3f) << "out of stamina the speed falls back";
}

TEST_F(HeroFrameTest, TwoJumpPressesWithinHalfASecondJumpOnce) {
  struct Press {
    float time;
    bool jumps;
  } presses[] = {{10.0f, true}, {10.3f, false}, {10.6f, true}};
  AddHero();  // the person that cries
  ResetWeaponSlots();
  uint32_t jumps = 0;
  for (const Press& p : presses) {
    SCOPED_TRACE(p.time);
    // Each press starts on the ground.
    g_Hero.jumpCounter = 0;
    g_Hero.groundCountdown = 4;
    g_Hero.push = D3DXVECTOR3(0, 0, 0);
    g_FrameTiming.gameTime = p.time;
    g_HeroFrameInput.jumpPressed = true;
    UpdateMainHeroAltFrame();
    EXPECT_EQ(g_Hero.velocity.y > 0, p.jumps) << g_Hero.velocity.y;
    jumps += p.jumps ? 1 : 0;
    EXPECT_EQ(g_HeroAltFrame.jumpSounds, jumps) << "one cry a jump";
  }
}

// The feet: a landing sounds once (after a jump, or after a drop of more than
// 45 below the highest point since the last landing); walking asks for steps,
// standing does not.
TEST_F(HeroFrameTest, LandingsAndStepsSound) {
  struct Case {
    const char* what;
    int32_t jumpState;
    float drop;  // the highest point above the ground the hero now stands on
    bool forward;
    uint32_t landings, steps;
  } cases[] = {
      {"a jump ends on the ground", 1, 0, false, 1, 0},
      {"a drop of 60", 0, 60, false, 1, 0},
      {"a drop of 30", 0, 30, false, 0, 0},
      {"walking on the ground", 0, 0, true, 0, 1},
      {"a landing while walking is a landing", 0, 60, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHeroAltFrame();
    PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
    g_Hero.jumpCounter = c.jumpState;
    g_Hero.storedPosition.y = c.drop;
    g_HeroFrameInput.forward = c.forward;
    UpdateMainHeroAltFrame();
    EXPECT_EQ(g_HeroAltFrame.landingSounds, c.landings);
    EXPECT_EQ(g_HeroAltFrame.stepCalls, c.steps);
    EXPECT_EQ(g_Hero.storedPosition.y, g_Hero.position.y) << "the highest point starts again on the ground";
    // The next frame on the same ground is no landing.
    UpdateMainHeroAltFrame();
    EXPECT_EQ(g_HeroAltFrame.landingSounds, c.landings);
  }
}

// The forward frame's controller asks for the hero's step while he walks and a
// landing when a jump ends on the ground; the controlled-person update plays
// what it asked once, on the hero's person.
TEST_F(HeroFrameTest, TheForwardFrameSoundsStepsAndLandingsOnce) {
  struct Case {
    const char* what;
    int32_t jumpState;
    bool forward, noMove;
    uint32_t landings, steps;
  } cases[] = {
      {"standing", 0, false, false, 0, 0},
      {"walking", 0, true, false, 0, 1},
      {"a jump ends on the ground", 1, false, false, 1, 0},
      {"a jump ends while walking: a landing", 1, true, false, 1, 0},
      {"walking with movement disabled", 0, true, true, 0, 0},
  };
  AddHero();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHeroAltFrame();
    PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
    g_Hero.jumpCounter = c.jumpState;
    g_HeroControl.movementDisabled = c.noMove ? 1 : 0;
    HeroFrameInput in;
    in.forward = c.forward;
    HeroControllerStep(in, 1.0f, 1.0f, 10.0f);
    PlayForwardHeroStepSound();
    EXPECT_EQ(g_HeroAltFrame.landingSounds, c.landings);
    EXPECT_EQ(g_HeroAltFrame.stepCalls, c.steps);
    // Asked once, played once.
    PlayForwardHeroStepSound();
    EXPECT_EQ(g_HeroAltFrame.landingSounds, c.landings);
    EXPECT_EQ(g_HeroAltFrame.stepCalls, c.steps);
  }
  g_HeroControl = HeroControlSettings();
}

// Reload held in the deferred frame starts the primary reload (the zoom is
// left first); a hero drawn as its whole person reads the key through its own
// controller, and a full magazine needs none.
TEST_F(HeroFrameTest, ReloadHeldStartsThePrimaryReload) {
  bool held = false;
  g_App.app.actionDown = [&](int action) { return action == 15 && held; };
  Person& hero = AddHero();
  ScopedHeroWeapon weapon(5, 40);
  WeaponSlot& slot = weapon.slot();

  struct Case {
    const char* what;
    bool held;
    uint8_t wholeBody;
    int32_t magazine;
    int zoomOuts;
  } cases[] = {
      {"held with rounds missing", true, 0, 5, 1},
      {"not held", false, 0, 5, 0},
      {"held by a whole-body hero", true, 1, 5, 0},
      {"held with a full magazine", true, 0, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_HeroZoom.state = 1;  // zoomed in
    hero.heroInput = c.wholeBody;
    slot.primaryMagazine = c.magazine;
    held = c.held;
    UpdateMainHeroAltFrame();
    EXPECT_EQ(g_HeroZoom.state, c.zoomOuts ? 0 : 1) << "the reload leaves the zoom";
  }
  g_HeroZoom = HeroZoomState();
}

// What the hero holds in the first-person view: a grenade leaves the hand
// while the throw plays (motions 101 and 103), and the hero's flame burns only
// while the lit tool is in hand outside a water zone.
TEST_F(HeroFrameTest, TheThrownGrenadeLeavesTheHandAndTheFlameGoesOutWithoutTheLitTool) {
  Person& hero = AddHero();
  g_Hero.present = false;
  CurrentMapIndex = 0;
  g_Camera.viewFlag = 1;
  ResetWeaponSlots();
  g_WeaponSlots.grenadeTool = 9960;
  WeaponSlot& slot = g_WeaponSlots.current.slots[0][0];
  slot.available = 1;
  struct Grenade {
    int32_t tool;
    uint32_t motion;
    uint8_t hidden;
  } grenades[] = {{9960, 101, 1}, {9960, 103, 1}, {9960, 98, 0}, {9901, 101, 0}};
  for (const Grenade& g : grenades) {
    SCOPED_TRACE(g.tool);
    SCOPED_TRACE(g.motion);
    slot.toolId = g.tool;
    hero.trackA.motion = g.motion;
    UpdateControlledPerson(MainHeroIndex);
    EXPECT_EQ(g_HeroView.grenadeHidden, g.hidden);
  }

  ClearFlameSources();
  FollowedFlameSource = AddFlameSource(D3DXVECTOR3(0, 0, 0), 2.0f, 0x808080u, 100);
  ASSERT_GE(FollowedFlameSource, 0);
  struct Flame {
    int32_t tool;
    uint8_t water;
    uint8_t on;
  } flames[] = {{9999, 0, 1}, {9999, 1, 0}, {9901, 0, 0}};
  for (const Flame& f : flames) {
    SCOPED_TRACE(f.tool);
    SCOPED_TRACE(int(f.water));
    FlameSources[size_t(FollowedFlameSource)].setOn(1);
    hero.handSlots[2][0] = f.tool;
    g_Hero.inWater = f.water;
    UpdateControlledPerson(MainHeroIndex);
    EXPECT_EQ(FlameSources[size_t(FollowedFlameSource)].on(), f.on);
  }
  ClearFlameSources();
  FollowedFlameSource = -1;
  ResetWeaponSlots();
}

TEST_F(HeroFrameTest, CameraPathKeysOverAHundredApartCut) {
  struct Case {
    float gap;
    float eyeX;
  } cases[] = {{80, 40}, {150, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    g_CameraPlayback = CameraPlayback();
    for (int k = 0; k < 5; ++k) {
      CameraPlaybackKey key;
      key.position = D3DXVECTOR3(c.gap * float(k), 100, 0);
      D3DXQuaternionIdentity(&key.rotation);
      g_CameraPlayback.keys.push_back(key);
    }
    g_CameraPlayback.playing = true;
    g_CameraPlayback.time = -0.5f;  // half a key after this frame
    g_HeroZoom.angle = 10;
    g_HeroFrameInput.forward = true;
    UpdateMainHeroAltFrame();
    EXPECT_NEAR(g_HeroCamera.eye.x, c.eyeX, 1e-3f);
    EXPECT_EQ(g_HeroZoom.angle, 0.0f) << "a camera path leaves the zoom";
    EXPECT_EQ(Horizontal(g_Hero.velocity), 0.0f) << "the hero stands while the path plays";
  }
}

TEST_F(HeroFrameTest, TheWaterZoneSinksAndRisesAtTenAndLeavingSoundsOnce) {
  g_HeroFrameInput.water = true;
  g_Hero.crouching = 1;
  UpdateMainHeroAltFrame();
  EXPECT_NEAR(g_Hero.velocity.y, -10.0f, 1e-4f) << "crouched sinks";
  EXPECT_EQ(g_Hero.jumpCounter, 2);
  EXPECT_EQ(g_Hero.crouching, 0);
  g_HeroFrameInput.jumpHeld = true;
  UpdateMainHeroAltFrame();
  EXPECT_NEAR(g_Hero.velocity.y, 10.0f, 1e-4f) << "jump held rises";
  g_HeroFrameInput = HeroFrameInput();
  for (int frame = 0; frame < 3; ++frame) UpdateMainHeroAltFrame();
  EXPECT_EQ(g_HeroAltFrame.zone5Leaves, 1u);
  EXPECT_EQ(g_HeroAltFrame.inZone5, 0);
}

// The slots of the sound table whose buffers play a loop now.
int PlayingLoops() {
  int n = 0;
  for (SoundSlot* slot : SoundSlotTable) {
    uint32_t status = 0;
    if (slot->buffer) slot->buffer->GetStatus(&status);
    if ((status & DSBSTATUS_PLAYING) && (status & DSBSTATUS_LOOPING)) ++n;
  }
  return n;
}

// The water's loop on OpenAL Soft's null output through a quick load of the
// running level: the level load stops it with the flags cleared, the hero's
// record puts the flags back, the restart keeps them, and the next frame in
// the water plays one loop (not a new one beside the old) and no leaving.
TEST_F(HeroFrameTest, AQuickLoadInTheWaterPlaysTheLoopOnceAndNoLeaving) {
  const GameConfigData kept = GameConfig;
  StartHeadlessSound();
  TestDir::Write("sounds/persons/voices_hero/underwater_stereo_l.wav", ToneWave(10));
  TestDir::Write("sounds/persons/voices_hero/water_splash.wav", ToneWave(1));
  g_HeroFrameInput.water = true;
  for (int frame = 0; frame < 3; ++frame) UpdateMainHeroAltFrame();
  UpdateSounds();
  EXPECT_EQ(PlayingLoops(), 1);
  ResetHeroAltFrame();  // the level load
  UpdateSounds();
  EXPECT_EQ(PlayingLoops(), 0);
  g_HeroAltFrame.inZone5 = g_HeroAltFrame.wasInZone5 = 1;  // the hero's record
  StopHeroAltFrameSounds();                                // the restart
  EXPECT_EQ(g_HeroAltFrame.inZone5, 1);
  EXPECT_EQ(g_HeroAltFrame.wasInZone5, 1);
  for (int frame = 0; frame < 3; ++frame) UpdateMainHeroAltFrame();
  UpdateSounds();
  EXPECT_EQ(PlayingLoops(), 1);
  EXPECT_EQ(g_HeroAltFrame.zone5Leaves, 0u);
  FreeSoundSlots();
  ReleaseSound();
  CloseMusicDevice();
  GameConfig = kept;
}

// Action 44 with a second player-controlled person: the control switch waits
// while either body plays a weapon change or a shot, then the two bodies trade
// place, heading, motions, held item and inventory and their movers follow.
TEST_F(HeroFrameTest, TheControlSwitchWaitsForTheMotionsThenTheBodiesTradePlaces) {
  Person& hero = AddHero();
  hero.position = Vec3(100, 0, 0);
  hero.yaw = 1;
  PersonWeaponTool(hero) = 9901;
  hero.inventory[0][0][0] = 20;
  hero.trackA.motion = 98;  // a shot plays
  const int32_t second = MainHeroIndex + 1;
  AllocPerson(second);
  g_Persons.count = second + 1;
  SecondHeroIndex = second;
  Person& other = *GetPerson(second);
  other.position = Vec3(500, 0, 40);
  other.yaw = 2;
  PersonWeaponTool(other) = 9960;
  std::vector<std::pair<int32_t, D3DXVECTOR3>> carried;
  g_App.entity.carryPersonMover = [&](int32_t p, const D3DXVECTOR3& d) {
    carried.emplace_back(p, d);
    return true;
  };
  EXPECT_FALSE(HeroControlSwitchStep()) << "nothing pending";
  ToggleFlashlight();
  EXPECT_TRUE(HeroControlSwitchStep()) << "the shot holds it";
  EXPECT_EQ(hero.position, Vec3(100, 0, 0));
  hero.trackA.motion = 0;
  EXPECT_FALSE(HeroControlSwitchStep());
  EXPECT_EQ(hero.position, Vec3(500, 0, 40));
  EXPECT_EQ(other.position, Vec3(100, 0, 0));
  EXPECT_EQ(hero.yaw, 2);
  EXPECT_EQ(PersonWeaponTool(hero), 9960);
  EXPECT_EQ(PersonWeaponTool(other), 9901);
  EXPECT_EQ(other.inventory[0][0][0], 20);
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].first, MainHeroIndex);
  EXPECT_EQ(carried[0].second, D3DXVECTOR3(400, 0, 40));
  EXPECT_EQ(carried[1].second, D3DXVECTOR3(-400, 0, -40));
  EXPECT_FALSE(HeroControlSwitchStep()) << "done once";
  // Without a second person action 44 only toggles the flashlight.
  SecondHeroIndex = -1;
  ToggleFlashlight();
  EXPECT_FALSE(HeroControlSwitchStep());
}

}  // namespace
