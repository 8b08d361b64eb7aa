# The installed copy (cmake --install) and how it finds its own parts:
#   bin/<program>                       RUNPATH $ORIGIN/../lib/pvo
#   lib/pvo/lib<name>.so.<version>      RUNPATH $ORIGIN, so a library finds the ones it needs
#   lib/cmake/pvo/, lib/pkgconfig/      the CMake package and the pkg-config files, both
#                                       pointing at lib/pvo
#   share/man/man1/<program>.1          made from the program's --help at build time
#   share/pvo/                          the samples, orvik.dtd
# The libraries have a folder of their own so that a prefix shared with other software
# (/usr/local, /opt) gets one folder of ours rather than dozens of generic names in lib/.
# Every path is relative to the installed file, so a moved prefix keeps working; the build
# tree keeps CMake's own RPATH to <build>/lib.
include(GNUInstallDirs)

set(PVO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/pvo)
file(RELATIVE_PATH _pvo_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/pvo)
file(RELATIVE_PATH _pvo_bin_to_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/pvo)
# Shared libraries of our own that are not declared with pvo_library (the Java bridge's) lie
# beside the others and take the default.
set(CMAKE_INSTALL_RPATH "$ORIGIN")

find_program(PVO_HELP2MAN help2man)
if(NOT PVO_HELP2MAN)
  message(FATAL_ERROR "help2man, which makes the programs' man pages, is missing: scripts/install-deps.sh installs it")
endif()

# pvo_install_library(<name>): into lib/pvo, exported to the CMake package as pvo-<name>.
function(pvo_install_library name)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} EXPORT pvo-${name} LIBRARY DESTINATION ${PVO_INSTALL_LIBDIR})
endfunction()

# pvo_install_program(<name>): into bin/, with its man page; PVO_INSTALLED_DATA is the way
# from bin/ to share/pvo (platform/installed.h). The page is made in an empty environment
# (no display, installation or engine), as a user's --help must work without them.
function(pvo_install_program name)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${_pvo_bin_to_lib}")
  target_compile_definitions(${name} PRIVATE PVO_INSTALLED_DATA="${_pvo_bin_to_data}")
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(page ${CMAKE_BINARY_DIR}/man/man1/${name}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man/man1
    COMMAND env -i PATH=/usr/bin:/bin LANG=C.UTF-8 ${CMAKE_SOURCE_DIR}/scripts/man-page.sh ${PVO_HELP2MAN}
            $<TARGET_FILE:${name}> ${page}
    DEPENDS ${name} ${CMAKE_SOURCE_DIR}/scripts/man-page.sh
    COMMENT "Writing the man page of ${name}"
    VERBATIM)
  add_custom_target(${name}-man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
