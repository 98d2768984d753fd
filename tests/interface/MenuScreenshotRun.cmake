# The front end in the game itself, headless, in a copy of the game folder:
#   MODE start: "kavel -frames 60 -nodialog -screenshot" starts on the main menu:
#     the title's orange at design (900, 520), the background's dark blue at
#     (100, 700), the mouse cursor drawn over the menu, and "Not wired" names
#     none of the menu entries built.
#   MODE walk: "kavel -loadlevel levels/test/menu_walk.txt -frames 90 -nodialog
#     -screenshot" plays the level in the game view until its script sends
#     Escape at turn 30; the last frame shows the main menu.
# Run as: cmake -DGAME=<game folder> -DRUN=<scratch folder> -DMODE=start|walk -P MenuScreenshotRun.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../DemoGameRun.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../BmpPixel.cmake)
file(REMOVE_RECURSE ${RUN})
file(COPY ${GAME}/ DESTINATION ${RUN} PATTERN "*_log.txt" EXCLUDE PATTERN "scripts.html" EXCLUDE
     PATTERN "sshoots" EXCLUDE)
if(MODE STREQUAL "walk")
  set(args -loadlevel levels/test/menu_walk.txt -frames 90 -nodialog -screenshot)
else()
  set(args -frames 60 -nodialog -screenshot)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null ${RUN}/kavel ${args}
                WORKING_DIRECTORY ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kavel ${args} exited with ${rc}\n${out}\n${err}")
endif()
set(shot ${RUN}/sshoots/shot000000.bmp)
if(NOT EXISTS ${shot})
  message(FATAL_ERROR "no sshoots/shot000000.bmp")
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

# The pixel at screen point (x, y), or at design point (x, y) of the 1024 x 768
# grid, as "r g b" (rows are stored bottom up, BGR).
function(design_pixel x y out)
  math(EXPR sx "${x} * ${width} / 1024")
  math(EXPR sy "${y} * ${height} / 768")
  screen_pixel(${sx} ${sy} p)
  set(${out} "${p}" PARENT_SCOPE)
endfunction()
function(screen_pixel px y out)
  math(EXPR py "${height} - 1 - ${y}")
  bmp_rgb(${shot} ${row} ${px} ${py} r g b)
  set(${out} "${r} ${g} ${b}" PARENT_SCOPE)
endfunction()

# Fails unless the pixel is within 3 of the colour in every channel (MODE of
# the coordinates: design or screen).
function(require_colour x y r g b what)
  if(what MATCHES "^screen:")
    screen_pixel(${x} ${y} got)
  else()
    design_pixel(${x} ${y} got)
  endif()
  string(REPLACE " " ";" got_list "${got}")
  list(GET got_list 0 gr)
  list(GET got_list 1 gg)
  list(GET got_list 2 gb)
  foreach(pair "${gr};${r}" "${gg};${g}" "${gb};${b}")
    list(GET pair 0 have)
    list(GET pair 1 want)
    math(EXPR d "${have} - ${want}")
    if(d GREATER 3 OR d LESS -3)
      message(FATAL_ERROR "${what} at (${x}, ${y}) is ${got}, not ${r} ${g} ${b}")
    endif()
  endforeach()
endfunction()

require_colour(100 700 20 30 60 "the menu background")
if(MODE STREQUAL "walk")
  file(READ ${RUN}/scripts/scripts.html html)
  if(NOT html MATCHES "menu walk: Escape sent at turn 30")
    message(FATAL_ERROR "the menu walk's script did not send Escape")
  endif()
else()
  require_colour(995 521 230 140 20 "the title: the last item's marker")
  # The mouse cursor over the menu: the crosshair cursor (type 1) centred on
  # the cursor's start, 400, 300, where a click lands; its vertical bar at (400, 290).
  require_colour(400 290 255 255 255 "screen: the mouse cursor")
  file(READ ${RUN}/startup_log.txt startup)
  require_wired("${startup}" updateMenus menuEscape clearTextEntry textEntryChar closeMenuSubPage
                drawImageText)
endif()
