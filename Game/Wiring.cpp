// Connects the subsystems that are built into the program to start-up, the
// frame loop and the window procedure, through the services table
// (Misc/Services.h). A subsystem that is not built yet has no entry here: its
// calls are not made, and start-up names its unset services in the log.
#include "App/AppState.h"
#include "App/Config.h"
#include "App/Input.h"
#include "Game/SceneInit.h"
#include "App/WinMain.h"
#include "ScriptEmitters/ParticleEmitters.h"
#include "Combat/CombatUpdate.h"
#include "Combat/HandHitTracer.h"
#include "Combat/Traces.h"
#include "EffectsWorld/Decals.h"
#include "Effects/CameraShake.h"
#include "Effects/PostProcess.h"
#include "Effects/ScreenEffects.h"
#include "EffectsWorld/EffectsWorldWiring.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/EntityManager.h"
#include "Entity/EntityWiring.h"
#include "PersonControllers/PersonControllers.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Hero/HeroView.h"
#include "Hero/HeroWiring.h"
#include "MapBuild/MapBuildWiring.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "Misc/Console.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "LUA/ScriptFactory.h"
#include "ScriptInterface/SIManager.h"
#include "Interface/GameHud.h"
#include "Interface/Menus.h"
#include "Corvath/Lock.h"
#include "Network/Session/Multyplayer.h"
#include "LUA/ScriptSettings.h"
#include "Render/RenderDevice.h"
#include "Render/RenderWiring.h"
#include "Render/FrameRender.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "persons/AnimationSet.h"
#include "persons/PersonMotion.h"
#include "load3d/FrameLevelLink.h"
#include "persons/Persons.h"
#include "Render/TablesWiring.h"
#include "Sound/Music.h"
#include "Sound/SoundWiring.h"
#include "load3d/LoadLevel.h"
#include "load3d/LevelWiring.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelVisibility.h"
#include "load3d/WorldView.h"
#include "Render/Camera.h"
#include "RigidEmitters/RigidEmitters.h"
#include "Render/FrameTiming.h"
#include "Render/Frustum.h"
#include "persons/MeshFile.h"
#include "persons/PersonWiring.h"
#include "Hero/HeroCameraAttachment.h"
#include "Hero/HeroClickTarget.h"
#include "PersonsWorld/ModelRender.h"
#include "ragdoll/RagdollWiring.h"
#include "saveload/SaveGame.h"
#include "saveload/SaveSlots.h"
#include "Render/TextureTables.h"
#include "tools/ToolTable.h"
#include "tools/ToolsWiring.h"
#include "tools/WeaponSlots.h"
#include "ToolsManager/DamageZones.h"
#include "ToolsManager/ToolsManager.h"
#include "Vehicles/GameVehicles.h"

namespace {

// The console variables owned by the start-up, the frame loop and the window
// procedure.
void RegisterAppConsoleVars() {
  RegisterConsoleVar("slowmomult", &SlowMoMult);
  RegisterConsoleVar("hdr_coeff", &HdrCoeff);
  RegisterConsoleVar("laser_edit", &LaserEdit);
  RegisterConsoleVar("multicore", &MultiCore);
}

// The configuration file, input and the console variables of the start-up.
void WireConfigAndInput() {
  // The configuration file (the display set-up saves what it adjusted).
  SetService(g_App.app.saveConfig, [](uint8_t shown) { SaveConfig(shown); });

  // Input and the developer console.
  SetService(g_App.app.initInput, [] {
    if (InitDirectInput(g_hWnd, nullptr) != DI_OK) return false;
    AcquireInputDevices(g_hWnd, WindowActive != 0);
    return true;
  });
  SetService(g_App.app.releaseInput, [] { ReleaseDirectInput(); });
  RegisterConsoleVars();
  RegisterAppConsoleVars();
}

// The display device, the texture tables, the sound and the persons.
void WireDeviceSoundAndPersons() {
  // The display device, its release and the movie-frame name.
  WireRenderServices();
  // The texture memory the display device reports as free (the texture
  // tables' eviction and the start-up figure compare against it).
  SetService(g_App.app.availableTextureMemory,
             [] { return RenderDevice ? uint32_t(RenderDevice->GetAvailableTextureMem()) : 0u; });
  // The start-up fonts and the texture tables' console variables.
  WireTableServices();

  // Sound and music.
  WireSoundServices();

  // Persons, placed models and group relations.
  WirePersonServices();
  // Models and persons drawn in the frame (skinning reads the start-up "sse").
  WirePersonsWorld();
}

// The physics, the ragdolls, the vehicles, the level-building tools and the level world.
void WirePhysicsAndLevelWorld() {
  // Physics: the probe for the physics layer, the step and its results, the
  // console commands, the ray queries of the physics scene and the level start
  // of the physics.
  WireLevelPhysics();
  WireRagdollServices();
  WireVehicleServices();

  // The level-building tools: the map compiler and the batch pass.
  WireMapBuildServices();

  // The level world: its resource map, the level flags, the collision queries.
  WireLevelWorld();
}

// The camera, the view, the lights and the frame renderers.
void WireViewAndFrame() {
  // The camera, the view's culling, the level visibility and the lights: their
  // console variables; the occlusion rays of the lights go to the physics scene
  // (rayCastAnyBetween, set with the physics' ray queries above).
  RegisterCameraConsoleVars();
  RegisterFrustumConsoleVars();
  RegisterLevelVisibilityConsoleVars();
  // The world view: its console variables and `renderScene`; "fov" is the
  // script settings' value; the deferred pass draws the early model requests.
  WireWorldView();
  // The frame renderers (forward and deferred) with the hero's controller and
  // view controls; they read the script settings' "fps", "wide" and "fov".
  WireFrameRenderers();
  // The hero's controller, view, motion controller and capsule.
  WireHeroControlServices();
  WireFrameLevelLink();
}

// The effects, the items, the combat and what a level load or restart clears of them.
void WireEffectsItemsAndCombat() {
  // The effect chain's final composite (the deferred frame and its cube faces),
  // the particle emitters (a map load frees them; the compiler's smoke lights
  // make some).
  WireEffectServices();
  // The effects laid onto the level world: decals, water surfaces, and the
  // projectors and streak sources made from the scene's records.
  WireEffectsWorldServices();
  // The items: tool definitions, their table and the tools mapping.
  WireToolServices();
  // The combat: the segment traces against persons and placed models.
  WireCombatServices();
  RegisterHeroViewVars();
  // Game mode 4's strikes of the main hero's hand.
  WireHandHitServices();
  // The rigid debris emitters of the level.
  WireRigidEmitterServices();
  // The level's named particle emitters of the scripts and their ".pesav" file.
  WireScriptEmitterServices();
  // The damage zones of the scripts.
  WireToolsManagerServices();
  // Game mode 4's tools manager: its frame step and its saved record.
  WireToolsManagerGameServices();
  // A level load resets the combat's bullets, blasts and impact models, the
  // camera shake, the hit particles and the burning persons; the hero's bone
  // camera is off again.
  SetService(g_App.combat.resetLevelDynamicState, [] {
    ClearCombatLevelState();
    g_CameraShake = CameraShake();
    ClearEffectsWorldLevelState();
    ClearHeroCameraAttachment();
  });
  // The restart of the level that is loaded: the music comes back, shots in
  // flight stop with their sounds, the marks on the walls go. The level's own
  // records (floaters, turrets) stay: a saved game read them just before.
  // The greyscale view goes as with a new level (a saved game's comes back
  // after the restart).
  SetService(g_App.level.restartLevelState, [] {
    SceneViewMode = 0;
    MusicFade.Start(true, 0.1f);
    ClearCombatShotsInFlight();
    ClearDecals();
  });
}

// The frame's input: the devices read, the actions, the mouse and the keys.
void WireInputActions() {
  SetService(g_App.app.pollInput, [] {
    ReadInputDevices();
    UpdateInputActions();
    UpdateMouseButtonEdges();
    UpdateAction7Latch();
    UpdateAction34Latch();
  });
  SetService(g_App.app.flushInput, FlushInputDevices);
  SetService(g_App.app.actionDown, [](int a) { return IsActionDown(a); });
  SetService(g_App.app.actionPressed, [](int a) { return a == 5 ? IsAction5Pressed() : IsActionPressed(a); });
  SetService(g_App.app.mouseInput, [](int32_t* dx, int32_t* dy, int32_t* wheel, uint8_t* right) {
    *dx = MouseState.lX;
    *dy = MouseState.lY;
    *wheel = MouseState.lZ;
    *right = MouseState.rgbButtons[1] & 0x80 ? 1 : 0;
  });
  SetService(g_App.app.mouseDeviceState, [](int32_t* move, uint8_t* held) {
    move[0] = MouseState.lX;
    move[1] = MouseState.lY;
    move[2] = MouseState.lZ;
    for (int i = 0; i < 3; ++i) held[i] = MouseState.rgbButtons[i];
  });
  SetService(g_App.app.keyDown, [](int key) { return key >= 0 && key < 256 && (KeyboardState[key] & 0x80) != 0; });
}

// The game manager, and what the hero's view and controls ask of the main hero.
void WireHeroQueries() {
  // The game manager: the menu page and the model draw queue.
  WireGameManagerServices();
  // The hero's view controls read the main hero's record: the held tool, its
  // motions, what it carries and the grenade tools; the tool's zoom flag is
  // the tool table's (ToolZooms). The weapon drop and the reload test belong
  // to the tools and combat (their entries); the throw of a carried object clears the carried flag; a motion
  // the controls start plays on the hero's person.
  SetService(g_App.personsWorld.heroViewState, [](HeroViewState* s) {
    Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
    if (!hero) return false;
    *s = HeroViewState();
    s->toolId = PersonWeaponPresent(*hero) ? PersonWeaponTool(*hero) : 0;
    s->toolZooms = s->toolId != 0 && ToolZooms(s->toolId);
    s->motion = int32_t(hero->trackA.motion);
    s->queuedMotion = int32_t(hero->trackB.motion);
    s->motionBase = int32_t(hero->motionBase);
    s->carrying = hero->carrying;
    const CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
    if (const auto* carry = player ? player->Ability<CPlayerCarryAb>(SLOT_CARRY) : nullptr)
      s->carryState = carry->state;
    s->animPosition = hero->trackA.frame;
    const MotionEntry* motion = FindMotion(PersonAnimSet(*hero), hero->trackA.motion);
    s->motionLastFrame = motion && motion->present ? motion->lastFrame : -1.0f;
    s->grenadeTool1 = HeroGrenadeToolId;
    s->grenadeTool2 = HeroGrenadeToolId2;
    // The use locks of an interactive object, and another object driving the
    // hero (the hero state's camera override or a vehicle).
    s->lock1 = g_HeroControl.useLock1;
    s->lock2 = g_HeroControl.useLock2;
    D3DXMATRIX orientation;
    s->overrideLink = CallService(g_App.hero.heroStateOrientation, &orientation);
    // The ability set's weapon: the bare hands.
    if (const MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr) {
      s->hasAbilities = 1;
      s->abilityToolId = set->handsToolId;
      s->abilityAttackMotion = set->secondMotion;
      s->abilityMotionOffset = set->attackMotion;
      s->abilityLockedTarget = set->GetLockedTarget();
      s->abilityCanActivate = set->CanActivateAbility(set->SelectedId()) ? 1 : 0;
      s->abilityHasEnergy = set->HasEnergyForUse() ? 1 : 0;
    }
    if (const WeaponSlot* slot = CurrentSlot()) {
      s->slotTool = slot->toolId;
      s->slotShots = slot->shotCount;
    }
    s->multiplayer = CallService(g_App.network.multiplayerRunning) ? 1 : 0;
    return true;
  });
  // What the crosshair passes over and the hero's left click on it, in the
  // main view of the main map (the click edge is the input's).
  SetService(g_App.personsWorld.updateHeroClickTarget, [] {
    if (g_Camera.viewFlag != 1 || CurrentMapIndex != 0) {
      AuxHoverSlot = -1;
      return;
    }
    ClickTargetInput in;
    D3DXVECTOR3 direction = g_Camera.target - g_Camera.eye;
    D3DXVec3Normalize(&direction, &direction);
    in.pickedPerson = PersonUnderRay(g_Camera.eye, direction, ViewFarDistance);
    in.clicked = MouseButtonEdge[0] != 0;
    in.controlBlocked = ControlBlock != 0;
    in.scriptedShot = ScriptedShotActive != 0;
    in.gameTime = g_FrameTiming.gameTime;
    UpdateHeroClickTarget(in);
  });
  SetService(g_App.entity.heroThrowCarried, [] {
    if (Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr) hero->carrying = 0;
  });
  SetService(g_App.personsWorld.startHeroMotion, [](int motion, int blend, int force) {
    if (MainHeroIndex >= 0)
      StartPersMotion(MainHeroIndex, uint32_t(motion), uint8_t(blend), 0.5f, 0, uint8_t(force), 0);
  });
  SetService(g_App.personsWorld.startHeroAutoFire, [](int motion) {
    if (MainHeroIndex >= 0) StartPersMotion(MainHeroIndex, uint32_t(motion), 1, 0.5f, 0, 0, 1);
  });
}

// The entities, the object behaviors, the person controllers, the hero state and the scripts.
void WireGameLogic() {
  // Entities and the AI: the game manager's entity manager, its steps in the
  // frame and the person pass, the game manager's update and draw.
  WireEntityServices();

  // The object behaviors the entity manager owns: missiles and placed-model turrets.
  WireObjectBehaviorServices();

  // The person controllers the game manager makes after the entities, and the
  // person pass's aim and look-direction queries.
  WirePersonControlServices();

  // The hero state the game manager makes with the level, its abilities and
  // its console commands.
  WireHeroServices();
  RegisterHeroConsoleCommands();

  // Scripts: their console variables, the script factory the game manager
  // makes with the level, and the loader's script steps (the field of view,
  // the level's name, the level and start-up scripts, the level change a
  // script queued).
  RegisterScriptConsoleVars();
  WireScriptServices();
  // The level's script interface: made and released with the level, drawn by
  // the frame's 2D pass, written and read with saved games.
  WireScriptInterfaceServices();
  WireInterfaceServices();
  // The handheld computer: the doors' and robots' code locks, the dialogs and
  // game mode 4's notebook.
  WireHandheldServices();
  // The HUDs of the game modes, their dead screen and the help panel.
  WireHudServices();
  RegisterHudConsoleVars();
  // The multiplayer session: its frame, the level loader's last step, its
  // teardown and the questions the frame, the hero and the scripts ask.
  WireMultiplayerServices();
}

// Level loading, the saved games and the one-time scene start.
void WireLoadingAndSaves() {
  // Level loading: the loader's own services.
  WireLevelLoading();
  // Saved games: slots, quick save and load, the level state at a level load.
  // A run starts a new game in an empty working slot (no level state of an
  // earlier run is read back).
  WireSaveServices();
  DeleteSaveSlot(WORKING_SAVE_SLOT);

  // The one-time scene start (after the display's release is set: the shared
  // textures go before the device).
  WireSceneInit();
}

}  // namespace

void WireSubsystems() {
  WireConfigAndInput();
  WireDeviceSoundAndPersons();
  WirePhysicsAndLevelWorld();
  WireViewAndFrame();
  WireEffectsItemsAndCombat();
  WireInputActions();
  WireHeroQueries();
  WireGameLogic();
  WireLoadingAndSaves();
}
