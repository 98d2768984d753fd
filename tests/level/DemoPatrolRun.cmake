# The demo guard's patrol runs in the game: "-loadlevel -frames 600 -nodialog"
# exits 0, the guard's script logs where its person controller left it, within
# 20 of the last way point (450, 450), it is then drawn whole (no person of the
# player's level is seen through), and the person controllers are wired.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoPatrolRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(600 280)
file(READ ${RUN}/scripts/scripts.html html)
string(REGEX MATCH "demo patrol at \\[(-?[0-9]+)\\] \\[(-?[0-9]+)\\]" line "${html}")
if(NOT line)
  message(FATAL_ERROR "the guard's script did not report its patrol")
endif()
foreach(c ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  math(EXPR off "${c} - 450")
  if(off GREATER 20 OR off LESS -20)
    message(FATAL_ERROR "the guard stopped away from (450, 450): ${line}")
  endif()
endforeach()
# Arrived, the guard is drawn whole, as every person of the player's level is:
# none is seen through (the checks' level draws it half seen through).
if(html MATCHES "Person \\[[0-9]+\\] drawn at opacity \\[[0-9]+\\]")
  message(FATAL_ERROR "a person of the player's level is drawn seen through: ${CMAKE_MATCH_0}")
endif()
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" personControllerLookDir updatePersAim createPersonControllers releasePersonControllers
              setScriptVarGlobal scriptGodMode killPersonEntity)
# The load makes what the first frames would: the first 5 s of play make no
# HUD, no font, no texture (the script interface's, the handheld's and the
# robot screen's sprite sheets, the grenade tool's icon).
string(REGEX MATCH "First 5\\.0 s of play made at first use: [^\n]*" firstUse "${log}")
if(NOT firstUse)
  message(FATAL_ERROR "no row of what the first seconds of play made at first use")
endif()
if(firstUse MATCHES "HUD|font|texture")
  message(FATAL_ERROR "the first seconds of play made a HUD, a font or a texture: ${firstUse}")
endif()
if(html MATCHES "Made at first use in the first seconds of play: texture \\[(textures/Interface/demo_si|TEXTURES/corvath/)")
  message(FATAL_ERROR "a sprite sheet the level's scripts or the handheld use was made inside a frame")
endif()
