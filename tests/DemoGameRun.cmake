# Shared steps of the scripts that run the game on the demo level (included by
# tests/level/DemoLevelRun.cmake, DemoBodiesRun.cmake and
# tests/entity/DemoEntityRun.cmake; each is run as
# cmake -DGAME=<game folder> -DRUN=<scratch folder> -P <script>).

# Runs "kavel -loadlevel -frames FRAMES -nodialog" headless in a fresh copy of
# the game folder (the game writes its logs into its own folder) and fails
# unless it exits 0. Without a level file after `timeout` the game takes the
# first level file by name, the player's "levels/demo.txt"; the checks that
# need the scripted turns of "scripts/demo/checks.script" name
# "levels/demo_checks.txt" (the same map with the checks' scene).
function(run_demo_game frames timeout)
  file(REMOVE_RECURSE ${RUN})
  file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                          ${RUN}/kavel -loadlevel ${ARGN} -frames ${frames} -nodialog
                  WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT ${timeout})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kavel -loadlevel ${ARGN} -frames ${frames} -nodialog exited with ${rc}\n${out}\n${err}")
  endif()
  set(DEMO_OUTPUT "${out}" PARENT_SCOPE)  # the run's standard output
endfunction()

# Fails when the start-up log's "Not wired" line names one of the entries
# given after `log` (the pieces that are built run in the game).
function(require_wired log)
  string(REGEX MATCH "Not wired:[^\n]*" unwired "${log}")
  foreach(entry ${ARGN})
    if(unwired MATCHES "[{ ]${entry}[,}]")
      message(FATAL_ERROR "\"${entry}\" is not wired: ${unwired}")
    endif()
  endforeach()
endfunction()

# Fails when the HTML log has an animation row: the soldiers play their
# mapping's clips, so no clip lacks its descriptor, fails to start or is
# replaced by another ("( id | file )" and "( id | id )" rows).
function(require_no_animation_row html)
  if(html MATCHES "\\( -?[0-9]+ \\| (persons/[^ ]*|-?[0-9]+) \\)")
    message(FATAL_ERROR "the HTML log has an animation row: ${CMAKE_MATCH_0}")
  endif()
endfunction()

# Fails unless `text` holds the rows given after it, in that order.
function(require_rows_in_order text)
  set(rest "${text}")
  foreach(line ${ARGN})
    string(FIND "${rest}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the log lacks \"${line}\" (in order)")
    endif()
    string(LENGTH "${line}" n)
    math(EXPR at "${at} + ${n}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endforeach()
endfunction()
