# The demo soldiers patrol: in "-loadlevel -frames 1200 -nodialog" each of them
# logs at least one arrival at a navigation point of its route (or, soldier A, a fight) ("CPatrolBehavior
# [i] reached navigation point ..."), ends at least 100 units (x-z) from where it
# was created or, soldier A (whose short route in the pillar's shadow starts
# where he stands), logs arrivals at both ends of its route, 155 units apart;
# and no animation row appears (a clip without its descriptor, refused or
# replaced); the hero's locked target is wired.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoWalkRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(1200 300)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
set(number "(-?[0-9]+)\\.[0-9]+")
foreach(soldier "2\\] soldier_a" "3\\] soldier_b")
  string(REGEX REPLACE "[^0-9].*" "" index "${soldier}")
  # Soldier A sees the hero at his start and fights him: after the hero's death
  # his dead screen opens the main menu and the world stands still, so soldier A
  # may not be back on its route before the run ends; a fight counts for it.
  if(NOT html MATCHES "CPatrolBehavior \\[${index}\\] reached navigation point [0-9]+ at \\(" AND
     NOT (index EQUAL 2 AND html MATCHES "Entity \\[2\\] soldier_a behavior CBattleBehavior"))
    message(FATAL_ERROR "entity ${index} logs no arrival at a navigation point")
  endif()
  foreach(what created released)
    if(NOT html MATCHES "Entity \\[${soldier} ${what} at \\(${number}, ${number}, ${number}\\)")
      message(FATAL_ERROR "the HTML log lacks the ${what} row of entity ${index}")
    endif()
    set(${what}_x ${CMAKE_MATCH_1})
    set(${what}_z ${CMAKE_MATCH_3})
  endforeach()
  math(EXPR dx "${released_x} - ${created_x}")
  math(EXPR dz "${released_z} - ${created_z}")
  math(EXPR squared "${dx} * ${dx} + ${dz} * ${dz}")
  if(squared LESS 10000 AND index EQUAL 2)
    # Both ends of soldier A's route, posts 0 and 2.
    if(NOT html MATCHES "CPatrolBehavior \\[2\\] reached navigation point 0 at \\(" OR
       NOT html MATCHES "CPatrolBehavior \\[2\\] reached navigation point 2 at \\(")
      message(FATAL_ERROR "soldier A ended within 100 units of its start (${dx}, ${dz}) and did not walk its route")
    endif()
  elseif(squared LESS 10000)
    message(FATAL_ERROR "entity ${index} ended within 100 units of its start (${dx}, ${dz})")
  endif()
endforeach()
require_no_animation_row("${html}")
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" heroLockedTarget)
