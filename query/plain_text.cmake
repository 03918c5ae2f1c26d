# The plain words of an extracted text (for the command line's CSV and JSON).
add_library(sellmeter_plain_text STATIC ${CMAKE_CURRENT_LIST_DIR}/plain_text.cpp)
target_include_directories(sellmeter_plain_text PUBLIC ${PROJECT_SOURCE_DIR})
