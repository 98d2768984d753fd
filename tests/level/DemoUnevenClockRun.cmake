# The demo's start, idle, for 20 s of game time twice: on the automated run's
# fixed clock ("-frames 600", frames of 1/30 s) and on the seeded uneven clock
# ("KAVEL_UNEVEN_CLOCK" set: the same 20 s cut into frames of 1/200 s to 1/5 s,
# with a 1 s stall right after the load and another halfway). Both runs end
# with status 0 and log the same rows; the crates beside the hero's start (the
# stacked pair, placed models 0 and 1, and the static one, 3) stand within 2
# units of where they were placed in both.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P DemoUnevenClockRun.cmake
set(runs "")
foreach(clock fixed uneven)
  set(dir ${RUN}/${clock})
  file(REMOVE_RECURSE ${dir})
  file(COPY ${GAME}/ DESTINATION ${dir} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE
       PATTERN "config.cfg" EXCLUDE PATTERN "sshoots" EXCLUDE)
  if(clock STREQUAL "uneven")
    set(env KAVEL_UNEVEN_CLOCK=20261216)
  else()
    set(env --unset=KAVEL_UNEVEN_CLOCK)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                          ${dir}/kavel -loadlevel levels/demo.txt -frames 600 -nodialog
                  WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the run on the ${clock} clock exited with ${rc}\n${out}\n${err}")
  endif()
  file(READ ${dir}/startup_log.txt startup)
  if(clock STREQUAL "uneven" AND NOT startup MATCHES "Uneven clock, seed 20261216")
    message(FATAL_ERROR "the uneven run did not play on the uneven clock:\n${startup}")
  endif()
  file(STRINGS ${dir}/scripts/scripts.html rows REGEX "(Person|Placed model) \\[[0-9]+\\] ends at ")
  set(names "")
  foreach(row ${rows})
    string(REGEX MATCH "(Person|Placed model) \\[[0-9]+\\]" name "${row}")
    list(APPEND names "${name}")
  endforeach()
  set(names_${clock} "${names}")
  # The crates beside the start, where the scene placed them.
  foreach(crate "0;300;32;300" "1;300;96;300" "3;250;32;420")
    list(GET crate 0 i)
    list(GET crate 1 x)
    list(GET crate 2 y)
    list(GET crate 3 z)
    set(found FALSE)
    foreach(row ${rows})
      if(row MATCHES "Placed model \\[${i}\\] ends at \\[([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\\]")
        set(found TRUE)
        set(at "${CMAKE_MATCH_1};${CMAKE_MATCH_2};${CMAKE_MATCH_3}")
        foreach(axis 1 2 3)
          list(GET crate ${axis} want)
          math(EXPR axis0 "${axis} - 1")
          list(GET at ${axis0} value)
          math(EXPR d "${want} * 100")
          # Hundredths: "299.97" is 29997.
          string(REPLACE "." "" got "${value}")
          math(EXPR off "${got} - ${d}")
          if(off GREATER 200 OR off LESS -200)
            message(FATAL_ERROR "on the ${clock} clock placed model ${i} ends at ${at}, not within 2 of ${x} ${y} ${z}")
          endif()
        endforeach()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "the ${clock} run logs no end row of placed model ${i}")
    endif()
  endforeach()
endforeach()
if(NOT names_fixed STREQUAL names_uneven OR names_fixed STREQUAL "")
  message(FATAL_ERROR "the two runs end with other rows:\n${names_fixed}\n${names_uneven}")
endif()
