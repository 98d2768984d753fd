# The demo level's hero state: the game makes it with the level, the run
# script makes the hero the mutant hero with his four abilities, and the hero
# group's entries are set.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoHeroRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(60 100)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
require_rows_in_order("${html}" "Creating HeroStateAbilities" "activateMutant" "Creating MutantAbilities"
                      "activateMutant End")
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" heroViewLimits heroStateOrientation killedCameraPose releaseKilledCamera enterVehicleView
              leaveVehicleView dontLeaveVehicle saveHeroState loadHeroState createHeroState drawHeroState
              releaseHeroState heroMoveHook heroHitHook heroControllerActive)

# The run script switches the night vision on and off: with the sound on (the
# demo's default settings keep it off) its three voices play from the clips the
# game folder holds (a row is written only for a clip that was read).
set(RUN ${RUN}_sound)
file(REMOVE_RECURSE ${RUN})
file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE)
execute_process(COMMAND ${SETSOUND} WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel_setsoundon failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                        ${RUN}/kavel -loadlevel -frames 60 -nodialog
                WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel -loadlevel -frames 60 -nodialog with the sound on exited with ${rc}\n${out}\n${err}")
endif()
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
set(voices "SOUNDS/PERSONS/VOICES_HERO/Tavek/specAbility/X-Eye")
require_rows_in_order("${html}" "Ability voice [${voices}/start.wav]" "Ability voice loop [${voices}/process.wav]"
                      "Ability voice [${voices}/end.wav]")
