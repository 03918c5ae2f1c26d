# The encoders and the picture generator of the stand-in service (also the picture tests'
# fixture maker, which the Windows build runs too, over its own picture libraries).
if(NOT TARGET sellmeter_pictures)
  return()
endif()
if(NOT SELLMETER_PLATFORM STREQUAL "win32")
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(GIF REQUIRED)
endif()
add_library(sellmeter_service_pictures STATIC ${CMAKE_CURRENT_LIST_DIR}/picture_maker.cpp)
target_include_directories(sellmeter_service_pictures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sellmeter_service_pictures PUBLIC sellmeter_pictures PRIVATE JPEG::JPEG PNG::PNG GIF::GIF)
