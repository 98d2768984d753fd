cmake_minimum_required(VERSION 3.22)
# Runs the layering check on hand-made graphs in the form `cmake --graphviz`
# writes (and, for the include cases, hand-made source trees with their sources
# list), and fails unless each is accepted or refused as expected.

# One graph per case: "from>to" links; every name becomes a static library
# node, except names without the "kavel_" prefix, which stand for outside
# libraries and executables.
set(case_names clean cycle two_way upward upward_through_another)
set(clean_links "kavel_render>kavel_core" "kavel_app>kavel_render" "kavel_game>kavel_app"
                "kavel_app>SDL2" "test_app>kavel_app")
set(clean_expect "holds")
set(cycle_links "kavel_render>kavel_core" "kavel_app>kavel_render" "kavel_core>kavel_network"
                "kavel_network>kavel_app")
set(cycle_expect "A cycle among the libraries.*kavel_core -> kavel_network")
set(two_way_links "kavel_control>kavel_script" "kavel_script>kavel_control")
set(two_way_expect "A cycle among the libraries.*kavel_control -> kavel_script")
set(upward_links "kavel_render>kavel_core" "kavel_render>kavel_app")
set(upward_expect "kavel_render reaches kavel_app")
set(upward_through_another_links "kavel_sound>kavel_network" "kavel_network>kavel_physics")
set(upward_through_another_expect "kavel_sound reaches kavel_physics")

# Include cases: one small tree for all, "library:file:include|include" per
# file (sources are listed for their library; headers belong to the library of
# the source beside them or of their folder; "@name" lists the file as a source
# of the executable "name"). kavel_app links kavel_render, which links
# kavel_core; kavel_sound links kavel_core only. A tool and a test program
# include a header of tests/; only the test program may.
list(APPEND case_names include_clean include_back_edge include_header_only_folder include_sideways
  folder_two_layers folder_nested_layers tool_includes_tests tool_includes_tests_through_header tool_compiles_tests)
set(include_links "kavel_render>kavel_core" "kavel_app>kavel_render" "kavel_sound>kavel_core")
set(include_files
  "kavel_core:Misc/Core.cpp:Misc/Core.h|vector"
  "kavel_core:Misc/Core.h:cstdint"
  "kavel_render:Render/Draw.cpp:Render/Draw.h|Misc/Core.h|SDL2/SDL.h"
  "kavel_render:Render/Draw.h:string"
  "kavel_app:App/Main.cpp:App/Main.h|Render/Draw.h|Misc/Core.h"
  "kavel_app:App/Main.h:"
  "kavel_app:App/AppTypes.h:"
  "kavel_sound:Sound/Play.cpp:Misc/Core.h"
  "-:tests/Fixture.h:cstdint"
  "@test_app:tests/app/AppTest.cpp:tests/Fixture.h|App/Main.h"
  "@kavel_gen:gen/Gen.cpp:gen/Writer.h|Render/Draw.h"
  "-:gen/Writer.h:Misc/Core.h")
foreach(name include_clean include_back_edge include_header_only_folder include_sideways
        folder_two_layers folder_nested_layers tool_includes_tests tool_includes_tests_through_header tool_compiles_tests)
  set(${name}_links ${include_links})
  set(${name}_files ${include_files})
endforeach()
set(include_clean_expect "holds")
# A header of a low library includes one of a library above it.
list(APPEND include_back_edge_files "kavel_render:Render/Back.h:App/Main.h")
set(include_back_edge_expect
    "Render/Back.h .kavel_render. includes App/Main.h .kavel_app., which kavel_render does not link")
# A header without a source of its own belongs to its folder's library.
list(APPEND include_header_only_folder_files "kavel_render:Render/Types.cpp:App/AppTypes.h")
set(include_header_only_folder_expect
    "Render/Types.cpp .kavel_render. includes App/AppTypes.h .kavel_app., which kavel_render does not link")
# Neither above nor below: a library the includer does not link at all.
list(APPEND include_sideways_files "kavel_sound:Sound/Show.cpp:Render/Draw.h")
set(include_sideways_expect
    "Sound/Show.cpp .kavel_sound. includes Render/Draw.h .kavel_render., which kavel_sound does not link")
# Folders: a source folder holds libraries of one layer, also in the folders below it.
list(APPEND folder_two_layers_files "kavel_app:Render/Shell.cpp:")
set(folder_two_layers_expect "Render/ holds libraries of different layers: kavel_render .layer 1., kavel_app .layer 2.")
list(APPEND folder_nested_layers_files "kavel_core:App/Base/Base.cpp:")
set(folder_nested_layers_expect "App/ holds libraries of different layers: kavel_app .layer 2., kavel_core .layer 0.")
# A tool includes a header of tests/: directly, through a header of no library,
# or compiles a source of tests/.
list(APPEND tool_includes_tests_files "@kavel_gen:gen/Other.cpp:tests/Fixture.h")
set(tool_includes_tests_expect "gen/Other.cpp .executable kavel_gen. includes tests/Fixture.h, a header of tests/")
list(APPEND tool_includes_tests_through_header_files "-:gen/Writer.h:Misc/Core.h|tests/Fixture.h")
set(tool_includes_tests_through_header_expect
    "gen/Writer.h .executable kavel_gen. includes tests/Fixture.h, a header of tests/")
list(APPEND tool_compiles_tests_files "@kavel_gen:tests/app/Helper.cpp:")
set(tool_compiles_tests_expect "kavel_gen compiles tests/app/Helper.cpp, a source of tests/")

file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
foreach(name IN LISTS case_names)
  set(text "digraph \"Kavel\" {\nnode [\n  fontsize = \"12\"\n];\n")
  set(nodes "")
  foreach(link IN LISTS ${name}_links)
    string(REPLACE ">" ";" pair "${link}")
    foreach(n IN LISTS pair)
      if(NOT n IN_LIST nodes)
        list(LENGTH nodes id)
        list(APPEND nodes ${n})
        set(id_${n} node${id})
        string(APPEND text "    \"node${id}\" [ label = \"${n}\", shape = octagon ];\n")
      endif()
    endforeach()
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(APPEND text "    \"${id_${from}}\" -> \"${id_${to}}\"  // ${from} -> ${to}\n")
  endforeach()
  string(APPEND text "}\n")
  file(WRITE ${WORK_DIR}/${name}.dot "${text}")
  set(include_args "")
  if(${name}_files)
    set(tree ${WORK_DIR}/${name}_tree)
    file(REMOVE_RECURSE ${tree})
    set(listing "")
    set(exe_listing "")
    # A later entry for the same file replaces an earlier one.
    foreach(entry IN LISTS ${name}_files)
      string(REPLACE ":" ";" parts "${entry}")
      list(GET parts 0 lib)
      list(GET parts 1 path)
      list(LENGTH parts n)
      set(body "// ${path}\n")
      if(n GREATER 2)
        list(GET parts 2 includes)
        string(REPLACE "|" ";" includes "${includes}")
        foreach(inc IN LISTS includes)
          if(inc MATCHES "/")
            string(APPEND body "#include \"${inc}\"\n")
          else()
            string(APPEND body "#include <${inc}>\n")
          endif()
        endforeach()
      endif()
      file(WRITE ${tree}/${path} "${body}")
      if(lib MATCHES "^@(.+)$")
        string(APPEND exe_listing "${CMAKE_MATCH_1}\t${path}\n")
      elseif(path MATCHES "\\.cpp$")
        string(APPEND listing "${lib}\t${path}\n")
      endif()
    endforeach()
    file(WRITE ${WORK_DIR}/${name}_sources.txt "${listing}")
    file(WRITE ${WORK_DIR}/${name}_executables.txt "${exe_listing}")
    set(include_args -DSOURCES_FILE=${WORK_DIR}/${name}_sources.txt -DROOT=${tree}
                     -DEXECUTABLES_FILE=${WORK_DIR}/${name}_executables.txt)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DDOT_FILE=${WORK_DIR}/${name}.dot ${include_args} -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "\n" " " flat "${out}")
  if(${name}_expect STREQUAL "holds")
    if(NOT result EQUAL 0)
      string(APPEND failures "\n${name}: refused a sound graph: ${out}")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "\n${name}: accepted a broken graph")
  elseif(NOT flat MATCHES "${${name}_expect}")
    string(APPEND failures "\n${name}: refused, but without '${${name}_expect}': ${out}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "Layering check cases failed:${failures}")
endif()
