# The demo level's hero state: the game makes it with the level, the checks'
# script (levels/demo_checks.txt) makes the hero the mutant hero with his four
# abilities, and the hero group's entries are set; with the sound on, neither
# the player's level nor the checks' level names a sound the game folder lacks.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoHeroRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(60 100 levels/demo_checks.txt)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
require_rows_in_order("${html}" "Creating HeroStateAbilities" "activateMutant" "Creating MutantAbilities"
                      "activateMutant End")
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" heroViewLimits heroStateOrientation killedCameraPose releaseKilledCamera enterVehicleView
              leaveVehicleView dontLeaveVehicle saveHeroState loadHeroState createHeroState drawHeroState
              releaseHeroState heroMoveHook heroHitHook heroControllerActive)

# With the sound on (the demo's default settings keep it off) the game loads
# every sound the level names: a copy of the game folder whose configuration
# has the sound on runs LEVEL for FRAMES frames, and its HTML log (in `html`)
# has no "Sound file not found" row.
function(run_with_sound_on level frames)
  set(RUN ${RUN}_sound)
  file(REMOVE_RECURSE ${RUN})
  file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE)
  execute_process(COMMAND ${SETSOUND} WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kavel_setsoundon failed (${rc}): ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                          ${RUN}/kavel -loadlevel ${level} -frames ${frames} -nodialog
                  WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kavel -loadlevel ${level} -frames ${frames} -nodialog with the sound on exited with ${rc}\n${out}\n${err}")
  endif()
  file(READ ${RUN}/scripts/scripts.html log)
  string(REPLACE "&nbsp;" " " log "${log}")
  string(REGEX MATCHALL "Sound file not found[^<]*" missing "${log}")
  if(missing)
    list(REMOVE_DUPLICATES missing)
    string(REPLACE ";" "\n" missing "${missing}")
    message(FATAL_ERROR "${level} names sounds the game folder lacks:\n${missing}")
  endif()
  file(REMOVE_RECURSE ${RUN})
  set(html "${log}" PARENT_SCOPE)
endfunction()

# The player's level: its persons, weapons, steps, impacts, water and menus.
run_with_sound_on(levels/demo.txt 150)
# The checks' script switches the night vision on and off: its three voices
# play from the clips the game folder holds (a row is written only for a clip
# that was read).
run_with_sound_on(levels/demo_checks.txt 60)
set(voices "SOUNDS/PERSONS/VOICES_HERO/Tavek/specAbility/X-Eye")
require_rows_in_order("${html}" "Ability voice [${voices}/start.wav]" "Ability voice loop [${voices}/process.wav]"
                      "Ability voice [${voices}/end.wav]")
