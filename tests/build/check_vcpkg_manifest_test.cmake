# Runs the manifest check on small made-up trees, each with one fault the check must name.
# Usage: cmake -DCHECKER=<check_vcpkg_manifest.cmake> -DWORK_DIR=<scratch> -P <this file>
cmake_minimum_required(VERSION 3.25)

set(manifest [=[{ "name": "t", "dependencies": ["zlib", { "name": "qtbase", "features": ["widgets"] }] }]=])

# Each case: a label, the build file's text, and a part of the message that must come out
# (empty: the check must pass).
set(case_names unmapped_package missing_port versioned_module qt_component comment_ignored mapped)
set(unmapped_package_text "find_package(Frobnicate 2.0 REQUIRED)")
set(unmapped_package_expect "no vcpkg port is known for the CMake package 'Frobnicate'")
set(missing_port_text "find_package(GTest REQUIRED)\nfind_package(ZLIB)")
set(missing_port_expect "the CMake package 'GTest' (CMakeLists.txt) needs the vcpkg port 'gtest'")
set(versioned_module_text "pkg_check_modules(V REQUIRED IMPORTED_TARGET vips-cpp>=8.14 zlib)")
set(versioned_module_expect "the pkg-config module 'vips-cpp' (CMakeLists.txt) needs the vcpkg port 'libvips'")
set(qt_component_text "find_package(Qt6 REQUIRED COMPONENTS Widgets Svg)")
set(qt_component_expect "no vcpkg port is known for the Qt 6 component 'Svg'")
set(comment_ignored_text "# find_package(Frobnicate)\nfind_package_handle_standard_args(X)\nfind_package(Threads)")
set(comment_ignored_expect "")
set(mapped_text "find_package(Qt6 COMPONENTS Widgets Test)\npkg_check_modules(Z zlib)")
set(mapped_expect "")

set(failures)
foreach(name IN LISTS case_names)
  set(tree "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/CMakeLists.txt" "${${name}_text}\n")
  file(WRITE "${tree}/vcpkg.json" "${manifest}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -DMANIFEST=${tree}/vcpkg.json -P "${CHECKER}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  set(expect "${${name}_expect}")
  if(expect STREQUAL "")
    if(NOT status EQUAL 0)
      list(APPEND failures "${name}: the check failed on a complete manifest: ${said}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND failures "${name}: the check passed")
  else()
    string(FIND "${said}" "${expect}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: the message does not say \"${expect}\": ${said}")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "manifest check cases failed:\n  ${text}")
endif()
