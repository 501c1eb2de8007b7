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
