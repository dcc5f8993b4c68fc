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

# With GCC one header per kind (core, widgets, tests) is compiled, by a small
# static library of its own (kestrova_pch_<kind>, built only for that), and
# every library, test program and benchmark of that kind reuses it: a header
# costs as much as several of the files it serves. GCC takes a header only
# where position-independent code matches; the programs are compiled as
# position-independent code too (Qt asks for -fPIC, which comes after
# CMake's -fPIE), so the libraries' header serves them. It also takes it
# where a target has more Qt modules' definitions (QT_XML_LIB and the like),
# which these headers never mention. clang is stricter about definitions:
# each target compiles its own there.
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
  # A program's moc file is empty (its sources are .cpp files that include
  # their own moc output): loading the header would cost it seconds for
  # nothing, in every test program and benchmark.
  if(type STREQUAL "EXECUTABLE")
    get_target_property(bin ${target} BINARY_DIR)
    set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
    target_precompile_headers(${target} PRIVATE ${headers})
    return()
  endif()
  set(donor kestrova_pch_${kind})
  if(NOT TARGET ${donor})
    set(src ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "int ${donor}_unused = 0;\n")
    add_library(${donor} STATIC EXCLUDE_FROM_ALL ${src})
    set_target_properties(${donor} PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch
                          AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${donor} PRIVATE ${KESTROVA_PCH_LIBS_${kind}})
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()
