# The window benches; included by app/CMakeLists.txt, built into the bench folder.
foreach(ui_bench ui_batch_responsiveness ui_add_folder)
  add_executable(${ui_bench} "${PROJECT_SOURCE_DIR}/bench/${ui_bench}.cpp")
  target_link_libraries(${ui_bench} PRIVATE trelvo_window)
  set_target_properties(${ui_bench} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
  trelvo_strict_warnings(${ui_bench})
endforeach()
target_compile_definitions(ui_batch_responsiveness PRIVATE
  TRELVO_WORKER_PROGRAM="$<TARGET_FILE:trelvo-worker>")
add_dependencies(ui_batch_responsiveness trelvo-worker)
