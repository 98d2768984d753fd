# The demo level's ragdolls, rope and fluid in a game run: "-loadlevel
# levels/demo_checks.txt -frames 120 -nodialog" exits 0; the checks' script's test fluid is simulated with its 485
# particles and its rope is made; the persons' ragdolls are started from the
# demo figure's bones and ".rgd" settings; the ragdoll services are wired. The
# run happens in a copy of the game folder.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoRagdollRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
run_demo_game(120 150 levels/demo_checks.txt)
file(READ ${RUN}/scripts/scripts.html html)
string(REPLACE "&nbsp;" " " html "${html}")
foreach(row
    "SPH fluid of \\[485\\] particles simulated by the layer's own particle code"
    "Rope \\[0\\] of \\[10\\] segments made"
    "Ragdoll of person \\[[0-9]+\\] started: \\[11\\] bodies, \\[10\\] joints")
  if(NOT html MATCHES "${row}")
    message(FATAL_ERROR "the HTML log lacks the row \"${row}\"")
  endif()
endforeach()
file(READ ${RUN}/startup_log.txt log)
require_wired("${log}" delPlayer releasePersonRagdolls initPersonRagdolls applyRagdollHits
              ragdollBoneMatrix deleteRope bodyHitsRagdollPart updatePersonBonesFromRagdoll
              drivePersonRagdolls entityOfPerson)
file(REMOVE_RECURSE ${RUN})
