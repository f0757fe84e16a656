# Helpers shared by the components' CMakeLists.

# Sources are compiled in batches of this many files of one target (a unity
# build): most of a file's compile time goes to the standard, asio, fmt and
# JSON headers it shares with its neighbours, so each batch pays for them
# once (the normal build's compile time fell by about a third). Names local
# to a source file must therefore be unique among the sources of its target.
# -DQUARN_BATCH_SIZE=1 compiles every file on its own.
set(QUARN_BATCH_SIZE 8 CACHE STRING "Source files of one target compiled together in one unit")
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QUARN_BATCH_SIZE})
# A file's own types are local to its unit; in a batch the file is an
# included one, and this warning takes them for a header's.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)

# quarn_component(NAME <target> DIR <component dir> LINKS <libs...>)
# A static library from src/*.cpp with include/ as its public headers.
function(quarn_component)
  cmake_parse_arguments(ARG "" "NAME" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    message(STATUS "${ARG_NAME}: no sources yet, left out")
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LINKS})
endfunction()

# quarn_test_executable(<target> SOURCES <files...> LINKS <libs...> INCLUDES <dirs...>)
# One test executable from the given test files, registered test by test with
# CTest (each test still runs in a process of its own).
function(quarn_test_executable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  # Every test starts a process of its own; a position-dependent executable
  # needs no start-up relocation of its data, which in the address-checked
  # build took most of each test's start.
  target_link_options(${target} PRIVATE -no-pie)
  target_include_directories(${target} PRIVATE ${ARG_INCLUDES})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "QUARN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# quarn_tests(PREFIX <prefix> LINKS <libs...>)
# The executable <prefix>_tests from every tests/*_test.cpp of a component; run
# one module's tests with `ctest -R` or --gtest_filter. Extra sources shared by
# the tests of a component live in tests/support/*.cpp; they are compiled once,
# as the object library <prefix>_test_support, which other test programs of
# the component can link too.
function(quarn_tests)
  if(NOT QUARN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PREFIX" "LINKS" ${ARGN})
  list(GET ARG_LINKS 0 component_library)
  if(NOT TARGET ${component_library})
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  set(support_target)
  if(support)
    set(support_target ${ARG_PREFIX}_test_support)
    add_library(${support_target} OBJECT ${support})
    target_include_directories(${support_target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${support_target} PUBLIC ${ARG_LINKS} GTest::gtest GTest::gmock)
  endif()
  quarn_test_executable(${ARG_PREFIX}_tests SOURCES ${tests}
                        LINKS ${support_target} ${ARG_LINKS}
                        INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
endfunction()

# quarn_benchmarks(PREFIX <prefix> LINKS <libs...>)
# One benchmark executable per bench/*_bench.cpp, built only with
# QUARN_BUILD_BENCHMARKS (make bench, and the default build).
function(quarn_benchmarks)
  if(NOT QUARN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PREFIX" "LINKS" ${ARGN})
  list(GET ARG_LINKS 0 component_library)
  if(NOT TARGET ${component_library})
    return()
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(bench_source ${benches})
    get_filename_component(bench_name ${bench_source} NAME_WE)
    set(target ${ARG_PREFIX}_${bench_name})
    add_executable(${target} ${bench_source})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} quarn-base-testing benchmark::benchmark
                                            benchmark::benchmark_main)
    quarn_check_benchmark(${target})
  endforeach()
endfunction()

# quarn_check_benchmark(<target>)
# In a build with the tests as well, the benchmark also runs as the test
# Benchmark.<target>, every case for a moment: the least time per case, and one
# round where a case fixes its own count (QUARN_BENCHMARK_QUICK, see
# quarn/base/testing/bench_rounds.hpp). So every benchmark keeps building and running
# with the code; a case that stops with an error fails the test.
function(quarn_check_benchmark target)
  if(NOT QUARN_BUILD_TESTS)
    return()
  endif()
  # Run where the compiler ran: a source path in __FILE__ is relative to there
  # when ccache rewrites paths (CCACHE_BASEDIR).
  add_test(NAME Benchmark.${target} COMMAND ${target} --benchmark_min_time=0.001
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(Benchmark.${target} PROPERTIES
    LABELS benchmark
    ENVIRONMENT QUARN_BENCHMARK_QUICK=1
    FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
endfunction()

# quarn_testing(COMPONENT <lib> [LINKS <libs...>])
# Test doubles and helpers that the tests of several components share, from
# <component>/testing/: headers in include/, sources (if any) in src/, as the
# target <lib>-testing. Built only with the tests.
function(quarn_testing)
  if(NOT QUARN_BUILD_TESTS AND NOT QUARN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "COMPONENT" "LINKS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/testing)
  set(target ${ARG_COMPONENT}-testing)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/src/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_link_libraries(${target} PUBLIC ${ARG_COMPONENT} ${ARG_LINKS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${dir}/include)
    target_link_libraries(${target} INTERFACE ${ARG_COMPONENT} ${ARG_LINKS})
  endif()
endfunction()

# quarn_backend(COMPONENT <lib> NAME <fake|linux|none> [LINKS <libs...>]
#               [PKG_MODULES <pkg-config modules...>])
# One backend of a platform component: the sources in <component>/<name>/src/
# with public headers in <component>/<name>/include/, as the target
# <lib>-<name>, linked to the component's interfaces and logic. A backend whose
# pkg-config modules are not all installed is left out with a status line, so
# the program falls back to another backend. Its tests, from
# <component>/<name>/tests/*_test.cpp, are the executable <lib>-<name>_tests.
function(quarn_backend)
  cmake_parse_arguments(ARG "" "COMPONENT;NAME" "LINKS;PKG_MODULES" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_NAME})
  set(target ${ARG_COMPONENT}-${ARG_NAME})
  if(NOT TARGET ${ARG_COMPONENT})
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/src/*.cpp)
  if(NOT sources)
    message(STATUS "${target}: no sources yet, left out")
    return()
  endif()
  set(pkg_targets)
  if(ARG_PKG_MODULES)
    string(MAKE_C_IDENTIFIER "${target}" prefix)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARG_PKG_MODULES})
    if(NOT ${prefix}_FOUND)
      message(STATUS "${target}: left out, missing one of: ${ARG_PKG_MODULES}")
      return()
    endif()
    set(pkg_targets PkgConfig::${prefix})
  endif()
  add_library(${target} STATIC ${sources})
  # A backend whose headers no other component needs keeps them all in src/.
  if(EXISTS ${dir}/include)
    target_include_directories(${target} PUBLIC ${dir}/include)
  endif()
  target_include_directories(${target} PRIVATE ${dir}/src)
  target_link_libraries(${target} PUBLIC ${ARG_COMPONENT} ${ARG_LINKS} PRIVATE ${pkg_targets})
  if(QUARN_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
    if(tests)
      quarn_test_executable(${target}_tests SOURCES ${tests} LINKS ${target} ${pkg_targets}
                            INCLUDES ${dir}/tests ${dir}/src)
    endif()
  endif()
endfunction()
