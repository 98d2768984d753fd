# The level world's script functions in a game run: "-loadlevel
# levels/demo_checks.txt -frames 120 -nodialog" exits 0, the checks' script finds every name of the world functions
# registered, the breakable crate's health set to 0 reads back dead, and a ray
# cast down from above room A's floor hits, a view held at the first way point
# puts the camera's eye there; the entries behind the person and
# main-hero functions are wired.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoWorldScriptsRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(120 150 levels/demo_checks.txt)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
foreach(row "demo api missing \\[0\\]" "demo world dead \\[1\\] ray \\[1\\]"
            "demo camera node held \\[1\\] eye at node \\[1\\]")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the row \"${row}\"")
  endif()
endforeach()
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" setEntityParamByIndex heroControllerPosition toolMagazineSize addHeroKnock menuEscapeBarred)
file(REMOVE_RECURSE ${RUN})
