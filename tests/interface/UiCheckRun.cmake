# kavel_uicheck in a copy of the game folder; the frames it keeps stay in
# RUN/uicheck for a look afterwards.
# Run as: cmake -DCHECK=<kavel_uicheck> -DGAME=<game folder> -DRUN=<scratch folder> -DMODE=<mode>
#         -P UiCheckRun.cmake
file(REMOVE_RECURSE ${RUN})
file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE)
execute_process(COMMAND ${CHECK} ${RUN} ${MODE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel_uicheck ${MODE} exited with ${rc}")
endif()
