# Precompiled headers: the Qt headers (and, for test programs, GoogleTest)
# that nearly every file of a target includes, compiled once per target.
#
#   kestrova_precompile_headers(<target> [WIDGETS] [TESTS])
#
# WIDGETS adds the Qt Widgets headers (only for targets that link Qt6::Widgets:
# the layers below components/ never see them); TESTS adds those and
# GoogleTest. -DKESTROVA_PCH=OFF turns them off (a check that every file
# includes what it uses).
option(KESTROVA_PCH "precompile the common Qt headers of each library and test program" ON)

# A compiler cache can keep objects compiled with a precompiled header only
# when it may ignore the header's time stamps and the __DATE__/__TIME__ macros.
if(KESTROVA_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(KESTROVA_PCH_CORE
    <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QHash>
    <QtCore/QList> <QtCore/QMap> <QtCore/QObject> <QtCore/QRegularExpression> <QtCore/QSet> <QtCore/QString>
    <QtCore/QStringList> <QtCore/QTimer> <QtCore/QVariant> <QtGui/QColor> <QtGui/QFont> <QtGui/QImage>
    <QtGui/QKeySequence> <functional> <map> <memory> <vector>)
set(KESTROVA_PCH_WIDGETS
    <QtGui/QAction> <QtGui/QGuiApplication> <QtGui/QPainter> <QtWidgets/QApplication> <QtWidgets/QCheckBox>
    <QtWidgets/QComboBox> <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMenu>
    <QtWidgets/QPushButton> <QtWidgets/QWidget>)
set(KESTROVA_PCH_TESTS <QtCore/QProcess> <gmock/gmock.h> <gtest/gtest.h>)

# With GCC one header per kind (core, widgets, tests) and kind of target is
# compiled, by a small target of its own (kestrova_pch_<kind>_<type>, built
# only for that), and every library or test program of that kind reuses it:
# a header costs as much as several of the files it serves. Libraries and
# programs need one each because GCC takes a header only where
# position-independent code (libraries) or executables (programs) match; it
# also takes it where a target has more Qt modules' definitions (QT_XML_LIB
# and the like), which these headers never mention. clang is stricter about
# definitions: each target compiles its own there.
set(KESTROVA_PCH_LIBS_core Qt6::Core Qt6::Gui)
set(KESTROVA_PCH_LIBS_widgets Qt6::Core Qt6::Gui Qt6::Widgets)
set(KESTROVA_PCH_LIBS_tests Qt6::Core Qt6::Gui Qt6::Widgets GTest::gtest GTest::gmock)

function(kestrova_precompile_headers target)
  if(NOT KESTROVA_PCH)
    return()
  endif()
  cmake_parse_arguments(PCH "WIDGETS;TESTS" "" "" ${ARGN})
  set(headers ${KESTROVA_PCH_CORE})
  set(kind core)
  if(PCH_WIDGETS OR PCH_TESTS)
    list(APPEND headers ${KESTROVA_PCH_WIDGETS})
    set(kind widgets)
  endif()
  if(PCH_TESTS)
    list(APPEND headers ${KESTROVA_PCH_TESTS})
    set(kind tests)
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
    target_precompile_headers(${target} PRIVATE ${headers})
    return()
  endif()
  string(TOLOWER "kestrova_pch_${kind}_${type}" donor)
  if(NOT TARGET ${donor})
    set(src ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
    if(type STREQUAL "EXECUTABLE")
      file(CONFIGURE OUTPUT ${src} CONTENT "int main() { return 0; }\n")
      add_executable(${donor} EXCLUDE_FROM_ALL ${src})
    else()
      file(CONFIGURE OUTPUT ${src} CONTENT "int ${donor}_unused = 0;\n")
      add_library(${donor} STATIC EXCLUDE_FROM_ALL ${src})
    endif()
    set_target_properties(${donor} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch
                          ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
    target_link_libraries(${donor} PRIVATE ${KESTROVA_PCH_LIBS_${kind}})
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()
