# The in-memory module loader (portable core).
add_library(sellmeter_skin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pe_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapped_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_setup.cpp)
target_include_directories(sellmeter_skin PUBLIC ${PROJECT_SOURCE_DIR})
