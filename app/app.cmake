if(NOT TARGET sellmeter_run_query)
  return()
endif()
# The application shell: the stored layout and the start-up order (portable).
add_library(sellmeter_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/main_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp)
target_include_directories(sellmeter_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sellmeter_app PUBLIC sellmeter_run_query sellmeter_skin)
