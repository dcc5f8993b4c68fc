# One library target per source folder. Sources are collected from the folder
# (recursively), so adding a file needs no CMake edit.
#
#   kestrova_library(<name> <deps...> [FOLDER <folder>] [EXCLUDE <file>...])
#
# The folder is the target's name unless FOLDER names another one; EXCLUDE
# takes regular expressions of paths below the folder.
# A folder without sources yet gets an INTERFACE target so dependants link.
function(kestrova_library name)
  cmake_parse_arguments(KL "" "FOLDER" "EXCLUDE" ${ARGN})
  if(NOT KL_FOLDER)
    set(KL_FOLDER ${name})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${KL_FOLDER}/*.cpp ${PROJECT_SOURCE_DIR}/${KL_FOLDER}/*.c
       ${PROJECT_SOURCE_DIR}/${KL_FOLDER}/*.h ${PROJECT_SOURCE_DIR}/${KL_FOLDER}/*.qrc)
  foreach(ex ${KL_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${KL_FOLDER}/${ex}$")
  endforeach()
  set(has_cpp FALSE)
  foreach(s ${srcs})
    if(s MATCHES "\\.(cpp|c)$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${KL_UNPARSED_ARGUMENTS})
    # The Qt headers the folder's files share, precompiled (cmake/KestrovaPch.cmake).
    if("Qt6::Widgets" IN_LIST KL_UNPARSED_ARGUMENTS)
      kestrova_precompile_headers(${name} WIDGETS)
    else()
      kestrova_precompile_headers(${name})
    endif()
    kestrova_unity_exclusions(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${KL_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# kestrova_unity_exclusions(<target>)
# Xlib's headers define macros with common names (None, Above, Below, Status,
# Bool...), which would break the files compiled after them in a unity batch
# (root CMakeLists.txt, KESTROVA_UNITY): a source that includes them is
# compiled on its own.
function(kestrova_unity_exclusions target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(s ${srcs})
    if(NOT s MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${s}")
      set(s ${dir}/${s})
    endif()
    file(STRINGS "${s}" x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
    if(x11)
      set_source_files_properties("${s}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
