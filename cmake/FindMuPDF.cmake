# Finds MuPDF and the libraries its static archives need, as the imported target MuPDF::MuPDF.
#
# Debian ships MuPDF as static archives (libmupdf.a, libmupdf-third.a) whose pkg-config file is
# out of date, so the link line is spelled out here: the archives first, then the shared
# libraries they were built against.
include(FindPackageHandleStandardArgs)

find_path(MuPDF_INCLUDE_DIR NAMES mupdf/fitz.h)
find_library(MuPDF_LIBRARY NAMES mupdf)
find_library(MuPDF_THIRD_LIBRARY NAMES mupdf-third)

set(_mupdf_dependency_names mujs gumbo openjp2 jbig2dec jpeg freetype harfbuzz z)
set(_mupdf_dependency_vars)
foreach(_name IN LISTS _mupdf_dependency_names)
  find_library(MuPDF_${_name}_LIBRARY NAMES ${_name})
  list(APPEND _mupdf_dependency_vars MuPDF_${_name}_LIBRARY)
endforeach()

if(MuPDF_INCLUDE_DIR AND EXISTS "${MuPDF_INCLUDE_DIR}/mupdf/fitz/version.h")
  file(STRINGS "${MuPDF_INCLUDE_DIR}/mupdf/fitz/version.h" _mupdf_version_line
       REGEX "^#define FZ_VERSION \"[^\"]+\"")
  string(REGEX REPLACE "^#define FZ_VERSION \"([^\"]+)\".*" "\\1" MuPDF_VERSION
         "${_mupdf_version_line}")
endif()

find_package_handle_standard_args(MuPDF
  REQUIRED_VARS MuPDF_LIBRARY MuPDF_THIRD_LIBRARY MuPDF_INCLUDE_DIR ${_mupdf_dependency_vars}
  VERSION_VAR MuPDF_VERSION)

if(MuPDF_FOUND AND NOT TARGET MuPDF::MuPDF)
  set(_mupdf_link)
  foreach(_name IN LISTS _mupdf_dependency_names)
    list(APPEND _mupdf_link "${MuPDF_${_name}_LIBRARY}")
  endforeach()
  add_library(MuPDF::MuPDF STATIC IMPORTED)
  set_target_properties(MuPDF::MuPDF PROPERTIES
    IMPORTED_LOCATION "${MuPDF_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${MuPDF_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${MuPDF_THIRD_LIBRARY};${_mupdf_link};m")
endif()

mark_as_advanced(MuPDF_INCLUDE_DIR MuPDF_LIBRARY MuPDF_THIRD_LIBRARY ${_mupdf_dependency_vars})
