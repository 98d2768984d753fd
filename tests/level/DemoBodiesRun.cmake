# The demo level's bodies run in the game: "-loadlevel -frames 200 -nodialog"
# exits 0, the door's script counts at least four dynamic bodies (the two
# stacked crates, the breakable crate and the door) and one static one (the
# static crate), the push zone round the breakable crate fires once, and the
# bodies' services are wired.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoBodiesRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(200 100)
file(READ ${RUN}/scripts/scripts.html html)
string(REGEX MATCH "demo bodies dynamic \\[([0-9]+)\\] static \\[([0-9]+)\\]" line "${html}")
if(NOT line)
  message(FATAL_ERROR "the door's script did not count the bodies")
endif()
if(CMAKE_MATCH_1 LESS 4 OR CMAKE_MATCH_2 LESS 1)
  message(FATAL_ERROR "too few bodies: ${line}")
endif()
# The blast-push zone round the breakable crate fires once.
string(REGEX MATCHALL "Zone \\[[0-9]+\\] kind \\[1\\] fired" fired "${html}")
list(LENGTH fired fired_count)
if(NOT fired_count EQUAL 1)
  message(FATAL_ERROR "the demo push zone fired ${fired_count} times, not once")
endif()
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" nakModelPhysicsLocked nakModelSyncFromBody updateNakModels spawnCrackPieces
              deleteBody bodyHitsController pusherTrigger bodyActorContact
              updateBoneDrivenShapes physicsDebugDraw)
# The demo mine's trip beam runs into the yard's wall: the beam pass logs the
# crossing once.
string(REGEX MATCHALL "Placed model \\[[0-9]+\\] beam crossed, action \\[0\\]" crossed "${html}")
list(LENGTH crossed crossed_count)
if(NOT crossed_count EQUAL 1)
  message(FATAL_ERROR "the demo mine's beam was logged ${crossed_count} times, not once")
endif()
# The yard's trigger (flag 100) sends the path instance round its loop and
# switches the yard's vent (level emitter 1) off, then on again half a second
# later (restart, then a percent draw of 100); the instance's first leg leaves
# its start point.
foreach(row "action \\[52\\] A \\[[0-9]+\\] B \\[[0-9]+\\]" "action \\[9\\] A \\[1\\] B \\[0\\]"
            "action \\[9\\] A \\[1\\] B \\[1\\]" "action \\[13\\] A \\[1\\] B \\[100\\]"
            "Placed model \\[[0-9]+\\] moves on its path from point \\[[0-9]+\\] to point \\[[0-9]+\\]")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the yard row \"${row}\"")
  endif()
endforeach()
