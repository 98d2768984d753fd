#pragma once
// The one table through which subsystems call each other without linking each
// other: start-up, the frame loop and the window procedure call the subsystems
// through it, and a subsystem reaches a higher one (the game manager its script
// factory, the sound its level's materials, ...) through it too.
//
// Each entry is set by the subsystem that provides it when it is wired in (see
// App/Wiring.cpp); an entry that is not set is not called (CallService), and
// start-up logs the entries still unset (LogUnsetServices), so that what is not
// built yet shows in one place.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Misc/SharedState.h"  // HWND

struct AnimationSet;
struct D3DXMATRIX;
struct D3DXPLANE;
struct D3DXVECTOR3;
struct HeroCameraAttachment;
struct HeroViewState;
struct HeroViewLimits;
struct MotionTrack;
struct PersAnimController;
struct GroundProbeBody;
struct ModelDrawRequest;
struct Model;
struct Person;
struct SoundMaterialInfo;
struct SoundOccluderSet;
struct ScriptStatistics;
class NxBounds3;
class GameDynamicBody;
class PhysXRope;
struct PendingCrackGroup;
struct LevelMap;
struct LevelLight;
struct PersonCollisionProbe;
class ScriptFactory;
struct SoundPtr;
struct WeaponListEntry;
enum class ScriptPersonGate;

// X(name, signature): every entry of the table, in groups.
#define KAVEL_SERVICES(X)                                                                     \
  /* start-up */                                                                              \
  X(probePhysics, bool())                      /* an SDK of version 2.7.2 can be made */       \
  X(initDisplay, bool(HWND))                   /* Direct3D object, dialog, device */           \
  X(initSound, void())                                                                        \
  X(readVideoFramePrefix, void())                                                             \
  X(initInput, bool())                         /* keyboard and mouse */                        \
  X(releaseInput, void())                                                                     \
  X(initFonts, bool())                         /* "font.ttf" and the three game fonts */       \
  X(removeFonts, void())                                                                      \
  X(oneTimeSceneInit, bool())                                                                 \
  X(releaseDisplay, void())                    /* device, then the Direct3D object */          \
  X(releaseSound, void())                                                                     \
  X(initToolDevice, bool(HWND))                /* the tool modes' small device */              \
  X(mapBuildWorker, void())                    /* tool workers */                              \
  X(batchBuildWorker, void())                                                                 \
  X(textureTool, int())                        /* 0: converted (or no file chosen) */          \
  X(anmTool, bool())                           /* true: compacted (or no file chosen) */       \
  X(saveConfig, void(uint8_t))                 /* the configuration file; the argument is */   \
                                               /* stored as "options dialog shown" */          \
  /* one frame */                                                                             \
  X(simulate, void(float))                                                                    \
  X(getPhysicsResults, void())                                                                \
  X(fadeMusic, void())                                                                        \
  X(updateMusic, void())                                                                      \
  X(updateAmbientMusic, void())                                                               \
  X(render, void())                            /* the frame renderer */                        \
  X(renderDeferred, void())                    /* the deferred one, chosen by "deffered" */    \
  X(multiplayerUpdate, void(float))                                                           \
  X(updateTriggers, void())                                                                   \
  X(gameUpdate, void(float))                                                                  \
  /* window procedure */                                                                      \
  X(consoleOpen, bool())                                                                      \
  X(consoleHistory, void(int))                 /* +1 older, -1 newer, and recall */            \
  X(consoleChar, void(uint8_t))                                                               \
  X(triggerSkip, bool())                       /* fires an armed trigger skip; true if it did */ \
  X(freeMapScreenTextures, void())                                                            \
  X(benchmarkRunning, bool())                                                                 \
  X(stopVideo, void())                                                                        \
  X(clearTextEntry, void())                                                                   \
  X(textEntryChar, bool(uint8_t))              /* true when a lobby field took it */           \
  X(closeMenuSubPage, bool())                  /* true when a sub-page was open */             \
  X(menuEscapeBarred, bool())                                                                 \
  X(menuEscape, void(int))                     /* what Esc does on a menu page */              \
  X(laserEditChar, bool(uint8_t))              /* true when the laser editor took it */        \
  /* the game manager: the level's script factory */                                          \
  X(createScripts, ScriptFactory*())                                                          \
  X(releaseScripts, void(ScriptFactory*))                                                     \
  X(updateScripts, void(ScriptFactory*, float))                                               \
  /* the game manager: one queued model draw (request, colour, use the colour) */             \
  X(drawModelRequest, void(const ModelDrawRequest&, uint32_t, bool))                          \
  /* the console: start of a tool's timed effect ("addtool"); the free camera */              \
  /* follows the camera on every typed character (unless "slowmo") */                         \
  X(startToolEffect, int(int))                                                                \
  X(syncFreeCamera, void())                                                                   \
  /* input: action 7 also reads as held while the hero's controller is active; the */         \
  /* built-in toggles of actions 31, 32, 33, 37, 42 and 44 */                                 \
  X(heroControllerActive, bool())                                                             \
  X(toggleObjectives, void())                                                                 \
  X(nextObjective, void())                                                                    \
  X(previousObjective, void())                                                                \
  X(toggleSceneView, void())                                                                  \
  X(toggleMapScreen, void())                                                                  \
  X(switchControlledPerson, void())                                                           \
  /* the level's resource map: every texture and mesh file a level loads */                  \
  X(addToResourceMap, void(const char*))                                                      \
  /* the renderer: available texture memory (the device's when unset), the hero's */          \
  /* position for the debug drawing */                                                        \
  X(availableTextureMemory, uint32_t())                                                       \
  X(invalidateLevelBuffers, void())            /* the level's default-pool buffers (reset) */  \
  X(mainHeroPosition, bool(D3DXVECTOR3*))                                                     \
  /* the material table marks the materials a loaded mesh uses */                             \
  X(markMaterialUsed, void(int32_t))                                                          \
  /* sound: the material table (loaded, name, step row) and the level's blockers */           \
  X(soundMaterial, SoundMaterialInfo(int))                                                    \
  X(soundOccluders, SoundOccluderSet())                                                       \
  /* sound: the level's sound zones in the per-frame sound update */                          \
  X(updateZoneAmbience, void())                                                               \
  X(pickCameraSoundZone, void())                                                              \
  X(updateLevelSoundPauses, void())                                                           \
  /* scripts: what the person subsystem says of a script's owner before its turn */           \
  X(scriptPersonGate, ScriptPersonGate(int32_t))                                              \
  /* persons: a tool the person's bones carry is loaded (tool id, load flag) */               \
  X(loadTool, void(int32_t, uint8_t))                                                         \
  /* persons: a tool's animation-set id and weapon-sound id (false: unknown tool) */           \
  X(toolAnimation, bool(int32_t, int32_t*, int32_t*))                                         \
  /* level collision: a point dropped onto the level (false: no ground under it); */          \
  /* the swept move of a body, true on contact (model, body, person index) */                 \
  X(placeOnTerrain, bool(const D3DXVECTOR3&, D3DXVECTOR3*))                                   \
  X(moveWithCollision, bool(int32_t, GroundProbeBody&, int32_t))                              \
  /* the animation controllers: made at a person's set-up, destroyed with it, all */          \
  X(createPersAnimController, void(int32_t))                                                  \
  X(destroyPersAnimController, void(Person&))                                                 \
  X(freePersAnimControllers, void())                                                          \
  /* group relations: a truce holds (cut-scene camera, tool effect 818, multiplying */        \
  /* fade); look directions of the animation and person controllers (false: none) */         \
  X(groupTruceActive, bool())                                                                 \
  X(animControllerLookDir, bool(int32_t, D3DXVECTOR3*))                                       \
  X(personControllerLookDir, bool(int32_t, D3DXVECTOR3*))                                     \
  /* triggers: a level trigger fired by a placed model (conditions and repeats are */         \
  /* the trigger's); the material table's used flag (impact sounds) */                        \
  X(fireTrigger, void(int32_t))                                                               \
  X(materialUsed, bool(int32_t))                                                              \
  /* the renderer's main-view flag (placed models move only while it is on; unset: on) */     \
  X(mainViewActive, bool())                                                                   \
  /* the renderer's world time in seconds (placed-model arrivals and waits) */                \
  X(worldTime, float())                                                                       \
  /* sound: whether a person is the main hero; the material under a point (> 63: none) */     \
  X(personIsMainHero, bool(const Person&))                                                    \
  X(groundMaterialAt, int(const D3DXVECTOR3&))                                                \
  /* physics: whether a placed model's physics is locked, and the model update from */        \
  /* its kinematic body's pose and world bounds */                                            \
  X(nakModelPhysicsLocked, bool(int))                                                         \
  X(nakModelSyncFromBody, void(int, const NxBounds3&))                                        \
  /* physics: the game steps of a physics frame and of its teardown */                        \
  X(deliverEvents, void())                     /* the AI event dispatcher */                   \
  X(entityStep, void(uint32_t))                /* the entity manager, by ability mask */       \
  X(aiDebug, bool())                           /* the console flag "aidebug" */                \
  X(updateVehicleSimulation, void(float))                                                     \
  X(updateNakModels, void())                   /* breaks and placed-model steps */             \
  X(spawnCrackPieces, int(PendingCrackGroup&)) /* spawns pieces of a group; how many */        \
  X(controlVehicles, void())                                                                  \
  X(applyRagdollHits, void())                                                                 \
  X(deleteBody, void(GameDynamicBody*))        /* a body's destructor */                       \
  X(deleteRope, void(PhysXRope*))                                                             \
  X(releaseVehicleSimulations, void())                                                        \
  X(releaseAllVehicles, void())                                                               \
  X(delPlayer, void(int))                                                                     \
  X(releaseKilledCamera, void())                                                              \
  /* the entity registry draws the physics debug data after the drawables */                  \
  X(physicsDebugDraw, void())                                                                 \
  /* map loading: the loading screen's text (line of "txt/system.txt"), the emitters and */   \
  /* tracers, the static-model instances (release; set-up and world-space collision data */   \
  /* after the file is read), triggers, scene settings, lightning bolts, dynamic lights, */   \
  /* grass, and the nearest light of a face not among those chosen (-1: none) */              \
  X(mapLoadingText, void(int))                                                                \
  X(freeEmitters, void())                                                                     \
  X(clearTracers, void())                                                                     \
  X(releaseLevelObjects, void(LevelMap&))                                                     \
  X(initStaticMesh, void(LevelMap&))                                                          \
  X(buildStaticMeshesTransform2, void(LevelMap&))                                             \
  X(releaseTriggers, void())                                                                  \
  X(resetSceneSettings, void())                                                               \
  X(releaseLightningBolts, void())                                                            \
  X(clearDynamicLights, void())                                                               \
  X(setupGrass, void(LevelMap&))                                                              \
  X(findNearestLevelLight, int(const std::vector<std::unique_ptr<LevelLight>>& lights,         \
                               const D3DXVECTOR3* corners, int cornerCount, const int* chosen, \
                               int chosenCount, const D3DXVECTOR3* normals))                   \
  /* the physics console ("nx_stats", the resource list) */                                   \
  X(scriptStatistics, ScriptStatistics())                                                     \
  X(printResourceMap, void())                                                                 \
  /* the level loader (name, mode: 1 the file dialog chooses); true when a level is loaded, */ \
  /* and the level change a script queued, taken by the frame loop after the game update */  \
  X(loadLevel, bool(const std::string&, uint8_t))                                             \
  X(releaseLevel, void())                      /* at exit, before the device goes */          \
  /* the level loader's steps that other subsystems own (unset: skipped): the file */        \
  /* dialog of mode 1 (the chosen path; false when cancelled; unset, the first */            \
  /* level file of "levels" by name answers), the game clock's hour (-1 none: a day level), the */   \
  /* field of view, the new level's name, the per-level state of combat, effects, */         \
  /* interface and sound that a load resets or releases, the camera placement (unset: */     \
  /* (0, 50, 0) dropped onto the level), the weapon list (entries, keyword found, fill */    \
  /* the defaults), the level scripts and the start-up script, the hero's controller, */     \
  /* saved state and clock, the tools of the flag files (person, tool, count), the cube */   \
  /* maps and level objects after the load, the warm-up draw of one model */                  \
  X(openLevelFileDialog, bool(std::string*))                                                  \
  X(gameHourOfDay, int())                                                                     \
  X(setFov, void(float))                                                                      \
  X(levelNameChanged, void(const char*))                                                      \
  X(resetLevelDynamicState, void())                                                           \
  X(releaseLevelEffects, void())                                                              \
  X(restartLevelState, void())                                                                \
  X(loadToolsMapping, void())                                                                 \
  X(initZoneTables, void())                                                                   \
  X(loadCombatAssets, void())                                                                 \
  X(loadMadWaveTexture, void())                                                               \
  X(placeLevelCamera, void())                                                                 \
  X(applyWeaponList, void(const std::vector<WeaponListEntry>&, bool, bool))                   \
  X(runLevelScripts, void())                                                                  \
  X(gatherAmmoToCurrentWeapon, void())                                                        \
  X(runStartupConfigScript, void(const char*))                                                \
  X(heroControllerInit, void())                                                               \
  X(selectFirstWeapon, void())                                                                \
  X(loadSerializedEntities, void())                                                           \
  X(startGameClock, void())                                                                   \
  X(addPersonTool, void(int32_t, int32_t, int32_t))                                           \
  X(buildCubeTextures, void())                                                                \
  X(initLevelEffects, void())                                                                 \
  X(afterLevelLoaded, void())                                                                 \
  X(warmUpModel, void(int32_t))                                                               \
  /* the scene's record tables prepared by their owners after each is read (g_Scene) */      \
  X(setupZonePortals, void())                                                                 \
  X(setupProjectors, void())                                                                  \
  X(setupTriggers, void())                                                                    \
  X(setupPlacedTools, void())                                                                 \
  X(setupEmitters, void())                                                                    \
  X(setupStreaks, void())                                                                     \
  X(loadPersonEmitters, void())                                                               \
  /* the level's physics before a new level and after its scene: the shared buffers, */      \
  /* the person ragdoll records (delPlayer and releaseAllVehicles are above) */              \
  X(freePhysicsSharedBuffers, void())                                                         \
  X(releasePersonRagdolls, void())                                                            \
  X(initPersonRagdolls, void())                                                               \
  X(takePendingLevelChange, bool(std::string*))                                              \
  /* script sounds around a save of the script factory: the slot state copied into the */    \
  /* record (after the sound states were stored), and the sound loaded again from it */      \
  X(saveSoundStates, void())                                                                  \
  X(captureScriptSound, void(SoundPtr&))                                                      \
  X(restoreScriptSound, void(SoundPtr&))                                                      \
  X(removeExpiredRigidParticles, void())                                                      \
  /* the camera: the hero's mover position (false while there is no main hero), the */       \
  /* re-seating of the hero there, the persons' camera bones and the hero's attachment */     \
  X(heroMoverPosition, bool(D3DXVECTOR3*))                                                    \
  X(placeMainHero, void(const D3DXVECTOR3&))                                                  \
  X(personCount, int())                                                                       \
  X(personCameraBone, bool(int, D3DXMATRIX*, D3DXVECTOR3*))    /* bone, person position */    \
  X(heroCameraAttachment, bool(HeroCameraAttachment*))                                        \
  /* lights: a person's bone matrix and position (person, bone) for lights on bones, */       \
  /* the occlusion rays, a debug sphere, a level light's sound slot (slot, playing) */        \
  X(personBoneMatrix, bool(int, int, D3DXMATRIX*, D3DXVECTOR3*))                              \
  X(physicsSceneReady, bool())                                                                \
  X(rayCastAnyBetween, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, int, int))                \
  X(intersectSegmentLevel, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, int))                 \
  X(traceRayVsDynamicObjects, bool(const D3DXVECTOR3&, const D3DXVECTOR3&))                   \
  X(debugDrawSphere, void(const D3DXVECTOR3&, float, uint32_t))                               \
  X(setSoundSlotPlaying, void(int, bool))                                                     \
  /* the level world: its draws, called by the world view (map 0 main, 1 environment); */    \
  /* its segment test is intersectSegmentLevel above */                                       \
  X(renderLevelObjects, void(int))                                                            \
  X(renderGrass, void())                                                                      \
  /* what the level world asks of others: the physics ray casts (origin, unit direction, */   \
  /* maximum distance, group mask, shape type / out hit point, normal, material, distance), */ \
  /* the persons a body may touch */                                                          \
  X(rayCastAny, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, float, uint32_t, int))         \
  X(rayCastHitInfo, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, float, uint32_t, D3DXVECTOR3*, \
                         D3DXVECTOR3*, uint8_t*, float*))                                    \
  X(personSlotCount, int32_t())                                                               \
  X(personCollisionProbe, bool(int32_t, PersonCollisionProbe*))                                \
  /* the frame renderer's person pass (pass byte; only 0 does anything) */                    \
  X(processPersons, void(uint8_t))                                                            \
  /* the level flags: a global flag counted up by one (a person's death) */                   \
  X(countUpGlobalFlag, void(int32_t))                                                         \
  /* the camera of the view drawn: its eye (false: none); a box against the view's */         \
  /* frustum, 0 outside (unset: every box is in view) (min, max) */                           \
  X(cameraEye, bool(D3DXVECTOR3*))                                                            \
  X(boxInView, int(const D3DXVECTOR3&, const D3DXVECTOR3&))                                   \
  /* scripts: a person's aim follows its target */                                            \
  X(updatePersAim, void(int32_t))                                                             \
  /* the entity manager: person indexes of the active entities, an entity's ability */        \
  /* resync (false: no entity at that index) and its per-frame ping */                        \
  X(activeEntityPersons, std::vector<int32_t>())                                              \
  X(resyncEntity, bool(int32_t))                                                              \
  X(pingEntity, void(int32_t))                                                                \
  /* the entity's bone palette takes a person's bone matrices (person, matrices, count, */    \
  /* offset added to every translation or null); an entity placed at a point */               \
  X(entityBonePalette, void(int32_t, const D3DXMATRIX*, uint32_t, const D3DXVECTOR3*))        \
  X(setEntityPositionByIndex, void(int32_t, const D3DXVECTOR3&))                              \
  /* combat: the frame events of a motion track (person, track, set, weapon tool, */          \
  /* weapon bone slot, track role, event code); the reload at a frame event */                \
  /* (person, secondary part); whether a looping motion is held on (0 no, 1 on, 2 ended) */   \
  X(personFrameEvents, void(int32_t, MotionTrack&, const AnimationSet&, int32_t, int32_t, int32_t, uint8_t)) \
  X(reloadPersWeapon, void(int32_t, bool))                                                    \
  X(checkHeroFireHold, int(int32_t))                                                          \
  /* items: a tool's model and range value (false: unknown tool) */                           \
  X(toolModel, bool(int32_t, int32_t*, float*))                                               \
  /* physics: a ragdoll body's world matrix for a bone (person, bone; false: no body); */      \
  /* the closest level hit of a segment (from, to, group mask, hit point) */                  \
  X(ragdollBoneMatrix, bool(int32_t, int32_t, D3DXMATRIX*))                                   \
  X(rayCastClosest, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t, D3DXVECTOR3*))     \
  /* effects: an emitter instance moved to a point */                                         \
  X(moveEmitter, void(int32_t, const D3DXVECTOR3&))                                           \
  /* person drawing: one controller's person (pass), and a model hung on a bone */            \
  /* (model, world matrix, person) */                                                         \
  X(drawPersonController, void(PersAnimController&, int))                                     \
  X(renderAttachedModel, void(int32_t, const D3DXMATRIX&, int32_t))                            \
  /* the world view's neighbours, in the order a view calls them: the level world's */        \
  /* draws (map 0 main, 1 environment), the hero's view controls and zoom, culling, */        \
  /* persons, combat and the effects; every unset entry is skipped */                         \
  X(updateDofFocus, void())                                                                   \
  X(updateHeroViewControls, void())                                                           \
  X(updateScriptedShotZoom, void())                                                           \
  X(heroZoomAngle, float())                    /* degrees taken off the field of view */       \
  X(heroControlBlocked, bool())                                                               \
  X(cullLevelLightObjects, void())                                                            \
  X(cullFlameSources, void())                                                                 \
  X(cullHitParticles, void())                                                                 \
  X(updatePortalStates, void())                                                               \
  X(renderPropertyZones, void())                                                              \
  X(updateHeroUse, void())                                                                    \
  X(updateHeroClickTarget, void())                                                            \
  X(renderDecals, void())                                                                     \
  X(drawPlacedTools, void())                                                                  \
  X(updateNakModelsInView, void(int))          /* update and draw the animated level models */ \
  X(updateCombat, void())                                                                     \
  X(renderNakModels, void())                                                                  \
  X(drawPersonLabels, void())                  /* "debug" 3 */                                 \
  X(renderProjectorsOnLevel, void())                                                          \
  X(renderProjectorsOnModels, void())                                                         \
  X(renderDofDepthLevel, void())                                                              \
  X(renderNightVision, void())                 /* the overlay when the post effect is on */    \
  X(updateNakModelBeams, void())                                                              \
  X(updateControlledPersons, void())           /* the hero, then the switched-to person */     \
  X(renderWaterInScene, void())                                                               \
  X(updateImpactModels, void())                                                               \
  X(emitParticles, void())                                                                    \
  X(setParticleSpread, void(float, float, float))                                             \
  X(simulateParticles, void())                                                                \
  X(renderParticles, void(int))                                                               \
  X(updateTracerSources, void())                                                              \
  X(renderStreakParticles, void())                                                            \
  X(torchOn, bool())                           /* the hero's torch toggle, in game */          \
  X(drawEarlyOpaqueModels, void())             /* the early passes of the model draw queue */  \
  X(drawEarlyTranslucentModels, void())                                                       \
  /* the world view and the environment-bump pass of the level (0 main map, 1 sky) */       \
  X(renderScene, void(int))                                                                   \
  X(renderLevelEbmPass, void(int))                                                            \
  /* the frame renderer's neighbours. Input (the frame's device read and actions; */          \
  /* mouse dx, dy, wheel, right button; a scan code held) */                                  \
  X(pollInput, void())                                                                        \
  X(actionDown, bool(int))                                                                    \
  X(actionPressed, bool(int))                                                                 \
  X(mouseInput, void(int32_t*, int32_t*, int32_t*, uint8_t*))                                 \
  X(keyDown, bool(int))                                                                       \
  /* the level world: the frame's factors, "aspect", the clear colour, the frame-abort */     \
  /* flag, a visibility rebuild request, the static-only capture flag */                      \
  X(beginLevelFrame, void(float, float))                                                      \
  X(setViewAspect, void(float))                                                               \
  X(levelClearColour, uint32_t())                                                             \
  X(levelHorizontalSize, float())              /* the main map's bounding box */               \
  X(frameAborted, bool())                                                                     \
  X(requestViewRefresh, void())                                                               \
  X(setStaticOnlyCapture, void(uint8_t))                                                      \
  /* the main map's mirrors: their count; a mirror's four corners and stored plane */      \
  /* (false: no such mirror); its skip flag of the frame; the view's back-face cull mode */ \
  X(levelMirrorCount, int())                                                                  \
  X(levelMirror, bool(int, D3DXVECTOR3*, D3DXPLANE*))                                         \
  X(setLevelMirrorSkip, void(int, uint8_t))                                                   \
  X(setViewCullMode, void(int))                                                               \
  X(afterMainView, void())                     /* spawners, trigger timers, zone forces */     \
  X(heroInClimbZone, bool())                                                                  \
  X(heroInWater, bool())                                                                      \
  /* the hero's mover (displacement, in: the hero's position, out: the position after the */ \
  /* move; true on ground contact); its crouch (request, seconds; true while the hero has */  \
  /* no room to stand up); the hero's start position (false: no hero) */                     \
  X(moveMainHero, bool(const D3DXVECTOR3&, D3DXVECTOR3*))                                     \
  X(crouchMainHero, bool(bool, float))                                                        \
  X(heroStartPosition, bool(D3DXVECTOR3*, float*))                                            \
  X(heroViewState, bool(HeroViewState*))       /* the hero's record for the view controls */   \
  /* the hero's view: its locks and limits; the camera shake's step; the entity */         \
  /* manager's mode; the held weapon's view offset added to the offset (hero, then the */     \
  /* controlled person); the multiplayer control lock; the hero's body moved by a kick; */    \
  /* a script's camera node (its position); remote control of a person; the killed */        \
  /* camera's pose (false: no hero state); the level's colour tint (0: none) */              \
  X(heroViewLimits, bool(HeroViewLimits*))                                                    \
  X(updateCameraShake, void())                                                                \
  X(entityManagerMode, int())                                                                 \
  X(updateViewFromPerson, void(D3DXVECTOR3*))                                                 \
  X(multiplayerControlLocked, bool())                                                         \
  X(offsetHeroBody, void(const D3DXVECTOR3&))                                                 \
  X(scriptCameraNode, bool(D3DXVECTOR3*))                                                     \
  X(heroRemoteControl, bool())                                                                \
  X(killedCameraPose, bool(D3DXMATRIX*))                                                      \
  /* the hero state's orientation while its camera override (1) or a vehicle (2) holds the */ \
  /* view (0: neither) */                                                                     \
  X(heroStateOrientation, int(D3DXMATRIX*))                                                   \
  X(levelColourTint, uint32_t())                                                              \
  X(heroThrowCarried, void())                                                                 \
  X(dropHeroWeapon, void())                                                                   \
  X(startHeroReload, bool(int))                                                               \
  X(startHeroMotion, void(int, int, int))      /* motion, blend flag, force */                 \
  /* interface and menus: the menu state, the 2D interface, menus, crosshair, hints */        \
  X(menuState, int())                                                                         \
  /* sound: one frame's listener (eye, target) and times (game time, frame factor, */          \
  /* smoothed frame factor, menu state), then the sound update */                              \
  X(updateSounds, void(const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, float, int))       \
  X(setMenuState, void(int))                                                                  \
  X(drawInterface2D, void())                                                                  \
  X(updateMenus, void())                                                                      \
  X(drawCrosshair, void())                                                                    \
  X(showHintText, void(int))                   /* line id of "txt/system.txt" */              \
  /* effects: the effect chain of the forward frame, the deferred one's post process */       \
  X(renderPostEffects, void())                                                                \
  X(grabSceneToTexture, void())                                                               \
  X(renderMotionBlur, void(int, int))          /* the frame's mouse dx, dy */                  \
  X(reduceEffectLayerToGlow, void(uint32_t))   /* the effect layer's neutral colour */         \
  X(renderGlowChain, void())                                                                  \
  X(renderHdrPass, void())                                                                    \
  X(applyPostProcess, void())                                                                 \
  X(updateWaterEnvMaps, void())                                                               \
  /* hero state and saves: dead hero, slot operations (slot; destination, source; */         \
  /* slot, working slot), the music positions; a multiplayer game runs */                    \
  X(heroDead, bool())                                                                         \
  X(deleteSaveSlot, void(int))                                                                \
  X(copySaveSlot, void(int, int))                                                             \
  X(saveGame, bool(int, int))                                                                 \
  X(loadLastSave, void(int))                                                                  \
  X(saveMusicPositions, void())                                                               \
  X(multiplayerRunning, bool())                                                               \
  X(physicsStepsInLevel, int())                                                               \
  X(advanceGameTime, void(float, float))       /* previous, current game time */              \
  X(gameDraw, void(float))                     /* the game manager's draw pass */              \
  X(flushModelDrawRequests, void(float))                                                      \
  /* a cube map of the level around a point: cube-table index, -1 none */                     \
  X(createEnvCubeMap, int(const D3DXVECTOR3&))                                                \
  /* the level start of the physics (true: a saved game is being loaded), and its steps */  \
  /* that belong to the bodies, joints and vehicles (marking the jointed placed models, */    \
  /* the placed models' bodies, the joints between them, the vehicles) */                     \
  X(buildLevelPhysics, void(bool))                                                            \
  X(markJointedLevelObjects, void())                                                          \
  X(createLevelDynamicBodies, void())                                                         \
  X(createLevelJoints, void())                                                                \
  X(createVehicles, void())                                                                   \
  /* video: the main player's frame drawn by the frame renderers while it plays; a */         \
  /* video started (file; 1 running), a numbered video with its dialog lines, the */          \
  /* menu backdrop's step of the menu dispatcher */                                          \
  X(drawVideoFrame, void())                                                                   \
  X(startPlayVideo, int(const char*))                                                         \
  X(playNumberedVideo, bool(int))                                                             \
  X(updateMenuVideo, void(int))                /* the menu page */                             \
  /* dialog lines: one played, and how long the shown line stays (seconds) */                 \
  X(playDialogLine, void(int))                                                                \
  X(setDialogLineDisplayTime, void(float))                                                    \
  /* the main hero's controller zooms out (a video starts) */                                 \
  X(zoomOutMainHero, void())                                                                  \
  /* one-time scene start: the neighbours' own steps (items and tools, decals, */             \
  /* triggers and level flags, menus, save slots) */                                          \
  X(initToolsTable, void())                                                                   \
  X(loadMainHero, void())                                                                     \
  X(initDecalTextures, void())                                                                \
  X(clearDecals, void())                                                                      \
  X(clearLevelTables, void())                  /* level flags, trigger timers, maps */         \
  X(resetMenuState, void(int))                 /* the menu page */                             \
  /* the map build's settings: its dialog, or the saved settings without a display */          \
  X(mapBuildSetup, void())                                                                    \
  /* the texture tool's output format: its dialog (DXT1 without a display) */                 \
  X(textureToolSetup, void())                                                                 \
  /* ---- the model and person drawing's neighbours (persons/World calls them) ---- */       \
  /* burning of a drawn model (model, person, world matrix); the depth-of-field depth */      \
  /* pass and the glow pass of a model; a person's bones from its ragdoll; the held */        \
  /* weapons of a person (person, position, pass) and their beam */                           \
  X(updateBurningPerson, void(Model&, int32_t, const D3DXMATRIX&))                            \
  X(renderDofDepthModel, void(Model&))                                                        \
  X(renderModelGlowPass, void(Model&))                                                        \
  X(updatePersonBonesFromRagdoll, void(int32_t))                                              \
  X(drawPersWeapons, void(int32_t, const D3DXVECTOR3&, int))                                  \
  X(updatePersWeaponBeam, void(int32_t))

struct AppServices {
#define KAVEL_DECLARE_SERVICE(name, ...) std::function<__VA_ARGS__> name;
  KAVEL_SERVICES(KAVEL_DECLARE_SERVICE)
#undef KAVEL_DECLARE_SERVICE
};
extern AppServices g_App;

// Sets a service unless it is already set (a test may have put its own there).
template <class F, class G>
void SetService(F& entry, G fn) {
  if (!entry) entry = fn;
}

// Calls a service when it is set. An unset service returns a value-initialised
// result (false, 0, null, the first enumerator).
template <class R, class... P, class... A>
R CallService(const std::function<R(P...)>& service, A&&... args) {
  if constexpr (std::is_void_v<R>) {
    if (service) service(std::forward<A>(args)...);
  } else {
    if (service) return service(std::forward<A>(args)...);
    return R{};
  }
}

// The names of the entries that are not set, in table order.
std::vector<std::string> UnsetServices(const AppServices& services = g_App);

// Writes one start-up log line naming the entries that are not set ("Not wired:
// ..."), or nothing when every entry is set.
void LogUnsetServices();
