# The regex object and its seams (portable).
add_library(sellmeter_regex STATIC ${CMAKE_CURRENT_LIST_DIR}/regex_object.cpp)
target_include_directories(sellmeter_regex PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sellmeter_regex PUBLIC sellmeter_text)
