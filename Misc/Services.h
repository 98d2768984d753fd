#pragma once
// The one table through which subsystems call each other without linking each
// other: start-up, the frame loop and the window procedure call the subsystems
// through it, and a subsystem reaches a higher one (the game manager its script
// factory, the sound its level's materials, ...) through it too.
//
// The table is one group of entries per library that provides them (g_App.level,
// g_App.persons, g_App.render.render, ...). A library fills its own group, in its one
// wiring function, when it is wired in (see Game/Wiring.cpp); each entry has one
// provider, and an entry set twice is a start-up error (CheckServiceWiring). An
// entry that is not set is not called (CallService), and start-up logs the
// entries still unset, group by group (LogUnsetServices), so that what is not
// built yet shows in one place. The groups of libraries not built yet are here
// too: their callers are written against them already.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Misc/SharedState.h"  // HWND

struct AnimationSet;
class CEntityManager;
class CObjectBehaviorManager;
class ConfigNode;
class SpecAIObjectsManager;
class CodeLock;
class CRobotInterface;
class HandheldDevice;
class HeroStateAbilities;
class PersonControllersManager;
class ScripInterfaceManager;
class CMultyplayer;
struct D3DXMATRIX;
struct D3DXPLANE;
struct D3DXVECTOR3;
struct HeroCameraAttachment;
struct HeroCapsuleShape;
class NxController;
class Physics;
struct HeroViewState;
struct HeroViewLimits;
struct MotionTrack;
struct PersAnimController;
struct GroundProbeBody;
struct ModelDrawRequest;
struct Model;
struct Person;
struct SoundMaterialInfo;
struct WorldTrace;
struct WorldTraceHit;
struct SoundOccluderSet;
struct ScriptStatistics;
class NxBounds3;
class NxActor;
class NxShape;
struct NxContactPair;
class GameDynamicBody;
class PhysXRope;
struct PendingCrackGroup;
struct LevelMap;
struct PersonCollisionProbe;
class ScriptFactory;
class ParticleEmittersFactory;
struct SoundPtr;
struct WeaponListEntry;

// X(name, signature): the entries of one group.
// render: kavel_render (Render/): the device, the frame renderers, textures, lights, the camera and the view.
#define KAVEL_RENDER_SERVICES(X)                                                                   \
  X(initDisplay, bool(HWND))                     /* Direct3D object and device */                  \
  X(readVideoFramePrefix, void())                                                                  \
  X(initFonts, bool())                           /* "font.ttf" and the three game fonts */         \
  X(removeFonts, void())                                                                           \
  X(releaseDisplay, void())                      /* device, then the Direct3D object */            \
  X(initToolDevice, bool(HWND))                  /* the tool modes' small device */                \
  X(render, void())                              /* the frame renderer */                          \
  X(renderDeferred, void())                      /* the deferred one, chosen by "deffered" */      \
  X(benchmarkRunning, bool())                                                                      \
  /* the game manager's draw pass: its depth states (test and writes on, less-or-equal) after */   \
  /* the entities' draws; the queued laser beams (Misc/LaserAim.h), drawn and emptied */            \
  X(gameDrawDepthStates, void())                                                                   \
  X(drawLaserBeams, void())

// sound: kavel_sound (Sound/): sound, music, video and dialog playback.
#define KAVEL_SOUND_SERVICES(X)                                                                    \
  X(initSound, void())                                                                             \
  X(releaseSound, void())                                                                          \
  X(fadeMusic, void())                                                                             \
  X(updateMusic, void())                                                                           \
  X(updateAmbientMusic, void())                                                                    \
  X(stopVideo, void())                                                                             \
  X(hardware3DVoicesInUse, int())                /* the statistics' "debug" 2 line */             \
  /* sound: one frame's listener (eye, target) and times (game time, frame factor, smoothed */     \
  /* frame factor, menu state), then the sound update */                                           \
  X(updateSounds, void(const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, float, int))          \
  /* video: the main player's frame drawn by the frame renderers while it plays; a numbered */     \
  /* video with its dialog lines, the menu backdrop's */                                           \
  /* step of the menu dispatcher */                                                                \
  X(drawVideoFrame, void())                                                                        \
  X(playNumberedVideo, bool(int))                                                                  \
  X(updateMenuVideo, void(int))                  /* the menu page */                               \
  /* seam: a file's positioned sound object played once at a point (file, point, maximum */        \
  /* distance, volume; false: no such file or no sound) */                                         \
  X(playSoundAt, bool(const std::string&, const D3DXVECTOR3&, float, float))                       \
  /* seam: a sound of the menu sound list played from its start (the menus' hover and tick) */     \
  X(playMenuSound, void(int))

// effects: kavel_effects (Effects/): particles, decals, water, projectors and the post-effect chain.
#define KAVEL_EFFECTS_SERVICES(X)                                                                  \
  /* the model renderer's neighbours: a drawn person's burning (model, person, world), the */      \
  /* depth-of-field depth pass and the glow pass of a model */                                     \
  X(updateBurningPerson, void(Model&, int32_t, const D3DXMATRIX&))                                 \
  X(renderDofDepthModel, void(Model&))                                                             \
  X(renderModelGlowPass, void(Model&))                                                             \
  /* action 37: the scene view */                                                                  \
  X(toggleSceneView, void())                                                                       \
  /* the per-level state of the effects that a load releases or sets up */                         \
  X(releaseLevelEffects, void())                                                                   \
  X(initLevelEffects, void())                                                                      \
  /* the scene's record tables of the effects, prepared after each is read (g_Scene) */            \
  X(setupProjectors, void())                                                                       \
  X(setupStreaks, void())                                                                          \
  X(loadPersonEmitters, void())                                                                    \
  X(deleteAllRigidParticles, void())                                                               \
  /* effects: an emitter instance moved to a point */                                              \
  X(moveEmitter, void(int32_t, const D3DXVECTOR3&))                                                \
  /* the world view's effect steps, in the order a view calls them; every unset entry is */        \
  /* skipped */                                                                                    \
  X(updateDofFocus, void())                                                                        \
  X(cullHitParticles, void())                                                                      \
  X(renderDecals, void())                                                                          \
  X(renderDofDepthLevel, void())                                                                   \
  X(renderNightVision, void())                   /* the overlay when the post effect is on */      \
  X(renderWaterInScene, void())                                                                    \
  /* the same water draws with nothing of the water moved on (the load's warm-up) */              \
  X(drawWaterInSceneOnly, void())                                                                  \
  X(renderParticles, void(int))                                                                    \
  /* the tracer sources' glowing model drawn additively (world matrix) */                         \
  X(drawTracerSourceModel, void(const D3DXMATRIX&))                                                \
  /* effects: the effect chain of the forward frame, the deferred one's post process */            \
  X(renderPostEffects, void())                                                                     \
  X(grabSceneToTexture, void())                                                                    \
  X(renderMotionBlur, void(int, int))            /* the frame's mouse dx, dy */                    \
  X(reduceEffectLayerToGlow, void(uint32_t))     /* the effect layer's neutral colour */           \
  X(renderGlowChain, void())                                                                       \
  X(renderHdrPass, void())                                                                         \
  X(applyPostProcess, void())                                                                      \
  X(updateWaterEnvMaps, void())                                                                    \
  /* a broken object's rigid emitter "material%d" (material, position, velocity) */                \
  X(startMaterialEmitter, void(int32_t, const D3DXVECTOR3&, const D3DXVECTOR3&))                   \
  /* the water's second pass of the frame, into the effect layer */                                \
  X(renderWater, void())                                                                           \
  /* a destroyed vehicle's rigid emitter by name (name, position, velocity) */                     \
  X(startRigidEmitter, void(const std::string&, const D3DXVECTOR3&, const D3DXVECTOR3&))           \
  /* the effect layer: the flames' heat haze after the persons and placed models, then the */      \
  /* animated screen distortion after the water; the streak sources' step after the main view */   \
  X(renderFlameSources, void())                                                                    \
  X(updateMadWaveEffect, void())                                                                   \
  X(updateStreakSources, void())                                                                   \
  /* the script particle emitters' file of a saved game (".pesav"): write, read */                 \
  X(saveParticleEmitters, bool(std::ostream&))                                                     \
  X(loadParticleEmitters, bool(std::istream&))                                                     \
  /* the frame's hit particles step; a person's burning ended when its time is up (the person */   \
  /* pass) */                                                                                      \
  X(updateHitParticles, void())                                                                    \
  X(endPersonBurning, void(int32_t))                                                               \
  /* scripts: the current level's named particle emitters (name; empty or unknown names fail): */  \
  /* made from an ".emt" file; bound to an owner (kind 1 placed model, 2 tool, 3 person; index) */ \
  /* and switched off; removed; a flag read (value < 0) or set (field 0 active, 1 only */          \
  /* position update; -1 unknown); a float read or set (field 0 particle life time, 1 particle */  \
  /* size, 2 start alpha, 3 end alpha, 4 auto-unbind time); a vector read or set (field 0 */       \
  /* relative position, 1 world position, 2 direction, 3 volume size) */                           \
  X(createScriptEmitter, bool(const std::string&, const std::string&))                             \
  X(bindScriptEmitter, bool(const std::string&, int32_t, int32_t))                                 \
  X(removeScriptEmitter, bool(const std::string&))                                                 \
  X(scriptEmitterFlag, int(const std::string&, int, int))                                          \
  X(scriptEmitterFloat, bool(const std::string&, int, float*, bool))                               \
  X(scriptEmitterVector, bool(const std::string&, int, D3DXVECTOR3*, bool))                        \
  /* scripts: a decal (position, direction, size, decal set, kind, two flags; the decal's */       \
  /* result) */                                                                                    \
  X(addDecal, int(const D3DXVECTOR3&, const D3DXVECTOR3&, float, int32_t, int32_t, uint8_t, uint8_t)) \
  /* the level's rigid emitter factory: made by the game manager before the script emitters, */    \
  /* released with the level */                                                                    \
  X(createRigidEmitters, void())                                                                   \
  X(releaseRigidEmitters, void())                                                                  \
  /* the game manager: the level's script particle emitters, made after the level is loaded */     \
  /* and released with it */                                                                       \
  X(createParticleEmitters, ParticleEmittersFactory*())                                            \
  X(releaseParticleEmitters, void(ParticleEmittersFactory*))                                       \
  /* seam: an emitter file loaded (file, flags; -1: not loaded) */                                 \
  X(loadEmitter, int32_t(const char*, uint8_t))

// level: kavel_level (load3d/): level loading and the level world, triggers, zones and the game clock.
#define KAVEL_LEVEL_SERVICES(X)                                                                    \
  X(updateTriggers, void())                                                                        \
  X(triggerSkip, bool())                         /* fires an armed trigger skip; true if it did */ \
  /* the level's resource map: every texture and mesh file a level loads */                        \
  X(addToResourceMap, void(const char*))                                                           \
  X(invalidateLevelBuffers, void())              /* the level's default-pool buffers (reset) */    \
  X(soundOccluders, SoundOccluderSet())                                                            \
  /* level collision: a point dropped onto the level (false: no ground under it) */                \
  X(placeOnTerrain, bool(const D3DXVECTOR3&, D3DXVECTOR3*))                                        \
  /* the swept move of a body (body, move mode bits, moving person or -1); mode 0: false, */       \
  /* the outcome is in the body; mode 1: landed on ground; mode 2: touched anything */             \
  X(moveWithCollision, bool(GroundProbeBody&, uint8_t, int32_t))                                   \
  /* group relations: a truce holds (cut-scene camera, tool effect 818, multiplying fade) */       \
  X(groupTruceActive, bool())                                                                      \
  /* triggers: a level trigger fired by a placed model (conditions and repeats are the */          \
  /* trigger's) */                                                                                 \
  X(fireTrigger, void(int32_t))                                                                    \
  /* the material under a point (> 63: none) */                                                    \
  X(groundMaterialAt, int(const D3DXVECTOR3&))                                                     \
  /* the resource list of the physics console */                                                   \
  X(printResourceMap, void())                                                                      \
  /* the level loader (name, mode: 1 the file dialog chooses); true when a level is loaded, */     \
  /* and the level change a script queued, taken by the frame loop after the game update */        \
  X(loadLevel, bool(const std::string&, uint8_t))                                                  \
  X(releaseLevel, void())                        /* at exit, before the device goes */             \
  /* the level loader's step that the level world owns (unset: skipped): the per-level state */   \
  X(restartLevelState, void())                                                                     \
  /* the level flags: a global flag counted up by one (a person's death) */                        \
  X(countUpGlobalFlag, void(int32_t))                                                              \
  /* the world view's level steps: the placed models */                                           \
  X(updateNakModelsInView, void(int))            /* update and draw the animated level models */   \
  X(renderNakModels, void())                                                                       \
  X(updateNakModelBeams, void())                                                                   \
  /* the world view and the environment-bump pass of the level (0 main map, 1 sky) */              \
  X(renderScene, void(int))                                                                        \
  X(renderLevelEbmPass, void(int))                                                                 \
  /* the level world: the frame's factors, "aspect", the clear colour, the frame-abort flag, */    \
  /* a visibility rebuild request, the static-only capture flag */                                 \
  X(beginLevelFrame, void(float, float))                                                           \
  X(setViewAspect, void(float))                                                                    \
  X(levelClearColour, uint32_t())                                                                  \
  X(levelHorizontalSize, float())                /* the main map's bounding box */                 \
  X(levelFogEnd, float())                        /* the level's fog end (-1: none) */              \
  X(levelPolygonTotal, int())                    /* the polygons of the level's maps */            \
  X(animateLevelLights, void())                  /* the main map's light and glow animation */     \
  X(frameAborted, bool())                                                                          \
  X(requestViewRefresh, void())                                                                    \
  X(setStaticOnlyCapture, void(uint8_t))                                                           \
  /* the main map's mirrors: their count; a mirror's four corners and stored plane (false: no */   \
  /* such mirror); its skip flag of the frame; the view's back-face cull mode */                   \
  X(levelMirrorCount, int())                                                                       \
  X(levelMirror, bool(int, D3DXVECTOR3*, D3DXPLANE*))                                              \
  X(setLevelMirrorSkip, void(int, uint8_t))                                                        \
  X(setViewCullMode, void(int))                                                                    \
  /* the hero in a climbing zone, in water */                                                      \
  X(heroInClimbZone, bool())                                                                       \
  X(heroInWater, bool())                                                                           \
  /* the point (the camera) inside an active water zone that holds the hero */                    \
  X(cameraInWater, bool(const D3DXVECTOR3&))                                                       \
  /* the level's colour tint (0: none) */                                                          \
  X(levelColourTint, uint32_t())                                                                   \
  /* the game clock (previous, current game time); its hour, minute and second now */             \
  X(advanceGameTime, void(float, float))         /* previous, current game time */                 \
  X(gameClockTime, void(int*, int*, int*))                                                         \
  /* seams (level calls that the libraries above make and tests replace): the line-of-fire */      \
  /* test between an eye and a target's high and low points (eye, high, low, shooter, target, */   \
  /* flags, side; 0 none free), the closest level hit of a segment (from, to, group mask, hit */   \
  /* point), whether the groups block a segment (from, to, groups), the combat's person moves */   \
  /* (person; true when it moved); the persons world (PersonMovement) sets the line of */          \
  /* fire and the moves */                                                                         \
  X(findFreePointNear, int(D3DXVECTOR3*, D3DXVECTOR3*, D3DXVECTOR3*, int32_t, int32_t, uint32_t*, uint8_t*)) \
  X(segmentLevelHit, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t, D3DXVECTOR3*))         \
  X(segmentLevelBlocked, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, int))                        \
  X(personAdvance, bool(int32_t))                                                                  \
  X(personSideMove, bool(int32_t))                                                                 \
  X(personSideMoveRandom, bool(int32_t))                                                           \
  X(personSideMoveA, bool(int32_t))                                                                \
  X(personSideMoveB, bool(int32_t))                                                                \
  X(personMove39, bool(int32_t))                                                                   \
  X(personMove40, bool(int32_t))                                                                   \
  X(personMove41, bool(int32_t))

// persons: kavel_persons (persons/): models, persons, their animation and the person pass.
#define KAVEL_PERSONS_SERVICES(X)                                                                  \
  X(mainHeroPosition, bool(D3DXVECTOR3*))                                                          \
  X(personCount, int())                                                                            \
  /* lights: a person's bone matrix and position (person, bone) for lights on bones */             \
  X(personBoneMatrix, bool(int, int, D3DXMATRIX*, D3DXVECTOR3*))                                   \
  /* the frame renderer's person pass (pass byte; only 0 does anything) */                         \
  X(processPersons, void(uint8_t))                                                                 \
  X(heroStartPosition, bool(D3DXVECTOR3*, float*))                                                 \
  /* seams: a person motion started (person, motion, blend, rate, kind, force), a mesh slot */     \
  /* loaded from a file (-1: not loaded) */                                                        \
  X(startPersonMotion, bool(int32_t, uint32_t, uint8_t, float, uint8_t, uint8_t))                  \
  X(loadMeshSlot, int32_t(const char*))                                                            \
  /* the effects' beams: a tracer's hit on a person (person, owner) makes it cry out and, from */  \
  /* the hero, turns it hostile; the points a tracer source strikes (the hostile persons within */ \
  /* a radius of a point, each raised by 150) */                                                   \
  X(tracerHitPerson, void(int32_t, int32_t))                                                       \
  X(tracerSourceTargets, std::vector<D3DXVECTOR3>(const D3DXVECTOR3&, float))

// personsWorld: kavel_persons_world (PersonsWorld/, coming): the per-person update, the hero person, spawners and the person renderer.
#define KAVEL_PERSONS_WORLD_SERVICES(X)                                                            \
  /* one queued model draw of the game manager (request, colour, use the colour) */                \
  X(drawModelRequest, void(const ModelDrawRequest&, uint32_t, bool))                               \
  X(syncFreeCamera, void())                                                                        \
  /* the end of an automated run: every person's position and health into the HTML log */         \
  X(logPersonPositions, void())                                                                    \
  /* the statistics' "debug" 2 boxes: the world bounds of every active person drawn in this */     \
  /* frame's view other than the main hero, two corners a box (min, then max) */                   \
  X(personBoundsBoxes, std::vector<D3DXVECTOR3>())                                                 \
  /* the camera: the hero's mover position (false while there is no main hero), the re- */         \
  /* seating of the hero there, the persons' camera bones and the hero's attachment */             \
  X(heroMoverPosition, bool(D3DXVECTOR3*))                                                         \
  X(placeMainHero, void(const D3DXVECTOR3&))                                                       \
  X(personCameraBone, bool(int, D3DXMATRIX*, D3DXVECTOR3*)) /* bone, person position */            \
  /* the frame events of a motion track (person, track, set, weapon tool, weapon bone slot, */     \
  /* track role, event code) */                                                                    \
  X(personFrameEvents, void(int32_t, MotionTrack&, const AnimationSet&, int32_t, int32_t, int32_t, uint8_t)) \
  /* person drawing: one controller's person (pass), and a model hung on a bone (model, world */   \
  /* matrix, person) */                                                                            \
  X(drawPersonController, void(PersAnimController&, int))                                          \
  X(renderAttachedModel, void(int32_t, const D3DXMATRIX&, int32_t))                                \
  /* the world view's person steps */                                                              \
  X(updateHeroClickTarget, void())                                                                 \
  /* after the main view: the persons' step, spawners, trigger timers, zone forces */              \
  X(afterMainView, void())                       /* spawners, trigger timers, zone forces */       \
  X(heroViewState, bool(HeroViewState*))         /* the hero's record for the view controls */     \
  X(startHeroMotion, void(int, int, int))        /* motion, blend flag, force */                   \
  /* a shot motion started with the auto flag (blend 1): the weapon fires on by itself */          \
  X(startHeroAutoFire, void(int))                                                                  \
  /* the main hero's controller zooms out (a video starts) */                                      \
  X(zoomOutMainHero, void())                                                                       \
  /* the warm-up draw of one model at a level load (model index) */                                \
  X(warmUpModel, void(int32_t))                                                                    \
  /* the warm-up draw of the persons as the main view draws them, nothing of them moved */          \
  X(warmUpPersons, void())                                                                         \
  /* the warm-up draw of the placed models as the main view draws them, nothing of them moved */    \
  X(warmUpNakModels, void())                                                                       \
  /* the deferred frame's forward draw of the blended models its G-buffer passes left out, */      \
  /* emptying their list (draw: false only empties it) */                                          \
  X(drawModelCasters, void(bool))                                                                  \
  /* a dead person a spawner made counts that spawner's live persons down (person) */              \
  X(spawnedPersonDied, void(int32_t))                                                              \
  /* the person movement: a walk (or run) to a point (person, point, mode 1: along the way */      \
  /* points, run, keep fire) */                                                                    \
  X(movePersonToPoint, void(int32_t, const D3DXVECTOR3&, uint8_t, uint8_t, uint8_t))               \
  /* the placed model a person's body stands on (person; -1 none) */                               \
  X(personStandNakModel, int32_t(int32_t))

// physics: kavel_physics (PhysX/): the physics object, its step, the ray queries and the hero's character controller.
#define KAVEL_PHYSICS_SERVICES(X)                                                                  \
  /* start-up: an SDK of version 2.7.2 can be made */                                              \
  X(probePhysics, bool())                        /* an SDK of version 2.7.2 can be made */         \
  /* one frame: the scene step and its results */                                                  \
  X(simulate, void(float))                                                                         \
  X(getPhysicsResults, void())                                                                     \
  /* the entity registry draws the physics debug data after the drawables */                       \
  X(physicsDebugDraw, void())                                                                      \
  /* the level's physics before a new level: the shared buffers */                                 \
  X(freePhysicsSharedBuffers, void())                                                              \
  /* the physics scene is up; the occlusion rays of the lights */                                  \
  X(physicsSceneReady, bool())                                                                     \
  X(rayCastAnyBetween, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, int, int))                     \
  /* a debug sphere (centre, radius, colour) */                                                    \
  X(debugDrawSphere, void(const D3DXVECTOR3&, float, uint32_t))                                    \
  /* the physics ray casts (origin, unit direction, maximum distance, group mask, shape type */    \
  /* / out hit point, normal, material, distance) */                                               \
  X(rayCastAny, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, float, uint32_t, int))                \
  X(rayCastHitInfo, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, float, uint32_t, D3DXVECTOR3*, D3DXVECTOR3*, uint8_t*, float*)) \
  /* the closest level hit of a segment (from, to, group mask, hit point) */                       \
  X(rayCastClosest, bool(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t, D3DXVECTOR3*))          \
  /* seam: the dynamic body of a placed model (null: none or physics off) */                       \
  X(modelBodyActor, NxActor*(int32_t))

// physicsLevel: kavel_physics_level (PhysX/): the level start of the physics and the game bodies.
#define KAVEL_PHYSICS_LEVEL_SERVICES(X)                                                            \
  /* physics: whether a placed model's physics is locked, and the model update from its */         \
  /* kinematic body's pose and world bounds */                                                     \
  X(nakModelPhysicsLocked, bool(int))                                                              \
  X(nakModelSyncFromBody, void(int, const NxBounds3&))                                             \
  X(updateNakModels, void())                     /* breaks and placed-model steps */               \
  X(spawnCrackPieces, int(PendingCrackGroup&))   /* spawns pieces of a group; how many */          \
  X(deleteBody, void(GameDynamicBody*))          /* a body's destructor */                         \
  X(bodyHitsController, void(NxContactPair&, uint32_t))                                            \
  X(pusherTrigger, void(NxShape&, NxShape&, uint32_t))                                             \
  /* a game body's dynamic actor */                                                                \
  X(bodyActorContact, void(void*, NxActor*, NxContactPair&, uint32_t))                             \
  /* a ray hit on a placed model's static actor: its index and colour (false: no hit) */           \
  X(staticRayOwner, bool(void*, uint32_t*, uint32_t*))                                             \
  /* a kinematic placed model's bone-driven shapes follow its bones (the model update) */          \
  X(updateBoneDrivenShapes, void(int32_t))                                                         \
  /* places a placed model's kinematic body (instance, position, rotation) */                      \
  X(placeNakModelBody, void(int, const D3DXVECTOR3&, const D3DXMATRIX&))                            \
  /* seam: a level object's static actor made (true, unless it has one) or released (false): */    \
  /* its switch restored from a saved level state (object index, on) */                            \
  X(setLevelObjectActor, void(int32_t, bool))

// ragdoll: kavel_ragdoll (ragdoll/, coming): person ragdolls and ropes.
#define KAVEL_RAGDOLL_SERVICES(X)                                                                  \
  X(updatePersonBonesFromRagdoll, void(int32_t))  /* a posed model's person from its ragdoll */    \
  X(applyRagdollHits, void())                                                                      \
  X(deleteRope, void(PhysXRope*))                                                                  \
  X(delPlayer, void(int))                                                                          \
  X(bodyHitsRagdollPart, void(NxContactPair&, uint32_t))                                           \
  /* the person ragdoll records before a new level and after its scene */                          \
  X(releasePersonRagdolls, void())                                                                 \
  X(initPersonRagdolls, void())                                                                    \
  /* a ragdoll body's world matrix for a bone (person, bone; false: no body) */                    \
  X(ragdollBoneMatrix, bool(int32_t, int32_t, D3DXMATRIX*))                                        \
  /* a person's ragdoll made (person, kinematic): a spawner's new person */                        \
  X(createPersonRagdoll, void(int32_t, bool))                                                      \
  /* the persons' ragdolls started, following the animation, falling once dead (physics update) */ \
  X(drivePersonRagdolls, void())                                                                   \
  /* a level trigger swaps the ragdoll records of two person slots */                              \
  X(swapPersonRagdolls, void(int32_t, int32_t))                                                    \
  /* seams of the fight and the fall: a person's ragdoll kinematic or falling, an impulse on */    \
  /* a bone at a point (person, bone, point in world units, direction, force), its root */        \
  /* position, its release */                                                                      \
  X(setRagdollKinematic, bool(int32_t, bool))                                                      \
  X(ragdollBoneImpulse, bool(int32_t, int32_t, const D3DXVECTOR3&, const D3DXVECTOR3&, float))     \
  X(ragdollRootPosition, bool(int32_t, D3DXVECTOR3*))                                              \
  X(releasePersonRagdoll, bool(int32_t))

// vehicles: kavel_vehicles (Vehicles/, coming): vehicles and their simulation.
#define KAVEL_VEHICLES_SERVICES(X)                                                                 \
  X(updateVehicleSimulation, void(float))                                                          \
  X(controlVehicles, void())                                                                       \
  X(releaseVehicleSimulations, void())                                                             \
  X(releaseAllVehicles, void())                                                                    \
  /* the cells of the physics object's contact and trigger tables (pair or trigger shape and */    \
  /* other shape, events or status) and the per-actor routines (owner from the actor's user */     \
  /* data, the other actor, pair, events) */                                                       \
  /* a vehicle and a body, bullet or controller */                                                 \
  X(vehicleContact, void(NxContactPair&, uint32_t))                                                \
  X(vehicleTouchesBody, void(NxShape&, NxShape&, uint32_t))                                        \
  X(vehicleTouchesPerson, void(NxShape&, NxShape&, uint32_t))                                      \
  /* a vehicle's actor; ends the dispatch */                                                       \
  X(vehicleActorContact, void(void*, NxActor*, NxContactPair&, uint32_t))                          \
  X(createVehicles, void())                                                                        \
  /* getting in and out (vehicle index; getting in while driving gets out), the vehicle the */     \
  /* hero drives (-1 none), a vehicle's drive speed (m/s), engine speed and gear (-1: no */        \
  /* vehicle at that index) */                                                                     \
  X(sitInVehicle, void(int32_t))                                                                   \
  X(leaveVehicle, void(int32_t))                                                                   \
  X(currentVehicle, int32_t())                                                                     \
  X(vehicleVelocity, float(int32_t))                                                               \
  X(vehicleMotorRpm, float(int32_t))                                                               \
  X(vehicleGear, int32_t(int32_t))                                                                 \
  /* the level's vehicle records of a saved game (file; false: nothing written or read) */         \
  X(saveVehicleRecords, bool(const std::string&))                                                  \
  X(loadVehicleRecords, bool(const std::string&))

// control: kavel_control (Control/): the game manager and the entity registry.
#define KAVEL_CONTROL_SERVICES(X)                                                                  \
  X(gameUpdate, void(float))                                                                       \
  /* the menu state */                                                                             \
  X(menuState, int())                                                                              \
  X(setMenuState, void(int))                                                                       \
  /* the game manager's draw pass and its model-draw queue */                                      \
  X(gameDraw, void(float))                       /* the game manager's draw pass */                \
  X(flushModelDrawRequests, void(float))

// script: kavel_script (LUA/): the script runtime, the script factory and the engine script functions.
#define KAVEL_SCRIPT_SERVICES(X)                                                                   \
  X(menuEscapeBarred, bool())                                                                      \
  /* the game manager: the level's script factory */                                               \
  X(createScripts, ScriptFactory*())                                                               \
  X(releaseScripts, void(ScriptFactory*))                                                          \
  X(updateScripts, void(ScriptFactory*, float))                                                    \
  /* the physics console's "nx_stats": the script run counters */                                  \
  X(scriptStatistics, ScriptStatistics())                                                          \
  /* the level loader's script steps: the field of view, the new level's name, the level */        \
  /* scripts, the start-up script; the level change a script queued */                             \
  X(setFov, void(float))                                                                           \
  X(levelNameChanged, void(const char*))                                                           \
  X(runLevelScripts, void())                                                                       \
  X(runStartupConfigScript, void(const char*))                                                     \
  /* a new game: the scripts' globals back to what they were when the script state was made */    \
  X(resetScriptGlobals, void())                                                                    \
  X(takePendingLevelChange, bool(std::string*))                                                    \
  /* the zoom of a scripted shot, called by the world view */                                      \
  X(updateScriptedShotZoom, void())                                                                \
  /* a script's camera node (its position) */                                                      \
  X(scriptCameraNode, bool(D3DXVECTOR3*))                                                          \
  /* the person controllers' states: a global script variable is set (name, value); the */         \
  /* start-up switch "god" */                                                                      \
  X(setScriptVarGlobal, void(const std::string&, float))                                           \
  X(scriptGodMode, bool())                                                                         \
  /* the entities' animation commands: a chunk of Lua text run with no arguments; a failed */      \
  /* load or call is reported as a script error */                                                 \
  X(runScriptChunk, void(const std::string&))                                                      \
  /* a level trigger's action enables a bound script of the level's factory (its key) */           \
  X(enableScript, void(const char*))                                                               \
  /* level triggers: a placed model shown or hidden as the scripts' "setNakDraw" does (its */      \
  /* body with it), a property zone switched as "propertyZoneEnable" / "propertyZoneDisable" */   \
  X(setNakDraw, int(uint32_t, bool))                                                               \
  X(setPropertyZoneActive, int(uint32_t, bool))                                                    \
  /* the script factory's file of a saved game (".sfsav"): write, read (false: refused) */         \
  X(saveScriptFactory, bool(std::ostream&))                                                        \
  X(loadScriptFactory, bool(std::istream&))                                                        \
  /* the tools of the persons' thrown grenade (0) and molotov (1) ("GrenadeToolNum", */            \
  /* "setGrenadeToolNum2") */                                                                      \
  X(personGrenadeTool, int32_t(int))

// hero: kavel_hero (Hero/, coming): the hero state and its abilities.
#define KAVEL_HERO_SERVICES(X)                                                                     \
  /* the active cursor (the carry ability, a door's code lock) */                                  \
  X(setActiveCursor, void(int))                                                                    \
  /* input: action 7 also reads as held while the hero's controller is active */                   \
  X(heroControllerActive, bool())                                                                  \
  /* the handheld computer: whether it is in use, its input blocked for this frame */             \
  X(handheldInUse, bool())                                                                         \
  X(blockHandheldInput, void())                                                                    \
  X(releaseKilledCamera, void())                                                                   \
  /* the hero's view: its locks and limits; the killed camera's pose (false: no hero state) */     \
  X(heroViewLimits, bool(HeroViewLimits*))                                                         \
  X(killedCameraPose, bool(D3DXMATRIX*))                                                           \
  /* the hero state's orientation while its camera override (1) or a vehicle (2) holds the */      \
  /* view (0: neither) */                                                                          \
  X(heroStateOrientation, int(D3DXMATRIX*))                                                        \
  /* the person controllers' knock state: added to the hero's pending knock vector */              \
  X(addHeroKnock, void(const D3DXVECTOR3&))                                                        \
  /* driving: the hero state's view limits and centre in a vehicle (yaw limit, pitch limit, */     \
  /* attachment rotation x, y; the hero stays standing), their end, the hero's "do not leave */    \
  /* the vehicle" switch, and the riding flag of the main hero's mover */                          \
  X(enterVehicleView, void(float, float, float, float))                                            \
  X(leaveVehicleView, void())                                                                      \
  X(dontLeaveVehicle, bool())                                                                      \
  X(setHeroRiding, void(bool))                                                                     \
  /* the hero state's file of a saved game (".mhsav"): write, read */                              \
  X(saveHeroState, bool(std::ostream&))                                                            \
  X(loadHeroState, bool(std::istream&))                                                            \
  /* the game manager: the level's hero state (made after the physics object), its draw */         \
  /* step and its release */                                                                       \
  X(createHeroState, HeroStateAbilities*())                                                        \
  X(drawHeroState, void())                                                                         \
  X(releaseHeroState, void(HeroStateAbilities*))                                                   \
  /* the hero's mover: the ability set's movement step (speeds forward, backward, strafe; */       \
  /* out: the step, the fly, jump and crouch flags; false: the mover's own rules) and its */       \
  /* push of a touched actor (actor, push direction, contact point) */                             \
  X(heroMoveHook, bool(const D3DXVECTOR3&, D3DXVECTOR3*, uint8_t*))                                \
  X(heroHitHook, void(NxActor*, const D3DXVECTOR3&, const D3DXVECTOR3&))                           \
  /* the movers: the hero's slow-time effect is on, and the hero frame time it moves by */         \
  X(heroSlowTime, bool())                                                                          \
  X(heroFrameTime, float())                                                                        \
  /* a scripted shot seen at its model: muzzle flash and casings (model, tool, start point) */     \
  X(showScriptShot, void(int32_t, int32_t, const D3DXVECTOR3&))                                    \
  /* the person index the hero's ability set has locked onto (-1 none); false while the */         \
  /* hero state has no ability set */                                                              \
  X(heroLockedTarget, bool(int32_t*))                                                              \
  /* the hero's death: the falling killed camera made at a matrix (the eye's translation) */       \
  X(createKilledCamera, void(const D3DXMATRIX&))                                                   \
  /* the movers: the hero's ability of an id is on (false: no ability set; the player's */         \
  /* mover rams with the flash speed, id 1) */                                                     \
  X(heroAbilityActive, bool(int32_t))                                                              \
  /* the mutant hero's bare-handed strike: its energy taken from his ability set when it has */   \
  /* enough (false: no ability set) */                                                             \
  X(heroHandStrikeEnergy, bool())                                                                  \
  /* the main hero's path goal: whether he has one (a destination to walk to after the */          \
  /* current leg) and where (false: none, or no hero) */                                           \
  X(heroPathGoal, bool(D3DXVECTOR3*))                                                              \
  /* the forward frame's hero: the mouse look of the frame's input (true: a pull-down takes */     \
  /* back the weapon's kick first); the view angles, the camera-distance keys, the controller */   \
  /* and the view effects (frame factor, smooth frame factor, game time); the hero back at a */    \
  /* start position (position, yaw); the level loader's start of the hero's controller */          \
  X(heroMouseLook, void(bool))                                                                     \
  X(heroForwardStep, void(float, float, float))                                                    \
  X(placeHero, void(const D3DXVECTOR3&, float))                                                    \
  X(heroControllerInit, void())                                                                    \
  /* the deferred frame: the view angles with the weapon kick and their limits, then the main */   \
  /* hero's whole update with the camera */                                                        \
  X(updateWeaponRecoil, void())                                                                    \
  X(updateMainHeroAltFrame, void())                                                                \
  /* the world view: the hero's view controls and zoom, the persons' labels ("debug" 3), */        \
  /* the controlled persons (the hero, then the switched-to person), */                            \
  /* the torch toggle (in game), action 44's controlled-person switch */                           \
  X(updateHeroViewControls, void())                                                                \
  X(drawPersonLabels, void())                                                                      \
  X(updateControlledPersons, void())                                                               \
  X(torchOn, bool())                                                                               \
  X(switchControlledPerson, void())                                                                \
  /* the camera: the hero's attachment */                                                          \
  X(heroCameraAttachment, bool(HeroCameraAttachment*))                                             \
  /* the combat's level: the hero's view and deferred-frame sounds cleared with the shots in */    \
  /* flight; the deferred frame's state reset */                                                   \
  X(clearHeroShots, void())                                                                        \
  X(resetHeroFrame, void())                                                                        \
  /* the hero's motion controller: made ready for a level; its step (true: the controls act) */    \
  /* and selection; a use motion chosen on both tracks (motion, forced); its track A motion; */    \
  /* the special slot and slot 22 chosen; an action variant started */                             \
  X(initHeroMotion, void())                                                                        \
  X(updateHeroMotion, void(bool))                                                                  \
  X(selectHeroMotion, bool(int32_t, bool))                                                         \
  X(heroMotionA, int32_t())                                                                        \
  X(heroSpecialActionSlot, bool())                                                                 \
  X(heroAction22Selected, bool())                                                                  \
  X(startHeroActionVariant, bool(int))                                                             \
  /* the hero's capsule in the physics object: made at the feet, released, where the hero */       \
  /* stands (false: no capsule), the stand-in set aside, the player's mover capsule that */        \
  /* carries the hero (controller, skin; null: none) */                                            \
  X(createHeroCharacter, void(Physics&, const D3DXVECTOR3&))                                       \
  X(releaseHeroCharacter, void(Physics&))                                                          \
  X(heroCapsule, bool(const Physics&, HeroCapsuleShape*))                                          \
  X(heroStandInAside, bool(const Physics&))                                                        \
  X(setHeroMoverCapsule, void(Physics&, NxController*, float))                                     \
  /* seams: the hero's mover (displacement, in: the hero's position, out: the position after */    \
  /* the move; true on ground contact); its crouch (request, seconds; true while the hero has */   \
  /* no room to stand up) */                                                                       \
  X(moveMainHero, bool(const D3DXVECTOR3&, D3DXVECTOR3*))                                          \
  X(crouchMainHero, bool(bool, float))

// personControl: kavel_perscontrol (PersonControllers/, coming): the person controllers.
#define KAVEL_PERSON_CONTROL_SERVICES(X)                                                           \
  /* a person controller's look direction (false: none) */                                         \
  X(personControllerLookDir, bool(int32_t, D3DXVECTOR3*))                                          \
  /* scripts: a person's aim follows its target */                                                 \
  X(updatePersAim, void(int32_t))                                                                  \
  /* the meshes a script hung on a person's bones, each handed over (bone, model index, offset, */ \
  /* rotation in degrees, scale) */                                                                 \
  X(forEachAttachedMesh, void(int32_t, const std::function<void(int32_t, int32_t, const D3DXVECTOR3&, \
                                                                const D3DXVECTOR3&, const D3DXVECTOR3&)>&)) \
  /* the game manager: the level's person controllers (made after the AI entity manager, so */     \
  /* that the person count is final) and their release */                                          \
  X(createPersonControllers, PersonControllersManager*())                                          \
  X(releasePersonControllers, void(PersonControllersManager*))                                     \
  /* level triggers: a slide to a way point (person, way point, value, turn code, speed, */        \
  /* duration) and its end test (person, flag; non-zero: ended) */                                 \
  X(startTriggerSlide, int(int32_t, int32_t, float, uint8_t, float, float))                        \
  X(triggerSlideEnded, int(int32_t, uint8_t))                                                      \
  /* the person controllers' file of a saved game (".pcsav"): write, read */                       \
  X(savePersonControllers, bool(std::ostream&))                                                    \
  X(loadPersonControllers, bool(std::istream&))                                                    \
  /* the game manager's draw pass: the way-point web near the hero ("webdebug") */                 \
  X(drawWayPoints, void())                                                                         \
  /* the main hero's aim ray of a length from the camera: 0 nothing, 1 a physics shape, 2 the */   \
  /* level or a placed model, 3 a person */                                                        \
  X(traceAimRay, int(int32_t, float))

// saves: kavel_saveload (saveload/, coming): save games and slots.
#define KAVEL_SAVES_SERVICES(X)                                                                    \
  /* slot operations (slot; destination, source; slot, working slot), the music positions, */      \
  /* the physics steps of the level */                                                             \
  X(deleteSaveSlot, void(int))                                                                     \
  X(copySaveSlot, void(int, int))                                                                  \
  X(saveGame, bool(int, int))                                                                      \
  X(loadLastSave, void(int))                                                                       \
  X(saveMusicPositions, void())                                                                    \
  X(physicsStepsInLevel, int())

// entity: kavel_entity (Entity/): entities, the entity manager, events and the AI.
#define KAVEL_ENTITY_SERVICES(X)                                                                   \
  /* the game steps of a physics frame: the AI event dispatcher, the entity manager by */          \
  /* ability mask */                                                                               \
  X(deliverEvents, void())                       /* the AI event dispatcher */                     \
  X(entityStep, void(uint32_t))                  /* the entity manager, by ability mask */         \
  /* the entities' saved state at a level load */                                                  \
  X(loadSerializedEntities, void())                                                                \
  /* person indexes of the active entities, an entity's ability resync (false: no entity at */     \
  /* that index) and its per-frame ping */                                                         \
  X(activeEntityPersons, std::vector<int32_t>())                                                   \
  X(resyncEntity, bool(int32_t))                                                                   \
  X(pingEntity, void(int32_t))                                                                     \
  /* the entity's bone palette takes a person's bone matrices (person, matrices, count, */         \
  /* offset added to every translation or null); an entity placed at a point */                    \
  X(entityBonePalette, void(int32_t, const D3DXMATRIX*, uint32_t, const D3DXVECTOR3*))             \
  X(setEntityPositionByIndex, void(int32_t, const D3DXVECTOR3&))                                   \
  /* the entity manager's mode */                                                                  \
  X(entityManagerMode, int())                                                                      \
  X(heroThrowCarried, void())                                                                      \
  /* the die behavior's dead-hero flag */                                                          \
  X(heroDead, bool())                                                                              \
  X(mainEntityValue, bool(float*))               /* the main entity's value ("edebug") */          \
  /* the game manager's entity manager for the level loaded (made with the level's persons) */     \
  /* and its release */                                                                            \
  X(createEntityManager, CEntityManager*())                                                        \
  X(releaseEntityManager, void(CEntityManager*))                                                   \
  /* a body's impact on a person: a damage event (target entity, amount, damage kind) */           \
  X(postBodyDamage, void(void*, float, int))                                                       \
  /* a game body's actor goes: the player's carry ability drops it and its mover forgets it */     \
  X(releaseCarriedActor, void(NxActor*))                                                           \
  /* "abreload WHAT" (any letter case): "rpg" reads every entity's parameters again */             \
  X(reloadAbilities, void(const std::string&))                                                     \
  /* a shot through a waiting mine trap sets it off (the trap's object index, strength) */         \
  X(detonateMineTrap, void(int32_t, float))                                                        \
  /* scripts: a damage event of the amount at the entity of a person slot (the player's for */     \
  /* the main hero); false when the slot has no entity */                                          \
  X(killPersonEntity, bool(int32_t, float))                                                        \
  /* a vehicle and a person's controller actor: the person run over (actor, hit point in */        \
  /* world units, push) or touched by a vehicle's trigger (push zero); nothing for a dead one */   \
  X(vehicleHitsPerson, void(NxActor*, const D3DXVECTOR3&, const D3DXVECTOR3&))                     \
  /* the entity of a person slot (null: none), the target of its damage events */                  \
  X(entityOfPerson, void*(int32_t))                                                                \
  /* a level zone hurts the main hero: a damage event to its entity (amount, damage kind) */       \
  X(postHeroDamage, void(float, int))                                                              \
  /* a level trigger's kill: a death request, no hit, to the entity of a person slot (false: */    \
  /* no manager or no entity) */                                                                   \
  X(requestEntityDeath, bool(int32_t))                                                             \
  /* saved-game files: the special AI objects (".aiobjsav"), the entity manager (".emsav", */      \
  /* text): write, read */                                                                         \
  X(saveAiObjects, bool(std::ostream&))                                                            \
  X(loadAiObjects, bool(std::istream&))                                                            \
  X(saveEntityManager, bool(std::ostream&))                                                        \
  X(loadEntityManager, bool(std::istream&))                                                        \
  /* the level's AI markers (g_Game.aiObjects): made before the entity manager, updated as the */  \
  /* game manager's last step (frame time), released with the level */                             \
  X(createAiObjects, SpecAIObjectsManager*())                                                      \
  X(updateAiObjects, void(SpecAIObjectsManager*, float))                                           \
  X(releaseAiObjects, void(SpecAIObjectsManager*))                                                 \
  /* the hero state and its ability set: the hero entity's role-playing parameters ("HP", */       \
  /* "maxHP", "PH_PushForce"; false: no hero entity or no such parameter) and their write, an */   \
  /* entity's parameter by its index in the manager's list, the hero's sound event for the AI */   \
  /* (position, radius), the hero mover's state, the entity under the crosshair that a life */     \
  /* drain may take (ray length; -1: none), the drain's damage and its start (1) and cancel (0) */ \
  /* events (false: no manager or no entity), the hero entity's settings read again from a */      \
  /* description file (false: not loaded) */                                                       \
  X(heroEntityParam, bool(const std::string&, float*))                                             \
  X(setHeroEntityParam, void(const std::string&, float))                                           \
  /* the hero's light level 0 to 1 (the hero state's update), in the player's parameter 0 */       \
  X(setHeroLightLevel, void(float))                                                                \
  X(entityParamByIndex, bool(int32_t, const std::string&, float*))                                 \
  X(postHeroSoundEvent, void(const D3DXVECTOR3&, float))                                           \
  X(heroMoverState, int())                                                                         \
  X(drainTargetUnderCrosshair, int32_t(float))                                                     \
  X(postDrainDamage, void(int32_t, float))                                                         \
  X(postAsphyxiateEvent, bool(int32_t, int))                                                       \
  X(reloadHeroEntitySettings, bool(const std::string&))                                            \
  X(entityPosition, bool(int32_t, D3DXVECTOR3*))                                                   \
  /* the person of an entity of the manager's list (-1: none); the life drain marks it */          \
  X(entityPersonIndex, int32_t(int32_t))                                                           \
  /* the player's mover moves the main hero: its feet in world units (0: no player mover, */       \
  /* 1 in the air, 2 on the ground), its stance (-1: none, 0 crouched, 1 standing, 2 between) */   \
  X(playerMoverFeet, int(D3DXVECTOR3*))                                                            \
  X(playerMoverStance, int())                                                                      \
  /* a moving platform carries a person's mover by a displacement (world units) after its */       \
  /* next move (false: the person has no entity mover) */                                          \
  X(carryPersonMover, bool(int32_t, const D3DXVECTOR3&))                                           \
  /* the bullets' AI side: the player entity's person (-1 none); a person's entity group (-1 no */ \
  /* entity); a person's entity reported dead; its "Ammo" lowered by one; a damage event (target */ \
  /* person, shooter person or -1, amount, second value, kind, body part, hit point, direction, */ \
  /* force); a dangerous event from the player entity (point, radius) */                           \
  X(playerPersonIndex, int32_t())                                                                  \
  /* the player entity is missing or switched off (a bullet then passes the hero's capsule) */      \
  X(playerEntityInactive, bool())                                                                  \
  /* the player entity bound to another person (the hero's weapon person after a change) */        \
  X(rebindPlayerPerson, void(int32_t))                                                             \
  X(personEntityGroup, int32_t(int32_t))                                                           \
  X(personEntityDead, bool(int32_t))                                                               \
  X(lowerPersonAmmo, void(int32_t))                                                                \
  X(postDamageEvent, void(int32_t, int32_t, float, float, int, int, const D3DXVECTOR3&, const D3DXVECTOR3&, float)) \
  X(postDangerousEvent, void(const D3DXVECTOR3&, float))                                           \
  /* the scripts' person functions: a role-playing parameter of the entity of an id written */     \
  /* (false: no entity or no such parameter); the position high in the hero entity's */            \
  /* controller capsule, world units (false: no hero entity or no mover post-update ability) */    \
  X(setEntityParamByIndex, bool(int32_t, const std::string&, float))                               \
  X(heroControllerPosition, bool(D3DXVECTOR3*))                                                    \
  /* physics and vehicle hits: the death of the entity of a person slot with one hit (bone, hit */ \
  /* point and direction in world units, impulse; false: no such entity) */                        \
  X(requestEntityDeathFromDesc, bool(int32_t, int32_t, const D3DXVECTOR3&, const D3DXVECTOR3&, float))\
  /* the hero state's door handling, by the doors' placed-model indexes: every door's */           \
  /* highlight off; the doors within a radius of a point; whether a use from a point would */      \
  /* move the door; its highlight; the use from a point */                                         \
  X(unhighlightDoors, void())                                                                      \
  X(doorsWithin, std::vector<int32_t>(const D3DXVECTOR3&, float))                                  \
  X(doorCanOpenToward, bool(int32_t, const D3DXVECTOR3&))                                          \
  X(highlightDoor, void(int32_t))                                                                  \
  X(openDoorToward, void(int32_t, const D3DXVECTOR3&))                                             \
  /* the player behavior: the item in the main hero's hand (model, world matrix; the person */     \
  /* pass); the frame's weapon hook while the hero swims (game mode 2) */                          \
  X(playerSetHeldItem, void(int32_t, const D3DXMATRIX&))                                           \
  X(playerWeaponHook, void())                                                                      \
  /* the object behaviors' records, one block inside the entity manager's saved file: write, */    \
  /* read (unset: an empty block, nothing read) */                                                 \
  X(saveObjectBehaviors, bool(std::ostream&))                                                      \
  X(loadObjectBehaviors, bool(std::istream&))                                                      \
  /* the object behaviors (missiles, turrets on placed models): the manager the entity */          \
  /* manager owns (made in its constructor, released in its destructor), its step once a */        \
  /* frame after the physics results, and a placed model's instance animated this frame */         \
  X(createObjectBehaviors, CObjectBehaviorManager*(CEntityManager*))                               \
  X(releaseObjectBehaviors, void(CObjectBehaviorManager*))                                         \
  X(updateObjectBehaviors, void(CObjectBehaviorManager*))                                          \
  X(notifyModelUpdated, void(int32_t))                                                             \
  /* seam (the tools manager's tests record it): the tools manager keeps the body of a dying */    \
  /* person in the world (false: its entity is not dying) */                                       \
  X(keepDeadBody, bool(int32_t))

// tools: kavel_tools (tools/; its manager coming): items, weapon slots and timed tool effects.
#define KAVEL_TOOLS_SERVICES(X)                                                                    \
  X(laserEditChar, bool(uint8_t))                /* true when the laser editor took it */          \
  /* the console: start of a tool's timed effect ("addtool") */                                    \
  X(startToolEffect, int(int))                                                                     \
  /* persons: a tool the person's bones carry is loaded (tool id, load flag) */                    \
  X(loadTool, void(int32_t, uint8_t))                                                              \
  /* persons: a tool's animation-set id and weapon-sound id (false: unknown tool) */               \
  X(toolAnimation, bool(int32_t, int32_t*, int32_t*))                                              \
  /* the level loader's item steps: the tools mapping, the weapon list (entries, keyword */        \
  /* found, fill the defaults), the tools of the flag files (person, tool, count) */               \
  X(loadToolsMapping, void())                                                                      \
  X(applyWeaponList, void(const std::vector<WeaponListEntry>&, bool, bool))                        \
  X(gatherAmmoToCurrentWeapon, void())                                                             \
  X(selectFirstWeapon, void())                                                                     \
  X(addPersonTool, void(int32_t, int32_t, int32_t))                                                \
  /* the placed tools of the scene */                                                              \
  X(setupPlacedTools, void())                                                                      \
  /* the reload at a frame event (person, secondary part) */                                       \
  X(reloadPersWeapon, void(int32_t, bool))                                                         \
  /* items: a tool's model and range value (false: unknown tool) */                                \
  X(toolModel, bool(int32_t, int32_t*, float*))                                                    \
  X(heroLaserDirection, bool(D3DXVECTOR3*))      /* the held item's laser aim ("laser_edit") */    \
  X(updateToolEffects, void())                   /* hero values, the timed item effect's end */    \
  /* the placed tools within view */                                                               \
  X(drawPlacedTools, void())                                                                       \
  /* a placed item's body actor (false: no such item) */                                           \
  X(clearPlacedToolActor, bool(int32_t))                                                           \
  X(setPlacedToolActor, void(int32_t, NxActor*))                                                   \
  /* the entities' animation commands: a tool's id by its mapped name (-1: unknown) */             \
  X(toolIdByName, int32_t(const std::string&))                                                     \
  /* level triggers: the inventory slot holding a tool (person, tool id; -1 none) and a held */    \
  /* tool dropped (person, hand entry 2 or 4) */                                                   \
  X(findPersToolSlot, int32_t(int32_t, int32_t))                                                   \
  X(dropPersTool, void(int32_t, int32_t))                                                          \
  /* the controlled person takes the placed tools near it (person) */                              \
  X(pickUpNearbyTools, void(int32_t))                                                              \
  /* the frame's weapon steps where no in-game 2D layer runs them (it calls the tools itself) */  \
  X(updateWeaponSelection, void())                                                                 \
  /* the shot's ammunition (secondary; person, secondary), a person's reload start (person, */     \
  /* restricted; its magazine) and the hero's reload at the end of its motion (secondary) */       \
  X(consumeHeroShotAmmo, void(bool))                                                               \
  X(consumePersShotAmmo, void(int32_t, bool))                                                      \
  X(startPersReload, int32_t(int32_t, bool))                                                       \
  X(reloadHeroWeapon, void(bool))                                                                  \
  /* saved games: the weapons and timed tool effects in the key file's bytes (20 910) */           \
  X(saveWeaponTools, void(uint8_t*))                                                               \
  X(loadWeaponTools, bool(const uint8_t*))                                                         \
  /* the hero's weapon change to a slot for the player behaviours and the items (group, */        \
  /* entry; -1: no person bound to it) */                                                          \
  X(startHeroWeaponChange, int(int, int))                                                          \
  /* a dead AI person's inventory drops an item: tool id (-1: unknown name), position and */       \
  /* scale in world units */                                                                       \
  X(placeTool, void(int32_t, const D3DXVECTOR3&, const D3DXVECTOR3&))                              \
  /* the scripts: the magazine size of a tool whose primary part uses ammunition (-1: */           \
  /* unknown tool or no ammunition) */                                                             \
  X(toolMagazineSize, int32_t(int32_t))                                                            \
  /* the level state file: the placed tools' 1044-byte records as held, a record's check (its */   \
  /* definition a terminated file name of the game folder) and their restore (records beyond */    \
  /* the present tools are skipped; each definition is loaded again) */                            \
  X(placedToolRecords, std::vector<std::vector<uint8_t>>())                                        \
  X(placedToolRecordSound, bool(const uint8_t*, size_t))                                           \
  X(restorePlacedTools, void(const std::vector<std::vector<uint8_t>>&))                            \
  /* scripts: a damage zone (kind 0 poison gas, 2 radiation; centre, radius, time in seconds, */   \
  /* value, emitter name prefix, emitter file) */                                                  \
  X(createDamageZone, bool(int32_t, const D3DXVECTOR3&, float, float, float, const std::string&, const std::string&)) \
  /* the hero's death ends the current timed tool effect */                                        \
  X(endHeroToolEffect, void())                                                                     \
  /* level triggers: the weapon-table, placed-tool and hero-value actions (code, A, B; false: */   \
  /* not such an action); the current timed effect's tool id (0: none) */                          \
  X(runTriggerToolAction, bool(int32_t, int32_t, int32_t))                                         \
  X(currentToolEffect, int32_t())                                                                  \
  /* interactive objects: the hero's current tool id and a tool's name (empty: unknown) */         \
  X(heroCurrentTool, int32_t())                                                                    \
  X(toolName, std::string(int32_t))                                                                \
  /* game mode 4: the tools manager's frame step (the game manager's update) and its part of */    \
  /* the hero state's saved file: write, read (false: refused, the manager left fresh) */          \
  X(updateToolsManager, void())                                                                    \
  X(saveToolsManager, bool(std::ostream&))                                                         \
  X(loadToolsManager, bool(std::istream&))                                                         \
  /* game mode 4: the level physics gives every placed tool its body, in index order */            \
  X(createPlacedToolBodies, void())                                                                \
  /* the hero's selected weapon slot (group, entry; false: no weapon slots) */                     \
  X(heroWeaponSlot, bool(int32_t*, int32_t*))                                                      \
  /* after a portal's level load: the hero selection of the weapon slots picks the main hero */    \
  /* (the selection before the load: group, entry) */                                              \
  X(pickHeroAfterPortalLoad, void(int32_t, int32_t))                                               \
  /* melee hits of a tool (tool id; out: hit-point damage, stamina damage, impulse, push */        \
  /* force; false: unknown tool) */                                                                \
  X(toolHitValues, bool(int32_t, float*))

// combat: kavel_combat (Combat/, coming): traces, bullets, projectiles and impacts.
#define KAVEL_COMBAT_SERVICES(X)                                                                   \
  /* a drawn person's held weapons (person, position, pass) and their beam */                      \
  X(drawPersWeapons, void(int32_t, const D3DXVECTOR3&, int))                                       \
  X(updatePersWeaponBeam, void(int32_t))                                                           \
  /* a drawn person's weapon point: the muzzle of the tool in hand and its direction (false: */    \
  /* the tool has no muzzle or nothing hangs on the holding bone) */                               \
  X(persWeaponPoint, bool(int32_t, D3DXVECTOR3*, D3DXVECTOR3*))                                    \
  X(grenadeContact, void(NxContactPair&, uint32_t))                                                \
  /* the per-level state of combat that a load resets */                                           \
  X(resetLevelDynamicState, void())                                                                \
  X(loadCombatAssets, void())                                                                      \
  X(traceRayVsDynamicObjects, bool(const D3DXVECTOR3&, const D3DXVECTOR3&))                        \
  /* whether a looping motion is held on (0 no, 1 on, 2 ended) */                                  \
  X(checkHeroFireHold, int(int32_t))                                                               \
  /* the per-frame combat step and the impact models */                                            \
  X(updateCombat, void())                                                                          \
  X(updateImpactModels, void())                                                                    \
  /* traces of the person movement and the use action: the first person a segment crosses (a, */   \
  /* b, skipped persons; -1 none); the one world trace (level, placed models and bodies, */       \
  /* persons; Misc/WorldTrace.h) of the tracers, hit particles, person scripts and movement */     \
  X(findPersOnSegment, int32_t(const D3DXVECTOR3&, const D3DXVECTOR3&, int32_t, int32_t))          \
  X(traceWorld, WorldTraceHit(const WorldTrace&))                                                  \
  /* an explosive placed model set off by an approaching body: at once, or its fuse lit */         \
  X(explodeNakModel, void(int32_t))                                                                \
  X(startNakModelFuse, void(int32_t))                                                              \
  /* a placed model's damage from a body's contact; the items it holds dropped around it */        \
  X(damageNakModel, void(int32_t, float))                                                          \
  X(dropNakModelItems, void(int32_t))                                                              \
  /* a level trigger turns off the weapon emitters of a hand entry (person, entry 2 or 4) */       \
  X(stopPersWeaponEmitters, void(int32_t, int32_t))                                                \
  /* bullets: one put in flight (start, direction, speed, damage, owner person, kind, tool id, */  \
  /* bullet value, bullet factor); an explosion event (position, radius, damage, duration, */      \
  /* owner, light colour, spare explosives, shrapnel, second damage) */                            \
  X(spawnBullet, void(const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, int32_t, uint8_t, int32_t, float, float)) \
  X(addExplosion, void(const D3DXVECTOR3&, float, int32_t, float, int32_t, uint32_t, uint8_t, uint8_t, float)) \
  /* scripted shots: a tool's bullet values (tool number; out: speed base, speed spread, */        \
  /* damage base, damage spread, aim spread per mille, the bullet's last value; false: no such */  \
  /* tool) */                                                                                      \
  X(toolBulletParams, bool(int32_t, float*))                                                       \
  /* the hero's instant shot (person, tool id, secondary; 0 nothing hit, 1 surface, 2 placed */    \
  /* model, 3 person, 10 the main hero), a shot's muzzle state (person, secondary, tool id), a */  \
  /* spent case (from, toward, speed, kind, person), whether a person may throw its grenade */     \
  X(persFireWeapon, uint8_t(int32_t, int32_t, uint8_t))                                            \
  X(startMuzzleFlash, void(int32_t, bool, int32_t))                                                \
  X(spawnCasing, void(const D3DXVECTOR3&, const D3DXVECTOR3&, float, uint8_t, int32_t))            \
  X(canPersThrowGrenade, bool(int32_t))                                                            \
  /* the level load's floating persons, once the persons exist */                                  \
  X(initFloatingPersons, void())                                                                   \
  /* explosion objects: the manager's frame step (after the entity registry, before the */         \
  /* physics update) and its release with the level */                                             \
  X(updateExplosions, void())                                                                      \
  X(destroyExplosionManager, void())                                                               \
  /* launches: a projectile (position, direction, speed, damage, owner person, kind 0-5), a */     \
  /* plasma shot (..., owner, colour), a needle (..., owner); the slot, -1 when none launched */   \
  X(launchProjectile, int32_t(const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, int32_t, uint8_t)) \
  X(launchPlasmaShot, int32_t(const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, int32_t, uint32_t)) \
  X(launchNeedleShot, int32_t(const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, int32_t))      \
  /* an explosion object (type name, centre, owner person or -1, 0 spherical, 1 mad wave, 2/3 */   \
  /* the local/remote multiplayer mad wave) */                                                     \
  X(createExplosion, void(const std::string&, const D3DXVECTOR3&, int32_t, int))                   \
  /* game mode 4: the main hero's strike on a hit frame (held tool id, secondary part) and the */  \
  /* strike's end on a frame that is none */                                                       \
  X(handHitFire, void(int32_t, uint8_t))                                                           \
  X(handHitClear, void())                                                                          \
  /* scripts: a turret object behavior for a placed model (index, settings name, name) */          \
  X(createTurretForNak, void(int32_t, const std::string&, const std::string&))                     \
  /* the brains' guns and blades: an impact sound (kind, material, point); a material's impact */  \
  /* emitter, or with the blood flag the three blood emitters, restarted at a point along a */     \
  /* direction (material, point, direction, blood); a placed model's damage with its second */     \
  /* value (model, damage, second damage); a missile at a target point (target, its "Missile" */   \
  /* settings or null, launch matrix; false: not launched) */                                      \
  X(playImpactSound, void(int32_t, int32_t, const D3DXVECTOR3&))                                   \
  X(restartImpactEmitter, void(int32_t, const D3DXVECTOR3&, const D3DXVECTOR3&, uint8_t))          \
  X(damageNakModelHit, void(int32_t, float, float))                                                \
  X(addMissile, bool(const D3DXVECTOR3&, const ConfigNode*, const D3DXMATRIX&))                    \
  /* turret persons: the person pass's start-of-frame flags; the script functions (person, ...; */ \
  /* -1 for a person that is no turret): fire on, aim angles (pitch, yaw) set and read, aim at */  \
  /* a point, flamethrower on */                                                                   \
  X(clearTurretBeamFlags, void())                                                                  \
  X(turretSetFire, int(int32_t, int))                                                              \
  X(turretSetAimAngles, int(int32_t, float, float))                                                \
  X(turretGetAimAngles, int(int32_t, float*, float*))                                              \
  X(turretSetAim, int(int32_t, const D3DXVECTOR3&))                                                \
  X(turretFlameThrower, int(int32_t, bool))                                                        \
  /* seams (tests record them; the benchmark leaves the models out): a case drawn (slot, */        \
  /* first-person), a case's clink (set, point), a scripted shot's flash drawn (model, world), */  \
  /* a shot traced against the persons (start, unit direction, end, shooter / hit point, */        \
  /* material, normal, collider; the person or -1), an impact sound (set, material, point) */      \
  X(drawCasing, void(size_t, bool))                                                                \
  X(casingClink, void(int, const D3DXVECTOR3&))                                                    \
  X(drawShotFlash, void(int32_t, const D3DXMATRIX&))                                               \
  X(tracePersonShot, int32_t(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&, int32_t, D3DXVECTOR3*, uint8_t*, D3DXVECTOR3*, int32_t*)) \
  X(impactSound, void(int32_t, int32_t, const D3DXVECTOR3&))                                       \
  /* a bank sound loaded (file, minimum and maximum distance, looping, shared; -1: not loaded) */  \
  X(loadBankSound, int32_t(const char*, float, float, bool, bool))

// menus: kavel_interface (Interface/): the front-end menus and the HUDs; hints and dialog lines to come.
#define KAVEL_MENUS_SERVICES(X)                                                                    \
  X(freeMapScreenTextures, void())                                                                 \
  X(clearTextEntry, void())                                                                        \
  X(textEntryChar, bool(uint8_t))                /* true when a lobby field took it */             \
  X(closeMenuSubPage, bool())                    /* true when a sub-page was open */               \
  X(menuEscape, void(int))                       /* what Esc does on a menu page */                \
  /* the built-in toggles of actions 31, 32, 33 and 42; the lobby text fields; the menu keys */    \
  /* of the window procedure */                                                                    \
  X(toggleObjectives, void())                                                                      \
  X(nextObjective, void())                                                                         \
  X(previousObjective, void())                                                                     \
  X(toggleMapScreen, void())                                                                       \
  /* the 2D interface, menus, crosshair, hints */                                                  \
  X(drawInterface2D, void())                                                                       \
  X(updateMenus, void())                                                                           \
  X(decodeMenuSheetsAhead, void())     /* the main menu's sheets decoded on workers, at the start */ \
  /* the crosshair in play; true: the deferred frame's (its centre crosshair whatever the hero's */ \
  /* state, the active cursor left as it is) */                                                    \
  X(drawCrosshair, void(bool))                                                                     \
  /* the scope's sight while zoomed or at a camera node, the gas mask (804) and the scan (800) */   \
  X(drawScreenOverlays, void())                                                                    \
  X(showHintText, void(int))                     /* line id of "txt/system.txt" */                 \
  /* dialog lines: one played, and how long the shown line stays (seconds) */                      \
  X(playDialogLine, void(int))                                                                     \
  X(setDialogLineDisplayTime, void(float))                                                         \
  X(drawImageText, void(const char*, float, float, float, float, uint32_t)) /* x, y, scale x, y */ \
  /* a hit on the main hero: the hitting person (-1 none; the hero's own index: self-damage) */    \
  /* and the source point (null: the person's position) */                                        \
  X(showDamageDirection, void(int32_t, const D3DXVECTOR3*))                                        \
  /* the end of a benchmark run (a level trigger) starts the credits */                            \
  X(showCredits, void())                                                                           \
  /* the bars HUD's centre-screen message (an interactive object's hint) */                        \
  X(showHudMessage, void(const std::wstring&))                                                     \
  /* the help area: a line of the level help texts (the pick-up that finds the hero full) */       \
  X(showLevelHelp, void(int))                                                                      \
  /* the frame's 2D pass: the map screen (instead of drawInterface2D while it is open), the */      \
  /* subtitle and help lines, the damage-direction flashes and the red splat after the post pass */ \
  X(drawMapScreen, void())                                                                         \
  X(drawSubtitles, void())                                                                         \
  X(drawDamageDirection, void())                                                                   \
  X(drawDamageOverlay, void())                                                                     \
  /* the player's entity was damaged: the splat starts */                                          \
  X(startDamageSplat, void())                                                                      \
  /* the triggers' full-screen pages (kind 1-4, on/off), whether a trigger's dialog line still */   \
  /* plays, and the stop of a trigger's line */                                                    \
  X(fullScreenLayout, void(int, int))                                                              \
  X(fullScreenLayoutShown, bool())               /* the frame draws the mouse cursor over it */    \
  X(dialogLinePlaying, bool())                                                                     \
  X(stopDialogLine, void())                                                                        \
  /* an item picked up: its name in the next free help line */                                     \
  X(showPickUpText, void(const std::u16string&))                                                   \
  /* game mode 3's low-health step (the hero state's update: frame time) and its HUD deleted */    \
  /* with the hero state */                                                                        \
  X(quillornLowHealth, void(float))                                                                \
  X(deleteQuillornHud, void())                                                                     \
  /* the level load makes the mode's HUD before its first draw */                                  \
  X(prepareGameHud, void())                                                                        \
  /* game mode 2's help panel in the hero state's file: written; read after the ability set */     \
  X(saveHelpPanel, void(std::ostream&))                                                            \
  X(loadHelpPanel, void(std::istream&))                                                            \
  /* the level release: the HUDs of the running game mode go */                                    \
  X(releaseHuds, void())                                                                           \
  /* the scripts' "setHelpString" (a line of "txt/dialogs.txt") and "setQuillornHudVisivle" */      \
  X(setHelpString, void(int32_t))                                                                  \
  X(setQuillornHudVisible, void(int32_t))

// handheld: kavel_corvath (Corvath/): the handheld computer's code locks, dialogs and notebook.
#define KAVEL_HANDHELD_SERVICES(X)                                                                 \
  /* a door's code lock from its settings file; a robot's from the two mini-game times and */      \
  /* its code (null: none made) */                                                                 \
  X(makeCodeLock, CodeLock*(const std::string&))                                                   \
  X(makeRobotLock, CodeLock*(float, float, uint32_t))                                              \
  /* game mode 4's notebook: made with the level, run each frame, released with the level */       \
  X(createNotepad, void())                                                                         \
  X(updateNotepad, void(float))                                                                    \
  X(releaseNotepad, void())                                                                        \
  /* the dialogs: run by the game's draw pass, released with the level; one is running */          \
  X(updateDialogs, void(float))                                                                    \
  X(releaseDialogs, void())                                                                        \
  X(mainHeroInDialog, bool())                                                                      \
  /* the robot-tank command screen (null: none made; a frozen robot then waits without one) */     \
  X(makeRoboTankScreen, CRobotInterface*())                                                       \
  /* the hero's handheld device ("activateCorvath"; a saved device read into a new one) */        \
  X(makeHandheldDevice, HandheldDevice*())

// scriptInterface: kavel_script_interface (ScriptInterface/): the level's 2D script interface.
#define KAVEL_SCRIPT_INTERFACE_SERVICES(X)                                                         \
  /* the level's manager: made by Game::Init after the script factory, deleted by Game::Release */ \
  X(createScriptInterface, ScripInterfaceManager*())                                               \
  X(releaseScriptInterface, void(ScripInterfaceManager*))                                          \
  /* its file of a saved game (".sisav"): write, read */                                           \
  X(saveScriptInterface, bool(std::ostream&))                                                      \
  X(loadScriptInterface, bool(std::istream&))                                                      \
  /* a line of "txt/system.txt" queued for this frame's interface pass (line id, x, y in */        \
  /* back-buffer pixels, colour, alpha reference) */                                               \
  X(queueInterfaceText, void(int, float, float, uint32_t, uint32_t))

// network: kavel_multiplayer (Network/Session/): the multiplayer session.
#define KAVEL_NETWORK_SERVICES(X)                                                                  \
  /* the session's frame (the main loop, while g_Game.multiplayer is set) */                       \
  X(multiplayerUpdate, void(float))                                                                \
  /* the multiplayer control lock; a multiplayer game runs */                                      \
  X(multiplayerControlLocked, bool())                                                              \
  X(multiplayerRunning, bool())                                                                    \
  /* the level loader's last step while a session exists */                                        \
  X(multiplayerLoadLevel, void())                                                                  \
  /* deletes a session the game gives up (Game::DestroyMultyplayer) */                             \
  X(destroyMultiplayer, void(CMultyplayer*))                                                       \
  /* the session's state (-1: no session); Esc opened the menu during a session; the */            \
  /* player's skin number (the script function getMultyPlayerSkinNum) */                          \
  X(multiplayerState, int())                                                                       \
  X(multiplayerMenuOpened, void())                                                                 \
  X(multiplayerSkinNumber, int())                                                                  \
  /* remote control of the hero's person (the view holds its camera then) */                       \
  X(heroRemoteControl, bool())                                                                     \
  /* the damage brains' messages of a person's networked entity: damage parts (armour, */          \
  /* hit points, stamina, negated), a kinetic push (direction x impulse), suffocation begun */     \
  /* (true) or cancelled (false) with the local player's side of it */                             \
  X(mpSendDamage, void(int32_t, float, float, float))                                              \
  X(mpSendKineticDamage, void(int32_t, const D3DXVECTOR3&))                                        \
  X(mpAsphyxiate, void(int32_t, bool))                                                            \
  /* the local player chokes someone or is choked: it chooses no weapon meanwhile */               \
  X(mpWeaponChoiceBlocked, bool())                                                                 \
  /* the life state of a person's networked player (-1: none; the hero's is the local */          \
  /* player's); the local player reloaded (its reload flag goes with the next report) */         \
  X(mpAvatarState, int(int32_t))                                                                   \
  X(mpReloaded, void())                                                                            \
  /* the hero's rocket (position, direction, speed, damage, owner person, kind) goes to the */    \
  /* other players: the shooter's network number for the projectile (-1: not sent); the */       \
  /* explosion of a shot of that network number at a point */                                      \
  X(mpHeroProjectile, int32_t(const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, int32_t, uint8_t)) \
  X(mpProjectileExplosion, void(int32_t, const D3DXVECTOR3&))                                      \
  /* the front end's multiplayer screens: the lobby of menu page 4 drawn and run, its */          \
  /* textures and item rectangles loaded with the menu atlases, and released with them */          \
  X(drawMultiplayerLobby, void())                                                                  \
  X(initMultiplayerMenu, void())                                                                   \
  X(deleteNetMenu, void())

// mapBuild: kavel_mapbuild (MapBuild/): the level-building tools.
#define KAVEL_MAP_BUILD_SERVICES(X)                                                                \
  X(mapBuildWorker, void())                      /* tool workers */                                \
  X(batchBuildWorker, void())                                                                      \
  X(textureTool, int(const std::string&))        /* 0: converted (or no file chosen) */            \
  X(anmTool, bool(const std::string&))           /* true: compacted (or no file chosen) */

// app: the application (App/: kavel_app and kavel_game): input, the console, the configuration, dialogs and the one-time scene start.
#define KAVEL_APP_SERVICES(X)                                                                      \
  /* the options dialog after the display is made (false: the player quit) */                      \
  X(optionsDialog, bool(HWND))                                                                     \
  X(initInput, bool())                           /* keyboard and mouse */                          \
  X(releaseInput, void())                                                                          \
  X(oneTimeSceneInit, bool(const std::string&))                                                    \
  /* the configuration file; the argument is stored as "options dialog shown" */                   \
  X(saveConfig, void(uint8_t))                                                                     \
  /* the renderer's available texture memory (the device's when unset) */                          \
  X(availableTextureMemory, uint32_t())                                                            \
  /* the level loader's file dialog of mode 1 (the chosen path; false when cancelled; unset, */    \
  /* the first level file of "levels" by name answers) */                                          \
  /* input for the frame renderer: the frame's device read and actions; mouse dx, dy, wheel, */    \
  /* right button; a scan code held */                                                             \
  X(pollInput, void())                                                                             \
  X(flushInput, void())                          /* what the devices buffered is dropped */        \
  X(actionDown, bool(int))                                                                         \
  X(actionPressed, bool(int))                                                                      \
  X(mouseInput, void(int32_t*, int32_t*, int32_t*, uint8_t*))                                      \
  /* the frame's mouse device state: movement x, y, wheel and the held bytes of buttons 1-3 */     \
  X(mouseDeviceState, void(int32_t*, uint8_t*))                                                    \
  X(keyDown, bool(int))                                                                            \
  /* the map build's settings: its dialog, or the saved settings without a display */              \
  X(mapBuildSetup, void())                                                                         \
  /* the texture tool's output format: its dialog (DXT1 without a display) */                      \
  X(textureToolSetup, void())                                                                      \
  /* the radiosity pass's ambient preset: its name and top and bottom colours (false: none) */     \
  X(radiosityPreset, bool(std::string*, uint32_t*, uint32_t*))

// The groups: G(member of g_App, its struct, the list of its entries).
#define KAVEL_SERVICE_GROUPS(G)                                                                    \
  G(render, RenderServices, KAVEL_RENDER_SERVICES)                                                 \
  G(sound, SoundServices, KAVEL_SOUND_SERVICES)                                                    \
  G(effects, EffectServices, KAVEL_EFFECTS_SERVICES)                                               \
  G(level, LevelServices, KAVEL_LEVEL_SERVICES)                                                    \
  G(persons, PersonServices, KAVEL_PERSONS_SERVICES)                                               \
  G(personsWorld, PersonsWorldServices, KAVEL_PERSONS_WORLD_SERVICES)                              \
  G(physics, PhysicsServices, KAVEL_PHYSICS_SERVICES)                                              \
  G(physicsLevel, PhysicsLevelServices, KAVEL_PHYSICS_LEVEL_SERVICES)                              \
  G(ragdoll, RagdollServices, KAVEL_RAGDOLL_SERVICES)                                              \
  G(vehicles, VehicleServices, KAVEL_VEHICLES_SERVICES)                                            \
  G(control, ControlServices, KAVEL_CONTROL_SERVICES)                                              \
  G(script, ScriptServices, KAVEL_SCRIPT_SERVICES)                                                 \
  G(hero, HeroServices, KAVEL_HERO_SERVICES)                                                       \
  G(personControl, PersonControlServices, KAVEL_PERSON_CONTROL_SERVICES)                           \
  G(saves, SaveServices, KAVEL_SAVES_SERVICES)                                                     \
  G(entity, EntityServices, KAVEL_ENTITY_SERVICES)                                                 \
  G(tools, ToolServices, KAVEL_TOOLS_SERVICES)                                                     \
  G(combat, CombatServices, KAVEL_COMBAT_SERVICES)                                                 \
  G(menus, MenuServices, KAVEL_MENUS_SERVICES)                                                     \
  G(scriptInterface, ScriptInterfaceServices, KAVEL_SCRIPT_INTERFACE_SERVICES)                     \
  G(handheld, HandheldServices, KAVEL_HANDHELD_SERVICES)                                           \
  G(network, NetworkServices, KAVEL_NETWORK_SERVICES)                                              \
  G(mapBuild, MapBuildServices, KAVEL_MAP_BUILD_SERVICES)                                          \
  G(app, ApplicationServices, KAVEL_APP_SERVICES)

#define KAVEL_DECLARE_SERVICE(name, ...) std::function<__VA_ARGS__> name;
#define KAVEL_DECLARE_SERVICE_GROUP(member, Struct, LIST)                                          \
  struct Struct {                                                                                  \
    LIST(KAVEL_DECLARE_SERVICE)                                                                    \
  };
KAVEL_SERVICE_GROUPS(KAVEL_DECLARE_SERVICE_GROUP)
#undef KAVEL_DECLARE_SERVICE_GROUP
#undef KAVEL_DECLARE_SERVICE

struct AppServices {
#define KAVEL_DECLARE_GROUP_MEMBER(member, Struct, LIST) Struct member;
  KAVEL_SERVICE_GROUPS(KAVEL_DECLARE_GROUP_MEMBER)
#undef KAVEL_DECLARE_GROUP_MEMBER
};
extern AppServices g_App;

// The name of an entry of g_App ("group.entry"), or an empty string for a
// function that is not one.
std::string ServiceName(const void* entry);

// Records an entry set a second time (its provider is kept).
void NoteServiceSetTwice(const void* entry);

// Sets an entry of the table. Each entry has one provider: setting an entry that
// is already set keeps the first and is recorded as a wiring error, which fails
// start-up (CheckServiceWiring). Tests install their own entries through the
// scoped helpers of tests/ScopedServices.h.
template <class F, class G>
void SetService(F& entry, G fn) {
  if (entry) {
    NoteServiceSetTwice(&entry);
    return;
  }
  entry = std::move(fn);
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

// The entries set more than once since start ("group.entry", in the order the
// second setting happened); the helpers of tests/ScopedServices.h save and
// restore it with the table.
std::vector<std::string>& ServicesSetTwice();

// Writes "Set twice: group.entry, ..." to the start-up log and returns false
// when an entry was set more than once; true when the wiring is sound.
bool CheckServiceWiring();

// The names of the entries that are not set ("group.entry"), in table order.
std::vector<std::string> UnsetServices(const AppServices& services = g_App);

// The start-up line of the unset entries, group by group ("Not wired:
// entity{entityStep, deliverEvents}; combat{...}"), or an empty string when
// every entry is set.
std::string UnsetServicesLine(const AppServices& services = g_App);

// Writes UnsetServicesLine to the start-up log, or nothing when every entry is
// set.
void LogUnsetServices();
