# The update tests serve releases from a real HTTPS server on loopback.
pkg_check_modules(UPDATE_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
target_link_libraries(${name}_tests PRIVATE PkgConfig::UPDATE_TEST_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
