# LUMORA_SANITIZE=ON builds every target with AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first finding, and gives the registered tests the matching run-time options
# (lumora_add_test() reads LUMORA_SANITIZER_TEST_ENVIRONMENT). Use a build folder of its own.
option(LUMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(LUMORA_SANITIZER_TEST_ENVIRONMENT)
# How many times slower the programs run here than in a normal build (see LUMORA_TEST_TIME_FACTOR
# in cmake/LumoraTargets.cmake).
set(LUMORA_SANITIZER_TIME_FACTOR 1)
if(LUMORA_SANITIZE)
  # Without the vptr check: to look at an object's type it makes a pipe, so in a process that has
  # run out of descriptors, which the hostile-network tests bring about on purpose, it reports
  # every object it looks at as having an invalid vptr.
  set(_lumora_sanitizer_flags
    -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_lumora_sanitizer_flags})
  # Optimised as the sanitizers' authors advise, with line tables only: what a report's stack
  # needs. Instrumented code at -O2 with full debug information takes about half as long again
  # to compile, and this tree is the larger part of the test command's time.
  add_compile_options(-O1 -g1)
  add_link_options(${_lumora_sanitizer_flags})
  # Libraries loaded at run time (the OpenGL driver, Qt's plug-ins) call the program's dlclose.
  add_library(lumora_keep_modules_loaded OBJECT
    ${PROJECT_SOURCE_DIR}/tests/support/sanitizers/keep_modules_loaded.cpp)
  link_libraries(lumora_keep_modules_loaded)
  add_link_options(-Wl,--export-dynamic-symbol=dlclose)

  # Child processes (the proxy, the app under test) inherit these, so their findings fail the
  # test too: a non-zero status, and the report on standard error.
  set(LUMORA_SANITIZER_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_init_order=1:check_initialization_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:report_error_type=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/sanitizers/lsan.supp:print_suppressions=0")
  # The app's first frame (Qt's run-time shader compiler and the software OpenGL driver, both
  # allocating heavily), each start of the proxy and every leak check at exit are several times
  # slower than in the normal build.
  set(LUMORA_SANITIZER_TIME_FACTOR 4)
endif()
