cmake_minimum_required(VERSION 3.22)
# Checks the link graph of the project's libraries (kavel_*), as `cmake --graphviz`
# writes it:
#   - no cycle among them;
#   - the renderer, the sound and the persons libraries do not reach (directly or
#     through other libraries) the application, the game manager, the scripts,
#     the physics or the game's wiring.
#
#   cmake -DDOT_FILE=graph.dot -P CheckLibraryLayers.cmake
#       checks a graph file;
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<folder> -P CheckLibraryLayers.cmake
#       configures the tree into WORK_DIR with --graphviz first, then checks it.
# Fails (non-zero exit, FATAL_ERROR) naming what is wrong.

set(KAVEL_LOW_LIBRARIES kavel_render kavel_sound kavel_persons)
set(KAVEL_HIGH_LIBRARIES kavel_app kavel_control kavel_script kavel_physics kavel_game)

if(SOURCE_DIR)
  if(NOT WORK_DIR)
    message(FATAL_ERROR "WORK_DIR is needed with SOURCE_DIR")
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  set(DOT_FILE ${WORK_DIR}/graph/libraries.dot)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja
            -DKAVEL_BUILD_TESTS=OFF -DKAVEL_BUILD_BENCH=OFF --graphviz=${DOT_FILE}
    RESULT_VARIABLE _configured OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _configured EQUAL 0)
    message(FATAL_ERROR "Configuring ${SOURCE_DIR} for the link graph failed:\n${_out}")
  endif()
endif()

if(NOT DOT_FILE OR NOT EXISTS ${DOT_FILE})
  message(FATAL_ERROR "No graph file: '${DOT_FILE}'")
endif()

# Nodes ("nodeN" [ label = "NAME" ...) and edges ("nodeA" -> "nodeB" ...).
file(STRINGS ${DOT_FILE} _lines)
set(_libraries "")
foreach(line IN LISTS _lines)
  if(line MATCHES "^[ \t]*\"([A-Za-z0-9_]+)\" \\[ label = \"([^\"]+)\"")
    set(_node "${CMAKE_MATCH_1}")
    set(_label "${CMAKE_MATCH_2}")
    set(_name_${_node} "${_label}")
    if(_label MATCHES "^kavel_")
      list(APPEND _libraries ${_label})
      set(_out_${_label} "")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES _libraries)
foreach(line IN LISTS _lines)
  if(line MATCHES "^[ \t]*\"([A-Za-z0-9_]+)\" -> \"([A-Za-z0-9_]+)\"")
    set(_from "${_name_${CMAKE_MATCH_1}}")
    set(_to "${_name_${CMAKE_MATCH_2}}")
    if(_from MATCHES "^kavel_" AND _to MATCHES "^kavel_" AND NOT _from STREQUAL _to)
      list(APPEND _out_${_from} ${_to})
    endif()
  endif()
endforeach()

set(_problems "")

# Cycles: libraries that link nothing left are taken away until none is; what
# stays is on a cycle or links into one.
set(_left ${_libraries})
set(_changed TRUE)
while(_changed)
  set(_changed FALSE)
  foreach(lib IN LISTS _left)
    set(_blocked FALSE)
    foreach(dep IN LISTS _out_${lib})
      if(dep IN_LIST _left)
        set(_blocked TRUE)
        break()
      endif()
    endforeach()
    if(NOT _blocked)
      list(REMOVE_ITEM _left ${lib})
      set(_changed TRUE)
    endif()
  endforeach()
endwhile()
if(_left)
  set(_edges "")
  foreach(lib IN LISTS _left)
    foreach(dep IN LISTS _out_${lib})
      if(dep IN_LIST _left)
        string(APPEND _edges "\n  ${lib} -> ${dep}")
      endif()
    endforeach()
  endforeach()
  string(APPEND _problems "\nA cycle among the libraries; the links among those on it or linking into it:${_edges}")
endif()

# Layers: what each low library reaches.
foreach(low IN LISTS KAVEL_LOW_LIBRARIES)
  if(NOT low IN_LIST _libraries)
    continue()
  endif()
  set(_reached "")
  set(_queue ${_out_${low}})
  while(_queue)
    list(POP_FRONT _queue lib)
    if(lib IN_LIST _reached)
      continue()
    endif()
    list(APPEND _reached ${lib})
    list(APPEND _queue ${_out_${lib}})
  endwhile()
  foreach(high IN LISTS KAVEL_HIGH_LIBRARIES)
    if(high IN_LIST _reached)
      string(APPEND _problems "\n${low} reaches ${high}, which sits above it")
    endif()
  endforeach()
endforeach()

if(_problems)
  message(FATAL_ERROR "Library layering broken (${DOT_FILE}):${_problems}")
endif()
list(LENGTH _libraries _count)
message(STATUS "Library layering holds (${_count} libraries, no cycle)")
