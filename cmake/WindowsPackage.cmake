# What a Windows user gets, one zip: both programs of both widths and the guide LIESMICH.txt.
#   cpack --preset windows    ->  dist/zeichensatz-reparatur-belegando-<version>-windows.zip
# CPack runs in the 64-bit build and installs the package's component from both builds: the 64-bit
# one brings its programs and the guide, the 32-bit one (BG_WIN32_BUILD_DIR) its programs.
install(TARGETS zeichensatz-reparatur store-password RUNTIME DESTINATION . COMPONENT package)
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  return()
endif()

# The source is UTF-8 with LF; Notepad wants to be told the encoding (a BOM), and older ones CR LF.
set(guide ${PROJECT_SOURCE_DIR}/docs/LIESMICH.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide})
file(READ ${guide} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE ${CMAKE_BINARY_DIR}/package/LIESMICH.txt "${bom}${text}")
install(FILES ${CMAKE_BINARY_DIR}/package/LIESMICH.txt DESTINATION . COMPONENT package)

# "Nur prüfen": the check that changes nothing, one double-click away. A .lnk holds an absolute
# target and breaks where the zip is unpacked elsewhere; a batch file finds the program beside
# itself (%~dp0). cmd wants CR LF.
set(checkers "zeichensatz-reparatur.exe=Nur prüfen.cmd" "zeichensatz-reparatur-32bit.exe=Nur prüfen (32 Bit).cmd")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/win/nur-pruefen.cmd.in)
foreach(pair IN LISTS checkers)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 BG_CHECK_PROGRAM)
  list(GET pair 1 name)
  configure_file(${PROJECT_SOURCE_DIR}/app/win/nur-pruefen.cmd.in ${CMAKE_BINARY_DIR}/package/checker.cmd @ONLY)
  file(READ ${CMAKE_BINARY_DIR}/package/checker.cmd text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${CMAKE_BINARY_DIR}/package/${name}" "${text}")
  install(FILES "${CMAKE_BINARY_DIR}/package/${name}" DESTINATION . COMPONENT package)
endforeach()

set(BG_WIN32_BUILD_DIR ${PROJECT_SOURCE_DIR}/build-win32 CACHE PATH "The 32-bit build whose programs the package takes")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zeichensatz-reparatur-belegando)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};package;/"
    "${BG_WIN32_BUILD_DIR};${PROJECT_NAME};package;/")
include(CPack)
