# "kavel -frames 60 -nodialog -loadlevel -screenshot" headless (FRAMES frames
# when given): the last frame writes sshoots/shot000000.bmp, a 24-bit picture
# of the back buffer's size.
# The run happens in a copy of the game folder. With DEFFERED the copy's
# configuration (the game's defaults when the folder has none) gets that
# "deffered" value first (through SETCONFIG, the kavel_setdeffered tool), so the
# run draws with the deferred frame renderer.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> [-DFRAMES=<frames>]
#               [-DDEFFERED=<value> -DSETCONFIG=<kavel_setdeffered>] -P ScreenshotRun.cmake
if(NOT DEFINED FRAMES)
  set(FRAMES 60)
endif()
file(REMOVE_RECURSE ${RUN})
file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE
     PATTERN "sshoots" EXCLUDE)
if(DEFINED DEFFERED)
  execute_process(COMMAND ${SETCONFIG} ${DEFFERED} WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kavel_setdeffered ${DEFFERED} failed (${rc}): ${err}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
                        ${RUN}/kavel -frames ${FRAMES} -nodialog -loadlevel -screenshot
                WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 100)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel -frames ${FRAMES} -nodialog -loadlevel -screenshot exited with ${rc}\n${out}\n${err}")
endif()
if(DEFINED DEFFERED)
  # The run kept the setting: the configuration it saved at exit still holds it
  # (the byte at offset 397 of the record).
  file(READ ${RUN}/saves/config.cfg kept OFFSET 397 LIMIT 1 HEX)
  math(EXPR kept "0x${kept}")
  if(NOT kept EQUAL DEFFERED)
    message(FATAL_ERROR "the saved configuration holds \"deffered\" ${kept}, not ${DEFFERED}")
  endif()
endif()
set(shot ${RUN}/sshoots/shot000000.bmp)
if(NOT EXISTS ${shot})
  message(FATAL_ERROR "no sshoots/shot000000.bmp")
endif()
if(EXISTS ${RUN}/sshoots/shot000001.bmp)
  message(FATAL_ERROR "more than one screenshot")
endif()
file(READ ${shot} header LIMIT 30 HEX)
string(SUBSTRING "${header}" 36 4 w)  # bytes 18-19, little-endian
string(SUBSTRING "${header}" 44 4 h)  # bytes 22-23
string(SUBSTRING "${header}" 56 2 bpp)
string(SUBSTRING "${w}" 2 2 w_hi)
string(SUBSTRING "${w}" 0 2 w_lo)
string(SUBSTRING "${h}" 2 2 h_hi)
string(SUBSTRING "${h}" 0 2 h_lo)
math(EXPR width "0x${w_hi}${w_lo}")
math(EXPR height "0x${h_hi}${h_lo}")
if(NOT bpp STREQUAL "18")
  message(FATAL_ERROR "the screenshot is not 24-bit (${bpp})")
endif()
# The rows of a 24-bit picture are padded to four bytes; the file holds exactly
# the back buffer's rows.
math(EXPR row "(${width} * 3 + 3) / 4 * 4")
math(EXPR expected "54 + ${row} * ${height}")
file(SIZE ${shot} size)
if(NOT size EQUAL expected OR width LESS 320 OR height LESS 240)
  message(FATAL_ERROR "screenshot ${width} x ${height}, ${size} bytes (expected ${expected})")
endif()
# The level's script interface is made and drawn: the HTML log has its row,
# the start-up log's "Not wired" line names none of its entries, and the centre
# of the demo panel (0.41, 0.06, 0.59, 0.14 of the screen) is its magenta.
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../BmpPixel.cmake)
file(READ ${RUN}/scripts/scripts.html html)
if(NOT html MATCHES "Create ScripInterfaceManager")
  message(FATAL_ERROR "the HTML log lacks \"Create ScripInterfaceManager\"")
endif()
file(READ ${RUN}/startup_log.txt startup)
require_wired("${startup}" createScriptInterface releaseScriptInterface drawInterface2D saveScriptInterface
              loadScriptInterface queueInterfaceText mouseDeviceState)
# The demo panel (purple, lettered "TIME") stands at the top of the screen's
# middle: the row through its middle, a tenth of the screen down, crosses its
# purple face beside the letters.
math(EXPR py "${height} - 1 - ${height} / 10")  # rows are stored bottom up
math(EXPR from "${width} / 2 - ${width} / 16")
math(EXPR to "${width} / 2 + ${width} / 16")
set(purple 0)
foreach(px RANGE ${from} ${to})
  bmp_rgb(${shot} ${row} ${px} ${py} r g b)
  math(EXPR rg "${r} - ${g}")
  math(EXPR bg "${b} - ${g}")
  if(rg GREATER 40 AND bg GREATER 40)
    math(EXPR purple "${purple} + 1")
  endif()
endforeach()
if(purple LESS 8)
  message(FATAL_ERROR "the demo panel is not at the top of the screen's middle: ${purple} purple texels on its row")
endif()
# The hint at the hero's start stands shown from the run's second second on
# (nothing closes it): its panel (RGB 40, 100, 170) fills the top left corner,
# sampled over (0.25, 0.25)-(0.38, 0.34) of the screen, below its text.
set(hint 0)
set(samples 0)
foreach(gy RANGE 0 9)
  foreach(gx RANGE 0 12)
    math(EXPR x "(${width} * 25 + ${gx} * ${width}) / 100")
    math(EXPR y "(${height} * 250 + ${gy} * ${height} * 9) / 1000")
    math(EXPR y "${height} - 1 - ${y}")  # rows are stored bottom up
    bmp_rgb(${shot} ${row} ${x} ${y} r g b)
    math(EXPR dr "${r} - 40")
    math(EXPR dg "${g} - 100")
    math(EXPR db "${b} - 170")
    math(EXPR samples "${samples} + 1")
    if(dr GREATER -13 AND dr LESS 13 AND dg GREATER -13 AND dg LESS 13 AND db GREATER -13 AND db LESS 13)
      math(EXPR hint "${hint} + 1")
    endif()
  endforeach()
endforeach()
message(STATUS "the hint's panel colour in ${hint} of ${samples} samples")
math(EXPR needed "${samples} * 9 / 10")
if(hint LESS needed)
  message(FATAL_ERROR "the hint's panel (RGB 40, 100, 170) shows in ${hint} of ${samples} samples of "
                      "(0.25, 0.25)-(0.38, 0.34) of the screen")
endif()
# The demo level is drawn from the hero's eye: a picture of one colour means
# the view shows nothing of it. A grid of 40 x 30 pixels is sampled.
set(colours "")
foreach(gy RANGE 29)
  foreach(gx RANGE 39)
    math(EXPR x "${gx} * ${width} / 40 + ${width} / 80")
    math(EXPR y "${gy} * ${height} / 30 + ${height} / 60")
    math(EXPR offset "54 + ${y} * ${row} + ${x} * 3")
    file(READ ${shot} pixel OFFSET ${offset} LIMIT 3 HEX)
    list(APPEND colours "${pixel}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES colours)
list(LENGTH colours distinct)
message(STATUS "the screenshot shows ${distinct} distinct colours in 1200 sampled pixels")
if(distinct LESS 20)
  message(FATAL_ERROR "the screenshot shows ${distinct} distinct colours in 1200 sampled pixels; "
                      "the demo level is not drawn")
endif()
# The demo level's soldier walks across the start view in a green that nothing
# else shows: the picture below its top quarter must hold some of it. (Its
# patrol starts on the view's centre line; "-frames" plays on the fixed clock,
# so 60 frames are two seconds of its walk on any machine. A longer run has
# taken it on out of the view.)
if(FRAMES EQUAL 60)
  set(x0 0)
  math(EXPR x1 "${width} - 1")
  math(EXPR y0 "${height} / 4")
  math(EXPR y1 "${height} - 1")
  set(green 0)
  foreach(y RANGE ${y0} ${y1} 6)
    foreach(x RANGE ${x0} ${x1} 3)
      bmp_rgb(${shot} ${row} ${x} ${y} r g b)
      math(EXPR r2 "${r} * 2")
      math(EXPR b2 "${b} * 2")
      if(g GREATER_EQUAL 24 AND g GREATER r2 AND g GREATER b2)
        math(EXPR green "${green} + 1")
      endif()
    endforeach()
  endforeach()
  message(STATUS "the screenshot shows ${green} samples of the soldier's green")
  if(green LESS 10)
    message(FATAL_ERROR "the soldier's green is missing from the screenshot (${green} samples)")
  endif()
endif()
file(REMOVE_RECURSE ${RUN})
