# The libraries beyond the standard library, all from Debian's packages:
#
#   korven::md                     MD5 digests from libmd (libmd-dev; <md5.h>)
#   korven::flac                   the FLAC encoder, libFLAC's C interface
#                                  (libflac-dev; <FLAC/stream_encoder.h>)
#   korven::ebur128                EBU R128 loudness (libebur128-dev; <ebur128.h>)
#   nlohmann_json::nlohmann_json   JSON, header-only (nlohmann-json3-dev)
#
# A build without any of them stops here, naming the package to install. The
# top-level CMakeLists.txt includes this file before the folders; both
# targets are global, so every folder links them by name.
include_guard(GLOBAL)

# korven_find_library(TARGET MODULE HEADER LIBRARY PACKAGE PURPOSE): the
# library as the global target TARGET, by its pkg-config MODULE first, else
# by its HEADER and LIBRARY names; stops, naming the Debian PACKAGE, when
# neither finds it.
find_package(PkgConfig QUIET)
function(korven_find_library target module header library package purpose)
  string(MAKE_C_IDENTIFIER "KORVEN_${module}" prefix)
  string(TOUPPER "${prefix}" prefix)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${module})
  endif()
  if(TARGET PkgConfig::${prefix})
    add_library(${target} ALIAS PkgConfig::${prefix})
    return()
  endif()
  find_path(${prefix}_INCLUDE_DIR ${header})
  find_library(${prefix}_LIBRARY ${library})
  if(NOT ${prefix}_INCLUDE_DIR OR NOT ${prefix}_LIBRARY)
    message(FATAL_ERROR
      "${module} (${purpose}) was not found: "
      "install the Debian package ${package} (apt-get install ${package})")
  endif()
  string(MAKE_C_IDENTIFIER "${target}" imported)
  add_library(${imported} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${imported} PROPERTIES
    IMPORTED_LOCATION ${${prefix}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${prefix}_INCLUDE_DIR})
  add_library(${target} ALIAS ${imported})
endfunction()

korven_find_library(korven::md libmd md5.h md libmd-dev
  "MD5 digests of tunes for the song-length database")
korven_find_library(korven::flac flac FLAC/stream_encoder.h FLAC libflac-dev "FLAC output")
korven_find_library(korven::ebur128 libebur128 ebur128.h ebur128 libebur128-dev
  "loudness measurement of --loudness")

# --- nlohmann-json: its own CMake package files ---
find_package(nlohmann_json 3 CONFIG QUIET)
if(NOT nlohmann_json_FOUND)
  message(FATAL_ERROR
    "nlohmann-json 3 (the JSON form of --info) was not found: "
    "install the Debian package nlohmann-json3-dev (apt-get install nlohmann-json3-dev)")
endif()
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES IMPORTED_GLOBAL TRUE)
