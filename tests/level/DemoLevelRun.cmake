# The game loads the demo level headless: "-loadlevel -nodialog" takes the first
# level file by name (levels/demo.txt), loads its map and its scene with the
# hero's rifle person as the hero, runs 60 frames and exits 0. The run happens in a
# copy of the game folder (the game writes its logs into its own folder).
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoLevelRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(60 100)
file(READ ${RUN}/startup_log.txt log)
set(rest "${log}")
foreach(line "LoadLevel Start" "Load Map Start" "Load Map End" "Load Scene Start" "Load Scene End"
             "DeleteLoading Ok" "InitPhisic End" "MainHero_Controller.Init Ok" "LoadLevel End")
  string(FIND "${rest}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the start-up log lacks \"${line}\" (in order):\n${log}")
  endif()
  string(SUBSTRING "${rest}" ${at} -1 rest)
endforeach()
if(log MATCHES "CreateMdlTexture failed\ntextures/levels/l10_00.dds")
  message(FATAL_ERROR "the loading screen picture did not load")
endif()
# The level's pieces that are built run in the game: their services are set.
require_wired("${log}" heroViewState availableTextureMemory
              animateLevelLights warmUpModel drawModelCasters moveWithCollision
              heroInClimbZone heroInWater afterMainView
              personFrameEvents updateTriggers fireTrigger triggerSkip
              advanceGameTime
              groupTruceActive)
# The segment traces, the decals and the water run in the game, and the pool's
# water zone becomes the level's one water surface.
require_wired("${log}" traceRayVsDynamicObjects findPersOnSegment traceWorld
              renderDecals renderWaterInScene renderWater
              updateWaterEnvMaps initLevelEffects releaseLevelEffects)
# The HUDs, the help panel and the bars HUD's message.
require_wired("${log}" showHudMessage setHelpString saveHelpPanel loadHelpPanel releaseHuds
              quillornLowHealth deleteQuillornHud setQuillornHudVisible setHeroLightLevel)
# The hero's person, its controller and the spawners.
require_wired("${log}" updateControlledPersons heroMoverPosition placeMainHero personCameraBone
              syncFreeCamera spawnedPersonDied zoomOutMainHero createPersonRagdoll)
# The effects' drawing and the scene's effect records are wired.
require_wired("${log}" renderParticles setupProjectors setupStreaks
              renderFlameSources updateStreakSources
              loadPersonEmitters drawTracerSourceModel)
# The hero's weapons, the placed tools and the timed tool effects.
require_wired("${log}" applyWeaponList gatherAmmoToCurrentWeapon selectFirstWeapon addPersonTool
              startToolEffect reloadPersWeapon setupPlacedTools drawPlacedTools
              updateToolEffects findPersToolSlot dropPersTool setPlacedToolActor clearPlacedToolActor
              pickUpNearbyTools)
# The combat's frame steps, the hit particles and burning.
require_wired("${log}" updateCombat updateImpactModels cullHitParticles
              resetLevelDynamicState stopPersWeaponEmitters damageNakModel explodeNakModel startNakModelFuse
              updateBurningPerson updateHitParticles endPersonBurning spawnBullet addExplosion)
# The screen effects: depth of field, greyscale view, MadWave, night vision,
# the glow-only models' pass.
require_wired("${log}" updateDofFocus renderDofDepthLevel renderDofDepthModel toggleSceneView
              renderNightVision renderModelGlowPass updateMadWaveEffect)
# The level's combat assets.
require_wired("${log}" loadCombatAssets)
# The scripts' weapon slots, ammunition and shots, the dropped items and the
# movers' slow time.
require_wired("${log}" startHeroWeaponChange
              placeTool toolBulletParams heroSlowTime heroFrameTime)
# Moving platforms carry the movers standing on them; a script's view held at
# a way point; the hero's shots with their auto fire.
require_wired("${log}" carryPersonMover scriptCameraNode startHeroAutoFire)
# The player behavior's held item and the frame's swimming weapon hook.
require_wired("${log}" playerSetHeldItem playerWeaponHook heroWeaponSlot)
file(READ ${RUN}/scripts/scripts.html html)
# The combat assets: every combat emitter and the map's surface materials (the
# demo runs with sound off, so its sound bank stays empty).
if(NOT html MATCHES "Combat assets: emitters \\[6/6\\] used materials \\[[1-9][0-9]*\\]")
  message(FATAL_ERROR "the HTML log lacks the combat assets row with every emitter and a used material")
endif()
# The demo barrel in the vehicle yard blows up once flag 100 is set: its own
# sparing blast and its kind's blast with 32 shrapnel bullets.
foreach(row "Trigger \\[2\\] start" "action \\[94\\] A \\[[0-9]+\\] B \\[0\\]"
            "Placed model \\[[0-9]+\\] explodes" "Placed model \\[[0-9]+\\] destroyed"
            "Explosion radius \\[120\\] damage \\[30\\] shrapnel \\[32\\]"
            "Explosion radius \\[450\\] damage \\[150\\] shrapnel \\[32\\]")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the blast row \"${row}\"")
  endif()
endforeach()
# Soldier_c's own emitter (slot 2 of its person file) loads with the scene,
# the radar the hero takes beside his start shows the persons around him, and
# room C's mannequin (drawn wherever the camera looks) has hit boxes built
# from its posed bones.
foreach(row "Person \\[[0-9]+\\] emitter \\[2\\]: emitters/soldier_smoke.emt \\[[0-9]+\\]"
            "Radar on: [0-9]+ persons shown" "Placed model \\[[0-9]+\\] hit boxes from its bones \\[[1-9][0-9]*\\]")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the row \"${row}\"")
  endif()
endforeach()
# The level's music plays (the demo's default settings have the music on).
if(NOT html MATCHES "Level music started \\[music/demo.ogg\\]")
  message(FATAL_ERROR "the level's music did not start")
endif()
# The demo game folder has every file its level loads: no error row at all
# (a missing mesh, texture or sound of a built piece is one).
string(REPLACE "&nbsp;" " " rows "${html}")
string(REGEX MATCHALL "bgcolor=\"#ff(aaaa|0000)\"><font face=\"verdana\" size=1>[^<]*" errors "${rows}")
if(errors)
  string(REPLACE ";" "\n" errors "${errors}")
  message(FATAL_ERROR "the demo run logged errors:\n${errors}")
endif()
if(NOT html MATCHES "Water surfaces \\[1\\]")
  message(FATAL_ERROR "the HTML log lacks the pool's water surface")
endif()
# The scene's projector is set up.
if(NOT html MATCHES "Projectors \\[1\\]")
  message(FATAL_ERROR "the HTML log lacks \"Projectors [1]\"")
endif()
# The demo's triggers: the entry trigger round the hero's start sets flag 100,
# opens portal 1, switches the level sound on and enables its script, which
# reports the flag; the flag starts trigger 1 by its conditions alone.
foreach(row "Trigger \\[0\\] start" "Trigger \\[0\\] step \\[0\\] action \\[22\\] A \\[100\\] B \\[1\\]"
            "action \\[23\\] A \\[1\\]" "action \\[10\\] A \\[0\\] B \\[1\\]" "action \\[118\\]" "action \\[37\\] A \\[1\\]"
            "Zone portal \\[1\\] open" "demo trigger script: flag 100 = 1" "Trigger \\[1\\] start")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the trigger row \"${row}\"")
  endif()
endforeach()
if(NOT html MATCHES "LOADLEVEL\\[demo.txt\\]")
  message(FATAL_ERROR "the HTML log lacks LOADLEVEL[demo.txt]")
endif()
# The hero is the rifle slot person persons/mhero_0000.per; it starts where
# the scene placed the demo person for the player's input, which leaves play.
if(NOT html MATCHES "Main hero ([0-9]+) starts at the place of person 0 \\[persons/demo.per\\]")
  message(FATAL_ERROR "the rifle person does not start at the demo person's place")
endif()
if(NOT html MATCHES "Main hero ${CMAKE_MATCH_1} \\[persons/mhero_0000.per\\]")
  message(FATAL_ERROR "the hero's rifle person is not the main hero")
endif()
if(NOT html MATCHES "Placed tools \\[13\\]")
  message(FATAL_ERROR "the HTML log lacks \"Placed tools [13]\" (three on the way to the crate, the two special subjects, the radar, the health kit, the yard's six power-ups)")
endif()
# The level's AI markers: three cover points (one in each of rooms A and B, and
# room B's sentry's own by the north wall), the routes "north" and "south" of
# three linked navigation posts each and the three doors. No interactive object:
# only game mode 4's player behaviour uses one (room A's lever stands in the
# lever's test level only).
foreach(row "SpecAIObjectsManager: 12 markers, 3 cover points, 6 navigation points, 3 doors, 0 interactive objects"
            "PatrolPath north: 3 points, 2 links" "PatrolPath south: 3 points, 2 links")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the marker row \"${row}\"")
  endif()
endforeach()
# The handheld computer makes the doors' and robots' code locks: room C's door
# has its lock from its settings file.
require_wired("${log}" makeCodeLock makeRobotLock updateDialogs releaseDialogs)
if(NOT html MATCHES "Code lock \\[scripts/objects/demo_lock.xml\\]: 3 digits, damage 10, alarm radius 500")
  message(FATAL_ERROR "the HTML log lacks the demo door's code lock row")
endif()
require_wired("${log}" createAiObjects updateAiObjects releaseAiObjects unhighlightDoors doorsWithin
              doorCanOpenToward highlightDoor openDoorToward detonateMineTrap saveAiObjects loadAiObjects)
# The demo spawner brings its three soldiers into room B.
if(NOT html MATCHES "Spawner \\[0\\] created \\[3\\] persons")
  message(FATAL_ERROR "the demo spawner did not create its three persons")
endif()
# The level's physics: the terrain of the compiled map in one part.
if(NOT html MATCHES "PhysX terrain actor created of \\[[1-9][0-9]*\\] triangles")
  message(FATAL_ERROR "the HTML log lacks the terrain actor")
endif()
if(NOT html MATCHES "PhysX terrain triangle mesh created of \\[1\\] parts")
  message(FATAL_ERROR "the HTML log lacks the terrain's one part")
endif()
# The hero stands on the level's floor: the player's mover is made at the
# hero's start with the level's physics and, after the frames, the player's
# entity is released with the level where the hero stood (it neither fell
# through the floor nor rose).
set(number "(-?[0-9]+)")
if(NOT html MATCHES "Mover of entity \\[[0-9]+\\] player started at \\(${number}, ${number}, ${number}\\)")
  message(FATAL_ERROR "the HTML log lacks the player's mover")
endif()
set(start_y ${CMAKE_MATCH_2})
if(NOT html MATCHES "Entity \\[[0-9]+\\] player released at \\(${number}\\.[0-9], ${number}\\.[0-9], ${number}\\.[0-9]\\)")
  message(FATAL_ERROR "the player's entity was not released with the level")
endif()
set(end_y ${CMAKE_MATCH_2})
math(EXPR drop "${start_y} - ${end_y}")
if(drop GREATER 5 OR drop LESS -5)
  message(FATAL_ERROR "the hero started at height ${start_y} and ended at ${end_y}")
endif()
# The player's level has no scripted turns: none of the checks' rows.
if(html MATCHES "demo (entity api|brain target|floater at|turret yaw|world dead|blast crate)")
  message(FATAL_ERROR "the player's level ran a check's turn: ${CMAKE_MATCH_0}")
endif()
file(REMOVE_RECURSE ${RUN})

# The checks' level (the same map and scene with the checks' script on room C's
# turret base) runs the scripted turns.
run_demo_game(60 100 levels/demo_checks.txt)
file(READ ${RUN}/scripts/scripts.html html)
if(NOT html MATCHES "LOADLEVEL\\[demo_checks.txt\\]")
  message(FATAL_ERROR "the HTML log lacks LOADLEVEL[demo_checks.txt]")
endif()
# The guard, its walk over, is drawn half seen through (its person opacity).
if(NOT html MATCHES "Person \\[[0-9]+\\] drawn at opacity \\[128\\]")
  message(FATAL_ERROR "the checks' guard was not drawn at the opacity its script set")
endif()
# The checks' script's entity functions: the player entity, soldier B's group and a nil entity.
if(NOT html MATCHES "demo entity api player \\[[0-9]+\\] guard_b group \\[2\\] behavior \\[[0-9]+\\] nil \\[-1\\]")
  message(FATAL_ERROR "the HTML log lacks the row \"demo entity api ...\"")
endif()
# The run script gives the hero his handheld and fills it; the device and the
# doors' handheld entries are wired.
if(NOT html MATCHES "demo handheld added \\[8/8\\] container \\[true\\] locked \\[true\\] unviewed \\[true\\]")
  message(FATAL_ERROR "the HTML log lacks the row \"demo handheld added [8/8] container [true] locked [true] unviewed [true]\"")
endif()
# And places the hint at the hero's start.
if(NOT html MATCHES "demo handheld hint made \\[answer false\\]")
  message(FATAL_ERROR "the HTML log lacks the row \"demo handheld hint made [answer false]\"")
endif()
foreach(entry makeHandheldDevice handheldInUse blockHandheldInput)
  if(html MATCHES "Not wired[^\n]*${entry}")
    message(FATAL_ERROR "the start-up \"Not wired\" line names ${entry}")
  endif()
endforeach()
# The checks' script gives the gun turret and the helicopter the hero as their target.
if(NOT html MATCHES "demo brain target given \\[2\\]")
  message(FATAL_ERROR "the HTML log lacks the row \"demo brain target given [2]\"")
endif()
# Two checks' script rows (turns 10 and 40) that must differ: exactly two rows
# match the pattern and they are not the same.
function(require_two_different_rows html pattern what)
  string(REGEX MATCHALL "${pattern}" rows "${html}")
  list(LENGTH rows count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "the HTML log has ${count} \"${what} ...\" rows, not 2")
  endif()
  list(GET rows 0 first)
  list(GET rows 1 second)
  if(first STREQUAL second)
    message(FATAL_ERROR "the two \"${what}\" rows are the same: ${first}")
  endif()
endfunction()
# The floating person of room A hovers: the two rows name different places.
require_two_different_rows("${html}" "demo floater at \\[[-0-9.e]+\\] \\[[-0-9.e]+\\] \\[[-0-9.e]+\\]"
                           "demo floater at")
# The beam turret of room C, aimed by the checks' script at two points: two
# different yaws; the turret entries are set.
require_two_different_rows("${html}" "demo turret yaw \\[[-0-9.e]+\\]" "demo turret yaw")
require_wired("${log}" clearTurretBeamFlags turretSetFire turretSetAimAngles turretGetAimAngles turretSetAim
              turretFlameThrower)
# The object behaviors the entity manager owns: missiles and placed-model turrets.
require_wired("${log}" createObjectBehaviors releaseObjectBehaviors updateObjectBehaviors notifyModelUpdated
              saveObjectBehaviors loadObjectBehaviors addMissile createTurretForNak)
# The demo's objective trigger (action 106) once the hero has entered.
if(NOT html MATCHES "Objective 1 added \\(1 in the list\\)")
  message(FATAL_ERROR "the HTML log lacks the demo objective's row")
endif()
# The hero's ability state the player's mover reads (its ram at flash speed).
require_wired("${log}" heroAbilityActive)
file(REMOVE_RECURSE ${RUN})
