# The demo robot in a game run: "-loadlevel -frames 300 -nodialog" exits 0, the
# robot (persons/robot.xml, group 3) is made in room C and, its stamina below
# 0, waits frozen: exactly one row of its frozen behavior, since nobody gives
# it an order. The run happens in a copy of the game folder.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoSpecialUnitsRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(300 300)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
set(created "Entity \\[[0-9]+\\] robot created at \\(2250.0, 40.0, 150.0\\), group 3, [^\n]*description persons/robot.xml")
if(NOT html MATCHES "${created}")
  message(FATAL_ERROR "the HTML log lacks the row \"${created}\"")
endif()
string(REGEX MATCHALL "Entity \\[[0-9]+\\] robot behavior CRobotFrozenBehavior" frozen "${html}")
list(LENGTH frozen count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the robot's frozen behavior started ${count} times, not once")
endif()
