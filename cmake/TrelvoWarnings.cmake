# Strict warnings for the project's own targets; third-party headers come in as system includes.
# The presets (so ./test and CI) make them errors. A configure of one's own only shows them: a
# compiler or build type other than ours may warn falsely (GCC 12 at -O3 sees overlapping copies
# in std::string's operator+), and that must not stop a user's or a packager's build.
option(TRELVO_WARNINGS_AS_ERRORS "Stop the build at a warning in the project's own code" OFF)

function(trelvo_strict_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
  endif()
  # -Werror or /WX, and cmake --compile-no-warning-as-error still turns it off for one build.
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${TRELVO_WARNINGS_AS_ERRORS})
endfunction()
