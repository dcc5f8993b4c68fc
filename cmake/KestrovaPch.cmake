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

function(kestrova_precompile_headers target)
  if(NOT KESTROVA_PCH)
    return()
  endif()
  cmake_parse_arguments(PCH "WIDGETS;TESTS" "" "" ${ARGN})
  set(headers ${KESTROVA_PCH_CORE})
  if(PCH_WIDGETS OR PCH_TESTS)
    list(APPEND headers ${KESTROVA_PCH_WIDGETS})
  endif()
  if(PCH_TESTS)
    list(APPEND headers ${KESTROVA_PCH_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
