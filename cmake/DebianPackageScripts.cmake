# Run by CPack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS
# in cmake/KestrovaInstall.cmake), before the package is copied out.
#
# CPack gives every package with a library below /usr/lib a postinst and a
# postrm that run ldconfig. The program's libraries lie in a private folder
# the dynamic linker's cache does not list, so the calls do nothing; and a
# package with a postrm stays installed as "rc" (configuration left) after
# `apt remove`. The package is made again without the two scripts.
find_program(KESTROVA_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${KESTROVA_DPKG_DEB} --raw-extract "${deb}" "${tree}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
  endif()
  foreach(script postinst postrm)
    if(EXISTS "${tree}/DEBIAN/${script}")
      # Only the scripts CPack writes for ldconfig: anything else stops the build.
      file(READ "${tree}/DEBIAN/${script}" text)
      string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|ldconfig|fi" "" rest "${text}")
      string(STRIP "${rest}" rest)
      if(NOT rest STREQUAL "")
        message(FATAL_ERROR "The ${script} of ${deb} does more than run ldconfig:\n${text}")
      endif()
      file(REMOVE "${tree}/DEBIAN/${script}")
    endif()
  endforeach()
  execute_process(COMMAND ${KESTROVA_DPKG_DEB} --root-owner-group --build "${tree}" "${deb}"
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  file(REMOVE_RECURSE "${tree}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not pack ${deb} again")
  endif()
endforeach()
