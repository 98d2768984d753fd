# The gamma of "saves/config.cfg" in the game's own pictures, headless (no
# display takes a gamma ramp there, so the device applies it to the frames it
# presents and to the screenshot): "kavel -frames 30 -nodialog -screenshot"
# on the main menu with gamma 0 and then 50 at the configuration's offset 80;
# the menu background's red goes from 20 to 71 (the ramp's entry 20 at gamma
# 50: sqrt(20 / 255) x 255).
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -P OptionsGammaRun.cmake
function(menu_red gamma out)
  set(run ${RUN}/gamma${gamma})
  file(REMOVE_RECURSE ${run})
  file(COPY ${GAME}/ DESTINATION ${run} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE
       PATTERN "sshoots" EXCLUDE PATTERN "config.cfg" EXCLUDE)
  file(COPY_FILE ${run}/saves/config_default.cfg ${run}/saves/config.cfg)
  # Gamma: the 32-bit little-endian value at offset 80 (0 in the default
  # configuration; 50 is the byte "2" followed by the zeros already there).
  if(gamma EQUAL 50)
    file(WRITE ${run}/gamma.byte "2")
    execute_process(COMMAND dd if=gamma.byte of=saves/config.cfg bs=1 seek=80 conv=notrunc status=none
                    WORKING_DIRECTORY ${run} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the gamma could not be written into the configuration")
    endif()
  endif()
  file(READ ${run}/saves/config.cfg stored OFFSET 80 LIMIT 4 HEX)
  string(SUBSTRING "${stored}" 0 2 low)
  math(EXPR low "0x${low}")
  if(NOT low EQUAL gamma)
    message(FATAL_ERROR "the configuration holds ${stored} at offset 80, not ${gamma}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null ${run}/kavel -frames 30
                          -nodialog -screenshot
                  WORKING_DIRECTORY ${run} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 100)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kavel -frames 30 -nodialog -screenshot with gamma ${gamma} exited with ${rc}\n${o}\n${e}")
  endif()
  set(shot ${run}/sshoots/shot000000.bmp)
  if(NOT EXISTS ${shot})
    message(FATAL_ERROR "no sshoots/shot000000.bmp with gamma ${gamma}")
  endif()
  file(READ ${shot} header LIMIT 30 HEX)
  string(SUBSTRING "${header}" 36 4 w)
  string(SUBSTRING "${header}" 44 4 h)
  string(SUBSTRING "${w}" 2 2 w_hi)
  string(SUBSTRING "${w}" 0 2 w_lo)
  string(SUBSTRING "${h}" 2 2 h_hi)
  string(SUBSTRING "${h}" 0 2 h_lo)
  math(EXPR width "0x${w_hi}${w_lo}")
  math(EXPR height "0x${h_hi}${h_lo}")
  math(EXPR row "(${width} * 3 + 3) / 4 * 4")
  # Design point (100, 700): the background, away from the items and the cursor.
  math(EXPR px "100 * ${width} / 1024")
  math(EXPR py "${height} - 1 - 700 * ${height} / 768")
  math(EXPR offset "54 + ${py} * ${row} + ${px} * 3")
  file(READ ${shot} p OFFSET ${offset} LIMIT 3 HEX)
  string(SUBSTRING "${p}" 4 2 r)
  math(EXPR r "0x${r}")
  set(${out} ${r} PARENT_SCOPE)
endfunction()

menu_red(0 red0)
menu_red(50 red50)
foreach(pair "${red0};20" "${red50};71")
  list(GET pair 0 have)
  list(GET pair 1 want)
  math(EXPR d "${have} - ${want}")
  if(d GREATER 3 OR d LESS -3)
    message(FATAL_ERROR "the menu background's red is ${red0} at gamma 0 and ${red50} at gamma 50, not 20 and 71")
  endif()
endforeach()
message(STATUS "menu background red: ${red0} at gamma 0, ${red50} at gamma 50")
