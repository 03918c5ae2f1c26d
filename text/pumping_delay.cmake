# The message-pumping delay over its waitable-timer interface.
add_library(sellmeter_pumping_delay STATIC ${CMAKE_CURRENT_LIST_DIR}/pumping_delay.cpp)
target_include_directories(sellmeter_pumping_delay PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sellmeter_pumping_delay PUBLIC sellmeter_message_pump)
