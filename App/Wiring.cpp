// Connects the subsystems that are built into the program to start-up, the
// frame loop and the window procedure, through the services table
// (Misc/Services.h). A subsystem that is not built yet has no entry here: its
// calls are not made, and start-up names its unset services in the log.
#include "App/AppState.h"
#include "App/Config.h"
#include "App/Input.h"
#include "App/SceneInit.h"
#include "App/ScriptSoundState.h"
#include "App/WinMain.h"
#include "Effects/Emitters.h"
#include "Effects/PostProcess.h"
#include "MapBuild/MapBuildWiring.h"
#include "Misc/Console.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/LevelPhysicsBuild.h"
#include "PhysX/PhysConsole.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysicsCallbacks.h"
#include "LUA/ScriptControl.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"
#include "Render/RenderWiring.h"
#include "Render/FrameRender.h"
#include "Render/HeroController.h"
#include "Render/HeroViewControls.h"
#include "persons/AnimationSet.h"
#include "persons/PersonMotion.h"
#include "load3d/FrameLevelLink.h"
#include "persons/Persons.h"
#include "Render/TablesWiring.h"
#include "Sound/SoundWiring.h"
#include "load3d/LoadLevel.h"
#include "load3d/LevelWiring.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelVisibility.h"
#include "load3d/LoadMap.h"
#include "load3d/Scene.h"
#include "load3d/WorldView.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Sound/Sound.h"
#include "persons/MeshFile.h"
#include "persons/PersonWiring.h"
#include "persons/World/ModelRender.h"
#include "Render/TextureTables.h"

namespace {

// The console variables owned by the start-up, the frame loop and the window
// procedure.
void RegisterAppConsoleVars() {
  RegisterConsoleVar("slowmomult", &SlowMoMult);
  RegisterConsoleVar("hdr_coeff", &HdrCoeff);
  RegisterConsoleVar("laser_edit", &LaserEdit);
  RegisterConsoleVar("multicore", &MultiCore);
}

}  // namespace

void CaptureScriptSound(SoundPtr& s) {
  if (s.handle < 0 || size_t(s.handle) >= SoundSlotTable.size() || !SoundSlotTable[size_t(s.handle)]) return;
  const SoundSlot& slot = *SoundSlotTable[size_t(s.handle)];
  s.minDistance = slot.minDistance;
  s.maxDistance = slot.maxDistance;
  s.position[0] = slot.position.x;
  s.position[1] = slot.position.y;
  s.position[2] = slot.position.z;
  s.status = slot.keptStatus;
  s.slotState[0] = slot.keptActive;
  s.slotState[1] = slot.keptPlaying;
  s.playPosition = slot.keptPosition;
  s.volume = slot.keptVolume;
}

void RestoreScriptSound(SoundPtr& s) {
  const Vec3 at(s.position[0], s.position[1], s.position[2]);
  s.handle = LoadSound(s.fileName.c_str(), s.minDistance, s.maxDistance, s.volume, true, &at,
                       (s.status & DSBSTATUS_LOOPING) ? 1 : 0, false, false);
  if (s.handle < 0 || size_t(s.handle) >= SoundSlotTable.size() || !SoundSlotTable[size_t(s.handle)]) return;
  SoundSlot& slot = *SoundSlotTable[size_t(s.handle)];
  slot.minDistance = s.minDistance;
  slot.maxDistance = s.maxDistance;
  slot.position = at;
  slot.keptStatus = s.status;
  slot.keptActive = s.slotState[0] != 0;
  slot.keptPlaying = s.slotState[1] != 0;
  slot.keptPosition = s.playPosition;
  slot.keptVolume = s.volume;
  if (!slot.buffer) return;
  if (s.status & DSBSTATUS_PLAYING) slot.buffer->Play(0, 0, (s.status & DSBSTATUS_LOOPING) ? DSBPLAY_LOOPING : 0);
  slot.buffer->SetCurrentPosition(s.playPosition);
  slot.buffer->SetVolume(s.volume);
}

void WireSubsystems() {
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

  // The display device, its release and the movie-frame name.
  WireRenderServices();
  // The start-up fonts and the texture tables' console variables.
  WireTableServices();

  // Sound and music.
  WireSoundServices();

  // Persons, placed models and group relations.
  WirePersonServices();
  // Models and persons drawn in the frame (skinning reads the start-up "sse").
  WirePersonsWorld();
  SkinSseFlag = &SseFlag;

  // Physics: the probe for the physics layer, the step and its results, the
  // console commands.
  SetService(g_App.physics.probePhysics, [] {
    NxPhysicsSDKDesc desc;
    desc.hwPageSize = 65536;
    desc.hwPageMax = 256;
    desc.hwConvexMax = 2048;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, desc);
    if (!sdk) return false;
    sdk->release();  // the physics object makes its own
    return true;
  });
  SetService(g_App.physics.simulate, [](float t) {
    if (g_Game.physics) g_Game.physics->simulate(t);
  });
  SetService(g_App.physics.getPhysicsResults, [] {
    if (g_Game.physics) g_Game.physics->getPhysicsResults();
  });
  RegisterPhysicsConsoleCommands();
  for (const PhysicsConsoleCommand& c : PhysicsConsoleCommands())
    RegisterConsoleCommand(c.name, c.consoleHandler);
  RegisterConsoleVar("mult1", &g_MinImpulseCoefficient);
  RegisterConsoleVar("mult2", &g_MaxImpulseCoefficient);
  // The ray queries of the physics scene and the level start of the physics.
  WireLevelPhysics();

  // The level-building tools: the map compiler and the batch pass. A map load
  // frees the emitter instances (the compiler's smoke lights make some).
  WireMapBuildServices();
  SetService(g_App.effects.freeEmitters, FreeEmitterInstances);

  // The level world's resource map: every texture and mesh file loaded is
  // recorded, the physics statistics print it, "copyres" walks it.
  SetService(g_App.level.addToResourceMap, AddToResourceMap);
  SetService(g_App.level.printResourceMap, PrintResourceMap);
  RegisterConsoleCommand("copyres", CopyResourcesCommand);
  // Level objects, grass and the level's collision queries.
  WireLevelWorld();

  // The camera, the view's culling, the level visibility and the lights: their
  // console variables, the map loader's light search; the occlusion rays of the
  // lights go to the physics scene (rayCastAnyBetween, set with the physics'
  // ray queries above; the level's segment test and the dynamic objects are
  // set by the level world and the entities).
  RegisterCameraConsoleVars();
  RegisterFrustumConsoleVars();
  RegisterLevelVisibilityConsoleVars();
  // The world view: its console variables and `renderScene`; "fov" is the
  // script settings' value; the deferred pass draws the early model requests.
  WireWorldView();
  // The frame renderers (forward and deferred) with the hero's controller and
  // view controls; they read the script settings' "fps", "wide" and "fov".
  WireFrameRenderers();
  WireFrameLevelLink();
  // The effect chain's final composite (the deferred frame and its cube faces).
  WireEffectServices();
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
  SetService(g_App.app.keyDown, [](int key) { return key >= 0 && key < 256 && (KeyboardState[key] & 0x80) != 0; });
  SetService(g_App.control.menuState, [] { return int(MenuPageNumber); });
  SetService(g_App.control.setMenuState, [](int page) { MenuPageNumber = page; });
  // The hero starts where the level put the main hero person; the physics
  // layer's character controller moves it (PhysX/HeroCharacter.h).
  SetService(g_App.persons.heroStartPosition, [](D3DXVECTOR3* position, float* yaw) {
    const Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
    if (!hero) return false;
    *position = D3DXVECTOR3(hero->position.x, hero->position.y, hero->position.z);
    *yaw = hero->yaw;
    return true;
  });
  // The hero's view controls read the main hero's record: the held tool, its
  // motions, what it carries and the grenade tools. The tool's zoom flag, the
  // weapon drop and the reload test belong to the tools and combat (their
  // entries); the throw of a carried object clears the carried flag; a motion
  // the controls start plays on the hero's person.
  SetService(g_App.personsWorld.heroViewState, [](HeroViewState* s) {
    Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
    if (!hero) return false;
    *s = HeroViewState();
    s->toolId = PersonWeaponPresent(*hero) ? PersonWeaponTool(*hero) : 0;
    s->toolZooms = s->toolId != 0 && CallService(g_App.tools.toolZooms, s->toolId);
    s->motion = int32_t(hero->trackA.motion);
    s->queuedMotion = int32_t(hero->trackB.motion);
    s->motionBase = int32_t(hero->motionBase);
    s->carrying = hero->carrying;
    s->animPosition = hero->trackA.frame;
    const MotionEntry* motion = FindMotion(PersonAnimSet(*hero), hero->trackA.motion);
    s->motionLastFrame = motion && motion->present ? motion->lastFrame : -1.0f;
    s->grenadeTool1 = HeroGrenadeToolId;
    s->grenadeTool2 = HeroGrenadeToolId2;
    return true;
  });
  SetService(g_App.entity.heroThrowCarried, [] {
    if (Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr) hero->carrying = 0;
  });
  SetService(g_App.personsWorld.startHeroMotion, [](int motion, int blend, int force) {
    if (MainHeroIndex >= 0) StartPersMotion(MainHeroIndex, uint32_t(motion), uint8_t(blend), 0.5f, 0, uint8_t(force), 0);
  });
  SetService(g_App.control.drawEarlyOpaqueModels, DrawEarlyOpaqueRequests);
  SetService(g_App.control.drawEarlyTranslucentModels, DrawEarlyTranslucentRequests);
  SetService(g_App.control.flushModelDrawRequests, [](float) { FlushModelDrawRequests(); });
  SetService(g_App.physics.physicsSceneReady, [] { return g_Game.physics && g_Game.physics->m_scene; });
  SetService(g_App.sound.setSoundSlotPlaying, [](int slot, bool playing) {
    if (slot >= 0 && size_t(slot) < SoundSlotTable.size() && SoundSlotTable[size_t(slot)])
      SoundSlotTable[size_t(slot)]->active = playing;
  });

  // Scripts: their console variables, and the script factory the game manager
  // makes with the level.
  RegisterScriptConsoleVars();
  WireScriptServices();
  // A person's death counts up its global level flag.
  SetService(g_App.level.countUpGlobalFlag, [](int32_t index) {
    if (index >= 0 && index < LEVEL_FLAG_COUNT) ++LevelFlags[index];
  });

  // Level loading: the loader's own services, the level scripts bound into the
  // game manager's script factory, the level change a script queued, the
  // script sounds around a save.
  WireLevelLoading();
  SetService(g_App.script.setFov, [](float fov) { GameFov = fov; });
  SetService(g_App.script.levelNameChanged, [](const char* name) {
    setLevelName(name);
    StatisticsLevelName = name ? name : "";
  });
  SetService(g_App.script.runStartupConfigScript, [](const char* file) { RunStartupConfigScript(file); });
  SetService(g_App.script.runLevelScripts, [] {
    if (!g_Game.scripts) return;
    LevelScriptOwners owners;
    CollectLevelScriptOwners(owners);
    // The level's physics (terrain, zones, static actors) is built first.
    RunLevelScripts(*g_Game.scripts, owners, [] { CallService(g_App.physicsLevel.buildLevelPhysics, false); });
  });
  SetService(g_App.script.takePendingLevelChange, TakePendingLevelChange);
  SetService(g_App.sound.saveSoundStates, SaveSoundStates);
  SetService(g_App.sound.captureScriptSound, CaptureScriptSound);
  SetService(g_App.sound.restoreScriptSound, RestoreScriptSound);

  // The one-time scene start (after the display's release is set: the shared
  // textures go before the device).
  WireSceneInit();
}
