# Every product source that includes a Windows header is also compiled, syntax only, against
# mingw-w64's Windows headers (one test per source): compat/'s stand-ins must declare what
# Windows declares. The sources are listed when ctest starts, so a new one is checked without
# reconfiguring.
find_path(VONARI_LIBUSB_INCLUDE_DIR libusb.h PATH_SUFFIXES libusb-1.0 REQUIRED)
set(qt_headers ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS})
set(flags -I${qt_headers} -I${qt_headers}/QtCore -I${qt_headers}/QtNetwork
  -I${VONARI_LIBUSB_INCLUDE_DIR})
# The tray's graphics path and diagnostics reach Qt Quick and its Controls' style, its design system
# Qt SVG, and its program Qt Widgets.
foreach(module QtGui QtQml QtQmlIntegration QtQuick QtQuickControls2 QtSvg QtWidgets)
  list(APPEND flags -I${qt_headers}/${module})
endforeach()
foreach(definition ${VONARI_WINDOWS_DEFINITIONS})
  list(APPEND flags -D${definition})
endforeach()

set(tests_script ${CMAKE_CURRENT_BINARY_DIR}/WindowsSyntaxTests.cmake)
file(CONFIGURE OUTPUT ${tests_script} @ONLY CONTENT [=[
execute_process(COMMAND bash "@PROJECT_SOURCE_DIR@/tools/windows-facing-sources.sh"
  OUTPUT_VARIABLE sources OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" sources "${sources}")
foreach(source ${sources})
  add_test(WindowsHeaders.${source} bash "@PROJECT_SOURCE_DIR@/tools/check-windows-syntax.sh"
    ${source} @flags@)
  set_tests_properties(WindowsHeaders.${source} PROPERTIES TIMEOUT 120)
endforeach()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${tests_script})
