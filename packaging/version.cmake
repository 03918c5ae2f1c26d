# The one version of the project (project(... VERSION)), for every program's --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/sellmeter_version.h @ONLY)
add_library(sellmeter_version INTERFACE)
target_include_directories(sellmeter_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
