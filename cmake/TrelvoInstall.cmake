# Installs a manual page compressed as Debian wants it: gzip at its strongest, with no time stamp.
function(trelvo_install_manual page section)
  get_filename_component(name "${page}" NAME)
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND gzip -9nc "${CMAKE_CURRENT_SOURCE_DIR}/${page}" > "${compressed}"
    DEPENDS "${page}" VERBATIM)
  add_custom_target("manual_${name}" ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()
