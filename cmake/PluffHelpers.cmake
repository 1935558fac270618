# One helper per kind of target.

set(PLUFF_WARNINGS -Wall -Wextra -Wno-unused-parameter)

function(pluff_target_defaults target)
  target_compile_options(${target} PRIVATE ${PLUFF_WARNINGS})
  # A program may run an analysis, which loads PluffCore's detector module: build it first.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    add_dependencies(${target} PluffDetectors)
  endif()
  if(PLUFF_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# pluff_add_test(NAME SOURCES a.cpp b.cpp DEPENDS PluffCore [QT] [SERIAL])
# One executable per test folder; every GoogleTest case becomes a CTest test.
# QT runs the cases under Qt's offscreen platform; SERIAL runs each case with no other test
# beside it (a case that measures how the program answers while it works).
function(pluff_add_test name)
  cmake_parse_arguments(ARG "QT;SERIAL" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  pluff_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main pluff_test_support)
  # Window tests end the background work in their own scratch-home environment.
  if("PluffEngine" IN_LIST ARG_DEPENDS AND NOT "PluffWidgets" IN_LIST ARG_DEPENDS)
    target_link_libraries(${name} PRIVATE pluff_engine_test_support)
  endif()
  # Test discovery loses the separators of list-valued properties, so each property holds one
  # variable: ENVIRONMENT the output folder, ENVIRONMENT_MODIFICATION the Qt platform.
  set(properties ENVIRONMENT "PLUFF_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output/${name}" TIMEOUT 300)
  if(ARG_QT)
    list(APPEND properties ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  endif()
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# pluff_add_window_test(NAME SOURCES a.cpp [DEPENDS …] [SERIAL])
# A test of windows: links PluffWidgets as the program does, runs offscreen in a scratch home
# (tests/Support/WindowTests.h) and may write screenshots into its output folder.
function(pluff_add_window_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPENDS" ${ARGN})
  set(serial)
  if(ARG_SERIAL)
    set(serial SERIAL)
  endif()
  pluff_add_test(${name} SOURCES ${ARG_SOURCES} DEPENDS PluffWidgets pluff_window_test_support Qt6::Test ${ARG_DEPENDS} QT ${serial})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# pluff_add_bench(NAME SOURCES a.cpp DEPENDS PluffCore)
function(pluff_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  pluff_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
