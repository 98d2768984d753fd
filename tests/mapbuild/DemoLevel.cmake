# The demo level in the game folder: the build left the compiled level and
# the level files there; compiling it again with the game gives the same map;
# the batch pass reads it. The runs happen in a copy of the game folder (the
# game writes its logs into its own folder, and other tests run it there).
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoLevel.cmake
foreach(f maps/demo/demo.map maps/demo/demo.mapnak levels/demo.txt levels/benchmark/benchmark1.txt)
  if(NOT EXISTS ${GAME}/${f})
    message(FATAL_ERROR "the build did not leave ${f} in the game folder")
  endif()
endforeach()
file(READ ${GAME}/levels/demo.txt level)
if(NOT level MATCHES "MAPD \"maps/demo/demo.map\"")
  message(FATAL_ERROR "levels/demo.txt does not name the demo map: ${level}")
endif()

file(REMOVE_RECURSE ${RUN})
file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE)
file(REMOVE ${RUN}/maps/demo/demo.map)
set(KAVEL ${RUN}/kavel)

file(SHA256 ${GAME}/maps/demo/demo.map before)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                        ${KAVEL} -mapbuild maps/demo/demo.ase
                WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel -mapbuild exited with ${rc}\n${out}\n${err}")
endif()
file(SHA256 ${RUN}/maps/demo/demo.map after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "compiling the demo scene again changed maps/demo/demo.map")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null ${KAVEL} -batchbuild
                WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel -batchbuild exited with ${rc}\n${out}\n${err}")
endif()
if(NOT out MATCHES "Map: maps/demo/(demo|sky)\\.map")
  message(FATAL_ERROR "kavel -batchbuild did not show the demo map:\n${out}")
endif()

# A scene that cannot be read fails the run.
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                        ${KAVEL} -mapbuild maps/demo/no_such_scene.ase
                WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "kavel -mapbuild of a missing scene exited with ${rc}, not 1")
endif()
file(REMOVE_RECURSE ${RUN})
