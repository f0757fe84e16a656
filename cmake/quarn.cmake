# Helpers shared by the components' CMakeLists.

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

# quarn_tests(PREFIX <prefix> LINKS <libs...>)
# One test executable per tests/*_test.cpp, so that the tests of one module
# build and run on their own. Extra sources shared by the tests of a component
# live in tests/support/*.cpp.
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
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${ARG_PREFIX}_${test_name})
    add_executable(${target} ${test_source} ${support})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                 ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "QUARN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# quarn_benchmarks(PREFIX <prefix> LINKS <libs...>)
# One benchmark executable per bench/*_bench.cpp, built only with
# QUARN_BUILD_BENCHMARKS (make bench).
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
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
    set_property(GLOBAL APPEND PROPERTY QUARN_BENCHMARK_TARGETS ${target})
  endforeach()
endfunction()
