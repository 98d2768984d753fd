# The blast of the demo checks' script in a game run: "-loadlevel
# levels/demo_checks.txt -frames 300 -nodialog" exits 0; the rigid emitter factory is made and reads its
# descriptions; the "Grenade" explosion object beside the dynamic crate moves it
# and takes health from it; the entries of the explosion objects, shots and
# rigid emitters are wired.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoBlastRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(300 280 levels/demo_checks.txt)
file(READ ${RUN}/startup_log.txt startup)
require_wired("${startup}" createExplosion updateExplosions destroyExplosionManager launchProjectile
              launchPlasmaShot launchNeedleShot grenadeContact
              startRigidEmitter startMaterialEmitter deleteAllRigidParticles createRigidEmitters
              releaseRigidEmitters personGrenadeTool)
# The hero's view and the deferred frame's hero update; game mode 4's tools
# manager with its save pair and the hand hits' frame events.
require_wired("${startup}" torchOn switchControlledPerson updateWeaponRecoil
              updateMainHeroAltFrame updateToolsManager saveToolsManager loadToolsManager handHitFire
              handHitClear)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
foreach(row "Creating RigidEmittersFactory" "loadRigidEmittersInfo end")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the row \"${row}\"")
  endif()
endforeach()
string(REGEX MATCH "demo blast crate moved \\[([0-9.-]+)\\] health \\[([0-9.-]+)\\] start \\[([0-9.-]+)\\]" row "${html}")
if(NOT row)
  message(FATAL_ERROR "the HTML log lacks the row \"demo blast crate moved [D] health [H]\"")
endif()
set(moved ${CMAKE_MATCH_1})
set(health ${CMAKE_MATCH_2})
set(start ${CMAKE_MATCH_3})
if(NOT moved GREATER 1 OR NOT health LESS start)
  message(FATAL_ERROR "the blast did not move and hurt the crate: ${row}")
endif()
file(REMOVE_RECURSE ${RUN})
