# The program installed as a desktop program, and its Debian package.
#
#   bin/kestrova
#   lib/kestrova/              the private libraries: the hook library
#                              libwqxkey.so and the module kestrova-keychain,
#                              found through the program's RPATH
#                              ($ORIGIN/../lib/kestrova) and beside bin/
#   share/kestrova/lang, manual   what the program looks for beside bin/
#   share/applications/<id>.desktop, share/icons/hicolor/scalable/apps/<id>.svg,
#   share/metainfo/<id>.metainfo.xml, share/man/man1/kestrova.1.gz
#   share/doc/kestrova/copyright, changelog.Debian.gz
#
# A build tree keeps the same layout (build/bin, build/lib/kestrova,
# build/share/kestrova/manual), so the program runs from there unchanged.
# `cpack -G DEB` in the build folder makes the package.

# The installed desktop entry's name (kInstalledDesktopId in app/DesktopEntry.h).
set(KESTROVA_APP_ID org.kestrova.Kestrova)
# Relative to the prefix, not a multiarch libdir: the RPATH names it.
set(KESTROVA_PRIVATE_LIBDIR lib/kestrova)
# The licence as an SPDX expression, for the AppStream file and the Debian
# copyright file (whose licence paragraph is dist/copyright's). No licence
# has been published: the SPDX form of "none granted".
set(KESTROVA_LICENSE LicenseRef-proprietary)
# The package's own revision: the Debian version is <PROJECT_VERSION>-<this>.
set(KESTROVA_DEBIAN_RELEASE 1)

# The same RPATH in the build tree and installed: the program finds the hook
# library one folder up in either place, and installing rewrites nothing.
set_target_properties(wqxkey PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${KESTROVA_PRIVATE_LIBDIR}
                                        INSTALL_RPATH "")
set_target_properties(kestrova-keychain PROPERTIES INSTALL_RPATH "")
# The module calls nothing of the C library itself, so the linker would leave
# it out of the module's needs; a library of a package names it. (Straight
# to the linker: the compiler driver moves a "-lc" of its own behind
# everything else.)
target_link_libraries(kestrova-keychain PRIVATE "-Wl,--push-state,--no-as-needed,-lc,--pop-state")
set_target_properties(kestrova PROPERTIES INSTALL_RPATH "$ORIGIN/../${KESTROVA_PRIVATE_LIBDIR}"
                                          BUILD_WITH_INSTALL_RPATH ON)
# The module is looked for in <bin>/../lib/kestrova (remote/KeychainSecretStore.cpp).
set_property(SOURCE ${PROJECT_SOURCE_DIR}/remote/KeychainSecretStore.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             KESTROVA_INSTALL_LIBDIR="lib")

install(TARGETS kestrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS wqxkey LIBRARY DESTINATION ${KESTROVA_PRIVATE_LIBDIR})
install(TARGETS kestrova-keychain LIBRARY DESTINATION ${KESTROVA_PRIVATE_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/lang/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrova/lang
        FILES_MATCHING PATTERN "*.lng")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/manual/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrova/manual)

# The menu entry: the program's run-time entry (app/kestrova.desktop) with the
# installed program's path, written when installing, so a prefix given to
# `cmake --install --prefix` or to CPack is the one in its Exec line.
install(CODE "
  set(KESTROVA_ENTRY_TEMPLATE \"${PROJECT_SOURCE_DIR}/app/kestrova.desktop\")
  set(KESTROVA_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(KESTROVA_ENTRY_DESTINATION \"${CMAKE_INSTALL_DATADIR}/applications/${KESTROVA_APP_ID}.desktop\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")")
install(FILES ${PROJECT_SOURCE_DIR}/dist/${KESTROVA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${PROJECT_SOURCE_DIR}/dist/${KESTROVA_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/dist/${KESTROVA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/${KESTROVA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the package's changelog, compressed as Debian keeps
# them (gzip -n: no name or time stamp, so the package is the same from build
# to build).
find_program(KESTROVA_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/kestrova.1.gz
                   COMMAND ${KESTROVA_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/dist/kestrova.1 > ${CMAKE_BINARY_DIR}/dist/kestrova.1.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/dist/kestrova.1 COMMENT "Compressing the manual page" VERBATIM)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTROVA_DEBIAN_RELEASE})
configure_file(${PROJECT_SOURCE_DIR}/dist/changelog.Debian ${CMAKE_BINARY_DIR}/dist/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/changelog.Debian.gz
                   COMMAND ${KESTROVA_GZIP} -9n -c ${CMAKE_BINARY_DIR}/dist/changelog.Debian > ${CMAKE_BINARY_DIR}/dist/changelog.Debian.gz
                   DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog.Debian COMMENT "Compressing the changelog" VERBATIM)
add_custom_target(manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/kestrova.1.gz ${CMAKE_BINARY_DIR}/dist/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/dist/kestrova.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The copyright file (machine-readable) and the changelog where Debian looks
# for a package's.
configure_file(${PROJECT_SOURCE_DIR}/dist/copyright ${CMAKE_BINARY_DIR}/dist/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/copyright ${CMAKE_BINARY_DIR}/dist/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrova)
# What lintian cannot tell about the binaries, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/dist/lintian-overrides RENAME kestrova
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# The Debian package. Its dependencies come from dpkg-shlibdeps over every
# ELF file in it (the private folder named, so the hook library needs no
# shlibs entry), plus what the program loads by name: Qt's SVG support for
# its icons, the libraries opened at first use that every phrase file needs
# (libzip, libcrypto) and, recommended, the other libraries opened at first
# use (cmake/LibrarySonames.cmake), as the packages that hold them here.
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VENDOR "The Kestrova developers")
set(CPACK_PACKAGE_CONTACT "The Kestrova developers <kestrova@kestrova.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Text insertion and phrase management for X11 desktops")
set(CPACK_PACKAGE_DESCRIPTION "Kestrova keeps reusable texts (phrases) in phrase files and inserts them,
their macros expanded, into the application that has the focus: on a hotkey,
on a typed autotext or chosen from the menu of its tray icon.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://kestrova.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${KESTROVA_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# No ldconfig in the maintainer scripts for the private folder (the script says why).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackageScripts.cmake)

# The Debian package that holds a library file here ("" when none does).
function(kestrova_debian_package var file)
  set(${var} "" PARENT_SCOPE)
  find_program(KESTROVA_DPKG_QUERY dpkg-query)
  if(NOT KESTROVA_DPKG_QUERY)
    return()
  endif()
  get_filename_component(real "${file}" REALPATH)
  foreach(path "${file}" "${real}")
    execute_process(COMMAND ${KESTROVA_DPKG_QUERY} -S "${path}" OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND out MATCHES "^([^:, ]+)")
      set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The packages that hold the libraries of these SONAMEs here.
function(kestrova_packages_of var)
  set(pkgs)
  foreach(soname ${ARGN})
    find_library(kestrova_lib_${soname} NAMES ${soname} NO_CACHE)
    if(kestrova_lib_${soname})
      kestrova_debian_package(pkg "${kestrova_lib_${soname}}")
      if(pkg)
        list(APPEND pkgs ${pkg})
      endif()
    endif()
  endforeach()
  set(${var} ${pkgs} PARENT_SCOPE)
endfunction()

kestrova_packages_of(kestrova_recommends ${KESTROVA_SONAME_CURL} ${KESTROVA_SONAME_LDAP} ${KESTROVA_SONAME_CANBERRA}
                     ${KESTROVA_SONAME_ATSPI} ${KESTROVA_SONAME_FREEXL})
# xdg-open for the manual and links, xdg-mime for the link handler, xdg-email for mail.
list(APPEND kestrova_recommends xdg-utils)
list(REMOVE_DUPLICATES kestrova_recommends)
list(JOIN kestrova_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
kestrova_packages_of(kestrova_depends ${KESTROVA_SONAME_ZIP} ${KESTROVA_SONAME_CRYPTO})
list(PREPEND kestrova_depends libqt6svg6)
list(JOIN kestrova_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)
