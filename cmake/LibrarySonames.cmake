# The SONAMEs of the libraries the program opens at first use (see
# platform/DynamicLibrary.h), read from the library files CMake and
# pkg-config found, so they always match the installed development packages.
# Writes ${CMAKE_BINARY_DIR}/generated/platform/LibrarySonames.h; the files
# that include it get that folder with kestrova_use_sonames(<source>...).

# kestrova_soname(<var> <library file>)
function(kestrova_soname var file)
  get_filename_component(real "${file}" REALPATH)
  set(tool ${CMAKE_OBJDUMP})
  if(NOT tool)
    find_program(tool objdump REQUIRED)
  endif()
  execute_process(COMMAND ${tool} -p "${real}" OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE rc)
  string(REGEX MATCH "SONAME[ \t]+([^ \t\r\n]+)" found "${out}")
  if(NOT rc EQUAL 0 OR NOT found)
    message(FATAL_ERROR "No SONAME in ${file}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# kestrova_pkg_soname(<var> <prefix of pkg_check_modules> <library name>)
# The library lib<name>.so among the module's link libraries.
function(kestrova_pkg_soname var prefix lib)
  foreach(file ${${prefix}_LINK_LIBRARIES})
    get_filename_component(base "${file}" NAME)
    if(base MATCHES "^lib${lib}\\.so")
      kestrova_soname(soname "${file}")
      set(${var} "${soname}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "pkg-config module ${prefix} has no library ${lib}")
endfunction()

get_target_property(kestrova_curl_file CURL::libcurl LOCATION)
kestrova_soname(KESTROVA_SONAME_CURL "${kestrova_curl_file}")
kestrova_pkg_soname(KESTROVA_SONAME_LDAP LDAP ldap)
kestrova_pkg_soname(KESTROVA_SONAME_CANBERRA CANBERRA canberra)
kestrova_pkg_soname(KESTROVA_SONAME_ATSPI ATSPI atspi)
kestrova_pkg_soname(KESTROVA_SONAME_ZIP LIBZIP zip)
kestrova_pkg_soname(KESTROVA_SONAME_FREEXL FREEXL freexl)
get_target_property(kestrova_crypto_file OpenSSL::Crypto LOCATION)
kestrova_soname(KESTROVA_SONAME_CRYPTO "${kestrova_crypto_file}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/LibrarySonames.h.in ${CMAKE_BINARY_DIR}/generated/platform/LibrarySonames.h)

function(kestrova_use_sonames)
  foreach(src ${ARGN})
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/${src} APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated)
  endforeach()
endfunction()

# kestrova_library_headers(<target> <imported library>...)
# The headers (include folders, definitions, options) of libraries that the
# target opens at run time, without linking them.
function(kestrova_library_headers target)
  foreach(lib ${ARGN})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
    # -D_REENTRANT (libcanberra's flags) changes nothing with glibc but would
    # keep the target from using the shared precompiled header.
    target_compile_options(${target} PRIVATE
      $<FILTER:$<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_OPTIONS>,EXCLUDE,^-D_REENTRANT$>)
  endforeach()
endfunction()
