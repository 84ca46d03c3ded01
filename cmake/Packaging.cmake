# Installation of the two programs, their manual pages, the README, the
# release notes and the copyright file, and the Debian package built from the same rules by CPack:
#
#   cmake --install build/test --prefix /tmp/stage
#   (cd build/test && cpack -G DEB)

include(GNUInstallDirs)

# Directories created by the installation do not depend on the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

set(KORVEN_MAN_SOURCE_DIR ${PROJECT_SOURCE_DIR}/man)
set(KORVEN_MAN_BINARY_DIR ${PROJECT_BINARY_DIR}/man)

# Debian installs manual pages compressed with gzip -9n (no name, no time
# stamp, so the package is reproducible); without gzip the plain page goes in.
find_program(KORVEN_GZIP gzip)
mark_as_advanced(KORVEN_GZIP)

set(korven_compressed_pages)
foreach(program IN ITEMS korven lintor)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(page ${KORVEN_MAN_SOURCE_DIR}/${program}.1)
  if(KORVEN_GZIP)
    set(compressed ${KORVEN_MAN_BINARY_DIR}/${program}.1.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEN_MAN_BINARY_DIR}
      COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${KORVEN_GZIP} ${page} ${compressed}
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${program}.1"
      VERBATIM)
    list(APPEND korven_compressed_pages ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(korven_compressed_pages)
  add_custom_target(korven_manpages ALL DEPENDS ${korven_compressed_pages})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file of a Debian package (share/doc/korven/copyright), in the
# machine-readable format, made from LICENSE: its first line names the
# licence ("MIT License"), a "Copyright (c) YEAR HOLDERS" line the holders,
# and the text after that line is the licence's.
set(korven_license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${korven_license_file})
file(READ ${korven_license_file} korven_license)
string(REGEX MATCH "^([^ \n]+) License" korven_license_name "${korven_license}")
set(korven_license_name ${CMAKE_MATCH_1})
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]+)\n" korven_copyright_line "${korven_license}")
set(korven_copyright_holders ${CMAKE_MATCH_1})
if(NOT korven_license_name OR NOT korven_copyright_holders)
  message(FATAL_ERROR "LICENSE has no \"NAME License\" first line or no copyright line")
endif()
string(FIND "${korven_license}" "${korven_copyright_line}" korven_at)
string(LENGTH "${korven_copyright_line}" korven_length)
math(EXPR korven_at "${korven_at} + ${korven_length}")
string(SUBSTRING "${korven_license}" ${korven_at} -1 korven_license_text)
string(STRIP "${korven_license_text}" korven_license_text)
# Each line indented by one space, an empty line written as " .".
string(REPLACE "\n\n" "\n.\n" korven_license_text "${korven_license_text}")
string(REPLACE "\n" "\n " korven_license_text "${korven_license_text}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${korven_copyright_holders}
License: ${korven_license_name}

License: ${korven_license_name}
 ${korven_license_text}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- the Debian package ---

set(KORVEN_PACKAGE_MAINTAINER "korven developers <korven@localhost>" CACHE STRING
    "Maintainer field of the Debian package (Name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korven)
set(CPACK_PACKAGE_VENDOR "korven developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVEN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Commodore 64 tune to WAV converter and PowerPacker decruncher")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_PACKAGE_NAME korven)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVEN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description, below the summary; CPack indents its lines and
# writes the empty line as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"korven turns Commodore 64 tunes into 8-bit PCM RIFF WAVE files: it runs
each tune's 6510 code in an emulated C64 and synthesises what its SID
chip would play (three voices and a fourth sample voice, no filter).
It reads PSID files, text info files and PlaySID icons with their data
files, and .MUS music files, plain or PowerPacker-crunched.

lintor replaces PowerPacker PP20 crunched files by their plain
contents, safely: each file is replaced only once it has been decoded
completely.")

find_program(KORVEN_DPKG dpkg)
mark_as_advanced(KORVEN_DPKG)
if(KORVEN_DPKG)
  execute_process(COMMAND ${KORVEN_DPKG} --print-architecture
                  OUTPUT_VARIABLE korven_deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE korven_deb_arch_result)
  if(korven_deb_arch_result EQUAL 0 AND korven_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${korven_deb_arch})
  endif()
endif()

find_program(KORVEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KORVEN_DPKG_SHLIBDEPS)
# libmd0 (the MD5 digests of the song-length database), libflac12 (the
# FLAC output) and libebur128-1 (the loudness of --loudness) are named in
# both cases: dpkg-shlibdeps adds what the programs link, and its own
# entries then join these.
set(korven_runtime_libraries "libmd0, libflac12, libebur128-1")
if(KORVEN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${korven_runtime_libraries}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, ${korven_runtime_libraries}")
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-.*/" "\\\\.wav$")

include(CPack)
