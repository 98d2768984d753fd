# The demo level's script emitter and poison zone in a game run: "-loadlevel
# levels/demo_checks.txt -frames 60 -nodialog" exits 0, the game manager made the
# emitter factory, the checks' script's "demo_pe" on the dynamic crate is on at its 20th turn and the
# zone's emitter "demo_gas0" spreads over radius 100 (141.4 in x), and the
# entries of both libraries are wired.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoEmittersRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(60 100 levels/demo_checks.txt)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
if(NOT html MATCHES "Creating ParticleEmittersFactory")
  message(FATAL_ERROR "the HTML log lacks \"Creating ParticleEmittersFactory\"")
endif()
string(REGEX MATCH "demo pe \\[([0-9]+)\\] size \\[([-0-9.e]+)\\] zone volume \\[([-0-9.e]+)\\]" row "${html}")
if(NOT row)
  message(FATAL_ERROR "the HTML log lacks the row \"demo pe [1] size [S] zone volume [X]\"")
endif()
set(active "${CMAKE_MATCH_1}")
set(volume "${CMAKE_MATCH_3}")
# 141.4 +- 0.5: from 140.9 up to 141.9.
if(NOT active EQUAL 1 OR NOT volume MATCHES "^(140\\.9|141\\.[0-8]|141\\.9$|141\\.90*$|141$)")
  message(FATAL_ERROR "expected an active emitter and a zone volume of 141.4 +- 0.5: ${row}")
endif()
file(READ ${RUN}/startup_log.txt startup)
require_wired("${startup}" createScriptEmitter bindScriptEmitter removeScriptEmitter scriptEmitterFlag
              scriptEmitterFloat scriptEmitterVector saveParticleEmitters loadParticleEmitters
              createParticleEmitters releaseParticleEmitters createDamageZone)
file(REMOVE_RECURSE ${RUN})
