// What the hero's view adds to the controller's camera: recoil and the view
// limits, the weapon bob, the camera kick and the killed camera.
#include <gtest/gtest.h>

#include <cmath>

#include "Effects/CameraShake.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroViewEffects.h"
#include "load3d/PropertyZone.h"
#include "load3d/TriggerActions.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"

namespace {

class HeroViewTest : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    g_HeroControl = HeroControlSettings();
    g_HeroCamera = HeroCameraRecord();
    g_CameraPlayback = CameraPlayback();
    g_WeaponBob = WeaponBobState();
    g_CameraKick = CameraKickState();
    g_CameraShake = CameraShake();
    ResetTriggerActionState();
    g_HeroZoom = HeroZoomState();
    HeroCameraMode = 0;
    WeaponBobEnabled = 1;
    PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
    g_Hero.groundCountdown = 4;
    g_ViewAngles.yaw = g_ViewAngles.pitch = 0;
  }
  void TearDown() override {
    g_Hero = HeroMoveState();
    WeaponBobEnabled = 1;
  }
  // One frame of the controller and the view effects at 30 frames per second.
  void Frame(const HeroFrameInput& in) {
    HeroUpdateViewAngles(1.0f);
    HeroControllerStep(in, 1.0f, 1.0f, 10.0f);
    ApplyHeroViewEffects(1.0f, 1.0f);
  }
  HeroFrameInput Walk() {
    HeroFrameInput in;
    in.forward = true;
    return in;
  }
  // The eye's height above the hero's feet.
  float EyeHeight() const { return g_HeroCamera.eye.y - g_Hero.position.y; }
};

TEST_F(HeroViewTest, RecoilLiftsTheViewDecaysAndIsTakenBackByTheMouse) {
  AddViewRecoil(0.02f, -0.1f);
  HeroUpdateViewAngles(1.0f);
  EXPECT_NEAR(g_ViewAngles.viewPitch, -0.1f, 1e-6f);
  EXPECT_NEAR(g_ViewAngles.viewYaw, 0.02f, 1e-6f);
  EXPECT_NEAR(g_ViewAngles.pitchRecoil, -0.09f, 1e-6f);
  EXPECT_NEAR(g_ViewAngles.yawRecoil, 0.01f, 1e-6f);
  HeroUpdateViewAngles(2.0f);
  EXPECT_EQ(g_ViewAngles.yawRecoil, 0.0f) << "the decay stops at 0";
  EXPECT_NEAR(g_ViewAngles.pitchRecoil, -0.07f, 1e-6f);

  // While the fire motions open (98, 101) the kick holds.
  int motion = 98;
  g_App.hero.heroViewLimits = [&](HeroViewLimits* l) {
    l->heroMotion = motion;
    return true;
  };
  HeroUpdateViewAngles(1.0f);
  EXPECT_NEAR(g_ViewAngles.pitchRecoil, -0.07f, 1e-6f);
  motion = 101;
  HeroUpdateViewAngles(1.0f);
  EXPECT_NEAR(g_ViewAngles.pitchRecoil, -0.07f, 1e-6f);

  // Pulling the mouse down first takes back the kick (forward frame only).
  HeroFrameInput pull;
  pull.mouseDy = 10;  // 0.05 radians
  HeroMouseLook(pull, false);
  EXPECT_NEAR(g_ViewAngles.pitch, 0.05f, 1e-6f);
  EXPECT_NEAR(g_ViewAngles.pitchRecoil, -0.07f, 1e-6f);
  HeroMouseLook(pull, true);
  EXPECT_NEAR(g_ViewAngles.pitch, 0.05f, 1e-6f);
  EXPECT_NEAR(g_ViewAngles.pitchRecoil, -0.02f, 1e-6f);
  HeroMouseLook(pull, true);
  EXPECT_EQ(g_ViewAngles.pitchRecoil, 0.0f) << "the kick ends at 0";
}

TEST_F(HeroViewTest, ViewLimitsOfTheHeroStateAndVehicles) {
  HeroViewLimits limits;
  g_App.hero.heroViewLimits = [&](HeroViewLimits* l) {
    *l = limits;
    return true;
  };
  struct Case {
    const char* what;
    uint8_t vehicle, viewLimits, locked;
    float yaw, pitch;
    float viewYaw, viewPitch;
  } cases[] = {
      {"default limits", 0, 0, 0, 3.0f, 2.0f, 3.0f, 1.53f},
      {"default, looking up", 0, 0, 0, 0.0f, -2.0f, 0.0f, -1.5f},
      {"vehicle", 1, 0, 0, 0.0f, -1.0f, 0.0f, -0.5f},
      {"hero state: a small clamp", 0, 1, 0, 1.9f, 1.0f, 1.5f, 0.2f},
      {"hero state: a jump of the clamp", 0, 1, 0, 2.5f, -1.0f, 1.5f - 2.0f, -0.2f},
      {"locked rotation keeps the view", 0, 0, 1, 1.0f, 0.3f, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    limits = HeroViewLimits();
    limits.vehicleLimits = c.vehicle;
    limits.viewLimits = c.viewLimits;
    limits.rotationLocked = c.locked;
    limits.yawCentre = 1.0f - 6.28318531f;  // brought into 0..2 pi first
    limits.yawHalfRange = 0.5f;
    limits.pitchCentre = 0.0f;
    limits.pitchHalfRange = 0.2f;
    g_ViewAngles = ViewAnglesState();
    g_ViewAngles.yaw = c.yaw;
    g_ViewAngles.pitch = c.pitch;
    g_ViewAngles.viewYaw = g_ViewAngles.viewPitch = 0.25f;
    HeroUpdateViewAngles(1.0f);
    EXPECT_NEAR(g_ViewAngles.viewYaw, c.viewYaw, 1e-5f);
    EXPECT_NEAR(g_ViewAngles.viewPitch, c.viewPitch, 1e-5f);
  }
  // A clamp writes the accumulated pitch too.
  EXPECT_NEAR(g_ViewAngles.pitch, 0.3f, 1e-6f);
  limits = HeroViewLimits();
  g_ViewAngles = ViewAnglesState();
  g_ViewAngles.pitch = 2.0f;
  HeroUpdateViewAngles(1.0f);
  EXPECT_NEAR(g_ViewAngles.pitch, 1.53f, 1e-6f);
}

TEST_F(HeroViewTest, WeaponBobRaisesTheEyeByTheCosineOfItsPhaseTimesItsAmplitude) {
  // The eye's height without the bob.
  WeaponBobEnabled = 0;
  Frame(Walk());
  const float plain = EyeHeight();
  WeaponBobEnabled = 1;
  struct Step {
    bool moving;
    float phase, amplitude;
  } steps[] = {{true, 0.3f, 2}, {true, 0.6f, 4}, {true, 0.9f, 5}, {true, 1.2f, 5}, {false, 1.2f, 3}, {false, 1.2f, 1},
               {false, 1.2f, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.phase);
    Frame(s.moving ? Walk() : HeroFrameInput());
    EXPECT_NEAR(g_WeaponBob.phase[0], s.phase, 1e-5f);
    EXPECT_NEAR(g_WeaponBob.amplitude[0], s.amplitude, 1e-5f);
    EXPECT_NEAR(EyeHeight() - plain, std::cos(s.phase) * s.amplitude, 1e-3f);
  }
  // Crouched, the phase moves at half the rate.
  g_WeaponBob = WeaponBobState();
  AdvanceWeaponBob(true, true, 1.0f);
  EXPECT_NEAR(g_WeaponBob.phase[0], 0.15f, 1e-6f);
  // No bob with "noclip" or in the entity manager's mode 2.
  g_App.entity.entityManagerMode = [] { return 2; };
  g_WeaponBob = WeaponBobState();
  Frame(Walk());
  EXPECT_EQ(g_WeaponBob.amplitude[0], 0.0f);
  EXPECT_NEAR(g_HeroCamera.eye.x - g_Hero.position.x, 0.0f, 1e-3f);
  g_App.entity.entityManagerMode = nullptr;
  g_HeroControl.noclip = 1;
  Frame(Walk());
  EXPECT_EQ(g_WeaponBob.amplitude[0], 0.0f);
  g_HeroControl.noclip = 0;
  // With a main hero's person, the first-person view puts its body at the
  // mover and hands back the held weapon's bob as the view offset; a locked
  // multiplayer control drops the offset (the bob itself goes on).
  const int32_t savedHero = MainHeroIndex;
  ClearPersons();
  AllocPerson(0);
  MainHeroIndex = 0;
  g_WeaponBob = WeaponBobState();
  for (int i = 0; i < 3; ++i) Frame(Walk());
  const Person& body = *GetPerson(0);
  EXPECT_EQ(D3DXVECTOR3(body.position.x, body.position.y, body.position.z), g_Hero.position);
  ASSERT_GT(g_WeaponBob.amplitude[0], 0.0f);
  EXPECT_NEAR(EyeHeight() - plain, std::cos(g_WeaponBob.phase[0]) * g_WeaponBob.amplitude[0], 1e-3f);
  g_App.network.multiplayerControlLocked = [] { return true; };
  Frame(Walk());
  EXPECT_GT(g_WeaponBob.amplitude[0], 0.0f);
  EXPECT_NEAR(EyeHeight(), plain, 1e-3f);
  ClearPersons();
  MainHeroIndex = savedHero;
}

TEST_F(HeroViewTest, TheCameraKickMovesEyeAndTargetAndDecaysByTheFrameFactor) {
  Frame(HeroFrameInput());
  const D3DXVECTOR3 eye = g_HeroCamera.eye, target = g_HeroCamera.target;
  // How far the view effects move the hero's body, frame by frame.
  D3DXVECTOR3 body(0, 0, 0);
  auto frame = [&] {
    HeroUpdateViewAngles(1.0f);
    HeroControllerStep(HeroFrameInput(), 1.0f, 1.0f, 10.0f);
    const D3DXVECTOR3 before = g_Hero.position;
    ApplyHeroViewEffects(1.0f, 1.0f);
    body += g_Hero.position - before;
  };
  auto bodyMoved = [&](const D3DXVECTOR3& want) {
    return std::fabs(body.x - want.x) < 1e-4f && std::fabs(body.y - want.y) < 1e-4f &&
           std::fabs(body.z - want.z) < 1e-4f;
  };
  AddCameraKick(D3DXVECTOR3(2.5f, 0, -1.5f), false);
  const D3DXVECTOR3 expected[] = {{2.5f, 0, -1.5f}, {1.5f, 0, -0.5f}, {0.5f, 0, 0}, {0, 0, 0}};
  for (const D3DXVECTOR3& e : expected) {
    frame();
    const D3DXVECTOR3 de = g_HeroCamera.eye - eye, dt = g_HeroCamera.target - target;
    EXPECT_NEAR(de.x, e.x, 1e-4f);
    EXPECT_NEAR(de.z, e.z, 1e-4f);
    EXPECT_NEAR(dt.x, e.x, 1e-4f);
    EXPECT_NEAR(dt.z, e.z, 1e-4f);
  }
  EXPECT_TRUE(bodyMoved(D3DXVECTOR3(0, 0, 0)));
  AddCameraKick(D3DXVECTOR3(0, 1, 0), true);
  frame();
  EXPECT_TRUE(bodyMoved(D3DXVECTOR3(0, 1, 0))) << "a kick that moves the body";
  frame();
  EXPECT_EQ(g_CameraKick.movesBody, 0);
  // A kick down moves the eye down but the body only sideways: the feet do
  // not go into the floor.
  g_CameraKick = CameraKickState();
  body = D3DXVECTOR3(0, 0, 0);
  const D3DXVECTOR3 eyeBefore = g_HeroCamera.eye;
  AddCameraKick(D3DXVECTOR3(1, -30, 0), true);
  frame();
  EXPECT_TRUE(bodyMoved(D3DXVECTOR3(1, 0, 0)));
  EXPECT_NEAR(g_HeroCamera.eye.y - eyeBefore.y, -30.0f, 1e-3f);
}

TEST_F(HeroViewTest, CameraModesThatTakeTheEyeAway) {
  // The killed camera rides the camera body's pose and looks along its z.
  HeroCameraMode = HERO_CAMERA_KILLED;
  Frame(HeroFrameInput());
  EXPECT_NEAR(g_HeroCamera.eye.y, g_Hero.position.y + 160.0f, 1e-3f) << "no hero state: the controller's eye";
  D3DXMATRIX pose;
  D3DXMatrixRotationY(&pose, 1.5707963f);
  pose._41 = 10, pose._42 = 20, pose._43 = 30;
  g_App.hero.killedCameraPose = [&](D3DXMATRIX* m) {
    *m = pose;
    return true;
  };
  Frame(HeroFrameInput());
  EXPECT_EQ(g_HeroCamera.eye, D3DXVECTOR3(10, 20, 30));
  EXPECT_NEAR(g_HeroCamera.target.x, 510.0f, 1e-2f);
  EXPECT_NEAR(g_HeroCamera.target.z, 30.0f, 1e-2f);
  HeroCameraMode = 0;

  // A script's camera node holds the eye; remote control puts it on the hero
  // and switches the zoom off.
  g_App.script.scriptCameraNode = [](D3DXVECTOR3* p) {
    *p = D3DXVECTOR3(5, 6, 7);
    return true;
  };
  Frame(HeroFrameInput());
  EXPECT_EQ(g_HeroCamera.eye, D3DXVECTOR3(5, 6, 7));
  g_App.script.scriptCameraNode = nullptr;
  g_HeroZoom.state = 1;
  g_HeroZoom.angle = 20;
  g_App.network.heroRemoteControl = [] { return true; };
  Frame(HeroFrameInput());
  EXPECT_EQ(g_HeroCamera.eye, g_Hero.position);
  EXPECT_EQ(g_HeroZoom.angle, 0.0f);
  EXPECT_EQ(g_HeroZoom.state, 0);
  g_App.network.heroRemoteControl = nullptr;

  // A camera track owns eye and target and switches the zoom off.
  D3DXQUATERNION q;
  D3DXQuaternionIdentity(&q);
  g_CameraPlayback.keys = {{D3DXVECTOR3(0, 0, 0), q}, {D3DXVECTOR3(40, 0, 0), q}, {D3DXVECTOR3(80, 0, 0), q},
                           {D3DXVECTOR3(120, 0, 0), q}};
  g_CameraPlayback.playing = true;
  g_HeroZoom.angle = 15;
  AddCameraKick(D3DXVECTOR3(3, 3, 3), false);
  Frame(HeroFrameInput());
  EXPECT_EQ(g_HeroCamera.eye, D3DXVECTOR3(40, 0, 0)) << "no kick or bob on a track";
  EXPECT_EQ(g_HeroZoom.angle, 0.0f);
  EXPECT_EQ(CameraTrackPlaying, 1);
  Frame(HeroFrameInput());  // time 2 = key count - 2: the track ends
  EXPECT_EQ(CameraTrackPlaying, 0);
  CameraTrackPlaying = 0;
}

TEST_F(HeroViewTest, AHeldViewReadsTheAnglesBackFromTheHeroStatesOrientation) {
  D3DXMATRIX rx, ry, m;
  D3DXMatrixRotationX(&rx, 0.3f);
  D3DXMatrixRotationY(&ry, 1.0f);
  D3DXMatrixMultiply(&m, &rx, &ry);
  int held = HERO_VIEW_VEHICLE;
  g_App.hero.heroStateOrientation = [&](D3DXMATRIX* out) {
    *out = m;
    return held;
  };
  Frame(Walk());
  EXPECT_NEAR(g_ViewAngles.viewYaw, 1.0f, 1e-5f);
  EXPECT_NEAR(g_ViewAngles.viewPitch, 0.3f, 1e-5f);
  EXPECT_NEAR(g_ViewAngles.yaw, 1.0f, 1e-5f);
  D3DXVECTOR3 look = g_HeroCamera.target - g_HeroCamera.eye;
  EXPECT_NEAR(look.x, 500 * std::cos(0.3f) * std::sin(1.0f), 1e-2f);
  EXPECT_NEAR(look.y, -500 * std::sin(0.3f), 1e-2f);
  EXPECT_EQ(g_HeroControl.noclip, 0) << "a vehicle leaves the hero's movement alone";
  held = HERO_VIEW_OVERRIDE;
  Frame(Walk());
  EXPECT_EQ(g_HeroControl.noclip, 1);
  EXPECT_EQ(g_HeroControl.gravity, 0);
  EXPECT_EQ(g_Hero.velocity, D3DXVECTOR3(0, 0, 0));
}

// The controller's camera modes of the hero's person: the slow-motion fly
// moves the eye (not the hero) by the input turned by the view, a trigger's
// node camera takes eye and target and switches the zoom off, and the hero's
// person's run factor scales the walk.
class HeroCameraModeTest : public HeroViewTest {
 protected:
  void SetUp() override {
    HeroViewTest::SetUp();
    WeaponBobEnabled = 0;  // the eye exactly where the mode puts it
  }
  void TearDown() override {
    SlowMo = 0;
    HeroViewTest::TearDown();
  }
};

TEST_F(HeroCameraModeTest, SlowMotionFliesTheEyeAlongTheTurnedInput) {
  SlowMo = 1;
  g_ViewAngles.yaw = 1.5707963f;  // the view looks along +x
  g_HeroCamera.flyEye = D3DXVECTOR3(0, 100, 0);
  HeroFrameInput in = Walk();
  in.home = true;
  Frame(in);
  EXPECT_NEAR(g_HeroCamera.eye.x, 13.0f, 1e-3f);
  EXPECT_NEAR(g_HeroCamera.eye.y, 110.0f, 1e-3f);
  EXPECT_NEAR(g_HeroCamera.eye.z, 0.0f, 1e-3f);
  EXPECT_NEAR(g_Hero.position.x, 0.0f, 1e-3f) << "the hero stands";
  EXPECT_NEAR(g_Hero.position.z, 0.0f, 1e-3f);
}

TEST_F(HeroCameraModeTest, ANodeCameraTakesTheViewWithoutZoom) {
  // The trigger actions' cut-scene camera between two property zones.
  PropertyZones.assign(2, PropertyZone());
  PropertyZones[0].free = PropertyZones[1].free = 0;
  PropertyZones[0].position = D3DXVECTOR3(100, 50, 0);
  PropertyZones[1].position = D3DXVECTOR3(100, 50, 200);
  g_TriggerActions.cutSceneCamera = 1;
  g_TriggerActions.cutSceneEyeZone = 0;
  g_TriggerActions.cutSceneTargetZone = 1;
  g_HeroZoom.state = 1;
  g_HeroZoom.angle = 20;
  Frame(HeroFrameInput());
  EXPECT_EQ(g_HeroCamera.eye, D3DXVECTOR3(100, 50, 0));
  EXPECT_EQ(g_HeroCamera.target, D3DXVECTOR3(100, 50, 200));
  EXPECT_EQ(g_HeroZoom.state, 0);
  EXPECT_EQ(g_HeroZoom.angle, 0.0f);
  ResetTriggerActionState();
  PropertyZones.clear();
}

TEST_F(HeroCameraModeTest, TheRunFactorOfTheHerosPersonScalesTheWalk) {
  Frame(Walk());
  const float walked = g_Hero.position.z;
  PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
  g_Hero.groundCountdown = 4;
  g_ViewAngles.yaw = 0;
  g_Hero.moveScale = 2.5f;
  Frame(Walk());
  EXPECT_GT(walked, 10.0f);
  EXPECT_NEAR(g_Hero.position.z, walked * 2.5f, 0.01f);
}

// The camera shake moves the hero's body for its frame only: the next frame
// starts from where he stands, with or without a mover placing him.
TEST_F(HeroViewTest, TheShakeMovesTheHerosBodyForItsFrameOnlyItNeverAddsUp) {
  const D3DXVECTOR3 feet(40, 10, -20);
  const D3DXVECTOR3 offsets[] = {{3, -4, 2}, {-5, 1, 0}, {2, 2, 2}};
  for (const bool mover : {false, true}) {
    SCOPED_TRACE(mover ? "a mover places him" : "no mover");
    PlaceHero(feet, 0);
    g_Hero.groundCountdown = 4;
    g_App.hero.moveMainHero = nullptr;
    if (mover)
      g_App.hero.moveMainHero = [&](const D3DXVECTOR3&, D3DXVECTOR3* at) {
        *at = feet;
        return true;
      };
    for (const D3DXVECTOR3& o : offsets) {
      g_CameraShake.active = 1;  // its offset held through the frame's step
      g_CameraShake.stepTimer = 100;
      g_CameraShake.offset = Vec3(o.x, o.y, o.z);
      Frame(HeroFrameInput());
      EXPECT_NEAR(g_Hero.position.x, feet.x + o.x, 1e-4f);
      EXPECT_NEAR(g_Hero.position.y, feet.y + o.y, 1e-4f);
      EXPECT_NEAR(g_Hero.position.z, feet.z + o.z, 1e-4f);
    }
    g_CameraShake.active = 0;
    Frame(HeroFrameInput());
    EXPECT_NEAR(g_Hero.position.x, feet.x, 1e-4f);
    EXPECT_NEAR(g_Hero.position.y, feet.y, 1e-4f);
    EXPECT_NEAR(g_Hero.position.z, feet.z, 1e-4f);
  }
  g_CameraShake = CameraShake{};
}

}  // namespace
