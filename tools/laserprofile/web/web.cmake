# The web page of `laserprofile serve`: the server is cpp-httplib (Debian builds it as a shared
# library whose header must be compiled with the package's own definitions: PkgConfig::HTTPLIB),
# and the page's assets are built into the program as a generated source (LP_WEB_ASSETS_CPP), so
# that nothing is read from disk or fetched at run time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

set(LP_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB LP_WEB_ASSETS CONFIGURE_DEPENDS ${LP_WEB_DIR}/assets/*)
set(LP_WEB_ASSETS_CPP ${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp)
add_custom_command(
  OUTPUT ${LP_WEB_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} "-DASSETS=${LP_WEB_ASSETS}" -DOUT=${LP_WEB_ASSETS_CPP}
          -P ${LP_WEB_DIR}/embed_assets.cmake
  DEPENDS ${LP_WEB_ASSETS} ${LP_WEB_DIR}/embed_assets.cmake
  COMMENT "Building the page's assets into the program"
  VERBATIM)
