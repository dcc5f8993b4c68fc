# Run while installing (install(CODE) in cmake/KestrovaInstall.cmake): writes
# the menu entry, the program's run-time entry (KESTROVA_ENTRY_TEMPLATE) with
# the installed program's path in its Exec line, to KESTROVA_ENTRY_DESTINATION
# below the prefix being installed to (`cmake --install --prefix`, CPack's).
# The path is quoted as app/DesktopEntry.cpp quotes it.
set(exe "${CMAKE_INSTALL_PREFIX}/${KESTROVA_ENTRY_BINDIR}/kestrova")
if(exe MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exe "${exe}")
  string(REPLACE "\"" "\\\"" exe "${exe}")
  string(REPLACE "`" "\\`" exe "${exe}")
  string(REPLACE "$" "\\$" exe "${exe}")
  # The value is also a string of the entry file, which doubles backslashes.
  set(exe "\"${exe}\"")
  string(REPLACE "\\" "\\\\" exe "${exe}")
endif()
string(REPLACE "%" "%%" exe "${exe}")
file(READ "${KESTROVA_ENTRY_TEMPLATE}" entry)
string(REPLACE "@EXEC@" "${exe}" entry "${entry}")
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KESTROVA_ENTRY_DESTINATION}")
message(STATUS "Installing: ${dest}")
file(WRITE "${dest}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
