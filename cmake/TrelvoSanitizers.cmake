# TRELVO_SANITIZE builds everything under AddressSanitizer and UndefinedBehaviorSanitizer, with
# leak checking, for running the test suite a second time (scripts/build-sanitized).
option(TRELVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Fuzz targets need the sanitizers too, and with clang coverage feedback for libFuzzer in
# everything they run.
if(TRELVO_BUILD_FUZZ)
  set(TRELVO_SANITIZE ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

if(TRELVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis sees uninitialised reads in instrumented library templates (std::regex's
    # std::function) that the plain build, which keeps the warning, does not.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()

  # Every test, and every program a test starts (the worker, the window), runs with the sanitizer
  # options and the suppressions of known third-party leaks. CTest takes them into its own
  # environment before it runs anything, so the test programs are listed then too, not at build
  # time: listing already runs the start-up whose third-party leaks are suppressed.
  set(TRELVO_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp")
  configure_file("${PROJECT_SOURCE_DIR}/tests/sanitizers/environment.cmake.in"
                 "${PROJECT_BINARY_DIR}/sanitizer_environment.cmake" @ONLY)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES
               "${PROJECT_BINARY_DIR}/sanitizer_environment.cmake")
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
