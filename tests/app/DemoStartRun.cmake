# The demo game as a new player gets it, in a fresh copy of the game folder:
# its default settings ("saves/config_default.cfg", written by kavel_datagen)
# bind a key to every action the options list, the objectives panel (31) and
# the map screen (42) among them; and "kavel" started without arguments on a
# machine without a display (DISPLAY and WAYLAND_DISPLAY unset, no video
# driver named) shows the main menu for its 300 frames and ends with status 0
# within 120 s.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoStartRun.cmake
file(REMOVE_RECURSE ${RUN})
file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE
     PATTERN "config.cfg" EXCLUDE PATTERN "sshoots" EXCLUDE)

# The key table: 128 bytes at offset 182 of the record.
set(actions 0 1 2 3 4 5 6 7 8 15 16 17 18 19 20 21 22 23 24 25 26 27 31 34 36 42 44 49)
foreach(action ${actions})
  math(EXPR at "182 + ${action}")
  file(READ ${RUN}/saves/config_default.cfg key OFFSET ${at} LIMIT 1 HEX)
  if(key STREQUAL "" OR key STREQUAL "00")
    message(FATAL_ERROR "the demo's default settings bind no key to action ${action}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=SDL_VIDEODRIVER
                        ALSOFT_DRIVERS=null ${RUN}/kavel
                WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel without arguments and without a display exited with \"${rc}\"\n${out}\n${err}")
endif()
file(READ ${RUN}/startup_log.txt startup)
if(NOT startup MATCHES "App_OneTimeSceneInit Ok")
  message(FATAL_ERROR "the start did not get through its one-time set-up:\n${startup}")
endif()
