# libFuzzer targets of the Qt engine code, built with clang beside the main (g++) build. Only the
# named sources are compiled with clang (coverage, AddressSanitizer, UndefinedBehaviorSanitizer);
# they take the include folders and definitions of a project target and link Qt's libraries
# as they are (g++ and clang share the C++ ABI). A short bounded run is registered as a test.
#   lumora_add_fuzzer(NAME n_fuzz SOURCES s... USAGE_FROM target LINK lib... SEEDS dir
#                     [SECONDS s] [MAX_LEN bytes])
# LINK takes library files (e.g. $<TARGET_LINKER_FILE:Qt6::Core>) or linker flags.
include_guard(GLOBAL)
find_program(LUMORA_CLANGXX NAMES clang++ clang++-14 REQUIRED)

function(lumora_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME;USAGE_FROM;SEEDS;SECONDS;MAX_LEN" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 15)
  endif()
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  # Qt is built for position-independent code and says so at compile time. clang 14 cannot emit
  # the function-type check's prologue data for coroutines ("Cannot represent a difference across
  # sections"); g++'s sanitizer build has no such check either.
  set(flags -std=c++20 -g1 -O1 -fPIC -fno-omit-frame-pointer
            -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=all)
  set(includes "$<TARGET_PROPERTY:${ARG_USAGE_FROM},INCLUDE_DIRECTORIES>")
  set(definitions "$<TARGET_PROPERTY:${ARG_USAGE_FROM},COMPILE_DEFINITIONS>")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.objects)
  set(objects)
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    string(MAKE_C_IDENTIFIER ${relative} id)
    set(object ${dir}/${id}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${LUMORA_CLANGXX} ${flags} "-D$<JOIN:${definitions},;-D>" "-I$<JOIN:${includes},;-I>"
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for ${ARG_NAME} with clang"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${LUMORA_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} ${ARG_LINK} -o ${fuzzer}
    DEPENDS ${objects}
    COMMENT "Linking the fuzzer ${ARG_NAME} with clang"
    COMMAND_EXPAND_LISTS VERBATIM)
  # The build target is NAMEer, the program and its test NAME.
  add_custom_target(${ARG_NAME}er ALL DEPENDS ${fuzzer})

  lumora_add_test(NAME ${ARG_NAME}
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_fuzzer ${fuzzer} ${ARG_SEEDS} ${ARG_SECONDS} ${ARG_MAX_LEN}
    LABELS unit fuzz TIMEOUT 180 CORES 1)
endfunction()
