# kavel_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per subsystem; its cases are registered with ctest.
# Tests run headless: SDL's offscreen video driver and OpenAL Soft's null output.
include(GoogleTest)
find_package(GTest REQUIRED)

# Every test program gets the headless defaults; sanitizer builds also keep system
# libraries loaded and name their allocations to the leak checker. Compiled once
# for all test programs and fuzz targets.
add_library(test_support_objects OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/sanitizer/TestEnvironment.cpp)
if(KAVEL_SANITIZE)
  target_sources(test_support_objects PRIVATE ${CMAKE_SOURCE_DIR}/tests/sanitizer/KeepLibrariesLoaded.cpp)
endif()

# Build time: a test program's own sources are most of the build. They are
# compiled without optimisation in the optimised build (the libraries under test
# keep -O2; what a test's own code does is calls into them and checks: at -O1
# the optimiser took 60 % of such a source's compile, and -O0 compiles them in
# about 70 % of the time), and GoogleTest's header is precompiled once, by
# kavel_test_pch, for every test program (one header of about 70 MB, where one
# per program took 5 GB of disk). The test programs share its compile options,
# so the header stays valid for them.
set(KAVEL_TEST_COMPILE_OPTIONS $<$<CONFIG:Release>:-O0>)
add_executable(kavel_test_pch EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/sanitizer/TestPch.cpp)
target_link_libraries(kavel_test_pch PRIVATE GTest::gtest GTest::gtest_main)
target_compile_options(kavel_test_pch PRIVATE ${KAVEL_TEST_COMPILE_OPTIONS})
# SDL's flags define _REENTRANT for the programs that link it; every test program
# defines it, so that one header serves them all.
target_compile_definitions(kavel_test_pch PRIVATE _REENTRANT)
target_precompile_headers(kavel_test_pch PRIVATE <gtest/gtest.h>)

# Every test program finishes the driver's queued work before its exit handlers.
add_library(test_program_end_objects OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/sanitizer/FinishDriverWork.cpp)
target_link_libraries(test_program_end_objects PRIVATE GTest::gtest)
target_compile_options(test_program_end_objects PRIVATE ${KAVEL_TEST_COMPILE_OPTIONS})
target_compile_definitions(test_program_end_objects PRIVATE _REENTRANT)

# The members of the tests' ScopedServices (tests/ScopedServices.h), compiled
# once: inline, moving and clearing the services table's hundreds of entries
# took about 1.7 s of the compile of each of the hundred test sources that use it.
add_library(test_scoped_services STATIC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/ScopedServices.cpp)
target_link_libraries(test_scoped_services PUBLIC kavel_core)
target_compile_options(test_scoped_services PRIVATE ${KAVEL_TEST_COMPILE_OPTIONS})

function(kavel_test name)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main test_support_objects
                                        test_program_end_objects test_scoped_services)
  target_compile_options(${name} PRIVATE ${KAVEL_TEST_COMPILE_OPTIONS})
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  target_precompile_headers(${name} REUSE_FROM kavel_test_pch)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 300)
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

# kavel_fuzz(<name> SOURCES <files defining LLVMFuzzerTestOneInput> LIBS <targets...>
#            [SEEDS <fixture files or folders>])
# With -DKAVEL_FUZZ=ON and clang this is a libFuzzer binary. Otherwise it is linked with a
# small driver that replays the seed files and thousands of deterministic mutations of them,
# registered with ctest so that every test run (and the sanitizer build) exercises it.
# In the libFuzzer build, fuzz_targets.txt in the build folder lists every target
# as "name<TAB>executable<TAB>seed paths separated by ;" for .ci/fuzz.
option(KAVEL_FUZZ "Build fuzz targets as libFuzzer binaries (needs clang)" OFF)
if(KAVEL_FUZZ)
  # Coverage for the libraries under test too, so that the fuzzer sees what they reach.
  add_compile_options(-fsanitize=fuzzer-no-link)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
endif()
if(NOT KAVEL_FUZZ)
  add_library(fuzz_driver_objects OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/fuzz_driver/FuzzDriver.cpp)
  target_include_directories(fuzz_driver_objects PRIVATE ${CMAKE_SOURCE_DIR})
endif()
function(kavel_fuzz name)
  cmake_parse_arguments(KF "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  # The headless defaults (and, with the sanitizers, the leak checker's view of
  # system libraries) as in the test programs.
  add_executable(${name} ${KF_SOURCES})
  target_link_libraries(${name} PRIVATE test_support_objects test_scoped_services)
  if(KAVEL_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt
         "${name}\t${CMAKE_CURRENT_BINARY_DIR}/${name}\t${KF_SEEDS}\n")
  else()
    target_link_libraries(${name} PRIVATE fuzz_driver_objects)
    add_test(NAME ${name} COMMAND ${name} ${KF_SEEDS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
  target_link_libraries(${name} PRIVATE ${KF_LIBS})
endfunction()
