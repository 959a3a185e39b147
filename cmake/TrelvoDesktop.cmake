# What an installed Trelvo brings to the desktop: its menu entry, its AppStream metadata for software
# centres, its icons in the hicolor theme, and "Compress with Trelvo" in the file managers that read actions from a system folder (Dolphin,
# Nemo, Caja with caja-actions).
set(TRELVO_RESOURCES "${PROJECT_SOURCE_DIR}/resources")
set(TRELVO_LIBEXEC "${CMAKE_INSTALL_FULL_LIBEXECDIR}/trelvo")

install(FILES "${TRELVO_RESOURCES}/trelvo.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${TRELVO_RESOURCES}/org.trelvo.Trelvo.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${TRELVO_RESOURCES}/icons/hicolor"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(PROGRAMS "${TRELVO_RESOURCES}/trelvo-in-terminal" DESTINATION "${TRELVO_INSTALL_HELPER_DIR}")

# Nemo lists the actions of a folder in the order of their file names: the main one comes first.
# The actions name the terminal helper by its installed path, known only when installing (CPack
# installs under a staging folder through DESTDIR, with the package's own prefix).
set(TRELVO_ACTIONS_SOURCE "${TRELVO_RESOURCES}/file-managers")
install(CODE "
  set(TRELVO_LIBEXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/trelvo\")
  set(share \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  foreach(pair dolphin-trelvo.desktop:kio/servicemenus/trelvo.desktop
               trelvo.nemo_action:nemo/actions/trelvo.nemo_action
               trelvo-terminal.nemo_action:nemo/actions/trelvo_terminal.nemo_action
               caja-trelvo.desktop:file-manager/actions/caja-trelvo.desktop
               caja-trelvo-terminal.desktop:file-manager/actions/caja-trelvo-terminal.desktop)
    string(REPLACE \":\" \";\" pair \"\${pair}\")
    list(GET pair 0 from)
    list(GET pair 1 to)
    message(STATUS \"Installing: \${share}/\${to}\")
    configure_file(\"${TRELVO_ACTIONS_SOURCE}/\${from}\" \"\${share}/\${to}\" @ONLY)
  endforeach()
")
