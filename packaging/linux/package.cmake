# `cpack` in the build directory makes the .deb into <build>/package. Its dependencies are
# computed from the programs (dpkg-shlibdeps), so they follow the libraries the build linked.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sellmeter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Sellmeter developers")
set(CPACK_PACKAGE_CONTACT "Sellmeter developers <sellmeter@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show a Taobao seller's monthly sales")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Sellmeter asks a sales-statistics service for a seller's report and shows the\n"
  "monthly sales amount, the average order value, the monthly sales count, the\n"
  "number of items on sale and the product table with pictures in one window.\n"
  "sellmeter-query runs the same query on the command line and writes a table,\n"
  "JSON or CSV; sellmeter-service is a local stand-in of the service; sellmeter-pe\n"
  "shows what the program's module loader sees in a 32-bit DLL.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
