# The two libraries beyond the standard library, both from Debian's packages:
#
#   korven::md                     MD5 digests from libmd (libmd-dev; <md5.h>)
#   nlohmann_json::nlohmann_json   JSON, header-only (nlohmann-json3-dev)
#
# A build without either stops here, naming the package to install. The
# top-level CMakeLists.txt includes this file before the folders; both
# targets are global, so every folder links them by name.
include_guard(GLOBAL)

# --- libmd: pkg-config first, else the header and the library by name ---
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(KORVEN_LIBMD QUIET IMPORTED_TARGET GLOBAL libmd)
endif()
if(TARGET PkgConfig::KORVEN_LIBMD)
  add_library(korven::md ALIAS PkgConfig::KORVEN_LIBMD)
else()
  find_path(KORVEN_MD5_INCLUDE_DIR md5.h)
  find_library(KORVEN_MD_LIBRARY md)
  if(NOT KORVEN_MD5_INCLUDE_DIR OR NOT KORVEN_MD_LIBRARY)
    message(FATAL_ERROR
      "libmd (MD5 digests of tunes for the song-length database) was not found: "
      "install the Debian package libmd-dev (apt-get install libmd-dev)")
  endif()
  add_library(korven_md UNKNOWN IMPORTED GLOBAL)
  set_target_properties(korven_md PROPERTIES
    IMPORTED_LOCATION ${KORVEN_MD_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${KORVEN_MD5_INCLUDE_DIR})
  add_library(korven::md ALIAS korven_md)
endif()

# --- nlohmann-json: its own CMake package files ---
find_package(nlohmann_json 3 CONFIG QUIET)
if(NOT nlohmann_json_FOUND)
  message(FATAL_ERROR
    "nlohmann-json 3 (the JSON form of --info) was not found: "
    "install the Debian package nlohmann-json3-dev (apt-get install nlohmann-json3-dev)")
endif()
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES IMPORTED_GLOBAL TRUE)
