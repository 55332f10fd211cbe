# Shared build settings and the helpers that turn each src/ folder into one
# static library and each tests/ folder into one GoogleTest executable.

# Warnings are errors only in the test build (build type Asan, which
# scripts/test and CI use) or when asked for with -DQUORINDEL_WERROR=ON: a
# user's or packager's build with another compiler or optimiser must not stop
# at a warning that compiler adds.
option(QUORINDEL_WERROR "Treat warnings in our own code as errors" OFF)
set(QUORINDEL_WARNINGS -Wall -Wextra)
if(QUORINDEL_WERROR)
  list(APPEND QUORINDEL_WARNINGS -Werror)
else()
  list(APPEND QUORINDEL_WARNINGS $<$<CONFIG:Asan>:-Werror>)
endif()
set(QUORINDEL_FP_FLAGS -ffp-contract=off -fno-fast-math)

# Our own compile options (third-party code does not get -Werror).
function(quorindel_compile_options target)
  target_compile_options(${target} PRIVATE ${QUORINDEL_WARNINGS} ${QUORINDEL_FP_FLAGS})
endfunction()

# quorindel_library(<folder> [DEPS <targets...>] [PUBLIC_LIBS <libs...>])
# Builds src/<folder>/**.cpp into quorindel_<folder-with-underscores>.
# A folder without sources becomes an interface library.
function(quorindel_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(target quorindel_${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp")
  # Nested library folders (ui/widgets inside ui) are their own targets.
  list(FILTER sources EXCLUDE REGEX "/src/${folder}/(widgets|panels|editors|shell)/")
  # One window system's sources per build: *_win32.cpp on Windows, the X11
  # and GTK ones (*_x11.cpp, *_gtk.cpp) elsewhere.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_(x11|gtk)\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    quorindel_compile_options(${target})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  endif()
endfunction()

# quorindel_register_tests(<target> <sources...> [ENVIRONMENT <vars...>]
#                          [NAME_PREFIX <prefix>] [TIMEOUT <seconds>])
# One CTest test per test case (GoogleTest's discovery) on the build machine.
# A cross-built executable runs under the emulator (Wine), whose listing of
# the tests has CR-LF lines that the discovery keeps; there it is one CTest
# test per GoogleTest suite, <prefix><Suite>, named from the sources (the
# prefix is "<target>." unless given; the time-out 600 s unless given).
function(quorindel_register_tests target)
  cmake_parse_arguments(ARG "" "NAME_PREFIX;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING)
    set(properties "")
    if(ARG_ENVIRONMENT)
      list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    # Tests that play through the JACK server take turns: several clients
    # starting and closing at once on the dummy server can leave one of them
    # waiting on the server for ever.
    if(target MATCHES "jack")
      list(APPEND properties RESOURCE_LOCK quorindel_jack_server TIMEOUT 600)
    endif()
    if(properties)
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
    endif()
    return()
  endif()
  set(suites "")
  foreach(source IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(STRINGS "${source}" lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\([A-Za-z0-9_]+,")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+),.*" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  if(NOT DEFINED ARG_NAME_PREFIX)
    set(ARG_NAME_PREFIX "${target}.")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  foreach(suite IN LISTS suites)
    set(test_name "${ARG_NAME_PREFIX}${suite}")
    # Plain and typed suites, and parameterised ones under any instantiation.
    add_test(NAME ${test_name} COMMAND ${target} "--gtest_filter=${suite}.*:${suite}/*:*/${suite}.*")
    set_tests_properties(${test_name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENVIRONMENT)
      set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
  endforeach()
endfunction()

# quorindel_test(<folder> LIBS <targets...>)
# tests/<folder>/*.cpp -> test_<folder>; tests/<folder>/standalone/<name>.cpp
# -> test_<folder>_<name> (for tests that need a process of their own); these
# are linked with the counting operator new of tests/support/alloc_counter.hpp.
function(quorindel_test folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  file(GLOB standalone CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/standalone/*.cpp")
  # Tests of one window system's code, as for the libraries; on Windows also
  # the tests that play against a JACK server.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_(x11|gtk)_test\\.cpp$")
    list(FILTER standalone EXCLUDE REGEX "_jack_test\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32_test\\.cpp$")
  endif()
  if(QUORINDEL_TEST_FILTER)
    list(FILTER sources INCLUDE REGEX "${QUORINDEL_TEST_FILTER}")
    list(FILTER standalone INCLUDE REGEX "${QUORINDEL_TEST_FILTER}")
  endif()
  if(sources)
    add_executable(test_${name} ${sources})
    quorindel_compile_options(test_${name})
    target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} quorindel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    quorindel_register_tests(test_${name} ${sources} ENVIRONMENT "QUORINDEL_TEST_MODE=1")
  endif()
  foreach(file IN LISTS standalone)
    get_filename_component(stem "${file}" NAME_WE)
    add_executable(test_${name}_${stem} ${file} "${PROJECT_SOURCE_DIR}/tests/support/standalone/alloc_counter.cpp")
    quorindel_compile_options(test_${name}_${stem})
    target_link_libraries(test_${name}_${stem} PRIVATE ${ARG_LIBS} quorindel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    quorindel_register_tests(test_${name}_${stem} ${file})
  endforeach()
endfunction()
