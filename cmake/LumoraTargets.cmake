# Shared helpers for the project's targets and tests.

# Development builds (Debug) also print every log line on the console path.
function(lumora_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_compile_definitions(${target} PRIVATE $<$<CONFIG:Debug>:LUMORA_DEVELOPMENT_BUILD=1>)
endfunction()

# A library target whose sources are every .cpp/.hpp below the given folders (and the given
# files), so adding a class never means editing a shared source list.
#   lumora_add_library(target STATIC|SHARED DIRS d... [FILES f...] [EXCLUDE regex...])
function(lumora_add_library target type)
  cmake_parse_arguments(ARG "" "" "DIRS;FILES;EXCLUDE" ${ARGN})
  set(sources ${ARG_FILES})
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(regex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${regex}")
  endforeach()
  if(NOT sources)
    # A package without classes yet still gives its dependants a target to link.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp "")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
  endif()
  add_library(${target} ${type} ${sources})
  lumora_target_defaults(${target})
  lumora_unity_build(${target})
endfunction()

# Compiles the target's sources a batch at a time, each batch as one unit: the Qt, QCoro and
# nlohmann headers and their templates are then parsed and instantiated once per batch instead
# of once per source, which halves the processor time of the libraries. A source's internal
# names (anonymous namespaces, static functions) must therefore differ from those of the other
# sources in its folder's library.
function(lumora_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  # A type from a source's anonymous namespace inside a coroutine frame of a shared template is
  # what unity builds report here; each source's own build would not.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# One time factor for every wall-clock bound of every test harness (C++, shell, Python) and for
# CTest's own time limits: a bound exists to catch a stall, a hang or a child never reaped, and a
# machine with fewer or busier processors needs more time for the same work. The test command
# sets it from the processors it may use (scripts/run-tests.sh); the sanitizer tree multiplies
# it by its own slowness (cmake/LumoraSanitizers.cmake). Tests read the product as
# LUMORA_TEST_TIME_FACTOR.
set(LUMORA_TEST_TIME_FACTOR 1 CACHE STRING "Whole-number factor for every time bound of the tests")
if(NOT LUMORA_TEST_TIME_FACTOR MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "LUMORA_TEST_TIME_FACTOR must be a whole number of at least 1, not '${LUMORA_TEST_TIME_FACTOR}'")
endif()

# Registers a test command that runs with its own throwaway HOME and XDG folders.
#   lumora_add_test(NAME n COMMAND cmd... [LABELS l...] [TIMEOUT s] [RESOURCE_LOCK r...] [CORES n] [LAN])
# LAN runs the command as root inside a fresh pair of network namespaces (see tests/support/in_lan).
# CORES is how many processors the test keeps busy by itself (a conversion, a browser, a flood of
# clients): with the test command's resource file (one `cores` slot per processor it may use)
# CTest runs such tests together only while their sum fits, so they do not starve each other.
function(lumora_add_test)
  cmake_parse_arguments(ARG "LAN" "NAME;TIMEOUT;CORES" "COMMAND;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  set(wrapper ${PROJECT_SOURCE_DIR}/tests/support/isolated)
  if(ARG_LAN)
    list(PREPEND ARG_COMMAND ${PROJECT_SOURCE_DIR}/tests/support/in_lan)
    list(APPEND ARG_LABELS lan)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${wrapper} ${ARG_COMMAND})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The limits are set for a machine of its own with the normal build; the sanitizer tree's own
  # slowness is already part of each test's figure where it matters.
  math(EXPR timeout "${ARG_TIMEOUT} * ${LUMORA_TEST_TIME_FACTOR}")
  math(EXPR time_factor "${LUMORA_TEST_TIME_FACTOR} * ${LUMORA_SANITIZER_TIME_FACTOR}")
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${timeout})
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(ARG_CORES)
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_GROUPS "cores:${ARG_CORES}")
  endif()
  list(APPEND ARG_ENVIRONMENT "LUMORA_TEST_TIME_FACTOR=${time_factor}")
  # A sanitizer build (cmake/LumoraSanitizers.cmake) gives every test its run-time options.
  list(APPEND ARG_ENVIRONMENT ${LUMORA_SANITIZER_TEST_ENVIRONMENT})
  # Python tests import their shared helpers (tests/support/python/lumora_test.py).
  list(APPEND ARG_ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support/python")
  if(ARG_ENVIRONMENT)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# A GoogleTest binary from the given sources, registered as one test.
# Its main() runs the tests inside a QCoreApplication unless NO_MAIN is given.
#   lumora_add_gtest(NAME n SOURCES s... LIBS l... [LABELS ...] [TIMEOUT s] [LAN] [NO_MAIN]
#                    [RESOURCE_LOCK ...] [CORES n] [ENVIRONMENT ...])
function(lumora_add_gtest)
  cmake_parse_arguments(ARG "LAN;NO_MAIN" "NAME;TIMEOUT;CORES" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  lumora_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} lumora_test_support GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${ARG_NAME} PRIVATE lumora_test_main)
  endif()
  set(extra)
  if(ARG_LAN)
    list(APPEND extra LAN)
  endif()
  lumora_add_test(NAME ${ARG_NAME} COMMAND $<TARGET_FILE:${ARG_NAME}> ${extra}
    LABELS ${ARG_LABELS} TIMEOUT ${ARG_TIMEOUT} RESOURCE_LOCK ${ARG_RESOURCE_LOCK} CORES ${ARG_CORES}
    ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# A GoogleTest binary of view tests (tests/CMakeLists.txt defines its support libraries), run on
# a virtual display of its own, labelled gui.
#   lumora_add_view_test(NAME n SOURCES s... LIBS l... [ENVIRONMENT ...] [TIMEOUT s])
function(lumora_add_view_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  lumora_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} lumora_views_test_support lumora_gui_test_main
    GTest::gtest GTest::gmock)
  lumora_add_test(NAME ${ARG_NAME}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/on_display $<TARGET_FILE:${ARG_NAME}>
    LABELS gui TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# The QML files matching the given patterns (relative to the current folder), each given its bare
# file name as resource alias, so a module's types are found whatever folder they live in.
#   lumora_qml_files(out_var RECURSE|FLAT pattern...)
function(lumora_qml_files out mode)
  if(mode STREQUAL "RECURSE")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
  else()
    file(GLOB files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
  endif()
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
