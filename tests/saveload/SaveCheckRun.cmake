# kavel_savecheck in a copy of the game folder, so its saves and logs never
# change the folder other tests copy from while they run.
# Run as: cmake -DCHECK=<kavel_savecheck> -DGAME=<game folder> -DRUN=<scratch folder> -DN=<frames> -DM=<frames>
#         -P SaveCheckRun.cmake
file(REMOVE_RECURSE ${RUN})
file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE)
execute_process(COMMAND ${CHECK} ${RUN} ${N} ${M} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel_savecheck ${N} ${M} exited with ${rc}")
endif()
file(REMOVE_RECURSE ${RUN})
