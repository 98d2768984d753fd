#include "Hero/HeroWiring.h"

#include "Hero/HeroAltFrame.h"
#include "Hero/HeroCameraAttachment.h"
#include "Hero/HeroCharacter.h"
#include "Hero/HeroClickTarget.h"
#include "Hero/HeroController.h"
#include "Hero/HeroMotionController.h"
#include "Hero/HeroView.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroViewEffects.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "persons/Persons.h"

namespace {

// The forward frame's hero after the mouse look: the view angles, the
// camera-distance keys, then (with a hero in the level) the controller and the
// view effects.
void HeroForwardStep(float frameFactor, float smoothFrameFactor, float gameTime) {
  const HeroFrameInput& in = g_HeroFrameInput;
  HeroUpdateViewAngles(frameFactor);
  HeroCameraDistanceKeys(in);
  if (!g_Hero.present) return;
  HeroControllerStep(in, frameFactor, smoothFrameFactor, gameTime);
  ApplyHeroViewEffects(frameFactor, smoothFrameFactor);
}

// The view controls of one world view, from the main hero's record and the
// frame's actions.
void UpdateViewControlsOfView() {
  HeroViewState hero;
  if (!CallService(g_App.personsWorld.heroViewState, &hero)) return;
  HeroViewInput in;
  auto down = [](int a) { return CallService(g_App.app.actionDown, a); };
  in.dropDown = down(36);
  in.zoomDown = down(34);
  in.zoomPressed = CallService(g_App.app.actionPressed, 34);
  in.secondaryDown = down(7);
  in.fireDown = down(6);
  in.fov = GameFov;
  in.frameFactor = InstantFrameStep > 0 ? InstantFrameStep : 1.0f;
  in.gameTime = g_FrameTiming.gameTime;
  in.viewFlag = g_Camera.viewFlag;
  in.mapIndex = CurrentMapIndex;
  const D3DXVECTOR3 dir = g_Camera.target - g_Camera.eye;
  in.viewDirection[0] = dir.x, in.viewDirection[1] = dir.y, in.viewDirection[2] = dir.z;
  UpdateHeroViewControls(hero, in);
}

}  // namespace

void WireHeroControlServices() {
  // The forward frame's hero and the level start's placement (no hero: none).
  RegisterHeroViewConsoleVars();
  SetService(g_App.hero.heroMouseLook, [](bool absorbRecoil) { HeroMouseLook(g_HeroFrameInput, absorbRecoil); });
  SetService(g_App.hero.heroForwardStep, HeroForwardStep);
  SetService(g_App.hero.placeHero, PlaceHero);
  SetService(g_App.hero.heroControllerInit, [] {
    D3DXVECTOR3 start;
    float yaw = 0;
    if (HeroStartPosition(&start, &yaw))
      PlaceHero(start, yaw);
    else
      g_Hero.present = false;
  });
  SetService(g_App.hero.updateHeroViewControls, UpdateViewControlsOfView);
  // The destination his person walks to once the current leg ends.
  SetService(g_App.hero.heroPathGoal, [](D3DXVECTOR3* goal) {
    const Person* hero = GetPerson(MainHeroIndex);
    if (!hero || !hero->pendingDestination) return false;
    *goal = hero->pendingDestinationPoint;
    return true;
  });

  // The deferred frame's view angles and hero update, the first-person view of
  // the hero and of the person control was switched to, the flashlight of
  // action 44; the combat's level clears them with its shots in flight (their
  // console variables: RegisterHeroViewVars).
  SetService(g_App.hero.updateWeaponRecoil, UpdateWeaponRecoil);
  SetService(g_App.hero.updateMainHeroAltFrame, UpdateMainHeroAltFrame);
  SetService(g_App.hero.torchOn, [] { return g_HeroView.flashlightOn != 0; });
  SetService(g_App.hero.switchControlledPerson, ToggleFlashlight);
  SetService(g_App.hero.updateControlledPersons, [] {
    PlayForwardHeroStepSound();
    UpdateControlledPerson(MainHeroIndex);
    UpdateControlledPerson(ControlledPerson());
  });
  SetService(g_App.hero.clearHeroShots, [] {
    ResetHeroView();
    StopHeroAltFrameSounds();
  });
  SetService(g_App.hero.resetHeroFrame, ResetHeroAltFrame);

  // The world view's "debug" 3 labels (the click target is wired with the
  // input) and the hero's bone camera: its record (off until something sets
  // its flag) with the hero's posed bone and position.
  SetService(g_App.hero.drawPersonLabels, DrawPersonLabels);
  SetService(g_App.hero.heroCameraAttachment, MainHeroCameraAttachment);

  // The motion controller of the hero's person.
  SetService(g_App.hero.initHeroMotion, [] { MainHero_Controller.Init(); });
  SetService(g_App.hero.updateHeroMotion, [](bool controls) {
    HeroController& c = MainHero_Controller;
    if (!c.initialised) c.Init();
    if (controls) c.UpdateActions();
    c.ApplySelection();
  });
  SetService(g_App.hero.selectHeroMotion,
             [](int32_t motion, bool force) { return MainHero_Controller.SelectMotionBoth(motion, force); });
  SetService(g_App.hero.heroMotionA, [] { return int32_t(MainHero_Controller.trackA.motion); });
  SetService(g_App.hero.heroSpecialActionSlot, [] { return MainHero_Controller.IsSpecialActionSlot(); });
  SetService(g_App.hero.heroAction22Selected, [] { return MainHero_Controller.IsAction22SlotSelected(); });
  SetService(g_App.hero.startHeroActionVariant,
             [](int variant) { return MainHero_Controller.StartActionVariant(variant); });

  // The character capsule in the physics object.
  WireHeroController();
}
