# Settings fixed when the program is built. Override any of them with -D on
# the cmake command line (or PELLOR_CMAKE_ARGS for make). No secret belongs here.
set(PELLOR_PRODUCT_NAME "Pellor PRO" CACHE STRING "Product name")
set(PELLOR_VERSION "1.0.11" CACHE STRING "Program version (semantic version)")
set(PELLOR_PACKAGE_NAME "pellor-pro" CACHE STRING "Package name")
set(PELLOR_DESCRIPTION "Pellor PRO desktop app" CACHE STRING "Package description")
set(PELLOR_IDENTIFIER "com.pellor.pro" CACHE STRING "Application identifier; names the data folder")
set(PELLOR_PAGE_HOST "localhost" CACHE STRING "Host name the embedded pages are served from")
set(PELLOR_API_BASE "https://api.pellor.app/api/v1" CACHE STRING "Remote service base handed to the pages")
set(PELLOR_UPDATER_ENDPOINT "https://api.pellor.app/downloads/latest.json" CACHE STRING "Release manifest address (https)")
# Empty means the project's own key, config/updater.pub; a deployer who signs
# their own releases passes the base64 of their minisign.pub here.
set(PELLOR_UPDATER_PUBKEY "" CACHE STRING "base64 of the minisign public-key file releases are checked against (empty: config/updater.pub)")
# Build folders configured before the project had a key still hold its placeholder.
if(PELLOR_UPDATER_PUBKEY STREQUAL "placeholder")
  set_property(CACHE PELLOR_UPDATER_PUBKEY PROPERTY VALUE "")
endif()
if(PELLOR_UPDATER_PUBKEY STREQUAL "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/updater.pub")
  file(READ "${CMAKE_CURRENT_LIST_DIR}/updater.pub" _pellor_pub)
  string(STRIP "${_pellor_pub}" _pellor_pub)
  set(PELLOR_UPDATER_PUBKEY "${_pellor_pub}")
endif()
