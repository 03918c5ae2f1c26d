# The skin block's format, shared by the program, its build-time generator and the engine.
add_library(sellmeter_skin_format STATIC ${CMAKE_CURRENT_LIST_DIR}/skin_format.cpp)
target_include_directories(sellmeter_skin_format PUBLIC ${PROJECT_SOURCE_DIR})

# The skin's text source and its encoding; the generator turns default_skin.txt into the
# stored block at build time.
add_library(sellmeter_skin_source STATIC ${CMAKE_CURRENT_LIST_DIR}/skin_source.cpp)
target_link_libraries(sellmeter_skin_source PUBLIC sellmeter_skin_format)
add_executable(sellmeter-skin-generator ${CMAKE_CURRENT_LIST_DIR}/skin_generator.cpp)
target_link_libraries(sellmeter-skin-generator PRIVATE sellmeter_skin_source)
set(stored_skin_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/stored_skin.cpp)
add_custom_command(OUTPUT ${stored_skin_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND sellmeter-skin-generator ${CMAKE_CURRENT_LIST_DIR}/default_skin.txt ${stored_skin_cpp}
  DEPENDS sellmeter-skin-generator ${CMAKE_CURRENT_LIST_DIR}/default_skin.txt VERBATIM)

# The in-memory module loader, the skin start-up and the skin set-up (portable core).
add_library(sellmeter_skin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pe_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapped_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_setup.cpp
  ${stored_skin_cpp})
target_include_directories(sellmeter_skin PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sellmeter_skin PUBLIC sellmeter_skin_format)

include(${CMAKE_CURRENT_LIST_DIR}/engine/engine.cmake)
