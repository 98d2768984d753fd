# kavel_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per subsystem; its cases are registered with ctest.
# Tests run headless: SDL's offscreen video driver and OpenAL Soft's null output.
include(GoogleTest)
find_package(GTest REQUIRED)

function(kavel_test name)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ALSOFT_DRIVERS=null;KAVEL_TEST_DATA=${CMAKE_SOURCE_DIR}/data"
               TIMEOUT 300)
endfunction()

# kavel_bench(<name> SOURCES <files...> LIBS <targets...>)
function(kavel_bench name)
  cmake_parse_arguments(KB "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${KB_SOURCES})
  target_link_libraries(${name} PRIVATE ${KB_LIBS} benchmark::benchmark)
endfunction()

# kavel_register_library(<target>): the game executable links it.
function(kavel_register_library target)
  set_property(GLOBAL APPEND PROPERTY KAVEL_LIBS ${target})
endfunction()
