# The Debian package, made by CPack (cpack -G DEB in a build folder; scripts/package does it all).
# Its Depends come from the programs' shared libraries through dpkg-shlibdeps; LibreOffice is
# only recommended, as only .doc files need it.
set(TRELVO_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/trelvo")
set(TRELVO_PACKAGING "${PROJECT_SOURCE_DIR}/packaging")
# Debian wants the changelog compressed at the strongest level and without a time stamp.
execute_process(COMMAND gzip -9nc "${TRELVO_PACKAGING}/changelog"
                OUTPUT_FILE "${PROJECT_BINARY_DIR}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${TRELVO_PACKAGING}/copyright" "${PROJECT_BINARY_DIR}/changelog.gz"
        DESTINATION "${TRELVO_DOC_DIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make office documents, PDF files and images smaller")
# CPack puts the summary first and indents every line of this.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Trelvo writes beside every input a _compressed copy whose pictures are shrunk"
  "and re-encoded while the document keeps its structure: Word, Excel and"
  "PowerPoint files, PDF files and JPEG, PNG, WebP, TIFF, BMP and HEIF pictures."
  "The inputs are never changed."
  "."
  "The package holds the window (trelvo), the command line (trelvo-cli), which"
  "runs over whole folder trees, and the worker program both use, which decodes"
  "every file in a limited process of its own.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Trelvo developers <developers@trelvo.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Recommended, not required, as LibreOffice is: only the .doc route uses bubblewrap, to run
# LibreOffice in a box of its own, and without it that route still runs under the worker's own
# confinement and says so.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-writer-nogui | libreoffice-writer, bubblewrap")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Only the programs and their desktop files: the test and benchmark programs are never installed.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
