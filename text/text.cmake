add_library(sellmeter_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/codepage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_encode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gbk_text.cpp)
target_include_directories(sellmeter_text PUBLIC ${PROJECT_SOURCE_DIR})
