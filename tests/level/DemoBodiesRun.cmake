# The demo level's bodies run in the game: "-loadlevel -frames 200 -nodialog"
# exits 0, the door's script counts at least four dynamic bodies (the two
# stacked crates, the breakable crate and the door) and one static one (the
# static crate), and the bodies' services are wired.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoBodiesRun.cmake
file(REMOVE_RECURSE ${RUN})
file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                        ${RUN}/kavel -loadlevel -frames 200 -nodialog
                WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 100)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel -loadlevel -frames 200 -nodialog exited with ${rc}\n${out}\n${err}")
endif()
file(READ ${RUN}/scripts/scripts.html html)
string(REGEX MATCH "demo bodies dynamic \\[([0-9]+)\\] static \\[([0-9]+)\\]" line "${html}")
if(NOT line)
  message(FATAL_ERROR "the door's script did not count the bodies")
endif()
if(CMAKE_MATCH_1 LESS 4 OR CMAKE_MATCH_2 LESS 1)
  message(FATAL_ERROR "too few bodies: ${line}")
endif()
file(READ ${RUN}/startup_log.txt log)
string(REGEX MATCH "Not wired:[^\n]*" unwired "${log}")
foreach(entry nakModelPhysicsLocked nakModelSyncFromBody updateNakModels spawnCrackPieces deleteBody
              bodyHitsController pusherTrigger bodyActorContact markJointedLevelObjects
              createLevelDynamicBodies createLevelJoints updateBoneDrivenShapes physicsDebugDraw)
  if(unwired MATCHES "[{ ]${entry}[,}]")
    message(FATAL_ERROR "\"${entry}\" is not wired: ${unwired}")
  endif()
endforeach()
